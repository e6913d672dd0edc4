/*
 * Reads the dominant pitch range off per-frame pitch-matrix peak lists and uses it to rework those
 * lists in place. The range comes from a 96-bin semitone histogram of each frame's first peak,
 * smoothed and normalized. Weighting rescales peak values by a power of their octave height.
 * Insertion pulls a peak near the main pitch into each frame's evaluated peaks, then cuts every
 * frame to that many.
 */
#include "Common/Model/Detection/TRMainPitchRange.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Detection/TRPitchMatrix.h"
#include "Common/Model/Detection/TRPitchMatrixPeak.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// One bin per semitone; with five pitch columns per bin, a column is a fifth of a semitone, 60 to
// the octave.
constexpr int32_t kBins = 96;
constexpr int32_t kLastBin = kBins - 1;
constexpr int32_t kColumnsPerBin = 5;
constexpr int32_t kEvaluatedPeaks = TRPitchMatrixEvaluatedPeaks;

double binFrequency(int32_t bin)
{
    return TRPitchMatrixLowestFrequency * std::exp2(bin / 12.0);
}

QFList* frameAt(QFList* frameLists, int32_t frame)
{
    return static_cast<QFList*>(frameLists->getObjectAtIndex(frame));
}

TRPitchMatrixPeak* peakAt(QFList* peaks, int32_t index)
{
    return static_cast<TRPitchMatrixPeak*>(peaks->getObjectAtIndex(index));
}

int32_t framesIn(QFList* frameLists, int32_t frameCount)
{
    return frameLists ? std::clamp(frameCount, 0, frameLists->getCount()) : 0;
}

// Six semitones either side of d, within the bins.
void sixSemitonesAround(int32_t d, int32_t& upper, int32_t& lower)
{
    upper = d > 88 ? kLastBin : d + 6;
    lower = d < 6 ? 0 : d - 6;
}

// Narrows around d by lowering a level from 0.9 until the bins above it span a fifth or more.
void narrowAround(const std::array<float, kBins>& bins, int32_t d, int32_t& upper, int32_t& lower)
{
    int32_t e = d;
    int32_t i = d;
    float level = 0.9f;
    // Ten lowerings reach a level below every bin, where the span reaches both ends.
    for (int32_t round = 0; round < 12; round++) {
        while (e < kLastBin && bins[e] > level)
            e++;
        while (i > 0 && bins[i] > level)
            i--;
        // Stops once the span between the first bins at or below the level on each side exceeds
        // 11, or once it reaches both ends.
        if (e - i > 11 || (e > 94 && i < 1))
            break;
        level -= 0.1f;
    }
    // Spans below 14 bins are kept (e = 47 and i = 35 give 47 and 35); a wider one, such as 50 and
    // 30, falls back to d - 6 and d + 6.
    if (e - i < 14) {
        upper = e;
        lower = i;
        return;
    }
    sixSemitonesAround(d, upper, lower);
}

} // namespace

