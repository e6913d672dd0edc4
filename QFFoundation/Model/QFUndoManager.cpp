/*
 * Keeps an undo history as an undo stack and a redo stack of frames, plus one current frame that
 * collects the inverse calls setters register. closeFrame pushes a non-empty current frame onto
 * the undo stack, empties the redo stack and trims the oldest steps beyond the levels of undo.
 * _perform replays the top frame of one stack from its newest call to its oldest, and pushes
 * whatever those calls register onto the other stack as a new frame. A save point that is not
 * retained, together with _savePointLost and _framesDropped, lets hasChangesSinceSavePoint answer
 * by frame identity alone. Every closing or performed step empties the register-once record.
 */
#include "QFFoundation/Model/QFUndoManager.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Model/QFUndoStackFrame.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstring>

namespace {

// Used by initObject while no default levels have been set.
constexpr int32_t kStandardLevelsOfUndo = 25;
// Caps the lines describeFrame writes for one frame.
constexpr int32_t kMostDescribedInvocations = 30;
// Caps the undo steps getActionsDescription writes.
constexpr int32_t kMostDescribedFrames = 3;

// Both belong to the user-interface thread.
int32_t gDefaultLevelsOfUndo = 0;
QFUndoManager* gCurrentUndoManager = nullptr;

// The plain titles are translated once, at their first use, and kept for the run; the named
// ones are translated at every call.
QFString* undoTitle()
{
    // The static is initialised once, on the first call, and retained so the kept pointer stays
    // valid for the run; it is never released.
    static QFString* const title = QFRetain(QFLocalizedString("Undo", "UndoManager"));
    return title;
}

QFString* redoTitle()
{
    static QFString* const title = QFRetain(QFLocalizedString("Redo", "UndoManager"));
    return title;
}

// Falls back to the plain title for a missing frame or a frame with no action name; otherwise it
// fills the translated pattern, so "Undo %@" with the action "Typing" gives the translation of
// "Undo Typing".
QFString* menuTitle(QFUndoStackFrame* frame, QFString* plain, const char* named)
{
    QFString* name = frame ? frame->getActionName() : nullptr;
    if (!name)
        return plain;
    return QFString::createWithFormatString(QFLocalizedString(named, "UndoManager"), name);
}

// Writes one indented line per invocation, oldest registered first; a frame of 45 invocations
// gives its first 30. A null frame or list writes nothing.
void describeFrame(QFString* text, QFUndoStackFrame* frame)
{
    QFList* invocations = frame ? frame->getMethodInvocations() : nullptr;
    if (!invocations)
        return;
    int32_t count = invocations->getCount();
    if (count > kMostDescribedInvocations)
        count = kMostDescribedInvocations;
    for (int32_t i = 0; i < count; i++)
        text->appendFormat("    %@\n", invocations->getObjectAtIndex(i));
}

} // namespace

// A zero or negative count asserts and leaves the default unchanged; a stored 0 means unset, and
// the first initObject replaces it with 25.
void QFUndoManager::setDefaultLevelsOfUndo(int32_t levels)
{
    QFAssertOr(levels > 0, return);
    gDefaultLevelsOfUndo = levels;
}

void QFUndoManager::setCurrentUndoManager(QFUndoManager* manager)
{
    QFAssign(gCurrentUndoManager, manager);
}

QFUndoManager* QFUndoManager::getCurrentUndoManager()
{
    return gCurrentUndoManager;
}

QFClassDescription* QFUndoManager::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFUndoManager", "QFObject", &QFMakeBare<QFUndoManager> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

// Each manager copies the default when it is initialised, so a later setDefaultLevelsOfUndo
// changes only managers made after it.
void QFUndoManager::initObject()
{
    QFObject::initObject();
    if (gDefaultLevelsOfUndo == 0)
        gDefaultLevelsOfUndo = kStandardLevelsOfUndo;
    _levelsOfUndo = gDefaultLevelsOfUndo;
    _undoStack = QFNew<QFList>();
    _redoStack = QFNew<QFList>();
    _currentFrame = QFNew<QFUndoStackFrame>();
    _frozenInvocations = QFNew<QFList>();
}

void QFUndoManager::releaseObjects()
{
    // The save point is not retained, so it is only cleared, before releasing the stacks frees its
    // frame.
    _savePoint = nullptr;
    QFRelease(_undoStack);
    QFRelease(_redoStack);
    QFRelease(_currentFrame);
    QFRelease(_frozenInvocations);
    QFObject::releaseObjects();
}

// Asserts and answers false when the current frame or its invocation list is missing; every caller
// returns at once on false.
bool QFUndoManager::_checkCurrentFrame()
{
    QFAssertOr(_currentFrame, return false);
    QFAssertOr(_currentFrame->getMethodInvocations(), return false);
    return true;
}

