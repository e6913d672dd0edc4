/*
 * Describes a relationship between two classes: its names in each direction, its classnames, its
 * cardinalities, and flags for navigability, ownership, retaining and ordering. The name to
 * destination is the inherited key, so renaming it empties the owner's relationship cache. The
 * destination and inverse queries go through the owner class description and answer null or an
 * empty list when there is no owner. The _edit methods register the old value for undo before
 * setting the new one, and renaming the destination side also informs the class model.
 * Cardinalities are passed to name-called methods and undo registrations as ranges.
 */
#include "QFFoundation/Model/QFRelationship.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFClassModel.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <bit>

QFRelationship* QFRelationship::_newWithKey(QFString* key, QFString* destinationClassname, QFCardinality cardinality)
{
    // A new relationship carries no owner description yet, so setting its key here empties no
    // cache.
    auto* relationship = QFNew<QFRelationship>();
    relationship->setNameToDestination(key);
    relationship->setDestinationClassname(destinationClassname);
    relationship->setDestinationCardinality(cardinality);
    return relationship;
}

QFRelationship* QFRelationship::newToOneWithKey(QFString* key, QFString* destinationClassname)
{
    // To-one runs from 0 to 1; to-many runs from 0 to QFToManyMaximum.
    return _newWithKey(key, destinationClassname, { 0, 1 });
}

QFRelationship* QFRelationship::newToManyWithKey(QFString* key, QFString* destinationClassname)
{
    return _newWithKey(key, destinationClassname, { 0, QFToManyMaximum });
}

QFRelationship* QFRelationship::createToOneWithKey(QFString* key, QFString* destinationClassname)
{
    // The create variants autorelease what the new variants hand back.
    return QFAutorelease(newToOneWithKey(key, destinationClassname));
}

QFRelationship* QFRelationship::createToManyWithKey(QFString* key, QFString* destinationClassname)
{
    return QFAutorelease(newToManyWithKey(key, destinationClassname));
}

QFRelationship* QFRelationship::createWithRelationship(QFRelationship* relationship)
{
    QFAssertOr(relationship, return nullptr);
    // The copy takes the key, both classnames, both cardinalities and the navigability, ownership
    // and retaining flags. It starts without an owner description.
    QFRelationship* copy = QFAutorelease(
        _newWithKey(relationship->getKey(), relationship->getDestinationClassname(), relationship->getDestinationCardinality()));
    copy->setNameToSource(relationship->getNameToSource());
    copy->setSourceClassname(relationship->getSourceClassname());
    copy->setSourceCardinality(relationship->getSourceCardinality());
    copy->setIsSourceNavigable(relationship->isSourceNavigable());
    copy->setIsDestinationNavigable(relationship->isDestinationNavigable());
    copy->setSourceOwnsDestination(relationship->sourceOwnsDestination());
    copy->setDestinationOwnsSource(relationship->destinationOwnsSource());
    copy->setSourceRetainsDestination(relationship->sourceRetainsDestination());
    return copy;
}

QFClassDescription* QFRelationship::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_OBJECT_ATTRIBUTE(QFRelationship, _nameToSource, "QFString"),
        QF_OBJECT_ATTRIBUTE(QFRelationship, _sourceClassname, "QFString"),
        QF_OBJECT_ATTRIBUTE(QFRelationship, _destinationClassname, "QFString"),
        QF_ATTRIBUTE(QFRelationship, _sourceCardinality, 'C'),
        QF_ATTRIBUTE(QFRelationship, _destinationCardinality, 'C'),
        QF_ATTRIBUTE(QFRelationship, _isSourceNavigable, 'b'),
        QF_ATTRIBUTE(QFRelationship, _isDestinationNavigable, 'b'),
        QF_ATTRIBUTE(QFRelationship, _sourceOwnsDestination, 'b'),
        QF_ATTRIBUTE(QFRelationship, _destinationOwnsSource, 'b'),
        QF_ATTRIBUTE(QFRelationship, _sourceRetainsDestination, 'b'),
        QF_ATTRIBUTE(QFRelationship, _isDestinationListOrdered, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFRelationship", "QFProperty", &QFMakeBare<QFRelationship>, kMembers };
    static QFClassSlot slot;
    // The rows list only the fields declared in this class; the key and the other property fields
    // come from QFProperty's own record, which the record here names as superclass.
    return slot.describe<QFProperty>(kRecord, this);
}

void QFRelationship::initObject()
{
    QFProperty::initObject();
    // Destination navigability starts true, while every other flag starts false.
    _isDestinationNavigable = true;
}

void QFRelationship::releaseObjects()
{
    QFRelease(_nameToSource);
    QFRelease(_sourceClassname);
    QFRelease(_destinationClassname);
    QFProperty::releaseObjects();
}

QFString* QFRelationship::getNameToDestination()
{
    return getKey();
}

