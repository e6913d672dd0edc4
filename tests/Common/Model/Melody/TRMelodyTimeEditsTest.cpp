// Moving and stretching runs of notes in played time, the rubber band, the move of a whole
// melody: where the neighbours give way, and that a refused move leaves no trace.
#include "Common/Model/Melody/TRMelody.h"

#include "TRMelodyTimeEditTestSupport.h"
#include "QFFoundation/Objects/QFException.h"

#include <gtest/gtest.h>

#include <cmath>

namespace FENNIC_TEST_UNIT {

namespace {

class TRMelodyTimeEditsTest : public TRTimeEditFixture { };

/** Raises when asked for its time track while `raises` is set. */
class TRTimeTrackRaisingMelody : public TRTestMelody {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "TRTimeTrackRaisingMelody", "TRTestMelody", &QFMakeBare<TRTimeTrackRaisingMelody> };
        static QFClassSlot slot;
        return slot.describe<TRTestMelody>(kRecord, this);
    }
    TRTimeTrack* getTimeTrack() override
    {
        if (raises)
            QFExceptionRaiseWithName(QFSTR("TRTimeEditTestException"));
        return TRTestMelody::getTimeTrack();
    }
    bool raises = false;
};

} // namespace

TEST_F(TRMelodyTimeEditsTest, ARunMovedLaterShortensItsLastNoteBeforeASoundingNoteAndIsRefusedWhereItWouldVanish)
{
    segmentOf("SSSS", 1.0, 0.5);
    std::string before = archive();
    ASSERT_TRUE(melody->moveNotesInTime(notesAt({ 1 }), 0, 0.1));
    // The note before grows, the moved note ends where the sounding note after it starts.
    expectTimes({ 1.0, 1.6, 2.0, 2.5 }, 3.0, "later by 0.1");
    EXPECT_NEAR(note(0)->getTimeHandleLength(), 0.6, 1e-9);
    expectUndoAndRedo(before, "later by 0.1");

    before = archive();
    EXPECT_FALSE(melody->moveNotesInTime(notesAt({ 1 }), 0, 0.5));
    EXPECT_EQ(archive(), before) << "a note that would vanish refuses the whole move";
}

TEST_F(TRMelodyTimeEditsTest, ARunMovedEarlierTakesTheRoomOfASilenceBeforeItButNotOfASoundingNote)
{
    segmentOf("S-SS", 1.0, 0.5);
    const std::string before = archive();
    ASSERT_TRUE(melody->moveNotesInTime(notesAt({ 2 }), 0, -0.6));
    // The note gets the whole way; the silence before it gives way by what was left.
    EXPECT_NEAR(note(2)->getTimeHandleStart(), 1.4, 1e-9);
    EXPECT_LT(note(1)->getTimeHandleStart(), 1.4);
    EXPECT_GT(note(1)->getTimeHandleStart(), 1.0);
    EXPECT_NEAR(note(0)->getTimeHandleStart(), 1.0, 1e-9);
    EXPECT_NEAR(note(3)->getTimeHandleStart(), 2.5, 1e-9);
    expectUndoAndRedo(before, "earlier into the silence");

    resetMelody();
    segmentOf("SSS", 1.0, 0.5);
    const std::string sounding = archive();
    EXPECT_FALSE(melody->moveNotesInTime(notesAt({ 1 }), 0, -0.6));
    EXPECT_EQ(archive(), sounding) << "a sounding note before the run does not give way";
}

TEST_F(TRMelodyTimeEditsTest, ACompressedNoteOfAnotherSegmentEndingJustBeforeTheRunFollowsItsLaterMove)
{
    struct Case {
        const char* what;
        double previousEnd; // the end of the single note of the first segment, starting at 1.0
        double expectedEnd;
    };
    // The run starts at 1.45; a note ending 0.05 s before it follows only when compressed.
    const Case cases[] {
        { "compressed and close: it follows", 1.4, 1.6 },
        { "played at its own speed: it stays", 1.45, 1.45 },
        { "compressed but 0.15 s away: it stays", 1.3, 1.3 },
    };
    for (const Case& c : cases) {
        resetMelody();
        segmentOf("S", 1.0, 0.45);
        // The source span is 0.45; a shorter played span compresses the note.
        note(0)->moveTimeHandleEndBy(c.previousEnd - 1.45);
        segmentOf("SS", 1.45, 0.5);
        ASSERT_TRUE(melody->moveNotesInTime(notesAt({ 1, 2 }), 0, 0.2)) << c.what;
        EXPECT_NEAR(note(0)->getTimeHandleEnd(), c.expectedEnd, 1e-9) << c.what;
        EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.65, 1e-9) << c.what;
        EXPECT_NEAR(note(2)->getTimeHandleEnd(), 2.65, 1e-9) << c.what;
    }
}

