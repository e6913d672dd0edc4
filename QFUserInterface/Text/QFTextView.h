#pragma once

#include "QFFoundation/Values/QFRange.h"
#include "QFUserInterface/Views/QFView.h"

#include <cstdint>

class QFCharacterFormat;
class QFColor;
class QFEvent;
class QFFont;
class QFMenu;
class QFNotification;
class QFParagraphLayout;
class QFStorage;
class QFString;
class QFTextAutoCompleter;
class QFTextView;
class QFTextViewDelegate;
class QFTimer;

using QFTextViewEditingHook = void (*)(QFTextView* textView);

/** Process-wide: called with a text view once it has begun editing as first responder, and
 *  before it ends editing. Null until installed; installing replaces the previous function. */
void QFTextViewSetBeginEditingHook(QFTextViewEditingHook hook);
void QFTextViewSetEndEditingHook(QFTextViewEditingHook hook);
/** Process-wide switch (off at start): text views without a menu of their own offer one shared
 *  menu of Cut, Copy and Paste. */
void QFTextViewSetShowsDefaultContextMenu(bool flag);

/**
 * The editable, selectable text area: one paragraph layout with the text, its colours, font,
 * alignment and margins, the selection (an insertion point when empty), every change of the
 * text through a delegate that may refuse or rewrite it, drawing of the selection, the blinking
 * insertion point and an error mark, geometry queries and sizing to fit its text. A root view
 * keeps one as its field editor, which a text field places over itself while the user edits.
 *
 * Keys: Delete, Backspace and the four arrows edit and move (Control moves by words, Shift
 * extends); other keys type; Command keys are left to menus and short cuts. In a field editor
 * Return, Enter, Tab and Escape end the edit through the text field.
 *
 * The layout is drawn from the view's top-left corner; the margins narrow the lines and enlarge
 * the fitted size but do not move the text. Hit testing uses the same origin.
 *
 * Ownership: owns its layout; retains its colours, font, blink timer and auto-completer; the
 * delegate is not retained. User-interface thread only. Broken preconditions raise
 * "QFAssertionException".
 *
 *     QFTextView* view = QFAutorelease(QFNew<QFTextView>());
 *     view->setFrame(0, 0, 200, 40);
 *     view->setEditable(true);
 *     view->setString(QFSTR("Hello"));
 *     view->setSelectedRange(5, 0);
 *     view->insertCharacter(u'!');
 */
class QFTextView : public QFView {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    /** "setFont", "setTextAlignment" and "setEditable" by name; the rest as a view. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;

    // Properties.
    QFParagraphLayout* getTextLayout() { return _textLayout; }
    QFString* getString();
    /** An immutable copy while the string is mutable, else the string itself. */
    QFString* getStringCopy();
    /** An equal string changes nothing; otherwise a selection collapses to (0, 0), an insertion
     *  point beyond the new end moves to it, and the view redisplays and sizes itself to fit. */
    void setString(QFString* string);
    /** A string is copied; another object shows its description; null gives an empty text. */
    void setObjectValue(QFObject* object);
    void makeStringMutable();
    void setFont(QFFont* font);
    QFFont* getFont() { return _font; }
    void setTextAlignment(int32_t alignment);
    int32_t getTextAlignment() const { return _textAlignment; }
    void setEditable(bool flag);
    bool isEditable() const { return _editable; }
    void setSelectable(bool flag) { _isSelectable = flag; }
    bool isSelectable() const { return _isSelectable; }
    void setHorizontallyResizable(bool flag) { _isHorizontallyResizable = flag; }
    bool isHorizontallyResizable() const { return _isHorizontallyResizable; }
    void setVerticallyResizable(bool flag) { _isVerticallyResizable = flag; }
    bool isVerticallyResizable() const { return _isVerticallyResizable; }
    /** Retained; no redisplay. */
    void setBackgroundColor(QFColor* color);
    QFColor* getBackgroundColor() { return _backgroundColor; }
    void setDrawsBackground(bool flag);
    bool drawsBackground() const { return _drawsBackground; }
    /** Also the text colour of the layout's default character format. */
    void setForegroundColor(QFColor* color);
    QFColor* getForegroundColor() { return _foregroundColor; }
    void setMarginWidth(float width);
    void setMarginHeight(float height);
    QFSize getMargins() const { return _margins; }
    /** A field editor's lines are 2 pixels apart. */
    void setFieldEditor(bool flag);
    bool isFieldEditor() const { return _isFieldEditor; }
    void setSmartInsertDeleteEnabled(bool flag) { _smartInsertDeleteEnabled = flag; }
    bool isSmartInsertDeleteEnabled() const { return _smartInsertDeleteEnabled; }
    void setInterpretTabAsKeyboardNavigation(bool flag) { _interpretTabAsKeyboardNavigation = flag; }
    bool interpretsTabAsKeyboardNavigation() const { return _interpretTabAsKeyboardNavigation; }
    /** Not retained: the delegate clears itself before it goes. */
    void setDelegate(QFTextViewDelegate* delegate) { _delegate = delegate; }
    QFTextViewDelegate* getDelegate() { return _delegate; }
    /** The bounds inset by the margins. */
    QFRect getTextRect();
    QFRange getSelectedRange() const { return _selectedRange; }
    /** Shown by the enclosing scroll view when it holds the view through a clip view, else by
     *  the view itself. */
    void setShowsErrorMark(bool flag, QFObject* error);
    bool showsErrorMark() const { return _showsErrorMark; }
    bool isInsertionPointVisible() const { return _insertionPointVisible; }
    QFTimer* getBlinkTimer() { return _blinkTimer; }
    int32_t getInsertionLine() const { return _insertionLine; }
    /** True while the view gives up first-responder status, so that what its resignation
     *  sets off does not ask for it once more. */
    bool isResigningFirstResponder() const { return _isResigning; }

