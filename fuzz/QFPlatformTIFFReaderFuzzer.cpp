// TIFF files from outside: directories, offsets, strips, tiles and codecs of any claim; the
// reader gives a whole image or refuses it, and libtiff reports to the reader only.
#include "QFPlatformImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    QFPlatformSurface image;
    std::string error;
    const bool read = QFPlatformReadTIFF(data, size, image, error);
    QFFuzzUseImage(read, image, error);
    return 0;
}
