/*
 * Tests the AIFF reader and writer against outside tools. Fixtures made by sox and soundfile must
 * read back as soundfile reads them. Files written by QFSoundFileWriter must read in soundfile
 * within a per-format tolerance and pass sndfile-info with no errors or warnings. Extra chunks
 * passed as properties must be written after the sound data and come back through a reader. The
 * fixture builds two channels of kFrames samples before each test; write creates a file at a
 * fractional rate in file format 3, and expected interleaves the written samples for comparison.
 */
#include "QFAudio/SoundFiles/QFSoundFileAIFFReader.h"

#include "QFAudio/SoundFiles/QFSoundFileChunk.h"
#include "QFAudio/SoundFiles/QFSoundFileWriter.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFSoundFileFormatsTestSupport.h"
#include "QFSoundFileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

uint32_t bigEndian32(const std::vector<uint8_t>& bytes, size_t at)
{
    // The first byte is cast to uint32_t so the shift by 24 happens in unsigned arithmetic. The
    // other bytes fit after promotion to int.
    return static_cast<uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

TEST(QFSoundFileAIFFReader, SamplesReadAsSoundfileReadsThem)
{
    struct Case {
        std::string path;
        double tolerance;
    };
    const Case cases[] {
        { soxFixture("-r 44100 -c 1 -b 8", "r8.aif"), 0.0 },      { soxFixture("-r 44100 -c 2 -b 16", "r16.aif"), 0.0 },
        { soxFixture("-r 48000 -c 2 -b 24", "r24.aif"), 0.0 },    { soxFixture("-r 44100 -c 1 -b 32", "r32.aif"), 1e-7 },
        { soundfileFixture("rf.aifc", 44100, 2, "FLOAT", "AIFF"), 0.0 },
    };
    for (const Case& c : cases) {
        QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(soundPathOf(c.path));
        ASSERT_TRUE(reader) << c.path;
        // 3 is the same file format code the writer tests below pass to QFSoundFileWriterCreate.
        EXPECT_EQ(reader->getFileFormat(), 3);
        const std::vector<float> expected = soundfileFloats(c.path);
        ASSERT_FALSE(expected.empty());
        // The 32-bit fixture allows 1e-7 because a float keeps a 24-bit mantissa, fewer bits than
        // a 32-bit sample. The other formats must match exactly.
        EXPECT_LE(largestDifference(readInterleaved(reader), expected), c.tolerance) << c.path;
    }
}

class QFSoundFileAIFFWriting : public testing::Test {
protected:
    void SetUp() override
    {
        for (int32_t i = 0; i < kFrames; i++) {
            // The left channel is a sine of amplitude 0.8. The right channel is a ramp that starts
            // at -0.9 and rises toward 0.9 as i nears kFrames.
            _left.push_back(0.8f * std::sin(static_cast<float>(i) * 0.01f));
            _right.push_back(-0.9f + 1.8f * static_cast<float>(i) / kFrames);
        }
    }
    std::string write(const char* name, int32_t channelFormat, int32_t sampleFormat, QFDictionary* properties = nullptr,
                      int32_t frames = kFrames)
    {
        const std::string path = soundFixturePath(name);
        // The rate passed is 44100.7, so the later check that sndfile-info shows 44100 covers a
        // fractional input.
        QFSoundFileWriter* writer = QFSoundFileWriterCreate(soundPathOf(path), 3, channelFormat, 44100.7, sampleFormat, properties);
        EXPECT_TRUE(writer);
        if (!writer)
            return path;
        const float* channels[2] = { _left.data(), _right.data() };
        writer->writeSamples(channels, frames);
        writer->close();
        return path;
    }
    // For two channels the values alternate left, right per frame, the interleaved order
    // soundfileFloats returns.
    std::vector<float> expected(int32_t channels)
    {
        std::vector<float> values;
        for (int32_t f = 0; f < kFrames; f++) {
            values.push_back(_left[static_cast<size_t>(f)]);
            if (channels == 2)
                values.push_back(_right[static_cast<size_t>(f)]);
        }
        return values;
    }

    static constexpr int32_t kFrames = 4001;
    std::vector<float> _left;
    std::vector<float> _right;
};

TEST_F(QFSoundFileAIFFWriting, WrittenFilesReadBackInSoundfileAndPassSndfileInfo)
{
    struct Case {
        const char* name;
        int32_t channelFormat;
        int32_t sampleFormat;
        double tolerance;
        size_t dataOffset;
        const char* form;
    };
    // dataOffset 54 for AIFF is 12 FORM + 8 + 18 COMM + 8 SSND header + 8 offset and block size.
    // AIFC has a 38-byte COMM, giving 12 + 46 + 16 = 74. Tolerances are one quantisation step, for
    // example 1/32768 for 16 bits.
    const Case cases[] {
        { "w16.aif", 2, 64, 1.0 / 32768, 54, "AIFF" }, { "w24.aif", 2, 65, 1.0 / 8388608, 54, "AIFF" },
        { "w32.aif", 1, 66, 1e-7, 54, "AIFF" },        { "w8.aif", 1, 67, 1.0 / 64, 54, "AIFF" },
        { "wf.aifc", 2, 68, 0.0, 74, "AIFC" },
    };
    for (const Case& c : cases) {
        const std::string path = write(c.name, c.channelFormat, c.sampleFormat);
        const std::vector<uint8_t> bytes = fileBytes(path);
        ASSERT_GT(bytes.size(), c.dataOffset);
        // Bytes 8 to 11 hold the form type after "FORM" and its length.
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), c.form);
        // The COMM length sits at 16, after 12 FORM bytes and "COMM". It is 38 for AIFC and 18 for
        // AIFF.
        EXPECT_EQ(bigEndian32(bytes, 16), c.dataOffset == 74 ? 38u : 18u) << c.name;
        // The frame count sits at 22: the 16-byte position, plus 4 for the length, plus 2 for the
        // channel count.
        EXPECT_EQ(bigEndian32(bytes, 22), static_cast<uint32_t>(kFrames));
        EXPECT_EQ(bigEndian32(bytes, 4) + 8, bytes.size()) << c.name;
        // The SSND length sits 12 bytes before the data, ahead of the two 4-byte fields. Minus
        // those 8 bytes, it must equal the sample bytes that run to the end of the file.
        EXPECT_EQ(bytes.size() - c.dataOffset, bigEndian32(bytes, c.dataOffset - 12) - 8) << c.name;
        EXPECT_LE(largestDifference(soundfileFloats(path), expected(c.channelFormat)), c.tolerance) << c.name;
        const std::string info = sndfileInfo(path);
        EXPECT_NE(info.find("Sample Rate : 44100"), std::string::npos) << info;
        // The fragments "rror" and "arning" match both capitalised and lower-case forms of error
        // and warning.
        EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    }
}

