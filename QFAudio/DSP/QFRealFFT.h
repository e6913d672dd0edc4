#pragma once

#include <cstdint>

/**
 * The real FFT of the correlation code, in place on a 1-based array: `data` points one float
 * before the first of n samples, so elements 1 to n are the samples; n is a power of two from 8
 * to 8192, else "QFAssertionException" is raised and the data stays as it was.
 *
 * Forward (direction >= 0): elements 1 to n become the unscaled transform with negated
 * imaginary parts, bin k (0 to n/2 - 1) in elements 2k + 1 (real) and 2k + 2 (imaginary); bin 0
 * has imaginary part 0 and the Nyquist bin is not returned. Inverse (direction < 0): the same
 * layout back to samples, scaled so that forward followed by inverse gives n/2 times the input
 * (less its Nyquist component).
 *
 * Each thread keeps its own scratch buffer, grown to the largest n that thread used; only a
 * growth allocates. Not on the audio thread: the first use of a length makes its plans.
 */
void QFRealFFT(float* data, int32_t n, int32_t direction);
