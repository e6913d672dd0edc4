/*
 * A biquad equalizer base with three parameters held in atomics: gain in dB, frequency in hertz
 * and Q. Every setter stores the value, notifies observers and calls updateCoefficients. That call
 * is empty here; the shelf subclasses fill it from the cookbook terms, which are clamped into a
 * safe range. The coefficients are normalised by a0, pulled inside the stability triangle and
 * stored as atomic floats. processSamples takes one snapshot of them per block and runs a
 * direct-form-I filter per channel, each channel with its own state. Host parameters use log2 of
 * the frequency relative to kReferenceFrequency, and log2 of Q.
 */
#include "QFAudio/Effects/QFParametricEqualizer.h"

#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// invokeSelectorWithArguments and respondsToSelector consult this table, so these four methods can
// be called by selector name.
constexpr QFMethodRow<QFParametricEqualizer> kMethods[] {
    QF_METHOD(QFParametricEqualizer, setDbGain),
    QF_METHOD(QFParametricEqualizer, setFreq),
    QF_METHOD(QFParametricEqualizer, setQ),
    QF_METHOD(QFParametricEqualizer, editParameterAtIndex),
};

// Must match the three cases of the parameter switches below.
constexpr int32_t kParameterCount = 3;
constexpr double kTwoPi = 6.283185307179586;
// Multiplying a natural log by this gives a log2.
constexpr double kLog2OfE = 1.442695;
// logFrequencyForFrequency multiplies hertz by this before taking log2. setParameterValue undoes
// it with 2^value times kReferenceFrequency.
constexpr double kReciprocalOfReferenceFrequency = 0.0015168635;
// Lower bound for the squared magnitudes, so log10 never sees zero.
constexpr float kSmallestNormal = 1.1754944e-38f;

// The range designs are taken from. The frequency stays below half the sample rate, where a
// centre or corner would put the poles outside the unit circle, and above a small fraction of
// it, where float coefficients could no longer keep the poles apart from 1. Q and gain stay
// where the terms are finite and the poles clear of the unit circle.
constexpr double kMinimumFrequencyRatio = 0.0001;
// At 48000 Hz, the frequency is held between 4.8 Hz and 23520 Hz.
constexpr double kMaximumFrequencyRatio = 0.49;
constexpr double kMinimumQ = 0.01;
constexpr double kMaximumQ = 100.0;
// Gain is held to plus or minus 48 dB.
constexpr double kMaximumGain = 48.0;
// How far inside the stability triangle a1 and a2 are kept: two units in the last place of a1.
constexpr double kStabilityMargin = 0x1p-22;

// Zero or subnormal: the exponent field is zero.
bool isZeroOrSubnormal(float value)
{
    // The mask selects the eight exponent bits of an IEEE single.
    return (std::bit_cast<uint32_t>(value) & 0x7F800000u) == 0;
}

// The value within [low, high]; NaN stands for the neutral value.
double heldWithin(double value, double low, double high, double neutral)
{
    // For example, a NaN frequency becomes kReferenceFrequency, and a NaN Q becomes 1.
    return std::clamp(std::isnan(value) ? neutral : value, low, high);
}

// Pulls a2, then a1, inside the triangle of stable denominators shrunk by the margin; the
// limit for a1 is rounded toward zero, so the float stays inside it.
void holdInsideStability(float& a1, float& a2)
{
    // Stability needs |a2| < 1 and |a1| < 1 + a2. Here a2 is limited to 1 - 2^-22 first, because
    // the limit on a1 depends on a2.
    const float limit2 = static_cast<float>(1.0 - kStabilityMargin);
    a2 = std::clamp(a2, -limit2, limit2);
    const double limit1 = 1.0 + a2 - kStabilityMargin;
    if (std::fabs(a1) > limit1) {
        float held = static_cast<float>(limit1);
        // Converting to float may round up past the double limit. One step toward zero puts it
        // back inside, and copysign then restores the sign of a1.
        if (held > limit1)
            held = std::nextafter(held, 0.0f);
        a1 = std::copysign(held, a1);
    }
}

} // namespace

QFParametricEqualizer::QFParametricEqualizer()
    : QFParametricEqualizer(1.0f)
{
}

// Plain parametric equalizers start with Q 1; the shelves pass 0.8.
QFParametricEqualizer::QFParametricEqualizer(float initialQ)
    : _q(initialQ)
{
}

QFClassDescription* QFParametricEqualizer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFParametricEqualizer", nullptr, &QFMakeBare<QFParametricEqualizer> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

