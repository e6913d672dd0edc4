#pragma once

#include "Platform/Graphics/QFPlatformImageReader.h"

#include <cstdint>
#include <string>

// What the image readers share behind QFPlatformImageReader.h.

/** A cleared surface of that size for a decoded image, or false with the reason in `error`. */
bool QFPlatformCreateImageSurface(int64_t width, int64_t height, QFPlatformPixelFormat format, QFPlatformSurface& image,
    std::string& error);

/** One pixel in the surface's machine order: premultiplied for ARGB32, alpha 0xFF for RGB24. */
inline uint32_t QFPlatformPackPixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a, QFPlatformPixelFormat format)
{
    if (format == QFPlatformPixelFormat::rgb24)
        return 0xFF000000u | (r << 16) | (g << 8) | b;
    return QFPlatformPremultiply((a << 24) | (r << 16) | (g << 8) | b);
}

/** Stores rows of straight R, G, B, A bytes, `sourceStride` bytes apart, into the surface,
 *  which is as large as the rows. The source may be the surface's own memory. */
void QFPlatformStoreRGBARows(const uint8_t* rgba, size_t sourceStride, QFPlatformSurface& image);

/** A BMP, GIF or TGA file decoded by stb_image into straight R, G, B, A bytes, top row first;
 *  `channels` is the count the file itself holds (4 or 2 when it has alpha). */
struct QFPlatformSTBPixels {
    uint8_t* rgba = nullptr; // width × height × 4 bytes, owned
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;

    QFPlatformSTBPixels() = default;
    ~QFPlatformSTBPixels();
    QFPlatformSTBPixels(const QFPlatformSTBPixels&) = delete;
    QFPlatformSTBPixels& operator=(const QFPlatformSTBPixels&) = delete;
};
bool QFPlatformDecodeWithSTB(QFPlatformImageFormat format, const uint8_t* bytes, size_t length,
    QFPlatformSTBPixels& pixels, std::string& error);
