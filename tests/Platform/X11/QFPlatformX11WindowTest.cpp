/*
 * Tests QFPlatformNativeWindow against a real X server. The fixture skips without
 * FENNIC_TEST_DISPLAY; otherwise it starts the host client and acquires the platform display. Each
 * test makes a window with a WindowTestFiller delegate, pumps the run loop until the delegate has
 * painted, and settles the server. It then checks the results from outside: xdotool and the host's
 * property reads for hints and attributes, and xwd piped into ImageMagick's convert for the colour
 * on screen. TearDown drops the windows, then releases the display, then closes the host.
 */
#include "QFPlatformX11TestHost.h"

#include "Platform/Display/QFPlatformDisplay.h"
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

using Kind = QFPlatformNativeEventKind;

// Paints its whole surface in one colour at every expose, and notes that one came.
class WindowTestFiller : public QFPlatformNativeWindowDelegate {
public:
    explicit WindowTestFiller(uint32_t argb)
        : color(argb)
    {
    }
    // Answers true for every event kind, whether or not it painted.
    bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) override
    {
        if (event.kind == Kind::expose) {
            QFPlatformCanvas canvas(window.getBackingSurface());
            canvas.clear(color);
            exposes++;
        }
        return true;
    }
    uint32_t color;
    int32_t exposes = 0;
};

class QFPlatformX11WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        name = QFPlatformX11TestDisplayName();
        if (name.empty())
            GTEST_SKIP() << "no X server to test on";
        // Points DISPLAY at the test server, so xdotool, which is run below with no display
        // option, talks to it.
        setenv("DISPLAY", name.c_str(), 1);
        host = std::make_unique<QFPlatformX11TestHost>(20, 20);
        ASSERT_TRUE(host->isReady()) << "the host connects to " << name;
        display = QFPlatformDisplay::acquire();
        // On failure, the message carries the display's own account of why it could not open.
        ASSERT_NE(display, nullptr) << QFPlatformDisplay::getOpenFailure();
    }
    void TearDown() override
    {
        // The windows go while the display is still held, and the host goes last. The null check
        // covers a skipped test, whose SetUp never acquired a display.
        topLevel.reset();
        popUp.reset();
        if (display)
            display->release();
        host.reset();
    }
    bool pumpUntil(const std::function<bool()>& done)
    {
        QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
        // Pumps in 50 ms slices for at most 10 s and answers false on timeout, so an ASSERT fails
        // instead of the test hanging.
        const double deadline = loop.now() + 10.0;
        while (!done()) {
            if (!(loop.now() < deadline))
                return false;
            loop.pump(loop.now() + 0.05);
        }
        return true;
    }
    void settle()
    {
        // The host's round trip makes the server handle everything queued so far. Five 20 ms pumps
        // (about 100 ms) then let the window code take in whatever came back.
        host->sync();
        QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
        for (int i = 0; i < 5; i++)
            loop.pump(loop.now() + 0.02);
    }
    /** The colour of one screen pixel as the server shows it, "#RRGGBB". */
    std::string screenPixel(int32_t x, int32_t y)
    {
        std::string output;
        // xwd dumps the whole root and convert prints one cropped pixel in hex; only the first six
        // digits are kept. When the command fails, output holds the error text, so the colour
        // check fails too.
        const int status = QFPlatformX11Run("xwd -silent -root -display " + name + " | convert xwd:- -crop 1x1+" + std::to_string(x) + "+"
                + std::to_string(y) + " +repage -format '%[hex:p{0,0}]' info:-",
            &output);
        EXPECT_EQ(status, 0) << output;
        return "#" + output.substr(0, 6);
    }

    std::string name;
    std::unique_ptr<QFPlatformX11TestHost> host;
    QFPlatformDisplay* display = nullptr;
    std::unique_ptr<QFPlatformNativeWindow> topLevel;
    std::unique_ptr<QFPlatformNativeWindow> popUp;
};

} // namespace

