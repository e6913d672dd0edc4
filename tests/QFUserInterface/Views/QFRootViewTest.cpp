/*
 * Tests the root view: how it merges and paints invalid rectangles, how it handles a painting
 * exception, window resizing and geometry, key and mouse dispatch, sheets, first-responder
 * changes, Tab navigation, context menus, tracking waits, cursors, tool tips and drop highlights.
 * The fixture installs a fake headless display and a foreign host window, then creates a child
 * native window whose delegate is the fixture itself. Native events injected into the display come
 * back through `handle`, which translates them and dispatches them to the root view. Tracking
 * loops pick up work posted with `duringNextWait` while they wait. SetUp creates the autorelease
 * pool, application, appearance and root, and TearDown releases them in an order that keeps the
 * display alive until queued work has run.
 */
#include "QFUserInterface/Views/QFRootView.h"

#include "Platform/Cursor/QFPlatformCursor.h"
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Controllers/QFViewController.h"
#include "QFUserInterface/Controls/QFImageView.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Events/QFEventTranslation.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFCursor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFImage.h"
#include "QFUserInterface/QFUserInterfaceTestSupport.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Text/QFTextView.h"
#include "QFUserInterface/Windows/QFWindow.h"
#include "Graphics/QFGraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The object lives until the current autorelease pool drains: the fixture's pool at TearDown, or
// sooner where the end of an event drains it.
template <class T>
T* rootTestMade()
{
    return QFAutorelease(QFNew<T>());
}

// Passed to addForeignWindow and as the parent of the child window, and destroyed in the tracking
// test.
constexpr uint32_t kRootTestHost = 0x01e00001;
// Opaque colours in ARGB form. With full alpha the premultiplied pixels read back equal these
// values, so tests compare them directly.
constexpr uint32_t kRootTestRed = 0xFFFF0000u;
constexpr uint32_t kRootTestBlue = 0xFF0000FFu;
constexpr uint32_t kRootTestGreen = 0xFF00FF00u;

// A root view that notes what it was asked to paint.
class RootTestRoot : public QFRootView {
public:
    // The record names the class, its superclass and a bare factory. The slot is a function-local
    // static, so every instance shares one description.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFRootViewTestRoot", "QFRootView", &QFMakeBare<RootTestRoot> };
        static QFClassSlot slot;
        return slot.describe<QFRootView>(kRecord, this);
    }
    // A copy of the rectangle list is recorded for each call before painting goes on as normal.
    // Tests check how many calls came and which rectangles each carried.
    void paintRects(const QFRect* rects, int32_t count) override
    {
        painted.emplace_back(rects, rects + count);
        QFRootView::paintRects(rects, count);
    }
    std::vector<std::vector<QFRect>> painted;
};

// Fills what it is asked to draw with its colour, and can refuse by raising.
class RootTestPainter : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFRootViewTestPainter", "QFView", &QFMakeBare<RootTestPainter> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // The rectangle is recorded before the raise, so a draw that fails still counts in `drawn`.
    void drawRect(QFRect rect) override
    {
        drawn.push_back(rect);
        if (raises)
            QFExceptionRaise(QFSTR("QFRootViewTestException"), "drawing failed");
        if (!paints)
            return;
        QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
        // Each channel is shifted out and divided by 255; kRootTestBlue gives 0, 0, 1. The alpha
        // byte is not used.
        gc->setColor(QFColor::createWithRedGreenBlue(float(argb >> 16 & 0xFF) / 255, float(argb >> 8 & 0xFF) / 255, float(argb & 0xFF) / 255));
        gc->fillRect(rect.x, rect.y, rect.width, rect.height);
    }
    bool isOpaque() override { return opaque; }
    bool wantsMouseTracking() override { return tracks; }
    // Coordinates are truncated by `at`, so "down 10,5" means local x 10, y 5.
    void mouseDown(float x, float y, int32_t, int32_t) override { calls.push_back("down " + at(x, y)); }
    void mouseDragged(float x, float y, float, float, int32_t) override { calls.push_back("drag " + at(x, y)); }
    void mouseUp(float x, float y, int32_t) override { calls.push_back("up " + at(x, y)); }
    bool keyDown(QFString* characters, int32_t) override
    {
        calls.push_back(std::string("key ") + (characters ? characters->getCString() : ""));
        // The return value tells dispatch whether the key was taken; `takesKeys` decides it.
        return takesKeys;
    }
    bool canBecomeKeyView() override { return keyView; }
    // The drop-highlight test turns this on and expects showsDropHighlight to follow it.
    bool wantsPeriodicDraggingUpdates() override { return highlighted; }
    // When `resigns` is false, the && stops before the base class runs, so nothing changes.
    bool resignFirstResponder() override { return resigns && QFView::resignFirstResponder(); }
    static std::string at(float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); }

    uint32_t argb = kRootTestRed;
    bool paints = true;
    bool raises = false;
    bool opaque = false;
    bool tracks = false;
    bool takesKeys = false;
    bool keyView = false;
    bool resigns = true;
    bool highlighted = false;
    std::vector<QFRect> drawn;
    std::vector<std::string> calls;
};

// A window whose next responder is the application, so keys nobody takes reach it.
class RootTestWindow : public QFWindow {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFRootViewTestWindow", "QFWindow", &QFMakeBare<RootTestWindow> };
        static QFClassSlot slot;
        return slot.describe<QFWindow>(kRecord, this);
    }
    // Keys that no view takes travel on to the application, which lets keyEventReachedApplication
    // report them.
    QFResponder* getNextResponder() override { return QFApplication::getApplication(); }
};

// Reports the exception it is handed, and asks for a dispatch meanwhile.
class RootTestApplication : public QFTestApplication {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFRootViewTestApplication", "QFTestApplication", &QFMakeBare<RootTestApplication> };
        static QFClassSlot slot;
        return slot.describe<QFTestApplication>(kRecord, this);
    }
    void handleRunloopException(QFException* exception) override
    {
        // The exception is recorded by the base class first. The key dispatched next must then be
        // refused, and the painting-exception test checks for false.
        QFTestApplication::handleRunloopException(exception);
        if (root)
            dispatchedMeanwhile = root->dispatchEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("a"), 0, u'A'));
    }
    QFRootView* root = nullptr;
    // Starts true, so a false can only come from the dispatch tried inside the handler.
    bool dispatchedMeanwhile = true;
};

