// The note detection pipeline of a source wave: from the sound file's samples to the per-frame
// curves, the separation candidates, the mean pitch, the material statistics and decisions
// and the automatic parameters; and the detection run around it.
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Detection/TRBestPitchSearch.h"
#include "Common/Model/Detection/TRDetectionCurves.h"
#include "Common/Model/Detection/TRDetectionKernels.h"
#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/Detection/TRMainPitchRange.h"
#include "Common/Model/Detection/TRPeriodTracking.h"
#include "Common/Model/Detection/TRPitchMatrix.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Detection/TRRegionFinding.h"
#include "Common/Model/Detection/TRSeparationCandidates.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFAudio/DSP/QFFastFourierTransformer.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

namespace {

// Both _analyseSamples and detect refuse a sample rate below this. The tests are written as !(rate
// >= limit), so a not-a-number rate is refused as well.
constexpr double kLowestSampleRate = 8000.0;
// A frame counts as voiced only where its pitch weight is strictly greater than this. Zero and
// not-a-number weights fail every "greater than" test in this file, so they count as unvoiced.
constexpr float kVoicedWeight = 0.000001f;
// Each sample is clamped to plus or minus this value before any filtering. A sample of 25000
// becomes 10000.
constexpr float kLargestSample = 10000.0f;
// Frame curves are QFData of at most INT32_MAX bytes.
constexpr int64_t kMostFrames = INT32_MAX / static_cast<int64_t>(sizeof(float)) - 1;

// Posts the notification at once (QFPostNow), with the wave as sender and the value under the
// "progress" key. A run posts rising values from 0.05 up to 0.95.
void postProgress(QFObject* sender, float value)
{
    QFDictionary* info = QFDictionary::createWithObjectsAndKeys(QFNumber::createWithFloat(value), QFSTR("progress"));
    QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(QFSTR("QFCodingProgressNotification"), sender, info, QFPostNow);
}

// The cast is not checked, so the list must hold a detection region at that index.
TRDetectionRegion* regionAt(QFList* list, int32_t index)
{
    return static_cast<TRDetectionRegion*>(list->getObjectAtIndex(index));
}

// The cast is not checked, so the list must hold a raw note separation at that index.
TRRawNoteSeparation* separationAt(QFList* list, int32_t index)
{
    return static_cast<TRRawNoteSeparation*>(list->getObjectAtIndex(index));
}

// The list goes to QFAutorelease, so none of the scratch lists of the run is released by hand.
QFList* newAutoreleasedList()
{
    return QFAutorelease(QFNew<QFList>());
}

// Builds one new list from every object of the given lists, in the order the lists are given. It
// then sorts that list by start, so the stages below can walk regions of several kinds in time
// order. Each call makes a fresh list.
QFList* joinedByStart(std::initializer_list<QFList*> lists)
{
    QFList* joined = newAutoreleasedList();
    for (QFList* list : lists)
        joined->addObjectsFromList(list);
    joined->sortUsingFunction(&TRDetectionRegion::compareByStart, nullptr);
    return joined;
}

// The five frame curves, locked for the run and unlocked however it ends.
class LockedCurves {
public:
    // Locks every curve in the order given. None of them may be null, because lockBytes is called
    // on each one without a check.
    explicit LockedCurves(std::initializer_list<QFData*> curves) : _curves(curves)
    {
        for (QFData* curve : _curves)
            curve->lockBytes();
    }
    // Runs on every exit from the enclosing scope, early returns and unwinding C++ exceptions
    // included. The spans taken through floatsOf are valid only while this object lives.
    ~LockedCurves()
    {
        for (QFData* curve : _curves)
            curve->unlockBytes();
    }
    // Copying is deleted so that no curve can be unlocked twice by two copies of the lock.
    LockedCurves(const LockedCurves&) = delete;
    LockedCurves& operator=(const LockedCurves&) = delete;

private:
    std::vector<QFData*> _curves;
};

// Views the curve's bytes as count floats without copying them. The view is valid only while the
// curve is locked and holds at least count floats; _analyseSamples checks that length before it
// takes the views.
std::span<float> floatsOf(QFData* curve, size_t count)
{
    return { static_cast<float*>(curve->bytes()), count };
}

// The frame-curve scratch of this thread goes when the run ends, however it ends.
struct CurveScratchRelease {
    // This object is declared after the early refusals in _analyseSamples, so the scratch buffers
    // are freed on every later exit from the run, successful or not.
    ~CurveScratchRelease() { TRFreeCurveScratchBuffers(); }
};

// The cookbook low shelf at -18 dB, forward and backward.
void lowShelf(std::span<const float> input, std::span<float> output, double frequency, float quality, double sampleRate)
{
    // An empty input returns here, so TRShelvingFilter is never called with a count of zero.
    if (input.empty())
        return;
    // The corner frequency is capped at half the sample rate. At 8000 Hz a requested 5000 Hz
    // becomes 4000 Hz. The conditioning call passes the same span as input and output, so the
    // filter runs in place there.
    TRShelvingFilter(static_cast<int32_t>(input.size()), input.data(), output.data(), nullptr, -18.0f,
                     static_cast<float>(std::min(frequency, sampleRate / 2.0)), quality, static_cast<float>(sampleRate));
}

// How steadily the harmonics keep their phases from one period to the next in the note regions.
float measurePhaseCoherence(QFList* noteRegions, std::span<const float> samples, std::span<const float> periods,
                            std::span<const float> weights, double sampleRate, double frameRate)
{
    // The number of values in each transform. Each region fills 2 * kSize values, so that a second
    // transform starting one period later still lies inside the buffer.
    constexpr int32_t kSize = 512;
    // The transformer is released when the function returns.
    QFScopedRelease<QFFastFourierTransformer> transformer(new QFFastFourierTransformer);
    transformer->initWithSize(kSize);
    // This is the sample step at rates of 88000 Hz and above. At 96000 Hz, 96000 / 44000 = 2.18
    // truncates to 2, so every second sample is read. Below 88000 Hz the step is 1.
    const auto decimation = std::max<int64_t>(1, static_cast<int64_t>(sampleRate / 44000.0));
    // The frame count is taken from the shorter of the two curves, so every frame index below
    // stays in range for both.
    const auto frameCount = static_cast<int64_t>(std::min(periods.size(), weights.size()));
    const auto sampleCount = static_cast<int64_t>(samples.size());
    std::vector<float> values(2 * kSize);
    std::vector<float> correlation(4 * kSize + 1);
    std::vector<float> first(kSize), second(kSize);
    double power = 0.0;
    double weighted = 0.0;
    // Each note region adds energy and phase spread to the same two sums. The measure is therefore
    // one value for the whole file, weighted toward loud regions.
    for (int32_t r = 0; r < noteRegions->getCount(); r++) {
        TRDetectionRegion* region = regionAt(noteRegions, r);
        // Region times in seconds become frame indexes in the range 0 to frameCount, and to is
        // never below from. An empty or reversed region therefore scans no frame and is skipped.
        const auto from = std::clamp<int64_t>(static_cast<int64_t>(region->getStart() * frameRate), 0, frameCount);
        const auto to = std::clamp<int64_t>(static_cast<int64_t>(region->getEnd() * frameRate), from, frameCount);
        int64_t frame = -1;
        // Starting just below zero lets a region whose weights are all zero still pick its first
        // frame. Only an empty range, or one with no weight of zero or more, leaves frame at -1.
        float strongest = -0.000001f;
        for (int64_t k = from; k < to; k++) {
            if (weights[static_cast<size_t>(k)] > strongest) {
                strongest = weights[static_cast<size_t>(k)];
                frame = k;
            }
        }
        if (frame < 0)
            continue;
        // The period is taken in samples at the region's strongest frame. Values below 1,
        // not-a-number values and absurdly long periods skip the region.
        const double period = periods[static_cast<size_t>(frame)];
        if (!(period >= 1.0 && period < 1.0e7))
            continue;
        // The region's length is converted to samples and must cover at least four periods. For
        // example, 100 frames at 441 frames per second and 44100 Hz give 10000 samples, which is
        // enough for periods up to 2499 samples.
        const auto length = static_cast<int64_t>(static_cast<double>(to - from) / frameRate * sampleRate);
        if (length < static_cast<int64_t>(4.0 * (period + 0.5)))
            continue;
        // The factor doubles until the rounded period, divided by it with integer division, fits
        // in kSize. A period of 1500 samples gives 1500, then 750, then 375, so the factor is 4.
        int64_t factor = 1;
        while (std::lround(period) / factor > kSize)
            factor *= 2;
        // Input samples advanced per value. With a factor of 4 and a decimation of 2, each value
        // is 8 samples apart.
        const double step = static_cast<double>(factor * decimation);
        // Reading starts kSize steps before the strongest frame, so that frame falls near the
        // middle of the 2 * kSize values. At the start of the file the position is clamped to 0.
        double position = std::max(0.0, static_cast<double>(frame) / frameRate * sampleRate - kSize * step);
        std::fill(values.begin(), values.end(), 0.0f);
        // w stretches the step by the local period relative to the reference period. A note whose
        // pitch glides is resampled so that each of its periods spans about the same number of
        // values.
        double w = 1.0;
        bool follows = true;
        for (int32_t k = 0; k < 2 * kSize; k++) {
            const auto index = static_cast<int64_t>(position);
            // When the samples run out, the remaining values keep the zeros written by the fill
            // above.
            if (index >= sampleCount)
                break;
            values[static_cast<size_t>(k)] = samples[static_cast<size_t>(index)];
            // Following stops for the rest of the window at the first non-positive period, or
            // where neighbouring frames differ by a ratio of 1.1 or more. From then on w keeps its
            // last value.
            if (follows) {
                const double at = position / sampleRate * frameRate;
                const auto f0 = std::clamp<int64_t>(static_cast<int64_t>(at), 0, frameCount - 1);
                const int64_t f1 = std::min(f0 + 1, frameCount - 1);
                const double p0 = periods[static_cast<size_t>(f0)];
                const double p1 = periods[static_cast<size_t>(f1)];
                if (!(p0 > 0.0 && p1 > 0.0) || std::max(p0, p1) / std::min(p0, p1) >= 1.1)
                    follows = false;
                else
                    w = (p0 + (p1 - p0) * (at - static_cast<double>(f0))) / period;
            }
            position += step * w;
        }
        // The autocorrelation is taken over all 2 * kSize values and written into the 4 * kSize +
        // 1 floats of correlation.
        TRDetection_autocorrelate(correlation.data(), values.data(), 2 * kSize);
        // g is the expected lag in values. A period of 1500 samples with a step of 4 gives g =
        // 375, so lags from 337 to 412 are searched. If no correlation there is positive, the lag
        // stays at g.
        const auto g = static_cast<int32_t>(period / step);
        int32_t lag = g;
        float best = 0.0f;
        for (int32_t l = static_cast<int32_t>(0.9 * g); l <= static_cast<int32_t>(1.1 * g) && l < kSize; l++) {
            if (l >= 0 && correlation[static_cast<size_t>(l)] > best) {
                best = correlation[static_cast<size_t>(l)];
                lag = l;
            }
        }
        // Keeping the lag within 0 to kSize leaves kSize values after values + lag for the second
        // transform.
        lag = std::clamp(lag, 0, kSize);
        // The second transform starts one measured period after the first. For a steady tone, each
        // harmonic then shows nearly the same phase in both.
        transformer->forwardTransform(first.data(), values.data());
        transformer->forwardTransform(second.data(), values.data() + lag);
        // Bins 1 to 63 are compared and the DC bin is skipped. Real and imaginary parts are read
        // interleaved at 2 * bin and 2 * bin + 1.
        for (int32_t bin = 1; bin < 64; bin++) {
            const float re1 = first[static_cast<size_t>(2 * bin)], im1 = first[static_cast<size_t>(2 * bin + 1)];
            const float re2 = second[static_cast<size_t>(2 * bin)], im2 = second[static_cast<size_t>(2 * bin + 1)];
            double phase1 = std::atan2(im1, re1);
            double phase2 = std::atan2(im2, re2);
            // The smaller phase is raised by 2π so that the difference never exceeds π. With
            // phases 3.0 and -3.0 the difference is 6.0; the -3.0 becomes 3.28, and the difference
            // is 0.28.
            if (std::abs(phase1 - phase2) > std::numbers::pi)
                (phase1 < phase2 ? phase1 : phase2) += 2.0 * std::numbers::pi;
            // Each bin's phase difference is weighted by the combined energy of both transforms,
            // so weak bins hardly move the mean.
            const double energy = re1 * re1 + im1 * im1 + re2 * re2 + im2 * im2;
            power += energy;
            weighted += energy * std::abs(phase1 - phase2);
        }
    }
    // The result is the inverse of ten times the energy-weighted mean phase difference. A mean of
    // 0.1 radian gives 1.0, and 0.2 gives 0.5. When there is no energy, no spread or a non-finite
    // sum, 0.1 is returned.
    if (power > 0.0 && weighted > 0.0 && std::isfinite(weighted))
        return static_cast<float>(1.0 / ((weighted / power) * 10.0));
    return 0.1f;
}

// Runs a stage of the detection: a raise or running out of memory ends it unsucceeded, with a
// log line, never out of the run.
template <typename Stage>
bool runDetectionStage(Stage&& stage)
{
    // Stays false unless the stage returns normally. Its result passes through unchanged, so a
    // stage that fails by returning false is reported the same way as one that throws.
    bool succeeded = false;
    // QFGuard runs the first function; the second one receives a QFException raised inside it. An
    // out-of-memory error is caught within the guarded function itself, so neither kind of failure
    // leaves this call.
    QFGuard(
        [&] {
            try {
                succeeded = stage();
            } catch (const std::bad_alloc&) {
                QFLog("Detection ran out of memory.");
            }
        },
        [&](QFException* exception) {
            // The exception is logged and the stage counts as failed.
            exception->log();
            succeeded = false;
        });
    return succeeded;
}

} // namespace

