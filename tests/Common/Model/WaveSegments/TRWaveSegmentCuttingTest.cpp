// Trimming a wave segment to a source range: which notes stay at each border, the last kept
// note reaching to the next one, the new time range, and a range that keeps nothing; joining
// with the following segment and the joins refused; splitting at notes.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Each case in these tests gets its segments from makeSegment with the fixture's melody, so a case
// that leaves notes behind must clear the melody before the next one runs.
class TRWaveSegmentCuttingTest : public TRNoteFixture { };

// Lists the source-wave start of each of the segment's notes in order. Comparing these lists shows
// which notes a cut kept and where each one went.
std::vector<double> cuttingStarts(TRWaveSegment* segment)
{
    std::vector<double> starts;
    for (int32_t i = 0; i < segment->getNotes()->getCount(); i++)
        starts.push_back(noteAt(segment->getNotes(), i)->getStartInSourceWave());
    return starts;
}

} // namespace

TEST_F(TRWaveSegmentCuttingTest, TrimKeepsNotesMostlyInsideTheRange)
{
    // A range starting at NaN must be refused just like a range that holds no note.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double start;
        double end;
        std::vector<double> starts; // kept notes; empty: refused, all three stay
    };
    // The three notes are 1.0–2.0, 2.0–3.0 and 3.0–4.0. A border note stays when 60 % of it lies
    // inside the range and goes when only 40 % does. A range within a single note keeps that note
    // at 60 % and refuses at 20 %.
    const Case cases[] {
        { "whole notes", 2.0, 3.0, { 2.0 } },
        { "40 % of the first", 1.6, 4.0, { 2.0, 3.0 } },
        { "60 % of the first", 1.4, 4.0, { 1.0, 2.0, 3.0 } },
        { "60 % of the last", 2.0, 3.6, { 2.0, 3.0 } },
        { "40 % of the last", 2.0, 3.4, { 2.0 } },
        { "inside one note, 60 %", 2.2, 2.8, { 2.0 } },
        { "inside one note, 20 %", 2.4, 2.6, {} },
        { "outside", 4.5, 5.0, {} },
        { "not a number", nan, 3.0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 2.0 }, { 2.0, 3.0 }, { 3.0, 4.0 } });
        TRWaveSegment* answer = segment->trimToTimeRange(c.start, c.end);
        // A refused trim returns null and leaves all three notes in place.
        if (c.starts.empty()) {
            EXPECT_EQ(answer, nullptr);
            EXPECT_EQ(cuttingStarts(segment), (std::vector<double> { 1.0, 2.0, 3.0 }));
            continue;
        }
        EXPECT_EQ(answer, segment);
        EXPECT_EQ(cuttingStarts(segment), c.starts);
        // The new offset is the first kept start less a 0.002 s ramp. For "40 % of the first", the
        // first kept start is 2.0, so the offset is 1.998.
        EXPECT_NEAR(segment->getTimeOffsetToSourceWave(), c.starts.front() - 0.002, 1e-12);
        // The frame count follows the new duration at the fixture's rate of 441 frames per second.
        EXPECT_EQ(segment->getFrameCount(), static_cast<int32_t>(segment->getDuration() * 441.0));
    }
}

TEST_F(TRWaveSegmentCuttingTest, TheLastKeptNoteReachesTheNextAndDroppedNotesLeaveTheSegment)
{
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.8 }, { 2.0, 3.0 }, { 3.2, 4.0 } });
    // QFScopedRelease takes one reference and retain adds another. This keeps the dropped note
    // alive after the trim, so its segment link can still be checked.
    QFScopedRelease<TRMelodyNote> dropped(noteAt(segment->getNotes(), 0));
    dropped->retain();
    // The range 1.9–3.1 keeps only the note 2.0–3.0. The note 1.0–1.8 ends before 1.9, and the
    // note 3.2–4.0 starts after 3.1.
    ASSERT_EQ(segment->trimToTimeRange(1.9, 3.1), segment);
    ASSERT_EQ(segment->getNotes()->getCount(), 1);
    TRMelodyNote* kept = noteAt(segment->getNotes(), 0);
    // The kept note now ends at 3.2, where the dropped next note started, so no gap is left.
    EXPECT_DOUBLE_EQ(kept->getEndInSourceWave(), 3.2);
    EXPECT_EQ(dropped->getWaveSegment(), nullptr);
    // The end is 3.2 plus the 0.002 s ramp.
    EXPECT_NEAR(segment->getTimeOffsetToSourceWave() + segment->getDuration(), 3.202, 1e-12);
}

