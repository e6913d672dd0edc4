/*
 * Checks the step that QFEventLoopDidProcessEvent runs after each event, and the waits that
 * QFApplicationRunOnce and QFApplicationRunUntil run around it. The fixture makes the current
 * thread the main one and adds one run loop observer per activity, each pushing its activity
 * number into the shared gTrace. It also makes a test application that writes its idle, display
 * and idle-task marks into the same vector. Each test then compares the recorded order with an
 * expected list, or counts live objects to see whether the step drained the open autorelease pool.
 * TearDown undoes the set-up in reverse and restores the thread's main flag.
 */
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Model/QFUndoStackFrame.h"
#include "QFFoundation/Notifications/QFDistributedNotificationCenter.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Threads/QFTimer.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Responders/QFResponder.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The one log shared by the observers, the application, the receiver and the timer functions; it
// is cleared before each sequence that is checked.
std::vector<int32_t> gTrace;

// The step after a key, flags, mouse-up, wheel, repeat, key-up or character event.
const std::vector<int32_t> kWholeStep { 0, kIdleMark, 1, 4, 5, kDisplayMark, 6, 7, 8, 9, kIdleTasksMark };
// After a mouse down, a mouse move or a timer firing: no drain, no idle tasks.
const std::vector<int32_t> kShortStep { 0, kIdleMark, 1, 4, 5, kDisplayMark, 6 };
// Without an event: the drain and the idle tasks, but no activities 7 to 9.
const std::vector<int32_t> kStepWithoutEvent { 0, kIdleMark, 1, 4, 5, kDisplayMark, 6, kIdleTasksMark };

// The callback of every observer: it records only the activity it was called for.
void recordActivity(QFRunLoopObserver*, int32_t activity)
{
    gTrace.push_back(activity);
}

// Marks each delivered notification in the trace and keeps the thread it arrived on, so the
// cross-thread test can check that delivery happened on the main thread.
class Receiver : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // Describes the class to the framework from a static record holding its name, its
        // superclass's name and a maker.
        static constexpr QFClassRecord kRecord { "QFApplicationRunLoopTestReceiver", "QFObject", &QFMakeBare<Receiver> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void handleNotification(QFNotification*) override
    {
        gTrace.push_back(kDeliveredMark);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::thread::id> threads;
};

// Tells whether the end-of-event step drained the pool it was autoreleased in.
class Drained : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFApplicationRunLoopTestDrained", "QFObject", &QFMakeBare<Drained> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
};

// The fixture that builds the observers, the application and the receiver that every run loop test
// below relies on.
class QFApplicationRunLoopTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The step is run as on the main thread, so the current thread is forced to be main and
        // its earlier state is kept for TearDown.
        thread = QFThread::getCurrentThread();
        wasMain = thread->isMainThread();
        thread->setMainThread(true);
        QFApplicationSetUpRunLoop();
        center = QFNotificationCenter::getDefaultCenter();
        // Notifications queued by earlier tests are delivered now, so they cannot show up as
        // kDeliveredMark in this test's trace.
        center->fireQueuedNotifications();
        // A wake-up left over from an earlier test is used up here.
        QFPlatformRunLoop::current().pump(0.0);
        // No application may be left over from another test, because the one made next has to be
        // the current application that the step talks to.
        ASSERT_EQ(QFApplication::getApplication(), nullptr);
        application = QFNew<QFTestApplication>();
        application->trace = &gTrace;
        // Owned: the steps drain the test's pool.
        receiver = QFNew<Receiver>();
        // There is one observer per activity, so each activity appears once per step and the trace
        // shows the order in which the activities fire.
        for (int32_t activity = 0; activity < kQFRunLoopActivityCount; activity++) {
            QFRunLoopObserver* observer = QFNew<QFRunLoopObserver>();
            observer->setActivities(activity);
            observer->setCallback(&recordActivity);
            observer->addToRunLoop();
            observers.push_back(observer);
        }
        // Anything that the set-up itself recorded is dropped, so every test starts from an empty
        // trace.
        gTrace.clear();
    }
    void TearDown() override
    {
        // Observers are taken off the run loop before they are released, and the receiver is
        // removed from both centers, since one test registers it with the distributed center.
        for (QFRunLoopObserver* observer : observers) {
            observer->removeFromRunLoop();
            QFRelease(observer);
        }
        center->removeObserver(receiver, nullptr, nullptr);
        QFNotificationCenter::getDistributedCenter()->removeObserver(receiver, nullptr, nullptr);
        QFRelease(receiver);
        QFRelease(application);
        thread->setMainThread(wasMain);
    }

    QFThread* thread = nullptr;
    bool wasMain = false;
    QFNotificationCenter* center = nullptr;
    QFTestApplication* application = nullptr;
    Receiver* receiver = nullptr;
    std::vector<QFRunLoopObserver*> observers;
};

