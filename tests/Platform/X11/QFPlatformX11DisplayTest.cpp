/*
 * Tests the X11 display layer on a running X server. Editor child windows sit in a host window;
 * their painting is compared with a golden PNG and with their backing surface. Input comes from
 * xdotool, covering keys, repeats and keys passed on, along with scrolling, top-level and pop-up
 * placement, cursors and grabs. Also covered are the host's window or the connection dying. A
 * global environment keeps one connection open for the whole run, and each fixture test opens its
 * own host and acquires the display. A last test runs a private Xvfb it can stop.
 */
#include "QFPlatformX11TestHost.h"

#include "Platform/Cursor/QFPlatformCursor.h"
#include "Platform/Display/QFPlatformX11Display.h"
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformImageReader.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Input/QFPlatformKeysyms.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "Platform/Window/QFPlatformPointerGrab.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

using Kind = QFPlatformNativeEventKind;

constexpr int32_t kHostX = 100;
constexpr int32_t kHostY = 100;
// The editor's frame is relative to the host window: its top-left sits at (40, 40) in the host,
// which is (140, 140) on screen.
constexpr QFPlatformIntRect kEditorFrame { 40, 40, 600, 420 };

// Without a test server the whole program is skipped, with one message saying so. With one, a
// host connection stays open from first to last test: an X server whose last client leaves
// resets itself, and refuses connections meanwhile.
class TestServer : public testing::Environment {
public:
    void SetUp() override
    {
        if (QFPlatformX11TestDisplayName().empty()) {
            std::printf("PlatformTests: no X server to test on (FENNIC_TEST_DISPLAY is not set; scripts/test starts Xvfb): "
                        "the x11 tests are skipped\n");
            return;
        }
        // The keeper is a client that stays connected from first to last test.
        _keeper = std::make_unique<QFPlatformX11TestHost>(0, 0);
    }
    void TearDown() override { _keeper.reset(); }

private:
    std::unique_ptr<QFPlatformX11TestHost> _keeper;
};
// gtest takes ownership of the environment; registering it in a static initializer makes it run
// before the first test.
const testing::Environment* const gTestServer = testing::AddGlobalTestEnvironment(new TestServer);

// The editor's side: paints a fixed picture at its first expose, takes the focus on a click as
// the root view does, and records every event.
class Editor : public QFPlatformNativeWindowDelegate {
public:
    bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) override
    {
        events.push_back(event);
        // The picture is painted only on expose, into the backing surface that the screen then
        // shows.
        if (event.kind == Kind::expose)
            paint(window.getBackingSurface());
        // The event's own time is passed so the focus request carries the click's time.
        if (event.kind == Kind::mouseDown)
            window.takeFocus(event.time);
        if (onEvent)
            onEvent(event);
        return true;
    }
    static void paint(QFPlatformSurface& surface)
    {
        QFPlatformCanvas canvas(surface);
        // Antialiasing is off so edges are exact and pixel-for-pixel comparison can pass.
        canvas.setAntialias(false);
        canvas.clear(0xFFE0E0E0);
        canvas.setColor(0xFFCC2020);
        canvas.fillRect(20, 20, 200, 100);
        canvas.setColor(0xFF2040C0);
        canvas.strokeRect(10, 10, 579, 399);
        canvas.setColor(0xFF20A040);
        canvas.fillEllipse(300, 150, 200, 150);
        canvas.setColor(0xFF000000);
        canvas.drawLine(20, 300, 280, 380);
    }
    std::vector<QFPlatformNativeEvent> of(Kind kind) const
    {
        std::vector<QFPlatformNativeEvent> found;
        for (const QFPlatformNativeEvent& event : events) {
            if (event.kind == kind)
                found.push_back(event);
        }
        return found;
    }
    std::vector<QFPlatformNativeEvent> events;
    std::function<void(const QFPlatformNativeEvent&)> onEvent;
};

// Beside this file, whose path is relative to the build folder (two levels above the test
// program) when ccache rewrote it.
std::string goldenFolder()
{
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    // read_symlink of /proc/self/exe gives the test program. When __FILE__ is already absolute,
    // std::filesystem's operator/ replaces the left side with it, so both kinds of path work.
    const std::filesystem::path source = (program.parent_path().parent_path() / __FILE__).lexically_normal();
    return (source.parent_path() / "golden").string();
}

