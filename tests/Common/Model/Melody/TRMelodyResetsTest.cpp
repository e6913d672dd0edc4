// The resets of the selected notes with the predicates that enable them, the pitch reset with
// its formant check, the wants-pitch-transition switch and its common state.
#include "Common/Model/Melody/TRMelody.h"

#include "QFFoundation/Model/QFUndoManager.h"
#include "TRMelodyEditTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Fixture for the reset tests. It adds the note layout that every test here builds on: three notes
// on either side of a selection boundary, so a test can see how far a reset or predicate reaches.
class TRMelodyResetsTest : public TRMelodyEditFixture {
protected:
    /** Two sung notes, a silence after them in their segment, and a sung note after it; the
     *  first two are selected, so the silence is too. */
    void buildSelection()
    {
        // Indices run 0 and 1 sung, 2 silent, 3 sung. Index 2 shows that the silence after the
        // selection is swept in, and index 3 shows that a note outside the selection is left
        // alone.
        build({ sung(6000.0f), sung(6200.0f), silence(), sung(6400.0f) });
        // Only indices 0 and 1 are named here; the tests expect the melody itself to treat index 2
        // as part of the selection.
        select({ 0, 1 });
    }
};

/** A reset, the edit it undoes, how to read the value, the neutral value, and its predicate. */
struct ResetCase {
    // Label handed to SCOPED_TRACE, so a failure names the parameter that broke.
    const char* what;
    // Sets a non-neutral value directly through the note's underscore setter; the history is
    // cleared after these edits.
    std::function<void(TRMelodyNote*)> edit;
    // The melody operation under test.
    std::function<void(TRMelody*)> reset;
    // Turns the parameter into a double so one loop serves both float values and the mute flag,
    // which reads as 1.0 or 0.0.
    std::function<double(TRMelodyNote*)> read;
    // The value every covered note must read after the reset. It differs per parameter: 1.0 for
    // amplitude, 0.05 for the amplitude and formant transitions, 0.0 for the wide align rate.
    double neutral;
    // Predicate that must be false before the edit and after the reset, and true in between.
    std::function<bool(TRMelody*)> edited;
};

} // namespace

