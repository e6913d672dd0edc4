/*
 * Exercises QFWindow against a fake headless display that records each request it receives as
 * text, so the tests check both the window's own state and the requests it sent. The fixture
 * installs the display, a test application, an autorelease pool and an appearance before each
 * test. It tears them down in an order that closes every open window and drains queued
 * notifications before the display is removed. Helpers make autoreleased windows, pick recorded
 * requests by prefix and print frames as "x,y wxh". Two small subclasses let tests steer closing
 * and resizing through a controller and see painting as red pixels on the display's screen image.
 */
#include "QFUserInterface/Windows/QFWindow.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/QFUserInterfaceTestSupport.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Services/QFWindowController.h"
#include "QFUserInterface/Views/QFRootView.h"
#include "QFUserInterface/Windows/QFWindowClasses.h"
#include "Graphics/QFGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Default mask for test windows: the floating bit gets a native top-level made, and the closable
// bit lets the close box act.
constexpr int32_t kFloatingClosable = QFFloatingWindowMask | QFClosableWindowMask;

// Answers the closing and sizing questions as a test sets them, and counts what it was told.
class WindowTestController : public QFWindowController {
public:
    // Kept in function-local statics so one record and one slot serve every instance; the record
    // names the class, its superclass and a factory for bare instances.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFWindowTestController", "QFWindowController", &QFMakeBare<WindowTestController> };
        static QFClassSlot slot;
        return slot.describe<QFWindowController>(kRecord, this);
    }
    // Counts every question, so tests can tell whether closing consulted the controller, then
    // answers with mayClose.
    bool windowShouldClose() override
    {
        asked++;
        return mayClose;
    }
    // A positive forcedSize.width replaces whatever size is proposed; with the default zero width
    // the proposal passes through unchanged, and forcedSize.height is only used together with a
    // positive width.
    QFSize windowWillResize(float width, float height) override
    {
        return forcedSize.width > 0 ? forcedSize : QFSize { width, height };
    }
    // Test knobs: mayClose answers closing, asked counts the questions, forcedSize is returned
    // from resizing when its width is above zero.
    bool mayClose = true;
    int32_t asked = 0;
    QFSize forcedSize { 0, 0 };
};

// Fills itself red, so that painting shows on the screen image.
class WindowTestPainter : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFWindowTestPainter", "QFView", &QFMakeBare<WindowTestPainter> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Fills the whole rect it is asked to draw, so every exposed part of the view turns solid red.
    void drawRect(QFRect rect) override
    {
        QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
        gc->setColor(QFColor::createWithRedGreenBlue(1, 0, 0));
        gc->fillRect(rect.x, rect.y, rect.width, rect.height);
    }
    bool isOpaque() override { return true; }
};

class QFWindowTest : public testing::Test {
protected:
    // The fake display is built with a keyboard made from the "us" layout name and lives as long
    // as the fixture, across SetUp and TearDown.
    QFWindowTest()
        : display(QFPlatformKeyboard::createFromNames("us"))
    {
    }
    void SetUp() override
    {
        // The fake is installed as the headless display before anything that makes windows;
        // TearDown removes it last.
        QFPlatformDisplay::installHeadless(&display);
        graphicsTestFontSystem();
        pool = QFNew<QFAutoreleasePool>();
        application = QFNew<QFTestApplication>();
        appearance = QFNew<QFAppearance>();
        QFAppearance::setCurrentAppearance(appearance);
    }
    void TearDown() override
    {
        // Each orderOut takes its window off the open list, so ordering out the last one each time
        // shrinks the list until the loop ends.
        QFList* open = QFWindow::getOpenWindows();
        while (open->getCount() > 0)
            static_cast<QFWindow*>(open->getLastObject())->orderOut();
        QFRelease(application);
        // Queued notifications hold their windows, which go before the display does.
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        QFRootView::hideCurrentToolTip();
        // Draining the pool frees the windows autoreleased by the helpers while the fake display
        // is still installed, so their native windows go while it can still take the requests.
        QFRelease(pool);
        QFAppearance::setCurrentAppearance(nullptr);
        QFRelease(appearance);
        // Runs whatever the run loop has due now, before the display is uninstalled on the next
        // line.
        QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
        QFPlatformDisplay::installHeadless(nullptr);
    }
    // Autoreleased, so the pool drained in TearDown frees it. With the default mask the native
    // top-level is made hidden with the frame 0,0 200x100.
    QFWindow* window(int32_t styleMask = kFloatingClosable)
    {
        QFWindow* made = QFAutorelease(QFNew<QFWindow>());
        made->initWithStyleMask(styleMask);
        return made;
    }
    /** The requests of the display that start so, in order. */
    std::vector<std::string> requests(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& request : display.getRequests()) {
            // rfind starting at 0 can only match at the front, so this is a prefix test; the order
            // is the display's record order, and clearRequests empties that record.
            if (request.rfind(prefix, 0) == 0)
                found.push_back(request);
        }
        return found;
    }
    // Formats the native window's id the way the fake display writes it in its requests, so
    // expected request strings can be built; the window must have a native window.
    std::string id(QFWindow* w) { return QFPlatformFakeDisplayId(w->getNativeWindow()->getId()); }
    std::string frameText(QFWindow* w)
    {
        // The int casts truncate toward zero, so 12.9 prints as 12 and -0.5 as 0.
        const QFRect f = w->getFrame();
        return std::to_string(int(f.x)) + "," + std::to_string(int(f.y)) + " " + std::to_string(int(f.width)) + "x"
            + std::to_string(int(f.height));
    }

    QFPlatformFakeDisplay display;
    QFAutoreleasePool* pool = nullptr;
    QFTestApplication* application = nullptr;
    QFAppearance* appearance = nullptr;
};

} // namespace