TEST_F(QFSoundFileAIFFWriting, ChunksFollowThePaddedSoundDataAndReadBack)
{
    // Two chunk entries are passed in: instrument values and a region list whose one region has
    // only a name and a startFrame.
    QFDictionary* chunks = QFDictionary::createWithObjectsAndKeys(
        QFSoundFileCreateInstrumentChunkWithValues(3, 62, -7, 10, 100, 5, 120, -6), QFSTR("QFSoundFileInstrumentChunk"),
        QFDictionary::createWithObjectsAndKeys(
            QFList::createWithObjects(QFDictionary::createWithObjectsAndKeys(QFSTR("Verse"), QFSTR("name"), QFNumber::createWithSInt64(5),
                                                                             QFSTR("startFrame"))),
            QFSTR("regions")),
        QFSTR("regionList"));
    // Writes only 3 mono frames in format 67, the 8-bit format of the w8 case, so the sample data
    // has odd length.
    const std::string path = write("chunks.aif", 1, 67, QFDictionary::createWithObjectsAndKeys(chunks, QFSTR("chunks")), 3);
    const std::vector<uint8_t> bytes = fileBytes(path);
    // 54 header bytes plus 3 sample bytes plus 1 pad byte put the next chunk at the even offset
    // 58, where INST is checked.
    ASSERT_EQ(bytes.size(), 54u + 3u + 1u + 28u + 8u + 4u + 88u);
    EXPECT_EQ(bigEndian32(bytes, 4) + 8, bytes.size());
    EXPECT_EQ(std::string(bytes.begin() + 58, bytes.begin() + 62), "INST");
    const std::string info = sndfileInfo(path);
    EXPECT_NE(info.find("INST"), std::string::npos) << info;
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;

    QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(soundPathOf(path));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->getSampleCount(), 3);
    auto* back = dynamic_cast<QFDictionary*>(reader->getChunks()->getObjectForKey(QFSTR("chunks")));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->getObjectForKey(QFSTR("QFSoundFileInstrumentChunk"))->getObjectDescription()->getCString(),
                 "BN:62 FT:-7 RN:10/100 LV:5 HV:120 G:-6");
    auto* regions = static_cast<QFList*>(static_cast<QFDictionary*>(back->getObjectForKey(QFSTR("regionList")))->getObjectForKey(QFSTR("regions")));
    auto* region = static_cast<QFDictionary*>(regions->getObjectAtIndex(0));
    EXPECT_STREQ(static_cast<QFString*>(region->getObjectForKey(QFSTR("name")))->getCString(), "Verse");
    // The region was given no stopFrame and reads back with 3, the file's frame count.
    EXPECT_EQ(static_cast<QFNumber*>(region->getObjectForKey(QFSTR("stopFrame")))->getIntValue(), 3);
}

TEST_F(QFSoundFileAIFFWriting, UnwritableFormatsAreRefusedWithoutAFile)
{
    // Each format is refused by name, and no bytes are left at the path afterwards.
    for (int32_t sampleFormat : { 69, 72, 9999, 4 }) {
        const std::string path = soundFixturePath("refused.aif");
        EXPECT_EQ(raisedExceptionName([&] { QFSoundFileWriterCreate(soundPathOf(path), 3, 1, 44100, sampleFormat, nullptr); }),
                  "QFSoundFileFormatNotSupportedException")
            << sampleFormat;
        EXPECT_TRUE(fileBytes(path).empty());
    }
    // Format 64 wrote successfully at 44100.7 above, so here the 1 Hz rate alone causes the
    // refusal.
    EXPECT_EQ(raisedExceptionName([&] { QFSoundFileWriterCreate(soundPathOf(soundFixturePath("slow.aif")), 3, 1, 1.0, 64, nullptr); }),
              "QFSoundFileFormatNotSupportedException");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
