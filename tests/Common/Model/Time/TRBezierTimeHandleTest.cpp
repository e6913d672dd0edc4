/*
 * Checks a time handle that wraps one Bezier segment whose x axis is played time and whose y axis
 * is source time. The tests cover its defaults, speed, arm angles and lengths, scale, shape edits,
 * validity repair, behaviour when chained in a curve, change reports, copying, undo and lifetime.
 * Most tests build a lone handle with the default constructor or with makeHandle. The chain
 * fixture appends three unit diagonals to one curve, so an edit on one handle can be seen on its
 * neighbours. Arm directions are measured with atan2, so both arms of the default segment read
 * pi/4.
 */
#include "Common/Model/Time/TRBezierTimeHandle.h"

#include "Common/Model/Time/WBBezierCurve.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/QFTestSupport.h"
#include "WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Direction of a diagonal arm, and the speed angle a new handle starts with.
constexpr double kQuarterPi = std::numbers::pi / 4.0;

// Angle of the vector between two points, in (-pi, pi]; for example, (0,0) to (0.2,0.2) gives
// pi/4.
double directionOf(WBBezierPoint from, WBBezierPoint to)
{
    return std::atan2(to.y - from.y, to.x - from.x);
}

// Direction of the start arm, seen from the start point towards its control.
double startArmDirection(TRBezierTimeHandle* handle)
{
    WBBezierSegment* segment = handle->getBezierSegment();
    return directionOf(segment->getStartPoint(), segment->getStartControlPoint());
}

// The end arm's direction seen from the end control towards the end, as angles of the handle mean it.
double endArmDirection(TRBezierTimeHandle* handle)
{
    WBBezierSegment* segment = handle->getBezierSegment();
    return directionOf(segment->getEndControlPoint(), segment->getEndPoint());
}

/** Remembers the names of the change kinds the observed object reports. */
class KindRecorder : public QFObject {
public:
    // Reads the change kind stored under "kind" in the notification's user info and keeps its
    // name, so a test can compare the whole sequence of reports.
    void handleNotification(QFNotification* notification) override
    {
        auto* kind = static_cast<QFModelObjectChangeKind*>(notification->getUserInfo()->getObjectForKey(QFSTR("kind")));
        names.push_back(kind->getName()->getCString());
    }
    // Kind names in the order their notifications arrived.
    std::vector<std::string> names;
};

// Replaces the default shape with four points taken in order: start, start control, end control,
// end.
TRBezierTimeHandle* makeHandle(const WBPoints& points)
{
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    handle->getBezierSegment()->setPoints(points[0].x, points[0].y, points[1].x, points[1].y, points[2].x, points[2].y, points[3].x,
                                          points[3].y);
    return handle;
}

} // namespace

// The default segment is a straight diagonal with controls at 0.2 and 0.8, so both slopes and the
// speed are 1. With no previous segment the previous end arm length reads 0, and the segment is
// the handle's one subobject.
TEST(TRBezierTimeHandleTest, ANewHandleIsNeutralAroundTheDefaultSegment)
{
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    EXPECT_EQ(handle->getManualEditedSpeedAngle(), kQuarterPi);
    EXPECT_EQ(handle->getScale(), 1.0);
    WBBezierSegment* segment = handle->getBezierSegment();
    ASSERT_NE(segment, nullptr);
    expectSamePoints(pointsOf(segment), { { { 0.0, 0.0 }, { 0.2, 0.2 }, { 0.8, 0.8 }, { 1.0, 1.0 } } });
    EXPECT_EQ(segment->getSuperobject(), handle);
    EXPECT_EQ(handle->getSpeed(), 1.0);
    EXPECT_DOUBLE_EQ(handle->getStartSlope(), 1.0);
    EXPECT_DOUBLE_EQ(handle->getEndSlope(), 1.0);
    EXPECT_EQ(handle->getPreviousEndArmLength(), 0.0);
    QFList* subobjects = handle->getSubobjects();
    ASSERT_EQ(subobjects->getCount(), 1);
    EXPECT_EQ(subobjects->getObjectAtIndex(0), segment);
}

