// The plug-in's block as a host drives it: 1024 MIDI events and a 512-frame block through the
// VST wrapper into the instrument, which renders its voices and limits all 16 outputs; and the
// limiter pass alone. Each reports its time as a share of 11.6 ms, the length of 512 frames at
// 44.1 kHz, which a block must stay well inside.

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "Vask/KSInstrument.h"
#include "vst/QFVstWrapper.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace {

constexpr int32_t kFrames = 512;
constexpr int32_t kChannels = 16;
constexpr int32_t kEvents = 1024;
constexpr double kBlockSeconds = 0.0116;

VstTimeInfo gTime {};

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetTime:
        return reinterpret_cast<intptr_t>(&gTime);
    case audioMasterGetSampleRate:
        return 44100;
    case audioMasterGetBlockSize:
        return kFrames;
    default:
        return 0;
    }
}

// The thread's processor time per block as a share of 11.6 ms, measured around the whole loop.
class BlockShare {
public:
    BlockShare() { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &_start); }
    void report(benchmark::State& state)
    {
        timespec end {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        const double seconds = static_cast<double>(end.tv_sec - _start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - _start.tv_nsec);
        const double blocks = static_cast<double>(state.iterations());
        state.counters["share_of_11.6ms"] = blocks > 0 ? seconds / blocks / kBlockSeconds : 0.0;
    }

private:
    timespec _start {};
};

struct Outputs {
    Outputs()
    {
        for (int32_t c = 0; c < kChannels; c++) {
            channels[c].assign(kFrames, 0.25f);
            pointers[c] = channels[c].data();
        }
    }
    std::vector<float> channels[kChannels];
    float* pointers[kChannels] {};
};

void BM_PlugInBlockWith1024Events(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    KSInstrument::registerClasses();
    auto* wrapper = new QFVstWrapper(&hostCallback, "KSInstrument");
    AEffect* effect = wrapper->getAeffect();
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    gTime.flags = kVstTempoValid | kVstTransportPlaying;
    gTime.tempo = 120.0;
    gTime.sampleRate = 44100.0;

    // Note ons and offs spread over the block, every key and channel, as a dense host part sends them.
    std::vector<VstMidiEvent> notes(kEvents);
    std::vector<uint8_t> storage(sizeof(VstEvents) + sizeof(VstEvent*) * notes.size());
    auto* events = reinterpret_cast<VstEvents*>(storage.data());
    events->numEvents = kEvents;
    for (int32_t i = 0; i < kEvents; i++) {
        VstMidiEvent& note = notes[static_cast<size_t>(i)];
        note.type = kVstMidiType;
        note.byteSize = sizeof(VstMidiEvent);
        note.deltaFrames = i * kFrames / kEvents;
        note.midiData[0] = static_cast<char>((i % 2 ? 0x80 : 0x90) | (i % 16));
        note.midiData[1] = static_cast<char>(24 + (i / 2) % 96);
        note.midiData[2] = 90;
        events->events[i] = reinterpret_cast<VstEvent*>(&note);
    }
    Outputs outputs;
    BlockShare share;
    for (auto _ : state) {
        effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f);
        effect->processReplacing(effect, nullptr, outputs.pointers, kFrames);
        benchmark::DoNotOptimize(outputs.pointers[kChannels - 1][kFrames - 1]);
    }
    share.report(state);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_PlugInBlockWith1024Events)->Unit(benchmark::kMicrosecond);

// The instrument's own block with nothing to play: clearing, voice buffers and the limiter on 16 channels.
void BM_InstrumentBlockLimitingSixteenChannels(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    auto* instrument = QFNew<KSInstrument>();
    instrument->createVoices();
    instrument->setSampleRate(44100.0);
    instrument->setBufferSize(kFrames);
    instrument->setOutputChannelFormat(kChannels + QFAudioChannelFormatBus);
    instrument->run();
    Outputs outputs;
    BlockShare share;
    for (auto _ : state) {
        instrument->processSamples(nullptr, outputs.pointers, kFrames);
        benchmark::DoNotOptimize(outputs.pointers[kChannels - 1][kFrames - 1]);
    }
    share.report(state);
    instrument->stop();
    instrument->release();
}
BENCHMARK(BM_InstrumentBlockLimitingSixteenChannels)->Unit(benchmark::kMicrosecond);

} // namespace
