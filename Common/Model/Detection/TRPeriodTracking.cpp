/*
 * Measures the pitch period in the time domain and builds per-frame curves from it. Each note
 * region's samples are resampled to about 1730 / divisor points per period. The period is then
 * followed frame by frame with a halving lag search around the previous frame's period, and the
 * match quality becomes the pitch weight. TRDetection_trackPeriodsInRegions drives the per-region
 * tracking: it carries the mean pitch from region to region as the fill for frames that get no
 * period, and turns every period into cents. TRDetection_findVoicedSegments negates the weights of
 * unvoiced stretches, and TRDetection_convertPeriodsToCents smooths periods without crossing jumps
 * at strong separations. TRDetection_computePeakAmplitudeCurve reads the same input and periods to
 * build an amplitude envelope held within separations.
 */
#include "Common/Model/Detection/TRPeriodTracking.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Detection/TRDetectionKernels.h"
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <cmath>

namespace {

// Fill pitch used whenever the caller's mean pitch is missing, zero, negative or not finite.
constexpr double kFallbackPitch = 130.8128;
// Weight given to every frame when there are no note regions; it is negative, so those frames read
// as having no pitch.
constexpr float kNoPitchWeight = -0.000001f;
// Weight of the frames filled after a region's tracking wrote nothing: positive, but as small as
// possible.
constexpr float kFillWeight = 0.000001f;
// While a settling region waits, the search spans only 1.06 either way instead of the
// slope-derived ratio.
constexpr double kSettleRatio = 1.06;
// A settling region whose lag neither repeats nor turns within this many examined frames is
// abandoned.
constexpr int32_t kSettleFrames = 8;

bool isPositive(double value)
{
    // NaN and infinities fail this test, so every caller treats them as missing.
    return value > 0.0 && std::isfinite(value);
}

double fillPitch(const double* meanPitch)
{
    return meanPitch && isPositive(*meanPitch) ? *meanPitch : kFallbackPitch;
}

// trunc(rate x time) held to [0, limit].
int32_t frameAt(double time, double frameRate, int32_t limit)
{
    // Example: 0.5 s at 441 frames per second gives frame 220. Negative times and NaN give 0, and
    // times past the end give limit itself, which callers use as an exclusive end.
    const double frame = std::floor(frameRate * time);
    if (!(frame > 0.0))
        return 0;
    return static_cast<int32_t>(std::min(frame, static_cast<double>(limit)));
}

void postProgress(float value)
{
    // Posts at once, with the center as the object and the value stored under the key "progress".
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    QFDictionary* info = QFDictionary::createWithObjectsAndKeys(QFNumber::createWithFloat(value), QFSTR("progress"));
    center->postNotificationWithStyle(QFSTR("QFCodingProgressNotification"), center, info, QFPostNow);
}

// The resampled region signal and the one frame's lag search in it.
class RegionSignal {
public:
    // Keeps a pointer into the caller's buffer, so that buffer must stay alive and unmoved while
    // search runs; step is original samples per resampled point.
    RegionSignal(const float* y, int32_t length, double step) : _y(y), _length(length), _step(step) {}