// Reads the whole sound file through the read windows into one mono buffer, then hands that buffer
// to _analyseSamples inside a guarded stage.
bool TRSourceWave::runDetectionPipeline()
{
    if (!_soundFile) {
        QFLog("Detection needs the sound file of the source wave.");
        return false;
    }
    return runDetectionStage([&] {
        // The mono mix through the read windows.
        const int64_t count = std::max(0, _sampleCount);
        // The buffer holds 100 zeroed floats beyond the samples. Only the first count floats are
        // passed on to the analysis.
        std::vector<float> mono(static_cast<size_t>(count) + 100, 0.0f);
        // Only a two-channel file is mixed. A file with any other channel count is analysed from
        // channel 0 alone.
        const bool stereo = _soundFile->getChannelCount() == 2;
        QFAudioIndexFifo* left = getLeftSampleBuffer();
        QFAudioIndexFifo* right = stereo ? getRightSampleBuffer() : nullptr;
        // The windows are needed only when there are samples. With a count of 0 the loop does not
        // run and the analysis receives an empty span.
        if (count > 0 && (!left || (stereo && !right))) {
            QFLog("Detection found no memory for the read windows.");
            return false;
        }
        // The file is read in chunks of kReadWindowSize samples. Each chunk is copied out of the
        // windows right after it is read, before the next read writes into them again.
        for (int64_t start = 0; start < count; start += kReadWindowSize) {
            const auto length = static_cast<int32_t>(std::min<int64_t>(kReadWindowSize, count - start));
            const auto first = static_cast<int32_t>(start);
            const bool read = _soundFile->readSamplesIntoWindow(left, 0, first, length)
                              && (!stereo || _soundFile->readSamplesIntoWindow(right, 1, first, length));
            if (!read) {
                QFLog("Sound File reading failed!");
                return false;
            }
            for (int32_t i = first; i < first + length; i++) {
                // The window buffers are indexed with i & mask, so the absolute sample index wraps
                // into the window.
                const float l = left->buffer[i & left->mask];
                // A stereo frame becomes the mean of its two channels: 0.6 and 0.2 give 0.4.
                mono[static_cast<size_t>(i)] = stereo ? (l + right->buffer[i & right->mask]) * 0.5f : l;
            }
        }
        postProgress(this, 0.05f);
        // Only a float file can hold values beyond ±1. _fullScaleChecked is set after the first
        // run whatever the format, so later runs skip the scan and leave the flag false.
        _exceedsFullScale = false;
        if (_soundFile->getCanonicalSampleFormat() == QFAudioSampleFloat32 && !_fullScaleChecked) {
            for (int64_t i = 0; i < count; i++) {
                if (mono[static_cast<size_t>(i)] > 1.0f || mono[static_cast<size_t>(i)] < -1.0f) {
                    _exceedsFullScale = true;
                    break;
                }
            }
        }
        _fullScaleChecked = true;
        // The analysis rewrites this buffer in place.
        return _analyseSamples(std::span<float>(mono.data(), static_cast<size_t>(count)));
    });
}

