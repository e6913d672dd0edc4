/*
 * Gives the wrapper tests a QFAudioProcessor with fixed parameter metadata and output groups, and
 * public records that a test reads after driving blocks through the wrapper. Parameter values live
 * in an array of atomics used with relaxed order, so the host's threads may read and write them.
 * processSamples records each block's length, the MIDI events it drains and the time fields it
 * finds, then writes the channel index + 1 to every output. holdBlocks and inBlock let a test park
 * a block mid-render on the audio thread and wait until it is there.
 */
#pragma once

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

/**
 * An instrument the wrapper can drive before the real one exists: eight parameters (0 to 6
 * continuous from 0 to 1, 7 indexed from 0 to 4; a long unit for 0), no inputs, 16 outputs in eight stereo groups named
 * "Test 1-2" to "Test 15-16", and a record of every block: its length and the MIDI events it
 * read (frame offset, status, data bytes), in fixed arrays so recording allocates nothing.
 * Each output channel is filled with its index + 1. A test may hold blocks inside processSamples.
 */
class QFVstTestInstrument : public QFAudioProcessor {
public:
    /* Caps on the fixed record arrays: the counters keep counting past them, but entries beyond
       the caps are not stored. */
    static constexpr int32_t kParameterCount = 8;
    static constexpr int32_t kMaximumEvents = 2048;
    static constexpr int32_t kMaximumBlocks = 64;

    /* One recorded MIDI event: the block it arrived in, its frame offset within that block, status
       with the channel ORed back in, and the two data bytes. */
    struct Seen {
        int32_t block;
        int32_t frameOffset;
        uint8_t status;
        uint8_t data1;
        uint8_t data2;
    };

    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFVstTestInstrument", "QFAudioProcessor", &QFMakeBare<QFVstTestInstrument> };
        static QFClassSlot slot;
        return slot.describe<QFAudioProcessor>(kRecord, this);
    }

    int32_t getParameterCount() override { return kParameterCount; }
    float getParameterMinimum(int32_t) override { return 0.0f; }
    /* Parameter 7 runs 0 to 4, so a normalized 0.5 from the host becomes 2. */
    float getParameterMaximum(int32_t index) override { return index == 7 ? 4.0f : 1.0f; }
    int32_t getParameterType(int32_t index) override { return index == 7 ? QFAudioParameterIndexed : QFAudioParameterContinuous; }
    bool isParameterAutomatable(int32_t index) override { return index >= 0 && index < kParameterCount; }
    QFString* getParameterName(int32_t index) override
    {
        char name[32];
        /* Names are one-based: index 0 gives a name ending in 1. */
        std::snprintf(name, sizeof(name), "Fennic Parameter %i", index + 1);
        return QFString::createWithCString(name);
    }
    /* Only index 0 has a unit; every other index answers null. */
    QFString* getParameterUnit(int32_t index) override { return index == 0 ? QFSTR("Decibels per octave") : nullptr; }
    /** Like the instrument: no inputs, any outputs. */
    bool supportsChannelFormats(QFAudioChannelFormat inputFormat, QFAudioChannelFormat) override { return inputFormat == 0; }

    /* Out-of-range indices are dropped before touching the array; the value is stored before the
       base class is told of it. */
    void setParameterValue(float value, int32_t index) override
    {
        if (index < 0 || index >= kParameterCount)
            return;
        _values[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
        QFAudioProcessor::setParameterValue(value, index);
    }
    float getParameterValue(int32_t index) override
    {
        return index >= 0 && index < kParameterCount ? _values[static_cast<size_t>(index)].load(std::memory_order_relaxed) : 0.0f;
    }

    /* Eight stereo groups make the 16 outputs, each a dictionary holding a name and a channel
       format. */
    QFList* getOutputChannelFormatDescriptions() override
    {
        QFList* groups = QFAutorelease(QFNew<QFList>());
        for (int32_t pair = 0; pair < 8; pair++) {
            char name[32];
            std::snprintf(name, sizeof(name), "Test %i-%i", 2 * pair + 1, 2 * pair + 2);
            groups->addObject(QFDictionary::createWithObjectsAndKeys(QFString::createWithCString(name), QFSTR("name"),
                QFNumber::createWithInt(QFAudioStereo), QFSTR("channelFormat")));
        }
        return groups;
    }
    QFList* getInputChannelFormatDescriptions() override { return nullptr; }

    void processSamples(float**, float** outputs, int32_t frames) override
    {
        /* inBlock is set before the hold loop, so a test waiting on inBlock knows the audio thread
           is inside this call and parked. */
        inBlock.store(true);
        while (holdBlocks.load())
            std::this_thread::yield();
        /* The block index is taken before counting, so events drained below are tagged with this
           block's zero-based number. */
        const int32_t block = blockCount;
        if (block < kMaximumBlocks)
            blockLengths[static_cast<size_t>(block)] = frames;
        blockCount++;
        /* Drains every event queued for this block; events past kMaximumEvents are counted but not
           stored. */
        while (QFAudioProcessorEvent* event = getNextBlockEvent()) {
            QFMidiEvent* midi = event->getMidiEvent();
            if (eventCount < kMaximumEvents)
                seen[static_cast<size_t>(eventCount)] = Seen { block, event->getFrameOffset(), static_cast<uint8_t>(midi->getStatus() | midi->getChannel()), midi->getData1(), midi->getData2() };
            eventCount++;
        }
        QFAudioTimeEnvironment* environment = getTimeEnvironment();
        QFAudioTimeStamp* stamp = getTimeStamp();
        /* Each time field the host did not supply is recorded as -1. */
        tempo = environment && environment->hasTempo() ? environment->getTempo() : -1.0;
        playing = environment && environment->hasIsPlaying() ? environment->getIsPlaying() : -1;
        songTime = stamp && stamp->hasSongTime() ? stamp->getSongTime() : -1.0;
        beat = stamp && stamp->hasBeat() ? stamp->getBeat() : -1.0;
        /* Only the instrument's current output channels are written, each with its index + 1, so
           channel 0 reads 1.0 and channel 15 reads 16.0. */
        for (int32_t channel = 0; channel < getOutputChannelCount(); channel++) {
            for (int32_t i = 0; i < frames; i++)
                outputs[channel][i] = static_cast<float>(channel + 1);
        }
        inBlock.store(false);
    }

    std::array<Seen, kMaximumEvents> seen {};
    int32_t eventCount = 0;
    std::array<int32_t, kMaximumBlocks> blockLengths {};
    int32_t blockCount = 0;
    double tempo = -1.0;
    int32_t playing = -1;
    double songTime = -1.0;
    double beat = -1.0;
    /** While set, a block waits inside processSamples, with inBlock set. */
    std::atomic<bool> holdBlocks { false };
    std::atomic<bool> inBlock { false };

private:
    std::array<std::atomic<float>, kParameterCount> _values {};
};
