/*
 * Unit tests for the detection curve helpers: the RMS level curve, the mean peak level, the
 * spectral median frequency, the high-band share, cutoff points from regions' pitches, silence
 * regions, transient curves and region-driven curve filtering. Curves are indexed in frames at the
 * 441 frames per second passed as the last rate argument, so frame n sits at n / 441 s. The level
 * curve is checked against a numpy reference computed through pythonNumbers. The other tests trace
 * small hand-made inputs.
 */
#include "Common/Model/Detection/TRDetectionCurves.h"

#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "QFAudio/QFPythonCheck.h"
#include "QFFoundation/Containers/QFList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

std::vector<float> sine(double frequency, double rate, int64_t count)
{
    // An amplitude of 0.5 gives an RMS of 0.5 / √2 ≈ 0.354, the level checked in the transient
    // test.
    std::vector<float> samples(static_cast<size_t>(count));
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

QFList* pointsAt(const std::vector<double>& times)
{
    QFList* points = QFAutorelease(QFNew<QFList>());
    for (double time : times)
        points->addObject(WBPosValue::createWithPositionAndValue(time, 1.0));
    return points;
}

WBPosValue* pointAt(QFList* points, int32_t index)
{
    return static_cast<WBPosValue*>(points->getObjectAtIndex(index));
}

TRDetectionRegion* regionAt(QFList* regions, int32_t index)
{
    return static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(index));
}

} // namespace