intptr_t QFParametricEqualizer::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Selectors in this class's table win; the rest go to the processor.
    if (const QFMethodRow<QFParametricEqualizer>* row = QFFindMethod<QFParametricEqualizer>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFAudioProcessor::invokeSelectorWithArguments(selector, arguments);
}

bool QFParametricEqualizer::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFParametricEqualizer>(kMethods, selector) || QFAudioProcessor::respondsToSelector(selector);
}

// Lifecycle

void QFParametricEqualizer::prepareForProcessing()
{
    // Coefficients are computed after the base has prepared. The memories are then cleared, so the
    // first block starts from silence.
    QFAudioProcessor::prepareForProcessing();
    updateCoefficients();
    _clearState();
}

void QFParametricEqualizer::releaseProcessingResources()
{
    // The memories are cleared before the base releases its resources.
    _clearState();
    QFAudioProcessor::releaseProcessingResources();
}

void QFParametricEqualizer::reset()
{
    _clearState();
}

void QFParametricEqualizer::_clearState()
{
    _left = ChannelState {};
    _right = ChannelState {};
}

bool QFParametricEqualizer::canProcessInPlace()
{
    return true;
}

bool QFParametricEqualizer::supportsChannelFormats(QFAudioChannelFormat inputFormat, QFAudioChannelFormat outputFormat)
{
    // Only mono to mono or stereo to stereo is accepted; the filter never mixes or splits
    // channels.
    return (inputFormat == QFAudioMono && outputFormat == QFAudioMono) || (inputFormat == QFAudioStereo && outputFormat == QFAudioStereo);
}

QFString* QFParametricEqualizer::getName()
{
    return QFSTR("Parametric Equalizer");
}

// Processing

void QFParametricEqualizer::processSamples(float** inputs, float** outputs, int32_t frames)
{
    const QFAudioChannelFormat format = getInputChannelFormat();
    // The format is checked again at process time. Any other format leaves the outputs untouched.
    if (format != getOutputChannelFormat() || (format != QFAudioMono && format != QFAudioStereo))
        return;
    const int32_t channels = QFAudioGetChannelCount(format);
    // Null arrays or an empty block write nothing.
    if (!inputs || !outputs || frames <= 0)
        return;
    for (int32_t channel = 0; channel < channels; channel++) {
        if (!inputs[channel] || !outputs[channel])
            return;
    }
    // At exactly 0 dB the input is copied unchanged. memmove allows buffers that overlap. The
    // filter memories keep what the last filtered block left in them.
    if (_gain.load(std::memory_order_relaxed) == 0.0f) {
        for (int32_t channel = 0; channel < channels; channel++) {
            if (inputs[channel] != outputs[channel])
                std::memmove(outputs[channel], inputs[channel], sizeof(float) * static_cast<size_t>(frames));
        }
        return;
    }
    // A single snapshot per block gives both channels the same coefficients.
    const Coefficients coefficients = getCoefficients();
    _filter(inputs[0], outputs[0], frames, coefficients, _left);
    if (channels == 2)
        _filter(inputs[1], outputs[1], frames, coefficients, _right);
}

void QFParametricEqualizer::_filter(const float* input, float* output, int32_t frames, const Coefficients& c, ChannelState& state)
{
    // The loop works on a local copy of the state, which is written back once at the end.
    ChannelState s = state;
    const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    for (int32_t i = 0; i < frames; i++) {
        const float x = input[i];
        // The sum runs in double, each product of two floats exact there, and is rounded once.
        float y = static_cast<float>(b1 * s.x1 + b0 * x + b2 * s.x2 - a1 * s.y1 - a2 * s.y2);
        // Flushing tiny results to zero keeps the recursion from decaying through subnormal
        // values.
        if (isZeroOrSubnormal(y))
            y = 0.0f;
        output[i] = y;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
    }
    // A NaN or infinite sample would circulate in the recursion for good: start again from silence.
    if (!std::isfinite(s.x1) || !std::isfinite(s.x2) || !std::isfinite(s.y1) || !std::isfinite(s.y2))
        s = ChannelState {};
    state = s;
}

// Parameters

int32_t QFParametricEqualizer::getParameterCount()
{
    return kParameterCount;
}

void QFParametricEqualizer::_setParameter(std::atomic<float>& field, float value, int32_t index)
{
    // The order is store, then notify observers, then recompute the coefficients from the new
    // value.
    field.store(value, std::memory_order_relaxed);
    notifyParameterObservers(index, 1);
    updateCoefficients();
}

