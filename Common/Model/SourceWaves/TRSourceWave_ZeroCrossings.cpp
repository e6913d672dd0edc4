// Where a note may start: at a zero crossing of the first channel, so a cut makes no click.
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Times this close to the start snap to the start itself.
constexpr double kStartTolerance = 0.0001;
// The search reaches this share of a period to either side.
constexpr double kReachPerPeriod = 0.7;
// Samples read beyond the reach on either side.
constexpr int64_t kReadMargin = 100;
// A damaged period curve must not make the search read without bound: at most a second of samples.
constexpr double kLongestReachSeconds = 1.0;

struct Candidate {
    int64_t index;
    bool isCrossing;
};

} // namespace

double TRSourceWave::snapTimeToZeroCrossing(double t)
{
    if (t < kStartTolerance)
        return 0.0;
    if (!_periodCurve || !_soundFile || !(_sampleRate > 0.0) || !std::isfinite(t))
        return t;
    const int32_t curveFrames = _periodCurve->getLength() / static_cast<int32_t>(sizeof(float));
    const int64_t sampleCount = _soundFile->getSampleCount();
    const double centrePosition = std::floor(t * _sampleRate + 0.5);
    if (curveFrames < 1 || !(centrePosition < static_cast<double>(sampleCount)))
        return t;
    const auto centre = static_cast<int64_t>(centrePosition);

    const double framePosition = t * _frameRate + 0.5;
    const int32_t frame = static_cast<int32_t>(std::clamp(framePosition, 0.0, static_cast<double>(std::min(_frameCount, curveFrames - 1))));
    _periodCurve->lockBytes();
    const float period = static_cast<const float*>(_periodCurve->bytes())[frame];
    _periodCurve->unlockBytes();
    // A period from the file that is not a length, or longer than the file, narrows the
    // search to the samples there are.
    const double longest = std::min(kLongestReachSeconds * _sampleRate, static_cast<double>(sampleCount));
    double wanted = 0.0;
    if (std::isnan(period) || std::isinf(period))
        wanted = longest;
    else if (period > 0.0f)
        wanted = std::min(static_cast<double>(period) * kReachPerPeriod, longest);
    const auto reach = static_cast<int64_t>(wanted);

    const int64_t bufferStart = std::max<int64_t>(0, centre - reach - kReadMargin);
    const int64_t bufferEnd = std::min<int64_t>(sampleCount, centre + reach + kReadMargin);
    std::vector<float> samples(static_cast<size_t>(bufferEnd - bufferStart), 0.0f);
    _soundFile->getSamples(samples.data(), 0, static_cast<int32_t>(bufferStart), static_cast<int32_t>(bufferEnd - bufferStart));
    auto magnitude = [&](int64_t index) { return std::fabs(samples[static_cast<size_t>(index - bufferStart)]); };
    auto sample = [&](int64_t index) { return samples[static_cast<size_t>(index - bufferStart)]; };

    // Forward: of a crossing pair the quieter sample, the earlier when equal.
    Candidate forward { centre, false };
    const int64_t forwardEnd = std::min<int64_t>(sampleCount - 1, centre + reach);
    for (int64_t k = centre + 1; k <= forwardEnd; k++) {
        if (sample(k - 1) * sample(k) <= 0.0f) {
            forward = { magnitude(k) < magnitude(k - 1) ? k : k - 1, true };
            break;
        }
        if (magnitude(k) < magnitude(forward.index))
            forward.index = k;
    }
    // Backward: of a crossing pair the quieter sample, the later when equal.
    Candidate backward { centre, false };
    const int64_t backwardEnd = std::max<int64_t>(0, centre - reach);
    for (int64_t k = centre - 1; k >= backwardEnd; k--) {
        if (sample(k) * sample(k + 1) <= 0.0f) {
            backward = { magnitude(k) < magnitude(k + 1) ? k : k + 1, true };
            break;
        }
        if (magnitude(k) < magnitude(backward.index))
            backward.index = k;
    }

    int64_t chosen = backward.index;
    if (forward.isCrossing) {
        if (!backward.isCrossing || std::llabs(forward.index - centre) < std::llabs(backward.index - centre))
            chosen = forward.index;
    } else if (!backward.isCrossing && magnitude(backward.index) > magnitude(forward.index)) {
        chosen = forward.index;
    }
    return static_cast<double>(chosen) / _sampleRate;
}
