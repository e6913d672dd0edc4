// Edits of a wave segment's played timing: shifting the whole segment, restoring the source
// timing of some notes (and refusing to overrun the note after them) and rescaling notes onto
// a target time; placing the notes in a melody at a play time.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Time/TRBezierTimeModifier.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRWaveSegmentTimingTest : public TRNoteFixture { };

/** The played starts of the segment's handles and, last, the end of the last handle. */
std::vector<double> timingHandleTimes(TRWaveSegment* segment)
{
    std::vector<double> times;
    QFList* notes = segment->getNotes();
    for (int32_t i = 0; i < notes->getCount(); i++)
        times.push_back(noteAt(notes, i)->getTimeHandleStart());
    times.push_back(noteAt(notes, notes->getCount() - 1)->getTimeHandleEnd());
    return times;
}

/** Sets the played start and end of each note's handle, source times kept. */
void timingSetPlayed(TRWaveSegment* segment, const std::vector<double>& played)
{
    QFList* notes = segment->getNotes();
    for (int32_t i = 0; i < notes->getCount(); i++) {
        WBBezierSegment* bezier = noteAt(notes, i)->getTimeHandle()->getBezierSegment();
        bezier->setLine(played[i], bezier->getStartPoint().y, played[i + 1], bezier->getEndPoint().y);
    }
}

void timingExpectTimes(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "point " << i;
}

/** A segment whose handles are chained in one curve, as its time warp chains them. */
TRWaveSegment* timingMakeChained(TRTestMelody* melody, const std::vector<TRNoteSpan>& spans)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), spans);
    segment->getTimeModifier()->buildFromNotes(segment->getNotes());
    return segment;
}

QFList* timingNotes(TRWaveSegment* segment, std::initializer_list<int32_t> indexes)
{
    QFList* list = QFAutorelease(QFNew<QFList>());
    for (int32_t index : indexes)
        list->addObject(segment->getNotes()->getObjectAtIndex(index));
    return list;
}

} // namespace

TEST_F(TRWaveSegmentTimingTest, ShiftMovesEveryHandleAndThePlayedTimes)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.6 } });
    segment->updateTimeTables();
    const double before = segment->getPlayTimeForSourceTime(1.7);
    segment->shiftPlayTime(0, 0.25);
    timingExpectTimes(timingHandleTimes(segment), { 1.25, 1.75, 2.25, 2.85 });
    segment->updateTimeTables();
    EXPECT_NEAR(segment->getPlayTimeForSourceTime(1.7), before + 0.25, 1e-6);
    EXPECT_NEAR(segment->getSourceTimeForPlayTime(before + 0.25), 1.7, 1e-5);
}

TEST_F(TRWaveSegmentTimingTest, ShiftDoesNothingWhenTooSmallNotANumberOrWithoutMelody)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    const std::vector<double> original { 1.0, 1.5, 2.0 };
    for (double shift : { 0.000005, -0.000009, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        segment->shiftPlayTime(0, shift);
        timingExpectTimes(timingHandleTimes(segment), original);
    }
    segment->_setMelody(nullptr);
    segment->shiftPlayTime(0, 0.5);
    timingExpectTimes(timingHandleTimes(segment), original);
    QFScopedRelease<TRWaveSegment> empty(QFNew<TRWaveSegment>());
    empty->nameMelody(melody);
    empty->shiftPlayTime(0, 0.5);
    EXPECT_EQ(empty->getNotes()->getCount(), 0);
    empty->nameMelody(nullptr);
}

TEST_F(TRWaveSegmentTimingTest, RestoringSourceTimingKeepsTheFirstStartAndGuardsTheFollowingNote)
{
    struct Case {
        const char* name;
        std::vector<double> played;       // handle starts and the last end before
        std::initializer_list<int32_t> given;
        std::vector<double> expected;     // after
    };
    const Case cases[] {
        // All notes: starts follow their anchors from the first start, the end follows.
        { "all", { 2.0, 2.2, 3.1, 3.3 }, { 0, 1, 2 }, { 2.0, 2.5, 3.0, 3.6 } },
        // The note after the given ones keeps more than 0.3 of its source span: its start follows.
        { "room left", { 1.0, 1.5, 1.7, 2.3 }, { 0, 1 }, { 1.0, 1.5, 2.0, 2.3 } },
        // The new end would overrun the note after them: refused, nothing moves.
        { "overrun", { 1.0, 1.5, 1.7, 1.85 }, { 0, 1 }, { 1.0, 1.5, 1.7, 1.85 } },
        { "too short", { 1.0, 1.5, 1.7, 2.1 }, { 0, 1 }, { 1.0, 1.5, 1.7, 2.1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.6 } });
        timingSetPlayed(segment, c.played);
        segment->restoreSourceTiming(timingNotes(segment, c.given));
        timingExpectTimes(timingHandleTimes(segment), c.expected);
    }
}

