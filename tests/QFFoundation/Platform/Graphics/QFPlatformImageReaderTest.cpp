#include "Platform/Graphics/QFPlatformImageReader.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Platform/QFPlatformDrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

constexpr int32_t kWidth = 7;
constexpr int32_t kHeight = 5;

// Straight RGBA bytes with every alpha kind: opaque, half and fully transparent pixels.
std::vector<uint8_t> patternRGBA()
{
    std::vector<uint8_t> rgba;
    for (int32_t y = 0; y < kHeight; y++)
        for (int32_t x = 0; x < kWidth; x++) {
            const uint8_t alpha = (x + y) % 3 == 0 ? 255 : ((x * y) % 2 ? 128 : 0);
            rgba.insert(rgba.end(), { uint8_t(x * 36), uint8_t(y * 60), uint8_t(255 - x * 30), alpha });
        }
    return rgba;
}

struct WrittenCase {
    const char* name;
    const char* file;       // the name ImageMagick writes, its extension naming the format
    const char* options;    // ImageMagick's options before the output name
    const char* coder;      // ImageMagick's coder to write with, when not the extension's
    QFPlatformImageFormat format;
    int tolerance;          // per channel: lossy formats, and 16-bit samples, which ImageMagick
                            // truncates to 8 bits where we round
};

// ImageMagick writes the pattern in each kind of file, then an independent reader decodes it;
// our readers must give its pixels.
const WrittenCase kWrittenCases[] = {
    { "PNG, RGBA", "rgba.png", "", "", QFPlatformImageFormat::png, 0 },
    { "PNG, palette with transparency", "palette.png", "-type PaletteAlpha", "", QFPlatformImageFormat::png, 0 },
    { "PNG, grey 16-bit interlaced", "grey.png", "-alpha off -colorspace Gray -depth 16 -interlace PNG", "", QFPlatformImageFormat::png, 1 },
    { "PNG, RGB", "rgb.png", "-alpha off", "", QFPlatformImageFormat::png, 0 },
    { "JPEG, baseline", "baseline.jpg", "-alpha off -quality 90", "", QFPlatformImageFormat::jpeg, 1 },
    { "JPEG, progressive", "progressive.jpg", "-alpha off -interlace JPEG", "", QFPlatformImageFormat::jpeg, 1 },
    { "JPEG, grey", "grey.jpg", "-alpha off -colorspace Gray", "", QFPlatformImageFormat::jpeg, 1 },
    { "JPEG, CMYK", "cmyk.jpg", "-alpha off -colorspace CMYK", "", QFPlatformImageFormat::jpeg, 2 },
    { "BMP, 24-bit", "rgb.bmp", "-alpha off", "BMP3:", QFPlatformImageFormat::bmp, 0 },
    { "BMP, 32-bit with alpha", "rgba.bmp", "", "", QFPlatformImageFormat::bmp, 0 },
    { "BMP, 8-bit palette", "palette.bmp", "-alpha off -type Palette -compress None", "BMP3:", QFPlatformImageFormat::bmp, 0 },
    { "BMP, 1-bit", "mono.bmp", "-alpha off -monochrome", "BMP3:", QFPlatformImageFormat::bmp, 0 },
    { "GIF, with transparency", "frame.gif", "", "", QFPlatformImageFormat::gif, 0 },
    { "TGA, RGBA", "rgba.tga", "", "", QFPlatformImageFormat::tga, 0 },
    { "TGA, RLE", "rle.tga", "-compress RLE", "", QFPlatformImageFormat::tga, 0 },
    { "TGA, RGB", "rgb.tga", "-alpha off", "", QFPlatformImageFormat::tga, 0 },
    { "TIFF, LZW with alpha", "lzw.tif", "-compress LZW", "", QFPlatformImageFormat::tiff, 0 },
    { "TIFF, deflate, tiled", "tiled.tif", "-compress Zip -define tiff:tile-geometry=16x16", "", QFPlatformImageFormat::tiff, 0 },
    { "TIFF, JPEG-compressed", "jpeg.tif", "-alpha off -compress JPEG", "", QFPlatformImageFormat::tiff, 1 },
    { "TIFF, palette", "palette.tif", "-alpha off -type Palette", "", QFPlatformImageFormat::tiff, 0 },
    { "ICO, 32-bit bitmap", "icon.ico", "", "", QFPlatformImageFormat::ico, 0 },
};

