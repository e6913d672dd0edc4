#include "QFUserInterface/Views/QFClipView.h"

#include "Platform/Scheme/QFPlatformSystemScheme.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFDraggingInfo.h"
#include "QFUserInterface/Controls/QFButton.h"
#include "QFUserInterface/Controls/QFScroller.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Views/QFRulerView.h"
#include "QFFoundation/QFTestSupport.h"
#include "Views/QFClipViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

template <class T>
T* clipTestMade()
{
    return QFAutorelease(QFNew<T>());
}

std::string clipTestText(QFRect r)
{
    return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.width)) + "x"
        + std::to_string(int(r.height));
}

// A panel holding a clip view onto a large document; S is injected per test.
class QFClipViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        appearance = QFNew<QFAppearance>();
        QFAppearance::setCurrentAppearance(appearance);
        panel = QFNew<QFView>();
        panel->setFrame(0, 0, 500, 400);
        clip = clipTestMade<QFClipView>();
        document = clipTestMade<QFScrollingTestDocument>();
        document->setFrame(0, 0, 1000, 800);
        clip->setDocumentView(document);
    }
    void TearDown() override
    {
        QFRelease(panel);
        QFAppearance::setCurrentAppearance(nullptr);
        QFRelease(appearance);
        QFPlatformResetSystemMetrics();
    }
    static void setScrollerThickness(int32_t s) { QFPlatformSetSystemMetric(QFPlatformSystemMetricHorizontalScrollArrowWidth, s); }
    QFPoint position() { return clip->getScrollPosition(); }

    QFAppearance* appearance = nullptr;
    QFView* panel = nullptr;
    QFClipView* clip = nullptr;
    QFScrollingTestDocument* document = nullptr;
};

} // namespace

