/*
 * Holds the renderers' sample-reading kernels: stereo ring interpolation, frame readers that copy,
 * upsample or sum ring samples, an FFT step that splits spectra into unit phasors and magnitudes,
 * multi-buffer interpolation, window ramp gains, and pitch and formant factors with a portamento
 * glide. readAnalysisFrame fills the rings from a sound-file client, reads one frame per channel,
 * then optionally mixes, converts to mid/side and windows it; analyseFrames then transforms those
 * frames. rampGain and pitchAndFormantFactors read a segment's atomics relaxed, one value at a
 * time.
 */
#include "Common/Model/Playback/TRInterpolationKernels.h"

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRRingReading.h"
#include "QFAudio/DSP/QFFastFourierTransformer.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <cmath>

namespace {

// k = trunc(position) and d = position - k; false for a position that reads silence.
bool placeOf(double position, int32_t* k, float* d)
{
    TRRingPlace place;
    if (!TRPlaceOnRing(position, place))
        return false;
    *k = place.k;
    *d = place.d;
    return true;
}

float ringSample(const float* ring, int32_t mask, int64_t index)
{
    return TRRingSample(ring, static_cast<uint32_t>(mask), index);
}

void write(float* out, float value)
{
    if (out)
        *out = value;
}

// Mode 1 copies n samples. Mode 0 doubles the rate. A mode m of 2 or more sums m consecutive
// samples for each output. Any negative mode writes zeros. Every value is multiplied by scale.
void readFrame(int32_t n, int32_t start, int32_t mode, float* out, float scale, auto sample)
{
    if (n <= 0)
        return;
    const int64_t first = start;
    if (mode == 1) {
        for (int32_t i = 0; i < n; i++)
            out[i] = sample(first + i) * scale;
    } else if (mode == 0) {
        // E.g. n = 6 takes three sources s0..s2 and writes s0, (s0+s1)/2, s1, (s1+s2)/2, s2, s2;
        // the last source fills the tail, and n = 1 still reads one source.
        const int32_t sources = std::max(n / 2, 1);
        int32_t o = 0;
        for (int32_t i = 0; i < sources - 1; i++) {
            const float x = sample(first + i) * scale;
            const float next = sample(first + i + 1) * scale;
            out[o++] = x;
            out[o++] = (x + next) / 2.0f;
        }
        const float last = sample(first + sources - 1) * scale;
        while (o < n)
            out[o++] = last;
    } else if (mode >= 2) {
        for (int32_t j = 0; j < n; j++) {
            float sum = 0.0f;
            // Output j reads samples start + j*mode up to start + j*mode + mode - 1, so n outputs
            // consume n*mode samples; nothing divides by mode.
            for (int32_t t = 0; t < mode; t++)
                sum += sample(first + int64_t { j } * mode + t);
            out[j] = sum * scale;
        }
    } else {
        std::fill(out, out + n, 0.0f);
    }
}

bool isBeyondRatio(float value, float target)
{
    // When either value is not positive, any difference counts as a new target, and NaN always
    // differs.
    if (!(value > 0.0f && target > 0.0f))
        return value != target;
    const float ratio = value > target ? value / target : target / value;
    // Changes within 0.05 % are ignored: 440 to 440.2 Hz is a ratio of about 1.00045 and keeps the
    // running glide.
    return ratio > 1.0005f;
}

void glideOne(float* current, float value, float* step, float* lastTarget, double sampleRate, double controlPeriod,
    float portamentoTime)
{
    if (isBeyondRatio(value, *lastTarget)) {
        *lastTarget = value;
        // The gap is spread over portamentoTime x sampleRate / controlPeriod steps: from 1.0 to
        // 2.0 with 0.1 s at 44100 Hz and a period of 441 gives 10 steps of 0.1.
        if (portamentoTime > 0.0f && sampleRate > 0.0) {
            *step = static_cast<float>((value - *current) * controlPeriod / (portamentoTime * sampleRate));
        } else {
            *current = value;
            *step = 0.0f;
        }
    }
    *current += *step;
    // Passing the target in the step's direction snaps the value to it and ends the glide; a zero
    // step also pins the value to the target.
    const bool reached = *step >= 0.0f ? *current >= *lastTarget : *current <= *lastTarget;
    if (reached || *step == 0.0f) {
        *current = *lastTarget;
        *step = 0.0f;
    }
}

} // namespace

