#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFAudio/SoundFiles/QFSoundFileWriter.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFTestSoundFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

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
    EXPECT_EQ(raisedExceptionName([&] { reader->allocateReadBuffer(0); }), "QFAssertionException");
    EXPECT_EQ(reader->getReadBufferSize(), 100);
}

TEST_F(QFSoundFileReaderTest, OnlyTheChunkEntriesThatArePresentAreStored)
{
    QFTestSoundFormats formats;
    writeTestSoundFile(folder / "a.qfts", 1, 44100, testRamp(10, 1));
    QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(folder / "a.qfts"));
    QFDictionary* properties = QFAutorelease(QFNew<QFDictionary>());
    properties->setObjectForKey(QFSTR("kept"), QFSTR("privateChunks"));
    reader->storeChunksInDictionary(properties);
    EXPECT_TRUE(properties->getObjectForKey(QFSTR("chunks"))->isEqual(QFSTR("test chunks")));
    EXPECT_TRUE(properties->getObjectForKey(QFSTR("privateChunks"))->isEqual(QFSTR("kept")));
    reader->storeChunksInDictionary(nullptr);
}

TEST_F(QFSoundFileReaderTest, TheFactoryAnswersTheFirstFormatInTableOrderThatAcceptsTheFile)
{
    writeTestSoundFile(folder / "a.qfts", 2, 48000, testRamp(100, 2));
    {
        QFTestSoundFormats formats;
        QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(folder / "a.qfts"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getFileFormat(), kTestFileFormat);
        EXPECT_EQ(reader->getSampleCount(), 100);
        EXPECT_EQ(reader->getSampleRate(), 48000.0);
    }
    {
        QFTestSoundFormats formats(true);
        QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(pathOf(folder / "a.qfts"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getFileFormat(), kTestOtherFileFormat);
    }
}

TEST_F(QFSoundFileReaderTest, TheFactoryRefusesWhatNoReaderAcceptsAndPassesOtherFailuresOn)
{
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
    QFSoundFileSetFormatClasses({});
    EXPECT_EQ(raisedExceptionName([&] { QFSoundFileReaderCreateForPath(pathOf(folder / "damaged.qfts")); }),
        "QFSoundFileFormatNotSupportedException")
        << "without formats nothing is read";
}

TEST_F(QFSoundFileReaderTest, TheWriterFactoryPicksTheWriterByFileFormat)
{
    QFTestSoundFormats formats;
    for (int32_t format : { 0, 1, 3, 4, 5, -1 }) {
        EXPECT_EQ(raisedExceptionName([&] { QFSoundFileWriterCreate(pathOf(folder / "w.qfts"), format, 1, 44100.0, 68, nullptr); }),
            "QFSoundFileFormatNotSupportedException")
            << format;
    }
    QFDictionary* chunks = QFAutorelease(QFNew<QFDictionary>());
    auto* writer = dynamic_cast<QFTestSoundFileWriter*>(QFSoundFileWriterCreate(pathOf(folder / "w.qfts"), kTestFileFormat, 2, 22050.0, 68, chunks));
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->getChunks(), chunks);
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
        QFSoundFileWriterCreate(pathOf(folder / "no/such/folder/w.qfts"), kTestFileFormat, 1, 44100.0, 68, nullptr);
    }),
        "QFSoundFileCannotOpenFileException");
}

} // namespace
