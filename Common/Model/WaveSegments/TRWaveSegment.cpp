/*
 * Keeps a TRWaveSegment's notes, source wave, melody, play parameters and time range, and hands
 * the settings the renderer needs to the segment's play structure. Each underscore setter records
 * its inverse with registerUndoWithSelector before it changes state, then reports getChangeKind().
 * Undo calls come back by name through invokeSelectorWithArguments, which looks them up in
 * kMethods. The note list does not retain, since each note retains its segment, so steps that may
 * drop a note's link first hold the segment themselves. Changes that make the tables stale clear
 * the play structure's ready flag and stop it before touching what the renderer reads, and put the
 * segment once on the shared recompute list.
 */
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Filters/TRTransformationFilter.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWaveReference.h"
#include "Common/Model/Time/TRBezierTimeModifier.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <cmath>

namespace {

// The undo dispatcher.
constexpr QFMethodRow<TRWaveSegment> kMethods[] {
    // invokeSelectorWithArguments and respondsToSelector look names up in these rows. The last row
    // sends the setter's recorded name to the replay method, whose parameters match the order the
    // undo step records: doubles first, then ints.
    QF_METHOD(TRWaveSegment, _addNote),
    QF_METHOD(TRWaveSegment, _insertNoteAtIndex),
    QF_METHOD(TRWaveSegment, _removeNote),
    QF_METHOD(TRWaveSegment, _setSourceWave),
    QF_METHOD(TRWaveSegment, _setMelody),
    QF_METHOD(TRWaveSegment, _setPlayAlgorithm),
    QF_METHOD(TRWaveSegment, _setNotes),
    QF_METHOD(TRWaveSegment, _markAsChanged),
    QF_METHOD_NAMED(TRWaveSegment, "_setTimeOffsetToSourceWaveAndDuration", &TRWaveSegment::_replayTimeOffsetToSourceWaveAndDuration),
};

// A frame count from seconds and a rate, truncated toward zero and kept within what a table can hold.
int32_t framesIn(double seconds, double rate)
{
    // Example: 1.5 s at 100 frames per second gives 150. A negative result or NaN fails the test
    // below and gives 0; large counts are capped at 16777216.
    const double frames = std::trunc(seconds * rate);
    if (!(frames > 0.0))
        return 0;
    return static_cast<int32_t>(std::min(frames, 16777216.0));
}

} // namespace

QFModelObjectChangeKind* TRWaveSegment::getChangeKind()
{
    // Made on the first call and shared by every segment afterwards.
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("xxxxDidChangeKind"));
    return kind;
}

QFClassDescription* TRWaveSegment::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRWaveSegment", "QFModelObject", &QFMakeBare<TRWaveSegment> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void TRWaveSegment::initObject()
{
    // The note list is made non-retaining because each note retains its segment. The play
    // structure starts unready and unlinked, so the renderer skips it until the tables are made.
    // Any play set already held is released before a default one is made.
    QFModelObject::initObject();
    _notes = QFNew<QFList>();
    _notes->disableRetaining();
    _timeModifier = QFNew<TRBezierTimeModifier>();
    _playSegStruct = QFNew<TRPlaySegStruct>();
    _playSegStruct->next.store(nullptr);
    _playSegStruct->ready.store(false);
    _playSegStruct->synchronised.store(false);
    _tablesAllocated = false;
    _playRangeValid = false;
    _timeModifierValid = false;
    QFRelease(_playAlgorithm);
    _playAlgorithm = QFNew<TRPlayAlgorithmParams>();
}

void TRWaveSegment::releaseObjects()
{
    // The renderer is made to skip the structure and stop before the sound-file client goes back
    // and before the structure is released.
    if (_playSegStruct) {
        _playSegStruct->ready.store(false);
        _playSegStruct->stop(false);
        _giveBackSoundFileClient();
    }
    QFRelease(_playAlgorithm);
    QFRelease(_playSegStruct);
    // The time modifier is emptied and detached from this segment before it is released.
    if (_timeModifier) {
        _timeModifier->removeAllSegments();
        _timeModifier->attachToWaveSegment(nullptr);
    }
    QFRelease(_timeModifier);
    // The melody and the decoded notes are not retained, so they are only cleared.
    _melody = nullptr;
    QFRelease(_notes);
    _decodedNotes = nullptr;
    QFRelease(_decodedReference);
    QFRelease(_sourceWave);
    QFRelease(_transformationFilter);
    QFRelease(_timeManager);
    // freeTables leaves the step table alone, so that table is released on its own afterwards.
    freeTables();
    QFRelease(_stepFrequencyTable);
    // The recompute list does not retain: a segment that goes must not stay on it.
    QFList* queued = getSegmentsToRecompute();
    if (const int32_t index = queued->getIndexOfObjectIdenticalTo(this); index >= 0)
        queued->removeObjectAtIndex(index);
    QFModelObject::releaseObjects();
}