// The enclosing frame is shared out: scrollers at the far edges (the vertical one a pixel short
// of a horizontal one, even one laid out elsewhere), rulers along the top and left, the rest for
// the clip view.
TEST_F(QFClipViewTest, TilingSharesTheEnclosingFrame)
{
    setScrollerThickness(17);
    struct Case {
        const char* name;
        bool horizontal, vertical, maintainsHorizontal, verticalRuler;
        const char* hScroller;
        const char* vScroller;
        const char* vRulerClip;
        const char* clipFrame;
    };
    const Case cases[] = {
        { "nothing around it", false, false, true, false, "", "", "", "0,0 400x300" },
        { "both scrollers", true, true, true, false, "0,283 383x17", "383,0 17x283", "", "0,0 383x283" },
        { "only the vertical scroller", false, true, true, false, "", "383,0 17x300", "", "0,0 383x300" },
        { "horizontal scroller laid out elsewhere", true, true, false, true, "", "383,0 17x299", "0,0 15x283", "15,0 368x300" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFClipView* view = clipTestMade<QFClipView>();
        view->setMaintainsHorizontalScrollerGeometry(c.maintainsHorizontal);
        view->setHasHorizontalScroller(c.horizontal);
        view->setHasVerticalScroller(c.vertical);
        if (c.verticalRuler)
            view->setVerticalRulerView(clipTestMade<QFRulerView>());
        panel->addSubview(view);
        view->setEnclosingFrame(0, 0, 400, 300);
        EXPECT_EQ(clipTestText(view->getFrame()), c.clipFrame);
        if (c.horizontal && c.maintainsHorizontal) {
            EXPECT_EQ(clipTestText(view->getHorizontalScroller()->getFrame()), c.hScroller);
        }
        if (c.vertical) {
            EXPECT_EQ(clipTestText(view->getVerticalScroller()->getFrame()), c.vScroller);
        }
        if (c.verticalRuler) {
            EXPECT_EQ(clipTestText(view->getVerticalRulerClipView()->getFrame()), c.vRulerClip);
        }
        EXPECT_EQ(view->getHorizontalScroller() && c.maintainsHorizontal, view->getHorizontalScroller() && view->getHorizontalScroller()->getSuperview() == panel);
        view->removeFromSuperview();
        EXPECT_EQ(view->getVerticalScroller() ? view->getVerticalScroller()->getSuperview() : nullptr, nullptr) << "accessories leave with it";
    }
}

// S is read at every use, the zoom buttons sit at the ends of the scrollers and send to the clip
// view, and moving the clip view moves what is around it.
TEST_F(QFClipViewTest, ZoomButtonsAndMovesFollowTheLayout)
{
    setScrollerThickness(16);
    QFButton* zoomIn = clipTestMade<QFButton>();
    QFButton* zoomOut = clipTestMade<QFButton>();
    clip->setHasHorizontalScroller(true);
    clip->setHorizontalZoomInButton(zoomIn);
    clip->setHorizontalZoomOutButton(zoomOut);
    panel->addSubview(clip);
    clip->setEnclosingFrame(0, 0, 400, 300);
    EXPECT_EQ(clipTestText(zoomOut->getFrame()), "384,285 17x15");
    EXPECT_EQ(clipTestText(zoomIn->getFrame()), "368,285 17x15");
    EXPECT_EQ(clipTestText(clip->getHorizontalScroller()->getFrame()), "0,284 368x16");
    EXPECT_EQ(zoomIn->getResponder(), clip);
    clip->moveFrameBy(10, 5);
    EXPECT_EQ(clipTestText(clip->getHorizontalScroller()->getFrame()), "10,289 368x16");
    EXPECT_EQ(clipTestText(clip->getEnclosingFrame()), "10,5 400x300");
    setScrollerThickness(20);
    clip->tile();
    EXPECT_EQ(clipTestText(clip->getFrame()), "10,5 400x280");

    // A zoom action reaches the document, whose new size comes back as a new range.
    zoomOut->setActionName(QFSTR("QFZoomOutHorizontally"));
    clip->scrollToPoint(600, 0);
    zoomOut->performClick();
    EXPECT_EQ(document->getFrame().width, 707);
    EXPECT_EQ(position().x, 307) << "the position is pulled back into the smaller range";
}

// Slaves never tile; a ruler clip view scrolled on its own moves its master and the knobs.
TEST_F(QFClipViewTest, RulerClipViewsFollowAndLead)
{
    QFRulerView* ruler = clipTestMade<QFRulerView>();
    clip->setHasHorizontalScroller(true);
    clip->setHorizontalRulerView(ruler);
    EXPECT_EQ(clip->getHorizontalRulerClipView(), nullptr) << "made when the clip view is installed";
    panel->addSubview(clip);
    clip->setEnclosingFrame(0, 0, 400, 300);
    QFClipView* rulerClip = clip->getHorizontalRulerClipView();
    ASSERT_NE(rulerClip, nullptr);
    EXPECT_EQ(rulerClip->getMasterClipView(), clip);
    EXPECT_EQ(clipTestText(rulerClip->getFrame()), "0,0 400x15");
    EXPECT_EQ(ruler->getFrame().width, 1000) << "as long as the document";
    EXPECT_TRUE(ruler->isHorizontalRuler());
    EXPECT_FALSE(ruler->isVerticalRuler());
    EXPECT_EQ(ruler->getClientView(), document);

    rulerClip->setEnclosingFrame(5, 5, 50, 50);
    EXPECT_EQ(clipTestText(rulerClip->getFrame()), "0,0 400x15") << "a slave ignores tile";

    clip->scrollToPoint(120, 40);
    EXPECT_EQ(rulerClip->getScrollPosition().x, 120);
    rulerClip->scrollToPoint(300, 0);
    EXPECT_EQ(position().x, 300);
    EXPECT_EQ(position().y, 40);
    EXPECT_FLOAT_EQ(clip->getHorizontalScroller()->getFloatValue(), 300.0f / 600.0f);

    // A document that shrinks pulls the position back, and the ruler with it.
    document->setFrameSize(500, 800);
    EXPECT_EQ(position().x, 100);
    EXPECT_EQ(rulerClip->getScrollPosition().x, 100);
    EXPECT_EQ(ruler->getFrame().width, 500);

    clip->removeFromSuperview();
    EXPECT_EQ(ruler->getSuperview(), nullptr) << "the ruler clip view is dissolved";
}

// Positions are whole pixels inside the range; the same target twice does nothing.
TEST_F(QFClipViewTest, ScrollPositionsAreClampedAndTruncated)
{
    panel->addSubview(clip);
    clip->setEnclosingFrame(0, 0, 400, 300);
    clip->scrollToPoint(10.7f, -3);
    EXPECT_EQ(clipTestText(document->getFrame()), "-10,0 1000x800");
    EXPECT_EQ(document->visibleChanges, 1);
    clip->scrollToPoint(10, 0);
    EXPECT_EQ(document->visibleChanges, 1) << "already there";
    clip->scrollToPoint(5000, 5000);
    EXPECT_EQ(position().x, 600);
    EXPECT_EQ(position().y, 500);

    QFScrollingTestDocument* small = clipTestMade<QFScrollingTestDocument>();
    small->setFrame(0, 0, 100, 100);
    clip->setDocumentView(small);
    clip->scrollToPoint(50, 50);
    EXPECT_EQ(clip->getScrollPosition().x, 0);
    EXPECT_EQ(small->visibleChanges, 0);

    QFClipView* empty = clipTestMade<QFClipView>();
    EXPECT_EQ(raisedExceptionName([&] { empty->scrollToPoint(1, 1); }), "QFAssertionException");
}

// Without a vertical scroller a height-flexible document is exactly as high as the clip view.
TEST_F(QFClipViewTest, AnUnscrolledDocumentTakesTheClipViewsHeight)
{
    document->setAutoresizingMask(QFViewFlexibleHeight);
    panel->setAutoresizesSubviews(true);
    clip->setAutoresizingMask(QFViewFlexibleHeight);
    panel->addSubview(clip);
    clip->setEnclosingFrame(0, 0, 400, 300);
    clip->reflectDocumentViewFrame();
    EXPECT_EQ(document->getFrame().height, 300);
    panel->setFrameSize(500, 450);
    EXPECT_EQ(clip->getFrame().height, 350);
    EXPECT_EQ(document->getFrame().height, 350);
    clip->setHasVerticalScroller(true);
    panel->setFrameSize(500, 400);
    EXPECT_EQ(document->getFrame().height, 350) << "a scrolled document keeps its height";
}

// Wheel, scroller and autoscroll input, each turned into a position.
TEST_F(QFClipViewTest, InputScrollsByItsOwnMeasure)
{
    clip->setHasHorizontalScroller(true);
    panel->addSubview(clip);
    clip->setEnclosingFrame(0, 0, 400, 316);
    ASSERT_EQ(clipTestText(clip->getFrame()), "0,0 400x300");

    struct Wheel {
        float startY;
        int32_t delta, axis;
        float x, y;
    };
    const Wheel wheels[] = { { 100, 3, 0, 0, 70 }, { 500, -3, 0, 0, 500 }, { 0, -5, 0, 0, 50 }, { 0, -2, 1, 20, 0 } };
    for (const Wheel& w : wheels) {
        clip->scrollToPoint(0, w.startY);
        clip->handleEvent(QFEvent::createScrollWheelEvent(0, 0, w.delta, w.axis, 0));
        EXPECT_EQ(position().x, w.x) << w.delta << " on axis " << w.axis;
        EXPECT_EQ(position().y, w.y) << w.delta << " on axis " << w.axis;
    }

    // A scroller of 0.5 over 1000 in 400 sends the clip view to 300.
    document->setFrameSize(1000, 800);
    QFScroller* scroller = clip->getHorizontalScroller();
    scroller->setFloatValue(0.5f);
    scroller->performClick();
    EXPECT_EQ(position().x, 300);
    EXPECT_FLOAT_EQ(scroller->getStoredKnobProportion(), 0.4f);

    // A pointer 15 pixels right of the clip view scrolls 15 per tracking step, up to the end.
    clip->scrollToPoint(570, 0);
    clip->autoscrollForPoint({ 415, 10 });
    EXPECT_EQ(position().x, 585);
    clip->autoscrollForPoint({ 415, 10 });
    EXPECT_EQ(position().x, 600);
    clip->autoscrollForPoint({ 200, 10 });
    EXPECT_EQ(position().x, 600) << "inside: nothing";
}

// Drag zones are 10 pixels deep, a third of a side below 30; two pixels per pixel of depth.
TEST(QFClipViewDragTest, DragZonesScrollByDepth)
{
    QFScrollingTestWindow window;
    struct Case {
        float width;
        QFPoint location; // in the root view, the clip view at 10, 10
        float x, y;
    };
    const Case cases[] = {
        { 24, { 11, 20 }, 86, 100 }, // zone 8: 7 deep on the left
        { 24, { 33, 20 }, 114, 100 }, // 7 deep on the right
        { 24, { 22, 20 }, 100, 100 }, // the middle of 24: outside both zones
        { 200, { 205, 12 }, 110, 84 }, // right 5 deep, top 8 deep
        { 200, { 100, 60 }, 100, 100 },
    };
    for (const Case& c : cases) {
        QFClipView* clip = QFAutorelease(QFNew<QFClipView>());
        QFScrollingTestDocument* document = QFAutorelease(QFNew<QFScrollingTestDocument>());
        document->setFrame(0, 0, 1000, 1000);
        clip->setDocumentView(document);
        window.root->addSubview(clip);
        clip->setEnclosingFrame(10, 10, c.width, 100);
        clip->setScrollPosition({ 100, 100 });
        QFDraggingInfo* info = QFAutorelease(QFNew<QFDraggingInfo>());
        info->setDraggingLocation(c.location);
        clip->autoscrollForDraggingInfo(info);
        EXPECT_EQ(clip->getScrollPosition().x, c.x) << c.width << " at " << c.location.x;
        EXPECT_EQ(clip->getScrollPosition().y, c.y) << c.width << " at " << c.location.x;
        clip->removeFromSuperview();
    }
}

// Clicks outside the document reach a document that asks for them, once; a clip view without
// document eats wheel events.
TEST_F(QFClipViewTest, ClicksAreForwardedToADocumentThatWantsThem)
{
    panel->addSubview(clip);
    clip->setEnclosingFrame(0, 0, 400, 300);
    document->takesForwardedClicks = true;
    clip->handleEvent(QFEvent::createMouseEvent(QFMouseUpEvent, 5, 5, 1, 1, 0));
    EXPECT_EQ(document->forwardedEvents, 1);
    document->takesForwardedClicks = false;
    clip->handleEvent(QFEvent::createMouseEvent(QFMouseUpEvent, 5, 5, 1, 1, 0));
    EXPECT_EQ(document->forwardedEvents, 1);
    QFClipView* empty = clipTestMade<QFClipView>();
    empty->handleEvent(QFEvent::createScrollWheelEvent(0, 0, 3, 0, 0));
    EXPECT_EQ(empty->getScrollPosition().y, 0);
}

namespace {

// Passes every drag callback on to its next responder, as a document's default does, and counts.
class ClipTestDragRelay : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFClipViewTestDragRelay", "QFView", &QFMakeBare<ClipTestDragRelay> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    int32_t draggingEntered(QFDraggingInfo* info) override
    {
        entered++;
        return getNextResponder() ? getNextResponder()->draggingEntered(info) : 0;
    }
    int32_t entered = 0;
};

} // namespace

