#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class QFList;

// Helpers for curves sampled at equal steps (pitch, level and tempo curves): a normalised
// raised-cosine smoother, a one-pole low-pass run forward and backward, cosine bumps, the
// median, small fractions and a zero-phase shelving filter.
//
// Working copies live in scratch buffers of the calling thread that grow on demand, so two
// threads never share one; each thread's buffers go when the thread ends or when it calls
// TRFreeCurveScratchBuffers. The audio thread must not grow a buffer: it smooths with the
// TRSmoothCurve form that takes work space reserved before processing.

/** How a curve continues past its ends; k counts samples outward from the end sample. */
enum TRCurveEdgeMode : int32_t {
    TRCurveEdgeZero = 0,        // 0
    TRCurveEdgeHold = 1,        // the end sample
    TRCurveEdgeMirror = 2,      // sample k in from the end
    TRCurveEdgeExtrapolate = 3, // 2 x end sample - sample k in from the end
    TRCurveEdgeValues = 4,      // a value given per end (the one-pole smoother only)
};

/**
 * Smooths in place with a normalised raised-cosine window of half-width trunc(width - 0.001)
 * samples (so width 1 leaves the curve as it is) centred on each sample. Edge modes 0 to 3;
 * mirrored indexes stop at the other end of a curve shorter than the half-width. Nothing
 * happens for count < 1 or width < 1. Another mode, or a width of 2^24 and beyond, raises
 * "QFAssertionException" and changes nothing.
 */
void TRSmoothCurveWithCosineWindow(int32_t count, float* samples, float width, int32_t edgeMode);
/** The same on doubles, always continuing the curve by extrapolation. */
void TRSmoothDoubleCurveWithCosineWindow(int32_t count, double* samples, float width);

/** The floats of work space the one-pole smoother needs for the coefficient: the length over
 *  which the coefficient decays to about 8 per cent, trunc(-2.5 / ln a), at least 1. */
size_t TRSmoothCurveWorkLength(float coefficient);

/**
 * The one-pole low-pass y = (1 - a) x v + a x previous over the curve in place, run forward and,
 * when `backward`, back again (zero phase). The curve is continued by the edge mode over
 * TRSmoothCurveWorkLength(a) samples at each end, so its ends are not pulled towards the state
 * the pass starts with; mode 4 continues it with valueBefore and valueAfter. Nothing happens
 * for count < 1, and a coefficient outside (0, 1) leaves the curve as it is. An edge mode
 * outside 0 to 4 raises "QFAssertionException" and changes nothing. Uses the calling thread's
 * scratch buffer, which it may grow.
 */
void TRSmoothCurve(int32_t count, float* samples, float coefficient, int32_t edgeMode, float valueBefore, float valueAfter, bool backward);
/** The same in the caller's work space, which must hold TRSmoothCurveWorkLength(coefficient)
 *  floats (else "QFAssertionException", nothing changed). Allocates nothing: the audio thread's form. */
void TRSmoothCurve(int32_t count, float* samples, float coefficient, int32_t edgeMode, float valueBefore, float valueAfter, bool backward,
                   std::span<float> work);
/** TRSmoothCurve with a = exp(-2.5 / length), edge mode 4 with the two values, backward on;
 *  nothing when length < 1. */
void TRSmoothCurveWithEdgeValues(float* samples, int32_t count, float length, float valueBefore, float valueAfter);
/** TRSmoothCurve with a = exp(-2.5 / length), the edge mode, backward on; nothing when length < 1. */
void TRSmoothCurveWithEdgeMode(float* samples, int32_t count, float length, int32_t edgeMode);

/**
 * A curve of cosine bumps: for each WBPosValue of the list, a raised-cosine window of
 * half-width trunc(width - 0.001), peak 1, scaled by the entry's value and centred on its
 * position rounded to a sample, is added to the zeroed output; the result is then divided by
 * its largest value when that is above 0. An entry whose position is not finite adds nothing.
 * Nothing happens (the output stays as it is) when width < 1.
 */
void TRMakeCosineBumpCurve(float* output, int32_t count, float width, QFList* posValues);

/** The element at index count / 2 of the samples in ascending order: the upper middle one for an
 *  even count. Not-a-number samples sort last. 0 for count < 1. */
float TRMedianOfFloats(const float* samples, int32_t count);

/**
 * The last convergent of the continued fraction of x whose numerator and denominator are both
 * at most 8, stopping early once a convergent lies within 1e-8 of x. 3.14159 gives 3/1, 0.75
 * gives 3/4, 0.05 gives 0/1. An x whose integer part is above 8, or that is not positive and
 * finite, gives 1/1.
 */
void TRFindSimpleFraction(int32_t* numerator, int32_t* denominator, double x);

/**
 * A shelving biquad run forward and then backward over the input (zero phase), both passes
 * from zero state. With a low output it is a low shelf written there, and a high output given
 * too receives input - low; with only a high output it is a high shelf written there. The
 * corner frequency is limited to half the sample rate; results that are zero or subnormal are
 * stored as 0. Nothing happens without input, without an output or for count < 1. A sample
 * rate or quality that is not positive and finite, or a gain or frequency that is not finite,
 * has no shelf: the filtered output receives the input and the high output of a pair 0. An
 * output may be the input itself, except the low one when both are given.
 */
void TRShelvingFilter(int32_t count, const float* input, float* lowOutput, float* highOutput, float gainDb, float frequency, float quality,
                      float sampleRate);

/** Frees the calling thread's scratch buffers (when a long analysis ends). */
void TRFreeCurveScratchBuffers();
