/*
 * Checks QFSoundFileWAVEHeader::read against WAVE files made by sox and libsndfile and against
 * headers built byte by byte with QFByteBuilder. Real files check the layout fields, the sample
 * counts and how ADPCM counts whole blocks. Hand-made files check pad bytes, cut data chunks, data
 * placed before the format chunk, metadata chunks and the exception each malformed header raises.
 * The helpers build a 16-byte format chunk, wrap chunks in a RIFF WAVE header, and read values out
 * of the dictionaries and lists that read leaves in header.chunks and header.privateChunks.
 */
#include "QFAudio/SoundFiles/QFSoundFileWAVEHeader.h"

#include "QFAudio/SoundFiles/QFSoundFileInstrumentChunk.h"
#include "QFAudio/SoundFiles/QFSoundFileTimeAndScaleChunk.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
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

// The byte rate is filled in as rate * blockAlign, so these format chunks agree with themselves;
// the chunk body is 16 bytes.
std::vector<uint8_t> formatChunk(int16_t tag, int16_t channels, int32_t rate, int16_t bits, int16_t blockAlign)
{
    QFByteBuilder b;
    b.u16(static_cast<uint16_t>(tag)).u16(static_cast<uint16_t>(channels)).u32(static_cast<uint32_t>(rate));
    b.u32(static_cast<uint32_t>(rate * blockAlign)).u16(static_cast<uint16_t>(blockAlign)).u16(static_cast<uint16_t>(bits));
    return b.bytes;
}

std::vector<uint8_t> pcmFormat(int16_t channels, int16_t bits)
{
    // Block align is channels times whole bytes per sample: 3 channels of 24 bits give 9, and 1
    // channel of 12 bits gives 2.
    return formatChunk(1, channels, 44100, bits, static_cast<int16_t>(channels * ((bits + 7) / 8)));
}

// RIFF WAVE around the chunks, with the RIFF size of what follows.
std::vector<uint8_t> wave(const QFByteBuilder& chunks)
{
    QFByteBuilder b;
    // The RIFF size counts the four bytes of "WAVE" and every chunk after it, but not the first
    // eight bytes of the file.
    b.text("RIFF").u32(static_cast<uint32_t>(4 + chunks.bytes.size())).text("WAVE").append(chunks.bytes);
    return b.bytes;
}

std::vector<uint8_t> bytes(size_t count, uint8_t first = 1)
{
    std::vector<uint8_t> values(count);
    // Values start at first and wrap past 255, so bytes(2000, 0) repeats 0 to 255.
    for (size_t i = 0; i < count; i++)
        values[i] = static_cast<uint8_t>(first + i);
    return values;
}

QFObject* entry(QFSoundFileWAVEHeader& header, const char* key)
{
    // A header with no kept metadata has chunks null, and the lookup then answers null.
    return header.chunks ? header.chunks->getObjectForKey(QFString::createWithCString(key)) : nullptr;
}

int32_t intAt(QFObject* dictionary, const char* key)
{
    auto* number = dynamic_cast<QFNumber*>(static_cast<QFDictionary*>(dictionary)->getObjectForKey(QFString::createWithCString(key)));
    // -999 marks a missing value, or one that is not a number, so a mismatch shows plainly in the
    // output.
    return number ? number->getIntValue() : -999;
}

std::string textAt(QFObject* dictionary, const char* key)
{
    auto* text = dynamic_cast<QFString*>(static_cast<QFDictionary*>(dictionary)->getObjectForKey(QFString::createWithCString(key)));
    return text ? text->getCString() : "<none>";
}

QFObject* at(QFObject* list, int32_t index)
{
    return static_cast<QFList*>(list)->getObjectAtIndex(index);
}

std::string refusal(const std::vector<uint8_t>& file)
{
    QFSoundFileWAVEHeader header;
    // Reads the bytes from memory and answers the name of the exception that read raises, which
    // the refusal cases compare.
    return raisedExceptionName([&] { header.read(openBytes(file), "hostile.wav"); });
}

