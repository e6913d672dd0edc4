/*
 * Turns a sample buffer into per-frame peak lists. For each 0.02 s frame,
 * TRDetection_computePitchMatrixRow resamples a 256-point window around the frame centre at seven
 * step sizes an octave apart and autocorrelates each window. It adds the values at table lags into
 * 120 columns per resolution, placed 60 columns apart. pickPeaks scales the row by octaveWeight
 * per octave below column 479 and keeps the maximum of each positive run.
 * TRDetection_buildPitchMatrixPeaks filters, sorts and trims those peaks and re-scores the four
 * strongest with the time-domain comparison of TRDetection_measurePeriodicity. The lag and weight
 * tables are shared and filled once through call_once; every other buffer belongs to the call.
 */
#include "Common/Model/Detection/TRPitchMatrix.h"

#include "Common/Model/Detection/TRDetectionKernels.h"
#include "Common/Model/Detection/TRPitchMatrixPeak.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// The 120 lags of a resolution span two octaves at 60 columns per octave. Neighbouring resolutions
// are offset by 60 columns, so they share one octave, and seven of them cover 6 × 60 + 120 = 480
// columns.
constexpr int32_t kTableLength = 120;
constexpr int32_t kResolutions = 7;
constexpr int32_t kWindowPoints = 256;
constexpr int32_t kColumnsPerOctave = 60;
constexpr int32_t kTopColumn = TRPitchMatrixColumnCount - 1;
// Frames are 20 ms apart: frame f is centred on sample f × 0.02 × sampleRate.
constexpr double kFrameTime = 0.02;

// lag holds the autocorrelation index each of a resolution's 120 columns reads. first, middle and
// last hold that column's weight for resolution 0, resolutions 1 to 5 and resolution 6.
struct PitchPeriodTables {
    std::array<int32_t, kTableLength> lag {};
    std::array<float, kTableLength> first {};
    std::array<float, kTableLength> middle {};
    std::array<float, kTableLength> last {};
};

// Written only by buildTables under gTablesBuilt; readers go through tables(), so they never see
// it unfilled.
PitchPeriodTables gTables;
std::once_flag gTablesBuilt;

void buildTables()
{
    for (int32_t i = 0; i < kTableLength; i++) {
        // i × 20 × 0.000833333 is about i / 60, so the lag halves every 60 entries: i = 0 gives
        // 128, i = 60 gives 64, and i = 119 gives 128 / 3.954 = 32.4, rounded to 32.
        gTables.lag[i] = static_cast<int32_t>(128.0 / std::pow(2.0, i * 20 * 0.000833333) + 0.5);
        // 256 - lag is the number of point pairs that lie lag apart in a 256-point window; lag 128
        // gives 1/128.
        const double w = 1.0 / (kWindowPoints - gTables.lag[i]);
        const double up = i / 60.0;
        const double down = (kTableLength - i) / 60.0;
        // up rises and down falls by 1/60 per entry. In the 60 columns two neighbouring
        // resolutions share, the upper half of one (down) and the lower half of the next (up)
        // therefore use crossfade factors that sum to 1; at entry 90 and the next table's entry 30
        // both are 0.5. first keeps full weight on its lower half because no resolution lies below
        // it, and last keeps full weight on its upper half because none lies above.
        const bool lower = i <= 60;
        gTables.first[i] = static_cast<float>(lower ? w : w * down);
        gTables.middle[i] = static_cast<float>(lower ? w * up : w * down);
        gTables.last[i] = static_cast<float>(lower ? w * up : w);
    }
}

// The first call builds the tables; later calls only pass the once flag.
const PitchPeriodTables& tables()
{
    TRDetection_buildPitchPeriodTables();
    return gTables;
}

// Fills up to 256 points of one resolution from p on, stopping at the end of the samples.
void fillWindow(std::span<const float> samples, float* window, double p, double step, int32_t order)
{
    // Zeroing first leaves every point past the end of the samples at 0 when the loop returns
    // early.
    std::fill(window, window + kWindowPoints, 0.0f);
    const auto count = static_cast<int64_t>(samples.size());
    for (int32_t u = 0; u < kWindowPoints; u++, p += step) {
        const auto index = static_cast<int64_t>(order == 1 ? p + 0.5 : p);
        // order 1 takes the sample nearest p. Above 1, the point is the mean of that many samples
        // from the truncated position. 0 interpolates linearly between the two samples around p.
        // Each branch stops before its reads would pass the last sample.
        if (order == 1) {
            if (index > count - 1)
                return;
            window[u] = samples[index];
        } else if (order > 1) {
            if (index > count - order - 1)
                return;
            double sum = 0.0;
            for (int32_t k = 0; k < order; k++)
                sum += samples[index + k];
            window[u] = static_cast<float>(sum / order);
        } else {
            if (index > count - 2)
                return;
            // Callers pass p at 0 or above, so truncation goes downward and fraction lies in [0,
            // 1).
            const double fraction = p - static_cast<double>(index);
            window[u] = static_cast<float>(samples[index] + fraction * (samples[index + 1] - samples[index]));
        }
    }
}

