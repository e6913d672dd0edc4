// Attack and decay shapes of time handles, the randomizers with their two draws per note, and
// the two time resets of the selection.
#include "Common/Model/Melody/TRMelody.h"

#include "TRMelodyTimeEditTestSupport.h"
#include "QFFoundation/Objects/QFRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Angles below are written as multiples of, or offsets from, this neutral speed angle of a time
// handle.
constexpr double kNeutral = TRBezierTimeHandle::kNeutralAngle;

/** The changes the randomizers make from the seed: sign draw first, then size. */
std::vector<double> expectedRandomChanges(uint32_t seed, int32_t count, double amount)
{
    QFSeedRandom(seed);
    std::vector<double> changes;
    // Each note takes two draws, sign first and size second; reading them in another order would
    // give other changes.
    for (int32_t i = 0; i < count; i++) {
        const float sign = static_cast<float>(QFRandom()) / 32767.0f;
        const float size = static_cast<float>(QFRandom()) / 32767.0f;
        // The size fraction puts the change between half the amount and the whole amount: amount
        // 0.01 with size 0.4 gives 0.005 + 0.002 = 0.007, negated when the sign fraction is under
        // 0.5.
        changes.push_back((amount * 0.5 + size * amount * 0.5) * (sign < 0.5f ? -1.0 : 1.0));
    }
    // Seeding again rewinds the generator, so the randomizer called next draws the same pairs in
    // the same order.
    QFSeedRandom(seed);
    return changes;
}

class TRMelodyTimeShapesTest : public TRTimeEditFixture {
protected:
    void TearDown() override
    {
        // Reseeding with 1 keeps the seed a test chose from reaching the tests after it.
        QFSeedRandom(1);
        TRTimeEditFixture::TearDown();
    }

    // The end control point of a note's time segment; a changed y shows that a decay shape turned
    // that arm.
    WBBezierPoint endControl(int32_t index) { return note(index)->getTimeHandle()->getBezierSegment()->getEndControlPoint(); }
};

} // namespace

TEST_F(TRMelodyTimeShapesTest, RandomTimeMovesEachStartByHalfTheAmountToTheAmountInTheDrawsOrder)
{
    segmentOf("SSSSSS", 1.0, 0.5);
    const std::vector<double> was = starts();
    // The expected changes are taken before the call, since computing them ends by seeding 4711
    // for it.
    const std::vector<double> changes = expectedRandomChanges(4711, 6, 0.01);
    melody->randomizeTimeOfNotes(notesAt({ 0, 1, 2, 3, 4, 5 }), 0.01);
    for (int32_t i = 0; i < 6; i++) {
        const double moved = note(i)->getTimeHandleStart() - was[i];
        EXPECT_NEAR(moved, changes[i], 1e-12) << i;
        // These bounds hold whatever the draws: each move lies between 0.005 and 0.01.
        EXPECT_GE(std::fabs(moved), 0.005 - 1e-12) << i;
        EXPECT_LE(std::fabs(moved), 0.01 + 1e-12) << i;
    }
    // A definition melody keeps its notes' own timing.
    melody->setDefinitionMelody(true);
    // Once the melody is a definition melody, neither the time randomizer nor the attack
    // randomizer changes a note.
    const std::vector<double> now = starts();
    melody->randomizeTimeOfNotes(notesAt({ 0, 1 }), 0.01);
    melody->randomizeAttackAngleOfNotes(notesAt({ 0, 1 }), 0.3);
    EXPECT_EQ(starts(), now);
    EXPECT_EQ(note(0)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral);
}

TEST_F(TRMelodyTimeShapesTest, ARandomAngleThatWouldLeaveEightTenthsOfNeutralTurnsRound)
{
    segmentOf("SS", 1.0, 0.5);
    // A seed whose first note draws an upward change.
    uint32_t seed = 1;
    while (expectedRandomChanges(seed, 1, 0.3)[0] < 0.0)
        seed++;
    const std::vector<double> changes = expectedRandomChanges(seed, 2, 0.3);
    note(0)->getTimeHandle()->_setManualEditedSpeedAngle(kNeutral * 1.8);
    melody->randomizeAttackAngleOfNotes(notesAt({ 0, 1 }), 0.3);
    // Any upward change would take note 0 more than eight tenths beyond neutral, so it is applied
    // downwards: a change of 0.2 leaves 1.6 times neutral.
    EXPECT_NEAR(note(0)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral * (1.8 - changes[0]), 1e-12);
    // Note 1 starts at neutral, so its change applies as drawn, as a fraction of neutral.
    EXPECT_NEAR(note(1)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral * (1.0 + changes[1]), 1e-12);
}

