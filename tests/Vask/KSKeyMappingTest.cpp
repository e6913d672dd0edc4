/*
 * Covers the KSKeyMapping model: the defaults of a new mapping, decoding streams of every class
 * version, refusing out-of-range values, a round trip through the archiver, the formant and tempo
 * derivations, the output channel read from a title, putting the phrase on the transport, and
 * copying settings. Streams come from KSStreamOfKeyMappingImage in the support header, so a test
 * can write fields older versions lacked or values no writer would produce. They are read back
 * through decodedKeyMapping. Loops create a QFAutoreleasePoolScope per case, so each case's
 * autoreleased objects are released before the next case starts.
 */
#include "Vask/KSKeyMapping.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "Vask/KSProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "KSKeyMappingTestSupport.h"
#include "KSTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

/** The decoded key mapping of the stream, or null; the failure's reason when asked. */
KSKeyMapping* decodedKeyMapping(QFData* data, std::string* failure = nullptr)
{
    // Classes are registered before unarchiving so the class names found in the stream can be
    // resolved to classes.
    KSInstrument::registerClasses();
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    QFObject* root = nullptr;
    // The decode runs inside capturedLog, as it does for streams these tests expect to be refused.
    capturedLog([&] { root = unarchiver->getRootObjectForData(data); });
    if (failure) {
        // The unarchiver's error is read as a QFException for its reason. No error, or an error
        // without a reason, leaves failure empty, which OutOfRangeValuesFailTheRun counts as a
        // failed expectation.
        auto* error = static_cast<QFException*>(unarchiver->getError());
        *failure = error && error->getReason() ? error->getReason()->getCString() : "";
    }
    // A root of any other class yields null, the same as a failed decode, so callers only need to
    // test for null.
    return root && root->isKindOfClassWithName(QFSTR("KSKeyMapping")) ? static_cast<KSKeyMapping*>(root) : nullptr;
}

// Archives the mapping as the root object of a fresh archiver; decodedKeyMapping reads the
// returned data back.
QFData* archivedKeyMapping(KSKeyMapping* mapping)
{
    return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(mapping);
}

} // namespace

// A tempo of 120 over the base tempo of 120 is why the ratio starts at 1. The time manager must
// exist and must not be the one getDefaultManager returns, so each mapping carries its own
// transport.
TEST(KSKeyMapping, ANewMappingHasItsDefaultsAndATransportOfItsOwn)
{
    auto* mapping = QFAutorelease(QFNew<KSKeyMapping>());
    EXPECT_EQ(mapping->getArrangement(), nullptr);
    EXPECT_EQ(mapping->getVolume(), 1.0f);
    EXPECT_EQ(mapping->getPanorama(), 0.0f);
    EXPECT_EQ(mapping->getTempoRatio(), 1.0);
    EXPECT_EQ(mapping->getTempo(), 120.0);
    EXPECT_EQ(mapping->getOutputChannel(), 0);
    EXPECT_EQ(mapping->getStartTime()->getSongTime(), 0.0);
    ASSERT_NE(mapping->getTimeManager(), nullptr);
    EXPECT_NE(mapping->getTimeManager(), QFAudioTimeManager::getDefaultManager());
    EXPECT_EQ(mapping->getInstrument(), nullptr);
}

