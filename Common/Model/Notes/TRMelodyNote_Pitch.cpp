// Where a note's pitch lies in a tone scale, which step it is assigned to, and how its pitch
// moves by cents or by steps in a way that respects the scale.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <cmath>

namespace {

// Pitch moves never leave this range (cents).
constexpr float kLowestPitch = 0.0f;
constexpr float kHighestPitch = 13200.0f;
// A display centre above this is set.
constexpr float kSetDisplayPitchLimit = -11999.9f;
// An assign correction pulls pitches within this distance beyond the centre onto the step.
constexpr float kAssignPull = 10.0f;
// Assigning away from the nearest step lands this far inside the assigned step's half.
constexpr float kAssignMargin = 10.0f;
// A note further than this from its step fits it not at all.
constexpr float kFitRange = 50.0f;
// Shifts by steps: a pass that moves the pitch by no more than this ends the snapping.
constexpr float kSnapTolerance = 0.1f;
// A step move over the whole pitch range needs fewer passes; more would mean a scale whose
// steps do not advance.
constexpr int32_t kMostSnapPasses = 1000;
// Moves smaller than this leave the handle's scale as it was.
constexpr float kPitchMoveTolerance = 0.5f;
constexpr float kCentsPerStepOfTransposition = 100.0f;
// Without a melody or wave the display pitch of a note without tonal meaning derives from this.
constexpr double kFallbackReferenceFrequency = 100.0;
constexpr double kCentsPerNaturalLog = 1731.234049;
constexpr double kInverseFrequencyOfCentsZero = 0.122312206;

bool addsCorrection(int32_t kindOfPitch)
{
    return kindOfPitch == 3 || kindOfPitch == 4 || kindOfPitch == -1;
}

bool searchesUsedSteps(int32_t kindOfPitch)
{
    return kindOfPitch == 2 || kindOfPitch == 4;
}

int32_t stepFor(WBToneScale* scale, float cents, bool usedOnly)
{
    return usedOnly ? scale->getNearestUsedStepForCents(cents) : scale->getNearestStepForCents(cents);
}

/** The midpoint of two steps' pitches. */
float midpoint(WBToneScale* scale, int32_t first, int32_t second)
{
    return (scale->getStepPitch(first) + scale->getStepPitch(second)) / 2.0f;
}

} // namespace

bool TRMelodyNote::hasTonalMeaning()
{
    if (_melody)
        return _melody->notesHaveTonalMeaning();
    TRSourceWave* wave = getSourceWave();
    return wave && wave->hasTonalNotes();
}

int32_t TRMelodyNote::getStep(int32_t kindOfPitch, WBToneScale* toneScale)
{
    WBToneScale* scale = toneScale ? toneScale : getToneScale();
    const bool usedOnly = searchesUsedSteps(kindOfPitch);
    if (!hasTonalMeaning())
        return stepFor(scale, getDisplayPitch(), usedOnly);
    float pitch = _origPitchCenter + _pitchOffset + (addsCorrection(kindOfPitch) ? _pitchCorrection : 0.0f);
    const float assigned = _origPitchCenter + _assignCorrection;
    if (_assignCorrection > 0.0f && pitch > _origPitchCenter - kAssignPull && pitch < assigned)
        pitch = assigned;
    else if (_assignCorrection < 0.0f && pitch > assigned && pitch < _origPitchCenter + kAssignPull)
        pitch = assigned;
    return stepFor(scale, pitch, usedOnly);
}

float TRMelodyNote::getStepPitch(int32_t kindOfPitch, WBToneScale* toneScale)
{
    WBToneScale* scale = toneScale ? toneScale : getToneScale();
    return scale->getStepPitch(getStep(kindOfPitch, scale));
}

float TRMelodyNote::_pitchOfNearestSoundingNoteInSegment()
{
    QFList* list = _segmentList();
    const int32_t index = list ? list->getIndexOfObjectIdenticalTo(this) : -1;
    if (index < 0)
        return getPitch();
    // Walked by index, so a list that holds a note twice still ends.
    for (int32_t i = index - 1; i >= 0; i--) {
        if (auto* note = dynamic_cast<TRNote*>(list->getObjectAtIndex(i)); note && !note->isSilenceOrNoise())
            return note->getPitch();
    }
    for (int32_t i = index + 1; i < list->getCount(); i++) {
        if (auto* note = dynamic_cast<TRNote*>(list->getObjectAtIndex(i)); note && !note->isSilenceOrNoise())
            return note->getPitch();
    }
    return getPitch();
}

