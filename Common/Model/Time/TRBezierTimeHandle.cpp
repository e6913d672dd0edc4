/*
 * Holds one bezier segment of a note's time curve together with a manually edited speed angle and
 * a tempo compensation, and shapes that segment by moving its points through
 * WBBezierSegment::movePointBy. The private setters record undo steps whose selectors
 * invokeSelectorWithArguments dispatches through the method table, and each reports the handle's
 * change kind. Arm edits at the start can also move the previous segment's end control point, and
 * end moves can shift the next segment, because chained segments share their joints. initObject
 * must have made the segment before any query or edit, since those dereference it without a check.
 */
#include "Common/Model/Time/TRBezierTimeHandle.h"

#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <cmath>

namespace {

// The undo dispatcher: the selectors the private setters record.
constexpr QFMethodRow<TRBezierTimeHandle> kMethods[] {
    // Every selector the setters pass to registerUndoWithSelector must have a row here, or
    // invokeSelectorWithArguments falls through to QFModelObject and the undo step is not replayed
    // by this class.
    QF_METHOD(TRBezierTimeHandle, _setSuperobject),
    QF_METHOD(TRBezierTimeHandle, _setBezierSegment),
    QF_METHOD(TRBezierTimeHandle, _setManualEditedSpeedAngle),
    QF_METHOD(TRBezierTimeHandle, _setTempoCompensation),
};

// How often isValid shortens the arms, and by how much each time.
constexpr int32_t kShorteningSteps = 6;
// After all six steps an arm keeps 0.9^6, about 0.53, of its length.
constexpr double kShortening = 0.9;

// The stretch factors of scaleArmsForTimeFactor: the one used for factors of 0 and below, and
// the range of the slopes it scales.
constexpr double kStretchForNoTime = 1000.0;
// scaledLength clamps slope times stretch into this range before atan, so the angle it uses stays
// strictly between 0 and pi/2 even for flat, vertical or infinite slopes.
constexpr double kSmallestScaledSlope = 0.00001;
constexpr double kLargestScaledSlope = 99999.98;

// Both bounds are inclusive; a NaN angle fails both comparisons and is reported as out of range.
bool isAngleInRange(double angle)
{
    return angle >= TRBezierTimeHandle::kMinimumAngle && angle <= TRBezierTimeHandle::kMaximumAngle;
}

// Callers refuse angles that are not a number before they clamp.
double clampAngle(double angle)
{
    // An angle below the range becomes kMinimumAngle and one above it becomes kMaximumAngle, so
    // -1.0 becomes 0.00001.
    return std::clamp(angle, TRBezierTimeHandle::kMinimumAngle, TRBezierTimeHandle::kMaximumAngle);
}

bool isArmLengthAccepted(double length)
{
    // There is no upper bound, and a NaN length fails the comparison and is refused.
    return length >= TRBezierTimeHandle::kMinimumArmLength;
}

double slopeOf(WBBezierPoint from, WBBezierPoint to)
{
    // From (0,0) to (2,1) gives 0.5; equal x gives an infinite slope, and a zero-length arm gives
    // 0/0, which is NaN.
    return (to.y - from.y) / (to.x - from.x);
}

} // namespace

QFModelObjectChangeKind* TRBezierTimeHandle::getTimeHandleDidChangeKind()
{
    // The kind is created on the first call and the same pointer is returned afterwards, so
    // receivers can compare kinds by identity.
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("timeHandleDidChangeKind"));
    return kind;
}

QFClassDescription* TRBezierTimeHandle::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRBezierTimeHandle", "QFModelObject", &QFMakeBare<TRBezierTimeHandle> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void TRBezierTimeHandle::initObject()
{
    QFModelObject::initObject();
    // Every later query and edit relies on this segment existing.
    _bezierSegment = QFNew<WBBezierSegment>();
    _bezierSegment->_setSuperobject(this);
}

