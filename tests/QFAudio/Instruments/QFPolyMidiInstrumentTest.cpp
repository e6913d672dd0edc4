/*
 * Checks QFPolyMidiInstrument voice allocation and rendering through the test instrument and test
 * voice, which count kills, releases and renders. The voice list is read from front to back: a
 * voice that starts a note moves to the back, so the front holds the longest-started voice, and a
 * free voice has key 128. The fixture creates 32 voices before running; restart stops, sets 48
 * kHz, the buffer size and stereo output, then runs again. play follows the driver's order:
 * setBlockEvents, deliverPendingEvents, processSamples. Tests that call noteOn and noteOff
 * directly stop the instrument first so that no rendering ends the test voices.
 */
#include "QFAudio/Instruments/QFPolyMidiInstrument.h"

#include "QFAudio/Instruments/QFPolyMidiInstrumentVoice.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFInterruptLevel.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "QFAllocationCounter.h"
#include "QFTestInstrument.h"

namespace FENNIC_TEST_UNIT {

namespace {

/** Stereo output buffers of the instrument's size, filled with a marker so a test sees what was written. */
struct Outputs {
    // The -7 fill tells untouched samples apart from written zeros.
    explicit Outputs(int32_t frames, float fill = -7.0f)
        : left(static_cast<size_t>(frames), fill)
        , right(static_cast<size_t>(frames), fill)
    {
    }
    float** get() { return pointers; }

    std::vector<float> left;
    std::vector<float> right;
    // Declared after left and right so their storage exists when the pointers are taken; the
    // vectors are not resized afterwards, so the pointers stay valid.
    float* pointers[2] { left.data(), right.data() };
};

class QFPolyMidiInstrumentTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Voices are made before run, since createVoices raises while running.
        instrument->createVoices();
        restart(kFrames);
    }
    void TearDown() override { instrument->stop(); }

    /** Configured while stopped, as hosts announce a new block size. */
    void restart(int32_t bufferSize)
    {
        // Stopping first lets the size change while stopped; calling stop on an already stopped
        // instrument is accepted, as several tests do.
        instrument->stop();
        instrument->setSampleRate(48000.0);
        instrument->setBufferSize(bufferSize);
        instrument->setOutputChannelFormat(QFAudioStereo);
        instrument->run();
    }

    /** One block as the driver runs it. */
    void play(QFList* events, Outputs& outputs, int32_t frames = kFrames)
    {
        instrument->setBlockEvents(events);
        instrument->deliverPendingEvents();
        // No input buffers are passed; the instrument only writes its outputs.
        instrument->processSamples(nullptr, outputs.get(), frames);
    }

    void play(QFList* events)
    {
        Outputs outputs(kFrames);
        play(events, outputs);
    }

    /** The keys of the voice list from front to back (128 for a free voice). */
    std::vector<int32_t> keysInOrder()
    {
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < instrument->getVoices()->getCount(); i++)
            keys.push_back(instrument->voiceAt(i)->getKey());
        return keys;
    }

    /** Note ons for the keys, one per frame from offset 0. */
    static QFList* notes(int32_t firstKey, int32_t count)
    {
        QFList* events = QFList::createWithObjects();
        for (int32_t i = 0; i < count; i++)
            events->addObject(noteOnAt(firstKey + i, 100, i));
        return events;
    }

    static constexpr int32_t kFrames = 64;
    QFTestInstrument* instrument = QFAutorelease(QFNew<QFTestInstrument>());
};