float TRMelodyNote::getDisplayPitch()
{
    const bool tonal = hasTonalMeaning();
    if (!tonal && _origDisplayPitchCenter > kSetDisplayPitchLimit)
        return _origDisplayPitchCenter + _pitchOffset + _pitchCorrection;
    if (tonal)
        return isSilenceOrNoise() ? _pitchOfNearestSoundingNoteInSegment() : getPitch();
    double frequency = kFallbackReferenceFrequency;
    if (_melody)
        frequency = _melody->getReferenceFrequency();
    else if (TRSourceWave* wave = getSourceWave())
        frequency = wave->getMeanPitchFrequency();
    // A reference that is no frequency has no pitch to show: the fallback stands in.
    if (!(frequency > 0.0) || !std::isfinite(frequency))
        frequency = kFallbackReferenceFrequency;
    const double cents = kCentsPerNaturalLog * std::log(frequency * kInverseFrequencyOfCentsZero);
    return static_cast<float>(std::trunc(cents / 100.0) * 100.0) + _pitchOffset + _pitchCorrection;
}

void TRMelodyNote::updatePitchDiffToAssignedPitch(WBToneScale* toneScale)
{
    _setCurrentPitchDiffToAssignedPitch(getPitch() - getStepPitch(0, toneScale));
}

bool TRMelodyNote::isAssignedStepInKey()
{
    TRSourceWave* wave = getSourceWave();
    WBToneScale* scale = wave && wave->getToneScale() ? wave->getToneScale() : WBToneScale::getDefaultToneScale();
    const int32_t steps = scale->getNotesPerOctave();
    if (steps < 1)
        return false;
    const int32_t step = scale->getNearestStepForCents(_origPitchCenter + _assignCorrection);
    return scale->isKeyStepUsed(((step % steps) + steps) % steps);
}

void TRMelodyNote::assignToneScaleStep(WBToneScale* toneScale, WBToneScale* previousToneScale, bool force, float threshold)
{
    WBToneScale* scale = toneScale ? toneScale : getToneScale();
    if (force || _noteAssignedManually) {
        if (previousToneScale)
            assignToStep(scale, previousToneScale->getNearestStepForCents(_origPitchCenter + _assignCorrection), _noteAssignedManually);
        return;
    }
    _setAssignCorrection(0.0f);
    const int32_t nearest = scale->getNearestStepForCents(_origPitchCenter);
    const int32_t used = scale->getNearestUsedStepForCents(_origPitchCenter);
    if (nearest == used)
        return;
    if (std::fabs(_origPitchCenter - midpoint(scale, nearest, used)) <= threshold)
        assignToStep(scale, used, false);
    else
        updatePitchDiffToAssignedPitch(scale);
}

void TRMelodyNote::assignToStep(WBToneScale* toneScale, int32_t step, bool manually)
{
    WBToneScale* scale = toneScale ? toneScale : getToneScale();
    const float pitch = getPitch();
    const int32_t nearest = scale->getNearestStepForCents(pitch);
    float correction = 0.0f;
    if (step > nearest)
        correction = midpoint(scale, step - 1, step) - pitch + kAssignMargin;
    else if (step < nearest)
        correction = midpoint(scale, step, step + 1) - pitch - kAssignMargin;
    _setAssignCorrection(correction);
    _setNoteAssignedManually(manually);
    updatePitchDiffToAssignedPitch(scale);
}

float TRMelodyNote::getStepFitQuality(WBToneScale* toneScale)
{
    if (isSilenceOrNoise())
        return 0.0f;
    if (_noteAssignedManually)
        return 1.0f;
    WBToneScale* scale = toneScale ? toneScale : getToneScale();
    const float distance = std::fabs(scale->getStepPitch(scale->getNearestStepForCents(_origPitchCenter + _assignCorrection)) - _origPitchCenter);
    return distance <= kFitRange ? 1.0f - distance / kFitRange : 0.0f;
}

