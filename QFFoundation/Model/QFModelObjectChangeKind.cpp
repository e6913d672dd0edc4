/*
 * Change kinds are told apart by identity when both were made by createWithName, and by their
 * names otherwise. The hash follows the name, so any two kinds that isEqual accepts also hash
 * alike.
 */
#include "QFFoundation/Model/QFModelObjectChangeKind.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

QFModelObjectChangeKind* QFModelObjectChangeKind::createWithName(QFString* name)
{
    auto* kind = QFNew<QFModelObjectChangeKind>();
    kind->setName(name);
    kind->_isUnique = true;
    return kind;
}

QFClassDescription* QFModelObjectChangeKind::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFModelObjectChangeKind", "QFObject", &QFMakeBare<QFModelObjectChangeKind> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFModelObjectChangeKind::releaseObjects()
{
    QFRelease(_name);
    QFObject::releaseObjects();
}

QFString* QFModelObjectChangeKind::getObjectDescription()
{
    if (!_name)
        return QFObject::getObjectDescription();
    return QFString::createWithFormat("ChangeKind: %@", _name);
}

bool QFModelObjectChangeKind::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    auto* kind = dynamic_cast<QFModelObjectChangeKind*>(other);
    // A unique "title" and a factory-made "title" are not both unique, so their names decide and
    // they compare equal. Two unique "title" kinds compare unequal, even though they share a hash.
    if (!kind || (_isUnique && kind->_isUnique))
        return false;
    return _name && kind->_name && _name->isEqual(kind->_name);
}

uintptr_t QFModelObjectChangeKind::getHash()
{
    // Without a name, the hash falls back to QFObject's, and isEqual then accepts only the same
    // object.
    return _name ? _name->getHash() : QFObject::getHash();
}

void QFModelObjectChangeKind::setName(QFString* name)
{
    QFAssign(_name, name);
}