void postProgress(float value)
{
    // Posts at once from the default center, with the center as object and the value boxed under
    // "progress".
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    QFDictionary* info = QFDictionary::createWithObjectsAndKeys(QFNumber::createWithFloat(value), QFSTR("progress"));
    center->postNotificationWithStyle(QFSTR("QFCodingProgressNotification"), center, info, QFPostNow);
}

TRPitchMatrixPeak* peakAt(QFList* peaks, int32_t index)
{
    return static_cast<TRPitchMatrixPeak*>(peaks->getObjectAtIndex(index));
}

// Weights the row below its top, picks its peaks into the list and answers the largest value.
float pickPeaks(float* row, int32_t frameIndex, double octaveWeight, QFList* peaks)
{
    // The scan stops at the highest positive column: a positive column with a larger neighbour
    // above would make that neighbour positive too, all the way up to 479. With no positive
    // column, top stays 479.
    int32_t top = kTopColumn;
    for (int32_t j = kTopColumn; j >= 0; j--) {
        const float above = j == kTopColumn ? row[j] : row[j + 1];
        if (row[j] > 0.0f && row[j] >= above) {
            top = j;
            break;
        }
    }
    // Every column above top is 0 or negative, so this only turns negative values into 0 in the
    // row the caller may keep.
    std::fill(row + top + 1, row + TRPitchMatrixColumnCount, 0.0f);
    // perColumn is the 60th root of octaveWeight. With 0.9, column 479 keeps its value, column 419
    // is scaled by 0.9 and column 359 by 0.81.
    const double perColumn = std::pow(octaveWeight, 1.0 / kColumnsPerOctave);
    double weight = 1.0;
    for (int32_t j = kTopColumn; j >= 0; j--, weight *= perColumn)
        row[j] = static_cast<float>(row[j] * weight);

    // Each run of positive columns gives one peak at its first maximum, because only a strictly
    // larger value moves the candidate. A run closes when the row drops to 0 or below, or at top
    // when its maximum lies before top; a run whose maximum is top itself adds no peak. Values 0,
    // 0.2, 0.5, 0.3, 0 at columns 0 to 4 open a run at 1, move to 2 and close at 4 with the peak
    // (frame, 2, 0.5). largest stays 0 when no peak is added.
    float largest = 0.0f;
    float previous = 0.0f;
    bool open = false;
    float candidateValue = 0.0f;
    int32_t candidateColumn = 0;
    for (int32_t j = 0; j <= top; j++) {
        const float v = row[j];
        if (previous <= 0.0f && v > 0.0f) {
            open = true;
            candidateValue = v;
            candidateColumn = j;
        } else if (open && v > candidateValue) {
            candidateValue = v;
            candidateColumn = j;
        }
        if (open && ((previous > 0.0f && v <= 0.0f) || (j == top && candidateValue > v))) {
            peaks->addObject(TRPitchMatrixPeak::createWithFrameColumnAndValue(frameIndex, candidateColumn, candidateValue));
            largest = std::max(largest, candidateValue);
            open = false;
        }
        previous = v;
    }
    return largest;
}

} // namespace

int32_t TRDetection_pitchColumnForFrequency(double frequency)
{
    if (!(frequency > 0.0) || !std::isfinite(frequency))
        return -1;
    // 1.442695041 is 1 / ln 2, so this is 60 × log2(f / lowest), rounded by adding 0.5: 440 Hz
    // gives 60 × 4.353 + 0.5 = 261.67, column 261. Truncation goes toward 0, so frequencies well
    // below the lowest give negative columns other than -1, and nothing caps the result at 479.
    return static_cast<int32_t>(kColumnsPerOctave * 1.442695041 * std::log(frequency / TRPitchMatrixLowestFrequency) + 0.5);
}

double TRDetection_frequencyForPitchColumn(double column)
{
    // Inverse of the column mapping without rounding; fractional columns are allowed, and column
    // 60 gives 43.07 Hz.
    return TRPitchMatrixLowestFrequency * std::exp2(column / kColumnsPerOctave);
}

