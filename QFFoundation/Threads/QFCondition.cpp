/*
 * Wraps a platform auto-reset event in a QFObject. initObject creates the event and releaseObjects
 * deletes it. wait and signal pass through to the event and answer false once it is gone.
 */
#include "QFFoundation/Threads/QFCondition.h"

#include "Platform/Threads/QFPlatformLock.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFClassDescription* QFCondition::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFCondition", "QFObject", &QFMakeBare<QFCondition> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFCondition::initObject()
{
    QFObject::initObject();
    _private = new QFPlatformAutoResetEvent;
}

void QFCondition::releaseObjects()
{
    delete _private;
    _private = nullptr;
    QFObject::releaseObjects();
}

bool QFCondition::wait()
{
    QFAssertOr(_private, return false);
    _private->wait();
    return true;
}

bool QFCondition::signal()
{
    // Unlike wait, signalling after release is not an assertion failure: it just answers false.
    if (!_private)
        return false;
    _private->signal();
    return true;
}
