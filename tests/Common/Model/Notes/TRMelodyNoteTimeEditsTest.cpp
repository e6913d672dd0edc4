// The time edits of a melody note: moving its start, end, anchor and handle within their
// limits, refusing moves that would make time run backwards, and undoing a whole edit by its
// saved time state.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Time/TRBezierTimeModifier.h"
#include "QFFoundation/QFTestSupport.h"
#include "TRNoteTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace FENNIC_TEST_UNIT {

namespace {

// Adds to the melody fixture the three-note segment that most tests here start from.
class TRMelodyNoteTimeEditsTest : public TRNoteFixture {
protected:
    /** Three notes at the original speed, their handles chained in the segment's time warp. */
    TRWaveSegment* makeThreeNotes()
    {
        // With the spans 1.0–1.5, 1.5–2.0 and 2.0–2.5 in a 5 s wave, makeSegment lays the handles
        // 1.0→1.5, 1.5→2.0 and 2.0→2.5, each a straight line with played time equal to source
        // time.
        TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
        // The segment's time tables are brought up to date from the handles just laid, before any
        // test reads or edits them.
        segment->updateTimeTables();
        // Anything the table update recorded is dropped, so a later undo covers only the test's
        // own edit.
        melody->forgetHistory();
        return segment;
    }
};

using Points = std::array<WBBezierPoint, 4>;

// Copies the four points of the note's time handle (start, start control, end control, end), so a
// test can compare the handle before and after an edit.
Points pointsOf(TRMelodyNote* note)
{
    WBBezierSegment* segment = note->getTimeHandle()->getBezierSegment();
    return Points { segment->getStartPoint(), segment->getStartControlPoint(), segment->getEndControlPoint(), segment->getEndPoint() };
}

// Each x and y is compared with EXPECT_DOUBLE_EQ, and the failure message names the point's index,
// 0 to 3.
void expectSameHandlePoints(const Points& actual, const Points& expected)
{
    for (size_t i = 0; i < 4; i++) {
        EXPECT_DOUBLE_EQ(actual[i].x, expected[i].x) << "point " << i;
        EXPECT_DOUBLE_EQ(actual[i].y, expected[i].y) << "point " << i;
    }
}

} // namespace

// The answer of a stepped move must be the distance the handle start really moved, whether the
// whole move fits, no step fits, or only some steps fit.
TEST_F(TRMelodyNoteTimeEditsTest, AHandleStartMovedInStepsAnswersTheDistanceItMoved)
{
    // A delta, and whether the whole delta is expected to fit.
    struct Case {
        double delta;
        bool whole;
    };
    // Small enough for one move; too far for any step (5 % already crosses the end); far
    // enough for a refusal of the whole but some steps.
    const Case cases[] { { 0.05, true }, { 100.0, false }, { 0.9, false } };
    for (const Case& c : cases) {
        // A fresh note for each case: start and anchor 1.0, end 2.0, so an earlier case's move
        // cannot affect the next one.
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 1.0, 1.0, 2.0));
        // The handle is a straight line from (1, 1) to (2, 2), one second long.
        note->getTimeHandle()->getBezierSegment()->setLine(1.0, 1.0, 2.0, 2.0);
        const double before = note->getTimeHandleStart();
        const double moved = note->moveTimeHandleStartByInSteps(c.delta);
        // Holds in all three cases: the answer equals the change read back from the handle.
        EXPECT_NEAR(note->getTimeHandleStart() - before, moved, 1e-12) << c.delta;
        if (c.whole) {
            EXPECT_EQ(moved, c.delta);
        } else if (c.delta > 1.0) {
            // 100 is beyond the one-second handle, so not a single step is taken and the answer is
            // 0.
            EXPECT_EQ(moved, 0.0);
        } else {
            EXPECT_GT(moved, 0.0);
            EXPECT_LT(moved, c.delta);
            // A step is 5 % of the asked delta, 0.045 for 0.9, so the moved distance must be a
            // whole number of steps; 0.09, for example, would be two steps.
            const double steps = moved / (0.05 * c.delta);
            EXPECT_NEAR(steps, std::round(steps), 1e-9);
        }
    }
}