// Pop-up masks always float and make pop-ups; other floating masks make top-levels; windows
// without the floating bit have a root view and a place among the open windows, but nothing on
// the screen, and what only the screen can do is refused.
TEST_F(QFWindowTest, TheStyleMaskDecidesWhetherAndWhatNativeWindowIsMade)
{
    struct Case {
        int32_t mask;
        int32_t storedMask;
        const char* made; // the request that made it, or null for none
    };
    // The pop-up masks come back with more bits set (0x100 is stored as 0x108, 0x80 with the
    // closable bit as 0x8C); every other mask is stored as given.
    const Case cases[] {
        { 0x100, 0x108, "create pop-up" },
        { 0x80 | QFClosableWindowMask, 0x8C, "create pop-up" },
        { kFloatingClosable, kFloatingClosable, "create top-level" },
        { 14, 14, "create top-level" },
        { 0x36, 0x36, nullptr },
        { 5, 5, nullptr },
    };
    for (const Case& c : cases) {
        // Cleared per case, so the single "create" request counted below belongs to this window
        // alone.
        display.clearRequests();
        QFWindow* w = window(c.mask);
        EXPECT_EQ(w->getStyleMask(), c.storedMask) << c.mask;
        ASSERT_NE(w->getRootView(), nullptr) << c.mask;
        EXPECT_EQ(w->getRootView()->getWindow(), w) << c.mask;
        if (!c.made) {
            EXPECT_EQ(w->getNativeWindow(), nullptr) << c.mask;
            // Without a native window the window still joins the open list and becomes key, but
            // stays invisible. center and miniaturize need the native window and raise with a
            // reason naming the failed check.
            w->makeKeyAndOrderFront();
            EXPECT_TRUE(QFWindow::getOpenWindows()->containsObjectIdenticalTo(w)) << c.mask;
            EXPECT_EQ(application->getKeyWindow(), w) << c.mask;
            EXPECT_FALSE(w->isVisible()) << c.mask;
            EXPECT_NE(raisedExceptionReason([&] { w->center(); }).find("_private != 0"), std::string::npos) << c.mask;
            EXPECT_NE(raisedExceptionReason([&] { w->miniaturize(); }).find("_private != 0"), std::string::npos) << c.mask;
            w->orderOut();
            EXPECT_FALSE(QFWindow::getOpenWindows()->containsObjectIdenticalTo(w)) << c.mask;
            continue;
        }
        ASSERT_NE(w->getNativeWindow(), nullptr) << c.mask;
        EXPECT_EQ(requests(c.made).size(), 1u) << c.mask;
        EXPECT_EQ(QFWindow::getWindowForHandle(w->getNativeWindow()->getId()), w) << c.mask;
        EXPECT_EQ(w->getRootView()->getNativeWindow(), w->getNativeWindow()) << c.mask;
        EXPECT_FALSE(w->isVisible()) << "made hidden";
    }
    // A second initWithStyleMask on a window that is already set up raises, rather than making a
    // second native window.
    EXPECT_NE(raisedExceptionReason([&] { window()->initWithStyleMask(kFloatingClosable); }).find("_private == 0"), std::string::npos);

    // The registry holds two classes after all the windows above: the floating class first, then
    // the panel class, and the floating one reserves 16 extra bytes.
    const std::vector<QFWindowClassRecord>& classes = QFGetRegisteredWindowClasses();
    ASSERT_EQ(classes.size(), 2u) << "registered once, however many windows";
    EXPECT_STREQ(classes[0].name, "QFAppWindowFloating");
    EXPECT_STREQ(classes[1].name, "QFAppWindowPanel");
    EXPECT_EQ(classes[0].extraBytes, 16);
}