    // Searches the lag near the period P (samples) at frame i within the ratio and answers the
    // quality; P moves to the best lag when the search narrows down to it.
    double search(double& period, double ratio, double frameSample, int32_t* lagReached) const
    {
        // The lag bounds, in resampled points, are the period divided and multiplied by the ratio.
        // Example: period 100 samples, ratio 1.06 and step 1 give a = 94, b = 106 and span 12.
        const int32_t a = std::max<int32_t>(1, static_cast<int32_t>(std::lround(period / ratio / _step)));
        const int32_t b = std::max(a, static_cast<int32_t>(std::lround(period * ratio / _step)));
        int32_t span = b - a;
        *lagReached = a;
        // The window covers three times the shortest lag, centred on the frame's point c, and is
        // pushed back inside the signal at either end; a signal shorter than the window is used
        // whole.
        int32_t n = std::max(2, 3 * a);
        const auto c = static_cast<int64_t>(std::floor(frameSample / _step));
        int64_t start = std::max<int64_t>(0, c - n / 2);
        if (start + n > _length) {
            start = static_cast<int64_t>(_length) - n;
            if (start < 0) {
                start = 0;
                n = _length;
            }
        }
        // 0.3333 is the quality answered whenever no comparison can be made: too few points here,
        // or below a flat window (deviation not above 0.0001) or one no longer than twice the
        // shortest lag.
        if (n < 2)
            return 0.3333;
        const float* window = _y + start;
        double mean = 0.0;
        for (int32_t j = 0; j < n; j++)
            mean += window[j];
        mean /= n;
        double deviation = 0.0;
        for (int32_t j = 0; j < n; j++)
            deviation += std::abs(window[j] - mean);
        deviation /= n;
        if (!(deviation > 0.0001 && n > 2 * a))
            return 0.3333;
        // The window is compared with itself shifted by lag over the n - lag overlapping points,
        // normalised by the overlap and the window's mean deviation. The result is 1 when the
        // kernel's sum is 0 and can drop below 0.
        auto quality = [&](int32_t lag) {
            const int32_t overlap = n - lag;
            return 1.0 - TRDetection_sumAbsoluteDifferences(overlap, window, window + lag) / (2.0 * overlap) / deviation;
        };
        // Halving search: a is scored first, then b. Each later probe lies half the remaining span
        // from the best lag, and every improvement flips the direction. Example with a = 94 and b
        // = 106: if 106 wins, the next probe is 100, and spans of 3, 2 and 1 then narrow onto one
        // lag.
        int32_t best = a;
        double bestQuality = quality(a);
        int32_t direction = 1;
        int32_t lag = b;
        for (;;) {
            *lagReached = lag;
            // A lag of half the window or more leaves too short an overlap, so the search stops
            // here and leaves the period unchanged.
            if (n <= 2 * lag || n - lag < 1)
                break;
            const double q = quality(lag);
            if (q > bestQuality) {
                best = lag;
                bestQuality = q;
                direction = -direction;
            }
            // Only a search that narrows to a span below 2 moves the period, to the best lag
            // converted back to original samples.
            if (span < 2) {
                period = best * _step;
                break;
            }
            span = (span + 1) / 2;
            lag = std::max(1, best + direction * span);
        }
        return bestQuality;
    }

private:
    const float* _y;
    int32_t _length;
    double _step;
};

// Settling: whether the lag has stopped moving in one direction.
struct SettleState {
    // writing only ever changes from false to true: a settling region starts it false, and
    // settling turns it on for good.
    bool writing = true;
    bool abandoned = false;
    int32_t examined = 0;
    // The last two lags seen while unsettled; -1 before any.
    int32_t previous = -1;
    int32_t beforePrevious = -1;

    void observe(int32_t lag)
    {
        if (writing)
            return;
        // Settled when the lag repeats the previous one (from the second examined frame on), or
        // after four frames when it reverses its last move. Example: lags 50, 52, 54, 56, 55
        // settle at the fifth, since (55 - 56) x (56 - 54) < 0. The int64 product cannot overflow.
        const bool settled = (examined >= 1 && lag == previous)
                             || (examined >= 4 && static_cast<int64_t>(lag - previous) * (previous - beforePrevious) < 0);
        if (settled) {
            writing = true;
            return;
        }
        examined++;
        beforePrevious = previous;
        previous = lag;
        // Abandoning stops the current walk, and the backward walk then does nothing, because both
        // walks share this state.
        if (examined >= kSettleFrames)
            abandoned = true;
    }
};

} // namespace

// Example: 440 Hz gives 1731.234049 x ln 53.8174 = 6900. Each doubling of the frequency adds
// 1731.234049 x ln 2 = 1200.
double TRDetection_centsForFrequency(double frequency)
{
    return 1731.234049 * std::log(frequency * 0.122312206);
}

