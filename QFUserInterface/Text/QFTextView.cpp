/*
 * Implements the text view: its class description and by-name method table, setup and release,
 * properties kept in step with the paragraph layout's default character format, geometry queries
 * answered by the layout, editing, selection, sizing and drawing. Every change to the text goes
 * through replaceCharactersInRange, which asks the delegate, replaces the characters in the
 * layout, invalidates it, sizes the view to fit, redisplays and then tells the delegate. Selecting
 * recolours the layout's character formats, so the selected text is drawn in the appearance's
 * selected-text colour. Drawing sets the layout's width before the lines are drawn, and one
 * process-wide flag stops a text view from drawing while another is drawing. The delegate's
 * default methods accept every edit unchanged.
 */
#include "QFUserInterface/Text/QFTextView.h"

#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"
#include "QFUserInterface/Text/QFParagraphFormat.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"
#include "QFUserInterface/Text/QFTextAutoCompleter.h"
#include "QFUserInterface/Text/QFTextViewDelegate.h"
#include "QFUserInterface/Views/QFClipView.h"
#include "QFUserInterface/Views/QFScrollView.h"

#include <algorithm>
#include <cmath>

namespace {

// The control type whose colours a text area takes from the appearance.
constexpr int32_t kTextControlType = 17;
// The largest finite float, used as the layout width while a horizontally resizable view measures
// its text, so that no line wraps.
constexpr float kUnboundedWidth = 3.4028235e38f;

// One text view draws at a time: a nested request (a view drawn from inside another's drawing)
// returns at once.
bool gTextViewIsDrawing = false;

// Clears the drawing flag however drawing ends, so one failed draw does not silence every text
// view for the rest of the process.
struct TextViewDrawingFlag {
    TextViewDrawingFlag() { gTextViewIsDrawing = true; }
    ~TextViewDrawingFlag() { gTextViewIsDrawing = false; }
    // Copying is deleted, because a copy's destructor would clear the flag while the original is
    // still drawing.
    TextViewDrawingFlag(const TextViewDrawingFlag&) = delete;
    TextViewDrawingFlag& operator=(const TextViewDrawingFlag&) = delete;
};

// Only these three methods can be reached by name; any other selector goes to QFView, both in
// invokeSelectorWithArguments and in respondsToSelector.
constexpr QFMethodRow<QFTextView> kTextViewMethods[] {
    QF_METHOD(QFTextView, setFont),
    QF_METHOD(QFTextView, setTextAlignment),
    QF_METHOD(QFTextView, setEditable),
};

} // namespace

QFClassDescription* QFTextView::getClassDescription()
{
    // The rows name the fields that the class description exposes, each with its related class
    // name or its type code.
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFTextView, _backgroundColor, "QFColor"),
        QF_TO_ONE(QFTextView, _foregroundColor, "QFColor"),
        QF_TO_ONE(QFTextView, _textLayout, "QFParagraphLayout"),
        QF_ATTRIBUTE(QFTextView, _editable, 'b'),
        QF_ATTRIBUTE(QFTextView, _isSelectable, 'b'),
        QF_ATTRIBUTE(QFTextView, _drawsBackground, 'b'),
        QF_ATTRIBUTE(QFTextView, _isHorizontallyResizable, 'b'),
        QF_ATTRIBUTE(QFTextView, _isVerticallyResizable, 'b'),
        QF_ATTRIBUTE(QFTextView, _smartInsertDeleteEnabled, 'b'),
        QF_ATTRIBUTE(QFTextView, _textAlignment, 'i'),
        QF_ATTRIBUTE(QFTextView, _margins, 'S'),
        QF_ATTRIBUTE(QFTextView, _interpretTabAsKeyboardNavigation, 'b'),
    };
    static constexpr QFClassRecord kRecord { "QFTextView", "QFView", &QFMakeBare<QFTextView>, kMembers };
    static QFClassSlot slot;
    // The slot is static and describe is given QFView, the superclass also named in the record.
    return slot.describe<QFView>(kRecord, this);
}

void QFTextView::initObject()
{
    QFView::initObject();
    // The layout must exist before setForegroundColor, which writes the colour into the layout's
    // default character format; without a layout only the field would be set.
    _textLayout = QFNew<QFParagraphLayout>();
    _textLayout->initWithDefaults();
    _backgroundColor = QFRetain(QFColor::createWithRedGreenBlue(1, 1, 1));
    setForegroundColor(QFColor::createWithRedGreenBlue(0, 0, 0));
}

