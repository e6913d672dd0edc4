// The spectral routine 4: a phase vocoder. Frames of N source samples (brought near 44 kHz) are
// analysed around the position the time table gives, their phases carried on from frame to
// frame, and the resynthesised frames overlap-added at quarter-frame steps into a buffer that the
// output reads at the pitch ratio: time follows the table, pitch the segment's pitch.
//
// The overlap-add buffer holds N processing samples per channel. A new frame shifts it by a
// quarter frame H and adds over [0, N); the output reads [0, H), which the newest frame and the
// three before it complete. The newest frame starts at the analysis position, so the output
// plays the source where the time table is. A restart (placing, a note onset, a jump) fills the
// buffer afresh from three frames that keep their own analysis phases, which reproduces the
// source as it is around the restart, attack included, and crossfades from the old buffer over
// 100 samples.
#include "Common/Model/Playback/TRTirandelProcessor_Internal.h"

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "Common/Model/Playback/TRInterpolationKernels.h"
#include "Common/Model/Playback/TRPlaybackTables.h"
#include "QFAudio/DSP/QFFastFourierTransformer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

using namespace TRRender;

namespace {

constexpr double kProcessingRate = 44000.0;
constexpr double kRefillMargin = 1000.0;
constexpr double kLowestRatio = 1.0 / 16.0;
constexpr double kHighestRatio = 16.0;
// Slower than this (or scrubbing) the analysis follows the position without the hop grid.
constexpr float kGridSpeed = 0.5f;
constexpr float kNoteChangeGain = 0.1f;
constexpr int32_t kCrossfade = 100;
constexpr int32_t kRestartFrames = 3;
constexpr uint8_t kResetFlag = 3;
constexpr int32_t kFlagsPerNote = 1024;

/** What the routine keeps between blocks besides the table time, the analysis position and its
 *  increment and the note index (own fields of the segment), and the spectral buffers. */
struct SpectralState {
    double analysisTarget = 0.0;
    double lastAnalysis = 0.0; // where the newest frame was analysed
    double readPosition = 0.0; // in the overlap-add buffer, 0 .. H
    double noteStart = 0.0;
    double nextNoteStart = 0.0;
    int32_t handledOnset = -1; // the last note whose onset restarted the sequence
    int32_t restart = 1;       // the next frame restarts the sequence
    int32_t ahead = 0;         // the next frame is made already, a hop on in the buffer
    int32_t fresh = 1;         // the sequence restarted at the last frame: no work ahead yet
    float stagger = 0.0f; // from this read position on, the next frame may be made ahead
    float readRatio = 1.0f, readRatioStep = 0.0f, readRatioTarget = 1.0f;
    float gain = 0.0f, gainStep = 0.0f, gainTarget = 0.0f;
    float pitch = 1.0f, pitchStep = 0.0f, lastPitchTarget = 1.0f;
    float formant = 1.0f, formantStep = 0.0f, lastFormantTarget = 1.0f;
    float noteFrequency = 0.0f;

    template <class F>
    constexpr void fields(F&& f)
    {
        f(analysisTarget);
        f(lastAnalysis);
        f(readPosition);
        f(noteStart);
        f(nextNoteStart);
        f(handledOnset);
        f(restart);
        f(ahead);
        f(fresh);
        for (float* value : { &stagger, &readRatio, &readRatioStep, &readRatioTarget, &gain, &gainStep, &gainTarget, &pitch, &pitchStep,
                 &lastPitchTarget, &formant, &formantStep, &lastFormantTarget, &noteFrequency })
            f(*value);
    }
};
static_assert(fitsRoutineStorage<SpectralState>());

/** How the source rings become processing channels. */
enum class SpectralLayout { mono, mixed, separate, midSide };

float positiveFactor(float value)
{
    return value > 0.0f && std::isfinite(value) ? value : 1.0f;
}

} // namespace

/** The per-block frame of routine 4; see the comment at the top of the file. */
struct TRTirandelProcessor::SpectralBody {
    TRTirandelProcessor& p;
    TRPlaySegStruct* segment;
    const TRSourceRings& rings;
    QFFastFourierTransformer* fourier;
    const float* analysisWindow;
    const float* synthesisWindow;
    const int32_t n;
    SpectralState s {};
    double tableTime = 0.0;
    double analysis = 0.0;
    double increment = 0.0;
    int32_t note = 0;
    const SegmentNotes notes { segment };
    const float formantExponent = static_cast<float>(finiteOr(1.0 - segment->formantPreservation, 0.0));