TEST(TRDetectionCurves, LevelCurveIsTheRmsOfFramesAroundTheirCentres)
{
    std::mt19937 generator(5);
    std::normal_distribution<float> normal(0.0f, 0.3f);
    for (double rate : { 44100.0, 48000.0 }) {
        std::vector<float> samples(static_cast<size_t>(rate * 0.5));
        for (float& sample : samples)
            sample = normal(generator);
        // Prefilling with -1 exposes any frame left unwritten. 225 frames run past the 220.5
        // frames in 0.5 s, so the tail must repeat the last frame.
        std::vector<float> curve(225, -1.0f);
        TRDetection_computeLevelCurve(nullptr, samples, curve, 0.0f, rate, 441.0);
        // In the reference, hop h = rate / 441: 100 samples at 44100 Hz and about 108.8 at 48000
        // Hz. Frame w ends at int(h/2) + int(h·w), the first frame starts at sample 0, and each
        // sum of squares is divided by h rather than by the frame's own sample count.
        const std::vector<double> expected = pythonNumbers(
            "x = inputs[0].astype(np.float64); rate = float(inputs[1][0]); h = rate / 441.0\n"
            "bounds = [int(h / 2) + int(h * w) for w in range(225) if int(h / 2) + int(h * w) < len(x)]\n"
            "edges = [0] + bounds\n"
            "out = [np.sqrt(np.sum(x[edges[i]:edges[i + 1]] ** 2) / h) for i in range(len(bounds))]\n"
            "out += [out[-1]] * (225 - len(out))",
            { samples, { static_cast<float>(rate) } });
        ASSERT_EQ(expected.size(), curve.size()) << "python3 with numpy is needed";
        for (size_t i = 0; i < curve.size(); i++)
            ASSERT_NEAR(curve[i], expected[i], 1e-5) << rate << " frame " << i;
    }
    // Bad rates leave the curve silent; a curve past the samples repeats the last frame.
    std::vector<float> curve(4, 7.0f);
    // A rate of 0 writes zeros over the prefilled 7s.
    TRDetection_computeLevelCurve(nullptr, std::vector<float>(300, 1.0f), curve, 0.0f, 0.0, 441.0);
    EXPECT_EQ(curve, std::vector<float>(4, 0.0f));
    // With 300 samples of 1 at 44100 Hz the hop is 100. Frame 0 spans samples 0 to 50, giving
    // sqrt(50 / 100) = sqrt(0.5). Frames 1 and 2 span 100 samples each and give 1. Frame 3 would
    // end at 350, past the samples, so it repeats frame 2.
    TRDetection_computeLevelCurve(nullptr, std::vector<float>(300, 1.0f), curve, 0.0f, 44100.0, 441.0);
    EXPECT_FLOAT_EQ(curve[0], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(curve[1], 1.0f);
    EXPECT_FLOAT_EQ(curve[3], 1.0f);
}

TEST(TRDetectionCurves, MeanPeakLevelSkipsPeaksBelowAFifthOfTheMean)
{
    struct Case {
        const char* name;
        std::vector<float> curve;
        float mean;
        std::vector<double> peakFrames;
    };
    // In the first case the peaks are 1, 0.1 and 2, with mean 1.033. 0.1 is below a fifth of that,
    // about 0.207, so the mean of the rest is (1 + 2) / 2 = 1.5. A plateau of 1, 1 is reported at
    // its last frame, 2, and (1 + 3) / 2 = 2.
    const std::vector<Case> cases = {
        { "a small peak drops out", { 0, 1, 0, 0.1f, 0, 2, 0 }, 1.5f, { 1, 5 } },
        { "plateaus count at their end", { 0, 1, 1, 0, 3, 0 }, 2.0f, { 2, 4 } },
        { "a rising curve has no peak", { 0, 1, 2, 3 }, 0.0f, {} },
        { "too short for a peak", { 0, 1 }, 0.0f, {} },
        { "empty", {}, 0.0f, {} },
    };
    for (const Case& c : cases) {
        QFList* points = QFAutorelease(QFNew<QFList>());
        EXPECT_FLOAT_EQ(TRDetection_findMeanPeakLevel(c.curve, points, 441.0), c.mean) << c.name;
        ASSERT_EQ(points->getCount(), static_cast<int32_t>(c.peakFrames.size())) << c.name;
        for (int32_t i = 0; i < points->getCount(); i++)
            EXPECT_DOUBLE_EQ(pointAt(points, i)->getPosition(), c.peakFrames[i] / 441.0) << c.name;
    }
}

TEST(TRDetectionCurves, SpectralMedianOfASineIsItsFrequency)
{
    for (double rate : { 22050.0, 44100.0, 96000.0 }) {
        const std::vector<float> samples = sine(1000.0, rate, static_cast<int64_t>(rate));
        const double median = TRDetection_findSpectralMedianFrequency(samples, pointsAt({ 0.1, 0.5, 0.99 }), rate);
        // The tolerance, 2 · rate / 1024, is about 43 Hz at 22050, 86 Hz at 44100 and 188 Hz at
        // 96000.
        EXPECT_NEAR(median, 1000.0, 2.0 * rate / 1024.0) << rate;
    }
    // A file shorter than a window reads from its first sample; no points give 0 Hz.
    const std::vector<float> brief = sine(3000.0, 44100.0, 600);
    // 600 samples last about 13.6 ms, and the point at 2 s lies past their end.
    EXPECT_NEAR(TRDetection_findSpectralMedianFrequency(brief, pointsAt({ 0.0, 2.0 }), 44100.0), 3000.0, 200.0);
    EXPECT_EQ(TRDetection_findSpectralMedianFrequency(brief, pointsAt({}), 44100.0), 0.0);
    EXPECT_EQ(TRDetection_findSpectralMedianFrequency({}, pointsAt({ 0.5 }), 44100.0), 0.0);
}

TEST(TRDetectionCurves, HighBandShareIsTheLogRatioScaledByTheLevelRatio)
{
    // Blocks of 10 frames: all high band, a quarter of it, none.
    std::vector<float> level(30, 0.5f);
    std::vector<float> high(30);
    for (int32_t i = 0; i < 30; i++)
        high[i] = i < 10 ? 0.5f : i < 20 ? 0.125f : 0.0f;
    std::vector<float> share(30, 9.0f);
    // The level sums to 30 × 0.5 = 15 and the high band to 10 × 0.5 + 10 × 0.125 = 6.25, so the
    // returned ratio is 15 / 6.25 = 2.4.
    const float ratio = TRDetection_computeHighBandShare(high, level, share, 0.1f, 441.0);
    const double g = 15.0 / 6.25;
    ASSERT_NEAR(ratio, g, 1e-5);
    // Each share is log(high · g / level) / log g: 1 for the first block and log 0.6 / log 2.4 ≈
    // -0.58 for the second. A zero high band uses 0.0001 without the factor g, giving about -9.73.
    EXPECT_NEAR(share[5], std::log(0.5 * g / 0.5) / std::log(g), 1e-5);
    EXPECT_NEAR(share[15], std::log(0.125 * g / 0.5) / std::log(g), 1e-5);
    EXPECT_NEAR(share[25], std::log(0.0001 / 0.5) / std::log(g), 1e-5);
    // A ratio of 1 or less, or no frame above the threshold, gives shares of 0.
    struct Case {
        const char* name;
        std::vector<float> high;
        float threshold;
        float ratio;
    };
    // A high band of 0.8 gives 15 / 24 = 0.625, below 1. No high band, or a threshold of 0.6 above
    // every frame's 0.5, returns 1. All four cases overwrite every prefilled 9 with 0.
    for (const Case& c : { Case { "equal bands", std::vector<float>(30, 0.5f), 0.1f, 1.0f },
                           Case { "a stronger high band", std::vector<float>(30, 0.8f), 0.1f, 0.625f },
                           Case { "no high band", std::vector<float>(30, 0.0f), 0.1f, 1.0f },
                           Case { "nothing above the threshold", high, 0.6f, 1.0f } }) {
        std::vector<float> shares(30, 9.0f);
        EXPECT_NEAR(TRDetection_computeHighBandShare(c.high, level, shares, c.threshold, 441.0), c.ratio, 1e-6) << c.name;
        EXPECT_EQ(shares, std::vector<float>(30, 0.0f)) << c.name;
    }
}

TEST(TRDetectionCurves, CutoffPointsFollowTheRegionsPitches)
{
    struct Case {
        const char* name;
        std::vector<float> pitches;
        std::vector<std::pair<double, double>> points;
    };
    // Regions of 0.5 s with gaps of 0.1 s: region i from 0.6 i to 0.6 i + 0.5.
    const std::vector<Case> cases = {
        { "under 1 Hz apart gives one point", { 200.0f, 200.4f }, { { 0.0, 400.0 } } },
        { "limited above and below", { 200.0f, 300.0f, 10.0f }, { { 0.0, 400.0 }, { 0.55, 500.0 }, { 1.15, 100.0 } } },
        { "no pitch takes the lower limit", { -1.0f, 250.0f }, { { 0.0, 100.0 }, { 0.55, 500.0 } } },
        { "no regions", {}, { { 0.0, 500.0 } } },
    };
    for (const Case& c : cases) {
        QFList* regions = QFAutorelease(QFNew<QFList>());
        for (size_t i = 0; i < c.pitches.size(); i++) {
            TRDetectionRegion* region = TRDetectionRegion::createWithTimesAndKind(0.6 * i, 0.6 * i + 0.5, TRDetectionRegion::kNote);
            region->setPitch(c.pitches[i]);
            regions->addObject(region);
        }
        // Each cutoff is twice the region's pitch, held between 100 and 500 Hz: 300 Hz would give
        // 600 and is held at 500, and 10 Hz would give 20 and is raised to 100. Points after the
        // first sit midway in the gap before their region, for example at 0.55 s between 0.5 and
        // 0.6. Without regions, a single point at 0 s takes the upper limit.
        QFList* points = TRDetection_makeRegionCutoffPoints(regions, 2.0, 500.0, 100.0);
        ASSERT_EQ(points->getCount(), static_cast<int32_t>(c.points.size())) << c.name;
        for (int32_t i = 0; i < points->getCount(); i++) {
            EXPECT_NEAR(pointAt(points, i)->getPosition(), c.points[i].first, 1e-12) << c.name;
            EXPECT_NEAR(pointAt(points, i)->getValue(), c.points[i].second, 1e-3) << c.name;
        }
        // The returned list is released here, unlike the autoreleased lists elsewhere.
        points->release();
    }
}

TEST(TRDetectionCurves, SilenceNeedsItsMinimumLengthAndEndsWellAboveTheThreshold)
{
    struct Case {
        const char* name;
        std::vector<float> curve;
        std::vector<std::pair<int32_t, int32_t>> silences; // frames
    };
    const auto dip = [](int32_t frames, float after) {
        // The level is 1 for 50 frames, then zero for the given number of frames, then the value
        // after up to frame 200.
        std::vector<float> curve(200, 1.0f);
        std::fill(curve.begin() + 50, curve.begin() + 50 + frames, 0.0f);
        std::fill(curve.begin() + 50 + frames, curve.end(), after);
        return curve;
    };
    const std::vector<Case> cases = {
        { "silent from the start, however short", std::vector<float>(5, 0.01f), { { 0, 5 } } },
        // The smoothing over 5 frames narrows a dip from full level by six frames, and silence
        // must last more than 11 frames (0.025 s): 17 frames of zeros are not enough, 18 are.
        { "a dip of 17 frames", dip(17, 1.0f), {} },
        { "a dip of 18 frames", dip(18, 1.0f), { { 53, 65 } } },
        { "hovering just above the threshold stays silent", dip(18, 0.12f), { { 53, 200 } } },
        { "sound throughout", std::vector<float>(100, 1.0f), {} },
    };
    // 18 zero frames from frame 50 lose three frames on each side to the smoothing, leaving 53 to
    // 65. That is 12 frames, more than 0.025 × 441 ≈ 11.0. At 0.12 after the dip, the level never
    // rises far enough above the 0.1 threshold to end the silence, so it runs to frame 200. A
    // curve silent from its first frame is kept even though it is only 5 frames long.
    for (const Case& c : cases) {
        QFList* regions = QFAutorelease(QFNew<QFList>());
        // The note region placed first is gone afterwards: the count must equal the silences
        // alone.
        regions->addObject(TRDetectionRegion::createWithTimesAndKind(9.0, 10.0, TRDetectionRegion::kNote));
        // The mask starts at 5 everywhere and must end at 1 outside the silences and 0 inside each
        // one.
        std::vector<float> mask(c.curve.size(), 5.0f);
        TRDetection_findSilenceRegions(regions, mask, c.curve, 0.025, 0.1f, 441.0);
        ASSERT_EQ(regions->getCount(), static_cast<int32_t>(c.silences.size())) << c.name;
        std::vector<float> expectedMask(c.curve.size(), 1.0f);
        for (int32_t i = 0; i < regions->getCount(); i++) {
            const auto [start, end] = c.silences[i];
            EXPECT_EQ(regionAt(regions, i)->getKind(), TRDetectionRegion::kSilence);
            // Each edge may be off by one frame.
            EXPECT_NEAR(regionAt(regions, i)->getStart() * 441.0, start, 1.0) << c.name;
            EXPECT_NEAR(regionAt(regions, i)->getEnd() * 441.0, end, 1.0) << c.name;
            const auto first = static_cast<int32_t>(std::lround(regionAt(regions, i)->getStart() * 441.0));
            const auto last = static_cast<int32_t>(std::lround(regionAt(regions, i)->getEnd() * 441.0));
            std::fill(expectedMask.begin() + first, expectedMask.begin() + last, 0.0f);
        }
        EXPECT_EQ(mask, expectedMask) << c.name;
    }
}

TEST(TRDetectionCurves, TransientsRiseBeforeAnAttackAndMarkItsOnset)
{
    // Quiet noise, then a loud tone from 0.25 s, in 0.4 s at 44.1 kHz.
    const double rate = 44100.0;
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> uniform(-0.001f, 0.001f);
    std::vector<float> signal = sine(440.0, rate, static_cast<int64_t>(rate * 0.4));
    for (size_t i = 0; i < signal.size(); i++)
        signal[i] = i < static_cast<size_t>(rate * 0.25) ? uniform(generator) : signal[i];
    // The envelope has one entry per sample; a shorter buffer is refused below.
    std::vector<float> envelope(signal.size());
    std::vector<float> transient(200, -9.0f);
    std::vector<float> level(200, -9.0f);
    QFList* onsets = QFAutorelease(QFNew<QFList>());
    TRDetection_computeTransientCurves(envelope, signal, transient, level, onsets, 0.03f, 0.0025, rate, 441.0);
    // The attack falls in frame int(0.25 × 441) = 110.
    const int32_t attack = static_cast<int32_t>(0.25 * 441.0);
    int32_t strongest = 0;
    for (int32_t i = 0; i < 200; i++) {
        // 4 is the ceiling of the transient curve, reached at the strongest frame.
        EXPECT_LE(transient[i], 4.0f) << i;
        if (transient[i] > transient[strongest])
            strongest = i;
    }
    // The backward envelope reaches about ten frames before the attack; far from it, nothing.
    EXPECT_GE(strongest, attack - 10);
    EXPECT_LE(strongest, attack);
    EXPECT_FLOAT_EQ(transient[strongest], 4.0f);
    EXPECT_LT(transient[attack - 20], 0.5f);
    EXPECT_LT(transient[attack + 10], 0.5f);
    ASSERT_GE(onsets->getCount(), 1);
    bool found = false;
    for (int32_t i = 0; i < onsets->getCount(); i++)
        found = found || std::fabs(pointAt(onsets, i)->getPosition() - 0.25) < 0.005;
    EXPECT_TRUE(found);
    // The level is the tone's RMS inside it; frames after the 0.4 s repeat the last one.
    EXPECT_NEAR(level[150], 0.5f / std::sqrt(2.0f), 0.01f);
    EXPECT_EQ(level[199], level[176]);
    EXPECT_EQ(transient[199], transient[176]);
    // An envelope buffer shorter than the signal is refused.
    std::vector<float> brief(10);
    TRDetection_computeTransientCurves(brief, signal, transient, level, onsets, 0.03f, 0.0025, rate, 441.0);
    // The refused call writes zeros over the whole transient curve.
    EXPECT_EQ(transient, std::vector<float>(200, 0.0f));
}

TEST(TRDetectionCurves, CurveFilteringCrossFadesTheRegionsShelves)
{
    const auto points = [](const std::vector<std::pair<double, double>>& values) {
        QFList* list = QFAutorelease(QFNew<QFList>());
        for (const auto& [time, frequency] : values)
            list->addObject(WBPosValue::createWithPositionAndValue(time, frequency));
        return list;
    };
    // Without gain the stretches' weights add up to 1: the curve comes back as it was.
    std::vector<float> ramp(600);
    for (size_t i = 0; i < ramp.size(); i++)
        ramp[i] = 0.2f + static_cast<float>(i) * 0.001f;
    std::vector<float> curve = ramp;
    // The four points start stretches at 0, 0.3, 0.33 and 1.0 s, each with its own frequency. The
    // 600 frames reach about 1.36 s, so all four stretches are crossed.
    TRDetection_filterCurveByRegions(curve, 0.02, 0.0f, 0.8f, false, 0.0f, 441.0, points({ { 0.0, 20.0 }, { 0.3, 50.0 }, { 0.33, 80.0 }, { 1.0, 30.0 } }));
    for (size_t i = 0; i < curve.size(); i++)
        ASSERT_NEAR(curve[i], ramp[i], 1e-5f) << i;
    // A -30 dB shelf above 10 Hz damps a curve alternating at the frame rate's Nyquist in the
    // first stretch only; the floor then lifts what falls below it.
    std::vector<float> alternating(600);
    for (size_t i = 0; i < alternating.size(); i++)
        alternating[i] = (i % 2) ? 1.0f : -1.0f;
    curve = alternating;
    TRDetection_filterCurveByRegions(curve, 0.02, -30.0f, 0.8f, false, 0.0f, 441.0, points({ { 0.0, 10.0 }, { 0.7, 400.0 } }));
    // 10^-1.5 ≈ 0.032 is -30 dB in amplitude. Frame 200, at about 0.45 s, lies in the first
    // stretch with its 10 Hz shelf. Frame 400, at about 0.91 s, lies in the stretch from 0.7 s at
    // 400 Hz, above the 220.5 Hz alternation, so it passes almost untouched.
    EXPECT_LT(std::fabs(curve[200]), std::pow(10.0f, -1.5f));
    EXPECT_GT(std::fabs(curve[400]), 0.9f);
    curve = alternating;
    // With the floor on at 0.5, the damped values near zero are lifted to exactly 0.5 on both
    // signs of the alternation.
    TRDetection_filterCurveByRegions(curve, 0.02, -30.0f, 0.8f, true, 0.5f, 441.0, points({ { 0.0, 10.0 } }));
    EXPECT_EQ(curve[200], 0.5f);
    EXPECT_EQ(curve[201], 0.5f);
    // No points change nothing.
    curve = ramp;
    TRDetection_filterCurveByRegions(curve, 0.02, -30.0f, 0.8f, true, 0.5f, 441.0, points({}));
    EXPECT_EQ(curve, ramp);
}

} // namespace FENNIC_TEST_UNIT
