// A note's score positions on its time track and quantizing: grid levels, durations in
// quanta, orig and current positions, placing with a quantize ratio, the two moves with their
// refusal and restore, a quantize master's offset, and the reset to the anchor.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "TRNoteTestSupport.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// The time track's default: 4/4 at 120 from 0 s, so a quarter (3072 quanta) lasts 0.5 s.
constexpr int32_t kQuarter = 3072;
constexpr int32_t kWhole = 12288;
constexpr double kTolerance = 1e-9;

/** The quanta of a time on the default track. */
constexpr int32_t quantaAt(double seconds)
{
    return static_cast<int32_t>(seconds * 2.0 * kQuarter);
}

class TRMelodyNoteScorePositionsTest : public TRNoteFixture {
protected:
    void SetUp() override
    {
        TRNoteFixture::SetUp();
        melody->setTimeTrack(QFAutorelease(QFNew<TRTimeTrack>()));
    }

    /** Notes in one segment, each at the current position of its start. */
    void makePlacedNotes(const std::vector<TRNoteSpan>& spans)
    {
        makeSegment(melody, makeDetectedWave(20.0), spans);
        for (size_t i = 0; i < spans.size(); i++)
            note(static_cast<int32_t>(i))->setCurrentScorePosition(quantaAt(spans[i].first), true);
        melody->forgetHistory();
    }
};

} // namespace

TEST_F(TRMelodyNoteScorePositionsTest, TheGridIsTheCoarsestNoteValueThePositionLiesOn)
{
    struct Case {
        int32_t position;
        int32_t grid;
    };
    const Case cases[] { { 6144, 3072 }, { 3840, 768 }, { 4096, 2048 }, { 2560, 512 }, { 1, 1 },
                         { 0, 3072 },    { 9216, 3072 }, { 1024, 1024 }, { -3072, 3072 }, { 1536, 1536 } };
    QFScopedRelease<TRMelodyNote> n(QFNew<TRMelodyNote>());
    for (const Case& c : cases) {
        n->_setOrigScorePositionQuanta(c.position);
        EXPECT_EQ(n->getScoreGridQuanta(), c.grid) << c.position;
    }
}

TEST_F(TRMelodyNoteScorePositionsTest, DurationsRunToTheNextNoteOrRoundTheLastHandleToQuarters)
{
    makePlacedNotes({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.6 } });
    note(1)->_setNoteType(TRMelodyNote::kSilenceNote);
    EXPECT_EQ(note(0)->getDurationInQuanta(false), kQuarter);
    EXPECT_EQ(note(0)->getDurationInQuanta(true), 2 * kQuarter);
    struct Case {
        double handleLength;
        int32_t quanta;
    };
    // At 120, 0.6 s are 1.2 quarters (one), 1.0 s two; 0.2 s round to none and count as one;
    // a length beyond counting stops at the largest whole number of quarters.
    const Case cases[] { { 0.6, kQuarter }, { 1.0, 2 * kQuarter }, { 0.2, kQuarter }, { 0.76, 2 * kQuarter }, { 1e12, 699050 * kQuarter } };
    TRMelodyNote* last = note(2);
    for (const Case& c : cases) {
        ASSERT_TRUE(last->moveTimeHandleEndTo(last->getTimeHandleStart() + c.handleLength)) << c.handleLength;
        EXPECT_EQ(last->getDurationInQuanta(true), c.quanta) << c.handleLength;
    }
    // Without a time track a last note lasts a quarter.
    melody->setTimeTrack(nullptr);
    EXPECT_EQ(last->getDurationInQuanta(false), kQuarter);
}