void QFUndoManager::_startNewCurrentFrame()
{
    QFUndoStackFrame* frame = QFNew<QFUndoStackFrame>();
    QFRelease(_currentFrame);
    _currentFrame = frame;
}

// Posts synchronously, with this manager as sender and no user info; nothing is posted when there
// is no default centre.
void QFUndoManager::_post(QFString* name)
{
    if (QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter())
        center->postNotification(name, this, nullptr, QFPostNow, 0);
}

void QFUndoManager::registerInvocation(QFMethodInvocation* invocation)
{
    QFAssertOr(invocation, return);
    if (!_checkCurrentFrame() || _registrationDisabled)
        return;
    _currentFrame->addInvocation(invocation);
}

void QFUndoManager::registerUndoWithArguments(QFObject* target, const char* methodNameString, const char* signatureString,
                                              std::span<const QFInvocationArgument> arguments)
{
    QFAssertOr(target, return);
    QFAssertOr(methodNameString, return);
    QFAssertOr(signatureString, return);
    // The new invocation belongs to this call, so it is released once the frame has taken it.
    QFMethodInvocation* invocation = QFMethodInvocation::newWithTargetAndArguments(target, methodNameString, signatureString, arguments);
    registerInvocation(invocation);
    invocation->release();
}

void QFUndoManager::registerUndoOnceWithArguments(QFObject* target, const char* methodNameString, const char* signatureString,
                                                  std::span<const QFInvocationArgument> arguments)
{
    QFAssertOr(target, return);
    QFAssertOr(methodNameString, return);
    QFAssertOr(signatureString, return);
    QFAssertOr(_frozenInvocations, return);
    // The match looks at the target's identity and the selector only, never the arguments. A drag
    // that moves x from 10 to 11 to 12 records the restore to 10, and each later call returns
    // here, so undo restores 10.
    const int32_t count = _frozenInvocations->getCount();
    for (int32_t i = 0; i < count; i++) {
        QFMethodInvocation* frozen = static_cast<QFMethodInvocation*>(_frozenInvocations->getObjectAtIndex(i));
        // The invocation keeps its own copy of the selector, so the text is compared, not the address.
        if (frozen->getTarget() == target && frozen->getSelector() && std::strcmp(frozen->getSelector(), methodNameString) == 0)
            return;
    }
    QFMethodInvocation* invocation = QFMethodInvocation::newWithTargetAndArguments(target, methodNameString, signatureString, arguments);
    registerInvocation(invocation);
    _frozenInvocations->addObject(invocation);
    invocation->release();
}

void QFUndoManager::disableUndoRegistration()
{
    _registrationDisabled = true;
}

void QFUndoManager::enableUndoRegistration()
{
    _registrationDisabled = false;
}

void QFUndoManager::setActionName(QFString* name)
{
    QFAssertOr(_currentFrame, return);
    _currentFrame->setActionName(name);
}

void QFUndoManager::setActionNameIfUnset(QFString* name)
{
    if (_currentFrame && !_currentFrame->getActionName())
        _currentFrame->setActionName(name);
}

void QFUndoManager::_moveSavePointOffCurrentFrame()
{
    // The dropped registrations' changes stay made, only the way back from them is gone: the saved
    // state now follows the top undo step with nothing collected since. Left on the collecting
    // frame, the save point would hide the next change, or point at a freed frame (not retained).
    if (_savePoint && _savePoint == _currentFrame)
        _savePoint = getTopUndoFrame();
}

// The save point must move before the frame is replaced; afterwards it could no longer be compared
// with the dropped frame.
void QFUndoManager::discardCurrentFrame()
{
    _moveSavePointOffCurrentFrame();
    _startNewCurrentFrame();
}

int32_t QFUndoManager::getCurrentFrameInvocationCount()
{
    return _currentFrame ? _currentFrame->getInvocationCount() : 0;
}

void QFUndoManager::truncateCurrentFrame(int32_t count)
{
    if (!_checkCurrentFrame())
        return;
    // A registration-once that is cut off must not hold back the retried edit's own registration,
    // or that edit would leave no way back.
    QFList* invocations = _currentFrame->getMethodInvocations();
    // Walks from the newest invocation down to index count: 5 invocations truncated to 2 release
    // the records of indices 4, 3 and 2. A count at or above the frame's size drops nothing.
    for (int32_t i = invocations->getCount() - 1; _frozenInvocations && i >= 0 && i >= count; i--)
        _frozenInvocations->removeObjectIdenticalTo(invocations->getObjectAtIndex(i));
    _currentFrame->truncateInvocations(count);
    // An emptied frame is now like a discarded one, so a save point on it moves to the top undo
    // step.
    if (_currentFrame->getInvocationCount() == 0)
        _moveSavePointOffCurrentFrame();
}

