// The text view's input: the key table, characters events, mouse selection by click count,
// the pasteboard actions, the context menu, the field editor's ending keys, focus, blinking,
// the editing hooks and the document notifications.
#include "QFTextViewTestSupport.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Threads/QFTimer.h"
#include "QFUserInterface/Application/QFPasteboard.h"
#include "QFUserInterface/Controls/QFTextField.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Services/QFAction.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Services/QFMenuItem.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"
#include "QFUserInterface/Text/QFTextAutoCompleter.h"
#include "QFUserInterface/Views/QFClipView.h"

#include <memory>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

using QFTextViewInputTest = QFTextViewFixture;

// Builds a key event from a C string, with key down as the default type. Callers pass
// QFCharactersEvent to get a characters event instead.
QFEvent* textInputKey(const char* characters, int32_t flags, int32_t type = QFKeyDownEvent)
{
    return QFEvent::createKeyEvent(type, QFString::createWithCString(characters), flags, 0);
}

// Records the actions it is sent.
class TextInputActionTarget : public QFResponder {
public:
    // Stores each action name as a std::string so the test can count and compare them.
    void performAction(QFAction* action) override { names.push_back(textOf(action->getName())); }
    std::vector<std::string> names;
};

// Fails the first action it is sent.
class TextInputFailingTarget : public QFResponder {
public:
    void performAction(QFAction*) override
    {
        // The flag is cleared before raising, so only the first call fails. Only calls that get
        // past the raise are counted in performed.
        if (fails) {
            fails = false;
            QFExceptionRaise(QFSTR("QFTextViewTestException"), "action failed");
        }
        performed++;
    }
    bool fails = true;
    int32_t performed = 0;
};

// A key view that takes the focus when asked.
class TextInputKeyTarget : public QFView {
public:
    bool canBecomeKeyView() override { return true; }
    // Counts how many times the focus was handed to this view, so tests can check navigation.
    void takeKeyboardFocus() override { focused++; }
    int32_t focused = 0;
};

// Takes the keys it is told to and notes every key and every closing of its list.
class TextInputCompleter : public QFTextAutoCompleter {
public:
    // Every key is appended to keys whether it is taken or not. The return value tells the view
    // whether the completer consumed the key.
    bool handleKey(QFTextView*, QFString* characters, int32_t) override
    {
        keys += textOf(characters);
        return takes;
    }
    void hideList() override { hidden++; }
    std::string keys;
    bool takes = false;
    int32_t hidden = 0;
};

// File-level globals because the hooks are plain function pointers with no context. Each test
// resets them before installing a hook.
int32_t gTextInputHookCalls = 0;
QFTextView* gTextInputHookView = nullptr;

void textInputHook(QFTextView* view)
{
    gTextInputHookCalls++;
    gTextInputHookView = view;
}

} // namespace

