#include "QFFoundation/Threads/QFTimer.h"

#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

#include <mutex>

namespace {

constexpr int32_t kFiringPoolThreshold = 10;

// Guards every timer's id and scheduling count: invalidation comes from any thread.
std::mutex& timersLock()
{
    static std::mutex* const lock = new std::mutex();
    return *lock;
}

} // namespace

QFTimer* QFTimer::createWithFunction(QFTimerFunction func, QFObject* object, double interval, bool repeats)
{
    QFTimer* timer = QFAutorelease(QFNew<QFTimer>());
    timer->initWithFunction(func, object, interval, repeats);
    return timer;
}

QFClassDescription* QFTimer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFTimer", "QFObject", &QFMakeBare<QFTimer> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFTimer::releaseObjects()
{
    _function = nullptr;
    _object = nullptr;
    QFObject::releaseObjects();
}

void QFTimer::initWithFunction(QFTimerFunction func, QFObject* object, double interval, bool repeats)
{
    invalidate();
    QFAssertOr(func != 0, return);
    _function = func;
    _object = object;
    _interval = interval;
    _repeats = repeats;
    uint64_t scheduling;
    {
        std::lock_guard<std::mutex> lock(timersLock());
        scheduling = ++_scheduling;
    }
    // The scheduling's reference, given back when the loop lets the timer go (invalidation, the
    // one firing of a one-shot timer, the thread's end): never while it fires.
    retain();
    const uint32_t id = QFPlatformRunLoop::current().addTimer(
        interval, repeats, [this] { _fire(); }, [this, scheduling] { _schedulingEnded(scheduling); });
    std::lock_guard<std::mutex> lock(timersLock());
    if (id && scheduling == _scheduling)
        _timerId = id;
}

void QFTimer::_fire()
{
    // A firing that raises is logged and ends like any other: the loop and the other timers go
    // on, and a one-shot timer is still let go.
    QFGuard(
        [&] {
            QFAutoreleasePoolScope pool(kFiringPoolThreshold);
            _function(_object);
        },
        [](QFException* exception) { exception->log(); });
}

void QFTimer::_schedulingEnded(uint64_t scheduling)
{
    {
        std::lock_guard<std::mutex> lock(timersLock());
        if (scheduling == _scheduling)
            _timerId = 0;
    }
    release();
}

void QFTimer::invalidate()
{
    uint32_t id;
    {
        std::lock_guard<std::mutex> lock(timersLock());
        id = _timerId;
        _timerId = 0;
    }
    if (id)
        QFPlatformRunLoop::cancelTimer(id);
}

bool QFTimer::isScheduled()
{
    return getTimerId() != 0;
}

uint32_t QFTimer::getTimerId()
{
    std::lock_guard<std::mutex> lock(timersLock());
    return _timerId;
}
