/*
 * Tests the single process-wide service thread, which repeatedly calls a caller-supplied turn
 * function. QFPlatformServiceThreadPerform runs work on that thread and returns only after the
 * work has run. The turn functions here wrap QFApplicationRunOnce, so timers scheduled from the
 * thread fire there. slowTurn and stopWhileTurning hold the first turn open long enough for a stop
 * to be waiting while a start or a second stop is issued from another thread. TearDown stops the
 * thread after every test, so each test begins with none running.
 */
#include "Platform/Threads/QFPlatformServiceThread.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"
#include "QFFoundation/Threads/QFTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace FENNIC_TEST_UNIT {

namespace {

// Counts firings and remembers the thread they came on.
class Ticker : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // The class record names the factory QFMakeBare<Ticker> for this test class.
        static constexpr QFClassRecord kRecord { "QFServiceThreadTestTicker", "QFObject", &QFMakeBare<Ticker> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Both fields are atomic because tick writes them on the service thread while the test thread
    // polls them.
    std::atomic<int32_t> firings { 0 };
    std::atomic<std::thread::id> thread {};
    // Set on the service thread and retained there, so the timer outlives the autorelease pool of
    // the perform that made it.
    QFTimer* timer = nullptr;
};

void tick(QFObject* object)
{
    auto* ticker = static_cast<Ticker*>(object);
    ticker->thread.store(std::this_thread::get_id());
    ticker->firings.fetch_add(1);
}

// The loop's turn as the plug-in runs it: a frame and a pool around the headless loop.
void turn(double seconds)
{
    QFGuard(
        [&] {
            QFAutoreleasePoolScope pool;
            // The pool drains this turn's autoreleased objects before the next turn; the handler
            // lambda takes any QFException the turn raises and ignores it.
            QFApplicationRunOnce(seconds);
        },
        [](QFException*) {});
}

// A turn that would wait a minute in the thread's run loop when nothing came.
void longTurn(double)
{
    QFGuard(
        [&] {
            QFAutoreleasePoolScope pool;
            // The seconds argument is ignored; the minute-long wait is what the later test expects
            // work and stop to cut short.
            QFApplicationRunOnce(60.0);
        },
        [](QFException*) {});
}

// A first turn that lasts, so a stop waits on it while the test calls in from other threads.
std::atomic<bool> gSlowTurnEntered { false };
void slowTurn(double seconds)
{
    // exchange makes only the first call sleep; every later turn runs at normal speed, so the
    // restarted or stopping thread is not slowed again.
    if (!gSlowTurnEntered.exchange(true))
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    turn(seconds);
}

// Starts the slow loop and a stop on its own thread, and returns once that stop waits for the turn.
std::thread stopWhileTurning()
{
    gSlowTurnEntered = false;
    EXPECT_TRUE(QFPlatformServiceThreadStart(&slowTurn));
    // Spin until the thread is inside its 500 ms first turn.
    while (!gSlowTurnEntered.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread stopper([] { EXPECT_TRUE(QFPlatformServiceThreadStop()); });
    // The 100 ms pause, well inside the 500 ms turn, lets the stopper reach its wait before the
    // caller acts. The caller must join the returned thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return stopper;
}

class QFPlatformServiceThreadTest : public testing::Test {
protected:
    // Stopping with no thread running returns true, so this holds even for tests that stopped
    // already.
    void TearDown() override { EXPECT_TRUE(QFPlatformServiceThreadStop()); }
};

TEST_F(QFPlatformServiceThreadTest, TimersScheduledOnTheServiceThreadFireThereWhileTheCallerWaitsForNothing)
{
    ASSERT_TRUE(QFPlatformServiceThreadStart(&turn));
    Ticker* ticker = QFNew<Ticker>();
    std::thread::id serviceId;
    struct Schedule {
        Ticker* ticker;
        std::thread::id* serviceId;
    } schedule { ticker, &serviceId };
    ASSERT_TRUE(QFPlatformServiceThreadPerform(
        [](void* argument) {
            QFAutoreleasePoolScope pool;
            auto* s = static_cast<Schedule*>(argument);
            *s->serviceId = std::this_thread::get_id();
            // Repeats every 2 ms, with tick receiving the ticker as its object.
            s->ticker->timer = QFRetain(QFTimer::createWithFunction(&tick, s->ticker, 0.002, true));
        },
        &schedule));
    // Read right after perform returns, which shows the function had finished by then.
    EXPECT_NE(serviceId, std::this_thread::get_id());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Up to 30 seconds for three firings, so a slow machine does not fail the test.
    while (ticker->firings.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(ticker->firings.load(), 3);
    EXPECT_EQ(ticker->thread.load(), serviceId);

    // Invalidate before release so the run loop stops firing into a ticker that is about to be
    // freed.
    ticker->timer->invalidate();
    QFRelease(ticker->timer);
    EXPECT_TRUE(QFPlatformServiceThreadStop());
    EXPECT_FALSE(QFPlatformServiceThreadIsRunning());
    const int32_t afterStop = ticker->firings.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A firing after stop would change the count within these 20 ms.
    EXPECT_EQ(ticker->firings.load(), afterStop);
    QFRelease(ticker);
}

TEST_F(QFPlatformServiceThreadTest, StartStopAndPerformAnswerForTheOneThread)
{
    int32_t runs = 0;
    auto count = [](void* argument) { ++*static_cast<int32_t*>(argument); };
    EXPECT_FALSE(QFPlatformServiceThreadPerform(count, &runs)) << "no thread, nothing run";
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(QFPlatformServiceThreadStop()) << "stopping nothing is fine";

    ASSERT_TRUE(QFPlatformServiceThreadStart(&turn));
    // A second start while running also answers true.
    ASSERT_TRUE(QFPlatformServiceThreadStart(&turn));
    EXPECT_TRUE(QFPlatformServiceThreadIsRunning());
    EXPECT_FALSE(QFPlatformServiceThreadIsCurrent());

    // On the service thread itself, a perform runs at once and a stop is refused.
    struct Inside {
        int32_t runs = 0;
        bool current = false;
        bool stopped = true;
    } inside;
    EXPECT_TRUE(QFPlatformServiceThreadPerform(
        [](void* argument) {
            auto* in = static_cast<Inside*>(argument);
            in->current = QFPlatformServiceThreadIsCurrent();
            in->stopped = QFPlatformServiceThreadStop();
            // Nested perform on the service thread runs inline, so runs is 1 when the outer
            // perform returns.
            QFPlatformServiceThreadPerform([](void* a) { ++static_cast<Inside*>(a)->runs; }, in);
        },
        &inside));
    EXPECT_TRUE(inside.current);
    EXPECT_FALSE(inside.stopped);
    EXPECT_EQ(inside.runs, 1);

    EXPECT_TRUE(QFPlatformServiceThreadStop());
    EXPECT_FALSE(QFPlatformServiceThreadIsRunning());
    ASSERT_TRUE(QFPlatformServiceThreadStart(&turn)) << "a later life starts it again";
    EXPECT_TRUE(QFPlatformServiceThreadPerform(count, &runs));
    EXPECT_EQ(runs, 1);
}

TEST_F(QFPlatformServiceThreadTest, WorkAndAStopWakeATurnThatWaitsInTheRunLoop)
{
    ASSERT_TRUE(QFPlatformServiceThreadStart(&longTurn));
    // 50 ms is taken as enough for longTurn to be blocked in its 60-second wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the turn waits by now
    const auto start = std::chrono::steady_clock::now();
    int32_t runs = 0;
    EXPECT_TRUE(QFPlatformServiceThreadPerform([](void* argument) { ++*static_cast<int32_t*>(argument); }, &runs));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(QFPlatformServiceThreadStop());
    // Perform and stop must wake the waiting turn; otherwise stop would take up to the full
    // minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "not a minute's turn";
}

TEST_F(QFPlatformServiceThreadTest, AStartWhileAStopIsUnderWayRunsTheThreadAfterIt)
{
    std::thread stopper = stopWhileTurning();
    // Start is called while the stopper waits; it must return true and leave a running thread once
    // that stop completes.
    EXPECT_TRUE(QFPlatformServiceThreadStart(&turn));
    stopper.join();
    EXPECT_TRUE(QFPlatformServiceThreadIsRunning());
    int32_t runs = 0;
    EXPECT_TRUE(QFPlatformServiceThreadPerform([](void* argument) { ++*static_cast<int32_t*>(argument); }, &runs));
    EXPECT_EQ(runs, 1);
}

TEST_F(QFPlatformServiceThreadTest, TwoStopsAtOnceBothEndWhenTheThreadHasEnded)
{
    std::thread stopper = stopWhileTurning();
    // This second stop races the one in stopper; both must wait until the thread is gone.
    EXPECT_TRUE(QFPlatformServiceThreadStop());
    EXPECT_FALSE(QFPlatformServiceThreadIsRunning());
    stopper.join();
    EXPECT_FALSE(QFPlatformServiceThreadIsRunning());
}

} // namespace

} // namespace FENNIC_TEST_UNIT
