// A minimal VST 2.4 host: loads a plug-in with dlopen, checks what it exports, what it brings
// into the host's process and the effect record it hands out, and drives instances through
// open, texts, pins, parameters, a block with MIDI, the state chunk (saved, restored in a
// second instance, and damaged) and close, as a Linux host would. It prints what it learns and
// exits non-zero when a check fails.
//
//     fennic-vst-host build/release/vst/Fennic.so
//
// With --render it plays one note instead, as a host playing a song would: it sets each chunk
// given (in order), sends a note on at a frame, renders in blocks and writes the outputs as a
// 32-bit float WAVE file, every output channel or the first pair only.
//
//     fennic-vst-host Fennic.so --render OUT.wav [--chunk FILE]... [--key 60] [--note-frame 100]
//                     [--seconds 3] [--block 256] [--rate 44100] [--tempo 120] [--channels all|pair]
//                     [--get-chunk FILE]
//
// --get-chunk writes what the plug-in's getChunk gives after the chunks were set and the note played.
//
// While rendering, the host counts what the plug-in's processReplacing does on the audio thread:
// heap allocations and frees (the counting allocator of the tests) and blocking mutex locks (the
// standard library's mutexes and the framework's locks all take one; a try-lock does not wait,
// so it is not counted). Any of them fails the run.
//
// --config-home DIR (in either mode) gives the plug-in DIR as its per-user configuration folder
// (XDG_CONFIG_HOME), where its preferences and soundbank registry live, so a trial or a test
// never reads or writes the user's own.

#include "Platform/VST/QFVstInterface.h"
#include "QFAudio/QFAllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <link.h>
#include <pthread.h>
#include <random>
#include <string>
#include <vector>

// The audio thread's blocking locks while counting. The host's own definition comes first in the
// process's symbol look-up, so the plug-in's locks (and its C++ library's) arrive here and go on
// to the C library's implementation.
namespace {
thread_local bool tCountingLocks = false;
thread_local int64_t tBlockingLocks = 0;

// Looked up on the first lock; no guard variable, whose own lock could call back in here.
using MutexLockFunction = int (*)(pthread_mutex_t*);
std::atomic<MutexLockFunction> gNextMutexLock { nullptr };

void noteBlockingLock()
{
    if (tCountingLocks)
        tBlockingLocks++;
}
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    MutexLockFunction next = gNextMutexLock.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<MutexLockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        gNextMutexLock.store(next, std::memory_order_release);
    }
    noteBlockingLock();
    return next(mutex);
}

namespace {

/** What the audio thread did inside the plug-in's blocks. */
struct RealTimeFigures {
    int64_t allocations = 0;
    int64_t frees = 0;
    int64_t blockingLocks = 0;
};

/** One block of the plug-in, its allocations, frees and blocking locks added to the figures. */
void processCounted(AEffect* effect, float** outputs, int32_t frames, RealTimeFigures* figures)
{
    const int64_t locksBefore = tBlockingLocks;
    QFAllocationCounter counter;
    tCountingLocks = true;
    effect->processReplacing(effect, nullptr, outputs, frames);
    tCountingLocks = false;
    counter.stop();
    figures->allocations += counter.getAllocations();
    figures->frees += counter.getFrees();
    figures->blockingLocks += tBlockingLocks - locksBefore;
}

int gFailures = 0;
int32_t gVersionAnswer = kVstVersion;
VstTimeInfo gTime {};
int32_t gSampleRate = 48000;
int32_t gBlockSize = 256;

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
        return gSampleRate;
    case audioMasterGetBlockSize:
        return gBlockSize;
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

struct RenderOptions {
    std::string output;
    std::vector<std::string> chunks;
    std::string chunkCopy;
    int32_t key = 60;
    int32_t noteFrame = 100;
    double seconds = 3.0;
    int32_t block = 256;
    int32_t rate = 44100;
    double tempo = 120.0;
    bool allChannels = true;
    std::string configurationHome;
};

bool parseNumber(const char* text, double* value)
{
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, *value);
    return error == std::errc() && rest == end && std::isfinite(*value);
}

