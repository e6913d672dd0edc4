/*
 * Plays one key's phrase through a track renderer, block by block. startNote finds the program's
 * mapping for the key and sets the starting gains, the mapping's time manager and the voice's own
 * copy of the arrangement's play params, then hands that copy to the first track's processor.
 * processSamples raises the rendering flag around _renderBlock. _renderBlock renders into the
 * voice's pair, handles the cycle wrap, applies the ramped gains and the release fade, drops
 * non-finite blocks, feeds any export target and adds the result into the outputs.
 * prepareForProcessing sizes the pair from the buffer size, so a longer block renders nothing; the
 * audition level here is shared by every voice.
 */
#include "Vask/KSVoice.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSProgram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Relaxed ordering: each value is read on its own and publishes no other data.
std::atomic<float> auditionGain { 1.0f };
std::atomic<bool> auditionGainActive { false };

TRTirandelProcessor* firstTrackProcessor(TRArrangement* arrangement)
{
    // Null for no arrangement, no track list or an empty one; only track 0's processor is ever
    // returned.
    QFList* tracks = arrangement ? arrangement->getTracks() : nullptr;
    if (!tracks || tracks->getCount() < 1)
        return nullptr;
    return static_cast<TRTrack*>(tracks->getObjectAtIndex(0))->getProcessor();
}

// Stops at the first NaN or infinity; zero or negative frames give true.
bool allFinite(const float* samples, int32_t frames)
{
    for (int32_t i = 0; i < frames; i++) {
        if (!std::isfinite(samples[i]))
            return false;
    }
    return true;
}

} // namespace

KSVoice::KSVoice() = default;

KSVoice::~KSVoice()
{
    _freePair();
}

QFClassDescription* KSVoice::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "KSVoice", "QFPolyMidiInstrumentVoice", &QFMakeBare<KSVoice> };
    static QFClassSlot slot;
    return slot.describe<QFPolyMidiInstrumentVoice>(kRecord, this);
}

void KSVoice::initObject()
{
    QFPolyMidiInstrumentVoice::initObject();
    _timeStamp = QFNew<QFAudioTimeStamp>();
    _timeStamp->setSongTime(0.0);
}

void KSVoice::releaseObjects()
{
    QFRelease(_timeStamp);
    _freePair();
    QFPolyMidiInstrumentVoice::releaseObjects();
}

void KSVoice::prepareForProcessing()
{
    QFPolyMidiInstrumentVoice::prepareForProcessing();
    // The old pair goes first, so preparing again at a new buffer size replaces it rather than
    // keeping both.
    _freePair();
    // At least one frame, so a zero or negative buffer size still yields buffers; _renderBlock
    // skips any block longer than this.
    _pairFrames = std::max(getBufferSize(), 1);
    for (float*& channel : _pair) {
        channel = static_cast<float*>(QFAllocateMemory(static_cast<size_t>(_pairFrames) * sizeof(float)));
        std::memset(channel, 0, static_cast<size_t>(_pairFrames) * sizeof(float));
    }
}

void KSVoice::releaseProcessingResources()
{
    QFPolyMidiInstrumentVoice::releaseProcessingResources();
    _freePair();
}

void KSVoice::_freePair()
{
    for (float*& channel : _pair) {
        QFFreeMemory(channel);
        channel = nullptr;
    }
    // Zero frames and null channels make _renderBlock skip every block until the next prepare.
    _pairFrames = 0;
}

// Audition level

void KSVoice::setAuditionGain(float gain)
{
    auditionGain.store(gain, std::memory_order_relaxed);
}

float KSVoice::getAuditionGain()
{
    return auditionGain.load(std::memory_order_relaxed);
}

void KSVoice::setAuditionGainActive(bool active)
{
    auditionGainActive.store(active, std::memory_order_relaxed);
}

bool KSVoice::isAuditionGainActive()
{
    return auditionGainActive.load(std::memory_order_relaxed);
}

// Factors

KSInstrument* KSVoice::_owner() const
{
    return static_cast<KSInstrument*>(getInstrument());
}

