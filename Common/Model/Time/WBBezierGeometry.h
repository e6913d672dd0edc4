#pragma once

#include "Common/Model/Time/WBBezierSegment.h"

#include <cmath>
#include <numbers>

// Plane helpers the bezier classes share. Angles are radians; a direction a is (cos a, sin a).

inline double WBDistance(WBBezierPoint from, WBBezierPoint to)
{
    return std::hypot(to.x - from.x, to.y - from.y);
}

/** Into [0, 2 pi). */
inline double WBWrapAngle(double angle)
{
    const double turn = 2.0 * std::numbers::pi;
    angle = std::fmod(angle, turn);
    return angle < 0.0 ? angle + turn : angle;
}

/** The direction from one point to another in [0, 2 pi); 0 when they coincide. */
inline double WBDirection(WBBezierPoint from, WBBezierPoint to)
{
    return WBWrapAngle(std::atan2(to.y - from.y, to.x - from.x));
}

/** The point at a distance from another in a direction. */
inline WBBezierPoint WBPointToward(WBBezierPoint from, double length, double angle)
{
    return WBBezierPoint { from.x + length * std::cos(angle), from.y + length * std::sin(angle) };
}
