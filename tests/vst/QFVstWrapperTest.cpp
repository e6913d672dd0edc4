/*
 * Drives QFVstWrapper directly through its AEffect entry points, with a fake host callback that
 * answers time, rate, block size, process level and pin queries and records MIDI requests and
 * automation. HostEvents lays out a VstEvents list with its pointer array as a host does, and
 * HostOutputs makes marked output buffers so untouched samples show. The fixture registers the
 * test instrument once, points the static host at its own FakeHost per test, and closes any
 * wrapper left open in TearDown. The tests cover identity, text limits, parameters, resume, event
 * delivery, rendering, time, pins, chunks, threading, and the live count that keeps the service
 * thread alive.
 */
#include "vst/QFVstWrapper.h"

#include "QFAudio/QFAllocationCounter.h"
#include "Platform/Threads/QFPlatformServiceThread.h"
#include "QFFoundation/Model/QFModelLock.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "QFVstTestInstrument.h"

namespace FENNIC_TEST_UNIT {

namespace {

/** What the fake host answers; one per test, reached through a static because the callback is a plain function. */
struct FakeHost {
    // Answered by address for audioMasterGetTime; with hasTime false the callback answers 0
    // instead.
    VstTimeInfo time {};
    bool hasTime = true;
    intptr_t sampleRate = 48000;
    intptr_t blockSize = 256;
    intptr_t processLevel = kVstProcessLevelRealtime;
    // The callback answers 0 for a connected pin, so this flag is inverted there.
    bool pinsConnected = true;
    // Counts only wantMidi calls whose value is 1.
    int32_t wantMidiCalls = 0;
    int32_t automated = -1;
    float automatedValue = -1.0f;
    std::function<void()> onBlockSizeQuery; // runs inside the wrapper's resume

    static FakeHost* current;
    static intptr_t callback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float opt)
    {
        FakeHost* host = current;
        switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetTime:
            return host->hasTime ? reinterpret_cast<intptr_t>(&host->time) : 0;
        case audioMasterGetSampleRate:
            return host->sampleRate;
        case audioMasterGetBlockSize:
            if (host->onBlockSizeQuery)
                host->onBlockSizeQuery();
            return host->blockSize;
        case audioMasterGetCurrentProcessLevel:
            return host->processLevel;
        case audioMasterPinConnected:
            // Zero means connected in this answer.
            return host->pinsConnected ? 0 : 1;
        case audioMasterWantMidi:
            host->wantMidiCalls += value == 1;
            return 1;
        case audioMasterAutomate:
            host->automated = index;
            host->automatedValue = opt;
            return 1;
        default:
            return 0;
        }
    }
};
FakeHost* FakeHost::current = nullptr;

/** A MIDI event list as a host builds it. */
struct HostEvents {
    void addMidi(int32_t delta, uint8_t status, uint8_t data1, uint8_t data2)
    {
        // Data bytes are stored as char, as in a host's midiData, and byteSize is the full
        // VstMidiEvent so the event counts as long enough.
        VstMidiEvent event {};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = delta;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        midi.push_back(event);
    }
    void addSystemExclusive(int32_t delta)
    {
        // The zero-initialized sysex event keeps byteSize 0; only its type and delta matter here.
        VstMidiEvent event {};
        event.type = kVstSysExType;
        event.deltaFrames = delta;
        midi.push_back(event);
    }
    /** The list with its pointers, rebuilt after the last add; nullEntry leaves that slot null. */
    VstEvents* get(int32_t nullEntry = -1)
    {
        // Zero-filled room for the header plus one pointer per event. The pointers point into
        // midi, which may move when it grows, so the list must be rebuilt after the last add.
        storage.assign(sizeof(VstEvents) + sizeof(VstEvent*) * midi.size(), 0);
        VstEvents* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(midi.size());
        for (size_t i = 0; i < midi.size(); i++)
            list->events[i] = static_cast<int32_t>(i) == nullEntry ? nullptr : reinterpret_cast<VstEvent*>(&midi[i]);
        return list;
    }

    std::vector<VstMidiEvent> midi;
    std::vector<uint8_t> storage;
};

/** Host output channels, each filled with a mark so a test sees what was written. */
struct HostOutputs {
    // One vector per wrapper output, each filled with mark (-9 by default), so any sample the
    // wrapper did not write still reads -9.
    explicit HostOutputs(int32_t frames, float mark = -9.0f)
        : storage(QFVstWrapper::kOutputCount, std::vector<float>(static_cast<size_t>(frames), mark))
    {
        for (std::vector<float>& channel : storage)
            pointers.push_back(channel.data());
    }
    float** get() { return pointers.data(); }

    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

class QFVstWrapperTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Registers the class, so the wrapper finds it by name.
        QFAutoreleasePoolScope pool;
        QFAutorelease(QFNew<QFVstTestInstrument>())->getClassDescription();
    }
    // The callback reads the static, so each test points it at its own host.
    void SetUp() override { FakeHost::current = &host; }
    void TearDown() override
    {
        // A test that closed its wrapper already has wrapper null through dispatch, so the close
        // here is skipped.
        if (wrapper)
            dispatch(effClose);
        FakeHost::current = nullptr;
    }

    QFVstWrapper* make(const char* className = "QFVstTestInstrument")
    {
        wrapper = new QFVstWrapper(&FakeHost::callback, className);
        effect = wrapper->getAeffect();
        return wrapper;
    }
    QFVstTestInstrument* instrument() { return static_cast<QFVstTestInstrument*>(wrapper->getInstrument()); }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        // effClose deletes the wrapper, so the pointer is dropped afterwards and not reused.
        intptr_t answer = effect->dispatcher(effect, opcode, index, value, ptr, opt);
        if (opcode == effClose)
            wrapper = nullptr;
        return answer;
    }
    // Rate and block size are set before effMainsChanged 1, which resumes the instrument.
    void resumed(int32_t blockSize = 256)
    {
        make();
        dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(effSetBlockSize, 0, blockSize);
        dispatch(effMainsChanged, 0, 1);
    }
    std::string text(int32_t opcode, int32_t index, size_t room, intptr_t* answer = nullptr)
    {
        // The buffer has 16 guard bytes of 0x7f past room. Any of them changed means the wrapper
        // wrote past the size the interface allows, and the string returned stops at the first
        // zero within room.
        std::vector<char> buffer(room + 16, '\x7f');
        intptr_t result = dispatch(opcode, index, 0, buffer.data());
        if (answer)
            *answer = result;
        for (size_t i = room; i < buffer.size(); i++)
            EXPECT_EQ(buffer[i], '\x7f') << "written past the host's " << room << " bytes";
        return std::string(buffer.data(), strnlen(buffer.data(), room));
    }

    FakeHost host;
    QFVstWrapper* wrapper = nullptr;
    AEffect* effect = nullptr;
};

