/*
 * Implements the base VST 2.4 effect and the text copy its subclasses use to fill host buffers.
 * The constructor fills the AEffect record the host holds with static trampolines and a pointer
 * back to the object. Each trampoline goes through fromEffect to reach the object and its virtual
 * operation, and does nothing for a foreign or closed record. dispatcher turns the basic opcodes
 * into those virtual calls and answers 0 to anything it does not know.
 */
#include "Platform/VST/AudioEffect.h"

#include <cstring>

void QFVstCopyText(char* destination, const char* source, size_t room)
{
    if (!destination || room == 0)
        return;
    // The bound of room - 1 keeps one byte for the terminating zero, so length never exceeds room
    // - 1.
    size_t length = source ? strnlen(source, room - 1) : 0;
    // A cut inside a multi-byte sequence goes back to the sequence's first byte.
    if (source && source[length] != 0) {
        // For "abé" (61 62 C3 A9) and room 4: length starts at 3, the byte there is the
        // continuation A9, so it steps back to 2, where C3 is a lead byte; "ab" is copied.
        while (length > 0 && (static_cast<unsigned char>(source[length]) & 0xC0) == 0x80)
            length--;
    }
    if (length > 0)
        std::memcpy(destination, source, length);
    destination[length] = 0;
}

AudioEffect::AudioEffect(audioMasterCallback master, int32_t numPrograms, int32_t numParams)
    : audioMaster(master)
{
    // Every field not set below, such as inputs, outputs, flags, identifier and delay, starts at
    // zero until the subclass's setters run.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = &dispatchEffectClass;
    cEffect.process = &processClass;
    cEffect.setParameter = &setParameterClass;
    cEffect.getParameter = &getParameterClass;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.ioRatio = 1.0f;
    // The back pointer that fromEffect returns; the destructor clears it.
    cEffect.object = this;
    cEffect.version = 1;
    cEffect.processReplacing = &processReplacingClass;
}

AudioEffect::~AudioEffect()
{
    // A host that calls a closed record finds no object behind it.
    cEffect.object = nullptr;
}

AudioEffect* AudioEffect::fromEffect(AEffect* effect)
{
    // The magic check is what turns a record that is not ours into null.
    if (!effect || effect->magic != kEffectMagic)
        return nullptr;
    return static_cast<AudioEffect*>(effect->object);
}

void AudioEffect::processReplacing(float**, float**, int32_t) {}

int32_t AudioEffect::getChunk(void**, bool)
{
    return 0;
}

int32_t AudioEffect::setChunk(void*, int32_t, bool)
{
    return 0;
}

int32_t AudioEffect::getMasterVersion()
{
    if (!audioMaster)
        return 1;
    // The host answers in an intptr_t, narrowed here to 32 bits.
    return static_cast<int32_t>(audioMaster(&cEffect, audioMasterVersion, 0, 0, nullptr, 0.0f));
}

// Text opcodes skip their operation when the host passes no buffer, and every opcode not listed
// answers 0.
intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        // A nonzero value means the host is switching the effect on, so resume; zero means
        // suspend.
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effGetChunk:
        return getChunk(static_cast<void**>(ptr), index != 0); // a null pointer asks for the size
    case effSetChunk:
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
        return 0;
    }
}

// Answers 0 when fromEffect finds no object, so a host calling a destroyed effect reaches no
// virtual call.
intptr_t AudioEffect::dispatchEffectClass(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    AudioEffect* object = fromEffect(effect);
    return object ? object->dispatcher(opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::processClass(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    if (AudioEffect* object = fromEffect(effect))
        object->process(inputs, outputs, frames);
}

void AudioEffect::processReplacingClass(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    if (AudioEffect* object = fromEffect(effect))
        object->processReplacing(inputs, outputs, frames);
}

void AudioEffect::setParameterClass(AEffect* effect, int32_t index, float value)
{
    if (AudioEffect* object = fromEffect(effect))
        object->setParameter(index, value);
}

float AudioEffect::getParameterClass(AEffect* effect, int32_t index)
{
    AudioEffect* object = fromEffect(effect);
    // The neutral 0.0 is also what a host gets for a record with no object.
    return object ? object->getParameter(index) : 0.0f;
}
