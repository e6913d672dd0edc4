// The text view's model: selection rules, replacing through the delegate, the caret rule at a
// wrapped line's end, words and ranges, sizing, drawing and its archive.
#include "QFTextViewTestSupport.h"

#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"
#include "QFUserInterface/Text/QFParagraphFormat.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"
#include "QFUserInterface/Views/QFScrollView.h"

#include <cmath>

namespace FENNIC_TEST_UNIT {

namespace {

using QFTextViewModelTest = QFTextViewFixture;

// Fails the first time it asks for its graphics context, and counts the backgrounds it draws.
class TextViewFailingDrawer : public QFTextView {
public:
    // Raises only on the first call, then hands back the base class's context, so one draw fails
    // and every later draw goes through.
    QFGraphicsContext* getGraphicsContext() override
    {
        if (fails) {
            // The flag is cleared before raising; if it were cleared after, the raise would skip
            // it and every draw would fail.
            fails = false;
            QFExceptionRaise(QFSTR("QFTextViewTestException"), "no context");
        }
        return QFTextView::getGraphicsContext();
    }
    // Counts each background drawn, so the test can tell whether a draw reached this step.
    void drawBackground(QFRect rect) override
    {
        backgrounds++;
        QFTextView::drawBackground(rect);
    }
    int32_t backgrounds = 0;
    // Starts true, so the very first request for a context is the one that fails.
    bool fails = true;
};

} // namespace

TEST_F(QFTextViewModelTest, SelectionsAreClampedIntoTheText)
{
    struct Case {
        int32_t location, length;
        std::pair<int32_t, int32_t> stored;
    };
    // Each case is a requested location and length and the pair stored for the ten-character text.
    // For example, {8, 5} keeps 8 and cuts the length to 10 - 8 = 2, {12, 0} pulls the location
    // back to the end at 10, {-3, 2} moves it up to 0 and keeps the length, and {4, -2} keeps 4
    // with length 0.
    const Case cases[] {
        { 8, 5, { 8, 2 } },
        { 12, 0, { 10, 0 } },
        { -3, 2, { 0, 2 } },
        { 3, 4, { 3, 4 } },
        { 10, 0, { 10, 0 } },
        { 4, -2, { 4, 0 } },
    };
    view->setString(QFSTR("0123456789"));
    for (const Case& c : cases) {
        view->setSelectedRange(c.location, c.length);
        EXPECT_EQ(selection(), c.stored) << c.location << ", " << c.length;
    }
}

TEST_F(QFTextViewModelTest, SettingTheStringKeepsOrMovesTheSelection)
{
    given("Hello world", 6, 5);
    const QFRect frame = view->getFrame();
    // A new string object with the same characters leaves both the selection and the frame width
    // as they were.
    view->setString(QFString::createWithCString("Hello world"));
    EXPECT_EQ(selection(), std::make_pair(6, 5)) << "an equal string changes nothing";
    EXPECT_EQ(view->getFrame().width, frame.width);

    view->setString(QFSTR("Other"));
    EXPECT_EQ(selection(), std::make_pair(0, 0)) << "a selection collapses to the start";

    given("Hello world", 11, 0);
    // The insertion point at 11 lies past the end of the two-character text, so it is moved to 2.
    view->setString(QFSTR("Hi"));
    EXPECT_EQ(selection(), std::make_pair(2, 0)) << "an insertion point beyond the end moves to it";
    EXPECT_TRUE(view->getString()->isMutable()) << "an editable view edits its own mutable copy";

    // A null object value gives an empty text, and a number shows as its decimal digits.
    view->setObjectValue(nullptr);
    EXPECT_EQ(text(), "");
    view->setObjectValue(QFNumber::createWithInt(42));
    EXPECT_EQ(text(), "42");
    // The copy handed out is immutable, even though the view edits a mutable string of its own.
    EXPECT_FALSE(view->getStringCopy()->isMutable());
}

TEST_F(QFTextViewModelTest, ChangesGoThroughTheDelegate)
{
    // The delegate is autoreleased, so the fixture's pool frees it in TearDown.
    QFTextViewRecordingDelegate* delegate = QFAutorelease(QFNew<QFTextViewRecordingDelegate>());
    view->setDelegate(delegate);
    given("abc", 1, 0);

    // When textWillChange returns null, the text stays as it was. The returned range keeps the
    // location and has length 0, and textDidChange is never called.
    delegate->refuses = true;
    QFRange done = view->replaceCharactersInRange(1, 1, QFSTR("XY"));
    EXPECT_EQ(done.location, 1);
    EXPECT_EQ(done.length, 0);
    EXPECT_EQ(text(), "abc");
    EXPECT_FALSE(view->isEditing()) << "a refused change is no edit";
    EXPECT_EQ(delegate->asked, "will(1,1,XY)");

    delegate->refuses = false;
    // The delegate's string is inserted instead of "XY". "b" at index 1 is replaced by "123", so
    // the returned length is 3, the length of what was actually inserted.
    delegate->replacement = QFSTR("123");
    delegate->asked.clear();
    done = view->replaceCharactersInRange(1, 1, QFSTR("XY"));
    EXPECT_EQ(done.location, 1);
    EXPECT_EQ(done.length, 3);
    EXPECT_EQ(text(), "a123c");
    EXPECT_TRUE(view->isEditing());
    EXPECT_EQ(delegate->asked, "will(1,1,XY)did");

    // With no replacement set, the delegate passes the given string through unchanged.
    delegate->replacement = nullptr;
    view->insertStringInRange(QFSTR("__"), 0, 0);
    EXPECT_EQ(text(), "__a123c");
    // The insertion point ends just after the two inserted characters.
    EXPECT_EQ(selection(), std::make_pair(2, 0));
    view->insertCharacter(8);
    EXPECT_EQ(text(), "__a123c") << "a backspace character inserts nothing";
    // Detaches the delegate so that no later call on the view reaches the recording delegate.
    view->setDelegate(nullptr);
}

TEST_F(QFTextViewModelTest, SelectedTextTakesTheAppearancesColour)
{
    given("Hello world", 0, 0);
    QFColor* selected = appearance->getSelectedTextColorForControlType(17, true);
    view->setForegroundColor(QFColor::createWithRedGreenBlue(0.5f, 0, 0));
    view->setSelectedRange(6, 5);
    QFParagraphLayout* layout = view->getTextLayout();
    QFRange run {};
    // run receives the extent of the returned format, which here is exactly the selected range
    // 6..11.
    QFCharacterFormat* format = layout->getCharacterFormatAtIndex(7, &run);
    ASSERT_TRUE(format);
    EXPECT_TRUE(format->getTextColor()->isEqual(selected));
    EXPECT_EQ(run.location, 6);
    EXPECT_EQ(run.length, 5);
    // Outside the selection the layout hands back the paragraph's default format object itself, so
    // the two pointers are compared directly.
    EXPECT_EQ(layout->getCharacterFormatAtIndex(2, nullptr), layout->getParagraphFormat()->getDefaultCharacterFormat());

    view->setSelectedRange(3, 0);
    EXPECT_EQ(layout->getCharacterFormatAtIndex(7, nullptr), layout->getParagraphFormat()->getDefaultCharacterFormat())
        << "an insertion point gives the whole text its default format back";
}

// With default margins the lines are two pixels narrower than the view and begin at its left
// edge; a point below the text has no character.
TEST_F(QFTextViewModelTest, MarginsNarrowTheLinesWithoutMovingTheText)
{
    given("Hello", 0, 0);
    QFSize margins = view->getMargins();
    // Default margins are one pixel each way, so the text rect starts at x 1 and is 200 - 2 * 1 =
    // 198 wide.
    EXPECT_EQ(margins.width, 1.0f);
    EXPECT_EQ(margins.height, 1.0f);
    const QFRect textRect = view->getTextRect();
    EXPECT_EQ(textRect.x, 1.0f);
    EXPECT_EQ(textRect.width, 198.0f);
    EXPECT_EQ(view->getCharacterRect(0).x, 0.0f);
    view->sizeToFit();
    EXPECT_EQ(view->getTextLayout()->getContainer()->getSize().width, 198.0f);
    // The single line of text sits near the top of the 60-pixel-high view, so y 50 falls below it
    // and the index is -1.
    EXPECT_EQ(view->getCharacterIndexAtPoint(2, 50), -1);
}

// While the insertion line names a line, the caret for the first character of the next line
// stands at the right edge of the named line's last character.
TEST_F(QFTextViewModelTest, TheCaretStaysAtTheEndOfTheClickedWrappedLine)
{
    // A 60-pixel frame is too narrow for the 19-character text, so it wraps onto several lines.
    view->setFrame(10, 10, 60, 60);
    given("aaaa bbbb cccc dddd", 0, 0);
    QFParagraphLayout* layout = view->getTextLayout();
    // Forces the layout to run so that the line count and line ranges can be read.
    layout->ensureLayout();
    ASSERT_GE(layout->getLineCount(), 2);
    // next is the index of the first character on the second line, and next - 1 is the last
    // character on the first line.
    const int32_t next = layout->getLineCharacterRange(1).location;
    ASSERT_GT(next, 0);
    const QFRect last = view->getCharacterRect(next - 1);
    EXPECT_EQ(view->getInsertionPointRect(next).x, view->getCharacterRect(next).x) << "no line clicked yet";

    // A click on the first line names it; the insertion point then goes to the next line's start.
    view->mouseDown(last.x + 1.0f, last.y + 2.0f, 0, 1);
    EXPECT_EQ(view->getInsertionLine(), 0);
    // Setting the selection afterwards does not clear the recorded insertion line.
    view->setSelectedRange(next, 0);
    const QFRect caret = view->getInsertionPointRect(next);
    // The caret is one pixel wide and sits at the right edge of the first line's last character,
    // on that line's y, not at the start of the next line.
    EXPECT_EQ(caret.x, last.x + last.width);
    EXPECT_EQ(caret.y, last.y);
    EXPECT_EQ(caret.width, 1.0f);

    // A right-arrow key with no characters is enough to reset the insertion line to -1.
    view->keyDown(QFSTR(""), QFRightArrowKeyMask);
    EXPECT_EQ(view->getInsertionLine(), -1) << "a key forgets the clicked line";
    EXPECT_EQ(view->getInsertionPointRect(next).x, view->getCharacterRect(next).x);
}

TEST_F(QFTextViewModelTest, WordsEndAtTheTwentyFiveDelimiters)
{
    QFString* delimiters = QFTextView::getWordDelimiters();
    // 25 distinct characters are all found in a string of length 25, so the delimiter set is
    // exactly the characters listed below.
    ASSERT_EQ(delimiters->getLength(), 25);
    for (char16_t c : std::u16string(u" \n\t\r.:,;-@#+*=)(/&%$\u00a4\"!<>"))
        EXPECT_TRUE(delimiters->containsUniChar(c)) << int(c);
    // Underscore and apostrophe are not delimiters, so they stay inside words.
    EXPECT_FALSE(delimiters->containsUniChar(u'_'));
    EXPECT_FALSE(delimiters->containsUniChar(u'\''));

    given("alpha beta,gamma", 0, 0);
    const QFRect b = view->getCharacterRect(8);
    // Index 8 is the 't' of "beta". The word runs from the space at 5 to the comma at 10, giving
    // location 6 and length 4.
    QFRange word = view->getWordRangeAtPoint(b.x + 1, b.y + 2);
    EXPECT_EQ(word.location, 6);
    EXPECT_EQ(word.length, 4);
    word = view->getWordRangeAtPoint(5, 55);
    EXPECT_EQ(word.location, -1);
    // The text fits on one line, so the line range covers all 16 characters.
    const QFRange line = view->getLineRangeAtPoint(b.x + 1, b.y + 2);
    EXPECT_EQ(line.location, 0);
    EXPECT_EQ(line.length, 16);
}

TEST_F(QFTextViewModelTest, RangesRunToTheNearestDelimiterInTheirDirection)
{
    struct Case {
        const char* delimiters;
        int32_t direction, index;
        std::pair<int32_t, int32_t> range;
    };
    const Case cases[] {
        { ", ", 0, 4, { 4, 1 } },
        { ", ", 0, 3, { 3, 2 } },
        { ", ", 0, 5, { 5, 0 } },    // the index itself is a delimiter
        { ", ", 1, 5, { 3, 2 } },
        { ", ", 1, 1, { 0, 1 } },
        { nullptr, 0, 2, { 2, 6 } }, // no delimiters: to the end
        { nullptr, 1, 6, { 0, 6 } }, // and from the start
        { ",", 0, 99, { 8, 0 } },    // beyond the text: the end
        { ",", 1, 99, { 6, 2 } },
    };
    // The indices are a0 ,1 space2 b3 c4 ,5 space6 d7, and the text length is 8. Direction 0 runs
    // forward to the next delimiter. Direction 1 runs back to just after the previous one: from 5
    // it stops after the space at 2, giving (3, 2).
    given("a, bc, d", 0, 0);
    for (const Case& c : cases) {
        // A null set has no delimiters, so a range runs all the way to the end or the start of the
        // text.
        QFString* delimiters = c.delimiters ? QFString::createWithCString(c.delimiters) : nullptr;
        const QFRange r = view->getRangeInDirection(delimiters, c.direction, c.index);
        EXPECT_EQ(std::make_pair(r.location, r.length), c.range) << (c.delimiters ? c.delimiters : "null") << " " << c.direction << " " << c.index;
    }
}

// A view that grows sideways measures against an unbounded width, then lays its lines out again
// in the width it took: right alignment then lands inside the view.
TEST_F(QFTextViewModelTest, SizingToFitLaysOutAgainAtTheFittedWidth)
{
    view->setHorizontallyResizable(true);
    view->setTextAlignment(1);
    given("Fit me", 0, 0);
    // The view first measures the text against an unbounded width. It then sets its own frame and
    // lays the lines out again in the new width.
    view->sizeToFit();
    QFParagraphLayout* layout = view->getTextLayout();
    const QFRect bounds = layout->getBoundingRectForCharacterRange(0, 6);
    const QFRect frame = view->getFrame();
    // The fitted frame is the text bounds plus the two margin pixels, plus one more pixel
    // sideways.
    EXPECT_FLOAT_EQ(frame.width, bounds.width + 1.0f + 2.0f);
    EXPECT_FLOAT_EQ(frame.height, bounds.height + 2.0f);
    // The container is relaid at the fitted width less the two margin pixels, not at the unbounded
    // measuring width.
    EXPECT_EQ(layout->getContainer()->getSize().width, frame.width - 2.0f);
    const QFRect last = view->getCharacterRect(5);
    EXPECT_LE(last.x + last.width, frame.width);
    EXPECT_GE(view->getCharacterRect(0).x, 0.0f);

    view->setHorizontallyResizable(false);
    view->setVerticallyResizable(false);
    view->setFrameSize(50, 20);
    view->sizeToFit();
    // With both resize flags off, sizeToFit leaves the 50-pixel width alone.
    EXPECT_EQ(view->getFrame().width, 50.0f) << "a view that may not grow keeps its size";
}

// One draw that fails leaves no text view silenced; the selection is painted only while the
// view is first responder.
TEST_F(QFTextViewModelTest, DrawingRecoversFromAFailedDraw)
{
    TextViewFailingDrawer* failing = QFAutorelease(QFNew<TextViewFailingDrawer>());
    failing->setFrame(0, 0, 100, 20);
    root->addSubview(failing);
    failing->setString(QFSTR("boom"));
    QFContextSheet sheet(220, 80);
    // The first draw raises the test exception from getGraphicsContext, before any background is
    // drawn.
    const std::string raised = raisedExceptionName([&] { failing->drawRect(failing->getBounds()); });
    EXPECT_EQ(raised, "QFTextViewTestException");
    failing->drawRect(failing->getBounds());
    // The count of 1 shows that the failed draw stopped before drawBackground and the second draw
    // reached it.
    EXPECT_EQ(failing->backgrounds, 1) << "the next draw runs";

    view->setDrawsBackground(true);
    view->setBackgroundColor(QFColor::createWithRedGreenBlue(0, 0, 1));
    // The whole text is selected, but the view is not first responder, so no selection is painted.
    given("Hi", 0, 2);
    view->drawRect(view->getBounds());
    // The pixels are read in the view's own coordinates. (150, 5) lies inside the 200 by 60
    // bounds, and (205, 70) lies past them in both directions.
    EXPECT_EQ(sheet.pixel(150, 5), 0xFF0000FFu) << "the background fills the bounds";
    EXPECT_EQ(sheet.pixel(205, 70), 0u) << "nothing outside them";
}

TEST_F(QFTextViewModelTest, TheArchiveKeepsTheDeclaredMembers)
{
    given("Kept text", 0, 0);
    view->setTextAlignment(2);
    view->setMarginWidth(3);
    view->setDrawsBackground(true);
    view->setInterpretTabAsKeyboardNavigation(true);
    QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    // The view is archived as the root object, and the same archiver then reads it back.
    QFData* data = archiver->getDataForRootObject(view);
    ASSERT_TRUE(data);
    QFTextView* read = nullptr;
    // An empty exception name means reading the archive raised nothing.
    EXPECT_EQ(raisedExceptionName([&] { read = dynamic_cast<QFTextView*>(archiver->getRootObjectForData(data)); }), "");
    ASSERT_TRUE(read);
    EXPECT_EQ(textOf(read->getString()), "Kept text");
    EXPECT_TRUE(read->getString()->isMutable()) << "an editable view edits a mutable string";
    EXPECT_TRUE(read->isEditable());
    EXPECT_TRUE(read->isSelectable());
    EXPECT_TRUE(read->drawsBackground());
    EXPECT_TRUE(read->interpretsTabAsKeyboardNavigation());
    EXPECT_EQ(read->getTextAlignment(), 2);
    EXPECT_EQ(read->getMargins().width, 3.0f);
    // Only the margin width was set, so the height keeps its default of 1.
    EXPECT_EQ(read->getMargins().height, 1.0f);
    // The background colour was never set, so its default survives the round trip.
    EXPECT_TRUE(read->getBackgroundColor()->isEqual(view->getBackgroundColor()));
}

// The mark goes to a scroll view that holds the view through its clip view; a view on its own
// shows it itself.
TEST_F(QFTextViewModelTest, TheErrorMarkIsShownByTheEnclosingScrollView)
{
    QFObject* error = QFSTR("too large");
    // A view that has no scroll view around it shows and clears the mark itself.
    view->setShowsErrorMark(true, error);
    EXPECT_TRUE(view->showsErrorMark());
    view->setShowsErrorMark(false, nullptr);
    EXPECT_FALSE(view->showsErrorMark());

    QFScrollView* scroll = QFAutorelease(QFNew<QFScrollView>());
    scroll->setFrame(0, 100, 200, 80);
    root->addSubview(scroll);
    // Holds the view while it moves from the root view to the scroll view.
    view->retain();
    view->removeFromSuperview();
    scroll->setDocumentView(view);
    view->release();
    // The scroll view puts its document view inside a clip view, so the scroll view is the
    // superview's superview.
    ASSERT_EQ(view->getSuperview()->getSuperview(), scroll);
    view->setShowsErrorMark(true, error);
    // The view no longer reports the mark itself; the scroll view shows it and holds the same
    // error object.
    EXPECT_FALSE(view->showsErrorMark());
    EXPECT_TRUE(scroll->showsValidationError());
    EXPECT_EQ(scroll->getValidationError(), error);
}

} // namespace FENNIC_TEST_UNIT
