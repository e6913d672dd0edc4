#pragma once

#include <cstdint>
#include <span>

class QFList;

// The main pitch of a wave and the range around it, found from a histogram of the frames'
// strongest pitch-matrix peaks, and the two steps that re-weight and complete the frames' peak
// lists with that range in mind. Peak lists are the per-frame lists of TRPitchMatrixPeak.

/** The main pitch and its bounds, all in Hz (frequencies of semitone bins 0 to 95 above
 *  21.53320313 Hz). */
struct TRMainPitchRange {
    double mainPitch = 0.0;
    double upperPeak = 0.0;            // the highest clear maximum of the histogram
    double lowerHalfHeightBound = 0.0;
    double upperBound = 0.0;
    double lowerBound = 0.0;
    double narrowUpperBound = 0.0;
    double narrowLowerBound = 0.0;
};

/**
 * The range from a histogram of the first peak of each frame (quality above 0.5 counting by its
 * excess), smoothed and normalised; `threshold` is the share of the highest bin a maximum must
 * exceed. Frames without peaks, and a histogram without any, give defaults: main pitch at bin
 * 47 (about 325 Hz) between bins 0 and 95, narrowed to bins 41 and 53.
 */
TRMainPitchRange TRDetection_findMainPitchRange(QFList* frameLists, int32_t frameCount, double threshold);

/**
 * For a main pitch at or below the pitch limit, re-weights the peaks of every frame:
 * value = B^x x quality with B = slope x log2(limit / main pitch) + base and x the peak's
 * octaves above 21.53320313 Hz mirrored at the upper bound's. A frame whose first peak lies
 * strictly between the bounds' columns keeps its peaks from the fifth on below the others.
 */
void TRDetection_weightPeaksByMainPitch(QFList* frameLists, int32_t frameCount, double mainPitch, double base, double slope,
                                        double pitchLimit, double upperBound, double lowerBound);

/**
 * Where none of a frame's first four peaks lies strictly inside the narrow bounds, the best
 * later peak inside them (by periodicity, falling off linearly to 0 at two octaves from the
 * main pitch) is moved to the fourth place; then every frame keeps at most four peaks.
 */
void TRDetection_insertPeaksNearMainPitch(QFList* frameLists, int32_t frameCount, double mainPitch, double narrowUpperBound,
                                          double narrowLowerBound, std::span<const float> samples, double samplesPerPeriod,
                                          double lowestPeriodCount, double highestPeriodCount, std::span<float> work,
                                          double sampleRate);
