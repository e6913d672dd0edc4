#pragma once

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "QFAudio/Instruments/QFPolyMidiInstrumentVoice.h"

#include <atomic>
#include <cstdint>

class KSInstrument;
class KSKeyMapping;
class QFAudioTimeStamp;
class QFList;
class TRTirandelProcessor;

/**
 * The voice that plays one held key: the current program's key mapping for the key, whose
 * phrase (the first track of its arrangement) it renders through the track's renderer at the
 * mapping's play tempo, on the mapping's own time manager. It loops the mapping's cycle with a
 * crossfade over the block that passes the cycle end, follows the instrument's parameters for
 * volume, panorama, pitch and formant (gain changes ramp over 441 samples) and fades out over at
 * most 64 samples in the block that carries its note-off, after which it is free.
 *
 * Rendering: each voice renders, gains and fades a pair of channels of its own and then adds
 * them into the output pair its mapping names (a channel past the outputs, or a negative one,
 * plays on 0-1; one output channel takes the left alone, without panorama). A pair that holds a
 * value that is not a number is dropped for the block. The cycle jump renders into the
 * instrument's scratch pair, which all voices share on the audio thread.
 *
 * Threads: startNote, kill, releaseNote and processSamples on the audio thread, which
 * allocates, frees, locks and logs nothing here. Anything that changes what a mapping plays marks
 * the mapping as changing and then waits for the instrument's rendering flag; a block finds the
 * mark after raising that flag and leaves the voice silent. The voice holds a plain pointer to
 * its mapping: the instrument keeps mappings taken off their keys alive until no voice sounds.
 *
 * Ownership: owns its time stamp and its pair; the mapping and the processors belong to the
 * program and the arrangement, the processor list to the audition voice that made it.
 *
 *     KSVoice* voice = QFNew<KSVoice>(); // the instrument makes 32 through createVoice
 *     voice->setInstrument(instrument);
 *     voice->startNote(60, 100, 0);      // audio thread: plays key 60's mapping
 */
class KSVoice : public QFPolyMidiInstrumentVoice {
public:
    /** Samples over which a gain change ramps. */
    static constexpr int32_t kGainRampSamples = 441;
    /** The longest release fade. */
    static constexpr int32_t kReleaseFadeSamples = 64;
    /** Cycles this short (seconds) never jump. */
    static constexpr double kShortestCycle = 0.01;

    KSVoice();
    ~KSVoice() override;

    QFClassDescription* getClassDescription() override;
    /** The base's, then the voice's time stamp. */
    void initObject() override;
    void releaseObjects() override;
    /** The base's, then the voice's pair of buffer-size channels. */
    void prepareForProcessing() override;
    void releaseProcessingResources() override;
    /** Renders one block and adds it into the outputs; see the class comment. */
    void processSamples(float** inputs, float** outputs, int32_t frames) override;
    /** Takes the current program's mapping for the key; a key without one (or whose mapping
     *  plays nothing) leaves the voice free and silent. */
    void startNote(uint8_t key, int32_t velocity, int32_t frameOffset) override;
    void kill() override;
    /** Called at a cycle jump of a voice that chains arrangements; nothing here. */
    virtual void arrangementDidEnd();

    /** The instrument's volume for the mapping's key x velocity x the mapping's volume, 0 .. 2;
     *  1 without mapping or owner. */
    float getVolume();
    /** The instrument's pan offset + the mapping's panorama, -1 .. 1; 0 without mapping or owner. */
    float getPanorama();
    /** The instrument's pitch factor for the key, 0 .. 2; 1 without mapping or owner. */
    float getPitchFactor();
    /** The instrument's formant factor for the key, 0 .. 4; 1 without mapping or owner. */
    float getFormantFactor();

    KSKeyMapping* getKeyMapping() const { return _keyMapping.load(std::memory_order_acquire); }
    QFAudioTimeStamp* getVoiceTimeStamp() const { return _timeStamp; }
    float getLeftGain() const { return _leftGain; }
    float getRightGain() const { return _rightGain; }
    int32_t getRampCount() const { return _rampCount; }
    const TRArrangementPlayParams& getVoicePlayParams() const { return _playParams; }
    bool isRenderingVoice() const { return _rendering.load(std::memory_order_seq_cst) != 0; }
    bool chainsArrangements() const { return _chainsArrangements.load(std::memory_order_acquire); }
    void setChainsArrangements(bool chains) { _chainsArrangements.store(chains, std::memory_order_release); }

    /** The editor's audition level (1.0 at load), and whether it scales every voice now: set by
     *  an audition's start, cleared by every note start. */
    static void setAuditionGain(float gain);
    static float getAuditionGain();
    static void setAuditionGainActive(bool active);
    static bool isAuditionGainActive();

protected:
    KSInstrument* _owner() const;
    /** The play tempo of the mapping's arrangement; 1 for one that is not positive and finite. */
    static double _playTempoOf(KSKeyMapping* mapping);
    void _setKeyMapping(KSKeyMapping* mapping) { _keyMapping.store(mapping, std::memory_order_release); }
    void _setGains(float left, float right);

    std::atomic<KSKeyMapping*> _keyMapping { nullptr };
    QFAudioTimeStamp* _timeStamp = nullptr;
    std::atomic<TRTirandelProcessor*> _trackProcessor { nullptr };
    /** Used instead of the single processor when set (the audition voice's, not retained here). */
    std::atomic<QFList*> _processorList { nullptr };
    float _leftGain = 0.0f;
    float _rightGain = 0.0f;
    TRArrangementPlayParams _playParams;
    std::atomic<uint8_t> _rendering { 0 };
    float _velocityFactor = 1.0f;
    float _rightStep = 0.0f;
    float _leftStep = 0.0f;
    int32_t _rampCount = 0;
    float _leftTarget = 0.0f;  // where the running ramp lands
    float _rightTarget = 0.0f;
    std::atomic<bool> _chainsArrangements { false };

private:
    /** One block of `frames` into the outputs from frame `offset` on. */
    void _renderBlock(float** outputs, int32_t offset, int32_t frames);
    /** The mapping's processors add the block into the two channels (the second may be null). */
    void _renderProcessors(float* left, float* right, int32_t frames);
    void _freePair();

    float* _pair[2] {};
    int32_t _pairFrames = 0;
};
