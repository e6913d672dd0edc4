// The per-frame curves made on demand: the level (energy), the silence mask and the depth of
// the pitch's periodic modulation (vibrato) over the voiced stretches.
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Detection/TRDetectionCurves.h"
#include "Common/Model/Detection/TRDetectionKernels.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace {

constexpr float kLevelSmoothing = 5.0f;
constexpr double kSilenceMinimumLength = 0.025;
constexpr float kUnvoicedWeight = 0.000001f;
// A voiced stretch shorter than this does not separate two gaps (seconds).
constexpr double kShortestVoicedRun = 0.35;
// The pitch's slow course is smoothed over this many frames at 441 per second.
constexpr double kTrendFrames = 80.0;
// Windows of 512 frames every 23 ms; modulation periods of 40 to 109 frames count.
constexpr double kWindowStep = 0.023;
constexpr int32_t kWindowLength = 512;
constexpr int32_t kShortestPeriod = 40;
constexpr int32_t kLongestPeriod = 109;
constexpr int32_t kMostMaxima = 100;
constexpr double kEnergyFloor = 0.000001;

QFData* newCurveOfFloats(int32_t count)
{
    QFData* curve = QFNew<QFData>();
    curve->setLength(count * static_cast<int32_t>(sizeof(float)));
    curve->setByteSwapElementSize(QFSwapKindFloat32);
    return curve;
}

int32_t floatCount(QFData* data)
{
    return data ? data->getLength() / static_cast<int32_t>(sizeof(float)) : 0;
}

/** The floats of a curve, as many as it holds up to the count, zeros after. */
std::vector<float> floatsOfCurve(QFData* curve, int32_t count)
{
    std::vector<float> values(static_cast<size_t>(count), 0.0f);
    const int32_t available = std::min(count, floatCount(curve));
    if (available > 0) {
        curve->lockBytes();
        std::copy_n(static_cast<const float*>(curve->bytes()), available, values.begin());
        curve->unlockBytes();
    }
    return values;
}

/** Unvoiced runs as (last voiced frame before, first voiced frame after): -1 and the count
 *  where the run reaches an end. A voiced run too short to count joins its gaps. */
std::vector<std::pair<int32_t, int32_t>> unvoicedGaps(const std::vector<float>& weights, int32_t shortestRun)
{
    std::vector<std::pair<int32_t, int32_t>> gaps;
    const auto count = static_cast<int32_t>(weights.size());
    int32_t f = 0;
    while (f < count) {
        if (weights[static_cast<size_t>(f)] > kUnvoicedWeight) {
            f++;
            continue;
        }
        const int32_t before = f - 1;
        while (f < count && !(weights[static_cast<size_t>(f)] > kUnvoicedWeight))
            f++;
        if (!gaps.empty() && before - gaps.back().second + 1 < shortestRun)
            gaps.back().second = f;
        else
            gaps.emplace_back(before, f);
    }
    return gaps;
}

/** The largest autocorrelation maximum of the window at the modulation periods, relative to
 *  the window's energy. */
float windowModulation(std::span<const float> window, std::vector<float>& work)
{
    double energy = 0.0;
    for (float value : window)
        energy += static_cast<double>(value) * value;
    TRDetection_autocorrelate(work.data(), window.data(), kWindowLength);
    std::vector<double> maxima;
    auto lag = [&](int32_t k) { return 0.5 * (static_cast<double>(work[static_cast<size_t>(k)]) + work[static_cast<size_t>(kWindowLength - k)]); };
    for (int32_t k = kShortestPeriod; k <= kLongestPeriod && static_cast<int32_t>(maxima.size()) < kMostMaxima; k++) {
        const double value = lag(k);
        if (value > lag(k - 1) && value >= lag(k + 1))
            maxima.push_back(value);
    }
    if (maxima.empty())
        return 0.0f;
    const double largest = *std::max_element(maxima.begin(), maxima.end());
    return static_cast<float>(largest / kWindowLength / std::max(energy / kWindowLength, kEnergyFloor));
}

} // namespace

