// Throughput of the sample-format conversion that every sound-file reader and writer runs: a
// block of 4096 samples between float and the common file layouts, in both byte orders, plus
// interleaved stereo (stride 2). Items are samples. A big-endian input is swapped in place by
// each conversion, so its values alternate between runs; the work per sample is the same.
// The plain loop is the floor: a cast without saturation or byte order.

#include "QFAudio/Formats/QFAudioSampleFormat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kSamples = 4096;

struct Buffers {
    Buffers()
        : floats(kSamples)
        , bytes(static_cast<size_t>(kSamples) * 4)
    {
        for (int32_t i = 0; i < kSamples; i++)
            floats[static_cast<size_t>(i)] = 0.9f * std::sin(0.01f * static_cast<float>(i));
        // Fill the file side with real samples of every layout's width.
        QFAudioConvertSampleFormat(floats.data(), QFAudioSampleFloat32, 1, 0, bytes.data(), QFAudioSampleInt32, 1, 0, kSamples);
    }
    std::vector<float> floats;
    std::vector<uint8_t> bytes;
};

void fromFloat(benchmark::State& state, QFAudioSampleFormat format, int32_t stride)
{
    Buffers buffers;
    const int32_t count = kSamples / stride;
    for (auto _ : state) {
        QFAudioConvertSampleFormat(buffers.floats.data(), QFAudioSampleFloat32, stride, 0, buffers.bytes.data(), format, stride, 0, count);
        benchmark::DoNotOptimize(buffers.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void toFloat(benchmark::State& state, QFAudioSampleFormat format, int32_t stride)
{
    Buffers buffers;
    const int32_t count = kSamples / stride;
    for (auto _ : state) {
        QFAudioConvertSampleFormat(buffers.bytes.data(), format, stride, 0, buffers.floats.data(), QFAudioSampleFloat32, 1, 0, count);
        benchmark::DoNotOptimize(buffers.floats.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK_CAPTURE(fromFloat, Int16LittleEndian, QFAudioSampleInt16LittleEndian, 1);
BENCHMARK_CAPTURE(fromFloat, Int16BigEndian, QFAudioSampleInt16BigEndian, 1);
BENCHMARK_CAPTURE(fromFloat, Int24LittleEndian, QFAudioSampleInt24LittleEndian, 1);
BENCHMARK_CAPTURE(fromFloat, Int24BigEndian, QFAudioSampleInt24BigEndian, 1);
BENCHMARK_CAPTURE(fromFloat, Int32LittleEndian, QFAudioSampleInt32LittleEndian, 1);
BENCHMARK_CAPTURE(fromFloat, Float32BigEndian, QFAudioSampleFloat32BigEndian, 1);
BENCHMARK_CAPTURE(toFloat, Int16LittleEndian, QFAudioSampleInt16LittleEndian, 1);
BENCHMARK_CAPTURE(toFloat, Int16BigEndian, QFAudioSampleInt16BigEndian, 1);
BENCHMARK_CAPTURE(toFloat, Int24LittleEndian, QFAudioSampleInt24LittleEndian, 1);
BENCHMARK_CAPTURE(toFloat, Int24BigEndian, QFAudioSampleInt24BigEndian, 1);
BENCHMARK_CAPTURE(toFloat, Int32LittleEndian, QFAudioSampleInt32LittleEndian, 1);
BENCHMARK_CAPTURE(toFloat, Float32BigEndian, QFAudioSampleFloat32BigEndian, 1);
BENCHMARK_CAPTURE(toFloat, Int16LittleEndianStereoChannel, QFAudioSampleInt16LittleEndian, 2);
BENCHMARK_CAPTURE(toFloat, Int24LittleEndianStereoChannel, QFAudioSampleInt24LittleEndian, 2);
BENCHMARK_CAPTURE(fromFloat, Int16LittleEndianStereoChannel, QFAudioSampleInt16LittleEndian, 2);

static void PlainLoopFloatToInt16(benchmark::State& state)
{
    Buffers buffers;
    std::vector<int16_t> out(kSamples);
    for (auto _ : state) {
        for (int32_t i = 0; i < kSamples; i++)
            out[static_cast<size_t>(i)] = static_cast<int16_t>(buffers.floats[static_cast<size_t>(i)] * 32768.0f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(PlainLoopFloatToInt16);
