/*
 * Keeps the retained list of representations showing this model item and fans model changes out to
 * them as change bits. initObject makes the list, WBDisplayRep::initWithItem fills it through
 * addRep, and removeRep empties it as each representation detaches. releaseObjects detaches every
 * representation before the list goes. _currentRep is forgotten whenever the representation it
 * names leaves.
 */
#include "Common/UserInterface/MelodyViews/WBDisplayedItem.h"

#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFClassDescription* WBDisplayedItem::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "WBDisplayedItem", "QFModelObject", &QFMakeBare<WBDisplayedItem> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void WBDisplayedItem::initObject()
{
    QFModelObject::initObject();
    // The list exists from initialisation on; addRep refuses to add when it is null.
    _reps = QFNew<QFList>();
}

void WBDisplayedItem::releaseObjects()
{
    detachAllReps();
    QFRelease(_reps);
    QFModelObject::releaseObjects();
}

int32_t WBDisplayedItem::getItemKind()
{
    return kBaseKind;
}

void WBDisplayedItem::addRep(WBDisplayRep* rep)
{
    QFAssertOr(rep && _reps, return);
    // Adding a representation twice keeps one entry.
    _reps->addObjectIfAbsent(rep);
}

void WBDisplayedItem::removeRep(WBDisplayRep* rep)
{
    // Clearing the current representation first means _currentRep never names one that has left
    // the list.
    if (_currentRep == rep)
        _currentRep = nullptr;
    // A representation not in the list is ignored.
    const int32_t index = _reps ? _reps->getIndexOfObjectIdenticalTo(rep) : -1;
    if (index >= 0)
        _reps->removeObjectAtIndex(index);
}

namespace {

WBDisplayRep* repAt(QFList* reps, int32_t index)
{
    return static_cast<WBDisplayRep*>(reps->getObjectAtIndex(index));
}

} // namespace

// The loops that run last first stay valid when a representation leaves the list as it reacts.

void WBDisplayedItem::invalidateReps(int32_t bits)
{
    for (int32_t i = _reps ? _reps->getCount() - 1 : -1; i >= 0; i--)
        repAt(_reps, i)->setNeedsUpdate(bits, WBDisplayRep::kTellParent);
}

void WBDisplayedItem::invalidateRepsAndChildren(int32_t bits)
{
    for (int32_t i = _reps ? _reps->getCount() - 1 : -1; i >= 0; i--)
        repAt(_reps, i)->setNeedsUpdate(bits, WBDisplayRep::kTellParent | WBDisplayRep::kPassToChildren);
}

void WBDisplayedItem::invalidateLeafReps()
{
    // The count is taken once and the loop runs forwards. Only representations without a child
    // list take all bits: of a melody representation with children and a plain one, only the plain
    // one is marked.
    const int32_t count = _reps ? _reps->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        WBDisplayRep* rep = repAt(_reps, i);
        if (!rep->getChildReps())
            rep->setNeedsUpdate(WBDisplayRep::kAllBits, WBDisplayRep::kTellParent);
    }
}

void WBDisplayedItem::syncRepChildren()
{
    for (int32_t i = _reps ? _reps->getCount() - 1 : -1; i >= 0; i--) {
        // syncAllChildReps may remove more than one representation, so the index is checked
        // against the current count before each call.
        if (i < _reps->getCount())
            repAt(_reps, i)->syncAllChildReps();
    }
}

void WBDisplayedItem::invalidateRepsOfTypes(int32_t typeCode, int32_t otherTypeCode)
{
    for (int32_t i = _reps ? _reps->getCount() - 1 : -1; i >= 0; i--) {
        WBDisplayRep* rep = repAt(_reps, i);
        // Pass the same code twice to mark a single type.
        if (rep->getTypeCode() == typeCode || rep->getTypeCode() == otherTypeCode)
            rep->setNeedsUpdate(WBDisplayRep::kAllBits, WBDisplayRep::kTellParent);
    }
}

void WBDisplayedItem::detachAllReps()
{
    // Each leaves the list before it detaches, so a representation that names another item
    // cannot keep the loop going.
    while (_reps && _reps->getCount() > 0) {
        // The retain keeps the representation alive after the list drops it, until detach is done.
        QFScopedRelease<WBDisplayRep> rep(QFRetain(static_cast<WBDisplayRep*>(_reps->getLastObject())));
        _reps->removeLastObject();
        if (_currentRep == rep.get())
            _currentRep = nullptr;
        // detach calls removeRep, which no longer finds it in the list and does nothing.
        rep->detach();
    }
}
