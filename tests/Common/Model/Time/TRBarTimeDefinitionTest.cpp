/*
 * Checks how a bar time definition turns its signature and tempo into cached lengths in seconds
 * and quanta, and how it maps times to quanta, beats and bars on both sides of its start. Far
 * times saturate rather than overflow. The tests also cover tempo changes, fitting, splitting,
 * copying and moving, both for a lone definition and for one inside a track built by makeTrack.
 * Each test builds fresh definitions with makeDefinition(numerator, denominator, tempo, start), so
 * no state passes between tests. The expected numbers assume 12288 quanta to a 4/4 bar and 3072 to
 * a quarter.
 */
#include "Common/Model/Time/TRBarTimeDefinition.h"

#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/QFTestSupport.h"
#include "TRTimeTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// One signature's expected caches at 120 bpm. For example, 6/8 gives a beat of 0.25 s and 1536
// quanta, a bar of 6 × 1536 = 9216 quanta, and a group of three beats, 4608.
struct SignatureCase {
    int32_t numerator;
    int32_t denominator;
    double secondsPerBeat;
    int32_t quantaPerBeat;
    int32_t quantaPerBar;
    int32_t beatGroupQuanta;
    int32_t beatGroupSize; // 0: no beat-group list
};

// Runs CachesFollowTheSignature once for each SignatureCase instantiated below.
class TRBarTimeDefinitionTest : public testing::TestWithParam<SignatureCase> {
};

} // namespace

TEST(TRBarTimeDefinition, ANewDefinitionIsFourFourAtOneHundredTwentyFromZero)
{
    auto* definition = QFAutorelease(QFNew<TRBarTimeDefinition>());
    EXPECT_EQ(definition->getNumerator(), 4);
    EXPECT_EQ(definition->getDenominator(), 4);
    EXPECT_EQ(definition->getTempo(), 120.0);
    EXPECT_EQ(definition->getExternalTime(), 0.0);
    EXPECT_EQ(definition->getSecondsPerBar(), 2.0);
    EXPECT_EQ(definition->getQuantaPerBar(), 12288);
    EXPECT_TRUE(definition->isOnlyDefinition());
    EXPECT_TRUE(definition->isLastDefinition());
    // With no following definition, -1 is the answer rather than a time.
    EXPECT_EQ(definition->getNextExternalTime(), -1.0);
    EXPECT_EQ(definition->getBarCount(), 0);
}

TEST_P(TRBarTimeDefinitionTest, CachesFollowTheSignature)
{
    const SignatureCase& c = GetParam();
    TRBarTimeDefinition* definition = makeDefinition(c.numerator, c.denominator, 120.0, 0.0);
    EXPECT_DOUBLE_EQ(definition->getSecondsPerBeat(), c.secondsPerBeat);
    // The bar's length is always taken as beat length times numerator, so only the beat length
    // needs a column.
    EXPECT_DOUBLE_EQ(definition->getSecondsPerBar(), c.secondsPerBeat * c.numerator);
    EXPECT_EQ(definition->getQuantaPerBeat(), c.quantaPerBeat);
    EXPECT_EQ(definition->getQuantaPerBar(), c.quantaPerBar);
    EXPECT_EQ(definition->getBeatGroupQuanta(), c.beatGroupQuanta);
    // A beatGroupSize of 0 expects no group size at all. In 3/4 the whole bar of 9216 quanta is
    // the group.
    EXPECT_EQ(definition->isBeatGroupSize(c.beatGroupSize), c.beatGroupSize != 0);
    // Two beats are never a group size in any of these signatures.
    EXPECT_FALSE(definition->isBeatGroupSize(c.quantaPerBeat * 2));
    // The seconds per quarter depend on the tempo alone: 60 / 120 = 0.5 s, whatever the
    // denominator.
    EXPECT_DOUBLE_EQ(definition->getSecondsPerQuarter(), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Signatures, TRBarTimeDefinitionTest,
    testing::Values(SignatureCase { 4, 4, 0.5, 3072, 12288, 3072, 0 }, SignatureCase { 6, 8, 0.25, 1536, 9216, 4608, 4608 },
        SignatureCase { 3, 4, 0.5, 3072, 9216, 3072, 9216 }));

TEST(TRBarTimeDefinition, TripletsMakeTheSingleBeatAGroupSize)
{
    TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 0.0);
    EXPECT_FALSE(definition->isBeatGroupSize(3072));
    // With triplets set, a 4/4 beat of 3072 quanta counts as a group. It then splits into thirds
    // (1024), while two beats, 6144, split into halves (3072).
    definition->_setTriplets(true);
    EXPECT_TRUE(definition->isBeatGroupSize(3072));
    EXPECT_EQ(definition->getSubquantaForQuanta(3072), 1024);
    EXPECT_EQ(definition->getSubquantaForQuanta(6144), 3072);
}