bool QFUndoManager::hasCurrentFrameChanges()
{
    return getCurrentFrameInvocationCount() > 0;
}

void QFUndoManager::closeFrame()
{
    QFAssertOr(_undoStack, return);
    QFAssertOr(_redoStack, return);
    if (!_checkCurrentFrame())
        return;
    // An empty frame is not pushed; it stays to collect further changes, and no notification goes
    // out.
    if (_currentFrame->getInvocationCount() > 0) {
        _undoStack->addObject(_currentFrame);
        _startNewCurrentFrame();
        // A new step replaces the redo history, so a save point held there can no longer be
        // reached.
        if (_savePoint && _redoStack->containsObjectIdenticalTo(_savePoint)) {
            _savePoint = nullptr;
            _savePointLost = true;
        }
        _redoStack->removeAllObjects();
        // With 25 levels and a 26th step, the oldest step is removed; the save point is lost when
        // it was null (saved with an empty stack) or was that oldest frame.
        while (_undoStack->getCount() > _levelsOfUndo) {
            // A null save point stands for the empty undo stack, which no longer is the saved state either.
            if (!_savePoint || _undoStack->getObjectAtIndex(0) == _savePoint) {
                _savePoint = nullptr;
                _savePointLost = true;
            }
            _undoStack->removeObjectAtIndex(0);
            _framesDropped = true;
        }
        _post(QFSTR("QFUndoManagerStackFrameDidChangeNotification"));
    }
    // Runs for empty frames too, so every closing ends disabled registration and the register-once
    // record.
    _registrationDisabled = false;
    if (_frozenInvocations)
        _frozenInvocations->removeAllObjects();
}

void QFUndoManager::undo()
{
    _perform(true);
}

void QFUndoManager::redo()
{
    _perform(false);
}

void QFUndoManager::_perform(bool isUndo)
{
    QFAssertOr(_undoStack, return);
    QFAssertOr(_redoStack, return);
    if (!_checkCurrentFrame())
        return;
    QFList* source = isUndo ? _undoStack : _redoStack;
    QFList* target = isUndo ? _redoStack : _undoStack;
    if (source->getCount() == 0)
        return;
    // Closing the stray changes pushes them as an undo step and empties the redo stack. A redo
    // then finds its source empty and returns, while an undo undoes the frame just closed.
    if (_currentFrame->getInvocationCount() > 0) {
        QFLog(isUndo ? "QFUndoManager: Current undo frame collected changes before performing undo."
                     : "QFUndoManager: Current undo frame collected changes before performing redo.");
        closeFrame();
        if (source->getCount() == 0)
            return;
    }
    _post(QFSTR("QFUndoManagerWillPerformNotification"));

    // Kept alive by the pool, so a setter that clears the history cannot free the frame under us.
    QFUndoStackFrame* frame = QFAutorelease(QFRetain(static_cast<QFUndoStackFrame*>(source->getLastObject())));
    QFAssertOr(frame, return);
    QFList* invocations = frame->getMethodInvocations();
    QFAssertOr(invocations, return);
    // Newest first, so later changes are reverted before the earlier ones they were built on.
    for (int32_t i = invocations->getCount() - 1; i >= 0; i--) {
        // A setter may truncate the list it came from; skip what is gone.
        if (i < invocations->getCount())
            static_cast<QFMethodInvocation*>(invocations->getObjectAtIndex(i))->invoke();
    }

    _post(QFSTR("QFUndoManagerWillFinishPerformingNotification"));
    if (!_checkCurrentFrame())
        return;
    // The calls the replayed setters registered become the opposite step, named after the step
    // performed; if they registered nothing, no step is pushed.
    if (_currentFrame->getInvocationCount() > 0) {
        _currentFrame->setActionName(frame->getActionName());
        target->addObject(_currentFrame);
        _startNewCurrentFrame();
    }
    // The register-once record belongs to the frame just handed over; left in place it would
    // swallow the inverse of the next undo or redo, whose step would then be lost.
    _frozenInvocations->removeAllObjects();
    // The inverse step is a new frame, so redoing it never brings back this identity; the saved
    // state counts as lost.
    if (_savePoint == frame) {
        _savePoint = nullptr;
        _savePointLost = true;
    }
    // Removed by identity after the replay, because the setters may have changed the stack; the
    // autoreleased reference keeps the frame alive past this removal.
    source->removeObjectIdenticalTo(frame);
    _post(QFSTR("QFUndoManagerDidPerformNotification"));
    _post(QFSTR("QFUndoManagerStackFrameDidChangeNotification"));
}

