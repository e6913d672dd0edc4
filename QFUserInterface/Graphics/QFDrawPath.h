#pragma once

#include "Platform/Graphics/QFPlatformPath.h"
#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"

class QFClassDescription;

/** The arc of a graphics context and of a path: the angles (radians, from +x toward +y,
 *  clockwise on the screen) as the start and sweep in degrees that Platform paths take. A
 *  counter-clockwise arc runs the other way; equal angles make a full circle either way. */
void QFArcStartAndSweep(float startAngle, float endAngle, bool counterClockwise, double* startDegrees, double* sweepDegrees);

/**
 * A reusable figure of lines and arcs that graphics contexts fill (even-odd rule), stroke and
 * clip with. Points join the current figure: a moveTo after the first point draws a line to it
 * (the figure is never split), so a path is one figure.
 *
 * Ownership as for every object; copy makes an independent copy. User-interface thread only.
 *
 *     QFDrawPath* tab = QFAutorelease(QFNew<QFDrawPath>());
 *     tab->moveTo(0, 20);
 *     tab->addArc(10, 10, 10, 3.1415927f, 4.712389f, false);
 *     tab->lineTo(40, 0);
 *     QFGraphicsContext::getCurrentContext()->fillDrawPath(tab);
 */
class QFDrawPath : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    QFObject* copy() override;

    void moveTo(float x, float y);
    void moveToPoint(QFPoint point);
    void lineTo(float x, float y);
    void lineToPoint(QFPoint point);
    void addArc(float cx, float cy, float radius, float startAngle, float endAngle, bool counterClockwise);
    /** Strokes the path in the current context, if there is one. */
    void stroke();
    /** The figure's bounds, without pen or transform. */
    QFRect getBounds();

    const QFPlatformPath& getPlatformPath() const { return _path; }

private:
    QFPlatformPath _path;
};
