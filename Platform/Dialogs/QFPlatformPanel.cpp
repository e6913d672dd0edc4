/*
 * Shows file, folder and colour panels by running zenity or kdialog as a child process and turning
 * what it prints into a QFPlatformPanelResult. QFPlatformRunPanel asks the dialog script first,
 * then looks for zenity and then kdialog along PATH and builds that program's argument vector.
 * runProgram spawns the child with its output on a pipe, drains the pipe while the run loop turns,
 * and gives the bytes and exit status to QFPlatformPanelAnswer. When neither program is found, one
 * line goes through gLog, and gLogged keeps it from repeating until QFPlatformResetPanelLogOnce
 * clears it.
 */
#include "Platform/Dialogs/QFPlatformPanel.h"

#include "Platform/Dialogs/QFPlatformDialogScript.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/System/QFPlatformProcess.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Between two polls of the child's state the run loop is pumped until 0.05 s past now, so an ended
// child is noticed within about one turn.
constexpr double kTurnSeconds = 0.05;
// How long the answer may still come once the program has ended.
constexpr double kEndSeconds = 1.0;

void writeToStandardError(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The sink for the missing-programs line; gLogged is set once that line has been written, so each
// later panel without a program stays silent.
std::function<void(const std::string&)> gLog = writeToStandardError;
bool gLogged = false;

// Six upper-case hex digits of the low 24 bits, high nibble first (shifts 20, 16, …, 0); 0xFF8000
// gives "#FF8000", and any bits above 24 are ignored.
std::string hexColor(uint32_t color)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "#";
    for (int shift = 20; shift >= 0; shift -= 4)
        text += kHex[(color >> shift) & 0xF];
    return text;
}

// "*.fenp;*.fenk" as the programs want it: "*.fenp *.fenk".
std::string spacedPatterns(const std::string& patterns)
{
    std::string spaced;
    size_t start = 0;
    // The loop runs while start is at most the size, so the piece after the last ';' is taken too;
    // empty pieces from ";;" or a trailing ';' are skipped, so "*.fenp;;*.fenk;" gives "*.fenp
    // *.fenk".
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        const std::string pattern = patterns.substr(start, end - start);
        if (!pattern.empty())
            spaced += (spaced.empty() ? "" : " ") + pattern;
        start = end + 1;
    }
    return spaced;
}

// A title the programs' filter syntax cannot misread.
std::string plainTitle(std::string title)
{
    // '|' separates title from patterns in both programs' filter strings, and kdialog puts one
    // filter per line, so these three characters become spaces.
    for (char& c : title) {
        if (c == '|' || c == '\n' || c == '\r')
            c = ' ';
    }
    return title;
}

// Takes "#RRGGBB" (exactly seven characters) or rgb()/rgba() with decimal parts of 0 to 255, and
// writes *color only on success; "rgb(255,128,0)" gives 0xFF8000.
bool parseColor(const std::string& text, uint32_t* color)
{
    auto number = [](std::string_view digits, int base, uint32_t* value) {
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value, base);
        // from_chars skips no spaces and the whole piece must be used, so "rgb(255, 128, 0)" or a
        // trailing "x" fails the parse.
        return error == std::errc() && end == digits.data() + digits.size();
    };
    if (text.size() == 7 && text[0] == '#') {
        uint32_t value = 0;
        if (!number(std::string_view(text).substr(1), 16, &value))
            return false;
        *color = value;
        return true;
    }
    // rgb(r,g,b) or rgba(r,g,b,a): the alpha is dropped.
    const size_t open = text.find('(');
    // An empty text stops at the npos test before back() is read; the name before '(' must be
    // exactly "rgb" or "rgba".
    if (open == std::string::npos || text.back() != ')' || (text.compare(0, open, "rgb") != 0 && text.compare(0, open, "rgba") != 0))
        return false;
    const std::string inside = text.substr(open + 1, text.size() - open - 2);
    uint32_t parts[3] = {};
    size_t start = 0;
    for (int i = 0; i < 3; i++) {
        size_t end = inside.find(',', start);
        if (end == std::string::npos)
            end = inside.size();
        if (!number(std::string_view(inside).substr(start, end - start), 10, &parts[i]) || parts[i] > 255)
            return false;
        // The first two numbers must end at a comma; otherwise start would run past the end of
        // inside for the next piece.
        if (i < 2 && end == inside.size())
            return false;
        start = end + 1;
    }
    *color = parts[0] << 16 | parts[1] << 8 | parts[2];
    return true;
}

// The /dev/null descriptor for a child's stream, or -1 (ours) when it cannot be opened.
int openNull(int flags)
{
    // The descriptor is opened with close-on-exec set.
    return open("/dev/null", flags | O_CLOEXEC);
}

