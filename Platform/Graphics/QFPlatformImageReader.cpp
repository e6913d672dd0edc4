/*
 * Chooses an image decoder from a file's leading bytes and holds the helpers the decoders share.
 * QFPlatformReadImage dispatches through QFPlatformDetectImageFormat to one reader. Readers
 * allocate their result with QFPlatformCreateImageSurface, then copy decoded RGBA rows in with
 * QFPlatformStoreRGBARows. Icon directories are recognised by their structure as well as their
 * first bytes. Anything unrecognised is handed to the TGA reader.
 */
#include "Platform/Graphics/QFPlatformImageReader.h"

#include "Platform/Graphics/QFPlatformImageReader_Internal.h"

#include <cstring>

namespace {

bool startsWith(const uint8_t* bytes, size_t length, const char* signature, size_t signatureLength)
{
    // The length test comes first, so memcmp never reads past a short buffer.
    return length >= signatureLength && std::memcmp(bytes, signature, signatureLength) == 0;
}

// Icons (type 1) and cursors (type 2) share the directory form. Its first bytes are also those
// of a common TGA file (no identifier, no colour map, true colour), so a directory must also
// hold at least one entry whose data lies after it.
bool isIconDirectory(const uint8_t* bytes, size_t length)
{
    // These are the reserved zero word followed by type 1 or 2, both little-endian.
    if (!startsWith(bytes, length, "\0\0\1\0", 4) && !startsWith(bytes, length, "\0\0\2\0", 4))
        return false;
    if (length < 6 + 16)
        return false;
    // The count is at bytes 4 and 5; the first entry starts at byte 6, and its data offset field
    // at byte 6 + 12 = 18.
    const size_t count = size_t(bytes[4]) | (size_t(bytes[5]) << 8);
    const uint32_t offset = uint32_t(bytes[18]) | (uint32_t(bytes[19]) << 8) | (uint32_t(bytes[20]) << 16) | (uint32_t(bytes[21]) << 24);
    // With 2 entries the directory ends at 6 + 32 = 38, so a first offset below 38 cannot belong
    // to an icon.
    return count >= 1 && offset >= 6 + 16 * count;
}

} // namespace

QFPlatformImageFormat QFPlatformDetectImageFormat(const uint8_t* bytes, size_t length)
{
    // The icon test runs last, because its first bytes can also start a TGA file.
    if (startsWith(bytes, length, "\x89PNG\r\n\x1A\n", 8))
        return QFPlatformImageFormat::png;
    if (startsWith(bytes, length, "\xFF\xD8\xFF", 3))
        return QFPlatformImageFormat::jpeg;
    if (startsWith(bytes, length, "GIF87a", 6) || startsWith(bytes, length, "GIF89a", 6))
        return QFPlatformImageFormat::gif;
    if (startsWith(bytes, length, "BM", 2))
        return QFPlatformImageFormat::bmp;
    if (startsWith(bytes, length, "II*\0", 4) || startsWith(bytes, length, "MM\0*", 4))
        return QFPlatformImageFormat::tiff;
    if (isIconDirectory(bytes, length))
        return QFPlatformImageFormat::ico;
    return QFPlatformImageFormat::unknown;
}

bool QFPlatformReadImage(const uint8_t* bytes, size_t length, QFPlatformSurface& image, std::string& error)
{
    switch (QFPlatformDetectImageFormat(bytes, length)) {
    case QFPlatformImageFormat::png:
        return QFPlatformReadPNG(bytes, length, image, error);
    case QFPlatformImageFormat::jpeg:
        return QFPlatformReadJPEG(bytes, length, image, error);
    case QFPlatformImageFormat::gif:
        return QFPlatformReadSTBImage(QFPlatformImageFormat::gif, bytes, length, image, error);
    case QFPlatformImageFormat::bmp:
        return QFPlatformReadSTBImage(QFPlatformImageFormat::bmp, bytes, length, image, error);
    case QFPlatformImageFormat::tiff:
        return QFPlatformReadTIFF(bytes, length, image, error);
    case QFPlatformImageFormat::ico:
        return QFPlatformReadICO(bytes, length, image, error);
    case QFPlatformImageFormat::tga:
    case QFPlatformImageFormat::unknown:
        break;
    }
    // Files of no known signature end here too, and the STB reader reports the error if they are
    // not TGA either.
    return QFPlatformReadSTBImage(QFPlatformImageFormat::tga, bytes, length, image, error);
}

bool QFPlatformCreateImageSurface(int64_t width, int64_t height, QFPlatformPixelFormat format, QFPlatformSurface& image,
    std::string& error)
{
    // The image is emptied first, so every failure path leaves it empty.
    image = QFPlatformSurface();
    if (width < 1 || height < 1) {
        error = "the image has no pixels";
        return false;
    }
    // The limit is checked on the 64-bit values, before they are narrowed to int32_t below.
    if (!QFPlatformSurfaceSizeIsAllowed(width, height)) {
        error = "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
        return false;
    }
    image = QFPlatformSurface::create(int32_t(width), int32_t(height), format);
    if (image.isEmpty()) {
        error = "no memory for the image";
        return false;
    }
    return true;
}

// Precondition: `rgba` holds the image's height in rows, each `sourceStride` bytes apart, with
// width × 4 bytes of R, G, B, A per row. Destination rows follow the surface stride, which may
// exceed width × 4.
void QFPlatformStoreRGBARows(const uint8_t* rgba, size_t sourceStride, QFPlatformSurface& image)
{
    const QFPlatformPixelFormat format = image.getFormat();
    uint8_t* target = image.getPixelBytes();
    for (int32_t y = 0; y < image.getHeight(); y++) {
        const uint8_t* from = rgba + size_t(y) * sourceStride;
        uint8_t* to = target + size_t(y) * size_t(image.getStride());
        for (int32_t x = 0; x < image.getWidth(); x++, from += 4) {
            const uint32_t pixel = QFPlatformPackPixel(from[0], from[1], from[2], from[3], format);
            // Each packed pixel is copied with memcpy, so the byte buffer is never accessed
            // through a uint32_t pointer.
            std::memcpy(to + size_t(x) * 4, &pixel, 4);
        }
    }
    // Tells the surface that its pixel bytes were written directly.
    image.didChangePixels();
}