TEST_F(QFWindowTest, ReleasingTheWindowDestroysItsNativeWindowAndForgetsItsHandle)
{
    QFWindow* w = QFNew<QFWindow>();
    w->initWithStyleMask(kFloatingClosable);
    const uint32_t handle = w->getNativeWindow()->getId();
    // Retained so the root view outlives the window and can be checked after the window is gone.
    QFRootView* root = QFRetain(w->getRootView());
    // This is the only reference, so releasing it frees the window, which destroys its native
    // window on the display and drops the handle from the lookup.
    QFRelease(w);
    EXPECT_EQ(QFWindow::getWindowForHandle(handle), nullptr);
    EXPECT_FALSE(display.hasWindow(handle));
    EXPECT_EQ(root->getNativeWindow(), nullptr) << "a root view held elsewhere forgets the window";
    EXPECT_EQ(root->getWindow(), nullptr);
    QFRelease(root);
}

// The limits and the fixed sides reach the window manager; programs' own sizing is not bound
// by them.
TEST_F(QFWindowTest, SizeHintsFollowTheLimitsAndTheFixedSides)
{
    struct Case {
        const char* what;
        QFSize minimum;
        QFSize maximum;
        bool widthSizable;
        bool heightSizable;
        QFPlatformSizeHints hints;
    };
    // A fixed side pins both hints to the current content size, the default 200x100, so a fixed
    // width gives min and max width 200 and a fixed height gives 100. The default maximum of 20000
    // is held to 16384.
    const Case cases[] {
        { "the defaults, the largest held to a surface's side", { 16, 16 }, { 20000, 20000 }, true, true, { 16, 16, 16384, 16384 } },
        { "limits", { 50, 40 }, { 400, 300 }, true, true, { 50, 40, 400, 300 } },
        { "a fixed width", { 50, 40 }, { 400, 300 }, false, true, { 200, 40, 200, 300 } },
        { "a fixed height", { 50, 40 }, { 400, 300 }, true, false, { 50, 100, 400, 100 } },
    };
    for (const Case& c : cases) {
        QFWindow* w = window();
        // Cleared after the window is made, so only hint requests caused by the four setters are
        // counted.
        display.clearRequests();
        w->setMinContentSize(c.minimum.width, c.minimum.height);
        w->setMaxContentSize(c.maximum.width, c.maximum.height);
        w->setWidthSizable(c.widthSizable);
        w->setHeightSizable(c.heightSizable);
        EXPECT_EQ(w->getNativeWindow()->getSizeHints(), c.hints) << c.what;
        const std::vector<std::string> sent = requests("size-hints " + id(w));
        const std::string expected = "size-hints " + id(w) + " 0,0 200x100 min " + std::to_string(c.hints.minWidth) + "x"
            + std::to_string(c.hints.minHeight) + " max " + std::to_string(c.hints.maxWidth) + "x" + std::to_string(c.hints.maxHeight);
        // Hints equal to those made with the window send no new request; every other case must end
        // with a request carrying the frame and the new limits.
        if (c.hints == QFPlatformSizeHints { 16, 16, 16384, 16384 }) {
            EXPECT_TRUE(sent.empty()) << c.what << ": unchanged hints are not sent again";
        } else {
            ASSERT_FALSE(sent.empty()) << c.what;
            EXPECT_EQ(sent.back(), expected) << c.what;
        }
    }

    QFWindow* fixed = window();
    fixed->setWidthSizable(false);
    // setContentSize goes past the fixed width, and the hints then pin both min and max width to
    // the new 260.
    fixed->setContentSize(260, 100);
    EXPECT_EQ(fixed->getNativeWindow()->getFrame().width, 260) << "the window sizes itself past its own fixed width";
    EXPECT_EQ(fixed->getNativeWindow()->getSizeHints().minWidth, 260);
    EXPECT_EQ(fixed->getNativeWindow()->getSizeHints().maxWidth, 260);
}