// Any failure to make the pipe or start the program gives a default result, which is cancelled;
// otherwise the answer is whatever QFPlatformPanelAnswer makes of the output and status.
QFPlatformPanelResult runProgram(const std::string& program, const std::vector<std::string>& arguments, QFPlatformPanelKind kind)
{
    QFPlatformPipeEnds pipe;
    int error = 0;
    if (!QFPlatformPipeCreate(&pipe, &error))
        return {};
    int input = openNull(O_RDONLY);
    int errors = openNull(O_WRONLY);
    QFPlatformChildStreams streams;
    streams.input = input;
    streams.output = pipe.write;
    streams.error = errors;
    const pid_t pid = QFPlatformProcessSpawn(program, arguments, streams, &error);
    // Our copy of the write end must be closed here, or the read end would never see end of file
    // after the child exits; the /dev/null descriptors are no longer needed either.
    QFPlatformDescriptorClose(&pipe.write);
    QFPlatformDescriptorClose(&input);
    QFPlatformDescriptorClose(&errors);
    if (pid < 0) {
        QFPlatformDescriptorClose(&pipe.read);
        return {};
    }
    // Non-blocking, so the watch callback can read until EAGAIN without stalling the loop.
    fcntl(pipe.read, F_SETFL, fcntl(pipe.read, F_GETFL) | O_NONBLOCK);

    // The answer is read as it comes while the loop turns; the panel may stay open for long.
    std::string output;
    bool ended = false;
    bool tooLarge = false;
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    // Drains everything available on each wake; passing kQFPlatformPanelAnswerMaximum stops
    // reading at once and marks the answer too large.
    const uint32_t watch = loop.watchFd(pipe.read, POLLIN, [&](int16_t) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(pipe.read, buffer, sizeof buffer);
            if (got > 0) {
                output.append(buffer, size_t(got));
                if (output.size() > kQFPlatformPanelAnswerMaximum) {
                    tooLarge = true;
                    ended = true;
                    return;
                }
                continue;
            }
            // A read of 0 is end of file and any error other than EINTR or EAGAIN also ends
            // reading; EAGAIN only means the pipe is empty for now, and EINTR retries.
            if (got == 0 || (errno != EINTR && errno != EAGAIN))
                ended = true;
            if (got < 0 && errno == EINTR)
                continue;
            return;
        }
    });
    // Unless a poll stores an exit status, -1 makes QFPlatformPanelAnswer treat the answer as
    // cancelled.
    int32_t status = -1;
    bool reaped = false;
    double reapedAt = 0.0;
    while (!ended || !reaped) {
        if (!reaped) {
            const QFPlatformProcessState state = QFPlatformProcessPoll(pid, &status, &error);
            reaped = state != QFPlatformProcessState::running;
            // This is updated on every poll until the child is reaped, so afterwards it holds the
            // time of the poll that found it ended.
            reapedAt = loop.now();
        }
        // A descendant of the program that keeps the pipe open does not hold the panel open.
        if (tooLarge || (reaped && loop.now() - reapedAt > kEndSeconds))
            break;
        if (!ended || !reaped)
            loop.pump(loop.now() + kTurnSeconds);
    }
    loop.unwatchFd(watch);
    QFPlatformDescriptorClose(&pipe.read);
    // Only the too-large break can leave the child running, and it is then killed rather than left
    // behind.
    if (!reaped)
        QFPlatformProcessKill(pid, &error);
    if (tooLarge)
        return {};
    return QFPlatformPanelAnswer(kind, output, status);
}

} // namespace

// Colour panels get --color-selection with a start colour only when it is nonzero; file panels get
// --file-selection, with save taking precedence over folder and folder over multiple, so
// --multiple appears only for open. The newline separator puts each chosen path on its own line
// for QFPlatformPanelAnswer. A filter {"Projects", "*.fenp;*.fenk"} becomes
// "--file-filter=Projects | *.fenp *.fenk", and empty patterns become "*".
std::vector<std::string> QFPlatformZenityArguments(const QFPlatformPanelRequest& request)
{
    std::vector<std::string> arguments;
    if (request.kind == QFPlatformPanelKind::color) {
        arguments.push_back("--color-selection");
        if (request.color)
            arguments.push_back("--color=" + hexColor(request.color));
    } else {
        arguments.push_back("--file-selection");
        if (request.kind == QFPlatformPanelKind::save) {
            arguments.push_back("--save");
            arguments.push_back("--confirm-overwrite");
        } else if (request.kind == QFPlatformPanelKind::folder) {
            arguments.push_back("--directory");
        } else if (request.multiple) {
            arguments.push_back("--multiple");
            arguments.push_back("--separator=\n");
        }
        for (const QFPlatformPanelFilter& filter : request.filters) {
            const std::string patterns = spacedPatterns(filter.patterns);
            arguments.push_back("--file-filter=" + plainTitle(filter.title) + " | " + (patterns.empty() ? "*" : patterns));
        }
        if (!request.startPath.empty())
            arguments.push_back("--filename=" + request.startPath);
    }
    if (!request.title.empty())
        arguments.push_back("--title=" + request.title);
    if (request.owner)
        arguments.push_back("--attach=" + std::to_string(request.owner));
    return arguments;
}

