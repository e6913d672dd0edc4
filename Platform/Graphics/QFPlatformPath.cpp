/*
 * Stores the path as a list of steps, leaving out any step with a value that is not finite and any
 * arc whose radius exceeds a million. The list is replayed onto a cairo context by
 * QFPlatformAppendPath, which turns arc degrees into radians and picks the arc's direction from
 * the sign of its sweep. getBounds replays the same steps onto a throwaway 1×1 surface only to
 * measure them.
 */
#include "Platform/Graphics/QFPlatformPath.h"

#include "Platform/Graphics/QFPlatformGraphics_Internal.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace {

// The drawing library stops drawing for good on a coordinate that is not a number, so such
// steps are left out of the figure.
bool allFinite(std::initializer_list<double> values)
{
    for (double value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// The drawing library splits an arc into more pieces the larger its radius, without bound;
// beyond this radius (far past any surface) an arc is left out.
constexpr double kMaximumRadius = 1e6;

} // namespace

void QFPlatformPath::moveTo(double x, double y)
{
    if (allFinite({ x, y }))
        _elements.push_back({ Verb::move, { x, y } });
}

void QFPlatformPath::lineTo(double x, double y)
{
    if (allFinite({ x, y }))
        _elements.push_back({ Verb::line, { x, y } });
}

void QFPlatformPath::curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    if (allFinite({ c1x, c1y, c2x, c2y, x, y }))
        _elements.push_back({ Verb::curve, { c1x, c1y, c2x, c2y, x, y } });
}

void QFPlatformPath::addArc(double cx, double cy, double radius, double startDegrees, double sweepDegrees)
{
    if (allFinite({ cx, cy, radius, startDegrees, sweepDegrees }) && std::fabs(radius) <= kMaximumRadius)
        _elements.push_back({ Verb::arc, { cx, cy, radius, std::fmod(startDegrees, 360.0), std::clamp(sweepDegrees, -360.0, 360.0) } });
}

QFPlatformRect QFPlatformPath::getBounds() const
{
    if (_elements.empty())
        return {};
    // A fresh context has the identity transform, so the measured extents are in the path's own
    // coordinates.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* context = cairo_create(scratch);
    QFPlatformAppendPath(context, *this);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_path_extents(context, &x1, &y1, &x2, &y2);
    cairo_destroy(context);
    cairo_surface_destroy(scratch);
    // cairo gives two corners; the line from (10, 10) to (50, 10) gives x 10, y 10, width 40,
    // height 0.
    return { x1, y1, x2 - x1, y2 - y1 };
}

void QFPlatformAppendPath(cairo_t* context, const QFPlatformPath& path)
{
    for (const QFPlatformPath::Element& element : path.getElements()) {
        const double* v = element.values;
        switch (element.verb) {
        case QFPlatformPath::Verb::move:
            cairo_move_to(context, v[0], v[1]);
            break;
        case QFPlatformPath::Verb::line:
            cairo_line_to(context, v[0], v[1]);
            break;
        case QFPlatformPath::Verb::curve:
            cairo_curve_to(context, v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case QFPlatformPath::Verb::arc: {
            // A start of 270 and a sweep of 180 run from 3π/2 to 5π/2 radians.
            const double start = v[3] * kRadiansPerDegree;
            const double end = (v[3] + v[4]) * kRadiansPerDegree;
            // A negative sweep puts the end before the start, which only cairo_arc_negative draws
            // as the shorter way back.
            if (v[4] < 0)
                cairo_arc_negative(context, v[0], v[1], v[2], start, end);
            else
                cairo_arc(context, v[0], v[1], v[2], start, end);
            break;
        }
        }
    }
}
