#pragma once

#include <cstdint>
#include <span>

class QFList;
class TRSourceWave;

// Per-frame curves of the note detection and what is read off them: the level curve, its mean
// peak level, the spectral median frequency, the high band's share of the level, the cutoff
// points of regions and the silence regions. Frames are at the frame rate given (441 per
// second in the detection).

/**
 * The RMS level per frame into the curve: frame i ends at sample trunc(h / 2) + trunc(h x i)
 * with h = sample rate / frame rate samples per frame; frames after the samples repeat the last
 * one. Reads the samples given, or else the first channel of the wave's sound file through its
 * read window. Then smoothed over `smoothing` frames. A rate that is not above 0 and finite
 * leaves the curve at 0.
 */
void TRDetection_computeLevelCurve(TRSourceWave* wave, std::span<const float> samples, std::span<float> curve, float smoothing,
                                   double sampleRate, double frameRate);

/**
 * The mean of the curve's local maxima above 0.2 x the mean of all its local maxima (0 without
 * any); each of those peaks is added to the point list, when given, as a WBPosValue (time in
 * seconds, level).
 */
float TRDetection_findMeanPeakLevel(std::span<const float> curve, QFList* points, double frameRate);

/**
 * The frequency (Hz) below which half of the summed magnitude spectrum lies, over 1024-point
 * spectra of the samples (decimated to about 44 kHz) at the times of the WBPosValue points. A
 * window that would begin before the first sample begins at it, one that reaches past the end
 * is padded with zeros. No points, or only silence there, give 0 Hz.
 */
double TRDetection_findSpectralMedianFrequency(std::span<const float> samples, QFList* points, double sampleRate);

/**
 * The transient and level curves of a signal, one value per frame: the frame mean of the ratio
 * of a backward to a forward peak envelope (decaying with the half-life, at least the floor),
 * minus 1 and at most 4, and the frame RMS. Where the transient curve passes a peak, the
 * sample of the largest ratio over the two frames before is added to the onset list as a
 * WBPosValue (time in seconds, ratio - 1). The envelope buffer holds one float per sample;
 * frames after the signal repeat the last frame. Sizes that do not match, or rates that are
 * not above 0 and finite, leave the curves at 0.
 */
void TRDetection_computeTransientCurves(std::span<float> envelope, std::span<const float> signal, std::span<float> transientCurve,
                                        std::span<float> levelCurve, QFList* onsets, float envelopeFloor, double halfLife,
                                        double sampleRate, double frameRate);

/**
 * The high band's share of the level per frame: ln(max(U x G, 0.0001) / max(V, 0.0001)) / ln G
 * for the high-band level U and level V, where G = the level sum over the high-band sum across
 * the frames whose level exceeds the threshold (1 when none does), smoothed over about two
 * frames. Answers G; a G of 1 or less gives shares of 0.
 */
float TRDetection_computeHighBandShare(std::span<const float> highBandLevel, std::span<const float> level, std::span<float> share,
                                       float threshold, double frameRate);

/**
 * WBPosValue points (time in seconds, frequency in Hz) where the regions' cutoff, factor x
 * pitch limited to the lower and upper limits (the lower for a region without pitch), changes
 * by 1 Hz or more: at 0 for the first region, halfway between regions for the others. Without
 * regions the one point (0, upper limit). A new list that belongs to the caller.
 */
QFList* TRDetection_makeRegionCutoffPoints(QFList* regions, double factor, double upperLimit, double lowerLimit);

/**
 * Filters the curve in place with a high shelf (gain in dB, slope as quality, the frame rate as
 * sample rate) whose frequency follows the cutoff points (WBPosValue: time in seconds, Hz): each
 * point's stretch is filtered on its own, reaching the cross-fade time into its neighbours, and
 * the stretches are cross-faded linearly where they meet. With `usesFloor` no value stays below
 * the floor. Nothing happens without points or with a rate that is not above 0 and finite.
 */
void TRDetection_filterCurveByRegions(std::span<float> curve, double crossFadeTime, float gainDb, float slope, bool usesFloor,
                                      float floor, double frameRate, QFList* cutoffPoints);

/**
 * Silence: where the curve, smoothed over 5 frames, falls to the threshold or below and stays
 * there until it exceeds 1.5 x the threshold, for more than the minimum length. Each becomes a
 * silence TRDetectionRegion in the list and 0 in the sound mask (1 elsewhere); silence at the
 * end counts whatever its length. The list is emptied first; either may be null or empty.
 */
void TRDetection_findSilenceRegions(QFList* regions, std::span<float> soundMask, std::span<const float> curve, double minimumLength,
                                    float threshold, double frameRate);
