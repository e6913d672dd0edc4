#pragma once

#include <cstdint>

/**
 * The sample window of a sound file and its cache clients: a ring of float samples whose first
 * frame is `startFrame` (-1 while it holds nothing). Frame f lives at buffer[f & mask].
 *
 * A plain record: the one who made it frees it with QFAudioIndexFifoFree. Neither is for the
 * audio thread; reading and writing the ring is, as the owner arranges.
 */
struct QFAudioIndexFifo {
    int32_t startFrame;
    /** A power of two. */
    int32_t capacity;
    /** capacity - 1. */
    int32_t mask;
    float* buffer;
};

/** The largest capacity a window may have (256 MiB of samples). */
constexpr int32_t QFAudioIndexFifoMaximumCapacity = 1 << 26;

/**
 * A new, empty window with room for at least `capacity` samples, rounded up to a power of two
 * and zeroed. Raises "QFAssertionException" for a capacity below 1 or above
 * QFAudioIndexFifoMaximumCapacity and answers null; null as well when the memory is not there.
 */
QFAudioIndexFifo* QFAudioIndexFifoCreate(int32_t capacity);

/** Frees the buffer and the record; nothing for null. */
void QFAudioIndexFifoFree(QFAudioIndexFifo* window);
