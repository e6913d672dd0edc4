// Melodies in binary object archives: arrangements and soundbanks hold melodies written by
// every version since the first, and archives from outside may hold anything.
#include "Common/Model/Melody/TRMelody.h"

#include "../Notes/TRNoteTestSupport.h"
#include "../Time/WBBezierTestSupport.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

/** What a hand-written melody archive holds besides null objects. */
struct MelodyValues {
    int32_t preset = 2;
    int32_t mode = 0;
    float samplePosition = 88200.0f;
    double adaption = 0.75;
    // An object number written into the name slot: 0 stands for a null object, while 2 makes the
    // name refer to a second object in the archive.
    int32_t name = 0;
    int32_t channel = 9;
    int32_t bendRange = 5;
    float startEnvelope = 0.4f;
    bool tonal = true;
    float referenceFrequency = 440.0f;
    bool nameIsInitial = true;
};

// Written into every slot that a version's reader discards; no getter in the version test is
// expected to return it.
constexpr float kDropped = 99.0f;

// Lays out the melody's values in the order version v wrote them. Each condition marks a field
// that only some versions have, and object references are written as their numbers. A condition
// that is off by one version shifts every later value, which shows up in the fields read last.
void writeMelody(QFTypedStream* s, int32_t v, const MelodyValues& m)
{
    auto object = [&](int32_t number) { s->writeInt(number); };
    auto flag = [&](bool value) { writeFlags(s, { value }); };
    if (v >= 9)
        object(0);
    object(0);
    if (v < 12)
        object(0);
    object(m.name);
    if (v < 6)
        object(0);
    object(0);
    if (v >= 5 && v <= 11)
        object(0);
    if (v < 8)
        flag(true);
    if (v < 13)
        s->writeInt(m.preset);
    for (int32_t i = 0; v < 11 && i < 3; i++)
        s->writeFloat(kDropped);
    // Only before version 3 is a sample position stored; the version test expects a legacy start
    // of 2.0 from the 88200 written here, and 0 from version 3 on.
    if (v < 3)
        s->writeFloat(m.samplePosition);
    if (v < 8) {
        s->writeFloat(kDropped);
        s->writeFloat(kDropped);
        flag(true);
    }
    if (v < 6)
        flag(true);
    // From version 12 the adaption is a double, followed by a dropped double in versions 12 and
    // 13. From versions 2 to 11 it is a float, so version 1 has none and reads back as 1.0.
    if (v >= 12) {
        s->writeDouble(m.adaption);
        if (v < 14)
            s->writeDouble(kDropped);
    } else {
        if (v >= 2)
            s->writeFloat(static_cast<float>(m.adaption));
        if (v >= 7)
            s->writeFloat(kDropped);
    }
    // The mode is an int from version 10 to 12, and a flag from 4 to 9 that is set only for mode
    // 2; versions before 4 and from 13 on store no mode.
    if (v < 13) {
        if (v >= 10)
            s->writeInt(m.mode);
        else if (v >= 4)
            flag(m.mode == 2);
    }
    if (v >= 15)
        object(0);
    // The first of these floats comes back as the pitch ratio, 1.5, from version 16 on.
    if (v >= 16) {
        s->writeFloat(1.5f);
        s->writeFloat(0.5f);
    }
    // This cleared flag is what makes takesGlobalOffsets false from version 19 on.
    if (v >= 19)
        flag(false);
    // From version 17: a set flag, the channel, object slots that grow at versions 18 and 20, and
    // runs of values ending in the start envelope factor. The channel, the bend range and that
    // factor are the values checked.
    if (v >= 17) {
        flag(true);
        s->writeInt(m.channel);
        object(0);
        if (v >= 18)
            object(0);
        if (v >= 20)
            object(0);
        for (float value : { 0.1f, 0.9f, 0.6f })
            s->writeFloat(value);
        flag(true);
        s->writeInt(1);
        s->writeInt(m.bendRange);
        flag(true);
        s->writeInt(7);
        for (float value : { 0.2f, 0.8f, 0.7f, m.startEnvelope })
            s->writeFloat(value);
    }
    if (v >= 21)
        flag(m.tonal);
    if (v >= 22)
        s->writeFloat(m.referenceFrequency);
    if (v >= 23)
        flag(m.nameIsInitial);
}

