#pragma once

#include "QFUserInterface/Views/QFView.h"

/**
 * A view of editable text. So far it carries the switches a window's field editor is made with
 * (field-editor mode, editable, selectable, and which directions it grows in); the text itself
 * comes with the text system.
 *
 * User-interface thread only.
 *
 *     QFTextView* editor = QFAutorelease(QFNew<QFTextView>());
 *     editor->setFieldEditor(true);
 *     editor->setEditable(true);
 */
class QFTextView : public QFView {
public:
    QFClassDescription* getClassDescription() override;

    bool isFieldEditor() const { return _isFieldEditor; }
    /** A field editor edits one text field at a time on behalf of the field. */
    void setFieldEditor(bool flag) { _isFieldEditor = flag; }
    bool isEditable() const { return _isEditable; }
    void setEditable(bool flag) { _isEditable = flag; }
    bool isSelectable() const { return _isSelectable; }
    void setSelectable(bool flag) { _isSelectable = flag; }
    bool isHorizontallyResizable() const { return _isHorizontallyResizable; }
    void setHorizontallyResizable(bool flag) { _isHorizontallyResizable = flag; }
    bool isVerticallyResizable() const { return _isVerticallyResizable; }
    void setVerticallyResizable(bool flag) { _isVerticallyResizable = flag; }

private:
    bool _isFieldEditor = false;
    bool _isEditable = true;
    bool _isSelectable = true;
    bool _isHorizontallyResizable = false;
    bool _isVerticallyResizable = true;
};
