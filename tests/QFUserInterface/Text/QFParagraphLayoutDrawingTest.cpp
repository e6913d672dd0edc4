// Drawing a paragraph layout: runs of different fonts on one baseline, the clip, the state
// coming back, and grey antialiased text against a golden picture.
#include "../Graphics/QFGoldenImage.h"
#include "../Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"
#include "QFUserInterface/Text/QFLayoutLine.h"
#include "QFUserInterface/Text/QFParagraphFormat.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Each test sets up the test font system first and releases the font caches afterwards, so fonts
// cached by one test do not carry over into the next.
class QFParagraphLayoutDrawingTest : public testing::Test {
protected:
    void SetUp() override { graphicsTestFontSystem(); }
    void TearDown() override { QFFont::releaseCaches(); }

    static QFCharacterFormat* format(int32_t flags, float size, int32_t style)
    {
        // Builds an autoreleased Arial format from flags and size, then sets its rendering style,
        // so every run in a test can share the same style.
        QFCharacterFormat* f = QFAutorelease(QFNew<QFCharacterFormat>());
        f->initWithFont(QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), flags, size));
        f->setRenderingStyle(style);
        return f;
    }
    /** The lowest row with ink in the columns [left, right), or -1. */
    static int32_t lowestInkedRow(const QFContextSheet& sheet, int32_t left, int32_t right)
    {
        const std::vector<std::string> rows = sheet.mask();
        // Rows are scanned from the bottom up, so the first '#' found is the lowest inked row.
        // Columns are clamped to 0 on the left and to each row's length on the right.
        for (int32_t y = int32_t(rows.size()) - 1; y >= 0; y--) {
            for (int32_t x = std::max(left, 0); x < right && x < int32_t(rows[size_t(y)].size()); x++) {
                if (rows[size_t(y)][size_t(x)] == '#')
                    return y;
            }
        }
        // No '#' in the given columns at any row.
        return -1;
    }
};

TEST_F(QFParagraphLayoutDrawingTest, RunsOfDifferentFontsShareTheBaseline)
{
    QFContextSheet sheet(160, 40);
    QFParagraphLayout* layout = QFAutorelease(QFNew<QFParagraphLayout>());
    // In "HAH HAH HAH" the words sit at 0-2, 4-6 and 8-10, with spaces at 3 and 7. The middle word
    // becomes 22-point with flags 1, the last 15-point, and the first keeps the 10-point default.
    layout->initWithStringAndFont(QFSTR("HAH HAH HAH"), QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 10));
    // The default format gets the same rendering style, 2, as the two formats made by the helper,
    // so all three words are drawn alike.
    layout->getParagraphFormat()->getDefaultCharacterFormat()->setRenderingStyle(2);
    layout->setCharacterFormatForRange(format(1, 22, 2), 4, 3);
    layout->setCharacterFormatForRange(format(0, 15, 2), 8, 3);
    layout->drawInRect(QFRect { 0, 0, 160, 40 });

    QFLayoutLine* line = static_cast<QFLayoutLine*>(layout->getLines()->getObjectAtIndex(0));
    // Word, space, word, space, word gives 5 runs, and runs 0, 2 and 4 are the three words.
    ASSERT_EQ(line->_runCount, 5);
    // The line takes its ascender from the 22-point run, the tallest font on it, not from the
    // 10-point default.
    EXPECT_EQ(line->_ascender, QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 1, 22)->getAscender());
    const float baseline = line->_rect.y + line->_ascender;
    std::vector<int32_t> lowest;
    for (int32_t r : { 0, 2, 4 }) {
        const QFLayoutRun& run = line->getRun(r);
        // Each word's column span is narrowed by one pixel on each side, so only ink inside the
        // run itself is counted and none from its neighbours.
        lowest.push_back(lowestInkedRow(sheet, int32_t(std::floor(run.x)) + 1, int32_t(run.x + run.width) - 1));
    }
    // Capitals without descenders end on the row above the baseline, whatever their size.
    EXPECT_EQ(lowest[0], int32_t(std::ceil(baseline)) - 1);
    EXPECT_EQ(lowest[1], lowest[0]);
    EXPECT_EQ(lowest[2], lowest[0]);
}

