// Where a note's pitch lies in a tone scale and how it moves by cents and steps: the display
// pitch, steps of every kind, assignment to steps and their fit, shifts and transpositions.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "TRNoteTestSupport.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Steps of the default scale, C major in equal temperament: 60 is middle C at 6000 cents.
constexpr int32_t kC = 60;
constexpr int32_t kCSharp = 61;
constexpr int32_t kD = 62;

class TRMelodyNotePitchTest : public TRNoteFixture {
protected:
    /** Notes of a tonal melody in one segment, one per centre, a second apart. */
    void makeTonalNotes(std::initializer_list<float> centres)
    {
        std::vector<TRNoteSpan> spans;
        for (size_t i = 0; i < centres.size(); i++)
            spans.push_back({ 1.0 + i, 1.9 + i });
        makeSegment(melody, makeDetectedWave(10.0), spans);
        int32_t i = 0;
        for (float centre : centres)
            note(i++)->_setOrigPitchCenter(centre);
        melody->_setNotesHaveTonalMeaning(true);
        for (int32_t k = 0; k < i; k++)
            note(k)->updatePitchDiffToAssignedPitch(nullptr);
        melody->forgetHistory();
    }
};

} // namespace

TEST_F(TRMelodyNotePitchTest, ASilenceOfATonalMelodyShowsTheNearestSoundNoteOfItsSegment)
{
    makeTonalNotes({ 6000.0f, 5000.0f, 6200.0f });
    note(1)->_setNoteType(TRMelodyNote::kSilenceNote);
    note(0)->_setPitchOffset(30.0f);
    EXPECT_FLOAT_EQ(note(1)->getDisplayPitch(), 6030.0f);
    EXPECT_FLOAT_EQ(note(2)->getDisplayPitch(), 6200.0f);
    // As first note it looks forward, past a noise note.
    note(0)->_setNoteType(TRMelodyNote::kNoiseNote);
    EXPECT_FLOAT_EQ(note(0)->getDisplayPitch(), 6200.0f);
    EXPECT_FLOAT_EQ(note(1)->getDisplayPitch(), 6200.0f);
    // With no sound note at all it shows its own pitch.
    note(2)->_setNoteType(TRMelodyNote::kSilenceNote);
    EXPECT_FLOAT_EQ(note(1)->getDisplayPitch(), 5000.0f);
}

TEST_F(TRMelodyNotePitchTest, ANoteWithoutTonalMeaningShowsItsReferencePitchRoundedDownToASemitone)
{
    makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 2.0 } });
    TRMelodyNote* n = note(0);
    n->_setOrigPitchCenter(6543.0f);
    n->_setPitchOffset(30.0f);
    n->_setPitchCorrection(-10.0f);
    struct Case {
        float reference;
        float shown;
    };
    // 130.8128 Hz is 4800 cents; just below a semitone rounds down, a pitch below 0 towards
    // zero; a reference that is no frequency counts as 100 Hz.
    const Case cases[] { { 130.8128f, 4820.0f }, { 138.0f, 4820.0f }, { 138.6f, 4920.0f }, { 4.0f, -1180.0f }, { 0.0f, 4320.0f } };
    for (const Case& c : cases) {
        melody->setReferenceFrequency(c.reference);
        EXPECT_FLOAT_EQ(n->getDisplayPitch(), c.shown) << c.reference;
    }
    // A display centre of its own wins; the step follows the shown pitch.
    n->_setOrigDisplayPitchCenter(5000.0f);
    EXPECT_FLOAT_EQ(n->getDisplayPitch(), 5020.0f);
    EXPECT_EQ(n->getStep(0, nullptr), 50);
    // Without melody the mean pitch of a wave whose notes have no tonal meaning is the reference.
    TRSourceWave* wave = makeDetectedWave(5.0);
    wave->getDetectSoundfileParameters()->setNotesHaveTonalMeaning(TRDetectSoundfileParameters::kNo);
    wave->setMeanPitchFrequency(261.6256f);
    QFScopedRelease<TRMelodyNote> loose(QFNew<TRMelodyNote>());
    wave->addNote(loose.get());
    loose->_setPitchOffset(20.0f);
    EXPECT_FLOAT_EQ(loose->getDisplayPitch(), 6020.0f);
}