// An x span of 2 over a y span of 1 gives speed 2. The flat segment has a y span of 0, so its
// speed falls back to 1 instead of dividing by zero.
TEST(TRBezierTimeHandleTest, SpeedIsPlayedSpanOverSourceSpanAndOneWithoutSourceSpan)
{
    EXPECT_EQ(makeHandle({ { { 0.0, 0.0 }, { 0.5, 0.2 }, { 1.5, 0.8 }, { 2.0, 1.0 } } })->getSpeed(), 2.0);
    EXPECT_EQ(makeHandle({ { { 0.0, 1.0 }, { 0.5, 1.0 }, { 1.5, 1.0 }, { 2.0, 1.0 } } })->getSpeed(), 1.0);
}

TEST(TRBezierTimeHandleTest, AnglesAreClampedToTheRangeAndArmsKeepTheirLengths)
{
    struct Case {
        double angle;
        double expected;
    };
    // 2.0 lies above the allowed range and -1.0 below it; 0.3 lies inside and is kept as given.
    const Case cases[] {
        { 2.0, TRBezierTimeHandle::kMaximumAngle },
        { -1.0, TRBezierTimeHandle::kMinimumAngle },
        { 0.3, 0.3 },
    };
    for (const Case& c : cases) {
        auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
        // Move checking is off, so the outcome depends on the angle setters alone.
        handle->getBezierSegment()->setMoveCheckingEnabled(false);
        const double startLength = handle->getStartArmLength();
        const double endLength = handle->getEndArmLength();
        EXPECT_TRUE(handle->setStartAngle(c.angle));
        EXPECT_TRUE(handle->setEndAngle(c.angle));
        EXPECT_NEAR(startArmDirection(handle), c.expected, 1e-9) << c.angle;
        EXPECT_NEAR(endArmDirection(handle), c.expected, 1e-9) << c.angle;
        EXPECT_NEAR(handle->getStartArmLength(), startLength, 1e-12);
        EXPECT_NEAR(handle->getEndArmLength(), endLength, 1e-12);
    }
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    // NaN is refused rather than clamped.
    EXPECT_FALSE(handle->setStartAngle(std::nan("")));
    EXPECT_FALSE(handle->setEndAngle(std::nan("")));
}

TEST(TRBezierTimeHandleTest, ArmsOutsideTheAngleRangeOrTooShortAreRefusedAndChangeNothing)
{
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    const WBPoints before = pointsOf(handle->getBezierSegment());
    // Angles 2.0 and 0.0 both lie outside the range, so the minimum is above 0. A length of
    // 0.000009 is too short, and NaN in either argument fails.
    EXPECT_FALSE(handle->setStartArm(0.3, 2.0));
    EXPECT_FALSE(handle->setStartArm(0.3, 0.0));
    EXPECT_FALSE(handle->setStartArm(0.000009, 0.5));
    EXPECT_FALSE(handle->setStartArm(0.3, std::nan("")));
    EXPECT_FALSE(handle->setEndArm(0.3, 2.0));
    EXPECT_FALSE(handle->setEndArm(std::nan(""), 0.5));
    EXPECT_FALSE(handle->setStartArmLength(0.000009));
    EXPECT_FALSE(handle->setEndArmLength(-1.0));
    EXPECT_FALSE(handle->setStartAngleWithPreviousEndArm(0.3, 0.5)); // no previous segment
    // None of the refused calls moved any of the four points.
    expectSamePoints(pointsOf(handle->getBezierSegment()), before);

    // A valid length and angle are set together.
    EXPECT_TRUE(handle->setStartArm(0.3, 0.5));
    EXPECT_NEAR(handle->getStartArmLength(), 0.3, 1e-12);
    EXPECT_NEAR(startArmDirection(handle), 0.5, 1e-12);
    // Changing only the length keeps the end arm pointing at pi/4.
    EXPECT_TRUE(handle->setEndArmLength(0.1));
    EXPECT_NEAR(handle->getEndArmLength(), 0.1, 1e-12);
    EXPECT_NEAR(endArmDirection(handle), kQuarterPi, 1e-12);
}

TEST(TRBezierTimeHandleTest, AnArmWithoutLengthHasNoDirectionToLengthen)
{
    TRBezierTimeHandle* handle = makeHandle({ { { 0.0, 0.0 }, { 0.0, 0.0 }, { 0.8, 0.8 }, { 1.0, 1.0 } } });
    // A zero-length start arm has no slope, since 0/0 gives NaN.
    EXPECT_TRUE(std::isnan(handle->getStartSlope()));
    // Lengthening needs a direction, so it is refused.
    EXPECT_FALSE(handle->setStartArmLength(0.5));
    // Scaling for a time factor still reports success, but the zero-length arm stays at the start
    // point.
    EXPECT_TRUE(handle->scaleArmsForTimeFactor(0.5));
    const WBBezierPoint control = handle->getBezierSegment()->getStartControlPoint();
    EXPECT_EQ(control.x, 0.0);
    EXPECT_EQ(control.y, 0.0);
}

