/*
 * Checks the WAVE reader against files written by libsndfile and sox, by hand-built byte layouts
 * and by the WAVE writer, and checks the writer's output with the same tools. Reference samples
 * come from the test-support helpers: soundfileFloats and soxDecode16 decode a file independently.
 * readAll pulls interleaved floats from a reader for comparison. The QFSoundFileWAVEWriting
 * fixture writes two fixed channels in two appending calls, and its expected() rebuilds the same
 * sequence so that read-back can be compared value by value. Hand-built files assemble their RIFF
 * header with the RIFF size set to 4 plus the chunk bytes.
 */
#include "QFAudio/SoundFiles/QFSoundFileWAVEReader.h"

#include "QFAudio/SoundFiles/QFSoundFileADPCM.h"
#include "QFAudio/SoundFiles/QFSoundFileInstrumentChunk.h"
#include "QFAudio/SoundFiles/QFSoundFileWAVEWriter.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFSoundFileFormatsTestSupport.h"
#include "QFSoundFileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

QFFilePath* pathOf(const std::string& path)
{
    return soundPathOf(path);
}

// The start frame and count are passed unchanged to readInterleaved, so readAll(reader) reads
// whatever that helper reads for a count of -1.
std::vector<float> readAll(QFSoundFileReader* reader, int32_t start = 0, int32_t count = -1)
{
    return readInterleaved(reader, start, count);
}

// For each subtype, libsndfile writes a 44100 Hz fixture, and the reader's floats must match
// libsndfile's own decoding within the case's tolerance.
TEST(QFSoundFileWAVEReader, SamplesReadAsSoundfileReadsThem)
{
    struct Case {
        const char* subtype;
        int32_t channels;
        double tolerance;
    };
    // A tolerance of 0.0 demands bit-identical floats, which the 16-bit, 24-bit and float cases
    // must meet.
    const Case cases[] {
        { "PCM_16", 2, 0.0 }, { "PCM_24", 2, 0.0 }, { "PCM_32", 1, 1e-7 }, { "FLOAT", 2, 0.0 },
        // 8-bit data reads as 2u / 255 - 1, libsndfile's as (u - 128) / 128: a step apart at most.
        { "PCM_U8", 1, 1.0 / 128 },
    };
    for (const Case& c : cases) {
        const std::string path = soundfileFixture(std::string(c.subtype) + ".wav", 44100, c.channels, c.subtype);
        QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(path));
        ASSERT_TRUE(reader) << c.subtype;
        EXPECT_EQ(reader->getFileFormat(), 2);
        EXPECT_EQ(reader->getChannelFormat(), c.channels);
        EXPECT_EQ(reader->getSampleRate(), 44100.0);
        // The non-empty check makes sure the tolerance comparison below has reference samples to
        // compare against.
        const std::vector<float> expected = soundfileFloats(path);
        ASSERT_FALSE(expected.empty());
        EXPECT_LE(largestDifference(readAll(reader), expected), c.tolerance) << c.subtype;
    }
}

// The unknown three-byte "abcd" chunk is the odd chunk of the test's name. The reader must step
// over it and find "fact" and "data" at the same offsets that libsndfile and sox use.
TEST(QFSoundFileWAVEReader, AFileWithPaddedOddChunksReadsAsSoundfileAndSoxReadIt)
{
    QFByteBuilder samples;
    // The values are i × 61 − 30000, so they run from −30000 at i = 0 to 30939 at i = 999, all
    // within signed 16-bit range.
    for (int32_t i = 0; i < 1000; i++)
        samples.u16(static_cast<uint32_t>(i * 61 - 30000));
    QFByteBuilder chunks;
    // The fmt fields are format tag, channel count, sample rate, byte rate, block align and bits
    // per sample. The byte rate of 16000 is 8000 Hz times the 2-byte block.
    chunks.chunk("fmt ", QFByteBuilder().u16(1).u16(1).u32(8000).u32(16000).u16(2).u16(16).bytes);
    chunks.chunk("abcd", { 1, 2, 3 }).chunk("fact", QFByteBuilder().u32(1000).bytes).chunk("data", samples.bytes);
    QFByteBuilder file;
    file.text("RIFF").u32(static_cast<uint32_t>(4 + chunks.bytes.size())).text("WAVE").append(chunks.bytes);
    const std::string path = soundFixturePath("padded.wav");
    writeFileBytes(path, file.bytes);

    const std::vector<float> expected = soundfileFloats(path);
    ASSERT_EQ(expected.size(), 1000u);
    // Two independent decoders must each find all 1000 frames before their output is used as a
    // reference.
    const std::vector<int16_t> decoded = soxDecode16(path);
    ASSERT_EQ(decoded.size(), 1000u);
    QFSoundFileReader* reader = nullptr;
    EXPECT_EQ(raisedExceptionName([&] { reader = QFSoundFileReaderCreateForPath(pathOf(path)); }), "");
    ASSERT_TRUE(reader);
    const std::vector<float> read = readAll(reader);
    EXPECT_EQ(largestDifference(read, expected), 0.0);
    // For 16-bit PCM the reader must divide by 32768 for both signs. For example, −30000 must read
    // as exactly −0.91552734375.
    for (size_t i = 0; i < decoded.size() && i < read.size(); i++)
        ASSERT_EQ(read[i], decoded[i] / 32768.0f) << i;
}

