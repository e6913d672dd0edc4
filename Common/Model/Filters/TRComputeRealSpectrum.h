#pragma once

#include <cstdint>
#include <span>

/**
 * The scaled spectrum of n real samples, as the wave segment's transformation filters take it:
 * the samples are scaled by 1 / (n / 2) and transformed with a radix-2 real-input FFT in the
 * forward direction of this transform, whose kernel is e^(+2 pi i j k / n), so its imaginary
 * parts are those of the usual e^(-2 pi i j k / n) transform negated. The output holds the
 * n / 2 + 1 complex values (real, imaginary) from zero frequency to half the sampling rate:
 * n + 2 doubles, the imaginary parts of both ends 0.
 *
 * n must be a power of two of at least 4, the input hold n and the output n + 2 doubles;
 * otherwise nothing is written and the answer is false. Allocates nothing; any thread.
 *
 *     double spectrum[10];
 *     TRComputeRealSpectrum(spectrum, 8, samples); // spectrum[0] = twice the mean
 */
bool TRComputeRealSpectrum(std::span<double> output, int32_t n, std::span<const double> input);
