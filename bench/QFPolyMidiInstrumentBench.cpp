// The instrument's block: 32 voices of a simple sine voice sounding into a stereo pair, with
// notes starting (and stealing) in every block, rendered straight into the outputs or through
// each voice's own buffers; and the soft limiter, as the curve alone and as a processor.

#include "QFAudio/Effects/QFSimpleLimiter.h"
#include "QFAudio/Instruments/QFPolyMidiInstrument.h"
#include "QFAudio/Instruments/QFPolyMidiInstrumentVoice.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kFrames = 512;

// A sine by a rotating phasor (two multiplies and adds a sample), velocity as level, ending
// at its release offset.
class QFSineVoice : public QFPolyMidiInstrumentVoice {
public:
    void startNote(uint8_t key, int32_t velocity, int32_t frameOffset) override
    {
        QFPolyMidiInstrumentVoice::startNote(key, velocity, frameOffset);
        // The step is the phase advance per sample in radians: 440 Hz at 48,000 Hz gives about
        // 0.0576.
        const double step = 2.0 * M_PI * getCurrentFrequency() / getSampleRate();
        _cos = static_cast<float>(std::cos(step));
        _sin = static_cast<float>(std::sin(step));
        // Velocity sets the amplitude: velocity 100 gives 100 / 127 × 0.05, about 0.039.
        _x = static_cast<float>(velocity) / 127.0f * 0.05f;
        _y = 0.0f;
        // The first block starts sounding at the note's frame offset, not at frame 0.
        _from = frameOffset;
    }

    void processSamples(float**, float** outputs, int32_t frames) override
    {
        // A released voice stops at its release offset and is killed after this block. Otherwise
        // it fills the block to the end.
        const int32_t until = isReleased() ? getReleaseFrameOffset() : frames;
        float* left = outputs[0];
        float* right = outputs[1];
        float x = _x;
        float y = _y;
        for (int32_t i = _from; i < until; i++) {
            // Each sample rotates the vector (x, y) by one step. Left gets the cosine and right
            // the sine, and both add into what the outputs already hold.
            const float nx = x * _cos - y * _sin;
            y = x * _sin + y * _cos;
            x = nx;
            left[i] += x;
            right[i] += y;
        }
        _x = x;
        _y = y;
        // Later blocks start from frame 0.
        _from = 0;
        if (isReleased())
            kill();
    }

private:
    float _cos = 1.0f;
    float _sin = 0.0f;
    float _x = 0.0f;
    float _y = 0.0f;
    int32_t _from = 0;
};

class QFSineInstrument : public QFPolyMidiInstrument {
public:
    QFPolyMidiInstrumentVoice* createVoice() override { return QFAutorelease(QFNew<QFSineVoice>()); }
};

void renderBlocks(benchmark::State& state, bool separately)
{
    QFSineInstrument* instrument = QFNew<QFSineInstrument>();
    instrument->createVoices();
    instrument->setRendersVoicesSeparately(separately);
    instrument->setSampleRate(48000.0);
    instrument->setBufferSize(kFrames);
    instrument->setOutputChannelFormat(QFAudioStereo);
    instrument->run();

    // Fill every voice, then play blocks of eight new notes each: the oldest voices are stolen.
    QFList* fill = QFList::createWithObjects();
    // The 32 keys from 40 to 71 start one frame apart, at offsets 0 to 31.
    for (int32_t key = 40; key < 72; key++)
        fill->addObject(QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, key, 100), key - 40));
    std::vector<QFList*> blocks;
    for (int32_t block = 0; block < 16; block++) {
        QFList* events = QFList::createWithObjects();
        for (int32_t i = 0; i < 8; i++) {
            // Keys run from 30 to 93 and cycle twice over the 16 blocks, with notes 60 frames
            // apart: block 3, note 2 is key 56 at frame 120. The last offset, 420, lies inside the
            // 512-frame block.
            const int32_t key = 30 + (block * 8 + i) % 64;
            events->addObject(QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, key, 100), i * 60));
        }
        blocks.push_back(events);
    }
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    float* outputs[2] { left.data(), right.data() };
    instrument->setBlockEvents(fill);
    instrument->deliverPendingEvents();
    // The fill block is processed before the timing, so every timed block starts with the voices
    // already full.
    instrument->processSamples(nullptr, outputs, kFrames);

    size_t block = 0;
    for (auto _ : state) {
        instrument->setBlockEvents(blocks[block]);
        // The loop cycles through the 16 prepared blocks in order.
        block = (block + 1) % blocks.size();
        instrument->deliverPendingEvents();
        instrument->processSamples(nullptr, outputs, kFrames);
        benchmark::DoNotOptimize(left.data());
        // ClobberMemory keeps the writes into the outputs from being dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["voices"] = 32;
    // The instrument is stopped before the reference from QFNew is released.
    instrument->stop();
    instrument->release();
}

void PolyInstrumentBlock32Voices(benchmark::State& state)
{
    renderBlocks(state, false);
}
BENCHMARK(PolyInstrumentBlock32Voices);

void PolyInstrumentBlock32VoicesSeparately(benchmark::State& state)
{
    renderBlocks(state, true);
}
BENCHMARK(PolyInstrumentBlock32VoicesSeparately);

// Samples spread over -3 to 3, so about two thirds lie above the knee.
std::vector<float> sweep(int32_t count)
{
    std::vector<float> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++)
        values[static_cast<size_t>(i)] = -3.0f + 6.0f * static_cast<float>(i) / static_cast<float>(count);
    return values;
}

void SoftLimitPerSample(benchmark::State& state)
{
    const std::vector<float> input = sweep(kFrames);
    std::vector<float> output(kFrames);
    for (auto _ : state) {
        for (int32_t i = 0; i < kFrames; i++)
            output[static_cast<size_t>(i)] = QFAudioSoftLimit(input[static_cast<size_t>(i)], 0.95f);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(SoftLimitPerSample);

void SimpleLimiterStereoBlock(benchmark::State& state)
{
    QFSimpleLimiter* limiter = QFNew<QFSimpleLimiter>();
    limiter->setBufferSize(kFrames);
    limiter->setInputChannelFormat(QFAudioStereo);
    limiter->setOutputChannelFormat(QFAudioStereo);
    limiter->run();
    const std::vector<float> input = sweep(kFrames);
    // Both channels start as copies of the sweep, and both inputs point at the same sweep. The
    // const_cast only fits the float** parameter.
    std::vector<float> left(input);
    std::vector<float> right(input);
    float* channels[2] { left.data(), right.data() };
    float* inputs[2] { const_cast<float*>(input.data()), const_cast<float*>(input.data()) };
    for (auto _ : state) {
        limiter->processSamples(inputs, channels, kFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    // Items count frames on both channels, so each round reports 1,024.
    state.SetItemsProcessed(state.iterations() * kFrames * 2);
    limiter->stop();
    limiter->release();
}
BENCHMARK(SimpleLimiterStereoBlock);

} // namespace
