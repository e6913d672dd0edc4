/*
 * Reports each change of a model object to three audiences in a fixed order. The superobject hears
 * through subobjectDidChange, each representation through a named "modelObjectDidChange"
 * invocation, and each observer through one notification handed to it directly. Each audience has
 * its own nesting disable counter; the public notify methods check it, but the underscore variants
 * do not. The representation list retains its members and is made in initObject, while the
 * observer list holds no retains and is made on first use by getObservers. Both lists are walked
 * through tellEachStillListed, so they may change while their members are told, and the undo
 * helpers forward to whatever undo manager the root object supplies.
 */
#include "QFFoundation/Model/QFModelObject.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Strings/QFString.h"

#include <vector>

namespace {

// Lists of up to 16 elements are copied into a stack array; a longer one goes into a heap vector
// of exactly its count. For example, 20 observers give a vector of 20.
constexpr int32_t kSnapshotOnStack = 16;

// Tells each element that the list held when the walk began and still holds at its turn. So an
// element that removes itself (or another one) while told keeps no other from being told, one
// taken away before its turn is not told, and one added meanwhile waits for the next change.
template <class Tell>
void tellEachStillListed(QFList* list, Tell tell)
{
    // The count is read once, so elements appended during the walk lie beyond the snapshot and are
    // not told this time.
    const int32_t count = list->getCount();
    QFObject* onStack[kSnapshotOnStack];
    std::vector<QFObject*> onHeap;
    QFObject** snapshot = onStack;
    if (count > kSnapshotOnStack) {
        onHeap.resize(static_cast<size_t>(count));
        snapshot = onHeap.data();
    }
    for (int32_t i = 0; i < count; i++)
        snapshot[i] = list->getObjectAtIndex(i);

    // Where the next element stands unless the list changed in a way not foreseen here.
    int32_t expected = 0;
    for (int32_t i = 0; i < count; i++) {
        QFObject* element = snapshot[i];
        // Tries the expected slot first so that a list that did not change needs no search. Take
        // the snapshot [A, B, C] where A removes itself while told: expected stays 0, B has moved
        // to index 0, and B is found in place.
        const bool inPlace = expected < list->getCount() && list->getObjectAtIndex(expected) == element;
        // The fallback search matches by identity and gives -1 for an element already gone, which
        // is then skipped.
        const int32_t index = inPlace ? expected : list->getIndexOfObjectIdenticalTo(element);
        if (index < 0)
            continue;
        // Held while told, so one released during its own call is freed only when the call is
        // over. One already ending (count 0) is told unheld: a retain would end it twice.
        QFScopedRelease<QFObject> hold(element->getRetainCount() > 0 ? QFRetain(element) : nullptr);
        tell(element);
        // If the element is still at its index, the next one is expected right after it. If it
        // left, the following element has shifted down into that same index.
        const bool stayed = index < list->getCount() && list->getObjectAtIndex(index) == element;
        expected = stayed ? index + 1 : index;
    }
}

} // namespace

QFString* QFModelObject::getDidChangeNotificationName()
{
    // Made once, on the first call; handleNotification compares names by pointer, so every sender
    // and receiver must use this one object.
    static QFString* const name = QFString::newStaticWithConstCString("QFModelObjectDidChangeNotification");
    return name;
}

QFString* QFModelObject::getChangeKindKey()
{
    static QFString* const key = QFString::newStaticWithConstCString("kind");
    return key;
}

QFModelObject::QFModelObject()
{
    // Made here so that the shared name exists before any notification is matched against it.
    getDidChangeNotificationName();
    getChangeKindKey();
}

QFClassDescription* QFModelObject::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFModelObject", "QFObject", &QFMakeBare<QFModelObject> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFModelObject::initObject()
{
    QFObject::initObject();
    // The representation list is created only when missing, so a repeated initObject keeps the
    // representations already added.
    if (!_modelObjectReps)
        _modelObjectReps = QFNew<QFList>();
}

void QFModelObject::releaseObjects()
{
    // The observer list was made non-retaining, so releasing it lets go of the list alone and not
    // of the observers.
    QFRelease(_observersForChangeNotifications);
    QFRelease(_modelObjectReps);
    QFObject::releaseObjects();
}

bool QFModelObject::hasSuperobject()
{
    return false;
}

bool QFModelObject::hasSubobjects()
{
    return false;
}

QFModelObject* QFModelObject::getSuperobject()
{
    return nullptr;
}

QFModelObject* QFModelObject::getRootObject()
{
    QFModelObject* object = this;
    // Climbing stops at the first object that has no superobject, or that claims one but answers
    // null for it. With the base class's answers, the root is this object itself.
    while (object->hasSuperobject()) {
        QFModelObject* superobject = object->getSuperobject();
        if (!superobject)
            break;
        object = superobject;
    }
    return object;
}

