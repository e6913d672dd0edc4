// Rhythm notes stand for runs of melody notes and answer the note interface from them; their
// insertions and removals are undoable.
#include "Common/Model/Notes/TRRhythmNote.h"

#include "QFFoundation/QFTestSupport.h"
#include "TRNoteTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Three notes, 1.0–1.5, 1.5–2.0 and 2.0–2.6, plus an empty rhythm note that the melody holds.
class TRRhythmNoteTest : public TRNoteFixture {
protected:
    void SetUp() override
    {
        TRNoteFixture::SetUp();
        // The last note is 0.6 s long, longer than the other two, which decides the main note once
        // it joins a run.
        makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.6 } });
        rhythmNote = QFAutorelease(QFNew<TRRhythmNote>());
        melody->_addRhythmNote(rhythmNote);
        // The history is emptied after the set-up, so each test's undo covers only its own steps.
        melody->forgetHistory();
    }

    TRRhythmNote* rhythmNote = nullptr;
};

} // namespace

TEST_F(TRRhythmNoteTest, AnEmptyRhythmNoteAnswersNeutralValues)
{
    EXPECT_EQ(rhythmNote->getItemKind(), 4);
    EXPECT_EQ(rhythmNote->getWaveSegment(), nullptr);
    EXPECT_EQ(rhythmNote->getStartInSourceWave(), 0.0);
    EXPECT_EQ(rhythmNote->getEndTime(), 0.0);
    EXPECT_EQ(rhythmNote->getPitch(), 0.0f);
    EXPECT_EQ(rhythmNote->getStep(0, nullptr), 0);
    EXPECT_FALSE(rhythmNote->isSilence());
    EXPECT_EQ(rhythmNote->getPeakLevel(), 0.0f);
    EXPECT_EQ(rhythmNote->getMainNote(), nullptr);
    // The default rhythm parameters, compared one by one by index.
    const float expected[] { 1.8f, 1.02f, 1.0f, 1.3f, 1.5f, 2.0f, 1.0f, 1.0f, 1.0f, 2.0f, 1.5f, 2.0f, 1.0f, 1.0f, 1.0f, 1.3f, 1.5f, 2.0f };
    for (int32_t i = 0; i < TRRhythmNote::kRhythmParameterCount; i++)
        EXPECT_EQ(rhythmNote->getRhythmParameters()[i], expected[i]) << i;
}

// Note 0 and note 1 form a run from 1.0 to 2.0.
TEST_F(TRRhythmNoteTest, ItAnswersFromItsFirstLastAndMainNotes)
{
    rhythmNote->addMelodyNote(note(0));
    rhythmNote->addMelodyNote(note(1));
    note(0)->_setPitchQuality(0.5f);
    note(1)->_setPitchQuality(0.5f);
    note(0)->_setPitchOffset(100.0f);
    note(1)->_setAmplitude(2.0f);
    note(0)->_setNoteType(TRMelodyNote::kSilenceNote);
    EXPECT_EQ(rhythmNote->getStartInSourceWave(), 1.0);
    // The end is the last note's, so the duration is 2.0 - 1.0 = 1.0.
    EXPECT_EQ(rhythmNote->getEndInSourceWave(), 2.0);
    EXPECT_EQ(rhythmNote->getDurationInSourceWave(), 1.0);
    EXPECT_NEAR(rhythmNote->getEndTime(), 2.0, 1e-4);
    EXPECT_EQ(rhythmNote->getTimeAnchorInSourceWave(), 1.0);
    EXPECT_TRUE(rhythmNote->isSilence());
    // The peak level is the 2.0 set as note 1's amplitude.
    EXPECT_EQ(rhythmNote->getPeakLevel(), 2.0f);
    EXPECT_EQ(rhythmNote->getWaveSegment(), note(0)->getWaveSegment());
    // Equal duration x quality: the earlier note is the main note.
    EXPECT_EQ(rhythmNote->getMainNote(), note(0));
    // The main note's pitch: 6000 + an offset of 100 = 6100.
    EXPECT_EQ(rhythmNote->getPitch(), 6100.0f);
}

TEST_F(TRRhythmNoteTest, InsertingOrRemovingANoteMakesTheMainNoteFoundAgain)
{
    rhythmNote->addMelodyNote(note(0));
    note(0)->_setPitchQuality(0.5f);
    note(2)->_setPitchQuality(0.5f);
    // With only the first note in the run, the pitch is that note's, 6000.
    EXPECT_EQ(rhythmNote->getPitch(), 6000.0f);
    note(2)->_setPitchOffset(50.0f);
    // The longer note wins once it is in the run.
    rhythmNote->addMelodyNote(note(2));
    // At equal quality 0.5, the last note's 0.6 s gives 0.3 against 0.25 for the first note, so
    // its pitch of 6050 wins.
    EXPECT_EQ(rhythmNote->getPitch(), 6050.0f);
    rhythmNote->removeMelodyNote(note(2));
    // Without the longer note, the first note is the main note again.
    EXPECT_EQ(rhythmNote->getPitch(), 6000.0f);
}