// The plain look, with the window background cached in an image when asked.
class RootTestAppearance : public QFAppearance {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFRootViewTestAppearance", "QFAppearance", &QFMakeBare<RootTestAppearance> };
        static QFClassSlot slot;
        return slot.describe<QFAppearance>(kRecord, this);
    }
    // The painting test runs once with each answer, which covers both the filled and the
    // image-cached window background.
    bool stretchesWindowBackgroundImage() override { return caches; }
    bool caches = false;
};

// A root view in a child window of a fake host, with its events translated and dispatched as
// the editor's window does.
class QFRootViewTest : public testing::Test, public QFPlatformNativeWindowDelegate {
protected:
    QFRootViewTest()
        : display(QFPlatformKeyboard::createFromNames("us"))
    {
    }
    void SetUp() override
    {
        // The display is installed before anything that creates windows or cursors.
        QFPlatformDisplay::installHeadless(&display);
        QFResetEventTranslation();
        graphicsTestFontSystem(); // tool tips draw in the system font
        // Drained before the display goes: dispatching keeps the root view alive until then.
        pool = QFNew<QFAutoreleasePool>();
        application = QFNew<RootTestApplication>();
        appearance = QFNew<RootTestAppearance>();
        QFAppearance::setCurrentAppearance(appearance);
        display.addForeignWindow(kRootTestHost, 0, { 100, 50, 400, 300 });
        // The fixture is the native window's delegate, so events injected into the display arrive
        // in `handle`.
        native = QFPlatformNativeWindow::createChild(display, kRootTestHost, { 10, 20, 200, 100 }, this);
        ASSERT_TRUE(native);
        root = QFNew<RootTestRoot>();
        // The root view takes the child's 200 × 100 size, so local coordinates and backing-surface
        // pixels match one to one.
        root->setFrame(0, 0, 200, 100);
        root->setNativeWindow(native.get());
        // Painting goes through an offscreen image first. The 17-rectangle test also checks that
        // its result reaches the screen image.
        root->enableOffscreenBuffer(true);
        // Lets the exception handler try a dispatch while an exception is being reported.
        application->root = root;
        // The origin turns root coordinates into the screen coordinates that mouseAt and the
        // tool-tip checks use.
        ASSERT_TRUE(native->getScreenOrigin(&originX, &originY));
    }
    void TearDown() override
    {
        // The tool tip is shared static state and would outlast this root view, so it is hidden
        // first.
        QFRootView::hideCurrentToolTip();
        // Drained before the root and the display go, so autoreleased views and events die while
        // they can still reach them.
        QFRelease(pool);
        // Cleared before the root is released, so the exception handler can no longer dispatch
        // into it.
        application->root = nullptr;
        root->setNativeWindow(nullptr);
        QFRelease(root);
        native.reset();
        QFRelease(application);
        QFAppearance::setCurrentAppearance(nullptr);
        QFRelease(appearance);
        // The pop-up hook and the sheet step observer are static, so they are reset here to keep
        // them out of later tests.
        QFMenu::setPopUpHook(nullptr, nullptr);
        QFRootView::setSheetStepObserver(nullptr);
        // Runs any work still posted with duringNextWait before the display it refers to is
        // uninstalled.
        QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
        QFPlatformDisplay::installHeadless(nullptr);
    }

    bool handle(QFPlatformNativeWindow&, const QFPlatformNativeEvent& event) override
    {
        // Events that do not translate are answered as not handled.
        if (QFEvent* translated = QFCreateEventFromWindowsMessage(nullptr, event))
            return root->dispatchEvent(translated);
        return false;
    }

    RootTestPainter* painterAt(QFView* superview, QFRect frame, uint32_t argb)
    {
        RootTestPainter* painter = rootTestMade<RootTestPainter>();
        painter->setFrame(frame);
        painter->argb = argb;
        superview->addSubview(painter);
        return painter;
    }
    // Reads the native window's backing surface; screenPixel reads what the fake display shows for
    // the same window.
    uint32_t pixel(int32_t x, int32_t y) { return native->getBackingSurface().getPremultipliedPixel(x, y); }
    uint32_t screenPixel(int32_t x, int32_t y) { return display.getScreenImage(native->getId())->getPremultipliedPixel(x, y); }
    QFEvent* mouseAt(int32_t type, float x, float y, int32_t button = 1)
    {
        // Shifts root coordinates by the window's screen origin before the event is made, so
        // callers pass local points.
        return QFEvent::createMouseEvent(type, x + float(originX), y + float(originY), 1, button, 0);
    }
    /** Runs `work` from inside the next wait of the run loop. */
    void duringNextWait(std::function<void()> work) { QFPlatformRunLoop::current().post(std::move(work)); }
    // Paints the current appearance's background into an opaque 1 × 1 image. The result is the
    // expected colour wherever no view draws, with no colour written into the test.
    uint32_t backgroundPixel()
    {
        QFImage* image = rootTestMade<QFImage>();
        image->initOpaqueWithSize(1, 1);
        image->lockFocus();
        QFAppearance::getCurrentAppearance()->fillBackground(image->getGraphicsContext(), { 0, 0, 1, 1 }, { 0, 0, 1, 1 });
        image->unlockFocus();
        return image->getSurface()->getPremultipliedPixel(0, 0);
    }

    QFPlatformFakeDisplay display;
    QFAutoreleasePool* pool = nullptr;
    std::unique_ptr<QFPlatformNativeWindow> native;
    RootTestRoot* root = nullptr;
    RootTestApplication* application = nullptr;
    RootTestAppearance* appearance = nullptr;
    int32_t originX = 0;
    int32_t originY = 0;
};

std::string rootTestText(QFRect r)
{
    // Truncates each field to int: {0, 0, 110, 100} becomes "0,0 110x100".
    return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) + "x" + std::to_string(int(r.height));
}

std::vector<std::string> rootTestTexts(const std::vector<QFRect>& rects)
{
    std::vector<std::string> texts;
    for (QFRect r : rects)
        texts.push_back(rootTestText(r));
    return texts;
}

} // namespace