void TRBezierTimeHandle::releaseObjects()
{
    // The segment may live on in a curve or an undo step; its link must not outlive the handle.
    if (_bezierSegment)
        _bezierSegment->forgetSuperobject(this);
    // The superobject link is cut before the release, because another holder may keep the segment
    // alive.
    QFRelease(_bezierSegment);
    QFModelObject::releaseObjects();
}

QFObject* TRBezierTimeHandle::copy()
{
    auto* handle = QFNew<TRBezierTimeHandle>();
    // The scoped holder drops copy's reference once _setBezierSegment has taken its own.
    QFScopedRelease<QFObject> segment(_bezierSegment->copy());
    handle->_setBezierSegment(static_cast<WBBezierSegment*>(segment.get()));
    // These are assigned directly rather than through the setters, so no undo is recorded for
    // them; the copy gets no superobject.
    handle->_manualEditedSpeedAngle = _manualEditedSpeedAngle;
    handle->_tempoCompensation = _tempoCompensation;
    return handle;
}

void TRBezierTimeHandle::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFModelObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // A segment that already names a superobject keeps it.
    if (_bezierSegment && !_bezierSegment->getSuperobject())
        _bezierSegment->_setSuperobject(this);
}

intptr_t TRBezierTimeHandle::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Selectors found in kMethods run on this class; all others go to QFModelObject.
    if (const QFMethodRow<TRBezierTimeHandle>* row = QFFindMethod<TRBezierTimeHandle>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool TRBezierTimeHandle::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRBezierTimeHandle>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool TRBezierTimeHandle::hasSuperobject()
{
    // This answers true even while _superobject is still null.
    return true;
}

bool TRBezierTimeHandle::hasSubobjects()
{
    return true;
}

QFModelObject* TRBezierTimeHandle::getSuperobject()
{
    return _superobject;
}

QFList* TRBezierTimeHandle::getSubobjects()
{
    // The result is always a list; it is empty when there is no segment.
    return _bezierSegment ? QFList::createWithObjects(_bezierSegment) : QFAutorelease(QFNew<QFList>());
}

void TRBezierTimeHandle::subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind)
{
    // Only the own segment's segment-change kind is re-announced as a time handle change, and
    // every notice still reaches the base class.
    if (subobject && subobject == _bezierSegment && kind == WBBezierSegment::getSegmentDidChangeKind())
        notifyAboutChange(getTimeHandleDidChangeKind());
    QFModelObject::subobjectDidChange(subobject, kind);
}

// Private setters

void TRBezierTimeHandle::_setSuperobject(QFModelObject* superobject)
{
    // The old superobject is recorded so undo calls this setter back with it; no change is
    // reported.
    registerUndoWithSelector("_setSuperobject", "v@", static_cast<QFObject*>(_superobject));
    _superobject = superobject;
}

void TRBezierTimeHandle::_setBezierSegment(WBBezierSegment* segment)
{
    // A null segment is refused by the assertion, and nothing is recorded or changed.
    QFAssertOr(segment, return);
    registerUndoWithSelector("_setBezierSegment", "v@", static_cast<QFObject*>(_bezierSegment));
    // The outgoing segment is detached before the new one is assigned, so it no longer points back
    // at this handle.
    if (_bezierSegment)
        _bezierSegment->_setSuperobject(nullptr);
    QFAssign(_bezierSegment, segment);
    _bezierSegment->_setSuperobject(this);
    notifyAboutChange(getTimeHandleDidChangeKind());
}

void TRBezierTimeHandle::_setManualEditedSpeedAngle(double angle)
{
    registerUndoWithSelector("_setManualEditedSpeedAngle", "vd", _manualEditedSpeedAngle);
    // The value is not checked here; setScale and the change methods clamp or refuse before
    // calling.
    _manualEditedSpeedAngle = angle;
    notifyAboutChange(getTimeHandleDidChangeKind());
}

void TRBezierTimeHandle::_setTempoCompensation(double scale)
{
    registerUndoWithSelector("_setTempoCompensation", "vd", _tempoCompensation);
    _tempoCompensation = scale;
    notifyAboutChange(getTimeHandleDidChangeKind());
}

// Queries