TEST(QFSoundFileWAVEReader, AdpcmReadsFromAnyFrameAsSoxDecodesIt)
{
    // sox encodes half a second as stereo IMA ADPCM and as mono MS ADPCM, and each file is read
    // from a frame inside its stream to the end.
    for (const char* arguments : { "-r 44100 -c 2 -e ima-adpcm", "-r 44100 -c 1 -e ms-adpcm" }) {
        const std::string path = soxFixture(arguments, "adpcm.wav", 0.5);
        QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(path));
        ASSERT_TRUE(reader);
        const std::vector<int16_t> decoded = soxDecode16(path);
        const int32_t channels = reader->getChannelFormat();
        // From frame 3000: inside the second block of 2041 stereo IMA frames.
        const int32_t start = 3000;
        // The count is the rest of the file after the start. sox's output is interleaved, so its
        // length divided by the channel count gives the frames.
        const int32_t count = static_cast<int32_t>(decoded.size()) / channels - start;
        std::vector<float> expected;
        for (size_t i = static_cast<size_t>(start * channels); i < decoded.size(); i++)
            expected.push_back(decoded[i] > 0 ? decoded[i] / 32767.0f : decoded[i] / 32768.0f);
        EXPECT_EQ(largestDifference(readAll(reader, start, count), expected), 0.0) << arguments;
    }
}

// An IMA block starts with a 4-byte header per channel: a 16-bit predictor, a step index and a
// zero byte. For stereo that is 8 bytes, which leaves 2040 bytes, or 4080 nibbles, or 2040 frames.
// With the header frame this gives 2041 frames per block.
TEST(QFSoundFileWAVEReader, AnImaStereoFileOfBlockSize2048Has2041FramesPerBlock)
{
    // Two blocks; each channel's header predictor is the block's first frame.
    QFByteBuilder first;
    first.u16(1000).u8(10).u8(0).u16(static_cast<uint16_t>(-1000)).u8(20).u8(0);
    // These are filler nibble bytes: i × 37 keeps only its low 8 bits, so the codes vary across
    // the block.
    for (int32_t i = 0; i < 2040; i++)
        first.u8(static_cast<uint32_t>(i * 37));
    QFByteBuilder second;
    second.u16(2000).u8(30).u8(0).u16(static_cast<uint16_t>(-2000)).u8(40).u8(0);
    for (int32_t i = 0; i < 2040; i++)
        second.u8(static_cast<uint32_t>(i * 11));
    QFByteBuilder format;
    // The byte rate is 22050 × 2048 / 2041 in integer division, which is 22125. The trailing
    // fields are an extra-size of 2 and 2041 samples per block.
    format.u16(17).u16(2).u32(22050).u32(22050 * 2048 / 2041).u16(2048).u16(4).u16(2).u16(2041);
    QFByteBuilder chunks;
    // The data chunk is written by hand with size 4096, which is exactly two 2048-byte blocks.
    chunks.chunk("fmt ", format.bytes).text("data").u32(4096).append(first.bytes).append(second.bytes);
    QFByteBuilder file;
    file.text("RIFF").u32(static_cast<uint32_t>(4 + chunks.bytes.size())).text("WAVE").append(chunks.bytes);
    const std::string path = soundFixturePath("ima2048.wav");
    writeFileBytes(path, file.bytes);

    QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(path));
    ASSERT_TRUE(reader);
    // The count is 2 × 2041 = 4082, so the sample count here is counted in frames.
    EXPECT_EQ(reader->getSampleCount(), 4082);
    std::vector<int16_t> decoded(2041 * 2);
    // The second block is decoded on its own as the reference, which shows that the reader
    // restarts decoding at each block header.
    ASSERT_EQ(QFDecodeIMAADPCMBlock(second.bytes, 2, 2041, decoded), QFIMAADPCMBlockResult::decoded);
    // Frame 3000 is frame 959 of the second block.
    const std::vector<float> read = readAll(reader, 3000, 2);
    auto toFloat = [](int16_t s) { return s > 0 ? s / 32767.0f : s / 32768.0f; };
    EXPECT_EQ(read, (std::vector<float> { toFloat(decoded[959 * 2]), toFloat(decoded[959 * 2 + 1]), toFloat(decoded[960 * 2]),
                                          toFloat(decoded[960 * 2 + 1]) }));
    // Frame 2041 is the second block's first frame, which comes straight from its header
    // predictors 2000 and −2000.
    EXPECT_EQ(readAll(reader, 2041, 1), (std::vector<float> { 2000 / 32767.0f, -2000 / 32768.0f }));
}

