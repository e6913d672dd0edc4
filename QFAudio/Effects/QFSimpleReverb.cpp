/*
 * A mono or stereo reverb: per channel, eight damped feedback combs run in parallel, then four
 * all-passes in series, all cut from one fixed delay array. setParameterValue scales parameter
 * values into stored atomics, and _updateDerivedValues turns them into comb feedback, damping and
 * wet mix. _processChunk reads those once for every 64-frame chunk. processSamples checks formats
 * and buffers, runs the chunks, and clears the tail if any input or comb state became non-finite.
 * Preparing, resetting and releasing all zero the delay memory, and processing allocates nothing.
 */
#include "QFAudio/Effects/QFSimpleReverb.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// Delay lengths of the left channel in samples; the right adds QFSimpleReverb::kStereoSpread.
constexpr int32_t kCombLengths[QFSimpleReverb::kCombCount] { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
// These are the all-pass delay lengths of the left channel; the right channel adds the same stereo
// spread as the combs.
constexpr int32_t kAllPassLengths[QFSimpleReverb::kAllPassCount] { 556, 441, 341, 225 };

// Each filter needs its left length plus its right length, which is length + spread. The assertion
// keeps the header's array size in step with these tables.
constexpr int32_t delayMemoryFloats()
{
    int32_t total = 0;
    for (int32_t length : kCombLengths)
        total += 2 * length + QFSimpleReverb::kStereoSpread;
    for (int32_t length : kAllPassLengths)
        total += 2 * length + QFSimpleReverb::kStereoSpread;
    return total;
}
static_assert(delayMemoryFloats() == QFSimpleReverb::kDelayMemoryFloats, "the delay lengths fill the delay memory");

constexpr int32_t kParameterCount = 6;
constexpr float kAllPassFeedback = 0.5f;
constexpr float kInputLimit = 3.0f;
constexpr double kInputGate = 0.00001;
constexpr float kGainScale = 0.015f;
constexpr float kRoomScale = 0.28f;
constexpr float kRoomOffset = 0.7f;
constexpr float kDampingScale = 0.4f;
constexpr float kWetScale = 3.0f;
constexpr float kDryScale = 2.0f;
constexpr float kInitialRoomSize = 0.84f;
constexpr float kInitialDamping = 0.2f;
// A comb decays while its feedback stays below 1 and its low-pass gains nothing (damping within
// 0 and 1): the feedback is held at most at the room size of the parameter's top.
constexpr float kMaximumRoomSize = kRoomScale + kRoomOffset;
// Frames processed filter by filter at once, so each filter's state stays in registers.
constexpr int32_t kChunkFrames = 64;

// Tests the exponent field of an IEEE-754 single; when it is all zero, the value is zero or
// subnormal.
bool isZeroOrSubnormal(float value)
{
    return (std::bit_cast<uint32_t>(value) & 0x7F800000u) == 0;
}

// Flushing stored values makes a decaying tail reach exact zero instead of continuing through
// subnormals.
float flushed(float value)
{
    return isZeroOrSubnormal(value) ? 0.0f : value;
}

// The value within [low, high]; NaN stands for the initial value.
float heldWithin(float value, float low, float high, float initial)
{
    // For example, a room size of 1.5 is held at 0.98, and a NaN damping becomes 0.2.
    return std::clamp(std::isnan(value) ? initial : value, low, high);
}

// 0 for a finite value, NaN for NaN and the infinities: added up, a block's samples tell at
// once whether any of them was not finite.
float nonFiniteMark(float value)
{
    // Infinity minus infinity gives NaN, and NaN minus anything gives NaN; any finite value minus
    // itself gives 0.
    return value - value;
}

// The integer part for a "%i" text; NaN and values beyond the range are pinned.
int32_t truncatedPercent(float value)
{
    const float percent = value * 100.0f;
    // NaN is the only value that is not equal to itself.
    if (!(percent == percent))
        return 0;
    // Values are pinned before the conversion, so a float outside the int32 range never reaches
    // the cast.
    if (percent >= 2147483520.0f)
        return std::numeric_limits<int32_t>::max();
    if (percent <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(percent);
}

} // namespace

// Cuts the delay array in this order: left combs, left all-passes, right combs, right all-passes.
// Each right line is kStereoSpread samples longer, and every index and filter store starts at 0.
QFSimpleReverb::QFSimpleReverb()
{
    float* memory = _delayMemory;
    for (int32_t channel = 0; channel < 2; channel++) {
        const int32_t spread = channel * kStereoSpread;
        for (int32_t i = 0; i < kCombCount; i++) {
            _combs[channel][i] = Comb { memory, kCombLengths[i] + spread, 0, 0.0f };
            memory += kCombLengths[i] + spread;
        }
        for (int32_t i = 0; i < kAllPassCount; i++) {
            _allPasses[channel][i] = AllPass { memory, kAllPassLengths[i] + spread, 0 };
            memory += kAllPassLengths[i] + spread;
        }
    }
    // Parameters and derived values are set before the memory is zeroed, so they are ready before
    // any block runs.
    _setInitialParameters();
    _clearDelayMemory();
}

QFClassDescription* QFSimpleReverb::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSimpleReverb", nullptr, &QFMakeBare<QFSimpleReverb> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFSimpleReverb::_setInitialParameters()
{
    // A gain of kGainScale reads back as parameter value 1; room size 0.84 and damping 0.2 both
    // read back as 0.5.
    _gain.store(kGainScale, std::memory_order_relaxed);
    _roomSize.store(kInitialRoomSize, std::memory_order_relaxed);
    _damping.store(kInitialDamping, std::memory_order_relaxed);
    _wet.store(1.0f, std::memory_order_relaxed);
    _dry.store(0.0f, std::memory_order_relaxed);
    _width.store(1.0f, std::memory_order_relaxed);
    _updateDerivedValues();
}

void QFSimpleReverb::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFAudioProcessor::awakeAfterUnarchiving(unarchiverOrLoader);
    auto* coder = dynamic_cast<QFCoder*>(unarchiverOrLoader);
    if (!coder)
        return;
    // For archives whose QFAudioMixer class version is 1 to 3, the parameters are reset to their
    // initial values after the base has woken.
    const int32_t mixerVersion = coder->getVersionForClassname(QFSTR("QFAudioMixer"));
    if (mixerVersion >= 1 && mixerVersion <= 3)
        _setInitialParameters();
}

