#include "Platform/Graphics/QFPlatformImageReader.h"

#include "Platform/Graphics/QFPlatformImageReader_Internal.h"

#include <cstring>
#include <vector>

// A Windows icon or cursor file: a 6-byte header (0, type 1 or 2, entry count), 16-byte
// directory entries (width, height, colours, reserved, planes or hot spot x, bit count or hot
// spot y, data size, data offset; all little-endian), then each entry's data: a PNG file, or a
// bitmap without its file header whose height counts the colour rows and, below them, as many
// rows of a 1-bit AND mask (1: transparent).

namespace {

constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kBitmapInfoSize = 40;
constexpr size_t kBitmapFileHeaderSize = 14;

uint16_t read16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t read32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void write32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(value >> (8 * i));
}

struct Entry {
    const uint8_t* data;
    size_t size;
    int64_t area;
    int32_t bitCount;
};

/** The entry to show: the largest, the deepest among equals, the first among those. */
bool chooseEntry(const uint8_t* bytes, size_t length, Entry& chosen, std::string& error)
{
    if (length < kHeaderSize || read16(bytes) != 0 || (read16(bytes + 2) != 1 && read16(bytes + 2) != 2)) {
        error = "ICO: not an icon file";
        return false;
    }
    const size_t count = read16(bytes + 4);
    if (count == 0) {
        error = "ICO: the icon holds no image";
        return false;
    }
    if (count > (length - kHeaderSize) / kEntrySize) { // the directory must fit in the file
        error = "ICO: the file is truncated";
        return false;
    }
    bool found = false;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* entry = bytes + kHeaderSize + i * kEntrySize;
        const size_t size = read32(entry + 8);
        const size_t offset = read32(entry + 12);
        if (offset > length || size > length - offset || size == 0) { // the data must lie in the file
            error = "ICO: an image lies outside the file";
            return false;
        }
        const int64_t width = entry[0] ? entry[0] : 256;
        const int64_t height = entry[1] ? entry[1] : 256;
        const Entry candidate { bytes + offset, size, width * height, read16(entry + 6) };
        if (!found || candidate.area > chosen.area || (candidate.area == chosen.area && candidate.bitCount > chosen.bitCount))
            chosen = candidate;
        found = true;
    }
    return true;
}

/** A bitmap entry: given a file header and the height of its colour rows, it goes to the BMP
 *  reader; then its AND mask makes pixels transparent, unless 32-bit colours carry alpha. */
bool readBitmapEntry(const uint8_t* dib, size_t size, QFPlatformSurface& image, std::string& error)
{
    if (size < kBitmapInfoSize) {
        error = "ICO: the image is truncated";
        return false;
    }
    const uint32_t headerSize = read32(dib);
    const int32_t width = int32_t(read32(dib + 4));
    const int32_t doubledHeight = int32_t(read32(dib + 8));
    const uint32_t bitCount = read16(dib + 14);
    const uint32_t compression = read32(dib + 16);
    const uint32_t coloursUsed = read32(dib + 32);
    if (headerSize < kBitmapInfoSize || headerSize > size) {
        error = "ICO: the image header is damaged";
        return false;
    }
    const int32_t height = doubledHeight / 2;
    if (!QFPlatformSurfaceSizeIsAllowed(width, height)) {
        error = "ICO: the image has an unusable size";
        return false;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
        error = "ICO: unsupported bit count";
        return false;
    }
    // Bit-field masks follow a 40-byte header; a palette follows for 8 bits or fewer.
    const uint64_t masks = (compression == 3 && headerSize == kBitmapInfoSize) ? 12 : 0;
    const uint64_t paletteCount = bitCount <= 8 ? (coloursUsed ? coloursUsed : (1u << bitCount)) : coloursUsed;
    const uint64_t pixelOffset = uint64_t(headerSize) + masks + paletteCount * 4;
    const uint64_t colourStride = (uint64_t(width) * bitCount + 31) / 32 * 4;
    const uint64_t maskStride = (uint64_t(width) + 31) / 32 * 4;
    const uint64_t colourEnd = pixelOffset + colourStride * uint64_t(height);
    if (paletteCount > 256) {
        error = "ICO: the image header is damaged";
        return false;
    }
    if (colourEnd + maskStride * uint64_t(height) > size) { // colours and mask must fit
        error = "ICO: the image is truncated";
        return false;
    }

    std::vector<uint8_t> file(kBitmapFileHeaderSize + colourEnd);
    file[0] = 'B';
    file[1] = 'M';
    write32(file.data() + 2, uint32_t(file.size()));
    write32(file.data() + 10, uint32_t(kBitmapFileHeaderSize + pixelOffset));
    std::memcpy(file.data() + kBitmapFileHeaderSize, dib, colourEnd);
    write32(file.data() + kBitmapFileHeaderSize + 8, uint32_t(height));
    QFPlatformSTBPixels pixels;
    if (!QFPlatformDecodeWithSTB(QFPlatformImageFormat::bmp, file.data(), file.size(), pixels, error)) {
        error = "ICO: " + error;
        return false;
    }
    if (pixels.width != width || pixels.height != height) {
        error = "ICO: the image header is damaged";
        return false;
    }

    bool alphaInColours = false;
    if (bitCount == 32)
        for (uint64_t y = 0; y < uint64_t(height) && !alphaInColours; y++)
            for (uint64_t x = 0; x < uint64_t(width) && !alphaInColours; x++)
                alphaInColours = dib[pixelOffset + y * colourStride + x * 4 + 3] != 0;
    if (!alphaInColours) {
        // Mask rows run bottom to top, as the colour rows do.
        const uint8_t* mask = dib + colourEnd;
        for (int32_t y = 0; y < height; y++) {
            const uint8_t* maskRow = mask + uint64_t(height - 1 - y) * maskStride;
            uint8_t* row = pixels.rgba + size_t(y) * size_t(width) * 4;
            for (int32_t x = 0; x < width; x++)
                row[size_t(x) * 4 + 3] = (maskRow[x / 8] & (0x80 >> (x % 8))) ? 0 : 0xFF;
        }
    }
    if (!QFPlatformCreateImageSurface(width, height, QFPlatformPixelFormat::argb32, image, error)) {
        error = "ICO: " + error;
        return false;
    }
    QFPlatformStoreRGBARows(pixels.rgba, size_t(width) * 4, image);
    return true;
}

} // namespace

bool QFPlatformReadICO(const uint8_t* bytes, size_t length, QFPlatformSurface& image, std::string& error)
{
    image = QFPlatformSurface();
    Entry entry {};
    if (!chooseEntry(bytes, length, entry, error))
        return false;
    if (QFPlatformDetectImageFormat(entry.data, entry.size) == QFPlatformImageFormat::png) {
        if (!QFPlatformReadPNG(entry.data, entry.size, image, error)) {
            error = "ICO: " + error;
            return false;
        }
        return true;
    }
    return readBitmapEntry(entry.data, entry.size, image, error);
}
