// Paragraph formats, tabs, layout containers and lines: defaults, the container's width rule and
// what their keyed archives keep.
#include "../Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"
#include "QFUserInterface/Text/QFLayoutLine.h"
#include "QFUserInterface/Text/QFParagraphFormat.h"
#include "QFUserInterface/Text/QFParagraphLayout.h"
#include "QFUserInterface/Text/QFParagraphTab.h"

#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <limits>

namespace FENNIC_TEST_UNIT {

namespace {

/** Archives the object with a keyed archiver and reads it back (autoreleased). */
template <class T>
T* paragraphFormatRoundTrip(T* object)
{
    QFCoder* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    QFData* data = archiver->getDataForRootObject(object);
    // A missing data object is recorded as a failure and ends the round trip with null, so every
    // caller must ASSERT on the result before touching it.
    EXPECT_TRUE(data);
    if (!data)
        return nullptr;
    QFObject* read = nullptr;
    // The same archiver instance decodes what it just encoded, and wrapping the decode in
    // raisedExceptionName turns a raised exception into a failed expectation with its name rather
    // than an aborted test.
    EXPECT_EQ(raisedExceptionName([&] { read = archiver->getRootObjectForData(data); }), "");
    // dynamic_cast yields null when the decoded root is not a T, so a wrong class surfaces as the
    // caller's ASSERT_TRUE failing.
    return dynamic_cast<T*>(read);
}

TEST(QFParagraphFormat, NewFormatsAndTabsHaveTheirDefaults)
{
    QFParagraphFormat* format = QFAutorelease(QFNew<QFParagraphFormat>());
    // Defaults checked here: alignment 0, line spacing 2.0, no default character format, and a tab
    // list that exists but is empty.
    EXPECT_EQ(format->getTextAlignment(), 0);
    EXPECT_EQ(format->getLineSpacing(), 2.0f);
    EXPECT_EQ(format->getDefaultCharacterFormat(), nullptr);
    ASSERT_TRUE(format->getTabs());
    EXPECT_EQ(format->getTabs()->getCount(), 0);
    // A paragraph format answers itself when asked for its paragraph format.
    EXPECT_EQ(format->getParagraphFormat(), format);

    QFParagraphTab* tab = QFAutorelease(QFNew<QFParagraphTab>());
    EXPECT_EQ(tab->getLocation(), 0.0f);
    EXPECT_EQ(tab->getTabType(), 0);
}

TEST(QFParagraphFormat, TabsAreAddedRemovedAndReplaced)
{
    QFParagraphFormat* format = QFAutorelease(QFNew<QFParagraphFormat>());
    QFParagraphTab* first = QFAutorelease(QFNew<QFParagraphTab>());
    QFParagraphTab* second = QFAutorelease(QFNew<QFParagraphTab>());
    // The list is fetched once, before any change, so the checks below can prove the format edits
    // this same list instead of swapping in another.
    QFList* tabs = format->getTabs();
    format->addTab(first);
    format->addTab(second);
    EXPECT_EQ(tabs->getCount(), 2);
    format->removeTab(first);
    ASSERT_EQ(tabs->getCount(), 1);
    EXPECT_EQ(tabs->getObjectAtIndex(0), second);
    // setTabs copies the objects into the existing list rather than adopting the new one, and it
    // keeps the duplicate: first, first, second gives 3 entries, not 2.
    format->setTabs(QFList::createWithObjects(first, first, second));
    EXPECT_EQ(format->getTabs(), tabs) << "the format keeps its own list";
    EXPECT_EQ(tabs->getCount(), 3);
}

TEST(QFParagraphFormat, DefaultCharacterFormatIsRetainedAndReplaced)
{
    graphicsTestFontSystem();
    QFParagraphFormat* format = QFAutorelease(QFNew<QFParagraphFormat>());
    // Created without autorelease so the test owns exactly one reference and the counts below are
    // exact: 1 of its own plus 1 held by the format makes 2.
    QFCharacterFormat* characters = QFNew<QFCharacterFormat>();
    format->setDefaultCharacterFormat(characters);
    // Setting the same object a second time must not retain it again, so the count stays at 2.
    format->setDefaultCharacterFormat(characters);
    EXPECT_EQ(characters->getRetainCount(), 2);
    // Passing nullptr releases the format's reference and leaves only the test's own, back to 1.
    format->setDefaultCharacterFormat(nullptr);
    EXPECT_EQ(characters->getRetainCount(), 1);
    QFRelease(characters);
}

TEST(QFLayoutContainer, ProposalsAreCutToTheContainersWidthOnly)
{
    constexpr float unbounded = std::numeric_limits<float>::max();
    // The unbounded width constant is float's maximum, so the cases below can use either spelling.
    EXPECT_EQ(unbounded, kQFUnboundedLayoutWidth);
    struct Case {
        float containerWidth;
        QFRect proposal;
        QFRect expected;
    };
    // Only the width is cut, and only when it exceeds the container's: container 200 turns a 201
    // proposal into 200 and leaves 150 alone. x, y and height pass through, and widths 0 and -4
    // are taken as they are (10 becomes 0 or -4).
    const Case cases[] = {
        { unbounded, { 0, 0, unbounded, unbounded }, { 0, 0, unbounded, unbounded } },
        { unbounded, { 3, 4, 50, 60 }, { 3, 4, 50, 60 } },
        { 200, { 0, 0, unbounded, unbounded }, { 0, 0, 200, unbounded } },
        { 200, { 5, 16, 150, 20 }, { 5, 16, 150, 20 } },
        { 200, { 5, 16, 201, 20 }, { 5, 16, 200, 20 } },
        { 0, { 1, 2, 10, 10 }, { 1, 2, 0, 10 } },
        { -4, { 1, 2, 10, 10 }, { 1, 2, -4, 10 } },
    };
    QFLayoutContainer* container = QFAutorelease(QFNew<QFLayoutContainer>());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.containerWidth << " " << c.proposal.width);
        // The container is 30 high while some proposals are 60 or unbounded high, and those
        // heights still come back unchanged.
        container->setSize(c.containerWidth, 30);
        const QFRect r = container->getLineRectForProposedRect(c.proposal.x, c.proposal.y, c.proposal.width, c.proposal.height);
        EXPECT_TRUE(QFEqualRects(r, c.expected)) << r.x << " " << r.y << " " << r.width << " " << r.height;
    }
}

