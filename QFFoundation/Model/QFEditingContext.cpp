#include "QFFoundation/Model/QFEditingContext.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kProcessingActivity = 4;
constexpr int32_t kCoalesceByNameAndSender = QFNotificationCoalesceByName | QFNotificationCoalesceBySender;

// Every live context in creation order, unretained; the user-interface thread's.
std::vector<QFEditingContext*>& allContexts()
{
    static std::vector<QFEditingContext*> contexts;
    return contexts;
}

// The hooks forward the root's undo registrations and change notices. The key-value setters
// register their own inverse, so the notices only mark and keep ownership in step: recording
// the inverse again from a notice would make undo perform it twice.
void recordUndo(QFObject* object, QFMethodInvocation* invocation)
{
    QFEditingContext::registerUndoForObject(object, invocation);
}

void willChangeValue(QFObject* object, QFString* key, QFObject*)
{
    if (QFEditingContext* context = QFEditingContext::getEditingContextForObject(object))
        context->objectWillChangeValueForKey(object, key);
}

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
    if (QFEditingContext* context = QFEditingContext::getEditingContextForObject(object))
        context->markObjectChanged(object);
}

constexpr QFEditingContextHooks kHooks { &recordUndo, &willChangeValue, &willSetValue, &willAdd, &willInsert, &willRemove, &willChange };

bool ownsDestinationsForKey(QFObject* object, QFString* key)
{
    QFClassDescription* description = object->getClassDescription();
    QFRelationship* relationship = description && key ? description->getRelationshipForKey(key) : nullptr;
    return relationship && relationship->sourceOwnsDestination();
}

} // namespace

QFEditingContext* QFEditingContext::getEditingContextForObject(QFObject* object)
{
    if (!object)
        return nullptr;
    if (QFObject** reference = object->getEditingContextReference())
        return dynamic_cast<QFEditingContext*>(*reference);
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
    if (!context)
        return;
    context->markObjectChanged(object);
    if (context->_undoManager && invocation)
        context->_undoManager->registerInvocation(invocation);
}

QFClassDescription* QFEditingContext::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFEditingContext", "QFObject", &QFMakeBare<QFEditingContext> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFEditingContext::initObject()
{
    QFObject::initObject();
    _objects = QFNew<QFList>();
    _undoManager = QFNew<QFUndoManager>();
    _changedObjects = QFNew<QFList>();
    allContexts().push_back(this);
    QFSetEditingContextHooks(&kHooks);
    _runLoopObserver = QFNew<QFRunLoopObserver>();
    _runLoopObserver->setActivities(kProcessingActivity);
    _runLoopObserver->setDelegate(this);
    _runLoopObserver->addToRunLoop();
}

void QFEditingContext::releaseObjects()
{
    if (_objects)
        unregisterAllObjects();
    removeRunLoopObserver();
    QFNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    std::vector<QFEditingContext*>& contexts = allContexts();
    contexts.erase(std::remove(contexts.begin(), contexts.end(), this), contexts.end());
    QFRelease(_objects);
    QFRelease(_undoManager);
    QFRelease(_changedObjects);
    QFObject::releaseObjects();
}

bool QFEditingContext::_checkInitialised()
{
    QFAssertOr(_objects, return false);
    return true;
}

void QFEditingContext::_setReference(QFObject* object, QFObject* context)
{
    if (QFObject** reference = object->getEditingContextReference())
        *reference = context;
}

// Registration

void QFEditingContext::insertObject(QFObject* object)
{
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
    if (!_checkInitialised())
        return;
    registerObject(object);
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
    if (!_checkInitialised())
        return;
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
    if (QFObject** reference = object->getEditingContextReference())
        return *reference == this;
    return _objects->containsObjectIdenticalTo(object);
}

void QFEditingContext::registerObject(QFObject* object)
{
    QFAssertOr(object, return);
    if (!_checkInitialised())
        return;
    QFAssertOr(!_objects->containsObjectIdenticalTo(object), return);
    _objects->addObject(object);
    _setReference(object, this);
}

