// The plain look's answers: colours by control type, rectangles, sizes and alignments.

#include "Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFImage.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/QFTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Each test gets a fresh plain QFAppearance, made after the test font system is set up, because
// several answers are fonts or depend on font sizes.
class QFAppearanceRulesTest : public testing::Test {
protected:
    void SetUp() override
    {
        graphicsTestFontSystem();
        appearance = QFNew<QFAppearance>();
    }
    void TearDown() override { QFRelease(appearance); }

    // The colour's components as "r g b" rounded to thousandths.
    static std::string rgbOf(QFColor* color)
    {
        // A null colour prints "null", so a missing answer fails as a readable mismatch instead of
        // a crash.
        if (!color)
            return "null";
        char text[64];
        // Three decimals turn colours into exact strings to compare; for example, 1 prints as
        // "1.000".
        std::snprintf(text, sizeof text, "%.3f %.3f %.3f", color->getRedComponent(), color->getGreenComponent(),
            color->getBlueComponent());
        return text;
    }

    QFAppearance* appearance = nullptr;
};

// These are the expected colours as rgbOf prints them. LightWhite is the per-component midpoint of
// Light and White, for example (0.825 + 1) / 2 = 0.9125, shown as 0.913. Mid is the midpoint of
// Light and Dark, for example (0.825 + 0.6) / 2 = 0.7125, shown as 0.712.
constexpr const char* kAppearanceRulesWhite = "1.000 1.000 1.000";
constexpr const char* kAppearanceRulesBlack = "0.000 0.000 0.000";
constexpr const char* kAppearanceRulesLight = "0.825 0.850 0.800";
constexpr const char* kAppearanceRulesDark = "0.600 0.625 0.650";
constexpr const char* kAppearanceRulesLightWhite = "0.913 0.925 0.900";
constexpr const char* kAppearanceRulesMid = "0.712 0.738 0.725";

std::string rectText(QFRect r)
{
    char text[96];
    // %g drops trailing zeros, so whole numbers print as 20 and fractions as 21.5, matching the
    // expected strings.
    std::snprintf(text, sizeof text, "%g %g %g %g", r.x, r.y, r.width, r.height);
    return text;
}

TEST_F(QFAppearanceRulesTest, BackgroundColoursFollowTheFirstMatchingRow)
{
    struct Case {
        int32_t type;
        bool enabled, highlighted;
        const char* expected;
    };
    // Each row is one state of one type. Type 17 gives White when enabled and Light when disabled;
    // type 1 gives Light unhighlighted and LightWhite highlighted.
    const Case cases[] {
        { 39, false, false, kAppearanceRulesMid }, // the meter keeps its mid grey even disabled
        { 39, true, true, kAppearanceRulesMid },
        { 10, false, true, kAppearanceRulesDark }, // a pressed arrow is dark before the disabled rule
        { 13, true, true, kAppearanceRulesDark },
        { 1, false, false, kAppearanceRulesLight },
        { 1, true, true, kAppearanceRulesLightWhite },
        { 25, true, false, kAppearanceRulesLightWhite },
        { 9, true, false, kAppearanceRulesMid },
        { 16, true, false, kAppearanceRulesMid },
        { 17, true, false, kAppearanceRulesWhite },
        { 23, true, true, kAppearanceRulesWhite },
        { 17, false, false, kAppearanceRulesLight },
        { 7, true, false, kAppearanceRulesLight },
    };
    // Each failure names the case's type and both flags.
    for (const Case& c : cases)
        EXPECT_EQ(rgbOf(appearance->getBackgroundColorForControlType(c.type, c.enabled, c.highlighted)), c.expected)
            << "type " << c.type << " enabled " << c.enabled << " highlighted " << c.highlighted;
}

TEST_F(QFAppearanceRulesTest, FrameColoursFollowTheFirstMatchingRow)
{
    struct Case {
        int32_t type;
        bool enabled, highlighted;
        const char* expected;
    };
    // The disabled row comes first, so types 20 and 39 both give Light when disabled. When
    // enabled, type 20 is Dark highlighted and Black otherwise, and type 39 is Black highlighted
    // and White otherwise.
    const Case cases[] {
        { 20, false, true, kAppearanceRulesLight }, // disabled wins over every type
        { 39, false, true, kAppearanceRulesLight },
        { 2, true, false, kAppearanceRulesLightWhite },
        { 15, true, true, kAppearanceRulesLightWhite },
        { 8, true, false, kAppearanceRulesMid },
        { 20, true, true, kAppearanceRulesDark },
        { 20, true, false, kAppearanceRulesBlack },
        { 39, true, true, kAppearanceRulesBlack },
        { 39, true, false, kAppearanceRulesWhite },
        { 1, true, false, kAppearanceRulesLight },
    };
    for (const Case& c : cases)
        EXPECT_EQ(rgbOf(appearance->getFrameColorForControlType(c.type, c.enabled, c.highlighted)), c.expected)
            << "type " << c.type << " enabled " << c.enabled << " highlighted " << c.highlighted;
}

