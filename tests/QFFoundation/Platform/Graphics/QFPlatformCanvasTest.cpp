/*
 * Checks how the canvas rasterises onto small surfaces by comparing whole pixelMask rows, one
 * string per row with the top row first, or single premultiplied pixels. In the masks '#' marks
 * pixels expected drawn and '.' untouched ones. Each check builds a fresh Sheet, so no clip,
 * transform or colour carries over from one case to the next. The tests cover fills, strokes,
 * clips, save and restore, refused transforms, compositing, clearing, drawing surfaces, arcs,
 * even-odd paths and non-finite input.
 */
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformPath.h"
#include "Platform/Graphics/QFPlatformSurface.h"

#include "QFFoundation/Platform/QFPlatformDrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Opaque black with alpha in the top byte; premultiplying leaves it unchanged, so tests compare
// getPremultipliedPixel directly with it.
constexpr uint32_t kBlack = 0xFF000000;

/** A transparent ARGB32 surface and a canvas on it, smoothing off, drawing opaque black. */
struct Sheet {
    QFPlatformSurface surface;
    QFPlatformCanvas canvas;

    Sheet(int32_t width, int32_t height)
        : surface(QFPlatformSurface::create(width, height, QFPlatformPixelFormat::argb32))
        , canvas(surface)
    {
        // With smoothing off, every pixel is either fully covered or untouched, which makes the
        // masks exact.
        canvas.setAntialias(false);
        canvas.setColor(kBlack);
    }

    std::vector<std::string> mask() const { return pixelMask(surface); }
};

// One fillRect call on a 6 × 4 sheet and the mask it must leave.
struct FillCase {
    const char* name;
    double x, y, width, height;
    std::vector<std::string> expected;
};

TEST(QFPlatformCanvas, FillsCoverTheirRectangleFromItsEdgesUpToTheFarEdges)
{
    // Negative sizes reach back from the origin: x = 4 with width −2 covers columns 2 and 3, and y
    // = 3 with height −2 covers rows 1 and 2. The oversized case starts at y = 2 and is cut at the
    // surface, so only rows 2 and 3 fill.
    const FillCase cases[] = {
        { "integer edges", 1, 1, 3, 2, { "......", ".###..", ".###..", "......" } },
        // A pixel belongs to a fill when its centre does; centres on a top or left edge do.
        { "half pixels go by pixel centres", 0.5, 0.5, 2, 2, { "##....", "##....", "......", "......" } },
        { "empty", 2, 2, 0, 1, { "......", "......", "......", "......" } },
        { "negative size covers to the left", 4, 3, -2, -2, { "......", "..##..", "..##..", "......" } },
        { "beyond the surface", -5, 2, 100, 100, { "......", "......", "######", "######" } },
    };
    for (const FillCase& c : cases) {
        // A new sheet per case keeps one case's fill out of the next case's mask.
        Sheet sheet(6, 4);
        sheet.canvas.fillRect(c.x, c.y, c.width, c.height);
        EXPECT_EQ(sheet.mask(), c.expected) << c.name;
    }
}

TEST(QFPlatformCanvas, StrokesCentreOnPixelsSoAOnePixelLineCoversOneColumn)
{
    Sheet sheet(40, 12);
    sheet.canvas.drawLine(20, 1, 20, 9);
    // Row 9 stays clear: the line ends at y = 9, and only rows whose centres (1.5 to 8.5) lie
    // between 1 and 9 are covered.
    for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x < 40; x++)
            EXPECT_EQ(sheet.surface.getPremultipliedPixel(x, y) != 0, x == 20 && y >= 1 && y <= 8) << x << "," << y;

    // A width of 0 stays one device pixel under a scaling transform; a width of 3 spans 19 to 21.
    Sheet scaled(40, 12);
    // A scale of 4 maps x = 5 to device column 20, and the stroke still covers that single column.
    scaled.canvas.setTransform({ 4, 0, 0, 4, 0, 0 });
    scaled.canvas.drawLine(5, 0, 5, 3);
    EXPECT_EQ(scaled.mask()[5], std::string(20, '.') + "#" + std::string(19, '.'));
    Sheet thick(40, 12);
    thick.canvas.setLineWidth(3);
    thick.canvas.drawLine(20, 1, 20, 9);
    // A stroke 3 wide centred on x = 20.5 spans 19 to 22, covering the centres of columns 19, 20
    // and 21.
    EXPECT_EQ(thick.mask()[5], std::string(19, '.') + "###" + std::string(18, '.'));
}

