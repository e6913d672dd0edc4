/*
 * Checks the main pitch range stage on frame lists built by hand from TRPitchMatrixPeak objects.
 * It covers the range found from the frames' peaks, the weighting of peaks by the main pitch, and
 * the insertion of a peak near the main pitch into a frame's first four. Results are compared in
 * bins of 12 per octave, while peak columns run at 60 per octave, so one bin spans five columns.
 * Weighting and insertion edit the lists in place, so each of their calls gets freshly built
 * lists.
 */
#include "Common/Model/Detection/TRMainPitchRange.h"

#include "Common/Model/Detection/TRPitchMatrix.h"
#include "Common/Model/Detection/TRPitchMatrixPeak.h"
#include "QFFoundation/Containers/QFList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Frequency of bin b, at 12 bins per octave above a fixed base.
double binFrequency(int32_t bin)
{
    return 21.53320313 * std::exp2(bin / 12.0);
}

// One frame list per entry, each holding the (column, quality) peaks given, values = qualities.
QFList* framesOf(const std::vector<std::vector<std::pair<int32_t, float>>>& frames)
{
    // Each peak is created with its value equal to its quality, and each frame's list holds its
    // peaks in the order given.
    QFList* lists = QFAutorelease(QFNew<QFList>());
    for (int32_t f = 0; f < static_cast<int32_t>(frames.size()); f++) {
        QFList* peaks = QFAutorelease(QFNew<QFList>());
        for (const auto& [column, quality] : frames[f])
            peaks->addObject(TRPitchMatrixPeak::createWithFrameColumnAndValue(f, column, quality));
        lists->addObject(peaks);
    }
    return lists;
}

// The peak at position index in the given frame's list.
TRPitchMatrixPeak* peakAt(QFList* lists, int32_t frame, int32_t index)
{
    return static_cast<TRPitchMatrixPeak*>(static_cast<QFList*>(lists->getObjectAtIndex(frame))->getObjectAtIndex(index));
}

int32_t countAt(QFList* lists, int32_t frame)
{
    return static_cast<QFList*>(lists->getObjectAtIndex(frame))->getCount();
}

} // namespace

TEST(TRMainPitchRange, HistogramsWithoutClearPeaksGiveTheDefaultRange)
{
    // Each case is a list of frames, and each frame is a list of (column, quality) peaks.
    const std::vector<std::vector<std::vector<std::pair<int32_t, float>>>> cases = {
        {},                                      // no frames
        { {}, {}, {} },                          // frames without peaks
        { { { 261, 0.5f } }, { { 300, 0.2f } } }, // strongest peaks of quality 0.5 or less
    };
    for (size_t c = 0; c < cases.size(); c++) {
        QFList* lists = framesOf(cases[c]);
        const TRMainPitchRange range = TRDetection_findMainPitchRange(lists, lists->getCount(), 0.25);
        // The default range has main bin 47 and bounds at bins 0 and 95. Its narrow bounds lie six
        // bins either side, at 41 and 53, and its upper peak is at bin 0.
        EXPECT_NEAR(range.mainPitch, binFrequency(47), 1e-6) << c;
        EXPECT_NEAR(range.mainPitch, 325.0, 1.0) << c;
        EXPECT_NEAR(range.upperBound, binFrequency(95), 1e-6) << c;
        EXPECT_NEAR(range.lowerBound, binFrequency(0), 1e-6) << c;
        EXPECT_NEAR(range.narrowUpperBound, binFrequency(53), 1e-6) << c;
        EXPECT_NEAR(range.narrowLowerBound, binFrequency(41), 1e-6) << c;
        EXPECT_NEAR(range.upperPeak, binFrequency(0), 1e-6) << c;
    }
    // A frame count beyond the lists reads only the lists there are.
    QFList* lists = framesOf({ { { 261, 1.0f } } });
    // One frame with quality 1.0 at column 261 moves the main pitch to bin 52, since 261 / 5 =
    // 52.2; a null list falls back to the default.
    EXPECT_NEAR(TRDetection_findMainPitchRange(lists, 50, 0.25).mainPitch, binFrequency(52), 1e-6);
    EXPECT_NEAR(TRDetection_findMainPitchRange(nullptr, 5, 0.25).mainPitch, binFrequency(47), 1e-6);
}

