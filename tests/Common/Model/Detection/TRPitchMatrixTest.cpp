/*
 * Tests the pitch matrix stage: mapping frequencies to 20-cent columns, the lag and weight tables,
 * building per-frame peak lists from a wave and a level curve, the periodicity measure, progress
 * notifications, refusal of bad input and running on two threads. There are 60 columns per octave
 * starting at 21.53320313 Hz, so the 480 columns cover eight octaves up to 5512.5 Hz. Building
 * fills one inner list per frame with peaks that hold a column, a value and a quality. When the
 * settings point to matrix storage, each frame's 480-value weighted row is written there too.
 */
#include "Common/Model/Detection/TRPitchMatrix.h"

#include "Common/Model/Detection/TRPitchMatrixPeak.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A pure sine repeats only at rate / frequency samples, e.g. 100 samples for 441 Hz at 44100.
std::vector<float> tone(double frequency, double rate, double seconds, double amplitude = 0.5)
{
    std::vector<float> samples(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

TRPitchMatrixPeakSettings settingsFor(double rate, int32_t frames)
{
    // Only the level threshold, the frame count and the rate are set; every other setting keeps
    // its default.
    TRPitchMatrixPeakSettings settings;
    settings.levelThreshold = 0.01f;
    settings.frameCount = frames;
    settings.sampleRate = rate;
    return settings;
}

QFList* peaksOf(std::span<const float> samples, const std::vector<float>& levels, const TRPitchMatrixPeakSettings& settings)
{
    // Each call gets its own autoreleased outer list and a fresh 3096-float work buffer; the outer
    // list holds one inner list per frame.
    QFList* lists = QFAutorelease(QFNew<QFList>());
    std::vector<float> work(3096);
    TRDetection_buildPitchMatrixPeaks(samples, levels, lists, settings, work);
    return lists;
}

TRPitchMatrixPeak* peakAt(QFList* peaks, int32_t index)
{
    return static_cast<TRPitchMatrixPeak*>(peaks->getObjectAtIndex(index));
}

bool hasColumnNear(QFList* peaks, int32_t column)
{
    // Allows one column either way, since a peak can land one column off from its frequency's
    // column.
    for (int32_t i = 0; i < peaks->getCount(); i++)
        if (std::abs(peakAt(peaks, i)->getColumn() - column) <= 1)
            return true;
    return false;
}

// Frames as (column, value, quality) triples, for comparing runs.
std::vector<float> flatten(QFList* lists)
{
    std::vector<float> flat;
    for (int32_t f = 0; f < lists->getCount(); f++) {
        auto* peaks = static_cast<QFList*>(lists->getObjectAtIndex(f));
        // Each frame starts with -1, so the same peaks split differently among frames still
        // compare unequal.
        flat.push_back(-1.0f);
        for (int32_t i = 0; i < peaks->getCount(); i++) {
            flat.push_back(static_cast<float>(peakAt(peaks, i)->getColumn()));
            flat.push_back(peakAt(peaks, i)->getValue());
            flat.push_back(peakAt(peaks, i)->getQuality());
        }
    }
    return flat;
}

} // namespace

TEST(TRPitchMatrix, ColumnsAreTwentyCentsFromTheLowestFrequency)
{
    // One octave is 60 columns: 441 Hz falls in column 261, and the octave below, 220.5 Hz, in
    // column 201.
    EXPECT_EQ(TRDetection_pitchColumnForFrequency(441.0), 261);
    EXPECT_EQ(TRDetection_pitchColumnForFrequency(220.5), 201);
    // 60 x log2(147 / 21.53320313) = 166.27: the third subharmonic's row peak lies within a column.
    EXPECT_EQ(TRDetection_pitchColumnForFrequency(147.0), 166);
    EXPECT_EQ(TRDetection_pitchColumnForFrequency(21.53320313), 0);
    // Zero and NaN have no column and give -1.
    EXPECT_EQ(TRDetection_pitchColumnForFrequency(0.0), -1);
    EXPECT_EQ(TRDetection_pitchColumnForFrequency(std::nan("")), -1);
    // Column 479 lies one column below 5512.5 Hz, the top of the eight octaves above 21.53320313
    // Hz.
    EXPECT_NEAR(TRDetection_frequencyForPitchColumn(479), 5512.5 * std::exp2(-1.0 / 60.0), 1e-3);
}

TEST(TRPitchMatrix, TablesSpanTwoOctavesAndCrossFadeToOne)
{
    // The lag table halves every 60 entries (128 at entry 0, 64 at 60, 32 at 119), so it spans two
    // octaves of lag.
    const std::span<const int32_t> lag = TRDetection_pitchLagTable();
    ASSERT_EQ(lag.size(), 120u);
    EXPECT_EQ(lag[0], 128);
    EXPECT_EQ(lag[60], 64);
    EXPECT_EQ(lag[119], 32);
    const std::span<const float> first = TRDetection_pitchWeightTable(0);
    const std::span<const float> middle = TRDetection_pitchWeightTable(3);
    // Table 0 gives the full weight 1 / (256 - lag) over entries 0 to 60 and then falls linearly,
    // e.g. to half at entry 90, since (120 - 90) / 60 = 0.5; table 6 rises over the lower octave
    // and is full over the upper.
    const std::span<const float> last = TRDetection_pitchWeightTable(6);
    for (int32_t i = 0; i < 120; i++) {
        const float w = 1.0f / static_cast<float>(256 - lag[i]);
        EXPECT_FLOAT_EQ(first[i], i <= 60 ? w : w * (120 - i) / 60.0f) << i;
        EXPECT_FLOAT_EQ(last[i], i <= 60 ? w * i / 60.0f : w) << i;
    }
    // Where two resolutions cover a column (the upper octave of one, the lower of the next),
    // their ramps add up to a full weight of 1 / (256 - lag).
    for (int32_t i = 61; i < 120; i++) {
        const float fade = middle[i] * static_cast<float>(256 - lag[i]) + middle[i - 60] * static_cast<float>(256 - lag[i - 60]);
        EXPECT_NEAR(fade, 1.0f, 1e-5f) << i;
    }
}

// A 441 Hz sine is built at both 44100 and 48000 Hz, 20 frames each, and the weighted rows are
// written to caller storage. Columns near 201 and 165 are the subharmonics at a half and a third
// of 441 Hz.
TEST(TRPitchMatrix, ToneOf441HzPeaksAtItsColumnWithSubharmonicsBelow)
{
    for (double rate : { 44100.0, 48000.0 }) {
        const std::vector<float> samples = tone(441.0, rate, 0.5);
        const std::vector<float> levels(221, 0.3f);
        TRPitchMatrixPeakSettings settings = settingsFor(rate, 20);
        std::vector<float> matrix(20 * 480);
        settings.matrixStorage = matrix.data();
        QFList* lists = peaksOf(samples, levels, settings);
        ASSERT_EQ(lists->getCount(), 20);
        for (int32_t frame = 5; frame < 18; frame++) {
            auto* peaks = static_cast<QFList*>(lists->getObjectAtIndex(frame));
            ASSERT_GT(peaks->getCount(), 2) << rate << " frame " << frame;
            EXPECT_LE(peaks->getCount(), 20);
            // 441 Hz lies at column 261.4, where the lag table's steps (lag 50 serves two columns
            // of the fourth resolution) let the frame's phase tip the row's peak to 262.
            EXPECT_NEAR(peakAt(peaks, 0)->getColumn(), 261, 1) << rate << " frame " << frame;
            EXPECT_GT(peakAt(peaks, 0)->getQuality(), 0.95f);
            EXPECT_TRUE(hasColumnNear(peaks, 201)) << rate << " frame " << frame;
            EXPECT_TRUE(hasColumnNear(peaks, 165)) << rate << " frame " << frame;
            for (int32_t i = 0; i < std::min(peaks->getCount(), 4); i++) {
                TRPitchMatrixPeak* peak = peakAt(peaks, i);
                EXPECT_GT(peak->getQuality(), -0.2f);
                EXPECT_LT(peak->getQuality(), 1.01f);
                // A peak's value is its quality scaled by 1.05 per octave of column: column 261 is
                // 4.35 octaves up, so the value is about 1.236 times the quality.
                EXPECT_NEAR(peak->getValue(), std::pow(1.05f, peak->getColumn() / 60.0f) * peak->getQuality(), 1e-5f);
            }
            // Sorted by value within the evaluated four and within the rest.
            for (int32_t i = 1; i < peaks->getCount(); i++) {
                // Skips the pair across index 4, the boundary between the first four evaluated
                // peaks and the rest, which are sorted on their own.
                if (i != 4) {
                    EXPECT_GE(peakAt(peaks, i - 1)->getValue(), peakAt(peaks, i)->getValue()) << i;
                }
            }
            // The octave below lies 0.9 lower in the weighted row.
            const float* row = matrix.data() + frame * 480;
            EXPECT_NEAR(row[201] / row[261], 0.9f, 0.04f) << rate << " frame " << frame;
        }
    }
}

// Frames are 0.02 s apart and read the level curve at 441 entries per second, so frame f reads
// entry f × 8.82. With entries below 45 silent, frames 0 to 5 stay empty and frame 6 (entry 52.9)
// is the first with peaks. Limits of 180 to 300 Hz keep every peak between their columns, and the
// 220.5 Hz subharmonic at column 201 still appears.
TEST(TRPitchMatrix, QuietFramesAndLimitsLeaveOnlyWhatIsAsked)
{
    const std::vector<float> samples = tone(441.0, 44100.0, 0.5);
    // The level curve is silent for the first 0.1 s.
    std::vector<float> levels(221, 0.3f);
    std::fill(levels.begin(), levels.begin() + 45, 0.0f);
    TRPitchMatrixPeakSettings settings = settingsFor(44100.0, 20);
    settings.usesLimits = true;
    settings.lowLimit = 180.0;
    settings.highLimit = 300.0;
    QFList* lists = peaksOf(samples, levels, settings);
    ASSERT_EQ(lists->getCount(), 20);
    for (int32_t frame = 0; frame < 20; frame++) {
        auto* peaks = static_cast<QFList*>(lists->getObjectAtIndex(frame));
        if (frame * 0.02 * 441.0 < 45.0) {
            EXPECT_EQ(peaks->getCount(), 0) << frame;
            continue;
        }
        ASSERT_GT(peaks->getCount(), 0) << frame;
        for (int32_t i = 0; i < peaks->getCount(); i++) {
            EXPECT_GE(peakAt(peaks, i)->getColumn(), TRDetection_pitchColumnForFrequency(180.0));
            EXPECT_LE(peakAt(peaks, i)->getColumn(), TRDetection_pitchColumnForFrequency(300.0));
        }
        EXPECT_TRUE(hasColumnNear(peaks, 201)) << frame;
    }
    // A wave of silence, a wave shorter than a window and a missing level curve give empty lists.
    const std::vector<float> silence(22050, 0.0f);
    const std::vector<float> brief = tone(441.0, 44100.0, 0.01);
    for (const std::vector<float>* wave : { &silence, &brief }) {
        // Even with no peaks, the outer list has one entry for each requested frame.
        QFList* quiet = peaksOf(*wave, levels, settingsFor(44100.0, 3));
        ASSERT_EQ(quiet->getCount(), 3);
        for (int32_t frame = 0; frame < 3; frame++)
            for (int32_t i = 0; i < static_cast<QFList*>(quiet->getObjectAtIndex(frame))->getCount(); i++)
                EXPECT_TRUE(std::isfinite(peakAt(static_cast<QFList*>(quiet->getObjectAtIndex(frame)), i)->getValue()));
    }
    // An empty level curve keeps the frame entries but leaves them without peaks.
    QFList* noLevels = peaksOf(samples, {}, settingsFor(44100.0, 4));
    ASSERT_EQ(noLevels->getCount(), 4);
    EXPECT_EQ(static_cast<QFList*>(noLevels->getObjectAtIndex(2))->getCount(), 0);
}

// The sine repeats every 100 samples. Its quality is near 1 at a period of 100 or 200 and low at
// 150, where the wave is in opposite phase. Changing the samples-per-period argument to 400 or 50
// still finds the sine periodic. A constant signal gives exactly 0.3333, and a period under two
// samples or one sample per period gives 0.
TEST(TRPitchMatrix, PeriodicityMeasuresRepetitionAtThePeriod)
{
    const std::vector<float> sine = tone(441.0, 44100.0, 0.2);
    const std::vector<float> constant(8820, 0.25f);
    std::vector<float> work(3096);
    struct Case {
        const char* name;
        const std::vector<float>* samples;
        double period;
        double samplesPerPeriod;
        float low;
        float high;
    };
    const std::vector<Case> cases = {
        { "a sine at its period", &sine, 100.0, 172.0, 0.95f, 1.01f },
        { "a sine at twice its period", &sine, 200.0, 172.0, 0.95f, 1.01f },
        { "a sine at half a period more", &sine, 150.0, 172.0, -10.0f, 0.5f },
        { "a sine resampled up by 4", &sine, 100.0, 400.0, 0.95f, 1.01f },
        { "a sine decimated by 2", &sine, 100.0, 50.0, 0.9f, 1.01f },
        { "a constant signal", &constant, 100.0, 172.0, 0.3333f, 0.3333f },
        { "a period below two samples", &sine, 1.5, 172.0, 0.0f, 0.0f },
        { "too few samples per period", &sine, 100.0, 1.0, 0.0f, 0.0f },
    };
    for (const Case& c : cases) {
        const float quality = TRDetection_measurePeriodicity(c.period, c.samplesPerPeriod, 4.0, 4410.0, *c.samples, work);
        EXPECT_GE(quality, c.low) << c.name;
        EXPECT_LE(quality, c.high) << c.name;
    }
    // Short waves and small work buffers stay inside their arrays.
    const std::vector<float> brief(sine.begin(), sine.begin() + 3);
    EXPECT_TRUE(std::isfinite(TRDetection_measurePeriodicity(100.0, 172.0, 6.0, 1.0, brief, work)));
    // An empty wave with a zero final argument gives 0.
    EXPECT_EQ(TRDetection_measurePeriodicity(100.0, 172.0, 6.0, 0.0, {}, work), 0.0f);
    std::vector<float> small(10);
    EXPECT_TRUE(std::isfinite(TRDetection_measurePeriodicity(100.0, 172.0, 6.0, 4410.0, sine, small)));
    // An empty work buffer gives 0.
    EXPECT_EQ(TRDetection_measurePeriodicity(100.0, 172.0, 6.0, 4410.0, sine, {}), 0.0f);
}

// Listens for QFCodingProgressNotification on the default center and records each "progress"
// number. 200 frames of silence must report between 11 and 20 values, starting above 0.11, ending
// at most 0.3 and rising by more than 0.01 at every step.
TEST(TRPitchMatrix, ProgressRunsFromATenthToThreeTenthsInHundredthSteps)
{
    class ProgressObserver : public QFObject {
    public:
        void handleNotification(QFNotification* notification) override
        {
            auto* progress = static_cast<QFNumber*>(notification->getUserInfo()->getObjectForKey(QFSTR("progress")));
            values.push_back(progress->getFloatValue());
        }
        std::vector<float> values;
    };
    auto* observer = QFAutorelease(QFNew<ProgressObserver>());
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    center->addObserver(observer, QFSTR("QFCodingProgressNotification"), nullptr);
    const std::vector<float> silence(44100, 0.0f);
    peaksOf(silence, std::vector<float>(441, 0.0f), settingsFor(44100.0, 200));
    // The observer is removed before any ASSERT can return early, so the shared center is never
    // left holding it.
    center->removeObserver(observer, nullptr, nullptr);
    ASSERT_GT(observer->values.size(), 10u);
    EXPECT_LE(observer->values.size(), 20u);
    EXPECT_GT(observer->values.front(), 0.11f);
    EXPECT_LE(observer->values.back(), 0.3f);
    for (size_t i = 1; i < observer->values.size(); i++)
        EXPECT_GT(observer->values[i] - observer->values[i - 1], 0.01f);
}

TEST(TRPitchMatrix, BadRatesAndBuffersAreRefused)
{
    const std::vector<float> samples = tone(441.0, 44100.0, 0.1);
    // A rate of zero, a negative rate or NaN raises QFAssertionException before any frame list is
    // added, so the lists stay empty.
    for (double rate : { 0.0, -44100.0, std::nan("") }) {
        QFList* lists = QFAutorelease(QFNew<QFList>());
        std::vector<float> work(3096);
        bool raised = false;
        QFGuard([&] { TRDetection_buildPitchMatrixPeaks(samples, std::vector<float>(50, 1.0f), lists, settingsFor(rate, 3), work); },
                [&](QFException* exception) { raised = exception->hasName("QFAssertionException"); });
        EXPECT_TRUE(raised) << rate;
        EXPECT_EQ(lists->getCount(), 0) << rate;
    }
    std::vector<float> row(480, 0.0f);
    std::vector<float> window(100);
    std::vector<float> autocorrelation(513);
    bool raised = false;
    QFGuard([&] { TRDetection_computePitchMatrixRow(row, samples, window, 2000.0, 1.0, autocorrelation); },
            [&](QFException* exception) { raised = exception->hasName("QFAssertionException"); });
    EXPECT_TRUE(raised);
    // The row must still be all zeros, so the refusal comes before anything is written.
    EXPECT_EQ(row, std::vector<float>(480, 0.0f));
}

// Each thread runs its own build, and the results must match the serial runs exactly. The two
// serial results must differ, so the match is not trivial.
TEST(TRPitchMatrix, TwoThreadsGiveTheResultsOfOneAfterTheOther)
{
    const std::vector<float> low = tone(220.0, 44100.0, 0.3);
    const std::vector<float> high = tone(660.0, 48000.0, 0.3);
    const std::vector<float> levels(133, 0.3f);
    const std::vector<float> lowAlone = flatten(peaksOf(low, levels, settingsFor(44100.0, 15)));
    const std::vector<float> highAlone = flatten(peaksOf(high, levels, settingsFor(48000.0, 15)));
    std::vector<float> lowThreaded;
    std::vector<float> highThreaded;
    std::thread first([&] {
        // peaksOf autoreleases its lists, so each thread needs its own pool; flatten copies the
        // values out before the scope ends.
        QFAutoreleasePoolScope pool;
        lowThreaded = flatten(peaksOf(low, levels, settingsFor(44100.0, 15)));
    });
    std::thread second([&] {
        QFAutoreleasePoolScope pool;
        highThreaded = flatten(peaksOf(high, levels, settingsFor(48000.0, 15)));
    });
    first.join();
    second.join();
    EXPECT_EQ(lowThreaded, lowAlone);
    EXPECT_EQ(highThreaded, highAlone);
    EXPECT_NE(lowAlone, highAlone);
}

} // namespace FENNIC_TEST_UNIT
