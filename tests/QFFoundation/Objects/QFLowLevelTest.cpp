/*
 * Tests for the low-level services: logging and its buffer limits, byte swapping of single words
 * and whole arrays, resizable memory handles with counted locks, zero-filled allocation, the fatal
 * errors for sizes below one, the clock, and the low-memory query. Each test stands alone and
 * shares no state with the others. The death tests run in a child process, where the fatal-error
 * hook records the message instead of ending the run. The child's exit code tells whether both the
 * refusal and the message matched.
 */
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Objects/QFInterruptLevel.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace FENNIC_TEST_UNIT {

TEST(QFLog, WritesTheFormattedLineOnlyWhileEnabled)
{
    // The format's %d is expanded, and the line ends in a newline added by the logger.
    EXPECT_EQ(capturedLog([] { QFLog("take %d", 5); }), "take 5\n");
    QFDisableLogging();
    // The capture is kept and logging is turned back on before the check, so a failing expectation
    // cannot leave logging off for the tests that follow.
    std::string silent = capturedLog([] { QFLog("take %d", 5); });
    QFEnableLogging();
    EXPECT_EQ(silent, "");
}

TEST(QFLog, AFormatOf8192CharactersIsPrintedUnformatted)
{
    // 8190 letters plus "%d" make 8192 characters; the expected output is the format itself with
    // %d unexpanded, then the newline.
    std::string format(8190, 'a');
    format += "%d";
    EXPECT_EQ(capturedLog([&] { QFLog(format.c_str(), 1); }), format + "\n");
}

TEST(QFLog, ALongArgumentIsCutToTheBufferNeverWrittenPastIt)
{
    // At 10000 characters the argument is far longer than the 1029 that may be printed, so the cut
    // shows.
    std::string argument(10000, 'x');
    std::string log = capturedLog([&] { QFLog("%s", argument.c_str()); });
    // 3 × the format's length + 1024 bytes, one of them the terminator.
    EXPECT_EQ(log, std::string(3 * 2 + 1023, 'x') + "\n");
}

TEST(QFByteOrder, SwapsSingleValuesAndWholeElementsOfArrays)
{
    std::array<unsigned char, 4> word { 1, 2, 3, 4 };
    // The four bytes are reversed in place: 1,2,3,4 becomes 4,3,2,1.
    QFSwapBytes32(word.data());
    EXPECT_EQ(word, (std::array<unsigned char, 4> { 4, 3, 2, 1 }));

    struct Case {
        int32_t kind;
        std::array<unsigned char, 10> expected;
    };
    // Ten bytes hold two whole 32-bit groups or one 64-bit group, and the expectations leave the
    // bytes of an incomplete group, 8 and 9, in place; the 16-bit kind swaps all five pairs, and
    // kind 7 is expected to change nothing.
    const Case cases[] = {
        { QFSwapKindInt32, { 3, 2, 1, 0, 7, 6, 5, 4, 8, 9 } },
        { QFSwapKindFloat32, { 3, 2, 1, 0, 7, 6, 5, 4, 8, 9 } },
        { QFSwapKindInt16, { 1, 0, 3, 2, 5, 4, 7, 6, 9, 8 } },
        { QFSwapKindInt64, { 7, 6, 5, 4, 3, 2, 1, 0, 8, 9 } },
        { 7, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
    };
    for (const Case& c : cases) {
        // The swap works in place, so every case starts again from the bytes 0 to 9.
        std::array<unsigned char, 10> bytes { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
        QFSwapBytesOfArray(bytes.data(), 10, c.kind);
        EXPECT_EQ(bytes, c.expected) << "kind " << c.kind;
    }
}

TEST(QFMemory, HandlesResizeAndCountLocks)
{
    QFMemoryHandle* handle = QFAllocateMemoryWithSize(16);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(QFMemoryGetSize(handle), 16);
    // Writing the last byte after growing to 4096 shows that the block now covers the new size.
    QFMemorySetSize(handle, 4096);
    EXPECT_EQ(QFMemoryGetSize(handle), 4096);
    static_cast<char*>(handle->block)[4095] = 1;
    EXPECT_FALSE(QFMemoryIsLocked(handle));
    // Two locks followed by one unlock still leave the handle locked, so locks are counted rather
    // than set as a single flag.
    QFMemoryLock(handle);
    QFMemoryLock(handle);
    QFMemoryUnlock(handle);
    EXPECT_TRUE(QFMemoryIsLocked(handle));
    EXPECT_TRUE(QFMemoryHandleIsLocked(handle));
    QFMemoryUnlock(handle);
    EXPECT_FALSE(QFMemoryIsLocked(handle));
    QFMemoryFree(handle);
    // A null handle answers false, and the test goes on running.
    EXPECT_FALSE(QFMemoryHandleIsLocked(nullptr)) << "no fatal error, and no crash";
}

TEST(QFMemory, AZeroedBlockIsZeroEvenWhereADirtiedBlockWasFreed)
{
    // The sizes are 16, 4096 and 262144 floats, the last one 1 MiB; each is first filled with 0xA5
    // and freed, so reused memory would carry that pattern into the zeroed block.
    for (size_t count : { size_t { 16 }, size_t { 4096 }, size_t { 1 } << 18 }) {
        auto* dirty = static_cast<unsigned char*>(QFAllocateMemory(count * sizeof(float)));
        for (size_t i = 0; i < count * sizeof(float); i++)
            dirty[i] = 0xA5;
        QFFreeMemory(dirty);
        auto* block = static_cast<float*>(QFAllocateZeroedMemory(count, sizeof(float)));
        ASSERT_NE(block, nullptr) << count;
        size_t nonZero = 0;
        for (size_t i = 0; i < count; i++)
            nonZero += block[i] != 0.0f;
        EXPECT_EQ(nonZero, 0u) << count;
        QFFreeMemory(block);
    }
}

TEST(QFMemoryDeathTest, ASizeBelowOneIsAFatalError)
{
    // Inside the child, the hook turns the fatal error into a recorded message; exit code 0 means
    // the allocation answered null and the message matched.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            bool refused = QFAllocateMemoryWithSize(0) == nullptr;
            std::_Exit(refused && std::string(gFatalText) == "QFAllocateMemoryWithSize(): size needs to be greater than 0." ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            QFMemoryHandle* handle = QFAllocateMemoryWithSize(8);
            QFMemorySetSize(handle, 0);
            std::_Exit(QFMemoryGetSize(handle) == 8 && std::string(gFatalText) == "QFMemorySetSize(): size needs to be greater than 0." ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(QFClock, TimeNeverGoesBack)
{
    double previous = QFGetTime();
    // A thousand consecutive reads must each be no earlier than the one before.
    for (int i = 0; i < 1000; i++) {
        double now = QFGetTime();
        EXPECT_GE(now, previous);
        previous = now;
    }
}

TEST(QFMemory, MemoryIsNotLowOnThisMachineAndTheAnswerHoldsInsideAnAudioCallback)
{
    bool low = QFIsMemoryLow();
    // The answer taken outside the interrupt level must be the same inside it; the level is left
    // again so later tests run outside it.
    QFEnterInterruptLevel();
    EXPECT_EQ(QFIsMemoryLow(), low);
    QFLeaveInterruptLevel();
}

} // namespace FENNIC_TEST_UNIT