TEST_F(QFVstWrapperTest, AFreshWrapperReportsTheInstrumentsIdentity)
{
    make();
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, 0x35356637);
    EXPECT_EQ(effect->numInputs, 0);
    // Sixteen outputs from the eight stereo groups and eight parameters from kParameterCount.
    EXPECT_EQ(effect->numOutputs, 16);
    EXPECT_EQ(effect->numParams, 8);
    EXPECT_EQ(effect->numPrograms, 0);
    EXPECT_EQ(effect->flags, 0x338) << "no editor claimed while none can open";
    EXPECT_EQ(dispatch(effGetVendorVersion), 66817);
    EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(dispatch(effGetTailSize), 1);
    // A count of 1 holds only because every earlier test's TearDown closed its wrapper.
    EXPECT_EQ(QFVstWrapper::getLiveCount(), 1);
}

TEST_F(QFVstWrapperTest, WithoutAnInstrumentItAnswersItsIdentityAndNothingElse)
{
    // An unknown class name still yields an AEffect with the same id and flags, but with no
    // instrument and no outputs.
    make("NoSuchInstrumentClass");
    EXPECT_EQ(wrapper->getInstrument(), nullptr);
    EXPECT_EQ(effect->uniqueID, 0x35356637);
    EXPECT_EQ(effect->flags, 0x338);
    EXPECT_EQ(effect->numOutputs, 0);
    char vendor[kVstMaxVendorStrLen + 1] = "untouched";
    // The string queries answer 0 and leave the host's buffer as it was.
    EXPECT_EQ(dispatch(effGetVendorString, 0, 0, vendor), 0);
    EXPECT_STREQ(vendor, "untouched");
    EXPECT_EQ(dispatch(effGetProductString, 0, 0, vendor), 0);
    EXPECT_STREQ(vendor, "untouched");
    void* chunk = nullptr;
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, &chunk), 0);
    HostOutputs outputs(64);
    // Rendering without an instrument writes nothing, so the -9 mark remains.
    effect->processReplacing(effect, nullptr, outputs.get(), 64);
    EXPECT_EQ(outputs.storage[0][0], -9.0f);
}

TEST_F(QFVstWrapperTest, CanDoAnswersItsTable)
{
    make();
    struct Case {
        const char* text;
        intptr_t answer;
    } cases[] = {
        { "receiveVstTimeInfo", 1 }, { "bypass", 1 }, { "receiveVstEvents", 1 }, { "receiveVstMidiEvent", 1 },
        { "2in2out", 0 }, { "1in1out", 0 }, { "8in8out", 0 }, { "plugAsChannelInsert", 0 },
        { "receiveVstTimeInfoX", 0 }, { "receiveVst", 0 }, { "", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer) << c.text;
    EXPECT_EQ(dispatch(effCanDo, 0, 0, nullptr), 0);
}

TEST_F(QFVstWrapperTest, TextsStayInsideTheInterfacesSizes)
{
    make();
    struct Case {
        int32_t opcode;
        int32_t index;
        size_t room;
        const char* expected;
    } cases[] = {
        // The rooms are bytes, the terminating zero included.
        { effGetParamName, 0, kVstMaxParamStrLen, "Fennic " },
        { effGetParamName, 7, kVstMaxParamStrLen, "Fennic " },
        { effGetParamName, 8, kVstMaxParamStrLen, "" },
        { effGetParamName, -1, kVstMaxParamStrLen, "" },
        { effGetParamDisplay, 0, kVstMaxParamStrLen, "0.00" },
        { effGetParamDisplay, 9, kVstMaxParamStrLen, "" },
        { effGetParamLabel, 0, kVstMaxParamStrLen, "Decibel" },
        { effGetParamLabel, 1, kVstMaxParamStrLen, "" },
        { effGetProgramName, 0, kVstMaxProgNameLen, "FennicInstrument" },
        { effGetEffectName, 0, kVstMaxEffectNameLen, "FennicInstrument" },
        { effGetProductString, 0, kVstMaxProductStrLen, "FennicInstrument" },
        { effGetVendorString, 0, kVstMaxVendorStrLen, "Harvenlo" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.opcode, c.index, c.room), c.expected) << c.opcode << " " << c.index;
    // A null buffer answers 0 for every text opcode.
    for (int32_t opcode : { effGetParamName, effGetParamDisplay, effGetParamLabel, effGetProgramName, effGetEffectName,
             effGetVendorString, effGetProductString })
        EXPECT_EQ(dispatch(opcode, 0, 0, nullptr), 0) << opcode;
}

TEST_F(QFVstWrapperTest, WithoutAControllerTheEditorCallsGiveTheHostNothingToShow)
{
    make();
    EXPECT_EQ(effect->flags & effFlagsHasEditor, 0) << "the test instrument's controller class is not registered";
    // A placeholder rect shows that the wrapper replaces the host's pointer with its own rect of
    // 100 × 100.
    ERect placeholder { 1, 2, 3, 4 };
    ERect* rectangle = &placeholder;
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rectangle), 1);
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle->top, 0);
    EXPECT_EQ(rectangle->left, 0);
    EXPECT_EQ(rectangle->bottom, 100) << "the first rectangle stays";
    EXPECT_EQ(rectangle->right, 100);
    // A null pointer in place of the rect pointer still answers 1.
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, nullptr), 1);
    // Every other editor opcode answers 0 when no controller exists.
    for (int32_t opcode : { effEditOpen, effEditIdle, effEditKeyDown, effEditKeyUp, effEditClose })
        EXPECT_EQ(dispatch(opcode), 0) << opcode;
}