void QFTextView::releaseObjects()
{
    _stopBlinking();
    // A view released while focused never resigned: the centre must not deliver to it.
    QFNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    QFRelease(_textLayout);
    QFRelease(_backgroundColor);
    QFRelease(_foregroundColor);
    QFRelease(_font);
    QFRelease(_autoCompleter);
    // The superclass is released last, after the view's own references have been given up.
    QFView::releaseObjects();
}

void QFTextView::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFView::awakeAfterUnarchiving(unarchiverOrLoader);
    QFString* string = _textLayout ? _textLayout->getString() : nullptr;
    // An unarchived editable view is brought under the rule that setEditable and setString also
    // keep: while editable, the view holds a mutable string.
    if (_editable && string && !string->isMutable())
        makeStringMutable();
}

intptr_t QFTextView::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    QFAssertOr(selector, return 0);
    QFAssertOr(arguments, return 0);
    // The view's own table is searched first, so these names take precedence over any QFView
    // method with the same name.
    if (const QFMethodRow<QFTextView>* row = QFFindMethod<QFTextView>(kTextViewMethods, selector))
        return row->invoke(this, arguments);
    return QFView::invokeSelectorWithArguments(selector, arguments);
}

bool QFTextView::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFTextView>(kTextViewMethods, selector) || QFView::respondsToSelector(selector);
}

// Properties.

QFString* QFTextView::getString()
{
    return _textLayout ? _textLayout->getString() : nullptr;
}

QFString* QFTextView::getStringCopy()
{
    QFString* string = getString();
    // A mutable string is copied, so that later edits do not change what the caller holds; an
    // immutable string is returned as it is.
    return string && string->isMutable() ? QFString::createWithString(string) : string;
}

void QFTextView::setString(QFString* string)
{
    QFAssertOr(_textLayout, return);
    QFString* current = _textLayout->getString();
    // An equal string returns here, leaving the selection, display and size untouched.
    if (current && string && current->isEqual(string))
        return;
    _textLayout->setString(string);
    QFString* stored = _textLayout->getString();
    if (_editable && stored && !stored->isMutable())
        makeStringMutable();
    const int32_t length = stored ? stored->getLength() : 0;
    // A non-empty selection always collapses to (0, 0). An insertion point only moves when it lies
    // beyond the new end: a caret at 8 with the new text "abc" moves to 3.
    if (_selectedRange.length != 0)
        _selectedRange = { 0, 0 };
    else if (_selectedRange.location > length)
        _selectedRange.location = length;
    setNeedsDisplay();
    sizeToFit();
}

void QFTextView::setObjectValue(QFObject* object)
{
    QFString* string;
    if (!object)
        string = QFAutorelease(QFNew<QFString>());
    else if (object->isKindOfClassWithName(QFSTR("QFString")))
        string = QFString::createWithString(static_cast<QFString*>(object));
    else
        string = object->getObjectDescription();
    setString(string);
    // The second sizeToFit covers an equal string, for which setString returns before sizing.
    sizeToFit();
}

void QFTextView::makeStringMutable()
{
    QFAssertOr(_textLayout, return);
    // A fresh string is built by appending the old contents, and the layout gets that string in
    // place of the old one. A layout with no string gets an empty one.
    QFString* copy = QFAutorelease(QFNew<QFString>());
    if (QFString* string = _textLayout->getString())
        copy->appendString(string);
    _textLayout->setString(copy);
}

QFCharacterFormat* QFTextView::_defaultCharacterFormat()
{
    QFParagraphFormat* paragraph = _textLayout ? _textLayout->getParagraphFormat() : nullptr;
    return paragraph ? paragraph->getDefaultCharacterFormat() : nullptr;
}

void QFTextView::setFont(QFFont* font)
{
    // The font goes both into the default format, which the layout draws with, and into _font,
    // which getFont returns. The layout is invalidated because the character widths change.
    if (QFCharacterFormat* format = _defaultCharacterFormat())
        format->setFont(font);
    QFAssign(_font, font);
    invalidateLayout();
    setNeedsDisplay();
}

