// The least of the melody that notes read: its note and rhythm-note lists with their undoable
// setters, and the links it clears when it goes.
#include "Common/Model/Melody/TRMelody.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/Scales/WBToneScale.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Observes the fixture's melody with a kind recorder, so each test can check the name of the last
// notification the melody sent.
class TRMelodyTest : public TRNoteFixture {
protected:
    void SetUp() override
    {
        TRNoteFixture::SetUp();
        // This runs after the base SetUp, because the melody it observes comes from there.
        recorder = QFNew<TRKindRecorder>();
        melody->addObserver(recorder);
    }
    void TearDown() override
    {
        // The recorder is detached before it is released and before the base TearDown, so the
        // melody never keeps a link to a freed recorder.
        melody->removeObserver(recorder);
        QFRelease(recorder);
        TRNoteFixture::TearDown();
    }

    TRKindRecorder* recorder = nullptr;
};

} // namespace

TEST_F(TRMelodyTest, AMelodyIsADisplayedItemOfItsNotesWithTheDefaultScale)
{
    // A fresh melody has item kind 1, no parent, no time track and no rhythm notes, a pitch ratio
    // of 1 and the default tone scale. Its subobjects are its note list itself.
    EXPECT_EQ(melody->getItemKind(), 1);
    EXPECT_EQ(melody->getSubobjects(), melody->getMelodyNotes());
    EXPECT_EQ(melody->getSuperobject(), nullptr);
    EXPECT_EQ(melody->getTimeTrack(), nullptr);
    EXPECT_EQ(melody->getToneScale(), WBToneScale::getDefaultToneScale());
    EXPECT_EQ(melody->getPitchRatio(), 1.0f);
    EXPECT_EQ(melody->getRhythmNotes(), nullptr);
}

TEST_F(TRMelodyTest, UndoingAnAddedNoteRemovesItAndRedoPutsItBackAtItsIndex)
{
    QFScopedRelease<TRMelodyNote> first(QFNew<TRMelodyNote>());
    QFScopedRelease<TRMelodyNote> second(QFNew<TRMelodyNote>());
    melody->_addMelodyNote(first.get());
    // After this, only the insertion can be undone, so undo goes back to the single first note.
    melody->forgetHistory();
    melody->_insertMelodyNoteAtIndex(second.get(), 0);
    EXPECT_EQ(second->getMelody(), melody);
    EXPECT_EQ(recorder->names.back(), "noteListDidChangeKind");
    melody->undo();
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 1);
    EXPECT_EQ(second->getMelody(), nullptr);
    melody->redo();
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 2);
    // Redo puts the note back at index 0 rather than adding it at the end.
    EXPECT_EQ(melody->getMelodyNotes()->getObjectAtIndex(0), second.get());
    EXPECT_EQ(second->getMelody(), melody);
}

TEST_F(TRMelodyTest, RhythmNotesEnterAndLeaveUndoablyAndReportTheirKind)
{
    auto* rhythmNote = QFAutorelease(QFNew<TRRhythmNote>());
    melody->_addRhythmNote(rhythmNote);
    EXPECT_EQ(rhythmNote->getMelody(), melody);
    EXPECT_EQ(recorder->names.back(), "xxxxDidChangeKind");
    // Clearing the history here makes the undo below revert only the removal, not the earlier add.
    melody->forgetHistory();
    melody->_removeRhythmNote(rhythmNote);
    EXPECT_EQ(rhythmNote->getMelody(), nullptr);
    melody->undo();
    ASSERT_EQ(melody->getRhythmNotes()->getCount(), 1);
    EXPECT_EQ(rhythmNote->getMelody(), melody);
}

TEST_F(TRMelodyTest, PitchRatioChangesInOneFrameMakeOneStep)
{
    melody->_setPitchRatio(1.5f);
    melody->_setPitchRatio(2.0f);
    // Two setter calls are reverted by one undo: the ratio goes back to 1.0 and nothing is left to
    // undo.
    melody->undo();
    EXPECT_EQ(melody->getPitchRatio(), 1.0f);
    EXPECT_FALSE(melody->getUndoManager()->canUndo());
}

TEST_F(TRMelodyTest, ItsNameIsACopyThatUndoRestores)
{
    melody->_setMelodyName(QFSTR("Lead"));
    // Without this, undo would go back to the name before "Lead" instead of to "Lead".
    melody->forgetHistory();
    melody->_setMelodyName(QFSTR("Bass"));
    melody->undo();
    EXPECT_EQ(std::string(melody->getMelodyName()->getCString()), "Lead");
}

TEST_F(TRMelodyTest, NotesAndRhythmNotesThatOutliveTheirMelodyNameItNoMore)
{
    QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>());
    QFScopedRelease<TRRhythmNote> rhythmNote(QFNew<TRRhythmNote>());
    melody->_addMelodyNote(note.get());
    melody->_addRhythmNote(rhythmNote.get());
    // The recorder is unhooked first, so it is not left attached to the melody being released.
    melody->removeObserver(recorder);
    melody->forgetHistory();
    QFRelease(melody);
    // A new melody replaces the freed one, so TearDown still has a melody to detach from and
    // release.
    melody = QFNew<TRTestMelody>();
    melody->addObserver(recorder);
    // The scoped note and rhythm note are still alive here, after their melody is gone.
    EXPECT_EQ(note->getMelody(), nullptr);
    EXPECT_EQ(rhythmNote->getMelody(), nullptr);
}

} // namespace FENNIC_TEST_UNIT