class QFPlatformX11DisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        name = QFPlatformX11TestDisplayName();
        if (name.empty())
            GTEST_SKIP() << "no X server to test on";
        setenv("DISPLAY", name.c_str(), 1);
        host = std::make_unique<QFPlatformX11TestHost>(kHostX, kHostY);
        ASSERT_TRUE(host->isReady()) << "the host connects to " << name;
        display = QFPlatformDisplay::acquire();
        ASSERT_NE(display, nullptr) << QFPlatformDisplay::getOpenFailure();
    }
    void TearDown() override
    {
        // Windows are destroyed before the display they were made on is released.
        windows.clear();
        if (display)
            display->release();
        host.reset();
    }
    /** Pumps the run loop until `done` or ten seconds have passed. */
    bool pumpUntil(const std::function<bool()>& done)
    {
        QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
        const double deadline = loop.now() + 10.0;
        while (!done()) {
            // The deadline is checked before each 50 ms pump, so a condition that never comes
            // returns false after about ten seconds.
            if (!(loop.now() < deadline))
                return false;
            loop.pump(loop.now() + 0.05);
        }
        return true;
    }
    /** Lets everything sent reach the server and everything it sent back be handled. */
    void settle()
    {
        // The host's sync makes the server handle everything sent so far; five 20 ms pumps then
        // take in the replies and events.
        host->sync();
        QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
        for (int i = 0; i < 5; i++)
            loop.pump(loop.now() + 0.02);
    }
    QFPlatformNativeWindow* openEditor(Editor& editor)
    {
        windows.push_back(QFPlatformNativeWindow::createChild(*display, host->getWindow(), kEditorFrame, &editor));
        QFPlatformNativeWindow* window = windows.back().get();
        EXPECT_NE(window, nullptr);
        if (window) {
            // Waiting for the first expose means the picture has been painted before the caller
            // looks at the screen.
            EXPECT_TRUE(pumpUntil([&] { return !editor.of(Kind::expose).empty(); })) << "the first expose came";
        }
        settle();
        return window;
    }
    void xdotool(const std::string& arguments)
    {
        std::string output;
        // ASSERT in a void helper ends only the helper, not the test.
        ASSERT_EQ(QFPlatformX11Run("xdotool " + arguments, &output), 0) << output;
    }
    /** The host's top-level as the screen shows it, as a PNG file. */
    std::string screenshot(const std::string& file)
    {
        const std::string path = ::testing::TempDir() + file;
        std::string output;
        // The crop is 680 × 500, which is 40 + 600 + 40 by 40 + 420 + 40: the host's window around
        // the editor, taken at the host's position on the screen.
        EXPECT_EQ(QFPlatformX11Run("xwd -silent -root -display " + name + " | convert xwd:- -crop 680x500+" + std::to_string(kHostX) + "+"
                          + std::to_string(kHostY) + " +repage PNG24:" + path,
                      &output),
            0)
            << output;
        return path;
    }

    std::string name;
    std::unique_ptr<QFPlatformX11TestHost> host;
    QFPlatformDisplay* display = nullptr;
    std::vector<std::unique_ptr<QFPlatformNativeWindow>> windows;
};

