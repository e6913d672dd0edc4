#include "QFFoundation/Model/QFProperty.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFProperty::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFProperty, _key, '@'),
        QF_ATTRIBUTE(QFProperty, _isTransient, 'b'),
        QF_BACK_REFERENCE(QFProperty, _ownerClassDescription, "QFClassDescription"),
        QF_TO_MANY(QFProperty, _potentialValues, "QFObject"),
    };
    static constexpr QFClassRecord kRecord { "QFProperty", "QFObject", &QFMakeBare<QFProperty>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFProperty::releaseObjects()
{
    QFRelease(_key);
    QFRelease(_potentialValues);
    QFObject::releaseObjects();
}

QFString* QFProperty::getKey()
{
    return _key;
}

void QFProperty::setKey(QFString* key)
{
    QFAssign(_key, key);
}

bool QFProperty::isTransient()
{
    return _isTransient;
}

void QFProperty::setIsTransient(bool isTransient)
{
    _isTransient = isTransient;
}

QFClassDescription* QFProperty::getOwnerClassDescription()
{
    return _ownerClassDescription;
}

void QFProperty::setOwnerClassDescription(QFClassDescription* owner)
{
    _ownerClassDescription = owner;
}

QFList* QFProperty::getPotentialValues()
{
    return _potentialValues;
}

void QFProperty::setPotentialValues(QFList* potentialValues)
{
    QFAssign(_potentialValues, potentialValues);
}

void QFProperty::_editKey(QFString* key)
{
    setKey(key);
}

void QFProperty::_editIsTransient(bool isTransient)
{
    setIsTransient(isTransient);
}
