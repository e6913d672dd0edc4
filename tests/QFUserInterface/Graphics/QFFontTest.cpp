// Fonts through their process-wide caches: keys, stock fonts, traits, metrics and measuring.
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFFontDescription.h"

#include "Platform/Text/QFPlatformFont.h"
#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Every test starts from the prepared font setup and ends by emptying the font caches, so a font
// cached in one test is never the pointer another test compares.
class QFFontTest : public testing::Test {
protected:
    void SetUp() override { graphicsTestFontSystem(); }
    void TearDown() override { QFFont::releaseCaches(); }

    static QFFont* font(const char* family, int32_t flags, float size)
    {
        return QFFont::getFontWithNameFlagsSize(QFString::createWithCString(family), flags, size);
    }
    // The face file name shows which file a family resolved to, e.g. Arial to
    // LiberationSans-Regular.ttf.
    static std::string face(QFFont* f) { return f->getPlatformFont()->getFaceFileName(); }
};

// Rounds to four decimals so metrics compare exactly with the tables' values: 10.86327 becomes
// 108632.7, rounds to 108633 and divides back to 10.8633.
float rounded(float value)
{
    return std::round(value * 10000.0f) / 10000.0f;
}

TEST_F(QFFontTest, NamedFontsAreOneCacheEntryPerFamilyFlagsAndExactSize)
{
    QFFont* bold12 = font("Arial", 1, 12);
    ASSERT_TRUE(bold12);
    // Same family, flags and size give the very same object, since pointers are compared.
    EXPECT_EQ(font("Arial", 1, 12), bold12);
    // Flags beyond bold and italic are part of the key but not of the font.
    EXPECT_NE(font("Arial", 5, 12), bold12);
    // E.g. key 5 reports trait 1, the same trait as the key 1 it differs from.
    EXPECT_EQ(font("Arial", 5, 12)->getTraits(), 1);
    // Named fonts do not truncate the size: 12.5 is its own key and keeps its fraction.
    EXPECT_NE(font("Arial", 1, 12.5f), bold12);
    EXPECT_EQ(font("Arial", 1, 12.5f)->getPointSize(), 12.5f);
    EXPECT_NE(font("Arial", 0, 12), bold12);
}

TEST_F(QFFontTest, SizesThatAreNotPositiveAndFiniteGiveNoFont)
{
    for (float size : { 0.0f, -3.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() }) {
        SCOPED_TRACE(size);
        EXPECT_EQ(font("Arial", 0, size), nullptr);
    }
    // The system and variable-pitch getters refuse bad sizes too; -1 is refused even though 0
    // means the default size.
    EXPECT_EQ(QFFont::getSystemFontOfSize(-1.0f), nullptr);
    EXPECT_EQ(QFFont::getVariableFontOfSize(std::numeric_limits<float>::quiet_NaN()), nullptr);
}

TEST_F(QFFontTest, SystemFontsAreKeyedByTheTruncatedSizeAndTakeArialBelowTwelve)
{
    struct Case {
        float size;
        const char* family;
        const char* face;
        float pointSize;
    };
    // 11 takes the Arial rule and so the Liberation Sans face; 0 gives the default 11-point font
    // but stays MS Shell Dlg; 20.5 keeps its fraction as the point size.
    const Case cases[] = {
        { 11.0f, "Arial", "LiberationSans-Regular.ttf", 11.0f },
        { 12.0f, "MS Shell Dlg", "tahoma.ttf", 12.0f },
        { 0.0f, "MS Shell Dlg", "tahoma.ttf", 11.0f },
        { 20.5f, "MS Shell Dlg", "tahoma.ttf", 20.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QFFont* f = QFFont::getSystemFontOfSize(c.size);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->getFamilyName()->isEqual(QFString::createWithCString(c.family)));
        EXPECT_EQ(face(f), c.face);
        EXPECT_EQ(f->getPointSize(), c.pointSize);
        EXPECT_EQ(f->getTraits(), 0);
    }
    // 11 came first, so 11.9 shares its entry; Arial at 11 is the named cache's font too.
    EXPECT_EQ(QFFont::getSystemFontOfSize(11.9f), QFFont::getSystemFontOfSize(11.0f));
    // The system font below twelve is the same object the named cache holds for Arial at 11 with
    // no flags.
    EXPECT_EQ(QFFont::getSystemFontOfSize(11.0f), font("Arial", 0, 11));
    EXPECT_EQ(QFFont::getSystemFont(), QFFont::getSystemFontOfSize(0.0f));
}

