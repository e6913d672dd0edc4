/*
 * Checks how note separation candidates are merged, selected, measured, found, assigned to regions
 * and extended by pitch changes. Each test builds a QFList of TRRawNoteSeparation objects through
 * separationCandidatesList, or gets one from a TRDetection function, and then reads times, onsets,
 * kinds and strengths back. Kinds 1 and 2 are the low and high band, 3 is a merged pair, 8 marks a
 * pitch change, and 16 is used for a forced entry. Several functions change the list in place,
 * while the selection functions return new lists.
 */
#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Detection/TRSeparationCandidates.h"
#include "QFFoundation/Containers/QFList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

struct SeparationCandidatesSpec {
    double time;
    float strength;
    int32_t kind;
};

// Gives every candidate the same low-band rise of 0.5 and band peaks of 1.0, so candidates differ
// only in time, strength and kind.
QFList* separationCandidatesList(const std::vector<SeparationCandidatesSpec>& specs)
{
    QFList* list = QFAutorelease(QFNew<QFList>());
    for (const SeparationCandidatesSpec& spec : specs) {
        TRRawNoteSeparation* s = TRRawNoteSeparation::createWithTimeStrengthAndKind(spec.time, spec.strength, spec.kind);
        s->setLowBandRise(0.5f);
        s->setLowBandPeak(1.0f);
        s->setHighBandPeak(1.0f);
        list->addObject(s);
    }
    return list;
}

// Casts the list entry without checking its type or the index.
TRRawNoteSeparation* separationCandidateAt(QFList* list, int32_t index)
{
    return static_cast<TRRawNoteSeparation*>(list->getObjectAtIndex(index));
}

} // namespace

TEST(TRSeparationCandidates, NeighboursMergeOnlyInTheirOrderAndWithinTheirGap)
{
    struct Case {
        int32_t firstKind;
        int32_t secondKind;
        double gap;
        int32_t remaining;
        int32_t mergedKind;
    };
    // Low then high may be up to 0.025 s apart, and high then low only 0.01 s. When a pair stays
    // apart, the first entry keeps its own kind, which is why mergedKind equals firstKind in those
    // rows.
    const Case cases[] = {
        { 1, 2, 0.02, 1, 3 },  // low then high within 0.025 s
        { 2, 1, 0.02, 2, 2 },  // high then low needs 0.01 s
        { 2, 1, 0.005, 1, 3 }, // within it
        { 1, 2, 0.03, 2, 1 },  // too far apart
        { 1, 1, 0.005, 2, 1 }, // same kinds never merge
    };
    for (const Case& c : cases) {
        // The second candidate is the stronger one (0.6 against 0.5), so the kept entry can be
        // told apart from the first.
        QFList* list = separationCandidatesList({ { 1.0, 0.5f, c.firstKind }, { 1.0 + c.gap, 0.6f, c.secondKind } });
        TRDetection_mergeNeighbourSeparations(list, 0.025, 0.01);
        ASSERT_EQ(list->getCount(), c.remaining) << c.firstKind << " then " << c.secondKind << " at " << c.gap;
        EXPECT_EQ(separationCandidateAt(list, 0)->getKind(), c.mergedKind);
        if (c.remaining == 1) {
            // The stronger second is kept; after a high-band first it starts at the first's time.
            TRRawNoteSeparation* kept = separationCandidateAt(list, 0);
            EXPECT_DOUBLE_EQ(kept->getTime(), 1.0 + c.gap);
            EXPECT_DOUBLE_EQ(kept->getOnsetTime(), c.firstKind == 2 ? 1.0 : 1.0 + c.gap);
            EXPECT_FLOAT_EQ(kept->getStrength(), 0.6f);
        }
    }
}

TEST(TRSeparationCandidates, AThirdCandidateNearerToTheSecondKeepsThePairApart)
{
    // The pairs overlap: 1.0 to 1.02 is low then high within 0.025 s, and 1.02 to 1.025 is high
    // then low, only 0.005 s apart. The nearer pair takes the shared candidate at 1.02, so the one
    // at 1.0 is left on its own.
    QFList* list = separationCandidatesList({ { 1.0, 0.5f, 1 }, { 1.02, 0.6f, 2 }, { 1.025, 0.7f, 1 } });
    TRDetection_mergeNeighbourSeparations(list, 0.025, 0.01);
    // The first pair is skipped; the second pair (2 then 1 within 0.01 s) merges.
    ASSERT_EQ(list->getCount(), 2);
    EXPECT_DOUBLE_EQ(separationCandidateAt(list, 0)->getTime(), 1.0);
    EXPECT_EQ(separationCandidateAt(list, 1)->getKind(), 3);
}

