/*
 * Keeps the framework's per-thread records: a process-wide map of 1024 entries from system thread
 * id to QFThread, plus a thread-local slot that caches the caller's own record. getCurrentThread
 * reads the slot first, else finds or makes a map entry under the map lock and caches it; a
 * foreign thread's record is released by the slot's end-of-thread callback. detachNewThread holds
 * the map lock while the new thread adds itself, and returns once that thread signals the start
 * condition. Each record also keeps the thread's autorelease-pool stack, which starts inside the
 * record and moves to heap memory when it grows.
 */
#include "QFFoundation/Threads/QFThread.h"

#include "Platform/Threads/QFPlatformThread.h"
#include "Platform/Threads/QFPlatformThreadLocal.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Threads/QFCondition.h"
#include "QFFoundation/Threads/QFLock.h"

#include <atomic>
#include <cstring>

namespace {

// getCurrentThread allocates storage lazily only from none, so after freed it neither allocates
// again nor caches records.
enum class Storage { none, ready, freed };

std::atomic<Storage> gStorage { Storage::none };
QFThreadMapEntry* gMap = nullptr;
QFLock* gMapLock = nullptr;
QFCondition* gStartCondition = nullptr;

// A foreign thread's record goes when its thread ends, so hosts that make many threads never
// fill the map. Threads started here clear their slot first: their record belongs to the creator.
void reclaimEndedThread(void* value)
{
    auto* thread = static_cast<QFThread*>(value);
    QFThreadMapRemoveThread(thread);
    thread->release();
}

bool storageReady()
{
    return gStorage.load(std::memory_order_acquire) == Storage::ready;
}

// Maps priority kinds to platform levels, e.g. Idle (3) gives -15 and TimeCritical (63) gives 15;
// any other value, such as 5, gives 0.
int32_t levelForKind(int32_t kind)
{
    switch (kind) {
    case QFThreadPriorityAboveNormal: return 1;
    case QFThreadPriorityBelowNormal: return -1;
    case QFThreadPriorityHighest: return 2;
    case QFThreadPriorityIdle: return -15;
    case QFThreadPriorityLowest: return -2;
    case QFThreadPriorityTimeCritical: return 15;
    default: return 0;
    }
}

} // namespace

bool QFThreadAllocateLocalStorage()
{
    if (storageReady())
        return true;
    // A failed allocation leaves the state at none, so a later getCurrentThread tries again.
    if (!QFPlatformThreadLocalAllocate(&reclaimEndedThread)) {
        gStorage.store(Storage::none, std::memory_order_release);
        return false;
    }
    gStorage.store(Storage::ready, std::memory_order_release);
    return true;
}

void QFThreadFreeLocalStorage()
{
    QFPlatformThreadLocalFree();
    gStorage.store(Storage::freed, std::memory_order_release);
}

bool QFThreadIsLocalStorageReady()
{
    return storageReady();
}

// There is no real index: 0 only says the storage is ready, -1 that it is not.
int32_t QFThreadGetLocalStorageIndex()
{
    return storageReady() ? 0 : -1;
}

void QFThreadMapSetUp()
{
    // Made once per process, thread-safely, and kept.
    static const bool made = [] {
        gMapLock = QFNew<QFLock>();
        gStartCondition = QFNew<QFCondition>();
        gMap = static_cast<QFThreadMapEntry*>(QFAllocateMemory(sizeof(QFThreadMapEntry) * kQFThreadMapCapacity));
        // Zeroing marks every entry unused, with id 0 and no thread.
        std::memset(gMap, 0, sizeof(QFThreadMapEntry) * kQFThreadMapCapacity);
        return true;
    }();
    (void)made;
}

void QFThreadMapLock()
{
    // Sets the map up on demand, so the first caller never finds a null lock.
    QFThreadMapSetUp();
    gMapLock->lock();
}

void QFThreadMapUnlock()
{
    QFLock* _threadMapLock = gMapLock;
    // The lock exists only once the map was set up; unlocking before that asserts and does
    // nothing.
    QFAssertOr(_threadMapLock, return);
    _threadMapLock->unlock();
}

namespace {
// Scopes nest on one thread: getCurrentThread holds the lock around FindOrAdd, which holds it
// around Find, so the same thread takes it up to three times.
class MapLock {
public:
    MapLock() { QFThreadMapLock(); }
    ~MapLock() { QFThreadMapUnlock(); }
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;
};
}

QFThreadMapEntry* QFThreadMapFindThreadID(uint32_t threadId)
{
    MapLock guard;
    // The pointer returned stays valid because the array never moves, but another thread may
    // change the entry once the lock is dropped.
    for (int32_t i = 0; i < kQFThreadMapCapacity; i++) {
        if (gMap[i].used && gMap[i].threadId == threadId)
            return &gMap[i];
    }
    return nullptr;
}

void QFThreadSetId(QFThread* thread, uint32_t threadId)
{
    thread->_threadId = threadId;
}

