// A minimal VST 2.4 host: loads a plug-in with dlopen, checks what it exports, what it brings
// into the host's process and the effect record it hands out, and drives instances through
// open, texts, pins, parameters, a block with MIDI, the state chunk (saved, restored in a
// second instance, and damaged) and close, as a Linux host would. It prints what it learns and
// exits non-zero when a check fails.
//
//     fennic-vst-host build/release/vst/Fennic.so

#include "Platform/VST/QFVstInterface.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <random>
#include <string>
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

// A text the plug-in writes into `room` bytes; writing past them, or leaving no terminating
// zero inside them, fails here.
std::string hostText(AEffect* effect, int32_t opcode, int32_t index, size_t room, intptr_t* answer = nullptr)
{
    std::vector<char> text(room + 8, '#');
    const intptr_t result = call(effect, opcode, index, 0, text.data());
    if (answer)
        *answer = result;
    check(std::string(text.begin() + static_cast<std::ptrdiff_t>(room), text.end()) == std::string(8, '#'), "texts stay within their bytes");
    check(std::memchr(text.data(), 0, room) != nullptr, "texts end inside their bytes");
    return std::string(text.data(), strnlen(text.data(), room));
}

std::string parameterText(AEffect* effect, int32_t opcode, int32_t index)
{
    return hostText(effect, opcode, index, kVstMaxParamStrLen);
}

void checkTexts(AEffect* effect)
{
    struct Case {
        int32_t opcode;
        size_t room;
        const char* text;
    } cases[] = {
        { effGetEffectName, kVstMaxEffectNameLen, "FennicInstrument" },
        { effGetProductString, kVstMaxProductStrLen, "FennicInstrument" },
        { effGetVendorString, kVstMaxVendorStrLen, "Harvenlo" },
        { effGetProgramName, kVstMaxProgNameLen, "FennicInstrument" },
    };
    for (const Case& c : cases) {
        intptr_t answer = -1;
        check(hostText(effect, c.opcode, 0, c.room, &answer) == c.text, c.text);
        check(answer == (c.opcode == effGetProgramName ? 0 : 1), "text answers");
    }
}

// The plug-in claims an editor; its rectangle is the controller's view's size (the plain view
// until the instrument's panel exists). Without a window to open it in, no editor opens, and
// idle and close without one do nothing.
void checkEditor(AEffect* effect)
{
    check((effect->flags & effFlagsHasEditor) != 0, "an editor claimed");
    ERect* rectangle = nullptr;
    check(call(effect, effEditGetRect, 0, 0, &rectangle) == 1 && rectangle && rectangle->top == 0 && rectangle->left == 0
            && rectangle->bottom == 64 && rectangle->right == 64,
        "the editor rectangle");
    check(call(effect, effEditOpen) == 0, "no editor opens without a window");
    check(call(effect, effEditIdle) == 0 && call(effect, effEditClose) == 0, "idle and close without an editor");
}

// Hosts ask for the pins when they scan, before any resume.
void checkPins(AEffect* effect)
{
    for (int32_t index = 0; index < effect->numOutputs; index++) {
        VstPinProperties pin {};
        const std::string label = "Fennic " + std::to_string(index / 2 * 2 + 1) + "-" + std::to_string(index / 2 * 2 + 2);
        check(call(effect, effGetOutputProperties, index, 0, &pin) == 1 && label == pin.label, "output pin names");
        check(pin.flags == (kVstPinIsActive | kVstPinIsStereo), "stereo pins");
    }
    VstPinProperties pin {};
    check(call(effect, effGetInputProperties, 0, 0, &pin) == 0, "no input pins");
}

void checkParameters(AEffect* effect)
{
    check(parameterText(effect, effGetParamName, 0) == "Fennic ", "parameter names cut to the host's room");
    for (int32_t index = 0; index < 8; index++) {
        const float value = 0.125f * static_cast<float>(index);
        effect->setParameter(effect, index, value);
        check(effect->getParameter(effect, index) == value, "parameter round trip");
    }
    check(parameterText(effect, effGetParamDisplay, 4) == "0.50", "parameter display");
    effect->setParameter(effect, 1, 7.0f);
    check(effect->getParameter(effect, 1) == 1.0f, "parameters clamped to 1");
    effect->setParameter(effect, 1, NAN);
    check(effect->getParameter(effect, 1) == 1.0f, "NaN ignored");
    effect->setParameter(effect, 8, 0.5f);
    effect->setParameter(effect, -1, 0.5f);
    check(effect->getParameter(effect, 8) == 0.0f && effect->getParameter(effect, -1) == 0.0f, "bad parameter indexes");
    check(call(effect, effCanBeAutomated, 3) == 1 && call(effect, effCanBeAutomated, 8) == 0, "automatable parameters");
    effect->setParameter(effect, 1, 0.125f);
}