TEST_F(QFPolyMidiInstrumentTest, TheThirtyThirdNoteStealsTheVoiceStartedLongestAgo)
{
    EXPECT_EQ(instrument->getVoices()->getCount(), 32);
    // Keys 40 to 71 fill all 32 voices in order, leaving key 40 at the front.
    play(notes(40, 32));
    QFTestVoice* oldest = instrument->voiceAt(0);
    ASSERT_EQ(oldest->getKey(), 40);

    // With no free voice, the front voice is killed once and reused with key 90, velocity 80 and
    // offset 5.
    play(QFList::createWithObjects(noteOnAt(90, 80, 5)));
    EXPECT_EQ(oldest->kills, 1);
    EXPECT_EQ(instrument->voiceAt(31), oldest) << "the stolen voice moves to the back";
    EXPECT_EQ(oldest->getKey(), 90);
    EXPECT_EQ(oldest->getVelocity(), 80);
    EXPECT_EQ(oldest->getStartFrameOffset(), 5);
    EXPECT_EQ(instrument->voiceAt(0)->getKey(), 41) << "the next oldest is now in front";
}

TEST_F(QFPolyMidiInstrumentTest, WithoutAFreeVoiceTheReleasedVoiceNearestTheFrontIsTaken)
{
    instrument->stop(); // no rendering: the test voices would end at their release
    // Keys 40 to 71 fill voices 0 to 31, so key 43 sits at index 3 and key 50 at index 10.
    for (int32_t key = 40; key < 72; key++)
        instrument->noteOn(QFMidiEvent::createNoteOn(0, key, 100), 0);
    instrument->noteOff(QFMidiEvent::createNoteOff(0, 50, 0), 0);
    instrument->noteOff(QFMidiEvent::createNoteOff(0, 43, 0), 0);
    QFTestVoice* released = instrument->voiceAt(3);
    ASSERT_EQ(released->getKey(), 43);

    // Both 43 and 50 are released; the one nearer the front, 43 at index 3, is taken instead of
    // the held key 40 at index 0.
    instrument->noteOn(QFMidiEvent::createNoteOn(0, 91, 100), 0);
    EXPECT_EQ(released->getKey(), 91) << "not the oldest held voice, key 40";
    EXPECT_EQ(released->kills, 1);
    EXPECT_EQ(instrument->voiceAt(0)->getKey(), 40);
    EXPECT_EQ(instrument->voiceAt(31), released);
    EXPECT_EQ(instrument->findVoiceForKey(50)->isReleased(), true) << "the other released voice still sounds";
}

TEST_F(QFPolyMidiInstrumentTest, AFreeVoiceComesBeforeAReleasedOrTheOldestOne)
{
    play(notes(40, 32));
    // The note off at frame 10 renders within the block, so the test voice of key 45 ends and
    // stays at index 5 as a free voice.
    play(QFList::createWithObjects(noteOffAt(45, 0, 10))); // the voice of 45 ends within the block
    QFTestVoice* ended = instrument->voiceAt(5);
    ASSERT_EQ(ended->getKey(), 128);
    play(QFList::createWithObjects(noteOnAt(90, 100, 0)));
    EXPECT_EQ(instrument->voiceAt(31), ended);
    // The one kill comes from ending within the block; taking the free voice adds none.
    EXPECT_EQ(ended->kills, 1) << "taken without a kill";
    EXPECT_EQ(instrument->voiceAt(0)->getKey(), 40);
}

TEST_F(QFPolyMidiInstrumentTest, NoteOffReleasesTheLastStartedVoiceOfItsKey)
{
    instrument->stop(); // no rendering: the test voices would end at their release
    instrument->noteOn(QFMidiEvent::createNoteOn(0, 60, 100), 0);
    // A started voice moves to the back, so index 31 is the voice just given key 60.
    QFTestVoice* first = instrument->voiceAt(31);
    instrument->noteOn(QFMidiEvent::createNoteOn(0, 60, 90), 4);
    QFTestVoice* second = instrument->voiceAt(31);
    ASSERT_NE(first, second);

    // Both voices hold key 60; the note off releases only the later one, at the back.
    instrument->noteOff(QFMidiEvent::createNoteOff(0, 60, 33), 7);
    EXPECT_TRUE(second->isReleased());
    EXPECT_FALSE(first->isReleased());
    EXPECT_EQ(second->getReleaseVelocity(), 33);
    EXPECT_EQ(second->getReleaseFrameOffset(), 7);

    // A released voice keeps its key until it is killed, so it is found again.
    instrument->noteOff(QFMidiEvent::createNoteOff(0, 60, 0), 9);
    EXPECT_EQ(second->releases, 2);
    EXPECT_FALSE(first->isReleased());

    // A note on with velocity 0 is a note off too.
    second->kill();
    instrument->setBlockEvents(QFList::createWithObjects(noteOnAt(60, 0, 12)));
    // dispatchBlockEvents hands over the events without rendering.
    instrument->dispatchBlockEvents(kFrames);
    EXPECT_TRUE(first->isReleased());
    EXPECT_EQ(first->getReleaseFrameOffset(), 12);
}