// An archive whose class table holds TRMelody at the given version and whose body is one melody.
QFData* melodyArchive(int32_t version, const MelodyValues& values = MelodyValues())
{
    return handWrittenArchive({ { "TRMelody", version } }, { 1 }, [&](QFTypedStream* stream) { writeMelody(stream, version, values); });
}

QFData* encode(QFObject* root)
{
    return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root);
}

bool sameBytes(QFData* a, QFData* b)
{
    // False when either side is null; otherwise the lengths must match before memcmp compares the
    // bytes.
    return a && b && a->getLength() == b->getLength() && std::memcmp(a->bytes(), b->bytes(), a->getLength()) == 0;
}

class TRMelodyArchiveTest : public TRNoteFixture {
protected:
    // One object of each class is made, asked for its class description and released before any
    // archive is decoded.
    void SetUp() override
    {
        TRNoteFixture::SetUp();
        registerBezierClasses();
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>());
        QFScopedRelease<TRWaveSegment> segment(QFNew<TRWaveSegment>());
        QFScopedRelease<TRMelody> plain(QFNew<TRMelody>());
        (void)note->getClassDescription();
        (void)segment->getClassDescription();
        (void)plain->getClassDescription();
    }
    void TearDown() override
    {
        // Drains the shared recompute lists so that nothing one test queued is left over for the
        // next.
        TRMelody::processPendingRecomputations();
        TRNoteFixture::TearDown();
    }
    TRMelody* decode(QFData* data)
    {
        // The unarchiver is kept in the fixture so a test can read its error after a decode fails.
        unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        return dynamic_cast<TRMelody*>(unarchiver->getRootObjectForData(data));
    }

    QFUnarchiver* unarchiver = nullptr;
};

} // namespace

TEST_F(TRMelodyArchiveTest, EveryVersionReadsToTheEndOfItsValues)
{
    // Walks every version from 1 to the current one. Each expected value switches from its default
    // to the written value exactly at the version that added the field, so a misread earlier field
    // would show here.
    for (int32_t v = 1; v <= TRMelody::kArchiveVersion; v++) {
        SCOPED_TRACE(v);
        TRMelody* decoded = decode(melodyArchive(v));
        ASSERT_NE(decoded, nullptr);
        EXPECT_NEAR(decoded->getPlayTempoAdaption(), v >= 2 ? 0.75 : 1.0, 1e-9);
        EXPECT_EQ(decoded->getMidiSendChannel(), v >= 17 ? 9 : 0);
        EXPECT_EQ(decoded->getPitchBendRange(), v >= 17 ? 5 : 2);
        EXPECT_FLOAT_EQ(decoded->getStartEnvelopeFactor(), v >= 17 ? 0.4f : 0.3f);
        EXPECT_EQ(decoded->getPitchRatio(), v >= 16 ? 1.5f : 1.0f);
        EXPECT_EQ(decoded->takesGlobalOffsets(), v < 19);
        EXPECT_EQ(decoded->notesHaveTonalMeaning(), v >= 21);
        EXPECT_EQ(decoded->getReferenceFrequency(), v >= 22 ? 440.0f : 130.8128f);
        EXPECT_EQ(decoded->isMelodyNameInitial(), v >= 23);
        // Legacy play parameters exist only for versions before 13, the last version to store a
        // preset.
        EXPECT_EQ(decoded->getLegacyPlayParameters() != nullptr, v < 13);
        EXPECT_NEAR(decoded->getLegacyStart(), v < 3 ? 2.0 : 0.0, 1e-9);
    }
}

