// The FFT wrapper against FFTW called directly with the plan flags the wrapper uses: the
// difference is the wrapper's copying, scaling and conjugating. A raw transform with measured
// plans shows what measuring would buy. Items are transforms.

#include "QFAudio/DSP/QFFastFourierTransformer.h"
#include "QFAudio/DSP/QFRealFFT.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A fixed test signal of two sinusoids, sin(0.37 n) + 0.25 cos(1.9 n), so every run transforms the
// same data.
std::vector<float> signal(int32_t size)
{
    std::vector<float> samples(static_cast<size_t>(size));
    for (int32_t n = 0; n < size; n++)
        samples[static_cast<size_t>(n)] = std::sin(0.37f * static_cast<float>(n)) + 0.25f * std::cos(1.9f * static_cast<float>(n));
    return samples;
}

/** FFTW with its own aligned arrays, out of place as the wrapper plans. */
struct RawFFTW {
    // Arrays come from fftwf_alloc so they are aligned as FFTW prefers; a real transform of size n
    // yields n / 2 + 1 complex bins, 129 for n = 256.
    RawFFTW(int32_t size, unsigned flags)
        : real(fftwf_alloc_real(static_cast<size_t>(size)))
        , complex(fftwf_alloc_complex(static_cast<size_t>(size / 2 + 1)))
    {
        // Plans are made before the input is filled, since planning with flags such as
        // FFTW_MEASURE may overwrite the arrays. The forward plan must preserve its real input so
        // it can be run again on the same samples; the inverse may destroy its spectrum.
        forward = fftwf_plan_dft_r2c_1d(size, real, complex, flags | FFTW_PRESERVE_INPUT);
        inverse = fftwf_plan_dft_c2r_1d(size, complex, real, flags | FFTW_DESTROY_INPUT);
        const std::vector<float> samples = signal(size);
        std::copy(samples.begin(), samples.end(), real);
    }
    ~RawFFTW()
    {
        // Plans are destroyed before the arrays they were made for are freed.
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(real);
        fftwf_free(complex);
    }

    float* real;
    fftwf_complex* complex;
    fftwf_plan forward;
    fftwf_plan inverse;
};

} // namespace

static void WrapperForward(benchmark::State& state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    auto* fft = new QFFastFourierTransformer;
    fft->initWithSize(size);
    const std::vector<float> samples = signal(size);
    // Spectrum buffer of size floats for the wrapper's output; the input samples are const and
    // never change between rounds.
    std::vector<float> spectrum(static_cast<size_t>(size));
    for (auto _ : state) {
        fft->forwardTransform(spectrum.data(), samples.data());
        benchmark::DoNotOptimize(spectrum.data());
    }
    fft->release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WrapperForward)->Arg(256)->Arg(2048)->Arg(8192);

static void RawFFTWForward(benchmark::State& state)
{
    // FFTW_ESTIMATE picks a plan without running trial transforms, leaving the arrays as filled by
    // the constructor.
    RawFFTW raw(static_cast<int32_t>(state.range(0)), FFTW_ESTIMATE);
    for (auto _ : state) {
        fftwf_execute(raw.forward);
        benchmark::DoNotOptimize(raw.complex);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawFFTWForward)->Arg(256)->Arg(2048)->Arg(8192);

static void RawFFTWForwardMeasured(benchmark::State& state)
{
    // Measuring runs trial transforms while planning, which makes construction slower, but only
    // the execute calls are timed.
    RawFFTW raw(static_cast<int32_t>(state.range(0)), FFTW_MEASURE);
    const std::vector<float> samples = signal(static_cast<int32_t>(state.range(0)));
    std::copy(samples.begin(), samples.end(), raw.real); // measuring overwrote them
    for (auto _ : state) {
        fftwf_execute(raw.forward);
        benchmark::DoNotOptimize(raw.complex);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawFFTWForwardMeasured)->Arg(256)->Arg(2048)->Arg(8192);

// The inverse alone: the raw inverse restores its spectrum each time, as it overwrites it.
static void WrapperInverse(benchmark::State& state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    auto* fft = new QFFastFourierTransformer;
    fft->initWithSize(size);
    const std::vector<float> samples = signal(size);
    std::vector<float> spectrum(static_cast<size_t>(size));
    // The spectrum is computed once before timing; each inverse reads it and writes into a
    // separate output.
    fft->forwardTransform(spectrum.data(), samples.data());
    std::vector<float> output(static_cast<size_t>(size));
    for (auto _ : state) {
        fft->inverseTransform(spectrum.data(), output.data());
        benchmark::DoNotOptimize(output.data());
    }
    fft->release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WrapperInverse)->Arg(256)->Arg(2048)->Arg(8192);

static void RawFFTWInverse(benchmark::State& state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    RawFFTW raw(size, FFTW_ESTIMATE);
    fftwf_execute(raw.forward);
    // The interleaved complex bins viewed as floats: n / 2 + 1 bins of two floats each make n + 2
    // floats, 258 for n = 256.
    const float* bins = raw.complex[0];
    const std::vector<float> spectrum(bins, bins + size + 2);
    for (auto _ : state) {
        // Restored every round because the inverse plan is allowed to destroy its input spectrum.
        std::copy(spectrum.begin(), spectrum.end(), raw.complex[0]);
        fftwf_execute(raw.inverse);
        benchmark::DoNotOptimize(raw.real);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawFFTWInverse)->Arg(256)->Arg(2048)->Arg(8192);

// Forward then inverse: the inverse takes its own scaled copy of the spectrum, as the raw
// inverse would need one too (it overwrites its input).
static void WrapperRoundTrip(benchmark::State& state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    auto* fft = new QFFastFourierTransformer;
    fft->initWithSize(size);
    // Not const: each round's inverse writes back into samples, which the next round transforms
    // again.
    std::vector<float> samples = signal(size);
    std::vector<float> spectrum(static_cast<size_t>(size));
    for (auto _ : state) {
        fft->forwardTransform(spectrum.data(), samples.data());
        fft->inverseTransform(spectrum.data(), samples.data());
        benchmark::DoNotOptimize(samples.data());
    }
    fft->release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WrapperRoundTrip)->Arg(256)->Arg(2048)->Arg(8192);

static void RawFFTWRoundTrip(benchmark::State& state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    RawFFTW raw(size, FFTW_ESTIMATE);
    // FFTW's transforms are unnormalised, so forward then inverse multiplies each sample by n;
    // scaling by 1 / n restores it, 0.00390625 for n = 256.
    const float scale = 1.0f / static_cast<float>(size);
    for (auto _ : state) {
        fftwf_execute(raw.forward);
        fftwf_execute(raw.inverse);
        for (int32_t n = 0; n < size; n++)
            raw.real[n] *= scale;
        benchmark::DoNotOptimize(raw.real);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawFFTWRoundTrip)->Arg(256)->Arg(2048)->Arg(8192);

static void RealFFTForward(benchmark::State& state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    const std::vector<float> samples = signal(size);
    // One extra float: the samples are copied from index 1, leaving element 0 out of the copy.
    std::vector<float> data(static_cast<size_t>(size) + 1);
    for (auto _ : state) {
        // Copied in every round because the transform is handed this single buffer to work on.
        std::copy(samples.begin(), samples.end(), data.begin() + 1);
        QFRealFFT(data.data(), size, 1);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RealFFTForward)->Arg(256)->Arg(2048)->Arg(8192);
