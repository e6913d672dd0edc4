#include "QFPlatformX11TestHost.h"

#include "Platform/Graphics/QFPlatformImageReader.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "vst/QFVstEditorProbeKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The probe plug-in's editor in the test host, a program of its own on the test server, as a
// plug-in's editor lives in a real host: the host talks to it through the plug-in interface, the
// user through the server (xdotool). The host's place keeps clear of the other tests' windows.
constexpr int32_t kEditorHostX = 720;
constexpr int32_t kEditorHostY = 80;
constexpr int32_t kEditorHostMargin = 20;

// The golden pictures lie beside this file, whose path is relative to the build folder (two
// levels above the test program) when ccache rewrote it.
std::string editorHostGoldenFolder()
{
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path source = (program.parent_path().parent_path() / __FILE__).lexically_normal();
    return (source.parent_path() / "golden").string();
}

std::string editorHostBuildFile(const std::string& name, const char* subfolder = "/tools/")
{
    const char* folder = std::getenv("FENNIC_BUILD_DIR");
    return std::string(folder ? folder : ".") + subfolder + name;
}

// fennic-editor-host with the probe plug-in: commands go to its input, its lines (and the
// probe's) are collected from its output. Ended at the latest when the object goes.
class EditorHostProcess {
public:
    ~EditorHostProcess()
    {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        if (_input >= 0)
            close(_input);
        if (_output >= 0)
            close(_output);
    }

