// The pitch-related edits of a melody: moving the pitches of notes by cents, steps, at random
// or around the middle of their range, folding corrections into offsets, the detected centres,
// the melody-wide pitch and formant ratios, and the small formant, transition, alignment,
// amplitude and mute edits of the selected notes. The per-note arithmetic is the note's; the
// melody picks the notes and the scale and reports what changed.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFRandom.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Converts a natural-log ratio to cents: a ratio of 2 gives ln 2 × 1731.23 ≈ 1200 cents.
constexpr double kCentsPerNaturalLog = 1731.234049;
// A formant share at or below this leaves the formants where they are.
constexpr float kFormantShareThreshold = 0.001f;
// Bake renders every note when the range is shorter than this (seconds).
constexpr double kShortestBakeRange = 0.1;
constexpr float kUnitTransposition = 100.0f;
// Both option bits, so these edits inform the segments and update the display.
constexpr int32_t kBothOptions = TRMelody::kTellSegments | TRMelody::kUpdateDisplay;

TRMelodyNote* pitchNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

bool hasAny(QFList* notes)
{
    return notes && notes->getCount() > 0;
}

/** markNotesChanged may put a neighbour into the list it is given, so it gets its own. */
void reportNotes(TRMelody* melody, QFList* notes, int32_t kind, int32_t options)
{
    melody->markNotesChanged(QFList::createWithList(notes), kind, options);
}

// The formant moves by a share of the pitch shift: a share of 0.5 on a 200-cent shift moves it 100
// cents.
void followWithFormant(TRMelodyNote* note, float share, float cents)
{
    if (share > kFormantShareThreshold)
        note->shiftFormantByCents(share * cents);
}

bool isPositiveAndFinite(double value)
{
    return value > 0.0 && std::isfinite(value);
}

/** The middle of the notes' display pitches and half their spread, at least 1. */
struct DisplayRange {
    // Each note's display pitch, in list order, taken before any note moves.
    std::vector<float> pitches;
    float middle = 0.0f;
    float half = 1.0f;
};

DisplayRange displayRangeOf(QFList* notes)
{
    DisplayRange range;
    float highest = -1000000.0f;
    float lowest = 1000000.0f;
    // Read before anything moves: a silence shows its neighbour's pitch.
    for (int32_t i = 0; i < notes->getCount(); i++) {
        const float pitch = pitchNoteAt(notes, i)->getDisplayPitch();
        range.pitches.push_back(pitch);
        highest = std::max(highest, pitch);
        lowest = std::min(lowest, pitch);
    }
    range.middle = (highest + lowest) / 2.0f;
    // At least 1, so the division in scalePitchRangeOfNotes stays finite when every note shows the
    // same pitch.
    range.half = std::max(highest - range.middle, 1.0f);
    return range;
}

/** The step table of the first note's segment follows the notes' steps again. */
void rebuildStepTable(TRMelody* melody)
{
    TRMelodyNote* first = melody->getFirstNote();
    TRWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    // Nothing happens unless step playing is already on; switching it on again makes the segment
    // rebuild from the current steps.
    if (segment && segment->isStepPlaying())
        segment->setStepPlaying(true);
}

/** The alternation's sign for calls that leave it open: 1 first, then flipping per call. */
int32_t nextAlternationSign()
{
    // Function-static, so the alternation is shared by all melodies and by every call that passes
    // a sign of 0.
    static int32_t sign = -1;
    sign = -sign;
    return sign;
}

} // namespace

// Moving pitches