TEST(KSKeyMapping, EveryVersionDecodesWithDefaultsForWhatItLacks)
{
    // The values the decoded mapping should hold: what a stream of that version carries, else the
    // reader's defaults.
    struct Case {
        int32_t version;
        double tempoRatio;
        float quantize;
        float formantOffset;
        int32_t transpose;
        int32_t output;
    };
    // Written with tempo ratio 1.5, quantize 0.25, formant offset -0.5, transpose 3, output 4.
    const Case cases[] = {
        { 0, 1.0, 0.0f, 0.0f, 0, 0 },   { 1, 1.5, 0.0f, 0.0f, 0, 0 },    { 2, 1.5, 0.25f, -0.5f, 0, 0 },
        { 3, 1.5, 0.25f, -0.5f, 3, 0 }, { 4, 1.5, 0.25f, -0.5f, 3, 4 }, { 7, 1.5, 0.25f, -0.5f, 3, 4 },
    };
    // Versions 1 to 4 each add fields: tempo ratio, then quantize and formant, then transpose,
    // then output. Version 7 writes the same fields as 4, because the writer's branches stop at 4,
    // and it is expected to decode like 4.
    for (const Case& c : cases) {
        QFAutoreleasePoolScope pool;
        KSKeyMappingImage image;
        image.version = c.version;
        image.key = 61;
        image.volume = 0.5f;
        image.panorama = -0.25f;
        image.startTime = 2.5;
        image.title = QFSTR("Phrase");
        image.tempoRatio = 1.5;
        image.quantizeRatio = 0.25f;
        image.formantOffset = -0.5f;
        image.transposeOffset = 3;
        image.outputChannel = 4;
        // Every value is set whatever the version; the writer drops the ones the version lacks, so
        // the decoded defaults show what the reader fills in.
        KSKeyMapping* mapping = decodedKeyMapping(KSStreamOfKeyMappingImage(image));
        ASSERT_NE(mapping, nullptr) << "version " << c.version;
        EXPECT_EQ(mapping->getKey(), 61);
        EXPECT_EQ(mapping->getVolume(), 0.5f);
        EXPECT_EQ(mapping->getPanorama(), -0.25f);
        EXPECT_EQ(mapping->getStartTime()->getSongTime(), 2.5);
        EXPECT_STREQ(mapping->getTitle()->getCString(), "Phrase");
        EXPECT_EQ(mapping->getTempoRatio(), c.tempoRatio) << "version " << c.version;
        EXPECT_EQ(mapping->getQuantizeRatio(), c.quantize) << "version " << c.version;
        EXPECT_EQ(mapping->getFormantOffset(), c.formantOffset) << "version " << c.version;
        EXPECT_EQ(mapping->getTransposeOffset(), c.transpose) << "version " << c.version;
        EXPECT_EQ(mapping->getOutputChannel(), c.output) << "version " << c.version;
        // The stream's program reference is null, so the decoded mapping belongs to no program.
        EXPECT_EQ(mapping->getProgram(), nullptr);
    }
}

// Each case spoils one value of an otherwise default image. Decoding must then return null and
// leave a non-empty reason.
TEST(KSKeyMapping, OutOfRangeValuesFailTheRun)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        // NaN and infinity are passed in as arguments because only captureless lambdas convert to
        // this function pointer type, so they cannot capture the locals.
        void (*spoil)(KSKeyMappingImage&, double nan, double infinity);
    };
    const Case cases[] = {
        { "key -1", [](KSKeyMappingImage& i, double, double) { i.key = -1; } },
        { "key 128", [](KSKeyMappingImage& i, double, double) { i.key = 128; } },
        { "output -2", [](KSKeyMappingImage& i, double, double) { i.outputChannel = -2; } },
        { "tempo ratio 0", [](KSKeyMappingImage& i, double, double) { i.tempoRatio = 0.0; } },
        { "tempo ratio -1", [](KSKeyMappingImage& i, double, double) { i.tempoRatio = -1.0; } },
        { "tempo ratio NaN", [](KSKeyMappingImage& i, double n, double) { i.tempoRatio = n; } },
        { "tempo ratio infinite", [](KSKeyMappingImage& i, double, double f) { i.tempoRatio = f; } },
        { "volume NaN", [](KSKeyMappingImage& i, double n, double) { i.volume = static_cast<float>(n); } },
        { "panorama 3", [](KSKeyMappingImage& i, double, double) { i.panorama = 3.0f; } },
        { "start infinite", [](KSKeyMappingImage& i, double, double f) { i.startTime = f; } },
        { "transpose 9000", [](KSKeyMappingImage& i, double, double) { i.transposeOffset = 9000; } },
        { "a number for the arrangement", [](KSKeyMappingImage& i, double, double) { i.arrangement = QFNumber::createWithInt(1); } },
        { "a number for the title", [](KSKeyMappingImage& i, double, double) { i.title = QFNumber::createWithInt(1); } },
    };
    for (const Case& c : cases) {
        QFAutoreleasePoolScope pool;
        KSKeyMappingImage image;
        c.spoil(image, nan, infinity);
        std::string failure;
        EXPECT_EQ(decodedKeyMapping(KSStreamOfKeyMappingImage(image), &failure), nullptr) << c.what;
        EXPECT_FALSE(failure.empty()) << c.what;
    }
}