void TRWaveSegment::_giveBackSoundFileClient()
{
    QFSoundFileClient* client = _playSegStruct->getSoundFileClient();
    if (!client)
        return;
    // The client came from the source wave's file; without the wave something went wrong, but
    // the client still goes back, or its requests would keep the file's cache alive for nobody.
    if (!_sourceWave)
        QFFatalError("No sound wave to unregister sound file client");
    // The hold keeps the client alive after the structure lets go of it, until it has been removed
    // from its file.
    QFScopedRelease<QFSoundFileClient> held(QFRetain(client));
    _playSegStruct->setSoundFileClient(nullptr);
    if (QFSoundFile* file = client->getSoundFile())
        file->removeClient(client);
}

intptr_t TRWaveSegment::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // A name found in kMethods runs here; any other goes to the base class.
    if (const QFMethodRow<TRWaveSegment>* row = QFFindMethod<TRWaveSegment>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool TRWaveSegment::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRWaveSegment>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

QFUndoManager* TRWaveSegment::getUndoManager()
{
    // A melody without an undo manager falls back to the segment's own.
    if (_melody) {
        if (QFUndoManager* manager = _melody->getUndoManager())
            return manager;
    }
    return QFModelObject::getUndoManager();
}

// Private setters

void TRWaveSegment::_addNote(TRMelodyNote* note)
{
    // Appending is an insert at index count, which the range check allows.
    _insertNoteAtIndex(note, _notes->getCount());
}

void TRWaveSegment::_insertNoteAtIndex(TRMelodyNote* note, int32_t index)
{
    // The index may equal the count (append). A null note or an index out of range leaves
    // everything unchanged.
    QFAssertOr(note && index >= 0 && index <= _notes->getCount(), return);
    registerUndoWithSelector("_removeNote", "v@", static_cast<QFObject*>(note));
    _notes->insertObjectAtIndex(note, index);
    note->setWaveSegment(this);
    notifyAboutChange(getChangeKind());
}

void TRWaveSegment::_removeNote(TRMelodyNote* note)
{
    // The note is found by identity, not equality.
    const int32_t index = _notes->getIndexOfObjectIdenticalTo(note);
    QFAssertOr(note && index >= 0, return);
    // The note's link may hold the last reference to this segment.
    QFScopedRelease<TRWaveSegment> hold(QFRetain(this));
    // The index is recorded so that undo puts the note back at the same place.
    registerUndoWithSelector("_insertNoteAtIndex", "v@i", static_cast<QFObject*>(note), index);
    // The note's link is cleared only when it still names this segment.
    if (note->getWaveSegment() == this)
        note->setWaveSegment(nullptr);
    _notes->removeObjectAtIndex(index);
    notifyAboutChange(getChangeKind());
}

void TRWaveSegment::_setSourceWave(TRSourceWave* sourceWave)
{
    // The undo step and the notification also happen when the wave does not change.
    registerUndoWithSelector("_setSourceWave", "v@", static_cast<QFObject*>(_sourceWave));
    if (sourceWave != _sourceWave) {
        // The old wave's list may hold the last reference to this segment.
        QFScopedRelease<TRWaveSegment> hold(QFRetain(this));
        if (_sourceWave)
            _sourceWave->removeWaveSegment(this);
        QFAssign(_sourceWave, sourceWave);
        if (_sourceWave)
            _sourceWave->addWaveSegment(this);
    }
    notifyAboutChange(getChangeKind());
}

void TRWaveSegment::_setMelody(TRMelody* melody)
{
    // With a melody, the step goes to getUndoManager, which is the melody's. Without one, the new
    // melody's manager records a step that clears the link again. With neither, no step is
    // recorded.
    if (_melody) {
        registerUndoWithSelector("_setMelody", "v@", static_cast<QFObject*>(_melody));
    } else if (QFUndoManager* manager = melody ? melody->getUndoManager() : nullptr) {
        manager->registerUndoWithTarget(this, "_setMelody", "v@", nullptr);
    }
    // Not retained: the melody holds the segment.
    _melody = melody;
    _pointPlayStructAtMelody();
    if (_melody)
        _enqueueRecompute();
    notifyAboutChange(getChangeKind());
}

void TRWaveSegment::_pointPlayStructAtMelody()
{
    // These are pointers into the melody's storage, which the play structure reads through; all
    // are null without a melody.
    _playSegStruct->melodyPitchRatio = _melody ? _melody->getPitchRatioLocation() : nullptr;
    _playSegStruct->melodyFormantRatio = _melody ? _melody->getFormantRatioLocation() : nullptr;
    _playSegStruct->melodyTargetFrequency = _melody ? _melody->getReferenceFrequencyLocation() : nullptr;
    _playSegStruct->melodyTakesGlobalOffsets = _melody ? _melody->getTakesGlobalOffsetsLocation() : nullptr;
}

void TRWaveSegment::_enqueueRecompute()
{
    QFList* queued = getSegmentsToRecompute();
    // The segment is added only when it is not already on the list, so it is queued at most once.
    if (queued->getIndexOfObjectIdenticalTo(this) < 0)
        queued->addObject(this);
}

void TRWaveSegment::_setNotes(QFList* notes)
{
    // The old notes' links may hold the last reference to this segment.
    QFScopedRelease<TRWaveSegment> hold(QFRetain(this));
    // A copy is recorded because the current list is released below.
    registerUndoWithSelector("_setNotes", "v@", static_cast<QFObject*>(QFList::createWithList(_notes)));
    // The old list is held while its notes are unlinked, since _notes is released afterwards.
    QFScopedRelease<QFList> old(QFRetain(_notes));
    for (int32_t i = 0; i < old->getCount(); i++) {
        auto* note = static_cast<TRMelodyNote*>(old->getObjectAtIndex(i));
        if (note->getWaveSegment() == this)
            note->setWaveSegment(nullptr);
    }
    // A list of our own, not retaining: every note retains its segment instead.
    QFRelease(_notes);
    _notes = QFNew<QFList>();
    _notes->disableRetaining();
    // A null list leaves the segment with no notes.
    for (int32_t i = 0; notes && i < notes->getCount(); i++) {
        auto* note = static_cast<TRMelodyNote*>(notes->getObjectAtIndex(i));
        _notes->addObject(note);
        note->setWaveSegment(this);
    }
    notifyAboutChange(getChangeKind());
}

void TRWaveSegment::_markAsChanged()
{
    // The step's inverse is itself, so undo and redo keep toggling the document's changed state.
    registerUndoWithSelector("_markAsChanged", "v");
}

void TRWaveSegment::markAsChanged()
{
    // A client is asked for only when the structure has none, so repeated calls reuse it.
    if (!_playSegStruct->getSoundFileClient()) {
        // Only a file open for reading gives clients; the file owns the client, the structure retains it.
        QFSoundFile* file = _sourceWave ? _sourceWave->getSoundFile() : nullptr;
        if (file && file->getReader())
            _playSegStruct->setSoundFileClient(file->createClient());
    }
    _markAsChanged();
}

void TRWaveSegment::setTimeManager(QFAudioTimeManager* timeManager)
{
    QFAssign(_timeManager, timeManager);
    // The structure waits on the same manager the segment retains.
    _playSegStruct->setTimeSource(timeManager);
}

void TRWaveSegment::_setPlayAlgorithm(TRPlayAlgorithmParams* params)
{
    // A null set leaves everything unchanged and records no step.
    QFAssertOr(params, return);
    registerUndoWithSelector("_setPlayAlgorithm", "v@", static_cast<QFObject*>(_playAlgorithm));
    QFAssign(_playAlgorithm, params);
    _handPlayAlgorithmToPlayStruct();
    notesDidChange(8, nullptr);
    // Without tables there is nothing to rebuild yet, so the segment is queued only when they
    // exist.
    if (_tablesAllocated)
        _enqueueRecompute();
    _playRangeValid = false;
    updateStereoFlag();
    notifyAboutChange(getChangeKind());
}

void TRWaveSegment::_handPlayAlgorithmToPlayStruct()
{
    TRPlaySegStruct* play = _playSegStruct;
    const TRPlayAlgorithmParams* params = _playAlgorithm;
    // A member the set leaves unset hands over the play structure's default, so that the same
    // set always plays the same, whatever set came before it.
    auto orDefault = [](float value, float fallback) { return value < TRPlayAlgorithmParams::kUnsetLimit ? fallback : value; };
    play->setPlayMode(params->getPlayRoutineIndex());
    play->formantPreservation = orDefault(params->getFormantCorrection(), 1.0f);
    // A period multiple of zero or less hands over 1.
    play->periodMultiplication = params->getPeriodMultiple() > 0 ? params->getPeriodMultiple() : 1;
    play->algorithmValues[0] = orDefault(params->getStretchPositionRatio(), 0.5f);
    play->algorithmValues[1] = orDefault(params->getStretchScalePow(), 0.0f);
    play->algorithmValues[2] = orDefault(params->getOverallDecayFactor(), 0.0f);
    play->algorithmValues[3] = orDefault(params->getReleaseRampTime(), 0.0f);
    // True only for play variants 0 and 2.
    play->algorithmFlag = params->getPlayVariant() == 0 || params->getPlayVariant() == 2;
    // The set's own blend and Fourier size are not handed over: the renderer works with these.
    play->lengthFraction = 1.0f;
    play->fourierSize = 2048;
    play->algorithmExtraValue = orDefault(params->getFormantResolution(), 0.0f);
}

// Fills the caller's set in place from the segment's current one, then adopts it through the
// undoable setter. Example: a time mode of 0 in params and 3 in the own set becomes 3. The same
// object as the current set is adopted unchanged.
void TRWaveSegment::setPlayAlgorithmInheriting(TRPlayAlgorithmParams* params)
{
    QFAssertOr(params, return);
    const TRPlayAlgorithmParams* own = _playAlgorithm;
    auto inherit = [](float value, float fallback) { return value < TRPlayAlgorithmParams::kUnsetLimit ? fallback : value; };
    auto inheritInt = [](int32_t value, int32_t fallback) { return value == 0 ? fallback : value; };
    if (own && own != params) {
        params->setPlaybackMode(inheritInt(params->getPlaybackMode(), own->getPlaybackMode()));
        params->setTimeMode(inheritInt(params->getTimeMode(), own->getTimeMode()));
        params->setSecondTimeMode(inheritInt(params->getSecondTimeMode(), own->getSecondTimeMode()));
        params->setPlayAlgorithm(inheritInt(params->getPlayAlgorithm(), own->getPlayAlgorithm()));
        params->setChangeMask(inheritInt(params->getChangeMask(), own->getChangeMask()));
        params->setFormantCorrection(inherit(params->getFormantCorrection(), own->getFormantCorrection()));
        params->setPeriodMultiple(inheritInt(params->getPeriodMultiple(), own->getPeriodMultiple()));
        params->setStretchPositionRatio(inherit(params->getStretchPositionRatio(), own->getStretchPositionRatio()));
        params->setStretchScalePow(inherit(params->getStretchScalePow(), own->getStretchScalePow()));
        params->setOverallDecayFactor(inherit(params->getOverallDecayFactor(), own->getOverallDecayFactor()));
        params->setReleaseRampTime(inherit(params->getReleaseRampTime(), own->getReleaseRampTime()));
        params->setPlayVariant(inheritInt(params->getPlayVariant(), own->getPlayVariant()));
        params->setFourierSize(inheritInt(params->getFourierSize(), own->getFourierSize()));
        params->setAttackValue(inherit(params->getAttackValue(), own->getAttackValue()));
        params->setFormantResolution(inherit(params->getFormantResolution(), own->getFormantResolution()));
    }
    _setPlayAlgorithm(params);
}

void TRWaveSegment::_setTimeOffsetToSourceWaveAndDuration(int32_t firstFrame, int32_t frameCount, double timeOffset, double duration,
                                                          double rampIn, double rampOut)
{
    // Negative frame values and non-finite times are refused with no change. A zero duration is
    // allowed.
    QFAssertOr(firstFrame >= 0 && frameCount >= 0 && std::isfinite(timeOffset) && std::isfinite(duration) && duration >= 0.0
                   && std::isfinite(rampIn) && std::isfinite(rampOut),
               return);
    // The old values are recorded in "vddiidd" order; the replay method puts them back into the
    // setter's order.
    registerUndoWithSelector("_setTimeOffsetToSourceWaveAndDuration", "vddiidd", _timeOffsetToSourceWave, _duration, _firstFrame, _frameCount,
                             _rampInTime, _rampOutTime);
    _firstFrame = firstFrame;
    _frameCount = frameCount;
    _timeOffsetToSourceWave = timeOffset;
    _duration = duration;
    _rampInTime = rampIn;
    _rampOutTime = rampOut;
    // Frames per second of the section. Example: 300 frames over 1.5 s gives 200. A zero duration
    // gives 0.
    _frameRate = duration > 0.0 ? frameCount / duration : 0.0;
    // The renderer skips the segment until its tables are made again.
    _playSegStruct->ready.store(false);
    _playSegStruct->stop(false);
    _tablesAllocated = false;
    _playRangeValid = false;
    _timeModifierValid = false;
    // Reattaching hands the time modifier the new range.
    _timeModifier->attachToWaveSegment(this);
    _enqueueRecompute();
    notifyAboutChange(getChangeKind());
}

void TRWaveSegment::_replayTimeOffsetToSourceWaveAndDuration(double timeOffset, double duration, int32_t firstFrame, int32_t frameCount,
                                                             double rampIn, double rampOut)
{
    // Reorders the recorded arguments into the setter's order.
    _setTimeOffsetToSourceWaveAndDuration(firstFrame, frameCount, timeOffset, duration, rampIn, rampOut);
}

// Ranges and links

void TRWaveSegment::setTimeRangeFromNotes(double rampIn, double rampOut, QFList* notes)
{
    if (!notes || notes->getCount() == 0)
        return;
    auto* first = static_cast<TRMelodyNote*>(notes->getFirstObject());
    auto* last = static_cast<TRMelodyNote*>(notes->getLastObject());
    // Each ramp is clamped to between 0 and half its note's duration. Example: a note of 0.1 s
    // allows at most 0.05 s.
    rampIn = std::max(0.0, std::min(rampIn, first->getDurationInSourceWave() / 2.0));
    rampOut = std::max(0.0, std::min(rampOut, last->getDurationInSourceWave() / 2.0));
    double start = first->getStartInSourceWave() - rampIn;
    // A start before the wave is clamped to 0 and the ramp-in shrinks to what fits. Example: a
    // note at 0.001 s with a ramp of 0.002 starts at 0 with a ramp of 0.001.
    if (start < 0.0) {
        start = 0.0;
        rampIn = std::max(0.0, first->getStartInSourceWave());
    }
    const double lastEnd = last->getEndInSourceWave();
    double end = lastEnd + rampOut;
    if (_sourceWave && end > _sourceWave->getDuration()) {
        end = _sourceWave->getDuration();
        rampOut = std::max(0.0, end - lastEnd);
    }
    const double duration = std::max(0.0, end - start);
    // Frames come from _sourceFrameRate, so a rate of 0 gives no frames.
    _setTimeOffsetToSourceWaveAndDuration(framesIn(start, _sourceFrameRate), framesIn(duration, _sourceFrameRate), start, duration, rampIn,
                                          rampOut);
}

void TRWaveSegment::refreshFromSourceWave()
{
    // Only a segment whose range is not yet set (no frames) takes the wave's rates; the period is
    // 0 for a rate of 0.
    if (!_sourceWave || _frameCount != 0)
        return;
    _sourceFrameRate = _sourceWave->getFrameRate();
    _frameRate = _sourceFrameRate;
    _sourceFramePeriod = _sourceFrameRate > 0.0 ? 1.0 / _sourceFrameRate : 0.0;
    setTimeRangeFromNotes(_rampInTime, _rampOutTime, _notes);
}

void TRWaveSegment::forgetNote(TRMelodyNote* note)
{
    // No undo, no notification, and the note's link is left as it is.
    const int32_t index = _notes ? _notes->getIndexOfObjectIdenticalTo(note) : -1;
    if (index >= 0)
        _notes->removeObjectAtIndex(index);
}

void TRWaveSegment::detach()
{
    // The notes hold the segment: the last one to leave may drop its last reference.
    QFScopedRelease<TRWaveSegment> hold(QFRetain(this));
    // The renderer stops first. The track is found through the melody, so this runs before the
    // melody link is cleared.
    _playSegStruct->ready.store(false);
    _playSegStruct->stop(false);
    if (TRTrack* track = _melody ? _melody->getTrack() : nullptr)
        track->_removeWaveSegmentFromPlayChain(this);
    // The loops work on a copy because removeFromMelody and _removeNote change _notes while they
    // run.
    QFScopedRelease<QFList> notes(QFNew<QFList>());
    notes->addObjectsFromList(_notes);
    for (int32_t i = 0; i < notes->getCount(); i++)
        static_cast<TRMelodyNote*>(notes->getObjectAtIndex(i))->removeFromMelody();
    if (_melody && _melody->getAllWaveSegments()->getIndexOfObjectIdenticalTo(this) >= 0)
        _melody->_removeWaveSegmentFromAllWaveSegments(this);
    // Each removal records its own undo step, so the detach can be undone.
    for (int32_t i = 0; i < notes->getCount(); i++)
        _removeNote(static_cast<TRMelodyNote*>(notes->getObjectAtIndex(i)));
    _timeModifier->removeAllSegments();
    freeTables();
    _playSegStruct->melodyPitchRatio = nullptr;
    _playSegStruct->melodyFormantRatio = nullptr;
    _playSegStruct->melodyTargetFrequency = nullptr;
    _playSegStruct->melodyTakesGlobalOffsets = nullptr;
    _timeModifierValid = false;
    _timeModifier->attachToWaveSegment(this);
    // Last step: it records the melody for undo and reports the change.
    _setMelody(nullptr);
}

void TRWaveSegment::updateStereoFlag()
{
    const bool stereo = _sourceWave && _sourceWave->isStereo();
    if (stereo == _playSegStruct->stereo)
        return;
    // The renderer skips the segment while its rings change format.
    const bool ready = _playSegStruct->ready.exchange(false);
    _playSegStruct->stop(false);
    _playSegStruct->stereo = stereo;
    _playSegStruct->ready.store(ready);
}

QFList* TRWaveSegment::getNotesInSourceRange(double start, double end)
{
    QFList* found = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < _notes->getCount(); i++) {
        auto* note = static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i));
        // A strict overlap test. Example: with start 1 and end 2, a note from 0.5 to 1.0 is left
        // out and one from 1.9 to 2.5 is taken.
        if (note->getEndInSourceWave() > start && note->getStartInSourceWave() < end)
            found->addObject(note);
    }
    return found;
}