TEST_F(QFVstWrapperTest, ParametersRoundTripAndRefuseBadInput)
{
    make();
    effect->setParameter(effect, 2, 0.25f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 2), 0.25f);
    struct Case {
        int32_t index;
        float value;
        float expected; // what getParameter(2) or the index's own value answers afterwards
    } cases[] = {
        { 2, std::numeric_limits<float>::quiet_NaN(), 0.25f },
        { 2, 1.5f, 1.0f },
        { 2, -3.0f, 0.0f },
        { 2, std::numeric_limits<float>::infinity(), 1.0f },
        { 7, 0.3f, 0.25f }, // indexed 0..4: 1.2 rounds to 1
        { 7, 0.4f, 0.5f }, // 1.6 rounds to 2
    };
    for (const Case& c : cases) {
        effect->setParameter(effect, c.index, c.value);
        EXPECT_FLOAT_EQ(effect->getParameter(effect, c.index), c.expected) << c.index << " " << c.value;
    }
    // Out-of-range indices are ignored on set and read back as 0.
    for (int32_t bad : { -1, 8, 1000 }) {
        effect->setParameter(effect, bad, 0.5f);
        EXPECT_EQ(effect->getParameter(effect, bad), 0.0f);
    }
    for (int32_t i = 0; i < 8; i++)
        EXPECT_EQ(dispatch(effCanBeAutomated, i), 1);
    EXPECT_EQ(dispatch(effCanBeAutomated, 8), 0);
    // setParameterAutomated both sets the value and reports it to the host through
    // audioMasterAutomate.
    wrapper->setParameterAutomated(3, 0.75f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 3), 0.75f);
    EXPECT_EQ(host.automated, 3);
    EXPECT_FLOAT_EQ(host.automatedValue, 0.75f);
}

TEST_F(QFVstWrapperTest, ResumeTakesTheHostsRateSizeAndPins)
{
    struct Case {
        bool pinsConnected;
        int32_t outputs;
    } cases[] = { { true, 16 }, { false, 16 } };
    for (const Case& c : cases) {
        host.pinsConnected = c.pinsConnected;
        host.sampleRate = 96000;
        host.blockSize = 128;
        make();
        dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
        dispatch(effMainsChanged, 0, 1);
        EXPECT_TRUE(instrument()->isRunning());
        EXPECT_EQ(instrument()->getSampleRate(), 96000.0);
        // The buffer size comes from the host's block size query (128); this test never sends
        // effSetBlockSize.
        EXPECT_EQ(instrument()->getBufferSize(), 128);
        EXPECT_EQ(instrument()->getOutputChannelCount(), c.outputs);
        EXPECT_EQ(instrument()->getInputChannelCount(), 0);
        // Resume asks the host for MIDI exactly once.
        EXPECT_EQ(host.wantMidiCalls, 1);
        dispatch(effMainsChanged, 0, 0);
        EXPECT_FALSE(instrument()->isRunning());
        dispatch(effClose);
        // The host persists across the loop, so its MIDI call count is reset for the next case.
        host.wantMidiCalls = 0;
    }
}

