/*
 * Tests the block cache over a file read from memory. Opening sizes the slot and requester tables.
 * Requesters name ranges of blocks that a fill loads into slots. A slot is reused only when no
 * active request covers it and no reader has pinned it. Going past a limit is a fatal error. The
 * test subclass exposes pinning so the tests read blocks the way a reader does, and unpins each
 * block after copying it.
 */
#include "QFAudio/SoundFiles/QFFileCache.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The block size the cache reports, as the first test checks.
constexpr int32_t kBlock = 16384;

// The cache's protected reading side, as a subclass reads it.
class QFTestFileCache : public QFFileCache {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFTestFileCache", "QFFileCache", &QFMakeBare<QFTestFileCache> };
        static QFClassSlot slot;
        return slot.describe<QFFileCache>(kRecord, this);
    }
    using QFFileCache::pinBlock;
    using QFFileCache::unpinBlock;

    /** The block's bytes, or an empty vector when the cache does not hold it. */
    std::vector<uint8_t> blockBytes(int32_t block)
    {
        int32_t slot;
        // Gives null when the block is not loaded; otherwise the slot stays pinned until
        // unpinBlock.
        const uint8_t* bytes = pinBlock(block, &slot);
        if (!bytes)
            return {};
        std::vector<uint8_t> copy(bytes, bytes + getBlockSize());
        unpinBlock(slot);
        return copy;
    }
};

// Byte i of the file is i % 251, so every block differs from its neighbours.
class QFFileCacheTest : public testing::Test {
protected:
    QFTestFileCache* makeCache(int32_t length, int32_t maximumRequesters = 0)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 251);
        QFFile* file = QFAutorelease(QFNew<QFFile>());
        file->openDataForReading(QFData::createWithBytes(bytes.data(), length));
        QFTestFileCache* cache = QFAutorelease(QFNew<QFTestFileCache>());
        cache->setFile(file);
        cache->open(length, maximumRequesters);
        return cache;
    }

    static uint8_t byteAt(int32_t block, int32_t offset) { return static_cast<uint8_t>((block * kBlock + offset) % 251); }
};

TEST_F(QFFileCacheTest, OpeningSizesTheSlotsForTheDataAndTheRequesters)
{
    struct Case {
        int64_t length;
        int32_t requesters;
        int32_t expectedSlots;
        int32_t expectedRequesters;
    };
    // 40000 bytes give 40000 / 16384 + 2 = 4 slots, and 0 requesters take the default of 20480.
    // Three blocks give 5 slots. A zero length is expected to give 2 × 65536 + 2 = 131074 slots.
    const Case cases[] {
        { 40000, 0, 40000 / kBlock + 2, 20480 },
        { 3 * kBlock, 5, 5, 5 },
        { 0, 1, 2 * ((1 << 30) / kBlock) + 2, 1 },
    };
    for (const Case& c : cases) {
        QFFileCache* cache = QFAutorelease(QFNew<QFFileCache>());
        cache->open(c.length, c.requesters);
        EXPECT_EQ(cache->getBlockSize(), kBlock);
        EXPECT_EQ(cache->getMaximumSlots(), c.expectedSlots) << c.length;
        EXPECT_EQ(cache->getMaximumRequesters(), c.expectedRequesters) << c.length;
        EXPECT_EQ(cache->getAllocatedSlots(), 0);
    }
}

