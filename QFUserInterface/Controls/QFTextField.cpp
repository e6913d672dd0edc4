/*
 * Turns the text of the root view's shared field editor back into this field's title when an edit
 * ends. getFieldEditorInUse treats the editor as this field's only when the editor's clip view
 * sits directly in the field. endEditing detaches that editor and its clip view, then either drops
 * the edit on an escape key event or stores the edited text and sends the action. A scoped flag
 * turns nested endings into no-ops until the outer one has finished.
 */
#include "QFUserInterface/Controls/QFTextField.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Text/QFTextView.h"
#include "QFUserInterface/Views/QFRootView.h"

namespace {

// Marks an ending in progress for as long as it runs, however it ends.
struct TextFieldEndingMark {
    // The destructor clears the flag, so a raise or early return inside endEditing still lets
    // later endings run.
    explicit TextFieldEndingMark(bool& flag) : _flag(flag) { _flag = true; }
    ~TextFieldEndingMark() { _flag = false; }
    TextFieldEndingMark(const TextFieldEndingMark&) = delete;
    TextFieldEndingMark& operator=(const TextFieldEndingMark&) = delete;

private:
    bool& _flag;
};

bool isEscapeKeyEvent(QFEvent* event)
{
    // Only key-down and key-repeat events count; any other event type, or no event, gives false.
    if (!event || (event->getType() != QFKeyDownEvent && event->getType() != QFKeyRepeatEvent))
        return false;
    QFString* keys = event->getKeySequence();
    // The character anywhere in the sequence counts, so a sequence of several keys that includes
    // it still matches.
    return keys && keys->containsUniChar(27);
}

} // namespace

QFClassDescription* QFTextField::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_OBJECT_ATTRIBUTE(QFTextField, _title, "QFString"),
    };
    static constexpr QFClassRecord kRecord { "QFTextField", "QFControl", &QFMakeBare<QFTextField>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFControl>(kRecord, this);
}

void QFTextField::releaseObjects()
{
    QFRelease(_title);
    QFControl::releaseObjects();
}

void QFTextField::setTitle(QFString* title)
{
    // Keeps a string made by createWithString from the argument rather than the argument itself;
    // null clears the title.
    QFAssign(_title, title ? QFString::createWithString(title) : nullptr);
    setNeedsDisplay();
}

QFTextView* QFTextField::getFieldEditorInUse()
{
    // While another field is being edited, the editor's clip view lies elsewhere, so this returns
    // null.
    auto* root = static_cast<QFRootView*>(getRootView());
    QFTextView* editor = root ? root->getFieldEditor() : nullptr;
    QFView* clipView = editor ? editor->getSuperview() : nullptr;
    return clipView && clipView->getSuperview() == this ? editor : nullptr;
}

void QFTextField::endEditing(bool forceAction)
{
    // A nested call made while this one runs, for instance from the resignation below, returns at
    // once.
    if (_isEndingEditing)
        return;
    QFTextView* editor = getFieldEditorInUse();
    if (!editor)
        return;
    // Keeps the field alive until the pool drains, even if something below drops the last other
    // reference to it.
    retain();
    autorelease();
    TextFieldEndingMark ending(_isEndingEditing);
    QFEvent* event = QFEvent::getCurrentEvent();
    const bool force = forceAction || resignsFirstResponderASAP();
    QFString* edited = editor->getStringCopy();
    // With no editor text the empty string is used, so the comparison below never sees null.
    edited = edited ? QFString::createWithString(edited) : QFString::getEmptyString();
    if (editor->getDelegate() == this)
        editor->setDelegate(nullptr);
    // An ending that the editor's own resignation set off leaves the focus to that resignation.
    if (editor->isFirstResponder() && !editor->isResigningFirstResponder())
        editor->resignFirstResponderToDefault();
    if (QFView* clipView = editor->getSuperview()) {
        editor->removeFromSuperview();
        if (clipView->getSuperview() == this)
            clipView->removeFromSuperview();
    }
    setNeedsDisplay();
    // The edited text is dropped and the title stays as it was; the action goes only when forced.
    if (isEscapeKeyEvent(event)) {
        if (force)
            performClick();
        return;
    }
    // With title "120": edited "120" sends nothing unless forced; edited "121" becomes the title,
    // clears the validation error and sends the action. A null title always takes the edited text.
    if (!_title || !edited->isEqual(_title)) {
        QFAssign(_title, edited);
        setValidationError(false, nullptr);
        performClick();
    } else if (force)
        performClick();
}
