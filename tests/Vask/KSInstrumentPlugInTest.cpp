// The instrument inside the VST wrapper, as a host drives it: chunks arrive while blocks run.
#include "Vask/KSInstrument.h"

#include "QFAudio/QFAllocationCounter.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "Vask/KSProgram.h"
#include "vst/QFVstWrapper.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "KSKeyMappingTestSupport.h"
#include "KSTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

// Host time shared by every test in this file. hostCallback hands out its address for
// audioMasterGetTime, and SetUp marks tempo and transport valid at 132 BPM, the tempo the first
// test expects the instrument to pick up.
VstTimeInfo gTime {};

// A minimal host that answers the version, the time, 48000 Hz and 512 frames, matching what SetUp
// dispatches, and returns 0 for every other opcode.
intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetTime:
        return reinterpret_cast<intptr_t>(&gTime);
    case audioMasterGetSampleRate:
        return 48000;
    case audioMasterGetBlockSize:
        return 512;
    default:
        return 0;
    }
}

/** A host's MIDI event list: each message an offset, a status and two data bytes. */
using KSMessages = std::initializer_list<std::array<int32_t, 4>>;

// Owns a VstEvents list built from host-style messages. The list and its event pointers point into
// this object's own vectors, which is why copying is deleted: a copy's pointers would still name
// the original's buffers.
struct HostEvents {
    explicit HostEvents(KSMessages messages)
    {
        for (const auto& message : messages) {
            VstMidiEvent event {};
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            // Each message is { deltaFrames, status, data1, data2 }, so { 0, 0x90, 60, 100 } is a
            // note on for key 60 at frame 0.
            event.deltaFrames = message[0];
            for (size_t i = 0; i < 3; i++)
                event.midiData[i] = static_cast<char>(message[i + 1]);
            midi.push_back(event);
        }
        // Addresses are taken only after every push_back, because a reallocation of midi would
        // move the events. The zero-filled buffer holds the header plus one pointer per event, and
        // an empty message list gives numEvents 0.
        storage.assign(sizeof(VstEvents) + sizeof(VstEvent*) * midi.size(), 0);
        list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(midi.size());
        for (size_t i = 0; i < midi.size(); i++)
            list->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }

    HostEvents(const HostEvents&) = delete;
    HostEvents& operator=(const HostEvents&) = delete;

    std::vector<VstMidiEvent> midi;
    std::vector<uint8_t> storage;
    VstEvents* list = nullptr;
};

class KSInstrumentPlugInTest : public testing::Test {
protected:
    virtual const char* instrumentClassName() { return "KSInstrument"; }

    void SetUp() override
    {
        QFAutoreleasePoolScope pool;
        KSInstrument::registerClasses();
        QFScopedRelease<KSLevelInstrument>(QFNew<KSLevelInstrument>())->getClassDescription();
        // Follows a host's order: the wrapper is created, sample rate and block size are set, and
        // it is switched on with effMainsChanged 1, all before any block.
        wrapper = new QFVstWrapper(&hostCallback, instrumentClassName());
        effect = wrapper->getAeffect();
        call(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        call(effSetBlockSize, 0, 512);
        call(effMainsChanged, 0, 1);
        // Every output starts at 0.5, so a test can tell which samples the plug-in wrote; the
        // chunk test expects exact zeros afterwards.
        for (auto& channel : channels)
            channel.assign(512, 0.5f);
        for (size_t c = 0; c < 16; c++)
            outputs[c] = channels[c].data();
        gTime.flags = kVstTempoValid | kVstTransportPlaying;
        gTime.tempo = 132.0;
        gTime.sampleRate = 48000.0;
    }
    void TearDown() override
    {
        call(effClose);
        QFEnableLogging(); // the wrapper silenced the log for the whole process, other tests read it
    }

    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    KSInstrument* instrument() { return static_cast<KSInstrument*>(wrapper->getInstrument()); }
    /** One block as hosts send it: its events, then processReplacing. */
    void block(KSMessages messages, float** hostOutputs)
    {
        // The list is built before both calls and destroyed only after processReplacing, so it
        // outlives the whole block.
        const HostEvents events(messages);
        call(effProcessEvents, 0, 0, events.list);
        effect->processReplacing(effect, nullptr, hostOutputs, 512);
    }
    std::vector<uint8_t> chunk()
    {
        void* data = nullptr;
        // effGetChunk returns the size and writes the data pointer. The bytes are copied out at
        // once, and a size of zero or less gives an empty vector, which tests assert against.
        const intptr_t size = call(effGetChunk, 0, 0, &data);
        return size > 0 ? std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size) : std::vector<uint8_t>();
    }

