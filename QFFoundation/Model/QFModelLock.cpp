#include "QFFoundation/Model/QFModelLock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

std::recursive_mutex& modelMutex()
{
    // Made on first use and never destroyed: threads of other instances may still take it
    // while the process ends.
    static std::recursive_mutex* const mutex = new std::recursive_mutex;
    return *mutex;
}

// The holder, published for the checks of other threads; the default id means none.
std::atomic<std::thread::id> holder {};
thread_local int32_t depth = 0;

} // namespace

void QFModelLock::lock()
{
    modelMutex().lock();
    if (depth++ == 0)
        holder.store(std::this_thread::get_id(), std::memory_order_release);
}

void QFModelLock::unlock()
{
    if (depth <= 0)
        return;
    if (--depth == 0)
        holder.store(std::thread::id {}, std::memory_order_release);
    modelMutex().unlock();
}

bool QFModelLock::isHeldByCurrentThread()
{
    return depth > 0;
}

bool QFModelLock::isHeldByAnotherThread()
{
    const std::thread::id owner = holder.load(std::memory_order_acquire);
    return owner != std::thread::id {} && owner != std::this_thread::get_id();
}