// The mapping is taken from key 64 of a program and archived alone. Its program is written only as
// a reference, so the copy belongs to no program but keeps the key and every value.
TEST(KSKeyMapping, AMappingWrittenAloneRoundTripsWithItsPhraseAndNoProgram)
{
    auto* program = QFAutorelease(QFNew<KSProgram>());
    program->setArrangementForKey(KSMakePhrase(1.25, 2), 64);
    // getKeyMapping returns the mapping the program made when the phrase was set on that key.
    KSKeyMapping* mapping = program->getKeyMapping(64);
    mapping->setVolume(0.75f);
    mapping->setPanorama(0.5f);
    mapping->setOutputChannel(6);
    mapping->setFormantOffset(0.125f);

    QFData* written = archivedKeyMapping(mapping);
    KSKeyMapping* copy = decodedKeyMapping(written);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getProgram(), nullptr) << "a key-mapping file names no program";
    EXPECT_EQ(copy->getKey(), 64);
    EXPECT_EQ(copy->getVolume(), 0.75f);
    EXPECT_EQ(copy->getPanorama(), 0.5f);
    EXPECT_EQ(copy->getOutputChannel(), 6);
    EXPECT_EQ(copy->getFormantOffset(), 0.125f);
    // Transpose 2 is never set on the mapping; it is read from the phrase's settings, where
    // KSMakePhrase stored it.
    EXPECT_EQ(copy->getTransposeOffset(), 2);
    // 1.25 is the phrase's play tempo taken at tempo 120 over base tempo 120.
    EXPECT_DOUBLE_EQ(copy->getTempoRatio(), 1.25);
    ASSERT_NE(copy->getArrangement(), nullptr);
    EXPECT_EQ(copy->getArrangement()->getTrackCount(), 1);
    // The play range 1 to 3 s comes from KSMakePhrase and survives the archive.
    EXPECT_EQ(copy->getArrangement()->getPlayRangeStartTime(), 1.0);
    EXPECT_EQ(copy->getArrangement()->getPlayRangeEndTime(), 3.0);
}

TEST(KSKeyMapping, TheFormantFollowsPitchTransposeAndOffset)
{
    struct Case {
        float pitchOctaves;
        int32_t transpose;
        float up;
        float down;
        float offset;
        float octavesOfFormant;
    };
    // Formant octaves are (pitch + transpose / 12) times the up ratio when that sum is positive,
    // else the down ratio, plus the offset. Example, row 5: (1 + 5/12) × 0.5 − 0.5 ≈ 0.208
    // octaves, a formant factor of about 1.155. The pitch factor is 2^pitch alone, without the
    // transpose.
    const Case cases[] = {
        { 1.0f, 0, 0.5f, 0.0f, 0.0f, 0.5f },
        { -1.0f, 0, 0.0f, 0.25f, 0.0f, -0.25f },
        { 0.0f, 0, 0.5f, 0.25f, 0.0f, 0.0f },
        { 0.0f, 5, 1.0f, 0.0f, 0.0f, 5.0f / 12.0f },
        { 1.0f, 5, 0.5f, 0.0f, -0.5f, (1.0f + 5.0f / 12.0f) * 0.5f - 0.5f },
        { -1.0f, 0, 1.0f, 0.5f, 1.0f, -0.5f + 1.0f },
    };
    for (const Case& c : cases) {
        QFAutoreleasePoolScope pool;
        auto* mapping = QFAutorelease(QFNew<KSKeyMapping>());
        // The transpose offset is read from the phrase's settings when the phrase is set.
        mapping->setArrangement(KSMakePhrase(1.0, c.transpose));
        EXPECT_EQ(mapping->getTransposeOffset(), c.transpose);
        mapping->setFormantFollowRatios(c.up, c.down);
        mapping->setFormantOffset(c.offset);
        mapping->setPitchShift(c.pitchOctaves);
        EXPECT_NEAR(mapping->getPitchShift(), c.pitchOctaves, 1e-6f);
        EXPECT_NEAR(mapping->getArrangement()->getPitch(), std::exp2(c.pitchOctaves), 1e-6f);
        EXPECT_NEAR(mapping->getArrangement()->getFormant(), std::exp2(c.octavesOfFormant), 1e-5f)
            << "pitch " << c.pitchOctaves << " transpose " << c.transpose << " offset " << c.offset;
    }
}