// Pending rectangles that share more than half of either area are painted as one; exactly half
// stays apart, and a rectangle outside the bounds adds nothing.
TEST_F(QFRootViewTest, DisplayIfNeededMergesRectanglesSharingMoreThanHalf)
{
    root->setFrameSize(300, 200);
    // Without this, the full-bounds paint that follows a resize would replace the first case's
    // rectangles.
    root->displayIfNeeded(); // the first paint fills the new offscreen image
    struct Case {
        const char* what;
        std::vector<QFRect> invalid;
        std::vector<std::string> painted;
    };
    // Half shared: each is 100 × 100 and they overlap by 50 × 100 = 5000, exactly half, so they
    // stay apart. More than half: the overlap is 90 × 100 = 9000, so they merge to 110 wide. Most
    // of the smaller: the 60 × 60 one shares 50 × 60 = 3000 of its 3600 with the large one, and
    // the 10 × 10 one lies inside it. Outside the bounds: the 300 × 200 root clips the rectangle
    // away.
    const Case cases[] = {
        { "half shared", { { 0, 0, 100, 100 }, { 50, 0, 100, 100 } }, { "0,0 100x100", "50,0 100x100" } },
        { "more than half", { { 0, 0, 100, 100 }, { 10, 0, 100, 100 } }, { "0,0 110x100" } },
        { "most of the smaller one", { { 0, 0, 200, 200 }, { 150, 0, 60, 60 }, { 0, 150, 10, 10 } }, { "0,0 210x200" } },
        { "apart", { { 0, 0, 10, 10 }, { 20, 20, 10, 10 } }, { "0,0 10x10", "20,20 10x10" } },
        { "outside the bounds", { { 400, 300, 10, 10 } }, {} },
    };
    for (const Case& c : cases) {
        root->painted.clear();
        for (QFRect r : c.invalid)
            root->setNeedsDisplayInRect(r);
        root->displayIfNeeded();
        if (c.painted.empty()) {
            EXPECT_TRUE(root->painted.empty()) << c.what;
            continue;
        }
        // Each displayIfNeeded makes exactly one paintRects call, carrying all the merged
        // rectangles.
        ASSERT_EQ(root->painted.size(), 1u) << c.what;
        EXPECT_EQ(rootTestTexts(root->painted[0]), c.painted) << c.what;
        EXPECT_FALSE(root->needsDisplay()) << c.what;
    }
}

// Seventeen separate rectangles overflow the list: painting covers exactly their union, in the
// backing surface and on the screen.
TEST_F(QFRootViewTest, SeventeenInvalidationsPaintExactlyTheirUnion)
{
    RootTestPainter* painter = painterAt(root, { 0, 0, 200, 100 }, kRootTestBlue);
    // This first paint covers the whole bounds and turns every pixel blue, the baseline for what
    // the red repaint must leave alone.
    root->displayIfNeeded();
    ASSERT_EQ(pixel(150, 90), kRootTestBlue);
    painter->argb = kRootTestRed;
    for (int32_t i = 0; i < 17; i++)
        painter->setNeedsDisplayInRect({ float(20 + 5 * i), float(10 + 2 * i), 3, 3 }); // union 20,10 83x35
    root->painted.clear();
    root->displayIfNeeded();
    ASSERT_EQ(root->painted.size(), 1u);
    EXPECT_EQ(rootTestTexts(root->painted[0]), std::vector<std::string> { "20,10 83x35" });
    // Samples every third pixel: red inside 20 ≤ x < 103 and 10 ≤ y < 45, blue everywhere else.
    for (int32_t y = 0; y < 100; y += 3) {
        for (int32_t x = 0; x < 200; x += 3) {
            const bool inside = x >= 20 && x < 103 && y >= 10 && y < 45;
            ASSERT_EQ(pixel(x, y), inside ? kRootTestRed : kRootTestBlue) << x << "," << y;
            ASSERT_EQ(screenPixel(x, y), pixel(x, y)) << "on the screen at " << x << "," << y;
        }
    }
}

// The first paint after a size change repaints the whole bounds, whatever was asked.
TEST_F(QFRootViewTest, TheFirstPaintAfterAResizeRepaintsTheBounds)
{
    // Flushes the paint that follows the fixture's setup, so the 10 × 10 request that follows is
    // painted alone.
    root->displayIfNeeded();
    root->painted.clear();
    root->setNeedsDisplayInRect({ 5, 5, 10, 10 });
    root->displayIfNeeded();
    EXPECT_EQ(rootTestTexts(root->painted.at(0)), std::vector<std::string> { "5,5 10x10" });

    root->setFrameSize(150, 80);
    RootTestPainter* painter = painterAt(root, { 0, 0, 150, 80 }, kRootTestGreen);
    root->painted.clear();
    // The small rectangle is handed to paintRects directly, yet the painter is asked for its whole
    // 150 × 80 bounds, and the far corner at 149, 79 turns green.
    root->paintRects(std::vector<QFRect> { { 5, 5, 10, 10 } }.data(), 1);
    ASSERT_EQ(painter->drawn.size(), 1u);
    EXPECT_EQ(rootTestText(painter->drawn[0]), "0,0 150x80");
    EXPECT_EQ(pixel(149, 79), kRootTestGreen);
}

