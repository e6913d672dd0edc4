/*
 * Tests timers that fire from the run loop of the thread that scheduled them. A Target records
 * each firing's count, thread and autorelease pool size, and can invalidate a timer at its third
 * firing. Timers made with createWithFunction or initWithFunction fire only while that thread runs
 * QFApplicationRunUntil or QFApplicationRunOnce. The retain counts follow three references: the
 * caller's, the loop's and the timer dictionary's. The last two are given back when a one-shot
 * timer fires, when a timer is invalidated, and when its thread ends. Work on other threads runs
 * inside its own pool scope.
 */
#include "QFFoundation/Threads/QFTimer.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// What one timer's firings saw.
class Target : public QFObject {
public:
    // The description is registered under its own class name with QFObject as parent; the static
    // slot keeps one description for every instance.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFTimerTestTarget", "QFObject", &QFMakeBare<Target> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    int32_t firings = 0;
    std::vector<std::thread::id> threads;
    std::vector<int32_t> poolThresholds;
    // When set, recordFiring invalidates this timer at the third firing, so a repeating timer
    // fires exactly three times; null leaves it running.
    QFTimer* invalidateAfterThree = nullptr;
};

void recordFiring(QFObject* object)
{
    auto* target = static_cast<Target*>(object);
    target->firings++;
    target->threads.push_back(std::this_thread::get_id());
    // Records what the pool current during the firing reports, which shows each firing runs in a
    // pool of its own.
    target->poolThresholds.push_back(QFAutoreleasePool::getCurrentPool()->getNumberOfObjects());
    if (target->invalidateAfterThree && target->firings == 3)
        target->invalidateAfterThree->invalidate();
}

void raiseInFiring(QFObject* object)
{
    recordFiring(object);
    // The raise comes after recording, so the failed firing still counts once.
    QFExceptionRaise(QFSTR("QFTimerTestException"), "the firing failed");
}

TEST(QFTimerTest, AFiringThatRaisesIsLoggedAndTheTimerEndsLikeAnyOther)
{
    Target* failing = QFAutorelease(QFNew<Target>());
    Target* healthy = QFAutorelease(QFNew<Target>());
    // The caller keeps its own reference so isScheduled can still be asked after the loop has let
    // the timer go.
    QFTimer* raising = QFRetain(QFTimer::createWithFunction(&raiseInFiring, failing, 0.01, false));
    QFTimer* next = QFRetain(QFTimer::createWithFunction(&recordFiring, healthy, 0.01, false));

    // Runs the loop until both targets fired, with 60 seconds as the ceiling; the log must hold
    // the raised reason.
    const std::string log = capturedLog([&] { QFApplicationRunUntil(60.0, [&] { return failing->firings && healthy->firings; }); });
    EXPECT_NE(log.find("the firing failed"), std::string::npos) << log;
    EXPECT_EQ(failing->firings, 1);
    EXPECT_EQ(healthy->firings, 1) << "the other timer of the batch still fires";
    EXPECT_FALSE(raising->isScheduled());
    EXPECT_FALSE(next->isScheduled());
    QFRelease(raising);
    QFRelease(next);
}