void QFTextView::setTextAlignment(int32_t alignment)
{
    QFAssertOr(_textLayout, return);
    if (QFParagraphFormat* paragraph = _textLayout->getParagraphFormat())
        paragraph->setTextAlignment(alignment);
    _textLayout->ensureFirstRunHasFormat();
    // The alignment is stored only after the paragraph format and the first run have been updated.
    _textAlignment = alignment;
    invalidateLayout();
    setNeedsDisplay();
}

void QFTextView::setEditable(bool flag)
{
    QFString* string = getString();
    if (flag && !_editable && string && !string->isMutable())
        makeStringMutable();
    _editable = flag;
}

void QFTextView::setBackgroundColor(QFColor* color)
{
    QFAssign(_backgroundColor, color);
}

void QFTextView::setDrawsBackground(bool flag)
{
    _drawsBackground = flag;
    setNeedsDisplay();
}

void QFTextView::setForegroundColor(QFColor* color)
{
    if (QFCharacterFormat* format = _defaultCharacterFormat())
        format->setTextColor(color);
    QFAssign(_foregroundColor, color);
}

void QFTextView::setMarginWidth(float width)
{
    _margins.width = width;
    invalidateLayout();
    setNeedsDisplay();
}

void QFTextView::setMarginHeight(float height)
{
    _margins.height = height;
    invalidateLayout();
    setNeedsDisplay();
}

void QFTextView::setFieldEditor(bool flag)
{
    _isFieldEditor = flag;
    // The spacing is set whatever the flag is.
    if (QFParagraphFormat* paragraph = _textLayout ? _textLayout->getParagraphFormat() : nullptr)
        paragraph->setLineSpacing(2.0f);
}

QFRect QFTextView::getTextRect()
{
    const QFRect bounds = getBounds();
    // With bounds (0, 0, 200, 40) and the default margins of 1 × 1, this gives (1, 1, 198, 38).
    return { bounds.x + _margins.width, bounds.y + _margins.height, bounds.width - 2 * _margins.width,
        bounds.height - 2 * _margins.height };
}

void QFTextView::setShowsErrorMark(bool flag, QFObject* error)
{
    QFView* scrollView = getEnclosingScrollView();
    // The scroll view shows the mark only when it is the superview's superview, that is, when a
    // clip view lies between them. In that case the view's own flag is left as it is.
    if (scrollView && _superview && scrollView == _superview->getSuperview()) {
        static_cast<QFScrollView*>(scrollView)->setShowsValidationError(flag, error);
        return;
    }
    if (_showsErrorMark == flag)
        return;
    _showsErrorMark = flag;
    setNeedsDisplay();
}

// Geometry.

QFRect QFTextView::getInsertionPointRect(int32_t index)
{
    QFAssertOr(_textLayout, return {});
    if (_insertionLine != -1 && index > 0) {
        const int32_t line = _textLayout->getLineIndexForCharacter(index);
        if (line == _insertionLine + 1 && _textLayout->getLineCharacterRange(line).location == index) {
            QFRect rect = _textLayout->getInsertionPointRect(index - 1);
            const QFRect previous = _textLayout->getRoundedCharacterRect(index - 1);
            rect.x = previous.x + previous.width;
            return rect;
        }
    }
    return _textLayout->getInsertionPointRect(index);
}

QFStorage* QFTextView::getRectsForCharacterRange(int32_t location, int32_t length)
{
    QFAssertOr(_textLayout, return nullptr);
    return _textLayout->getRectsForCharacterRange(location, length, nullptr);
}

QFRect QFTextView::getCharacterRect(int32_t index)
{
    QFAssertOr(_textLayout, return {});
    return _textLayout->getRoundedCharacterRect(index);
}

int32_t QFTextView::getCharacterIndexAtPoint(float x, float y)
{
    QFAssertOr(_textLayout, return -1);
    return _textLayout->getCharacterIndexAtPoint(x, y);
}

QFString* QFTextView::getWordDelimiters()
{
    static const char16_t kDelimiters[] = u" \n\t\r.:,;-@#+*=)(/&%$\u00a4\"!<>";
    // Built once from the 25 characters (the array's terminator is excluded), retained for the
    // life of the process and shared by all callers.
    static QFString* const delimiters = QFRetain(QFString::createWithCharactersAndLength(kDelimiters, 25));
    return delimiters;
}

