/*
 * Implements small numeric helpers: the cents-to-frequency conversion, qsort comparators that read
 * floats through memcpy, two editor curve shapes, square and square root, and packing the bits of
 * two floats into one 64-bit value.
 */
#include "Common/Model/Playback/TRFloatFunctions.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// The pitch constants as the stored pitches were made with them; 0.000833333 is not 1/1200.
constexpr double kFrequencyOfCentsZero = 8.1757989;
constexpr double kOctavesPerCent = 0.000833333;

float loadFloat(const void* place, int32_t index)
{
    float value;
    // memcpy reads the float out of untyped storage without a cast through a float pointer.
    std::memcpy(&value, static_cast<const char*>(place) + index * sizeof(float), sizeof value);
    return value;
}

int compareValues(float first, float second)
{
    if (first < second)
        return -1;
    if (first > second)
        return 1;
    // NaN compares neither less nor greater, so any comparison that involves NaN returns 0.
    return 0;
}

} // namespace

float TRFrequencyForCents(float cents)
{
    // E.g. 1200 cents: 2^(1200 x 0.000833333) is about 1.9999994, times 8.1757989 gives about
    // 16.3516 Hz.
    return static_cast<float>(kFrequencyOfCentsZero * std::pow(2.0, cents * kOctavesPerCent));
}

int compareFloatsAscending(const void* first, const void* second)
{
    return compareValues(loadFloat(first, 0), loadFloat(second, 0));
}

int comparePairsBySecondDescending(const void* first, const void* second)
{
    // The arguments are swapped so that larger second values sort first; index 1 is the second
    // float of each pair.
    return compareValues(loadFloat(second, 1), loadFloat(first, 1));
}

float curveTwoMinus(float x, bool flag)
{
    if (flag)
        return (2.0f - x) * (2.0f - x);
    return 2.0f - std::sqrt(x);
}

float curveTenthMinus(float x)
{
    return 0.1f - x;
}

float TRSquareRootFloat(float x)
{
    return static_cast<float>(std::sqrt(static_cast<double>(x)));
}

float squareFloat(float x)
{
    return x * x;
}

uint64_t packFloatPair(float low, float high)
{
    // E.g. low 0.0f and high 1.0f (bits 0x3F800000) pack to 0x3F80000000000000.
    return static_cast<uint64_t>(std::bit_cast<uint32_t>(low)) | (static_cast<uint64_t>(std::bit_cast<uint32_t>(high)) << 32);
}
