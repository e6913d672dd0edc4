/*
 * Tests the AIFF header reader by building AIFF and AIFC files byte by byte, and by using fixtures
 * made with sox and soundfile, then checking what QFSoundFileAIFFHeader::read reports. The helpers
 * compose big-endian chunks: common builds a COMM payload, soundData builds an SSND payload, aiff
 * wraps chunks in a FORM header, and plainAiff puts extra chunks between a fixed COMM and SSND.
 * The cases cover the round trip between a rate and its 10-byte extended value, and how
 * compression type and bit depth choose the sample format. They also cover which malformed headers
 * raise which exception, how short sound data trims the frame count, and which metadata chunks
 * land in header.chunks or header.privateChunks.
 */
#include "QFAudio/SoundFiles/QFSoundFileAIFFHeader.h"

#include "QFAudio/SoundFiles/QFSoundFileInstrumentChunk.h"
#include "QFAudio/SoundFiles/QFSoundFileTimeAndScaleChunk.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFSoundFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The result of QFSoundFileRateToExtended is not checked here, so callers pass only rates that the
// first test shows are accepted, such as 8000 and 384000.
std::vector<uint8_t> extended(int32_t rate)
{
    uint8_t bytes[kQFExtendedLength];
    QFSoundFileRateToExtended(rate, bytes);
    return std::vector<uint8_t>(bytes, bytes + kQFExtendedLength);
}

// Every builder in these tests except the WAVE case starts here, so multi-byte fields are written
// big-endian, the order AIFF stores them in.
QFByteBuilder be()
{
    QFByteBuilder b;
    b.bigEndian = true;
    return b;
}

// Lays out channels, frame count, bits and the 10 rate bytes. With a compression type it appends
// the four-character type, a length byte of 4, the text "name" and 11 zero bytes. The casts keep
// the bit pattern of negative values, so the -5 frame case reaches the reader as written.
std::vector<uint8_t> common(int16_t channels, int32_t frames, int16_t bits, std::vector<uint8_t> rate, const char* compression = nullptr)
{
    QFByteBuilder b = be();
    b.u16(static_cast<uint16_t>(channels)).u32(static_cast<uint32_t>(frames)).u16(static_cast<uint16_t>(bits)).append(rate);
    if (compression)
        b.text(compression).u8(4).text("name").zeros(11);
    return b.bytes;
}

// Writes two zero 32-bit fields, then the given number of zero sample bytes. The chunk therefore
// holds 8 more bytes than its sample data.
std::vector<uint8_t> soundData(size_t bytes)
{
    return be().u32(0).u32(0).zeros(bytes).bytes;
}

// The FORM length counts the 4-byte form type plus the chunks, not the 8 bytes of "FORM" and the
// length itself. An empty chunk list therefore gives length 4, as in the hostile cases.
std::vector<uint8_t> aiff(const QFByteBuilder& chunks, const char* form = "AIFF")
{
    QFByteBuilder b = be();
    b.text("FORM").u32(static_cast<uint32_t>(4 + chunks.bytes.size())).text(form).append(chunks.bytes);
    return b.bytes;
}

// COMM declares 1 channel, 2 frames and 16 bits at 44100 Hz. SSND carries exactly 2 × 1 × 2 = 4
// sample bytes, so extra chunks cannot change the frame count.
std::vector<uint8_t> plainAiff(const std::vector<uint8_t>& extra)
{
    QFByteBuilder chunks = be();
    chunks.chunk("COMM", common(1, 2, 16, extended(44100))).append(extra).chunk("SSND", soundData(4));
    return aiff(chunks);
}

// Returns null when read stored no chunk dictionary, so absence can be asserted without
// dereferencing null.
QFObject* entry(QFSoundFileAIFFHeader& header, const char* key)
{
    return header.chunks ? header.chunks->getObjectForKey(QFString::createWithCString(key)) : nullptr;
}

// "none" stands in for a missing object, so a failed EXPECT_EQ prints a string instead of crashing
// on null.
std::string describe(QFObject* object)
{
    return object ? object->getObjectDescription()->getCString() : "none";
}

