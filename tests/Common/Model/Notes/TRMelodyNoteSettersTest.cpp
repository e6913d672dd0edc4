// Every value of a melody note changes through its private setter, which undo and redo replay
// through the note's dispatcher; two stores of the dispatcher record nothing.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "TRNoteTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

class TRMelodyNoteSettersTest : public TRNoteFixture {
protected:
    // Calls the base SetUp first so the melody exists. Then it builds one note spanning 1.0 to 1.5
    // in its source wave and attaches the recorder only after that note is there.
    void SetUp() override
    {
        TRNoteFixture::SetUp();
        makeSegment(melody, makeDetectedWave(5.0), { { 1.0, 1.5 } });
        recorder = QFNew<TRKindRecorder>();
        note(0)->addObserver(recorder);
    }
    // Reverses SetUp. The recorder is taken off note 0 before it is released, and both happen
    // before the base fixture's TearDown runs.
    void TearDown() override
    {
        note(0)->removeObserver(recorder);
        QFRelease(recorder);
        TRNoteFixture::TearDown();
    }

    /** Calls the selector by name, as undo does, with the value in the signature's letter. */
    void invoke(const char* selector, char letter, double value)
    {
        // The letter picks the signature string and narrows the value to match. 'i' truncates to
        // int32 (2.0 gives 2), 'f' converts to float, and 'd' passes the double unchanged. Any
        // other letter passes a bool, true for any nonzero value, so 'c' with 0 passes false.
        QFMethodInvocation* invocation = nullptr;
        switch (letter) {
        case 'i':
            invocation = QFMethodInvocation::createWithTarget(note(0), selector, "vi", static_cast<int32_t>(value));
            break;
        case 'f':
            invocation = QFMethodInvocation::createWithTarget(note(0), selector, "vf", static_cast<float>(value));
            break;
        case 'd':
            invocation = QFMethodInvocation::createWithTarget(note(0), selector, "vd", value);
            break;
        default:
            invocation = QFMethodInvocation::createWithTarget(note(0), selector, "vc", value != 0.0);
            break;
        }
        invocation->invoke();
    }

    // Collects the names of the change kinds that note 0 reports. Tests clear it before acting and
    // then read its last entry.
    TRKindRecorder* recorder = nullptr;
};

using Getter = std::function<double(TRMelodyNote*)>;

// Holds one row per setter: the selector to call by name, its signature letter for invoke, the new
// value, a getter widened to double, and the kind that must be reported last.
struct SetterCase {
    const char* selector;
    char letter;
    // Each value must differ from the fixture's starting value. The 'f' values are binary
    // fractions such as 0.375 or 6100.0, so they survive the float conversion exactly and compare
    // equal as doubles.
    double value;
    Getter get;
    const char* kind;
};

// Wraps a getter call in a lambda returning double, so bools, ints and floats all compare against
// the row's value. A true bool reads back as 1.0.
#define TR_GETTER(expression) [](TRMelodyNote* n) { return static_cast<double>(n->expression); }