TEST_F(TRMelodyNotePitchTest, KindsChooseTheOffsetPartAndTheStepsSearched)
{
    makeTonalNotes({ 6000.0f });
    TRMelodyNote* n = note(0);
    n->_setPitchOffset(100.0f);
    n->_setPitchCorrection(100.0f);
    struct Case {
        int32_t kind;
        int32_t step;
    };
    // Offset alone: 6100, between C and D in C major; with the correction 6200.
    const Case cases[] { { 0, kCSharp }, { 1, kCSharp }, { 7, kCSharp }, { 2, kC }, { 3, kD }, { -1, kD }, { 4, kD } };
    for (const Case& c : cases)
        EXPECT_EQ(n->getStep(c.kind, nullptr), c.step) << c.kind;
    // Of two equally near used steps the lower wins.
    EXPECT_FLOAT_EQ(n->getStepPitch(2, nullptr), 6000.0f);
    EXPECT_FLOAT_EQ(n->getStepPitch(4, nullptr), 6200.0f);
    // The step pitch includes the scale's tuning.
    WBToneScale* tuned = QFAutorelease(static_cast<WBToneScale*>(WBToneScale::getDefaultToneScale()->copy()));
    tuned->_setTuningOffset(-15.0f);
    EXPECT_FLOAT_EQ(n->getStepPitch(0, tuned), 6085.0f);
}

TEST_F(TRMelodyNotePitchTest, AnAssignCorrectionPullsPitchesNearTheCentreOntoTheAssignedStep)
{
    makeTonalNotes({ 6040.0f });
    TRMelodyNote* n = note(0);
    struct Case {
        float centre;
        float assignCorrection;
        float pitch; // centre + offset
        int32_t step;
    };
    // Up from 6040 by 30: pitches strictly between 6030 and 6070 take C sharp; down from 6060 by
    // 30 the window runs from 6030 to 6070 and gives C.
    const Case cases[] {
        { 6040.0f, 30.0f, 6029.0f, kC },       { 6040.0f, 30.0f, 6030.0f, kC },       { 6040.0f, 30.0f, 6031.0f, kCSharp },
        { 6040.0f, 30.0f, 6040.0f, kCSharp },  { 6040.0f, 30.0f, 6049.0f, kCSharp },  { 6040.0f, 30.0f, 6069.0f, kCSharp },
        { 6040.0f, 30.0f, 6070.0f, kCSharp },  { 6040.0f, 0.0f, 6040.0f, kC },        { 6060.0f, -30.0f, 6060.0f, kC },
        { 6060.0f, -30.0f, 6069.0f, kC },      { 6060.0f, -30.0f, 6070.0f, kCSharp }, { 6060.0f, 0.0f, 6060.0f, kCSharp },
    };
    for (const Case& c : cases) {
        n->_setOrigPitchCenter(c.centre);
        n->_setAssignCorrection(c.assignCorrection);
        n->_setPitchOffset(c.pitch - c.centre);
        EXPECT_EQ(n->getStep(0, nullptr), c.step) << c.centre << " " << c.assignCorrection << " " << c.pitch;
    }
}

TEST_F(TRMelodyNotePitchTest, ANoteIsAssignedToTheUsedStepWhenItLiesNearTheMidpoint)
{
    makeTonalNotes({ 6140.0f, 6140.0f });
    // Nearest C sharp, nearest used D; their midpoint is 6150.
    note(0)->assignToneScaleStep(nullptr, nullptr, false, 20.0f);
    EXPECT_FLOAT_EQ(note(0)->getAssignCorrection(), 20.0f);
    EXPECT_EQ(note(0)->getStep(0, nullptr), kD);
    EXPECT_FLOAT_EQ(note(0)->getCurrentPitchDiffToAssignedPitch(), -60.0f);
    EXPECT_FALSE(note(0)->isNoteAssignedManually());
    EXPECT_FLOAT_EQ(note(0)->getStepFitQuality(nullptr), 0.0f);

    note(1)->assignToneScaleStep(nullptr, nullptr, false, 5.0f);
    EXPECT_FLOAT_EQ(note(1)->getAssignCorrection(), 0.0f);
    EXPECT_EQ(note(1)->getStep(0, nullptr), kCSharp);
    EXPECT_FLOAT_EQ(note(1)->getCurrentPitchDiffToAssignedPitch(), 40.0f);
    EXPECT_FLOAT_EQ(note(1)->getStepFitQuality(nullptr), 0.2f);

    // Down by hand: the correction lands ten cents inside the lower step's half.
    note(1)->assignToStep(nullptr, kC, true);
    EXPECT_FLOAT_EQ(note(1)->getAssignCorrection(), 6050.0f - 6140.0f - 10.0f);
    EXPECT_EQ(note(1)->getStep(0, nullptr), kC);
    EXPECT_TRUE(note(1)->isNoteAssignedManually());
    EXPECT_FLOAT_EQ(note(1)->getStepFitQuality(nullptr), 1.0f);
    // Forced, a manual note keeps its flag and takes the step the previous scale gave it.
    note(1)->assignToneScaleStep(nullptr, WBToneScale::getDefaultToneScale(), true, 20.0f);
    EXPECT_EQ(note(1)->getStep(0, nullptr), kC);
    EXPECT_TRUE(note(1)->isNoteAssignedManually());
    note(1)->_setNoteType(TRMelodyNote::kSilenceNote);
    EXPECT_FLOAT_EQ(note(1)->getStepFitQuality(nullptr), 0.0f);
}

