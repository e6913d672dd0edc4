/*
 * Drives KSInstrument directly, the way the VST wrapper does, with no host. The fixture makes 32
 * voices, runs stereo at 44100 Hz with 128-frame blocks and maps four keys. play() is one block:
 * set its events, deliver pending events, process, then put back an empty list. Observers are
 * QFStorage objects whose per-channel bytes the instrument sets and tests read and clear. The
 * tests cover parameters, formats, keys and voices, controllers 120 and 123, voice modes, gain and
 * limiting, tempo, mappings, and chunks: decoding, refusal, adoption at the next block, and
 * release of replaced programs off the audio thread.
 */
#include "Vask/KSInstrument.h"

#include "QFAudio/Instruments/QFPolyMidiInstrumentVoice.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "Vask/KSParameterMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "KSTestSupport.h"
#include "QFAudio/QFAllocationCounter.h"

namespace FENNIC_TEST_UNIT {

namespace {

// Note events go on channel 0 at velocity 100, and the frame offset places the event inside the
// block.
QFAudioProcessorEvent* noteOn(int32_t key, int32_t frameOffset = 0)
{
    return QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, key, 100), frameOffset);
}

QFAudioProcessorEvent* noteOff(int32_t key, int32_t frameOffset = 0)
{
    return QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOff(0, key, 0), frameOffset);
}

// A controller message with value 0 on the given channel; the tests use it with numbers 120 and
// 123, the channel-mode messages for all sound off and all notes off.
QFAudioProcessorEvent* controller(int32_t channel, int32_t number, int32_t frameOffset = 0)
{
    return QFAudioProcessorEvent::createWithMidiEvent(
        QFMidiEvent::createWithBytes(static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number), 0), frameOffset);
}

/** A chunk of a whole program whose dictionary holds the list under "indexedParameters". */
QFData* chunkWithValues(QFList* values, int32_t voiceMode = KSVoiceModePolyphonic, const char* name = "Loaded")
{
    // Every image gets kParameterMappingCount default mappings. A null list gives an empty
    // dictionary, the no-list case of the parameter test, and KSChunkOfImage encodes the image as
    // QFData.
    KSProgramImage image;
    image.name = QFString::createWithCString(name);
    image.voiceMode = voiceMode;
    QFList* mappings = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < KSProgram::kParameterMappingCount; i++)
        mappings->addObject(QFAutorelease(QFNew<KSParameterMapping>()));
    image.mappings = mappings;
    image.dictionary = values ? QFDictionary::createWithObjectsAndKeys(values, QFSTR("indexedParameters"))
                              : QFAutorelease(QFNew<QFDictionary>());
    return KSChunkOfImage(image);
}

QFList* numbers(std::initializer_list<float> values)
{
    QFList* list = QFAutorelease(QFNew<QFList>());
    for (float value : values)
        list->addObject(QFNumber::createWithFloat(value));
    return list;
}

// Reads every parameter through getParameterValue, so a comparison covers all kParameterCount
// values at once.
std::vector<float> parameterValues(KSInstrument* instrument)
{
    std::vector<float> values;
    for (int32_t i = 0; i < KSInstrument::kParameterCount; i++)
        values.push_back(instrument->getParameterValue(i));
    return values;
}

class KSInstrumentTest : public testing::Test {
protected:
    void SetUp() override
    {
        instrument->createVoices();
        start(QFAudioStereo);
        // Voices sound only the keys that have a phrase.
        KSMapKeys(instrument, { 48, 60, 64, 72 });
        for (int32_t channel = 0; channel < 16; channel++) {
            samples[static_cast<size_t>(channel)].assign(kFrames, 0.0f);
            outputs[channel] = samples[static_cast<size_t>(channel)].data();
        }
        noEvents = QFAutorelease(QFNew<QFList>());
    }
    void TearDown() override { instrument->stop(); }

    // Reconfiguring stops the instrument first, then sets rate, block size and output format and
    // runs again; tests call it to switch formats mid-test.
    void start(QFAudioChannelFormat format)
    {
        instrument->stop();
        instrument->setSampleRate(44100.0);
        instrument->setBufferSize(kFrames);
        instrument->setOutputChannelFormat(format);
        instrument->run();
    }

    /** One block as the wrapper drives it. */
    void play(QFList* events = nullptr)
    {
        // Pending events are delivered after the block's events are set and before processing, the
        // wrapper's order. The empty list put back afterwards keeps a later call from seeing this
        // block's list.
        instrument->setBlockEvents(events ? events : noEvents);
        instrument->deliverPendingEvents();
        instrument->processSamples(nullptr, outputs, kFrames);
        instrument->setBlockEvents(noEvents);
    }