TEST_F(QFPlatformX11DisplayTest, TheEditorSitsInTheHostsWindowAndTheScreenShowsItsBackingSurfaceEitherWayItIsPut)
{
    // The cast reaches the X11-only switch for shared memory.
    auto* x11 = dynamic_cast<QFPlatformX11Display*>(display);
    ASSERT_NE(x11, nullptr);
    EXPECT_TRUE(x11->usesSharedMemory()) << "Xvfb shares memory with its clients";
    for (const bool shared : { true, false }) {
        SCOPED_TRACE(shared ? "through shared memory" : "in put-image bands");
        x11->setSharedMemoryAllowed(shared);
        Editor editor;
        QFPlatformNativeWindow* window = openEditor(editor);
        ASSERT_NE(window, nullptr);
        // The child announces XEmbed info with version 0 and the mapped flag.
        EXPECT_EQ(host->readProperty(window->getId(), "_XEMBED_INFO"), "0x0 0x1");
        int32_t x = 0, y = 0;
        ASSERT_TRUE(window->getScreenOrigin(&x, &y));
        // 100 for the host plus 40 for the editor's frame gives 140.
        EXPECT_EQ(x, kHostX + 40);
        EXPECT_EQ(y, kHostY + 40);

        // Against the golden picture: the host's grey frame holds our picture at (40, 40).
        const std::string shot = screenshot("editor-in-host.png");
        std::string output;
        // compare with -metric AE counts the pixels that differ by more than 2% and exits with 0
        // when the images match.
        const int differs = QFPlatformX11Run("compare -metric AE -fuzz 2% " + goldenFolder() + "/editor-in-host.png " + shot + " null:", &output);
        EXPECT_EQ(differs, 0) << "pixels that differ: " << output << " (screenshot: " << shot << ")";

        // And beside the backing surface: every pixel of the editor as drawn.
        std::ifstream file(shot, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        QFPlatformSurface picture;
        std::string error;
        ASSERT_TRUE(QFPlatformReadPNG(bytes.data(), bytes.size(), picture, error)) << error;
        int32_t wrong = 0;
        for (int32_t row = 0; row < kEditorFrame.height; row++) {
            for (int32_t column = 0; column < kEditorFrame.width; column++) {
                // The screenshot starts at the host's corner, so editor pixel (column, row) is at
                // (40 + column, 40 + row) in it.
                if (picture.getPremultipliedPixel(kEditorFrame.x + column, kEditorFrame.y + row)
                    != window->getBackingSurface().getPremultipliedPixel(column, row))
                    wrong++;
            }
        }
        EXPECT_EQ(wrong, 0);
        // The editor is closed and its messages handled before the second pass opens a fresh one.
        windows.clear();
        settle();
    }
    // Shared memory was on when the test began, so it is turned back on.
    x11->setSharedMemoryAllowed(true);
}

TEST_F(QFPlatformX11DisplayTest, ClicksDoubleClicksDragsTypingAndTheWheelArriveFromTheServer)
{
    Editor editor;
    QFPlatformNativeWindow* window = openEditor(editor);
    ASSERT_NE(window, nullptr);
    // Both are 140: the host's 100 plus the frame's 40.
    const int32_t left = kHostX + kEditorFrame.x, top = kHostY + kEditorFrame.y;
    auto at = [&](int32_t x, int32_t y) { return std::to_string(left + x) + " " + std::to_string(top + y); };

    xdotool("mousemove --sync " + at(10, 20) + " click 1");
    // focusIn comes from the takeFocus that Editor calls on the press; waiting for both it and the
    // release means the whole click was handled.
    ASSERT_TRUE(pumpUntil([&] { return !editor.of(Kind::focusIn).empty() && !editor.of(Kind::mouseUp).empty(); }));
    const QFPlatformNativeEvent click = editor.of(Kind::mouseDown).at(0);
    EXPECT_EQ(click.button, QFPlatformMouseButton::left);
    EXPECT_EQ(click.clickCount, 1);
    EXPECT_EQ(click.x, 10);
    EXPECT_EQ(click.y, 20);
    EXPECT_EQ(click.rootX, left + 10);

    editor.events.clear();
    // Two clicks 60 ms apart count as a double click, so the second press carries clickCount 2.
    xdotool("click --repeat 2 --delay 60 1");
    ASSERT_TRUE(pumpUntil([&] { return editor.of(Kind::mouseUp).size() == 2; }));
    EXPECT_EQ(editor.of(Kind::mouseDown).at(1).clickCount, 2);

    editor.events.clear();
    // Only the last move is checked: it ends at (110, 120) in the editor with the left button
    // held.
    xdotool("mousedown 1 mousemove --sync " + at(60, 70) + " mousemove --sync " + at(110, 120) + " mouseup 1");
    ASSERT_TRUE(pumpUntil([&] { return !editor.of(Kind::mouseUp).empty(); }));
    const std::vector<QFPlatformNativeEvent> moves = editor.of(Kind::mouseMoved);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().x, 110);
    EXPECT_EQ(moves.back().y, 120);
    EXPECT_TRUE(moves.back().modifiers & kQFPlatformLeftButtonHeld) << "a drag";

    editor.events.clear();
    xdotool("type --delay 20 Hi");
    xdotool("key ctrl+s F5 KP_Enter");
    // Seven releases are expected: H with its shift, i, s with control, F5 and keypad Enter.
    ASSERT_TRUE(pumpUntil([&] { return editor.of(Kind::keyUp).size() >= 7; }));
    std::vector<std::string> typed;
    for (const QFPlatformNativeEvent& key : editor.of(Kind::keyDown)) {
        // Modifier presses carry neither text nor a function key, so only the five keys that do
        // are listed.
        if (!key.text.empty() || key.functionKey)
            typed.push_back(key.text + (key.functionKey ? "F" + std::to_string(key.functionKey) : "")
                + (key.modifiers & kQFPlatformControlModifier ? "+ctrl" : "") + (key.modifiers & kQFPlatformShiftModifier ? "+shift" : "")
                + (key.keypad ? "+pad" : ""));
    }
    EXPECT_EQ(typed, (std::vector<std::string> { "H+shift", "i", "s+ctrl", "F5", "\r+pad" }));

    editor.events.clear();
    // Buttons 4 and 5 are the vertical wheel, giving +5 and -5; button 6 is on the other axis, 1.
    xdotool("click 4 click 5 click 6");
    ASSERT_TRUE(pumpUntil([&] { return editor.of(Kind::wheel).size() == 3; }));
    const std::vector<QFPlatformNativeEvent> wheels = editor.of(Kind::wheel);
    EXPECT_EQ(wheels[0].wheelDelta, 5);
    EXPECT_EQ(wheels[1].wheelDelta, -5);
    EXPECT_EQ(wheels[2].wheelAxis, 1);
}

