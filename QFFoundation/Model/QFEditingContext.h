#pragma once

#include "QFFoundation/Model/QFObjectProvider.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"

#include <cstdint>

class QFClassDescription;
class QFList;
class QFMethodInvocation;
class QFNotificationCenter;
class QFString;
class QFUndoManager;

/**
 * What an editing context's delegate may veto. Each question answers true unless overridden;
 * a context without a delegate, or whose delegate does not implement this, goes ahead.
 */
class QFEditingContextDelegate {
public:
    /** Before an object's own undo registration is recorded (and the object marked changed). */
    virtual bool shouldRegisterUndoForObject(QFObject* object, QFMethodInvocation* invocation);
    /** Before a change notice of the key (null for a change of the whole object) marks the
     *  object changed, names the step and registers or unregisters owned objects. */
    virtual bool shouldRecordChangeOfObjectForKey(QFObject* object, QFString* key);
    /** Before an object is inserted with everything it owns. */
    virtual bool shouldRegisterObject(QFObject* object);
    /** Before an object is removed with everything it owns. */
    virtual bool shouldUnregisterObject(QFObject* object);
    /** Before the changed-objects notification of a pass is queued; false drops the pass's list. */
    virtual bool shouldPostChangedObjects(QFList* objects, QFNotificationCenter* center);

protected:
    ~QFEditingContextDelegate() = default;
};

/**
 * The set of objects a document edits, together with the objects they own, and the undo history
 * of their changes. The first context installs the process-wide editing-context hooks, so the
 * undo registrations and change notices of a registered object reach the context that holds it.
 * A notice marks the object changed and, unless the object records its own inverse for the key
 * (registersUndoForKey), records the inverse in the context's undo manager; an object's own
 * registrations are recorded as they come. Objects entering or leaving an owning relationship
 * are registered or unregistered with everything they own. Once per pass of the event loop (run-loop activity 4) the context posts
 * "QFEditingContextObjectsChangedNotification" with user info {"objects": the changed objects}
 * and delivers it before the windows are painted.
 *
 * When the undo manager names steps automatically, the first change the context records in a
 * step names it:
 * "Edit <display name of the key>", or "Add <class>" / "Remove <class>" with the class name
 * of the added or removed object without its two-letter prefix.
 *
 * As an object provider it finds registered objects by global identifier.
 *
 * Ownership: retains the registered objects, the changed objects, its undo manager, its
 * delegate, its attribute-faulting list and its run-loop observer; notes itself, unretained, in
 * a registered object's editing-context reference when the object offers one. The observer
 * retains the context, so the owner calls removeRunLoopObserver before letting the context go
 * (a document does so when it closes).
 *
 * Thread: the user-interface thread; nothing here takes a lock.
 *
 * Raises "QFAssertionException" for a null object ("object") or list ("objects"), a context
 * whose initObject did not run ("_objects"), registering an object twice
 * ("!_objects->containsObjectIdenticalTo(object)") and a null class description ("value");
 * state is then unchanged.
 */
class QFEditingContext : public QFObjectProvider, public QFRunLoopObserverDelegate {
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
    /** The first registered object whose global identifier equals the given one. */
    QFObject* lookUpObjectForGlobalID(QFGlobalID* globalID) override;

    // The delegate's questions: true without a delegate or when it agrees.
    virtual bool shouldRegisterUndoForObject(QFObject* object, QFMethodInvocation* invocation);
    virtual bool shouldRecordChangeOfObjectForKey(QFObject* object, QFString* key);
    virtual bool shouldRegisterObject(QFObject* object);
    virtual bool shouldUnregisterObject(QFObject* object);
    virtual bool shouldPostChangedObjects(QFList* objects, QFNotificationCenter* center);
    /** Retained; asked the questions when it implements QFEditingContextDelegate. */
    void setDelegate(QFObject* delegate);
    QFObject* getDelegate() { return _delegate; }

    // Changes and undo.
    /** Retained; null leaves changes unrecorded. */
    virtual void setUndoManager(QFUndoManager* manager);
    virtual QFUndoManager* getUndoManager() { return _undoManager; }
    /** Each object once: one equal to a marked one (isEqual, found by getHash) is not added. */
    virtual void markObjectChanged(QFObject* object);
    virtual void objectWillChangeValueForKey(QFObject* object, QFString* key);
    /** A list of another count than the current one counts as additions and removals of its
     *  elements, so owned elements are registered and unregistered, unless only setting the
     *  whole list back restores its order (kept elements reordered, or an element twice). */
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
    /** Not retained for the caller; read it, never change it (the context indexes it). */
    virtual QFList* getChangedObjects() { return _changedObjects; }
    /** Takes the observer out of the loop and lets it go; no processing runs afterwards. */
    void removeRunLoopObserver();
    /** Logs "Hallo" for each changed object of the other context that this one also holds
     *  under the same global identifier: a diagnostic of two contexts editing one object. */
    virtual void checkChangesOfContext(QFEditingContext* other);

    // Class names the owner declared for the context. Every class is handled by this base.
    virtual void addHandledClassname(QFString* classname);
    virtual void addHandledClassnames(QFList* classnames);
    virtual bool handlesClassname(QFString* classname);
    virtual bool handlesClassDescription(QFClassDescription* value);
    /** Not retained for the caller. */
    QFList* getHandledClassnames() { return _handledClassnames; }

    /** Kept, retained, for the display groups that show the context's objects. */
    void setAttributeFaultingList(QFList* list) override;
    virtual QFList* getAttributeFaultingList() { return _attributeFaultingList; }

    void runLoopObserverDidFire(QFRunLoopObserver* observer, int32_t activity) override;

private:
    bool _checkInitialised();
    /** Whether a change notice of the key becomes a step here: the object does not record its
     *  own inverse for the key, and there is an undo manager. */
    bool _recordsFor(QFObject* object, QFString* key);
    void _setReference(QFObject* object, QFObject* context);
    void _forgetChangedObjects();
    // Recording a new value of a key, in parts: one undo step that sets the current value back;
    // one step per added and per removed list element; registering what an owning key brings
    // and unregistering what it takes.
    void _recordWholeValue(QFObject* object, QFString* key, QFObject* current);
    void _recordElementSteps(QFObject* object, QFString* key, QFList* added, QFList* removed);
    void _followOwnership(QFObject* object, QFString* key, QFList* added, QFList* removed);
    QFEditingContextDelegate* _delegateInterface();
    void _nameStep(const char* format, QFString* name);
    void _nameStepAfterKey(QFObject* object, QFString* key);
    void _nameStepAfterClass(const char* format, QFObject* object);

    QFList* _objects = nullptr;
    QFList* _changedObjects = nullptr;
    struct ChangedObjectsIndex;
    ChangedObjectsIndex* _changedObjectsIndex = nullptr;
    QFUndoManager* _undoManager = nullptr;
    QFRunLoopObserver* _runLoopObserver = nullptr;
    QFList* _handledClassnames = nullptr;
    QFObject* _delegate = nullptr;
    QFList* _attributeFaultingList = nullptr;
};