TEST_F(QFAppearanceRulesTest, NamedColoursAndTheirDerivedRoles)
{
    // Control and content backgrounds share Light; the menu selection and the focus ring share
    // Dark, with White text on the selected menu.
    EXPECT_EQ(rgbOf(appearance->getControlColor()), kAppearanceRulesLight);
    EXPECT_EQ(rgbOf(appearance->getContentBackgroundColor()), kAppearanceRulesLight);
    EXPECT_EQ(rgbOf(appearance->getWindowFrameColor()), kAppearanceRulesBlack);
    EXPECT_EQ(rgbOf(appearance->getMenuBackgroundColor()), kAppearanceRulesLightWhite);
    EXPECT_EQ(rgbOf(appearance->getSelectedMenuBackgroundColor()), kAppearanceRulesDark);
    EXPECT_EQ(rgbOf(appearance->getSelectedMenuTextColor()), kAppearanceRulesWhite);
    EXPECT_EQ(rgbOf(appearance->getFocusRingColor()), kAppearanceRulesDark);
    // For type 17 the selection is LightWhite, with Black selected text.
    EXPECT_EQ(rgbOf(appearance->getSelectionColorForControlType(17, true)), kAppearanceRulesLightWhite);
    EXPECT_EQ(rgbOf(appearance->getSelectedTextColorForControlType(17, true)), kAppearanceRulesBlack);
    // The plain look has no headline font.
    EXPECT_EQ(appearance->getHeadlineFont(), nullptr);
}

TEST_F(QFAppearanceRulesTest, TheColourDictionaryStoresByIdentifierAndAssertsItsArguments)
{
    QFColor* red = QFColor::createWithRedGreenBlue(1, 0, 0);
    appearance->setColorForIdentifier(red, QFSTR("alarm"));
    // The stored colour comes back as the same object; an unknown or null identifier gives null
    // rather than raising.
    EXPECT_EQ(appearance->getColorForIdentifier(QFSTR("alarm")), red);
    EXPECT_EQ(appearance->getColorForIdentifier(QFSTR("calm")), nullptr);
    EXPECT_EQ(appearance->getColorForIdentifier(nullptr), nullptr);
    // Each null argument raises, and the reason ends with the argument's name, so the two checks
    // tell the colour case from the identifier case.
    EXPECT_THAT(raisedExceptionReason([&] { appearance->setColorForIdentifier(nullptr, QFSTR("alarm")); }),
        testing::EndsWith(": color."));
    EXPECT_THAT(raisedExceptionReason([&] { appearance->setColorForIdentifier(red, nullptr); }),
        testing::EndsWith(": identifier."));
}

TEST_F(QFAppearanceRulesTest, BaseFontsAreTheTableFamiliesAndSizes)
{
    struct Case {
        QFFont* font;
        const char* family;
        float size;
    };
    // System and user fonts are both 12-point MS Sans Serif, the small system font is 10-point and
    // the fixed-width font is 12-point Courier.
    const Case cases[] {
        { appearance->getSystemFont(), "MS Sans Serif", 12 },
        { appearance->getSmallSystemFont(), "MS Sans Serif", 10 },
        { appearance->getUserFont(), "MS Sans Serif", 12 },
        { appearance->getFixedWidthFont(), "Courier", 12 },
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.font, nullptr) << c.family;
        EXPECT_STREQ(c.font->getFamilyName()->getCString(), c.family);
        // Exact float comparison holds because the sizes are whole numbers.
        EXPECT_EQ(c.font->getPointSize(), c.size);
    }
}

