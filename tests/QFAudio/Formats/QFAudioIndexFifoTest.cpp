/*
 * Tests creating and freeing `QFAudioIndexFifo` windows. A requested capacity is rounded up to a
 * power of two, and the matching mask is capacity minus one. The window starts with a `startFrame`
 * of -1 and a zeroed buffer. Requests outside 1 to `QFAudioIndexFifoMaximumCapacity` raise an
 * assertion.
 */
#include "QFAudio/Formats/QFAudioIndexFifo.h"

#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

TEST(QFAudioIndexFifo, AWindowIsEmptyZeroedAndAPowerOfTwo)
{
    struct Case {
        int32_t asked;
        int32_t capacity;
    };
    // Rounding examples: 4097 goes up to 8192 and 3 goes up to 4. 1 and 4096 are already powers of
    // two and stay as they are.
    const Case cases[] { { 1, 1 }, { 4096, 4096 }, { 4097, 8192 }, { 3, 4 }, { QFAudioIndexFifoMaximumCapacity, QFAudioIndexFifoMaximumCapacity } };
    for (const Case& c : cases) {
        QFAudioIndexFifo* window = QFAudioIndexFifoCreate(c.asked);
        ASSERT_NE(window, nullptr) << c.asked;
        EXPECT_EQ(window->startFrame, -1);
        EXPECT_EQ(window->capacity, c.capacity);
        EXPECT_EQ(window->mask, c.capacity - 1);
        EXPECT_EQ(window->buffer[0], 0.0f);
        EXPECT_EQ(window->buffer[c.capacity - 1], 0.0f);
        QFAudioIndexFifoFree(window);
    }
    // Freeing null is accepted.
    QFAudioIndexFifoFree(nullptr);
}

TEST(QFAudioIndexFifo, CapacitiesOutsideTheRangeAreRefused)
{
    for (int32_t capacity : { 0, -4, QFAudioIndexFifoMaximumCapacity + 1, INT32_MAX }) {
        // The window starts at a non-null sentinel, so the check below can show that the
        // assignment never ran.
        QFAudioIndexFifo* window = reinterpret_cast<QFAudioIndexFifo*>(1);
        EXPECT_EQ(raisedExceptionName([&] { window = QFAudioIndexFifoCreate(capacity); }), "QFAssertionException") << capacity;
        EXPECT_EQ(window, reinterpret_cast<QFAudioIndexFifo*>(1)) << "the raise leaves before an answer";
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
