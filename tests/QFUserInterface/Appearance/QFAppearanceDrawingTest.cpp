// What the plain look draws, pixel for pixel with antialiasing off, and a golden sheet of every
// control type and state.

#include "Graphics/QFGoldenImage.h"
#include "Graphics/QFGraphicsTestSupport.h"

#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Each test gets a fresh QFAppearance, which TearDown releases again.
class QFAppearanceDrawingTest : public testing::Test {
protected:
    void SetUp() override
    {
        graphicsTestFontSystem();
        appearance = QFNew<QFAppearance>();
    }
    void TearDown() override { QFRelease(appearance); }

    /** The pixel a fill in the colour leaves. */
    static uint32_t pixelOf(QFColor* color)
    {
        // Expected colours go through the same 1x1 fill as the drawing, so they compare as pixels
        // made by the same conversion.
        QFContextSheet sheet(1, 1);
        sheet->setColor(color);
        sheet->fillRect(0, 0, 1, 1);
        return sheet.pixel(0, 0);
    }
    // Pixels of the appearance's four plain colours, used as expected edge colours.
    uint32_t black() const { return pixelOf(appearance->getBlackColor()); }
    uint32_t white() const { return pixelOf(appearance->getWhiteColor()); }
    uint32_t dark() const { return pixelOf(appearance->getDarkGrayColor()); }
    uint32_t light() const { return pixelOf(appearance->getLightGrayColor()); }

    QFAppearance* appearance = nullptr;
};