    // Processing rate: D source samples summed per processing sample, or (D = 0) every source
    // sample doubled.
    const int32_t decimation = static_cast<int32_t>(std::clamp(std::trunc(segment->sourceSampleRate / kProcessingRate), 0.0, 64.0));
    const int32_t hop = n / 4;
    const double analysisHop = decimation >= 1 ? decimation * (n / 4.0) : n / 8.0;
    const double baseRatio = decimation >= 1 ? segment->sourceSampleRate / p._sampleRateValue / decimation
                                             : 2.0 * segment->sourceSampleRate / p._sampleRateValue;
    const double frameSourceLength = decimation >= 1 ? static_cast<double>(decimation) * n : n / 2.0;
    const int32_t processedBins = std::min(1024 / (4096 / n), n / 2);
    const SpectralLayout layout = rings.count == 1 ? SpectralLayout::mono
        : p._channelCount == 1                     ? SpectralLayout::mixed
        : p._processStereoSeparately               ? SpectralLayout::separate
                                                   : SpectralLayout::midSide;
    const int32_t channels = layout == SpectralLayout::separate || layout == SpectralLayout::midSide ? 2 : 1;
    const double onsetMargin = std::trunc(segment->sourceSampleRate * 100.0 / 44100.0);
    double onsetLimit = std::numeric_limits<double>::infinity();
    // The buffer holds a hop more than a frame when there is room: a segment then makes its next
    // frame ahead, from a read position of its own, so that the voices of a chord do not all
    // make their frames in the same block.
    const int32_t span = n + hop <= TRPlaySegStruct::kSpectralSize ? n + hop : n;

    void load()
    {
        loadState(segment, s);
        tableTime = segment->tablePosition;
        analysis = segment->sourcePosition;
        increment = segment->sourceIncrement;
        note = segment->noteIndex;
    }
    void store()
    {
        saveState(segment, s);
        segment->tablePosition = tableTime;
        segment->sourcePosition = analysis;
        segment->sourceIncrement = increment;
        segment->noteIndex = note;
    }
    void setNote(int32_t index)
    {
        note = index;
        s.noteFrequency = notes.count > 0 ? static_cast<float>(notes.frequency(index)) : 0.0f;
        s.noteStart = notes.count > 0 ? notes.start(index) : -std::numeric_limits<double>::infinity();
        s.nextNoteStart = notes.count > 0 ? notes.nextStart(index) : std::numeric_limits<double>::infinity();
    }
    void factorsOfNote(float* pitch, float* formant) const
    {
        pitchAndFormantFactors(pitch, segment, formant, p._blockPlayParams, s.noteFrequency, formantExponent);
        *pitch = positiveFactor(*pitch);
        *formant = positiveFactor(*formant);
    }
    const uint8_t* flagsOf(int32_t index) const
    {
        const uint8_t* flags = segment->noteBinFlags;
        return flags && index >= 0 && index < notes.count ? flags + static_cast<size_t>(index) * kFlagsPerNote : nullptr;
    }

    // Control

