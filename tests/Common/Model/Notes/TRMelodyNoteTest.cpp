// A melody note as the editors, the melody and the display read it: its defaults, the note
// interface, neighbours, groups, copies and how it leaves its melody.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFData.h"
#include "TRNoteTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Adds nothing to TRNoteFixture. The tests use its melody, makeSegment and note(i).
class TRMelodyNoteTest : public TRNoteFixture { };

} // namespace

TEST_F(TRMelodyNoteTest, ANewNoteHoldsTheDefaultsAndAHandleItOwns)
{
    // Builds a bare note with no segment, wave or melody. QFScopedRelease releases it when the
    // test ends.
    QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>());
    EXPECT_EQ(note->getItemKind(), 3);
    EXPECT_EQ(note->getNoteType(), 0);
    EXPECT_FLOAT_EQ(note->getOrigPitchCenter(), 4335.0f);
    EXPECT_FLOAT_EQ(note->getPitch(), 4335.0f);
    EXPECT_FLOAT_EQ(note->getTimeHandleStartControlLimit(), 0.28284f);
    EXPECT_FLOAT_EQ(note->getTimeHandleEndControlLimit(), 0.14142f);
    EXPECT_FLOAT_EQ(note->getTimeHandleStartControlRatio(), 0.3f);
    EXPECT_FLOAT_EQ(note->getTimeHandleEndControlRatio(), 0.2f);
    EXPECT_FLOAT_EQ(note->getMaximumEnergy(), 1.0f);
    EXPECT_FLOAT_EQ(note->getAverageTonality(), 1.0f);
    EXPECT_FLOAT_EQ(note->getPitchHoldQuality(), 1.0f);
    EXPECT_FLOAT_EQ(note->getAmpTransition(), 0.05f);
    EXPECT_FLOAT_EQ(note->getFormantTransition(), 0.05f);
    EXPECT_TRUE(note->wantsPitchTransition());
    EXPECT_FLOAT_EQ(note->getOrigDisplayPitchCenter(), -12000.0f);
    EXPECT_EQ(note->getOrigSignatureNum(), 4);
    EXPECT_EQ(note->getCurrentSignatureDenom(), 4);
    EXPECT_EQ(note->getOrigTempo(), 60.0);
    EXPECT_EQ(note->getCurrentTempo(), 60.0);
    EXPECT_EQ(note->getWantedTempoCompensation(), 1.0);
    EXPECT_FLOAT_EQ(note->getPeakLevel(), 1.0f);
    // The note's own time handle names the note as its superobject.
    EXPECT_EQ(note->getTimeHandle()->getSuperobject(), note.get());
    EXPECT_EQ(note->getSuperobject(), nullptr);
    EXPECT_EQ(note->getSourceWave(), nullptr);
    // Without segment, wave or melody every question has its neutral answer.
    EXPECT_EQ(note->getStartTime(), 0.0);
    EXPECT_EQ(note->getNextNote(), nullptr);
    EXPECT_EQ(note->getPreviousNoteInSegment(), nullptr);
    // A note in no melody answers -1 whichever flag is passed.
    EXPECT_EQ(note->getIndexOfNote(true), -1);
    EXPECT_EQ(note->getIndexOfNote(false), -1);
}