TEST(QFSoundFileWAVEHeader, SoxFilesGiveTheirLayoutAndLength)
{
    struct Case {
        const char* subtype;
        int32_t rate;
        int32_t channels;
        int32_t sampleFormat;
        int32_t bytesPerSample;
    };
    const Case cases[] {
        { "PCM_U8", 44100, 1, 69, 1 },   { "PCM_16", 44100, 2, 16, 2 }, { "PCM_24", 48000, 2, 17, 3 }, { "PCM_32", 44100, 1, 18, 4 },
        { "FLOAT", 22050, 2, 19, 4 },
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.subtype) + ".wav";
        const std::string path = soundfileFixture(name, c.rate, c.channels, c.subtype);
        ASSERT_FALSE(path.empty()) << c.subtype;
        QFSoundFileWAVEHeader header;
        ASSERT_TRUE(header.read(openFileAtPath(path), path.c_str())) << c.subtype;
        const int32_t rate = c.rate;
        const char* label = c.subtype;
        EXPECT_EQ(header.channels, c.channels) << label;
        EXPECT_EQ(header.sampleRate, rate) << label;
        EXPECT_EQ(header.getSampleFormat(), c.sampleFormat) << label;
        EXPECT_EQ(header.bytesPerSample, c.bytesPerSample) << label;
        // A quarter second gives rate / 4 frames: 11025 at 44100, 12000 at 48000 and 5512 at
        // 22050. dataSize multiplies that by channels and bytes per sample.
        EXPECT_EQ(header.sampleCount, rate / 4) << label;
        EXPECT_EQ(header.dataSize, rate / 4 * c.channels * c.bytesPerSample) << label;
    }
    // sox writes the plain header for 16 bits in one or two channels; its odd data gets a pad byte.
    for (const char* arguments : { "-r 44100 -c 2 -b 16 -e signed", "-r 11025 -c 1 -b 8 -e unsigned" }) {
        const std::string path = soxFixture(arguments, "sox.wav");
        QFSoundFileWAVEHeader header;
        ASSERT_TRUE(header.read(openFileAtPath(path), path.c_str())) << arguments;
        const int64_t end = static_cast<int64_t>(header.dataOffset) + header.dataSize;
        // The file ends at dataOffset + dataSize rounded up to even: 11025 mono 8-bit bytes are
        // odd, so one pad byte follows.
        EXPECT_EQ(end + end % 2, static_cast<int64_t>(fileBytes(path).size())) << arguments;
        // substr(3) skips "-r ", so stoi reads the rate, and the default quarter second gives rate
        // / 4 frames.
        EXPECT_EQ(header.sampleCount, std::stoi(std::string(arguments).substr(3)) / 4) << arguments;
    }
}

TEST(QFSoundFileWAVEHeader, AdpcmFilesCountTheFramesOfTheirBlocks)
{
    struct Case {
        const char* arguments;
        const char* name;
        int32_t sampleFormat;
    };
    const Case cases[] {
        { "-r 44100 -c 2 -e ima-adpcm", "ima2.wav", 72 }, { "-r 44100 -c 1 -e ima-adpcm", "ima1.wav", 72 },
        { "-r 44100 -c 2 -e ms-adpcm", "ms2.wav", 73 },   { "-r 22050 -c 1 -e ms-adpcm", "ms1.wav", 73 },
    };
    for (const Case& c : cases) {
        const std::string path = soxFixture(c.arguments, c.name);
        QFSoundFileWAVEHeader header;
        ASSERT_TRUE(header.read(openFileAtPath(path), path.c_str())) << c.name;
        EXPECT_EQ(header.getSampleFormat(), c.sampleFormat);
        // Block formats have no fixed bytes per sample, so the field is 0 and the counts go
        // through blocks.
        EXPECT_EQ(header.bytesPerSample, 0);
        ASSERT_TRUE(header.isBlockFormat());
        EXPECT_EQ(header.getBlockSize(), header.blockAlign);
        EXPECT_EQ(header.dataSize % header.getBlockSize(), 0) << c.name;
        // Frames are counted as whole blocks times frames per block, which can exceed what the
        // encoder put into the last block.
        EXPECT_EQ(header.sampleCount, header.dataSize / header.getBlockSize() * header.getFramesPerBlock()) << c.name;
        // sox's own count lies within the last block.
        const int64_t soxFrames = static_cast<int64_t>(soxDecode16(path).size()) / header.channels;
        EXPECT_GE(header.sampleCount, soxFrames) << c.name;
        EXPECT_LT(header.sampleCount, soxFrames + header.getFramesPerBlock()) << c.name;
    }
}