TEST_F(QFWindowTest, ContentSizesGrowToTheMinimumShrinkToTheMaximumAndTheControllerHasTheLastWord)
{
    QFWindow* w = window();
    // Raising the minimum width to 300 grows the default 200-wide content to 300; the height 100
    // is already above the minimum 50 and stays.
    w->setMinContentSize(300, 50);
    EXPECT_EQ(frameText(w), "0,0 300x100");
    // The maximum width 150 then shrinks the content to 150, and the height 100, under 150, stays.
    w->setMaxContentSize(150, 150);
    EXPECT_EQ(frameText(w), "0,0 150x100");
    EXPECT_EQ(w->getRootView()->getFrame().width, 150.0f);

    display.clearRequests();
    w->setContentSize(150, 100);
    EXPECT_TRUE(requests("configure").empty()) << "the same size changes nothing";
    EXPECT_NE(raisedExceptionReason([&] { w->setContentSize(0, 10); }).find("newSize.width > 0"), std::string::npos);

    // A huge size is clamped so the native frame fits within 16384 on each side; the size is then
    // set back to 150x100.
    w->setContentSize(1.0e30f, 1.0e30f);
    const QFPlatformIntRect huge = w->getNativeWindow()->getFrame();
    EXPECT_TRUE(huge.width <= 16384 && huge.height <= 16384) << "the native window stays within a surface's side";
    w->setContentSize(150, 100);

    WindowTestController* controller = QFAutorelease(QFNew<WindowTestController>());
    controller->forcedSize = { 123, 45 };
    w->setWindowController(controller);
    // The controller's 123x45 replaces the asked 400x300 and is not held to the limits set
    // earlier: 45 is below the minimum height of 50.
    w->setContentSize(400, 300);
    EXPECT_EQ(frameText(w), "0,0 123x45");
    // Detached so the window keeps no controller once the test ends.
    w->setWindowController(nullptr);
}

// What the window manager does to the window comes back as its frame and content size, but the
// content size stays while the window is an icon.
TEST_F(QFWindowTest, NewFramesFromTheWindowManagerBecomeTheContentUnlessTheWindowIsAnIcon)
{
    struct Case {
        const char* what;
        std::vector<std::string> state;
        float contentWidth;
    };
    // In the icon case the frame still becomes 320x240, but the content keeps the default width of
    // 200.
    const Case cases[] {
        { "a normal window", {}, 320 },
        { "an icon", { "_NET_WM_STATE_HIDDEN" }, 200 },
    };
    for (const Case& c : cases) {
        QFWindow* w = window();
        w->makeKeyAndOrderFront();
        // The state atom is set before the configure event, so when the new frame arrives the
        // window can already read that it is an icon.
        display.setAtomList(w->getNativeWindow()->getId(), "_NET_WM_STATE", c.state);
        display.injectConfigure(w->getNativeWindow()->getId(), { 40, 30, 320, 240 });
        EXPECT_EQ(frameText(w), "40,30 320x240") << c.what;
        EXPECT_EQ(w->getContentSize().width, c.contentWidth) << c.what;
        EXPECT_EQ(w->getRootView()->getFrame().width, c.contentWidth) << c.what;
    }
}

TEST_F(QFWindowTest, ConstrainingMovesTheFrameIntoTheAreaAndThenShrinksIt)
{
    struct Case {
        const char* what;
        QFRect frame;
        QFRect area;
        const char* constrained;
    };
    // Moving comes before shrinking. 1200+200 passes 1280, and the expected x of 1079 leaves the
    // right edge one pixel inside; likewise 1000+100 passes 1024 and y becomes 923. A frame larger
    // than the area becomes the area itself.
    const Case cases[] {
        { "inside", { 10, 10, 200, 100 }, { 0, 0, 1280, 1024 }, "10,10 200x100" },
        { "larger than the area", { 10, 10, 500, 400 }, { 0, 0, 300, 200 }, "0,0 300x200" },
        { "beyond the right edge", { 1200, 10, 200, 100 }, { 0, 0, 1280, 1024 }, "1079,10 200x100" },
        { "beyond the bottom", { 10, 1000, 200, 100 }, { 0, 0, 1280, 1024 }, "10,923 200x100" },
        { "left of an area that starts later", { 10, 10, 200, 100 }, { 50, 60, 800, 600 }, "50,60 200x100" },
    };
    for (const Case& c : cases) {
        QFWindow* w = window();
        w->setContentRect(c.frame.x, c.frame.y, c.frame.width, c.frame.height);
        w->constrainToRect(c.area);
        EXPECT_EQ(frameText(w), c.constrained) << c.what;
    }
}