    float ratioTarget(double frame) const
    {
        const double ratio = s.pitch * frameTableAt(segment, segment->frequencyTable, frame)
            * frameTableAt(segment, segment->sourcePeriodCurve, frame) / segment->sourceSampleRate;
        return static_cast<float>(bounded(finiteOr(ratio, 1.0), kLowestRatio, kHighestRatio) * baseRatio);
    }
    float gainTarget(double frame, double t) const
    {
        double gain = frameTableAt(segment, segment->amplitudeTable, frame) * rampGain(t, segment);
        if (decimation > 1)
            gain /= decimation;
        if (layout == SpectralLayout::midSide)
            gain *= 0.5;
        return boundedGain(gain);
    }
    void place()
    {
        const double t = p._runningSongTime;
        s = SpectralState {};
        setNote(notes.noteAt(t));
        s.handledOnset = note;
        factorsOfNote(&s.pitch, &s.formant);
        s.lastPitchTarget = s.pitch;
        s.lastFormantTarget = s.formant;
        tableTime = (t - segment->startTime.load(std::memory_order_relaxed)) * segment->timeScale.load(std::memory_order_relaxed);
        const TRSourcePlace here = sourcePlaceOf(segment, tableTime);
        analysis = s.analysisTarget = here.position;
        increment = 0.0;
        s.readRatio = s.readRatioTarget = ratioTarget(here.frame);
        // The first output frame makes the restart frames.
        s.readPosition = hop;
        s.restart = 1;
        // Successive placings spread their read positions evenly over the hop.
        static std::atomic<uint32_t> placings { 0 };
        const double spread = placings.fetch_add(1, std::memory_order_relaxed) * 0.6180339887498949;
        s.stagger = static_cast<float>((spread - std::floor(spread)) * hop);
        for (int32_t c = 0; c < TRPlaySegStruct::kSpectralChannels; c++)
            std::memset(segment->overlapAddStart[c], 0, static_cast<size_t>(span) * sizeof(float));
        std::memset(segment->binAgeCounters, 0, TRPlaySegStruct::kBinAgeCounterCount);
    }
    void trackNotes(double t, double ahead)
    {
        if (rampGain(t + ahead, segment) < kNoteChangeGain)
            s.nextNoteStart = std::max(s.nextNoteStart, t + ahead);
        if (notes.count == 0)
            return;
        if (p._direction >= 0 && t >= s.nextNoteStart && note + 1 < notes.count)
            setNote(note + 1);
        else if (p._direction < 0 && t < s.noteStart && note > 0)
            setNote(note - 1);
    }
    bool control(bool placing)
    {
        const double t = p._runningSongTime;
        const double ahead = kControlPeriod * p._frameTimeStep;
        if (!placing) {
            analysis = s.analysisTarget;
            s.readRatio = s.readRatioTarget;
            s.gain = s.gainTarget;
        }
        trackNotes(t, ahead);
        float pitch, formant;
        factorsOfNote(&pitch, &formant);
        glideFactor(&s.pitch, &s.formant, pitch, formant, p._sampleRateValue, p._controlPeriod, portamentoOf(p._blockPlayParams),
            &s.pitchStep, &s.formantStep, &s.lastPitchTarget, &s.lastFormantTarget);
        s.pitch = positiveFactor(s.pitch);
        s.formant = positiveFactor(s.formant);

        tableTime += takeCorrection(segment);
        const TRSourcePlace there = sourcePlaceOf(segment, tableTime + ahead * segment->timeScale.load(std::memory_order_relaxed));
        s.analysisTarget = there.position;
        increment = (there.position - analysis) * p._controlStepFactor;
        const float step = p._controlStepFactorFloat;
        s.readRatioTarget = ratioTarget(there.frame);
        s.readRatioStep = (s.readRatioTarget - s.readRatio) * step;
        s.gainTarget = gainTarget(there.frame, t + ahead);
        s.gainStep = (s.gainTarget - s.gain) * step;

        // The coming period analyses frames from three hops before the position to a frame
        // length past the target.
        const double low = std::min(analysis, there.position) - (kRestartFrames + 1) * analysisHop - kRefillMargin;
        const double high = std::max(analysis, there.position) + frameSourceLength + analysisHop + kRefillMargin;
        if (!p._refillRings(segment, low, high - low))
            return false;
        p._feedRecorder(segment, placing,
            static_cast<float>(p._sampleRateValue / (s.pitch * frameTableAt(segment, segment->frequencyTable, there.frame))), there.frame);
        return true;
    }

    // Frames

