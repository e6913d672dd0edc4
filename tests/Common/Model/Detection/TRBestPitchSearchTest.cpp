/*
 * Tests linking pitch-matrix peaks from frame to frame and choosing a region's pitch from those
 * links. framesOf builds one autoreleased list of peaks per frame. TRDetection_linkPeaksOverFrames
 * runs first and sets each peak's next and previous peak, its claimed flag and its rank.
 * TRDetection_findBestPitchInPitchPeaksList and TRDetection_validateRegionPitches then read those
 * links for the frames inside a region. The expected times put frames 0.02 s apart, with frame 0
 * at time 0.
 */
#include "Common/Model/Detection/TRBestPitchSearch.h"

#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/Detection/TRPitchMatrix.h"
#include "Common/Model/Detection/TRPitchMatrixPeak.h"
#include "QFFoundation/Containers/QFList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

using Frames = std::vector<std::vector<std::pair<int32_t, float>>>;

// One list per frame of (column, quality) peaks, values = qualities, in the order given.
QFList* framesOf(const Frames& frames)
{
    QFList* lists = QFAutorelease(QFNew<QFList>());
    for (int32_t f = 0; f < static_cast<int32_t>(frames.size()); f++) {
        QFList* peaks = QFAutorelease(QFNew<QFList>());
        for (const auto& [column, quality] : frames[f])
            peaks->addObject(TRPitchMatrixPeak::createWithFrameColumnAndValue(f, column, quality));
        lists->addObject(peaks);
    }
    return lists;
}

TRPitchMatrixPeak* peakAt(QFList* lists, int32_t frame, int32_t index)
{
    return static_cast<TRPitchMatrixPeak*>(static_cast<QFList*>(lists->getObjectAtIndex(frame))->getObjectAtIndex(index));
}

} // namespace

TEST(TRBestPitchSearch, LinksTheNearestUnclaimedPeakOfTheNextFrame)
{
    // Frame 0 holds 100, 150 and 102, frame 1 holds 152, 101 and 300, and frame 2 holds 121. Links
    // are made in list order: 100 takes 101, one column away, and 150 takes 152. 102 comes third,
    // finds 101 claimed, and stays unlinked rather than taking a farther peak.
    QFList* lists = framesOf({ { { 100, 1 }, { 150, 1 }, { 102, 1 } }, { { 152, 1 }, { 101, 1 }, { 300, 1 } }, { { 121, 1 } } });
    TRDetection_linkPeaksOverFrames(lists, 3);
    EXPECT_EQ(peakAt(lists, 0, 0)->getNextPeak(), peakAt(lists, 1, 1));
    EXPECT_EQ(peakAt(lists, 0, 1)->getNextPeak(), peakAt(lists, 1, 0));
    EXPECT_EQ(peakAt(lists, 0, 2)->getNextPeak(), nullptr); // 101 is claimed by 100
    EXPECT_EQ(peakAt(lists, 1, 1)->getPreviousPeak(), peakAt(lists, 0, 0));
    EXPECT_TRUE(peakAt(lists, 1, 1)->isClaimed());
    EXPECT_FALSE(peakAt(lists, 1, 2)->isClaimed());
    EXPECT_EQ(peakAt(lists, 1, 1)->getNextPeak(), nullptr); // 20 columns are too far
    // Rank is the peak's index within its frame's list: 300 is third in frame 1.
    EXPECT_EQ(peakAt(lists, 1, 2)->getRank(), 2);
    EXPECT_EQ(peakAt(lists, 2, 0)->getRank(), 0);
    // Linking again starts afresh.
    TRDetection_linkPeaksOverFrames(lists, 3);
    // The same links after a second pass show that earlier claims are cleared rather than blocking
    // 100 from 101.
    EXPECT_EQ(peakAt(lists, 0, 0)->getNextPeak(), peakAt(lists, 1, 1));
    EXPECT_EQ(peakAt(lists, 0, 2)->getNextPeak(), nullptr);
}

