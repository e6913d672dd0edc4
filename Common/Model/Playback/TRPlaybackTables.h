#pragma once

#include <cstdint>
#include <span>

/*
 * The engine's process-wide tables. Each is filled once, under its own once-flag, in index
 * order with single-precision results of double-precision expressions, and never changes or
 * goes away afterwards, so the audio thread reads it without a guard. The launch step builds
 * the raised-cosine table and the first renderer the playback tables, both off the audio
 * thread; a getter builds its table itself when nobody did, so no caller ever reads an empty
 * one.
 */

inline constexpr int32_t kTRRaisedCosineTableSize = 16385;
inline constexpr int32_t kTRClickWaveformSize = 1025;
inline constexpr int32_t kTRPhaseAdvanceTableSize = 2048;
inline constexpr int32_t kTRAgeFactorCount = 5;
inline constexpr int32_t kTRSoftSaturationTableSize = 8192;

/** A new block of n + 1 floats (free it with QFFreeMemory): the periodic Hann window of n
 *  points, 0 at 0 and 1 at n / 2, then a closing 0. n must be positive. */
float* makeRaisedCosineWindow(int32_t n);
/** The n values of makeRaisedCosineWindow into `buffer`; with `normalise` they sum to 1. */
void fillRaisedCosine(float* buffer, int32_t n, bool normalise);

/** Builds the full raised-cosine table; later calls do nothing. */
void buildRaisedCosineTables();
/** Builds the click waveform, the phase advances, the age factors and the soft-saturation
 *  table; later calls do nothing. */
void buildPlaybackTables();

/** The grain window: 0 at both ends, 1 at the centre 8192. */
std::span<const float, kTRRaisedCosineTableSize> TRGetRaisedCosineTable();
/** One cycle of three harmonics over 1024 entries, then a closing 0. */
std::span<const float, kTRClickWaveformSize> TRGetClickWaveform();
/** The expected phase advance of each bin at a hop of a quarter frame. */
std::span<const double, kTRPhaseAdvanceTableSize> TRGetPhaseAdvanceTable();
std::span<const float, kTRAgeFactorCount> TRGetAgeFactors();
/** What TRSoftSaturate reads for magnitudes from 0.9 on. */
std::span<const float, kTRSoftSaturationTableSize> TRGetSoftSaturationTable();

/** The sample itself for magnitudes below 0.9; from there on, a curve that bends smoothly into a ceiling of
 *  1.0 with the sample's sign (NaN and infinities give the ceiling). Once buildPlaybackTables
 *  has run (the first renderer runs it before any block) it only reads the table. */
float TRSoftSaturate(float sample);