TEST_F(TRMelodyResetsTest, EachResetReturnsTheSelectedNotesAndTheSilenceAfterThemToNeutral)
{
    // Each edited value lies clearly away from its neutral one, for example amplitude 0.3 against
    // 1.0, or formant transition 0.01 against 0.05, so the predicate must see it.
    const ResetCase cases[] {
        { "amplitude", [](TRMelodyNote* n) { n->_setAmplitude(0.3f); }, [](TRMelody* m) { m->resetAmplitudeOfSelectedNotes(); },
          [](TRMelodyNote* n) { return n->getAmplitude(); }, 1.0, [](TRMelody* m) { return m->hasSelectedNotesWithEditedAmplitude(); } },
        { "mute", [](TRMelodyNote* n) { n->_setIsMuted(true); }, [](TRMelody* m) { m->unmuteSelectedNotes(); },
          [](TRMelodyNote* n) { return n->isMuted() ? 1.0 : 0.0; }, 0.0, [](TRMelody* m) { return m->hasMutedSelectedNotes(); } },
        { "formant", [](TRMelodyNote* n) { n->_setFormant(1.5f); }, [](TRMelody* m) { m->resetFormantOfSelectedNotes(); },
          [](TRMelodyNote* n) { return n->getFormant(); }, 1.0, [](TRMelody* m) { return m->hasSelectedNotesWithEditedFormant(); } },
        { "pitch transition", [](TRMelodyNote* n) { n->_setPitchTransition(2.0f); },
          [](TRMelody* m) { m->resetPitchTransitionOfSelectedNotes(); }, [](TRMelodyNote* n) { return n->getPitchTransition(); }, 1.0,
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedPitchTransition(); } },
        { "amplitude transition", [](TRMelodyNote* n) { n->_setAmpTransition(0.2f); },
          [](TRMelody* m) { m->resetAmpTransitionOfSelectedNotes(); }, [](TRMelodyNote* n) { return n->getAmpTransition(); }, 0.05,
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedAmpTransition(); } },
        { "formant transition", [](TRMelodyNote* n) { n->_setFormantTransition(0.01f); },
          [](TRMelody* m) { m->resetFormantTransitionOfSelectedNotes(); }, [](TRMelodyNote* n) { return n->getFormantTransition(); }, 0.05,
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedFormantTransition(); } },
        { "pitch modulation", [](TRMelodyNote* n) { n->_setNoteCurveAlignRate(0.4f); },
          [](TRMelody* m) { m->resetNoteCurveAlignRateOfSelectedNotes(); }, [](TRMelodyNote* n) { return n->getNoteCurveAlignRate(); }, 1.0,
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedNoteCurveAlignRate(); } },
        { "pitch drift", [](TRMelodyNote* n) { n->_setNoteCurveWideAlignRate(0.6f); },
          [](TRMelody* m) { m->resetNoteCurveWideAlignRateOfSelectedNotes(); },
          [](TRMelodyNote* n) { return n->getNoteCurveWideAlignRate(); }, 0.0,
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedNoteCurveWideAlignRate(); } },
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts over so that it sees no value or undo step left by the case before it.
        renew();
        buildSelection();
        // Values still at neutral must not count as edited.
        EXPECT_FALSE(c.edited(melody));
        // All four notes are edited, the unselected index 3 included, so the reset's reach shows
        // up as which notes return to neutral.
        for (int32_t i = 0; i < 4; i++)
            c.edit(note(i));
        // The float read back as a double. For example, 0.3f reads as about 0.30000001, which is
        // why every comparison below allows 1e-6.
        const double edited = c.read(note(0));
        // The direct edits are dropped from the history so that the first undo can only reach the
        // reset.
        melody->forgetHistory();
        EXPECT_TRUE(c.edited(melody));
        c.reset(melody);
        // Indices 0 to 2 are the two selected notes and the silence that follows them.
        for (int32_t i = 0; i < 3; i++)
            EXPECT_NEAR(c.read(note(i)), c.neutral, 1e-6) << "note " << i;
        EXPECT_NEAR(c.read(note(3)), edited, 1e-6) << "unselected";
        EXPECT_FALSE(c.edited(melody));
        // One undo must bring all four notes back to the edited value, so the reset is a single
        // step.
        melody->undo();
        for (int32_t i = 0; i < 4; i++)
            EXPECT_NEAR(c.read(note(i)), edited, 1e-6) << "undone, note " << i;
        melody->redo();
        // Redo is checked on one covered note only.
        EXPECT_NEAR(c.read(note(1)), c.neutral, 1e-6) << "redone";

        // A value already neutral is reset all the same, as a step of its own.
        melody->forgetHistory();
        c.reset(melody);
        // Three invocations, as many as the notes the reset covers (two selected plus the
        // silence). Resetting an already neutral value still records work in the current frame.
        EXPECT_EQ(melody->getUndoManager()->getCurrentFrameInvocationCount(), 3);
    }
}

