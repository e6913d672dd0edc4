// Moving a note's start, end, anchor and time handle, keeping its handle consistent, and the
// saved time state that lets a refused edit leave no trace.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <cmath>

namespace {

// Moving a handle's start to a source time is found to this tolerance.
constexpr double kSourceTolerance = 0.00002;
// The anchor stays within this share of the note's source duration after its start.
constexpr double kLatestAnchorShare = 0.7;
// The stepped move tries this many steps of this share of the whole move.
constexpr int32_t kMoveSteps = 20;
// Twenty steps of 5% add up to the whole move.
constexpr double kMoveStepShare = 0.05;
// Arm limits scale the spans they are shares of by this (the diagonal of a unit square).
constexpr double kArmDiagonal = 1.4142;
// Saved and present durations differ beyond this.
constexpr double kDurationTolerance = 0.00001;

} // namespace

// Stores the new end and, when asked, moves the handle's end point by the change. The change is
// measured from the point's own source coordinate, not from the stored end. A refused move is
// logged, and the new end stays stored.
void TRMelodyNote::setEndInSourceWave(bool moveHandle, double end)
{
    WBBezierSegment* segment = _timeHandle->getBezierSegment();
    const double rememberedEnd = segment->getEndPoint().y;
    _setEndInSourceWave(end);
    if (!moveHandle)
        return;
    const double difference = end - rememberedEnd;
    if (!segment->movePointBy(difference, difference, 3))
        QFLog("TRMelodyNote::setEndInSourceWave  Bezier Point not moved!  %f", difference);
}

// Shifts the start by a play-time delta, converted to source time through the segment's mapping at
// the note's start. The start is kept between zero and kShortestNote before the end, then snapped.
// The time handle is not moved, and without a wave segment nothing changes.
void TRMelodyNote::moveStartByPlayTime(double delta)
{
    if (!_waveSegment)
        return;
    const double startTime = getStartTime();
    const double moved = _waveSegment->getSourceTimeForPlayTime(startTime + delta) - _waveSegment->getSourceTimeForPlayTime(startTime);
    const double start = std::max(0.0, std::min(_startInSourceWave + moved, getEndInSourceWave() - kShortestNote));
    _setStartInSourceWave(_snapped(start));
}

// Moves the start in the source wave and, where needed, the handle start with it; returns whether
// the handle moved.
bool TRMelodyNote::moveStartInSourceWaveBy(double delta)
{
    const double oldStart = _startInSourceWave;
    double start = oldStart + delta;
    // The note may not start before the sounding end of the segment before it.
    auto* previous = dynamic_cast<TRMelodyNote*>(getPreviousNote());
    TRWaveSegment* previousSegment = previous ? previous->getWaveSegment() : nullptr;
    // The test uses the previous segment's play end minus its ramp-out, but the start is then set
    // to the source time of its full play end.
    if (_waveSegment && previousSegment && previousSegment != _waveSegment
        && previousSegment->getPlayEndTime() - previousSegment->getRampOutTime() > getStartTime() + delta)
        start = _waveSegment->getSourceTimeForPlayTime(previousSegment->getPlayEndTime());
    start = std::max(0.0, std::min(start, getEndInSourceWave() - kShortestNote));
    start = _snapped(start);
    _setStartInSourceWave(start);

    // A zero delta still clamps and snaps the start but leaves the handle alone.
    if (delta == 0.0)
        return true;
    // Moving the start later while the anchor is still at or after the new start needs no handle
    // change.
    if (delta > 0.0 && getTimeAnchorInSourceWave() >= start)
        return true;
    WBBezierSegment* segment = _timeHandle->getBezierSegment();
    bool moved = segment->moveStartToSourceTime(start, kSourceTolerance);
    // Falls back to shifting by source time when the segment cannot solve for the exact source
    // time.
    if (!moved)
        moved = _timeHandle->moveStartBySourceTime(start - oldStart);
    // The arms are limited afterwards, for this note and its predecessor, because the spans they
    // depend on changed.
    limitTimeHandleArms(true);
    return moved;
}

// Moves the end in the source wave and moves the handle end by the change actually made, which
// differs from delta when a limit applies.
bool TRMelodyNote::moveEndInSourceWaveBy(double delta)
{
    const double oldEnd = getEndInSourceWave();
    double end = oldEnd + delta;
    // The note may not end after the sounding start of the segment after it.
    auto* next = dynamic_cast<TRMelodyNote*>(getNextNote());
    TRWaveSegment* nextSegment = next ? next->getWaveSegment() : nullptr;
    if (_waveSegment && nextSegment && nextSegment != _waveSegment
        && nextSegment->getPlayStartTime() + nextSegment->getRampInTime() < getEndTime() + delta)
        end = _waveSegment->getSourceTimeForPlayTime(nextSegment->getPlayStartTime());
    if (TRSourceWave* wave = getSourceWave())
        end = std::min(end, wave->getDuration());
    // Applied last, so the minimum length wins over both the wave's duration and the next
    // segment's limit.
    end = std::max(end, _startInSourceWave + kShortestNote);
    _setEndInSourceWave(end);
    const bool moved = _timeHandle->moveEndByBoth(end - oldEnd);
    limitTimeHandleArms(true);
    return moved;
}

