#pragma once

#include <cstdint>

// The process's one seedable pseudo-random generator, for every sequence that matters: the
// linear congruential rule of the C run time of the platform the system came from (state times
// 214013 plus 2531011, the draw bits 16 to 30 of the new state), so a seed gives the same
// numbers 0 to 32767 as there. It starts with seed 1, as that run time did. Any thread: each draw
// is one atomic step of the state, so threads drawing together share one sequence.
//
//     QFSeedRandom(static_cast<uint32_t>(QFGetTime()));
//     float unit = static_cast<float>(QFRandom()) / kQFRandomMaximum;

inline constexpr int32_t kQFRandomMaximum = 32767;

void QFSeedRandom(uint32_t seed);
/** The next number of the sequence, 0 to kQFRandomMaximum. */
int32_t QFRandom();
