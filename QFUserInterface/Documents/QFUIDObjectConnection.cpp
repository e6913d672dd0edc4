#include "QFUserInterface/Documents/QFUIDObjectConnection.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// The class a declared member of the object must hold; null when the object declares none.
QFString* declaredClassOf(QFObject* object, QFString* key)
{
    QFClassDescription* description = object->getClassDescription();
    if (!description)
        return nullptr;
    if (QFAttribute* attribute = description->getAttributeForKey(key)) {
        QFAttributeType* type = attribute->getType();
        return type ? type->getClassname() : nullptr;
    }
    QFRelationship* relationship = description->getRelationshipForKey(key);
    return relationship && !relationship->isToMany() ? relationship->getDestinationClassname() : nullptr;
}

} // namespace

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
    QFAssertOr(coder, return);
    if (coder->isKeyedUnarchiver()) {
        QFObject::initWithCoder(coder);
        return;
    }
    QFAssign(_object, coder->decodeObject());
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
    if (!_object || !_propertyName)
        return;
    // Documents come from files: a member is never given an object of another class than it
    // declares (a window's root view that is a window would be used as a view).
    QFString* declared = declaredClassOf(_object, _propertyName);
    if (_target && declared && !declared->isEqual(QFSTR("QFObject")) && !_target->isKindOfClassWithName(declared)) {
        QFLog("QFUIDObjectConnection: the %s of a %s cannot hold a %s.", _propertyName->getCString(),
              _object->getClassDescription()->getClassname()->getCString(), _target->getClassDescription()->getClassname()->getCString());
        return;
    }
    _object->setValueForKey(_target, _propertyName);
}

void QFUIDObjectConnection::disconnect()
{
}
