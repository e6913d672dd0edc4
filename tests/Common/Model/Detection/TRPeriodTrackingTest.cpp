/*
 * Exercises the period-tracking stage of detection on synthetic tones: tracking over a list of
 * detection regions, tracking within one region, converting periods to cents with smoothing, the
 * voicing pass and the peak-amplitude curve. The helpers fix the timing at 44100 samples and 441
 * frames per second, so each frame covers 100 samples and one second fills 441 frames, hence the
 * 442-entry buffers. Per-frame results go into caller-sized vectors, and the trackers read and
 * update a mean pitch passed by pointer.
 */
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/Detection/TRPeriodTracking.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "QFFoundation/Containers/QFList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

constexpr double kTrackingRate = 44100.0;
constexpr double kTrackingFrameRate = 441.0;

// Adds a second partial at half the fundamental's amplitude, so the waveform still repeats at the
// fundamental's period; at 100 Hz that is 44100 / 100 = 441 samples.
std::vector<float> periodTrackingTone(double frequency, double seconds, double amplitude = 0.5)
{
    std::vector<float> samples(static_cast<size_t>(kTrackingRate * seconds));
    for (size_t i = 0; i < samples.size(); i++) {
        const double t = static_cast<double>(i) / kTrackingRate;
        samples[i] = static_cast<float>(amplitude * (std::sin(2.0 * std::numbers::pi * frequency * t)
                                                     + 0.5 * std::sin(4.0 * std::numbers::pi * frequency * t)));
    }
    return samples;
}

TRPeriodTrackingInput periodTrackingInput(const std::vector<float>& samples)
{
    TRPeriodTrackingInput input;
    input.samples = samples;
    // The count is taken from the vector's size, so it cannot disagree with the samples.
    input.sampleCount = static_cast<int64_t>(samples.size());
    input.sampleRate = kTrackingRate;
    input.frameRate = kTrackingFrameRate;
    return input;
}

TRPeriodTrackingRegion periodTrackingRegion(double hint, double from, double to)
{
    TRPeriodTrackingRegion region;
    region.pitchHint = hint;
    region.outerStart = from;
    region.outerEnd = to;
    // The best-pitch time is placed midway, e.g. 0.5 s for a region from 0.1 to 0.9 s; tests that
    // need another start override it.
    region.bestPitchTime = (from + to) / 2.0;
    return region;
}

} // namespace

// The region from 0.1 to 0.9 s spans frames 44 to 396; the checks keep to frames 60 to 379, clear
// of both ends.
TEST(TRPeriodTracking, AHundredHertzToneGivesPeriodsNear441)
{
    const std::vector<float> samples = periodTrackingTone(100.0, 1.0);
    const size_t frames = 442;
    std::vector<float> periods(frames, 0.0f), weights(frames, 0.0f), cents(frames, 0.0f);
    QFList* regions = QFAutorelease(QFNew<QFList>());
    TRDetectionRegion* region = TRDetectionRegion::createWithTimesAndKind(0.1, 0.9, TRDetectionRegion::kNote);
    region->setPitch(103.0f); // a hint a little off
    region->setBestPitchTime(0.5);
    region->setOuterStart(0.1);
    region->setOuterEnd(0.9);
    regions->addObject(region);
    double mean = 103.0;
    std::vector<float> buffer;
    TRDetection_trackPeriodsInRegions(periodTrackingInput(samples), regions, periods, weights, cents, &mean, buffer);
    for (size_t i = 60; i < 380; i++) {
        // A 100 Hz tone repeats every 441 samples.
        EXPECT_NEAR(periods[i], 441.0, 3.0) << i;
        EXPECT_NEAR(cents[i], 4335.0, 12.0) << i;
        EXPECT_GT(weights[i], 0.9f) << i;
    }
    // Frames outside the region take the periods at its ends.
    EXPECT_FLOAT_EQ(periods[0], periods[44]);
    EXPECT_FLOAT_EQ(periods[441], periods[395]);
    // The mean moves from the 103 Hz hint to the tone's own 100 Hz.
    EXPECT_NEAR(mean, 100.0, 0.5);
    // Ties the 4335 cents expected above to the conversion formula evaluated at 100 Hz.
    EXPECT_NEAR(1731.234049 * std::log(100.0 * 0.122312206), 4335.0, 1.0);
}