// Options come before the --get… command and its positional arguments. Each filter becomes
// "patterns|title", joined by newlines, e.g. "*.fenp *.fenk|Projects". An empty start path becomes
// ".". Folder panels pass no filter, and colour panels pass their start colour as --default only
// when it is nonzero.
std::vector<std::string> QFPlatformKDialogArguments(const QFPlatformPanelRequest& request)
{
    std::vector<std::string> arguments;
    if (!request.title.empty())
        arguments.push_back("--title=" + request.title);
    if (request.owner)
        arguments.push_back("--attach=" + std::to_string(request.owner));
    std::string filter;
    for (const QFPlatformPanelFilter& entry : request.filters)
        filter += (filter.empty() ? "" : "\n") + spacedPatterns(entry.patterns) + "|" + plainTitle(entry.title);
    const std::string start = request.startPath.empty() ? "." : request.startPath;
    switch (request.kind) {
    case QFPlatformPanelKind::open:
        if (request.multiple) {
            arguments.push_back("--multiple");
            arguments.push_back("--separate-output");
        }
        arguments.push_back("--getopenfilename");
        arguments.push_back(start);
        arguments.push_back(filter);
        break;
    case QFPlatformPanelKind::save:
        arguments.push_back("--getsavefilename");
        arguments.push_back(start);
        arguments.push_back(filter);
        break;
    case QFPlatformPanelKind::folder:
        arguments.push_back("--getexistingdirectory");
        arguments.push_back(start);
        break;
    case QFPlatformPanelKind::color:
        arguments.push_back("--getcolor");
        if (request.color)
            arguments.push_back("--default=" + hexColor(request.color));
        break;
    }
    return arguments;
}

// A nonzero status, oversized output or any NUL byte gives a cancelled result. The output is split
// on '\n', a trailing '\r' is dropped from each line, and empty lines are skipped. A colour needs
// exactly one line that parses. For files, only lines starting with '/' are kept, and kinds other
// than open keep the first: "/a/one\nrel\n/a/two\n" for save gives ["/a/one"].
QFPlatformPanelResult QFPlatformPanelAnswer(QFPlatformPanelKind kind, const std::string& output, int32_t status)
{
    QFPlatformPanelResult result;
    if (status != 0 || output.size() > kQFPlatformPanelAnswerMaximum || output.find('\0') != std::string::npos)
        return result;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    if (kind == QFPlatformPanelKind::color) {
        if (lines.size() == 1 && parseColor(lines.front(), &result.color))
            result.cancelled = false;
        return result;
    }
    for (std::string& line : lines) {
        // Only absolute paths are answers; anything else is not taken.
        if (line.front() == '/')
            result.paths.push_back(std::move(line));
    }
    if (kind != QFPlatformPanelKind::open && result.paths.size() > 1)
        result.paths.resize(1);
    result.cancelled = result.paths.empty();
    return result;
}

// A name containing '/' or an unset PATH gives an empty result. The folders are tried in PATH
// order, and the first regular file there that we may execute wins.
std::string QFPlatformFindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos)
        return "";
    const std::string folders = path;
    size_t start = 0;
    // start may equal the size, so the folder after the last ':' is tried; an empty entry is
    // skipped rather than read as the working folder.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        // Only absolute folders: a relative one would depend on the host's working folder.
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

void QFPlatformSetPanelLog(std::function<void(const std::string&)> log)
{
    // A null function puts writeToStandardError back, so gLog is never left empty.
    gLog = log ? std::move(log) : writeToStandardError;
}

void QFPlatformResetPanelLogOnce()
{
    gLogged = false;
}

// The script, when installed, answers first; zenity is used whenever it is found, and kdialog only
// without it.
QFPlatformPanelResult QFPlatformRunPanel(const QFPlatformPanelRequest& request)
{
    QFPlatformPanelResult result;
    if (QFPlatformDialogScript::answerPanel(request, &result))
        return result;
    if (const std::string zenity = QFPlatformFindProgram("zenity"); !zenity.empty())
        return runProgram(zenity, QFPlatformZenityArguments(request), request.kind);
    if (const std::string kdialog = QFPlatformFindProgram("kdialog"); !kdialog.empty())
        return runProgram(kdialog, QFPlatformKDialogArguments(request), request.kind);
    if (!gLogged) {
        gLogged = true;
        gLog("QFPlatform: neither zenity nor kdialog is installed; file and colour panels answer \"cancelled\"");
    }
    return result;
}
