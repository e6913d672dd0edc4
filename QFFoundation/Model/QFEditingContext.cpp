/*
 * Keeps a set of registered objects, turns the change notices and undo registrations that objects
 * report through a process-wide hook table into undo steps, and gathers the changed objects for
 * one coalesced notice per run-loop pass. initObject lists the context in allContexts, installs
 * kHooks and adds a run-loop observer. A hook finds the object's context through
 * getEditingContextForObject, which calls the matching objectWill… method; that method asks the
 * delegate, marks the object changed, registers an undo step with the undo manager and follows
 * ownership. When the observer fires, processChanges hands the gathered objects to
 * "QFEditingContextObjectsChangedNotification". Registering an object also registers, recursively,
 * the objects it directly owns.
 */
#include "QFFoundation/Model/QFEditingContext.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFGlobalID.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

namespace {

// The activity mask given to the run-loop observer in initObject; each firing reaches
// runLoopObserverDidFire.
constexpr int32_t kProcessingActivity = 4;
// Passed with every changed-objects notice so that queued notices of the same name and sender can
// be coalesced.
constexpr int32_t kCoalesceByNameAndSender = QFNotificationCoalesceByName | QFNotificationCoalesceBySender;

// Every live context in creation order, unretained; the user-interface thread's.
std::vector<QFEditingContext*>& allContexts()
{
    // A function-local static is built on first use, so a context created during static
    // initialisation still finds the vector.
    static std::vector<QFEditingContext*> contexts;
    return contexts;
}

// The hooks forward the root's undo registrations and change notices. A notice becomes an undo
// step unless the object records its own inverses (registersUndoForKey; it then records every
// change its setters make): recording both would make undo perform the change twice.
void recordUndo(QFObject* object, QFMethodInvocation* invocation)
{
    // The static method finds the object's context itself; a null or unregistered object leaves
    // nothing recorded.
    QFEditingContext::registerUndoForObject(object, invocation);
}

// The third argument goes unused: the undo step stores the value the object holds before the
// change.
void willChangeValue(QFObject* object, QFString* key, QFObject*)
{
    if (QFEditingContext* context = QFEditingContext::getEditingContextForObject(object))
        context->objectWillChangeValueForKey(object, key);
}

// The hook passes the value before the key; the context method takes the key before the value.
void willSetValue(QFObject* object, QFObject* value, QFString* key)
{
    if (QFEditingContext* context = QFEditingContext::getEditingContextForObject(object))
        context->objectWillSetObjectValueForKey(object, key, value);
}

void willAdd(QFObject* object, QFObject* added, QFString* key)
{
    if (QFEditingContext* context = QFEditingContext::getEditingContextForObject(object))
        context->objectWillAddObjectToRelationship(object, key, added);
}

// The index is passed on, but objectWillInsertObjectInRelationship drops it and records the insert
// as an add.
void willInsert(QFObject* object, QFObject* inserted, QFString* key, int32_t index)
{
    if (QFEditingContext* context = QFEditingContext::getEditingContextForObject(object))
        context->objectWillInsertObjectInRelationship(object, key, inserted, index);
}

void willRemove(QFObject* object, QFObject* removed, QFString* key)
{
    if (QFEditingContext* context = QFEditingContext::getEditingContextForObject(object))
        context->objectWillRemoveObjectFromRelationship(object, key, removed);
}

void willChange(QFObject* object)
{
    QFEditingContext* context = QFEditingContext::getEditingContextForObject(object);
    // No key is known here, so the delegate is asked with a null key, and only the mark is made,
    // never an undo step.
    if (context && context->shouldRecordChangeOfObjectForKey(object, nullptr))
        context->markObjectChanged(object);
}

// The pointers must follow the field order of QFEditingContextHooks; every context's initObject
// installs this same table again.
constexpr QFEditingContextHooks kHooks { &recordUndo, &willChangeValue, &willSetValue, &willAdd, &willInsert, &willRemove, &willChange };

// What replacing one list by another does to its elements, by identity.
struct ListChange {
    QFList* added; // autoreleased: the new list's elements that the current one lacks, in order
    QFList* removed; // autoreleased: the current list's elements that the new one lacks, in order
    // True when the lists differ in length; a replacement of equal length is always recorded as
    // one whole step.
    bool countChanges;
    // Undoing one step per added and per removed element gives back the current list exactly:
    // the kept elements stay in their order and no element stands twice in either list.
    bool elementStepsRestoreOrder;
};

// The elements of the list in order, and whether one of them stands twice.
std::vector<QFObject*> elementsOf(QFList* list, std::unordered_set<QFObject*>* members, bool* repeated)
{
    std::vector<QFObject*> elements;
    for (int32_t i = 0; list && i < list->getCount(); i++) {
        QFObject* element = list->getObjectAtIndex(i);
        elements.push_back(element);
        // The set rejects an element it already holds, which means the element stands twice in
        // this list; the flag is shared by both calls, so it ends true when either list repeats. A
        // null list gives no elements.
        if (!members->insert(element).second)
            *repeated = true;
    }
    return elements;
}

// An autoreleased empty list with room for the given count.
QFList* listWithRoomFor(size_t count)
{
    QFList* list = QFAutorelease(QFNew<QFList>());
    list->ensureCapacity(static_cast<int32_t>(count));
    return list;
}

// Compares a key's current list with the list that replaces it; a missing list counts as empty.
ListChange compareLists(QFList* current, QFList* replacement)
{
    std::unordered_set<QFObject*> currentMembers;
    std::unordered_set<QFObject*> newMembers;
    bool repeated = false;
    const std::vector<QFObject*> currentElements = elementsOf(current, &currentMembers, &repeated);
    const std::vector<QFObject*> newElements = elementsOf(replacement, &newMembers, &repeated);

    // The added elements cannot outnumber the new list and the removed ones cannot outnumber the
    // current list, so each gets that room.
    ListChange change { listWithRoomFor(newElements.size()), listWithRoomFor(currentElements.size()),
                        currentElements.size() != newElements.size(), false };
    std::vector<QFObject*> keptInCurrentOrder;
    std::vector<QFObject*> keptInNewOrder;
    for (QFObject* element : currentElements) {
        if (newMembers.count(element))
            keptInCurrentOrder.push_back(element);
        else
            change.removed->addObject(element);
    }
    for (QFObject* element : newElements) {
        if (currentMembers.count(element))
            keptInNewOrder.push_back(element);
        else
            change.added->addObject(element);
    }
    // Example: current [A, B, C] and new [A, C, D] give removed [B], added [D] and kept [A, C] in
    // both orders, so element steps would restore order; current [A, B] and new [B, A, C] keep [A,
    // B] against [B, A], so only a whole step restores it.
    change.elementStepsRestoreOrder = !repeated && keptInCurrentOrder == keptInNewOrder;
    return change;
}

// Objects as the framework compares them, for standard containers of object pointers.
struct ObjectHash {
    // Hashing through getHash puts objects that isEqual says are equal into the same bucket, which
    // ObjectEqual needs.
    size_t operator()(QFObject* object) const { return std::hash<uintptr_t>()(object->getHash()); }
};
struct ObjectEqual {
    // The identity test comes first, so an object is never asked to compare with itself.
    bool operator()(QFObject* stored, QFObject* searched) const { return stored == searched || stored->isEqual(searched); }
};

bool ownsDestinationsForKey(QFObject* object, QFString* key)
{
    QFClassDescription* description = object->getClassDescription();
    // Without a class description, a key or a relationship for the key, the source is taken not to
    // own its destinations.
    QFRelationship* relationship = description && key ? description->getRelationshipForKey(key) : nullptr;
    return relationship && relationship->sourceOwnsDestination();
}

} // namespace

