/*
 * Keeps one analysed audio file together with its sound file, detection curves, notes and
 * segments, and lets edits of its pitch values be undone. The frame count comes from the duration
 * and detection flag, so the sample setters and setDetected both recompute it before any curve is
 * allocated. Curves are float QFData read through lock and unlock pairs, and the copy helpers
 * clamp every range to the curve lengths so that short curves are never overrun. Pitch edits
 * record their old values through the undo manager by selector, which reaches
 * _setPitchDetectionValues through the method table. Segments keep the wave open in the pool, and
 * the unused-segment notification and removeWaveSegment decide when it closes.
 */
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Selectors that can be invoked by name; the undo registration in setPitchDetectionValues depends
// on "_setPitchDetectionValues" being listed here.
constexpr QFMethodRow<TRSourceWave> kMethods[] {
    QF_METHOD(TRSourceWave, getSoundFilePath),
    QF_METHOD(TRSourceWave, getSoundFile),
    QF_METHOD(TRSourceWave, getDetectSoundfileParameters),
    QF_METHOD(TRSourceWave, _setPitchDetectionValues),
};

// Shared by all waves and retained through setCurrentReadingPath; it is null whenever no
// definition file is being read.
QFFilePath* gCurrentReadingPath = nullptr;

// Observed in initObject and matched in handleNotification, so both places must use this one name.
QFString* unusedSegmentNotification()
{
    return QFSTR("TRWaveSegmentDidBecomeUnusedNotification");
}

/** A curve of `frames` zero floats, archived big-endian. */
QFData* newFrameCurve(int32_t frames)
{
    // The byte-swap kind makes each 4-byte element archive as a float, whatever the host byte
    // order is.
    QFData* curve = QFNew<QFData>();
    curve->setLength(frames * static_cast<int32_t>(sizeof(float)));
    curve->setByteSwapElementSize(QFSwapKindFloat32);
    return curve;
}

int32_t floatsIn(QFData* data)
{
    // A trailing partial float is ignored, so a 10-byte QFData counts as 2 floats.
    return data ? data->getLength() / static_cast<int32_t>(sizeof(float)) : 0;
}

/** A new copy of `count` floats of the curve from the frame on, as far as the curve reaches. */
QFData* newCopyOfFrames(QFData* curve, int32_t start, int32_t count)
{
    // The count is clamped to what the source holds. For a 100-float curve, start 90 and count 20
    // give 10, and start 120 gives 0 instead of a negative length.
    const int32_t available = std::max(0, std::min(count, floatsIn(curve) - start));
    QFData* copy = newFrameCurve(available);
    if (available > 0) {
        curve->lockBytes();
        copy->lockBytes();
        std::memcpy(copy->bytes(), static_cast<const float*>(curve->bytes()) + start, static_cast<size_t>(available) * sizeof(float));
        copy->unlockBytes();
        curve->unlockBytes();
    }
    return copy;
}

/** Copies the floats of `values` into the curve from the frame on, as far as the curve reaches. */
void copyIntoCurve(QFData* curve, QFData* values, int32_t start)
{
    // The count is clamped the same way as in newCopyOfFrames, so writing 50 floats from frame 80
    // into a 100-float curve copies only 20 of them.
    const int32_t count = std::max(0, std::min(floatsIn(values), floatsIn(curve) - start));
    if (count == 0)
        return;
    curve->lockBytes();
    values->lockBytes();
    std::memcpy(static_cast<float*>(curve->bytes()) + start, values->bytes(), static_cast<size_t>(count) * sizeof(float));
    values->unlockBytes();
    curve->unlockBytes();
}

} // namespace

QFFilePath* TRSourceWave::getCurrentReadingPath()
{
    return gCurrentReadingPath;
}

void TRSourceWave::setCurrentReadingPath(QFFilePath* path)
{
    QFAssign(gCurrentReadingPath, path);
}

QFSoundFile* TRSourceWave::openSoundFile(QFFilePath* path)
{
    if (!path)
        return nullptr;
    QFSoundFile* file = nullptr;
    // A raise while opening is caught here, so callers only ever see an autoreleased open file or
    // null, never an exception.
    QFGuard(
        [&] {
            QFSoundFile* opening = QFAutorelease(QFNew<QFSoundFile>());
            opening->openForReading(path);
            file = opening;
        },
        [&](QFException*) { file = nullptr; });
    return file;
}

