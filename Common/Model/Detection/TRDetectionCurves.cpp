/*
 * Builds per-frame curves from audio and detection regions: an RMS level curve, transient and
 * level curves with onset points, a high-band share curve, a spectral median frequency over points
 * in time, a curve filtered stretch by stretch with region-based cutoffs, and silence regions with
 * a sound mask. In the sample-driven curves, frame k gathers the samples between boundaries at
 * half a frame plus k−1 and k frame lengths, and frames the samples never reach copy the last
 * value. Points are WBPosValue pairs: TRDetection_findMeanPeakLevel writes positions in seconds,
 * and TRDetection_makeRegionCutoffPoints builds start times and cutoff frequencies that
 * TRDetection_filterCurveByRegions reads.
 */
#include "Common/Model/Detection/TRDetectionCurves.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRDetectionKernels.h"
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFAudio/DSP/QFFastFourierTransformer.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// FFT size; the median is taken over the first 512 bins of each transform.
constexpr int32_t kSpectrumLength = 1024;
// Lower limit on both levels of the share, so that silent frames still give finite logarithms.
constexpr float kShareFloor = 0.0001f;

bool isRate(double rate)
{
    return rate > 0.0 && std::isfinite(rate);
}

// The mean of the curve's local maxima above the threshold, adding them to the points when given.
bool meanOfPeaks(std::span<const float> curve, float threshold, QFList* points, double frameRate, float& mean)
{
    double sum = 0.0;
    int32_t count = 0;
    // A plateau counts once, at its last sample, and the first and last samples never count; e.g.
    // 0, 1, 1, 0 yields only index 2.
    for (size_t k = 1; k + 1 < curve.size(); k++) {
        if (curve[k] - curve[k - 1] >= 0.0f && curve[k + 1] - curve[k] < 0.0f && curve[k] > threshold) {
            sum += curve[k];
            count++;
            if (points)
                points->addObject(WBPosValue::createWithPositionAndValue(static_cast<double>(k) / frameRate, curve[k]));
        }
    }
    // The mean is left unchanged when no peak is found; TRDetection_findMeanPeakLevel relies on
    // this to return 0.
    if (count > 0)
        mean = static_cast<float>(sum / count);
    return count > 0;
}

} // namespace

void TRDetection_computeLevelCurve(TRSourceWave* wave, std::span<const float> samples, std::span<float> curve, float smoothing,
                                   double sampleRate, double frameRate)
{
    // The curve is zeroed first, so every early return leaves zeros.
    std::fill(curve.begin(), curve.end(), 0.0f);
    if (curve.empty() || !isRate(sampleRate) || !isRate(frameRate))
        return;
    // Samples take priority; the wave's sound file is read only when no samples are given. With
    // neither, the count is 0 and the curve stays all zero.
    QFSoundFile* soundFile = samples.empty() && wave ? wave->getSoundFile() : nullptr;
    QFAudioIndexFifo* window = soundFile ? wave->getLeftSampleBuffer() : nullptr;
    const int64_t count = window ? soundFile->getSampleCount() : static_cast<int64_t>(samples.size());
    // h may be fractional; boundaries are recomputed from frame × h, so rounding does not build
    // up. Example: 44100 / 100 gives h 441 and half 220, so frame 1 covers [220, 661). Frame 0
    // gets only the first 220 samples but is still divided by the full h.
    const double h = sampleRate / frameRate;
    const auto half = static_cast<int64_t>(h / 2.0);
    const auto frames = static_cast<int64_t>(curve.size());
    int64_t frame = 0;
    int64_t boundary = half;
    int64_t windowEnd = 0;
    double sum = 0.0;
    for (int64_t j = 0; j < count; j++) {
        if (j == boundary) {
            if (frame < frames)
                curve[frame] = static_cast<float>(std::sqrt(sum / h));
            frame++;
            boundary = half + static_cast<int64_t>(h * static_cast<double>(frame));
            sum = 0.0;
        }
        float x = 0.0f;
        if (window) {
            if (j >= windowEnd) {
                // The file is read in window-sized chunks into a ring buffer indexed by j & mask;
                // a failed read ends the scan, and the remaining frames copy the last value.
                const int64_t length = std::min<int64_t>(TRSourceWave::kReadWindowSize, count - j);
                if (!soundFile->readSamplesIntoWindow(window, 0, static_cast<int32_t>(j), static_cast<int32_t>(length)))
                    break;
                windowEnd = j + length;
            }
            x = window->buffer[j & window->mask];
        } else {
            x = samples[static_cast<size_t>(j)];
        }
        sum += static_cast<double>(x) * x;
    }
    // Samples after the last boundary never make a frame; starting at 1 keeps curve[0], and if no
    // boundary was reached every frame stays 0.
    for (int64_t i = std::max<int64_t>(frame, 1); i < frames; i++)
        curve[i] = curve[i - 1];
    TRSmoothCurveWithEdgeMode(curve.data(), static_cast<int32_t>(frames), smoothing, TRCurveEdgeZero);
}

