#include "Platform/Threads/QFPlatformThreadLocal.h"

#include <atomic>

namespace {

std::atomic<QFPlatformThreadExitHook> gExitHook { nullptr };

// The value itself is a plain thread_local so that reading it costs one load; the guard
// object, which has a destructor and so a registration cost, is touched only on stores.
thread_local void* tValue = nullptr;
thread_local bool tEnding = false;

struct ThreadEndGuard {
    bool armed = false;
    ~ThreadEndGuard()
    {
        void* value = tValue;
        QFPlatformThreadExitHook hook = gExitHook.load(std::memory_order_acquire);
        if (!value || !hook)
            return;
        tEnding = true;
        tValue = nullptr;
        hook(value);
    }
};

thread_local ThreadEndGuard tGuard;

} // namespace

bool QFPlatformThreadLocalAllocate(QFPlatformThreadExitHook hook)
{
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
    tGuard.armed = true;
    tValue = value;
}

bool QFPlatformThreadLocalIsThreadEnding()
{
    return tEnding;
}