TEST_F(QFPlatformX11DisplayTest, AHeldKeyRepeatsAsPressesWithoutReleasesAndTheKeymapTellsItIsDown)
{
    Editor editor;
    QFPlatformNativeWindow* window = openEditor(editor);
    ASSERT_NE(window, nullptr);
    // Screen (160, 160) is editor (20, 20); the click gives the editor the focus before keys are
    // sent.
    xdotool("mousemove --sync " + std::to_string(kHostX + 60) + " " + std::to_string(kHostY + 60) + " click 1");
    ASSERT_TRUE(pumpUntil([&] { return !editor.of(Kind::focusIn).empty(); }));
    editor.events.clear();

    const uint32_t escape = QFPlatformKeyboard::keysymFromName("Escape");
    EXPECT_FALSE(display->isKeyDown(escape));
    xdotool("keydown Escape");
    // Three presses without a release in between can only come from the server's auto-repeat.
    ASSERT_TRUE(pumpUntil([&] { return editor.of(Kind::keyDown).size() >= 3; })) << "the server repeats a held key";
    EXPECT_TRUE(display->isKeyDown(escape));
    xdotool("keyup Escape");
    ASSERT_TRUE(pumpUntil([&] { return !editor.of(Kind::keyUp).empty(); }));
    const std::vector<QFPlatformNativeEvent> downs = editor.of(Kind::keyDown);
    EXPECT_FALSE(downs.front().repeat);
    EXPECT_TRUE(downs.back().repeat);
    EXPECT_EQ(editor.of(Kind::keyUp).size(), 1u) << "no release between the repeats";
    EXPECT_FALSE(display->isKeyDown(escape));
}

// Keys passed on reach the host's top-level as keys a client sent, with their modifiers.
TEST_F(QFPlatformX11DisplayTest, KeysPassedOnReachTheHostsTopLevelMarkedAsSent)
{
    const uint32_t topLevel = display->findTopLevel(host->getWindow());
    // Without a window manager the host's window is its own top-level.
    ASSERT_EQ(topLevel, host->getWindow());
    // Called first so that the two events taken later are only the ones sent below.
    host->takeKeyEvents(0);
    EXPECT_TRUE(display->sendKey(topLevel, true, 38, kQFPlatformShiftModifier | kQFPlatformControlModifier, true, 0));
    EXPECT_TRUE(display->sendKey(topLevel, false, 38, 0, false, 0));
    // Window 0 is refused.
    EXPECT_FALSE(display->sendKey(0, true, 38, 0, false, 0));
    char window[16];
    std::snprintf(window, sizeof window, "0x%x", topLevel);
    // State 0x15 holds X's Shift bit 0x1, Control bit 0x4 and the 0x10 bit as well; the release
    // was sent with no modifiers.
    EXPECT_EQ(host->takeKeyEvents(2), (std::vector<std::string> { std::string("synthetic press ") + window + " keycode 38 state 0x15",
                                         std::string("synthetic release ") + window + " keycode 38 state 0x0" }));
}

