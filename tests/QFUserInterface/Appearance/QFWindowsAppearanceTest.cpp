// The classic look's identity, fonts, colours from the scheme and their cache, rectangle rules,
// bevels, titled borders, backgrounds, menu pieces and the divider grip, pixel for pixel with
// antialiasing off.

#include "Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Appearance/QFWindowsAppearance.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "Platform/Scheme/QFPlatformSystemScheme.h"
#include "Platform/Text/QFPlatformFont.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The classic scheme's pixels, opaque.
constexpr uint32_t kClassicFace = 0xFFD4D0C8;
constexpr uint32_t kClassicShadow = 0xFF808080;
constexpr uint32_t kClassicDarkShadow = 0xFF404040;
constexpr uint32_t kClassicHighlight = 0xFFFFFFFF;
// Same value as kClassicFace in the reset scheme; the menu checks use this name wherever they
// expect the menu entry.
constexpr uint32_t kClassicMenu = 0xFFD4D0C8;

// Each test gets a new classic appearance made right after the scheme is reset. The scheme is
// reset again at teardown, so a test that calls QFPlatformSetSystemColor does not change the
// colours the next test sees.
class QFWindowsAppearanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        graphicsTestFontSystem();
        // The reset comes before the appearance is made, so every colour the appearance builds or
        // caches starts from the default classic scheme.
        QFPlatformResetSystemColors();
        appearance = QFNew<QFWindowsAppearance>();
    }
    void TearDown() override
    {
        QFRelease(appearance);
        // The appearance is released first, and only then is the scheme reset.
        QFPlatformResetSystemColors();
    }

    /** The pixel a fill in the colour leaves. */
    static uint32_t pixelOf(QFColor* color)
    {
        // A 1 × 1 fill turns a colour into the opaque ARGB word the kClassic constants use, so
        // colours are compared by what they paint and not by their float components.
        QFContextSheet sheet(1, 1);
        sheet->setColor(color);
        sheet->fillRect(0, 0, 1, 1);
        return sheet.pixel(0, 0);
    }

    // Made with QFNew in SetUp and released in TearDown, so each test owns exactly one.
    QFWindowsAppearance* appearance = nullptr;
};