// Without a phrase, pitch shift, cycle and the two preparation calls leave everything unchanged:
// the pitch shift reads 0 and the transport gets no cycle.
TEST(KSKeyMapping, WithoutPhraseThePhraseOperationsChangeNothing)
{
    auto* mapping = QFAutorelease(QFNew<KSKeyMapping>());
    mapping->setPitchShift(1.0f);
    mapping->setCycleStart(1.0);
    mapping->setCycleEnd(2.0);
    mapping->preparePlayback();
    mapping->prepareTrackProcessors();
    EXPECT_EQ(mapping->getPitchShift(), 0.0f);
    EXPECT_EQ(mapping->getTimeManager()->getCycleStart(), nullptr);
    mapping->setArrangement(KSMakePhrase());
    mapping->setTitle(QFSTR("Old"));
    // Removing the phrase also clears the title set while it was present, and both formant follow
    // ratios then read 0.
    mapping->setArrangement(nullptr);
    EXPECT_EQ(mapping->getTitle(), nullptr);
    EXPECT_EQ(mapping->getFormantUpRatio(), 0.0f);
    EXPECT_EQ(mapping->getFormantDownRatio(), 0.0f);
}

// The channel is the title's first number minus 1: "3-4" gives 2 and "15-16" gives 14. "0-1" would
// give −1, and a title without a number gives nothing, so the channel set before (7) stays.
TEST(KSKeyMapping, TheOutputChannelComesFromTheTitlesFirstNumber)
{
    const struct {
        const char* title;
        int32_t channel;
    } cases[] = { { "3-4", 2 }, { "1-2", 0 }, { "15-16", 14 }, { "Drums", 7 }, { "0-1", 7 }, { "", 7 } };
    for (const auto& c : cases) {
        QFAutoreleasePoolScope pool;
        auto* mapping = QFAutorelease(QFNew<KSKeyMapping>());
        mapping->setOutputChannel(7);
        mapping->setOutputFromTitle(QFString::createWithCString(c.title));
        EXPECT_EQ(mapping->getOutputChannel(), c.channel) << '"' << c.title << '"';
    }
}

// Play tempo = tempo / base tempo × tempo ratio: 90/120 × 1.5 = 1.125, then 240/120 × 1.5 = 3,
// then 240/120 × 0.5 = 1.
TEST(KSKeyMapping, ThePlayTempoIsTempoOverBaseTempoTimesTheRatio)
{
    auto* mapping = QFAutorelease(QFNew<KSKeyMapping>());
    mapping->setArrangement(KSMakePhrase(1.5));
    EXPECT_DOUBLE_EQ(mapping->getTempoRatio(), 1.5) << "taken from the phrase's play tempo at 120";
    EXPECT_EQ(mapping->getBaseTempo(), 120.0);
    mapping->setTempo(90.0);
    EXPECT_DOUBLE_EQ(mapping->getArrangement()->getPlayTempo(), 90.0 / 120.0 * 1.5);
    mapping->followHostTempo(240.0);
    EXPECT_EQ(mapping->getTempo(), 240.0);
    EXPECT_DOUBLE_EQ(mapping->getArrangement()->getPlayTempo(), 240.0 / 120.0 * 1.5);
    mapping->setTempoRatio(0.5);
    EXPECT_DOUBLE_EQ(mapping->getArrangement()->getPlayTempo(), 240.0 / 120.0 * 0.5);
    // Zero, negative, NaN and infinite values are refused by all three setters. Tempo stays 240
    // and the ratio stays 0.5, so the play tempo stays 240/120 × 0.5 = 1.
    for (double refused : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        mapping->setTempo(refused);
        mapping->followHostTempo(refused);
        mapping->setTempoRatio(refused);
    }
    EXPECT_EQ(mapping->getTempo(), 240.0);
    EXPECT_EQ(mapping->getTempoRatio(), 0.5);
    EXPECT_DOUBLE_EQ(mapping->getArrangement()->getPlayTempo(), 1.0);
}

