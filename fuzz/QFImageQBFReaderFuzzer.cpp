// QBF bitmaps from outside (files and resources): whatever the header claims, the reader either
// gives a whole image within the offscreen limits whose every pixel can be read and drawn, or
// refuses with "QFResourceException" before reading a pixel past the end.
#include "QFFuzzSupport.h"

#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFUserInterface/Graphics/QFImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    return QFFuzzRun([&] {
        QFImage* image = QFAutorelease(QFNew<QFImage>());
        image->initWithQBFBytes(data, size);
        const QFPlatformSurface* pixels = image->getSurface();
        if (!pixels)
            return;
        uint32_t sum = 0;
        for (int32_t y = 0; y < pixels->getHeight(); y++)
            sum += pixels->getPremultipliedPixel(pixels->getWidth() - 1, y);
        QFImage* copy = image->createCopyWithBitDepth(16);
        copy->lockFocus();
        image->compositeRectToPoint(1, 1, float(sum & 7), 3, -1, 0, 3);
        copy->unlockFocus();
    });
}
