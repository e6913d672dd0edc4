#pragma once

#include "Platform/VST/AudioEffect.h"

/**
 * The VST 2.x extensions of AudioEffect: events, pins, speaker arrangements, bypass, names,
 * capabilities, and the host services a plug-in asks for (time information, process level,
 * pin connections, sample rate and block size, MIDI, automation gestures). Host services
 * answer for a host that says nothing when there is no callback.
 */
class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    /** The host's events for the coming block; the list is the host's, valid for the call. */
    virtual int32_t processEvents(VstEvents*) { return 0; }
    virtual bool canParameterBeAutomated(int32_t) { return false; }
    /** The pin record is the host's, never null. */
    virtual bool getInputProperties(int32_t, VstPinProperties*) { return false; }
    virtual bool getOutputProperties(int32_t, VstPinProperties*) { return false; }
    /** Either arrangement may be null. */
    virtual bool setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) { return false; }
    virtual bool setBypass(bool) { return false; }
    /** The text operations get a host buffer of the interface's documented size, never null. */
    virtual bool getEffectName(char*) { return false; }
    virtual bool getVendorString(char*) { return false; }
    virtual bool getProductString(char*) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    /** 1 for yes, -1 for no, 0 for don't know; the text is never null. */
    virtual int32_t canDo(const char*) { return 0; }
    virtual int32_t getPlugCategory() { return 0; }
    /** 0 for don't know, 1 for no tail, else the tail in frames. */
    virtual int32_t getTailSize() { return 0; }

    /** The host's time information for the block, with the fields the filter names; null when it has none. */
    VstTimeInfo* getTimeInfo(int32_t filter);
    int32_t getCurrentProcessLevel();
    /** True when the host reports the pin as connected, and without a callback. */
    bool isInputConnected(int32_t index);
    bool isOutputConnected(int32_t index);
    /** The host's sample rate or block size where it gives one above 0, else the current value. */
    float updateSampleRate();
    int32_t updateBlockSize();
    void wantEvents(int32_t filter = 1);
    /** Sets the parameter through setParameter, then tells the host. */
    void setParameterAutomated(int32_t index, float value);
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);

protected:
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
};
