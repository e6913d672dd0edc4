/*
 * Estimates a tempo and beat phase for the wave and gives them to the time track as one 4/4 bar
 * definition. Percussive separations become weighted onsets, and for long waves the busiest
 * 30-second stretch is chosen. The smoothed onset curve is autocorrelated once per second of that
 * stretch to gather candidate beat lags. Those lags are pooled into a histogram, and its peaks are
 * compared by simple ratios to pick a reference lag and the number of beats it holds. The beat
 * period is folded into 80–160 BPM, and the onset curve folded at that period gives the phase;
 * short loops may take the tempo implied by their duration instead.
 */
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRDetectionKernels.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Detection/TRSeparationCandidates.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Length of the stretch analysed when the wave is longer; at or below it the whole wave is used
// and the duration check of step 11 applies.
constexpr double kWindowSeconds = 30.0;
// Samples per autocorrelation block; blocks take every second frame, so one block covers 4096
// frames of the onset curve.
constexpr int32_t kBlockSize = 2048;
// Highest block lag examined; the peak test also reads lag + 1, so entry 1023 is the last
// correlation value read.
constexpr int32_t kLastLag = 1022;
constexpr int32_t kMostPeaksPerBlock = 100;
// Lower bound for both the block energy and the weight divisor, so a silent block never divides by
// zero.
constexpr double kFloor = 1e-5;
// Candidates whose weight, relative to the strongest, falls below this are dropped.
constexpr double kCandidateFloor = 0.0001;
// One bin per block lag, so bin i stands for a period of 2·i frames.
constexpr int32_t kHistogramBins = 1024;
constexpr float kBumpWidth = 10.0f;
// Histogram heights at or below this are not taken as peaks.
constexpr float kHistogramPeakLimit = 0.2f;
// Largest deviation factor at which two lags still count as a simple ratio of one another, that is
// 1%.
constexpr double kHarmonicTolerance = 1.01;
// Serves both as the 2% agreement needed between the detected tempo and the duration's tempo, and
// as the ceiling in the score weight 1.02 − deviation.
constexpr double kDurationAgreement = 1.02;

// Histogram peaks are sorted by height, highest first, before a reference is chosen.
struct TRBeatCandidate {
    double lag = 0.0;    // frames
    double height = 0.0; // histogram height
};

// Numerator of the simple fraction reference lag ÷ this lag; the reference itself carries 1.
struct TRRelatedCandidate {
    double lag = 0.0;
    int32_t numerator = 1;
};

/** The fraction of the ratio as (numerator, deviation factor of at least 1); a numerator of 0
 *  when the ratio has no usable fraction. */
std::pair<int32_t, double> simpleFractionOf(double ratio)
{
    int32_t numerator = 0;
    int32_t denominator = 1;
    TRFindSimpleFraction(&numerator, &denominator, ratio);
    // A fraction without positive parts is reported as no fraction, and callers skip it.
    if (numerator <= 0 || denominator <= 0)
        return { 0, 0.0 };
    // Folding to at least 1 makes overshoot and undershoot alike: if 1.98 is taken as 2/1, the
    // deviation is 2 / 1.98 ≈ 1.0101, just past the tolerance.
    double deviation = static_cast<double>(numerator) / denominator / ratio;
    if (deviation < 1.0)
        deviation = 1.0 / deviation;
    return { numerator, deviation };
}

