/*
 * Gives the responder chain its default behaviour: nearly every operation hands the request to
 * getNextResponder, which the base answers with null, so a bare responder ends the chain.
 * performAction first tries to invoke a method of the action's name on the receiver, and records
 * names that fail in the class description so that later actions of that name skip the attempt.
 * The two selection queries are written in terms of each other, and _isInSelectionQuery cuts that
 * mutual recursion after one round. breakConnections recurses down through getPreviousResponders.
 */
#include "QFUserInterface/Responders/QFResponder.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Services/QFAction.h"

namespace {

// Sets a flag for a scope, and clears it also when a raise unwinds the scope.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : _flag(flag) { _flag = true; }
    ~FlagScope() { _flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& _flag;
};

} // namespace

QFClassDescription* QFResponder::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        // The table lists only this flag, so _isInSelectionQuery is never described or archived.
        QF_ATTRIBUTE(QFResponder, _resignsFirstResponderASAP, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFResponder", "QFObject", &QFMakeBare<QFResponder>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFResponder::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    // Must read in the order encodeWithCoder writes: root part first, then the one boolean;
    // swapping the steps would misread every archive.
    _resignsFirstResponderASAP = coder->decodeBool();
}

void QFResponder::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->encodeBool(_resignsFirstResponderASAP);
}

bool QFResponder::registersUndo()
{
    QFApplication* application = QFApplication::getApplication();
    return application && application->isDesignModeActive();
}

QFList* QFResponder::getPreviousResponders()
{
    return nullptr;
}

QFResponder* QFResponder::getNextResponder()
{
    return nullptr;
}

void QFResponder::breakConnections()
{
    QFList* previous = getPreviousResponders();
    if (!previous)
        return;
    // Counting down keeps the lower indices valid even if a responder's breakConnections removes
    // its own entry from the list; entries that are not responders are skipped by the cast.
    for (int32_t i = previous->getCount() - 1; i >= 0; i--) {
        if (auto* responder = dynamic_cast<QFResponder*>(previous->getObjectAtIndex(i)))
            responder->breakConnections();
    }
}

void QFResponder::performAction(QFAction* action)
{
    QFAssertOr(action != 0, return);
    QFString* name = action->getName();
    QFClassDescription* description = getClassDescription();
    // A name already in the class's unhandled set skips the invocation, and so does a missing name
    // or description; in those cases the action goes straight to the next responder.
    if (name && description && !description->isUnhandledActionName(name)) {
        bool handled = false;
        // QFGuard runs the first function and the second only if it raises; handled turns true
        // only after invoke returns, so a raise leaves it false and the action falls through to
        // the next responder.
        QFGuard(
            [&] {
                // The scoped release drops the invocation when the function leaves, also on a
                // raise.
                QFScopedRelease<QFMethodInvocation> invocation(QFMethodInvocation::newWithTarget(this, name->getCString(), "v@", action));
                invocation->invoke();
                handled = true;
            },
            // No method of that name, or the method failed: the class is known not to handle it.
            [&](QFException*) { description->addUnhandledActionName(name); });
        if (handled)
            return;
    }
    // Example: a view class without a QFZoomIn method raises here, records QFZoomIn as unhandled
    // and passes the action on; a later QFZoomIn on any view of that class goes to the next
    // responder at once.
    if (QFResponder* next = getNextResponder()) {
        next->performAction(action);
        return;
    }
    // Reached only when the chain ran out; a null name is logged as an empty string.
    QFLog("Action %s not handled", name ? name->getCString() : "");
}

bool QFResponder::respondsToAction(QFString* actionName)
{
    QFResponder* next = getNextResponder();
    return next && QFObjectIsValid(next) && next->respondsToAction(actionName);
}

void QFResponder::handleEvent(QFEvent* event)
{
    if (QFResponder* next = getNextResponder())
        next->handleEvent(event);
}

bool QFResponder::interceptEvent(QFEvent*)
{
    return false;
}

bool QFResponder::keyDown(QFString*, int32_t)
{
    return false;
}

int32_t QFResponder::draggingEntered(QFDraggingInfo* info)
{
    QFResponder* next = getNextResponder();
    return next ? next->draggingEntered(info) : 0;
}

int32_t QFResponder::draggingUpdated(QFDraggingInfo* info)
{
    QFResponder* next = getNextResponder();
    return next ? next->draggingUpdated(info) : 0;
}

void QFResponder::draggingExited(QFDraggingInfo* info)
{
    if (QFResponder* next = getNextResponder())
        next->draggingExited(info);
}

bool QFResponder::prepareForDragOperation(QFDraggingInfo* info)
{
    QFResponder* next = getNextResponder();
    return next && next->prepareForDragOperation(info);
}

bool QFResponder::performDragOperation(QFDraggingInfo* info)
{
    QFResponder* next = getNextResponder();
    return next && next->performDragOperation(info);
}

void QFResponder::concludeDragOperation(QFDraggingInfo* info)
{
    if (QFResponder* next = getNextResponder())
        next->concludeDragOperation(info);
}

bool QFResponder::wantsPeriodicDraggingUpdates()
{
    return false;
}

void QFResponder::becomeFirstResponder()
{
}

bool QFResponder::resignFirstResponder()
{
    return true;
}

void QFResponder::setResignsFirstResponderASAP(bool flag)
{
    _resignsFirstResponderASAP = flag;
}

bool QFResponder::resignsFirstResponderASAP()
{
    return _resignsFirstResponderASAP;
}

bool QFResponder::resignsFirstResponderWhenWindowResignsKey()
{
    return false;
}

bool QFResponder::isEditing()
{
    return false;
}

bool QFResponder::commitEditing()
{
    return true;
}

QFObject* QFResponder::getSelectedObject()
{
    // Example with a subclass overriding only getSelectedObjects: the flag is set, the override
    // answers, the flag is cleared, and a one-object list yields that object. With neither
    // overridden, the nested getSelectedObjects sees the flag, skips its own query and answers
    // with the next responder's list.
    if (!_isInSelectionQuery) {
        QFList* objects;
        {
            FlagScope guard(_isInSelectionQuery);
            objects = getSelectedObjects();
        }
        // An empty list or several objects give no single selection, so the question passes to the
        // next responder.
        if (objects && objects->getCount() == 1)
            return objects->getObjectAtIndex(0);
    }
    QFResponder* next = getNextResponder();
    return next ? next->getSelectedObject() : nullptr;
}

QFList* QFResponder::getSelectedObjects()
{
    if (!_isInSelectionQuery) {
        QFObject* object;
        {
            FlagScope guard(_isInSelectionQuery);
            object = getSelectedObject();
        }
        // A null object, also the one the nested call returns while the flag is set, falls through
        // to the next responder.
        if (object)
            return QFList::createWithObjects(object);
    }
    QFResponder* next = getNextResponder();
    return next ? next->getSelectedObjects() : nullptr;
}

void QFResponder::selectionDidChange()
{
    if (QFResponder* next = getNextResponder())
        next->selectionDidChange();
}
