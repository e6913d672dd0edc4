#pragma once

#include <cstdint>

// How deep the calling code sits in audio callbacks. Callbacks raise the level around their
// work, so code below can tell that it must not block, allocate or read system state (the
// memory-low test answers its last reading there). One process-wide count, atomic, callable
// from any thread.

void QFEnterInterruptLevel();
/** Never goes below 0. */
void QFLeaveInterruptLevel();
int32_t QFGetInterruptLevel();
