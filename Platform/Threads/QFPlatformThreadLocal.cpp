#include "Platform/Threads/QFPlatformThreadLocal.h"

#include <atomic>
#include <pthread.h>

namespace {

std::atomic<QFPlatformThreadExitHook> gExitHook { nullptr };

// The value itself is a plain thread_local so that reading it costs one load.
thread_local void* tValue = nullptr;
thread_local bool tEnding = false;

// A thread's end is noticed through a key of the thread library, not through a thread_local
// with a destructor: the C++ runtime allocates when such an object is first touched on a
// thread, and that first touch may come on the host's audio thread. Storing a key's value
// allocates nothing for the first keys of a process, which this one is among.
void endThread(void* value)
{
    QFPlatformThreadExitHook hook = gExitHook.load(std::memory_order_acquire);
    if (!value || !hook || value != tValue)
        return;
    tEnding = true;
    tValue = nullptr;
    hook(value);
}

pthread_key_t endKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t made {};
        pthread_key_create(&made, &endThread);
        return made;
    }();
    return key;
}

} // namespace

bool QFPlatformThreadLocalAllocate(QFPlatformThreadExitHook hook)
{
    endKey();
    gExitHook.store(hook, std::memory_order_release);
    return true;
}

void QFPlatformThreadLocalFree()
{
    gExitHook.store(nullptr, std::memory_order_release);
}

void* QFPlatformThreadLocalGet()
{
    return tValue;
}

void QFPlatformThreadLocalSet(void* value)
{
    if (tEnding)
        return;
    tValue = value;
    pthread_setspecific(endKey(), value);
}

bool QFPlatformThreadLocalIsThreadEnding()
{
    return tEnding;
}
