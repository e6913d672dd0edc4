/*
 * Wraps a platform recursive mutex in a QFObject, created in initObject and deleted in
 * releaseObjects. lock, tryLock and unlock pass through to it and do nothing, or answer false,
 * once it is gone.
 */
#include "QFFoundation/Threads/QFLock.h"

#include "Platform/Threads/QFPlatformLock.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFClassDescription* QFLock::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFLock", "QFObject", &QFMakeBare<QFLock> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFLock::initObject()
{
    QFObject::initObject();
    _private = new QFPlatformRecursiveMutex;
}

void QFLock::releaseObjects()
{
    delete _private;
    _private = nullptr;
    QFObject::releaseObjects();
}

void QFLock::lock()
{
    QFAssertOr(_private, return);
    QFPlatformRecursiveMutex::LockResult result = _private->lock();
    // A lock taken over from an owner thread that ended comes back with a result other than
    // acquired, so it fails this assertion.
    QFAssert(result == QFPlatformRecursiveMutex::LockResult::acquired);
}

bool QFLock::tryLock()
{
    return _private && _private->tryLock();
}

void QFLock::unlock()
{
    if (_private)
        _private->unlock();
}

bool QFLock::lockBeforeDate(QFDate*)
{
    QFNotImplemented();
    return false;
}
