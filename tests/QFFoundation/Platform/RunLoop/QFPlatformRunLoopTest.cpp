/*
 * Tests QFPlatformRunLoop, the per-thread loop whose pump(deadline) runs posted tasks, due timers,
 * watched descriptors and then flush handlers, returning whether it handled anything. The fixture
 * installs a hand-moved clock through setClock, so advance moves time on and pumps at the new
 * time. TearDown cancels every timer the test added and removes the clock, so none of them outlive
 * the test on this thread's loop. Tests that measure real waits clear the clock first and time the
 * pump with QFPlatformMonotonicSeconds. Timers take an optional ended task that runs once the
 * timer is over, whether it fired once, was cancelled or was dropped with its thread.
 */
#include "Platform/RunLoop/QFPlatformRunLoop.h"

#include "Platform/System/QFPlatformSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A loop of its own thread with a clock the test moves by hand.
class QFPlatformRunLoopTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads the field on each call, so changes to clock are seen at once.
        loop.setClock([this] { return clock; });
    }
    void TearDown() override
    {
        for (uint32_t id : timers)
            QFPlatformRunLoop::cancelTimer(id);
        // A null clock puts the loop back on its own time.
        loop.setClock(nullptr);
    }
    /** Moves the clock on and handles what became due, without waiting. */
    bool advance(double seconds)
    {
        clock += seconds;
        return loop.pump(clock);
    }
    uint32_t addTimer(double interval, bool repeats, QFPlatformRunLoop::Task fire, QFPlatformRunLoop::Task ended = {})
    {
        const uint32_t id = loop.addTimer(interval, repeats, std::move(fire), std::move(ended));
        timers.push_back(id);
        return id;
    }

    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    double clock = 1000.0;
    std::vector<uint32_t> timers;
    std::vector<std::string> events;
};

TEST_F(QFPlatformRunLoopTest, TimersFireOnTheLoopsClockInTheOrderTheyFallDue)
{
    const uint32_t slow = addTimer(0.3, true, [&] { events.push_back("slow"); });
    const uint32_t once = addTimer(0.1, false, [&] { events.push_back("once"); }, [&] { events.push_back("once ended"); });
    const uint32_t fast = addTimer(0.2, true, [&] { events.push_back("fast"); });
    EXPECT_NE(slow, 0u);
    EXPECT_EQ((std::set<uint32_t> { slow, once, fast }).size(), 3u) << "ids differ";
    double fireTime = 0;
    ASSERT_TRUE(loop.getFireTime(fast, &fireTime));
    // The fire time is the add time plus the interval: 1000.0 + 0.2.
    EXPECT_DOUBLE_EQ(fireTime, 1000.2);

    EXPECT_FALSE(advance(0.05));
    // At 1000.4 the timers due at 1000.1, 1000.2 and 1000.3 fire in that order, and the one-shot's
    // ended task runs right after its firing.
    EXPECT_TRUE(advance(0.35)); // all three are due: in the order they fell due
    EXPECT_EQ(events, (std::vector<std::string> { "once", "once ended", "fast", "slow" }));
    EXPECT_FALSE(loop.getFireTime(once, nullptr)) << "a one-shot timer is over once it fired";

    events.clear();
    // fast and slow both fired at 1000.4, so at 1000.6 only fast (next due 1000.6) is due, while
    // slow waits for 1000.7.
    EXPECT_TRUE(advance(0.2)); // the repeating ones count their interval from the firing
    EXPECT_EQ(events, (std::vector<std::string> { "fast" }));
    EXPECT_TRUE(loop.cancel(fast));
    // The second cancel finds no timer with that id and returns false.
    EXPECT_FALSE(loop.cancel(fast));
    events.clear();
    // By 1001.6 slow has fallen due several times since 1000.7, yet it fires only once in this
    // pump.
    EXPECT_TRUE(advance(1.0));
    EXPECT_EQ(events, (std::vector<std::string> { "slow" }));
}

TEST_F(QFPlatformRunLoopTest, IntervalsBelowTenMillisecondsFireEveryTenMilliseconds)
{
    // Zero, negative, tiny and NaN intervals all become the minimum interval. NaN is included
    // because every comparison with it is false.
    for (double interval : { 0.0, -1.0, 0.001, std::nan("") }) {
        const uint32_t id = addTimer(interval, true, [] {});
        double fireTime = 0;
        ASSERT_TRUE(loop.getFireTime(id, &fireTime));
        EXPECT_NEAR(fireTime - clock, kQFPlatformRunLoopMinimumInterval, 1e-9) << interval;
    }
}

