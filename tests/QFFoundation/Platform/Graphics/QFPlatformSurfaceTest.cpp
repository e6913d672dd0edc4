/*
 * Checks the pixel surface. It covers which sizes `create` refuses, how straight-alpha 0xAARRGGBB
 * words are premultiplied by `setPixel` and read back with `getPremultipliedPixel`, and how a
 * colour-keyed copy is cached on its surface until a canvas draws into it. It also checks that
 * `createCopy` holds its own pixels and that `writePNG` stores straight alpha that Pillow can
 * read.
 */
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformSurface.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFPlatformDrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace FENNIC_TEST_UNIT {

namespace {

TEST(QFPlatformSurface, SizesAreCheckedBeforeAnythingIsAllocated)
{
    struct SizeCase {
        int32_t width, height;
        bool allowed;
    };
    // Each side may be at most 16384, and the area is bounded too: 16384 x 4096 = 67,108,864
    // pixels passes, while 8193 x 8193 = 67,125,249 fails though both sides are small; a zero or
    // negative side fails.
    const SizeCase cases[] = {
        { 1, 1, true }, { 16384, 4096, true }, { 16385, 1, false }, { 1, 16385, false },
        { 8193, 8193, false }, { 0, 5, false }, { 5, -1, false },
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(QFPlatformSurfaceSizeIsAllowed(c.width, c.height), c.allowed) << c.width << " x " << c.height;
        if (!c.allowed) {
            // A refused size gives an empty surface instead of an allocation.
            EXPECT_TRUE(QFPlatformSurface::create(c.width, c.height, QFPlatformPixelFormat::argb32).isEmpty());
        }
    }
}

TEST(QFPlatformSurface, StraightAlphaIsPremultipliedOnTheWayIn)
{
    struct PixelCase {
        uint32_t straight, premultiplied;
    };
    // Each colour channel is scaled by alpha/255 and rounded. 0x80FF0000 gives red 255 x 128 / 255
    // = 128 = 0x80, and 0x7F808080 gives 128 x 127 / 255 = 63.75, rounded to 0x40. Alpha 0 clears
    // the colour and alpha 0xFF keeps it.
    const PixelCase cases[] = {
        { 0x80FF0000, 0x80800000 }, { 0xFF123456, 0xFF123456 }, { 0x00FFFFFF, 0x00000000 },
        { 0x01FFFFFF, 0x01010101 }, { 0x7F808080, 0x7F404040 },
    };
    QFPlatformSurface surface = QFPlatformSurface::create(1, 1, QFPlatformPixelFormat::argb32);
    for (const PixelCase& c : cases) {
        EXPECT_EQ(QFPlatformPremultiply(c.straight), c.premultiplied) << std::hex << c.straight;
        surface.setPixel(0, 0, c.straight);
        EXPECT_EQ(surface.getPremultipliedPixel(0, 0), c.premultiplied) << std::hex << c.straight;
    }
    // The bytes B, G, R, A = 00 00 FF 80 of a file are half-transparent red.
    uint32_t fromFile;
    const uint8_t bytes[] = { 0x00, 0x00, 0xFF, 0x80 };
    // memcpy reads the bytes in host order, so on a little-endian host the word is 0x80FF0000, the
    // same as the first case above.
    std::memcpy(&fromFile, bytes, 4);
    surface.setPixel(0, 0, fromFile);
    EXPECT_EQ(surface.getPremultipliedPixel(0, 0), 0x80800000u);

    // Opaque surfaces keep the colour and ignore alpha.
    QFPlatformSurface opaque = QFPlatformSurface::create(1, 1, QFPlatformPixelFormat::rgb24);
    opaque.setPixel(0, 0, 0x80FF0000);
    // rgb24 forces alpha to 0xFF and leaves the colour unscaled.
    EXPECT_EQ(opaque.getPremultipliedPixel(0, 0), 0xFFFF0000u);
    // A pixel outside the 1 x 1 surface reads as 0.
    EXPECT_EQ(opaque.getPremultipliedPixel(5, 0), 0u);
}

TEST(QFPlatformSurface, AColourKeyedCopyZeroesExactlyTheMatchingPixelsAndIsKeptUntilThePixelsChange)
{
    QFPlatformSurface surface = QFPlatformSurface::create(3, 1, QFPlatformPixelFormat::rgb24);
    surface.setPixel(0, 0, 0xFF00FF00);
    surface.setPixel(1, 0, 0xFF00FE00);
    surface.setPixel(2, 0, 0xFFFFFFFF);
    // The copy comes back as argb32 although the surface is rgb24, so it can hold the zeroed
    // alpha. 0xFF00FE00 differs from the key by one green step and survives, because only exact
    // matches turn transparent.
    const QFPlatformSurface& keyed = surface.getColorKeyedCopy(0xFF00FF00);
    EXPECT_EQ(keyed.getFormat(), QFPlatformPixelFormat::argb32);
    EXPECT_EQ(keyed.getPremultipliedPixel(0, 0), 0u);
    EXPECT_EQ(keyed.getPremultipliedPixel(1, 0), 0xFF00FE00u);
    EXPECT_EQ(keyed.getPremultipliedPixel(2, 0), 0xFFFFFFFFu);
    // The same object comes back, so the copy is cached on the surface for this key.
    EXPECT_EQ(&surface.getColorKeyedCopy(0xFF00FF00), &keyed);

    {
        // The braces end the canvas before the keyed copy is asked for again.
        QFPlatformCanvas canvas(surface);
        canvas.setColor(0xFF00FF00);
        canvas.fillRect(2, 0, 1, 1);
    }
    const QFPlatformSurface& again = surface.getColorKeyedCopy(0xFF00FF00);
    // The pixel painted in the key colour is now zeroed, so the cached copy was rebuilt; the
    // surface itself keeps the colour.
    EXPECT_EQ(again.getPremultipliedPixel(2, 0), 0u);
    EXPECT_EQ(surface.getPremultipliedPixel(2, 0), 0xFF00FF00u);
}

TEST(QFPlatformSurface, CopiesHoldTheSamePixelsApart)
{
    QFPlatformSurface surface = QFPlatformSurface::create(2, 1, QFPlatformPixelFormat::argb32);
    surface.setPixel(1, 0, 0x80FF0000);
    QFPlatformSurface copy = surface.createCopy();
    surface.setPixel(1, 0, 0);
    // The copy still holds the premultiplied value written earlier, not the zero set on the
    // original afterwards.
    EXPECT_EQ(copy.getPremultipliedPixel(1, 0), 0x80800000u);
    EXPECT_TRUE(QFPlatformSurface().createCopy().isEmpty());
}

TEST(QFPlatformSurface, WrittenPNGFilesReadBackInAnotherProgram)
{
    QFPlatformSurface surface = QFPlatformSurface::create(3, 2, QFPlatformPixelFormat::argb32);
    surface.setPixel(0, 0, 0xFFFF0000);
    surface.setPixel(1, 0, 0x8000FF00);
    surface.setPixel(2, 1, 0x400000FF);
    QFScratchFolder folder;
    ASSERT_TRUE(surface.writePNG(folder / "out.png"));
    const QFCommandResult read = runCommand("/usr/bin/python3 -c \"from PIL import Image; "
                                            "im = Image.open('"
        + (folder / "out.png") + "'); print(im.mode, im.size, list(im.getdata()))\"");
    ASSERT_EQ(read.status, 0);
    // Pillow reads back straight RGBA in row order. The pixel held as 0x80008000 comes out as (0,
    // 255, 0, 128), so premultiplication is divided back out on writing. Pixels never set read (0,
    // 0, 0, 0).
    EXPECT_EQ(read.output, "RGBA (3, 2) [(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 0, 0), "
                           "(0, 0, 0, 0), (0, 0, 0, 0), (0, 0, 255, 64)]\n");
    // A default surface is empty and writes no file.
    EXPECT_FALSE(QFPlatformSurface().writePNG(folder / "empty.png"));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
