/*
 * Keeps a stack of pools for each thread; each pool holds an array of autoreleased objects and
 * later releases them in bulk. A pool pushes itself onto the current thread in initObject. In
 * releaseObjects it releases everything pending and then pops itself. A drain releases once the
 * pending count reaches the threshold, or at any count when memory is low. _releasePending repeats
 * its rounds, so objects autoreleased by those releases are caught too. On the main thread, a
 * finished drain then asks the retain-cycle detector to check its candidates.
 */
#include "QFFoundation/Objects/QFAutoreleasePool.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Objects/QFRetainCycleDetector.h"
#include "QFFoundation/Threads/QFThread.h"

#include <cstring>

namespace {
// The size of the first reservation when the array is empty, and the lowest size setCapacity asks
// for.
constexpr int32_t kDefaultCapacity = 1024;
}

QFAutoreleasePool::~QFAutoreleasePool()
{
    // Frees the pending array in case the pool is destroyed without releaseObjects having cleared
    // it.
    QFFreeMemory(_pending);
}

QFAutoreleasePool* QFAutoreleasePool::getCurrentPool()
{
    QFThread* thread = QFThread::getCurrentThread();
    return thread ? thread->getInnermostAutoreleasePool() : nullptr;
}

QFClassDescription* QFAutoreleasePool::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAutoreleasePool", "QFObject", &QFMakeBare<QFAutoreleasePool> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFAutoreleasePool::initObject()
{
    QFObject::initObject();
    if (QFThread* thread = QFThread::getCurrentThread())
        thread->pushAutoreleasePool(this);
    // With a threshold of 1, a drain releases as soon as anything is pending.
    _threshold = 1;
}

QFObject* QFAutoreleasePool::autorelease()
{
    QFLog("Cannot autorelease an QFAutoreleasePool");
    return this;
}

void QFAutoreleasePool::releaseObjects()
{
    // A pool never ends with pending objects, whatever its threshold.
    _releasePending(1);
    _checkRetainCycles();
    if (QFThread* thread = QFThread::getCurrentThread())
        thread->removeAutoreleasePool(this);
    QFFreeMemory(_pending);
    _pending = nullptr;
    _pendingCapacity = 0;
    QFObject::releaseObjects();
}

void QFAutoreleasePool::_reserve(int32_t capacity)
{
    if (capacity <= _pendingCapacity)
        return;
    auto* grown = static_cast<QFObject**>(QFReallocateMemory(_pending, sizeof(QFObject*) * static_cast<size_t>(capacity)));
    if (!grown) {
        // If QFFatalError returns, the pool keeps its old array and capacity.
        QFFatalError("QFAutoreleasePool: cannot make room for %d objects.", capacity);
        return;
    }
    _pending = grown;
    _pendingCapacity = capacity;
}

void QFAutoreleasePool::addObject(QFObject* autoreleasedObject)
{
    QFAssertOr(autoreleasedObject, return);
    if (!QFObjectIsValid(autoreleasedObject)) {
        QFLog("Autoreleasing damaged object");
        return;
    }
    if (_pendingCount == _pendingCapacity) {
        // Capacity doubles once it is in use: the 1025th object grows the array from 1024 to 2048
        // entries.
        _reserve(_pendingCapacity ? _pendingCapacity * 2 : kDefaultCapacity);
        // If the array is still full here, the grow failed and the object is not recorded.
        if (_pendingCount == _pendingCapacity)
            return;
    }
    _pending[_pendingCount++] = autoreleasedObject;
}

void QFAutoreleasePool::setNumberOfObjects(int32_t numberOfObjects)
{
    QFAssertOr(numberOfObjects >= 1, return);
    _threshold = numberOfObjects;
}

int32_t QFAutoreleasePool::getNumberOfObjects()
{
    return _threshold;
}

void QFAutoreleasePool::setCapacity(int32_t capacity)
{
    // Requests below 1024 are raised to 1024; _reserve ignores sizes it already holds, so the
    // array never shrinks.
    _reserve(capacity > kDefaultCapacity ? capacity : kDefaultCapacity);
}

int32_t QFAutoreleasePool::getPendingCount()
{
    // During a drain the objects before the cursor are already released, so only those after it
    // count as pending.
    return _pendingCount - _cursor;
}

void QFAutoreleasePool::_releasePending(int32_t threshold)
{
    // Released in place, so a drain allocates nothing. Objects autoreleased by these releases
    // are appended behind the batch and handled by the next round. The released prefix is
    // dropped at the end, also when a raise unwinds out of a release.
    if (_draining)
        return;
    // Runs on a normal return and while a raise unwinds. For example, with 5 pending and the
    // cursor at 3, the 2 unreleased pointers move to the front and the count becomes 2.
    struct Finish {
        QFAutoreleasePool* pool;
        ~Finish()
        {
            pool->_pendingCount -= pool->_cursor;
            if (pool->_pendingCount > 0)
                std::memmove(pool->_pending, pool->_pending + pool->_cursor, sizeof(QFObject*) * static_cast<size_t>(pool->_pendingCount));
            pool->_cursor = 0;
            pool->_draining = false;
        }
    } finish { this };
    _draining = true;
    _cursor = 0;
    // Each round releases the batch present when it starts. Another round runs only while the
    // objects appended in the meantime still reach the threshold; with a threshold of 1 this
    // continues until nothing is left.
    while (_pendingCount > _cursor && _pendingCount - _cursor >= threshold) {
        int32_t end = _pendingCount;
        while (_cursor < end) {
            QFObject* object = _pending[_cursor++];
            if (QFObjectIsValid(object))
                object->release();
            else
                QFLog("QFAutoreleasePool skips releasing the damaged object.");
        }
    }
}

void QFAutoreleasePool::drain()
{
    // With nothing pending there is no release and no cycle check.
    if (!_pending || _pendingCount == 0)
        return;
    if (_pendingCount < _threshold && !QFIsMemoryLow())
        return;
    // Under low memory a count below the threshold is released in full. For example, with a
    // threshold of 50, 10 pending objects and low memory, all 10 are released.
    _releasePending(_pendingCount < _threshold ? 1 : _threshold);
    _checkRetainCycles();
}

void QFAutoreleasePool::_checkRetainCycles()
{
    // Cycles show once the releases of the moment are done; a drain nested in one of this
    // pool's releases leaves the check to the drain around it.
    QFThread* thread = QFThread::getCurrentThread();
    if (!_draining && thread && thread->isMainThread())
        QFRetainCycleDetector::checkCandidates();
}

QFAutoreleasePoolScope::QFAutoreleasePoolScope(int32_t threshold)
    : _pool(QFNew<QFAutoreleasePool>())
{
    // A threshold of 1 or less keeps the default of 1, so setNumberOfObjects never sees a value it
    // would reject.
    if (threshold > 1)
        _pool->setNumberOfObjects(threshold);
}

QFAutoreleasePoolScope::~QFAutoreleasePoolScope() noexcept(false)
{
    // Releasing the pool releases its pending objects; noexcept(false) lets a raise from one of
    // those releases leave the scope.
    _pool->release();
}
