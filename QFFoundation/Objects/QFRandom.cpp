/*
 * Keeps one shared atomic state that QFSeedRandom sets and QFRandom advances.
 */
#include "QFFoundation/Objects/QFRandom.h"

#include <atomic>

namespace {

constexpr uint32_t kMultiplier = 214013u;
constexpr uint32_t kIncrement = 2531011u;

std::atomic<uint32_t> gState { 1 };

} // namespace

void QFSeedRandom(uint32_t seed)
{
    gState.store(seed, std::memory_order_relaxed);
}

int32_t QFRandom()
{
    uint32_t state = gState.load(std::memory_order_relaxed);
    uint32_t next;
    // A failed exchange reloads state and retries, so concurrent draws each take a distinct step.
    do
        next = state * kMultiplier + kIncrement;
    while (!gState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    // Seed 1 gives 2745024, so the first draw is 41.
    return static_cast<int32_t>((next >> 16) & 0x7fffu);
}