QFModelObjectChangeKind* TRSourceWave::getPitchDetectionValuesDidChangeKind()
{
    // Made once on first use, so every notification about pitch values carries the same kind
    // object.
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("pitchDetectionValuesDidChangeKind"));
    return kind;
}

QFClassDescription* TRSourceWave::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRSourceWave", "QFModelObject", &QFMakeBare<TRSourceWave> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void TRSourceWave::initObject()
{
    QFModelObject::initObject();
    _notes = QFNew<QFList>();
    _toneScale = QFNew<WBToneScale>()->setNotesPerOctave(12);
    _toneScale->_setSuperobject(this);
    _timeTrack = QFNew<TRTimeTrack>();
    _detectParameters = QFNew<TRDetectSoundfileParameters>();
    _detectParameters->setAutomaticPreset();
    _playAlgorithmParams = QFRetain(TRPlayAlgorithmParams::createStandardPreset());
    _melodicSeparations = QFNew<QFList>();
    _percussiveSeparations = QFNew<QFList>();
    _waveSegments = QFNew<QFList>();
    QFNotificationCenter::getDefaultCenter()->addObserver(this, unusedSegmentNotification(), nullptr);
}

void TRSourceWave::releaseObjects()
{
    // The observer is removed first, so no notification reaches the wave while it is half torn
    // down.
    if (QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    // Notes point back to the wave without retaining it, so their links must be cleared before the
    // wave goes.
    for (int32_t i = 0; _notes && i < _notes->getCount(); i++)
        static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i))->forgetSourceWave(this);
    releaseFrameCurves();
    _freeReadWindows();
    _releaseSoundFile();
    QFRelease(_notes);
    // The superobject link is cleared before release because the scale could outlive the wave if
    // something else retains it.
    if (_toneScale)
        _toneScale->_setSuperobject(nullptr);
    QFRelease(_toneScale);
    QFRelease(_timeTrack);
    QFRelease(_playAlgorithmParams);
    QFRelease(_detectParameters);
    QFRelease(_melodicSeparations);
    QFRelease(_percussiveSeparations);
    QFRelease(_peakAmplitudeCurve);
    QFRelease(_waveSegments);
    QFRelease(_soundFilePath);
    QFRelease(_fileArchiveIdentifier);
    QFRelease(_posixPathCache);
    QFRelease(_archivedSoundFilePath);
    QFRelease(_decodedNotes);
    QFRelease(_decodedMelodicSeparations);
    QFRelease(_decodedPercussiveSeparations);
    QFModelObject::releaseObjects();
}

void TRSourceWave::_releaseSoundFile()
{
    if (_soundFile)
        _soundFile->close();
    QFRelease(_soundFile);
}

intptr_t TRSourceWave::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<TRSourceWave>* row = QFFindMethod<TRSourceWave>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool TRSourceWave::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRSourceWave>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

QFUndoManager* TRSourceWave::getUndoManager()
{
    QFModelObject* arrangement = TRTirandelApplication::getCurrentArrangement();
    return arrangement ? arrangement->getUndoManager() : nullptr;
}

void TRSourceWave::handleNotification(QFNotification* notification)
{
    // Any other notification goes to the base class, so observers registered by QFModelObject keep
    // working.
    if (!notification->getName()->isEqual(unusedSegmentNotification())) {
        QFModelObject::handleNotification(notification);
        return;
    }
    auto* segment = dynamic_cast<TRWaveSegment*>(notification->getSender());
    // Whether anything still plays the segment is asked of its melody: the retain count also
    // counts pools and the notification itself.
    if (!segment || !_waveSegments->containsObjectIdenticalTo(segment) || segment->isHeldByMelody())
        return;
    removeWaveSegment(segment);
}

// The sound file

void TRSourceWave::setSoundFile(QFSoundFile* soundFile)
{
    QFAssign(_soundFile, soundFile);
    // A null file leaves the sample count, rate and duration as they were.
    if (soundFile)
        setSampleCountAndRate(soundFile->getSampleCount(), soundFile->getSampleRate());
}

