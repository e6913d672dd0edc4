// The instrument inside the VST wrapper, as a host drives it: chunks arrive while blocks run.
#include "Vask/KSInstrument.h"

#include "QFAudio/QFAllocationCounter.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "Vask/KSProgram.h"
#include "vst/QFVstWrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

VstTimeInfo gTime {};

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

class KSInstrumentPlugInTest : public testing::Test {
protected:
    void SetUp() override
    {
        QFAutoreleasePoolScope pool;
        KSInstrument::registerClasses();
        wrapper = new QFVstWrapper(&hostCallback, "KSInstrument");
        effect = wrapper->getAeffect();
        call(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        call(effSetBlockSize, 0, 512);
        call(effMainsChanged, 0, 1);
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
    std::vector<uint8_t> chunk()
    {
        void* data = nullptr;
        const intptr_t size = call(effGetChunk, 0, 0, &data);
        return size > 0 ? std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size) : std::vector<uint8_t>();
    }

    QFVstWrapper* wrapper = nullptr; // ends itself at effClose
    AEffect* effect = nullptr;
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
    effect->processReplacing(effect, nullptr, outputs, 512);
    EXPECT_EQ(instrument()->getTempo(), 132.0) << "the host tempo arrived";
}

TEST_F(KSInstrumentPlugInTest, AChunkSetWhileBlocksRunIsAdoptedAtTheNextBlockWithoutAllocating)
{
    effect->setParameter(effect, 3, 0.75f);
    const std::vector<uint8_t> saved = chunk();
    ASSERT_FALSE(saved.empty());
    effect->setParameter(effect, 3, 0.0f);
    instrument()->getProgram()->setName(QFSTR("Playing"));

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

    call(effSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<uint8_t*>(saved.data()));
    EXPECT_STREQ(instrument()->getProgram()->getName()->getCString(), "Playing");
    EXPECT_EQ(effect->getParameter(effect, 3), 0.75f);
    {
        QFAllocationCounter counter;
        call(effProcessEvents, 0, 0, events);
        effect->processReplacing(effect, nullptr, outputs, 512);
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0);
        EXPECT_EQ(counter.getFrees(), 0);
    }
    EXPECT_STREQ(instrument()->getProgram()->getName()->getCString(), "Program");
    for (const auto& channel : channels) {
        for (float sample : channel)
            ASSERT_EQ(sample, 0.0f);
    }
}
