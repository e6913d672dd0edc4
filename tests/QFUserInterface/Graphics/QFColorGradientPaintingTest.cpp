// Gradients paint lines and discs through the current context; numpy computes the expected
// pixels from the painting rules (float32 blends, truncated bytes) independently.
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFColorGradient.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Graphics/QFRadialColorGradient.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

struct RGB {
    float red, green, blue;
};

// Spaces the colours evenly from 0 to 1 at i / (n − 1), so three colours sit at 0, 0.5 and 1. The
// max with 1 puts a single colour at position 0 instead of dividing by zero, and an empty list
// adds nothing. The angle is added after the colours.
QFColorGradient* createGradient(bool radial, const std::vector<RGB>& colors, float angle)
{
    QFColorGradient* gradient = radial ? QFAutorelease(QFNew<QFRadialColorGradient>()) : QFAutorelease(QFNew<QFColorGradient>());
    for (size_t i = 0; i < colors.size(); i++)
        gradient->addColorsAndPositions(QFColor::createWithRedGreenBlue(colors[i].red, colors[i].green, colors[i].blue),
            double(i) / double(std::max<size_t>(colors.size() - 1, 1)));
    gradient->addToAngle(angle);
    return gradient;
}

// The sheet is the whole image compared; x, y, width and height are the filled rectangle within
// it.
struct PaintCase {
    const char* name;
    bool radial;
    int32_t sheetWidth, sheetHeight;
    float x, y, width, height;
    float angle;
    std::vector<RGB> colors;
};

// The painting rules, restated in numpy. A one-pixel line from a to b (a < b, whole pixels,
// smoothing off) covers the pixels a to b − 1 along it. A disc covers the pixels whose centres
// lie inside it; pixels whose centre lies within 0.05 of a circle's edge may go either way
// (the circle is drawn as a polygon) and are not compared.
constexpr const char* kPaintingModel = R"(
import json, sys
import numpy as np
f32 = np.float32

def byte(c):
    c = f32(c)
    c = f32(0) if not c > 0 else min(c, f32(1))
    return int(f32(c * f32(255)))

def argb(color):
    r, g, b = color
    return 0xFF000000 | byte(r) << 16 | byte(g) << 8 | byte(b)

def blend(first, second, t):
    return [f32(a + f32(f32(b - a) * t)) for a, b in zip(first, second)]

def linear(case, image, ambiguous):
    x, y, w, h = (int(v) for v in case["rect"])
    colors = [[f32(c) for c in color] for color in case["colors"]]
    angle = float(f32(case["angle"]))
    quarter, three_quarters = 0.7853981633974483, 2.356194490192345
    if quarter < angle <= three_quarters: side = "right"
    elif angle > three_quarters or angle < -three_quarters: side = "bottom"
    elif -three_quarters <= angle < -quarter: side = "left"
    else: side = "top"
    n = w if side in ("right", "left") else h
    lines = []
    if len(colors) == 2:
        lines = [(k, blend(colors[0], colors[1], f32(k) / f32(n))) for k in range(n)]
    elif len(colors) in (3, 4):
        m = n // 2
        second = (colors[1], colors[2]) if len(colors) == 3 else (colors[2], colors[3])
        for k in range(m):
            lines.append((k, blend(colors[0], colors[1], f32(k) / f32(m))))
            lines.append((m + k, blend(second[0], second[1], f32(k) / f32(m))))
    for k, color in lines:
        if side == "top": image[y + k, x:x + w - 1] = argb(color)
        elif side == "bottom": image[y + h - 1 - k, x:x + w - 1] = argb(color)
        elif side == "right": image[y:y + h - 1, x + w - 1 - k] = argb(color)
        else: image[y:y + h - 1, x + k] = argb(color)

def radial(case, image, ambiguous):
    x, y, w, h = (f32(v) for v in case["rect"])
    colors = [[f32(c) for c in color] for color in case["colors"]]
    cx, cy = f32(x + w / f32(2)), f32(y + h / f32(2))
    n = int(f32(np.sqrt(f32(f32(h / f32(2)) * f32(h / f32(2)) + f32(w / f32(2)) * f32(w / f32(2)))) * f32(0.5)))
    discs = [(n + k, blend(colors[2], colors[3], f32(k) / f32(n))) for k in range(n - 1, -1, -1)]
    discs += [(k, blend(colors[0], colors[1], f32(k) / f32(n))) for k in range(n - 1, -1, -1)]
    rows, columns = np.indices(image.shape)
    distance = np.hypot(columns + 0.5 - float(cx), rows + 0.5 - float(cy))
    for radius, color in discs:
        if radius == 0:
            continue
        image[distance < radius] = argb(color)
        ambiguous |= np.abs(distance - radius) < 0.05