void TRSourceWave::setSoundFilePath(QFFilePath* path)
{
    QFAssign(_soundFilePath, path);
    // The cached POSIX path belongs to the old path, so it is dropped here and rebuilt lazily by
    // getPosixPathCache.
    QFRelease(_posixPathCache);
}

void TRSourceWave::setFileArchiveIdentifier(QFString* identifier)
{
    QFAssignCopy(_fileArchiveIdentifier, identifier);
}

QFString* TRSourceWave::getPosixPathCache()
{
    if (!_posixPathCache && _soundFilePath) {
        // The immutable copy is kept so that later changes to the path's string cannot alter the
        // cache.
        if (QFString* posixPath = _soundFilePath->getPosixPath())
            _posixPathCache = QFRetain(posixPath->getImmutableString());
    }
    return _posixPathCache;
}

void TRSourceWave::setSampleCountAndRate(int32_t sampleCount, double sampleRate)
{
    // A negative count or a rate that is not finite changes nothing. A rate of 0 gives a duration
    // of 0 rather than a division by zero.
    QFAssertOr(sampleCount >= 0 && std::isfinite(sampleRate) && sampleRate >= 0.0, return);
    _sampleCount = sampleCount;
    _sampleRate = sampleRate;
    _duration = sampleRate > 0.0 ? sampleCount / sampleRate : 0.0;
    _updateFrames();
}

void TRSourceWave::setDetected(bool detected)
{
    _detected = detected;
    _updateFrames();
}

void TRSourceWave::_updateFrames()
{
    _frameRate = _detected ? kFrameRate : 0.0;
    // Truncates, so a detected 2.5 s wave gets 1102 frames, since 2.5 × 441 = 1102.5. An
    // undetected wave always gets 0.
    _frameCount = static_cast<int32_t>(_duration * _frameRate);
}

// Curves

void TRSourceWave::setPeriodCurve(QFData* curve)
{
    QFAssign(_periodCurve, curve);
}

void TRSourceWave::setPeakAmplitudeCurve(QFData* curve)
{
    QFAssign(_peakAmplitudeCurve, curve);
}

void TRSourceWave::setPitchWeightCurve(QFData* curve)
{
    QFAssign(_pitchWeightCurve, curve);
}

void TRSourceWave::setPitchCurve(QFData* curve)
{
    QFAssign(_pitchCurve, curve);
}

void TRSourceWave::setLevelCurve(QFData* curve)
{
    QFAssign(_levelCurve, curve);
}

void TRSourceWave::allocateFrameCurves()
{
    QFAssertOr(_frameCount >= 0, return);
    // The frame count is the index of the last frame, so the curves need one more float. The
    // 1102-frame example above gets 1103 floats.
    const int32_t frames = _frameCount + 1;
    for (QFData** curve : { &_periodCurve, &_pitchCurve, &_auxiliaryCurve, &_levelCurve, &_pitchWeightCurve }) {
        QFRelease(*curve);
        *curve = newFrameCurve(frames);
    }
}

void TRSourceWave::releaseFrameCurves()
{
    // The silence, modulation and old-version curves are released too because they are derived
    // from, or stand for, the frame curves.
    for (QFData** curve : { &_periodCurve, &_pitchCurve, &_auxiliaryCurve, &_levelCurve, &_pitchWeightCurve, &_oldPitchStateCurve,
                            &_oldVoicedFlags, &_silenceCurve, &_modulationCurve })
        QFRelease(*curve);
    discardPitchSnapshot();
}