TEST_F(QFWindowTest, CascadingStepsPastOpenWindowsAndRestartsFurtherRightEachTime)
{
    struct Case {
        const char* what;
        std::vector<QFRect> open;
        bool cascade;
        QFRect asked;
        const char* placed;
    };
    // Windows 1000 high leave a 1024-high screen at every step down.
    const Case cases[] {
        { "a free place", { { 300, 10, 100, 50 } }, true, { 100, 10, 100, 50 }, "100,10 100x50" },
        { "a taken place", { { 100, 10, 100, 50 }, { 122, 32, 100, 50 } }, true, { 100, 10, 100, 50 }, "144,54 100x50" },
        { "cascading off", { { 100, 10, 100, 50 } }, false, { 100, 10, 100, 50 }, "100,10 100x50" },
        { "off the screen: the first restart", { { 10, 20, 200, 1000 } }, true, { 10, 20, 200, 1000 }, "0,44 200x1000" },
        { "the next restart", { { 10, 20, 200, 1000 }, { 0, 44, 200, 1000 } }, true, { 10, 20, 200, 1000 }, "22,44 200x1000" },
    };
    for (const Case& c : cases) {
        std::vector<QFWindow*> others;
        for (const QFRect& frame : c.open) {
            QFWindow* other = window();
            other->setContentRect(frame.x, frame.y, frame.width, frame.height);
            // orderBack opens each other window, so cascading finds it among the open windows.
            other->orderBack();
            others.push_back(other);
        }
        QFWindow* w = window();
        w->setCascadeWindows(c.cascade);
        w->placeWithCascading(c.asked.x, c.asked.y, c.asked.width, c.asked.height);
        EXPECT_EQ(frameText(w), c.placed) << c.what;
        // Ordered out so the next case does not see this case's windows.
        for (QFWindow* other : others)
            other->orderOut();
    }
}

// Centring uses the work area of the monitor under the window's centre; the usable screen is
// the screen less the primary monitor's panels.
TEST_F(QFWindowTest, CentringAndTheUsableScreenComeFromTheMonitorsWorkAreas)
{
    // The primary monitor is 1280x1024 with a work area starting at y 30 and 994 high. A 1024x768
    // monitor sits to its right, with a work area 740 high. The usable size is the primary's work
    // area, 1280x994.
    display.setMonitors({ { { 0, 0, 1280, 1024 }, { 0, 30, 1280, 994 }, true }, { { 1280, 0, 1024, 768 }, { 1280, 0, 1024, 740 }, false } });
    EXPECT_TRUE(QFWindow::hasVirtualScreen());
    const QFSize usable = QFWindow::getUsableScreenSize();
    EXPECT_EQ(usable.width, 1280.0f);
    EXPECT_EQ(usable.height, 994.0f);

    struct Case {
        QFPoint origin;
        const char* centred;
    };
    // Origin 100,100 puts the centre on the primary: x = (1280-200)/2 = 540, y = 30 + (994-100)/2
    // = 477. Origin 1300,100 puts it on the second: x = 1280 + (1024-200)/2 = 1692, y =
    // (740-100)/2 = 320.
    const Case cases[] {
        { { 100, 100 }, "540,477 200x100" },
        { { 1300, 100 }, "1692,320 200x100" },
    };
    for (const Case& c : cases) {
        QFWindow* w = window();
        w->setFrameOrigin(c.origin.x, c.origin.y);
        w->center();
        EXPECT_EQ(frameText(w), c.centred) << c.origin.x;
    }
    QFWindow* w = window();
    // The x of -30.7 is held to 0 and the y of 12.9 is truncated to 12; content point 5,5 then
    // maps to screen 5,17 by adding that origin.
    w->setFrameOrigin(-30.7f, 12.9f);
    EXPECT_EQ(frameText(w), "0,12 200x100") << "truncated, and never left of the screen";
    const QFPoint screen = w->convertContentToScreen({ 5, 5 });
    EXPECT_EQ(screen.x, 5.0f);
    EXPECT_EQ(screen.y, 17.0f);
}