TEST_F(QFVstWrapperTest, BadRatesAndSizesAreIgnored)
{
    resumed(256);
    // Zero, negative, NaN and infinite rates are each ignored, keeping 48000.
    for (float rate : { 0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    // Block sizes 0 and -5 are ignored, while a later 512 is taken without stopping the
    // instrument.
    for (intptr_t size : { intptr_t(0), intptr_t(-5) })
        dispatch(effSetBlockSize, 0, size);
    EXPECT_EQ(instrument()->getSampleRate(), 48000.0);
    EXPECT_EQ(instrument()->getBufferSize(), 256);
    dispatch(effSetBlockSize, 0, 512);
    EXPECT_EQ(instrument()->getBufferSize(), 512);
    EXPECT_TRUE(instrument()->isRunning());
}

TEST_F(QFVstWrapperTest, EventsReachTheInstrumentAtTheirOffsetsInOrder)
{
    resumed(256);
    HostEvents events;
    events.addMidi(100, 0x93, 60, 100);
    events.addMidi(-7, 0x80, 0xC0, 0xFF); // data bytes lose their top bit; before the block: frame 0
    events.addSystemExclusive(5);
    events.addMidi(900, 0xB1, 7, 20); // past the block: its last frame
    events.addMidi(50, 0x90, 61, 90); // out of order
    events.addMidi(60, 0x90, 62, 90); // its slot is left null by the host
    // get(5) leaves the sixth event's slot null; the list is still accepted with answer 1.
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, events.get(5)), 1);
    HostOutputs outputs(256);
    effect->processReplacing(effect, nullptr, outputs.get(), 256);

    QFVstTestInstrument* seen = instrument();
    ASSERT_EQ(seen->eventCount, 4);
    struct Expected {
        int32_t offset;
        uint8_t status, data1, data2;
    } expected[] = { { 0, 0x80, 0x40, 0x7F }, { 50, 0x90, 61, 90 }, { 100, 0x93, 60, 100 }, { 255, 0xB1, 7, 20 } };
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(seen->seen[i].frameOffset, expected[i].offset) << i;
        EXPECT_EQ(seen->seen[i].status, expected[i].status) << i;
        EXPECT_EQ(seen->seen[i].data1, expected[i].data1) << i;
        EXPECT_EQ(seen->seen[i].data2, expected[i].data2) << i;
    }
    // Every output carries its channel index + 1 up to the block's last sample.
    for (int32_t channel = 0; channel < 16; channel++)
        EXPECT_EQ(outputs.storage[static_cast<size_t>(channel)][255], static_cast<float>(channel + 1));

    // The next block gets nothing again.
    effect->processReplacing(effect, nullptr, outputs.get(), 256);
    EXPECT_EQ(seen->eventCount, 4);
    // A null event list answers 0.
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, nullptr), 0);
}

TEST_F(QFVstWrapperTest, EventsTooShortForAMidiMessageArePassedOver)
{
    resumed(256);
    // Each event holds only the common head (16 bytes), so its MIDI bytes lie past what the host gave.
    struct Case {
        int32_t byteSize;
    } cases[] = { { 8 }, { 0 }, { -1 }, { 23 }, { std::numeric_limits<int32_t>::min() } };
    HostEvents good;
    good.addMidi(3, 0x90, 64, 80);
    std::vector<std::vector<int32_t>> shortEvents;
    std::vector<VstEvent*> pointers;
    for (const Case& c : cases) {
        // Each fake event is four int32 values, type, byteSize, deltaFrames 10 and a zero, so it
        // holds only the head fields.
        shortEvents.push_back({ kVstMidiType, c.byteSize, 10, 0 });
        pointers.push_back(reinterpret_cast<VstEvent*>(shortEvents.back().data()));
    }
    VstEvents* list = good.get();
    // The one good event goes last, so it must survive the five short ones before it.
    pointers.push_back(list->events[0]);
    std::vector<uint8_t> storage(sizeof(VstEvents) + sizeof(VstEvent*) * pointers.size(), 0);
    VstEvents* mixed = reinterpret_cast<VstEvents*>(storage.data());
    mixed->numEvents = static_cast<int32_t>(pointers.size());
    for (size_t i = 0; i < pointers.size(); i++)
        mixed->events[i] = pointers[i];

    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, mixed), 1);
    HostOutputs outputs(256);
    effect->processReplacing(effect, nullptr, outputs.get(), 256);
    QFVstTestInstrument* seen = instrument();
    // Only the well-formed event arrives, at its own offset of 3.
    ASSERT_EQ(seen->eventCount, 1);
    EXPECT_EQ(seen->seen[0].frameOffset, 3);
    EXPECT_EQ(seen->seen[0].data1, 64);
}

TEST_F(QFVstWrapperTest, OverTheRingsCapacityTheNewestEventsArriveOnceInOrder)
{
    resumed(256);
    HostEvents events;
    for (int32_t i = 0; i < 1100; i++)
        events.addMidi(0, 0x90, static_cast<uint8_t>(i % 128), static_cast<uint8_t>((i / 128) + 1));
    dispatch(effProcessEvents, 0, 0, events.get());
    HostOutputs outputs(256);
    effect->processReplacing(effect, nullptr, outputs.get(), 256);
    QFVstTestInstrument* seen = instrument();
    // Of 1100 events, only the newest 1024 arrive, so the first delivered is send index 1100 -
    // 1024 = 76.
    ASSERT_EQ(seen->eventCount, 1024);
    for (int32_t i = 0; i < 1024; i++) {
        int32_t sent = 76 + i;
        ASSERT_EQ(seen->seen[static_cast<size_t>(i)].data1, sent % 128) << i;
        ASSERT_EQ(seen->seen[static_cast<size_t>(i)].data2, sent / 128 + 1) << i;
    }
}

TEST_F(QFVstWrapperTest, ABlockWithEventsAllocatesNothing)
{
    resumed(256);
    HostEvents events;
    for (int32_t i = 0; i < 1024; i++)
        events.addMidi(i % 300, static_cast<uint8_t>(0x90 | (i % 16)), 60, 100);
    VstEvents* list = events.get();
    HostOutputs outputs(600);
    host.time.flags = kVstTempoValid | kVstTransportPlaying | kVstPpqPosValid;
    host.time.tempo = 120.0;
    host.time.sampleRate = 48000.0;
    // The host's time info is filled in before the warm-up block, so the counted block takes the
    // same paths as the one before it.
    effect->processReplacing(effect, nullptr, outputs.get(), 600); // the first block settles lazily made state
    // Allocations and frees are counted only between here and stop(), so they cover one event
    // delivery and one block.
    QFAllocationCounter counter;
    dispatch(effProcessEvents, 0, 0, list);
    effect->processReplacing(effect, nullptr, outputs.get(), 600);
    counter.stop();
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
    EXPECT_EQ(instrument()->eventCount, 1024);
}

