// A wave segment's undoable setters: the note list replaced and brought back, the melody's live
// values handed to the play structure, the play parameters handed over with the renderer's
// fixed pair, inheritance of unset members, and the steps that only mark a change.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/SoundFiles/QFTestSoundFormat.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Adds no members of its own; the melody, makeSegment, makeDetectedWave and note used below come
// with TRNoteFixture or its support header.
class TRWaveSegmentSettersTest : public TRNoteFixture { };

bool segmentSettersIsQueued(TRWaveSegment* segment)
{
    // A segment counts as queued when the static recompute list holds that very object; a negative
    // index means it is absent.
    return TRWaveSegment::getSegmentsToRecompute()->getIndexOfObjectIdenticalTo(segment) >= 0;
}

} // namespace

TEST_F(TRWaveSegmentSettersTest, ReplacedNotesLeaveAndUndoBringsThemBack)
{
    // Two notes, 1.0–1.5 s and 2.0–2.5 s, in a 5 s detected wave.
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 2.0, 2.5 } });
    // The extra retain keeps the segment alive across the undo and redo steps below, whoever else
    // lets go of it.
    QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
    TRMelodyNote* first = note(0);
    TRMelodyNote* second = note(1);
    // The scoped release keeps the new note alive after undo takes it off the segment, so its back
    // pointer can still be read.
    QFScopedRelease<TRMelodyNote> added(QFNew<TRMelodyNote>());
    // _setNotes swaps the whole list in one undoable step: first leaves, second stays, added
    // joins, and each note's segment pointer follows its membership.
    segment->_setNotes(QFList::createWithObjects(added.get(), second));
    EXPECT_EQ(first->getWaveSegment(), nullptr);
    EXPECT_EQ(added->getWaveSegment(), segment);
    EXPECT_EQ(second->getWaveSegment(), segment);
    ASSERT_EQ(segment->getNotes()->getCount(), 2);
    EXPECT_EQ(segment->getNotes()->getObjectAtIndex(0), added.get());
    // Undo brings back the old list in its old order, so first is again at index 0, and clears the
    // back pointer of the note that was added.
    melody->undo();
    ASSERT_EQ(segment->getNotes()->getCount(), 2);
    EXPECT_EQ(segment->getNotes()->getObjectAtIndex(0), first);
    EXPECT_EQ(first->getWaveSegment(), segment);
    EXPECT_EQ(added->getWaveSegment(), nullptr);
    melody->redo();
    EXPECT_EQ(segment->getNotes()->getObjectAtIndex(0), added.get());
    EXPECT_EQ(first->getWaveSegment(), nullptr);
    // A null list empties the segment (count 0) rather than leaving it without a list, and
    // detaches the notes it held.
    segment->_setNotes(nullptr);
    EXPECT_EQ(segment->getNotes()->getCount(), 0);
    EXPECT_EQ(second->getWaveSegment(), nullptr);
    // Undoing the clearing gives both notes back.
    melody->undo();
    EXPECT_EQ(segment->getNotes()->getCount(), 2);
}

