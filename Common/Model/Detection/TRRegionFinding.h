#pragma once

#include <cstdint>
#include <span>

class QFList;

// The noise, rhythm and note regions of the detection, found on per-frame curves. Regions are
// TRDetectionRegion records in seconds; the lists given are emptied first.

/** What the rhythm and note walks take beside their curves. */
struct TRRegionWalkSettings {
    double minimumTime = 0.02;  // seconds; rises closer than this to the following fall go
    double ratioLimit = 0.9;    // the fast over the slow curve must reach it for a rise
    double peakRatioLimit = 1.1;
    float levelThreshold = 0.0f;
    float fastSmoothing = 5.0f; // frames
    float slowSmoothing = 60.0f;
    double frameRate = 441.0;
};

/**
 * Noise: lobes where the smoothed high-band share exceeds the voicing (at least 0.6, and 1
 * wherever the pitch weight is above 0.000001), closed once the share drops 0.05 below it,
 * with more than the minimum area and length; a lobe open at the end counts as it is. Silent
 * frames (sound mask 0) count no share. All curves must be as long as `count`.
 */
void TRDetection_findNoiseRegions(QFList* regions, std::span<const float> share, std::span<const float> pitchWeight,
                                  std::span<const float> voicing, std::span<const float> soundMask, float voicingSmoothing,
                                  float shareSmoothing, double minimumArea, double minimumLength, double frameRate);

/** Rhythm: a region from each rise of the fast-smoothed level against its slow smoothing to
 *  the next edge. */
void TRDetection_findRhythmRegions(QFList* regions, std::span<const float> level, const TRRegionWalkSettings& settings);

/**
 * Notes: the rises of the weighted level (level x weight, less the high-band share when a share
 * curve is given) against its slow smoothing, split again where the smoothed weight dips, and
 * kept where the weight in the stretch exceeds the peak factor x its mean peak level (at least
 * 0.4). `weight` and `share` (when not empty) must be as long as `level`.
 */
void TRDetection_findNoteRegions(QFList* regions, std::span<const float> level, std::span<const float> share,
                                 std::span<const float> weight, const TRRegionWalkSettings& settings, float peakFactor,
                                 float weightSmoothing, float peakSmoothing);