TEST_F(QFWindowTest, ShowingJoinsTheOpenListRaisesAndKeepsTheWindowOnTheScreen)
{
    QFWindow* w = window();
    // Placed past the right edge (1200+200 > 1280), so showing must pull it back to x 1079, as
    // constrainToRect does for the full screen.
    w->setContentRect(1200, 10, 200, 100);
    display.clearRequests();
    w->makeKeyAndOrderFront();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(application->getKeyWindow(), w);
    EXPECT_TRUE(QFWindow::getOpenWindows()->containsObjectIdenticalTo(w));
    EXPECT_EQ(frameText(w), "1079,10 200x100");
    EXPECT_EQ(requests("map " + id(w)).size(), 1u);
    EXPECT_EQ(requests("raise " + id(w)).size(), 1u);

    // Mask 0x100 makes a pop-up, as in the first test; making it key leaves the key window as it
    // was.
    QFWindow* popUp = window(0x100);
    popUp->makeKeyAndOrderFront();
    EXPECT_EQ(application->getKeyWindow(), w) << "a pop-up never becomes key";

    w->orderBack();
    EXPECT_EQ(requests("lower " + id(w)).size(), 1u);
    // Ordering out the key window also clears the application's key window.
    w->orderOut();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(QFWindow::getOpenWindows()->containsObjectIdenticalTo(w));
    EXPECT_EQ(application->getKeyWindow(), nullptr);
}

// The close box is the system close command: without the closable bit it does nothing, while
// performClose still works. A controller that closes its window may refuse.
TEST_F(QFWindowTest, ClosingAsksTheControllerOnlyWhenItClosesTheController)
{
    struct Case {
        const char* what;
        int32_t mask;
        bool closesController;
        bool mayClose;
        bool open;
        int32_t asked;
    };
    // Only the close box is injected. Without closesController the window is ordered out and the
    // controller is never asked; with it, the controller's answer decides and counts one question.
    // The case without the closable bit stays open, and nothing is asked.
    const Case cases[] {
        { "closable, ordered out", kFloatingClosable, false, false, false, 0 },
        { "not closable: the close box is swallowed", QFFloatingWindowMask, false, true, true, 0 },
        { "the controller refuses", kFloatingClosable, true, false, true, 1 },
        { "the controller closes it", kFloatingClosable, true, true, false, 1 },
    };
    for (const Case& c : cases) {
        WindowTestController* controller = QFAutorelease(QFNew<WindowTestController>());
        // The controller makes and holds the window; in the closing case it lets the window go.
        QFWindow* w = controller->createWindowWithStyleMask(c.mask);
        controller->mayClose = c.mayClose;
        w->setClosesWindowControllerWhenPerformingClose(c.closesController);
        w->makeKeyAndOrderFront();
        // Retained before the close so the window stays alive for the checks even when closing
        // drops the controller's reference; released at the end of each case.
        QFWindow* held = QFRetain(w);
        display.injectCloseRequest(w->getNativeWindow()->getId());
        EXPECT_EQ(QFWindow::getOpenWindows()->containsObjectIdenticalTo(held), c.open) << c.what;
        EXPECT_EQ(controller->asked, c.asked) << c.what;
        if (c.mask == QFFloatingWindowMask) {
            held->performClose();
            EXPECT_FALSE(QFWindow::getOpenWindows()->containsObjectIdenticalTo(held)) << c.what << ": performClose still closes";
        }
        if (c.closesController && c.mayClose) {
            EXPECT_EQ(controller->getWindow(), nullptr) << c.what << ": the controller let the window go";
        }
        QFRelease(held);
    }
}

TEST_F(QFWindowTest, TitlesReachTheWindowManagerOnlyWhenTheyChangeAndNameTheWindow)
{
    QFWindow* w = window();
    EXPECT_STREQ(w->getObjectDescription()->getCString(), "Window (Untitled)");
    display.clearRequests();
    // The second title is a different string object with the same text, and no second request goes
    // out, so titles are compared by their text.
    w->setTitle(QFSTR("Mixer"));
    w->setTitle(QFString::createWithCString("Mixer"));
    EXPECT_EQ(requests("title"), (std::vector<std::string> { "title " + id(w) + " Mixer" }));
    EXPECT_STREQ(w->getObjectDescription()->getCString(), "Window (Mixer)");
    // A file path titles the window with its last component only; a null path brings back
    // "Untitled".
    w->setTitleWithFilePath(QFFilePath::createWithPosixPath(QFSTR("/tmp/Songs/Spring.fenp")));
    EXPECT_STREQ(w->getTitle()->getCString(), "Spring.fenp");
    w->setTitleWithFilePath(nullptr);
    EXPECT_STREQ(w->getTitle()->getCString(), "Untitled");

    WindowTestController* controller = QFAutorelease(QFNew<WindowTestController>());
    w->setWindowController(controller);
    // With a controller the description switches to the class name with an uppercase hex address,
    // followed by the controller's class after " of ".
    const std::string described = w->getObjectDescription()->getCString();
    EXPECT_EQ(described.rfind("QFWindow (0X", 0), 0u) << described;
    EXPECT_NE(described.find(" of QFWindowTestController (0X"), std::string::npos) << described;
    w->setWindowController(nullptr);

    EXPECT_TRUE(w->respondsToSelector("setTitle"));
    EXPECT_TRUE(w->respondsToSelector("getTitle"));
    EXPECT_FALSE(w->respondsToSelector("_editContentSize")) << "performed by name, not announced";
}