TEST_F(QFApplicationRunLoopTest, EachKindOfEventGetsItsPartOfTheStepAndOnlyTheWholeStepDrainsThePool)
{
    struct Case {
        const char* name;
        QFEvent* event;
        const std::vector<int32_t>* trace;
    };
    const Case cases[] {
        { "key down", QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("a"), 0, 'A'), &kWholeStep },
        { "flags changed", QFEvent::createFlagsChangedEvent(QFShiftKeyMask), &kWholeStep },
        { "mouse up", QFEvent::createMouseEvent(QFMouseUpEvent, 5, 5, 0, 1, 0), &kWholeStep },
        { "wheel", QFEvent::createScrollWheelEvent(5, 5, -5, 0, 0), &kWholeStep },
        { "key repeat", QFEvent::createKeyEvent(QFKeyRepeatEvent, QFSTR("a"), 0, 'A'), &kWholeStep },
        { "key up", QFEvent::createKeyEvent(QFKeyUpEvent, QFSTR("a"), 0, 'A'), &kWholeStep },
        { "characters", QFEvent::createKeyEvent(QFCharactersEvent, QFSTR("a"), 0, 0), &kWholeStep },
        { "mouse down", QFEvent::createMouseEvent(QFMouseDownEvent, 5, 5, 1, 1, 0), &kShortStep },
        { "mouse moved", QFEvent::createMouseEvent(QFMouseMovedEvent, 6, 6, 0, 0, 0), &kShortStep },
        { "timer firing", QFEvent::getPeriodicEvent(), &kShortStep },
        { "no event", nullptr, &kStepWithoutEvent },
    };
    for (const Case& c : cases) {
        // The event is held across the step and its pool, and released only after the scope has
        // closed.
        QFRetain(c.event);
        {
            // A pool of the event's own, as every entry from outside opens one.
            QFAutoreleasePoolScope pool;
            // One counted object is in this pool; if the step drains the pool, liveCount drops by
            // one. For example, key down goes from N to N-1, while mouse down stays at N.
            QFAutorelease(QFNew<Drained>());
            const int32_t before = QFCountedObject::liveCount;
            gTrace.clear();
            QFEventLoopDidProcessEvent(c.event);
            EXPECT_EQ(gTrace, *c.trace) << c.name;
            // Only the short step leaves the pool alone; the whole step and the step without an
            // event both drain it.
            const bool drains = c.trace != &kShortStep;
            EXPECT_EQ(QFCountedObject::liveCount, drains ? before - 1 : before) << c.name;
        }
        if (c.event)
            c.event->release();
    }
}

// The step is run on a fresh std::thread with no pool open. The trace is copied inside that
// thread, and compared with kWholeStep it lacks 7 and 8 but keeps 9 and the idle tasks.
TEST_F(QFApplicationRunLoopTest, WithoutAPoolTheStepSkipsActivitiesSevenAndEightButStillRunsTheIdleTasks)
{
    std::vector<int32_t> trace;
    QFEvent* event = QFEvent::createKeyEvent(QFKeyDownEvent, nullptr, QFShiftKeyMask, 0);
    std::thread([&] {
        QFEventLoopDidProcessEvent(event);
        trace = gTrace;
    }).join();
    EXPECT_EQ(trace, (std::vector<int32_t> { 0, kIdleMark, 1, 4, 5, kDisplayMark, 6, 9, kIdleTasksMark }));
}

// The alert hook runs while the alert is up. It autoreleases one Drained object, runs a key-down
// step and reports how many objects that step freed; it returns 0 as the panel's answer.
int32_t recordDuringAlert(QFString*, QFString*, QFString*, QFString*, QFString*, void* context)
{
    auto* drained = static_cast<int32_t*>(context);
    const int32_t before = QFCountedObject::liveCount;
    QFAutorelease(QFNew<Drained>());
    QFEventLoopDidProcessEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("x"), 0, 'X'));
    *drained = before + 1 - QFCountedObject::liveCount;
    return 0;
}

