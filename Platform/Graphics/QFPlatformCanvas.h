#pragma once

#include "Platform/Graphics/QFPlatformPath.h"

#include <cstdint>

struct _cairo;
class QFPlatformSurface;

// One drawing session on a surface: the stand-in for the original platform's graphics object.
// It holds the transform, the clip, the colour, the line width, smoothing and the compositing
// mode, and draws with them.
//
// Pixel rules: fills cover [x, x + width) × [y, y + height) of their device rectangle, so
// integer coordinates are pixel edges. Strokes are moved by half a pixel right and down in
// device space, so integer coordinates are pixel centres: a 1-pixel line at x = 20 covers
// column 20 only, and strokeRect (0, 0, 9, 9) outlines pixels 0 to 9. A line width of 0 or less
// draws one device pixel wide, whatever the transform.
//
// The canvas starts with the identity transform, no clip, opaque black, line width 0,
// smoothing on and source-over compositing. The surface must outlive the canvas; the pixels are
// all written when the canvas goes. User-interface thread only.
//
//     QFPlatformCanvas canvas(surface);
//     canvas.setAntialias(false);
//     canvas.setColor(0xFF0000FF);
//     canvas.fillRect(10, 10, 20, 5);

struct QFPlatformTransform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

enum class QFPlatformCompositing { sourceOver, sourceCopy };

class QFPlatformCanvas {
public:
    explicit QFPlatformCanvas(QFPlatformSurface& target);
    ~QFPlatformCanvas();
    QFPlatformCanvas(const QFPlatformCanvas&) = delete;
    QFPlatformCanvas& operator=(const QFPlatformCanvas&) = delete;

    /** Saves and restores everything the canvas holds, the clip included; they pair up. */
    void save();
    void restore();

    /** A point (x, y) in user space lands at (m11 x + m21 y + dx, m12 x + m22 y + dy). A
     *  transform that is not finite, cannot be inverted or scales by more than 10,000 is
     *  refused: the old one stays. Answers whether the transform was taken. */
    bool setTransform(const QFPlatformTransform& transform);
    QFPlatformTransform getTransform() const;

    /** Replaces the clip by the integer rectangle in device pixels, whatever the transform. */
    void setDeviceClip(int32_t x, int32_t y, int32_t width, int32_t height);
    void resetClip();
    /** Intersects the clip with the figure (even-odd rule), in user space. */
    void clipToPath(const QFPlatformPath& path);

    void setAntialias(bool smooth);
    void setCompositing(QFPlatformCompositing compositing);
    /** Straight ARGB, alpha in the top byte. */
    void setColor(uint32_t argb);
    void setLineWidth(double width);

    void fillRect(double x, double y, double width, double height);
    /** Covers the rectangle with a checkerboard of single device pixels, whatever the
     *  transform: `evenARGB` where the device column and row add up to an even number,
     *  `oddARGB` elsewhere (both straight ARGB). The canvas's colour is left as it was. */
    void fillCheckerboard(double x, double y, double width, double height, uint32_t evenARGB, uint32_t oddARGB);
    /** The outline of the rectangle's edges, the pen centred on them. */
    void strokeRect(double x, double y, double width, double height);
    /** Sets the rectangle to transparent black, whatever the compositing mode. */
    void eraseRect(double x, double y, double width, double height);
    /** Sets every pixel within the clip to the colour (straight ARGB). */
    void clear(uint32_t argb);
    /** The ellipse inside the rectangle. */
    void fillEllipse(double x, double y, double width, double height);
    void strokeEllipse(double x, double y, double width, double height);
    void drawLine(double x1, double y1, double x2, double y2);
    void fillPath(const QFPlatformPath& path);
    void strokePath(const QFPlatformPath& path);

    /**
     * Draws the pixels of `source` inside the integer rectangle (sx, sy, sw, sh), which must lie
     * within it, into the destination rectangle in user space, scaled when the sizes differ,
     * with the alpha of every pixel multiplied by `opacity` (0 to 1).
     */
    void drawSurface(const QFPlatformSurface& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
        const QFPlatformRect& destination, double opacity);

    /** The drawing library's context, for the Platform code that draws text. */
    _cairo* getNativeContext() const { return _context; }
    /** Called by everything that draws: the target's derived copies no longer match. */
    void willDraw();

private:
    /** Strokes the figure the builder appends, half a pixel down and right in device space. */
    template <class AppendFigure>
    void _stroke(AppendFigure appendFigure);

    QFPlatformSurface* _target;
    _cairo* _context;
};