/** A folder holding the pattern written by ImageMagick in every case's format. */
class QFPlatformImageReaderFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QFScratchFolder();
        writeFileBytes(*folder / "pattern.rgba", patternRGBA());
        for (const WrittenCase& c : kWrittenCases) {
            // One thread: ImageMagick starts several times faster for files this small.
            const std::string command = "MAGICK_THREAD_LIMIT=1 convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight)
                + " -depth 8 rgba:'" + (*folder / "pattern.rgba") + "' " + c.options + " " + c.coder + "'" + (*folder / c.file) + "'";
            const QFCommandResult made = runCommand(command + " 2>&1");
            if (made.status != 0)
                failures += command + "\n" + made.output;
        }
    }

    void SetUp() override { ASSERT_EQ(failures, "") << "ImageMagick could not write the files"; }

    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    /** An independent decoding of a file as straight RGBA bytes: ImageMagick's own, except for
     *  TGA. ImageMagick writes TGA rows top first while the header says bottom first, and reads
     *  them back alike; Pillow reads the rows as the header says, as we do. */
    static std::vector<uint8_t> referencePixels(const WrittenCase& c)
    {
        const std::string path = *folder / c.file;
        const QFCommandResult decoded = c.format == QFPlatformImageFormat::tga
            ? runCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                         "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" + path + "'")
            : runCommand("MAGICK_THREAD_LIMIT=1 convert '" + path + "[0]' -depth 8 rgba:-");
        EXPECT_EQ(decoded.status, 0);
        return { decoded.output.begin(), decoded.output.end() };
    }

    static inline QFScratchFolder* folder = nullptr;
    static inline std::string failures;
};

TEST_F(QFPlatformImageReaderFiles, ImageMagicksFilesDecodeToTheirPixels)
{
    for (const WrittenCase& c : kWrittenCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = readFileBytes(*folder / c.file);
        EXPECT_EQ(QFPlatformDetectImageFormat(bytes.data(), bytes.size()),
            c.format == QFPlatformImageFormat::tga ? QFPlatformImageFormat::unknown : c.format);
        QFPlatformSurface image;
        std::string error;
        ASSERT_TRUE(QFPlatformReadImage(bytes.data(), bytes.size(), image, error)) << error;
        ASSERT_EQ(image.getWidth(), kWidth);
        ASSERT_EQ(image.getHeight(), kHeight);
        const std::vector<uint8_t> expected = referencePixels(c);
        ASSERT_EQ(expected.size(), size_t(kWidth * kHeight * 4));
        bool anyTransparency = false;
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++) {
                const uint8_t* e = &expected[size_t(y * kWidth + x) * 4];
                anyTransparency = anyTransparency || e[3] != 255;
                const uint32_t want = QFPlatformPremultiply((uint32_t(e[3]) << 24) | (e[0] << 16) | (e[1] << 8) | e[2]);
                const uint32_t got = image.getPremultipliedPixel(x, y);
                for (int shift = 0; shift < 32; shift += 8)
                    EXPECT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)), c.tolerance)
                        << x << "," << y << ": " << std::hex << got << " for " << want;
            }
        // Files that hold transparency give ARGB32 surfaces; the others may be opaque.
        if (anyTransparency) {
            EXPECT_EQ(image.getFormat(), QFPlatformPixelFormat::argb32);
        }
    }
}

TEST_F(QFPlatformImageReaderFiles, TruncatedFilesAreErrorsNeverPartialImages)
{
    for (const WrittenCase& c : kWrittenCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = readFileBytes(*folder / c.file);
        std::vector<size_t> lengths = { bytes.size() / 2, 0 };
        // Where the last byte is image data, losing it alone is a truncation too.
        if (c.format == QFPlatformImageFormat::png || c.format == QFPlatformImageFormat::jpeg || c.format == QFPlatformImageFormat::bmp)
            lengths.push_back(bytes.size() - 1);
        for (size_t length : lengths) {
            QFPlatformSurface image = QFPlatformSurface::create(1, 1, QFPlatformPixelFormat::argb32);
            std::string error;
            EXPECT_FALSE(QFPlatformReadImage(bytes.data(), length, image, error)) << length;
            EXPECT_TRUE(image.isEmpty());
            EXPECT_FALSE(error.empty());
        }
    }
}

// ---- Files made here, byte by byte ----

void put16(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& bytes, uint32_t value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

void putBigEndian32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(value >> shift));
}