bool TRDetection_trackPeriodInRegion(const TRPeriodTrackingInput& input, const TRPeriodTrackingRegion& region, std::span<float> periodCurve,
                                     std::span<float> pitchWeightCurve, double* meanPitch, std::vector<float>& buffer)
{
    // Without samples and without a wave, false is answered and nothing is written, not even the
    // fill; the same holds for bad rates or empty curves below.
    if (input.samples.empty() && !input.wave)
        return false;
    const double sampleRate = input.sampleRate;
    const double frameRate = input.frameRate;
    const auto length = static_cast<int32_t>(std::min(periodCurve.size(), pitchWeightCurve.size()));
    if (!isPositive(sampleRate) || !isPositive(frameRate) || length < 1)
        return false;
    // The region covers frames [first, last); a region ending past the curves stops at their
    // length.
    const int32_t first = frameAt(region.outerStart, frameRate, length);
    const int32_t last = frameAt(region.outerEnd, frameRate, length);
    // With octaveDown the search runs at half the hint's pitch, so twice its period, and every
    // period written is halved again.
    const double factor = region.octaveDown ? 0.5 : 1.0;
    const double hint = region.octaveDown ? region.pitchHint * 0.5 : region.pitchHint;

    bool written = false;
    if (isPositive(hint) && first < last) {
        // The largest period change per frame, as a ratio: the slope in cents per frame, divided
        // by 1200, used as a power of 2. Example: slope 20 at 441 frames per second gives 45.35
        // cents and a ratio of 1.0265.
        const double ratio = std::pow(2.0, (input.maximumPitchSlope * 1000.0 / frameRate) / 1200.0);
        const double target = std::max(1.0, std::trunc(1730.0 / input.samplesPerPeriodDivisor));
        const double hintPeriod = sampleRate / hint;
        const double points = std::round(hintPeriod / target);
        // step is original samples per resampled point: a whole decimation factor for long
        // periods, otherwise an upsampling 1/k. Example at 44100 Hz with target 346: a 50 Hz hint
        // (882 samples) gives step 3, 100 Hz gives step 1, and 400 Hz (110.25 samples) gives step
        // 1/3.
        const double step = points > 1.0 ? points : 1.0 / std::max(1.0, std::round(target / hintPeriod));
        const int64_t sampleCount = input.samples.empty() ? input.sampleCount : std::min<int64_t>(input.sampleCount, static_cast<int64_t>(input.samples.size()));
        const int64_t from = std::clamp<int64_t>(static_cast<int64_t>(region.outerStart * sampleRate), 0, sampleCount);
        const int64_t to = std::clamp<int64_t>(static_cast<int64_t>(region.outerEnd * sampleRate), from, sampleCount);
        // Upsampled counts are not floored here, but the cast below truncates them; the count must
        // fit int32 with room for the 1000 spare points the buffer grows by.
        const double resampled = step >= 1.0 ? std::floor(static_cast<double>(to - from) / step) : static_cast<double>(to - from) / step;
        if (resampled >= 1.0 && resampled < static_cast<double>(INT32_MAX - 2000)) {
            const auto signalLength = static_cast<int32_t>(resampled);
            // The caller's buffer grows with 1000 points to spare and never shrinks, so later
            // regions can reuse it.
            if (buffer.size() < static_cast<size_t>(signalLength) + 1)
                buffer.resize(static_cast<size_t>(signalLength) + 1000);
            std::span<float> signal(buffer.data(), static_cast<size_t>(signalLength));
            if (!input.samples.empty())
                TRDetection_resample(input.samples.subspan(static_cast<size_t>(from), static_cast<size_t>(to - from)), signal, step);
            else
                TRDetection_resampleFromSoundFile(input.wave, static_cast<int32_t>(std::min<int64_t>(from, INT32_MAX)), signal, step);
            // Each point becomes half itself plus a quarter of each neighbour one hint period
            // away. A neighbour missing at either end is dropped, not renormalised. The copy keeps
            // already smoothed points from being read again.
            if (region.smooths) {
                const auto w = static_cast<int32_t>(std::lround(hintPeriod / step));
                if (w > 0 && w < signalLength) {
                    std::vector<float> original(signal.begin(), signal.end());
                    for (int32_t k = 0; k < signalLength; k++) {
                        float value = 0.5f * original[static_cast<size_t>(k)];
                        if (k - w >= 0)
                            value += 0.25f * original[static_cast<size_t>(k - w)];
                        if (k + w < signalLength)
                            value += 0.25f * original[static_cast<size_t>(k + w)];
                        signal[static_cast<size_t>(k)] = value;
                    }
                }
            }
            const RegionSignal walker(signal.data(), signalLength, step);
            SettleState settle;
            settle.writing = !region.settles;
            double weightedPeriods = 0.0;
            double weights = 0.0;
            // Tracking starts at the best-pitch frame, held inside [first, last - 1], and goes
            // forward with the hint's period. The backward walk starts at the frame before it,
            // with the period found at best, or the hint when best was not written.
            const int32_t best = std::clamp(frameAt(region.bestPitchTime, frameRate, length), first, last - 1);
            double periodAtBest = hintPeriod;
            auto walk = [&](int32_t begin, int32_t end, int32_t direction, double period) {
                for (int32_t i = begin; i != end && !settle.abandoned; i += direction) {
                    int32_t lag = 0;
                    // The frame's time as a sample offset from the region's first sample; search
                    // divides it by step.
                    const double frameSample = i * sampleRate / frameRate - static_cast<double>(from);
                    // While unsettled, the fixed 1.06 ratio is used, and the period found still
                    // carries on to the next frame even though nothing is written.
                    const double r = settle.writing ? ratio : kSettleRatio;
                    double quality = walker.search(period, r, frameSample, &lag);
                    settle.observe(lag);
                    if (!settle.writing)
                        continue;
                    // Qualities are floored at 0.0001, so every written frame has a positive
                    // weight and counts toward the mean.
                    quality = std::max(quality, 0.0001);
                    periodCurve[static_cast<size_t>(i)] = static_cast<float>(factor * period);
                    pitchWeightCurve[static_cast<size_t>(i)] = static_cast<float>(quality);
                    // The mean is weighted by quality and taken over unhalved periods; factor is
                    // applied when the mean pitch is formed below.
                    weightedPeriods += quality * period;
                    weights += quality;
                    if (i == best)
                        periodAtBest = period;
                }
            };
            walk(best, last, 1, hintPeriod);
            walk(best - 1, first - 1, -1, periodAtBest);
            if (weightedPeriods > 0.0 && weights > 0.0 && meanPitch)
                *meanPitch = sampleRate / ((weightedPeriods * factor) / weights);
            // A settling region that never settled, or was abandoned, counts as not written and is
            // filled.
            written = settle.writing;
        }
    }
    if (!written) {
        // Example: the fallback 130.8128 Hz at 44100 Hz fills periods of 337.1 samples. The fill
        // also overwrites any frames a walk did write.
        const auto fill = static_cast<float>(sampleRate / fillPitch(meanPitch));
        for (int32_t i = first; i < last; i++) {
            periodCurve[static_cast<size_t>(i)] = fill;
            pitchWeightCurve[static_cast<size_t>(i)] = kFillWeight;
        }
    }
    return written;
}

