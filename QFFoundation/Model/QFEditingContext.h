#pragma once

#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFList;
class QFString;
class QFUndoManager;

/**
 * The set of objects a document edits, together with the objects they own, and the undo history
 * of their changes. The first context installs the process-wide editing-context hooks, so the
 * undo registrations and change notices of a registered object reach the context that holds it:
 * registrations become steps in the context's undo manager, notices mark the object changed,
 * and objects entering or leaving an owning relationship are registered or unregistered with
 * everything they own. Once per pass of the event loop (run-loop activity 4) the context posts
 * "QFEditingContextObjectsChangedNotification" with user info {"objects": the changed objects}
 * and delivers it before the windows are painted.
 *
 * Ownership: retains the registered objects, the changed objects, its undo manager and its
 * run-loop observer; notes itself, unretained, in a registered object's editing-context
 * reference when the object offers one. The observer retains the context, so the owner calls
 * removeRunLoopObserver before letting the context go (a document does so when it closes).
 *
 * Thread: the user-interface thread; nothing here takes a lock.
 *
 * Raises "QFAssertionException" for a null object ("object") or list ("objects"), a context
 * whose initObject did not run ("_objects"), and registering an object twice
 * ("!_objects->containsObjectIdenticalTo(object)"); state is then unchanged.
 */
class QFEditingContext : public QFObject, public QFRunLoopObserverDelegate {
public:
    /** The context whose registration holds the object: its editing-context reference when it
     *  offers one, else the first context, in creation order, that registered it; null for none. */
    static QFEditingContext* getEditingContextForObject(QFObject* object);
    /** No process-wide default context is established: null. */
    static QFEditingContext* getDefaultEditingContext();
    /** Marks the object changed and registers the call in its context's undo manager; objects
     *  outside every context are ignored. */
    static void registerUndoForObject(QFObject* object, QFMethodInvocation* invocation);

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    // Registration.
    virtual void insertObject(QFObject* object);
    virtual void insertObjects(QFList* objects);
    /** Nothing: a deleted object stays registered until it leaves an owning relationship. */
    virtual void deleteObject(QFObject* object);
    virtual void deleteObjects(QFList* objects);
    /** Registers the object, then everything it owns. */
    virtual void insertObjectWithOwnedObjects(QFObject* object);
    virtual void insertObjectsWithOwnedObjects(QFList* objects);
    virtual void insertObjectIfAbsent(QFObject* object);
    virtual void insertObjectsIfAbsent(QFList* objects);
    /** Unregisters everything the object owns, then the object. */
    virtual void removeObjectWithOwnedObjects(QFObject* object);
    virtual void removeObjectIfPresent(QFObject* object);
    virtual bool isObjectRegistered(QFObject* object);
    virtual void registerObject(QFObject* object);
    virtual void unregisterObject(QFObject* object);
    virtual void registerOwnedObjects(QFObject* object);
    virtual void unregisterOwnedObjects(QFObject* object);
    /** Autoreleased or null. */
    virtual QFList* getDirectlyOwnedObjectsOfObject(QFObject* object);
    /** Clears the reference of every registered object, newest first, and empties the registration. */
    virtual void unregisterAllObjects();
    /** Not retained for the caller. */
    virtual QFList* getRegisteredObjects() { return _objects; }

    // Changes and undo.
    /** Retained; null leaves changes unrecorded. */
    virtual void setUndoManager(QFUndoManager* manager);
    virtual QFUndoManager* getUndoManager() { return _undoManager; }
    /** Each object once. */
    virtual void markObjectChanged(QFObject* object);
    virtual void objectWillChangeValueForKey(QFObject* object, QFString* key);
    /** A list of another count than the current one counts as additions and removals of its
     *  elements, so owned elements are registered and unregistered. */
    virtual void objectWillSetObjectValueForKey(QFObject* object, QFString* key, QFObject* value);
    virtual void objectWillAddObjectToRelationship(QFObject* object, QFString* key, QFObject* added);
    virtual void objectWillInsertObjectInRelationship(QFObject* object, QFString* key, QFObject* inserted, int32_t index);
    virtual void objectWillRemoveObjectFromRelationship(QFObject* object, QFString* key, QFObject* removed);
    /** True once a change was recorded since the last save point, even before the frame closes. */
    virtual bool hasChanges();
    /** Forgets the changed objects and the whole undo history. */
    virtual void discardChanges();
    /** Queues the changed-objects notification (coalesced by name and sender) and starts a new
     *  changed-object list. */
    virtual void processChanges();
    /** Not retained for the caller. */
    virtual QFList* getChangedObjects() { return _changedObjects; }
    /** Takes the observer out of the loop and lets it go; no processing runs afterwards. */
    void removeRunLoopObserver();

    void runLoopObserverDidFire(QFRunLoopObserver* observer, int32_t activity) override;

private:
    bool _checkInitialised();
    void _setReference(QFObject* object, QFObject* context);

    QFList* _objects = nullptr;
    QFList* _changedObjects = nullptr;
    QFUndoManager* _undoManager = nullptr;
    QFRunLoopObserver* _runLoopObserver = nullptr;
};
