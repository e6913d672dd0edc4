#pragma once

#include <cstdint>
#include <span>

class TRSourceWave;

// The numeric kernels the note detection shares: exact linear autocorrelation, circular
// correlation, the cosine transform beneath them, resampling by integer factors and the sum of
// absolute differences. Work space is the caller's (and the calling thread's transform scratch),
// so detections on several threads do not disturb one another.

/**
 * r[L] = sum over j of x[j] x x[j + L] for L = 0 to n (r[n] is 0) into result[0] to result[n]:
 * the exact linear autocorrelation of the n input values. The result array needs room for
 * 2n + 1 floats, which the transform uses as work space; input and result must not overlap.
 * Powers of two from 4 to 4096 go through a real transform of 2n points, other counts are
 * summed directly. Nothing happens for n below 1.
 */
void TRDetection_autocorrelate(float* result, const float* input, int32_t n);

/**
 * The circular cross-correlation c[L] = sum over j of first[(j + L) mod n] x second[j] for n a
 * power of two from 8 to 8192: lag 0 at result[0], positive lags up to result[n/2 - 1], negative
 * lags wrapped to the end (lag -1 at result[n - 1]). Computed from the product of first's
 * transform and the conjugate of second's, divided by n/2 to undo the inverse transform's
 * factor. The result needs room for 2n + 1 floats. Another n raises "QFAssertionException" and
 * leaves the result as it was.
 */
void TRDetection_correlate(const float* first, float* result, int32_t n, const float* second);

/**
 * The cosine transform of the n + 1 values v[0] to v[n] in place:
 * y[k] = (v[0] + (-1)^k v[n]) / 2 + sum over j = 1 to n - 1 of v[j] cos(pi j k / n).
 * Its own inverse up to the factor 2 / n. The array needs room for 2n + 1 floats (work space).
 * Powers of two from 4 to 4096 go through a real transform, other n are summed directly.
 * Nothing happens for n below 1.
 */
void TRDetection_cosineTransform(float* values, int32_t n);

/** The sum of |a[j] - b[j]| over j = 0 to count - 1; 0 for a count below 1. */
float TRDetection_sumAbsoluteDifferences(int32_t count, const float* a, const float* b);

/**
 * Resamples by an integer factor into every value of the destination, reading only inside the
 * source. A factor x below 1 interpolates by b = round(1 / x): each source step becomes b values
 * on the line to the next source value (the last source value is held). A factor of 1 or more
 * decimates by b = round(x): each value is the sum (not the mean) of b consecutive source
 * values, 0 where the source ends first. b = 1 copies. Nothing happens for an empty destination,
 * a factor that is not above 0 and finite, or a source shorter than b when decimating.
 */
void TRDetection_resample(std::span<const float> source, std::span<float> destination, double factor);

/**
 * The same from the first channel of a wave's sound file, read through its read window: the
 * source runs from the start sample to the file's end, samples before the file read as 0. Does
 * nothing without a sound file or read window.
 */
void TRDetection_resampleFromSoundFile(TRSourceWave* wave, int32_t startSample, std::span<float> destination, double factor);