// Default answers: each of the five questions says yes, so a delegate overrides only the ones it
// wants to refuse.
bool QFEditingContextDelegate::shouldRegisterUndoForObject(QFObject*, QFMethodInvocation*)
{
    return true;
}

bool QFEditingContextDelegate::shouldRecordChangeOfObjectForKey(QFObject*, QFString*)
{
    return true;
}

bool QFEditingContextDelegate::shouldRegisterObject(QFObject*)
{
    return true;
}

bool QFEditingContextDelegate::shouldUnregisterObject(QFObject*)
{
    return true;
}

bool QFEditingContextDelegate::shouldPostChangedObjects(QFList*, QFNotificationCenter*)
{
    return true;
}

// The changed objects, unretained (the list holds them), for finding an equal one at once.
struct QFEditingContext::ChangedObjectsIndex {
    // With ObjectEqual, an object equal to one already marked counts as marked, so
    // markObjectChanged lists only the first of equal objects.
    std::unordered_set<QFObject*, ObjectHash, ObjectEqual> objects;
};

QFEditingContext* QFEditingContext::getEditingContextForObject(QFObject* object)
{
    if (!object)
        return nullptr;
    // An object with a reference slot is answered from the slot alone, even when the slot is null;
    // the cast gives null when the slot holds something that is not a context.
    if (QFObject** reference = object->getEditingContextReference())
        return dynamic_cast<QFEditingContext*>(*reference);
    // Objects without a slot are looked for in each live context in creation order; the first that
    // holds it wins.
    for (QFEditingContext* context : allContexts())
        if (context->isObjectRegistered(object))
            return context;
    return nullptr;
}

