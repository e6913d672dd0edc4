/*
 * Checks the shared reader and writer base classes, their factories and the interleaved decoding
 * the formats share. The bare base classes are expected to raise QFNotImplementedException for
 * each operation the first test lists, and the read buffer can be resized but never to zero. The
 * factory tests write files into a scratch folder while a QFTestSoundFormats object is alive, then
 * check which format's reader or writer comes back, or which exception name is raised. The last
 * two tests call readInterleavedSamples directly over in-memory files to check buffer-sized steps,
 * skipped channels and files that end early.
 */
#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFAudio/SoundFiles/QFSoundFileWriter.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFTestSoundFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Makes a QFFilePath from a POSIX path held in a std::string, which is what the factories take.
QFFilePath* pathOf(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

class QFSoundFileReaderTest : public testing::Test {
protected:
    QFScratchFolder folder;
};

TEST_F(QFSoundFileReaderTest, EveryOperationOfTheBaseClassesIsLeftToTheFormats)
{
    QFSoundFileReader* reader = QFAutorelease(QFNew<QFSoundFileReader>());
    QFSoundFileWriter* writer = QFAutorelease(QFNew<QFSoundFileWriter>());
    // A single null channel pointer; it is never written, since each base operation is expected to
    // raise first.
    float* channels[1] = { nullptr };
    const std::vector<std::function<void()>> operations {
        [&] { reader->open(nullptr); },
        [&] { reader->close(); },
        [&] { reader->getFileFormat(); },
        [&] { reader->getSampleFormat(); },
        [&] { reader->getChannelFormat(); },
        [&] { reader->getSampleRate(); },
        [&] { reader->getSampleCount(); },
        [&] { reader->getChunks(); },
        [&] { reader->readSamples(channels, 0, 1); },
        [&] { writer->open(nullptr, 2, 1, 44100.0, 64, nullptr); },
        [&] { writer->close(); },
        [&] { writer->writeSamples(channels, 1); },
    };
    // The index goes into the failure message, so a failing case names the lambda that did not
    // raise.
    for (size_t i = 0; i < operations.size(); ++i)
        EXPECT_EQ(raisedExceptionName(operations[i]), "QFNotImplementedException") << "operation " << i;
    EXPECT_TRUE(reader->isKindOfClassWithName(QFSTR("QFSoundFileReader")));
    EXPECT_TRUE(writer->isKindOfClassWithName(QFSTR("QFSoundFileWriter")));
}

TEST_F(QFSoundFileReaderTest, TheReadBufferIsReplacedAndMustHaveASize)
{
    QFSoundFileReader* reader = QFAutorelease(QFNew<QFSoundFileReader>());
    EXPECT_EQ(reader->getReadBufferSize(), 0);
    reader->allocateReadBuffer(8192);
    EXPECT_EQ(reader->getReadBufferSize(), 8192);
    reader->allocateReadBuffer(100);
    EXPECT_EQ(reader->getReadBufferSize(), 100);
    // A zero size fails an assertion and leaves the earlier 100-byte buffer in place.
    EXPECT_EQ(raisedExceptionName([&] { reader->allocateReadBuffer(0); }), "QFAssertionException");
    EXPECT_EQ(reader->getReadBufferSize(), 100);
}

TEST_F(QFSoundFileReaderTest, OnlyTheChunkEntriesThatArePresentAreStored)
{
    QFTestSoundFormats formats;
    writeTestSoundFile(folder / "a.qfts", 1, 44100, testRamp(10, 1));
    QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(folder / "a.qfts"));
    QFDictionary* properties = QFAutorelease(QFNew<QFDictionary>());
    // setObjectForKey takes the value first: the key privateChunks holds kept, which storing the
    // chunks must not remove.
    properties->setObjectForKey(QFSTR("kept"), QFSTR("privateChunks"));
    reader->storeChunksInDictionary(properties);
    EXPECT_TRUE(properties->getObjectForKey(QFSTR("chunks"))->isEqual(QFSTR("test chunks")));
    EXPECT_TRUE(properties->getObjectForKey(QFSTR("privateChunks"))->isEqual(QFSTR("kept")));
    // The call with nullptr must return without raising for the test to finish.
    reader->storeChunksInDictionary(nullptr);
}

