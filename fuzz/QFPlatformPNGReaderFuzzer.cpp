// PNG files from outside, damaged ones included: whatever their chunks, lengths, CRCs, sizes
// and compressed data claim, the reader gives a whole image of an allowed size or refuses it,
// and libpng's error jumps leave no C++ frame behind.
#include "QFPlatformImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    QFPlatformSurface image;
    std::string error;
    const bool read = QFPlatformReadPNG(data, size, image, error);
    QFFuzzUseImage(read, image, error);
    return 0;
}
