#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// The stand-in for a thread's message loop: system timers, messages posted from other threads
// and the window system's connection all reach a thread through its one loop. `pump` waits in
// poll() for the first of: a watched descriptor, the next timer, a post (an eventfd wakes the
// wait) or the deadline, then handles everything that is ready. Nothing waits without a
// deadline.
//
// Each thread has its own loop, made on first use and ended with the thread: its timers, watches
// and unrun posts are dropped then, and later posts to it are refused. Timers, watches and flush
// handlers run on the loop's thread from `pump`, never inside a lock of the loop, so they may
// add, cancel or pump again (a nested wait). Adding and cancelling timers and posting are safe
// on any thread.
//
// Times are seconds on the loop's clock (CLOCK_MONOTONIC unless a test injects another); timer
// ids are non-zero 32-bit numbers, unique in the process while their timers run.
//
//     QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
//     uint32_t blink = loop.addTimer(0.5, true, [&] { caret.toggle(); });
//     loop.pump(loop.now() + 0.05);
//     loop.cancel(blink);

/** The shortest timer interval: shorter ones (and NaN) fire at this interval, as the system's
 *  timers did. */
inline constexpr double kQFPlatformRunLoopMinimumInterval = 0.01;

class QFPlatformRunLoop {
public:
    using Task = std::function<void()>;
    /** Gets the poll() events that were seen on the descriptor (0 when only `hasPending` said so). */
    using FdHandler = std::function<void(int16_t events)>;
    using Clock = std::function<double()>;

    /** The calling thread's loop. After the thread's loop has ended (during the thread's end),
     *  an ended loop that refuses everything. */
    static QFPlatformRunLoop& current();
    /** The same loop, shared: other threads keep it to post to it. */
    static std::shared_ptr<QFPlatformRunLoop> currentShared();
    /** Cancels the running timer with this id, whichever loop has it; any thread. False when no
     *  timer has that id. */
    static bool cancelTimer(uint32_t id);

    ~QFPlatformRunLoop();
    QFPlatformRunLoop(const QFPlatformRunLoop&) = delete;
    QFPlatformRunLoop& operator=(const QFPlatformRunLoop&) = delete;

    /**
     * Fires `fire` every `interval` seconds from this loop's pump (once when not repeating; the
     * timer is then over before it fires). `ended` runs once when the timer is over: cancelled,
     * fired without repeating, or dropped with its loop; never while `fire` runs, on the thread
     * that let it go last. Answers the timer's id, or 0 when the loop has ended (`ended` has
     * then run). A timer whose `fire` is running (a nested pump inside it) is not fired again
     * until it returns. Any thread.
     */
    uint32_t addTimer(double interval, bool repeats, Task fire, Task ended = {});
    /** Cancels a timer of this loop; any thread. False when it has no timer with that id. */
    bool cancel(uint32_t id);
    /** When the timer fires next on the loop's clock; false for an unknown id. */
    bool getFireTime(uint32_t id, double* time) const;

    /** Runs `task` on the loop's thread at its next pump, in the order posted, and wakes a wait
     *  at once. An empty task only wakes. Any thread; false (nothing queued) when the loop has
     *  ended. */
    bool post(Task task);
    /** Runs what was posted until now, and nothing else; answers whether anything ran. Loop's
     *  thread only. */
    bool runPostedTasks();

    /**
     * Calls `handler` from pump whenever poll() sees `events` (POLLIN, ...) or an error on `fd`,
     * and also whenever `hasPending` answers true before a wait (for a descriptor whose reader
     * buffers: the wait then does not block). The descriptor stays the caller's. Answers an id
     * for `unwatchFd`. Loop's thread only.
     */
    uint32_t watchFd(int fd, int16_t events, FdHandler handler, std::function<bool()> hasPending = {});
    void unwatchFd(uint32_t id);

    /** Runs `handler` at the end of every pump, after everything it handled: windows put what
     *  was drawn on the screen there. Loop's thread only. */
    uint32_t addFlushHandler(Task handler);
    void removeFlushHandler(uint32_t id);

    /**
     * Waits until a watched descriptor is ready, a timer is due, a post arrives or `deadline`
     * (on the loop's clock) has come, whichever is first; then handles what is ready: the
     * descriptors, the due timers (each once, in the order they fall due), the posts. Runs the
     * flush handlers last. A deadline already past looks once without waiting. Answers whether
     * anything was handled. Loop's thread only.
     */
    bool pump(double deadline);

    double now() const;
    /** Milliseconds on the loop's clock, wrapping at 2^32 (a tick count). */
    uint32_t tickCountMs() const;
    /** Replaces the clock (a test's): timers and deadlines read it from then on. Null restores
     *  CLOCK_MONOTONIC. Set it before adding timers. */
    void setClock(Clock clock);

    bool isCurrent() const;
    bool hasEnded() const;

private:
    struct State;
    friend struct QFPlatformRunLoopThread;
    friend struct QFPlatformRunLoopTimerIds;

    QFPlatformRunLoop();
    /** The thread's end: drops timers, watches and posts, and refuses everything from then on. */
    void _end();
    bool _handleDescriptors(double timeout);
    bool _fireDueTimers();

    std::unique_ptr<State> _state;
};