// A drag callback the document passes back goes on past the clip view instead of looping.
TEST_F(QFClipViewTest, DragCallbacksReachTheDocumentOnce)
{
    ClipTestDragRelay* outer = clipTestMade<ClipTestDragRelay>();
    ClipTestDragRelay* relay = clipTestMade<ClipTestDragRelay>();
    relay->setFrame(0, 0, 100, 100);
    panel->addSubview(outer);
    outer->addSubview(clip);
    clip->setDocumentView(relay);
    clip->draggingEntered(nullptr);
    EXPECT_EQ(relay->entered, 1);
    EXPECT_EQ(outer->entered, 1);
    EXPECT_FALSE(clip->showsDropHighlight());
}

namespace {

struct QFClipViewPixelCase {
    bool offscreen;
    std::vector<QFPoint> targets;
};

} // namespace

// The heart of blit scrolling: after each move of the pixels and the painting of the uncovered
// strips, the window shows exactly what a full repaint at that position shows, and only strips
// were painted.
TEST(QFClipViewPixelTest, ABlitScrollEqualsAFullRepaint)
{
    const QFClipViewPixelCase cases[] = {
        { true, { { 37, 23 }, { 5, 60 }, { 5, 60 }, { 0, 0 }, { 600, 3 }, { 590, 400 } } },
        { false, { { 12, 0 }, { 12, 41 }, { 3, 2 }, { 250, 250 } } },
    };
    for (const QFClipViewPixelCase& c : cases) {
        SCOPED_TRACE(c.offscreen ? "through the offscreen image" : "straight into the window");
        QFScrollingTestWindow window;
        window.root->enableOffscreenBuffer(c.offscreen);
        QFClipView* clip = QFAutorelease(QFNew<QFClipView>());
        QFScrollingTestDocument* document = QFAutorelease(QFNew<QFScrollingTestDocument>());
        document->setFrame(0, 0, 900, 700);
        clip->setDocumentView(document);
        clip->setBackgroundColor(QFColor::createWithRedGreenBlue(1, 1, 1));
        clip->setHasVerticalScroller(true);
        window.root->addSubview(clip);
        clip->setEnclosingFrame(20, 10, 256, 170);
        const QFRect shown = clip->getFrame();
        window.root->displayRect({ 0, 0, 0, 0 });
        for (QFPoint target : c.targets) {
            const QFPoint before = clip->getScrollPosition();
            window.root->displayIfNeeded();
            window.root->painted.clear();
            clip->scrollToPoint(target.x, target.y);
            const std::vector<uint32_t> blitted = window.pixels(shown);
            float paintedArea = 0;
            for (const std::vector<QFRect>& rects : window.root->painted) {
                for (QFRect r : rects) {
                    paintedArea += r.width * r.height;
                    EXPECT_GE(r.x, shown.x);
                    EXPECT_LE(r.x + r.width, shown.x + shown.width);
                }
            }
            const float dx = std::abs(before.x - clip->getScrollPosition().x);
            const float dy = std::abs(before.y - clip->getScrollPosition().y);
            if (dx == 0 && dy == 0) {
                EXPECT_TRUE(window.root->painted.empty()) << "no move, no paint";
            } else if (dx < shown.width && dy < shown.height) {
                EXPECT_LE(paintedArea, dx * shown.height + dy * shown.width) << "only the uncovered strips";
            }
            window.root->displayRect({ 0, 0, 0, 0 });
            EXPECT_TRUE(blitted == window.pixels(shown)) << "at " << target.x << "," << target.y;
        }
    }
}

