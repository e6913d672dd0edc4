#include "Platform/Threads/QFPlatformThread.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

struct QFPlatformThreadHandle {
    pthread_t thread;
    QFPlatformThreadFunction function;
    void* argument;
    std::atomic<uint32_t> id { 0 };
    // The handle is shared by the creator and the thread; the last one to let go frees it.
    std::atomic<int32_t> owners { 2 };
};

static void releaseHandle(QFPlatformThreadHandle* handle)
{
    if (handle->owners.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete handle;
}

static void* threadMain(void* raw)
{
    auto* handle = static_cast<QFPlatformThreadHandle*>(raw);
    handle->id.store(QFPlatformThreadCurrentId(), std::memory_order_release);
    QFPlatformThreadFunction function = handle->function;
    void* argument = handle->argument;
    releaseHandle(handle);
    function(argument);
    return nullptr;
}

QFPlatformThreadHandle* QFPlatformThreadStart(QFPlatformThreadFunction function, void* argument, int32_t* error)
{
    auto* handle = new (std::nothrow) QFPlatformThreadHandle;
    if (!handle) {
        *error = ENOMEM;
        return nullptr;
    }
    handle->function = function;
    handle->argument = argument;
    int result = pthread_create(&handle->thread, nullptr, threadMain, handle);
    if (result != 0) {
        *error = result;
        delete handle;
        return nullptr;
    }
    *error = 0;
    return handle;
}

void QFPlatformThreadCloseHandle(QFPlatformThreadHandle* handle)
{
    if (!handle)
        return;
    pthread_detach(handle->thread);
    releaseHandle(handle);
}

bool QFPlatformThreadCancel(QFPlatformThreadHandle* handle)
{
    return handle && pthread_cancel(handle->thread) == 0;
}

uint32_t QFPlatformThreadGetId(QFPlatformThreadHandle* handle)
{
    return handle ? handle->id.load(std::memory_order_acquire) : 0;
}

uint32_t QFPlatformThreadCurrentId()
{
    // Asked afresh each time: a forked child's thread has an id of its own.
    return static_cast<uint32_t>(gettid());
}

void QFPlatformThreadYield()
{
    sched_yield();
}

void QFPlatformThreadSleepMilliseconds(uint32_t milliseconds)
{
    timespec remaining { static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L };
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void QFPlatformThreadExit()
{
    pthread_exit(nullptr);
}

// Linux schedules ordinary threads by nice value, per thread id. Raising a thread above
// normal needs privileges; where they are missing the call fails and the thread keeps its level.
static int niceForLevel(int32_t level)
{
    switch (level) {
    case 15: return -20;
    case 2: return -10;
    case 1: return -5;
    case -1: return 5;
    case -2: return 10;
    case -15: return 19;
    default: return 0;
    }
}

bool QFPlatformThreadSetPriority(uint32_t threadId, int32_t level)
{
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceForLevel(level)) == 0;
}

int32_t QFPlatformThreadGetPriority(uint32_t threadId)
{
    // -1 is a nice value as well as the failure answer; only errno tells them apart.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    if (nice == -1 && errno != 0)
        return 0;
    if (nice <= -20) return 15;
    if (nice <= -10) return 2;
    if (nice < 0) return 1;
    if (nice == 0) return 0;
    if (nice <= 5) return -1;
    if (nice <= 10) return -2;
    return -15;
}