void interpolateRingLinear(double position, const float* left, const float* right, int32_t mask, bool mix,
    float* outLeft, float* outRight)
{
    const auto ringMask = static_cast<uint32_t>(mask);
    // Without a left ring both outputs are silent, even when a right ring is given.
    if (!left) {
        write(outLeft, 0.0f);
        write(outRight, 0.0f);
    } else if (mix && right) {
        // Linear reads never limit, so the bound passed is 0.
        const float value = TRLinearRingKernel::mixed(left, right, ringMask, position, false, 0.0f);
        write(outLeft, value);
        write(outRight, value);
    } else {
        write(outLeft, TRLinearRingKernel::one(left, ringMask, position, false, 0.0f));
        write(outRight, right ? TRLinearRingKernel::one(right, ringMask, position, false, 0.0f) : 0.0f);
    }
}

void interpolateRingCubic(double position, const float* left, const float* right, int32_t mask, bool mix,
    bool limit, float bound, float* outLeft, float* outRight)
{
    const auto ringMask = static_cast<uint32_t>(mask);
    if (!left) {
        write(outLeft, 0.0f);
        write(outRight, 0.0f);
    } else if (mix && right) {
        const float value = TRCubicRingKernel::mixed(left, right, ringMask, position, limit, bound);
        write(outLeft, value);
        write(outRight, value);
    } else {
        write(outLeft, TRCubicRingKernel::one(left, ringMask, position, limit, bound));
        write(outRight, right ? TRCubicRingKernel::one(right, ringMask, position, limit, bound) : 0.0f);
    }
}

void readRingFrame(int32_t n, int32_t start, int32_t mode, const float* ring, int32_t mask, float* out)
{
    if (!ring) {
        // A negative n fills nothing.
        std::fill(out, out + std::max(n, 0), 0.0f);
        return;
    }
    readFrame(n, start, mode, out, 1.0f, [=](int64_t i) { return ringSample(ring, mask, i); });
}

void readRingFrameMixed(int32_t n, int32_t start, int32_t mode, const float* left, const float* right,
    int32_t mask, float* out)
{
    // With one ring missing the other is read alone, unscaled; with both missing the frame is
    // zeros.
    if (!left || !right) {
        readRingFrame(n, start, mode, left ? left : right, mask, out);
        return;
    }
    auto both = [=](int64_t i) { return ringSample(left, mask, i) + ringSample(right, mask, i); };
    // For m of 2 or more the halving is folded into scale, while modes 0 and 1 halve each summed
    // sample, so both paths use the per-sample mean of the two rings.
    if (mode >= 2)
        readFrame(n, start, mode, out, 0.5f, both);
    else
        readFrame(n, start, mode, out, 1.0f, [=](int64_t i) { return both(i) / 2.0f; });
}