TEST_F(QFPolyMidiInstrumentTest, AllNotesOffOnAnyChannelReleasesEverySoundingVoiceOnce)
{
    // Keys 40 to 44 move to the back, indices 27 to 31.
    play(notes(40, 5));
    instrument->stop();
    // The transport stops: all notes off and sustain off arrive on every channel.
    QFList* transportStop = QFList::createWithObjects();
    for (uint8_t channel = 0; channel < 16; channel++) {
        // Offsets 20 to 35, one per channel, so channel 0's all-notes-off comes first.
        transportStop->addObject(midiAt(static_cast<uint8_t>(0xB0 | channel), 123, 0, 20 + channel));
        transportStop->addObject(midiAt(static_cast<uint8_t>(0xB0 | channel), 64, 0, 20 + channel));
    }
    instrument->setBlockEvents(transportStop);
    instrument->dispatchBlockEvents(kFrames);
    for (int32_t i = 27; i < 32; i++) {
        QFTestVoice* voice = instrument->voiceAt(i);
        EXPECT_TRUE(voice->isReleased());
        EXPECT_EQ(voice->releases, 1) << "a released voice is not released again";
        // Later all-notes-off messages find the voices already released and leave offset and count
        // as they are.
        EXPECT_EQ(voice->getReleaseFrameOffset(), 20) << "at the first all-notes-off";
        EXPECT_EQ(voice->getReleaseVelocity(), 0);
    }
    // The front voice never started a note in this test.
    EXPECT_EQ(instrument->voiceAt(0)->releases, 0) << "free voices are left alone";
}

TEST_F(QFPolyMidiInstrumentTest, NoteOnModeOneReleasesTheHeldNotesAtTheSameOffset)
{
    // In mode 1 the note at 10 first releases the held key 60 at offset 10, then starts key 64.
    instrument->setNoteOnMode(1);
    instrument->stop();
    instrument->setBlockEvents(QFList::createWithObjects(noteOnAt(60, 100, 0), noteOnAt(64, 100, 10)));
    instrument->dispatchBlockEvents(kFrames);
    QFTestVoice* first = instrument->voiceAt(30);
    QFTestVoice* second = instrument->voiceAt(31);
    EXPECT_EQ(first->getKey(), 60);
    EXPECT_TRUE(first->isReleased());
    EXPECT_EQ(first->getReleaseFrameOffset(), 10);
    EXPECT_EQ(second->getKey(), 64);
    EXPECT_FALSE(second->isReleased());
}

TEST_F(QFPolyMidiInstrumentTest, ResetReleasesEveryHeldVoice)
{
    play(notes(40, 2));
    instrument->reset();
    // Keys 40 and 41 sit at indices 30 and 31; reset releases both at offset 0.
    EXPECT_TRUE(instrument->voiceAt(30)->isReleased());
    EXPECT_TRUE(instrument->voiceAt(31)->isReleased());
    EXPECT_EQ(instrument->voiceAt(31)->getReleaseFrameOffset(), 0);
}