// Builds the mask a sheet should have: one string per row y and one character per column x, '#'
// where the predicate holds and '.' elsewhere. For example, width 3, height 2 and a predicate of x
// == 1 give { ".#.", ".#." }.
std::vector<std::string> classicPicture(int32_t width, int32_t height, const std::function<bool(int32_t, int32_t)>& inked)
{
    std::vector<std::string> rows(size_t(height), std::string(size_t(width), '.'));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            if (inked(x, y))
                rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

TEST_F(QFWindowsAppearanceTest, IdentityMetricsAndFonts)
{
    EXPECT_STREQ(appearance->getTitle()->getCString(), "Windows");
    EXPECT_STREQ(appearance->getIdentifier()->getCString(), "WindowsAppearance");
    EXPECT_EQ(appearance->getCheckBoxSize(), 13.0f);
    EXPECT_EQ(appearance->getHorizontalScrollerHeight(), 16.0f);
    EXPECT_EQ(appearance->getVerticalScrollerWidth(), 16.0f);
    EXPECT_EQ(appearance->getTextMargin(), 4.0f);
    EXPECT_TRUE(appearance->usesNativeMenus());
    // The pixel tests below expect the unthemed, classic drawing path.
    EXPECT_FALSE(QFWindowsThemesActive());

    // One interface font for every text role, resolved by the font aliases.
    QFFont* font = appearance->getSystemFont();
    ASSERT_TRUE(font);
    // Pointer equality: the small system font and the user font are the very object the system
    // font is.
    EXPECT_EQ(appearance->getSmallSystemFont(), font);
    EXPECT_EQ(appearance->getUserFont(), font);
    EXPECT_STREQ(font->getFamilyName()->getCString(), "MS Shell Dlg");
    EXPECT_EQ(font->getPointSize(), 11.0f);
    EXPECT_EQ(font->getPlatformFont()->getFaceFileName(), "tahoma.ttf");

    // The fixed-width font is fixed-pitch: narrow and wide letters take the same room.
    QFFont* fixed = appearance->getFixedWidthFont();
    ASSERT_TRUE(fixed);
    // The classic appearance hands out the same fixed-width font object as a plain QFAppearance.
    EXPECT_EQ(fixed, QFAutorelease(QFNew<QFAppearance>())->getFixedWidthFont());
    EXPECT_EQ(fixed->getPointSize(), 12.0f);
    // Four narrow and four wide letters measure the same only when every glyph has the same
    // advance.
    EXPECT_FLOAT_EQ(fixed->getSizeOfString(QFSTR("iiii")).width, fixed->getSizeOfString(QFSTR("MMMM")).width);
}

TEST_F(QFWindowsAppearanceTest, ColoursComeFromTheClassicScheme)
{
    QFColor* black = QFAutorelease(QFNew<QFAppearance>())->getBlackColor();
    struct Case {
        const char* operation;
        QFColor* color;
        uint32_t pixel;
    };
    // The first integer of the ...ForControlType getters is the control type, and the flags change
    // the answer only where a pair of cases shows it. For example, type 20's frame is black with
    // the first flag true and shadow grey with it false.
    const Case cases[] {
        { "control", appearance->getControlColor(), kClassicFace },
        { "window frame", appearance->getWindowFrameColor(), 0xFF000000 },
        { "background", appearance->getBackgroundColorForControlType(17, false, true), 0xFFFFFFFF },
        { "frame of a triangle", appearance->getFrameColorForControlType(20, true, false), 0xFF000000 },
        { "frame of a disabled triangle", appearance->getFrameColorForControlType(20, false, false), 0xFF808080 },
        { "frame of a level meter", appearance->getFrameColorForControlType(39, true, true), kClassicFace },
        { "text", appearance->getTextColorForControlType(1, true, true), 0xFF000000 },
        { "disabled text", appearance->getTextColorForControlType(1, false, false), 0xFF808080 },
        { "selected text background", appearance->getSelectedTextBackgroundColorForControlType(17, true), 0xFF0A246A },
        { "selection", appearance->getSelectionColorForControlType(17, false), 0xFF0A246A },
        { "selected text", appearance->getSelectedTextColorForControlType(17, true), 0xFFFFFFFF },
        { "light border", appearance->getLightBorderColor(), 0xFFD4D0C8 },
        { "accent", appearance->getAccentColor(), 0xFF000000 },
        { "menu background", appearance->getMenuBackgroundColor(), kClassicMenu },
        { "menu text", appearance->getMenuTextColor(), 0xFF000000 },
        { "selected menu text", appearance->getSelectedMenuTextColor(), 0xFFFFFFFF },
        { "selected menu background", appearance->getSelectedMenuBackgroundColor(), 0xFF0A246A },
        { "dark grey", appearance->getDarkGrayColor(), kClassicDarkShadow },
        { "light grey", appearance->getLightGrayColor(), kClassicShadow },
        { "black", appearance->getBlackColor(), 0xFF000000 },
        { "white", appearance->getWhiteColor(), 0xFFFFFFFF },
        { "content background", appearance->getContentBackgroundColor(), 0xFFFFFFFF },
    };
    // ASSERT stops the test at a null colour, before pixelOf would try to fill with it.
    for (const Case& c : cases) {
        ASSERT_TRUE(c.color) << c.operation;
        EXPECT_EQ(pixelOf(c.color), c.pixel) << c.operation;
    }
    // The classic black is the same object a plain QFAppearance gives, not a scheme colour of its
    // own.
    EXPECT_EQ(appearance->getBlackColor(), black);
}

TEST_F(QFWindowsAppearanceTest, AColourIsMadeAgainOnlyWhenTheSchemeChanges)
{
    QFColor* face = appearance->getControlColor();
    // A second call returns the cached object, not an equal new one.
    EXPECT_EQ(appearance->getControlColor(), face);
    // Operations handing out the same system colour share its entry.
    EXPECT_EQ(appearance->getFrameColorForControlType(39, true, false), face);
    // Both getters hand out the scheme's selection colour, which is 0xFF0A246A in the previous
    // test, through one shared cache entry.
    EXPECT_EQ(appearance->getSelectedMenuBackgroundColor(), appearance->getSelectedTextBackgroundColorForControlType(0, true));

    face->retain();
    const int32_t held = face->getRetainCount();
    // Only the colour bytes are kept, so 0x336699 paints as 0xFF336699.
    QFPlatformSetSystemColor(QFPlatformSystemColorButtonFace, 0x336699);
    QFColor* changed = appearance->getControlColor();
    EXPECT_NE(changed, face);
    // Each component is its byte over 255. For example, 0x33 is 51, which gives 0.2.
    EXPECT_FLOAT_EQ(changed->getRedComponent(), 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(changed->getGreenComponent(), 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(changed->getBlueComponent(), 0x99 / 255.0f);
    EXPECT_EQ(face->getRetainCount(), held - 1) << "the cache lets the old colour go";
    // The new colour is cached in turn until the scheme changes again.
    EXPECT_EQ(appearance->getControlColor(), changed);
    face->release();

    // Back to the value it was first made from: another new colour, not the old one.
    QFPlatformResetSystemColors();
    EXPECT_EQ(pixelOf(appearance->getControlColor()), kClassicFace);
}

TEST_F(QFWindowsAppearanceTest, TheSchemeHoldsOnlyItsOwnIndices)
{
    // Indices -1, 31 and 1000 are outside the table. The write is ignored and the read gives 0, so
    // the loop's 0x123456 never comes back.
    for (int32_t index : { -1, 31, 1000 }) {
        QFPlatformSetSystemColor(index, 0x123456);
        EXPECT_EQ(QFPlatformGetSystemColor(index), 0u) << index;
    }
    QFPlatformSetSystemColor(QFPlatformSystemColorWindow, 0xAB123456);
    EXPECT_EQ(QFPlatformGetSystemColor(QFPlatformSystemColorWindow), 0x123456u) << "only the colour bytes";
    EXPECT_EQ(QFPlatformGetSystemMetric(QFPlatformSystemMetricVerticalThumbHeight), 16);
    EXPECT_EQ(QFPlatformGetSystemMetric(QFPlatformSystemMetricHorizontalScrollArrowWidth), 16);
    // Metric index 0 reads as 0.
    EXPECT_EQ(QFPlatformGetSystemMetric(0), 0);
}

TEST_F(QFWindowsAppearanceTest, RectangleRules)
{
    struct Case {
        const char* rule;
        QFRect result, expected;
    };
    // The button spans x 10..69 and y 20..43. The push-button and drawing-rect cases are worked
    // from it.
    const QFRect button { 10, 20, 60, 24 };
    // Worked numbers: a 100 × 16 horizontal track loses 32 (twice the 16-pixel thickness) from its
    // width, and the vertical track loses it from its height. The pull-down moves in 3 and 2 and
    // shrinks 20 × 4. The progress bar and level meter move in 2 on every side. The drawing rect
    // grows 3 on every side. The knob is a 16 × 16 square at the far end, x 84..99. A titled
    // etched border rises 5 and grows 5 taller. An empty title, or a lowered kind, leaves the rect
    // as given.
    const Case cases[] {
        { "horizontal scroller track", appearance->getTitleRectForControlType(9, { 0, 0, 100, 16 }), { 0, 0, 68, 16 } },
        { "vertical scroller track", appearance->getTitleRectForControlType(9, { 0, 0, 16, 100 }), { 0, 0, 16, 68 } },
        { "pull-down title", appearance->getTitleRectForControlType(5, { 0, 0, 90, 21 }), { 3, 2, 70, 17 } },
        { "progress bar", appearance->getTitleRectForControlType(8, { 0, 0, 100, 12 }), { 2, 2, 96, 8 } },
        { "level meter", appearance->getTitleRectForControlType(39, { 5, 5, 10, 80 }), { 7, 7, 6, 76 } },
        { "push button (base)", appearance->getTitleRectForControlType(1, button), QFExpandRect({ 14, 20, 52, 24 }, -2) },
        { "drawing rect", appearance->getDrawingRectForControlType(1, button), { 7, 17, 66, 30 } },
        { "knob (base)", appearance->getKnobRectForControlType(11, { 0, 0, 100, 16 }, 0, 0), { 84, 0, 16, 16 } },
        { "titled etched border", appearance->getTitledBorderRect(3, button, QFSTR("Group")), { 10, 15, 60, 29 } },
        { "etched border without title", appearance->getTitledBorderRect(3, button, QFSTR("")), button },
        { "lowered border with title", appearance->getTitledBorderRect(2, button, QFSTR("Group")), button },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(QFEqualRects(c.result, c.expected))
            << c.rule << ": " << c.result.x << ", " << c.result.y << ", " << c.result.width << " x " << c.result.height;

    // Both sizes use the same string, font and check flag, so the two-pixel differences come from
    // the appearance alone.
    const QFSize plain = QFAutorelease(QFNew<QFAppearance>())->getTitleSizeForString(QFSTR("Open"), appearance->getSystemFont(), true);
    const QFSize classic = appearance->getTitleSizeForString(QFSTR("Open"), appearance->getSystemFont(), true);
    EXPECT_EQ(classic.width, plain.width + 2) << "the wider text margin counts with a check column";
    EXPECT_EQ(classic.height, plain.height + 2);
}

TEST_F(QFWindowsAppearanceTest, TheBevelOfEachBorderKind)
{
    // Probes on a 10 × 8 rect at (4, 4): outer top-left, outer bottom-right, inner top-left,
    // inner bottom-right frames; 0 where nothing is drawn.
    struct Case {
        int32_t kind;
        // Expected colour of each frame of the bevel; 0 means the frame is not drawn there.
        uint32_t outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
    };
    // Kinds 2 and 8 are the same sunken bevel, and kind 3 is etched. Kinds 4–7, 9 and 12 are
    // raised: face, dark shadow, highlight, shadow. Kinds 0, 10 and 13 draw nothing.
    const Case cases[] {
        { 1, kClassicShadow, kClassicShadow, 0, 0 },
        { 2, kClassicShadow, kClassicHighlight, kClassicDarkShadow, kClassicFace },
        { 8, kClassicShadow, kClassicHighlight, kClassicDarkShadow, kClassicFace },
        { 3, kClassicShadow, kClassicHighlight, kClassicHighlight, kClassicShadow },
        { 4, kClassicFace, kClassicDarkShadow, kClassicHighlight, kClassicShadow },
        { 5, kClassicFace, kClassicDarkShadow, kClassicHighlight, kClassicShadow },
        { 6, kClassicFace, kClassicDarkShadow, kClassicHighlight, kClassicShadow },
        { 7, kClassicFace, kClassicDarkShadow, kClassicHighlight, kClassicShadow },
        { 9, kClassicFace, kClassicDarkShadow, kClassicHighlight, kClassicShadow },
        { 12, kClassicFace, kClassicDarkShadow, kClassicHighlight, kClassicShadow },
        { 0, 0, 0, 0, 0 },
        { 10, 0, 0, 0, 0 },
        { 13, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        // Two spare pixels on every side show whether anything is drawn outside the rect.
        QFContextSheet sheet(18, 16);
        appearance->drawBorder(sheet.gc, c.kind, { 4, 4, 10, 8 });
        // The rect covers x 4..13 and y 4..11. The outer frame sits on those edges, and the inner
        // frame sits one pixel in, at x 5 and 12 and y 5 and 10.
        EXPECT_EQ(sheet.pixel(4, 8), c.outerTopLeft);
        EXPECT_EQ(sheet.pixel(8, 4), c.outerTopLeft);
        EXPECT_EQ(sheet.pixel(13, 8), c.outerBottomRight);
        EXPECT_EQ(sheet.pixel(8, 11), c.outerBottomRight);
        EXPECT_EQ(sheet.pixel(5, 8), c.innerTopLeft);
        EXPECT_EQ(sheet.pixel(8, 5), c.innerTopLeft);
        EXPECT_EQ(sheet.pixel(12, 8), c.innerBottomRight);
        EXPECT_EQ(sheet.pixel(8, 10), c.innerBottomRight);
        EXPECT_EQ(sheet.pixel(8, 8), 0u) << "the middle stays";
        // The later frame owns the shared corners.
        EXPECT_EQ(sheet.pixel(13, 4), c.outerBottomRight ? c.outerBottomRight : c.outerTopLeft);
        EXPECT_EQ(sheet.pixel(4, 11), c.outerBottomRight ? c.outerBottomRight : c.outerTopLeft);
    }
}

TEST_F(QFWindowsAppearanceTest, KindElevenRaisesAnEnlargedRect)
{
    QFContextSheet sheet(30, 30);
    // The grown rect is 3 pixels wider on each side and 4 taller at top and bottom: x 7..22 and y
    // 6..23. The two frames fill the ring down to x 9..20 and y 8..21, and the rect's own edges at
    // 10 and 19 are left blank.
    appearance->drawBorder(sheet.gc, 11, { 10, 10, 10, 10 });
    // Grown to (7, 6, 16, 18): its frames, and nothing on the rect's own edges.
    const auto frames = [](int32_t x, int32_t y) {
        const bool outer = x >= 7 && x <= 22 && y >= 6 && y <= 23;
        const bool inside = x >= 9 && x <= 20 && y >= 8 && y <= 21;
        return outer && !inside;
    };
    EXPECT_EQ(sheet.mask(), classicPicture(30, 30, frames));
    // The left outer column is face and the right outer column is dark shadow, as in the raised
    // kinds of the bevel table.
    EXPECT_EQ(sheet.pixel(7, 15), kClassicFace);
    EXPECT_EQ(sheet.pixel(22, 15), kClassicDarkShadow);
}

TEST_F(QFWindowsAppearanceTest, SmallRectsKeepOnlyTheFramesThatFit)
{
    // Raised: outer top-left face, outer bottom-right dark shadow, inner top-left highlight,
    // inner bottom-right shadow. A frame needs a side above 0, 1, 2 and 3 pixels.
    struct Case {
        float side;
        bool outerBottomRight, innerTopLeft, innerBottomRight;
    };
    for (const Case& c : { Case { 1, false, false, false }, Case { 2, true, false, false }, Case { 3, true, true, false },
             Case { 4, true, true, true } }) {
        SCOPED_TRACE("side " + std::to_string(int(c.side)));
        QFContextSheet sheet(8, 8);
        // Kind 4 is the raised bevel, drawn at (2, 2) with both sides equal to c.side.
        appearance->drawBorder(sheet.gc, 4, { 2, 2, c.side, c.side });
        EXPECT_EQ(sheet.pixel(2, 2), kClassicFace);
        // far is the last column and row of the rect. For example, a side of 3 gives far = 4, so
        // the dark shadow goes at (4, 4) and the inner highlight at (3, 3).
        const int32_t far = 2 + int32_t(c.side) - 1;
        if (c.outerBottomRight) {
            EXPECT_EQ(sheet.pixel(far, far), kClassicDarkShadow);
        }
        if (c.innerTopLeft) {
            EXPECT_EQ(sheet.pixel(3, 3), kClassicHighlight);
        }
        if (c.innerBottomRight) {
            EXPECT_EQ(sheet.pixel(far - 1, far - 1), kClassicShadow);
        }
        int32_t inked = 0;
        for (const std::string& row : sheet.mask())
            inked += int32_t(std::count(row.begin(), row.end(), '#'));
        // Every pixel of a 1-, 2-, 3- or 4-pixel square is inked by some frame, so nothing is left
        // unpainted in the middle.
        EXPECT_EQ(inked, int32_t(c.side * c.side)) << "a rect this small is all frame";
    }
    QFContextSheet none(8, 8);
    // A width of 0.5 with a height of 6 leaves the sheet blank.
    appearance->drawBorder(none.gc, 4, { 2, 2, 0.5f, 6 });
    EXPECT_EQ(none.mask(), classicPicture(8, 8, [](int32_t, int32_t) { return false; }));
}

TEST_F(QFWindowsAppearanceTest, ATitledEtchedBorderLeavesAGapForItsTitle)
{
    // Three borders on the same rect: etched with a title, etched without one, and lowered with a
    // title. Only the first may break its top edge.
    QFContextSheet titled(120, 40), plain(120, 40), lowered(120, 40);
    // Spans x 5..114 and y 15..34. The etched ring is two pixels thick: rows 15–16 and 33–34,
    // columns 5–6 and 113–114.
    const QFRect rect { 5, 15, 110, 20 };
    appearance->drawBorderWithTitle(titled.gc, 3, rect, QFSTR("Group"));
    appearance->drawBorderWithTitle(plain.gc, 3, rect, QFSTR(""));
    appearance->drawBorderWithTitle(lowered.gc, 2, rect, QFSTR("Group"));

    QFFont* font = appearance->getSystemFont();
    const QFSize size = font->getSizeOfString(QFSTR("Group"));
    // The gap starts 8 pixels in from the left edge and runs the title's width plus 8. For
    // example, a title 30 pixels wide gives gapRight = 13 + 38 = 51, so the top edge is broken at
    // x 14..50.
    const int32_t gapLeft = 5 + 8, gapRight = gapLeft + int32_t(size.width + 8);
    // x 6..113 skips the corner columns 5 and 114, where the side frames own the top rows.
    for (int32_t x = 6; x < 114; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(plain.pixel(x, 15), kClassicShadow);
        // At x 113 the right side's shadow column covers the highlight row.
        EXPECT_EQ(plain.pixel(x, 16), x < 113 ? kClassicHighlight : kClassicShadow);
        if (x > gapLeft && x < gapRight)
            EXPECT_NE(titled.pixel(x, 15), kClassicShadow);
        else
            EXPECT_EQ(titled.pixel(x, 15), kClassicShadow);
        EXPECT_EQ(lowered.pixel(x, 15), kClassicShadow);
    }
    // The title is drawn in the box over the top edge, and only there.
    int32_t inkInBox = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 120; ++x)
            if (y < 15 && titled.pixel(x, y) != 0) {
                EXPECT_TRUE(x >= gapLeft && x < gapRight) << x << ", " << y;
                inkInBox++;
            }
    // More than ten inked pixels show that the title was really drawn, not only the gap.
    EXPECT_GT(inkInBox, 10);
    EXPECT_EQ(plain.mask(), classicPicture(120, 40, [](int32_t x, int32_t y) {
        return x >= 5 && x <= 114 && y >= 15 && y <= 34 && (x <= 6 || x >= 113 || y <= 16 || y >= 33);
    }));
}

TEST_F(QFWindowsAppearanceTest, BackgroundsFillWithinTheClipAndGiveTheColourBack)
{
    QFContextSheet sheet(10, 10);
    QFColor* red = QFColor::createWithRedGreenBlue(1, 0, 0);
    sheet->setColor(red);
    // The first rect is the whole area and the second is the clip. Only x 2..5 and y 3..7 are
    // filled.
    appearance->fillBackground(sheet.gc, { 0, 0, 10, 10 }, { 2, 3, 4, 5 });
    EXPECT_EQ(sheet.mask(), classicPicture(10, 10, [](int32_t x, int32_t y) { return x >= 2 && x < 6 && y >= 3 && y < 8; }));
    EXPECT_EQ(sheet.pixel(3, 4), kClassicFace);
    // The context's own colour, red, is set again after the face fill, as the same object.
    EXPECT_EQ(sheet->getColor(), red);
}

TEST_F(QFWindowsAppearanceTest, MenuBackgroundAndCheckMark)
{
    QFContextSheet menu(20, 12);
    appearance->drawMenuBackground(menu.gc, { 0, 0, 20, 12 });
    // The bevel's columns match the raised pattern: highlight one pixel in at x 1, dark shadow on
    // the last column, x 19.
    EXPECT_EQ(menu.pixel(10, 6), kClassicMenu);
    EXPECT_EQ(menu.pixel(19, 6), kClassicDarkShadow);
    EXPECT_EQ(menu.pixel(1, 6), kClassicHighlight);

    // The tick sits at the same place in rows of any height: its place comes from the width.
    QFContextSheet shortRow(20, 20), tallRow(20, 40), unticked(20, 20), selected(20, 20);
    appearance->drawMenuCheckMark(shortRow.gc, { 0, 0, 12, 16 }, true, true, false);
    appearance->drawMenuCheckMark(tallRow.gc, { 0, 0, 12, 40 }, true, true, false);
    appearance->drawMenuCheckMark(unticked.gc, { 0, 0, 12, 16 }, true, false, false);
    appearance->drawMenuCheckMark(selected.gc, { 0, 0, 12, 16 }, true, true, true);
    std::vector<std::string> tallTop = tallRow.mask();
    // Only the first 20 rows of the 40-row sheet are compared, since the short sheet has 20.
    tallTop.resize(20);
    EXPECT_EQ(shortRow.mask(), tallTop);
    EXPECT_EQ(unticked.mask(), classicPicture(20, 20, [](int32_t, int32_t) { return false; }));
    // The path (4, 5), (6, 8), (11, 2), (11, 6), (6, 11), (4, 8): a pixel inside each arm.
    EXPECT_EQ(shortRow.pixel(5, 7), 0xFF000000u);
    EXPECT_EQ(shortRow.pixel(9, 5), 0xFF000000u);
    // (3, 3) lies above and left of the path's first point, so it stays blank.
    EXPECT_EQ(shortRow.pixel(3, 3), 0u);
    EXPECT_EQ(selected.pixel(5, 7), 0xFFFFFFFFu);
}

TEST_F(QFWindowsAppearanceTest, GripRidgesRunAcrossTheMiddleOfTheLongerSide)
{
    struct Case {
        float width, height;
        int32_t ridge; // pixels per ridge; 0 for the fill only
    };
    // Ridge lengths from the cases: 12 for 20 wide, 30 for 100 wide and for 50 tall, none for 8 ×
    // 6.
    for (const Case& c : { Case { 20, 6, 12 }, Case { 100, 6, 30 }, Case { 8, 6, 0 }, Case { 6, 50, 30 } }) {
        SCOPED_TRACE(std::to_string(int(c.width)) + " x " + std::to_string(int(c.height)));
        const int32_t w = int32_t(c.width), h = int32_t(c.height);
        QFContextSheet sheet(w + 4, h + 4);
        QFWindowsDrawGrip(sheet.gc, 2, 2, c.width, c.height);
        const bool horizontal = w > h;
        const int32_t cx = 2 + w / 2, cy = 2 + h / 2;
        // For 20 × 6 at (2, 2): cx = 12 and cy = 5, so start = 12 − 6 = 6. The ridges run x 6..17
        // on rows 3, 4, 6 and 7, and the middle row 5 keeps the face.
        const int32_t start = (horizontal ? cx : cy) - c.ridge / 2;
        const auto ridgeAt = [&](int32_t x, int32_t y) {
            const int32_t across = horizontal ? y - cy : x - cx;
            const int32_t along = horizontal ? x : y;
            return c.ridge > 0 && (across == -2 || across == -1 || across == 1 || across == 2) && along >= start
                && along < start + c.ridge;
        };
        for (int32_t y = 0; y < h + 4; ++y)
            for (int32_t x = 0; x < w + 4; ++x) {
                const bool inside = x >= 2 && x < 2 + w && y >= 2 && y < 2 + h;
                uint32_t expected = inside ? kClassicFace : 0;
                if (ridgeAt(x, y)) {
                    const int32_t across = horizontal ? y - cy : x - cx;
                    // Across the ridge: the row or column at −2 is highlight, +1 is dark shadow,
                    // and −1 and +2 are shadow.
                    expected = across == -2 ? kClassicHighlight : across == 1 ? kClassicDarkShadow : kClassicShadow;
                }
                // ASSERT stops at the first wrong pixel instead of reporting the rest of the
                // sheet.
                ASSERT_EQ(sheet.pixel(x, y), expected) << x << ", " << y;
            }
    }
}

TEST_F(QFWindowsAppearanceTest, TheGripReadsTheSchemeAtEachCall)
{
    QFContextSheet before(30, 8), after(30, 8);
    QFWindowsDrawGrip(before.gc, 0, 0, 30, 8);
    // The grip makes no copy of the scheme: it fills with whatever button face the scheme holds at
    // the time of the call.
    QFPlatformSetSystemColor(QFPlatformSystemColorButtonFace, 0x102030);
    QFWindowsDrawGrip(after.gc, 0, 0, 30, 8);
    EXPECT_EQ(before.pixel(0, 0), kClassicFace);
    // The colour byte value 0x102030 paints opaque.
    EXPECT_EQ(after.pixel(0, 0), 0xFF102030u);
    // A new sheet starts with no colour, and the grip leaves it that way after drawing.
    EXPECT_EQ(after->getColor(), nullptr) << "the state is restored";
}

} // namespace

} // namespace FENNIC_TEST_UNIT