TEST(TRBarTimeDefinition, TheDenominatorIsTheNearestPowerOfTwo)
{
    const struct {
        int32_t given;
        int32_t stored;
    } cases[] { { 5, 4 }, { 6, 8 }, { 0, 1 }, { -3, 1 }, { 3, 4 }, { 1, 1 }, { 16, 16 }, { 256, 256 }, { INT_MAX, 1 << 30 } };
    auto* definition = QFAutorelease(QFNew<TRBarTimeDefinition>());
    for (const auto& c : cases) {
        definition->_setSignatureDenom(c.given);
        EXPECT_EQ(definition->getDenominator(), c.stored) << c.given;
    }
}

TEST(TRBarTimeDefinition, VeryShortBeatsKeepAtLeastOneQuantumPerDivision)
{
    // 12288 / 1024 = 12 quanta a beat: 3 a beat quarter, and no whole quantum a tick.
    TRBarTimeDefinition* definition = makeDefinition(4, 1024, 120.0, 0.0);
    EXPECT_EQ(definition->getQuantaPerBeat(), 12);
    EXPECT_EQ(definition->getQuantaPerBeatQuarter(), 3);
    EXPECT_EQ(definition->getQuantaPerTick(), 1);
    EXPECT_EQ(definition->getIndividualBeatStride(), 0);
    // 12288 / 2^30 truncates to 0 quanta a beat, yet the beat quarter and the tick still keep one
    // quantum.
    definition->_setSignatureDenom(1 << 30);
    EXPECT_EQ(definition->getQuantaPerBeat(), 0);
    EXPECT_EQ(definition->getQuantaPerBeatQuarter(), 1);
    EXPECT_EQ(definition->getQuantaPerTick(), 1);
}

TEST(TRBarTimeDefinition, QuantaForTimeRoundToTheGridOnBothSidesOfTheStart)
{
    TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 0.0);
    // At 120 bpm, 0.26 s is 0.52 quarters, or 1597.44 quanta. On a 480 grid that is 3.33 steps,
    // which rounds to 3 × 480 = 1440.
    EXPECT_EQ(definition->getQuantaForTime(480, 0.26), 1440);
    EXPECT_EQ(definition->getQuantaForTime(480, -0.26), -1440);
    // A grid of zero or below snaps to nothing, so the value only drops its fraction: 1597.44
    // becomes 1597.
    EXPECT_EQ(definition->getQuantaForTime(0, 0.26), 1597);
    EXPECT_EQ(definition->getQuantaForTime(-5, 0.26), 1597);
    definition->setStartTime(10.0);
    // Times are measured from the new start. 0.2 s is 0.4 of a 3072 grid step and rounds down to
    // 0, while 0.3 s is 0.6 and rounds up to 3072.
    EXPECT_EQ(definition->getQuantaForTime(3072, 10.2), 0);
    EXPECT_EQ(definition->getQuantaForTime(3072, 10.3), 3072);
}

