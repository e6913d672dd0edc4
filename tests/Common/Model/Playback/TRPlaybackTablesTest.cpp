/*
 * Tests the shared playback lookup tables: the raised-cosine windows, the click waveform, the
 * phase advances, the age factors and the soft-saturation curve. Most tests read a table through
 * its getter and check values at chosen indices, plus its symmetry, oddness or monotonic rise. One
 * test calls buildPlaybackTables from eight threads at once and checks that every thread sees the
 * same storage. A window from makeRaisedCosineWindow is heap memory that the caller frees with
 * QFFreeMemory.
 */
#include "Common/Model/Playback/TRPlaybackTables.h"

#include "QFFoundation/Objects/QFMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

TEST(TRPlaybackTablesTest, TheRaisedCosineWindowOfFourPointsIsTheHannShapeWithAClosingZero)
{
    // For n = 4 the window holds five values, and the test reads index 4. Worked from 0.5 -
    // 0.5cos(2πi/4), i = 0..4 gives 0, 0.5, 1, 0.5, 0, so the extra point is the next period's
    // zero.
    float* window = makeRaisedCosineWindow(4);
    const float expected[] { 0.0f, 0.5f, 1.0f, 0.5f, 0.0f };
    for (int32_t i = 0; i < 5; i++)
        EXPECT_NEAR(window[i], expected[i], 1e-7f) << "at " << i;
    QFFreeMemory(window);
}

TEST(TRPlaybackTablesTest, NormalisedRaisedCosineValuesSumToOneAndKeepTheirShape)
{
    struct Case {
        int32_t n;
    };
    // For n = 8 the centre index 4 holds the peak 1.0 and the normalised peak is 1/4, so the ratio
    // checked below is 4 = n / 2.
    for (const Case& c : { Case { 8 }, Case { 1024 }, Case { 4096 } }) {
        std::vector<float> plain(c.n), normalised(c.n);
        fillRaisedCosine(plain.data(), c.n, false);
        fillRaisedCosine(normalised.data(), c.n, true);
        // The initial value 0.0 is a double, so the sum of up to 4096 floats is added in double
        // precision.
        EXPECT_NEAR(std::accumulate(normalised.begin(), normalised.end(), 0.0), 1.0, 1e-5) << c.n;
        // The periodic Hann window of n points sums to n / 2.
        EXPECT_NEAR(plain[c.n / 2] / normalised[c.n / 2], c.n / 2.0, c.n * 1e-5) << c.n;
        EXPECT_EQ(plain[0], 0.0f);
    }
}

TEST(TRPlaybackTablesTest, TheFullRaisedCosineTableRisesToOneAtItsCentreAndIsZeroAtBothEnds)
{
    // The table is read at indices 0 to 16384: zero at both ends, 0.5 at the quarter points 4096
    // and 12288, and 1.0 at 8192.
    const auto table = TRGetRaisedCosineTable();
    struct Case {
        int32_t index;
        float value;
    };
    for (const Case& c : { Case { 0, 0.0f }, Case { 4096, 0.5f }, Case { 8192, 1.0f }, Case { 12288, 0.5f }, Case { 16384, 0.0f } })
        EXPECT_NEAR(table[c.index], c.value, 1e-6f) << "at " << c.index;
    // The rising check on the first half and the mirror check i against 16384 - i cover the whole
    // table. ASSERT stops at the first bad index instead of reporting thousands.
    for (int32_t i = 1; i < 8192; i++) {
        ASSERT_LE(table[i - 1], table[i]) << "rising at " << i;
        ASSERT_NEAR(table[i], table[16384 - i], 1e-6f) << "symmetric at " << i;
    }
}

TEST(TRPlaybackTablesTest, TheClickWaveformIsOneCycleOfThreeHarmonicsStartingAndEndingAtZero)
{
    // One cycle spans indices 0 to 1024, so 256 is a quarter cycle and 512 the half cycle.
    const auto click = TRGetClickWaveform();
    EXPECT_EQ(click[0], 0.0f);
    EXPECT_EQ(click[1024], 0.0f);
    // At a quarter cycle the second harmonic is 0 and the fourth is back at 0: 0.8 x 1.
    EXPECT_NEAR(click[256], 0.8f, 1e-6f);
    // Odd about the half cycle: every harmonic is a sine of the same cycle.
    for (int32_t i = 1; i < 512; i++)
        ASSERT_NEAR(click[512 + i], -click[512 - i], 1e-6f) << i;
    // A peak above 0.8 shows that the maximum lies away from the quarter-cycle value.
    const float peak = *std::max_element(click.begin(), click.end());
    EXPECT_GT(peak, 0.8f);
    EXPECT_LT(peak, 1.4f);
}

