// How a melody passes changes on: its private setters with their undo forms, the guarded
// public setters, markNotesChanged and the deferred recompute lists the idle step drains.
#include "Common/Model/Melody/TRMelody.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Curves/TRData.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

class TRMelodyChangesTest : public TRNoteFixture {
protected:
    // The recorder observes the melody for the whole test; the drain empties whatever the
    // fixture's setup queued, so each test starts with empty deferred lists.
    void SetUp() override
    {
        TRNoteFixture::SetUp();
        recorder = QFNew<TRKindRecorder>();
        melody->addObserver(recorder);
        drain();
    }
    void TearDown() override
    {
        // The observer is removed before the recorder is released, and then the lists are drained
        // again.
        melody->removeObserver(recorder);
        QFRelease(recorder);
        drain();
        TRNoteFixture::TearDown();
    }
    static void drain() { TRMelody::processPendingRecomputations(); }
    // True when this melody is on the shared list of changed melodies that
    // processPendingRecomputations empties.
    bool isQueued() { return TRMelody::getChangedMelodies()->containsObjectIdenticalTo(melody); }
    /** A segment of three notes whose time tables are made, in the melody's segment list. */
    TRWaveSegment* tabledSegment(double from)
    {
        // Three one-second notes starting at from, appended after any existing segments; from 5.0
        // gives notes 5 to 6, 6 to 7 and 7 to 8. The time tables are built, then history and queue
        // are cleared, so only the test's own steps are undoable or queued.
        TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(20.0), { { from, from + 1.0 }, { from + 1.0, from + 2.0 }, { from + 2.0, from + 3.0 } });
        melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, melody->getAllWaveSegments()->getCount());
        segment->updateTimeTables();
        melody->forgetHistory();
        drain();
        return segment;
    }

    TRKindRecorder* recorder = nullptr;
};

/** A setter of a melody-wide value, the value it sets, and how to read it back as a number. */
struct SetterCase {
    const char* name;
    std::function<void(TRMelody*)> set;
    std::function<double(TRMelody*)> get;
    double before;
    double after;
    const char* kind;
    bool queues;
};

} // namespace

TEST_F(TRMelodyChangesTest, EachSetterStoresReportsItsKindAndUndoesToTheOldValue)
{
    // The nine MIDI-out setters all report the MIDI-out kind and queue the melody; the four others
    // report xxxxDidChangeKind and do not queue it.
    const SetterCase cases[] {
        { "channel", [](TRMelody* m) { m->_setMidiSendChannel(5); }, [](TRMelody* m) { return m->getMidiSendChannel(); }, 0, 5,
          "melodyMidiOutDidChangeKind", true },
        { "velocity low", [](TRMelody* m) { m->_setVelocityMapLowLimit(0.25f); }, [](TRMelody* m) { return m->getVelocityMapLowLimit(); }, 0.0,
          0.25, "melodyMidiOutDidChangeKind", true },
        { "velocity power", [](TRMelody* m) { m->_setVelocityMapPower(2.0f); }, [](TRMelody* m) { return m->getVelocityMapPower(); }, 0.5, 2.0,
          "melodyMidiOutDidChangeKind", true },
        { "bend mode", [](TRMelody* m) { m->_setPitchBendMode(1); }, [](TRMelody* m) { return m->getPitchBendMode(); }, 0, 1,
          "melodyMidiOutDidChangeKind", true },
        { "bend range", [](TRMelody* m) { m->_setPitchBendRange(12); }, [](TRMelody* m) { return m->getPitchBendRange(); }, 2, 12,
          "melodyMidiOutDidChangeKind", true },
        { "envelope controller", [](TRMelody* m) { m->_setEnvelopeCtrlNum(7); }, [](TRMelody* m) { return m->getEnvelopeCtrlNum(); }, 11, 7,
          "melodyMidiOutDidChangeKind", true },
        { "envelope high", [](TRMelody* m) { m->_setEnvelopeMapHighLimit(0.5f); }, [](TRMelody* m) { return m->getEnvelopeMapHighLimit(); },
          1.0, 0.5, "melodyMidiOutDidChangeKind", true },
        { "start envelope", [](TRMelody* m) { m->_setStartEnvelopeFactor(0.75f); }, [](TRMelody* m) { return m->getStartEnvelopeFactor(); },
          0.3, 0.75, "melodyMidiOutDidChangeKind", true },
        { "use envelope", [](TRMelody* m) { m->_setShouldUseEnvelope(true); }, [](TRMelody* m) { return m->shouldUseEnvelope(); }, 0, 1,
          "melodyMidiOutDidChangeKind", true },
        { "tempo adaption", [](TRMelody* m) { m->_setPlayTempoAdaption(0.5); }, [](TRMelody* m) { return m->getPlayTempoAdaption(); }, 1.0,
          0.5, "xxxxDidChangeKind", false },
        { "formant ratio", [](TRMelody* m) { m->_setFormantRatio(1.5f); }, [](TRMelody* m) { return m->getFormantRatio(); }, 1.0, 1.5,
          "xxxxDidChangeKind", false },
        { "global offsets", [](TRMelody* m) { m->_setTakesGlobalOffsets(false); }, [](TRMelody* m) { return m->takesGlobalOffsets(); }, 1, 0,
          "xxxxDidChangeKind", false },
        { "name is initial", [](TRMelody* m) { m->_setMelodyNameIsInital(true); }, [](TRMelody* m) { return m->isMelodyNameInitial(); }, 0, 1,
          "xxxxDidChangeKind", false },
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.get(melody), c.before, 1e-6);
        recorder->names.clear();
        c.set(melody);
        EXPECT_NEAR(c.get(melody), c.after, 1e-6);
        // Each setter call gives exactly one notification.
        ASSERT_EQ(recorder->names.size(), 1u);
        EXPECT_EQ(recorder->names[0], c.kind);
        EXPECT_EQ(isQueued(), c.queues);
        // Every case, MIDI-out or not, leaves the MIDI send list out of date.
        EXPECT_EQ(melody->isMidiSendListUpToDate(), false);
        melody->undo();
        EXPECT_NEAR(c.get(melody), c.before, 1e-6);
        // Forgetting history and draining resets the undo stack and the changed list before the
        // next case.
        melody->forgetHistory();
        drain();
    }
}

