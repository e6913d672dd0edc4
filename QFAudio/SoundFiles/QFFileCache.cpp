#include "QFAudio/SoundFiles/QFFileCache.h"

#include "Platform/Threads/QFPlatformServiceThread.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Threads/QFTimer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

/**
 * The cache's fill timer. A firing holds the timer, not the cache, so the timer keeps the link
 * to its cache under a lock of its own: stopping clears the link under that lock, which also
 * waits for a fill in progress, and a firing that was already due when the timer was
 * invalidated on another thread then finds no cache to fill.
 *
 * While the process's service thread runs (the plug-in's stand-in for a host message loop),
 * the timer goes to that thread's loop: the thread that makes a cache there is a host thread
 * that turns no loop of ours, where the timer would never fire. The schedule is posted, not
 * awaited, since the maker may hold locks that a turn of the service thread waits for.
 */
class QFFileCacheFillTimer : public QFTimer {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFFileCacheFillTimer", "QFTimer", &QFMakeBare<QFFileCacheFillTimer> };
        static QFClassSlot slot;
        return slot.describe<QFTimer>(kRecord, this);
    }

    static void fire(QFObject* object)
    {
        auto* timer = static_cast<QFFileCacheFillTimer*>(object);
        std::lock_guard<std::mutex> lock(timer->_lock);
        if (timer->_cache)
            timer->_cache->fill();
    }

    void start(QFFileCache* cache)
    {
        _cache = cache;
        if (QFPlatformServiceThreadIsRunning() && !QFPlatformServiceThreadIsCurrent()) {
            retain();
            if (QFPlatformServiceThreadPost(&scheduleOnServiceThread, this))
                return;
            release();
        }
        _schedule();
    }

    void stop()
    {
        // The link goes first: a schedule posted but not yet run then leaves the timer alone.
        {
            std::lock_guard<std::mutex> lock(_lock);
            _cache = nullptr;
        }
        invalidate();
    }

private:
    static void scheduleOnServiceThread(void* argument)
    {
        auto* timer = static_cast<QFFileCacheFillTimer*>(argument);
        QFAutoreleasePoolScope pool;
        {
            std::lock_guard<std::mutex> lock(timer->_lock);
            if (timer->_cache)
                timer->_schedule();
        }
        timer->release();
    }

    void _schedule() { initWithFunction(&fire, this, QFFileCache::kFillInterval, true); }

    std::mutex _lock;
    QFFileCache* _cache = nullptr;
};

QFClassDescription* QFFileCache::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFileCache", "QFObject", &QFMakeBare<QFFileCache> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFFileCache::initObject()
{
    QFObject::initObject();
    _blockSize = QFFile::getPreferredBlockSize();
}

void QFFileCache::releaseObjects()
{
    stopFilling();
    QFRelease(_file);
    _freeStorage();
    QFObject::releaseObjects();
}

void QFFileCache::_freeStorage()
{
    const int32_t allocated = _allocatedSlots.load(std::memory_order_acquire);
    for (int32_t i = 0; i < allocated; ++i)
        std::free(_slots[i].buffer);
    delete[] _slots;
    delete[] _blockMap;
    delete[] _requesters;
    _slots = nullptr;
    _blockMap = nullptr;
    _requesters = nullptr;
    _allocatedSlots.store(0, std::memory_order_release);
    _requesterCount.store(0, std::memory_order_release);
    _maximumSlots = 0;
}

void QFFileCache::open(int64_t byteLength, int32_t maximumRequesters)
{
    QFAssertOr(_blockSize > 0, return);
    QFAssertOr(byteLength >= 0, return);
    std::lock_guard<std::mutex> lock(_fillLock);
    _freeStorage();
    const int64_t slots = byteLength > 0 ? byteLength / _blockSize + 2 : 2 * ((int64_t(1) << 30) / _blockSize) + 2;
    QFAssertOr(slots <= std::numeric_limits<int32_t>::max(), return);
    _maximumSlots = static_cast<int32_t>(slots);
    _maximumRequesters = maximumRequesters > 0 ? maximumRequesters : kDefaultMaximumRequesters;
    _fileLength = byteLength;
    _slots = new Slot[static_cast<size_t>(_maximumSlots)];
    _blockMap = new std::atomic<int32_t>[static_cast<size_t>(_maximumSlots)];
    for (int32_t i = 0; i < _maximumSlots; ++i)
        _blockMap[i].store(-1, std::memory_order_relaxed);
    _requesters = new QFFileCacheRequester[static_cast<size_t>(_maximumRequesters)];
}