TEST_F(TRMelodyNoteTimeEditsTest, StartAndEndStayThreeHundredthsApartAndWithinTheWave)
{
    makeThreeNotes();
    TRMelodyNote* last = note(2);
    // The end cannot come closer than 0.03 to the start: the last note starts at 2.0, so its end
    // stops at 2.03.
    last->moveEndInSourceWaveBy(-10.0);
    EXPECT_NEAR(last->getEndInSourceWave(), last->getStartInSourceWave() + 0.03, 1e-12);
    last->moveEndInSourceWaveBy(100.0);
    // The wave is 5.0 s long, so the end stops there.
    EXPECT_EQ(last->getEndInSourceWave(), 5.0);

    TRMelodyNote* first = note(0);
    first->moveStartInSourceWaveBy(10.0);
    // The first note ends at 1.5, so its start stops at 1.47.
    EXPECT_NEAR(first->getStartInSourceWave(), first->getEndInSourceWave() - 0.03, 1e-12);
    first->moveStartInSourceWaveBy(-100.0);
    EXPECT_EQ(first->getStartInSourceWave(), 0.0);
    // A move given in play time is held to the same 0.03 gap.
    first->moveStartByPlayTime(50.0);
    EXPECT_NEAR(first->getStartInSourceWave(), first->getEndInSourceWave() - 0.03, 1e-12);
}

TEST_F(TRMelodyNoteTimeEditsTest, AStartMovedByNothingStaysAndAnswersTrue)
{
    makeThreeNotes();
    const Points before = pointsOf(note(1));
    // A zero move counts as a success, and neither the start nor any handle point changes.
    EXPECT_TRUE(note(1)->moveStartInSourceWaveBy(0.0));
    EXPECT_EQ(note(1)->getStartInSourceWave(), 1.5);
    expectSameHandlePoints(pointsOf(note(1)), before);
}

TEST_F(TRMelodyNoteTimeEditsTest, AStartMovedLaterThanTheAnchorLeavesTheHandleAndAnEarlierOneTakesItAlong)
{
    makeThreeNotes();
    // Anchor later than the start: a later start up to the anchor leaves the handle.
    note(1)->getTimeHandle()->moveStartBySourceTime(0.1);
    // Forgets the set-up move of the handle start to 1.6, which now lies later than the note's
    // start at 1.5.
    melody->forgetHistory();
    const Points before = pointsOf(note(1));
    // The start goes from 1.5 to 1.55, still before the handle start at 1.6, so the handle keeps
    // all of its points.
    EXPECT_TRUE(note(1)->moveStartInSourceWaveBy(0.05));
    EXPECT_EQ(note(1)->getStartInSourceWave(), 1.55);
    expectSameHandlePoints(pointsOf(note(1)), before);
    // Earlier than the anchor, the handle's start follows the start along the curve.
    EXPECT_TRUE(note(1)->moveStartInSourceWaveBy(-0.15));
    EXPECT_NEAR(note(1)->getTimeAnchorInSourceWave(), 1.4, 0.0001);
    // The handles are chained: the previous note's handle end follows the anchor to 1.4.
    EXPECT_NEAR(note(0)->getTimeHandleEndSourceTime(), 1.4, 0.0001);
}

TEST_F(TRMelodyNoteTimeEditsTest, AnEndMovedWithTheHandleMovesTheFollowingHandleWhole)
{
    makeThreeNotes();
    // The last note's handle ends at its end, so the note end, the handle end and that end's
    // source time all move from 2.5 to 2.75.
    EXPECT_TRUE(note(2)->moveEndInSourceWaveBy(0.25));
    EXPECT_EQ(note(2)->getEndInSourceWave(), 2.75);
    EXPECT_EQ(note(2)->getTimeHandleEnd(), 2.75);
    EXPECT_EQ(note(2)->getTimeHandleEndSourceTime(), 2.75);

    // A middle note's end is the next note's start: the next handle moves as a whole.
    const double nextLength = note(2)->getTimeHandleLength();
    EXPECT_TRUE(note(1)->moveEndInSourceWaveBy(0.1));
    // Note 1's end goes from 2.0 to 2.1: the next handle starts at 2.1 and keeps its 0.75, so it
    // ends at 2.85.
    EXPECT_NEAR(note(2)->getTimeHandleStart(), 2.1, 1e-12);
    EXPECT_NEAR(note(2)->getTimeHandleLength(), nextLength, 1e-12);
}

