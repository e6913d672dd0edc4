#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <atomic>
#include <cstdint>

/**
 * The soft-limit curve: magnitudes up to the knee pass unchanged; above it they bend onto
 * k + (1 - 1 / (r + 1)) x (1 - k) with r = (m - k) / (1 - k), which leaves the knee with slope
 * 1 and approaches full scale without passing it. The sign is kept (NaN passes as it is).
 * Evaluated in double and rounded to float once. Allocates nothing; any thread.
 *
 *     out[i] = QFAudioSoftLimit(out[i] * programGain, 0.95f);
 */
float QFAudioSoftLimit(float value, float knee);

/**
 * A limiter: multiplies every sample by the gain (parameter 0, "Gain", 0 to 10, initially 1)
 * and passes it through the soft-limit curve with the knee (parameter 1, "Knee", 0 to 0.99,
 * initially 0.95). Processes in place; as many inputs as outputs. Its archived members are
 * the knee and the gain; its parameters archive as every processor's do.
 *
 * Thread: parameters may be set from any thread (atomic values, read for every sample);
 * processing on the audio thread allocates nothing.
 */
class QFSimpleLimiter : public QFAudioProcessor {
public:
    QFSimpleLimiter();
    ~QFSimpleLimiter() override;

    QFClassDescription* getClassDescription() override;
    bool canProcessInPlace() override;
    /** Equal channel counts. */
    bool supportsChannelFormats(QFAudioChannelFormat inputFormat, QFAudioChannelFormat outputFormat) override;
    /** "Limiter". */
    QFString* getName() override;
    /** out = QFAudioSoftLimit(in x gain, knee) for each output channel; missing buffers are skipped. */
    void processSamples(float** inputs, float** outputs, int32_t frames) override;
    int32_t getParameterCount() override;
    /** Stores gain (0) or knee (1) unclamped, nothing for another index; observers are told in every case. */
    void setParameterValue(float value, int32_t index) override;
    float getParameterValue(int32_t index) override;
    float getParameterMaximum(int32_t index) override;
    QFString* getParameterName(int32_t index) override;

private:
    std::atomic<float> _knee { 0.95f };
    std::atomic<float> _gain { 1.0f };
};
