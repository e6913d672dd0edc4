#pragma once

#include <algorithm>
#include <cstdint>

/*
 * The ring reads inline, for the routines' per-frame loops (which pick a kernel and a channel
 * layout once per control period) and for the kernels' public functions. Source sample i lives
 * at ring[i & mask]. A position p reads k = trunc(p) and d = p - k in single precision; a
 * position that is not a number or lies beyond the 32-bit sample range reads silence.
 */

/** The integer and fractional part of a ring position. */
struct TRRingPlace {
    int32_t k;
    float d;
};

/** False for a position that reads silence. */
inline bool TRPlaceOnRing(double position, TRRingPlace& place)
{
    // k + 2 must stay a 32-bit sample index.
    constexpr double kLastReadablePosition = 2147483644.0;
    if (!(position > -kLastReadablePosition && position < kLastReadablePosition))
        return false;
    place.k = static_cast<int32_t>(position);
    place.d = static_cast<float>(position - place.k);
    return true;
}

/** Unsigned arithmetic wraps instead of overflowing; the mask keeps the index inside the ring. */
inline float TRRingSample(const float* ring, uint32_t mask, int64_t index)
{
    return ring[static_cast<uint32_t>(index) & mask];
}

/** Four-point, third-order Lagrange interpolation between y0 (d = 0) and y1 (d = 1). */
inline float TRLagrange(float ym1, float y0, float y1, float y2, float d)
{
    const float c1 = y1 - ym1 / 3.0f - y0 / 2.0f - y2 / 6.0f;
    const float c2 = (ym1 + y1) / 2.0f - y0;
    const float c3 = (y2 - ym1) / 6.0f + (y0 - y1) / 2.0f;
    return y0 + d * c1 + d * d * c2 + d * d * d * c3;
}

/** The four samples around k; a sample of negative index counts as 0. */
struct TRCubicTaps {
    float ym1, y0, y1, y2;

    static TRCubicTaps at(const float* ring, uint32_t mask, int32_t k)
    {
        auto sample = [&](int64_t i) { return i < 0 ? 0.0f : TRRingSample(ring, mask, i); };
        return { sample(int64_t { k } - 1), sample(k), sample(int64_t { k } + 1), sample(int64_t { k } + 2) };
    }
    TRCubicTaps operator+(const TRCubicTaps& other) const
    {
        return { ym1 + other.ym1, y0 + other.y0, y1 + other.y1, y2 + other.y2 };
    }
    float value(float d) const { return TRLagrange(ym1, y0, y1, y2, d); }
};

/** Linear reads: k < 0 reads silence. */
struct TRLinearRingKernel {
    static float one(const float* ring, uint32_t mask, double position, bool, float)
    {
        TRRingPlace place;
        if (!TRPlaceOnRing(position, place) || place.k < 0)
            return 0.0f;
        const float a = TRRingSample(ring, mask, place.k);
        return a + place.d * (TRRingSample(ring, mask, int64_t { place.k } + 1) - a);
    }
    /** The mean of both channels. */
    static float mixed(const float* left, const float* right, uint32_t mask, double position, bool, float)
    {
        TRRingPlace place;
        if (!TRPlaceOnRing(position, place) || place.k < 0)
            return 0.0f;
        const int64_t b = int64_t { place.k } + 1;
        const float sa = TRRingSample(left, mask, place.k) + TRRingSample(right, mask, place.k);
        const float sb = TRRingSample(left, mask, b) + TRRingSample(right, mask, b);
        return (sa + place.d * (sb - sa)) * 0.5f;
    }
};

/** Cubic reads; with `limit` each value is cut to [-bound, bound]. */
struct TRCubicRingKernel {
    static float one(const float* ring, uint32_t mask, double position, bool limit, float bound)
    {
        TRRingPlace place;
        if (!TRPlaceOnRing(position, place))
            return 0.0f;
        return limited(TRCubicTaps::at(ring, mask, place.k).value(place.d), limit, bound);
    }
    static float mixed(const float* left, const float* right, uint32_t mask, double position, bool limit, float bound)
    {
        TRRingPlace place;
        if (!TRPlaceOnRing(position, place))
            return 0.0f;
        const TRCubicTaps both = TRCubicTaps::at(left, mask, place.k) + TRCubicTaps::at(right, mask, place.k);
        return limited(both.value(place.d) * 0.5f, limit, bound);
    }
    static float limited(float value, bool limit, float bound) { return limit ? std::clamp(value, -bound, bound) : value; }
};
