/*
 * Tests QFThread's map from kernel thread ids to records. A thread not started through QFThread
 * gets a record on its first getCurrentThread call and loses it when it ends. detachNewThread
 * enters its record before it returns and removes the record when the function ends. The
 * test-support helpers threadMapCount, threadMapHolds, hasFinished and eventually inspect the map
 * and wait for threads. Records for made-up ids fill the map to capacity to test the full case.
 * Further tests cover the started thread's pool, a raise on a started thread, exit, terminate and
 * sleepForSeconds.
 */
#include "QFFoundation/Threads/QFThread.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Threads/QFThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Far beyond any kernel thread id (at most 2^22), also when a whole map's worth is counted up
// from it, so records made for these ids never meet a real thread.
constexpr uint32_t kMadeUpThreadId = 0xF0000000;

// What a started thread saw of itself; it then waits until the test lets it end.
struct Probe {
    // entered lets the test wait until the thread has noted what it saw. mayEnd keeps the thread
    // alive, so its record is still in the map during the checks.
    std::latch entered { 1 };
    std::latch mayEnd { 1 };
    QFThread* record = nullptr;
    uint32_t kernelId = 0;
    bool hadPool = false;
};

// Runs on the started thread: it notes its record, its kernel id and whether a pool exists, then
// blocks until the test lets it end.
void probeThenWait(void* argument)
{
    auto* probe = static_cast<Probe*>(argument);
    probe->record = QFThread::getCurrentThread();
    probe->kernelId = kernelThreadId();
    probe->hadPool = QFAutoreleasePool::getCurrentPool() != nullptr;
    probe->entered.count_down();
    probe->mayEnd.wait();
}

void doNothing(void*)
{
}

TEST(QFThreadTest, FirstLookupOnAForeignThreadMakesARecordWithItsKernelId)
{
    QFThread* mainRecord = QFThread::getCurrentThread();
    // A std::thread is unknown to QFThread, so its first lookup must make a record.
    std::thread([&] {
        QFThread* record = QFThread::getCurrentThread();
        ASSERT_NE(record, nullptr);
        EXPECT_NE(record, mainRecord);
        EXPECT_EQ(record->getThreadID(), kernelThreadId());
        EXPECT_FALSE(record->isRunning()) << "only threads started here run a function";
        // A repeated lookup returns the same record instead of making another.
        EXPECT_EQ(QFThread::getCurrentThread(), record);
    }).join();
}

TEST(QFThreadTest, LaterLookupsDoNotWaitForTheMap)
{
    std::latch firstDone { 1 };
    std::latch lookAgain { 1 };
    std::promise<QFThread*> second;
    std::future<QFThread*> secondAnswer = second.get_future();
    QFThread* first = nullptr;
    std::thread foreign([&] {
        first = QFThread::getCurrentThread();
        firstDone.count_down();
        lookAgain.wait();
        second.set_value(QFThread::getCurrentThread());
    });
    firstDone.wait();

    // With the map lock held here, a second lookup that needed the lock would leave the future
    // unready for the whole of kPatience.
    QFThreadMapLock();
    lookAgain.count_down();
    bool answered = secondAnswer.wait_for(kPatience) == std::future_status::ready;
    QFThreadMapUnlock();
    foreign.join();

    ASSERT_TRUE(answered) << "the second lookup waited for the map lock";
    EXPECT_EQ(secondAnswer.get(), first);
}

TEST(QFThreadTest, ForeignThreadsHaveRecordsOfTheirOwnUntilTheyEnd)
{
    const int32_t before = threadMapCount();
    std::latch looked { 2 };
    std::latch mayEnd { 1 };
    QFThread* records[2] = {};
    std::vector<std::thread> threads;
    for (QFThread*& record : records) {
        threads.emplace_back([&] {
            record = QFThread::getCurrentThread();
            looked.count_down();
            // Both threads stay alive until mayEnd, so both records are in the map when it is
            // checked.
            mayEnd.wait();
        });
    }
    looked.wait();

    EXPECT_NE(records[0], nullptr);
    EXPECT_NE(records[0], records[1]);
    EXPECT_EQ(threadMapCount(), before + 2);
    EXPECT_TRUE(threadMapHolds(records[0]));
    EXPECT_TRUE(threadMapHolds(records[1]));

    mayEnd.count_down();
    for (std::thread& thread : threads)
        thread.join();
    // Once the threads are joined, both entries are gone and the count is back to its baseline.
    EXPECT_EQ(threadMapCount(), before);
    EXPECT_FALSE(threadMapHolds(records[0]));
    EXPECT_FALSE(threadMapHolds(records[1]));
}