for line in sys.stdin:
    case = json.loads(line)
    width, height = case["sheet"]
    image = np.zeros((height, width), dtype=np.int64)
    ambiguous = np.zeros((height, width), dtype=bool)
    (radial if case["radial"] else linear)(case, image, ambiguous)
    actual = np.array(case["pixels"], dtype=np.int64).reshape(height, width)
    wrong = (actual != image) & ~ambiguous
    report = [f"{case['name']}: {int(wrong.sum())} wrong, {int(ambiguous.sum())} not compared"]
    for row, column in list(zip(*np.nonzero(wrong)))[:5]:
        report.append(f"  ({column}, {row}) is {actual[row, column]:08X}, expected {image[row, column]:08X}")
    print("\n".join(report))
)";

TEST(QFColorGradientPainting, LinesAndDiscsAreThoseOfThePaintingRules)
{
    const std::vector<RGB> two { { 1, 0.2f, 0 }, { 0, 0.6f, 1 } };
    const std::vector<RGB> three { { 1, 0, 0 }, { 0.1f, 1, 0.3f }, { 0, 0, 1 } };
    const std::vector<RGB> four { { 1, 1, 1 }, { 0.5f, 0, 0 }, { 0, 0.5f, 0 }, { 0.3f, 0.3f, 0.7f } };
    // The angle picks the edge the first colour starts from, as the model decides it. Above π/4 up
    // to 3π/4 it is the right edge, beyond 3π/4 either way the bottom, −3π/4 to below −π/4 the
    // left, and otherwise the top. Three colours split the extent into two halves of n / 2 lines
    // each, so an odd extent of 7 rows leaves its last row unpainted.
    const PaintCase cases[] = {
        { "angle 0: the first colour on top, four rows", false, 12, 6, 0, 0, 10, 4, 0, two },
        { "angle 1.0: the first colour in the rightmost column", false, 12, 8, 1, 1, 9, 5, 1.0f, two },
        { "angle -1.0: the first colour in the leftmost column", false, 12, 8, 1, 1, 9, 5, -1.0f, two },
        { "angle 3.0: the first colour in the bottom row", false, 12, 6, 0, 0, 10, 4, 3.0f, two },
        { "angle -3.0 is bottom too", false, 12, 6, 1, 1, 10, 4, -3.0f, two },
        { "three colours over an odd extent leave the last row", false, 12, 10, 2, 1, 8, 7, 0.5f, three },
        { "four colours, leftward from the right over nine columns", false, 12, 6, 1, 0, 9, 5, 2.0f, four },
        { "four colours from the left", false, 12, 6, 0, 1, 10, 5, -2.0f, four },
        { "a float of pi/4 lies above the double and counts as right", false, 12, 6, 0, 0, 10, 5, 0.7853981633974483f, two },
        { "radial, four colours on 20 x 20: n = 7", true, 20, 20, 0, 0, 20, 20, 0, four },
        { "radial off the origin on a wide rectangle", true, 40, 20, 3, 2, 34, 15, 0, four },
    };
    std::ostringstream input;
    input.precision(9); // enough for every float to come back the same
    for (const PaintCase& c : cases) {
        QFContextSheet sheet(c.sheetWidth, c.sheetHeight);
        sheet->setColor(createGradient(c.radial, c.colors, c.angle));
        sheet->fillRect(c.x, c.y, c.width, c.height);
        // The gradient draws one-pixel lines, and the line width must read 1 after painting.
        EXPECT_EQ(sheet->getLineWidth(), 1) << c.name << ": the width stays 1";
        // Each case becomes one JSON line holding the case and every pixel, which the model reads
        // from standard input.
        input << "{\"name\": \"" << c.name << "\", \"radial\": " << (c.radial ? "true" : "false") << ", \"sheet\": ["
              << c.sheetWidth << ", " << c.sheetHeight << "], \"rect\": [" << c.x << ", " << c.y << ", " << c.width << ", "
              << c.height << "], \"angle\": " << c.angle << ", \"colors\": [";
        for (size_t i = 0; i < c.colors.size(); i++)
            input << (i ? ", " : "") << "[" << c.colors[i].red << ", " << c.colors[i].green << ", " << c.colors[i].blue << "]";
        input << "], \"pixels\": [";
        for (int32_t y = 0; y < c.sheetHeight; y++)
            for (int32_t x = 0; x < c.sheetWidth; x++)
                input << (x || y ? ", " : "") << sheet.pixel(x, y);
        input << "]}\n";
    }
    // A non-zero status fails the test with everything the script printed.
    const QFPythonResult result = runPython(kPaintingModel, input.str());
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream lines(result.output);
    std::string line;
    int32_t reported = 0;
    while (std::getline(lines, line)) {
        // Lines starting with two spaces list wrong pixels; only each case's summary line is
        // counted.
        if (line.rfind("  ", 0) == 0)
            continue;
        reported++;
        EXPECT_NE(line.find(": 0 wrong"), std::string::npos) << result.output;
    }
    // There must be one summary per case, so a model that stops early cannot pass.
    EXPECT_EQ(reported, int32_t(std::size(cases))) << result.output;
}

