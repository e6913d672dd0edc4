/*
 * Checks the tool-tip tracking. A root view answers as a QFToolTipClient, and each QFTrackToolTip
 * after QFToolTipTrackingStart decides, from the pointer's place and the clock, whether to show,
 * move or hide the tip. FakeRootView splits the x axis into two views and logs every show and
 * hide. The fixture feeds the run loop a clock the tests set by hand, and it ends the process-wide
 * timer after each test. A tip shows once the pointer has stayed over one view for the client's
 * delay, and follows the pointer after that. A held move, another kind of event, another view or
 * another root view hides it.
 */
#include "QFUserInterface/Events/QFToolTipTracking.h"

#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Threads/QFTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A root view of two views side by side, x below 100 and 100 to 199, each with a tip; it records
// what the tracking asks it to show and hide.
class FakeRootView : public QFToolTipClient {
public:
    FakeRootView()
    {
        left = QFNew<QFObject>();
        right = QFNew<QFObject>();
    }
    ~FakeRootView()
    {
        // Forgets this client in the tracking before its views are released.
        QFToolTipForgetClient(this);
        QFRelease(left);
        QFRelease(right);
    }
    QFPlatformNativeWindow* getToolTipNativeWindow() override { return nullptr; }
    uint32_t getToolTipInitialDelay() override { return delay; }
    QFObject* getToolTipViewAtScreenPoint(QFPoint point) override
    {
        // The left view covers x below 100, the right one 100 to below 200, and nothing lies
        // beyond.
        if (point.x < 100.0f)
            return left;
        return point.x < 200.0f ? right : nullptr;
    }
    // Every view has the text "tip", except the right one while rightHasTip is false.
    QFString* getToolTipTextOfView(QFObject* view, QFPoint) override { return view == right && !rightHasTip ? nullptr : QFSTR("tip"); }
    void showToolTipOfView(QFObject* view, QFPoint point) override
    {
        log.push_back(std::string(view == left ? "show left at " : "show right at ") + std::to_string(static_cast<int>(point.x)));
    }
    void hideToolTip() override { log.push_back("hide"); }
    bool areToolTipsEnabled() override { return enabled; }

    QFObject* left = nullptr;
    QFObject* right = nullptr;
    // Milliseconds: 500 is both the 0.5 s wait the tests step over and the timer interval checked
    // below.
    uint32_t delay = 500;
    bool enabled = true;
    bool rightHasTip = true;
    std::vector<std::string> log;
};

class QFToolTipTrackingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The run loop reads its time from clock, in seconds, so each test sets the time exactly.
        QFPlatformRunLoop::current().setClock([this] { return clock; });
    }
    void TearDown() override
    {
        // Ends the shared timer first, then gives the run loop its own clock back.
        QFToolTipTimerCleanup(nullptr);
        QFPlatformRunLoop::current().setClock(nullptr);
    }
    void move(FakeRootView& root, double at, float x, bool held = false)
    {
        clock = at;
        track(root, true, held, x);
    }
    // As the translation does for every event of a root view.
    void track(FakeRootView& root, bool isMove, bool held, float x)
    {
        // A fatal assertion here returns from this helper only, and the test goes on.
        ASSERT_TRUE(QFToolTipTrackingStart(&root));
        QFTrackToolTip(&root, isMove, held, { x, 10.0f });
    }

    double clock = 100.0;
};

TEST_F(QFToolTipTrackingTest, ATipShowsOnceThePointerRestedForTheDelayAndThenFollowsIt)
{
    FakeRootView root;
    move(root, 100.0, 10);
    // 0.499 s after the first move is short of 0.5 s; the step at 100.5 reaches it.
    move(root, 100.499, 11);
    EXPECT_TRUE(root.log.empty()) << "the delay has not passed";
    move(root, 100.5, 12);
    move(root, 100.6, 13);
    EXPECT_EQ(root.log, (std::vector<std::string> { "show left at 12", "show left at 13" }));

    root.log.clear();
    // Entering the right view at 101.0 hides the tip and starts a new wait, which the move at
    // 101.5 completes.
    move(root, 101.0, 150);
    move(root, 101.2, 151);
    EXPECT_EQ(root.log, std::vector<std::string> { "hide" }) << "another view starts its own delay";
    move(root, 101.5, 152);
    EXPECT_EQ(root.log, (std::vector<std::string> { "hide", "show right at 152" }));
}