    float sourceSample(int32_t ring, int64_t k) const
    {
        if (k < 0 || k > static_cast<int64_t>(kFarthestPosition))
            return 0.0f;
        return TRRingSample(ring == 0 ? rings.left : rings.right, rings.mask, k);
    }
    // One processing sample of the channel at source sample k.
    float channelSample(int32_t channel, int64_t k) const
    {
        switch (layout) {
        case SpectralLayout::mono:
            return sourceSample(0, k);
        case SpectralLayout::mixed:
            return 0.5f * (sourceSample(0, k) + sourceSample(1, k));
        case SpectralLayout::separate:
            return sourceSample(channel, k);
        case SpectralLayout::midSide:
            return channel == 0 ? sourceSample(0, k) + sourceSample(1, k) : sourceSample(0, k) - sourceSample(1, k);
        }
        return 0.0f;
    }
    // The windowed frame of the channel starting at source position a, transformed into
    // `spectrum`; `magnitudes` and `phasors` (unit, bin 0 real) from it. Source from the next
    // onset on is left out: it enters with the restart at that onset, not early in the tails of
    // the frames before it.
    void analyse(int32_t channel, double a, float* spectrum, float* magnitudes, float* phasors) const
    {
        const double until = onsetLimit;
        float* frame = p._sharedWork[0];
        const auto first = static_cast<int64_t>(std::floor(bounded(a, -kFarthestPosition, kFarthestPosition)));
        if (decimation == 1) {
            gatherSource(channel, first, frame);
            for (int32_t j = 0; j < n; j++)
                frame[j] *= analysisWindow[j];
        } else if (decimation > 1) {
            for (int32_t j = 0; j < n; j++) {
                float sum = 0.0f;
                const int64_t k = first + static_cast<int64_t>(j) * decimation;
                for (int32_t m = 0; m < decimation; m++)
                    sum += k + m < until ? channelSample(channel, k + m) : 0.0f;
                frame[j] = sum * analysisWindow[j];
            }
        } else {
            for (int32_t j = 0; j < n; j++) {
                const int64_t k = first + j / 2;
                auto sample = [&](int64_t i) { return i < until ? channelSample(channel, i) : 0.0f; };
                const float value = j % 2 == 0 ? sample(k) : 0.5f * (sample(k) + sample(k + 1));
                frame[j] = value * analysisWindow[j];
            }
        }
        fourier->forwardTransform(spectrum, frame);
        magnitudes[0] = spectrum[0];
        phasors[0] = 1.0f;
        phasors[1] = 0.0f;
        for (int32_t bin = 1; bin < n / 2; bin++) {
            const float re = spectrum[2 * bin];
            const float im = spectrum[2 * bin + 1];
            const float power = re * re + im * im;
            if (power > 0.0f) {
                const float magnitude = std::sqrt(power);
                const float inverse = 1.0f / magnitude;
                magnitudes[bin] = magnitude;
                phasors[2 * bin] = re * inverse;
                phasors[2 * bin + 1] = im * inverse;
            } else {
                magnitudes[bin] = 0.0f;
                phasors[2 * bin] = 1.0f;
                phasors[2 * bin + 1] = 0.0f;
            }
        }
    }
    // n source samples of the channel from `first` on, as the source is at its own rate: zero
    // before the source and from the next onset on. The layout is chosen once for the frame.
    void gatherSource(int32_t channel, int64_t first, float* to) const
    {
        const int64_t stop = onsetLimit < 9.0e18 ? static_cast<int64_t>(std::ceil(onsetLimit)) : std::numeric_limits<int64_t>::max();
        const int64_t low = std::clamp<int64_t>(-first, 0, n);
        const int64_t high = std::clamp<int64_t>(std::min(stop, static_cast<int64_t>(kFarthestPosition)) - first, low, n);
        std::fill(to, to + low, 0.0f);
        std::fill(to + high, to + n, 0.0f);
        const float* left = rings.left;
        const float* right = rings.right;
        const uint32_t mask = rings.mask;
        auto run = [&](auto sample) {
            for (int64_t j = low; j < high; j++)
                to[j] = sample(static_cast<uint32_t>(first + j) & mask);
        };
        switch (layout) {
        case SpectralLayout::mono:
            run([&](uint32_t i) { return left[i]; });
            break;
        case SpectralLayout::mixed:
            run([&](uint32_t i) { return 0.5f * (left[i] + right[i]); });
            break;
        case SpectralLayout::separate:
            run([&](uint32_t i) { return channel == 0 ? left[i] : right[i]; });
            break;
        case SpectralLayout::midSide:
            if (channel == 0)
                run([&](uint32_t i) { return left[i] + right[i]; });
            else
                run([&](uint32_t i) { return left[i] - right[i]; });
            break;
        }
    }
    // The spectrum (magnitudes x phasors) back into a frame, windowed and added into the
    // channel's buffer from `offset` (which may lie before the buffer: those samples are gone).
    void synthesise(int32_t channel, float* spectrum, int32_t offset)
    {
        float* frame = p._channelWork[channel][3];
        fourier->inverseTransform(spectrum, frame);
        float* buffer = segment->overlapAddStart[channel];
        for (int32_t j = std::max(0, -offset); j < n && j + offset < span; j++)
            buffer[j + offset] += frame[j] * synthesisWindow[j];
    }
    // The bins above what the read ratio keeps are cut: nothing above the output's Nyquist.
    int32_t keptBins() const
    {
        const double kept = std::trunc((n / 2) / std::max(static_cast<double>(s.readRatio), kLowestRatio));
        return static_cast<int32_t>(std::min(static_cast<double>(n / 2), kept));
    }
    // A frame with its own analysis phases, unchanged below the kept bins.
    void resynthesise(int32_t channel, double a, int32_t offset)
    {
        float* spectrum = p._channelWork[channel][0];
        analyse(channel, a, spectrum, segment->spectralA[channel], segment->spectralC[channel]);
        const int32_t kept = keptBins();
        std::fill(spectrum + 2 * kept, spectrum + n, 0.0f);
        synthesise(channel, spectrum, offset);
    }

