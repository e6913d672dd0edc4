// The arrangement's playback state: play range and snapping, the musical range across tempo-map
// undo, the tempo compensation of its melodies, the sound range and the notes' span.
#include "Common/Model/Arrangement/TRArrangement.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "TRArrangementTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

class TRArrangementPlaybackTest : public testing::Test {
protected:
    void SetUp() override { arrangement = makeArrangementWithUndo(); }
    void TearDown() override
    {
        arrangement->detachPlayData();
        QFRelease(arrangement);
    }
    /** A track of the arrangement playing a melody of one-second notes at the starts. */
    TRTestMelody* addMelody(const std::vector<double>& starts)
    {
        TRTestMelody* melody = makeMelodyWithSegments(starts);
        QFScopedRelease<TRTrack> track(QFNew<TRTrack>());
        arrangement->_addTrack(track.get());
        track->setMelody(melody);
        return melody;
    }
    // Returns each note's wanted tempo compensation in note order.
    std::vector<double> compensations(TRMelody* melody)
    {
        std::vector<double> values;
        QFList* notes = melody->getMelodyNotes();
        for (int32_t i = 0; i < notes->getCount(); i++)
            values.push_back(noteAt(notes, i)->getWantedTempoCompensation());
        return values;
    }

    TRArrangement* arrangement = nullptr;
};

} // namespace

TEST_F(TRArrangementPlaybackTest, SettingAnEndBeforeTheStartMovesTheStart)
{
    arrangement->setPlayRangeTimes(3.0, 5.0, false);
    // An end of 2 before the start of 3 pulls the start to 2, which leaves an empty range at 2 s.
    arrangement->setPlayRangeEndTime(2.0);
    EXPECT_EQ(arrangement->getPlayRangeStartTime(), 2.0);
    EXPECT_EQ(arrangement->getPlayRangeEndTime(), 2.0);

    // Here the range is stored inverted, from 5 to 3. Setting the end to 2 then makes 3, the old
    // end, the new start.
    arrangement->setPlayRangeTimes(5.0, 3.0, false);
    arrangement->setPlayRangeEndTime(2.0);
    EXPECT_EQ(arrangement->getPlayRangeStartTime(), 3.0) << "an inverted range starts at its old end";
    EXPECT_EQ(arrangement->getPlayRangeEndTime(), 2.0);
}

TEST_F(TRArrangementPlaybackTest, SnappingWidensARangeThatCollapsesOnTheFartherSide)
{
    // The default map: 4/4 at 120, bars of two seconds.
    arrangement->setPlayRange(true, 0.2, 0.5, -1);
    // Both 0.2 and 0.5 s lie in the first two-second bar. The expected range is that whole bar: 0
    // to 2 s, which is 4 × 3072 quanta.
    EXPECT_EQ(arrangement->getPlayRangeStartTime(), 0.0);
    EXPECT_DOUBLE_EQ(arrangement->getPlayRangeEndTime(), 2.0);
    EXPECT_EQ(arrangement->getPlayRangeEndQuanta(), 4 * 3072);

    arrangement->setPlayRange(false, 0.9, 1.2, 3072);
    // With a grid of 3072 quanta (a quarter, 0.5 s), both 0.9 and 1.2 round to 1.0 s. The range
    // would be empty, so the end moves to the next quarter at 1.5 s.
    EXPECT_DOUBLE_EQ(arrangement->getPlayRangeStartTime(), 1.0);
    EXPECT_DOUBLE_EQ(arrangement->getPlayRangeEndTime(), 1.5) << "the start moved farther, so the end widens";
    arrangement->setPlayRange(false, 0.2, 0.7, 0);
    // A grid of 0 keeps the times as given. The start quanta are 0.2 s × 6144 = 1228.8, which
    // rounds to 1229.
    EXPECT_EQ(arrangement->getPlayRangeStartTime(), 0.2);
    EXPECT_EQ(arrangement->getPlayRangeEndTime(), 0.7);
    EXPECT_EQ(arrangement->getPlayRangeStartQuanta(), static_cast<int32_t>(std::lround(0.4 * 3072)));
}

