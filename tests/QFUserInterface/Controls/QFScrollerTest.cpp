/*
 * Drives scrollers placed in a test window and counts the actions they send to a shared target. A
 * press is simulated by posting the button release to the run loop before handing the scroller its
 * mouse-down, so the scroller's tracking wait receives the release and returns. The tests cover
 * defaults and responder wiring, arrow placement, how far arrow and track presses move the value,
 * timed auto-repeat with the thread sleeping between steps, and a lost display ending the repeat.
 */
#include "QFUserInterface/Controls/QFScroller.h"

#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Views/QFClipView.h"
#include "Views/QFClipViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Counts the actions it receives.
class ScrollerTestTarget : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFScrollerTestTarget", "QFView", &QFMakeBare<ScrollerTestTarget> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    void performAction(QFAction* action) override
    {
        actions++;
        // An action with no name is recorded as an empty string, so lastName can always be
        // compared.
        lastName = action->getName() ? action->getName()->getCString() : "";
    }
    int32_t actions = 0;
    std::string lastName;
};

// The plain look without scroller arrows.
class ScrollerTestArrowlessLook : public QFAppearance {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFScrollerTestArrowlessLook", "QFAppearance", &QFMakeBare<ScrollerTestArrowlessLook> };
        static QFClassSlot slot;
        return slot.describe<QFAppearance>(kRecord, this);
    }
    // With no scroller buttons the arrow rects are empty and the whole length is track.
    bool hasScrollerButtons() override { return false; }
};

// A scroller in a window, pressed through the root view's event waits.
class QFScrollerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // handleEvent takes screen coordinates while injected releases use window coordinates, so
        // the window's screen origin is kept for the offset.
        ASSERT_TRUE(window.native->getScreenOrigin(&originX, &originY));
        target = QFAutorelease(QFNew<ScrollerTestTarget>());
    }
    // Each scroller joins the window's root view so events reach it, and all of them report to the
    // same target.
    QFScroller* scrollerWith(QFRect frame, float proportion, float value)
    {
        QFScroller* scroller = QFAutorelease(QFNew<QFScroller>());
        scroller->setFrame(frame);
        scroller->setKnobProportion(proportion);
        scroller->setFloatValue(value);
        scroller->setResponder(target);
        scroller->setActionName(QFSTR("QFClipViewScrollerAction"));
        window.root->addSubview(scroller);
        return scroller;
    }
    /** A left press at the point of the root view, released during the first wait. */
    void click(QFScroller* scroller, float x, float y)
    {
        // Posted before the press is handled, so it runs inside the scroller's own tracking wait
        // and delivers the button-up that ends the press.
        QFPlatformRunLoop::current().post([this, x, y] {
            window.display.injectButton(window.native->getId(), false, 1, int32_t(x), int32_t(y), 0x100);
        });
        scroller->handleEvent(QFEvent::createMouseEvent(QFMouseDownEvent, x + float(originX), y + float(originY), 1, 1, 0));
        // Runs whatever is still queued from the press, up to the current time.
        QFPlatformRunLoop::current().pump(QFPlatformRunLoop::current().now());
    }

    QFScrollingTestWindow window;
    ScrollerTestTarget* target = nullptr;
    int32_t originX = 0;
    int32_t originY = 0;
};

} // namespace

TEST_F(QFScrollerTest, ANewScrollerShowsAThirdAndSendsToItsClipView)
{
    QFScroller* scroller = QFAutorelease(QFNew<QFScroller>());
    // The default stored proportion is a third, compared exactly as 0.33333.
    EXPECT_EQ(scroller->getStoredKnobProportion(), 0.33333f);
    EXPECT_EQ(scroller->getFloatValue(), 0.0f);
    EXPECT_EQ(scroller->getControlType(), QFControlTypeScroller);
    QFClipView* clip = QFAutorelease(QFNew<QFClipView>());
    scroller->setClipView(clip);
    // Setting a clip view makes it the responder; a later setResponder replaces it.
    EXPECT_EQ(scroller->getResponder(), clip);
    scroller->setResponder(target);
    EXPECT_EQ(scroller->getResponder(), target);
    scroller->setActionName(QFSTR("QFClipViewScrollerAction"));
    scroller->performClick();
    EXPECT_EQ(target->lastName, "QFClipViewScrollerAction");
}

// Both arrows sit at the far end; an appearance without arrows has none.
TEST_F(QFScrollerTest, ArrowsSitAtTheFarEnd)
{
    struct Case {
        QFRect frame;
        QFRect increment, decrement;
    };
    // With a length of 200 and a thickness of 15, the increment arrow covers 185–200 and the
    // decrement arrow 170–185, along x when horizontal and along y when vertical.
    const Case cases[] = {
        { { 0, 0, 200, 15 }, { 185, 0, 15, 15 }, { 170, 0, 15, 15 } },
        { { 0, 0, 15, 200 }, { 0, 185, 15, 15 }, { 0, 170, 15, 15 } },
    };
    for (const Case& c : cases) {
        QFScroller* scroller = scrollerWith(c.frame, 0.5f, 0);
        EXPECT_TRUE(QFEqualRects(scroller->getIncrementArrowRect(), c.increment)) << c.frame.width;
        EXPECT_TRUE(QFEqualRects(scroller->getDecrementArrowRect(), c.decrement)) << c.frame.width;
    }
    QFScopedRelease<ScrollerTestArrowlessLook> arrowless(QFNew<ScrollerTestArrowlessLook>());
    QFAppearance::setCurrentAppearance(arrowless.get());
    QFScroller* bare = scrollerWith({ 0, 0, 200, 15 }, 0.5f, 0);
    EXPECT_TRUE(QFEqualRects(bare->getIncrementArrowRect(), { 0, 0, 0, 0 }));
    // The press lands on the track beside the knob: one visible length further.
    bare->setKnobProportion(0.25f);
    // The knob covers 0–50 here, so x=195 is on the track; one visible length is 0.25 over the
    // 0.75 that can scroll, which is 1/3.
    click(bare, 195, 7);
    EXPECT_NEAR(bare->getFloatValue(), 1.0f / 3, 1e-6);
    // Restores the fixture's appearance so later scrollers have arrows again.
    QFAppearance::setCurrentAppearance(window.appearance);
}