QFRange QFTextView::getWordRangeAtPoint(float x, float y)
{
    QFAssertOr(_textLayout, return (QFRange { -1, 0 }));
    const int32_t index = getCharacterIndexAtPoint(x, y);
    QFString* string = getString();
    if (index < 0 || !string)
        return { -1, 0 };
    QFString* delimiters = getWordDelimiters();
    const int32_t length = string->getLength();
    // The scans run outwards from the index, up to the nearest delimiter on each side. In "ab cd",
    // index 2 (the space) gives (0, 2) and index 3 gives (3, 2).
    int32_t start = std::min(index, length);
    while (start > 0 && !delimiters->containsUniChar(string->getCharacterAtIndex(start - 1)))
        start--;
    int32_t end = std::min(index, length);
    while (end < length && !delimiters->containsUniChar(string->getCharacterAtIndex(end)))
        end++;
    return { start, end - start };
}

QFRange QFTextView::getLineRangeAtPoint(float x, float y)
{
    QFAssertOr(_textLayout, return (QFRange { -1, 0 }));
    const int32_t index = getCharacterIndexAtPoint(x, y);
    if (index < 0)
        return { -1, 0 };
    // Both the character index and the line must be found; otherwise the result is (−1, 0).
    const int32_t line = _textLayout->getLineIndexAtPoint(x, y);
    if (line < 0)
        return { -1, 0 };
    return _textLayout->getLineCharacterRange(line);
}

QFRange QFTextView::getRangeInDirection(QFString* delimiters, int32_t direction, int32_t index)
{
    QFString* string = getString();
    const int32_t length = string ? string->getLength() : 0;
    // The index is clamped into the text. With a null string the length is 0, so the lambda is
    // never called. Null delimiters stop nothing, so the range runs to the end of the text or to
    // its start.
    index = std::clamp(index, 0, length);
    auto isDelimiter = [&](int32_t i) { return delimiters && delimiters->containsUniChar(string->getCharacterAtIndex(i)); };
    if (direction == 0) {
        int32_t end = index;
        while (end < length && !isDelimiter(end))
            end++;
        return { index, end - index };
    }
    // Every direction other than 0 scans backwards.
    int32_t start = index;
    while (start > 0 && !isDelimiter(start - 1))
        start--;
    return { start, index - start };
}

void QFTextView::invalidateLayout()
{
    QFAssertOr(_textLayout, return);
    // The whole character range of the layout is invalidated, not just the part that changed.
    _textLayout->invalidateCharacterRange(_textLayout->getCharacterRange().location, _textLayout->getCharacterRange().length);
}

void QFTextView::_setLayoutWidth(float width)
{
    QFLayoutContainer* container = _textLayout->getContainer();
    QFAssertOr(container, return);
    // The container's width alone does not invalidate the layout; lines laid out for another
    // width would be kept.
    if (container->getSize().width != width) {
        container->setWidth(width);
        invalidateLayout();
    }
    // ensureLayout runs on every call, so the lines are current afterwards even when the width is
    // unchanged.
    _textLayout->ensureLayout();
}

// Editing.

QFRange QFTextView::replaceCharactersInRange(int32_t location, int32_t length, QFString* string)
{
    QFAssertOr(_textLayout, return (QFRange { location, 0 }));
    QFAssertOr(string, return (QFRange { location, 0 }));
    const int32_t textLength = _textLayout->getCharacterRange().length;
    // Clamping keeps the range inside the text: with a text of length 5, (7, 3) becomes (5, 0).
    location = std::clamp(location, 0, textLength);
    length = std::clamp(length, 0, textLength - location);
    if (_delegate) {
        string = _delegate->textWillChange(this, location, length, string);
        // A refusal returns before anything changes; the editing flag is not set either.
        if (!string)
            return { location, 0 };
    }
    setEditing(true);
    // The delegate may have rewritten the string; the inserted range uses the length of the
    // rewritten string.
    _textLayout->replaceCharactersInRange(location, length, string);
    invalidateLayout();
    sizeToFit();
    setNeedsDisplay();
    // The delegate is told last, when the new text has already been laid out, sized and marked for
    // display.
    if (_delegate)
        _delegate->textDidChange(this);
    return { location, string->getLength() };
}

