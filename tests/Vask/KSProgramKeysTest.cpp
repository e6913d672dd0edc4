/*
 * Exercises how a KSProgram keeps one KSKeyMapping per key, how mappings it replaces or removes
 * wait in its removed list until no block can be reading them, and how its mappings travel through
 * a KSInstrument's parameter-state chunk. The fixture runs a stereo instrument in 64-frame blocks,
 * and play() renders one block from an event list, so keyDown and keyUp can hold a key across
 * several blocks. Tests retain a mapping themselves and read its retain count to see whether
 * anything besides them still holds it.
 */
#include "Vask/KSProgram.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "QFAudio/Instruments/QFPolyMidiInstrumentVoice.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSParameterMapping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KSKeyMappingTestSupport.h"
#include "KSTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

// A note-on for key, wrapped for a block's event list; the key sounds from the block that receives
// it until a block receives keyUp for the same key.
QFAudioProcessorEvent* keyDown(int32_t key)
{
    return QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOn(0, key, 100), 0);
}

QFAudioProcessorEvent* keyUp(int32_t key)
{
    return QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent::createNoteOff(0, key, 0), 0);
}

/** A program mapping each key to a phrase of its own (tempo 1.25, transpose 2 on the first). */
KSProgram* programWithPhrases(const std::vector<int32_t>& keys)
{
    auto* program = QFAutorelease(QFNew<KSProgram>());
    program->setName(QFSTR("Phrases"));
    // For keys {36, 60, 127} the loop makes phrases with tempo 1.25 and transpose 2, then 1.5 and
    // 0, then 1.75 and 0; only the first key's mapping carries a transpose, which the round-trip
    // test reads back on key 36.
    for (size_t i = 0; i < keys.size(); i++)
        program->setArrangementForKey(KSMakePhrase(1.0 + 0.25 * static_cast<double>(i + 1), i == 0 ? 2 : 0), keys[i]);
    return program;
}

class KSProgramKeysTest : public testing::Test {
protected:
    // Classes are registered before any chunk is decoded, and the voices, sample rate, block size
    // and channel format are all set before run() starts the instrument.
    void SetUp() override
    {
        KSInstrument::registerClasses();
        instrument->createVoices();
        instrument->setSampleRate(44100.0);
        instrument->setBufferSize(kFrames);
        instrument->setOutputChannelFormat(QFAudioStereo);
        instrument->run();
        // The buffers are sized to one block and never resized afterwards, so the raw pointers
        // stored in outputs stay valid for the whole test.
        left.assign(kFrames, 0.0f);
        right.assign(kFrames, 0.0f);
        outputs[0] = left.data();
        outputs[1] = right.data();
    }
    void TearDown() override { instrument->stop(); }

    // Renders one block: the events become that block's list (an empty list when none is given,
    // which makes a quiet block), pending events are delivered, and kFrames samples are rendered
    // with no input buffers.
    void play(QFList* events = nullptr)
    {
        instrument->setBlockEvents(events ? events : QFAutorelease(QFNew<QFList>()));
        instrument->deliverPendingEvents();
        instrument->processSamples(nullptr, outputs, kFrames);
        instrument->setBlockEvents(QFAutorelease(QFNew<QFList>()));
    }

    static constexpr int32_t kFrames = 64;
    KSInstrument* instrument = QFAutorelease(QFNew<KSInstrument>());
    std::vector<float> left;
    std::vector<float> right;
    float* outputs[2] = {};
};

} // namespace

