/*
 * Turns keys, clicks, drags, menu actions and focus changes into edits and selection changes on a
 * QFTextView. handleEvent sends key events to keyDown, which tries the completer, then
 * _handleMovementKey, then _handleTypedCharacters. mouseDown stores an anchor index, anchor range
 * and click count, and mouseDragged extends the selection from them. Copy, cut, paste and
 * select-all pass through respondsToAction and performAction. becomeFirstResponder starts the
 * caret timer and the document observers, and resignFirstResponder asks the delegate before
 * undoing both. The process-wide hooks installed by the free setters run when editing begins and
 * ends.
 */
#include "QFUserInterface/Text/QFTextView.h"

#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTimer.h"
#include "QFUserInterface/Application/QFPasteboard.h"
#include "QFUserInterface/Controls/QFTextField.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Services/QFMenuItem.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"
#include "QFUserInterface/Text/QFTextAutoCompleter.h"
#include "QFUserInterface/Text/QFTextViewDelegate.h"
#include "QFUserInterface/Views/QFRootView.h"

#include <algorithm>

namespace {

// Seconds between caret toggles; the timer repeats, so one full on-and-off cycle takes twice this.
constexpr double kBlinkInterval = 0.5;

// Set through the QFTextViewSet functions below, with null meaning no call: beginEditingWithEvent
// calls the first once the selection is placed, and endEditing calls the second before anything
// else.
QFTextViewEditingHook gBeginEditingHook = nullptr;
QFTextViewEditingHook gEndEditingHook = nullptr;
// Off until QFTextViewSetShowsDefaultContextMenu(true); even then a view's own context menu takes
// precedence over the shared one.
bool gShowsDefaultContextMenu = false;

// Copy writes and paste reads under this one type, so paste only sees strings written under the
// same name.
QFString* textViewPasteboardType()
{
    return QFSTR("QFStringPboardType");
}

// A null name never matches, so the action and notification handlers need no null check of their
// own.
bool textViewNameIs(QFString* name, const char* literal)
{
    return name && name->isEqual(QFString::createStaticWithConstCString(literal));
}

// Only these two names make handleNotification end a non-field-editor's edit.
bool isDocumentNotification(QFString* name)
{
    return textViewNameIs(name, "QFDocumentWillSaveNotification") || textViewNameIs(name, "QFDocumentWillRevertNotification");
}

// The four characters the word moves skip as blanks.
bool isWordMoveSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Built on first use and kept for the process; every view shares it, so getContextMenuAtPoint
// points each item's responder at the asking view every time the menu is requested.
QFMenu* sharedTextViewMenu()
{
    static QFMenu* menu = nullptr;
    if (!menu) {
        menu = QFNew<QFMenu>();
        menu->setAutoenablesItems(true);
        menu->setSendsActionsAsynchronously(true);
        menu->addItemWithTitleActionKeyEquivalent(QFLocalizedString("Cut", "UserInterface"), QFSTR("QFCut"), nullptr);
        menu->addItemWithTitleActionKeyEquivalent(QFLocalizedString("Copy", "UserInterface"), QFSTR("QFCopy"), nullptr);
        menu->addItemWithTitleActionKeyEquivalent(QFLocalizedString("Paste", "UserInterface"), QFSTR("QFPaste"), nullptr);
    }
    return menu;
}

} // namespace

void QFTextViewSetBeginEditingHook(QFTextViewEditingHook hook)
{
    gBeginEditingHook = hook;
}

void QFTextViewSetEndEditingHook(QFTextViewEditingHook hook)
{
    gEndEditingHook = hook;
}

void QFTextViewSetShowsDefaultContextMenu(bool flag)
{
    gShowsDefaultContextMenu = flag;
}

// The text field is looked for at the grandparent; the result is null when there is no superview
// or the grandparent is not a QFTextField.
QFView* QFTextView::_enclosingTextField()
{
    QFView* holder = _superview ? _superview->getSuperview() : nullptr;
    return dynamic_cast<QFTextField*>(holder);
}