bool readAnalysisFrame(int32_t n, int32_t start, int32_t fillLength, int32_t mode, const float* window, float* const* channels,
    QFSoundFileClient* client, QFAudioIndexFifo* const* rings, int32_t ringCount, bool mix, bool midSide)
{
    // Only one or two rings are handled; a missing client or any other count reads nothing and
    // returns false.
    if (!client || ringCount < 1 || ringCount > 2)
        return false;
    const double lookBehind = QFSoundFile::getCacheLookBehind();
    const double lookAhead = QFSoundFile::getCacheLookAhead();
    for (int32_t r = 0; r < ringCount; r++) {
        // Each ring is filled for channel r from start over fillLength samples, using the sound
        // file's cache margins; a failed fill returns false before any frame is read, though
        // earlier rings may already be filled.
        if (!rings[r] || !client->fillWindow(rings[r], r, start, fillLength, lookBehind, lookAhead))
            return false;
    }
    int32_t channelCount = ringCount;
    if (mix && ringCount == 2) {
        // Both rings come from one start with one capacity; a pair that differs is not read as one.
        if (rings[0]->mask != rings[1]->mask)
            return false;
        readRingFrameMixed(n, start, mode, rings[0]->buffer, rings[1]->buffer, rings[0]->mask, channels[0]);
        // The mixed frame goes into channels[0] alone, so mid/side is skipped and only that
        // channel is windowed.
        channelCount = 1;
    } else {
        for (int32_t r = 0; r < ringCount; r++)
            readRingFrame(n, start, mode, rings[r]->buffer, rings[r]->mask, channels[r]);
    }
    // Mid/side replaces left and right with their unscaled sum and difference: 0.5 and 0.25 give
    // 0.75 and 0.25.
    if (midSide && channelCount == 2) {
        for (int32_t i = 0; i < n; i++) {
            const float left = channels[0][i];
            const float right = channels[1][i];
            channels[0][i] = left + right;
            channels[1][i] = left - right;
        }
    }
    // The window must hold at least n values; it multiplies each channel that was read.
    if (window) {
        for (int32_t c = 0; c < channelCount; c++)
            for (int32_t i = 0; i < n; i++)
                channels[c][i] *= window[i];
    }
    return true;
}

void analyseFrames(int32_t channelCount, float* const* frames, float* const* spectra, QFFastFourierTransformer* fourier,
    int32_t binCount, float* const* magnitudes)
{
    // A missing or zero-size transformer asserts and leaves every spectrum untouched.
    QFAssertOr(fourier && fourier->getSize() > 0, return);
    const int32_t bins = std::min(binCount, fourier->getHalfSize());
    for (int32_t c = 0; c < channelCount; c++) {
        float* spectrum = spectra[c];
        fourier->forwardTransform(spectrum, frames[c]);
        if (bins <= 0)
            continue;
        float* magnitude = magnitudes ? magnitudes[c] : nullptr;
        // magnitude[0] takes spectrum[0] as it stands, without a root of squares, and the first
        // pair is then set to 1, 0.
        if (magnitude)
            magnitude[0] = spectrum[0];
        spectrum[0] = 1.0f;
        spectrum[1] = 0.0f;
        for (int32_t k = 1; k < bins; k++) {
            float& re = spectrum[2 * k];
            float& im = spectrum[2 * k + 1];
            // Each later bin is divided by its length, which is kept as its magnitude: (3, 4)
            // gives 5 and (0.6, 0.8). A zero bin becomes (1, 0).
            const float m = std::sqrt(re * re + im * im);
            if (magnitude)
                magnitude[k] = m;
            if (m > 0.0f) {
                re /= m;
                im /= m;
            } else {
                re = 1.0f;
                im = 0.0f;
            }
        }
    }
}

void interpolateLinearMulti(double position, float* values, const float* const* buffers, int32_t count)
{
    int32_t k = 0;
    float d = 0.0f;
    // A position that reads silence or lies before index 0 gives zeros for every buffer. Otherwise
    // position 2.25 gives k = 2, d = 0.25 and b2 + 0.25 x (b3 - b2), so b[k + 1] is read.
    const bool readable = placeOf(position, &k, &d) && k >= 0;
    for (int32_t i = 0; i < count; i++) {
        const float* b = buffers[i];
        values[i] = readable && b ? b[k] + d * (b[k + 1] - b[k]) : 0.0f;
    }
}

void interpolateCubicMulti(double position, float* values, const float* const* buffers, int32_t count)
{
    int32_t k = 0;
    float d = 0.0f;
    // Down to k = -2 is allowed because indices below 0 read as 0: k = -1 interpolates 0, 0, b[0]
    // and b[1].
    const bool readable = placeOf(position, &k, &d) && k >= -2;
    for (int32_t i = 0; i < count; i++) {
        const float* b = buffers[i];
        if (!readable || !b) {
            values[i] = 0.0f;
            continue;
        }
        auto at = [&](int32_t j) { return j < 0 ? 0.0f : b[j]; };
        values[i] = TRLagrange(at(k - 1), at(k), at(k + 1), at(k + 2), d);
    }
}