// Runs the analysis on samples the caller supplies, at most _sampleCount of them. They are copied
// first because _analyseSamples rewrites its input and this span is const.
bool TRSourceWave::runDetectionPipelineOnSamples(std::span<const float> samples)
{
    return runDetectionStage([&] {
        const int64_t count = std::min<int64_t>(std::max(0, _sampleCount), static_cast<int64_t>(samples.size()));
        std::vector<float> mono(static_cast<size_t>(count) + 100, 0.0f);
        std::copy(samples.begin(), samples.begin() + count, mono.begin());
        postProgress(this, 0.05f);
        return _analyseSamples(std::span<float>(mono.data(), static_cast<size_t>(count)));
    });
}

// Turns mono samples into the wave's frame curves, separation lists, statistics and decisions. The
// stages run in a fixed order because each reads what an earlier one wrote: the levels, the main
// pitch, the regions, the candidates and the periods.
bool TRSourceWave::_analyseSamples(std::span<float> samples)
{
    const auto count = static_cast<int64_t>(samples.size());
    if (!(_sampleRate >= kLowestSampleRate) || !std::isfinite(_sampleRate)) {
        QFLog("Detection refuses the sample rate %g Hz: it needs %g Hz or more.", _sampleRate, kLowestSampleRate);
        return false;
    }
    // The frame curves hold _frameCount + 1 floats, so _frameCount must stay below kMostFrames.
    // The message gives the largest accepted count.
    if (!(_frameRate > 0.0) || _frameCount < 0 || _frameCount >= kMostFrames) {
        QFLog("Detection needs a detected wave of %lld frames or fewer.", static_cast<long long>(kMostFrames - 1));
        return false;
    }
    CurveScratchRelease scratchRelease;
    const double sampleRate = _sampleRate;
    const double frameRate = _frameRate;
    const double duration = _duration;
    // Every frame curve is indexed from 0 to _frameCount, both ends included.
    const auto frames = static_cast<size_t>(_frameCount) + 1;
    // If any one of the four curves is missing or too short, allocateFrameCurves is called before
    // the spans below are taken over their bytes.
    for (QFData* curve : { _periodCurve, _pitchCurve, _levelCurve, _pitchWeightCurve })
        if (!curve || static_cast<size_t>(curve->getLength()) < frames * sizeof(float))
            allocateFrameCurves();
    // The peak amplitude curve is made here, one float per frame with float byte swapping, when it
    // is missing or too short.
    if (!_peakAmplitudeCurve || static_cast<size_t>(_peakAmplitudeCurve->getLength()) < frames * sizeof(float)) {
        QFData* curve = QFData::createWithLength(static_cast<int32_t>(frames * sizeof(float)));
        curve->setByteSwapElementSize(QFSwapKindFloat32);
        setPeakAmplitudeCurve(curve);
    }

    // Working storage; the curves stay locked to the end of the run.
    QFList* noteRegions = newAutoreleasedList();
    QFList* boundedPeaks = newAutoreleasedList();
    // The curves are locked only after all of them exist. The five spans below point into the
    // locked bytes until the run's scope ends.
    LockedCurves locked { _periodCurve, _pitchCurve, _levelCurve, _pitchWeightCurve, _peakAmplitudeCurve };
    std::span<float> periods = floatsOf(_periodCurve, frames);
    std::span<float> pitches = floatsOf(_pitchCurve, frames);
    std::span<float> levels = floatsOf(_levelCurve, frames);
    std::span<float> weights = floatsOf(_pitchWeightCurve, frames);
    std::span<float> peakAmplitudes = floatsOf(_peakAmplitudeCurve, frames);
    // The silence search writes this mask. A zero marks a silent frame, and any other value marks
    // sound when candidates are checked further down.
    std::vector<float> soundMask(frames, 1.0f);
    // Not-a-number and infinite samples enter the analysis as silence, and samples far beyond
    // full scale are held where the filters and sums of squares cannot overflow.
    for (float& sample : samples)
        sample = std::isfinite(sample) ? std::clamp(sample, -kLargestSample, kLargestSample) : 0.0f;

    // Conditioning, level, mean peak level and the spectral median.
    lowShelf(samples, samples, 25.0, 0.7f, sampleRate);
    // The level curve is computed from the conditioned samples with a smoothing of 10 and written
    // straight into the wave's level curve.
    TRDetection_computeLevelCurve(this, samples, levels, 10.0f, sampleRate, frameRate);
    std::vector<float> smoothedLevel(levels.begin(), levels.end());
    // The smoothing works on a copy, so levels stays unsmoothed. Its coefficient is exp(-1/24),
    // about 0.959 per frame.
    TRSmoothCurve(static_cast<int32_t>(frames), smoothedLevel.data(), static_cast<float>(std::exp(-1.0 / 24.0)), TRCurveEdgeZero, 0.0f,
                  0.0f, true);
    QFList* levelPeaks = newAutoreleasedList();
    // The floor of 0.001 keeps the thresholds built from the mean peak positive, and keeps the
    // divisions by it finite, even for a silent file.
    _meanPeakLevel = std::max(TRDetection_findMeanPeakLevel(smoothedLevel, levelPeaks, frameRate), 0.001f);
    const float meanPeak = _meanPeakLevel;
    // This uses the level peaks just found by the previous call.
    const double spectralMedian = TRDetection_findSpectralMedianFrequency(samples, levelPeaks, sampleRate);
    postProgress(this, 0.1f);

    // The pitch matrix's peaks.
    TRPitchMatrixPeakSettings settings;
    // A low limit of -1 means the parameters set no pitch limits. The search then spans 0 to 20000
    // Hz and usesLimits keeps its default.
    if (_detectParameters->getLowPitchLimit() != -1.0f) {
        settings.usesLimits = true;
        settings.lowLimit = _detectParameters->getLowPitchLimit();
        settings.highLimit = _detectParameters->getHighPitchLimit();
    } else {
        settings.lowLimit = 0.0;
        settings.highLimit = 20000.0;
    }
    // The pitch matrix has one frame per 0.02 s whatever the frame rate: a 3 s file gives 150 of
    // them.
    const auto pitchFrames = static_cast<int32_t>(duration / 0.02);
    settings.levelThreshold = meanPeak * 0.02f;
    settings.frameCount = pitchFrames;
    settings.sampleRate = sampleRate;
    settings.frameRate = frameRate;
    QFList* peakLists = newAutoreleasedList();
    // One scratch buffer of 3096 floats serves both the matrix build and the insertion of peaks
    // near the main pitch.
    std::vector<float> work(3096);
    TRDetection_buildPitchMatrixPeaks(samples, levels, peakLists, settings, work);

    // Main pitch range, weighting and the best-pitch regions.
    const TRMainPitchRange range = TRDetection_findMainPitchRange(peakLists, pitchFrames, 0.25);
    const double mainPitch = range.mainPitch;
    // This is a provisional value. It is replaced at the end of the run by the weighted mean of
    // the voiced frames, if any frame is voiced.
    _meanPitchFrequency = static_cast<float>(mainPitch);
    TRDetection_weightPeaksByMainPitch(peakLists, pitchFrames, mainPitch, 1.05, 0.1, 200.0, range.upperPeak, range.lowerHalfHeightBound);
    TRDetection_insertPeaksNearMainPitch(peakLists, pitchFrames, mainPitch, range.narrowUpperBound, range.narrowLowerBound, samples, 172.0,
                                         2.0, 6.0, work, sampleRate);
    TRDetection_findPitchRegions(noteRegions, peakLists, boundedPeaks, pitchFrames, mainPitch, range.upperPeak, meanPeak * 0.04f, samples,
                                 weights, sampleRate, frameRate);
    postProgress(this, 0.3f);

    // The band split.
    double split = (spectralMedian + 1500.0) / 2.0;
    if (2.0 * mainPitch > split)
        split = std::min(2.0 * mainPitch, spectralMedian);
    split = std::min(std::clamp(split, 1000.0, 5000.0), sampleRate / 2.0);
    std::vector<float> band(samples.size());
    // The low shelf attenuates by 18 dB below the split, so band carries mainly the part above the
    // split. Subtracting it from the samples further down leaves the low part.
    lowShelf(samples, band, split, 0.8f, sampleRate);
    postProgress(this, 0.35f);

    // Transient curves of both bands.
    std::vector<float> envelope(samples.size());
    std::vector<float> highTransient(frames), highLevel(frames), lowTransient(frames), lowLevel(frames);
    QFList* highOnsets = newAutoreleasedList();
    QFList* lowOnsets = newAutoreleasedList();
    TRDetection_computeTransientCurves(envelope, band, highTransient, highLevel, highOnsets, 0.03f, 0.0025, sampleRate, frameRate);
    for (size_t i = 0; i < band.size(); i++)
        band[i] = samples[i] - band[i];
    TRDetection_computeTransientCurves(envelope, band, lowTransient, lowLevel, lowOnsets, 0.8f, 0.0025, sampleRate, frameRate);
    // Swapping with empty vectors frees the sample-length buffers before the candidate stages.
    std::vector<float>().swap(band);
    std::vector<float>().swap(envelope);
    postProgress(this, 0.4f);

    // Candidates in the transient curves filtered along the regions' pitches.
    QFScopedRelease<QFList> cutoffs(TRDetection_makeRegionCutoffPoints(noteRegions, 1.0, 100.0, 16.0));
    TRDetection_filterCurveByRegions(lowTransient, 0.02, -30.0f, 0.8f, false, 0.0f, frameRate, cutoffs.get());
    TRDetection_filterCurveByRegions(highTransient, 0.02, -30.0f, 0.8f, false, 0.0f, frameRate, cutoffs.get());
    // Candidates are collected directly in the wave's own melodic list, which is emptied first.
    QFList* candidates = _melodicSeparations;
    candidates->removeAllObjects();
    TRDetection_findSeparationCandidates(lowTransient, highTransient, lowOnsets, highOnsets, candidates, split, 0.007, frameRate);
    std::vector<float>().swap(lowTransient);
    std::vector<float>().swap(highTransient);

    // The strength floor.
    candidates->sortUsingFunction(&TRRawNoteSeparation::compareByStrength, nullptr);
    const int32_t candidateCount = candidates->getCount();
    // The limit is the strength at the 95 % position of the sorted list: with 40 candidates, index
    // 38. With no candidates it is 1.0.
    _separationStrengthLimit =
        candidateCount > 0 ? separationAt(candidates, std::min(candidateCount - 1, static_cast<int32_t>(candidateCount * 0.95)))->getStrength()
                           : 1.0f;
    // The floor is 15 % of the limit, kept between 0.08 and 0.15. A limit of 0.6 gives 0.09, and a
    // limit of 3.0 gives 0.15.
    const float floor = std::clamp(0.15f * _separationStrengthLimit, 0.08f, 0.15f);
    // Candidates are dropped from the front of the strength-sorted list while they are weaker than
    // the floor. The list is then put back in time order.
    while (candidates->getCount() > 0 && separationAt(candidates, 0)->getStrength() < floor)
        candidates->removeObjectAtIndex(0);
    candidates->sortUsingFunction(&TRDetectionRegion::compareByStart, nullptr);

    // The candidates' features; the level becomes the sum of the bands.
    TRDetection_measureSeparationContrast(candidates, lowLevel, highLevel, frameRate, 0.03, 0.01);
    TRDetection_mergeNeighbourSeparations(candidates, 0.025, 0.01);
    TRDetection_filterCurveByRegions(lowLevel, 0.02, -30.0f, 0.8f, true, 0.0001f, frameRate, cutoffs.get());
    TRDetection_filterCurveByRegions(highLevel, 0.02, -30.0f, 0.8f, true, 0.0001f, frameRate, cutoffs.get());
    TRDetection_measureSeparationContrast(candidates, lowLevel, highLevel, frameRate, 0.03, 0.01);
    // From here on the wave's level curve holds the sum of the two filtered bands instead of the
    // level computed earlier.
    for (size_t i = 0; i < frames; i++)
        levels[i] = lowLevel[i] + highLevel[i];
    std::vector<float> share(frames);
    // share receives the high band's part of each frame's level. The returned ratio scales the
    // high-band peaks of the candidates below.
    const float levelRatio = TRDetection_computeHighBandShare(highLevel, levels, share, meanPeak * 0.2f, frameRate);

    // Silence, and the candidates that rise out of sound.
    QFList* silenceRegions = newAutoreleasedList();
    // Silence is level below 2 % of the mean peak for at least 0.025 s. The call writes the
    // silence regions and the mask.
    TRDetection_findSilenceRegions(silenceRegions, soundMask, levels, 0.025, meanPeak * 0.02f, frameRate);
    // The loop walks backward, so removing a candidate does not shift the ones still to be
    // visited.
    for (int32_t i = candidates->getCount() - 1; i >= 0; i--) {
        TRRawNoteSeparation* s = separationAt(candidates, i);
        const double at = std::floor(s->getTime() * frameRate);
        const size_t frame = static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(frames - 1)));
        // A candidate stays only if one of its bands rises and its frame is not silent. Its peaks
        // are then expressed relative to the mean peak level.
        if ((s->getLowBandRise() > 0.0f || s->getHighBandRise() > 0.0f) && soundMask[frame] != 0.0f) {
            s->setLowBandPeak(s->getLowBandPeak() / meanPeak);
            s->setHighBandPeak(s->getHighBandPeak() * levelRatio / meanPeak);
        } else {
            candidates->removeObjectAtIndex(i);
        }
    }
    postProgress(this, 0.45f);
    // The percussive list receives a copy of each surviving candidate. From here on the two lists
    // are edited separately.
    _percussiveSeparations->removeAllObjects();
    for (int32_t i = 0; i < candidates->getCount(); i++)
        _percussiveSeparations->addObject(QFAutorelease(separationAt(candidates, i)->copy()));

    // Attack sharpness and rhythmic regularity.
    TRSeparationSelection selection;
    selection.duration = duration;
    QFList* selected = TRDetection_selectSeparations(_percussiveSeparations, nullptr, selection);
    // Slot 0 holds the attack sharpness and slot 1 the rhythmic regularity. Both are measured on
    // the separations selected from the percussive list.
    _analysisStatistics[0] = TRDetection_measureAttackSharpness(selected, levels, highLevel, levelRatio, frameRate);
    _analysisStatistics[1] = TRDetection_measureRhythmicRegularity(selected, frameRate);

    // Rhythm regions, their statistics and the percussive decision.
    QFList* rhythmRegions = newAutoreleasedList();
    TRRegionWalkSettings rhythm;
    rhythm.minimumTime = 0.02;
    rhythm.ratioLimit = 0.9;
    rhythm.peakRatioLimit = 1.1;
    // Rhythm regions need 15 % of the mean peak level, while note regions below need only 5 %.
    rhythm.levelThreshold = meanPeak * 0.15f;
    rhythm.fastSmoothing = 5.0f;
    rhythm.slowSmoothing = 60.0f;
    rhythm.frameRate = frameRate;
    TRDetection_findRhythmRegions(rhythmRegions, levels, rhythm);
    // The strength limit is at least 0.7: a separation limit of 3.0 gives 0.9. _reconcileRegions
    // computes the same value from _separationStrengthLimit.
    const float strengthLimit = std::max(0.7f, 0.3f * _separationStrengthLimit);
    const TRRegionStatistics statistics =
        TRDetection_measureRegionStatistics(rhythmRegions, boundedPeaks, pitchFrames, candidates, strengthLimit / 2.0f, duration);
    _analysisStatistics[2] = statistics.meanPitchStrength;
    _analysisStatistics[3] = statistics.pitchJitter;
    _analysisStatistics[4] = statistics.pitchSpread;
    _analysisStatistics[5] = statistics.noteLengthRatio;
    _analysisStatistics[6] = statistics.separationStrength;
    _analysisStatistics[7] = statistics.separatedShare;
    const float sharpness = _analysisStatistics[0];
    const float mean = (sharpness + _analysisStatistics[1]) / 2.0f;
    // Example: a sharpness of 0.5 and a regularity of 0.8 give a mean of 0.65, which is above 0.6.
    // With a mean pitch strength of 0.5 the ratio is 1.3, which is above 1.1, so the material
    // counts as percussive.
    _isPercussive = (sharpness > 0.7f || mean > 0.6f) && mean / _analysisStatistics[2] > 1.1f;

    // Note regions fitted to the separations.
    TRRegionWalkSettings notes;
    notes.minimumTime = 0.02;
    notes.ratioLimit = 0.8;
    notes.peakRatioLimit = 1.0;
    notes.levelThreshold = meanPeak * 0.05f;
    notes.fastSmoothing = 5.0f;
    notes.slowSmoothing = 60.0f;
    notes.frameRate = frameRate;
    TRDetection_findNoteRegions(noteRegions, levels, share, weights, notes, 0.6f, 0.0f, 30.0f);
    TRDetection_validateRegionPitches(noteRegions, peakLists, pitchFrames, mainPitch, range.upperBound, range.lowerBound);
    TRDetection_fitRegionsToSeparations(candidates, noteRegions, peakLists, pitchFrames, levels, strengthLimit, frameRate, 0.07, duration);
    postProgress(this, 0.5f);

    // Period tracking; its buffer belongs to this run.
    {
        TRPeriodTrackingInput input;
        input.samples = samples;
        input.wave = this;
        input.sampleCount = count;
        input.sampleRate = sampleRate;
        input.frameRate = frameRate;
        input.samplesPerPeriodDivisor = 5.0;
        input.maximumPitchSlope = 20.0;
        double trackedPitch = mainPitch;
        std::vector<float> trackingBuffer;
        TRDetection_trackPeriodsInRegions(input, noteRegions, periods, weights, pitches, &trackedPitch, trackingBuffer);
    }
    postProgress(this, 0.9f);

    // Voicing.
    std::vector<float> voicing(frames);
    // The voicing curve covers all frames and feeds the noise-region search below.
    TRDetection_findVoicedSegments(voicing, weights, pitches, soundMask, 0, static_cast<int32_t>(frames), 20.0, frameRate);

    // The pitch curve and the peak amplitude between strong candidates.
    QFList* strong = TRDetection_selectStrongSeparations(candidates, std::max(strengthLimit, 1.0f), 0.0, duration, duration);
    // The pitch curve is in cents above 8.1757989 Hz, as the conversion at the end of the run
    // shows: 6900 cents gives 440 Hz.
    TRDetection_convertPeriodsToCents(periods, pitches, 0, static_cast<int32_t>(frames), strong, frameRate, sampleRate);
    {
        TRPeriodTrackingInput input;
        input.samples = samples;
        input.wave = this;
        input.sampleCount = count;
        input.sampleRate = sampleRate;
        input.frameRate = frameRate;
        _peakAmplitudeMax = TRDetection_computePeakAmplitudeCurve(input, peakAmplitudes, periods, strong);
    }

    // Noise regions.
    QFList* noiseRegions = newAutoreleasedList();
    TRDetection_findNoiseRegions(noiseRegions, share, weights, voicing, soundMask, 10.0f, 5.0f, 0.5, 0.015, frameRate);
    postProgress(this, 0.92f);

    // Phase coherence and the polyphonic decision.
    _phaseCoherence = measurePhaseCoherence(noteRegions, samples, periods, weights, sampleRate, frameRate);
    // The material counts as polyphonic unless the coherence is above 0.75, or the coherence times
    // the mean pitch strength is above 0.55. A coherence of 0.5 with a strength of 0.9 gives 0.45,
    // so it counts as polyphonic.
    _isPolyphonic = !(_phaseCoherence > 0.75f || _analysisStatistics[2] * _phaseCoherence > 0.55f);

    // The material decides the automatic parameters; regions and candidates are reconciled.
    _decideAutomaticParameters();
    _reconcileRegions(noteRegions, rhythmRegions, noiseRegions, silenceRegions, levels, weights);
    for (QFList* list : { _melodicSeparations, _percussiveSeparations }) {
        for (int32_t i = 0; i < list->getCount(); i++) {
            TRRawNoteSeparation* s = separationAt(list, i);
            // A separation's onset is moved to 2.5 ms before its time whenever that is earlier
            // than its current onset, but never before 0 s.
            const double onset = s->getTime() - 0.0025;
            if (onset < s->getOnsetTime())
                s->setOnsetTime(std::max(0.0, onset));
        }
    }
    TRDetection_addPitchChangeSeparations(_melodicSeparations, noteRegions, pitches, weights, frameRate);

    // The weighted mean pitch.
    double weightSum = 0.0;
    double centsSum = 0.0;
    for (size_t i = 0; i < frames; i++) {
        // Frames that are not voiced, or whose pitch is not finite, are left out. A file with no
        // voiced frame keeps the main pitch as its mean.
        if (weights[i] > kVoicedWeight && std::isfinite(pitches[i])) {
            weightSum += weights[i];
            centsSum += static_cast<double>(weights[i]) * pitches[i];
        }
    }
    if (weightSum > 0.0)
        _meanPitchFrequency = static_cast<float>(8.1757989 * std::pow(2.0, centsSum / weightSum / 1200.0));

    // The curves are unlocked and the work space freed as the run's scope ends.
    _levelCurveValid = true;
    postProgress(this, 0.95f);
    return true;
}