TEST_F(QFApplicationRunLoopTest, WhileAnAlertRunsNothingIsDrainedAndNoIdleTasksRun)
{
    int32_t drained = -1;
    QFApplication::setAlertPanelHook(&recordDuringAlert, &drained);
    application->runAlertPanel(nullptr, QFSTR("Really?"), nullptr, nullptr, nullptr);
    QFApplication::setAlertPanelHook(nullptr, nullptr);

    // Inside the alert, a key down gets only the short step, with no drain and no idle tasks.
    EXPECT_EQ(gTrace, kShortStep);
    EXPECT_EQ(drained, 0);
    gTrace.clear();
    QFEventLoopDidProcessEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("x"), 0, 'X'));
    EXPECT_EQ(gTrace, kWholeStep) << "the alert's end lowered the count again";
}

TEST_F(QFApplicationRunLoopTest, ANestedCallFromTheIdleHookReturnsAtOnce)
{
    // The counter is static because the capture-less lambda given to idleHook can reach it without
    // a capture.
    static int32_t nestedCalls = 0;
    nestedCalls = 0;
    application->idleHook = [] {
        nestedCalls++;
        QFEventLoopDidProcessEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("y"), 0, 'Y'));
    };
    QFEventLoopDidProcessEvent(QFEvent::createMouseEvent(QFMouseUpEvent, 1, 1, 0, 1, 0));
    application->idleHook = nullptr;

    EXPECT_EQ(nestedCalls, 1);
    // A single whole step in the trace shows that the nested call added no activities of its own.
    EXPECT_EQ(gTrace, kWholeStep);
}

// The flag is never reset, so only the first call in the process raises and every later call does
// nothing.
void raiseOnce(QFRunLoopObserver*, int32_t)
{
    static bool raised = false;
    if (raised)
        return;
    raised = true;
    QFExceptionRaise(QFSTR("QFRunLoopTestException"), "an observer failed");
}

TEST_F(QFApplicationRunLoopTest, AnObserverThatRaisesEndsThatStepOnlyAndTheNextStepRunsWhole)
{
    QFScopedRelease<QFRunLoopObserver> failing(QFNew<QFRunLoopObserver>());
    failing->setActivities(1);
    failing->setCallback(&raiseOnce);
    failing->addToRunLoop();

    // The first step ends at activity 1 with the observer's exception; raisedExceptionName returns
    // the name that escaped.
    EXPECT_EQ(raisedExceptionName([] { QFEventLoopDidProcessEvent(nullptr); }), "QFRunLoopTestException");
    gTrace.clear();
    QFEventLoopDidProcessEvent(nullptr);
    failing->removeFromRunLoop();
    // The failing observer is silent now, so the next step records the full sequence for a step
    // without an event.
    EXPECT_EQ(gTrace, kStepWithoutEvent);
}

TEST_F(QFApplicationRunLoopTest, QueuedNotificationsAreDeliveredBetweenActivitiesTwoAndThree)
{
    center->addObserver(receiver, QFSTR("RunLoopTestNotification"), nullptr);
    center->postNotificationWhenIdle(QFSTR("RunLoopTestNotification"), receiver);
    EXPECT_TRUE(gTrace.empty());

    QFEventLoopDidProcessEvent(nullptr);
    // Activities 2 and 3 appear only when a notification is queued (kStepWithoutEvent has
    // neither), and the delivery falls between them.
    EXPECT_EQ(gTrace, (std::vector<int32_t> { 0, kIdleMark, 1, 2, kDeliveredMark, 3, 4, 5, kDisplayMark, 6, kIdleTasksMark }));
    EXPECT_FALSE(center->hasQueuedNotifications());
}

TEST_F(QFApplicationRunLoopTest, WithoutAnApplicationOnlyTheObserversAndTheNotificationsRun)
{
    QFRelease(application);
    center->addObserver(receiver, QFSTR("RunLoopTestNotification"), nullptr);
    center->postNotificationWhenIdle(QFSTR("RunLoopTestNotification"), receiver);
    QFEventLoopDidProcessEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("z"), 0, 'Z'));
    // With no application, the step records only the observers up to activity 3 and the delivery:
    // no idle, display or idle-task marks, and no activities 4 to 6.
    EXPECT_EQ(gTrace, (std::vector<int32_t> { 0, 1, 2, kDeliveredMark, 3 }));
}