TRMainPitchRange TRDetection_findMainPitchRange(QFList* frameLists, int32_t frameCount, double threshold)
{
    std::array<float, kBins> bins {};
    const int32_t frames = framesIn(frameLists, frameCount);
    for (int32_t frame = 0; frame < frames; frame++) {
        QFList* peaks = frameAt(frameLists, frame);
        if (peaks->getCount() == 0)
            continue;
        TRPitchMatrixPeak* first = peakAt(peaks, 0);
        // Only a frame's first peak votes, weighted by how far its quality exceeds 0.5; peaks of
        // quality 0.5 or less add nothing.
        const float excess = first->getQuality() - 0.5f;
        const int32_t bin = first->getColumn() / kColumnsPerBin;
        if (excess > 0.0f && bin >= 0 && bin < kBins)
            bins[bin] += excess;
    }
    TRSmoothCurve(kBins, bins.data(), static_cast<float>(std::exp(-2.5 / 12.0)), TRCurveEdgeZero, 0.0f, 0.0f, true);
    // d is the lowest bin of greatest height, which the division below scales to 1 when it is
    // above 0.
    int32_t d = 0;
    for (int32_t b = 1; b < kBins; b++)
        if (bins[b] > bins[d])
            d = b;
    if (bins[d] > 0.0f) {
        const float top = bins[d];
        for (float& bin : bins)
            bin /= top;
    }
    const auto r = static_cast<float>(threshold);
    int32_t g = 0;
    // g is the lowest local peak above the threshold among bins 1 to 94: not lower than the bin
    // before and higher than the one after. It stays 0 when d is 0 or no bin qualifies.
    if (d != 0) {
        for (int32_t b = 1; b <= 94; b++) {
            if (bins[b] - bins[b - 1] >= 0.0f && bins[b + 1] - bins[b] < 0.0f && bins[b] > r) {
                g = b;
                break;
            }
        }
    }
    int32_t f = g;
    // f is the highest such peak, searched from the top with the tie rule turned around; a main
    // bin above 94 puts f at the top bin, and with no peak f falls back to g.
    if (d > 94) {
        f = kLastBin;
    } else {
        for (int32_t b = 94; b >= 1; b--) {
            if (bins[b] - bins[b + 1] >= 0.0f && bins[b - 1] - bins[b] < 0.0f && bins[b] > r) {
                f = b;
                break;
            }
        }
    }
    // k and j walk outward from f and g to the first bin below the threshold or below half that
    // peak's height, whichever is lower. For example, r = 0.3 and a peak of 0.4 stop at the first
    // bin under 0.2. They default to the ends.
    int32_t k = kLastBin;
    for (int32_t b = f; b < kBins; b++) {
        if (bins[b] < std::min(r, bins[f] / 2.0f)) {
            k = b;
            break;
        }
    }
    int32_t j = 0;
    for (int32_t b = g; b >= 0; b--) {
        if (bins[b] < std::min(r, bins[g] / 2.0f)) {
            j = b;
            break;
        }
    }
    int32_t halfHeight = 0;
    for (int32_t b = g; b >= 0; b--) {
        if (bins[b] < 0.5f) {
            halfHeight = b;
            break;
        }
    }
    int32_t upper = 0;
    int32_t lower = 0;
    // When d lies strictly between j and k, the narrow range comes from the bins around it.
    // Otherwise the main pitch moves to the middle of j and k (j = 20, k = 51 gives bin 35) with
    // six semitones either side.
    if (j < d && d < k) {
        narrowAround(bins, d, upper, lower);
    } else {
        d = (k + j) / 2;
        sixSemitonesAround(d, upper, lower);
    }

    TRMainPitchRange range;
    range.mainPitch = binFrequency(d);
    range.upperPeak = binFrequency(f);
    range.lowerHalfHeightBound = binFrequency(halfHeight);
    range.upperBound = binFrequency(k);
    range.lowerBound = binFrequency(j);
    range.narrowUpperBound = binFrequency(upper);
    range.narrowLowerBound = binFrequency(lower);
    return range;
}

void TRDetection_weightPeaksByMainPitch(QFList* frameLists, int32_t frameCount, double mainPitch, double base, double slope,
                                        double pitchLimit, double upperBound, double lowerBound)
{
    if (pitchLimit < mainPitch || !(mainPitch > 0.0) || !(upperBound > 0.0) || !std::isfinite(pitchLimit))
        return;
    const double mirror = std::log2(upperBound / TRPitchMatrixLowestFrequency);
    const int32_t upperColumn = TRDetection_pitchColumnForFrequency(upperBound);
    const int32_t lowerColumn = TRDetection_pitchColumnForFrequency(lowerBound);
    // The base grows by slope per octave that the pitch limit lies above the main pitch: base 1,
    // slope 0.5 and a limit two octaves up give 2.
    const double factor = slope * std::log2(pitchLimit / mainPitch) + base;
    const int32_t frames = framesIn(frameLists, frameCount);
    for (int32_t frame = 0; frame < frames; frame++) {
        QFList* peaks = frameAt(frameLists, frame);
        if (peaks->getCount() == 0)
            continue;
        QFList* rest = QFNew<QFList>();
        const int32_t firstColumn = peakAt(peaks, 0)->getColumn();
        // When the first peak lies strictly between the bound columns, only the first
        // kEvaluatedPeaks peaks are reweighted and sorted. The others are set aside in their order
        // and appended after them.
        if (firstColumn > lowerColumn && firstColumn < upperColumn) {
            while (peaks->getCount() > kEvaluatedPeaks) {
                rest->insertObjectAtIndex(peaks->getLastObject(), 0);
                peaks->removeLastObject();
            }
        }
        for (int32_t index = 0; index < peaks->getCount(); index++) {
            TRPitchMatrixPeak* peak = peakAt(peaks, index);
            const double octaves = peak->getColumn() / 60.0;
            // Heights in octaves (column / 60) are reflected about the upper bound, so with mirror
            // = 3 a peak 4 octaves up is weighted as 2.
            const double x = octaves <= mirror ? octaves : 2.0 * mirror - octaves;
            peak->setValue(static_cast<float>(std::pow(factor, x) * peak->getQuality()));
        }
        peaks->sortUsingFunction(&TRPitchMatrixPeak::compareByValue, nullptr);
        peaks->addObjectsFromList(rest);
        rest->release();
    }
}