TEST_F(TRMelodyNotePitchTest, ShiftsStayWithinTheRangeAndSnapToStepsByKind)
{
    makeTonalNotes({ 3000.0f, 6000.0f, 6400.0f, 6000.0f });
    EXPECT_TRUE(note(0)->shiftPitchBy(-20000.0f, 0, false, nullptr));
    EXPECT_FLOAT_EQ(note(0)->getPitch(), 0.0f);
    EXPECT_FALSE(note(0)->shiftPitchBy(-5.0f, 0, false, nullptr));
    EXPECT_TRUE(note(0)->shiftPitchBy(20000.0f, 0, false, nullptr));
    EXPECT_FLOAT_EQ(note(0)->getPitch(), 13200.0f);

    // Kind 3: the played pitch stays on a step until the hand has moved past half of the next.
    TRMelodyNote* n = note(1);
    EXPECT_FALSE(n->shiftPitchBy(40.0f, 3, false, nullptr));
    EXPECT_FLOAT_EQ(n->getPitch(), 6000.0f);
    EXPECT_TRUE(n->shiftPitchBy(20.0f, 3, false, nullptr));
    EXPECT_FLOAT_EQ(n->getPitch(), 6100.0f);
    EXPECT_FLOAT_EQ(n->getPitchOffset(), 60.0f);
    // A shift of an octave lands an octave up, on the step.
    EXPECT_TRUE(n->shiftPitchBy(1140.0f, 3, false, nullptr));
    EXPECT_FLOAT_EQ(n->getPitch(), 7200.0f);

    // Kind 4 keeps to the key: from E the next used step up is F, from F it is G.
    TRMelodyNote* e = note(2);
    EXPECT_TRUE(e->shiftPitchBy(60.0f, 4, false, nullptr));
    EXPECT_FLOAT_EQ(e->getPitch(), 6500.0f);
    EXPECT_FALSE(e->shiftPitchBy(60.0f, 4, false, nullptr));
    EXPECT_FLOAT_EQ(e->getPitch(), 6500.0f);

    // Kind 1 sits on the nearest step of the moved pitch; kind 2 on the nearest used one.
    TRMelodyNote* c = note(3);
    EXPECT_TRUE(c->shiftPitchBy(130.0f, 1, false, nullptr));
    EXPECT_FLOAT_EQ(c->getPitch(), 6100.0f);
    EXPECT_FLOAT_EQ(c->getPitchCorrection(), -30.0f);
    EXPECT_TRUE(c->shiftPitchBy(0.0f, 2, false, nullptr));
    EXPECT_FLOAT_EQ(c->getPitch(), 6200.0f);
}

TEST_F(TRMelodyNotePitchTest, TranspositionsBySteps)
{
    struct Case {
        const char* what;
        float pitch;
        float difference;
        int32_t steps;
        int32_t kind;
        bool respectKey;
        float expected;
    };
    const Case cases[] {
        { "kind 0 by semitones", 6010.0f, 10.0f, 3, 0, false, 6300.0f },
        { "kind 2 in the key", 6400.0f, 0.0f, 1, 2, false, 6500.0f },
        { "kind 2 down in the key", 6400.0f, 0.0f, -2, 2, false, 6200.0f },
        { "kind 2 from outside the key, key ignored", 6100.0f, 0.0f, 2, 2, false, 6400.0f },
        { "kind 2 from outside the key, key respected", 6100.0f, 0.0f, 2, 2, true, 6300.0f },
        { "kind 3 keeps the difference", 6610.0f, 10.0f, 2, 3, false, 6810.0f },
        { "kind 4 by used steps", 6610.0f, 10.0f, 2, 4, false, 6910.0f },
        { "kind 4 down by used steps", 6410.0f, 10.0f, -2, 4, false, 6210.0f },
        { "kind 4 from outside the key, key respected", 6610.0f, 10.0f, 2, 4, true, 6810.0f },
        { "no steps", 6610.0f, 10.0f, 0, 4, false, 6610.0f },
    };
    for (const Case& c : cases) {
        QFScopedRelease<TRTestMelody> own(QFNew<TRTestMelody>());
        makeSegment(own.get(), makeDetectedWave(5.0), { { 1.0, 2.0 } });
        own->_setNotesHaveTonalMeaning(true);
        TRMelodyNote* n = noteAt(own->getMelodyNotes(), 0);
        // Offset and correction fold into the offset first; the centre names the assigned step.
        n->_setOrigPitchCenter(c.pitch - 5.0f);
        n->_setPitchOffset(20.0f);
        n->_setPitchCorrection(-15.0f);
        n->_setCurrentPitchDiffToAssignedPitch(c.difference);
        n->transposeBySteps(nullptr, c.steps, c.kind, c.respectKey);
        EXPECT_FLOAT_EQ(n->getPitch(), c.expected) << c.what;
        if (c.steps != 0) {
            EXPECT_FLOAT_EQ(n->getPitchCorrection(), 0.0f) << c.what;
        }
        own->forgetHistory();
    }
}