TEST_F(QFPlatformRunLoopTest, CancellingDuringABatchDropsTheFiringsStillDueAndEndsAfterTheFiringReturns)
{
    uint32_t first = 0, second = 0;
    // Every firing cancels both timers, including the one that is firing.
    auto fire = [&] {
        events.push_back("fire");
        QFPlatformRunLoop::cancelTimer(first);
        QFPlatformRunLoop::cancelTimer(second);
        events.push_back("cancelled");
    };
    first = addTimer(0.1, true, fire, [&] { events.push_back("ended"); });
    second = addTimer(0.1, true, fire, [&] { events.push_back("ended"); });
    EXPECT_TRUE(advance(0.1));
    // The second timer ends at once; the first one, firing, only when its firing returns.
    EXPECT_EQ(events, (std::vector<std::string> { "fire", "ended", "cancelled", "ended" }));
}

TEST_F(QFPlatformRunLoopTest, ATimerFiringInANestedPumpIsNotFiredAgainUntilItReturns)
{
    int32_t depth = 0, deepest = 0, firings = 0;
    addTimer(0.1, true, [&] {
        firings++;
        deepest = std::max(deepest, ++depth);
        // The clock moves past the next due time inside the firing, so the nested pump would fire
        // this timer again if it did not skip it while it is still running.
        clock += 0.5;
        loop.pump(clock); // the modal wait of a handler
        depth--;
    });
    EXPECT_TRUE(advance(0.1));
    EXPECT_EQ(firings, 1);
    EXPECT_EQ(deepest, 1);
}

TEST_F(QFPlatformRunLoopTest, APostFromAnotherThreadWakesAWaitAtOnceAndRunsOnTheLoopsThread)
{
    // The real clock is needed here so that the pump actually blocks.
    loop.setClock(nullptr);
    std::thread::id ranOn;
    // currentShared gives a handle that the other thread can keep and post through.
    std::shared_ptr<QFPlatformRunLoop> shared = QFPlatformRunLoop::currentShared();
    const double start = QFPlatformMonotonicSeconds();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(shared->post([&] { ranOn = std::this_thread::get_id(); }));
    });
    // The deadline is 60 s away, so returning within 30 s shows that the post woke the wait.
    EXPECT_TRUE(loop.pump(loop.now() + 60.0));
    poster.join();
    EXPECT_LT(QFPlatformMonotonicSeconds() - start, 30.0);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(QFPlatformRunLoopTest, AWaitWithNothingToDoEndsAtItsDeadlineAndAPastDeadlineOnlyLooks)
{
    loop.setClock(nullptr);
    double start = QFPlatformMonotonicSeconds();
    EXPECT_FALSE(loop.pump(loop.now() + 0.05));
    EXPECT_GE(QFPlatformMonotonicSeconds() - start, 0.05);

    start = QFPlatformMonotonicSeconds();
    // A deadline already past does not wait at all, so the pump must return well within 40 ms.
    EXPECT_FALSE(loop.pump(loop.now() - 1.0));
    EXPECT_LT(QFPlatformMonotonicSeconds() - start, 0.04);
}

TEST_F(QFPlatformRunLoopTest, AnInjectedClockThatStandsStillCannotHoldTheThreadPastTheRealDeadline)
{
    const double start = QFPlatformMonotonicSeconds();
    // The injected clock stays at 1000 and never reaches the deadline, so the wait must be bounded
    // by real time instead: at least 50 ms, well under 5 s.
    EXPECT_FALSE(loop.pump(clock + 0.05));
    const double waited = QFPlatformMonotonicSeconds() - start;
    EXPECT_GE(waited, 0.05);
    EXPECT_LT(waited, 5.0);
}