TEST(TRBestPitchSearch, ChainsSurviveOneStepToTheSecondRankButNotTheThird)
{
    // A voice rising by a column per frame; in frame 2 a louder peak at 300 ranks first and the
    // voice second (or third). The first frame is the strongest.
    const auto voice = [](int32_t rankInFrame2) {
        Frames frames;
        for (int32_t f = 0; f < 6; f++) {
            std::vector<std::pair<int32_t, float>> peaks = { { 200 + f, f == 0 ? 0.9f : 0.8f } };
            if (f == 2) {
                peaks.insert(peaks.begin(), { 300, 0.3f });
                if (rankInFrame2 == 2)
                    peaks.insert(peaks.begin() + 1, { 400, 0.3f });
            }
            frames.push_back(peaks);
        }
        return framesOf(frames);
    };
    struct Case {
        int32_t rankInFrame2;
        double meanColumn;
    };
    // With the voice at rank 1 in frame 2, the chain runs through all six frames, columns 200 to
    // 205, mean 1215 / 6 = 202.5. At rank 2 it stops after frame 1, mean (200 + 201) / 2 = 200.5.
    for (const Case& c : { Case { 1, 202.5 }, Case { 2, 200.5 } }) {
        QFList* lists = voice(c.rankInFrame2);
        TRDetection_linkPeaksOverFrames(lists, 6);
        TRDetectionRegion* region = TRDetectionRegion::createWithTimesAndKind(0.0, 0.1, TRDetectionRegion::kNote);
        TRPitchMatrixPeak* best = TRDetection_findBestPitchInPitchPeaksList(6, lists, region, true);
        ASSERT_NE(best, nullptr) << c.rankInFrame2;
        // The best peak is frame 0's voice peak, quality 0.9 against 0.8 elsewhere, hence a best
        // pitch time of 0.0.
        EXPECT_EQ(best, peakAt(lists, 0, 0)) << c.rankInFrame2;
        EXPECT_NEAR(region->getPitch(), TRDetection_frequencyForPitchColumn(c.meanColumn), 1e-3) << c.rankInFrame2;
        EXPECT_EQ(region->getBestPitchTime(), 0.0);
        // Without the mean the best peak's own column gives the pitch.
        TRDetection_findBestPitchInPitchPeaksList(6, lists, region, false);
        EXPECT_NEAR(region->getPitch(), TRDetection_frequencyForPitchColumn(200.0), 1e-3);
    }
}

TEST(TRBestPitchSearch, RegionsWithoutAStrongPeakGetNoPitch)
{
    struct Case {
        const char* name;
        Frames frames;
        double start;
        double end;
    };
    // The first case shows that a quality of exactly 0.4 is not enough; the region after the last
    // frame starts at 5 s, while the only frame is at 0 s.
    const std::vector<Case> cases = {
        { "qualities of 0.4 and less", { { { 200, 0.4f } }, { { 201, 0.3f } }, { { 202, 0.1f } } }, 0.0, 0.06 },
        { "frames without peaks", { {}, {}, {} }, 0.0, 0.06 },
        { "a region after the last frame", { { { 200, 0.9f } } }, 5.0, 6.0 },
        { "a region with a start that is not a number", { { { 200, 0.9f } } }, std::nan(""), 0.02 },
    };
    for (const Case& c : cases) {
        QFList* lists = framesOf(c.frames);
        TRDetection_linkPeaksOverFrames(lists, lists->getCount());
        TRDetectionRegion* region = TRDetectionRegion::createWithTimesAndKind(c.start, c.end, TRDetectionRegion::kNote);
        // The pitch is set to 440 first so that the reset to -1 is visible.
        region->setPitch(440.0f);
        EXPECT_EQ(TRDetection_findBestPitchInPitchPeaksList(lists->getCount(), lists, region, true), nullptr) << c.name;
        EXPECT_EQ(region->getPitch(), -1.0f) << c.name;
        EXPECT_EQ(region->getBestPitchTime(), -1.0) << c.name;
    }
}

