#pragma once

#include <cstdint>
#include <span>

class QFList;
class TRDetectionRegion;
class TRPitchMatrixPeak;

// Chains of pitch-matrix peaks from frame to frame, the best pitch of a region found along
// them, and the check of note regions' pitches against the main pitch range. Frame lists are
// the per-frame lists of TRPitchMatrixPeak; work space belongs to each call.

/**
 * Ranks every peak by its place in its frame's list and links each one to the nearest
 * unclaimed peak of the next frame less than 20 columns away (the first of equal distances).
 */
void TRDetection_linkPeaksOverFrames(QFList* frameLists, int32_t frameCount);

/**
 * Follows the linked top-ranked peaks through the region's frames (0.02 s each, up to 0.7 of a
 * frame past its end) into chains; a chain survives one step to a second-ranked peak that leads
 * back to top-ranked ones for two frames. Of the long chains the one with the strongest
 * smoothed quality is chosen, and in it the peak of largest quality above 0.4. Sets the
 * region's pitch (the chain's mean column with `meanColumn`, else the best peak's) and best-pitch
 * time and answers the peak; without one both become -1 and the answer is null. A rank beyond a
 * frame's list is logged and taken as its last place.
 */
TRPitchMatrixPeak* TRDetection_findBestPitchInPitchPeaksList(int32_t frameCount, QFList* frameLists, TRDetectionRegion* region,
                                                             bool meanColumn);

/**
 * Removes the note regions whose best pitch is implausible: none at all; outside the bounds
 * and shorter than 0.05 s, or too weak for its distance from the main pitch unless its frame
 * has a peak inside the bounds (which then becomes the region's pitch); inside the bounds,
 * shorter than 0.05 s and neither strong (0.65) nor linked to a neighbouring frame.
 */
void TRDetection_validateRegionPitches(QFList* regions, QFList* frameLists, int32_t frameCount, double mainPitch,
                                       double upperBound, double lowerBound);

/**
 * The first note regions with their best pitch: the frames' peaks below the upper bound go into
 * new lists appended to `boundedLists` (emptied first); the mean amplitude over 2.1 periods of
 * each frame's strongest bounded pitch and that peak's quality make the level and weight curves
 * (one value per 0.02 s) of the note-region search, at least 3 periods of the main pitch long.
 * Each region gets the mean pitch of its best chain, or the pitch of the region before (the
 * main pitch for the first). The smoothed qualities are interpolated into `strengthCurve` at
 * its own frame rate when it is not empty.
 */
void TRDetection_findPitchRegions(QFList* noteRegions, QFList* frameLists, QFList* boundedLists, int32_t frameCount, double mainPitch,
                                  double upperBound, float levelThreshold, std::span<const float> samples,
                                  std::span<float> strengthCurve, double sampleRate, double curveFrameRate);