TEST_F(QFApplicationRunLoopTest, TheIdleTasksCloseTheCurrentUndoFrameSoOneEventIsOneStep)
{
    QFUndoManager* manager = QFAutorelease(QFNew<QFUndoManager>());
    QFUndoManager::setCurrentUndoManager(manager);
    QFObject* target = QFAutorelease(QFNew<QFObject>());
    // Both registrations go into the same open frame; the frame is closed only by the idle tasks
    // of a whole step.
    manager->registerUndoWithTarget(target, "initObject", "v");
    manager->registerUndoWithTarget(target, "initObject", "v");
    QFEventLoopDidProcessEvent(QFEvent::getPeriodicEvent());
    // After a timer firing the frame is still open, so there is nothing to undo yet.
    EXPECT_FALSE(manager->canUndo()) << "a timer firing closes no frame";

    QFEventLoopDidProcessEvent(QFEvent::createKeyEvent(QFKeyUpEvent, QFSTR("a"), 0, 'A'));
    ASSERT_TRUE(manager->canUndo());
    // The key-up step closed exactly one frame, and it holds both invocations.
    EXPECT_EQ(manager->getTopUndoFrame()->getInvocationCount(), 2);
    QFUndoManager::setCurrentUndoManager(nullptr);
}

TEST_F(QFApplicationRunLoopTest, MouseEventsLeaveTheirPlaceForFlagsChangedEvents)
{
    QFEventLoopDidProcessEvent(QFEvent::createMouseEvent(QFMouseMovedEvent, 12, 34, 0, 0, 0));
    QFEventLoopDidProcessEvent(QFEvent::createScrollWheelEvent(90, 90, 5, 0, 0));
    QFEventLoopDidProcessEvent(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("k"), 0, 'K'));
    // The mouse-moved location (12, 34) is kept: the wheel event at (90, 90) and the key event do
    // not replace it, and a new flags-changed event takes it.
    const QFPoint location = QFEvent::createFlagsChangedEvent(QFCommandKeyMask)->getMouseLocation();
    EXPECT_EQ(location.x, 12.0f);
    EXPECT_EQ(location.y, 34.0f);
}

// Records a firing as 100, a value the expected step lists do not contain.
void countFiring(QFObject*)
{
    gTrace.push_back(100);
}

// What a one-shot timer's firing saw of its own timer, before it raised.
struct FiringView {
    // valid and entered start out true, so if the firing never ran, the tests that expect false
    // fail.
    QFTimer* timer = nullptr;
    bool valid = true;
    bool entered = true;
    int32_t firings = 0;
};

// Checks under the timer lock whether this exact timer object is among the values of the timer
// dictionary.
bool isEntered(QFTimer* timer)
{
    QFLockScope lock(QFTimer::getTimerLock());
    return QFTimer::getTimerDictionary()->getObjects()->containsObjectIdenticalTo(timer);
}

FiringView gFiringView;

// Captures the timer's state as the firing sees it, marks the firing, then raises.
void seeTimerAndRaise(QFObject*)
{
    gFiringView.firings++;
    gFiringView.valid = gFiringView.timer->isValid();
    gFiringView.entered = isEntered(gFiringView.timer);
    gTrace.push_back(100);
    QFExceptionRaise(QFSTR("QFTimerActionException"), "the action failed");
}

// Takes a timer's action by name.
class Blinker : public QFResponder {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFApplicationRunLoopTestBlinker", "QFResponder", &QFMakeBare<Blinker> };
        static QFClassSlot slot;
        return slot.describe<QFResponder>(kRecord, this);
    }
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    // Keeps the action's name and marks the firing in the trace.
    void toggleCaret(QFAction* action)
    {
        names.push_back(action->getName()->getCString());
        gTrace.push_back(100);
    }
    std::vector<std::string> names;
};

// Maps the selector name "toggleCaret" to the member, so an action timer can reach it by name.
constexpr QFMethodRow<Blinker> kBlinkerMethods[] {
    QF_METHOD(Blinker, toggleCaret),
};

// A selector found in the table is invoked here; any other selector goes on to QFResponder.
intptr_t Blinker::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<Blinker>* row = QFFindMethod<Blinker>(kBlinkerMethods, selector))
        return row->invoke(this, arguments);
    return QFResponder::invokeSelectorWithArguments(selector, arguments);
}