TEST(TRBezierTimeHandleTest, ScaleTurnsBothArmsAndKeepsTheirUnscaledShape)
{
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    const double startLength = handle->getStartArmLength();
    const double endLength = handle->getEndArmLength();
    // With scale 2 each arm's slope of 1 becomes 2, so both arms turn to atan(2) while their
    // lengths stay the same.
    EXPECT_TRUE(handle->setScale(2.0));
    EXPECT_EQ(handle->getScale(), 2.0);
    EXPECT_NEAR(startArmDirection(handle), std::atan(2.0), 1e-12);
    EXPECT_NEAR(handle->getStartArmLength(), startLength, 1e-12);
    EXPECT_NEAR(endArmDirection(handle), std::atan(2.0), 1e-12);
    EXPECT_NEAR(handle->getEndArmLength(), endLength, 1e-12);
    // And back: the unscaled slope of the end arm was kept.
    EXPECT_TRUE(handle->setScale(1.0));
    EXPECT_NEAR(startArmDirection(handle), kQuarterPi, 1e-12);
    EXPECT_NEAR(endArmDirection(handle), kQuarterPi, 1e-12);
}

TEST(TRBezierTimeHandleTest, FromAScaleOfZeroTheEndArmStaysAsItIs)
{
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    // Sets the current scale to 0 directly, without moving the arms. From there setScale(2) turns
    // only the start arm.
    handle->_setTempoCompensation(0.0);
    const WBBezierPoint endControl = handle->getBezierSegment()->getEndControlPoint();
    EXPECT_TRUE(handle->setScale(2.0));
    // The end control point stays exactly where it was.
    EXPECT_EQ(handle->getBezierSegment()->getEndControlPoint().x, endControl.x);
    EXPECT_EQ(handle->getBezierSegment()->getEndControlPoint().y, endControl.y);
    EXPECT_NEAR(startArmDirection(handle), std::atan(2.0), 1e-12);
}

TEST(TRBezierTimeHandleTest, AScaleThatIsNotAFiniteNumberIsRefusedAndChangesNothing)
{
    // NaN and both infinities are each tried on a fresh handle whose scale is 1.5.
    for (double scale : { std::nan(""), HUGE_VAL, -HUGE_VAL }) {
        auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
        handle->_setTempoCompensation(1.5);
        // Checks off: the refusal must not rest on the move check.
        handle->getBezierSegment()->setMoveCheckingEnabled(false);
        const WBPoints before = pointsOf(handle->getBezierSegment());
        EXPECT_FALSE(handle->setScale(scale)) << scale;
        // The refused scale leaves the stored 1.5 in place.
        EXPECT_EQ(handle->getScale(), 1.5);
        expectSamePoints(pointsOf(handle->getBezierSegment()), before);
    }
}

TEST(TRBezierTimeHandleTest, ShapeChangesMoveTheSpeedAngleAndTheArms)
{
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    const double startLength = handle->getStartArmLength();
    // The factor 1.5 lengthens the start arm, and 0.1 is added to the speed angle, which the start
    // arm then follows.
    EXPECT_TRUE(handle->changeStartShape(1.5, 0.1));
    EXPECT_NEAR(handle->getManualEditedSpeedAngle(), kQuarterPi + 0.1, 1e-15);
    EXPECT_NEAR(handle->getStartArmLength(), 1.5 * startLength, 1e-12);
    EXPECT_NEAR(startArmDirection(handle), kQuarterPi + 0.1, 1e-12);

    // The speed angle is clamped to the range.
    handle->changeStartShape(1.0, 5.0);
    EXPECT_EQ(handle->getManualEditedSpeedAngle(), TRBezierTimeHandle::kMaximumAngle);

    // Reset returns the speed angle to pi/4, and the start arm turns back with it.
    EXPECT_TRUE(handle->resetStartShape());
    EXPECT_EQ(handle->getManualEditedSpeedAngle(), kQuarterPi);
    EXPECT_NEAR(startArmDirection(handle), kQuarterPi, 1e-12);

    const double endLength = handle->getEndArmLength();
    // changeEndPointShape turns the end arm by -0.2 and halves its length.
    EXPECT_TRUE(handle->changeEndPointShape(0.5, -0.2));
    EXPECT_NEAR(endArmDirection(handle), kQuarterPi - 0.2, 1e-12);
    EXPECT_NEAR(handle->getEndArmLength(), 0.5 * endLength, 1e-12);
}

