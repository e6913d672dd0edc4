/*
 * Creates and frees sample-window records. The capacity is rounded up to a power of two so that a
 * frame maps to its slot with a mask instead of a division.
 */
#include "QFAudio/Formats/QFAudioIndexFifo.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <bit>
#include <cstddef>

QFAudioIndexFifo* QFAudioIndexFifoCreate(int32_t capacity)
{
    QFAssertOr(capacity > 0 && capacity <= QFAudioIndexFifoMaximumCapacity, return nullptr);
    // For example, 1000 becomes 1024 and 1024 stays 1024; the largest, 2^26, still fits in int32.
    const auto rounded = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(capacity)));
    // Its maker fills a window at once; the system's zeroed pages spare a first pass over it.
    auto* buffer = static_cast<float*>(QFAllocateZeroedMemory(static_cast<size_t>(rounded), sizeof(float)));
    auto* window = static_cast<QFAudioIndexFifo*>(QFAllocateMemory(sizeof(QFAudioIndexFifo)));
    // If either allocation failed, both are freed and null is returned.
    if (!buffer || !window) {
        QFFreeMemory(buffer);
        QFFreeMemory(window);
        return nullptr;
    }
    *window = QFAudioIndexFifo { -1, rounded, rounded - 1, buffer };
    return window;
}

void QFAudioIndexFifoFree(QFAudioIndexFifo* window)
{
    if (!window)
        return;
    QFFreeMemory(window->buffer);
    QFFreeMemory(window);
}
