// Reusable paths: one figure however its points are added, bounds without a pen, independent
// copies, and strokes that go to the current context.
#include "QFGraphicsTestSupport.h"

#include "QFUserInterface/Graphics/QFDrawPath.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Paths are autoreleased, so the tests never release them.
QFDrawPath* newPath()
{
    return QFAutorelease(QFNew<QFDrawPath>());
}

// Each case's build adds points to a fresh path. Expected holds the sheet's mask rows from top to
// bottom, '#' for filled pixels.
struct FillCase {
    const char* name;
    std::function<void(QFDrawPath*)> build;
    std::vector<std::string> expected;
};

TEST(QFDrawPath, PointsJoinOneFigureAndArcsSweepByTheirFlag)
{
    const FillCase cases[] = {
        { "a move after the first point joins the figure: the square is filled",
            [](QFDrawPath* path) {
                path->moveTo(0, 0);
                path->lineTo(4, 0);
                // A move after the first point continues the figure, so the four points close into
                // a filled 4×4 square instead of two separate lines.
                path->moveTo(4, 4);
                path->lineTo(0, 4);
            },
            { "####..", "####..", "####..", "####..", "......", "......" } },
        { "points given as points draw the same",
            [](QFDrawPath* path) {
                path->moveToPoint({ 0, 0 });
                path->lineToPoint({ 4, 0 });
                path->moveToPoint({ 4, 4 });
                path->lineToPoint({ 0, 4 });
            },
            { "####..", "####..", "####..", "####..", "......", "......" } },
        { "a wedge from 0 to π, clockwise, is the lower half",
            [](QFDrawPath* path) {
                path->moveTo(3, 3);
                // Moving to the centre first makes the arc a wedge. With the flag false it sweeps
                // clockwise, and with y growing downward, 0 to π passes through the lower rows.
                path->addArc(3, 3, 3, 0, kPi, false);
            },
            { "......", "......", "......", "######", "######", ".####." } },
        { "the same angles counter-clockwise give the upper half",
            [](QFDrawPath* path) {
                path->moveTo(3, 3);
                path->addArc(3, 3, 3, 0, kPi, true);
            },
            { ".####.", "######", "######", "......", "......", "......" } },
    };
    for (const FillCase& c : cases) {
        QFDrawPath* path = newPath();
        c.build(path);
        QFContextSheet sheet(6, 6);
        sheet->fillDrawPath(path);
        EXPECT_EQ(sheet.mask(), c.expected) << c.name;
    }
}

TEST(QFDrawPath, BoundsLeaveThePenOutAndCopiesGoTheirOwnWay)
{
    // An empty path has the zero rectangle as its bounds.
    EXPECT_TRUE(QFEqualRects(newPath()->getBounds(), (QFRect { 0, 0, 0, 0 }))) << "an empty path";

    QFDrawPath* path = newPath();
    path->moveTo(1, 2);
    path->lineTo(7, 2);
    path->lineTo(7, 5);
    // The points span x 1 to 7 and y 2 to 5, so the width is 6 and the height 3, with no pen width
    // added.
    EXPECT_TRUE(QFEqualRects(path->getBounds(), (QFRect { 1, 2, 6, 3 })));

    auto* copy = static_cast<QFDrawPath*>(QFAutorelease(path->copy()));
    ASSERT_NE(copy, path);
    copy->lineTo(20, 30);
    EXPECT_TRUE(QFEqualRects(path->getBounds(), (QFRect { 1, 2, 6, 3 }))) << "the original is unchanged";
    // The copy's added point (20, 30) makes its width 20 − 1 = 19 and its height 30 − 2 = 28.
    EXPECT_TRUE(QFEqualRects(copy->getBounds(), (QFRect { 1, 2, 19, 28 })));

    QFDrawPath* circle = newPath();
    // Equal start and end angles give a full circle, so a radius of 5 around (10, 10) spans 5 to
    // 15 on both axes.
    circle->addArc(10, 10, 5, 1, 1, false);
    // Curves are measured as they are flattened for drawing: within a tenth of a pixel.
    const QFRect bounds = circle->getBounds();
    EXPECT_NEAR(bounds.x, 5, 0.1);
    EXPECT_NEAR(bounds.y, 5, 0.1);
    EXPECT_NEAR(bounds.x + bounds.width, 15, 0.1);
    EXPECT_NEAR(bounds.y + bounds.height, 15, 0.1);
}

TEST(QFDrawPath, AStrokeGoesToTheCurrentContextAndWithoutOneDoesNothing)
{
    QFDrawPath* path = newPath();
    path->moveTo(0, 1);
    path->lineTo(4, 1);

    ASSERT_EQ(QFGraphicsContext::getCurrentContext(), nullptr);
    // With no current context, the stroke has nowhere to draw and does nothing.
    path->stroke();

    // One pixel wide along pixel centres: columns 0 to 3, the end point's pixel left out.
    QFContextSheet sheet(5, 3);
    path->stroke();
    EXPECT_EQ(sheet.mask(), (std::vector<std::string> { ".....", "####.", "....." }));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
