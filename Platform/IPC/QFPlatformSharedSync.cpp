/*
 * Provides a process-shared robust mutex and an auto-reset event built on a futex word, both meant
 * to live in shared memory. QFPlatformNamed places one of them in a Block inside a named
 * QFPlatformSharedMemory, next to a ready word. The creator initializes the object and then
 * publishes the ready word with a release store. An opener accepts the block only after an acquire
 * load sees that word, so the opener never works on an object that has not finished initializing.
 */
#include "Platform/IPC/QFPlatformSharedSync.h"

#include "Platform/IPC/QFPlatformSharedName.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <type_traits>
#include <unistd.h>

namespace {

// A futex is a 32-bit word, so the atomic's address must be that word itself.
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == sizeof(uint32_t),
              "the event's word is the futex the kernel waits on");

timespec deadlineAfter(int32_t milliseconds)
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, tv_nsec = 900,000,000 and 1500 ms give 1,400,000,000 ns. That adds 2 s to
    // tv_sec and leaves tv_nsec = 400,000,000.
    int64_t nanoseconds = now.tv_nsec + static_cast<int64_t>(milliseconds % 1000) * 1000000;
    now.tv_sec += milliseconds / 1000 + nanoseconds / 1000000000;
    now.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return now;
}

// The word is shared between processes: no private futex operations.
long futexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* deadline)
{
    // FUTEX_WAIT_BITSET takes an absolute deadline on CLOCK_MONOTONIC, which matches
    // deadlineAfter. Plain FUTEX_WAIT takes a relative timeout instead.
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET, expected, deadline, nullptr,
                     FUTEX_BITSET_MATCH_ANY);
}

void futexWakeOne(std::atomic<uint32_t>* word)
{
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

} // namespace

bool QFPlatformSharedMutex::initialize()
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return false;
    // Robust makes a dead owner's lock report EOWNERDEAD instead of blocking forever. Error-check
    // makes unlocking by a thread that does not own the mutex fail.
    bool ready = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0
        && pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0
        && pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) == 0
        && pthread_mutex_init(&_mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return ready;
}

QFPlatformWaitResult QFPlatformSharedMutex::lock(int32_t milliseconds)
{
    int result;
    if (milliseconds < 0) {
        result = pthread_mutex_lock(&_mutex);
    } else {
        timespec deadline = deadlineAfter(milliseconds);
        // A monotonic deadline keeps changes to the wall clock out of the wait. A negative value
        // waits without limit.
        result = pthread_mutex_clocklock(&_mutex, CLOCK_MONOTONIC, &deadline);
    }
    switch (result) {
    case 0:
        return QFPlatformWaitResult::signalled;
    case EOWNERDEAD:
        // What the dead owner guarded may be half written; the new owner rewrites it.
        pthread_mutex_consistent(&_mutex);
        return QFPlatformWaitResult::abandoned;
    case ETIMEDOUT:
        return QFPlatformWaitResult::timedOut;
    default:
        // pthread reports errors as return values, so errno is set here.
        errno = result;
        return QFPlatformWaitResult::failed;
    }
}

bool QFPlatformSharedMutex::unlock()
{
    int result = pthread_mutex_unlock(&_mutex);
    if (result != 0)
        errno = result;
    return result == 0;
}

void QFPlatformSharedEvent::initialize()
{
    // Placement new starts the atomic's lifetime in the shared memory, with 0 meaning not set.
    new (&_state) std::atomic<uint32_t>(0);
}

void QFPlatformSharedEvent::set()
{
    // The store comes before the wake, so a waiter that is about to sleep sees 1 and does not
    // sleep. Only one waiter is woken because a single wait consumes the signal.
    _state.store(1);
    futexWakeOne(&_state);
}

void QFPlatformSharedEvent::reset()
{
    _state.store(0);
}

QFPlatformWaitResult QFPlatformSharedEvent::wait(int32_t milliseconds)
{
    // The deadline is computed once, so retries after EINTR or EAGAIN do not extend the wait. Zero
    // means a single test, and a negative value means no limit.
    timespec deadline = deadlineAfter(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        uint32_t expected = 1;
        // Exchanging 1 for 0 consumes the signal, so exactly one waiter receives each set.
        if (_state.compare_exchange_strong(expected, 0))
            return QFPlatformWaitResult::signalled;
        if (milliseconds == 0)
            return QFPlatformWaitResult::timedOut;
        // Sleeps only while the word is still 0, so a set between the test and the sleep
        // is never missed.
        if (futexWait(&_state, 0, milliseconds < 0 ? nullptr : &deadline) == -1) {
            if (errno == ETIMEDOUT) {
                // One last test catches a set that arrived at the deadline.
                expected = 1;
                return _state.compare_exchange_strong(expected, 0) ? QFPlatformWaitResult::signalled
                                                                    : QFPlatformWaitResult::timedOut;
            }
            // EAGAIN means the word was no longer 0 when the kernel checked it, and EINTR means a
            // signal interrupted the sleep. Both cases test again.
            if (errno != EAGAIN && errno != EINTR)
                return QFPlatformWaitResult::failed;
        }
    }
}

template <class Object>
bool QFPlatformNamed<Object>::create(const QFPlatformSharedName& name)
{
    close();
    if (!_memory.create(name, sizeof(Block)))
        return false;
    auto* block = static_cast<Block*>(_memory.getAddress());
    // The block is freshly zero-filled; the placement new starts the atomic's lifetime.
    new (&block->ready) std::atomic<uint32_t>(0);
    // The mutex's initialize returns bool and the event's returns nothing, so only the mutex's
    // result is checked.
    if constexpr (std::is_same_v<decltype(block->object.initialize()), bool>) {
        if (!block->object.initialize()) {
            int error = errno;
            _memory.close();
            QFPlatformDeleteSharedObject(name);
            errno = error;
            return false;
        }
    } else {
        block->object.initialize();
    }
    // The release store publishes the initialized object to openers.
    block->ready.store(kReady, std::memory_order_release);
    _block = block;
    return true;
}

template <class Object>
bool QFPlatformNamed<Object>::open(const QFPlatformSharedName& name)
{
    close();
    if (!_memory.open(name, sizeof(Block)))
        return false;
    auto* block = static_cast<Block*>(_memory.getAddress());
    if (block->ready.load(std::memory_order_acquire) != kReady) {
        _memory.close();
        // Not yet ready: the creator may still be initializing, so a retry can succeed.
        errno = EAGAIN;
        return false;
    }
    _block = block;
    return true;
}

// The template's members are defined only in this file, so each type used elsewhere is
// instantiated here.
template class QFPlatformNamed<QFPlatformSharedMutex>;
template class QFPlatformNamed<QFPlatformSharedEvent>;
