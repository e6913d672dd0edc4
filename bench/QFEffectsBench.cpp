// Throughput of the mixer's effects on the audio thread: a block of 512 frames through a
// peaking equalizer and through the reverb, from the same inputs into outputs each time (in
// place the equalizer would raise its own input block after block). Items are frames (one
// sample per channel).

#include "QFAudio/Effects/QFPeakingEqualizer.h"
#include "QFAudio/Effects/QFSimpleReverb.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Frames per block; the processors are set to this buffer size and every call processes exactly
// this many.
constexpr int32_t kFrames = 512;

// Two input channels filled once with a test tone, two output channels, and the float** views that
// processSamples takes; the pointers aim into the vectors, so these must not be resized, and a
// copy of the struct would still point at the original's data.
struct StereoBlock {
    StereoBlock()
        : left(kFrames)
        , right(kFrames)
        , outLeft(kFrames)
        , outRight(kFrames)
    {
        for (int32_t n = 0; n < kFrames; n++) {
            // Amplitude 0.5 keeps samples within ±0.5; the channels use different frequencies so
            // they differ.
            left[static_cast<size_t>(n)] = 0.5f * std::sin(0.03f * static_cast<float>(n));
            right[static_cast<size_t>(n)] = 0.5f * std::cos(0.05f * static_cast<float>(n));
        }
        pointers[0] = left.data();
        pointers[1] = right.data();
        outputPointers[0] = outLeft.data();
        outputPointers[1] = outRight.data();
    }
    float** buffers() { return pointers; }
    float** outputs() { return outputPointers; }

    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> outLeft;
    std::vector<float> outRight;
    float* pointers[2] {};
    float* outputPointers[2] {};
};

// Sample rate, block size and both channel formats are set before run() is called.
void startStereo(QFAudioProcessor* processor)
{
    processor->setSampleRate(44100.0);
    processor->setBufferSize(kFrames);
    processor->setInputChannelFormat(QFAudioStereo);
    processor->setOutputChannelFormat(QFAudioStereo);
    processor->run();
}

} // namespace

static void PeakingEqualizerStereoBlock(benchmark::State& state)
{
    auto* eq = QFNew<QFPeakingEqualizer>();
    startStereo(eq);
    // The gain is set once after starting, so the timed loop changes nothing.
    eq->setDbGain(6.0f);
    StereoBlock block;
    for (auto _ : state) {
        // Outputs are separate from inputs, so every round processes the same unchanged input
        // block.
        eq->processSamples(block.buffers(), block.outputs(), kFrames);
        benchmark::DoNotOptimize(block.outLeft.data());
    }
    eq->stop();
    eq->release();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(PeakingEqualizerStereoBlock);

// A parameter change at every block start: the coefficients are recomputed on the audio thread.
static void PeakingEqualizerStereoBlockWithGainChange(benchmark::State& state)
{
    auto* eq = QFNew<QFPeakingEqualizer>();
    startStereo(eq);
    StereoBlock block;
    float gain = 1.0f;
    for (auto _ : state) {
        // Steps the value by 0.5 from 1.5 up to 11.5, then back to 1.0: at 11.0 the test fails and
        // 11.5 follows, and 11.5 wraps to 1.0, so every block sees a new value.
        gain = gain > 11.0f ? 1.0f : gain + 0.5f;
        // The new value is passed as parameter 0 before the block is processed.
        eq->setParameterValue(gain, 0);
        eq->processSamples(block.buffers(), block.outputs(), kFrames);
        benchmark::DoNotOptimize(block.outLeft.data());
    }
    eq->stop();
    eq->release();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(PeakingEqualizerStereoBlockWithGainChange);

static void ReverbStereoBlock(benchmark::State& state)
{
    auto* reverb = QFNew<QFSimpleReverb>();
    startStereo(reverb);
    StereoBlock block;
    for (auto _ : state) {
        reverb->processSamples(block.buffers(), block.outputs(), kFrames);
        benchmark::DoNotOptimize(block.outLeft.data());
    }
    reverb->stop();
    reverb->release();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(ReverbStereoBlock);

// Configured for mono but given the same two-channel block; only the left output is passed to
// DoNotOptimize.
static void ReverbMonoBlock(benchmark::State& state)
{
    auto* reverb = QFNew<QFSimpleReverb>();
    reverb->setSampleRate(44100.0);
    reverb->setBufferSize(kFrames);
    reverb->setInputChannelFormat(QFAudioMono);
    reverb->setOutputChannelFormat(QFAudioMono);
    reverb->run();
    StereoBlock block;
    for (auto _ : state) {
        reverb->processSamples(block.buffers(), block.outputs(), kFrames);
        benchmark::DoNotOptimize(block.outLeft.data());
    }
    reverb->stop();
    reverb->release();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(ReverbMonoBlock);