TEST_F(QFPolyMidiInstrumentTest, VoicesBehindThePolyphonyTakeNoNotesButStillHearNoteOffs)
{
    instrument->stop();
    // Taken before the polyphony drops, this voice stays at index 31, outside the first four.
    instrument->noteOn(QFMidiEvent::createNoteOn(0, 50, 100), 0); // voice at the back, 31
    instrument->polyphony = 4;
    QFTestVoice* outside = instrument->voiceAt(31);
    for (int32_t key = 60; key < 66; key++)
        instrument->noteOn(QFMidiEvent::createNoteOn(0, key, 100), 0);
    // Keys 60 to 63 fill the first four voices; 64 takes the front one, key 60, and 65 the next,
    // key 61, leaving 62 to 65 in front.
    EXPECT_EQ(keysInOrder(), (std::vector<int32_t> { 62, 63, 64, 65, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
                                 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 50 }));
    // findVoiceForKey still searches beyond the polyphony, so the voice at 31 is found, and note
    // offs reach it.
    EXPECT_EQ(instrument->findVoiceForKey(50), outside);
    instrument->noteOff(QFMidiEvent::createNoteOff(0, 50, 0), 3);
    EXPECT_TRUE(outside->isReleased());
    // Starting the note directly makes the outside voice held again, so allNotesOff with a null
    // event has a voice to release at 5.
    outside->startNote(51, 100, 0);
    instrument->allNotesOff(nullptr, 5);
    EXPECT_EQ(outside->getReleaseFrameOffset(), 5);
}

TEST_F(QFPolyMidiInstrumentTest, TheFindersAnswerFromTheirEndsOfTheList)
{
    instrument->stop();
    instrument->polyphony = 3;
    // With no voice held the first voice is returned, not null.
    EXPECT_EQ(instrument->findLastHeldVoice(), instrument->voiceAt(0)) << "none held: the first";
    for (int32_t key = 60; key < 63; key++)
        instrument->noteOn(QFMidiEvent::createNoteOn(0, key, 100), 0);
    // The three voices within the polyphony all hold notes, so none is free.
    EXPECT_EQ(instrument->findFreeVoice(), nullptr);
    EXPECT_EQ(instrument->findVoiceToSteal(), instrument->voiceAt(0)) << "none released: the oldest";
    EXPECT_EQ(instrument->findLastHeldVoice()->getKey(), 62);
    instrument->noteOff(QFMidiEvent::createNoteOff(0, 62, 0), 0);
    instrument->noteOff(QFMidiEvent::createNoteOff(0, 61, 0), 0);
    EXPECT_EQ(instrument->findLastHeldVoice()->getKey(), 60);
    // The order is 60, 61, 62; of the released 61 and 62, 61 is nearer the front, and 60 is the
    // only one still held.
    EXPECT_EQ(instrument->findVoiceToSteal()->getKey(), 61);
    EXPECT_EQ(instrument->findVoiceForKey(70), nullptr);
    EXPECT_EQ(instrument->findVoiceForKey(-1), nullptr) << "a negative key never meets the free voices' 128";
}

TEST(QFPolyMidiInstrument, AVoiceThatOutlivesItsInstrumentForgetsIt)
{
    // Not autoreleased, so the test controls when the instrument is released.
    QFTestInstrument* instrument = QFNew<QFTestInstrument>();
    instrument->createVoices();
    // The retain keeps the voice alive after the instrument is gone.
    QFTestVoice* voice = QFRetain(instrument->voiceAt(0));
    EXPECT_EQ(voice->getInstrument(), instrument);
    instrument->release();
    EXPECT_EQ(voice->getInstrument(), nullptr);
    voice->setBufferSize(16);
    // Without an instrument the voice makes no voice buffers.
    voice->run(); // prepares without an instrument to ask
    EXPECT_EQ(voice->getVoiceBuffers(), nullptr);
    voice->stop();
    voice->release();
}