TEST_F(TRMelodyTimeEditsTest, StretchingARunMovesOneEdgeAndSpreadsTheMoveOverItsNotes)
{
    struct Case {
        const char* what;
        bool atStart;
        double dt;
        std::vector<double> starts;
        double end;
    };
    // Notes 1 and 2 of four half-second notes from 1.0 form the run, which ends where note 3 starts.
    const Case cases[] {
        { "start earlier: the end stays", true, -0.2, { 1.0, 1.3, 1.9, 2.5 }, 3.0 },
        { "start later: the end stays", true, 0.2, { 1.0, 1.7, 2.1, 2.5 }, 3.0 },
        { "end later: the start stays", false, 0.2, { 1.0, 1.5, 2.1, 2.7 }, 3.0 },
        { "end earlier: the start stays", false, -0.2, { 1.0, 1.5, 1.9, 2.3 }, 3.0 },
    };
    for (const Case& c : cases) {
        resetMelody();
        segmentOf("SSSS", 1.0, 0.5);
        const std::string before = archive();
        ASSERT_TRUE(melody->stretchNotesInTime(notesAt({ 1, 2 }), c.atStart, 0, c.dt)) << c.what;
        expectTimes(c.starts, c.end, c.what);
        expectUndoAndRedo(before, c.what);
    }
    // A stretch that pushes a sounding neighbour past its end is refused without a trace.
    resetMelody();
    segmentOf("SSSS", 1.0, 0.5);
    const std::string before = archive();
    EXPECT_FALSE(melody->stretchNotesInTime(notesAt({ 1, 2 }), false, 0, 0.6));
    EXPECT_EQ(archive(), before);
}

TEST_F(TRMelodyTimeEditsTest, TheRubberBandSpreadsThePivotsMoveTowardsBothFarEnds)
{
    struct Case {
        double curve;
        double dt;
    };
    const Case cases[] { { 0.0, 0.2 }, { 0.0, -0.2 }, { 1.0, 0.2 }, { -1.0, -0.2 } };
    for (const Case& c : cases) {
        resetMelody();
        segmentOf("SSSSS", 1.0, 0.5);
        const std::string before = archive();
        ASSERT_TRUE(melody->moveNoteWithRubberBand(notesAt({ 0, 1, 2, 3, 4 }), note(2), c.curve, 0, c.dt)) << c.curve;
        const double g = std::pow(2.0, c.curve);
        auto shift = [&](double x) { return c.dt * std::pow(x, std::pow(g, 1.0 - 2.0 * x)); };
        // The left side runs from the first start (1.0) to the pivot (2.0), the right side from
        // the pivot to the last note's end (3.5).
        expectTimes({ 1.0, 1.5 + shift(0.5), 2.0 + c.dt, 2.5 + shift(2.0 / 3.0), 3.0 + shift(1.0 / 3.0) }, 3.5, "rubber band");
        if (c.curve == 0.0) {
            EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.5 + c.dt / 2.0, 1e-9) << "halfway moves half";
        }
        expectUndoAndRedo(before, "rubber band");
    }
}

TEST_F(TRMelodyTimeEditsTest, TheRubberBandNeedsThePivotInsideTheListedNotes)
{
    segmentOf("SSSSS", 1.0, 0.5);
    const std::string before = archive();
    EXPECT_FALSE(melody->moveNoteWithRubberBand(notesAt({ 2, 3, 4 }), note(2), 0.0, 0, 0.2)) << "pivot first";
    EXPECT_FALSE(melody->moveNoteWithRubberBand(notesAt({ 1, 2 }), note(3), 0.0, 0, 0.2)) << "pivot after the last";
    QFScopedRelease<TRMelodyNote> stranger(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 0.0, 0.0, 0.5));
    QFList* withStranger = notesAt({ 0, 1, 2 });
    withStranger->addObject(stranger.get());
    EXPECT_FALSE(melody->moveNoteWithRubberBand(withStranger, note(1), 0.0, 0, 0.2)) << "a note not in the melody";
    // Dragged past the far end the pivot's neighbour would turn back: refused, no trace.
    EXPECT_FALSE(melody->moveNoteWithRubberBand(notesAt({ 0, 1, 2, 3, 4 }), note(2), 0.0, 0, 2.0));
    EXPECT_EQ(archive(), before);
}

