// Every pitch, formant, transition, alignment, amplitude and mute edit of a melody is one undo
// step: undo gives back every value of every note, and redo the edited ones.
#include "Common/Model/Melody/TRMelody.h"

#include "TRMelodyEditTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

/** The values of the notes that the edits may change, and the melody's ratios. */
std::vector<double> editableValuesOf(TRMelody* melody)
{
    // The list starts with the melody's two ratios, followed by 17 values per note in a fixed
    // order. Flags are stored as 1.0 or 0.0, so comparing the vectors compares every field. The
    // pitch-transition wish is not included and is checked on its own.
    std::vector<double> values { melody->getPitchRatio(), melody->getFormantRatio() };
    QFList* notes = melody->getMelodyNotes();
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* n = noteAt(notes, i);
        const double noteValues[] { n->getPitchOffset(),
                                    n->getPitchCorrection(),
                                    n->getAmplitude(),
                                    n->getFormant(),
                                    n->isMuted() ? 1.0 : 0.0,
                                    n->getPitchTransition(),
                                    n->getAmpTransition(),
                                    n->getFormantTransition(),
                                    n->getNoteCurveAlignRate(),
                                    n->getNoteCurveWideAlignRate(),
                                    n->getOrigPitchCenter(),
                                    n->isOrigPitchCenterWasEditedManually() ? 1.0 : 0.0,
                                    n->getAssignCorrection(),
                                    n->isNoteAssignedManually() ? 1.0 : 0.0,
                                    n->getPitchDetectCorrection(),
                                    n->getOrigDisplayPitchCenter(),
                                    n->getCurrentPitchDiffToAssignedPitch() };
        values.insert(values.end(), std::begin(noteValues), std::end(noteValues));
    }
    return values;
}

/** A new autoreleased list of the melody's notes at the indices. */
QFList* notesOf(TRMelody* melody, const std::vector<int32_t>& indices)
{
    // Works like the fixture's notesAt, but takes the melody as an argument, so the case lambdas
    // can use it without access to the fixture.
    QFList* list = QFAutorelease(QFNew<QFList>());
    for (int32_t index : indices)
        list->addObject(melody->getMelodyNotes()->getObjectAtIndex(index));
    return list;
}

class TRMelodyEditUndoTest : public TRMelodyEditFixture {
protected:
    /** Four sung notes and a closing silence, some of them edited already, notes 1 and 2 selected. */
    void buildEdited()
    {
        // Five notes of half a second each from 1 s on. None of them opens a new segment, so they
        // all share one segment and one wave.
        build({ sung(6000.0f), sung(6230.0f), sung(6390.0f), sung(6710.0f), silence() });
        note(0)->_setPitchOffset(30.0f);
        note(0)->_setPitchCorrection(-10.0f);
        note(1)->_setNoteAssignedManually(true);
        note(2)->_setFormant(1.2f);
        note(2)->_setAmplitude(0.5f);
        note(3)->_setIsMuted(true);
        // Gives the shared wave a major scale on C, so that edits which work with steps have a
        // scale to use.
        note(0)->getSourceWave()->getToneScale()->copyFromToneScale(editScale(kEditMajor, 0));
        // Makes the edited state the oldest state that undo can reach, so a single undo must bring
        // back exactly the state seen before the edit.
        melody->forgetHistory();
        // Notes 1 and 2 are the targets of the edits that act on the selection.
        select({ 1, 2 });
    }
};

// A case label, used in the trace output, and the edit applied to the prepared melody.
struct UndoCase {
    const char* what;
    std::function<void(TRMelody*)> edit;
};

} // namespace

