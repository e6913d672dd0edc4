#pragma once

#include "QFFoundation/Values/QFGeometry.h"

#include <functional>

class QFEvent;

// The application's event loop over the calling thread's run loop (QFPlatformRunLoop). Every
// thread that starts timers turns its own loop to fire them; the main loop (the thread set up
// with QFApplicationSetUpRunLoop, the user-interface thread) also runs the end-of-event step
// after each event and timer firing, and is woken by posts from other threads.

/**
 * Makes the calling thread's loop the main loop: installs the run-loop observer hooks, the
 * timers' hooks (actions through the responder chain, the end-of-event step after firings on
 * this thread, raised exceptions to the application's handleRunloopException) and the
 * main-thread wake-up, which from then on wakes this thread's loop. Called once, on the main
 * thread, before other threads post to it (QFUserInterfaceSetUp calls it).
 */
void QFApplicationSetUpRunLoop();

/**
 * The end-of-event step, after every input event the windows dispatch and every timer firing
 * (with the periodic event), or with no event after other work of the loop. In order: the
 * observers of activity 0, the application's idle hook, activity 1; when the default notification
 * centre has queued notifications, activity 2, their delivery, activity 3; with an application,
 * activities 4 and 5, the windows' pending painting, activity 6. Then, with an application that
 * runs no system panel and no modal window: after an event other than a mouse down, a mouse move
 * or a timer firing, activity 7, a drain of the current autorelease pool (when there is one),
 * activity 8, activity 9 and the application's idle tasks; without an event the drain and the
 * idle tasks alone. A nested call (from the idle hook, an observer) returns at once; a mouse
 * down, move or up is remembered for flags-changed events. Main loop's thread only.
 */
void QFEventLoopDidProcessEvent(QFEvent* event);

/** Where the last mouse down, move or up that went through the end-of-event step happened, on
 *  the screen; (-1, -1) before the first. */
QFPoint QFEventLoopGetLastMouseLocation();

/**
 * Pumps the calling thread's run loop for up to `seconds`: waits for its next events (due
 * timers, posts such as the main loop's wake-up, watched descriptors such as the window
 * system's connection) and handles what arrived. On the main loop, when what it handled ran no
 * end-of-event step itself (a post, unlike a timer or a window's event), it then runs the step
 * without an event: one step per pump. Answers false when the time ran out with nothing to handle.
 */
bool QFApplicationRunOnce(double seconds);

/**
 * Runs the calling thread's loop until `done` answers true (asked before waiting and after each
 * event) or `seconds` have passed; answers done's last answer.
 */
bool QFApplicationRunUntil(double seconds, const std::function<bool()>& done);
