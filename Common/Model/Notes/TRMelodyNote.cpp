/*
 * Holds a melody note's change kinds, class description, lifecycle, links and read-only time and
 * neighbour queries. A note creates its bezier time handle in initObject and becomes the handle's
 * superobject. Copies get their own copied handle, and release takes the note out of its wave
 * segment and drops the handle's back link before the base class runs. Source-wave times come from
 * the stored start and from the next note in the segment list. Play times come from the wave
 * segment's mapping or the handle's points (x played, y source). Neighbours come from the
 * segment's list (the source wave's without a segment) or the melody's list, and note groups are
 * runs of notes chained by their grouped-with-next flags in melody order.
 */
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

namespace {

// An anchor this far below 0 is a fault worth a log line.
constexpr double kNegativeAnchorTolerance = -0.00005;

// Each getter below calls this once, through a function-local static, so every call answers the
// same pointer and kinds can be compared by identity, as subobjectDidChange does.
QFModelObjectChangeKind* makeKind(const char* name)
{
    return QFModelObjectChangeKind::createWithName(QFString::createStaticWithConstCString(name));
}

} // namespace

QFModelObjectChangeKind* TRMelodyNote::getDummyChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("dummyChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelodyNote::getPitchDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("pitchDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelodyNote::getOriginalPitchDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("originalPitchDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelodyNote::getAmpDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("ampDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelodyNote::getFormantDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("formantDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelodyNote::getPitchTransitionDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("pitchTransitionDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelodyNote::getNoteCurveAlignDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("noteCurveAlignDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelodyNote::getWantsTransitionDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("wantsTransitionDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelodyNote::getMuteStateDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("muteStateDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelodyNote::getNoteTimeDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("noteTimeDidChangeKind");
    return kind;
}

QFClassDescription* TRMelodyNote::getClassDescription()
{
    // One record and one slot serve every note: the class name, the superclass name and a factory
    // for a bare instance, with TRNote as the superclass type.
    static constexpr QFClassRecord kRecord { "TRMelodyNote", "TRNote", &QFMakeBare<TRMelodyNote> };
    static QFClassSlot slot;
    return slot.describe<TRNote>(kRecord, this);
}

void TRMelodyNote::initObject()
{
    // The base class initialises first. The new handle then names this note as its superobject,
    // and subobjectDidChange recognises the handle by that identity.
    TRNote::initObject();
    _timeHandle = QFNew<TRBezierTimeHandle>();
    _timeHandle->_setSuperobject(this);
}

void TRMelodyNote::releaseObjects()
{
    // Nothing a note does while it goes is a step of its melody's history.
    _melody = nullptr;
    // The segment's list does not retain its notes: it must not keep this one.
    if (_waveSegment)
        _waveSegment->forgetNote(this);
    // The segment is released only after forgetNote, which still needs it to take the note out of
    // its list.
    QFRelease(_waveSegment);
    // The link is cleared only while it still names this note, so a handle that another note has
    // taken keeps its new superobject.
    if (_timeHandle && _timeHandle->getSuperobject() == this)
        _timeHandle->_setSuperobject(nullptr);
    QFRelease(_timeHandle);
    QFRelease(_waveformOverview);
    // The base class releases last, after every reference this class holds is gone.
    TRNote::releaseObjects();
}

void TRMelodyNote::_replaceTimeHandle(TRBezierTimeHandle* handle)
{
    // Replacing a handle with itself returns early, so the handle being kept never loses its
    // superobject link.
    if (_timeHandle == handle)
        return;
    if (_timeHandle && _timeHandle->getSuperobject() == this)
        _timeHandle->_setSuperobject(nullptr);
    // The new handle is retained here, but its superobject is not set; the caller must do that
    // afterwards, as copyValuesToNote does.
    QFAssign(_timeHandle, handle);
}

QFObject* TRMelodyNote::copy()
{
    auto* note = QFNew<TRMelodyNote>();
    copyValuesToNote(note);
    return note;
}

void TRMelodyNote::copyValuesToNote(TRMelodyNote* note)
{
    // A null target, or the note itself, trips the assertion and nothing is copied.
    QFAssertOr(note && note != this, return);
    // The scoped holder keeps the copied handle alive until the target has retained it through
    // _replaceTimeHandle.
    QFScopedRelease<QFObject> handleCopy(_timeHandle->copy());
    auto* handle = static_cast<TRBezierTimeHandle*>(handleCopy.get());
    note->_replaceTimeHandle(handle);
    // This has to follow the replace, because _replaceTimeHandle only clears the old handle's link
    // and never sets the new one's.
    handle->_setSuperobject(note);

    // These are plain field stores: no setter runs, so the target gets no undo step and reports no
    // change kind. The melody, segment, source wave, rhythm note, saved time state and decode
    // flags are not copied.
    note->_noteType = _noteType;
    note->_startInSourceWave = _startInSourceWave;
    note->_endInSourceWave = _endInSourceWave;
    note->_timeHandleStartControlLimit = _timeHandleStartControlLimit;
    note->_timeHandleEndControlLimit = _timeHandleEndControlLimit;
    note->_timeHandleStartControlRatio = _timeHandleStartControlRatio;
    note->_timeHandleEndControlRatio = _timeHandleEndControlRatio;
    note->_noteAssignedManually = _noteAssignedManually;
    note->_maximumEnergy = _maximumEnergy;
    note->_maximumEnergyTime = _maximumEnergyTime;
    note->_averageEnergy = _averageEnergy;
    note->_averageQuality = _averageQuality;
    note->_averageTonality = _averageTonality;
    note->_pitchHoldQuality = _pitchHoldQuality;
    note->_pitchQuality = _pitchQuality;
    note->_assignCorrection = _assignCorrection;
    note->_pitchDetectCorrection = _pitchDetectCorrection;
    note->_origPitchCenterWasEditedManually = _origPitchCenterWasEditedManually;
    note->_beatAssignmentWasEditedManually = _beatAssignmentWasEditedManually;
    note->_origPitchCenter = _origPitchCenter;
    note->_pitchOffset = _pitchOffset;
    note->_pitchCorrection = _pitchCorrection;
    note->_amplitude = _amplitude;
    note->_formant = _formant;
    note->_pitchTransition = _pitchTransition;
    note->_ampTransition = _ampTransition;
    note->_formantTransition = _formantTransition;
    note->_noteCurveAlignRate = _noteCurveAlignRate;
    note->_noteCurveWideAlignRate = _noteCurveWideAlignRate;
    note->_wantsPitchTransition = _wantsPitchTransition;
    note->_bestPitchPosition = _bestPitchPosition;
    note->_transitionIntegralScale = _transitionIntegralScale;
    note->_rhythmSeparationState = _rhythmSeparationState;
    note->_isMuted = _isMuted;
    note->_origScorePositionQuanta = _origScorePositionQuanta;
    note->_origScoreQuantaSourceWaveAnchor = _origScoreQuantaSourceWaveAnchor;
    note->_origQuantaPositionInBar = _origQuantaPositionInBar;
    note->_origSignatureNum = _origSignatureNum;
    note->_origSignatureDenom = _origSignatureDenom;
    note->_origTempo = _origTempo;
    note->_currentScorePositionQuanta = _currentScorePositionQuanta;
    note->_currentScoreQuantaSourceWaveAnchor = _currentScoreQuantaSourceWaveAnchor;
    note->_currentQuantaPositionInBar = _currentQuantaPositionInBar;
    note->_currentSignatureNum = _currentSignatureNum;
    note->_currentSignatureDenom = _currentSignatureDenom;
    note->_currentTempo = _currentTempo;
    note->_quantizeRatio = _quantizeRatio;
    note->_offsetSetByQuantizeMaster = _offsetSetByQuantizeMaster;
    note->_unquantizedDistToQuantizedPosInQuarters = _unquantizedDistToQuantizedPosInQuarters;
    note->_wantedTempoCompensation = _wantedTempoCompensation;
    note->_isGroupedWithNextNote = _isGroupedWithNextNote;
    note->_isNoteGroupMainNote = _isNoteGroupMainNote;
    note->_currentPitchDiffToAssignedPitch = _currentPitchDiffToAssignedPitch;
    note->_origDisplayPitchCenter = _origDisplayPitchCenter;
    // Without an overview on this note, the target keeps whatever overview it already had.
    if (_waveformOverview)
        note->setWaveformOverview(QFData::createWithData(_waveformOverview));
}

bool TRMelodyNote::hasSuperobject()
{
    // This answers true even while no melody is set, and getSuperobject then answers null.
    return true;
}

bool TRMelodyNote::hasSubobjects()
{
    return false;
}

QFModelObject* TRMelodyNote::getSuperobject()
{
    return _melody;
}

QFList* TRMelodyNote::getSubobjects()
{
    // The handle is not listed as a subobject, yet its changes still arrive through
    // subobjectDidChange.
    return nullptr;
}

void TRMelodyNote::subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind)
{
    // Only the handle's time-change kind is translated, and noteTimeDidChangeKind is reported
    // before the base class sees the original kind. Every kind is passed on unchanged.
    if (subobject && subobject == _timeHandle && kind == TRBezierTimeHandle::getTimeHandleDidChangeKind())
        notifyAboutChange(getNoteTimeDidChangeKind());
    TRNote::subobjectDidChange(subobject, kind);
}

int32_t TRMelodyNote::getItemKind()
{
    return kMelodyNoteKind;
}

// Links

void TRMelodyNote::setWaveSegment(TRWaveSegment* waveSegment)
{
    // The segment is retained, unlike the melody and the source wave.
    QFAssign(_waveSegment, waveSegment);
}

void TRMelodyNote::forgetSourceWave(TRSourceWave* sourceWave)
{
    // Only the named wave clears the link, so a notice about an unrelated wave leaves it in place.
    if (_sourceWave == sourceWave)
        _sourceWave = nullptr;
}

void TRMelodyNote::setWaveformOverview(QFData* overview)
{
    QFAssign(_waveformOverview, overview);
}

void TRMelodyNote::setTimeHandleControls(float startRatio, float endRatio, float startLimit, float endLimit)
{
    _timeHandleStartControlRatio = startRatio;
    _timeHandleEndControlRatio = endRatio;
    _timeHandleStartControlLimit = startLimit;
    _timeHandleEndControlLimit = endLimit;
}

TRSourceWave* TRMelodyNote::getSourceWave()
{
    // A directly set source wave wins over the segment's wave.
    if (_sourceWave)
        return _sourceWave;
    return _waveSegment ? _waveSegment->getSourceWave() : nullptr;
}

WBToneScale* TRMelodyNote::getToneScale()
{
    // A melody whose tone scale is null falls through to the source wave, and then to the default
    // scale, so this never answers null.
    if (_melody) {
        if (WBToneScale* scale = _melody->getToneScale())
            return scale;
    }
    if (TRSourceWave* wave = getSourceWave()) {
        if (WBToneScale* scale = wave->getToneScale())
            return scale;
    }
    return WBToneScale::getDefaultToneScale();
}

TRTimeTrack* TRMelodyNote::getTimeTrack()
{
    // With a melody, the melody's answer is returned even when it is null; the source wave is
    // asked only when there is no melody.
    if (_melody)
        return _melody->getTimeTrack();
    TRSourceWave* wave = getSourceWave();
    return wave ? wave->getTimeTrack() : nullptr;
}

// The note interface

TRMelody* TRMelodyNote::getMelody()
{
    return _melody;
}

TRWaveSegment* TRMelodyNote::getWaveSegment()
{
    return _waveSegment;
}

double TRMelodyNote::_snapped(double time)
{
    TRSourceWave* wave = getSourceWave();
    return wave ? wave->snapTimeToZeroCrossing(time) : time;
}

void TRMelodyNote::initStartInSourceWave(double time)
{
    // The handle is reset to a straight line built from the snapped start: a start of 1.5 gives
    // the values 1.5, 1.5, 101.5 and 101.5.
    _setStartInSourceWave(_snapped(time));
    const double start = _startInSourceWave;
    _timeHandle->getBezierSegment()->setLine(start, start, start + 100.0, start + 100.0);
}

// Unlike initStartInSourceWave, this leaves the handle where it is.
void TRMelodyNote::setStartInSourceWave(double time)
{
    _setStartInSourceWave(_snapped(time));
}

double TRMelodyNote::getStartInSourceWave()
{
    return _startInSourceWave;
}

double TRMelodyNote::getEndInSourceWave()
{
    // The end is implicit while a next note exists in the segment list. If that note starts at
    // 2.4, the answer is 2.4 even when the stored end is 2.5, so only the last note reads
    // _endInSourceWave.
    if (TRNote* next = getNextNoteInSegment())
        return next->getStartInSourceWave();
    return _endInSourceWave;
}

double TRMelodyNote::getDurationInSourceWave()
{
    return getEndInSourceWave() - _startInSourceWave;
}

double TRMelodyNote::getTimeHandleSourceSpan()
{
    WBBezierSegment* segment = _timeHandle->getBezierSegment();
    // This is the source-time extent of the handle, which can differ from its played length in
    // getTimeHandleLength.
    return segment->getEndPoint().y - segment->getStartPoint().y;
}

bool TRMelodyNote::moveTimeHandleStartTo(double time)
{
    return moveTimeHandleStartToTime(time);
}

double TRMelodyNote::getTimeHandleStart()
{
    return _timeHandle->getBezierSegment()->getStartPoint().x;
}

double TRMelodyNote::getTimeHandleEnd()
{
    return _timeHandle->getBezierSegment()->getEndPoint().x;
}

double TRMelodyNote::getTimeHandleLength()
{
    return getTimeHandleEnd() - getTimeHandleStart();
}

double TRMelodyNote::getStartTime()
{
    // Without a segment the answer is 0.0, not an error. The mapping is the segment's, not this
    // note's handle alone.
    return _waveSegment ? _waveSegment->getPlayTimeForSourceTime(_startInSourceWave) : 0.0;
}

double TRMelodyNote::getEndTime()
{
    return _waveSegment ? _waveSegment->getPlayTimeForSourceTime(getEndInSourceWave()) : 0.0;
}

double TRMelodyNote::getDuration()
{
    return getEndTime() - getStartTime();
}

float TRMelodyNote::getPitch()
{
    // For example, a centre of 6000, an offset of 100 and a correction of -20 give 6080 cents.
    return _pitchOffset + _origPitchCenter + _pitchCorrection;
}

float TRMelodyNote::getPitchCorrection()
{
    return _pitchCorrection;
}

TRMelodyNote* TRMelodyNote::_noteInList(QFList* list, int32_t index)
{
    // A neighbour index of -1 (from the first note) or one past the end answers null.
    if (!list || index < 0 || index >= list->getCount())
        return nullptr;
    // An entry that is not a melody note also answers null.
    return dynamic_cast<TRMelodyNote*>(list->getObjectAtIndex(index));
}

QFList* TRMelodyNote::_segmentList()
{
    if (_waveSegment)
        return _waveSegment->getNotes();
    return _sourceWave ? _sourceWave->getNotes() : nullptr;
}

TRNote* TRMelodyNote::getNextNoteInSegment()
{
    QFList* list = _segmentList();
    // A note missing from its own list answers -1, and so has no neighbours instead of taking
    // index 0's.
    const int32_t index = list ? list->getIndexOfObjectIdenticalTo(this) : -1;
    return index < 0 ? nullptr : _noteInList(list, index + 1);
}

TRNote* TRMelodyNote::getPreviousNoteInSegment()
{
    QFList* list = _segmentList();
    const int32_t index = list ? list->getIndexOfObjectIdenticalTo(this) : -1;
    return index < 0 ? nullptr : _noteInList(list, index - 1);
}

TRNote* TRMelodyNote::getNextNote()
{
    if (!_melody)
        return getNextNoteInSegment();
    QFList* list = _melody->getMelodyNotes();
    // This walks melody order, which can differ from the segment order used without a melody.
    const int32_t index = list->getIndexOfObjectIdenticalTo(this);
    return index < 0 ? nullptr : _noteInList(list, index + 1);
}

TRNote* TRMelodyNote::getPreviousNote()
{
    if (!_melody)
        return getPreviousNoteInSegment();
    QFList* list = _melody->getMelodyNotes();
    const int32_t index = list->getIndexOfObjectIdenticalTo(this);
    return index < 0 ? nullptr : _noteInList(list, index - 1);
}

bool TRMelodyNote::isMuted()
{
    return _isMuted;
}

bool TRMelodyNote::isSilence()
{
    return _noteType == kSilenceNote;
}

bool TRMelodyNote::isSilenceOrNoise()
{
    return _noteType == kSilenceNote || _noteType == kNoiseNote;
}

double TRMelodyNote::getTimeAnchorInSourceWave()
{
    const double anchor = _timeHandle->getBezierSegment()->getStartPoint().y;
    // A value below the tolerance is only logged and is answered unchanged. Small negatives from
    // rounding pass without a log line.
    if (anchor < kNegativeAnchorTolerance)
        QFLog("Note %d timeAnchorInSourceWave %f < 0, should never happen!", getIndexOfNote(false), anchor);
    return anchor;
}

float TRMelodyNote::getPeakLevel()
{
    // For example, an amplitude of 0.5 and a maximum energy of 0.8 give a peak level of 0.4.
    return _amplitude * _maximumEnergy;
}

// Neighbours, groups and indexes

double TRMelodyNote::getTimeHandleEndTime()
{
    return _timeHandle->getBezierSegment()->getEndPoint().x;
}

double TRMelodyNote::getTimeHandleEndSourceTime()
{
    return _timeHandle->getBezierSegment()->getEndPoint().y;
}

namespace {

// Follows a neighbour operation until a note that is neither silence nor noise. A melody holds
// melody notes only, so every step is one; the walk ends at the list's end.
template <class Step>
TRMelodyNote* firstSoundingFrom(TRNote* note, Step step)
{
    for (TRNote* current = step(note); current; current = step(current)) {
        // The walk starts at the first neighbour, so the starting note is never tested itself.
        if (!current->isSilenceOrNoise())
            return dynamic_cast<TRMelodyNote*>(current);
    }
    return nullptr;
}

} // namespace

TRMelodyNote* TRMelodyNote::getNextNonSilenceNote()
{
    return firstSoundingFrom(this, [](TRNote* n) { return n->getNextNote(); });
}

TRMelodyNote* TRMelodyNote::getPreviousNonSilenceNote()
{
    return firstSoundingFrom(this, [](TRNote* n) { return n->getPreviousNote(); });
}

TRMelodyNote* TRMelodyNote::getNextNonSilenceNoteInSegment()
{
    return firstSoundingFrom(this, [](TRNote* n) { return n->getNextNoteInSegment(); });
}

TRMelodyNote* TRMelodyNote::getPreviousNonSilenceNoteInSegment()
{
    return firstSoundingFrom(this, [](TRNote* n) { return n->getPreviousNoteInSegment(); });
}

TRNote* TRMelodyNote::getPreviousNoteIn(bool inSegment)
{
    return inSegment ? getPreviousNoteInSegment() : getPreviousNote();
}

TRMelodyNote* TRMelodyNote::getNextNonSilenceNoteIn(bool inSegment)
{
    return inSegment ? getNextNonSilenceNoteInSegment() : getNextNonSilenceNote();
}

TRMelodyNote* TRMelodyNote::getPreviousNonSilenceNoteIn(bool inSegment)
{
    return inSegment ? getPreviousNonSilenceNoteInSegment() : getPreviousNonSilenceNote();
}

double TRMelodyNote::getTimeHandleAnchorOrStart(bool anchor)
{
    return anchor ? getTimeAnchorInSourceWave() : getTimeHandleStart();
}

double TRMelodyNote::getTimeHandleSourceSpanOrLength(bool sourceSpan)
{
    return sourceSpan ? getTimeHandleSourceSpan() : getTimeHandleLength();
}

double TRMelodyNote::getDistanceToNextNonSilenceNote(bool inSource)
{
    // In source time, an anchor at 1.0 with the next sounding note anchored at 1.8 gives 0.8. For
    // the last sounding note in the segment, the distance is measured to this note's end instead.
    if (inSource) {
        if (TRMelodyNote* next = getNextNonSilenceNoteInSegment())
            return next->getTimeAnchorInSourceWave() - getTimeAnchorInSourceWave();
        return getEndInSourceWave() - getTimeAnchorInSourceWave();
    }
    // Play time uses handle starts and melody order; with no later sounding note, the distance is
    // the handle's own length.
    if (TRMelodyNote* next = getNextNonSilenceNote())
        return next->getTimeHandleStart() - getTimeHandleStart();
    return getTimeHandleEnd() - getTimeHandleStart();
}

int32_t TRMelodyNote::getScorePosition(bool orig)
{
    return orig ? _origScorePositionQuanta : _currentScorePositionQuanta;
}

int32_t TRMelodyNote::getIndexOfNote(bool inSegment)
{
    // Without a melody, an index in the melody answers -1, as does an index in a list that lacks
    // the note.
    QFList* list = inSegment ? _segmentList() : (_melody ? _melody->getMelodyNotes() : nullptr);
    return list ? list->getIndexOfObjectIdenticalTo(this) : -1;
}

bool TRMelodyNote::isInNoteGroup()
{
    // Being grouped forward counts only when a next note exists; otherwise membership rests on the
    // previous note's flag.
    if (_isGroupedWithNextNote && getNextNote())
        return true;
    auto* previous = dynamic_cast<TRMelodyNote*>(getPreviousNote());
    return previous && previous->_isGroupedWithNextNote;
}

QFList* TRMelodyNote::getNoteGroup()
{
    // The list is autoreleased, so a caller that keeps it must retain it.
    QFList* group = QFAutorelease(QFNew<QFList>());
    // Each walk stops at a note it has met already, so a list that holds a note twice ends too.
    for (auto* previous = dynamic_cast<TRMelodyNote*>(getPreviousNote());
         previous && previous->_isGroupedWithNextNote && !group->containsObjectIdenticalTo(previous);
         previous = dynamic_cast<TRMelodyNote*>(previous->getPreviousNote()))
        group->insertObjectAtIndex(previous, 0);
    // Predecessors were inserted at the front, so the list is in melody order with this note
    // placed after them.
    group->addObject(this);
    // Successors are added while the current note is grouped forward; a missing next note or one
    // already in the list ends the walk.
    for (TRMelodyNote* current = this; current->_isGroupedWithNextNote;) {
        auto* next = dynamic_cast<TRMelodyNote*>(current->getNextNote());
        if (!next || group->containsObjectIdenticalTo(next))
            break;
        group->addObject(next);
        current = next;
    }
    return group;
}

TRMelodyNote* TRMelodyNote::getNoteGroupMainNote()
{
    // A main note, or a note in no group, answers itself without building a list.
    if (_isNoteGroupMainNote || !isInNoteGroup())
        return this;
    QFList* group = getNoteGroup();
    for (int32_t i = 0; i < group->getCount(); i++) {
        // Every entry is a melody note, because the group was built only from non-null casts and
        // this note.
        auto* member = static_cast<TRMelodyNote*>(group->getObjectAtIndex(i));
        if (member->_isNoteGroupMainNote)
            return member;
    }
    // With no member marked as main, the earliest member in melody order is the main note.
    return static_cast<TRMelodyNote*>(group->getFirstObject());
}