    QFVstWrapper* wrapper = nullptr; // ends itself at effClose
    AEffect* effect = nullptr;
    // Sixteen 512-frame channels; outputs holds their data pointers and is the host output array
    // most tests pass.
    std::vector<float> channels[16];
    float* outputs[16] {};
};

} // namespace

TEST_F(KSInstrumentPlugInTest, TheWrapperMakesTheInstrumentWithItsVoicesAndSixteenOutputs)
{
    ASSERT_NE(instrument(), nullptr);
    EXPECT_EQ(instrument()->getVoices()->getCount(), 32);
    EXPECT_EQ(instrument()->getOutputChannelCount(), 16);
    EXPECT_EQ(effect->numParams, 8);
    // This block is the only call between SetUp and the tempo check, so gTime's 132 must arrive
    // during it.
    effect->processReplacing(effect, nullptr, outputs, 512);
    EXPECT_EQ(instrument()->getTempo(), 132.0) << "the host tempo arrived";
}

TEST_F(KSInstrumentPlugInTest, AChunkSetWhileBlocksRunIsAdoptedAtTheNextBlockWithoutAllocating)
{
    // Parameter 3 at 0.75 goes into the saved chunk. It is then set back to 0 and the program
    // renamed, so the restore can be seen.
    effect->setParameter(effect, 3, 0.75f);
    const std::vector<uint8_t> saved = chunk();
    ASSERT_FALSE(saved.empty());
    effect->setParameter(effect, 3, 0.0f);
    instrument()->getProgram()->setName(QFSTR("Playing"));

    // 1024 events are spread over the 512 frames by i % 512, two per frame. Every third event (i %
    // 3 == 2) is a note off, and keys cycle through 36 to 83. The same list is sent in both
    // blocks.
    std::vector<VstMidiEvent> notes(1024);
    std::vector<uint8_t> storage(sizeof(VstEvents) + sizeof(VstEvent*) * notes.size());
    auto* events = reinterpret_cast<VstEvents*>(storage.data());
    events->numEvents = static_cast<int32_t>(notes.size());
    for (size_t i = 0; i < notes.size(); i++) {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = sizeof(VstMidiEvent);
        notes[i].deltaFrames = static_cast<int32_t>(i % 512);
        notes[i].midiData[0] = static_cast<char>(i % 3 == 2 ? 0x80 : 0x90);
        notes[i].midiData[1] = static_cast<char>(36 + i % 48);
        notes[i].midiData[2] = 100;
        events->events[i] = reinterpret_cast<VstEvent*>(&notes[i]);
    }
    call(effProcessEvents, 0, 0, events);
    effect->processReplacing(effect, nullptr, outputs, 512); // the first block settles lazily made state

    // Right after the chunk call the parameter already reads 0.75 while the name still reads
    // Playing: the program itself only changes at the next block.
    call(effSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<uint8_t*>(saved.data()));
    EXPECT_STREQ(instrument()->getProgram()->getName()->getCString(), "Playing");
    EXPECT_EQ(effect->getParameter(effect, 3), 0.75f);
    {
        // Only the block after the chunk call is counted; adopting the program there must neither
        // allocate nor free.
        QFAllocationCounter counter;
        call(effProcessEvents, 0, 0, events);
        effect->processReplacing(effect, nullptr, outputs, 512);
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0);
        EXPECT_EQ(counter.getFrees(), 0);
    }
    // The saved chunk's program has the default name and is current after the block. Every sample
    // of all sixteen channels is exactly zero, so the block wrote over the 0.5 fill.
    EXPECT_STREQ(instrument()->getProgram()->getName()->getCString(), "Program");
    for (const auto& channel : channels) {
        for (float sample : channel)
            ASSERT_EQ(sample, 0.0f);
    }
}