uint32_t crc32(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < length; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

/** The signature and a header chunk of a PNG file claiming that size, nothing more. */
std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bytes = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    putBigEndian32(bytes, 13);
    const size_t chunk = bytes.size();
    bytes.insert(bytes.end(), { 'I', 'H', 'D', 'R' });
    putBigEndian32(bytes, width);
    putBigEndian32(bytes, height);
    bytes.insert(bytes.end(), { 8, 6, 0, 0, 0 });
    putBigEndian32(bytes, crc32(bytes.data() + chunk, bytes.size() - chunk));
    return bytes;
}

/** A BMP file header and information header of a 24-bit image of that size, without pixels. */
std::vector<uint8_t> bmpHeader(int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes = { 'B', 'M' };
    put32(bytes, 54);
    put32(bytes, 0);
    put32(bytes, 54);
    put32(bytes, 40);
    put32(bytes, uint32_t(width));
    put32(bytes, uint32_t(height));
    put16(bytes, 1);
    put16(bytes, 24);
    for (int i = 0; i < 6; i++)
        put32(bytes, 0);
    return bytes;
}

/** A little-endian TIFF file of one 8-bit grey strip claiming that size, without pixels. */
std::vector<uint8_t> tiffHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bytes = { 'I', 'I', 42, 0 };
    put32(bytes, 8);
    const uint32_t entries[][3] = {
        { 256, 4, width }, { 257, 4, height }, { 258, 3, 8 }, { 259, 3, 1 }, { 262, 3, 1 },
        { 273, 4, 200 }, { 277, 3, 1 }, { 278, 4, height }, { 279, 4, width * height },
    };
    put16(bytes, uint32_t(std::size(entries)));
    for (const auto& entry : entries) {
        put16(bytes, entry[0]);
        put16(bytes, entry[1]);
        put32(bytes, 1);
        put32(bytes, entry[2]);
    }
    put32(bytes, 0);
    return bytes;
}

