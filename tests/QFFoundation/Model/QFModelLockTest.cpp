// The process-wide model lock: exclusive between threads, recursive within one, and what the
// checks of other threads see.
#include "QFFoundation/Model/QFModelLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

TEST(QFModelLockTest, ThreadsTakeTurnsAndTheHolderMayTakeItAgain)
{
    // A plain counter: only mutual exclusion keeps the increments from being lost.
    int64_t counter = 0;
    std::atomic<int32_t> inside { 0 };
    std::atomic<int32_t> overlaps { 0 };
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; t++) {
        threads.emplace_back([&] {
            for (int32_t i = 0; i < 2000; i++) {
                QFModelLockScope outer;
                QFModelLockScope inner;
                if (inside.fetch_add(1) != 0)
                    overlaps.fetch_add(1);
                counter++;
                if (!QFModelLock::isHeldByCurrentThread() || QFModelLock::isHeldByAnotherThread())
                    overlaps.fetch_add(1);
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_FALSE(QFModelLock::isHeldByCurrentThread());
}

TEST(QFModelLockTest, OtherThreadsSeeTheHolderUntilItsLastUnlock)
{
    std::atomic<int32_t> stage { 0 };
    std::thread holder([&] {
        QFModelLock::lock();
        QFModelLock::lock();
        stage.store(1);
        while (stage.load() != 2)
            std::this_thread::yield();
        QFModelLock::unlock();
        stage.store(3);
        while (stage.load() != 4)
            std::this_thread::yield();
        QFModelLock::unlock();
        stage.store(5);
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    EXPECT_TRUE(QFModelLock::isHeldByAnotherThread());
    EXPECT_FALSE(QFModelLock::isHeldByCurrentThread());
    stage.store(2);
    while (stage.load() != 3)
        std::this_thread::yield();
    EXPECT_TRUE(QFModelLock::isHeldByAnotherThread());
    stage.store(4);
    holder.join();
    EXPECT_FALSE(QFModelLock::isHeldByAnotherThread());
    // An unlock without a lock is ignored rather than breaking the next holder.
    QFModelLock::unlock();
    QFModelLockScope held;
    EXPECT_TRUE(QFModelLock::isHeldByCurrentThread());
}

} // namespace FENNIC_TEST_UNIT
