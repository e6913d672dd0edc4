#pragma once

#include <cstdint>
#include <span>
#include <vector>

class QFList;
class TRSourceWave;

// The pitch period measured in the time domain frame by frame through the note regions, and
// the per-frame curves made from it: periods (samples), cents, pitch weights (quality; negative
// where there is no pitch) and the peak amplitude. Curves are at the frame rate given (441 per
// second in the detection). The resampled region signal lives in a buffer the caller owns, so
// two trackings on two threads give the results of one after the other.

/** Where the tracking of one region reads and writes. */
struct TRPeriodTrackingInput {
    std::span<const float> samples; // or empty: then the wave's first channel is read
    TRSourceWave* wave = nullptr;
    int64_t sampleCount = 0;
    double sampleRate = 44100.0;
    double frameRate = 441.0;
    double samplesPerPeriodDivisor = 5.0;
    double maximumPitchSlope = 20.0; // cents x 1000 per second
};

/** What a region's tracking takes beside the input. */
struct TRPeriodTrackingRegion {
    double pitchHint = 0.0; // Hz
    double bestPitchTime = 0.0;
    double outerStart = 0.0;
    double outerEnd = 0.0;
    bool octaveDown = false;
    bool settles = false;
    bool smooths = false;
};

/**
 * Tracks the period through the frames from trunc(frame rate x outer start) to trunc(frame rate
 * x outer end) (at most the curves' length): forward from the best-pitch frame and backward from
 * the frame before it, each frame's lag searched near the last one in the region's signal
 * resampled to about 1730 / divisor points per period, its quality the weight. With `settles`
 * nothing is written until the lag settles, and a region whose lag does not settle within 8
 * frames ends there. Answers whether frames were written; otherwise, or for a hint that is not
 * above 0, every frame of the region gets the period of the mean pitch and the weight 0.000001.
 * The mean pitch (in: the fill pitch; out: the weighted mean of the periods written, Hz) is
 * replaced by 130.8128 Hz when it is not positive and finite.
 */
bool TRDetection_trackPeriodInRegion(const TRPeriodTrackingInput& input, const TRPeriodTrackingRegion& region, std::span<float> periodCurve,
                                     std::span<float> pitchWeightCurve, double* meanPitch, std::vector<float>& buffer);

/**
 * Tracks every note region (TRDetectionRegion, kind 3, with pitch and best-pitch time) with no
 * octave-down, settle or smoothing flags and posts "QFCodingProgressNotification" from 0.5 to 0.9
 * from the default notification center; frames before the first and after the last region take
 * the periods at those ends, frames without a period the mean pitch's. Without regions every
 * frame gets the period of the mean pitch and the weight -0.000001. Then every frame's cents.
 */
void TRDetection_trackPeriodsInRegions(const TRPeriodTrackingInput& input, QFList* noteRegions, std::span<float> periodCurve,
                                       std::span<float> pitchWeightCurve, std::span<float> pitchCurve, double* meanPitch,
                                       std::vector<float>& buffer);

/**
 * Marks unvoiced stretches between the first and end frame by negating their pitch weights: a
 * voicing from the weights and the cents steps (0.3 on silent frames of the sound mask), cut at
 * 0.75 into segments, short or weak ones merged, boundaries moved while the pitch holds. Every
 * weight of the range becomes its absolute value first. The voicing curve, when not empty,
 * receives the voicing.
 */
void TRDetection_findVoicedSegments(std::span<float> voicing, std::span<float> pitchWeight, std::span<const float> cents,
                                    std::span<const float> soundMask, int32_t firstFrame, int32_t endFrame, double maximumPitchStep,
                                    double frameRate);

/**
 * Smooths the periods between the first and end frame over 5 x frame rate / 441 frames, cut at
 * jumps of more than 10 samples near the strong separations (TRRawNoteSeparation, time order),
 * then writes each frame's cents. Periods that are not positive and finite give 0 cents.
 */
void TRDetection_convertPeriodsToCents(std::span<float> periodCurve, std::span<float> pitchCurve, int32_t firstFrame, int32_t endFrame,
                                       QFList* strongSeparations, double frameRate, double sampleRate);

/**
 * The peak amplitude around each frame (over a period either side, not across the strong
 * separations), smoothed between separations, at least 0.0001; answers its largest value. Reads
 * the samples, or the wave's first channel (less each window's mean) when they are empty.
 */
float TRDetection_computePeakAmplitudeCurve(const TRPeriodTrackingInput& input, std::span<float> peakAmplitudeCurve,
                                            std::span<const float> periodCurve, QFList* strongSeparations);

/** Cents of a frequency: 1731.234049 x ln(f x 0.122312206). */
double TRDetection_centsForFrequency(double frequency);
