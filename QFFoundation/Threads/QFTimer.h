#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;

using QFTimerFunction = void (*)(QFObject* object);

/**
 * Calls a function with an object every interval on the thread that scheduled it, from that
 * thread's run loop (QFPlatformRunLoop, which QFApplicationRunOnce pumps), until invalidated;
 * once when not repeating. Each firing runs inside a handler frame and a fresh autorelease pool
 * with threshold 10; what it raises is logged.
 *
 * Ownership: scheduling holds a reference of its own until invalidation (a one-shot timer is
 * invalidated after it fired); the owner invalidates, then releases its own reference. The
 * object is not retained, so that an owner passing itself makes no cycle: it invalidates the
 * timer before it goes.
 *
 * Thread: scheduled on the thread whose loop fires it; invalidate is safe on any thread and
 * drops firings already due. A timer still scheduled when its thread ends is invalidated then.
 *
 * Raises "QFAssertionException" for a null function; the timer is then left unscheduled.
 *
 *     QFTimer* timer = QFRetain(QFTimer::createWithFunction(&refresh, view, 0.5, true));
 *     ...
 *     timer->invalidate();
 *     QFRelease(timer);
 */
class QFTimer : public QFObject {
public:
    /** A new autoreleased timer, already scheduled. */
    static QFTimer* createWithFunction(QFTimerFunction func, QFObject* object, double interval, bool repeats);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Schedules the timer on the calling thread's loop; a timer already scheduled is first
     *  invalidated. Intervals below 10 ms (and NaN) fire every 10 ms, as the system's timers do. */
    void initWithFunction(QFTimerFunction func, QFObject* object, double interval, bool repeats);
    /** Unschedules and gives back the scheduling reference; nothing when not scheduled. */
    void invalidate();
    bool isScheduled();

    double getInterval() const { return _interval; }
    bool repeats() const { return _repeats; }

    /** The run loop's id of the current scheduling; 0 when not scheduled. */
    uint32_t getTimerId();

private:
    void _fire();
    void _schedulingEnded(uint64_t scheduling);

    QFTimerFunction _function = nullptr;
    QFObject* _object = nullptr;
    double _interval = 0.0;
    bool _repeats = false;
    // Guarded by the timers' lock.
    uint32_t _timerId = 0;
    uint64_t _scheduling = 0; // counts schedulings, so the end of an earlier one changes nothing
};