    /** Starts the host with the plug-in (the probe unless named); false (with the reason in
     *  `failure`) when it cannot. */
    bool start(const std::vector<std::string>& options, std::string& failure, std::string probe = "")
    {
        const std::string host = editorHostBuildFile("fennic-editor-host");
        if (probe.empty())
            probe = editorHostBuildFile("FennicEditorProbe.so");
        struct stat info;
        for (const std::string& file : { host, probe }) {
            if (stat(file.c_str(), &info) != 0) {
                failure = file + " is missing: build the fennic-editor-host, FennicEditorProbe and Fennic targets";
                return false;
            }
        }
        int toHost[2], fromHost[2];
        if (pipe(toHost) != 0 || pipe(fromHost) != 0) {
            failure = "no pipes";
            return false;
        }
        std::vector<std::string> arguments { host, "--at", std::to_string(kEditorHostX) + "," + std::to_string(kEditorHostY), "--margin",
            std::to_string(kEditorHostMargin) };
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(probe);
        _pid = fork();
        if (_pid == 0) {
            dup2(toHost[0], STDIN_FILENO);
            dup2(fromHost[1], STDOUT_FILENO);
            close(toHost[0]);
            close(toHost[1]);
            close(fromHost[0]);
            close(fromHost[1]);
            setenv("DISPLAY", QFPlatformX11TestDisplayName().c_str(), 1);
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(toHost[0]);
        close(fromHost[1]);
        _input = toHost[1];
        _output = fromHost[0];
        if (_pid < 0) {
            failure = "no process";
            return false;
        }
        return true;
    }

    void send(const std::string& command)
    {
        const std::string line = command + "\n";
        ASSERT_EQ(write(_input, line.data(), line.size()), ssize_t(line.size()));
    }
    /** The next line from the last one taken on that starts with `prefix`, waiting up to ten
     *  seconds for it; empty, and a failure, when none came. Lines passed over stay readable in
     *  `lines`. */
    std::string take(const std::string& prefix)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            for (; _taken < lines.size(); _taken++) {
                if (lines[_taken].rfind(prefix, 0) == 0)
                    return lines[_taken++];
            }
            if (std::chrono::steady_clock::now() > deadline || !_read(deadline)) {
                ADD_FAILURE() << "the host wrote no line starting with \"" << prefix << "\"";
                return "";
            }
        }
    }
    /** Sends the command and takes the answer line that starts with `answer`. */
    std::string ask(const std::string& command, const std::string& answer)
    {
        send(command);
        return take(answer);
    }
    /** The lines so far that start with `prefix`, in order, from `from` on. */
    std::vector<std::string> linesStartingWith(const std::string& prefix, size_t from = 0) const
    {
        std::vector<std::string> found;
        for (size_t i = from; i < lines.size(); i++) {
            if (lines[i].rfind(prefix, 0) == 0)
                found.push_back(lines[i]);
        }
        return found;
    }
    /** Quits the host and answers its exit status (-1 when it did not end normally). Under the
     *  sanitizers a leak or fault makes it fail. */
    int finish()
    {
        send("quit");
        take("bye");
        close(_input);
        _input = -1;
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> lines;

private:
    /** Reads what the host wrote until a line is complete or the deadline passed. */
    bool _read(std::chrono::steady_clock::time_point deadline)
    {
        pollfd watched { _output, POLLIN, 0 };
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (poll(&watched, 1, int(std::max<int64_t>(left, 0))) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = read(_output, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        _partial.append(buffer, size_t(got));
        size_t end;
        while ((end = _partial.find('\n')) != std::string::npos) {
            lines.push_back(_partial.substr(0, end));
            _partial.erase(0, end + 1);
        }
        return true;
    }

    pid_t _pid = 0;
    int _input = -1;
    int _output = -1;
    size_t _taken = 0;
    std::string _partial;
};

// Where the host put the editor on the screen, from its "open" line.
struct EditorPlace {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t topLevel = 0;
};

class QFPlatformX11EditorHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        name = QFPlatformX11TestDisplayName();
        if (name.empty())
            GTEST_SKIP() << "no X server to test on";
    }
    /** Starts the host and reads the open editor's place. */
    void startHost(const std::vector<std::string>& options = {})
    {
        std::string failure;
        ASSERT_TRUE(host.start(options, failure)) << failure;
        const std::string opened = host.take("open ");
        unsigned topLevel = 0, window = 0;
        ASSERT_EQ(std::sscanf(opened.c_str(), "open 1 toplevel 0x%x window 0x%x at %d %d size %d %d", &topLevel, &window, &place.x, &place.y,
                      &place.width, &place.height),
            6)
            << "the host's open line: \"" << opened << "\"";
        place.topLevel = topLevel;
        // The editor's first picture is painted and put once the host has idled a few times.
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(host.ask("idle", "idled"), "idled");
    }
    void xdotool(const std::string& arguments)
    {
        std::string output;
        ASSERT_EQ(QFPlatformX11Run("xdotool " + arguments, &output), 0) << output;
    }
    /** A point of the editor in screen coordinates, as xdotool takes it. */
    std::string at(int32_t x, int32_t y) { return std::to_string(place.x + x) + " " + std::to_string(place.y + y); }
    /** Moves the pointer to the editor's point and waits until it is there. xdotool waits long
     *  for a move that moves nothing, so a pointer already there stays. */
    void pointTo(int32_t x, int32_t y)
    {
        std::string output;
        ASSERT_EQ(QFPlatformX11Run("xdotool getmouselocation", &output), 0) << output;
        int32_t pointerX = -1, pointerY = -1;
        std::sscanf(output.c_str(), "x:%d y:%d", &pointerX, &pointerY);
        if (pointerX != place.x + x || pointerY != place.y + y)
            xdotool("mousemove --sync " + at(x, y));
    }
    /** The probe's lines that start with `prefix` (without "probe "), from line `from` on. */
    std::vector<std::string> probeLines(const std::string& prefix, size_t from = 0)
    {
        std::vector<std::string> found = host.linesStartingWith("probe " + prefix, from);
        for (std::string& line : found)
            line.erase(0, 6);
        return found;
    }
    /** The host's top-level with its margin, as the screen shows it, as a PNG file. */
    std::string screenshot(const std::string& file)
    {
        const std::string path = ::testing::TempDir() + file;
        std::string output;
        const int32_t width = place.width + 2 * kEditorHostMargin, height = place.height + 2 * kEditorHostMargin;
        EXPECT_EQ(QFPlatformX11Run("xwd -silent -root -display " + name + " | convert xwd:- -crop " + std::to_string(width) + "x"
                          + std::to_string(height) + "+" + std::to_string(place.x - kEditorHostMargin) + "+"
                          + std::to_string(place.y - kEditorHostMargin) + " +repage PNG24:" + path,
                      &output),
            0)
            << output;
        return path;
    }
    static bool readPicture(const std::string& path, QFPlatformSurface& picture)
    {
        std::ifstream file(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string error;
        return QFPlatformReadPNG(bytes.data(), bytes.size(), picture, error);
    }

    std::string name;
    EditorHostProcess host;
    EditorPlace place;
};

} // namespace

