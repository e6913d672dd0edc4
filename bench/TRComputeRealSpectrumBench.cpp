// The filters' real spectrum against FFTW's real transform in double precision with a measured
// plan, at the sizes the filters use. FFTW leaves the scaling to the caller; the spectrum
// includes its scaling by 2 / n. Items are transforms.

#include "Common/Model/Filters/TRComputeRealSpectrum.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

namespace {

std::vector<double> signal(int32_t size)
{
    std::vector<double> samples(static_cast<size_t>(size));
    for (int32_t n = 0; n < size; n++)
        samples[static_cast<size_t>(n)] = std::sin(0.37 * n) + 0.25 * std::cos(1.9 * n);
    return samples;
}

void BM_RealSpectrum(benchmark::State& state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    const std::vector<double> input = signal(size);
    std::vector<double> output(static_cast<size_t>(size) + 2);
    for (auto _ : state) {
        TRComputeRealSpectrum(output, size, input);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RealSpectrum)->Arg(256)->Arg(4096);

void BM_FFTWRealToComplex(benchmark::State& state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    double* real = fftw_alloc_real(static_cast<size_t>(size));
    fftw_complex* complex = fftw_alloc_complex(static_cast<size_t>(size / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(size, real, complex, FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    const std::vector<double> input = signal(size);
    for (int32_t n = 0; n < size; n++)
        real[n] = input[static_cast<size_t>(n)];
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(complex);
    }
    state.SetItemsProcessed(state.iterations());
    fftw_destroy_plan(plan);
    fftw_free(real);
    fftw_free(complex);
}
BENCHMARK(BM_FFTWRealToComplex)->Arg(256)->Arg(4096);

} // namespace
