/*
 * Keeps one undo step's invocations in a list made at initialisation and released with the frame,
 * along with its action name.
 */
#include "QFFoundation/Model/QFUndoStackFrame.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFUndoStackFrame::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFUndoStackFrame", "QFObject", &QFMakeBare<QFUndoStackFrame> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFUndoStackFrame::initObject()
{
    QFObject::initObject();
    // Every frame starts with an empty list, so adding works without a prior setup call.
    _invocations = QFNew<QFList>();
}

void QFUndoStackFrame::releaseObjects()
{
    QFRelease(_invocations);
    QFRelease(_actionName);
    QFObject::releaseObjects();
}

void QFUndoStackFrame::addInvocation(QFMethodInvocation* invocation)
{
    QFAssertOr(invocation, return);
    QFAssertOr(_invocations, return);
    _invocations->addObject(invocation);
}

int32_t QFUndoStackFrame::getInvocationCount()
{
    // Answers zero rather than asserting when no list exists.
    return _invocations ? _invocations->getCount() : 0;
}

void QFUndoStackFrame::truncateInvocations(int32_t count)
{
    QFAssertOr(_invocations, return);
    // Removes from the end, so with 5 invocations and a count of 2 the first 2 remain; a count of
    // zero or below empties the list.
    while (_invocations->getCount() > count && _invocations->getCount() > 0)
        _invocations->removeLastObject();
}

void QFUndoStackFrame::setActionName(QFString* name)
{
    QFAssign(_actionName, name);
}