TEST(QFThreadTest, ManyShortLivedForeignThreadsNeverFillTheMap)
{
    // 3000 threads run in batches of 50. Each entry must be freed when its thread ends; otherwise
    // lookups in later batches would fail and be counted in withoutRecord.
    constexpr int32_t kThreads = 3000;
    constexpr int32_t kBatch = 50;
    const int32_t before = threadMapCount();
    std::atomic<int32_t> withoutRecord { 0 };
    for (int32_t started = 0; started < kThreads; started += kBatch) {
        std::vector<std::thread> batch;
        for (int32_t i = 0; i < kBatch; i++) {
            batch.emplace_back([&] {
                // A pool for each thread, so the autoreleased object is released before the thread
                // ends.
                QFAutoreleasePoolScope pool;
                QFThread* record = QFThread::getCurrentThread();
                if (!record || record->getThreadID() != kernelThreadId())
                    withoutRecord++;
                QFAutorelease(QFNew<QFObject>());
            });
        }
        for (std::thread& thread : batch)
            thread.join();
    }
    EXPECT_EQ(withoutRecord, 0);
    EXPECT_EQ(threadMapCount(), before);
}

TEST(QFThreadTest, AForeignThreadFindsNoRecordWhileTheMapIsFull)
{
    std::vector<QFThread*> fillers;
    // Adds records for consecutive made-up ids until an add returns null, which happens once the
    // map holds kQFThreadMapCapacity entries.
    for (uint32_t id = kMadeUpThreadId; QFThreadMapEntry* entry = QFThreadMapFindOrAddThreadID(id); id++)
        fillers.push_back(entry->thread);
    EXPECT_EQ(threadMapCount(), kQFThreadMapCapacity);

    QFThread* whileFull = nullptr;
    // While the map is full, a real thread's lookup returns null instead of a record.
    std::thread([&] { whileFull = QFThread::getCurrentThread(); }).join();
    for (QFThread* filler : fillers)
        filler->release();
    QFThread* afterwards = nullptr;
    std::thread([&] { afterwards = QFThread::getCurrentThread(); }).join();

    EXPECT_EQ(whileFull, nullptr);
    EXPECT_NE(afterwards, nullptr);
}

TEST(QFThreadMapTest, ReleasingARecordRemovesItsEntry)
{
    const int32_t before = threadMapCount();
    // The id is not yet in the map, so FindOrAdd makes a record and returns the entry that holds
    // it.
    QFThreadMapEntry* entry = QFThreadMapFindOrAddThreadID(kMadeUpThreadId);
    ASSERT_NE(entry, nullptr);
    QFThread* record = entry->thread;
    EXPECT_EQ(record->getThreadID(), kMadeUpThreadId);
    EXPECT_EQ(QFThreadMapFindOrAddThreadID(kMadeUpThreadId), entry) << "found, not added again";
    EXPECT_EQ(threadMapCount(), before + 1);

    // Releasing the record removes its entry, so FindThreadID no longer finds the id.
    record->release();
    EXPECT_EQ(QFThreadMapFindThreadID(kMadeUpThreadId), nullptr);
    EXPECT_EQ(threadMapCount(), before);

    QFThreadMapEntry* again = QFThreadMapFindOrAddThreadID(kMadeUpThreadId);
    ASSERT_NE(again, nullptr) << "a later lookup of the id makes a new record";
    EXPECT_EQ(again->thread->getThreadID(), kMadeUpThreadId);
    again->thread->release();
}

TEST(QFThreadTest, DetachNewThreadAnswersOnceTheThreadIsInTheMap)
{
    const int32_t before = threadMapCount();
    Probe probe;
    QFThread* thread = QFThread::detachNewThread(&probeThenWait, &probe);
    ASSERT_NE(thread, nullptr);

    // The count is read right after detachNewThread returns, with no wait, so the entry was added
    // before the call returned.
    QFThreadMapLock();
    EXPECT_EQ(QFThreadMapGetCount(), before + 1);
    QFThreadMapUnlock();
    EXPECT_TRUE(threadMapHolds(thread));
    EXPECT_TRUE(thread->isRunning());

    probe.entered.wait();
    EXPECT_EQ(probe.record, thread) << "the thread's own lookup answers the creator's record";
    EXPECT_EQ(thread->getThreadID(), probe.kernelId);
    EXPECT_TRUE(probe.hadPool);

    probe.mayEnd.count_down();
    // hasFinished waits for the function to end, after which isRunning is false.
    ASSERT_TRUE(hasFinished(thread));
    EXPECT_FALSE(thread->isRunning());
    thread->release();
}

