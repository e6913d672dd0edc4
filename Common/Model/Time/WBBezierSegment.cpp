/*
 * Stores and edits the four points and three flags of one cubic time segment, links it into a
 * curve's segment list, and evaluates it. Every shape change goes through a private setter, which
 * records the old value under its selector name and then calls _changed; undo replays those
 * selectors through the kMethods table in invokeSelectorWithArguments. _changed marks the cached
 * power-basis coefficients stale, and getPointAt rebuilds them when next asked, so getYForX,
 * isMonotonic and hitTest-free queries always see the current points. Joining a curve in
 * insertInCurveAtIndex takes a reference to it, and removeFromCurve releases that reference.
 */
#include "Common/Model/Time/WBBezierSegment.h"

#include "Common/Model/Time/WBBezierCurve.h"
#include "Common/Model/Time/WBBezierGeometry.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

// The undo dispatcher: the selectors the private setters record.
constexpr QFMethodRow<WBBezierSegment> kMethods[] {
    // Each row ties a selector name to a member; the last two answer under names other than their
    // methods' own, so a step recorded as "_insertInBezierCurveAtIndex" or
    // "_removeFromBezierCurve" reaches insertInCurveAtIndex or removeFromCurve.
    QF_METHOD(WBBezierSegment, _setStartPoint),
    QF_METHOD(WBBezierSegment, _setStartControlPoint),
    QF_METHOD(WBBezierSegment, _setEndControlPoint),
    QF_METHOD(WBBezierSegment, _setEndPoint),
    QF_METHOD(WBBezierSegment, _setStartPointSmooth),
    QF_METHOD(WBBezierSegment, _setEndPointSmooth),
    QF_METHOD(WBBezierSegment, _setIsLinear),
    QF_METHOD(WBBezierSegment, _setSuperobject),
    QF_METHOD_NAMED(WBBezierSegment, "_insertInBezierCurveAtIndex", &WBBezierSegment::insertInCurveAtIndex),
    QF_METHOD_NAMED(WBBezierSegment, "_removeFromBezierCurve", &WBBezierSegment::removeFromCurve),
};

// Evaluations of the bisection in x.
constexpr int32_t kEvaluationsForX = 22;

} // namespace

QFModelObjectChangeKind* WBBezierSegment::getSegmentDidChangeKind()
{
    // Built on the first call and reused afterwards, so every segment reports the very same kind
    // object.
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("segmentDidChangeKind"));
    return kind;
}

QFClassDescription* WBBezierSegment::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "WBBezierSegment", "QFModelObject", &QFMakeBare<WBBezierSegment> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void WBBezierSegment::releaseObjects()
{
    // Only the curve is released, because _setSuperobject stores the superobject without a retain.
    QFRelease(_containingBezierCurve);
    QFModelObject::releaseObjects();
}

// The copy leaves the superobject and curve unset and its coefficients stale. Its run-time
// move-check switch keeps the default (on) instead of this segment's value. Fields are assigned
// directly, so nothing is recorded for undo.
QFObject* WBBezierSegment::copy()
{
    auto* segment = QFNew<WBBezierSegment>();
    segment->_startPoint = _startPoint;
    segment->_startControlPoint = _startControlPoint;
    segment->_endControlPoint = _endControlPoint;
    segment->_endPoint = _endPoint;
    segment->_startPointSmooth = _startPointSmooth;
    segment->_endPointSmooth = _endPointSmooth;
    segment->_isLinear = _isLinear;
    segment->_checksMoves = _checksMoves;
    return segment;
}