TEST_F(TRMelodyNoteTest, TheBaseNoteAnswersNeutralValuesAndRefusesToBeCopied)
{
    // Builds the base TRNote class directly rather than a melody note.
    QFScopedRelease<TRNote> note(QFNew<TRNote>());
    EXPECT_EQ(note->getItemKind(), 2);
    EXPECT_EQ(note->getMelody(), nullptr);
    EXPECT_EQ(note->getPitch(), 0.0f);
    EXPECT_EQ(note->getPeakLevel(), 1.0f);
    EXPECT_FALSE(note->isSilence());
    EXPECT_FALSE(note->moveTimeHandleStartTo(1.0));
    // The copy attempt runs in a child process with the fatal-error hook set and termination
    // disabled, so copy can return. The child exits 0 only if copy returned null and the recorded
    // fatal text matches exactly. std::_Exit skips destructors.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            QFDisableTermination();
            QFObject* copy = note->copy();
            std::_Exit(!copy && std::string(gFatalText) == "TRNote copy not implemented!" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(TRMelodyNoteTest, ANoteEndsWhereTheNextNoteOfItsSegmentStarts)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.4 }, { 1.5, 2.0 } });
    ASSERT_EQ(segment->getNotes()->getCount(), 2);
    // The stored end of 1.3 is not what comes back. A note's end reads as the start of the next
    // note in its segment, so it reads 1.5 and the duration is 0.5.
    note(0)->_setEndInSourceWave(1.3);
    EXPECT_EQ(note(0)->getEndInSourceWave(), 1.5);
    EXPECT_NEAR(note(0)->getDurationInSourceWave(), 0.5, 1e-12);
    // The last note in the segment has no next note, so its own end of 2.0 stands.
    EXPECT_EQ(note(1)->getEndInSourceWave(), 2.0);
    EXPECT_EQ(note(0)->getNextNoteInSegment(), note(1));
    EXPECT_EQ(note(1)->getPreviousNoteInSegment(), note(0));
    EXPECT_EQ(note(1)->getNextNoteInSegment(), nullptr);
    EXPECT_EQ(note(0)->getNextNote(), note(1));
    EXPECT_EQ(note(1)->getIndexOfNote(true), 1);
    EXPECT_EQ(note(1)->getIndexOfNote(false), 1);
    EXPECT_EQ(note(0)->getSourceWave(), segment->getSourceWave());
    EXPECT_EQ(note(0)->getSuperobject(), melody);
}

TEST_F(TRMelodyNoteTest, PlayedTimesComeThroughTheSegmentsTimeTables)
{
    makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.25 } });
    // The handles run at the original speed: played time is source time.
    EXPECT_NEAR(note(0)->getStartTime(), 1.0, 1e-4);
    // Times converted through the time tables are compared with a tolerance, while the handle
    // values below are compared exactly. The duration is 2.25 - 1.5 = 0.75.
    EXPECT_NEAR(note(1)->getEndTime(), 2.25, 1e-4);
    EXPECT_NEAR(note(1)->getDuration(), 0.75, 1e-4);
    EXPECT_EQ(note(1)->getTimeHandleStart(), 1.5);
    EXPECT_EQ(note(1)->getTimeHandleEnd(), 2.25);
    EXPECT_EQ(note(1)->getTimeHandleLength(), 0.75);
    EXPECT_EQ(note(1)->getTimeHandleSourceSpan(), 0.75);
    EXPECT_EQ(note(0)->getTimeAnchorInSourceWave(), 1.0);
}

