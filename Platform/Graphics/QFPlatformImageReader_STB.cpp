#include "Platform/Graphics/QFPlatformImageReader.h"

#include "Platform/Graphics/QFPlatformImageReader_Internal.h"

#include <algorithm>
#include <cstring>
#include <limits>

// stb_image, built here with only the BMP, GIF and TGA decoders, every function private to
// this file, and our size limit.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

static_assert(STBI_MAX_DIMENSIONS == kQFPlatformSurfaceMaximumSide);

namespace {

// stb_image reads zeros once a file ends and decodes on, which would make a truncated file a
// partial image. It is therefore fed through callbacks that notice when it wants bytes the
// file does not have: its own buffer refills, made into the buffer of the first read, may come
// back short near the end but never empty; any other read (a run of bytes for the decoder)
// and any skip must be served whole.
struct STBSource {
    const uint8_t* bytes;
    size_t length;
    size_t position;
    const char* refillBuffer;
    bool overran;
};

int readBytes(void* user, char* data, int size)
{
    auto* source = static_cast<STBSource*>(user);
    if (!source->refillBuffer)
        source->refillBuffer = data;
    const size_t wanted = size > 0 ? size_t(size) : 0;
    const size_t count = std::min(wanted, source->length - source->position);
    if (count < wanted && (data != source->refillBuffer || count == 0))
        source->overran = true;
    if (count > 0)
        std::memcpy(data, source->bytes + source->position, count);
    source->position += count;
    return int(count);
}

void skipBytes(void* user, int count)
{
    auto* source = static_cast<STBSource*>(user);
    if (count < 0 || size_t(count) > source->length - source->position) {
        source->overran = true;
        source->position = source->length;
        return;
    }
    source->position += size_t(count);
}

int isAtEnd(void* user)
{
    auto* source = static_cast<STBSource*>(user);
    return source->position >= source->length;
}

const char* formatName(QFPlatformImageFormat format)
{
    switch (format) {
    case QFPlatformImageFormat::bmp:
        return "BMP";
    case QFPlatformImageFormat::gif:
        return "GIF";
    default:
        return "TGA";
    }
}

// stb_image tries its decoders in turn on what it is given, so a file is first checked to be
// of the format asked for.
bool isOfFormat(QFPlatformImageFormat format, const uint8_t* bytes, size_t length)
{
    const QFPlatformImageFormat detected = QFPlatformDetectImageFormat(bytes, length);
    if (format == QFPlatformImageFormat::tga)
        return detected == QFPlatformImageFormat::unknown;
    return detected == format;
}

} // namespace

QFPlatformSTBPixels::~QFPlatformSTBPixels()
{
    stbi_image_free(rgba);
}

bool QFPlatformDecodeWithSTB(QFPlatformImageFormat format, const uint8_t* bytes, size_t length,
    QFPlatformSTBPixels& pixels, std::string& error)
{
    const std::string prefix = std::string(formatName(format)) + ": ";
    if (format != QFPlatformImageFormat::bmp && format != QFPlatformImageFormat::gif && format != QFPlatformImageFormat::tga) {
        error = "not a BMP, GIF or TGA file";
        return false;
    }
    if (!isOfFormat(format, bytes, length)) {
        error = prefix + "not a file of this format";
        return false;
    }
    // Run-length compressed bitmaps (compression 1 and 2) are beyond stb_image.
    if (format == QFPlatformImageFormat::bmp && length >= 34 && bytes[31] == 0 && bytes[32] == 0 && bytes[33] == 0
        && (bytes[30] == 1 || bytes[30] == 2)) {
        error = prefix + "run-length compressed bitmaps are not supported";
        return false;
    }
    if (length > size_t(std::numeric_limits<int>::max())) {
        error = prefix + "the file is too large";
        return false;
    }
    const stbi_io_callbacks callbacks { &readBytes, &skipBytes, &isAtEnd };
    STBSource source { bytes, length, 0, nullptr, false };
    int width = 0, height = 0, channels = 0;
    // A header cut short reads as zeros, and a size made of them could pass.
    if (!stbi_info_from_callbacks(&callbacks, &source, &width, &height, &channels) || source.overran) {
        error = prefix + (source.overran ? "the file is truncated" : stbi_failure_reason());
        return false;
    }
    if (!QFPlatformSurfaceSizeIsAllowed(width, height)) {
        error = prefix + "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
        return false;
    }
    source = STBSource { bytes, length, 0, nullptr, false };
    stbi_uc* decoded = stbi_load_from_callbacks(&callbacks, &source, &width, &height, &channels, 4);
    if (!decoded || source.overran) {
        error = prefix + (source.overran ? "the file is truncated" : stbi_failure_reason());
        stbi_image_free(decoded);
        return false;
    }
    if (!QFPlatformSurfaceSizeIsAllowed(width, height)) {
        stbi_image_free(decoded);
        error = prefix + "the image is too large";
        return false;
    }
    stbi_image_free(pixels.rgba);
    pixels.rgba = decoded;
    pixels.width = width;
    pixels.height = height;
    pixels.channels = channels;
    return true;
}

bool QFPlatformReadSTBImage(QFPlatformImageFormat format, const uint8_t* bytes, size_t length, QFPlatformSurface& image,
    std::string& error)
{
    image = QFPlatformSurface();
    QFPlatformSTBPixels pixels;
    if (!QFPlatformDecodeWithSTB(format, bytes, length, pixels, error))
        return false;
    const bool hasAlpha = pixels.channels == 2 || pixels.channels == 4;
    if (!QFPlatformCreateImageSurface(pixels.width, pixels.height,
            hasAlpha ? QFPlatformPixelFormat::argb32 : QFPlatformPixelFormat::rgb24, image, error)) {
        error = std::string(formatName(format)) + ": " + error;
        return false;
    }
    QFPlatformStoreRGBARows(pixels.rgba, size_t(pixels.width) * 4, image);
    return true;
}