// Later subviews draw over earlier ones; each rectangle is clipped to itself; a rectangle
// under an opaque full-width strip gets no background, and the uncovered part says so.
TEST_F(QFRootViewTest, PaintingKeepsOrderClipsPerRectangleAndSkipsBackgroundUnderOpaqueStrips)
{
    // The body is not indented for the loop. Each pass removes the old views and asks for a full
    // repaint, so both modes start alike.
    for (bool cached : { false, true }) {
    SCOPED_TRACE(cached ? "background cached" : "background filled");
    appearance->caches = cached;
    root->removeAllSubviews();
    root->setNeedsDisplay();
    RootTestPainter* lower = painterAt(root, { 0, 0, 100, 100 }, kRootTestBlue);
    painterAt(root, { 50, 0, 100, 100 }, kRootTestRed);
    root->displayIfNeeded();
    // At x 40 only the lower view lies; at 60 both overlap; at 180 neither does.
    EXPECT_EQ(pixel(40, 50), kRootTestBlue);
    EXPECT_EQ(pixel(60, 50), kRootTestRed) << "the later subview is drawn on top";
    EXPECT_EQ(pixel(180, 50), backgroundPixel()) << "the window background where no view is";

    lower->argb = kRootTestGreen;
    // Only these two rectangles are repainted with the new green. The pixel at 20, 20 lies between
    // them and keeps its earlier blue.
    root->setNeedsDisplayInRect({ 0, 0, 10, 10 });
    root->setNeedsDisplayInRect({ 30, 30, 10, 10 });
    root->displayIfNeeded();
    EXPECT_EQ(pixel(5, 5), kRootTestGreen);
    EXPECT_EQ(pixel(35, 35), kRootTestGreen);
    EXPECT_EQ(pixel(20, 20), kRootTestBlue) << "between the rectangles nothing is drawn";

    // An opaque strip along the bottom that draws nothing: its area keeps what was there.
    RootTestPainter* strip = rootTestMade<RootTestPainter>();
    // A full-width strip along the bottom 20 rows, so the uncovered background shrinks to the 200
    // × 80 above it.
    strip->setFrame(0, 80, 200, 20);
    strip->argb = kRootTestGreen;
    strip->opaque = true;
    root->addSubview(strip);
    root->displayIfNeeded();
    EXPECT_EQ(rootTestText(root->getUncoveredBackgroundRect()), "0,0 200x80");
    ASSERT_EQ(pixel(180, 90), kRootTestGreen);
    strip->paints = false;
    // Given in strip coordinates: in the root this is 150, 85 to 190, 95, which contains the pixel
    // read at 170, 90.
    strip->setNeedsDisplayInRect({ 150, 5, 40, 10 });
    EXPECT_FALSE(root->backgroundNeedsDisplay()) << "an opaque view's rectangle needs no background";
    root->displayIfNeeded();
    EXPECT_EQ(pixel(170, 90), kRootTestGreen) << "no background under the opaque strip";
    }
}

// An exception while drawing is reported once, unwinds the drawing state, lets the other
// rectangles and later paints go on, and refuses dispatching while it is reported.
TEST_F(QFRootViewTest, APaintingExceptionIsReportedOnceAndUnwound)
{
    RootTestPainter* painter = painterAt(root, { 0, 0, 200, 100 }, kRootTestBlue);
    root->displayIfNeeded();
    painter->raises = true;
    // Saved so the test can show that unwinding after the raise restores the graphics focus
    // nesting.
    const int32_t focus = QFGraphicsContext::getFocusCount();
    root->setNeedsDisplayInRect({ 0, 0, 10, 10 });
    root->setNeedsDisplayInRect({ 50, 50, 10, 10 });
    root->displayIfNeeded();
    // One draw from the full paint above, plus one for each of the two separate rectangles. The
    // raise in the first rectangle does not stop the second.
    EXPECT_EQ(painter->drawn.size(), 3u) << "both rectangles were tried";
    EXPECT_EQ(application->runloopExceptions, std::vector<std::string> { "QFRootViewTestException" });
    // False means the dispatch tried inside the exception handler was refused.
    EXPECT_FALSE(application->dispatchedMeanwhile);
    EXPECT_EQ(QFGraphicsContext::getFocusCount(), focus);
    EXPECT_FALSE(QFRootView::isHandlingPaintingException());

    painter->raises = false;
    painter->argb = kRootTestRed;
    root->setNeedsDisplayInRect({ 0, 0, 10, 10 });
    // Once the flag is off, the same rectangle paints normally, showing that no state was left
    // behind.
    root->displayIfNeeded();
    EXPECT_EQ(pixel(5, 5), kRootTestRed) << "the root view paints again";
}

// A subview growing the root view resizes the window, refused below its minimum content size.
TEST_F(QFRootViewTest, ResizeByDeltaResizesTheWindowWithinItsMinimum)
{
    struct Case {
        const char* what;
        bool window;
        bool heightSizable;
        float dh;
        const char* raised; // null: none
        float contentHeight;
    };
    // The window is 320 high with a minimum of 300. A change of −10 gives 310. A change of −30
    // would give 290 and raises. With a fixed height, 290 is accepted. With no window the call
    // raises. The canResizeSubview check asks for −30 again from the new size: allowed only with a
    // fixed height, since 310 − 30 = 280 is below the minimum.
    const Case cases[] = {
        { "shrinks above the minimum", true, true, -10, nullptr, 310 },
        { "below the minimum", true, true, -30, "is not able to be resized due to the windows min content size.", 320 },
        { "a window of fixed height", true, false, -30, nullptr, 290 },
        { "no window", false, true, -10, "is not able to be resized", 0 },
    };
    for (const Case& c : cases) {
        // Each case builds its own root, which never touches the fixture's native window.
        RootTestRoot* r = rootTestMade<RootTestRoot>();
        r->setFrame(0, 0, 200, 320);
        QFView* child = rootTestMade<QFView>();
        child->setFrame(0, 0, 200, 320);
        child->setAutoresizingMask(QFViewFlexibleHeight);
        r->addSubview(child);
        QFWindow* window = rootTestMade<QFWindow>();
        window->setContentSize(200, 320);
        window->setMinContentSize(100, 300);
        window->setHeightSizable(c.heightSizable);
        if (c.window)
            r->setWindow(window);
        std::string raised;
        // The first lambda runs guarded; an exception it raises goes to the second, which keeps
        // its reason for the substring check.
        QFGuard([&] { r->resizeByDelta(child, 0, c.dh, child); },
            [&](QFException* e) {
                EXPECT_TRUE(e->hasName("QFViewGeometryException")) << c.what;
                raised = e->getReason()->getCString();
            });
        if (c.raised) {
            EXPECT_NE(raised.find(c.raised), std::string::npos) << c.what << ": " << raised;
            // After a raise the sizes are not checked.
            continue;
        }
        EXPECT_EQ(raised, "") << c.what;
        EXPECT_EQ(window->getContentSize().height, c.contentHeight) << c.what;
        EXPECT_EQ(r->getFrame().height, c.contentHeight) << c.what;
        // Only asks; nothing is resized by this call.
        EXPECT_EQ(r->canResizeSubview(child, 0, -30, child), !c.heightSizable) << c.what;
    }
}

