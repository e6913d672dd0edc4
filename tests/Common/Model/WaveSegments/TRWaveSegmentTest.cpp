// The least of the wave segment the notes need: its note list, its range from the notes, its
// undoable setters, its change marks and the conversions through its time tables.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace FENNIC_TEST_UNIT {

namespace {

// The fixture adds nothing of its own; `melody`, `note()`, `noteAt()`, `makeSegment()` and
// `makeDetectedWave()` come from the note fixture.
class TRWaveSegmentTest : public TRNoteFixture { };

} // namespace

TEST_F(TRWaveSegmentTest, TheRangeRunsFromTheFirstNoteToTheLastWithRampsWithinTheWave)
{
    // Each case gives the first and last note spans and the expected range and ramps, all in
    // seconds.
    struct Case {
        TRNoteSpan first;
        TRNoteSpan last;
        double offset;
        double duration;
        double rampIn;
        double rampOut;
    };
    // The first case works out as offset 1.0 - 0.002 = 0.998 and duration (2.0 - 0.998) + 0.002 =
    // 1.004. The last case's 2 ms first note caps its ramp-in at 0.001, so the offset is 0.999 and
    // the duration is 1.502 - 0.999 = 0.503. Its ramp-out still uses the last note's full 0.002.
    const Case cases[] {
        { { 1.0, 1.5 }, { 1.5, 2.0 }, 0.998, 1.004, 0.002, 0.002 },
        // A first note 0.001 s into the wave: the ramp-in shrinks, the segment starts at 0.
        { { 0.001, 0.5 }, { 0.5, 1.0 }, 0.0, 1.002, 0.001, 0.002 },
        // A last note that ends with the wave: no ramp-out.
        { { 4.0, 4.5 }, { 4.5, 5.0 }, 3.998, 1.002, 0.002, 0.0 },
        // A ramp is at most half its note: a 2 ms note allows 1 ms.
        { { 1.0, 1.002 }, { 1.002, 1.5 }, 0.999, 0.503, 0.001, 0.002 },
    };
    for (const Case& c : cases) {
        TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { c.first, c.last });
        EXPECT_NEAR(segment->getTimeOffsetToSourceWave(), c.offset, 1e-12) << c.first.first;
        EXPECT_NEAR(segment->getDuration(), c.duration, 1e-12) << c.first.first;
        EXPECT_NEAR(segment->getRampInTime(), c.rampIn, 1e-12) << c.first.first;
        EXPECT_NEAR(segment->getRampOutTime(), c.rampOut, 1e-12) << c.first.first;
        // The frame counts are the seconds times 441, truncated. For example, 1.004 s gives
        // 442.764, which becomes 442 frames.
        EXPECT_EQ(segment->getFrameCount(), static_cast<int32_t>(c.duration * 441.0)) << c.first.first;
        EXPECT_EQ(segment->getFirstFrame(), static_cast<int32_t>(c.offset * 441.0)) << c.first.first;
        // The rate is derived from the truncated count, not fixed at 441. For 442 frames over
        // 1.004 s it is about 440.24.
        EXPECT_NEAR(segment->getFrameRate(), segment->getFrameCount() / c.duration, 1e-9);
    }
}

TEST_F(TRWaveSegmentTest, TheRangeSetterIsUndoneWithItsArgumentsInTheOrderItRecordedThem)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
    const double offset = segment->getTimeOffsetToSourceWave();
    const int32_t frames = segment->getFrameCount();
    // The arguments are first frame 100, frame count 200, offset 0.25 s, duration 0.5 s, ramp-in
    // 0.01 s and ramp-out 0.02 s, as the redo checks below confirm.
    segment->_setTimeOffsetToSourceWaveAndDuration(100, 200, 0.25, 0.5, 0.01, 0.02);
    EXPECT_EQ(segment->getFirstFrame(), 100);
    // Setting the range by hand marks the play range as needing a rebuild.
    EXPECT_FALSE(segment->isPlayRangeValid());
    melody->undo();
    EXPECT_EQ(segment->getTimeOffsetToSourceWave(), offset);
    EXPECT_EQ(segment->getFrameCount(), frames);
    // Undo restores the ramps that the notes produced, 0.002 s each as in the first range case.
    EXPECT_EQ(segment->getRampInTime(), 0.002);
    EXPECT_EQ(segment->getRampOutTime(), 0.002);
    // Redo must re-apply every argument to its own field; the checks below would catch any two
    // that were swapped.
    melody->redo();
    EXPECT_EQ(segment->getFirstFrame(), 100);
    EXPECT_EQ(segment->getFrameCount(), 200);
    EXPECT_EQ(segment->getTimeOffsetToSourceWave(), 0.25);
    EXPECT_EQ(segment->getDuration(), 0.5);
    EXPECT_EQ(segment->getRampInTime(), 0.01);
    EXPECT_EQ(segment->getRampOutTime(), 0.02);
}