float KSVoice::getVolume()
{
    KSKeyMapping* mapping = getKeyMapping();
    KSInstrument* owner = _owner();
    if (!mapping || !owner)
        return 1.0f;
    // Example: key factor 1.2, velocity 100 (0.787), mapping volume 1.5 gives 1.42; key factor 2
    // at full velocity with volume 1.5 gives 3, clamped to 2.
    return std::clamp(owner->getVolumeFactorForKey(mapping->getKey()) * (_velocityFactor * mapping->getVolume()), 0.0f, 2.0f);
}

float KSVoice::getPanorama()
{
    KSKeyMapping* mapping = getKeyMapping();
    KSInstrument* owner = _owner();
    if (!mapping || !owner)
        return 0.0f;
    // Example: pan offset 0.6 plus mapping panorama 0.7 gives 1.3, clamped to 1 (hard right).
    return std::clamp(owner->getPanOffsetForKey(mapping->getKey()) + mapping->getPanorama(), -1.0f, 1.0f);
}

float KSVoice::getPitchFactor()
{
    KSKeyMapping* mapping = getKeyMapping();
    KSInstrument* owner = _owner();
    if (!mapping || !owner)
        return 1.0f;
    // The parameters together raise the pitch by one octave at most.
    return std::clamp(owner->getPitchFactorForKey(mapping->getKey()), 0.0f, 2.0f);
}

float KSVoice::getFormantFactor()
{
    KSKeyMapping* mapping = getKeyMapping();
    KSInstrument* owner = _owner();
    if (!mapping || !owner)
        return 1.0f;
    return std::clamp(owner->getFormantFactorForKey(mapping->getKey()), 0.0f, 4.0f);
}

double KSVoice::_playTempoOf(KSKeyMapping* mapping)
{
    TRArrangement* arrangement = mapping ? mapping->getArrangement() : nullptr;
    const double tempo = arrangement ? arrangement->getPlayTempo() : 1.0;
    return std::isfinite(tempo) && tempo > 0.0 ? tempo : 1.0;
}

void KSVoice::_setGains(float left, float right)
{
    _leftGain = left;
    _rightGain = right;
}

// Notes

void KSVoice::startNote(uint8_t key, int32_t velocity, int32_t frameOffset)
{
    KSInstrument* owner = _owner();
    KSProgram* program = owner ? owner->getProgram() : nullptr;
    KSKeyMapping* mapping = program ? program->getKeyMapping(key) : nullptr;
    // A new note turns audition scaling off for all voices, because the flag is shared.
    setAuditionGainActive(false);
    TRArrangement* arrangement = mapping ? mapping->getArrangement() : nullptr;
    TRTirandelProcessor* processor = firstTrackProcessor(arrangement);
    // An empty key, or one whose phrase has nothing to play, leaves the voice free.
    if (!processor)
        return;
    // The mapping is stored only once the key proves playable; after the early return the voice's
    // mapping stays as it was.
    _setKeyMapping(mapping);
    _rampCount = 0;
    _leftStep = _rightStep = 0.0f;
    // Example: velocity 100 gives 100/127 ≈ 0.787; out-of-range values clamp, so 200 gives 1.
    _velocityFactor = static_cast<float>(std::clamp(velocity, 0, 127)) / 127.0f;

    const float volume = getVolume();
    const float panorama = getPanorama();
    // Set directly, without a ramp. Positive panorama lowers only the left gain: pan 0.5 at volume
    // 1 gives 0.5 / 1. With one output channel the first block's targets ignore panorama, so a
    // panned start ramps back to the plain volume.
    _setGains(panorama > 0.0f ? (1.0f - panorama) * volume : volume, panorama < 0.0f ? (1.0f + panorama) * volume : volume);

    QFAudioTimeManager* manager = mapping->getTimeManager();
    const double sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    // Seconds per block times tempo: 512 frames at 44100 Hz and tempo 1 give about 0.0116 s; an
    // unset sample rate falls back to 44100.
    manager->setTimeAdvancePerBlock(getBufferSize() / sampleRate * _playTempoOf(mapping));
    manager->setCurrentTimeStamp(_timeStamp);
    _timeStamp->setSongTime(mapping->getStartTime()->getSongTime());

    const TRArrangementPlayParams* own = arrangement->getPlayParams();
    // The voice's own copy, so key factors multiply the arrangement's without changing them: key
    // pitch 1.5 times arrangement 1.2 gives 1.8.
    _playParams.copyFrom(*own);
    _playParams.pitchFactor.store(getPitchFactor() * own->getPitchFactor(), std::memory_order_relaxed);
    _playParams.formantFactor.store(getFormantFactor() * own->getFormantFactor(), std::memory_order_relaxed);

    // The processor is published first, then given the voice's params and reset; the time manager
    // starts and the base call comes last.
    _trackProcessor.store(processor, std::memory_order_release);
    processor->setPlayParams(&_playParams);
    processor->reset();
    manager->setPlaying(true);
    QFPolyMidiInstrumentVoice::startNote(key, velocity, frameOffset);
}