TEST_F(TRMelodyEditUndoTest, EveryEditUndoesAndRedoesAsOneStep)
{
    const UndoCase cases[] {
        { "shift with formant share", [](TRMelody* m) { m->shiftPitchOfNotes(notesOf(m, { 0, 2 }), 150.0f, 0, false, nullptr, 0.5f); } },
        { "shift of the selection onto used steps", [](TRMelody* m) { m->shiftPitchOfSelectedNotes(100.0f, 4, true, nullptr, 0.0f); } },
        { "transpose by steps", [](TRMelody* m) { m->transposeSelectedNotesBySteps(2, 0, false, nullptr, 0.3f); } },
        { "alternate", [](TRMelody* m) { m->alternatePitchOfNotes(nullptr, notesOf(m, { 0, 1, 2 }), 50.0f, -1); } },
        { "random", [](TRMelody* m) { m->randomizePitchOfNotes(notesOf(m, { 0, 1, 2, 3 }), 80.0f, 0); } },
        { "spread", [](TRMelody* m) { m->scalePitchRangeOfNotes(notesOf(m, { 0, 1, 2, 3 }), 50.0f, 0); } },
        { "mirror", [](TRMelody* m) { m->invertPitchOfNotes(notesOf(m, { 0, 1, 2, 3 })); } },
        { "flatten", [](TRMelody* m) { m->flattenPitchOfNotes(notesOf(m, { 0, 1, 3 }), 0); } },
        { "to one step", [](TRMelody* m) { m->setNotesToStep(notesOf(m, { 2, 3 }), 62); } },
        { "snap to steps", [](TRMelody* m) { m->snapNotesToSteps(editScale(kEditMajor, 0), notesOf(m, { 1, 2 }), 2, 0.2f); } },
        { "map to D major with transposition",
          [](TRMelody* m) { m->mapNotesToToneScale(notesOf(m, { 0, 1, 2, 3 }), 4, true, 1, false, nullptr, editScale(kEditMajor, 2), 0.5f); } },
        { "fold corrections", [](TRMelody* m) { m->applyPitchCorrectionToPitchOffset(); } },
        { "normalize to 0", [](TRMelody* m) { m->normalizePitchOffsets(false); } },
        { "normalize onto steps", [](TRMelody* m) { m->normalizePitchOffsets(true); } },
        { "new centres", [](TRMelody* m) { m->reassignOrigPitchCenters(-25.0f); } },
        { "assign to steps", [](TRMelody* m) { m->assignSelectedNotesToSteps(1); } },
        { "clear manual assignments", [](TRMelody* m) { m->clearNotesAssignedManually(); } },
        { "detect correction", [](TRMelody* m) { m->changePitchDetectCorrection(12.0f); } },
        { "set detect correction", [](TRMelody* m) { m->setPitchDetectCorrection(-7.0f); } },
        { "display centre", [](TRMelody* m) { m->setOrigDisplayPitchCenterOfNotes(notesOf(m, { 0 }), 6100.0f); } },
        { "toggle mute", [](TRMelody* m) { m->toggleMuteOfSelectedNotes(); } },
        { "mute", [](TRMelody* m) { m->muteSelectedNotes(); } },
        { "amplitude", [](TRMelody* m) { m->scaleAmplitudeOfSelectedNotes(1.5f); } },
        { "formant of the selection", [](TRMelody* m) { m->shiftFormantOfSelectedNotes(-300.0f); } },
        { "pitch transition", [](TRMelody* m) { m->scalePitchTransitionOfSelectedNotes(2.0f); } },
        { "amplitude transition", [](TRMelody* m) { m->changeAmpTransitionOfSelectedNotes(0.03f); } },
        { "formant transition", [](TRMelody* m) { m->changeFormantTransitionOfSelectedNotes(0.03f); } },
        { "align rate", [](TRMelody* m) { m->setNoteCurveAlignRateOfSelectedNotes(0.3f); } },
        { "align rate change", [](TRMelody* m) { m->changeNoteCurveAlignRateOfSelectedNotes(-0.2f); } },
        { "wide align rate", [](TRMelody* m) { m->setNoteCurveWideAlignRateOfSelectedNotes(0.4f); } },
        { "wide align rate decrease", [](TRMelody* m) { m->decreaseNoteCurveWideAlignRateOfSelectedNotes(0.1f); } },
        { "pitch ratio", [](TRMelody* m) { m->setPitchRatio(1.25f); } },
        { "bake", [](TRMelody* m) {
              // Non-unit ratios are set first, so the bake has ratios to fold into the notes. This
              // case still expects one undo to restore the values captured before the lambda ran.
              m->_setPitchRatio(1.5f);
              m->_setFormantRatio(0.75f);
              m->bakePitchAndFormantRatio(1.0f, 1.0f, 0.0, 0.0);
          } },
        { "pitch correction", [](TRMelody* m) { m->correctPitchOfNotes(notesOf(m, { 0, 1, 2, 3 }), 0.7f, 0.2f); } },
        { "pitch reset with formant check", [](TRMelody* m) { m->resetPitchOfNotes(notesOf(m, { 0, 1 }), 1.0f); } },
        { "pitch-related reset", [](TRMelody* m) { m->resetPitchRelatedChangesOfNotes(notesOf(m, { 0, 1, 2 }), 0.0f); } },
        { "transition wish", [](TRMelody* m) { m->setWantsPitchTransitionOfSelectedNotes(false); } },
    };
    for (const UndoCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs on a new melody, so no case sees another case's edits or history.
        renew();
        buildEdited();
        const std::vector<double> before = editableValuesOf(melody);
        const bool wishBefore = note(1)->wantsPitchTransition();
        c.edit(melody);
        const std::vector<double> after = editableValuesOf(melody);
        // The edit must change something; otherwise, an edit that does nothing would pass the undo
        // and redo checks trivially. The transition-wish case changes only the flag that is not in
        // the vector.
        EXPECT_TRUE(after != before || note(1)->wantsPitchTransition() != wishBefore) << "the edit changed nothing";
        melody->undo();
        // The comparison is exact, so undo must restore the very same values and not values that
        // are merely close.
        EXPECT_EQ(editableValuesOf(melody), before);
        EXPECT_EQ(note(1)->wantsPitchTransition(), wishBefore);
        melody->redo();
        // Redo must reproduce the edited values exactly.
        EXPECT_EQ(editableValuesOf(melody), after);
    }
}

} // namespace FENNIC_TEST_UNIT