void TRDetection_buildPitchPeriodTables()
{
    std::call_once(gTablesBuilt, buildTables);
}

std::span<const int32_t> TRDetection_pitchLagTable()
{
    return tables().lag;
}

std::span<const float> TRDetection_pitchWeightTable(int32_t resolution)
{
    const PitchPeriodTables& all = tables();
    // Resolution 0 or below answers first, 6 or above answers last, and 1 to 5 share middle.
    if (resolution <= 0)
        return all.first;
    return resolution >= kResolutions - 1 ? std::span<const float>(all.last) : std::span<const float>(all.middle);
}

float TRDetection_computePitchMatrixRow(std::span<float> row, std::span<const float> samples, std::span<float> window,
                                        double centreSample, double rateRatio, std::span<float> autocorrelation)
{
    QFAssertOr(row.size() >= TRPitchMatrixColumnCount && window.size() >= TRPitchMatrixWindowLength &&
                   autocorrelation.size() >= TRPitchMatrixAutocorrelationLength,
               return 0.0f);
    QFAssertOr(rateRatio > 0.0 && std::isfinite(rateRatio) && std::isfinite(centreSample), return 0.0f);
    const PitchPeriodTables& all = tables();
    double energy = 0.0;
    for (int32_t c = 0; c < kResolutions; c++) {
        // The step halves per resolution. At a rate ratio of 1, resolution 0 reads one point per
        // 16 samples (a 4096-sample window) and resolution 6 one per 0.25 samples. Lag 128 at
        // resolution 0 is then 2048 samples, or 44100 / 2048 Hz, the frequency of column 0.
        const double step = std::exp2(12 - c) / kWindowPoints * rateRatio;
        // The window is centred on the centre sample, but starts at 0 when centring would reach
        // before the first sample, so early frames are not centred.
        const double start = std::max(0.0, centreSample - 128.0 * step);
        // int(step + 0.4) gives 16 for step 16, 1 for step 1 and 0 for steps below 0.6; fillWindow
        // interpolates in that last case.
        const int32_t order = std::max(0, static_cast<int32_t>(step + 0.4));
        fillWindow(samples, window.data(), start, step, order);
        float* r = autocorrelation.data();
        TRDetection_autocorrelate(r, window.data(), kWindowPoints);
        // The r[0] / 256 of each resolution is summed here and averaged over the seven at the end.
        energy += r[0] / static_cast<double>(kWindowPoints);
        const std::span<const float> weights = TRDetection_pitchWeightTable(c);
        // Resolution c adds into columns 60c to 60c + 119, so each column from 60 to 419 gets two
        // crossfaded contributions. Nothing here clears the row, so it must be zeroed beforehand.
        float* columns = row.data() + kColumnsPerOctave * c;
        for (int32_t i = 0; i < kTableLength; i++)
            columns[i] += r[all.lag[i]] * weights[i];
    }
    return static_cast<float>(energy / kResolutions);
}