TEST_F(QFVstWrapperTest, LongBlocksAreRenderedInSlicesWithTheirEvents)
{
    resumed(256);
    HostEvents events;
    events.addMidi(10, 0x90, 60, 1);
    events.addMidi(256, 0x90, 61, 2);
    events.addMidi(700, 0x90, 62, 3);
    events.addMidi(999, 0x90, 63, 4);
    dispatch(effProcessEvents, 0, 0, events.get());
    HostOutputs outputs(1000);
    // 1000 frames at block size 256 render as four slices: 256, 256, 256 and 232.
    effect->processReplacing(effect, nullptr, outputs.get(), 1000);
    QFVstTestInstrument* seen = instrument();
    ASSERT_EQ(seen->blockCount, 4);
    EXPECT_EQ(seen->blockLengths[0], 256);
    EXPECT_EQ(seen->blockLengths[3], 1000 - 3 * 256);
    ASSERT_EQ(seen->eventCount, 4);
    struct Expected {
        int32_t block, offset;
    } expected[] = { { 0, 10 }, { 1, 0 }, { 2, 700 - 512 }, { 3, 999 - 768 } };
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(seen->seen[i].block, expected[i].block) << i;
        EXPECT_EQ(seen->seen[i].frameOffset, expected[i].offset) << i;
    }
    // The last sample of the last slice is written too, with channel 15's value of 16.
    EXPECT_EQ(outputs.storage[15][999], 16.0f);
}

TEST_F(QFVstWrapperTest, NullHostBuffersAreSurvived)
{
    resumed(256);
    HostOutputs outputs(256);
    // A null pointer for output 3 is skipped, while output 2 is still written.
    outputs.pointers[3] = nullptr;
    effect->processReplacing(effect, nullptr, outputs.get(), 256);
    EXPECT_EQ(outputs.storage[2][0], 3.0f);
    EXPECT_EQ(outputs.storage[3][0], -9.0f);
    // A null output array, zero frames and negative frames each render nothing, so only the first
    // call counted as a block.
    effect->processReplacing(effect, nullptr, nullptr, 256);
    effect->processReplacing(effect, nullptr, outputs.get(), 0);
    effect->processReplacing(effect, nullptr, outputs.get(), -5);
    EXPECT_EQ(instrument()->blockCount, 1);
}

TEST_F(QFVstWrapperTest, TheHostsTimeReachesTheBlockWhenItMakesSense)
{
    resumed(256);
    QFVstTestInstrument* seen = instrument();
    HostOutputs outputs(256);
    struct Case {
        int32_t flags;
        double tempo;
        double sampleRate;
        double ppq;
        double expectedTempo; // -1: unknown
        int32_t expectedPlaying; // -1: unknown
        double expectedSongTime;
        double expectedBeat;
    } cases[] = {
        { kVstTempoValid, 120.0, 48000.0, 0.0, 120.0, -1, 1.0, -1.0 }, // never played: transport unknown
        { kVstTempoValid | kVstTransportPlaying | kVstPpqPosValid, 90.0, 48000.0, 8.0, 90.0, 1, 1.0, 8.0 },
        { kVstTempoValid, 0.0, 48000.0, 0.0, -1.0, 0, 1.0, -1.0 }, // played once: stopped is known
        { kVstTempoValid | kVstPpqPosValid, -60.0, 0.0, NAN, -1.0, 0, -1.0, -1.0 },
        { kVstTempoValid, INFINITY, NAN, 0.0, -1.0, 0, -1.0, -1.0 },
        { kVstTempoValid, NAN, 48000.0, 0.0, -1.0, 0, 1.0, -1.0 },
    };
    for (const Case& c : cases) {
        host.time = VstTimeInfo {};
        host.time.flags = c.flags;
        host.time.tempo = c.tempo;
        host.time.sampleRate = c.sampleRate;
        host.time.samplePos = 48000.0;
        host.time.ppqPos = c.ppq;
        effect->processReplacing(effect, nullptr, outputs.get(), 256);
        EXPECT_EQ(seen->tempo, c.expectedTempo) << c.tempo;
        EXPECT_EQ(seen->playing, c.expectedPlaying) << c.tempo;
        EXPECT_EQ(seen->songTime, c.expectedSongTime) << c.tempo;
        EXPECT_EQ(seen->beat, c.expectedBeat) << c.tempo;
    }
    // With no time info from the host, tempo and song time revert to unknown.
    host.hasTime = false;
    effect->processReplacing(effect, nullptr, outputs.get(), 256);
    EXPECT_EQ(seen->tempo, -1.0);
    EXPECT_EQ(seen->songTime, -1.0);
}

TEST_F(QFVstWrapperTest, PinsAreDescribedFromTheInstrumentsGroups)
{
    make();
    // The output format is set when the wrapper is made, before any resume.
    EXPECT_EQ(instrument()->getOutputChannelFormat(), 16 + QFAudioChannelFormatBus) << "the outputs exist before a resume";
    EXPECT_EQ(instrument()->getInputChannelFormat(), 0);
    struct Case {
        int32_t index;
        intptr_t answer;
        const char* label;
    } cases[] = { { 0, 1, "Test 1-2" }, { 1, 1, "Test 1-2" }, { 2, 1, "Test 3-4" }, { 15, 1, "Test 15-16" },
        { 40, 1, "Test 15-16" }, { -1, 0, "" } };
    for (const Case& c : cases) {
        VstPinProperties pin {};
        EXPECT_EQ(dispatch(effGetOutputProperties, c.index, 0, &pin), c.answer) << c.index;
        EXPECT_STREQ(pin.label, c.label) << c.index;
        EXPECT_EQ(pin.flags, c.answer ? kVstPinIsActive | kVstPinIsStereo : 0) << c.index;
    }
    VstPinProperties pin {};
    // The instrument has no inputs, so the input query answers 0; a null pin pointer answers 0
    // too.
    EXPECT_EQ(dispatch(effGetInputProperties, 0, 0, &pin), 0);
    EXPECT_EQ(dispatch(effGetOutputProperties, 0, 0, nullptr), 0);
}