    QFStorage* observe()
    {
        // Registers a fresh QFStorage with the instrument; marked() and clear() read and reset its
        // byte for one observed channel.
        auto* observer = QFAutorelease(QFNew<QFStorage>());
        instrument->addParameterObserver(observer);
        return observer;
    }

    static bool marked(QFStorage* observer, int32_t channel) { return *static_cast<char*>(observer->getElementAtIndex(channel)) != 0; }
    static void clear(QFStorage* observer, int32_t channel) { *static_cast<char*>(observer->getElementAtIndex(channel)) = 0; }

    // Counts the voices in the instrument's list whose isActive is set.
    int32_t activeVoices()
    {
        int32_t count = 0;
        for (int32_t i = 0; i < instrument->getVoices()->getCount(); i++)
            count += static_cast<QFPolyMidiInstrumentVoice*>(instrument->getVoices()->getObjectAtIndex(i))->isActive() ? 1 : 0;
        return count;
    }

    static constexpr int32_t kFrames = 128;
    KSInstrument* instrument = QFAutorelease(QFNew<KSInstrument>());
    std::vector<float> samples[16];
    float* outputs[16] {};
    QFList* noEvents = nullptr;
};

} // namespace

TEST_F(KSInstrumentTest, AfterInitItHasEightParametersAtZeroTheEmptyProgramNoKeyAndTempo120)
{
    EXPECT_EQ(instrument->getParameterCount(), 8);
    EXPECT_EQ(parameterValues(instrument), std::vector<float>(8, 0.0f));
    EXPECT_STREQ(instrument->getParameterName(0)->getCString(), "Fennic Parameter 1");
    EXPECT_STREQ(instrument->getParameterName(7)->getCString(), "Fennic Parameter 8");
    // Index 8 lies past the eight parameters and yields null.
    EXPECT_EQ(instrument->getParameterName(8), nullptr);
    EXPECT_EQ(instrument->getParameterName(3), instrument->getParameterName(3)) << "made once";
    EXPECT_STREQ(instrument->getParameterText(2)->getCString(), "0.00");
    EXPECT_TRUE(instrument->isParameterAutomatable(5));
    EXPECT_EQ(instrument->getObservedParameterCount(), 13);
    EXPECT_STREQ(instrument->getName()->getCString(), "FennicInstrument");
    EXPECT_STREQ(instrument->getControllerClassName()->getCString(), "KSProcessorController");
    ASSERT_NE(instrument->getProgram(), nullptr);
    EXPECT_STREQ(instrument->getProgram()->getName()->getCString(), "Program");
    EXPECT_EQ(instrument->getProgram()->getOwner(), instrument);
    // 128 is one past the highest MIDI key and stands for no last key.
    EXPECT_EQ(instrument->getLastKey(), 128);
    EXPECT_FALSE(instrument->isAnyKeyHeld());
    EXPECT_EQ(instrument->getTempo(), 120.0);
    EXPECT_FALSE(instrument->rendersVoicesSeparately()) << "each voice adds its own pair";
    EXPECT_EQ(instrument->getVoices()->getCount(), 32);
}

