// The editing operations that keep a segment joined and smooth with its neighbours.
#include "Common/Model/Time/WBBezierSegment.h"

#include "Common/Model/Time/WBBezierGeometry.h"
#include "QFFoundation/Objects/QFObject.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The bisection in y halves its step at most this often: past 53 halvings a double t stops
// changing anywhere but near 0, where steps could shrink for a thousand more.
constexpr int32_t kMostHalvings = 64;

// Two angles count as one direction within this.
constexpr double kSameDirection = 0.001;

} // namespace

// Moves one of the four points (0 start, 1 start control, 2 end control, 3 end) by (dx, dy). It
// drags along whatever keeps the joints with the neighbours intact. When the checks are on and the
// result is not valid with its neighbours, every move is undone and the answer is false. An index
// outside 0 to 3 moves nothing and answers true.
bool WBBezierSegment::movePointBy(double dx, double dy, int32_t index)
{
    // Each move records the segment, the point index and the point before the move, so that a
    // refused edit can be put back. Four slots suffice because no case moves more than four
    // points.
    struct Kept {
        WBBezierSegment* segment;
        int32_t index;
        WBBezierPoint point;
    };
    Kept kept[4] {};
    int32_t keptCount = 0;
    auto moveTo = [&](WBBezierSegment* segment, int32_t pointIndex, WBBezierPoint to) {
        kept[keptCount++] = Kept { segment, pointIndex, segment->getPointAtIndex(pointIndex) };
        segment->_setPointAtIndex(pointIndex, to.x, to.y);
    };
    auto movedBy = [&](WBBezierPoint point) { return WBBezierPoint { point.x + dx, point.y + dy }; };

    switch (index) {
    case 0: {
        WBBezierSegment* previous = getPreviousSegment();
        // An end point carries its own control point with it, and also the neighbour's joined end
        // and control point. The joint stays joined and both arms keep their shape.
        moveTo(this, 0, movedBy(_startPoint));
        moveTo(this, 1, movedBy(_startControlPoint));
        if (previous) {
            moveTo(previous, 3, movedBy(previous->_endPoint));
            moveTo(previous, 2, movedBy(previous->_endControlPoint));
        }
        break;
    }
    case 1: {
        // Only a smooth start joint drags the previous segment's end control. Its arm length is
        // read before anything moves, so only its direction changes.
        WBBezierSegment* previous = _startPointSmooth ? getPreviousSegment() : nullptr;
        const double previousArm = previous ? previous->getEndArmLength() : 0.0;
        moveTo(this, 1, movedBy(_startControlPoint));
        if (previous) {
            const double angle = WBDirection(_startPoint, _startControlPoint);
            // The previous end control keeps its old arm length and points exactly opposite the
            // new start direction. With the start control at angle 0 from the shared point, it
            // lands at angle pi.
            moveTo(previous, 2, WBPointToward(previous->_endPoint, previousArm, angle + kPi));
        }
        break;
    }
    case 2: {
        // This mirrors case 1 at the end joint: the next segment's start control turns opposite
        // the new end direction and keeps its arm length.
        WBBezierSegment* next = _endPointSmooth ? getNextSegment() : nullptr;
        const double nextArm = next ? next->getStartArmLength() : 0.0;
        moveTo(this, 2, movedBy(_endControlPoint));
        if (next) {
            const double angle = WBDirection(_endPoint, _endControlPoint);
            moveTo(next, 1, WBPointToward(next->_startPoint, nextArm, angle + kPi));
        }
        break;
    }
    case 3: {
        WBBezierSegment* next = getNextSegment();
        moveTo(this, 3, movedBy(_endPoint));
        moveTo(this, 2, movedBy(_endControlPoint));
        if (next) {
            moveTo(next, 0, movedBy(next->_startPoint));
            moveTo(next, 1, movedBy(next->_startControlPoint));
        }
        break;
    }
    default:
        break;
    }

    // Points are put back in the reverse order of their moves, each to its value from before the
    // call.
    if (_moveCheckingEnabled && _checksMoves && !isValidWithNeighbours()) {
        for (int32_t i = keptCount - 1; i >= 0; i--)
            kept[i].segment->_setPointAtIndex(kept[i].index, kept[i].point.x, kept[i].point.y);
        return false;
    }
    return true;
}

