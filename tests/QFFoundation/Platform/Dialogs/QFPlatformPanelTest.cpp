/*
 * Tests the file and colour panels that QFPlatformRunPanel opens by running an outside program.
 * QFPlatformZenityArguments and QFPlatformKDialogArguments turn one QFPlatformPanelRequest into
 * each program's argument vector. QFPlatformPanelAnswer turns the program's output and exit status
 * into a QFPlatformPanelResult, and QFPlatformRunPanel runs the program as a child process while
 * the run loop keeps turning. PanelProgramFolder puts shell scripts under those program names on a
 * PATH of one folder, so each test controls what is found and what it answers.
 * QFPlatformDialogScript answers instead from a list or from files named in the environment, and
 * records each request as one tab-separated line.
 */
#include "Platform/Dialogs/QFPlatformDialogScript.h"
#include "Platform/Dialogs/QFPlatformPanel.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Unset fields keep QFPlatformPanelRequest's defaults; the callers that need a title, owner or
// colour set them afterwards.
QFPlatformPanelRequest panelRequest(QFPlatformPanelKind kind, std::vector<QFPlatformPanelFilter> filters = {}, std::string start = "",
    bool multiple = false)
{
    QFPlatformPanelRequest request;
    request.kind = kind;
    request.filters = std::move(filters);
    request.startPath = std::move(start);
    request.multiple = multiple;
    return request;
}

// PATH set to one folder of the test's for the scope, with stand-in programs written into it.
class PanelProgramFolder {
public:
    // _path is built from _folder's path, which works because _folder is declared first and so is
    // constructed first; destruction runs the other way, restoring PATH before the folder goes.
    PanelProgramFolder()
        : _path("PATH", _folder.path())
    {
    }
    /** A shell script named `name` running `body`. */
    void addProgram(const std::string& name, const std::string& body)
    {
        // The temporary ofstream is closed at the end of its statement, so the script is fully
        // written before chmod; mode 0755 makes it executable, so the panel can run it through
        // PATH.
        const std::string path = _folder.path() + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
    }
    // A path in the same folder, used for files the scripts write rather than for programs.
    std::string file(const std::string& name) const { return _folder.path() + "/" + name; }

private:
    QFScratchFolder _folder;
    QFEnvironmentOverride _path;
};

} // namespace

TEST(QFPlatformPanelTest, TheProgramsGetTheirArgumentVectorsForEachKindOfPanel)
{
    // Each filter pairs a title with its ';'-separated patterns: zenity gets "title | patterns"
    // with each ';' turned into a space, and kdialog gets "patterns|title" lines joined by
    // newlines.
    QFPlatformPanelRequest open = panelRequest(QFPlatformPanelKind::open, { { "*.fenp;*.fenk", "*.fenp;*.fenk" }, { "*.fenp", "*.fenp" } },
        "/home/me/Programs/", true);
    open.title = "Load";
    // The owner reaches both programs in decimal: 0x1e00001 is 31457281 in --attach.
    open.owner = 0x1e00001;
    QFPlatformPanelRequest color = panelRequest(QFPlatformPanelKind::color);
    // Passed to both programs as #FF8000.
    color.color = 0xFF8000;
    struct Case {
        const char* name;
        QFPlatformPanelRequest request;
        std::vector<std::string> zenity;
        std::vector<std::string> kdialog;
    } cases[] = {
        { "open, several files", open,
            { "--file-selection", "--multiple", "--separator=\n", "--file-filter=*.fenp;*.fenk | *.fenp *.fenk", "--file-filter=*.fenp | *.fenp",
                "--filename=/home/me/Programs/", "--title=Load", "--attach=31457281" },
            { "--title=Load", "--attach=31457281", "--multiple", "--separate-output", "--getopenfilename", "/home/me/Programs/",
                "*.fenp *.fenk|*.fenp;*.fenk\n*.fenp|*.fenp" } },
        { "save", panelRequest(QFPlatformPanelKind::save, { { "*.mid", "*.mid" } }, "/tmp/Phrase"),
            { "--file-selection", "--save", "--confirm-overwrite", "--file-filter=*.mid | *.mid", "--filename=/tmp/Phrase" },
            { "--getsavefilename", "/tmp/Phrase", "*.mid|*.mid" } },
        { "any file, a title the filter syntax cannot take", panelRequest(QFPlatformPanelKind::open, { { "a|b", "" } }),
            { "--file-selection", "--file-filter=a b | *" }, { "--getopenfilename", ".", "|a b" } },
        { "folder", panelRequest(QFPlatformPanelKind::folder, {}, "/home/me/"), { "--file-selection", "--directory", "--filename=/home/me/" },
            { "--getexistingdirectory", "/home/me/" } },
        { "colour", color, { "--color-selection", "--color=#FF8000" }, { "--getcolor", "--default=#FF8000" } },
    };
    // The third case shows the rules for awkward filters: a '|' in the title becomes a space,
    // empty patterns become '*' for zenity and stay empty for kdialog, and kdialog gets '.' as the
    // start when none is given. For zenity, save adds --save and --confirm-overwrite; the folder
    // and colour cases carry no filter.
    for (const Case& c : cases) {
        EXPECT_EQ(QFPlatformZenityArguments(c.request), c.zenity) << c.name;
        EXPECT_EQ(QFPlatformKDialogArguments(c.request), c.kdialog) << c.name;
    }
}