TEST_F(QFFontTest, TheFirstRequestOfATruncatedSizeDecidesTheSystemFont)
{
    // Here 11.9 comes first, so the entry for 11 holds an 11.9-point font and a later request for
    // 11 returns it; TearDown's cache release keeps the previous test's 11-point entry out.
    QFFont* first = QFFont::getSystemFontOfSize(11.9f);
    EXPECT_EQ(first->getPointSize(), 11.9f);
    EXPECT_EQ(QFFont::getSystemFontOfSize(11.0f), first);
}

TEST_F(QFFontTest, VariablePitchFontsAreTheSansSerifStockFontWithTheirOwnCache)
{
    // Size 0 gives the 11-point stock font, as it does for the system font.
    QFFont* stock = QFFont::getVariableFontOfSize(0.0f);
    ASSERT_TRUE(stock);
    EXPECT_TRUE(stock->getFamilyName()->isEqual(QFSTR("MS Sans Serif")));
    EXPECT_EQ(stock->getPointSize(), 11.0f);
    // No Arial rule below twelve, and not the system font's entry.
    QFFont* eleven = QFFont::getVariableFontOfSize(11.0f);
    EXPECT_EQ(face(eleven), "tahoma.ttf");
    EXPECT_NE(eleven, QFFont::getSystemFontOfSize(11.0f));
    EXPECT_EQ(QFFont::getVariableFontOfSize(11.5f), eleven);
}

TEST_F(QFFontTest, TraitsFollowTheFlagsAndAddUp)
{
    struct Case {
        int32_t flags;
        int32_t adding;
        int32_t expected;
    };
    // Each row is flags, traits to add and the expected traits; 1 is bold and 2 italic, and adding
    // combines them, so 2 plus 1 gives 3 and 1 plus 1 stays 1.
    const Case cases[] = {
        { 0, 1, 1 },
        { 2, 1, 3 }, // italic plus bold
        { 1, 1, 1 }, // already bold: the font itself
        { 3, 2, 3 },
        { 1, 2, 3 },
        { 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags * 10 + c.adding);
        QFFont* f = font("Arial", c.flags, 12);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->getTraits(), c.flags);
        QFFont* added = f->getFontByAddingTraits(c.adding);
        EXPECT_EQ(added->getTraits(), c.expected);
        EXPECT_EQ(added->getPointSize(), 12.0f);
        // The result is the cached entry for the expected flags at the same size, not a new
        // object.
        EXPECT_EQ(added, font("Arial", c.expected, 12));
    }
    QFFont* boldItalic = font("Arial", 3, 12);
    // getFontWithSize keeps both traits and goes through the same cache.
    EXPECT_EQ(boldItalic->getFontWithSize(20), font("Arial", 3, 20));
    EXPECT_EQ(boldItalic->getFontWithSize(20)->getTraits(), 3);
}

TEST_F(QFFontTest, UnknownFamiliesFallBackToTheGenericSansSerifFace)
{
    QFFont* f = font("NoSuchFamily", 0, 12);
    ASSERT_TRUE(f);
    // The face falls back to Liberation Sans while the reported family stays the name asked for.
    EXPECT_EQ(face(f), "LiberationSans-Regular.ttf");
    EXPECT_TRUE(f->getFamilyName()->isEqual(QFSTR("NoSuchFamily")));
}

TEST_F(QFFontTest, MetricsAreTheCellMetricsOfTheFace)
{
    struct Case {
        const char* family;
        float size;
        float ascender;
        float descender;
        float lineHeight;
    };
    // Values are for each face at its size, rounded to four decimals; the line height is measured
    // on a single "x".
    const Case cases[] = {
        { "Arial", 12, 10.8633f, 1.1367f, 13.4063f },
        { "Tahoma", 11, 11.0054f, -0.0054f, 13.2773f },
        { "Courier New", 12, 9.9902f, 2.0098f, 13.5938f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        QFFont* f = font(c.family, 0, c.size);
        EXPECT_EQ(rounded(f->getAscender()), c.ascender);
        EXPECT_EQ(rounded(f->getDescender()), c.descender);
        EXPECT_EQ(rounded(f->getSizeOfString(QFSTR("x")).height), c.lineHeight);
    }
}

TEST_F(QFFontTest, StringsMeasureTheirAdvancesAndWholeLines)
{
    QFFont* arial = font("Arial", 0, 12);
    struct Case {
        const char16_t* text;
        float width;
        float lines;
    };
    // The height of n lines is expected to be n times the platform line height, narrowed from
    // double to float.
    const float line = float(arial->getPlatformFont()->getLineHeight());
    const Case cases[] = {
        { u"", 0.0f, 0.0f },
        { u"The quick brown fox", 107.3848f, 1.0f },
        { u"AV", 16.0078f, 1.0f },
        { u"a\nbb", 0.0f, 2.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.text).size());
        QFString* text = QFString::createWithCharactersAndLength(c.text, int32_t(std::u16string(c.text).size()));
        const QFSize size = arial->getSizeOfString(text);
        // Empty text (and null, below) measures 0 wide and 12 high, which is the font's size, not
        // its 13.4063 line height.
        if (c.lines == 0.0f) {
            EXPECT_EQ(size.width, 0.0f);
            EXPECT_EQ(size.height, 12.0f);
            continue;
        }
        // A width of 0 in the table means the width is not checked, as for the two-line text.
        if (c.width > 0.0f) {
            EXPECT_EQ(rounded(size.width), c.width);
        }
        EXPECT_FLOAT_EQ(size.height, c.lines * line);
    }
    EXPECT_EQ(arial->getSizeOfString(nullptr).width, 0.0f);
    EXPECT_EQ(arial->getSizeOfString(nullptr).height, 12.0f);
}