// The host sizes its window by the editor's rectangle; the screen shows the probe's scene inside
// the host's grey margin, like the golden picture, and exactly what the editor's backing surface
// holds. Closing leaves nothing in the host's window; opening again makes a new controller that
// refreshes every parameter display. The host ends without leaks.
TEST_F(QFPlatformX11EditorHostTest, TheEditorFillsTheHostsWindowAsDrawnAndClosesAndReopens)
{
    startHost();
    EXPECT_EQ(place.width, 360);
    EXPECT_EQ(place.height, 240);
    EXPECT_EQ(place.x, kEditorHostX + kEditorHostMargin);
    EXPECT_EQ(probeLines("made").size(), 1u);
    EXPECT_EQ(probeLines("display ").size(), 8u);

    const std::string dump = ::testing::TempDir() + "editor-host-surface.png";
    ASSERT_EQ(host.ask("dump " + dump, "dumped"), "dumped 1");
    const std::string shot = screenshot("editor-host.png");
    std::string output;
    const int differs
        = QFPlatformX11Run("compare -metric AE -fuzz 2% " + editorHostGoldenFolder() + "/editor-host-probe.png " + shot + " null:", &output);
    EXPECT_EQ(differs, 0) << "pixels that differ from the golden picture: " << output << " (screenshot: " << shot << ")";
    QFPlatformSurface screen, surface;
    ASSERT_TRUE(readPicture(shot, screen));
    ASSERT_TRUE(readPicture(dump, surface));
    ASSERT_EQ(surface.getWidth(), place.width);
    ASSERT_EQ(surface.getHeight(), place.height);
    int32_t wrong = 0;
    for (int32_t y = 0; y < place.height; y++) {
        for (int32_t x = 0; x < place.width; x++)
            wrong += screen.getPremultipliedPixel(kEditorHostMargin + x, kEditorHostMargin + y) != surface.getPremultipliedPixel(x, y);
    }
    EXPECT_EQ(wrong, 0) << "pixels of the screen that are not the backing surface's";

    EXPECT_EQ(host.ask("close", "closed"), "closed 0 children 0");
    EXPECT_EQ(host.ask("idle", "idled"), "idled") << "idle without an editor";
    const size_t reopened = host.lines.size();
    char again[48];
    std::snprintf(again, sizeof again, "open 1 toplevel 0x%x ", place.topLevel);
    const std::string opened = host.ask("open", "open ");
    EXPECT_EQ(opened.rfind(again, 0), 0u) << "in the same host window: " << opened;
    EXPECT_EQ(probeLines("made", reopened).size(), 1u) << "a new controller";
    EXPECT_EQ(probeLines("display ", reopened).size(), 8u);
    EXPECT_EQ(host.finish(), 0);
}

