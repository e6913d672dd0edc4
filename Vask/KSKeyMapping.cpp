/*
 * Binds an arrangement to one key (0 to 127) of a program and plays it through the mapping's own
 * time manager from a start time, with volume, panorama, output channel, tempo ratio, quantize,
 * transpose and formant settings. Edits that change what plays go through ChangeScope, which holds
 * the model lock, marks the mapping as changing and waits until the instrument is not rendering.
 * The play tempo is the instrument tempo divided by the arrangement's base tempo (its first bar's
 * tempo, else 120), times the tempo ratio. Archives are versioned, with newer fields appended, and
 * every decoded value is checked before any is assigned.
 */
#include "Vask/KSKeyMapping.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFModelLock.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "Vask/KSAuxVoice.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSProgram.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDefaultTempo = 120.0;

// NaN, infinities, zero and negative values all fail.
bool positiveAndFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

} // namespace

// Members are built in declaration order, so the model lock in _locked is taken before the
// constructor body runs and is released only after the destructor has dropped the change count.
class KSKeyMapping::ChangeScope {
public:
    // The count makes isChanging true, which keeps followHostTempo from touching the arrangement
    // mid-change. The wait means no block is being rendered when the edit begins.
    explicit ChangeScope(KSKeyMapping* mapping) : _mapping(mapping)
    {
        _mapping->_changing.fetch_add(1, std::memory_order_seq_cst);
        _mapping->_waitForInstrument();
    }
    ~ChangeScope() { _mapping->_changing.fetch_sub(1, std::memory_order_seq_cst); }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

private:
    KSKeyMapping* _mapping;
    QFModelLockScope _locked;
};

KSKeyMapping::KSKeyMapping() = default;

KSKeyMapping::~KSKeyMapping() = default;

QFClassDescription* KSKeyMapping::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "KSKeyMapping", "QFObject", &QFMakeBare<KSKeyMapping> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void KSKeyMapping::initObject()
{
    QFObject::initObject();
    _startTime = QFAudioTimeStamp::createWithSongTime(0.0);
    _startTime->retain();
    _timeManager = QFNew<QFAudioTimeManager>();
}

// The arrangement's processors are stopped and its play data detached under the model lock before
// the arrangement is released.
void KSKeyMapping::releaseObjects()
{
    if (_arrangement) {
        QFModelLockScope locked;
        _takeArrangementOutOfPlayback();
    }
    QFRelease(_title);
    QFRelease(_arrangement);
    QFRelease(_startTime);
    QFRelease(_timeManager);
    if (QFSoundFile* target = _exportTarget.exchange(nullptr))
        target->release();
    QFObject::releaseObjects();
}

// Requires a non-null _arrangement; it stops every running track processor, then detaches the play
// data.
void KSKeyMapping::_takeArrangementOutOfPlayback()
{
    QFList* tracks = _arrangement->getTracks();
    const int32_t count = tracks ? tracks->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        if (TRTirandelProcessor* processor = static_cast<TRTrack*>(tracks->getObjectAtIndex(i))->getProcessor())
            processor->stop();
    }
    _arrangement->detachPlayData();
}

// Archive

void KSKeyMapping::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("KSKeyMapping"), kArchiveVersion);
    // The field order is the archive format and initWithCoder reads it in the same order. Fields
    // added later sit at the end: tempo ratio (version 1), quantize and formant (2), transpose
    // (3), output channel (4).
    coder->encodeObject(_arrangement);
    coder->encodeInt(_key);
    // The program is stored as a reference, not as an owned object.
    coder->encodeObjectReference(_program);
    coder->encodeFloat(getVolume());
    coder->encodeFloat(getPanorama());
    coder->encodeDouble(_startTime->getSongTime());
    coder->encodeObject(_title);
    coder->encodeDouble(getTempoRatio());
    coder->encodeFloat(_quantizeRatio);
    coder->encodeFloat(_formantOffset);
    coder->encodeInt(_transposeOffset);
    coder->encodeInt(getOutputChannel());
}

