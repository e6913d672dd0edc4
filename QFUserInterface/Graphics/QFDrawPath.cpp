/*
 * Wraps a platform path as a framework object whose moves join the current figure, and converts
 * arcs given in radians into the start and sweep in degrees that the platform path takes.
 */
#include "QFUserInterface/Graphics/QFDrawPath.h"

#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include "QFFoundation/Objects/QFClassDescription.h"

void QFArcStartAndSweep(float startAngle, float endAngle, bool counterClockwise, double* startDegrees, double* sweepDegrees)
{
    // Radians become degrees. Example, start 0 and end π/2: clockwise gives start 0 and sweep 90;
    // counter-clockwise raises the start to 360 and gives sweep −270.
    double start = startAngle / 6.283185307179586 * 360.0;
    double end = endAngle / 6.283185307179586 * 360.0;
    if (counterClockwise) {
        if (end > start)
            start += 360.0;
        *sweepDegrees = start == end ? -360.0 : -(start - end);
    } else {
        if (end < start)
            end += 360.0;
        *sweepDegrees = start == end ? 360.0 : end - start;
    }
    *startDegrees = start;
}

QFClassDescription* QFDrawPath::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFDrawPath", "QFObject", &QFMakeBare<QFDrawPath> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFObject* QFDrawPath::copy()
{
    auto* path = QFNew<QFDrawPath>();
    // The new object receives this path's platform path by assignment.
    path->_path = _path;
    return path;
}

void QFDrawPath::moveTo(float x, float y)
{
    // A zero-length line to the point: it joins the figure rather than starting a new one.
    if (_path.isEmpty())
        _path.moveTo(x, y);
    else
        _path.lineTo(x, y);
}

void QFDrawPath::moveToPoint(QFPoint point)
{
    moveTo(point.x, point.y);
}

void QFDrawPath::lineTo(float x, float y)
{
    _path.lineTo(x, y);
}

void QFDrawPath::lineToPoint(QFPoint point)
{
    lineTo(point.x, point.y);
}

void QFDrawPath::addArc(float cx, float cy, float radius, float startAngle, float endAngle, bool counterClockwise)
{
    double start, sweep;
    QFArcStartAndSweep(startAngle, endAngle, counterClockwise, &start, &sweep);
    _path.addArc(cx, cy, radius, start, sweep);
}

void QFDrawPath::stroke()
{
    if (QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext())
        gc->strokeDrawPath(this);
}

QFRect QFDrawPath::getBounds()
{
    const QFPlatformRect bounds = _path.getBounds();
    // The platform bounds are narrowed to float.
    return { float(bounds.x), float(bounds.y), float(bounds.width), float(bounds.height) };
}
