/*
 * Exercises the playback interpolation kernels on small hand-made buffers. It covers linear and
 * cubic reads from rings addressed through a mask, frame reads that copy or sum groups of ring
 * samples, FFT analysis into unit phasors and magnitudes, window ramp gains, pitch and formant
 * factors, portamento glides, and saving and loading routine state. Most ring tests use an
 * eight-sample ring with mask 7, so reads past the end wrap to slot 0. Segment tests use a fixture
 * that makes a fresh TRPlaySegStruct and releases it after each test. Expected values are traced
 * by hand from the buffer contents.
 */
#include "Common/Model/Playback/TRInterpolationKernels.h"

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "QFAudio/DSP/QFFastFourierTransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Ring length minus one, so sample 8 reads slot 0; any ring read with this mask must hold eight
// samples.
constexpr int32_t kMask = 7;
// Outputs are preset to NaN, so a kernel that leaves an output unwritten fails the comparison.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Two rings of eight samples; source sample i sits at i & 7.
struct Rings {
    float left[8] { 0.5f, 0.25f, -0.5f, 1.0f, 2.0f, 0.0f, -1.0f, 0.75f };
    float right[8] { 1.0f, -1.0f, 0.0f, 3.0f, 0.5f, 0.25f, 0.0f, -0.25f };
};

// Reads the left ring alone, with no right ring, no right output and no mixing.
float linearAt(double position, const float* left)
{
    float value = kNaN;
    interpolateRingLinear(position, left, nullptr, kMask, false, &value, nullptr);
    return value;
}

// Gives each segment test a default-constructed TRPlaySegStruct and releases it in TearDown.
class TRPlaySegmentFixture : public ::testing::Test {
protected:
    void TearDown() override { segment->release(); }

    TRPlaySegStruct* segment = QFNew<TRPlaySegStruct>();
};

} // namespace

