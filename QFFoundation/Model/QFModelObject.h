#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>
#include <span>

class QFList;
class QFModelObjectChangeKind;
class QFNotification;
class QFString;
class QFUndoManager;

/**
 * The base of every object of the data model. Model objects form a tree whose root provides the
 * undo manager of the whole tree; subclasses supply the tree (hasSuperobject, getSuperobject,
 * getSubobjects) and roots supply the undo manager (getUndoManager).
 *
 * A setter follows one protocol: it registers the call that restores the old state
 * (registerUndoWithSelector, or registerUndoOnce for a continuous gesture such as a slider drag),
 * stores the new value, then calls notifyAboutChange with its change kind, which tells the
 * superobject (subobjectDidChange), the representations (modelObjectDidChange, called by name
 * with the object and the kind) and the observers (handleNotification with a
 * "QFModelObjectDidChangeNotification" carrying the kind under "kind"), in this order,
 * synchronously on the calling thread. Undo and redo run the same setters, which notify as always.
 *
 * Ownership: retains its representations; observers are not retained, so each removes itself
 * before it ends. Each representation and observer is retained while it is told of a change,
 * so one released during its own call lives until that call returns. Thread: the thread that owns the model; no locks. Raises
 * "QFAssertionException" for null arguments, an enable without a matching disable (the count
 * stays) and a model-change notification without user info.
 */
class QFModelObject : public QFObject {
public:
    /** The one name object of model-change notifications; recognised by identity. */
    static QFString* getDidChangeNotificationName();
    /** The user-info key under which the notification carries the change kind. */
    static QFString* getChangeKindKey();

    QFModelObject();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    virtual bool hasSuperobject();
    virtual bool hasSubobjects();
    virtual QFModelObject* getSuperobject();
    /** The topmost object reached through the superobjects; this object when it has none. */
    virtual QFModelObject* getRootObject();
    virtual QFList* getSubobjects();
    virtual QFList* getRepresentations();
    virtual int32_t getRepresentationCount();
    virtual QFObject* getRepresentationAtIndex(int32_t index);
    /** Retained; a representation answers "modelObjectDidChange" (model object, change kind). */
    virtual void addRepresentation(QFObject* representation);
    virtual void removeRepresentation(QFObject* representation);
    /** notifyAboutChange for each kind in list order; nothing for null. */
    virtual void notifyAboutChanges(QFList* kinds);
    virtual void notifyAboutChange(QFModelObjectChangeKind* kind);
    virtual void disableAllNotifications();
    virtual void enableAllNotifications();
    // Each disable needs one matching enable; they nest.
    virtual void disableNotifyingSuperobjects();
    virtual void enableNotifyingSuperobjects();
    virtual bool isNotifyingSuperobjects();
    virtual void notifySuperobjectAboutChange(QFModelObjectChangeKind* kind);
    virtual void _notifySuperobjectAboutChange(QFModelObjectChangeKind* kind);
    virtual void disableNotifyingRepresentations();
    virtual void enableNotifyingRepresentations();
    virtual bool isNotifyingRepresentations();
    virtual void notifyRepresentationsAboutChange(QFModelObjectChangeKind* kind);
    /** Tells the representations of the moment the change is reported: one removed before its
     *  turn is not told, one added meanwhile hears of the next change. */
    virtual void _notifyRepresentationsAboutChange(QFModelObjectChangeKind* kind);
    /** Not retained; an object added twice is told twice. */
    virtual void addObserver(QFObject* observer);
    /** Removes one entry of that very object; nothing when it does not observe. */
    virtual void removeObserver(QFObject* observer);
    /** Created empty on first use. */
    virtual QFList* getObservers();
    virtual void disableNotifyingObservers();
    virtual void enableNotifyingObservers();
    virtual bool isNotifyingObservers();
    virtual void notifyObserversAboutChange(QFModelObjectChangeKind* kind);
    /** Hands one notification straight to each observer, bypassing every notification centre;
     *  builds nothing when nobody ever observed. Observers removed or added meanwhile are
     *  treated as representations are. */
    virtual void _notifyObserversAboutChange(QFModelObjectChangeKind* kind);
    /** Nothing here; subclasses react, usually by reporting a change of their own. */
    virtual void subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind);
    /** The root object's; null when this object is the root (roots that own one override it). */
    virtual QFUndoManager* getUndoManager();

    /** A model-change notification arrives as subobjectDidChange with its sender and kind. */
    void handleNotification(QFNotification* notification) override;
    /** Records the inverse call in the undo manager; without one nothing is recorded. */
    void registerUndoWithSelector(const char* selector, const char* signature, std::span<const QFInvocationArgument> arguments) override;
    using QFObject::registerUndoWithSelector;
    /** As registerUndoWithSelector, but only the first call for this object and selector counts
     *  until the undo manager closes its frame. */
    virtual void registerUndoOnce(const char* selector, const char* signature, std::span<const QFInvocationArgument> arguments);
    template <class... Args>
    void registerUndoOnce(const char* selector, const char* signature, const Args&... arguments)
    {
        const QFInvocationArgument values[] = { QFInvocationArgument(arguments)..., QFInvocationArgument(nullptr) };
        registerUndoOnce(selector, signature, std::span<const QFInvocationArgument>(values, sizeof...(Args)));
    }
    virtual void discardCurrentUndoFrame();
    /** Lasts until the undo manager closes its current frame. */
    virtual void disableUndoRegistration();

private:
    QFList* _modelObjectReps = nullptr;
    int32_t _notifyingSuperobjectsAboutChangesDisabled = 0;
    int32_t _notifyingRepresentationsAboutChangesDisabled = 0;
    int32_t _notifyingObserversAboutChangesDisabled = 0;
    QFList* _observersForChangeNotifications = nullptr; // not retaining
};