bool TRMelodyNote::shiftPitchBy(float cents, int32_t kindOfPitch, bool respectKey, WBToneScale* toneScale)
{
    if (std::isnan(cents))
        return false;
    WBToneScale* scale = toneScale ? toneScale : getToneScale();
    const float startPitch = getPitch();
    const float shift = std::clamp(cents, kLowestPitch - startPitch, kHighestPitch - startPitch);
    int32_t kind = kindOfPitch;
    if (kind == 0) {
        _setPitchOffset(_pitchOffset + _pitchCorrection + shift);
        _setPitchCorrection(0.0f);
    } else {
        if (respectKey && !isAssignedStepInKey()) {
            if (kind == 4)
                kind = 3;
            else if (kind == 2)
                kind = 1;
        }
        if (kind == 3 || kind == 4) {
            // The offset follows the hand, the correction keeps the played pitch on a step:
            // each pass moves one step while the wanted pitch lies beyond half of it.
            _setPitchOffset(_pitchOffset + shift);
            _setPitchCorrection(_pitchCorrection - shift);
            for (int32_t pass = 0; pass < kMostSnapPasses; pass++) {
                const float passPitch = getPitch();
                const int32_t direction = _pitchCorrection < 0.0f ? 1 : -1;
                const int32_t current = scale->getNearestStepForCents(passPitch - _currentPitchDiffToAssignedPitch);
                const int32_t target = kind == 3 ? current + direction : scale->getNextUsedStep(current, direction);
                const float move = scale->getStepPitch(target) + _currentPitchDiffToAssignedPitch - passPitch;
                const float wanted = _origPitchCenter + _pitchOffset - passPitch;
                const bool inRange = passPitch + move >= kLowestPitch && passPitch + move <= kHighestPitch;
                if (inRange && ((move > 0.0f && wanted > move / 2.0f) || (move < 0.0f && wanted < move / 2.0f)))
                    _setPitchCorrection(_pitchCorrection + move);
                if (!(std::fabs(getPitch() - passPitch) > kSnapTolerance))
                    break;
            }
        } else {
            _setPitchOffset(_pitchOffset + shift);
            _setPitchCorrection(getStepPitch(kind, scale) - (_origPitchCenter + _pitchOffset));
        }
    }
    if (!(std::fabs(getPitch() - startPitch) > kPitchMoveTolerance))
        return false;
    updateTimeHandleScale();
    if (kind != 3 && kind != 4)
        updatePitchDiffToAssignedPitch(scale);
    return true;
}

void TRMelodyNote::transposeBySteps(WBToneScale* toneScale, int32_t steps, int32_t kindOfPitch, bool respectKey)
{
    if (steps == 0)
        return;
    WBToneScale* scale = toneScale ? toneScale : getToneScale();
    _setPitchOffset(_pitchOffset + _pitchCorrection);
    _setPitchCorrection(0.0f);
    const float cents = static_cast<float>(steps) * kCentsPerStepOfTransposition;
    const float pitch = getPitch();
    const float difference = _currentPitchDiffToAssignedPitch;
    const bool outOfKey = respectKey && !isAssignedStepInKey();
    if (kindOfPitch == 3 || (kindOfPitch == 4 && outOfKey)) {
        const int32_t step = scale->getNearestStepForCents(pitch - difference);
        setPitchTo(scale, scale->getStepPitch(step + steps) + difference, false);
    } else if (kindOfPitch == 2 && outOfKey) {
        setPitchTo(scale, scale->getStepPitch(scale->getNearestStepForCents(pitch + cents)), true);
    } else if (kindOfPitch == 2) {
        const int32_t step = steps < 1 ? scale->getUsedStepBelow(pitch + cents + 50.0f) : scale->getUsedStepAbove(pitch + cents - 50.0f);
        setPitchTo(scale, scale->getStepPitch(step), true);
    } else if (kindOfPitch == 4) {
        // From the step before the target in the direction of the move, the next used one.
        const int32_t step = scale->getNearestStepForCents(pitch - difference) + steps + (steps >= 1 ? -1 : 1);
        setPitchTo(scale, scale->getStepPitch(scale->getNextUsedStep(step, steps)) + difference, false);
    } else {
        setPitchTo(scale, scale->getStepPitch(scale->getNearestStepForCents(pitch + cents)), true);
    }
}

void TRMelodyNote::setPitchTo(WBToneScale* toneScale, float cents, bool updateDiff)
{
    if (std::isnan(cents))
        return;
    const float target = std::clamp(cents, kLowestPitch, kHighestPitch);
    _setPitchOffset(target - _origPitchCenter);
    _setPitchCorrection(0.0f);
    if (updateDiff && toneScale)
        updatePitchDiffToAssignedPitch(toneScale);
    updateTimeHandleScale();
}