TEST(TRBarTimeDefinition, FarTimesSaturateInsteadOfOverflowing)
{
    TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 0.0);
    EXPECT_EQ(definition->getQuantaForTime(1, 1e12), INT_MAX);
    EXPECT_EQ(definition->getQuantaForTime(1, -1e12), INT_MIN);
    EXPECT_EQ(definition->getBarAndBeatIndexForTime(1e15).bar, INT_MAX);
    // NaN truncates to 0. Truncation goes toward zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(TRSaturatingTrunc(std::nan("")), 0);
    EXPECT_EQ(TRSaturatingTrunc(-2.9), -2);
}

TEST(TRBarTimeDefinition, SubquantaSplitBeatGroupsInThreesAndOthersInTwo)
{
    TRBarTimeDefinition* definition = makeDefinition(6, 8, 120.0, 0.0);
    // In 6/8 a group of 4608 splits into three beats of 1536, and a single 1536 beat splits in
    // two, giving 768.
    EXPECT_EQ(definition->getSubquantaForQuanta(4608), 1536);
    EXPECT_EQ(definition->getSubquantaForQuanta(1536), 768);
    int32_t subquanta = 0;
    // One quantum cannot be split. The call answers 1 and writes the "too small" line to the log.
    const std::string log = capturedLog([&] { subquanta = definition->getSubquantaForQuanta(1); });
    EXPECT_EQ(subquanta, 1);
    EXPECT_NE(log.find("TRBarTimeDefinition::getSubquantaForQuanta QUANTA TOO SMALL!"), std::string::npos) << log;
}

TEST(TRBarTimeDefinition, ChangeTempoClampsAndKeepsTheAnchorOfALoneDefinition)
{
    TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 0.0);
    definition->_setExternalTimeAnchor(10.0);
    // The anchor, 10 s, stays put. At 120 bpm it lies 20 beats after the start; at 60 bpm 20 beats
    // take 20 s, so the start moves to 10 - 20 = -10.
    definition->changeTempo(60.0);
    EXPECT_EQ(definition->getTempo(), 60.0);
    EXPECT_DOUBLE_EQ(definition->getExternalTime(), -10.0);
    EXPECT_DOUBLE_EQ(definition->getPrevExternalTime(), -10.0);
    EXPECT_DOUBLE_EQ(definition->getSecondsPerBeat(), 1.0);
    // Tempos are held between 15 and 960 bpm.
    definition->changeTempo(1000.0);
    EXPECT_EQ(definition->getTempo(), 960.0);
    definition->changeTempo(1.0);
    EXPECT_EQ(definition->getTempo(), 15.0);
}

TEST(TRBarTimeDefinition, ChangeTempoInsideATrackLeavesTheStartAndScalesIndividualBeats)
{
    TRBarTimeDefinition* second = makeDefinition(4, 4, 120.0, 4.0);
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), second });
    second->_setIndividualBeats(doubles(unevenSixteenths()));
    second->_setExternalTimeAnchor(8.0);
    // Inside a track the start stays at 4.0, and doubling the tempo halves each individual beat
    // time. The track still holds only two bar positions, so no definition is added.
    second->changeTempo(240.0);
    EXPECT_EQ(second->getExternalTime(), 4.0);
    EXPECT_DOUBLE_EQ(static_cast<double*>(second->getIndividualBeats()->getBytes())[16], 1.0);
    EXPECT_EQ(track->getBarPositions()->getCount(), 2);
}

