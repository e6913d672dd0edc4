/*
 * Does rectangle arithmetic on float rects with inclusive edges: rightEdge is x + width - 1, so a
 * rect at x 10 of width 5 covers 10 through 14. Union and intersection compare those inclusive
 * edges and add 1 back to get widths. Union skips rects whose width or height is 0 or less.
 * QFMakeNormalizedRect flips negative extents under the same convention.
 */
#include "QFFoundation/Values/QFGeometry.h"

#include <algorithm>

namespace {

// Rounded to float at each step, whatever the magnitude: the same edge wherever it is compared.
float rightEdge(QFRect r)
{
    // The sum is stored in a float before 1 is subtracted, so it is rounded to float at this step.
    float sum = r.x + r.width;
    return sum - 1.0f;
}

float bottomEdge(QFRect r)
{
    float sum = r.y + r.height;
    return sum - 1.0f;
}

bool isEmpty(QFRect r)
{
    return r.width <= 0.0f || r.height <= 0.0f;
}

bool areApart(QFRect a, QFRect b)
{
    // Rects are apart when one starts past the other's last column or row; a {0,0,10,10} ends at
    // 9, so a rect at x 10 is apart from it.
    return b.x > rightEdge(a) || a.x > rightEdge(b) || b.y > bottomEdge(a) || a.y > bottomEdge(b);
}

} // namespace

bool QFEqualSizes(QFSize a, QFSize b)
{
    return a.width == b.width && a.height == b.height;
}

bool QFEqualSizes(QFPoint a, QFPoint b)
{
    return a.x == b.x && a.y == b.y;
}

bool QFEqualRects(QFRect a, QFRect b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

QFRect QFMakeNormalizedRect(float x, float y, float width, float height)
{
    QFRect r { x, y, width, height };
    if (width < 0.0f) {
        // Example: x 10 with width -3 gives x 8 and width 3, covering 8 through 10, so the given x
        // stays the last column.
        r.x = x + width + 1.0f;
        r.width = -width;
    }
    if (height < 0.0f) {
        r.y = y + height + 1.0f;
        r.height = -height;
    }
    return r;
}

QFRect QFCenterSizeInRect(QFRect rect, QFSize size)
{
    // Example: size 4 in width 10 at x 0 gives x 3.
    return { rect.x + (rect.width - size.width) * 0.5f, rect.y + (rect.height - size.height) * 0.5f, size.width, size.height };
}

QFRect QFExpandRect(QFRect rect, float d)
{
    return { rect.x - d, rect.y - d, rect.width + 2.0f * d, rect.height + 2.0f * d };
}

QFRect QFUnionRect(QFRect a, QFRect b)
{
    bool aEmpty = isEmpty(a);
    bool bEmpty = isEmpty(b);
    // Two empty rects give the zero rect.
    if (aEmpty && bEmpty)
        return { 0.0f, 0.0f, 0.0f, 0.0f };
    if (aEmpty)
        return b;
    if (bEmpty)
        return a;
    float x = std::min(a.x, b.x);
    float y = std::min(a.y, b.y);
    float right = std::max(rightEdge(a), rightEdge(b));
    float bottom = std::max(bottomEdge(a), bottomEdge(b));
    // Example: {0,0,10,10} and {5,5,10,10} give a right edge of 14 and a width of 15.
    return { x, y, right - x + 1.0f, bottom - y + 1.0f };
}

QFRect QFIntersectionRect(QFRect a, QFRect b)
{
    // Disjoint rects give the zero rect; otherwise, for the two rects above, x is 5 and the right
    // edge is 9, so the width is 5.
    if (areApart(a, b))
        return { 0.0f, 0.0f, 0.0f, 0.0f };
    float x = std::max(a.x, b.x);
    float y = std::max(a.y, b.y);
    float right = std::min(rightEdge(a), rightEdge(b));
    float bottom = std::min(bottomEdge(a), bottomEdge(b));
    return { x, y, right - x + 1.0f, bottom - y + 1.0f };
}

bool QFPointInRect(QFPoint point, QFRect rect)
{
    return point.x >= rect.x && point.y >= rect.y && point.x <= rightEdge(rect) && point.y <= bottomEdge(rect);
}

bool QFRectContainsRect(QFRect outer, QFRect inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && rightEdge(outer) >= rightEdge(inner)
        && bottomEdge(outer) >= bottomEdge(inner);
}

bool QFRectsIntersect(QFRect a, QFRect b)
{
    return !areApart(a, b);
}

QFPoint QFNegatePoint(QFPoint point)
{
    return { -point.x, -point.y };
}
