// The ring readers run once per output frame and channel in every play routine: linear and
// cubic, on a mono ring and on a stereo pair mixed down, at a fractional step that crosses the
// ring's end.

#include "Common/Model/Playback/TRInterpolationKernels.h"
#include "Common/Model/Playback/TRPlaybackTables.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kCapacity = 65536;
constexpr int32_t kBlock = 512;
// A fractional step, so successive read positions fall between samples.
constexpr double kStep = 0.7318;

struct Rings {
    // The two rings are sines at different rates, so the stereo mix reads two different signals.
    std::vector<float> left = make(0.013);
    std::vector<float> right = make(0.021);

    static std::vector<float> make(double rate)
    {
        std::vector<float> ring(kCapacity);
        for (int32_t i = 0; i < kCapacity; i++)
            ring[i] = static_cast<float>(std::sin(i * rate));
        return ring;
    }
};

template <class Read>
void runBlocks(benchmark::State& state, Read read)
{
    // Starting 200 samples before the end: 512 reads at 0.7318 advance about 374.7 samples, so the
    // first block crosses the ring's end after about 273 reads.
    double position = kCapacity - 200.0;
    float sum = 0.0f;
    for (auto _ : state) {
        for (int32_t i = 0; i < kBlock; i++) {
            sum += read(position);
            position += kStep;
        }
        // Positions are never wrapped here; once past four capacities they drop by three, keeping
        // them roughly between 65,336 and 262,520.
        if (position > 4.0 * kCapacity)
            position -= 3.0 * kCapacity;
    }
    // The sum is consumed once so that the reads are not optimized away.
    benchmark::DoNotOptimize(sum);
    // Each read is one item, 512 per pass.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

} // namespace

static void RingLinearMono(benchmark::State& state)
{
    Rings rings;
    runBlocks(state, [&](double p) {
        float value;
        // The mono reader gets no right ring and no mixing.
        interpolateRingLinear(p, rings.left.data(), nullptr, kCapacity - 1, false, &value, nullptr);
        return value;
    });
}
BENCHMARK(RingLinearMono);

static void RingLinearMixedStereo(benchmark::State& state)
{
    Rings rings;
    runBlocks(state, [&](double p) {
        float value;
        interpolateRingLinear(p, rings.left.data(), rings.right.data(), kCapacity - 1, true, &value, nullptr);
        return value;
    });
}
BENCHMARK(RingLinearMixedStereo);

static void RingCubicMono(benchmark::State& state)
{
    Rings rings;
    runBlocks(state, [&](double p) {
        float value;
        interpolateRingCubic(p, rings.left.data(), nullptr, kCapacity - 1, false, true, 1.0f, &value, nullptr);
        return value;
    });
}
BENCHMARK(RingCubicMono);

static void RingCubicMixedStereo(benchmark::State& state)
{
    Rings rings;
    runBlocks(state, [&](double p) {
        float value;
        interpolateRingCubic(p, rings.left.data(), rings.right.data(), kCapacity - 1, true, true, 1.0f, &value, nullptr);
        return value;
    });
}
BENCHMARK(RingCubicMixedStereo);

static void SoftSaturate(benchmark::State& state)
{
    // The tables are built before the loop, outside the timing.
    buildPlaybackTables();
    float x = -1.3f;
    float sum = 0.0f;
    for (auto _ : state) {
        for (int32_t i = 0; i < kBlock; i++) {
            sum += TRSoftSaturate(x);
            // The input sweeps -1.3 to 1.3 in steps of 0.0051, about 510 values, covering both
            // sides of ±1 before it restarts.
            x += 0.0051f;
            if (x > 1.3f)
                x = -1.3f;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(SoftSaturate);