TEST_F(TRWaveSegmentTest, NotesEnterAndLeaveTheSegmentUndoably)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 2.0, 2.5 } });
    // The test keeps its own reference to the segment while notes move in and out of it.
    QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
    QFScopedRelease<TRMelodyNote> added(QFNew<TRMelodyNote>());
    // The note joins the melody before the history is cleared, so only the segment edits below
    // remain undoable.
    melody->_addMelodyNote(added.get());
    melody->forgetHistory();
    // Inserting at index 1 gives [note 0, added, note 1]. Removing note 0 then leaves [added, note
    // 1].
    segment->_insertNoteAtIndex(added.get(), 1);
    EXPECT_EQ(added->getWaveSegment(), segment);
    segment->_removeNote(note(0));
    EXPECT_EQ(note(0)->getWaveSegment(), nullptr);
    ASSERT_EQ(segment->getNotes()->getCount(), 2);
    EXPECT_EQ(segment->getNotes()->getObjectAtIndex(0), added.get());
    // One undo takes back both the insertion and the removal.
    melody->undo();
    ASSERT_EQ(segment->getNotes()->getCount(), 2);
    EXPECT_EQ(segment->getNotes()->getObjectAtIndex(0), note(0));
    EXPECT_EQ(note(0)->getWaveSegment(), segment);
    EXPECT_EQ(added->getWaveSegment(), nullptr);
}

TEST_F(TRWaveSegmentTest, ConversionsWithIdentityTablesAreShiftsAndHoldAtTheEnds)
{
    TRSourceWave* wave = makeDetectedWave(5.0);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    // With the wave marked undetected, the rebuilt tables map play time straight to source time.
    wave->setDetected(false);
    segment->updateTimeTables();
    const double offset = segment->getTimeOffsetToSourceWave();
    const double duration = segment->getDuration();
    EXPECT_NEAR(segment->getPlayStartTime(), offset, 1e-12);
    EXPECT_NEAR(segment->getPlayEndTime(), offset + duration, 1e-12);
    EXPECT_NEAR(segment->getPlayTimeScale(), 1.0, 1e-12);
    EXPECT_NEAR(segment->getPlayTimeForSourceTime(1.25), 1.25, 1e-9);
    EXPECT_NEAR(segment->getSourceTimeForPlayTime(1.25), 1.25, 1e-9);
    // Source times before or after the segment hold at its play start and play end.
    EXPECT_NEAR(segment->getPlayTimeForSourceTime(0.5), offset, 1e-12);
    EXPECT_NEAR(segment->getPlayTimeForSourceTime(3.0), offset + duration, 1e-12);
    // Half a frame before the start goes on by the first step's slope.
    const double halfFrame = 0.5 / segment->getFrameRate();
    // The inverse conversion does not clamp; it continues past both ends at the table's slope.
    EXPECT_NEAR(segment->getSourceTimeForPlayTime(offset - halfFrame), offset - halfFrame, 1e-9);
    EXPECT_NEAR(segment->getSourceTimeForPlayTime(offset + duration + halfFrame), offset + duration + halfFrame, 1e-9);
    // The segment's end time maps to the frame count, one past the last frame index.
    EXPECT_EQ(segment->getFrameIndexForSourceTime(offset + duration), segment->getFrameCount());
    EXPECT_EQ(segment->getFrameIndexForSourceTime(offset - 0.4 / 441.0), 0);
    const double frameTime = offset + 10.0 / segment->getFrameRate();
    // A source time 0.3 frame after frame 10 gets frame 10's play time, so this conversion works
    // in whole frames.
    EXPECT_NEAR(segment->getPlayTimeForSourceTimeAtFrame(frameTime + 0.3 / segment->getFrameRate()), frameTime, 1e-9);

    // The inverse table holds doubles running from 0.0 at index 0 to 1.0 at index frameCount. Its
    // midpoint lies within one frame's fraction of 0.5.
    TRData* inverse = segment->getInverseTimeTable();
    // The bytes are only read between `lockBytes` and `unlockBytes`.
    inverse->lockBytes();
    const auto* values = static_cast<const double*>(inverse->bytes());
    EXPECT_EQ(values[0], 0.0);
    EXPECT_EQ(values[segment->getFrameCount()], 1.0);
    EXPECT_NEAR(values[segment->getFrameCount() / 2], 0.5, 1.0 / segment->getFrameCount());
    inverse->unlockBytes();
    EXPECT_EQ(segment->getPlaySegStruct()->startTime, segment->getPlayStartTime());
    // With the notes' 0.002 s ramp-in, the play structure's ramp-in ends 0.004 s after its start
    // time.
    EXPECT_NEAR(segment->getPlaySegStruct()->rampInEnd, segment->getPlayStartTime() + 0.004, 1e-12);
}