void QFFileCache::setFile(QFFile* file)
{
    QFAssign(_file, file);
}

void QFFileCache::fill()
{
    std::lock_guard<std::mutex> lock(_fillLock);
    _fillLocked();
}

void QFFileCache::fillNow()
{
    fill();
}

void QFFileCache::_fillLocked()
{
    if (_underrun.exchange(false, std::memory_order_acq_rel))
        reportUnderrun(_missedIndex.load(std::memory_order_relaxed), _missedCount.load(std::memory_order_relaxed));
    if (!_slots)
        return;
    _filling.store(true, std::memory_order_release);
    const int32_t count = _requesterCount.load(std::memory_order_acquire);
    for (int32_t r = 0; r < count; ++r) {
        const QFFileCacheRequester& requester = _requesters[r];
        if (!requester.isActive())
            continue;
        int32_t first, last;
        requester.getBlocks(&first, &last);
        if (first < 0)
            continue;
        last = std::min(last, _maximumSlots - 1);
        for (int32_t block = first; block <= last; ++block) {
            if (findSlotOfBlock(block) >= 0)
                continue;
            const int32_t slot = _takeSlotForLoading();
            if (slot < 0)
                break;
            if (!loadBlock(block, _slots[slot].buffer))
                continue;
            // Visible to readers only now that the block is complete.
            _slots[slot].block.store(block, std::memory_order_seq_cst);
            _blockMap[block].store(slot, std::memory_order_release);
        }
    }
    _filling.store(false, std::memory_order_release);
}

bool QFFileCache::_isProtected(int32_t block) const
{
    const int32_t count = _requesterCount.load(std::memory_order_acquire);
    for (int32_t r = 0; r < count; ++r) {
        const QFFileCacheRequester& requester = _requesters[r];
        if (!requester.isActive())
            continue;
        int32_t first, last;
        requester.getBlocks(&first, &last);
        if (first >= 0 && block >= first && block <= last)
            return true;
    }
    return false;
}

int32_t QFFileCache::findSlotOfBlock(int32_t block)
{
    if (!_blockMap || block < 0 || block >= _maximumSlots)
        return -1;
    const int32_t mapped = _blockMap[block].load(std::memory_order_acquire);
    if (mapped < 0)
        return -1;
    if (_slots[mapped].block.load(std::memory_order_acquire) == block)
        return mapped;
    const int32_t allocated = _allocatedSlots.load(std::memory_order_acquire);
    for (int32_t i = 0; i < allocated; ++i) {
        if (_slots[i].block.load(std::memory_order_acquire) == block) {
            QFLog("_cache[%i].block = %i | _blocks[%i] = %i", i, block, block, mapped);
            return i;
        }
    }
    return -1;
}

int32_t QFFileCache::findFreeSlot()
{
    const int32_t allocated = _allocatedSlots.load(std::memory_order_acquire);
    for (int32_t i = 0; i < allocated; ++i) {
        const int32_t block = _slots[i].block.load(std::memory_order_acquire);
        if (_slots[i].readers.load(std::memory_order_acquire) != 0)
            continue;
        if (block < 0 || !_isProtected(block))
            return i;
    }
    return -1;
}

int32_t QFFileCache::addSlot()
{
    const int32_t allocated = _allocatedSlots.load(std::memory_order_acquire);
    if (!_slots || allocated >= _maximumSlots) {
        QFFatalError("QFFileCache: Buffer block count to low.");
        return -1;
    }
    auto* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(_blockSize), 1));
    if (!buffer)
        throw std::bad_alloc();
    _slots[allocated].buffer = buffer;
    _slots[allocated].block.store(-1, std::memory_order_relaxed);
    _allocatedSlots.store(allocated + 1, std::memory_order_release);
    return allocated;
}

