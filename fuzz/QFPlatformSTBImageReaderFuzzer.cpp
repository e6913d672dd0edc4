// BMP, GIF and TGA files from outside, through stb_image: every input goes to each of the
// three decoders, which give a whole image or refuse it, a file that ends early included.
#include "QFPlatformImageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20) || QFFuzzClaimsAHugeImage(data, size))
        return 0;
    for (QFPlatformImageFormat format : { QFPlatformImageFormat::bmp, QFPlatformImageFormat::gif, QFPlatformImageFormat::tga }) {
        QFPlatformSurface image;
        std::string error;
        const bool read = QFPlatformReadSTBImage(format, data, size, image, error);
        QFFuzzUseImage(read, image, error);
    }
    return 0;
}
