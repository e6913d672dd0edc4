/*
 * Implements the representation tree. A representation points to its item and its parent without
 * retaining them. The parent's child list retains its children, while the selected-child list
 * holds them unretained. setNeedsUpdate ORs change bits in, can push them down the subtree, and
 * counts a report in the parent. detach unwinds a subtree from the bottom up, leaving the parent's
 * lists and the item's list while a temporary retain keeps it alive.
 */
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"

#include "Common/UserInterface/MelodyViews/WBDisplayedItem.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFClassDescription* WBDisplayRep::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "WBDisplayRep", "QFObject", &QFMakeBare<WBDisplayRep> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void WBDisplayRep::releaseObjects()
{
    // Children may outlive their parent: none may name it.
    for (int32_t i = 0; _childReps && i < _childReps->getCount(); i++)
        static_cast<WBDisplayRep*>(_childReps->getObjectAtIndex(i))->_parent = nullptr;
    QFRelease(_childReps);
    QFRelease(_selectedChildReps);
    QFObject::releaseObjects();
}

WBDisplayRep* WBDisplayRep::initWithItem(WBDisplayedItem* item, int32_t typeCode)
{
    // The item retains the representation through addRep; this pointer stays unretained.
    _typeCode = typeCode;
    _item = item;
    if (item)
        item->addRep(this);
    return this;
}

void WBDisplayRep::makeChildRepList()
{
    if (!_childReps)
        _childReps = QFNew<QFList>();
}

void WBDisplayRep::addChildRep(WBDisplayRep* child)
{
    // A child that already has a parent is refused, so no representation sits in two child lists.
    QFAssertOr(child && child != this && !child->_parent, return);
    makeChildRepList();
    _childReps->addObject(child);
    child->_parent = this;
}

void WBDisplayRep::selectChildRep(WBDisplayRep* child)
{
    QFAssertOr(child && child->_parent == this, return);
    if (!_selectedChildReps) {
        _selectedChildReps = QFNew<QFList>();
        // Because this list does not retain, detach must take a child out of it before the child
        // list can release that child.
        _selectedChildReps->disableRetaining();
    }
    // Selecting the same child twice keeps a single entry in its first position.
    _selectedChildReps->addObjectIfAbsent(child);
}

void WBDisplayRep::deselectAllChildReps()
{
    if (_selectedChildReps)
        _selectedChildReps->removeAllObjects();
}

void WBDisplayRep::setNeedsUpdate(int32_t bits, int32_t flags)
{
    // Bits accumulate until clearChangeBits; for example, 1 and then 4 leaves 5.
    _changeBits |= bits;
    if ((flags & kPassToChildren) && _childReps) {
        // Children get only kPassToChildren, so only the representation first marked reports
        // upwards, once.
        for (int32_t i = _childReps->getCount() - 1; i >= 0; i--)
            static_cast<WBDisplayRep*>(_childReps->getObjectAtIndex(i))->setNeedsUpdate(bits, kPassToChildren);
    }
    if ((flags & kTellParent) && _parent)
        _parent->_childNeedsUpdate(this);
}

void WBDisplayRep::_childNeedsUpdate(WBDisplayRep*)
{
    // The child argument is ignored; only the count grows.
    _childReportCount++;
}

void WBDisplayRep::syncAllChildReps()
{
    // With a child list, this base version does nothing.
    if (!_childReps)
        setNeedsUpdate(kAllBits, kTellParent);
}

void WBDisplayRep::detach()
{
    // Held while it leaves the lists that retain it.
    QFScopedRelease<WBDisplayRep> hold(QFRetain(this));
    // Each child removes itself from this list as it detaches, which is what ends the loop.
    while (_childReps && _childReps->getCount() > 0)
        static_cast<WBDisplayRep*>(_childReps->getLastObject())->detach();
    if (_parent) {
        WBDisplayRep* parent = _parent;
        // The parent pointer is cleared before the lists change, so anything reached during the
        // removal sees no parent.
        _parent = nullptr;
        // The unretained selection entry goes first, since removing the child from the retaining
        // list may free it.
        if (const int32_t index = parent->_selectedChildReps ? parent->_selectedChildReps->getIndexOfObjectIdenticalTo(this) : -1; index >= 0)
            parent->_selectedChildReps->removeObjectAtIndex(index);
        parent->_childReps->removeObjectIdenticalTo(this);
    }
    if (_item) {
        WBDisplayedItem* item = _item;
        // The item pointer is cleared before removeRep, for the same reason as the parent pointer
        // above.
        _item = nullptr;
        item->removeRep(this);
    }
}