// A 16-bit stereo file from sox must yield a "Tirandel1WaveSampleCount" number when the reader
// stores its chunks in a dictionary, and the test checks that number against getSampleCount.
TEST(QFSoundFileWAVEReader, PropertiesGetTheChunksAndTheOldSampleCount)
{
    const std::string path = soxFixture("-r 44100 -c 2 -b 16 -e signed", "old.wav");
    QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(path));
    ASSERT_TRUE(reader);
    QFDictionary* properties = QFAutorelease(QFNew<QFDictionary>());
    reader->storeChunksInDictionary(properties);
    auto* count = dynamic_cast<QFNumber*>(properties->getObjectForKey(QFSTR("Tirandel1WaveSampleCount")));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->getIntValue(), reader->getSampleCount() - 11);
}

TEST(QFSoundFileWAVEReader, SampleSizesWithoutAConversionAreRefusedAsUnsupported)
{
    // libsndfile writes 64-bit float; 12 and 20 bits in 16-bit and 24-bit containers are made here.
    std::vector<std::string> paths { soundfileFixture("double.wav", 44100, 1, "DOUBLE") };
    // For 12 bits in 2 bytes, the fmt block align is 4 and the byte rate is 176400.
    for (const auto& [bits, container] : { std::pair { 12, 2 }, std::pair { 20, 3 } }) {
        QFByteBuilder chunks;
        chunks.chunk("fmt ", QFByteBuilder().u16(1).u16(2).u32(44100).u32(44100 * 2 * container).u16(2 * container).u16(bits).bytes);
        // The data is 400 × container bytes of 0x11, which is 200 stereo frames at either
        // container size.
        chunks.chunk("data", std::vector<uint8_t>(static_cast<size_t>(400 * container), 0x11));
        QFByteBuilder file;
        file.text("RIFF").u32(static_cast<uint32_t>(4 + chunks.bytes.size())).text("WAVE").append(chunks.bytes);
        paths.push_back(soundFixturePath("pcm" + std::to_string(bits) + ".wav"));
        writeFileBytes(paths.back(), file.bytes);
    }
    // Each file must be accepted by libsndfile yet refused by the reader with the not-supported
    // exception, so the refusal comes from the sample size and not from damage.
    for (const std::string& path : paths) {
        ASSERT_FALSE(path.empty());
        // Valid files all the same: libsndfile reads them.
        EXPECT_FALSE(soundfileFloats(path).empty()) << path;
        EXPECT_EQ(raisedExceptionName([&] { QFSoundFileReaderCreateForPath(pathOf(path)); }), "QFSoundFileFormatNotSupportedException") << path;
    }
}

