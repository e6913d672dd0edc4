#pragma once

#include <cstdint>

/*
 * Small float functions shared by the engine, the wave-segment code, the detection and the
 * editors. Pitches are cents above MIDI note 0 (8.1757989 Hz).
 */

/** The frequency in Hz of a pitch in cents. The exponent factor 0.000833333 lies slightly
 *  below 1/1200, so 6900 cents give 439.9993 Hz, not 440: stored pitches depend on it. */
float TRFrequencyForCents(float cents);

/** Sorting callbacks in the form qsort takes. Two floats: -1, 0 or 1 for ascending order. */
int compareFloatsAscending(const void* first, const void* second);
/** Two pairs of floats, ordered by their second value, largest first. */
int comparePairsBySecondDescending(const void* first, const void* second);

/** Curve callbacks of the editors: (2 - x)^2 with the flag, else 2 - sqrt(x). */
float curveTwoMinus(float x, bool flag);
float curveTenthMinus(float x);

float TRSquareRootFloat(float x);
float squareFloat(float x);
/** The two floats' bits as one value, `low` in the low half. */
uint64_t packFloatPair(float low, float high);
