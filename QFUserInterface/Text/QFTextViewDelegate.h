#pragma once

#include <cstdint>

class QFObject;
class QFString;
class QFTextView;

/**
 * What a text view asks before and reports after each change of its text, and around an edit.
 * A class that listens derives from it next to QFObject and overrides what it needs; each
 * operation has the default that lets the edit go on. The text view does not retain its delegate,
 * so the delegate clears itself from the view before it goes.
 *
 *     class Field : public QFControl, public QFTextViewDelegate {
 *         QFString* textWillChange(QFTextView*, int32_t, int32_t, QFString* s) override { return s; }
 *     };
 */
class QFTextViewDelegate {
public:
    /** The string to insert instead of `string`, or null to refuse the change. */
    virtual QFString* textWillChange(QFTextView* textView, int32_t location, int32_t length, QFString* string);
    /** False keeps the view editing; may store an error object (not retained) in `error`. */
    virtual bool textShouldEndEditing(QFTextView* textView, QFObject** error);
    virtual void textDidChange(QFTextView* textView);
    virtual void textDidBeginEditing(QFTextView* textView);

protected:
    ~QFTextViewDelegate() = default;
};
