#pragma once

// Stand-in for the system's thread-local storage slot: one pointer per thread, plus a hook
// that runs when a thread ends while its slot holds a value, so records can be reclaimed.

using QFPlatformThreadExitHook = void (*)(void* value);

/** Makes the slot usable; the hook runs on each ending thread whose slot is not null. */
bool QFPlatformThreadLocalAllocate(QFPlatformThreadExitHook hook);
void QFPlatformThreadLocalFree();

void* QFPlatformThreadLocalGet();
void QFPlatformThreadLocalSet(void* value);

/** True while the ending thread's hook runs: the slot must not be filled again then. */
bool QFPlatformThreadLocalIsThreadEnding();