// Makes the joint between this segment's end and the next one's start smooth by putting both inner
// control points on one tangent line at the same arm length. A start joint is handed to the
// previous segment's end joint. A missing neighbour answers false and changes nothing.
bool WBBezierSegment::smoothJoint(bool atEnd)
{
    if (!atEnd) {
        WBBezierSegment* previous = getPreviousSegment();
        return previous ? previous->smoothJoint(true) : false;
    }
    WBBezierSegment* next = getNextSegment();
    if (!next)
        return false;
    const WBBezierPoint joint = _endPoint;
    // The directions to the outer control points; the joint's tangent is square to their bisector.
    const double d = WBDirection(joint, _startControlPoint);
    const double e = WBDirection(joint, next->_endControlPoint);
    // g is the angle between the two outer directions, folded into 0 to pi.
    double g = std::fabs(d - e);
    if (g > kPi)
        g = 2.0 * kPi - g;
    // When turning d by g reaches e, e lies that way round and the tangent is the bisector turned
    // back a quarter turn; otherwise it is turned the other way. For d = 0 and e = pi/2: g = pi/2
    // and d + g matches e, so o = pi/4 - pi/2 = -pi/4, and the next start control goes to 3pi/4.
    const double o = std::fabs(WBWrapAngle(d + g) - e) <= kSameDirection ? d + g / 2.0 - kPi / 2.0 : d - g / 2.0 + kPi / 2.0;
    // Both inner arms take the shorter of the two present lengths, so neither arm grows.
    const double arm = std::min(getEndArmLength(), next->getStartArmLength());
    const WBBezierPoint endControl = WBPointToward(joint, arm, o);
    const WBBezierPoint nextStartControl = WBPointToward(joint, arm, o + kPi);
    _setEndControlPoint(endControl.x, endControl.y);
    next->_setStartControlPoint(nextStartControl.x, nextStartControl.y);
    return true;
}

// Finds by bisection the parameter t whose curve point has the given y, assuming y rises with t.
// It starts at 0.5, halves the step each round and moves up when the point lies below y. For a y
// beyond the curve's range it creeps toward 0 or 1. It stops when the step no longer changes t or
// after kMostHalvings rounds.
double WBBezierSegment::findParameterForSourceTime(double y, double tolerance)
{
    double t = 0.5;
    double step = 0.5;
    for (int32_t halvings = 0;; halvings++) {
        const double found = getPointAt(t).y;
        if (std::fabs(found - y) < tolerance || halvings >= kMostHalvings)
            break;
        step /= 2.0;
        // Example: at t = 0.5 with the point below y, the step becomes 0.25 and t becomes 0.75;
        // with the point above y, t would become 0.25.
        const double next = y > found ? t + step : t - step;
        if (next == t)
            break;
        t = next;
    }
    return t;
}

// Moves the joint between the previous segment and this one to the curve point whose y is y. The
// joint stays smooth and each affected arm scales with how its chord changed. Answers false and
// changes nothing for a y equal to the present start, or outside the open span from the previous
// start to this end (from this start when there is no previous segment).
bool WBBezierSegment::moveStartToSourceTime(double y, double tolerance)
{
    if (y == _startPoint.y)
        return false;
    WBBezierSegment* previous = getPreviousSegment();
    WBBezierSegment* search = this;
    if (previous) {
        if (!(previous->_startPoint.y < y && y < _endPoint.y))
            return false;
        // A y below the present start lies on the previous segment's curve, so that one is
        // searched.
        if (y < _startPoint.y)
            search = previous;
    } else if (!(_startPoint.y < y && y < _endPoint.y)) {
        return false;
    }

    const double t = search->findParameterForSourceTime(y, tolerance);
    const WBBezierPoint point = search->getPointAt(t);
    // The tangent at the point: the mean of the directions back to just before it and, turned
    // round, forward to just after it.
    const double back = WBDirection(point, search->getPointAt(0.99 * t));
    const double forwardTurned = WBWrapAngle(WBDirection(point, search->getPointAt(t / 0.99)) + kPi);
    // Both measured directions point backward along the curve, so their mean turned by pi is the
    // forward tangent. This segment's start control goes along it and the previous end control
    // goes opposite.
    const double angle = (back + forwardTurned) / 2.0 + kPi;

    // A chord of no length has no share to keep: its arms stay as long as they are.
    auto shareOf = [](double newChord, double oldChord) { return oldChord > 0.0 ? newChord / oldChord : 1.0; };
    if (previous) {
        // The chord and arms are read before the end moves, since they are measured from the old
        // end.
        const double chord = previous->getChordLength();
        const double startArm = previous->getStartArmLength();
        const double endArm = previous->getEndArmLength();
        previous->_setEndPoint(point.x, point.y);
        // Example: a chord of 10 that becomes 6 gives a share of 0.6, so a start arm of 5 becomes
        // 3.
        const double share = shareOf(previous->getChordLength(), chord);
        previous->setStartControlLength(startArm * share);
        const WBBezierPoint endControl = WBPointToward(point, endArm * share, angle + kPi);
        previous->_setEndControlPoint(endControl.x, endControl.y);
    }
    const double chord = getChordLength();
    const double startArm = getStartArmLength();
    const double endArm = getEndArmLength();
    _setStartPoint(point.x, point.y);
    const double share = shareOf(getChordLength(), chord);
    setEndControlLength(endArm * share);
    const WBBezierPoint startControl = WBPointToward(point, startArm * share, angle);
    _setStartControlPoint(startControl.x, startControl.y);
    return true;
}

