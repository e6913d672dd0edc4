#pragma once

// The plain geometric values of the framework, passed and returned by value, and the functions
// that layout and hit testing use on them. Coordinates are 32-bit floats.
//
// Rectangles are pixel-inclusive: a rectangle at x with width w covers the columns x to x + w - 1,
// so its right edge is x + w - 1 and its bottom edge y + h - 1. A rectangle whose width or height
// is 0 or less is empty. Edges are computed in float (x + w - 1 rounded to a float at each step)
// before they are compared, so far from the origin an edge moves with float rounding.
//
//     QFRect r = QFUnionRect({ 0, 0, 10, 10 }, { 20, 5, 5, 5 }); // 0, 0, 25, 10

struct QFPoint {
    float x;
    float y;
};

struct QFSize {
    float width;
    float height;
};

struct QFRect {
    float x;
    float y;
    float width;
    float height;
};

bool QFEqualSizes(QFSize a, QFSize b);
bool QFEqualSizes(QFPoint a, QFPoint b);
bool QFEqualRects(QFRect a, QFRect b);

/** Positive extent: a negative width w moves x to x + w + 1 and makes the width -w; height likewise. */
QFRect QFMakeNormalizedRect(float x, float y, float width, float height);
QFRect QFCenterSizeInRect(QFRect rect, QFSize size);
/** Grows by d on every side; a negative d shrinks. */
QFRect QFExpandRect(QFRect rect, float d);
/** The bounding rectangle; an empty side is ignored, and two empty ones give all zeros. */
QFRect QFUnionRect(QFRect a, QFRect b);
/** All zeros when the two do not meet. Empty rectangles are not treated specially. */
QFRect QFIntersectionRect(QFRect a, QFRect b);
/** Edges included. */
bool QFPointInRect(QFPoint point, QFRect rect);
bool QFRectContainsRect(QFRect outer, QFRect inner);
bool QFRectsIntersect(QFRect a, QFRect b);
QFPoint QFNegatePoint(QFPoint point);