QFList* QFModelObject::getSubobjects()
{
    return nullptr;
}

QFList* QFModelObject::getRepresentations()
{
    return _modelObjectReps;
}

int32_t QFModelObject::getRepresentationCount()
{
    QFAssertOr(_modelObjectReps, return 0);
    return _modelObjectReps->getCount();
}

QFObject* QFModelObject::getRepresentationAtIndex(int32_t index)
{
    QFAssertOr(_modelObjectReps, return nullptr);
    QFAssertOr(index >= 0, return nullptr);
    QFAssertOr(index < _modelObjectReps->getCount(), return nullptr);
    return _modelObjectReps->getObjectAtIndex(index);
}

void QFModelObject::addRepresentation(QFObject* representation)
{
    QFAssertOr(_modelObjectReps, return);
    QFAssertOr(representation, return);
    _modelObjectReps->addObject(representation);
}

void QFModelObject::removeRepresentation(QFObject* representation)
{
    QFAssertOr(_modelObjectReps, return);
    QFAssertOr(representation, return);
    // Removing a representation that is not listed fails the assertion and leaves the list as it
    // was.
    QFAssertOr(_modelObjectReps->containsObject(representation), return);
    _modelObjectReps->removeObject(representation);
}

void QFModelObject::notifyAboutChanges(QFList* kinds)
{
    if (!kinds)
        return;
    // An element that is not a change kind becomes null through dynamic_cast and is still
    // reported, as a change with no kind.
    for (int32_t i = 0; i < kinds->getCount(); i++)
        notifyAboutChange(dynamic_cast<QFModelObjectChangeKind*>(kinds->getObjectAtIndex(i)));
}

void QFModelObject::notifyAboutChange(QFModelObjectChangeKind* kind)
{
    // The superobject hears first, then the representations, then the observers; a subobject's
    // change can therefore reach its parent before any view or observer of the subobject.
    notifySuperobjectAboutChange(kind);
    notifyRepresentationsAboutChange(kind);
    notifyObserversAboutChange(kind);
}

void QFModelObject::disableAllNotifications()
{
    // Each call raises only its own counter. An enableAllNotifications without a matching disable
    // fails three separate assertions, one per counter.
    disableNotifyingSuperobjects();
    disableNotifyingRepresentations();
    disableNotifyingObservers();
}

void QFModelObject::enableAllNotifications()
{
    enableNotifyingSuperobjects();
    enableNotifyingRepresentations();
    enableNotifyingObservers();
}

void QFModelObject::disableNotifyingSuperobjects()
{
    // The counters nest: two disables followed by one enable leave the count at 1, and
    // isNotifyingSuperobjects still answers false.
    _notifyingSuperobjectsAboutChangesDisabled++;
}

void QFModelObject::enableNotifyingSuperobjects()
{
    QFAssertOr(_notifyingSuperobjectsAboutChangesDisabled > 0, return);
    _notifyingSuperobjectsAboutChangesDisabled--;
}

bool QFModelObject::isNotifyingSuperobjects()
{
    return _notifyingSuperobjectsAboutChangesDisabled == 0;
}

void QFModelObject::notifySuperobjectAboutChange(QFModelObjectChangeKind* kind)
{
    if (isNotifyingSuperobjects())
        _notifySuperobjectAboutChange(kind);
}

void QFModelObject::_notifySuperobjectAboutChange(QFModelObjectChangeKind* kind)
{
    // Both tests are needed, because hasSuperobject may be true while getSuperobject answers null,
    // and then nothing is told.
    if (!hasSuperobject())
        return;
    if (QFModelObject* superobject = getSuperobject())
        superobject->subobjectDidChange(this, kind);
}

void QFModelObject::disableNotifyingRepresentations()
{
    _notifyingRepresentationsAboutChangesDisabled++;
}

void QFModelObject::enableNotifyingRepresentations()
{
    QFAssertOr(_notifyingRepresentationsAboutChangesDisabled > 0, return);
    _notifyingRepresentationsAboutChangesDisabled--;
}

bool QFModelObject::isNotifyingRepresentations()
{
    return _notifyingRepresentationsAboutChangesDisabled == 0;
}

void QFModelObject::notifyRepresentationsAboutChange(QFModelObjectChangeKind* kind)
{
    if (isNotifyingRepresentations())
        _notifyRepresentationsAboutChange(kind);
}

void QFModelObject::_notifyRepresentationsAboutChange(QFModelObjectChangeKind* kind)
{
    QFAssertOr(_modelObjectReps, return);
    tellEachStillListed(_modelObjectReps, [&](QFObject* representation) {
        // The invocation passes this object and the kind as its two object arguments under the
        // "v@@" signature. When no invocation comes back, that representation is skipped.
        QFScopedRelease<QFMethodInvocation> call(QFMethodInvocation::newWithTarget(
            representation, "modelObjectDidChange", "v@@", static_cast<QFObject*>(this), static_cast<QFObject*>(kind)));
        if (call.get())
            call->invoke();
    });
}

