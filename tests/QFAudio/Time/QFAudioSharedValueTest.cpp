/*
 * Tests QFAudioSharedValue, whose load returns the most recent store as a whole. The first test
 * checks that a new value reads as the type's empty value and that a later store replaces an
 * earlier one. The second has two reader threads load continuously while the main thread stores
 * 200000 self-consistent records, and it counts reads that are torn or go backwards.
 */
#include "QFAudio/Time/QFAudioSharedValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Its fields depend on one another (twice is 2 × first, thrice is 3 × count, first equals count),
// so a load that mixes fields from two stores breaks at least one of these relations.
struct Reading {
    double first;
    double twice;
    int32_t count;
    uint32_t thrice;
};

TEST(QFAudioSharedValueTest, ALoadAnswersTheLastStore)
{
    QFAudioSharedValue<Reading> value;
    EXPECT_EQ(value.load().count, 0) << "a new value holds the type's empty value";
    value.store({ 1.5, 3.0, 7, 21 });
    value.store({ 2.5, 5.0, 8, 24 });
    const Reading reading = value.load();
    EXPECT_EQ(reading.first, 2.5);
    EXPECT_EQ(reading.count, 8);
    EXPECT_EQ(reading.thrice, 24u);
}

// Run under ThreadSanitizer as well: readers on other threads never see a mix of two stores
// and never see the values go back, while one thread stores as fast as it can.
TEST(QFAudioSharedValueTest, ReadersOnOtherThreadsNeverSeeHalfAStore)
{
    QFAudioSharedValue<Reading> value;
    std::atomic<bool> done { false };
    std::atomic<int32_t> mixed { 0 }, backwards { 0 }, reads { 0 }, started { 0 };
    std::vector<std::thread> readers;
    for (int32_t r = 0; r < 2; r++) {
        readers.emplace_back([&] {
            int32_t last = 0;
            started.fetch_add(1);
            while (!done.load()) {
                const Reading reading = value.load();
                if (reading.twice != 2.0 * reading.first || reading.thrice != 3u * static_cast<uint32_t>(reading.count)
                    || reading.first != reading.count)
                    mixed.fetch_add(1);
                if (reading.count < last)
                    backwards.fetch_add(1);
                last = reading.count;
                reads.fetch_add(1);
            }
        });
    }
    // Waits until both readers are running before storing, so that reads overlap the stores
    // instead of all coming after them.
    while (started.load() < 2)
        std::this_thread::yield();
    for (int32_t i = 1; i <= 200000; i++)
        value.store({ static_cast<double>(i), 2.0 * i, i, 3u * static_cast<uint32_t>(i) });
    done.store(true);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(value.load().count, 200000);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