TEST(TRBestPitchSearch, ARankBeyondAShortenedListTakesItsLastPeak)
{
    QFList* lists = framesOf({ { { 200, 0.9f } }, { { 300, 1.0f }, { 201, 0.8f } }, { { 202, 0.8f } }, { { 203, 0.8f } } });
    TRDetection_linkPeaksOverFrames(lists, 4);
    // Frame 1 loses its second peak after the linking: the chain's rank 1 points past its end.
    static_cast<QFList*>(lists->getObjectAtIndex(1))->removeLastObject();
    TRDetectionRegion* region = TRDetectionRegion::createWithTimesAndKind(0.0, 0.06, TRDetectionRegion::kNote);
    // The chain takes the 300 there and ends; it is stronger than the chain 202, 203 after it.
    TRPitchMatrixPeak* best = TRDetection_findBestPitchInPitchPeaksList(4, lists, region, false);
    ASSERT_NE(best, nullptr);
    // 300 comes from frame 1, so the best pitch time is 0.02 s.
    EXPECT_EQ(best->getColumn(), 300);
    EXPECT_NEAR(region->getBestPitchTime(), 0.02, 1e-12);
}

TEST(TRBestPitchSearch, ValidationKeepsPlausibleNoteRegions)
{
    // Main pitch and upper bound at column 200, lower bound at 150.
    const double main = TRDetection_frequencyForPitchColumn(200.0);
    const double lower = TRDetection_frequencyForPitchColumn(150.0);
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, float>> peaks; // in every frame, or in frame 6 only
        bool everyFrame;
        double duration;
        bool kept;
        double pitchColumn; // -1: the pitch the search set
    };
    // 260 lies above the upper bound at column 200; 170 and 180 lie between 150 and 200. An
    // outside peak at 0.8 lasting 0.06 s is kept, but a shorter or weaker one is not, unless a
    // weak peak inside the bounds supplies a new pitch, column 170. Inside the bounds, 0.06 s is
    // enough at quality 0.5, while 0.04 s needs quality 0.9 with peaks linked over every frame.
    const std::vector<Case> cases = {
        { "an octave above, strong and long enough", { { 260, 0.8f } }, true, 0.06, true, -1 },
        { "an octave above but short", { { 260, 0.8f } }, true, 0.04, false, -1 },
        { "an octave above and weak", { { 260, 0.7f } }, true, 0.06, false, -1 },
        { "an octave above and weak, with a peak inside", { { 260, 0.7f }, { 170, 0.2f } }, true, 0.06, true, 170 },
        { "inside and long enough", { { 180, 0.5f } }, true, 0.06, true, -1 },
        { "inside, short, strong and linked", { { 180, 0.9f } }, true, 0.04, true, -1 },
        { "inside, short, strong but alone", { { 180, 0.9f } }, false, 0.04, false, -1 },
        { "inside, short and weak", { { 180, 0.6f } }, true, 0.04, false, -1 },
        { "no peak above 0.4", { { 180, 0.3f } }, true, 0.06, false, -1 },
    };
    for (const Case& c : cases) {
        // Ten frames cover 0 to 0.2 s; frame 6, at 0.12 s, lies inside the region starting at 0.1
        // s for both durations, 0.04 and 0.06 s.
        Frames frames(10);
        for (int32_t f = 0; f < 10; f++)
            if (c.everyFrame || f == 6)
                frames[f] = c.peaks;
        QFList* lists = framesOf(frames);
        TRDetection_linkPeaksOverFrames(lists, 10);
        QFList* regions = QFAutorelease(QFNew<QFList>());
        TRDetectionRegion* region = TRDetectionRegion::createWithTimesAndKind(0.1, 0.1 + c.duration, TRDetectionRegion::kNote);
        regions->addObject(region);
        // A region without frames after it is always removed, and removals do not skip it.
        regions->addObject(TRDetectionRegion::createWithTimesAndKind(3.0, 3.1, TRDetectionRegion::kNote));
        TRDetection_validateRegionPitches(regions, lists, 10, main, main, lower);
        ASSERT_EQ(regions->getCount(), c.kept ? 1 : 0) << c.name;
        // A pitch column of -1 leaves the pitch the search set unchecked.
        if (c.kept && c.pitchColumn >= 0) {
            EXPECT_NEAR(region->getPitch(), TRDetection_frequencyForPitchColumn(c.pitchColumn), 1e-3) << c.name;
        }
    }
}

} // namespace FENNIC_TEST_UNIT