void QFModelObject::addObserver(QFObject* object)
{
    QFAssertOr(object, return);
    // No duplicate check is made: an object added twice sits in the list twice and is told twice
    // per change.
    getObservers()->addObject(object);
}

void QFModelObject::removeObserver(QFObject* object)
{
    QFAssertOr(object, return);
    if (!_observersForChangeNotifications)
        return;
    // The match is by identity, and only the first entry is removed; an object added twice still
    // observes once after a single removal.
    int32_t index = _observersForChangeNotifications->getIndexOfObjectIdenticalTo(object);
    if (index >= 0)
        _observersForChangeNotifications->removeObjectAtIndex(index);
}

QFList* QFModelObject::getObservers()
{
    if (!_observersForChangeNotifications) {
        _observersForChangeNotifications = QFNew<QFList>();
        // Observers are held without retains; see the ownership rule in the class comment.
        _observersForChangeNotifications->disableRetaining();
    }
    return _observersForChangeNotifications;
}

void QFModelObject::disableNotifyingObservers()
{
    _notifyingObserversAboutChangesDisabled++;
}

void QFModelObject::enableNotifyingObservers()
{
    QFAssertOr(_notifyingObserversAboutChangesDisabled > 0, return);
    _notifyingObserversAboutChangesDisabled--;
}

bool QFModelObject::isNotifyingObservers()
{
    return _notifyingObserversAboutChangesDisabled == 0;
}

void QFModelObject::notifyObserversAboutChange(QFModelObjectChangeKind* kind)
{
    if (isNotifyingObservers())
        _notifyObserversAboutChange(kind);
}

void QFModelObject::_notifyObserversAboutChange(QFModelObjectChangeKind* kind)
{
    if (!_observersForChangeNotifications)
        return;
    // The user info is built once per change and shared by every observer. The kind is left out of
    // it when it is null.
    QFScopedRelease<QFDictionary> userInfo(QFNew<QFDictionary>());
    if (kind)
        userInfo->setObjectForKey(kind, getChangeKindKey());
    QFScopedRelease<QFNotification> notification(QFNew<QFNotification>());
    notification->setName(getDidChangeNotificationName());
    notification->setSender(this);
    notification->setUserInfo(userInfo.get());
    // Every observer receives the same notification object, with this object as its sender.
    tellEachStillListed(_observersForChangeNotifications, [&](QFObject* observer) { observer->handleNotification(notification.get()); });
}

void QFModelObject::subobjectDidChange(QFModelObject*, QFModelObjectChangeKind*)
{
}

QFUndoManager* QFModelObject::getUndoManager()
{
    QFModelObject* root = getRootObject();
    // A root asked this way answers null, so a non-root gets a manager only when its root
    // overrides this method.
    return root == this ? nullptr : root->getUndoManager();
}

void QFModelObject::handleNotification(QFNotification* notification)
{
    // The name is compared by pointer, so an equal string that is a different object is passed on
    // to QFObject's handler instead.
    if (!notification || notification->getName() != getDidChangeNotificationName()) {
        QFObject::handleNotification(notification);
        return;
    }
    QFAssertOr(notification->getUserInfo(), return);
    QFObject* kind = notification->getUserInfo()->getObjectForKey(getChangeKindKey());
    // A sender that is not a model object arrives as a null subobject, and a missing or foreign
    // kind arrives as a null kind.
    subobjectDidChange(dynamic_cast<QFModelObject*>(notification->getSender()), dynamic_cast<QFModelObjectChangeKind*>(kind));
}

void QFModelObject::registerUndoWithSelector(const char* selector, const char* signature, std::span<const QFInvocationArgument> arguments)
{
    // The undo helpers below ask for the undo manager on every call and do nothing at all when
    // there is none.
    if (QFUndoManager* manager = getUndoManager())
        manager->registerUndoWithArguments(this, selector, signature, arguments);
}

void QFModelObject::registerUndoOnce(const char* selector, const char* signature, std::span<const QFInvocationArgument> arguments)
{
    if (QFUndoManager* manager = getUndoManager())
        manager->registerUndoOnceWithArguments(this, selector, signature, arguments);
}

void QFModelObject::discardCurrentUndoFrame()
{
    if (QFUndoManager* manager = getUndoManager())
        manager->discardCurrentFrame();
}

void QFModelObject::disableUndoRegistration()
{
    if (QFUndoManager* manager = getUndoManager())
        manager->disableUndoRegistration();
}
