// The positional archive of a source wave in all its versions, and what a decoded wave does
// before it is used: its values are checked, its sound file found and opened, older layouts
// converted, and the wave entered in the pool. Definition files of every version since the
// first are in soundbanks, and any of them may be damaged.
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <cmath>
#include <initializer_list>

namespace {

// Archives of version 1 held no rates: the sound files were 44.1 kHz.
constexpr double kOldSampleRate = 44100.0;
// The sound-file format whose readers record the length older definitions stored.
constexpr int32_t kWaveFileFormat = 2;
// Times this near the start count as the start.
constexpr double kStartTolerance = 0.00001;
// A pitch state at or below this counts as a frame without pitch.
constexpr float kVoicedLimit = 0.000001f;

// Rejects zero, negative numbers, NaN and infinities.
bool positiveAndFinite(double value)
{
    return value > 0.0 && std::isfinite(value);
}

bool allFinite(std::initializer_list<float> values)
{
    for (float value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

/** The curve holds at least `frames` elements of the size; a missing curve counts as long enough when it may be missing. */
bool holdsFrames(QFData* curve, int64_t frames, int32_t elementSize, bool mayBeMissing)
{
    if (!curve)
        return mayBeMissing;
    return curve->getLength() / elementSize >= frames;
}

QFString* nameOf(QFFilePath* path)
{
    return path ? path->getLastPathComponent() : nullptr;
}

} // namespace

// The order written here must match the latest-version branches of initWithCoder. The sound-file
// path is not written, because only versions up to 7 stored it.
void TRSourceWave::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRSourceWave"), kArchiveVersion);
    coder->encodeInt(_sampleCount);
    coder->encodeDouble(_sampleRate);
    coder->encodeDouble(_duration);
    coder->encodeDouble(_frameRate);
    coder->encodeInt(_frameCount);
    coder->encodeBool(_detected);
    // Eight objects in a fixed order. initWithCoder reads the three curves, then the notes, tone
    // scale, time track, detection parameters and play parameters.
    for (QFObject* object : std::initializer_list<QFObject*> { _periodCurve, _peakAmplitudeCurve, _pitchWeightCurve, _notes, _toneScale,
                                                               _timeTrack, _detectParameters, _playAlgorithmParams })
        coder->encodeObject(object);
    coder->encodeBool(_exceedsFullScale);
    coder->encodeBool(_fullScaleChecked);
    coder->encodeFloat(_rangeStart);
    coder->encodeFloat(_rangeEnd);
    coder->encodeBool(_rangeFlag);
    coder->encodeObject(_melodicSeparations);
    coder->encodeObject(_percussiveSeparations);
    coder->encodeBool(_isPercussive);
    coder->encodeFloat(_meanPitchFrequency);
    // initWithCoder reads exactly eight values between the mean pitch frequency and the separation
    // strength limit. The array's length and this order are therefore part of the format.
    for (float value : _analysisStatistics)
        coder->encodeFloat(value);
    coder->encodeFloat(_separationStrengthLimit);
    coder->encodeFloat(_meanPeakLevel);
    coder->encodeObject(_levelCurve);
    coder->encodeBool(_levelCurveValid);
    coder->encodeFloat(_phaseCoherence);
    coder->encodeBool(_isPolyphonic);
    coder->encodeInt(_saveCount);
}

// Every field is decoded into locals. Members are assigned only after the coder reports no error
// and the float values prove finite, so a failed decode leaves the wave as it was.
void TRSourceWave::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t v = coder->getVersionForClassname(QFSTR("TRSourceWave"));
    // Only versions up to 7 stored the sound-file path inside the wave.
    QFFilePath* archivedPath = v <= 7 ? QFDecodeObjectOfClass<QFFilePath>(coder, "QFFilePath") : nullptr;
    const int32_t sampleCount = coder->decodeInt();
    // Versions before 5 stored an extra integer, which is read and dropped to keep the stream
    // aligned.
    if (v < 5)
        coder->decodeInt();
    double sampleRate = kOldSampleRate;
    // For version 1, 88200 samples give a duration of 2 seconds at the assumed 44.1 kHz. The
    // single float that version stored is read and dropped.
    double duration = sampleCount / kOldSampleRate;
    double frameRate = kFrameRate;
    if (v > 1) {
        sampleRate = coder->decodeDouble();
        duration = coder->decodeDouble();
        frameRate = coder->decodeDouble();
    } else {
        coder->decodeFloat();
    }
    const int32_t frameCount = coder->decodeInt();
    const bool detected = coder->decodeBool();
    // Defaults to true for waves that were not detected. Only versions 10 and 11 store the flag.
    bool needsChecking = !detected;
    if (v == 10 || v == 11)
        needsChecking = coder->decodeBool();