bool parseRenderOptions(int argc, char** argv, RenderOptions* options)
{
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[i + 1];
        double number = 0.0;
        const bool numeric = parseNumber(value, &number);
        if (name == "--render")
            options->output = value;
        else if (name == "--config-home" && *value)
            options->configurationHome = value;
        else if (name == "--chunk")
            options->chunks.emplace_back(value);
        else if (name == "--get-chunk")
            options->chunkCopy = value;
        else if (name == "--channels" && (std::strcmp(value, "all") == 0 || std::strcmp(value, "pair") == 0))
            options->allChannels = std::strcmp(value, "all") == 0;
        else if (name == "--key" && numeric && number >= 0 && number <= 127 && number == std::floor(number))
            options->key = static_cast<int32_t>(number);
        else if (name == "--note-frame" && numeric && number >= 0 && number <= 1e8 && number == std::floor(number))
            options->noteFrame = static_cast<int32_t>(number);
        else if (name == "--seconds" && numeric && number > 0 && number <= 600)
            options->seconds = number;
        else if (name == "--block" && numeric && number >= 1 && number <= 65536 && number == std::floor(number))
            options->block = static_cast<int32_t>(number);
        else if (name == "--rate" && numeric && number >= 8000 && number <= 384000 && number == std::floor(number))
            options->rate = static_cast<int32_t>(number);
        else if (name == "--tempo" && numeric && number > 0 && number <= 1000)
            options->tempo = number;
        else
            return false;
    }
    // Without --render only the configuration folder may be given.
    return !options->output.empty() || (argc == 4 && !options->configurationHome.empty());
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool writeWholeFile(const std::string& path, const void* bytes, size_t length)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    return static_cast<bool>(out.flush());
}

/** A WAVE file of 32-bit float samples, little-endian, the channels interleaved. */
bool writeFloatWave(const std::string& path, const std::vector<std::vector<float>>& channels, int32_t rate)
{
    const auto channelCount = static_cast<uint32_t>(channels.size());
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::string bytes;
    auto u32 = [&bytes](uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((v >> shift) & 0xff);
    };
    auto u16 = [&bytes](uint32_t v) {
        bytes += static_cast<char>(v & 0xff);
        bytes += static_cast<char>((v >> 8) & 0xff);
    };
    const auto dataBytes = static_cast<uint32_t>(frames * channelCount * 4);
    bytes += "RIFF";
    u32(36 + dataBytes);
    bytes += "WAVEfmt ";
    u32(16);
    u16(3); // IEEE float
    u16(channelCount);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * channelCount * 4);
    u16(channelCount * 4);
    u16(32);
    bytes += "data";
    u32(dataBytes);
    for (size_t frame = 0; frame < frames; frame++) {
        for (const std::vector<float>& channel : channels) {
            uint32_t word = 0;
            std::memcpy(&word, &channel[frame], 4);
            u32(word);
        }
    }
    return writeWholeFile(path, bytes.data(), bytes.size());
}

