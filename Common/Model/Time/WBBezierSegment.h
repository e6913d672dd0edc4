#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFModelObjectChangeKind;
class WBBezierCurve;

/** A point of the played-time (x) and source-time (y) plane, in seconds. */
struct WBBezierPoint {
    double x;
    double y;
};

/**
 * One cubic piece of a time curve: start point, start control point, end control point, end
 * point, in the plane of played time (x) and source time (y). A note's time handle owns one;
 * a curve chains segments end to start, so a segment's start is its previous segment's end.
 *
 * Every stored value changes through its private setter ("_setStartPoint", ...), which records
 * the inverse call with the root's undo manager and reports "segmentDidChangeKind"; undo runs
 * the same setters through invokeSelectorWithArguments. The polynomial of the curve is cached
 * and rebuilt on the next evaluation after a change, since the time tables evaluate thousands
 * of points per segment.
 *
 * Editing with neighbours (movePointBy) keeps a curve joined and its joints smooth, and refuses
 * a move after which played or source time would stop increasing along this segment or a
 * neighbour: the moved points are set back and the answer is false. The check runs while both
 * switches are on: the archived checksMoves flag and the run-time move-checking switch, which
 * callers turn off while they move many notes at once.
 *
 * Ownership: the superobject (the owning time handle) is not retained; the containing curve is
 * retained, and the curve's list retains the segment, so the two hold each other until the
 * segment leaves the curve (removeFromCurve, WBBezierCurve::removeAllSegments). Thread: the
 * thread that owns the model. Raises "QFAssertionException" when a curve or segment is missing
 * for insertion or removal. Decoding refuses (coding error) points that are not finite.
 *
 *     WBBezierSegment* segment = QFNew<WBBezierSegment>(); // (0,0) (0.2,0.2) (0.8,0.8) (1,1)
 *     segment->setLine(0.0, 0.0, 2.0, 1.0);
 *     double source = segment->getYForX(1.0, 0.00001);   // 0.5
 *     segment->release();
 */
class WBBezierSegment : public QFModelObject {
public:
    /** The one change kind every setter reports. */
    static QFModelObjectChangeKind* getSegmentDidChangeKind();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** The points and the four flags; not the superobject, not the curve. Belongs to the caller. */
    QFObject* copy() override;
    /** Class version 4: eight doubles (the points in order), the flags start point smooth, end
     *  point smooth, is linear and checks moves, then the superobject as a reference. Version 2
     *  and older hold the points as float pairs, version 1 and older as sample positions at
     *  44100 per second. The decoded superobject is not kept: the owner names itself when the
     *  graph awakes, so no decoded link can name an object that ends before this one. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    bool hasSubobjects() override;
    QFModelObject* getSuperobject() override;
    QFList* getSubobjects() override;

    // Private setters: each records its inverse and reports the change kind.
    void _setStartPoint(double x, double y);
    void _setStartControlPoint(double x, double y);
    void _setEndControlPoint(double x, double y);
    void _setEndPoint(double x, double y);
    void _setStartPointSmooth(bool smooth);
    void _setEndPointSmooth(bool smooth);
    void _setIsLinear(bool linear);
    void _setSuperobject(QFModelObject* superobject);
    /** Clears the link without recording anything when it names the object: an owner that ends
     *  calls it, so no link outlives what it names. */
    void forgetSuperobject(QFModelObject* superobject);

    // Curve membership. None of these records an undo step.
    /** Leaves the present curve first; the index counts in the curve without this segment. */
    void insertInCurveAtIndex(WBBezierCurve* aCurve, int32_t index);
    void removeFromCurve();
    void appendToCurve(WBBezierCurve* aCurve);
    /** After the previous segment, which must be in the curve; at the front without one. */
    void insertInCurveAfter(WBBezierCurve* aCurve, WBBezierSegment* prevSeg);
    WBBezierCurve* getContainingCurve() { return _containingBezierCurve; }
    WBBezierSegment* getPreviousSegment();
    WBBezierSegment* getNextSegment();

    // The points and flags.
    WBBezierPoint getStartPoint() const { return _startPoint; }
    WBBezierPoint getStartControlPoint() const { return _startControlPoint; }
    WBBezierPoint getEndControlPoint() const { return _endControlPoint; }
    WBBezierPoint getEndPoint() const { return _endPoint; }
    /** Index 0 start, 1 start control, 2 end control, 3 end; the start point for any other. */
    WBBezierPoint getPointAtIndex(int32_t index) const;
    bool isStartPointSmooth() const { return _startPointSmooth; }
    bool isEndPointSmooth() const { return _endPointSmooth; }
    bool isLinear() const { return _isLinear; }
    /** The archived switch of the move check. */
    bool isCheckingMoves() const { return _checksMoves; }
    void setChecksMoves(bool checks);
    /** The run-time switch of the move check; on for a new segment. */
    bool isMoveCheckingEnabled() const { return _moveCheckingEnabled; }
    void setMoveCheckingEnabled(bool enabled);
    double getStartArmLength() const;
    double getEndArmLength() const;
    /** The distance from the start point to the end point. */
    double getChordLength() const;

