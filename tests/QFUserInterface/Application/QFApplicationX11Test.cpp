/*
 * The fixture skips when no display or tool is available, creates the test application and
 * acquires the platform display, then in teardown takes the clipboard back and releases both.
 * External tools run through popen in x11ToolkitRun. When a tool must talk to this process's
 * clipboard, runWhilePumping runs it on a second thread while the main thread turns the run loop,
 * because requests for the selection are answered only from that loop. The alert test needs no
 * pumping: runAlertPanel's own modal loop keeps the window alive while a shell script on a peer
 * thread photographs and clicks it.
 */
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Application/QFApplicationPanels.h"
#include "QFUserInterface/Native/QFClipboardFormats.h"
#include "QFUserInterface/Native/QFWindowsDataObject.h"

#include "Platform/Clipboard/QFPlatformClipboard.h"
#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "Graphics/QFGraphicsTestSupport.h"
#include "QFUserInterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// The application's alert and the clipboard against a real X server (Xvfb, named by
// FENNIC_TEST_DISPLAY), driven by xdotool and read by xclip and xwd; skipped without a server.

namespace FENNIC_TEST_UNIT {

namespace {

// Runs a shell command, merges its standard error into the captured text, and reads the pipe in
// 4096-byte chunks until it ends. Returns the exit code when the command exited normally, and -1
// when popen failed or the process ended by a signal.
int x11ToolkitRun(const std::string& command, std::string* output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer;
    std::string text;
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), got);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class QFApplicationX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        // An unset or empty variable both skip, so the suite still passes on machines without
        // Xvfb.
        const char* name = std::getenv("FENNIC_TEST_DISPLAY");
        if (!name || !*name)
            GTEST_SKIP() << "no X server to test on (FENNIC_TEST_DISPLAY)";
        displayName = name;
        // DISPLAY is overwritten so both the platform display opened below and every child tool
        // reach the test server rather than the user's.
        setenv("DISPLAY", name, 1);
        for (const char* tool : { "xdotool version", "xclip -version", "xwd -help" }) {
            std::string output;
            // 127 is the shell's exit code for a command it could not find; any other code, even a
            // failure, means the tool exists.
            if (x11ToolkitRun(tool, &output) == 127)
                GTEST_SKIP() << tool << " is not installed";
        }
        graphicsTestFontSystem();
        // A leftover application from an earlier test would make QFNew create a second one.
        ASSERT_EQ(QFApplication::getApplication(), nullptr);
        application = QFNew<QFTestApplication>();
        display = QFPlatformDisplay::acquire();
        // acquire is paired with release in TearDown.
        ASSERT_NE(display, nullptr) << QFPlatformDisplay::getOpenFailure();
    }
    void TearDown() override
    {
        if (display) {
            // Taking the clipboard back ends any xclip still serving it.
            display->getClipboard().publish({ { 1, std::string("end", 4) } });
            display->getClipboard().clear();
            display->release();
        }
        QFRelease(application);
    }

    /** Runs a command on another thread while our run loop turns, as it must for us to answer. */
    int runWhilePumping(const std::string& command, std::string* output)
    {
        // done is atomic because the peer thread sets it while this thread polls it; status is
        // read only after join, which orders the write before the read.
        std::atomic<bool> done { false };
        int status = -1;
        std::thread peer([&] {
            status = x11ToolkitRun(command, output);
            done = true;
        });
        QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
        // Pumping in 20 ms slices lets the loop answer the tool's selection requests. Without it,
        // xclip would wait on this process until its timeout.
        while (!done)
            loop.pump(loop.now() + 0.02);
        peer.join();
        return status;
    }

    std::string displayName;
    QFTestApplication* application = nullptr;
    QFPlatformDisplay* display = nullptr;
};

} // namespace