// An arrow step is a tenth of the visible proportion (0.1 without one) and stops at the range's
// ends; a scroller with nothing to scroll ignores presses.
TEST_F(QFScrollerTest, ArrowStepsMoveByATenthOfTheVisibleProportion)
{
    struct Case {
        QFRect frame;
        float proportion, value;
        QFPoint press;
        float expected;
        int32_t actions;
    };
    // With proportion 0.4 the step is 0.04: 0.5 becomes 0.54, 0.98 clamps to 1, and a decrement
    // press at x=175 clamps 0.02 to 0. A vertical press at y=172 hits decrement, giving 0.46.
    // Proportion 0 steps by 0.1. Proportion 1 leaves nothing to scroll, so no action is sent.
    const Case cases[] = {
        { { 0, 0, 200, 15 }, 0.4f, 0.5f, { 190, 7 }, 0.54f, 1 },
        { { 0, 0, 200, 15 }, 0.0f, 0.5f, { 190, 7 }, 0.6f, 1 },
        { { 0, 0, 200, 15 }, 0.4f, 0.98f, { 190, 7 }, 1.0f, 1 },
        { { 0, 0, 200, 15 }, 0.4f, 0.02f, { 175, 7 }, 0.0f, 1 },
        { { 0, 0, 15, 200 }, 0.4f, 0.5f, { 7, 172 }, 0.46f, 1 },
        { { 0, 0, 200, 15 }, 1.0f, 0.5f, { 190, 7 }, 0.5f, 0 },
    };
    for (const Case& c : cases) {
        QFScroller* scroller = scrollerWith(c.frame, c.proportion, c.value);
        target->actions = 0;
        click(scroller, c.press.x, c.press.y);
        EXPECT_NEAR(scroller->getFloatValue(), c.expected, 1e-6) << c.proportion << " from " << c.value;
        EXPECT_EQ(target->actions, c.actions) << c.proportion << " from " << c.value;
        // Both pressed flags are cleared once the release ends tracking.
        EXPECT_FALSE(scroller->isIncrementArrowPressed() || scroller->isDecrementArrowPressed());
        // Removed so the next case's scroller is the only one in the root view.
        scroller->removeFromSuperview();
    }
}

// A held arrow waits 0.3 s, then steps on until the release, sleeping between the steps.
TEST_F(QFScrollerTest, AHeldArrowRepeatsWithoutSpinning)
{
    QFScroller* scroller = scrollerWith({ 0, 0, 200, 15 }, 0.1f, 0);
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    // A timer delivers the release at 0.5 s, well past the 0.3 s repeat delay.
    loop.addTimer(0.5, false, [this] { window.display.injectButton(window.native->getId(), false, 1, 190, 7, 0x100); });
    const double cpuBefore = threadProcessorSeconds();
    const double start = loop.now();
    scroller->handleEvent(QFEvent::createMouseEvent(QFMouseDownEvent, 190.0f + float(originX), 7.0f + float(originY), 1, 1, 0));
    // handleEvent returns only when tracking ends, so this is the length of the hold.
    const double held = loop.now() - start;
    const double cpu = threadProcessorSeconds() - cpuBefore;
    EXPECT_GE(held, 0.45);
    // The press plus about 0.2 s of repeats at roughly 20 ms each gives around ten steps; the
    // bounds are deliberately loose.
    EXPECT_GT(target->actions, 3) << "steps after the delay";
    EXPECT_LT(target->actions, 20) << "about one step per 20 ms";
    // Processor time under half the wall time shows the wait sleeps rather than polls.
    EXPECT_LT(cpu, held / 2) << "the thread sleeps between steps";
    // Each action moved the value 0.01 up from 0, so the value equals 0.01 times the action count.
    EXPECT_NEAR(scroller->getFloatValue(), 0.01f * float(target->actions), 1e-4);
}

// A display lost during the hold leaves nothing to wait on: the repeat ends instead of spinning.
TEST_F(QFScrollerTest, ALostDisplayEndsTheRepeat)
{
    QFScroller* scroller = scrollerWith({ 0, 0, 200, 15 }, 0.4f, 0.5f);
    QFPlatformRunLoop::current().post([this] { window.display.loseConnection(); });
    scroller->handleEvent(QFEvent::createMouseEvent(QFMouseDownEvent, 190.0f + float(originX), 7.0f + float(originY), 1, 1, 0));
    EXPECT_EQ(target->actions, 2) << "the press, and the step after the wait that found the display gone";
    // Two steps of 0.04 from 0.5 give 0.58.
    EXPECT_NEAR(scroller->getFloatValue(), 0.58f, 1e-6);
}

} // namespace FENNIC_TEST_UNIT
