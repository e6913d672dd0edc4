/*
 * Checks the NeXT/Sun (.snd) reader and writer against sox, libsndfile and Python soundfile, and
 * checks that Sound Designer II requests and damaged files are refused. Fixtures are made with sox
 * or QFByteBuilder in the shared fixture folder and opened through QFSoundFileReaderCreateForPath.
 * Their samples are compared value by value with what soundfile reads from the same path. writeSND
 * is how these tests make .snd files, so both the header test and the encoding test go through
 * QFSoundFileWriterCreate with file format 1.
 */
#include "QFAudio/SoundFiles/QFSoundFileSNDReader.h"

#include "QFAudio/SoundFiles/QFSoundFileWriter.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFSoundFileFormatsTestSupport.h"
#include "QFSoundFileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

TEST(QFSoundFileSNDReader, SamplesReadAsSoundfileReadsThem)
{
    // Each string is a sox format argument list, covering 8 to 32 bit signed integers and 32 bit
    // float, in mono and stereo.
    for (const char* arguments : { "-r 22050 -c 1 -b 8 -e signed", "-r 44100 -c 2 -b 16 -e signed", "-r 44100 -c 2 -b 24 -e signed",
                                   "-r 48000 -c 1 -b 32 -e signed", "-r 44100 -c 2 -b 32 -e floating-point" }) {
        // Every pass uses the same file name, so sox overwrites the previous fixture.
        const std::string path = soxFixture(arguments, "r.au");
        QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(soundPathOf(path));
        ASSERT_TRUE(reader) << arguments;
        EXPECT_EQ(reader->getFileFormat(), 1);
        EXPECT_FALSE(reader->getChunks());
        // The difference must be exactly zero: the reader has to decode each encoding to the same
        // floats soundfile gives, not merely to close ones.
        EXPECT_EQ(largestDifference(readInterleaved(reader), soundfileFloats(path)), 0.0) << arguments;
    }
}

// Writes left and right as a two-channel file of file format 1 at the given sample format and
// rate, and returns its path. If the create fails, the failure is recorded and the path is still
// returned, so the caller's later checks fail on the missing bytes. right must hold at least
// left.size() samples.
std::string writeSND(const char* name, int32_t sampleFormat, double rate, const std::vector<float>& left, const std::vector<float>& right)
{
    const std::string path = soundFixturePath(name);
    QFSoundFileWriter* writer = QFSoundFileWriterCreate(soundPathOf(path), 1, 2, rate, sampleFormat, nullptr);
    EXPECT_TRUE(writer);
    if (!writer)
        return path;
    const float* channels[2] = { left.data(), right.data() };
    // The count is frames per channel, taken from left.
    writer->writeSamples(channels, static_cast<int32_t>(left.size()));
    writer->close();
    return path;
}

TEST(QFSoundFileSNDWriter, AHundredStereoFramesMakeTheDocumentedHeader)
{
    std::vector<float> left(100, 0.5f);
    std::vector<float> right(100, -0.25f);
    const std::vector<uint8_t> bytes = fileBytes(writeSND("hundred.au", 64, 44100, left, right));
    // The size is 28 header bytes plus 100 frames × 2 channels × 2 bytes = 428.
    ASSERT_EQ(bytes.size(), 428u);
    // The big-endian fields are: data offset 28, data size 0x190 = 400, encoding 3, rate 0xAC44 =
    // 44100, 2 channels, then four space bytes.
    const std::vector<uint8_t> header { '.', 's', 'n', 'd', 0, 0, 0, 28, 0, 0, 1, 0x90, 0, 0, 0, 3, 0, 0, 0xAC, 0x44, 0, 0, 0, 2, ' ', ' ', ' ', ' ' };
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 28), header);
    // For the first frame, 0.5 × 32768 = 16384 = 0x4000 and -0.25 × 32768 = -8192 = 0xE000.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 32), (std::vector<uint8_t> { 0x40, 0x00, 0xE0, 0x00 }));
    const std::vector<uint8_t> slow = fileBytes(writeSND("slow.au", 64, 22050.9, left, right));
    // The rate field holds 0x5622 = 22050, so a rate of 22050.9 is truncated, not rounded.
    EXPECT_EQ(std::vector<uint8_t>(slow.begin() + 16, slow.begin() + 20), (std::vector<uint8_t> { 0, 0, 0x56, 0x22 }));
}