// Moves the anchor by delta only if it stays between the start and 70% of the source duration
// after it; otherwise nothing happens. Example: start 2.0 s and duration 1.0 s allow anchors from
// 2.0 to 2.7 s.
void TRMelodyNote::moveTimeAnchorBy(double delta)
{
    const double anchor = getTimeAnchorInSourceWave() + delta;
    if (anchor < _startInSourceWave || anchor > _startInSourceWave + kLatestAnchorShare * getDurationInSourceWave())
        return;
    _timeHandle->moveStartBySourceTime(delta);
    // Recomputed in quarters at the original tempo, as setOrigScorePosition does.
    _setUnquantizedDistToQuantizedPosInQuarters((getTimeAnchorInSourceWave() - _origScoreQuantaSourceWaveAnchor) / (60.0 / _origTempo));
    limitTimeHandleArms(true);
}

bool TRMelodyNote::moveTimeHandleStartToTime(double time)
{
    return moveTimeHandleStartBy(time - getTimeHandleStart());
}

bool TRMelodyNote::moveTimeHandleStartBy(double delta)
{
    return _timeHandle->getBezierSegment()->movePointBy(delta, 0.0, 0);
}

// Tries the whole move, then up to twenty steps of a twentieth each, and returns the distance
// covered. Example: if a delta of 0.4 fails, steps of 0.02 follow, and if the seventh step is
// refused the result is 0.12.
double TRMelodyNote::moveTimeHandleStartByInSteps(double delta)
{
    if (moveTimeHandleStartBy(delta))
        return delta;
    const double step = kMoveStepShare * delta;
    for (int32_t moved = 0; moved < kMoveSteps; moved++) {
        if (!moveTimeHandleStartBy(step))
            return moved * step;
    }
    return delta;
}

// Inside a segment a note's handle end is the next note's handle start, so the move is made on the
// next note.
bool TRMelodyNote::moveTimeHandleEndTo(double time)
{
    if (auto* next = dynamic_cast<TRMelodyNote*>(getNextNoteInSegment()))
        return next->moveTimeHandleStartToTime(time);
    return _timeHandle->moveEndBy(time - getTimeHandleEnd());
}

bool TRMelodyNote::moveTimeHandleEndBy(double delta)
{
    if (auto* next = dynamic_cast<TRMelodyNote*>(getNextNoteInSegment()))
        return next->moveTimeHandleStartBy(delta);
    return _timeHandle->moveEndBy(delta);
}

// Shortens each handle arm to the smaller of its absolute limit and its ratio times a span times
// 1.4142; arms are never lengthened. Example: a ratio of 0.5 and an anchor-to-end span of 0.4 s
// give 0.283, so an absolute limit of 0.25 wins.
void TRMelodyNote::limitTimeHandleArms(bool alsoPrevious)
{
    const double startLimit = std::min(static_cast<double>(_timeHandleStartControlLimit),
                                       _timeHandleStartControlRatio * (getEndInSourceWave() - getTimeAnchorInSourceWave()) * kArmDiagonal);
    if (_timeHandle->getStartArmLength() > startLimit)
        _timeHandle->setStartArmLength(startLimit);
    const double endLimit = std::min(static_cast<double>(_timeHandleEndControlLimit),
                                     _timeHandleEndControlRatio * getTimeHandleSourceSpan() * kArmDiagonal);
    if (_timeHandle->getEndArmLength() > endLimit)
        _timeHandle->setEndArmLength(endLimit);
    if (alsoPrevious) {
        // The previous note in the segment is limited with false, so the recursion goes only one
        // note back.
        if (auto* previous = dynamic_cast<TRMelodyNote*>(getPreviousNoteInSegment()))
            previous->limitTimeHandleArms(false);
    }
}

// Returns whether the handle is valid. When it is not and log is set, the melody name and the
// note's index are logged; a note without a melody logs index -1.
bool TRMelodyNote::checkTimeHandle(bool log)
{
    const bool consistent = _timeHandle->isValid();
    if (!consistent && log) {
        const bool silent = isSilenceOrNoise();
        if (_melody) {
            QFString* name = _melody->getMelodyName();
            QFLog(silent ? "%s: Silent note %d did not move properly!" : "%s: Note %d did not move properly!", name ? name->getCString() : "",
                  getIndexOfNote(false));
        } else {
            QFLog(silent ? "Silent note %d did not move properly!" : "Note %d did not move properly!", -1);
        }
    }
    return consistent;
}

