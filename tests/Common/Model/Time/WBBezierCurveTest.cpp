/*
 * Tests of a curve built from Bezier segments, where x is played time and y is source time. The
 * curve is driven only through its public calls: resetting to an identity line, finding source
 * time for a played time, hit tests, splitting and joining. Segments come from the shared fixture,
 * whose appendLines turns consecutive points into straight segments with controls at thirds. Each
 * test checks both the curve's segment order and the curve link each segment keeps, so insertions
 * and removals must keep the two in step.
 */
#include "Common/Model/Time/WBBezierCurve.h"

#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace FENNIC_TEST_UNIT {

using WBBezierCurveTest = WBBezierCurveFixture;

TEST_F(WBBezierCurveTest, ResetToIdentityReplacesTheSegmentsByThreeLinesOfYEqualsX)
{
    appendLines({ { 5.0, 1.0 }, { 6.0, 9.0 } });
    WBBezierSegment* old = segmentAt(0);
    // Retained so the old segment outlives its removal and its curve link can still be read; it is
    // released once that is checked.
    old->retain();
    curve->resetToIdentity(2.0);
    EXPECT_EQ(old->getContainingCurve(), nullptr);
    old->release();
    ASSERT_EQ(segmentCount(), 3);
    // resetToIdentity(2.0) gives three lines y = x of width 2 from -2 to 4, each with controls at
    // thirds; the first is (-2,-2), (-4/3,-4/3), (-2/3,-2/3), (0,0).
    const double ends[] = { -2.0, 0.0, 2.0, 4.0 };
    for (int32_t i = 0; i < 3; i++) {
        const double a = ends[i], b = ends[i + 1];
        expectSamePoints(pointsOf(segmentAt(i)), { { { a, a }, { a + (b - a) / 3.0, a + (b - a) / 3.0 }, { a + 2.0 * (b - a) / 3.0, a + 2.0 * (b - a) / 3.0 }, { b, b } } },
                         1e-15);
        EXPECT_EQ(segmentAt(i)->getContainingCurve(), curve);
    }
}

TEST_F(WBBezierCurveTest, SourceTimeAtPlayedTimeHoldsTheEndsOutsideTheCurve)
{
    // An empty curve answers 0.0 before any segment exists.
    EXPECT_EQ(curve->getYForX(1.0, 0.00001), 0.0);
    appendLines({ { 0.0, 1.0 }, { 1.0, 3.0 }, { 3.0, 4.0 } });
    struct Case {
        double x;
        double expected;
    };
    // Three lines join (0,1), (1,3) and (3,4); x below 0 answers the start y 1.0, x past 3 the end
    // y 4.0, and x = 2 falls half-way along the third line, giving 3.5.
    const Case cases[] { { -1.0, 1.0 }, { 0.0, 1.0 }, { 0.5, 2.0 }, { 1.0, 3.0 }, { 2.0, 3.5 }, { 3.0, 4.0 }, { 8.0, 4.0 } };
    for (const Case& c : cases)
        EXPECT_NEAR(curve->getYForX(c.x, 1e-9), c.expected, 1e-6) << c.x;
}

TEST_F(WBBezierCurveTest, HitTestAnswersTheFirstSegmentWithAPointNearby)
{
    appendLines({ { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.0, 2.0 } });
    // Preset to 7 so the test shows that hitTest writes the index on every call, with -1 on a
    // miss.
    int32_t index = 7;
    // The joint is the first segment's end before it is the second's start.
    EXPECT_EQ(curve->hitTest(0.01, 1.0, 1.005, &index), segmentAt(0));
    EXPECT_EQ(index, 3);
    // (2 - 1/3, 2 - 1/3) is the end control of the second line, which runs from (1,1) to (2,2)
    // with controls at thirds, so the index is 2.
    EXPECT_EQ(curve->hitTest(0.01, 2.0 - 1.0 / 3.0, 2.0 - 1.0 / 3.0, &index), segmentAt(1));
    EXPECT_EQ(index, 2);
    // The nearest stored point, (2/3, 2/3) on the first line, is about 0.17 away, well beyond the
    // tolerance of 0.01.
    EXPECT_EQ(curve->hitTest(0.01, 0.5, 0.7, &index), nullptr);
    EXPECT_EQ(index, -1);
}

TEST_F(WBBezierCurveTest, SplittingAtASourceTimeInsertsTheSecondPartAfterTheSplitSegment)
{
    curve->resetToIdentity(3.0);
    // After the reset the segments span -3..0, 0..3 and 3..6; source time 1.0 falls in the middle
    // one, which keeps the first part and gets the second inserted right after it, at index 2.
    WBBezierSegment* second = curve->splitAtSourceTime(1.0, 0.00002, 0.3, 0.3, 1.0, 1.0);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(segmentCount(), 4);
    EXPECT_EQ(segmentAt(2), second);
    EXPECT_EQ(second->getContainingCurve(), curve);
    // The cut comes from a search with the given tolerance, so its y is only near 1.0, while the
    // two parts share their x exactly.
    EXPECT_NEAR(segmentAt(1)->getEndPoint().y, 1.0, 0.00002);
    EXPECT_EQ(segmentAt(1)->getEndPoint().x, second->getStartPoint().x);
    EXPECT_EQ(second->getEndPoint().y, 3.0);
    EXPECT_EQ(segmentAt(1)->getNextSegment(), second);

    // -3.0 is the curve's own start, -7.0 lies before it and 6.5 after its end at 6; each answers
    // null and the count stays at 4.
    for (double y : { -3.0, -7.0, 6.5 })
        EXPECT_EQ(curve->splitAtSourceTime(y, 0.00002, 0.3, 0.3, 1.0, 1.0), nullptr) << y;
    EXPECT_EQ(segmentCount(), 4);
}

