// Draws the framework's own standard images into a folder as PNG files: the zoom buttons (1, 2),
// the transport buttons (150 to 164), the info panel background (500), the fallback image 13 and
// the "MetalBG" texture. Images found by name keep their own alpha (no key colour applies to
// them), so the buttons are drawn on transparency. The committed files
// in resources/ are its output; run it again after changing a drawing:
//
//     fennic-standard-images resources
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformPath.h"
#include "Platform/Graphics/QFPlatformSurface.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Colours are 32-bit ARGB with alpha in the top byte, matching the argb32 surfaces: kClear has
// zero alpha, kInk is an opaque dark grey.
constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kInk = 0xFF202020;

// One output image: its file name in the folder, its size in pixels, the colour the whole surface
// is cleared to, and the routine that draws over it.
struct Drawing {
    const char* file;
    int32_t width;
    int32_t height;
    uint32_t background;
    std::function<void(QFPlatformCanvas&)> draw;
};

// Fills the triangle whose path returns to its first corner to close it.
void triangle(QFPlatformCanvas& canvas, double x1, double y1, double x2, double y2, double x3, double y3)
{
    QFPlatformPath path;
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
    path.lineTo(x3, y3);
    path.lineTo(x1, y1);
    canvas.fillPath(path);
}

// A lens ring centred on (6, 6) with a handle towards the lower right; the horizontal bar (3.5 to
// 8.5 by 5.5 to 6.5) and, for plus, the vertical bar cross at that same centre.
void magnifier(QFPlatformCanvas& canvas, bool plus)
{
    canvas.setColor(kInk);
    canvas.setLineWidth(1.5);
    canvas.strokeEllipse(1.5, 1.5, 9, 9);
    canvas.setLineWidth(2.5);
    canvas.drawLine(9.5, 9.5, 14, 14);
    canvas.fillRect(3.5, 5.5, 5, 1);
    if (plus)
        canvas.fillRect(5.5, 3.5, 1, 5);
}

// The classic linear congruential rule, so the texture is the same on every machine.
uint32_t gSeed = 1;
// The state wraps modulo 2^32 through unsigned arithmetic; bits 16 to 30 are returned, so results
// run from 0 to 32767.
int32_t nextRandom()
{
    gSeed = gSeed * 214013 + 2531011;
    return int32_t((gSeed >> 16) & 0x7FFF);
}

const Drawing kDrawings[] = {
    { "ZoomIn.png", 16, 16, 0x00000000, [](QFPlatformCanvas& c) { magnifier(c, true); } },
    { "ZoomOut.png", 16, 16, 0x00000000, [](QFPlatformCanvas& c) { magnifier(c, false); } },
    { "Play.png", 20, 16, kClear, [](QFPlatformCanvas& c) { c.setColor(kInk); triangle(c, 6, 3, 15, 8, 6, 13); } },
    { "Stop.png", 20, 16, kClear, [](QFPlatformCanvas& c) { c.setColor(kInk); c.fillRect(5, 3, 10, 10); } },
    { "Record.png", 20, 16, kClear, [](QFPlatformCanvas& c) { c.setColor(0xFF802020); c.fillEllipse(5, 3, 10, 10); } },
    { "FastForward.png", 20, 16, kClear,
        [](QFPlatformCanvas& c) {
            c.setColor(kInk);
            triangle(c, 3, 3, 10, 8, 3, 13);
            triangle(c, 10, 3, 17, 8, 10, 13);
        } },
    { "Rewind.png", 20, 16, kClear,
        [](QFPlatformCanvas& c) {
            c.setColor(kInk);
            triangle(c, 17, 3, 10, 8, 17, 13);
            triangle(c, 10, 3, 3, 8, 10, 13);
        } },
    { "RecordOn.png", 20, 16, kClear, [](QFPlatformCanvas& c) { c.setColor(0xFFFF2020); c.fillEllipse(5, 3, 10, 10); } },
    { "Stereo.png", 20, 16, kClear,
        [](QFPlatformCanvas& c) {
            c.setColor(kInk);
            c.setLineWidth(1.5);
            c.strokeEllipse(2.5, 3.5, 9, 9);
            c.strokeEllipse(8.5, 3.5, 9, 9);
        } },
    { "Mono.png", 20, 16, kClear,
        [](QFPlatformCanvas& c) {
            c.setColor(kInk);
            c.setLineWidth(1.5);
            c.strokeEllipse(5.5, 3.5, 9, 9);
        } },
    { "InfoPanelBackground.png", 64, 64, 0xFFE0E0E0,
        [](QFPlatformCanvas& c) {
            // A vertical gradient: grey 224 at row 0 down to 224 - 63 / 2 = 193 at row 63, with
            // each pair of rows sharing one grey.
            for (int32_t y = 0; y < 64; y++) {
                const uint32_t grey = uint32_t(224 - y / 2);
                c.setColor(0xFF000000 | grey << 16 | grey << 8 | grey);
                c.fillRect(0, y, 64, 1);
            }
        } },
    { "13.png", 16, 16, 0xFFFFFFFF,
        [](QFPlatformCanvas& c) {
            // A grey frame with both diagonals, a crossed box on white.
            c.setColor(0xFF808080);
            c.setLineWidth(1);
            c.strokeRect(0, 0, 15, 15);
            c.drawLine(0, 0, 15, 15);
            c.drawLine(15, 0, 0, 15);
        } },
    { "MetalBG.png", 64, 64, 0xFFB4B4B8,
        [](QFPlatformCanvas& c) {
            // Brushed metal: short horizontal streaks a little lighter or darker.
            gSeed = 1;
            // Six hundred streaks: x and y from 0 to 63, lengths from 4 to 23, greys from 168 to
            // 199, with blue four above red and green.
            for (int32_t i = 0; i < 600; i++) {
                const int32_t x = nextRandom() % 64, y = nextRandom() % 64, length = 4 + nextRandom() % 20;
                const uint32_t grey = uint32_t(168 + nextRandom() % 32);
                c.setColor(0xFF000000 | grey << 16 | grey << 8 | (grey + 4 > 255 ? 255 : grey + 4));
                c.fillRect(x, y, length, 1);
                // A streak running past the right edge goes on from column 0, so the texture tiles
                // side by side; x 60 with length 10 adds 6 pixels at columns 0 to 5.
                if (x + length > 64)
                    c.fillRect(0, y, x + length - 64, 1);
            }
        } },
};

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the folder, which must already exist; a usage error exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fennic-standard-images FOLDER\n");
        return 2;
    }
    for (const Drawing& drawing : kDrawings) {
        QFPlatformSurface surface = QFPlatformSurface::create(drawing.width, drawing.height, QFPlatformPixelFormat::argb32);
        {
            QFPlatformCanvas canvas(surface);
            // Without antialiasing, every edge is drawn as whole pixels in the drawing's colours.
            canvas.setAntialias(false);
            canvas.clear(drawing.background);
            drawing.draw(canvas);
        }
        const std::string path = std::string(argv[1]) + "/" + drawing.file;
        if (!surface.writePNG(path)) {
            std::fprintf(stderr, "fennic-standard-images: cannot write %s\n", path.c_str());
            // The run stops at the first file that cannot be written, and the files written before
            // it stay in the folder.
            return 1;
        }
    }
    return 0;
}