// Only the last recorded name is compared with kind. A setter that reports several kinds passes as
// long as this one comes last.
const SetterCase kSetters[] {
    { "_setNoteType", 'i', 2, TR_GETTER(getNoteType()), "dummyChangeKind" },
    { "_setStartInSourceWave", 'd', 1.125, TR_GETTER(getStartInSourceWave()), "dummyChangeKind" },
    { "_setEndInSourceWave", 'd', 1.75, TR_GETTER(getEndInSourceWave()), "dummyChangeKind" },
    { "_setNoteAssignedManually", 'c', 1, TR_GETTER(isNoteAssignedManually()), "dummyChangeKind" },
    { "_setMaximumEnergy", 'f', 0.5, TR_GETTER(getMaximumEnergy()), "dummyChangeKind" },
    { "_setMaximumEnergyTime", 'd', 1.25, TR_GETTER(getMaximumEnergyTime()), "dummyChangeKind" },
    { "_setAverageEnergy", 'f', 0.25, TR_GETTER(getAverageEnergy()), "dummyChangeKind" },
    { "_setAverageQuality", 'f', 0.375, TR_GETTER(getAverageQuality()), "dummyChangeKind" },
    { "_setAverageTonality", 'f', 0.625, TR_GETTER(getAverageTonality()), "dummyChangeKind" },
    { "_setPitchHoldQuality", 'f', 0.75, TR_GETTER(getPitchHoldQuality()), "dummyChangeKind" },
    { "_setPitchQuality", 'f', 0.875, TR_GETTER(getPitchQuality()), "dummyChangeKind" },
    { "_setAssignCorrection", 'f', 12.5, TR_GETTER(getAssignCorrection()), "pitchDidChangeKind" },
    { "_setPitchDetectCorrection", 'f', -3.5, TR_GETTER(getPitchDetectCorrection()), "dummyChangeKind" },
    { "_setOrigPitchCenterWasEditedManually", 'c', 1, TR_GETTER(isOrigPitchCenterWasEditedManually()), "dummyChangeKind" },
    { "_setBeatAssignmentWasEditedManually", 'c', 1, TR_GETTER(isBeatAssignmentWasEditedManually()), "dummyChangeKind" },
    { "_setOrigPitchCenter", 'f', 6100.0, TR_GETTER(getOrigPitchCenter()), "originalPitchDidChangeKind" },
    { "_setOrigDisplayPitchCenter", 'f', 4800.0, TR_GETTER(getOrigDisplayPitchCenter()), "pitchDidChangeKind" },
    { "_setPitchOffset", 'f', 150.0, TR_GETTER(getPitchOffset()), "pitchDidChangeKind" },
    { "_setPitchCorrection", 'f', -20.0, TR_GETTER(getPitchCorrection()), "pitchDidChangeKind" },
    { "_setAmplitude", 'f', 0.5, TR_GETTER(getAmplitude()), "ampDidChangeKind" },
    { "_setFormant", 'f', 1.25, TR_GETTER(getFormant()), "formantDidChangeKind" },
    { "_setPitchTransition", 'f', 2.0, TR_GETTER(getPitchTransition()), "pitchTransitionDidChangeKind" },
    { "_setAmpTransition", 'f', 0.125, TR_GETTER(getAmpTransition()), "ampDidChangeKind" },
    { "_setFormantTransition", 'f', 0.0625, TR_GETTER(getFormantTransition()), "formantDidChangeKind" },
    { "_setNoteCurveAlignRate", 'f', 0.5, TR_GETTER(getNoteCurveAlignRate()), "noteCurveAlignDidChangeKind" },
    { "_setNoteCurveWideAlignRate", 'f', 0.25, TR_GETTER(getNoteCurveWideAlignRate()), "noteCurveAlignDidChangeKind" },
    { "_setWantsPitchTransition", 'c', 0, TR_GETTER(wantsPitchTransition()), "wantsTransitionDidChangeKind" },
    { "_setRhythmSeparationState", 'i', 3, TR_GETTER(getRhythmSeparationState()), "dummyChangeKind" },
    { "_setIsMuted", 'c', 1, TR_GETTER(isMuted()), "muteStateDidChangeKind" },
    { "_setOrigScorePositionQuanta", 'i', 6144, TR_GETTER(getOrigScorePositionQuanta()), "noteTimeDidChangeKind" },
    { "_setOrigScoreQuantaSourceWaveAnchor", 'd', 1.0625, TR_GETTER(getOrigScoreQuantaSourceWaveAnchor()), "dummyChangeKind" },
    { "_setOrigQuantaPositionInBar", 'i', 768, TR_GETTER(getOrigQuantaPositionInBar()), "dummyChangeKind" },
    { "_setOrigSignatureNum", 'i', 3, TR_GETTER(getOrigSignatureNum()), "dummyChangeKind" },
    { "_setOrigSignatureDenom", 'i', 8, TR_GETTER(getOrigSignatureDenom()), "dummyChangeKind" },
    { "_setOrigTempo", 'd', 96.5, TR_GETTER(getOrigTempo()), "dummyChangeKind" },
    { "_setCurrentScorePositionQuanta", 'i', 9216, TR_GETTER(getCurrentScorePositionQuanta()), "noteTimeDidChangeKind" },
    { "_setCurrentScoreQuantaSourceWaveAnchor", 'd', 1.03125, TR_GETTER(getCurrentScoreQuantaSourceWaveAnchor()), "dummyChangeKind" },
    { "_setCurrentQuantaPositionInBar", 'i', 1536, TR_GETTER(getCurrentQuantaPositionInBar()), "dummyChangeKind" },
    { "_setCurrentSignatureNum", 'i', 6, TR_GETTER(getCurrentSignatureNum()), "dummyChangeKind" },
    { "_setCurrentSignatureDenom", 'i', 16, TR_GETTER(getCurrentSignatureDenom()), "dummyChangeKind" },
    { "_setCurrentTempo", 'd', 120.25, TR_GETTER(getCurrentTempo()), "dummyChangeKind" },
    { "_setQuantizeRatio", 'd', 0.5, TR_GETTER(getQuantizeRatio()), "dummyChangeKind" },
    { "_setOffsetSetByQuantizeMaster", 'd', 0.25, TR_GETTER(getOffsetSetByQuantizeMaster()), "dummyChangeKind" },
    { "_setUnquantizedDistToQuantizedPosInQuarters", 'd', -0.125, TR_GETTER(getUnquantizedDistToQuantizedPosInQuarters()), "dummyChangeKind" },
    { "_setWantedTempoCompensation", 'd', 1.5, TR_GETTER(getWantedTempoCompensation()), "dummyChangeKind" },
    { "_setIsGroupedWithNextNote", 'c', 1, TR_GETTER(isGroupedWithNextNote()), "dummyChangeKind" },
    { "_setIsNoteGroupMainNote", 'c', 1, TR_GETTER(isNoteGroupMainNote()), "dummyChangeKind" },
    { "_setCurrentPitchDiffToAssignedPitch", 'f', 7.5, TR_GETTER(getCurrentPitchDiffToAssignedPitch()), "dummyChangeKind" },
};

} // namespace