TEST_F(QFWindowTest, TheInvalidListKeepsOneRectangleHoweverOftenTheWholeWindowIsMarked)
{
    QFWindow* w = window();
    for (int32_t i = 0; i < 1000; i++)
        w->setNeedsDisplay();
    EXPECT_EQ(w->getInvalidRectCount(), 1);
    EXPECT_TRUE(w->getNeedsDisplayFlag());
}

TEST_F(QFWindowTest, FocusMakesTheWindowKeyAnExposePaintsItAndClicksReachItsViews)
{
    QFWindow* first = window();
    QFWindow* second = window();
    WindowTestPainter* painter = QFAutorelease(QFNew<WindowTestPainter>());
    painter->setFrame(10, 10, 50, 30);
    second->addSubview(painter);
    first->makeKeyAndOrderFront();
    second->makeKeyAndOrderFront();
    // Key is moved back to the first window by hand, so that the focus event below is what makes
    // the second window key again.
    application->setKeyWindow(first);
    display.injectFocus(second->getNativeWindow()->getId(), true);
    EXPECT_EQ(application->getKeyWindow(), second);

    // Pumps before the expose so earlier queued work is done; the pump after the expose carries
    // out the painting it asked for.
    QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
    display.injectExpose(second->getNativeWindow()->getId(), { 0, 0, 200, 100 });
    QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
    const QFPlatformSurface* screen = display.getScreenImage(second->getNativeWindow()->getId());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->getPremultipliedPixel(20, 20), 0xFFFF0000u) << "the painter's red";
    // Point 20,20 lies inside the painter's frame, which spans 10 to 60 across and 10 to 40 down;
    // 150,80 lies outside it, so hit testing returns the root view.
    EXPECT_EQ(second->getViewAtPoint(20, 20), painter);
    EXPECT_EQ(second->getViewAtPoint(150, 80), second->getRootView());
}

// Without a background tile the rectangle is erased and filled with the current colour; a view
// drawing at its own origin has it drawn in its superview's coordinates, at the same pixels.
TEST_F(QFWindowTest, TheBackgroundFillsTheViewsRectangleAndLeavesTheTranslationAsItWas)
{
    QFWindow* w = window();
    QFView* view = QFAutorelease(QFNew<QFView>());
    view->setFrame(10, 5, 20, 10);
    // A 40x20 sheet translated by the view's origin 10,5, as if the view were drawing, with blue
    // as the current colour.
    QFContextSheet sheet(40, 20);
    sheet->translateBy(10, 5);
    sheet->setColor(QFColor::createWithRedGreenBlue(0, 0, 1));
    // Rect 2,3 4x2 in the view's coordinates becomes 12,8 4x2 in the superview's (10+2, 5+3),
    // filling columns 12 to 15 of rows 8 and 9.
    w->drawBackgroundInRect({ 2, 3, 4, 2 }, view);
    std::vector<std::string> expected(20, std::string(40, '.'));
    expected[8].replace(12, 4, "####");
    expected[9].replace(12, 4, "####");
    EXPECT_EQ(sheet.mask(), expected);
    EXPECT_EQ(sheet.pixel(12, 8), 0xFF0000FFu);
    EXPECT_EQ(sheet->getTranslation().x, 10.0f) << "the view's translation is back";
    EXPECT_EQ(sheet->getTranslation().y, 5.0f);
}

TEST_F(QFWindowTest, MiniaturizingAsksTheWindowManagerOnceAndOnlyWithItsBit)
{
    // Only this window has the miniaturizable bit; a window with the default mask does not answer
    // the action.
    QFWindow* w = window(kFloatingClosable | QFMiniaturizableWindowMask);
    QFAction* action = QFAutorelease(QFNew<QFAction>());
    action->setName(QFSTR("QFMiniaturizeWindow"));
    EXPECT_TRUE(w->respondsToAction(QFSTR("QFMiniaturizeWindow")));
    EXPECT_FALSE(window()->respondsToAction(QFSTR("QFMiniaturizeWindow")));
    w->makeKeyAndOrderFront();
    display.clearRequests();
    w->performAction(action);
    EXPECT_EQ(requests("iconify"), (std::vector<std::string> { "iconify " + id(w) }));
    // Marking the window hidden makes it an icon, so the second perform sends no further iconify
    // request.
    display.setAtomList(w->getNativeWindow()->getId(), "_NET_WM_STATE", { "_NET_WM_STATE_HIDDEN" });
    EXPECT_TRUE(w->isMiniaturized());
    w->performAction(action);
    EXPECT_EQ(requests("iconify").size(), 1u) << "an icon already";
}

