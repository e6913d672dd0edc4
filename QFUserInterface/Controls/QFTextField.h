#pragma once

#include "QFUserInterface/Controls/QFControl.h"
#include "QFUserInterface/Text/QFTextViewDelegate.h"

class QFString;
class QFTextView;

/**
 * The editable one-line control. While the user edits it, its root view's field editor sits in a
 * clip view over the field; ending the edit takes the edited text back as the title and sends the
 * action when the title changed (or when forced). Escape drops the edit.
 *
 * Ownership: retains its title. User-interface thread only.
 *
 *     field->setTitle(QFSTR("120"));
 *     ... the user edits through the field editor ...
 *     field->endEditing(false); // the title is the edited text; the action went when it changed
 */
class QFTextField : public QFControl, public QFTextViewDelegate {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** An immutable copy is kept. */
    void setTitle(QFString* title);
    QFString* getTitle() { return _title; }
    /** The field editor while it edits this field, else null. */
    QFTextView* getFieldEditorInUse();
    /** Takes the text back from the field editor and lets it go; nothing while an ending runs. */
    virtual void endEditing(bool forceAction);

private:
    QFString* _title = nullptr;
    bool _isEndingEditing = false;
};