QFThreadMapEntry* QFThreadMapFindOrAddThreadID(uint32_t threadId)
{
    MapLock guard;
    if (QFThreadMapEntry* found = QFThreadMapFindThreadID(threadId))
        return found;
    for (int32_t i = 0; i < kQFThreadMapCapacity; i++) {
        if (!gMap[i].used) {
            // The map holds this record's only reference; reclaimEndedThread gives it back when
            // the foreign thread ends.
            QFThread* thread = QFNew<QFThread>();
            QFThreadSetId(thread, threadId);
            gMap[i] = { threadId, thread, true };
            return &gMap[i];
        }
    }
    // A full map makes no record and answers null.
    return nullptr;
}

QFThreadMapEntry* QFThreadMapAddThread(QFThread* thread)
{
    for (int32_t i = 0; i < kQFThreadMapCapacity; i++) {
        if (!gMap[i].used) {
            // The id was set by the new thread just before this call, so the entry is found by the
            // thread's real id.
            gMap[i] = { thread->getThreadID(), thread, true };
            return &gMap[i];
        }
    }
    return nullptr;
}

void QFThreadMapRemoveThread(QFThread* thread)
{
    // Without a map there is nothing to remove, and taking the lock would make the map just for
    // this.
    if (!gMap)
        return;
    MapLock guard;
    for (int32_t i = 0; i < kQFThreadMapCapacity; i++) {
        if (gMap[i].used && gMap[i].thread == thread) {
            gMap[i] = { 0, nullptr, false };
            return;
        }
    }
}

int32_t QFThreadMapGetCount()
{
    int32_t count = 0;
    for (int32_t i = 0; gMap && i < kQFThreadMapCapacity; i++)
        count += gMap[i].used ? 1 : 0;
    return count;
}

QFThread* QFThreadMapGetThreadAtIndex(int32_t index)
{
    for (int32_t i = 0; gMap && i < kQFThreadMapCapacity; i++) {
        // Counts only used entries: with entries 0 and 5 in use, index 1 skips entry 0 and answers
        // entry 5's thread.
        if (gMap[i].used && index-- == 0)
            return gMap[i].thread;
    }
    return nullptr;
}

QFThread::QFThread() = default;

QFThread::~QFThread()
{
    QFPlatformThreadCloseHandle(_handle);
    // Only a stack that grew past the record lives in heap memory.
    if (_pools != _poolsInRecord)
        QFFreeMemory(_pools);
}

QFThread* QFThread::getCurrentThread()
{
    if (auto* thread = static_cast<QFThread*>(QFPlatformThreadLocalGet()))
        return thread;
    // A call from clean-up late in the thread's end answers null instead of making a record
    // nothing would cache.
    if (QFPlatformThreadLocalIsThreadEnding())
        return nullptr;
    if (gStorage.load(std::memory_order_acquire) == Storage::none)
        QFThreadAllocateLocalStorage();
    QFThread* thread = nullptr;
    {
        // The entry is read under the lock: other threads change the map as they start and end.
        MapLock guard;
        if (QFThreadMapEntry* entry = QFThreadMapFindOrAddThreadID(QFPlatformThreadCurrentId()))
            thread = entry->thread;
    }
    if (!thread) {
        static std::atomic<bool> told { false };
        // Logged once per process however many threads find the map full.
        if (!told.exchange(true))
            QFLog("QFThread::getCurrentThread(): the thread map is full (%d threads).", kQFThreadMapCapacity);
        return nullptr;
    }
    // Without ready storage the record is not cached, and every call on this thread goes back to
    // the map.
    if (storageReady())
        QFPlatformThreadLocalSet(thread);
    return thread;
}

void QFThreadStartRoutine(void* record)
{
    auto* thread = static_cast<QFThread*>(record);
    // Set before the entry exists, so isRunning never reads false for a thread already in the map.
    thread->_running.store(true);
    thread->_threadId = QFPlatformThreadCurrentId();
    QFPlatformThreadLocalSet(thread);
    QFThreadMapAddThread(thread); // the creator holds the map lock until the signal below
    gStartCondition->signal();

    // Runs also when the thread is ended forcibly or exits early. The entry goes with the thread,
    // though the creator may keep the record: the system hands an ended thread's id to new threads,
    // and a foreign one must not find this record by it.
    struct End {
        QFThread* thread;
        ~End()
        {
            thread->_running.store(false);
            QFThreadMapRemoveThread(thread);
            QFPlatformThreadLocalSet(nullptr);
            // Drops the reference detachNewThread took for the running thread; the creator's
            // reference remains.
            thread->release();
        }
    } end { thread };

    // Exceptions from the function are logged, not passed on; the pool drains before End removes
    // the entry.
    QFGuard(
        [&] {
            QFAutoreleasePoolScope pool;
            thread->_startFunction(thread->_startArgument);
        },
        [](QFException* exception) { exception->log(); });
}

