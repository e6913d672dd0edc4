#include "QFFoundation/Threads/QFTimer.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

// Invalidates the timers of a thread that ends.
void QFTimerDropThreadTimers(uint64_t thread);

namespace {

// The system's timers never fire faster than this.
constexpr double kMinimumInterval = 0.01;
constexpr int32_t kFiringPoolThreshold = 10;

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

// Every scheduled timer of the process, each holding its scheduling reference.
std::vector<QFTimer*>& registry()
{
    static std::vector<QFTimer*> timers;
    return timers;
}

double schedulingInterval(double interval)
{
    return std::isnan(interval) || interval < kMinimumInterval ? kMinimumInterval : interval;
}

// The thread a timer belongs to. The system reuses an ended thread's id for a later thread, so
// each thread gets a number of its own on first use; when the thread ends, its record lets go
// of the timers it still had scheduled, which no loop would ever fire again.
class ThreadTimers {
public:
    ThreadTimers()
    {
        static std::atomic<uint64_t> last { 0 };
        number = ++last;
    }
    ~ThreadTimers() { QFTimerDropThreadTimers(number); }
    uint64_t number;
};

uint64_t currentThreadNumber()
{
    thread_local ThreadTimers thread;
    return thread.number;
}

struct DueFiring {
    QFTimer* timer;
    uint64_t generation;
};

// Holds a reference to each timer of one batch, so invalidation during the batch cannot free
// one before its turn; gives them back also when a firing raises.
class DueBatch {
public:
    ~DueBatch()
    {
        for (DueFiring& firing : firings)
            firing.timer->release();
    }
    std::vector<DueFiring> firings;
};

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
    retain();
    const uint64_t thread = currentThreadNumber();
    std::lock_guard<std::mutex> lock(registryLock());
    _thread = thread;
    _fireTime = QFGetTime() + schedulingInterval(interval);
    _scheduled = true;
    registry().push_back(this);
}

void QFTimer::invalidate()
{
    {
        std::lock_guard<std::mutex> lock(registryLock());
        if (!_scheduled)
            return;
        std::vector<QFTimer*>& timers = registry();
        timers.erase(std::find(timers.begin(), timers.end(), this));
        _scheduled = false;
        _generation++;
    }
    release();
}

bool QFTimer::isScheduled()
{
    std::lock_guard<std::mutex> lock(registryLock());
    return _scheduled;
}

bool QFTimerFireDueTimers()
{
    DueBatch batch;
    const uint64_t thread = currentThreadNumber();
    {
        std::lock_guard<std::mutex> lock(registryLock());
        const double now = QFGetTime();
        for (QFTimer* timer : registry()) {
            if (timer->_thread != thread || timer->_fireTime > now)
                continue;
            timer->retain();
            batch.firings.push_back({ timer, timer->_generation });
            // A one-shot timer is invalidated once it has fired.
            timer->_fireTime = timer->_repeats ? now + schedulingInterval(timer->_interval) : std::numeric_limits<double>::infinity();
        }
    }
    bool fired = false;
    for (const DueFiring& firing : batch.firings) {
        QFTimer* timer = firing.timer;
        {
            std::lock_guard<std::mutex> lock(registryLock());
            if (!timer->_scheduled || timer->_generation != firing.generation)
                continue;
        }
        fired = true;
        // A firing that raises is logged and ends like any other: the loop and the batch's
        // other timers go on, and a one-shot timer is still let go.
        QFGuard(
            [&] {
                QFAutoreleasePoolScope pool(kFiringPoolThreshold);
                timer->_function(timer->_object);
            },
            [](QFException* exception) { exception->log(); });
        if (!timer->_repeats) {
            bool sameScheduling;
            {
                std::lock_guard<std::mutex> lock(registryLock());
                sameScheduling = timer->_generation == firing.generation;
            }
            if (sameScheduling)
                timer->invalidate();
        }
    }
    return fired;
}

double QFTimerGetNextFireTime()
{
    const uint64_t thread = currentThreadNumber();
    double next = std::numeric_limits<double>::infinity();
    std::lock_guard<std::mutex> lock(registryLock());
    for (QFTimer* timer : registry()) {
        if (timer->_thread == thread)
            next = std::min(next, timer->_fireTime);
    }
    return next;
}

void QFTimerDropThreadTimers(uint64_t thread)
{
    std::vector<QFTimer*> ended;
    {
        std::lock_guard<std::mutex> lock(registryLock());
        for (QFTimer* timer : registry()) {
            if (timer->_thread == thread)
                ended.push_back(QFRetain(timer));
        }
    }
    // Invalidated outside the lock: giving back the scheduling reference may end the timer.
    for (QFTimer* timer : ended) {
        timer->invalidate();
        timer->release();
    }
}