void KSKeyMapping::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("KSKeyMapping"));
    // Decoding into a mapping that already has an arrangement takes that arrangement out of
    // playback first.
    if (_arrangement) {
        _takeArrangementOutOfPlayback();
        QFRelease(_arrangement);
    }
    auto* arrangement = QFDecodeObjectOfClass<TRArrangement>(coder, "TRArrangement");
    const int32_t key = coder->decodeInt();
    auto* program = QFDecodeObjectOfClass<KSProgram>(coder, "KSProgram");
    const float volume = coder->decodeFloat();
    const float panorama = coder->decodeFloat();
    const double start = coder->decodeDouble();
    auto* title = QFDecodeObjectOfClass<QFString>(coder, "QFString");
    // Older archives get defaults for the fields they lack. For example, a version 2 archive reads
    // tempo ratio, quantize and formant, and keeps transpose 0 and output channel 0.
    const double tempoRatio = version >= 1 ? coder->decodeDouble() : 1.0;
    const float quantize = version >= 2 ? coder->decodeFloat() : 0.0f;
    const float formantOffset = version >= 2 ? coder->decodeFloat() : 0.0f;
    const int32_t transpose = version >= 3 ? coder->decodeInt() : 0;
    const int32_t outputChannel = version >= 4 ? coder->decodeInt() : 0;
    if (coder->getError())
        return;
    // Each check records a failure and returns before any decoded value is assigned.
    if (key < 0 || key >= kKeyCount) {
        coder->recordFailure("A key mapping is on key %d, outside 0 to 127.", key);
        return;
    }
    if (outputChannel < 0) {
        coder->recordFailure("A key mapping plays on output channel %d.", outputChannel);
        return;
    }
    if (!positiveAndFinite(tempoRatio)) {
        coder->recordFailure("A key mapping's tempo ratio is not positive and finite.");
        return;
    }
    // Volume only has to be finite; panorama must lie within -1 to 1 and transpose within ±127
    // semitones.
    if (!std::isfinite(volume) || !std::isfinite(panorama) || panorama < -1.0f || panorama > 1.0f || !std::isfinite(start)
        || !std::isfinite(quantize) || !std::isfinite(formantOffset) || transpose < -127 || transpose > 127) {
        coder->recordFailure("A key mapping's values are out of range.");
        return;
    }
    QFAssign(_arrangement, arrangement);
    _key = key;
    // Unlike the arrangement and the title, the program link is assigned without being retained.
    _program = program;
    _volume.store(volume, std::memory_order_relaxed);
    _panorama.store(panorama, std::memory_order_relaxed);
    _startTime->invalidate();
    _startTime->setSongTime(start);
    QFAssign(_title, title);
    _tempoRatio.store(tempoRatio, std::memory_order_relaxed);
    _quantizeRatio = quantize;
    _formantOffset = formantOffset;
    _transposeOffset = transpose;
    _outputChannel.store(outputChannel, std::memory_order_relaxed);
}

void KSKeyMapping::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // A mapping its program does not list on its key drops the program link, so getInstrument
    // falls back to the audition voice.
    if (_program && _program->getKeyMapping(_key) != this)
        _program = nullptr;
    _cacheBaseTempo();
}

// Links

KSInstrument* KSKeyMapping::getInstrument() const
{
    // The program's owner, else the audition voice's instrument, else null. Without an instrument,
    // _waitForInstrument does not wait and prepareTrackProcessors does nothing.
    if (_program)
        return _program->getOwner();
    return _auditionVoice ? static_cast<KSInstrument*>(_auditionVoice->getInstrument()) : nullptr;
}

// Export

void KSKeyMapping::setExportTarget(QFSoundFile* target, int32_t frames)
{
    // The frame count is zeroed and the target taken away before the wait, so a running block
    // stops handing frames to the former target before it is released. The new target is stored
    // before its count, and a null target or negative frames leave the count at 0.
    QFRetain(target);
    _exportFramesLeft.store(0, std::memory_order_seq_cst);
    QFSoundFile* former = _exportTarget.exchange(nullptr, std::memory_order_seq_cst);
    // A block may still be handing frames to the former target.
    _waitForInstrument();
    QFRelease(former);
    _exportTarget.store(target, std::memory_order_seq_cst);
    _exportFramesLeft.store(target ? std::max(frames, 0) : 0, std::memory_order_seq_cst);
}

void KSKeyMapping::exportedFrames(int32_t frames)
{
    // Counts down and stops at zero: 100 left minus 256 exported gives 0.
    const int32_t left = _exportFramesLeft.load(std::memory_order_acquire);
    _exportFramesLeft.store(std::max(left - frames, 0), std::memory_order_release);
}