TEST_F(QFTextViewInputTest, KeysEditAndMoveAsTheTableSays)
{
    // location and length give the starting selection, and characters and flags the key.
    // expectedSelection is a (location, length) pair.
    struct Case {
        const char* text;
        int32_t location, length;
        const char* characters;
        int32_t flags;
        const char* expectedText;
        std::pair<int32_t, int32_t> expectedSelection;
        bool handled;
    };
    const int32_t shift = QFShiftKeyMask;
    // Control stands for word-wise movement in these cases.
    const int32_t word = QFControlKeyMask;
    // Backspace or Delete over a selection removes just the selection. Left and Right collapse a
    // selection to its start or end. In "one two  three", Control-Left from 14 stops at 9 and from
    // 9 at 4, skipping the double space. Control-Right from 3 stops at 7 and from 7 at 14. Down
    // from 0 goes to 3, and Up from 1 goes to 0. Typing "xy" over the selected "b" leaves the
    // caret at 3. Command and Function keys are not handled.
    const Case cases[] {
        { "abc", 0, 0, "", QFBackspaceKeyMask, "abc", { 0, 0 }, true },
        { "abc", 3, 0, "", QFDeleteKeyMask, "abc", { 3, 0 }, true },
        { "abc", 2, 0, "", QFBackspaceKeyMask, "ac", { 1, 0 }, true },
        { "abc", 1, 0, "", QFDeleteKeyMask | shift, "ac", { 1, 0 }, true },
        { "abcd", 1, 2, "", QFBackspaceKeyMask, "ad", { 1, 0 }, true },
        { "abcd", 1, 2, "", QFDeleteKeyMask, "ad", { 1, 0 }, true },
        { "abcd", 1, 2, "", QFLeftArrowKeyMask, "abcd", { 1, 0 }, true },
        { "abcd", 1, 2, "", QFRightArrowKeyMask, "abcd", { 3, 0 }, true },
        { "abcd", 2, 0, "", QFLeftArrowKeyMask, "abcd", { 1, 0 }, true },
        { "abcd", 0, 0, "", QFLeftArrowKeyMask, "abcd", { 0, 0 }, true },
        { "abcd", 4, 0, "", QFRightArrowKeyMask, "abcd", { 4, 0 }, true },
        { "abcd", 2, 1, "", QFLeftArrowKeyMask | shift, "abcd", { 1, 2 }, true },
        { "abcd", 1, 1, "", QFRightArrowKeyMask | shift, "abcd", { 1, 2 }, true },
        { "abcd", 2, 2, "", QFRightArrowKeyMask | shift, "abcd", { 2, 2 }, true },
        { "one two  three", 14, 0, "", QFLeftArrowKeyMask | word, "one two  three", { 9, 0 }, true },
        { "one two  three", 9, 0, "", QFLeftArrowKeyMask | word, "one two  three", { 4, 0 }, true },
        { "one two  three", 3, 0, "", QFRightArrowKeyMask | word, "one two  three", { 7, 0 }, true },
        { "one two  three", 7, 0, "", QFRightArrowKeyMask | word, "one two  three", { 14, 0 }, true },
        { "one two", 5, 2, "", QFLeftArrowKeyMask | word | shift, "one two", { 4, 3 }, true },
        { "one two", 0, 1, "", QFRightArrowKeyMask | word | shift, "one two", { 0, 3 }, true },
        { "ab\ncd", 0, 0, "", QFDownArrowKeyMask, "ab\ncd", { 3, 0 }, true },
        { "ab\ncd", 4, 0, "", QFDownArrowKeyMask, "ab\ncd", { 5, 0 }, true },
        { "ab\ncd", 3, 0, "", QFUpArrowKeyMask, "ab\ncd", { 0, 0 }, true },
        { "ab\ncd", 1, 0, "", QFUpArrowKeyMask, "ab\ncd", { 0, 0 }, true },
        { "ab\ncd", 0, 0, "", QFDownArrowKeyMask | shift, "ab\ncd", { 0, 0 }, true },
        { "", 0, 0, "", QFDownArrowKeyMask, "", { 0, 0 }, true },
        { "abc", 1, 1, "xy", 0, "axyc", { 3, 0 }, true },
        { "abc", 1, 0, "x", QFCommandKeyMask, "abc", { 1, 0 }, false },
        { "abc", 1, 0, "", QFBackspaceKeyMask | QFCommandKeyMask, "abc", { 1, 0 }, false },
        { "abc", 1, 0, "5", QFFunctionKeyMask, "abc", { 1, 0 }, false },
    };
    for (const Case& c : cases) {
        // Each case resets the text and the selection, so cases do not depend on each other.
        given(c.text, c.location, c.length);
        const bool handled = view->keyDown(QFString::createWithCString(c.characters), c.flags);
        EXPECT_EQ(handled, c.handled) << c.text << " " << c.flags;
        EXPECT_EQ(text(), c.expectedText) << c.text << " " << c.flags;
        EXPECT_EQ(selection(), c.expectedSelection) << c.text << " " << c.flags;
    }

    // Once not editable, the view handles neither typing nor arrow keys.
    view->setEditable(false);
    given("abc", 1, 0);
    EXPECT_FALSE(view->keyDown(QFSTR("x"), 0)) << "a view that cannot be edited takes no key";
    EXPECT_FALSE(view->keyDown(QFSTR(""), QFLeftArrowKeyMask));
    EXPECT_EQ(text(), "abc");
}

TEST_F(QFTextViewInputTest, TheCompleterSeesEveryKeyFirst)
{
    TextInputCompleter* completer = QFAutorelease(QFNew<TextInputCompleter>());
    view->setAutoCompleter(completer);
    given("abc", 3, 0);
    completer->takes = true;
    // A key the completer takes counts as handled, but nothing is typed.
    EXPECT_TRUE(view->keyDown(QFSTR("x"), 0));
    EXPECT_EQ(text(), "abc");
    completer->takes = false;
    EXPECT_TRUE(view->keyDown(QFSTR("y"), 0));
    EXPECT_EQ(text(), "abcy");
    // The completer saw both keys, including the one it let through.
    EXPECT_EQ(completer->keys, "xy");
    view->mouseDown(1, 2, 0, 1);
    EXPECT_EQ(completer->hidden, 2) << "becoming first responder and the click each close the list";
    view->setAutoCompleter(nullptr);
}