bool TRMelody::shiftPitchOfNotes(QFList* notes, float cents, int32_t kindOfPitch, bool respectKey, WBToneScale* toneScale,
                                 float formantShare)
{
    // A null or empty list or a non-finite amount changes nothing and returns false.
    if (!hasAny(notes) || !std::isfinite(cents))
        return false;
    bool changed = false;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = pitchNoteAt(notes, i);
        // The shift is written first so every note is shifted; with || the other way round, the
        // loop would stop shifting once one note had changed.
        changed = note->shiftPitchBy(cents, kindOfPitch, respectKey, toneScale) || changed;
        followWithFormant(note, formantShare, cents);
    }
    // Formants were shifted above the threshold even if no pitch moved, so the notes still count
    // as changed.
    if (formantShare > kFormantShareThreshold)
        changed = true;
    if (changed)
        reportNotes(this, notes, 5, kBothOptions);
    return changed;
}

bool TRMelody::shiftPitchOfSelectedNotes(float cents, int32_t kindOfPitch, bool respectKey, WBToneScale* toneScale, float formantShare)
{
    // Works on a copy of the selection, so changes to the selection during the edit do not affect
    // which notes are shifted.
    return shiftPitchOfNotes(QFList::createWithList(getSelectedNotes(true)), cents, kindOfPitch, respectKey, toneScale, formantShare);
}

void TRMelody::transposeSelectedNotesBySteps(int32_t steps, int32_t kindOfPitch, bool respectKey, WBToneScale* toneScale, float formantShare)
{
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    if (notes->getCount() == 0)
        return;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = pitchNoteAt(notes, i);
        note->transposeBySteps(toneScale, steps, kindOfPitch, respectKey);
        // Each step counts as 100 cents for the formant: 3 steps with share 0.5 move the formant
        // 150 cents.
        followWithFormant(note, formantShare, static_cast<float>(steps) * kUnitTransposition);
    }
    reportNotes(this, notes, 5, kBothOptions);
}

void TRMelody::alternatePitchOfNotes(WBToneScale* toneScale, QFList* notes, float cents, int32_t sign)
{
    if (!hasAny(notes) || !std::isfinite(cents))
        return;
    WBToneScale* scale = toneScale ? toneScale : getToneScale();
    // Signs alternate from note to note: with sign 1 and 20 cents the notes move +20, -20, +20
    // cents.
    float direction = static_cast<float>(sign == 0 ? nextAlternationSign() : sign);
    for (int32_t i = 0; i < notes->getCount(); i++) {
        pitchNoteAt(notes, i)->shiftPitchBy(direction * cents, 4, false, scale);
        direction = -direction;
    }
    reportNotes(this, notes, 5, kBothOptions);
}

void TRMelody::randomizePitchOfNotes(QFList* notes, float cents, int32_t kindOfPitch)
{
    if (!hasAny(notes) || !std::isfinite(cents))
        return;
    WBToneScale* scale = getToneScale();
    // Each note moves between half and all of the amount: with 100 cents, between 50 and 100
    // cents, up or down with even odds.
    const float half = cents / 2.0f;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        // Direction first, then amount: the order the sequence of a seed depends on.
        const float direction = static_cast<float>(QFRandom()) / static_cast<float>(kQFRandomMaximum);
        const float amount = static_cast<float>(QFRandom()) / static_cast<float>(kQFRandomMaximum);
        pitchNoteAt(notes, i)->shiftPitchBy((half + amount * half) * (direction < 0.5f ? -1.0f : 1.0f), kindOfPitch, false, scale);
    }
    reportNotes(this, notes, 5, kBothOptions);
}

void TRMelody::scalePitchRangeOfNotes(QFList* notes, float amount, int32_t kindOfPitch)
{
    if (!hasAny(notes) || !std::isfinite(amount))
        return;
    WBToneScale* scale = getToneScale();
    const DisplayRange range = displayRangeOf(notes);
    for (int32_t i = 0; i < notes->getCount(); i++)
        pitchNoteAt(notes, i)->shiftPitchBy((range.pitches[size_t(i)] - range.middle) / range.half * amount, kindOfPitch, false, scale);
    reportNotes(this, notes, 5, kBothOptions);
}