    auto* periodCurve = QFDecodeObjectOfClass<QFData>(coder, "QFData");
    auto* peakAmplitudeCurve = QFDecodeObjectOfClass<QFData>(coder, "QFData");
    auto* pitchWeightCurve = QFDecodeObjectOfClass<QFData>(coder, "QFData");
    // Old pitch states exist before version 22. Voiced flags and two dropped objects exist before
    // version 19, and _applyOldPitchStates later folds both curves into the pitch weights.
    QFData* oldPitchStates = v < 22 ? QFDecodeObjectOfClass<QFData>(coder, "QFData") : nullptr;
    QFData* oldVoicedFlags = nullptr;
    if (v < 19) {
        oldVoicedFlags = QFDecodeObjectOfClass<QFData>(coder, "QFData");
        coder->decodeObject();
        coder->decodeObject();
    }
    auto* notes = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* toneScale = QFDecodeObjectOfClass<WBToneScale>(coder, "WBToneScale");
    TRTimeTrack* timeTrack = v > 3 ? QFDecodeObjectOfClass<TRTimeTrack>(coder, "TRTimeTrack") : nullptr;

    // The tonal flag is stored for versions 3 to 11. Versions below 4 force it to true, so the
    // value read for version 3 is overridden.
    bool tonal = false;
    if (v >= 3) {
        tonal = v > 11 ? false : coder->decodeBool();
        if (v < 24) {
            coder->decodeObject();
            coder->decodeObject();
        }
    }
    // The objects and flags read in the following lines without being kept are skipped only to
    // stay aligned with the stream.
    if (v >= 9 && v <= 22)
        coder->decodeObject();
    if (v < 4)
        tonal = true;
    if (v >= 7 && v <= 13)
        coder->decodeBool();
    TRDetectSoundfileParameters* detectParameters =
        v >= 12 ? QFDecodeObjectOfClass<TRDetectSoundfileParameters>(coder, "TRDetectSoundfileParameters") : nullptr;
    if (v >= 13 && v <= 21)
        coder->decodeObject();
    TRPlayAlgorithmParams* playParams = v > 15 ? QFDecodeObjectOfClass<TRPlayAlgorithmParams>(coder, "TRPlayAlgorithmParams") : nullptr;

