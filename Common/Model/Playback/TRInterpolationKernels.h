#pragma once

#include <cstdint>

class QFFastFourierTransformer;
class QFSoundFileClient;
class TRPlaySegStruct;
struct QFAudioIndexFifo;
struct TRArrangementPlayParams;

/*
 * The play routines' per-frame and per-control-step kernels. They keep no state, allocate
 * nothing and take no lock, so they run on the audio thread.
 *
 * Rings hold source sample i at buffer[i & mask]. A position p reads k = trunc(p) (toward zero)
 * and d = p - k in single precision. A missing ring, a position that is not a number or lies
 * beyond the 32-bit sample range, and k < 0 in the linear reader read silence; the cubic reader
 * counts samples of negative index as 0.
 */

/** Linear read of one or two rings. With `mix` and a right ring the one value is the mean of
 *  both channels and goes to both outputs. `right` and `outRight` may be null. */
void interpolateRingLinear(double position, const float* left, const float* right, int32_t mask, bool mix,
    float* outLeft, float* outRight);
/** Four-point, third-order Lagrange read over k - 1 .. k + 2 (lines come out exact). With
 *  `limit` each value is cut to [-bound, bound]. */
void interpolateRingCubic(double position, const float* left, const float* right, int32_t mask, bool mix,
    bool limit, float bound, float* outLeft, float* outRight);

/** n values from ring samples start, start + 1, ...: mode 1 copies; mode 0 doubles the rate
 *  (each sample followed by the mean with the next, the last source sample twice); mode m >= 2
 *  writes the sum (not the mean) of m consecutive samples per value. Other modes write 0. */
void readRingFrame(int32_t n, int32_t start, int32_t mode, const float* ring, int32_t mask, float* out);
/** readRingFrame of the two channels' mean (modes 0 and 1) or of the halved m-sample sums of
 *  left + right (mode m >= 2). */
void readRingFrameMixed(int32_t n, int32_t start, int32_t mode, const float* left, const float* right,
    int32_t mask, float* out);

/** Asks the client to fill every ring with source samples [start, start + fillLength) and
 *  answers false at the first that it cannot fill in time; then reads n values from `start`
 *  (readRingFrame's modes) into the channel buffers: both rings mixed into the first with
 *  `mix`, else each into its own; with `midSide` two channels become left + right and
 *  left - right; finally each channel is multiplied by the window when one is given. */
bool readAnalysisFrame(int32_t n, int32_t start, int32_t fillLength, int32_t mode, const float* window, float* const* channels,
    QFSoundFileClient* client, QFAudioIndexFifo* const* rings, int32_t ringCount, bool mix, bool midSide);

/** Per channel: forward transform of frames[c] into spectra[c] (`fourier` sized for the frame),
 *  then every bin below `binCount` becomes its unit phasor ((1, 0) for a magnitude of 0) and
 *  its magnitude goes to magnitudes[c] when `magnitudes` is given. Bin 0 keeps its raw real
 *  value as magnitude. */
void analyseFrames(int32_t channelCount, float* const* frames, float* const* spectra, QFFastFourierTransformer* fourier,
    int32_t binCount, float* const* magnitudes);

/** One value per buffer at the same position; the caller guarantees that k + 1 (linear) or
 *  k + 2 (cubic) lies inside every buffer. No masking, limits or mixing. */
void interpolateLinearMulti(double position, float* values, const float* const* buffers, int32_t count);
void interpolateCubicMulti(double position, float* values, const float* const* buffers, int32_t count);

/** The segment's fade at song time t: rising over [windowStart, windowRampInEnd], falling over
 *  [windowRampOutStart, windowEnd], 1 between; 0 where a ramp has no length. */
float rampGain(double t, const TRPlaySegStruct* segment);

/** |p0| + fraction x (|p1| - |p0|); the sign is -1 when either value is negative. */
float absInterpolate(const float* pair, float* sign, float fraction);

/** The pitch factor of a note of frequency f (Hz) and, when `formantFactor` is given, its
 *  formant factor 1 / pitch^k, from the melody's target frequency, its ratios and (when the
 *  melody takes them) the arrangement's offsets. A frequency of 0 or below keeps the target
 *  part of the pitch factor at 1; a ratio or offset of 0 or below is not divided by. */
void pitchAndFormantFactors(float* pitchFactor, const TRPlaySegStruct* segment, float* formantFactor,
    const TRArrangementPlayParams* playParameters, float f, float k);

/** One control step of the pitch and formant glides: a new value more than 1.0005 times away
 *  from the last target (either way) becomes the target, reached in portamento time; each
 *  current value then moves by its step and stops on its target. Portamento 0 jumps. */
void glideFactor(float* currentPitch, float* currentFormant, float newPitch, float newFormant, double sampleRate,
    double controlPeriod, float portamentoTime, float* pitchStep, float* formantStep, float* lastPitchTarget,
    float* lastFormantTarget);
