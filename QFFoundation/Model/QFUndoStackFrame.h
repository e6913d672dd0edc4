#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFList;
class QFMethodInvocation;
class QFString;

/**
 * One undo or redo step: the recorded calls that restore the state from before the step, in the
 * order they were registered, and the step's user-visible action name.
 *
 * Ownership: retains its invocations and its name. Thread: the user-interface thread. Raises
 * "QFAssertionException" for a null invocation or a frame without its invocation list.
 */
class QFUndoStackFrame : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Positional coders: the invocations, then the action name. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** The decoded list, filled by now, must hold invocations only; they move into a list of
     *  the frame's own. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    void addInvocation(QFMethodInvocation* invocation);
    QFList* getMethodInvocations() { return _invocations; }
    int32_t getInvocationCount();
    /** Removes the newest invocations until at most `count` remain. */
    void truncateInvocations(int32_t count);
    /** Null leaves the step unnamed. */
    void setActionName(QFString* name);
    QFString* getActionName() { return _actionName; }

private:
    QFList* _invocations = nullptr;
    QFString* _actionName = nullptr;
};