// The system hands an ended thread's id to new threads; the creator's record must not be
// found by it, or a new host thread would take the record over and release it when it ends.
TEST(QFThreadTest, AStartedThreadLeavesTheMapWhenItsFunctionEnds)
{
    const int32_t before = threadMapCount();
    QFThread* thread = QFThread::detachNewThread(&doNothing, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(hasFinished(thread));

    // The id stays set on the ended record, but no map entry matches it.
    EXPECT_NE(thread->getThreadID(), 0u);
    EXPECT_EQ(QFThreadMapFindThreadID(thread->getThreadID()), nullptr);
    EXPECT_EQ(threadMapCount(), before);
    thread->release();
}

TEST(QFThreadTest, AStartedThreadKeepsItsRecordWhenTheCreatorLetsGoFirst)
{
    const int32_t before = threadMapCount();
    Probe probe;
    QFThread* thread = QFThread::detachNewThread(&probeThenWait, &probe);
    ASSERT_NE(thread, nullptr);
    // The creator lets go before the thread ends; the thread keeps running, and its entry still
    // leaves the map once it ends.
    thread->release();

    probe.entered.wait();
    probe.mayEnd.count_down();
    EXPECT_TRUE(eventually([&] { return threadMapCount() == before; }));
}

TEST(QFThreadTest, TheFunctionsAutoreleasedObjectsGoWhenItEnds)
{
    const int32_t live = QFCountedObject::liveCount;
    // The thread's own pool releases this object when the function returns, so the count returns
    // to live.
    QFThread* thread = QFThread::detachNewThread([](void*) { QFAutorelease(QFNew<QFCountedObject>()); }, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(hasFinished(thread));
    EXPECT_EQ(QFCountedObject::liveCount, live);
    thread->release();
}

TEST(QFThreadTest, ARaiseInAStartedThreadIsCaughtByItsFrame)
{
    std::atomic<int32_t> reached { 0 };
    QFThread* thread = nullptr;
    std::string log = capturedLog([&] {
        thread = QFThread::detachNewThread(
            [](void* argument) {
                auto* reached = static_cast<std::atomic<int32_t>*>(argument);
                *reached = 1;
                // The line after this raise never runs. The thread's frame catches the exception
                // and logs it as "name: reason".
                QFExceptionRaise(QFSTR("QFTestException"), "thrown on a started thread");
                *reached = 2;
            },
            &reached);
        if (thread)
            hasFinished(thread);
    });
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(reached, 1) << "the raise left the function";
    EXPECT_FALSE(thread->isRunning());
    EXPECT_NE(log.find("QFTestException: thrown on a started thread"), std::string::npos) << log;
    thread->release();
}

// Both end the thread by unwinding its stack: the pool of its body is released on the way and
// the record keeps no handler frame of the stack that is gone.
TEST(QFThreadTest, ExitAndTerminateEndAStartedThreadAndTidyUp)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's runtime fails its own internal check when the forced unwinding
    // that ends a thread runs a clean-up (any C++ destructor on the way); scripts/test runs this
    // in its plain build.
    GTEST_SKIP() << "the address sanitizer cannot follow the unwinding that ends a thread";
#endif
    struct Ending {
        const char* name;
        QFThread::Function body;
        bool terminate;
    };
    const Ending endings[] = {
        { "exit", [](void* argument) {
             QFAutorelease(QFNew<QFCountedObject>());
             // The guard's empty handler does not stop the exit: wentOn stays false, so the code
             // after the guard never ran.
             QFGuard([] { QFThread::exit(); }, [](QFException*) {});
             *static_cast<std::atomic<bool>*>(argument) = true;
         },
            false },
        { "terminate", [](void* argument) {
             QFAutorelease(QFNew<QFCountedObject>());
             // The loop never ends on its own; only the test's terminate call ends it, and that
             // also passes through the guard.
             QFGuard([] {
                 for (;;)
                     QFThread::sleepForSeconds(0.001);
             },
                 [](QFException*) {});
             *static_cast<std::atomic<bool>*>(argument) = true;
         },
            true },
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const int32_t live = QFCountedObject::liveCount;
        const int32_t before = threadMapCount();
        std::atomic<bool> wentOn { false };
        QFThread* thread = QFThread::detachNewThread(ending.body, &wentOn);
        ASSERT_NE(thread, nullptr);
        if (ending.terminate)
            thread->terminate();
        ASSERT_TRUE(hasFinished(thread));
        EXPECT_FALSE(wentOn) << "code after the end ran";
        EXPECT_FALSE(thread->isRunning());
        // No handler frame is left pointing into the stack that was unwound.
        EXPECT_EQ(thread->getInnermostHandlerFrame(), nullptr);
        EXPECT_EQ(QFCountedObject::liveCount, live);
        EXPECT_EQ(threadMapCount(), before);
        thread->release();
    }
}

TEST(QFThreadTest, SleepForSecondsSleepsAboutAMillisecond)
{
    const auto start = std::chrono::steady_clock::now();
    // 1.5 ms is asked for; the checks accept anything from 1 ms up to one second.
    QFThread::sleepForSeconds(0.0015);
    const auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, std::chrono::milliseconds(1));
    EXPECT_LT(slept, std::chrono::seconds(1));
}

TEST(QFThreadTest, SleepForSecondsRejectsWhatIsNotADuration)
{
    // Negative values and NaN each raise QFAssertionException instead of sleeping.
    for (double seconds : { -0.001, -1.0, std::nan("") }) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(raisedExceptionName([&] { QFThread::sleepForSeconds(seconds); }), "QFAssertionException");
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