TEST(TRBezierTimeHandleTest, ScalingArmsForATimeFactorStretchesTheirPlayedPart)
{
    // Arms at 45 degrees: atan(2) after stretching by 2, so the length grows by sqrt(8/5).
    const double grow = std::sqrt(8.0 / 5.0);
    struct Case {
        double factor;
        double lengthRatio;
    };
    // Factor 0.5 expects the inverse ratio of factor 2, and factor 1 expects no change. Factors 0
    // and -3 expect the same ratio, so non-positive factors are handled alike.
    const Case cases[] {
        { 2.0, grow },
        { 0.5, 1.0 / grow },
        { 1.0, 1.0 },
        { 0.0, 1.0 / std::hypot(1000.0 * std::cos(std::atan(1000.0)), std::sin(std::atan(1000.0))) },
        { -3.0, 1.0 / std::hypot(1000.0 * std::cos(std::atan(1000.0)), std::sin(std::atan(1000.0))) },
    };
    for (const Case& c : cases) {
        auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
        const double startLength = handle->getStartArmLength();
        const double endLength = handle->getEndArmLength();
        EXPECT_TRUE(handle->scaleArmsForTimeFactor(c.factor));
        EXPECT_NEAR(handle->getStartArmLength(), startLength * c.lengthRatio, 1e-12) << c.factor;
        EXPECT_NEAR(handle->getEndArmLength(), endLength * c.lengthRatio, 1e-12) << c.factor;
        // Only the lengths change; both arms keep pointing at 45 degrees.
        EXPECT_NEAR(startArmDirection(handle), kQuarterPi, 1e-12);
        EXPECT_NEAR(endArmDirection(handle), kQuarterPi, 1e-12);
    }
    // A NaN factor is refused.
    EXPECT_FALSE(QFAutorelease(QFNew<TRBezierTimeHandle>())->scaleArmsForTimeFactor(std::nan("")));
}

TEST(TRBezierTimeHandleTest, AStretchThatLeavesNoFiniteArmIsRefusedAndChangesNothing)
{
    struct Case {
        double armEnd; // the start control on the diagonal
        double factor;
    };
    // An infinite factor, or 1e300 times 1e15 (beyond the largest double), would give an infinite
    // arm.
    const Case cases[] { { 0.2, HUGE_VAL }, { 1e300, 1e15 } };
    for (const Case& c : cases) {
        TRBezierTimeHandle* handle = makeHandle({ { { 0.0, 0.0 }, { c.armEnd, c.armEnd }, { 0.8, 0.8 }, { 1.0, 1.0 } } });
        // Checks off, as while many notes move: the arms must still not become infinite.
        handle->getBezierSegment()->setMoveCheckingEnabled(false);
        const WBPoints before = pointsOf(handle->getBezierSegment());
        EXPECT_FALSE(handle->scaleArmsForTimeFactor(c.factor)) << c.factor;
        // The refused stretch left every point as it was.
        expectSamePoints(pointsOf(handle->getBezierSegment()), before);
    }
}

TEST(TRBezierTimeHandleTest, ValidityShortensCrossingArmsAtMostSixTimes)
{
    // The arms cross: played time turns back in the middle, however much they shrink.
    TRBezierTimeHandle* crossing = makeHandle({ { { 0.0, 0.0 }, { 3.0, 0.1 }, { -2.0, 0.9 }, { 1.0, 1.0 } } });
    const double startLength = crossing->getStartArmLength();
    const double endLength = crossing->getEndArmLength();
    // isValid repairs while it checks. Each step shortens both arms to 0.9 of their length, and it
    // stops after six steps, here leaving 0.9^6 (about 0.531) of each.
    EXPECT_FALSE(crossing->isValid());
    EXPECT_NEAR(crossing->getStartArmLength(), startLength * std::pow(0.9, 6), 1e-9);
    EXPECT_NEAR(crossing->getEndArmLength(), endLength * std::pow(0.9, 6), 1e-9);
    // Move checking is still on after the repair steps.
    EXPECT_TRUE(crossing->getBezierSegment()->isMoveCheckingEnabled());

    // Arms a little too long recover after a few steps.
    TRBezierTimeHandle* overlong = makeHandle({ { { 0.0, 0.0 }, { 1.2, 0.05 }, { -0.1, 0.9 }, { 1.0, 1.0 } } });
    const double overlongStart = overlong->getStartArmLength();
    EXPECT_TRUE(overlong->isValid());
    // Counts the 0.9 steps taken as the log of the length ratio over log 0.9. The count must be a
    // whole number from 1 to 6.
    const double steps = std::log(overlong->getStartArmLength() / overlongStart) / std::log(0.9);
    EXPECT_NEAR(steps, std::round(steps), 1e-6);
    EXPECT_GE(std::round(steps), 1.0);
    EXPECT_LE(std::round(steps), 6.0);
    EXPECT_TRUE(overlong->getBezierSegment()->isMonotonic());

    // The default diagonal needs no repair.
    EXPECT_TRUE(QFAutorelease(QFNew<TRBezierTimeHandle>())->isValid());
}