// Cuts the segment at t into this one, which now ends at the cut, and an autoreleased second
// segment from the cut to the old end; every new joint is marked smooth. Each arm is its half's
// distance times its factor, capped by its maximum. The outer arms keep their old direction, and
// also their old length when that is shorter.
WBBezierSegment* WBBezierSegment::splitAt(double t, double startArmFactor, double endArmFactor, double maximumStartArm,
                                          double maximumEndArm)
{
    const WBBezierPoint point = getPointAt(t);
    const double toEnd = WBDistance(point, _endPoint);
    const double fromStart = WBDistance(_startPoint, point);
    const double secondStartArm = std::min(toEnd * startArmFactor, maximumStartArm);
    // Example: a cut 4 from the start, with endArmFactor 0.3 and maximumEndArm 1, gives an arm of
    // min(1.2, 1) = 1.
    const double firstEndArm = std::min(fromStart * endArmFactor, maximumEndArm);
    const double firstStartArmLimit = std::min(fromStart * startArmFactor, maximumStartArm);
    const double secondEndArmLimit = std::min(toEnd * endArmFactor, maximumEndArm);
    // The tangent at the cut, pointing back along the curve.
    const double b1 = WBDirection(point, getPointAt(0.95 * t));
    const double b2 = WBWrapAngle(WBDirection(point, getPointAt(t / 0.95)) + kPi);
    const double back = (b1 + b2) / 2.0;

    // The old end and both outer arms are captured before the end moves to the cut, since they are
    // read from _endPoint.
    const WBBezierPoint oldEnd = _endPoint;
    const double oldStartArm = getStartArmLength();
    const double oldStartDirection = WBDirection(_startPoint, _startControlPoint);
    const double oldEndArm = getEndArmLength();
    const double oldEndDirection = WBDirection(_endPoint, _endControlPoint);

    _setEndPoint(point.x, point.y);
    // The second segment is built from this one after its end has become the cut, with the old end
    // as its end point.
    WBBezierSegment* second = QFAutorelease(QFNew<WBBezierSegment>())->initAfterEndOfSegment_toEndPoint(this, oldEnd.x, oldEnd.y);
    _setEndPointSmooth(true);
    second->_setStartPointSmooth(true);
    second->_setEndPointSmooth(true);

    // The first start arm can shrink to its new limit but never grows past its old length.
    const WBBezierPoint startControl = WBPointToward(_startPoint, std::min(oldStartArm, firstStartArmLimit), oldStartDirection);
    const WBBezierPoint endControl = WBPointToward(point, firstEndArm, back);
    _setStartControlPoint(startControl.x, startControl.y);
    _setEndControlPoint(endControl.x, endControl.y);
    const WBBezierPoint secondStartControl = WBPointToward(point, secondStartArm, back + kPi);
    const WBBezierPoint secondEndControl = WBPointToward(oldEnd, std::min(oldEndArm, secondEndArmLimit), oldEndDirection);
    second->_setStartControlPoint(secondStartControl.x, secondStartControl.y);
    second->_setEndControlPoint(secondEndControl.x, secondEndControl.y);
    return second;
}