TEST_F(QFApplicationRunLoopTest, ATimerFiringRunsTheShortStepOnceAndAPostRunsTheStepWithoutEventOnce)
{
    QFTimer* timer = QFRetain(QFTimer::createWithFunction(&countFiring, nullptr, 0.01, false));
    // A one-shot timer of 0.01 s; the wait ends once the firing has logged something, which is
    // followed by the short step.
    EXPECT_TRUE(QFApplicationRunUntil(60.0, [&] { return !gTrace.empty(); }));
    std::vector<int32_t> expected { 100 };
    expected.insert(expected.end(), kShortStep.begin(), kShortStep.end());
    EXPECT_EQ(gTrace, expected);
    QFRelease(timer);

    gTrace.clear();
    // Posting an empty task wakes the loop, so RunOnce answers true and runs the step without an
    // event.
    QFPlatformRunLoop::current().post({});
    EXPECT_TRUE(QFApplicationRunOnce(60.0));
    EXPECT_EQ(gTrace, kStepWithoutEvent);
}

TEST_F(QFApplicationRunLoopTest, AWaitWithNothingToHandleAnswersFalseWhenTheTimeRunsOut)
{
    const double start = QFGetTime();
    // With nothing pending, the wait lasts the whole 0.05 s, answers false and runs no step at
    // all.
    EXPECT_FALSE(QFApplicationRunOnce(0.05));
    EXPECT_GE(QFGetTime() - start, 0.05);
    EXPECT_TRUE(gTrace.empty());
}

TEST_F(QFApplicationRunLoopTest, AWakeUpFromAnotherThreadEndsTheWaitAtOnceAndRunsTheStep)
{
    const double start = QFGetTime();
    std::thread poster([] {
        // Most likely the main loop is waiting by now; handled either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The wake-up hook is called from another thread about 20 ms in; the 30 s bound only shows
        // that the wait did not run to its 60 s limit.
        QFGetMainThreadWakeUpHook()(kQFNotificationWakeUpMessage, kQFNotificationWakeUpFirstParameter, 0);
    });
    const bool handled = QFApplicationRunOnce(60.0);
    poster.join();

    EXPECT_TRUE(handled);
    EXPECT_LT(QFGetTime() - start, 30.0);
    EXPECT_EQ(gTrace, kStepWithoutEvent);
}

TEST_F(QFApplicationRunLoopTest, ANotificationPostedOnAnotherThreadIsDeliveredOnTheMainThreadByTheWokenLoop)
{
    QFNotificationCenter* distributed = QFNotificationCenter::getDistributedCenter();
    distributed->addObserver(receiver, QFSTR("RunLoopCrossThreadNotification"), nullptr);

    // Posting on another thread only queues the notification; the receiver sees nothing until the
    // main loop runs.
    std::thread([&] { distributed->postNotificationWhenIdle(QFSTR("RunLoopCrossThreadNotification"), receiver); }).join();
    EXPECT_TRUE(receiver->threads.empty());

    EXPECT_TRUE(QFApplicationRunOnce(60.0));
    ASSERT_EQ(receiver->threads.size(), 1u);
    EXPECT_EQ(receiver->threads[0], std::this_thread::get_id());
    EXPECT_EQ(gTrace, (std::vector<int32_t> { 0, kIdleMark, 1, 2, kDeliveredMark, 3, 4, 5, kDisplayMark, 6, kIdleTasksMark }));
}

TEST_F(QFApplicationRunLoopTest, RunUntilStopsAsSoonAsItsConditionHoldsAndOtherwiseAtTheTimeLimit)
{
    int32_t asked = 0;
    // The condition holds the first time it is asked, so the wait returns true after a single
    // question.
    EXPECT_TRUE(QFApplicationRunUntil(60.0, [&] { return ++asked == 1; }));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFApplicationRunUntil(0.02, [] { return false; }));
}

} // namespace