// Hosts load songs on worker threads that turn no loop of ours: what the model queues there for
// idle time holds the phrases it names, so it is delivered before the chunk call returns.
TEST_F(KSInstrumentPlugInTest, AChunkCallOnAThreadWithoutALoopLeavesNothingQueued)
{
    // Key 60 gets a phrase and one block runs, so the saved chunk holds a program with that
    // phrase.
    auto* program = QFAutorelease(QFNew<KSProgram>());
    program->setArrangementForKey(KSMakePhrase(), 60);
    instrument()->setProgram(program);
    block({}, outputs);
    const std::vector<uint8_t> saved = chunk();
    ASSERT_FALSE(saved.empty());
    // Both counts start at -1, so a thread that never reached the reads fails both expectations;
    // join makes the thread's writes visible before the checks.
    int32_t queuedAfterSet = -1;
    int32_t queuedAfterGet = -1;
    std::thread host([&] {
        QFAutoreleasePoolScope pool;
        call(effSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<uint8_t*>(saved.data()));
        queuedAfterSet = QFNotificationCenter::getDefaultCenter()->getQueuedNotificationCount();
        chunk();
        queuedAfterGet = QFNotificationCenter::getDefaultCenter()->getQueuedNotificationCount();
    });
    host.join();
    EXPECT_EQ(queuedAfterSet, 0);
    EXPECT_EQ(queuedAfterGet, 0);
    // The chunk's phrase is the instrument's only hold on it once the next block adopts it.
    block({}, outputs);
    KSKeyMapping* mapping = instrument()->getProgram()->getKeyMapping(60);
    ASSERT_NE(mapping, nullptr);
    TRArrangement* phrase = mapping->getArrangement();
    ASSERT_NE(phrase, nullptr);
    EXPECT_EQ(phrase->getRetainCount(), 1);
}

