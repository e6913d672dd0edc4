/*
 * Wraps a cairo context that draws onto a QFPlatformSurface. The constructor creates the context
 * and sets the canvas defaults, and the setters change that context's state. Each drawing call
 * runs in the same order: it checks its numbers (most calls do), calls willDraw so the target
 * drops its keyed copy, then builds a fresh path and fills, strokes or paints it. Every stroke
 * goes through _stroke, which adds a half-pixel device shift and draws width-0 hairlines. Calls
 * that change the operator, source or matrix for one draw use cairo_save/cairo_restore or put the
 * saved matrix back, so the caller's state survives.
 */
#include "Platform/Graphics/QFPlatformCanvas.h"

#include "Platform/Graphics/QFPlatformGraphics_Internal.h"
#include "Platform/Graphics/QFPlatformSurface.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace {

// Upper bound on the magnitude of each linear transform entry and on the line width: setTransform
// refuses larger values and setLineWidth clamps to it.
constexpr double kMaximumScale = 1e4;

// Splits straight ARGB into cairo's 0 to 1 channels, passed unpremultiplied: 0x80FF0000 gives red
// 1, green 0, blue 0 and alpha 128/255, about 0.502.
void setSourceARGB(cairo_t* context, uint32_t argb)
{
    cairo_set_source_rgba(context, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
        (argb >> 24) / 255.0);
}

// Three checks in turn: every entry is finite, every linear entry is within kMaximumScale, and
// cairo can invert the matrix. All four linear entries at 0 pass the first two checks and fail the
// inversion.
bool isUsableTransform(const QFPlatformTransform& t)
{
    for (double value : { t.m11, t.m12, t.m21, t.m22, t.dx, t.dy })
        if (!std::isfinite(value))
            return false;
    for (double value : { t.m11, t.m12, t.m21, t.m22 })
        if (std::fabs(value) > kMaximumScale)
            return false;
    // The inversion runs on a local copy, so a singular matrix is caught here and never handed to
    // cairo_set_matrix, which would put the context into an error state.
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, t.m11, t.m12, t.m21, t.m22, t.dx, t.dy);
    return cairo_matrix_invert(&matrix) == CAIRO_STATUS_SUCCESS;
}

bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

} // namespace

