/*
 * Tests of a single Bezier segment and its links, with x as played time and y as source time:
 * evaluation against the Bernstein form, the search from x to y, hit tests, monotonicity, arm
 * lengths, copies, the by-name setters and change notices to the owning handle. Later groups put
 * segments in a curve through the fixture and check membership, moves that drag their neighbours
 * or are refused when a segment would run backwards, smoothing of joints, moving a start along the
 * curve, and splitting. The move tests record every segment's points in SetUp and compare against
 * them, so each refused or undone move must restore the exact values.
 */
#include "Common/Model/Time/WBBezierSegment.h"

#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierCurve.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/QFTestSupport.h"
#include "WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

constexpr double kPi = std::numbers::pi;

// The cubic in Bernstein form: the textbook model the cached polynomial must agree with.
WBBezierPoint bernstein(const WBPoints& p, double t)
{
    // For t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8; with the default points this gives x =
    // 0.2*3/8 + 0.8*3/8 + 1/8 = 0.5.
    const double u = 1.0 - t;
    const double w[4] = { u * u * u, 3.0 * u * u * t, 3.0 * u * t * t, t * t * t };
    WBBezierPoint point { 0.0, 0.0 };
    for (int32_t i = 0; i < 4; i++) {
        point.x += w[i] * p[i].x;
        point.y += w[i] * p[i].y;
    }
    return point;
}

double armDirection(WBBezierPoint from, WBBezierPoint to)
{
    // The angle of the arm in radians, from -π to π as atan2 gives it, so tests compare directions
    // through std::remainder and ignore whole turns.
    return std::atan2(to.y - from.y, to.x - from.x);
}

double distance(WBBezierPoint a, WBBezierPoint b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The points of a newly made segment, as the first test checks.
const WBPoints kDefaultPoints { { { 0.0, 0.0 }, { 0.2, 0.2 }, { 0.8, 0.8 }, { 1.0, 1.0 } } };

} // namespace

TEST(WBBezierSegmentTest, ANewSegmentRisesFromOriginToOneWithSmoothJointsAndMoveChecks)
{
    auto* segment = QFAutorelease(QFNew<WBBezierSegment>());
    expectSamePoints(pointsOf(segment), kDefaultPoints);
    EXPECT_TRUE(segment->isStartPointSmooth());
    EXPECT_TRUE(segment->isEndPointSmooth());
    EXPECT_FALSE(segment->isLinear());
    EXPECT_TRUE(segment->isCheckingMoves());
    EXPECT_TRUE(segment->isMoveCheckingEnabled());
    EXPECT_EQ(segment->getSuperobject(), nullptr);
    EXPECT_EQ(segment->getContainingCurve(), nullptr);
    // Controls symmetric about (0.5, 0.5) put the point at t = 0.5 there.
    const WBBezierPoint middle = segment->getPointAt(0.5);
    EXPECT_NEAR(middle.x, 0.5, 1e-12);
    EXPECT_NEAR(middle.y, 0.5, 1e-12);
}

TEST(WBBezierSegmentTest, EvaluationAgreesWithTheBernsteinFormAtAnyParameter)
{
    const std::vector<WBPoints> shapes {
        kDefaultPoints,
        { { { 0.0, 0.0 }, { 1.0, 2.0 }, { 3.0, 2.0 }, { 4.0, 0.0 } } },
        { { { -2.5, 10.0 }, { 7.0, -3.0 }, { -1.0, 4.0 }, { 0.25, 0.5 } } },
    };
    for (const WBPoints& shape : shapes) {
        WBBezierSegment* segment = makeSegment(shape);
        // Covers both ends and points in between, for a segment whose controls cross back and for
        // one far from the unit square.
        for (double t : { 0.0, 0.1, 0.25, 0.5, 0.77, 1.0 }) {
            const WBBezierPoint expected = bernstein(shape, t);
            const WBBezierPoint actual = segment->getPointAt(t);
            EXPECT_NEAR(actual.x, expected.x, 1e-12) << "t " << t;
            EXPECT_NEAR(actual.y, expected.y, 1e-12) << "t " << t;
        }
    }
}

TEST(WBBezierSegmentTest, EvaluationFollowsEveryChangeOfAPoint)
{
    auto* segment = QFAutorelease(QFNew<WBBezierSegment>());
    // This evaluation comes before the change, so a cached polynomial built from the old points
    // would give a stale answer afterwards.
    segment->getPointAt(0.5);
    segment->setEndPoint(3.0, 2.0);
    EXPECT_NEAR(segment->getPointAt(1.0).x, 3.0, 1e-12);
    // Undo reaches the setters by name; the cache must notice those changes too.
    QFMethodInvocation::createWithTarget(segment, "_setEndPoint", "vdd", 5.0, 4.0)->invoke();
    EXPECT_NEAR(segment->getPointAt(1.0).x, 5.0, 1e-12);
    EXPECT_NEAR(segment->getPointAt(1.0).y, 4.0, 1e-12);
}