// Where the root view delivers characters after the key, the key only asks for them; the
// characters event then inserts each character but backspace.
TEST_F(QFTextViewInputTest, TypedCharactersArriveAsACharactersEvent)
{
    // With characters arriving after the key, the key event itself inserts nothing. This keeps a
    // key followed by its characters event from typing twice.
    root->setCharactersAfterKeyDownEnabled(true);
    given("ab", 2, 0);
    ASSERT_TRUE(view->requestFirstResponder());
    EXPECT_TRUE(root->dispatchEvent(textInputKey("x", 0)));
    EXPECT_EQ(text(), "ab") << "nothing is typed twice";
    // The backspace inside the characters event is skipped, and x and y are inserted at the caret.
    root->dispatchEvent(textInputKey("x\by", 0, QFCharactersEvent));
    EXPECT_EQ(text(), "abxy");
    EXPECT_EQ(selection(), std::make_pair(4, 0));
}

TEST_F(QFTextViewInputTest, ClicksSelectByCharacterWordAndLine)
{
    given("alpha beta", 0, 0);
    // y lies 2 points inside the first line. In "alpha beta", index 7 is the 'e' of "beta", so b.x
    // + 1 hits that character.
    const float y = view->getCharacterRect(0).y + 2.0f;
    const QFRect b = view->getCharacterRect(7);
    struct Case {
        float x, y;
        int32_t clicks;
        std::pair<int32_t, int32_t> selected;
    };
    // At index 7, one click places the caret, two select "beta" (6, 4), and three select the whole
    // line (0, 10). Below the text, one click goes to the end, two select everything, and three
    // give back (10, 0).
    const Case cases[] {
        { b.x + 1, y, 1, { 7, 0 } },
        { b.x + 1, y, 2, { 6, 4 } },
        { b.x + 1, y, 3, { 0, 10 } },
        { 5, 50, 1, { 10, 0 } }, // below the text
        { 5, 50, 2, { 0, 10 } },
        { 5, 50, 3, { 10, 0 } },
    };
    for (const Case& c : cases) {
        // The selection is reset before each click, so the result depends only on the click.
        view->setSelectedRange(3, 0);
        view->mouseDown(c.x, c.y, 0, c.clicks);
        EXPECT_EQ(selection(), c.selected) << c.x << "," << c.y << " x" << c.clicks;
    }
    EXPECT_TRUE(view->isFirstResponder());

    // Dragging from a click extends by characters; from a double click by whole words.
    const QFRect a = view->getCharacterRect(1);
    // A single click anchors at 7, and dragging back to index 1 selects (1, 6). After a double
    // click the drag extends by whole words and reaches (0, 10).
    view->mouseDown(b.x + 1, y, 0, 1);
    view->mouseDragged(a.x + 1, y, b.x + 1, y, 0);
    EXPECT_EQ(selection(), std::make_pair(1, 6));
    view->mouseDown(b.x + 1, y, 0, 2);
    view->mouseDragged(a.x + 1, y, b.x + 1, y, 0);
    EXPECT_EQ(selection(), std::make_pair(0, 10));
    // Following the double click on "beta", a point past the text clamps to its end, so the
    // selection becomes "beta" alone, (6, 4).
    view->mouseDragged(500, 500, a.x, y, 0);
    EXPECT_EQ(selection(), std::make_pair(6, 4)) << "a point beyond the text is clamped into it";
}

