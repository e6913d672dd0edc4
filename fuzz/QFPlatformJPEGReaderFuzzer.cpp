// JPEG files from outside: markers, tables, scans, restart intervals, colour spaces and
// progressive passes of any claim; the reader gives a whole image or refuses it, within its
// scan and memory limits, and libjpeg's error jumps leave no C++ frame behind.
#include "QFPlatformImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    QFPlatformSurface image;
    std::string error;
    const bool read = QFPlatformReadJPEG(data, size, image, error);
    QFFuzzUseImage(read, image, error);
    return 0;
}
