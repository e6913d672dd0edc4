#pragma once

#include "Platform/IPC/QFPlatformSharedMemory.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <pthread.h>

class QFPlatformSharedName;

// Mutexes and events that live inside shared memory, so threads of several processes can
// use them, and their named forms: each in a shared block of its own.
//
// Waits take whole milliseconds (negative: without end) measured on the monotonic clock, so
// a change of the wall clock neither cuts nor stretches them.

enum class QFPlatformWaitResult {
    signalled, // the event was set, or the mutex is now the caller's
    abandoned, // the mutex is the caller's; its last owner ended while it held it
    timedOut,
    failed,
};

/** True for the results that give the caller a mutex. */
inline bool QFPlatformWaitAcquired(QFPlatformWaitResult result)
{
    return result == QFPlatformWaitResult::signalled || result == QFPlatformWaitResult::abandoned;
}

/**
 * A mutex for threads of several processes. Robust: when its owner ends while holding it, the
 * next locker gets it with the answer `abandoned`. Not recursive: the owner locking it again
 * fails instead of waiting for itself. Only its owner thread can unlock it, and it must unlock
 * it before the memory holding it is unmapped: the system keeps a list of the robust mutexes
 * each thread holds, which must never lead into memory that is gone.
 */
class QFPlatformSharedMutex {
public:
    /** Sets the mutex up in place; done once, by the process that made the memory. */
    bool initialize();
    QFPlatformWaitResult lock(int32_t milliseconds);
    bool unlock();

private:
    pthread_mutex_t _mutex;
};

/**
 * An auto-reset event for threads of several processes: a set lets exactly one wait through
 * and clears itself; a set with no waiter stays until the next wait. Setting never blocks and
 * takes no lock, so it is safe on the audio thread; a process that ends in the middle of a wait
 * leaves nothing behind.
 */
class QFPlatformSharedEvent {
public:
    /** Clear; done once, by the process that made the memory. */
    void initialize();
    void set();
    void reset();
    QFPlatformWaitResult wait(int32_t milliseconds);

private:
    std::atomic<uint32_t> _state;
};

/**
 * A mutex or an event (QFPlatformSharedMutex, QFPlatformSharedEvent) under a name of its own.
 * The process that makes it sets it up before it marks it ready; others open only a ready one,
 * so none ever sees it half made.
 */
template <class Object>
class QFPlatformNamed {
public:
    /** Makes the object anew under the name (see QFPlatformSharedMemory::create). */
    bool create(const QFPlatformSharedName& name);
    /** Opens a ready object; refused (EAGAIN) while its maker is still setting it up. */
    bool open(const QFPlatformSharedName& name);
    void close()
    {
        _memory.close();
        _block = nullptr;
    }
    bool isOpen() const { return _block != nullptr; }
    Object* get() const { return &_block->object; }
    Object* operator->() const { return get(); }

private:
    static constexpr uint32_t kReady = 0x51464E4F; // "QFNO"

    struct Block {
        std::atomic<uint32_t> ready;
        Object object;
    };

    QFPlatformSharedMemory _memory;
    Block* _block = nullptr;
};

using QFPlatformNamedMutex = QFPlatformNamed<QFPlatformSharedMutex>;
using QFPlatformNamedEvent = QFPlatformNamed<QFPlatformSharedEvent>;

extern template class QFPlatformNamed<QFPlatformSharedMutex>;
extern template class QFPlatformNamed<QFPlatformSharedEvent>;