// The click arrives as an event in a window, as from the screen.
TEST_F(QFTextViewInputTest, ANonSelectableViewStillPlacesTheInsertionPoint)
{
    // A headless fake display, a foreign parent window and a native child give the root a real
    // screen position. That lets convertPointToScreen and a screen-coordinate event reach the
    // view.
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    QFPlatformDisplay::installHeadless(&display);
    display.addForeignWindow(0x01e00071, 0, { 100, 50, 500, 400 });
    std::unique_ptr<QFPlatformNativeWindow> native = QFPlatformNativeWindow::createChild(display, 0x01e00071, { 10, 20, 400, 300 }, nullptr);
    ASSERT_TRUE(native);
    root->setNativeWindow(native.get());

    view->setSelectable(false);
    // A non-selectable view asks for no mouse tracking, yet a click still moves the caret to 2 and
    // takes the focus.
    EXPECT_FALSE(view->wantsMouseTracking());
    given("abc", 0, 0);
    const QFRect c = view->getCharacterRect(2);
    const QFPoint screen = view->convertPointToScreen({ c.x + 1, c.y + 2 });
    view->handleEvent(QFEvent::createMouseEvent(QFMouseDownEvent, screen.x, screen.y, 1, 1, 0));
    EXPECT_EQ(selection(), std::make_pair(2, 0));
    EXPECT_TRUE(view->isFirstResponder());

    // Teardown runs in reverse: detach the root, destroy the native window, then uninstall the
    // display.
    root->setNativeWindow(nullptr);
    native.reset();
    QFPlatformDisplay::installHeadless(nullptr);
}

TEST_F(QFTextViewInputTest, CutCopyAndPasteGoThroughTheGeneralPasteboard)
{
    QFPasteboard* board = QFPasteboard::getGeneralPasteboard();
    // Cleared so no earlier pasteboard contents affect the reads below.
    board->clearContents();
    given("Hello world", 6, 5);
    // Cut removes the selected "world", collapses the caret to 6, and writes "world" under
    // QFStringPboardType.
    view->performAction(QFAction::createWithName(QFSTR("QFCut")));
    EXPECT_EQ(text(), "Hello ");
    EXPECT_EQ(selection(), std::make_pair(6, 0));
    EXPECT_EQ(textOf(dynamic_cast<QFString*>(board->readObjectForType(QFSTR("QFStringPboardType")))), "world");

    view->setSelectedRange(0, 0);
    // Pasting at 0 inserts "world" and leaves the caret after it at 5.
    view->performAction(QFAction::createWithName(QFSTR("QFPaste")));
    EXPECT_EQ(text(), "worldHello ");
    EXPECT_EQ(selection(), std::make_pair(5, 0));

    view->performAction(QFAction::createWithName(QFSTR("QFCopy")));
    EXPECT_EQ(textOf(dynamic_cast<QFString*>(board->readObjectForType(QFSTR("QFStringPboardType")))), "world")
        << "copying nothing leaves the pasteboard alone";
    view->performAction(QFAction::createWithName(QFSTR("QFSelectAll")));
    EXPECT_EQ(selection(), std::make_pair(0, 11));
    // Calling copySelection directly writes the whole selected text.
    view->copySelection();
    EXPECT_EQ(textOf(dynamic_cast<QFString*>(board->readObjectForType(QFSTR("QFStringPboardType")))), "worldHello ");

    // When not editable, cut copies without removing, and paste inserts nothing.
    view->setEditable(false);
    view->cut();
    EXPECT_EQ(text(), "worldHello ") << "a view that cannot be edited only copies";
    view->setSelectedRange(0, 0);
    view->paste();
    EXPECT_EQ(text(), "worldHello ");
}

TEST_F(QFTextViewInputTest, ADelegateAnsweringNullKeepsTheText)
{
    QFTextViewRecordingDelegate* delegate = QFAutorelease(QFNew<QFTextViewRecordingDelegate>());
    QFPasteboard* board = QFPasteboard::getGeneralPasteboard();
    board->clearContents();
    board->writeObjectForType(QFSTR("pasted"), QFSTR("QFStringPboardType"));
    given("Hello world", 6, 5);
    view->setDelegate(delegate);
    delegate->refuses = true;
    // The refused key still reports handled, so it is not passed on to other responders.
    EXPECT_TRUE(view->keyDown(QFSTR("x"), 0)) << "the key still counts as handled";
    EXPECT_EQ(text(), "Hello world");
    view->setSelectedRange(6, 5);
    view->paste();
    EXPECT_EQ(text(), "Hello world");
    view->setSelectedRange(6, 5);
    // The refused cut still copied "world" over "pasted" on the pasteboard, and it collapsed the
    // selection to 6.
    view->cut();
    EXPECT_EQ(text(), "Hello world");
    EXPECT_EQ(selection(), std::make_pair(6, 0)) << "a refused cut leaves the insertion point at its location";
    EXPECT_EQ(textOf(dynamic_cast<QFString*>(board->readObjectForType(QFSTR("QFStringPboardType")))), "world");
    EXPECT_TRUE(view->keyDown(QFSTR(""), QFBackspaceKeyMask));
    EXPECT_EQ(text(), "Hello world");
    // No edit began, since the delegate refused every change.
    EXPECT_FALSE(view->isEditing());
    view->setDelegate(nullptr);
}