void KSKeyMapping::setKey(int32_t key)
{
    // A key outside 0 to kKeyCount - 1 leaves the key as it was.
    QFAssertOr(key >= 0 && key < kKeyCount, return);
    _key = key;
}

void KSKeyMapping::setTitle(QFString* title)
{
    QFAssign(_title, title);
}

void KSKeyMapping::setVolume(float volume)
{
    if (std::isfinite(volume))
        _volume.store(volume, std::memory_order_relaxed);
}

void KSKeyMapping::setPanorama(float panorama)
{
    // Out-of-range values are clamped, so 1.5 becomes 1; NaN and infinities are ignored.
    if (std::isfinite(panorama))
        _panorama.store(std::clamp(panorama, -1.0f, 1.0f), std::memory_order_relaxed);
}

void KSKeyMapping::setOutputChannel(int32_t channel)
{
    QFAssertOr(channel >= 0, return);
    _outputChannel.store(channel, std::memory_order_relaxed);
}

void KSKeyMapping::setOutputFromTitle(QFString* title)
{
    // The first number in the title picks a one-based channel, stored zero-based: "3-4" gives
    // channel 2.
    if (!title)
        return;
    QFList* parts = title->getComponentsSeparatedByString(QFSTR("-"));
    if (!parts || parts->getCount() < 1)
        return;
    auto* first = static_cast<QFString*>(parts->getObjectAtIndex(0));
    if (first->getLength() == 0)
        return;
    // A first part that is no channel number (1 or more) leaves the channel.
    const int32_t number = first->getIntValue();
    if (number >= 1)
        _outputChannel.store(number - 1, std::memory_order_relaxed);
}

void KSKeyMapping::setQuantizeRatio(float ratio)
{
    if (std::isfinite(ratio))
        _quantizeRatio = ratio;
}

void KSKeyMapping::applyQuantizeRatio()
{
    QFList* tracks = _arrangement ? _arrangement->getTracks() : nullptr;
    const int32_t count = tracks ? tracks->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        TRMelody* melody = static_cast<TRTrack*>(tracks->getObjectAtIndex(i))->getMelody();
        // Tracks without a melody or without notes are skipped; the quantizer gets a copy of the
        // note list.
        if (melody && melody->getMelodyNotes()->getCount() > 0)
            melody->quantizeNotes(QFList::createWithList(melody->getMelodyNotes()), nullptr, _quantizeRatio);
    }
}

// Formant

void KSKeyMapping::setFormantOffset(float octaves)
{
    if (!std::isfinite(octaves))
        return;
    _formantOffset = octaves;
    updateFormantShift();
}

void KSKeyMapping::setFormantFollowRatios(float up, float down)
{
    if (!std::isfinite(up) || !std::isfinite(down))
        return;
    _formantUpRatio = up;
    _formantDownRatio = down;
    updateFormantShift();
}

void KSKeyMapping::setPitchShift(float octaves)
{
    if (!_arrangement || !std::isfinite(octaves))
        return;
    QFModelLockScope locked;
    // Octaves become a pitch factor (1 gives 2.0, -1 gives 0.5). The formant is then recomputed,
    // because updateFormantShift reads the pitch back.
    _arrangement->_setArrPitch(KSPowFloat(2.0f, octaves));
    updateFormantShift();
}

float KSKeyMapping::getPitchShift() const
{
    // Zero without an arrangement.
    return _arrangement ? std::log2(_arrangement->getPitch()) : 0.0f;
}

void KSKeyMapping::updateFormantShift()
{
    // For example, a pitch of 2.0 (1 octave) plus transpose +6 gives 1.5 octaves. That is
    // positive, so an up ratio of 0.5 gives 0.75, and a formant offset of 0.25 makes a factor of
    // 2^1 = 2.
    float octaves = getPitchShift();
    if (_transposeOffset != 0)
        octaves += static_cast<float>(_transposeOffset) / 12.0f;
    if (!_arrangement)
        return;
    // At exactly 0 octaves the down ratio is chosen, but the product is 0 either way.
    const float ratio = octaves > 0.0f ? _formantUpRatio : _formantDownRatio;
    QFModelLockScope locked;
    _arrangement->_setArrFormant(KSPowFloat(2.0f, octaves * ratio + _formantOffset));
}

// Tempo

