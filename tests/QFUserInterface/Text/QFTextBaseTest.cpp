// The text functions: line-break classes, measuring through the per-font width cache and the
// measuring image, and the typographic layout's operations that only subclasses answer.
#include "../Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"
#include "QFUserInterface/Text/QFLayoutContainer.h"
#include "QFUserInterface/Text/QFTextBase.h"
#include "QFUserInterface/Text/QFTypographicLayout.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Builds an autoreleased character format whose font is looked up by family, flags and size, so
// callers never release it. It stays usable only until the enclosing pool drains.
QFCharacterFormat* textBaseFormat(const char* family, int32_t flags, float size)
{
    QFCharacterFormat* format = QFAutorelease(QFNew<QFCharacterFormat>());
    format->initWithFont(QFFont::getFontWithNameFlagsSize(QFString::createWithCString(family), flags, size));
    return format;
}

TEST(QFTextBase, LineBreaksAndTheirLengths)
{
    // A length of -1 in a case means the function must leave the out-parameter untouched, because
    // the loop sets it to -1 before each call.
    struct Case {
        char16_t character;
        char16_t next;
        bool isBreak;
        int32_t length; // -1: the length is left alone
    };
    // Only a CR followed by LF reports a length of 2. A CR alone or before any other unit reports
    // 1. LF, U+2028 and U+2029 are breaks but write no length. Space, tab, U+0085, form feed, and
    // a letter before LF are not breaks.
    const Case cases[] = {
        { u'\n', 0, true, -1 },       { u'\n', u'\r', true, -1 },  { u'\r', u'\n', true, 2 },
        { u'\r', 0, true, 1 },        { u'\r', u'x', true, 1 },    { u'\u2028', 0, true, -1 },
        { u'\u2029', u'\n', true, -1 }, { u' ', 0, false, -1 },    { u'\t', 0, false, -1 },
        { u'\u0085', 0, false, -1 },  { u'x', u'\n', false, -1 },  { u'\f', 0, false, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.character) << " before " << int(c.next));
        // Reset on every case so a length written by an earlier case cannot pass for this one.
        int32_t length = -1;
        EXPECT_EQ(QFTextIsLineBreak(c.character, c.next, &length), c.isBreak);
        EXPECT_EQ(length, c.length);
        // The length pointer is optional, and passing null must not change the answer.
        EXPECT_EQ(QFTextIsLineBreak(c.character, c.next, nullptr), c.isBreak);
    }
}

TEST(QFTextBase, CachedAdvancesAreThePairWidths)
{
    graphicsTestFontSystem();
    struct Case {
        const char* family;
        int32_t flags;
        float size;
        char16_t character;
        char16_t next;
    };
    // The expected sizes come straight from the font's own pair measurement, so the cache is
    // checked against the font rather than against fixed numbers. Lone and paired surrogates and a
    // combining mark cover units that are measured together with their neighbour.
    const Case cases[] = {
        { "Arial", 0, 12, u'a', u'b' },        { "Arial", 0, 12, u'A', u'V' },   { "Arial", 0, 12, u'f', u'i' },
        { "Arial", 1, 12, u'W', 0 },           { "Tahoma", 0, 11, u'\u00C4', u'x' }, { "Courier New", 0, 12, u'0', u'1' },
        { "Arial", 0, 12, u' ', u'x' },        { "Arial", 0, 12, u'\t', 0 },     { "Arial", 0, 12, u'\u20AC', 0 },
        // Units that shape with their neighbour are measured as the pair.
        { "Arial", 0, 12, u'e', u'\u0301' },   { "Arial", 0, 12, u'\u0301', 0 }, { "Arial", 0, 12, u'\xD83C', u'\xDFB5' },
        { "Arial", 0, 12, u'\xDFB5', u'x' },   { "Arial", 0, 12, u'\xD83C', u'x' },
    };
    // The first pass fills the per-font width cache and the second reads back from it. Both must
    // agree with the font.
    for (int32_t pass = 0; pass < 2; pass++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.family << " " << int(c.character) << " " << int(c.next) << " pass " << pass);
            QFCharacterFormat* format = textBaseFormat(c.family, c.flags, c.size);
            const QFSize expected = format->getFont()->getSizeOfCharacter(c.character, c.next);
            const QFSize measured = QFTextMeasureCharacter(format, c.character, c.next);
            EXPECT_EQ(measured.width, expected.width);
            EXPECT_EQ(measured.height, expected.height);
        }
    }
    // A font made after the caches were emptied may take a released font's address; its widths
    // are its own.
    const float small = QFTextMeasureCharacter(textBaseFormat("Arial", 0, 10), u'm', 0).width;
    QFFont::releaseCaches();
    const float large = QFTextMeasureCharacter(textBaseFormat("Arial", 0, 30), u'm', 0).width;
    EXPECT_NEAR(large, small * 3, 1e-3);
    // A null format raises an assertion rather than being measured.
    EXPECT_EQ(raisedExceptionName([] { QFTextMeasureCharacter(nullptr, u'a', 0); }), "QFAssertionException");
    // Released again so the next test starts with empty caches.
    QFFont::releaseCaches();
}

