/*
 * Tests QFLock as a recursive lock. Its owner may take it again and must give it back as many
 * times, while other threads are refused at once. A lock whose owning thread ended is taken over
 * with an assertion failure. tryLockElsewhere probes from another thread, because the owner's own
 * tryLock would succeed. One test keeps a plain counter exact across four threads with only
 * QFLockScope.
 */
#include "QFFoundation/Threads/QFLock.h"

#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Threads/QFThreadTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class QFLockTest : public testing::Test {
protected:
    QFLock* lock = QFAutorelease(QFNew<QFLock>());
};

TEST_F(QFLockTest, TryLockAnswersFalseAtOnceWhileAnotherThreadHoldsTheLock)
{
    lock->lock();
    EXPECT_EQ(tryLockElsewhere(lock), false);
    lock->unlock();
    EXPECT_EQ(tryLockElsewhere(lock), true);
}

TEST_F(QFLockTest, TheOwnerTakesTheLockAgainAndGivesItBackAsOften)
{
    lock->lock();
    // tryLock by the owner succeeds and adds a level, so the three takes need three unlocks.
    EXPECT_TRUE(lock->tryLock());
    lock->lock();

    lock->unlock();
    lock->unlock();
    EXPECT_EQ(tryLockElsewhere(lock), false) << "one level is still held";
    lock->unlock();
    EXPECT_EQ(tryLockElsewhere(lock), true);
}

TEST_F(QFLockTest, OnlyOneThreadAtATimeIsInside)
{
    constexpr int32_t kThreads = 4;
    constexpr int32_t kRounds = 20000;
    int32_t total = 0; // deliberately not atomic: the lock alone keeps it right
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            for (int32_t i = 0; i < kRounds; i++) {
                // The scope takes the lock on construction and gives it back at the end of each
                // iteration.
                QFLockScope scope(lock);
                total = total + 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Any lost update from two threads inside at once would leave the total below 80000.
    EXPECT_EQ(total, kThreads * kRounds);
}

TEST_F(QFLockTest, ALockWhoseOwnerEndedIsTakenOverWithAnAssertionFailure)
{
    // The thread takes the lock and ends without giving it back.
    std::thread([&] { lock->lock(); }).join();

    EXPECT_EQ(raisedExceptionName([&] { lock->lock(); }), "QFAssertionException");
    EXPECT_EQ(tryLockElsewhere(lock), false) << "the caller owns the lock now";
    lock->unlock();
    EXPECT_EQ(tryLockElsewhere(lock), true);
}

TEST_F(QFLockTest, LockBeforeDateIsNotImplemented)
{
    EXPECT_EQ(raisedExceptionName([&] { lock->lockBeforeDate(nullptr); }), "QFNotImplementedException");
    // The exception is raised without the lock having been taken, as this probe checks.
    EXPECT_EQ(tryLockElsewhere(lock), true) << "the lock was not taken";
}

} // namespace

} // namespace FENNIC_TEST_UNIT