TEST_F(TRMelodyChangesTest, UndoAndRedoReachEveryPrivateSetterByItsSelector)
{
    QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>());
    melody->_addMelodyNote(note.get());
    melody->_setMelodyName(QFSTR("Lead"));
    melody->_setShouldUsePitchBend(true);
    // A single undo reverts all three calls, so they fall into one undo step; redo restores all
    // three.
    melody->undo();
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 0);
    EXPECT_EQ(melody->getMelodyName(), nullptr);
    EXPECT_FALSE(melody->shouldUsePitchBend());
    melody->redo();
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 1);
    EXPECT_EQ(std::string(melody->getMelodyName()->getCString()), "Lead");
    EXPECT_TRUE(melody->shouldUsePitchBend());
}

TEST_F(TRMelodyChangesTest, ReplacedNoteListsRenameTheirNotesAndUndoBringsTheOldBack)
{
    QFScopedRelease<TRMelodyNote> old(QFNew<TRMelodyNote>());
    QFScopedRelease<TRMelodyNote> fresh(QFNew<TRMelodyNote>());
    melody->_addMelodyNote(old.get());
    melody->forgetHistory();
    // Replacing the list moves the melody back-pointer from the old note to the new one and marks
    // the list as changed for undo.
    melody->_setMelodyNotes(QFList::createWithObjects(fresh.get(), nullptr));
    EXPECT_EQ(old->getMelody(), nullptr);
    EXPECT_EQ(fresh->getMelody(), melody);
    EXPECT_TRUE(melody->didListChangeDuringUndo());
    // Undo restores the old list and swaps the back-pointers again.
    melody->undo();
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 1);
    EXPECT_EQ(melody->getMelodyNotes()->getObjectAtIndex(0), old.get());
    EXPECT_EQ(old->getMelody(), melody);
    EXPECT_EQ(fresh->getMelody(), nullptr);
}

TEST_F(TRMelodyChangesTest, SlidersOfRatiosAndOffsetsMakeOneStepPerFrame)
{
    melody->_setFormantRatio(1.2f);
    melody->_setFormantRatio(1.4f);
    melody->_setTakesGlobalOffsets(false);
    melody->_setTakesGlobalOffsets(true);
    melody->_setTakesGlobalOffsets(false);
    // Five calls make one undo step: after a single undo both values are back at their starting
    // 1.0 and true, and nothing is left to undo.
    melody->undo();
    EXPECT_EQ(melody->getFormantRatio(), 1.0f);
    EXPECT_TRUE(melody->takesGlobalOffsets());
    EXPECT_FALSE(melody->getUndoManager()->canUndo());
}