    bool exceedsFullScale = false;
    bool fullScaleChecked = false;
    if (v > 17) {
        exceedsFullScale = coder->decodeBool();
        fullScaleChecked = coder->decodeBool();
    }
    float rangeStart = 0.0f;
    float rangeEnd = 0.0f;
    bool rangeFlag = false;
    // Version 20 stores one range value used for both ends. Version 21 adds a separate end, and
    // version 25 adds the flag.
    if (v > 19)
        rangeStart = rangeEnd = coder->decodeFloat();
    if (v > 20)
        rangeEnd = coder->decodeFloat();
    if (v > 24)
        rangeFlag = coder->decodeBool();
    QFList* melodic = v > 21 ? QFDecodeObjectOfClass<QFList>(coder, "QFList") : nullptr;
    QFList* percussive = nullptr;
    bool isPercussive = false;
    // The values are seeded from the current members, so versions up to 23 keep those defaults.
    // Index 0 is the mean pitch, 1 to 8 the statistics, 9 the separation limit and 10 the peak
    // level.
    float values[11] { _meanPitchFrequency, 0, 0, 0, 0, 0, 0, 0, 0, _separationStrengthLimit, _meanPeakLevel };
    if (v > 23) {
        percussive = QFDecodeObjectOfClass<QFList>(coder, "QFList");
        isPercussive = coder->decodeBool();
        for (float& value : values)
            value = coder->decodeFloat();
    }
    QFData* levelCurve = nullptr;
    bool levelCurveValid = false;
    float phaseCoherence = _phaseCoherence;
    bool isPolyphonic = false;
    if (v > 25) {
        levelCurve = QFDecodeObjectOfClass<QFData>(coder, "QFData");
        levelCurveValid = coder->decodeBool();
        phaseCoherence = coder->decodeFloat();
        isPolyphonic = coder->decodeBool();
    }
    const int32_t saveCount = v > 26 ? coder->decodeInt() : 0;
    if (coder->getError())
        return;
    // The seeded defaults are checked too, so a non-finite default also fails the decode.
    if (!allFinite({ rangeStart, rangeEnd, phaseCoherence, values[0], values[1], values[2], values[3], values[4], values[5], values[6],
                     values[7], values[8], values[9], values[10] })) {
        coder->recordFailure("A source wave holds a value that is not a finite number.");
        return;
    }

    // The archived path is kept so that verification can register it with the pool as an alias if
    // the file is found elsewhere.
    QFAssign(_archivedSoundFilePath, archivedPath);
    setSoundFilePath(archivedPath);
    _sampleCount = sampleCount;
    _sampleRate = sampleRate;
    _duration = duration;
    _frameRate = frameRate;
    _frameCount = frameCount;
    _detected = detected;
    QFAssign(_periodCurve, periodCurve);
    QFAssign(_peakAmplitudeCurve, peakAmplitudeCurve);
    QFAssign(_pitchWeightCurve, pitchWeightCurve);
    QFAssign(_oldPitchStateCurve, oldPitchStates);
    QFAssign(_oldVoicedFlags, oldVoicedFlags);
    QFAssign(_decodedNotes, notes);
    // The replaced tone scale is detached from this wave before the decoded one is attached.
    // Without a decoded scale, the existing one stays.
    if (toneScale) {
        _toneScale->_setSuperobject(nullptr);
        QFAssign(_toneScale, toneScale);
        _toneScale->_setSuperobject(this);
    }
    if (timeTrack)
        QFAssign(_timeTrack, timeTrack);
    // Versions before 12 have no parameter object, so the existing one is configured from the
    // tonal flag. Tonal waves get melodic separation and sensitivity 0.4; others get percussive
    // separation and 1.0.
    if (detectParameters) {
        QFAssign(_detectParameters, detectParameters);
    } else if (v < 12) {
        using P = TRDetectSoundfileParameters;
        _detectParameters->setNotesHaveTonalMeaning(tonal ? P::kYes : P::kNo);
        _detectParameters->setWantsEventBasedPlayAlgorithm(tonal ? P::kNo : P::kYes);
        _detectParameters->setSeparationPeakLimit(1.0f);
        _detectParameters->setNoteSeparationMode(tonal ? P::kMelodicSeparation : P::kPercussiveSeparation);
        _detectParameters->setPitchDetectionSensitivity(tonal ? 0.4f : 1.0f);
        _detectParameters->setNeedsChecking(needsChecking);
    }
    if (playParams)
        QFAssign(_playAlgorithmParams, playParams);
    _isLatestFormat = v >= 17;
    _exceedsFullScale = exceedsFullScale;
    _fullScaleChecked = fullScaleChecked;
    _rangeStart = rangeStart;
    _rangeEnd = rangeEnd;
    _rangeFlag = rangeFlag;
    QFAssign(_decodedMelodicSeparations, melodic);
    QFAssign(_decodedPercussiveSeparations, percussive);
    _isPercussive = isPercussive;
    _meanPitchFrequency = values[0];
    for (int32_t i = 0; i < 8; i++)
        _analysisStatistics[i] = values[i + 1];
    _separationStrengthLimit = values[9];
    _meanPeakLevel = values[10];
    QFAssign(_levelCurve, levelCurve);
    _levelCurveValid = levelCurveValid;
    _phaseCoherence = phaseCoherence;
    _isPolyphonic = isPolyphonic;
    _saveCount = saveCount;
    _archiveVersion = v;
    _decodedVersion = v;
    // Waves read from versions before 6 are marked as needing to be saved.
    _needsSaving = v < 6;
    // Signals awakeAfterUnarchiving that this instance was decoded and still needs its deferred
    // work.
    _decoded = true;
}