// Only parameters still set to automatic are changed, so choices made by the user survive. A
// percussive wave takes the percussive separation mode even if it is also polyphonic.
void TRSourceWave::_decideAutomaticParameters()
{
    using P = TRDetectSoundfileParameters;
    P* parameters = _detectParameters;
    if (_isPercussive || _isPolyphonic) {
        if (parameters->wantsEventBasedPlayAlgorithm() == P::kAutomatic)
            parameters->setWantsEventBasedPlayAlgorithm(P::kYes);
        if (parameters->getNoteSeparationMode() == P::kAutomaticMode)
            parameters->setNoteSeparationMode(_isPercussive ? P::kPercussiveSeparation : P::kPolyphonicSeparation);
        if (parameters->notesHaveTonalMeaning() == P::kAutomatic)
            parameters->setNotesHaveTonalMeaning(P::kNo);
        if (parameters->shouldAdaptPitchTransition() == P::kAutomatic)
            parameters->setShouldAdaptPitchTransition(P::kNo);
    } else {
        if (parameters->wantsEventBasedPlayAlgorithm() == P::kAutomatic)
            parameters->setWantsEventBasedPlayAlgorithm(P::kNo);
        if (parameters->getNoteSeparationMode() == P::kAutomaticMode)
            parameters->setNoteSeparationMode(P::kMelodicSeparation);
        if (parameters->notesHaveTonalMeaning() == P::kAutomatic)
            parameters->setNotesHaveTonalMeaning(P::kYes);
        if (parameters->shouldAdaptPitchTransition() == P::kAutomatic)
            parameters->setShouldAdaptPitchTransition(P::kYes);
    }
    if (parameters->getSeparationPeakLimit() == P::kAutomaticValue)
        parameters->setSeparationPeakLimit(1.0f);
    if (parameters->getSilenceNoteLimit() == P::kAutomaticValue)
        parameters->setSilenceNoteLimit(0.02f);
    // The preset follows the event-based setting as decided above, which may also be a user's
    // choice. A melodic wave that is neither percussive nor polyphonic keeps the preset's own
    // attack and transform size.
    TRPlayAlgorithmParams* preset = parameters->wantsEventBasedPlayAlgorithm() == P::kYes ? TRPlayAlgorithmParams::createPercussivePreset()
                                                                                           : TRPlayAlgorithmParams::createMelodicPreset();
    if (_isPercussive) {
        preset->setAttackValue(1.0f);
        preset->setFourierSize(2048);
    } else if (_isPolyphonic) {
        preset->setAttackValue(0.5f);
        preset->setFourierSize(4096);
    }
    QFAssign(_playAlgorithmParams, preset);
}