TEST(QFSoundFileSNDWriter, EveryWrittenEncodingReadsBackInSoundfileAndInOurReader)
{
    std::vector<float> left;
    std::vector<float> right;
    for (int32_t i = 0; i < 2000; i++) {
        left.push_back(0.75f * std::sin(static_cast<float>(i) * 0.03f));
        right.push_back(-0.5f + static_cast<float>(i) / 2000);
    }
    std::vector<float> expected;
    for (size_t i = 0; i < left.size(); i++) {
        expected.push_back(left[i]);
        expected.push_back(right[i]);
    }
    // Each case holds a writer sample format, the expected low byte of the big-endian encoding
    // word at offset 15, and the largest allowed difference between soundfile's reading and the
    // input.
    struct Case {
        int32_t sampleFormat;
        uint8_t encoding;
        double tolerance;
    };
    // Float data carries the float encoding, so other programs read it as float; our own reader
    // reads every encoding the writer makes as libsndfile reads it.
    for (const Case& c : { Case { 67, 2, 1.0 / 64 }, Case { 64, 3, 1.0 / 32768 }, Case { 65, 4, 1.0 / 8388608 }, Case { 66, 5, 1e-7 },
                           Case { 68, 6, 0.0 } }) {
        const std::string path = writeSND("enc.au", c.sampleFormat, 48000, left, right);
        EXPECT_EQ(fileBytes(path)[15], c.encoding) << c.sampleFormat;
        const std::vector<float> soundfile = soundfileFloats(path);
        EXPECT_LE(largestDifference(soundfile, expected), c.tolerance) << c.sampleFormat;
        const std::string info = sndfileInfo(path);
        // The output is searched for "rror" so that both "Error" and "error" count.
        EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        QFSoundFileReader* reader = nullptr;
        EXPECT_EQ(raisedExceptionName([&] { reader = QFSoundFileReaderCreateForPath(soundPathOf(path)); }), "") << c.sampleFormat;
        ASSERT_TRUE(reader) << c.sampleFormat;
        EXPECT_EQ(reader->getSampleCount(), 2000) << c.sampleFormat;
        // The reader is compared with soundfile's reading rather than the input, so it must match
        // libsndfile exactly even where quantization changed the values.
        EXPECT_EQ(largestDifference(readInterleaved(reader), soundfile), 0.0) << c.sampleFormat;
    }
}

TEST(QFSoundFileSDII, EveryRequestIsRefusedAndNoFileIsLeft)
{
    // Each listed sample format, with file format 4, must raise the not-supported exception and
    // leave no bytes at the path.
    for (int32_t sampleFormat : { 64, 65, 66, 68, 16, 67, 70 }) {
        const std::string path = soundFixturePath("refused.sd2");
        EXPECT_EQ(raisedExceptionName([&] { QFSoundFileWriterCreate(soundPathOf(path), 4, 2, 44100, sampleFormat, nullptr); }),
                  "QFSoundFileFormatNotSupportedException");
        EXPECT_TRUE(fileBytes(path).empty());
    }
    // u-law is refused by the NeXT/Sun reader, and then by the Sound Designer II reader.
    QFByteBuilder ulaw;
    ulaw.bigEndian = true;
    // The fields in order are: magic, data offset 28, data size 100, encoding word 1, rate 8000,
    // one channel, four spaces, then the 100 data bytes.
    ulaw.text(".snd").u32(28).u32(100).u32(1).u32(8000).u32(1).text("    ").zeros(100);
    const std::string path = soundFixturePath("ulaw.au");
    writeFileBytes(path, ulaw.bytes);
    EXPECT_EQ(raisedExceptionName([&] { QFSoundFileReaderCreateForPath(soundPathOf(path)); }), "QFSoundFileFormatNotSupportedException");
}

TEST(QFSoundFileReaderFactory, AReaderThatCannotReadADamagedFileEndsTheSearch)
{
    QFByteBuilder wave;
    // This builds a RIFF/WAVE file with a 16-byte fmt chunk (mono, 8000 Hz, 16 bit) and no data
    // chunk.
    wave.text("RIFF").u32(28).text("WAVE").text("fmt ").u32(16).u16(1).u16(1).u32(8000).u32(16000).u16(2).u16(16);
    const std::string path = soundFixturePath("nodata.wav");
    writeFileBytes(path, wave.bytes);
    // The expected exception shows that the search stops at the reader that claims the damaged
    // file, rather than offering the file to other readers.
    EXPECT_EQ(raisedExceptionName([&] { QFSoundFileReaderCreateForPath(soundPathOf(path)); }), "QFSoundFileCannotReadFileException");
    // A path with no file behind it raises the same exception.
    EXPECT_EQ(raisedExceptionName([&] { QFSoundFileReaderCreateForPath(soundPathOf(soundFixturePath("absent.wav"))); }),
              "QFSoundFileCannotReadFileException");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