TEST(QFPlatformPanelTest, AnswersAreTakenOnlyAsAbsolutePathsOrColours)
{
    using Kind = QFPlatformPanelKind;
    // `status` is the program's exit status; a cancelled result carries no paths and a colour of
    // 0.
    struct Case {
        Kind kind;
        std::string output;
        int32_t status;
        bool cancelled;
        std::vector<std::string> paths;
        uint32_t color;
    } cases[] = {
        { Kind::open, "/tmp/a b.fenp\n", 0, false, { "/tmp/a b.fenp" }, 0 },
        { Kind::open, "/tmp/a\n/tmp/b\r\n", 0, false, { "/tmp/a", "/tmp/b" }, 0 },
        { Kind::open, "/tmp/a\nrelative/b\n~/c\n", 0, false, { "/tmp/a" }, 0 },
        { Kind::open, "relative\n", 0, true, {}, 0 },
        { Kind::open, "/tmp/a\n", 1, true, {}, 0 },
        { Kind::open, "", 0, true, {}, 0 },
        { Kind::open, std::string("/tmp/a\0b\n", 9), 0, true, {}, 0 },
        { Kind::save, "/tmp/one\n/tmp/two\n", 0, false, { "/tmp/one" }, 0 },
        { Kind::folder, "/home/me\n", 0, false, { "/home/me" }, 0 },
        { Kind::color, "rgb(255,128,0)\n", 0, false, {}, 0xFF8000 },
        { Kind::color, "rgba(1,2,3,0.5)\n", 0, false, {}, 0x010203 },
        { Kind::color, "#0A0B0C\n", 0, false, {}, 0x0A0B0C },
        { Kind::color, "rgb(256,0,0)\n", 0, true, {}, 0 },
        { Kind::color, "rgb(1,2)\n", 0, true, {}, 0 },
        { Kind::color, "#12345\n", 0, true, {}, 0 },
    };
    // Lines end at '\n', with a trailing '\r' dropped. Lines not starting with '/' (relative or
    // '~') are skipped, and an answer left with no path is cancelled. A nonzero status cancels
    // even a good path, a NUL anywhere cancels the whole answer, and save keeps only the first
    // path. Colours are read from rgb(r,g,b), from rgba with its alpha dropped, or from #RRGGBB; a
    // component over 255, a missing component or five hex digits cancels.
    for (const Case& c : cases) {
        const QFPlatformPanelResult result = QFPlatformPanelAnswer(c.kind, c.output, c.status);
        EXPECT_EQ(result.cancelled, c.cancelled) << c.output;
        EXPECT_EQ(result.paths, c.paths) << c.output;
        EXPECT_EQ(result.color, c.color) << c.output;
    }
    // One character over kQFPlatformPanelAnswerMaximum, the leading '/' plus that many x's, and
    // the whole answer is refused.
    EXPECT_TRUE(QFPlatformPanelAnswer(Kind::open, "/" + std::string(kQFPlatformPanelAnswerMaximum, 'x'), 0).cancelled);
}

