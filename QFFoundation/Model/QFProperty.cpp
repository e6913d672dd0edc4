/*
 * Describes one declared member of a class: its key, its transient flag, the class description
 * that owns it, and a list of potential values. Setting the key empties the owner's relationship
 * cache. Each _edit method first registers the old value as an undo under its own selector and
 * then sets the new one, so that undo and redo both pass through the same method. The same
 * methods, listed in a table, can be called by name.
 */
#include "QFFoundation/Model/QFProperty.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFProperty::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        // Member rows: the key as an object attribute, the transient flag as 'b', the owner as a
        // back reference, and the potential values as a to-many member.
        QF_OBJECT_ATTRIBUTE(QFProperty, _key, "QFString"),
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
    // Only the very same pointer returns early; an equal string held in a different object is
    // still stored and still empties the owner's cache.
    if (key == _key)
        return;
    QFAssignCopy(_key, key);
    // The owner may have cached a relationship under its old key.
    if (_ownerClassDescription)
        _ownerClassDescription->clearRelationshipCache();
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
    // The undo is registered before the value changes, so it records the old key. Undoing it runs
    // _editKey again, which in turn registers the redo.
    registerUndoWithSelector("_editKey", "v@", _key);
    setKey(key);
}

void QFProperty::_editIsTransient(bool isTransient)
{
    // The bool travels as a char argument, as the "vc" signature gives it.
    registerUndoWithSelector("_editIsTransient", "vc", _isTransient);
    setIsTransient(isTransient);
}

// Methods callable by name

namespace {

// Methods in unannounced rows can be invoked by name, but respondsToSelector answers false for
// them.
constexpr QFMethodRow<QFProperty> kMethods[] {
    QF_METHOD(QFProperty, setKey),
    QF_METHOD(QFProperty, getKey),
    QF_METHOD(QFProperty, setIsTransient),
    QF_METHOD(QFProperty, isTransient),
    QF_UNANNOUNCED_METHOD(QFProperty, _editKey),
    QF_UNANNOUNCED_METHOD(QFProperty, _editIsTransient),
};

} // namespace

intptr_t QFProperty::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    QFAssertOr(selector, return 0);
    QFAssertOr(arguments, return 0);
    // This class's own table is searched first; any other selector is passed to QFObject's
    // dispatch.
    if (const QFMethodRow<QFProperty>* row = QFFindMethod<QFProperty>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFProperty::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFProperty>(kMethods, selector) || QFObject::respondsToSelector(selector);
}