TEST(QFSoundFileAIFFHeader, ExtendedRatesKeepTheirIntegerPart)
{
    // Each rate must survive the round trip unchanged, from 2 up to 2^30 − 1.
    for (int32_t rate : { 2, 3, 8000, 11000, 22050, 44100, 48000, 96000, 192000, 384000, (1 << 30) - 1 }) {
        uint8_t bytes[kQFExtendedLength];
        ASSERT_TRUE(QFSoundFileRateToExtended(rate, bytes)) << rate;
        int32_t back = 0;
        ASSERT_TRUE(QFSoundFileExtendedToRate(bytes, &back)) << rate;
        EXPECT_EQ(back, rate);
    }
    EXPECT_EQ(extended(44100), (std::vector<uint8_t> { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 }));
    uint8_t bytes[kQFExtendedLength];
    // Together with the loop, these pin both ends of the accepted input: 1 and 2^30 fail while 2
    // and 2^30 − 1 pass.
    EXPECT_FALSE(QFSoundFileRateToExtended(1, bytes));
    EXPECT_FALSE(QFSoundFileRateToExtended(1 << 30, bytes));
    // 44100.5 reads as its integer part; negative, tiny and huge numbers are refused.
    const uint8_t fraction[kQFExtendedLength] { 0x40, 0x0E, 0xAC, 0x44, 0x80, 0, 0, 0, 0, 0 };
    int32_t rate = 0;
    EXPECT_TRUE(QFSoundFileExtendedToRate(fraction, &rate));
    EXPECT_EQ(rate, 44100);
    for (std::vector<uint8_t> refused : { std::vector<uint8_t> { 0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 },
                                          std::vector<uint8_t> { 0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0 },
                                          std::vector<uint8_t> { 0x40, 29, 0x80, 0, 0, 0, 0, 0, 0, 0 } }) {
        uint8_t value[kQFExtendedLength];
        std::copy(refused.begin(), refused.end(), value);
        // The same rate variable is reused, so only the false result is checked, not what is left
        // in rate.
        EXPECT_FALSE(QFSoundFileExtendedToRate(value, &rate));
    }
}

TEST(QFSoundFileAIFFHeader, SoxAndSoundfileFilesGiveTheirLayoutAndLength)
{
    struct Case {
        std::string path;
        int32_t channels;
        int32_t rate;
        int32_t sampleFormat;
    };
    // sampleFormat holds the code getSampleFormat is expected to return for each fixture's bit
    // depth or float type.
    const Case cases[] {
        { soxFixture("-r 44100 -c 1 -b 8", "s8.aif"), 1, 44100, 67 },
        { soxFixture("-r 48000 -c 2 -b 16", "s16.aif"), 2, 48000, 0 },
        { soxFixture("-r 96000 -c 2 -b 24", "s24.aif"), 2, 96000, 1 },
        { soxFixture("-r 44100 -c 3 -b 32", "s32.aif"), 3, 44100, 2 },
        { soundfileFixture("f32.aifc", 22050, 2, "FLOAT", "AIFF"), 2, 22050, 3 },
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.path.empty());
        QFSoundFileAIFFHeader header;
        // openFileAtPath opens the fixture, and the path string is passed as the name used in
        // messages.
        ASSERT_TRUE(header.read(openFileAtPath(c.path), c.path.c_str())) << c.path;
        EXPECT_EQ(header.channels, c.channels) << c.path;
        EXPECT_EQ(header.getSampleRate(), c.rate) << c.path;
        EXPECT_EQ(header.getSampleFormat(), c.sampleFormat) << c.path;
        // Each fixture is expected to hold rate / 4 frames, for example 48000 / 4 = 12000 for the
        // 16-bit stereo file.
        EXPECT_EQ(header.frames, c.rate / 4) << c.path;
        // Maps the format codes to sample widths: 67 gives 1 byte, 0 gives 2, 1 gives 3, and 2 and
        // 3 give 4. This matches the 8, 16, 24 and 32-bit and float fixtures.
        const int64_t bytesPerSample = c.sampleFormat == 67 ? 1 : c.sampleFormat == 0 ? 2 : c.sampleFormat == 1 ? 3 : 4;
        // The sound data must end inside the file. For the 16-bit case, dataOffset + 12000 × 2 × 2
        // must not pass the file size.
        EXPECT_LE(header.dataOffset + header.frames * c.channels * bytesPerSample, static_cast<int64_t>(fileBytes(c.path).size()));
    }
}

