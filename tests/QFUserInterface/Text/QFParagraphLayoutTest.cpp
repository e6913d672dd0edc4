// The paragraph layout: the line breaker's cases as one table, alignment, format runs and their
// rebuild, replacing characters, geometry and hit testing.
#include "../Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"
#include "QFUserInterface/Text/QFLayoutLine.h"
#include "QFUserInterface/Text/QFParagraphFormat.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

using LineRanges = std::vector<std::pair<int32_t, int32_t>>;

class QFParagraphLayoutTest : public testing::Test {
protected:
    void SetUp() override { graphicsTestFontSystem(); }
    void TearDown() override { QFFont::releaseCaches(); }

    // Arial 12 with flags 0 unless told otherwise; the breaker and geometry expectations below are
    // all measured in this font.
    static QFFont* arial(int32_t flags = 0, float size = 12) { return QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), flags, size); }
    static QFString* text(const std::u16string& characters)
    {
        // Built from an explicit length, so an empty text and characters such as U+2028 pass
        // through unchanged.
        return QFString::createWithCharactersAndLength(characters.data(), int32_t(characters.size()));
    }
    /** A layout of the text in Arial 12, autoreleased. */
    static QFParagraphLayout* layoutOf(const std::u16string& characters, float width = kQFUnboundedLayoutWidth, int32_t alignment = 0)
    {
        QFParagraphLayout* layout = QFAutorelease(QFNew<QFParagraphLayout>());
        layout->initWithStringAndFont(text(characters), arial());
        // The container width defaults to unbounded and the alignment to 0, so only cases that ask
        // for wrapping or alignment get them.
        layout->getContainer()->setWidth(width);
        layout->getParagraphFormat()->setTextAlignment(alignment);
        return layout;
    }
    // The font's own string measurement, which the expected widths and positions are compared
    // against.
    static float widthOf(const char* characters) { return arial()->getSizeOfString(QFString::createWithCString(characters)).width; }
    static LineRanges linesOf(QFParagraphLayout* layout)
    {
        LineRanges ranges;
        for (int32_t l = 0; l < layout->getLineCount(); l++) {
            const QFRange range = layout->getLineCharacterRange(l);
            ranges.emplace_back(range.location, range.length);
        }
        return ranges;
    }
    static QFLayoutLine* line(QFParagraphLayout* layout, int32_t index)
    {
        // The line list is read directly, so a layout pass is forced first. Otherwise the list
        // could still reflect the text before a change.
        layout->ensureLayout();
        return static_cast<QFLayoutLine*>(layout->getLines()->getObjectAtIndex(index));
    }
};

