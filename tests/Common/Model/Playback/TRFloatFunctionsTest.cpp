/*
 * Checks the playback float helpers against fixed inputs: conversion from cents to hertz, the
 * qsort comparators for floats and float pairs, two curve callbacks, square and square root, and
 * packing two floats into one 64-bit word. Results are compared exactly or within a tolerance
 * chosen for each case.
 */
#include "Common/Model/Playback/TRFloatFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace FENNIC_TEST_UNIT {

TEST(TRFloatFunctionsTest, FrequencyForCentsUsesTheStoredExponentFactorNotAnExactTwelfth)
{
    struct Case {
        float cents;
        float hertz;
        float tolerance;
    };
    const Case cases[] {
        { 0.0f, 8.1757989f, 1e-6f },
        { 6900.0f, 439.9993f, 1e-4f },  // slightly below 440
        { 6000.0f, 261.62503f, 1e-3f }, // middle C
        { -1200.0f, 4.0878997f, 1e-5f },
        { 12000.0f, 8372.0f, 0.5f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TRFrequencyForCents(c.cents), c.hertz, c.tolerance) << c.cents;
    // At 6900 cents the result lands just under 440 Hz, so the conversion is not an exact doubling
    // per 1200 cents.
    EXPECT_LT(TRFrequencyForCents(6900.0f), 440.0f);
}

TEST(TRFloatFunctionsTest, SortingCallbacksOrderFloatsAscendingAndPairsBySecondDescending)
{
    float values[] { 3.0f, -1.0f, 2.5f, -1.0f, 0.0f };
    std::qsort(values, 5, sizeof(float), compareFloatsAscending);
    const float sorted[] { -1.0f, -1.0f, 0.0f, 2.5f, 3.0f };
    EXPECT_EQ(std::memcmp(values, sorted, sizeof values), 0);

    float pairs[][2] { { 1.0f, 0.5f }, { 2.0f, 4.0f }, { 3.0f, -2.0f }, { 4.0f, 1.0f } };
    // The pairs sort by their second float, highest first: seconds 4, 1, 0.5 and −2 carry the
    // firsts 2, 4, 1 and 3.
    std::qsort(pairs, 4, sizeof pairs[0], comparePairsBySecondDescending);
    const float firsts[] { 2.0f, 4.0f, 1.0f, 3.0f };
    for (int32_t i = 0; i < 4; i++)
        EXPECT_EQ(pairs[i][0], firsts[i]) << i;
    const float same[] { 7.0f, 1.0f };
    // pairs[3] now holds {3, −2}, whose second is below 1, so in descending order it comes after
    // `same` and compares as 1.
    EXPECT_EQ(comparePairsBySecondDescending(pairs[3], same), 1);
    EXPECT_EQ(comparePairsBySecondDescending(same, same), 0);
}

TEST(TRFloatFunctionsTest, CurveCallbacksAndFloatHelpersGiveTheirValues)
{
    EXPECT_FLOAT_EQ(curveTwoMinus(0.5f, true), 2.25f);
    EXPECT_FLOAT_EQ(curveTwoMinus(0.25f, false), 1.5f);
    EXPECT_FLOAT_EQ(curveTenthMinus(0.04f), 0.06f);
    EXPECT_EQ(TRSquareRootFloat(6.25f), 2.5f);
    EXPECT_TRUE(std::isnan(TRSquareRootFloat(-1.0f)));
    EXPECT_EQ(squareFloat(-3.0f), 9.0f);
}

TEST(TRFloatFunctionsTest, APackedPairKeepsTheFirstFloatInTheLowHalf)
{
    // The expected word puts the bits of −2.0f in the high 32 bits and those of 1.0f in the low
    // 32.
    const uint64_t packed = packFloatPair(1.0f, -2.0f);
    EXPECT_EQ(packed, 0xC00000003F800000ull);
    float back[2];
    std::memcpy(back, &packed, sizeof back); // little-endian: the low half comes first
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], -2.0f);
}

} // namespace FENNIC_TEST_UNIT