float TRSourceWave::makePitchCurve()
{
    const int32_t frames = floatsIn(_periodCurve);
    QFRelease(_pitchCurve);
    _pitchCurve = newFrameCurve(frames);
    if (frames == 0)
        return 0.0f;
    _periodCurve->lockBytes();
    _pitchCurve->lockBytes();
    const auto* periods = static_cast<const float*>(_periodCurve->bytes());
    auto* pitches = static_cast<float*>(_pitchCurve->bytes());
    // Frames beyond a shorter weight curve still get a pitch but add nothing to the mean.
    const int32_t weighted = std::min(frames, floatsIn(_pitchWeightCurve));
    const float* weights = nullptr;
    if (weighted > 0) {
        _pitchWeightCurve->lockBytes();
        weights = static_cast<const float*>(_pitchWeightCurve->bytes());
    }
    double weightSum = 0.0;
    double weightedCents = 0.0;
    for (int32_t i = 0; i < frames; i++) {
        const double period = periods[i];
        // The frequency is sampleRate / period. At 44100 Hz a period of 168.56 samples gives about
        // 261.63 Hz, and 1731.234049 × ln(261.63 × 0.122312206) = 1731.234049 × ln 32 ≈ 6000
        // cents.
        const double cents = period > 0.0 && std::isfinite(period) ? 1731.234049 * std::log(_sampleRate / period * 0.122312206) : 0.0;
        pitches[i] = std::isfinite(cents) ? static_cast<float>(cents) : 0.0f;
        // Only frames with a weight above 1e-6 count as pitched, which is the same limit the
        // weight curve's comment uses.
        if (i < weighted && weights[i] > 0.000001f && std::isfinite(weights[i])) {
            weightSum += weights[i];
            weightedCents += weights[i] * static_cast<double>(pitches[i]);
        }
    }
    if (weights)
        _pitchWeightCurve->unlockBytes();
    _pitchCurve->unlockBytes();
    _periodCurve->unlockBytes();
    if (!(weightSum > 0.0))
        return 0.0f;
    // Turns the weighted mean back from cents into Hz, so a mean of 6000 cents gives 8.1757989 ×
    // 2^5 ≈ 261.6 Hz. The negated test in the line before also returns 0 when the weight sum is
    // NaN.
    return static_cast<float>(8.1757989 * std::pow(2.0, weightedCents / weightSum * 0.000833333));
}

// Values of the detection

bool TRSourceWave::hasTonalNotes()
{
    return _detected && _detectParameters->notesHaveTonalMeaning() != TRDetectSoundfileParameters::kNo;
}

QFList* TRSourceWave::getPosValuesInRange(double from, double to, QFList* separations)
{
    QFList* found = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; separations && i < separations->getCount(); i++) {
        auto* separation = dynamic_cast<TRRawNoteSeparation*>(separations->getObjectAtIndex(i));
        if (!separation)
            continue;
        const double time = separation->getTime();
        // The separations are in time order, so the first one after `to` ends the scan.
        if (time > to)
            break;
        if (time >= from)
            found->addObject(WBPosValue::createWithPositionAndValue(time, separation->getStrength()));
    }
    return found;
}

void TRSourceWave::addNote(TRMelodyNote* note)
{
    QFAssertOr(note, return);
    _notes->addObject(note);
    // The note gets only a back pointer, which releaseObjects and resetForDetection clear again.
    note->setSourceWave(this);
}

void TRSourceWave::resetForDetection()
{
    releaseFrameCurves();
    QFRelease(_peakAmplitudeCurve);
    // Each note forgets the wave before the list drops it, as releaseObjects does.
    for (int32_t i = 0; i < _notes->getCount(); i++)
        static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i))->forgetSourceWave(this);
    _notes->removeAllObjects();
    _melodicSeparations->removeAllObjects();
    _percussiveSeparations->removeAllObjects();
    _toneScale->setNotesPerOctave(12);
    // A new time track supplies the default bar definitions and is released at the end of the
    // scope.
    QFScopedRelease<TRTimeTrack> defaults(QFNew<TRTimeTrack>());
    _timeTrack->takeBarDefinitionsFromTimeTrack(defaults.get());
    _detectParameters->setAutomaticPreset();
    QFAssign(_playAlgorithmParams, TRPlayAlgorithmParams::createStandardPreset());
    _needsSaving = true;
    _levelCurveValid = false;
}

// Pitch-detection values

void TRSourceWave::setPitchDetectionValues(int32_t startFrame, int32_t count)
{
    QFAssertOr(startFrame >= 0 && count >= 0, return);
    // Nothing is recorded without an undo manager, that is without a current arrangement.
    if (!getUndoManager())
        return;
    // The copies freeze the current values of the frames, so later edits of the curves cannot
    // change what undo restores. Each copy is clamped to its own curve's length.
    QFScopedRelease<QFData> periods(newCopyOfFrames(_periodCurve, startFrame, count));
    QFScopedRelease<QFData> pitches(newCopyOfFrames(_pitchCurve, startFrame, count));
    QFScopedRelease<QFData> weights(newCopyOfFrames(_pitchWeightCurve, startFrame, count));
    registerUndoWithSelector("_setPitchDetectionValues", "v@@@ii", static_cast<QFObject*>(periods.get()),
                             static_cast<QFObject*>(pitches.get()), static_cast<QFObject*>(weights.get()), startFrame, count);
}