TEST_F(TRWaveSegmentTest, ChangeMarksReachOnlyTheTimeTablesTheyConcern)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    // Building the tables first leaves them clean, so any mark seen below comes from the change
    // call.
    segment->updateTimeTables();
    // The middle note spans 1.5 to 2.0 s, which sets the bounds of the expected dirty range.
    QFList* middle = QFList::createWithObjects(note(1));
    struct Case {
        int32_t kind;
        bool marksTime;
    };
    // Kinds 6, 8, 14 and -1 leave both tables clean. Kinds 12, 5 and 3 mark them.
    const Case cases[] { { 6, false }, { 8, false }, { 14, false }, { -1, false }, { 12, true }, { 5, true }, { 3, true } };
    for (const Case& c : cases) {
        segment->notesDidChange(c.kind, middle);
        EXPECT_EQ(!segment->getTimeTable()->isClean(), c.marksTime) << c.kind;
        EXPECT_EQ(!segment->getInverseTimeTable()->isClean(), c.marksTime) << c.kind;
        if (c.marksTime) {
            const QFRange range = segment->getTimeTable()->getDirtyRange();
            EXPECT_EQ(range.location, segment->getFrameIndexForSourceTime(1.5)) << c.kind;
            // The dirty range runs from the frame of 1.5 s through the frame of 2.0 s inclusive,
            // hence the -1 on its end.
            EXPECT_EQ(range.location + range.length - 1, segment->getFrameIndexForSourceTime(2.0)) << c.kind;
        }
        // None of these kinds invalidates the time modifier.
        EXPECT_TRUE(segment->isTimeModifierValid()) << c.kind;
        // Rebuilding cleans the tables so that each case starts from the same state.
        segment->updateTimeTables();
    }
    // Kind 13 invalidates the play range but leaves the time table clean.
    segment->notesDidChange(13, middle);
    EXPECT_FALSE(segment->isPlayRangeValid());
    EXPECT_TRUE(segment->getTimeTable()->isClean());
    // Kind 2 is the kind that invalidates the time modifier.
    segment->notesDidChange(2, middle);
    EXPECT_FALSE(segment->isTimeModifierValid());
    // The first and last notes together are the whole segment.
    EXPECT_EQ(segment->getFrameRangeOfNotes(QFList::createWithObjects(note(2), note(0))).length, segment->getFrameCount());
    // A null list answers a range whose location is -1.
    EXPECT_EQ(segment->getFrameRangeOfNotes(nullptr).location, -1);
    // A note that belongs to no segment makes the call raise `QFAssertionException`.
    QFScopedRelease<TRMelodyNote> stranger(QFNew<TRMelodyNote>());
    EXPECT_EQ(raisedExceptionName([&] { segment->getFrameRangeOfNotes(QFList::createWithObjects(stranger.get())); }),
              "QFAssertionException");
}