TEST(QFColorGradientPainting, OnlyOneToFourColoursPaintAndRadialOnesNeedOneOrFour)
{
    const RGB red { 1, 0, 0 }, green { 0, 1, 0 };
    struct CountCase {
        const char* name;
        bool radial;
        std::vector<RGB> colors;
        bool paints;
    } cases[] = {
        { "linear, none", false, {}, false },
        { "linear, one fills the rectangle", false, { green }, true },
        { "linear, five", false, { red, green, red, green, red }, false },
        { "radial, one fills the rectangle", true, { green }, true },
        { "radial, two", true, { red, green }, false },
        { "radial, three", true, { red, green, red }, false },
    };
    for (const CountCase& c : cases) {
        QFContextSheet sheet(8, 8);
        sheet->setColor(createGradient(c.radial, c.colors, 0));
        sheet->fillRect(1, 1, 6, 6);
        // A 6 by 6 fill at (1, 1) marks rows and columns 1 to 6. Colour counts that do not paint
        // leave the sheet blank.
        const std::vector<std::string> expected = c.paints
            ? std::vector<std::string> { "........", ".######.", ".######.", ".######.", ".######.", ".######.", ".######.", "........" }
            : std::vector<std::string>(8, "........");
        EXPECT_EQ(sheet.mask(), expected) << c.name;
    }
}

TEST(QFColorGradientPainting, ARectangleWithoutAPositiveExtentPaintsNothing)
{
    for (bool radial : { false, true }) {
        QFContextSheet sheet(6, 6);
        sheet->setColor(createGradient(radial, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 1, 1 } }, 0));
        // A zero width, a negative height, NaN, an infinite width and a half-pixel rectangle each
        // paint nothing.
        for (const QFRect& rect : { QFRect { 1, 1, 0, 4 }, QFRect { 1, 1, 4, -3 }, QFRect { NAN, 1, 4, 4 }, QFRect { 1, 1, INFINITY, 4 },
                 QFRect { 1, 1, 0.5f, 0.5f } })
            sheet->fillRect(rect.x, rect.y, rect.width, rect.height);
        EXPECT_EQ(sheet.mask(), std::vector<std::string>(6, "......")) << (radial ? "radial" : "linear");
    }
}

// Counts what the gradients draw, and draws it.
class QFCountingContext : public QFGraphicsContext {
public:
    void drawLine(float x1, float y1, float x2, float y2) override
    {
        lines++;
        // Counts first, then draws as usual, so the pixels equal those of a plain context.
        QFGraphicsContext::drawLine(x1, y1, x2, y2);
    }
    void fillCircle(float cx, float cy, float radius) override
    {
        discs++;
        QFGraphicsContext::fillCircle(cx, cy, radius);
    }
    int32_t lines = 0;
    int32_t discs = 0;
};

struct CountingSheet {
    explicit CountingSheet(int32_t width, int32_t height)
        : surface(QFPlatformSurface::create(width, height, QFPlatformPixelFormat::argb32))
        , gc(QFNew<QFCountingContext>())
    {
        // The surface becomes the target's image, and antialiasing off keeps pixels exact for
        // comparison.
        gc->getTarget()->image = &surface;
        gc->lockFocus();
        gc->setAntialiasing(false);
    }
    ~CountingSheet()
    {
        // Unlocks the focus locked in the constructor, then releases the context; the surface
        // member is destroyed only after this body.
        gc->unlockFocus();
        gc->release();
    }
    QFPlatformSurface surface;
    QFCountingContext* gc;
};