/** The candidates from `from` on that relate to the reference (the reference first), and their score. */
double relatedCandidates(const std::vector<TRBeatCandidate>& candidates, size_t reference, size_t from,
                         std::vector<TRRelatedCandidate>* related)
{
    related->clear();
    related->push_back({ candidates[reference].lag, 1 });
    // The reference counts at the best agreement, 0.02 of its height. Each related candidate adds
    // (1.02 − deviation) of its height, between 0.01 and 0.02, so closer ratios and taller peaks
    // weigh more.
    double score = (kDurationAgreement - 1.0) * candidates[reference].height;
    // Candidates before `from` are not scored; the alternative search starts at 2 so that the
    // highest peak is left out of it.
    for (size_t i = from; i < candidates.size(); i++) {
        if (i == reference)
            continue;
        const auto [numerator, deviation] = simpleFractionOf(candidates[reference].lag / candidates[i].lag);
        if (numerator > 0 && deviation <= kHarmonicTolerance) {
            score += (kDurationAgreement - deviation) * candidates[i].height;
            related->push_back({ candidates[i].lag, numerator });
        }
    }
    return score;
}

/** What the beat lag is a multiple of, from the numerators of the related candidates. */
int32_t beatMultiplier(const std::vector<TRRelatedCandidate>& related)
{
    // Combines the numerators into one subdivision count: 2 then 3 gives 6, and 3 then 4 gives 12.
    // But 2 then 4 gives 4, 5 then 2 stays 5, and a numerator that does not fit the current value
    // is ignored, so the order of the related candidates matters.
    int32_t k = 1;
    for (size_t i = 1; i < related.size(); i++) {
        switch (related[i].numerator) {
        case 2:
            if (k == 1 || k == 3)
                k *= 2;
            break;
        case 3:
            if (k == 1 || k == 2 || k == 4)
                k *= 3;
            break;
        case 4:
            if (k == 1 || k == 3)
                k *= 4;
            else if (k == 2)
                k = 4;
            break;
        case 5:
        case 7:
            if (k == 1)
                k = related[i].numerator;
            break;
        case 6:
            if (k == 1 || k == 2 || k == 3)
                k = 6;
            break;
        case 8:
            if (k == 1 || k == 2 || k == 4)
                k = 8;
            break;
        default:
            break;
        }
    }
    return k;
}

// Uses the decay factor exp(−2.5 / length) with zero beyond the edges; a length below 1 or an
// empty curve leaves the curve unchanged.
void smoothBothWays(std::vector<float>& curve, double length)
{
    if (length >= 1.0 && !curve.empty())
        TRSmoothCurve(static_cast<int32_t>(curve.size()), curve.data(), static_cast<float>(std::exp(-2.5 / length)), TRCurveEdgeZero, 0.0f,
                      0.0f, true);
}

} // namespace

float TRSourceWave::getTempoFromDuration()
{
    // NaN, infinite or non-positive durations fall back to 120 BPM, and so do durations under 0.75
    // s.
    if (!std::isfinite(_duration) || !(_duration > 0.0))
        return 120.0f;
    auto beat = static_cast<float>(_duration);
    if (beat < 0.75f)
        return 120.0f;
    // Halving folds the duration into (0.375, 0.75] s as one beat: 4 s → 2 → 1 → 0.5 gives 120
    // BPM, and 3 s → 1.5 → 0.75 gives 80 BPM.
    while (beat > 0.75f)
        beat /= 2.0f;
    return 60.0f / beat;
}

double TRSourceWave::getTempoForBeatPeriod(double periodFrames, double frameRate)
{
    if (!std::isfinite(periodFrames) || !(periodFrames > 0.0) || !std::isfinite(frameRate) || !(frameRate > 0.0))
        return 0.0;
    // Folds the period into [0.375, 0.75] s, so the result lies between 80 and 160 BPM. At 100
    // frames/s, 120 frames halves to 60 frames, which is 0.6 s and 100 BPM. Invalid input returns
    // 0, which the caller treats as no tempo.
    while (periodFrames > 0.75 * frameRate)
        periodFrames /= 2.0;
    while (periodFrames < 0.375 * frameRate)
        periodFrames *= 2.0;
    return 60.0 / (periodFrames / frameRate);
}