// A top-level tells the window manager its title and the sizes the user may give it, and the
// screen shows it where it was put.
TEST_F(QFPlatformX11WindowTest, ATopLevelCarriesItsTitleAndSizeHintsAndShowsItsPixels)
{
    // The ARGB fill 0xFF3060C0 shows on screen as #3060C0, with the alpha byte gone.
    WindowTestFiller filler(0xFF3060C0);
    topLevel = QFPlatformNativeWindow::createTopLevel(*display, host->getWindow(), { 700, 500, 240, 160 }, "", false, &filler);
    ASSERT_NE(topLevel, nullptr);
    topLevel->setTitle("Mixer \xE2\x80\x94 Bus 1");
    // In WM_NORMAL_HINTS, frame {700, 500, 240, 160} reads back as 0x2bc 0x1f4 0xf0 0xa0, and
    // these hints as 0x78 0x50 0x280 0x1e0. Only the first nine values (49 characters) are
    // compared.
    topLevel->setSizeHints({ 120, 80, 640, 480 });
    settle();
    char window[16];
    // xdotool takes the window id in decimal.
    std::snprintf(window, sizeof window, "%u", topLevel->getId());
    std::string title;
    ASSERT_EQ(QFPlatformX11Run(std::string("xdotool getwindowname ") + window, &title), 0) << title;
    // xdotool ends its output with a newline.
    EXPECT_EQ(title, "Mixer \xE2\x80\x94 Bus 1\n");
    // Flags: the user's position and size, a minimum and a maximum; then place, size and limits.
    EXPECT_EQ(host->readProperty(topLevel->getId(), "WM_NORMAL_HINTS").substr(0, 49),
        "0x33 0x2bc 0x1f4 0xf0 0xa0 0x78 0x50 0x280 0x1e0 ");

    topLevel->show();
    topLevel->raise();
    // The first expose shows the window is mapped and has been painted at least once.
    ASSERT_TRUE(pumpUntil([&] { return filler.exposes > 0; }));
    settle();
    // Samples (820, 580), 120 and 80 pixels into the 240 × 160 frame, which is its centre.
    EXPECT_EQ(screenPixel(700 + 120, 500 + 80), "#3060C0");
    EXPECT_FALSE(topLevel->isMinimized()) << "no window manager says so";
    EXPECT_FALSE(topLevel->isMaximized());
    // With no window manager these requests change nothing, and the checks below confirm the
    // window and display survive them.
    topLevel->minimize();
    topLevel->lower();
    settle();
    EXPECT_FALSE(topLevel->isDead()) << "requests without a window manager do no harm";
    EXPECT_FALSE(display->isLost());
}

// A pop-up stays inside the work area, at its making and when moved, and shows there.
TEST_F(QFPlatformX11WindowTest, APopUpStaysInTheWorkAreaWhereverItIsMoved)
{
    WindowTestFiller filler(0xFFE0C020);
    // The work area is set before the pop-up is made, so creation already clamps to 1280 × 1000.
    host->setWorkArea(0, 0, 1280, 1000);
    popUp = QFPlatformNativeWindow::createPopUp(*display, { -50, 10, 100, 40 }, &filler);
    ASSERT_NE(popUp, nullptr);
    // x = -50 is clamped to the left edge 0, and y = 10 fits as given.
    EXPECT_EQ(popUp->getFrame(), (QFPlatformIntRect { 0, 10, 100, 40 }));
    popUp->setFrame({ 1250, 990, 100, 40 });
    // 1250 + 100 exceeds 1280, so x becomes 1280 - 100 = 1180; 990 + 40 exceeds 1000, so y becomes
    // 1000 - 40 = 960.
    EXPECT_EQ(popUp->getFrame(), (QFPlatformIntRect { 1180, 960, 100, 40 }));
    popUp->setTitle("ignored");
    popUp->setSizeHints({ 10, 10, 20, 20 });
    EXPECT_EQ(popUp->getSizeHints(), QFPlatformSizeHints()) << "only top-levels have hints";
    popUp->show();
    popUp->raise();
    ASSERT_TRUE(pumpUntil([&] { return filler.exposes > 0; }));
    settle();
    // Removes the area again before the checks, so it does not stay on the shared server's root
    // for later tests.
    host->setWorkArea(0, 0, 0, 0);
    // (1230, 980) is the centre of the clamped 100 × 40 frame.
    EXPECT_EQ(screenPixel(1180 + 50, 960 + 20), "#E0C020");
    EXPECT_TRUE(host->isOverrideRedirect(popUp->getId()));
}

} // namespace FENNIC_TEST_UNIT