TEST_F(TRMelodyChangesTest, GuardedSettersIgnoreEqualIdentifiersAndUndetectedWaves)
{
    melody->setMidiSendPortIdentifier(QFSTR("Port A"));
    melody->forgetHistory();
    recorder->names.clear();
    // A different string object with the same text counts as equal, and the two null identifiers
    // are ignored too: none of the three calls notifies.
    melody->setMidiSendPortIdentifier(QFString::createWithCString("Port A"));
    melody->setMidiSendReWireIdentifier(nullptr);
    melody->setMidiSendInstrumentTrack(nullptr);
    EXPECT_TRUE(recorder->names.empty());
    // The frame is closed first so that canUndo reflects any step these calls would have left.
    melody->getUndoManager()->closeFrame();
    EXPECT_FALSE(melody->getUndoManager()->canUndo());

    TRSourceWave* undetected = makeDetectedWave(5.0);
    undetected->setDetected(false);
    makeSegment(melody, undetected, { { 0.0, 1.0 } });
    // With a segment on an undetected wave, MIDI sending stays off; the only kind recorded is the
    // note-list change.
    melody->setShouldSendMidi(true);
    EXPECT_FALSE(melody->shouldSendMidi());
    EXPECT_TRUE(recorder->names.size() == 1 && recorder->names[0] == "noteListDidChangeKind");
}

TEST_F(TRMelodyChangesTest, TakingDetectedNotesIsUndoableAndTellsNobody)
{
    recorder->names.clear();
    // The change is undoable, yet no observer hears of it.
    melody->_setTookDetectedNotes(true);
    EXPECT_TRUE(melody->tookDetectedNotes());
    EXPECT_TRUE(recorder->names.empty());
    melody->undo();
    EXPECT_FALSE(melody->tookDetectedNotes());
}

TEST_F(TRMelodyChangesTest, PitchBendAndEnvelopeSettersQueueSegmentsWithThatTableOnce)
{
    TRWaveSegment* bent = tabledSegment(0.0);
    TRWaveSegment* enveloped = tabledSegment(5.0);
    TRWaveSegment* plain = tabledSegment(10.0);
    bent->makeOptionalTable(TRWaveSegment::OptionalTable::pitchBend);
    enveloped->makeOptionalTable(TRWaveSegment::OptionalTable::envelope);
    // Marking every existing optional table clean means the dirty range checked below comes only
    // from the setter calls.
    for (TRWaveSegment* segment : { bent, enveloped })
        for (int32_t i = 0; i < TRWaveSegment::kOptionalTableCount; i++)
            if (TRData* table = segment->getOptionalTable(static_cast<TRWaveSegment::OptionalTable>(i)))
                table->markClean();
    QFList* queued = TRWaveSegment::getSegmentsToRecompute();

    // Two bend-range calls queue the bent segment once, and its pitch-bend table becomes dirty
    // over the whole frame range of its notes.
    melody->_setPitchBendRange(7);
    melody->_setPitchBendRange(9);
    ASSERT_EQ(queued->getCount(), 1);
    EXPECT_EQ(queued->getObjectAtIndex(0), bent);
    const QFRange dirty = bent->getOptionalTable(TRWaveSegment::OptionalTable::pitchBend)->getDirtyRange();
    const QFRange whole = bent->getFrameRangeOfNotes(bent->getNotes());
    EXPECT_EQ(dirty.location, whole.location);
    EXPECT_EQ(dirty.length, whole.length);

    // The envelope setters add only the enveloped segment, once for both calls, and the segment
    // without either table is never queued; the melody itself sits on the changed list once.
    melody->_setEnvelopeMapPower(1.0f);
    melody->_setStartEnvelopeFactor(0.5f);
    ASSERT_EQ(queued->getCount(), 2);
    EXPECT_EQ(queued->getObjectAtIndex(1), enveloped);
    EXPECT_FALSE(queued->containsObjectIdenticalTo(plain));
    EXPECT_EQ(TRMelody::getChangedMelodies()->getCount(), 1);

    // Draining empties both the segment list and the melody list.
    drain();
    EXPECT_EQ(queued->getCount(), 0);
    EXPECT_EQ(TRMelody::getChangedMelodies()->getCount(), 0);
}

TEST_F(TRMelodyChangesTest, AMelodyOrSegmentThatGoesLeavesTheDeferredLists)
{
    auto* other = QFNew<TRTestMelody>();
    TRWaveSegment* segment = makeSegment(other, makeDetectedWave(5.0), { { 0.0, 1.0 } });
    other->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);
    segment->updateTimeTables();
    segment->makeOptionalTable(TRWaveSegment::OptionalTable::envelope);
    // Two invalidations leave one entry on each list.
    other->invalidate(10);
    other->invalidate(11);
    EXPECT_EQ(TRMelody::getChangedMelodies()->getCount(), 1);
    EXPECT_EQ(TRWaveSegment::getSegmentsToRecompute()->getCount(), 1);
    other->forgetHistory();
    // Releasing the melody takes it off the changed list without a drain.
    QFRelease(other);
    EXPECT_EQ(TRMelody::getChangedMelodies()->getCount(), 0);
    drain();
}