// The window frame is the root view's geometry; a restored one keeps the minimum content size.
TEST_F(QFRootViewTest, TheGeometryIsTheWindowsFrameKeptAboveItsMinimum)
{
    // A root with no window reports no geometry.
    EXPECT_EQ(root->getGeometryState(), nullptr);
    QFWindow* window = rootTestMade<QFWindow>();
    window->setMinContentSize(150, 120);
    root->setWindow(window);
    // The width of 100 is below the minimum of 150 and is raised to it; the height of 400 and the
    // origin stay, giving "30,40 150x400".
    root->setGeometryState(QFValue::createWithRect(30, 40, 100, 400));
    auto* state = dynamic_cast<QFValue*>(root->getGeometryState());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(rootTestText(state->getRectValue()), "30,40 150x400");
}

// Key events: taken by keyDown → handled; travelling to the application untaken → not; a
// character event after key-downs switched off → never delivered, the end-of-event step still
// runs.
TEST_F(QFRootViewTest, DispatchAnswersWhetherAKeyWasTaken)
{
    // The end of each event drains the autorelease pool: what the test reads afterwards it owns.
    QFScopedRelease<RootTestWindow> window(QFNew<RootTestWindow>());
    root->setWindow(window.get());
    RootTestPainter* field = painterAt(root, { 10, 10, 50, 20 }, kRootTestRed);
    ASSERT_TRUE(root->makeFirstResponder(field));
    QFScopedRelease<QFUndoManager> undo(QFNew<QFUndoManager>());
    // The current undo manager is cleared next, so the later check can show the end-of-event step
    // installing the root's manager again.
    root->setUndoManager(undo.get());
    QFUndoManager::setCurrentUndoManager(nullptr);

    auto key = [] { return QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("x"), 0, u'X'); };
    // The field is first responder but does not take keys, so the key goes on through the window
    // to the application and dispatch answers false.
    EXPECT_FALSE(root->dispatchEvent(key())) << "nobody took it";
    EXPECT_TRUE(root->keyEventReachedApplication());
    field->takesKeys = true;
    EXPECT_TRUE(root->dispatchEvent(key()));
    EXPECT_FALSE(root->keyEventReachedApplication());

    // With both switches set, the characters event is neither turned into a keyDown nor delivered,
    // and the field records no call.
    root->setCharactersAfterKeyDownEnabled(false);
    root->setKeyDownWantsCharacters(true);
    field->calls.clear();
    QFUndoManager::setCurrentUndoManager(nullptr);
    EXPECT_FALSE(root->dispatchEvent(QFEvent::createKeyEvent(QFCharactersEvent, QFSTR("x"), 0, u'X')));
    EXPECT_TRUE(field->calls.empty());
    EXPECT_EQ(QFUndoManager::getCurrentUndoManager(), undo.get()) << "the end steps still ran";
    // Cleared because the current undo manager is global and this one is released when the test
    // ends.
    QFUndoManager::setCurrentUndoManager(nullptr);
}

// Mouse events go to the deepest view under the point; while a sheet shows, only inside it.
TEST_F(QFRootViewTest, ClicksGoToTheHitViewAndOnlyIntoAShownSheet)
{
    RootTestPainter* button = painterAt(root, { 10, 60, 40, 20 }, kRootTestRed);
    button->tracks = true;
    // Animation is off so that beginSheet places the sheet at once. It is turned back on at the
    // end because the switch is static.
    QFRootView::setSheetAnimationEnabled(false);
    // The release is posted in window coordinates and mask 0x100 marks the first button held. The
    // tracking loop started by the press reads it and reports "up" at local 11, 11, one pixel past
    // the press at 10, 10.
    duringNextWait([&] { display.injectButton(native->getId(), false, 1, 21, 71, 0x100); });
    EXPECT_TRUE(root->dispatchEvent(mouseAt(QFMouseDownEvent, 20, 70)));
    EXPECT_EQ(button->calls, (std::vector<std::string> { "down 10,10", "up 11,11" }));
    // x 250 lies past the 200-wide root, so no view takes the press.
    EXPECT_FALSE(root->dispatchEvent(mouseAt(QFMouseDownEvent, 250, 70))) << "outside the root view";

    // The end of each event drains the autorelease pool: what the test reads afterwards it owns.
    QFScopedRelease<QFViewController> controller(QFNew<QFViewController>());
    QFScopedRelease<RootTestPainter> sheet(QFNew<RootTestPainter>());
    sheet->setFrame(0, 0, 100, 40);
    sheet->tracks = true;
    controller->setView(sheet.get());
    root->beginSheet(controller.get());
    // The 100-wide sheet is centred in the 200-wide root, (200 − 100) / 2 = 50, and placed at the
    // top.
    EXPECT_EQ(rootTestText(sheet->getFrame()), "50,0 100x40");
    button->calls.clear();
    // The press lands on the button but outside the sheet, so it is refused and the button records
    // nothing.
    EXPECT_FALSE(root->dispatchEvent(mouseAt(QFMouseDownEvent, 20, 70))) << "outside the sheet";
    EXPECT_TRUE(button->calls.empty());
    duringNextWait([&] { display.injectButton(native->getId(), false, 1, 60, 10, 0x100); });
    EXPECT_TRUE(root->dispatchEvent(mouseAt(QFMouseDownEvent, 60, 10)));
    // A down and the posted up, both delivered inside the sheet.
    EXPECT_EQ(sheet->calls.size(), 2u);
    root->endSheet();
    EXPECT_EQ(sheet->getSuperview(), nullptr);
    EXPECT_EQ(root->getSheetView(), nullptr);
    QFRootView::setSheetAnimationEnabled(true);
}

namespace {

// Filled by the observer below; a plain function, since setSheetStepObserver takes a function
// pointer.
std::vector<float> gRootTestSheetSteps;

void rootTestNoteSheetStep(float height)
{
    gRootTestSheetSteps.push_back(height);
}

} // namespace