QFData* TRSourceWave::getEnergyCurve()
{
    if (_levelCurveValid || !_soundFile || !(_frameRate > 0.0) || !(_sampleRate > 0.0))
        return _levelCurve;
    const int32_t frames = _frameCount + 1;
    // A curve the segments already read keeps its object; only a missing or short one is replaced.
    if (floatCount(_levelCurve) < frames) {
        QFRelease(_levelCurve);
        _levelCurve = newCurveOfFloats(frames);
    }
    _levelCurve->lockBytes();
    TRDetection_computeLevelCurve(this, {}, std::span<float>(static_cast<float*>(_levelCurve->bytes()), static_cast<size_t>(frames)),
                                  kLevelSmoothing, _sampleRate, _frameRate);
    _levelCurve->unlockBytes();
    _levelCurveValid = true;
    return _levelCurve;
}

QFData* TRSourceWave::getSilenceCurve()
{
    if (_silenceCurve || !(_frameRate > 0.0))
        return _silenceCurve;
    QFData* levels = getEnergyCurve();
    if (!levels)
        return nullptr;
    const int32_t frames = _frameCount + 1;
    const std::vector<float> values = floatsOfCurve(levels, frames);
    _silenceCurve = newCurveOfFloats(frames);
    _silenceCurve->lockBytes();
    TRDetection_findSilenceRegions(nullptr, std::span<float>(static_cast<float*>(_silenceCurve->bytes()), static_cast<size_t>(frames)),
                                   values, kSilenceMinimumLength, _detectParameters->getSilenceNoteLimit() * _meanPeakLevel,
                                   _frameRate);
    _silenceCurve->unlockBytes();
    return _silenceCurve;
}

QFData* TRSourceWave::getModulationCurve()
{
    if (_modulationCurve || !(_frameRate > 0.0) || !_pitchCurve || !_pitchWeightCurve)
        return _modulationCurve;
    const int32_t frames = _frameCount + 1;
    std::vector<float> pitch = floatsOfCurve(_pitchCurve, frames);
    const std::vector<float> weights = floatsOfCurve(_pitchWeightCurve, frames);
    const auto gaps = unvoicedGaps(weights, static_cast<int32_t>(kShortestVoicedRun * _frameRate));

    // The pitch runs straight across each gap, so a gap adds no modulation of its own.
    for (const auto& [before, after] : gaps) {
        const float from = before >= 0 ? pitch[static_cast<size_t>(before)] : (after < frames ? pitch[static_cast<size_t>(after)] : 0.0f);
        const float to = after < frames ? pitch[static_cast<size_t>(after)] : from;
        for (int32_t f = before + 1; f < after; f++)
            pitch[static_cast<size_t>(f)] = from + (to - from) * static_cast<float>(f - before) / static_cast<float>(after - before);
    }

    // What stays after the slow course is taken away is the modulation.
    const double trend = kTrendFrames * _frameRate / kFrameRate;
    std::vector<float> smooth = pitch;
    if (trend >= 1.0)
        TRSmoothCurve(frames, smooth.data(), static_cast<float>(std::exp(-2.5 / trend)), 1, 0.0f, 0.0f, true);
    for (size_t f = 0; f < pitch.size(); f++)
        pitch[f] -= smooth[f];

    const int32_t step = std::max(1, static_cast<int32_t>(_frameRate * kWindowStep));
    const int32_t windows = (frames - 1) / step + 1;
    std::vector<float> windowValues(static_cast<size_t>(windows), 0.0f);
    std::vector<float> window(kWindowLength);
    std::vector<float> work(2 * kWindowLength + 1);
    for (int32_t w = 0; w < windows; w++) {
        const int32_t first = w * step - kWindowLength / 2;
        for (int32_t k = 0; k < kWindowLength; k++) {
            const int32_t f = first + k;
            window[static_cast<size_t>(k)] = f >= 0 && f < frames ? pitch[static_cast<size_t>(f)] : 0.0f;
        }
        windowValues[static_cast<size_t>(w)] = windowModulation(window, work);
    }

    _modulationCurve = newCurveOfFloats(frames);
    _modulationCurve->lockBytes();
    auto* values = static_cast<float*>(_modulationCurve->bytes());
    for (int32_t f = 0; f < frames; f++)
        values[f] = windowValues[static_cast<size_t>(std::min(f / step, windows - 1))];
    for (const auto& [before, after] : gaps) {
        for (int32_t f = before + 1; f < after; f++)
            values[f] = 0.0f;
    }
    _modulationCurve->unlockBytes();
    return _modulationCurve;
}
