/*
 * Wraps a cairo image surface whose reference it owns and destroys, with the width, height and
 * stride read once when it is taken over. Sizes are checked before cairo allocates anything. Reads
 * go through getPixelBytes, which flushes cairo's pending drawing first. Every write ends in
 * didChangePixels, which tells cairo the memory changed and drops the cached colour-keyed copy.
 * PNG output is collected from cairo's stream into a byte vector, and writePNG saves it only after
 * encoding succeeded.
 */
#include "Platform/Graphics/QFPlatformSurface.h"

#include "Platform/Files/QFPlatformFileReplacement.h"

#include <cairo.h>

#include <cstring>
#include <utility>

// The product is taken in 64 bits, so it cannot overflow. A square at the maximum side (16384 ×
// 16384 = 2^28) is refused by the pixel limit, while 8192 × 8192 = 2^26 is allowed.
bool QFPlatformSurfaceSizeIsAllowed(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= kQFPlatformSurfaceMaximumSide && height <= kQFPlatformSurfaceMaximumSide
        && width * height <= kQFPlatformSurfaceMaximumPixels;
}

namespace {

// c × a / 255 rounded to the nearest integer, exact for every byte pair.
inline uint32_t multiplyByAlpha(uint32_t channel, uint32_t alpha)
{
    // Adding 0x80 and then t >> 8 before the final shift divides by 255 with rounding. For
    // example, c = 255 and a = 128 give t = 32768, and (32768 + 128) >> 8 = 128.
    const uint32_t t = channel * alpha + 0x80;
    return (t + (t >> 8)) >> 8;
}

// Cairo's PNG write callback. The closure is the vector handed in by encodePNG, and each chunk is
// appended in the order cairo produces it.
cairo_status_t appendToVector(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// Alpha 0xFF needs no work. Alpha 0 gives 0, so the colour of a fully transparent pixel is
// dropped.
uint32_t QFPlatformPremultiply(uint32_t straightARGB)
{
    const uint32_t alpha = straightARGB >> 24;
    if (alpha == 0xFF)
        return straightARGB;
    if (alpha == 0)
        return 0;
    return (alpha << 24) | (multiplyByAlpha((straightARGB >> 16) & 0xFF, alpha) << 16)
        | (multiplyByAlpha((straightARGB >> 8) & 0xFF, alpha) << 8) | multiplyByAlpha(straightARGB & 0xFF, alpha);
}

// Takes over the caller's reference, which the destructor releases.
QFPlatformSurface::QFPlatformSurface(_cairo_surface* surface, QFPlatformPixelFormat format)
    : _surface(surface)
    , _format(format)
    , _width(cairo_image_surface_get_width(surface))
    , _height(cairo_image_surface_get_height(surface))
    , _stride(cairo_image_surface_get_stride(surface))
{
}

QFPlatformSurface::~QFPlatformSurface()
{
    if (_surface)
        cairo_surface_destroy(_surface);
}

// Zeroing the moved-from object leaves it empty, so its destructor destroys nothing.
QFPlatformSurface::QFPlatformSurface(QFPlatformSurface&& other) noexcept
    : _surface(std::exchange(other._surface, nullptr))
    , _format(other._format)
    , _width(std::exchange(other._width, 0))
    , _height(std::exchange(other._height, 0))
    , _stride(std::exchange(other._stride, 0))
    , _keyedCopy(std::move(other._keyedCopy))
    , _keyedColor(other._keyedColor)
{
}

QFPlatformSurface& QFPlatformSurface::operator=(QFPlatformSurface&& other) noexcept
{
    // Without this guard, a self-move would destroy the surface and then keep the freed pointer.
    if (this != &other) {
        if (_surface)
            cairo_surface_destroy(_surface);
        _surface = std::exchange(other._surface, nullptr);
        _format = other._format;
        _width = std::exchange(other._width, 0);
        _height = std::exchange(other._height, 0);
        _stride = std::exchange(other._stride, 0);
        _keyedCopy = std::move(other._keyedCopy);
        _keyedColor = other._keyedColor;
    }
    return *this;
}

// Any format other than argb32 maps to RGB24. On failure cairo returns an error surface rather
// than null, and that surface still has to be destroyed.
QFPlatformSurface QFPlatformSurface::create(int32_t width, int32_t height, QFPlatformPixelFormat format)
{
    if (!QFPlatformSurfaceSizeIsAllowed(width, height))
        return {};
    cairo_surface_t* surface = cairo_image_surface_create(
        format == QFPlatformPixelFormat::argb32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    return QFPlatformSurface(surface, format);
}

uint32_t QFPlatformSurface::getPremultipliedPixel(int32_t x, int32_t y) const
{
    if (!_surface || x < 0 || y < 0 || x >= _width || y >= _height)
        return 0;
    uint32_t pixel;
    // The byte offset is y × stride + x × 4 in size_t. For example, x = 3, y = 4 and stride 64
    // give 4 × 64 + 12 = 268.
    std::memcpy(&pixel, getPixelBytes() + size_t(y) * size_t(_stride) + size_t(x) * 4, 4);
    // RGB24 leaves the top byte undefined, so alpha is forced to 0xFF.
    return isOpaque() ? (pixel | 0xFF000000u) : pixel;
}

void QFPlatformSurface::setPixel(int32_t x, int32_t y, uint32_t straightARGB)
{
    if (!_surface || x < 0 || y < 0 || x >= _width || y >= _height)
        return;
    const uint32_t pixel = isOpaque() ? (straightARGB | 0xFF000000u) : QFPlatformPremultiply(straightARGB);
    std::memcpy(getPixelBytes() + size_t(y) * size_t(_stride) + size_t(x) * 4, &pixel, 4);
    didChangePixels();
}

uint8_t* QFPlatformSurface::getPixelBytes()
{
    if (!_surface)
        return nullptr;
    // The flush makes drawing that cairo has queued visible in the returned memory.
    cairo_surface_flush(_surface);
    return cairo_image_surface_get_data(_surface);
}

const uint8_t* QFPlatformSurface::getPixelBytes() const
{
    // Casting away const is only to reach the flush; no pixels change.
    return const_cast<QFPlatformSurface*>(this)->getPixelBytes();
}

void QFPlatformSurface::didChangePixels()
{
    if (!_surface)
        return;
    // Marking the surface dirty makes cairo drop anything it cached from the memory before it
    // draws from it again.
    cairo_surface_mark_dirty(_surface);
    _dropKeyedCopy();
}

QFPlatformSurface QFPlatformSurface::createCopy() const
{
    if (!_surface)
        return {};
    QFPlatformSurface copy = create(_width, _height, _format);
    if (copy.isEmpty())
        return copy;
    // The whole block is copied, padding included, which relies on the copy's rows being this
    // surface's stride apart.
    std::memcpy(copy.getPixelBytes(), getPixelBytes(), size_t(_stride) * size_t(_height));
    copy.didChangePixels();
    return copy;
}

const QFPlatformSurface& QFPlatformSurface::getColorKeyedCopy(uint32_t keyARGB) const
{
    // A cached copy is reused only for the same straight key. Making a new one replaces the old
    // copy, so references to it end there.
    if (_keyedCopy && _keyedColor == keyARGB)
        return *_keyedCopy;
    auto copy = std::make_unique<QFPlatformSurface>(create(_width, _height, QFPlatformPixelFormat::argb32));
    if (!copy->isEmpty()) {
        // The key is compared in its stored, premultiplied form. For example, 0x80FF0000 becomes
        // 0x80800000. For an RGB24 source only keys with alpha 0xFF can match.
        const uint32_t key = QFPlatformPremultiply(keyARGB);
        const uint8_t* from = getPixelBytes();
        uint8_t* to = copy->getPixelBytes();
        for (int32_t y = 0; y < _height; y++) {
            const uint8_t* source = from + size_t(y) * size_t(_stride);
            // Each row is addressed with its own surface's stride.
            uint8_t* target = to + size_t(y) * size_t(copy->_stride);
            for (int32_t x = 0; x < _width; x++) {
                uint32_t pixel;
                std::memcpy(&pixel, source + size_t(x) * 4, 4);
                if (isOpaque())
                    pixel |= 0xFF000000u;
                if (pixel == key)
                    pixel = 0;
                std::memcpy(target + size_t(x) * 4, &pixel, 4);
            }
        }
        copy->didChangePixels();
    }
    // An empty source also caches its empty copy, because create refuses a size of zero.
    _keyedCopy = std::move(copy);
    _keyedColor = keyARGB;
    return *_keyedCopy;
}

bool QFPlatformSurface::encodePNG(std::vector<uint8_t>& bytes) const
{
    // The vector is cleared first, so an empty surface leaves no stale bytes in it.
    bytes.clear();
    if (!_surface)
        return false;
    cairo_surface_flush(_surface);
    return cairo_surface_write_to_png_stream(_surface, &appendToVector, &bytes) == CAIRO_STATUS_SUCCESS;
}

bool QFPlatformSurface::writePNG(const std::string& path) const
{
    std::vector<uint8_t> bytes;
    // Encoding finishes in memory before the target is touched. Commit runs only after both begin
    // and the write succeeded.
    if (!encodePNG(bytes))
        return false;
    QFPlatformFileReplacement replacement;
    size_t done = 0;
    return replacement.begin(path.c_str()) && QFPlatformWriteFile(replacement.getHandle(), bytes.data(), bytes.size(), &done)
        && replacement.commit();
}