TEST(TRBezierTimeHandleTest, MovingTheStartBySourceTimeFollowsTheChord)
{
    TRBezierTimeHandle* handle = makeHandle({ { { 0.0, 0.0 }, { 0.5, 0.2 }, { 1.5, 0.8 }, { 2.0, 1.0 } } });
    // The speed is 2, so 0.1 of source time moves the start 0.2 in played time, along the chord of
    // slope 1/2.
    EXPECT_TRUE(handle->moveStartBySourceTime(0.1));
    EXPECT_NEAR(handle->getBezierSegment()->getStartPoint().x, 0.2, 1e-15);
    EXPECT_NEAR(handle->getBezierSegment()->getStartPoint().y, 0.1, 1e-15);
    // Without source span the speed counts as 1: nothing is divided by zero.
    TRBezierTimeHandle* flat = makeHandle({ { { 0.0, 1.0 }, { 0.5, 1.0 }, { 1.5, 1.0 }, { 2.0, 1.0 } } });
    flat->getBezierSegment()->setMoveCheckingEnabled(false);
    EXPECT_TRUE(flat->moveStartBySourceTime(0.1));
    // With speed 1 the played move equals the source move, 0.1.
    EXPECT_NEAR(flat->getBezierSegment()->getStartPoint().x, 0.1, 1e-15);
}

// Handles chained in a curve

class TRBezierTimeHandleChainTest : public WBBezierCurveFixture {
protected:
    // Chains the unit diagonals (0,0)-(1,1), (1,1)-(2,2) and (2,2)-(3,3) into the fixture's curve,
    // so each inner end is shared with the next segment's start.
    void SetUp() override
    {
        WBBezierCurveFixture::SetUp();
        for (int32_t i = 0; i < 3; i++) {
            auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
            const double a = i;
            handle->getBezierSegment()->setLine(a, a, a + 1.0, a + 1.0);
            handle->getBezierSegment()->appendToCurve(curve);
            handles.push_back(handle);
        }
    }
    // Handles in the order their segments were appended.
    std::vector<TRBezierTimeHandle*> handles;
};

TEST_F(TRBezierTimeHandleChainTest, MovingAnEndMovesTheNextSegmentAsAWhole)
{
    // Moves right, then back left. Each time segment 1 shifts by dx as a whole, and both joins
    // stay closed.
    for (double dx : { 0.2, -0.2 }) {
        const WBPoints next = pointsOf(segmentAt(1));
        EXPECT_TRUE(handles[0]->moveEndBy(dx));
        expectSamePoints(pointsOf(segmentAt(1)), { { { next[0].x + dx, next[0].y }, { next[1].x + dx, next[1].y }, { next[2].x + dx, next[2].y }, { next[3].x + dx, next[3].y } } },
                         1e-12);
        EXPECT_NEAR(segmentAt(0)->getEndPoint().x, segmentAt(1)->getStartPoint().x, 1e-15);
        EXPECT_NEAR(segmentAt(2)->getStartPoint().x, segmentAt(1)->getEndPoint().x, 1e-15);
    }
    // The last segment's end has no next segment to carry along.
    EXPECT_TRUE(handles[2]->moveEndTo(3.5));
    EXPECT_NEAR(segmentAt(2)->getEndPoint().x, 3.5, 1e-15);
    // moveEndByBoth shifts the end by 0.25 in both played and source time, from (3.5, 3.0) to
    // (3.75, 3.25).
    EXPECT_TRUE(handles[2]->moveEndByBoth(0.25));
    EXPECT_NEAR(segmentAt(2)->getEndPoint().x, 3.75, 1e-15);
    EXPECT_NEAR(segmentAt(2)->getEndPoint().y, 3.25, 1e-15);
    // The middle segment cannot move past the last one's end.
    EXPECT_FALSE(handles[0]->moveEndBy(3.0));
}

