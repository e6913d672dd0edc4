#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <atomic>
#include <cstdint>

class QFAutoreleasePool;
class QFNotificationCenter;
struct QFExceptionHandlerFrame;
struct QFPlatformThreadHandle;

/** Priority kinds; any other value is normal. */
enum QFThreadPriority : int32_t {
    QFThreadPriorityAboveNormal = 0,
    QFThreadPriorityBelowNormal = 1,
    QFThreadPriorityHighest = 2,
    QFThreadPriorityIdle = 3,
    QFThreadPriorityLowest = 4,
    QFThreadPriorityTimeCritical = 63,
};

/**
 * The framework's record of one system thread: its autorelease-pool stack, its chain of
 * exception handler frames and the rest of the per-thread state. Threads started with
 * detachNewThread get their record at start; threads the host or a driver made get one on their
 * first getCurrentThread, which is reclaimed when that thread ends. The map lists the threads
 * that run: a started thread leaves it when its function ends, though its creator keeps the record.
 *
 * The per-thread state is used by its own thread only; the main-thread flag and the map are shared.
 */
class QFThread : public QFObject {
public:
    using Function = void (*)(void* argument);

    QFThread();
    ~QFThread() override;

    /** The calling thread's record; null only while its thread ends or when the map is full. */
    static QFThread* getCurrentThread();
    /** Starts a thread that runs `function` inside a handler frame and a pool. Answers once the new
     *  thread is in the map; the record belongs to the caller (null when the start failed). */
    static QFThread* detachNewThread(Function function, void* argument);
    static void yield();
    /** Sleeps whole milliseconds, cut toward zero. */
    static void sleepForSeconds(double seconds);
    [[noreturn]] static void exit();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    void setMainThread(bool flag);
    bool isMainThread();
    /** Best effort; a foreign thread's priority is set only from the thread itself. */
    void setPriority(int32_t kind);
    /** Ends the thread forcibly. */
    void terminate();
    uint32_t getThreadID();
    bool isRunning();

    QFExceptionHandlerFrame* getInnermostHandlerFrame() { return _innermostFrame; }
    void setInnermostHandlerFrame(QFExceptionHandlerFrame* frame) { _innermostFrame = frame; }

    void pushAutoreleasePool(QFAutoreleasePool* pool);
    void removeAutoreleasePool(QFAutoreleasePool* pool);
    QFAutoreleasePool* getInnermostAutoreleasePool();
    int32_t getAutoreleasePoolCount() { return _poolCount; }

    /** The thread's own notification centre, made on the first request; call on this thread. */
    QFNotificationCenter* getNotificationCenter();
    /** The centre when it was made, else null; other threads call it under the map lock. */
    QFNotificationCenter* getExistingNotificationCenter() { return _notificationCenter.load(std::memory_order_acquire); }


private:
    friend void QFThreadStartRoutine(void* record);
    friend void QFThreadSetId(QFThread* thread, uint32_t threadId);

    uint32_t _threadId = 0;
    Function _startFunction = nullptr;
    void* _startArgument = nullptr;
    // The first pools stand in the record itself, so the pools a thread opens as it enters the
    // framework (the host's audio thread among them) take no memory beyond the record's.
    static constexpr int32_t kPoolsInRecord = 8;
    QFAutoreleasePool* _poolsInRecord[kPoolsInRecord] {};
    QFAutoreleasePool** _pools = _poolsInRecord; // innermost last; not retained
    int32_t _poolCount = 0;
    int32_t _poolCapacity = kPoolsInRecord;
    QFExceptionHandlerFrame* _innermostFrame = nullptr;
    std::atomic<bool> _isMainThread { false };
    std::atomic<bool> _running { false };
    std::atomic<QFNotificationCenter*> _notificationCenter { nullptr };
    QFPlatformThreadHandle* _handle = nullptr;
};

// Thread-local storage, set up by the library's load step (and on first use otherwise).
bool QFThreadAllocateLocalStorage();
void QFThreadFreeLocalStorage();
bool QFThreadIsLocalStorageReady();
int32_t QFThreadGetLocalStorageIndex();

/** One entry of the process-wide map of known threads. */
struct QFThreadMapEntry {
    uint32_t threadId;
    QFThread* thread;
    bool used;
};

constexpr int32_t kQFThreadMapCapacity = 1024;

void QFThreadMapSetUp();
void QFThreadMapLock();
void QFThreadMapUnlock();
QFThreadMapEntry* QFThreadMapFindThreadID(uint32_t threadId);
/** Null when all entries are used. */
QFThreadMapEntry* QFThreadMapFindOrAddThreadID(uint32_t threadId);
/** Takes no lock: its caller holds the map lock. */
QFThreadMapEntry* QFThreadMapAddThread(QFThread* thread);
void QFThreadMapRemoveThread(QFThread* thread);
/** Neither takes the lock; call them between QFThreadMapLock and QFThreadMapUnlock. */
int32_t QFThreadMapGetCount();
QFThread* QFThreadMapGetThreadAtIndex(int32_t index);