TEST_F(QFWindowTest, ArchivesCarryTheWindowsFieldsAndMakeItsNativeWindowOnAwakening)
{
    // Every field is set away from its default: the panel bit, a 321x123 content, a raised
    // minimum, a fixed width and a title.
    QFWindow* w = window(kFloatingClosable | QFPanelWindowMask);
    w->setContentSize(321, 123);
    w->setMinContentSize(50, 40);
    w->setWidthSizable(false);
    w->setTitle(QFSTR("Synth"));
    // Both archiver kinds are checked. A separate QFUnarchiver reads the unkeyed data, and the
    // same archiver reads the keyed data.
    for (QFCoder* archiver : { static_cast<QFCoder*>(QFAutorelease(QFNew<QFArchiver>())),
             static_cast<QFCoder*>(QFAutorelease(QFNew<QFKeyValueArchiver>())) }) {
        SCOPED_TRACE(archiver->isKeyedArchiver() ? "keyed" : "unkeyed");
        QFData* data = archiver->getDataForRootObject(w);
        ASSERT_NE(data, nullptr);
        for (bool creates : { true, false }) {
            // The switch is global, so it is set back to true right after reading, before any
            // ASSERT can return early, and later cases and tests find it on.
            QFWindow::setCreatesNativeWindowsOnAwake(creates);
            QFObject* object = archiver->isKeyedArchiver() ? archiver->getRootObjectForData(data)
                                                           : QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data);
            QFWindow::setCreatesNativeWindowsOnAwake(true);
            auto* read = dynamic_cast<QFWindow*>(object);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->getStyleMask(), kFloatingClosable | QFPanelWindowMask);
            EXPECT_EQ(read->getContentSize().width, 321.0f);
            EXPECT_EQ(read->getContentSize().height, 123.0f);
            EXPECT_EQ(read->getMinContentSize().width, 50.0f);
            EXPECT_FALSE(read->isWidthSizable());
            EXPECT_TRUE(read->isHeightSizable());
            EXPECT_STREQ(read->getTitle()->getCString(), "Synth");
            ASSERT_NE(read->getRootView(), nullptr);
            EXPECT_EQ(read->getRootView()->getFrame().width, 321.0f);
            // With the switch off, the window awakens with its fields and root view but with no
            // native window.
            EXPECT_EQ(read->getNativeWindow() != nullptr, creates);
            if (creates) {
                EXPECT_EQ(read->getNativeWindow()->getFrame().width, 321);
                EXPECT_EQ(read->getRootView()->getWindow(), read);
            }
        }
    }
}

// Runs without the fixture, so no fake display is installed. The mask lacks the floating bit, so,
// as in the first test, no native window is made and only the title is exercised.
TEST(QFWindowLocalizeTestInOwnProcess, TheTitleIsTranslatedWithTheWindowsOwnHintFirst)
{
    // Translation keys join the source text and a hint with " // ". Without its own hint the
    // window uses the table name "Windows" passed to localize; with one, its own hint is tried
    // first.
    QFDictionary* translations = QFDictionary::createWithObjectsAndKeys(QFSTR("Mischpult"), QFSTR("Mixer // Windows"),
        QFSTR("Mixer (Hinweis)"), QFSTR("Mixer // Own hint"));
    QFLocale* german = QFAutorelease(QFNew<QFLocale>())->initWithLanguageAndDictionary(QFSTR("German"),
        QFDictionary::createWithObjectsAndKeys(translations, QFSTR("Translations")));
    struct Case {
        QFString* ownHint;
        const char* translated;
    };
    const Case cases[] {
        { nullptr, "Mischpult" },
        { QFSTR("Own hint"), "Mixer (Hinweis)" },
    };
    for (const Case& c : cases) {
        QFWindow* w = QFAutorelease(QFNew<QFWindow>());
        w->initWithStyleMask(QFClosableWindowMask);
        w->setTitle(QFSTR("Mixer"));
        w->setLocalizationHint(c.ownHint);
        w->localize(german, QFSTR("Windows"));
        EXPECT_STREQ(w->getTitle()->getCString(), c.translated);
    }
}

} // namespace FENNIC_TEST_UNIT