// With no regions nothing is tracked: each period is the rate over the mean pitch, or over
// 130.8128 when the mean is zero or NaN, and each weight holds the mark -0.000001. For example, a
// mean of 220 gives 44100 / 220 ≈ 200.45 samples.
TEST(TRPeriodTracking, WithoutRegionsEveryFrameHasTheMeanPitchAndNoWeight)
{
    const std::vector<float> samples(44100, 0.0f);
    std::vector<float> periods(442), weights(442), cents(442);
    for (double mean : { 220.0, 0.0, std::nan("") }) {
        double pitch = mean;
        std::vector<float> buffer;
        QFList* none = QFAutorelease(QFNew<QFList>());
        TRDetection_trackPeriodsInRegions(periodTrackingInput(samples), none, periods, weights, cents, &pitch, buffer);
        // NaN > 0 is false, so NaN takes the same fallback as zero.
        const double expected = kTrackingRate / (mean > 0.0 ? mean : 130.8128);
        for (size_t i = 0; i < periods.size(); i++) {
            ASSERT_NEAR(periods[i], expected, 1e-3);
            ASSERT_FLOAT_EQ(weights[i], -0.000001f);
            ASSERT_TRUE(std::isfinite(cents[i]));
        }
    }
}

// Samples from 22050 on, that is from 0.5 s or frame 220.5, are zeroed. Tracking starts at 0.2 s,
// and from frame 240 on every frame keeps frame 239's period with weight 0.3333.
TEST(TRPeriodTracking, SilenceKeepsThePeriodWithAThirdQuality)
{
    std::vector<float> samples = periodTrackingTone(200.0, 1.0);
    for (size_t i = 22050; i < samples.size(); i++)
        samples[i] = 0.0f;
    std::vector<float> periods(442, 0.0f), weights(442, 0.0f);
    std::vector<float> buffer;
    double mean = 200.0;
    TRPeriodTrackingRegion region = periodTrackingRegion(200.0, 0.0, 1.0);
    region.bestPitchTime = 0.2;
    EXPECT_TRUE(TRDetection_trackPeriodInRegion(periodTrackingInput(samples), region, periods, weights, &mean, buffer));
    for (size_t i = 240; i < 441; i++) {
        EXPECT_FLOAT_EQ(weights[i], 0.3333f) << i;
        EXPECT_FLOAT_EQ(periods[i], periods[239]) << i;
    }
    // Before the silence, 200 Hz gives 44100 / 200 = 220.5 samples per period.
    EXPECT_NEAR(periods[100], 220.5, 2.0);
}

TEST(TRPeriodTracking, ALagThatNeverSettlesWritesTheFillValues)
{
    // The hint lies two octaves above the tone: no period lies near the lags searched, and
    // with the settle flag the lag keeps falling.
    const std::vector<float> samples = periodTrackingTone(100.0, 1.0);
    std::vector<float> periods(442, 0.0f), weights(442, 0.0f);
    std::vector<float> buffer;
    double mean = 150.0;
    // The region from 0.2 to 0.6 s spans frames 88 to 264. The fill period is the rate over the
    // mean, 44100 / 150 = 294 samples, with weight +0.000001, unlike the negative mark used when
    // there are no regions.
    TRPeriodTrackingRegion region = periodTrackingRegion(400.0, 0.2, 0.6);
    region.settles = true;
    // A false return reports that the walk never settled.
    EXPECT_FALSE(TRDetection_trackPeriodInRegion(periodTrackingInput(samples), region, periods, weights, &mean, buffer));
    for (size_t i = 88; i < 264; i++) {
        EXPECT_FLOAT_EQ(periods[i], static_cast<float>(kTrackingRate / 150.0)) << i;
        EXPECT_FLOAT_EQ(weights[i], 0.000001f) << i;
    }
    // The same with the hint right settles and writes from the second frame of the walk on.
    region.pitchHint = 100.0;
    EXPECT_TRUE(TRDetection_trackPeriodInRegion(periodTrackingInput(samples), region, periods, weights, &mean, buffer));
    for (size_t i : { 100u, 177u, 250u })
        EXPECT_NEAR(periods[i], 441.0, 3.0) << i;
    // The successful walk also draws the mean toward the tone's 100 Hz.
    EXPECT_NEAR(mean, 100.0, 1.0);
    // A hint that is not above 0 gives the fill values.
    region.pitchHint = -1.0;
    mean = 120.0;
    EXPECT_FALSE(TRDetection_trackPeriodInRegion(periodTrackingInput(samples), region, periods, weights, &mean, buffer));
    // The fill period follows the new mean: 44100 / 120 = 367.5 samples.
    EXPECT_FLOAT_EQ(periods[177], static_cast<float>(kTrackingRate / 120.0));
}