TEST(TRPlaybackTablesTest, PhaseAdvancesAreQuarterTurnsPerBinAndAgesRiseInFivePercentSteps)
{
    const auto advances = TRGetPhaseAdvanceTable();
    // Checking 0, 1 and 2047 pins the linear rule advance[k] = k·π/2.
    EXPECT_EQ(advances[0], 0.0);
    EXPECT_DOUBLE_EQ(advances[1], M_PI / 2.0);
    EXPECT_DOUBLE_EQ(advances[2047], 2047.0 * M_PI / 2.0);
    const auto ages = TRGetAgeFactors();
    const float expected[] { 1.0f, 1.05f, 1.1f, 1.15f, 1.2f };
    // EXPECT_EQ needs the stored factors to equal the float literals bit for bit. expected has
    // five entries, so kTRAgeFactorCount must not exceed five.
    for (int32_t i = 0; i < kTRAgeFactorCount; i++)
        EXPECT_EQ(ages[i], expected[i]);
}

TEST(TRPlaybackTablesTest, TablesAskedForFromManyThreadsAtOnceAreBuiltOnceAndReadTheSame)
{
    // Each thread writes only its own slot, so the vector needs no lock. After the joins, equal
    // pointers show that the table storage was built once.
    std::vector<const float*> seen(8);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 8; t++)
        threads.emplace_back([&seen, t] {
            buildPlaybackTables();
            seen[t] = TRGetClickWaveform().data();
            EXPECT_NEAR(TRGetClickWaveform()[256], 0.8f, 1e-6f);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const float* table : seen)
        EXPECT_EQ(table, seen[0]);
}

TEST(TRPlaybackTablesTest, SoftSaturationKeepsSamplesBelowTheKneeAndBendsLargerOnesIntoOne)
{
    struct Case {
        float in;
        float out;
        float tolerance;
    };
    // The last entry of the table is the ceiling that large, infinite and NaN inputs map to, with
    // the input's sign.
    const auto table = TRGetSoftSaturationTable();
    // Inputs below 0.9 must pass through exactly (tolerance 0), and 0.9 itself may differ by 1e-3.
    // -2.0 and ±INFINITY saturate to ∓last and ±last.
    const float last = table[kTRSoftSaturationTableSize - 1];
    const Case cases[] {
        { 0.0f, 0.0f, 0.0f },
        { 0.5f, 0.5f, 0.0f },
        { 0.89f, 0.89f, 0.0f },
        { -0.8999f, -0.8999f, 0.0f },
        { 0.9f, 0.9f, 1e-3f },
        { -0.9f, -0.9f, 1e-3f },
        { -2.0f, -last, 0.0f },
        { 1e30f, last, 0.0f },
        { INFINITY, last, 0.0f },
        { -INFINITY, -last, 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TRSoftSaturate(c.in), c.out, c.tolerance) << c.in;
    EXPECT_NEAR(last, 1.0f, 1e-3f);
    EXPECT_LE(last, 1.0f);
    // Only the magnitude is checked for NaN, because its sign is not tested.
    EXPECT_EQ(std::fabs(TRSoftSaturate(NAN)), last);
}

TEST(TRPlaybackTablesTest, SoftSaturationIsOddMonotonicAndNeverAboveOne)
{
    float previous = TRSoftSaturate(0.0f);
    // 30000 steps of 0.0001 sweep the inputs from 0 to 3.0. Oddness is checked with exact
    // equality.
    for (int32_t i = 1; i <= 30000; i++) {
        const float x = i * 0.0001f;
        const float y = TRSoftSaturate(x);
        ASSERT_GE(y, previous) << x;
        ASSERT_LE(y, 1.0f) << x;
        ASSERT_EQ(TRSoftSaturate(-x), -y) << x;
        previous = y;
    }
    // Near the knee the curve still follows the input; the bend takes place towards 1.0.
    EXPECT_NEAR(TRSoftSaturate(0.95f), 0.95f, 0.01f);
    EXPECT_LT(TRSoftSaturate(1.05f), 1.0f);
    EXPECT_GT(TRSoftSaturate(1.05f), 0.97f);
}

} // namespace FENNIC_TEST_UNIT
