/*
 * Extends the base dispatcher with the VST 2.x opcodes and hands every other opcode back to
 * AudioEffect::dispatcher. It wraps the host callbacks the effect makes through callHost. Without
 * a callback every host question answers 0, so the stored sample rate and block size stay, and
 * pins count as connected.
 */
#include "Platform/VST/AudioEffectX.h"

#include <cstdint>


intptr_t AudioEffectX::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // With no callback the answer is 0.
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        // A null event list answers 0 without reaching processEvents.
        return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetInputProperties:
        return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetSpeakerArrangement:
        // The host passes the input arrangement in value, as a pointer, and the output arrangement
        // in ptr.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value), static_cast<VstSpeakerArrangement*>(ptr)) ? 1 : 0;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        return text ? canDo(text) : 0;
    case effGetTailSize:
        return getTailSize();
    case effGetVstVersion:
        // The version is answered here, whatever the subclass does.
        return kVstVersion;
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter)
{
    // The host answers with a pointer in its integer result; it is null when there is no callback.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

int32_t AudioEffectX::getCurrentProcessLevel()
{
    return static_cast<int32_t>(callHost(audioMasterGetCurrentProcessLevel));
}

bool AudioEffectX::isInputConnected(int32_t index)
{
    // The interface answers 0 for a connected pin, so a host that ignores the question connects them all.
    return callHost(audioMasterPinConnected, index, 1) == 0;
}

bool AudioEffectX::isOutputConnected(int32_t index)
{
    // Value 0 asks about an output pin, 1 about an input pin.
    return callHost(audioMasterPinConnected, index, 0) == 0;
}

float AudioEffectX::updateSampleRate()
{
    intptr_t answer = callHost(audioMasterGetSampleRate);
    // A zero or negative answer keeps the stored rate: without a callback the default 44100 stays.
    if (answer > 0)
        sampleRate = static_cast<float>(answer);
    return sampleRate;
}

int32_t AudioEffectX::updateBlockSize()
{
    intptr_t answer = callHost(audioMasterGetBlockSize);
    // The upper bound stops a host answer from wrapping when it is narrowed to int32_t.
    if (answer > 0 && answer <= INT32_MAX)
        blockSize = static_cast<int32_t>(answer);
    return blockSize;
}

void AudioEffectX::wantEvents(int32_t filter)
{
    callHost(audioMasterWantMidi, 0, filter);
}

void AudioEffectX::setParameterAutomated(int32_t index, float value)
{
    // The effect takes the value first; the host then gets the index and, in opt, the same value.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

bool AudioEffectX::beginEdit(int32_t index)
{
    // A nonzero answer means the host accepted the gesture.
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(int32_t index)
{
    return callHost(audioMasterEndEdit, index) != 0;
}