void KSKeyMapping::_cacheBaseTempo()
{
    // Falls back to 120 when there is no arrangement, no bar definition, or the first bar's tempo
    // is not positive and finite.
    double base = kDefaultTempo;
    TRTimeTrack* timeTrack = _arrangement ? _arrangement->getTimeTrack() : nullptr;
    QFList* definitions = timeTrack ? timeTrack->getBarPositions() : nullptr;
    if (definitions && definitions->getCount() > 0) {
        const double tempo = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(0))->getTempo();
        if (positiveAndFinite(tempo))
            base = tempo;
    }
    _baseTempo.store(base, std::memory_order_relaxed);
}

void KSKeyMapping::_updatePlayTempo(bool notify)
{
    if (!_arrangement)
        return;
    // For example, instrument tempo 90 over base 120, times ratio 2, gives 1.5.
    const double playTempo = getTempo() / getBaseTempo() * getTempoRatio();
    if (!positiveAndFinite(playTempo))
        return;
    // Only the notify path takes the model lock and calls setPlayTempo; followHostTempo takes the
    // storePlayTempo path without the lock.
    if (notify) {
        QFModelLockScope locked;
        _arrangement->setPlayTempo(playTempo);
    } else {
        _arrangement->storePlayTempo(playTempo);
    }
}

void KSKeyMapping::setTempoRatio(double ratio)
{
    if (!positiveAndFinite(ratio))
        return;
    _tempoRatio.store(ratio, std::memory_order_relaxed);
    _updatePlayTempo(true);
}

void KSKeyMapping::setTempo(double tempo)
{
    if (!positiveAndFinite(tempo))
        return;
    _tempo.store(tempo, std::memory_order_relaxed);
    _updatePlayTempo(true);
}

void KSKeyMapping::followHostTempo(double tempo)
{
    if (!positiveAndFinite(tempo))
        return;
    _tempo.store(tempo, std::memory_order_relaxed);
    // A mapping being changed may be between arrangements; it takes the tempo at its next change.
    if (!isChanging())
        _updatePlayTempo(false);
}

// What plays

void KSKeyMapping::_waitForInstrument()
{
    KSInstrument* instrument = getInstrument();
    // Yields until no processSamples call of the instrument is running.
    while (instrument && instrument->isRendering())
        QFThread::yield();
}

void KSKeyMapping::_takeArrangementValues()
{
    const double base = getBaseTempo();
    // The inverse of the play tempo formula: a play tempo of 1.5 at instrument tempo 90 and base
    // 120 gives 1.5 / 0.75 = 2.
    const double ratio = _arrangement->getPlayTempo() / (getTempo() / base);
    if (positiveAndFinite(ratio))
        _tempoRatio.store(ratio, std::memory_order_relaxed);
    QFList* waves = _arrangement->getSourceWaves();
    const int32_t count = waves ? waves->getCount() : 0;
    if (count > 0) {
        // The title comes from the file name, without extension, of the arrangement's last source
        // wave.
        QFFilePath* path = static_cast<TRSourceWave*>(waves->getObjectAtIndex(count - 1))->getSoundFilePath();
        if (path)
            setTitle(path->getLastPathComponentWithoutExtension());
    }
    QFDictionary* settings = _arrangement->getSettings();
    QFObject* transpose = settings ? settings->getObjectForKey(QFSTR("KSArrangementUserInfoTransposeOffset")) : nullptr;
    if (transpose && transpose->isKindOfClassWithName(QFSTR("QFNumber"))) {
        const int32_t semitones = static_cast<QFNumber*>(transpose)->getIntValue();
        if (semitones >= -127 && semitones <= 127)
            _transposeOffset = semitones;
    }
    updateFormantShift();
}

void KSKeyMapping::setArrangement(TRArrangement* arrangement)
{
    {
        // This scope ends before preparePlayback opens its own. Clearing the arrangement also
        // clears the title and both follow ratios.
        ChangeScope change(this);
        if (_arrangement)
            _takeArrangementOutOfPlayback();
        QFAssign(_arrangement, arrangement);
        _cacheBaseTempo();
        if (_arrangement) {
            _takeArrangementValues();
            applyQuantizeRatio();
        } else {
            QFRelease(_title);
            _formantUpRatio = 0.0f;
            _formantDownRatio = 0.0f;
        }
    }
    preparePlayback();
}