TEST_F(TRWaveSegmentCuttingTest, JoiningTakesTheFollowingNotesIntoTheSegmentAndMelody)
{
    TRSourceWave* wave = makeDetectedWave(5.0);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 1.9 } });
    TRWaveSegment* following = makeSegment(melody, wave, { { 2.0, 2.5 }, { 2.5, 3.0 } });
    // The second note ended at 1.9 and now reaches 2.0, where the following segment starts.
    ASSERT_TRUE(segment->joinWithFollowingSegment(following));
    EXPECT_EQ(cuttingStarts(segment), (std::vector<double> { 1.0, 1.5, 2.0, 2.5 }));
    EXPECT_EQ(following->getNotes()->getCount(), 0);
    EXPECT_DOUBLE_EQ(noteAt(segment->getNotes(), 1)->getEndInSourceWave(), 2.0);
    QFList* melodyNotes = melody->getMelodyNotes();
    // The melody's notes are in segment order, and each of them now points to the joined segment.
    ASSERT_EQ(melodyNotes->getCount(), 4);
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_EQ(noteAt(melodyNotes, i), noteAt(segment->getNotes(), i)) << i;
        EXPECT_EQ(noteAt(melodyNotes, i)->getWaveSegment(), segment) << i;
    }
    // The ramped range covers both parts: it runs from 1.0 − 0.002 to 3.0 + 0.002.
    EXPECT_NEAR(segment->getTimeOffsetToSourceWave(), 0.998, 1e-12);
    EXPECT_NEAR(segment->getTimeOffsetToSourceWave() + segment->getDuration(), 3.002, 1e-12);
}

TEST_F(TRWaveSegmentCuttingTest, JoiningIsRefusedForOtherWavesCloseStartsAndFarHandles)
{
    struct Case {
        const char* name;
        bool sameWave;
        double followingStart;
        double playedStart; // of the following segment's first handle
    };
    // "starts too close" puts the following note at 1.6, before the segment's last note ends at
    // 2.0. The two "played" cases keep the source start at 2.0 but move the play start 1.6 s later
    // or 0.4 s earlier.
    const Case cases[] {
        { "other wave", false, 2.0, 2.0 },
        { "starts too close", true, 1.6, 1.6 },
        { "played too far", true, 2.0, 3.6 },
        { "played too close", true, 2.0, 1.6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRSourceWave* wave = makeDetectedWave(5.0);
        TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 } });
        TRWaveSegment* following = makeSegment(melody, c.sameWave ? wave : makeDetectedWave(5.0), { { c.followingStart, 2.8 } });
        WBBezierSegment* handle = noteAt(following->getNotes(), 0)->getTimeHandle()->getBezierSegment();
        // Sets the following note's handle to a straight line beginning at the case's play start.
        // Only where the note plays differs from its source start.
        handle->setLine(c.playedStart, c.followingStart, c.playedStart + 0.8, 2.8);
        EXPECT_FALSE(segment->joinWithFollowingSegment(following));
        // A refused join changes neither segment.
        EXPECT_EQ(segment->getNotes()->getCount(), 2);
        EXPECT_EQ(following->getNotes()->getCount(), 1);
    }
    TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
    // A segment cannot join null or itself.
    EXPECT_FALSE(segment->joinWithFollowingSegment(nullptr));
    EXPECT_FALSE(segment->joinWithFollowingSegment(segment));
}

