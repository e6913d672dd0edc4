#pragma once

#include "Platform/Graphics/QFPlatformSurface.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Readers of image files from outside: PNG (libpng), JPEG (libjpeg-turbo), BMP, GIF and TGA
// (stb_image, these three only), TIFF (libtiff) and Windows icons (a directory parser of ours
// handing each entry to the PNG or BMP reader).
//
// Every reader takes the whole file in memory and trusts none of it. A reader answers true
// with the image in `image`, or false with `image` left empty and a short English text in
// `error`; a damaged or truncated file is an error, never a partial image. Sizes are checked
// before any pixel memory is allocated (QFPlatformSurfaceSizeIsAllowed). Images that can hold
// transparency (alpha, a transparent colour, masks) arrive as premultiplied ARGB32, the others
// as RGB24. Animated and multi-page files give their first image. The libraries' process-wide
// settings are never touched, so a host that uses the same libraries keeps its own. Safe on
// any one thread at a time per call; no state is shared between calls.
//
//     QFPlatformSurface image;
//     std::string error;
//     if (!QFPlatformReadImage(bytes.data(), bytes.size(), image, error))
//         log("cannot read the image: " + error);

enum class QFPlatformImageFormat { unknown, png, jpeg, bmp, gif, tga, tiff, ico };

/** The format by the file's signature. TGA files carry none and answer unknown. */
QFPlatformImageFormat QFPlatformDetectImageFormat(const uint8_t* bytes, size_t length);

/** Reads a file of any of the formats, chosen by its signature; a file without one is read as
 *  TGA. */
bool QFPlatformReadImage(const uint8_t* bytes, size_t length, QFPlatformSurface& image, std::string& error);

bool QFPlatformReadPNG(const uint8_t* bytes, size_t length, QFPlatformSurface& image, std::string& error);
bool QFPlatformReadJPEG(const uint8_t* bytes, size_t length, QFPlatformSurface& image, std::string& error);
/** BMP, GIF or TGA: `format` names which; any other format is refused, and so are run-length
 *  compressed bitmaps, which stb_image does not decode. */
bool QFPlatformReadSTBImage(QFPlatformImageFormat format, const uint8_t* bytes, size_t length, QFPlatformSurface& image,
    std::string& error);
bool QFPlatformReadTIFF(const uint8_t* bytes, size_t length, QFPlatformSurface& image, std::string& error);
/** Windows icons and cursors: the largest image of the directory, the deepest among equals. */
bool QFPlatformReadICO(const uint8_t* bytes, size_t length, QFPlatformSurface& image, std::string& error);