TEST(QFPolyMidiInstrumentVoice, FrequencyFollowsTheKeyInEqualTemperament)
{
    QFPolyMidiInstrumentVoice* voice = QFAutorelease(QFNew<QFPolyMidiInstrumentVoice>());
    // A free voice reports 100.0 rather than a key's frequency.
    EXPECT_EQ(voice->getCurrentFrequency(), 100.0) << "a free voice";
    EXPECT_FALSE(voice->isActive());
    struct Case {
        uint8_t key;
        double hertz;
    };
    // The expected values follow 440 * 2^((key - 69) / 12): key 57 is 12 below 69, so 220; key 60
    // is 9 below, so about 261.6256.
    const Case cases[] { { 69, 440.0 }, { 57, 220.0 }, { 60, 261.6256 }, { 0, 8.1757989 }, { 127, 12543.854 } };
    for (const Case& c : cases) {
        voice->startNote(c.key, 100, 0);
        // The tolerance is one part in a million of each expected frequency.
        EXPECT_NEAR(voice->getCurrentFrequency(), c.hertz, c.hertz * 1e-6) << int(c.key);
    }
    voice->kill();
    // After kill, the voice reports 100.0 again.
    EXPECT_EQ(voice->getFrequency(3.0), 100.0);
}

TEST(QFPolyMidiInstrumentVoice, AVoiceGoesFromFreeToSoundingToReleasedAndBack)
{
    QFPolyMidiInstrumentVoice* voice = QFAutorelease(QFNew<QFPolyMidiInstrumentVoice>());
    // Key 128 marks a free voice.
    EXPECT_EQ(voice->getKey(), 128);
    voice->startNote(64, 99, 12);
    EXPECT_TRUE(voice->isActive());
    EXPECT_FALSE(voice->isReleased());
    EXPECT_EQ(voice->getStartFrameOffset(), 12);
    // Releasing keeps the key, so the voice can still be found by it.
    voice->releaseNote(20, 30);
    EXPECT_TRUE(voice->isActive() && voice->isReleased());
    EXPECT_EQ(voice->getKey(), 64);
    voice->startNote(65, 98, 3);
    EXPECT_EQ(voice->getReleaseFrameOffset(), 0) << "a start clears the release";
    EXPECT_FALSE(voice->isReleased());
    voice->kill();
    EXPECT_FALSE(voice->isActive() || voice->isReleased());
    EXPECT_EQ(voice->getKey(), 128);
}

// Rendering

TEST_F(QFPolyMidiInstrumentTest, VoicesSoundFromTheirStartToTheirReleaseDirectlyOrThroughOwnBuffers)
{
    for (const bool separately : { false, true }) {
        SCOPED_TRACE(separately ? "separately" : "directly");
        instrument->stop();
        instrument->setRendersVoicesSeparately(separately);
        restart(kFrames);
        // Voice buffers exist only when voices render separately.
        EXPECT_EQ(instrument->voiceAt(0)->getVoiceBuffers() != nullptr, separately);

        Outputs outputs(kFrames);
        play(QFList::createWithObjects(noteOnAt(60, 64, 10), noteOnAt(62, 32, 20), noteOffAt(60, 0, 40)), outputs);
        for (int32_t i = 0; i < kFrames; i++) {
            // The expected sum is 0.5 for the velocity-64 note from frame 10 until its release at
            // 40, plus 0.25 for the velocity-32 note from frame 20 on.
            const float expected = (i >= 10 && i < 40 ? 0.5f : 0.0f) + (i >= 20 ? 0.25f : 0.0f);
            ASSERT_EQ(outputs.left[static_cast<size_t>(i)], expected) << "frame " << i;
            ASSERT_EQ(outputs.right[static_cast<size_t>(i)], expected) << "frame " << i;
        }
        EXPECT_EQ(instrument->findVoiceForKey(60), nullptr) << "the voice ended at its release";

        Outputs next(kFrames);
        play(QFList::createWithObjects(), next);
        // Only key 62 sounds now, at 0.25 on all 64 frames.
        EXPECT_EQ(next.left, std::vector<float>(kFrames, 0.25f));
        // Controller 123 on channel 0 ends key 62 within this block.
        play(QFList::createWithObjects(midiAt(0xB0, 123, 0, 0)));
        EXPECT_EQ(instrument->findVoiceForKey(62), nullptr);
    }
}