// Setting the phrase puts its play range 1 to 3 s on the transport as the cycle, disabled because
// the phrase's loop is off. The play range start stays at 0.
TEST(KSKeyMapping, PreparationPutsThePhrasesPlayRangeAndLoopOnTheTransport)
{
    auto* mapping = QFAutorelease(QFNew<KSKeyMapping>());
    TRArrangement* phrase = KSMakePhrase();
    phrase->setLoopState(false);
    mapping->setArrangement(phrase);
    QFAudioTimeManager* transport = mapping->getTimeManager();
    ASSERT_NE(transport->getCycleStart(), nullptr);
    EXPECT_EQ(transport->getCycleStart()->getSongTime(), 1.0);
    EXPECT_EQ(transport->getCycleEnd()->getSongTime(), 3.0);
    EXPECT_FALSE(transport->isCycleEnabled());
    ASSERT_NE(transport->getPlayRangeStart(), nullptr);
    EXPECT_EQ(transport->getPlayRangeStart()->getSongTime(), 0.0);

    // Cycle edits go both to the phrase's play range and to the transport's cycle.
    mapping->setCycleEnd(2.5);
    mapping->setCycleStart(0.5);
    EXPECT_EQ(phrase->getPlayRangeStartTime(), 0.5);
    EXPECT_EQ(phrase->getPlayRangeEndTime(), 2.5);
    EXPECT_EQ(transport->getCycleStart()->getSongTime(), 0.5);
    EXPECT_EQ(transport->getCycleEnd()->getSongTime(), 2.5);
}

// The target keeps its own phrase but takes each value checked below. Its tempo ratio becomes the
// source's 2.0 rather than the 1.0 of its own phrase, giving a play tempo of 150/120 × 2 = 2.5.
TEST(KSKeyMapping, TakingSettingsCopiesWhatTheEditorCarriesOver)
{
    auto* source = QFAutorelease(QFNew<KSKeyMapping>());
    source->setArrangement(KSMakePhrase(2.0));
    source->setVolume(0.25f);
    source->setPanorama(-0.75f);
    source->setOutputChannel(10);
    source->setTempo(150.0);
    source->getStartTime()->setSongTime(0.75);
    source->setCycleStart(1.5);
    source->setCycleEnd(2.75);
    source->setFormantOffset(-0.25f);
    source->setPitchShift(0.5f);

    auto* target = QFAutorelease(QFNew<KSKeyMapping>());
    target->setArrangement(KSMakePhrase());
    target->takeSettingsFrom(source);
    EXPECT_EQ(target->getVolume(), 0.25f);
    EXPECT_EQ(target->getPanorama(), -0.75f);
    EXPECT_EQ(target->getOutputChannel(), 10);
    EXPECT_EQ(target->getTempo(), 150.0);
    EXPECT_EQ(target->getStartTime()->getSongTime(), 0.75);
    EXPECT_EQ(target->getTimeManager()->getCycleStart()->getSongTime(), 1.5);
    EXPECT_EQ(target->getTimeManager()->getCycleEnd()->getSongTime(), 2.75);
    EXPECT_EQ(target->getFormantOffset(), -0.25f);
    EXPECT_NEAR(target->getPitchShift(), 0.5f, 1e-6f);
    EXPECT_DOUBLE_EQ(target->getTempoRatio(), 2.0);
    EXPECT_DOUBLE_EQ(target->getArrangement()->getPlayTempo(), 150.0 / 120.0 * 2.0);
}

} // namespace FENNIC_TEST_UNIT
