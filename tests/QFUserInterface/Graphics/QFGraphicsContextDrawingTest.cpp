// What the context's back end draws, pixel for pixel, with antialiasing off.
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFCharacterFormat.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFColorGradient.h"
#include "QFUserInterface/Graphics/QFDrawPath.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFRadialColorGradient.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Text/QFPlatformFont.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFAffineTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Pixels read back as 0xAARRGGBB, alpha in the top byte, as the orange 0xFFFF7F00 further down
// shows.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr float kPi = std::numbers::pi_v<float>;

QFColor* red()
{
    return QFColor::createWithRedGreenBlue(1, 0, 0);
}

QFColor* blue()
{
    return QFColor::createWithRedGreenBlue(0, 0, 1);
}

/** A picture of `height` rows of `width` dots with '#' at the listed pixels. */
std::vector<std::string> picture(int32_t width, int32_t height, const std::function<bool(int32_t, int32_t)>& inked)
{
    // Rows are indexed by y and characters by x, matching the rows sheet.mask() returns.
    std::vector<std::string> rows(size_t(height), std::string(size_t(width), '.'));
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            if (inked(x, y))
                rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

// A drawing on a fresh sheet of width × height and the mask rows it must produce.
struct MaskCase {
    const char* name;
    int32_t width, height;
    std::function<void(QFGraphicsContext*)> draw;
    std::vector<std::string> expected;
};

TEST(QFGraphicsContextDrawing, ShapesCoverTheirPixelsExactly)
{
    // Far edges are exclusive: fillRect(1, 1, 3, 2) inks columns 1 to 3 of rows 1 and 2, and the
    // line from (2, 0) to (2, 3) inks rows 0 to 2.
    const MaskCase cases[] = {
        { "fills cover [x, x + w) × [y, y + h)", 6, 4, [](QFGraphicsContext* gc) { gc->fillRect(1, 1, 3, 2); },
            { "......", ".###..", ".###..", "......" } },
        { "fills move with the translation", 6, 4,
            [](QFGraphicsContext* gc) {
                gc->translateBy(2, 1);
                gc->fillRect(0, 0, 2, 2);
            },
            { "......", "..##..", "..##..", "......" } },
        { "a line of width 0 at x = 2 covers column 2 only", 5, 4, [](QFGraphicsContext* gc) { gc->drawLine(2, 0, 2, 3); },
            { "..#..", "..#..", "..#..", "....." } },
        { "a line of width 3 covers the column and one on each side", 5, 2,
            [](QFGraphicsContext* gc) {
                gc->setLineWidth(3);
                gc->drawLine(2, 0, 2, 2);
            },
            { ".###.", ".###." } },
        { "strokeRect (0, 0, 10, 10) outlines pixels 0 to 9", 12, 12, [](QFGraphicsContext* gc) { gc->strokeRect(0, 0, 10, 10); },
            picture(12, 12, [](int32_t x, int32_t y) { return x <= 9 && y <= 9 && (x == 0 || y == 0 || x == 9 || y == 9); }) },
        { "a figure of lines is filled even-odd", 7, 7,
            [](QFGraphicsContext* gc) {
                // The outer square and the inner one from (2, 2) to (5, 5) overlap, so under
                // even-odd the inner 3×3 pixels stay empty.
                gc->moveTo(0, 0);
                gc->lineTo(7, 0);
                gc->lineTo(7, 7);
                gc->lineTo(0, 7);
                gc->lineTo(0, 0);
                gc->lineTo(2, 2);
                gc->lineTo(2, 5);
                gc->lineTo(5, 5);
                gc->lineTo(5, 2);
                gc->lineTo(2, 2);
                gc->fillPath();
            },
            { "#######", "#######", "##...##", "##...##", "##...##", "#######", "#######" } },
        { "a stroked figure stays open", 5, 5,
            [](QFGraphicsContext* gc) {
                gc->moveTo(0, 0);
                gc->lineTo(4, 0);
                gc->lineTo(4, 4);
                // The last point (4, 4) stays empty since line ends are exclusive, and no closing
                // line goes back to (0, 0).
                gc->strokePath();
            },
            { "#####", "....#", "....#", "....#", "....." } },
        { "a new moveTo discards the figure before it", 5, 3,
            [](QFGraphicsContext* gc) {
                gc->moveTo(0, 0);
                gc->lineTo(4, 0);
                gc->moveTo(0, 2);
                gc->lineTo(4, 2);
                // Only the second line, on row 2, is stroked; its end at x = 4 stays empty.
                gc->strokePath();
            },
            { ".....", ".....", "####." } },
    };
    for (const MaskCase& c : cases) {
        // Each case gets its own sheet so nothing from an earlier case stays drawn.
        QFContextSheet sheet(c.width, c.height);
        c.draw(sheet.gc);
        EXPECT_EQ(sheet.mask(), c.expected) << c.name;
    }
}

TEST(QFGraphicsContextDrawing, ACurveAfterAnArcJoinsItsEnd)
{
    QFContextSheet sheet(30, 12);
    // Clockwise from π to 1.5π about (10, 10) with radius 5 runs from the left point (5, 10) up to
    // the top point (10, 5), where the curve starts.
    sheet->arcTo(10, 10, 5, kPi, 1.5f * kPi, false);
    sheet->curveTo(15, 5, 20, 5, 25, 5);
    sheet->strokePath();
    const std::string row = sheet.mask()[5];
    // Row 5 is inked from the arc's end at x = 10 through x = 24; the curve's end at 25 is
    // excluded.
    EXPECT_EQ(row.substr(10, 15), std::string(15, '#')) << row;
    EXPECT_EQ(row.substr(25), std::string(5, '.')) << row;
    EXPECT_EQ(sheet.pixel(5, 9), kBlack) << "the arc starts at the circle's left";
}

struct ArcCase {
    const char* name;
    std::function<void(QFGraphicsContext*)> figure;
    /** Inked probes at the centre (10, 10) plus these offsets of 3 pixels: right-down,
     *  right-up, left-down, left-up; and at the centre itself. */
    bool rightDown, rightUp, leftDown, leftUp, centre;
};

TEST(QFGraphicsContextDrawing, ArcsSweepClockwiseUnlessTheFlagTurnsThem)
{
    const float c = 10, r = 6;
    const ArcCase cases[] = {
        { "a quarter from 0 to π/2, clockwise, is the lower right quarter",
            [=](QFGraphicsContext* gc) {
                // A zero-length line at the centre makes the centre part of the figure, so the
                // fill is a pie slice that includes it.
                gc->moveTo(c, c);
                gc->lineTo(c, c);
                gc->arcTo(c, c, r, 0, kPi / 2, false);
            },
            true, false, false, false, true },
        { "the same angles counter-clockwise take the other three quarters",
            [=](QFGraphicsContext* gc) {
                gc->moveTo(c, c);
                gc->lineTo(c, c);
                gc->arcTo(c, c, r, 0, kPi / 2, true);
            },
            false, true, true, true, false },
        { "a start after the end, clockwise, goes round past 0",
            [=](QFGraphicsContext* gc) {
                gc->moveTo(c, c);
                gc->lineTo(c, c);
                // From 1.5π (top) clockwise to π/2 (bottom) passes 0, covering the right half.
                gc->arcTo(c, c, r, 1.5f * kPi, kPi / 2, false);
            },
            true, true, false, false, true },
        { "equal angles draw the whole circle clockwise", [=](QFGraphicsContext* gc) { gc->arcTo(c, c, r, 1, 1, false); },
            true, true, true, true, true },
        { "equal angles draw the whole circle counter-clockwise", [=](QFGraphicsContext* gc) { gc->arcTo(c, c, r, 1, 1, true); },
            true, true, true, true, true },
        { "a lone starting point does not join the arc: the quarter's chord closes it",
            [=](QFGraphicsContext* gc) {
                gc->moveTo(c, c);
                // Without that line the figure is only the arc from (16, 10) to (10, 16), closed
                // by the chord x + y = 26: (13, 13) lies on it and the centre, at 20, lies
                // outside.
                gc->arcTo(c, c, r, 0, kPi / 2, false);
            },
            true, false, false, false, false },
    };
    for (const ArcCase& arc : cases) {
        QFContextSheet sheet(21, 21);
        arc.figure(sheet.gc);
        sheet->fillPath();
        // A probe counts as inked when it is opaque black, the colour the sheet draws in when none
        // is set.
        auto inked = [&](int32_t x, int32_t y) { return sheet.pixel(x, y) == kBlack; };
        EXPECT_EQ(inked(13, 13), arc.rightDown) << arc.name;
        EXPECT_EQ(inked(13, 7), arc.rightUp) << arc.name;
        EXPECT_EQ(inked(7, 13), arc.leftDown) << arc.name;
        EXPECT_EQ(inked(7, 7), arc.leftUp) << arc.name;
        EXPECT_EQ(inked(10, 10), arc.centre) << arc.name;
    }

    // A whole circle by an arc is the disc fillCircle draws.
    QFContextSheet circle(21, 21);
    // Equal start and end angles draw a whole circle, which must fill exactly the pixels
    // fillCircle covers.
    circle->arcTo(c, c, r, 0, 0, false);
    circle->fillPath();
    QFContextSheet disc(21, 21);
    disc->fillCircle(c, c, r);
    EXPECT_EQ(circle.mask(), disc.mask());
}

TEST(QFGraphicsContextDrawing, AFillKeepsTheFigureForAStroke)
{
    QFContextSheet sheet(8, 8);
    sheet->moveTo(1, 1);
    sheet->lineTo(6, 1);
    sheet->lineTo(6, 6);
    sheet->lineTo(1, 6);
    sheet->setColor(red());
    // The fill leaves the path in place, so the stroke after it draws the same open figure.
    sheet->fillPath();
    sheet->setColor(blue());
    sheet->strokePath();
    EXPECT_EQ(sheet.pixel(3, 3), kRed) << "inside";
    EXPECT_EQ(sheet.pixel(3, 1), kBlue) << "the top edge, stroked";
    EXPECT_EQ(sheet.pixel(6, 3), kBlue) << "the right edge, stroked";
    // The figure has no line from (1, 6) back to (1, 1), so its left side keeps the fill's red.
    EXPECT_EQ(sheet.pixel(1, 3), kRed) << "the open figure's left side is not stroked";
}

TEST(QFGraphicsContextDrawing, EraseClearsToTransparentWhereATransparentFillChangesNothing)
{
    QFContextSheet sheet(6, 3);
    sheet->fillRect(0, 0, 6, 3);
    // A fully transparent fill leaves the black beneath it, while eraseRect sets its pixels to 0.
    sheet->setColor(QFColor::createWithRedGreenBlueAlpha(0, 0, 0, 0));
    sheet->fillRect(0, 0, 3, 3);
    sheet->eraseRect(3, 1, 2, 1);
    EXPECT_EQ(sheet.mask(), (std::vector<std::string> { "######", "###..#", "######" }));
    EXPECT_EQ(sheet.pixel(3, 1), 0u);
}

TEST(QFGraphicsContextDrawing, ANoClipRectRemovesAPathClip)
{
    QFDrawPath* triangle = QFAutorelease(QFNew<QFDrawPath>());
    triangle->moveTo(0, 0);
    triangle->lineTo(6, 0);
    triangle->lineTo(0, 6);

    // Through the state: the restore reapplies the no-clip rectangle of the state below.
    QFContextSheet sheet(6, 6);
    sheet->saveGraphicsState();
    sheet->clipToPath(triangle);
    sheet->fillRect(0, 0, 6, 6);
    // The triangle keeps pixels whose x + y is below 6, e.g. columns 0 to 4 on row 1.
    EXPECT_EQ(sheet.mask(), (std::vector<std::string> { "######", "#####.", "####..", "###...", "##....", "#....." }));
    sheet->restoreGraphicsState();
    sheet->fillRect(0, 0, 6, 6);
    EXPECT_EQ(sheet.mask(), std::vector<std::string>(6, "######"));

    // And told to the back end directly.
    QFContextSheet direct(6, 6);
    direct->clipToPath(triangle);
    // A rectangle this large acts as no clip, and setting it replaces the triangle clip instead of
    // narrowing it.
    direct->applyClipRect(-1e10f, -1e10f, 1e20f, 1e20f);
    direct->fillRect(0, 0, 6, 6);
    EXPECT_EQ(direct.mask(), std::vector<std::string>(6, "######"));
}

TEST(QFGraphicsContextDrawing, ClipsAreWholeDevicePixelsWithValuesClampedToTheIntRange)
{
    QFContextSheet sheet(6, 4);
    sheet->translateBy(0.7f, 0);
    sheet->clipToRect({ 1, 1, 3.9f, 2 }); // target (1.7, 1, 3.9, 2): x 1, width 3 once truncated
    sheet->translateBy(-0.7f, 0);
    sheet->fillRect(0, 0, 6, 4);
    EXPECT_EQ(sheet.mask(), (std::vector<std::string> { "......", ".###..", ".###..", "......" }));

    QFContextSheet huge(6, 4);
    // Sizes far beyond the int range are clamped, so the clip runs from column 2 to the sheet's
    // edge.
    huge->clipToRect({ 2, 0, 3e30f, 3e30f });
    huge->fillRect(0, 0, 6, 4);
    EXPECT_EQ(huge.mask(), std::vector<std::string>(4, "..####"));
}

TEST(QFGraphicsContextDrawing, WhatCannotBeDrawnDrawsNothingAndLeavesTheContextUsable)
{
    QFContextSheet sheet(4, 2);
    QFAffineTransform* singular = QFAutorelease(QFNew<QFAffineTransform>());
    // The four leading matrix values are 0, so the transform cannot be inverted; drawing through
    // it inks nothing, and resetTransform makes the context draw again.
    singular->setMatrix(0, 0, 0, 0, 1, 1);
    sheet->applyTransform(singular);
    sheet->fillRect(0, 0, 4, 2);
    sheet->drawLine(0, 0, 3, 0);
    EXPECT_EQ(sheet.mask(), std::vector<std::string>(2, "...."));
    sheet->resetTransform();
    sheet->fillRect(0, 0, 1, 1);
    EXPECT_EQ(sheet.pixel(0, 0), kBlack);

    // A NaN translation, a NaN coordinate and an infinite width each draw nothing; only the fills
    // at columns 0 and 2 show.
    sheet->translateBy(NAN, 0);
    sheet->fillRect(1, 0, 1, 1);
    sheet->resetTransform();
    sheet->fillRect(NAN, 0, 1, 1);
    sheet->fillRect(0, 0, INFINITY, 1);
    sheet->fillRect(2, 0, 1, 1);
    EXPECT_EQ(sheet.mask(), (std::vector<std::string> { "#.#.", "...." }));
}

struct ExtremeCase {
    const char* name;
    std::function<void(QFGraphicsContext*)> draw;
};

TEST(QFGraphicsContextDrawing, ExtremeButFiniteValuesLeaveTheContextUsable)
{
    // Close to the largest float (about 3.4e38), so doubling it overflows to infinity.
    constexpr float kHuge = 3e38f;
    const ExtremeCase cases[] = {
        { "a fill from far off to far off", [](QFGraphicsContext* gc) { gc->fillRect(-kHuge, -kHuge, kHuge, kHuge); } },
        { "an outline of a huge rectangle", [](QFGraphicsContext* gc) { gc->strokeRect(-kHuge, -kHuge, kHuge, kHuge); } },
        { "a line to far off, a huge pen", [](QFGraphicsContext* gc) {
             gc->setLineWidth(kHuge);
             gc->drawLine(0, 0, kHuge, kHuge);
         } },
        { "a huge disc and circle", [](QFGraphicsContext* gc) {
             gc->fillCircle(2, 2, kHuge);
             gc->strokeCircle(-kHuge, kHuge, kHuge);
         } },
        { "an arc of a huge radius, then a curve", [](QFGraphicsContext* gc) {
             gc->arcTo(0, 0, kHuge, -kHuge, kHuge, true);
             gc->curveTo(kHuge, -kHuge, -kHuge, kHuge, 1, 1);
             gc->fillPath();
             gc->strokePath();
         } },
        { "an erase of everything", [](QFGraphicsContext* gc) { gc->eraseRect(-kHuge, -kHuge, kHuge, kHuge); } },
        { "a translation far away and back", [](QFGraphicsContext* gc) {
             gc->translateBy(kHuge, -kHuge);
             gc->fillRect(0, 0, 4, 4);
             gc->translateBy(-kHuge, kHuge);
         } },
        { "a huge negative clip", [](QFGraphicsContext* gc) {
             // The save and restore keep the negative clip from staying in force for the check
             // after the case.
             gc->saveGraphicsState();
             gc->clipToRect({ -kHuge, -kHuge, -kHuge, -kHuge });
             gc->fillRect(0, 0, 4, 4);
             gc->restoreGraphicsState();
         } },
        { "gradients over a huge rectangle draw only what meets the surface", [](QFGraphicsContext* gc) {
             for (bool radial : { false, true }) {
                 QFColorGradient* gradient = radial ? QFAutorelease(QFNew<QFRadialColorGradient>()) : QFAutorelease(QFNew<QFColorGradient>());
                 gradient->addColorsAndPositions(red(), 0.0, blue(), 0.3, red(), 0.6, blue(), 1.0);
                 gradient->addToAngle(1.0f);
                 gc->setColor(gradient);
                 gc->fillRect(-kHuge / 2, -kHuge / 2, kHuge, kHuge);
             }
         } },
    };
    for (const ExtremeCase& c : cases) {
        QFContextSheet sheet(4, 4);
        c.draw(sheet.gc);
        // The transform, pen width and colour are reset after each case, so a blue pixel at (1, 1)
        // shows the context still draws.
        sheet->resetTransform();
        sheet->setLineWidth(0);
        sheet->setColor(blue());
        sheet->fillRect(1, 1, 1, 1);
        EXPECT_EQ(sheet.pixel(1, 1), kBlue) << c.name;
    }
}

TEST(QFGraphicsContextDrawing, DrawingOutsideALockDrawsNothing)
{
    QFContextSheet sheet(2, 1);
    // Once the sheet's focus is unlocked, the fill must ink nothing.
    sheet->unlockFocus();
    sheet->fillRect(0, 0, 2, 1);
    EXPECT_EQ(sheet.mask()[0], "..");
}

TEST(QFGraphicsContextDrawing, EqualColoursKeepTheBrushAndThePen)
{
    QFContextSheet sheet(2, 1);
    QFGraphicsTarget* target = sheet->getTarget();
    sheet->setColor(QFColor::createWithRedGreenBlue(1, 0.5f, 0));
    sheet->fillRect(0, 0, 1, 1);
    sheet->drawLine(0, 0, 1, 0);
    // The fill leaves a brush and the line a pen on the target, both of colour (1, 0.5, 0): 0.5 ×
    // 255 = 127.5 truncates to 0x7F.
    ASSERT_TRUE(target->hasBrush && target->hasPen);
    EXPECT_EQ(target->color, 0xFFFF7F00u) << "components times 255, truncated";

    // An equal colour keeps both; a new line width drops only the pen, and a different colour
    // drops the brush.
    sheet->setColor(QFColor::createWithRedGreenBlue(1, 0.5f, 0));
    EXPECT_TRUE(target->hasBrush && target->hasPen) << "another object of the same value";
    sheet->setLineWidth(2);
    EXPECT_TRUE(target->hasBrush);
    EXPECT_FALSE(target->hasPen) << "a new width drops the pen alone";
    sheet->setColor(QFColor::createWithRedGreenBlue(1, 0.5f, 0.01f));
    EXPECT_FALSE(target->hasBrush);
    sheet->fillRect(1, 0, 1, 1);
    // Blue 0.01 × 255 = 2.55 truncates to 2, giving 0xFFFF7F02.
    EXPECT_EQ(sheet.pixel(1, 0), 0xFFFF7F02u);
}

TEST(QFGraphicsContextDrawing, ComponentsBecomePixelValuesClampedWhereTheyAreStoredUnchanged)
{
    QFContextSheet sheet(3, 1);
    // An alpha of 7.5 draws as fully opaque red, while the colour object still reports 7.5.
    QFColor* loud = QFColor::createWithRedGreenBlueAlpha(1, 0, 0, 7.5f);
    sheet->setColor(loud);
    sheet->fillRect(0, 0, 1, 1);
    QFColor* notANumber = QFColor::createWithRedGreenBlueAlpha(0, 1, 0, NAN);
    sheet->setColor(notANumber);
    sheet->fillRect(1, 0, 1, 1);
    EXPECT_EQ(sheet.pixel(0, 0), kRed);
    EXPECT_EQ(sheet.pixel(1, 0), 0u) << "an alpha that is no number draws transparent";
    EXPECT_EQ(loud->getAlphaComponent(), 7.5f);
}

class QFGraphicsContextText : public testing::Test {
protected:
    // Text tests draw with rendering style 2 and put the process-wide default back to 0
    // afterwards.
    void SetUp() override { QFCharacterFormat::setDefaultRenderingStyle(2); }
    void TearDown() override { QFCharacterFormat::setDefaultRenderingStyle(0); }

    /** The columns and rows of the sheet's first and last ink; -1 without ink. */
    struct Ink {
        int32_t left = -1, right = -1, top = -1, bottom = -1;
    };
    // Rows are scanned top down, so top is the first inked row and bottom the last; left and right
    // are the extreme columns over all rows.
    static Ink inkOf(const QFContextSheet& sheet)
    {
        Ink ink;
        const std::vector<std::string> rows = sheet.mask();
        for (int32_t y = 0; y < int32_t(rows.size()); y++)
            for (int32_t x = 0; x < int32_t(rows[size_t(y)].size()); x++) {
                if (rows[size_t(y)][size_t(x)] != '#')
                    continue;
                ink.left = ink.left < 0 ? x : std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = ink.top < 0 ? y : ink.top;
                ink.bottom = y;
            }
        return ink;
    }
};

TEST_F(QFGraphicsContextText, TextInARectIsPlacedByItsAdvanceAndLineHeight)
{
    QFFont* font = createTestFont("Tahoma", 11);
    QFString* text = QFSTR("Velocity 100");
    // The measured box starts at the origin and is one line height tall, which the placements
    // below rely on.
    const QFPlatformRect box = font->getPlatformFont()->measureString("Velocity 100");
    ASSERT_GT(box.width, 40);
    EXPECT_EQ(box.x, 0);
    EXPECT_EQ(box.y, 0);
    EXPECT_DOUBLE_EQ(box.height, font->getPlatformFont()->getLineHeight());
    const float x = 10, y = 6, width = 100, height = 30;

    struct Placement {
        int32_t flags;
        float left, top;
    };
    // Each row gives flags and where the line's top-left must land: 0x00 and 0x0F at the left,
    // centred vertically; 0x01 with its right edge on the rect's right; 0x12 centred across at the
    // top; 0x21 in the bottom-right corner.
    const Placement placements[] = {
        { 0x00, x, y + (height - float(box.height)) * 0.5f },
        { 0x01, x + (width - float(box.width)), y + (height - float(box.height)) * 0.5f },
        { 0x12, x + (width - float(box.width)) * 0.5f, y },
        { 0x21, x + (width - float(box.width)), y + (height - float(box.height)) },
        { 0x0F, x, y + (height - float(box.height)) * 0.5f },
    };
    for (const Placement& placement : placements) {
        QFContextSheet inRect(120, 45);
        inRect->setFont(font);
        inRect->drawStringInRect(text, x, y, width, height, placement.flags);
        QFContextSheet atPoint(120, 45);
        atPoint->setFont(font);
        // Drawing at a point places the baseline, so the expected top plus the ascender gives the
        // same position as the rect placement.
        atPoint->drawStringAtPoint(text, placement.left, placement.top + font->getAscender());
        EXPECT_EQ(inRect.mask(), atPoint.mask()) << "flags " << placement.flags;
        EXPECT_GE(inkOf(inRect).left, 0) << "flags " << placement.flags;
    }

    // 0x12: centred by the first and last inked columns, the top of the line at the rect's top.
    QFContextSheet centred(120, 45);
    centred->setFont(font);
    centred->drawStringInRect(text, x, y, width, height, 0x12);
    const Ink ink = inkOf(centred);
    // With x = 10 and width 100 the rect spans columns 10 to 109; the ink's distances to both ends
    // may differ by at most 2 pixels.
    const int32_t leftMargin = ink.left - int32_t(x);
    const int32_t rightMargin = int32_t(x + width - 1) - ink.right;
    EXPECT_LE(std::abs(leftMargin - rightMargin), 2) << ink.left << ".." << ink.right;
    EXPECT_GE(ink.top, int32_t(y));
    EXPECT_LE(ink.bottom, int32_t(y + box.height));
}

TEST_F(QFGraphicsContextText, TextIsClippedToItsRectAndNeedsAFontAndCharacters)
{
    QFFont* font = createTestFont("Arial", 12);
    QFContextSheet sheet(80, 30);
    // Without a font, with null text and with empty text, nothing is drawn, so the sheet stays
    // empty.
    sheet->drawStringAtPoint(QFSTR("no font"), 2, 20);
    sheet->setFont(font);
    sheet->drawStringAtPoint(nullptr, 2, 20);
    sheet->drawStringAtPoint(QFSTR(""), 2, 20);
    sheet->drawStringInRect(QFSTR(""), 0, 0, 80, 30, 0);
    EXPECT_EQ(inkOf(sheet).left, -1);

    // Wider than its rect, centred: the rect cuts it, and inside it the text is as drawn unclipped.
    sheet->drawStringInRect(QFSTR("WWWWWWWWWWWWWWWW"), 20.8f, 5, 30.9f, 20, 0x12);
    // The text is wider than 30.9, so the centred left edge falls left of 20.8 and the text spills
    // over both sides before clipping.
    const float left = 20.8f + (30.9f - float(font->getPlatformFont()->measureString("WWWWWWWWWWWWWWWW").width)) * 0.5f;
    QFContextSheet unclipped(80, 30);
    unclipped->setFont(font);
    unclipped->drawStringAtPoint(QFSTR("WWWWWWWWWWWWWWWW"), left, 5 + font->getAscender());
    const std::vector<std::string> cut = sheet.mask(), whole = unclipped.mask();
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 80; x++) {
            const bool inside = x >= 20 && x < 50 && y >= 5 && y < 25; // truncated: (20, 5, 30, 20)
            // Inside the truncated rect each pixel matches the unclipped drawing; outside it stays
            // empty.
            EXPECT_EQ(cut[size_t(y)][size_t(x)], inside ? whole[size_t(y)][size_t(x)] : '.') << x << "," << y;
        }
    // These show the unclipped text really reaches past both sides, so the clip had something to
    // cut.
    EXPECT_LT(inkOf(unclipped).left, 20);
    EXPECT_GT(inkOf(unclipped).right, 49);
}