// A sheet slides in by 6 pixels a step ending at its height, and out by 20 while above 9; its
// background is an image view under its own subviews.
TEST_F(QFRootViewTest, SheetsSlideInAndOutInTheirSteps)
{
    // TearDown resets this observer, so a later test does not write into the vector.
    QFRootView::setSheetStepObserver(&rootTestNoteSheetStep);
    struct Case {
        float height;
        std::vector<float> in;
        std::vector<float> out;
    };
    // Traced steps. Height 100: in from 10 by 6 to 100 (16 steps), out 100, 80, 60, 40, 20. Height
    // 8: in at 8 at once, and no out step since 8 is not above 9. Height 17: in at 5, 11, 17, out
    // only at 17, because the next value, −3, is not above 9.
    const Case cases[] = {
        { 100, { 10, 16, 22, 28, 34, 40, 46, 52, 58, 64, 70, 76, 82, 88, 94, 100 }, { 100, 80, 60, 40, 20 } },
        { 8, { 8 }, {} },
        { 17, { 5, 11, 17 }, { 17 } },
    };
    for (const Case& c : cases) {
        QFViewController* controller = rootTestMade<QFViewController>();
        QFView* sheet = rootTestMade<QFView>();
        sheet->setFrame(0, 0, 60, c.height);
        controller->setView(sheet);
        gRootTestSheetSteps.clear();
        root->beginSheet(controller);
        EXPECT_EQ(gRootTestSheetSteps, c.in) << c.height;
        // beginSheet adds a background image view as the sheet's only subview, scaled to fit and
        // covering its bounds.
        ASSERT_EQ(sheet->getSubviews()->getCount(), 1);
        auto* background = dynamic_cast<QFImageView*>(sheet->getSubviews()->getObjectAtIndex(0));
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(background->getImageScaling(), QFImageScaleToFit);
        EXPECT_EQ(rootTestText(background->getFrame()), rootTestText(sheet->getBounds()));
        gRootTestSheetSteps.clear();
        root->endSheet();
        EXPECT_EQ(gRootTestSheetSteps, c.out) << c.height;
    }
}

// The first responder changes only when the current one resigns, and a change is announced.
TEST_F(QFRootViewTest, MakeFirstResponderAsksTheCurrentOneToResign)
{
    RootTestPainter* first = painterAt(root, { 0, 0, 10, 10 }, kRootTestRed);
    RootTestPainter* second = painterAt(root, { 20, 0, 10, 10 }, kRootTestRed);
    // With no other responder, the root view is its own default.
    EXPECT_EQ(root->getDefaultFirstResponder(), root);
    EXPECT_TRUE(first->requestFirstResponder());
    EXPECT_TRUE(first->isFirstResponder());
    EXPECT_TRUE(root->makeFirstResponder(first)) << "already first";
    first->resigns = false;
    // The current first responder refuses to resign, so the change fails and it stays first.
    EXPECT_FALSE(root->makeFirstResponder(second));
    EXPECT_EQ(root->getFirstResponder(), first);
    first->resigns = true;
    EXPECT_TRUE(first->resignFirstResponderToDefault());
    EXPECT_EQ(root->getFirstResponder(), root);

    second->requestFirstResponder();
    // Removing the first responder from its superview hands the role back to the root.
    second->removeFromSuperview();
    EXPECT_EQ(root->getFirstResponder(), root) << "a first responder that leaves hands over";

    QFTextView* editor = root->getFieldEditor();
    // The field editor is made once and handed out again on later calls.
    EXPECT_EQ(root->getFieldEditor(), editor);
    EXPECT_TRUE(editor->isFieldEditor() && editor->isEditable() && editor->isSelectable());
    EXPECT_TRUE(editor->isHorizontallyResizable());
    EXPECT_FALSE(editor->isVerticallyResizable());
}

// Tab moves the focus along the key-view loop (Shift backwards); a right click on a view with a
// context menu pops it up at the pointer, a view without one goes on tracking.
TEST_F(QFRootViewTest, TabMovesTheFocusAndARightClickPopsUpTheContextMenu)
{
    RootTestPainter* a = painterAt(root, { 0, 0, 20, 20 }, kRootTestRed);
    RootTestPainter* b = painterAt(root, { 30, 0, 20, 20 }, kRootTestRed);
    RootTestPainter* c = painterAt(root, { 60, 0, 20, 20 }, kRootTestRed);
    for (RootTestPainter* v : { a, b, c })
        v->keyView = true;
    // Links a → b → c and round, so Tab from a reaches b. Two Shift-Tabs go from b to a and then
    // wrap to c.
    root->linkSubviewsForKeyboardNavigation();
    root->makeFirstResponder(a);
    root->dispatchEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("\t"), 0, u'\t'));
    EXPECT_EQ(root->getFirstResponder(), b);
    root->dispatchEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("\t"), QFShiftKeyMask, u'\t'));
    root->dispatchEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("\t"), QFShiftKeyMask, u'\t'));
    EXPECT_EQ(root->getFirstResponder(), c) << "backwards round the loop";
    EXPECT_TRUE(a->calls.empty() && b->calls.empty() && c->calls.empty()) << "Tab is no key for keyDown";

    struct PopUp {
        QFMenu* menu = nullptr;
        QFPoint at { 0, 0 };
        int32_t item = 0;
        float dx = 0, dy = 0;
    } popUp;
    // The hook receives the pop-up's arguments through the context pointer in place of showing a
    // menu, so the test can read where and how the menu would appear.
    QFMenu::setPopUpHook(
        [](QFMenu* menu, QFPoint location, int32_t item, float dx, float dy, void* context) {
            *static_cast<PopUp*>(context) = { menu, location, item, dx, dy };
        },
        &popUp);
    QFMenu* menu = rootTestMade<QFMenu>();
    a->setContextMenu(menu);
    a->tracks = true;
    a->calls.clear();
    // Button 2 at 5, 5 inside a: the menu's location is that point in screen coordinates, with
    // item −1 and a horizontal offset of 12.
    root->dispatchEvent(mouseAt(QFMouseDownEvent, 5, 5, 2));
    EXPECT_EQ(popUp.menu, menu);
    EXPECT_EQ(popUp.at.x, float(originX + 5));
    EXPECT_EQ(popUp.at.y, float(originY + 5));
    EXPECT_EQ(popUp.item, -1);
    EXPECT_EQ(popUp.dx, 12.0f);
    EXPECT_TRUE(a->calls.empty()) << "the menu took the click";
    for (RootTestPainter* v : { a, b, c })
        v->breakConnections(); // the loop's links retain each other
    b->tracks = true;
    // b has no menu. The release of button 3 is posted for the tracking loop that starts, and b
    // reports the press at local 5, 5 (35 − 30).
    duringNextWait([&] { display.injectButton(native->getId(), false, 3, 35, 5, 0x400); });
    root->dispatchEvent(mouseAt(QFMouseDownEvent, 35, 5, 2));
    EXPECT_EQ(b->calls.at(0), "down 5,5") << "no menu: tracking";
}