// What the user does with the mouse and the keys reaches the probe's views in their own
// coordinates: clicks and double clicks, a drag on the slider (which the host hears as one edit:
// begin, automation, end), the wheel both ways and sideways, and typed keys.
TEST_F(QFPlatformX11EditorHostTest, ClicksDragsTheWheelAndTypedKeysReachTheViewsInTheirCoordinates)
{
    startHost();
    pointTo(50, 40);
    xdotool("click 1");
    EXPECT_EQ(host.take("probe up"), "probe up pad 30,20");
    xdotool("click --repeat 2 --delay 60 1");
    host.take("probe up");
    host.take("probe up");
    EXPECT_EQ(probeLines("down "), (std::vector<std::string> { "down pad 30,20 clicks 1 flags 0x0", "down pad 30,20 clicks 1 flags 0x0",
                                       "down pad 30,20 clicks 2 flags 0x0" }));

    // The slider starts at (190, 20): pressed at 30, dragged through 75, let go at 120 of its 150.
    const size_t drag = host.lines.size();
    pointTo(220, 40);
    xdotool("mousedown 1 mousemove --sync " + at(265, 45) + " mousemove --sync " + at(310, 40)
        + " mouseup 1");
    EXPECT_EQ(host.take("end "), "end 0");
    EXPECT_EQ(probeLines("down slider", drag), (std::vector<std::string> { "down slider 30,20 clicks 1 flags 0x0" }));
    EXPECT_EQ(probeLines("up slider", drag), (std::vector<std::string> { "up slider 120,20" }));
    const std::vector<std::string> drags = probeLines("drag slider", drag);
    EXPECT_NE(std::find(drags.begin(), drags.end(), "drag slider 75,25"), drags.end());
    std::vector<std::string> edit;
    for (size_t i = drag; i < host.lines.size(); i++) {
        const std::string& line = host.lines[i];
        if (line.rfind("begin ", 0) == 0 || line.rfind("automate ", 0) == 0 || line.rfind("end ", 0) == 0)
            edit.push_back(line);
    }
    ASSERT_GE(edit.size(), 4u);
    EXPECT_EQ(edit.front(), "begin 0");
    EXPECT_EQ(edit[1], "automate 0 0.200000");
    EXPECT_NE(std::find(edit.begin(), edit.end(), "automate 0 0.500000"), edit.end());
    EXPECT_EQ(edit[edit.size() - 2], "automate 0 0.800000");
    EXPECT_EQ(edit.back(), "end 0");

    pointTo(60, 50);
    xdotool("click 4 click 5 click 6");
    host.take("probe wheel pad 40,30 delta 5 axis 1");
    EXPECT_EQ(probeLines("wheel "), (std::vector<std::string> { "wheel pad 40,30 delta 5 axis 0", "wheel pad 40,30 delta -5 axis 0",
                                        "wheel pad 40,30 delta 5 axis 1" }));

    // Keys from the server go to the view clicked last.
    pointTo(200, 180);
    xdotool("click 1");
    host.take("probe up keys");
    const size_t typed = host.lines.size();
    xdotool("type --delay 20 a7");
    xdotool("key Left F5 BackSpace shift+x ctrl+s");
    host.take("probe keyup keys \"s\"");
    EXPECT_EQ(probeLines("keydown ", typed),
        (std::vector<std::string> { "keydown keys \"a\" flags 0x0 title 65", "keydown keys \"7\" flags 0x0 title 55",
            "keydown keys \"\" flags 0x100 title 0", "keydown keys \"\" flags 0x80 title 5", "keydown keys \"\\x08\" flags 0x4000 title 8",
            "keydown keys \"X\" flags 0x4 title 88", "keydown keys \"s\" flags 0x2 title 83" }));
    EXPECT_EQ(host.finish(), 0);
}

// The host's own key calls, case by case, reach the focused view as the table says. From then
// on the host delivers the keys: those the server gives our window go on to the host's
// top-level, marked as sent, instead of reaching the view a second time.
TEST_F(QFPlatformX11EditorHostTest, TheHostsKeyCallsFollowTheKeyTableAndThenTheServersKeysGoToTheHost)
{
    startHost();
    pointTo(200, 180);
    xdotool("click 1");
    host.take("probe up keys");
    for (const QFVstEditorProbeKeyCase& c : kQFVstEditorProbeKeyCases) {
        char command[64];
        std::snprintf(command, sizeof command, "keydown %d %d %g", c.character, c.virtualKey, double(c.modifiers));
        const size_t before = host.lines.size();
        EXPECT_EQ(host.ask(command, "key "), "key " + std::to_string(c.answer)) << command;
        const std::vector<std::string> seen = probeLines("keydown ", before);
        EXPECT_EQ(seen, c.line ? std::vector<std::string> { c.line } : std::vector<std::string> {}) << command;
    }

    const size_t typed = host.lines.size();
    xdotool("type z");
    EXPECT_NE(host.take("hostkey press"), "");
    const std::string released = host.take("hostkey release");
    EXPECT_NE(released.find(" synthetic"), std::string::npos) << released;
    EXPECT_EQ(host.ask("idle", "idled"), "idled");
    EXPECT_TRUE(probeLines("keydown ", typed).empty()) << "the host's to deliver";
    EXPECT_EQ(host.finish(), 0);
}