TEST_F(QFToolTipTrackingTest, AMoveWithAButtonOrModifierHeldHidesTheTipUntilThePointerReachesAnotherView)
{
    FakeRootView root;
    move(root, 100.0, 10);
    move(root, 100.5, 11);
    move(root, 100.6, 12, true);
    // The pointer is still over the left view at 102.0, well past the delay, and no tip shows
    // again.
    move(root, 102.0, 13);
    EXPECT_EQ(root.log, (std::vector<std::string> { "show left at 11", "hide" })) << "no tip again over the same view";
    move(root, 102.1, 150);
    move(root, 102.6, 151);
    EXPECT_EQ(root.log.back(), "show right at 151");
}

TEST_F(QFToolTipTrackingTest, OtherEventsAndOtherRootViewsHideTheTipAndStartTheWaitAgain)
{
    FakeRootView root;
    FakeRootView other;
    move(root, 100.0, 10);
    move(root, 100.5, 11);
    clock = 100.6;
    track(root, false, false, 11); // a key or a click
    move(root, 100.7, 12);
    // 101.1 is 0.4 s after the move at 100.7; 101.2 completes the wait.
    move(root, 101.1, 13);
    EXPECT_EQ(root.log, (std::vector<std::string> { "show left at 11", "hide" })) << "the wait starts again at 100.7";
    move(root, 101.2, 14);
    EXPECT_EQ(root.log.back(), "show left at 14");

    move(other, 101.3, 10);
    // Tracking another root view hides this one's tip and shows nothing there yet.
    EXPECT_EQ(root.log.back(), "hide");
    EXPECT_TRUE(other.log.empty());
}

TEST_F(QFToolTipTrackingTest, WithTipsSwitchedOffOrWithoutTextNothingShows)
{
    FakeRootView root;
    root.enabled = false;
    move(root, 100.0, 10);
    move(root, 101.0, 11);
    move(root, 101.5, 12);
    EXPECT_TRUE(root.log.empty());

    root.enabled = true;
    root.rightHasTip = false;
    // The hide comes from leaving the left view, even though tips were off and none was shown.
    move(root, 102.0, 150);
    move(root, 103.0, 151);
    EXPECT_EQ(root.log, std::vector<std::string> { "hide" }) << "leaving the left view hides; the right has no tip";
}

TEST_F(QFToolTipTrackingTest, TheTimerRepeatsAtTheControlsDelayAndOnlyAWindowWithATipControlMakesIt)
{
    FakeRootView none;
    none.delay = 0;
    // A client with delay 0, or no client at all, starts nothing and makes no timer.
    EXPECT_FALSE(QFToolTipTrackingStart(&none));
    EXPECT_EQ(QFToolTipGetTimer(), nullptr);
    EXPECT_FALSE(QFToolTipTrackingStart(nullptr));

    FakeRootView root;
    ASSERT_TRUE(QFToolTipTrackingStart(&root));
    auto* timer = static_cast<QFTimer*>(QFToolTipGetTimer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getIntervalMilliseconds(), 500u);
    EXPECT_TRUE(timer->repeats());
    EXPECT_TRUE(QFToolTipTrackingStart(&root));
    EXPECT_EQ(QFToolTipGetTimer(), timer) << "one timer for the process";

    // Retained so the timer can still be asked about after the cleanup lets it go.
    QFRetain(timer);
    QFToolTipTimerCleanup(nullptr);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(QFToolTipGetTimer(), nullptr);
    QFRelease(timer);
}

// The process's end (in a plug-in: its last instance going, before the host may unload it) ends
// the tool-tip timer and every other running timer, so none calls into code that is gone.
TEST(QFToolTipTrackingInOwnProcess, TheTasksTerminationEndsTheToolTipTimerAndEveryOtherTimer)
{
    FakeRootView root;
    ASSERT_TRUE(QFToolTipTrackingStart(&root));
    QFTimer* toolTip = QFRetain(static_cast<QFTimer*>(QFToolTipGetTimer()));
    QFTimer* other = QFRetain(QFTimer::createWithFunction([](QFObject*) {}, nullptr, 1.0, true));
    ASSERT_TRUE(other->isScheduled());

    // Running the termination handlers invalidates the tool-tip timer and the other scheduled
    // timer alike.
    QFTask::getCurrentTask()->runTerminationHandlers();
    EXPECT_FALSE(toolTip->isValid());
    EXPECT_FALSE(other->isValid());
    EXPECT_FALSE(other->isScheduled());
    EXPECT_EQ(QFToolTipGetTimer(), nullptr);
    QFRelease(other);
    QFRelease(toolTip);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