intptr_t WBBezierSegment::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Own selectors are tried first, then the base class for any name not in kMethods.
    if (const QFMethodRow<WBBezierSegment>* row = QFFindMethod<WBBezierSegment>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool WBBezierSegment::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<WBBezierSegment>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool WBBezierSegment::hasSuperobject()
{
    return _superobject != nullptr;
}

bool WBBezierSegment::hasSubobjects()
{
    return false;
}

QFModelObject* WBBezierSegment::getSuperobject()
{
    return _superobject;
}

QFList* WBBezierSegment::getSubobjects()
{
    return nullptr;
}

// Private setters

void WBBezierSegment::_changed()
{
    // Invalidating before notifying matters: an observer that evaluates the segment while handling
    // the notice would otherwise read coefficients of the old points.
    _coefficientsValid = false;
    notifyAboutChange(getSegmentDidChangeKind());
}

void WBBezierSegment::_setStartPoint(double x, double y)
{
    // The old coordinates go with the selector, so undo calls this same setter with them.
    registerUndoWithSelector("_setStartPoint", "vdd", _startPoint.x, _startPoint.y);
    _startPoint = { x, y };
    _changed();
}

void WBBezierSegment::_setStartControlPoint(double x, double y)
{
    registerUndoWithSelector("_setStartControlPoint", "vdd", _startControlPoint.x, _startControlPoint.y);
    _startControlPoint = { x, y };
    _changed();
}

void WBBezierSegment::_setEndControlPoint(double x, double y)
{
    registerUndoWithSelector("_setEndControlPoint", "vdd", _endControlPoint.x, _endControlPoint.y);
    _endControlPoint = { x, y };
    _changed();
}

void WBBezierSegment::_setEndPoint(double x, double y)
{
    registerUndoWithSelector("_setEndPoint", "vdd", _endPoint.x, _endPoint.y);
    _endPoint = { x, y };
    _changed();
}

void WBBezierSegment::_setStartPointSmooth(bool smooth)
{
    // Flags are recorded like points, and even a flag change clears the cached coefficients
    // through _changed.
    registerUndoWithSelector("_setStartPointSmooth", "vc", _startPointSmooth);
    _startPointSmooth = smooth;
    _changed();
}

void WBBezierSegment::_setEndPointSmooth(bool smooth)
{
    registerUndoWithSelector("_setEndPointSmooth", "vc", _endPointSmooth);
    _endPointSmooth = smooth;
    _changed();
}

void WBBezierSegment::_setIsLinear(bool linear)
{
    registerUndoWithSelector("_setIsLinear", "vc", _isLinear);
    _isLinear = linear;
    _changed();
}

void WBBezierSegment::_setSuperobject(QFModelObject* superobject)
{
    // The previous superobject is recorded as a plain object reference; nothing is retained here.
    registerUndoWithSelector("_setSuperobject", "v@", static_cast<QFObject*>(_superobject));
    _superobject = superobject;
    _changed();
}

void WBBezierSegment::forgetSuperobject(QFModelObject* superobject)
{
    // Only a matching link is cleared, and no undo step or change notice is produced.
    if (_superobject == superobject)
        _superobject = nullptr;
}

// Pointer access for moves and hit tests; null for any index outside 0 to 3, which moveOnePointBy
// relies on to ignore such an index.
WBBezierPoint* WBBezierSegment::_point(int32_t index)
{
    switch (index) {
    case 0:
        return &_startPoint;
    case 1:
        return &_startControlPoint;
    case 2:
        return &_endControlPoint;
    case 3:
        return &_endPoint;
    default:
        return nullptr;
    }
}

WBBezierPoint WBBezierSegment::getPointAtIndex(int32_t index) const
{
    switch (index) {
    case 1:
        return _startControlPoint;
    case 2:
        return _endControlPoint;
    case 3:
        return _endPoint;
    default:
        return _startPoint;
    }
}

// Any other index changes nothing and records nothing.
void WBBezierSegment::_setPointAtIndex(int32_t index, double x, double y)
{
    switch (index) {
    case 0:
        _setStartPoint(x, y);
        break;
    case 1:
        _setStartControlPoint(x, y);
        break;
    case 2:
        _setEndControlPoint(x, y);
        break;
    case 3:
        _setEndPoint(x, y);
        break;
    default:
        break;
    }
}

void WBBezierSegment::setChecksMoves(bool checks)
{
    _checksMoves = checks;
}

void WBBezierSegment::setMoveCheckingEnabled(bool enabled)
{
    _moveCheckingEnabled = enabled;
}

double WBBezierSegment::getStartArmLength() const
{
    return WBDistance(_startPoint, _startControlPoint);
}

double WBBezierSegment::getEndArmLength() const
{
    return WBDistance(_endPoint, _endControlPoint);
}

double WBBezierSegment::getChordLength() const
{
    return WBDistance(_startPoint, _endPoint);
}

// Curve membership

void WBBezierSegment::insertInCurveAtIndex(WBBezierCurve* aCurve, int32_t index)
{
    QFAssertOr(aCurve, return);
    // The curve's list may hold the last reference to this segment while it changes curves.
    QFScopedRelease<WBBezierSegment> keep(QFRetain(this));
    // With this segment at index 0 of a curve of three, its new end position is index 2, because
    // the removal here leaves two.
    if (_containingBezierCurve)
        removeFromCurve();
    QFList* segments = aCurve->getBezierSegments();
    QFAssertOr(index >= 0 && index <= segments->getCount(), return);
    // The curve is held from here until removeFromCurve releases it.
    QFAssign(_containingBezierCurve, aCurve);
    segments->insertObjectAtIndex(this, index);
}

void WBBezierSegment::removeFromCurve()
{
    QFAssertOr(_containingBezierCurve, return);
    // Removing this segment from the list can drop its last other reference; the scoped retain
    // keeps it alive until the method returns.
    QFScopedRelease<WBBezierSegment> keep(QFRetain(this));
    WBBezierCurve* curve = _containingBezierCurve;
    // The link is cleared before the list changes, and the curve is released only at the end, so
    // the curve outlives the edit of its own list.
    _containingBezierCurve = nullptr;
    QFList* segments = curve->getBezierSegments();
    const int32_t index = segments->getIndexOfObjectIdenticalTo(this);
    // A segment missing from its curve's list only loses the link.
    if (index >= 0)
        segments->removeObjectAtIndex(index);
    curve->release();
}

void WBBezierSegment::appendToCurve(WBBezierCurve* aCurve)
{
    QFAssertOr(aCurve, return);
    // Leaving a curve first, so the end is counted without this segment.
    QFScopedRelease<WBBezierSegment> keep(QFRetain(this));
    if (_containingBezierCurve)
        removeFromCurve();
    insertInCurveAtIndex(aCurve, aCurve->getBezierSegments()->getCount());
}

void WBBezierSegment::insertInCurveAfter(WBBezierCurve* aCurve, WBBezierSegment* prevSeg)
{
    QFAssertOr(aCurve, return);
    // The check runs before this segment leaves its curve, so prevSeg must be in aCurve as it
    // stands now.
    if (prevSeg && !aCurve->getBezierSegments()->containsObjectIdenticalTo(prevSeg)) {
        QFAssertionFailed(__LINE__, __FILE__, "aCurve->bezierSegments()->containsObject(prevSeg)");
        return;
    }
    QFScopedRelease<WBBezierSegment> keep(QFRetain(this));
    if (_containingBezierCurve)
        removeFromCurve();
    QFList* segments = aCurve->getBezierSegments();
    // The index is read after the removal, so it stays right when this segment sat before prevSeg
    // in the same curve: with [this, A, prevSeg], removal gives [A, prevSeg], the index is 2, and
    // the result is [A, prevSeg, this].
    const int32_t index = prevSeg ? segments->getIndexOfObjectIdenticalTo(prevSeg) + 1 : 0;
    insertInCurveAtIndex(aCurve, index);
}

WBBezierSegment* WBBezierSegment::getPreviousSegment()
{
    if (!_containingBezierCurve)
        return nullptr;
    QFList* segments = _containingBezierCurve->getBezierSegments();
    const int32_t index = segments->getIndexOfObjectIdenticalTo(this);
    // No curve, index 0 or a segment missing from the list all answer null.
    return index > 0 ? static_cast<WBBezierSegment*>(segments->getObjectAtIndex(index - 1)) : nullptr;
}

WBBezierSegment* WBBezierSegment::getNextSegment()
{
    if (!_containingBezierCurve)
        return nullptr;
    QFList* segments = _containingBezierCurve->getBezierSegments();
    const int32_t index = segments->getIndexOfObjectIdenticalTo(this);
    // A missing segment (-1) and the last position both answer null.
    return index >= 0 && index + 1 < segments->getCount() ? static_cast<WBBezierSegment*>(segments->getObjectAtIndex(index + 1))
                                                          : nullptr;
}

// Shape setting

void WBBezierSegment::setStartPoint(double x, double y)
{
    // The public setters forward unchanged to the undoable private ones.
    _setStartPoint(x, y);
}

void WBBezierSegment::setStartControlPoint(double x, double y)
{
    _setStartControlPoint(x, y);
}

void WBBezierSegment::setEndControlPoint(double x, double y)
{
    _setEndControlPoint(x, y);
}

void WBBezierSegment::setEndPoint(double x, double y)
{
    _setEndPoint(x, y);
}

void WBBezierSegment::setLine(double x0, double y0, double x1, double y1)
{
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    // Controls at one and two thirds make the parameter run evenly: for (0,0) to (2,1) the
    // coefficients are cx = 2, bx = 0, ax = 0 and cy = 1, by = 0, ay = 0, so x = 2t and y = t.
    // _isLinear stays as it was, so evaluation still takes the polynomial path.
    setPoints(x0, y0, x0 + dx / 3.0, y0 + dy / 3.0, x0 + 2.0 * dx / 3.0, y0 + 2.0 * dy / 3.0, x1, y1);
}

void WBBezierSegment::setPoints(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3)
{
    // Four separate setters, so one call produces four undo records and four change notices.
    _setStartPoint(x0, y0);
    _setStartControlPoint(x1, y1);
    _setEndControlPoint(x2, y2);
    _setEndPoint(x3, y3);
}

WBBezierSegment* WBBezierSegment::initAfterEndOfSegment_toEndPoint(WBBezierSegment* previous, double x, double y)
{
    // The segment is not put into any curve here; the caller inserts it separately.
    if (!previous) {
        QFLog("WBBezierSegment::initAfterEndOfSegment_toEndPoint: No Segment!");
        return nullptr;
    }
    const WBBezierPoint start = previous->getEndPoint();
    setLine(start.x, start.y, x, y);
    // Both sides of the joint are marked not smooth: the previous segment's end as well as this
    // segment's start.
    _setStartPointSmooth(false);
    previous->_setEndPointSmooth(false);
    return this;
}

void WBBezierSegment::setStartControlLength(double length)
{
    // A negative length puts the control on the opposite side of the start point.
    const WBBezierPoint control = WBPointToward(_startPoint, length, WBDirection(_startPoint, _startControlPoint));
    _setStartControlPoint(control.x, control.y);
}

void WBBezierSegment::setEndControlLength(double length)
{
    const WBBezierPoint control = WBPointToward(_endPoint, length, WBDirection(_endPoint, _endControlPoint));
    _setEndControlPoint(control.x, control.y);
}

void WBBezierSegment::saveState()
{
    // A plain copy with no undo record or notice; a later call overwrites this snapshot.
    _savedPoints[0] = _startPoint;
    _savedPoints[1] = _startControlPoint;
    _savedPoints[2] = _endControlPoint;
    _savedPoints[3] = _endPoint;
}

void WBBezierSegment::restoreState()
{
    // Before any saveState, the snapshot holds four points at (0,0).
    setPoints(_savedPoints[0].x, _savedPoints[0].y, _savedPoints[1].x, _savedPoints[1].y, _savedPoints[2].x, _savedPoints[2].y,
              _savedPoints[3].x, _savedPoints[3].y);
}

void WBBezierSegment::moveStartPointBy(double dx, double dy)
{
    moveOnePointBy(dx, dy, 0);
}

void WBBezierSegment::moveStartControlBy(double dx, double dy)
{
    moveOnePointBy(dx, dy, 1);
}

void WBBezierSegment::moveEndControlBy(double dx, double dy)
{
    moveOnePointBy(dx, dy, 2);
}

void WBBezierSegment::moveEndPointBy(double dx, double dy)
{
    moveOnePointBy(dx, dy, 3);
}

void WBBezierSegment::moveOnePointBy(double dx, double dy, int32_t index)
{
    // The new position is the current one plus the offset: the default start (0,0) moved by (0.1,
    // 0) becomes (0.1, 0) through _setStartPoint.
    if (const WBBezierPoint* point = _point(index))
        _setPointAtIndex(index, point->x + dx, point->y + dy);
}

// Evaluation and queries

void WBBezierSegment::updateCoefficients()
{
    // Converts the control points to power-basis coefficients, so each point costs three
    // multiply-adds per axis. With the default points (0,0), (0.2,0.2), (0.8,0.8), (1,1) this
    // gives cx = 0.6, bx = 1.2 and ax = -0.8, and x(0.5) = ((-0.8·0.5 + 1.2)·0.5 + 0.6)·0.5 = 0.5.
    _cx = 3.0 * (_startControlPoint.x - _startPoint.x);
    _bx = 3.0 * (_endControlPoint.x - _startControlPoint.x) - _cx;
    _ax = _endPoint.x - _startPoint.x - _cx - _bx;
    _cy = 3.0 * (_startControlPoint.y - _startPoint.y);
    _by = 3.0 * (_endControlPoint.y - _startControlPoint.y) - _cy;
    _ay = _endPoint.y - _startPoint.y - _cy - _by;
    _coefficientsValid = true;
}

WBBezierPoint WBBezierSegment::getPointAt(double t)
{
    // The linear path ignores both control points and needs no coefficients.
    if (_isLinear)
        return WBBezierPoint { _startPoint.x + t * (_endPoint.x - _startPoint.x), _startPoint.y + t * (_endPoint.y - _startPoint.y) };
    if (!_coefficientsValid)
        updateCoefficients();
    // Horner form of a t³ + b t² + c t plus the start point.
    return WBBezierPoint { ((_ax * t + _bx) * t + _cx) * t + _startPoint.x, ((_ay * t + _by) * t + _cy) * t + _startPoint.y };
}

double WBBezierSegment::getYForX(double x, double tolerance)
{
    // Outside the segment, the source times of its ends are answered without a search.
    if (x >= _endPoint.x)
        return _endPoint.y;
    if (x <= _startPoint.x)
        return _startPoint.y;
    // Bisection on t: the first probe is at 0.5, and each later probe moves half the previous step
    // toward x, so the 22nd probe moves by 0.5 / 2^21, about 2.4e-7 in t. The loop stops at a hit
    // within the tolerance or at that cap, and answers the y of the last probe either way.
    double t = 0.5;
    double step = 0.5;
    WBBezierPoint point {};
    for (int32_t evaluation = 1;; evaluation++) {
        point = getPointAt(t);
        if (std::fabs(point.x - x) < tolerance || evaluation >= kEvaluationsForX)
            break;
        step /= 2.0;
        t = x > point.x ? t + step : t - step;
    }
    return point.y;
}

int32_t WBBezierSegment::hitTest(double tolerance, double x, double y)
{
    const WBBezierPoint probe { x, y };
    // Points are tried in index order, so where points overlap, the start wins over the controls
    // and the controls win over the end.
    for (int32_t index = 0; index < 4; index++) {
        if (WBDistance(*_point(index), probe) <= tolerance)
            return index;
    }
    return -1;
}

bool WBBezierSegment::isMonotonic()
{
    // Samples 21 points 0.05 apart. A tie in either coordinate fails, so a segment with flat
    // source time such as (0,0) to (1,0) is not monotonic. The negated comparison makes a NaN
    // coordinate fail as well.
    WBBezierPoint previous = getPointAt(0.0);
    double t = 0.0;
    for (int32_t step = 0; step < 20; step++) {
        t += 0.05;
        const WBBezierPoint point = getPointAt(t);
        if (!(point.x > previous.x) || !(point.y > previous.y))
            return false;
        previous = point;
    }
    return true;
}

bool WBBezierSegment::isValidWithNeighbours()
{
    // Neighbours that do not exist, at the ends of the curve or with no curve at all, are skipped.
    if (!isMonotonic())
        return false;
    if (WBBezierSegment* previous = getPreviousSegment(); previous && !previous->isMonotonic())
        return false;
    if (WBBezierSegment* next = getNextSegment(); next && !next->isMonotonic())
        return false;
    return true;
}