TEST_F(TRMelodyTimeShapesTest, TheDecayShapeOfALastNoteIsItsOwnEndAndOfAnyOtherTheNextNotesJoint)
{
    segmentOf("SSS", 1.0, 0.5);
    const WBBezierPoint lastEnd = endControl(2);
    const WBBezierPoint middleEnd = endControl(1);
    const WBBezierPoint firstEnd = endControl(0);
    // For the last note the decay shape turns its own end arm and leaves its speed angle and the
    // note before it alone.
    melody->changeDecayShapeOfNote(note(2), 1.0, 0.2);
    EXPECT_NE(endControl(2).y, lastEnd.y) << "the last note's own end arm turns";
    EXPECT_EQ(endControl(1).y, middleEnd.y);
    EXPECT_EQ(note(2)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral);

    // For a note with a next one, the change goes to the next note's speed angle, adding 0.2, and
    // also turns this note's end arm.
    melody->changeDecayShapeOfNote(note(0), 1.0, 0.2);
    EXPECT_NEAR(note(1)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral + 0.2, 1e-12) << "the joint to the next note turns";
    EXPECT_NE(endControl(0).y, firstEnd.y);
    EXPECT_EQ(endControl(1).y, middleEnd.y);
    // A null note must be accepted; the test checks nothing after it.
    melody->changeDecayShapeOfNote(nullptr, 1.0, 0.2);
}

TEST_F(TRMelodyTimeShapesTest, AttackAnglesChangeByQuartersOfPiAndResetToNeutral)
{
    segmentOf("SSS", 1.0, 0.5);
    // Changes of this call scale neutral: 0.5 turns each listed note to 1.5 times neutral, and the
    // unlisted note 1 stays.
    melody->changeAttackAngleOfNotes(notesAt({ 0, 2 }), 0.5);
    EXPECT_NEAR(note(0)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral * 1.5, 1e-12);
    EXPECT_EQ(note(1)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral);
    selectNotes({ 1, 2 });
    // This call adds -0.1 to the angle instead, and only to the selected notes 1 and 2.
    melody->changeTimeHandleShapeOfSelectedNotes(true, 1.0, -0.1);
    EXPECT_NEAR(note(1)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral - 0.1, 1e-12);
    EXPECT_NEAR(note(2)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral * 1.5 - 0.1, 1e-12);
    // The reset reaches the selection only, so note 0 keeps its 1.5 times neutral.
    melody->resetAttackAngleOfSelectedNotes();
    EXPECT_EQ(note(1)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral);
    EXPECT_EQ(note(2)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral);
    EXPECT_NEAR(note(0)->getTimeHandle()->getManualEditedSpeedAngle(), kNeutral * 1.5, 1e-12);
    melody->refreshSelectedNotes();
}

TEST_F(TRMelodyTimeShapesTest, ResettingKeepingLengthEvensTheSpeedBetweenTheSoundingNeighbours)
{
    segmentOf("SSSS", 1.0, 0.5);
    // The shifted starts leave the notes at 1.0, 1.7, 2.1 and 2.5.
    note(1)->moveTimeHandleStartBy(0.2);
    note(2)->moveTimeHandleStartBy(0.1);
    melody->forgetHistory();
    selectNotes({ 1, 2 });
    // Notes 0 and 3 keep their places; with equal source spans, one speed over the selection puts
    // the starts back at 1.5 and 2.0, and the call answers 0, as it also does with nothing
    // selected.
    EXPECT_EQ(melody->resetTimeCurvesKeepingLength(0), 0);
    expectTimes({ 1.0, 1.5, 2.0, 2.5 }, 3.0, "even again", 1e-6);
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), quantaAt(1.5));
    selectNotes({});
    EXPECT_EQ(melody->resetTimeCurvesKeepingLength(0), 0);
}

TEST_F(TRMelodyTimeShapesTest, ResettingToOriginalNeedsRoomForThirtyPercentOfTheNextNote)
{
    struct Case {
        double nextNoteEnd; // the played end of the second note, whose source span is 0.5 s
        int32_t answer;
    };
    // The first note, squeezed to 0.2 s, ends at original speed at 1.5 s.
    const Case cases[] { { 1.6, 4 }, { 1.8, 0 } };
    for (const Case& c : cases) {
        resetMelody();
        segmentOf("SSS", 1.0, 0.5);
        // Each line is given as played and source time at the start, then at the end: note 0 plays
        // 1.0 to 1.2 for the source span 1.0 to 1.5.
        note(0)->getTimeHandle()->getBezierSegment()->setLine(1.0, 1.0, 1.2, 1.5);
        note(1)->getTimeHandle()->getBezierSegment()->setLine(1.2, 1.5, c.nextNoteEnd, 2.0);
        note(2)->getTimeHandle()->getBezierSegment()->setLine(c.nextNoteEnd, 2.0, 2.5, 2.5);
        melody->forgetHistory();
        selectNotes({ 0 });
        const std::string before = archive();
        // Back at original speed note 0 ends at 1.5, which leaves the next note only 0.1 s of its
        // 0.5 s source span when it ends at 1.6, under thirty percent, so the answer is 4 and
        // nothing changes; ending at 1.8 leaves 0.3 s and the reset goes through.
        EXPECT_EQ(melody->resetTimeCurvesToOriginal(0), c.answer) << c.nextNoteEnd;
        if (c.answer == 4) {
            EXPECT_EQ(archive(), before);
        } else {
            EXPECT_NEAR(note(0)->getTimeHandleEnd(), 1.5, 1e-6);
            EXPECT_NEAR(note(0)->getTimeHandleStart(), 1.0, 1e-9);
        }
    }
}

} // namespace FENNIC_TEST_UNIT