TEST_F(QFFileCacheTest, AFillLoadsTheRequestedBlocksAndTheLastBlockEndsInZeros)
{
    QFTestFileCache* cache = makeCache(40000);
    QFFileCacheRequester* requester = cache->addRequester();
    EXPECT_TRUE(cache->blockBytes(0).empty()) << "nothing before a fill";
    requester->setBlocks(1, 2);
    // The fill runs on this thread and has finished by the time it returns, as isFilling below
    // shows.
    cache->fillNow();
    EXPECT_TRUE(cache->blockBytes(0).empty()) << "block 0 was not asked for";
    const std::vector<uint8_t> second = cache->blockBytes(1);
    ASSERT_EQ(second.size(), static_cast<size_t>(kBlock));
    for (int32_t i = 0; i < kBlock; i += 1000)
        EXPECT_EQ(second[static_cast<size_t>(i)], byteAt(1, i));
    const std::vector<uint8_t> third = cache->blockBytes(2);
    ASSERT_EQ(third.size(), static_cast<size_t>(kBlock));
    // 40000 − 32768 = 7232 bytes of the file fall in block 2; the remaining bytes of the block
    // must be zero.
    const int32_t inFile = 40000 - 2 * kBlock;
    EXPECT_EQ(third[static_cast<size_t>(inFile - 1)], byteAt(2, inFile - 1));
    for (int32_t i = inFile; i < kBlock; ++i)
        ASSERT_EQ(third[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(cache->getAllocatedSlots(), 2);
    EXPECT_FALSE(cache->isFilling());
}

TEST_F(QFFileCacheTest, OnlySlotsOutsideEveryActiveRequestAreReused)
{
    QFTestFileCache* cache = makeCache(10 * kBlock);
    QFFileCacheRequester* a = cache->addRequester();
    QFFileCacheRequester* b = cache->addRequester();
    a->setBlocks(0, 1);
    b->setBlocks(2, 2);
    cache->fillNow();
    // Three blocks are requested and three slots are allocated, so no slot can be reused.
    EXPECT_EQ(cache->findFreeSlot(), -1) << "every slot is asked for";

    b->setBlocks(-1, -1); // a cancelled request protects nothing
    // Once b is cancelled, block 2's slot is the only one that can be reused.
    const int32_t freed = cache->findSlotOfBlock(2);
    EXPECT_EQ(cache->findFreeSlot(), freed);
    b->setBlocks(5, 5);
    cache->fillNow();
    EXPECT_EQ(cache->getAllocatedSlots(), 3) << "the fill reused a slot instead of adding one";
    EXPECT_FALSE(cache->blockBytes(5).empty());
    EXPECT_EQ(cache->findSlotOfBlock(5), freed) << "the first free slot took the new block";

    cache->removeRequester(a);
    EXPECT_NE(cache->findFreeSlot(), -1) << "a removed requester protects nothing";
    // Removing a requester clears its entry, and the next addRequester hands back the same object
    // with no blocks requested.
    EXPECT_EQ(cache->addRequester(), a) << "its entry is used again";
    EXPECT_EQ(cache->getRequesterCount(), 2);
    EXPECT_EQ(a->getFirstBlock(), -1);
}

TEST_F(QFFileCacheTest, ASlotBeingReadIsNeverReusedUnderTheReader)
{
    QFTestFileCache* cache = makeCache(10 * kBlock);
    QFFileCacheRequester* requester = cache->addRequester();
    requester->setBlocks(0, 0);
    cache->fillNow();
    int32_t pinned;
    const uint8_t* bytes = cache->pinBlock(0, &pinned);
    ASSERT_NE(bytes, nullptr);
    const std::vector<uint8_t> before(bytes, bytes + kBlock);

    requester->setBlocks(3, 3); // block 0 is no longer asked for, but is being read
    cache->fillNow();
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kBlock), before) << "the reader's block stayed whole";
    EXPECT_EQ(cache->getBlockOfSlot(pinned), 0);
    // The fill had to place block 3 in a slot other than the pinned one.
    EXPECT_NE(cache->findSlotOfBlock(3), pinned);
    cache->unpinBlock(pinned);

    requester->setBlocks(3, 4);
    cache->fillNow();
    // Block 4 takes the slot that is now unpinned, and block 0 is dropped from the cache.
    EXPECT_EQ(cache->findSlotOfBlock(4), pinned) << "once read, the slot is free again";
    EXPECT_TRUE(cache->blockBytes(0).empty());
}

TEST_F(QFFileCacheTest, ARequestedRangeIsPublishedAsOnePair)
{
    // A requester on its own, not attached to any cache.
    QFFileCacheRequester requester;
    struct Case {
        int32_t first;
        int32_t last;
    };
    // Includes cancelled, largest and negative values; each pair must read back exactly as it was
    // set.
    for (const Case c : { Case { -1, -1 }, Case { 0, 0 }, Case { 7, 131073 }, Case { 2147483647, -2 } }) {
        requester.setBlocks(c.first, c.last);
        int32_t first, last;
        requester.getBlocks(&first, &last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST_F(QFFileCacheTest, RequestsBeyondTheDataLoadNothingPastTheBlockMap)
{
    QFTestFileCache* cache = makeCache(kBlock);
    QFFileCacheRequester* requester = cache->addRequester();
    requester->setBlocks(0, 1000000);
    cache->fillNow();
    // The fill stops at the slot limit, which for one block is 16384 / 16384 + 2 = 3 slots.
    EXPECT_EQ(cache->getAllocatedSlots(), cache->getMaximumSlots());
    EXPECT_EQ(cache->findSlotOfBlock(1000000), -1);
    // A negative block is never held.
    EXPECT_TRUE(cache->blockBytes(-5).empty());
}

TEST(QFFileCacheDeathTest, GoingPastTheRequesterLimitIsAFatalErrorAndMakesNoRequester)
{
    // Runs in a child process, because the error is fatal. The hook records the text and
    // termination is disabled so the code goes on; the exit code reports whether the third
    // requester was refused with the expected message.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            QFDisableTermination();
            QFFileCache* cache = QFNew<QFFileCache>();
            cache->open(kBlock, 2);
            cache->addRequester();
            cache->addRequester();
            const bool refused = cache->addRequester() == nullptr && cache->getRequesterCount() == 2;
            std::_Exit(refused && std::string(gFatalText) == "QFFileCache: To many file requesters." ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(QFFileCacheDeathTest, GoingPastTheSlotLimitIsAFatalErrorAndMakesNoSlot)
{
    // One block and no requesters allow 1 + 2 = 3 slots, so the fourth addSlot must be refused.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            QFDisableTermination();
            QFFileCache* cache = QFNew<QFFileCache>();
            cache->open(kBlock, 0);
            cache->addSlot();
            cache->addSlot();
            cache->addSlot();
            const bool refused = cache->addSlot() == -1 && cache->getAllocatedSlots() == 3;
            std::_Exit(refused && std::string(gFatalText) == "QFFileCache: Buffer block count to low." ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