TEST_F(QFFontTest, CharacterWidthsAddUpToTheStringEvenAcrossSurrogates)
{
    QFFont* arial = font("Arial", 0, 12);
    // A pair (U+1F600) and a lone high surrogate among letters.
    const std::u16string cases[] = { u"AV", u"a\U0001F600b", u"x\xD800y", u"\xD800" };
    for (const std::u16string& text : cases) {
        SCOPED_TRACE(text.size());
        float sum = 0.0f;
        // Each code unit is measured with the unit after it, the last with 0; the sum must match
        // the whole string within 1/1024.
        for (size_t i = 0; i < text.size(); i++)
            sum += arial->getSizeOfCharacter(text[i], i + 1 < text.size() ? text[i + 1] : 0).width;
        const QFSize whole = arial->getSizeOfString(QFString::createWithCharactersAndLength(text.data(), int32_t(text.size())));
        EXPECT_NEAR(sum, whole.width, 1.0f / 1024);
    }
    // The second half of a pair measures nothing (a lone low surrogate cannot be told from it
    // by its next character, so it measures nothing either); a lone high surrogate is U+FFFD.
    EXPECT_EQ(arial->getSizeOfCharacter(0xDE00, 'b').width, 0.0f);
    EXPECT_EQ(arial->getSizeOfCharacter(0xD800, 'y').width, arial->getSizeOfCharacter(0xFFFD, 'y').width);
    // U+FFFD has a positive width in this face, so the equality above does not hold merely as 0 =
    // 0.
    EXPECT_GT(arial->getSizeOfCharacter(0xFFFD, 0).width, 0.0f);
}

TEST_F(QFFontTest, ReleasingTheCachesMakesFontsAgain)
{
    QFFont* before = font("Arial", 0, 13);
    // The extra retain keeps the old font alive past the release, so its address cannot be reused
    // by the new font and the pointer comparison means something; the release below balances it.
    before->retain();
    QFFont::releaseCaches();
    QFFont* after = font("Arial", 0, 13);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->getPointSize(), 13.0f);
    before->release();
}

} // namespace