double TRBezierTimeHandle::getStartSlope()
{
    // The slope is the start arm's rise over its run; it is NaN when the control point sits on the
    // start point.
    return slopeOf(_bezierSegment->getStartPoint(), _bezierSegment->getStartControlPoint());
}

double TRBezierTimeHandle::getEndSlope()
{
    return slopeOf(_bezierSegment->getEndPoint(), _bezierSegment->getEndControlPoint());
}

double TRBezierTimeHandle::getStartArmLength()
{
    return _bezierSegment->getStartArmLength();
}

double TRBezierTimeHandle::getEndArmLength()
{
    return _bezierSegment->getEndArmLength();
}

double TRBezierTimeHandle::getPreviousEndArmLength()
{
    WBBezierSegment* previous = _bezierSegment->getPreviousSegment();
    // This gives 0.0 for the first segment of a curve or for a segment not yet chained.
    return previous ? previous->getEndArmLength() : 0.0;
}

double TRBezierTimeHandle::getSpeed()
{
    const WBBezierPoint start = _bezierSegment->getStartPoint();
    const WBBezierPoint end = _bezierSegment->getEndPoint();
    const double sourceSpan = end.y - start.y;
    // From start (0,0) to end (4,2) the speed is 4/2 = 2.
    return sourceSpan == 0.0 ? 1.0 : (end.x - start.x) / sourceSpan;
}

// Arm edits. An arm's slope is not a number only when the arm has no length, and then it has
// no direction to keep.

bool TRBezierTimeHandle::_moveControlTo(int32_t index, double x, double y)
{
    // movePointBy takes an offset, so the absolute target is turned into one; a refused move
    // leaves the point where it was.
    const WBBezierPoint present = _bezierSegment->getPointAtIndex(index);
    return _bezierSegment->movePointBy(x - present.x, y - present.y, index);
}

bool TRBezierTimeHandle::setStartAngle(double angle)
{
    if (std::isnan(angle))
        return false;
    // The arm keeps its length and turns, with the control point placed up and to the right of the
    // start; a length of 2 at pi/4 puts it about 1.414 right and 1.414 up.
    angle = clampAngle(angle);
    const WBBezierPoint start = _bezierSegment->getStartPoint();
    const double length = getStartArmLength();
    return _moveControlTo(1, start.x + length * std::cos(angle), start.y + length * std::sin(angle));
}

bool TRBezierTimeHandle::setEndAngle(double angle)
{
    if (std::isnan(angle))
        return false;
    angle = clampAngle(angle);
    const WBBezierPoint end = _bezierSegment->getEndPoint();
    const double length = getEndArmLength();
    // The end control lies behind the end point, so the offset is subtracted.
    return _moveControlTo(2, end.x - length * std::cos(angle), end.y - length * std::sin(angle));
}

bool TRBezierTimeHandle::setStartArmLength(double length)
{
    const double slope = getStartSlope();
    // A zero-length arm gives a NaN slope and has no direction to keep, so it is refused.
    if (!isArmLengthAccepted(length) || std::isnan(slope))
        return false;
    const WBBezierPoint start = _bezierSegment->getStartPoint();
    // The current direction is recovered from the slope, and the control point is set at the new
    // length along it.
    const double angle = std::atan(slope);
    return _moveControlTo(1, start.x + length * std::cos(angle), start.y + length * std::sin(angle));
}

bool TRBezierTimeHandle::setEndArmLength(double length)
{
    const double slope = getEndSlope();
    if (!isArmLengthAccepted(length) || std::isnan(slope))
        return false;
    const WBBezierPoint end = _bezierSegment->getEndPoint();
    const double angle = std::atan(slope);
    return _moveControlTo(2, end.x - length * std::cos(angle), end.y - length * std::sin(angle));
}

