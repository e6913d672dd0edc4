// The arrangement's global tempo, pitch and formant rendered into the tempo map and the notes,
// and its melodies following a change of the global pitch.
#include "Common/Model/Arrangement/TRArrangement.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "TRArrangementTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Turns a frequency ratio into cents as this factor times ln(ratio): a ratio of 2 gives about 1200
// cents and a ratio of 1.5 gives about 702.
constexpr double kGlobalCentsPerNaturalLog = 1731.234049;

class TRArrangementGlobalChangesTest : public testing::Test {
protected:
    // Each test starts from a fresh arrangement built with an undo manager, and TearDown releases
    // it.
    void SetUp() override { arrangement = makeArrangementWithUndo(); }
    void TearDown() override
    {
        // Runs the melody recomputations the test left queued before the arrangement is detached
        // and released, so the queue is empty when the next test starts.
        TRMelody::processPendingRecomputations();
        arrangement->detachPlayData();
        QFRelease(arrangement);
    }
    /** A track playing a melody of one-second notes at 6000 cents from the starts. */
    TRTestMelody* addMelody(const std::vector<double>& starts)
    {
        TRTestMelody* melody = makeMelodyWithSegments(starts);
        QFScopedRelease<TRTrack> track(QFNew<TRTrack>());
        arrangement->_addTrack(track.get());
        track->setMelody(melody);
        // Settles the new melody's queued recomputations now, so the global values set later by a
        // test act on a melody that has already been computed.
        TRMelody::processPendingRecomputations();
        return melody;
    }
    // Gives each note's shift in cents from the 6000 cents the helper puts it at, so 0 means the
    // render left the note alone and 1200 means it rose one octave.
    static std::vector<double> pitchMoves(TRMelody* melody)
    {
        std::vector<double> moves;
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++)
            moves.push_back(noteAt(melody->getMelodyNotes(), i)->getPitch() - 6000.0);
        return moves;
    }
    // Gives the formant of the note at the index in cents. A stored ratio of 0.5 gives k·ln 0.5,
    // which is about -1200.
    static double formantCentsOf(TRMelody* melody, int32_t index)
    {
        return kGlobalCentsPerNaturalLog * std::log(static_cast<double>(noteAt(melody->getMelodyNotes(), index)->getFormant()));
    }

    TRArrangement* arrangement = nullptr;
};

} // namespace

TEST_F(TRArrangementGlobalChangesTest, TheGlobalPitchAndFormantGoIntoTheNotesOfMelodiesThatTakeThem)
{
    TRTestMelody* global = addMelody({ 1.0, 3.0 });
    TRTestMelody* own = addMelody({ 2.0 });
    // This melody opts out of the global offsets and uses its own ratio of 1.5, so its effective
    // ratio stays 1.5 while the arrangement's is 2.0.
    own->_setTakesGlobalOffsets(false);
    own->_setPitchRatio(1.5f);
    arrangement->_setArrPitch(2.0f);
    arrangement->_setArrFormant(0.5f);
    EXPECT_FLOAT_EQ(global->getEffectivePitchRatio(), 2.0f);
    EXPECT_FLOAT_EQ(own->getEffectivePitchRatio(), 1.5f);

    // With false the render takes every note of the arrangement. The next test passes true to
    // limit it to the play range.
    arrangement->renderGlobalChanges(false);
    const double octave = kGlobalCentsPerNaturalLog * std::log(2.0);
    EXPECT_NEAR(octave, 1200.0, 0.001);
    // Every note of the melody that takes the globals rises by k·ln 2, one octave.
    for (double move : pitchMoves(global))
        EXPECT_NEAR(move, octave, 0.01);
    EXPECT_NEAR(formantCentsOf(global, 1), -1200.0, 0.05);
    ASSERT_EQ(pitchMoves(own).size(), 1u);
    // The opted-out melody gets only its own 1.5, about 702 cents, and not the global octave.
    EXPECT_NEAR(pitchMoves(own)[0], kGlobalCentsPerNaturalLog * std::log(1.5), 0.01) << "its own ratio only";
    EXPECT_NEAR(formantCentsOf(own, 0), 0.0, 0.001);
    // After the render the arrangement's pitch and formant and the melody's own ratio are back at
    // 1, so the shift is stored only in the notes and is not applied a second time.
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 1.0f);
    EXPECT_FLOAT_EQ(arrangement->getFormant(), 1.0f);
    EXPECT_FLOAT_EQ(own->getPitchRatio(), 1.0f);
    EXPECT_FALSE(global->areDisplayUpdatesSuspended());
}

