#pragma once

#include <cstdint>

/**
 * Counts the heap allocations and frees the calling thread makes while the counter lives, so a
 * test can show that a stretch of the audio path allocates and frees nothing. It sees every
 * allocation at the C allocator (operator new and the containers included): through the
 * address sanitizer's allocator hooks in the sanitizer build, through replacements of the C
 * allocation functions that forward to the C library's own in the plain build. Allocations of
 * other threads are not counted.
 */
class QFAllocationCounter {
public:
    QFAllocationCounter();
    ~QFAllocationCounter();
    QFAllocationCounter(const QFAllocationCounter&) = delete;
    QFAllocationCounter& operator=(const QFAllocationCounter&) = delete;

    /** Ends the counting early; the figures stay. */
    void stop();
    int64_t getAllocations() const;
    int64_t getFrees() const;

private:
    int64_t _allocationsAtStart;
    int64_t _freesAtStart;
    int64_t _allocations = -1;
    int64_t _frees = -1;
};