TEST_F(QFGraphicsContextText, TextAtAPointSitsOnItsBaseline)
{
    QFFont* font = createTestFont("Arial", 12);
    QFContextSheet sheet(40, 30);
    sheet->setFont(font);
    // The baseline is at y = 20, so the H's lowest ink is in row 19 and its top about 12 × 0.716 ≈
    // 8.6 higher.
    sheet->drawStringAtPoint(QFSTR("H"), 5, 20);
    const Ink ink = inkOf(sheet);
    EXPECT_EQ(ink.bottom, 19) << "the H stands on the baseline";
    EXPECT_NEAR(ink.top, 20 - 8.6, 1.0) << "Arial's capitals are 0.716 em high";
}

// A window's context draws into its backing surface, and the outermost end of drawing puts what
// the clip let it touch on the screen.
TEST(QFGraphicsContextWindow, TheOutermostEndOfDrawingPutsTheTouchedPartOnTheScreen)
{
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    // A foreign window serves as the parent the child window is created inside.
    display.addForeignWindow(0x01e00001, 0, { 0, 0, 400, 300 });
    // The delegate handles every event by returning true.
    struct Quiet : QFPlatformNativeWindowDelegate {
        bool handle(QFPlatformNativeWindow&, const QFPlatformNativeEvent&) override { return true; }
    } delegate;
    auto window = QFPlatformNativeWindow::createChild(display, 0x01e00001, { 0, 0, 200, 100 }, &delegate);
    ASSERT_TRUE(window);
    // Pumping once lets the window's creation go through; clearing the requests leaves only those
    // that drawing causes.
    loop.pump(loop.now());
    display.clearRequests();
    const std::string put = "put " + QFPlatformFakeDisplayId(window->getId()) + " ";

    auto target = std::make_unique<QFGraphicsTarget>();
    target->window = window.get();
    QFGraphicsContext* gc = QFGraphicsContext::createWithTarget(std::move(target));
    // Focus is locked twice: only the outer unlock ends drawing and puts the surface on the
    // screen.
    gc->lockFocus();
    gc->lockFocus();
    gc->saveGraphicsState();
    gc->clipToRect({ 10, 20, 30, 40 });
    gc->setColor(red());
    gc->fillRect(0, 0, 200, 100);
    gc->restoreGraphicsState();
    gc->unlockFocus();
    EXPECT_TRUE(display.getRequests().empty()) << "still drawing";
    gc->unlockFocus();
    // Only the clipped rectangle (10, 20, 30, 40) is put, and its last pixel (39, 59) on the
    // screen is red.
    EXPECT_EQ(display.getRequests(), (std::vector<std::string> { put + "10,20 30x40" }));
    EXPECT_EQ(display.getScreenImage(window->getId())->getPremultipliedPixel(39, 59), kRed);

    display.clearRequests();
    gc->lockFocus();
    gc->drawLine(0, 0, 5, 0);
    // flush puts the whole window, since nothing clipped the line; the unlock after it then has
    // nothing left to put.
    gc->flush();
    EXPECT_EQ(display.getRequests(), (std::vector<std::string> { put + "0,0 200x100" })) << "unclipped: the whole window";
    display.clearRequests();
    gc->unlockFocus();
    EXPECT_TRUE(display.getRequests().empty()) << "nothing drawn since the flush";
    window.reset();
    // Pumping after destroying the window lets its teardown run before the test ends.
    loop.pump(loop.now());
}

} // namespace

} // namespace FENNIC_TEST_UNIT