bool TRBezierTimeHandle::setStartArm(double length, double angle)
{
    // Both checks run before anything moves; a NaN angle fails isAngleInRange.
    if (!isAngleInRange(angle) || !isArmLengthAccepted(length))
        return false;
    const WBBezierPoint start = _bezierSegment->getStartPoint();
    if (WBBezierSegment* previous = _bezierSegment->getPreviousSegment()) {
        const double previousLength = previous->getEndArmLength();
        const WBBezierPoint control = previous->getEndControlPoint();
        // The previous segment's end control is put on the opposite side of the joint at its own
        // length and angle, so both arms lie on one line; the answer comes only from this
        // segment's move below.
        previous->movePointBy(start.x - previousLength * std::cos(angle) - control.x, start.y - previousLength * std::sin(angle) - control.y, 2);
    }
    return _moveControlTo(1, start.x + length * std::cos(angle), start.y + length * std::sin(angle));
}

bool TRBezierTimeHandle::setStartAngleWithPreviousEndArm(double previousEndArmLength, double angle)
{
    WBBezierSegment* previous = _bezierSegment->getPreviousSegment();
    if (!previous || !isAngleInRange(angle) || !isArmLengthAccepted(previousEndArmLength))
        return false;
    const WBBezierPoint start = _bezierSegment->getStartPoint();
    const double length = getStartArmLength();
    // The answer comes from the previous segment's move; the result of this move is not used.
    _moveControlTo(1, start.x + length * std::cos(angle), start.y + length * std::sin(angle));
    const WBBezierPoint control = previous->getEndControlPoint();
    return previous->movePointBy(start.x - previousEndArmLength * std::cos(angle) - control.x,
                                 start.y - previousEndArmLength * std::sin(angle) - control.y, 2);
}

bool TRBezierTimeHandle::setEndArm(double length, double angle)
{
    if (!isAngleInRange(angle) || !isArmLengthAccepted(length))
        return false;
    const WBBezierPoint end = _bezierSegment->getEndPoint();
    return _moveControlTo(2, end.x - length * std::cos(angle), end.y - length * std::sin(angle));
}

bool TRBezierTimeHandle::changeStartShape(double lengthFactor, double angleDelta)
{
    const double angle = _manualEditedSpeedAngle + angleDelta;
    if (std::isnan(angle))
        return false;
    // The floor keeps a length factor of 0 from being refused by isArmLengthAccepted.
    const double length = std::max(getStartArmLength() * lengthFactor, kMinimumArmLength);
    // The stored angle changes before the arm moves, so it stays changed even if setStartArm
    // refuses.
    _setManualEditedSpeedAngle(clampAngle(angle));
    // The stored angle lives in the unscaled frame, and the drawn angle is atan(tan(a) x scale).
    // With a = pi/4 and scale 2 that is atan(2), about 1.107. A scale of 0 or below yields an
    // angle that setStartArm refuses.
    return setStartArm(length, std::atan(std::tan(_manualEditedSpeedAngle) * _tempoCompensation));
}

bool TRBezierTimeHandle::changeEndShape(double lengthFactor, double angleDelta)
{
    const double angle = _manualEditedSpeedAngle + angleDelta;
    if (std::isnan(angle))
        return false;
    // Without a previous segment the length is 0 and becomes the floor, and
    // setStartAngleWithPreviousEndArm then answers false, although the stored angle has already
    // changed.
    const double length = std::max(getPreviousEndArmLength() * lengthFactor, kMinimumArmLength);
    _setManualEditedSpeedAngle(clampAngle(angle));
    return setStartAngleWithPreviousEndArm(length, std::atan(std::tan(_manualEditedSpeedAngle) * _tempoCompensation));
}

bool TRBezierTimeHandle::changeEndPointShape(double lengthFactor, double angleDelta)
{
    // The unscaled angle is read back from the end slope and is not stored. An end slope of 2 at
    // scale 2 gives atan(1) = pi/4 before the delta is added.
    const double angle = std::atan(getEndSlope() / _tempoCompensation) + angleDelta;
    if (std::isnan(angle))
        return false;
    const double clamped = clampAngle(angle);
    return setEndArm(std::max(getEndArmLength() * lengthFactor, kMinimumArmLength), std::atan(std::tan(clamped) * _tempoCompensation));
}