// A slower tempo stretches the individual beats: ones it would stretch beyond the finite range
// refuse the change before the tempo moves, so the definition never holds beats it could not
// archive.
TEST(TRBarTimeDefinition, TempoChangesThatWouldStretchBeatsBeyondTheRangeAreRefused)
{
    TRBarTimeDefinition* first = makeDefinition(4, 4, 120.0, 0.0);
    makeTrack({ first, makeDefinition(4, 4, 120.0, 1000.0) });
    // 1e308 stretched by 120 / 15 = 8 would overflow to infinity.
    first->_setIndividualBeats(doubles({ 0.0, 1e308 }));
    EXPECT_EQ(raisedExceptionName([&] { first->changeTempo(15.0); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { first->fitTempoToNextDefinition(1); }), "QFAssertionException");
    // The refusals leave both the tempo and the beats as they were.
    EXPECT_EQ(first->getTempo(), 120.0);
    EXPECT_EQ(static_cast<double*>(first->getIndividualBeats()->getBytes())[1], 1e308);
    // A faster tempo shrinks the beats, so 1e308 halves and nothing is refused.
    first->changeTempo(240.0);
    EXPECT_EQ(static_cast<double*>(first->getIndividualBeats()->getBytes())[1], 0.5e308);
}

TEST(TRBarTimeDefinition, FittingTheTempoFillsTheSpanWithWholeBars)
{
    TRBarTimeDefinition* first = makeDefinition(4, 4, 100.0, 0.0);
    makeTrack({ first, makeDefinition(4, 4, 120.0, 9.0) });
    // The tempo is set so that the bars fill the 9 s span. With 4 bars that is 240 × bars ×
    // numerator / (denominator × span) = 106.67 bpm.
    EXPECT_TRUE(first->fitTempoToNextDefinition(0)); // 3.75 bars of 2.4 s: four bars
    EXPECT_DOUBLE_EQ(first->getTempo(), 240.0 * 4 * 4 / (4 * 9.0));
    EXPECT_TRUE(first->fitTempoToNextDefinition(2));
    EXPECT_DOUBLE_EQ(first->getTempo(), 240.0 * 2 * 4 / (4 * 9.0));
    // 1000 bars in 9 s would need a tempo above 960. The tempo is clamped to 960 and the call
    // answers false.
    EXPECT_FALSE(first->fitTempoToNextDefinition(1000));
    EXPECT_EQ(first->getTempo(), 960.0);

    TRBarTimeDefinition* lone = makeDefinition(4, 4, 100.0, 0.0);
    // A lone definition has no next definition to fit to: the call answers true and the tempo
    // stays at 100.
    EXPECT_TRUE(lone->fitTempoToNextDefinition(3));
    EXPECT_EQ(lone->getTempo(), 100.0);
}

TEST(TRBarTimeDefinition, SplittingNeedsAWholeBarOnEachSide)
{
    TRBarTimeDefinition* first = makeDefinition(4, 4, 120.0, 0.0);
    TRTimeTrack* track = makeTrack({ first, makeDefinition(3, 4, 60.0, 8.0) });
    // At 120 bpm in 4/4 a bar lasts 2 s, and 0.2 s leaves no whole bar before the split.
    EXPECT_EQ(first->splitAtTime(0.2), nullptr);
    EXPECT_EQ(first->splitAtTime(7.9), nullptr); // four bars in all: nothing would be left after
    // 4.1 s falls back to the bar start at or before it, so the new definition starts and is
    // anchored at 4.0.
    TRBarTimeDefinition* split = first->splitAtTime(4.1);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->getExternalTime(), 4.0);
    EXPECT_EQ(split->getExternalTimeAnchor(), 4.0);
    EXPECT_EQ(split->getTempo(), 120.0);
    // The split definition is not inserted into the track, which still holds two bar positions.
    EXPECT_EQ(split->getTimeTrack(), nullptr);
    EXPECT_EQ(track->getBarPositions()->getCount(), 2);
}

// Times that are no number have no bar to split at: the last definition, which has no end to
// keep a bar before, answered a definition starting at infinity or at NaN.
TEST(TRBarTimeDefinition, SplittingAtATimeThatIsNoNumberAnswersNothing)
{
    TRBarTimeDefinition* last = makeDefinition(3, 4, 60.0, 8.0);
    makeTrack({ makeDefinition(4, 4, 120.0, 0.0), last });
    last->_setExternalTimeAnchor(9.0);
    for (double time : { std::nan(""), HUGE_VAL, -HUGE_VAL }) {
        EXPECT_EQ(last->splitAtTime(time), nullptr) << time;
        // A refused split leaves the anchor where it was.
        EXPECT_EQ(last->getExternalTimeAnchor(), 9.0) << time;
    }
    EXPECT_EQ(makeDefinition(4, 4, 120.0, 0.0)->splitAtTime(HUGE_VAL), nullptr);
    // A huge but finite time still splits the last definition, and the new start stays finite.
    TRBarTimeDefinition* split = last->splitAtTime(1e300);
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(std::isfinite(split->getExternalTime()));
}