void QFSimpleReverb::_updateDerivedValues()
{
    const float wet = _wet.load(std::memory_order_relaxed);
    const float width = _width.load(std::memory_order_relaxed);
    const float damping = heldWithin(_damping.load(std::memory_order_relaxed), 0.0f, 1.0f, kInitialDamping);
    // A width of 1 gives wet1 = wet and wet2 = 0, so the channels stay apart. A width of 0 gives
    // wet / 2 for both, so both sides get the same mix.
    _wet1.store(wet * (width * 0.5f + 0.5f), std::memory_order_relaxed);
    _wet2.store(wet * ((1.0f - width) * 0.5f), std::memory_order_relaxed);
    // Feedback is held between 0 and 0.98 so that every comb decays; NaN falls back to 0.84.
    _combFeedback.store(heldWithin(_roomSize.load(std::memory_order_relaxed), 0.0f, kMaximumRoomSize, kInitialRoomSize),
                        std::memory_order_relaxed);
    // damp1 weights the previous store and damp2 the newest comb output, which makes a one-pole
    // low-pass whose weights add up to 1.
    _combDamp1.store(damping, std::memory_order_relaxed);
    _combDamp2.store(1.0f - damping, std::memory_order_relaxed);
}

void QFSimpleReverb::_clearDelayMemory()
{
    std::fill(std::begin(_delayMemory), std::end(_delayMemory), 0.0f);
}

// Besides the delay lines, this zeros the combs' low-pass stores, which a non-finite block may
// also have filled with NaN or infinity.
void QFSimpleReverb::_clearTail()
{
    _clearDelayMemory();
    for (auto& channel : _combs) {
        for (Comb& comb : channel)
            comb.filterStore = 0.0f;
    }
}

// Lifecycle

void QFSimpleReverb::prepareForProcessing()
{
    // Derived values are refreshed here too, so parameters set before preparation take effect.
    _clearDelayMemory();
    _updateDerivedValues();
}

void QFSimpleReverb::releaseProcessingResources()
{
    _clearDelayMemory();
}

void QFSimpleReverb::reset()
{
    _clearDelayMemory();
}

bool QFSimpleReverb::canProcessInPlace()
{
    return true;
}

QFString* QFSimpleReverb::getName()
{
    return QFSTR("Reverb");
}

// Processing