void KSKeyMapping::preparePlayback()
{
    if (!_arrangement)
        return;
    ChangeScope change(this);
    _cacheBaseTempo();
    QFList* tracks = _arrangement->getTracks();
    const int32_t count = tracks ? tracks->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        // resetTrackProcessors runs before and after each track's processor is given the mapping's
        // time manager.
        auto* track = static_cast<TRTrack*>(tracks->getObjectAtIndex(i));
        _arrangement->resetTrackProcessors();
        if (TRTirandelProcessor* processor = track->getProcessor())
            processor->setTimeSourceOfPlaySegments(_timeManager);
        _arrangement->resetTrackProcessors();
    }
    _timeManager->setPlayRangeStart(_startTime);
    // Cycling follows the arrangement's loop state, over the arrangement's play range.
    _timeManager->setCycleEnabled(_arrangement->getLoopState() ? 1 : 0);
    _timeManager->setCycleRange(QFAudioTimeStamp::createWithSongTime(_arrangement->getPlayRangeStartTime()),
                                QFAudioTimeStamp::createWithSongTime(_arrangement->getPlayRangeEndTime()));
    _arrangement->updatePlaySegmentsForTime(_startTime);
    prepareTrackProcessors();
}

void KSKeyMapping::prepareTrackProcessors()
{
    KSInstrument* instrument = getInstrument();
    if (!_arrangement || !instrument)
        return;
    QFModelLockScope locked;
    QFList* tracks = _arrangement->getTracks();
    const int32_t count = tracks ? tracks->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        TRTirandelProcessor* processor = static_cast<TRTrack*>(tracks->getObjectAtIndex(i))->getProcessor();
        if (!processor)
            continue;
        if (processor->isRunning())
            processor->stop();
        processor->setSampleRate(instrument->getSampleRate());
        // Format 1 for a mono instrument, 2 otherwise. A running processor is stopped first and
        // restarted with the instrument's rate, format and buffer size.
        processor->setOutputChannelFormat(instrument->getOutputChannelCount() < 2 ? 1 : 2);
        processor->setBufferSize(instrument->getBufferSize());
        processor->run();
    }
}

void KSKeyMapping::setCycleStart(double seconds)
{
    if (!_arrangement || !std::isfinite(seconds))
        return;
    ChangeScope change(this);
    // The cycle start takes back the value the arrangement reports, and the cycle end is kept.
    _arrangement->setPlayRangeStartTime(seconds);
    _timeManager->setCycleRange(QFAudioTimeStamp::createWithSongTime(_arrangement->getPlayRangeStartTime()),
                                _timeManager->getCycleEnd());
}

void KSKeyMapping::setCycleEnd(double seconds)
{
    if (!_arrangement || !std::isfinite(seconds))
        return;
    ChangeScope change(this);
    // The cycle end takes back the value the arrangement reports, and the cycle start is kept.
    _arrangement->setPlayRangeEndTime(seconds);
    _timeManager->setCycleRange(_timeManager->getCycleStart(),
                                QFAudioTimeStamp::createWithSongTime(_arrangement->getPlayRangeEndTime()));
}

void KSKeyMapping::takeSettingsFrom(KSKeyMapping* other)
{
    QFAssertOr(other, return);
    setVolume(other->getVolume());
    setPanorama(other->getPanorama());
    // Stored directly, with no check on the channel.
    _outputChannel.store(other->getOutputChannel(), std::memory_order_relaxed);
    setTempo(other->getTempo());
    _startTime->invalidate();
    _startTime->setSongTime(other->getStartTime()->getSongTime());
    // Playback is prepared after the start time is copied, so the play range starts there. The
    // cycle is copied afterwards, because preparePlayback sets the cycle from this mapping's own
    // arrangement. Key, title, quantize and formant follow ratios are not copied.
    preparePlayback();
    QFAudioTimeStamp* cycleStart = other->getTimeManager()->getCycleStart();
    QFAudioTimeStamp* cycleEnd = other->getTimeManager()->getCycleEnd();
    if (cycleStart)
        setCycleStart(cycleStart->getSongTime());
    if (cycleEnd)
        setCycleEnd(cycleEnd->getSongTime());
    setFormantOffset(other->getFormantOffset());
    if (_arrangement)
        setPitchShift(other->getPitchShift());
    setTempoRatio(other->getTempoRatio());
}
