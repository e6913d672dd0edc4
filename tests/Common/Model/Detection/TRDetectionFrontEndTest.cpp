/*
 * Runs the detection front end on a synthetic three-note melody at 44.1 and 48 kHz and checks what
 * each stage produces. A level curve at 441 frames per second is computed and smoothed to give the
 * mean peak level that sets the thresholds. Pitch-matrix peaks are then built for 100 frames and a
 * main pitch range is found from them. The peaks are reweighted and supplemented near the main
 * pitch before pitch regions and a strength curve are derived. The stages share one frame list,
 * and later steps read it after earlier ones have edited it, so the calls must keep this order.
 */
#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Detection/TRBestPitchSearch.h"
#include "Common/Model/Detection/TRDetectionCurves.h"
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/Detection/TRMainPitchRange.h"
#include "Common/Model/Detection/TRPitchMatrix.h"
#include "Common/Model/Detection/TRPitchMatrixPeak.h"
#include "QFFoundation/Containers/QFList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A tone sounding over [start, end) in seconds, at a fundamental frequency in Hz.
struct Note {
    double start;
    double end;
    double frequency;
};

// Harmonic tones (three partials, short fades) over a little noise.
std::vector<float> melody(const std::vector<Note>& notes, double rate, double seconds)
{
    // A fixed seed makes the noise, and so every run, repeat exactly.
    std::mt19937 generator(3);
    std::normal_distribution<float> noise(0.0f, 0.001f);
    // The length truncates rate × seconds, e.g. 48000 × 2.0 gives 96000 samples.
    std::vector<float> samples(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < samples.size(); i++) {
        const double t = static_cast<double>(i) / rate;
        double value = noise(generator);
        for (const Note& note : notes) {
            // The interval is half-open, so a sample at exactly end is already silent.
            if (t < note.start || t >= note.end)
                continue;
            // A linear 10 ms ramp at both ends, capped at 1: 5 ms after the start the fade is 0.5.
            // Overlapping notes would simply add.
            const double fade = std::min({ 1.0, (t - note.start) / 0.01, (note.end - t) / 0.01 });
            // Partial h has amplitude 0.3 / h (0.3, 0.15, 0.1), and its phase restarts at the
            // note's start.
            for (int32_t h = 1; h <= 3; h++)
                value += fade * 0.3 / h * std::sin(2.0 * std::numbers::pi * h * note.frequency * (t - note.start));
        }
        samples[i] = static_cast<float>(value);
    }
    return samples;
}

// Signed interval in cents, 1200 per octave: 440 against 220 gives +1200, and 110 against 220
// gives -1200.
double cents(double frequency, double reference)
{
    return 1200.0 * std::log2(frequency / reference);
}

} // namespace

TEST(TRDetectionFrontEnd, NotesOfAMelodyGetRegionsWithTheirPitch)
{
    const std::vector<Note> notes = { { 0.1, 0.6, 220.0 }, { 0.7, 1.2, 330.0 }, { 1.3, 1.8, 261.63 } };
    for (double rate : { 44100.0, 48000.0 }) {
        const std::vector<float> samples = melody(notes, rate, 2.0);
        // The level curve has 441 frames per second plus one, so 883 frames for the 2 s.
        const auto levelFrames = static_cast<size_t>(2.0 * 441.0) + 1;
        std::vector<float> level(levelFrames);
        TRDetection_computeLevelCurve(nullptr, samples, level, 10.0f, rate, 441.0);
        std::vector<float> smoothed = level;
        TRSmoothCurve(static_cast<int32_t>(smoothed.size()), smoothed.data(), static_cast<float>(std::exp(-2.5 / 60.0)), TRCurveEdgeZero,
                      0.0f, 0.0f, true);
        // The floor keeps the thresholds below positive when the mean peak level comes out zero.
        const float meanPeak = std::max(TRDetection_findMeanPeakLevel(smoothed, nullptr, 441.0), 0.001f);

        TRPitchMatrixPeakSettings settings;
        settings.levelThreshold = meanPeak * 0.02f;
        settings.frameCount = 100;
        settings.sampleRate = rate;
        QFList* frames = QFAutorelease(QFNew<QFList>());
        std::vector<float> work(3096);
        TRDetection_buildPitchMatrixPeaks(samples, level, frames, settings, work);

        // The strongest evaluated peak of each voiced frame lies within 50 cents of the note.
        int32_t voiced = 0;
        int32_t right = 0;
        // Peak frames are read as 20 ms apart (100 over 2 s). Only frames at least 30 ms inside a
        // note are scored, so fades and gaps count for nothing.
        for (int32_t f = 0; f < 100; f++) {
            const double t = f * 0.02;
            auto* peaks = static_cast<QFList*>(frames->getObjectAtIndex(f));
            for (const Note& note : notes) {
                if (t < note.start + 0.03 || t > note.end - 0.03)
                    continue;
                voiced++;
                if (peaks->getCount() > 0) {
                    // The first peak in a frame's list is the one scored.
                    const double found = TRDetection_frequencyForPitchColumn(static_cast<TRPitchMatrixPeak*>(peaks->getObjectAtIndex(0))->getColumn());
                    right += std::fabs(cents(found, note.frequency)) < 50.0 ? 1 : 0;
                }
            }
        }
        // Integer division rounds the 95% down, e.g. 71 voiced frames need 67 right.
        EXPECT_GE(right, voiced * 95 / 100) << rate << ": " << right << " of " << voiced;

        // The main pitch has to land between 200 and 360 Hz, a span that covers the three
        // fundamentals.
        const TRMainPitchRange range = TRDetection_findMainPitchRange(frames, 100, 0.25);
        EXPECT_GT(range.mainPitch, 200.0) << rate;
        EXPECT_LT(range.mainPitch, 360.0) << rate;
        // Weighting and insertion rewrite the frames in place, so they must run after the range is
        // found and before the regions are sought.
        TRDetection_weightPeaksByMainPitch(frames, 100, range.mainPitch, 1.05, 0.1, 200.0, range.upperPeak,
                                           range.lowerHalfHeightBound);
        TRDetection_insertPeaksNearMainPitch(frames, 100, range.mainPitch, range.narrowUpperBound, range.narrowLowerBound, samples, 172.0,
                                             2.0, 6.0, work, rate);
        QFList* regions = QFAutorelease(QFNew<QFList>());
        QFList* bounded = QFAutorelease(QFNew<QFList>());
        std::vector<float> strength(levelFrames);
        TRDetection_findPitchRegions(regions, frames, bounded, 100, range.mainPitch, range.upperBound, meanPeak * 0.04f, samples, strength,
                                     rate, 441.0);
        // Exactly one region per note, listed in start order so that region i matches note i.
        ASSERT_EQ(regions->getCount(), 3) << rate;
        for (int32_t i = 0; i < 3; i++) {
            auto* region = static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(i));
            EXPECT_NEAR(region->getStart(), notes[i].start, 0.05) << rate << " note " << i;
            EXPECT_LT(std::fabs(cents(region->getPitch(), notes[i].frequency)), 50.0) << rate << " note " << i;
        }
        // Strength frame 154 (0.35 s) lies inside the first note; frame 859 (1.95 s) comes after
        // the melody has ended at 1.8 s.
        EXPECT_GT(strength[static_cast<size_t>(0.35 * 441.0)], 0.8f);
        EXPECT_LT(strength[static_cast<size_t>(1.95 * 441.0)], 0.2f);
    }
}

} // namespace FENNIC_TEST_UNIT
