/*
 * Counts, process-wide and atomically, how deeply callers sit in audio callbacks; leaving never
 * takes the count below zero.
 */
#include "QFFoundation/Objects/QFInterruptLevel.h"

#include <atomic>

namespace {
std::atomic<int32_t> gInterruptLevel { 0 };
}

void QFEnterInterruptLevel()
{
    gInterruptLevel.fetch_add(1, std::memory_order_relaxed);
}

void QFLeaveInterruptLevel()
{
    int32_t level = gInterruptLevel.load(std::memory_order_relaxed);
    // Retries until no other thread changed the count between the load and the swap.
    while (!gInterruptLevel.compare_exchange_weak(level, level > 0 ? level - 1 : 0, std::memory_order_relaxed)) {
    }
}

int32_t QFGetInterruptLevel()
{
    return gInterruptLevel.load(std::memory_order_relaxed);
}