TEST(QFPlatformCanvas, StrokeRectOutlinesItsEdgesPixels)
{
    Sheet sheet(12, 12);
    // The edges lie at 1 and 10, and each is drawn as one pixel wide, so the outline runs through
    // rows and columns 1 to 10.
    sheet.canvas.strokeRect(1, 1, 9, 9);
    std::vector<std::string> expected(12, std::string(12, '.'));
    for (int32_t i = 1; i <= 10; i++) {
        expected[1][i] = expected[10][i] = '#';
        expected[i][1] = expected[i][10] = '#';
    }
    EXPECT_EQ(sheet.mask(), expected);
}

TEST(QFPlatformCanvas, EraseSetsTransparentBlackWhereDrawingOverWithItChangesNothing)
{
    Sheet sheet(6, 3);
    sheet.canvas.fillRect(0, 0, 6, 3);
    // Drawing a fully transparent colour over the black must leave those pixels black, unlike
    // eraseRect below.
    sheet.canvas.setColor(0x00000000);
    sheet.canvas.fillRect(0, 0, 3, 3);
    sheet.canvas.eraseRect(3, 1, 2, 1);
    EXPECT_EQ(sheet.mask(), (std::vector<std::string> { "######", "###..#", "######" }));
    // Erasing gives exactly zero, not merely a zero alpha.
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(3, 1), 0u);
}

TEST(QFPlatformCanvas, TheDeviceClipIgnoresTheTransformAndAPathClipIntersectsIt)
{
    Sheet sheet(8, 6);
    sheet.canvas.setTransform({ 1, 0, 0, 1, 100, 100 });
    sheet.canvas.setDeviceClip(1, 1, 5, 4);
    // Translated by 100, this fill still covers the whole surface; only the device clip of columns
    // 1–5 and rows 1–4 limits it.
    sheet.canvas.fillRect(-200, -200, 400, 400);
    EXPECT_EQ(sheet.mask(), (std::vector<std::string> { "........", ".#####..", ".#####..", ".#####..", ".#####..", "........" }));

    Sheet clipped(8, 6);
    clipped.canvas.setDeviceClip(1, 1, 5, 4);
    QFPlatformPath triangle;
    triangle.moveTo(0, 0);
    triangle.lineTo(8, 0);
    triangle.lineTo(0, 8);
    // The triangle keeps pixels whose centres satisfy x + y < 8. In row 3 (centre 3.5) that allows
    // centres up to 4.5, so columns 1–4 remain inside the device clip.
    clipped.canvas.clipToPath(triangle);
    clipped.canvas.fillRect(0, 0, 8, 6);
    EXPECT_EQ(clipped.mask(), (std::vector<std::string> { "........", ".#####..", ".#####..", ".####...", ".###....", "........" }));

    // Replacing the device clip removes the path clip as well.
    clipped.canvas.setDeviceClip(0, 5, 8, 1);
    clipped.canvas.fillRect(0, 0, 8, 6);
    EXPECT_EQ(clipped.mask()[5], "########");
    // After resetClip nothing limits drawing, so row 0, outside every earlier clip, fills.
    clipped.canvas.resetClip();
    clipped.canvas.fillRect(0, 0, 8, 6);
    EXPECT_EQ(clipped.mask()[0], "########");
}

TEST(QFPlatformCanvas, SaveAndRestorePairUpOverTheClipAndTheTransform)
{
    Sheet sheet(4, 2);
    sheet.canvas.save();
    sheet.canvas.setTransform({ 1, 0, 0, 1, 2, 0 });
    sheet.canvas.setDeviceClip(0, 0, 4, 1);
    // restore returns to the identity transform and no clip, so the fill lands in column 0 of both
    // rows.
    sheet.canvas.restore();
    EXPECT_EQ(sheet.canvas.getTransform().dx, 0);
    sheet.canvas.fillRect(0, 0, 1, 2);
    EXPECT_EQ(sheet.mask(), (std::vector<std::string> { "#...", "#..." }));
}