void TRSourceWave::detectTempoAndBeats()
{
    const double frameRate = _frameRate;
    // Without a positive finite frame rate, a non-negative frame count and a positive duration,
    // nothing is detected and the time track stays as it is.
    if (!(frameRate > 0.0) || !std::isfinite(frameRate) || _frameCount < 0 || !(_duration > 0.0))
        return;

    // 1. Onsets from the percussive candidates.
    TRSeparationSelection selection;
    selection.minimumScore = 0.1;
    selection.minimumStrength = 0.0f;
    selection.peakLimit = 0.1f;
    selection.minimumGap = 0.05;
    selection.minimumPitchChangeGap = 0.1;
    selection.duration = _duration;
    QFList* selected = TRDetection_selectSeparations(_percussiveSeparations, nullptr, selection);
    struct Onset {
        double time;
        double weight;
    };
    std::vector<Onset> onsets;
    for (int32_t i = 0; i < selected->getCount(); i++) {
        auto* separation = static_cast<TRRawNoteSeparation*>(selected->getObjectAtIndex(i));
        // Onsets with a non-finite time or strength are skipped so that they cannot reach the
        // curve.
        if (std::isfinite(separation->getTime()) && std::isfinite(separation->getStrength()))
            onsets.push_back({ separation->getTime(), separation->getStrength() });
    }
    if (onsets.empty())
        return;

    // 2. The 30 s that hold the most onsets.
    double windowStart = 0.0;
    double windowEnd = _duration;
    // Each onset is tried as a window start. The weights of later onsets within 30 s, each capped
    // at 10, are summed and scaled by 1 − start/duration, so earlier windows win against equally
    // busy later ones.
    if (_duration > kWindowSeconds) {
        double best = -1.0;
        for (size_t i = 0; i < onsets.size(); i++) {
            double sum = 0.0;
            for (size_t j = i + 1; j < onsets.size() && onsets[j].time <= onsets[i].time + kWindowSeconds; j++)
                sum += std::min(onsets[j].weight, 10.0);
            const double score = (1.0 - onsets[i].time / _duration) * sum;
            if (score > best) {
                best = score;
                windowStart = onsets[i].time;
            }
        }
        // Keeps a full 30 s inside the wave even when the best onset lies within the last 30 s.
        windowStart = std::clamp(windowStart, 0.0, _duration - kWindowSeconds);
        windowEnd = windowStart + kWindowSeconds;
    }
    const auto firstFrame = static_cast<int64_t>(windowStart * frameRate);
    const auto endFrame = static_cast<int64_t>(windowEnd * frameRate);

    // 3. The onset curve, smoothed and scaled to 1.
    const int64_t frames = static_cast<int64_t>(_frameCount) + 1;
    std::vector<float> curve(static_cast<size_t>(frames), 0.0f);
    for (const Onset& onset : onsets) {
        // Each onset sets its frame to its own weight, so two onsets in one frame keep the later
        // weight rather than their sum.
        const double frame = std::trunc(onset.time * frameRate);
        if (frame >= 0.0 && frame < static_cast<double>(frames))
            curve[static_cast<size_t>(frame)] = static_cast<float>(onset.weight);
    }
    // The smoothing length scales with the frame rate: 15 frames at 441 frames/s.
    smoothBothWays(curve, frameRate / 441.0 * 15.0);
    const float peak = *std::max_element(curve.begin(), curve.end());
    if (peak > 0.0f)
        for (float& value : curve)
            value /= peak;

    // 4. Candidate beat lags from the autocorrelation of each second's block.
    std::vector<float> block(kBlockSize);
    std::vector<float> copy(kBlockSize);
    std::vector<float> correlation(2 * kBlockSize + 1);
    QFList* candidates = QFAutorelease(QFNew<QFList>());
    double largest = 0.0;
    // Blocks start one second apart. firstLag is frameRate / 8 block lags, which is a quarter
    // second, so shorter lags are not considered.
    const auto step = std::max<int64_t>(1, static_cast<int64_t>(frameRate));
    const auto firstLag = static_cast<int32_t>(frameRate / 8.0);
    for (int64_t p = firstFrame; p < endFrame; p += step) {
        double energy = 0.0;
        for (int32_t i = 0; i < kBlockSize; i++) {
            // Each block takes every second frame from p − 2048 to p + 2046, with zeros outside
            // the curve, so a block lag L spans 2·L frames.
            const int64_t f = p - kBlockSize + 2 * static_cast<int64_t>(i);
            block[static_cast<size_t>(i)] = f >= 0 && f < frames ? curve[static_cast<size_t>(f)] : 0.0f;
            energy += static_cast<double>(block[static_cast<size_t>(i)]) * block[static_cast<size_t>(i)];
        }
        copy = block;
        TRDetection_correlate(block.data(), correlation.data(), kBlockSize, copy.data());
        // The divisor grows as energy^9.5; both the energy and the result are floored at 1e-5.
        const double divisor = std::max(std::pow(std::max(energy, kFloor), 9.5), kFloor);
        int32_t peaks = 0;
        for (int32_t lag = std::max(1, firstLag); lag <= kLastLag && peaks < kMostPeaksPerBlock; lag++) {
            const float value = correlation[static_cast<size_t>(lag)];
            // A peak is a positive value no lower than its left neighbour and above its right one;
            // the negated comparisons also reject NaN.
            if (!(value - correlation[static_cast<size_t>(lag - 1)] >= 0.0f) || !(value > 0.0f)
                || !(correlation[static_cast<size_t>(lag + 1)] < value))
                continue;
            peaks++;
            const double v = value / static_cast<double>(kBlockSize);
            // The normalised peak value is raised to the 10th power, so sharp peaks dominate, and
            // it is scaled linearly by the lag; non-finite weights are dropped.
            const double weight = std::pow(v, 10.0) * lag / divisor;
            if (!std::isfinite(weight))
                continue;
            candidates->addObject(WBPosValue::createWithPositionAndValue(lag, weight));
            largest = std::max(largest, weight);
        }
    }

    // 5. Weights relative to the strongest; the faint go.
    if (!(largest > 0.0) || !std::isfinite(largest))
        return;
    // Walking backwards means a removal leaves the indices still to visit unchanged.
    for (int32_t i = candidates->getCount() - 1; i >= 0; i--) {
        auto* candidate = static_cast<WBPosValue*>(candidates->getObjectAtIndex(i));
        candidate->setValue(candidate->getValue() / largest);
        if (candidate->getValue() < kCandidateFloor)
            candidates->removeObjectAtIndex(i);
    }
    if (candidates->getCount() == 0)
        return;

    // 6. The histogram of lags and its peaks, in frames (blocks sample every second frame).
    std::vector<float> histogram(kHistogramBins, 0.0f);
    // Builds the lag histogram from the candidates' positions and weights, with a bump width of 10
    // bins.
    TRMakeCosineBumpCurve(histogram.data(), kHistogramBins, kBumpWidth, candidates);
    std::vector<TRBeatCandidate> periods;
    for (int32_t i = 0; i < kHistogramBins; i++) {
        const float before = i > 0 ? histogram[static_cast<size_t>(i - 1)] : 0.0f;
        const float after = i + 1 < kHistogramBins ? histogram[static_cast<size_t>(i + 1)] : 0.0f;
        const float height = histogram[static_cast<size_t>(i)];
        // On a flat top, ≥ on the left and > on the right select the last bin of the plateau; the
        // bin index is doubled back to frames.
        if (height > kHistogramPeakLimit && height >= before && height > after)
            periods.push_back({ 2.0 * i, height });
    }
    // The stable sort keeps peaks of equal height in lag order, shortest first.
    std::stable_sort(periods.begin(), periods.end(), [](const TRBeatCandidate& a, const TRBeatCandidate& b) { return a.height > b.height; });
    // Bin 0 gives a lag of 0, which cannot be a period.
    periods.erase(std::remove_if(periods.begin(), periods.end(), [](const TRBeatCandidate& c) { return !(c.lag > 0.0); }), periods.end());
    if (periods.empty())
        return;

    // 7. The reference: the highest peak, or an unrelated second one that explains more.
    std::vector<TRRelatedCandidate> related;
    // By default the highest peak is the reference, scored against every lower peak.
    const double bestScore = relatedCandidates(periods, 0, 1, &related);
    if (periods.size() > 1) {
        // The second peak is tried as a reference of its own only when it has a fraction that
        // misses the tolerance. It is then scored against the peaks from the third on, and it must
        // outscore the first by more than 1e-7 to be taken.
        const auto [numerator, deviation] = simpleFractionOf(periods[0].lag / periods[1].lag);
        if (numerator > 0 && deviation > kHarmonicTolerance) {
            std::vector<TRRelatedCandidate> alternative;
            const double alternativeScore = relatedCandidates(periods, 1, 2, &alternative);
            if (alternativeScore > bestScore + 1e-7)
                related = alternative;
        }
    }

    // 8-9. The beat period.
    const double period = related.front().lag / beatMultiplier(related);
    double tempo = getTempoForBeatPeriod(period, frameRate);
    if (!(tempo > 0.0))
        return;
    // Frames per beat at the folded tempo, which may differ from period by a power of two.
    const double beatFrames = 60.0 / tempo * frameRate;

    // 10. The phase: the onset curve folded at the period.
    const auto n = static_cast<int64_t>(std::round(beatFrames));
    if (n < 1)
        return;
    // Every frame of the curve, not only the window, is folded into n bins. The fold is then tiled
    // three times so that the search over [n/2, 3n/2) stays clear of the zeroed edges during
    // smoothing.
    std::vector<float> folded(static_cast<size_t>(3 * n), 0.0f);
    for (int64_t f = 0; f < frames; f++)
        folded[static_cast<size_t>(f % n)] += curve[static_cast<size_t>(f)];
    std::copy_n(folded.begin(), n, folded.begin() + n);
    std::copy_n(folded.begin(), n, folded.begin() + 2 * n);
    smoothBothWays(folded, frameRate / 441.0 * 20.0);
    int64_t best = n / 2;
    // The strict > keeps the earliest of equal maxima.
    for (int64_t i = n / 2; i < n / 2 + n; i++)
        if (folded[static_cast<size_t>(i)] > folded[static_cast<size_t>(best)])
            best = i;
    // The best bin modulo n is the beat offset from time 0, and offsets past half a beat become
    // negative: with n = 50, bin 70 gives 20 frames and bin 40 gives −10.
    int64_t phase = best % n;
    if (phase > n / 2)
        phase -= n;
    double phaseSeconds = static_cast<double>(phase) / frameRate;

    // 11. A short loop keeps the tempo of its duration when they agree.
    if (_duration <= kWindowSeconds) {
        // For loops of 30 s or less, a detected tempo within 2% of the duration's tempo is
        // replaced by the duration's tempo rounded to 0.1 BPM, and the beats start at 0.
        const double fromDuration = getTempoFromDuration();
        double ratio = fromDuration / tempo;
        if (ratio < 1.0)
            ratio = 1.0 / ratio;
        if (ratio < kDurationAgreement) {
            tempo = std::trunc(fromDuration * 10.0 + 0.5) / 10.0;
            phaseSeconds = 0.0;
        }
    }

    // 12. One 4/4 definition.
    QFScopedRelease<TRBarTimeDefinition> definition(QFNew<TRBarTimeDefinition>());
    // Passes denominator 4, the tempo (clamped inside the setter), the phase as the start time,
    // and numerator 4; the track receives the definition's start time together with it.
    definition->setSignatureTempoAndTime(4, tempo, phaseSeconds, 4);
    _timeTrack->applyDetectedDefinition(definition->getExternalTime(), definition.get());
}