void QFSimpleReverb::processSamples(float** inputs, float** outputs, int32_t frames)
{
    // A zero gain returns before anything is written, so the output buffers keep whatever they
    // hold.
    if (_gain.load(std::memory_order_relaxed) == 0.0f)
        return;
    const int32_t inputCount = getInputChannelCount();
    const int32_t outputCount = getOutputChannelCount();
    // Only mono to mono and stereo to stereo are processed; any other pair of formats writes
    // nothing.
    if (inputCount != outputCount || (inputCount != 1 && inputCount != 2))
        return;
    if (!inputs || !outputs || frames <= 0)
        return;
    // A missing buffer on either side for any channel abandons the whole block.
    for (int32_t channel = 0; channel < inputCount; channel++) {
        if (!inputs[channel] || !outputs[channel])
            return;
    }
    float marks = 0.0f;
    // For example, 150 frames run as chunks of 64, 64 and 22.
    for (int32_t start = 0; start < frames; start += kChunkFrames)
        marks += _processChunk(inputs, outputs, start, std::min(kChunkFrames, frames - start), inputCount == 2);
    // The comb stores are checked after all chunks, because a tail growing past float range shows
    // up there even when every input sample was finite.
    for (const auto& channel : _combs) {
        for (const Comb& comb : channel)
            marks += nonFiniteMark(comb.filterStore);
    }
    // A NaN sample, or a tail grown past float range, would circulate in the delay memory for
    // good: the next block starts from silence.
    if (std::isnan(marks))
        _clearTail();
}

float QFSimpleReverb::_processChunk(float* const* inputs, float* const* outputs, int32_t start, int32_t frames, bool stereo)
{
    // Parameters are read once per chunk, so a change from another thread lands at a chunk
    // boundary.
    const float gain = _gain.load(std::memory_order_relaxed);
    const float feedback = _combFeedback.load(std::memory_order_relaxed);
    const float damp1 = _combDamp1.load(std::memory_order_relaxed);
    const float damp2 = _combDamp2.load(std::memory_order_relaxed);
    const float wet1 = _wet1.load(std::memory_order_relaxed);
    const float wet2 = _wet2.load(std::memory_order_relaxed);
    const float dry = _dry.load(std::memory_order_relaxed);

    // Every input sample of the chunk is read before any output sample is written, so the
    // inputs and outputs may be the same buffers.
    float dryLeft[kChunkFrames];
    float dryRight[kChunkFrames];
    float input[kChunkFrames];
    float wet[2][kChunkFrames] = {};
    float marks = 0.0f;
    for (int32_t f = 0; f < frames; f++) {
        dryLeft[f] = inputs[0][start + f];
        dryRight[f] = stereo ? inputs[1][start + f] : 0.0f;
        // In stereo, the sum of both sides feeds every comb of both channels; the channels differ
        // only by the longer right delay lines.
        float x = stereo ? dryLeft[f] + dryRight[f] : dryLeft[f];
        // The input is clamped to plus or minus 3 before the gate and the gain are applied.
        if (x > kInputLimit)
            x = kInputLimit;
        else if (x < -kInputLimit)
            x = -kInputLimit;
        // Samples smaller than 0.00001 in magnitude enter the combs as exact zero.
        if (-kInputGate < x && x < kInputGate)
            x = 0.0f;
        // The mark is taken from the scaled sample that actually enters the combs.
        input[f] = x * gain;
        marks += nonFiniteMark(input[f]);
    }

    const int32_t channels = stereo ? 2 : 1;
    for (int32_t channel = 0; channel < channels; channel++) {
        // wet starts zeroed because each comb adds its output into this sum.
        float* sum = wet[channel];
        // The combs run side by side on the same input; adding them one after the other sums
        // each frame in comb order, as a frame-by-frame loop would.
        for (Comb& comb : _combs[channel]) {
            float* const buffer = comb.buffer;
            const int32_t length = comb.length;
            int32_t index = comb.index;
            float store = comb.filterStore;
            for (int32_t f = 0; f < frames; f++) {
                // out is the sample written length frames ago; the damped store of it is fed back
                // along with the current input.
                const float out = flushed(buffer[index]);
                // For example, with damping 0.2 this is store = 0.2 x previous store + 0.8 x out.
                store = flushed(damp1 * store + damp2 * out);
                buffer[index] = input[f] + feedback * store;
                if (++index >= length)
                    index = 0;
                sum[f] += out;
            }
            comb.index = index;
            comb.filterStore = store;
        }
        for (AllPass& allPass : _allPasses[channel]) {
            float* const buffer = allPass.buffer;
            const int32_t length = allPass.length;
            int32_t index = allPass.index;
            for (int32_t f = 0; f < frames; f++) {
                const float v = sum[f];
                const float b = flushed(buffer[index]);
                // Feedback is fixed at 0.5, and the output is the delayed sample minus the current
                // input.
                buffer[index] = v + kAllPassFeedback * b;
                if (++index >= length)
                    index = 0;
                sum[f] = b - v;
            }
            allPass.index = index;
        }
    }

    // Each side gets its own wet signal at wet1, the other side's wet signal at wet2 and its own
    // dry signal at dry, all added onto the output buffer's contents.
    if (stereo) {
        float* left = outputs[0] + start;
        float* right = outputs[1] + start;
        for (int32_t f = 0; f < frames; f++) {
            const float l = wet[0][f];
            const float r = wet[1][f];
            left[f] += l * wet1 + r * wet2 + dryLeft[f] * dry;
            right[f] += r * wet1 + l * wet2 + dryRight[f] * dry;
        }
    } else {
        // In mono the output is overwritten with dry plus wet at wet1; wet2 plays no part.
        float* out = outputs[0] + start;
        for (int32_t f = 0; f < frames; f++)
            out[f] = dryLeft[f] * dry + wet[0][f] * wet1;
    }
    // Only input marks are returned; the caller checks the comb stores once all chunks have run.
    return marks;
}