float TRDetection_findMeanPeakLevel(std::span<const float> curve, QFList* points, double frameRate)
{
    float mean = 0.0f;
    // The first pass averages all positive peaks without recording points; the second keeps peaks
    // above 20% of that mean. Example: peaks 1.0, 0.1 and 0.5 give 0.533 and a threshold of 0.107,
    // so 0.1 is dropped and the result is 0.75. With no peaks the result is 0.
    meanOfPeaks(curve, 0.0f, nullptr, frameRate, mean);
    // An invalid frame rate makes the point positions frame indices.
    meanOfPeaks(curve, 0.2f * mean, points, isRate(frameRate) ? frameRate : 1.0, mean);
    return mean;
}

double TRDetection_findSpectralMedianFrequency(std::span<const float> samples, QFList* points, double sampleRate)
{
    if (!isRate(sampleRate) || !points)
        return 0.0;
    const double c = sampleRate / 44000.0;
    // Examples: 88200 Hz gives g 2, 44100 Hz gives 1, 22050 Hz gives 0.5 and 8000 Hz gives 1/6.
    const double g = c > 1.0 ? std::round(c) : 1.0 / std::round(1.0 / c);
    const auto count = static_cast<int64_t>(samples.size());
    std::array<double, kSpectrumLength / 2> bins {};
    std::vector<float> window(kSpectrumLength);
    std::vector<float> spectrum(kSpectrumLength);
    auto* transformer = new QFFastFourierTransformer;
    transformer->initWithSize(kSpectrumLength);
    for (int32_t p = 0; p < points->getCount(); p++) {
        const double time = std::max(0.0, static_cast<WBPosValue*>(points->getObjectAtIndex(p))->getPosition());
        // Where the file allows, the start leaves g × 1024 samples after it.
        const double wanted = std::min(static_cast<double>(count - static_cast<int64_t>(g * kSpectrumLength)), std::trunc(sampleRate * time));
        // A short file's window starts at its first sample and is padded with zeros.
        const auto start = static_cast<int64_t>(std::clamp(wanted, 0.0, static_cast<double>(count)));
        std::fill(window.begin(), window.end(), 0.0f);
        TRDetection_resample(samples.subspan(static_cast<size_t>(start)), window, g);
        transformer->forwardTransform(spectrum.data(), window.data());
        // Bin 0 is skipped and stays zero; powers are summed over all points, and their square
        // roots become the bin weights.
        for (int32_t j = 1; j < kSpectrumLength / 2; j++) {
            const double re = spectrum[2 * j];
            const double im = spectrum[2 * j + 1];
            bins[j] += re * re + im * im;
        }
    }
    transformer->release();
    double total = 0.0;
    for (double& bin : bins) {
        bin = std::sqrt(bin);
        total += bin;
    }
    double running = 0.0;
    int32_t median = 0;
    // The median is the first bin where the running sum reaches half the total; with no points or
    // silence the total is 0, so bin 0 and 0 Hz result.
    for (; median < kSpectrumLength / 2; median++) {
        running += bins[median];
        if (running >= total / 2.0)
            break;
    }
    // Example: at 44100 Hz with g 1, bin 10 gives 430.7 Hz; at 88200 Hz with g 2, bin 10 gives the
    // same.
    return median * sampleRate / kSpectrumLength / g;
}