void TRDetection_insertPeaksNearMainPitch(QFList* frameLists, int32_t frameCount, double mainPitch, double narrowUpperBound,
                                          double narrowLowerBound, std::span<const float> samples, double samplesPerPeriod,
                                          double lowestPeriodCount, double highestPeriodCount, std::span<float> work,
                                          double sampleRate)
{
    const int32_t mainColumn = TRDetection_pitchColumnForFrequency(mainPitch);
    const int32_t upperColumn = TRDetection_pitchColumnForFrequency(narrowUpperBound);
    const int32_t lowerColumn = TRDetection_pitchColumnForFrequency(narrowLowerBound);
    auto inside = [&](TRPitchMatrixPeak* peak) { return peak->getColumn() > lowerColumn && peak->getColumn() < upperColumn; };
    const int32_t frames = framesIn(frameLists, frameCount);
    for (int32_t frame = 0; frame < frames; frame++) {
        QFList* peaks = frameAt(frameLists, frame);
        const int32_t leading = std::min(kEvaluatedPeaks, peaks->getCount());
        bool found = false;
        for (int32_t index = 0; index < leading && !found; index++)
            found = inside(peakAt(peaks, index));
        // Frames whose evaluated peaks already include one inside the narrow bounds, or that have
        // no further peaks, are left here; the last pass still trims them.
        if (found || peaks->getCount() <= leading)
            continue;
        QFList* candidates = QFNew<QFList>();
        for (int32_t index = leading; index < peaks->getCount(); index++)
            if (inside(peakAt(peaks, index)))
                candidates->addObject(peakAt(peaks, index));
        if (candidates->getCount() > 0) {
            // The frame's time in samples, with frames 0.02 s apart: frame 10 at 44100 Hz gives
            // 8820.
            TRDetection_evaluatePeakPeriodicity(lowestPeriodCount, highestPeriodCount, samplesPerPeriod, 1.0, samples, work,
                                                sampleRate * frame * 0.02, sampleRate, candidates);
            for (int32_t index = 0; index < candidates->getCount(); index++) {
                TRPitchMatrixPeak* peak = peakAt(candidates, index);
                // The value falls linearly by 1/120 per column away from the main pitch's column,
                // reaching 0 at two octaves; 30 columns off keeps 0.75.
                const double fall = std::max(0.0, 1.0 - std::abs(peak->getColumn() - mainColumn) * 0.008333334);
                peak->setValue(static_cast<float>(peak->getValue() * fall));
            }
            candidates->sortUsingFunction(&TRPitchMatrixPeak::compareByValue, nullptr);
            TRPitchMatrixPeak* best = peakAt(candidates, 0);
            // The best candidate takes the last evaluated slot, so it survives the trimming below.
            peaks->moveObjectToIndex(best, kEvaluatedPeaks - 1);
        }
        candidates->release();
    }
    for (int32_t frame = 0; frame < frames; frame++) {
        QFList* peaks = frameAt(frameLists, frame);
        while (peaks->getCount() > kEvaluatedPeaks)
            peaks->removeLastObject();
    }
}