bool QFUndoManager::canUndo()
{
    return _undoStack && _undoStack->getCount() > 0;
}

bool QFUndoManager::canRedo()
{
    return _redoStack && _redoStack->getCount() > 0;
}

void QFUndoManager::removeAllRedoFrames()
{
    QFAssertOr(_redoStack, return);
    // Same rule as in closeFrame: a saved state reachable only by redo is gone with the redo
    // stack.
    if (_savePoint && _redoStack->containsObjectIdenticalTo(_savePoint)) {
        _savePoint = nullptr;
        _savePointLost = true;
    }
    _redoStack->removeAllObjects();
    _post(QFSTR("QFUndoManagerStackFrameDidChangeNotification"));
}

// Resets everything: the empty history becomes the saved state again, with a null save point that
// is not lost.
void QFUndoManager::removeAllActions()
{
    QFAssertOr(_undoStack, return);
    QFAssertOr(_redoStack, return);
    _savePoint = nullptr;
    _savePointLost = false;
    _undoStack->removeAllObjects();
    _redoStack->removeAllObjects();
    _startNewCurrentFrame();
    _framesDropped = false;
    _post(QFSTR("QFUndoManagerStackFrameDidChangeNotification"));
}

// Uncollected changes make the current frame the save point, and closeFrame later pushes that same
// object, so the identity still matches on the undo stack. Otherwise it is the top undo step, or
// null for an empty stack.
void QFUndoManager::markSavePoint()
{
    _savePoint = hasCurrentFrameChanges() ? _currentFrame : getTopUndoFrame();
    _savePointLost = false;
}

// Example: marked at top step A, then edit B is closed: the current frame is empty and the top is
// B, not A, so the answer reaches canUndo and is true. Undoing B makes A the top again, so the
// answer is false.
bool QFUndoManager::hasChangesSinceSavePoint()
{
    // Once the saved state's frame is gone no step leads back to it, whatever the stacks look like.
    if (_savePointLost)
        return true;
    if (_currentFrame == _savePoint)
        return false;
    const bool currentChanged = hasCurrentFrameChanges();
    if (!currentChanged && getTopUndoFrame() == _savePoint)
        return false;
    // Dropped steps or uncollected changes mean the history differs from any state the save point
    // can still identify.
    if (_framesDropped || currentChanged)
        return true;
    return canUndo();
}

QFUndoStackFrame* QFUndoManager::getTopUndoFrame()
{
    return _undoStack ? static_cast<QFUndoStackFrame*>(_undoStack->getLastObject()) : nullptr;
}

QFString* QFUndoManager::getUndoMenuTitle()
{
    return menuTitle(getTopUndoFrame(), undoTitle(), "Undo %@");
}

QFString* QFUndoManager::getRedoMenuTitle()
{
    QFUndoStackFrame* top = _redoStack ? static_cast<QFUndoStackFrame*>(_redoStack->getLastObject()) : nullptr;
    return menuTitle(top, redoTitle(), "Redo %@");
}

// The stack is stored oldest first and read backwards: [A, B, C] gives the titles for C, B, A.
QFList* QFUndoManager::getUndoMenuTitles()
{
    QFList* titles = QFAutorelease(QFNew<QFList>());
    for (int32_t i = _undoStack ? _undoStack->getCount() - 1 : -1; i >= 0; i--)
        titles->addObject(menuTitle(static_cast<QFUndoStackFrame*>(_undoStack->getObjectAtIndex(i)), undoTitle(), "Undo %@"));
    return titles;
}

QFList* QFUndoManager::getRedoMenuTitles()
{
    QFList* titles = QFAutorelease(QFNew<QFList>());
    for (int32_t i = _redoStack ? _redoStack->getCount() - 1 : -1; i >= 0; i--)
        titles->addObject(menuTitle(static_cast<QFUndoStackFrame*>(_redoStack->getObjectAtIndex(i)), redoTitle(), "Redo %@"));
    return titles;
}

// Returns a new string owned by the caller. The undo steps are read from index 0, so these are the
// oldest ones.
QFString* QFUndoManager::getActionsDescription()
{
    QFString* text = QFNew<QFString>();
    text->appendCString("Current Frame: \n");
    describeFrame(text, _currentFrame);
    const int32_t frames = _undoStack ? _undoStack->getCount() : 0;
    for (int32_t i = 0; i < frames && i < kMostDescribedFrames; i++) {
        text->appendFormat("Frame %i: \n", i);
        describeFrame(text, static_cast<QFUndoStackFrame*>(_undoStack->getObjectAtIndex(i)));
    }
    return text;
}