TEST_F(QFSoundFileReaderTest, TheFactoryAnswersTheFirstFormatInTableOrderThatAcceptsTheFile)
{
    writeTestSoundFile(folder / "a.qfts", 2, 48000, testRamp(100, 2));
    {
        // With the default test formats, the test format's reader takes the file and reports the
        // header written above: 100 frames at 48000 Hz.
        QFTestSoundFormats formats;
        QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(folder / "a.qfts"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getFileFormat(), kTestFileFormat);
        EXPECT_EQ(reader->getSampleCount(), 100);
        EXPECT_EQ(reader->getSampleRate(), 48000.0);
    }
    {
        // With the flag set, the same file comes back as kTestOtherFileFormat, so that format sits
        // earlier in the table and also accepts it.
        QFTestSoundFormats formats(true);
        QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(folder / "a.qfts"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getFileFormat(), kTestOtherFileFormat);
    }
}

TEST_F(QFSoundFileReaderTest, TheFactoryRefusesWhatNoReaderAcceptsAndPassesOtherFailuresOn)
{
    // Three outcomes: a file no reader accepts is refused as not supported, while a file a reader
    // accepts but cannot read, or a missing file, raises QFSoundFileCannotReadFileException, which
    // the factory passes on.
    QFTestSoundFormats formats(true);
    writeTestSoundFile(folder / "foreign.bin", 1, 44100, testRamp(10, 1), 68, "RIFF");
    writeTestSoundFile(folder / "damaged.qfts", 1, 44100, testRamp(10, 1), 68, "QFTX");
    struct Case {
        const char* name;
        const char* exception;
    };
    const Case cases[] {
        { "foreign.bin", "QFSoundFileFormatNotSupportedException" },
        { "damaged.qfts", "QFSoundFileCannotReadFileException" },
        { "missing.qfts", "QFSoundFileCannotReadFileException" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raisedExceptionName([&] { QFSoundFileReaderCreateForPath(pathOf(folder / c.name)); }), c.exception) << c.name;
    }
    // An empty format table leaves no reader to accept anything, so even the damaged file is
    // reported as not supported rather than unreadable.
    QFSoundFileSetFormatClasses({});
    EXPECT_EQ(raisedExceptionName([&] { QFSoundFileReaderCreateForPath(pathOf(folder / "damaged.qfts")); }),
        "QFSoundFileFormatNotSupportedException")
        << "without formats nothing is read";
}

TEST_F(QFSoundFileReaderTest, TheWriterFactoryPicksTheWriterByFileFormat)
{
    QFTestSoundFormats formats;
    // While the test formats are active, none of these numbers has a writer, the negative one
    // included.
    for (int32_t format : { 0, 1, 3, 4, 5, -1 }) {
        EXPECT_EQ(raisedExceptionName([&] { QFSoundFileWriterCreate(pathOf(folder / "w.qfts"), format, 1, 44100.0, 68, nullptr); }),
            "QFSoundFileFormatNotSupportedException")
            << format;
    }
    QFDictionary* chunks = QFAutorelease(QFNew<QFDictionary>());
    auto* writer = dynamic_cast<QFTestSoundFileWriter*>(QFSoundFileWriterCreate(pathOf(folder / "w.qfts"), kTestFileFormat, 2, 22050.0, 68, chunks));
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->getChunks(), chunks);
    // Exact binary fractions, so EXPECT_EQ can compare the round trip with no tolerance.
    const std::vector<float> left { 0.5f, -0.25f }, right { 0.125f, 1.0f };
    const float* channels[2] = { left.data(), right.data() };
    writer->writeSamples(channels, 2);
    writer->close();

    QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(folder / "w.qfts"));
    EXPECT_EQ(reader->getSampleCount(), 2);
    EXPECT_EQ(reader->getSampleRate(), 22050.0);
    std::vector<float> l(2), r(2);
    float* out[2] = { l.data(), r.data() };
    reader->readSamples(out, 0, 2);
    EXPECT_EQ(l, left);
    EXPECT_EQ(r, right);
}

TEST_F(QFSoundFileReaderTest, AWriterThatCannotCreateItsFileRaisesItsOwnException)
{
    QFTestSoundFormats formats;
    EXPECT_EQ(raisedExceptionName([&] {
        // The folder does not exist, so the writer cannot create its file and raises
        // QFSoundFileCannotOpenFileException rather than a format error.
        QFSoundFileWriterCreate(pathOf(folder / "no/such/folder/w.qfts"), kTestFileFormat, 1, 44100.0, 68, nullptr);
    }),
        "QFSoundFileCannotOpenFileException");
}

// Interleaved frames in a memory file behind a header of `offset` bytes.
QFFile* memoryFileOf(const std::vector<uint8_t>& data)
{
    // Autoreleased, so the file lives until the current pool ends; it reads from a QFData built
    // from the vector's bytes, with the size cast to int32_t.
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForReading(QFData::createWithBytes(data.data(), static_cast<int32_t>(data.size())));
    return file;
}