int32_t QFFileCache::_takeSlotForLoading()
{
    const int32_t allocated = _allocatedSlots.load(std::memory_order_acquire);
    // Each try either empties a slot or finds it being read; readers hold a slot only for one copy.
    for (int32_t tries = 0; tries <= allocated; ++tries) {
        const int32_t slot = findFreeSlot();
        if (slot < 0)
            break;
        Slot& s = _slots[slot];
        const int32_t old = s.block.load(std::memory_order_acquire);
        if (old >= 0) {
            int32_t mapped = slot;
            _blockMap[old].compare_exchange_strong(mapped, -1, std::memory_order_acq_rel);
        }
        // A reader pins before it checks the block, and the fill empties before it checks the
        // pins: either the reader sees the slot empty or the fill sees the reader.
        s.block.store(-1, std::memory_order_seq_cst);
        if (s.readers.load(std::memory_order_seq_cst) == 0)
            return slot;
    }
    if (_allocatedSlots.load(std::memory_order_acquire) < _maximumSlots)
        return addSlot();
    // Every slot is asked for or being read. Being read passes; asked for beyond the limit is the
    // caller's fault.
    for (int32_t i = 0; i < allocated; ++i) {
        if (_slots[i].readers.load(std::memory_order_acquire) != 0)
            return -1;
    }
    return addSlot();
}

int32_t QFFileCache::getBlockOfSlot(int32_t slot) const
{
    if (slot < 0 || slot >= _allocatedSlots.load(std::memory_order_acquire))
        return -1;
    return _slots[slot].block.load(std::memory_order_acquire);
}

const uint8_t* QFFileCache::pinBlock(int32_t block, int32_t* slot) const
{
    if (!_blockMap || block < 0 || block >= _maximumSlots)
        return nullptr;
    const int32_t mapped = _blockMap[block].load(std::memory_order_acquire);
    if (mapped < 0)
        return nullptr;
    const Slot& s = _slots[mapped];
    s.readers.fetch_add(1, std::memory_order_seq_cst);
    if (s.block.load(std::memory_order_seq_cst) != block) {
        s.readers.fetch_sub(1, std::memory_order_release);
        return nullptr;
    }
    *slot = mapped;
    return s.buffer;
}

void QFFileCache::unpinBlock(int32_t slot) const
{
    _slots[slot].readers.fetch_sub(1, std::memory_order_release);
}

void QFFileCache::noteUnderrun(int32_t firstMissingIndex, int32_t missingCount)
{
    _missedIndex.store(firstMissingIndex, std::memory_order_relaxed);
    _missedCount.store(missingCount, std::memory_order_relaxed);
    _underrun.store(true, std::memory_order_release);
}

void QFFileCache::reportUnderrun(int32_t, int32_t)
{
}

bool QFFileCache::loadBlock(int32_t block, uint8_t* buffer)
{
    const int64_t offset = int64_t(block) * _blockSize;
    const int64_t available = std::clamp<int64_t>(_fileLength - offset, 0, _blockSize);
    int32_t length = static_cast<int32_t>(available);
    if (_file && length > 0 && offset <= std::numeric_limits<int32_t>::max()) {
        if (_file->getPosition() != offset)
            _file->setPosition(static_cast<int32_t>(offset));
        if (!_file->readBytes(buffer, &length))
            length = 0;
    } else {
        length = 0;
    }
    // What the file did not deliver is zeros, never an earlier block's bytes.
    std::memset(buffer + length, 0, static_cast<size_t>(_blockSize - length));
    return true;
}

QFFileCacheRequester* QFFileCache::addRequester()
{
    QFAssertOr(_requesters, return nullptr);
    const int32_t count = _requesterCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        if (!_requesters[i].isActive()) {
            _requesters[i].setBlocks(-1, -1);
            _requesters[i]._active.store(true, std::memory_order_release);
            return &_requesters[i];
        }
    }
    if (count >= _maximumRequesters) {
        QFFatalError("QFFileCache: To many file requesters.");
        return nullptr;
    }
    QFFileCacheRequester* requester = &_requesters[count];
    requester->setBlocks(-1, -1);
    requester->_active.store(true, std::memory_order_release);
    _requesterCount.store(count + 1, std::memory_order_release);
    return requester;
}

void QFFileCache::removeRequester(QFFileCacheRequester* requester)
{
    if (!requester || !_requesters)
        return;
    QFAssertOr(requester >= _requesters && requester < _requesters + _maximumRequesters, return);
    requester->setBlocks(-1, -1);
    requester->_active.store(false, std::memory_order_release);
}

void QFFileCache::startFilling()
{
    if (_timer)
        return;
    _timer = QFNew<QFFileCacheFillTimer>();
    _timer->start(this);
}

void QFFileCache::stopFilling()
{
    if (!_timer)
        return;
    QFFileCacheFillTimer* timer = _timer;
    _timer = nullptr;
    timer->stop();
    timer->release();
}