// Mapping a key that is already mapped makes a new mapping that takes over the old one's volume,
// pan, quantize ratio, formant offset, pitch shift and output channel, while the old mapping moves
// to the removed list instead of being let go at once.
TEST(KSProgramKeys, ReplacingAKeysMappingCarriesItsSettingsOverAndKeepsTheOldOne)
{
    auto* program = QFAutorelease(QFNew<KSProgram>());
    program->setArrangementForKey(KSMakePhrase(), 60);
    KSKeyMapping* old = program->getKeyMapping(60);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->getProgram(), program);
    EXPECT_EQ(old->getKey(), 60);
    old->setVolume(0.5f);
    old->setPanorama(0.25f);
    old->setQuantizeRatio(0.75f);
    old->setFormantOffset(-0.5f);
    old->setPitchShift(-1.0f);
    old->setOutputChannel(4);

    program->setArrangementForKey(KSMakePhrase(), 60);
    KSKeyMapping* replacement = program->getKeyMapping(60);
    ASSERT_NE(replacement, old);
    EXPECT_EQ(replacement->getVolume(), 0.5f);
    EXPECT_EQ(replacement->getPanorama(), 0.25f);
    EXPECT_EQ(replacement->getQuantizeRatio(), 0.75f);
    EXPECT_EQ(replacement->getFormantOffset(), -0.5f);
    EXPECT_NEAR(replacement->getPitchShift(), -1.0f, 1e-6f);
    EXPECT_EQ(replacement->getOutputChannel(), 4);
    ASSERT_EQ(program->getRemovedKeyMappings()->getCount(), 1);
    EXPECT_EQ(program->getRemovedKeyMappings()->getObjectAtIndex(0), old);

    // Removing the replacement puts it in the removed list beside the old mapping, so the count
    // becomes 2.
    program->removeKeyMapping(replacement);
    EXPECT_EQ(program->getKeyMapping(60), nullptr);
    EXPECT_EQ(program->getRemovedKeyMappings()->getCount(), 2);
    program->purgeRemovedKeyMappings();
    EXPECT_EQ(program->getRemovedKeyMappings()->getCount(), 0) << "without an owner nothing can sound";
}

// Setting one mapping on a second key moves it there, leaving the first key empty; its key and
// program follow the last call.
TEST(KSProgramKeys, AMappingSetOnAKeyIsTheProgramsOnThatKeyOnly)
{
    auto* program = QFAutorelease(QFNew<KSProgram>());
    auto* mapping = QFAutorelease(QFNew<KSKeyMapping>());
    mapping->setArrangement(KSMakePhrase(1.5));
    program->setKeyMapping(mapping, 40);
    program->setKeyMapping(mapping, 41);
    EXPECT_EQ(program->getKeyMapping(40), nullptr) << "one mapping plays one key";
    EXPECT_EQ(program->getKeyMapping(41), mapping);
    EXPECT_EQ(mapping->getKey(), 41);
    EXPECT_EQ(mapping->getProgram(), program);
    EXPECT_DOUBLE_EQ(mapping->getArrangement()->getPlayTempo(), 1.5) << "at the default tempo the play tempo stays";
    // Setting the mapping again on the key it already plays leaves it in place; after the move and
    // this repeat the removed list holds one entry.
    program->setKeyMapping(mapping, 41);
    EXPECT_EQ(program->getKeyMapping(41), mapping);
    EXPECT_EQ(program->getRemovedKeyMappings()->getCount(), 1);

    // Keys -1 and 128 are refused: both setters raise a QFAssertionException and the key stays
    // unmapped.
    for (int32_t key : { -1, 128 }) {
        EXPECT_EQ(raisedExceptionName([&] { program->setKeyMapping(mapping, key); }), "QFAssertionException");
        EXPECT_EQ(raisedExceptionName([&] { program->setArrangementForKey(KSMakePhrase(), key); }), "QFAssertionException");
        EXPECT_EQ(program->getKeyMapping(key), nullptr);
    }
    program->removeAllKeyMappings();
    for (int32_t key = 0; key < KSProgram::kKeyCount; key++)
        EXPECT_EQ(program->getKeyMapping(key), nullptr);
}

// A program saved through the instrument's parameter state, loaded into a second instrument and
// saved again gives the same bytes, and every loaded mapping points at the new program and
// instrument with its time manager prepared before any block runs.
TEST_F(KSProgramKeysTest, AChunkWithMappedKeysRoundTripsByteForByte)
{
    KSProgram* program = programWithPhrases({ 36, 60, 127 });
    // A phrase as the engine saves it: with its mixer, a second track and a time marker.
    TRArrangement* full = program->getKeyMapping(127)->getArrangement();
    full->createMixer();
    full->appendNewTrack();
    program->getKeyMapping(60)->setOutputChannel(2);
    program->getKeyMapping(127)->setVolume(0.7f);
    instrument->setProgram(program);
    const std::vector<uint8_t> first = KSBytesOf(instrument->getParameterState());

    auto* other = QFAutorelease(QFNew<KSInstrument>());
    other->setParameterState(KSDataOf(first));
    ASSERT_STREQ(other->getProgram()->getName()->getCString(), "Phrases");
    EXPECT_EQ(KSBytesOf(other->getParameterState()), first) << "a first reload changes nothing";
    other->setParameterState(other->getParameterState());
    EXPECT_EQ(KSBytesOf(other->getParameterState()), first);

    KSProgram* copy = other->getProgram();
    for (int32_t key : { 36, 60, 127 }) {
        KSKeyMapping* mapping = copy->getKeyMapping(key);
        ASSERT_NE(mapping, nullptr) << key;
        EXPECT_EQ(mapping->getProgram(), copy);
        EXPECT_EQ(mapping->getInstrument(), other);
        ASSERT_NE(mapping->getArrangement(), nullptr);
        EXPECT_EQ(mapping->getTimeManager()->getCycleStart()->getSongTime(), 1.0) << "prepared before it plays";
    }
    EXPECT_EQ(copy->getKeyMapping(60)->getOutputChannel(), 2);
    EXPECT_EQ(copy->getKeyMapping(127)->getVolume(), 0.7f);
    // Key 36 was the first key passed to programWithPhrases, the only one given transpose 2.
    EXPECT_EQ(copy->getKeyMapping(36)->getTransposeOffset(), 2);
    EXPECT_EQ(copy->getKeyMapping(61), nullptr);
}