void KSVoice::kill()
{
    KSKeyMapping* mapping = getKeyMapping();
    // A free voice's mapping may be gone already: only a sounding voice touches it.
    if (mapping && isActive()) {
        setActive(false);
        // Stops the mapping's time, points the processor back at the arrangement's own params and
        // clears the synchronised flag of each segment down the play chain.
        mapping->getTimeManager()->setPlaying(false);
        TRArrangement* arrangement = mapping->getArrangement();
        if (TRTirandelProcessor* processor = _trackProcessor.load(std::memory_order_acquire)) {
            if (arrangement)
                processor->setPlayParams(arrangement->getPlayParams());
            for (TRPlaySegStruct* segment = processor->getPlayChainHead(); segment; segment = segment->next.load())
                segment->synchronised.store(false);
        }
    }
    QFPolyMidiInstrumentVoice::kill();
}

void KSVoice::arrangementDidEnd()
{
}

// Rendering

void KSVoice::processSamples(float** /*inputs*/, float** outputs, int32_t frames)
{
    // The flag goes up before the voice looks at what it plays: a thread that changes that
    // after finding the flag down is seen by this block.
    _rendering.store(1, std::memory_order_seq_cst);
    if (isActive() && getKeyMapping() && outputs && frames >= 1) {
        int32_t offset = getStartFrameOffset();
        if (offset != 0) {
            // A negative offset becomes 0 and one past the block becomes the last frame, so at
            // least one frame renders. Example: 600 in a 512-frame block gives 511, rendering 1
            // frame. The offset is cleared, so later blocks start at 0.
            offset = std::clamp(offset, 0, frames - 1);
            clearStartFrameOffset();
        }
        _renderBlock(outputs, offset, frames - offset);
    }
    _rendering.store(0, std::memory_order_seq_cst);
}

void KSVoice::_renderProcessors(float* left, float* right, int32_t frames)
{
    float* channels[2] { left, right };
    if (QFList* list = _processorList.load(std::memory_order_acquire)) {
        for (int32_t i = 0; i < list->getCount(); i++)
            static_cast<TRTirandelProcessor*>(list->getObjectAtIndex(i))->processSamples(nullptr, channels, frames);
    } else if (TRTirandelProcessor* processor = _trackProcessor.load(std::memory_order_acquire)) {
        processor->processSamples(nullptr, channels, frames);
    }
}

