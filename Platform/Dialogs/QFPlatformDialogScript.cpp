/*
 * Gives canned answers to alerts and to file, folder and colour panels for tests. The script comes
 * from install, or otherwise, read once, from a file named by QF_TEST_DIALOGS with one answer per
 * line. Each dialog records a tab-separated request, takes the next answer and splits it into tab
 * fields. While a script exists, the answer functions return true and no window is shown; an
 * answer that is missing or does not match gives button 0 or a default panel result.
 */
#include "Platform/Dialogs/QFPlatformDialogScript.h"

#include "Platform/Dialogs/QFPlatformAlert.h"
#include "Platform/Dialogs/QFPlatformPanel.h"

#include <charconv>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>

namespace {

struct Script {
    std::deque<std::string> answers;
    std::vector<std::string> requests;
};

std::unique_ptr<Script> gInstalled;
std::unique_ptr<Script> gFromEnvironment;
// The environment is read only once; later changes to the variable are ignored. After remove, the
// environment's script, if any, applies again.
bool gEnvironmentRead = false;

// The script in force: a test's, else the environment's, else none.
Script* current()
{
    if (gInstalled)
        return gInstalled.get();
    if (!gEnvironmentRead) {
        gEnvironmentRead = true;
        const char* path = std::getenv("QF_TEST_DIALOGS");
        if (path && *path) {
            gFromEnvironment = std::make_unique<Script>();
            std::ifstream in(path);
            std::string line;
            while (std::getline(in, line))
                gFromEnvironment->answers.push_back(line);
        }
    }
    return gFromEnvironment.get();
}

void record(Script& script, const std::string& request)
{
    script.requests.push_back(request);
    // Only the environment's script appends to the log file; an installed script keeps its
    // requests in memory for takeRequests alone.
    if (&script != gFromEnvironment.get())
        return;
    if (const char* log = std::getenv("QF_TEST_DIALOGS_LOG"); log && *log)
        std::ofstream(log, std::ios::app) << request << "\n";
}

// Every tab starts a new field, so "a\t\tb" gives "a", "" and "b", and an empty line gives one
// empty field.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

std::string nextAnswer(Script& script)
{
    // An exhausted script answers with an empty line, which no kind check matches.
    if (script.answers.empty())
        return "";
    std::string answer = std::move(script.answers.front());
    script.answers.pop_front();
    return answer;
}

const char* kindName(QFPlatformPanelKind kind)
{
    switch (kind) {
    case QFPlatformPanelKind::open:
        return "open";
    case QFPlatformPanelKind::save:
        return "save";
    case QFPlatformPanelKind::folder:
        return "folder";
    case QFPlatformPanelKind::color:
        return "color";
    }
    return "";
}

// Only the low 24 bits are printed and the top byte is dropped: 0xFF336699 gives "#336699".
std::string hexColor(uint32_t color)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "#";
    for (int shift = 20; shift >= 0; shift -= 4)
        text += kHex[(color >> shift) & 0xF];
    return text;
}

} // namespace

// Replaces any earlier installed script together with its unread requests.
void QFPlatformDialogScript::install(std::vector<std::string> answers)
{
    gInstalled = std::make_unique<Script>();
    gInstalled->answers.assign(answers.begin(), answers.end());
}

void QFPlatformDialogScript::remove()
{
    gInstalled.reset();
}

std::vector<std::string> QFPlatformDialogScript::takeRequests()
{
    Script* script = current();
    if (!script)
        return {};
    std::vector<std::string> requests;
    // The swap empties the script's list, so each request is returned once.
    requests.swap(script->requests);
    return requests;
}

bool QFPlatformDialogScript::answerAlert(const QFPlatformAlertLayout& layout, int* index)
{
    Script* script = current();
    if (!script)
        return false;
    std::string buttons;
    for (const QFPlatformAlertButton& button : layout.buttons)
        buttons += (buttons.empty() ? "" : "|") + button.title;
    record(*script, "alert\t" + layout.title + "\t" + layout.text + "\t" + buttons);
    const std::vector<std::string> answer = fields(nextAnswer(*script));
    *index = 0;
    if (answer.size() == 2 && answer[0] == "alert") {
        int chosen = 0;
        // The whole field must parse and be in range: "1x" or an index past the last button leaves
        // 0.
        const auto [end, error] = std::from_chars(answer[1].data(), answer[1].data() + answer[1].size(), chosen);
        if (error == std::errc() && end == answer[1].data() + answer[1].size() && chosen >= 0 && size_t(chosen) < layout.buttons.size())
            *index = chosen;
    }
    return true;
}

bool QFPlatformDialogScript::answerPanel(const QFPlatformPanelRequest& request, QFPlatformPanelResult* result)
{
    Script* script = current();
    if (!script)
        return false;
    std::string filters;
    if (request.kind == QFPlatformPanelKind::color) {
        filters = hexColor(request.color);
    } else {
        for (const QFPlatformPanelFilter& filter : request.filters)
            filters += (filters.empty() ? "" : "|") + filter.title + "=" + filter.patterns;
    }
    record(*script, std::string(kindName(request.kind)) + "\t" + request.title + "\t" + request.startPath + "\t" + filters + "\t"
            + (request.multiple ? "multiple" : "single"));
    *result = QFPlatformPanelResult();
    const std::vector<std::string> answer = fields(nextAnswer(*script));
    // A missing answer, or one for another kind, leaves the default result but still counts as
    // answered.
    if (answer.size() < 2 || answer[0] != kindName(request.kind))
        return true;
    // The answer goes through the programs' own reading, so its checks hold for scripts too.
    std::string output;
    // The fields after the kind are joined with line feeds into one text for the shared parser.
    for (size_t i = 1; i < answer.size(); i++)
        output += answer[i] + "\n";
    *result = QFPlatformPanelAnswer(request.kind, output, 0);
    // A single-selection request keeps only the first path.
    if (!request.multiple && result->paths.size() > 1)
        result->paths.resize(1);
    return true;
}
