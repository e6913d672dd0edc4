/*
 * Encodes undo managers and their stack frames in a fixed field order and decodes them in two
 * phases. initWithCoder reads every field first and assigns nothing if the coder reports an error,
 * so the object keeps the values it already had. awakeAfterUnarchiving then swaps each decoded
 * list for a new one built by QFNewListFromDecodedList for the expected element class. Decoding
 * must read fields in exactly the order encoding writes them.
 */
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Model/QFUndoStackFrame.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Strings/QFString.h"

// Decoded lists may not hold their elements while their owner decodes; they are checked and
// taken over in awakeAfterUnarchiving, when every decoded object holds its values.

void QFUndoManager::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    // The level count, then the undo stack, redo stack and current frame: initWithCoder reads in
    // this order, so changing one side means changing the other.
    coder->encodeInt(_levelsOfUndo);
    coder->encodeObject(_undoStack);
    coder->encodeObject(_redoStack);
    coder->encodeObject(_currentFrame);
}

void QFUndoManager::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t levelsOfUndo = coder->decodeInt();
    auto* undoStack = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* redoStack = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* currentFrame = QFDecodeObjectOfClass<QFUndoStackFrame>(coder, "QFUndoStackFrame");
    // Every read happens before this check, so one failed field leaves the whole manager as it was
    // rather than half decoded.
    if (coder->getError())
        return;
    _levelsOfUndo = levelsOfUndo;
    // A null decoded stack keeps the list already held instead of clearing it.
    if (undoStack)
        QFAssign(_undoStack, undoStack);
    if (redoStack)
        QFAssign(_redoStack, redoStack);
    if (currentFrame)
        QFAssign(_currentFrame, currentFrame);
}

void QFUndoManager::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // Both new lists are built from the decoded ones before either decoded list is released.
    QFList* undoStack = QFNewListFromDecodedList(unarchiverOrLoader, _undoStack, "QFUndoStackFrame", false);
    QFList* redoStack = QFNewListFromDecodedList(unarchiverOrLoader, _redoStack, "QFUndoStackFrame", false);
    QFRelease(_undoStack);
    QFRelease(_redoStack);
    _undoStack = undoStack;
    _redoStack = redoStack;
}

void QFUndoStackFrame::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->encodeObject(_invocations);
    coder->encodeObject(_actionName);
}

void QFUndoStackFrame::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    auto* invocations = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* actionName = QFDecodeObjectOfClass<QFString>(coder, "QFString");
    if (coder->getError())
        return;
    if (invocations)
        QFAssign(_invocations, invocations);
    // Unlike the invocations, the name is assigned even when null, which clears any earlier name.
    setActionName(actionName);
}

void QFUndoStackFrame::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    QFList* invocations = QFNewListFromDecodedList(unarchiverOrLoader, _invocations, "QFMethodInvocation", false);
    QFRelease(_invocations);
    _invocations = invocations;
}