// Brings the region lists and the melodic candidates into agreement through seven ordered steps.
// Several steps depend on the candidates being in time order and on region separations being
// members of that list.
void TRSourceWave::_reconcileRegions(QFList* noteRegions, QFList* rhythmRegions, QFList* noiseRegions, QFList* silenceRegions,
                                     std::span<const float> levels, std::span<const float> weights)
{
    QFList* candidates = _melodicSeparations;
    const double frameRate = _frameRate;
    const double duration = _duration;
    const auto frames = static_cast<int64_t>(std::min(levels.size(), weights.size()));
    // Times become frame indexes clamped to 0 to frames. frames serves as an exclusive end, so
    // lowestLevel caps its last index at frames - 1.
    auto frameOf = [&](double time) { return std::clamp<int64_t>(static_cast<int64_t>(std::floor(time * frameRate)), 0, frames); };
    // Tests the half-open frame range from to to; an empty range has no pitch.
    auto hasPitch = [&](int64_t from, int64_t to) {
        for (int64_t k = from; k < to; k++)
            if (weights[static_cast<size_t>(k)] > kVoicedWeight)
                return true;
        return false;
    };
    // Moves forward from the hint past every candidate not later than the new one, so a new
    // candidate is placed after any with the same time. The returned index is the hint for the
    // next insertion, which is valid because regions are visited in start order.
    auto insertByTime = [&](TRRawNoteSeparation* separation, int32_t from) {
        int32_t index = std::max(0, from);
        while (index < candidates->getCount() && !(separationAt(candidates, index)->getTime() > separation->getTime()))
            index++;
        candidates->insertObjectAtIndex(separation, index);
        return index;
    };

    // 1. Note regions: without pitch they go; the others start at a separation.
    int32_t inserted = 0;
    // The index advances only when the region stays, because a removal shifts the next region into
    // place.
    for (int32_t i = 0; i < noteRegions->getCount();) {
        TRDetectionRegion* region = regionAt(noteRegions, i);
        const int64_t from = frameOf(region->getStart());
        const int64_t to = frameOf(region->getEnd());
        if (to <= from || !hasPitch(from, to)) {
            // A region without pitch hands its outer span on: the previous region extends its
            // outer end to cover it, or, for the first region, the second one takes over its outer
            // start.
            if (i > 0)
                regionAt(noteRegions, i - 1)->setOuterEnd(region->getOuterEnd());
            else if (noteRegions->getCount() >= 2)
                regionAt(noteRegions, 1)->setOuterStart(region->getOuterStart());
            noteRegions->removeObjectAtIndex(i);
            continue;
        }
        if (TRRawNoteSeparation* separation = region->getSeparation()) {
            separation->setKind(separation->getKind() | TRRawNoteSeparation::kNoteRegionStart);
        } else {
            // The scan goes backward from the region start to the previous region's end. A new
            // separation is made only if an unvoiced frame lies between them, so a note that
            // follows straight out of a voiced one gets none.
            const int64_t lowest = i > 0 ? frameOf(regionAt(noteRegions, i - 1)->getEnd()) : 0;
            bool silentBefore = false;
            for (int64_t k = std::min(from, frames - 1); k >= lowest && k >= 0; k--) {
                if (!(weights[static_cast<size_t>(k)] > kVoicedWeight)) {
                    silentBefore = true;
                    break;
                }
            }
            if (silentBefore) {
                // The new separation lies 70 ms before the start, but never before the region's
                // outer start. A start at 1.00 s with an outer start of 0.98 s gives 0.98 s.
                const double time = std::max(region->getStart() - 0.07, region->getOuterStart());
                TRRawNoteSeparation* separation =
                    TRRawNoteSeparation::createWithTimeStrengthAndKind(time, 1.0f, TRRawNoteSeparation::kNoteRegionStart);
                inserted = insertByTime(separation, inserted);
                region->setOuterStart(time);
                region->setSeparation(separation);
                if (i > 0)
                    regionAt(noteRegions, i - 1)->setOuterEnd(time);
            }
        }
        i++;
    }

    // 2. Rhythm regions: close neighbours merge; those with pitch go.
    for (int32_t i = 1; i < rhythmRegions->getCount();) {
        TRDetectionRegion* previous = regionAt(rhythmRegions, i - 1);
        TRDetectionRegion* region = regionAt(rhythmRegions, i);
        if (region->getStart() - previous->getEnd() < 0.03) {
            previous->setEnd(region->getEnd());
            rhythmRegions->removeObjectAtIndex(i);
        } else {
            i++;
        }
    }
    // Going backward keeps the indexes valid while rhythm regions that contain pitched frames are
    // removed.
    for (int32_t i = rhythmRegions->getCount() - 1; i >= 0; i--) {
        TRDetectionRegion* region = regionAt(rhythmRegions, i);
        if (hasPitch(frameOf(region->getStart()), frameOf(region->getEnd())))
            rhythmRegions->removeObjectAtIndex(i);
    }

    // 3. Rhythm regions start at their best candidate.
    const float limit = std::max(0.7f, 0.3f * _separationStrengthLimit);
    // Separations are assigned over note and rhythm regions joined in start order. Only the rhythm
    // regions are then moved to their separation.
    TRDetection_assignSeparationsToRegions(joinedByStart({ noteRegions, rhythmRegions }), candidates, TRDetectionRegion::kRhythm, limit,
                                           0.07, duration);
    for (int32_t i = 0; i < rhythmRegions->getCount(); i++) {
        TRDetectionRegion* region = regionAt(rhythmRegions, i);
        if (TRRawNoteSeparation* separation = region->getSeparation()) {
            region->setStart(separation->getTime());
            separation->setKind(separation->getKind() | TRRawNoteSeparation::kRhythmRegionStart);
        }
    }

    // 4. Noise regions start at a separation and clear the plain candidates inside them.
    QFList* notesAndNoise = joinedByStart({ noteRegions, noiseRegions });
    TRDetection_assignSeparationsToRegions(notesAndNoise, candidates, TRDetectionRegion::kNoise, limit, 0.07, duration);
    // Noise regions are visited in start order so that the insertion hint placed only moves
    // forward.
    noiseRegions->sortUsingFunction(&TRDetectionRegion::compareByStart, nullptr);
    int32_t placed = 0;
    constexpr int32_t kRegionKinds =
        TRRawNoteSeparation::kNoteRegionStart | TRRawNoteSeparation::kRhythmRegionStart | TRRawNoteSeparation::kNoiseRegionStart;
    for (int32_t i = 0; i < noiseRegions->getCount(); i++) {
        TRDetectionRegion* region = regionAt(noiseRegions, i);
        int32_t index = -1;
        if (TRRawNoteSeparation* separation = region->getSeparation()) {
            region->setStart(separation->getTime());
            separation->setKind(separation->getKind() | TRRawNoteSeparation::kNoiseRegionStart);
            index = candidates->getIndexOfObjectIdenticalTo(separation);
        } else {
            TRRawNoteSeparation* made =
                TRRawNoteSeparation::createWithTimeStrengthAndKind(region->getStart(), 1.0f, TRRawNoteSeparation::kNoiseRegionStart);
            index = insertByTime(made, placed);
            region->setSeparation(made);
        }
        // An assigned separation that is not in the candidate list stops the loop, and the
        // remaining noise regions keep their candidates.
        if (index < 0)
            break;
        placed = index;
        // Inside the region, plain candidates after its separation are removed, while candidates
        // that start any region stay. The scan ends at the first candidate later than the region's
        // end.
        for (int32_t k = index + 1; k < candidates->getCount();) {
            TRRawNoteSeparation* later = separationAt(candidates, k);
            if (later->getTime() > region->getEnd())
                break;
            if (later->getKind() & kRegionKinds)
                k++;
            else
                candidates->removeObjectAtIndex(k);
        }
    }

    // 5. A noise region just before a note becomes the note's attack.
    QFList* all = joinedByStart({ noteRegions, noiseRegions, silenceRegions });
    std::vector<TRDetectionRegion*> absorbed;
    for (int32_t i = 1; i < all->getCount(); i++) {
        TRDetectionRegion* note = regionAt(all, i);
        TRDetectionRegion* noise = regionAt(all, i - 1);
        TRRawNoteSeparation* separation = note->getSeparation();
        // Example: a note separation at 2.00 s takes a noise region starting at 1.95 s as its
        // attack, but not one starting at 1.90 s.
        if (note->getKind() != TRDetectionRegion::kNote || !separation || noise->getKind() != TRDetectionRegion::kNoise
            || !(noise->getStart() > separation->getTime() - 0.07))
            continue;
        separation->setOnsetTime(noise->getStart());
        TRRawNoteSeparation* own = noise->getSeparation();
        separation->setLinkedStrength(own ? own->getStrength() : 1.0f);
        if (noise->getStart() < note->getOuterStart())
            note->setOuterStart(noise->getStart());
        // The noise region's own separation leaves the candidates unless it is the same object as
        // the note's separation.
        if (own && own != separation) {
            candidates->removeObjectIdenticalTo(own);
            noise->setSeparation(nullptr);
        }
        absorbed.push_back(noise);
    }

    // 6. Notes without an absorbed attack take the best candidate just before them as onset.
    int32_t running = 0;
    for (int32_t i = 0; i < noteRegions->getCount(); i++) {
        TRRawNoteSeparation* separation = regionAt(noteRegions, i)->getSeparation();
        // Notes whose onset already lies more than 10 ms before their time are skipped, which
        // includes notes with an absorbed attack.
        if (!separation || separation->getTime() - 0.01 > separation->getOnsetTime())
            continue;
        const int32_t own = candidates->getIndexOfObjectIdenticalTo(separation);
        if (own < 0)
            continue;
        // The scan starts where the previous note's scan ended, but never after this note's own
        // separation.
        running = std::min(running, own);
        int32_t winner = -1;
        double bestScore = -1000.0;
        for (int32_t k = running; k < own; k++) {
            TRRawNoteSeparation* c = separationAt(candidates, k);
            if (!(c->getTime() < separation->getTime()))
                break;
            if (!(c->getTime() > separation->getTime() - 0.07) || !(c->getStrength() > limit))
                continue;
            // The factor 14.285714 is 1 / 0.07, so the time weight falls from 1 at the separation
            // to 0 at 70 ms before it. A candidate 35 ms early scores 0.5 × low-band rise ×
            // strength.
            const double score =
                (1.0 - (separation->getTime() - c->getTime()) * 14.285714) * (static_cast<double>(c->getLowBandRise()) * c->getStrength());
            if (score > bestScore) {
                bestScore = score;
                winner = k;
            }
        }
        if (winner >= 0) {
            TRRawNoteSeparation* c = separationAt(candidates, winner);
            separation->setOnsetTime(c->getTime());
            separation->setLinkedStrength(c->getStrength());
            // The candidates between the winner and the note's separation are removed; the winner
            // itself stays.
            for (int32_t k = own - 1; k > winner; k--)
                candidates->removeObjectAtIndex(k);
        }
        // The index is read again because the removals above shift the separation's position.
        running = std::max(0, candidates->getIndexOfObjectIdenticalTo(separation));
    }

    // 7. The direction of the noise regions' separations.
    auto lowestLevel = [&](double from, double to) {
        float lowest = 1.0e30f;
        for (int64_t k = frameOf(from); k <= std::min(frameOf(to), frames - 1); k++)
            lowest = std::min(lowest, levels[static_cast<size_t>(k)]);
        return lowest;
    };
    // A missing neighbour at either end of the list counts as quiet, like silence and noise.
    auto quiet = [](TRDetectionRegion* region) {
        return !region || region->getKind() == TRDetectionRegion::kSilence || region->getKind() == TRDetectionRegion::kNoise;
    };
    all = joinedByStart({ noteRegions, noiseRegions, silenceRegions, rhythmRegions });
    for (int32_t i = 0; i < all->getCount(); i++) {
        TRDetectionRegion* noise = regionAt(all, i);
        if (noise->getKind() != TRDetectionRegion::kNoise || !noise->getSeparation()
            || std::find(absorbed.begin(), absorbed.end(), noise) != absorbed.end())
            continue;
        TRDetectionRegion* before = i > 0 ? regionAt(all, i - 1) : nullptr;
        TRDetectionRegion* after = i + 1 < all->getCount() ? regionAt(all, i + 1) : nullptr;
        // The direction is 1 when only the region after is sounding, -1 when only the region
        // before is sounding, and 0 when both are quiet. Between two sounds, the lower dip over
        // the first third or over the last third decides: if the closing dip is higher than the
        // opening dip, the direction is 1.
        int32_t direction = 0;
        if (quiet(before)) {
            direction = quiet(after) ? 0 : 1;
        } else if (quiet(after)) {
            direction = -1;
        } else {
            const double length = noise->getEnd() - noise->getStart();
            const float opening = lowestLevel(before->getEnd(), noise->getStart() + 0.33 * length);
            const float closing = lowestLevel(noise->getStart() + 0.66 * length, after->getStart());
            direction = closing > opening ? 1 : -1;
        }
        noise->getSeparation()->setDirection(direction);
    }
}

