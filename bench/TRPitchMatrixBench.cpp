// The detection front end's pitch matrix per second of audio, and the autocorrelation of its
// 256-point windows three ways: the kernel (a 512-point real transform and a cosine transform),
// the direct sum and FFTW's real transforms of the zero-padded window. Items are seconds of
// audio or autocorrelations.

#include "Common/Model/Detection/TRDetectionKernels.h"
#include "Common/Model/Detection/TRPitchMatrix.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The sample count is rate × seconds, truncated toward zero. Each sample is a 220 Hz sine at
// amplitude 0.3 plus a 440 Hz sine at amplitude 0.15.
std::vector<float> tone(double rate, double seconds)
{
    std::vector<float> samples(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < samples.size(); i++) {
        const double t = static_cast<double>(i) / rate;
        samples[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) + 0.15 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
    }
    return samples;
}

void PitchMatrixPeaks(benchmark::State& state)
{
    const std::vector<float> samples = tone(44100.0, 1.0);
    // The inputs are built once, outside the loop, so each pass times only the building of the
    // frames.
    const std::vector<float> level(442, 1.0f);
    std::vector<float> work(3096);
    TRPitchMatrixPeakSettings settings;
    settings.levelThreshold = 0.01f;
    settings.frameCount = 50;
    for (auto _ : state) {
        // A pool for each pass frees the frames list and whatever the build autoreleased.
        QFAutoreleasePoolScope pool;
        QFList* frames = QFAutorelease(QFNew<QFList>());
        TRDetection_buildPitchMatrixPeaks(samples, level, frames, settings, work);
        // Using the frame count keeps the build from being optimized away.
        benchmark::DoNotOptimize(frames->getCount());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PitchMatrixPeaks)->Unit(benchmark::kMillisecond);

void AutocorrelateKernel(benchmark::State& state)
{
    const std::vector<float> window = tone(44100.0, 256.0 / 44100.0);
    // The kernel is given a 513-float buffer, while the direct sum below fills only lags 0 to 256.
    std::vector<float> result(513);
    for (auto _ : state) {
        TRDetection_autocorrelate(result.data(), window.data(), 256);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AutocorrelateKernel);

void AutocorrelateDirectSum(benchmark::State& state)
{
    const std::vector<float> window = tone(44100.0, 256.0 / 44100.0);
    std::vector<float> result(257);
    for (auto _ : state) {
        // Lags 0 to 256 inclusive give 257 values. Lag k sums 256 − k products, so lag 256 is 0
        // and a pass does 32,896 multiplies.
        for (int32_t lag = 0; lag <= 256; lag++) {
            float sum = 0.0f;
            for (int32_t j = 0; j + lag < 256; j++)
                sum += window[j] * window[j + lag];
            result[lag] = sum;
        }
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AutocorrelateDirectSum);

void AutocorrelateFFTW(benchmark::State& state)
{
    const std::vector<float> window = tone(44100.0, 256.0 / 44100.0);
    // Zero-padding to 512 points, twice the window, makes the circular correlation equal to the
    // linear one for lags 0 to 256. The real-to-complex transform yields 257 bins.
    float* real = fftwf_alloc_real(512);
    fftwf_complex* spectrum = fftwf_alloc_complex(257);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(512, real, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(512, spectrum, real, FFTW_ESTIMATE);
    for (auto _ : state) {
        // The buffer must be refilled and re-padded on every pass because the inverse transform
        // writes its result into real.
        std::copy(window.begin(), window.end(), real);
        std::fill(real + 256, real + 512, 0.0f);
        fftwf_execute(forward);
        for (int32_t k = 0; k <= 256; k++) {
            // The power |X|² is divided by 512 because FFTW's transforms are unnormalized and the
            // inverse scales its output by n. Zeroing the imaginary part leaves a real, even
            // spectrum.
            spectrum[k][0] = (spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]) / 512.0f;
            spectrum[k][1] = 0.0f;
        }
        fftwf_execute(inverse);
        benchmark::DoNotOptimize(real);
    }
    // The plans are destroyed before the buffers they refer to are freed.
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
    fftwf_free(real);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AutocorrelateFFTW);

} // namespace