void TRMelody::invertPitchOfNotes(QFList* notes)
{
    if (!hasAny(notes))
        return;
    WBToneScale* scale = getToneScale();
    const DisplayRange range = displayRangeOf(notes);
    for (int32_t i = 0; i < notes->getCount(); i++)
        pitchNoteAt(notes, i)->shiftPitchBy((range.pitches[size_t(i)] - range.middle) * -2.0f, 0, false, scale);
    reportNotes(this, notes, 5, kBothOptions);
}

void TRMelody::flattenPitchOfNotes(QFList* notes, int32_t kindOfPitch)
{
    if (!hasAny(notes))
        return;
    WBToneScale* scale = getToneScale();
    const DisplayRange range = displayRangeOf(notes);
    for (int32_t i = 0; i < notes->getCount(); i++)
        pitchNoteAt(notes, i)->shiftPitchBy(-(range.pitches[size_t(i)] - range.middle), kindOfPitch, false, scale);
    reportNotes(this, notes, 5, kBothOptions);
}

void TRMelody::setNotesToStep(QFList* notes, int32_t step)
{
    if (!hasAny(notes))
        return;
    WBToneScale* scale = getToneScale();
    // Every note goes to the same step pitch, whatever its pitch was.
    const float pitch = scale->getStepPitch(step);
    for (int32_t i = 0; i < notes->getCount(); i++)
        pitchNoteAt(notes, i)->setPitchTo(scale, pitch, true);
    reportNotes(this, notes, 5, kBothOptions);
}

bool TRMelody::snapNotesToSteps(WBToneScale* toneScale, QFList* notes, int32_t kindOfPitch, float formantShare)
{
    if (!toneScale || !hasAny(notes))
        return false;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = pitchNoteAt(notes, i);
        // The shift to the pitch of the note's own step: a note at 130 cents on a step at 100
        // moves -30 cents, and the formant follows by share × -30 cents.
        const float shift = toneScale->getStepPitch(note->getStep(kindOfPitch, toneScale)) - note->getPitch();
        note->shiftPitchBy(shift, 0, false, toneScale);
        followWithFormant(note, formantShare, shift);
    }
    reportNotes(this, notes, 5, kBothOptions);
    return true;
}

// Offsets, corrections and detected centres

void TRMelody::applyPitchCorrectionToPitchOffset()
{
    // The correction is folded into the offset, so the sum stays as it was: offset 20 and
    // correction -5 become offset 15 and correction 0. Nothing is reported.
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = pitchNoteAt(_melodyNotes, i);
        note->_setPitchOffset(note->getPitchOffset() + note->getPitchCorrection());
        note->_setPitchCorrection(0.0f);
    }
}

void TRMelody::normalizePitchOffsets(bool toSteps)
{
    WBToneScale* scale = getToneScale();
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = pitchNoteAt(_melodyNotes, i);
        // With toSteps, each note only gets a zero shift of kind 1; its offset and correction are
        // not cleared here.
        if (toSteps) {
            note->shiftPitchBy(0.0f, 1, false, scale);
            continue;
        }
        // Clearing offset and correction is followed by updating the handle scale and the diff to
        // the assigned pitch, so both match the note's plain detected pitch.
        note->_setPitchOffset(0.0f);
        note->_setPitchCorrection(0.0f);
        note->updateTimeHandleScale();
        note->updatePitchDiffToAssignedPitch(nullptr);
    }
    reportNotes(this, _melodyNotes, 5, kBothOptions);
}