TEST(WBBezierSegmentTest, ALinearSegmentEvaluatesOnItsChordWhateverItsControls)
{
    WBBezierSegment* segment = makeSegment({ { { 0.0, 0.0 }, { 5.0, -3.0 }, { -2.0, 7.0 }, { 2.0, 1.0 } } });
    segment->_setIsLinear(true);
    for (double t : { 0.0, 0.25, 0.6, 1.0 }) {
        // With the linear flag the controls are ignored and the point is start + t * (end -
        // start): at t = 0.6 that is (1.2, 0.6).
        EXPECT_DOUBLE_EQ(segment->getPointAt(t).x, 2.0 * t);
        EXPECT_DOUBLE_EQ(segment->getPointAt(t).y, t);
    }
    // The chord rises in both coordinates, so the segment counts as monotonic even though its
    // controls would turn back.
    EXPECT_TRUE(segment->isMonotonic());
}

TEST(WBBezierSegmentTest, SourceTimeAtPlayedTimeAnswersTheEndsWithoutSearchingAndBisectsBetween)
{
    WBBezierSegment* segment = makeSegment({ { { 0.1, 0.123456789 }, { 0.5, 0.3 }, { 1.5, 1.9 }, { 2.0, 2.987654321 } } });
    struct Case {
        double x;
        double expected;
        double tolerance;
    };
    // With a tolerance of 0.0, exact equality shows that the end values come straight from the
    // points and not from a search.
    const Case cases[] {
        { 0.1, 0.123456789, 0.0 },     // exactly at the start
        { -4.0, 0.123456789, 0.0 },    // before it
        { 2.0, 2.987654321, 0.0 },     // exactly at the end
        { 9.0, 2.987654321, 0.0 },     // after it
    };
    for (const Case& c : cases)
        EXPECT_EQ(segment->getYForX(c.x, 0.00001), c.expected) << "x " << c.x;

    // Controls at thirds make x = 2t and y = t, so y is x/2: 0.5 at x = 1.0 and 0.15 at x = 0.3.
    WBBezierSegment* line = makeSegment({ { { 0.0, 0.0 }, { 2.0 / 3.0, 1.0 / 3.0 }, { 4.0 / 3.0, 2.0 / 3.0 }, { 2.0, 1.0 } } });
    EXPECT_NEAR(line->getYForX(1.0, 1e-9), 0.5, 1e-9);
    EXPECT_NEAR(line->getYForX(0.3, 1e-9), 0.15, 1e-6);
    // A tolerance that no evaluation meets still ends, after 22 evaluations.
    EXPECT_NEAR(line->getYForX(0.3, 0.0), 0.15, 1e-6);
}

