#pragma once

#include <cstdint>

// Stand-in for the system's threads: pthreads underneath, priorities best effort.
// The framework calls only these; nothing above Platform/ touches pthreads directly.

using QFPlatformThreadFunction = void (*)(void* argument);

struct QFPlatformThreadHandle;

/** Starts a joinable thread with the default stack size; null on failure, with the system error in *error. */
QFPlatformThreadHandle* QFPlatformThreadStart(QFPlatformThreadFunction function, void* argument, int32_t* error);

/** Gives the handle back; a thread still running goes on and its resources are freed when it ends. */
void QFPlatformThreadCloseHandle(QFPlatformThreadHandle* handle);

/** Ends the thread forcibly (at its next cancellation point). */
bool QFPlatformThreadCancel(QFPlatformThreadHandle* handle);

/** The kernel's id of the thread behind the handle, 0 while it has not started yet. */
uint32_t QFPlatformThreadGetId(QFPlatformThreadHandle* handle);

uint32_t QFPlatformThreadCurrentId();
void QFPlatformThreadYield();
void QFPlatformThreadSleepMilliseconds(uint32_t milliseconds);
[[noreturn]] void QFPlatformThreadExit();

/** Sets the scheduling priority of a thread by its id; Windows-style levels from -15 (idle) to 15 (time critical). */
bool QFPlatformThreadSetPriority(uint32_t threadId, int32_t level);
/** The thread's level read back from the system: 0 for normal, and for a thread that is gone. */
int32_t QFPlatformThreadGetPriority(uint32_t threadId);