TEST_F(KSInstrumentPlugInTest, HostsFindTheSixteenOutputPinsBeforeAnyResume)
{
    // A separate wrapper that never gets a sample rate, a block size or effMainsChanged, so the
    // pins are asked of a plug-in that was never resumed. It is closed at the end, and the
    // fixture's wrapper is left alone.
    AEffect* fresh = (new QFVstWrapper(&hostCallback, "KSInstrument"))->getAeffect();
    for (int32_t index = 0; index < 16; index++) {
        VstPinProperties pin {};
        // Two pins share one stereo label: index / 2 * 2 + 1 makes indices 4 and 5 both read
        // Fennic 5-6.
        const std::string label = "Fennic " + std::to_string(index / 2 * 2 + 1) + "-" + std::to_string(index / 2 * 2 + 2);
        EXPECT_EQ(fresh->dispatcher(fresh, effGetOutputProperties, index, 0, &pin, 0.0f), 1) << index;
        EXPECT_EQ(label, pin.label) << index;
        EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo) << index;
    }
    fresh->dispatcher(fresh, effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(KSInstrumentPlugInTest, AfterTheHostEndsItsNotesAReplacedProgramIsReleasedAtTheNextChunk)
{
    // Runs once with all notes off (123) and once with all sound off (120).
    for (int32_t number : { 123, 120 }) {
        KSProgram* first = QFRetain(instrument()->getProgram());
        block({ { 0, 0x90, 48, 100 } }, outputs);
        const std::vector<uint8_t> saved = chunk();
        // The chunk is set while key 48 is held, and the next block adopts its decoded program in
        // place of first.
        call(effSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<uint8_t*>(saved.data()));
        block({}, outputs);
        ASSERT_NE(instrument()->getProgram(), first);
        // A host that stops its transport ends the notes on every channel.
        for (int32_t channel = 0; channel < 16; channel++)
            block({ { 0, 0xB0 | channel, number, 0 } }, outputs);
        // Setting the chunk again, with no key held, is where first is let go, leaving the test's
        // reference as its only one.
        call(effSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<uint8_t*>(saved.data()));
        EXPECT_EQ(first->getRetainCount(), 1) << "controller " << number << " left key 48 held";
        first->release();
    }
}

TEST_F(KSInstrumentPlugInTest, ReconfiguringFromAnotherThreadNeverFreesWhatABlockReads)
{
    // Voices that sound read their own buffers every block; a stop frees them.
    KSMapKeys(instrument(), { 48, 55, 60, 67 });
    block({ { 0, 0x90, 48, 100 }, { 0, 0x90, 55, 100 }, { 0, 0x90, 60, 100 }, { 0, 0x90, 67, 100 } }, outputs);
    ASSERT_NE(instrument()->findVoiceForKey(60), nullptr);
    std::atomic<bool> running { true };
    std::atomic<int32_t> blocks { 0 };
    // The audio thread runs blocks back to back, restriking key 60 at frame 3, while the main
    // thread reconfigures. It stops only when running goes false.
    std::thread audio([&] {
        while (running.load()) {
            block({ { 3, 0x90, 60, 90 } }, outputs);
            blocks++;
        }
    });
    int32_t changes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // For 1.5 seconds the main thread cycles through four calls chosen by changes % 4, and changes
    // % 8 < 4 alternates the values. Change 0 sets 256 frames, 4 sets 512, 1 sets 44100 Hz and 5
    // sets 48000 Hz, while 2 and 3 switch off and on.
    for (; std::chrono::steady_clock::now() < end; changes++) {
        switch (changes % 4) {
        case 0:
            call(effSetBlockSize, 0, changes % 8 < 4 ? 256 : 512);
            break;
        case 1:
            call(effSetSampleRate, 0, 0, nullptr, changes % 8 < 4 ? 44100.0f : 48000.0f);
            break;
        case 2:
            call(effMainsChanged, 0, 0);
            break;
        default:
            call(effMainsChanged, 0, 1);
            break;
        }
    }
    running = false;
    audio.join();
    EXPECT_GT(blocks.load(), 10);
    EXPECT_GT(changes, 10);
    // After a final switch-on the instrument runs, and one more block leaves every sample finite,
    // with no NaN or infinity left by the changes.
    call(effMainsChanged, 0, 1);
    EXPECT_TRUE(instrument()->isRunning());
    block({}, outputs);
    for (const auto& channel : channels) {
        for (float sample : channel)
            ASSERT_TRUE(std::isfinite(sample));
    }
}

namespace {

/** The instrument with one voice that adds 0.5 to every output, through the wrapper. */
class KSSharedOutputsTest : public KSInstrumentPlugInTest {
protected:
    const char* instrumentClassName() override { return "KSLevelInstrument"; }
};

} // namespace

TEST_F(KSSharedOutputsTest, OutputsThatShareAHostBufferHoldWhatSeparateOnesWould)
{
    // Voice 0 adds 0.5, which reads 0.35 on every output after the program gain, the same value
    // KSInstrumentTest expects for level 0.5.
    static_cast<KSLevelVoice*>(instrument()->getVoices()->getObjectAtIndex(0))->level = 0.5f;
    block({ { 0, 0x90, 60, 100 } }, outputs);
    std::vector<float> shared[16];
    for (auto& buffer : shared)
        buffer.assign(512, -9.0f);
    struct Case {
        const char* what;
        int32_t sharing; // outputs c and c + sharing - 1 ... name one buffer
    } cases[] = { { "separate", 1 }, { "pairs", 2 }, { "fours", 4 }, { "all sixteen", 16 } };
    for (const Case& c : cases) {
        float* hostOutputs[16];
        for (int32_t output = 0; output < 16; output++)
            hostOutputs[output] = shared[output / c.sharing * c.sharing].data();
        block({}, hostOutputs);
        for (int32_t output = 0; output < 16; output++) {
            for (size_t i : { size_t(0), size_t(300), size_t(511) })
                ASSERT_NEAR(hostOutputs[output][i], 0.35f, 1e-6f) << c.what << ", output " << output << ", frame " << i;
        }
    }
}

} // namespace FENNIC_TEST_UNIT