TEST_F(QFVstWrapperTest, ASpeakerArrangementSetsTheFormatsAndHoldsAcrossResume)
{
    resumed(256);
    VstSpeakerArrangement input { 0, 0 };
    VstSpeakerArrangement output { 0, 4 };
    // An output arrangement of 4 channels sets the format to 4 + Bus while the instrument keeps
    // running.
    EXPECT_EQ(dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output), 1);
    EXPECT_EQ(instrument()->getOutputChannelFormat(), 4 + QFAudioChannelFormatBus);
    EXPECT_TRUE(instrument()->isRunning());
    dispatch(effMainsChanged, 0, 0);
    // A suspend and resume keep the arrangement's format.
    dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(instrument()->getOutputChannelFormat(), 4 + QFAudioChannelFormatBus);
    // An arrangement of 100000 channels is refused, and so is a null input arrangement; the format
    // stays at 4 + Bus.
    VstSpeakerArrangement hostile { 0, 100000 };
    EXPECT_EQ(dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &hostile), 0);
    EXPECT_EQ(dispatch(effSetSpeakerArrangement, 0, 0, &output), 0);
    EXPECT_EQ(instrument()->getOutputChannelFormat(), 4 + QFAudioChannelFormatBus);
}

TEST_F(QFVstWrapperTest, OutputsPastTheInstrumentsChannelsAreSilence)
{
    resumed(256);
    VstSpeakerArrangement input { 0, 0 };
    VstSpeakerArrangement output { 0, 4 };
    ASSERT_EQ(dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output), 1);
    for (int32_t frames : { 256, 600 }) {
        HostOutputs outputs(frames);
        effect->processReplacing(effect, nullptr, outputs.get(), frames);
        for (int32_t channel = 0; channel < QFVstWrapper::kOutputCount; channel++) {
            // Only the first 4 outputs carry the instrument's channels; the other host outputs are
            // zeroed, in both the one-slice and the sliced block.
            const float expected = channel < 4 ? static_cast<float>(channel + 1) : 0.0f;
            for (size_t i : { size_t(0), static_cast<size_t>(frames - 1) })
                EXPECT_EQ(outputs.storage[static_cast<size_t>(channel)][i], expected) << frames << " " << channel << " " << i;
        }
    }
}

TEST_F(QFVstWrapperTest, EachHostBufferIsWrittenOnceFromTheFirstOutputThatNamesIt)
{
    resumed(256);
    for (int32_t frames : { 256, 600 }) {
        // Outputs 0 and 1 share one buffer, outputs 2 to 15 another, as hosts share a scratch
        // buffer among outputs they do not use.
        std::vector<float> first(static_cast<size_t>(frames), -9.0f);
        std::vector<float> rest(static_cast<size_t>(frames), -9.0f);
        std::vector<float*> outputs(QFVstWrapper::kOutputCount, rest.data());
        outputs[0] = outputs[1] = first.data();
        effect->processReplacing(effect, nullptr, outputs.data(), frames);
        for (size_t i : { size_t(0), static_cast<size_t>(frames - 1) }) {
            // Output 0 writes the shared first buffer (1.0) and output 2 the shared rest buffer
            // (3.0); later outputs naming the same buffer leave it alone.
            EXPECT_EQ(first[i], 1.0f) << frames;
            EXPECT_EQ(rest[i], 3.0f) << frames;
        }
    }
}

TEST_F(QFVstWrapperTest, ABlockThatArrivesWhileTheHostReconfiguresIsSilentAndKeepsItsEvents)
{
    resumed(256);
    HostEvents events;
    events.addMidi(5, 0x90, 60, 100);
    HostOutputs outputs(256);
    int32_t blocksDuringResume = 0;
    // The host's audio thread runs a block while its other thread is inside resume.
    host.onBlockSizeQuery = [&] {
        dispatch(effProcessEvents, 0, 0, events.get());
        effect->processReplacing(effect, nullptr, outputs.get(), 256);
        blocksDuringResume = instrument()->blockCount;
    };
    // A second resume of an already-resumed wrapper, during which the block above arrives.
    dispatch(effMainsChanged, 0, 1);
    host.onBlockSizeQuery = nullptr;
    EXPECT_EQ(blocksDuringResume, 0) << "the instrument rendered while it was being set up";
    // The block rendered during resume is zero-filled rather than left at the -9 mark.
    EXPECT_EQ(outputs.storage[0][0], 0.0f);
    EXPECT_EQ(outputs.storage[15][255], 0.0f);

    effect->processReplacing(effect, nullptr, outputs.get(), 256);
    ASSERT_EQ(instrument()->eventCount, 1) << "the note waited for the next block";
    EXPECT_EQ(instrument()->seen[0].frameOffset, 5);
    EXPECT_EQ(outputs.storage[0][0], 1.0f);
}

