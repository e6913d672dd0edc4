#include "QFFoundation/Threads/QFTimer.h"

#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Values/QFNumber.h"

#include <atomic>
#include <memory>

namespace {

constexpr int32_t kFiringPoolThreshold = 10;

std::atomic<const QFTimerHooks*> gHooks { nullptr };

// The process's running timers by run loop id, made with the first timer and never released.
struct TimerRegistry {
    QFDictionary* dictionary = nullptr;
    QFLock* lock = nullptr;
    bool invalidatesAtTermination = false; // the task's termination handler is registered
};

TimerRegistry& timerRegistry()
{
    static TimerRegistry* const registry = [] {
        auto* made = new TimerRegistry;
        made->lock = QFNew<QFLock>();
        made->dictionary = QFNew<QFDictionary>();
        made->dictionary->setIndexed(true);
        return made;
    }();
    return *registry;
}

// A key the caller owns, so no thread needs a pool to enter or look up a timer.
QFNumber* newKey(uint32_t timerId)
{
    QFNumber* key = QFNew<QFNumber>();
    key->initWithInt(static_cast<int32_t>(timerId));
    return key;
}

uint32_t millisecondsOf(double interval)
{
    if (!(interval > 0.0))
        return 0;
    const double milliseconds = interval * 1000.0;
    return milliseconds >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(milliseconds);
}

// Runs from the current task's termination handlers: in a plug-in when its last instance goes,
// before the library may be unloaded, so no timer is left to call into code that is gone.
void invalidateRunningTimers(void*)
{
    TimerRegistry& registry = timerRegistry();
    QFScopedRelease<QFList> running(QFNew<QFList>());
    {
        QFLockScope lock(registry.lock);
        registry.invalidatesAtTermination = false;
        running->addObjectsFromList(registry.dictionary->getObjects());
    }
    for (int32_t i = 0; i < running->getCount(); i++)
        static_cast<QFTimer*>(running->getObjectAtIndex(i))->invalidate();
}

} // namespace

void QFTimerSetHooks(const QFTimerHooks* hooks)
{
    gHooks.store(hooks, std::memory_order_release);
}

QFTimer* QFTimer::createWithAction(QFString* actionName, QFObject* handler, double interval, bool repeats)
{
    QFTimer* timer = QFAutorelease(QFNew<QFTimer>());
    timer->initWithAction(actionName, handler, interval, repeats);
    return timer;
}

QFTimer* QFTimer::createWithFunction(QFTimerFunction func, QFObject* object, double interval, bool repeats)
{
    QFTimer* timer = QFAutorelease(QFNew<QFTimer>());
    timer->initWithFunction(func, object, interval, repeats);
    return timer;
}

QFTimer::QFTimer()
{
    TimerRegistry& registry = timerRegistry();
    QFAssert(registry.dictionary != 0 && registry.lock != 0);
}

QFClassDescription* QFTimer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFTimer", "QFObject", &QFMakeBare<QFTimer> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFTimer::releaseObjects()
{
    QFRelease(_actionName);
    QFRelease(_handler);
    _function = nullptr;
    _functionArgument = nullptr;
    QFObject::releaseObjects();
}

QFDictionary* QFTimer::getTimerDictionary()
{
    return timerRegistry().dictionary;
}

QFLock* QFTimer::getTimerLock()
{
    return timerRegistry().lock;
}

void QFTimer::initWithAction(QFString* actionName, QFObject* handler, double interval, bool repeats)
{
    invalidate();
    QFAssertOr(actionName != 0, return);
    QFAssertOr(handler != 0, return);
    QFAssign(_actionName, actionName);
    QFAssign(_handler, handler);
    _function = nullptr;
    _functionArgument = nullptr;
    _start(interval, repeats);
}

void QFTimer::initWithFunction(QFTimerFunction func, QFObject* object, double interval, bool repeats)
{
    invalidate();
    QFAssertOr(func != 0, return);
    _function = func;
    _functionArgument = object;
    QFRelease(_actionName);
    _start(interval, repeats);
}