TEST_F(TRMelodyChangesTest, MarkingNothingChangesNothingAndKindsOutsideTheTableAreRefused)
{
    makeSegment(melody, makeDetectedWave(5.0), { { 0.0, 1.0 } });
    drain();
    // A null list, an empty list, and kind 8 with kTellSegments all leave the melody off the
    // changed list, while kind 6 with no flags queues it.
    melody->markNotesChanged(nullptr, 5, TRMelody::kTellSegments | TRMelody::kUpdateDisplay);
    melody->markNotesChanged(QFAutorelease(QFNew<QFList>()), 5, TRMelody::kTellSegments);
    melody->markNotesChanged(melody->getMelodyNotes(), 8, TRMelody::kTellSegments);
    EXPECT_FALSE(isQueued());
    melody->markNotesChanged(melody->getMelodyNotes(), 6, 0);
    EXPECT_TRUE(isQueued());
    drain();
    // Kinds -1 and 14 are refused with an assertion, and nothing is queued before the refusal.
    for (int32_t kind : { -1, 14 }) {
        bool refused = false;
        QFGuard([&] { melody->markNotesChanged(melody->getMelodyNotes(), kind, TRMelody::kTellSegments); },
                [&](QFException* e) { refused = e->hasName("QFAssertionException"); });
        EXPECT_TRUE(refused) << kind;
        EXPECT_FALSE(isQueued()) << kind;
    }
}

TEST_F(TRMelodyChangesTest, APitchChangeShownPutsThePreviousNoteOfItsSegmentInFront)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 0.0, 1.0 }, { 1.0, 2.0 }, { 2.0, 3.0 } });
    QFList* notes = segment->getNotes();
    QFList* changed = QFList::createWithObjects(notes->getObjectAtIndex(1), nullptr);
    // A kind-5 change with kUpdateDisplay inserts the previous note of the segment at the front of
    // the given list, so the one-note list becomes note 0 then note 1, and the melody's pitch
    // range is invalidated. Kind 12 leaves the list as given.
    melody->markNotesChanged(changed, 5, TRMelody::kUpdateDisplay);
    ASSERT_EQ(changed->getCount(), 2);
    EXPECT_EQ(changed->getObjectAtIndex(0), notes->getObjectAtIndex(0));
    EXPECT_FALSE(melody->isPitchRangeValid());

    QFList* timed = QFList::createWithObjects(notes->getObjectAtIndex(1), nullptr);
    melody->markNotesChanged(timed, 12, TRMelody::kUpdateDisplay);
    EXPECT_EQ(timed->getCount(), 1);
}

TEST_F(TRMelodyChangesTest, TonalMeaningMarksEveryNoteWithoutGrowingTheMelodysOwnList)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 0.0, 1.0 }, { 1.0, 2.0 }, { 2.0, 3.0 } });
    // The segment's first note leaves the melody: the melody's first note has one before it.
    QFScopedRelease<TRMelodyNote> outside(QFRetain(noteAt(segment->getNotes(), 0)));
    melody->_removeMelodyNote(outside.get());
    // Every note is marked, yet the melody's list stays at the two notes it holds and the removed
    // note is not added back.
    melody->_setNotesHaveTonalMeaning(true);
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 2);
    EXPECT_FALSE(melody->getMelodyNotes()->containsObjectIdenticalTo(outside.get()));
    EXPECT_TRUE(melody->notesHaveTonalMeaning());
    EXPECT_TRUE(isQueued());
    melody->forgetHistory();
}