TEST(QFPlatformCanvas, TransformsThatCannotBeUsedAreRefused)
{
    Sheet sheet(4, 4);
    EXPECT_TRUE(sheet.canvas.setTransform({ 1, 0, 0, 1, 1, 1 }));
    // Refused transforms: an all-zero (singular) matrix, a NaN offset and a scale of 1e9.
    for (const QFPlatformTransform& refused : { QFPlatformTransform { 0, 0, 0, 0, 0, 0 },
             QFPlatformTransform { 1, 0, 0, 1, std::nan(""), 0 }, QFPlatformTransform { 1e9, 0, 0, 1, 0, 0 } })
        EXPECT_FALSE(sheet.canvas.setTransform(refused));
    // A refused setTransform leaves the previous transform in place, so the unit fill lands on
    // pixel (1, 1).
    EXPECT_EQ(sheet.canvas.getTransform().dx, 1);
    sheet.canvas.fillRect(0, 0, 1, 1);
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(1, 1), kBlack);
}

TEST(QFPlatformCanvas, SourceCopyReplacesPixelsWhereSourceOverBlends)
{
    Sheet sheet(2, 1);
    sheet.canvas.setColor(0xFFFFFFFF);
    sheet.canvas.fillRect(0, 0, 2, 1);
    sheet.canvas.setColor(0x80FF0000);
    sheet.canvas.fillRect(0, 0, 1, 1);
    sheet.canvas.setCompositing(QFPlatformCompositing::sourceCopy);
    sheet.canvas.fillRect(1, 0, 1, 1);
    // Half-opaque red (alpha 0x80, premultiplied red 0x80) over white gives red 0x80 + 0xFF ×
    // 127/255 = 0xFF, with green and blue at 0x7F.
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(0, 0), 0xFFFF7F7Fu);
    // sourceCopy stores the premultiplied colour itself, ignoring the white below.
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(1, 0), 0x80800000u);
}

TEST(QFPlatformCanvas, ClearSetsEveryPixelInTheClip)
{
    Sheet sheet(3, 1);
    sheet.canvas.setDeviceClip(1, 0, 2, 1);
    sheet.canvas.clear(0x00FFFFFF);
    sheet.canvas.resetClip();
    sheet.canvas.clear(0x00FFFFFF);
    // Transparent white premultiplies to zero, so every cleared pixel reads 0.
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(0, 0), 0u);
    Sheet opaque(1, 1);
    opaque.canvas.clear(0xFFFF0000);
    // An opaque clear colour is stored as given.
    EXPECT_EQ(opaque.surface.getPremultipliedPixel(0, 0), 0xFFFF0000u);
}

TEST(QFPlatformCanvas, SurfacesDrawAtHalfOpacityAndScaled)
{
    // The source has no alpha channel, so its red pixels draw as opaque.
    QFPlatformSurface red = QFPlatformSurface::create(2, 2, QFPlatformPixelFormat::rgb24);
    for (int32_t y = 0; y < 2; y++)
        for (int32_t x = 0; x < 2; x++)
            red.setPixel(x, y, 0xFFFF0000);
    Sheet sheet(6, 2);
    // Opacity 0.5 gives premultiplied 0x80800000. The destination is 2 × 2, so column 2 stays
    // empty.
    sheet.canvas.drawSurface(red, 0, 0, 2, 2, { 0, 0, 2, 2 }, 0.5);
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(0, 0), 0x80800000u);
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(2, 0), 0u);

    // One source pixel to a 3 × 2 block; a source rectangle outside the surface draws nothing.
    sheet.canvas.drawSurface(red, 1, 1, 1, 1, { 3, 0, 3, 2 }, 1);
    sheet.canvas.drawSurface(red, 1, 1, 2, 2, { 0, 0, 6, 2 }, 1);
    // Column 2 is still clear, showing the out-of-range source rectangle drew nothing over it.
    EXPECT_EQ(sheet.mask(), (std::vector<std::string> { "##.###", "##.###" }));
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(4, 1), 0xFFFF0000u);
}