TEST_F(QFTextViewInputTest, ActionsAreOfferedByTheSelectionAndTheFlags)
{
    struct Case {
        bool editable, selectable;
        int32_t length;
        bool copy, cut, paste, selectAll;
    };
    // The rows show copy needs a selection, and cut needs both a selection and editability. Paste
    // follows editability. Select all is on whenever the view is selectable.
    const Case cases[] {
        { true, true, 2, true, true, true, true },
        { true, true, 0, false, false, true, true },
        { false, true, 2, true, false, false, true },
        { false, false, 0, false, false, false, false },
    };
    for (const Case& c : cases) {
        view->setEditable(c.editable);
        view->setSelectable(c.selectable);
        given("abcd", 1, c.length);
        EXPECT_EQ(view->respondsToAction(QFSTR("QFCopy")), c.copy);
        EXPECT_EQ(view->respondsToAction(QFSTR("QFCut")), c.cut);
        EXPECT_EQ(view->respondsToAction(QFSTR("QFPaste")), c.paste);
        EXPECT_EQ(view->respondsToAction(QFSTR("QFSelectAll")), c.selectAll);
    }
    // Actions outside the text set are answered as by any view.
    EXPECT_TRUE(view->respondsToAction(QFSTR("QFZoomIn"))) << "the rest as a view";

    QFTextField* sender = QFAutorelease(QFNew<QFTextField>());
    // This action replaces the text with the sending control's object description.
    QFAction* info = QFAction::createWithName(QFSTR("QFTextViewShowSenderInfoAction"));
    info->setControl(sender);
    view->performAction(info);
    EXPECT_EQ(text(), textOf(sender->getObjectDescription()));
}

TEST_F(QFTextViewInputTest, TheSharedContextMenuIsOfferedOnlyWhenSwitchedOn)
{
    // Off by default, the view offers no menu.
    EXPECT_EQ(view->getContextMenuAtPoint(1, 1), nullptr);
    QFTextViewSetShowsDefaultContextMenu(true);
    QFMenu* menu = view->getContextMenuAtPoint(1, 1);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->autoenablesItems());
    EXPECT_TRUE(menu->sendsActionsAsynchronously());
    // Three items, Cut, Copy and Paste. Each has no key equivalent and targets the view that
    // asked.
    ASSERT_EQ(menu->getNumberOfItems(), 3);
    const char* titles[] { "Cut", "Copy", "Paste" };
    const char* actions[] { "QFCut", "QFCopy", "QFPaste" };
    for (int32_t i = 0; i < 3; i++) {
        QFMenuItem* item = menu->getItemAtIndex(i);
        EXPECT_EQ(textOf(item->getTitle()), titles[i]);
        EXPECT_EQ(textOf(item->getActionName()), actions[i]);
        EXPECT_EQ(item->getKeyEquivalent(), nullptr);
        EXPECT_EQ(item->getResponder(), view);
    }
    QFTextView* other = QFAutorelease(QFNew<QFTextView>());
    // The same menu object is shared, and asking from another view points its items at that view.
    EXPECT_EQ(other->getContextMenuAtPoint(0, 0), menu) << "one menu for all text views";
    EXPECT_EQ(menu->getItemAtIndex(0)->getResponder(), other);

    QFMenu* own = QFAutorelease(QFNew<QFMenu>());
    // A view's own menu takes precedence over the shared one.
    view->setContextMenu(own);
    EXPECT_EQ(view->getContextMenuAtPoint(1, 1), own);
    // Switched back off so later tests see the default.
    QFTextViewSetShowsDefaultContextMenu(false);
}