namespace {

class QFFontDescriptionTest : public testing::Test {
protected:
    void SetUp() override { graphicsTestFontSystem(); }
    // The default rendering style is process-wide and the archive test sets it to 2, so it is put
    // back to 0 here.
    void TearDown() override
    {
        QFFont::releaseCaches();
        QFCharacterFormat::setDefaultRenderingStyle(0);
    }
};

TEST_F(QFFontDescriptionTest, DescriptionsResolveTheirFontOnceUntilTheyChange)
{
    QFFont* italic = QFFont::getFontWithNameFlagsSize(QFSTR("Tahoma"), 2, 11);
    // The description belongs to the font: asking twice returns the same object.
    QFFontDescription* description = italic->getFontDescription();
    EXPECT_EQ(italic->getFontDescription(), description);
    EXPECT_TRUE(description->getName()->isEqual(QFSTR("Tahoma")));
    EXPECT_EQ(description->getHeight(), 11.0f);
    EXPECT_EQ(description->getStyle(), 2);
    EXPECT_EQ(description->getFont(), italic);
    // Changing the style makes the description resolve again, now to the cached Tahoma 11 with
    // flags 3.
    description->setStyle(3);
    EXPECT_EQ(description->getFont(), QFFont::getFontWithNameFlagsSize(QFSTR("Tahoma"), 3, 11));
    // A height of 0 resolves to no font, as the named getter refuses that size.
    description->setHeight(0);
    EXPECT_EQ(description->getFont(), nullptr) << "no font of height 0";
    QFFontDescription* empty = QFAutorelease(QFNew<QFFontDescription>());
    EXPECT_EQ(empty->getFont(), nullptr);
}

TEST_F(QFFontDescriptionTest, CharacterFormatsKeepTheirFontThroughArchives)
{
    // Set before initWithFont so the new format takes it as its rendering style.
    QFCharacterFormat::setDefaultRenderingStyle(2);
    QFFont* bold = QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 1, 12);
    QFCharacterFormat* format = QFAutorelease(QFNew<QFCharacterFormat>());
    format->initWithFont(bold);
    EXPECT_EQ(format->getRenderingStyle(), 2);
    // A format made from a font alone starts with opaque black text.
    EXPECT_EQ(format->getTextColor()->getRedComponent(), 0.0f);
    EXPECT_EQ(format->getTextColor()->getAlphaComponent(), 1.0f);
    EXPECT_EQ(format->getFontDescription(), bold->getFontDescription());
    format->setTextColor(QFColor::createWithRedGreenBlue(1, 0, 0));
    // Keyed archives (UI files) carry formats; the description brings the cached font back.
    QFCoder* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    // The format is written and read back through the same archiver object.
    QFData* data = archiver->getDataForRootObject(format);
    ASSERT_TRUE(data);
    auto* read = static_cast<QFCharacterFormat*>(archiver->getRootObjectForData(data));
    ASSERT_TRUE(read && read->isMemberOfClassWithName(QFSTR("QFCharacterFormat")));
    // The read format's description resolves through the cache to the same bold font pointer, not
    // a copy of it.
    EXPECT_EQ(read->getFont(), bold) << "the cached font of the description";
    EXPECT_EQ(read->getRenderingStyle(), 2);
    EXPECT_TRUE(read->isEqual(format));
    read->setRenderingStyle(1);
    EXPECT_TRUE(read->isEqual(format)) << "the style is not compared";
    // A different text colour, unlike the style, makes the formats unequal.
    read->setTextColor(QFColor::createWithRedGreenBlue(0, 0, 1));
    EXPECT_FALSE(read->isEqual(format));
    // Bindings reach the font by name.
    EXPECT_TRUE(format->respondsToSelector("setFont"));
    QFFont* italic = QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 2, 12);
    // Setting the key "font" replaces the font through key-value coding, and the description
    // follows with style 2.
    format->setValueForKey(italic, QFSTR("font"));
    EXPECT_EQ(format->getFont(), italic);
    EXPECT_EQ(format->getValueForKey(QFSTR("font")), italic);
    EXPECT_EQ(format->getFontDescription()->getStyle(), 2);
    // Comparing with null or with an object that is not a format gives false.
    EXPECT_FALSE(format->isEqual(nullptr));
    EXPECT_FALSE(format->isEqual(bold));
}

} // namespace

namespace {

// Archives are outside data: a format whose description cannot give a font stays without one,
// and one without a description is refused with a clear error.
TEST_F(QFFontDescriptionTest, DamagedCharacterFormatArchivesGiveNoFontOrAClearError)
{
    struct Case {
        const char* name; // null: the description has no name
        float height;
        bool hasFont;
    };
    // Only the first row resolves; a missing name, or a zero, negative, NaN or infinite height,
    // leaves the read format without a font.
    const Case cases[] = {
        { "Arial", 12, true }, { nullptr, 12, false }, { "Arial", 0, false }, { "Arial", -3, false },
        { "Arial", NAN, false }, { "Arial", INFINITY, false },
    };
    QFCoder* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(no name)") + " " + std::to_string(c.height));
        QFFontDescription* description = QFAutorelease(QFNew<QFFontDescription>());
        description->setName(c.name ? QFString::createWithCString(c.name) : nullptr);
        description->setHeight(c.height);
        QFCharacterFormat* format = QFAutorelease(QFNew<QFCharacterFormat>());
        // The description is set by key with no font behind it, so the archive carries only the
        // description.
        format->setValueForKey(description, QFSTR("fontDescription"));
        QFData* data = archiver->getDataForRootObject(format);
        ASSERT_TRUE(data);
        QFCharacterFormat* read = nullptr;
        // An empty exception name means reading raised nothing, even for the descriptions that
        // give no font.
        EXPECT_EQ(raisedExceptionName([&] { read = static_cast<QFCharacterFormat*>(archiver->getRootObjectForData(data)); }), "");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->getFont() != nullptr, c.hasFont);
    }
    QFCharacterFormat* bare = QFAutorelease(QFNew<QFCharacterFormat>());
    QFData* data = archiver->getDataForRootObject(bare);
    ASSERT_TRUE(data);
    // A separate unarchiver is used so its error can be read after the failed read.
    QFKeyValueUnarchiver* unarchiver = QFAutorelease(QFNew<QFKeyValueUnarchiver>());
    EXPECT_EQ(unarchiver->getRootObjectForData(data), nullptr);
    auto* error = dynamic_cast<QFException*>(unarchiver->getError());
    ASSERT_TRUE(error);
    EXPECT_NE(std::string(error->getReason()->getCString()).find("_fontDescription"), std::string::npos);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
