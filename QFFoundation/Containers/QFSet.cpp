/*
 * Implements the set as a wrapper around one retained QFList. Every query and change forwards to
 * that list, and addObject goes through addObjectIfAbsent, so equal elements stay single and
 * membership rests on the list's linear equality search. Each init step swaps in a fresh list
 * through _replaceElementList and releases the old one only when the step returns, so a source
 * list that belongs to this set survives until it is copied. The changing walks read through an
 * enumerator over a snapshot, so removing during the walk does not disturb it.
 */
#include "QFFoundation/Containers/QFSet.h"

#include "QFFoundation/Containers/QFEnumerator.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFSet::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSet", "QFObject", &QFMakeBare<QFSet> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFSet::getObjectDescription()
{
    QFString* root = QFObject::getObjectDescription();
    if (!_hasElementList())
        return root;
    return QFString::createWithFormat("%@, %@", root, _elements->getObjectDescription());
}

void QFSet::initObject()
{
    QFObject::initObject();
    // Any earlier list is released only after the new empty list is in place.
    QFList* old = _replaceElementList();
    QFRelease(old);
}

void QFSet::releaseObjects()
{
    QFRelease(_elements);
    QFObject::releaseObjects();
}

bool QFSet::_hasElementList()
{
    // Every method checks through here: a missing list fails the assertion, and the caller then
    // answers its empty result (0, null or false) instead of dereferencing null.
    QFAssertOr(_elements, return false);
    return true;
}

QFList* QFSet::_replaceElementList()
{
    QFList* old = _elements;
    _elements = QFNew<QFList>();
    return old;
}

// Construction

void QFSet::initWithList(QFList* list)
{
    // The list may be this set's own (initWithSet of the set itself): it lives until the copy is made.
    QFScopedRelease<QFList> old(_replaceElementList());
    addObjectsFromList(list);
}

void QFSet::initWithObject(QFObject* object)
{
    QFScopedRelease<QFList> old(_replaceElementList());
    if (QFObjectIsValid(object))
        addObject(object);
}

void QFSet::_initWithObjects(QFObject* const* objects)
{
    QFScopedRelease<QFList> old(_replaceElementList());
    // With no arguments the array holds only its terminator, so returning here keeps the loop from
    // starting past it.
    if (!objects[0])
        return;
    addObject(objects[0]);
    for (QFObject* const* object = objects + 1; *object; object++) {
        if (QFObjectIsValid(*object))
            addObject(*object);
    }
}

void QFSet::initWithSet(QFSet* set)
{
    // A null set passes a null list, which addObjectsFromList ignores, so the set ends up empty.
    initWithList(set ? set->getAllObjects() : nullptr);
}

// Queries

int32_t QFSet::getCount()
{
    if (!_hasElementList())
        return 0;
    return _elements->getCount();
}

QFObject* QFSet::getMember(QFObject* object)
{
    if (!_hasElementList())
        return nullptr;
    const int32_t index = _elements->getIndexOfObject(object);
    // getIndexOfObject prefers the identical element, then an equal one, so a newly built string
    // equal to a stored string answers the stored pointer.
    return index == -1 ? nullptr : _elements->getObjectAtIndex(index);
}

QFEnumerator* QFSet::getObjectEnumerator()
{
    if (!_hasElementList())
        return nullptr;
    return _elements->getObjectEnumerator();
}

QFList* QFSet::getAllObjects()
{
    return _elements;
}

bool QFSet::containsObject(QFObject* object)
{
    if (!_hasElementList())
        return false;
    return _elements->containsObject(object);
}

bool QFSet::intersectsSet(QFSet* set)
{
    if (!_hasElementList() || !set)
        return false;
    // The count is read each round: an element's isEqual may change the sets it is asked about.
    for (int32_t i = 0; i < _elements->getCount(); i++) {
        if (set->containsObject(_elements->getObjectAtIndex(i)))
            return true;
    }
    return false;
}

bool QFSet::isSubsetOfSet(QFSet* set)
{
    if (!_hasElementList())
        return false;
    for (int32_t i = 0; i < _elements->getCount(); i++) {
        // A null set stands for the empty set: any element makes this set not a subset of it,
        // while an empty set still is one.
        if (!set || !set->containsObject(_elements->getObjectAtIndex(i)))
            return false;
    }
    return true;
}

bool QFSet::isEqualToSet(QFSet* set)
{
    // Because elements are distinct, equal counts plus the subset test mean the same contents; for
    // example {a, b} and {b, a} both count 2 and each element is found, so they are equal.
    const int32_t otherCount = set ? set->getCount() : 0;
    return getCount() == otherCount && isSubsetOfSet(set);
}

// Changes

void QFSet::setSet(QFSet* set)
{
    if (!_hasElementList())
        return;
    // The other set's list is already free of duplicates, so it is taken over as it is; a null set
    // passes null and empties this one.
    _elements->setObjectsFromList(set ? set->getAllObjects() : nullptr);
}

void QFSet::addObject(QFObject* object)
{
    QFAssertOr(object, return);
    if (!_hasElementList())
        return;
    _elements->addObjectIfAbsent(object);
}

void QFSet::removeObject(QFObject* object)
{
    if (!_hasElementList())
        return;
    _elements->removeObject(object);
}

void QFSet::addObjectsFromList(QFList* list)
{
    if (!list)
        return;
    for (int32_t i = 0; i < list->getCount(); i++) {
        QFObject* object = list->getObjectAtIndex(i);
        if (QFObjectIsValid(object))
            addObject(object);
    }
}

void QFSet::intersectSet(QFSet* set)
{
    // The enumerator walks a snapshot, so removeObject below leaves the walk intact; without a
    // list there is no enumerator and nothing changes.
    QFEnumerator* walk = getObjectEnumerator();
    if (!walk)
        return;
    while (QFObject* object = walk->nextObject()) {
        if (!set || !set->containsObject(object))
            removeObject(object);
    }
}

void QFSet::minusSet(QFSet* set)
{
    // A null set is the empty set, so there is nothing to subtract and no walk is made.
    QFEnumerator* walk = set ? getObjectEnumerator() : nullptr;
    if (!walk)
        return;
    while (QFObject* object = walk->nextObject()) {
        if (set->containsObject(object))
            removeObject(object);
    }
}

void QFSet::unionSet(QFSet* set)
{
    // Walks the other set's snapshot, so combining a set with itself finds every element present
    // and adds nothing.
    QFEnumerator* walk = set ? set->getObjectEnumerator() : nullptr;
    if (!walk)
        return;
    while (QFObject* object = walk->nextObject())
        addObject(object);
}

void QFSet::removeAllObjects()
{
    if (!_hasElementList())
        return;
    _elements->removeAllObjects();
}
