/*
 * Holds one outlet of a UI document: a source object, a property name, a target object and two
 * flags. setConnection fills the fields, and establish writes the target into the object's
 * property through key-value coding. The ownership flag is only stored and reported here.
 * Positional coders store the five fields in one fixed order, while keyed coders are handed to the
 * root class.
 */
#include "QFUserInterface/Documents/QFUIDObjectConnection.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFUIDObjectConnection::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFUIDObjectConnection, _object, "QFObject"),
        QF_OBJECT_ATTRIBUTE(QFUIDObjectConnection, _propertyName, "QFString"),
        QF_TO_ONE(QFUIDObjectConnection, _target, "QFObject"),
        QF_ATTRIBUTE(QFUIDObjectConnection, _ownsTarget, 'b'),
        QF_ATTRIBUTE(QFUIDObjectConnection, _needsToBeEstablished, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFUIDObjectConnection", "QFObject", &QFMakeBare<QFUIDObjectConnection>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFUIDObjectConnection::releaseObjects()
{
    QFRelease(_object);
    QFRelease(_propertyName);
    QFRelease(_target);
    QFObject::releaseObjects();
}

void QFUIDObjectConnection::initWithCoder(QFCoder* coder)
{
    // Positional archives hold object, property name, target and the two flags in exactly the
    // order encodeWithCoder writes them, so both methods must change together.
    QFAssertOr(coder, return);
    if (coder->isKeyedUnarchiver()) {
        QFObject::initWithCoder(coder);
        return;
    }
    QFAssign(_object, coder->decodeObject());
    // A decoded name that is not a QFString becomes null, and establish then does nothing for this
    // connection.
    QFAssign(_propertyName, dynamic_cast<QFString*>(coder->decodeObject()));
    QFAssign(_target, coder->decodeObject());
    _ownsTarget = coder->decodeBool();
    _needsToBeEstablished = coder->decodeBool();
}

void QFUIDObjectConnection::encodeWithCoder(QFCoder* coder)
{
    QFAssertOr(coder, return);
    if (coder->isKeyedArchiver()) {
        QFObject::encodeWithCoder(coder);
        return;
    }
    coder->encodeObject(_object);
    coder->encodeObject(_propertyName);
    coder->encodeObject(_target);
    coder->encodeBool(_ownsTarget);
    coder->encodeBool(_needsToBeEstablished);
}

void QFUIDObjectConnection::setConnection(QFObject* object, QFString* propertyName, QFObject* target, bool ownsTarget,
                                          bool needsToBeEstablished)
{
    QFAssign(_object, object);
    QFAssignCopy(_propertyName, propertyName);
    QFAssign(_target, target);
    _ownsTarget = ownsTarget;
    _needsToBeEstablished = needsToBeEstablished;
}

QFObject* QFUIDObjectConnection::getObject()
{
    return _object;
}

QFString* QFUIDObjectConnection::getPropertyName()
{
    return _propertyName;
}

QFObject* QFUIDObjectConnection::getTarget()
{
    return _target;
}

bool QFUIDObjectConnection::ownsTarget()
{
    return _ownsTarget;
}

bool QFUIDObjectConnection::needsToBeEstablished()
{
    return _needsToBeEstablished;
}

void QFUIDObjectConnection::establish()
{
    // Both the object and the name are required, but the target may be null, in which case the
    // property is set to null.
    if (_object && _propertyName)
        _object->setValueForKey(_target, _propertyName);
}

void QFUIDObjectConnection::disconnect()
{
}