TEST_F(QFPolyMidiInstrumentTest, AStoppedInstrumentTakesItsEventsButRendersNothing)
{
    instrument->stop();
    Outputs outputs(kFrames);
    play(QFList::createWithObjects(noteOnAt(60, 100, 0)), outputs);
    // The stopped instrument still starts the voice, which moves to the back.
    EXPECT_EQ(instrument->voiceAt(31)->getKey(), 60);
    EXPECT_EQ(instrument->voiceAt(31)->renders, 0);
    // Nothing renders, so the -7 fill stays.
    EXPECT_EQ(outputs.left, std::vector<float>(kFrames, -7.0f)) << "outputs untouched";
}

TEST_F(QFPolyMidiInstrumentTest, RunningPreparesEveryVoiceLikeTheInstrumentAndStoppingStopsThem)
{
    instrument->stop();
    instrument->setRendersVoicesSeparately(true);
    instrument->setInputChannelFormat(QFAudioMono);
    instrument->setOutputChannelFormat(QFAudioFrontRearStereo);
    instrument->setSampleRate(96000.0);
    instrument->setBufferSize(256);
    instrument->run();
    // Every voice takes the instrument's formats, rate and size, and points back at it.
    for (int32_t i = 0; i < 32; i++) {
        QFTestVoice* voice = instrument->voiceAt(i);
        EXPECT_TRUE(voice->isRunning());
        EXPECT_EQ(voice->getSampleRate(), 96000.0);
        EXPECT_EQ(voice->getBufferSize(), 256);
        EXPECT_EQ(voice->getOutputChannelFormat(), QFAudioFrontRearStereo);
        EXPECT_EQ(voice->getInputChannelFormat(), QFAudioMono);
        EXPECT_EQ(voice->getInstrument(), instrument);
        ASSERT_NE(voice->getVoiceBuffers(), nullptr);
        // Index 3, frame 255 reads the last sample of the fourth voice buffer, which starts
        // zeroed.
        EXPECT_EQ(voice->getVoiceBuffers()[3][255], 0.0f);
    }
    QFTestVoice* voice = instrument->voiceAt(0);
    // A running voice that is prepared again raises, as does createVoices on a running instrument.
    EXPECT_NE(raisedExceptionReason([&] { voice->prepareForProcessing(); }).find("_voiceBuffers == 0"), std::string::npos);
    EXPECT_NE(raisedExceptionReason([&] { instrument->createVoices(); }).find("!isRunning()"), std::string::npos);
    instrument->stop();
    EXPECT_FALSE(voice->isRunning());
    // Stopping the instrument stops its voices and drops their buffers.
    EXPECT_EQ(voice->getVoiceBuffers(), nullptr);
}

TEST_F(QFPolyMidiInstrumentTest, BlockSizesFollowTheAnnouncedSizeAndLongerBlocksAreSilent)
{
    // Hosts announce a new size (up to 8192 frames and beyond) with the processing stopped.
    instrument->setRendersVoicesSeparately(true);
    restart(8192);
    Outputs large(8192);
    // The note starts at frame 8000, so frame 7999 is silent and frame 8191 carries 0.5.
    play(QFList::createWithObjects(noteOnAt(60, 64, 8000)), large, 8192);
    EXPECT_EQ(large.left[7999], 0.0f);
    EXPECT_EQ(large.left[8191], 0.5f);

    // A block beyond the announced size would overrun the voice buffers: silence, but its
    // events still count.
    Outputs tooLong(9000);
    play(QFList::createWithObjects(noteOnAt(62, 64, 0)), tooLong, 9000);
    // The 9000-frame block is written as silence rather than rendered into 8192-frame voice
    // buffers.
    EXPECT_EQ(tooLong.left, std::vector<float>(9000, 0.0f));
    EXPECT_EQ(instrument->findVoiceForKey(62)->isActive(), true);
}