TEST_F(TRMelodyNoteTimeEditsTest, SettingTheEndWithTheHandleMovesTheHandlesEndAndARefusalIsLogged)
{
    QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 1.0, 1.0, 2.0));
    note->getTimeHandle()->getBezierSegment()->setLine(1.0, 1.0, 2.0, 2.0);
    // Passing true moves the handle's end along with the note's end.
    note->setEndInSourceWave(true, 2.5);
    EXPECT_EQ(note->getEndInSourceWave(), 2.5);
    EXPECT_EQ(note->getTimeHandleEnd(), 2.5);
    EXPECT_EQ(note->getTimeHandleEndSourceTime(), 2.5);
    // The logged number is the asked shift of the handle end: -5.0 - 2.5 = -7.5.
    const std::string log = capturedLog([&] { note->setEndInSourceWave(true, -5.0); });
    EXPECT_EQ(log, "TRMelodyNote::setEndInSourceWave  Bezier Point not moved!  -7.500000\n");
    // The note's end still takes the refused value, while the handle end stays at 2.5.
    EXPECT_EQ(note->getEndInSourceWave(), -5.0);
    EXPECT_EQ(note->getTimeHandleEnd(), 2.5);
}

TEST_F(TRMelodyNoteTimeEditsTest, TheAnchorMovesOnlyWithinTheFirstSeventyPercentOfTheNote)
{
    makeThreeNotes();
    TRMelodyNote* middle = note(1);
    // The original anchor is 1.5 at tempo 120, where a quarter lasts 0.5 s.
    middle->_setOrigScoreQuantaSourceWaveAnchor(1.5);
    middle->_setOrigTempo(120.0);
    // 1.49 would lie before the note's start at 1.5, so the anchor is not moved.
    middle->moveTimeAnchorBy(-0.01);
    EXPECT_EQ(middle->getTimeAnchorInSourceWave(), 1.5);
    // 1.86 lies past 1.5 + 0.7 × 0.5 = 1.85, the end of the first seventy percent of the note, so
    // the anchor is not moved.
    middle->moveTimeAnchorBy(0.36);
    EXPECT_EQ(middle->getTimeAnchorInSourceWave(), 1.5);
    middle->moveTimeAnchorBy(0.1);
    EXPECT_NEAR(middle->getTimeAnchorInSourceWave(), 1.6, 1e-12);
    // The anchor is 0.1 s from the original anchor at 1.5: 0.1 / 0.5 s per quarter = 0.2 quarters.
    EXPECT_NEAR(middle->getUnquantizedDistToQuantizedPosInQuarters(), 0.1 / 0.5, 1e-9);
}

TEST_F(TRMelodyNoteTimeEditsTest, TheHandleEndMovesTheNextNotesStartOrItsOwnEnd)
{
    makeThreeNotes();
    // Moving the first note's handle end to 1.6 also moves the second note's handle start to 1.6.
    EXPECT_TRUE(note(0)->moveTimeHandleEndTo(1.6));
    EXPECT_EQ(note(1)->getTimeHandleStart(), 1.6);
    EXPECT_EQ(note(0)->getTimeHandleEnd(), 1.6);
    // The last note has no next note, so its own handle end moves: 2.5 + 0.2 = 2.7.
    EXPECT_TRUE(note(2)->moveTimeHandleEndBy(0.2));
    EXPECT_NEAR(note(2)->getTimeHandleEnd(), 2.7, 1e-12);
    // 1.0 lies before note 1's handle start at 1.6, so the move is refused and the next handle
    // still starts at 2.0.
    EXPECT_FALSE(note(1)->moveTimeHandleEndTo(1.0));
    EXPECT_EQ(note(2)->getTimeHandleStart(), 2.0);
}

TEST_F(TRMelodyNoteTimeEditsTest, ArmsAreLimitedByTheNotesShapeValues)
{
    // A note from 1.0 to 1.5, 0.5 s long.
    QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 1.0, 1.0, 1.5));
    // Both control points lie on the diagonal, so each arm length is its x span times 1.4142.
    note->getTimeHandle()->getBezierSegment()->setPoints(1.0, 1.0, 1.3, 1.3, 1.2, 1.2, 1.5, 1.5);
    note->limitTimeHandleArms(false);
    // Start: the smaller of 0.28284 and 0.3 x 0.5 x 1.4142; end: of 0.14142 and 0.2 x 0.5 x 1.4142.
    EXPECT_NEAR(note->getTimeHandle()->getStartArmLength(), 0.3 * 0.5 * 1.4142, 1e-6);
    // 0.2 × 0.5 × 1.4142 = 0.14142.
    EXPECT_NEAR(note->getTimeHandle()->getEndArmLength(), 0.2 * 0.5 * 1.4142, 1e-6);
}