void QFParametricEqualizer::setParameterValue(float value, int32_t index)
{
    switch (index) {
    case 0:
        _setParameter(_gain, value, 0);
        break;
    case 1:
        // The value is log2 relative to kReferenceFrequency: 0 gives the reference, 1 gives twice
        // it, and -1 gives half.
        _setParameter(_frequency, static_cast<float>(std::pow(2.0, value) * kReferenceFrequency), 1);
        break;
    case 2:
        // Q is 2^value: 0 gives 1, and -1 gives 0.5.
        _setParameter(_q, static_cast<float>(std::pow(2.0, value)), 2);
        break;
    default:
        break;
    }
}

float QFParametricEqualizer::getParameterValue(int32_t index)
{
    switch (index) {
    case 0:
        // These getters return values on the same scales setParameterValue accepts: dB, log2
        // frequency and log2 Q.
        return getDbGain();
    case 1:
        return getLogFrequency();
    case 2:
        return getLogQ();
    default:
        return 0.0f;
    }
}

QFString* QFParametricEqualizer::getParameterName(int32_t index)
{
    switch (index) {
    case 0:
        return QFSTR("Gain");
    case 1:
        return QFSTR("Frequency");
    case 2:
        return QFSTR("Q");
    default:
        return QFString::getEmptyString();
    }
}

QFString* QFParametricEqualizer::getParameterValueText(int32_t index, float value)
{
    if (index < 0 || index >= kParameterCount)
        return QFString::getEmptyString();
    // Six decimals, for example 3.5 becomes "3.500000".
    return QFString::createWithFormat("%f", value);
}

QFString* QFParametricEqualizer::getParameterUnit(int32_t index)
{
    switch (index) {
    case 0:
        return QFSTR("dB");
    case 1:
        return QFSTR("Hz");
    // Q has no unit, so it gets the empty string.
    default:
        return QFString::getEmptyString();
    }
}

void QFParametricEqualizer::setDbGain(float dB)
{
    // The direct setters take hertz and linear Q, not the log scales.
    _setParameter(_gain, dB, 0);
}

float QFParametricEqualizer::getDbGain()
{
    return _gain.load(std::memory_order_relaxed);
}

void QFParametricEqualizer::setFreq(float hertz)
{
    _setParameter(_frequency, hertz, 1);
}

float QFParametricEqualizer::getFreq()
{
    return _frequency.load(std::memory_order_relaxed);
}

void QFParametricEqualizer::setQ(float q)
{
    _setParameter(_q, q, 2);
}

void QFParametricEqualizer::setLogFrequency(float value)
{
    setParameterValue(value, 1);
}

float QFParametricEqualizer::getLogFrequency()
{
    return logFrequencyForFrequency(getFreq());
}

void QFParametricEqualizer::setLogQ(float value)
{
    setParameterValue(value, 2);
}

float QFParametricEqualizer::getLogQ()
{
    // For example, Q 0.8 gives about -0.32.
    return static_cast<float>(std::log(static_cast<double>(_q.load(std::memory_order_relaxed))) * kLog2OfE);
}

float QFParametricEqualizer::logFrequencyForFrequency(float hertz)
{
    // A zero frequency gives minus infinity, and a negative one gives NaN.
    return static_cast<float>(std::log(hertz * kReciprocalOfReferenceFrequency) * kLog2OfE);
}

void QFParametricEqualizer::editParameterAtIndex(float value, int32_t index)
{
    // The undo step records the current value. The new value only arrives through the posted
    // event; it is not set here.
    QFAssertOr(index >= 0 && index < kParameterCount, return);
    registerUndoOnce("editParameterAtIndex", "vfi", getParameterValue(index), index);
    postEvent(QFAudioProcessorEvent::createWithParameter(index, value, 0));
}

// Coefficients

void QFParametricEqualizer::updateCoefficients()
{
}

bool QFParametricEqualizer::_getCookbookTerms(CookbookTerms* terms)
{
    const double sampleRate = getSampleRate();
    // A zero, negative, NaN or infinite sample rate leaves the stored coefficients as they are.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return false;
    const double gain = heldWithin(_gain.load(std::memory_order_relaxed), -kMaximumGain, kMaximumGain, 0.0);
    const double frequency = heldWithin(_frequency.load(std::memory_order_relaxed), kMinimumFrequencyRatio * sampleRate,
                                        kMaximumFrequencyRatio * sampleRate, kReferenceFrequency);
    const double q = heldWithin(_q.load(std::memory_order_relaxed), kMinimumQ, kMaximumQ, 1.0);
    // For example, 1000 Hz at 48000 Hz gives w0 of about 0.1309 radians.
    const double w0 = kTwoPi * frequency / sampleRate;
    // A is the square root of the linear gain: 6 dB gives about 1.413.
    terms->a = std::pow(10.0, gain / 40.0);
    terms->sinW0 = std::sin(w0);
    terms->cosW0 = std::cos(w0);
    terms->alpha = terms->sinW0 / (2.0 * q);
    // This equals 2 sqrt(A) alpha, the shelf term of the cookbook formulas.
    terms->sqrtAOverQTimesSinW0 = std::sqrt(terms->a) / q * terms->sinW0;
    return true;
}

