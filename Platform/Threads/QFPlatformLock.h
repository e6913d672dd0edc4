#pragma once

#include <condition_variable>
#include <mutex>
#include <pthread.h>

// Stand-ins for the system's mutex and event objects.

/** Recursive mutex. Robust: when an owner thread ends while holding it, the next
 *  locker gets ownership and is told the mutex was abandoned. */
class QFPlatformRecursiveMutex {
public:
    enum class LockResult { acquired, abandoned, failed };

    QFPlatformRecursiveMutex();
    ~QFPlatformRecursiveMutex();
    QFPlatformRecursiveMutex(const QFPlatformRecursiveMutex&) = delete;
    QFPlatformRecursiveMutex& operator=(const QFPlatformRecursiveMutex&) = delete;

    LockResult lock();
    /** Takes the mutex only when it is free or already held by the caller. */
    bool tryLock();
    void unlock();

private:
    pthread_mutex_t _mutex;
};

/** Auto-reset event: one signal lets exactly one wait through; a signal with no waiter stays set. */
class QFPlatformAutoResetEvent {
public:
    void signal();
    void wait();

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _signalled = false;
};