// Each malformed chunk is refused as a whole: after every attempt and one more block, the
// instrument still plays the same program object and saves exactly the bytes it saved before.
TEST_F(KSProgramKeysTest, HostileChunksWithMappingsChangeNothing)
{
    instrument->setProgram(programWithPhrases({ 48 }));
    play();
    const std::vector<uint8_t> before = KSBytesOf(instrument->getParameterState());
    KSProgram* playing = instrument->getProgram();

    // Builds a chunk from an otherwise well-formed image, a name, kParameterMappingCount default
    // parameter mappings and an empty dictionary, after place has spoiled one part of it.
    auto imageWith = [](auto place) {
        KSProgramImage image;
        image.name = QFSTR("Hostile");
        QFList* mappings = QFAutorelease(QFNew<QFList>());
        for (int32_t i = 0; i < KSProgram::kParameterMappingCount; i++)
            mappings->addObject(QFAutorelease(QFNew<KSParameterMapping>()));
        image.mappings = mappings;
        image.dictionary = QFAutorelease(QFNew<QFDictionary>());
        place(image);
        return KSChunkOfImage(image);
    };
    // Writes target and key zone of the fourth parameter mapping (index 3) by key-value coding,
    // straight into the image before it is encoded.
    auto spoilParameterMapping = [](KSProgramImage& image, int32_t target, int32_t minKey, int32_t maxKey) {
        auto* mapping = static_cast<KSParameterMapping*>(static_cast<QFList*>(image.mappings)->getObjectAtIndex(3));
        mapping->setValueForKey(QFNumber::createWithInt(target), QFSTR("target"));
        mapping->setValueForKey(QFNumber::createWithInt(minKey), QFSTR("minKey"));
        mapping->setValueForKey(QFNumber::createWithInt(maxKey), QFSTR("maxKey"));
    };
    auto mappingOn = [](int32_t key) {
        auto* mapping = QFAutorelease(QFNew<KSKeyMapping>());
        mapping->setKey(key);
        return mapping;
    };
    auto writerWith = [](auto spoil) {
        auto* writer = QFAutorelease(QFNew<KSKeyMappingImageWriter>());
        spoil(writer->image);
        return writer;
    };
    // The cases cover a slot holding a mapping for another key, one object in two slots, two
    // mappings sharing one phrase, key 300, output channel -1, tempo ratio 0, an object of a class
    // not expected in a key slot, and parameter targets or zones outside their ranges.
    const std::vector<std::pair<const char*, QFData*>> chunks = {
        { "a mapping on another key", imageWith([&](KSProgramImage& i) { i.keys[10] = mappingOn(11); }) },
        { "one mapping on two keys", imageWith([&](KSProgramImage& i) {
              KSKeyMapping* shared = mappingOn(12);
              i.keys[12] = shared;
              i.keys[13] = shared;
          }) },
        { "two mappings on one phrase", imageWith([&](KSProgramImage& i) {
              TRArrangement* phrase = KSMakePhrase();
              auto* a = writerWith([&](KSKeyMappingImage& m) { m.key = 20; m.arrangement = phrase; });
              auto* b = writerWith([&](KSKeyMappingImage& m) { m.key = 21; m.arrangement = phrase; });
              i.keys[20] = a;
              i.keys[21] = b;
          }) },
        { "key 300", imageWith([&](KSProgramImage& i) { i.keys[5] = writerWith([](KSKeyMappingImage& m) { m.key = 300; }); }) },
        { "output -1", imageWith([&](KSProgramImage& i) {
              i.keys[5] = writerWith([](KSKeyMappingImage& m) { m.key = 5; m.outputChannel = -1; });
          }) },
        { "tempo ratio 0", imageWith([&](KSProgramImage& i) {
              i.keys[5] = writerWith([](KSKeyMappingImage& m) { m.key = 5; m.tempoRatio = 0.0; });
          }) },
        { "a class outside the chunk's", imageWith([&](KSProgramImage& i) { i.keys[5] = QFAutorelease(QFNew<KSInstrument>()); }) },
        { "parameter target 9", imageWith([&](KSProgramImage& i) { spoilParameterMapping(i, 9, 36, 72); }) },
        { "parameter target -1", imageWith([&](KSProgramImage& i) { spoilParameterMapping(i, -1, 36, 72); }) },
        { "a zone up to key 128", imageWith([&](KSProgramImage& i) { spoilParameterMapping(i, KSParameterTargetPitch, 36, 128); }) },
        { "a zone from key -1", imageWith([&](KSProgramImage& i) { spoilParameterMapping(i, KSParameterTargetVolume, -1, 72); }) },
    };
    for (const auto& [what, chunk] : chunks) {
        capturedLog([&] { instrument->setParameterState(chunk); });
        play();
        EXPECT_EQ(instrument->getProgram(), playing) << what;
        EXPECT_EQ(KSBytesOf(instrument->getParameterState()), before) << what;
    }
}