// The fixture writes its left ramp and right sine through QFSoundFileWriterCreate and predicts
// what read-back should give.
class QFSoundFileWAVEWriting : public testing::Test {
protected:
    // A quarter second of two channels: a ramp and a sine, within full scale.
    void SetUp() override
    {
        for (int32_t i = 0; i < kFrames; i++) {
            // The ramp starts at −0.9 and rises by 1.8 / kFrames per frame, so it stays below 0.9.
            _left.push_back(-0.9f + 1.8f * static_cast<float>(i) / kFrames);
            _right.push_back(0.7f * std::sin(static_cast<float>(i) * 0.05f));
        }
    }
    std::string write(const char* name, int32_t channelFormat, int32_t sampleFormat, QFDictionary* properties = nullptr,
                      int32_t frames = kFrames)
    {
        const std::string path = soundFixturePath(name);
        // The rate of 44100.7 is not an integer, yet the checks below expect 44100 in the header
        // and in sndfile-info.
        QFSoundFileWriter* writer = QFSoundFileWriterCreate(pathOf(path), 2, channelFormat, 44100.7, sampleFormat, properties);
        EXPECT_TRUE(writer);
        // If the writer was not created, the failed expectation is already recorded, and the path
        // is returned so that the caller's checks fail on the empty or missing file.
        if (!writer)
            return path;
        const float* channels[2] = { _left.data(), _right.data() };
        writer->writeSamples(channels, frames / 2);
        writer->writeSamples(channels, frames - frames / 2); // the ramp restarts: two calls append
        writer->close();
        return path;
    }
    // This mirrors write's two calls: frames before frames / 2 use index f, and later frames
    // restart at 0. For example, with frames = 3 the indices are 0, 0, 1.
    std::vector<float> expected(int32_t channels, int32_t frames = kFrames)
    {
        std::vector<float> values;
        for (int32_t f = 0; f < frames; f++) {
            const size_t i = static_cast<size_t>(f < frames / 2 ? f : f - frames / 2);
            values.push_back(_left[i]);
            if (channels == 2)
                values.push_back(_right[i]);
        }
        return values;
    }

    // 11025 frames is a quarter second at 44100 Hz. The two calls write 5512 and 5513 frames.
    static constexpr int32_t kFrames = 11025;
    std::vector<float> _left;
    std::vector<float> _right;
};

TEST_F(QFSoundFileWAVEWriting, WrittenFilesReadBackInSoundfileAndPassSndfileInfo)
{
    struct Case {
        const char* name;
        int32_t channelFormat;
        int32_t sampleFormat;
        double tolerance;
        const char* info;
    };
    const Case cases[] {
        { "w16.wav", 2, 64, 1.0 / 32768, "Bit Width     : 16" },  { "w24.wav", 2, 65, 1.0 / 8388608, "Bit Width     : 24" },
        { "w32.wav", 1, 66, 1e-7, "Bit Width     : 32" },        { "wf.wav", 2, 68, 0.0, "Format        : 0x3 => WAVE_FORMAT_IEEE_FLOAT" },
        { "w8.wav", 1, 67, 0.012, "Bit Width     : 8" }, // written as (v + 1) x 127.5 truncated, read by libsndfile as (u - 128) / 128
    };
    for (const Case& c : cases) {
        const std::string path = write(c.name, c.channelFormat, c.sampleFormat);
        const std::vector<float> back = soundfileFloats(path);
        EXPECT_LE(largestDifference(back, expected(c.channelFormat)), c.tolerance) << c.name;
        const std::string info = sndfileInfo(path);
        EXPECT_NE(info.find(c.info), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate   : 44100"), std::string::npos) << info;
        // Searching for "rror" and "arning" matches both the capitalised and the lower-case forms
        // of Error and Warning in the sndfile-info output.
        EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    }
}

TEST_F(QFSoundFileWAVEWriting, TheHeaderHoldsTheFinalSizes)
{
    // The expected sizes require 4 bytes per stereo frame, so 44100 data bytes, after a 44-byte
    // header.
    const std::string path = write("sizes.wav", 2, 16);
    const std::vector<uint8_t> bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 44u + kFrames * 4u);
    // The read is little-endian. The top byte is widened to uint32_t before the shift by 24 so
    // that it cannot overflow int.
    auto u32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24; };
    // The RIFF size is the file size minus 8, which is 36 + 44100 = 44136 here. Offsets 24, 28 and
    // 40 hold the rate, the byte rate (44100 × 4) and the data size.
    EXPECT_EQ(u32(4), 36u + kFrames * 4u);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 44100u * 4u);
    EXPECT_EQ(u32(40), kFrames * 4u);
}

