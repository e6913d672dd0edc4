#pragma once

#include <cstdint>

class QFRunLoopObserver;

// The event loop's side of run-loop observers: one list per activity number, made on first use
// and kept for the life of the process. Used on the thread that runs the event loop only.

/** The add hook: appends the observer to the list of its activity number, retained. */
void QFRunLoopAddObserver(QFRunLoopObserver* observer);

/** The remove hook: takes the observer out of the list of its activity number and releases it;
 *  nothing when it is not there. */
void QFRunLoopRemoveObserver(QFRunLoopObserver* observer);

/**
 * Fires the observers of one activity number, from the last registered to the first. The set
 * is taken when firing starts: an observer added meanwhile waits for the next firing, one
 * removed meanwhile is skipped if its turn has not come.
 */
void QFRunLoopNotifyObservers(int32_t activity);