// Periods step from 200 to 300 samples at frame 100. A strong separation at frame 101 (time 101 /
// 441 s) stops smoothing from crossing the step, so both sides stay exact; one at frame 150 lets
// smoothing pull frames 99 and 100 toward each other. The conversion writes the smoothed periods
// back into the same vector.
TEST(TRPeriodTracking, PeriodSmoothingIsCutAtJumpsNearStrongSeparations)
{
    const int32_t frames = 200;
    for (bool nearSeparation : { true, false }) {
        std::vector<float> periods(frames), cents(frames);
        for (int32_t i = 0; i < frames; i++)
            periods[static_cast<size_t>(i)] = i < 100 ? 200.0f : 300.0f;
        QFList* strong = QFAutorelease(QFNew<QFList>());
        strong->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind((nearSeparation ? 101.0 : 150.0) / 441.0, 2.0f, 1));
        TRDetection_convertPeriodsToCents(periods, cents, 0, frames, strong, 441.0, 44100.0);
        if (nearSeparation) {
            EXPECT_FLOAT_EQ(periods[99], 200.0f);
            EXPECT_FLOAT_EQ(periods[100], 300.0f);
        } else {
            EXPECT_GT(periods[99], 200.5f);
            EXPECT_LT(periods[100], 299.5f);
        }
        // Frame 10 lies far from the step, so it keeps 200 samples, which is 220.5 Hz.
        EXPECT_NEAR(cents[10], 1731.234049 * std::log(44100.0 / 200.0 * 0.122312206), 0.01);
    }
}

// Frames 150 to 249 carry weight -0.2 and cents that jump by multiples of 300 from frame to frame;
// the others have weight 0.95 and a steady 6000. The voicing pass may only change signs:
// magnitudes stay, voiced frames end positive and the unvoiced stretch ends negative.
TEST(TRPeriodTracking, VoicingNegatesUnvoicedStretchesKeepingTheirMagnitude)
{
    const int32_t frames = 400;
    std::vector<float> weights(frames), cents(frames), mask(frames, 1.0f), voicing(frames);
    for (int32_t i = 0; i < frames; i++) {
        const bool voiced = i < 150 || i >= 250;
        weights[static_cast<size_t>(i)] = voiced ? 0.95f : -0.2f;
        cents[static_cast<size_t>(i)] = voiced ? 6000.0f : static_cast<float>(6000 + (i % 7) * 300);
    }
    const std::vector<float> before = weights;
    TRDetection_findVoicedSegments(voicing, weights, cents, mask, 0, frames, 20.0, 441.0);
    for (int32_t i = 0; i < frames; i++)
        EXPECT_FLOAT_EQ(std::abs(weights[static_cast<size_t>(i)]), std::abs(before[static_cast<size_t>(i)])) << i;
    for (int32_t i : { 10, 100, 300, 390 })
        EXPECT_GT(weights[static_cast<size_t>(i)], 0.0f) << i;
    for (int32_t i : { 170, 200, 230 })
        EXPECT_LT(weights[static_cast<size_t>(i)], 0.0f) << i;
}

// The first half second is silent, so frame 100 (0.23 s) sits on the 0.0001 floor while frame 350
// (0.79 s) reaches the largest peak. The separation at 0.5 s falls where the tone begins, and
// every period is 220.5 samples, the period of 200 Hz.
TEST(TRPeriodTracking, PeakAmplitudeFollowsTheSignalAndStaysAboveItsFloor)
{
    std::vector<float> samples = periodTrackingTone(200.0, 1.0, 0.4);
    for (size_t i = 0; i < 22050; i++)
        samples[i] = 0.0f;
    std::vector<float> periods(442, 220.5f), peaks(442, 0.0f);
    QFList* strong = QFAutorelease(QFNew<QFList>());
    strong->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(0.5, 2.0f, 1));
    const float largest = TRDetection_computePeakAmplitudeCurve(periodTrackingInput(samples), peaks, periods, strong);
    EXPECT_NEAR(largest, 0.4 * 1.299, 0.02); // the two partials' peak
    for (size_t i = 0; i < peaks.size(); i++)
        EXPECT_GE(peaks[i], 0.0001f) << i;
    EXPECT_FLOAT_EQ(peaks[100], 0.0001f);
    EXPECT_NEAR(peaks[350], largest, 0.02);
}

} // namespace FENNIC_TEST_UNIT