void QFTimer::_start(double interval, bool repeats)
{
    _interval = interval;
    _intervalMilliseconds = millisecondsOf(interval);
    _repeats = repeats;
    TimerRegistry& registry = timerRegistry();
    uint64_t scheduling;
    {
        QFLockScope lock(registry.lock);
        _valid = true;
        scheduling = ++_scheduling;
        if (!registry.invalidatesAtTermination) {
            QFTask::getCurrentTask()->addTerminationHandler(&invalidateRunningTimers, nullptr);
            registry.invalidatesAtTermination = true;
        }
    }
    // The loop's reference, given back when the loop lets the timer go: never while it fires.
    retain();
    // The loop fires by id through the dictionary; the id is known once the loop answers, and
    // the loop fires nothing before this thread pumps it again.
    auto firedId = std::make_shared<uint32_t>(0);
    const uint32_t timerId = QFPlatformRunLoop::current().addTimer(
        _intervalMilliseconds / 1000.0, repeats, [firedId] { QFTimerProc(*firedId); },
        [this, scheduling] { _schedulingEnded(scheduling); });
    if (!timerId)
        return; // the loop has ended: the timer stays valid and never fires
    *firedId = timerId;
    bool entered = false;
    {
        QFLockScope lock(registry.lock);
        if (_valid && scheduling == _scheduling) {
            _timerId = timerId;
            QFScopedRelease<QFNumber> key(newKey(timerId));
            registry.dictionary->setObjectForKey(this, key.get());
            entered = true;
        }
    }
    // Invalidated from another thread while the loop took it.
    if (!entered)
        QFPlatformRunLoop::cancelTimer(timerId);
}

void QFTimer::_schedulingEnded(uint64_t scheduling)
{
    {
        TimerRegistry& registry = timerRegistry();
        QFLockScope lock(registry.lock);
        if (scheduling == _scheduling && _timerId) {
            // The loop dropped it with its thread: the timer is over as if invalidated. The
            // loop's reference below keeps it alive past the dictionary's.
            _valid = false;
            QFScopedRelease<QFNumber> key(newKey(_timerId));
            registry.dictionary->removeObjectForKey(key.get());
            _timerId = 0;
        }
    }
    release();
}

void QFTimer::invalidate()
{
    uint32_t timerId;
    {
        TimerRegistry& registry = timerRegistry();
        QFLockScope lock(registry.lock);
        _valid = false;
        timerId = _timerId;
        _timerId = 0;
        if (timerId) {
            QFScopedRelease<QFNumber> key(newKey(timerId));
            registry.dictionary->removeObjectForKey(key.get());
        }
    }
    // Outside the lock: letting go may run the end of the scheduling, which takes it.
    if (timerId)
        QFPlatformRunLoop::cancelTimer(timerId);
}

void QFTimer::fire()
{
    if (!isValid())
        return;
    // Alive to the end of the firing, whoever lets go of it meanwhile.
    QFScopedRelease<QFTimer> alive(QFRetain(this));
    QFAutoreleasePoolScope pool(kFiringPoolThreshold);
    if (!_repeats)
        invalidate();
    const QFTimerHooks* hooks = gHooks.load(std::memory_order_acquire);
    QFGuard(
        [&] {
            if (_handler && _actionName) {
                if (hooks && hooks->performAction)
                    hooks->performAction(_handler, _actionName);
                else
                    QFLog("Action %s not handled", _actionName->getCString());
            }
            if (_function)
                _function(_functionArgument);
            if (hooks && hooks->didFire)
                hooks->didFire();
        },
        [&](QFException* exception) {
            if (hooks && hooks->handleException)
                hooks->handleException(exception);
            else
                exception->log();
        });
}

bool QFTimer::isValid()
{
    QFLockScope lock(timerRegistry().lock);
    return _valid;
}

bool QFTimer::isScheduled()
{
    return getTimerId() != 0;
}

uint32_t QFTimer::getTimerId()
{
    QFLockScope lock(timerRegistry().lock);
    return _timerId;
}

void QFTimerProc(uint32_t timerId)
{
    QFTimer* timer;
    {
        TimerRegistry& registry = timerRegistry();
        QFLockScope lock(registry.lock);
        QFScopedRelease<QFNumber> key(newKey(timerId));
        timer = QFRetain(static_cast<QFTimer*>(registry.dictionary->getObjectForKey(key.get())));
    }
    if (!timer)
        return;
    timer->fire();
    timer->release();
}