void TRSourceWave::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFModelObject::awakeAfterUnarchiving(unarchiverOrLoader);
    if (!_decoded)
        return;
    // The flag is cleared first, so a second awake call does nothing.
    _decoded = false;
    auto* coder = dynamic_cast<QFCoder*>(unarchiverOrLoader);
    // The lists' elements are read once every object holds its values: taken and checked here.
    QFList* notes = QFNewListFromDecodedList(unarchiverOrLoader, _decodedNotes, "TRMelodyNote", false);
    // The list built from the decoded list replaces the current one; ownership of the new list
    // passes to the member.
    QFRelease(_notes);
    _notes = notes;
    if (_decodedMelodicSeparations) {
        QFList* separations = QFNewListFromDecodedList(unarchiverOrLoader, _decodedMelodicSeparations, "TRRawNoteSeparation", false);
        QFRelease(_melodicSeparations);
        _melodicSeparations = separations;
    }
    if (_decodedPercussiveSeparations) {
        QFList* separations = QFNewListFromDecodedList(unarchiverOrLoader, _decodedPercussiveSeparations, "TRRawNoteSeparation", false);
        QFRelease(_percussiveSeparations);
        _percussiveSeparations = separations;
    }
    QFRelease(_decodedNotes);
    QFRelease(_decodedMelodicSeparations);
    QFRelease(_decodedPercussiveSeparations);
    // A coder error or a failed consistency check stops the wave before any sound file is opened.
    if ((coder && coder->getError()) || !_checkDecoded(coder))
        return;
    verifyAfterUnarchiving(coder);
}

bool TRSourceWave::_checkDecoded(QFCoder* coder)
{
    const char* failure = nullptr;
    // Computed in 64 bits, so a frame count at the int32 maximum cannot overflow.
    const int64_t frames = static_cast<int64_t>(_frameCount) + 1;
    // Rates and curves are checked only for detected waves. The period and pitch-weight curves
    // must exist. Other curves may be missing but must be long enough when present, and voiced
    // flags take 1 byte per frame.
    if (_sampleCount < 0 || _frameCount < 0)
        failure = "A source wave claims a negative sample or frame count.";
    else if (_detected && (!positiveAndFinite(_sampleRate) || !positiveAndFinite(_duration) || !positiveAndFinite(_frameRate)))
        failure = "A detected source wave holds a rate or duration that is not a positive number.";
    else if (_detected
             && (!holdsFrames(_periodCurve, frames, 4, false) || !holdsFrames(_pitchWeightCurve, frames, 4, false)
                 || !holdsFrames(_peakAmplitudeCurve, frames, 4, true) || !holdsFrames(_levelCurve, frames, 4, true)
                 || !holdsFrames(_oldPitchStateCurve, frames, 4, true) || !holdsFrames(_oldVoicedFlags, frames, 1, true)))
        failure = "A source wave holds curves shorter than its frames.";
    if (!failure)
        return true;
    QFRecordDecodingFailure(coder, failure);
    return false;
}