TEST_F(TRBezierTimeHandleChainTest, TheStartArmAndThePreviousEndArmTurnTogether)
{
    TRBezierTimeHandle* middle = handles[1];
    // The previous end arm is expected to be a third of the unit diagonal, sqrt(2)/3.
    EXPECT_NEAR(middle->getPreviousEndArmLength(), std::sqrt(2.0) / 3.0, 1e-12);
    // Turning the middle start arm turns the previous end arm to the same 0.6, while that arm
    // keeps its length.
    EXPECT_TRUE(middle->setStartArm(0.2, 0.6));
    EXPECT_NEAR(startArmDirection(middle), 0.6, 1e-12);
    EXPECT_NEAR(middle->getStartArmLength(), 0.2, 1e-12);
    EXPECT_NEAR(endArmDirection(handles[0]), 0.6, 1e-12);
    EXPECT_NEAR(handles[0]->getEndArmLength(), std::sqrt(2.0) / 3.0, 1e-12);

    // Here 0.1 is the new previous end arm length and 0.7 is the shared angle; the middle start
    // arm keeps its length of 0.2.
    EXPECT_TRUE(middle->setStartAngleWithPreviousEndArm(0.1, 0.7));
    EXPECT_NEAR(startArmDirection(middle), 0.7, 1e-12);
    EXPECT_NEAR(middle->getStartArmLength(), 0.2, 1e-12);
    EXPECT_NEAR(handles[0]->getEndArmLength(), 0.1, 1e-12);
    EXPECT_NEAR(endArmDirection(handles[0]), 0.7, 1e-12);

    const double previousLength = middle->getPreviousEndArmLength();
    // changeEndShape doubles the previous handle's end arm and adds 0.1 to this handle's speed
    // angle, turning its start arm with it.
    EXPECT_TRUE(middle->changeEndShape(2.0, 0.1));
    EXPECT_NEAR(middle->getManualEditedSpeedAngle(), kQuarterPi + 0.1, 1e-15);
    EXPECT_NEAR(handles[0]->getEndArmLength(), 2.0 * previousLength, 1e-12);
    EXPECT_NEAR(startArmDirection(middle), kQuarterPi + 0.1, 1e-12);
}

TEST_F(TRBezierTimeHandleChainTest, AdaptingAPreviousEndWorksOnlyForHandlesNotYetChained)
{
    // Once the handles are chained, the call fails and logs why.
    std::string log = capturedLog([&] { EXPECT_FALSE(handles[1]->adaptPreviousEndPoint(handles[0])); });
    EXPECT_NE(log.find("TRBezierTimeHandle::adaptPreviousEndPoint : this function cannot be used if segments are alredy connected in a Bezier curve!"),
              std::string::npos);
    // A null previous handle is refused.
    EXPECT_FALSE(handles[1]->adaptPreviousEndPoint(nullptr));

    // Two loose handles with a gap between them: the previous one ends at (0.9, 1.0) and this one
    // starts at (1.0, 1.2).
    TRBezierTimeHandle* previous = makeHandle({ { { 0.0, 0.0 }, { 0.2, 0.2 }, { 0.7, 0.8 }, { 0.9, 1.0 } } });
    TRBezierTimeHandle* handle = makeHandle({ { { 1.0, 1.2 }, { 1.3, 1.3 }, { 1.8, 1.8 }, { 2.0, 2.0 } } });
    const double endLength = previous->getEndArmLength();
    // The previous end jumps to this start, keeping its end arm length and lining its end arm up
    // with this start arm.
    EXPECT_TRUE(handle->adaptPreviousEndPoint(previous));
    WBBezierSegment* segment = previous->getBezierSegment();
    EXPECT_NEAR(segment->getEndPoint().x, 1.0, 1e-15);
    EXPECT_NEAR(segment->getEndPoint().y, 1.2, 1e-15);
    EXPECT_NEAR(segment->getEndArmLength(), endLength, 1e-12);
    EXPECT_NEAR(endArmDirection(previous), startArmDirection(handle), 1e-12);
}