/** Sets the chunks, plays the note and writes what came out; false when something fails. */
bool renderNote(Entry entry, const RenderOptions& options)
{
    gSampleRate = options.rate;
    gBlockSize = options.block;
    AEffect* effect = entry(&hostCallback);
    if (!effect) {
        std::fprintf(stderr, "the entry makes no effect\n");
        return false;
    }
    call(effect, effOpen);
    call(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(options.rate));
    call(effect, effSetBlockSize, 0, options.block);
    bool done = effect->numOutputs >= 2;
    for (const std::string& path : options.chunks) {
        std::vector<uint8_t> chunk;
        if (!readWholeFile(path, &chunk)) {
            std::fprintf(stderr, "cannot read the chunk %s\n", path.c_str());
            done = false;
            continue;
        }
        call(effect, effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data());
    }
    call(effect, effMainsChanged, 0, 1);

    gTime = VstTimeInfo {};
    gTime.sampleRate = options.rate;
    gTime.tempo = options.tempo;
    gTime.flags = kVstTempoValid | kVstTransportPlaying;
    const auto total = static_cast<int64_t>(std::llround(options.seconds * options.rate));
    const int32_t outputCount = std::max(effect->numOutputs, 0);
    std::vector<std::vector<float>> blocks(static_cast<size_t>(outputCount), std::vector<float>(static_cast<size_t>(options.block)));
    std::vector<float*> outputs;
    for (std::vector<float>& channel : blocks)
        outputs.push_back(channel.data());
    std::vector<std::vector<float>> recorded(static_cast<size_t>(options.allChannels ? outputCount : std::min(outputCount, 2)));
    // Grown before the first block, so the recording allocates nothing while blocks are counted.
    for (std::vector<float>& channel : recorded)
        channel.reserve(static_cast<size_t>(total));
    RealTimeFigures figures;
    for (int64_t start = 0; start < total; start += options.block) {
        const auto frames = static_cast<int32_t>(std::min<int64_t>(options.block, total - start));
        VstMidiEvent note {};
        VstEvents events {};
        if (options.noteFrame >= start && options.noteFrame < start + frames) {
            note.type = kVstMidiType;
            note.byteSize = sizeof(VstMidiEvent);
            note.deltaFrames = static_cast<int32_t>(options.noteFrame - start);
            note.midiData[0] = static_cast<char>(0x90);
            note.midiData[1] = static_cast<char>(options.key);
            note.midiData[2] = 100;
            events.numEvents = 1;
            events.events[0] = reinterpret_cast<VstEvent*>(&note);
            call(effect, effProcessEvents, 0, 0, &events);
        }
        gTime.samplePos = static_cast<double>(start);
        // Whatever the plug-in leaves unwritten shows as a value no rendering gives.
        for (std::vector<float>& channel : blocks)
            std::fill(channel.begin(), channel.end(), 1.0e9f);
        processCounted(effect, outputs.data(), frames, &figures);
        for (size_t c = 0; c < recorded.size(); c++)
            recorded[c].insert(recorded[c].end(), blocks[c].begin(), blocks[c].begin() + frames);
    }
    if (figures.allocations != 0 || figures.frees != 0 || figures.blockingLocks != 0) {
        std::fprintf(stderr, "the audio thread allocated %lld, freed %lld and waited on %lld locks in processReplacing\n",
            static_cast<long long>(figures.allocations), static_cast<long long>(figures.frees), static_cast<long long>(figures.blockingLocks));
        done = false;
    }
    if (!options.chunkCopy.empty()) {
        void* data = nullptr;
        const intptr_t size = call(effect, effGetChunk, 0, 0, &data);
        if (size <= 0 || !data || !writeWholeFile(options.chunkCopy, data, static_cast<size_t>(size))) {
            std::fprintf(stderr, "no chunk to write to %s\n", options.chunkCopy.c_str());
            done = false;
        }
    }
    call(effect, effMainsChanged, 0, 0);
    call(effect, effClose);
    if (!writeFloatWave(options.output, recorded, options.rate)) {
        std::fprintf(stderr, "cannot write %s\n", options.output.c_str());
        return false;
    }
    return done;
}

} // namespace

int main(int argc, char** argv)
{
    RenderOptions render;
    const bool parsed = argc > 2 && parseRenderOptions(argc, argv, &render);
    if (argc < 2 || (argc > 2 && !parsed)) {
        std::fprintf(stderr, "usage: %s PLUGIN.so [--config-home DIR] [--render OUT.wav [--chunk FILE]... [--key K] [--note-frame N]\n"
                             "       [--seconds S] [--block B] [--rate R] [--tempo T] [--channels all|pair] [--get-chunk FILE]]\n",
            argv[0]);
        return 2;
    }
    const bool rendering = !render.output.empty();
    // Set before the plug-in is loaded: it reads the folder when it first opens its preferences.
    if (!render.configurationHome.empty() && setenv("XDG_CONFIG_HOME", render.configurationHome.c_str(), 1) != 0) {
        std::fprintf(stderr, "cannot set XDG_CONFIG_HOME\n");
        return 1;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    Entry entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    if (rendering) {
        const bool rendered = entry && renderNote(entry, render);
        dlclose(library);
        if (rendered)
            std::printf("%s\n", render.output.c_str());
        return rendered ? 0 : 1;
    }
    checkExports(library);
    checkFootprint();
    if (entry)
        driveOneInstance(entry);
    check(dlclose(library) == 0, "unload");
    std::printf("%s\n", gFailures == 0 ? "host checks passed" : "host checks FAILED");
    return gFailures == 0 ? 0 : 1;
}
