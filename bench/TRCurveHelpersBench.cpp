// The curve smoothers run over every per-frame curve of a detection and, for the one-pole
// smoother, on the audio thread inside the renderer. Each is measured against a plain loop of
// the same formula over a padded copy, the way one would write it without the helpers.

#include "Common/Model/Curves/TRCurveHelpers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr float kWindowWidth = 8.0f;            // a 15-sample window
constexpr double kSmoothingLength = 40.0;       // the one-pole smoother's length in samples

std::vector<float> curveOf(int64_t count)
{
    // The fixed seed makes every run smooth the same values in [-1, 1).
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> values(-1.0f, 1.0f);
    std::vector<float> curve(static_cast<size_t>(count));
    for (float& value : curve)
        value = values(generator);
    return curve;
}

float smoothingCoefficient()
{
    // exp(-2.5 / 40) = exp(-0.0625) is about 0.9394.
    return static_cast<float>(std::exp(-2.5 / kSmoothingLength));
}

} // namespace

static void SmoothCurveReservedSpace(benchmark::State& state)
{
    const std::vector<float> curve = curveOf(state.range(0));
    std::vector<float> samples = curve;
    const float a = smoothingCoefficient();
    // The work buffer is sized once outside the loop, so the timed call reuses it, while
    // SmoothCurveScratch passes none.
    std::vector<float> work(TRSmoothCurveWorkLength(a));
    for (auto _ : state) {
        // The samples are smoothed in place and never restored, so each iteration smooths the
        // previous output.
        TRSmoothCurve(static_cast<int32_t>(samples.size()), samples.data(), a, TRCurveEdgeExtrapolate, 0.0f, 0.0f, true, work);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SmoothCurveReservedSpace)->Arg(512)->Arg(4096)->Arg(65536);

static void SmoothCurveScratch(benchmark::State& state)
{
    std::vector<float> samples = curveOf(state.range(0));
    const float a = smoothingCoefficient();
    for (auto _ : state) {
        TRSmoothCurve(static_cast<int32_t>(samples.size()), samples.data(), a, TRCurveEdgeExtrapolate, 0.0f, 0.0f, true);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SmoothCurveScratch)->Arg(512)->Arg(4096)->Arg(65536);

// The same smoothing over an explicitly padded copy, forward and back.
static void SmoothCurvePlainLoop(benchmark::State& state)
{
    std::vector<float> samples = curveOf(state.range(0));
    const float a = smoothingCoefficient();
    // This recovers the length from `a`: -2.5 / ln(exp(-2.5/40)) is 40 before `a` is rounded to
    // float. The padding is about 40 samples on each side.
    const auto pad = static_cast<size_t>(-2.5 / std::log(static_cast<double>(a)));
    std::vector<float> padded(samples.size() + 2 * pad);
    for (auto _ : state) {
        const size_t count = samples.size();
        for (size_t k = 1; k <= pad; k++) {
            // The padding reflects through the edge sample (2·edge − inner), continuing the
            // curve's slope outward. The min keeps the index in range when the curve is shorter
            // than the padding.
            padded[pad - k] = 2.0f * samples[0] - samples[std::min(k, count - 1)];
            padded[pad + count - 1 + k] = 2.0f * samples[count - 1] - samples[count - 1 - std::min(k, count - 1)];
        }
        std::copy(samples.begin(), samples.end(), padded.begin() + static_cast<std::ptrdiff_t>(pad));
        float y = padded.front();
        // This is the forward one-pole pass, y = (1 − a)·v + a·y, starting from the first padded
        // value.
        for (float& v : padded)
            v = y = v + a * (y - v);
        y = padded.back();
        // A second pass runs from the end backwards, so the two passes together do not shift the
        // curve.
        for (size_t i = padded.size(); i-- > 0;)
            padded[i] = y = padded[i] + a * (y - padded[i]);
        std::copy(padded.begin() + static_cast<std::ptrdiff_t>(pad), padded.begin() + static_cast<std::ptrdiff_t>(pad + count), samples.begin());
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SmoothCurvePlainLoop)->Arg(512)->Arg(4096)->Arg(65536);

static void CosineWindow(benchmark::State& state)
{
    const std::vector<float> curve = curveOf(state.range(0));
    std::vector<float> samples = curve;
    for (auto _ : state) {
        // The original curve is restored every iteration, so each pass smooths the same input.
        std::copy(curve.begin(), curve.end(), samples.begin());
        TRSmoothCurveWithCosineWindow(static_cast<int32_t>(samples.size()), samples.data(), kWindowWidth, TRCurveEdgeMirror);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CosineWindow)->Arg(512)->Arg(4096)->Arg(65536);

// The window summed sample by sample over a padded copy.
static void CosineWindowPlainLoop(benchmark::State& state)
{
    const std::vector<float> curve = curveOf(state.range(0));
    std::vector<float> samples = curve;
    // The width is known only at run time, as the helper's callers give it.
    volatile float opaqueWidth = kWindowWidth;
    const float width = opaqueWidth;
    // With width 8, half is int(7.999) = 7, giving 15 weights. The 0.001 keeps a whole-number
    // width from adding a tap on each side.
    const auto half = static_cast<size_t>(width - 0.001);
    std::vector<float> weights(2 * half + 1);
    std::vector<float> padded(samples.size() + 2 * half);
    for (auto _ : state) {
        std::copy(curve.begin(), curve.end(), samples.begin());
        // Each weight is sin(π/2 + d·step) = cos(d·π/16): 1 at the center, about 0.195 at distance
        // 7.
        const auto step = static_cast<float>(1.5707963267948966 / width);
        float sum = 0.0f;
        for (size_t l = 0; l < weights.size(); l++) {
            const double distance = std::fabs(static_cast<double>(l) - static_cast<double>(half));
            weights[l] = static_cast<float>(std::sin(1.5707963267948966 + distance * step));
            sum += weights[l];
        }
        // The weights are normalized to sum to 1, so a constant curve stays constant.
        for (float& weight : weights)
            weight /= sum;
        const size_t count = samples.size();
        for (size_t k = 1; k <= half; k++) {
            // The mirror skips the edge sample itself: the nearest padding value is samples[1].
            padded[half - k] = samples[std::min(k, count - 1)];
            padded[half + count - 1 + k] = samples[count - 1 - std::min(k, count - 1)];
        }
        std::copy(samples.begin(), samples.end(), padded.begin() + static_cast<std::ptrdiff_t>(half));
        // Each output is the 15-weight dot product over padded[k .. k+14], centered on samples[k]
        // at padded[k+7].
        for (size_t k = 0; k < count; k++) {
            float value = 0.0f;
            for (size_t l = 0; l < weights.size(); l++)
                value += weights[l] * padded[k + l];
            samples[k] = value;
        }
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CosineWindowPlainLoop)->Arg(512)->Arg(4096)->Arg(65536);