QFPlatformCanvas::QFPlatformCanvas(QFPlatformSurface& target)
    : _target(&target)
    , _context(nullptr)
{
    cairo_surface_t* surface = target.getNativeSurface();
    if (!surface) {
        // An empty surface still gets a context, drawing nowhere, so callers need no test.
        cairo_surface_t* nowhere = cairo_image_surface_create(CAIRO_FORMAT_A8, 0, 0);
        _context = cairo_create(nowhere);
        // The context holds its own reference to the surface, so the local reference can be
        // released at once.
        cairo_surface_destroy(nowhere);
    } else {
        _context = cairo_create(surface);
    }
    // Width 0 is the hairline marker that _stroke reads back. The even-odd rule also governs
    // clipToPath, because cairo_clip uses the current fill rule.
    cairo_set_line_width(_context, 0);
    cairo_set_fill_rule(_context, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_cap(_context, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(_context, CAIRO_LINE_JOIN_MITER);
}

QFPlatformCanvas::~QFPlatformCanvas()
{
    cairo_destroy(_context);
}

void QFPlatformCanvas::willDraw()
{
    // Only calls that change pixels reach this; the setters change no pixels and never call it.
    _target->_dropKeyedCopy();
}

void QFPlatformCanvas::save()
{
    cairo_save(_context);
}

void QFPlatformCanvas::restore()
{
    cairo_restore(_context);
}

bool QFPlatformCanvas::setTransform(const QFPlatformTransform& transform)
{
    // A refused transform returns before cairo_set_matrix, so the previous matrix stays in place.
    if (!isUsableTransform(transform))
        return false;
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, transform.m11, transform.m12, transform.m21, transform.m22, transform.dx, transform.dy);
    cairo_set_matrix(_context, &matrix);
    return true;
}

QFPlatformTransform QFPlatformCanvas::getTransform() const
{
    cairo_matrix_t m;
    cairo_get_matrix(_context, &m);
    // Cairo applies x' = xx·x + xy·y + x0 and y' = yx·x + yy·y + y0, so m12 maps to yx and m21
    // maps to xy.
    return { m.xx, m.yx, m.xy, m.yy, m.x0, m.y0 };
}

void QFPlatformCanvas::setDeviceClip(int32_t x, int32_t y, int32_t width, int32_t height)
{
    cairo_matrix_t user;
    cairo_get_matrix(_context, &user);
    // Resetting first makes this call replace the clip rather than intersect with it. The identity
    // matrix puts the rectangle in device pixels. A negative size is clamped to 0, so
    // setDeviceClip(5, 5, -3, 10) leaves an empty clip.
    cairo_reset_clip(_context);
    cairo_identity_matrix(_context);
    // cairo_rectangle appends to the current path, so any leftover figure would otherwise join the
    // clip.
    cairo_new_path(_context);
    cairo_rectangle(_context, x, y, std::max(width, 0), std::max(height, 0));
    cairo_clip(_context);
    cairo_set_matrix(_context, &user);
}

void QFPlatformCanvas::resetClip()
{
    cairo_reset_clip(_context);
}

void QFPlatformCanvas::clipToPath(const QFPlatformPath& path)
{
    // Clears any leftover path so that only this figure clips; cairo_clip consumes the path.
    cairo_new_path(_context);
    QFPlatformAppendPath(_context, path);
    cairo_clip(_context);
}

void QFPlatformCanvas::setAntialias(bool smooth)
{
    cairo_set_antialias(_context, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void QFPlatformCanvas::setCompositing(QFPlatformCompositing compositing)
{
    cairo_set_operator(_context, compositing == QFPlatformCompositing::sourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
}

void QFPlatformCanvas::setColor(uint32_t argb)
{
    setSourceARGB(_context, argb);
}

void QFPlatformCanvas::setLineWidth(double width)
{
    // NaN, infinities, zero and negative widths all become 0, the hairline marker;
    // setLineWidth(5e4) gives 10000.
    cairo_set_line_width(_context, std::isfinite(width) && width > 0 ? std::min(width, kMaximumScale) : 0.0);
}

template <class AppendFigure>
void QFPlatformCanvas::_stroke(AppendFigure appendFigure)
{
    willDraw();
    cairo_matrix_t user;
    cairo_get_matrix(_context, &user);
    cairo_matrix_t offset;
    cairo_matrix_init_translate(&offset, 0.5, 0.5);
    cairo_matrix_t shifted;
    // The user matrix is applied first and the offset second, so the half-pixel shift is in device
    // pixels whatever the scale. With a user scale of 2, a hairline at user x = 10 is centred at
    // device 20.5 and covers column 20.
    cairo_matrix_multiply(&shifted, &user, &offset);
    cairo_set_matrix(_context, &shifted);
    cairo_new_path(_context);
    // Cairo turns path points into device coordinates as they are appended, so the later matrix
    // changes do not move the figure.
    appendFigure();
    const double width = cairo_get_line_width(_context);
    if (width <= 0) {
        // A hairline: one device pixel, whatever the transform scales.
        cairo_identity_matrix(_context);
        cairo_set_line_width(_context, 1);
        cairo_stroke(_context);
        // Width 0 goes back so that the next stroke is again a hairline.
        cairo_set_line_width(_context, 0);
    } else {
        cairo_stroke(_context);
    }
    cairo_set_matrix(_context, &user);
}

void QFPlatformCanvas::fillRect(double x, double y, double width, double height)
{
    // Input that is not finite returns before willDraw, so an ignored call keeps the surface's
    // keyed copy.
    if (!allFinite({ x, y, width, height }))
        return;
    willDraw();
    cairo_new_path(_context);
    cairo_rectangle(_context, x, y, width, height);
    cairo_fill(_context);
}

void QFPlatformCanvas::fillCheckerboard(double x, double y, double width, double height, uint32_t evenARGB,
    uint32_t oddARGB)
{
    if (!allFinite({ x, y, width, height }))
        return;
    // A 2×2 tile is repeated with nearest filtering. Its pattern coordinates equal device
    // coordinates, so device pixel (c, r) takes tile row r mod 2 and column c mod 2. Device pixel
    // (3, 1) adds up to 4 and gets the even colour.
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
    if (cairo_surface_status(tile) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(tile);
        return;
    }
    willDraw();
    // Direct pixel writes must sit between cairo_surface_flush and cairo_surface_mark_dirty.
    cairo_surface_flush(tile);
    auto* pixels = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    // Cairo's ARGB32 stores premultiplied pixels in native 32-bit words, so each colour is written
    // as one converted uint32_t.
    const uint32_t even = QFPlatformPremultiply(evenARGB), odd = QFPlatformPremultiply(oddARGB);
    for (int row = 0; row < 2; row++) {
        auto* line = reinterpret_cast<uint32_t*>(pixels + row * stride);
        line[0] = row == 0 ? even : odd;
        line[1] = row == 0 ? odd : even;
    }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    // The pattern's space is the device's: a pattern's matrix maps user space into it.
    cairo_matrix_t user;
    cairo_get_matrix(_context, &user);
    cairo_pattern_set_matrix(pattern, &user);
    // The save and restore give back the canvas colour that cairo_set_source replaces.
    cairo_save(_context);
    cairo_set_source(_context, pattern);
    cairo_new_path(_context);
    cairo_rectangle(_context, x, y, width, height);
    cairo_fill(_context);
    cairo_restore(_context);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
}

void QFPlatformCanvas::strokeRect(double x, double y, double width, double height)
{
    if (!allFinite({ x, y, width, height }))
        return;
    _stroke([&] { cairo_rectangle(_context, x, y, width, height); });
}

void QFPlatformCanvas::eraseRect(double x, double y, double width, double height)
{
    if (!allFinite({ x, y, width, height }))
        return;
    willDraw();
    cairo_save(_context);
    // SOURCE writes transparent black in place of the existing pixels, whatever mode
    // setCompositing chose; the restore returns the operator and the colour.
    cairo_set_operator(_context, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(_context, 0, 0, 0, 0);
    cairo_new_path(_context);
    cairo_rectangle(_context, x, y, width, height);
    cairo_fill(_context);
    cairo_restore(_context);
}

void QFPlatformCanvas::clear(uint32_t argb)
{
    willDraw();
    cairo_save(_context);
    cairo_set_operator(_context, CAIRO_OPERATOR_SOURCE);
    setSourceARGB(_context, argb);
    cairo_paint(_context);
    cairo_restore(_context);
}

namespace {

void appendEllipse(cairo_t* context, double x, double y, double width, double height)
{
    // Scaling by 0 would make the matrix singular and put the context into an error state, so
    // empty ellipses stop here. A negative size mirrors the scale and gives the same ellipse.
    if (width == 0 || height == 0)
        return;
    cairo_save(context);
    cairo_translate(context, x + width / 2, y + height / 2);
    // A unit circle scaled by the half-sizes: the rectangle (10, 20, 40, 10) gives centre (30, 25)
    // with radii 20 and 5. The restore undoes only the matrix, because the arc was already
    // converted to device coordinates.
    cairo_scale(context, width / 2, height / 2);
    cairo_new_sub_path(context);
    cairo_arc(context, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_close_path(context);
    cairo_restore(context);
}

bool isDrawableEllipse(double x, double y, double width, double height)
{
    return allFinite({ x, y, width, height }) && std::fabs(width) <= 1e7 && std::fabs(height) <= 1e7;
}

} // namespace

void QFPlatformCanvas::fillEllipse(double x, double y, double width, double height)
{
    if (!isDrawableEllipse(x, y, width, height))
        return;
    willDraw();
    cairo_new_path(_context);
    appendEllipse(_context, x, y, width, height);
    cairo_fill(_context);
}

void QFPlatformCanvas::strokeEllipse(double x, double y, double width, double height)
{
    if (!isDrawableEllipse(x, y, width, height))
        return;
    _stroke([&] { appendEllipse(_context, x, y, width, height); });
}

void QFPlatformCanvas::drawLine(double x1, double y1, double x2, double y2)
{
    if (!allFinite({ x1, y1, x2, y2 }))
        return;
    _stroke([&] {
        cairo_move_to(_context, x1, y1);
        cairo_line_to(_context, x2, y2);
    });
}

void QFPlatformCanvas::fillPath(const QFPlatformPath& path)
{
    willDraw();
    cairo_new_path(_context);
    QFPlatformAppendPath(_context, path);
    cairo_fill(_context);
}

void QFPlatformCanvas::strokePath(const QFPlatformPath& path)
{
    _stroke([&] { QFPlatformAppendPath(_context, path); });
}

void QFPlatformCanvas::drawSurface(const QFPlatformSurface& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
    const QFPlatformRect& destination, double opacity)
{
    // The bounds are tested as sx > width − sw rather than sx + sw > width, so no int32 sum is
    // formed. With a source 100 wide, sx 90 and sw 20 fails because 90 > 80.
    if (source.isEmpty() || sw <= 0 || sh <= 0 || sx < 0 || sy < 0 || sx > source.getWidth() - sw
        || sy > source.getHeight() - sh)
        return;
    if (!allFinite({ destination.x, destination.y, destination.width, destination.height, opacity })
        || destination.width <= 0 || destination.height <= 0 || opacity <= 0)
        return;
    willDraw();
    cairo_surface_t* part = cairo_surface_create_for_rectangle(source.getNativeSurface(), sx, sy, sw, sh);
    cairo_save(_context);
    cairo_new_path(_context);
    cairo_rectangle(_context, destination.x, destination.y, destination.width, destination.height);
    // The clip is needed because PAD extends the source past its edges, and cairo_paint covers the
    // whole clip.
    cairo_clip(_context);
    cairo_translate(_context, destination.x, destination.y);
    // Maps source pixels 0 to sw onto the destination: sw 10 drawn into a width of 40 scales by 4.
    cairo_scale(_context, destination.width / sw, destination.height / sh);
    cairo_set_source_surface(_context, part, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(_context);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Scaled edges take the edge pixels, not the transparent outside.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // An opacity above 1 paints fully opaque.
    if (opacity >= 1)
        cairo_paint(_context);
    else
        cairo_paint_with_alpha(_context, opacity);
    cairo_restore(_context);
    // The subsurface is released only after the restore has dropped it as the context's source.
    cairo_surface_destroy(part);
}