    // What the old buffer would have played over the coming 100 samples, from the read position.
    void saveCrossfade(int32_t channel)
    {
        float* saved = p._controlBuffers[channel];
        const float* buffer = segment->overlapAddStart[channel];
        for (int32_t j = 0; j < kCrossfade; j++) {
            const double place = s.readPosition + j;
            const auto k = static_cast<int32_t>(place);
            const auto d = static_cast<float>(place - k);
            saved[j] = k + 1 < n ? buffer[k] + d * (buffer[k + 1] - buffer[k]) : 0.0f;
        }
    }
    void restartSequence(double a)
    {
        for (int32_t c = 0; c < channels; c++) {
            saveCrossfade(c);
            std::memset(segment->overlapAddStart[c], 0, static_cast<size_t>(n) * sizeof(float));
            // The earliest frame first: the last one leaves its phasors as the previous analysis.
            for (int32_t f = kRestartFrames - 1; f >= 1; f--)
                resynthesise(c, a - f * analysisHop, -f * hop);
            std::memcpy(segment->spectralE[c], segment->spectralC[c], static_cast<size_t>(n) * sizeof(float));
            resynthesise(c, a, 0);
            std::memcpy(segment->spectralD[c], segment->spectralC[c], static_cast<size_t>(n) * sizeof(float));
            float* buffer = segment->overlapAddStart[c];
            const float* saved = p._controlBuffers[c];
            for (int32_t j = 0; j < std::min(kCrossfade, n); j++) {
                const float in = static_cast<float>(j + 1) / kCrossfade;
                buffer[j] = buffer[j] * in + saved[j] * (1.0f - in);
            }
        }
        s.lastAnalysis = a;
        s.restart = 0;
        s.fresh = 1;
    }
    // A frame carried on from the previous one: phases advance by what the source advanced
    // over one analysis hop before a.
    void continueSequence(double a, int32_t offset)
    {
        const bool sameFrame = a == s.lastAnalysis;
        const bool nextFrame = a == s.lastAnalysis + analysisHop;
        const float* ages = TRGetAgeFactors().data();
        const int32_t kept = keptBins();
        const int32_t phased = std::min(processedBins, kept);
        const uint8_t* flags = flagsOf(note);
        for (int32_t c = 0; c < channels; c++) {
            float* current = segment->spectralC[c];
            float* earlier = segment->spectralE[c];
            float* magnitudes = segment->spectralA[c];
            float* synthesis = segment->spectralD[c];
            float* spectrum = p._channelWork[c][0];
            if (nextFrame) {
                std::memcpy(earlier, current, static_cast<size_t>(n) * sizeof(float));
                analyse(c, a, spectrum, magnitudes, current);
            } else if (!sameFrame) {
                analyse(c, a - analysisHop, spectrum, segment->spectralB[c], earlier);
                analyse(c, a, spectrum, magnitudes, current);
            }
            spectrum[0] = magnitudes[0];
            spectrum[1] = 0.0f;
            for (int32_t bin = 1; bin < n / 2; bin++) {
                const float cr = current[2 * bin], ci = current[2 * bin + 1];
                float re = cr, im = ci;
                if (bin < phased && !(flags && flags[bin] == kResetFlag)) {
                    // previous synthesis phasor x (current / earlier) for unit phasors
                    const float er = earlier[2 * bin], ei = earlier[2 * bin + 1];
                    const float ar = cr * er + ci * ei, ai = ci * er - cr * ei;
                    const float sr = synthesis[2 * bin], si = synthesis[2 * bin + 1];
                    re = sr * ar - si * ai;
                    im = sr * ai + si * ar;
                    // Held at unit length, so rounding does not grow over a long note.
                    const float power = re * re + im * im;
                    if (power > 0.0f) {
                        const float inverse = 1.0f / std::sqrt(power);
                        re *= inverse;
                        im *= inverse;
                    } else {
                        re = cr;
                        im = ci;
                    }
                }
                synthesis[2 * bin] = re;
                synthesis[2 * bin + 1] = im;
                float magnitude = bin < kept ? magnitudes[bin] : 0.0f;
                if (bin < phased && bin < TRPlaySegStruct::kBinAgeCounterCount) {
                    uint8_t& age = segment->binAgeCounters[bin];
                    magnitude *= ages[std::min<int32_t>(age, kTRAgeFactorCount - 1)];
                    if (c == channels - 1 && age < kTRAgeFactorCount - 1)
                        age++;
                }
                spectrum[2 * bin] = magnitude * re;
                spectrum[2 * bin + 1] = magnitude * im;
            }
            synthesise(c, spectrum, offset);
        }
        s.lastAnalysis = a;
    }
    // The next note's onset falls within the hop that a frame made at song time t starts,
    // playing forwards.
    bool onsetInHop(double t) const
    {
        if (p._direction <= 0 || note + 1 >= notes.count || s.handledOnset >= note + 1)
            return false;
        const uint8_t* flags = flagsOf(note + 1);
        if (flags && flags[0] == 0)
            return false;
        const double hopTime = hop / std::max(static_cast<double>(s.readRatio), kLowestRatio) * p._frameTimeStep;
        const double margin = onsetMargin / segment->sourceSampleRate;
        return s.nextNoteStart >= t - margin && s.nextNoteStart < t + hopTime;
    }
    // Where in the source the next onset that will restart the sequence lies; beyond reach
    // when none will.
    double nextOnsetSource() const
    {
        const int32_t next = std::max(note + 1, s.handledOnset + 1);
        if (p._direction <= 0 || next >= notes.count)
            return std::numeric_limits<double>::infinity();
        const uint8_t* flags = flagsOf(next);
        if (flags && flags[0] == 0)
            return std::numeric_limits<double>::infinity();
        const double start = notes.start(next);
        const double table = (start - segment->startTime.load(std::memory_order_relaxed)) * segment->timeScale.load(std::memory_order_relaxed);
        return std::isfinite(table) ? sourcePlaceOf(segment, table).position : std::numeric_limits<double>::infinity();
    }
    void shiftBuffers()
    {
        for (int32_t c = 0; c < channels; c++) {
            float* buffer = segment->overlapAddStart[c];
            std::memmove(buffer, buffer + hop, static_cast<size_t>(span - hop) * sizeof(float));
            std::fill(buffer + span - hop, buffer + span, 0.0f);
        }
    }
    // The analysis position at a frame, snapped to the hop grid at speed.
    double frameAnalysis(double position) const
    {
        if (p._speed >= kGridSpeed && !p._scrubbing)
            return s.lastAnalysis + analysisHop * std::round((position - s.lastAnalysis) / analysisHop);
        return position;
    }
    void newFrame(double t)
    {
        if (s.ahead != 0) {
            shiftBuffers();
            s.ahead = 0;
            return;
        }
        if (s.restart == 0 && onsetInHop(t)) {
            // The onset frame starts where the onset lands at its song time: o buffer samples
            // on from where the output reads once this frame is made.
            const double onsetSource = nextOnsetSource();
            const double o = (s.readPosition - hop) + s.readRatio * std::max(s.nextNoteStart - t, 0.0) / p._frameTimeStep;
            const double sourcePerSample = decimation >= 1 ? decimation : 0.5;
            s.handledOnset = note + 1;
            onsetLimit = nextOnsetSource();
            restartSequence(std::isfinite(onsetSource) ? onsetSource - o * sourcePerSample : analysis);
            return;
        }
        onsetLimit = nextOnsetSource();
        const double a = frameAnalysis(analysis);
        // After placing, and after a jump of more than a frame, a new sequence starts where the
        // analysis is.
        if (s.restart != 0 || !(std::fabs(a - s.lastAnalysis) <= frameSourceLength)) {
            restartSequence(analysis);
            return;
        }
        s.fresh = 0;
        shiftBuffers();
        continueSequence(a, 0);
    }
    // The next frame a hop on in the buffer, made now with the analysis position and song time
    // it will have when the read position reaches the hop; an onset or a jump there waits.
    void workAhead(double t)
    {
        const double frames = (hop - s.readPosition) / std::max(static_cast<double>(s.readRatio), kLowestRatio);
        if (onsetInHop(t + frames * p._frameTimeStep))
            return;
        const double a = frameAnalysis(analysis + increment * frames);
        if (!(std::fabs(a - s.lastAnalysis) <= frameSourceLength))
            return;
        onsetLimit = nextOnsetSource();
        continueSequence(a, hop);
        s.ahead = 1;
    }