TEST_F(TRWaveSegmentSettersTest, ThePlayStructureReadsTheMelodysLiveValuesUntilTheMelodyGoes)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
    QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
    // The play structure holds pointers into the melody's own values rather than copies, so it
    // sees changes without any call on the segment.
    TRPlaySegStruct* play = segment->getPlaySegStruct();
    ASSERT_NE(play->melodyPitchRatio, nullptr);
    // Changing the melody's pitch ratio is seen through the pointer and also puts the segment on
    // the recompute queue.
    melody->_setPitchRatio(1.5f);
    EXPECT_EQ(*play->melodyPitchRatio, 1.5f);
    EXPECT_EQ(*play->melodyFormantRatio, melody->getFormantRatio());
    EXPECT_EQ(*play->melodyTargetFrequency, melody->getReferenceFrequency());
    EXPECT_EQ(*play->melodyTakesGlobalOffsets, melody->takesGlobalOffsets());
    EXPECT_TRUE(segmentSettersIsQueued(segment));
    // History is dropped so the undo below reverses only the _setMelody step.
    melody->forgetHistory();
    {
        // The step undone stays in this pool, holding the melody.
        QFAutoreleasePoolScope pool;
        // Taking the melody away nulls every melody pointer in the play structure.
        segment->_setMelody(nullptr);
        EXPECT_EQ(play->melodyPitchRatio, nullptr);
        EXPECT_EQ(play->melodyTakesGlobalOffsets, nullptr);
        // Undo gives the melody back, and the pointers again read its live value of 1.5.
        melody->undo();
        EXPECT_EQ(segment->getMelody(), melody);
        EXPECT_EQ(*play->melodyPitchRatio, 1.5f);
    }
    // A melody that goes away takes its values from the play structure with it.
    melody->forgetHistory();
    // With no undo history left, releasing the melody lets it go away, and the segment's play
    // structure loses its pointers.
    QFRelease(melody);
    // The fixture gets a fresh melody so it still holds one for the rest of the run.
    melody = QFNew<TRTestMelody>();
    EXPECT_EQ(play->melodyPitchRatio, nullptr);
    EXPECT_EQ(play->melodyFormantRatio, nullptr);
    EXPECT_EQ(play->melodyTargetFrequency, nullptr);
}

TEST_F(TRWaveSegmentSettersTest, PlayParametersReachThePlayStructureWithTheFixedBlendAndFourierSize)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
    TRPlaySegStruct* play = segment->getPlaySegStruct();
    TRPlayAlgorithmParams* full = TRPlayAlgorithmParams::createMelodicPreset();
    full->setFormantCorrection(0.25f);
    full->setPeriodMultiple(3);
    full->setStretchPositionRatio(0.1f);
    full->setStretchScalePow(0.2f);
    full->setOverallDecayFactor(0.3f);
    full->setReleaseRampTime(0.4f);
    full->setPlayVariant(1);
    full->setFourierSize(4096);
    full->setFormantResolution(0.7f);
    // The time tables are brought up to date first, so the invalid play range checked below comes
    // from setting the play algorithm.
    segment->updateTimeTables();
    // The set's members land in the play structure: period multiple → periodMultiplication,
    // stretch position ratio → algorithmValues[0], release ramp time → algorithmValues[3], formant
    // resolution → algorithmExtraValue.
    segment->_setPlayAlgorithm(full);
    EXPECT_FALSE(segment->isPlayRangeValid());
    EXPECT_EQ(play->playMode, full->getPlayRoutineIndex());
    EXPECT_EQ(play->formantPreservation, 0.25f);
    EXPECT_EQ(play->periodMultiplication, 3);
    EXPECT_EQ(play->algorithmValues[0], 0.1f);
    EXPECT_EQ(play->algorithmValues[3], 0.4f);
    // Play variant 1 gives a false flag; the defaults seen after undo give true.
    EXPECT_FALSE(play->algorithmFlag);
    EXPECT_EQ(play->lengthFraction, 1.0f);
    // lengthFraction and fourierSize are fixed at 1.0 and 2048 whatever the set holds; here the
    // set asks for 4096.
    EXPECT_EQ(play->fourierSize, 2048);
    EXPECT_EQ(play->algorithmExtraValue, 0.7f);
    // Undo hands the unset set back: the structure's defaults, whatever came before.
    melody->undo();
    EXPECT_EQ(play->formantPreservation, 1.0f);
    EXPECT_EQ(play->periodMultiplication, 1);
    EXPECT_EQ(play->algorithmValues[0], 0.5f);
    EXPECT_TRUE(play->algorithmFlag);
    EXPECT_EQ(play->algorithmExtraValue, 0.0f);
    melody->redo();
    // Redo puts back the very same parameter object.
    EXPECT_EQ(segment->getPlayAlgorithm(), full);

    // A partial set takes what it leaves unset from the segment's set.
    auto* partial = QFAutorelease(QFNew<TRPlayAlgorithmParams>());
    partial->setPeriodMultiple(5);
    // Inheriting fills the members the partial set left unset from the segment's current set
    // (full), writing them into the partial set itself: formant correction 0.25, Fourier size 4096
    // and full's playback mode, while the period multiple 5 it set stays.
    segment->setPlayAlgorithmInheriting(partial);
    EXPECT_EQ(segment->getPlayAlgorithm(), partial);
    EXPECT_EQ(partial->getPeriodMultiple(), 5);
    EXPECT_EQ(partial->getFormantCorrection(), 0.25f);
    EXPECT_EQ(partial->getFourierSize(), 4096);
    EXPECT_EQ(partial->getPlaybackMode(), full->getPlaybackMode());
    // The merged values then reach the play structure like any other set.
    EXPECT_EQ(play->periodMultiplication, 5);
    EXPECT_EQ(play->formantPreservation, 0.25f);
}