TEST(QFSoundFileWAVEHeader, AChunkWithoutItsPadByteIsFoundOneByteLater)
{
    QFByteBuilder chunks;
    // The 3-byte chunk is written without its pad byte, so the data chunk header begins at the odd
    // offset 47 instead of 48.
    chunks.chunk("fmt ", pcmFormat(1, 16)).chunk("abcd", bytes(3), false).chunk("data", bytes(8));
    QFSoundFileWAVEHeader header;
    ASSERT_TRUE(header.read(openBytes(wave(chunks)), "unpadded.wav"));
    // 8 bytes of mono 16-bit data are 4 frames.
    EXPECT_EQ(header.sampleCount, 4);
    // 12 for RIFF/WAVE, 24 for the format chunk, 11 for the unpadded chunk and 8 for the data
    // header: the samples start at 55.
    EXPECT_EQ(header.dataOffset, 12 + 24 + 11 + 8);
    ASSERT_TRUE(header.privateChunks);
    // privateChunks holds pairs, the chunk id and then its content, so one kept chunk gives two
    // entries.
    ASSERT_EQ(header.privateChunks->getCount(), 2);
    EXPECT_STREQ(static_cast<QFString*>(header.privateChunks->getObjectAtIndex(0))->getCString(), "abcd");
    EXPECT_EQ(static_cast<QFData*>(header.privateChunks->getObjectAtIndex(1))->getLength(), 3);
}