void TRMelody::reassignOrigPitchCenters(float cents)
{
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    if (notes->getCount() == 0 || !std::isfinite(cents))
        return;
    WBToneScale* scale = getToneScale();
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = pitchNoteAt(notes, i);
        // The step the note is heard on now; it stays assigned to it under the new centre.
        const int32_t step = note->getStep(1, scale);
        note->_setOrigPitchCenter(note->getOrigPitchCenter() + cents);
        note->_setOrigPitchCenterWasEditedManually(true);
        // The diff is updated once after the centre moves and again after offset and correction
        // are cleared, so the step assignment and the zero shift below both start from the cleared
        // state.
        note->updatePitchDiffToAssignedPitch(scale);
        note->_setPitchOffset(0.0f);
        note->_setPitchCorrection(0.0f);
        note->updateTimeHandleScale();
        note->updatePitchDiffToAssignedPitch(scale);
        note->assignToStep(scale, step, false);
        note->shiftPitchBy(0.0f, 1, false, scale);
    }
    // Reported with its own change kind, unlike the pitch moves above.
    reportNotes(this, notes, 11, kBothOptions);
}

// Assigned steps

void TRMelody::setShowsAssignedPitches(bool shows)
{
    TRMelodyNote* first = getFirstNote();
    // Works through the first note's segment, so it has no effect when the melody has no notes.
    if (TRWaveSegment* segment = first ? first->getWaveSegment() : nullptr)
        segment->setStepPlaying(shows);
}

void TRMelody::refreshAssignedPitches()
{
    reportNotes(this, _melodyNotes, 5, kUpdateDisplay);
    rebuildStepTable(this);
}

void TRMelody::assignSelectedNotesToSteps(int32_t steps)
{
    QFList* notes = QFList::createWithList(getSelectedMelodyNotes());
    if (notes->getCount() == 0)
        return;
    WBToneScale* scale = getToneScale();
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = pitchNoteAt(notes, i);
        // Each note moves by steps from its kind-0 step, and the note is marked as assigned by
        // hand.
        note->assignToStep(scale, note->getStep(0, scale) + steps, true);
    }
    reportNotes(this, notes, 5, kUpdateDisplay);
    rebuildStepTable(this);
}

void TRMelody::clearNotesAssignedManually()
{
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(_melodyNotes, i)->_setNoteAssignedManually(false);
}

void TRMelody::changePitchDetectCorrection(float cents)
{
    if (!std::isfinite(cents))
        return;
    // All corrections are changed first, and only then are the notes invalidated, in a second
    // pass.
    QFList* notes = QFList::createWithList(getSelectedMelodyNotes());
    for (int32_t i = notes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = pitchNoteAt(notes, i);
        note->_setPitchDetectCorrection(note->getPitchDetectCorrection() + cents);
    }
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->invalidateRepsAndChildren(2);
}

void TRMelody::setPitchDetectCorrection(float cents)
{
    if (!std::isfinite(cents))
        return;
    QFList* notes = QFList::createWithList(getSelectedMelodyNotes());
    // Replaces the correction instead of adding to it, as changePitchDetectCorrection does.
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->_setPitchDetectCorrection(cents);
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->invalidateRepsAndChildren(2);
}

void TRMelody::setOrigDisplayPitchCenterOfNotes(QFList* notes, float cents)
{
    if (!hasAny(notes) || !std::isfinite(cents))
        return;
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->_setOrigDisplayPitchCenter(cents);
    reportNotes(this, notes, 5, kUpdateDisplay);
}

// Mute, amplitude, formant, transitions and alignment of the selected notes

void TRMelody::toggleMuteOfSelectedNotes()
{
    // Each note flips on its own, so a mixed selection stays mixed.
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    for (int32_t i = notes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = pitchNoteAt(notes, i);
        note->_setIsMuted(!note->isMuted());
    }
    reportNotes(this, notes, 7, kBothOptions);
}

void TRMelody::muteSelectedNotes()
{
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->_setIsMuted(true);
    reportNotes(this, notes, 7, kBothOptions);
}

void TRMelody::scaleAmplitudeOfSelectedNotes(float factor)
{
    if (!std::isfinite(factor))
        return;
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    for (int32_t i = notes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = pitchNoteAt(notes, i);
        // Clamped at zero: factor -2 on amplitude 0.8 gives 0, not -1.6.
        note->_setAmplitude(std::max(note->getAmplitude() * factor, 0.0f));
    }
    reportNotes(this, notes, 6, kBothOptions);
}

