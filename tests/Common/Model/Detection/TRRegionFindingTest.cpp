/*
 * Checks the note, rhythm and noise region finders on synthetic per-frame curves. Each test builds
 * level, weight or share curves with stretches, runs one TRDetection_find function into a QFList,
 * and reads the regions back through regionAt. Start and end times come back in seconds and are
 * multiplied by 441 to compare them with frame indices. The note test puts a region in the list
 * before the call and still expects only the found regions, so that finder must empty the list
 * first.
 */
#include "Common/Model/Detection/TRRegionFinding.h"

#include "Common/Model/Detection/TRDetectionRegion.h"
#include "QFFoundation/Containers/QFList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Casts the list entry without checking its type or the index, so it assumes the list holds only
// TRDetectionRegion objects.
TRDetectionRegion* regionAt(QFList* regions, int32_t index)
{
    return static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(index));
}

// Level 1 over the frame ranges given, `floor` elsewhere.
std::vector<float> stretches(size_t count, const std::vector<std::pair<int32_t, int32_t>>& on, float floor = 0.0f)
{
    // The ranges are half-open and are not bounds-checked. For example, stretches(6, {{2,4}},
    // 0.1f) gives 0.1, 0.1, 1, 1, 0.1, 0.1.
    std::vector<float> curve(count, floor);
    for (const auto& [start, end] : on)
        std::fill(curve.begin() + start, curve.begin() + end, 1.0f);
    return curve;
}

// Baseline settings shared by the note tests, which override only fastSmoothing or ratioLimit per
// case. A minimumTime of 0.02 s at 441 frames per second is the 8.8 frames the blip cases rely on.
TRRegionWalkSettings noteSettings()
{
    TRRegionWalkSettings settings;
    settings.minimumTime = 0.02;
    settings.ratioLimit = 0.8;
    settings.peakRatioLimit = 1.0;
    settings.levelThreshold = 0.05f;
    settings.fastSmoothing = 5.0f;
    settings.slowSmoothing = 60.0f;
    return settings;
}

} // namespace

TEST(TRRegionFinding, NoteRegionsStartAtRisesOfTheWeightedLevel)
{
    struct Case {
        const char* name;
        std::vector<float> level;
        std::vector<float> weight;
        std::vector<double> starts; // frames, within 3
        // The blip cases set this to 0 so that no smoothing spreads the 5-frame and 30-frame
        // stretches across the minimum-time limit.
        float fastSmoothing = 5.0f;
    };
    // In the unvoiced case the weight is 1 only over frames 0 to 449 and 0.1 after that. The note
    // at 500 is scaled down to 0.1 while the one at 100 keeps full level, so only one start is
    // expected.
    const std::vector<Case> cases = {
        { "two notes with a gap", stretches(900, { { 100, 400 }, { 500, 800 } }), std::vector<float>(900, 1.0f), { 100, 500 } },
        // Unsmoothed, a rise whose fall follows within the minimum time (8.8 frames) goes.
        { "a blip shorter than the minimum time", stretches(900, { { 100, 105 } }), std::vector<float>(900, 1.0f), {}, 0.0f },
        { "a stretch longer than it", stretches(900, { { 100, 130 } }), std::vector<float>(900, 1.0f), { 100 }, 0.0f },
        { "an unvoiced stretch counts no level", stretches(900, { { 100, 400 }, { 500, 800 } }), stretches(900, { { 0, 450 } }, 0.1f),
          { 100 } },
        { "silence", std::vector<float>(900, 0.0f), std::vector<float>(900, 1.0f), {} },
    };
    for (const Case& c : cases) {
        QFList* regions = QFAutorelease(QFNew<QFList>());
        // This region lies at 9 to 10 s, beyond the 900 frames (about 2 s) of every curve, so
        // finding it in the result would mean the list was appended to rather than replaced.
        regions->addObject(TRDetectionRegion::createWithTimesAndKind(9.0, 10.0, TRDetectionRegion::kNote));
        TRRegionWalkSettings settings = noteSettings();
        settings.fastSmoothing = c.fastSmoothing;
        TRDetection_findNoteRegions(regions, c.level, {}, c.weight, settings, 0.6f, 5.0f, 30.0f);
        ASSERT_EQ(regions->getCount(), static_cast<int32_t>(c.starts.size())) << c.name;
        for (int32_t i = 0; i < regions->getCount(); i++) {
            EXPECT_EQ(regionAt(regions, i)->getKind(), TRDetectionRegion::kNote);
            // Seconds times 441 gives a frame index, which must fall within 3 frames of the
            // expected rise.
            EXPECT_NEAR(regionAt(regions, i)->getStart() * 441.0, c.starts[i], 3.0) << c.name;
            // Every region must also have positive length, not just the right start.
            EXPECT_GT(regionAt(regions, i)->getEnd(), regionAt(regions, i)->getStart()) << c.name;
        }
    }
}

