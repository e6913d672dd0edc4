// The pitch-related edits of a melody: shifts with a formant share, the range edits, the
// alternating and random moves, offsets and centres, the melody-wide ratios and their bake.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "QFFoundation/Objects/QFRandom.h"
#include "TRMelodyEditTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Non-finite inputs: several edits below are expected to refuse them and leave the notes as they
// were.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Adds nothing to TRMelodyEditFixture, whose helpers these tests call.
class TRMelodyPitchEditsTest : public TRMelodyEditFixture {
};

} // namespace

TEST_F(TRMelodyPitchEditsTest, AShiftTakesTheFormantAlongOnlyAboveTheThresholdShare)
{
    // One shift per case: changed is the expected return, and pitchMove and formantMove are the
    // cents both notes are expected to move by.
    struct Case {
        const char* what;
        float cents;
        float share;
        bool changed;
        float pitchMove;
        float formantMove;
    };
    // The formant follows by share times cents, so 0.5 of 200 is 100. A share of 0.001 or less is
    // not applied, while 0.0011 makes the call report a change even with no move.
    const Case cases[] {
        { "no share", 100.0f, 0.0f, true, 100.0f, 0.0f },
        { "a share at the threshold leaves the formant", 100.0f, 0.001f, true, 100.0f, 0.0f },
        { "a share above it counts as a change even without a move", 0.0f, 0.0011f, true, 0.0f, 0.0f },
        { "half the pitch move", 200.0f, 0.5f, true, 200.0f, 100.0f },
        { "a move of nothing changes nothing", 0.0f, 0.0f, false, 0.0f, 0.0f },
        { "a shift that is not a number", kNaN, 0.5f, false, 0.0f, 0.0f },
        { "an infinite shift", kInfinity, 0.0f, false, 0.0f, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // renew and build start each case from fresh notes at 6000 and 6400, so no case inherits
        // the moves of the one before.
        renew();
        build({ sung(6000.0f), sung(6400.0f) });
        const bool changed = melody->shiftPitchOfNotes(allNotes(), c.cents, 0, false, nullptr, c.share);
        EXPECT_EQ(changed, c.changed);
        expectValuesNear(pitches(), { 6000.0f + c.pitchMove, 6400.0f + c.pitchMove }, 0.01f);
        // Formant moves are checked more loosely, to 0.05 cents, than the pitches.
        EXPECT_NEAR(formantCents(0), c.formantMove, 0.05f);
        EXPECT_NEAR(formantCents(1), c.formantMove, 0.05f);
    }
    // These calls refuse the note list itself: with no notes to move, the call reports no change
    // even for a nonzero shift.
    renew();
    build({ sung(6000.0f) });
    EXPECT_FALSE(melody->shiftPitchOfNotes(QFAutorelease(QFNew<QFList>()), 100.0f, 0, false, nullptr, 0.0f)) << "an empty list";
    EXPECT_FALSE(melody->shiftPitchOfNotes(nullptr, 100.0f, 0, false, nullptr, 0.0f)) << "no list";
}

TEST_F(TRMelodyPitchEditsTest, RangeEditsWorkAroundTheMiddleOfTheDisplayPitches)
{
    struct Case {
        const char* what;
        std::vector<float> before;
        // A captureless lambda, so it converts to this plain function pointer.
        void (*edit)(TRMelody*, QFList*);
        std::vector<float> after;
    };
    // The middle is halfway between the lowest and highest pitch: for 6000, 6100 and 6600 it is
    // 6300, so 6100 mirrors to 2 × 6300 − 6100 = 6500. A spread of 100 moves each note by 100 ×
    // (pitch − middle) / half range: with middle 6200 and half range 200, 6000 goes to 5900 and
    // 6400 to 6500. With one shared pitch the half range of 0 is held at 1, and every distance to
    // the middle is 0.
    const Case cases[] {
        { "mirrored", { 6000.0f, 6400.0f }, [](TRMelody* m, QFList* n) { m->invertPitchOfNotes(n); }, { 6400.0f, 6000.0f } },
        { "mirrored around an uneven middle", { 6000.0f, 6100.0f, 6600.0f },
          [](TRMelody* m, QFList* n) { m->invertPitchOfNotes(n); }, { 6600.0f, 6500.0f, 6000.0f } },
        { "flattened onto the middle", { 6000.0f, 6300.0f, 6800.0f }, [](TRMelody* m, QFList* n) { m->flattenPitchOfNotes(n, 0); },
          { 6400.0f, 6400.0f, 6400.0f } },
        { "spread by 100 cents at the ends", { 6000.0f, 6200.0f, 6400.0f },
          [](TRMelody* m, QFList* n) { m->scalePitchRangeOfNotes(n, 100.0f, 0); }, { 5900.0f, 6200.0f, 6500.0f } },
        { "one shared pitch divides by the floor of 1 and moves nothing", { 6100.0f, 6100.0f },
          [](TRMelody* m, QFList* n) { m->scalePitchRangeOfNotes(n, 300.0f, 0); }, { 6100.0f, 6100.0f } },
        { "a spread that is not a number", { 6000.0f, 6400.0f }, [](TRMelody* m, QFList* n) { m->scalePitchRangeOfNotes(n, kNaN, 0); },
          { 6000.0f, 6400.0f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        std::vector<TREditNote> notes;
        // One sung note per pitch, in order, so after[i] is the expected pitch of note i.
        for (float pitch : c.before)
            notes.push_back(sung(pitch));
        build(notes);
        c.edit(melody, allNotes());
        expectValuesNear(pitches(), c.after, 0.01f);
    }
}

TEST_F(TRMelodyPitchEditsTest, AlternationFlipsFromNoteToNoteAndAnOpenSignFromCallToCall)
{
    build({ sung(6000.0f), sung(6000.0f), sung(6000.0f) });
    WBToneScale* chromatic = editScale("111111111111", 0);
    // With direction 1 the first note goes up and each next note the other way: 6200, 5800, 6200.
    melody->alternatePitchOfNotes(chromatic, allNotes(), 200.0f, 1);
    expectValuesNear(pitches(), { 6200.0f, 5800.0f, 6200.0f }, 0.01f);

    // A direction of 0 leaves the sign open, so the test reads which way the first note went
    // instead of assuming it.
    melody->alternatePitchOfNotes(chromatic, allNotes(), 100.0f, 0);
    const float firstDirection = note(0)->getPitch() > 6200.0f ? 1.0f : -1.0f;
    expectValuesNear(pitches(), { 6200.0f + firstDirection * 100.0f, 5800.0f - firstDirection * 100.0f, 6200.0f + firstDirection * 100.0f },
                     0.01f);
    const std::vector<float> afterFirst = pitches();
    // A second open call goes the other way from the first, which brings each note back by 100.
    melody->alternatePitchOfNotes(chromatic, allNotes(), 100.0f, 0);
    expectValuesNear(pitches(), { afterFirst[0] - firstDirection * 100.0f, afterFirst[1] + firstDirection * 100.0f,
                                  afterFirst[2] - firstDirection * 100.0f },
                     0.01f);
}

TEST_F(TRMelodyPitchEditsTest, RandomPitchDrawsDirectionThenAmountPerNoteFromTheSeed)
{
    build({ sung(6000.0f), sung(6000.0f), sung(6000.0f), sung(6000.0f), sung(6000.0f), sung(6000.0f), sung(6000.0f), sung(6000.0f) });
    // Seeding makes the draws repeatable. Each note takes two draws, first its direction and then
    // its amount.
    QFSeedRandom(1);
    melody->randomizePitchOfNotes(allNotes(), 100.0f, 0);
    // The first six numbers of seed 1, in pairs of direction and amount.
    const double draws[] { 41, 18467, 6334, 26500, 19169, 15724 };
    for (int32_t i = 0; i < 3; i++) {
        // A draw below half of 32767 sends the note down, and the amount lies between half the
        // width and the full 100 cents. For note 0, 41 sends it down and 18467 gives 50 + 0.5636 ×
        // 50 ≈ 78.18, which puts it at about 5921.82.
        const double direction = draws[2 * i] / 32767.0 < 0.5 ? -1.0 : 1.0;
        EXPECT_NEAR(note(i)->getPitch() - 6000.0f, direction * (50.0 + draws[2 * i + 1] / 32767.0 * 50.0), 0.01) << i;
    }
    // All eight notes, not only the three traced above, must move by 50 to 100 cents.
    for (int32_t i = 0; i < 8; i++) {
        const float shift = std::fabs(note(i)->getPitch() - 6000.0f);
        EXPECT_GE(shift, 50.0f - 0.01f) << i;
        EXPECT_LE(shift, 100.0f + 0.01f) << i;
    }
}

TEST_F(TRMelodyPitchEditsTest, StepEditsPutNotesOnTheStepsOfTheScale)
{
    WBToneScale* major = editScale(kEditMajor, 0);
    build({ sung(6030.0f), sung(6170.0f), sung(6480.0f) });
    // A missing scale or a missing note list makes the snap report failure.
    EXPECT_FALSE(melody->snapNotesToSteps(nullptr, allNotes(), 0, 0.0f)) << "no scale";
    EXPECT_FALSE(melody->snapNotesToSteps(major, nullptr, 0, 0.0f)) << "no notes";
    // Each pitch goes to the nearest step of the major scale: 6030 to 6000, 6170 to 6200 and 6480
    // to 6500.
    EXPECT_TRUE(melody->snapNotesToSteps(major, allNotes(), 2, 0.0f));
    expectValuesNear(pitches(), { 6000.0f, 6200.0f, 6500.0f }, 0.01f);

    melody->setNotesToStep(notesAt({ 0, 2 }), 67);
    // 67 steps: five octaves and seven semitones above step 0 of the melody's scale.
    expectValuesNear(pitches(), { 6700.0f, 6200.0f, 6700.0f }, 0.01f);
    melody->setNotesToStep(notesAt({ 1 }), -5);
    EXPECT_NEAR(note(1)->getPitch(), 0.0f, 0.01f) << "a step below 0 lies below the lowest pitch, which holds it";
}

TEST_F(TRMelodyPitchEditsTest, OffsetsFoldNormalizeAndFollowANewCentre)
{
    build({ sung(6000.0f), sung(6240.0f) });
    // An offset of 30 and a correction of −10 fold into an offset of 20, and the correction is
    // cleared.
    note(0)->_setPitchOffset(30.0f);
    note(0)->_setPitchCorrection(-10.0f);
    melody->applyPitchCorrectionToPitchOffset();
    EXPECT_FLOAT_EQ(note(0)->getPitchOffset(), 20.0f);
    EXPECT_FLOAT_EQ(note(0)->getPitchCorrection(), 0.0f);

    // Without moving notes, normalizing clears the offset but keeps what is heard. Note 1 stays 40
    // cents above its assigned pitch, 6240 against 6200.
    melody->normalizePitchOffsets(false);
    EXPECT_FLOAT_EQ(note(0)->getPitchOffset(), 0.0f);
    expectValuesNear(pitches(), { 6000.0f, 6240.0f }, 0.01f);
    EXPECT_NEAR(note(1)->getCurrentPitchDiffToAssignedPitch(), 40.0f, 0.01f);

    // With true the notes move as well, which brings note 1 onto its assigned 6200.
    melody->normalizePitchOffsets(true);
    expectValuesNear(pitches(), { 6000.0f, 6200.0f }, 0.01f);

    select({ 0 });
    // Only the selected note's centre moves, by 30 from 6000 to 6030, and it is flagged as set by
    // hand.
    melody->reassignOrigPitchCenters(30.0f);
    EXPECT_FLOAT_EQ(note(0)->getOrigPitchCenter(), 6030.0f);
    EXPECT_TRUE(note(0)->isOrigPitchCenterWasEditedManually());
    EXPECT_NEAR(note(0)->getPitch(), 6000.0f, 0.01f) << "the note is still heard on its step";
    EXPECT_FLOAT_EQ(note(1)->getOrigPitchCenter(), 6240.0f) << "unselected";
}

TEST_F(TRMelodyPitchEditsTest, PitchCorrectionPullsTowardsTheStepByTheCentreAmount)
{
    build({ sung(6040.0f), sung(6180.0f) });
    // A note built outside the melody, put in the list to show that correction skips it.
    QFScopedRelease<TRMelodyNote> stranger(QFNew<TRMelodyNote>()->initWithDetectedValues(6040.0f, 0.0, 0.0, 0.5));
    QFList* notes = allNotes();
    notes->addObject(stranger.get());
    // Each note goes half the way to its step: 6040 is 40 above 6000 and drops 20, and 6180 is 20
    // below 6200 and rises 10. The second amount becomes the wide align rate.
    melody->correctPitchOfNotes(notes, 0.5f, 0.25f);
    expectValuesNear(pitches(), { 6020.0f, 6190.0f }, 0.01f);
    EXPECT_FLOAT_EQ(note(0)->getNoteCurveWideAlignRate(), 0.25f);
    EXPECT_FLOAT_EQ(stranger->getPitch(), 6040.0f) << "a note of no melody is left alone";

    // A full amount lands both notes on their steps, and a NaN amount then leaves them there.
    melody->correctPitchOfNotes(allNotes(), 1.0f, 0.0f);
    expectValuesNear(pitches(), { 6000.0f, 6200.0f }, 0.01f);
    melody->correctPitchOfNotes(allNotes(), kNaN, 0.0f);
    expectValuesNear(pitches(), { 6000.0f, 6200.0f }, 0.01f);
}

TEST_F(TRMelodyPitchEditsTest, SelectedNoteEditsKeepTheirLimits)
{
    build({ sung(6000.0f), sung(6200.0f), silence() });
    select({ 0, 1 });
    // A factor of −3 would push the amplitude below 0, so it is held at 0. The selection also
    // reaches the silence after the second note.
    melody->scaleAmplitudeOfSelectedNotes(-3.0f);
    EXPECT_FLOAT_EQ(note(0)->getAmplitude(), 0.0f) << "never below 0";
    EXPECT_FLOAT_EQ(note(2)->getAmplitude(), 0.0f) << "the silence that follows is selected too";
    melody->scaleAmplitudeOfSelectedNotes(kNaN);
    EXPECT_FLOAT_EQ(note(0)->getAmplitude(), 0.0f);

    // Toggling twice returns the notes to unmuted, whereas muting twice keeps them muted.
    melody->toggleMuteOfSelectedNotes();
    EXPECT_TRUE(note(0)->isMuted());
    melody->toggleMuteOfSelectedNotes();
    EXPECT_FALSE(note(1)->isMuted());
    melody->muteSelectedNotes();
    melody->muteSelectedNotes();
    EXPECT_TRUE(note(1)->isMuted());

    melody->setNoteCurveWideAlignRateOfSelectedNotes(0.5f);
    // 0.5 − 0.2 = 0.3. On the other rate 0.5 + 0.25 = 0.75, and the infinite change after it is
    // ignored.
    melody->decreaseNoteCurveWideAlignRateOfSelectedNotes(0.2f);
    EXPECT_FLOAT_EQ(note(0)->getNoteCurveWideAlignRate(), 0.3f);
    melody->setNoteCurveAlignRateOfSelectedNotes(0.5f);
    melody->changeNoteCurveAlignRateOfSelectedNotes(0.25f);
    melody->changeNoteCurveAlignRateOfSelectedNotes(kInfinity);
    EXPECT_FLOAT_EQ(note(1)->getNoteCurveAlignRate(), 0.75f);

    // 1200 cents is one octave, which is a formant factor of 2.
    melody->shiftFormantOfSelectedNotes(1200.0f);
    EXPECT_NEAR(note(0)->getFormant(), 2.0f, 1e-4f);

    // 15 and then +5 gives 20 on the selected notes. The silence that the amplitude edit reached
    // keeps 0 here.
    melody->setPitchDetectCorrection(15.0f);
    melody->changePitchDetectCorrection(5.0f);
    EXPECT_FLOAT_EQ(note(1)->getPitchDetectCorrection(), 20.0f);
    EXPECT_FLOAT_EQ(note(2)->getPitchDetectCorrection(), 0.0f) << "these take the selected notes alone";
}

TEST_F(TRMelodyPitchEditsTest, MediansAnswerTheirDefaultsWithoutNotes)
{
    // With no notes the medians answer 1 for formant correction and 0 for quantize ratio, and
    // silences alone give the same.
    EXPECT_FLOAT_EQ(melody->getMedianFormantCorrection(nullptr), 1.0f);
    EXPECT_EQ(melody->getMedianQuantizeRatio(nullptr), 0.0);
    build({ silence(), silence() });
    EXPECT_EQ(melody->getMedianQuantizeRatio(nullptr), 0.0) << "only silence";
    EXPECT_FLOAT_EQ(melody->getMedianFormantCorrection(nullptr), 1.0f) << "the melodic set corrects fully";
}

TEST_F(TRMelodyPitchEditsTest, ARatioThatIsNotPositiveAndFiniteIsRefused)
{
    // Each refused ratio leaves 1 in place. The accepted 1.5 enters the history, as the undo back
    // to 1 shows.
    build({ sung(6000.0f) });
    for (float ratio : { 0.0f, -1.0f, kNaN, kInfinity }) {
        EXPECT_FALSE(melody->setPitchRatio(ratio)) << ratio;
        EXPECT_FLOAT_EQ(melody->getPitchRatio(), 1.0f) << ratio;
    }
    EXPECT_TRUE(melody->setPitchRatio(1.5f));
    EXPECT_FLOAT_EQ(melody->getPitchRatio(), 1.5f);
    EXPECT_FLOAT_EQ(melody->getEffectivePitchRatio(), 1.5f) << "in no arrangement";
    melody->undo();
    EXPECT_FLOAT_EQ(melody->getPitchRatio(), 1.0f);
}

TEST_F(TRMelodyPitchEditsTest, BakingRendersTheRatiosIntoTheNotes)
{
    struct Case {
        const char* what;
        bool takesGlobal;
        float pitchRatio;
        float formantRatio;
        float globalPitch;
        bool baked;
        float cents;
        float formantCents;
    };
    // The cents are 1200 × log2 of the pitch ratio times the global pitch. 1731.234049 is 1200 /
    // ln 2, so 2 × 1.5 = 3 gives about 1901.96. A formant ratio of 0.5 is −1200 cents. A melody
    // that takes no global offsets ignores the 1.5, and a global pitch of 0 or infinity refuses
    // the bake.
    const Case cases[] {
        { "a pitch ratio of 2 is an octave", true, 2.0f, 1.0f, 1.0f, true, 1200.0f, 0.0f },
        { "the global pitch multiplies in", true, 2.0f, 0.5f, 1.5f, true, static_cast<float>(1731.234049 * std::log(3.0)), -1200.0f },
        { "a melody without the global offsets renders its own", false, 2.0f, 1.0f, 1.5f, true, 1200.0f, 0.0f },
        { "a global pitch of 0 has no logarithm", true, 2.0f, 1.0f, 0.0f, false, 0.0f, 0.0f },
        { "nor has an infinite one", true, 2.0f, 1.0f, kInfinity, false, 0.0f, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        build({ sung(6000.0f), sung(6100.0f) });
        melody->_setTakesGlobalOffsets(c.takesGlobal);
        melody->_setPitchRatio(c.pitchRatio);
        melody->_setFormantRatio(c.formantRatio);
        // Clears the history so the single undo below reverts only the bake; after a refused bake
        // there is nothing to revert.
        melody->forgetHistory();
        EXPECT_EQ(melody->bakePitchAndFormantRatio(c.globalPitch, 1.0f, 0.0, 0.0), c.baked);
        expectValuesNear(pitches(), { 6000.0f + c.cents, 6100.0f + c.cents }, 0.05f);
        EXPECT_NEAR(formantCents(1), c.formantCents, 0.05f);
        // A successful bake resets the ratio to 1, and a refused one keeps it.
        EXPECT_FLOAT_EQ(melody->getPitchRatio(), c.baked ? 1.0f : c.pitchRatio);
        melody->undo();
        expectValuesNear(pitches(), { 6000.0f, 6100.0f }, 0.001f);
        EXPECT_FLOAT_EQ(melody->getPitchRatio(), c.pitchRatio);
    }
}

TEST_F(TRMelodyPitchEditsTest, BakingARangeMovesOnlyTheNotesInIt)
{
    build({ sung(6000.0f), sung(6000.0f), sung(6000.0f), sung(6000.0f) });
    melody->_setPitchRatio(2.0f);
    // The notes lie at 1.0, 1.5, 2.0 and 2.5 s, half a second each.
    EXPECT_TRUE(melody->bakePitchAndFormantRatio(1.0f, 1.0f, 1.6, 2.4));
    // Only the notes overlapping 1.6 to 2.4 s, the second and third, rise an octave: the first
    // ends at 1.5 and the last starts at 2.5. The cases above pass 0 to 0 and move every note.
    expectValuesNear(pitches(), { 6000.0f, 7200.0f, 7200.0f, 6000.0f }, 0.05f);
}

TEST_F(TRMelodyPitchEditsTest, TheCommonDisplayPitchIsTheStepNearestTheMeanPitch)
{
    build({ sung(6010.0f), sung(6250.0f) }, false);
    // The mean of 6010 and 6250 is 6130, whose nearest step is 6100, and both notes are flattened
    // onto it.
    melody->flattenToCommonDisplayPitch();
    EXPECT_FLOAT_EQ(melody->getCommonDisplayPitch(), 6100.0f);
    expectValuesNear(pitches(), { 6100.0f, 6100.0f }, 0.01f);
}

} // namespace FENNIC_TEST_UNIT
