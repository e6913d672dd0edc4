#pragma once

#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformImageReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

/**
 * The largest size the header of a BMP, GIF or TGA file could claim, where each format keeps
 * it (the logical screen for GIF). Images of up to 2^26 pixels are allowed, and stb_image fills
 * such buffers pixel by pixel before the data can fail it; under the fuzzer's instrumentation
 * that takes seconds, so inputs claiming more than 2^22 pixels are left to the unit tests of
 * the size limits.
 */
inline bool QFFuzzClaimsAHugeImage(const uint8_t* data, size_t size)
{
    auto little16 = [&](size_t at) { return int64_t(data[at]) | (int64_t(data[at + 1]) << 8); };
    auto little32 = [&](size_t at) { return std::abs(int64_t(int32_t(uint32_t(little16(at) | (little16(at + 2) << 16))))); };
    int64_t largest = 0;
    if (size >= 10)
        largest = std::max(largest, little16(6) * little16(8));
    if (size >= 26)
        largest = std::max(largest, little32(18) * little32(22));
    if (size >= 16)
        largest = std::max(largest, little16(12) * little16(14));
    return largest > (int64_t(1) << 22);
}

/**
 * What the toolkit does with an image from outside, once read: reads its pixels, makes its
 * colour-keyed copy and draws it scaled and at half opacity. An image read must be whole and
 * of an allowed size; a refusal must leave no image behind and say why.
 */
inline void QFFuzzUseImage(bool read, const QFPlatformSurface& image, const std::string& error)
{
    if (!read) {
        if (!image.isEmpty() || error.empty())
            __builtin_trap();
        return;
    }
    if (image.isEmpty() || !QFPlatformSurfaceSizeIsAllowed(image.getWidth(), image.getHeight()))
        __builtin_trap();
    uint32_t sum = 0;
    for (int32_t y = 0; y < image.getHeight(); y += 7)
        for (int32_t x = 0; x < image.getWidth(); x += 7)
            sum += image.getPremultipliedPixel(x, y);
    // At most a 64-pixel corner is drawn: scaling a whole large image down is slow, not risky.
    const QFPlatformSurface& keyed = image.getColorKeyedCopy(sum | 0xFF000000u);
    QFPlatformSurface target = QFPlatformSurface::create(16, 16, QFPlatformPixelFormat::argb32);
    QFPlatformCanvas canvas(target);
    canvas.drawSurface(keyed, 0, 0, std::min(keyed.getWidth(), 64), std::min(keyed.getHeight(), 64), { 0, 0, 16, 16 }, 0.5);
}