// Keys.

int32_t QFTextView::_wordStart(int32_t index)
{
    // Steps back over blanks just before the index, then over the word before them; in "ab  cd",
    // index 6 gives 4 and index 4 gives 0.
    QFString* string = getString();
    int32_t i = index;
    while (i > 0 && isWordMoveSpace(string->getCharacterAtIndex(i - 1)))
        i--;
    while (i > 0 && !isWordMoveSpace(string->getCharacterAtIndex(i - 1)))
        i--;
    return i;
}

int32_t QFTextView::_wordEnd(int32_t index)
{
    QFString* string = getString();
    const int32_t length = string->getLength();
    // Mirrors _wordStart forwards: in "ab  cd", index 2 passes the two blanks to 4 and then the
    // word to 6.
    int32_t i = index;
    while (i < length && isWordMoveSpace(string->getCharacterAtIndex(i)))
        i++;
    while (i < length && !isWordMoveSpace(string->getCharacterAtIndex(i)))
        i++;
    return i;
}

// Returning true for any delete, backspace or arrow key, even when nothing changed, stops keyDown
// from treating the key as typed text.
bool QFTextView::_handleMovementKey(int32_t flags)
{
    QFString* string = getString();
    const int32_t length = string ? string->getLength() : 0;
    const int32_t l = _selectedRange.location;
    const int32_t n = _selectedRange.length;
    // Shift-left grows the selection from its start l, and shift-right grows it from its end e.
    const int32_t e = l + n;
    const bool shift = flags & QFShiftKeyMask;
    const bool word = flags & QFControlKeyMask;
    // With a selection, both delete keys remove it; without one, delete takes the character after
    // the caret and backspace the one before, and neither does anything at the text's edge.
    if (flags & QFDeleteKeyMask) {
        if (n > 0)
            _deleteRange(l, n);
        else if (l < length)
            _deleteRange(l, 1);
        return true;
    }
    if (flags & QFBackspaceKeyMask) {
        if (n > 0)
            _deleteRange(l, n);
        else if (l > 0)
            _deleteRange(l - 1, 1);
        return true;
    }
    if (flags & QFLeftArrowKeyMask) {
        if (shift) {
            // Control-shift-left keeps the end and moves the start to the previous word start;
            // selection {6,2} in "ab cd efg" becomes {3,5}.
            if (word)
                setSelectedRange(_wordStart(l), e - _wordStart(l));
            else if (l > 0)
                setSelectedRange(l - 1, n + 1);
        } else if (n > 0)
            setSelectedRange(l, 0);
        else if (l > 0)
            setSelectedRange(word ? _wordStart(l) : l - 1, 0);
        return true;
    }
    if (flags & QFRightArrowKeyMask) {
        if (shift) {
            if (word)
                setSelectedRange(l, _wordEnd(e) - l);
            else if (e < length)
                setSelectedRange(l, n + 1);
        } else if (n > 0)
            setSelectedRange(e, 0);
        else if (l < length)
            setSelectedRange(word ? _wordEnd(l) : l + 1, 0);
        return true;
    }
    const bool down = flags & QFDownArrowKeyMask;
    if (down || (flags & QFUpArrowKeyMask)) {
        // Shift leaves the selection as it is: vertical extension is not offered.
        if (length == 0 || shift)
            return true;
        // Clamping to the last character gives a caret after the text a rectangle to measure from;
        // the point just below or above that rectangle picks the new index.
        const QFRect r = getCharacterRect(std::min(e, length - 1));
        const int32_t index = down ? getCharacterIndexAtPoint(r.x, r.y + r.height + 1.0f) : getCharacterIndexAtPoint(r.x, r.y - r.height);
        // A point that hits no character sends the caret to the text's end going down and to its
        // start going up.
        setSelectedRange(index >= 0 ? index : (down ? length : 0), 0);
        return true;
    }
    return false;
}