// With zero correction and offset, a melody ratio of 1 and a compensation of 1, the scale is 1 for
// any coupling.
bool TRMelodyNote::updateTimeHandleScale()
{
    double ratio = std::pow(2.0, (_pitchCorrection + _pitchOffset) * 0.000833333);
    if (_melody)
        ratio *= _melody->getPitchRatio();
    // Without a wave segment the exponent is 1, so the ratio is used unchanged.
    const double exponent = _waveSegment ? _waveSegment->getPitchTimeCoupling() : 1.0;
    return _timeHandle->setScale(std::pow(ratio * _wantedTempoCompensation, exponent));
}

// A segment inside a curve is solved for the source time; a segment on its own is shifted by the
// source-time difference from its start point.
void TRMelodyNote::_moveHandleStartToSource(double sourceTime)
{
    WBBezierSegment* segment = _timeHandle->getBezierSegment();
    if (segment->getContainingCurve())
        segment->moveStartToSourceTime(sourceTime, kSourceTolerance);
    else
        _timeHandle->moveStartBySourceTime(sourceTime - segment->getStartPoint().y);
}

// Snaps only once, because the flag is cleared after the move. Nothing happens without a source
// wave or a wave segment.
void TRMelodyNote::snapStartToZeroCrossing()
{
    if (!_startNeedsZeroCrossingSnap || (!getSourceWave() && !_waveSegment))
        return;
    moveStartToZeroCrossing();
    _startNeedsZeroCrossingSnap = false;
}

void TRMelodyNote::moveStartToZeroCrossing()
{
    // Written directly, not through the setter, so no undo step or notification follows. The
    // handle start moves only when the snapped start lies after the anchor.
    _startInSourceWave = _snapped(_startInSourceWave);
    if (_startInSourceWave > getTimeAnchorInSourceWave())
        _moveHandleStartToSource(_startInSourceWave);
}

// Keeps one copy of the handle segment and the time fields, plus the play start and end for the
// comparisons; a second save overwrites the first.
void TRMelodyNote::saveTimeState()
{
    _timeHandle->getBezierSegment()->saveState();
    SavedTimeState& saved = _savedTimeState;
    saved.start = _startInSourceWave;
    saved.end = _endInSourceWave;
    saved.currentScorePositionQuanta = _currentScorePositionQuanta;
    saved.currentScoreQuantaSourceWaveAnchor = _currentScoreQuantaSourceWaveAnchor;
    saved.currentQuantaPositionInBar = _currentQuantaPositionInBar;
    saved.currentSignatureNum = _currentSignatureNum;
    saved.currentSignatureDenom = _currentSignatureDenom;
    saved.currentTempo = _currentTempo;
    saved.quantizeRatio = _quantizeRatio;
    saved.offsetSetByQuantizeMaster = _offsetSetByQuantizeMaster;
    saved.unquantizedDist = _unquantizedDistToQuantizedPosInQuarters;
    saved.startTime = getStartTime();
    saved.endTime = getEndTime();
    _hasSavedTimeState = true;
}

void TRMelodyNote::restoreTimeState()
{
    // Does nothing if no state was ever saved. The flag stays set, so the same state can be
    // restored again.
    if (!_hasSavedTimeState)
        return;
    _timeHandle->getBezierSegment()->restoreState();
    const SavedTimeState& saved = _savedTimeState;
    // Restored through the setters, so each field registers an undo step and notifies.
    _setStartInSourceWave(saved.start);
    _setEndInSourceWave(saved.end);
    _setCurrentScorePositionQuanta(saved.currentScorePositionQuanta);
    _setCurrentScoreQuantaSourceWaveAnchor(saved.currentScoreQuantaSourceWaveAnchor);
    _setCurrentQuantaPositionInBar(saved.currentQuantaPositionInBar);
    _setCurrentSignatureNum(saved.currentSignatureNum);
    _setCurrentSignatureDenom(saved.currentSignatureDenom);
    _setCurrentTempo(saved.currentTempo);
    _setQuantizeRatio(saved.quantizeRatio);
    _setOffsetSetByQuantizeMaster(saved.offsetSetByQuantizeMaster);
    _setUnquantizedDistToQuantizedPosInQuarters(saved.unquantizedDist);
}

// Compares only lengths. Example: a saved span of 1.0–2.0 s against 1.5–2.5 s has the same
// duration and gives false here, while startDiffersFromSavedState gives true.
bool TRMelodyNote::durationDiffersFromSavedState()
{
    return std::fabs((getEndTime() - getStartTime()) - (_savedTimeState.endTime - _savedTimeState.startTime)) > kDurationTolerance;
}

bool TRMelodyNote::startDiffersFromSavedState()
{
    return std::fabs(getStartTime() - _savedTimeState.startTime) > kDurationTolerance;
}