void QFTextView::insertStringInRange(QFString* string, int32_t location, int32_t length)
{
    QFAssertOr(string, return);
    const QFRange inserted = replaceCharactersInRange(location, length, string);
    // The insertion point is placed after the length of the string that was offered;
    // setSelectedRange clamps it into the text.
    setSelectedRange(inserted.location + string->getLength(), 0);
}

void QFTextView::insertCharacter(char16_t character)
{
    // A backspace is ignored here.
    if (character == 8)
        return;
    _replaceSelection(QFString::createWithCharactersAndLength(&character, 1));
}

void QFTextView::_replaceSelection(QFString* string)
{
    const QFRange inserted = replaceCharactersInRange(_selectedRange.location, _selectedRange.length, string);
    // The insertion point is placed after the inserted text, or at the location when the delegate
    // refused the edit.
    setSelectedRange(inserted.location + inserted.length, 0);
}

void QFTextView::_deleteRange(int32_t location, int32_t length)
{
    const QFRange done = replaceCharactersInRange(location, length, QFString::getEmptyString());
    // After a deletion the insertion point sits at the start of the removed range.
    setSelectedRange(done.location, 0);
}

void QFTextView::setSelectedRange(int32_t location, int32_t length)
{
    QFAssertOr(_textLayout, return);
    // This is set before the early return, so the caret shows again even when the selection does
    // not change.
    _insertionPointVisible = true;
    const int32_t textLength = _textLayout->getCharacterRange().length;
    location = std::clamp(location, 0, textLength);
    length = std::clamp(length, 0, textLength - location);
    if (_selectedRange.location == location && _selectedRange.length == length)
        return;
    _selectedRange = { location, length };
    // Only an insertion point is scrolled into view; a non-empty selection is not.
    if (length == 0)
        scrollRectToVisible(getInsertionPointRect(location));
    QFAppearance* appearance = getAppearance();
    QFColor* selected = appearance ? appearance->getSelectedTextColorForControlType(kTextControlType, true) : nullptr;
    QFCharacterFormat* defaultFormat = _defaultCharacterFormat();
    // When the selected-text colour differs from the foreground colour, the whole text is first
    // reset to the default format, which removes the colour of the previous selection. The
    // selected characters then get a format with the same font and rendering style but the
    // selected colour. When the two colours are equal, no formats are changed.
    if (selected && defaultFormat && !(_foregroundColor && _foregroundColor->isEqual(selected))) {
        _textLayout->setCharacterFormatForRange(defaultFormat, 0, textLength);
        if (length > 0) {
            QFCharacterFormat* format = QFAutorelease(QFNew<QFCharacterFormat>());
            format->initWithFont(defaultFormat->getFont());
            format->setRenderingStyle(defaultFormat->getRenderingStyle());
            format->setTextColor(selected);
            _textLayout->setCharacterFormatForRange(format, location, length);
        }
    }
    setNeedsDisplay();
}

// Sizing and drawing.

void QFTextView::setFrameSize(float width, float height)
{
    QFView::setFrameSize(width, height);
    // Frame changes made through this override invalidate the layout. sizeToFit and
    // superviewDidResize call QFView::setFrameSize directly, which does not invalidate it.
    invalidateLayout();
}

void QFTextView::sizeToFit()
{
    QFAssertOr(_textLayout, return);
    // A view that can grow in neither direction keeps its frame.
    if (!_isHorizontallyResizable && !_isVerticallyResizable)
        return;
    auto* clipView = static_cast<QFClipView*>(getEnclosingClipView());
    if (!_isHorizontallyResizable && clipView && !clipView->hasHorizontalScroller())
        QFView::setFrameSize(clipView->getBounds().width - 1.0f, _frame.height);
    _setLayoutWidth(_isHorizontallyResizable ? kUnboundedWidth : getTextRect().width);
    const QFRect fitted = _textLayout->getBoundingRectForCharacterRange(0, _textLayout->getCharacterRange().length);
    // A direction the view may not grow in keeps its size: a view that only grows downwards
    // keeps its width rather than shrinking to its text.
    float width = _isHorizontallyResizable ? fitted.width + 1.0f + 2 * _margins.width : _frame.width;
    float height = _isVerticallyResizable ? fitted.height + 2 * _margins.height : _frame.height;
    if (clipView) {
        // The view never gets smaller than its clip view. With 100 wide fitted text and margins of
        // 1, the width is 100 + 1 + 2 = 103; inside a 200 wide clip view it is 200.
        width = std::max(width, clipView->getBounds().width);
        height = std::max(height, clipView->getBounds().height);
    }
    setFrameSize(width, height);
    // Alignment against an unbounded width has nothing to align to; the lines are laid out
    // again in the width the view now has.
    _setLayoutWidth(getTextRect().width);
}