bool TRBezierTimeHandle::resetStartShape()
{
    _setManualEditedSpeedAngle(kNeutralAngle);
    // Only the last segment turns its own end arm. With a next segment, the joint is shaped by the
    // next handle's setStartArm, which moves this end control point; setEndArm's answer is not
    // used.
    if (!_bezierSegment->getNextSegment())
        setEndArm(getEndArmLength(), std::atan(std::tan(kNeutralAngle) * _tempoCompensation));
    return setStartArm(getStartArmLength(), std::atan(std::tan(_manualEditedSpeedAngle) * _tempoCompensation));
}

bool TRBezierTimeHandle::setScale(double scale)
{
    // The archive refuses a scale that is not a number, so the handle never takes one.
    if (!std::isfinite(scale))
        return false;
    const double oldScale = _tempoCompensation;
    // The end arm keeps its slope in the unscaled frame; an old scale of 0 has no such frame.
    const bool turnsEndArm = !_bezierSegment->getNextSegment() && oldScale != 0.0;
    // With an end slope of 2 and an old scale of 2, the unscaled slope is 1; at a new scale of 3
    // the end turns to atan(3).
    const double unscaledEndSlope = turnsEndArm ? getEndSlope() / oldScale : 0.0;
    // The scale is stored before the arms move, so it stays changed even if setEndAngle or
    // setStartAngle is refused.
    _setTempoCompensation(scale);
    if (turnsEndArm)
        setEndAngle(std::atan(scale * unscaledEndSlope));
    return setStartAngle(std::atan(std::tan(_manualEditedSpeedAngle) * scale));
}

bool TRBezierTimeHandle::scaleArmsForTimeFactor(double factor)
{
    if (std::isnan(factor))
        return false;
    // The stretch is never below 1. Factors of at least 1 are used as given, factors in (0, 1) are
    // inverted, factors of 0 and below use 1000, and the last two shrink the arms instead of
    // growing them.
    double stretch = factor;
    bool inverse = false;
    if (factor <= 0.0) {
        stretch = kStretchForNoTime;
        inverse = true;
    } else if (factor < 1.0) {
        stretch = 1.0 / factor;
        inverse = true;
    }
    auto scaledLength = [&](double length, double slope) {
        // The angle used here is that of the stretched slope, not the arm's own. For a length of 1
        // with slope 1 and factor 2, the angle is atan(2), the two components are 0.894 and 0.894,
        // and the stretched length is about 1.265. A factor of 0.5 gives 1 x 1 / 1.265, about
        // 0.79.
        const double angle = std::atan(std::clamp(slope * stretch, kSmallestScaledSlope, kLargestScaledSlope));
        const double stretched = std::hypot(length * std::cos(angle) * stretch, length * std::sin(angle));
        // A zero or NaN stretched length leaves the arm's length unchanged.
        if (!(stretched > 0.0))
            return length;
        return inverse ? length * length / stretched : stretched;
    };

    // Arms of no length have no direction and stay as they are.
    const double startLength = getStartArmLength();
    const double endLength = getEndArmLength();
    const double newStartLength = startLength > 0.0 ? scaledLength(startLength, getStartSlope()) : 0.0;
    const double newEndLength = endLength > 0.0 ? scaledLength(endLength, getEndSlope()) : 0.0;
    // A stretch too great for a double leaves no arm to draw; refused before anything moves.
    if (!std::isfinite(newStartLength) || !std::isfinite(newEndLength))
        return false;

    bool succeeded = true;
    if (startLength > 0.0) {
        // Only the length changes; the direction is read again from the current slope.
        const double angle = std::atan(getStartSlope());
        const WBBezierPoint start = _bezierSegment->getStartPoint();
        succeeded = _moveControlTo(1, start.x + newStartLength * std::cos(angle), start.y + newStartLength * std::sin(angle));
    }
    if (endLength > 0.0) {
        const double angle = std::atan(getEndSlope());
        const WBBezierPoint end = _bezierSegment->getEndPoint();
        // The end arm moves even if the start move was refused, and the answer is true only when
        // every attempted move succeeded.
        succeeded = _moveControlTo(2, end.x - newEndLength * std::cos(angle), end.y - newEndLength * std::sin(angle)) && succeeded;
    }
    return succeeded;
}