void QFRelationship::setNameToDestination(QFString* name)
{
    setKey(name); // which empties the owner's relationship cache
}

QFString* QFRelationship::getNameToSource()
{
    return _nameToSource;
}

void QFRelationship::setNameToSource(QFString* name)
{
    QFAssignCopy(_nameToSource, name);
}

QFString* QFRelationship::getSourceClassname()
{
    return _sourceClassname;
}

void QFRelationship::setSourceClassname(QFString* classname)
{
    QFAssignCopy(_sourceClassname, classname);
}

QFString* QFRelationship::getDestinationClassname()
{
    return _destinationClassname;
}

void QFRelationship::setDestinationClassname(QFString* classname)
{
    QFAssignCopy(_destinationClassname, classname);
}

QFCardinality QFRelationship::getSourceCardinality()
{
    return _sourceCardinality;
}

void QFRelationship::setSourceCardinality(QFCardinality cardinality)
{
    _sourceCardinality = cardinality;
}

QFCardinality QFRelationship::getDestinationCardinality()
{
    return _destinationCardinality;
}

void QFRelationship::setDestinationCardinality(QFCardinality cardinality)
{
    _destinationCardinality = cardinality;
}

bool QFRelationship::isToMany()
{
    // Only the maximum decides: a cardinality of {0, 1} is to-one, and any maximum above 1 is
    // to-many.
    return _destinationCardinality.maximum > 1;
}

bool QFRelationship::isSourceNavigable()
{
    return _isSourceNavigable;
}

void QFRelationship::setIsSourceNavigable(bool navigable)
{
    _isSourceNavigable = navigable;
}

bool QFRelationship::isDestinationNavigable()
{
    return _isDestinationNavigable;
}

void QFRelationship::setIsDestinationNavigable(bool navigable)
{
    _isDestinationNavigable = navigable;
}

bool QFRelationship::sourceOwnsDestination()
{
    return _sourceOwnsDestination;
}

void QFRelationship::setSourceOwnsDestination(bool owns)
{
    _sourceOwnsDestination = owns;
}

bool QFRelationship::destinationOwnsSource()
{
    return _destinationOwnsSource;
}

void QFRelationship::setDestinationOwnsSource(bool owns)
{
    _destinationOwnsSource = owns;
}

bool QFRelationship::sourceRetainsDestination()
{
    return _sourceRetainsDestination;
}

void QFRelationship::setSourceRetainsDestination(bool retains)
{
    _sourceRetainsDestination = retains;
}

bool QFRelationship::isDestinationListOrdered()
{
    return _isDestinationListOrdered;
}

void QFRelationship::setIsDestinationListOrdered(bool ordered)
{
    _isDestinationListOrdered = ordered;
}

QFClassDescription* QFRelationship::getDestinationClassDescription()
{
    QFClassDescription* owner = getOwnerClassDescription();
    // Without an owner there is nothing to resolve the classname against, so the answer is null.
    return owner ? owner->getDestinationClassDescription(this) : nullptr;
}

QFList* QFRelationship::getPossibleInverseRelationshipKeys()
{
    QFList* keys = QFList::createWithObjects();
    QFClassDescription* owner = getOwnerClassDescription();
    QFClassDescription* destination = getDestinationClassDescription();
    // Without an owner or a resolvable destination, the answer is an empty list rather than null.
    if (!owner || !destination)
        return keys;
    QFList* inverses = destination->getAllRelationshipsToClassDescription(owner);
    for (int32_t i = 0; i < inverses->getCount(); i++) {
        // Inverse candidates whose key is null are skipped, so the answer may hold fewer keys than
        // there are candidates.
        if (QFString* key = static_cast<QFRelationship*>(inverses->getObjectAtIndex(i))->getKey())
            keys->addObject(key);
    }
    return keys;
}

QFRelationship* QFRelationship::getInverseRelationship()
{
    QFClassDescription* owner = getOwnerClassDescription();
    // Both an owner and a key are needed; otherwise the answer is null without any lookup.
    return owner && getKey() ? owner->getInverseRelationshipForKey(getKey()) : nullptr;
}

QFString* QFRelationship::getInverseRelationshipKey()
{
    QFRelationship* inverse = getInverseRelationship();
    return inverse ? inverse->getKey() : nullptr;
}

void QFRelationship::_editNameToSource(QFString* name)
{
    registerUndoWithSelector("_editNameToSource", "v@", _nameToSource);
    setNameToSource(name);
}

void QFRelationship::_editSourceClassname(QFString* classname)
{
    registerUndoWithSelector("_editSourceClassname", "v@", _sourceClassname);
    setSourceClassname(classname);
}

void QFRelationship::_editSourceCardinality(QFCardinality cardinality)
{
    // The cardinality is reinterpreted bit for bit as a range so that it fits the "vC" signature.
    // The static_assert below guarantees that the two types have the same size.
    registerUndoWithSelector("_editSourceCardinality", "vC", std::bit_cast<QFRange>(_sourceCardinality));
    setSourceCardinality(cardinality);
}