// Runs the full cycle for each row in turn. Because the checks use ASSERT, the first failing
// precondition ends the whole test, not just that row.
TEST_F(TRMelodyNoteSettersTest, EverySetterThroughTheDispatcherReportsItsKindAndIsUndoneAndRedone)
{
    for (const SetterCase& c : kSetters) {
        const double before = c.get(note(0));
        // If the value already matched, the undo checks below would pass without anything having
        // changed.
        ASSERT_NE(before, c.value) << c.selector;
        recorder->names.clear();
        invoke(c.selector, c.letter, c.value);
        EXPECT_EQ(c.get(note(0)), c.value) << c.selector;
        // Asserting first keeps names.back() from running on an empty list.
        ASSERT_FALSE(recorder->names.empty()) << c.selector;
        EXPECT_EQ(recorder->names.back(), c.kind) << c.selector;
        // The sequence undo, redo, undo shows that redo replays the setter and that the replayed
        // change can itself be undone again.
        melody->undo();
        EXPECT_EQ(c.get(note(0)), before) << c.selector;
        melody->redo();
        EXPECT_EQ(c.get(note(0)), c.value) << c.selector;
        melody->undo();
        EXPECT_EQ(c.get(note(0)), before) << c.selector;
        // Each row ends undone, back at its starting value. Clearing the history keeps the next
        // row's undo from reaching this row's change.
        melody->forgetHistory();
    }
}

// Checks two setters that change their fields without reporting a kind or leaving an undo step.
TEST_F(TRMelodyNoteSettersTest, TheTwoDirectStoresChangeTheirFieldAndRecordNothing)
{
    recorder->names.clear();
    invoke("_setBestPitchPosition", 'd', 1.3);
    invoke("_setTransitionIntegralScale", 'f', 0.25);
    EXPECT_EQ(note(0)->getBestPitchPosition(), 1.3);
    EXPECT_EQ(note(0)->getTransitionIntegralScale(), 0.25f);
    EXPECT_TRUE(recorder->names.empty());
    // With the open frame closed, canUndo would see anything the two setters had registered.
    melody->getUndoManager()->closeFrame();
    EXPECT_FALSE(melody->getUndoManager()->canUndo());
}