// Return, Enter, Tab and Escape end a field editor's edit through its text field and type
// nothing; Escape drops the edit.
TEST_F(QFTextViewInputTest, TheFieldEditorsEndingKeysEndTheEditThroughItsField)
{
    struct Case {
        const char* key;
        int32_t flags;
        const char* title;
        size_t actions;
    };
    // Return from the numeric pad ends the edit like plain Return. Escape leaves the title at
    // "old" and sends no action.
    const Case cases[] {
        { "\r", 0, "edited", 1 },
        { "\r", QFNumericPadKeyMask, "edited", 1 },
        { "\n", 0, "edited", 1 },
        { "\t", 0, "edited", 1 },
        { "\x1b", 0, "old", 0 },
    };
    TextInputActionTarget* target = QFAutorelease(QFNew<TextInputActionTarget>());
    // The root's single field editor is reused across cases, and each case gives it a fresh field
    // and clip view.
    QFTextView* editor = root->getFieldEditor();
    for (const Case& c : cases) {
        QFTextField* field = QFAutorelease(QFNew<QFTextField>());
        field->setFrame(0, 100, 120, 20);
        field->setTitle(QFSTR("old"));
        field->setActionName(QFSTR("QFTextViewTestAction"));
        field->setResponder(target);
        root->addSubview(field);
        QFClipView* clip = QFAutorelease(QFNew<QFClipView>());
        clip->setFrame(2, 2, 116, 16);
        clip->setDocumentView(editor);
        field->addSubview(clip);
        editor->setString(QFSTR("old"));
        // The field becomes the editor's delegate, which is how ending keys reach the field.
        editor->setDelegate(field);
        editor->beginEditingWithEvent(nullptr);
        ASSERT_TRUE(editor->isFirstResponder());
        EXPECT_EQ(editor->getSelectedRange().length, 3) << "a field editor begins with everything selected";
        // Typing replaces the all-selected "old" with "edited".
        root->dispatchEvent(textInputKey("edited", 0));
        EXPECT_EQ(textOf(editor->getString()), "edited");

        // Cleared so only the actions sent by the ending key are counted.
        target->names.clear();
        root->dispatchEvent(textInputKey(c.key, c.flags));
        EXPECT_EQ(textOf(field->getTitle()), c.title) << int(c.key[0]);
        EXPECT_EQ(target->names.size(), c.actions) << int(c.key[0]);
        // After any ending key, the field drops the editor, the editor loses the focus, and its
        // delegate is cleared.
        EXPECT_EQ(field->getFieldEditorInUse(), nullptr);
        EXPECT_FALSE(editor->isFirstResponder());
        EXPECT_EQ(editor->getDelegate(), nullptr);
        // Removed so the next case's field is the only one in the root.
        field->removeFromSuperview();
    }
}

// An action that fails while a field ends its edit does not leave the field ending for good.
TEST_F(QFTextViewInputTest, AFailedEndingLeavesTheFieldReadyForTheNextEdit)
{
    TextInputFailingTarget* target = QFAutorelease(QFNew<TextInputFailingTarget>());
    QFTextView* editor = root->getFieldEditor();
    QFTextField* field = QFAutorelease(QFNew<QFTextField>());
    field->setFrame(0, 100, 120, 20);
    field->setActionName(QFSTR("QFTextViewTestAction"));
    field->setResponder(target);
    root->addSubview(field);
    // The same field is edited twice. Only the first ending's action raises.
    for (const char* edited : { "first", "second" }) {
        QFClipView* clip = QFAutorelease(QFNew<QFClipView>());
        clip->setFrame(2, 2, 116, 16);
        clip->setDocumentView(editor);
        field->addSubview(clip);
        editor->setString(QFString::createWithCString(edited));
        editor->beginEditingWithEvent(nullptr);
        // The exception from the first ending is caught and ignored. The title is already updated,
        // and the editor is already released from the field.
        raisedExceptionName([&] { field->endEditing(false); });
        EXPECT_EQ(textOf(field->getTitle()), edited);
        EXPECT_EQ(field->getFieldEditorInUse(), nullptr) << edited;
    }
    // performed is 1 because the failing call is not counted, and the second ending's action
    // completed.
    EXPECT_EQ(target->performed, 1) << "the second ending ran through";
}

TEST_F(QFTextViewInputTest, TabMovesTheFocusWhenItNavigates)
{
    TextInputKeyTarget* next = QFAutorelease(QFNew<TextInputKeyTarget>());
    TextInputKeyTarget* previous = QFAutorelease(QFNew<TextInputKeyTarget>());
    root->addSubview(next);
    root->addSubview(previous);
    view->setNextKeyboardNavigationTarget(next);
    view->setPreviousKeyboardNavigationTarget(previous);
    given("ab", 2, 0);
    ASSERT_TRUE(view->requestFirstResponder());

    // Without navigation switched on, Tab is typed into the text.
    root->dispatchEvent(textInputKey("\t", 0));
    EXPECT_EQ(text(), "ab\t") << "a tab is typed unless the view navigates";
    view->setInterpretTabAsKeyboardNavigation(true);
    root->dispatchEvent(textInputKey("\t", 0));
    EXPECT_EQ(next->focused, 1);
    // Shift-Tab moves the focus to the previous target, and Alternate-Tab types a tab without
    // moving the focus.
    root->dispatchEvent(textInputKey("\t", QFShiftKeyMask));
    EXPECT_EQ(previous->focused, 1);
    root->dispatchEvent(textInputKey("\t", QFAlternateKeyMask));
    EXPECT_EQ(text(), "ab\t\t") << "Alternate-Tab types a tab";
    EXPECT_EQ(next->focused + previous->focused, 2);
}