// Builds the expected mask as rows of '.', with '#' where the predicate holds and row y at index
// y, for comparison with sheet.mask().
std::vector<std::string> appearanceDrawingPicture(int32_t width, int32_t height, const std::function<bool(int32_t, int32_t)>& inked)
{
    std::vector<std::string> rows(size_t(height), std::string(size_t(width), '.'));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            if (inked(x, y))
                rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

TEST_F(QFAppearanceDrawingTest, TheArrowTriangleCentreIsTruncatedAfterAddingAHalf)
{
    QFContextSheet sheet(20, 16);
    sheet->setColor(appearance->getBlackColor());
    // The centre 10.4, 10.6 becomes 10, 11: 10.4 + 0.5 = 10.9 truncates to 10, and 10.6 + 0.5 =
    // 11.1 truncates to 11, which is the base row of the expected triangle.
    QFDrawArrowTriangle(sheet.gc, 0, 10.4f, 10.6f, 3);
    // The triangle (6, 11), (14, 11), (10, 7): pixels whose centres lie inside.
    const auto inside = [](int32_t x, int32_t y) {
        // A pixel is inked when its centre lies strictly inside the triangle: below apex row 7,
        // above base row 11, and within a half-width that grows by one per row going down.
        const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        return cy > 7 && cy < 11 && std::fabs(cx - 10) < cy - 7;
    };
    EXPECT_EQ(sheet.mask(), appearanceDrawingPicture(20, 16, inside));

    QFContextSheet other(20, 16);
    other->setColor(appearance->getBlackColor());
    // With 7 in place of 0 as the first argument, nothing at all is drawn.
    QFDrawArrowTriangle(other.gc, 7, 10, 10, 3);
    EXPECT_EQ(other.mask(), appearanceDrawingPicture(20, 16, [](int32_t, int32_t) { return false; }));
}

TEST_F(QFAppearanceDrawingTest, APressedButtonSwapsItsLightAndDarkEdges)
{
    struct Case {
        const char* name;
        int32_t highlighted;
        int32_t x, y;
        uint32_t raised, pressed;
    };
    // Expected pixels for a 12x10 button, raised and pressed, where 0 stands for that button's own
    // fill. Raised has a dark top and left, a black right and bottom, and a white inner top.
    // Pressed swaps the outer pairs and moves the white to the inner right and bottom.
    const Case cases[] {
        { "top edge", 0, 5, 0, dark(), black() },
        { "left edge", 0, 0, 4, dark(), black() },
        { "right edge", 0, 11, 4, black(), dark() },
        { "bottom edge", 0, 5, 9, black(), dark() },
        { "inner top", 0, 5, 1, white(), 0 },
        { "inner right", 0, 10, 4, 0, white() },
        { "inner bottom", 0, 5, 8, 0, white() },
    };
    QFContextSheet raised(12, 10), pressed(12, 10);
    appearance->drawControl(raised.gc, QFControlTypePushButton, { 0, 0, 12, 10 }, 5, 0, true, 0, false);
    appearance->drawControl(pressed.gc, QFControlTypePushButton, { 0, 0, 12, 10 }, 5, 0, true, 1, false);
    // Each fill is read from the middle of its button rather than taken from a colour.
    const uint32_t raisedFill = raised.pixel(5, 4);
    const uint32_t pressedFill = pressed.pixel(5, 4);
    for (const Case& c : cases) {
        EXPECT_EQ(raised.pixel(c.x, c.y), c.raised ? c.raised : raisedFill) << c.name;
        EXPECT_EQ(pressed.pixel(c.x, c.y), c.pressed ? c.pressed : pressedFill) << c.name;
    }
    // The raised fill equals the appearance's background colour for the type given as 1.
    EXPECT_EQ(raisedFill, pixelOf(appearance->getBackgroundColorForControlType(1, true, false)));
}

TEST_F(QFAppearanceDrawingTest, AnOnButtonGetsTheDarkerFillEvenWhenNotPressed)
{
    QFContextSheet sheet(12, 10);
    appearance->drawControl(sheet.gc, QFControlTypePushButton, { 0, 0, 12, 10 }, 5, 1, true, 0, false);
    // A value of 1 fills with the half-way blend of light and dark gray even though the button is
    // not pressed.
    const uint32_t mid = pixelOf(QFColor::createByBlending(appearance->getLightGrayColor(), appearance->getDarkGrayColor(), 0.5f));
    EXPECT_EQ(sheet.pixel(5, 5), mid);
    EXPECT_EQ(sheet.pixel(11, 5), black()); // still raised
}

TEST_F(QFAppearanceDrawingTest, TheDefaultButtonRingLiesTwoPixelsOutside)
{
    const uint32_t accent = pixelOf(appearance->getAccentColor());
    struct Case {
        int32_t type;
        bool emphasised;
        bool ringed;
    };
    // Only the first case gets a ring: the same type without emphasis does not, and neither does
    // type 17 with it.
    for (const Case& c : { Case { 1, true, true }, Case { 1, false, false }, Case { 17, true, false } }) {
        QFContextSheet sheet(40, 30);
        appearance->drawControl(sheet.gc, c.type, { 10, 10, 20, 10 }, 5, 0, true, 0, c.emphasised);
        // Pixels 8 and 31 lie two pixels outside the left and right edges of the rect spanning 10
        // to 30. Pixel 5 lies further out and must stay empty.
        EXPECT_EQ(sheet.pixel(8, 15) == accent, c.ringed) << c.type << " " << c.emphasised;
        EXPECT_EQ(sheet.pixel(31, 15) == accent, c.ringed) << c.type << " " << c.emphasised;
        EXPECT_EQ(sheet.pixel(5, 15), 0u); // nothing further out
    }
}

TEST_F(QFAppearanceDrawingTest, TheSwitchBoxIsTwelvePixelsAtTheLeftWhateverTheHeight)
{
    struct Case {
        int32_t height;
        int32_t boxLeft;
    };
    // For height 12 the box fills the rect's height; for height 20 it sits 4 pixels in on both
    // axes, because the box predicate uses b for both x and y.
    for (const Case& c : { Case { 12, 0 }, Case { 20, 4 } }) {
        QFContextSheet sheet(40, c.height);
        appearance->drawControl(sheet.gc, QFControlTypeSwitchButton, { 0, 0, 40, float(c.height) }, 0, 0, true, 0, false);
        const int32_t b = c.boxLeft;
        const auto box = [b](int32_t x, int32_t y) { return x >= b && x < b + 12 && y >= b && y < b + 12; };
        EXPECT_EQ(sheet.mask(), appearanceDrawingPicture(40, c.height, box)) << "height " << c.height;
        // The box is dark at its top-left, black along its right and bottom, and filled inside
        // with the frame colour for type 2.
        EXPECT_EQ(sheet.pixel(b, b), dark()) << "height " << c.height;
        EXPECT_EQ(sheet.pixel(b + 11, b + 5), black()) << "height " << c.height;
        EXPECT_EQ(sheet.pixel(b + 5, b + 11), black()) << "height " << c.height;
        EXPECT_EQ(sheet.pixel(b + 5, b + 5), pixelOf(appearance->getFrameColorForControlType(2, true, false)));
    }
}

TEST_F(QFAppearanceDrawingTest, ChecksAndMixedMarksAppearOnlyForTheirValues)
{
    QFContextSheet off(20, 12), on(20, 12), mixed(20, 12);
    const QFRect rect { 0, 0, 20, 12 };
    appearance->drawControl(off.gc, QFControlTypeSwitchButton, rect, 0, 0, true, 0, false);
    appearance->drawControl(on.gc, QFControlTypeSwitchButton, rect, 0, 1, true, 0, false);
    // Off, on and -1 are drawn on separate sheets so that single pixels tell their marks apart.
    appearance->drawControl(mixed.gc, QFControlTypeSwitchButton, rect, 0, -1, true, 0, false);
    EXPECT_NE(on.pixel(4, 5), off.pixel(4, 5)); // on the check's first stroke
    EXPECT_EQ(mixed.pixel(6, 6), black());       // the bar across the box's middle
    EXPECT_NE(off.pixel(6, 6), black());
}

TEST_F(QFAppearanceDrawingTest, TracksFillsAndClipMarks)
{
    // The clip colour is built from its components here, so it is compared as a pixel.
    const uint32_t clipRed = pixelOf(QFColor::createWithRedGreenBlue(0.8f, 0.1f, 0.2f));
    QFContextSheet meter(8, 40);
    // At value 1 the vertical meter shows the clip colour near its top and the track background in
    // its middle, inside a lowered edge.
    appearance->drawControl(meter.gc, QFControlTypeLevelMeter, { 0, 0, 8, 40 }, 0, 1, true, 0, false);
    EXPECT_EQ(meter.pixel(4, 5), clipRed);
    EXPECT_EQ(meter.pixel(4, 20), pixelOf(appearance->getBackgroundColorForControlType(39, true, false)));
    EXPECT_EQ(meter.pixel(0, 20), black()); // lowered: black on the left
    EXPECT_EQ(meter.pixel(7, 20), dark());

    QFContextSheet horizontal(40, 8);
    // The horizontal bar puts its clip mark near the right end, not in the middle.
    appearance->drawControl(horizontal.gc, QFControlTypeProgressBar, { 0, 0, 40, 8 }, 0, 1, true, 0, false);
    EXPECT_EQ(horizontal.pixel(35, 4), clipRed);
    EXPECT_NE(horizontal.pixel(20, 4), clipRed);
}

TEST_F(QFAppearanceDrawingTest, AProgressBarBelowTwoPixelsDrawsNoFilledPart)
{
    QFContextSheet tiny(100, 12), half(100, 12);
    // 0.01 of the 100-pixel track is one pixel, below the two the bar needs, so this part draws
    // nothing.
    appearance->drawControlPart(tiny.gc, QFControlTypeProgressBar, { 0, 0, 100, 12 }, 0.01f, 0, true, false, false);
    appearance->drawControlPart(half.gc, QFControlTypeProgressBar, { 0, 0, 100, 12 }, 0.5f, 0, true, false, false);
    EXPECT_EQ(tiny.mask(), appearanceDrawingPicture(100, 12, [](int32_t, int32_t) { return false; }));
    // The bar's part: from the track's inner left to half its inner width.
    EXPECT_EQ(half.mask(), appearanceDrawingPicture(100, 12, [](int32_t x, int32_t y) { return x >= 1 && x < 50 && y >= 1 && y < 11; }));
}

TEST_F(QFAppearanceDrawingTest, TypesWithoutADrawingDrawNothing)
{
    // Each listed type is drawn with every state set, through both calls, onto one sheet that must
    // stay empty.
    for (int32_t type : { 0, 6, 7, 26, 27, 28, 29, 30, 31, 32, 33, 34, 37, 38, 41, 42 }) {
        QFContextSheet sheet(30, 20);
        appearance->drawControl(sheet.gc, type, { 2, 2, 26, 16 }, 5, 1, true, 1, true);
        appearance->drawControlPart(sheet.gc, type, { 2, 2, 26, 16 }, 0.5f, 0.5f, true, true, false);
        EXPECT_EQ(sheet.mask(), appearanceDrawingPicture(30, 20, [](int32_t, int32_t) { return false; })) << "type " << type;
    }
}

TEST_F(QFAppearanceDrawingTest, FramesTraceOnlyTheirPathForTheCallerToStroke)
{
    for (int32_t type : { 13, 14, 1 }) {
        QFContextSheet sheet(10, 8);
        // The path is opened first so that the frame's shapes collect into it.
        sheet->beginPath();
        appearance->drawFrameForControlType(sheet.gc, type, { 1, 1, 8, 6 });
        // Nothing is inked until the test strokes the path itself.
        EXPECT_EQ(sheet.mask(), appearanceDrawingPicture(10, 8, [](int32_t, int32_t) { return false; })) << type;
        sheet->setColor(appearance->getBlackColor());
        sheet->strokePath();
        // Types 13 and 14 trace the rect's one-pixel outline, from 1 to 8 across and 1 to 6 down;
        // type 1 adds nothing to the path.
        const bool outlined = type != 1;
        const auto outline = [outlined](int32_t x, int32_t y) {
            return outlined && x >= 1 && x <= 8 && y >= 1 && y <= 6 && (x == 1 || x == 8 || y == 1 || y == 6);
        };
        EXPECT_EQ(sheet.mask(), appearanceDrawingPicture(10, 8, outline)) << type;
    }
}

TEST_F(QFAppearanceDrawingTest, BordersByKind)
{
    struct Case {
        int32_t kind;
        uint32_t top, left, right, bottom, innerTop;
    };
    // Edge colours for a 10x8 rect, by border kind. Unlike the button test, 0 here means the pixel
    // stays empty. Kinds 4 and 5 also whiten the inner top, and kind 6 draws nothing.
    const Case cases[] {
        { 1, black(), black(), black(), black(), 0 },
        { 3, dark(), dark(), dark(), dark(), 0 },
        { 2, black(), black(), dark(), dark(), 0 },
        { 8, black(), black(), dark(), dark(), 0 },
        { 4, dark(), dark(), black(), black(), white() },
        { 5, dark(), dark(), black(), black(), white() },
        { 6, 0, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        QFContextSheet sheet(10, 8);
        appearance->drawBorder(sheet.gc, c.kind, { 0, 0, 10, 8 });
        EXPECT_EQ(sheet.pixel(4, 0), c.top) << "kind " << c.kind;
        EXPECT_EQ(sheet.pixel(0, 4), c.left) << "kind " << c.kind;
        EXPECT_EQ(sheet.pixel(9, 4), c.right) << "kind " << c.kind;
        EXPECT_EQ(sheet.pixel(4, 7), c.bottom) << "kind " << c.kind;
        EXPECT_EQ(sheet.pixel(4, 1), c.innerTop) << "kind " << c.kind;
    }
}

TEST_F(QFAppearanceDrawingTest, BackgroundsFillTheirPartWithinTheClip)
{
    QFContextSheet sheet(10, 10);
    // Only the second rect is filled, with the control colour, covering x 2 to 5 and y 3 to 7.
    appearance->fillBackground(sheet.gc, { 0, 0, 10, 10 }, { 2, 3, 4, 5 });
    EXPECT_EQ(sheet.mask(), appearanceDrawingPicture(10, 10, [](int32_t x, int32_t y) { return x >= 2 && x < 6 && y >= 3 && y < 8; }));
    EXPECT_EQ(sheet.pixel(3, 4), pixelOf(appearance->getControlColor()));
}

// An appearance whose table rows would be endlessly high.
class QFAppearanceDrawingEndlessRows : public QFAppearance {
public:
    // An infinite gradient height, for the bounded-drawing case below.
    float getTableRowGradientHeight() override { return std::numeric_limits<float>::infinity(); }
};

TEST_F(QFAppearanceDrawingTest, TableRowGradientsRunFromTheStartColourAndStayBounded)
{
    QFColor* start = QFColor::createWithRedGreenBlue(1, 1, 1);
    QFContextSheet sheet(40, 30);
    appearance->drawTableRowGradient(sheet.gc, {}, { 0, 0, 40, 20 }, start);
    EXPECT_EQ(sheet.pixel(20, 0), pixelOf(QFColor::createWithRedGreenBlue(0.6f, 0.65f, 0.7f))); // step 0 is the end colour
    EXPECT_NE(sheet.pixel(20, 10), 0u);

    // Made with QFNew and not autoreleased, so it is released by hand at the end.
    auto* endless = QFNew<QFAppearanceDrawingEndlessRows>();
    QFContextSheet bounded(40, 30);
    endless->drawTableRowGradient(bounded.gc, {}, { 0, 0, 40, 20 }, start);
    // Even with an infinite height the drawing finishes and inks the row's top.
    EXPECT_NE(bounded.pixel(20, 0), 0u);
    endless->release();
}

TEST_F(QFAppearanceDrawingTest, EveryControlTypeAndStateMatchesTheGoldenSheet)
{
    // One row per state (normal, pressed, on, disabled, default), one column per type.
    constexpr int32_t kCell = 44;
    // 24 columns by 12 rows of 44-pixel cells, filled first with the control colour so every cell
    // starts from the same background.
    QFContextSheet sheet(24 * kCell, 12 * kCell);
    sheet->setColor(appearance->getControlColor());
    sheet->fillRect(0, 0, 24 * kCell, 12 * kCell);
    struct State {
        int32_t intValue;
        bool enabled;
        int32_t highlighted;
        bool emphasised;
    };
    const State states[] { { 0, true, 0, false }, { 0, true, 1, false }, { 1, true, 0, false }, { -1, false, 0, false },
        { 0, true, 3, true } };
    // Types 0 to 23 take the first five rows and types 24 to 45 the next five. For example, type
    // 30 lands in column 6, and its state 2 sits at y = (1 * 5 + 2) * 44 + 4 = 312.
    for (int32_t type = 0; type <= 45; ++type) {
        const float x = float((type % 24) * kCell) + 4;
        for (int32_t s = 0; s < 5; ++s) {
            const float y = float((type / 24) * 5 * kCell + s * kCell) + 4;
            // Types 9, 36 and 39 get a tall 16x36 rect instead of a wide 36x16 one.
            const bool tall = type == 9 || type == 36 || type == 39;
            const QFRect rect { x, y, tall ? 16.0f : 36.0f, tall ? 36.0f : 16.0f };
            const State& st = states[s];
            appearance->drawControl(sheet.gc, type, rect, 5, st.intValue, st.enabled, st.highlighted, st.emphasised);
            // The part is drawn at 0.6 and 0.3 and the title "Ab" over each control, so all three
            // calls show in every cell.
            appearance->drawControlPart(sheet.gc, type, rect, 0.6f, 0.3f, st.enabled, st.highlighted != 0, false);
            appearance->drawTitleForControlType(sheet.gc, type, rect, QFSTR("Ab"), nullptr, kQFDefaultTextAlignment,
                st.enabled, st.highlighted != 0, false);
        }
    }
    // Rows 10 and 11 hold the single drawings that belong to no one control type.
    const float row = 10 * kCell;
    appearance->drawBorderWithTitle(sheet.gc, 2, { 10, row + 20, 120, 40 }, QFSTR("Group"));
    appearance->drawErrorMark(sheet.gc, 17, { 10, row + 20, 120, 40 });
    appearance->drawFocusRing(sheet.gc, { 150, row + 20, 60, 20 });
    appearance->drawMenuBackground(sheet.gc, { 230, row + 4, 120, 70 });
    appearance->drawMenuItem(sheet.gc, { 231, row + 5, 118, 20 }, QFSTR("Open"), nullptr, kQFDefaultTextAlignment, false,
        true, true, true, true, 3);
    appearance->drawSubmenuItem(sheet.gc, { 231, row + 25, 118, 20 }, QFSTR("Recent"), nullptr, kQFDefaultTextAlignment,
        true, true, false, false, true);
    appearance->drawMenuItem(sheet.gc, { 231, row + 45, 118, 20 }, QFSTR("Close"), nullptr, kQFDefaultTextAlignment, false,
        false, false, false, false, 0);
    appearance->drawTableRowGradient(sheet.gc, {}, { 380, row + 10, 200, 20 }, QFColor::createWithRedGreenBlue(1, 1, 1));
    expectMatchesGolden(sheet.surface, "appearance-controls", 2, 60);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