TEST(TRInterpolationKernelsTest, LinearRingReadsTruncateTowardZeroAndWrapAtTheMask)
{
    Rings rings;
    struct Case {
        double position;
        float value;
    };
    // 3.25 blends left[3] = 1.0 and left[4] = 2.0 into 1.0 + 0.25 · 1.0 = 1.25. 7.5 blends left[7]
    // = 0.75 with left[0] = 0.5 into 0.625. NaN, infinite and huge positions all read 0.
    const Case cases[] {
        { 3.25, 1.25f },                 // between samples 1.0 and 2.0
        { 3.0, 1.0f },
        { -1.5, 0.0f },                  // k = -1
        { -0.5, 0.625f },                // k = 0, d = -0.5: extrapolated from samples 0 and 1
        { 7.5, 0.625f },                 // samples 7 and 8 & 7 = 0
        { 8.0 + 3.25, 1.25f },           // one ring length on
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { std::numeric_limits<double>::infinity(), 0.0f },
        { 1e12, 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(linearAt(c.position, rings.left), c.value) << c.position;
    // A null left ring reads 0 rather than touching memory.
    EXPECT_EQ(linearAt(3.25, nullptr), 0.0f);
}

TEST(TRInterpolationKernelsTest, LinearRingReadsGiveBothChannelsOrTheirMean)
{
    Rings rings;
    float left = kNaN, right = kNaN;
    // At 3.5 the left ring blends 1.0 and 2.0 into 1.5, and the right ring blends 3.0 and 0.5 into
    // 1.75.
    interpolateRingLinear(3.5, rings.left, rings.right, kMask, false, &left, &right);
    EXPECT_FLOAT_EQ(left, 1.5f);
    EXPECT_FLOAT_EQ(right, 1.75f);
    // With the mix flag set, both outputs receive the mean of the two channels.
    interpolateRingLinear(3.5, rings.left, rings.right, kMask, true, &left, &right);
    EXPECT_FLOAT_EQ(left, (1.5f + 1.75f) / 2.0f);
    EXPECT_FLOAT_EQ(right, left);
    // Mixing without a right ring reads the left one alone.
    interpolateRingLinear(3.5, rings.left, nullptr, kMask, true, &left, &right);
    EXPECT_FLOAT_EQ(left, 1.5f);
}

TEST(TRInterpolationKernelsTest, CubicRingReadsReproduceCubicsAndCountNegativeSamplesAsZero)
{
    // A cubic polynomial: four-point Lagrange interpolation is exact on it.
    float ring[16];
    auto cubic = [](double x) { return static_cast<float>(0.01 * x * x * x - 0.1 * x * x + 0.2 * x - 0.3); };
    for (int32_t i = 0; i < 16; i++)
        ring[i] = cubic(i);
    struct Case {
        double position;
    };
    for (const Case& c : { Case { 1.5 }, Case { 2.3 }, Case { 7.99 }, Case { 12.0 } }) {
        float value = kNaN;
        // A 16-sample ring with mask 15, so no case here wraps.
        interpolateRingCubic(c.position, ring, nullptr, 15, false, false, 1.0f, &value, nullptr);
        EXPECT_NEAR(value, cubic(c.position), 2e-6f) << c.position;
    }
    const float line[4] { 0.0f, 1.0f, 2.0f, 3.0f };
    float value = kNaN;
    interpolateRingCubic(1.5, line, nullptr, 3, false, false, 1.0f, &value, nullptr);
    EXPECT_FLOAT_EQ(value, 1.5f);
    // Position 0.5 reads sample -1 as 0, not the ring's last sample.
    const float ones[4] { 1.0f, 1.0f, 1.0f, 9.0f };
    interpolateRingCubic(0.5, ones, nullptr, 3, false, false, 1.0f, &value, nullptr);
    // The four-point weights at 0.5 are −1/16, 9/16, 9/16 and −1/16 over samples −1, 0, 1 and 2: 0
    // + 9/16 + 9/16 − 1/16 = 17/16 = 1.0625. Wrapping −1 to the 9 in slot 3 would give a different
    // value.
    EXPECT_FLOAT_EQ(value, 1.0625f);
    interpolateRingCubic(std::numeric_limits<double>::quiet_NaN(), ones, nullptr, 3, false, false, 1.0f, &value, nullptr);
    EXPECT_EQ(value, 0.0f);
}

TEST(TRInterpolationKernelsTest, CubicRingReadsLimitToTheBoundAndMixTwoChannels)
{
    const float left[4] { 0.0f, 2.0f, 2.0f, 0.0f };
    const float right[4] { 0.0f, -4.0f, -4.0f, 0.0f };
    float l = kNaN, r = kNaN;
    interpolateRingCubic(1.5, left, right, 3, false, false, 1.0f, &l, &r);
    // The points 0, 2, 2, 0 at 1.5 give 9/16 · 2 · 2 = 2.25, which overshoots the samples. The
    // right ring is twice as large and negated, so it gives −4.5.
    EXPECT_FLOAT_EQ(l, 2.25f);
    EXPECT_FLOAT_EQ(r, -4.5f);
    // With the sixth argument true, both results are clamped to the bound 1.0 passed last: 2.25
    // becomes 1 and −4.5 becomes −1.
    interpolateRingCubic(1.5, left, right, 3, false, true, 1.0f, &l, &r);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, -1.0f);
    interpolateRingCubic(1.5, left, right, 3, true, false, 1.0f, &l, &r);
    EXPECT_FLOAT_EQ(l, (2.25f - 4.5f) / 2.0f);
    EXPECT_FLOAT_EQ(r, l);
}

TEST(TRInterpolationKernelsTest, RingFramesCopyDoubleTheRateOrSumGroupsOfSamples)
{
    Rings rings;
    struct Case {
        int32_t mode;
        int32_t n;
        int32_t start;
        std::vector<float> expected;
    };
    // Mode 1 copies from the start sample. Mode 2 sums pairs: left[0] + left[1] = 0.75, then 0.5,
    // then 2.0. Mode 3 sums triples from sample 1: 0.25 − 0.5 + 1.0 = 0.75, then 2.0 + 0 − 1.0 =
    // 1.0. Mode −1 writes zeros.
    const Case cases[] {
        { 1, 4, 6, { -1.0f, 0.75f, 0.5f, 0.25f } }, // wraps past the ring's end
        { 0, 6, 2, { -0.5f, 0.25f, 1.0f, 1.5f, 2.0f, 2.0f } },
        { 2, 3, 0, { 0.75f, 0.5f, 2.0f } },
        { 3, 2, 1, { 0.75f, 1.0f } },
        { -1, 2, 0, { 0.0f, 0.0f } },
    };
    for (const Case& c : cases) {
        std::vector<float> out(c.n, kNaN);
        readRingFrame(c.n, c.start, c.mode, rings.left, kMask, out.data());
        for (int32_t i = 0; i < c.n; i++)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "mode " << c.mode << " at " << i;
    }
    // Sums, not means: a constant 0.5 reads as 1.0 in mode 2.
    const float constant[4] { 0.5f, 0.5f, 0.5f, 0.5f };
    float out[2];
    readRingFrame(2, 0, 2, constant, 3, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
}

TEST(TRInterpolationKernelsTest, MixedRingFramesReadTheMeanOfBothChannels)
{
    Rings rings;
    float out[4];
    // Mode 1 from sample 3: the left values 1, 2, 0, −1 and the right values 3, 0.5, 0.25, 0
    // average to 2, 1.25, 0.125, −0.5.
    readRingFrameMixed(4, 3, 1, rings.left, rings.right, kMask, out);
    const float copied[] { 2.0f, 1.25f, 0.125f, -0.5f };
    for (int32_t i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(out[i], copied[i]) << i;
    readRingFrameMixed(2, 0, 2, rings.left, rings.right, kMask, out);
    EXPECT_FLOAT_EQ(out[0], (0.5f + 0.25f + 1.0f - 1.0f) / 2.0f);
    EXPECT_FLOAT_EQ(out[1], (-0.5f + 1.0f + 0.0f + 3.0f) / 2.0f);
}

TEST(TRInterpolationKernelsTest, AnalysedFramesBecomeUnitPhasorsWithTheirMagnitudes)
{
    constexpr int32_t n = 64;
    auto* fourier = new QFFastFourierTransformer;
    fourier->initWithSize(n);
    std::vector<float> frame(n), spectrum(n), magnitude(n / 2, kNaN);
    for (int32_t i = 0; i < n; i++) {
        const double x = 2.0 * std::numbers::pi * i / n;
        // A DC term of 0.25, a cosine of amplitude 0.5 in bin 4 and a sine of amplitude 0.75 in
        // bin 8.
        frame[i] = static_cast<float>(0.25 + 0.5 * std::cos(4.0 * x) + 0.75 * std::sin(8.0 * x));
    }
    float* frames[] { frame.data() };
    float* spectra[] { spectrum.data() };
    float* magnitudes[] { magnitude.data() };
    // One frame; magnitudes are written for 16 bins only.
    analyseFrames(1, frames, spectra, fourier, 16, magnitudes);
    EXPECT_NEAR(magnitude[0], 0.5f, 1e-5f); // bin 0 keeps its raw value, twice the mean
    // The spectrum interleaves real and imaginary parts, so bin k sits at 2k and 2k + 1, and each
    // bin is scaled to unit length.
    EXPECT_EQ(spectrum[0], 1.0f);
    EXPECT_EQ(spectrum[1], 0.0f);
    // Magnitudes come back as component amplitudes: 0.5 for the cosine in bin 4, whose phasor is
    // purely real at spectrum[8].
    EXPECT_NEAR(magnitude[4], 0.5f, 1e-5f);
    EXPECT_NEAR(spectrum[8], 1.0f, 1e-5f);
    EXPECT_NEAR(magnitude[8], 0.75f, 1e-5f);
    EXPECT_NEAR(spectrum[17], 1.0f, 1e-5f); // a sine turns a quarter
    // Bin 5 holds no energy, yet its phasor still comes out close to unit length.
    EXPECT_NEAR(magnitude[5], 0.0f, 1e-5f);
    EXPECT_NEAR(std::hypot(spectrum[10], spectrum[11]), 1.0f, 1e-3f);
    EXPECT_TRUE(std::isnan(magnitude[16])); // past the bin count nothing is written
    fourier->release();
}

TEST(TRInterpolationKernelsTest, MultiBufferReadsInterpolateEveryBufferAtOnePosition)
{
    const float a[5] { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f };
    const float b[5] { 10.0f, 8.0f, 6.0f, 4.0f, 2.0f };
    const float* buffers[] { a, b };
    float values[2];
    // 1.25 blends a[1] = 1 and a[2] = 2 into 1.25, and b[1] = 8 and b[2] = 6 into 7.5.
    interpolateLinearMulti(1.25, values, buffers, 2);
    EXPECT_FLOAT_EQ(values[0], 1.25f);
    EXPECT_FLOAT_EQ(values[1], 7.5f);
    // Cubic reads of these straight lines give the same values as the linear reads.
    interpolateCubicMulti(1.25, values, buffers, 2);
    EXPECT_FLOAT_EQ(values[0], 1.25f);
    EXPECT_FLOAT_EQ(values[1], 7.5f);
    // A negative position reads 0.
    interpolateLinearMulti(-1.0, values, buffers, 2);
    EXPECT_EQ(values[0], 0.0f);
}

TEST_F(TRPlaySegmentFixture, RampGainRisesAndFallsOverTheWindowRamps)
{
    segment->windowStart = 1.0;
    segment->windowRampInEnd = 1.004; // twice the default ramp-in time of 0.002 s
    segment->windowRampOutStart = 1.996;
    segment->windowEnd = 2.0;
    struct Case {
        double t;
        float gain;
    };
    // The window runs from 1 to 2 s with 0.004 s ramps. At 1.001 s the ramp-in is a quarter done
    // and at 1.999 s the ramp-out is a quarter from its end, so both give 0.25. Gain is 1 between
    // the ramps and 0 outside the window.
    for (const Case& c : { Case { 1.001, 0.25f }, Case { 1.0, 0.0f }, Case { 0.5, 0.0f }, Case { 1.5, 1.0f },
             Case { 1.999, 0.25f }, Case { 2.5, 0.0f } })
        EXPECT_NEAR(rampGain(c.t, segment), c.gain, 1e-5f) << c.t;

    // The window fields are atomics, hence load(). Ramp ends equal to the window edges turn the
    // gain into a plain step.
    segment->windowRampInEnd = segment->windowStart.load();
    segment->windowRampOutStart = segment->windowEnd.load();
    EXPECT_EQ(rampGain(0.999, segment), 0.0f); // no ramp: nothing before the window
    EXPECT_EQ(rampGain(1.5, segment), 1.0f);
    EXPECT_EQ(rampGain(2.001, segment), 0.0f);
}

TEST_F(TRPlaySegmentFixture, RampGainOfAWindowShorterThanItsRampsIsTheLowerRamp)
{
    segment->windowStart = 1.0;
    segment->windowEnd = 1.002;
    segment->windowRampInEnd = 1.004;
    segment->windowRampOutStart = 0.998;
    // At 1.0005 s the ramp-in gives 0.0005 / 0.004 = 0.125 and the ramp-out gives (1.002 − 1.0005)
    // / 0.004 = 0.375, so the lower value, 0.125, wins. At 1.0015 s the two ramps swap values.
    EXPECT_NEAR(rampGain(1.0005, segment), 0.125f, 1e-4f);
    EXPECT_NEAR(rampGain(1.0015, segment), 0.125f, 1e-4f);
}

TEST(TRInterpolationKernelsTest, AbsInterpolationBlendsMagnitudesAndKeepsANegativeSign)
{
    struct Case {
        float p0, p1, fraction, value, sign;
    };
    // Magnitudes blend linearly: 2 + 0.25 · (4 − 2) = 2.5. A negative endpoint on either side
    // makes the sign −1; two zeros keep +1.
    for (const Case& c : { Case { 1.0f, 3.0f, 0.5f, 2.0f, 1.0f }, Case { -1.0f, 3.0f, 0.5f, 2.0f, -1.0f },
             Case { 2.0f, -4.0f, 0.25f, 2.5f, -1.0f }, Case { 0.0f, 0.0f, 0.7f, 0.0f, 1.0f } }) {
        const float pair[2] { c.p0, c.p1 };
        float sign = 0.0f;
        EXPECT_FLOAT_EQ(absInterpolate(pair, &sign, c.fraction), c.value);
        EXPECT_EQ(sign, c.sign);
    }
}

TEST_F(TRPlaySegmentFixture, PitchAndFormantFactorsCombineTargetRatiosAndArrangementOffsets)
{
    // The segment reads these values through pointers, and a null pointer leaves that factor out.
    std::atomic<float> target { 440.0f }, pitchRatio { 1.5f }, formantRatio { 2.0f };
    std::atomic<bool> takesOffsets { false };
    TRArrangementPlayParams parameters;
    parameters.pitchFactor = 0.5f;
    parameters.formantFactor = 4.0f;
    struct Case {
        const std::atomic<float>* target;
        const std::atomic<float>* pitchRatio;
        const std::atomic<float>* formantRatio;
        bool offsets;
        float f;
        float k;
        float pitch;
        float formant;
    };
    // With a target of 440 and a note of 220, the pitch factor is 2, and with k = 1 the formant
    // factor is its inverse, 0.5. Taking offsets multiplies the pitch by 0.5 and divides the
    // formant by 4. The fifth case gives 440/220 · 0.5 · 1.5 = 1.5 and 1/1.5/4/2.
    const Case cases[] {
        { nullptr, nullptr, nullptr, false, 220.0f, 1.0f, 1.0f, 1.0f },
        { &target, nullptr, nullptr, false, 220.0f, 1.0f, 2.0f, 0.5f },
        { &target, nullptr, nullptr, false, 220.0f, 0.0f, 2.0f, 1.0f }, // k 0: formants move with the pitch
        { &target, nullptr, nullptr, true, 220.0f, 1.0f, 1.0f, 0.25f },
        { &target, &pitchRatio, &formantRatio, true, 220.0f, 1.0f, 1.5f, 1.0f / 1.5f / 4.0f / 2.0f },
        { &target, nullptr, nullptr, false, 0.0f, 1.0f, 1.0f, 1.0f },   // no note frequency: pitch kept
        { &target, nullptr, nullptr, false, -5.0f, 1.0f, 1.0f, 1.0f },
    };
    for (const Case& c : cases) {
        segment->melodyTargetFrequency = c.target;
        segment->melodyPitchRatio = c.pitchRatio;
        segment->melodyFormantRatio = c.formantRatio;
        // The flag is read through a pointer, so the atomic is set before each call.
        takesOffsets = c.offsets;
        segment->melodyTakesGlobalOffsets = &takesOffsets;
        float pitch = kNaN, formant = kNaN;
        pitchAndFormantFactors(&pitch, segment, &formant, &parameters, c.f, c.k);
        EXPECT_FLOAT_EQ(pitch, c.pitch) << c.f << " " << c.offsets;
        EXPECT_FLOAT_EQ(formant, c.formant) << c.f << " " << c.offsets;
    }
    float pitch = kNaN;
    // With a null formant output and no parameters, only the pitch factor is written: 440/220 = 2,
    // since offsets are off after the last case.
    pitchAndFormantFactors(&pitch, segment, nullptr, nullptr, 220.0f, 1.0f);
    EXPECT_FLOAT_EQ(pitch, 2.0f);
}

TEST(TRInterpolationKernelsTest, GlidesReachTheirTargetInThePortamentoTimeAndStopThere)
{
    float pitch = 1.0f, formant = 1.0f, pitchStep = 0.0f, formantStep = 0.0f, lastPitch = 1.0f, lastFormant = 1.0f;
    // 0.01 s at 44.1 kHz in control periods of 100 frames: 4.41 steps.
    int32_t steps = 0;
    do {
        // Targets 2 for pitch and 0.5 for formant, at 44100 Hz in periods of 100 frames with 0.01
        // s portamento. The step and last-target variables carry the glide between calls.
        glideFactor(&pitch, &formant, 2.0f, 0.5f, 44100.0, 100.0, 0.01f, &pitchStep, &formantStep, &lastPitch, &lastFormant);
        steps++;
    } while (pitch != 2.0f && steps < 100);
    // 4.41 steps round up to 5 calls. The fifth call lands exactly on both targets and zeroes the
    // steps.
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(pitch, 2.0f);
    EXPECT_EQ(formant, 0.5f);
    EXPECT_EQ(pitchStep, 0.0f);
    EXPECT_EQ(formantStep, 0.0f);
}

TEST(TRInterpolationKernelsTest, GlidesIgnoreTinyChangesAndJumpWithoutPortamento)
{
    float pitch = 1.0f, formant = 1.0f, pitchStep = 0.0f, formantStep = 0.0f, lastPitch = 1.0f, lastFormant = 1.0f;
    // A 0.1 s portamento starts a glide from 1 towards 2 and sets a positive step.
    glideFactor(&pitch, &formant, 2.0f, 1.0f, 44100.0, 100.0, 0.1f, &pitchStep, &formantStep, &lastPitch, &lastFormant);
    const float step = pitchStep;
    ASSERT_GT(step, 0.0f);
    // 1.0004 times the last target: target and step stay, the glide goes on.
    glideFactor(&pitch, &formant, 2.0f * 1.0004f, 1.0f, 44100.0, 100.0, 0.1f, &pitchStep, &formantStep, &lastPitch, &lastFormant);
    EXPECT_EQ(lastPitch, 2.0f);
    EXPECT_EQ(pitchStep, step);
    // Two calls have each advanced the pitch by one unchanged step.
    EXPECT_FLOAT_EQ(pitch, 1.0f + 2.0f * step);

    // A portamento of 0 jumps straight to the targets and clears both steps.
    glideFactor(&pitch, &formant, 3.0f, 0.25f, 44100.0, 100.0, 0.0f, &pitchStep, &formantStep, &lastPitch, &lastFormant);
    EXPECT_EQ(pitch, 3.0f);
    EXPECT_EQ(formant, 0.25f);
    EXPECT_EQ(pitchStep, 0.0f);
    EXPECT_EQ(formantStep, 0.0f);
}

TEST_F(TRPlaySegmentFixture, RoutineStateRoundTripsThroughTheSegment)
{
    float floats[TRPlaySegStruct::kRoutineFloatCount];
    double doubles[TRPlaySegStruct::kRoutineDoubleCount];
    for (int32_t i = 0; i < TRPlaySegStruct::kRoutineFloatCount; i++)
        floats[i] = i * 0.5f;
    for (int32_t i = 0; i < TRPlaySegStruct::kRoutineDoubleCount; i++)
        doubles[i] = -i * 0.25;
    // 17 floats and 16 doubles are saved and loaded. routineFloats[17] keeps its zero default, so
    // only the given counts are copied.
    TRSaveRoutineState(segment, floats, 17, doubles, 16);
    float floatsBack[TRPlaySegStruct::kRoutineFloatCount] {};
    double doublesBack[TRPlaySegStruct::kRoutineDoubleCount] {};
    TRLoadRoutineState(segment, floatsBack, 17, doublesBack, 16);
    for (int32_t i = 0; i < 17; i++)
        EXPECT_EQ(floatsBack[i], floats[i]);
    for (int32_t i = 0; i < 16; i++)
        EXPECT_EQ(doublesBack[i], doubles[i]);
    EXPECT_EQ(segment->routineFloats[17], 0.0f);
}

} // namespace FENNIC_TEST_UNIT