void QFRelationship::_editNameToDestination(QFString* name)
{
    // The old key is held because setKey releases it, and it must still be valid when passed to
    // relationshipNameDidEdit afterwards.
    QFScopedRelease<QFString> oldName(QFRetain(getKey()));
    registerUndoWithSelector("_editNameToDestination", "v@", getKey());
    setNameToDestination(name);
    // The model renames the names to source that refer to this one.
    QFClassDescription* owner = getOwnerClassDescription();
    // The class model is told only when the owner exists and belongs to one; otherwise only the
    // relationship itself changes.
    if (QFClassModel* model = owner ? owner->getClassModel() : nullptr)
        model->relationshipNameDidEdit(this, oldName.get(), name);
}

void QFRelationship::_editDestinationClassname(QFString* classname)
{
    registerUndoWithSelector("_editDestinationClassname", "v@", _destinationClassname);
    setDestinationClassname(classname);
}

void QFRelationship::_editDestinationCardinality(QFCardinality cardinality)
{
    registerUndoWithSelector("_editDestinationCardinality", "vC", std::bit_cast<QFRange>(_destinationCardinality));
    setDestinationCardinality(cardinality);
}

void QFRelationship::_editSourceOwnsDestination(bool owns)
{
    registerUndoWithSelector("_editSourceOwnsDestination", "vc", _sourceOwnsDestination);
    setSourceOwnsDestination(owns);
}

void QFRelationship::_editSourceRetainsDestination(bool retains)
{
    registerUndoWithSelector("_editSourceRetainsDestination", "vc", _sourceRetainsDestination);
    setSourceRetainsDestination(retains);
}

void QFRelationship::_editIsDestinationListOrdered(bool ordered)
{
    registerUndoWithSelector("_editIsDestinationListOrdered", "vc", _isDestinationListOrdered);
    setIsDestinationListOrdered(ordered);
}

// Methods callable by name

// A cardinality travels as a range: two 32-bit integers.
static_assert(sizeof(QFCardinality) == sizeof(QFRange));
// Lets the method rows below pass a cardinality argument as a range, so setSourceCardinality and
// setDestinationCardinality can be called by name.
template <>
struct QFArgumentTypeOf<QFCardinality> {
    static constexpr QFArgumentType value = QFArgumentType::range;
};

namespace {

// Getters and setters are announced. The _edit methods and the two destination queries can be
// called by name but are not reported by respondsToSelector.
constexpr QFMethodRow<QFRelationship> kMethods[] {
    QF_METHOD(QFRelationship, getNameToSource),
    QF_METHOD(QFRelationship, getSourceClassname),
    QF_METHOD(QFRelationship, getDestinationClassname),
    QF_METHOD(QFRelationship, getNameToDestination),
    QF_METHOD(QFRelationship, setNameToSource),
    QF_METHOD(QFRelationship, setSourceClassname),
    QF_METHOD(QFRelationship, setDestinationClassname),
    QF_METHOD(QFRelationship, setNameToDestination),
    QF_METHOD(QFRelationship, setSourceCardinality),
    QF_METHOD(QFRelationship, setDestinationCardinality),
    QF_UNANNOUNCED_METHOD(QFRelationship, _editNameToSource),
    QF_UNANNOUNCED_METHOD(QFRelationship, _editSourceClassname),
    QF_UNANNOUNCED_METHOD(QFRelationship, _editSourceCardinality),
    QF_UNANNOUNCED_METHOD(QFRelationship, _editNameToDestination),
    QF_UNANNOUNCED_METHOD(QFRelationship, _editDestinationClassname),
    QF_UNANNOUNCED_METHOD(QFRelationship, _editDestinationCardinality),
    QF_UNANNOUNCED_METHOD(QFRelationship, _editSourceOwnsDestination),
    QF_UNANNOUNCED_METHOD(QFRelationship, _editSourceRetainsDestination),
    QF_UNANNOUNCED_METHOD(QFRelationship, _editIsDestinationListOrdered),
    QF_UNANNOUNCED_METHOD(QFRelationship, getDestinationClassDescription),
    QF_UNANNOUNCED_METHOD(QFRelationship, getPossibleInverseRelationshipKeys),
};

} // namespace

intptr_t QFRelationship::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    QFAssertOr(selector, return 0);
    QFAssertOr(arguments, return 0);
    // Selectors not found here fall through to QFProperty's table and then to QFObject's.
    if (const QFMethodRow<QFRelationship>* row = QFFindMethod<QFRelationship>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFProperty::invokeSelectorWithArguments(selector, arguments);
}

bool QFRelationship::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFRelationship>(kMethods, selector) || QFProperty::respondsToSelector(selector);
}
