#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class QFFile;
class QFFileCacheFillTimer;

/**
 * One requester of a file cache: the blocks first .. last (inclusive) it wants loaded, or none
 * (first -1). The pair is published as one value, so a fill never sees the first block of one
 * request with the last block of another. Callers keep the entry's address from addRequester
 * until removeRequester.
 */
class QFFileCacheRequester {
public:
    bool isActive() const { return _active.load(std::memory_order_acquire); }
    int32_t getFirstBlock() const { return _first(_range.load(std::memory_order_acquire)); }
    int32_t getLastBlock() const { return _last(_range.load(std::memory_order_acquire)); }
    /** Both blocks at once: from any thread, the audio thread included. */
    void setBlocks(int32_t first, int32_t last) { _range.store(_pack(first, last), std::memory_order_release); }
    void getBlocks(int32_t* first, int32_t* last) const
    {
        const uint64_t range = _range.load(std::memory_order_acquire);
        *first = _first(range);
        *last = _last(range);
    }

private:
    friend class QFFileCache;
    static uint64_t _pack(int32_t first, int32_t last)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32) | static_cast<uint32_t>(last);
    }
    static int32_t _first(uint64_t range) { return static_cast<int32_t>(static_cast<uint32_t>(range >> 32)); }
    static int32_t _last(uint64_t range) { return static_cast<int32_t>(static_cast<uint32_t>(range)); }

    std::atomic<bool> _active { false };
    std::atomic<uint64_t> _range { _pack(-1, -1) };
};

/**
 * A block cache: numbered requesters ask for ranges of blocks, and a fill (every 0.2 seconds
 * from a timer of the thread that started it, or at once with fillNow) loads the blocks asked
 * for into slots. Readers copy blocks out without a lock while the fill runs: a slot becomes
 * visible only once it is loaded, and a slot that a reader is copying from is never reused
 * under it. A slot is reused only when its block lies in no active requester's range.
 *
 * The base class loads blocks from its file; subclasses load their own (QFSoundFileCache).
 *
 * Limits: open sizes the slots for the data (its blocks + 2) and the requesters (20480 unless
 * given); going past either is the fatal error "QFFileCache: Buffer block count to low." or
 * "QFFileCache: To many file requesters.", after which nothing is made beyond the limit.
 *
 * Ownership: retains its file; owns its slots and requesters. Thread: fills are serialised
 * under a lock of their own that readers never take; requesters are added and removed by the
 * thread that makes and drops them; setBlocks of a requester and the readers' copies may run
 * on the audio thread. stopFilling may run on any thread: it waits for a fill in progress.
 */
class QFFileCache : public QFObject {
public:
    static constexpr int32_t kDefaultMaximumRequesters = 20480;
    static constexpr double kFillInterval = 0.2;

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    /** Stops filling, releases the file and frees the slots, the block map and the requesters. */
    void releaseObjects() override;

    /** Sizes the cache for `byteLength` bytes of data (0: up to 2 GiB) and the requesters (0: 20480). */
    virtual void open(int64_t byteLength, int32_t maximumRequesters);
    /** Loads every block that an active requester asks for and no slot holds. */
    virtual void fill();

    /** The file the base class loads its blocks from. */
    void setFile(QFFile* file);
    QFFile* getFile() const { return _file; }
    /** Runs the fill at once on the calling thread. */
    void fillNow();
    /** Starts the repeating fill timer on the calling thread, whose loop then fills the cache; on
     *  the service thread's loop while that thread runs. */
    void startFilling();
    void stopFilling();
    bool isFillingPeriodically() const { return _timer != nullptr; }

    QFFileCacheRequester* addRequester();
    void removeRequester(QFFileCacheRequester* requester);

    /** The slot holding the block, or -1. */
    int32_t findSlotOfBlock(int32_t block);
    /** An allocated slot that holds no block or one that no active requester asks for, and that
     *  no reader is copying from; -1 when there is none. */
    int32_t findFreeSlot();
    /** Gives the next slot its buffer; -1 (after the fatal error) at the limit. */
    int32_t addSlot();

    /** Set by a read that missed since the last fill began. */
    bool hasUnderrun() const { return _underrun.load(std::memory_order_acquire); }
    bool isFilling() const { return _filling.load(std::memory_order_acquire); }
    int32_t getBlockSize() const { return _blockSize; }
    int32_t getAllocatedSlots() const { return _allocatedSlots.load(std::memory_order_acquire); }
    int32_t getMaximumSlots() const { return _maximumSlots; }
    int32_t getMaximumRequesters() const { return _maximumRequesters; }
    int32_t getRequesterCount() const { return _requesterCount.load(std::memory_order_acquire); }
    /** The block a slot holds, -1 when none. */
    int32_t getBlockOfSlot(int32_t slot) const;

protected:
    /** Lock-free and allocation-free: the buffer of the slot holding the block, held for the
     *  caller until `unpinBlock` (the fill does not reuse it meanwhile); null when no slot holds
     *  the block. */
    const uint8_t* pinBlock(int32_t block, int32_t* slot) const;
    void unpinBlock(int32_t slot) const;
    /** Notes a missed read for the next fill, which reports it. */
    void noteUnderrun(int32_t firstMissingIndex, int32_t missingCount);
    /** Called at the start of a fill when a read missed since the last one. */
    virtual void reportUnderrun(int32_t firstMissingIndex, int32_t missingCount);
    /** Loads one block into a slot's buffer of block-size bytes; false leaves the slot empty,
     *  so a later fill tries again. */
    virtual bool loadBlock(int32_t block, uint8_t* buffer);

    void setBlockSize(int32_t blockSize) { _blockSize = blockSize; }
    const QFFileCacheRequester* getRequester(int32_t index) const { return &_requesters[index]; }

private:
    struct Slot {
        std::atomic<int32_t> block { -1 };
        mutable std::atomic<int32_t> readers { 0 };
        uint8_t* buffer = nullptr;
    };

    void _fillLocked();
    bool _isProtected(int32_t block) const;
    // A slot for a new block: a free one emptied for the load, or a new one; -1 when none can be had now.
    int32_t _takeSlotForLoading();
    void _freeStorage();

    QFFile* _file = nullptr;
    Slot* _slots = nullptr;
    std::atomic<int32_t>* _blockMap = nullptr;
    int32_t _blockSize = 16384;
    std::atomic<int32_t> _allocatedSlots { 0 };
    int32_t _maximumSlots = 0;
    int32_t _maximumRequesters = kDefaultMaximumRequesters;
    int64_t _fileLength = 0;
    QFFileCacheFillTimer* _timer = nullptr;
    std::atomic<bool> _underrun { false };
    std::atomic<bool> _filling { false };
    std::atomic<int32_t> _missedIndex { 0 };
    std::atomic<int32_t> _missedCount { 0 };
    QFFileCacheRequester* _requesters = nullptr;
    std::atomic<int32_t> _requesterCount { 0 };
    std::mutex _fillLock;
};