TEST_F(QFSoundFileReaderTest, InterleavedFramesAreReadInBufferSizedStepsIntoTheirChannels)
{
    // 3 channels of big-endian 16-bit after a 4-byte header; frame f holds f, -f, 2f (x 256).
    std::vector<uint8_t> data { 'h', 'e', 'a', 'd' };
    // Ten frames of six bytes each (3 channels × 2 bytes), high byte first; frame 2 holds 512,
    // -512 and 1024.
    for (int16_t f = 0; f < 10; ++f) {
        for (int16_t v : { int16_t(f * 256), int16_t(-f * 256), int16_t(2 * f * 256) }) {
            data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            data.push_back(static_cast<uint8_t>(v));
        }
    }
    QFSoundFileReader* reader = QFAutorelease(QFNew<QFSoundFileReader>());
    // 13 bytes is two 6-byte frames plus one byte, so one step ends inside a sample and the next
    // step must still join it correctly.
    for (int32_t bufferSize : { 6, 13, 8192 }) { // one frame, two frames and a bit, everything
        reader->allocateReadBuffer(bufferSize);
        std::vector<float> first(7, 9.0f), third(7, 9.0f);
        // The middle channel's pointer is null, so its samples are skipped and only channels 0 and
        // 2 are filled.
        float* channels[3] = { first.data(), nullptr, third.data() };
        // From frame 2, 7 frames, sample format 0, 3 channels (0x103 & 0xFF), after 4 header
        // bytes: bytes 16 to 57 of the data are read.
        reader->readInterleavedSamples(channels, 2, 7, 0, 0x103, 4, memoryFileOf(data));
        for (int32_t i = 0; i < 7; ++i) {
            // Frame i + 2 scaled by 1/32768: for i = 0 that is 512 / 32768 = 0.015625.
            EXPECT_EQ(first[i], static_cast<float>(i + 2) * 256.0f / 32768.0f) << bufferSize << " frame " << i;
            EXPECT_EQ(third[i], static_cast<float>(2 * (i + 2)) * 256.0f / 32768.0f) << bufferSize << " frame " << i;
        }
    }
}

TEST_F(QFSoundFileReaderTest, FramesTheFileDoesNotHoldReadAsSilenceAndAreLogged)
{
    // Little-endian 24-bit mono: 00 00 80 is -1.0; three frames in the file.
    const std::vector<uint8_t> data { 0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0xC0 };
    QFSoundFileReader* reader = QFAutorelease(QFNew<QFSoundFileReader>());
    reader->allocateReadBuffer(8192);
    // The buffer first holds a longer read, so stale samples would show.
    std::vector<float> samples(5, 0.0f);
    float* channels[1] = { samples.data() };
    reader->readInterleavedSamples(channels, 0, 3, 17, 1, 0, memoryFileOf(data));
    EXPECT_EQ(samples[0], -1.0f);
    // Frames 1 to 5 ask for 5 × 3 = 15 bytes from byte 3, but only frames 1 and 2 (6 bytes) exist,
    // so frames 3 to 5 must come out as 0 and a log line reports the shortfall.
    const std::string log = capturedLog([&] { reader->readInterleavedSamples(channels, 1, 5, 17, 1, 0, memoryFileOf(data)); });
    // Frames 1 and 2 hold the 24-bit values 0x400000 and 0xC00000, which are 0.5 and -0.5.
    EXPECT_EQ(samples, (std::vector<float> { 0.5f, -0.5f, 0.0f, 0.0f, 0.0f }));
    EXPECT_NE(log.find("Reading sound failed: We wanted to read 15 bytes at 3, but only 6 bytes have been read."), std::string::npos) << log;

    struct Case {
        const char* what;
        int32_t sampleFormat;
        int32_t channelFormat;
    };
    const Case cases[] { { "compressed samples", 72, 1 }, { "64-bit floats", 20, 1 }, { "no channels", 17, 0 } };
    for (const Case& c : cases) {
        std::vector<float> out(3, 7.0f);
        float* outChannels[1] = { out.data() };
        reader->readInterleavedSamples(outChannels, 0, 3, c.sampleFormat, c.channelFormat, 0, memoryFileOf(data));
        // A sample format the reader does not decode zeroes the channel; with no channels there is
        // nothing to write, so the 7.0 fill stays.
        EXPECT_EQ(out, (std::vector<float>(3, c.channelFormat ? 0.0f : 7.0f))) << c.what;
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