TEST_F(QFApplicationX11Test, TheAlertShowsItsLayoutAndAClickOnTheSecondButtonAnswersOne)
{
    QFString* title = QFSTR("Fennic Alert Test");
    QFString* text = QFString::createWithCString(std::string(120, 'w').c_str());
    const QFPlatformAlertLayout layout = QFMakeAlertLayout(title, text, { QFSTR("Replace"), QFSTR("Keep") }, QFFont::getSystemFont());
    // A 120-character line does not fit one row, so the panel grows by one 11-pixel line over its
    // base height of 96; the 107 reappears as the captured image height below.
    ASSERT_EQ(layout.height, 96 + 11) << "120 characters: one line more";
    const QFPlatformIntRect keep = layout.buttons[1].frame;
    const std::string shot = ::testing::TempDir() + "fennic-alert.png";
    // The user: waits for the alert, takes its picture, then clicks "Keep" in its middle.
    const std::string script = ::testing::TempDir() + "fennic-alert-user.sh";
    {
        FILE* file = std::fopen(script.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // xdotool --sync blocks until a visible window with exactly this title exists, and the 0.3
        // s pause gives it time to paint before xwd grabs it. The click coordinates are
        // window-relative, at the centre of the "Keep" frame.
        std::fprintf(file,
            "id=$(xdotool search --sync --onlyvisible --name '^Fennic Alert Test$' | head -n1) && sleep 0.3 &&\n"
            "xwd -silent -id $id | convert xwd:- '%s' &&\n"
            "xdotool mousemove --window $id %d %d click 1\n",
            shot.c_str(), keep.x + keep.width / 2, keep.y + keep.height / 2);
        std::fclose(file);
    }
    std::string output;
    int status = -1;
    // The script runs on a peer thread because runAlertPanel blocks this thread until the click
    // arrives. timeout caps it at 20 seconds, and a non-zero status means one of the chained steps
    // failed.
    std::thread peer([&] { status = x11ToolkitRun("timeout 20 sh '" + script + "'", &output); });
    // The buttons answer by position, so a click on the second button, "Keep", must return 1.
    EXPECT_EQ(application->runAlertPanel(title, text, QFSTR("Replace"), QFSTR("Keep"), nullptr), 1);
    peer.join();
    ASSERT_EQ(status, 0) << output;

    // The picture: the alert's inside at its grown size, the default button framed in black,
    // the other raised on the classic face, the text in black where it starts.
    const QFPlatformIntRect replace = layout.buttons[0].frame;
    const std::string program = "import sys\n"
                               "from PIL import Image\n"
                               "im = Image.open(sys.argv[1]).convert('RGB')\n"
                               "print(im.size[0], im.size[1])\n"
                               "for x, y in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                               "    print('%02X%02X%02X' % im.getpixel((int(x), int(y))))\n";
    // Prints the image size, then pixels at the left edge of "Replace", the left and right edges
    // of "Keep" 5 pixels below their tops, and (2,2) inside the panel.
    const std::string check = "/usr/bin/python3 -c \"" + program + "\" " + shot + " " + std::to_string(replace.x) + " "
        + std::to_string(replace.y + 5) + " " + std::to_string(keep.x) + " " + std::to_string(keep.y + 5) + " "
        + std::to_string(keep.right() - 1) + " " + std::to_string(keep.y + 5) + " 2 2";
    ASSERT_EQ(x11ToolkitRun(check, &output), 0) << output;
    // The expected output reads: black on Replace's border, white then dark grey on Keep's two
    // sides (its raised look), and the face colour at the corner.
    EXPECT_EQ(output, "380 107\n000000\nFFFFFF\n404040\nD4D0C8\n");
}

TEST_F(QFApplicationX11Test, XclipReadsADataObjectOnTheClipboardAndWeReadXclips)
{
    auto* object = new QFWindowsDataObject();
    // The object is reference-counted, COM style; the clipboard takes its data before Release
    // drops this test's reference.
    object->AddRef();
    const std::string text = "from Fennic \xE2\x82\xAC";
    // The stored bytes include the terminating zero (size + 1).
    object->setData(QFData::createWithBytes(text.c_str(), int32_t(text.size() + 1)), QFSTR("CF_TEXT"));
    object->setData(QFData::createWithBytes("<ids/>", 6), QFSTR("QFObjectIDsPboardType"));
    ASSERT_TRUE(QFSetClipboardDataObject(object));
    // The clipboard holds a snapshot: later changes of the object do not reach it.
    object->setData(QFData::createWithBytes("changed", 8), QFSTR("CF_TEXT"));
    object->Release();

    std::string got;
    ASSERT_EQ(runWhilePumping("timeout 10 xclip -selection clipboard -o -t TARGETS", &got), 0) << got;
    // The TARGETS list must offer the text as UTF8_STRING and the private format under an
    // application/x-qf- prefix.
    EXPECT_NE(got.find("UTF8_STRING\n"), std::string::npos) << got;
    EXPECT_NE(got.find("application/x-qf-QFObjectIDsPboardType\n"), std::string::npos) << got;
    ASSERT_EQ(runWhilePumping("timeout 10 xclip -selection clipboard -o -t UTF8_STRING", &got), 0) << got;
    // text has no zero byte, so the byte that was stored in CF_TEXT must not reach xclip's output.
    EXPECT_EQ(got, text);
    ASSERT_EQ(runWhilePumping("timeout 10 xclip -selection clipboard -o -t application/x-qf-QFObjectIDsPboardType", &got), 0) << got;
    EXPECT_EQ(got, "<ids/>");
    // Our own reads come from the snapshot.
    QFData* ours = QFReadPasteboardData(nullptr, QFSTR("QFObjectIDsPboardType"));
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->getLength(), 6);

    std::string output;
    // xclip -i stays behind to serve the selection. Its output is sent to /dev/null so it holds no
    // copy of popen's pipe, and the read here can end.
    ASSERT_EQ(x11ToolkitRun("printf 'from xclip \\342\\202\\254' | xclip -selection clipboard -i >/dev/null 2>&1", &output), 0) << output;
    QFPlatformClipboard& clipboard = display->getClipboard();
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    const double deadline = loop.now() + 10.0;
    // Losing ownership arrives as an X event, so the loop must turn until it is seen or ten
    // seconds pass.
    while (clipboard.ownsContents() && loop.now() < deadline)
        loop.pump(loop.now() + 0.02);
    ASSERT_FALSE(clipboard.ownsContents()) << "xclip took the clipboard";
    QFData* unicode = QFReadPasteboardData(nullptr, QFSTR("CF_UNICODETEXT"));
    ASSERT_NE(unicode, nullptr);
    QFString* read = QFString::createWithDataAndEncoding(unicode, QFStringEncodingUnicode);
    // "from xclip " is eleven characters and the euro sign is the twelfth, at index 11; the zero
    // makes thirteen UTF-16 units.
    EXPECT_EQ(read->getLength(), 13) << "twelve characters and the ending zero";
    EXPECT_EQ(read->getCharacterAtIndex(11), u'\u20AC');
    EXPECT_EQ(QFReadPasteboardData(nullptr, QFSTR("QFObjectIDsPboardType")), nullptr) << "xclip offers no such type";
}

} // namespace FENNIC_TEST_UNIT