float rampGain(double t, const TRPlaySegStruct* segment)
{
    const double windowStart = segment->windowStart.load(std::memory_order_relaxed);
    const double windowEnd = segment->windowEnd.load(std::memory_order_relaxed);
    const double rampInEnd = segment->windowRampInEnd.load(std::memory_order_relaxed);
    const double rampOutStart = segment->windowRampOutStart.load(std::memory_order_relaxed);
    double gain = 1.0;
    // Before the end of the ramp-in, the gain rises linearly from 0 at windowStart: a window
    // starting at 1.0 with the ramp ending at 1.1 gives 0.5 at 1.05. A zero-length ramp gives 0.
    if (t < rampInEnd) {
        const double span = rampInEnd - windowStart;
        gain = span > 0.0 ? std::max(0.0, (t - windowStart) / span) : 0.0;
    }
    // A window shorter than both ramps takes the lower of the two, so the ramps meet without a step.
    if (t > rampOutStart) {
        // A ramp-out from 1.9 to a window end of 2.0 gives 0.5 at 1.95; a zero-length ramp gives
        // 0.
        const double span = windowEnd - rampOutStart;
        const double out = span > 0.0 ? std::max(0.0, (windowEnd - t) / span) : 0.0;
        gain = std::min(gain, out);
    }
    return static_cast<float>(gain);
}

float absInterpolate(const float* pair, float* sign, float fraction)
{
    *sign = pair[0] < 0.0f || pair[1] < 0.0f ? -1.0f : 1.0f;
    // The sign is negative if either value is, and the result blends the absolute values: (-0.2,
    // 0.6) at fraction 0.5 gives 0.4 with sign -1.
    const float a = std::fabs(pair[0]);
    return a + fraction * (std::fabs(pair[1]) - a);
}

void pitchAndFormantFactors(float* pitchFactor, const TRPlaySegStruct* segment, float* formantFactor,
    const TRArrangementPlayParams* playParameters, float f, float k)
{
    float pitch = 1.0f;
    // Without a positive target and a positive f, the factor starts at 1, keeping the source
    // pitch; target 440 over f 220 gives 2.
    const float target = segment->melodyTargetFrequency ? segment->melodyTargetFrequency->load(std::memory_order_relaxed) : 0.0f;
    if (target > 0.0f && f > 0.0f)
        pitch = target / f;
    // Global offsets apply only when play parameters are given and the segment's flag is set.
    const bool takesOffsets = playParameters && segment->melodyTakesGlobalOffsets && segment->melodyTakesGlobalOffsets->load(std::memory_order_relaxed);
    if (takesOffsets)
        pitch *= playParameters->getPitchFactor();
    if (segment->melodyPitchRatio)
        pitch *= segment->melodyPitchRatio->load(std::memory_order_relaxed);
    *pitchFactor = pitch;
    if (!formantFactor)
        return;
    // Starts as 1 / pitch^k: pitch 2 gives 0.5 with k = 1 and 1 with k = 0. The global and segment
    // formant factors then divide it only when they are positive.
    float formant = 1.0f / std::pow(pitch, k);
    const float globalFormant = takesOffsets ? playParameters->getFormantFactor() : 0.0f;
    if (globalFormant > 0.0f)
        formant /= globalFormant;
    const float formantRatio = segment->melodyFormantRatio ? segment->melodyFormantRatio->load(std::memory_order_relaxed) : 0.0f;
    if (formantRatio > 0.0f)
        formant /= formantRatio;
    *formantFactor = formant;
}

void glideFactor(float* currentPitch, float* currentFormant, float newPitch, float newFormant, double sampleRate,
    double controlPeriod, float portamentoTime, float* pitchStep, float* formantStep, float* lastPitchTarget,
    float* lastFormantTarget)
{
    // Pitch and formant glide independently with the same portamento time, each with its own step
    // and its own last target.
    glideOne(currentPitch, newPitch, pitchStep, lastPitchTarget, sampleRate, controlPeriod, portamentoTime);
    glideOne(currentFormant, newFormant, formantStep, lastFormantTarget, sampleRate, controlPeriod, portamentoTime);
}