TEST(QFTextBase, MeasuringUsesTheMeasuringImageOnlyWithoutACurrentContext)
{
    // Precondition: with a context already current, measuring draws into that context instead of
    // the image, as the end of this test shows.
    ASSERT_EQ(QFGraphicsContext::getCurrentContext(), nullptr);
    // Beginning must raise the focus count by one, and ending must bring it back to this value.
    const int32_t focus = QFGraphicsContext::getFocusCount();
    QFTextBeginMeasuring();
    QFGraphicsContext* measuring = QFGraphicsContext::getCurrentContext();
    ASSERT_TRUE(measuring);
    EXPECT_EQ(QFGraphicsContext::getFocusCount(), focus + 1);
    ASSERT_TRUE(measuring->getTarget()->image);
    // The measuring image is 48 by 48 pixels.
    EXPECT_EQ(measuring->getTarget()->image->getWidth(), 48);
    EXPECT_EQ(measuring->getTarget()->image->getHeight(), 48);
    QFTextEndMeasuring();
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), nullptr);
    EXPECT_EQ(QFGraphicsContext::getFocusCount(), focus);

    // The same image again: it is made once per process.
    QFTextBeginMeasuring();
    // Pointer equality shows the second begin reuses the first context rather than building a new
    // one.
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), measuring);
    QFTextEndMeasuring();

    // Once the sheet's context is current, beginning measuring saves one state on that context
    // instead of switching to the image. Ending restores the state and leaves the sheet's context
    // current.
    QFContextSheet sheet(8, 8);
    const int32_t states = sheet->getStateCount();
    QFTextBeginMeasuring();
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), sheet.gc);
    EXPECT_EQ(sheet->getStateCount(), states + 1);
    QFTextEndMeasuring();
    EXPECT_EQ(QFGraphicsContext::getCurrentContext(), sheet.gc);
    EXPECT_EQ(sheet->getStateCount(), states);
}

TEST(QFTypographicLayout, OperationsOnlySubclassesAnswerRaise)
{
    QFTypographicLayout* layout = QFAutorelease(QFNew<QFTypographicLayout>());
    // Held as std::function so each operation can be handed to both raisedExceptionName and
    // raisedExceptionReason, which means every lambda runs twice.
    const std::function<void()> operations[] = {
        [&] { layout->replaceCharactersInRange(0, 0, QFSTR("x")); },
        [&] { layout->setCharacterFormatForRange(nullptr, 0, 1); },
        [&] { layout->getCharacterFormatAtIndex(0, nullptr); },
        [&] { layout->layoutCharacterRange(0, 0); },
        [&] { layout->getBoundingRect(); },
        [&] { layout->getLineRects(nullptr); },
        [&] { layout->getLineCount(); },
        [&] { layout->getLineIndexForCharacter(0); },
        [&] { layout->getCharacterRect(0); },
        // Ensuring lays out an invalid layout, which the base cannot do.
        [&] { layout->ensureLayout(); },
    };
    for (const auto& operation : operations) {
        EXPECT_EQ(raisedExceptionName(operation), "QFNotImplementedException");
        // Each raise must also carry a reason containing this phrase, not just the exception name.
        EXPECT_NE(raisedExceptionReason(operation).find("not implemented yet in"), std::string::npos);
    }
}

TEST(QFTypographicLayout, ANewLayoutHasOneUnboundedContainerPointingBack)
{
    QFTypographicLayout* layout = QFAutorelease(QFNew<QFTypographicLayout>());
    EXPECT_TRUE(layout->isEditable());
    // A new layout starts editable and not yet valid.
    EXPECT_FALSE(layout->isValid());
    QFLayoutContainer* container = layout->getContainer();
    ASSERT_TRUE(container);
    // Both the width and the height are compared with the same unbounded-width constant.
    EXPECT_EQ(container->getSize().width, kQFUnboundedLayoutWidth);
    EXPECT_EQ(container->getSize().height, kQFUnboundedLayoutWidth);
    EXPECT_EQ(container->getLayout(), layout);
    // The length of "abc" becomes the character range length of 3.
    layout->setString(QFSTR("abc"));
    EXPECT_EQ(layout->getCharacterRange().length, 3);
    // The stored string is mutable even though a constant string was passed in.
    EXPECT_TRUE(layout->getString()->isMutable());
    // Once a second container is added, getContainer answers null rather than picking one.
    layout->getContainers()->addObject(QFAutorelease(QFNew<QFLayoutContainer>()));
    EXPECT_EQ(layout->getContainer(), nullptr) << "only a single container is the container";
    // With no current context the layout has none. Once the sheet's context is current, the layout
    // reports that context.
    EXPECT_EQ(layout->getGraphicsContext(), nullptr);
    QFContextSheet sheet(4, 4);
    EXPECT_EQ(layout->getGraphicsContext(), sheet.gc);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