TEST_F(TRRhythmNoteTest, UndoingAnInsertionRemovesTheNoteAndUndoingARemovalPutsItBackAtItsIndex)
{
    rhythmNote->addMelodyNote(note(0));
    rhythmNote->addMelodyNote(note(1));
    rhythmNote->addMelodyNote(note(2));
    melody->forgetHistory();
    // Removing a note also clears its link back to the rhythm note.
    rhythmNote->removeMelodyNote(note(1));
    EXPECT_EQ(note(1)->getRhythmNote(), nullptr);
    melody->undo();
    ASSERT_EQ(rhythmNote->getMelodyNotes()->getCount(), 3);
    // The undo puts the removed note back at index 1, between the other two, not at the end of the
    // list.
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getObjectAtIndex(1), note(1));
    EXPECT_EQ(note(1)->getRhythmNote(), rhythmNote);

    melody->forgetHistory();
    // A fresh note, outside any segment, inserted at the front.
    QFScopedRelease<TRMelodyNote> extra(QFNew<TRMelodyNote>());
    rhythmNote->insertMelodyNoteAtIndex(extra.get(), 0);
    EXPECT_EQ(extra->getRhythmNote(), rhythmNote);
    melody->undo();
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getCount(), 3);
    EXPECT_EQ(extra->getRhythmNote(), nullptr);
    // Redo inserts the note again at index 0.
    melody->redo();
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getObjectAtIndex(0), extra.get());
    // The extra note leaves the run before its scoped release.
    rhythmNote->removeMelodyNote(extra.get());
}

TEST_F(TRRhythmNoteTest, NeighboursAreTheMelodysRhythmNotesAndInTheSegmentOnlyWhenTheyShareIt)
{
    auto* second = QFAutorelease(QFNew<TRRhythmNote>());
    melody->_addRhythmNote(second);
    rhythmNote->addMelodyNote(note(0));
    second->addMelodyNote(note(1));
    // The neighbours follow the order of the melody's rhythm notes.
    EXPECT_EQ(rhythmNote->getNextNote(), second);
    EXPECT_EQ(second->getPreviousNote(), rhythmNote);
    EXPECT_EQ(rhythmNote->getNextNoteInSegment(), second);
    // The second rhythm note is the melody's last one, so it has no next note.
    EXPECT_EQ(second->getNextNote(), nullptr);

    // A run whose first note lies in another segment is no neighbour in the segment.
    TRWaveSegment* other = makeSegment(melody, makeDetectedWave(5.0), { { 3.0, 3.5 } });
    second->removeMelodyNote(note(1));
    // The second run now begins with a note of another segment.
    second->addMelodyNote(noteAt(other->getNotes(), 0));
    EXPECT_EQ(rhythmNote->getNextNote(), second);
    // The runs are still neighbours in the melody, but not within a segment, seen from either
    // side.
    EXPECT_EQ(rhythmNote->getNextNoteInSegment(), nullptr);
    EXPECT_EQ(second->getPreviousNoteInSegment(), nullptr);
}

TEST_F(TRRhythmNoteTest, DetachingTakesItOutOfItsMelodyAndLetsItsNotesGo)
{
    rhythmNote->addMelodyNote(note(0));
    rhythmNote->addMelodyNote(note(1));
    melody->forgetHistory();
    // An extra retain keeps the rhythm note alive once the melody lets it go.
    QFScopedRelease<TRRhythmNote> hold(QFRetain(rhythmNote));
    rhythmNote->detach();
    EXPECT_EQ(melody->getRhythmNotes()->getCount(), 0);
    EXPECT_EQ(rhythmNote->getMelody(), nullptr);
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getCount(), 0);
    // Detaching also clears each note's link back to the rhythm note.
    EXPECT_EQ(note(0)->getRhythmNote(), nullptr);
    // One undo puts the rhythm note back in the melody with both of its notes and their links.
    melody->undo();
    EXPECT_EQ(melody->getRhythmNotes()->getCount(), 1);
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getCount(), 2);
    EXPECT_EQ(note(1)->getRhythmNote(), rhythmNote);
}

TEST(TRRhythmNoteCopyTest, CopyingIsFatal)
{
    QFScopedRelease<TRRhythmNote> rhythmNote(QFNew<TRRhythmNote>());
    // The body runs in a child process: the hook records the fatal text, termination is disabled
    // so that copy returns, and the exit code is 0 only when copy gave null and the text matches.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            QFDisableTermination();
            QFObject* copy = rhythmNote->copy();
            std::_Exit(!copy && std::string(gFatalText) == "TRRhythmNote copy not implemented!" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace FENNIC_TEST_UNIT