TEST(QFSoundFileWAVEHeader, AnOddChunksPadByteIsSkippedWhateverChunkFollows)
{
    struct Case {
        const char* what;
        QFByteBuilder before; // the chunks between the format and the data
        std::vector<std::string> kept;
    };
    auto chunks = [](auto fill) {
        QFByteBuilder b;
        fill(b);
        return b;
    };
    const Case cases[] {
        // The pad byte and "fac" look like an id and "t" and the count like a size the file holds.
        { "an unknown chunk after a padded odd one", chunks([](QFByteBuilder& b) { b.chunk("abcd", bytes(3)).chunk("fact", QFByteBuilder().u32(1000).bytes); }),
          { "abcd", "fact" } },
        { "a known chunk after a padded odd one", chunks([](QFByteBuilder& b) { b.chunk("abcd", bytes(5)).chunk("PAD ", bytes(6)); }), { "abcd" } },
        { "an empty unknown chunk", chunks([](QFByteBuilder& b) { b.chunk("nada", {}).chunk("wxyz", bytes(2)); }), { "wxyz" } },
        { "padded odd chunks in a row", chunks([](QFByteBuilder& b) { b.chunk("abcd", bytes(1)).chunk("efgh", bytes(3)).chunk("ijkl", bytes(5)); }),
          { "abcd", "efgh", "ijkl" } },
    };
    for (const Case& c : cases) {
        QFByteBuilder all;
        all.chunk("fmt ", pcmFormat(1, 16)).append(c.before.bytes);
        // The expected offset is the 12-byte RIFF header, everything built so far, and the 8-byte
        // data header.
        const int32_t dataOffset = static_cast<int32_t>(12 + all.bytes.size() + 8);
        all.chunk("data", bytes(2000, 0));
        QFSoundFileWAVEHeader header;
        const bool read = header.read(openBytes(wave(all)), "padded.wav");
        EXPECT_TRUE(read) << c.what;
        if (!read)
            continue;
        EXPECT_EQ(header.dataOffset, dataOffset) << c.what;
        // 2000 bytes of mono 16-bit data give 1000 frames.
        EXPECT_EQ(header.sampleCount, 1000) << c.what;
        std::vector<std::string> kept;
        // Steps by two over the id/content pairs to collect only the ids; a known chunk such as
        // "PAD " and an empty chunk are not kept.
        for (int32_t i = 0; header.privateChunks && i < header.privateChunks->getCount(); i += 2)
            kept.push_back(static_cast<QFString*>(header.privateChunks->getObjectAtIndex(i))->getCString());
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

TEST(QFSoundFileWAVEHeader, ADataChunkLongerThanTheFileIsCutToIt)
{
    QFByteBuilder chunks;
    // The data header declares 4000 bytes but only 400 follow, so read logs the damage and cuts
    // the size to the file.
    chunks.chunk("fmt ", pcmFormat(2, 16)).text("data").u32(4000).append(bytes(400));
    std::vector<uint8_t> file = wave(chunks);
    QFSoundFileWAVEHeader header;
    const std::string log = capturedLog([&] { EXPECT_TRUE(header.read(openBytes(file), "cut.wav")); });
    EXPECT_NE(log.find("Wave: File 'cut.wav' seems to be damaged. dataSize only 400 expected 4000"), std::string::npos) << log;
    EXPECT_EQ(header.dataSize, 400);
    // 400 bytes of stereo 16-bit data are 100 frames of 4 bytes.
    EXPECT_EQ(header.sampleCount, 100);

    // A data size beyond the RIFF size but within the file is the RIFF size's to cut.
    QFByteBuilder longer;
    longer.chunk("fmt ", pcmFormat(1, 16)).chunk("data", bytes(40));
    file = wave(longer);
    std::vector<uint8_t> shortRiff = file;
    // Only the low byte of the RIFF size is rewritten, which is enough because the true size, 76,
    // fits in it; 56 ends the RIFF 20 bytes into the 40-byte data.
    shortRiff[4] = static_cast<uint8_t>(4 + 24 + 8 + 20);
    EXPECT_TRUE(header.read(openBytes(shortRiff), "riff.wav"));
    EXPECT_EQ(header.dataSize, 20);
}

TEST(QFSoundFileWAVEHeader, DataBeforeTheFormatIsCountedWhenTheFormatArrives)
{
    QFByteBuilder chunks;
    // The data chunk comes first, so its size becomes frames only once the later format chunk
    // gives 9 bytes per frame: 36 / 9 = 4.
    chunks.chunk("data", bytes(36)).chunk("fmt ", pcmFormat(3, 24));
    QFSoundFileWAVEHeader header;
    ASSERT_TRUE(header.read(openBytes(wave(chunks)), "late.wav"));
    EXPECT_EQ(header.sampleCount, 4);
    // The data follows the 12-byte RIFF header and its own 8-byte chunk header.
    EXPECT_EQ(header.dataOffset, 20);
}

TEST(QFSoundFileWAVEHeader, HostileHeadersAreRefusedByName)
{
    const std::string notSupported = "QFSoundFileFormatNotSupportedException";
    const std::string cannotRead = "QFSoundFileCannotReadFileException";
    auto withFormat = [](const std::vector<uint8_t>& format, std::vector<uint8_t> data = bytes(64)) {
        QFByteBuilder chunks;
        chunks.chunk("fmt ", format).chunk("data", data);
        return wave(chunks);
    };
    // Builds a tag-2 ADPCM format chunk with an extra size of 32, frames per block, a coefficient
    // count and that many coefficient pairs.
    auto msFormat = [](int16_t channels, int16_t blockAlign, int16_t samplesPerBlock, int16_t coefficients, int32_t pairs) {
        QFByteBuilder b;
        b.append(formatChunk(2, channels, 22050, 4, blockAlign)).u16(32).u16(static_cast<uint16_t>(samplesPerBlock));
        b.u16(static_cast<uint16_t>(coefficients));
        for (int32_t i = 0; i < pairs; i++)
            b.u16(256).u16(0);
        return b.bytes;
    };
    // Builds a tag-17 format chunk with a 2-byte extension that holds the frames per block.
    auto imaFormat = [](int16_t channels, int16_t blockAlign, int16_t samplesPerBlock) {
        QFByteBuilder b;
        b.append(formatChunk(17, channels, 22050, 4, blockAlign)).u16(2).u16(static_cast<uint16_t>(samplesPerBlock));
        return b.bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::string exception;
    };
    QFByteBuilder aiff;
    aiff.text("FORM").u32(4).text("AIFF");
    QFByteBuilder noData;
    noData.chunk("fmt ", pcmFormat(1, 16));
    QFByteBuilder cue;
    // Two cue points need 48 bytes, at 24 each as in the metadata test, but the chunk holds only
    // the count and 24 bytes.
    cue.chunk("fmt ", pcmFormat(1, 16)).chunk("cue ", QFByteBuilder().u32(2).zeros(24).bytes).chunk("data", bytes(4));
    QFByteBuilder region;
    // The name length byte of 32 runs past the 31-byte name field that follows it.
    region.chunk("fmt ", pcmFormat(1, 16)).chunk("regn", QFByteBuilder().u32(1).zeros(56).u8(32).zeros(31).bytes).chunk("data", bytes(4));
    QFByteBuilder regions;
    // A huge region count with room for only one 88-byte region.
    regions.chunk("fmt ", pcmFormat(1, 16)).chunk("regn", QFByteBuilder().u32(0x7FFFFFFF).zeros(88).bytes).chunk("data", bytes(4));
    QFByteBuilder history;
    // 602 bytes of fixed broadcast fields, then a coding history whose last line ends in a
    // carriage return alone.
    history.chunk("fmt ", pcmFormat(1, 16)).chunk("bext", QFByteBuilder().zeros(602).text("A=PCM\rB").bytes).chunk("data", bytes(4));
    QFByteBuilder adtl;
    // The label's size of 2 is smaller than its 4-byte cue id, which would leave a text of
    // negative size.
    adtl.chunk("fmt ", pcmFormat(1, 16)).chunk("LIST", QFByteBuilder().text("adtl").text("labl").u32(2).u32(1).bytes).chunk("data", bytes(4));
    QFByteBuilder shortFormat;
    // The format chunk claims 16 bytes but carries 4, and the file ends there.
    shortFormat.text("fmt ").u32(16).u16(1).u16(1);
    // Unsupported layouts and values raise the not-supported exception, while missing data and
    // sizes or counts that run past their bytes raise the cannot-read one.
    const Case cases[] {
        { "an AIFF file", aiff.bytes, notSupported },
        { "a RIFF file of another form", QFByteBuilder().text("RIFF").u32(4).text("AVI ").bytes, notSupported },
        { "a cut RIFF header", QFByteBuilder().text("RIF").bytes, cannotRead },
        { "no channels", withFormat(pcmFormat(0, 16)), notSupported },
        { "256 channels", withFormat(formatChunk(1, 256, 44100, 16, 512)), notSupported },
        { "no bits", withFormat(formatChunk(1, 2, 44100, 0, 4)), notSupported },
        { "the extensible header", withFormat(formatChunk(-2, 2, 44100, 16, 4)), notSupported },
        { "Microsoft ADPCM in 3 channels", withFormat(msFormat(3, 512, 500, 7, 7)), notSupported },
        { "6 coefficients", withFormat(msFormat(1, 256, 500, 6, 6)), notSupported },
        { "256 coefficients", withFormat(msFormat(1, 256, 500, 256, 256)), notSupported },
        { "Microsoft ADPCM blocks of align 0", withFormat(msFormat(1, 0, 500, 7, 7)), notSupported },
        { "Microsoft ADPCM blocks too small", withFormat(msFormat(1, 256, 600, 7, 7)), notSupported },
        { "IMA ADPCM blocks of align 0", withFormat(imaFormat(2, 0, 2041)), notSupported },
        { "IMA ADPCM blocks too small", withFormat(imaFormat(2, 2048, 2049)), notSupported },
        { "IMA ADPCM in 3 channels", withFormat(imaFormat(3, 2048, 100)), notSupported },
        { "12-bit PCM", withFormat(pcmFormat(1, 12)), notSupported },
        { "20-bit PCM", withFormat(pcmFormat(2, 20)), notSupported },
        { "64-bit float", withFormat(formatChunk(3, 1, 44100, 64, 8)), notSupported },
        { "16-bit float", withFormat(formatChunk(3, 1, 44100, 16, 2)), notSupported },
        { "a cut format chunk", wave(shortFormat), cannotRead },
        { "no data chunk", wave(noData), cannotRead },
        { "a cue count past its chunk", wave(cue), cannotRead },
        { "a region name past its field", wave(region), cannotRead },
        { "a region count past its chunk", wave(regions), cannotRead },
        { "a coding history line without its line feed", wave(history), cannotRead },
        { "an associated-data text of negative size", wave(adtl), cannotRead },
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.file), c.exception) << c.what;
}

TEST(QFSoundFileWAVEHeader, TheExtensibleHeaderIsLoggedAsItsSignedTag)
{
    QFByteBuilder chunks;
    chunks.chunk("fmt ", formatChunk(-2, 2, 44100, 16, 4)).chunk("data", bytes(4));
    const std::string log = capturedLog([&] { refusal(wave(chunks)); });
    // The tag is written as -2, the signed reading of the 16-bit value 0xFFFE, and the log line
    // must show it that way.
    EXPECT_NE(log.find("Wave format -2 not supported"), std::string::npos) << log;
}

TEST(QFSoundFileWAVEHeader, MetadataChunksBecomeDictionariesAndChunkObjects)
{
    QFByteBuilder cue;
    // Two cue points of 24 bytes each: id, position, the "data" id and 12 zero bytes.
    cue.u32(2).u32(7).u32(100).text("data").zeros(12).u32(8).u32(2000).text("data").zeros(12);
    QFByteBuilder adtl;
    adtl.text("adtl");
    // Each label's size counts its 4-byte cue id and the text with its terminating zero, so
    // "Intro" gives 4 + 6.
    adtl.text("labl").u32(4 + 6).u32(7).text("Intro").u8(0);
    adtl.text("labl").u32(4 + 1).u32(8).u8(0).u8(0); // an empty text and its pad byte
    adtl.text("note").u32(4 + 5).u32(7).text("Loud").u8(0).u8(0);
    // A labelled text of 20 bytes: cue id, sample length 1500 and 12 zero bytes, with no text
    // after them.
    adtl.text("ltxt").u32(20).u32(8).u32(1500).zeros(12);
    QFByteBuilder sampler;
    // Nine sampler fields: the fourth is the unity note 60, the eighth a loop count of 1, and the
    // ninth says 3 bytes of sampler data follow.
    sampler.u32(1).u32(2).u32(22675).u32(60).u32(0).u32(0).u32(0).u32(1).u32(3);
    // One loop from 100 to 1999, followed by the 3 bytes of sampler data.
    sampler.u32(7).u32(0).u32(100).u32(1999).u32(0).u32(0).text("abc");
    QFByteBuilder region;
    // One region: a 16-byte id, five 64-bit values, a name length of 4 and a 31-byte name field.
    region.u32(1).append(bytes(16)).u64(10).u64(20).u64(15).u64(0).u64(1234567890123LL).u8(4).text("Solo").zeros(27);
    QFByteBuilder extension;
    // Fixed-width broadcast fields for description, originator, reference, date and time, each
    // padded with zeros to its width.
    extension.text("A take").zeros(250).text("Fennic").zeros(26).zeros(32).text("2026-12-13").text("06:10:00");
    // Time reference, version 1, a 64-byte id and 190 reserved bytes, then two coding history
    // lines, each ended by CR LF.
    extension.u64(441000).u16(1).append(bytes(64)).zeros(190).text("A=PCM,F=44100,,W=16\r\nA=ANALOGUE\r\n");
    QFByteBuilder chunks;
    chunks.chunk("fmt ", pcmFormat(1, 16)).chunk("cue ", cue.bytes).chunk("LIST", adtl.bytes).chunk("smpl", sampler.bytes);
    chunks.chunk("regn", region.bytes).chunk("bext", extension.bytes);
    // The second instrument byte, 0xCE, is the fine tune read as a signed byte: 206 - 256 = -50.
    chunks.chunk("inst", { 60, 0xCE, 0, 0, 127, 1, 127 }).chunk("acid", QFByteBuilder().u32(2).u16(60).zeros(6).u32(8).u16(4).u16(3).zeros(4).bytes);
    chunks.chunk("LIST", QFByteBuilder().text("INFO").text("INAM").u32(4).text("Take").bytes).chunk("JNUK", bytes(2));
    chunks.chunk("data", bytes(4));
    QFSoundFileWAVEHeader header;
    ASSERT_TRUE(header.read(openBytes(wave(chunks)), "meta.wav"));

    QFObject* cuePoints = entry(header, "cuePoints");
    ASSERT_TRUE(cuePoints);
    EXPECT_EQ(intAt(at(cuePoints, 1), "cuePointID"), 8);
    EXPECT_EQ(intAt(at(cuePoints, 1), "cuePointPosition"), 2000);

    QFObject* dataList = entry(header, "dataList");
    ASSERT_TRUE(dataList);
    // Each label, note and labelled text becomes one dictionary, in file order.
    ASSERT_EQ(static_cast<QFList*>(dataList)->getCount(), 4);
    EXPECT_EQ(textAt(at(dataList, 0), "label"), "Intro");
    EXPECT_EQ(textAt(at(dataList, 1), "label"), "");
    EXPECT_EQ(intAt(at(dataList, 1), "cuePointID"), 8);
    EXPECT_EQ(textAt(at(dataList, 2), "note"), "Loud");
    EXPECT_EQ(intAt(at(dataList, 3), "sampleLength"), 1500);
    // The labelled text has nothing after its fixed fields, so no labeledText key is stored.
    EXPECT_EQ(textAt(at(dataList, 3), "labeledText"), "<none>");

    QFObject* sample = entry(header, "sample");
    ASSERT_TRUE(sample);
    EXPECT_EQ(intAt(sample, "midiUnityNote"), 60);
    QFObject* loops = static_cast<QFDictionary*>(sample)->getObjectForKey(QFSTR("loops"));
    ASSERT_TRUE(loops);
    EXPECT_EQ(intAt(at(loops, 0), "end"), 1999);
    auto* samplerData = dynamic_cast<QFData*>(static_cast<QFDictionary*>(sample)->getObjectForKey(QFSTR("samplerData")));
    ASSERT_TRUE(samplerData);
    EXPECT_EQ(samplerData->getLength(), 3);

    auto* regionList = dynamic_cast<QFDictionary*>(entry(header, "regionList"));
    ASSERT_TRUE(regionList);
    QFObject* first = at(regionList->getObjectForKey(QFSTR("regions")), 0);
    EXPECT_EQ(textAt(first, "name"), "Solo");
    EXPECT_EQ(static_cast<QFNumber*>(static_cast<QFDictionary*>(first)->getObjectForKey(QFSTR("timeStamp")))->getSInt64Value(), 1234567890123LL);
    EXPECT_EQ(static_cast<QFData*>(static_cast<QFDictionary*>(first)->getObjectForKey(QFSTR("DigiDesign umid")))->getLength(), 16);

    QFObject* broadcast = entry(header, "Broadcast Audio Extension");
    ASSERT_TRUE(broadcast);
    EXPECT_EQ(textAt(broadcast, "Description"), "A take");
    EXPECT_EQ(textAt(broadcast, "Date"), "2026-12-13");
    EXPECT_EQ(textAt(broadcast, "Time"), "06:10:00");
    EXPECT_EQ(intAt(broadcast, "Version"), 1);
    auto* lines = dynamic_cast<QFList*>(static_cast<QFDictionary*>(broadcast)->getObjectForKey(QFSTR("CodingHistory")));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->getCount(), 2);
    // The first history line is split at commas and its empty field dropped, leaving A=PCM,
    // F=44100 and W=16.
    EXPECT_STREQ(static_cast<QFList*>(lines->getObjectAtIndex(0))->getObjectDescription()->getCString(),
                 QFList::createWithObjects(QFSTR("A=PCM"), QFSTR("F=44100"), QFSTR("W=16"))->getObjectDescription()->getCString());
    EXPECT_EQ(static_cast<QFList*>(lines->getObjectAtIndex(1))->getCount(), 1);

    auto* instrument = dynamic_cast<QFSoundFileWavInstrumentChunk*>(entry(header, "QFSoundFileInstrumentChunk"));
    ASSERT_TRUE(instrument);
    EXPECT_EQ(instrument->getFineTune(), -50);
    auto* loop = dynamic_cast<QFSoundFileAcidTimeAndScaleChunk*>(entry(header, "QFSoundFileTimeAndScaleChunk"));
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->getTonalKey(), 12);

    // The INFO list is kept whole, type included; the junk chunk is skipped.
    ASSERT_TRUE(header.privateChunks);
    ASSERT_EQ(header.privateChunks->getCount(), 2);
    EXPECT_STREQ(static_cast<QFString*>(header.privateChunks->getObjectAtIndex(0))->getCString(), "LIST");
    EXPECT_EQ(static_cast<QFData*>(header.privateChunks->getObjectAtIndex(1))->getLength(), 16);
}

TEST(QFSoundFileWAVEHeader, ABadLoopChunkIsLeftOutAndReadingGoesOn)
{
    QFByteBuilder chunks;
    // An acid chunk one byte short of the 24 built above, and an instrument chunk one byte short
    // of 7.
    chunks.chunk("fmt ", pcmFormat(1, 16)).chunk("acid", bytes(23)).chunk("inst", bytes(6));
    // A sampler chunk whose loops would reach past it.
    chunks.chunk("smpl", QFByteBuilder().zeros(28).u32(0x10000000).u32(0).bytes).chunk("data", bytes(4));
    QFSoundFileWAVEHeader header;
    ASSERT_TRUE(header.read(openBytes(wave(chunks)), "bad.wav"));
    // None of the three chunks yields an entry, so chunks stays null, yet the data is still read:
    // 4 bytes of mono 16-bit are 2 frames.
    EXPECT_FALSE(header.chunks);
    EXPECT_EQ(header.sampleCount, 2);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
