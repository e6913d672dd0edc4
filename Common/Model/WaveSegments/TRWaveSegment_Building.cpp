// Filling a segment from the detected notes of its source wave, copying notes into a new
// segment, and the source wave's separation points over a segment's range.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeModifier.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cmath>

namespace {

// A cut that leaves less than this of a note at a range end drops the note.
constexpr double kShortestCutNote = 0.2;

TRMelodyNote* buildingNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

/** A copy of the note, autoreleased: the segment's list does not hold it. */
TRMelodyNote* autoreleasedCopyOf(TRMelodyNote* note)
{
    return static_cast<TRMelodyNote*>(QFAutorelease(note->copy()));
}

/** The index of the detected note whose start (or end) lies nearest the time; the first of equals. */
int32_t nearestDetectedNote(QFList* detected, double time, bool byEnd)
{
    int32_t found = 0;
    double nearest = INFINITY;
    for (int32_t i = 0; i < detected->getCount(); i++) {
        TRMelodyNote* note = buildingNoteAt(detected, i);
        const double distance = std::fabs((byEnd ? note->getEndInSourceWave() : note->getStartInSourceWave()) - time);
        if (distance < nearest) {
            nearest = distance;
            found = i;
        }
    }
    return found;
}

} // namespace

TRWaveSegment* TRWaveSegment::initWithSourceWave(TRSourceWave* wave, QFAudioTimeStamp* startStamp, QFAudioTimeStamp* endStamp)
{
    QFList* detected = wave ? wave->getNotes() : nullptr;
    if (!detected || detected->getCount() == 0)
        return nullptr;
    const bool cut = startStamp && endStamp && startStamp->hasSongTime() && endStamp->hasSongTime();
    const double waveDuration = wave->getDuration();
    const double from = cut ? startStamp->getSongTime() : 0.0;
    const double to = cut ? endStamp->getSongTime() : waveDuration;
    if (!(std::isfinite(from) && std::isfinite(to)))
        return nullptr;
    // The notes are chosen before anything changes: a range without notes leaves the segment as it was.
    QFScopedRelease<QFList> chosen(QFNew<QFList>());
    for (int32_t i = 0; i < detected->getCount(); i++) {
        TRMelodyNote* note = buildingNoteAt(detected, i);
        if (note->getEndInSourceWave() > from && note->getStartInSourceWave() < to)
            chosen->addObject(note);
    }
    if (chosen->getCount() == 0)
        return nullptr;

    _setSourceWave(wave);
    _sourceFrameRate = wave->getFrameRate();
    _frameRate = _sourceFrameRate;
    _sourceFramePeriod = _sourceFrameRate > 0.0 ? 1.0 / _sourceFrameRate : 0.0;
    for (int32_t i = 0; i < chosen->getCount(); i++)
        _addNote(autoreleasedCopyOf(buildingNoteAt(chosen.get(), i)));
    if (cut) {
        if (from > 0.0 && _notes->getCount() > 1 && buildingNoteAt(_notes, 0)->getEndInSourceWave() - from < kShortestCutNote) {
            _removeNote(buildingNoteAt(_notes, 0));
            buildingNoteAt(_notes, 0)->initStartInSourceWave(from);
        }
        const int32_t count = _notes->getCount();
        if (to < waveDuration && count > 1 && to - buildingNoteAt(_notes, count - 1)->getStartInSourceWave() < kShortestCutNote)
            _removeNote(buildingNoteAt(_notes, count - 1));
        buildingNoteAt(_notes, _notes->getCount() - 1)->_setEndInSourceWave(to);
    }
    setTimeRangeFromNotes(kDefaultRampTime, kDefaultRampTime, _notes);
    if (TRPlayAlgorithmParams* own = wave->getPlayAlgorithmParams()) {
        QFScopedRelease<QFObject> params(own->copy());
        setPlayAlgorithmInheriting(static_cast<TRPlayAlgorithmParams*>(params.get()));
    }
    recompute();
    if (!cut)
        return this;

    const int32_t count = _notes->getCount();
    buildingNoteAt(_notes, 0)->updateAnalysisValues();
    if (count > 1)
        buildingNoteAt(_notes, count - 1)->updateAnalysisValues();
    if (from > 0.0) {
        // The cut plays from time 0: every handle moves back by the range start.
        _releaseHandleChecks();
        for (int32_t i = 0; i < count; i++)
            buildingNoteAt(_notes, i)->moveTimeHandleStartBy(-from);
        buildingNoteAt(_notes, count - 1)->moveTimeHandleEndBy(-from);
    }
    _finishHandleMoves(_notes);
    _timeModifier->attachToWaveSegment(this);
    _timeModifierValid = false;
    return this;
}

TRWaveSegment* TRWaveSegment::createWithCopiesOfNotes(QFList* notes)
{
    if (!notes || notes->getCount() == 0)
        return nullptr;
    TRWaveSegment* waveSeg = buildingNoteAt(notes, 0)->getWaveSegment();
    QFAssertOr(waveSeg, return nullptr);
    QFAssertOr(waveSeg->_sourceWave, return nullptr);
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    segment->_setSourceWave(waveSeg->_sourceWave);
    // The copies are in no melody: the segment names none until it is placed, so that it never
    // keeps a melody that goes away while the copies wait on a clipboard.
    segment->_sourceFrameRate = waveSeg->_sourceFrameRate;
    segment->_sourceFramePeriod = waveSeg->_sourceFramePeriod;
    segment->_frameRate = waveSeg->_frameRate;
    {
        QFScopedRelease<QFObject> params(waveSeg->_playAlgorithm->copy());
        segment->setPlayAlgorithmInheriting(static_cast<TRPlayAlgorithmParams*>(params.get()));
    }
    for (int32_t i = 0; i < notes->getCount(); i++)
        segment->_addNote(autoreleasedCopyOf(buildingNoteAt(notes, i)));
    // The last copy has no follower in its segment: it ends where the original did with its follower.
    buildingNoteAt(segment->_notes, notes->getCount() - 1)->_setEndInSourceWave(buildingNoteAt(notes, notes->getCount() - 1)->getEndInSourceWave());
    return segment;
}