TEST_F(KSProgramKeysTest, AReplacedMappingLivesWhileItsKeySoundsAndGoesAfterTheNextQuietBlock)
{
    KSProgram* program = programWithPhrases({ 60, 62 });
    instrument->setProgram(program);
    play();
    // The test's own retain: a count of 2 means one holder besides the test, a count of 1 that
    // only the test holds it.
    KSKeyMapping* old = QFRetain(program->getKeyMapping(60));
    play(QFList::createWithObjects(keyDown(60)));
    // The mapping on key 60 is replaced while that key sounds, so it goes to the removed list and
    // the purge that follows must keep it.
    program->setArrangementForKey(KSMakePhrase(), 60);
    program->purgeRemovedKeyMappings();
    instrument->getParameterState();
    EXPECT_EQ(old->getRetainCount(), 2) << "key 60 still sounds it";
    // A block still inside the held note changes nothing; the purge after it keeps the old mapping
    // too.
    play();
    program->purgeRemovedKeyMappings();
    EXPECT_EQ(old->getRetainCount(), 2);

    // Key 60 is released and key 61, which has no mapping, is struck, so a note is still down
    // while the replacement on 60 and then all mappings are removed.
    play(QFList::createWithObjects(keyUp(60)));
    play(QFList::createWithObjects(keyDown(61)));
    program->removeKeyMapping(program->getKeyMapping(60));
    play(QFList::createWithObjects(keyUp(61)));
    program->removeAllKeyMappings();
    program->purgeRemovedKeyMappings();
    EXPECT_EQ(old->getRetainCount(), 2) << "no block has ended since the last removal";
    play();
    instrument->getParameterState();
    EXPECT_EQ(old->getRetainCount(), 1) << "a quiet block ended after every removal";
    EXPECT_EQ(program->getRemovedKeyMappings()->getCount(), 0);
    EXPECT_EQ(old->getProgram(), nullptr) << "the program no longer holds it";
    old->release();
}

// Swapping the whole program while a key of the old one is held keeps that key's mapping alive
// until the note has ended.
TEST_F(KSProgramKeysTest, TheMappingsOfAReplacedProgramLiveWhileAKeyIsHeld)
{
    {
        QFAutoreleasePoolScope pool; // the instrument alone holds its programs
        instrument->setProgram(programWithPhrases({ 50 }));
    }
    play();
    KSKeyMapping* mapping = QFRetain(instrument->getProgram()->getKeyMapping(50));
    play(QFList::createWithObjects(keyDown(50)));
    {
        QFAutoreleasePoolScope pool;
        // When this pool empties the old program is no longer the instrument's, yet the count
        // below stays 2 while key 50 is held.
        instrument->setProgram(programWithPhrases({ 50 }));
    }
    play();
    instrument->getParameterState();
    EXPECT_EQ(mapping->getRetainCount(), 2);
    play(QFList::createWithObjects(keyUp(50)));
    instrument->getParameterState();
    EXPECT_EQ(mapping->getRetainCount(), 1);
    mapping->release();
}