void TRMelody::shiftFormantOfSelectedNotes(float cents)
{
    shiftFormantOfNotes(QFList::createWithList(getSelectedNotes(true)), cents);
}

void TRMelody::shiftFormantOfNotes(QFList* notes, float cents)
{
    if (!hasAny(notes) || !std::isfinite(cents))
        return;
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->shiftFormantByCents(cents);
    reportNotes(this, notes, 8, kBothOptions);
}

void TRMelody::scalePitchTransitionOfSelectedNotes(float steps)
{
    if (!std::isfinite(steps))
        return;
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = pitchNoteAt(notes, i);
        // Notes that do not want a pitch transition are left as they are but are still reported.
        if (note->wantsPitchTransition())
            note->scalePitchTransition(steps);
    }
    reportNotes(this, notes, 9, kBothOptions);
}

void TRMelody::changeAmpTransitionOfSelectedNotes(float seconds)
{
    if (!std::isfinite(seconds))
        return;
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->changeAmpTransitionBy(seconds);
    reportNotes(this, notes, 6, kBothOptions);
}

void TRMelody::changeFormantTransitionOfSelectedNotes(float seconds)
{
    if (!std::isfinite(seconds))
        return;
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->changeFormantTransitionBy(seconds);
    reportNotes(this, notes, 8, kBothOptions);
}

namespace {

/** The align-rate edits: every selected note, last first, then the alignment kind. */
template <class Edit>
void editAlignRates(TRMelody* melody, float rate, Edit edit)
{
    // A non-finite rate stops before anything is read; the set and change variants reject it the
    // same way.
    if (!std::isfinite(rate))
        return;
    QFList* notes = QFList::createWithList(melody->getSelectedNotes(true));
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        edit(pitchNoteAt(notes, i));
    reportNotes(melody, notes, 10, kBothOptions);
}

} // namespace

void TRMelody::setNoteCurveAlignRateOfSelectedNotes(float rate)
{
    editAlignRates(this, rate, [rate](TRMelodyNote* note) { note->_setNoteCurveAlignRate(rate); });
}

void TRMelody::changeNoteCurveAlignRateOfSelectedNotes(float rate)
{
    editAlignRates(this, rate, [rate](TRMelodyNote* note) { note->_setNoteCurveAlignRate(note->getNoteCurveAlignRate() + rate); });
}

void TRMelody::setNoteCurveWideAlignRateOfSelectedNotes(float rate)
{
    editAlignRates(this, rate, [rate](TRMelodyNote* note) { note->_setNoteCurveWideAlignRate(rate); });
}

void TRMelody::decreaseNoteCurveWideAlignRateOfSelectedNotes(float rate)
{
    // Subtracts, where the plain align-rate change adds.
    editAlignRates(this, rate, [rate](TRMelodyNote* note) { note->_setNoteCurveWideAlignRate(note->getNoteCurveWideAlignRate() - rate); });
}

// Medians

double TRMelody::getMedianQuantizeRatio(QFList* notes)
{
    // A null or empty list falls back to the whole melody. Silences and noise are skipped, and 0
    // is returned when no ratio remains.
    QFList* list = hasAny(notes) ? notes : _melodyNotes;
    std::vector<float> ratios;
    for (int32_t i = 0; i < list->getCount(); i++) {
        TRMelodyNote* note = pitchNoteAt(list, i);
        if (!note->isSilenceOrNoise())
            ratios.push_back(static_cast<float>(note->getQuantizeRatio()));
    }
    return ratios.empty() ? 0.0 : TRMedianOfFloats(ratios.data(), static_cast<int32_t>(ratios.size()));
}

