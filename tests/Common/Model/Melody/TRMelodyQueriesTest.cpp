// What the edits and the editors ask of a melody: its time span, the notes at a time or in a
// range, and its pitch range and level.
#include "Common/Model/Melody/TRMelody.h"

#include "../Notes/TRNoteTestSupport.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Fixture over TRNoteFixture's melody that adds a teardown and an index accessor for the melody's
// notes.
class TRMelodyQueriesTest : public TRNoteFixture {
protected:
    void TearDown() override
    {
        // Runs the recomputations queued by the test's edits before the base fixture tears down.
        TRMelody::processPendingRecomputations();
        TRNoteFixture::TearDown();
    }
    // Looks up the note at the index in the melody's note list through the shared noteAt helper.
    TRMelodyNote* note(int32_t index) { return noteAt(melody->getMelodyNotes(), index); }
};

} // namespace

TEST_F(TRMelodyQueriesTest, ARangeEndingInsideANoteTakesItOnlyWhenItCoversEnough)
{
    // Two notes back to back: [9.0, 10.2) and [10.2, 11.0). A range of 10.0 to 10.7 ends 0.5 s
    // into the second note and takes it. A range starting at 11.0 starts at the last note's end
    // and takes nothing.
    makeSegment(melody, makeDetectedWave(20.0), { { 9.0, 10.2 }, { 10.2, 11.0 } });
    struct Case {
        double from;
        double to;
        int32_t count;
    };
    // 10.3: not 0.5 s into the note, middle 10.15 before it, nearer its start: left out.
    for (const Case& c : { Case { 10.0, 10.3, 1 }, Case { 10.0, 10.7, 2 }, Case { 10.21, 10.3, 1 }, Case { 11.0, 12.0, 0 } }) {
        // The third argument stays at 1.0 in every case, so only the range varies.
        QFList* found = melody->getNotesInTimeRange(c.from, c.to, 1.0);
        EXPECT_EQ(found->getCount(), c.count) << c.from << " to " << c.to;
    }
    // The range that reaches 0.1 s past the boundary yields the earlier note. The range that lies
    // wholly inside the second note yields that note.
    EXPECT_EQ(melody->getNotesInTimeRange(10.0, 10.3, 1.0)->getObjectAtIndex(0), note(0));
    EXPECT_EQ(melody->getNotesInTimeRange(10.21, 10.3, 1.0)->getObjectAtIndex(0), note(1));
}

TEST_F(TRMelodyQueriesTest, TheTimeSpanCountsAsUnchangedWithinATenthOfAMillisecond)
{
    // An empty melody reports 0 as its start, and a (0, 0) range counts as unchanged.
    EXPECT_EQ(melody->getNotesStartTime(), 0.0);
    EXPECT_FALSE(melody->hasNotesTimeRangeChanged(0.0, 0.0));
    makeSegment(melody, makeDetectedWave(20.0), { { 1.0, 2.0 }, { 2.0, 3.5 } });
    double end = 0.0;
    double start = 0.0;
    // The end comes back through the first pointer and the start through the second.
    melody->getNotesTimeRange(&end, &start);
    EXPECT_NEAR(start, 1.0, 1e-6);
    EXPECT_NEAR(end, 3.5, 1e-6);
    // A shift of 0.09 ms is under the 0.1 ms tolerance. A shift of 0.2 ms at either end counts as
    // a change.
    EXPECT_FALSE(melody->hasNotesTimeRangeChanged(start + 0.00009, end));
    EXPECT_TRUE(melody->hasNotesTimeRangeChanged(start + 0.0002, end));
    EXPECT_TRUE(melody->hasNotesTimeRangeChanged(start, end - 0.0002));
}

TEST_F(TRMelodyQueriesTest, ABurstOfTimeRangeChangesReachesObserversOncePerMelodyWhenIdle)
{
    // Observer that records each notification's sender in the order of delivery.
    struct Senders : QFObject {
        void handleNotification(QFNotification* notification) override { senders.push_back(notification->getSender()); }
        std::vector<QFObject*> senders;
    };
    QFScopedRelease<Senders> observer(QFNew<Senders>());
    QFScopedRelease<TRTestMelody> other(QFNew<TRTestMelody>());
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    // Flushes anything queued before, so only the three posts below are delivered.
    center->fireQueuedNotifications();
    center->addObserver(observer.get(), QFSTR("TRMelodyTimeRangeDidChangeNotification"), nullptr);
    melody->postTimeRangeDidChange();
    other->postTimeRangeDidChange();
    melody->postTimeRangeDidChange();
    // Posts wait in the queue until fireQueuedNotifications runs.
    EXPECT_TRUE(observer->senders.empty());
    // The three posts arrive as two notifications, one for each melody.
    center->fireQueuedNotifications();
    center->removeObserver(observer.get(), nullptr, nullptr);
    // A melody's later post replaces its queued one.
    EXPECT_EQ(observer->senders, (std::vector<QFObject*> { other.get(), melody }));
}