// The instrument tempo is handed to each mapping, a host time environment's tempo takes over once
// a block has run, and each play tempo equals that tempo divided by 120 times the mapping's tempo
// ratio.
TEST_F(KSProgramKeysTest, TheInstrumentTempoReachesEveryMappingAndTheHostTempoTheirPlayTempos)
{
    KSProgram* program = programWithPhrases({ 30, 31 });
    instrument->setProgram(program);
    play();
    const double ratio30 = program->getKeyMapping(30)->getTempoRatio();
    const double ratio31 = program->getKeyMapping(31)->getTempoRatio();
    instrument->setTempo(60.0);
    EXPECT_EQ(program->getKeyMapping(30)->getTempo(), 60.0);
    EXPECT_DOUBLE_EQ(program->getKeyMapping(31)->getArrangement()->getPlayTempo(), 60.0 / 120.0 * ratio31);

    auto* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
    environment->setTempo(180.0);
    // With the environment set, its tempo of 180 reaches the instrument after one block, and every
    // play tempo becomes 180 / 120 = 1.5 times its ratio.
    instrument->setTimeEnvironment(environment);
    play();
    EXPECT_EQ(instrument->getTempo(), 180.0);
    EXPECT_DOUBLE_EQ(program->getKeyMapping(30)->getArrangement()->getPlayTempo(), 180.0 / 120.0 * ratio30);
    EXPECT_DOUBLE_EQ(program->getKeyMapping(31)->getArrangement()->getPlayTempo(), 180.0 / 120.0 * ratio31);

    // A program made current takes the instrument tempo before it plays.
    KSProgram* next = programWithPhrases({ 40 });
    instrument->setProgram(next);
    EXPECT_EQ(next->getKeyMapping(40)->getTempo(), 180.0);
}

// Edits and purges on the main thread race blocks rendered on a second thread; besides finishing,
// the test checks that enough blocks ran, that after stop the removed list empties, and that key
// 64 carries the instrument's tempo.
TEST_F(KSProgramKeysTest, EditingMappingsWhileBlocksRunNeverFreesWhatABlockReads)
{
    KSProgram* program = programWithPhrases({ 60, 64 });
    instrument->setProgram(program);
    auto* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
    instrument->setTimeEnvironment(environment);
    play();
    std::atomic<bool> editing { true };
    std::atomic<int32_t> blocks { 0 };
    // The audio thread: keys struck and let go, the host tempo changing every block.
    std::thread audio([&] {
        // The audio thread has its own pool for the event lists and events it creates every block.
        QFAutoreleasePoolScope pool;
        float left[kFrames] = {};
        float right[kFrames] = {};
        float* buffers[2] = { left, right };
        for (int32_t block = 0; editing.load() || block < 4; block++) {
            environment->setTempo(block % 2 ? 100.0 : 140.0);
            // Blocks 0, 3, 6 and so on strike keys 60 and 64 and every other block releases them,
            // so notes start and stop throughout the edits.
            QFList* events = block % 3 == 0 ? QFList::createWithObjects(keyDown(60), keyDown(64))
                                            : QFList::createWithObjects(keyUp(60), keyUp(64));
            instrument->setBlockEvents(events);
            instrument->deliverPendingEvents();
            instrument->processSamples(nullptr, buffers, kFrames);
            blocks++;
        }
    });
    // Sixty rounds: key 60 gets a fresh mapping with phrase tempo 1.00 up to 1.59, while key 64's
    // existing mapping has its cycle end and arrangement changed in place; each round then purges
    // and asks for the state.
    for (int32_t change = 0; change < 60; change++) {
        QFAutoreleasePoolScope pool;
        program->setArrangementForKey(KSMakePhrase(1.0 + 0.01 * change), 60);
        KSKeyMapping* other = program->getKeyMapping(64);
        other->setCycleEnd(2.0 + 0.01 * change);
        other->setArrangement(KSMakePhrase());
        program->purgeRemovedKeyMappings();
        instrument->getParameterState();
    }
    editing = false;
    audio.join();
    EXPECT_GT(blocks.load(), 3);
    instrument->stop();
    program->purgeRemovedKeyMappings();
    EXPECT_EQ(program->getRemovedKeyMappings()->getCount(), 0) << "a stopped instrument holds nothing back";
    // Key 64's mapping carries whatever tempo the instrument was left with after the last host
    // change.
    const double tempo = instrument->getTempo();
    EXPECT_DOUBLE_EQ(program->getKeyMapping(64)->getTempo(), tempo);
}

} // namespace FENNIC_TEST_UNIT
