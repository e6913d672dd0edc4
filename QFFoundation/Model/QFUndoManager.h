#pragma once

#include "QFFoundation/Objects/QFInvocationArgument.h"
#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>
#include <span>

class QFList;
class QFMethodInvocation;
class QFString;
class QFUndoStackFrame;

/**
 * The undoable history of one document or model tree. Setters register the calls that restore
 * their previous state into the current frame; closing the frame (once per pass of the event
 * loop, before every undo and redo, or when a caller asks) makes everything registered since the
 * last closing one undo step. Undo performs a step's calls from the newest to the oldest; the
 * inverse calls those setters register become the redo step, and redo mirrors that.
 *
 * The undo stack keeps at most the levels of undo, dropping the oldest steps. A save point marks
 * the saved state so documents can tell whether they differ from it; once the marked step is
 * undone or dropped, the history counts as changed until the next mark or removeAllActions.
 *
 * Ownership: retains its stacks, frames and invocations; the save point is not retained (it is
 * cleared whenever its frame leaves the stacks). Thread: the user-interface thread; the current
 * undo manager is process-wide and belongs to that thread too. Posts
 * "QFUndoManagerStackFrameDidChangeNotification", "QFUndoManagerWillPerformNotification",
 * "QFUndoManagerWillFinishPerformingNotification" and "QFUndoManagerDidPerformNotification" at
 * once through the calling thread's default centre, with the manager as sender. Raises
 * "QFAssertionException" for null arguments and damaged state; exceptions raised by the undone
 * setters pass through undo and redo.
 */
class QFUndoManager : public QFObject {
public:
    /** For managers constructed later; 25 until set. */
    static void setDefaultLevelsOfUndo(int32_t levels);
    /** Retained; null clears it. */
    static void setCurrentUndoManager(QFUndoManager* manager);
    static QFUndoManager* getCurrentUndoManager();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Positional coders: the levels of undo, the undo and redo stacks and the current frame.
     *  The save point, the flags and the once-per-frame registrations are not archived. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** The decoded stacks, filled by now, must hold frames only; their frames move into stacks
     *  of the manager's own. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    /** Appends to the current frame unless registration is disabled. */
    void registerInvocation(QFMethodInvocation* invocation);
    /** Records target->selector(arguments) with the signature's letters, result letter first
     *  ("vi" returns nothing and takes one integer). */
    void registerUndoWithArguments(QFObject* target, const char* methodNameString, const char* signatureString,
                                   std::span<const QFInvocationArgument> arguments);
    template <class... Args>
    void registerUndoWithTarget(QFObject* target, const char* selector, const char* signature, const Args&... arguments)
    {
        const QFInvocationArgument values[] = { QFInvocationArgument(arguments)..., QFInvocationArgument(nullptr) };
        registerUndoWithArguments(target, selector, signature, std::span<const QFInvocationArgument>(values, sizeof...(Args)));
    }
    /** As registerUndoWithArguments, but only the first call per target and selector counts until
     *  the frame closes, so a drag of many edits restores the value from before the drag. */
    void registerUndoOnceWithArguments(QFObject* target, const char* methodNameString, const char* signatureString,
                                       std::span<const QFInvocationArgument> arguments);
    template <class... Args>
    void registerUndoOnceWithTarget(QFObject* target, const char* selector, const char* signature, const Args&... arguments)
    {
        const QFInvocationArgument values[] = { QFInvocationArgument(arguments)..., QFInvocationArgument(nullptr) };
        registerUndoOnceWithArguments(target, selector, signature, std::span<const QFInvocationArgument>(values, sizeof...(Args)));
    }
    /** Lasts until the frame closes. */
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationDisabled() { return _registrationDisabled; }

    void setActionName(QFString* name);
    void setActionNameIfUnset(QFString* name);
    /** Off until set: an editing context then names each step after its first change, as
     *  "Edit <key>", "Add <class>" or "Remove <class>". */
    void setNamesStepsAutomatically(bool names) { _namesStepsAutomatically = names; }
    bool namesStepsAutomatically() { return _namesStepsAutomatically; }
    /** Drops what the current frame collected; the flags and the register-once record stay. A
     *  save point at the dropped frame moves to the top undo step: the changes stay made. */
    void discardCurrentFrame();
    int32_t getCurrentFrameInvocationCount();
    /** Drops the current frame's newest invocations until at most `count` remain: a caller that
     *  retries an edit takes the count first and truncates back to it before each attempt. The
     *  dropped registrations-once no longer hold back new ones. */
    void truncateCurrentFrame(int32_t count);
    bool hasCurrentFrameChanges();

    /** Makes the current frame's registrations one undo step, and in every case ends disabled
     *  registration and the register-once record. */
    void closeFrame();
    void undo();
    void redo();
    bool canUndo();
    bool canRedo();
    void removeAllRedoFrames();
    void removeAllActions();

    void markSavePoint();
    bool hasChangesSinceSavePoint();

    QFUndoStackFrame* getTopUndoFrame();
    /** "Undo" or "Undo <action name>", translated (table "UndoManager"); the plain title is
     *  translated once, at its first use, for the run. */
    QFString* getUndoMenuTitle();
    /** "Redo" or "Redo <action name>", translated as the undo title. */
    QFString* getRedoMenuTitle();
    /** Autoreleased; one title per step, the next one first. */
    QFList* getUndoMenuTitles();
    QFList* getRedoMenuTitles();
    /** New; the current frame's calls and those of the three oldest undo steps, for diagnostic reports. */
    QFString* getActionsDescription();

private:
    bool _checkCurrentFrame();
    void _startNewCurrentFrame();
    void _moveSavePointOffCurrentFrame();
    void _perform(bool isUndo);
    void _post(QFString* name);

    int32_t _levelsOfUndo = 0;
    QFList* _undoStack = nullptr; // QFUndoStackFrame, oldest first
    QFList* _redoStack = nullptr; // QFUndoStackFrame, oldest first
    QFUndoStackFrame* _currentFrame = nullptr;
    QFUndoStackFrame* _savePoint = nullptr; // not retained; null is the state with an empty undo stack
    bool _savePointLost = false; // the saved state's frame was undone or dropped: changed until the next mark
    bool _registrationDisabled = false;
    bool _framesDropped = false;
    bool _namesStepsAutomatically = false;
    QFList* _frozenInvocations = nullptr; // QFMethodInvocation registered once in the current frame
};
