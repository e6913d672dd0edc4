#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFDictionary;
class QFException;
class QFLock;
class QFString;

using QFTimerFunction = void (*)(QFObject* object);

/**
 * What the user-interface layer adds to every firing; its application installs them. Each entry
 * may be null.
 * - performAction sends the named action to the handler (a responder) through its chain;
 *   without it an action timer logs "Action %s not handled".
 * - didFire runs the end-of-event step after a firing (it decides on which threads).
 * - handleException takes what a firing raised; without it the exception is logged.
 * The record is kept, not copied: pass one that lives for the process.
 */
struct QFTimerHooks {
    void (*performAction)(QFObject* handler, QFString* actionName);
    void (*didFire)();
    void (*handleException)(QFException* exception);
};

void QFTimerSetHooks(const QFTimerHooks* hooks);

/**
 * Sends a named action to a handler, or calls a function with an object, every interval on the
 * thread that started it, from that thread's run loop (QFPlatformRunLoop, which
 * QFApplicationRunOnce pumps), until invalidated; once when not repeating. Audio and other
 * non-interface timers use the function form on their own threads; the action form and the
 * end-of-event step after each firing belong to the user-interface layer, which reaches them
 * through QFTimerHooks.
 *
 * Every running timer is entered in the process's timer dictionary under its run loop id (a
 * QFNumber), guarded by the timer lock; the loop fires a timer through that dictionary
 * (QFTimerProc). A firing opens an autorelease pool with threshold 10 and a handler frame; a
 * one-shot timer invalidates itself before its action or function runs; what the action or
 * function raises stays inside that frame and goes to the handleException hook.
 *
 * Ownership: starting holds a reference of the loop's until the loop lets the timer go
 * (invalidation, the one firing of a one-shot timer, the thread's end), and the dictionary one
 * while the timer is entered; never given back while the timer fires. The handler is retained,
 * the function's object is not, so that an owner passing itself makes no cycle: it invalidates
 * the timer before it goes. At the process's end (the current task's termination handlers, which
 * a plug-in runs when its last instance goes) every timer still running is invalidated, so none
 * outlives the code it calls.
 *
 * Thread: started on the thread whose loop fires it; invalidate is safe on any thread and drops
 * firings already due. A timer still running when its thread ends is invalidated then.
 *
 * Raises "QFAssertionException" for a missing action name ("actionName != 0"), handler
 * ("handler != 0") or function ("func != 0"); the timer is then left stopped.
 *
 *     QFTimer* blink = QFRetain(QFTimer::createWithAction(QFSTR("toggleCaret"), view, 0.5, true));
 *     ...
 *     blink->invalidate();
 *     QFRelease(blink);
 */
class QFTimer : public QFObject {
public:
    /** A new autoreleased timer, started. */
    static QFTimer* createWithAction(QFString* actionName, QFObject* handler, double interval, bool repeats);
    static QFTimer* createWithFunction(QFTimerFunction func, QFObject* object, double interval, bool repeats);

    QFTimer();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Starts the timer on the calling thread's loop, sending the action to the handler (both
     *  retained); a running timer is first invalidated. The interval counts in whole
     *  milliseconds; below 10 ms (and NaN) it fires every 10 ms, as the system's timers do. */
    void initWithAction(QFString* actionName, QFObject* handler, double interval, bool repeats);
    /** The same with a function; the handler stays as it was, the action name goes. */
    void initWithFunction(QFTimerFunction func, QFObject* object, double interval, bool repeats);
    /** Stops the timer and leaves the dictionary; nothing more when it is stopped already. */
    void invalidate();
    /** One firing, as the loop runs it; nothing once the timer is invalid. */
    void fire();

    /** From start until invalidation, also when the loop could not take the timer. */
    bool isValid();
    /** Whether the loop has the timer (it has a run loop id). */
    bool isScheduled();
    double getInterval() const { return _interval; }
    /** The interval the loop runs it at, in milliseconds. */
    uint32_t getIntervalMilliseconds() const { return _intervalMilliseconds; }
    bool repeats() const { return _repeats; }
    QFString* getActionName() { return _actionName; }
    QFObject* getHandler() { return _handler; }

    /** The run loop's id; 0 when not scheduled. */
    uint32_t getTimerId();

    /** The process's timer dictionary (run loop id → timer) and its lock, made with the first
     *  timer and kept for the process. Read it only under the lock. */
    static QFDictionary* getTimerDictionary();
    static QFLock* getTimerLock();

private:
    void _start(double interval, bool repeats);
    void _schedulingEnded(uint64_t scheduling);

    QFString* _actionName = nullptr;
    QFObject* _handler = nullptr;
    QFTimerFunction _function = nullptr;
    QFObject* _functionArgument = nullptr;
    double _interval = 0.0;
    uint32_t _intervalMilliseconds = 0;
    bool _repeats = false;
    // Guarded by the timer lock.
    bool _valid = false;
    uint32_t _timerId = 0;
    uint64_t _scheduling = 0; // counts starts, so the end of an earlier one changes nothing
};

/** The loop's procedure for a timer id: fires the timer the dictionary has under it; an id of
 *  no timer does nothing. */
void QFTimerProc(uint32_t timerId);
