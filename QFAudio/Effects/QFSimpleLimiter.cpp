/*
 * Implements a soft-limit curve and a processor that multiplies each sample by a gain and bends it
 * through that curve. Gain and knee are atomics that setParameterValue writes from any thread and
 * processSamples reads for every sample. The index constants, maxima and names tie the two
 * parameters together, and the class description archives both members.
 */
#include "QFAudio/Effects/QFSimpleLimiter.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

// These are the indices of the two parameters; kParameterCount is what getParameterCount reports.
enum : int32_t {
    kGainParameter = 0,
    kKneeParameter = 1,
    kParameterCount = 2,
};

// These maxima are only reported through getParameterMaximum; setParameterValue does not clamp to
// them.
constexpr float kGainMaximum = 10.0f;
constexpr float kKneeMaximum = 0.99f;

} // namespace

// The curve works on the magnitude, so it is symmetric around zero. With knee 0.95, an input of
// 1.0 gives r = 1 and 0.95 + 0.5 x 0.05 = 0.975. An input of 2.0 gives r = 21 and about 0.9977.
float QFAudioSoftLimit(float value, float knee)
{
    const float magnitude = std::fabs(value);
    const bool negative = value < 0.0f;
    float limited = magnitude;
    if (magnitude > knee) {
        const double k = knee;
        const double r = (magnitude - k) * (1.0 / (1.0 - k));
        limited = static_cast<float>(k + (1.0 - 1.0 / (r + 1.0)) * (1.0 - k));
    }
    return negative ? -limited : limited;
}

QFSimpleLimiter::QFSimpleLimiter() = default;

QFSimpleLimiter::~QFSimpleLimiter() = default;

QFClassDescription* QFSimpleLimiter::getClassDescription()
{
    // Archives the knee and the gain as float members, with QFAudioProcessor described as the
    // parent class.
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFSimpleLimiter, _knee, 'f'),
        QF_ATTRIBUTE(QFSimpleLimiter, _gain, 'f'),
    };
    static constexpr QFClassRecord kRecord { "QFSimpleLimiter", "QFAudioProcessor", &QFMakeBare<QFSimpleLimiter>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessor>(kRecord, this);
}

bool QFSimpleLimiter::canProcessInPlace()
{
    return true;
}

bool QFSimpleLimiter::supportsChannelFormats(QFAudioChannelFormat inputFormat, QFAudioChannelFormat outputFormat)
{
    return QFAudioGetChannelCount(inputFormat) == QFAudioGetChannelCount(outputFormat);
}

QFString* QFSimpleLimiter::getName()
{
    return QFSTR("Limiter");
}

void QFSimpleLimiter::processSamples(float** inputs, float** outputs, int32_t frames)
{
    if (!inputs || !outputs)
        return;
    // When working in place, the same array serves as input and output, so the output channel
    // count alone bounds the loop.
    int32_t channels = getOutputChannelCount();
    // Separate input arrays hold no more buffers than the input format has channels.
    if (inputs != outputs && getInputChannelCount() < channels)
        channels = getInputChannelCount();
    for (int32_t channel = 0; channel < channels; channel++) {
        const float* input = inputs[channel];
        float* output = outputs[channel];
        if (!input || !output)
            continue;
        for (int32_t i = 0; i < frames; i++) {
            // Both atomics are reloaded for every sample, so a change made on another thread can
            // take effect in the middle of a block.
            const float gained = input[i] * _gain.load(std::memory_order_relaxed);
            output[i] = QFAudioSoftLimit(gained, _knee.load(std::memory_order_relaxed));
        }
    }
}

int32_t QFSimpleLimiter::getParameterCount()
{
    return kParameterCount;
}

void QFSimpleLimiter::setParameterValue(float value, int32_t index)
{
    if (index == kGainParameter)
        _gain.store(value, std::memory_order_relaxed);
    else if (index == kKneeParameter)
        _knee.store(value, std::memory_order_relaxed);
    // The value is passed to the base for every index, even when nothing was stored here.
    QFAudioProcessor::setParameterValue(value, index);
}

float QFSimpleLimiter::getParameterValue(int32_t index)
{
    if (index == kGainParameter)
        return _gain.load(std::memory_order_relaxed);
    if (index == kKneeParameter)
        return _knee.load(std::memory_order_relaxed);
    // Any other index reads as 0 rather than falling through to the base.
    return 0.0f;
}

float QFSimpleLimiter::getParameterMaximum(int32_t index)
{
    if (index == kGainParameter)
        return kGainMaximum;
    if (index == kKneeParameter)
        return kKneeMaximum;
    return 0.0f;
}

QFString* QFSimpleLimiter::getParameterName(int32_t index)
{
    if (index == kGainParameter)
        return QFSTR("Gain");
    if (index == kKneeParameter)
        return QFSTR("Knee");
    return QFAudioProcessor::getParameterName(index);
}