TEST(QFPlatformImageReader, OversizedImagesAreRefusedFromTheirHeaders)
{
    struct SizeCase {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const SizeCase cases[] = {
        { "PNG wider than 16,384", pngHeader(16385, 1) },
        { "PNG of more than 2^26 pixels", pngHeader(8193, 8193) },
        { "BMP wider than 16,384", bmpHeader(20000, 1) },
        { "BMP of more than 2^26 pixels", bmpHeader(8193, 8193) },
        { "TIFF wider than 16,384", tiffHeader(70000, 1) },
        { "TIFF of more than 2^26 pixels", tiffHeader(8193, 8193) },
    };
    for (const SizeCase& c : cases) {
        QFPlatformSurface image;
        std::string error;
        EXPECT_FALSE(QFPlatformReadImage(c.bytes.data(), c.bytes.size(), image, error)) << c.name;
        EXPECT_TRUE(image.isEmpty()) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(QFPlatformImageReader, APNGChunkClaimingMoreThanTheFileHoldsIsATruncation)
{
    // Found by fuzzing: a text chunk claiming 600 MB had that much allocated and cleared before
    // the file ran out.
    std::vector<uint8_t> bytes = pngHeader(5, 4);
    putBigEndian32(bytes, 0x7FFFFFFF);
    bytes.insert(bytes.end(), { 't', 'E', 'X', 't', 'a', 'b', 'c' });
    QFPlatformSurface image;
    std::string error;
    EXPECT_FALSE(QFPlatformReadPNG(bytes.data(), bytes.size(), image, error));
    EXPECT_EQ(error, "PNG: the file is truncated");
}

TEST(QFPlatformImageReader, AHeaderCutShortIsATruncationBeforeItsSizeIsUsed)
{
    // Found by fuzzing: ten bytes of a GIF header, the rest read as zeros, passed for an image
    // of 4195 × 9984 pixels, whose buffers were allocated and filled before the data failed.
    const uint8_t gif[] = { 'G', 'I', 'F', '8', '9', 'a', 0x63, 0x10, 0x00, 0x27 };
    QFPlatformSurface image;
    std::string error;
    EXPECT_FALSE(QFPlatformReadImage(gif, sizeof gif, image, error));
    EXPECT_EQ(error, "GIF: the file is truncated");
}

/** An icon of one 2 × 2 24-bit bitmap: red, white over blue, green; the mask hides white and blue. */
std::vector<uint8_t> maskedIcon()
{
    std::vector<uint8_t> dib;
    put32(dib, 40);
    put32(dib, 2);
    put32(dib, 4); // colour rows and mask rows
    put16(dib, 1);
    put16(dib, 24);
    for (int i = 0; i < 6; i++)
        put32(dib, 0);
    // Colour rows bottom first, B, G, R, padded to 8 bytes: blue, green; then red, white.
    dib.insert(dib.end(), { 0xFF, 0, 0, 0, 0xFF, 0, 0, 0 });
    dib.insert(dib.end(), { 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0 });
    // Mask rows bottom first, padded to 4 bytes: the left pixel below, the right one above.
    dib.insert(dib.end(), { 0x80, 0, 0, 0, 0x40, 0, 0, 0 });
    std::vector<uint8_t> icon;
    put16(icon, 0);
    put16(icon, 1);
    put16(icon, 1);
    icon.insert(icon.end(), { 2, 2, 0, 0 });
    put16(icon, 1);
    put16(icon, 24);
    put32(icon, uint32_t(dib.size()));
    put32(icon, 22);
    icon.insert(icon.end(), dib.begin(), dib.end());
    return icon;
}

TEST(QFPlatformImageReader, IconBitmapsGetAFileHeaderAndTheirANDMask)
{
    const std::vector<uint8_t> icon = maskedIcon();
    QFPlatformSurface image;
    std::string error;
    ASSERT_TRUE(QFPlatformReadImage(icon.data(), icon.size(), image, error)) << error;
    ASSERT_EQ(image.getWidth(), 2);
    ASSERT_EQ(image.getHeight(), 2);
    EXPECT_EQ(image.getPremultipliedPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.getPremultipliedPixel(1, 0), 0u);
    EXPECT_EQ(image.getPremultipliedPixel(0, 1), 0u);
    EXPECT_EQ(image.getPremultipliedPixel(1, 1), 0xFF00FF00u);
}

TEST(QFPlatformImageReader, IconDirectoriesAreCheckedAgainstTheFile)
{
    struct IconCase {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const std::vector<uint8_t> good = maskedIcon();
    auto changed = [&](size_t at, std::vector<uint8_t> replacement) {
        std::vector<uint8_t> bytes = good;
        std::copy(replacement.begin(), replacement.end(), bytes.begin() + long(at));
        return bytes;
    };
    const IconCase cases[] = {
        { "no entries", changed(4, { 0, 0 }), "ICO: the icon holds no image" },
        { "more entries than the file holds", changed(4, { 0xFF, 0xFF }), "ICO: the file is truncated" },
        { "data beyond the end", changed(18, { 0xF0, 0xFF, 0, 0 }), "ICO: an image lies outside the file" },
        { "data larger than the file", changed(14, { 0xFF, 0xFF, 0xFF, 0xFF }), "ICO: an image lies outside the file" },
        { "mask cut off", std::vector<uint8_t>(good.begin(), good.end() - 4), "ICO: an image lies outside the file" },
        { "mask cut off, sizes agreeing", changed(14, { uint8_t(good.size() - 22 - 4), 0, 0, 0 }), "ICO: the image is truncated" },
        { "a palette of more than 256 colours", changed(22 + 32, { 0, 2, 0, 0 }), "ICO: the image header is damaged" },
        { "a bitmap of no rows", changed(22 + 8, { 1, 0, 0, 0 }), "ICO: the image has an unusable size" },
    };
    for (const IconCase& c : cases) {
        QFPlatformSurface image;
        std::string error;
        EXPECT_FALSE(QFPlatformReadICO(c.bytes.data(), c.bytes.size(), image, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(image.isEmpty()) << c.name;
    }
}

TEST(QFPlatformImageReader, EachReaderRefusesOtherFormats)
{
    const std::vector<uint8_t> png = pngHeader(1, 1);
    QFPlatformSurface image;
    std::string error;
    EXPECT_FALSE(QFPlatformReadJPEG(png.data(), png.size(), image, error));
    EXPECT_FALSE(QFPlatformReadSTBImage(QFPlatformImageFormat::bmp, png.data(), png.size(), image, error));
    EXPECT_EQ(error, "BMP: not a file of this format");
    EXPECT_FALSE(QFPlatformReadSTBImage(QFPlatformImageFormat::png, png.data(), png.size(), image, error));
    EXPECT_FALSE(QFPlatformReadTIFF(png.data(), png.size(), image, error));
    EXPECT_FALSE(QFPlatformReadICO(png.data(), png.size(), image, error));
    EXPECT_EQ(error, "ICO: not an icon file");
    EXPECT_FALSE(QFPlatformReadImage(nullptr, 0, image, error));

    // Run-length compressed bitmaps are refused by name.
    std::vector<uint8_t> rle = bmpHeader(2, 2);
    rle[30] = 1;
    EXPECT_FALSE(QFPlatformReadImage(rle.data(), rle.size(), image, error));
    EXPECT_EQ(error, "BMP: run-length compressed bitmaps are not supported");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