QFList* TRWaveSegment::getNotesInSegment(QFList* notes)
{
    QFList* found = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; notes && i < notes->getCount(); i++) {
        if (_notes->containsObject(notes->getObjectAtIndex(i)))
            found->addObject(notes->getObjectAtIndex(i));
    }
    return found;
}

bool TRWaveSegment::isHeldByMelody()
{
    // False without a melody, or when no note of the segment names it.
    for (int32_t i = 0; _melody && i < _notes->getCount(); i++) {
        if (static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i))->getMelody() == _melody)
            return true;
    }
    return false;
}

void TRWaveSegment::refreshNotesInSourceRange(double start, double end)
{
    if (!_melody)
        return;
    QFList* changed = getNotesInSourceRange(start, end);
    // Notes are refreshed last first. The tables are marked only when some note was in the range.
    for (int32_t i = changed->getCount() - 1; i >= 0; i--)
        static_cast<TRMelodyNote*>(changed->getObjectAtIndex(i))->updateAnalysisValues();
    if (changed->getCount() > 0)
        notesDidChange(0, changed);
}

void TRWaveSegment::forgetMelody(TRMelody* melody)
{
    // The play structure must not go on reading the values of a melody that goes away.
    if (_melody == melody) {
        _melody = nullptr;
        _pointPlayStructAtMelody();
    }
}

void TRWaveSegment::nameMelody(TRMelody* melody)
{
    // Sets the link without undo. A segment waiting since waking takes the melody's settings now.
    _melody = melody;
    _pointPlayStructAtMelody();
    if (_melody && _awaitsMelodySettings)
        _takeMelodySettingsOnWaking();
}

float TRWaveSegment::getPitchTimeCoupling()
{
    // Playback mode 1 or time mode 1 turns the coupling off whatever the length fraction is.
    if (_playAlgorithm && (_playAlgorithm->getPlaybackMode() == 1 || _playAlgorithm->getTimeMode() == 1))
        return 0.0f;
    const float share = _playSegStruct->lengthFraction;
    if (share > 0.5f)
        return 1.0f;
    // Example: a fraction of 0.35 gives (0.35 - 0.2) / 0.3 = 0.5.
    if (share >= 0.2f)
        return (share - 0.2f) / 0.3f;
    return 0.0f;
}