namespace {

TEST_F(QFApplicationRunLoopTest, ARaisingOneShotFiringIsAlreadyInvalidatedAndGoesToTheApplicationAsARunloopException)
{
    gFiringView = {};
    QFTimer* timer = QFRetain(QFTimer::createWithFunction(&seeTimerAndRaise, nullptr, 0.01, false));
    gFiringView.timer = timer;
    // The timer is in the dictionary from the moment it is created.
    EXPECT_TRUE(isEntered(timer));

    EXPECT_TRUE(QFApplicationRunUntil(60.0, [&] { return gFiringView.firings > 0; }));
    EXPECT_FALSE(gFiringView.valid) << "invalidated before its function ran";
    EXPECT_FALSE(gFiringView.entered) << "out of the dictionary before its function ran";
    // The raise from the timer's function is passed to the application once, under its exception
    // name, instead of leaving the loop.
    EXPECT_EQ(application->runloopExceptions, std::vector<std::string> { "QFTimerActionException" });
    // The raise ends the firing before its step after a timer; the loop then runs the step
    // without an event, as after any work that ran none.
    std::vector<int32_t> afterRaise { 100 };
    afterRaise.insert(afterRaise.end(), kStepWithoutEvent.begin(), kStepWithoutEvent.end());
    EXPECT_EQ(gTrace, afterRaise);

    // The loop goes on: the next firing runs whole.
    gTrace.clear();
    QFTimer* next = QFRetain(QFTimer::createWithFunction(&countFiring, nullptr, 0.01, false));
    EXPECT_TRUE(QFApplicationRunUntil(60.0, [&] { return !gTrace.empty(); }));
    std::vector<int32_t> expected { 100 };
    expected.insert(expected.end(), kShortStep.begin(), kShortStep.end());
    EXPECT_EQ(gTrace, expected);
    // The first timer fired only once, so the count is still 1 after the second timer has run.
    EXPECT_EQ(gFiringView.firings, 1);
    QFRelease(next);
    QFRelease(timer);
}

TEST_F(QFApplicationRunLoopTest, AnActionTimerSendsItsNamedActionToTheResponderOnEveryFiring)
{
    Blinker* blinker = QFNew<Blinker>();
    // A repeating action timer; its handler is the responder that the action is sent to.
    QFTimer* timer = QFRetain(QFTimer::createWithAction(QFSTR("toggleCaret"), blinker, 0.01, true));
    EXPECT_EQ(timer->getHandler(), blinker);
    EXPECT_TRUE(QFApplicationRunUntil(60.0, [&] { return blinker->names.size() >= 2; }));
    // The timer is invalidated before the names are compared, so no third firing can be added.
    timer->invalidate();
    EXPECT_EQ(blinker->names, (std::vector<std::string> { "toggleCaret", "toggleCaret" }));
    EXPECT_TRUE(application->runloopExceptions.empty());
    QFRelease(timer);
    QFRelease(blinker);
}

TEST_F(QFApplicationRunLoopTest, AnActionTimerWhoseHandlerIsNoResponderLogsTheActionAsNotHandled)
{
    QFObject* plain = QFNew<QFObject>();
    QFTimer* timer = QFRetain(QFTimer::createWithAction(QFSTR("toggleCaret"), plain, 0.01, false));
    // The wait ends once the one-shot timer is spent and a step has been recorded, so the log is
    // complete when it is searched.
    const std::string log = capturedLog([&] { QFApplicationRunUntil(60.0, [&] { return !timer->isValid() && !gTrace.empty(); }); });
    EXPECT_NE(log.find("Action toggleCaret not handled"), std::string::npos) << log;
    QFRelease(timer);
    QFRelease(plain);
}

TEST_F(QFApplicationRunLoopTest, HalfASecondIsFiveHundredMillisecondsOnTheLoopsClock)
{
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    double clock = 1000.0;
    // The loop's clock is replaced with a value the test sets, so the timer's fire time is exact:
    // 1000.0 + 0.5 = 1000.5.
    loop.setClock([&clock] { return clock; });
    QFTimer* timer = QFRetain(QFTimer::createWithFunction(&countFiring, nullptr, 0.5, false));
    EXPECT_EQ(timer->getIntervalMilliseconds(), 500u);
    double fireTime = 0.0;
    ASSERT_TRUE(loop.getFireTime(timer->getTimerId(), &fireTime));
    EXPECT_DOUBLE_EQ(fireTime, 1000.5);

    clock = 1000.499;
    loop.pump(loop.now());
    // At 1000.499 the fire time has not been reached, so nothing fires.
    EXPECT_TRUE(gTrace.empty());
    clock = 1000.5;
    loop.pump(loop.now());
    EXPECT_FALSE(gTrace.empty());
    EXPECT_EQ(gTrace.front(), 100);
    // At exactly 1000.5 the one-shot timer fires, its 100 comes first in the trace, and it is no
    // longer valid.
    EXPECT_FALSE(timer->isValid());
    // The loop's own clock is restored for the tests that follow.
    loop.setClock(nullptr);
    QFRelease(timer);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