bool QFTextView::_handleTypedCharacters(QFString* characters)
{
    const int32_t count = characters ? characters->getLength() : 0;
    if (count == 1) {
        const char16_t c = characters->getCharacterAtIndex(0);
        // A lone newline, return, tab or code 27 in a field editor ends the edit through its field
        // and is not inserted.
        const bool ends = c == u'\n' || c == u'\r' || c == u'\t' || c == 27;
        if (_isFieldEditor && ends) {
            if (auto* field = static_cast<QFTextField*>(_enclosingTextField()))
                field->endEditing(false);
            return true;
        }
        QFEvent* event = QFEvent::getCurrentEvent();
        const int32_t eventFlags = event ? event->getKeyFlags() : 0;
        // A lone tab moves the focus when tab navigation is on; shift goes backwards, and
        // alternate types the tab as text.
        if (!_isFieldEditor && _interpretTabAsKeyboardNavigation && c == u'\t' && !(eventFlags & QFAlternateKeyMask)) {
            QFView* next = (eventFlags & QFShiftKeyMask) ? getPreviousValidKeyView() : getNextValidKeyView();
            if (next)
                next->takeKeyboardFocus();
            return true;
        }
    }
    auto* root = static_cast<QFRootView*>(getRootView());
    // With no root view the key counts as taken, but nothing is typed.
    if (!root)
        return true;
    // The root is asked to deliver the characters instead, and nothing is inserted here.
    if (root->charactersAfterKeyDownEnabled()) {
        root->setKeyDownWantsCharacters(true);
        return true;
    }
    for (int32_t i = 0; i < count; i++)
        insertCharacter(characters->getCharacterAtIndex(i));
    return true;
}

bool QFTextView::keyDown(QFString* characters, int32_t modifierFlags)
{
    // Refusing here lets the responder chain try the key; command combinations are never typed.
    if (!_editable || (modifierFlags & QFCommandKeyMask))
        return false;
    // Any key discards the line recorded by the last click.
    _insertionLine = -1;
    // The completer sees the key first; function keys it does not take go back unhandled.
    if (_autoCompleter && _autoCompleter->handleKey(this, characters, modifierFlags))
        return true;
    if (modifierFlags & QFFunctionKeyMask)
        return false;
    // The view may leave its tree while it handles the key (an edit ended through its field).
    retain();
    // The pair keeps the view alive until the current autorelease pool drains, so the member
    // accesses below stay valid.
    autorelease();
    if (_handleMovementKey(modifierFlags))
        return true;
    return _handleTypedCharacters(characters);
}

void QFTextView::handleEvent(QFEvent* event)
{
    QFAssertOr(event, return);
    const int32_t type = event->getType();
    if (type == QFCharactersEvent) {
        _insertionLine = -1;
        if (QFString* characters = event->getKeySequence()) {
            // Each character except code 8 replaces the selection on its own, so n characters make
            // n separate edits.
            for (int32_t i = 0; i < characters->getLength(); i++) {
                const char16_t c = characters->getCharacterAtIndex(i);
                if (c != 8)
                    _replaceSelection(QFString::createWithCharactersAndLength(&c, 1));
            }
        }
    } else if (type == QFKeyDownEvent || type == QFKeyRepeatEvent) {
        // Tab is the view's own key (typing, navigation or the end of a field's edit), so it
        // reaches keyDown before the view's generic focus move; a key not taken goes along the
        // chain without being offered to keyDown (and the completer) a second time.
        if (!keyDown(event->getKeySequence(), event->getKeyFlags()))
            QFResponder::handleEvent(event);
        return;
    } else if (type == QFMouseDownEvent && event->getMouseButton() == 1 && !wantsMouseTracking()) {
        // Without tracking the click still places the insertion point.
        const QFPoint p = convertPointFromScreen(event->getMouseLocation());
        mouseDown(p.x, p.y, event->getKeyFlags(), event->getClickCount());
        return;
    }
    QFView::handleEvent(event);
}

// Mouse.