// Fixes the tolerance each predicate applies before a value counts as edited, and checks that
// every predicate is false with nothing selected.
TEST_F(TRMelodyResetsTest, ThePredicatesDrawTheLineWhereAValueCountsAsEdited)
{
    struct Case {
        const char* what;
        // Applied to note 1, a selected sung note.
        std::function<void(TRMelodyNote*)> edit;
        // Several predicates also make their own edit before asking, so that they can reach notes
        // other than note 1.
        std::function<bool(TRMelody*)> edited;
        bool expected;
    };
    // The align rate flips between 1.0001 and 1.001, on both sides of 1.0. Pitch flips between
    // 0.05 and 0.2 cents. An amplitude transition of 0.051 is edited against its neutral 0.05.
    const Case cases[] {
        { "an align rate of 1.0001 is unedited", [](TRMelodyNote* n) { n->_setNoteCurveAlignRate(1.0001f); },
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedNoteCurveAlignRate(); }, false },
        { "an align rate of 1.001 is edited", [](TRMelodyNote* n) { n->_setNoteCurveAlignRate(1.001f); },
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedNoteCurveAlignRate(); }, true },
        { "an align rate of 0.999 is edited", [](TRMelodyNote* n) { n->_setNoteCurveAlignRate(0.999f); },
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedNoteCurveAlignRate(); }, true },
        { "a pitch offset of 0.05 cents is unedited", [](TRMelodyNote* n) { n->_setPitchOffset(0.05f); },
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedPitch(); }, false },
        { "offset and correction that cancel are unedited",
          [](TRMelodyNote* n) {
              // An offset of +40 cents with a correction of -40 cents must read as unedited, so
              // the pitch predicate judges the combined shift, not each field.
              n->_setPitchOffset(40.0f);
              n->_setPitchCorrection(-40.0f);
          },
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedPitch(); }, false },
        { "a pitch correction of 0.2 cents is edited", [](TRMelodyNote* n) { n->_setPitchCorrection(0.2f); },
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedPitch(); }, true },
        { "an amplitude of 1.00005 is unedited", [](TRMelodyNote* n) { n->_setAmplitude(1.00005f); },
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedAmplitude(); }, false },
        { "an amplitude transition of 0.051 is edited", [](TRMelodyNote* n) { n->_setAmpTransition(0.051f); },
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedAmpTransition(); }, true },
        { "a wide align rate of 0.00005 is unedited", [](TRMelodyNote* n) { n->_setNoteCurveWideAlignRate(0.00005f); },
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedNoteCurveWideAlignRate(); }, false },
        { "the neutral attack angle is unedited", [](TRMelodyNote*) {}, [](TRMelody* m) { return m->hasSelectedNotesWithEditedAttackAngle(); },
          false },
        { "a steeper attack angle is edited", [](TRMelodyNote* n) { n->getTimeHandle()->_setManualEditedSpeedAngle(1.0); },
          [](TRMelody* m) { return m->hasSelectedNotesWithEditedAttackAngle(); }, true },
        { "an edited silence that follows the selection counts", [](TRMelodyNote*) {},
          [](TRMelody* m) {
              // Index 2 is the silence after the selection; a formant of 0.5 there makes the
              // selection count as edited.
              noteAt(m->getMelodyNotes(), 2)->_setFormant(0.5f);
              return m->hasSelectedNotesWithEditedFormant();
          },
          true },
        { "an edited note outside the selection does not", [](TRMelodyNote*) {},
          [](TRMelody* m) {
              // Index 3 is the sung note after the silence, outside the selection.
              noteAt(m->getMelodyNotes(), 3)->_setFormant(0.5f);
              return m->hasSelectedNotesWithEditedFormant();
          },
          false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        buildSelection();
        // The edit targets the same note in every case; the predicate lambdas reach the other
        // notes.
        c.edit(note(1));
        EXPECT_EQ(c.edited(melody), c.expected);
        select({});
        // Clearing the selection must silence each predicate even though the edited values are
        // still there.
        EXPECT_FALSE(c.edited(melody)) << "nothing selected";
    }
}