// Focus starts a 0.5 s blink that ends with the focus, when the view leaves its window or is
// released; when the delegate refuses, the view keeps the focus.
TEST_F(QFTextViewInputTest, TheCaretBlinksWhileTheViewHasTheFocus)
{
    given("abc", 1, 0);
    EXPECT_EQ(view->getBlinkTimer(), nullptr);
    ASSERT_TRUE(view->requestFirstResponder());
    QFTimer* timer = view->getBlinkTimer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isValid());
    // A repeating timer with a 0.5 s interval.
    EXPECT_EQ(timer->getInterval(), 0.5);
    EXPECT_TRUE(timer->repeats());
    EXPECT_TRUE(view->isInsertionPointVisible());
    // Each fire toggles the caret's visibility.
    timer->fire();
    EXPECT_FALSE(view->isInsertionPointVisible());
    timer->fire();
    EXPECT_TRUE(view->isInsertionPointVisible());
    view->setSelectedRange(2, 0);
    // This fire hides the caret, so the arrow key below has to show it again.
    timer->fire();
    view->keyDown(QFSTR(""), QFRightArrowKeyMask);
    EXPECT_TRUE(view->isInsertionPointVisible()) << "moving the insertion point shows it at once";

    QFTextViewRecordingDelegate* delegate = QFAutorelease(QFNew<QFTextViewRecordingDelegate>());
    view->setDelegate(delegate);
    delegate->mayEnd = false;
    // The delegate refuses to end, so the view keeps both the focus and its timer.
    EXPECT_FALSE(root->makeFirstResponder(root));
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_TRUE(view->getBlinkTimer());
    delegate->mayEnd = true;
    // A non-empty selection is set first to show that resigning collapses it to (0, 0).
    view->setSelectedRange(0, 2);
    EXPECT_TRUE(root->makeFirstResponder(root));
    EXPECT_EQ(view->getBlinkTimer(), nullptr);
    EXPECT_EQ(selection(), std::make_pair(0, 0)) << "resigning drops the selection";
    view->setDelegate(nullptr);

    ASSERT_TRUE(view->requestFirstResponder());
    // The timer is retained so its validity can still be checked after the view drops it. The view
    // is retained so removing it does not free it.
    QFTimer* second = QFRetain(view->getBlinkTimer());
    ASSERT_TRUE(second);
    view->retain();
    view->removeFromSuperview();
    EXPECT_FALSE(second->isValid()) << "leaving the window ends the blink";
    EXPECT_EQ(view->getBlinkTimer(), nullptr);
    view->release();
    QFRelease(second);

    // A view outside any window, given the focus directly, still starts a timer. Releasing the
    // view invalidates that timer.
    QFTextView* loose = QFNew<QFTextView>();
    loose->setEditable(true);
    loose->becomeFirstResponder();
    QFTimer* third = QFRetain(loose->getBlinkTimer());
    ASSERT_TRUE(third);
    QFRelease(loose);
    EXPECT_FALSE(third->isValid()) << "releasing the view ends the blink";
    QFRelease(third);
}