TEST_F(TRWaveSegmentTimingTest, RestoringIgnoresNotesOfOtherSegmentsAndEmptyLists)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    TRWaveSegment* other = makeSegment(melody, makeDetectedWave(5.0), { { 3.0, 3.5 } });
    timingSetPlayed(segment, { 1.0, 1.2, 1.4 });
    segment->restoreSourceTiming(other->getNotes());
    segment->restoreSourceTiming(nullptr);
    timingExpectTimes(timingHandleTimes(segment), { 1.0, 1.2, 1.4 });
}

TEST_F(TRWaveSegmentTimingTest, RescalingMapsAnchorsOntoTheTargetAndWidensToSoundingNeighbours)
{
    // One given note widens to both neighbours: anchors 1.0 .. 2.0 map onto 1.0 .. 3.0.
    TRWaveSegment* segment = timingMakeChained(melody, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.6 } });
    segment->rescaleNoteTiming(timingNotes(segment, { 1 }), 3.0);
    timingExpectTimes(timingHandleTimes(segment), { 1.0, 2.0, 3.0, 3.6 });
    // The sounding note after the given ones widens the span too: anchors 1.0 .. 2.5 onto 1.0 .. 3.0.
    TRWaveSegment* four = timingMakeChained(melody, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
    four->rescaleNoteTiming(timingNotes(four, { 0, 1, 2 }), 3.0);
    timingExpectTimes(timingHandleTimes(four), { 1.0, 1.0 + 2.0 / 3.0, 1.0 + 4.0 / 3.0, 3.0, 3.5 });
    for (int32_t i = 0; i < 4; i++)
        EXPECT_TRUE(noteAt(four->getNotes(), i)->checkTimeHandle(false)) << i;
    // A lone note has no span to scale; a target that is not a number changes nothing.
    TRWaveSegment* lone = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
    lone->rescaleNoteTiming(lone->getNotes(), 4.0);
    timingExpectTimes(timingHandleTimes(lone), { 1.0, 1.5 });
    segment->rescaleNoteTiming(segment->getNotes(), std::numeric_limits<double>::quiet_NaN());
    timingExpectTimes(timingHandleTimes(segment), { 1.0, 2.0, 3.0, 3.6 });
}

TEST_F(TRWaveSegmentTimingTest, PlacingPutsTheNotesAfterTheNoteAndPlaysTheFirstAtTheTime)
{
    TRWaveSegment* before = makeSegment(melody, makeDetectedWave(5.0), { { 0.5, 1.0 } });
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 } });
    for (int32_t i = 0; i < 2; i++)
        noteAt(segment->getNotes(), i)->removeFromMelody();
    TRMelodyNote* after = noteAt(before->getNotes(), 0);
    segment->placeInMelody(melody, after, 4.0);
    QFList* notes = melody->getMelodyNotes();
    ASSERT_EQ(notes->getCount(), 3);
    EXPECT_EQ(noteAt(notes, 0), after);
    EXPECT_EQ(noteAt(notes, 1), noteAt(segment->getNotes(), 0));
    EXPECT_EQ(noteAt(notes, 2), noteAt(segment->getNotes(), 1));
    EXPECT_EQ(segment->getMelody(), melody);
    EXPECT_FALSE(segment->isTimeModifierValid());
    timingExpectTimes(timingHandleTimes(segment), { 4.0, 4.5, 5.0 });
    QFList* segments = melody->getWaveSegmentsOfNotes();
    EXPECT_GE(segments->getIndexOfObjectIdenticalTo(segment), 0);

    // A note to insert after that the melody lacks leaves the melody's notes alone.
    TRWaveSegment* loose = makeSegment(melody, makeDetectedWave(5.0), { { 3.0, 3.5 } });
    noteAt(loose->getNotes(), 0)->removeFromMelody();
    QFScopedRelease<TRMelodyNote> stranger(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 0.1, 0.1, 0.2));
    loose->placeInMelody(melody, stranger.get(), 1.0);
    EXPECT_EQ(notes->getCount(), 3);
    timingExpectTimes(timingHandleTimes(loose), { 1.0, 1.5 });
}

} // namespace FENNIC_TEST_UNIT
