#include "Platform/Graphics/QFPlatformImageReader.h"

#include "Platform/Graphics/QFPlatformImageReader_Internal.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A chunk's length is read before its data, and libpng allocates that much before it reads the
// data; so every chunk is checked to lie within the file first. A few bytes claiming a chunk of
// a gigabyte are a truncated file, not an allocation.
bool chunksLieWithinFile(const uint8_t* bytes, size_t length)
{
    size_t at = 8;
    while (at < length) {
        if (length - at < 12)
            return false;
        const size_t chunkLength = (size_t(bytes[at]) << 24) | (size_t(bytes[at + 1]) << 16) | (size_t(bytes[at + 2]) << 8) | bytes[at + 3];
        if (chunkLength > length - at - 12)
            return false;
        if (std::memcmp(bytes + at + 4, "IEND", 4) == 0)
            return true;
        at += 12 + chunkLength;
    }
    return false;
}

// libpng reports errors by a long jump. It lands in the two functions that call setjmp; their
// frames, and every frame between them and libpng's report (libpng's own and the callbacks
// below), hold no C++ object with a destructor, so the jump skips no clean-up.
struct PNGRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    size_t position = 0;
    bool hasAlpha = false; // an alpha channel or a transparent colour
    char message[200] = {};
};

void readBytes(png_structp png, png_bytep out, size_t count)
{
    auto* read = static_cast<PNGRead*>(png_get_io_ptr(png));
    if (count > read->length - read->position)
        png_error(png, "the file is truncated");
    if (count > 0)
        std::memcpy(out, read->bytes + read->position, count);
    read->position += count;
}

void onError(png_structp png, png_const_charp message)
{
    auto* read = static_cast<PNGRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp)
{
}

// Reads the header and sets the transforms that give 8-bit R, G, B, A (filled with 0xFF when the
// file has no alpha) for every kind of PNG.
bool readHeader(PNGRead* read)
{
    if (setjmp(png_jmpbuf(read->png)))
        return false;
    png_read_info(read->png, read->info);
    const int colorType = png_get_color_type(read->png, read->info);
    read->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(read->png, read->info, PNG_INFO_tRNS) != 0;
    if (png_get_bit_depth(read->png, read->info) == 16)
        png_set_scale_16(read->png);
    png_set_expand(read->png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(read->png);
    png_set_filler(read->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(read->png);
    png_read_update_info(read->png, read->info);
    return true;
}

bool readRows(PNGRead* read, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(read->png)))
        return false;
    png_read_image(read->png, rows);
    png_read_end(read->png, nullptr);
    return true;
}

struct PNGReadScope {
    PNGRead read;
    ~PNGReadScope() { png_destroy_read_struct(&read.png, read.info ? &read.info : nullptr, nullptr); }
};

} // namespace

bool QFPlatformReadPNG(const uint8_t* bytes, size_t length, QFPlatformSurface& image, std::string& error)
{
    image = QFPlatformSurface();
    if (length >= 8 && !chunksLieWithinFile(bytes, length)) {
        error = "PNG: the file is truncated";
        return false;
    }
    PNGReadScope scope;
    PNGRead& read = scope.read;
    read.bytes = bytes;
    read.length = length;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, &onError, &onWarning);
    if (read.png)
        read.info = png_create_info_struct(read.png);
    if (!read.png || !read.info) {
        error = "PNG: no memory for the reader";
        return false;
    }
    png_set_read_fn(read.png, &read, &readBytes);
    png_set_user_limits(read.png, kQFPlatformSurfaceMaximumSide, kQFPlatformSurfaceMaximumSide);
    // Only the chunks that make the pixels are read; texts, profiles and the rest (compressed
    // texts could unpack to any size) are skipped unread.
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    if (!readHeader(&read)) {
        error = std::string("PNG: ") + read.message;
        return false;
    }
    const png_uint_32 width = png_get_image_width(read.png, read.info);
    const png_uint_32 height = png_get_image_height(read.png, read.info);
    if (!QFPlatformCreateImageSurface(width, height, read.hasAlpha ? QFPlatformPixelFormat::argb32 : QFPlatformPixelFormat::rgb24,
            image, error)) {
        error = "PNG: " + error;
        return false;
    }
    if (png_get_rowbytes(read.png, read.info) != size_t(width) * 4) {
        image = QFPlatformSurface();
        error = "PNG: unexpected row layout";
        return false;
    }
    std::vector<png_bytep> rows(height);
    uint8_t* pixels = image.getPixelBytes();
    for (png_uint_32 y = 0; y < height; y++)
        rows[y] = pixels + size_t(y) * size_t(image.getStride());
    if (!readRows(&read, rows.data())) {
        image = QFPlatformSurface();
        error = std::string("PNG: ") + read.message;
        return false;
    }
    QFPlatformStoreRGBARows(pixels, size_t(image.getStride()), image);
    return true;
}
