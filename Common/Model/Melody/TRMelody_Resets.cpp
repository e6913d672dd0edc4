// Returning edited values of notes to their neutral values, the wants-pitch-transition switch,
// the pitch correction towards the tone-scale steps, and the questions the application asks
// to enable each reset command.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "QFFoundation/Containers/QFList.h"

#include <cmath>
#include <vector>

namespace {

// Multiplies a natural logarithm to give cents, so a formant factor of 2 becomes ln 2 × 1731.23 ≈
// 1200 and a factor below 1 becomes negative.
constexpr double kCentsPerNaturalLog = 1731.234049;
constexpr int32_t kBothOptions = TRMelody::kTellSegments | TRMelody::kUpdateDisplay;
// The neutral values of a new note.
constexpr float kNeutralAmplitude = 1.0f;
constexpr float kNeutralFormant = 1.0f;
constexpr float kNeutralPitchTransition = 1.0f;
constexpr float kNeutralAmpTransition = 0.05f;
constexpr float kNeutralFormantTransition = 0.05f;
constexpr float kNeutralAlignRate = 1.0f;
constexpr float kNeutralWideAlignRate = 0.0f;
// Below this formant follow ratio the formants are not looked at.
constexpr float kFormantFollowThreshold = 0.001f;
// Formants count as shifted along with the pitch when their median shift is within this band
// of the follow ratio times the median pitch change.
constexpr float kFollowBandLow = 0.9f;
constexpr float kFollowBandHigh = 1.1f;
// Median pitch changes whose magnitude is at or below this give no usable ratio, so the formant
// check answers false instead of dividing by almost zero.
constexpr float kSmallestPitchChange = 0.00001f;

TRMelodyNote* resetNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

enum class Order { lastFirst, firstToLast };

/** Every note takes the value through its setter: one undo step each, whatever the value was. */
void resetNotes(QFList* notes, void (TRMelodyNote::*setter)(float), float value, Order order)
{
    const int32_t count = notes->getCount();
    for (int32_t k = 0; k < count; k++)
        (resetNoteAt(notes, order == Order::lastFirst ? count - 1 - k : k)->*setter)(value);
}

/** A fresh list of the selected notes with the silence that follows them. */
QFList* selectedNotesOf(TRMelody* melody)
{
    return QFList::createWithList(melody->getSelectedNotes(true));
}

// The notes are set first and only then handed to markNotesChanged with both options, once for the
// whole list; an empty selection returns before any note or display is touched.
void resetSelected(TRMelody* melody, void (TRMelodyNote::*setter)(float), float value, Order order, int32_t melodyKind)
{
    QFList* notes = selectedNotesOf(melody);
    if (notes->getCount() == 0)
        return;
    resetNotes(notes, setter, value, order);
    melody->markNotesChanged(notes, melodyKind, kBothOptions);
}

template <class Condition>
bool anySelectedNote(TRMelody* melody, Condition condition)
{
    QFList* notes = melody->getSelectedNotes(true);
    for (int32_t i = 0; i < notes->getCount(); i++) {
        if (condition(resetNoteAt(notes, i)))
            return true;
    }
    return false;
}

/** Whether the notes' formants moved with their pitch by about the follow ratio. */
bool formantsFollowedPitch(QFList* notes, float followRatio)
{
    std::vector<float> pitchChanges;
    std::vector<float> formantCents;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = resetNoteAt(notes, i);
        pitchChanges.push_back(note->getPitchOffset() + note->getPitchCorrection());
        const float formant = note->getFormant();
        formantCents.push_back(formant > 0.0f ? static_cast<float>(std::log(static_cast<double>(formant)) * kCentsPerNaturalLog) : 0.0f);
    }
    const int32_t count = static_cast<int32_t>(pitchChanges.size());
    const float pitch = TRMedianOfFloats(pitchChanges.data(), count);
    const float formant = TRMedianOfFloats(formantCents.data(), count);
    // Written as a negated comparison so that a NaN median is also rejected.
    if (!(std::fabs(pitch) > kSmallestPitchChange))
        return false;
    // Example: median pitch change 2 and median formant shift 1.9 give a ratio of 0.95; with a
    // follow ratio of 1 the relative value 0.95 lies inside (0.9, 1.1), so the result is true.
    const float ratio = formant / pitch;
    // A ratio at or below 0 means formant and pitch moved in opposite directions, or the formant
    // did not move at all, which never counts as following.
    if (!(ratio > 0.0f))
        return false;
    const float relative = ratio / followRatio;
    return relative > kFollowBandLow && relative < kFollowBandHigh;
}

} // namespace

// The eight resets of the selected notes

void TRMelody::resetAmplitudeOfSelectedNotes()
{
    // The trailing integer is the change kind passed through to markNotesChanged; the same kind
    // can be shared by several resets.
    resetSelected(this, &TRMelodyNote::_setAmplitude, kNeutralAmplitude, Order::lastFirst, 6);
}