TEST_F(KSInstrumentTest, ItTakesNoInputAndOneTwoOrSixteenOutputs)
{
    struct Case {
        QFAudioChannelFormat input, output;
        bool supported;
    };
    // Input must be 0. Outputs of 1, 2 and 16 pass, 2 and 16 also with 0x100 added, while 8 with
    // 0x100, 4 and 0 fail, as do inputs of 1 or 2.
    const Case cases[] = {
        { 0, 1, true }, { 0, 2, true }, { 0, 16, true }, { 0, 16 + 0x100, true }, { 0, 2 + 0x100, true },
        { 0, 8 + 0x100, false }, { 2, 2, false }, { 0, 4, false }, { 1, 16, false }, { 0, 0, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(instrument->supportsChannelFormats(c.input, c.output), c.supported) << c.input << " in, " << c.output << " out";
}

TEST_F(KSInstrumentTest, SixteenOutputsAreEightNamedStereoPairsAndOtherFormatsTheProcessorsList)
{
    // With the sixteen-channel bus the outputs come as eight stereo pairs, Fennic 1-2 to Fennic
    // 15-16: pair p names channels 2p+1 and 2p+2.
    start(16 + QFAudioChannelFormatBus);
    QFList* pairs = instrument->getOutputChannelFormatDescriptions();
    ASSERT_EQ(pairs->getCount(), 8);
    for (int32_t pair = 0; pair < 8; pair++) {
        auto* description = static_cast<QFDictionary*>(pairs->getObjectAtIndex(pair));
        std::string expected = "Fennic " + std::to_string(2 * pair + 1) + "-" + std::to_string(2 * pair + 2);
        EXPECT_STREQ(static_cast<QFString*>(description->getObjectForKey(QFSTR("name")))->getCString(), expected.c_str());
        EXPECT_EQ(static_cast<QFNumber*>(description->getObjectForKey(QFSTR("channelFormat")))->getIntValue(), 2);
    }
    start(QFAudioStereo);
    QFList* stereo = instrument->getOutputChannelFormatDescriptions();
    ASSERT_EQ(stereo->getCount(), 1);
    EXPECT_STREQ(static_cast<QFString*>(static_cast<QFDictionary*>(stereo->getObjectAtIndex(0))->getObjectForKey(QFSTR("name")))->getCString(),
                 "Stereo");
}

TEST_F(KSInstrumentTest, AKeyStruckAgainRestartsItsOwnVoiceInsteadOfTakingAnother)
{
    play(QFList::createWithObjects(noteOn(60), noteOn(64, 3)));
    ASSERT_EQ(activeVoices(), 2);
    QFPolyMidiInstrumentVoice* voice = instrument->findVoiceForKey(60);
    ASSERT_NE(voice, nullptr);
    const int32_t place = instrument->getVoices()->getIndexOfObjectIdenticalTo(voice);
    // Key 60 again, at frame 9 of the next block. The count stays 2 and the same voice restarts at
    // the same index in the list; after the block its start offset reads 0 again.
    play(QFList::createWithObjects(noteOn(60, 9)));
    EXPECT_EQ(activeVoices(), 2);
    EXPECT_EQ(instrument->findVoiceForKey(60), voice);
    EXPECT_EQ(instrument->getVoices()->getIndexOfObjectIdenticalTo(voice), place) << "it keeps its place";
    EXPECT_TRUE(voice->isActive());
    EXPECT_EQ(voice->getStartFrameOffset(), 0) << "its first block played from the offset";
}

TEST_F(KSInstrumentTest, HeldKeysAndTheLastKeyFollowNoteOnsAndOffs)
{
    QFStorage* observer = observe();
    play(QFList::createWithObjects(noteOn(60), noteOn(64)));
    EXPECT_TRUE(instrument->isKeyHeld(60));
    EXPECT_TRUE(instrument->isKeyHeld(64));
    EXPECT_EQ(instrument->getLastKey(), 64);
    EXPECT_TRUE(marked(observer, KSInstrumentChannelKeys));
    clear(observer, KSInstrumentChannelKeys);

    // A note off for 60 while 64 was last struck clears 60 from the key table and marks the keys
    // channel again, but the last key stays 64.
    play(QFList::createWithObjects(noteOff(60)));
    EXPECT_FALSE(instrument->isKeyHeld(60));
    EXPECT_EQ(instrument->getLastKey(), 64) << "another key's note off leaves the last key";
    EXPECT_TRUE(marked(observer, KSInstrumentChannelKeys));

    // On and off for 60 in one block. Since 60 became the last key, its note off sets the last key
    // to 128 although 64 is held, and 60's voice ends inside the block, leaving only 64's.
    play(QFList::createWithObjects(noteOn(60), noteOff(60)));
    EXPECT_EQ(instrument->getLastKey(), 128) << "the last key's note off clears it while 64 is still held";
    EXPECT_TRUE(instrument->isKeyHeld(64));
    EXPECT_EQ(activeVoices(), 1) << "a note released in its own block ends within it";

    // Host bytes past the MIDI range never reach the key table or the voices.
    play(QFList::createWithObjects(QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createWithBytes(0x90, 200, 100), 0)));
    EXPECT_EQ(instrument->getLastKey(), 128);
    EXPECT_EQ(activeVoices(), 1);
}

TEST_F(KSInstrumentTest, AllNotesOffAndAllSoundOffLetGoOfEveryKey)
{
    // All sound off ends the voices at once; all notes off releases them, and a released voice
    // fades out and ends within the block.
    for (int32_t number : { 123, 120 }) {
        // Three notes on channel 0, then the controller on channel 9 at frame 17. Although the
        // notes were on another channel, it clears every held key and ends every voice within that
        // block.
        play(QFList::createWithObjects(noteOn(48), noteOn(60), noteOn(72)));
        ASSERT_EQ(activeVoices(), 3);
        QFStorage* observer = observe();
        play(QFList::createWithObjects(controller(9, number, 17)));
        EXPECT_FALSE(instrument->isAnyKeyHeld()) << number;
        EXPECT_EQ(instrument->getLastKey(), 128) << number;
        EXPECT_TRUE(marked(observer, KSInstrumentChannelKeys)) << number;
        EXPECT_EQ(activeVoices(), 0) << number;
        instrument->removeParameterObserver(observer);
        // The observer is removed each round, and a final all sound off on channel 0 leaves no
        // voice before the next round.
        play(QFList::createWithObjects(controller(0, 120)));
    }
}

TEST_F(KSInstrumentTest, TheOneNoteModeReleasesTheSoundingNoteButNotTheKeyStillHeld)
{
    // applyVoiceMode follows the program's change, so monophonic mode is in force for the notes
    // below.
    instrument->getProgram()->setVoiceMode(KSVoiceModeMonophonic);
    instrument->applyVoiceMode();
    play(QFList::createWithObjects(noteOn(60)));
    play(QFList::createWithObjects(noteOn(64)));
    EXPECT_EQ(instrument->findVoiceForKey(60), nullptr) << "released, it ended within the block";
    EXPECT_NE(instrument->findVoiceForKey(64), nullptr);
    EXPECT_TRUE(instrument->isKeyHeld(60)) << "the player still holds it";
    EXPECT_TRUE(instrument->isKeyHeld(64));
    EXPECT_EQ(instrument->getLastKey(), 64);
}

TEST_F(KSInstrumentTest, AfterAllNotesOffAReplacedProgramGoesAtTheNextChange)
{
    for (int32_t number : { 123, 120 }) {
        // The extra reference lets the count be read once the instrument has dropped the first
        // program.
        KSProgram* first = QFRetain(instrument->getProgram());
        {
            QFAutoreleasePoolScope pool; // decoded programs sit in it until it drains
            play(QFList::createWithObjects(noteOn(48)));
            // While key 48 sounds, Second is set and adopted at the next block. The 16 controllers
            // then end the notes, and setting Third with no key held is where first must be
            // released.
            instrument->setParameterState(chunkWithValues(nullptr, 0, "Second"));
            play();
            // A host that stops its transport ends the notes on every channel.
            QFList* stop = QFAutorelease(QFNew<QFList>());
            for (int32_t channel = 0; channel < 16; channel++)
                stop->addObject(controller(channel, number));
            play(stop);
            instrument->setParameterState(chunkWithValues(nullptr, 0, "Third"));
        }
        EXPECT_EQ(first->getRetainCount(), 1) << "controller " << number << " left a key held";
        first->release();
    }
}

TEST_F(KSInstrumentTest, TheProgramGainAndTheSoftLimiterShapeEveryOutputChannel)
{
    // A KSLevelInstrument on the sixteen-channel bus, driven without play(). Each case sends one
    // note on for key 60 and processes a block, and voice 0 writes its level.
    auto* loud = QFAutorelease(QFNew<KSLevelInstrument>());
    loud->createVoices();
    loud->setSampleRate(44100.0);
    loud->setBufferSize(kFrames);
    loud->setOutputChannelFormat(16 + QFAudioChannelFormatBus);
    loud->run();
    auto* voice = static_cast<KSLevelVoice*>(loud->getVoices()->getObjectAtIndex(0));
    struct Case {
        float level;
        float expected;
    };
    // 0.7 x 2.0 = 1.4 lies past the knee: 0.95 + 0.05 x (1 - 1 / ((1.4 - 0.95) / 0.05 + 1)) = 0.995.
    const Case cases[] = { { 0.5f, 0.35f }, { 2.0f, 0.995f }, { -2.0f, -0.995f }, { 0.0f, 0.0f }, { 1000.0f, 0.99999642f } };
    for (const Case& c : cases) {
        voice->level = c.level;
        loud->setBlockEvents(QFList::createWithObjects(noteOn(60)));
        loud->processSamples(nullptr, outputs, kFrames);
        for (int32_t channel = 0; channel < 16; channel++) {
            // Every 37th frame of every channel is checked, so all sixteen outputs must carry the
            // shaped level.
            for (int32_t i = 0; i < kFrames; i += 37)
                ASSERT_NEAR(outputs[channel][i], c.expected, 1e-6f) << c.level << " on channel " << channel;
        }
    }
    loud->stop();
}

TEST_F(KSInstrumentTest, TheInstrumentFollowsANewHostTempoOnceWhenTheProgramSaysSo)
{
    auto* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
    instrument->setTimeEnvironment(environment);
    QFStorage* observer = observe();

    // An environment with no tempo set leaves the instrument at its own 120.
    play();
    EXPECT_EQ(instrument->getTempo(), 120.0) << "no host tempo yet";
    // A new host tempo is taken and marks the tempo channel; the same tempo in the next block does
    // not mark it again.
    environment->setTempo(96.0);
    play();
    EXPECT_EQ(instrument->getTempo(), 96.0);
    EXPECT_TRUE(marked(observer, KSInstrumentChannelTempo));
    clear(observer, KSInstrumentChannelTempo);
    play();
    EXPECT_FALSE(marked(observer, KSInstrumentChannelTempo)) << "the same tempo marks the channel once";

    // With following switched off in the program, a host tempo of 140 changes neither the tempo
    // nor the channel.
    instrument->getProgram()->setFollowsHostTempo(false);
    environment->setTempo(140.0);
    play();
    EXPECT_EQ(instrument->getTempo(), 96.0);
    EXPECT_FALSE(marked(observer, KSInstrumentChannelTempo));
    instrument->setTimeEnvironment(nullptr);
}

TEST_F(KSInstrumentTest, MappedParametersScaleVolumePanPitchAndFormantOfTheKeysInTheirZones)
{
    KSProgram* program = instrument->getProgram();
    // map points mapping index at a target over an inclusive key range and sets parameter index to
    // value.
    auto map = [&](int32_t index, int32_t target, int32_t minKey, int32_t maxKey, float value) {
        KSParameterMapping* mapping = program->getParameterMappingAtIndex(index);
        mapping->setValueForKey(QFNumber::createWithInt(target), QFSTR("target"));
        mapping->setValueForKey(QFNumber::createWithInt(minKey), QFSTR("minKey"));
        mapping->setValueForKey(QFNumber::createWithInt(maxKey), QFSTR("maxKey"));
        instrument->setParameterValue(value, index);
    };
    map(0, KSParameterTargetVolume, 36, 72, 0.5f);
    map(1, KSParameterTargetVolume, 60, 60, 0.25f);
    map(2, KSParameterTargetPan, 36, 72, 1.0f);
    map(3, KSParameterTargetPan, 50, 80, 0.25f);
    map(4, KSParameterTargetPitch, 36, 72, 1.0f);
    map(5, KSParameterTargetPitch, 60, 72, 0.75f);
    map(6, KSParameterTargetFormant, 70, 90, 0.0f);
    map(7, KSParameterTargetNone, 0, 127, 0.9f);
    struct Case {
        int32_t key;
        float volume, pan, pitch, formant;
    };
    // Worked from the mappings: volume multiplies the values (key 60: 0.5 x 0.25 = 0.125), and pan
    // adds 2v - 1 per mapping (key 60: 1 - 0.5 = 0.5). Pitch and formant multiply 2^(2v - 1) (key
    // 60: 2 x sqrt 2; formant 0.0 gives 0.5 from key 70 up). Key 20 lies in no zone and gets the
    // neutral 1, 0, 1, 1, and mapping 7 has no target.
    const Case cases[] = {
        { 20, 1.0f, 0.0f, 1.0f, 1.0f },
        { 40, 0.5f, 1.0f, 2.0f, 1.0f },
        { 60, 0.125f, 0.5f, 2.0f * std::sqrt(2.0f), 1.0f },
        { 72, 0.5f, 0.5f, 2.0f * std::sqrt(2.0f), 0.5f },
        { 75, 1.0f, -0.5f, 1.0f, 0.5f },
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(instrument->getVolumeFactorForKey(c.key), c.volume) << c.key;
        EXPECT_FLOAT_EQ(instrument->getPanOffsetForKey(c.key), c.pan) << c.key;
        EXPECT_FLOAT_EQ(instrument->getPitchFactorForKey(c.key), c.pitch) << c.key;
        EXPECT_FLOAT_EQ(instrument->getFormantFactorForKey(c.key), c.formant) << c.key;
    }
    EXPECT_EQ(KSPowFloat(2.0f, 0.5f), std::pow(2.0f, 0.5f));
    EXPECT_EQ(KSPowFloat(2.0f, -1.0f), 0.5f);
}

TEST_F(KSInstrumentTest, TheStateCarriesTheProgramAndTheParameterValuesToAnotherInstrument)
{
    // Name, monophonic mode and eight distinct values go into the state. All must come back in a
    // fresh instrument, which becomes the decoded program's owner.
    instrument->getProgram()->setName(QFSTR("Strings"));
    instrument->getProgram()->setVoiceMode(KSVoiceModeMonophonic);
    const std::vector<float> values { 0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 0.33f, 0.9f };
    for (int32_t i = 0; i < 8; i++)
        instrument->setParameterValue(values[static_cast<size_t>(i)], i);
    QFData* state = instrument->getParameterState();
    ASSERT_NE(state, nullptr);

    auto* other = QFAutorelease(QFNew<KSInstrument>());
    other->setParameterState(state);
    EXPECT_STREQ(other->getProgram()->getName()->getCString(), "Strings");
    EXPECT_EQ(other->getProgram()->getOwner(), other);
    EXPECT_EQ(other->getNoteOnMode(), 1) << "the voice mode applies";
    EXPECT_EQ(parameterValues(other), values);
    // A decoded program's mappings point back to it, which a new program's do not yet: from
    // there on the chunk stays the same.
    QFData* again = other->getParameterState();
    auto* third = QFAutorelease(QFNew<KSInstrument>());
    third->setParameterState(again);
    EXPECT_EQ(KSBytesOf(third->getParameterState()), KSBytesOf(again));
}

TEST_F(KSInstrumentTest, AChunkThatIsNoProgramIsLoggedAndChangesNothing)
{
    instrument->setParameterValue(0.5f, 2);
    KSProgram* program = instrument->getProgram();
    // Three refusals: a valid archive whose root is a list rather than a program, bytes that are
    // no archive, and a null chunk. Each logs the same line and leaves the program and parameter 2
    // as they were.
    QFData* notAProgram = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(numbers({ 0.1f, 0.2f }));
    const std::vector<uint8_t> garbage { 'i', 0, 0, 0, 1, 0xff, 0xff };
    for (QFData* chunk : { notAProgram, KSDataOf(garbage), static_cast<QFData*>(nullptr) }) {
        const std::string log = capturedLog([&] { instrument->setParameterState(chunk); });
        EXPECT_TRUE(log.ends_with("KSInstrument::setParameterState(): Not a KSProgram\n")) << log;
        EXPECT_EQ(instrument->getProgram(), program);
        EXPECT_EQ(instrument->getParameterValue(2), 0.5f);
    }
}

TEST_F(KSInstrumentTest, AProgramInTheReservedVoiceModeIsRefusedBeforeAnythingChanges)
{
    QFStorage* observer = observe();
    KSProgram* program = instrument->getProgram();
    // All eight values at 1 would show if the chunk applied anything before its voice mode refused
    // it.
    QFData* chunk = chunkWithValues(numbers({ 1, 1, 1, 1, 1, 1, 1, 1 }), KSVoiceModeReserved);
    EXPECT_EQ(raisedExceptionName([&] { instrument->setParameterState(chunk); }), "QFNotImplementedException");
    play();
    EXPECT_EQ(instrument->getProgram(), program);
    EXPECT_EQ(parameterValues(instrument), std::vector<float>(8, 0.0f));
    EXPECT_FALSE(marked(observer, KSInstrumentChannelProgram));
    EXPECT_EQ(raisedExceptionName([&] { instrument->setProgram(nullptr); }), "QFAssertionException");

    // applyVoiceMode throws for the reserved mode as well, while mode 7, which is neither mode,
    // leaves the note-on mode at 0.
    program->setVoiceMode(KSVoiceModeReserved);
    EXPECT_EQ(raisedExceptionName([&] { instrument->applyVoiceMode(); }), "QFNotImplementedException");
    program->setVoiceMode(7);
    instrument->applyVoiceMode();
    EXPECT_EQ(instrument->getNoteOnMode(), 0) << "other modes change nothing";
}

TEST_F(KSInstrumentTest, TheIndexedParameterListSetsAtMostEightValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        QFList* values;
        std::vector<float> expected;
    };
    const std::vector<float> before { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    instrument->stop(); // the program swaps at once
    // Each case starts from all 0.5. The list sets values in order up to eight and ignores further
    // entries; NaN leaves its slot, 2 clamps to 1 and -1 to 0. No list keeps every value, while
    // the program still changes to Loaded.
    const Case cases[] = {
        { "five entries set 0 to 4", numbers({ 0.1f, 0.2f, 0.3f, 0.4f, 0.6f }), { 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.5f, 0.5f, 0.5f } },
        { "twelve entries set 0 to 7", numbers({ 1, 0.9f, 0.8f, 0.7f, 0.6f, 0.4f, 0.3f, 0.2f, 0.1f, 0, 0, 0 }),
          { 1, 0.9f, 0.8f, 0.7f, 0.6f, 0.4f, 0.3f, 0.2f } },
        { "NaN is skipped, the rest clamped", numbers({ nan, 2.0f, -1.0f }), { 0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
        { "no list leaves the values", nullptr, before },
    };
    for (const Case& c : cases) {
        for (int32_t i = 0; i < 8; i++)
            instrument->setParameterValue(0.5f, i);
        instrument->setParameterState(chunkWithValues(c.values));
        EXPECT_STREQ(instrument->getProgram()->getName()->getCString(), "Loaded") << c.what;
        EXPECT_EQ(parameterValues(instrument), c.expected) << c.what;
    }

    KSProgram* program = instrument->getProgram();
    // One entry that is not a number rejects the whole chunk with a log line: neither the program
    // nor the 0.2 in its first slot is taken.
    QFList* words = QFList::createWithObjects(QFNumber::createWithFloat(0.2f), QFSTR("loud"));
    EXPECT_NE(capturedLog([&] { instrument->setParameterState(chunkWithValues(words, 0, "Words")); }), "");
    EXPECT_EQ(instrument->getProgram(), program) << "values that are not numbers refuse the whole chunk";
    EXPECT_EQ(parameterValues(instrument), before);
}

TEST_F(KSInstrumentTest, ARunningInstrumentAdoptsANewProgramAtTheNextBlockWithoutAllocating)
{
    QFStorage* observer = observe();
    KSProgram* old = instrument->getProgram();
    play(QFList::createWithObjects(noteOn(60)));
    play(QFList::createWithObjects(noteOff(60)));
    // While running, the chunk sets parameter 0 to 0.25 at once but only queues its program: old
    // stays current and the program channel stays unmarked.
    instrument->setParameterState(chunkWithValues(numbers({ 0.25f }), KSVoiceModeMonophonic, "Next"));
    EXPECT_EQ(instrument->getProgram(), old) << "nothing swaps under the audio thread";
    EXPECT_EQ(instrument->getParameterValue(0), 0.25f);
    EXPECT_FALSE(marked(observer, KSInstrumentChannelProgram));

    // The host may save before the next block: the chunk is the newest program's.
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    // Decoding getParameterState shows that a save taken before the next block already holds Next,
    // not the program still current.
    auto* saved = static_cast<KSProgram*>(unarchiver->getRootObjectForData(instrument->getParameterState()));
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->getName()->getCString(), "Next");

    QFList* events = QFList::createWithObjects(noteOn(62, 4), noteOff(62, 90));
    // The extra reference keeps old readable. After the counted block, adopting Next has neither
    // allocated nor freed, and old still holds both references.
    old->retain();
    {
        QFAllocationCounter counter;
        play(events);
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0);
        EXPECT_EQ(counter.getFrees(), 0);
    }
    EXPECT_STREQ(instrument->getProgram()->getName()->getCString(), "Next");
    EXPECT_EQ(instrument->getNoteOnMode(), 1);
    EXPECT_TRUE(marked(observer, KSInstrumentChannelProgram));
    EXPECT_EQ(old->getRetainCount(), 2) << "the audio thread released nothing";
    instrument->getParameterState(); // off the audio thread, with no key held
    EXPECT_EQ(old->getRetainCount(), 1);
    EXPECT_EQ(old->getOwner(), nullptr);
    old->release();
}

TEST_F(KSInstrumentTest, AReplacedProgramStaysWhileAKeyIsHeldAndGoesOnceNoneIs)
{
    // Key 48 is struck under the first program, then Second arrives and is adopted. Setting Third
    // must not release first while 48 still sounds it.
    KSProgram* first = QFRetain(instrument->getProgram());
    play(QFList::createWithObjects(noteOn(48)));
    instrument->setParameterState(chunkWithValues(nullptr, 0, "Second"));
    play();
    instrument->setParameterState(chunkWithValues(nullptr, 0, "Third"));
    EXPECT_EQ(first->getRetainCount(), 2) << "key 48 still sounds what the first program gave it";
    play();
    EXPECT_STREQ(instrument->getProgram()->getName()->getCString(), "Third") << "a held key does not hold up the next program";

    // Releasing 48 and then taking the state is what lets first go.
    play(QFList::createWithObjects(noteOff(48)));
    instrument->getParameterState();
    EXPECT_EQ(first->getRetainCount(), 1);
    first->release();
}

TEST_F(KSInstrumentTest, TheCurrentProgramMadeCurrentAgainKeepsItsReferencesAndItsVoiceMode)
{
    KSProgram* program = instrument->getProgram();
    // The starting count is the baseline. Making the current program current again, three times
    // while running and once while stopped, must neither add nor drop a reference, and keeps its
    // owner and its monophonic mode in force.
    const int32_t references = program->getRetainCount();
    program->setVoiceMode(KSVoiceModeMonophonic);
    for (int32_t round = 0; round < 3; round++) {
        instrument->setProgram(program);
        play(QFList::createWithObjects(noteOn(40 + round)));
    }
    EXPECT_EQ(instrument->getProgram(), program);
    EXPECT_EQ(program->getRetainCount(), references);
    EXPECT_EQ(program->getOwner(), instrument);
    EXPECT_EQ(instrument->getNoteOnMode(), 1);
    instrument->stop();
    instrument->setProgram(program);
    EXPECT_EQ(program->getRetainCount(), references);
}

TEST_F(KSInstrumentTest, AStoppedInstrumentSwapsAtOnceAndAStopAdoptsWhatWaits)
{
    // Stopped, a chunk swaps the program at once. Running, it waits, and stop() adopts the waiting
    // program.
    instrument->stop();
    instrument->setParameterState(chunkWithValues(nullptr, 0, "Now"));
    EXPECT_STREQ(instrument->getProgram()->getName()->getCString(), "Now");

    start(QFAudioStereo);
    instrument->setParameterState(chunkWithValues(nullptr, 0, "Waiting"));
    EXPECT_STREQ(instrument->getProgram()->getName()->getCString(), "Now");
    instrument->stop();
    EXPECT_STREQ(instrument->getProgram()->getName()->getCString(), "Waiting");
}

TEST_F(KSInstrumentTest, HostileChunksLeaveTheProgramAndTheParametersAsTheyWere)
{
    instrument->stop(); // the program swaps at once
    instrument->setParameterState(chunkWithValues(numbers({ 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }), 0, "Kept"));
    KSProgram* kept = instrument->getProgram();
    const std::vector<float> values = parameterValues(instrument);
    // A valid chunk with eight 0.1 values, the source of every hostile chunk below.
    const std::vector<uint8_t> valid = KSBytesOf(chunkWithValues(numbers({ 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f })));

    std::vector<std::vector<uint8_t>> hostile;
    // Every proper prefix of the valid chunk, from zero bytes up to one short of its length, must
    // be refused.
    for (size_t length = 0; length < valid.size(); length++)
        hostile.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
    // A class that is no part of a program, slipped into the dictionary.
    KSProgramImage foreign;
    foreign.name = QFSTR("Foreign");
    foreign.mappings = QFAutorelease(QFNew<QFList>());
    foreign.dictionary = QFDictionary::createWithObjectsAndKeys(QFData::createWithBytes("abc", 3), QFSTR("bytes"));
    hostile.push_back(KSBytesOf(KSChunkOfImage(foreign)));

    // decodes swallows the log and any exception and reports whether the program changed from
    // kept.
    auto decodes = [&](const std::vector<uint8_t>& bytes) {
        capturedLog([&] { raisedExceptionName([&] { instrument->setParameterState(KSDataOf(bytes)); }); });
        return instrument->getProgram() != kept;
    };
    for (const auto& bytes : hostile) {
        EXPECT_FALSE(decodes(bytes)) << bytes.size() << " bytes";
        EXPECT_EQ(parameterValues(instrument), values);
    }

    // Flipped bits: a chunk that still decodes to a whole program may become current; none crashes.
    std::mt19937 random(31);
    for (int32_t round = 0; round < 300; round++) {
        std::vector<uint8_t> bytes = valid;
        bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        // A flipped chunk that decodes must still give a program with eight mappings. The
        // instrument is then reset to a fresh Kept program with the saved values, and kept follows
        // it, so the next round compares against that program.
        if (decodes(bytes)) {
            ASSERT_NE(instrument->getProgram(), nullptr);
            EXPECT_EQ(instrument->getProgram()->getParameterMappings()->getCount(), 8);
            instrument->setParameterState(KSDataOf(KSBytesOf(chunkWithValues(nullptr, 0, "Kept"))));
            kept = instrument->getProgram();
            for (int32_t i = 0; i < 8; i++)
                instrument->setParameterValue(values[static_cast<size_t>(i)], i);
        } else {
            EXPECT_EQ(parameterValues(instrument), values);
        }
    }
}

} // namespace FENNIC_TEST_UNIT
