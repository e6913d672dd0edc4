// Windows icons and cursors from outside: directory counts, sizes and offsets, and the bitmap
// headers, palettes and masks of the entries are checked before use; PNG entries go to the PNG
// reader. Also through the reader that picks the format by signature.
#include "QFPlatformImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    QFPlatformSurface icon;
    std::string iconError;
    const bool iconRead = QFPlatformReadICO(data, size, icon, iconError);
    QFFuzzUseImage(iconRead, icon, iconError);
    if (QFFuzzClaimsAHugeImage(data, size))
        return 0;
    QFPlatformSurface image;
    std::string error;
    const bool read = QFPlatformReadImage(data, size, image, error);
    QFFuzzUseImage(read, image, error);
    return 0;
}