TEST_F(TRWaveSegmentSettersTest, MarkingAsChangedRecordsAStepThatReplaysAsNothing)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
    // Making the segment through the fixture leaves nothing to undo, so the step seen below is the
    // one _markAsChanged records.
    EXPECT_FALSE(melody->getUndoManager()->canUndo());
    segment->_markAsChanged();
    // The frame is closed so the recorded step becomes one undoable group.
    melody->getUndoManager()->closeFrame();
    EXPECT_TRUE(melody->getUndoManager()->canUndo());
    const double offset = segment->getTimeOffsetToSourceWave();
    // Undoing the step leaves the segment's state as it was, yet the step moves over to the redo
    // side.
    melody->undo();
    EXPECT_EQ(segment->getTimeOffsetToSourceWave(), offset);
    EXPECT_TRUE(melody->getUndoManager()->canRedo());
}

TEST_F(TRWaveSegmentSettersTest, ANewRangeQueuesTheSegmentAndTheStereoFlagKeepsReadiness)
{
    // A bare segment with no melody, notes or wave.
    QFScopedRelease<TRWaveSegment> segment(QFNew<TRWaveSegment>());
    EXPECT_FALSE(segmentSettersIsQueued(segment.get()));
    // Setting a new range puts the segment on the recompute queue even with no melody.
    segment->_setTimeOffsetToSourceWaveAndDuration(0, 10, 0.0, 0.1, 0.002, 0.002);
    EXPECT_TRUE(segmentSettersIsQueued(segment.get()));
    segment->recompute();
    EXPECT_FALSE(segmentSettersIsQueued(segment.get()));
    TRPlaySegStruct* play = segment->getPlaySegStruct();
    // Readiness is set by hand so the check below shows updateStereoFlag clears the stereo flag
    // without touching it.
    play->ready.store(true);
    play->stereo = true;
    segment->updateStereoFlag();
    EXPECT_FALSE(play->stereo);
    EXPECT_TRUE(play->ready.load());
    // Readiness is cleared again before the segment is released.
    play->ready.store(false);
}

TEST_F(TRWaveSegmentSettersTest, ReleasingWithAClientButNoSourceWaveIsFatalAndGivesTheClientBack)
{
    QFTestSoundFormats formats;
    QFScratchFolder folder;
    // A short sound file is written in a scratch folder so a real reader and client can be made
    // from it.
    writeTestSoundFile(folder / "segment.qfts", 1, 44100, testRamp(4410, 1));
    QFSoundFile* file = QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "segment.qfts").c_str())));
    ASSERT_NE(file, nullptr);
    // The block runs in a child process; the hook records the fatal text and termination is
    // disabled so the code goes on past the fatal error. Exit code 0 comes only when the file has
    // no clients left and the recorded message matches.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            QFDisableTermination();
            TRWaveSegment* segment = QFNew<TRWaveSegment>();
            segment->getPlaySegStruct()->setSoundFileClient(file->createClient());
            segment->release();
            const bool givenBack = file->getClients()->getCount() == 0;
            std::_Exit(givenBack && std::string(gFatalText) == "No sound wave to unregister sound file client" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace FENNIC_TEST_UNIT