TEST_F(QFAppearanceRulesTest, TitleRectsByControlType)
{
    // Most rows share this rect: x 10, y 20, width 100, height 24.
    const QFRect r { 10, 20, 100, 24 };
    struct Case {
        int32_t type;
        QFRect rect;
        const char* expected;
    };
    // Worked against r: types 1 and 22 inset 4 across and 2 down (100 − 8 = 92, 24 − 4 = 20). Type
    // 4 further loses 24, the height, from the width (92 − 24 = 68). Type 2 moves right by 24 and
    // keeps the height. Type 8 insets 1 all round. Type 9 loses two 24-wide squares from 98 (98 −
    // 48 = 50). The vertical type 36 loses two 16-tall squares from 98 (66). Type 7 is unchanged.
    const Case cases[] {
        { 1, r, "14 22 92 20" },
        { 22, r, "14 22 92 20" },
        { 4, r, "14 22 68 20" }, // less the square arrow area
        { 24, r, "12 22 72 20" },
        { 2, r, "34 20 76 24" },
        { 8, r, "11 21 98 22" },
        { 9, r, "11 21 50 22" }, // the two arrow buttons at the end
        { 36, { 0, 0, 16, 100 }, "1 1 14 66" },
        { 7, r, "10 20 100 24" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(rectText(appearance->getTitleRectForControlType(c.type, c.rect)), c.expected) << "type " << c.type;
}

TEST_F(QFAppearanceRulesTest, KnobRectsByControlType)
{
    // For the arrow rows, both arrows sit at the far end: the right or down arrow takes the last
    // 16 (100 − 16 = 84), and the left or up arrow the 16 before it (68).
    struct Case {
        const char* name;
        int32_t type;
        QFRect rect;
        // value places the knob along its track and proportion sizes a scroller knob; rows that
        // don't use one pass 0.
        float value, proportion;
        const char* expected;
    };
    // The progress bar's inner 100 × 10 area at 1,1 fills 0.25 × 100 = 25. The vertical meter
    // fills 0.333 × 100 = 33.3, kept as 33 and ending at the bottom, so y = 1 + 100 − 33 = 68. The
    // slider's 10-pixel knob travels 50 − 10 = 40, so 0.5 gives x = 1 + 20 = 21.
    const Case cases[] {
        { "a progress bar's filled part", 8, { 0, 0, 102, 12 }, 0.25f, 0, "1 1 25 10" },
        { "a vertical meter's level, whole pixels from the bottom", 39, { 0, 0, 10, 102 }, 0.333f, 0, "1 68 8 33" },
        { "a horizontal meter's level", 39, { 0, 0, 102, 10 }, 0.5f, 0, "1 1 50 8" },
        { "a scroller knob never shorter than the thickness", 9, { 0, 0, 116, 16 }, 1, 0.01f, "69 1 14 14" },
        { "a vertical scroller knob by proportion", 36, { 0, 0, 16, 116 }, 0.5f, 0.5f, "1 21.5 14 41" },
        { "a slider's square knob", 14, { 0, 0, 52, 12 }, 0.5f, 0, "21 1 10 10" },
        { "a vertical slider's square knob", 16, { 0, 0, 12, 52 }, 1, 0, "1 41 10 10" },
        { "the left arrow sits with the right one at the end", 10, { 0, 0, 100, 16 }, 0, 0, "68 0 16 16" },
        { "the right arrow", 11, { 0, 0, 100, 16 }, 0, 0, "84 0 16 16" },
        { "the up arrow", 12, { 0, 0, 16, 100 }, 0, 0, "0 68 16 16" },
        { "the down arrow", 13, { 0, 0, 16, 100 }, 0, 0, "0 84 16 16" },
        { "another type keeps the rect", 1, { 1, 2, 3, 4 }, 0.5f, 0.5f, "1 2 3 4" },
    };
    // In the 116-long scrollers the arrows take the last 32, leaving a track from 1 to 83 (82
    // long). A 0.01 proportion would be under a pixel, so the knob is raised to the 14-pixel
    // thickness, and value 1 puts it at 83 − 14 = 69. Proportion 0.5 gives 41, and value 0.5
    // places it at 1 + 0.5 × (82 − 41) = 21.5.
    for (const Case& c : cases)
        EXPECT_EQ(rectText(appearance->getKnobRectForControlType(c.type, c.rect, c.value, c.proportion)), c.expected)
            << c.name;
}

TEST_F(QFAppearanceRulesTest, BordersContentAndFocusRects)
{
    // These types have a 1-pixel border, and their content rect is inset by it on every side: 10 −
    // 2 = 8.
    for (int32_t type : { 1, 2, 3, 4, 5, 8 }) {
        EXPECT_EQ(appearance->getBorderWidthForControlType(type, 0), 1.0f) << type;
        EXPECT_EQ(rectText(appearance->getContentRectForControlType(type, { 0, 0, 10, 10 })), "1 1 8 8") << type;
    }
    // These types keep the whole rect as content.
    for (int32_t type : { 0, 6, 9, 17, 42 })
        EXPECT_EQ(rectText(appearance->getContentRectForControlType(type, { 0, 0, 10, 10 })), "0 0 10 10") << type;
    // The focus ring sits 3 pixels outside the rect: 10 − 3 = 7 and 20 + 6 = 26.
    EXPECT_EQ(rectText(appearance->getFocusRingRectForControlType(1, { 10, 10, 20, 20 })), "7 7 26 26");
    EXPECT_EQ(rectText(appearance->getDrawingRectForControlType(17, { 10, 10, 20, 20 })), "10 10 20 20");
}

TEST_F(QFAppearanceRulesTest, TheErrorMarkOverlapsTheTopRightCorner)
{
    // For a 100 × 20 rect, the 13-pixel mark runs from 90 to 103 across and starts 5 above the
    // top.
    EXPECT_EQ(rectText(appearance->getErrorMarkRect(nullptr, 17, { 0, 0, 100, 20 })), "90 -5 13 13");
    QFImage* mark = appearance->getErrorMarkImage();
    ASSERT_NE(mark, nullptr);
    // A second call hands back the same image object.
    EXPECT_EQ(mark, appearance->getErrorMarkImage());
}

TEST_F(QFAppearanceRulesTest, TitledBordersAndTitleSizes)
{
    // One title line is the system font size plus 4, rounded down: 16 for the 12-point font.
    const float line = std::floor(appearance->getSystemFont()->getPointSize() + 4);
    // A non-empty title grows the box upward by that line, here to y 4 and height 66; an empty or
    // null title leaves the box unchanged.
    EXPECT_EQ(rectText(appearance->getTitledBorderRect(1, { 0, 20, 50, 50 }, QFSTR("Box"))),
        rectText({ 0, 20 - line, 50, 50 + line }));
    EXPECT_EQ(rectText(appearance->getTitledBorderRect(1, { 0, 20, 50, 50 }, QFSTR(""))), "0 20 50 50");
    EXPECT_EQ(rectText(appearance->getTitledBorderRect(1, { 0, 20, 50, 50 }, nullptr)), "0 20 50 50");

    QFFont* system = appearance->getSystemFont();
    const float width = system->getSizeOfString(QFSTR("Open")).width;
    const QFSize plain = appearance->getTitleSizeForString(QFSTR("Open"), nullptr, false);
    EXPECT_EQ(plain.height, 16); // the 12-pixel system font and 4
    // The plain width is the text width plus 18 and 8.
    EXPECT_EQ(plain.width, width + 18 + 8);
    const QFSize checked = appearance->getTitleSizeForString(QFSTR("Open"), nullptr, true);
    // Passing true adds 2 + 12 to the width.
    EXPECT_EQ(checked.width, plain.width + 2 + 12);
    // "-" is measured as a separator: a third of the 16-pixel line in height, with width padding
    // of 18 + 2 instead of 18 + 8.
    const QFSize separator = appearance->getTitleSizeForString(QFSTR("-"), nullptr, false);
    EXPECT_EQ(separator.height, 5); // 16 / 3 truncated
    EXPECT_EQ(separator.width, system->getSizeOfString(QFSTR("-")).width + 18 + 2);
}

TEST_F(QFAppearanceRulesTest, SizesSwitchesAndAlignments)
{
    // Alignment is 0 for types 17, 23, 24 and 43, and 2 for every other type tried, including 0
    // and 45.
    for (int32_t type : { 17, 23, 24, 43 })
        EXPECT_EQ(appearance->getDefaultTextAlignmentForControlType(type), 0) << type;
    for (int32_t type : { 0, 1, 7, 22, 41, 45 })
        EXPECT_EQ(appearance->getDefaultTextAlignmentForControlType(type), 2) << type;
    // These are fixed sizes of the plain look; 99999 is the maximum height for type 1.
    EXPECT_EQ(appearance->getPreferredSizeForControlType(1).width, 21);
    EXPECT_EQ(appearance->getMaximumSizeForControlType(1).height, 99999);
    EXPECT_EQ(appearance->getPressedTitleOffset().width, 1);
    // Scrollers are 16 thick, with their arrow buttons together at one end rather than at both.
    EXPECT_EQ(appearance->getHorizontalScrollerHeight(), 16);
    EXPECT_EQ(appearance->getVerticalScrollerWidth(), 16);
    EXPECT_TRUE(appearance->hasScrollerButtons());
    EXPECT_FALSE(appearance->hasScrollerArrowsAtBothEnds());
    EXPECT_FALSE(appearance->stretchesWindowBackgroundImage());
    EXPECT_FALSE(appearance->usesNativeMenus());
    EXPECT_EQ(appearance->getTableRowGradientHeight(), 20);
    // This is the same title and identifier as the first built-in in the registry tests.
    EXPECT_STREQ(appearance->getTitle()->getCString(), "Simple Appearance");
    EXPECT_STREQ(appearance->getIdentifier()->getCString(), "SimpleAppearance");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