TEST(QFPlatformPanelTest, ThePanelRunsAsAChildWithItsArgumentVectorWhileTheLoopTurns)
{
    // The zenity script runs /bin/sleep by its full path because PATH names only the scratch
    // folder; its output ends with a relative line that the answer must drop.
    PanelProgramFolder programs;
    // A stand-in for zenity: writes its arguments one a line, waits a little, answers a path.
    programs.addProgram("zenity", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + programs.file("arguments") + "'; done\n/bin/sleep 0.3\n"
            "printf '/tmp/chosen file.fenp\\nnot/absolute\\n'");
    // The start path holds ';' and spaces; the recorded arguments show it arriving as one word, as
    // every argument does.
    QFPlatformPanelRequest request = panelRequest(QFPlatformPanelKind::open, { { "*.fenp", "*.fenp" } }, "/tmp/x; rm -rf y", true);
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    int turns = 0;
    // A repeating timer every 0.02 s counts loop turns; over the script's 0.3 s sleep that is room
    // for about 15, and the test asks for more than 3.
    const uint32_t timer = loop.addTimer(0.02, true, [&turns] { turns++; });
    const QFPlatformPanelResult result = QFPlatformRunPanel(request);
    // Cancelled before `turns`, which the timer holds by reference, goes out of scope.
    loop.cancel(timer);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.paths, std::vector<std::string> { "/tmp/chosen file.fenp" });
    // --separator= takes a newline as its value, which shows in the file as the empty line after
    // it.
    EXPECT_EQ(readWholeFile(programs.file("arguments")),
        "--file-selection\n--multiple\n--separator=\n\n--file-filter=*.fenp | *.fenp\n--filename=/tmp/x; rm -rf y\n")
        << "each argument one word, nothing a shell would read";
    EXPECT_GT(turns, 3) << "timers fired while the panel was open";

    // Cancelled (exit 1), and kdialog when there is no zenity.
    programs.addProgram("zenity", "exit 1");
    // With zenity rewritten to exit with status 1, the same request comes back cancelled.
    EXPECT_TRUE(QFPlatformRunPanel(request).cancelled);
}

TEST(QFPlatformPanelTest, KDialogStandsInAndWithoutEitherPanelsAreCancelledWithOneLogLine)
{
    PanelProgramFolder programs;
    std::vector<std::string> lines;
    QFPlatformSetPanelLog([&lines](const std::string& line) { lines.push_back(line); });
    // Resets the once-only log, so this test's first failure to find a program is logged whatever
    // earlier tests did.
    QFPlatformResetPanelLogOnce();
    const QFPlatformPanelRequest folder = panelRequest(QFPlatformPanelKind::folder, {}, "/home/");
    // PATH holds an empty folder, so neither program is found; two failed panels give a single log
    // line, and that line names zenity.
    EXPECT_TRUE(QFPlatformRunPanel(folder).cancelled);
    EXPECT_TRUE(QFPlatformRunPanel(panelRequest(QFPlatformPanelKind::color)).cancelled);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("zenity"), std::string::npos);

    // kdialog echoes /home/me only when its first two arguments are exactly the folder mode and
    // the start path, so a non-empty answer proves the argument vector.
    programs.addProgram("kdialog", "[ \"$1\" = --getexistingdirectory ] && [ \"$2\" = /home/ ] && echo /home/me");
    const QFPlatformPanelResult result = QFPlatformRunPanel(folder);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.paths, std::vector<std::string> { "/home/me" });
    // The log lambda holds `lines` by reference, so it is cleared before `lines` goes out of
    // scope.
    QFPlatformSetPanelLog(nullptr);
}