TEST(QFColorGradientPainting, OnlyWhatMeetsTheClipIsDrawnAndItIsWhatAWholeGradientDraws)
{
    const std::vector<RGB> three { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    for (float angle : { 0.0f, 1.0f, 3.0f, -1.0f }) {
        // Angles ±1.0 put the first colour at the right or left edge, so the gradient runs across
        // 800 columns; 0 and 3.0 run it down 800 rows.
        const bool vertical = std::fabs(angle - 1.0f) < 0.1f || std::fabs(angle + 1.0f) < 0.1f;
        const int32_t width = vertical ? 800 : 20, height = vertical ? 20 : 800;
        CountingSheet whole(width, height);
        whole.gc->setColor(createGradient(false, three, angle));
        whole.gc->fillRect(0, 0, float(width), float(height));
        // Three colours split the 800 lines into two halves of 400, so an even extent draws all
        // 800.
        EXPECT_EQ(whole.gc->lines, 800 - 800 % 2) << angle;

        // A band of ten lines around the middle, where the halves meet.
        CountingSheet band(width, height);
        // The clip is set in coordinates shifted by 3, so {392, −3, 10, 20} covers device columns
        // 395 to 404 and rows 0 to 19, the band the pixel loop checks. Shifting back leaves the
        // fill at the origin.
        band.gc->translateBy(3, 3);
        band.gc->clipToRect(vertical ? QFRect { 392, -3, 10, 20 } : QFRect { -3, 392, 20, 10 });
        band.gc->translateBy(-3, -3);
        band.gc->setColor(createGradient(false, three, angle));
        band.gc->fillRect(0, 0, float(width), float(height));
        // Only lines that meet the ten-pixel band are drawn, give or take ten.
        EXPECT_GE(band.gc->lines, 10) << angle;
        EXPECT_LE(band.gc->lines, 20) << angle;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++) {
                const bool inside = vertical ? x >= 395 && x < 405 : y >= 395 && y < 405;
                // Inside the band each pixel equals the unclipped painting; outside the band
                // nothing is drawn.
                ASSERT_EQ(band.surface.getPremultipliedPixel(x, y), inside ? whole.surface.getPremultipliedPixel(x, y) : 0u)
                    << angle << ": " << x << "," << y;
            }
    }

    // Discs that cannot reach the clip are left out, and so are those an opaque smaller disc
    // covering the whole clip hides.
    const std::vector<RGB> four { { 1, 1, 1 }, { 0.5f, 0, 0 }, { 0, 0.5f, 0 }, { 0.3f, 0.3f, 0.7f } };
    CountingSheet disc(400, 400);
    disc.gc->setColor(createGradient(true, four, 0));
    disc.gc->fillRect(0, 0, 400, 400);
    // n = int(√(200² + 200²) × 0.5) = int(141.4) = 141 discs for each colour pair.
    EXPECT_EQ(disc.gc->discs, 2 * 141);
    struct DiscClip {
        QFRect clip;
        int32_t mostDiscs;
    } clips[] = {
        { { 0, 0, 30, 30 }, 50 },     // the corner: only the outer rings reach it
        { { 195, 190, 10, 20 }, 16 }, // the centre: a disc of radius 13 covers it whole
    };
    // Each clip is painted on a fresh sheet and compared pixel by pixel with the unclipped disc
    // painting.
    for (const DiscClip& c : clips) {
        CountingSheet clipped(400, 400);
        clipped.gc->clipToRect(c.clip);
        clipped.gc->setColor(createGradient(true, four, 0));
        clipped.gc->fillRect(0, 0, 400, 400);
        // Pixels are checked in full as well, so leaving discs out must not change what the clip
        // shows.
        EXPECT_LE(clipped.gc->discs, c.mostDiscs) << c.clip.x;
        for (int32_t y = 0; y < 400; y++)
            for (int32_t x = 0; x < 400; x++) {
                const bool inside = x >= c.clip.x && x < c.clip.x + c.clip.width && y >= c.clip.y && y < c.clip.y + c.clip.height;
                ASSERT_EQ(clipped.surface.getPremultipliedPixel(x, y), inside ? disc.surface.getPremultipliedPixel(x, y) : 0u)
                    << x << "," << y;
            }
    }
}

QFColorGradient* createRadialGradient(const std::vector<QFColor*>& colors)
{
    QFColorGradient* gradient = QFAutorelease(QFNew<QFRadialColorGradient>());
    for (size_t i = 0; i < colors.size(); i++)
        gradient->addColorsAndPositions(colors[i], double(i) / 3.0);
    return gradient;
}