TEST(TRSeparationCandidates, SelectionKeepsTheMinimumGapAndForcedEntries)
{
    // The candidates at 0.10 and 0.13 are 0.03 s apart, and so are 0.40 and 0.43, both inside the
    // 0.05 s gap. The entry at 1.00 is too weak, and the one at 1.50 is a kind 8 pitch change.
    QFList* candidates = separationCandidatesList({ { 0.10, 0.9f, 1 },
                                                    { 0.13, 0.8f, 2 },
                                                    { 0.40, 0.2f, 1 },
                                                    { 0.43, 0.5f, 1 },
                                                    { 1.00, 0.05f, 1 },
                                                    { 1.50, 0.7f, 8 } });
    TRSeparationSelection selection;
    selection.duration = 2.0;
    QFList* selected = TRDetection_selectSeparations(candidates, nullptr, selection);
    ASSERT_GE(selected->getCount(), 2);
    // The gap is measured from the previous entry's time to the next entry's onset time, not
    // between their two times.
    for (int32_t i = 1; i < selected->getCount(); i++)
        EXPECT_GT(separationCandidateAt(selected, i)->getOnsetTime() - separationCandidateAt(selected, i - 1)->getTime(), 0.05);
    // The strongest of each close pair; no pitch change without the switch; too weak a score goes.
    EXPECT_DOUBLE_EQ(separationCandidateAt(selected, 0)->getTime(), 0.10);
    EXPECT_DOUBLE_EQ(separationCandidateAt(selected, 1)->getTime(), 0.43);
    EXPECT_EQ(selected->getCount(), 2);

    selection.usesPitchChanges = true;
    selection.pitchChangeWeight = 1.0f;
    // With pitch changes switched on, this weak forced entry at 0.12 is kept and pushes out the
    // stronger 0.10, which lies 0.02 s away. The kind 8 entry at 1.50 now ends the selection.
    QFList* forced = separationCandidatesList({ { 0.12, 0.01f, 16 } });
    QFList* withForced = TRDetection_selectSeparations(candidates, forced, selection);
    ASSERT_GE(withForced->getCount(), 3);
    EXPECT_DOUBLE_EQ(separationCandidateAt(withForced, 0)->getTime(), 0.12);
    EXPECT_DOUBLE_EQ(separationCandidateAt(withForced, withForced->getCount() - 1)->getTime(), 1.50);
    for (int32_t i = 0; i < withForced->getCount(); i++)
        EXPECT_NE(separationCandidateAt(withForced, i)->getTime(), 0.10) << "too near the forced entry";

    QFList* strong = TRDetection_selectStrongSeparations(candidates, 0.6f, 0.0, 2.0, 2.0);
    // Only 0.10 is expected, even though 0.13 (0.8) and 1.50 (0.7) also exceed 0.6.
    ASSERT_EQ(strong->getCount(), 1);
    EXPECT_DOUBLE_EQ(separationCandidateAt(strong, 0)->getTime(), 0.10);
}

TEST(TRSeparationCandidates, RhythmicRegularity)
{
    // Every time becomes a kind 1 candidate of strength 1, measured at 441 frames per second.
    auto regularity = [](std::vector<double> times) {
        std::vector<SeparationCandidatesSpec> specs;
        for (double t : times)
            specs.push_back({ t, 1.0f, 1 });
        return TRDetection_measureRhythmicRegularity(separationCandidatesList(specs), 441.0);
    };
    // Five irregular times score the same 0.5 as an empty list.
    EXPECT_FLOAT_EQ(regularity({ 0.1, 0.7, 0.9, 1.6, 2.8 }), 0.5f);
    EXPECT_FLOAT_EQ(regularity({}), 0.5f);
    std::vector<double> beat, scattered;
    for (int32_t i = 0; i < 16; i++) {
        beat.push_back(0.2 + 0.5 * i);
        // (i * 7) % 5 repeats 0, 2, 4, 1, 3, so each beat is moved later by 0, 0.18, 0.36, 0.09 or
        // 0.27 s in turn.
        scattered.push_back(0.2 + 0.5 * i + ((i * 7) % 5) * 0.09);
    }
    const float steady = regularity(beat);
    EXPECT_GT(steady, 0.9f);
    // A perfect beat may reach 1, with a small allowance for float rounding.
    EXPECT_LE(steady, 1.0f + 1e-6f);
    EXPECT_LT(regularity(scattered), steady);
}