TEST_F(TRMelodyNoteSettersTest, AnOriginalPitchLeavesTheDisplayPitchUnsetAndUndoRestoresBoth)
{
    // The display pitch is set and the history forgotten first, so the undo below reverts only the
    // original-pitch change.
    note(0)->_setOrigDisplayPitchCenter(4800.0f);
    melody->forgetHistory();
    note(0)->_setOrigPitchCenter(6100.0f);
    // Setting the original pitch resets the display pitch to the unset marker.
    EXPECT_EQ(note(0)->getOrigDisplayPitchCenter(), TRMelodyNote::kUnsetDisplayPitch);
    melody->undo();
    // The single undo returns the original pitch to the fixture's 6000 and also brings back the
    // display pitch of 4800.
    EXPECT_EQ(note(0)->getOrigPitchCenter(), 6000.0f);
    EXPECT_EQ(note(0)->getOrigDisplayPitchCenter(), 4800.0f);
    melody->redo();
    EXPECT_EQ(note(0)->getOrigPitchCenter(), 6100.0f);
    EXPECT_EQ(note(0)->getOrigDisplayPitchCenter(), TRMelodyNote::kUnsetDisplayPitch);
}

TEST_F(TRMelodyNoteSettersTest, UndoingTheQuantizeMasterOffsetLeavesTheQuantizeRatioAlone)
{
    // The ratio is set before the history is forgotten, so no undo in this test can reach it.
    note(0)->_setQuantizeRatio(0.75);
    melody->forgetHistory();
    note(0)->_setOffsetSetByQuantizeMaster(0.5);
    melody->undo();
    EXPECT_EQ(note(0)->getOffsetSetByQuantizeMaster(), 0.0);
    EXPECT_EQ(note(0)->getQuantizeRatio(), 0.75);
}

TEST_F(TRMelodyNoteSettersTest, AChangeOfTheTimeHandleIsReportedAsANoteTimeChange)
{
    recorder->names.clear();
    // Returns true when the handle start actually moved. The check on the last name assumes a
    // successful move.
    ASSERT_TRUE(note(0)->moveTimeHandleStartBy(0.01));
    ASSERT_FALSE(recorder->names.empty());
    EXPECT_EQ(recorder->names.back(), "noteTimeDidChangeKind");
}

TEST_F(TRMelodyNoteSettersTest, ValueOperationsKeepTheirLimits)
{
    struct Case {
        float transition;
        float steps;
        float expected;
    };
    // The rows match a factor of 1.1 per step with bounds 0.01 and 100. For example, 1.0 × 1.1² =
    // 1.21, while 0.011 / 1.1³ ≈ 0.00826 is raised to 0.01 and 100 × 1.1 = 110 is held at 100.
    const Case transitions[] {
        { 100.0f, 1.0f, 100.0f },
        { 1.0f, 2.0f, 1.21f },
        { 0.011f, -3.0f, 0.01f },
    };
    for (const Case& c : transitions) {
        note(0)->_setPitchTransition(c.transition);
        note(0)->scalePitchTransition(c.steps);
        EXPECT_NEAR(note(0)->getPitchTransition(), c.expected, 1e-5) << c.transition << " " << c.steps;
    }

    // A shift of 1200 cents multiplies the formant by 2^(1200/1200), taking it from 1.0 to 2.0.
    note(0)->shiftFormantByCents(1200.0f);
    EXPECT_NEAR(note(0)->getFormant(), 2.0f, 1e-4);

    // Transitions stay within 0.0002 s and half the note's 0.5 s source duration.
    note(0)->changeAmpTransitionBy(10.0f);
    // A step of +10 s is held at the upper bound of 0.25.
    EXPECT_NEAR(note(0)->getAmpTransition(), 0.25f, 1e-6);
    // A formant transition leads into a next note of another formant; this note has none.
    note(0)->changeFormantTransitionBy(-10.0f);
    // The value stays at the default 0.05 instead of moving toward the lower bound.
    EXPECT_FLOAT_EQ(note(0)->getFormantTransition(), 0.05f);
    // A NaN step leaves the transition at its previous 0.25.
    note(0)->changeAmpTransitionBy(std::nanf(""));
    EXPECT_NEAR(note(0)->getAmpTransition(), 0.25f, 1e-6);
}

} // namespace FENNIC_TEST_UNIT
