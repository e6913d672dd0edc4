#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFDistributedNotificationCenter.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Notifications/QFRunLoopObserverHooks.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// The main thread's loop, which the wake-up posts to from any thread.
std::mutex mainLoopLock;
std::shared_ptr<QFPlatformRunLoop> mainLoop;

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

void wakeUpMainLoop(uint32_t, uintptr_t, intptr_t)
{
    if (std::shared_ptr<QFPlatformRunLoop> loop = getMainLoop())
        loop->post({});
}

} // namespace

void QFApplicationSetUpRunLoop()
{
    QFRunLoopObserverSetHooks(&QFRunLoopAddObserverHook, &QFRunLoopRemoveObserverHook);
    {
        std::lock_guard<std::mutex> lock(mainLoopLock);
        mainLoop = QFPlatformRunLoop::currentShared();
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
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    const bool handled = loop.pump(loop.now() + std::max(seconds, 0.0));
    if (handled && isMainLoop())
        QFApplicationRunIdle();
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
        if (!(left > 0.0))
            return false;
        QFApplicationRunOnce(left);
    }
}