// Verification

void TRSourceWave::verifyAfterUnarchiving(QFCoder* unarchiver)
{
    // A wave that already has a sound file is left alone, so repeated calls do nothing.
    if (_soundFile)
        return;
    // Without an unarchiver the version is 0, so every version-based conversion below runs.
    const int32_t v = unarchiver ? unarchiver->getVersionForClassname(QFSTR("TRSourceWave")) : 0;
    // The path is retained before opening can change it, so the two can be compared when the wave
    // is registered.
    QFScopedRelease<QFFilePath> archivedPath(QFRetain(_soundFilePath));

    // With an unarchiver the failure is recorded. Without one it is a fatal error.
    if (!_openSoundFileAfterUnarchiving()) {
        if (unarchiver) {
            unarchiver->recordFailure("%s", QFLocalizedString("Cannot open Sound File", "SourceWave")->getCString());
        } else {
            QFString* name = nameOf(_soundFilePath);
            QFFatalError("Reading %s failed!", name ? name->getCString() : "Soundfile");
        }
        return;
    }
    // An undetected wave is detected from its sound file now and skips the checks and conversions
    // below.
    if (!_detected) {
        if (!detect(_soundFilePath, nullptr, nullptr) && unarchiver)
            unarchiver->recordFailure("%s", QFLocalizedString("Cannot detect Sound File", "SourceWave")->getCString());
        return;
    }
    const int32_t actual = _soundFile->getSampleCount();
    // A sample-count mismatch is accepted only when a wave-format file records the stored count
    // under that property key. Otherwise the sound file is released and the wave stays
    // unregistered.
    if (actual != _sampleCount) {
        QFLog("sample count trd: %d   actual: %d", _sampleCount, actual);
        auto* recorded = _soundFile->getFileFormat() == kWaveFileFormat && _soundFile->getProperties()
            ? dynamic_cast<QFNumber*>(_soundFile->getProperties()->getObjectForKey(QFSTR("Tirandel1WaveSampleCount")))
            : nullptr;
        if (!recorded || recorded->getIntValue() != _sampleCount) {
            QFString* text = QFString::createWithFormatString(
                QFLocalizedString("The melody definition file (.trd) does not fit the corresponding sound file %@.", "SourceWave"),
                nameOf(_soundFilePath));
            if (unarchiver)
                unarchiver->recordFailure("%s", text->getCString());
            else
                QFLog("%s", text->getCString());
            _releaseSoundFile();
            return;
        }
    }
    // Every note is pointed back to this wave before the notes are adjusted.
    for (int32_t i = _notes->getCount() - 1; i >= 0; i--)
        static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i))->setSourceWave(this);

    // For versions before 16 without margins: if the first note starts at the wave's start but is
    // anchored later, its Bézier segment is shifted so that its start point sits at the origin.
    if (v < 17 && _detectParameters->shouldSetMargins() == TRDetectSoundfileParameters::kNo && _notes->getCount() > 0) {
        auto* first = static_cast<TRMelodyNote*>(_notes->getFirstObject());
        if (first->getStartInSourceWave() < kStartTolerance && first->getTimeAnchorInSourceWave() > kStartTolerance) {
            WBBezierSegment* segment = first->getTimeHandle()->getBezierSegment();
            const WBBezierPoint start = segment->getStartPoint();
            segment->movePointBy(-start.x, -start.y, 0);
        }
    }
    // Both old curves are folded into the pitch weights and released before the pitch curve is
    // made. For versions before 24, a positive mean pitch replaces the stored one.
    _applyOldPitchStates();
    const float meanPitch = makePitchCurve();
    if (v < 24 && meanPitch > 0.0f)
        _meanPitchFrequency = meanPitch;

    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    // The archived path becomes an alias only when it differs from the path at which the file was
    // finally opened.
    QFFilePath* alias = archivedPath.get() && !archivedPath.get()->isEqual(_soundFilePath) ? archivedPath.get() : nullptr;
    pool->addSourceWave(this, _soundFilePath, alias);
    _convertOldVersions(v);
}