TEST(TRBarTimeDefinition, IndividualBeatsShapeTheFirstBar)
{
    TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 1.0);
    const std::vector<double> beats = unevenSixteenths();
    definition->_setIndividualBeats(doubles(beats));
    ASSERT_TRUE(definition->hasIndividualBeats());
    // Individual beats are sixteenths, four to a quarter, measured from the start. Quarter 1
    // therefore lands on entry 4.
    EXPECT_DOUBLE_EQ(definition->getTimeForQuarters(1.0), 1.0 + beats[4]);
    // Between entries the time is linear: an eighth of a quarter is half of the first sixteenth.
    EXPECT_DOUBLE_EQ(definition->getTimeForQuarters(0.125), 1.0 + beats[0] + 0.5 * (beats[1] - beats[0]));
    // At the bar's end and beyond the nominal tempo holds again.
    EXPECT_DOUBLE_EQ(definition->getTimeForQuarters(4.0), 3.0);
    EXPECT_DOUBLE_EQ(definition->getTimeForQuarters(5.0), 3.5);
    for (double quarters : { 0.3, 1.0, 1.9, 2.6, 3.4 })
        EXPECT_NEAR(definition->getQuartersForTime(definition->getTimeForQuarters(quarters)), quarters, 1e-12) << quarters;
    // Near 1.1 s the sixteenths are 0.15 s apart, so a quarter takes 0.6 s. 120 × 2 / (16 × 0.15)
    // gives 100 bpm.
    EXPECT_NEAR(definition->getTempoAtTime(1.1), 120.0 * 2.0 / (16 * 0.15), 1e-9);
    EXPECT_NEAR(definition->getTempoAtTime(2.9), 120.0 * 2.0 / (16 * 0.1), 1e-9);
    EXPECT_EQ(definition->getTempoAtTime(3.5), 120.0);
    EXPECT_NEAR(definition->getSecondsPerQuarterAtTime(1.1), 0.6, 1e-12);
    EXPECT_DOUBLE_EQ(definition->getTimeOfBeat(1), 1.0 + beats[4]);
    // Beat 5 lies beyond the first bar, so it falls on the nominal 0.5 s grid: 1 + 5 × 0.5.
    EXPECT_DOUBLE_EQ(definition->getTimeOfBeat(5), 1.0 + 5 * 0.5);
    EXPECT_NEAR(definition->getLongestBeatDuration(), 0.6, 1e-12);
    // The time of entry 4 converts to exactly one quarter of quanta.
    EXPECT_EQ(definition->getQuantaForTime(1, 1.0 + beats[4]), 3072);

    const TRBeatAtTime before = definition->getBeatAtOrBeforeTime(1.0 + beats[4] + 0.01);
    EXPECT_DOUBLE_EQ(before.time, 1.0 + beats[4]);
    EXPECT_EQ(before.index, 1);
    const TRBeatAtTime nearest = definition->getNearestBeat(1.0 + beats[8] - 0.05);
    EXPECT_DOUBLE_EQ(nearest.time, 1.0 + beats[8]);
    EXPECT_EQ(nearest.index, 2);

    // Once the beats are cleared, the nominal grid returns: quarter 1 falls at 1 + 0.5.
    definition->clearIndividualBeats();
    EXPECT_EQ(definition->getIndividualBeats(), nullptr);
    EXPECT_DOUBLE_EQ(definition->getTimeForQuarters(1.0), 1.5);
}