TEST_F(QFPlatformX11DisplayTest, ScrolledPixelsReachTheScreenAndTheUncoveredStripIsAnswered)
{
    Editor editor;
    QFPlatformNativeWindow* window = openEditor(editor);
    ASSERT_NE(window, nullptr);
    // Moving the content up 30 pixels uncovers the bottom strip from y 390 to 420, which is
    // returned for repainting.
    EXPECT_EQ(window->scrollRect({ 0, 0, 600, 420 }, 0, -30), (std::vector<QFPlatformIntRect> { { 0, 390, 600, 30 } }));
    QFPlatformCanvas canvas(window->getBackingSurface());
    canvas.setColor(0xFFFFFF00);
    canvas.fillRect(0, 390, 600, 30);
    window->invalidate({ 0, 390, 600, 30 });
    settle();

    const std::string shot = screenshot("scrolled.png");
    std::ifstream file(shot, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    QFPlatformSurface picture;
    std::string error;
    ASSERT_TRUE(QFPlatformReadPNG(bytes.data(), bytes.size(), picture, error)) << error;
    // The red block moved up from y = 20 to y = -10; the strip at the bottom is the new yellow.
    EXPECT_EQ(picture.getPremultipliedPixel(40 + 100, 40 + 50), 0xFFCC2020u);
    // The red block ran from y 20 to 120 and now runs from -10 to 90. At y 50 it still shows red,
    // at 95 the grey background shows, and (300, 400) lies in the yellow strip.
    EXPECT_EQ(picture.getPremultipliedPixel(40 + 100, 40 + 95), 0xFFE0E0E0u);
    EXPECT_EQ(picture.getPremultipliedPixel(40 + 300, 40 + 400), 0xFFFFFF00u);
}

TEST_F(QFPlatformX11DisplayTest, WhenTheHostDestroysItsWindowFirstOursIsMarkedDeadAndTheDisplayGoesOn)
{
    Editor editor;
    QFPlatformNativeWindow* window = openEditor(editor);
    ASSERT_NE(window, nullptr);
    // The host destroys the parent of our window while our window still exists.
    host->destroyWindow();
    // Drawing meanwhile gives errors on our connection only.
    window->invalidate(window->getBounds());
    window->flush();
    ASSERT_TRUE(pumpUntil([&] { return window->isDead(); }));
    EXPECT_EQ(editor.of(Kind::destroyed).size(), 1u);
    EXPECT_FALSE(display->isLost());
    // Closing a dead window must not cost the connection either.
    windows.clear();
    settle();
    EXPECT_FALSE(display->isLost());

    // The next editor opens in a new host window.
    QFPlatformX11TestHost other(200, 200);
    Editor next;
    EXPECT_NE(QFPlatformNativeWindow::createChild(*display, other.getWindow(), kEditorFrame, &next), nullptr);
    // A window id the server does not know gives no window.
    EXPECT_EQ(QFPlatformNativeWindow::createChild(*display, 0x7fffffe, kEditorFrame, &next), nullptr) << "no such window";
}

TEST_F(QFPlatformX11DisplayTest, TopLevelsArePlacedForTheWindowManagerAndPopUpsStayInTheWorkArea)
{
    Editor editor;
    // An alert top-level is transient for the host, speaks WM_PROTOCOLS and is not
    // override-redirect, so a window manager may place and decorate it.
    auto alert = QFPlatformNativeWindow::createTopLevel(*display, host->getWindow(), { 300, 200, 320, 140 }, "Alert", true, &editor);
    ASSERT_NE(alert, nullptr);
    char hostId[16];
    std::snprintf(hostId, sizeof hostId, "0x%x", host->getWindow());
    EXPECT_EQ(host->readProperty(alert->getId(), "WM_TRANSIENT_FOR"), hostId);
    EXPECT_NE(host->readProperty(alert->getId(), "WM_PROTOCOLS"), "");
    EXPECT_FALSE(host->isOverrideRedirect(alert->getId()));

    EXPECT_EQ(display->getScreenRect(), (QFPlatformIntRect { 0, 0, 1280, 1024 }));
    // The pop-up asks for 1200 to 1350 by 1000 to 1060. Against the work area from y 30 to 990, it
    // is moved to x 1280 - 150 = 1130 and y 30 + 960 - 60 = 930.
    host->setWorkArea(0, 30, 1280, 960);
    auto popUp = QFPlatformNativeWindow::createPopUp(*display, { 1200, 1000, 150, 60 }, &editor);
    // Clearing the work area right after keeps it from reaching later tests.
    host->setWorkArea(0, 0, 0, 0);
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->getFrame(), (QFPlatformIntRect { 1130, 930, 150, 60 }));
    EXPECT_TRUE(host->isOverrideRedirect(popUp->getId()));
    popUp->show();
    ASSERT_TRUE(pumpUntil([&] { return !editor.of(Kind::expose).empty(); }));
}