float TRDetection_measurePeriodicity(double period, double samplesPerPeriod, double periodCount, double centreSample,
                                     std::span<const float> samples, std::span<float> work)
{
    if (!(period >= 2.0) || !(samplesPerPeriod >= 2.0) || !std::isfinite(period) || !std::isfinite(samplesPerPeriod) ||
        !std::isfinite(periodCount) || !std::isfinite(centreSample))
        return 0.0f;
    const auto sampleCount = static_cast<int64_t>(samples.size());
    // h is samples per resampled point; g snaps it to a whole number above 1 or a whole fraction
    // below, and o is the number of points per period. P = 441 and S = 172 give h = 2.56, g = 3
    // and o = 147.
    const double h = period / samplesPerPeriod;
    const double g = h > 1.0 ? std::round(h) : 1.0 / std::round(1.0 / h);
    const auto o = static_cast<int64_t>(std::round(period / g));
    // With periodCount 2 that asks for 294 points covering 3 × 294 + 1 = 883 samples; when fewer
    // samples exist, points shrink to what the samples hold.
    int64_t points = static_cast<int64_t>(static_cast<double>(o) * std::max(0.0, periodCount));
    int64_t length = static_cast<int64_t>(g * static_cast<double>(points)) + 1;
    if (length > sampleCount) {
        points = static_cast<int64_t>(static_cast<double>(sampleCount) / g);
        length = sampleCount;
    }
    // Points are at least 2 and at most what work holds; a work buffer under 2 floats leaves fewer
    // points and answers 0.
    points = std::min<int64_t>(std::max<int64_t>(points, 2), static_cast<int64_t>(work.size()));
    if (points < 2 || o < 1 || sampleCount < 1)
        return 0.0f;
    // The stretch is centred on the centre sample, moved back so it ends before the last sample,
    // and then clamped at 0, so with too few samples it starts at the first sample.
    int64_t start = static_cast<int64_t>(centreSample) - length / 2;
    if (start + length >= sampleCount)
        start = sampleCount - length - 1;
    start = std::max<int64_t>(0, start);
    std::span<float> x = work.first(static_cast<size_t>(points));
    // Zeroing first keeps stale values out of any points the resampling does not write.
    std::fill(x.begin(), x.end(), 0.0f);
    TRDetection_resample(samples.subspan(static_cast<size_t>(start)), x, g);

    double mean = 0.0;
    for (float value : x)
        mean += value;
    mean /= static_cast<double>(points);
    double deviation = 0.0;
    for (float value : x)
        deviation += std::fabs(value - mean);
    deviation /= static_cast<double>(points);
    // A zero deviation (a constant stretch) or a NaN one cannot scale the differences, so the
    // fixed 0.3333 is answered.
    if (!(deviation > 0.0))
        return 0.3333f;
    // The three lags are o - 1, o and o + 1, each compared over points + 1 - o - k terms, so terms
    // + lag always equals points. With fewer points than one period no term count is valid, best
    // stays at -10000, and 0 is answered.
    const int64_t overlap = points + 1 - o;
    double best = -10000.0;
    for (int64_t k = 0; k < 3; k++) {
        const int64_t terms = overlap - k;
        const int64_t lag = o + k - 1;
        if (terms < 1 || lag < 0 || terms + lag > points)
            continue;
        const double sum = TRDetection_sumAbsoluteDifferences(static_cast<int32_t>(terms), x.data(), x.data() + lag);
        // 1 minus the mean absolute difference over twice the mean absolute deviation: an exact
        // repeat at that lag scores 1, and the best of the three lags is kept.
        best = std::max(best, 1.0 - sum / (deviation * 2.0 * static_cast<double>(terms)));
    }
    return best > -10000.0 && std::isfinite(best) ? static_cast<float>(best) : 0.0f;
}

void TRDetection_evaluatePeakPeriodicity(double lowestPeriodCount, double highestPeriodCount, double samplesPerPeriod,
                                         double octaveFactor, std::span<const float> samples, std::span<float> work,
                                         double centreSample, double sampleRate, QFList* peaks)
{
    // A null list evaluates nothing.
    const int32_t count = peaks ? peaks->getCount() : 0;
    for (int32_t index = 0; index < count; index++) {
        TRPitchMatrixPeak* peak = peakAt(peaks, index);
        const double octaves = peak->getColumn() / static_cast<double>(kColumnsPerOctave);
        // The period count grows linearly with the column, from lowestPeriodCount at column 0
        // toward highestPeriodCount at 480, so higher pitches are tested over more periods. With 2
        // and 6, column 261 uses 4.175.
        const double periods =
            lowestPeriodCount + peak->getColumn() / static_cast<double>(TRPitchMatrixColumnCount) * (highestPeriodCount - lowestPeriodCount);
        // The period is in samples: column 261 (about 439 Hz) at 44100 Hz gives about 100 samples.
        const double period = sampleRate / (TRPitchMatrixLowestFrequency * std::exp2(octaves));
        const float quality = TRDetection_measurePeriodicity(period, samplesPerPeriod, periods, centreSample, samples, work);
        peak->setQuality(quality);
        // Both the row strength and the raw quality are overwritten. The octave factor lifts
        // higher columns: 1.05^(261 / 60) is about 1.24.
        peak->setValue(static_cast<float>(std::pow(octaveFactor, octaves) * quality));
    }
}

