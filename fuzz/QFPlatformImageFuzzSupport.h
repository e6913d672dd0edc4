#pragma once

#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformImageReader.h"

#include <cstdint>
#include <string>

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
    const QFPlatformSurface& keyed = image.getColorKeyedCopy(sum | 0xFF000000u);
    QFPlatformSurface target = QFPlatformSurface::create(16, 16, QFPlatformPixelFormat::argb32);
    QFPlatformCanvas canvas(target);
    canvas.drawSurface(keyed, 0, 0, keyed.getWidth(), keyed.getHeight(), { 0, 0, 16, 16 }, 0.5);
}