TEST_F(QFPlatformX11DisplayTest, CursorsComeFromImagesAndTheThemeAndAGrabHoldsThePointer)
{
    Editor editor;
    QFPlatformNativeWindow* window = openEditor(editor);
    ASSERT_NE(window, nullptr);
    // A 16 × 16 image with one black pixel and its hot spot at (0, 0).
    QFPlatformSurface image = QFPlatformSurface::create(16, 16, QFPlatformPixelFormat::argb32);
    image.setPixel(0, 0, 0xFF000000);
    auto arrow = QFPlatformCursor::createFromImage(*display, image, 0, 0);
    auto watch = QFPlatformCursor::createNamed(*display, "watch");
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(watch, nullptr);
    window->setCursor(watch.get());
    window->setCursor(arrow.get());
    {
        // The grab lasts for this block and is let go when it ends.
        QFPlatformPointerGrab grab(*window, 0);
        EXPECT_TRUE(grab.isHeld());
        // Another client cannot take the pointer while we hold it.
        std::string output;
        // The click lands at (5, 5), outside the editor. The trailing true makes xdotool's own
        // status irrelevant; only a failure to run the command gives -1.
        EXPECT_NE(QFPlatformX11Run("xdotool mousemove --sync 5 5 click 1 2>&1; true", &output), -1);
        ASSERT_TRUE(pumpUntil([&] { return !editor.of(Kind::mouseUp).empty(); })) << "the click outside came to the grabbing window";
    }
    settle();
    EXPECT_FALSE(display->isLost());
}

TEST_F(QFPlatformX11DisplayTest, ABrokenConnectionIsDisplayLostWindowsGoInertAndALaterOpenReconnects)
{
    Editor editor;
    QFPlatformNativeWindow* window = openEditor(editor);
    ASSERT_NE(window, nullptr);
    char id[16];
    std::snprintf(id, sizeof id, "0x%x", window->getId());
    // The server ends our connection, as when it goes away.
    std::string output;
    // xkill closes the connection of the client that owns our window, which is this process's
    // display.
    ASSERT_EQ(QFPlatformX11Run(std::string("xkill -display ") + name + " -id " + id, &output), 0) << output;
    ASSERT_TRUE(pumpUntil([&] { return display->isLost(); }));
    EXPECT_TRUE(window->isDead());
    EXPECT_EQ(editor.of(Kind::destroyed).size(), 1u);
    window->invalidate(window->getBounds());
    window->flush();
    // While the lost display is still held, acquire gives nothing.
    EXPECT_EQ(QFPlatformDisplay::acquire(), nullptr) << "opens fail while the lost display is held";
    windows.clear();
    display->release();
    display = QFPlatformDisplay::acquire();
    ASSERT_NE(display, nullptr) << "a new connection once the lost one is let go";
    EXPECT_FALSE(display->isLost());
}

TEST_F(QFPlatformX11DisplayTest, AnEditorThatClosesFromItsOwnEventClosesTheDisplayOnceTheEventsAreHandled)
{
    Editor editor;
    QFPlatformNativeWindow* window = openEditor(editor);
    ASSERT_NE(window, nullptr);
    // The host goes; the editor lets go of its window and of the display while hearing it.
    editor.onEvent = [&](const QFPlatformNativeEvent& event) {
        if (event.kind != Kind::destroyed)
            return;
        windows.clear();
        display->release();
        display = nullptr;
    };
    host->destroyWindow();
    // The display is set to null by the handler, so this waits for the handler to have run.
    ASSERT_TRUE(pumpUntil([&] { return display == nullptr; }));
    display = QFPlatformDisplay::acquire();
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(display->isLost());
}