TEST_F(QFTextViewInputTest, AFieldEditorPassesARefusalToItsField)
{
    QFTextField* field = QFAutorelease(QFNew<QFTextField>());
    field->setFrame(0, 100, 120, 20);
    root->addSubview(field);
    QFClipView* clip = QFAutorelease(QFNew<QFClipView>());
    clip->setFrame(2, 2, 116, 16);
    QFTextView* editor = root->getFieldEditor();
    clip->setDocumentView(editor);
    field->addSubview(clip);
    QFTextViewRecordingDelegate* delegate = QFAutorelease(QFNew<QFTextViewRecordingDelegate>());
    delegate->mayEnd = false;
    // The field's validation error is compared by pointer with this string.
    delegate->endError = QFSTR("bad value");
    editor->setDelegate(delegate);
    editor->beginEditingWithEvent(nullptr);
    ASSERT_TRUE(editor->isFirstResponder());
    // The refusal keeps the focus on the editor and sets the delegate's error on the field.
    EXPECT_FALSE(root->makeFirstResponder(root));
    EXPECT_TRUE(field->hasValidationError());
    EXPECT_EQ(field->getValidationError(), delegate->endError);
    delegate->mayEnd = true;
    // Once allowed, resigning ends the field's edit and clears its error.
    EXPECT_TRUE(root->makeFirstResponder(root));
    EXPECT_EQ(root->getFirstResponder(), root);
    EXPECT_FALSE(editor->isResigningFirstResponder());
    EXPECT_FALSE(field->hasValidationError());
    EXPECT_EQ(field->getFieldEditorInUse(), nullptr) << "a field editor that resigns ends its field's edit";
    editor->setDelegate(nullptr);
}

TEST_F(QFTextViewInputTest, BeginningAndEndingEditingRunTheHooks)
{
    gTextInputHookCalls = 0;
    gTextInputHookView = nullptr;
    QFTextViewSetBeginEditingHook(&textInputHook);
    QFTextViewRecordingDelegate* delegate = QFAutorelease(QFNew<QFTextViewRecordingDelegate>());
    view->setDelegate(delegate);
    given("abc", 0, 0);
    // Taking the focus begins editing. The hook receives this view, the delegate is asked "begin",
    // and the caret moves to the end at 3.
    view->takeKeyboardFocus();
    EXPECT_EQ(gTextInputHookCalls, 1);
    EXPECT_EQ(gTextInputHookView, view);
    EXPECT_EQ(delegate->asked, "begin");
    EXPECT_EQ(selection(), std::make_pair(3, 0)) << "a view that is no field editor goes to the end";
    QFTextViewSetBeginEditingHook(nullptr);

    QFTextViewSetEndEditingHook(&textInputHook);
    // Typing starts an edit, and endEditing runs the end hook, bringing the count to 2.
    view->keyDown(QFSTR("d"), 0);
    EXPECT_TRUE(view->isEditing());
    view->endEditing();
    EXPECT_EQ(gTextInputHookCalls, 2);
    EXPECT_FALSE(view->isEditing());
    QFTextViewSetEndEditingHook(nullptr);
    // Ending with the hook removed leaves the count unchanged.
    view->endEditing();
    EXPECT_EQ(gTextInputHookCalls, 2) << "a removed hook is not called";
    view->setDelegate(nullptr);
}

TEST_F(QFTextViewInputTest, SavingOrRevertingADocumentEndsAnEnclosedEdit)
{
    QFView* box = QFAutorelease(QFNew<QFView>());
    box->setFrame(0, 0, 300, 200);
    root->addSubview(box);
    // Retained across the move so removing the view from its superview does not free it.
    view->retain();
    view->removeFromSuperview();
    box->addSubview(view);
    view->release();
    QFTextViewRecordingDelegate* delegate = QFAutorelease(QFNew<QFTextViewRecordingDelegate>());
    view->setDelegate(delegate);
    given("abc", 3, 0);
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    QFObject* document = QFAutorelease(QFNew<QFObject>());
    // Each notification is posted while the view has the focus and an edit in progress. It must
    // end the edit and ask the delegate only "shouldEnd".
    for (const char* name : { "QFDocumentWillSaveNotification", "QFDocumentWillRevertNotification" }) {
        ASSERT_TRUE(view->requestFirstResponder());
        view->keyDown(QFSTR("x"), 0);
        EXPECT_TRUE(view->isEditing());
        delegate->asked.clear();
        center->postNotification(QFString::createWithCString(name), document, nullptr, QFPostNow, 0);
        EXPECT_FALSE(view->isEditing()) << name;
        EXPECT_EQ(delegate->asked, "shouldEnd") << name;
        // The focus is given back to the root so the next round starts without it.
        root->makeFirstResponder(root);
    }
    // After resigning, keyDown still starts an edit, but the view no longer ends it on a save.
    view->keyDown(QFSTR("y"), 0);
    center->postNotification(QFSTR("QFDocumentWillSaveNotification"), document, nullptr, QFPostNow, 0);
    EXPECT_TRUE(view->isEditing()) << "a view without the focus no longer listens";
    view->setDelegate(nullptr);
}

} // namespace FENNIC_TEST_UNIT