TEST_F(QFParagraphLayoutDrawingTest, OnlyLinesMeetingTheRectangleAreDrawnInsideTheClip)
{
    QFContextSheet sheet(80, 60);
    QFParagraphLayout* layout = QFAutorelease(QFNew<QFParagraphLayout>());
    // Three lines of "MMMM", and the rectangle below covers only the second line's rows and the
    // first 20 columns.
    layout->initWithStringAndFont(QFSTR("MMMM\nMMMM\nMMMM"), QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 12));
    layout->getParagraphFormat()->getDefaultCharacterFormat()->setRenderingStyle(2);
    const QFRect second = layout->getLineRect(1);
    // The state count is recorded before drawing so the check after it shows drawInRect leaves the
    // context's state stack as it found it.
    const int32_t states = sheet->getStateCount();
    layout->drawInRect(QFRect { 0, second.y, 20, second.height });
    EXPECT_EQ(sheet->getStateCount(), states);
    const std::vector<std::string> rows = sheet.mask();
    // Every inked pixel must lie within the second line's rows and left of column 20.
    for (int32_t y = 0; y < 60; y++) {
        for (int32_t x = 0; x < 80; x++) {
            if (rows[size_t(y)][size_t(x)] != '#')
                continue;
            EXPECT_GE(y, int32_t(second.y));
            EXPECT_LT(y, int32_t(second.y + second.height));
            EXPECT_LT(x, 20);
        }
    }
    // The lowest ink lies at or below the second line's top, so something was drawn: a blank sheet
    // would give -1.
    EXPECT_GE(lowestInkedRow(sheet, 0, 20), int32_t(second.y));

    // Without any context there is nothing to draw into.
    sheet->unlockFocus();
    EXPECT_EQ(raisedExceptionName([&] { layout->drawInRect(QFRect { 0, 0, 80, 60 }); }), "QFAssertionException");
    // Focus is locked again so the sheet is left in the state it was set up in.
    sheet->lockFocus();
}

TEST_F(QFParagraphLayoutDrawingTest, GreyTextMatchesItsGoldenPicture)
{
    QFContextSheet sheet(150, 64, true, QFPlatformPixelFormat::rgb24);
    // The sheet is filled with white first, so the antialiased edges of the text blend against a
    // known background.
    sheet->setColor(QFColor::createWithRedGreenBlue(1, 1, 1));
    sheet->fillRect(0, 0, 150, 64);
    QFParagraphLayout* layout = QFAutorelease(QFNew<QFParagraphLayout>());
    layout->initWithStringFontAndColor(QFSTR("Fennic plays 120 bpm, centred lines"),
        QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 12), QFColor::createWithRedGreenBlue(0.1f, 0.2f, 0.6f));
    layout->getParagraphFormat()->getDefaultCharacterFormat()->setRenderingStyle(1);
    // Alignment 2 centres each line within the container, as the alignment cases in the layout
    // tests show, and the container is set to the sheet's 150-pixel width.
    layout->getParagraphFormat()->setTextAlignment(2);
    layout->getContainer()->setWidth(150);
    // Characters 13 to 15 of the string are "120", which get a 14-point format with flags 1 on top
    // of the 12-point default.
    layout->setCharacterFormatForRange(format(1, 14, 1), 13, 3);
    layout->drawInRect(QFRect { 0, 0, 150, 64 });
    // The sheet's surface is compared with the stored golden picture of this name, using the
    // tolerances the helper takes.
    expectMatchesGolden(sheet.surface, "paragraph-layout-grey-text", 2, 30);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