TEST(QFLayoutContainer, SetWidthKeepsTheHeightAndLinesNeedAnObject)
{
    QFLayoutContainer* container = QFAutorelease(QFNew<QFLayoutContainer>());
    container->setSize(120, 48);
    container->setWidth(80);
    EXPECT_EQ(container->getSize().width, 80.0f);
    EXPECT_EQ(container->getSize().height, 48.0f);

    QFLayoutLine* line = QFAutorelease(QFNew<QFLayoutLine>());
    container->addLine(line);
    EXPECT_EQ(container->getLines()->getCount(), 1);
    // Adding nullptr raises with a reason that mentions "object", and the line list keeps its
    // single line.
    EXPECT_EQ(raisedExceptionReason([&] { container->addLine(nullptr); }).find("object") != std::string::npos, true);
    EXPECT_EQ(container->getLines()->getCount(), 1);
    container->removeAllLines();
    EXPECT_EQ(container->getLines()->getCount(), 0);
}

TEST(QFParagraphFormat, ArchivesKeepTheListedMembers)
{
    graphicsTestFontSystem();
    QFParagraphFormat* format = QFAutorelease(QFNew<QFParagraphFormat>());
    // Every member gets a non-default value (alignment 3, spacing 4.5, a 13-point Arial format
    // with flags 1, a tab at 36 of type 2), so a decoded default cannot pass for a kept value.
    format->setTextAlignment(3);
    format->setLineSpacing(4.5f);
    QFCharacterFormat* characters = QFAutorelease(QFNew<QFCharacterFormat>());
    characters->initWithFont(QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 1, 13));
    format->setDefaultCharacterFormat(characters);
    QFParagraphTab* tab = QFAutorelease(QFNew<QFParagraphTab>());
    tab->setLocation(36);
    tab->setTabType(2);
    format->addTab(tab);

    QFParagraphFormat* read = paragraphFormatRoundTrip(format);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getTextAlignment(), 3);
    EXPECT_EQ(read->getLineSpacing(), 4.5f);
    ASSERT_TRUE(read->getDefaultCharacterFormat());
    // Decoding produces a new character format object, so it is compared by value with isEqual.
    EXPECT_TRUE(read->getDefaultCharacterFormat()->isEqual(characters));
    ASSERT_EQ(read->getTabs()->getCount(), 1);
    // A tab archives nothing of its own: it comes back with the defaults.
    auto* readTab = dynamic_cast<QFParagraphTab*>(read->getTabs()->getObjectAtIndex(0));
    ASSERT_TRUE(readTab);
    EXPECT_EQ(readTab->getLocation(), 0.0f);
    EXPECT_EQ(readTab->getTabType(), 0);
    // The font caches filled by the font lookups are released before the test ends.
    QFFont::releaseCaches();
}