TEST(QFPlatformPanelTest, TheScriptedBackEndAnswersInOrderAndRecordsEachRequest)
{
    // Each answer is a kind followed by tab-separated values, either paths or a colour.
    QFPlatformDialogScript::install({ "open\t/tmp/a.fenp\t/tmp/b.fenp", "save\trelative.fenp", "folder\t/tmp", "color\t#FF8000", "save\t/x" });
    QFPlatformPanelRequest open = panelRequest(QFPlatformPanelKind::open, { { "*.fenp;*.fenk", "*.fenp;*.fenk" }, { "*.fenp", "*.fenp" } },
        "/home/me/", true);
    open.title = "Load";
    QFPlatformPanelResult result = QFPlatformRunPanel(open);
    EXPECT_EQ(result.paths, (std::vector<std::string> { "/tmp/a.fenp", "/tmp/b.fenp" }));
    // relative.fenp does not start with '/', so the save answer is refused and comes back
    // cancelled.
    EXPECT_TRUE(QFPlatformRunPanel(panelRequest(QFPlatformPanelKind::save, { { "*.mid", "*.mid" } }, "/tmp/P")).cancelled)
        << "a relative answer is refused";
    EXPECT_EQ(QFPlatformRunPanel(panelRequest(QFPlatformPanelKind::folder)).paths, std::vector<std::string> { "/tmp" });
    QFPlatformPanelRequest color = panelRequest(QFPlatformPanelKind::color);
    color.color = 0x123456;
    // The request carries 0x123456, recorded as #123456 below, but the result is the answer's
    // colour.
    EXPECT_EQ(QFPlatformRunPanel(color).color, 0xFF8000u);
    EXPECT_TRUE(QFPlatformRunPanel(panelRequest(QFPlatformPanelKind::open)).cancelled) << "an answer of another kind";
    EXPECT_TRUE(QFPlatformRunPanel(panelRequest(QFPlatformPanelKind::open)).cancelled) << "no answer left";
    // Each request line is the kind, the title, the start path, then either the filters
    // (title=patterns joined by '|') or the request's colour, then multiple or single; empty
    // fields stay as empty tab-separated slots. Every call is recorded, refused and unanswered
    // ones included.
    EXPECT_EQ(QFPlatformDialogScript::takeRequests(), (std::vector<std::string> {
                                                          "open\tLoad\t/home/me/\t*.fenp;*.fenk=*.fenp;*.fenk|*.fenp=*.fenp\tmultiple",
                                                          "save\t\t/tmp/P\t*.mid=*.mid\tsingle",
                                                          "folder\t\t\t\tsingle",
                                                          "color\t\t\t#123456\tsingle",
                                                          "open\t\t\t\tsingle",
                                                          "open\t\t\t\tsingle",
                                                      }));
    QFPlatformDialogScript::remove();
}

TEST(QFPlatformDialogScriptInOwnProcess, TheEnvironmentNamesTheAnswersAndTheFileTheRequestsGoTo)
{
    QFScratchFolder folder;
    writeWholeFile(folder / "answers", "save\t/tmp/Phrase.mid\ncolor\trgb(0,128,255)\n");
    // QF_TEST_DIALOGS names the answer file, one answer a line; QF_TEST_DIALOGS_LOG names the file
    // that gets one request line per call.
    QFEnvironmentOverride answers("QF_TEST_DIALOGS", folder / "answers");
    QFEnvironmentOverride requests("QF_TEST_DIALOGS_LOG", folder / "requests");
    QFPlatformPanelRequest save = panelRequest(QFPlatformPanelKind::save, { { "*.mid", "*.mid" } }, "/tmp/Phrase");
    save.title = "Export";
    EXPECT_EQ(QFPlatformRunPanel(save).paths, std::vector<std::string> { "/tmp/Phrase.mid" });
    // rgb(0,128,255) reads as 0x0080FF.
    EXPECT_EQ(QFPlatformRunPanel(panelRequest(QFPlatformPanelKind::color)).color, 0x0080FFu);
    EXPECT_TRUE(QFPlatformRunPanel(panelRequest(QFPlatformPanelKind::folder)).cancelled);
    // A colour request with no colour set is logged as #000000, and the folder request is logged
    // even though no answer was left for it.
    EXPECT_EQ(readWholeFile(folder / "requests"), "save\tExport\t/tmp/Phrase\t*.mid=*.mid\tsingle\ncolor\t\t\t#000000\tsingle\n"
                                                  "folder\t\t\t\tsingle\n");
}

} // namespace FENNIC_TEST_UNIT
