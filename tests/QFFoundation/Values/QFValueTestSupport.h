#pragma once

#include "QFFoundation/Values/QFGeometry.h"
#include "QFFoundation/Values/QFRange.h"

#include <tuple>

// Plain values as tuples, so that tests compare them field by field and print them on failure.
inline std::tuple<float, float> fieldsOf(QFPoint p)
{
    return { p.x, p.y };
}

inline std::tuple<float, float> fieldsOf(QFSize s)
{
    return { s.width, s.height };
}

inline std::tuple<float, float, float, float> fieldsOf(QFRect r)
{
    return { r.x, r.y, r.width, r.height };
}

inline std::tuple<int, int> fieldsOf(QFRange r)
{
    return { r.location, r.length };
}