TEST(TRMainPitchRange, TheMainPitchIsTheStrongestBinBetweenTheBounds)
{
    struct Case {
        const char* name;
        int32_t lowColumn;
        int32_t lowFrames;
        int32_t highColumn;
        int32_t highFrames;
        int32_t mainBin;
        int32_t lowestMaximumBin;
        int32_t highestMaximumBin;
    };
    // lowFrames frames hold only the low column. highFrames frames hold the high column at 1.0,
    // with the low column second at 0.9. Bins are columns divided by five: 261 and 260 give 52,
    // 200 gives 40 and 150 gives 30. With 5 high frames against 40 low ones the top is left out of
    // the maxima, while 20 against 40 makes it the highest maximum.
    const std::vector<Case> cases = {
        { "one pitch", 261, 0, 261, 40, 52, 52, 52 },
        { "a melody over an octave, mostly high", 200, 15, 260, 40, 52, 40, 52 },
        { "mostly low with a weaker top", 150, 40, 260, 20, 30, 30, 52 },
        { "a weak top below the threshold", 150, 40, 260, 5, 30, 30, 30 },
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::pair<int32_t, float>>> frames;
        for (int32_t i = 0; i < c.lowFrames; i++)
            frames.push_back({ { c.lowColumn, 1.0f } });
        for (int32_t i = 0; i < c.highFrames; i++)
            frames.push_back({ { c.highColumn, 1.0f }, { c.lowColumn, 0.9f } });
        QFList* lists = framesOf(frames);
        const TRMainPitchRange range = TRDetection_findMainPitchRange(lists, lists->getCount(), 0.25);
        EXPECT_NEAR(range.mainPitch, binFrequency(c.mainBin), 1e-6) << c.name;
        EXPECT_NEAR(range.upperPeak, binFrequency(c.highestMaximumBin), 1e-6) << c.name;
        // The outer bounds lie strictly outside the lowest and highest maxima.
        EXPECT_LT(range.lowerBound, binFrequency(c.lowestMaximumBin)) << c.name;
        EXPECT_GT(range.upperBound, binFrequency(c.highestMaximumBin)) << c.name;
        EXPECT_LE(range.lowerHalfHeightBound, binFrequency(c.lowestMaximumBin)) << c.name;
        EXPECT_LT(range.narrowLowerBound, range.mainPitch) << c.name;
        EXPECT_GT(range.narrowUpperBound, range.mainPitch) << c.name;
        // The narrow bounds straddle the main pitch, span at most 13 semitones and stay within the
        // outer bounds.
        EXPECT_LE(range.narrowUpperBound / range.narrowLowerBound, std::exp2(13.0 / 12.0) + 1e-9) << c.name;
        EXPECT_GE(range.narrowLowerBound, range.lowerBound) << c.name;
        EXPECT_LE(range.narrowUpperBound, range.upperBound) << c.name;
    }
}

TEST(TRMainPitchRange, WeightingFavoursPitchesBelowTheUpperBoundForLowVoices)
{
    // A fresh pair of frames for each call, since weighting rewrites values and order in place.
    const auto makeFrames = [] {
        return framesOf({ { { 100, 0.9f }, { 160, 0.8f }, { 220, 0.7f }, { 40, 0.6f }, { 190, 0.5f }, { 130, 0.4f } },
                          { { 300, 0.9f }, { 160, 0.8f }, { 100, 0.7f }, { 40, 0.6f }, { 190, 0.5f } } });
    };
    // A main pitch above the limit leaves the values as they were.
    QFList* high = makeFrames();
    // With a main pitch of 300, above the limit of 200, values and order are left as built.
    TRDetection_weightPeaksByMainPitch(high, 2, 300.0, 1.05, 0.1, 200.0, 400.0, 100.0);
    EXPECT_FLOAT_EQ(peakAt(high, 0, 0)->getValue(), 0.9f);
    EXPECT_EQ(peakAt(high, 0, 5)->getColumn(), 130);

    QFList* lists = makeFrames();
    // The upper bound is at column 180 and the lower at column 60, i.e. 3 and 1 octaves above the
    // base.
    const double upper = TRDetection_frequencyForPitchColumn(180.0);
    const double lower = TRDetection_frequencyForPitchColumn(60.0);
    TRDetection_weightPeaksByMainPitch(lists, 2, 100.0, 1.05, 0.1, 200.0, upper, lower);
    // The expected weight base for a main pitch of 100 evaluates to 0.1 × 1 + 1.05 = 1.15.
    const double factor = 0.1 * std::log2(2.0) + 1.05;
    // The upper bound in octaves above the base, which is 3 here.
    const double mirror = std::log2(upper / 21.53320313);
    // Frame 0 keeps its fifth and sixth peaks aside, unweighted.
    for (int32_t frame = 0; frame < 2; frame++) {
        for (int32_t index = 0; index < (frame == 0 ? 4 : countAt(lists, frame)); index++) {
            TRPitchMatrixPeak* peak = peakAt(lists, frame, index);
            const double octaves = peak->getColumn() / 60.0;
            // Positions above the upper bound are mirrored back below it. Column 220 is at 3.667
            // octaves, mirrored to 2.333, for a weight of 1.15^2.333 ≈ 1.39, while column 100 at
            // 1.667 octaves gets about 1.26.
            const double x = octaves <= mirror ? octaves : 2.0 * mirror - octaves;
            // The value becomes weight times quality, and the quality itself stays as built.
            EXPECT_NEAR(peak->getValue(), std::pow(factor, x) * peak->getQuality(), 1e-5) << frame << " " << index;
        }
    }
    // Frame 0 starts inside the bounds: its peaks from the fifth on stay behind as they were.
    EXPECT_EQ(peakAt(lists, 0, 4)->getColumn(), 190);
    EXPECT_FLOAT_EQ(peakAt(lists, 0, 4)->getValue(), 0.5f);
    EXPECT_EQ(peakAt(lists, 0, 5)->getColumn(), 130);
    for (int32_t index = 1; index < 4; index++)
        EXPECT_GE(peakAt(lists, 0, index - 1)->getValue(), peakAt(lists, 0, index)->getValue());
    // Frame 1 starts above them: all its peaks are sorted together.
    for (int32_t index = 1; index < countAt(lists, 1); index++)
        EXPECT_GE(peakAt(lists, 1, index - 1)->getValue(), peakAt(lists, 1, index)->getValue());
}