void TRDetection_computeTransientCurves(std::span<float> envelope, std::span<const float> signal, std::span<float> transientCurve,
                                        std::span<float> levelCurve, QFList* onsets, float envelopeFloor, double halfLife,
                                        double sampleRate, double frameRate)
{
    std::fill(transientCurve.begin(), transientCurve.end(), 0.0f);
    std::fill(levelCurve.begin(), levelCurve.end(), 0.0f);
    const size_t frames = std::min(transientCurve.size(), levelCurve.size());
    // The envelope must have room for every signal sample; the outputs are already zeroed when
    // this returns.
    if (envelope.size() < signal.size() || frames == 0 || !isRate(sampleRate) || !isRate(frameRate) || !(halfLife > 0.0))
        return;
    const double m = sampleRate / frameRate;
    // The sum decays to half over halfLife seconds: 0.01 s at 44100 Hz is 441 samples, and decay
    // raised to the 441st power is 0.5.
    const double decay = std::pow(0.5, 1.0 / (halfLife * sampleRate));
    // The ring holds two frames of ratios, the span an onset search covers.
    const auto ringLength = std::max<int64_t>(1, static_cast<int64_t>(2.0 * m));
    std::vector<float> ring(static_cast<size_t>(ringLength), 0.0f);
    const auto count = static_cast<int64_t>(signal.size());

    double backward = envelopeFloor;
    // The backward sum gathers the current and later samples, the forward sum the current and
    // earlier ones, both floored. Their ratio exceeds 1 where later energy outweighs earlier
    // energy; for a steady amplitude a, both approach a / (1 − decay), so the value is about 0.
    for (int64_t j = count - 1; j >= 0; j--) {
        backward = std::max(backward * decay + std::fabs(signal[j]), static_cast<double>(envelopeFloor));
        envelope[j] = static_cast<float>(backward);
    }
    const auto half = static_cast<int64_t>(m / 2.0);
    double forward = envelopeFloor;
    int64_t frame = 0;
    int64_t boundary = half;
    double ratioSum = 0.0;
    double squareSum = 0.0;
    double previous = 0.0;       // the transient value of the frame before
    double previousChange = 0.0; // and its change from the frame before that
    for (int64_t j = 0; j < count; j++) {
        if (j == boundary) {
            // The value is the mean ratio minus one, capped at 4 when stored; frame 0 holds only
            // half a frame of samples but is still divided by m.
            const double value = ratioSum / m - 1.0;
            if (frame < static_cast<int64_t>(frames)) {
                transientCurve[frame] = static_cast<float>(std::min(value, 4.0));
                levelCurve[frame] = static_cast<float>(std::sqrt(squareSum / m));
                // An onset is recorded when the previous frame was a positive peak (reached by a
                // rise or a flat step) and the current frame falls from it.
                if (onsets && previous > 0.0 && previousChange >= 0.0 && value - previous < 0.0) {
                    // Only samples still in the ring, and none after this one.
                    const int64_t from = std::max({ int64_t { 0 }, half + static_cast<int64_t>(m * static_cast<double>(frame - 2)),
                                                    j - ringLength });
                    const int64_t to = std::min(from + ringLength, j);
                    double largest = -1000.0;
                    int64_t at = -1;
                    for (int64_t sample = from; sample < to; sample++) {
                        if (ring[static_cast<size_t>(sample % ringLength)] > largest) {
                            largest = ring[static_cast<size_t>(sample % ringLength)];
                            at = sample;
                        }
                    }
                    if (at >= 0)
                        onsets->addObject(WBPosValue::createWithPositionAndValue(static_cast<double>(at) / sampleRate, largest - 1.0));
                }
            }
            // The change tracking continues past the output frames, so later samples still drive
            // it.
            previousChange = value - previous;
            previous = value;
            frame++;
            boundary = half + static_cast<int64_t>(m * static_cast<double>(frame));
            ratioSum = 0.0;
            squareSum = 0.0;
        }
        forward = std::max(forward * decay + std::fabs(signal[j]), static_cast<double>(envelopeFloor));
        const double ratio = envelope[j] / forward;
        ring[static_cast<size_t>(j % ringLength)] = static_cast<float>(ratio);
        ratioSum += ratio;
        squareSum += static_cast<double>(signal[j]) * signal[j];
    }
    for (auto i = static_cast<size_t>(std::max<int64_t>(frame, 1)); i < frames; i++) {
        transientCurve[i] = transientCurve[i - 1];
        levelCurve[i] = levelCurve[i - 1];
    }
}