TEST(QFColorGradientPainting, TranslucentDiscsSeenThroughAClipAreThoseOfTheWholeGradient)
{
    // The outer pair starts opaque and fades; the inner pair is translucent throughout, and
    // its outer end is transparent.
    const std::vector<QFColor*> colors { QFColor::createWithRedGreenBlueAlpha(1, 0, 0, 0.6f),
        QFColor::createWithRedGreenBlueAlpha(0, 1, 0, 0), QFColor::createWithRedGreenBlueAlpha(0, 0, 1, 1),
        QFColor::createWithRedGreenBlueAlpha(1, 1, 0, 0.3f) };
    CountingSheet whole(80, 80);
    whole.gc->setColor(createRadialGradient(colors));
    whole.gc->fillRect(0, 0, 80, 80);
    for (QFRect clip : { QFRect { 35, 35, 10, 10 }, QFRect { 0, 0, 12, 12 }, QFRect { 20, 38, 40, 4 } }) {
        CountingSheet clipped(80, 80);
        clipped.gc->clipToRect(clip);
        clipped.gc->setColor(createRadialGradient(colors));
        clipped.gc->fillRect(0, 0, 80, 80);
        // Leaving discs out must hold for translucent discs too: fewer are drawn than for the
        // whole sheet, with the same pixels inside the clip.
        EXPECT_LT(clipped.gc->discs, whole.gc->discs) << clip.x;
        for (int32_t y = 0; y < 80; y++)
            for (int32_t x = 0; x < 80; x++) {
                const bool inside = x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
                ASSERT_EQ(clipped.surface.getPremultipliedPixel(x, y), inside ? whole.surface.getPremultipliedPixel(x, y) : 0u)
                    << clip.x << "," << clip.y << ": " << x << "," << y;
            }
    }
}

TEST(QFColorGradientPainting, AHugeTranslucentRadialGradientDrawsOnlyTheDiscsThatShow)
{
    // Fourteen million half-transparent blue discs centred on the sheet: thousands of them
    // over one another are as good as opaque, and those below are left out.
    QFColor* halfBlue = QFColor::createWithRedGreenBlueAlpha(0, 0, 1, 0.5f);
    CountingSheet sheet(8, 8);
    sheet.gc->setColor(createRadialGradient({ halfBlue, halfBlue, halfBlue, halfBlue }));
    // The rectangle is centred on the sheet, since −1e7 + (2e7 + 8) / 2 = 4. Its half-diagonal of
    // about 1.41e7 gives some 7 million discs per pair.
    sheet.gc->fillRect(-1e7f, -1e7f, 2e7f + 8, 2e7f + 8);
    EXPECT_LE(sheet.gc->discs, 4096 + 16);
    // The corner and the centre both lie under millions of layers, so each must read as opaque
    // blue.
    for (uint32_t pixel : { sheet.surface.getPremultipliedPixel(0, 0), sheet.surface.getPremultipliedPixel(4, 4) }) {
        // Eight-bit blending of half-transparent layers settles a unit short of opaque.
        EXPECT_GE(pixel >> 24, 254u) << std::hex << pixel;
        // No red or green reaches the pixel, since every disc is pure blue.
        EXPECT_EQ(pixel & 0x00FFFF00u, 0u) << std::hex << pixel;
        // Premultiplied blue follows alpha, so it too reaches at least 254.
        EXPECT_GE(pixel & 0xFFu, 254u) << std::hex << pixel;
    }

    // Transparent discs change nothing and are not drawn; the search for the discs that show
    // ends after a few million of them.
    QFColor* clear = QFColor::createWithRedGreenBlueAlpha(0, 0, 1, 0);
    CountingSheet faint(8, 8);
    // The inner pair is transparent throughout. The outer pair blends from transparent at radius n
    // towards half blue further out, and the drawn count must stay within the same bound.
    faint.gc->setColor(createRadialGradient({ clear, clear, clear, halfBlue }));
    faint.gc->fillRect(-1e7f, -1e7f, 2e7f + 8, 2e7f + 8);
    EXPECT_LE(faint.gc->discs, 4096 + 16);
}

TEST(QFColorGradientPainting, AGradientHoldingItselfStopsPainting)
{
    for (bool radial : { false, true }) {
        QFContextSheet sheet(4, 4);
        QFColorGradient* gradient = radial ? QFAutorelease(QFNew<QFRadialColorGradient>()) : QFAutorelease(QFNew<QFColorGradient>());
        // The gradient's own colour list holds the gradient itself.
        gradient->addColorsAndPositions(gradient, 0.0);
        sheet->setColor(gradient);
        sheet->fillRect(0, 0, 4, 4);
        // The cycle stops painting, so the sheet stays blank for both kinds of gradient.
        EXPECT_EQ(sheet.mask(), std::vector<std::string>(4, "....")) << radial;
        gradient->setColorAtIndex(QFColor::getBlack(), 0); // no cycle left to leak
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
