#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

#include <array>
#include <atomic>

/**
 * A processor with four parameters as a subclass keeps them: atomic values, a continuous gain
 * (0), a boolean mute (1), an indexed mode with three names (2) and a continuous pan from -1 to
 * 1 (3). It records the parameter changes it applies in a fixed array, so that recording
 * allocates nothing on the audio path. Its output is its input times the gain.
 */
class QFTestProcessor : public QFAudioProcessor {
public:
    static constexpr int32_t kParameterCount = 4;
    static constexpr int32_t kMaximumChanges = 64;

    struct Change {
        int32_t index;
        float value;
    };

    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFTestProcessor", "QFAudioProcessor", &QFMakeBare<QFTestProcessor> };
        static QFClassSlot slot;
        return slot.describe<QFAudioProcessor>(kRecord, this);
    }

    void initWithArgument(void* argument) override
    {
        initArgument = argument;
        QFAudioProcessor::initWithArgument(argument);
    }

    bool canProcessInPlace() override { return inPlace; }
    int32_t getParameterCount() override { return kParameterCount; }

    void setParameterValue(float value, int32_t index) override
    {
        if (index < 0 || index >= kParameterCount)
            return;
        _values[index].store(value, std::memory_order_relaxed);
        const int32_t slot = changeCount.load(std::memory_order_relaxed);
        if (slot < kMaximumChanges) {
            changes[slot] = Change { index, value };
            changeCount.store(slot + 1, std::memory_order_release);
        }
        QFAudioProcessor::setParameterValue(value, index);
    }

    float getParameterValue(int32_t index) override
    {
        return index >= 0 && index < kParameterCount ? _values[index].load(std::memory_order_relaxed) : 0.0f;
    }

    float getParameterMinimum(int32_t index) override { return index == 3 ? -1.0f : 0.0f; }

    int32_t getParameterType(int32_t index) override
    {
        switch (index) {
        case 1:
            return QFAudioParameterBoolean;
        case 2:
            return QFAudioParameterIndexed;
        default:
            return QFAudioParameterContinuous;
        }
    }

    QFList* getParameterValueNames(int32_t index) override
    {
        if (index != 2)
            return nullptr;
        static QFList* const names = QFList::newWithObjects(QFSTR("Soft"), QFSTR("Medium"), QFSTR("Hard"));
        return names;
    }

    void processSamples(float** inputs, float** outputs, int32_t frames) override
    {
        processCalls++;
        const float gain = _values[0].load(std::memory_order_relaxed);
        const int32_t channels = getOutputChannelCount() < getInputChannelCount() ? getOutputChannelCount() : getInputChannelCount();
        for (int32_t channel = 0; channel < channels; channel++) {
            for (int32_t i = 0; i < frames; i++)
                outputs[channel][i] = inputs[channel][i] * gain;
        }
    }

    /** The values applied so far, in order. */
    std::array<Change, kMaximumChanges> changes {};
    std::atomic<int32_t> changeCount { 0 };
    int32_t processCalls = 0;
    bool inPlace = false;
    void* initArgument = nullptr;

private:
    std::array<std::atomic<float>, kParameterCount> _values { 1.0f, 0.0f, 0.0f, 0.0f };
};