void TRSourceWave::_setPitchDetectionValues(QFData* periods, QFData* pitches, QFData* weights, int32_t startFrame, int32_t count)
{
    QFAssertOr(periods && pitches && weights && startFrame >= 0 && count >= 0, return);
    // This records the values about to be overwritten before copying, so undoing this call
    // registers its own redo with the same frames.
    setPitchDetectionValues(startFrame, count);
    copyIntoCurve(_periodCurve, periods, startFrame);
    copyIntoCurve(_pitchCurve, pitches, startFrame);
    copyIntoCurve(_pitchWeightCurve, weights, startFrame);
    notifyAboutChange(getPitchDetectionValuesDidChangeKind());
    // Notes are recomputed and the definition file written only while an editor window is current,
    // and the file only for a plain file path in the pool.
    if (TRTirandelApplication::isEditorWindowCurrent()) {
        for (int32_t i = _notes->getCount() - 1; i >= 0; i--)
            static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i))->updateAnalysisValues();
        TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
        if (_soundFilePath && pool->isPlainFilePath(_soundFilePath))
            pool->writeDetectionFile(this);
    }
    // Undetected waves have a frame rate of 0, and this return avoids dividing by it.
    if (!(_frameRate > 0.0))
        return;
    // Frames become seconds at the frame rate, so frames 441 to 882 at 441 frames per second
    // refresh 1 s to 3 s.
    const double start = startFrame / _frameRate;
    const double end = (static_cast<double>(startFrame) + count) / _frameRate;
    // The loop runs over a copy, so segments added to or removed from the wave during a refresh
    // cannot disturb it.
    QFScopedRelease<QFList> segments(QFNew<QFList>());
    segments->addObjectsFromList(_waveSegments);
    for (int32_t i = 0; i < segments->getCount(); i++)
        static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i))->refreshNotesInSourceRange(start, end);
}

void TRSourceWave::takePitchSnapshot()
{
    // Any earlier snapshot is released before the three curves are copied in full.
    discardPitchSnapshot();
    QFData* curves[3] { _periodCurve, _pitchCurve, _pitchWeightCurve };
    for (int32_t i = 0; i < 3; i++)
        _pitchSnapshot[i] = newCopyOfFrames(curves[i], 0, floatsIn(curves[i]));
}

void TRSourceWave::restorePitchSnapshot()
{
    if (!hasPitchSnapshot())
        return;
    QFData* curves[3] { _periodCurve, _pitchCurve, _pitchWeightCurve };
    for (int32_t i = 0; i < 3; i++)
        copyIntoCurve(curves[i], _pitchSnapshot[i], 0);
}

void TRSourceWave::discardPitchSnapshot()
{
    // Entries are taken by reference so that QFRelease can null them, which is what makes
    // hasPitchSnapshot false afterwards.
    for (QFData*& curve : _pitchSnapshot)
        QFRelease(curve);
}

// Segments

void TRSourceWave::addWaveSegment(TRWaveSegment* segment)
{
    QFAssertOr(segment, return);
    // Adding a segment that is already entered changes nothing, so each segment appears at most
    // once.
    if (!_waveSegments->containsObjectIdenticalTo(segment))
        _waveSegments->addObject(segment);
}

void TRSourceWave::removeWaveSegment(TRWaveSegment* segment)
{
    if (!segment || !_waveSegments->containsObjectIdenticalTo(segment))
        return;
    // The segment may hold the last reference to this wave, and the pool another.
    QFScopedRelease<TRSourceWave> hold(QFRetain(this));
    // Removing the segment may drop the last outside reference to the wave, and closing it in the
    // pool may drop another. The retain held just above keeps the wave alive until the method
    // returns.
    _waveSegments->removeObjectIdenticalTo(segment);
    // The pool is asked only when the last segment has gone.
    if (_waveSegments->getCount() == 0)
        TRSourceWavePool::getDefaultPool()->closeSourceWaveIfUnused(this);
}