float TRMelody::getMedianFormantCorrection(QFList* notes)
{
    QFList* segments = getWaveSegmentsOfNotes(hasAny(notes) ? notes : _melodyNotes);
    std::vector<float> corrections;
    for (int32_t i = 0; i < segments->getCount(); i++) {
        auto* segment = static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i));
        if (TRPlayAlgorithmParams* params = segment ? segment->getPlayAlgorithm() : nullptr)
            corrections.push_back(params->getFormantCorrection());
    }
    // 1 when no segment has play-algorithm parameters.
    return corrections.empty() ? 1.0f : TRMedianOfFloats(corrections.data(), static_cast<int32_t>(corrections.size()));
}

// Melody-wide ratios

namespace {

/** After a change of the ratio the notes play by: every handle's scale follows, and every note
 *  is reported as re-timed. */
void reportRatioChange(TRMelody* melody)
{
    QFList* notes = melody->getMelodyNotes();
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->updateTimeHandleScale();
    reportNotes(melody, notes, 12, kBothOptions);
}

} // namespace

bool TRMelody::setPitchRatio(float ratio)
{
    // The ratio reaches the logarithm of the bake and the renderer's pitch: only a positive
    // finite one has a meaning there.
    if (!isPositiveAndFinite(ratio))
        return false;
    // On a zero, negative or non-finite ratio, the old ratio stays and nothing is reported.
    _setPitchRatio(ratio);
    reportRatioChange(this);
    return true;
}

void TRMelody::applyGlobalOffsetsChange()
{
    // A melody that does not take global offsets is not affected, and nothing is reported.
    if (takesGlobalOffsets())
        reportRatioChange(this);
}

bool TRMelody::bakePitchAndFormantRatio(float globalPitch, float globalFormant, double start, double end)
{
    const bool global = takesGlobalOffsets();
    // Global pitch and formant count only when the melody takes global offsets.
    const double pitch = static_cast<double>(getPitchRatio()) * (global ? globalPitch : 1.0f);
    const double formant = static_cast<double>(getFormantRatio()) * (global ? globalFormant : 1.0f);
    // Without a meaningful ratio there is nothing to render, and the ratios stay as they are.
    if (!isPositiveAndFinite(pitch) || !isPositiveAndFinite(formant))
        return false;
    // Both ratios reset to 1 before the notes take over their effect as cents: a pitch ratio of 2
    // becomes a 1200-cent shift of every note in the range.
    _setPitchRatio(1.0f);
    _setFormantRatio(1.0f);
    // A range shorter than kShortestBakeRange bakes into every note of the melody, by way of a
    // copy of the list.
    QFList* notes = end - start < kShortestBakeRange ? QFList::createWithList(_melodyNotes) : getNotesInTimeRange(start, end);
    const float pitchCents = static_cast<float>(std::log(pitch) * kCentsPerNaturalLog);
    const float formantCents = static_cast<float>(std::log(formant) * kCentsPerNaturalLog);
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->shiftPitchBy(pitchCents, 0, false, nullptr);
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(notes, i)->shiftFormantByCents(formantCents);
    // The handles of notes outside the range played by the old ratio too.
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(_melodyNotes, i)->updateTimeHandleScale();
    return true;
}

float TRMelody::getEffectivePitchRatio()
{
    float ratio = getPitchRatio();
    TRArrangement* arrangement = _track ? _track->getArrangement() : nullptr;
    if (arrangement && takesGlobalOffsets())
        ratio *= arrangement->getPitch();
    return ratio;
}

void TRMelody::flattenToCommonDisplayPitch()
{
    if (_melodyNotes->getCount() == 0)
        return;
    WBToneScale* scale = getToneScale();
    // The average pitch is snapped to its nearest scale step. That step pitch is stored as the
    // common display pitch and every note is set to it.
    const float pitch = scale->getStepPitch(scale->getNearestStepForCents(static_cast<float>(getAveragePitch())));
    _commonDisplayPitch = pitch;
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--)
        pitchNoteAt(_melodyNotes, i)->setPitchTo(scale, pitch, true);
    reportNotes(this, _melodyNotes, 5, kBothOptions);
}