TEST_F(TRWaveSegmentTest, PitchMovesSpeedUnlessThePlayModeKeepsTimeApart)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
    // At the default length fraction the coupling is full. The next checks show 0.35 giving 0.5
    // and 0.1 giving 0.
    EXPECT_EQ(segment->getPitchTimeCoupling(), 1.0f);
    segment->getPlaySegStruct()->lengthFraction = 0.35f;
    EXPECT_NEAR(segment->getPitchTimeCoupling(), 0.5f, 1e-6);
    segment->getPlaySegStruct()->lengthFraction = 0.1f;
    EXPECT_EQ(segment->getPitchTimeCoupling(), 0.0f);
    // The fraction is reset to 1.0 so that only the play algorithm decides the coupling in the
    // loop.
    segment->getPlaySegStruct()->lengthFraction = 1.0f;
    // Playback mode 0 with time mode 1, and mode 1 with time mode 0, both cut the coupling to
    // zero.
    for (int32_t mode : { 0, 1 }) {
        auto* params = QFAutorelease(QFNew<TRPlayAlgorithmParams>());
        params->setPlaybackMode(mode);
        params->setTimeMode(1 - mode);
        segment->_setPlayAlgorithm(params);
        EXPECT_EQ(segment->getPitchTimeCoupling(), 0.0f) << mode;
    }
    // Undo takes back the second algorithm set, restoring the first algorithm, whose playback mode
    // is 0.
    melody->undo();
    EXPECT_EQ(segment->getPlayAlgorithm()->getPlaybackMode(), 0);
}

TEST_F(TRWaveSegmentTest, AMelodyThatGoesAwayLeavesNoLinkInItsSegments)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
    // These references keep the segment and its note readable after the melody is released.
    QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
    QFScopedRelease<TRMelodyNote> first(QFRetain(note(0)));
    EXPECT_EQ(segment->getMelody(), melody);
    melody->forgetHistory();
    QFRelease(melody);
    // The fixture's `melody` field is given a live melody again.
    melody = QFNew<TRTestMelody>();
    // Releasing the melody clears the back links in both its segment and its note.
    EXPECT_EQ(segment->getMelody(), nullptr);
    EXPECT_EQ(first->getMelody(), nullptr);
}

TEST_F(TRWaveSegmentTest, DetachingTakesTheSegmentOutOfUseAndUndoBringsItBack)
{
    TRSourceWave* wave = makeDetectedWave(6.0);
    TRWaveSegment* kept = makeSegment(melody, wave, { { 1.0, 1.5 }, { 2.0, 2.5 } });
    TRWaveSegment* segment = makeSegment(melody, wave, { { 3.0, 3.5 }, { 4.0, 4.5 } });
    QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
    // Both segments are registered in the melody's list of all segments, so detach can be seen to
    // remove only one.
    melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(kept, 0);
    melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 1);
    // The notes are copied first because detach empties the segment's own list.
    QFList* notes = QFList::createWithList(segment->getNotes());
    segment->updateTimeTables();
    // The envelope table, pitch-ratio pointer and ready flag are set up here so that detach can be
    // seen to clear each of them.
    segment->makeOptionalTable(TRWaveSegment::OptionalTable::envelope);
    const std::atomic<float> ratio { 1.0f };
    segment->getPlaySegStruct()->melodyPitchRatio = &ratio;
    segment->getPlaySegStruct()->ready.store(true);
    // With the history cleared, the single undo below reverts only the detach.
    melody->forgetHistory();

    segment->detach();
    EXPECT_FALSE(segment->getPlaySegStruct()->ready.load());
    EXPECT_EQ(segment->getPlaySegStruct()->melodyPitchRatio, nullptr);
    EXPECT_EQ(segment->getMelody(), nullptr);
    EXPECT_EQ(segment->getNotes()->getCount(), 0);
    EXPECT_FALSE(segment->areFrameTablesSetUp());
    EXPECT_EQ(segment->getTimeTable(), nullptr);
    EXPECT_EQ(segment->getOptionalTable(TRWaveSegment::OptionalTable::envelope), nullptr);
    EXPECT_FALSE(segment->isTimeModifierValid());
    // Only the kept segment's two notes remain in the melody, and they still point to their
    // segment.
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 2);
    EXPECT_EQ(note(1)->getWaveSegment(), kept);
    ASSERT_EQ(melody->getAllWaveSegments()->getCount(), 1);
    EXPECT_EQ(melody->getAllWaveSegments()->getObjectAtIndex(0), kept);
    // Every detached note loses both its melody and its segment.
    for (int32_t i = 0; i < notes->getCount(); i++) {
        EXPECT_EQ(noteAt(notes, i)->getMelody(), nullptr) << i;
        EXPECT_EQ(noteAt(notes, i)->getWaveSegment(), nullptr) << i;
    }

    melody->undo();
    // Undo returns the detached notes to indices 2 and 3, in their former order.
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 4);
    EXPECT_EQ(note(2), noteAt(notes, 0));
    EXPECT_EQ(note(3), noteAt(notes, 1));
    EXPECT_EQ(segment->getMelody(), melody);
    ASSERT_EQ(segment->getNotes()->getCount(), 2);
    EXPECT_EQ(note(2)->getWaveSegment(), segment);
    EXPECT_EQ(melody->getAllWaveSegments()->getCount(), 2);
}