float TRDetection_computeHighBandShare(std::span<const float> highBandLevel, std::span<const float> level, std::span<float> share,
                                       float threshold, double frameRate)
{
    // Only frames present in all three spans are summed or written.
    const size_t count = std::min({ highBandLevel.size(), level.size(), share.size() });
    double levelSum = 0.0;
    double highSum = 0.0;
    for (size_t i = 0; i < count; i++) {
        if (level[i] > threshold) {
            levelSum += level[i];
            highSum += highBandLevel[i];
        }
    }
    // The ratio of summed full levels to summed high-band levels uses only frames above the
    // threshold, and is 1 when either sum is zero.
    const double ratio = highSum > 0.0 && levelSum > 0.0 ? levelSum / highSum : 1.0;
    std::fill(share.begin(), share.end(), 0.0f);
    // A ratio of 1 or less, a NaN or an infinite ratio leaves the share all zero and is returned
    // as it is.
    if (!(ratio > 1.0) || !std::isfinite(ratio))
        return static_cast<float>(ratio);
    const double logRatio = std::log(ratio);
    for (size_t i = 0; i < count; i++) {
        const double high = std::max(static_cast<double>(highBandLevel[i]) * ratio, static_cast<double>(kShareFloor));
        const double all = std::max(level[i], kShareFloor);
        // Example with ratio 4: a frame whose high band is a quarter of its level gives 0, one
        // whose high band equals its level gives 1, and a weaker high band gives a negative share.
        share[i] = static_cast<float>(std::log(high / all) / logRatio);
    }
    if (isRate(frameRate))
        TRSmoothCurveWithCosineWindow(static_cast<int32_t>(count), share.data(), static_cast<float>(2.0 * frameRate / 441.0),
                                      TRCurveEdgeExtrapolate);
    return static_cast<float>(ratio);
}

QFList* TRDetection_makeRegionCutoffPoints(QFList* regions, double factor, double upperLimit, double lowerLimit)
{
    QFList* points = QFNew<QFList>();
    // Starting far below any cutoff makes the first region add a point in all but extreme cases.
    double last = -100.0;
    const int32_t count = regions ? regions->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        auto* region = static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(i));
        double cutoff = lowerLimit;
        if (region->getPitch() > 0.0f)
            cutoff = std::max(std::min(factor * region->getPitch(), upperLimit), lowerLimit);
        // Consecutive regions whose cutoffs differ by less than 1 share the earlier point.
        if (std::fabs(cutoff - last) >= 1.0) {
            double time = 0.0;
            // The first point sits at 0 whatever the first region's start; later points sit midway
            // between the previous region's end and this region's start.
            if (i > 0)
                time = (static_cast<TRDetectionRegion*>(regions->getObjectAtIndex(i - 1))->getEnd() + region->getStart()) / 2.0;
            points->addObject(WBPosValue::createWithPositionAndValue(time, cutoff));
            last = cutoff;
        }
    }
    // Without regions, a single point at 0 with upperLimit still gives the filter one stretch.
    if (points->getCount() == 0)
        points->addObject(WBPosValue::createWithPositionAndValue(0.0, upperLimit));
    return points;
}

void TRDetection_filterCurveByRegions(std::span<float> curve, double crossFadeTime, float gainDb, float slope, bool usesFloor,
                                      float floor, double frameRate, QFList* cutoffPoints)
{
    const int32_t pointCount = cutoffPoints ? cutoffPoints->getCount() : 0;
    if (curve.empty() || pointCount == 0 || !isRate(frameRate))
        return;
    const auto count = static_cast<int64_t>(curve.size());
    // The two spare entries equal count, so frames[k+1] exists for the last point and for the
    // mixing step.
    std::vector<int64_t> frames(static_cast<size_t>(pointCount) + 2, count);
    for (int32_t k = 0; k < pointCount; k++) {
        const double time = static_cast<WBPosValue*>(cutoffPoints->getObjectAtIndex(k))->getPosition();
        // Each time is rounded to the nearest frame and clamped into the curve.
        frames[k] = static_cast<int64_t>(std::clamp(std::trunc(frameRate * time + 0.5), 0.0, static_cast<double>(count)));
    }
    const auto fade = static_cast<int64_t>(std::max(0.0, std::trunc(crossFadeTime * frameRate)));
    // Each stretch's filter range [C, N), in which it fades in over [C, D) and out over [H, N).
    // Both stretches at a boundary fade over the same frames, half the shorter neighbouring
    // stretch or the cross-fade at most either side, so their weights add up to 1.
    std::vector<int64_t> halfWidth(static_cast<size_t>(pointCount), 0);
    for (int32_t k = 1; k < pointCount; k++)
        halfWidth[k] = std::max<int64_t>(0, std::min({ fade, (frames[k] - frames[k - 1]) / 2, (frames[k + 1] - frames[k]) / 2 }));
    std::vector<int64_t> from(static_cast<size_t>(pointCount));
    std::vector<int64_t> to(static_cast<size_t>(pointCount));
    for (int32_t k = 0; k < pointCount; k++) {
        from[k] = std::clamp<int64_t>(frames[k] - halfWidth[k], 0, count);
        to[k] = std::clamp<int64_t>(k + 1 < pointCount ? frames[k + 1] + halfWidth[k + 1] : count, from[k], count);
    }
    // Neighbouring stretches overlap in their fade frames, so they filter alternate copies;
    // stretches two apart never overlap, since each half width is at most half of either
    // neighbouring stretch.
    std::array<std::vector<float>, 2> filtered = { std::vector<float>(curve.begin(), curve.end()),
                                                   std::vector<float>(curve.begin(), curve.end()) };
    for (int32_t k = 0; k < pointCount; k++) {
        const auto frequency = static_cast<float>(static_cast<WBPosValue*>(cutoffPoints->getObjectAtIndex(k))->getValue());
        float* stretch = filtered[k % 2].data() + from[k];
        // Each stretch is filtered from its own first frame with its point's frequency as the
        // cutoff.
        TRShelvingFilter(static_cast<int32_t>(to[k] - from[k]), stretch, nullptr, stretch, gainDb, frequency, slope,
                         static_cast<float>(frameRate));
    }
    std::fill(curve.begin(), curve.end(), 0.0f);
    // Frames before the first point's frame belong to no stretch and stay 0, or the floor.
    for (int32_t k = 0; k < pointCount; k++) {
        const std::vector<float>& source = filtered[k % 2];
        const int64_t c = from[k];
        const int64_t n = to[k];
        const int64_t d = std::clamp<int64_t>(2 * frames[k] - c, c, n);
        // d is frames[k] plus its half width and h is frames[k+1] minus the next half width; for
        // the last stretch h equals n, so it has no fade-out. Example: a point at frame 100 with
        // half width 15 fades stretch k in and stretch k−1 out over [85, 115), at 0.5 each at
        // frame 100.
        const int64_t h = std::clamp<int64_t>(std::max(2 * frames[k + 1] - n, d), d, n);
        for (int64_t j = c; j < n; j++) {
            double weight = 1.0;
            if (j < d)
                weight = static_cast<double>(j - c) / static_cast<double>(d - c);
            else if (j >= h)
                weight = 1.0 - static_cast<double>(j - h) / static_cast<double>(n - h);
            curve[j] += static_cast<float>(weight * source[j]);
        }
    }
    // The floor is applied after mixing, so it also covers frames no stretch reached.
    if (usesFloor)
        for (float& value : curve)
            value = std::max(value, floor);
}