TEST_F(QFPolyMidiInstrumentTest, AnInstrumentWithoutVoicesIgnoresNotes)
{
    QFPolyMidiInstrument* bare = QFAutorelease(QFNew<QFPolyMidiInstrument>());
    bare->createVoices();
    // The base class makes no voices, so notes, note offs and all-notes-off find nothing and the
    // finders return null.
    EXPECT_EQ(bare->getVoices()->getCount(), 0) << "the base makes no voices";
    bare->setBufferSize(kFrames);
    bare->setOutputChannelFormat(QFAudioStereo);
    bare->run();
    Outputs outputs(kFrames);
    bare->setBlockEvents(QFList::createWithObjects(noteOnAt(60, 100, 0), noteOffAt(60, 0, 3), midiAt(0xB0, 123, 0, 4)));
    bare->processSamples(nullptr, outputs.get(), kFrames);
    EXPECT_EQ(outputs.left, std::vector<float>(kFrames, 0.0f));
    EXPECT_EQ(bare->findVoiceToSteal(), nullptr);
    EXPECT_EQ(bare->findLastHeldVoice(), nullptr);
    bare->stop();
}

// The audio path of a 32-voice instrument with notes starting, stealing, ending and the
// transport's controllers on every channel, in both rendering modes: nothing is allocated or freed.
TEST_F(QFPolyMidiInstrumentTest, BlocksWithNotesStartingAndStealingAllocateNothing)
{
    for (const bool separately : { false, true }) {
        instrument->stop();
        instrument->setRendersVoicesSeparately(separately);
        restart(kFrames);
        // Every list is made before counting: the host's events arrive ready-made.
        std::vector<QFList*> blocks;
        for (int32_t block = 0; block < 4; block++) {
            QFList* events = QFList::createWithObjects();
            for (int32_t i = 0; i < 12; i++)
                events->addObject(noteOnAt(30 + block * 12 + i, 100, i * 5));
            // Offset 61 ends each block's first key within the block.
            events->addObject(noteOffAt(30 + block * 12, 0, 61));
            blocks.push_back(events);
        }
        QFList* transportStop = QFList::createWithObjects();
        for (uint8_t channel = 0; channel < 16; channel++) {
            transportStop->addObject(midiAt(static_cast<uint8_t>(0xB0 | channel), 123, 0, channel));
            transportStop->addObject(midiAt(static_cast<uint8_t>(0xB0 | channel), 64, 0, channel));
        }
        blocks.push_back(transportStop);
        // The posted note waits in the queue until deliverPendingEvents in the first block.
        instrument->postEvent(noteOnAt(100, 100, 0));
        Outputs outputs(kFrames);

        for (size_t block = 0; block < blocks.size(); block++) {
            // A fresh counter per block limits each count to that block's play call.
            QFAllocationCounter counter;
            // The block plays at interrupt level, as on the audio path.
            QFEnterInterruptLevel();
            play(blocks[block], outputs);
            QFLeaveInterruptLevel();
            counter.stop();
            EXPECT_EQ(counter.getAllocations(), 0) << "block " << block << (separately ? " separately" : "");
            EXPECT_EQ(counter.getFrees(), 0) << "block " << block;
        }
        int32_t kills = 0;
        for (int32_t i = 0; i < 32; i++)
            kills += instrument->voiceAt(i)->kills;
        // Stolen voices and voices ended by note off or the transport stop each add a kill, so
        // more than 16 are expected.
        EXPECT_GT(kills, 16) << "voices were stolen and ended";
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