void TRMelody::unmuteSelectedNotes()
{
    QFList* notes = selectedNotesOf(this);
    if (notes->getCount() == 0)
        return;
    // Muting is a flag rather than a float value, so it cannot go through resetNotes and is
    // cleared here from the last note back.
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        resetNoteAt(notes, i)->_setIsMuted(false);
    markNotesChanged(notes, 7, kBothOptions);
}

void TRMelody::resetFormantOfSelectedNotes()
{
    resetSelected(this, &TRMelodyNote::_setFormant, kNeutralFormant, Order::lastFirst, 8);
}

void TRMelody::resetPitchTransitionOfSelectedNotes()
{
    resetSelected(this, &TRMelodyNote::_setPitchTransition, kNeutralPitchTransition, Order::firstToLast, 9);
}

void TRMelody::resetAmpTransitionOfSelectedNotes()
{
    resetSelected(this, &TRMelodyNote::_setAmpTransition, kNeutralAmpTransition, Order::firstToLast, 6);
}

void TRMelody::resetFormantTransitionOfSelectedNotes()
{
    resetSelected(this, &TRMelodyNote::_setFormantTransition, kNeutralFormantTransition, Order::firstToLast, 8);
}

void TRMelody::resetNoteCurveAlignRateOfSelectedNotes()
{
    resetSelected(this, &TRMelodyNote::_setNoteCurveAlignRate, kNeutralAlignRate, Order::lastFirst, 10);
}

void TRMelody::resetNoteCurveWideAlignRateOfSelectedNotes()
{
    resetSelected(this, &TRMelodyNote::_setNoteCurveWideAlignRate, kNeutralWideAlignRate, Order::lastFirst, 10);
}

// Pitch resets

namespace {

/** Offsets and corrections of the notes to 0, last first, with the formant check before. */
void resetPitchValues(TRMelody* melody, QFList* notes, float formantFollowRatio)
{
    // The formant check runs on the old offsets and corrections, so it must come before they are
    // zeroed; it then resets the formant of the melody's selected notes, not of the list passed
    // in.
    if (formantFollowRatio > kFormantFollowThreshold && formantsFollowedPitch(notes, formantFollowRatio))
        melody->resetFormantOfSelectedNotes();
    WBToneScale* scale = melody->getToneScale();
    for (int32_t i = notes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = resetNoteAt(notes, i);
        note->_setPitchOffset(0.0f);
        note->_setPitchCorrection(0.0f);
        // After the offset and correction are zeroed the pitch has changed, so the time handle
        // scale is refreshed and the distance to the scale step is taken from the new pitch.
        note->updateTimeHandleScale();
        note->_setCurrentPitchDiffToAssignedPitch(note->getPitch() - note->getStepPitch(0, scale));
    }
}

} // namespace

void TRMelody::resetPitchOfNotes(QFList* notes, float formantFollowRatio)
{
    if (!notes || notes->getCount() == 0)
        return;
    // The work is done on a copy, so the caller's list is neither changed nor handed on to
    // markNotesChanged.
    QFList* list = QFList::createWithList(notes);
    resetPitchValues(this, list, formantFollowRatio);
    markNotesChanged(list, 5, kBothOptions);
}

void TRMelody::resetPitchRelatedChangesOfNotes(QFList* notes, float formantFollowRatio)
{
    if (!notes || notes->getCount() == 0)
        return;
    QFList* list = QFList::createWithList(notes);
    resetPitchValues(this, list, formantFollowRatio);
    // After the pitch reset the two align rates and the pitch transition of the same copied notes
    // go back to their neutral values, and all of these changes are then marked once with kind 0.
    resetNotes(list, &TRMelodyNote::_setNoteCurveAlignRate, kNeutralAlignRate, Order::lastFirst);
    resetNotes(list, &TRMelodyNote::_setNoteCurveWideAlignRate, kNeutralWideAlignRate, Order::lastFirst);
    resetNotes(list, &TRMelodyNote::_setPitchTransition, kNeutralPitchTransition, Order::firstToLast);
    markNotesChanged(list, 0, kBothOptions);
}

// Transitions

void TRMelody::setWantsPitchTransitionOfSelectedNotes(bool wants)
{
    QFList* notes = selectedNotesOf(this);
    if (notes->getCount() == 0)
        return;
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        resetNoteAt(notes, i)->_setWantsPitchTransition(wants);
    // The transition into the following note changes with the last note's wish.
    if (TRNote* next = static_cast<TRNote*>(notes->getLastObject())->getNextNoteInSegment())
        notes->addObject(next);
    markNotesChanged(notes, 2, kBothOptions);
}