// Life, undo and change reports

TEST(TRBezierTimeHandleTest, SegmentChangesReachTheHandlesObserversAsTimeHandleChanges)
{
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    auto* recorder = QFAutorelease(QFNew<KindRecorder>());
    handle->addObserver(recorder);
    // A direct segment edit, the angle setter and the scale setter are each reported to the
    // handle's observer as one timeHandleDidChangeKind.
    handle->getBezierSegment()->setEndPoint(2.0, 2.0);
    handle->_setManualEditedSpeedAngle(0.5);
    handle->_setTempoCompensation(1.5);
    EXPECT_EQ(recorder->names, (std::vector<std::string> { "timeHandleDidChangeKind", "timeHandleDidChangeKind", "timeHandleDidChangeKind" }));
    handle->removeObserver(recorder);
}

TEST(TRBezierTimeHandleTest, ACopyHasItsOwnSegmentWithTheSameShapeAngleAndScale)
{
    TRBezierTimeHandle* handle = makeHandle({ { { 0.0, 0.0 }, { 0.5, 0.2 }, { 1.5, 0.8 }, { 2.0, 1.0 } } });
    handle->_setManualEditedSpeedAngle(0.4);
    handle->_setTempoCompensation(1.25);
    auto* copy = QFAutorelease(static_cast<TRBezierTimeHandle*>(handle->copy()));
    // The copy owns a distinct segment, parented to the copy, with equal points.
    EXPECT_NE(copy->getBezierSegment(), handle->getBezierSegment());
    EXPECT_EQ(copy->getBezierSegment()->getSuperobject(), copy);
    expectSamePoints(pointsOf(copy->getBezierSegment()), pointsOf(handle->getBezierSegment()));
    EXPECT_EQ(copy->getManualEditedSpeedAngle(), 0.4);
    EXPECT_EQ(copy->getScale(), 1.25);
}

TEST(TRBezierTimeHandleTest, SettersAreUndoneThroughTheDocumentsUndoManager)
{
    auto* document = QFAutorelease(QFNew<WBTestDocument>());
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    // Parenting the handle to the document gives its setters that document's undo manager.
    handle->_setSuperobject(document);
    QFUndoManager* manager = document->getUndoManager();
    // Starts from an empty undo history.
    manager->removeAllActions();
    WBBezierSegment* original = handle->getBezierSegment();
    auto* replacement = QFAutorelease(QFNew<WBBezierSegment>());

    handle->_setManualEditedSpeedAngle(0.3);
    handle->_setTempoCompensation(2.0);
    // Swapping the segment detaches the old one and parents the new one.
    handle->_setBezierSegment(replacement);
    EXPECT_EQ(original->getSuperobject(), nullptr);
    EXPECT_EQ(replacement->getSuperobject(), handle);
    // Closes the frame, so one undo reverts all three setters together.
    manager->closeFrame();

    manager->undo();
    EXPECT_EQ(handle->getManualEditedSpeedAngle(), kQuarterPi);
    EXPECT_EQ(handle->getScale(), 1.0);
    EXPECT_EQ(handle->getBezierSegment(), original);
    EXPECT_EQ(original->getSuperobject(), handle);
    EXPECT_EQ(replacement->getSuperobject(), nullptr);
    // Redo reapplies all three.
    manager->redo();
    EXPECT_EQ(handle->getManualEditedSpeedAngle(), 0.3);
    EXPECT_EQ(handle->getScale(), 2.0);
    EXPECT_EQ(handle->getBezierSegment(), replacement);
    // Leaves the document's undo history empty for later tests.
    manager->removeAllActions();
}

TEST(TRBezierTimeHandleTest, ASegmentThatOutlivesItsHandleKeepsNoLinkToIt)
{
    auto* curve = QFAutorelease(QFNew<WBBezierCurve>());
    // Not autoreleased: the test drops the handle itself with release, while the curve still holds
    // the segment.
    auto* handle = QFNew<TRBezierTimeHandle>();
    WBBezierSegment* segment = handle->getBezierSegment();
    segment->appendToCurve(curve);
    handle->release();
    // Releasing the handle cleared the segment's link to it.
    EXPECT_EQ(segment->getSuperobject(), nullptr);
    segment->setEndPoint(2.0, 2.0); // reports to nobody
    // Empties the curve before it is released.
    curve->removeAllSegments();
}

} // namespace FENNIC_TEST_UNIT