TEST_F(WBBezierCurveTest, JoiningARunOfNeighboursMakesOneSegmentFromItsStartToItsEnd)
{
    appendLines({ { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.0, 2.0 }, { 3.0, 3.0 }, { 4.0, 4.0 } });
    WBBezierSegment* first = segmentAt(0);
    WBBezierSegment* runStart = segmentAt(1);
    WBBezierSegment* runEnd = segmentAt(2);
    WBBezierSegment* last = segmentAt(3);
    // Joins segments 1 and 2, the run from (1,1) to (3,3); both leave the curve and the joined
    // segment takes their place between first and last.
    WBBezierSegment* joined = curve->joinSegments(QFList::createWithObjects(runStart, runEnd));
    ASSERT_NE(joined, nullptr);
    ASSERT_EQ(segmentCount(), 3);
    EXPECT_EQ(segmentAt(0), first);
    EXPECT_EQ(segmentAt(1), joined);
    EXPECT_EQ(segmentAt(2), last);
    EXPECT_EQ(runStart->getContainingCurve(), nullptr);
    EXPECT_EQ(runEnd->getContainingCurve(), nullptr);
    // Arms of half the run's arm lengths, in the outer arms' directions.
    const double step = 2.0 / 3.0;
    expectSamePoints(pointsOf(joined), { { { 1.0, 1.0 }, { 1.0 + step, 1.0 + step }, { 3.0 - step, 3.0 - step }, { 3.0, 3.0 } } }, 1e-12);
}

TEST_F(WBBezierCurveTest, JoiningTheWholeCurveByItsOwnListLeavesOneSegment)
{
    appendLines({ { 0.0, 0.0 }, { 1.0, 2.0 }, { 2.0, 3.0 } });
    // The list passed is the one the curve answers for its own segments; the run from (0,0) to
    // (2,3) becomes one segment with those ends.
    WBBezierSegment* joined = curve->joinSegments(curve->getBezierSegments());
    ASSERT_NE(joined, nullptr);
    ASSERT_EQ(segmentCount(), 1);
    EXPECT_EQ(joined->getStartPoint().y, 0.0);
    EXPECT_EQ(joined->getEndPoint().y, 3.0);
}

TEST_F(WBBezierCurveTest, JoiningAnythingButARunOfNeighboursInCurveOrderAnswersNullAndChangesNothing)
{
    appendLines({ { 0.0, 0.0 }, { 1.0, 1.0 }, { 2.0, 2.0 }, { 3.0, 3.0 }, { 4.0, 4.0 } });
    WBBezierSegment* a = segmentAt(0);
    WBBezierSegment* b = segmentAt(1);
    WBBezierSegment* c = segmentAt(2);
    // Each list breaks one rule, and after each call the curve must still hold its four segments
    // with a first; makeSegment({}) gives a segment that belongs to no curve.
    QFList* lists[] {
        QFList::createWithObjects(a, c),                          // not neighbours
        QFList::createWithObjects(b, a),                          // not in curve order
        QFList::createWithObjects(c, makeSegment({})),           // a segment of no curve
        QFList::createWithObjects(makeSegment({}), a),            // starts outside the curve
        QFList::createWithObjects(c, segmentAt(3), a),            // runs past the end
        QFAutorelease(QFNew<QFList>()),                           // empty
    };
    for (QFList* list : lists) {
        EXPECT_EQ(curve->joinSegments(list), nullptr);
        EXPECT_EQ(segmentCount(), 4);
        EXPECT_EQ(segmentAt(0), a);
    }
    // A null list also answers null.
    EXPECT_EQ(curve->joinSegments(nullptr), nullptr);
}

TEST_F(WBBezierCurveTest, SourceTimeAtPlayedTimeInvertsEvaluationOnRandomMonotonicCurves)
{
    // Fixed seed, so every run draws the same shapes.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t shape = 0; shape < 20; shape++) {
        curve->removeAllSegments();
        WBBezierPoint start { -1.0, 0.5 };
        for (int32_t i = 0; i < 8; i++) {
            // Widths and heights are at least 0.05 and each pair of control fractions is sorted,
            // so every segment rises in both times; each starts at the previous end, so the curve
            // has no gaps.
            const double dx = 0.05 + unit(random);
            const double dy = 0.05 + unit(random);
            double a = unit(random), b = unit(random), c = unit(random), d = unit(random);
            if (a > b)
                std::swap(a, b);
            if (c > d)
                std::swap(c, d);
            WBBezierSegment* segment = makeSegment({ { start, { start.x + a * dx, start.y + c * dy }, { start.x + b * dx, start.y + d * dy }, { start.x + dx, start.y + dy } } });
            segment->appendToCurve(curve);
            start = segment->getEndPoint();
        }
        for (int32_t sample = 0; sample < 20; sample++) {
            // unit never reaches 1, so the index already lies in 0 to 7; the modulo keeps it there
            // in any case.
            WBBezierSegment* segment = segmentAt(static_cast<int32_t>(unit(random) * 8.0) % 8);
            const WBBezierPoint point = segment->getPointAt(unit(random));
            // dy is below 1.05, and a cubic whose controls rise in order has a slope in t of at
            // most three times its rise, so 3 * 1.05 * 2^-21 bounds the y error left by the
            // parameter search.
            EXPECT_NEAR(curve->getYForX(point.x, 1e-9), point.y, 3.0 * 1.05 * std::ldexp(1.0, -21));
        }
    }
}

} // namespace FENNIC_TEST_UNIT
