#pragma once

#include <cstddef>
#include <cstdint>

// Raw memory blocks and movable memory handles. Lists and storage arrays grow their element
// blocks with the raw functions; data buffers and the swap file keep their bytes in handles.

void* QFAllocateMemory(size_t size);
/** A block of count * size zero bytes (null when the product overflows or the memory is not
 *  there). Fresh pages from the system come zeroed, so a large block is not written twice. */
void* QFAllocateZeroedMemory(size_t count, size_t size);
void* QFReallocateMemory(void* pointer, size_t size);
void QFFreeMemory(void* pointer);

/** A resizable block with a lock count; a locked block must not move or change size.
 *  Its owner reads `block` directly. */
struct QFMemoryHandle {
    void* block;
    int32_t size;
    int32_t lockCount;
};

/** Size below 1 is a fatal error and answers null. */
QFMemoryHandle* QFAllocateMemoryWithSize(int32_t size);
void QFMemorySetSize(QFMemoryHandle* handle, int32_t size);
void QFMemoryFree(QFMemoryHandle* handle);
int32_t QFMemoryGetSize(QFMemoryHandle* handle);
void QFMemoryLock(QFMemoryHandle* handle);
void QFMemoryUnlock(QFMemoryHandle* handle);
bool QFMemoryIsLocked(QFMemoryHandle* handle);
/** Lock count not 0; a null handle answers false without a fatal error. */
bool QFMemoryHandleIsLocked(QFMemoryHandle* handle);
/** Handles carry no guard area here, so there is nothing to check. */
void QFMemoryCheckHandles();

/** True when less than 8 per cent of the physical memory is available. The reading is
 *  refreshed at most every quarter second and never inside an audio callback. */
bool QFIsMemoryLow();
