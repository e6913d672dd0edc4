#pragma once

#include <cstdint>

/** Seconds from a fixed origin as a double; only differences mean anything. Never decreases. */
double QFGetTime();

/** Audio callbacks raise the interrupt level around their work; leaving never goes below 0. */
void QFEnterInterruptLevel();
void QFLeaveInterruptLevel();
int32_t QFGetInterruptLevel();