    // Geometry, in the view's coordinates.
    /** At the end of a wrapped line, when the last click named that line, the caret stays at
     *  the right edge of the line instead of the start of the next one. */
    QFRect getInsertionPointRect(int32_t index);
    /** A new autoreleased storage of rectangles. */
    QFStorage* getRectsForCharacterRange(int32_t location, int32_t length);
    QFRect getCharacterRect(int32_t index);
    int32_t getCharacterIndexAtPoint(float x, float y);
    /** (-1, 0) when there is no character at the point. */
    QFRange getWordRangeAtPoint(float x, float y);
    QFRange getLineRangeAtPoint(float x, float y);
    /** Direction 0: from the index up to the next character of `delimiters` (or the end);
     *  direction 1: from just after the previous one (or the start) up to the index. */
    QFRange getRangeInDirection(QFString* delimiters, int32_t direction, int32_t index);
    void invalidateLayout();
    /** The 25 characters that end words, made on first use. */
    static QFString* getWordDelimiters();

    // Editing.
    /** Through the delegate, which may refuse (the answer is (location, 0)) or rewrite the
     *  string; the selection is left to the caller. Answers the range of the inserted text. */
    QFRange replaceCharactersInRange(int32_t location, int32_t length, QFString* string);
    /** Replaces and puts the insertion point after the string offered. */
    void insertStringInRange(QFString* string, int32_t location, int32_t length);
    /** Replaces the selection with the character; a backspace (8) does nothing. */
    void insertCharacter(char16_t character);
    /** Clamped into the text; restarts the caret's blink. */
    void setSelectedRange(int32_t location, int32_t length);

    // View and responder overrides.
    bool isEditing() override { return _editing; }
    void setFrameSize(float width, float height) override;
    void sizeToFit() override;
    void drawRect(QFRect rect) override;
    virtual void drawBackground(QFRect rect);
    void superviewDidResize() override;
    void viewWillLeaveWindow() override;
    void handleNotification(QFNotification* notification) override;
    void performAction(QFAction* action) override;
    bool respondsToAction(QFString* actionName) override;
    void handleEvent(QFEvent* event) override;
    bool keyDown(QFString* characters, int32_t modifierFlags) override;
    void becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool wantsMouseTracking() override { return _isSelectable; }
    void mouseDown(float x, float y, int32_t flags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t flags) override;
    QFMenu* getContextMenuAtPoint(float x, float y) override;
    bool canBecomeKeyView() override;
    void takeKeyboardFocus() override;
    void selectNextKeyView() override;
    void selectPreviousKeyView() override;

    // Added operations.
    /** Named apart from QFObject::copy, which makes a copy of the object. */
    virtual void copySelection();
    virtual void cut();
    virtual void paste();
    virtual void selectAll();
    /** Enters the focused state: with an event, the event places the insertion point; without,
     *  a field editor selects everything and another view goes to the end. */
    virtual void beginEditingWithEvent(QFEvent* event);
    virtual void endEditing();
    /** The view has a superview, and that one has a superview. */
    virtual bool hasEnclosingView();
    /** Retained. */
    virtual void setAutoCompleter(QFTextAutoCompleter* completer);
    virtual QFTextAutoCompleter* getAutoCompleter();
    virtual void setEditing(bool flag);

private:
    static void _blink(QFObject* object);
    void _stopBlinking();
    void _observeDocuments(bool flag);
    QFView* _enclosingTextField();
    QFCharacterFormat* _defaultCharacterFormat();
    void _replaceSelection(QFString* string);
    void _deleteRange(int32_t location, int32_t length);
    bool _handleMovementKey(int32_t flags);
    bool _handleTypedCharacters(QFString* characters);
    int32_t _wordStart(int32_t index);
    int32_t _wordEnd(int32_t index);
    void _setLayoutWidth(float width);

    QFParagraphLayout* _textLayout = nullptr;
    QFColor* _backgroundColor = nullptr;
    QFColor* _foregroundColor = nullptr;
    bool _editable = false;
    QFFont* _font = nullptr;
    bool _drawsBackground = false;
    bool _isSelectable = false;
    QFRange _selectedRange { 0, 0 };
    bool _isHorizontallyResizable = false;
    bool _isVerticallyResizable = true;
    bool _smartInsertDeleteEnabled = true;
    int32_t _textAlignment = 0;
    bool _isFieldEditor = false;
    QFSize _margins { 1.0f, 1.0f };
    QFTimer* _blinkTimer = nullptr;
    bool _insertionPointVisible = false;
    int32_t _clickCount = 0;
    int32_t _anchorIndex = -1;
    QFRange _anchorRange { 0, 0 };
    QFTextViewDelegate* _delegate = nullptr;
    bool _interpretTabAsKeyboardNavigation = false;
    QFTextAutoCompleter* _autoCompleter = nullptr;
    bool _showsErrorMark = false;
    int32_t _insertionLine = -1;
    bool _editing = false;
    bool _isResigning = false;
};
