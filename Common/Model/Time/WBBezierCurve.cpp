/*
 * Holds a curve as an ordered list of Bezier segments that join and leave it through their own
 * calls (appendToCurve, insertInCurveAfter, removeFromCurve), while the curve reads and searches
 * the list. Lookups by x or y walk the list in order and take the first segment that matches, so
 * they rely on the segments staying ordered along the curve. Splitting adds the second half right
 * after the segment it came from. Joining replaces a run of neighbouring segments with one segment
 * at the same spot. initObject has to create the list before any of this runs, and releaseObjects
 * drops it.
 */
#include "Common/Model/Time/WBBezierCurve.h"

#include "Common/Model/Time/WBBezierGeometry.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* WBBezierCurve::getClassDescription()
{
    // The class record is built once and described through a static slot shared by every call.
    static constexpr QFClassRecord kRecord { "WBBezierCurve", "QFModelObject", &QFMakeBare<WBBezierCurve> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void WBBezierCurve::initObject()
{
    QFModelObject::initObject();
    _bezierSegments = QFNew<QFList>();
    // Segments ask for their neighbours on every checked move: find them by a hash of identity.
    _bezierSegments->setIndexed(true);
}

void WBBezierCurve::releaseObjects()
{
    QFRelease(_bezierSegments);
    QFModelObject::releaseObjects();
}

void WBBezierCurve::removeAllSegments()
{
    // Removes from the end, and each segment takes itself off the curve, so the count falls until
    // the list is empty. A missing list does nothing.
    while (_bezierSegments && _bezierSegments->getCount() > 0)
        static_cast<WBBezierSegment*>(_bezierSegments->getLastObject())->removeFromCurve();
}

void WBBezierCurve::resetToIdentity(double length)
{
    removeAllSegments();
    // With length 1, this makes three straight segments: (-1,-1) to (0,0), (0,0) to (1,1), and
    // (1,1) to (2,2). Together they give y = x over [-1, 2].
    const double ends[] = { -length, 0.0, length, 2.0 * length };
    for (int32_t i = 0; i < 3; i++) {
        QFScopedRelease<WBBezierSegment> segment(QFNew<WBBezierSegment>());
        segment->setLine(ends[i], ends[i], ends[i + 1], ends[i + 1]);
        segment->appendToCurve(this);
    }
}

double WBBezierCurve::getYForX(double x, double tolerance)
{
    // An empty curve gives 0. Outside the curve's x range, the y of the nearest end is used.
    if (!_bezierSegments || _bezierSegments->getCount() == 0)
        return 0.0;
    auto* first = static_cast<WBBezierSegment*>(_bezierSegments->getFirstObject());
    auto* last = static_cast<WBBezierSegment*>(_bezierSegments->getLastObject());
    if (x <= first->getStartPoint().x)
        return first->getStartPoint().y;
    if (x >= last->getEndPoint().x)
        return last->getEndPoint().y;
    const int32_t count = _bezierSegments->getCount();
    // The first segment whose end x reaches x is the one evaluated.
    for (int32_t i = 0; i < count; i++) {
        auto* segment = static_cast<WBBezierSegment*>(_bezierSegments->getObjectAtIndex(i));
        if (segment->getEndPoint().x >= x)
            return segment->getYForX(x, tolerance);
    }
    return last->getEndPoint().y;
}

WBBezierSegment* WBBezierCurve::hitTest(double tolerance, double x, double y, int32_t* pointIndex)
{
    const int32_t count = _bezierSegments ? _bezierSegments->getCount() : 0;
    // The first segment in curve order that reports a point index of 0 or more wins. On a miss,
    // the index is set to -1.
    for (int32_t i = 0; i < count; i++) {
        auto* segment = static_cast<WBBezierSegment*>(_bezierSegments->getObjectAtIndex(i));
        const int32_t index = segment->hitTest(tolerance, x, y);
        if (index >= 0) {
            if (pointIndex)
                *pointIndex = index;
            return segment;
        }
    }
    if (pointIndex)
        *pointIndex = -1;
    return nullptr;
}

WBBezierSegment* WBBezierCurve::splitAtSourceTime(double y, double tolerance, double startArmFactor, double endArmFactor,
                                                  double maximumStartArm, double maximumEndArm)
{
    const int32_t count = _bezierSegments ? _bezierSegments->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        auto* segment = static_cast<WBBezierSegment*>(_bezierSegments->getObjectAtIndex(i));
        // Each range is half-open, so a y equal to a segment's start belongs to the segment before
        // it. Null is returned when no segment spans y.
        if (segment->getStartPoint().y < y && y <= segment->getEndPoint().y) {
            const double t = segment->findParameterForSourceTime(y, tolerance);
            WBBezierSegment* second = segment->splitAt(t, startArmFactor, endArmFactor, maximumStartArm, maximumEndArm);
            second->insertInCurveAfter(this, segment);
            return second;
        }
    }
    return nullptr;
}

WBBezierSegment* WBBezierCurve::joinSegments(QFList* segments)
{
    const int32_t runLength = segments ? segments->getCount() : 0;
    if (runLength == 0 || !_bezierSegments)
        return nullptr;
    const int32_t begin = _bezierSegments->getIndexOfObjectIdenticalTo(segments->getObjectAtIndex(0));
    // The run must match the curve's own segments contiguously and in the same order. Otherwise
    // null is returned and nothing changes.
    if (begin < 0 || _bezierSegments->getCount() < begin + runLength)
        return nullptr;
    for (int32_t i = 0; i < runLength; i++) {
        if (segments->getObjectAtIndex(i) != _bezierSegments->getObjectAtIndex(begin + i))
            return nullptr;
    }

    auto* first = static_cast<WBBezierSegment*>(segments->getObjectAtIndex(0));
    auto* last = static_cast<WBBezierSegment*>(segments->getObjectAtIndex(runLength - 1));
    const WBBezierPoint start = first->getStartPoint();
    const double startDirection = WBDirection(start, first->getStartControlPoint());
    const WBBezierPoint end = last->getEndPoint();
    const double endDirection = WBDirection(end, last->getEndControlPoint());
    double arms = 0.0;
    for (int32_t i = 0; i < runLength; i++) {
        auto* segment = static_cast<WBBezierSegment*>(segments->getObjectAtIndex(i));
        arms += segment->getStartArmLength() + segment->getEndArmLength();
    }
    // The joined segment's two arms each get half the summed arm lengths. For example, arms of 1 +
    // 1 and 2 + 2 give 6, so each new arm is 3.
    const double arm = arms / 2.0;
    // The segment before the run is captured before removal, and it is null when the run starts
    // the curve. The joined segment then goes back at the same spot.
    WBBezierSegment* before = begin > 0 ? static_cast<WBBezierSegment*>(_bezierSegments->getObjectAtIndex(begin - 1)) : nullptr;

    // A list of our own keeps the run's segments alive while they leave the curve, also when
    // the caller passed the curve's own list.
    QFList* run = QFList::createWithList(segments);
    for (int32_t i = runLength - 1; i >= 0; i--)
        static_cast<WBBezierSegment*>(run->getObjectAtIndex(i))->removeFromCurve();

    WBBezierSegment* joined = QFAutorelease(QFNew<WBBezierSegment>());
    const WBBezierPoint startControl = WBPointToward(start, arm, startDirection);
    const WBBezierPoint endControl = WBPointToward(end, arm, endDirection);
    joined->setPoints(start.x, start.y, startControl.x, startControl.y, endControl.x, endControl.y, end.x, end.y);
    joined->insertInCurveAfter(this, before);
    return joined;
}