TEST_F(QFSoundFileWAVEWriting, ChunksAreWrittenAfterAPaddedOddDataChunkAndReadBack)
{
    // The region name has more than 31 characters, so reading it back checks that it is cut to
    // exactly 31.
    QFList* regions = QFList::createWithObjects(QFDictionary::createWithObjectsAndKeys(
        QFNumber::createWithSInt64(1), QFSTR("startFrame"), QFString::createWithCString("A region name longer than 31 characters"), QFSTR("name")));
    QFDictionary* chunks = QFDictionary::createWithObjectsAndKeys(
        QFSoundFileCreateInstrumentChunkWithValues(2, 60, -50, 0, 127, 1, 127, -3), QFSTR("QFSoundFileInstrumentChunk"),
        QFDictionary::createWithObjectsAndKeys(regions, QFSTR("regions")), QFSTR("regionList"),
        QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(64), QFSTR("midiUnityNote"),
                                               QFList::createWithObjects(QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(2),
                                                                                                                QFSTR("end"))),
                                               QFSTR("loops")),
        QFSTR("sample"),
        QFDictionary::createWithObjectsAndKeys(QFSTR("A take"), QFSTR("Description"), QFNumber::createWithSInt64(44100), QFSTR("TimeRef"),
                                               QFList::createWithObjects(QFList::createWithObjects(QFSTR("A=PCM"), QFSTR("F=44100")),
                                                                         QFList::createWithObjects(QFSTR("A=ANALOGUE"))),
                                               QFSTR("CodingHistory")),
        QFSTR("Broadcast Audio Extension"),
        QFList::createWithObjects(QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(1), QFSTR("cuePointID"),
                                                                         QFNumber::createWithInt(2), QFSTR("cuePointPosition"))),
        QFSTR("cuePoints"),
        QFList::createWithObjects(QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(1), QFSTR("cuePointID"), QFSTR("Go"), QFSTR("label")),
                                  QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(1), QFSTR("cuePointID"), QFSTR("Odd"), QFSTR("note")),
                                  QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(1), QFSTR("cuePointID"), QFNumber::createWithInt(3),
                                                                         QFSTR("sampleLength"))),
        QFSTR("dataList"));
    QFDictionary* properties = QFDictionary::createWithObjectsAndKeys(chunks, QFSTR("chunks"));
    // Three frames in format 67, the 8-bit format of the case table above, give an odd 3-byte data
    // chunk.
    const std::string path = write("chunks.wav", 1, 67, properties, 3);
    const std::vector<uint8_t> bytes = fileBytes(path);
    ASSERT_GT(bytes.size(), 48u);
    // The data size sits at offset 40 and the samples at 44 to 46. The pad byte at 47 puts the
    // next chunk, "inst", at the even offset 48.
    EXPECT_EQ(bytes[40], 3); // the data size of three 8-bit frames
    EXPECT_EQ(bytes[47], 0); // its pad byte
    EXPECT_EQ(std::string(bytes.begin() + 48, bytes.begin() + 52), "inst");
    auto u32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24; };
    // The RIFF size plus 8 must equal the file length, so the chunks appended after the data are
    // counted in the header.
    EXPECT_EQ(u32(4) + 8, bytes.size());

    const std::string info = sndfileInfo(path);
    for (const char* chunk : { "inst", "regn", "smpl", "bext", "cue ", "LIST" })
        EXPECT_NE(info.find(chunk), std::string::npos) << chunk << "\n" << info;

    QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(path));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getSampleCount(), 3);
    auto* back = dynamic_cast<QFDictionary*>(reader->getChunks()->getObjectForKey(QFSTR("chunks")));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->getObjectForKey(QFSTR("QFSoundFileInstrumentChunk"))->getObjectDescription()->getCString(),
                 "BN:60 FT:-50 RN:0/127 LV:1 HV:127 G:-3");
    auto* region = static_cast<QFDictionary*>(
        static_cast<QFList*>(static_cast<QFDictionary*>(back->getObjectForKey(QFSTR("regionList")))->getObjectForKey(QFSTR("regions")))
            ->getObjectAtIndex(0));
    // The first 31 characters are "A region name longer than 31 ch".
    EXPECT_STREQ(static_cast<QFString*>(region->getObjectForKey(QFSTR("name")))->getCString(), "A region name longer than 31 ch");
    EXPECT_EQ(static_cast<QFNumber*>(region->getObjectForKey(QFSTR("stopFrame")))->getIntValue(), 3); // the frames written
    auto* broadcast = static_cast<QFDictionary*>(back->getObjectForKey(QFSTR("Broadcast Audio Extension")));
    EXPECT_EQ(static_cast<QFList*>(broadcast->getObjectForKey(QFSTR("CodingHistory")))->getCount(), 2);
    auto* dataList = static_cast<QFList*>(back->getObjectForKey(QFSTR("dataList")));
    ASSERT_EQ(dataList->getCount(), 3);
    EXPECT_STREQ(static_cast<QFString*>(static_cast<QFDictionary*>(dataList->getObjectAtIndex(1))->getObjectForKey(QFSTR("note")))->getCString(), "Odd");
    // The entry that was given only a sampleLength must come back without labeledText.
    EXPECT_FALSE(static_cast<QFDictionary*>(dataList->getObjectAtIndex(2))->getObjectForKey(QFSTR("labeledText")));
    auto* sample = static_cast<QFDictionary*>(back->getObjectForKey(QFSTR("sample")));
    EXPECT_EQ(static_cast<QFNumber*>(sample->getObjectForKey(QFSTR("midiUnityNote")))->getIntValue(), 64);
}