TEST(QFSoundFileAIFFHeader, CompressionTypesChooseTheSampleFormat)
{
    struct Case {
        const char* compression;
        int16_t bits;
        int32_t sampleFormat;
    };
    // The compression type, not only the bit count, decides the format. "sowt" gives 16 at 16 bits
    // but 18 at 32 bits, while "fl32" gives 3 even though COMM says 16 bits.
    const Case cases[] {
        { "sowt", 16, 16 }, { "23ni", 24, 17 }, { "NONE", 24, 1 }, { "twos", 16, 0 }, { "in32", 32, 2 },
        { "fl32", 16, 3 },  { "FL32", 32, 3 },  { "sowt", 32, 18 },
    };
    for (const Case& c : cases) {
        QFByteBuilder chunks = be();
        // Two channels and one frame, with 8 sample bytes in SSND.
        chunks.chunk("COMM", common(2, 1, c.bits, extended(44100), c.compression)).chunk("SSND", soundData(8));
        QFSoundFileAIFFHeader header;
        // The form type is set to AIFC because common() appended the compression fields after the
        // rate.
        ASSERT_TRUE(header.read(openBytes(aiff(chunks, "AIFC")), "c.aifc")) << c.compression;
        EXPECT_EQ(header.getSampleFormat(), c.sampleFormat) << c.compression << " " << c.bits;
    }
}

TEST(QFSoundFileAIFFHeader, HostileHeadersAreRefusedByName)
{
    const std::string notSupported = "QFSoundFileFormatNotSupportedException";
    const std::string cannotRead = "QFSoundFileCannotReadFileException";
    // Wraps a COMM payload with an 8-byte SSND, so only the COMM fields differ between these
    // cases.
    auto withCommon = [](const std::vector<uint8_t>& comm, const char* form = "AIFF") {
        QFByteBuilder chunks = be();
        chunks.chunk("COMM", comm).chunk("SSND", soundData(8));
        return aiff(chunks, form);
    };
    // COMM only, with no SSND chunk at all.
    QFByteBuilder noSound = be();
    noSound.chunk("COMM", common(1, 2, 16, extended(44100)));
    QFByteBuilder negativeOffset = be();
    // An SSND offset of 0x80000000 is negative when read as a signed 32-bit value.
    negativeOffset.chunk("COMM", common(1, 2, 16, extended(44100))).chunk("SSND", be().u32(0x80000000).u32(0).zeros(8).bytes);
    QFByteBuilder cutCommon = be();
    // Declares an 18-byte COMM but writes only 6 bytes after the length, and the form ends there.
    cutCommon.text("COMM").u32(18).u16(1).u32(2);
    QFByteBuilder comment = be();
    // One comment with zero timestamp and marker, then a text count of 0x8000, which is negative
    // as a signed 16-bit value. Only 4 bytes follow it.
    comment.chunk("COMT", be().u16(1).u32(0).u16(0).u16(0x8000).zeros(4).bytes);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::string exception;
    };
    // 8000 and 384000 Hz fail while 11000 and 192000 pass in the loop below, so the header's rate
    // limits lie between those tested values. The WAVE case is built with a default builder, not
    // be().
    const Case cases[] {
        { "a WAVE file", QFByteBuilder().text("RIFF").u32(4).text("WAVE").bytes, notSupported },
        { "another IFF form", be().text("FORM").u32(4).text("8SVX").bytes, notSupported },
        { "a cut form header", be().text("FORM").u32(4).bytes, cannotRead },
        { "no channels", withCommon(common(0, 1, 16, extended(44100))), notSupported },
        { "300 channels", withCommon(common(300, 1, 16, extended(44100))), notSupported },
        { "a negative frame count", withCommon(common(1, -5, 16, extended(44100))), notSupported },
        { "12 bits", withCommon(common(1, 1, 12, extended(44100))), notSupported },
        { "8000 Hz", withCommon(common(1, 1, 16, extended(8000))), notSupported },
        { "384000 Hz", withCommon(common(1, 1, 16, extended(384000))), notSupported },
        { "a negative rate", withCommon(common(1, 1, 16, { 0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 })), notSupported },
        { "u-law", withCommon(common(1, 1, 16, extended(44100), "ulaw"), "AIFC"), notSupported },
        { "no sound data", aiff(noSound), cannotRead },
        { "a negative sound data offset", aiff(negativeOffset), cannotRead },
        { "a cut common chunk", aiff(cutCommon), cannotRead },
        { "a comment of negative length", plainAiff(comment.bytes), cannotRead },
    };
    // raisedExceptionName runs the lambda and yields the name of what it raised. read's return
    // value is dropped because every case here must throw.
    for (const Case& c : cases)
        EXPECT_EQ(raisedExceptionName([&] {
                      QFSoundFileAIFFHeader header;
                      header.read(openBytes(c.file), "hostile.aif");
                  }),
                  c.exception)
            << c.what;
    for (int32_t rate : { 11000, 192000 }) {
        QFSoundFileAIFFHeader header;
        EXPECT_TRUE(header.read(openBytes(withCommon(common(1, 1, 16, extended(rate)))), "edge.aif")) << rate;
    }
}