QFThread* QFThread::detachNewThread(Function function, void* argument)
{
    QFThread* thread = QFNew<QFThread>();
    thread->_startFunction = function;
    thread->_startArgument = argument;
    QFThreadMapSetUp();
    MapLock guard;
    // The running thread holds a reference of its own, so the record outlives its function
    // even when the creator lets go early.
    thread->retain();
    int32_t error = 0;
    thread->_handle = QFPlatformThreadStart(&QFThreadStartRoutine, thread, &error);
    if (!thread->_handle) {
        QFLog("CreateThread() failed. %d", error);
        // Both references go: the one meant for the running thread and the creator's from QFNew,
        // since no thread runs and nothing is returned.
        thread->release();
        thread->release();
        return nullptr;
    }
    // On return the record is in the map with its id set.
    gStartCondition->wait();
    return thread;
}

void QFThread::yield()
{
    QFPlatformThreadYield();
}

void QFThread::sleepForSeconds(double seconds)
{
    QFAssertOr(seconds >= 0, return);
    // Beyond the range of whole milliseconds the sleep is as long as it can be.
    constexpr double kLongest = 4294967295.0;
    // For example, 2.5 seconds sleeps 2500 ms and 0.0004 seconds sleeps 0 ms; 5e6 seconds is
    // beyond the limit and sleeps UINT32_MAX ms.
    double milliseconds = seconds * 1000.0;
    QFPlatformThreadSleepMilliseconds(milliseconds < kLongest ? static_cast<uint32_t>(milliseconds) : UINT32_MAX);
}

void QFThread::exit()
{
    QFPlatformThreadExit();
}

QFClassDescription* QFThread::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFThread", "QFObject", &QFMakeBare<QFThread> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFThread::initObject()
{
}

void QFThread::releaseObjects()
{
    QFThreadMapRemoveThread(this);
    // Out of the map first, so the distributed centre no longer reaches the centre.
    if (QFNotificationCenter* center = _notificationCenter.exchange(nullptr))
        center->release();
    QFObject::releaseObjects();
}

QFNotificationCenter* QFThread::getNotificationCenter()
{
    QFNotificationCenter* center = _notificationCenter.load(std::memory_order_acquire);
    if (!center) {
        center = QFNew<QFNotificationCenter>();
        // The release store lets a thread using getExistingNotificationCenter see a fully made
        // centre.
        _notificationCenter.store(center, std::memory_order_release);
    }
    return center;
}

void QFThread::setMainThread(bool flag)
{
    _isMainThread.store(flag);
}

bool QFThread::isMainThread()
{
    return _isMainThread.load();
}

void QFThread::setPriority(int32_t kind)
{
    int32_t level = levelForKind(kind);
    // Matching the thread-local slot means the caller is this thread, so the current id applies;
    // records of foreign threads have no handle and change only here.
    if (QFPlatformThreadLocalGet() == this)
        QFPlatformThreadSetPriority(QFPlatformThreadCurrentId(), level);
    else if (_handle && isRunning()) // an ended thread's id may already name another thread
        QFPlatformThreadSetPriority(QFPlatformThreadGetId(_handle), level);
}

void QFThread::terminate()
{
    QFPlatformThreadCancel(_handle);
}

uint32_t QFThread::getThreadID()
{
    return _threadId;
}

bool QFThread::isRunning()
{
    return _running.load();
}

void QFThread::pushAutoreleasePool(QFAutoreleasePool* pool)
{
    // Capacity doubles, 8 to 16 to 32; on the ninth push a 16-slot block is allocated, the 8
    // inline pointers copied, and the new pool stored at index 8.
    if (_poolCount == _poolCapacity) {
        int32_t capacity = _poolCapacity * 2;
        const size_t size = sizeof(QFAutoreleasePool*) * static_cast<size_t>(capacity);
        const bool inRecord = _pools == _poolsInRecord;
        // The inline array cannot be reallocated, so the first growth allocates and copies; later
        // growth reallocates the heap block.
        auto* grown = static_cast<QFAutoreleasePool**>(inRecord ? QFAllocateMemory(size) : QFReallocateMemory(_pools, size));
        if (!grown) {
            QFFatalError("QFThread: cannot grow the autorelease pool stack.");
            return;
        }
        if (inRecord)
            std::memcpy(grown, _poolsInRecord, sizeof _poolsInRecord);
        _pools = grown;
        _poolCapacity = capacity;
    }
    _pools[_poolCount++] = pool;
}

void QFThread::removeAutoreleasePool(QFAutoreleasePool* pool)
{
    // Normally the innermost; an outer pool released early leaves from the middle.
    for (int32_t i = _poolCount - 1; i >= 0; i--) {
        if (_pools[i] == pool) {
            // Closes the gap: with 4 pools and a match at index 1, the 2 pools above shift down
            // one; a pool not found changes nothing.
            std::memmove(_pools + i, _pools + i + 1, sizeof(QFAutoreleasePool*) * static_cast<size_t>(_poolCount - i - 1));
            _poolCount--;
            return;
        }
    }
}

QFAutoreleasePool* QFThread::getInnermostAutoreleasePool()
{
    // Null when the thread has no open pool.
    return _poolCount > 0 ? _pools[_poolCount - 1] : nullptr;
}