void TRDetection_trackPeriodsInRegions(const TRPeriodTrackingInput& input, QFList* noteRegions, std::span<float> periodCurve,
                                       std::span<float> pitchWeightCurve, std::span<float> pitchCurve, double* meanPitch,
                                       std::vector<float>& buffer)
{
    // All three curves are used only up to the shortest one's length.
    const auto length = static_cast<int32_t>(std::min({ periodCurve.size(), pitchWeightCurve.size(), pitchCurve.size() }));
    if (length < 1 || !isPositive(input.sampleRate) || !isPositive(input.frameRate))
        return;
    // The same mean is passed to every region, so a region's weighted mean pitch becomes the fill
    // for later regions and for the final fill below.
    double mean = fillPitch(meanPitch);
    const int32_t count = noteRegions ? noteRegions->getCount() : 0;
    int32_t earliest = length;
    int32_t latest = 0;
    if (count > 0) {
        const double step = 1.0 / count;
        float posted = 0.5f;
        for (int32_t i = 0; i < count; i++) {
            // Each list item must be a TRDetectionRegion; the static_cast does not check.
            auto* region = static_cast<TRDetectionRegion*>(noteRegions->getObjectAtIndex(i));
            // The settings keep their default false flags: no octave-down, no settling, no
            // smoothing.
            TRPeriodTrackingRegion settings;
            settings.pitchHint = region->getPitch();
            settings.bestPitchTime = region->getBestPitchTime();
            settings.outerStart = region->getOuterStart();
            settings.outerEnd = region->getOuterEnd();
            TRDetection_trackPeriodInRegion(input, settings, periodCurve, pitchWeightCurve, &mean, buffer);
            earliest = std::min(earliest, frameAt(region->getOuterStart(), input.frameRate, length));
            latest = std::max(latest, frameAt(region->getOuterEnd(), input.frameRate, length));
            // Progress runs from 0.5 toward 0.9 and is posted only after moving more than 0.01
            // past the last post. Example with 100 regions: the first post comes at region 3, with
            // 0.512.
            const auto progress = static_cast<float>(i * step * 0.4 + 0.5);
            if (progress > posted + 0.01f) {
                postProgress(progress);
                posted = progress;
            }
        }
    } else {
        const auto fill = static_cast<float>(input.sampleRate / mean);
        std::fill(periodCurve.begin(), periodCurve.begin() + length, fill);
        std::fill(pitchWeightCurve.begin(), pitchWeightCurve.begin() + length, kNoPitchWeight);
        earliest = 0;
        latest = length;
    }
    // Frames outside the span the regions reach copy the period at that span's first and last
    // frame; with no regions the span is the whole curve and nothing changes.
    if (earliest < latest) {
        for (int32_t i = 0; i < earliest; i++)
            periodCurve[static_cast<size_t>(i)] = periodCurve[static_cast<size_t>(earliest)];
        for (int32_t i = latest; i < length; i++)
            periodCurve[static_cast<size_t>(i)] = periodCurve[static_cast<size_t>(latest - 1)];
    }
    // Frames no region reached keep no period of their own: they take the mean pitch's.
    const auto fill = static_cast<float>(input.sampleRate / mean);
    for (int32_t i = 0; i < length; i++) {
        float& period = periodCurve[static_cast<size_t>(i)];
        if (!isPositive(period))
            period = fill;
        pitchCurve[static_cast<size_t>(i)] = static_cast<float>(TRDetection_centsForFrequency(input.sampleRate / period));
    }
    if (meanPitch)
        *meanPitch = mean;
}