// Parameters

int32_t QFSimpleReverb::getParameterCount()
{
    return 1;
}

// Maps each parameter value onto its stored scale. Room size is value x 0.28 + 0.7, so 0 to 1
// gives 0.7 to 0.98. Gain is x 0.015, damping x 0.4, wet x 3, dry x 2, and width is stored as it
// is.
void QFSimpleReverb::setParameterValue(float value, int32_t index)
{
    switch (index) {
    case 0:
        _roomSize.store(value * kRoomScale + kRoomOffset, std::memory_order_relaxed);
        break;
    case 1:
        _gain.store(value * kGainScale, std::memory_order_relaxed);
        break;
    case 2:
        _damping.store(value * kDampingScale, std::memory_order_relaxed);
        break;
    case 3:
        _wet.store(value * kWetScale, std::memory_order_relaxed);
        break;
    case 4:
        _dry.store(value * kDryScale, std::memory_order_relaxed);
        break;
    case 5:
        _width.store(value, std::memory_order_relaxed);
        break;
    default:
        break;
    }
    // Dry is read directly during processing and feeds no derived value, so index 4 skips the
    // recomputation.
    if (index >= 0 && index < kParameterCount && index != 4)
        _updateDerivedValues();
    // Every index, including unknown ones, is passed on to the base.
    QFAudioProcessor::setParameterValue(value, index);
}

float QFSimpleReverb::getParameterValue(int32_t index)
{
    // Each case undoes the scale applied by setParameterValue; dry's x 0.5 is the inverse of its x
    // 2.
    switch (index) {
    case 0:
        return (_roomSize.load(std::memory_order_relaxed) - kRoomOffset) / kRoomScale;
    case 1:
        return _gain.load(std::memory_order_relaxed) / kGainScale;
    case 2:
        return _damping.load(std::memory_order_relaxed) / kDampingScale;
    case 3:
        return _wet.load(std::memory_order_relaxed) / kWetScale;
    case 4:
        return _dry.load(std::memory_order_relaxed) * 0.5f;
    case 5:
        return _width.load(std::memory_order_relaxed);
    default:
        return 0.0f;
    }
}

QFString* QFSimpleReverb::getParameterName(int32_t index)
{
    // The list is built once, on the first call, and its order matches the parameter indices.
    static QFList* const names = QFList::newWithObjects(QFSTR("Room Size"), QFSTR("Gain"), QFSTR("Damping"), QFSTR("Wet level"),
                                                        QFSTR("Dry level"), QFSTR("Width"));
    // Any index outside the list returns the generic name.
    if (index < 0 || index >= names->getCount())
        return QFSTR("Parameter");
    return static_cast<QFString*>(names->getObjectAtIndex(index));
}

QFString* QFSimpleReverb::getParameterValueText(int32_t index, float value)
{
    switch (index) {
    case 0:
        // Room size is shown as the stored value; for example, 0.5 shows 0.840000.
        return QFString::createWithFormat("%f", value * kRoomScale + kRoomOffset);
    case 1:
        // Gain text is the raw parameter value followed by a percent sign.
        return QFString::createWithFormat("%f %%", value);
    case 2:
    case 5:
        // Shows whole percent; for example, 0.5 shows 50 and 0.999 shows 99.
        return QFString::createWithFormat("%i", truncatedPercent(value));
    case 3:
        // Wet and dry are shown on their stored scales: wet 0.5 shows 1.500000 and dry 0.5 shows
        // 1.000000.
        return QFString::createWithFormat("%f", value * kWetScale);
    case 4:
        return QFString::createWithFormat("%f", value * kDryScale);
    default:
        return QFString::getEmptyString();
    }
}

QFString* QFSimpleReverb::getParameterUnit(int32_t index)
{
    // Room size and unknown indices have no unit and get the empty string.
    switch (index) {
    case 1:
        return QFSTR("gain");
    case 2:
    case 5:
        return QFSTR("%");
    case 3:
    case 4:
        return QFSTR("dB");
    default:
        return QFString::getEmptyString();
    }
}