void QFTextView::superviewDidResize()
{
    auto* clipView = getEnclosingClipView();
    if (!clipView || !_isVerticallyResizable)
        return;
    // This keeps the frame's height and bypasses the invalidating override, so the layout is
    // invalidated explicitly before the view is refitted.
    QFView::setFrameSize(clipView->getBounds().width, _frame.height);
    invalidateLayout();
    sizeToFit();
}

void QFTextView::drawBackground(QFRect)
{
    QFGraphicsContext* context = QFGraphicsContext::getCurrentContext();
    if (_drawsBackground && _backgroundColor && context) {
        context->setColor(_backgroundColor);
        const QFRect bounds = getBounds();
        // The whole bounds are filled; the clip that drawRect sets limits the fill to the dirty
        // rectangle.
        context->fillRect(bounds.x, bounds.y, bounds.width, bounds.height);
    }
}

void QFTextView::drawRect(QFRect rect)
{
    if (gTextViewIsDrawing || !_textLayout)
        return;
    // The flag is set after the guard and is cleared at every return, including the early return
    // when there is no current context.
    TextViewDrawingFlag drawing;
    _textLayout->setGraphicsContext(getGraphicsContext());
    // The graphics context and the layout width are set before the current context is checked.
    _setLayoutWidth(getTextRect().width);
    QFGraphicsContext* context = QFGraphicsContext::getCurrentContext();
    if (!context)
        return;
    QFAppearance* appearance = getAppearance();
    const bool focused = isFirstResponder();
    context->saveGraphicsState();
    context->clipToRect(rect);
    drawBackground(rect);
    // The selection is filled before the text is drawn, so the glyphs appear on top of the
    // highlight.
    if (_isSelectable && _selectedRange.length != 0 && focused && appearance) {
        context->setColor(appearance->getSelectedTextBackgroundColorForControlType(kTextControlType, true));
        QFStorage* rects = getRectsForCharacterRange(_selectedRange.location, _selectedRange.length);
        for (int32_t i = 0; rects && i < rects->getCount(); i++) {
            const QFRect r = *static_cast<QFRect*>(rects->getElementAtIndex(i));
            context->fillRect(r.x, r.y, r.width, r.height);
        }
    }
    _textLayout->drawInRect(rect);
    if (_editable && _selectedRange.length == 0 && focused && _insertionPointVisible) {
        const QFRect caret = getInsertionPointRect(_selectedRange.location);
        context->setColor(QFColor::getBlack());
        context->setLineWidth(1.0f);
        context->drawLine(caret.x, caret.y, caret.x, caret.y + caret.height - 1.0f);
    }
    context->restoreGraphicsState();
    // The error mark is drawn after the graphics state is restored, so the clip to `rect` does not
    // limit it; it covers the visible rectangle.
    if (_showsErrorMark && appearance)
        appearance->drawErrorMark(context, kTextControlType, getVisibleRect());
}

// Added operations that belong to no input path.

bool QFTextView::hasEnclosingView()
{
    return _superview && _superview->getSuperview();
}

void QFTextView::setAutoCompleter(QFTextAutoCompleter* completer)
{
    QFAssign(_autoCompleter, completer);
}

QFTextAutoCompleter* QFTextView::getAutoCompleter()
{
    return _autoCompleter;
}

void QFTextView::setEditing(bool flag)
{
    // replaceCharactersInRange sets this to true before every accepted edit.
    _editing = flag;
}

// The delegate's defaults let every edit go on.

QFString* QFTextViewDelegate::textWillChange(QFTextView*, int32_t, int32_t, QFString* string)
{
    // Returning the string unchanged lets replaceCharactersInRange go on with it; a null return
    // would refuse the edit.
    return string;
}

bool QFTextViewDelegate::textShouldEndEditing(QFTextView*, QFObject**)
{
    return true;
}

void QFTextViewDelegate::textDidChange(QFTextView*)
{
}

void QFTextViewDelegate::textDidBeginEditing(QFTextView*)
{
}