// Point moves

bool TRBezierTimeHandle::moveStartBySourceTime(double dy)
{
    // The start moves along the start-to-end chord. At speed 2, a dy of 0.5 moves it by (1, 0.5);
    // the speed is read before the move.
    return _bezierSegment->movePointBy(dy * getSpeed(), dy, 0);
}

bool TRBezierTimeHandle::_moveEndBy(double dx, double dy)
{
    WBBezierSegment* next = _bezierSegment->getNextSegment();
    // The last segment moves its own end point, index 3.
    if (!next)
        return _bezierSegment->movePointBy(dx, dy, 3);
    // The following segment moves as a whole; its leading end goes first, so it never folds.
    const int32_t first = dx > 0.0 ? 3 : 0;
    // When moving right, point 3 goes before point 0, and when moving left, point 0 goes first.
    // Both moves are always tried, and the answer is true only if both succeed.
    const bool movedFirst = next->movePointBy(dx, dy, first);
    const bool movedSecond = next->movePointBy(dx, dy, 3 - first);
    return movedFirst && movedSecond;
}

bool TRBezierTimeHandle::moveEndBy(double dx)
{
    // Source time stays fixed; only played time moves.
    return _moveEndBy(dx, 0.0);
}

bool TRBezierTimeHandle::moveEndTo(double x)
{
    return moveEndBy(x - _bezierSegment->getEndPoint().x);
}

bool TRBezierTimeHandle::moveEndByBoth(double d)
{
    // Played time and source time move by the same amount.
    return _moveEndBy(d, d);
}

bool TRBezierTimeHandle::adaptPreviousEndPoint(TRBezierTimeHandle* previous)
{
    if (!previous)
        return false;
    WBBezierSegment* previousSegment = previous->getBezierSegment();
    if (previousSegment->getNextSegment()) {
        QFLog("TRBezierTimeHandle::adaptPreviousEndPoint : this function cannot be used if segments are alredy connected in a Bezier curve!");
        return false;
    }
    const WBBezierPoint start = _bezierSegment->getStartPoint();
    const WBBezierPoint previousEnd = previousSegment->getEndPoint();
    // The previous end point is snapped onto this start point first.
    const bool movedEnd = previousSegment->movePointBy(start.x - previousEnd.x, start.y - previousEnd.y, 3);
    const double slope = getStartSlope();
    // When this start arm has no length there is no direction to copy, and only the end snap is
    // reported.
    if (std::isnan(slope))
        return movedEnd;
    const double angle = std::atan(slope);
    const double length = previousSegment->getEndArmLength();
    const WBBezierPoint control = previousSegment->getEndControlPoint();
    // The previous end control is set opposite this start arm at its own length, making the joint
    // smooth.
    const bool movedControl = previousSegment->movePointBy(start.x - length * std::cos(angle) - control.x,
                                                           start.y - length * std::sin(angle) - control.y, 2);
    return movedEnd && movedControl;
}

bool TRBezierTimeHandle::isValid()
{
    // Checking is on for each monotonic test and off while the arms shrink, so the shortening
    // moves are not refused by the checks.
    _bezierSegment->setMoveCheckingEnabled(true);
    bool monotonic = _bezierSegment->isMonotonic();
    for (int32_t step = 0; !monotonic && step < kShorteningSteps; step++) {
        _bezierSegment->setMoveCheckingEnabled(false);
        // A zero-length arm, or an arm that would fall below kMinimumArmLength, is refused and
        // stays as it is; the answers are not used.
        setStartArmLength(kShortening * getStartArmLength());
        setEndArmLength(kShortening * getEndArmLength());
        _bezierSegment->setMoveCheckingEnabled(true);
        monotonic = _bezierSegment->isMonotonic();
    }
    return monotonic;
}