// Tracking takes the window's input until the release; the wait also ends, without a release,
// on a broken grab, a destroyed window, a lost display, and after its time.
TEST_F(QFRootViewTest, TrackingWaitsEndOnReleaseAndEveryWayTheWindowCanGo)
{
    RootTestPainter* knob = painterAt(root, { 10, 10, 100, 50 }, kRootTestRed);
    knob->tracks = true;
    // Passed as the held mask with each motion and the release, so the loop sees the button down
    // until it is released.
    const uint16_t held = 0x100; // the first button
    duringNextWait([&] {
        display.injectMotion(native->getId(), 30, 25, held);
        display.injectMotion(native->getId(), 40, 35, held);
        display.injectButton(native->getId(), false, 1, 41, 36, held);
    });
    // Injected synchronously: the press reaches the knob through handle, and its tracking loop
    // pulls the posted motions while it waits. From 20, 15 to 41, 36 in window coordinates, minus
    // the knob's 10, 10 origin, the events become down 10,5, drag 20,15, drag 30,25, up 31,26.
    display.injectButton(native->getId(), true, 1, 20, 15);
    EXPECT_EQ(knob->calls, (std::vector<std::string> { "down 10,5", "drag 20,15", "drag 30,25", "up 31,26" }));
    EXPECT_EQ(root->nextEventForTracking(), nullptr) << "after the release the wait ends at once";

    struct Case {
        const char* what;
        std::function<void()> end;
    };
    // A motion with no button held ends tracking as a release would. Destroying the host comes
    // last because it kills the native window for the rest of the test.
    const Case cases[] = {
        { "a move without the button", [&] { display.injectMotion(native->getId(), 50, 30, 0); } },
        { "the window destroyed", [&] { display.destroyForeignWindow(kRootTestHost); } },
    };
    for (const Case& c : cases) {
        knob->calls.clear();
        duringNextWait(c.end);
        display.injectButton(native->getId(), true, 1, 20, 15);
        ASSERT_FALSE(knob->calls.empty()) << c.what;
        EXPECT_EQ(knob->calls.back().substr(0, 3), "up ") << c.what;
    }
    // Destroying the foreign host also took its child window down.
    EXPECT_TRUE(native->isDead());
    root->dispatchEvent(mouseAt(QFMouseDownEvent, 20, 15));
    EXPECT_EQ(root->nextEventForTracking(), nullptr) << "a dead window ends the wait";
}

TEST_F(QFRootViewTest, ATimedWaitEndsAfterItsTimeAndALostDisplayEndsAnyWait)
{
    // The press at 150, 80 hits no subview, and the timed and tracking waits below run after it.
    root->dispatchEvent(mouseAt(QFMouseDownEvent, 150, 80)); // the button is held from here
    const double start = QFPlatformRunLoop::current().now();
    // No event arrives, so the wait returns null only after at least its 0.05 seconds.
    EXPECT_EQ(root->nextEventWithTimeout(0.05), nullptr);
    EXPECT_GE(QFPlatformRunLoop::current().now() - start, 0.05);
    duringNextWait([&] { display.injectMotion(native->getId(), 60, 30, 0x100); });
    QFEvent* moved = root->nextEventWithTimeout(5);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->getType(), QFMouseMovedEvent);
    // An event handed out by a wait also becomes the current event.
    EXPECT_EQ(QFEvent::getCurrentEvent(), moved);
    duringNextWait([&] { display.loseConnection(); });
    // Losing the display connection ends the wait with null even though no release came.
    EXPECT_EQ(root->nextEventForTracking(), nullptr);
}

// The cursor of the view under the pointer is shown; a root view without one shows the theme's
// arrow.
TEST_F(QFRootViewTest, TheCursorUnderThePointerIsApplied)
{
    RootTestPainter* view = painterAt(root, { 10, 10, 50, 50 }, kRootTestRed);
    QFImage* image = rootTestMade<QFImage>();
    image->initOpaqueWithSize(8, 8);
    // An 8 × 8 image with its hot spot at 3, 3.
    QFCursor* cross = QFCursor::createWithImageAndHotSpot(image, 3, 3);
    view->setCursor(cross);
    EXPECT_EQ(root->getCursorAtPoint(20, 20), cross);
    // No view lies under 150, 80, and the root has no cursor of its own.
    EXPECT_EQ(root->getCursorAtPoint(150, 80), nullptr);

    root->dispatchEvent(mouseAt(QFMouseMovedEvent, 20, 20));
    EXPECT_EQ(QFRootView::getAppliedCursor(), cross);
    // Applying the cursor sends the display the platform cursor made for it.
    EXPECT_EQ(display.getWindowCursor(native->getId()), cross->getPlatformCursor(display)->getId());
    root->dispatchEvent(mouseAt(QFMouseMovedEvent, 150, 80));
    EXPECT_EQ(QFRootView::getAppliedCursor(), nullptr);
    bool arrow = false;
    // The display's request log is searched, since the arrow is asked for by its theme name and
    // not through a QFCursor.
    for (const std::string& request : display.getRequests())
        arrow = arrow || request.find("theme left_ptr") != std::string::npos;
    EXPECT_TRUE(arrow);
    EXPECT_NE(display.getWindowCursor(native->getId()), cross->getPlatformCursor(display)->getId());
}