// Decides whether a pitch reset also resets formants, by comparing the formant shift with the
// pitch shift and the follow ratio.
TEST_F(TRMelodyResetsTest, APitchResetTakesFormantsAlongThatFollowedThePitch)
{
    struct Case {
        const char* what;
        // Formant shift in cents. It is turned into a ratio as 2^(cents/1200), so 190 cents gives
        // about 1.116.
        float formantCents;
        // Passed to resetPitchOfNotes.
        float followRatio;
        // Whether note 0's formant must be back at 0 cents after the reset.
        bool formantsReset;
    };
    // r is formant cents over pitch cents. 190/200 = 0.95 is reset at a follow ratio of 1.0.
    // 100/200 = 0.5 is not reset at 1.0 but is reset at 0.5. A negative r is not reset, and a
    // follow ratio of 0 turns the check off.
    const Case cases[] {
        { "190 cents of formant for 200 of pitch, r = 0.95", 190.0f, 1.0f, true },
        { "100 cents of formant for 200 of pitch, r = 0.5", 100.0f, 1.0f, false },
        { "r = 0.5 against a follow ratio of 0.5", 100.0f, 0.5f, true },
        { "formants shifted against the pitch", -190.0f, 1.0f, false },
        { "no follow ratio, no check", 190.0f, 0.0f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        buildSelection();
        for (int32_t i = 0; i < 2; i++) {
            // Both selected notes are raised 200 cents, so the pitch shift in r is always 200.
            note(i)->_setPitchOffset(200.0f);
            note(i)->_setFormant(static_cast<float>(std::pow(2.0, c.formantCents / 1200.0)));
        }
        melody->forgetHistory();
        // The reset is given an explicit list of notes rather than the selection.
        melody->resetPitchOfNotes(notesAt({ 0, 1 }), c.followRatio);
        // Notes 0 and 1 drop back to their base pitches. Index 2 (silence) and index 3 keep
        // theirs, whatever the formant outcome.
        expectValuesNear(pitches(), { 6000.0f, 6200.0f, 6000.0f, 6400.0f }, 0.001f);
        EXPECT_NEAR(formantCents(0), c.formantsReset ? 0.0f : c.formantCents, 0.01f);
        // One undo restores both the pitch offset and the formant, so a formant reset taken along
        // with the pitch is part of the same step.
        melody->undo();
        EXPECT_FLOAT_EQ(note(0)->getPitchOffset(), 200.0f);
        EXPECT_NEAR(formantCents(1), c.formantCents, 0.01f);
    }
}

// Groups the alignment rates and the pitch transition with the pitch, and leaves amplitude outside
// the group.
TEST_F(TRMelodyResetsTest, PitchRelatedChangesResetTogether)
{
    buildSelection();
    note(0)->_setPitchOffset(-50.0f);
    note(0)->_setNoteCurveAlignRate(0.5f);
    note(0)->_setNoteCurveWideAlignRate(0.5f);
    note(0)->_setPitchTransition(3.0f);
    note(0)->_setAmplitude(0.5f);
    // A follow ratio of 0 keeps the formant check off, as in the previous test's last case.
    melody->resetPitchRelatedChangesOfNotes(notesAt({ 0 }), 0.0f);
    // With the -50 cent offset gone, the pitch is back at its base of 6000.
    EXPECT_FLOAT_EQ(note(0)->getPitch(), 6000.0f);
    EXPECT_FLOAT_EQ(note(0)->getNoteCurveAlignRate(), 1.0f);
    EXPECT_FLOAT_EQ(note(0)->getNoteCurveWideAlignRate(), 0.0f);
    EXPECT_FLOAT_EQ(note(0)->getPitchTransition(), 1.0f);
    // Amplitude keeps its edited 0.5.
    EXPECT_FLOAT_EQ(note(0)->getAmplitude(), 0.5f) << "not a pitch change";
    // A null list and an empty list are only called; nothing is expected of them beyond returning.
    melody->resetPitchOfNotes(nullptr, 1.0f);
    melody->resetPitchRelatedChangesOfNotes(QFAutorelease(QFNew<QFList>()), 1.0f);
}

// The state reads -1 with nothing selected, 0 when no counted note wants a transition, 1 when all
// do, and 2 when mixed.
TEST_F(TRMelodyResetsTest, TheWantsTransitionStateIsCommonMixedOrNone)
{
    // Index 3 is a silence that ends the first segment's run of sung notes, and index 4 starts a
    // segment of its own.
    build({ sung(6000.0f), sung(6200.0f), sung(6400.0f), silence(), sungInNewSegment(6500.0f) });
    // All flags start false, so every later true comes from the calls under test.
    for (int32_t i = 0; i < 5; i++)
        note(i)->_setWantsPitchTransition(false);
    // Cleared so that the undo below reverts only the setter call.
    melody->forgetHistory();
    select({});
    EXPECT_EQ(melody->getWantsPitchTransitionStateOfSelectedNotes(), -1);
    select({ 0 });
    EXPECT_EQ(melody->getWantsPitchTransitionStateOfSelectedNotes(), 0);
    // No note in the melody wants a transition yet.
    EXPECT_FALSE(melody->hasNotesWantingPitchTransition());

    select({ 0, 1 });
    // The setter acts on the selection, notes 0 and 1.
    melody->setWantsPitchTransitionOfSelectedNotes(true);
    EXPECT_TRUE(note(0)->wantsPitchTransition());
    EXPECT_TRUE(note(1)->wantsPitchTransition());
    EXPECT_EQ(melody->getWantsPitchTransitionStateOfSelectedNotes(), 1);
    // One undo reverts both notes; note 1 is checked.
    melody->undo();
    EXPECT_FALSE(note(1)->wantsPitchTransition());

    note(0)->_setWantsPitchTransition(true);
    note(1)->_setWantsPitchTransition(false);
    // One true and one false among the selected notes gives the mixed state.
    EXPECT_EQ(melody->getWantsPitchTransitionStateOfSelectedNotes(), 2);
    // Note 2 is followed by a silence: it has no transition, so its flag does not count.
    note(1)->_setWantsPitchTransition(true);
    note(2)->_setWantsPitchTransition(false);
    select({ 0, 1, 2 });
    // Notes 0 and 1 are true and note 2 is false but not counted, so the state reads as all (1).
    EXPECT_EQ(melody->getWantsPitchTransitionStateOfSelectedNotes(), 1);
    EXPECT_TRUE(melody->hasNotesWantingPitchTransition());
    select({ 0, 1 });
    // Notes 0 and 1 were the only ones left wanting a transition, so clearing them leaves none in
    // the melody.
    melody->setWantsPitchTransitionOfSelectedNotes(false);
    EXPECT_FALSE(melody->hasNotesWantingPitchTransition());
}

} // namespace FENNIC_TEST_UNIT