void KSVoice::_renderBlock(float** outputs, int32_t offset, int32_t frames)
{
    KSKeyMapping* mapping = getKeyMapping();
    KSInstrument* owner = _owner();
    // A mapping marked as changing is between two states: its voice stays silent this block.
    if (!mapping || mapping->isChanging() || frames > _pairFrames || !_pair[0])
        return;

    // Output pair.
    const int32_t channelCount = getOutputChannelCount();
    // Example: with 16 outputs, mapping channel 4 plays on 4 and 5, and channel 15 falls back to 0
    // and 1; with one output, left goes to 0 and right is null.
    const int32_t first = std::max(mapping->getOutputChannel(), 0);
    int32_t leftChannel = 0;
    int32_t rightChannel = channelCount > 1 ? 1 : -1;
    if (channelCount > first + 1) {
        leftChannel = first;
        rightChannel = first + 1;
    }
    float* left = _pair[0];
    float* right = rightChannel >= 0 ? _pair[1] : nullptr;

    // Target gains.
    float volume = getVolume();
    // Applied after getVolume's clamp, so the product can exceed 2.
    if (isAuditionGainActive())
        volume *= getAuditionGain();
    float leftTarget = volume;
    float rightTarget = volume;
    if (channelCount > 1) {
        const float panorama = getPanorama();
        if (panorama > 0.0f)
            leftTarget = (1.0f - panorama) * volume;
        else if (panorama < 0.0f)
            rightTarget = (1.0f + panorama) * volume;
    }
    // A ramp runs to its end unless the target moves again: restarting it at every block
    // shorter than the ramp would never land on the target.
    const bool moved = _rampCount != 0 ? leftTarget != _leftTarget || rightTarget != _rightTarget
                                        : leftTarget != _leftGain || rightTarget != _rightGain;
    if (moved) {
        // Steps run from the current gain, not the old target. Example: 0.5 to 1.0 steps by
        // 0.5/441 ≈ 0.00113 per sample and lands after 441 samples, within one 512-frame block.
        _rightStep = (rightTarget - _rightGain) / static_cast<float>(kGainRampSamples);
        _leftStep = (leftTarget - _leftGain) / static_cast<float>(kGainRampSamples);
        _rampCount = kGainRampSamples;
        _leftTarget = leftTarget;
        _rightTarget = rightTarget;
    }

    // Time and factors.
    const double sampleRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const double playTempo = _playTempoOf(mapping);
    QFAudioTimeManager* manager = mapping->getTimeManager();
    // Recomputed from the frames actually rendered, so a block shortened by a start offset (412 of
    // 512) advances the song time less.
    manager->setTimeAdvancePerBlock(frames / sampleRate * playTempo);
    manager->setTempoValue(playTempo);
    if (TRArrangement* arrangement = mapping->getArrangement()) {
        const TRArrangementPlayParams* own = arrangement->getPlayParams();
        // Read again every block, so parameter changes reach a sounding voice.
        _playParams.pitchFactor.store(getPitchFactor() * own->getPitchFactor(), std::memory_order_relaxed);
        _playParams.formantFactor.store(getFormantFactor() * own->getFormantFactor(), std::memory_order_relaxed);
    }

    // Render.
    std::memset(left, 0, static_cast<size_t>(frames) * sizeof(float));
    if (right)
        std::memset(right, 0, static_cast<size_t>(frames) * sizeof(float));
    _renderProcessors(left, right, frames);

    // Cycle jump: the block is rendered again from one cycle earlier and crossfaded into.
    const double now = _timeStamp->getSongTime();
    double next = now + frames / sampleRate * playTempo;
    QFAudioTimeStamp* cycleStart = manager->getCycleStart();
    QFAudioTimeStamp* cycleEnd = manager->getCycleEnd();
    // Example: cycle 1.0 to 3.0, next 3.3 gives turns = ceil(0.3/2) = 1 and jump = 1.3 - advance,
    // the start of a block ending at 1.3. With a 0.1 s cycle and next 0.25 past the end, turns is
    // 3. Without both scratch channels or with too many frames, no jump happens and time runs past
    // the end.
    if ((manager->isCycleEnabled() || chainsArrangements()) && cycleStart && cycleEnd) {
        const double end = cycleEnd->getSongTime();
        const double length = end - cycleStart->getSongTime();
        const double advance = manager->getTimeAdvancePerBlock();
        float* scratchLeft = owner ? owner->getCycleScratch(0) : nullptr;
        float* scratchRight = owner ? owner->getCycleScratch(1) : nullptr;
        if (length > kShortestCycle && next > end && std::isfinite(next) && scratchLeft && scratchRight
            && frames <= owner->getCycleScratchFrames()) {
            // A cycle shorter than the block wraps as often as it must to end inside it.
            const double turns = std::ceil((next - end) / length);
            const double jump = next - turns * length - advance;
            if (chainsArrangements())
                arrangementDidEnd();
            _timeStamp->setSongTime(jump);
            std::memset(scratchLeft, 0, static_cast<size_t>(frames) * sizeof(float));
            std::memset(scratchRight, 0, static_cast<size_t>(frames) * sizeof(float));
            // Read again because arrangementDidEnd is virtual and runs just before.
            if (getKeyMapping())
                _renderProcessors(scratchLeft, right ? scratchRight : nullptr, frames);
            // Linear crossfade over the whole block; with 4 frames the new render's weight goes 0,
            // 0.25, 0.5, 0.75.
            const float step = 1.0f / static_cast<float>(frames);
            float in = 0.0f;
            float out = 1.0f;
            for (int32_t k = 0; k < frames; k++) {
                left[k] = scratchLeft[k] * in + left[k] * out;
                if (right)
                    right[k] = scratchRight[k] * in + right[k] * out;
                in += step;
                out -= step;
            }
            // The same as jump plus this block's length, so the next block continues from the
            // wrapped position.
            next = jump + advance;
        }
    }
    _timeStamp->setSongTime(next);

    // Gains, with the running ramp.
    for (int32_t k = 0; k < frames; k++) {
        left[k] *= _leftGain;
        if (right)
            right[k] *= _rightGain;
        if (_rampCount != 0) {
            _rampCount--;
            _rightGain += _rightStep;
            _leftGain += _leftStep;
            if (_rampCount == 0)
                _setGains(_leftTarget, _rightTarget);
        }
    }

    // Release fade: the voice ends within the block that carries its note-off.
    if (isReleased()) {
        // Example: a 512-frame block fades over 64 frames from 1 down to 1/64 and zeroes the other
        // 448; a 32-frame block fades over all 32.
        const int32_t fade = std::min(frames, kReleaseFadeSamples);
        const float step = 1.0f / static_cast<float>(fade);
        float weight = 1.0f;
        for (int32_t k = 0; k < fade; k++) {
            left[k] *= weight;
            if (right)
                right[k] *= weight;
            weight -= step;
        }
        std::memset(left + fade, 0, static_cast<size_t>(frames - fade) * sizeof(float));
        if (right)
            std::memset(right + fade, 0, static_cast<size_t>(frames - fade) * sizeof(float));
    }

    // A renderer that went wrong must not reach the host.
    if (!allFinite(left, frames) || (right && !allFinite(right, frames))) {
        std::memset(left, 0, static_cast<size_t>(frames) * sizeof(float));
        if (right)
            std::memset(right, 0, static_cast<size_t>(frames) * sizeof(float));
    }

    // Export through the target's write buffers: the audio thread never touches the file.
    KSKeyMapping* current = getKeyMapping();
    if (current) {
        QFSoundFile* target = current->getExportTarget();
        const int32_t framesLeft = current->getExportFramesLeft();
        // Only 1- or 2-channel targets, and at most the frames left. With no right channel the
        // left is passed twice. The export gets the faded, checked pair before it is mixed,
        // without the start offset.
        if (target && framesLeft > 0 && target->getChannelCount() >= 1 && target->getChannelCount() <= 2) {
            const int32_t count = std::min(frames, framesLeft);
            float* pair[2] { left, right ? right : left };
            target->bufferSamples(pair, count);
            current->exportedFrames(count);
        }
    }

    // Added from the start offset on; a null output channel is skipped.
    if (outputs[leftChannel]) {
        for (int32_t k = 0; k < frames; k++)
            outputs[leftChannel][offset + k] += left[k];
    }
    if (right && outputs[rightChannel]) {
        for (int32_t k = 0; k < frames; k++)
            outputs[rightChannel][offset + k] += right[k];
    }

    // A released voice ends in this block, so kill stops its time and frees it for the next note.
    if (isReleased())
        kill();
}