void TRDetection_findVoicedSegments(std::span<float> voicing, std::span<float> pitchWeight, std::span<const float> cents,
                                    std::span<const float> soundMask, int32_t firstFrame, int32_t endFrame, double maximumPitchStep,
                                    double frameRate)
{
    // The voicing span is left out of this minimum; the copy at the end limits itself to that
    // span.
    const auto length = static_cast<int32_t>(std::min({ pitchWeight.size(), cents.size(), soundMask.size() }));
    const int32_t first = std::clamp(firstFrame, 0, length);
    const int32_t end = std::clamp(endFrame, first, length);
    if (end - first < 1 || !isPositive(frameRate))
        return;
    // Limits scaled to the frame rate. At 441 frames per second: the cents step is capped at
    // maximumPitchStep x 1000 / 441, a 100-cent step drives the continuity factor to 0, segments
    // under 13 frames are short, and segment sums below 0.1 are weak.
    const double stepLimit = maximumPitchStep * 1000.0 / frameRate;
    const double slope = frameRate * 0.01 / 441.0;
    const auto shortest = static_cast<int32_t>(frameRate * 0.03);
    const double weakest = frameRate * 0.1 / 441.0;
    const int32_t count = end - first;
    std::vector<float> v(static_cast<size_t>(count));
    auto at = [&](int32_t i) -> float& { return v[static_cast<size_t>(i - first)]; };
    // Taking absolute values undoes any earlier negation, so the range is judged afresh.
    for (int32_t i = first; i < end; i++)
        pitchWeight[static_cast<size_t>(i)] = std::abs(pitchWeight[static_cast<size_t>(i)]);
    at(first) = std::sqrt(pitchWeight[static_cast<size_t>(first)]);
    // Voicing is the square root of the weight times a continuity factor from the cents step;
    // frames the sound mask marks 0 use 0.3 in place of the weight. Example at 441: weight 0.81
    // and a 20-cent step give sqrt(0.8 x 0.81) = 0.80, which is voiced.
    for (int32_t i = first + 1; i < end; i++) {
        double d = std::abs(static_cast<double>(cents[static_cast<size_t>(i)]) - cents[static_cast<size_t>(i - 1)]);
        d = std::isfinite(d) ? std::min(d, stepLimit) : stepLimit;
        const double b = std::max(0.0, 1.0 - d * slope);
        at(i) = static_cast<float>(std::sqrt(b * (soundMask[static_cast<size_t>(i)] != 0.0f ? pitchWeight[static_cast<size_t>(i)] : 0.3)));
    }
    // Smoothed over 5 frames at 441, and only when the width reaches one frame.
    const float width = static_cast<float>(5.0 * frameRate / 441.0);
    if (width >= 1.0f)
        TRSmoothCurveWithEdgeMode(v.data(), count, width, TRCurveEdgeHold);

    struct Point {
        double frame;
        double value;
    };
    // Each point marks a crossing of 0.75 between frames i - 1 and i, at i - 0.5, and holds the
    // summed excess over 0.75 of the segment it ends: positive for a voiced segment, zero or
    // negative for an unvoiced one. The segment after the last crossing gets no point; total sums
    // every frame.
    std::vector<Point> points;
    double sum = 0.0;
    double total = 0.0;
    for (int32_t i = first; i < end; i++) {
        const double excess = at(i) - 0.75;
        if (i > first) {
            const bool up = at(i - 1) <= 0.75f && at(i) > 0.75f;
            const bool down = at(i - 1) > 0.75f && at(i) <= 0.75f;
            if (up || down) {
                points.push_back({ i - 0.5, sum });
                sum = 0.0;
            }
        }
        sum += excess;
        total += excess;
    }
    auto weakOrShort = [&](size_t k) {
        const double before = k > 0 ? points[k - 1].frame : first;
        return std::abs(points[k].value) < weakest || points[k].frame - before < shortest;
    };
    // A weak or short segment defers to the next one when that is also weak or short and shorter.
    // Otherwise its boundary and the one before it are removed, so the neighbours join with their
    // values added and the weak segment's value dropped, and the scan steps back two. A weak or
    // short first segment just loses its boundary.
    for (size_t k = 0; k < points.size();) {
        if (!weakOrShort(k)) {
            k++;
            continue;
        }
        const double before = k > 0 ? points[k - 1].frame : first;
        if (k + 1 < points.size() && weakOrShort(k + 1) && points[k + 1].frame - points[k].frame < points[k].frame - before) {
            k++;
            continue;
        }
        if (k > 0) {
            if (k + 1 < points.size())
                points[k + 1].value += points[k - 1].value;
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(k - 1), points.begin() + static_cast<std::ptrdiff_t>(k + 1));
            k = k >= 2 ? k - 2 : 0;
        } else {
            points.erase(points.begin());
        }
    }
    auto centsAt = [&](int32_t i) { return static_cast<double>(cents[static_cast<size_t>(std::clamp(i, first, end - 1))]); };
    // Boundaries move while the pitch holds, the end of a voiced segment forward and the end of an
    // unvoiced one backward. Each moves while voicing stays above 0.7 and the cents stay within 30
    // of a reference taken two or one frames before the boundary frame.
    for (size_t k = 0; k < points.size();) {
        auto frame = static_cast<int32_t>(points[k].frame);
        bool collides = false;
        if (points[k].value > 0.0) {
            const double reference = centsAt(frame - 2);
            while (frame + 1 < end && at(frame + 1) > 0.7f && std::abs(centsAt(frame + 1) - reference) <= 30.0)
                frame++;
            points[k].frame = frame + 0.5;
            // A moved boundary closer than shortest / 2 to its neighbour (6 frames at 441, integer
            // division) removes both, joining the segments across the gap. The index stays put so
            // the point that follows is checked next.
            collides = k + 1 < points.size() && points[k + 1].frame - points[k].frame < shortest / 2;
            if (collides)
                points.erase(points.begin() + static_cast<std::ptrdiff_t>(k), points.begin() + static_cast<std::ptrdiff_t>(k + 2));
        } else {
            const double reference = centsAt(frame - 1);
            while (frame - 1 >= first && at(frame) > 0.7f && std::abs(centsAt(frame) - reference) <= 30.0)
                frame--;
            points[k].frame = frame + 0.5;
            collides = k > 0 && points[k].frame - points[k - 1].frame < shortest / 2;
            if (collides) {
                points.erase(points.begin() + static_cast<std::ptrdiff_t>(k - 1), points.begin() + static_cast<std::ptrdiff_t>(k + 1));
                k--;
            }
        }
        if (!collides)
            k++;
    }
    auto negate = [&](int32_t from, int32_t to) {
        for (int32_t i = std::max(from, first); i < std::min(to, end); i++)
            pitchWeight[static_cast<size_t>(i)] = -pitchWeight[static_cast<size_t>(i)];
    };
    // With no crossings, the whole range is unvoiced only when its total excess is negative.
    // Otherwise each segment ending in a negative point is negated up to and including its
    // boundary frame, and so is the trailing segment after a voiced last point.
    if (points.empty()) {
        if (total < 0.0)
            negate(first, end);
    } else {
        int32_t from = first;
        for (const Point& point : points) {
            const auto to = static_cast<int32_t>(point.frame) + 1;
            if (point.value < 0.0)
                negate(from, to);
            from = to;
        }
        if (points.back().value > 0.0)
            negate(from, end);
    }
    // The voicing lands at frame first and after, cut to the voicing span's length.
    if (!voicing.empty())
        std::copy(v.begin(), v.begin() + std::min<std::ptrdiff_t>(count, static_cast<std::ptrdiff_t>(voicing.size()) - first),
                  voicing.begin() + first);
}

