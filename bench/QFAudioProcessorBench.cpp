// One block of a processor as the driver runs it: the block start takes the events other
// threads posted and applies the parameter changes, the MIDI events are handed out, and the
// samples are processed. The posting is part of the measured loop in the first benchmark
// (an editor posting four notes and four changes per block); the second shows the block alone.

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <vector>

namespace {

// A stereo gain with four parameters kept as a subclass keeps them.
class QFGainProcessor : public QFAudioProcessor {
public:
    int32_t getParameterCount() override { return 4; }
    void setParameterValue(float value, int32_t index) override
    {
        if (index < 0 || index >= 4)
            return;
        _values[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
        QFAudioProcessor::setParameterValue(value, index);
    }
    float getParameterValue(int32_t index) override
    {
        return index >= 0 && index < 4 ? _values[static_cast<size_t>(index)].load(std::memory_order_relaxed) : 0.0f;
    }
    void processSamples(float** inputs, float** outputs, int32_t frames) override
    {
        const float gain = _values[0].load(std::memory_order_relaxed);
        for (int32_t channel = 0; channel < 2; channel++) {
            for (int32_t i = 0; i < frames; i++)
                outputs[channel][i] = inputs[channel][i] * gain;
        }
    }

private:
    std::array<std::atomic<float>, 4> _values {};
};

struct Block {
    explicit Block(int32_t frames)
        : samples(4, std::vector<float>(static_cast<size_t>(frames), 0.25f))
    {
        inputs = { samples[0].data(), samples[1].data() };
        outputs = { samples[2].data(), samples[3].data() };
        processor = QFNew<QFGainProcessor>();
        processor->setBufferSize(frames);
        processor->setInputChannelFormat(QFAudioStereo);
        processor->setOutputChannelFormat(QFAudioStereo);
        processor->run();
        for (QFStorage*& observer : observers) {
            observer = QFNew<QFStorage>();
            processor->addParameterObserver(observer);
        }
        // The host's events of the block: two notes and a parameter change.
        hostEvents = QFNew<QFList>();
        hostEvents->addObject(QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, 60, 100), 0));
        hostEvents->addObject(QFAudioProcessorEvent::createWithParameter(1, 0.5f, frames / 2));
        hostEvents->addObject(QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOff(0, 60, 0), frames - 1));
        // What an editor posts, made once so that the loop measures posting, not making.
        for (int32_t i = 0; i < 4; i++) {
            posted.push_back(QFNew<QFAudioProcessorEvent>());
            posted.back()->setMidiEvent(QFMidiEvent::createNoteOn(0, 64 + i, 90), i);
            posted.push_back(QFNew<QFAudioProcessorEvent>());
            posted.back()->setParameter(i, 0.1f * static_cast<float>(i), 0);
        }
    }
    ~Block()
    {
        processor->stop();
        for (QFStorage* observer : observers)
            processor->removeParameterObserver(observer);
        processor->release();
        hostEvents->release();
        for (QFStorage* observer : observers)
            observer->release();
        for (QFAudioProcessorEvent* event : posted)
            event->release();
    }

    int32_t run(int32_t frames)
    {
        processor->setBlockEvents(hostEvents);
        processor->deliverPendingEvents();
        int32_t handedOut = 0;
        while (processor->getNextBlockEvent())
            handedOut++;
        processor->processSamples(inputs.data(), outputs.data(), frames);
        return handedOut;
    }

    std::vector<std::vector<float>> samples;
    std::array<float*, 2> inputs {};
    std::array<float*, 2> outputs {};
    QFGainProcessor* processor = nullptr;
    std::array<QFStorage*, 2> observers {};
    QFList* hostEvents = nullptr;
    std::vector<QFAudioProcessorEvent*> posted;
};

} // namespace

static void ProcessorBlockWithPostedEvents(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    Block block(frames);
    for (auto _ : state) {
        for (QFAudioProcessorEvent* event : block.posted)
            block.processor->postEvent(event);
        benchmark::DoNotOptimize(block.run(frames));
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(ProcessorBlockWithPostedEvents)->Arg(64)->Arg(512);

static void ProcessorBlockAlone(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    Block block(frames);
    for (auto _ : state)
        benchmark::DoNotOptimize(block.run(frames));
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(ProcessorBlockAlone)->Arg(64)->Arg(512);

// The block start alone, with the posted events and no samples: what taking events costs.
static void ProcessorBlockStart(benchmark::State& state)
{
    Block block(64);
    for (auto _ : state) {
        for (QFAudioProcessorEvent* event : block.posted)
            block.processor->postEvent(event);
        block.processor->setBlockEvents(block.hostEvents);
        block.processor->deliverPendingEvents();
        while (QFAudioProcessorEvent* event = block.processor->getNextBlockEvent())
            benchmark::DoNotOptimize(event);
    }
    state.SetItemsProcessed(state.iterations() * 11);
}
BENCHMARK(ProcessorBlockStart);
