#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFDistributedNotificationCenter.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Notifications/QFRunLoopObserverHooks.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Threads/QFTimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace {

// What other threads reach of a thread's loop: its wake-up flag. Shared, so that a wake-up
// posted while the loop's thread ends still finds it.
struct LoopState {
    std::mutex lock;
    std::condition_variable wakeUpChanged;
    bool wakeUp = false;
};

std::shared_ptr<LoopState>& currentLoopState()
{
    thread_local std::shared_ptr<LoopState> state = std::make_shared<LoopState>();
    return state;
}

std::mutex mainLoopLock;
std::shared_ptr<LoopState> mainLoopState;

std::shared_ptr<LoopState> getMainLoopState()
{
    std::lock_guard<std::mutex> lock(mainLoopLock);
    return mainLoopState;
}

bool isMainLoop()
{
    return getMainLoopState() == currentLoopState();
}

void wakeUpMainLoop(uint32_t, uintptr_t, intptr_t)
{
    std::shared_ptr<LoopState> state = getMainLoopState();
    if (!state)
        return;
    {
        std::lock_guard<std::mutex> lock(state->lock);
        state->wakeUp = true;
    }
    state->wakeUpChanged.notify_all();
}

bool takeWakeUp(LoopState& state)
{
    std::lock_guard<std::mutex> lock(state.lock);
    const bool wakeUp = state.wakeUp;
    state.wakeUp = false;
    return wakeUp;
}

void waitForWakeUp(LoopState& state, double seconds)
{
    std::unique_lock<std::mutex> lock(state.lock);
    state.wakeUpChanged.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return state.wakeUp; });
}

} // namespace

void QFApplicationSetUpRunLoop()
{
    QFRunLoopObserverSetHooks(&QFRunLoopAddObserverHook, &QFRunLoopRemoveObserverHook);
    {
        std::lock_guard<std::mutex> lock(mainLoopLock);
        mainLoopState = currentLoopState();
    }
    QFSetMainThreadWakeUpHook(&wakeUpMainLoop);
}

void QFApplicationRunIdle()
{
    QFRunLoopFireObservers(0);
    QFRunLoopFireObservers(1);
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    if (center && center->hasQueuedNotifications()) {
        QFRunLoopFireObservers(2);
        center->fireQueuedNotifications();
        QFRunLoopFireObservers(3);
    }
    QFRunLoopFireObservers(4);
    QFRunLoopFireObservers(5);
    QFRunLoopFireObservers(6);
    QFRunLoopFireObservers(7);
    QFRunLoopFireObservers(8);
    QFRunLoopFireObservers(9);
    QFApplicationCloseCurrentUndoFrame();
}

void QFApplicationCloseCurrentUndoFrame()
{
    if (QFUndoManager* manager = QFUndoManager::getCurrentUndoManager())
        manager->closeFrame();
}

bool QFApplicationRunOnce(double seconds)
{
    LoopState& state = *currentLoopState();
    const double deadline = QFGetTime() + std::max(seconds, 0.0);
    for (;;) {
        const bool wokenUp = takeWakeUp(state);
        const bool fired = QFTimerFireDueTimers();
        if (wokenUp || fired) {
            if (isMainLoop())
                QFApplicationRunIdle();
            return true;
        }
        const double now = QFGetTime();
        if (!(now < deadline))
            return false;
        waitForWakeUp(state, std::min(deadline, QFTimerGetNextFireTime()) - now);
    }
}

bool QFApplicationRunUntil(double seconds, const std::function<bool()>& done)
{
    const double deadline = QFGetTime() + std::max(seconds, 0.0);
    for (;;) {
        if (done())
            return true;
        const double left = deadline - QFGetTime();
        if (!(left > 0.0))
            return false;
        QFApplicationRunOnce(left);
    }
}