void QFTextView::mouseDown(float x, float y, int32_t, int32_t clickCount)
{
    // Nothing happens unless the view gets the focus; the click count, anchor index and anchor
    // range stored here are what mouseDragged extends.
    if (!requestFirstResponder())
        return;
    QFString* string = getString();
    const int32_t length = string ? string->getLength() : 0;
    _clickCount = clickCount;
    _anchorIndex = getCharacterIndexAtPoint(x, y);
    _insertionLine = _textLayout->getLineIndexAtPoint(x, y);
    QFRange range;
    // Outside every character, a double click selects all and any other click puts the caret at
    // the end; on a character, a double click takes the word and a triple click the line, falling
    // back to a caret at the index when no range is found.
    if (_anchorIndex < 0)
        range = clickCount == 2 ? QFRange { 0, length } : QFRange { length, 0 };
    else {
        range = { _anchorIndex, 0 };
        const QFRange found = clickCount == 2 ? getWordRangeAtPoint(x, y) : clickCount == 3 ? getLineRangeAtPoint(x, y) : QFRange { -1, 0 };
        if (found.location >= 0)
            range = found;
    }
    _anchorRange = range;
    setSelectedRange(range.location, range.length);
    if (_autoCompleter)
        _autoCompleter->hideList();
}

void QFTextView::mouseDragged(float x, float y, float, float, int32_t)
{
    const QFRect b = _textLayout->getBoundingRect();
    // The point is clamped inside the layout's bounds, so a drag past the text still finds the
    // nearest edge character.
    x = std::max(b.x, std::min(x, b.x + b.width - 1.0f));
    y = std::max(b.y, std::min(y, b.y + b.height - 1.0f));
    const int32_t index = getCharacterIndexAtPoint(x, y);
    if (index < 0 || _anchorIndex < 0)
        return;
    // Single-click drags span from the anchor to the point in either direction: anchor 5 dragged
    // to 2 gives {2,3}.
    if (_clickCount == 1) {
        const int32_t start = std::min(index, _anchorIndex);
        setSelectedRange(start, std::max(index, _anchorIndex) - start);
        return;
    }
    if (_clickCount != 2 && _clickCount != 3)
        return;
    const QFRange found = _clickCount == 2 ? getWordRangeAtPoint(x, y) : getLineRangeAtPoint(x, y);
    if (found.location < 0)
        return;
    // Word and line drags take the union with the anchor range, so the first word stays selected:
    // anchor {4,3} with found {10,2} gives {4,8}.
    const int32_t start = std::min(found.location, _anchorRange.location);
    const int32_t end = std::max(found.location + found.length, _anchorRange.location + _anchorRange.length);
    setSelectedRange(start, end - start);
}

// Actions.

bool QFTextView::respondsToAction(QFString* actionName)
{
    // Copy and cut need a non-empty selection, cut and paste an editable view, and select-all a
    // selectable one.
    if (textViewNameIs(actionName, "QFCopy"))
        return _selectedRange.length >= 1;
    if (textViewNameIs(actionName, "QFCut"))
        return _editable && _selectedRange.length >= 1;
    if (textViewNameIs(actionName, "QFPaste"))
        return _editable;
    if (textViewNameIs(actionName, "QFSelectAll"))
        return _isSelectable;
    return QFView::respondsToAction(actionName);
}

void QFTextView::performAction(QFAction* action)
{
    QFAssertOr(action, return);
    QFString* name = action->getName();
    if (textViewNameIs(name, "QFCopy"))
        copySelection();
    else if (textViewNameIs(name, "QFCut"))
        cut();
    else if (textViewNameIs(name, "QFPaste"))
        paste();
    else if (textViewNameIs(name, "QFSelectAll"))
        selectAll();
    else if (textViewNameIs(name, "QFTextViewShowSenderInfoAction")) {
        // Shows the description of the sending menu item, else of the sending control; with
        // neither, the text becomes empty.
        QFObject* sender = action->getMenuItem();
        if (!sender)
            sender = action->getControl();
        setString(sender ? sender->getObjectDescription() : QFString::getEmptyString());
    } else
        QFView::performAction(action);
}