TEST_F(QFParagraphLayoutTest, LinesBreakAsTheBreakerRulesSay)
{
    struct Case {
        const char* name;
        std::u16string text;
        const char* widthText; // the container is as wide as this text in Arial 12, plus `extra`
        float extra;
        LineRanges lines;
    };
    const float unbounded = kQFUnboundedLayoutWidth;
    const Case cases[] = {
        { "space moves to the next line", u"a b", "a", 0, { { 0, 1 }, { 1, 1 }, { 2, 1 } } },
        { "fitting space stays", u"a b", "a ", 0.25f, { { 0, 2 }, { 2, 1 } } },
        { "all fits", u"a b", "a b", 0.25f, { { 0, 3 } } },
        { "words wrap, the space that does not fit leads", u"one two three", "one two", 0.25f, { { 0, 7 }, { 7, 6 } } },
        { "overlong word is cut", u"abcdef", "abc", 0.25f, { { 0, 3 }, { 3, 3 } } },
        { "x CR LF y", u"x\r\ny", nullptr, unbounded, { { 0, 2 }, { 2, 1 }, { 3, 1 } } },
        { "LF", u"x\ny", nullptr, unbounded, { { 0, 2 }, { 2, 1 } } },
        { "CR alone", u"x\ry", nullptr, unbounded, { { 0, 2 }, { 2, 1 } } },
        { "line separator joins the word", u"ab\u2028cd", nullptr, unbounded, { { 0, 3 }, { 3, 2 } } },
        { "paragraph separator", u"ab\u2029", nullptr, unbounded, { { 0, 3 } } },
        { "trailing LF", u"ab\n", nullptr, unbounded, { { 0, 3 } } },
        { "empty text", u"", nullptr, unbounded, {} },
        { "width 0", u"ab c", nullptr, 0, { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 } } },
        { "negative width", u"ab c", nullptr, -25, { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 } } },
        { "narrower than a character", u"abc", nullptr, 0.5f, { { 0, 1 }, { 1, 1 }, { 2, 1 } } },
        // White space alone never overflows the visible end, so it is not backed off.
        { "spaces at width 0", u"   ", nullptr, 0, { { 0, 3 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For "one two three" at "one two" plus 0.25, the first line holds 7 characters, and the
        // space that does not fit starts the second line, " three", which is 6 long.
        const float width = c.widthText ? widthOf(c.widthText) + c.extra : c.extra;
        QFParagraphLayout* layout = layoutOf(c.text, width);
        EXPECT_EQ(linesOf(layout), c.lines);
        // Every character is on exactly one line, in order.
        int32_t next = 0;
        // An empty text has no lines, so next stays 0 and matches its length 0.
        for (const auto& [location, length] : linesOf(layout)) {
            EXPECT_EQ(location, next);
            EXPECT_GE(length, 1);
            next = location + length;
        }
        EXPECT_EQ(next, int32_t(c.text.size()));
    }
}

TEST_F(QFParagraphLayoutTest, LinesStackByHeightAndSpacingAndRunsFollowWhiteSpace)
{
    // Two lines: "ab  cd\n" (7 characters, the line feed included) and "ef".
    QFParagraphLayout* layout = layoutOf(u"ab  cd\nef");
    ASSERT_EQ(layout->getLineCount(), 2);
    QFLayoutLine* first = line(layout, 0);
    // A line is as high as the font's height for a single character, measured here with "x".
    const float lineHeight = arial()->getSizeOfString(QFSTR("x")).height;
    EXPECT_EQ(first->_rect.height, lineHeight);
    EXPECT_EQ(first->_ascender, arial()->getAscender());
    EXPECT_EQ(first->_descender, arial()->getDescender());
    // The first line's width includes both spaces and the line feed, measured as one string.
    EXPECT_NEAR(first->_rect.width, widthOf("ab  cd\n"), 1e-3);
    // The second line starts one line height plus the format's default spacing of 2.0 below the
    // first.
    EXPECT_EQ(line(layout, 1)->_rect.y, lineHeight + 2.0f);
    // "ab", " ", " ", "cd", "\n": every white-space character is a run of its own.
    ASSERT_EQ(first->_runCount, 5);
    const int32_t starts[] = { 0, 2, 3, 4, 6 };
    const int32_t counts[] = { 2, 1, 1, 2, 1 };
    for (int32_t r = 0; r < 5; r++) {
        EXPECT_EQ(first->getRun(r).firstCharacter, starts[r]);
        EXPECT_EQ(first->getRun(r).characterCount, counts[r]);
        EXPECT_EQ(first->getRun(r).isWhiteSpace != 0, r == 1 || r == 2 || r == 4);
    }
    // Run 3, "cd", starts after the measured width of "ab" and both spaces.
    EXPECT_NEAR(first->getRun(3).x, widthOf("ab  "), 1e-3);

    // A change of format inside a word starts a new run.
    layout->setCharacterFormatForRange(QFAutorelease(QFNew<QFCharacterFormat>()), 1, 1);
    QFCharacterFormat* bold = QFAutorelease(QFNew<QFCharacterFormat>());
    bold->initWithFont(arial(1));
    // Making only "b" bold splits "ab" into two runs: a, b, space, space, cd, line feed gives 6.
    layout->setCharacterFormatForRange(bold, 1, 1);
    EXPECT_EQ(line(layout, 0)->_runCount, 6);
}

TEST_F(QFParagraphLayoutTest, AlignmentShiftsRunsOrWidensSpaces)
{
    const float width = 100;
    struct Case {
        int32_t alignment;
        float containerWidth;
        std::u16string text;
        std::vector<float> expectedX; // run x by run, from the measured widths
    };
    // Aligned offsets are computed from the line's width less 1 and floored to whole pixels: right
    // alignment puts "ab" at floor(100 - (wab - 1)), and centring puts it at half that. free2 is
    // the same free width for "a b a", which justification shares out between the spaces without
    // flooring.
    const float wa = widthOf("a"), ws = widthOf(" "), wb = widthOf("b"), wab = widthOf("ab");
    const float free2 = width - (wa + ws + wb + ws + wa - 1.0f);
    // Alignment 0x21 acts as 1 because only the low four bits count. Justification with no space
    // in the line, or any alignment in an unbounded container, leaves runs where the breaker laid
    // them.
    const Case cases[] = {
        { 0, width, u"ab", { 0 } },
        { 1, width, u"ab", { std::floor(width - (wab - 1.0f)) } },
        { 2, width, u"ab", { std::floor((width - (wab - 1.0f)) / 2.0f) } },
        { 0x21, width, u"ab", { std::floor(width - (wab - 1.0f)) } }, // only the low four bits count
        { 3, width, u"ab", { 0 } },                                    // no space: stays as laid
        { 3, width, u"a b a", { 0, wa, wa + ws + free2 / 2, wa + ws + wb + free2 / 2, wa + ws + wb + ws + free2 } },
        { 1, kQFUnboundedLayoutWidth, u"ab", { 0 } }, // nothing to align to
        { 2, kQFUnboundedLayoutWidth, u"ab", { 0 } },
        { 3, kQFUnboundedLayoutWidth, u"a b", { 0, wa, wa + ws } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignment << " " << c.containerWidth);
        QFParagraphLayout* layout = layoutOf(c.text, c.containerWidth, c.alignment);
        ASSERT_EQ(layout->getLineCount(), 1);
        QFLayoutLine* only = line(layout, 0);
        ASSERT_EQ(only->_runCount, int32_t(c.expectedX.size()));
        for (int32_t r = 0; r < only->_runCount; r++)
            EXPECT_NEAR(only->getRun(r).x, c.expectedX[size_t(r)], 1e-3) << "run " << r;
    }
    // Justification widens each of the two spaces by half the free width.
    QFParagraphLayout* justified = layoutOf(u"a b a", width, 3);
    EXPECT_NEAR(line(justified, 0)->getRun(1).width, ws + free2 / 2, 1e-3);
    // The widened space also shows in the character rectangle, not only in its run.
    EXPECT_NEAR(justified->getCharacterRect(1).width, ws + free2 / 2, 1e-3);
}

TEST_F(QFParagraphLayoutTest, FormatRunsAreRebuiltWithoutEqualNeighbours)
{
    QFParagraphLayout* layout = layoutOf(u"abcdefg");
    // The run the layout starts with carries the default format that init set up.
    QFCharacterFormat* plain = layout->getFormatRun(0).format;
    QFCharacterFormat* bold = QFAutorelease(QFNew<QFCharacterFormat>());
    bold->initWithFont(arial(1));
    QFCharacterFormat* plainCopy = QFAutorelease(QFNew<QFCharacterFormat>());
    plainCopy->initWithFont(arial());

    // Bold over 2-4 splits the text into three runs starting at 0, 2 and 5.
    layout->setCharacterFormatForRange(bold, 2, 3);
    ASSERT_EQ(layout->getFormatRunCount(), 3);
    EXPECT_EQ(layout->getFormatRun(1).firstCharacter, 2);
    EXPECT_EQ(layout->getFormatRun(2).firstCharacter, 5);
    // getCharacterFormatAtIndex also fills in the whole range of the run containing the index:
    // index 4 gives 2 with length 3, and index 6 gives 5 with length 2.
    QFRange range {};
    EXPECT_EQ(layout->getCharacterFormatAtIndex(4, &range), bold);
    EXPECT_EQ(range.location, 2);
    EXPECT_EQ(range.length, 3);
    EXPECT_EQ(layout->getCharacterFormatAtIndex(6, &range), plain);
    EXPECT_EQ(range.location, 5);
    EXPECT_EQ(range.length, 2);

    // An equal format (not the same object) merges the three runs back into one.
    layout->setCharacterFormatForRange(plainCopy, 2, 3);
    EXPECT_EQ(layout->getFormatRunCount(), 1);
    layout->setCharacterFormatForRange(bold, 0, 0);
    EXPECT_EQ(layout->getFormatRunCount(), 1) << "length 0 changes nothing";
    // 5 plus 3 runs past the 7 characters, so the call raises and the runs stay as they were.
    EXPECT_EQ(raisedExceptionName([&] { layout->setCharacterFormatForRange(bold, 5, 3); }), "QFAssertionException");
    EXPECT_EQ(layout->getFormatRunCount(), 1);
}

TEST_F(QFParagraphLayoutTest, ReplacingCharactersMovesTheRunsBehind)
{
    struct Case {
        const char* name;
        int32_t location;
        int32_t length;
        std::u16string replacement;
        std::u16string result;
        std::vector<int32_t> runStarts; // formats alternate plain, bold, plain
    };
    // Before each case the runs are a-b plain, c-e bold and f-g plain. Text inserted at a run's
    // start goes to that run, so "X" at 2 lengthens the bold run and moves the last run to 6.
    // Deleting 1-3 leaves one bold "e" at 1, and deleting 3-6 removes the last run entirely.
    const Case cases[] = {
        { "insert in the first run", 1, 0, u"XY", u"aXYbcdefg", { 0, 4, 7 } },
        { "insert at a run's start joins that run", 2, 0, u"X", u"abXcdefg", { 0, 2, 6 } },
        { "delete across a boundary", 1, 3, u"", u"aefg", { 0, 1, 2 } },
        { "replace inside the bold run", 3, 1, u"XYZ", u"abcXYZefg", { 0, 2, 7 } },
        { "delete to the end", 3, 4, u"", u"abc", { 0, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new layout, so the cases do not affect one another.
        QFParagraphLayout* layout = layoutOf(u"abcdefg");
        QFCharacterFormat* bold = QFAutorelease(QFNew<QFCharacterFormat>());
        bold->initWithFont(arial(1));
        layout->setCharacterFormatForRange(bold, 2, 3);
        // A line count is taken before the edit, so the check at the end shows the edit
        // invalidated an existing layout.
        EXPECT_EQ(layout->getLineCount(), 1);
        layout->replaceCharactersInRange(c.location, c.length, text(c.replacement));
        EXPECT_EQ(textOf(layout->getString()), std::string(c.result.begin(), c.result.end()));
        EXPECT_EQ(layout->getCharacterRange().length, int32_t(c.result.size()));
        std::vector<int32_t> starts;
        for (int32_t r = 0; r < layout->getFormatRunCount(); r++)
            starts.push_back(layout->getFormatRun(r).firstCharacter);
        EXPECT_EQ(starts, c.runStarts);
        EXPECT_EQ(layout->getLineCharacterRange(0).length, int32_t(c.result.size())) << "the layout was invalidated";
    }
    QFParagraphLayout* fixed = layoutOf(u"abc");
    fixed->setEditable(false);
    // After editing is turned off the string is set again, so the layout holds the given string
    // itself, the way the next test shows non-editable layouts do.
    fixed->setString(QFSTR("abc"));
    EXPECT_EQ(raisedExceptionName([&] { fixed->replaceCharactersInRange(0, 1, QFSTR("x")); }), "QFAssertionException");
    EXPECT_EQ(textOf(fixed->getString()), "abc");
    QFParagraphLayout* editable = layoutOf(u"abc");
    // Position 2 plus length 5 exceeds the 3 characters. This raises, as does a null replacement,
    // and the text is left as "abc".
    EXPECT_EQ(raisedExceptionName([&] { editable->replaceCharactersInRange(2, 5, QFSTR("x")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { editable->replaceCharactersInRange(0, 1, nullptr); }), "QFAssertionException");
    EXPECT_EQ(textOf(editable->getString()), "abc");
}

TEST_F(QFParagraphLayoutTest, EditableLayoutsKeepTheirOwnCopyOfTheText)
{
    QFString* mine = QFString::createWithCString("abc");
    QFParagraphLayout* editable = layoutOf(u"");
    editable->setString(mine);
    // An editable layout stores its own copy, so editing it leaves the caller's "abc" untouched.
    EXPECT_NE(editable->getString(), mine);
    editable->replaceCharactersInRange(0, 1, QFSTR("z"));
    EXPECT_EQ(textOf(mine), "abc");
    // Setting the layout's own string back on it must keep the edited text "zbc".
    editable->setString(editable->getString());
    EXPECT_EQ(textOf(editable->getString()), "zbc");
    // nullptr leaves an empty text of length 0.
    editable->setString(nullptr);
    EXPECT_EQ(editable->getCharacterRange().length, 0);

    QFParagraphLayout* fixed = layoutOf(u"");
    fixed->setEditable(false);
    fixed->setString(mine);
    // A non-editable layout keeps the very string it was given.
    EXPECT_EQ(fixed->getString(), mine);
}

TEST_F(QFParagraphLayoutTest, CharacterAndCaretRectanglesFollowTheLines)
{
    // In "ab cd\nx", "b" is at 1, the space at 2, the line feed at 5 and "x" at 6, on the second
    // line. The text is 7 long.
    QFParagraphLayout* layout = layoutOf(u"ab cd\nx");
    const float lineHeight = arial()->getSizeOfString(QFSTR("x")).height;
    const QFRect b = layout->getCharacterRect(1);
    EXPECT_NEAR(b.x, widthOf("a"), 1e-4);
    EXPECT_NEAR(b.width, widthOf("b"), 1e-4);
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_EQ(b.height, lineHeight);
    const QFRect rounded = layout->getRoundedCharacterRect(1);
    // Rounded rectangles round x to the nearest pixel and make the height the rounded line height
    // plus the spacing of 2.
    EXPECT_EQ(rounded.x, std::floor(b.x + 0.5f));
    EXPECT_EQ(rounded.height, std::floor(lineHeight + 0.5f) + 2.0f);
    const QFRect space = layout->getCharacterRect(2);
    EXPECT_NEAR(space.width, widthOf(" "), 1e-4);
    const QFRect x = layout->getCharacterRect(6);
    EXPECT_EQ(x.x, 0.0f);
    EXPECT_EQ(x.y, lineHeight + 2.0f);
    EXPECT_EQ(layout->getLineIndexForCharacter(5), 0);
    EXPECT_EQ(layout->getLineIndexForCharacter(6), 1);
    // Index 7 is the text's end, which belongs to no line.
    EXPECT_EQ(layout->getLineIndexForCharacter(7), -1);

    // The end index is valid for the caret only.
    EXPECT_EQ(raisedExceptionName([&] { layout->getCharacterRect(7); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { layout->getCharacterRect(-1); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { layout->getInsertionPointRect(8); }), "QFAssertionException");
    const QFRect end = layout->getInsertionPointRect(7);
    const QFRect lastX = layout->getRoundedCharacterRect(6);
    // The caret at the end is a 1-pixel-wide rectangle just right of the last character's rounded
    // rectangle, on the same line.
    EXPECT_EQ(end.x, lastX.x + lastX.width);
    EXPECT_EQ(end.y, lastX.y);
    EXPECT_EQ(end.width, 1.0f);
    const QFRect inside = layout->getInsertionPointRect(1);
    // Inside the text, the caret stands at the left edge of the character at that index.
    EXPECT_EQ(inside.x, rounded.x);
    EXPECT_EQ(inside.width, 1.0f);

    // After a trailing line feed the caret stands at the start of the line below.
    QFParagraphLayout* trailing = layoutOf(u"ab\n");
    const QFRect feed = trailing->getRoundedCharacterRect(2);
    const QFRect caret = trailing->getInsertionPointRect(3);
    EXPECT_EQ(caret.x, 0.0f);
    // It drops by the rounded height of the line feed's rectangle and keeps that height.
    EXPECT_EQ(caret.y, feed.y + feed.height);
    EXPECT_EQ(caret.height, feed.height);
}

TEST_F(QFParagraphLayoutTest, AnEmptyTextHasNoLinesAndADefaultCaret)
{
    QFParagraphLayout* layout = QFAutorelease(QFNew<QFParagraphLayout>());
    // initWithDefaults gives an empty, mutable text, with the system font supplying the caret's
    // height.
    layout->initWithDefaults();
    EXPECT_EQ(layout->getLineCount(), 0);
    EXPECT_TRUE(layout->getString()->isMutable());
    const QFRect caret = layout->getInsertionPointRect(0);
    // With no lines, the caret is 1 wide and as high as the system font's point size plus the
    // spacing of 2.
    EXPECT_TRUE(QFEqualRects(caret, QFRect { 0, 0, 1.0f, QFFont::getSystemFont()->getPointSize() + 2.0f }));
    EXPECT_TRUE(QFEqualRects(layout->getBoundingRect(), QFRect {}));
    // Even with no lines, this returns a storage holding one empty rectangle.
    QFStorage* rects = layout->getLineRects(nullptr);
    ASSERT_EQ(rects->getCount(), 1);
    EXPECT_TRUE(QFEqualRects(*static_cast<QFRect*>(rects->getElementAtIndex(0)), QFRect {}));
    EXPECT_EQ(layout->getLineIndexAtPoint(0, 0), -1);
    EXPECT_EQ(layout->getCharacterIndexAtPoint(0, 0), -1);
    // Inserting into the empty text invalidates it, so the next query lays out one line.
    layout->replaceCharactersInRange(0, 0, QFSTR("Hi"));
    EXPECT_EQ(layout->getLineCount(), 1);
}

TEST_F(QFParagraphLayoutTest, SelectionRectanglesCoverOneOrSeveralLines)
{
    QFParagraphLayout* layout = layoutOf(u"ab\ncd\nef");
    const float spacing = 2.0f;
    // A zero-length range yields just the caret rectangle at its start.
    QFStorage* rects = layout->getRectsForCharacterRange(1, 0, nullptr);
    ASSERT_EQ(rects->getCount(), 1);
    EXPECT_TRUE(QFEqualRects(*static_cast<QFRect*>(rects->getElementAtIndex(0)), layout->getInsertionPointRect(1)));

    layout->getRectsForCharacterRange(1, 1, rects);
    ASSERT_EQ(rects->getCount(), 1) << "the storage is emptied first";
    EXPECT_TRUE(QFEqualRects(*static_cast<QFRect*>(rects->getElementAtIndex(0)), layout->getRoundedCharacterRect(1)));

    // A range within one line gives one rectangle, the union of its characters' rounded
    // rectangles.
    layout->getRectsForCharacterRange(0, 2, rects);
    ASSERT_EQ(rects->getCount(), 1);
    EXPECT_TRUE(QFEqualRects(*static_cast<QFRect*>(rects->getElementAtIndex(0)),
        QFUnionRect(layout->getRoundedCharacterRect(0), layout->getRoundedCharacterRect(1))));

    // From "b" to "e": the rest of the first line, the whole middle line, the start of the last.
    layout->getRectsForCharacterRange(1, 6, rects);
    ASSERT_EQ(rects->getCount(), 3);
    const QFRect a = layout->getRoundedCharacterRect(1), b = layout->getRoundedCharacterRect(6);
    const QFRect first = layout->getLineRect(0), middle = layout->getLineRect(1), last = layout->getLineRect(2);
    // The first piece runs from b's left edge to the end of the first line, the middle line is
    // taken whole, and the last piece runs from the line start to e's right edge.
    const QFRect expected[] = {
        { a.x, first.y, first.width - (a.x - first.x), first.height },
        middle,
        { last.x, last.y, b.x + b.width, last.height },
    };
    for (int32_t r = 0; r < 3; r++)
        EXPECT_TRUE(QFEqualRects(*static_cast<QFRect*>(rects->getElementAtIndex(r)), expected[r])) << r;
    // Line rectangles include the spacing below the line, so they are 2 taller than the character
    // height.
    EXPECT_EQ(first.height, arial()->getSizeOfString(QFSTR("x")).height + spacing);
    const QFRect bounds = layout->getBoundingRectForCharacterRange(1, 6);
    EXPECT_EQ(bounds.y, first.y);
    EXPECT_EQ(bounds.y + bounds.height, last.y + last.height);
    // 7 plus 5 runs past the 8 characters, so the call raises.
    EXPECT_EQ(raisedExceptionName([&] { layout->getRectsForCharacterRange(7, 5, nullptr); }), "QFAssertionException");
}

TEST_F(QFParagraphLayoutTest, PointsFindTheirLineAndCharacter)
{
    QFParagraphLayout* layout = layoutOf(u"ab\ncd");
    // In "ab\ncd", "c" is at 3, the first character of the second line.
    const QFRect c = layout->getRoundedCharacterRect(3);
    const QFRect lineRect = layout->getLineRect(1);
    struct Case {
        const char* name;
        QFPoint point;
        int32_t line;
        int32_t character;
    };
    const Case cases[] = {
        { "first character", { 1, 1 }, 0, 0 },
        { "second line", { c.x + 1, c.y + 1 }, 1, 3 },
        { "right of the line", { lineRect.x + lineRect.width + 5, lineRect.y + 1 }, -1, -1 },
        // In the line's spacing but below its rounded characters: the index past the line.
        { "in the spacing below the first line", { 1, layout->getLineRect(0).height - 1 }, 0, 3 },
        { "below the last line", { 1, lineRect.y + lineRect.height + 10 }, -1, -1 },
        { "above the text", { 1, -5 }, -1, -1 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(layout->getLineIndexAtPoint(k.point.x, k.point.y), k.line);
        EXPECT_EQ(layout->getCharacterIndexAtPoint(k.point.x, k.point.y), k.character);
    }
}

TEST_F(QFParagraphLayoutTest, ALayoutPassMeasuresOnceAndRunsOnlyWhenInvalid)
{
    QFParagraphLayout* layout = layoutOf(u"abc def");
    // The first query runs a layout pass, and the line object kept here shows whether later
    // queries run another.
    EXPECT_EQ(layout->getLineCount(), 1);
    QFList* lines = layout->getLines();
    QFObject* before = lines->getObjectAtIndex(0);
    layout->getCharacterRect(2);
    layout->getBoundingRect();
    EXPECT_EQ(lines->getObjectAtIndex(0), before) << "queries on a valid layout do not lay out again";
    // Changing the container does not invalidate by itself; the owner does.
    layout->getContainer()->setWidth(widthOf("abc") + 0.25f);
    EXPECT_EQ(layout->getLineCount(), 1);
    layout->invalidateCharacterRange(0, 0);
    EXPECT_EQ(linesOf(layout), (LineRanges { { 0, 3 }, { 3, 1 }, { 4, 3 } }));
    // The lines the layout computes are the ones the container holds.
    EXPECT_EQ(layout->getContainer()->getLines()->getCount(), 3);
    // The width table holds every character's advance.
    QFStorage* widths = layout->getCharacterWidths();
    ASSERT_EQ(widths->getCount(), 7);
    float sum = 0;
    for (int32_t i = 0; i < 7; i++)
        sum += *static_cast<float*>(widths->getElementAtIndex(i));
    EXPECT_NEAR(sum, widthOf("abc def"), 1.0 / 1024);
}

TEST_F(QFParagraphLayoutTest, RunsWithoutAFormatRaiseAndLeaveTheLayoutInvalid)
{
    QFParagraphLayout* layout = QFAutorelease(QFNew<QFParagraphLayout>());
    // setString without init leaves the layout with no paragraph format, so the first run has no
    // format.
    layout->setString(QFSTR("abc"));
    EXPECT_EQ(raisedExceptionName([&] { layout->getLineCount(); }), "QFAssertionException");
    // The failed pass leaves the layout invalid, so the next query tries again.
    EXPECT_FALSE(layout->isValid());
    layout->setParagraphFormat(QFAutorelease(QFNew<QFParagraphFormat>()));
    QFCharacterFormat* format = QFAutorelease(QFNew<QFCharacterFormat>());
    format->initWithFont(arial());
    layout->getParagraphFormat()->setDefaultCharacterFormat(format);
    // ensureFirstRunHasFormat gives the first run the paragraph format's default format. Only
    // after this does a layout pass succeed and make the layout valid.
    layout->ensureFirstRunHasFormat();
    EXPECT_EQ(layout->getLineCount(), 1);
    EXPECT_TRUE(layout->isValid());
}

} // namespace

} // namespace FENNIC_TEST_UNIT