TEST_F(TRArrangementPlaybackTest, AnUndoneTempoHalvingRestoresTheMusicalRangeOnce)
{
    arrangement->setPlayRangeTimes(4.0, 6.0, false);
    QFUndoManager* manager = arrangement->getUndoManager();
    // Closing the frame makes the halving and its range update an undo step of their own, apart
    // from the setup.
    manager->closeFrame();
    ASSERT_TRUE(arrangement->getTimeTrack()->halveTempo());
    arrangement->timeScaleDidChange(0);
    // Halving the tempo doubles every time, so the musical range moves from 4–6 s to 8–12 s.
    EXPECT_DOUBLE_EQ(arrangement->getPlayRangeStartTime(), 8.0);
    EXPECT_DOUBLE_EQ(arrangement->getPlayRangeEndTime(), 12.0);
    manager->closeFrame();

    QFScopedRelease<TRKindRecorder> recorder(QFNew<TRKindRecorder>());
    arrangement->addObserver(recorder.get());
    manager->undo();
    arrangement->removeObserver(recorder.get());
    EXPECT_DOUBLE_EQ(arrangement->getPlayRangeStartTime(), 4.0);
    EXPECT_DOUBLE_EQ(arrangement->getPlayRangeEndTime(), 6.0);
    // Undo must put the range back at 4–6 s and post the play-range notification exactly once.
    EXPECT_EQ(std::count(recorder->names.begin(), recorder->names.end(), "playRangeDidChangeKind"), 1);
}

TEST_F(TRArrangementPlaybackTest, PlayTempoCompensatesStretchingSegmentsOnly)
{
    TRTestMelody* melody = addMelody({ 0.0, 2.0 });
    // The second note's segment is set to playback mode 1, so that its compensation is expected to
    // stay at 1.0 while the first note's is not.
    segmentOf(melody, 1)->getPlayAlgorithm()->setPlaybackMode(1);
    arrangement->setPlayTempo(1.25);
    // With a play tempo of 1.25, the stretching note wants 1/1.25 = 0.8.
    EXPECT_EQ(compensations(melody), (std::vector<double> { 0.8, 1.0 }));
    EXPECT_TRUE(melody->isTempoAdaptionPending());
    // The compensation already equals what is wanted, so the deviation is 0, yet the adaption
    // stays pending until applyPendingTempoAdaption runs.
    EXPECT_DOUBLE_EQ(melody->getTempoCompensationDeviation(), 0.0);
    arrangement->applyPendingTempoAdaption();
    EXPECT_FALSE(melody->isTempoAdaptionPending());
}

TEST_F(TRArrangementPlaybackTest, SmallTempoChangesLeaveTheNotesAlone)
{
    TRTestMelody* melody = addMelody({ 0.0 });
    arrangement->setPlayTempo(1.04);
    // A 4 % change leaves the compensation at 1 and marks nothing pending. It only records a
    // deviation of 0.04.
    EXPECT_EQ(compensations(melody), (std::vector<double> { 1.0 }));
    EXPECT_FALSE(melody->isTempoAdaptionPending());
    EXPECT_NEAR(melody->getTempoCompensationDeviation(), 0.04, 1e-9);
    arrangement->applyPendingTempoAdaption();
    EXPECT_NEAR(compensations(melody)[0], 1.0 / 1.04, 1e-12) << "the idle pass takes up a deviation the play tempo left";

    // From 1/1.04 to 1/(1.04 × 1.06) is a further 6 %, and that change is taken at once and marks
    // the melody pending.
    arrangement->setPlayTempo(1.04 * 1.06);
    EXPECT_NEAR(compensations(melody)[0], 1.0 / (1.04 * 1.06), 1e-12);
    EXPECT_TRUE(melody->isTempoAdaptionPending());
}