TEST_F(QFVstWrapperTest, ReconfiguringWaitsForTheBlockInFlight)
{
    resumed(256);
    HostOutputs outputs(256);
    struct Change {
        int32_t opcode;
        intptr_t value;
        float opt;
    } changes[] = { { effSetBlockSize, 512, 0.0f }, { effSetSampleRate, 0, 44100.0f }, { effMainsChanged, 0, 0.0f } };
    for (const Change& change : changes) {
        // holdBlocks parks the audio thread inside processSamples, and the loop below waits until
        // it is there.
        instrument()->holdBlocks = true;
        std::thread audio([&] { effect->processReplacing(effect, nullptr, outputs.get(), 256); });
        while (!instrument()->inBlock.load())
            std::this_thread::yield();
        std::atomic<bool> done { false };
        std::thread control([&] {
            dispatch(change.opcode, 0, change.value, nullptr, change.opt);
            done = true;
        });
        // After 50 ms the control change must still be waiting, and the instrument still running;
        // the check rests on this delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load()) << change.opcode << " went on while a block was rendering";
        EXPECT_TRUE(instrument()->isRunning()) << change.opcode;
        // Releasing the block lets the waiting change finish, and both threads are joined before
        // the next change.
        instrument()->holdBlocks = false;
        audio.join();
        control.join();
    }
    // All three changes took effect once the blocks ended: size 512, rate 44100, and stopped.
    EXPECT_EQ(instrument()->getBufferSize(), 512);
    EXPECT_EQ(instrument()->getSampleRate(), 44100.0);
    EXPECT_FALSE(instrument()->isRunning());
}

TEST_F(QFVstWrapperTest, BypassStillRendersAReadyInstrument)
{
    resumed(256);
    // Bypass is passed to the instrument, but a ready instrument still renders, so output 0 reads
    // 1.0.
    EXPECT_EQ(dispatch(effSetBypass, 0, 1), 1);
    EXPECT_TRUE(instrument()->isBypassed());
    HostOutputs outputs(256);
    effect->processReplacing(effect, nullptr, outputs.get(), 256);
    EXPECT_EQ(outputs.storage[0][0], 1.0f);
}

TEST_F(QFVstWrapperTest, ChunksRoundTripTheState)
{
    make();
    effect->setParameter(effect, 1, 0.125f);
    effect->setParameter(effect, 7, 0.75f);
    void* first = nullptr;
    intptr_t length = dispatch(effGetChunk, 0, 0, &first);
    ASSERT_GT(length, 0);
    ASSERT_NE(first, nullptr);
    std::vector<uint8_t> saved(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + length);
    void* second = nullptr;
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, &second), length); // the first buffer is freed here; ASan sees any use of it

    effect->setParameter(effect, 1, 0.9f);
    effect->setParameter(effect, 7, 0.0f);
    // A zero size answers 0 and changes nothing.
    EXPECT_EQ(dispatch(effSetChunk, 0, 0, saved.data()), 0); // size 0: nothing
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 1), 0.9f);
    // A null pointer with a size answers 0 as well.
    EXPECT_EQ(dispatch(effSetChunk, 0, static_cast<intptr_t>(saved.size()), nullptr), 0);
    // A real restore also answers 0, yet brings back the saved values of 0.125 and 0.75.
    EXPECT_EQ(dispatch(effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 0);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 1), 0.125f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 7), 0.75f);
    // A null pointer still reports the chunk's length.
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, nullptr), length);
}

TEST_F(QFVstWrapperTest, HostileChunksNeverCrashOrOverrun)
{
    make();
    void* chunk = nullptr;
    intptr_t length = dispatch(effGetChunk, 0, 0, &chunk);
    std::vector<uint8_t> valid(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + length);
    // A fixed seed keeps the 300 rounds the same on every run.
    std::mt19937 random(31);
    for (int32_t round = 0; round < 300; round++) {
        std::vector<uint8_t> bytes = valid;
        // Every third round cuts the chunk to between 1 and its full length, and every round flips
        // four random bytes.
        if (round % 3 == 0)
            bytes.resize(random() % (valid.size() + 1) + 1);
        for (int32_t flips = 0; flips < 4; flips++)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        dispatch(effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data());
    }
    // Whatever the chunks held, every parameter must read back as a finite number.
    for (int32_t i = 0; i < 8; i++) {
        float value = effect->getParameter(effect, i);
        EXPECT_TRUE(std::isfinite(value)) << i;
    }
}