TEST(TRBarTimeDefinition, BeatsAndBarsAroundTheStart)
{
    TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 0.0);
    const struct {
        double time;
        double beatBefore;
        int32_t beatInBar;
        double nearest;
        int32_t nearestIndex;
        double barStart;
        bool firstBar;
    } cases[] {
        { 1.2, 1.0, 2, 1.0, 2, 0.0, true },
        { 1.3, 1.0, 2, 1.5, 3, 0.0, true },
        { 2.0, 2.0, 0, 2.0, 4, 2.0, false },
        { -0.2, -0.5, 3, 0.0, 0, -2.0, false },
        { -0.3, -0.5, 3, -0.5, -1, -2.0, false },
        { -2.1, -2.5, 3, -2.0, -4, -4.0, false },
    };
    for (const auto& c : cases) {
        const TRBeatAtTime before = definition->getBeatAtOrBeforeTime(c.time);
        EXPECT_DOUBLE_EQ(before.time, c.beatBefore) << c.time;
        EXPECT_EQ(before.index, c.beatInBar) << c.time;
        const TRBeatAtTime nearest = definition->getNearestBeat(c.time);
        EXPECT_DOUBLE_EQ(nearest.time, c.nearest) << c.time;
        EXPECT_EQ(nearest.index, c.nearestIndex) << c.time;
        const TRBarStartAtTime bar = definition->getBarStartAtOrBeforeTime(c.time);
        EXPECT_DOUBLE_EQ(bar.time, c.barStart) << c.time;
        EXPECT_EQ(bar.isFirstBar, c.firstBar) << c.time;
    }
    // 5.2 s lies in bar 2, which runs from 4.0 to 6.0, on its beat 2, which runs from 5.0 to 5.5.
    const TRBarAndBeat barAndBeat = definition->getBarAndBeatIndexForTime(5.2);
    EXPECT_EQ(barAndBeat.bar, 2);
    EXPECT_EQ(barAndBeat.beat, 2);
}

TEST(TRBarTimeDefinition, TakingValuesCopiesTheBeatsAndKeepsOwnOnesWithoutASource)
{
    TRBarTimeDefinition* source = makeDefinition(7, 8, 90.0, 3.0);
    source->_setTriplets(true);
    source->_setIndividualBeats(doubles({ 0.0, 0.1, 0.2 }));
    TRBarTimeDefinition* copy = makeDefinition(4, 4, 120.0, 0.0);
    copy->takeValuesFromDefinition(source);
    EXPECT_EQ(copy->getNumerator(), 7);
    EXPECT_EQ(copy->getDenominator(), 8);
    EXPECT_TRUE(copy->hasTriplets());
    EXPECT_EQ(copy->getTempo(), 90.0);
    EXPECT_EQ(copy->getExternalTime(), 3.0);
    EXPECT_EQ(copy->getPrevExternalTime(), 3.0);
    ASSERT_NE(copy->getIndividualBeats(), nullptr);
    // The copy gets its own storage holding the source's three beats, not the source's own
    // storage.
    EXPECT_NE(copy->getIndividualBeats(), source->getIndividualBeats());
    EXPECT_EQ(copy->getIndividualBeats()->getCount(), 3);

    QFStorage* own = copy->getIndividualBeats();
    // A source without individual beats leaves the copy's own storage unchanged.
    copy->takeValuesFromDefinition(makeDefinition(4, 4, 120.0, 0.0));
    EXPECT_EQ(copy->getIndividualBeats(), own);
}

TEST(TRBarTimeDefinition, MovingKeepsThePreviousTimesInStep)
{
    TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 1.0);
    // With false, the start and its previous value move, but the anchor stays at 1.0.
    definition->moveBy(0.5, false);
    EXPECT_EQ(definition->getExternalTime(), 1.5);
    EXPECT_EQ(definition->getPrevExternalTime(), 1.5);
    EXPECT_EQ(definition->getExternalTimeAnchor(), 1.0);
    // With true, the anchor and its previous value move as well: 1.0 - 1.0 gives 0.0.
    definition->moveBy(-1.0, true);
    EXPECT_EQ(definition->getExternalTime(), 0.5);
    EXPECT_EQ(definition->getExternalTimeAnchor(), 0.0);
    EXPECT_EQ(definition->getPrevExternalTimeAnchor(), 0.0);
}

} // namespace FENNIC_TEST_UNIT