void TRDetection_findSilenceRegions(QFList* regions, std::span<float> soundMask, std::span<const float> curve, double minimumLength,
                                    float threshold, double frameRate)
{
    if (regions)
        regions->removeAllObjects();
    // Regions are cleared and the whole mask is marked as sound, even on an early return.
    std::fill(soundMask.begin(), soundMask.end(), 1.0f);
    if (curve.empty() || !isRate(frameRate))
        return;
    const auto count = static_cast<int64_t>(curve.size());
    const auto minimumFrames = static_cast<int64_t>(frameRate * minimumLength);
    std::vector<float> s(curve.begin(), curve.end());
    // The threshold tests run on a smoothed copy; the input curve is left untouched.
    TRSmoothCurveWithEdgeMode(s.data(), static_cast<int32_t>(count), 5.0f, TRCurveEdgeHold);
    const auto markSilence = [&](int64_t start, int64_t end) {
        // Mask writes stop at the mask's length; regions are stored in seconds.
        for (int64_t i = start; i < std::min<int64_t>(end, static_cast<int64_t>(soundMask.size())); i++)
            soundMask[static_cast<size_t>(i)] = 0.0f;
        if (regions)
            regions->addObject(TRDetectionRegion::createWithTimesAndKind(static_cast<double>(start) / frameRate,
                                                                         static_cast<double>(end) / frameRate, TRDetectionRegion::kSilence));
    };
    // Silence begins where the curve falls below the threshold and ends only once it exceeds 1.5
    // times the threshold; the region ends at the last rise above the threshold. Example with
    // threshold 0.1: a fall below at frame 40, a rise above 0.1 at 90 and above 0.15 at 95 mark
    // [40, 90) if 50 frames exceed the minimum.
    bool silent = !(s[0] > threshold);
    int64_t start = 0;
    int64_t end = 0;
    for (int64_t i = 1; i < count; i++) {
        const bool above = s[i] > threshold;
        const bool wasAbove = s[i - 1] > threshold;
        if (!silent && wasAbove && !above) {
            silent = true;
            start = i;
        }
        if (!wasAbove && above)
            end = i;
        if (silent && s[i] > 1.5f * threshold) {
            // A silence that is too short is dropped, but the state still returns to sound.
            if (end - start > minimumFrames)
                markSilence(start, end);
            silent = false;
        }
    }
    // A silence still open at the end runs to the last frame and is marked whatever its length.
    if (silent)
        markSilence(start, count);
}