void TRDetection_buildPitchMatrixPeaks(std::span<const float> samples, std::span<const float> levelCurve, QFList* frameLists,
                                       const TRPitchMatrixPeakSettings& settings, std::span<float> work)
{
    QFAssertOr(frameLists && settings.sampleRate > 0.0 && std::isfinite(settings.sampleRate) && settings.frameRate > 0.0 &&
                   std::isfinite(settings.frameRate),
               return);
    // A negative frame count runs no frames.
    const int32_t frameCount = std::max(0, settings.frameCount);
    const double progressStep = settings.frameCount > 0 ? 1.0 / settings.frameCount : 1.0;
    float lastProgress = 0.1f;
    std::vector<float> window(TRPitchMatrixWindowLength);
    std::vector<float> autocorrelation(TRPitchMatrixAutocorrelationLength);
    // ownRow is allocated only when no matrixStorage is given and is reused for every frame, so
    // only the peak lists outlive the call.
    std::vector<float> ownRow(settings.matrixStorage ? 0 : TRPitchMatrixColumnCount);
    // A limit not above 0, not finite or well below 21.53 Hz gives a negative column, which the
    // limit test ignores; a limit above column 479's frequency removes nothing.
    const int32_t highColumn = TRDetection_pitchColumnForFrequency(settings.highLimit);
    const int32_t lowColumn = TRDetection_pitchColumnForFrequency(settings.lowLimit);
    const float threshold = settings.levelThreshold;
    const auto levelCount = static_cast<int64_t>(levelCurve.size());

    for (int32_t frame = 0; frame < frameCount; frame++) {
        QFList* peaks = QFNew<QFList>();
        frameLists->addObject(peaks);
        peaks->release();
        // With matrixStorage, frame f's row starts f × 480 floats in, so the storage must hold
        // frameCount × 480 floats.
        float* row = settings.matrixStorage ? settings.matrixStorage + static_cast<size_t>(frame) * TRPitchMatrixColumnCount
                                            : ownRow.data();
        // Zeroed every frame because computePitchMatrixRow only adds to it; quiet frames therefore
        // keep a zero row.
        std::fill(row, row + TRPitchMatrixColumnCount, 0.0f);
        const double time = frame * kFrameTime;
        const double centre = settings.sampleRate * time;
        float energy = 0.0f;
        if (levelCount > 0) {
            const int64_t levelFrame = std::clamp<int64_t>(static_cast<int64_t>(time * settings.frameRate), 0, levelCount - 1);
            // The level curve is read at its own rate: frame 10 (0.2 s) reads entry 88 at 441 Hz,
            // clamped to the last entry past its end. The rate ratio sampleRate / 44100 scales the
            // resampling steps so each column keeps its frequency at other sample rates.
            if (levelCurve[levelFrame] > threshold)
                energy = TRDetection_computePitchMatrixRow(std::span(row, TRPitchMatrixColumnCount), samples, window, centre,
                                                           settings.sampleRate / 44100.0, autocorrelation);
        }
        // An empty level curve leaves energy 0, which is never above threshold², so every list
        // stays empty.
        if (energy > threshold * threshold) {
            const float largest = pickPeaks(row, frame, settings.octaveWeight, peaks);
            // Walking backward keeps removals from shifting peaks not yet visited; the floor is a
            // share of the weighted largest from pickPeaks.
            for (int32_t index = peaks->getCount() - 1; index >= 0; index--) {
                TRPitchMatrixPeak* peak = peakAt(peaks, index);
                const bool outside = settings.usesLimits && ((highColumn >= 0 && peak->getColumn() > highColumn) ||
                                                             (lowColumn >= 0 && peak->getColumn() < lowColumn));
                if (outside || peak->getValue() < largest * settings.relativeFloor)
                    peaks->removeObjectAtIndex(index);
            }
            peaks->sortUsingFunction(&TRPitchMatrixPeak::compareByValue, nullptr);
            while (peaks->getCount() > TRPitchMatrixMaximumPeaks)
                peaks->removeLastObject();
            QFList* rest = QFNew<QFList>();
            // Peaks past the fourth move to rest in their order, each taken from the end and
            // inserted at the front, so only the four strongest are evaluated.
            while (peaks->getCount() > TRPitchMatrixEvaluatedPeaks) {
                rest->insertObjectAtIndex(peaks->getLastObject(), 0);
                peaks->removeLastObject();
            }
            TRDetection_evaluatePeakPeriodicity(settings.lowestPeriodCount, settings.highestPeriodCount, settings.samplesPerPeriod,
                                                settings.octaveFactor, samples, work, centre, settings.sampleRate, peaks);
            // The four are re-sorted by their evaluated values, and the rest follow after them in
            // their row-value order, whatever their values.
            peaks->sortUsingFunction(&TRPitchMatrixPeak::compareByValue, nullptr);
            peaks->addObjectsFromList(rest);
            rest->release();
        }
        // Progress climbs from 0.1 toward 0.3. With 1000 frames it grows 0.0002 per frame and is
        // posted about every 51 frames; frame 0 never posts, since 0.1 does not exceed 0.11.
        const auto progress = static_cast<float>(frame * progressStep * 0.2 + 0.1);
        if (progress > lastProgress + 0.01f) {
            postProgress(progress);
            lastProgress = progress;
        }
    }
}