TEST_F(TRArrangementGlobalChangesTest, ARestrictedRenderTakesTheNotesOfThePlayRangeOrNothing)
{
    TRTestMelody* melody = addMelody({ 1.0, 3.0, 5.0 });
    arrangement->_setArrPitch(2.0f);
    // This range is 0.05 s long, under the 0.1 s the expectation below names, so the restricted
    // render changes nothing and the global pitch stays at 2.
    arrangement->setPlayRangeTimes(3.0, 3.05, false);
    arrangement->renderGlobalChanges(true);
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 2.0f) << "a range under 0.1 s renders nothing";
    for (double move : pitchMoves(melody))
        EXPECT_NEAR(move, 0.0, 0.001);

    // From 2.5 to 4.5 s the range holds only the note that starts at 3.0. The notes at 1.0 and 5.0
    // lie outside it and keep their pitch.
    arrangement->setPlayRangeTimes(2.5, 4.5, false);
    arrangement->renderGlobalChanges(true);
    const std::vector<double> moves = pitchMoves(melody);
    EXPECT_NEAR(moves[0], 0.0, 0.001);
    EXPECT_NEAR(moves[1], 1200.0, 0.01);
    EXPECT_NEAR(moves[2], 0.0, 0.001);
    // Once a restricted render has changed notes, the global pitch is reset as well.
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 1.0f);
}

TEST_F(TRArrangementGlobalChangesTest, TheGlobalTempoGoesIntoTheTempoMap)
{
    addMelody({ 1.0 });
    const double tempo = arrangement->getTimeTrack()->getTempoAtTime(0.0);
    // A play tempo of 1.5 is multiplied into the map when rendered, and the play tempo goes back
    // to 1.
    arrangement->setPlayTempo(1.5);
    arrangement->renderGlobalChanges(false);
    EXPECT_DOUBLE_EQ(arrangement->getPlayTempo(), 1.0);
    EXPECT_NEAR(arrangement->getTimeTrack()->getTempoAtTime(0.0), tempo * 1.5, 1e-9);

    // A second render, now with a play tempo of 1, must leave the 1.5× map as it is.
    arrangement->renderGlobalChanges(false);
    EXPECT_NEAR(arrangement->getTimeTrack()->getTempoAtTime(0.0), tempo * 1.5, 1e-9) << "a tempo of 1 leaves the map";
}

TEST_F(TRArrangementGlobalChangesTest, APitchChangeReachesOnlyTheMelodiesThatTakeIt)
{
    TRTestMelody* global = addMelody({ 1.0 });
    TRTestMelody* own = addMelody({ 2.0 });
    own->_setTakesGlobalOffsets(false);
    // Runs the recomputations queued during setup, so the changed-melodies list checked below
    // shows only what the pitch update marks.
    TRMelody::processPendingRecomputations();
    arrangement->_setArrPitch(1.25f);
    // Only melodies that take the global offsets should be marked as changed by the new pitch of
    // 1.25.
    arrangement->updateMelodiesForGlobalPitch();
    QFList* changed = TRMelody::getChangedMelodies();
    EXPECT_TRUE(changed->containsObjectIdenticalTo(global));
    EXPECT_FALSE(changed->containsObjectIdenticalTo(own));
}

} // namespace FENNIC_TEST_UNIT