TEST_F(TRWaveSegmentCuttingTest, SplittingMovesTheLaterNotesIntoANewSegment)
{
    struct Case {
        const char* name;
        std::initializer_list<int32_t> given;
        bool removeNotes;
        std::vector<double> keptStarts;  // the segment's notes afterwards
        std::vector<double> answerStarts; // the answer's; empty: the answer is null
        int32_t melodyNotes;
    };
    // The notes start at 1.0, 1.5, 2.0 and 2.5. The given notes start the new segment. With
    // removeNotes, they are dropped instead. "remove the last notes" leaves no later notes, so the
    // answer is null.
    const Case cases[] {
        { "keep notes", { 2 }, false, { 1.0, 1.5 }, { 2.0, 2.5 }, 4 },
        { "remove notes", { 1 }, true, { 1.0 }, { 2.0, 2.5 }, 3 },
        { "remove the last notes", { 2, 3 }, true, { 1.0, 1.5 }, {}, 2 },
        { "at the first note", { 0, 1 }, false, { 1.0, 1.5, 2.0, 2.5 }, { 1.0, 1.5, 2.0, 2.5 }, 4 },
        { "all notes", { 0, 1, 2, 3 }, false, {}, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
        QFList* given = QFAutorelease(QFNew<QFList>());
        for (int32_t index : c.given)
            given->addObject(segment->getNotes()->getObjectAtIndex(index));
        TRWaveSegment* answer = segment->splitAtNotes(given, c.removeNotes);
        EXPECT_EQ(cuttingStarts(segment), c.keptStarts);
        EXPECT_EQ(melody->getMelodyNotes()->getCount(), c.melodyNotes);
        if (c.answerStarts.empty()) {
            EXPECT_EQ(answer, nullptr);
        } else {
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ(cuttingStarts(answer), c.answerStarts);
            for (int32_t i = 0; i < answer->getNotes()->getCount(); i++)
                EXPECT_EQ(noteAt(answer->getNotes(), i)->getWaveSegment(), answer);
            EXPECT_EQ(answer->getSourceWave(), segment->getSourceWave());
            EXPECT_EQ(answer->getMelody(), melody);
            // The answer's offset is its first start less the ramp, so 2.0 gives 1.998.
            EXPECT_NEAR(answer->getTimeOffsetToSourceWave(), c.answerStarts.front() - 0.002, 1e-12);
        }
        // When the segment lost some but not all of its notes, it ends at its last start plus the
        // 0.5 s note length plus the ramp. For "keep notes" that is 1.5 + 0.5 + 0.002 = 2.002.
        if (!c.keptStarts.empty() && c.keptStarts.size() < 4) {
            EXPECT_NEAR(segment->getTimeOffsetToSourceWave() + segment->getDuration(), c.keptStarts.back() + 0.5 + 0.002, 1e-12);
        }
        // The next case starts from an empty melody.
        while (melody->getMelodyNotes()->getCount() > 0)
            noteAt(melody->getMelodyNotes(), 0)->removeFromMelody();
        // Removing the notes records undo steps. Forgetting them gives the next case a clean
        // history.
        melody->forgetHistory();
    }
}

TEST_F(TRWaveSegmentCuttingTest, SplittingRefusesNotesOfAnotherSegment)
{
    TRSourceWave* wave = makeDetectedWave(5.0);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    TRWaveSegment* other = makeSegment(melody, wave, { { 3.0, 3.5 } });
    // Notes of another segment and a null list are both refused. The segment keeps its two notes,
    // and the melody keeps all three.
    EXPECT_EQ(segment->splitAtNotes(other->getNotes(), true), nullptr);
    EXPECT_EQ(segment->splitAtNotes(nullptr, true), nullptr);
    EXPECT_EQ(cuttingStarts(segment), (std::vector<double> { 1.0, 1.5 }));
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 3);
}

} // namespace FENNIC_TEST_UNIT