TEST(QFPlatformCanvas, ArcsRunClockwiseOnTheScreenForAPositiveSweep)
{
    // From 0° (right) through 90° (down): the quarter disc below and right of the centre.
    Sheet sheet(10, 10);
    QFPlatformPath quarter;
    quarter.moveTo(5, 5);
    // The moveTo to the centre makes the filled shape a wedge. With y growing downward, a positive
    // sweep turns from right toward down.
    quarter.addArc(5, 5, 4, 0, 90);
    sheet.canvas.fillPath(quarter);
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(7, 7), kBlack);
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(7, 2), 0u);
    EXPECT_EQ(sheet.surface.getPremultipliedPixel(2, 7), 0u);

    // From 0° the other way round through three quarters: up, left, then down.
    Sheet other(10, 10);
    QFPlatformPath rest;
    rest.moveTo(5, 5);
    // A sweep of −270° passes up, left and down, leaving only the lower-right quadrant empty.
    rest.addArc(5, 5, 4, 0, -270);
    other.canvas.fillPath(rest);
    EXPECT_EQ(other.surface.getPremultipliedPixel(7, 7), 0u);
    EXPECT_EQ(other.surface.getPremultipliedPixel(7, 2), kBlack);
    EXPECT_EQ(other.surface.getPremultipliedPixel(2, 7), kBlack);

    // A full turn either way is the whole circle.
    for (double sweep : { 360.0, -360.0 }) {
        QFPlatformPath circle;
        // Starting at 45°, away from an axis, so the bounds reach x = 10 with width 20 only if the
        // whole circle is present.
        circle.addArc(20, 20, 10, 45, sweep);
        const QFPlatformRect bounds = circle.getBounds();
        EXPECT_NEAR(bounds.x, 10, 0.01) << sweep;
        EXPECT_NEAR(bounds.width, 20, 0.01) << sweep;
    }
}

TEST(QFPlatformCanvas, PathsFillEvenOddAndStrokeOpen)
{
    Sheet sheet(7, 7);
    QFPlatformPath frame;
    frame.moveTo(0, 0);
    frame.lineTo(7, 0);
    frame.lineTo(7, 7);
    frame.lineTo(0, 7);
    frame.moveTo(2, 2);
    frame.lineTo(5, 2);
    frame.lineTo(5, 5);
    frame.lineTo(2, 5);
    // Neither subpath is closed, yet both fill. The inner square is crossed twice under even-odd,
    // so columns 2–4 of row 3 stay empty.
    sheet.canvas.fillPath(frame);
    EXPECT_EQ(sheet.mask()[3], "##...##");

    Sheet open(5, 5);
    QFPlatformPath corner;
    corner.moveTo(0, 0);
    corner.lineTo(4, 0);
    corner.lineTo(4, 4);
    open.canvas.strokePath(corner);
    // strokePath adds no closing edge from (4, 4) back to (0, 0). As with drawLine, the stroke
    // stops at y = 4, so row 4 stays clear.
    EXPECT_EQ(open.mask(), (std::vector<std::string> { "#####", "....#", "....#", "....#", "....." }));
}

TEST(QFPlatformCanvas, StepsThatAreNotNumbersAreLeftOutAndDrawingGoesOn)
{
    Sheet sheet(4, 1);
    QFPlatformPath path;
    path.moveTo(std::nan(""), 0);
    path.addArc(0, 0, 1e12, 0, 90);
    // The NaN point and the arc of radius 1e12 are both dropped, leaving the path empty.
    EXPECT_TRUE(path.isEmpty());
    sheet.canvas.fillRect(0, 0, std::nan(""), 1);
    sheet.canvas.drawLine(0, 0, HUGE_VAL, 0);
    sheet.canvas.fillRect(0, 0, 1, 1);
    // The NaN-width fill and the infinite line draw nothing, and the canvas still draws the later
    // unit fill.
    EXPECT_EQ(sheet.mask()[0], "#...");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
