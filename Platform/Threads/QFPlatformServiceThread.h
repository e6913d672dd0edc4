#pragma once

// Stand-in for the host's window message loop. On the platform the design came from, a
// plug-in's timers fire from the message loop of the host's user-interface thread; Linux hosts
// run no such loop for a plug-in. So the platform layer keeps one service thread per process
// that turns its own run loop (QFPlatformRunLoop) through the framework's headless loop, and
// the layers above schedule their non-UI timers on it. Nothing above Platform/ starts a thread
// of its own in the plug-in.

/** One turn of the loop: pumps the thread's run loop for up to `seconds` and handles what came.
 *  Runs on the service thread. */
using QFPlatformServiceTurn = void (*)(double seconds);

/** How long one turn waits at most. A stop or a perform wakes a turn that waits in the run loop
 *  at once; a turn that does not pump holds them up to this long. */
constexpr double kPlatformServiceTurnSeconds = 0.01;

/**
 * Starts the process's service thread, which calls `turn` until stopped. Nothing when it runs
 * already (the first turn function stays). While another thread stops it, waits for that stop
 * and starts it again. False when the thread could not be started.
 */
bool QFPlatformServiceThreadStart(QFPlatformServiceTurn turn);

/** Ends the service thread after its current turn and waits until it has ended; nothing when
 *  none runs. Callers that stop it at once all wait for the one end. Not from the service
 *  thread itself (false there, and the thread goes on). */
bool QFPlatformServiceThreadStop();

bool QFPlatformServiceThreadIsRunning();
bool QFPlatformServiceThreadIsCurrent();

/**
 * Runs work(argument) on the service thread, posted to its run loop (it runs from the turn's
 * pump, else between two turns), and waits until it has run, so that what it schedules belongs
 * to that thread's loop. At once on the service thread itself.
 * False, with nothing run, when no service thread runs. The work may run outside any turn, so
 * it opens its own handler frame and autorelease pool where it needs them.
 */
bool QFPlatformServiceThreadPerform(void (*work)(void* argument), void* argument);

/**
 * As QFPlatformServiceThreadPerform, without waiting: the work runs later, between two turns
 * (at once on the service thread itself), so a caller holding locks cannot wait on a turn
 * that waits on them. Work queued when the thread stops still runs before it ends. False, with
 * nothing queued, when no service thread runs.
 */
bool QFPlatformServiceThreadPost(void (*work)(void* argument), void* argument);