void TRDetection_convertPeriodsToCents(std::span<float> periodCurve, std::span<float> pitchCurve, int32_t firstFrame, int32_t endFrame,
                                       QFList* strongSeparations, double frameRate, double sampleRate)
{
    const auto length = static_cast<int32_t>(std::min(periodCurve.size(), pitchCurve.size()));
    const int32_t first = std::clamp(firstFrame, 0, length);
    const int32_t end = std::clamp(endFrame, first, length);
    if (end <= first || !isPositive(frameRate))
        return;
    // Width is 5 frames at 441 frames per second; each smoothed piece holds its edges.
    const auto width = static_cast<float>(5.0 * frameRate / 441.0);
    auto smooth = [&](int32_t from, int32_t to) {
        if (to > from)
            TRSmoothCurveWithEdgeMode(periodCurve.data() + from, to - from, width, TRCurveEdgeHold);
    };
    int32_t cut = first;
    // Separations must come in time order: cut only moves forward, and a jump at or before it is
    // ignored.
    for (int32_t s = 0; strongSeparations && s < strongSeparations->getCount(); s++) {
        const double time = static_cast<TRRawNoteSeparation*>(strongSeparations->getObjectAtIndex(s))->getTime();
        const double scaled = std::floor(frameRate * time);
        // Only separations with five frames of room inside the range are looked at, which keeps k
        // - 1 and k in [first, end). Example: 1.0 s at 441 checks the steps into frames 436 to
        // 446.
        if (!(scaled - 5.0 > first && scaled + 5.0 < end))
            continue;
        const auto u = static_cast<int32_t>(scaled);
        // The largest period step above 10 samples wins, and ties keep the earliest; with no step
        // above 10, jump stays -1 and nothing is cut.
        double largest = 10.0;
        int32_t jump = -1;
        for (int32_t k = u - 5; k <= u + 5; k++) {
            const double step = std::abs(static_cast<double>(periodCurve[static_cast<size_t>(k)]) - periodCurve[static_cast<size_t>(k - 1)]);
            if (step > largest) {
                largest = step;
                jump = k;
            }
        }
        if (jump > cut) {
            smooth(cut, jump);
            cut = jump;
        }
    }
    smooth(cut, end);
    for (int32_t i = first; i < end; i++) {
        const double period = periodCurve[static_cast<size_t>(i)];
        pitchCurve[static_cast<size_t>(i)] = isPositive(period) ? static_cast<float>(TRDetection_centsForFrequency(sampleRate / period)) : 0.0f;
    }
}

