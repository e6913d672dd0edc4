// A minimal VST 2.4 host: loads a plug-in with dlopen, checks what it exports and the effect
// record it hands out, and drives one instance through open, a block with MIDI and close, as a
// Linux host would. It prints what it learns and exits non-zero when a check fails.
//
//     fennic-vst-host build/release/vst/Fennic.so

#include "Platform/VST/QFVstInterface.h"

#include <cstdio>
#include <dlfcn.h>
#include <vector>

namespace {

int gFailures = 0;
int32_t gVersionAnswer = kVstVersion;
VstTimeInfo gTime {};

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        gFailures++;
    }
}

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return gVersionAnswer;
    case audioMasterGetTime:
        return reinterpret_cast<intptr_t>(&gTime);
    case audioMasterGetSampleRate:
        return 48000;
    case audioMasterGetBlockSize:
        return 256;
    case audioMasterGetCurrentProcessLevel:
        return kVstProcessLevelRealtime;
    default:
        return 0;
    }
}

using Entry = AEffect* (*)(audioMasterCallback);

intptr_t call(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void checkExports(void* library)
{
    for (const char* name : { "VSTPluginMain", "main", "MAIN" })
        check(dlsym(library, name) != nullptr, name);
    check(dlsym(library, "VSTPluginMain") == dlsym(library, "main"), "main is VSTPluginMain");
    // The framework's own names stay inside; a host must see nothing else.
    for (const char* name : { "QFLibraryIsUsable", "_ZN8QFObject7releaseEv", "_ZN11TiXmlNode5ClearEv" })
        check(dlsym(library, name) == nullptr, name);
}

void driveOneInstance(Entry entry)
{
    gVersionAnswer = 0;
    check(entry(&hostCallback) == nullptr, "a host without a version gets no plug-in");
    gVersionAnswer = kVstVersion;

    AEffect* effect = entry(&hostCallback);
    check(effect != nullptr, "the entry makes an effect");
    if (!effect)
        return;
    check(effect->magic == kEffectMagic, "magic");
    check(effect->uniqueID == 0x35356637, "unique identifier");
    check(effect->flags == 0x339, "flags");
    check(effect->numInputs == 0, "no inputs");
    check(effect->numPrograms == 0, "no programs");
    check(effect->dispatcher && effect->processReplacing && effect->setParameter && effect->getParameter, "entry points");
    check(effect->object != nullptr, "object");

    call(effect, effOpen);
    char vendor[kVstMaxVendorStrLen + 1] = {};
    bool hasInstrument = call(effect, effGetVendorString, 0, 0, vendor) == 1;
    check(effect->numOutputs == (hasInstrument ? 16 : 0), "outputs follow the instrument");
    check(call(effect, effGetVendorVersion) == 66817, "vendor version");
    check(call(effect, effGetPlugCategory) == kPlugCategSynth, "synth category");
    check(call(effect, effGetVstVersion) == kVstVersion, "VST version");
    check(call(effect, effCanDo, 0, 0, const_cast<char*>("receiveVstTimeInfo")) == 1, "canDo receiveVstTimeInfo");
    check(call(effect, effCanDo, 0, 0, const_cast<char*>("2in2out")) == 0, "canDo 2in2out");
    check(call(effect, effCanDo, 0, 0, nullptr) == 0, "canDo without a text");

    call(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    call(effect, effSetBlockSize, 0, 256);
    call(effect, effMainsChanged, 0, 1);
    VstMidiEvent note {};
    note.type = kVstMidiType;
    note.byteSize = sizeof(VstMidiEvent);
    note.deltaFrames = 10;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    VstEvents events {};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    check(call(effect, effProcessEvents, 0, 0, &events) == 1, "events taken");
    gTime.sampleRate = 48000.0;
    gTime.tempo = 120.0;
    gTime.flags = kVstTempoValid | kVstTransportPlaying;
    std::vector<std::vector<float>> channels(16, std::vector<float>(256, 1.0f));
    std::vector<float*> outputs;
    for (std::vector<float>& channel : channels)
        outputs.push_back(channel.data());
    effect->processReplacing(effect, nullptr, outputs.data(), 256);
    call(effect, effMainsChanged, 0, 0);

    std::printf("VST 2.4 plug-in '%08x', flags 0x%x, %d in, %d out, %d parameters, vendor \"%s\"%s\n",
        static_cast<unsigned>(effect->uniqueID), static_cast<unsigned>(effect->flags), effect->numInputs, effect->numOutputs,
        effect->numParams, vendor, hasInstrument ? "" : " (no instrument yet)");
    check(call(effect, effClose) == 1, "close");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN.so\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    checkExports(library);
    if (Entry entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain")))
        driveOneInstance(entry);
    check(dlclose(library) == 0, "unload");
    std::printf("%s\n", gFailures == 0 ? "host checks passed" : "host checks FAILED");
    return gFailures == 0 ? 0 : 1;
}
