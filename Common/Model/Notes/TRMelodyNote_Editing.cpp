// Making a note from detection, taking it into and out of its melody, rhythm note and wave
// segment, and the value operations the editors call.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRBezierTimeModifier.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <cmath>

namespace {

// The bisection that finds where the segment's time warp holds a note's start.
constexpr double kSplitTolerance = 0.00002;
// Pitch transitions scale by this per step and stay within the range.
constexpr double kPitchTransitionStep = 1.1;
constexpr float kSmallestPitchTransition = 0.01f;
constexpr float kLargestPitchTransition = 100.0f;
// Transitions are at least this long (seconds).
constexpr float kShortestTransition = 0.0002f;

} // namespace

TRMelodyNote* TRMelodyNote::initWithDetectedValues(float pitch, double start, double earliestAnchor, double end)
{
    _startInSourceWave = _snapped(start);
    const double anchor = std::max(_startInSourceWave, earliestAnchor);
    _timeHandle->getBezierSegment()->setLine(anchor, anchor, anchor + 100.0, anchor + 100.0);
    _endInSourceWave = end;
    _origPitchCenter = pitch;
    resetEditValues();
    return this;
}

void TRMelodyNote::resetEditValues()
{
    _pitchOffset = 0.0f;
    _pitchCorrection = 0.0f;
    _pitchDetectCorrection = 0.0f;
    _isMuted = false;
    _amplitude = 1.0f;
    _formant = 1.0f;
    _pitchTransition = 1.0f;
    _ampTransition = 0.05f;
    _formantTransition = 0.05f;
    _noteCurveAlignRate = 1.0f;
    _noteCurveWideAlignRate = 0.0f;
    _wantedTempoCompensation = 1.0;
    updatePitchDiffToAssignedPitch(getToneScale());
}

void TRMelodyNote::detach()
{
    QFScopedRelease<TRMelodyNote> hold(QFRetain(this));
    detachAllReps();
    if (TRRhythmNote* rhythmNote = _rhythmNote) {
        QFScopedRelease<TRRhythmNote> holdRhythmNote(QFRetain(rhythmNote));
        rhythmNote->removeMelodyNote(this);
        if (rhythmNote->getMelodyNotes()->getCount() == 0)
            rhythmNote->detach();
    }
    if (_melody)
        _melody->_removeMelodyNote(this);
}

void TRMelodyNote::insertIntoWaveSegment(TRWaveSegment* waveSegment, TRMelodyNote* previous)
{
    if (!waveSegment)
        return;
    int32_t index = 0;
    if (previous) {
        const int32_t previousIndex = waveSegment->getNotes()->getIndexOfObjectIdenticalTo(previous);
        if (previousIndex < 0)
            return;
        index = previousIndex + 1;
    }
    waveSegment->_insertNoteAtIndex(this, index);
    WBBezierSegment* second = waveSegment->getTimeModifier()->splitAtSourceTime(
        _startInSourceWave, kSplitTolerance, _timeHandleStartControlRatio, _timeHandleEndControlRatio, _timeHandleStartControlLimit,
        _timeHandleEndControlLimit);
    // A warp that does not reach the start leaves the note its own handle segment.
    if (second)
        _timeHandle->_setBezierSegment(second);
    limitTimeHandleArms(true);
}

void TRMelodyNote::removeFromWaveSegment()
{
    if (!_waveSegment)
        return;
    QFScopedRelease<TRMelodyNote> hold(QFRetain(this));
    _waveSegment->_removeNote(this);
}

void TRMelodyNote::removeFromMelody()
{
    if (!_melody)
        return;
    QFScopedRelease<TRMelodyNote> hold(QFRetain(this));
    // Grouping joins a note to the next one in the melody: once this note is gone, the note
    // before it would otherwise be joined to whatever follows.
    auto* previous = dynamic_cast<TRMelodyNote*>(getPreviousNote());
    if (previous && previous->isGroupedWithNextNote() && !_isGroupedWithNextNote)
        previous->_setIsGroupedWithNextNote(false);
    if (_isGroupedWithNextNote)
        _setIsGroupedWithNextNote(false);
    if (_isNoteGroupMainNote)
        _setIsNoteGroupMainNote(false);
    _melody->_removeMelodyNote(this);
}

void TRMelodyNote::takeTimeHandleFromNotes(QFList* notes)
{
    QFList* segments = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; notes && i < notes->getCount(); i++) {
        if (auto* note = dynamic_cast<TRMelodyNote*>(notes->getObjectAtIndex(i)))
            segments->addObject(note->_timeHandle->getBezierSegment());
    }
    if (!_waveSegment)
        return;
    if (WBBezierSegment* joined = _waveSegment->getTimeModifier()->joinSegments(segments)) {
        _timeHandle->_setBezierSegment(joined);
        limitTimeHandleArms(true);
    }
}

// Value operations

void TRMelodyNote::scalePitchTransition(float steps)
{
    const double scaled = _pitchTransition * std::pow(kPitchTransitionStep, static_cast<double>(steps));
    // A NaN from a NaN step keeps the transition as it is.
    if (std::isnan(scaled))
        return;
    _setPitchTransition(std::clamp(static_cast<float>(scaled), kSmallestPitchTransition, kLargestPitchTransition));
}

void TRMelodyNote::shiftFormantByCents(float cents)
{
    if (!isFormantEditable())
        return;
    const double shifted = std::pow(2.0, (1731.234049 * std::log(static_cast<double>(_formant)) + cents) * 0.000833333);
    if (std::isfinite(shifted))
        _setFormant(static_cast<float>(shifted));
}

namespace {

// Half the longer of the note's and its next note's source durations.
float longestTransition(TRMelodyNote* note)
{
    double longest = note->getDurationInSourceWave();
    if (TRNote* next = note->getNextNote())
        longest = std::max(longest, next->getDurationInSourceWave());
    return static_cast<float>(longest / 2.0);
}

float limitedTransition(float value, float longest)
{
    return std::max(kShortestTransition, std::min(value, longest));
}

} // namespace

void TRMelodyNote::changeAmpTransitionBy(float seconds)
{
    if (std::isnan(seconds))
        return;
    _setAmpTransition(limitedTransition(_ampTransition + seconds, longestTransition(this)));
}

void TRMelodyNote::changeFormantTransitionBy(float seconds)
{
    if (std::isnan(seconds) || !isFormantEditable() || !formantDiffersFromNext())
        return;
    _setFormantTransition(limitedTransition(_formantTransition + seconds, longestTransition(this)));
}