void QFTextView::copySelection()
{
    QFString* string = getString();
    // An empty selection copies nothing and leaves the pasteboard's old contents in place.
    if (_selectedRange.length == 0 || _selectedRange.location < 0 || !string)
        return;
    QFPasteboard* board = QFPasteboard::getGeneralPasteboard();
    // Clearing first drops any other types the pasteboard held.
    board->clearContents();
    board->writeObjectForType(string->getSubstringWithRange(_selectedRange), textViewPasteboardType());
}

void QFTextView::cut()
{
    copySelection();
    // In a view that is not editable, cut only copies.
    if (_editable && _selectedRange.length > 0)
        _deleteRange(_selectedRange.location, _selectedRange.length);
}

void QFTextView::paste()
{
    // Anything under the type that is not a QFString is ignored; the caret lands after the
    // inserted text, counted from _selectedRange.location as it reads after the replacement.
    auto* string = dynamic_cast<QFString*>(QFPasteboard::getGeneralPasteboard()->readObjectForType(textViewPasteboardType()));
    if (!string || !_editable)
        return;
    replaceCharactersInRange(_selectedRange.location, _selectedRange.length, string);
    setSelectedRange(_selectedRange.location + string->getLength(), 0);
}

void QFTextView::selectAll()
{
    if (_isSelectable)
        setSelectedRange(0, _textLayout->getCharacterRange().length);
}

// Context menu.

QFMenu* QFTextView::getContextMenuAtPoint(float x, float y)
{
    if (QFMenu* own = QFView::getContextMenuAtPoint(x, y))
        return own;
    // The shared menu is offered only when no view menu exists and the global flag is on.
    if (!gShowsDefaultContextMenu)
        return nullptr;
    QFMenu* menu = sharedTextViewMenu();
    for (int32_t i = 0; i < menu->getNumberOfItems(); i++)
        menu->getItemAtIndex(i)->setResponder(this);
    return menu;
}

// First responder and editing.

void QFTextView::_blink(QFObject* object)
{
    // Timer callback whose object is the view; it flips the caret flag on every tick and, only
    // while the selection is empty, redraws just the caret's rectangle.
    auto* view = static_cast<QFTextView*>(object);
    view->_insertionPointVisible = !view->_insertionPointVisible;
    if (view->_selectedRange.length == 0)
        view->setNeedsDisplayInRect(view->getInsertionPointRect(view->_selectedRange.location));
}

void QFTextView::_observeDocuments(bool flag)
{
    // Registered once at most: a view that left its window while focused may become first
    // responder again without having resigned.
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    for (QFString* name : { QFSTR("QFDocumentWillSaveNotification"), QFSTR("QFDocumentWillRevertNotification") }) {
        // Removing before adding keeps at most one registration per name, however often this runs
        // with true.
        center->removeObserver(this, name, nullptr);
        if (flag)
            center->addObserver(this, name, nullptr);
    }
}

void QFTextView::_stopBlinking()
{
    if (!_blinkTimer)
        return;
    // Invalidating before the release stops the repeating callbacks.
    _blinkTimer->invalidate();
    QFRelease(_blinkTimer);
}

void QFTextView::becomeFirstResponder()
{
    QFView::becomeFirstResponder();
    // Only an editable view without a running timer starts blinking, so a second activation starts
    // nothing again; field editors never watch documents.
    if (_editable && !_blinkTimer) {
        if (!_isFieldEditor)
            _observeDocuments(true);
        _insertionPointVisible = true;
        // The timer does not retain the view: releaseObjects and leaving the window stop it.
        _blinkTimer = QFRetain(QFTimer::createWithFunction(&QFTextView::_blink, this, kBlinkInterval, true));
        setNeedsDisplay();
    }
    if (_autoCompleter)
        _autoCompleter->hideList();
}

