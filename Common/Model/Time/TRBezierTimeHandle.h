#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFModelObjectChangeKind;
class WBBezierSegment;

/**
 * The shape of a note's time course: one bezier segment from the note's start to its end in
 * the plane of played time (x) and source time (y), plus the manually edited speed angle (how
 * steeply the note starts in the unscaled frame, pi/4 being neutral) and the scale (the note's
 * tempo compensation: a slope s of the unscaled frame is drawn as s x scale). A wave segment's
 * time warp chains the segments of its notes into one curve, so a handle's end is the next
 * note's start.
 *
 * The start arm runs from the start point to the start control point, the end arm from the
 * end point to the end control point; slopes are an arm's y over its x. Angles are radians
 * within [0.00001, pi/2 - 0.00001]; operations clamp to that range or refuse values outside it
 * (and refuse an angle that is not a number). An arm of no length has no direction: operations
 * that keep an arm's direction leave such an arm as it is.
 *
 * The arm and point edits move points through WBBezierSegment::movePointBy and answer its
 * answer, so an edit after which played or source time would stop increasing is refused and
 * leaves the points as they were.
 *
 * Ownership: retains its segment and is the segment's superobject; the superobject (the note)
 * is not retained. Thread: the thread that owns the model. Reports "timeHandleDidChangeKind"
 * from its setters and whenever its segment reports "segmentDidChangeKind". Decoding refuses
 * (coding error) a segment place that holds no segment and values that are not finite.
 *
 *     TRBezierTimeHandle* handle = QFNew<TRBezierTimeHandle>();
 *     handle->setScale(2.0);               // the start arm turns to atan(2)
 *     bool consistent = handle->isValid();
 *     handle->release();
 */
class TRBezierTimeHandle : public QFModelObject {
public:
    /** The neutral speed angle, pi/4. */
    static constexpr double kNeutralAngle = 0.7853981633974483;
    static constexpr double kMinimumAngle = 0.00001;
    static constexpr double kMaximumAngle = 1.5707863267948965;
    /** Arms shorter than this are refused. */
    static constexpr double kMinimumArmLength = 0.00001;

    static QFModelObjectChangeKind* getTimeHandleDidChangeKind();

    QFClassDescription* getClassDescription() override;
    /** Makes the default segment, whose superobject the handle becomes. */
    void initObject() override;
    void releaseObjects() override;
    /** A copy of the segment with the same speed angle and scale; belongs to the caller. */
    QFObject* copy() override;
    /** Class version 4: the segment, the speed angle and the scale as doubles, the superobject
     *  as a reference. Version 2 holds the two values as floats, version 1 and older neither.
     *  The decoded superobject is not kept: the note names itself when the graph awakes. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** A segment without superobject gets the handle. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    bool hasSubobjects() override;
    QFModelObject* getSuperobject() override;
    /** A new autoreleased list with the segment. */
    QFList* getSubobjects() override;
    void subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind) override;

    // Private setters: each records its inverse and reports the change kind.
    void _setSuperobject(QFModelObject* superobject);
    void _setBezierSegment(WBBezierSegment* segment);
    void _setManualEditedSpeedAngle(double angle);
    void _setTempoCompensation(double scale);

    WBBezierSegment* getBezierSegment() { return _bezierSegment; }
    double getManualEditedSpeedAngle() const { return _manualEditedSpeedAngle; }
    /** The tempo compensation. */
    double getScale() const { return _tempoCompensation; }

    // Queries.
    double getStartSlope();
    double getEndSlope();
    double getStartArmLength();
    double getEndArmLength();
    /** The end arm length of the previous segment in the curve; 0.0 without one. */
    double getPreviousEndArmLength();
    /** Played span over source span; 1.0 when the source span is 0. */
    double getSpeed();

    // Arm edits.
    bool setStartAngle(double angle);
    bool setEndAngle(double angle);
    bool setStartArmLength(double length);
    bool setEndArmLength(double length);
    /** Also turns the previous segment's end arm to the angle, keeping the joint smooth. */
    bool setStartArm(double length, double angle);
    /** False without a previous segment; turns both arms at the joint, the previous one to the length. */
    bool setStartAngleWithPreviousEndArm(double previousEndArmLength, double angle);
    bool setEndArm(double length, double angle);
    bool changeStartShape(double lengthFactor, double angleDelta);
    bool changeEndShape(double lengthFactor, double angleDelta);
    bool changeEndPointShape(double lengthFactor, double angleDelta);
    bool resetStartShape();
    /** The arms keep their unscaled shape; with an old scale of 0 the end arm stays as it is.
     *  A scale that is not a finite number is refused and changes nothing. */
    bool setScale(double scale);
    /** Re-lengthens the arms for a stretch of the note's played time by the factor, keeping their directions. */
    bool scaleArmsForTimeFactor(double factor);

    // Point moves.
    /** Moves the start point by dy in source time along the chord's slope. */
    bool moveStartBySourceTime(double dy);
    /** Moves the end in played time; a following segment of the curve moves as a whole. */
    bool moveEndBy(double dx);
    bool moveEndTo(double x);
    bool moveEndByBoth(double d);
    /** Joins the previous handle's end to this start with a smooth joint, for handles not yet
     *  chained in a curve; false (and a log line) once they are. */
    bool adaptPreviousEndPoint(TRBezierTimeHandle* previous);

    /** Whether the segment is monotonic, after shortening both arms by a tenth up to six times
     *  while it is not; move checking is on afterwards. */
    bool isValid();

private:
    bool _moveEndBy(double dx, double dy);
    // Moves a control point (index 1 or 2) to the place given; the answer of the move.
    bool _moveControlTo(int32_t index, double x, double y);

    double _manualEditedSpeedAngle = kNeutralAngle;
    double _tempoCompensation = 1.0;
    WBBezierSegment* _bezierSegment = nullptr;
    QFModelObject* _superobject = nullptr; // not retained
};
