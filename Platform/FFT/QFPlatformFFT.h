#pragma once

#include <cstddef>
#include <cstdint>

// Stand-in for the platform's FFT library: real transforms of power-of-two lengths from
// 2^kQFPlatformFFTMinimumLog2 to 2^kQFPlatformFFTMaximumLog2 over FFTW (single precision).
//
// X_k = sum over n of x_n e^(-2 pi i k n / N). Spectra are N/2 + 1 complex bins as consecutive
// real, imaginary pairs (N + 2 floats). Neither direction scales: the inverse of the forward
// transform gives N times the input.
//
// Plans are made once per length on the first request, with the planner serialised under one
// lock, and kept for the life of the process. The library's global state is never cleaned up:
// a host may use the same library. Transforms take no lock, allocate nothing and may run on
// several threads at once, each with its own arrays.

constexpr int32_t kQFPlatformFFTMinimumLog2 = 3;
constexpr int32_t kQFPlatformFFTMaximumLog2 = 13;

/** p for a length of 2^p within the range; 0 for any other length. */
int32_t QFPlatformFFTLog2OfLength(int32_t length);

/** The forward and inverse plan of one length. */
struct QFPlatformFFTPlans;

/** The plans for length 2^log2Size, made on the first request (never on the audio thread: the
 *  planner allocates and takes a lock), later answered without a lock. Null for a length
 *  outside the range or when the library cannot plan. */
const QFPlatformFFTPlans* QFPlatformFFTGetPlans(int32_t log2Size);

/** A float array aligned as the transforms need it; null when the memory cannot be had.
 *  Free it with QFPlatformFFTFree. */
float* QFPlatformFFTAllocate(size_t count);
void QFPlatformFFTFree(float* floats);
/** The count rounded up so that an array placed after `count` floats of an allocated one is
 *  aligned too. */
size_t QFPlatformFFTAlignedCount(size_t count);

/** True when a transform may read or write the array in place of an allocated one: its address
 *  is aligned as the planned arrays were. */
bool QFPlatformFFTIsAligned(const float* floats);

/** N reals to N/2 + 1 complex bins. The arrays are aligned (QFPlatformFFTIsAligned), distinct,
 *  and hold N and N + 2 floats; the input is left as it was. */
void QFPlatformFFTRealToComplex(const QFPlatformFFTPlans* plans, const float* real, float* complex);

/** N/2 + 1 complex bins to N reals; the imaginary parts of bins 0 and N/2 are ignored. The
 *  arrays are aligned, distinct, and hold N + 2 and N floats; the input is used as scratch. */
void QFPlatformFFTComplexToReal(const QFPlatformFFTPlans* plans, float* complex, float* real);