TEST(TRMainPitchRange, InsertionBringsAPeakNearTheMainPitchIntoTheFirstFour)
{
    const double rate = 44100.0;
    // 0.2 s of a 220.5 Hz sine at amplitude 0.5.
    std::vector<float> samples(static_cast<size_t>(rate * 0.2));
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 220.5 * static_cast<double>(i) / rate));
    std::vector<float> work(3096);
    // Frame 0: none of the first four inside the narrow bounds, the sixth and seventh inside.
    // Frame 1: one of the first four inside. Frame 2: only four peaks, none inside.
    QFList* lists = framesOf({ { { 400, 0.9f }, { 380, 0.8f }, { 100, 0.7f }, { 90, 0.6f }, { 300, 0.5f }, { 195, 0.4f }, { 201, 0.3f } },
                               { { 400, 0.9f }, { 200, 0.8f }, { 100, 0.7f }, { 90, 0.6f }, { 300, 0.5f }, { 195, 0.4f } },
                               { { 400, 0.9f }, { 380, 0.8f }, { 100, 0.7f }, { 90, 0.6f } } });
    // The main pitch sits at column 201, and narrow bounds half an octave either side reach
    // columns 171 to 231.
    const double main = TRDetection_frequencyForPitchColumn(201.0);
    TRDetection_insertPeaksNearMainPitch(lists, 3, main, main * std::exp2(0.5), main / std::exp2(0.5), samples, 172.0, 2.0, 6.0, work, rate);
    // Every frame is cut to four peaks. Frame 0 drops three and gains column 201 as its fourth,
    // while frames 1 and 2 keep their first four.
    for (int32_t frame = 0; frame < 3; frame++)
        EXPECT_EQ(countAt(lists, frame), 4) << frame;
    // The peak at the tone's own column wins and is scaled by nothing (it is the main column).
    TRPitchMatrixPeak* inserted = peakAt(lists, 0, 3);
    EXPECT_EQ(inserted->getColumn(), 201);
    // Its quality comes out above 0.9, although the peak was built with 0.3, so the quality is
    // recomputed.
    EXPECT_GT(inserted->getQuality(), 0.9f);
    EXPECT_FLOAT_EQ(inserted->getValue(), inserted->getQuality());
    EXPECT_EQ(peakAt(lists, 0, 2)->getColumn(), 100);
    // Frame 1 already has a peak inside the bounds and frame 2 has none to bring in, so both keep
    // 90 as their fourth.
    EXPECT_EQ(peakAt(lists, 1, 3)->getColumn(), 90);
    EXPECT_EQ(peakAt(lists, 2, 3)->getColumn(), 90);
}

} // namespace FENNIC_TEST_UNIT