TEST_F(QFPlatformRunLoopTest, PostsRunInOrderAndATaskThatThrowsLeavesTheRestForTheNextPump)
{
    loop.post([&] { events.push_back("a"); });
    loop.post([&] { throw std::runtime_error("task failed"); });
    loop.post([&] { events.push_back("b"); });
    loop.post({});
    // The exception leaves pump right after "a", leaving "b" and the empty task queued for the
    // next pump.
    EXPECT_THROW(loop.pump(clock), std::runtime_error);
    EXPECT_EQ(events, (std::vector<std::string> { "a" }));
    EXPECT_TRUE(loop.pump(clock));
    EXPECT_EQ(events, (std::vector<std::string> { "a", "b" }));
    EXPECT_FALSE(loop.pump(clock));
}

TEST_F(QFPlatformRunLoopTest, AWatchedDescriptorIsHandledWhenReadyAndWhenItsReaderHoldsMore)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int32_t buffered = 0;
    std::vector<int16_t> seen;
    // The handler receives the ready events. The last argument reports whether the reader already
    // holds data, and when it does the handler is called with 0 events.
    const uint32_t watch = loop.watchFd(
        pipeFds[0], POLLIN,
        [&](int16_t events) {
            seen.push_back(events);
            char byte;
            if (events & POLLIN)
                ASSERT_EQ(read(pipeFds[0], &byte, 1), 1);
            else
                buffered--;
        },
        [&] { return buffered > 0; });
    ASSERT_NE(watch, 0u);
    EXPECT_FALSE(loop.pump(clock));

    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    // The pump returns as soon as the byte is readable, without waiting out its 60 s deadline.
    EXPECT_TRUE(loop.pump(clock + 60.0));
    // A reader holding events already read from the descriptor does not wait for it.
    buffered = 1;
    // The pipe is empty now, but because buffered is 1 the handler runs at once with 0 events and
    // the count drops back to 0.
    EXPECT_TRUE(loop.pump(clock + 60.0));
    EXPECT_EQ(seen, (std::vector<int16_t> { POLLIN, 0 }));

    loop.unwatchFd(watch);
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    // A byte is waiting, yet the removed watch handles nothing, so the pump reports false.
    EXPECT_FALSE(loop.pump(clock));
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(QFPlatformRunLoopTest, FlushHandlersRunAtTheEndOfEveryPumpAfterWhatItHandled)
{
    const uint32_t flush = loop.addFlushHandler([&] { events.push_back("flush"); });
    loop.post([&] { events.push_back("post"); });
    loop.pump(clock);
    loop.pump(clock);
    loop.removeFlushHandler(flush);
    loop.pump(clock);
    // The flush handler runs after the post in the first pump and also in the second pump, which
    // had nothing else to handle. It is removed before the third.
    EXPECT_EQ(events, (std::vector<std::string> { "post", "flush", "flush" }));
}

TEST_F(QFPlatformRunLoopTest, AThreadsEndDropsItsTimersAndPostsAndItsLoopRefusesLaterOnes)
{
    std::shared_ptr<QFPlatformRunLoop> ended;
    std::atomic<int32_t> endings { 0 };
    uint32_t id = 0;
    // When the thread exits, its loop ends: the timer's ended task runs once, and the queued post
    // is dropped without running.
    std::thread([&] {
        ended = QFPlatformRunLoop::currentShared();
        id = ended->addTimer(0.1, true, [] {}, [&] { endings++; });
        ended->post([] { ADD_FAILURE() << "a post to an ended loop never runs"; });
    }).join();
    EXPECT_EQ(endings.load(), 1);
    // The timer went away with its loop, so its id is no longer known.
    EXPECT_FALSE(QFPlatformRunLoop::cancelTimer(id));
    EXPECT_TRUE(ended->hasEnded());
    EXPECT_FALSE(ended->post({}));
    // A timer added to an ended loop gets id 0, and its ended task runs immediately.
    EXPECT_EQ(ended->addTimer(0.1, true, [] {}, [&] { endings++; }), 0u);
    EXPECT_EQ(endings.load(), 2) << "a refused timer ends at once";
}

TEST_F(QFPlatformRunLoopTest, TickCountsAreMillisecondsOfTheLoopsClock)
{
    clock = 12.3456;
    // 12.3456 s is 12345.6 ms, which rounds to 12346.
    EXPECT_EQ(loop.tickCountMs(), 12346u);
    // 4294967.2961 s is 4294967296.1 ms, which rounds to 2^32 and wraps to 0 in 32 bits.
    clock = 4294967.2961; // 2^32 ms and a little: the count wraps
    EXPECT_EQ(loop.tickCountMs(), 0u);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