TEST_F(TRMelodyNoteTimeEditsTest, AnInconsistentHandleIsReportedWithTheMelodysNameAndTheNotesIndex)
{
    makeThreeNotes();
    // The melody's name begins every logged report of its notes.
    melody->_setMelodyName(QFSTR("Lead"));
    // An end before the start: no shortening of the arms mends that.
    auto breakHandle = [](TRMelodyNote* note) {
        WBBezierSegment* segment = note->getTimeHandle()->getBezierSegment();
        // With move checking off, setPoints accepts an end at x = 1.0, before the start at x =
        // 1.5.
        segment->setMoveCheckingEnabled(false);
        segment->setPoints(1.5, 1.5, 1.6, 1.6, 1.7, 1.7, 1.0, 2.0);
    };
    breakHandle(note(1));
    // The report names the note by its index in the melody, 1.
    EXPECT_EQ(capturedLog([&] { EXPECT_FALSE(note(1)->checkTimeHandle(true)); }), "Lead: Note 1 did not move properly!\n");
    // A noise note is reported as a silent note.
    note(1)->_setNoteType(TRMelodyNote::kNoiseNote);
    EXPECT_EQ(capturedLog([&] { note(1)->checkTimeHandle(true); }), "Lead: Silent note 1 did not move properly!\n");
    // Passing false leaves the report out of the log.
    EXPECT_EQ(capturedLog([&] { note(1)->checkTimeHandle(false); }), "");

    // This note belongs to no melody.
    QFScopedRelease<TRMelodyNote> alone(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 1.5, 1.5, 2.0));
    // An unbroken handle passes the check and logs nothing.
    EXPECT_EQ(capturedLog([&] { EXPECT_TRUE(alone->checkTimeHandle(true)); }), "");
    breakHandle(alone.get());
    // Without a melody there is no name before the report, and the index is -1.
    EXPECT_EQ(capturedLog([&] { alone->checkTimeHandle(true); }), "Note -1 did not move properly!\n");
}

TEST_F(TRMelodyNoteTimeEditsTest, TheHandleScaleFollowsPitchMelodyRatioAndCompensationAsThePlayModeCouplesThem)
{
    TRWaveSegment* segment = makeThreeNotes();
    // An offset of 1200 gives a handle scale of 2.0, one octave doubling the speed.
    note(1)->_setPitchOffset(1200.0f);
    EXPECT_TRUE(note(1)->updateTimeHandleScale());
    EXPECT_NEAR(note(1)->getTimeHandle()->getScale(), 2.0, 1e-5);
    melody->_setPitchRatio(0.5f);
    note(1)->_setWantedTempoCompensation(3.0);
    note(1)->updateTimeHandleScale();
    // 2.0 × a pitch ratio of 0.5 × a tempo compensation of 3.0 = 3.0.
    EXPECT_NEAR(note(1)->getTimeHandle()->getScale(), 3.0, 1e-5);
    // A play mode that keeps time apart from pitch leaves only the unit scale.
    auto* params = QFAutorelease(QFNew<TRPlayAlgorithmParams>());
    // Playback mode 1 keeps time apart from pitch, so the scale drops to exactly 1.0.
    params->setPlaybackMode(1);
    segment->_setPlayAlgorithm(params);
    note(1)->updateTimeHandleScale();
    EXPECT_EQ(note(1)->getTimeHandle()->getScale(), 1.0);
}