TEST_F(QFVstWrapperTest, CloseDeletesTheWrapperAndCountsItOut)
{
    const int32_t before = QFVstWrapper::getLiveCount();
    AEffect* first = (new QFVstWrapper(&FakeHost::callback, "QFVstTestInstrument"))->getAeffect();
    AEffect* second = (new QFVstWrapper(&FakeHost::callback, "QFVstTestInstrument"))->getAeffect();
    EXPECT_EQ(QFVstWrapper::getLiveCount(), before + 2);
    // Each close answers 1, deletes its wrapper and lowers the live count by one.
    EXPECT_EQ(first->dispatcher(first, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(QFVstWrapper::getLiveCount(), before + 1);
    EXPECT_EQ(second->dispatcher(second, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(QFVstWrapper::getLiveCount(), before);
}

TEST_F(QFVstWrapperTest, TheServiceLoopRunsFromTheFirstResumeUntilTheLastWrapperGoes)
{
    ASSERT_EQ(QFVstWrapper::getLiveCount(), 0);
    // This wrapper is never resumed, but it still counts as live and keeps the service loop
    // running.
    AEffect* other = (new QFVstWrapper(&FakeHost::callback, "QFVstTestInstrument"))->getAeffect();
    resumed(256);
    EXPECT_TRUE(QFPlatformServiceThreadIsRunning());
    dispatch(effClose);
    EXPECT_TRUE(QFPlatformServiceThreadIsRunning()) << "another wrapper still lives";
    other->dispatcher(other, effClose, 0, 0, nullptr, 0.0f);
    // The loop stops once the last live wrapper closes.
    EXPECT_FALSE(QFPlatformServiceThreadIsRunning());

    // A later instance starts the framework's life again.
    resumed(256);
    EXPECT_TRUE(QFPlatformServiceThreadIsRunning());
}

TEST_F(QFVstWrapperTest, AWrapperResumedWhileTheLastOneClosesKeepsTheServiceLoop)
{
    ASSERT_EQ(QFVstWrapper::getLiveCount(), 0);
    // A first turn that lasts holds the closing wrapper's stop while the next wrapper resumes.
    static std::atomic<bool> entered { false };
    entered = false;
    ASSERT_TRUE(QFPlatformServiceThreadStart([](double seconds) {
        if (!entered.exchange(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }));
    // Wait until the service thread is inside its long first turn before resuming.
    while (!entered.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    resumed(256);
    AEffect* closing = effect;
    // wrapper is dropped so TearDown leaves the closing wrapper alone and closes only the one
    // resumed next.
    wrapper = nullptr;
    std::thread closer([closing] { closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f); });
    // The close has 100 ms to reach its stop, which waits on the long turn, before the next
    // wrapper resumes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    resumed(256);
    closer.join();
    // Only the second wrapper remains, and the service loop it needs is still running.
    EXPECT_EQ(QFVstWrapper::getLiveCount(), 1);
    EXPECT_TRUE(QFPlatformServiceThreadIsRunning());
}

} // namespace

/** Counts chunk calls that overlap with another instance's or run without the model lock. */
class QFVstChunkLockInstrument : public QFVstTestInstrument {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFVstChunkLockInstrument", "QFVstTestInstrument", &QFMakeBare<QFVstChunkLockInstrument> };
        static QFClassSlot slot;
        return slot.describe<QFVstTestInstrument>(kRecord, this);
    }
    // Each state call is checked for the lock and for overlap with the other instance before it
    // does its work.
    QFData* getParameterState() override
    {
        check();
        return QFVstTestInstrument::getParameterState();
    }
    void setParameterState(QFData* state) override
    {
        check();
        QFVstTestInstrument::setParameterState(state);
    }

    static inline std::atomic<int32_t> inside { 0 };
    static inline std::atomic<int32_t> overlaps { 0 };
    static inline std::atomic<int32_t> unlocked { 0 };

private:
    static void check()
    {
        // A call made while this thread does not hold the model lock is counted as unlocked.
        if (!QFModelLock::isHeldByCurrentThread())
            unlocked.fetch_add(1);
        // A nonzero count before the increment means another instance's call was already inside.
        if (inside.fetch_add(1) != 0)
            overlaps.fetch_add(1);
        // Long enough for the other instance's call to arrive meanwhile.
        for (int32_t i = 0; i < 50; i++)
            std::this_thread::yield();
        inside.fetch_sub(1);
    }
};

TEST_F(QFVstWrapperTest, TwoInstancesChunksSetOnTwoThreadsAtOnceTakeTurns)
{
    // The pool releases the instance made only to register the class.
    QFAutoreleasePoolScope pool;
    QFAutorelease(QFNew<QFVstChunkLockInstrument>())->getClassDescription();
    AEffect* effects[2] {};
    std::vector<uint8_t> chunks[2];
    for (int32_t i = 0; i < 2; i++) {
        effects[i] = (new QFVstWrapper(&FakeHost::callback, "QFVstChunkLockInstrument"))->getAeffect();
        // Each instance saves a chunk with its own value, 0.25 or 0.75, then moves to 0.5, so the
        // final values show whether its own chunk was restored.
        effects[i]->setParameter(effects[i], 1, i == 0 ? 0.25f : 0.75f);
        void* chunk = nullptr;
        const intptr_t length = effects[i]->dispatcher(effects[i], effGetChunk, 0, 0, &chunk, 0.0f);
        ASSERT_GT(length, 0);
        chunks[i].assign(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + length);
        effects[i]->setParameter(effects[i], 1, 0.5f);
    }
    // The chunk calls above already ran check, so the counters start again from zero.
    QFVstChunkLockInstrument::overlaps = 0;
    QFVstChunkLockInstrument::unlocked = 0;
    std::vector<std::thread> hosts;
    for (int32_t i = 0; i < 2; i++) {
        // Two host threads each set and get their own instance's chunk 200 times at once.
        hosts.emplace_back([&, i] {
            for (int32_t n = 0; n < 200; n++) {
                effects[i]->dispatcher(effects[i], effSetChunk, 0, static_cast<intptr_t>(chunks[i].size()), chunks[i].data(), 0.0f);
                void* chunk = nullptr;
                effects[i]->dispatcher(effects[i], effGetChunk, 0, 0, &chunk, 0.0f);
            }
        });
    }
    for (std::thread& host : hosts)
        host.join();
    EXPECT_EQ(QFVstChunkLockInstrument::overlaps.load(), 0);
    EXPECT_EQ(QFVstChunkLockInstrument::unlocked.load(), 0);
    EXPECT_FLOAT_EQ(effects[0]->getParameter(effects[0], 1), 0.25f);
    EXPECT_FLOAT_EQ(effects[1]->getParameter(effects[1], 1), 0.75f);
    // Both wrappers were made outside the fixture, so the test closes them itself.
    for (AEffect* effect : effects)
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

} // namespace FENNIC_TEST_UNIT