TEST(QFLayoutContainer, ArchivedLayoutsKeepContainersLinesAndRanges)
{
    graphicsTestFontSystem();
    QFParagraphLayout* layout = QFAutorelease(QFNew<QFParagraphLayout>());
    layout->initWithStringAndFont(QFSTR("one two three"), QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 12));
    // At width 40, "one two three" in Arial 12 wraps, and the ASSERT below makes sure there is
    // more than one line for the archive to carry.
    layout->getContainer()->setWidth(40);
    ASSERT_GT(layout->getLineCount(), 1);
    auto* firstLine = static_cast<QFLayoutLine*>(layout->getLines()->getObjectAtIndex(0));

    QFParagraphLayout* read = paragraphFormatRoundTrip(layout);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->getString()->isEqual(QFSTR("one two three")));
    // 13 is the length of "one two three", so the whole string is kept as the substring range.
    EXPECT_EQ(read->getSubstringRange().length, 13);
    QFLayoutContainer* container = read->getContainer();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->getSize().width, 40.0f);
    // The decoded container points back to the decoded layout, not to the original one.
    EXPECT_EQ(container->getLayout(), read);
    ASSERT_EQ(container->getLines()->getCount(), layout->getLineCount());
    auto* readLine = dynamic_cast<QFLayoutLine*>(container->getLines()->getObjectAtIndex(0));
    ASSERT_TRUE(readLine);
    EXPECT_TRUE(QFEqualRects(readLine->_rect, firstLine->_rect));
    // Ascender and descender are floats, so they are compared with a 1e-4 tolerance, while the
    // character range must match exactly.
    EXPECT_NEAR(readLine->_ascender, firstLine->_ascender, 1e-4);
    EXPECT_NEAR(readLine->_descender, firstLine->_descender, 1e-4);
    EXPECT_EQ(readLine->_characterRange.location, firstLine->_characterRange.location);
    EXPECT_EQ(readLine->_characterRange.length, firstLine->_characterRange.length);
    EXPECT_EQ(readLine->_runCount, 0) << "runs are not archived";
    // Decoding gives the first run the default format, so the copy lays out the same lines.
    ASSERT_TRUE(read->getFormatRun(0).format);
    // getLineCount lays the copy out again from its decoded text, container width and first-run
    // format, and it must reach the original's count.
    EXPECT_EQ(read->getLineCount(), layout->getLineCount());
    QFFont::releaseCaches();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