    // Shape setting, through the undoable setters.
    void setStartPoint(double x, double y);
    void setStartControlPoint(double x, double y);
    void setEndControlPoint(double x, double y);
    void setEndPoint(double x, double y);
    /** A straight segment with its controls at one and two thirds of the way. */
    void setLine(double x0, double y0, double x1, double y1);
    void setPoints(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3);
    /** Makes this segment the straight continuation of the previous one to (x, y), with the
     *  joint not smooth; answers this segment, or null (logged) without a previous segment. */
    WBBezierSegment* initAfterEndOfSegment_toEndPoint(WBBezierSegment* previous, double x, double y);
    /** The arm keeps its direction; an arm of no length points along +x. */
    void setStartControlLength(double length);
    void setEndControlLength(double length);
    void saveState();
    /** Sets the points saved by saveState back through the undoable setters. */
    void restoreState();
    void moveStartPointBy(double dx, double dy);
    void moveStartControlBy(double dx, double dy);
    void moveEndControlBy(double dx, double dy);
    void moveEndPointBy(double dx, double dy);
    /** The point of the index (0 to 3) alone; nothing for another index. */
    void moveOnePointBy(double dx, double dy, int32_t index);

    // Evaluation and queries.
    /** Computes the polynomial now; evaluations do so themselves after a change. */
    void updateCoefficients();
    WBBezierPoint getPointAt(double t);
    /** The source time at the played time x, found to the tolerance in x by at most 22
     *  evaluations; assumes x grows along the segment. */
    double getYForX(double x, double tolerance);
    /** The index of the first point (0 to 3) within the tolerance of (x, y); -1 for none. */
    int32_t hitTest(double tolerance, double x, double y);
    /** Both coordinates strictly increase over 21 points from t = 0 to 1. */
    bool isMonotonic();
    /** This segment and its neighbours in the curve are monotonic. */
    bool isValidWithNeighbours();

    // Edits with neighbours.
    /** Moves a point and what must follow it (see the class comment); false when refused. */
    bool movePointBy(double dx, double dy, int32_t index);
    /** Smooths the joint at the end (true) or the start (false); false without that neighbour. */
    bool smoothJoint(bool atEnd);
    /** Moves the start point along the curve (this segment or the previous one) to the source
     *  time y, found to the tolerance; the arms of both segments keep their share of the chord. */
    bool moveStartToSourceTime(double y, double tolerance);
    /** The parameter t at which the source time is y, found to the tolerance by bisection
     *  (assuming y grows along the segment); the search stops after a bounded number of
     *  halvings, at the latest when a halving no longer changes t, and answers the last t. */
    double findParameterForSourceTime(double y, double tolerance);
    /** Cuts the segment at t: this segment ends there, and the answer (autoreleased, in no
     *  curve) runs from there to the old end. The arms take the factors of the distances to
     *  the cut, within the maxima. */
    WBBezierSegment* splitAt(double t, double startArmFactor, double endArmFactor, double maximumStartArm, double maximumEndArm);

private:
    // The four points, by index, for the edits that treat them alike.
    WBBezierPoint* _point(int32_t index);
    void _setPointAtIndex(int32_t index, double x, double y);
    void _changed();

    WBBezierPoint _startPoint { 0.0, 0.0 };
    WBBezierPoint _startControlPoint { 0.2, 0.2 };
    WBBezierPoint _endControlPoint { 0.8, 0.8 };
    WBBezierPoint _endPoint { 1.0, 1.0 };
    bool _startPointSmooth = true;
    bool _endPointSmooth = true;
    bool _isLinear = false;
    bool _checksMoves = true;
    QFModelObject* _superobject = nullptr; // not retained
    bool _coefficientsValid = false;
    double _ax = 0.0, _bx = 0.0, _cx = 0.0;
    double _ay = 0.0, _by = 0.0, _cy = 0.0;
    WBBezierCurve* _containingBezierCurve = nullptr;
    WBBezierPoint _savedPoints[4] {};
    bool _moveCheckingEnabled = true;
};
