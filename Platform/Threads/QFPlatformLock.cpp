#include "Platform/Threads/QFPlatformLock.h"

#include <cerrno>

QFPlatformRecursiveMutex::QFPlatformRecursiveMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

QFPlatformRecursiveMutex::~QFPlatformRecursiveMutex()
{
    pthread_mutex_destroy(&_mutex);
}

QFPlatformRecursiveMutex::LockResult QFPlatformRecursiveMutex::lock()
{
    int result = pthread_mutex_lock(&_mutex);
    if (result == 0)
        return LockResult::acquired;
    if (result == EOWNERDEAD) {
        // The caller owns it now; keep it usable for later lockers.
        pthread_mutex_consistent(&_mutex);
        return LockResult::abandoned;
    }
    return LockResult::failed;
}

bool QFPlatformRecursiveMutex::tryLock()
{
    int result = pthread_mutex_trylock(&_mutex);
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(&_mutex);
        return true;
    }
    return result == 0;
}

void QFPlatformRecursiveMutex::unlock()
{
    pthread_mutex_unlock(&_mutex);
}

void QFPlatformAutoResetEvent::signal()
{
    // Notified under the mutex: a waiter that returns may free the event at once, and the
    // signalling thread must not touch it after that.
    std::lock_guard guard(_mutex);
    _signalled = true;
    _changed.notify_one();
}

void QFPlatformAutoResetEvent::wait()
{
    std::unique_lock guard(_mutex);
    _changed.wait(guard, [this] { return _signalled; });
    _signalled = false;
}