TEST(QFTimerTest, ARepeatingTimerFiresFromItsThreadsLoopUntilInvalidated)
{
    Target* target = QFAutorelease(QFNew<Target>());
    QFTimer* timer = QFRetain(QFTimer::createWithFunction(&recordFiring, target, 0.01, true));
    EXPECT_TRUE(timer->isScheduled());
    EXPECT_EQ(target->firings, 0);

    EXPECT_TRUE(QFApplicationRunUntil(60.0, [&] { return target->firings >= 3; }));
    timer->invalidate();
    EXPECT_FALSE(timer->isScheduled());
    const int32_t firings = target->firings;
    // Nothing is left to fire after invalidating, so a further 0.05 s turn answers false and the
    // count stays put.
    EXPECT_FALSE(QFApplicationRunOnce(0.05));
    EXPECT_EQ(target->firings, firings);
    for (std::thread::id thread : target->threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    QFRelease(timer);
}

TEST(QFTimerTest, ATimerFiresOnTheThreadThatMadeItNotOnOtherLoops)
{
    Target* target = QFAutorelease(QFNew<Target>());
    std::thread::id timerThread;
    bool finished = false;
    // The repeating timer is made inside the thread and runs that thread's loop until it
    // invalidates itself at the third firing.
    std::thread([&] {
        QFAutoreleasePoolScope pool;
        timerThread = std::this_thread::get_id();
        QFTimer* timer = QFTimer::createWithFunction(&recordFiring, target, 0.01, true);
        target->invalidateAfterThree = timer;
        finished = QFApplicationRunUntil(60.0, [&] { return !timer->isScheduled(); });
    }).join();

    // This thread's loop has nothing of the other thread's to fire.
    EXPECT_FALSE(QFApplicationRunOnce(0.03));
    EXPECT_TRUE(finished);
    EXPECT_EQ(target->firings, 3);
    ASSERT_EQ(target->threads.size(), 3u);
    for (std::thread::id thread : target->threads)
        EXPECT_EQ(thread, timerThread);
}

TEST(QFTimerTest, ATimerThatDoesNotRepeatFiresOnceAndGivesBackItsSchedulingReference)
{
    Target* target = QFAutorelease(QFNew<Target>());
    QFTimer* timer = QFNew<QFTimer>();
    timer->initWithFunction(&recordFiring, target, 0.01, false);
    EXPECT_EQ(timer->getRetainCount(), 3) << "the caller's, the loop's and the timer dictionary's";

    EXPECT_TRUE(QFApplicationRunUntil(60.0, [&] { return target->firings > 0; }));
    EXPECT_FALSE(timer->isScheduled());
    // Once the one-shot timer has fired, the loop's and the dictionary's references are gone and
    // only the caller's remains.
    EXPECT_EQ(timer->getRetainCount(), 1);
    EXPECT_FALSE(QFApplicationRunOnce(0.05));
    EXPECT_EQ(target->firings, 1);
    QFRelease(timer);
}

TEST(QFTimerTest, EachFiringRunsInAFreshPoolWithThresholdTen)
{
    Target* target = QFAutorelease(QFNew<Target>());
    QFAutoreleasePool* outer = QFAutoreleasePool::getCurrentPool();
    QFTimer* timer = QFRetain(QFTimer::createWithFunction(&recordFiring, target, 0.01, true));
    target->invalidateAfterThree = timer;

    EXPECT_TRUE(QFApplicationRunUntil(60.0, [&] { return !timer->isScheduled(); }));
    // Every firing saw a pool reporting 10, and the outer pool is current again afterwards.
    EXPECT_EQ(target->poolThresholds, (std::vector<int32_t> { 10, 10, 10 }));
    EXPECT_EQ(QFAutoreleasePool::getCurrentPool(), outer);
    QFRelease(timer);
}

TEST(QFTimerTest, InvalidatingGivesBackTheSchedulingReferenceOnceAndDoesNothingWhenUnscheduled)
{
    QFTimer* timer = QFNew<QFTimer>();
    // Invalidating a timer that was never scheduled changes nothing; its count stays at the
    // caller's single reference.
    timer->invalidate();
    EXPECT_EQ(timer->getRetainCount(), 1);

    // The timer is its own target, so the count rises only by the loop's and the dictionary's
    // references, from 1 to 3.
    timer->initWithFunction(&recordFiring, timer, 0.01, true);
    EXPECT_EQ(timer->getRetainCount(), 3);
    timer->invalidate();
    // The second invalidate gives nothing back, so the count ends at 1 rather than dropping below
    // it.
    timer->invalidate();
    EXPECT_EQ(timer->getRetainCount(), 1);
    QFRelease(timer);
}

TEST(QFTimerTest, SchedulingAgainReplacesTheEarlierScheduling)
{
    Target* first = QFAutorelease(QFNew<Target>());
    Target* second = QFAutorelease(QFNew<Target>());
    QFTimer* timer = QFNew<QFTimer>();
    timer->initWithFunction(&recordFiring, first, 0.01, true);
    // Scheduling again replaces the first scheduling instead of adding to it, so the count stays
    // at 3, not 5, and only the second target fires.
    timer->initWithFunction(&recordFiring, second, 0.01, false);
    EXPECT_EQ(timer->getRetainCount(), 3);

    EXPECT_TRUE(QFApplicationRunUntil(60.0, [&] { return !timer->isScheduled(); }));
    EXPECT_EQ(first->firings, 0);
    EXPECT_EQ(second->firings, 1);
    EXPECT_EQ(timer->getRetainCount(), 1);
    QFRelease(timer);
}

TEST(QFTimerTest, ATimerInvalidatedByAnEarlierFiringOfTheSameBatchDoesNotFire)
{
    // Both are due together; whichever fires first invalidates the other.
    struct Pair {
        QFTimer* timers[2];
        int32_t firings = 0;
    } pair;
    Target* holder = QFAutorelease(QFNew<Target>());
    // The lambda must capture nothing to serve as a plain function pointer, so it reaches the pair
    // through this static pointer.
    static Pair* current = nullptr;
    current = &pair;
    auto fire = [](QFObject*) {
        current->firings++;
        current->timers[0]->invalidate();
        current->timers[1]->invalidate();
    };
    pair.timers[0] = QFRetain(QFTimer::createWithFunction(fire, holder, 0.01, true));
    pair.timers[1] = QFRetain(QFTimer::createWithFunction(fire, holder, 0.01, true));
    // Waiting 30 ms makes both 10 ms timers due in the same turn of the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    EXPECT_TRUE(QFApplicationRunOnce(60.0));
    // Whichever fires first invalidates both, so the batch yields exactly one firing.
    EXPECT_EQ(pair.firings, 1);
    QFRelease(pair.timers[0]);
    QFRelease(pair.timers[1]);
    current = nullptr;
}

TEST(QFTimerTest, ANullFunctionFailsItsAssertionAndSchedulesNothing)
{
    QFTimer* timer = QFNew<QFTimer>();
    // Scheduling with a null function raises an assertion whose reason quotes the failed
    // condition, and leaves the timer unscheduled with only the caller's reference.
    EXPECT_NE(raisedExceptionReason([&] { timer->initWithFunction(nullptr, nullptr, 0.01, true); }).find("func != 0"), std::string::npos);
    EXPECT_FALSE(timer->isScheduled());
    EXPECT_EQ(timer->getRetainCount(), 1);
    QFRelease(timer);
}

TEST(QFTimerTest, ATimerWhoseThreadEndsIsDroppedWithItAndNeverFiresOnALaterThreadWithTheSameId)
{
    Target* target = QFAutorelease(QFNew<Target>());
    QFTimer* timer = nullptr;
    std::thread::id endedThread;
    std::thread([&] {
        QFAutoreleasePoolScope pool;
        endedThread = std::this_thread::get_id();
        timer = QFRetain(QFTimer::createWithFunction(&recordFiring, target, 0.01, true));
    }).join();
    EXPECT_FALSE(timer->isScheduled());
    // The thread's end took the loop's and the dictionary's references with it, leaving only this
    // test's own.
    EXPECT_EQ(timer->getRetainCount(), 1) << "the loop's and the dictionary's references went with the thread";

    // The system hands an ended thread's id to a later thread, usually the very next one.
    bool idReused = false;
    // Up to 20 new threads are tried; only one that gets the ended thread's id runs its loop, and
    // only long enough for an old 10 ms timer to be due.
    for (int32_t attempt = 0; attempt < 20 && !idReused; attempt++) {
        std::thread([&] {
            if (std::this_thread::get_id() != endedThread)
                return;
            idReused = true;
            QFAutoreleasePoolScope pool;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            QFApplicationRunOnce(0.05);
        }).join();
    }
    // No firing, whether or not an id was reused: the dropped timer never reaches a later thread's
    // loop.
    EXPECT_EQ(target->firings, 0);
    QFRelease(timer);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
