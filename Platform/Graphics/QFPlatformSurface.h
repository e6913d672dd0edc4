#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _cairo_surface;

// The stand-in for the original platform's bitmaps: a block of 32-bit pixels in memory that
// canvases draw into, image readers fill and windows show. Pixels are ARGB with alpha in the
// top byte, stored in machine order; in the ARGB32 format the colour channels are
// premultiplied by alpha, in the RGB24 format the top byte is ignored and the surface counts
// as opaque. Rows are `getStride()` bytes apart, top row first.
//
// Sizes are checked before anything is allocated: at least 1 and at most
// kQFPlatformSurfaceMaximumSide pixels a side, at most kQFPlatformSurfaceMaximumPixels in all.
// A surface is movable, not copyable (`createCopy` says when a copy is made). User-interface
// thread only.
//
//     QFPlatformSurface surface = QFPlatformSurface::create(16, 16, QFPlatformPixelFormat::argb32);
//     surface.setPixel(3, 4, 0x80FF0000); // half-transparent red, stored as 0x80800000

enum class QFPlatformPixelFormat { argb32, rgb24 };

inline constexpr int32_t kQFPlatformSurfaceMaximumSide = 16384;
inline constexpr int64_t kQFPlatformSurfaceMaximumPixels = int64_t(1) << 26;

/** True when a surface of that size may be made. */
bool QFPlatformSurfaceSizeIsAllowed(int64_t width, int64_t height);

/** Straight ARGB to premultiplied ARGB, each channel rounded to the nearest value. */
uint32_t QFPlatformPremultiply(uint32_t straightARGB);

class QFPlatformSurface {
public:
    /** An empty surface: no pixels, `isEmpty()` answers true. */
    QFPlatformSurface() = default;
    ~QFPlatformSurface();
    QFPlatformSurface(QFPlatformSurface&& other) noexcept;
    QFPlatformSurface& operator=(QFPlatformSurface&& other) noexcept;
    QFPlatformSurface(const QFPlatformSurface&) = delete;
    QFPlatformSurface& operator=(const QFPlatformSurface&) = delete;

    /** A surface cleared to zero (transparent black; black for RGB24), or an empty one when the
     *  size is not allowed or the memory cannot be had. */
    static QFPlatformSurface create(int32_t width, int32_t height, QFPlatformPixelFormat format);

    bool isEmpty() const { return _surface == nullptr; }
    int32_t getWidth() const { return _width; }
    int32_t getHeight() const { return _height; }
    QFPlatformPixelFormat getFormat() const { return _format; }
    bool isOpaque() const { return _format == QFPlatformPixelFormat::rgb24; }
    int32_t getStride() const { return _stride; }

    /** The stored pixel, premultiplied; RGB24 pixels answer alpha 0xFF. Outside the surface: 0. */
    uint32_t getPremultipliedPixel(int32_t x, int32_t y) const;
    /** Stores a straight ARGB pixel (premultiplied on the way in; RGB24 keeps only the colour).
     *  Outside the surface nothing happens. */
    void setPixel(int32_t x, int32_t y, uint32_t straightARGB);

    /** The first byte of the top row, for reading and writing whole rows; call `didChangePixels`
     *  after writing through it. */
    uint8_t* getPixelBytes();
    const uint8_t* getPixelBytes() const;
    void didChangePixels();

    /** A new surface of the same size and format holding the same pixels; empty when this one
     *  is or the memory cannot be had. */
    QFPlatformSurface createCopy() const;

    /**
     * An ARGB32 copy in which the pixels equal to the key colour (straight ARGB, compared after
     * premultiplying; RGB24 pixels count as opaque) are transparent black. The copy is kept and
     * answered again for the same key until the pixels change or another key is asked for, which
     * ends the reference. An empty surface answers an empty copy.
     */
    const QFPlatformSurface& getColorKeyedCopy(uint32_t keyARGB) const;

    /** The surface as a PNG file (RGBA for ARGB32, straight alpha; RGB for RGB24). False when
     *  the surface is empty or the writing failed; a written file replaces the target whole. */
    bool encodePNG(std::vector<uint8_t>& bytes) const;
    bool writePNG(const std::string& path) const;

    /** The drawing library's surface, for the Platform code that draws into it. */
    _cairo_surface* getNativeSurface() const { return _surface; }

private:
    friend class QFPlatformCanvas;

    QFPlatformSurface(_cairo_surface* surface, QFPlatformPixelFormat format);
    /** Drawing went on: the colour-keyed copy no longer matches. */
    void _dropKeyedCopy() const
    {
        if (_keyedCopy)
            _keyedCopy.reset();
    }

    _cairo_surface* _surface = nullptr;
    QFPlatformPixelFormat _format = QFPlatformPixelFormat::argb32;
    int32_t _width = 0;
    int32_t _height = 0;
    int32_t _stride = 0;
    // The colour-keyed copy and what it was made from; dropped when the pixels change.
    mutable std::unique_ptr<QFPlatformSurface> _keyedCopy;
    mutable uint32_t _keyedColor = 0;
};