TEST_F(TRMelodyChangesTest, SegmentsAreToldOnlyOfTheirOwnRunsOfChangedNotes)
{
    TRWaveSegment* first = tabledSegment(0.0);
    TRWaveSegment* second = tabledSegment(5.0);
    TRWaveSegment* third = tabledSegment(10.0);
    for (TRWaveSegment* segment : { first, second, third })
        segment->getTimeTable()->markClean();
    // The last note of the first segment and the first of the second: the note before the
    // first changed one in its segment is told too.
    QFList* changed = QFList::createWithObjects(first->getNotes()->getObjectAtIndex(2), second->getNotes()->getObjectAtIndex(0), nullptr);
    // Only the time tables of the first and second segments are dirtied. The first segment's dirty
    // range starts at its note 1, the one before its changed note 2, while the third segment is
    // untouched.
    melody->markNotesChanged(changed, 12, TRMelody::kTellSegments);
    EXPECT_FALSE(first->getTimeTable()->isClean());
    EXPECT_FALSE(second->getTimeTable()->isClean());
    EXPECT_TRUE(third->getTimeTable()->isClean());
    const QFRange firstRange = first->getTimeTable()->getDirtyRange();
    EXPECT_EQ(firstRange.location, first->getFrameRangeOfNotes(QFList::createWithObjects(first->getNotes()->getObjectAtIndex(1), nullptr)).location);
}

TEST_F(TRMelodyChangesTest, AnUndoReplaysOnlyNotesThatAreStillInTheMelody)
{
    TRWaveSegment* segment = tabledSegment(0.0);
    auto* kept = static_cast<TRMelodyNote*>(segment->getNotes()->getObjectAtIndex(0));
    // Between begin and end, the changes of a note in the melody and of a note outside it are
    // collected; ending the collection queues the melody, and no list change is reported.
    melody->beginCollectingChanges();
    melody->subobjectDidChange(kept, TRMelodyNote::getAmpDidChangeKind());
    QFScopedRelease<TRMelodyNote> gone(QFNew<TRMelodyNote>());
    melody->subobjectDidChange(gone.get(), TRMelodyNote::getPitchDidChangeKind());
    melody->endCollectingChanges();
    EXPECT_TRUE(isQueued());
    EXPECT_FALSE(melody->didListChangeDuringUndo());

    bool refused = false;
    melody->beginCollectingChanges();
    // A nested begin raises an assertion; the outer collection is still ended afterwards, so the
    // melody is not left collecting.
    QFGuard([&] { melody->beginCollectingChanges(); }, [&](QFException* e) { refused = e->hasName("QFAssertionException"); });
    melody->endCollectingChanges();
    EXPECT_TRUE(refused);
}

TEST_F(TRMelodyChangesTest, AnUndoOfANoteEditIsCollectedAndReplayedWhenItEnds)
{
    TRWaveSegment* segment = tabledSegment(0.0);
    auto* note = static_cast<TRMelodyNote*>(segment->getNotes()->getObjectAtIndex(1));
    // The note's own setter reaches only its observers, but undoing it through the melody is
    // collected and replayed, which queues the melody.
    note->_setAmplitude(0.5f);
    EXPECT_FALSE(isQueued()) << "a note's own setter tells only its observers";
    melody->undo();
    EXPECT_TRUE(isQueued());

    // Undoing a removal changes the note list: the segments of the note are told of it again.
    melody->forgetHistory();
    drain();
    // Held so that the note outlives its removal and can be restored by undo.
    QFScopedRelease<TRMelodyNote> held(QFRetain(note));
    melody->_removeMelodyNote(note);
    drain();
    segment->getTimeTable()->markClean();
    // Undoing the removal puts the note back, queues the melody and dirties the segment's time
    // table, without reporting a list change.
    melody->undo();
    EXPECT_EQ(note->getMelody(), melody);
    EXPECT_TRUE(isQueued());
    EXPECT_FALSE(segment->getTimeTable()->isClean());
    EXPECT_FALSE(melody->didListChangeDuringUndo());
}

// The event loop's hooks stay installed: a process of its own.
using TRMelodyIdleInOwnProcess = TRMelodyChangesTest;

TEST_F(TRMelodyIdleInOwnProcess, TheEventLoopsIdlePassDrainsWhatWasQueued)
{
    // The current thread is marked as main before the run loop is set up; after that, one pass of
    // the event-loop hook drains the queued melody and segment.
    QFThread::getCurrentThread()->setMainThread(true);
    QFApplicationSetUpRunLoop();
    TRWaveSegment* segment = tabledSegment(0.0);
    segment->makeOptionalTable(TRWaveSegment::OptionalTable::envelope);
    // With an envelope table present, this setter queues both the melody and the segment.
    melody->_setEnvelopeMapLowLimit(0.1f);
    EXPECT_TRUE(isQueued());
    EXPECT_EQ(TRWaveSegment::getSegmentsToRecompute()->getCount(), 1);
    QFEventLoopDidProcessEvent(nullptr);
    EXPECT_FALSE(isQueued());
    EXPECT_EQ(TRWaveSegment::getSegmentsToRecompute()->getCount(), 0);
}

} // namespace FENNIC_TEST_UNIT