TEST_F(TRMelodyArchiveTest, OldPlayPresetsBecomeTheParametersOfTheirType)
{
    struct Case {
        int32_t version;
        int32_t preset;
        int32_t mode;
        int32_t type;
        int32_t mask;
    };
    // Preset 2 with a mode other than 2 is type 4; before version 7 the preset counts from 0;
    // before version 4 the mode is 2, from 4 to 9 a flag.
    for (const Case& c : { Case { 12, 2, 0, 4, 0 }, Case { 6, 1, 0, 4, 0 }, Case { 12, 2, 2, 2, 2 }, Case { 3, 1, 0, 2, 2 },
                           Case { 10, 3, 1, 3, 1 } }) {
        SCOPED_TRACE(c.version);
        MelodyValues values;
        values.preset = c.preset;
        values.mode = c.mode;
        TRMelody* decoded = decode(melodyArchive(c.version, values));
        ASSERT_NE(decoded, nullptr);
        // In every case the expected change mask equals the mode the reader sees: 0 or 1 as
        // written, 2 when a flag from versions 4 to 9 is set, and 2 for versions before 4.
        TRPlayAlgorithmParams* expected = TRPlayAlgorithmParams::createForType(c.type);
        expected->setChangeMask(c.mask);
        // The parameters are compared through their archived bytes.
        EXPECT_TRUE(sameBytes(encode(decoded->getLegacyPlayParameters()), encode(expected)));
    }
}

TEST_F(TRMelodyArchiveTest, NewerVersionsAndObjectsOfOtherClassesAreRefused)
{
    // A version one past the current one must fail and leave an error on the unarchiver.
    EXPECT_EQ(decode(melodyArchive(TRMelody::kArchiveVersion + 1)), nullptr);
    EXPECT_NE(unarchiver->getError(), nullptr);
    // A second melody in the name's place.
    MelodyValues values;
    values.name = 2;
    QFData* data = handWrittenArchive({ { "TRMelody", 23 } }, { 1, 1 }, [&](QFTypedStream* stream) {
        writeMelody(stream, 23, values);
        writeMelody(stream, 23, MelodyValues());
    });
    // The name slot refers to another melody, so the whole decode fails with an error instead of
    // returning a melody.
    EXPECT_EQ(decode(data), nullptr);
    EXPECT_NE(unarchiver->getError(), nullptr);
}

/** The bytes of a value of the typed stream: its tag, then the payload big-endian. */
template <class Value>
std::string typedBytes(char tag, Value value)
{
    unsigned char raw[sizeof(Value)];
    std::memcpy(raw, &value, sizeof(Value));
    std::string bytes(1, tag);
    // After the tag, appends the value's bytes from the last in memory to the first.
    for (size_t i = sizeof(Value); i > 0; i--)
        bytes.push_back(static_cast<char>(raw[i - 1]));
    return bytes;
}

/** The archive of the melody as version 20 wrote it: the class table says 20 and the three
 *  values that version lacked (tonal meaning, reference frequency, name is initial) are gone. */