TEST_F(TRWaveSegmentTest, DetachedNotesLeaveTheirNoteGroupsAndUndoRejoinsThem)
{
    // Notes 0 and 1 stay in the melody; 2 and 3 are the detached segment's.
    struct Case {
        // These are the indices of notes flagged as grouped with the next note. The last index is
        // also marked as the group's main note.
        std::vector<int32_t> groupedWithNext;
        bool firstStaysGrouped;
        bool secondStaysGrouped;
    };
    // Detach clears the flag on any note outside the segment whose group continues into the
    // segment. For example, in {0, 1}, note 0 keeps its flag while note 1, grouped with note 2,
    // loses it.
    const Case cases[] {
        { { 1 }, false, false },       // the group ended in the segment
        { { 1, 2 }, false, false },    // ... after running through it
        { { 0 }, true, false },        // a group outside the segment is untouched
        { { 0, 1 }, true, false },     // the group keeps its part before the segment
    };
    for (const Case& c : cases) {
        // Each case builds its own melody, so the flags never carry over between cases.
        QFScopedRelease<TRTestMelody> local(QFNew<TRTestMelody>());
        TRSourceWave* wave = makeDetectedWave(6.0);
        makeSegment(local.get(), wave, { { 1.0, 1.5 }, { 2.0, 2.5 } });
        TRWaveSegment* segment = makeSegment(local.get(), wave, { { 3.0, 3.5 }, { 4.0, 4.5 } });
        QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
        QFList* all = local->getMelodyNotes();
        for (int32_t index : c.groupedWithNext)
            noteAt(all, index)->_setIsGroupedWithNextNote(true);
        noteAt(all, c.groupedWithNext.back())->_setIsNoteGroupMainNote(true);
        // A copy is taken because `all` is the melody's live list, which drops to two notes on
        // detach.
        QFList* before = QFList::createWithList(all);
        local->forgetHistory();

        segment->detach();
        ASSERT_EQ(all->getCount(), 2) << c.groupedWithNext.size();
        EXPECT_EQ(noteAt(all, 0)->isGroupedWithNextNote(), c.firstStaysGrouped) << c.groupedWithNext.front();
        EXPECT_EQ(noteAt(all, 1)->isGroupedWithNextNote(), c.secondStaysGrouped) << c.groupedWithNext.front();
        // The detached notes lose both their grouped flag and their main-note flag.
        for (int32_t i = 2; i < 4; i++) {
            EXPECT_FALSE(noteAt(before, i)->isGroupedWithNextNote()) << i;
            EXPECT_FALSE(noteAt(before, i)->isNoteGroupMainNote()) << i;
        }

        // Undo restores every flag exactly as set, including the main note, even when the main
        // note lay inside the segment.
        local->undo();
        ASSERT_EQ(local->getMelodyNotes()->getCount(), 4);
        for (int32_t i = 0; i < 4; i++) {
            const bool grouped = std::find(c.groupedWithNext.begin(), c.groupedWithNext.end(), i) != c.groupedWithNext.end();
            EXPECT_EQ(noteAt(local->getMelodyNotes(), i)->isGroupedWithNextNote(), grouped) << i;
        }
        EXPECT_TRUE(noteAt(local->getMelodyNotes(), c.groupedWithNext.back())->isNoteGroupMainNote());
        local->forgetHistory();
    }
}

} // namespace FENNIC_TEST_UNIT
