#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFList;
class WBBezierSegment;

/**
 * A chain of bezier segments, each starting where the one before it ends: the time warp of a
 * wave segment is one, made of its notes' time-handle segments. The curve answers source
 * times for played times, finds points, and splits and joins its segments.
 *
 * Ownership: the list retains the segments and each segment retains the curve (its containing
 * curve), so they hold each other until the segments leave (removeAllSegments). Not archived:
 * the time handles archive the segments. Thread: the thread that owns the model.
 *
 *     WBBezierCurve* curve = QFNew<WBBezierCurve>();
 *     curve->resetToIdentity(2.0);          // y = x over [-2, 4] in three straight segments
 *     double y = curve->getYForX(1.5, 0.00001);
 *     curve->removeAllSegments();
 *     curve->release();
 */
class WBBezierCurve : public QFModelObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** The segments in curve order; change it only through the segments' membership operations. */
    QFList* getBezierSegments() { return _bezierSegments; }
    /** Last first. */
    void removeAllSegments();
    /** The identity y = x over [-length, 2 length] in three straight segments. */
    void resetToIdentity(double length);
    /** 0.0 without segments; the first start's y before the curve and the last end's y after it. */
    double getYForX(double x, double tolerance);
    /** The first segment, in curve order, with a point within the tolerance, and that point's
     *  index in pointIndex (when given); null and -1 for none. */
    WBBezierSegment* hitTest(double tolerance, double x, double y, int32_t* pointIndex);
    /** Splits the first segment whose source times reach y from below and inserts the new
     *  second part after it; answers that part, or null when no segment reaches y. */
    WBBezierSegment* splitAtSourceTime(double y, double tolerance, double startArmFactor, double endArmFactor, double maximumStartArm,
                                       double maximumEndArm);
    /** Replaces a run of neighbouring segments, given in curve order, by one segment from the
     *  run's start to its end; answers it (held by the curve), or null for an empty list or one
     *  that is not such a run, changing nothing. */
    WBBezierSegment* joinSegments(QFList* segments);

private:
    QFList* _bezierSegments = nullptr; // WBBezierSegment, curve order
};