TEST(WBBezierSegmentTest, HitTestFindsTheFirstPointWithinTheToleranceInclusive)
{
    WBBezierSegment* segment = makeSegment({ { { 0.0, 0.0 }, { 0.125, 0.0 }, { 2.0, 2.0 }, { 4.0, 4.0 } } });
    struct Case {
        double x, y;
        int32_t expected;
    };
    // Tolerance 0.25 against the points (0,0), (0.125,0), (2,2) and (4,4); the first case is
    // 0.0625 from both point 0 and point 1, and (0, 1) is at least 1.0 from every point.
    const Case cases[] {
        { 0.0625, 0.0, 0 }, // near start and start control: the start wins
        { 0.0, 1.0, -1 },
        { 2.0, 2.25, 2 },   // exactly at the tolerance
        { 4.25, 4.0, 3 },
        { 4.0, 4.2500001, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(segment->hitTest(0.25, c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST(WBBezierSegmentTest, MonotonicMeansBothTimesStrictlyIncreaseAtTheSampledPoints)
{
    struct Case {
        WBPoints points;
        bool expected;
    };
    // Both coordinates must strictly rise, so a flat y fails and an x that goes back in the middle
    // fails, while a steep start passes as long as both keep rising.
    const Case cases[] {
        { kDefaultPoints, true },
        { { { { 0.0, 0.0 }, { 0.3, 0.0 }, { 0.7, 0.0 }, { 1.0, 0.0 } } }, false },   // source time stands
        { { { { 0.0, 0.0 }, { 2.0, 0.3 }, { -1.0, 0.6 }, { 1.0, 1.0 } } }, false },  // played time turns back
        { { { { 0.0, 0.0 }, { 0.0, 0.5 }, { 0.5, 1.0 }, { 1.0, 1.0 } } }, true },    // steep, then flat, but rising
        { { { { 1.0, 1.0 }, { 0.8, 0.8 }, { 0.2, 0.2 }, { 0.0, 0.0 } } }, false },   // backwards
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeSegment(c.points)->isMonotonic(), c.expected);
}

TEST(WBBezierSegmentTest, ControlLengthsKeepTheArmsDirections)
{
    WBBezierSegment* segment = makeSegment({ { { 0.0, 0.0 }, { 0.3, 0.4 }, { 0.4, 1.0 }, { 1.0, 1.0 } } });
    // The start arm from (0,0) to (0.3,0.4) has length 0.5 and direction (0.6,0.8), so length 1.0
    // gives (0.6,0.8); the end arm from (1,1) toward (0.4,1) points along -x, so 0.3 gives
    // (0.7,1.0).
    segment->setStartControlLength(1.0);
    segment->setEndControlLength(0.3);
    EXPECT_NEAR(segment->getStartControlPoint().x, 0.6, 1e-12);
    EXPECT_NEAR(segment->getStartControlPoint().y, 0.8, 1e-12);
    EXPECT_NEAR(segment->getEndControlPoint().x, 0.7, 1e-12);
    EXPECT_NEAR(segment->getEndControlPoint().y, 1.0, 1e-12);
}

TEST(WBBezierSegmentTest, SavedPointsComeBackThroughTheSetters)
{
    auto* segment = QFAutorelease(QFNew<WBBezierSegment>());
    // saveState keeps the default points, and restoreState brings them back after setLine has
    // moved all four.
    segment->saveState();
    segment->setLine(3.0, 3.0, 4.0, 5.0);
    segment->restoreState();
    expectSamePoints(pointsOf(segment), kDefaultPoints);
}

TEST(WBBezierSegmentTest, ACopyHasThePointsAndFlagsButNeitherOwnerNorCurve)
{
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    WBBezierSegment* segment = handle->getBezierSegment();
    segment->setPoints(0.0, 1.0, 0.5, 1.5, 1.5, 2.0, 2.0, 3.0);
    segment->_setEndPointSmooth(false);
    segment->_setIsLinear(true);
    segment->setChecksMoves(false);
    auto* curve = QFAutorelease(QFNew<WBBezierCurve>());
    segment->appendToCurve(curve);
    // The copy leaves its owner and curve links empty even though the source has both; start
    // smooth keeps its default of true.
    auto* copy = QFAutorelease(static_cast<WBBezierSegment*>(segment->copy()));
    expectSamePoints(pointsOf(copy), pointsOf(segment));
    EXPECT_TRUE(copy->isStartPointSmooth());
    EXPECT_FALSE(copy->isEndPointSmooth());
    EXPECT_TRUE(copy->isLinear());
    EXPECT_FALSE(copy->isCheckingMoves());
    EXPECT_EQ(copy->getSuperobject(), nullptr);
    EXPECT_EQ(copy->getContainingCurve(), nullptr);
    // Empties the curve before the test ends, so the handle's segment no longer belongs to it.
    curve->removeAllSegments();
}

TEST(WBBezierSegmentTest, AContinuationStartsAtThePreviousEndWithAnUnsmoothJoint)
{
    WBBezierSegment* previous = makeSegment(kDefaultPoints);
    auto* segment = QFAutorelease(QFNew<WBBezierSegment>());
    // The new segment starts at the previous end (1,1) and puts its controls at thirds of the
    // chord to (4, 2.5), giving (2, 1.5) and (3, 2); the call answers the segment itself.
    EXPECT_EQ(segment->initAfterEndOfSegment_toEndPoint(previous, 4.0, 2.5), segment);
    expectSamePoints(pointsOf(segment), { { { 1.0, 1.0 }, { 2.0, 1.5 }, { 3.0, 2.0 }, { 4.0, 2.5 } } }, 1e-12);
    EXPECT_FALSE(segment->isStartPointSmooth());
    // The joint is marked unsmooth on both sides, including on the previous segment.
    EXPECT_FALSE(previous->isEndPointSmooth());

    // A null previous segment answers null and writes the named message to the log.
    std::string log = capturedLog([&] { EXPECT_EQ(segment->initAfterEndOfSegment_toEndPoint(nullptr, 1.0, 1.0), nullptr); });
    EXPECT_NE(log.find("WBBezierSegment::initAfterEndOfSegment_toEndPoint: No Segment!"), std::string::npos);
}

TEST(WBBezierSegmentTest, TheDispatcherPerformsEveryRecordedSelector)
{
    auto* segment = QFAutorelease(QFNew<WBBezierSegment>());
    auto* curve = QFAutorelease(QFNew<WBBezierCurve>());
    auto* owner = QFAutorelease(QFNew<TRBezierTimeHandle>());
    // Each call goes by name with a type string: "vdd" takes two doubles, "vc" a flag, "v@" an
    // object, "v@i" an object and an integer, and "v" nothing.
    QFMethodInvocation::createWithTarget(segment, "_setStartPoint", "vdd", -1.0, -2.0)->invoke();
    QFMethodInvocation::createWithTarget(segment, "_setStartControlPoint", "vdd", 0.1, 0.2)->invoke();
    QFMethodInvocation::createWithTarget(segment, "_setEndControlPoint", "vdd", 0.7, 0.9)->invoke();
    QFMethodInvocation::createWithTarget(segment, "_setEndPoint", "vdd", 3.0, 4.0)->invoke();
    QFMethodInvocation::createWithTarget(segment, "_setStartPointSmooth", "vc", false)->invoke();
    QFMethodInvocation::createWithTarget(segment, "_setEndPointSmooth", "vc", false)->invoke();
    QFMethodInvocation::createWithTarget(segment, "_setIsLinear", "vc", true)->invoke();
    QFMethodInvocation::createWithTarget(segment, "_setSuperobject", "v@", owner)->invoke();
    expectSamePoints(pointsOf(segment), { { { -1.0, -2.0 }, { 0.1, 0.2 }, { 0.7, 0.9 }, { 3.0, 4.0 } } });
    EXPECT_FALSE(segment->isStartPointSmooth());
    EXPECT_FALSE(segment->isEndPointSmooth());
    EXPECT_TRUE(segment->isLinear());
    EXPECT_EQ(segment->getSuperobject(), owner);

    // Inserting by name at index 0 sets both the curve link and the curve's list; removing by name
    // clears both.
    QFMethodInvocation::createWithTarget(segment, "_insertInBezierCurveAtIndex", "v@i", curve, 0)->invoke();
    EXPECT_EQ(segment->getContainingCurve(), curve);
    EXPECT_EQ(curve->getBezierSegments()->getCount(), 1);
    QFMethodInvocation::createWithTarget(segment, "_removeFromBezierCurve", "v")->invoke();
    EXPECT_EQ(segment->getContainingCurve(), nullptr);
    EXPECT_EQ(curve->getBezierSegments()->getCount(), 0);

    // An unknown name raises a key-value coding exception instead of passing silently.
    EXPECT_EQ(raisedExceptionName([&] { QFMethodInvocation::createWithTarget(segment, "_setColor", "vi", 3)->invoke(); }),
              "QFKeyValueCodingException");
}

TEST(WBBezierSegmentTest, EverySetterReportsTheSegmentChangeToItsOwner)
{
    auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
    // Counts every notification the handle sends to it.
    struct Observer : QFObject {
        void handleNotification(QFNotification*) override { count++; }
        int32_t count = 0;
    };
    auto* observer = QFAutorelease(QFNew<Observer>());
    handle->addObserver(observer);
    WBBezierSegment* segment = handle->getBezierSegment();
    segment->setStartPoint(0.0, 0.1);
    segment->_setIsLinear(true);
    segment->moveOnePointBy(0.1, 0.0, 2);
    // Three changes through three different setters give a count of 3.
    EXPECT_EQ(observer->count, 3);
    // Removed so that the handle keeps no observer after the test.
    handle->removeObserver(observer);
}

// Membership

using WBBezierSegmentCurveTest = WBBezierCurveFixture;

TEST_F(WBBezierSegmentCurveTest, SegmentsKnowTheirNeighboursInTheCurve)
{
    // Four points make three lines, segments 0, 1 and 2.
    appendLines({ { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.0, 2.0 }, { 3.0, 3.0 } });
    EXPECT_EQ(segmentAt(0)->getPreviousSegment(), nullptr);
    EXPECT_EQ(segmentAt(0)->getNextSegment(), segmentAt(1));
    EXPECT_EQ(segmentAt(1)->getPreviousSegment(), segmentAt(0));
    EXPECT_EQ(segmentAt(2)->getNextSegment(), nullptr);
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(segmentAt(i)->getContainingCurve(), curve);
}

TEST_F(WBBezierSegmentCurveTest, InsertingAfterASegmentOrAtTheFrontAndMovingToAnotherCurve)
{
    appendLines({ { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.0, 2.0 } });
    WBBezierSegment* first = segmentAt(0);
    WBBezierSegment* second = segmentAt(1);
    auto* inserted = QFAutorelease(QFNew<WBBezierSegment>());
    // Passing an existing segment inserts right after it; passing nullptr inserts at the front.
    inserted->insertInCurveAfter(curve, first);
    EXPECT_EQ(segmentAt(1), inserted);
    auto* front = QFAutorelease(QFNew<WBBezierSegment>());
    front->insertInCurveAfter(curve, nullptr);
    EXPECT_EQ(segmentAt(0), front);

    auto* other = QFAutorelease(QFNew<WBBezierCurve>());
    // Appending to another curve first takes the segment out of this one: 2 + 2 inserted - 1
    // leaves 3, in the order front, first, inserted.
    second->appendToCurve(other);
    EXPECT_EQ(second->getContainingCurve(), other);
    EXPECT_EQ(segmentCount(), 3);
    EXPECT_EQ(segmentAt(2), inserted);
    other->removeAllSegments();
}

TEST_F(WBBezierSegmentCurveTest, MembershipWithoutACurveOrWithAForeignSegmentIsAnAssertion)
{
    appendLines({ { 0.0, 0.0 }, { 1.0, 1.0 } });
    auto* loose = QFAutorelease(QFNew<WBBezierSegment>());
    struct Case {
        std::function<void()> body;
        const char* condition;
    };
    // Each body runs twice, once for the name and once for the reason, so a failed assertion must
    // leave segment and curve as they were; the checks after the loop confirm this.
    const Case cases[] {
        { [&] { loose->removeFromCurve(); }, "_containingBezierCurve" },
        { [&] { loose->appendToCurve(nullptr); }, "aCurve" },
        { [&] { loose->insertInCurveAfter(curve, makeSegment(kDefaultPoints)); }, "aCurve->bezierSegments()->containsObject(prevSeg)" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raisedExceptionName(c.body), "QFAssertionException");
        EXPECT_NE(raisedExceptionReason(c.body).find(c.condition), std::string::npos) << c.condition;
    }
    EXPECT_EQ(loose->getContainingCurve(), nullptr);
    // Two points give one segment, and it stays the only one.
    EXPECT_EQ(segmentCount(), 1);
}

// Moves with neighbours

class WBBezierSegmentMoveTest : public WBBezierCurveFixture {
protected:
    // Three straight lines from (0,0) to (3,3), each with controls at thirds; their points become
    // the baseline for every test below.
    void SetUp() override
    {
        WBBezierCurveFixture::SetUp();
        appendLines({ { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.0, 2.0 }, { 3.0, 3.0 } });
        for (int32_t i = 0; i < 3; i++)
            before.push_back(pointsOf(segmentAt(i)));
    }
    // The default tolerance of 0 means a refused move must restore the exact doubles.
    void expectUnchanged(std::initializer_list<int32_t> indexes, double tolerance = 0.0)
    {
        for (int32_t i : indexes)
            expectSamePoints(pointsOf(segmentAt(i)), before[static_cast<size_t>(i)], tolerance);
    }
    // The expected place of a baseline point after it is moved by (dx, dy).
    WBBezierPoint moved(int32_t segment, int32_t point, double dx, double dy)
    {
        const WBBezierPoint p = before[static_cast<size_t>(segment)][static_cast<size_t>(point)];
        return WBBezierPoint { p.x + dx, p.y + dy };
    }

    std::vector<WBPoints> before;
};

TEST_F(WBBezierSegmentMoveTest, MovingAStartPointDragsThePreviousEndAndItsControl)
{
    // Point 0 is the start: it and its control move by 0.1, and so do the previous segment's end
    // and end control, while segment 2 keeps its points.
    ASSERT_TRUE(segmentAt(1)->movePointBy(0.1, 0.0, 0));
    expectSamePoints(pointsOf(segmentAt(0)), { before[0][0], before[0][1], moved(0, 2, 0.1, 0.0), moved(0, 3, 0.1, 0.0) }, 1e-15);
    expectSamePoints(pointsOf(segmentAt(1)), { moved(1, 0, 0.1, 0.0), moved(1, 1, 0.1, 0.0), before[1][2], before[1][3] }, 1e-15);
    expectUnchanged({ 2 });
}

TEST_F(WBBezierSegmentMoveTest, MovingAnEndPointDragsTheNextStartAndItsControl)
{
    // Point 3 is the end: it and its end control move by -0.1 in y and take segment 2's start and
    // start control with them.
    ASSERT_TRUE(segmentAt(1)->movePointBy(0.0, -0.1, 3));
    expectSamePoints(pointsOf(segmentAt(1)), { before[1][0], before[1][1], moved(1, 2, 0.0, -0.1), moved(1, 3, 0.0, -0.1) }, 1e-15);
    expectSamePoints(pointsOf(segmentAt(2)), { moved(2, 0, 0.0, -0.1), moved(2, 1, 0.0, -0.1), before[2][2], before[2][3] }, 1e-15);
    expectUnchanged({ 0 });
}

TEST_F(WBBezierSegmentMoveTest, MovingAControlAtASmoothJointTurnsTheNeighboursArmAndKeepsItsLength)
{
    struct Case {
        int32_t index;         // the control moved on the middle segment
        int32_t neighbour;     // the segment whose arm turns
        int32_t neighbourArm;  // its control point
        int32_t joint;         // its point at the joint
    };
    // Moving control 1 of the middle segment turns segment 0's control 2 about the joint at its
    // point 3; moving control 2 turns segment 2's control 1 about its point 0.
    const Case cases[] { { 1, 0, 2, 3 }, { 2, 2, 1, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        WBBezierSegment* middle = segmentAt(1);
        WBBezierSegment* neighbour = segmentAt(c.neighbour);
        // The neighbour's arm length before the move, which the turn must keep.
        const double length = distance(neighbour->getPointAtIndex(c.joint), neighbour->getPointAtIndex(c.neighbourArm));
        ASSERT_TRUE(middle->movePointBy(0.05, 0.1, c.index));
        const WBBezierPoint joint = middle->getPointAtIndex(c.index == 1 ? 0 : 3);
        const double ownDirection = armDirection(joint, middle->getPointAtIndex(c.index));
        const WBBezierPoint arm = neighbour->getPointAtIndex(c.neighbourArm);
        EXPECT_NEAR(distance(joint, arm), length, 1e-12);
        // The neighbour's arm points exactly opposite the moved arm: the difference of the
        // directions minus π is a whole number of turns.
        EXPECT_NEAR(std::remainder(armDirection(joint, arm) - ownDirection - kPi, 2.0 * kPi), 0.0, 1e-12);
        // Moves back so that the second case starts from the baseline.
        middle->movePointBy(-0.05, -0.1, c.index);
    }
}

TEST_F(WBBezierSegmentMoveTest, MovingAControlAtAJointThatIsNotSmoothLeavesTheNeighbourAlone)
{
    // With the start joint unsmooth the start control moves alone, and neither neighbour changes.
    segmentAt(1)->_setStartPointSmooth(false);
    ASSERT_TRUE(segmentAt(1)->movePointBy(0.05, 0.1, 1));
    expectUnchanged({ 0, 2 });
}

TEST_F(WBBezierSegmentMoveTest, AMoveThatBreaksTheCurveIsRefusedAndRestoresEveryPointUnlessChecksAreOff)
{
    struct Case {
        bool checkingEnabled;
        bool checksMoves;
        bool accepted;
    };
    // Only with both switches on is the move refused; turning either one off lets it through.
    const Case cases[] { { true, true, false }, { false, true, true }, { true, false, true }, { false, false, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.checkingEnabled << c.checksMoves);
        WBBezierSegment* middle = segmentAt(1);
        middle->setMoveCheckingEnabled(c.checkingEnabled);
        middle->setChecksMoves(c.checksMoves);
        // Past the next segment's end: that segment would run backwards in played time.
        EXPECT_EQ(middle->movePointBy(1.5, 0.0, 3), c.accepted);
        // Checking is turned off for the way back, so the return from a shape that runs backwards
        // is not judged.
        if (c.accepted) {
            EXPECT_NEAR(middle->getEndPoint().x, 3.5, 1e-12);
            middle->setMoveCheckingEnabled(false);
            middle->movePointBy(-1.5, 0.0, 3);
        } else {
            expectUnchanged({ 0, 1, 2 });
        }
        // Both switches go back on for the next case, and the round trip must land within 1e-12 of
        // the baseline.
        middle->setMoveCheckingEnabled(true);
        middle->setChecksMoves(true);
        expectUnchanged({ 0, 1, 2 }, 1e-12);
    }
}

TEST_F(WBBezierSegmentMoveTest, ARefusedMoveOfTheFirstSegmentIsCheckedOnItsNeighbourToo)
{
    // The first segment stays monotonic; its neighbour would fold back.
    EXPECT_FALSE(segmentAt(0)->movePointBy(1.5, 0.5, 3));
    // The end (1,1) moved by (1.5, 0.5) would sit at (2.5, 1.5), past segment 1's end x of 2, so
    // the whole move, including segment 1's start, is undone.
    expectUnchanged({ 0, 1, 2 });
}

TEST_F(WBBezierSegmentMoveTest, AnUnknownPointIndexMovesNothing)
{
    // Indexes 0 to 3 name the points; 4 names none of them, yet the move answers true.
    EXPECT_TRUE(segmentAt(1)->movePointBy(1.0, 1.0, 4));
    expectUnchanged({ 0, 1, 2 });
}

TEST_F(WBBezierSegmentMoveTest, AMoveAndItsRefusalAreUndoneAndRedoneThroughTheUndoManager)
{
    // Each segment is held by a handle inside a test document, whose undo manager records the
    // moves; the actions left from setup are cleared first.
    auto* document = QFAutorelease(QFNew<WBTestDocument>());
    std::vector<TRBezierTimeHandle*> handles;
    for (int32_t i = 0; i < 3; i++) {
        auto* handle = QFAutorelease(QFNew<TRBezierTimeHandle>());
        handle->_setBezierSegment(segmentAt(i));
        handle->_setSuperobject(document);
        handles.push_back(handle);
    }
    QFUndoManager* manager = document->getUndoManager();
    manager->removeAllActions();

    ASSERT_TRUE(segmentAt(1)->movePointBy(0.1, 0.05, 0));
    // The refused move restores the points, and the frame closed below holds both the accepted
    // move and the refusal.
    ASSERT_FALSE(segmentAt(1)->movePointBy(5.0, 0.0, 0));
    const WBPoints movedFirst = pointsOf(segmentAt(0));
    const WBPoints movedMiddle = pointsOf(segmentAt(1));
    manager->closeFrame();

    // Undo takes all three segments back to the baseline; redo brings back the accepted move and
    // leaves segment 2 alone.
    manager->undo();
    expectUnchanged({ 0, 1, 2 });
    manager->redo();
    expectSamePoints(pointsOf(segmentAt(0)), movedFirst);
    expectSamePoints(pointsOf(segmentAt(1)), movedMiddle);
    expectUnchanged({ 2 });
    // Cleared so that the manager holds no actions after the test.
    manager->removeAllActions();
}

TEST_F(WBBezierSegmentMoveTest, SmoothingAJointPutsBothArmsOnOneLineSquareToTheOuterControlsBisector)
{
    WBBezierSegment* first = segmentAt(0);
    WBBezierSegment* next = segmentAt(1);
    // Makes a joint at (1,1) between segments 0 and 1 whose arms point to (0.9,0.7) and (1.4,1.1),
    // not on one line; the outer controls sit at (0.5,1.0) and (1.5,2.0).
    first->setStartControlPoint(0.5, 1.0);
    first->setEndPoint(1.0, 1.0);
    next->setEndControlPoint(1.5, 2.0);
    first->setEndControlPoint(0.9, 0.7);
    next->setStartControlPoint(1.4, 1.1);
    // Both arms take the shorter of the two former lengths.
    const double arm = std::min(first->getEndArmLength(), next->getStartArmLength());
    const WBBezierPoint joint = first->getEndPoint();
    // d = π, toward (0.5, 1.0), and e = atan2(1, 0.5) ≈ 1.107, so the bisector below is about
    // 2.124.
    const double d = armDirection(joint, first->getStartControlPoint());
    const double e = armDirection(joint, next->getEndControlPoint());

    // The first segment answers false; the second smooths the joint it shares with the first and
    // answers true.
    EXPECT_FALSE(first->smoothJoint(false));
    EXPECT_TRUE(next->smoothJoint(false));
    const WBBezierPoint back = first->getEndControlPoint();
    const WBBezierPoint forward = next->getStartControlPoint();
    EXPECT_NEAR(distance(joint, back), arm, 1e-12);
    EXPECT_NEAR(distance(joint, forward), arm, 1e-12);
    EXPECT_NEAR(back.x + forward.x, 2.0 * joint.x, 1e-12);
    EXPECT_NEAR(back.y + forward.y, 2.0 * joint.y, 1e-12);
    // Square to the bisector of the outer controls, and the back arm on the side of this segment.
    const double bisector = (d + e) / 2.0;
    EXPECT_NEAR((forward.x - joint.x) * std::cos(bisector) + (forward.y - joint.y) * std::sin(bisector), 0.0, 1e-12);
    EXPECT_GT((back.x - joint.x) * std::cos(d) + (back.y - joint.y) * std::sin(d), 0.0);
    // Segment 2 answers false when called with true.
    EXPECT_FALSE(segmentAt(2)->smoothJoint(true));
}

// Moving a start along the curve

TEST_F(WBBezierSegmentMoveTest, MovingAStartToASourceTimeInsideThePreviousSegmentKeepsBothLinesStraight)
{
    // 0.5 lies in segment 0, which is cut back to end at (0.5, 0.5); segment 1 starts there and
    // keeps its end, both staying straight with controls at thirds, within the search tolerance.
    ASSERT_TRUE(segmentAt(1)->moveStartToSourceTime(0.5, 0.00002));
    expectSamePoints(pointsOf(segmentAt(0)), { { { 0.0, 0.0 }, { 1.0 / 6.0, 1.0 / 6.0 }, { 1.0 / 3.0, 1.0 / 3.0 }, { 0.5, 0.5 } } }, 1e-4);
    expectSamePoints(pointsOf(segmentAt(1)), { { { 0.5, 0.5 }, { 1.0, 1.0 }, { 1.5, 1.5 }, { 2.0, 2.0 } } }, 1e-4);
    expectUnchanged({ 2 });
}

TEST_F(WBBezierSegmentMoveTest, MovingAStartToASourceTimeInsideItsOwnSegmentShortensThePreviousOne)
{
    // 1.5 lies in the middle segment itself: segment 0 is stretched to end at (1.5, 1.5) with
    // controls at 0.5 and 1.0, and segment 1 runs from 1.5 to 2.0 with controls at 1.5 + 1/6 and
    // 1.5 + 1/3.
    ASSERT_TRUE(segmentAt(1)->moveStartToSourceTime(1.5, 0.00002));
    expectSamePoints(pointsOf(segmentAt(0)), { { { 0.0, 0.0 }, { 0.5, 0.5 }, { 1.0, 1.0 }, { 1.5, 1.5 } } }, 1e-4);
    expectSamePoints(pointsOf(segmentAt(1)), { { { 1.5, 1.5 }, { 1.0 + 2.0 / 3.0, 1.0 + 2.0 / 3.0 }, { 1.0 + 5.0 / 6.0, 1.0 + 5.0 / 6.0 }, { 2.0, 2.0 } } }, 1e-4);
}

TEST_F(WBBezierSegmentMoveTest, MovingAStartToItsOwnOrAnUnreachableSourceTimeIsRefused)
{
    // 1.0 is its own start, 0.0 the curve's start, 2.0 its own end, -0.5 and 7.0 lie beyond the
    // curve, and NaN is no time at all; each is refused and nothing moves.
    for (double y : { 1.0, -0.5, 0.0, 2.0, 7.0, std::nan("") })
        EXPECT_FALSE(segmentAt(1)->moveStartToSourceTime(y, 0.00002)) << y;
    expectUnchanged({ 0, 1, 2 });
}

TEST_F(WBBezierSegmentMoveTest, TheSearchForASourceTimeEndsAlsoWhenNoToleranceCanBeMet)
{
    // A tolerance of 0.0 can never be met, yet the search ends, and the start lands within 1e-12
    // of 1.25.
    ASSERT_TRUE(segmentAt(1)->moveStartToSourceTime(1.25, 0.0));
    EXPECT_NEAR(segmentAt(1)->getStartPoint().y, 1.25, 1e-12);
    // After the move segment 1 runs straight from 1.25 to 2.0, so 1.75 lies at (1.75 - 1.25) /
    // 0.75 = 2/3; a negative tolerance also ends the search.
    EXPECT_NEAR(segmentAt(1)->findParameterForSourceTime(1.75, -1.0), 2.0 / 3.0, 1e-12);
}

TEST(WBBezierSegmentTest, MovingTheStartOfALooseSegmentStaysOnItsLine)
{
    WBBezierSegment* segment = makeSegment({ { { 0.0, 0.0 }, { 2.0 / 3.0, 2.0 / 3.0 }, { 4.0 / 3.0, 4.0 / 3.0 }, { 2.0, 2.0 } } });
    // Without a previous segment only this segment changes: it starts at (0.5, 0.5) with controls
    // at thirds toward (2, 2). Moving the start to its own end, 2.0, is refused.
    ASSERT_TRUE(segment->moveStartToSourceTime(0.5, 0.00002));
    expectSamePoints(pointsOf(segment), { { { 0.5, 0.5 }, { 1.0, 1.0 }, { 1.5, 1.5 }, { 2.0, 2.0 } } }, 1e-4);
    EXPECT_FALSE(segment->moveStartToSourceTime(2.0, 0.00002));
}

TEST(WBBezierSegmentTest, APreviousSegmentWithoutChordKeepsItsArmLengthsWhenTheStartMoves)
{
    auto* curve = QFAutorelease(QFNew<WBBezierCurve>());
    // A loop that ends where it starts: nothing to take a share of.
    WBBezierSegment* loop = makeSegment({ { { 1.0, 1.0 }, { 1.1, 1.05 }, { 0.9, 0.95 }, { 1.0, 1.0 } } });
    WBBezierSegment* segment = makeSegment({ { { 1.0, 1.0 }, { 5.0 / 3.0, 5.0 / 3.0 }, { 7.0 / 3.0, 7.0 / 3.0 }, { 3.0, 3.0 } } });
    loop->appendToCurve(curve);
    segment->appendToCurve(curve);
    // The loop's arm lengths before the move, which it must keep since it has no chord.
    const double startArm = loop->getStartArmLength();
    const double endArm = loop->getEndArmLength();
    ASSERT_TRUE(segment->moveStartToSourceTime(2.0, 0.00002));
    for (const WBBezierPoint& point : pointsOf(loop)) {
        EXPECT_TRUE(std::isfinite(point.x));
        EXPECT_TRUE(std::isfinite(point.y));
    }
    EXPECT_NEAR(loop->getStartArmLength(), startArm, 1e-12);
    EXPECT_NEAR(loop->getEndArmLength(), endArm, 1e-12);
    // The loop's end follows the new start to x 2.0, within the search tolerance.
    EXPECT_NEAR(loop->getEndPoint().x, 2.0, 1e-4);
    curve->removeAllSegments();
}

// Splitting

TEST(WBBezierSegmentTest, SplittingALineCutsItAtTheParameterWithArmsWithinTheirLimits)
{
    WBBezierSegment* segment = makeSegment({ { { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.0, 2.0 }, { 3.0, 3.0 } } });
    // Each half has a chord of 1.5√2; 0.3 of it gives an arm of 0.45√2, a step of 0.45 along each
    // axis.
    const double arm = 0.3 * 1.5 * std::numbers::sqrt2;
    const double step = arm / std::numbers::sqrt2;
    WBBezierSegment* second = segment->splitAt(0.5, 0.3, 0.3, 10.0, 10.0);
    ASSERT_NE(second, nullptr);
    expectSamePoints(pointsOf(segment), { { { 0.0, 0.0 }, { step, step }, { 1.5 - step, 1.5 - step }, { 1.5, 1.5 } } }, 1e-12);
    expectSamePoints(pointsOf(second), { { { 1.5, 1.5 }, { 1.5 + step, 1.5 + step }, { 3.0 - step, 3.0 - step }, { 3.0, 3.0 } } }, 1e-12);
    EXPECT_TRUE(segment->isEndPointSmooth());
    EXPECT_TRUE(second->isStartPointSmooth());
    EXPECT_TRUE(second->isEndPointSmooth());
    // The second part comes back loose, in no curve.
    EXPECT_EQ(second->getContainingCurve(), nullptr);

    // The maxima hold the arms short.
    WBBezierSegment* capped = makeSegment({ { { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.0, 2.0 }, { 3.0, 3.0 } } });
    // The last two arguments cap the start and end arms of both parts at 0.1 and 0.2, below the
    // 0.45√2 they would get otherwise.
    WBBezierSegment* rest = capped->splitAt(0.5, 0.3, 0.3, 0.1, 0.2);
    EXPECT_NEAR(capped->getStartArmLength(), 0.1, 1e-12);
    EXPECT_NEAR(capped->getEndArmLength(), 0.2, 1e-12);
    EXPECT_NEAR(rest->getStartArmLength(), 0.1, 1e-12);
    EXPECT_NEAR(rest->getEndArmLength(), 0.2, 1e-12);
}

TEST(WBBezierSegmentTest, SplittingACurveKeepsItsPointAndASmoothJoint)
{
    WBBezierSegment* segment = makeSegment({ { { 0.0, 0.0 }, { 0.1, 0.6 }, { 0.5, 1.0 }, { 2.0, 1.2 } } });
    // The point at t = 0.4, taken before the split, where both parts must meet.
    const WBBezierPoint cut = segment->getPointAt(0.4);
    WBBezierSegment* second = segment->splitAt(0.4, 0.3, 0.3, 10.0, 10.0);
    EXPECT_NEAR(segment->getEndPoint().x, cut.x, 1e-12);
    EXPECT_NEAR(second->getStartPoint().y, cut.y, 1e-12);
    EXPECT_NEAR(second->getEndPoint().x, 2.0, 1e-12);
    const double back = armDirection(cut, segment->getEndControlPoint());
    const double forward = armDirection(cut, second->getStartControlPoint());
    // The arms at the cut point in opposite directions, so the joint is smooth.
    EXPECT_NEAR(std::remainder(forward - back - kPi, 2.0 * kPi), 0.0, 1e-12);
    EXPECT_TRUE(segment->isMonotonic());
    EXPECT_TRUE(second->isMonotonic());
}

// Random shapes: the search in played time inverts evaluation.

TEST(WBBezierSegmentTest, SourceTimeAtPlayedTimeInvertsEvaluationOnRandomMonotonicSegments)
{
    // Fixed seed, so every run draws the same shapes.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t shape = 0; shape < 200; shape++) {
        // Sizes from 0.05 to 2.05; dy is the rise of the shape and scales the tolerance below.
        const double dx = 0.05 + 2.0 * unit(random);
        const double dy = 0.05 + 2.0 * unit(random);
        double a = unit(random), b = unit(random), c = unit(random), d = unit(random);
        if (a > b)
            std::swap(a, b);
        if (c > d)
            std::swap(c, d);
        // Controls in order along both axes: both times grow along the whole segment.
        const WBPoints points { { { 1.0, 2.0 }, { 1.0 + a * dx, 2.0 + c * dy }, { 1.0 + b * dx, 2.0 + d * dy }, { 1.0 + dx, 2.0 + dy } } };
        WBBezierSegment* segment = makeSegment(points);
        for (int32_t sample = 0; sample < 10; sample++) {
            const WBBezierPoint point = segment->getPointAt(unit(random));
            // 22 evaluations pin t to 2^-22; the steepest slope of these shapes bounds the rest.
            EXPECT_NEAR(segment->getYForX(point.x, 1e-9), point.y, 3.0 * dy * std::ldexp(1.0, -21));
        }
    }
}

} // namespace FENNIC_TEST_UNIT