TEST(QFSoundFileAIFFHeader, ShortSoundDataLimitsTheFrames)
{
    QFByteBuilder chunks = be();
    // COMM promises 1000 stereo 16-bit frames, 4000 bytes. SSND declares 4008 bytes (the 8 bytes
    // of the two fields plus 4000), but the file ends after 402 sample bytes.
    chunks.chunk("COMM", common(2, 1000, 16, extended(44100))).text("SSND").u32(4008).u32(0).u32(0).zeros(402);
    const std::vector<uint8_t> file = aiff(chunks);
    QFSoundFileAIFFHeader header;
    const std::string log = capturedLog([&] { EXPECT_TRUE(header.read(openBytes(file), "short.aif")); });
    // 402 bytes / (2 channels × 2 bytes) = 100 frames after integer division, and the 2 leftover
    // bytes are dropped.
    EXPECT_EQ(header.frames, 100);
    // Sound data starts at 54 (12 FORM + 26 COMM + 8 SSND header + 8 fields) and the file ends at
    // 54 + 402 = 456, which is the range the message reports.
    EXPECT_NE(log.find("File short.aif does not store 1000 samples. Limiting number of samples to file's size: 100. (54-456)"),
              std::string::npos)
        << log;
}

TEST(QFSoundFileAIFFHeader, MarkersCommentsTextsAndApplicationDataAreKept)
{
    QFByteBuilder markers = be();
    // Two markers: id 1 at 100 named "a", and id 2 at 200 named "bc". The trailing zero pads the
    // odd-length name to an even size, as AIFF strings require.
    markers.u16(2).u16(1).u32(100).u8(1).text("a").u16(2).u32(200).u8(2).text("bc").u8(0);
    QFByteBuilder comments = be();
    // Two comments: marker 1 with "Intro" plus a pad byte, and marker 0 with "Coda". A zero marker
    // leaves markerID out, as checked below.
    comments.u16(2).u32(0).u16(1).u16(5).text("Intro").u8(0).u32(0).u16(0).u16(4).text("Coda");
    QFByteBuilder extra = be();
    extra.chunk("MARK", markers.bytes).chunk("COMT", comments.bytes).chunk("NAME", { 'T', 'a', 'k', 'e' });
    // Two APPL chunks share one "APPL" key, so the later one replaces the earlier.
    extra.chunk("APPL", { 'A', 'B', 'C', 'D' }).chunk("APPL", { 'W', 'X', 'Y', 'Z', 1, 2, 3 }).chunk("MIDI", { 0x90, 60, 100 });
    // The INST bytes include 0xCE, which reads as -50 as a signed byte, and 0xFFFA, which reads as
    // a gain of -6 as a signed 16-bit value. Both appear in the description checked below.
    extra.chunk("INST", { 60, 0xCE, 0, 127, 1, 127, 0xFF, 0xFA, 0, 0 }).chunk("basc", be().u32(1).u32(16).u16(64).u16(2).u16(7).u16(8).u16(1).zeros(66).bytes);
    // FVER and JUNK have no named entry. privateChunks ends up with two keys, FVER among them.
    extra.chunk("FVER", be().u32(0xA2805140).bytes).chunk("JUNK", be().zeros(3).bytes);
    QFSoundFileAIFFHeader header;
    ASSERT_TRUE(header.read(openBytes(plainAiff(extra.bytes)), "meta.aif"));
    auto* markerList = dynamic_cast<QFList*>(entry(header, "markers"));
    ASSERT_TRUE(markerList);
    ASSERT_EQ(markerList->getCount(), 2);
    EXPECT_EQ(describe(static_cast<QFDictionary*>(markerList->getObjectAtIndex(1))->getObjectForKey(QFSTR("markerName"))), "bc");
    EXPECT_EQ(static_cast<QFNumber*>(static_cast<QFDictionary*>(markerList->getObjectAtIndex(1))->getObjectForKey(QFSTR("markerPosition")))->getIntValue(), 200);
    auto* commentList = dynamic_cast<QFList*>(entry(header, "comments"));
    ASSERT_TRUE(commentList);
    ASSERT_EQ(commentList->getCount(), 2);
    EXPECT_FALSE(static_cast<QFDictionary*>(commentList->getObjectAtIndex(1))->getObjectForKey(QFSTR("markerID")));
    EXPECT_EQ(describe(static_cast<QFDictionary*>(commentList->getObjectAtIndex(1))->getObjectForKey(QFSTR("text"))), "Coda");
    EXPECT_EQ(describe(entry(header, "name")), "Take");
    auto* application = dynamic_cast<QFDictionary*>(entry(header, "APPL"));
    ASSERT_TRUE(application);
    EXPECT_EQ(describe(application->getObjectForKey(QFSTR("creator"))), "WXYZ"); // the later one
    EXPECT_EQ(static_cast<QFData*>(application->getObjectForKey(QFSTR("data")))->getLength(), 3);
    EXPECT_EQ(static_cast<QFData*>(entry(header, "midi"))->getLength(), 3);
    EXPECT_EQ(describe(entry(header, "QFSoundFileInstrumentChunk")), "BN:60 FT:-50 RN:0/127 LV:1 HV:127 G:-6");
    EXPECT_EQ(describe(entry(header, "QFSoundFileTimeAndScaleChunk")), "Key:16 Gen:2 Sig:7/8 Beats:16 Loop:YES");
    ASSERT_TRUE(header.privateChunks);
    EXPECT_EQ(header.privateChunks->getKeys()->getCount(), 2);
    EXPECT_TRUE(header.privateChunks->getObjectForKey(QFSTR("FVER")));
    // None of the metadata chunks change the 2 frames COMM declared.
    EXPECT_EQ(header.frames, 2);
}