TEST_F(TRMelodyNotePitchTest, SetPitchToClampsAndUpdatesTheDifferenceOnlyWithAScale)
{
    makeTonalNotes({ 6000.0f });
    TRMelodyNote* n = note(0);
    n->setPitchTo(WBToneScale::getDefaultToneScale(), 7230.0f, true);
    EXPECT_FLOAT_EQ(n->getPitch(), 7230.0f);
    EXPECT_FLOAT_EQ(n->getPitchOffset(), 1230.0f);
    EXPECT_FLOAT_EQ(n->getCurrentPitchDiffToAssignedPitch(), 30.0f);
    n->setPitchTo(nullptr, -50.0f, true);
    EXPECT_FLOAT_EQ(n->getPitch(), 0.0f);
    // Without a scale the difference is left as it was.
    EXPECT_FLOAT_EQ(n->getCurrentPitchDiffToAssignedPitch(), 30.0f);
    n->setPitchTo(nullptr, std::nanf(""), true);
    EXPECT_FLOAT_EQ(n->getPitch(), 0.0f);
}

TEST_F(TRMelodyNotePitchTest, TonalMeaningComesFromTheMelodyElseFromADetectedWave)
{
    makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 2.0 } });
    TRMelodyNote* n = note(0);
    EXPECT_FALSE(n->hasTonalMeaning());
    melody->_setNotesHaveTonalMeaning(true);
    EXPECT_TRUE(n->hasTonalMeaning());
    melody->undo();
    EXPECT_FALSE(melody->notesHaveTonalMeaning());

    QFScopedRelease<TRMelodyNote> loose(QFNew<TRMelodyNote>());
    EXPECT_FALSE(loose->hasTonalMeaning());
    TRSourceWave* wave = makeDetectedWave(5.0);
    wave->addNote(loose.get());
    wave->getDetectSoundfileParameters()->setNotesHaveTonalMeaning(TRDetectSoundfileParameters::kYes);
    EXPECT_TRUE(loose->hasTonalMeaning());
    wave->getDetectSoundfileParameters()->setNotesHaveTonalMeaning(TRDetectSoundfileParameters::kNo);
    EXPECT_FALSE(loose->hasTonalMeaning());
    wave->getDetectSoundfileParameters()->setNotesHaveTonalMeaning(TRDetectSoundfileParameters::kYes);
    wave->setDetected(false);
    EXPECT_FALSE(loose->hasTonalMeaning());
}

TEST_F(TRMelodyNotePitchTest, ADetectedNoteKnowsHowFarItLiesFromItsStep)
{
    TRSourceWave* wave = makeDetectedWave(5.0);
    wave->getDetectSoundfileParameters()->setNotesHaveTonalMeaning(TRDetectSoundfileParameters::kYes);
    QFScopedRelease<TRMelodyNote> detected(QFNew<TRMelodyNote>());
    wave->addNote(detected.get());
    detected->initWithDetectedValues(6040.0f, 1.0, 1.0, 2.0);
    EXPECT_FLOAT_EQ(detected->getCurrentPitchDiffToAssignedPitch(), 40.0f);
    detected->_setPitchOffset(-80.0f);
    detected->resetEditValues();
    EXPECT_FLOAT_EQ(detected->getPitchOffset(), 0.0f);
    EXPECT_FLOAT_EQ(detected->getCurrentPitchDiffToAssignedPitch(), 40.0f);
}

TEST_F(TRMelodyNotePitchTest, TheAssignedStepIsLookedUpInTheSourceWavesKey)
{
    makeTonalNotes({ 6100.0f });
    TRMelodyNote* n = note(0);
    EXPECT_FALSE(n->isAssignedStepInKey());
    n->_setAssignCorrection(60.0f);
    EXPECT_TRUE(n->isAssignedStepInKey());
    // A key in D major has C sharp.
    n->_setAssignCorrection(0.0f);
    n->getSourceWave()->getToneScale()->setKeyBaseNote(2);
    EXPECT_TRUE(n->isAssignedStepInKey());
}

} // namespace FENNIC_TEST_UNIT
