/*
 * Wraps the C heap for raw blocks and builds resizable handles on it. A handle is a separately
 * allocated header holding its block, its size and a lock count. Handle functions report a null
 * handle as a fatal error and then answer a neutral value; QFMemoryHandleIsLocked alone stays
 * quiet. QFIsMemoryLow caches the platform's memory reading in two statics and refreshes it only
 * outside audio callbacks.
 */
#include "QFFoundation/Objects/QFMemory.h"

#include "Platform/System/QFPlatformSystem.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFInterruptLevel.h"

#include <atomic>
#include <cstdlib>

void* QFAllocateMemory(size_t size)
{
    return std::malloc(size);
}

void* QFAllocateZeroedMemory(size_t count, size_t size)
{
    return std::calloc(count, size);
}

void* QFReallocateMemory(void* pointer, size_t size)
{
    return std::realloc(pointer, size);
}

void QFFreeMemory(void* pointer)
{
    std::free(pointer);
}

static bool isNil(QFMemoryHandle* handle)
{
    // Answers true after the fatal error, so each caller returns instead of reading through null.
    if (handle)
        return false;
    QFFatalError("QFMemoryHandle is nil.");
    return true;
}

QFMemoryHandle* QFAllocateMemoryWithSize(int32_t size)
{
    if (size < 1) {
        QFFatalError("QFAllocateMemoryWithSize(): size needs to be greater than 0.");
        return nullptr;
    }
    auto* handle = static_cast<QFMemoryHandle*>(QFAllocateMemory(sizeof(QFMemoryHandle)));
    if (!handle)
        return nullptr;
    handle->block = QFAllocateMemory(static_cast<size_t>(size));
    // A failed block allocation frees the header too, so a null answer leaves nothing allocated.
    if (!handle->block) {
        QFFreeMemory(handle);
        return nullptr;
    }
    handle->size = size;
    handle->lockCount = 0;
    return handle;
}

void QFMemorySetSize(QFMemoryHandle* handle, int32_t size)
{
    if (isNil(handle))
        return;
    if (size < 1) {
        QFFatalError("QFMemorySetSize(): size needs to be greater than 0.");
        return;
    }
    // When realloc fails the old block stays valid, and the handle keeps its old pointer and size.
    void* block = QFReallocateMemory(handle->block, static_cast<size_t>(size));
    if (!block) {
        QFFatalError("QFMemorySetSize(): realloc() failed.");
        return;
    }
    handle->block = block;
    handle->size = size;
}

void QFMemoryFree(QFMemoryHandle* handle)
{
    if (isNil(handle))
        return;
    QFFreeMemory(handle->block);
    QFFreeMemory(handle);
}

int32_t QFMemoryGetSize(QFMemoryHandle* handle)
{
    return isNil(handle) ? 0 : handle->size;
}

void QFMemoryLock(QFMemoryHandle* handle)
{
    if (!isNil(handle))
        handle->lockCount++;
}

void QFMemoryUnlock(QFMemoryHandle* handle)
{
    if (!isNil(handle))
        handle->lockCount--;
}

bool QFMemoryIsLocked(QFMemoryHandle* handle)
{
    return !isNil(handle) && handle->lockCount > 0;
}

bool QFMemoryHandleIsLocked(QFMemoryHandle* handle)
{
    // Quiet about a null handle, which holds nothing to lock.
    return handle && handle->lockCount != 0;
}

void QFMemoryCheckHandles()
{
}

bool QFIsMemoryLow()
{
    constexpr double kRefreshInterval = 0.25;
    static std::atomic<bool> low { false };
    static std::atomic<double> readAt { -1.0 };

    // Reading the memory status touches a file; an audio callback answers the last reading.
    if (QFGetInterruptLevel() > 0)
        return low.load(std::memory_order_relaxed);
    double now = QFGetTime();
    double last = readAt.load(std::memory_order_relaxed);
    // A negative time means nothing has been read yet; otherwise a reading younger than 0.25 s is
    // answered again.
    if (last >= 0.0 && now - last < kRefreshInterval)
        return low.load(std::memory_order_relaxed);
    readAt.store(now, std::memory_order_relaxed);
    uint64_t total = 0, available = 0;
    // Low means available below 8% of total: 1 GB free of 16 GB gives 100 < 128, which is low. A
    // failed status read counts as not low.
    bool isLow = QFPlatformGetMemoryStatus(&total, &available) && available * 100 < total * 8;
    low.store(isLow, std::memory_order_relaxed);
    return isLow;
}