bool QFTextView::resignFirstResponder()
{
    // Cleared however the resignation ends, so a failed one does not leave the view resigning.
    struct Resigning {
        explicit Resigning(bool& flag) : flag(flag) { flag = true; }
        ~Resigning() { flag = false; }
        bool& flag;
    } resigning(_isResigning);
    if (!_isFieldEditor)
        _observeDocuments(false);
    // With a delegate, a refusal keeps the view first responder; a field editor passes the outcome
    // and error to its field (no error on acceptance), while other views leave editing mode
    // whatever the answer.
    if (_delegate) {
        QFObject* error = nullptr;
        const bool refused = !_delegate->textShouldEndEditing(this, &error);
        if (_isFieldEditor) {
            if (auto* field = static_cast<QFTextField*>(_enclosingTextField()))
                field->setValidationError(refused, refused ? error : nullptr);
        } else
            setEditing(false);
        if (refused)
            return false;
    }
    // Read before the timer stops, so the area where the caret was drawn is repainted once to
    // erase it.
    const bool caretShowing = _blinkTimer && _insertionPointVisible && _selectedRange.length == 0;
    _stopBlinking();
    if (caretShowing)
        setNeedsDisplay();
    // Losing focus collapses any selection to a caret at the text's start.
    if (_selectedRange.length != 0)
        setSelectedRange(0, 0);
    if (_isFieldEditor)
        endEditing();
    if (_autoCompleter)
        _autoCompleter->hideList();
    return QFView::resignFirstResponder();
}

void QFTextView::viewWillLeaveWindow()
{
    _stopBlinking();
    QFView::viewWillLeaveWindow();
}

void QFTextView::handleNotification(QFNotification* notification)
{
    QFString* name = notification ? notification->getName() : nullptr;
    // Only for the two document names, in a view tree, and not in a field editor; the delegate's
    // answer is ignored, and no error slot is passed.
    if (!isDocumentNotification(name) || !hasEnclosingView() || _isFieldEditor)
        return;
    if (_delegate)
        _delegate->textShouldEndEditing(this, nullptr);
    setEditing(false);
}

void QFTextView::beginEditingWithEvent(QFEvent* event)
{
    if (!requestFirstResponder())
        return;
    if (_delegate)
        _delegate->textDidBeginEditing(this);
    setEditing(false);
    // An event places the caret itself; without one, a field editor selects all of its text and
    // other views put the caret at the end.
    if (event)
        handleEvent(event);
    else if (_isFieldEditor)
        setSelectedRange(0, _textLayout->getCharacterRange().length);
    else
        setSelectedRange(_textLayout->getCharacterRange().length, 0);
    if (gBeginEditingHook)
        gBeginEditingHook(this);
}

void QFTextView::endEditing()
{
    // The hook runs before the editing state or the field changes.
    if (gEndEditingHook)
        gEndEditingHook(this);
    setEditing(false);
    if (_isFieldEditor && hasEnclosingView()) {
        if (auto* field = dynamic_cast<QFTextField*>(_superview->getSuperview()))
            field->endEditing(false);
    }
}

// Keyboard navigation.

void QFTextView::takeKeyboardFocus()
{
    // Focus from keyboard navigation starts an edit without an event, so a field editor selects
    // its whole text.
    beginEditingWithEvent(nullptr);
}

bool QFTextView::canBecomeKeyView()
{
    // A field editor answers as its text field does; any other text view must also be editable.
    if (_isFieldEditor) {
        if (QFView* field = _enclosingTextField())
            return field->canBecomeKeyView();
    }
    return QFView::canBecomeKeyView() && _editable;
}

void QFTextView::selectNextKeyView()
{
    // Only a field editor forwards key-view moves, and it forwards them to its field; other text
    // views ignore them.
    if (QFView* field = _isFieldEditor ? _enclosingTextField() : nullptr)
        field->selectNextKeyView();
}

void QFTextView::selectPreviousKeyView()
{
    if (QFView* field = _isFieldEditor ? _enclosingTextField() : nullptr)
        field->selectPreviousKeyView();
}
