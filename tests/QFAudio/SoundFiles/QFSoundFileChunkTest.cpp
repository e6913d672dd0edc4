/*
 * Tests the sound-file chunk factories and classes: loop chunks built from WAVE acid bytes or AIFF
 * basc bytes, instrument chunks built from raw bytes or from values, the text each one describes
 * itself with, writing to memory files, archiving and registering classes by name. Helpers put
 * fields into fixed-size byte blocks in little- or big-endian order, wrap them in QFData and
 * compare a chunk's object description with an expected string. The writing fixture pads a fresh
 * memory file up to a start position, so tests can check how a chunk lands on even and odd
 * positions and can read back only the bytes that chunk wrote.
 */
#include "QFAudio/SoundFiles/QFSoundFileChunk.h"

#include "QFAudio/SoundFiles/QFSoundFileInstrumentChunk.h"
#include "QFAudio/SoundFiles/QFSoundFileTimeAndScaleChunk.h"
#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Format codes passed to the factories and to writeToFile; the tests expect other codes such as 1
// or 4 to be refused.
constexpr int32_t kWAVE = 2;
constexpr int32_t kAIFF = 3;

// The vector's size is narrowed to int32_t for the QFData length.
QFData* dataOf(const std::vector<uint8_t>& bytes)
{
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::vector<uint8_t> bytesOf(QFData* data)
{
    // The byte pointer is only used between lockBytes and unlockBytes, so the vector copy is taken
    // while the lock is held.
    data->lockBytes();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> copy(bytes, bytes + data->getLength());
    data->unlockBytes();
    return copy;
}

// Writes the low `size` bytes of value, least significant first; for example putLE(b, 4, 60, 2)
// sets b[4] = 60 and b[5] = 0.
void putLE(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int32_t size)
{
    for (int32_t i = 0; i < size; i++)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes the low `size` bytes of value, most significant first; for example putBE(b, 4, 20, 4)
// sets b[4..7] to 0, 0, 0, 20.
void putBE(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int32_t size)
{
    for (int32_t i = 0; i < size; i++)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

// Builds a 24-byte little-endian acid block with flags at 0, root note at 4, beats at 12,
// denominator at 16, numerator at 18 and fixed four-byte values at 8 and 20; the tests show 23 and
// 25 bytes are refused.
std::vector<uint8_t> acid(uint32_t flags, int16_t root, int16_t numerator, int16_t denominator, int32_t beats)
{
    std::vector<uint8_t> bytes(24, 0);
    putLE(bytes, 0, flags, 4);
    // The int16_t arguments go through uint16_t so a negative value keeps only its low 16 bits and
    // does not sign-extend into the upper half of the word.
    putLE(bytes, 4, static_cast<uint16_t>(root), 2);
    putLE(bytes, 8, 0x3F800000, 4);
    putLE(bytes, 12, static_cast<uint32_t>(beats), 4);
    putLE(bytes, 16, static_cast<uint16_t>(denominator), 2);
    putLE(bytes, 18, static_cast<uint16_t>(numerator), 2);
    putLE(bytes, 20, 0x42F00000, 4); // 120.0
    return bytes;
}

// Builds an 84-byte big-endian basc block: the word 1, then beats, root, scale type, numerator,
// denominator and loop type, with the rest left zero; a block of 85 bytes is refused.
std::vector<uint8_t> basc(int32_t beats, int16_t root, int16_t scaleType, int16_t numerator, int16_t denominator, int16_t loopType)
{
    std::vector<uint8_t> bytes(84, 0);
    putBE(bytes, 0, 1, 4);
    putBE(bytes, 4, static_cast<uint32_t>(beats), 4);
    putBE(bytes, 8, static_cast<uint16_t>(root), 2);
    putBE(bytes, 10, static_cast<uint16_t>(scaleType), 2);
    putBE(bytes, 12, static_cast<uint16_t>(numerator), 2);
    putBE(bytes, 14, static_cast<uint16_t>(denominator), 2);
    putBE(bytes, 16, static_cast<uint16_t>(loopType), 2);
    return bytes;
}

// Returns "none" for null, so a failed factory shows up as a readable mismatch in an EXPECT placed
// before the ASSERT.
std::string describe(QFObject* object)
{
    return object ? object->getObjectDescription()->getCString() : "none";
}

// A memory file positioned at `position`, in the byte order of the format.
class QFSoundFileChunkWriting : public testing::Test {
protected:
    // Each call replaces _data, so written() only reads back the file from the latest fileAt;
    // setSwapsBytes picks the format's byte order, and the zero bytes move the chunk's start to
    // `position`.
    QFFile* fileAt(int32_t position, bool bigEndian)
    {
        _data = QFAutorelease(QFNew<QFData>());
        QFFile* file = QFAutorelease(QFNew<QFFile>());
        file->openDataForWriting(_data);
        file->setSwapsBytes(bigEndian);
        for (int32_t i = 0; i < position; i++)
            file->writeChar(0);
        return file;
    }
    // Closes the file before copying _data, then drops the first `from` bytes so only what follows
    // the padding remains.
    std::vector<uint8_t> written(QFFile* file, int32_t from)
    {
        file->close();
        std::vector<uint8_t> bytes = bytesOf(_data);
        return std::vector<uint8_t>(bytes.begin() + from, bytes.end());
    }

    QFData* _data = nullptr;
};

TEST(QFSoundFileChunk, AcidChunksGiveLoopMetreAndKey)
{
    struct Case {
        uint32_t flags;
        int16_t root;
        const char* description;
    };
    // In these cases the key is the root minus 48 (60 gives 12, 62 gives 14, 40 gives -8) and
    // appears only with flag 0x2 and a non-zero root; flag 0x1 clears beats and the loop; Gen is 3
    // whenever a key is given.
    const Case cases[] {
        { 0x2, 60, "Key:12 Gen:3 Sig:3/4 Beats:8 Loop:YES" },
        { 0x1, 60, "Key:0 Gen:0 Sig:3/4 Beats:0 Loop:NO" },   // one-shot: no beats, no key
        { 0x3, 62, "Key:14 Gen:3 Sig:3/4 Beats:0 Loop:NO" },  // one-shot with a key
        { 0x2, 0, "Key:0 Gen:0 Sig:3/4 Beats:8 Loop:YES" },   // root note 0 names no key
        { 0x0, 60, "Key:0 Gen:0 Sig:3/4 Beats:8 Loop:YES" },  // root note not flagged as given
        { 0x2, 40, "Key:-8 Gen:3 Sig:3/4 Beats:8 Loop:YES" }, // below the middle octave
    };
    for (const Case& c : cases) {
        QFSoundFileChunk* chunk = QFSoundFileCreateTimeAndScaleChunk(kWAVE, dataOf(acid(c.flags, c.root, 3, 4, 8)));
        // The description is checked before ASSERT_TRUE so a null chunk still reports "none"
        // against the expected text.
        EXPECT_EQ(describe(chunk), c.description) << c.flags << " " << c.root;
        ASSERT_TRUE(chunk);
        EXPECT_TRUE(chunk->isMemberOfClassWithName(QFSTR("QFSoundFileAcidTimeAndScaleChunk")));
        // The key names the time-and-scale class rather than the acid subclass the chunk belongs
        // to.
        EXPECT_STREQ(chunk->getChunkKey()->getCString(), "QFSoundFileTimeAndScaleChunk");
    }
}

TEST(QFSoundFileChunk, AppleLoopChunksMapScaleTypesToGenders)
{
    struct Case {
        int16_t scaleType;
        int16_t loopType;
        const char* description;
    };
    // Scale types 1, 2 and 4 give genders 1, 2 and 3 with key 12 (root 60); types 3 and 5 give no
    // key and gender 0; loop type 2 clears beats and turns the loop off.
    const Case cases[] {
        { 1, 1, "Key:12 Gen:1 Sig:6/8 Beats:12 Loop:YES" }, { 2, 1, "Key:12 Gen:2 Sig:6/8 Beats:12 Loop:YES" },
        { 3, 1, "Key:0 Gen:0 Sig:6/8 Beats:12 Loop:YES" },  { 4, 1, "Key:12 Gen:3 Sig:6/8 Beats:12 Loop:YES" },
        { 5, 1, "Key:0 Gen:0 Sig:6/8 Beats:12 Loop:YES" },  { 1, 2, "Key:12 Gen:1 Sig:6/8 Beats:0 Loop:NO" },
    };
    for (const Case& c : cases) {
        QFSoundFileChunk* chunk = QFSoundFileCreateTimeAndScaleChunk(kAIFF, dataOf(basc(12, 60, c.scaleType, 6, 8, c.loopType)));
        EXPECT_EQ(describe(chunk), c.description) << c.scaleType << " " << c.loopType;
    }
}

TEST(QFSoundFileChunk, ChunksOfTheWrongSizeOrFormatAreLeftOut)
{
    std::vector<uint8_t> shortAcid = acid(0, 60, 4, 4, 4);
    shortAcid.pop_back();
    std::vector<uint8_t> longAcid = acid(0, 60, 4, 4, 4);
    longAcid.push_back(0);
    std::vector<uint8_t> longBasc = basc(4, 60, 1, 4, 4, 1);
    longBasc.push_back(0);
    EXPECT_FALSE(QFSoundFileCreateTimeAndScaleChunk(kWAVE, dataOf(shortAcid)));
    EXPECT_FALSE(QFSoundFileCreateTimeAndScaleChunk(kWAVE, dataOf(longAcid)));
    EXPECT_FALSE(QFSoundFileCreateTimeAndScaleChunk(kAIFF, dataOf(longBasc)));
    // An acid-sized block passed as AIFF is refused, because AIFF reads the 84-byte basc layout.
    EXPECT_FALSE(QFSoundFileCreateTimeAndScaleChunk(kAIFF, dataOf(acid(0, 60, 4, 4, 4))));
    EXPECT_FALSE(QFSoundFileCreateTimeAndScaleChunk(kWAVE, nullptr));
    EXPECT_FALSE(QFSoundFileCreateTimeAndScaleChunk(1, dataOf(acid(0, 60, 4, 4, 4))));
    // Six bytes are refused for WAVE, while the eight-byte block below is accepted.
    EXPECT_FALSE(QFSoundFileCreateInstrumentChunk(kWAVE, dataOf({ 60, 0, 0, 0, 127, 1 })));
    // Seven bytes are refused for AIFF; format 4 below is refused even with eight bytes.
    EXPECT_FALSE(QFSoundFileCreateInstrumentChunk(kAIFF, dataOf({ 60, 0, 0, 127, 1, 127, 0 })));
    EXPECT_FALSE(QFSoundFileCreateInstrumentChunk(4, dataOf({ 60, 0, 0, 127, 1, 127, 0, 0 })));
    EXPECT_FALSE(QFSoundFileCreateInstrumentChunkWithValues(1, 60, 0, 0, 127, 1, 127, 0));
}

TEST(QFSoundFileChunk, ReadingRefusesMissingDataAndWrongSizesByName)
{
    QFScopedRelease<QFSoundFileAcidTimeAndScaleChunk> acidChunk(QFNew<QFSoundFileAcidTimeAndScaleChunk>());
    // A null block raises the cannot-read exception, while a block one byte short of 24 raises the
    // not-supported one.
    EXPECT_EQ(raisedExceptionName([&] { acidChunk->readFromData(nullptr); }), "QFSoundFileCannotReadFileException");
    EXPECT_EQ(raisedExceptionName([&] { acidChunk->readFromData(dataOf(std::vector<uint8_t>(23))); }),
              "QFSoundFileFormatNotSupportedException");
    // The base class implements neither a key nor a reader, so both calls raise
    // QFNotImplementedException.
    QFScopedRelease<QFSoundFileChunk> base(QFNew<QFSoundFileChunk>());
    EXPECT_EQ(raisedExceptionName([&] { base->getChunkKey(); }), "QFNotImplementedException");
    EXPECT_EQ(raisedExceptionName([&] { base->readFromData(dataOf({ 1 })); }), "QFNotImplementedException");
}

TEST(QFSoundFileChunk, InstrumentChunksReadSignedValuesInTheirOwnLayout)
{
    // WAVE layout, one signed byte per field: base note, fine tune (0xCE is -50), gain (0xFA is
    // -6), low and high note, low and high velocity; the eighth byte 0x55 shows up in no field.
    QFSoundFileChunk* wav = QFSoundFileCreateInstrumentChunk(kWAVE, dataOf({ 60, 0xCE, 0xFA, 36, 96, 1, 127, 0x55 }));
    EXPECT_EQ(describe(wav), "BN:60 FT:-50 RN:36/96 LV:1 HV:127 G:-6");
    // AIFF layout: base note, fine tune, low and high note, low and high velocity, then gain as a
    // big-endian 16-bit value (0xFF 0xF4 is -12); the trailing 9, 9 shows up in no field.
    QFSoundFileChunk* aif = QFSoundFileCreateInstrumentChunk(kAIFF, dataOf({ 60, 0xCE, 36, 96, 1, 127, 0xFF, 0xF4, 9, 9 }));
    EXPECT_EQ(describe(aif), "BN:60 FT:-50 RN:36/96 LV:1 HV:127 G:-12");
    ASSERT_TRUE(wav && aif);
    EXPECT_STREQ(aif->getChunkKey()->getCString(), "QFSoundFileInstrumentChunk");
}

TEST_F(QFSoundFileChunkWriting, AWaveInstrumentChunkEndsOnAnEvenPosition)
{
    QFSoundFileChunk* chunk = QFSoundFileCreateInstrumentChunkWithValues(kWAVE, 60, -50, 0, 127, 1, 127, -3);
    ASSERT_TRUE(chunk);
    // Either way the chunk ends at 28: at 13, 8 header bytes plus 7 of content give 15; at 12, the
    // size field says 8 and a zero pad makes 16.
    for (int32_t position : { 12, 13 }) {
        QFFile* file = fileAt(position, false);
        const bool odd = position % 2 != 0;
        EXPECT_EQ(chunk->writeToFile(file, kWAVE), odd ? 15 : 16);
        // Fine tune -50 is written as 0xCE and gain -3 as 0xFD; values follow the order base note,
        // fine tune, low note, high note, low velocity, high velocity, gain.
        std::vector<uint8_t> expected { 'i', 'n', 's', 't', static_cast<uint8_t>(odd ? 7 : 8), 0, 0, 0, 60, 0xCE, 0xFD, 0, 127, 1, 127 };
        if (!odd)
            expected.push_back(0);
        EXPECT_EQ(written(file, position), expected) << position;
    }
}

TEST_F(QFSoundFileChunkWriting, AnAiffInstrumentChunkWritesTwentyBytesOfContent)
{
    QFSoundFileChunk* chunk = QFSoundFileCreateInstrumentChunkWithValues(kAIFF, 60, -50, 0, 127, 1, 127, -3);
    ASSERT_TRUE(chunk);
    QFFile* file = fileAt(12, true);
    EXPECT_EQ(chunk->writeToFile(file, kAIFF), 28);
    // The size field is big-endian 20 and the gain is 0xFF 0xFD; the remaining twelve content
    // bytes are zero, so 8 + 20 = 28 bytes are written.
    std::vector<uint8_t> expected { 'I', 'N', 'S', 'T', 0, 0, 0, 20, 60, 0xCE, 0, 127, 1, 127, 0xFF, 0xFD };
    expected.resize(28, 0);
    EXPECT_EQ(written(file, 12), expected);
}

TEST_F(QFSoundFileChunkWriting, ChunksWriteTheirOwnLayoutInTheFilesByteOrder)
{
    // An instrument read from a WAVE file stays an "inst" chunk in an AIFF file.
    QFSoundFileChunk* chunk = QFSoundFileCreateInstrumentChunkWithValues(kWAVE, 60, 0, 0, 127, 1, 127, 0);
    QFFile* file = fileAt(1, true);
    // The size field follows the file's big-endian order (0, 0, 0, 7), and the odd start gives 15
    // bytes just as in the WAVE case.
    EXPECT_EQ(chunk->writeToFile(file, kAIFF), 15);
    std::vector<uint8_t> bytes = written(file, 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), (std::vector<uint8_t> { 'i', 'n', 's', 't', 0, 0, 0, 7 }));
}

TEST_F(QFSoundFileChunkWriting, LoopChunksAddNothingAndOtherFormatsAreRefused)
{
    QFSoundFileChunk* loop = QFSoundFileCreateTimeAndScaleChunk(kWAVE, dataOf(acid(0, 60, 4, 4, 4)));
    ASSERT_TRUE(loop);
    QFFile* file = fileAt(4, false);
    // A loop chunk writes no bytes and leaves the position at 4.
    EXPECT_EQ(loop->writeToFile(file, kWAVE), 0);
    EXPECT_EQ(file->getPosition(), 4);
    QFSoundFileChunk* instrument = QFSoundFileCreateInstrumentChunkWithValues(kWAVE, 60, 0, 0, 127, 1, 127, 0);
    // Format 1 raises before anything is written, so the position stays at 4.
    EXPECT_EQ(raisedExceptionName([&] { instrument->writeToFile(file, 1); }), "QFNotImplementedException");
    EXPECT_EQ(file->getPosition(), 4);
}

TEST_F(QFSoundFileChunkWriting, AWaveInstrumentSurvivesARoundTrip)
{
    QFSoundFileChunk* chunk = QFSoundFileCreateInstrumentChunkWithValues(kWAVE, 72, -50, 12, 108, 10, 120, -20);
    QFFile* file = fileAt(0, false);
    chunk->writeToFile(file, kWAVE);
    // The chunk starts at the even position 0, so after the 8-byte header come 8 content bytes:
    // the seven fields plus the pad, the same shape as the block read above.
    std::vector<uint8_t> bytes = written(file, 8);
    QFSoundFileChunk* back = QFSoundFileCreateInstrumentChunk(kWAVE, dataOf(bytes));
    EXPECT_EQ(describe(back), describe(chunk));
}

TEST(QFSoundFileChunk, ChunksAreArchivedAndReadByName)
{
    QFSoundFileChunk* loop = QFSoundFileCreateTimeAndScaleChunk(kAIFF, dataOf(basc(16, 64, 2, 7, 8, 1)));
    QFSoundFileChunk* instrument = QFSoundFileCreateInstrumentChunkWithValues(kAIFF, 60, -7, 1, 100, 2, 99, -12);
    for (QFSoundFileChunk* chunk : { loop, instrument }) {
        QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
        QFData* archive = archiver->getDataForRootObject(chunk);
        ASSERT_TRUE(archive);
        QFObject* back = QFAutorelease(QFNew<QFKeyValueUnarchiver>())->getRootObjectForData(archive);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isMemberOfClassOfObject(chunk));
        EXPECT_EQ(describe(back), describe(chunk));
    }
    // Key-value access reaches the chunk's fields by name, here the beats read from the basc
    // block.
    auto* beats = dynamic_cast<QFNumber*>(loop->getValueForKey(QFSTR("beats")));
    ASSERT_TRUE(beats);
    EXPECT_EQ(beats->getIntValue(), 16);
    instrument->setValueForKey(QFNumber::createWithInt(48), QFSTR("baseNote"));
    EXPECT_EQ(static_cast<QFSoundFileInstrumentChunk*>(instrument)->getBaseNote(), 48);
}

TEST(QFSoundFileChunk, TheFirstChunkRegistersEveryChunkClass)
{
    // Creating a single WAVE instrument chunk is enough for all seven class names to be found
    // below.
    QFScopedRelease<QFSoundFileChunk> chunk(QFNew<QFSoundFileWavInstrumentChunk>());
    for (const char* name : { "QFSoundFileChunk", "QFSoundFileTimeAndScaleChunk", "QFSoundFileAcidTimeAndScaleChunk",
                              "QFSoundFileAppleLoopTimeAndScaleChunk", "QFSoundFileInstrumentChunk", "QFSoundFileWavInstrumentChunk",
                              "QFSoundFileAifInstrumentChunk" }) {
        QFClassDescription* description = QFClassDescription::getClassDescriptionWithName(QFString::createWithCString(name));
        ASSERT_TRUE(description) << name;
        // Each class is created by name and initialised; the created object is released when the
        // scope ends.
        QFScopedRelease<QFObject> made(description->createNewObject()->initAndReturn());
        EXPECT_TRUE(made->isKindOfClassWithName(QFSTR("QFSoundFileChunk"))) << name;
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