TEST_F(TRMelodyNoteScorePositionsTest, GroupsAnswerTheirFirstNotesPositionAndSpan)
{
    makePlacedNotes({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    note(0)->_setIsGroupedWithNextNote(true);
    EXPECT_EQ(note(1)->getGroupScorePosition(true), quantaAt(1.0));
    EXPECT_EQ(note(1)->getGroupScorePosition(false), quantaAt(1.5));
    EXPECT_EQ(note(0)->getGroupScoreDurationQuanta(true), quantaAt(2.0) - quantaAt(1.0));
    EXPECT_EQ(note(0)->getGroupScoreDurationQuanta(false), quantaAt(1.5) - quantaAt(1.0));
    // The second note of a group measures from the group's start.
    EXPECT_EQ(note(1)->getGroupScoreDurationQuanta(true), quantaAt(2.0) - quantaAt(1.0));
    EXPECT_EQ(note(2)->getGroupScorePosition(true), quantaAt(2.0));
}

TEST_F(TRMelodyNoteScorePositionsTest, AnOrigPositionTakesItsBarValuesAndMayBeTheCurrentOneToo)
{
    makeSegment(melody, makeDetectedWave(20.0), { { 1.1, 1.5 } });
    TRMelodyNote* n = note(0);
    TRTimeTrack* waveTrack = n->getSourceWave()->getTimeTrack();
    n->_setBeatAssignmentWasEditedManually(true);
    n->setOrigScorePosition(waveTrack, kWhole + kQuarter, false);
    EXPECT_EQ(n->getOrigScorePositionQuanta(), kWhole + kQuarter);
    EXPECT_NEAR(n->getOrigScoreQuantaSourceWaveAnchor(), 2.5, kTolerance);
    EXPECT_EQ(n->getOrigQuantaPositionInBar(), kQuarter);
    EXPECT_EQ(n->getOrigSignatureNum(), 4);
    EXPECT_EQ(n->getOrigSignatureDenom(), 4);
    EXPECT_EQ(n->getOrigTempo(), 120.0);
    EXPECT_EQ(n->getCurrentScorePositionQuanta(), 0);
    EXPECT_FALSE(n->isBeatAssignmentWasEditedManually());

    n->setOrigScorePosition(waveTrack, 2 * kQuarter, true);
    EXPECT_EQ(n->getCurrentScorePositionQuanta(), 2 * kQuarter);
    EXPECT_NEAR(n->getCurrentScoreQuantaSourceWaveAnchor(), 1.0, kTolerance);
    EXPECT_EQ(n->getCurrentQuantaPositionInBar(), 2 * kQuarter);
    EXPECT_EQ(n->getCurrentTempo(), 120.0);
    // The anchor lies 0.1 s (0.2 quarters) after the position's time.
    EXPECT_NEAR(n->getUnquantizedDistToQuantizedPosInQuarters(), 0.2, kTolerance);

    // Without a time track given and without one of its own nothing changes.
    QFScopedRelease<TRMelodyNote> loose(QFNew<TRMelodyNote>());
    loose->setOrigScorePosition(nullptr, kQuarter, true);
    EXPECT_EQ(loose->getOrigScorePositionQuanta(), 0);
    EXPECT_FALSE(loose->placeAtScorePosition(kQuarter, 1.0));
    EXPECT_FALSE(loose->resetTimeHandleToAnchor());
    EXPECT_FALSE(loose->moveCurrentScorePositionBy(kQuarter));
    EXPECT_EQ(loose->getQuantizedTime(), loose->getTimeHandleStart());
}

TEST_F(TRMelodyNoteScorePositionsTest, PlacingMovesTheHandleFromItsUnquantizedTimeByTheRatio)
{
    makeSegment(melody, makeDetectedWave(20.0), { { 1.1, 1.6 }, { 1.6, 2.1 } });
    TRMelodyNote* n = note(0);
    n->setCurrentScorePosition(quantaAt(1.0), true);
    EXPECT_NEAR(n->getUnquantizedDistToQuantizedPosInQuarters(), 0.2, kTolerance);
    EXPECT_NEAR(n->getCurrentScoreQuantaSourceWaveAnchor(), 1.0, 1e-4);
    struct Case {
        double ratio;
        double masterOffset;
        double start;
    };
    const Case cases[] { { 0.0, 0.0, 1.1 }, { 1.0, 0.0, 1.0 }, { 0.5, 0.0, 1.05 }, { 1.0, 0.1, 1.05 }, { 1.0, 0.00005, 1.0 } };
    for (const Case& c : cases) {
        n->_setQuantizeRatio(c.ratio);
        n->_setOffsetSetByQuantizeMaster(c.masterOffset);
        EXPECT_TRUE(n->placeAtScorePosition(quantaAt(1.0), 1.0)) << c.ratio;
        EXPECT_NEAR(n->getTimeHandleStart(), c.start, kTolerance) << c.ratio << " " << c.masterOffset;
    }
    // A note followed in its segment keeps its end, the last one takes its length times the factor.
    const double end = n->getTimeHandleEnd();
    EXPECT_TRUE(n->placeAtScorePosition(quantaAt(1.25), 1.0));
    EXPECT_NEAR(n->getTimeHandleStart(), 1.25, kTolerance);
    EXPECT_EQ(n->getTimeHandleEnd(), end);
    EXPECT_EQ(n->getCurrentQuantaPositionInBar(), quantaAt(1.25) - quantaAt(0.0));
    TRMelodyNote* last = note(1);
    last->setCurrentScorePosition(quantaAt(1.5), true);
    last->_setQuantizeRatio(1.0);
    EXPECT_TRUE(last->placeAtScorePosition(quantaAt(1.5), 2.0));
    EXPECT_NEAR(last->getTimeHandleStart(), 1.5, kTolerance);
    EXPECT_NEAR(last->getTimeHandleEnd(), 1.5 + 2.0 * 0.5, kTolerance);
    // The original timing: the anchor's distance from the orig anchor at the orig tempo.
    n->_setQuantizeRatio(0.0);
    n->_setOrigScoreQuantaSourceWaveAnchor(1.0);
    n->_setOrigTempo(60.0);
    EXPECT_TRUE(n->placeWithOriginalTiming(quantaAt(1.0)));
    EXPECT_NEAR(n->getUnquantizedDistToQuantizedPosInQuarters(), 0.1, kTolerance);
    EXPECT_NEAR(n->getTimeHandleStart(), 1.05, kTolerance);
    EXPECT_EQ(n->getCurrentTempo(), 120.0);
}

TEST_F(TRMelodyNoteScorePositionsTest, AMoveOntoTheNeighboursPositionIsRefusedAndAFailedPlacementRestored)
{
    makePlacedNotes({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    TRMelodyNote* n = note(0);
    n->_setQuantizeRatio(1.0);
    EXPECT_FALSE(n->moveCurrentScorePositionBy(quantaAt(0.5)));
    EXPECT_EQ(n->getCurrentScorePositionQuanta(), quantaAt(1.0));
    EXPECT_FALSE(note(1)->moveCurrentScorePositionBy(-quantaAt(0.5)));
    EXPECT_FALSE(n->moveCurrentScorePositionBy(2147483647));

    EXPECT_TRUE(n->moveCurrentScorePositionBy(quantaAt(0.25)));
    EXPECT_EQ(n->getCurrentScorePositionQuanta(), quantaAt(1.25));
    EXPECT_NEAR(n->getTimeHandleStart(), 1.25, kTolerance);
    EXPECT_EQ(n->getQuantizeRatio(), 1.0);

    // Past a silence up to just before the next sound note: the handle cannot pass its end.
    note(1)->_setNoteType(TRMelodyNote::kSilenceNote);
    n->moveCurrentScorePositionBy(-quantaAt(0.25));
    ASSERT_EQ(n->getCurrentScorePositionQuanta(), quantaAt(1.0));
    EXPECT_FALSE(n->moveCurrentScorePositionBy(quantaAt(0.9)));
    EXPECT_EQ(n->getCurrentScorePositionQuanta(), quantaAt(1.0));
    EXPECT_NEAR(n->getTimeHandleStart(), 1.0, kTolerance);
    EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.5, kTolerance);
    EXPECT_TRUE(n->checkTimeHandle(false));
}

TEST_F(TRMelodyNoteScorePositionsTest, AnOrigMoveStaysBetweenTheSegmentNeighboursAndPutsBackWhatFails)
{
    makePlacedNotes({ { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    TRTimeTrack* track = melody->getTimeTrack();
    for (int32_t i = 0; i < 3; i++)
        note(i)->setOrigScorePosition(track, quantaAt(1.0 + 0.5 * i), true);
    TRMelodyNote* n = note(1);
    EXPECT_FALSE(n->moveOriginalScorePositionBy(quantaAt(0.5), nullptr));
    EXPECT_FALSE(n->moveOriginalScorePositionBy(-quantaAt(0.5), nullptr));
    EXPECT_EQ(n->getOrigScorePositionQuanta(), quantaAt(1.5));

    EXPECT_TRUE(n->moveOriginalScorePositionBy(quantaAt(0.25), nullptr));
    EXPECT_EQ(n->getOrigScorePositionQuanta(), quantaAt(1.75));
    EXPECT_EQ(n->getCurrentScorePositionQuanta(), quantaAt(1.75));
    EXPECT_TRUE(n->isBeatAssignmentWasEditedManually());

    // Quantized, a placement past the handle's end is refused: the old position comes back,
    // with the old flag.
    n->_setBeatAssignmentWasEditedManually(false);
    n->_setQuantizeRatio(1.0);
    note(2)->_setOrigScorePositionQuanta(quantaAt(5.0));
    EXPECT_FALSE(n->moveOriginalScorePositionBy(quantaAt(2.0), nullptr));
    EXPECT_EQ(n->getOrigScorePositionQuanta(), quantaAt(1.75));
    EXPECT_EQ(n->getCurrentScorePositionQuanta(), quantaAt(1.75));
    EXPECT_FALSE(n->isBeatAssignmentWasEditedManually());
    EXPECT_NEAR(n->getTimeHandleStart(), 1.75, kTolerance);
}

TEST_F(TRMelodyNoteScorePositionsTest, ResettingToTheAnchorMakesPlayedTimeSourceTime)
{
    makePlacedNotes({ { 1.0, 1.5 }, { 1.5, 2.0 } });
    ASSERT_TRUE(note(0)->moveTimeHandleStartBy(0.2));
    ASSERT_TRUE(note(1)->moveTimeHandleStartBy(0.1));
    ASSERT_TRUE(note(1)->moveTimeHandleEndBy(0.3));
    EXPECT_TRUE(note(0)->resetTimeHandleToAnchor());
    EXPECT_NEAR(note(0)->getTimeHandleStart(), 1.0, kTolerance);
    EXPECT_TRUE(note(1)->resetTimeHandleToAnchor());
    EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.5, kTolerance);
    EXPECT_NEAR(note(1)->getTimeHandleEnd(), note(1)->getTimeHandleEndSourceTime(), kTolerance);
}

TEST_F(TRMelodyNoteScorePositionsTest, AQuantizeMasterLendsItsOffsetsInterpolatedBetweenItsNotes)
{
    QFScopedRelease<TRTestMelody> master(QFNew<TRTestMelody>());
    master->setTimeTrack(melody->getTimeTrack());
    // Master notes on 1.0 s, 2.0 s and 7.0 s, played 0.05 s late, 0.02 s early and on time;
    // the last one lasts 4 s.
    makeSegment(master.get(), makeDetectedWave(20.0), { { 1.05, 1.98 }, { 1.98, 7.0 }, { 7.0, 11.0 } });
    const double grid[] { 1.0, 2.0, 7.0 };
    for (int32_t i = 0; i < 3; i++)
        noteAt(master->getMelodyNotes(), i)->_setCurrentScorePositionQuanta(quantaAt(grid[i]));
    master->forgetHistory();
    struct Case {
        double at;
        double quarters;
    };
    // Offsets in quarters of 0.5 s.
    const Case cases[] {
        { 1.0, 0.1 },                        // on the first note
        { 1.5, (0.05 + 0.5 * -0.07) / 0.5 }, // halfway to the second
        { 3.0, -0.01 / 0.5 },                // in the gap the second's offset fades out over a whole note
        { 0.5, 0.0 },                        // before any master note
    };
    for (const Case& c : cases)
        EXPECT_NEAR(master->getQuantizeMasterOffset(quantaAt(c.at)), c.quarters, 1e-9) << c.at;

    // The third note played 0.1 s late: in the gap its offset fades in over the whole note
    // before it; in the last note, half a whole note in, half of it remains, and past a whole
    // note nothing, though the note still lasts.
    TRMelodyNote* third = noteAt(master->getMelodyNotes(), 2);
    ASSERT_TRUE(third->moveTimeHandleStartBy(0.1));
    const Case late[] { { 4.5, 0.0 }, { 5.0, 0.0 }, { 6.0, 0.1 }, { 7.0, 0.2 }, { 8.0, 0.1 }, { 9.5, 0.0 } };
    for (const Case& c : late)
        EXPECT_NEAR(master->getQuantizeMasterOffset(quantaAt(c.at)), c.quarters, 1e-9) << c.at;
    EXPECT_EQ(master->getNoteAtScorePosition(quantaAt(9.5)), third);

    // The note's quantized time takes the master's offset at its position.
    makePlacedNotes({ { 1.5, 2.0 } });
    EXPECT_NEAR(note(0)->getQuantizedTimeWithMaster(master.get()), 1.5 + 0.5 * (0.05 + 0.5 * -0.07) / 0.5, 1e-9);
    EXPECT_NEAR(note(0)->getQuantizedTimeWithMaster(nullptr), 1.5, 1e-9);
    master->setTimeTrack(nullptr);
    EXPECT_EQ(master->getQuantizeMasterOffset(quantaAt(1.0)), 0.0);
    master->forgetHistory();
}

} // namespace FENNIC_TEST_UNIT
