#pragma once

#include <functional>

// The application's event loop over the calling thread's run loop (QFPlatformRunLoop). Every
// thread that schedules timers runs its own loop to fire them; the main loop (the thread set up
// with QFApplicationSetUpRunLoop) also runs the idle pass after each event and is woken by posts
// from other threads.

/**
 * Makes the calling thread's loop the main loop: installs the run-loop observer hooks and the
 * main-thread wake-up, which from then on wakes this thread's loop. Called once, on the main
 * thread, before other threads post to it.
 */
void QFApplicationSetUpRunLoop();

/**
 * One idle pass of the main loop, firing the run-loop observers of activities 0 and 1; when the
 * thread's default notification centre has queued notifications, 2, their delivery and 3; then
 * 4, 5, 6 (nothing is painted without windows), 7, 8, 9; and last closes the current undo
 * frame. Runs on the main loop's thread.
 */
void QFApplicationRunIdle();

/**
 * Pumps the calling thread's run loop for up to `seconds`: waits for its next events (due
 * timers, posts such as the main loop's wake-up, watched descriptors such as the window
 * system's connection) and handles what arrived, then on the main loop runs the idle pass.
 * Answers false when the time ran out with nothing to handle.
 */
bool QFApplicationRunOnce(double seconds);

/**
 * Runs the calling thread's loop until `done` answers true (asked before waiting and after each
 * event) or `seconds` have passed; answers done's last answer.
 */
bool QFApplicationRunUntil(double seconds, const std::function<bool()>& done);

/** Closes the current frame of the process's current undo manager, when one is set, so that
 *  everything registered for undo since the last call becomes one undo step. */
void QFApplicationCloseCurrentUndoFrame();