TEST_F(TRMelodyQueriesTest, NotesAtATimeSkipSilenceWhereTheirRuleSaysSo)
{
    // Three 1 s notes from 1 to 4. The middle one, [2, 3), is then made silent.
    makeSegment(melody, makeDetectedWave(20.0), { { 1.0, 2.0 }, { 2.0, 3.0 }, { 3.0, 4.0 } });
    note(1)->_setNoteType(TRMelodyNote::kSilenceNote);
    // getNoteAtTime passes over the silent note, while getNoteContainingTime below still returns
    // it.
    EXPECT_EQ(melody->getNoteAtTime(2.5, nullptr), nullptr);
    EXPECT_EQ(melody->getNoteAtTime(1.5, nullptr), note(0));
    EXPECT_EQ(melody->getNoteContainingTime(2.5), note(1));
    // Starting from 1.5, the silent note at 2.0 is skipped and note(2) at 3.0 is returned. The
    // next three queries do return the silent note.
    EXPECT_EQ(melody->getFirstNoteStartingAtOrAfter(1.5), note(2));
    EXPECT_EQ(melody->getFirstNoteEndingAfter(2.0), note(1));
    EXPECT_EQ(melody->getLastNoteStartingBefore(3.0), note(1));
    // note(0) is returned, passing over the silent note(1) and note(2), which has only half its
    // length before 3.5.
    EXPECT_EQ(melody->getLastNoteWithFractionBefore(3.5, 0.5), note(0));
    // At 1.2 no note is returned. At 9.0, far past every note, the last note is returned.
    EXPECT_EQ(melody->getNoteWithTimeHandleEndNearest(1.2), nullptr);
    EXPECT_EQ(melody->getNoteWithTimeHandleEndNearest(2.9), note(1));
    EXPECT_EQ(melody->getNoteWithTimeHandleEndNearest(9.0), note(2));
    // 1.7 snaps to the boundary at 2.0 and 1.2 snaps to 1.0. At 2.5, inside the silent note, the
    // time is left as it is.
    EXPECT_NEAR(melody->snapTimeToNoteBoundary(1.7), 2.0, 1e-6);
    EXPECT_NEAR(melody->snapTimeToNoteBoundary(1.2), 1.0, 1e-6);
    EXPECT_NEAR(melody->snapTimeToNoteBoundary(2.5), 2.5, 1e-6);
    EXPECT_EQ(melody->getSilenceNotesInRange(0.0, 9.0)->getCount(), 1);
    // 3.5 to 3.6 overlaps note(2), and once note(2) is passed in the list nothing overlaps.
    EXPECT_TRUE(melody->hasNoteOverlappingRange(nullptr, 3.5, 3.6, 1.0));
    EXPECT_FALSE(melody->hasNoteOverlappingRange(QFList::createWithObjects(note(2)), 3.5, 3.6, 1.0));
    // Both probes use a fraction of 0.5 against note(2), which starts at 3.0. At 3.4 it is found;
    // at 3.6 it is not.
    EXPECT_EQ(melody->getNoteStartingInFraction(3.4, 0.5, nullptr), note(2));
    EXPECT_EQ(melody->getNoteStartingInFraction(3.6, 0.5, nullptr), nullptr);
}

TEST_F(TRMelodyQueriesTest, ThePitchRangeTruncatesCentsAndTheLevelIsTwiceTheMedianEnergy)
{
    // With no notes the update still reports a change, and both bounds are 6734.
    EXPECT_TRUE(melody->updatePitchRange());
    EXPECT_EQ(melody->getHighestPitch(), 6734);
    EXPECT_EQ(melody->getLowestPitch(), 6734);

    // 6000.9 and 6000.2 both truncate to 6000, so the highest and lowest pitch are equal.
    QFScopedRelease<TRMelodyNote> high(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.9f, 0.0, 0.0, 1.0));
    QFScopedRelease<TRMelodyNote> low(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.2f, 1.0, 1.0, 2.0));
    melody->_addMelodyNote(high.get());
    melody->_addMelodyNote(low.get());
    high->_setMaximumEnergy(0.2f);
    low->_setMaximumEnergy(0.3f);
    // The added notes are marked as changed before the range is recomputed.
    melody->markNotesChanged(melody->getMelodyNotes(), 0, TRMelody::kUpdateDisplay);
    EXPECT_TRUE(melody->updatePitchRange());
    EXPECT_EQ(melody->getHighestPitch(), 6000);
    EXPECT_EQ(melody->getLowestPitch(), 6000);
    // The energies are 0.2 and 0.3. The level of 0.6 is twice 0.3, so the median of two takes the
    // upper value.
    EXPECT_FLOAT_EQ(melody->getReferenceLevel(), 0.6f);
    // With nothing changed since the last update, the update returns false.
    EXPECT_FALSE(melody->updatePitchRange());
}