TEST(QFSoundFileAIFFHeader, CommentChunksWithoutTextsStoreNoComments)
{
    QFByteBuilder second = be();
    // Two comments. The first carries the text "ab", and the second has marker 2 and a count of 0
    // with no text. The assertion below expects no comments entry at all.
    second.u16(2).u32(0).u16(1).u16(2).text("ab").u32(0).u16(2).u16(0);
    QFSoundFileAIFFHeader header;
    ASSERT_TRUE(header.read(openBytes(plainAiff(be().chunk("COMT", second.bytes).bytes)), "c.aif"));
    EXPECT_FALSE(entry(header, "comments"));

    // One comment whose text carries a length byte of its own.
    QFByteBuilder counted = be();
    // One comment with marker 3 and a count field of 0, followed by a length byte of 5 and the
    // text. The reader still yields "Hello".
    counted.u16(1).u32(0).u16(3).u16(0).u8(5).text("Hello");
    ASSERT_TRUE(header.read(openBytes(plainAiff(be().chunk("COMT", counted.bytes).bytes)), "c.aif"));
    auto* list = dynamic_cast<QFList*>(entry(header, "comments"));
    ASSERT_TRUE(list);
    EXPECT_EQ(describe(static_cast<QFDictionary*>(list->getObjectAtIndex(0))->getObjectForKey(QFSTR("text"))), "Hello");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