    template <int Outputs>
    void frameLoop(int32_t count)
    {
        const bool cubic = p._highQuality;
        const bool limit = segment->limitOutput;
        float* outLeft = p._outLeft;
        float* outRight = p._outRight;
        for (int32_t i = 0; i < count; i++) {
            while (s.readPosition >= hop) {
                newFrame(p._runningSongTime + i * p._frameTimeStep);
                s.readPosition -= hop;
            }
            float value[2] {};
            const auto k = static_cast<int32_t>(s.readPosition);
            const auto d = static_cast<float>(s.readPosition - k);
            for (int32_t c = 0; c < channels; c++) {
                const float* buffer = segment->overlapAddStart[c];
                if (cubic)
                    value[c] = TRLagrange(buffer[k - 1], buffer[k], buffer[k + 1], buffer[k + 2], d);
                else
                    value[c] = buffer[k] + d * (buffer[k + 1] - buffer[k]);
            }
            float left = value[0];
            float right = channels == 2 ? value[1] : value[0];
            if (layout == SpectralLayout::midSide) {
                left = value[0] + value[1];
                right = value[0] - value[1];
            }
            left *= s.gain;
            right *= s.gain;
            if (limit) {
                left = TRSoftSaturate(left);
                right = TRSoftSaturate(right);
            }
            outLeft[i] += left;
            if constexpr (Outputs == 2)
                outRight[i] += right;
            s.readPosition += s.readRatio;
            analysis += increment;
            s.gain += s.gainStep;
            s.readRatio += s.readRatioStep;
            if (span > n && s.ahead == 0 && s.fresh == 0 && s.restart == 0 && s.readPosition >= s.stagger && s.readPosition < hop)
                workAhead(p._runningSongTime + (i + 1) * p._frameTimeStep);
        }
    }
    void frames(int32_t count)
    {
        if (p._channelCount == 2 && p._outRight)
            frameLoop<2>(count);
        else
            frameLoop<1>(count);
        tableTime += count * p._frameTimeStep * segment->timeScale.load(std::memory_order_relaxed);
    }
};

void TRTirandelProcessor::_playSpectral()
{
    TRPlaySegStruct* segment = _currentSegment;
    TRSourceRings rings;
    const int32_t n = segment->fourierSize;
    QFFastFourierTransformer* fourier = nullptr;
    const float* analysisWindow = nullptr;
    const float* synthesisWindow = nullptr;
    // Everything the routine reads is made before playback: without it the segment is silent.
    if (!isPlayable(segment, _sampleRateValue) || !segment->inverseTimeTable || !segment->frequencyTable
        || !segment->sourcePeriodCurve || !rings.take(segment) || n < 64 || segment->spectralSize < n
        || !segment->binAgeCounters || !getPreparedFourierSize(n, &fourier, &analysisWindow, &synthesisWindow, nullptr)
        || !_sharedWork[0]) {
        segment->synchronised.store(false);
        return;
    }
    SpectralBody body { *this, segment, rings, fourier, analysisWindow, synthesisWindow, n };
    _runSharedFrame(segment, body);
}