void QFParametricEqualizer::_storeCoefficients(double b0, double b1, double b2, double a0, double a1, double a2)
{
    // Everything is divided by a0, so a0 becomes 1. Only a1 and a2 are clamped afterwards; the b
    // coefficients are not.
    const float a0f = static_cast<float>(a0);
    float a1f = static_cast<float>(a1) / a0f;
    float a2f = static_cast<float>(a2) / a0f;
    holdInsideStability(a1f, a2f);
    _b0.store(static_cast<float>(b0) / a0f, std::memory_order_relaxed);
    _b1.store(static_cast<float>(b1) / a0f, std::memory_order_relaxed);
    _b2.store(static_cast<float>(b2) / a0f, std::memory_order_relaxed);
    _a1.store(a1f, std::memory_order_relaxed);
    _a2.store(a2f, std::memory_order_relaxed);
}

void QFParametricEqualizer::_updateShelfCoefficients(Shelf shelf)
{
    CookbookTerms t;
    if (!_getCookbookTerms(&t))
        return;
    // The high shelf is the low one with cos w0 and the two middle terms negated.
    const double side = shelf == Shelf::low ? 1.0 : -1.0;
    const double a = t.a;
    const double c = side * t.cosW0;
    const double k = t.sqrtAOverQTimesSinW0;
    // With 0 dB gain, A = 1 and each b equals its a term: b0 = a0 = 2 + k, and b1 = a1 = -4 times
    // side times cos w0. The filter is then flat.
    _storeCoefficients(a * ((a + 1.0) - (a - 1.0) * c + k), side * 2.0 * a * ((a - 1.0) - (a + 1.0) * c), a * ((a + 1.0) - (a - 1.0) * c - k),
                       (a + 1.0) + (a - 1.0) * c + k, side * -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - k);
}

QFParametricEqualizer::Coefficients QFParametricEqualizer::getCoefficients()
{
    // Each load is separate and relaxed; the struct is the per-block snapshot used by
    // processSamples.
    return Coefficients {
        _b0.load(std::memory_order_relaxed),
        _b1.load(std::memory_order_relaxed),
        _b2.load(std::memory_order_relaxed),
        _a1.load(std::memory_order_relaxed),
        _a2.load(std::memory_order_relaxed),
    };
}

float QFParametricEqualizer::getMagnitudeAtFrequency(float hertz)
{
    // Without a sample rate no frequency has a place on the unit circle.
    const double sampleRate = getSampleRate();
    // A NaN sample rate also fails this test and answers 0.
    if (!(sampleRate > 0.0))
        return 0.0f;
    // The response is evaluated at z^-1 = e^(-iw): c and s are that point, and c2 and s2 are its
    // square by the double-angle formulas.
    const double w = -kTwoPi * hertz / sampleRate;
    const float c = static_cast<float>(std::cos(w));
    const float s = static_cast<float>(std::sin(w));
    const float c2 = c * c - s * s;
    const float s2 = 2.0f * c * s;
    const float b0 = _b0.load(std::memory_order_relaxed);
    const float b1 = _b1.load(std::memory_order_relaxed);
    const float b2 = _b2.load(std::memory_order_relaxed);
    const float a1 = _a1.load(std::memory_order_relaxed);
    const float a2 = _a2.load(std::memory_order_relaxed);
    const float numeratorReal = b0 + b1 * c + b2 * c2;
    const float numeratorImaginary = b2 * s2 + b1 * s;
    const float denominatorReal = 1.0f + a1 * c + a2 * c2;
    const float denominatorImaginary = a2 * s2 + a1 * s;
    const float numerator = std::fmax(numeratorReal * numeratorReal + numeratorImaginary * numeratorImaginary, kSmallestNormal);
    const float denominator = std::fmax(denominatorReal * denominatorReal + denominatorImaginary * denominatorImaginary, kSmallestNormal);
    // 10 log10 of the ratio of squared magnitudes is the gain in dB.
    return static_cast<float>(10.0 * std::log10(static_cast<double>(numerator / denominator)));
}