TEST(TRSeparationCandidates, AttackSharpnessOfAnExponentialDecay)
{
    const double rate = 441.0;
    const int32_t count = 200;
    std::vector<float> level(count, 0.001f);
    level[1] = 1000.0f; // half the energy in the first frame
    for (double halfTime : { 0.06, 0.02 }) {
        std::vector<float> high(count, 0.0f);
        for (int32_t j = 0; j + 1 < count; j++)
            high[static_cast<size_t>(j + 1)] = static_cast<float>(std::pow(0.5, j / (halfTime * rate)));
        QFList* selection = separationCandidatesList({ { 0.0, 1.0f, 1 } });
        const float sharpness = TRDetection_measureAttackSharpness(selection, level, high, 1.0f, rate);
        // The slower decay must give about 0.8333 (2.5 × 1/3), and the faster one must exceed 0.9.
        if (halfTime == 0.06)
            EXPECT_NEAR(sharpness, 2.5 * 0.33333, 0.002);
        else
            EXPECT_GT(sharpness, 0.9f);
    }
    // Without candidates T = V = 1: U = 0, W = 0.
    EXPECT_FLOAT_EQ(TRDetection_measureAttackSharpness(separationCandidatesList({}), level, level, 1.0f, rate), 0.0f);
}

TEST(TRSeparationCandidates, RegionStatisticsWithoutRhythmRegionsAreTheDefaults)
{
    QFList* none = QFAutorelease(QFNew<QFList>());
    // With empty lists and zero counts every field falls back to a small positive default, or to a
    // large one for jitter and spread.
    const TRRegionStatistics statistics = TRDetection_measureRegionStatistics(none, none, 0, none, 0.5f, 3.0);
    EXPECT_FLOAT_EQ(statistics.meanPitchStrength, 0.001f);
    EXPECT_FLOAT_EQ(statistics.pitchJitter, 100.0f);
    EXPECT_FLOAT_EQ(statistics.pitchSpread, 20000.0f);
    EXPECT_FLOAT_EQ(statistics.noteLengthRatio, 0.01f);
    EXPECT_FLOAT_EQ(statistics.separationStrength, 0.01f);
    EXPECT_FLOAT_EQ(statistics.separatedShare, 0.01f);
}

TEST(TRSeparationCandidates, PulsesInTheTransientCurvesBecomeCandidatesAtTheirOnsets)
{
    const double rate = 441.0;
    const int32_t count = 441;
    std::vector<float> low(count, 0.0f), high(count, 0.0f);
    for (int32_t k = 0; k < 12; k++) {
        // Both pulses are 12-frame half-sine lobes. The low one peaks at 1 at frame 106, and the
        // high one at 0.5 at frame 306.
        low[static_cast<size_t>(100 + k)] = std::sin(3.14159265f * k / 12.0f);
        high[static_cast<size_t>(300 + k)] = 0.5f * std::sin(3.14159265f * k / 12.0f);
    }
    QFList* lowOnsets = QFAutorelease(QFNew<QFList>());
    // Only the low band gets an onset point, at frame 108 inside its lobe; the high band has none,
    // so its candidate falls back to the lobe's peak.
    lowOnsets->addObject(WBPosValue::createWithPositionAndValue(108.0 / rate, 0.7));
    QFList* highOnsets = QFAutorelease(QFNew<QFList>());
    QFList* candidates = QFAutorelease(QFNew<QFList>());
    TRDetection_findSeparationCandidates(low, high, lowOnsets, highOnsets, candidates, 2000.0, 0.007, rate);
    // The strongest candidate of each band; the filters' ringing leaves only weak others.
    TRRawNoteSeparation* strongest[3] = {};
    for (int32_t i = 0; i < candidates->getCount(); i++) {
        TRRawNoteSeparation* s = separationCandidateAt(candidates, i);
        ASSERT_TRUE(s->getKind() == 1 || s->getKind() == 2);
        if (!strongest[s->getKind()] || s->getStrength() > strongest[s->getKind()]->getStrength())
            strongest[s->getKind()] = s;
    }
    ASSERT_TRUE(strongest[1] && strongest[2]);
    // At the band's onset point inside the lobe; without one, at the lobe's peak.
    EXPECT_DOUBLE_EQ(strongest[1]->getTime(), 108.0 / rate);
    EXPECT_NEAR(strongest[2]->getTime(), 306.0 / rate, 3.0 / rate);
    EXPECT_GT(strongest[1]->getStrength(), strongest[2]->getStrength()); // the larger pulse
    for (int32_t i = 0; i < candidates->getCount(); i++) {
        TRRawNoteSeparation* other = separationCandidateAt(candidates, i);
        if (other != strongest[1] && other != strongest[2]) {
            // Every remaining candidate must be weaker than 5 per cent of the smaller of the two
            // band maxima.
            EXPECT_LT(other->getStrength(), 0.05f * strongest[2]->getStrength());
        }
    }

    QFList* quiet = QFAutorelease(QFNew<QFList>());
    std::vector<float> zeros(count, 0.0f);
    // All-zero curves yield no candidates, even though a low-band onset point is still supplied.
    TRDetection_findSeparationCandidates(zeros, zeros, lowOnsets, highOnsets, quiet, 2000.0, 0.007, rate);
    EXPECT_EQ(quiet->getCount(), 0);
}