QFEditingContext* QFEditingContext::getDefaultEditingContext()
{
    return nullptr;
}

void QFEditingContext::registerUndoForObject(QFObject* object, QFMethodInvocation* invocation)
{
    QFEditingContext* context = getEditingContextForObject(object);
    if (!context || !context->shouldRegisterUndoForObject(object, invocation))
        return;
    // The object is marked changed even with no undo manager or a null invocation; only the
    // registration needs both.
    context->markObjectChanged(object);
    if (context->_undoManager && invocation)
        context->_undoManager->registerInvocation(invocation);
}

QFClassDescription* QFEditingContext::getClassDescription()
{
    // The record is described once through the slot; the class derives from QFObjectProvider,
    // whose name it carries.
    static constexpr QFClassRecord kRecord { "QFEditingContext", "QFObjectProvider", &QFMakeBare<QFEditingContext> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFEditingContext::initObject()
{
    QFObjectProvider::initObject();
    _objects = QFNew<QFList>();
    _undoManager = QFNew<QFUndoManager>();
    _changedObjects = QFNew<QFList>();
    _changedObjectsIndex = new ChangedObjectsIndex;
    _handledClassnames = QFNew<QFList>();
    // The lists and the index exist before the context is listed, so a hook that finds it never
    // meets an unprepared context.
    allContexts().push_back(this);
    // The table is process-wide, not per context; every context installs the same one.
    QFSetEditingContextHooks(&kHooks);
    _runLoopObserver = QFNew<QFRunLoopObserver>();
    _runLoopObserver->setActivities(kProcessingActivity);
    // The context is the observer's delegate until removeRunLoopObserver clears it.
    _runLoopObserver->setDelegate(this);
    _runLoopObserver->addToRunLoop();
}

void QFEditingContext::releaseObjects()
{
    // unregisterAllObjects clears each object's slot first, so no object keeps pointing at a
    // context that is gone.
    if (_objects)
        unregisterAllObjects();
    removeRunLoopObserver();
    QFNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    std::vector<QFEditingContext*>& contexts = allContexts();
    // Once erased, getEditingContextForObject no longer finds this context through the list scan.
    contexts.erase(std::remove(contexts.begin(), contexts.end(), this), contexts.end());
    QFRelease(_delegate);
    QFRelease(_objects);
    QFRelease(_undoManager);
    QFRelease(_changedObjects);
    // The index is a plain C++ object made by new in initObject, so it goes with delete, not
    // QFRelease.
    delete _changedObjectsIndex;
    _changedObjectsIndex = nullptr;
    QFRelease(_handledClassnames);
    QFRelease(_attributeFaultingList);
    QFObjectProvider::releaseObjects();
}

bool QFEditingContext::_recordsFor(QFObject* object, QFString* key)
{
    // An undo step needs an undo manager and a key, and is left to the object when it records its
    // own inverses for that key.
    return _undoManager && key && !object->registersUndoForKey(key);
}

bool QFEditingContext::_checkInitialised()
{
    // Before initObject has made the lists, this asserts and every caller returns without acting.
    QFAssertOr(_objects, return false);
    return true;
}

void QFEditingContext::_setReference(QFObject* object, QFObject* context)
{
    // Only objects that offer a slot store their context; the others are found by list membership.
    if (QFObject** reference = object->getEditingContextReference())
        *reference = context;
}

QFObject* QFEditingContext::lookUpObjectForGlobalID(QFGlobalID* globalID)
{
    // A linear search over the registered objects comparing global IDs by isEqual; objects without
    // an ID are skipped and the first match wins.
    if (!globalID || !_checkInitialised())
        return nullptr;
    for (int32_t i = 0; i < _objects->getCount(); i++) {
        QFObject* object = _objects->getObjectAtIndex(i);
        if (QFGlobalID* candidate = object->getGlobalID(); candidate && candidate->isEqual(globalID))
            return object;
    }
    return nullptr;
}

// The delegate's questions

QFEditingContextDelegate* QFEditingContext::_delegateInterface()
{
    // The delegate is stored as any object; when it does not derive from QFEditingContextDelegate
    // every question below is answered yes.
    return dynamic_cast<QFEditingContextDelegate*>(_delegate);
}

void QFEditingContext::setDelegate(QFObject* delegate)
{
    // Retained here and released in releaseObjects.
    QFAssign(_delegate, delegate);
}

bool QFEditingContext::shouldRegisterUndoForObject(QFObject* object, QFMethodInvocation* invocation)
{
    QFEditingContextDelegate* delegate = _delegateInterface();
    return !delegate || delegate->shouldRegisterUndoForObject(object, invocation);
}

bool QFEditingContext::shouldRecordChangeOfObjectForKey(QFObject* object, QFString* key)
{
    QFEditingContextDelegate* delegate = _delegateInterface();
    return !delegate || delegate->shouldRecordChangeOfObjectForKey(object, key);
}

bool QFEditingContext::shouldRegisterObject(QFObject* object)
{
    QFEditingContextDelegate* delegate = _delegateInterface();
    return !delegate || delegate->shouldRegisterObject(object);
}

bool QFEditingContext::shouldUnregisterObject(QFObject* object)
{
    QFEditingContextDelegate* delegate = _delegateInterface();
    return !delegate || delegate->shouldUnregisterObject(object);
}

bool QFEditingContext::shouldPostChangedObjects(QFList* objects, QFNotificationCenter* center)
{
    QFEditingContextDelegate* delegate = _delegateInterface();
    return !delegate || delegate->shouldPostChangedObjects(objects, center);
}

// Registration

void QFEditingContext::insertObject(QFObject* object)
{
    // Goes through insertObjectWithOwnedObjects, so the objects it owns are registered too.
    insertObjectWithOwnedObjects(object);
}

void QFEditingContext::insertObjects(QFList* objects)
{
    QFAssertOr(objects, return);
    QFList* copy = QFList::createWithList(objects); // registration may change the caller's list
    for (int32_t i = 0; i < copy->getCount(); i++)
        insertObject(copy->getObjectAtIndex(i));
}

void QFEditingContext::deleteObject(QFObject*)
{
}

void QFEditingContext::deleteObjects(QFList* objects)
{
    QFAssertOr(objects, return);
    QFList* copy = QFList::createWithList(objects);
    for (int32_t i = 0; i < copy->getCount(); i++)
        deleteObject(copy->getObjectAtIndex(i));
}

void QFEditingContext::insertObjectWithOwnedObjects(QFObject* object)
{
    QFAssertOr(object, return);
    // The delegate is asked only about this object; each owned object is asked again when
    // insertObjectIfAbsent reaches it.
    if (!_checkInitialised() || !shouldRegisterObject(object))
        return;
    // registerObject asserts on an object already held, so a second insert of the same object
    // asserts; insertObjectIfAbsent avoids that.
    registerObject(object);
    // The object is registered before its owned objects, so an ownership cycle stops when it comes
    // back to an object already registered.
    registerOwnedObjects(object);
}

void QFEditingContext::insertObjectsWithOwnedObjects(QFList* objects)
{
    QFAssertOr(objects, return);
    QFList* copy = QFList::createWithList(objects);
    for (int32_t i = 0; i < copy->getCount(); i++)
        insertObjectWithOwnedObjects(copy->getObjectAtIndex(i));
}

void QFEditingContext::insertObjectIfAbsent(QFObject* object)
{
    QFAssertOr(object, return);
    // Recursion through registerOwnedObjects comes here, which skips what is held and ends cycles.
    if (!isObjectRegistered(object))
        insertObjectWithOwnedObjects(object);
}

void QFEditingContext::insertObjectsIfAbsent(QFList* objects)
{
    QFAssertOr(objects, return);
    QFList* copy = QFList::createWithList(objects);
    for (int32_t i = 0; i < copy->getCount(); i++)
        insertObjectIfAbsent(copy->getObjectAtIndex(i));
}

void QFEditingContext::removeObjectWithOwnedObjects(QFObject* object)
{
    QFAssertOr(object, return);
    if (!_checkInitialised() || !shouldUnregisterObject(object))
        return;
    // Owned objects are unregistered first; a refusal for this object leaves it and all it owns
    // registered.
    unregisterOwnedObjects(object);
    unregisterObject(object);
}

void QFEditingContext::removeObjectIfPresent(QFObject* object)
{
    QFAssertOr(object, return);
    if (isObjectRegistered(object))
        removeObjectWithOwnedObjects(object);
}

bool QFEditingContext::isObjectRegistered(QFObject* object)
{
    QFAssertOr(object, return false);
    if (!_checkInitialised())
        return false;
    // With a slot the answer comes only from the slot; the list is consulted just for objects
    // without one.
    if (QFObject** reference = object->getEditingContextReference())
        return *reference == this;
    return _objects->containsObjectIdenticalTo(object);
}

void QFEditingContext::registerObject(QFObject* object)
{
    QFAssertOr(object, return);
    if (!_checkInitialised())
        return;
    // Duplicates are judged by identity, so an equal but distinct object can be registered beside
    // another.
    QFAssertOr(!_objects->containsObjectIdenticalTo(object), return);
    _objects->addObject(object);
    _setReference(object, this);
}

void QFEditingContext::unregisterObject(QFObject* object)
{
    QFAssertOr(object, return);
    if (!_checkInitialised())
        return;
    // The slot is cleared only when it points at this context, so another context's claim stays.
    if (QFObject** reference = object->getEditingContextReference(); reference && *reference == this)
        *reference = nullptr;
    // The list may hold the last reference; the object must outlive the caller's use of it.
    object->retain();
    object->autorelease();
    _objects->removeObjectIdenticalTo(object);
}

void QFEditingContext::registerOwnedObjects(QFObject* object)
{
    // Only direct ownership is read here; deeper levels are reached through insertObjectIfAbsent's
    // recursion.
    QFList* owned = getDirectlyOwnedObjectsOfObject(object);
    for (int32_t i = 0; owned && i < owned->getCount(); i++)
        insertObjectIfAbsent(owned->getObjectAtIndex(i));
}

void QFEditingContext::unregisterOwnedObjects(QFObject* object)
{
    QFList* owned = getDirectlyOwnedObjectsOfObject(object);
    for (int32_t i = 0; owned && i < owned->getCount(); i++)
        removeObjectIfPresent(owned->getObjectAtIndex(i));
}

QFList* QFEditingContext::getDirectlyOwnedObjectsOfObject(QFObject* object)
{
    return object ? object->getDirectlyOwnedObjects() : nullptr;
}

void QFEditingContext::unregisterAllObjects()
{
    if (!_checkInitialised())
        return;
    // Clears slots from the end and then empties the list, without asking the delegate or walking
    // owned objects.
    for (int32_t i = _objects->getCount() - 1; i >= 0; i--) {
        QFObject* object = _objects->getObjectAtIndex(i);
        if (QFObject** reference = object->getEditingContextReference(); reference && *reference == this)
            *reference = nullptr;
    }
    _objects->removeAllObjects();
}

// Changes and undo

void QFEditingContext::setUndoManager(QFUndoManager* manager)
{
    // With a null manager no undo steps are recorded and hasChanges is false.
    QFAssign(_undoManager, manager);
}

void QFEditingContext::markObjectChanged(QFObject* object)
{
    QFAssertOr(object, return);
    // An object equal to one already marked is dropped here, before the list is touched.
    if (!_checkInitialised() || !_changedObjectsIndex->objects.insert(object).second)
        return;
    // A list grows by what it is asked for; doubling keeps a pass of many changes linear.
    const int32_t count = _changedObjects->getCount();
    // Example: at count 8 and capacity 8 the list is asked for 16 before the ninth object is
    // added.
    if (count == _changedObjects->getCapacity())
        _changedObjects->ensureCapacity(count * 2);
    _changedObjects->addObject(object);
}

void QFEditingContext::_forgetChangedObjects()
{
    // Only the index is cleared; discardChanges empties the list and processChanges swaps it.
    _changedObjectsIndex->objects.clear();
}

void QFEditingContext::objectWillChangeValueForKey(QFObject* object, QFString* key)
{
    QFAssertOr(object, return);
    if (!shouldRecordChangeOfObjectForKey(object, key))
        return;
    // The object is marked even when no undo step follows, for example without an undo manager.
    markObjectChanged(object);
    // The current value boxed as the key's reader boxes it, the form the direct setter takes back.
    if (_recordsFor(object, key)) {
        _undoManager->registerUndoWithTarget(object, "_setValueForKeyDirectly", "v@@b", object->getValueForKey(key), key, false);
        // The step is named after the key's display name, unless it already has a name.
        _nameStepAfterKey(object, key);
    }
}

void QFEditingContext::objectWillSetObjectValueForKey(QFObject* object, QFString* key, QFObject* value)
{
    QFAssertOr(object, return);
    QFObject* current = key ? object->getValueForKey(key) : nullptr;
    auto* currentList = dynamic_cast<QFList*>(current);
    auto* newList = dynamic_cast<QFList*>(value);
    // Neither value is a list, so the old value is recorded as a single step.
    if (!currentList && !newList) {
        _recordWholeValue(object, key, current);
        return;
    }
    // A current value that is not a list counts as empty: current null and new [A, B] give added
    // [A, B], a changed count and restorable order, so two add steps.
    const ListChange change = compareLists(currentList, newList);
    // Element steps are used only with a key, a list as new value, a changed count and an order
    // that per-element undo restores; otherwise one whole step.
    if (key && newList && change.countChanges && change.elementStepsRestoreOrder) {
        // These steps run through the add and remove methods, which follow ownership themselves,
        // so nothing more is done here.
        _recordElementSteps(object, key, change.added, change.removed);
        return;
    }
    _recordWholeValue(object, key, current);
    // A list of the same count, or one that only a whole step restores, may still bring and
    // take owned objects.
    if (key)
        _followOwnership(object, key, change.added, change.removed);
}

void QFEditingContext::_recordWholeValue(QFObject* object, QFString* key, QFObject* current)
{
    // The delegate is asked here, so callers that record a whole value do not ask it themselves.
    if (!shouldRecordChangeOfObjectForKey(object, key))
        return;
    markObjectChanged(object);
    if (!_recordsFor(object, key))
        return;
    // A list is copied: the stored one may be changed in place later.
    auto* currentList = dynamic_cast<QFList*>(current);
    QFObject* old = currentList ? QFList::createWithList(currentList) : current;
    _undoManager->registerUndoWithTarget(object, "_setValueForKeyDirectly", "v@@b", old, key, false);
    _nameStepAfterKey(object, key);
}

// Each removal's index is read from the list before it changes, which is what undo puts back.
void QFEditingContext::_recordElementSteps(QFObject* object, QFString* key, QFList* added, QFList* removed)
{
    // The removals first, the last one first: undo then takes the additions out and puts the
    // removed elements back in ascending order, each at a place the list already has.
    for (int32_t i = removed->getCount() - 1; i >= 0; i--)
        objectWillRemoveObjectFromRelationship(object, key, removed->getObjectAtIndex(i));
    for (int32_t i = 0; i < added->getCount(); i++)
        objectWillAddObjectToRelationship(object, key, added->getObjectAtIndex(i));
}

void QFEditingContext::_followOwnership(QFObject* object, QFString* key, QFList* added, QFList* removed)
{
    // An element cannot be both added and removed: compareLists places each element in at most one
    // of the two.
    if (!ownsDestinationsForKey(object, key))
        return;
    for (int32_t i = 0; i < removed->getCount(); i++)
        removeObjectIfPresent(removed->getObjectAtIndex(i));
    for (int32_t i = 0; i < added->getCount(); i++)
        insertObjectIfAbsent(added->getObjectAtIndex(i));
}

void QFEditingContext::objectWillAddObjectToRelationship(QFObject* object, QFString* key, QFObject* added)
{
    QFAssertOr(object, return);
    if (shouldRecordChangeOfObjectForKey(object, key)) {
        markObjectChanged(object);
        if (_recordsFor(object, key)) {
            // Undo takes the added object out of the relationship again, whichever position it was
            // placed at.
            _undoManager->registerUndoWithTarget(object, "_removeObjectFromRelationshipWithKeyDirectly", "v@@c", added, key, false);
            _nameStepAfterClass("Add %@", added);
        }
    }
    // Ownership follows whatever the delegate decides about recording, so the context keeps
    // holding exactly what its objects own.
    if (added && ownsDestinationsForKey(object, key))
        insertObjectIfAbsent(added);
}

void QFEditingContext::objectWillInsertObjectInRelationship(QFObject* object, QFString* key, QFObject* inserted, int32_t)
{
    // The position is dropped; undo removes the object by identity, wherever it sits.
    objectWillAddObjectToRelationship(object, key, inserted);
}

void QFEditingContext::objectWillRemoveObjectFromRelationship(QFObject* object, QFString* key, QFObject* removed)
{
    QFAssertOr(object, return);
    if (shouldRecordChangeOfObjectForKey(object, key)) {
        markObjectChanged(object);
        if (_recordsFor(object, key)) {
            // Undo puts the object back where it was, so the list's order survives undo.
            auto* list = dynamic_cast<QFList*>(object->getValueForKey(key));
            // An object not found in the list gives -1, so undo appends it instead of inserting it
            // at a position.
            const int32_t index = list && removed ? list->getIndexOfObjectIdenticalTo(removed) : -1;
            if (index >= 0)
                _undoManager->registerUndoWithTarget(object, "_insertObjectIntoRelationshipWithKeyAtIndexDirectly", "v@@ic", removed, key, index, false);
            else
                _undoManager->registerUndoWithTarget(object, "_addObjectToRelationshipWithKeyDirectly", "v@@c", removed, key, false);
            _nameStepAfterClass("Remove %@", removed);
        }
    }
    if (removed && ownsDestinationsForKey(object, key))
        removeObjectIfPresent(removed);
}

bool QFEditingContext::hasChanges()
{
    // Answered only by the undo manager's save point; the pending changed objects play no part.
    return _undoManager && _undoManager->hasChangesSinceSavePoint();
}

void QFEditingContext::discardChanges()
{
    if (!_checkInitialised())
        return;
    // The pending changed objects are dropped without any notice, and the undo history goes with
    // them.
    _changedObjects->removeAllObjects();
    _forgetChangedObjects();
    if (_undoManager)
        _undoManager->removeAllActions();
}

void QFEditingContext::processChanges()
{
    if (!_checkInitialised())
        return;
    QFList* taken = _changedObjects;
    // The list is swapped before posting, so changes that observers make while the notice is
    // handled go into the new list.
    _changedObjects = QFNew<QFList>();
    _forgetChangedObjects();
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    if (shouldPostChangedObjects(taken, center)) {
        // The notice's user info carries the taken list under "objects"; the context then drops
        // its own reference.
        QFDictionary* userInfo = QFDictionary::createWithObjectsAndKeys(taken, QFSTR("objects"));
        center->postNotification(QFSTR("QFEditingContextObjectsChangedNotification"), this, userInfo, QFPostWhenIdle,
                                 kCoalesceByNameAndSender);
    }
    QFRelease(taken);
}

void QFEditingContext::removeRunLoopObserver()
{
    QFRunLoopObserver* observer = _runLoopObserver;
    if (!observer)
        return;
    // The field is cleared first, so a second call, from releaseObjects for instance, returns at
    // once.
    _runLoopObserver = nullptr;
    observer->removeFromRunLoop();
    // The observer may hold the last reference to this context: nothing here touches it afterwards.
    observer->setDelegate(nullptr);
    observer->release();
}

void QFEditingContext::runLoopObserverDidFire(QFRunLoopObserver*, int32_t)
{
    // A pass with nothing pending posts no notice and fires no queue.
    if (!_changedObjects || _changedObjects->getCount() == 0)
        return;
    processChanges();
    // The queued notice is delivered in this pass instead of waiting for idle time.
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
}

void QFEditingContext::checkChangesOfContext(QFEditingContext* other)
{
    // Walks the other context's changed objects and, for each whose global ID matches an object
    // held here, writes a log line; nothing else changes.
    QFList* changed = other ? other->getChangedObjects() : nullptr;
    for (int32_t i = 0; changed && i < changed->getCount(); i++) {
        QFGlobalID* globalID = changed->getObjectAtIndex(i)->getGlobalID();
        if (globalID && lookUpObjectForGlobalID(globalID))
            QFLog("Hallo");
    }
}

// Step names

void QFEditingContext::_nameStep(const char* format, QFString* name)
{
    if (_undoManager && _undoManager->namesStepsAutomatically() && name)
        _undoManager->setActionNameIfUnset(QFString::createWithFormat(format, name));
}

void QFEditingContext::_nameStepAfterKey(QFObject* object, QFString* key)
{
    if (!_undoManager || !_undoManager->namesStepsAutomatically() || !key)
        return;
    QFClassDescription* description = object->getClassDescription();
    // Without a class description the raw key names the step.
    _nameStep("Edit %@", description ? description->getDisplayNameForKeyPath(key) : key);
}

void QFEditingContext::_nameStepAfterClass(const char* format, QFObject* object)
{
    if (!_undoManager || !_undoManager->namesStepsAutomatically() || !object)
        return;
    QFClassDescription* description = object->getClassDescription();
    QFString* classname = description ? description->getClassname() : nullptr;
    // Class names carry a two-letter prefix ("QFNote" reads "Note").
    if (classname && classname->getLength() > 2)
        _nameStep(format, classname->getSubstringFromIndex(2));
}

// Handled class names and display groups

void QFEditingContext::addHandledClassname(QFString* classname)
{
    QFAssertOr(classname, return);
    // Names are compared by equality, so a repeated name is kept only once.
    if (_checkInitialised() && !_handledClassnames->containsObject(classname))
        _handledClassnames->addObject(classname);
}

void QFEditingContext::addHandledClassnames(QFList* classnames)
{
    for (int32_t i = 0; classnames && i < classnames->getCount(); i++)
        addHandledClassname(dynamic_cast<QFString*>(classnames->getObjectAtIndex(i)));
}

bool QFEditingContext::handlesClassname(QFString*)
{
    return true;
}

bool QFEditingContext::handlesClassDescription(QFClassDescription* value)
{
    QFAssertOr(value, return false);
    // The answer depends on the description's class name alone.
    return handlesClassname(value->getClassname());
}

void QFEditingContext::setAttributeFaultingList(QFList* list)
{
    // Retained here and released in releaseObjects.
    QFAssign(_attributeFaultingList, list);
}
