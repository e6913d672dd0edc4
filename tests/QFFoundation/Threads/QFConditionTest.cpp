/*
 * Tests that a QFCondition keeps one signal given while no thread waits, but does not add up
 * repeated signals, and that each later signal lets exactly one wait through. The fixture's
 * waitOnce counts completed waits in an atomic. The main thread polls that count with eventually,
 * then stays still for kQuietSpell to see that no extra wait slips through.
 */
#include "QFFoundation/Threads/QFCondition.h"

#include "QFFoundation/Threads/QFThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class QFConditionTest : public testing::Test {
protected:
    QFCondition* condition = QFAutorelease(QFNew<QFCondition>());
    std::atomic<int32_t> passed { 0 };

    void waitOnce()
    {
        EXPECT_TRUE(condition->wait());
        passed++;
    }
};

// Signals given before anyone waits do not add up: they let exactly one wait through.
TEST_F(QFConditionTest, SignalsBeforeAnyWaitLetOneWaitThrough)
{
    for (int32_t signals : { 1, 2 }) {
        SCOPED_TRACE(signals);
        // Only the count is reset between passes; each pass ends with every signal consumed by a
        // wait.
        passed = 0;
        for (int32_t i = 0; i < signals; i++)
            EXPECT_TRUE(condition->signal());

        std::thread waiter([&] {
            waitOnce();
            waitOnce();
        });
        EXPECT_TRUE(eventually([&] { return passed == 1; }));
        // The pause after the count reaches 1 gives a wrongly released second wait time to show
        // up.
        std::this_thread::sleep_for(kQuietSpell);
        EXPECT_EQ(passed, 1) << "the second wait went through without a signal";

        condition->signal();
        EXPECT_TRUE(eventually([&] { return passed == 2; }));
        waiter.join();
    }
}

TEST_F(QFConditionTest, OneSignalReleasesOneOfTwoWaiters)
{
    std::vector<std::thread> waiters;
    for (int32_t i = 0; i < 2; i++)
        waiters.emplace_back([&] { waitOnce(); });

    condition->signal();
    EXPECT_TRUE(eventually([&] { return passed == 1; }));
    // If one signal released both waiters, the count would reach 2 during this pause.
    std::this_thread::sleep_for(kQuietSpell);
    EXPECT_EQ(passed, 1);

    condition->signal();
    EXPECT_TRUE(eventually([&] { return passed == 2; }));
    for (std::thread& waiter : waiters)
        waiter.join();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
