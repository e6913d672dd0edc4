#pragma once

#include <cstdint>

class TRWaveSegment;

// The builders of transformation filters: they compare a model recording with a target wave
// segment per pitch period and harmonic and give the target the filter they make.
//
// Both walk each sounding note (neither silence, noise nor muted) of the target from its time
// anchor, one pitch period of the target's period curve at a time, and read one period of each
// sound file there, wrapped so that it joins without a step. The walk ends at a period that is
// not positive and finite, one that does not fit the read window, or one that reaches past the
// end of a wave. Rows are 0.95 of the smallest period count; bin k of a row stands for harmonic
// k + 1, and the bins above the last harmonic ramp down to 0. The rows are then averaged over
// the notes and, with the current arrangement's test parameter 9 above 0.05, smoothed over time.
//
// Nothing is built, and the target keeps its old filter, for a missing model, a model that is
// the target, a target or model without source wave, a target wave without period curve, or
// when no row comes out. Thread: the user-interface thread (the command that calls them).

/** The magnitude form: per bin, the model's magnitude over the target's, both read at the
 *  target notes' positions. */
void buildTransformationFilter(TRWaveSegment* model, TRWaveSegment* target);

/** The complex form: the first sounding note of the model against every sounding note of the
 *  target, per bin a magnitude factor and the phase difference. */
void buildComplexTransformationFilter(TRWaveSegment* model, TRWaveSegment* target);

/** The harmonics of a period of `period` samples below 20 kHz, at most 255; 0 for a period or
 *  rate that is not positive and finite. */
int32_t TRTransformationHarmonicCount(double sampleRate, double period);

/** The points one period is analysed with: the power of two above twice the harmonic count;
 *  0 for no harmonics. */
int32_t TRTransformationAnalysisSize(int32_t harmonics);

/**
 * Smooths `rows` rows of `stride` floats over time, column by column, as the test parameter
 * `parameter` asks: above 0.05, with w = trunc(10 x parameter) of at least 1, each column
 * becomes its running median over w rows centred on each row (indexes held to the first and
 * last row), then a one-pole smoothing of length w run forward and backward, held at the end
 * values. Otherwise the rows stay as they are.
 */
void TRSmoothTransformationRows(float* values, int32_t rows, int32_t stride, float parameter);
