#include "QFFoundation/Objects/QFRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The C run time of the system's original platform, seeded with 1 (its start), drew these; a
// sequence recorded with one seed comes back with it here.
TEST(QFRandom, ASeedGivesTheOriginalRunTimesSequence)
{
    const int32_t seedOne[] { 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464 };
    for (int32_t round = 0; round < 2; round++) {
        QFSeedRandom(1);
        for (int32_t expected : seedOne)
            EXPECT_EQ(QFRandom(), expected) << "round " << round;
    }
}

TEST(QFRandom, DrawsStayInRangeAndThreadsShareOneSequence)
{
    constexpr int32_t kPerThread = 5000;
    QFSeedRandom(12345);
    std::vector<int32_t> alone;
    for (int32_t i = 0; i < 2 * kPerThread; i++)
        alone.push_back(QFRandom());

    QFSeedRandom(12345);
    std::vector<int32_t> first, second;
    std::thread a([&] { for (int32_t i = 0; i < kPerThread; i++) first.push_back(QFRandom()); });
    std::thread b([&] { for (int32_t i = 0; i < kPerThread; i++) second.push_back(QFRandom()); });
    a.join();
    b.join();
    // Every step of the one sequence went to exactly one thread.
    std::vector<int32_t> together = first;
    together.insert(together.end(), second.begin(), second.end());
    std::sort(together.begin(), together.end());
    std::sort(alone.begin(), alone.end());
    EXPECT_EQ(together, alone);
    for (int32_t value : alone) {
        ASSERT_GE(value, 0);
        ASSERT_LE(value, kQFRandomMaximum);
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
