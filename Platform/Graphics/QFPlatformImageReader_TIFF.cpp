#include "Platform/Graphics/QFPlatformImageReader.h"

#include "Platform/Graphics/QFPlatformImageReader_Internal.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The most memory libtiff may take for one buffer (a strip, a tile, a tag's array).
constexpr tmsize_t kMaximumAllocation = tmsize_t(256) << 20;

struct TIFFSource {
    const uint8_t* bytes;
    size_t length;
    toff_t position;
    bool overran; // libtiff wanted bytes beyond the end; it goes on after some such reads
    bool failed;  // libtiff reported an error, even one it went on after
    char message[200];
};

tmsize_t readBytes(thandle_t handle, void* data, tmsize_t size)
{
    auto* source = static_cast<TIFFSource*>(handle);
    if (size <= 0)
        return 0;
    const size_t available = source->position < source->length ? size_t(source->length - source->position) : 0;
    const size_t count = std::min(size_t(size), available);
    if (count < size_t(size))
        source->overran = true;
    if (count > 0)
        std::memcpy(data, source->bytes + source->position, count);
    source->position += count;
    return tmsize_t(count);
}

tmsize_t refuseWriting(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekTo(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<TIFFSource*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = source->position;
    else if (whence == SEEK_END)
        base = source->length;
    // Offsets beyond the end are allowed, as for a file; reads there find nothing.
    if (offset > ~toff_t(0) - base)
        return toff_t(-1);
    source->position = base + offset;
    return source->position;
}

int closeSource(thandle_t)
{
    return 0;
}

toff_t sizeOf(thandle_t handle)
{
    return static_cast<TIFFSource*>(handle)->length;
}

int noMapping(thandle_t, void**, toff_t*)
{
    return 0;
}

void noUnmapping(thandle_t, void*, toff_t)
{
}

int onError(TIFF*, void* user, const char* module, const char* format, va_list arguments)
{
    auto* source = static_cast<TIFFSource*>(user);
    if (!source->failed) {
        char text[160];
        std::vsnprintf(text, sizeof text, format, arguments);
        std::snprintf(source->message, sizeof source->message, "%s%s%s", module ? module : "", module ? ": " : "", text);
    }
    source->failed = true;
    return 1; // handled: nothing reaches the process-wide handler
}

int onWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TIFFScope {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFF* tiff = nullptr;
    ~TIFFScope()
    {
        if (tiff)
            TIFFClose(tiff);
        TIFFOpenOptionsFree(options);
    }
};

bool hasAlpha(TIFF* tiff)
{
    uint16_t count = 0;
    uint16_t* types = nullptr;
    if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &count, &types) || !types)
        return false;
    return std::any_of(types, types + count,
        [](uint16_t type) { return type == EXTRASAMPLE_ASSOCALPHA || type == EXTRASAMPLE_UNASSALPHA; });
}

} // namespace

bool QFPlatformReadTIFF(const uint8_t* bytes, size_t length, QFPlatformSurface& image, std::string& error)
{
    image = QFPlatformSurface();
    TIFFSource source { bytes, length, 0, false, false, {} };
    TIFFScope scope;
    if (!scope.options) {
        error = "TIFF: no memory for the reader";
        return false;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(scope.options, kMaximumAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(scope.options, &onError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(scope.options, &onWarning, &source);
    // "m": never map the file, the reads above serve everything.
    scope.tiff = TIFFClientOpenExt("image", "rm", &source, &readBytes, &refuseWriting, &seekTo, &closeSource, &sizeOf,
        &noMapping, &noUnmapping, scope.options);
    if (!scope.tiff || source.failed || source.overran) {
        error = std::string("TIFF: ") + (source.failed ? source.message : source.overran ? "the file is truncated" : "not a TIFF file");
        return false;
    }
    uint32_t width = 0, height = 0;
    TIFFGetField(scope.tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(scope.tiff, TIFFTAG_IMAGELENGTH, &height);
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(scope.tiff, reason)) {
        error = std::string("TIFF: ") + reason;
        return false;
    }
    const QFPlatformPixelFormat format = hasAlpha(scope.tiff) ? QFPlatformPixelFormat::argb32 : QFPlatformPixelFormat::rgb24;
    if (!QFPlatformCreateImageSurface(width, height, format, image, error)) {
        error = "TIFF: " + error;
        return false;
    }
    // Rows of 32-bit pixels lie back to back in the surface, as libtiff writes its raster.
    auto* raster = reinterpret_cast<uint32_t*>(image.getPixelBytes());
    if (image.getStride() != int32_t(width) * 4
        || !TIFFReadRGBAImageOriented(scope.tiff, width, height, raster, ORIENTATION_TOPLEFT, 1) || source.failed
        || source.overran) {
        image = QFPlatformSurface();
        error = std::string("TIFF: ")
            + (source.failed ? source.message : source.overran ? "the file is truncated" : "the image cannot be read");
        return false;
    }
    // libtiff answers R, G, B, A with R in the low byte, alpha already multiplied in; a file
    // that claims premultiplied colours brighter than their alpha is held to it.
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; i++) {
        const uint32_t p = raster[i];
        const uint32_t alpha = format == QFPlatformPixelFormat::argb32 ? TIFFGetA(p) : 0xFF;
        raster[i] = (alpha << 24) | (std::min(TIFFGetR(p), alpha) << 16) | (std::min(TIFFGetG(p), alpha) << 8)
            | std::min(TIFFGetB(p), alpha);
    }
    image.didChangePixels();
    return true;
}
