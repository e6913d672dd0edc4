#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <atomic>
#include <cstdint>

/**
 * Artificial reverberation for a mono or stereo signal, after the Freeverb design: per channel
 * eight parallel comb filters with a one-pole low-pass in their feedback, then four all-passes
 * in series; the right channel's delays are the left's plus 23 samples, the same at every
 * sample rate. The input is the sum of the channels, clipped to +-3 and gated below 0.00001.
 * Stereo mixes the reverb into what the outputs hold; mono replaces the output with
 * dry x input + wet x reverb. A gain of exactly 0 skips processing and keeps the tail.
 *
 * Every setting decays: the comb feedback is held within 0 and the room size of the
 * parameter's top, the damping within 0 and 1 (NaN at the initial values), while the stored
 * parameters stay as they came. A block fed a NaN sample (or whose tail grew past float range)
 * clears the delay memory and the filter stores at its end, so the next block starts from
 * silence.
 *
 * Parameters (0 to 1): 0 "Room Size", 1 "Gain", 2 "Damping", 3 "Wet level", 4 "Dry level",
 * 5 "Width". getParameterCount answers 1, so only the room size is archived and observed;
 * the parameter operations serve all six.
 *
 * All delay memory (25,450 floats) lives inside the object: starting and processing allocate
 * nothing. Parameters are atomic and may change from any thread; a block reads them once.
 * The delay memory and filter state belong to the audio thread while the processor runs.
 *
 *     auto* reverb = QFNew<QFSimpleReverb>(); // belongs to the caller
 *     reverb->setInputChannelFormat(QFAudioStereo);
 *     reverb->setOutputChannelFormat(QFAudioStereo);
 *     reverb->run();
 *     reverb->processSamples(buffers, buffers, frames); // audio thread: adds the reverb
 */
class QFSimpleReverb : public QFAudioProcessor {
public:
    static constexpr int32_t kCombCount = 8;
    static constexpr int32_t kAllPassCount = 4;
    static constexpr int32_t kStereoSpread = 23;
    static constexpr int32_t kDelayMemoryFloats = 25450;

    QFSimpleReverb();

    QFClassDescription* getClassDescription() override;
    /** An archive whose "QFAudioMixer" version is 1, 2 or 3 held parameters on another scale:
     *  they all go back to their initial values. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    /** Clears the delay memory and recomputes the derived values; makes no buffers. */
    void prepareForProcessing() override;
    /** Clears the delay memory. */
    void releaseProcessingResources() override;
    /** Clears the delay memory; filter stores and positions stay. */
    void reset() override;
    bool canProcessInPlace() override;
    QFString* getName() override;
    /** Stereo to stereo or mono to mono; any other formats write nothing. */
    void processSamples(float** inputs, float** outputs, int32_t frames) override;

    int32_t getParameterCount() override;
    /** Indices 0 to 5 set their field, all but 4 (dry) then recompute the derived values;
     *  the observers hear of every index. */
    void setParameterValue(float value, int32_t index) override;
    float getParameterValue(int32_t index) override;
    /** "Parameter" for an index outside 0 to 5. */
    QFString* getParameterName(int32_t index) override;
    QFString* getParameterValueText(int32_t index, float value) override;
    QFString* getParameterUnit(int32_t index) override;

private:
    struct Comb {
        float* buffer;
        int32_t length;
        int32_t index;
        float filterStore;
    };
    struct AllPass {
        float* buffer;
        int32_t length;
        int32_t index;
    };

    void _setInitialParameters();
    void _updateDerivedValues();
    void _clearDelayMemory();
    /** The delay memory and the comb filter stores. */
    void _clearTail();
    /** NaN when a sample fed to the combs was not finite, else 0. */
    float _processChunk(float* const* inputs, float* const* outputs, int32_t start, int32_t frames, bool stereo);

    // Parameters as fields (any thread).
    std::atomic<float> _gain;
    std::atomic<float> _roomSize;
    std::atomic<float> _damping;
    std::atomic<float> _wet;
    std::atomic<float> _dry;
    std::atomic<float> _width;
    // Derived from them.
    std::atomic<float> _wet1;
    std::atomic<float> _wet2;
    std::atomic<float> _combFeedback;
    std::atomic<float> _combDamp1;
    std::atomic<float> _combDamp2;

    // Audio thread while running.
    Comb _combs[2][kCombCount];
    AllPass _allPasses[2][kAllPassCount];
    float _delayMemory[kDelayMemoryFloats];
};