// Tries the stored path, then the reading path itself, then what findFileNextTo returns for the
// reading path. The sound-file path is updated to wherever the file opened.
bool TRSourceWave::_openSoundFileAfterUnarchiving()
{
    QFFilePath* readingPath = getCurrentReadingPath();
    QFSoundFile* file = openSoundFile(_soundFilePath);
    if (!file && readingPath) {
        file = openSoundFile(readingPath);
        if (file) {
            setSoundFilePath(readingPath);
        } else if (_soundFilePath) {
            QFFilePath* found = _soundFilePath->findFileNextTo(readingPath);
            file = openSoundFile(found);
            if (file) {
                setSoundFilePath(found);
                QFString* path = found->getPosixPath();
                QFLog("Missing Sound File was found at %s.", path ? path->getCString() : "");
            }
        }
    }
    if (!file)
        return false;
    QFAssign(_soundFile, file);
    return true;
}

void TRSourceWave::_applyOldPitchStates()
{
    if (!_oldPitchStateCurve) {
        QFRelease(_oldVoicedFlags);
        return;
    }
    // _checkDecoded made sure that detected waves, the only ones that reach this point, hold at
    // least frameCount + 1 elements in every curve used here.
    const int32_t frames = _frameCount + 1;
    _oldPitchStateCurve->lockBytes();
    auto* states = static_cast<float*>(_oldPitchStateCurve->bytes());
    if (_oldVoicedFlags) {
        _oldVoicedFlags->lockBytes();
        const auto* voiced = static_cast<const uint8_t*>(_oldVoicedFlags->bytes());
        // An unvoiced frame gets a state just below zero. A voiced frame whose state is below the
        // limit is raised to the limit.
        for (int32_t i = 0; i < frames; i++) {
            if (!voiced[i])
                states[i] = -kVoicedLimit;
            else if (states[i] < kVoicedLimit)
                states[i] = kVoicedLimit;
        }
        _oldVoicedFlags->unlockBytes();
        QFRelease(_oldVoicedFlags);
    }
    _pitchWeightCurve->lockBytes();
    auto* weights = static_cast<float*>(_pitchWeightCurve->bytes());
    for (int32_t i = 0; i < frames; i++)
        weights[i] = states[i] < kVoicedLimit ? -std::fabs(weights[i]) : std::fabs(weights[i]);
    _pitchWeightCurve->unlockBytes();
    _oldPitchStateCurve->unlockBytes();
    QFRelease(_oldPitchStateCurve);
}

// Versions before 15 move note starts to zero crossings, and versions before 11 get fixed
// time-handle values. Versions before 16 get a play preset: standard for undetected waves,
// percussive for event-based ones, and melodic otherwise.
void TRSourceWave::_convertOldVersions(int32_t version)
{
    if (version < 15) {
        for (int32_t i = _notes->getCount() - 1; i >= 0; i--)
            static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i))->moveStartToZeroCrossing();
    }
    if (version < 11)
        setNoteTimeHandles(_notes, 0.3, 0.2, 0.2, 0.1);
    if (version < 16) {
        if (!_detected)
            QFAssign(_playAlgorithmParams, TRPlayAlgorithmParams::createStandardPreset());
        else if (_detectParameters->wantsEventBasedPlayAlgorithm() == TRDetectSoundfileParameters::kYes)
            QFAssign(_playAlgorithmParams, TRPlayAlgorithmParams::createPercussivePreset());
        else
            QFAssign(_playAlgorithmParams, TRPlayAlgorithmParams::createMelodicPreset());
    }
}