// Resets the wave, opens the file, sets up its frames, runs the pipeline and then builds notes,
// scale and segments. It returns this only on full success. Every failure after the start
// notification posts the finish notification before returning null.
TRSourceWave* TRSourceWave::detect(QFFilePath* path, QFString* fileArchiveIdentifier, TRDetectSoundfileParameters* parameters)
{
    // A fresh wave, its sound file open.
    resetForDetection();
    // The file is opened again only if there is none or it has no reader. A given path takes
    // precedence over the stored one.
    if (!_soundFile || !_soundFile->getReader()) {
        QFFilePath* from = path ? path : _soundFilePath;
        QFSoundFile* soundFile = from ? openSoundFile(from) : nullptr;
        if (!soundFile) {
            QFLog("Sound File reading failed!");
            return nullptr;
        }
        // The read windows may hold another file's samples.
        _freeReadWindows();
        QFAssign(_soundFile, soundFile);
    }
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    // The start notification comes after the file is open. From here on each return posts the
    // finish notification, so the two notifications always pair.
    center->postNotificationWithStyle(QFSTR("QFSourceWaveWillStartDetectionNotification"), this, nullptr, QFPostNow);

    // Counts, rates and frame curves of the file.
    setSampleCountAndRate(_soundFile->getSampleCount(), _soundFile->getSampleRate());
    if (!(_sampleRate >= kLowestSampleRate) || !std::isfinite(_sampleRate)) {
        QFLog("Detection refuses the sample rate %g Hz: it needs %g Hz or more.", _sampleRate, kLowestSampleRate);
        center->postNotificationWithStyle(QFSTR("QFSourceWaveDidFinishDetectionNotification"), this, nullptr, QFPostNow);
        return nullptr;
    }
    // _detected is set before _updateFrames computes the frame count, and is cleared and
    // recomputed if the count is refused.
    _detected = true;
    _updateFrames();
    if (_frameCount >= kMostFrames) {
        QFLog("Detection refuses a sound file of %g s.", _duration);
        _detected = false;
        _updateFrames();
        center->postNotificationWithStyle(QFSTR("QFSourceWaveDidFinishDetectionNotification"), this, nullptr, QFPostNow);
        return nullptr;
    }
    // The frame curves are allocated only once the frame count has been accepted.
    allocateFrameCurves();
    _isDetecting = true;
    if (path)
        setSoundFilePath(path);
    setFileArchiveIdentifier(fileArchiveIdentifier);
    // The given parameters are copied before the pipeline, so that _decideAutomaticParameters
    // changes only the values they leave automatic.
    if (parameters)
        _detectParameters->copyValues(parameters);

    // The pipeline, then the notes, tempo and time handles.
    if (!runDetectionPipeline()) {
        _isDetecting = false;
        center->postNotificationWithStyle(QFSTR("QFSourceWaveDidFinishDetectionNotification"), this, nullptr, QFPostNow);
        return nullptr;
    }
    finishDetection();

    // Short polyphonic notes play with the smaller transform.
    using P = TRDetectSoundfileParameters;
    // With at least three notes, a median note length under 0.22 s sets the transform back to
    // 2048, even over the 4096 chosen for polyphonic material.
    if (_notes->getCount() >= 3 && _detectParameters->getNoteSeparationMode() == P::kPolyphonicSeparation) {
        std::vector<float> durations;
        for (int32_t i = 0; i < _notes->getCount(); i++)
            durations.push_back(static_cast<float>(static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i))->getDurationInSourceWave()));
        if (TRMedianOfFloats(durations.data(), static_cast<int32_t>(durations.size())) < 0.22f)
            _playAlgorithmParams->setFourierSize(2048);
    }

    // The scale the parameters carry, else the key of the notes.
    const bool tonal = hasTonalNotes();
    // A scale given in the parameters is used as it is. Otherwise the key is found from the notes,
    // and only then is the definition state set.
    WBToneScale* given = _detectParameters->getToneScale();
    if (given || tonal) {
        _toneScale->copyFromToneScale(given ? given : detectKey(_notes, nullptr));
        // Notes are assigned scale steps only when they have tonal meaning, even if a scale was
        // given.
        if (tonal)
            for (int32_t i = _notes->getCount() - 1; i >= 0; i--)
                static_cast<TRMelodyNote*>(_notes->getObjectAtIndex(i))->assignToneScaleStep(_toneScale, nullptr, false, 20.0f);
        if (!given)
            _toneScale->_setDefinitionState(1);
    }
    updateWaveSegmentsFromDetection();
    _isDetecting = false;

    // A definition file is written only for a complete run of a wave with notes; the old file
    // stays until the new one is whole.
    if (_saveAfterDetection) {
        TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
        // The conditions short-circuit, so a wave without notes is never written, and detect then
        // returns null even though the pipeline succeeded.
        const bool written = _notes->getCount() > 0 && pool->isDetectionFileWritable(this) && pool->writeDetectionFile(this);
        if (!written) {
            center->postNotificationWithStyle(QFSTR("QFSourceWaveDidFinishDetectionNotification"), this, nullptr, QFPostNow);
            return nullptr;
        }
    }

    // The wave enters the pool.
    _archiveVersion = kArchiveVersion;
    center->postNotificationWithStyle(QFSTR("QFSourceWaveDidFinishDetectionNotification"), this, nullptr, QFPostNow);
    // The wave joins the default pool only when it has a sound file path.
    if (_soundFilePath)
        TRSourceWavePool::getDefaultPool()->addSourceWave(this, _soundFilePath, nullptr);
    return this;
}