TEST(TRRegionFinding, AConstantLevelRisesOnlyForARatioLimitOfOneOrLess)
{
    // Inside the curve the fast and the slow smoothing agree; near its ends the zeros beyond pull
    // the slow one down further, so a limit above 1 is passed there only.
    for (const double limit : { 1.1, 1.0, 0.8 }) {
        TRRegionWalkSettings settings = noteSettings();
        settings.ratioLimit = limit;
        QFList* regions = QFAutorelease(QFNew<QFList>());
        TRDetection_findNoteRegions(regions, std::vector<float>(600, 0.5f), {}, std::vector<float>(600, 1.0f), settings, 0.6f, 0.0f, 0.0f);
        // Above 1, regions are allowed only if they lie wholly in the first or last 60 frames of
        // the 600, and an empty result also passes.
        if (limit > 1.0) {
            for (int32_t i = 0; i < regions->getCount(); i++) {
                const double start = regionAt(regions, i)->getStart() * 441.0;
                const double end = regionAt(regions, i)->getEnd() * 441.0;
                EXPECT_TRUE(end < 60.0 || start > 540.0) << start << " to " << end;
            }
            continue;
        }
        // For 1.0 and 0.8 the whole constant curve forms exactly one region, starting at frame 0.
        ASSERT_EQ(regions->getCount(), 1) << limit;
        EXPECT_EQ(regionAt(regions, 0)->getStart(), 0.0) << limit;
    }
}

TEST(TRRegionFinding, RhythmRegionsFollowTheLevelsPulses)
{
    // A pulse of 0.05 s every 0.25 s over 2 s.
    std::vector<std::pair<int32_t, int32_t>> pulses;
    // Each pulse is 22 frames long (0.05 s at 441) and pulses start 110 frames apart, so the last
    // one covers frames 820 to 841 of the 900.
    for (int32_t beat = 0; beat < 8; beat++)
        pulses.push_back({ 50 + beat * 110, 72 + beat * 110 });
    // The floor of 0.01 lies below the 0.05 threshold and the pulses at 1 lie above it, so each
    // pulse must yield its own region.
    TRRegionWalkSettings settings;
    settings.levelThreshold = 0.05f;
    QFList* regions = QFAutorelease(QFNew<QFList>());
    TRDetection_findRhythmRegions(regions, stretches(900, pulses, 0.01f), settings);
    ASSERT_EQ(regions->getCount(), 8);
    for (int32_t i = 0; i < 8; i++) {
        EXPECT_EQ(regionAt(regions, i)->getKind(), TRDetectionRegion::kRhythm);
        // Starts may be off by up to 4 frames from each pulse's first frame.
        EXPECT_NEAR(regionAt(regions, i)->getStart() * 441.0, pulses[i].first, 4.0) << i;
    }
}

TEST(TRRegionFinding, NoiseIsWhereTheHighBandOutweighsTheVoicing)
{
    struct Case {
        const char* name;
        std::vector<float> share;
        std::vector<float> pitchWeight;
        std::vector<float> mask;
        std::vector<std::pair<double, double>> regions; // frames, within 6
    };
    // A pitch weight of 0.5 marks frames as voiced, and a mask of 0 marks them as silent; either
    // one suppresses the share. The last case checks that a region still open at frame 600 is
    // closed at the curve's end.
    const std::vector<Case> cases = {
        { "a noisy stretch", stretches(600, { { 100, 300 } }), std::vector<float>(600, 0.0f), std::vector<float>(600, 1.0f),
          { { 100, 300 } } },
        { "voiced frames are no noise", stretches(600, { { 100, 300 } }), std::vector<float>(600, 0.5f), std::vector<float>(600, 1.0f),
          {} },
        { "too short", stretches(600, { { 100, 105 } }), std::vector<float>(600, 0.0f), std::vector<float>(600, 1.0f), {} },
        { "silence counts no share", stretches(600, { { 100, 300 } }), std::vector<float>(600, 0.0f), std::vector<float>(600, 0.0f), {} },
        { "noise to the end", stretches(600, { { 400, 600 } }), std::vector<float>(600, 0.0f), std::vector<float>(600, 1.0f),
          { { 400, 600 } } },
    };
    for (const Case& c : cases) {
        QFList* regions = QFAutorelease(QFNew<QFList>());
        // The final 441.0 is the same factor the expectations use to turn seconds into frames.
        TRDetection_findNoiseRegions(regions, c.share, c.pitchWeight, std::vector<float>(600, 0.0f), c.mask, 10.0f, 5.0f, 0.5, 0.015,
                                     441.0);
        ASSERT_EQ(regions->getCount(), static_cast<int32_t>(c.regions.size())) << c.name;
        for (int32_t i = 0; i < regions->getCount(); i++) {
            EXPECT_EQ(regionAt(regions, i)->getKind(), TRDetectionRegion::kNoise);
            EXPECT_NEAR(regionAt(regions, i)->getStart() * 441.0, c.regions[i].first, 6.0) << c.name;
            // Both ends of each noise region are checked, each within 6 frames.
            EXPECT_NEAR(regionAt(regions, i)->getEnd() * 441.0, c.regions[i].second, 6.0) << c.name;
        }
    }
}

} // namespace FENNIC_TEST_UNIT