TEST_F(TRMelodyNoteTest, NeighboursSkipSilenceAndNoiseButNotTheOtherSeparationTypes)
{
    makeSegment(melody, makeDetectedWave(5.0), { { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    note(1)->_setNoteType(TRMelodyNote::kSilenceNote);
    note(2)->_setNoteType(TRMelodyNote::kNoiseNote);
    // Starting from note 0, the search passes over both the silence note and the noise note and
    // lands on note 3.
    EXPECT_EQ(note(0)->getNextNonSilenceNote(), note(3));
    EXPECT_EQ(note(3)->getPreviousNonSilenceNoteInSegment(), note(0));
    EXPECT_EQ(note(3)->getNextNonSilenceNote(), nullptr);
    // Type 7 is neither silence nor noise, so note 2 now counts as a neighbour.
    note(2)->_setNoteType(7);
    EXPECT_EQ(note(0)->getNextNonSilenceNoteIn(true), note(2));
    EXPECT_FALSE(note(2)->isSilenceOrNoise());
    EXPECT_TRUE(note(1)->isSilence());
    // Distances: between anchors in the source, between handle starts in played time.
    EXPECT_NEAR(note(0)->getDistanceToNextNonSilenceNote(true), 1.0, 1e-12);
    EXPECT_NEAR(note(3)->getDistanceToNextNonSilenceNote(false), 0.5, 1e-12);
}

TEST_F(TRMelodyNoteTest, GroupsRunAlongTheGroupedFlagsAndNameTheirMainNote)
{
    makeSegment(melody, makeDetectedWave(5.0), { { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    // An ungrouped note is a group of its own and its own main note.
    QFList* alone = note(0)->getNoteGroup();
    ASSERT_EQ(alone->getCount(), 1);
    EXPECT_EQ(alone->getObjectAtIndex(0), note(0));
    EXPECT_EQ(note(0)->getNoteGroupMainNote(), note(0));
    EXPECT_FALSE(note(0)->isInNoteGroup());

    // The two flags chain notes 1, 2 and 3 into one group. Asking any member returns the whole
    // group in order.
    note(1)->_setIsGroupedWithNextNote(true);
    note(2)->_setIsGroupedWithNextNote(true);
    QFList* group = note(2)->getNoteGroup();
    ASSERT_EQ(group->getCount(), 3);
    EXPECT_EQ(group->getObjectAtIndex(0), note(1));
    EXPECT_EQ(group->getObjectAtIndex(2), note(3));
    EXPECT_TRUE(note(3)->isInNoteGroup());
    // Without a flagged main note, the group names its first note, note 1.
    EXPECT_EQ(note(3)->getNoteGroupMainNote(), note(1));
    note(2)->_setIsNoteGroupMainNote(true);
    EXPECT_EQ(note(3)->getNoteGroupMainNote(), note(2));
    // The last note's flag without a next note makes no group.
    note(3)->_setIsGroupedWithNextNote(true);
    EXPECT_EQ(note(3)->getNoteGroup()->getCount(), 3);
}

TEST_F(TRMelodyNoteTest, ACopyHasItsOwnEqualHandleTheOverviewBytesAndNoLinks)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
    TRMelodyNote* source = note(0);
    const unsigned char bytes[4] = { 1, 2, 3, 250 };
    source->setWaveformOverview(QFData::createWithBytes(bytes, 4));
    source->_setPitchOffset(25.0f);
    source->_setIsMuted(true);
    source->_setOrigDisplayPitchCenter(5000.0f);
    source->saveTimeState();
    QFScopedRelease<TRRhythmNote> rhythmNote(QFNew<TRRhythmNote>());
    // Links the source to a rhythm note so the test can show that the copy does not take that
    // link.
    rhythmNote->insertMelodyNoteAtIndex(source, 0);

    QFScopedRelease<QFObject> made(source->copy());
    auto* copy = dynamic_cast<TRMelodyNote*>(made.get());
    ASSERT_NE(copy, nullptr);
    // The copy comes back with a single retain, owned by this test, so the scoped holder's release
    // frees it.
    EXPECT_EQ(made->getRetainCount(), 1);
    EXPECT_NE(copy->getTimeHandle(), source->getTimeHandle());
    EXPECT_EQ(copy->getTimeHandle()->getSuperobject(), copy);
    // The copy's handle is a separate object, but its end point equals the source's handle end.
    const WBBezierPoint end = copy->getTimeHandle()->getBezierSegment()->getEndPoint();
    EXPECT_EQ(end.x, source->getTimeHandleEnd());
    EXPECT_EQ(copy->getMelody(), nullptr);
    EXPECT_EQ(copy->getWaveSegment(), nullptr);
    EXPECT_EQ(copy->getRhythmNote(), nullptr);
    EXPECT_FALSE(copy->hasSavedTimeState());
    EXPECT_EQ(copy->getPitchOffset(), 25.0f);
    EXPECT_TRUE(copy->isMuted());
    EXPECT_EQ(copy->getOrigDisplayPitchCenter(), 5000.0f);
    EXPECT_EQ(copy->getStartInSourceWave(), 1.0);
    ASSERT_NE(copy->getWaveformOverview(), nullptr);
    // The overview is a different data object holding the same four bytes. Its bytes are read only
    // between lockBytes and unlockBytes.
    EXPECT_NE(copy->getWaveformOverview(), source->getWaveformOverview());
    copy->getWaveformOverview()->lockBytes();
    EXPECT_EQ(std::memcmp(copy->getWaveformOverview()->bytes(), bytes, 4), 0);
    copy->getWaveformOverview()->unlockBytes();
    // Copying does not add an entry to the source's segment.
    EXPECT_EQ(segment->getNotes()->getCount(), 1);
    // Detaching here clears the rhythm note's link to the source before the scoped holder releases
    // it.
    rhythmNote->detach();
}

TEST_F(TRMelodyNoteTest, ADetachedNoteLeavesItsRepresentationsRhythmNoteAndMelodyAndUndoPutsItBack)
{
    makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    TRMelodyNote* first = note(0);
    // The extra retain keeps the note alive after detach takes it out of the melody.
    QFScopedRelease<TRMelodyNote> hold(QFRetain(first));
    QFScopedRelease<WBDisplayRep> rep(QFNew<WBDisplayRep>()->initWithItem(first, 3));
    auto* rhythmNote = QFAutorelease(QFNew<TRRhythmNote>());
    melody->_addRhythmNote(rhythmNote);
    rhythmNote->addMelodyNote(first);
    // Clearing the history here means the single undo below reverts only the detach.
    melody->forgetHistory();

    first->detach();
    EXPECT_EQ(rep->getItem(), nullptr);
    EXPECT_EQ(first->getReps()->getCount(), 0);
    EXPECT_EQ(first->getRhythmNote(), nullptr);
    EXPECT_EQ(first->getMelody(), nullptr);
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 1);
    // The rhythm note lost its last note and was detached too.
    EXPECT_EQ(melody->getRhythmNotes()->getCount(), 0);
    EXPECT_EQ(rhythmNote->getMelody(), nullptr);

    melody->undo();
    // Undo puts the same note object back at index 0.
    EXPECT_EQ(note(0), first);
    EXPECT_EQ(first->getMelody(), melody);
    EXPECT_EQ(first->getRhythmNote(), rhythmNote);
    EXPECT_EQ(melody->getRhythmNotes()->getCount(), 1);
}

TEST_F(TRMelodyNoteTest, ANegativeAnchorIsLoggedAndAnsweredAllTheSame)
{
    makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    // Moves the handle so the note's anchor comes out negative, at -0.25.
    note(1)->getTimeHandle()->getBezierSegment()->setLine(-0.5, -0.25, 1.0, 1.0);
    double anchor = 0.0;
    // The value is still returned unchanged. The log line names the note by its index and prints
    // six decimals.
    const std::string log = capturedLog([&] { anchor = note(1)->getTimeAnchorInSourceWave(); });
    EXPECT_EQ(anchor, -0.25);
    EXPECT_EQ(log, "Note 1 timeAnchorInSourceWave -0.250000 < 0, should never happen!\n");
}

TEST_F(TRMelodyNoteTest, ANoteThatGoesAwayLeavesNoEntryInItsSegment)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    // Keeps the segment alive so its note list can be read after the note is freed.
    QFScopedRelease<TRWaveSegment> holdSegment(QFRetain(segment));
    // Out of the melody this reference is the note's last.
    TRMelodyNote* second = QFRetain(note(1));
    melody->_removeMelodyNote(second);
    melody->forgetHistory();
    // Removing the note from the melody alone leaves both entries in the segment. Only the final
    // release below takes the entry out.
    EXPECT_EQ(segment->getNotes()->getCount(), 2);
    second->release();
    ASSERT_EQ(segment->getNotes()->getCount(), 1);
    EXPECT_EQ(segment->getNotes()->getObjectAtIndex(0), note(0));
}

} // namespace FENNIC_TEST_UNIT