void QFEditingContext::unregisterObject(QFObject* object)
{
    QFAssertOr(object, return);
    if (!_checkInitialised())
        return;
    if (QFObject** reference = object->getEditingContextReference(); reference && *reference == this)
        *reference = nullptr;
    // The list may hold the last reference; the object must outlive the caller's use of it.
    object->retain();
    object->autorelease();
    _objects->removeObjectIdenticalTo(object);
}

void QFEditingContext::registerOwnedObjects(QFObject* object)
{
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
    QFAssign(_undoManager, manager);
}

void QFEditingContext::markObjectChanged(QFObject* object)
{
    QFAssertOr(object, return);
    if (_checkInitialised())
        _changedObjects->addObjectIfAbsent(object);
}

void QFEditingContext::objectWillChangeValueForKey(QFObject* object, QFString*)
{
    markObjectChanged(object);
}

void QFEditingContext::objectWillSetObjectValueForKey(QFObject* object, QFString* key, QFObject* value)
{
    QFAssertOr(object, return);
    auto* newList = dynamic_cast<QFList*>(value);
    if (newList && key) {
        auto* current = dynamic_cast<QFList*>(object->getValueForKey(key));
        if (newList->getCount() != (current ? current->getCount() : 0)) {
            // Copies, so the notices below cannot disturb the walk.
            QFList* added = QFList::createWithList(newList);
            QFList* removed = current ? QFList::createWithList(current) : nullptr;
            for (int32_t i = 0; i < added->getCount(); i++)
                if (!current || !current->containsObjectIdenticalTo(added->getObjectAtIndex(i)))
                    objectWillAddObjectToRelationship(object, key, added->getObjectAtIndex(i));
            for (int32_t i = 0; removed && i < removed->getCount(); i++)
                if (!newList->containsObjectIdenticalTo(removed->getObjectAtIndex(i)))
                    objectWillRemoveObjectFromRelationship(object, key, removed->getObjectAtIndex(i));
            return;
        }
    }
    markObjectChanged(object);
}

void QFEditingContext::objectWillAddObjectToRelationship(QFObject* object, QFString* key, QFObject* added)
{
    markObjectChanged(object);
    if (object && added && ownsDestinationsForKey(object, key))
        insertObjectIfAbsent(added);
}

void QFEditingContext::objectWillInsertObjectInRelationship(QFObject* object, QFString* key, QFObject* inserted, int32_t)
{
    objectWillAddObjectToRelationship(object, key, inserted);
}

void QFEditingContext::objectWillRemoveObjectFromRelationship(QFObject* object, QFString* key, QFObject* removed)
{
    markObjectChanged(object);
    if (object && removed && ownsDestinationsForKey(object, key))
        removeObjectIfPresent(removed);
}

bool QFEditingContext::hasChanges()
{
    return _undoManager && _undoManager->hasChangesSinceSavePoint();
}

void QFEditingContext::discardChanges()
{
    if (!_checkInitialised())
        return;
    _changedObjects->removeAllObjects();
    if (_undoManager)
        _undoManager->removeAllActions();
}

void QFEditingContext::processChanges()
{
    if (!_checkInitialised())
        return;
    QFList* taken = _changedObjects;
    _changedObjects = QFNew<QFList>();
    QFDictionary* userInfo = QFDictionary::createWithObjectsAndKeys(taken, QFSTR("objects"));
    QFNotificationCenter::getDefaultCenter()->postNotification(QFSTR("QFEditingContextObjectsChangedNotification"), this, userInfo,
                                                               QFPostWhenIdle, kCoalesceByNameAndSender);
    QFRelease(taken);
}

void QFEditingContext::removeRunLoopObserver()
{
    QFRunLoopObserver* observer = _runLoopObserver;
    if (!observer)
        return;
    _runLoopObserver = nullptr;
    observer->removeFromRunLoop();
    // The observer may hold the last reference to this context: nothing here touches it afterwards.
    observer->setDelegate(nullptr);
    observer->release();
}

void QFEditingContext::runLoopObserverDidFire(QFRunLoopObserver*, int32_t)
{
    if (!_changedObjects || _changedObjects->getCount() == 0)
        return;
    processChanges();
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
}