TEST_F(TRArrangementPlaybackTest, AZeroTempoIsHeldAndAZeroAdaptionIgnoresTheTempo)
{
    TRTestMelody* melody = addMelody({ 0.0 });
    arrangement->setPlayTempo(0.0);
    // A play tempo of 0 gives a compensation of 10000 rather than an infinite one.
    EXPECT_NEAR(compensations(melody)[0], 10000.0, 1e-6);
    // With the melody's adaption at 0, the deviation stays above 0.05, and applying the
    // compensation returns it to 1, which ignores the held tempo.
    melody->_setPlayTempoAdaption(0.0);
    EXPECT_GT(melody->getTempoCompensationDeviation(), 0.05);
    melody->applyTempoCompensation();
    EXPECT_EQ(compensations(melody)[0], 1.0);
}

TEST_F(TRArrangementPlaybackTest, TheNotesSpanAndTheSoundRange)
{
    // An arrangement with no notes reports a span of 0 to 1 s.
    EXPECT_EQ(arrangement->getNotesStartTime(), 0.0);
    EXPECT_EQ(arrangement->getNotesEndTime(), 1.0);
    addMelody({ 2.0, 5.0 });
    addMelody({ 1.0 });
    // The span covers all tracks: notes at 2–3 and 5–6 s plus one at 1–2 s give 1 to 6 s.
    EXPECT_DOUBLE_EQ(arrangement->getNotesStartTime(), 1.0);
    EXPECT_DOUBLE_EQ(arrangement->getNotesEndTime(), 6.0);

    arrangement->setSoundRange(1.000005, 6.0);
    arrangement->checkSoundRangeAgainstNotes();
    // A start just 0.000005 s past the first note is within tolerance, so
    // checkSoundRangeAgainstNotes leaves it alone.
    EXPECT_EQ(arrangement->getSoundStartTime(), 1.000005) << "within the tolerance nothing widens";
    arrangement->setSoundRange(3.0, 4.0);
    arrangement->checkSoundRangeAgainstNotes();
    // A sound range of 3–4 s inside the notes is widened to the notes' span of 1–6 s.
    EXPECT_DOUBLE_EQ(arrangement->getSoundStartTime(), 1.0);
    EXPECT_DOUBLE_EQ(arrangement->getSoundEndTime(), 6.0);
    arrangement->getUndoManager()->closeFrame();
    arrangement->setSoundEndTime(0.5);
    // Setting an end of 0.5, which lies before the start of 1.0, pulls the start down to 0.5. Undo
    // then brings back 1–6 s.
    EXPECT_EQ(arrangement->getSoundStartTime(), 0.5);
    undoArrangementStep(arrangement);
    EXPECT_DOUBLE_EQ(arrangement->getSoundStartTime(), 1.0);
    EXPECT_DOUBLE_EQ(arrangement->getSoundEndTime(), 6.0);
}

TEST_F(TRArrangementPlaybackTest, ASnapshotPutsTheMapAndTheNoteTimesBack)
{
    TRTestMelody* melody = addMelody({ 1.0 });
    arrangement->saveTempoMapSnapshot();
    const double tempo = arrangement->getTimeTrack()->getTempoAtTime(0.0);
    const double start = noteAt(melody->getMelodyNotes(), 0)->getStartTime();
    ASSERT_TRUE(arrangement->getTimeTrack()->halveTempo());
    // Changes the note's wanted compensation as well as the map, so the restore has to bring back
    // both the map and the note's start time.
    noteAt(melody->getMelodyNotes(), 0)->_setWantedTempoCompensation(0.5);
    arrangement->restoreTempoMapSnapshot();
    EXPECT_EQ(arrangement->getTimeTrack()->getTempoAtTime(0.0), tempo);
    // Restoring the snapshot also consumes it, leaving the time track without one.
    EXPECT_EQ(arrangement->getTimeTrack()->getSnapshot(), nullptr);
    EXPECT_EQ(noteAt(melody->getMelodyNotes(), 0)->getStartTime(), start);
}

} // namespace FENNIC_TEST_UNIT
