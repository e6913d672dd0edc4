#pragma once

#include "Platform/VST/QFVstInterface.h"

/**
 * Copies a UTF-8 text into a host buffer of `room` bytes, the terminating zero included,
 * cutting what does not fit before the sequence the cut would split. A null source writes an
 * empty text; a null destination or no room writes nothing.
 *
 *     QFVstCopyText(text, "FennicInstrument", kVstMaxProgNameLen); // at most 24 bytes
 */
void QFVstCopyText(char* destination, const char* source, size_t room);

/**
 * The base of a VST 2.4 plug-in object: it owns the AEffect record the host holds, routes the
 * record's function pointers to its virtual operations and answers the host's basic opcodes.
 * A subclass sets its identity (inputs, outputs, flags, identifier) in its constructor and
 * overrides the operations it supports; every operation here answers the interface's neutral
 * value. The host deletes nothing: effClose reaches `close`, and the subclass that owns the
 * object decides when it goes.
 *
 * Host calls come on the host's threads; nothing here locks or allocates.
 *
 *     MyEffect::MyEffect(audioMasterCallback master) : AudioEffectX(master, 0, 8)
 *     {
 *         setNumOutputs(2);
 *         setUniqueID(0x41424344);
 *     }
 */
class AudioEffect {
public:
    /** A null callback is allowed: the effect then answers for a host that says nothing. */
    AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }

    /** Answers one host opcode; the arguments are the host's, unchecked. */
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t frames) { blockSize = frames; }
    virtual float getSampleRate() { return sampleRate; }
    virtual int32_t getBlockSize() { return blockSize; }

    virtual void processReplacing(float** inputs, float** outputs, int32_t frames);
    /** The accumulating form old hosts call; it replaces, like processReplacing. */
    virtual void process(float** inputs, float** outputs, int32_t frames) { processReplacing(inputs, outputs, frames); }

    virtual void setParameter(int32_t, float) {}
    virtual float getParameter(int32_t) { return 0.0f; }
    /** The text operations get a host buffer of the interface's documented size, never null. */
    virtual void getParameterName(int32_t, char* text) { text[0] = 0; }
    virtual void getParameterDisplay(int32_t, char* text) { text[0] = 0; }
    virtual void getParameterLabel(int32_t, char* text) { text[0] = 0; }

    virtual void setProgram(int32_t) {}
    virtual int32_t getProgram() { return 0; }
    virtual void setProgramName(char*) {}
    virtual void getProgramName(char* text) { text[0] = 0; }

    /** The state as one block of bytes, owned by the effect: its size, and its address in *data when data is not null. */
    virtual int32_t getChunk(void** data, bool isPreset);
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset);

    /** The host's VST version; 1 without a callback. */
    virtual int32_t getMasterVersion();

    void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    void setUniqueID(int32_t identifier) { cEffect.uniqueID = identifier; }
    void setInitialDelay(int32_t frames) { cEffect.initialDelay = frames; }

protected:
    audioMasterCallback audioMaster;
    AEffect cEffect;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;

    /** The object behind a record, null for a record that is not ours. */
    static AudioEffect* fromEffect(AEffect* effect);
    /** The dispatcher installed in the record; a subclass may install its own in front of it. */
    static intptr_t dispatchEffectClass(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

private:
    static void processClass(AEffect* effect, float** inputs, float** outputs, int32_t frames);
    static void processReplacingClass(AEffect* effect, float** inputs, float** outputs, int32_t frames);
    static void setParameterClass(AEffect* effect, int32_t index, float value);
    static float getParameterClass(AEffect* effect, int32_t index);
};