TEST_F(QFSoundFileWAVEWriting, UnwritableFormatsAndPathsAreRefused)
{
    struct Case {
        int32_t channelFormat;
        int32_t sampleFormat;
        double rate;
        std::string path;
        std::string exception;
    };
    const std::string good = soundFixturePath("refused.wav");
    // Each case breaks one argument of a good call: the sample format 72 or 0, a channel count of
    // zero in the low byte (including 0x100), a rate of 0.5 or NaN, or a path in a folder that
    // does not exist.
    const Case cases[] {
        { 1, 72, 44100, good, "QFSoundFileFormatNotSupportedException" },
        { 1, 0, 44100, good, "QFSoundFileFormatNotSupportedException" }, // big-endian data in a little-endian file
        { 0, 64, 44100, good, "QFSoundFileFormatNotSupportedException" },
        { 0x100 | 0, 64, 44100, good, "QFSoundFileFormatNotSupportedException" },
        { 1, 64, 0.5, good, "QFSoundFileFormatNotSupportedException" },
        { 1, 64, NAN, good, "QFSoundFileFormatNotSupportedException" },
        { 1, 64, 44100, soundFixturePath("missing/folder.wav"), "QFSoundFileCannotOpenFileException" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raisedExceptionName([&] { QFSoundFileWriterCreate(pathOf(c.path), 2, c.channelFormat, c.rate, c.sampleFormat, nullptr); }),
                  c.exception)
            << c.sampleFormat << " " << c.channelFormat << " " << c.rate;
        // A refused call must leave nothing written at the path.
        EXPECT_TRUE(fileBytes(c.path).empty());
    }
}

TEST_F(QFSoundFileWAVEWriting, AFullDiskIsReportedForEveryWritableFormat)
{
    // Every write to /dev/full fails: the header at open is checked, not assumed.
    for (int32_t fileFormat : { 1, 2, 3 })
        EXPECT_EQ(raisedExceptionName([&] { QFSoundFileWriterCreate(pathOf("/dev/full"), fileFormat, 2, 44100, 64, nullptr); }),
                  "QFSoundFileCannotWriteFileException")
            << fileFormat;
}

} // namespace

} // namespace FENNIC_TEST_UNIT
