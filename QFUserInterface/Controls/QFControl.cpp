/*
 * Holds the state shared by the controls: a value, enabled and pressed flags, an action name and a
 * responder, with setters that mark the view for redisplay where the look depends on them.
 * performClick turns the action name into an action carrying this control and hands it to whatever
 * getResponder returns or, when that is null, to the control itself.
 */
#include "QFUserInterface/Controls/QFControl.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Services/QFAction.h"

QFClassDescription* QFControl::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFControl, _controlType, 'i'),
        QF_ATTRIBUTE(QFControl, _floatValue, 'f'),
        QF_ATTRIBUTE(QFControl, _enabled, 'b'),
        QF_ATTRIBUTE(QFControl, _continuous, 'b'),
        QF_OBJECT_ATTRIBUTE(QFControl, _actionName, "QFString"),
        QF_TO_ONE(QFControl, _responder, "QFResponder"),
    };
    static constexpr QFClassRecord kRecord { "QFControl", "QFView", &QFMakeBare<QFControl>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFView>(kRecord, this);
}

void QFControl::releaseObjects()
{
    QFRelease(_actionName);
    QFRelease(_responder);
    QFRelease(_validationError);
    QFView::releaseObjects();
}

void QFControl::setFloatValue(float value)
{
    _floatValue = value;
    setNeedsDisplay();
}

void QFControl::setEnabled(bool flag)
{
    // Unchanged flags return early, so repeated calls cause no redisplay.
    if (_enabled == flag)
        return;
    _enabled = flag;
    setNeedsDisplay();
}

void QFControl::setHighlighted(bool flag)
{
    if (_highlighted == flag)
        return;
    _highlighted = flag;
    setNeedsDisplay();
}

void QFControl::setActionName(QFString* name)
{
    QFAssign(_actionName, name);
}

void QFControl::setResponder(QFResponder* responder)
{
    QFAssign(_responder, responder);
}

void QFControl::performClick()
{
    // With no action name, no action is created or sent.
    if (!_actionName)
        return;
    QFAction* action = QFAction::createWithName(_actionName);
    action->setControl(this);
    // getResponder is virtual, so a subclass can supply a fallback target, as the scroller does
    // with its clip view.
    QFResponder* target = getResponder();
    (target ? target : this)->performAction(action);
}

void QFControl::setValidationError(bool invalid, QFObject* error)
{
    if (_invalid == invalid)
        return;
    _invalid = invalid;
    // While valid, the stored error is released even if one was passed.
    QFAssign(_validationError, invalid ? error : nullptr);
}