TEST_F(TRMelodyNoteTimeEditsTest, ARestoredTimeStateLeavesNoTrace)
{
    makeThreeNotes();
    TRMelodyNote* middle = note(1);
    const Points before = pointsOf(middle);
    const Points beforePrevious = pointsOf(note(0));
    // The score position and quantize ratio are set before the save, so that after the restore
    // they can be checked against 3072 and 0.25.
    middle->_setCurrentScorePositionQuanta(3072);
    middle->_setQuantizeRatio(0.25);
    // The edit may touch the neighbours too: their state is saved with it.
    for (int32_t i = 0; i < 3; i++)
        note(i)->saveTimeState();
    // Just after the save, the duration equals the saved one.
    EXPECT_FALSE(middle->durationDiffersFromSavedState());

    // Every edit that follows changes the handle, the start, the end or the score values from
    // their saved states.
    EXPECT_TRUE(middle->moveTimeHandleStartBy(0.05));
    middle->getTimeHandle()->changeStartShape(1.3, 0.1);
    middle->moveStartInSourceWaveBy(-0.1);
    middle->_setEndInSourceWave(1.9);
    middle->_setCurrentScorePositionQuanta(4096);
    middle->_setQuantizeRatio(1.0);
    middle->_setUnquantizedDistToQuantizedPosInQuarters(0.5);
    // The segment is told that its notes changed, both after the edits and after the restore,
    // before each duration check.
    note(0)->getWaveSegment()->notesDidChange(12, note(0)->getWaveSegment()->getNotes());
    EXPECT_TRUE(middle->durationDiffersFromSavedState());

    for (int32_t i = 0; i < 3; i++)
        note(i)->restoreTimeState();
    expectSameHandlePoints(pointsOf(middle), before);
    expectSameHandlePoints(pointsOf(note(0)), beforePrevious);
    // The middle note's start goes back to 1.5 even though it was moved and its end was set
    // directly.
    EXPECT_EQ(middle->getStartInSourceWave(), 1.5);
    EXPECT_EQ(middle->getCurrentScorePositionQuanta(), 3072);
    EXPECT_EQ(middle->getQuantizeRatio(), 0.25);
    // The distance was never set before the save, so it comes back as 0.0.
    EXPECT_EQ(middle->getUnquantizedDistToQuantizedPosInQuarters(), 0.0);
    note(0)->getWaveSegment()->notesDidChange(12, note(0)->getWaveSegment()->getNotes());
    EXPECT_FALSE(middle->durationDiffersFromSavedState());
}

TEST_F(TRMelodyNoteTimeEditsTest, ANoteInsertedIntoASegmentTakesItsPartOfTheTimeWarp)
{
    // Two notes with a gap from 1.5 to 2.0; the first one's handle runs on to the next note's
    // start, 2.0.
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 2.0, 2.5 } });
    segment->updateTimeTables();
    QFScopedRelease<TRMelodyNote> inserted(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 1.5, 1.5, 2.0));
    // The notes made so far are left out of the history, so the undo below takes back only the
    // insertion.
    melody->forgetHistory();
    // The new note goes in after the first note and fills the gap from 1.5 to 2.0.
    inserted->insertIntoWaveSegment(segment, note(0));
    ASSERT_EQ(segment->getNotes()->getCount(), 3);
    EXPECT_EQ(segment->getNotes()->getObjectAtIndex(1), inserted.get());
    EXPECT_EQ(inserted->getWaveSegment(), segment);
    EXPECT_NEAR(inserted->getTimeAnchorInSourceWave(), 1.5, 0.0001);
    EXPECT_NEAR(inserted->getTimeHandleStart(), 1.5, 0.0001);
    EXPECT_EQ(inserted->getTimeHandleEnd(), 2.0);
    // The first note's handle now ends at the inserted note's start, 1.5, and no longer at 2.0.
    EXPECT_NEAR(note(0)->getTimeHandleEnd(), 1.5, 0.0001);
    EXPECT_EQ(note(0)->getEndInSourceWave(), 1.5);
    // Its arms keep within its shape values.
    EXPECT_LE(inserted->getTimeHandle()->getStartArmLength(), 0.3 * 0.5 * 1.4142 + 1e-6);

    // One undo removes the note from the segment, unlinks it, and gives the first handle its 2.0
    // back.
    melody->undo();
    EXPECT_EQ(segment->getNotes()->getCount(), 2);
    EXPECT_EQ(inserted->getWaveSegment(), nullptr);
    EXPECT_EQ(note(0)->getTimeHandleEnd(), 2.0);

    // After a note that the segment does not hold nothing happens.
    inserted->insertIntoWaveSegment(segment, inserted.get());
    // The segment still holds two notes.
    EXPECT_EQ(segment->getNotes()->getCount(), 2);
}

TEST_F(TRMelodyNoteTimeEditsTest, ANoteTakesTheJoinedHandleOfTheNotesItMerges)
{
    TRWaveSegment* segment = makeThreeNotes();
    // The run to merge: the middle and the last note.
    QFList* merged = QFList::createWithObjects(note(1), note(2));
    note(1)->takeTimeHandleFromNotes(merged);
    // The middle note takes the joined handle, from the middle note's handle start at 1.5 to the
    // last note's handle end at 2.5.
    EXPECT_EQ(note(1)->getTimeHandleStart(), 1.5);
    EXPECT_EQ(note(1)->getTimeHandleEnd(), 2.5);
    // Two Bezier segments remain in the segment's time warp: the first note's and the joined one.
    EXPECT_EQ(segment->getTimeModifier()->getBezierSegments()->getCount(), 2);
}

} // namespace FENNIC_TEST_UNIT
