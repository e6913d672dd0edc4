#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFDictionary;
class QFRunLoopObserver;

/** The activity numbers of one event-loop pass run from 0 to this count minus one. */
inline constexpr int32_t kQFRunLoopActivityCount = 10;

/**
 * Told when a run-loop observer fires. A class that wants to be told derives from it next to
 * QFObject, so that the observer can keep the object alive.
 */
class QFRunLoopObserverDelegate {
public:
    /** Does nothing unless overridden. */
    virtual void runLoopObserverDidFire(QFRunLoopObserver* observer, int32_t activity);

protected:
    ~QFRunLoopObserverDelegate() = default;
};

using QFRunLoopObserverCallback = void (*)(QFRunLoopObserver* observer, int32_t activity);
using QFRunLoopObserverHook = void (*)(QFRunLoopObserver* observer);

/**
 * Calls foundation and model code back at one point (an activity number) of the application's
 * event loop without depending on the user-interface layer. The application installs the add
 * and remove hooks with QFRunLoopObserverSetHooks and fires the observers of an activity when
 * its loop reaches it; without hooks, adding an observer does nothing.
 *
 * Ownership: the observer retains its delegate and its user info; the application's list
 * retains the observer while it is registered, so its owner removes it before letting go.
 *
 * Thread: no lock; observers are set up, registered, removed and fired on the thread that runs
 * the event loop.
 *
 * Raises "QFAssertionException" when the activity changes while registered or lies outside
 * 0..9, and for a delegate that is not a QFObject; the observer is then left unchanged.
 *
 *     QFRunLoopObserver* observer = QFNew<QFRunLoopObserver>();
 *     observer->setActivities(4);
 *     observer->setCallback(&refreshAfterEvent);
 *     observer->addToRunLoop();
 *     ...
 *     observer->removeFromRunLoop();
 *     QFRelease(observer);
 */
class QFRunLoopObserver : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    int32_t getActivities() const { return _activity; }
    void setActivities(int32_t activity);
    void setCallback(QFRunLoopObserverCallback callback);
    /** Retains the object behind the interface; null drops the delegate. */
    void setDelegate(QFRunLoopObserverDelegate* delegate);
    /** Made empty on first use; not retained for the caller. */
    QFDictionary* getUserInfo();

    bool isRegistered() const { return _registered; }
    /** Registers through the add hook; false, and nothing happens, while no hook is installed.
     *  An observer already registered stays registered once. */
    bool addToRunLoop();
    /** Unregisters through the remove hook; nothing while no hook is installed. */
    void removeFromRunLoop();
    /** Tells the delegate, then calls the callback, each when present. */
    void fire(int32_t activity);

private:
    int32_t _activity = 0;
    QFRunLoopObserverCallback _callback = nullptr;
    QFRunLoopObserverDelegate* _delegate = nullptr;
    QFObject* _delegateObject = nullptr;
    bool _registered = false;
    QFDictionary* _userInfo = nullptr;
};

/** Installs the process-wide add and remove hooks; either may be null. */
void QFRunLoopObserverSetHooks(QFRunLoopObserverHook addHook, QFRunLoopObserverHook removeHook);