// Tool tips: a pop-up placed by kind relative to the rectangle on the screen, wrapped at 100
// pixels; the same rectangle again only changes the text.
TEST_F(QFRootViewTest, ToolTipsShowInAPopUpPlacedByKindAndWrapped)
{
    struct Case {
        int32_t kind;
        int32_t x, y;
    };
    // All three use the rectangle at 20, 10 of 40 × 40. Kind 1 places the tip at its centre (40,
    // 30), kind 2 at its top-left corner (20, 10), and kind 3 at its left edge four pixels below
    // its bottom at 50 (20, 54).
    const Case cases[] = { { 1, 40, 30 }, { 2, 20, 10 }, { 3, 20, 54 } };
    for (const Case& c : cases) {
        // Hidden first, so each case shows a new tip window for the same rectangle.
        root->hideToolTip();
        root->showToolTip(QFSTR("Tip"), c.kind, 20, 10, 40, 40);
        QFPlatformNativeWindow* tip = QFRootView::getToolTipWindow();
        ASSERT_NE(tip, nullptr) << c.kind;
        EXPECT_EQ(tip->getKind(), QFPlatformWindowKind::popUp);
        EXPECT_TRUE(tip->isVisible());
        EXPECT_EQ(tip->getFrame().x, originX + c.x) << c.kind;
        EXPECT_EQ(tip->getFrame().y, originY + c.y) << c.kind;
    }
    EXPECT_EQ(QFRootView::getToolTipOwner(), root);
    const uint32_t shown = QFRootView::getToolTipWindow()->getId();
    const int32_t oneLine = QFRootView::getToolTipWindow()->getFrame().height;
    // Same rectangle and kind, so only the text changes and the window is reused.
    root->showToolTip(QFSTR("A much longer tip that cannot stay on a single line of a hundred pixels"), 3, 20, 10, 40, 40);
    EXPECT_EQ(QFRootView::getToolTipWindow()->getId(), shown) << "only the text changed";
    EXPECT_TRUE(QFRootView::getToolTipText()->isEqual(QFSTR("A much longer tip that cannot stay on a single line of a hundred pixels")));
    // The bounds allow 8 pixels beyond the 100-pixel wrap width, and take 8 off the one-line
    // height before asking for at least three lines.
    EXPECT_LE(QFRootView::getToolTipWindow()->getFrame().width, 100 + 8);
    EXPECT_GE(QFRootView::getToolTipWindow()->getFrame().height, 3 * (oneLine - 8));

    QFView* view = painterAt(root, { 30, 40, 20, 20 }, kRootTestRed);
    // In the view at 30, 40, the point 1, 2 becomes 31, 42 in the root, and kind 2 puts the tip at
    // that corner.
    view->showToolTip(QFSTR("Inner"), 2, 1, 2, 5, 5);
    EXPECT_NE(QFRootView::getToolTipWindow()->getId(), shown) << "another rectangle: a new tip";
    EXPECT_EQ(QFRootView::getToolTipWindow()->getFrame().x, originX + 31);
    EXPECT_EQ(QFRootView::getToolTipWindow()->getFrame().y, originY + 42);
    // Hiding through the view that owns the tip clears both the shared owner and the window.
    view->hideToolTip();
    EXPECT_EQ(QFRootView::getToolTipOwner(), nullptr);
    EXPECT_EQ(QFRootView::getToolTipWindow(), nullptr);
}

// A view that shows a drop's highlight gets the appearance's focus ring around its bounds, drawn
// after its content.
TEST_F(QFRootViewTest, ADropHighlightIsDrawnOverTheView)
{
    RootTestPainter* target = painterAt(root, { 20, 20, 60, 40 }, kRootTestBlue);
    root->displayIfNeeded();
    ASSERT_EQ(pixel(21, 21), kRootTestBlue);
    EXPECT_FALSE(target->showsDropHighlight());
    // Turns on wantsPeriodicDraggingUpdates, which showsDropHighlight follows.
    target->highlighted = true;
    EXPECT_TRUE(target->showsDropHighlight());
    target->setNeedsDisplay();
    root->displayIfNeeded();
    // The ring is drawn after the content, so the edge pixel at 21, 21 is no longer blue while the
    // centre at 50, 40 still is.
    EXPECT_NE(pixel(21, 21), kRootTestBlue) << "the ring covers the edge";
    EXPECT_EQ(pixel(50, 40), kRootTestBlue) << "and leaves the inside";
}

// What tool-tip tracking asks the root view: the view under a screen point, its tip, and the tip
// shown at that view's place and kind.
TEST_F(QFRootViewTest, TrackingFindsTheViewAndShowsItsTipWhereItsKindSays)
{
    RootTestPainter* view = painterAt(root, { 30, 40, 20, 20 }, kRootTestRed);
    view->setToolTip(QFSTR("Gain"));
    view->setToolTipLocation(3);
    const QFPoint over { float(originX + 35), float(originY + 45) };
    EXPECT_EQ(root->getToolTipInitialDelay(), 500u);
    // The screen point maps to 35, 45 in the root, which falls inside the view at 30, 40.
    EXPECT_EQ(root->getToolTipViewAtScreenPoint(over), view);
    EXPECT_EQ(root->getToolTipViewAtScreenPoint({ float(originX + 250), float(originY + 45) }), nullptr) << "outside";
    EXPECT_TRUE(root->getToolTipTextOfView(view, over)->isEqual(QFSTR("Gain")));
    root->showToolTipOfView(view, over);
    ASSERT_NE(QFRootView::getToolTipWindow(), nullptr);
    EXPECT_EQ(QFRootView::getToolTipWindow()->getFrame().x, originX + 30);
    // Kind 3 places the tip at the view's left edge, x 30, and four below its bottom at 60, giving
    // y 64.
    EXPECT_EQ(QFRootView::getToolTipWindow()->getFrame().y, originY + 64) << "below the view's bounds";
    // The switch is global, so it is turned back on before the test ends.
    QFView::setToolTipsEnabled(false);
    EXPECT_FALSE(root->areToolTipsEnabled());
    QFView::setToolTipsEnabled(true);
}

} // namespace FENNIC_TEST_UNIT