QFData* asVersionTwenty(QFData* data)
{
    std::string bytes(static_cast<const char*>(data->bytes()), data->getLength());
    // The class-table entry as the archiver writes it: version 23, then '*', the int 8 (the length
    // of "TRMelody"), then the name. The first 5 bytes, the tag and the int, are the version.
    const std::string version = typedBytes<int32_t>('i', 23) + "*" + typedBytes<int32_t>('i', 8) + "TRMelody";
    const size_t at = bytes.find(version);
    EXPECT_NE(at, std::string::npos);
    bytes.replace(at, 5, typedBytes<int32_t>('i', 20));
    // The three newest values as written for this melody: an unset flag, the default reference
    // frequency 130.8128, and another unset flag; the first such run is erased.
    const std::string tail = "cN" + typedBytes<float>('f', 130.8128f) + "cN";
    const size_t end = bytes.find(tail);
    EXPECT_NE(end, std::string::npos);
    bytes.erase(end, tail.size());
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Before version 21, tonal meaning is derived while reading: only a detected wave with melodic
// separation gives tonal notes, and tookDetectedNotes follows whether the wave was detected.
TEST_F(TRMelodyArchiveTest, BeforeVersionTwentyOneTonalMeaningFollowsTheFirstNotesWave)
{
    QFScratchFolder folder;
    // An empty file is enough for the path to exist; the pool then maps that path to the wave the
    // segment names.
    writeWholeFile(folder / "take.wav", "");
    QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "take.wav").c_str()));
    TRSourceWave* wave = makeDetectedWave(10.0);
    wave->setSoundFilePath(path);
    TRSourceWavePool::getDefaultPool()->addSourceWave(wave, path, nullptr);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 2.0 } });
    melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);
    struct Case {
        int32_t separation;
        bool detected;
        bool tonal;
    };
    for (const Case& c : { Case { TRDetectSoundfileParameters::kMelodicSeparation, true, true },
                           Case { TRDetectSoundfileParameters::kPercussiveSeparation, true, false },
                           Case { TRDetectSoundfileParameters::kMelodicSeparation, false, false } }) {
        SCOPED_TRACE(c.separation);
        wave->getDetectSoundfileParameters()->setNoteSeparationMode(c.separation);
        wave->setDetected(c.detected);
        TRMelody* decoded = decode(asVersionTwenty(encode(melody)));
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->notesHaveTonalMeaning(), c.tonal);
        EXPECT_EQ(decoded->tookDetectedNotes(), c.detected);
    }
    // The default pool is shared, so the wave is closed before the test ends.
    TRSourceWavePool::getDefaultPool()->closeSourceWave(wave);
}

TEST_F(TRMelodyArchiveTest, AMelodyComesBackWithItsNotesAndSegmentsNamingItAndArchivesAlike)
{
    // The segment names its wave by the sound file's path, which the pool resolves to the open wave.
    QFScratchFolder folder;
    writeWholeFile(folder / "take.wav", "");
    QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString((folder / "take.wav").c_str()));
    TRSourceWave* wave = makeDetectedWave(10.0);
    wave->setSoundFilePath(path);
    TRSourceWavePool::getDefaultPool()->addSourceWave(wave, path, nullptr);
    TRWaveSegment* segment = makeSegment(melody, wave, { { 1.0, 2.0 }, { 2.0, 3.0 } });
    melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);
    melody->setInitialMelodyName(QFSTR("Lead"));
    melody->_setPitchBendRange(7);
    melody->setMidiSendPortIdentifier(QFSTR("Port A"));
    melody->_setFormantRatio(0.8f);
    // This first encoding is the reference that the decoded melody must reproduce byte for byte.
    QFData* first = encode(melody);
    ASSERT_NE(first, nullptr);
    TRMelody* decoded = decode(first);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(std::string(decoded->getMelodyName()->getCString()), "Lead");
    EXPECT_TRUE(decoded->isMelodyNameInitial());
    EXPECT_EQ(decoded->getPitchBendRange(), 7);
    EXPECT_EQ(std::string(decoded->getMidiSendPortIdentifier()->getCString()), "Port A");
    EXPECT_EQ(decoded->getFormantRatio(), 0.8f);
    ASSERT_EQ(decoded->getMelodyNotes()->getCount(), 2);
    // Each note and the segment must point back to the decoded melody, not to the one that was
    // encoded.
    for (int32_t i = 0; i < 2; i++)
        EXPECT_EQ(noteAt(decoded->getMelodyNotes(), i)->getMelody(), decoded);
    ASSERT_EQ(decoded->getAllWaveSegments()->getCount(), 1);
    EXPECT_EQ(static_cast<TRWaveSegment*>(decoded->getAllWaveSegments()->getObjectAtIndex(0))->getMelody(), decoded);
    EXPECT_TRUE(sameBytes(encode(decoded), first));
    TRSourceWavePool::getDefaultPool()->closeSourceWave(wave);
}

} // namespace FENNIC_TEST_UNIT