TEST(TRSeparationCandidates, ContrastMeasuresTheRiseAndHoldsReadsInsideTheCurves)
{
    const double rate = 441.0;
    // Curve a steps from 0.1 to 0.5 and curve b from 0 to 0.2, both at frame 50. The first
    // candidate at frame 49 therefore sees a low rise of 0.4, a high rise of 0.2 and a level of
    // 0.3, halfway between 0.1 and 0.5.
    std::vector<float> a(100, 0.1f), b(100, 0.0f);
    for (size_t i = 50; i < 100; i++) {
        a[i] = 0.5f;
        b[i] = 0.2f;
    }
    // The candidates at frame 99.5 (past the last sample) and at −1 s (before the start) only need
    // to give finite values, which requires reads near either end to stay inside the curves.
    QFList* list = separationCandidatesList({ { 49.0 / rate, 1.0f, 1 }, { 99.5 / rate, 1.0f, 1 }, { -1.0, 1.0f, 1 } });
    TRDetection_measureSeparationContrast(list, a, b, rate, 0.03, 0.01);
    TRRawNoteSeparation* rising = separationCandidateAt(list, 0);
    EXPECT_FLOAT_EQ(rising->getLevel(), 0.3f);
    EXPECT_NEAR(rising->getLowBandRise(), 0.4f, 1e-5f);
    EXPECT_NEAR(rising->getHighBandRise(), 0.2f, 1e-5f);
    EXPECT_NEAR(rising->getLowBandPeak(), 0.5f, 1e-3f);
    for (int32_t i = 1; i < 3; i++)
        EXPECT_TRUE(std::isfinite(separationCandidateAt(list, i)->getLowBandRise()));
}

TEST(TRSeparationCandidates, AssignmentLinksTheBestCandidateWithinTheMargin)
{
    // The first note starts at 1.0. The candidate at 0.99 is 0.01 s before it, and the stronger
    // one at 0.95 is 0.05 s before it. For the second note, the nearest candidates are 0.5 s
    // before and 1.0 s after.
    QFList* candidates = separationCandidatesList({ { 0.95, 0.9f, 1 }, { 0.99, 0.8f, 1 }, { 1.5, 0.9f, 1 }, { 3.0, 0.9f, 1 } });
    QFList* regions = QFAutorelease(QFNew<QFList>());
    regions->addObject(TRDetectionRegion::createWithTimesAndKind(1.0, 1.4, TRDetectionRegion::kNote));
    regions->addObject(TRDetectionRegion::createWithTimesAndKind(2.0, 2.5, TRDetectionRegion::kNote));
    // This region has a candidate exactly at its start, but it is a rhythm region and only kNote
    // regions are assigned.
    regions->addObject(TRDetectionRegion::createWithTimesAndKind(3.0, 3.5, TRDetectionRegion::kRhythm));
    TRDetection_assignSeparationsToRegions(regions, candidates, TRDetectionRegion::kNote, 0.5f, 0.07, 4.0);
    auto* first = static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(0));
    ASSERT_TRUE(first->getSeparation());
    EXPECT_DOUBLE_EQ(first->getSeparation()->getTime(), 0.99); // nearer beats stronger here
    EXPECT_FALSE(static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(1))->getSeparation());
    EXPECT_FALSE(static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(2))->getSeparation()); // another kind
}

TEST(TRSeparationCandidates, PitchChangesAppearWhereTheVoicedPitchMoves)
{
    const double rate = 441.0;
    const int32_t count = 441;
    // A small step first, so the smoothed rate has a minimum before the large one.
    std::vector<float> cents(count, 6000.0f), weight(count, 0.8f);
    for (int32_t i = 100; i < count; i++)
        cents[static_cast<size_t>(i)] = i < 220 ? 6010.0f : 6400.0f;
    QFList* candidates = separationCandidatesList({ { 0.1, 1.0f, 1 }, { 0.2, 1.0f, 8 } });
    TRDetection_addPitchChangeSeparations(candidates, nullptr, cents, weight, rate);
    // The count stays at 2, so the earlier kind 8 entry at 0.2 s is not kept beside the new
    // change.
    ASSERT_EQ(candidates->getCount(), 2);
    TRRawNoteSeparation* change = separationCandidateAt(candidates, 1);
    EXPECT_EQ(change->getKind(), 8);
    // The tolerance of 0.02 s is about 8.8 frames around the large step.
    EXPECT_NEAR(change->getTime(), 220.0 / rate, 0.02);
    EXPECT_GT(change->getStrength(), 0.1f);

    // Unvoiced, nothing is found.
    std::vector<float> unvoiced(count, -0.5f);
    QFList* none = separationCandidatesList({});
    TRDetection_addPitchChangeSeparations(none, nullptr, cents, unvoiced, rate);
    EXPECT_EQ(none->getCount(), 0);
}

} // namespace FENNIC_TEST_UNIT