// A host that hands the keys over itself: whichever window the server gives a key to, the view
// gets it exactly once, through the server before the host's first key call and through the host
// afterwards.
TEST_F(QFPlatformX11EditorHostTest, WithAHostThatDeliversKeysEveryKeyArrivesOnce)
{
    startHost({ "--host-keys" });
    pointTo(200, 180);
    xdotool("click 1");
    host.take("probe up keys");
    xdotool("type b");
    EXPECT_EQ(host.take("probe keydown"), "probe keydown keys \"b\" flags 0x0 title 66") << "from the server, before the host delivers";

    // The host's own window gets the next key; the host hands it over.
    char topLevel[16];
    std::snprintf(topLevel, sizeof topLevel, "%u", place.topLevel);
    pointTo(-10, -10);
    xdotool(std::string("windowfocus --sync ") + topLevel + " type c");
    EXPECT_EQ(host.take("probe keydown"), "probe keydown keys \"c\" flags 0x0 title 67");
    EXPECT_EQ(host.take("hostkey sent down 99"), "hostkey sent down 99 0 0 answer 1");

    // Our window has the focus again: its key goes to the host, which hands it over once.
    pointTo(200, 180);
    xdotool("click 1");
    host.take("probe up keys");
    const size_t typed = host.lines.size();
    xdotool("type d");
    EXPECT_EQ(host.take("hostkey sent up 100"), "hostkey sent up 100 0 0 answer 1");
    EXPECT_EQ(host.ask("idle", "idled"), "idled");
    EXPECT_EQ(probeLines("keydown ", typed), (std::vector<std::string> { "keydown keys \"d\" flags 0x0 title 68" }));
    const std::vector<std::string> passed = host.linesStartingWith("hostkey press", typed);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_NE(passed[0].find(" synthetic"), std::string::npos);
    EXPECT_EQ(host.finish(), 0);
}

// A host that destroys its windows before closing the editor: our window dies with them, idle
// goes on harmlessly, the close still frees everything, and the editor opens again in new
// windows.
TEST_F(QFPlatformX11EditorHostTest, AHostThatDestroysItsWindowFirstStillClosesAndReopens)
{
    startHost();
    EXPECT_EQ(host.ask("destroy", "destroyed"), "destroyed");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(host.ask("idle", "idled"), "idled");
    EXPECT_EQ(host.ask("dump " + ::testing::TempDir() + "dead.png", "dumped"), "dumped 0") << "no live editor window";
    EXPECT_EQ(host.ask("close", "closed"), "closed 0 children -1");
    const std::string reopened = host.ask("open", "open ");
    EXPECT_EQ(reopened.rfind("open 1 ", 0), 0u) << reopened;
    EXPECT_EQ(host.ask("idle", "idled"), "idled");
    pointTo(50, 40);
    xdotool("click 1");
    EXPECT_EQ(host.take("probe up"), "probe up pad 30,20") << "the new editor takes input";
    EXPECT_EQ(host.finish(), 0);
}

// The plug-in itself: its instrument's editor opens in the host's window at its controller's
// size, takes a click, closes and opens again, and the host ends without leaks.
TEST_F(QFPlatformX11EditorHostTest, TheInstrumentsOwnEditorOpensInTheHost)
{
    std::string failure;
    ASSERT_TRUE(host.start({}, failure, editorHostBuildFile("Fennic.so", "/vst/"))) << failure;
    const std::string opened = host.take("open ");
    unsigned topLevel = 0, window = 0;
    ASSERT_EQ(std::sscanf(opened.c_str(), "open 1 toplevel 0x%x window 0x%x at %d %d size %d %d", &topLevel, &window, &place.x, &place.y,
                  &place.width, &place.height),
        6)
        << opened;
    EXPECT_EQ(place.width, 64);
    EXPECT_EQ(place.height, 64);
    EXPECT_TRUE(host.linesStartingWith("no editor claimed").empty());
    EXPECT_EQ(host.ask("idle", "idled"), "idled");
    pointTo(30, 30);
    xdotool("click 1");
    EXPECT_EQ(host.ask("idle", "idled"), "idled");
    EXPECT_EQ(host.ask("close", "closed"), "closed 0 children 0");
    EXPECT_EQ(host.ask("open", "open ").rfind("open 1 ", 0), 0u);
    EXPECT_EQ(host.finish(), 0);
}

} // namespace FENNIC_TEST_UNIT