int32_t TRMelody::getWantsPitchTransitionStateOfSelectedNotes()
{
    QFList* notes = getSelectedNotes(true);
    if (notes->getCount() == 0)
        return -1;
    // The first note's wish is the reference even if it has no transition itself. Returns -1 for
    // no selection, 2 when a later note with a transition differs, otherwise 1 or 0 from the first
    // note.
    const bool first = resetNoteAt(notes, 0)->wantsPitchTransition();
    for (int32_t i = 1; i < notes->getCount(); i++) {
        TRMelodyNote* note = resetNoteAt(notes, i);
        // Only a sounding note followed by a sounding note in its segment has a transition.
        TRNote* next = note->getNextNoteInSegment();
        if (note->isSilenceOrNoise() || !next || next->isSilenceOrNoise())
            continue;
        if (note->wantsPitchTransition() != first)
            return 2;
    }
    return first ? 1 : 0;
}

// Pitch correction

void TRMelody::correctPitchOfNotes(QFList* notes, float centerAmount, float driftRate)
{
    // A NaN or infinite amount or rate would spread into every note's pitch, so such input leaves
    // all notes untouched.
    if (!notes || notes->getCount() == 0 || !std::isfinite(centerAmount) || !std::isfinite(driftRate))
        return;
    WBToneScale* scale = getToneScale();
    QFList* corrected = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = resetNoteAt(notes, i);
        // Notes that do not belong to this melody are skipped without being counted.
        if (!_melodyNotes->containsObjectIdenticalTo(note))
            continue;
        const float step = note->getStepPitch(0, scale);
        const float pitch = note->getPitch();
        // The distance to the step is scaled by 1 − centerAmount; step 60, pitch 60.4 and
        // centerAmount 0.75 give 60 + 0.25 × 0.4 = 60.1. An amount of 1 lands on the step and 0
        // keeps the pitch.
        note->setPitchTo(scale, step + (1.0f - centerAmount) * (pitch - step), true);
        note->_setNoteCurveWideAlignRate(driftRate);
        corrected->addObject(note);
    }
    if (corrected->getCount() == 0)
        return;
    // The pitch change is marked with a copy of the corrected notes and the drift rate change with
    // the list itself, under two separate change kinds.
    markNotesChanged(QFList::createWithList(corrected), 5, kBothOptions);
    markNotesChanged(corrected, 10, kBothOptions);
}

// Whether a reset has something to do

bool TRMelody::hasSelectedNotesWithEditedPitch()
{
    // Offset and correction are summed, so an offset cancelled by an opposite correction counts as
    // unedited; the tolerance of 0.1 is much wider than in the other checks.
    return anySelectedNote(this, [](TRMelodyNote* n) { return std::fabs(n->getPitchCorrection() + n->getPitchOffset()) > 0.1f; });
}

bool TRMelody::hasSelectedNotesWithEditedAmplitude()
{
    return anySelectedNote(this, [](TRMelodyNote* n) { return std::fabs(n->getAmplitude() - kNeutralAmplitude) > 0.0001f; });
}

bool TRMelody::hasMutedSelectedNotes()
{
    return anySelectedNote(this, [](TRMelodyNote* n) { return n->isMuted(); });
}

bool TRMelody::hasSelectedNotesWithEditedFormant()
{
    return anySelectedNote(this, [](TRMelodyNote* n) { return std::fabs(n->getFormant() - kNeutralFormant) > 0.0001f; });
}

bool TRMelody::hasSelectedNotesWithEditedPitchTransition()
{
    return anySelectedNote(this, [](TRMelodyNote* n) { return std::fabs(n->getPitchTransition() - kNeutralPitchTransition) > 0.0001f; });
}

bool TRMelody::hasSelectedNotesWithEditedAmpTransition()
{
    return anySelectedNote(this, [](TRMelodyNote* n) { return std::fabs(n->getAmpTransition() - kNeutralAmpTransition) > 0.00001f; });
}

bool TRMelody::hasSelectedNotesWithEditedFormantTransition()
{
    return anySelectedNote(this,
                           [](TRMelodyNote* n) { return std::fabs(n->getFormantTransition() - kNeutralFormantTransition) > 0.00001f; });
}

bool TRMelody::hasSelectedNotesWithEditedNoteCurveAlignRate()
{
    return anySelectedNote(this, [](TRMelodyNote* n) {
        const float rate = n->getNoteCurveAlignRate();
        // Rates above 1 are inverted so that a rate and its reciprocal count alike: 2 and 0.5 both
        // give 0.5 and are edited, while 1 gives exactly 1 and is not.
        return (rate > 1.0f ? 1.0f / rate : rate) < 0.9999f;
    });
}

bool TRMelody::hasSelectedNotesWithEditedNoteCurveWideAlignRate()
{
    return anySelectedNote(this, [](TRMelodyNote* n) { return std::fabs(n->getNoteCurveWideAlignRate()) > 0.0001f; });
}

bool TRMelody::hasSelectedNotesWithEditedAttackAngle()
{
    constexpr double neutral = TRBezierTimeHandle::kNeutralAngle;
    return anySelectedNote(this, [](TRMelodyNote* n) {
        // The deviation is measured relative to the neutral angle, so the 0.0001 tolerance scales
        // with the size of that angle.
        return std::fabs((n->getTimeHandle()->getManualEditedSpeedAngle() - neutral) / neutral) > 0.0001;
    });
}