// A private Xvfb for one test, ended on every way out. Another server starting at the same
// moment may take the display number it chose; start() then tries again.
class PrivateServer {
public:
    ~PrivateServer() { stop(); }
    /** The display name, or empty when no server came up. */
    std::string start()
    {
        // Xvfb's -displayfd makes it write its display number to the pipe once it is ready to
        // accept clients.
        int ready[2];
        if (pipe(ready) != 0)
            return {};
        _pid = fork();
        if (_pid == 0) {
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset",
                static_cast<char*>(nullptr));
            // Reached only when exec fails; _exit leaves the parent's state in the child alone.
            _exit(127);
        }
        // With the write end closed here, a child that dies without writing makes the read return
        // 0.
        close(ready[1]);
        char number[16] {};
        ssize_t got = -1;
        // A failed fork leaves _pid negative and the read is skipped.
        if (_pid > 0) {
            do
                got = read(ready[0], number, sizeof number - 1);
            while (got < 0 && errno == EINTR);
        }
        close(ready[0]);
        // Only leading digits count, so "5\n" gives ":5"; no digits gives an empty name.
        const size_t digits = got > 0 ? std::strspn(number, "0123456789") : 0;
        return digits > 0 ? ":" + std::string(number, digits) : std::string();
    }
    void stop()
    {
        if (_pid <= 0)
            return;
        // SIGCONT first, so a server stopped by pause can act on SIGTERM; waitpid then reaps it.
        kill(_pid, SIGCONT);
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
        _pid = 0;
    }
    pid_t pid() const { return _pid; }
    /** Stops the server and waits until the system shows it stopped: a stop takes effect only
     *  when the signal is delivered, and a server still running could answer one more request. */
    bool pause()
    {
        kill(_pid, SIGSTOP);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream stat("/proc/" + std::to_string(_pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The command name in /proc/<pid>/stat may itself hold ')', so the state letter is
            // found after the last one; 'T' means stopped.
            const size_t close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T')
                return true;
            // Polls every millisecond for at most five seconds.
            usleep(1000);
        }
        return false;
    }

private:
    pid_t _pid = 0;
};

// A server that stops answering (stopped, swapped out, wedged) holds no call of ours past the
// reply deadline: the host's thread goes on, and answers fall back to "unknown". The server is a
// private Xvfb of this test, stopped with SIGSTOP while a keymap query waits for its reply.
TEST(QFPlatformX11StalledServerInOwnProcess, AServerThatStopsAnsweringHoldsACallOnlyUntilTheReplyDeadline)
{
    if (QFPlatformX11TestDisplayName().empty())
        GTEST_SKIP() << "no X server to test on";
    PrivateServer server;
    QFPlatformDisplay* display = nullptr;
    bool serverCameUp = false;
    // Up to three tries. A server that came up but could not be opened is stopped before the next
    // try.
    for (int attempt = 0; attempt < 3 && !display; attempt++) {
        const std::string name = server.start();
        if (!name.empty()) {
            serverCameUp = true;
            setenv("DISPLAY", name.c_str(), 1);
            display = QFPlatformDisplay::acquire();
        }
        if (!display)
            server.stop();
    }
    // A machine busy with other X servers may not let a private one come up; that says nothing
    // of ours. A server that came up and could not be opened does.
    if (!serverCameUp)
        GTEST_SKIP() << "no private Xvfb came up to stop";
    ASSERT_NE(display, nullptr) << "no private Xvfb to stop: " << QFPlatformDisplay::getOpenFailure();
    EXPECT_FALSE(display->isKeyDown(QFPlatformKeysym::kEscape)) << "the live server answers";

    ASSERT_TRUE(server.pause());
    const auto start = std::chrono::steady_clock::now();
    // A stopped server never replies, so this call returns only at the reply deadline, answering
    // not down.
    EXPECT_FALSE(display->isKeyDown(QFPlatformKeysym::kEscape));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 0.9 to 3 seconds shows the call waited for a reply and gave up on time.
    EXPECT_GE(waited, 0.9) << "the reply was waited for";
    EXPECT_LT(waited, 3.0) << "and not past the deadline";

    // The server is resumed before the display is released; the destructor then terminates it.
    kill(server.pid(), SIGCONT);
    display->release();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
