#pragma once

#include <cstdint>

// Stand-ins for the system's clock and memory status.

/** Seconds since an arbitrary fixed origin (boot); never decreases. */
double QFPlatformMonotonicSeconds();

/** Total and available physical memory in bytes ("available" counts reclaimable caches);
 *  false when the system does not tell. Reads a file: never call it on the audio thread. */
bool QFPlatformGetMemoryStatus(uint64_t* total, uint64_t* available);