TEST_F(TRMelodyQueriesTest, PitchesBeyondAnyIntAreHeldAtTheBoundsOfThePitchRange)
{
    // An archive may hold such pitches; truncating them to an int is undefined.
    for (float pitch : { 1.0e17f, -1.0e17f }) {
        // ±1e17 are far outside the int32 range, and the bounds are held at ±1e9.
        QFScopedRelease<TRMelodyNote> wild(QFNew<TRMelodyNote>()->initWithDetectedValues(pitch, 0.0, 0.0, 1.0));
        melody->_addMelodyNote(wild.get());
    }
    melody->updatePitchRange();
    EXPECT_EQ(melody->getHighestPitch(), 1000000000);
    EXPECT_EQ(melody->getLowestPitch(), -1000000000);
    // The highest-pitch note is the first one added, the +1e17 note.
    EXPECT_EQ(melody->getHighestPitchNote(), note(0));
    // Called only to show it runs on such pitches; the result is not checked.
    melody->getAveragePitch();
}

TEST_F(TRMelodyQueriesTest, ScorePositionsAWholeIntRangeApartDoNotOverflowTheSearch)
{
    makeSegment(melody, makeDetectedWave(20.0), { { 1.0, 2.0 }, { 2.0, 3.0 } });
    // The note positions are INT32_MIN and 0 quanta. Their gap of 2^31 exceeds INT32_MAX, so the
    // duration is held at INT32_MAX.
    note(0)->_setCurrentScorePositionQuanta(std::numeric_limits<int32_t>::min());
    note(1)->_setCurrentScorePositionQuanta(0);
    EXPECT_EQ(note(0)->getDurationInQuanta(true), std::numeric_limits<int32_t>::max());
    // Position -5 lies between the two starts, so the search finds note(0).
    EXPECT_EQ(melody->getNoteAtScorePosition(-5), note(0));
    melody->forgetHistory();
}

TEST_F(TRMelodyQueriesTest, AnAllSilenceMelodyTakesTheFirstPitchAndKeepsTheLevel)
{
    // Two silent notes, at 5000 and 7000.
    for (float pitch : { 5000.0f, 7000.0f }) {
        QFScopedRelease<TRMelodyNote> silent(QFNew<TRMelodyNote>()->initWithDetectedValues(pitch, 0.0, 0.0, 1.0));
        silent->_setNoteType(TRMelodyNote::kSilenceNote);
        melody->_addMelodyNote(silent.get());
    }
    melody->markNotesChanged(melody->getMelodyNotes(), 0, TRMelody::kUpdateDisplay);
    melody->updatePitchRange();
    // With no sung note, both bounds take the first note's pitch, the level stays at 1.0 and the
    // average pitch is 0.
    EXPECT_EQ(melody->getHighestPitch(), 5000);
    EXPECT_EQ(melody->getLowestPitch(), 5000);
    EXPECT_EQ(melody->getReferenceLevel(), 1.0f);
    EXPECT_EQ(melody->getAveragePitch(), 0.0);
}

TEST_F(TRMelodyQueriesTest, TheAveragePitchIsWeightedByHandleLength)
{
    // Handles of 1 s and 3 s. The expected average is (6000·1 + 7000·3) / 4 = 6750, checked within
    // 1.
    makeSegment(melody, makeDetectedWave(20.0), { { 0.0, 1.0 }, { 1.0, 4.0 } });
    note(0)->setPitchTo(nullptr, 6000.0f, false);
    note(1)->setPitchTo(nullptr, 7000.0f, false);
    EXPECT_NEAR(melody->getAveragePitch(), (6000.0 * 1.0 + 7000.0 * 3.0) / 4.0, 1.0);
}

} // namespace FENNIC_TEST_UNIT