TEST_F(TRMelodyTimeEditsTest, MovingByQuantaPlacesTheRunOnTheScoreAndTheSelectionWrappersLeaveATrailingSilenceOut)
{
    segmentOf("SS-S", 1.0, 0.5);
    const std::string before = archive();
    // A sixteenth (768 quanta) lasts 0.125 s at 120.
    ASSERT_TRUE(melody->moveNotesByQuanta(notesAt({ 1 }), 768, 0));
    EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.625, 1e-9);
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), quantaAt(1.5) + 768);
    // The silence after it gives its start up to the moved note.
    EXPECT_NEAR(note(2)->getTimeHandleStart(), 2.125, 1e-9);
    EXPECT_NEAR(note(3)->getTimeHandleStart(), 2.5, 1e-9);
    expectUndoAndRedo(before, "by quanta");

    // Earlier onto the start of the note before: that note would vanish, so nothing moves.
    const std::string moved = archive();
    EXPECT_FALSE(melody->moveNotesByQuanta(notesAt({ 1 }), -3840, 0));
    EXPECT_EQ(archive(), moved);

    // The selection's last silence, followed by a note in its segment, does not move.
    selectNotes({ 1, 2 });
    ASSERT_TRUE(melody->moveSelectedNotesInTime(0, -0.1));
    EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.525, 1e-9);
    // The note is expanded now, so the silence after it follows its start.
    EXPECT_NEAR(note(2)->getTimeHandleStart(), 2.025, 1e-9);
    EXPECT_NEAR(note(3)->getTimeHandleStart(), 2.5, 1e-9);
}

TEST_F(TRMelodyTimeEditsTest, AStepThatRaisesPutsEveryNoteBackBeforeTheRaiseGoesOn)
{
    QFRelease(melody);
    auto* raising = QFNew<TRTimeTrackRaisingMelody>();
    melody = raising;
    melody->setTimeTrack(QFAutorelease(QFNew<TRTimeTrack>()));
    segmentOf("SSSS", 1.0, 0.5);
    const std::string before = archive();
    // The notes have moved when the score positions are found again on the time track.
    raising->raises = true;
    bool raised = false;
    QFGuard([&] { melody->moveNotesInTime(notesAt({ 1, 2 }), 0, 0.1); }, [&](QFException*) { raised = true; });
    raising->raises = false;
    EXPECT_TRUE(raised);
    EXPECT_EQ(archive(), before);
    for (int32_t i = 0; i < 4; i++)
        EXPECT_TRUE(note(i)->getTimeHandle()->getBezierSegment()->isMoveCheckingEnabled());
}

TEST_F(TRMelodyTimeEditsTest, MovingTheMelodyShiftsEveryNoteAndItsEnd)
{
    segmentOf("SSS", 1.0, 0.5);
    segmentOf("S-S", 3.0, 0.5);
    melody->moveMelodyInTime(0, 0.75);
    expectTimes({ 1.75, 2.25, 2.75, 3.75, 4.25, 4.75 }, 5.25, "moved melody");
}

TEST_F(TRMelodyTimeEditsTest, MovingNotesByDeltaTakesEndsOfLastNotesAlong)
{
    segmentOf("SS", 1.0, 0.5);
    segmentOf("S", 3.0, 0.5);
    for (double dt : { 0.25, -0.25 }) {
        const std::vector<double> was = starts();
        melody->moveNotesBy(notesAt({ 0, 1, 2 }), dt);
        expectTimes({ was[0] + dt, was[1] + dt, was[2] + dt }, note(2)->getTimeHandleStart() + 0.5, "moved by");
        EXPECT_NEAR(note(1)->getTimeHandleLength(), 0.5, 1e-9);
    }
}

} // namespace FENNIC_TEST_UNIT
