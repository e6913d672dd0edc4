/*
 * Connects the run loop to the user-interface layer: it installs the observer and timer hooks,
 * records the main thread's loop, and defines the end-of-event step that runs after each event.
 * The step notifies run-loop observers at numbered stages 0 to 9. Between them it calls the
 * application's idle hook, fires queued notifications, paints the windows, drains the current pool
 * and runs the idle tasks. QFApplicationSetUpRunLoop must run on the main thread before the others
 * are used. QFApplicationRunOnce and QFApplicationRunUntil pump the current loop and make sure a
 * handled turn on the main loop is followed by one step.
 */
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Notifications/QFDistributedNotificationCenter.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Notifications/QFRunLoopObserverHooks.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTimer.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Responders/QFResponder.h"
#include "QFUserInterface/Services/QFAction.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

namespace {

// The main thread's loop, which the wake-up posts to from any thread.
std::mutex mainLoopLock;
// Guarded by mainLoopLock because wakeUpMainLoop reads it from any thread, while setup writes it
// once.
std::shared_ptr<QFPlatformRunLoop> mainLoop;

// The end-of-event step's state; main loop's thread only.
bool gInEndOfEvent = false;
QFPoint gLastMouseLocation { -1.0f, -1.0f };
uint64_t gEndOfEventSteps = 0; // counts steps, so a pump knows whether it ran one

std::shared_ptr<QFPlatformRunLoop> getMainLoop()
{
    std::lock_guard<std::mutex> lock(mainLoopLock);
    return mainLoop;
}

bool isMainLoop()
{
    std::shared_ptr<QFPlatformRunLoop> loop = getMainLoop();
    return loop && loop->isCurrent();
}

// Posts an empty task so a main loop waiting for work returns; the arguments are ignored, and it
// does nothing before setup.
void wakeUpMainLoop(uint32_t, uintptr_t, intptr_t)
{
    if (std::shared_ptr<QFPlatformRunLoop> loop = getMainLoop())
        loop->post({});
}

// Set for the step, and cleared also when an observer's raise unwinds it, so one failure does
// not end the step for the rest of the process.
class EndOfEventScope {
public:
    EndOfEventScope() { gInEndOfEvent = true; }
    ~EndOfEventScope() { gInEndOfEvent = false; }
    EndOfEventScope(const EndOfEventScope&) = delete;
    EndOfEventScope& operator=(const EndOfEventScope&) = delete;
};

bool isMouseEventType(int32_t type)
{
    return type == QFMouseDownEvent || type == QFMouseMovedEvent || type == QFMouseUpEvent;
}

// The timers' side of the user-interface layer.
void performTimerAction(QFObject* handler, QFString* actionName)
{
    // A handler that is no responder cannot take the action, so the name is only logged.
    auto* responder = dynamic_cast<QFResponder*>(handler);
    if (!responder) {
        QFLog("Action %s not handled", actionName->getCString());
        return;
    }
    QFScopedRelease<QFAction> action(QFNew<QFAction>());
    action->setName(actionName);
    responder->performAction(action.get());
}

void timerDidFire()
{
    // Only the main loop's firings get an end-of-event step; timers on other threads skip it.
    if (isMainLoop())
        QFEventLoopDidProcessEvent(QFEvent::getPeriodicEvent());
}

// What a firing raised stays in its frame; on the main loop the application decides what to
// tell the user, elsewhere (a service thread) it is logged.
void handleTimerException(QFException* exception)
{
    QFApplication* application = QFApplication::getApplication();
    if (application && isMainLoop())
        application->handleRunloopException(exception);
    else
        exception->log();
}

constexpr QFTimerHooks kTimerHooks { &performTimerAction, &timerDidFire, &handleTimerException };

} // namespace

void QFApplicationSetUpRunLoop()
{
    QFRunLoopObserverSetHooks(&QFRunLoopAddObserver, &QFRunLoopRemoveObserver);
    QFTimerSetHooks(&kTimerHooks);
    {
        std::lock_guard<std::mutex> lock(mainLoopLock);
        // currentShared takes the calling thread's loop, so this must be called on the main
        // thread.
        mainLoop = QFPlatformRunLoop::currentShared();
    }
    QFSetMainThreadWakeUpHook(&wakeUpMainLoop);
}

void QFEventLoopDidProcessEvent(QFEvent* event)
{
    // Guards against nesting: an observer, idle hook or painting that pumps events does not start
    // a second step inside this one.
    if (gInEndOfEvent)
        return;
    // Only mouse events move the recorded location, so key events keep the last mouse point.
    if (event && isMouseEventType(event->getType()))
        gLastMouseLocation = event->getMouseLocation();
    EndOfEventScope scope;
    gEndOfEventSteps++;
    QFApplication* application = QFApplication::getApplication();

    QFRunLoopNotifyObservers(0);
    if (application)
        application->idle();
    QFRunLoopNotifyObservers(1);

    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    if (center && center->hasQueuedNotifications()) {
        QFRunLoopNotifyObservers(2);
        center->fireQueuedNotifications();
        QFRunLoopNotifyObservers(3);
    }

    // The rest is the application's: its windows, panels and idle tasks.
    if (!application)
        return;
    QFRunLoopNotifyObservers(4);
    QFRunLoopNotifyObservers(5);
    application->displayAllWindowsIfNeeded();
    QFRunLoopNotifyObservers(6);

    // While a panel or modal window runs, the pool is not drained and no idle tasks run, so the
    // nested loop's objects survive.
    if (application->getPanelNestingCount() != 0 || application->getModalWindow())
        return;
    QFAutoreleasePool* pool = QFAutoreleasePool::getCurrentPool();
    // A null event comes from QFApplicationRunOnce; it drains and runs the idle tasks without
    // notifying stages 7 to 9.
    if (!event) {
        if (pool)
            pool->drain();
        application->performIdleTasks();
        return;
    }
    const int32_t type = event->getType();
    // Mouse presses, moves and periodic events leave draining and idle tasks to a later event,
    // such as the mouse release.
    if (type == QFMouseDownEvent || type == QFPeriodicEvent || type == QFMouseMovedEvent)
        return;
    if (pool) {
        QFRunLoopNotifyObservers(7);
        pool->drain();
        QFRunLoopNotifyObservers(8);
    }
    QFRunLoopNotifyObservers(9);
    application->performIdleTasks();
}

QFPoint QFEventLoopGetLastMouseLocation()
{
    return gLastMouseLocation;
}

bool QFApplicationRunOnce(double seconds)
{
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    const uint64_t stepsBefore = gEndOfEventSteps;
    // Negative seconds clamp to zero: -1 pumps only until now.
    const bool handled = loop.pump(loop.now() + std::max(seconds, 0.0));
    // A turn that handled something, such as a posted task, without an event step still gets one
    // here on the main loop.
    if (handled && isMainLoop() && gEndOfEventSteps == stepsBefore)
        QFEventLoopDidProcessEvent(nullptr);
    return handled;
}

bool QFApplicationRunUntil(double seconds, const std::function<bool()>& done)
{
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    const double deadline = loop.now() + std::max(seconds, 0.0);
    for (;;) {
        if (done())
            return true;
        const double left = deadline - loop.now();
        // Written as !(left > 0.0) so that zero, negative and NaN all end the wait as a timeout.
        if (!(left > 0.0))
            return false;
        QFApplicationRunOnce(left);
    }
}