void TRWaveSegment::takeNotesFromDetectedSourceWave(bool keepMelodyPosition, bool /*useSourceWaveInsertion*/)
{
    QFList* detected = _sourceWave ? _sourceWave->getNotes() : nullptr;
    if (!_melody || !detected || detected->getCount() == 0)
        return;
    // The segment holds itself: its old notes, which hold it, leave it on the way.
    QFScopedRelease<TRWaveSegment> hold(QFRetain(this));
    double f = 0.0;
    double e = 0.0;
    TRNote* previousInMelody = nullptr;
    const int32_t oldCount = _notes->getCount();
    if (oldCount > 0) {
        TRMelodyNote* first = buildingNoteAt(_notes, 0);
        TRMelodyNote* last = buildingNoteAt(_notes, oldCount - 1);
        f = first->getStartInSourceWave();
        e = last->getEndInSourceWave();
        if (TRNote* next = last->getNextNote())
            e = std::min(e, f + (next->getStartTime() - first->getStartTime()));
        previousInMelody = first->getPreviousNote();
    }
    const int32_t firstIndex = nearestDetectedNote(detected, f, false);
    int32_t lastIndex = nearestDetectedNote(detected, e, true);
    if (lastIndex < firstIndex) {
        QFLog("TRWaveSegment::takeNotesFromDetectedSourceWave inconsistency %d  %d", firstIndex, lastIndex);
        lastIndex = firstIndex;
    }

    if (oldCount > 0)
        updateTimeTables();
    const double oldShift = _playStartTime - _timeOffsetToSourceWave;
    for (int32_t i = oldCount - 1; i >= 0; i--) {
        QFScopedRelease<TRMelodyNote> note(QFRetain(buildingNoteAt(_notes, i)));
        _removeNote(note.get());
        note->removeFromMelody();
    }
    for (int32_t i = firstIndex; i <= lastIndex; i++) {
        TRMelodyNote* original = buildingNoteAt(detected, i);
        TRMelodyNote* copy = autoreleasedCopyOf(original);
        _addNote(copy);
        copy->_setEndInSourceWave(original->getEndInSourceWave());
    }
    TRMelodyNote* first = buildingNoteAt(_notes, 0);
    TRMelodyNote* last = buildingNoteAt(_notes, _notes->getCount() - 1);
    if (f > first->getStartInSourceWave() && f < first->getEndInSourceWave())
        first->initStartInSourceWave(f);
    if (e > last->getStartInSourceWave() && e < last->getEndInSourceWave())
        last->_setEndInSourceWave(e);
    setTimeRangeFromNotes(kDefaultRampTime, kDefaultRampTime, _notes);
    if (TRPlayAlgorithmParams* own = _sourceWave->getPlayAlgorithmParams()) {
        QFScopedRelease<QFObject> params(own->copy());
        setPlayAlgorithmInheriting(static_cast<TRPlayAlgorithmParams*>(params.get()));
    }
    recompute();

    // The new notes enter the melody where the old ones were.
    auto* after = dynamic_cast<TRMelodyNote*>(previousInMelody);
    const int32_t count = _notes->getCount();
    QFList* melodyNotes = _melody->getMelodyNotes();
    for (int32_t i = 0; i < count; i++) {
        const int32_t index = after ? melodyNotes->getIndexOfObjectIdenticalTo(after) + 1 : 0;
        _melody->_insertMelodyNoteAtIndex(buildingNoteAt(_notes, i), std::max(index, 0));
        after = buildingNoteAt(_notes, i);
    }
    _melody->_setAllWaveSegments(_melody->getWaveSegmentsOfNotes());
    if (TRTrack* track = _melody->getTrack())
        track->_addWaveSegmentToPlayChain(this);

    // The copies play at their source times; unless they keep the detected timing, they move
    // by what the old notes were shifted.
    if (keepMelodyPosition)
        return;
    updatePlayRange();
    shiftPlayTime(0, oldShift - (_playStartTime - _timeOffsetToSourceWave));
}

QFList* TRWaveSegment::getCurvePointsInRange(double start, double end)
{
    return _curvePoints(start, end, false);
}

QFList* TRWaveSegment::getCurvePointsInRangeBySecondTime(double start, double end)
{
    return _curvePoints(start, end, true);
}

QFList* TRWaveSegment::_curvePoints(double start, double end, bool byOnset)
{
    QFList* found = QFAutorelease(QFNew<QFList>());
    if (!_sourceWave)
        return found;
    TRDetectSoundfileParameters* parameters = _sourceWave->getDetectSoundfileParameters();
    const bool percussive = parameters && parameters->getNoteSeparationMode() != TRDetectSoundfileParameters::kMelodicSeparation;
    QFList* separations = percussive ? _sourceWave->getPercussiveSeparations() : _sourceWave->getMelodicSeparations();
    if (!byOnset)
        return _sourceWave->getPosValuesInRange(start, end, separations);
    // Onset times need not be in order: every point is looked at.
    for (int32_t i = 0; separations && i < separations->getCount(); i++) {
        auto* separation = dynamic_cast<TRRawNoteSeparation*>(separations->getObjectAtIndex(i));
        if (separation && separation->getOnsetTime() >= start && separation->getOnsetTime() <= end)
            found->addObject(WBPosValue::createWithPositionAndValue(separation->getOnsetTime(), separation->getStrength()));
    }
    return found;
}