std::vector<float> parametersOf(AEffect* effect)
{
    std::vector<float> values;
    for (int32_t index = 0; index < effect->numParams; index++)
        values.push_back(effect->getParameter(effect, index));
    return values;
}

// The chunk restores the parameters in another instance; damaged chunks change nothing there.
void checkChunks(AEffect* effect, Entry entry)
{
    void* data = nullptr;
    const intptr_t size = call(effect, effGetChunk, 0, 0, &data);
    check(size > 0 && data != nullptr, "a state chunk");
    if (size <= 0 || !data)
        return;
    const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    AEffect* other = entry(&hostCallback);
    if (!other)
        return;
    call(other, effOpen);
    check(call(other, effSetChunk, 0, size, const_cast<uint8_t*>(chunk.data())) == 0, "setChunk answers 0");
    check(parametersOf(other) == parametersOf(effect), "the chunk carries the parameters");

    const std::vector<float> kept = parametersOf(other);
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t length = 1; length < chunk.size(); length += 7)
        damaged.emplace_back(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(length));
    std::mt19937 random(7);
    for (int32_t round = 0; round < 200; round++) {
        std::vector<uint8_t> bytes = chunk;
        bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        // A flip may leave a whole program behind; only the truncations must change nothing.
        call(other, effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data());
    }
    call(other, effSetChunk, 0, static_cast<intptr_t>(chunk.size()), const_cast<uint8_t*>(chunk.data()));
    for (std::vector<uint8_t>& bytes : damaged)
        call(other, effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data());
    call(other, effSetChunk, 0, 0, nullptr);
    check(parametersOf(other) == kept, "damaged chunks change nothing");
    check(call(other, effClose) == 1, "close the second instance");
}

// The libraries the plug-in brought into this process: none of the network, TLS, Kerberos or
// APR libraries, which it loads when first needed or carries inside.
void checkFootprint()
{
    std::vector<std::string> loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* names) {
            static_cast<std::vector<std::string>*>(names)->emplace_back(info->dlpi_name ? info->dlpi_name : "");
            return 0;
        },
        &loaded);
    for (const std::string& path : loaded) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        for (const char* unwanted : { "libcurl", "libapr", "libssl", "libcrypto", "libgnutls", "libkrb5", "libgssapi", "libldap", "libp11-kit" }) {
            if (name.rfind(unwanted, 0) == 0) {
                std::fprintf(stderr, "loaded with the plug-in: %s\n", path.c_str());
                check(false, "the plug-in's footprint");
            }
        }
    }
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
    check(effect->flags == 0x339, "flags"); // an editor, mono, replacing, chunks, a synth, no sound in stop
    check(effect->numInputs == 0, "no inputs");
    check(effect->numPrograms == 0, "no programs");
    check(effect->dispatcher && effect->processReplacing && effect->setParameter && effect->getParameter, "entry points");
    check(effect->object != nullptr, "object");

    call(effect, effOpen);
    char vendor[kVstMaxVendorStrLen + 1] = {};
    check(call(effect, effGetVendorString, 0, 0, vendor) == 1, "the instrument is there");
    check(effect->numOutputs == 16, "16 outputs");
    check(effect->numParams == 8, "8 parameters");
    check(call(effect, effGetVendorVersion) == 66817, "vendor version");
    check(call(effect, effGetPlugCategory) == kPlugCategSynth, "synth category");
    check(call(effect, effGetVstVersion) == kVstVersion, "VST version");
    check(call(effect, effCanDo, 0, 0, const_cast<char*>("receiveVstTimeInfo")) == 1, "canDo receiveVstTimeInfo");
    check(call(effect, effCanDo, 0, 0, const_cast<char*>("2in2out")) == 0, "canDo 2in2out");
    check(call(effect, effCanDo, 0, 0, nullptr) == 0, "canDo without a text");
    checkTexts(effect);
    checkEditor(effect);
    checkPins(effect);
    checkParameters(effect);

    call(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    call(effect, effSetBlockSize, 0, 256);
    call(effect, effMainsChanged, 0, 1);
    checkPins(effect);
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
    bool silent = true;
    for (const std::vector<float>& channel : channels) {
        for (float sample : channel)
            silent = silent && sample == 0.0f;
    }
    check(silent, "every output written, silent while the voices play nothing");
    checkChunks(effect, entry);
    call(effect, effMainsChanged, 0, 0);

    std::printf("VST 2.4 plug-in '%08x', flags 0x%x, %d in, %d out, %d parameters, vendor \"%s\"\n",
        static_cast<unsigned>(effect->uniqueID), static_cast<unsigned>(effect->flags), effect->numInputs, effect->numOutputs,
        effect->numParams, vendor);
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
    checkFootprint();
    if (Entry entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain")))
        driveOneInstance(entry);
    check(dlclose(library) == 0, "unload");
    std::printf("%s\n", gFailures == 0 ? "host checks passed" : "host checks FAILED");
    return gFailures == 0 ? 0 : 1;
}