// A clip view without an opaque background of its own is redrawn instead of blitted.
TEST(QFClipViewPixelTest, ATransparentClipViewIsRedrawn)
{
    QFScrollingTestWindow window;
    QFClipView* clip = QFAutorelease(QFNew<QFClipView>());
    QFScrollingTestDocument* document = QFAutorelease(QFNew<QFScrollingTestDocument>());
    document->setFrame(0, 0, 900, 700);
    clip->setDocumentView(document);
    window.root->addSubview(clip);
    clip->setEnclosingFrame(0, 0, 200, 100);
    EXPECT_FALSE(clip->drawsOpaqueBackground()) << "the plain look has no view background";
    window.root->displayRect({ 0, 0, 0, 0 });
    window.root->displayIfNeeded();
    window.root->painted.clear();
    clip->scrollToPoint(30, 30);
    EXPECT_TRUE(window.root->painted.empty());
    EXPECT_TRUE(window.root->needsDisplay());
    window.root->displayIfNeeded();
    const std::vector<uint32_t> redrawn = window.pixels(clip->getFrame());
    window.root->displayRect({ 0, 0, 0, 0 });
    EXPECT_TRUE(redrawn == window.pixels(clip->getFrame()));
}

// Uncovered rectangles beyond the 64 painted at once wait for the next pass instead of being lost.
TEST(QFClipViewPixelTest, UncoveredRectanglesBeyondTheCapAreInvalidated)
{
    QFScrollingTestWindow window;
    window.root->displayRect({ 0, 0, 0, 0 });
    window.root->displayIfNeeded();
    window.root->painted.clear();
    std::vector<QFPlatformIntRect> rects;
    for (int32_t i = 0; i < 70; i++)
        rects.push_back({ i * 4, 0, 2, 10 });
    QFClipView::paintUncoveredRects(window.root, rects.data(), int32_t(rects.size()));
    ASSERT_EQ(window.root->painted.size(), 1u);
    EXPECT_EQ(window.root->painted[0].size(), 64u);
    EXPECT_TRUE(window.root->needsDisplay());
    window.root->painted.clear();
    window.root->displayIfNeeded();
    ASSERT_FALSE(window.root->painted.empty());
    QFRect covered = window.root->painted[0][0];
    for (QFRect r : window.root->painted[0])
        covered = QFUnionRect(covered, r);
    EXPECT_TRUE(QFEqualRects(covered, { 256, 0, 22, 10 })) << clipTestText(covered);

    // An empty rectangle ends the list.
    window.root->painted.clear();
    rects[2].width = 0;
    QFClipView::paintUncoveredRects(window.root, rects.data(), int32_t(rects.size()));
    ASSERT_EQ(window.root->painted.size(), 1u);
    EXPECT_EQ(window.root->painted[0].size(), 2u);
}

} // namespace FENNIC_TEST_UNIT