float TRDetection_computePeakAmplitudeCurve(const TRPeriodTrackingInput& input, std::span<float> peakAmplitudeCurve,
                                            std::span<const float> periodCurve, QFList* strongSeparations)
{
    constexpr float kFloor = 0.0001f;
    const auto length = static_cast<int32_t>(std::min(peakAmplitudeCurve.size(), periodCurve.size()));
    const double sampleRate = input.sampleRate;
    const double frameRate = input.frameRate;
    if (length < 1 || !isPositive(sampleRate) || !isPositive(frameRate))
        return kFloor;
    const bool fromFile = input.samples.empty();
    if (fromFile && !input.wave)
        return kFloor;
    const int64_t sampleCount = fromFile ? input.sampleCount : std::min<int64_t>(input.sampleCount, static_cast<int64_t>(input.samples.size()));
    // h is samples per frame (100 at 44100 Hz and 441 frames per second); z scales frame widths to
    // 441 frames per second.
    const double h = sampleRate / frameRate;
    const double z = frameRate / 441.0;
    std::vector<int64_t> positions;
    for (int32_t s = 0; strongSeparations && s < strongSeparations->getCount(); s++) {
        const double time = static_cast<TRRawNoteSeparation*>(strongSeparations->getObjectAtIndex(s))->getTime();
        // Separation times become sample positions clamped into [0, sampleCount]; negative times
        // count as 0.
        positions.push_back(std::clamp<int64_t>(static_cast<int64_t>(sampleRate * std::max(0.0, time)), 0, sampleCount));
    }
    size_t nextIndex = 0;
    int64_t previous = 0;
    // previous and next bound the segment holding the current frame's centre sample; after the
    // last separation, next is the last sample.
    int64_t next = positions.empty() ? std::max<int64_t>(0, sampleCount - 1) : positions[0];
    std::vector<float> window;
    float output = kFloor;
    float largest = kFloor;
    for (int32_t t = 0; t < length; t++) {
        const auto c = static_cast<int64_t>(h * t);
        // Frames advance in time, so the boundaries only move forward.
        while (c >= next && nextIndex < positions.size()) {
            previous = next;
            nextIndex++;
            next = nextIndex < positions.size() ? positions[nextIndex] : std::max<int64_t>(0, sampleCount - 1);
        }
        const double period = periodCurve[static_cast<size_t>(t)];
        // The half-width is the frame's period, or one frame's samples when that is larger or the
        // period is missing. Example: period 441 at h = 100 looks 441 samples either side.
        const int64_t w = std::max<int64_t>(isPositive(period) ? static_cast<int64_t>(std::min(period, 1.0e9)) : 0, static_cast<int64_t>(h));
        int64_t low = c - w;
        int64_t high = c + w;
        // Whether a separation cut the window is noted before clamping, so that side can fall back
        // on the previous frame's value below.
        const bool cutBefore = low < previous;
        const bool cutAfter = high > next;
        low = std::clamp<int64_t>(std::max(low, previous), 0, sampleCount);
        high = std::clamp<int64_t>(std::min(high, next), low, sampleCount);
        double mean = 0.0;
        // From the file, the window is read and its mean subtracted; from samples, the mean stays
        // 0 and raw values are used.
        if (fromFile) {
            window.assign(static_cast<size_t>(high - low), 0.0f);
            if (!window.empty() && low <= INT32_MAX)
                TRDetection_resampleFromSoundFile(input.wave, static_cast<int32_t>(low), window, 1.0);
            for (float x : window)
                mean += x;
            mean = window.empty() ? 0.0 : mean / static_cast<double>(window.size());
        }
        auto magnitude = [&](int64_t k) {
            const double x = fromFile ? window[static_cast<size_t>(k - low)] : input.samples[static_cast<size_t>(k)];
            return static_cast<float>(std::abs(x - mean));
        };
        float before = 0.0f;
        float after = 0.0f;
        int64_t b1 = c;
        int64_t b2 = c;
        // The largest magnitude before the centre and the largest from it on, with their
        // positions; b1 and b2 stay at c when nothing above 0 is found.
        for (int64_t k = low; k < std::min(c, high); k++) {
            const float x = magnitude(k);
            if (x > before) {
                before = x;
                b1 = k;
            }
        }
        for (int64_t k = std::max(c, low); k < high; k++) {
            const float x = magnitude(k);
            if (x > after) {
                after = x;
                b2 = k;
            }
        }
        // A side cut by a separation takes at least the previous frame's value, so a shortened
        // window does not drop the envelope.
        if (cutBefore)
            before = std::max(before, output);
        if (cutAfter)
            after = std::max(after, output);
        // The value is the line between the two peaks, read at c. Example: 0.4 at c - 30 and 0.6
        // at c + 10 give 0.4 + 0.2 x 30 / 40 = 0.55.
        float value = b1 >= b2 ? std::max(before, after)
                               : static_cast<float>(before + (after - before) * static_cast<double>(c - b1) / static_cast<double>(b2 - b1));
        value = std::isfinite(value) ? std::max(value, kFloor) : kFloor;
        peakAmplitudeCurve[static_cast<size_t>(t)] = value;
        output = value;
        // largest is taken before smoothing, and it is what the function answers.
        largest = std::max(largest, value);
    }
    // Without separations, the whole curve is smoothed over 10 frames at 441. With them, each
    // piece from one separation to the next (or to the end) is smoothed alone, and frames before
    // the first separation stay unsmoothed.
    if (positions.empty()) {
        TRSmoothCurveWithEdgeMode(peakAmplitudeCurve.data(), length, static_cast<float>(10.0 * z), TRCurveEdgeHold);
    } else {
        for (size_t s = 0; s < positions.size(); s++) {
            const int32_t from = frameAt(static_cast<double>(positions[s]) / sampleRate, frameRate, length);
            const int32_t to = s + 1 < positions.size() ? frameAt(static_cast<double>(positions[s + 1]) / sampleRate, frameRate, length) : length;
            if (to <= from)
                continue;
            const double middlePeriod = periodCurve[static_cast<size_t>((from + to) / 2)];
            // The piece's width is two periods at its middle frame, in frames, at most 6. Example:
            // at h = 100, period 100 gives 2 and period 441 gives 6.
            const double smoothing = std::min(6.0, isPositive(middlePeriod) ? 2.0 * middlePeriod / h : 0.0);
            // The attack is the largest rise within the piece's first seven frames; smoothing
            // starts there so the rise into it stays sharp.
            int32_t attack = from;
            float rise = -1.0e30f;
            for (int32_t k = std::max(from, 1); k < std::min(from + 7, to); k++) {
                const float step = peakAmplitudeCurve[static_cast<size_t>(k)] - peakAmplitudeCurve[static_cast<size_t>(k - 1)];
                if (step > rise) {
                    rise = step;
                    attack = k;
                }
            }
            TRSmoothCurveWithEdgeMode(peakAmplitudeCurve.data() + attack, to - attack, static_cast<float>(smoothing * z), TRCurveEdgeExtrapolate);
        }
    }
    // Smoothing can pull values under the floor, so the floor is applied again.
    for (int32_t t = 0; t < length; t++)
        peakAmplitudeCurve[static_cast<size_t>(t)] = std::max(peakAmplitudeCurve[static_cast<size_t>(t)], kFloor);
    return largest;
}
