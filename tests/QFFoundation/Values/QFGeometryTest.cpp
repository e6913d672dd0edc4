/*
 * Checks the QFGeometry rectangle and point functions, which treat a rectangle as a block of
 * pixels with inclusive edges: columns x to x + width - 1 and rows y to y + height - 1. pixelsOf
 * lists those pixels as a set, and a randomised test checks intersection, containment, union and
 * point tests against set operations on them. The fixed cases cover normalising negative extents,
 * edges that only touch, empty rectangles in unions, float rounding of edges, and the centring,
 * expanding, negating and equality helpers.
 */
#include "QFFoundation/Values/QFGeometry.h"
#include "Values/QFValueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

namespace FENNIC_TEST_UNIT {

namespace {

// The intersection of rectangles that share no pixel comes back as this all-zero rectangle.
constexpr QFRect kZero { 0, 0, 0, 0 };

// The pixels a rectangle with whole-number fields covers: columns x .. x + w - 1, rows y .. y + h - 1.
std::set<std::pair<int, int>> pixelsOf(QFRect r)
{
    std::set<std::pair<int, int>> pixels;
    // int() cuts toward zero, so this is exact only for whole-number fields; a width or height of
    // 0 or less gives an empty set.
    for (int x = int(r.x); x < int(r.x + r.width); x++)
        for (int y = int(r.y); y < int(r.y + r.height); y++)
            pixels.insert({ x, y });
    return pixels;
}

} // namespace

TEST(QFGeometry, NormalizedRectsHavePositiveExtent)
{
    // A width of -5 at x 10 becomes x 10 - 5 + 1 = 6, width 5, so column 10 is still covered; a
    // height of -3 at y 10 becomes y 8.
    EXPECT_EQ(fieldsOf(QFMakeNormalizedRect(10, 10, -5, 3)), fieldsOf(QFRect { 6, 10, 5, 3 }));
    EXPECT_EQ(fieldsOf(QFMakeNormalizedRect(10, 10, 5, -3)), fieldsOf(QFRect { 10, 8, 5, 3 }));
    EXPECT_EQ(fieldsOf(QFMakeNormalizedRect(1, 2, 3, 4)), fieldsOf(QFRect { 1, 2, 3, 4 }));
    // The normalised rectangle covers the same pixels, counted back from x.
    EXPECT_EQ(pixelsOf(QFMakeNormalizedRect(10, 10, -5, -3)), pixelsOf(QFRect { 6, 8, 5, 3 }));
}

TEST(QFGeometry, PointsOnTheInclusiveEdgesAreInside)
{
    struct Case {
        QFPoint point;
        bool inside;
    };
    const QFRect r { 0, 0, 10, 10 };
    // The last column's left edge is 9, so 9.5 is outside while 8.75 is inside; -0.5 lies before
    // the first column.
    const Case cases[] = {
        { { 0, 0 }, true },    { { 9, 0 }, true },     { { 0, 9 }, true },  { { 9, 9 }, true },
        { { 10, 0 }, false },  { { 0, 10 }, false },   { { -1, 5 }, false }, { { 5, -0.5f }, false },
        { { 9.5f, 5 }, false }, // beyond the last column's left edge
        { { 8.75f, 5 }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFPointInRect(c.point, r), c.inside) << c.point.x << "," << c.point.y;
    EXPECT_FALSE(QFPointInRect({ 0, 0 }, { 0, 0, 0, 10 })) << "an empty rectangle holds no point";
}

TEST(QFGeometry, ContainmentComparesInclusiveEdges)
{
    struct Case {
        QFRect inner;
        bool contained;
    };
    // Containment compares the inner left and top edges with the outer ones, and the inner right
    // and bottom edges (x + width - 1) with 9.
    const QFRect outer { 0, 0, 10, 10 };
    const Case cases[] = {
        { { 0, 0, 10, 10 }, true }, { { 9, 9, 1, 1 }, true },    { { 9, 9, 2, 1 }, false },
        { { -1, 0, 5, 5 }, false }, { { 2, 3, 4, 5 }, true },    { { 0, 0, 10, 11 }, false },
        { { 10, 0, 1, 5 }, false },
        { { 10, 0, 0, 5 }, true }, // an empty rectangle is judged by its edges alone: its right edge is 9
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFRectContainsRect(outer, c.inner), c.contained)
            << c.inner.x << "," << c.inner.y << "," << c.inner.width << "," << c.inner.height;
}

TEST(QFGeometry, RectanglesThatOnlyTouchDoNotIntersect)
{
    const QFRect a { 0, 0, 10, 10 };
    // The right edge of a is 9, so a rectangle starting at column 10 shares no pixel.
    EXPECT_FALSE(QFRectsIntersect(a, { 10, 0, 5, 5 }));
    EXPECT_EQ(fieldsOf(QFIntersectionRect(a, { 10, 0, 5, 5 })), fieldsOf(kZero));
    EXPECT_FALSE(QFRectsIntersect(a, { 0, 10, 5, 5 }));
    EXPECT_FALSE(QFRectsIntersect({ 10, 0, 5, 5 }, a));
    // One shared column is an intersection.
    EXPECT_TRUE(QFRectsIntersect(a, { 9, 0, 5, 5 }));
    EXPECT_EQ(fieldsOf(QFIntersectionRect(a, { 9, 0, 5, 5 })), fieldsOf(QFRect { 9, 0, 1, 5 }));
    // The overlap of columns 5 to 9 and rows 5 to 9 is 5 wide and 5 high.
    EXPECT_EQ(fieldsOf(QFIntersectionRect(a, { 5, 5, 10, 10 })), fieldsOf(QFRect { 5, 5, 5, 5 }));
}

TEST(QFGeometry, EmptyRectanglesDropOutOfUnions)
{
    struct Case {
        QFRect a;
        QFRect b;
        QFRect expected;
    };
    // A rectangle with a width or height of 0 or less is left out of the union; when both are
    // empty the result is all zeros. For the last case the right edge is max(-4, 0) = 0, so the
    // width is 0 - (-5) + 1 = 6.
    const Case cases[] = {
        { { 0, 0, 10, 10 }, { 20, 5, 5, 5 }, { 0, 0, 25, 10 } },
        { { 0, 0, 10, 10 }, { 0, 0, 0, 10 }, { 0, 0, 10, 10 } },
        { { 0, 0, 0, 10 }, { 3, 4, 5, 6 }, { 3, 4, 5, 6 } },
        { { 50, 50, 10, -1 }, { 3, 4, 5, 6 }, { 3, 4, 5, 6 } },   // negative height is empty too
        { { 50, 50, 0, 0 }, { -7, -7, -1, 8 }, { 0, 0, 0, 0 } },  // both empty
        { { -5, -5, 2, 2 }, { 0, 0, 1, 1 }, { -5, -5, 6, 6 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fieldsOf(QFUnionRect(c.a, c.b)), fieldsOf(c.expected));
}

TEST(QFGeometry, WholeNumberRectanglesAgreeWithTheirPixels)
{
    // A fixed seed repeats the same 3000 pairs. Positions from -6 to 6 with extents from 1 to 7
    // make overlaps common and never produce an empty rectangle.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> position(-6, 6);
    std::uniform_int_distribution<int> extent(1, 7);
    auto randomRect = [&] {
        return QFRect { float(position(random)), float(position(random)), float(extent(random)), float(extent(random)) };
    };
    for (int i = 0; i < 3000; i++) {
        const QFRect a = randomRect();
        const QFRect b = randomRect();
        const auto pa = pixelsOf(a);
        const auto pb = pixelsOf(b);
        std::set<std::pair<int, int>> common;
        // set_intersection needs sorted ranges, which std::set provides.
        std::set_intersection(pa.begin(), pa.end(), pb.begin(), pb.end(), std::inserter(common, common.end()));

        ASSERT_EQ(QFRectsIntersect(a, b), !common.empty());
        ASSERT_EQ(pixelsOf(QFIntersectionRect(a, b)), common);
        // std::includes is true when every pixel of b is also a pixel of a.
        ASSERT_EQ(QFRectContainsRect(a, b), std::includes(pa.begin(), pa.end(), pb.begin(), pb.end()));

        // The union is the smallest rectangle that covers both.
        const QFRect u = QFUnionRect(a, b);
        ASSERT_TRUE(QFRectContainsRect(u, a) && QFRectContainsRect(u, b));
        // The right and bottom edges are inclusive, so the covering width is max - min + 1.
        auto [minX, maxX] = std::minmax({ a.x, b.x, a.x + a.width - 1, b.x + b.width - 1 });
        auto [minY, maxY] = std::minmax({ a.y, b.y, a.y + a.height - 1, b.y + b.height - 1 });
        ASSERT_EQ(fieldsOf(u), fieldsOf(QFRect { minX, minY, maxX - minX + 1, maxY - minY + 1 }));

        const QFPoint p { float(position(random)), float(position(random)) };
        // The point has whole-number coordinates, so it is inside exactly when its pixel is in the
        // set.
        ASSERT_EQ(QFPointInRect(p, a), pa.count({ int(p.x), int(p.y) }) == 1);
    }
}

TEST(QFGeometry, EdgesAreComputedInFloat)
{
    // 2^24 + 1 is not a float: the right edge of a one-wide rectangle at 2^24 rounds to 2^24 - 1,
    // so the rectangle does not hold its own origin.
    const float big = 16777216.0f;
    EXPECT_FALSE(QFPointInRect({ big, 0 }, { big, 0, 1, 1 }));
    // With width 2 the edge is 2^24 + 2 - 1; 2^24 + 1 rounds to the even neighbour 2^24, so the
    // origin is held.
    EXPECT_TRUE(QFPointInRect({ big, 0 }, { big, 0, 2, 1 }));
}

TEST(QFGeometry, CentringExpandingNegatingAndEquality)
{
    // The centred origin is (100 - 20) / 2 = 40 and (50 - 10) / 2 = 20.
    EXPECT_EQ(fieldsOf(QFCenterSizeInRect({ 0, 0, 100, 50 }, { 20, 10 })), fieldsOf(QFRect { 40, 20, 20, 10 }));
    // A size larger than the rectangle gives a negative offset: (10 - 20) / 2 = -5.
    EXPECT_EQ(fieldsOf(QFCenterSizeInRect({ 0, 0, 10, 10 }, { 20, 5 })), fieldsOf(QFRect { -5, 2.5f, 20, 5 }));
    // Each side moves out by 2, so the origin drops by 2 and each extent grows by 4.
    EXPECT_EQ(fieldsOf(QFExpandRect({ 10, 10, 4, 4 }, 2)), fieldsOf(QFRect { 8, 8, 8, 8 }));
    // A negative amount shrinks the rectangle; 4 - 6 = -2 is kept and not clamped to zero.
    EXPECT_EQ(fieldsOf(QFExpandRect({ 10, 10, 4, 4 }, -3)), fieldsOf(QFRect { 13, 13, -2, -2 }));
    EXPECT_EQ(fieldsOf(QFNegatePoint({ 1.5f, -2 })), fieldsOf(QFPoint { -1.5f, 2 }));
    EXPECT_TRUE(QFEqualSizes(QFSize { 1, 2 }, QFSize { 1, 2 }));
    EXPECT_FALSE(QFEqualSizes(QFSize { 1, 2 }, QFSize { 2, 1 }));
    // QFEqualSizes also accepts two points.
    EXPECT_TRUE(QFEqualSizes(QFPoint { 3, 4 }, QFPoint { 3, 4 }));
    EXPECT_TRUE(QFEqualRects({ 1, 2, 3, 4 }, { 1, 2, 3, 4 }));
    EXPECT_FALSE(QFEqualRects({ 1, 2, 3, 4 }, { 1, 2, 3, 5 }));
}

} // namespace FENNIC_TEST_UNIT
