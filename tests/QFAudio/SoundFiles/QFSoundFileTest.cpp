/*
 * Exercises QFSoundFile over the test sound format: opening and its properties, refusal of
 * unreadable files, direct reads, ring-window reads, split stereo pairs, appending with clipping
 * and notifications, and spot requests. Files are written with writeTestSoundFile, and their
 * expected contents come from testSampleValue, so any frame of any channel can be checked without
 * keeping the data. QFTestSoundFileReader's static readCount and failReads are shared by every
 * open file, which lets tests count reader calls and force failures. The last fixture uses the
 * system's WAVE support and checks the results with sox and Python soundfile.
 */
#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFSoundFileTestSupport.h"
#include "QFTestSoundFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Wraps a POSIX path string as the QFFilePath that QFSoundFile calls take.
QFFilePath* pathOf(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

class QFSoundFileTest : public testing::Test {
protected:
    QFTestSoundFormats formats;
    // Each test's files are written under this folder.
    QFScratchFolder folder;

    /** A test-format file of the ramp (testSampleValue) and a sound file opened on it. */
    QFSoundFile* openRamp(const std::string& name, int32_t frames, int32_t channels, int32_t rate = 44100)
    {
        writeTestSoundFile(folder / name, channels, rate, testRamp(frames, channels));
        // createForReading gives null instead of raising when the file cannot be opened, as
        // FilesThatCannotBeOpenedGiveNoSoundFile checks.
        return QFSoundFile::createForReading(pathOf(folder / name));
    }

    // Returns the expected samples of one channel for frames start to start + count - 1, with
    // silence for frames before 0. It does not know where the file ends, so callers zero the
    // frames past the end themselves.
    static std::vector<float> rampOf(int32_t channel, int32_t start, int32_t count)
    {
        std::vector<float> samples;
        for (int32_t f = start; f < start + count; ++f)
            samples.push_back(f >= 0 ? testSampleValue(f, channel) : 0.0f);
        return samples;
    }
};

TEST_F(QFSoundFileTest, AFileOpenedForReadingTakesItsPropertiesFromItsReader)
{
    // 4800 frames at 48000 Hz gives the 0.1 s duration checked below.
    QFSoundFile* file = openRamp("a.wav", 4800, 2, 48000);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getChannelCount(), 2);
    EXPECT_EQ(file->getChannelFormat(), 2);
    EXPECT_EQ(file->getSampleRate(), 48000.0);
    EXPECT_EQ(file->getSampleFormat(), 68);
    EXPECT_EQ(file->getCanonicalSampleFormat(), 68);
    EXPECT_EQ(file->getBytesPerSample(), 4);
    EXPECT_EQ(file->getFileFormat(), kTestFileFormat);
    EXPECT_EQ(file->getFileMode(), QFSoundFile::kFileModeSingle);
    EXPECT_EQ(file->getSampleCount(), 4800);
    EXPECT_DOUBLE_EQ(file->getDuration(), 0.1);
    EXPECT_TRUE(file->getFilePath()->isEqual(pathOf(folder / "a.wav")));
    // The reader's chunk information appears in the file's properties under "chunks".
    EXPECT_TRUE(file->getProperties()->getObjectForKey(QFSTR("chunks"))->isEqual(QFSTR("test chunks")));
    EXPECT_STREQ(file->getFormatDescription()->getCString(), "WAVE, 32 bit floating PCM, Stereo");
}

TEST_F(QFSoundFileTest, ReflectionAnswersSixPropertiesAsObjectsWithoutAnnouncingThem)
{
    QFSoundFile* file = openRamp("a.wav", 441, 3);
    // Invokes a getter by selector with an object return type, so numbers come back boxed as
    // QFNumber.
    auto invoke = [&](const char* selector) {
        return reinterpret_cast<QFObject*>(QFMethodInvocation::createWithTarget(file, selector, "@", nullptr)->invoke());
    };
    EXPECT_TRUE(invoke("getSampleRate")->isEqual(QFNumber::createWithDouble(44100.0)));
    // 441 frames at 44100 Hz is 0.01 s.
    EXPECT_TRUE(invoke("getDuration")->isEqual(QFNumber::createWithDouble(0.01)));
    EXPECT_TRUE(invoke("getChannelCount")->isEqual(QFNumber::createWithInt(3)));
    EXPECT_TRUE(invoke("getSampleCount")->isEqual(QFNumber::createWithInt(441)));
    EXPECT_EQ(invoke("getFilePath"), file->getFilePath());
    EXPECT_STREQ(static_cast<QFString*>(invoke("getFormatDescription"))->getCString(),
        "WAVE, 32 bit floating PCM, Unknown channel format");
    // The rate is boxed as a double and the channel count as an int.
    EXPECT_EQ(static_cast<QFNumber*>(invoke("getSampleRate"))->getType(), 'd');
    EXPECT_EQ(static_cast<QFNumber*>(invoke("getChannelCount"))->getType(), 'i');
    // The getters answer through invocation even though respondsToSelector does not report them.
    EXPECT_FALSE(file->respondsToSelector("getSampleRate"));
    EXPECT_TRUE(file->respondsToSelector("getObjectDescription"));
}

TEST_F(QFSoundFileTest, FilesThatCannotBeOpenedGiveNoSoundFile)
{
    // testRamp takes frames first, so this is 2 frames of 256 channels, one more than the widest
    // count that opens. The damaged file below carries the tag QFTX and must be reported as
    // unreadable rather than unsupported.
    writeTestSoundFile(folder / "wide.wav", 256, 44100, testRamp(2, 256));
    writeTestSoundFile(folder / "none.wav", 0, 44100, {});
    writeTestSoundFile(folder / "widest.wav", 255, 44100, testRamp(2, 255));
    writeTestSoundFile(folder / "damaged.wav", 1, 44100, testRamp(2, 1), 68, "QFTX");
    struct Case {
        const char* name;
        const char* exception;
    };
    const Case cases[] {
        { "wide.wav", "QFSoundFileFormatNotSupportedException" },
        { "none.wav", "QFSoundFileFormatNotSupportedException" },
        { "damaged.wav", "QFSoundFileCannotReadFileException" },
    };
    for (const Case& c : cases) {
        // createForReading swallows the exception and returns null. openForReading on a fresh
        // object lets the same exception out and leaves no reader.
        EXPECT_EQ(QFSoundFile::createForReading(pathOf(folder / c.name)), nullptr) << c.name;
        QFSoundFile* file = QFAutorelease(QFNew<QFSoundFile>());
        EXPECT_EQ(raisedExceptionName([&] { file->openForReading(pathOf(folder / c.name)); }), c.exception) << c.name;
        EXPECT_EQ(file->getReader(), nullptr) << c.name;
    }
    EXPECT_EQ(QFSoundFile::createForReading(nullptr), nullptr);
    QFSoundFile* widest = QFSoundFile::createForReading(pathOf(folder / "widest.wav"));
    ASSERT_NE(widest, nullptr);
    std::vector<float> last(2);
    // Channel 254 is the last of 255 channels, the widest count that opens.
    EXPECT_TRUE(widest->getSamples(last.data(), 254, 0, 2));
    EXPECT_EQ(last, rampOf(254, 0, 2));
    // Writing is refused at 256 channels too.
    EXPECT_EQ(QFSoundFile::createForWriting(pathOf(folder / "w.wav"), kTestFileFormat, 256, 44100.0, 68), nullptr);
}

TEST_F(QFSoundFileTest, DirectReadsDeliverSilenceOutsideTheFileAndFrameZeroWhereTheCallerExpectsIt)
{
    QFSoundFile* file = openRamp("a.wav", 1000, 2);
    struct Case {
        const char* what;
        int32_t channel;
        int32_t start;
        int32_t count;
        int32_t expectedChannel;
    };
    // Each case gives the channel asked for, the first frame, the count, and the channel whose
    // ramp is expected. A channel past the last reads the last channel, which is 1 here.
    const Case cases[] {
        { "inside", 1, 100, 50, 1 },
        { "from before frame 0", 0, -10, 30, 0 },
        { "wholly before frame 0", 0, -50, 20, 0 },
        { "across the end", 1, 990, 20, 1 },
        { "wholly after the end", 0, 1000, 20, 0 },
        { "a channel past the last", 5, 10, 4, 1 },
    };
    for (const Case& c : cases) {
        // The buffer is prefilled with 9 so that any slot the read skips would show.
        std::vector<float> buffer(static_cast<size_t>(c.count), 9.0f);
        EXPECT_TRUE(file->getSamples(buffer.data(), c.channel, c.start, c.count)) << c.what;
        std::vector<float> expected = rampOf(c.expectedChannel, c.start, c.count);
        // The file has 1000 frames. For example, "across the end" reads frames 990 to 1009 and
        // expects the ramp for the first 10 and silence for the last 10.
        for (int32_t i = 0; i < c.count; ++i) {
            if (c.start + i >= 1000)
                expected[static_cast<size_t>(i)] = 0.0f;
        }
        EXPECT_EQ(buffer, expected) << c.what;
    }
}

TEST_F(QFSoundFileTest, ReadingAllChannelsSkipsNullBuffersAndAClosedFileReadsNothing)
{
    QFSoundFile* file = openRamp("a.wav", 100, 3);
    std::vector<float> first(20, 9.0f), third(20, 9.0f);
    // The null middle entry skips channel 1 rather than failing the read.
    float* buffers[3] = { first.data(), nullptr, third.data() };
    // This asks for frames 90 to 109 of a 100-frame file: 10 ramp samples, then 10 of silence.
    EXPECT_TRUE(file->readAllChannelsForRange(buffers, 90, 20));
    std::vector<float> expectedFirst = rampOf(0, 90, 20), expectedThird = rampOf(2, 90, 20);
    std::fill(expectedFirst.begin() + 10, expectedFirst.end(), 0.0f);
    std::fill(expectedThird.begin() + 10, expectedThird.end(), 0.0f);
    EXPECT_EQ(first, expectedFirst);
    EXPECT_EQ(third, expectedThird);

    // Closing drops the reader but keeps the path. After that, every read fails, zeroes its buffer
    // and logs.
    file->close();
    EXPECT_EQ(file->getReader(), nullptr);
    EXPECT_TRUE(file->getFilePath() != nullptr) << "closing keeps the path";
    std::vector<float> buffer(4, 9.0f);
    bool read = true;
    const std::string log = capturedLog([&] { read = file->getSamples(buffer.data(), 0, 0, 4); });
    EXPECT_FALSE(read);
    EXPECT_EQ(buffer, std::vector<float>(4, 0.0f));
    EXPECT_NE(log.find("QFSoundFile::getSamplesOfChannelForRange(): File already closed."), std::string::npos);
    // The multi-channel read also fails on a closed file.
    EXPECT_FALSE(file->readAllChannelsForRange(buffers, 0, 4));
}

TEST_F(QFSoundFileTest, AReaderFailureUnlocksAndLeavesSilenceAndAShortFileReadsAsSilence)
{
    QFSoundFile* file = openRamp("a.wav", 100, 2);
    std::vector<float> buffer(10, 9.0f), other(10, 9.0f);
    float* both[2] = { buffer.data(), other.data() };
    // This flag is static on the test reader and makes every read of every open file fail, so it
    // must be cleared before anything else reads.
    QFTestSoundFileReader::failReads = true;
    EXPECT_FALSE(file->getSamples(buffer.data(), 0, 0, 10));
    EXPECT_EQ(buffer, std::vector<float>(10, 0.0f));
    EXPECT_FALSE(file->readAllChannelsForRange(both, 0, 10));
    EXPECT_EQ(other, std::vector<float>(10, 0.0f));
    QFTestSoundFileReader::failReads = false;
    // tryLock succeeding shows that the failed reads released the shared reading lock. It is
    // unlocked again so that later code can take it.
    EXPECT_TRUE(QFSoundFile::getReadingLock()->tryLock()) << "the reading lock is free again";
    QFSoundFile::getReadingLock()->unlock();

    // 20 header bytes plus 50 frames of 2 channels × 4 bytes.
    std::filesystem::resize_file(folder / "a.wav", 20 + 8 * 50); // the file now ends after frame 49
    std::fill(buffer.begin(), buffer.end(), 9.0f);
    // Frames 45 to 54 give five samples from the file and then five zeros, and the call still
    // returns true.
    EXPECT_TRUE(file->getSamples(buffer.data(), 1, 45, 10)) << "a short read is silence, not a failure";
    std::vector<float> expected = rampOf(1, 45, 10);
    std::fill(expected.begin() + 5, expected.end(), 0.0f);
    EXPECT_EQ(buffer, expected);
}

class QFSoundFileWindowTest : public QFSoundFileTest {
protected:
    void SetUp() override
    {
        file = openRamp("a.wav", 5000, 2);
        // This is a 256-frame ring: frame f sits at buffer[f & mask], so a range that crosses a
        // multiple of 256 is stored in two pieces.
        window = std::unique_ptr<QFAudioIndexFifo, void (*)(QFAudioIndexFifo*)>(QFAudioIndexFifoCreate(256), &QFAudioIndexFifoFree);
    }

    // Every frame the window claims to hold is the file's frame.
    void expectWindowHoldsFile(int32_t channel)
    {
        // startFrame -1 marks an empty window, which no step here should leave.
        ASSERT_GE(window->startFrame, 0);
        for (int32_t f = window->startFrame; f < window->startFrame + window->capacity; ++f) {
            // Frames at or past the file's 5000 frames must hold silence.
            const float expected = f < 5000 ? testSampleValue(f, channel) : 0.0f;
            ASSERT_EQ(window->buffer[f & window->mask], expected) << "frame " << f;
        }
    }

    QFSoundFile* file = nullptr;
    std::unique_ptr<QFAudioIndexFifo, void (*)(QFAudioIndexFifo*)> window { nullptr, &QFAudioIndexFifoFree };
};

TEST_F(QFSoundFileWindowTest, AWindowReadsOnlyTheFramesItDoesNotHold)
{
    struct Step {
        const char* what;
        int32_t start;
        int32_t count;
        int32_t expectedStart;
        int32_t expectedReads; // readSamples calls: a read across the ring's end takes two
    };
    // Tracing the steps with the 256-frame window: the first read fills 100 to 355, which crosses
    // 256, so it takes two reads. Then 300 to 399 ends past 355, so the window slides to end at
    // 400 (start 144) and reads only 356 to 399. Next, 3000 to 3015 misses entirely, so the window
    // becomes 2760 to 3015, crossing 2816, again in two reads. Finally, 2700 starts before 2760,
    // so the window starts at 2700 and reads 2700 to 2759 once.
    const Step steps[] {
        { "an empty window reads a whole window from the start, across the ring's end", 100, 10, 100, 2 },
        { "a range inside reads nothing", 200, 50, 100, 0 },
        { "moving on reads the missing frames", 300, 100, 144, 1 },
        { "a jump far ahead reads a whole window", 3000, 16, 2760, 2 },
        { "moving back reads the frames before", 2700, 10, 2700, 1 },
        { "a range from before frame 0 is cut at 0", -50, 60, 0, 1 },
    };
    for (const Step& step : steps) {
        // readCount is static, so the reads made by one step are the difference across the call.
        const int32_t before = QFTestSoundFileReader::readCount;
        EXPECT_TRUE(file->readSamplesIntoWindow(window.get(), 1, step.start, step.count)) << step.what;
        EXPECT_EQ(window->startFrame, step.expectedStart) << step.what;
        EXPECT_EQ(QFTestSoundFileReader::readCount - before, step.expectedReads) << step.what;
        expectWindowHoldsFile(1);
    }
    // A range wholly before frame 0 has nothing left after the cut, and the call still succeeds.
    EXPECT_TRUE(file->readSamplesIntoWindow(window.get(), 1, -50, 40)) << "nothing left of the range";
}

TEST_F(QFSoundFileWindowTest, AWindowPastTheEndHoldsSilenceThere)
{
    // The window at 4900 reaches past the 5000-frame end, and those frames must be zero.
    EXPECT_TRUE(file->readSamplesIntoWindow(window.get(), 0, 4900, 10));
    expectWindowHoldsFile(0);
    file->close();
    // Marks the window empty so the check below can see that the failed read left it empty.
    window->startFrame = -1;
    EXPECT_FALSE(file->readSamplesIntoWindow(window.get(), 0, 0, 10));
    EXPECT_EQ(window->startFrame, -1) << "a failed read empties the window";
}

class QFSplitStereoTest : public QFSoundFileTest {
protected:
    // A mono file of the ramp of channel `channel`, so the two files of a pair differ.
    void writeMono(const std::string& name, int32_t frames, int32_t channel, int32_t rate = 44100, int32_t sampleFormat = 68)
    {
        std::vector<float> samples;
        for (int32_t f = 0; f < frames; ++f)
            samples.push_back(testSampleValue(f, channel));
        writeTestSoundFile(folder / name, 1, rate, samples, sampleFormat);
    }
};

TEST_F(QFSplitStereoTest, TwoMatchingMonoFilesOpenAsOneStereoFileFromEitherName)
{
    // The .L and .R names make the two mono files a pair.
    writeMono("Take1.L.wav", 300, 0);
    writeMono("Take1.R.wav", 300, 1);
    for (const char* name : { "Take1.L.wav", "Take1.R.wav" }) {
        QFSoundFile* file = QFSoundFile::createForReading(pathOf(folder / name));
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(file->getFileMode(), QFSoundFile::kFileModeSplitStereo) << name;
        EXPECT_EQ(file->getChannelCount(), 2) << name;
        EXPECT_TRUE(file->getLeftPath()->isEqual(pathOf(folder / "Take1.L.wav"))) << name;
        EXPECT_TRUE(file->getRightPath()->isEqual(pathOf(folder / "Take1.R.wav"))) << name;
        // getFilePath keeps the name that was opened, while the left and right paths name the
        // pair.
        EXPECT_TRUE(file->getFilePath()->isEqual(pathOf(folder / name))) << name;
        for (int32_t channel : { 0, 1 }) {
            std::vector<float> buffer(50);
            EXPECT_TRUE(file->getSamples(buffer.data(), channel, 250, 50));
            EXPECT_EQ(buffer, rampOf(channel, 250, 50)) << name << " channel " << channel;
        }
        std::vector<float> left(10), right(10);
        float* both[2] = { left.data(), right.data() };
        EXPECT_TRUE(file->readAllChannelsForRange(both, 0, 10));
        EXPECT_EQ(left, rampOf(0, 0, 10));
        EXPECT_EQ(right, rampOf(1, 0, 10));
    }
}

TEST_F(QFSplitStereoTest, APartnerThatDoesNotMatchLeavesAMonoFileAndOneNoReaderAcceptsFailsTheOpen)
{
    // Each pair differs in one way: rate, length or sample format, and Alone has no partner at
    // all. Each left file must open alone as mono.
    writeMono("Rate-L.wav", 300, 0);
    writeMono("Rate-R.wav", 300, 1, 48000);
    writeMono("Length.L.wav", 300, 0);
    writeMono("Length.R.wav", 299, 1);
    writeMono("Format.L.wav", 300, 0);
    writeMono("Format.R.wav", 300, 1, 44100, 64);
    writeMono("Alone.L.wav", 300, 0);
    for (const char* name : { "Rate-L.wav", "Length.L.wav", "Format.L.wav", "Alone.L.wav" }) {
        QFSoundFile* file = QFSoundFile::createForReading(pathOf(folder / name));
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(file->getFileMode(), QFSoundFile::kFileModeSingle) << name;
        EXPECT_EQ(file->getChannelCount(), 1) << name;
    }
    writeMono("Broken.L.wav", 300, 0);
    // The right partner carries the rejected tag, so opening the left file fails outright instead
    // of falling back to mono.
    writeTestSoundFile(folder / "Broken.R.wav", 1, 44100, testRamp(300, 1), 68, "QFTX");
    EXPECT_EQ(QFSoundFile::createForReading(pathOf(folder / "Broken.L.wav")), nullptr);
}

TEST_F(QFSplitStereoTest, StereoWrittenAsSplitStereoMakesTwoMonoFilesThatReadBackAsOne)
{
    // The true argument asks for split stereo, and Bass.wav is written as Bass.L.wav and
    // Bass.R.wav.
    QFSoundFile* file = QFSoundFile::createForWritingWithOptions(pathOf(folder / "Bass.wav"), kTestFileFormat, 2, 44100.0, 68,
        true, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getFileMode(), QFSoundFile::kFileModeSplitStereo);
    // Channel 0 goes to the main writer and channel 1 to a second writer.
    EXPECT_EQ(file->getChannelWriter(0), file->getWriter());
    EXPECT_NE(file->getChannelWriter(1), file->getWriter());
    std::vector<float> left = rampOf(0, 0, 100), right = rampOf(1, 0, 100);
    float* buffers[2] = { left.data(), right.data() };
    file->appendSamples(buffers, 100);
    EXPECT_EQ(file->getSampleCount(), 100);
    file->close();

    EXPECT_TRUE(std::filesystem::exists(folder / "Bass.L.wav"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Bass.R.wav"));
    // Opening the right file alone finds its left partner again.
    QFSoundFile* back = QFSoundFile::createForReading(pathOf(folder / "Bass.R.wav"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getFileMode(), QFSoundFile::kFileModeSplitStereo);
    std::vector<float> buffer(100);
    EXPECT_TRUE(back->getSamples(buffer.data(), 1, 0, 100));
    EXPECT_EQ(buffer, right);

    QFSoundFile* single = QFSoundFile::createForWritingWithOptions(pathOf(folder / "Mono.wav"), kTestFileFormat, 1, 44100.0, 68,
        true, nullptr);
    EXPECT_EQ(single->getFileMode(), QFSoundFile::kFileModeSingle) << "split stereo needs two channels";
}

// Records the appending notifications and what the writer had written when each came.
class AppendObserver : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // The record names the class, its superclass and the function that makes a bare instance.
        static constexpr QFClassRecord kRecord { "QFSoundFileTestAppendObserver", "QFObject", &QFMakeBare<AppendObserver> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Called for each notification. It records the notification's name, the valuesPointer and
    // sampleCount from its user info, and how many frames the writer had written at that moment.
    void handleNotification(QFNotification* notification) override
    {
        names.push_back(notification->getName()->getCString());
        QFDictionary* info = notification->getUserInfo();
        pointers.push_back(static_cast<QFNumber*>(info->getObjectForKey(QFSTR("valuesPointer")))->getSInt64Value());
        counts.push_back(static_cast<QFNumber*>(info->getObjectForKey(QFSTR("sampleCount")))->getIntValue());
        written.push_back(writer->getFramesWritten());
    }
    // Set by the test before appending and read in handleNotification.
    QFTestSoundFileWriter* writer = nullptr;
    std::vector<std::string> names;
    std::vector<int64_t> pointers;
    std::vector<int32_t> counts;
    std::vector<int32_t> written;
};

TEST_F(QFSoundFileTest, AppendingClipsToFullScaleAndIsAnnouncedBeforeAndAfterTheWrite)
{
    struct Case {
        int32_t sampleFormat;
        float expectedHigh;
        float expectedLow;
    };
    // Format 64 clips to ±0.999969, while format 68 keeps values past full scale.
    for (const Case c : { Case { 64, 0.999969f, -0.999969f }, Case { 68, 1.5f, -2.0f } }) {
        const std::string path = folder / ("append" + std::to_string(c.sampleFormat) + ".wav");
        QFSoundFile* file = QFSoundFile::createForWriting(pathOf(path), kTestFileFormat, 1, 44100.0, c.sampleFormat);
        ASSERT_NE(file, nullptr);
        EXPECT_STREQ(file->getFormatDescription()->getCString(),
            c.sampleFormat == 64 ? "Unknown file format, 16 bit linear PCM, Mono" : "Unknown file format, 32 bit floating PCM, Mono");
        AppendObserver* observer = QFAutorelease(QFNew<AppendObserver>());
        observer->writer = dynamic_cast<QFTestSoundFileWriter*>(file->getWriter());
        QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
        // Both notifications are observed for this file only.
        center->addObserver(observer, QFSTR("QFSoundFileWillAppendSamplesNotification"), file);
        center->addObserver(observer, QFSTR("QFSoundFileDidAppendSamplesNotification"), file);

        std::vector<float> samples { 1.5f, -2.0f, 0.25f };
        float* buffers[1] = { samples.data() };
        file->appendSamples(buffers, 3);
        center->removeObserver(observer, nullptr, nullptr);

        // Clipping changes the caller's samples in place.
        EXPECT_EQ(samples, (std::vector<float> { c.expectedHigh, c.expectedLow, 0.25f }));
        EXPECT_EQ(observer->names,
            (std::vector<std::string> { "QFSoundFileWillAppendSamplesNotification", "QFSoundFileDidAppendSamplesNotification" }));
        // valuesPointer is the address of the buffers array, not of the samples.
        EXPECT_EQ(observer->pointers, (std::vector<int64_t>(2, reinterpret_cast<intptr_t>(buffers))));
        EXPECT_EQ(observer->counts, (std::vector<int32_t> { 3, 3 }));
        EXPECT_EQ(observer->written, (std::vector<int32_t> { 0, 3 })) << "the frames are written between the two";
        EXPECT_EQ(file->getSampleCount(), 3);
        file->close();
        QFSoundFile* back = QFSoundFile::createForReading(pathOf(path));
        std::vector<float> read(3);
        back->getSamples(read.data(), 0, 0, 3);
        // 0.999969 × 32768 = 32766.98, which the 16-bit writer truncates to 32766.
        if (c.sampleFormat == 64)
            EXPECT_EQ(read[0], 32766.0f / 32768.0f) << "0.999969 x 32768, truncated";
        else
            EXPECT_EQ(read[0], 1.5f);
    }
}

TEST_F(QFSoundFileTest, ASpotRequestIsLoggedAndAnsweredWithZeroWhenNothingReceivesIt)
{
    // The name is 41 characters with the extension. The region name in the request keeps only the
    // first 30 characters.
    const std::string name = "A forty character long name of a take.wav";
    ASSERT_EQ(name.size(), 41u);
    QFSoundFile* file = openRamp(name, 1234, 1);
    int32_t answer = -1;
    const std::string log = capturedLog([&] { answer = file->sendSpotRequest(0, 70000); });
    EXPECT_EQ(answer, 0);
    std::string windowsPath = folder / name;
    // The request names the file with backslashes in place of slashes.
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<request>\r\n    <action>spotRegion</action>\r\n"
                                 "    <file>"
        + windowsPath
        + "</file>\r\n    <trackNum>-99</trackNum>\r\n    <frameFormat>0</frameFormat>\r\n"
          "    <trackOffset>4464</trackOffset>\r\n    <sampleLoc>0</sampleLoc>\r\n    <stream>1</stream>\r\n"
          "    <region>\r\n        <start>0</start>\r\n        <stop>1234</stop>\r\n"
          "        <name>A forty character long name of</name>\r\n    </region>\r\n</request>";
    // With nothing to receive it, the XML is only logged and the answer is 0. The region stops at
    // 1234, the sample count.
    EXPECT_NE(log.find(expected), std::string::npos) << log;

    QFSoundFile* unopened = QFAutorelease(QFNew<QFSoundFile>());
    // A file that was never opened also answers 0.
    EXPECT_EQ(unopened->sendSpotRequest(0, 0), 0);
}

} // namespace

// The sound file over the system's own WAVE reader and writer, checked by independent tools.
class QFSoundFileWAVETest : public testing::Test {
protected:
    QFScratchFolder folder;
};

TEST_F(QFSoundFileWAVETest, AppendedSamplesAreClippedToFullScaleBeforeTheWriterConvertsThem)
{
    std::vector<float> samples { 1.5f, -1.5f, 0.5f, 1.0f };
    const std::vector<float> original = samples;
    float* buffers[1] = { samples.data() };
    // File format 2, one channel, sample format 64.
    QFSoundFile* pcm = QFSoundFile::createForWriting(pathOf(folder / "pcm.wav"), 2, 1, 44100.0, 64);
    ASSERT_NE(pcm, nullptr);
    pcm->appendSamples(buffers, 4);
    pcm->close();
    // 1.5 and 1.0 both clip to 0.999969, which truncates to 32766, and 0.5 gives 16384.
    EXPECT_EQ(soxDecode16(folder / "pcm.wav"), (std::vector<int16_t> { 32766, -32766, 16384, 32766 }));

    samples = original;
    QFSoundFile* floats = QFSoundFile::createForWriting(pathOf(folder / "float.wav"), 2, 1, 44100.0, 68);
    ASSERT_NE(floats, nullptr);
    floats->appendSamples(buffers, 4);
    floats->close();
    EXPECT_EQ(soundfileFloats(folder / "float.wav"), original) << "a float file keeps what it is given";
}

TEST_F(QFSoundFileWAVETest, AFileMadeBySoxReadsTheSameDirectlyAndThroughTheCache)
{
    // One second of the sox chord: 22050 frames of 16-bit stereo.
    const std::string path = soxFixture("-r 22050 -c 2 -b 16", "chord.wav", 1.0);
    ASSERT_FALSE(path.empty());
    const std::vector<int16_t> expected = soxDecode16(path);
    QFSoundFile* file = QFSoundFile::createForReading(pathOf(path));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getSampleRate(), 22050.0);
    EXPECT_EQ(file->getSampleCount(), 22050);
    EXPECT_STREQ(file->getFormatDescription()->getCString(), "WAVE, 16 bit linear PCM, Stereo");
    ASSERT_EQ(expected.size(), 2u * 22050u);
    QFSoundFileClient* client = file->createClient();
    // Fills the cache for all 22050 frames so that the second pass reads through it.
    client->prefetch(0, 22050, 0.0, 0.0);
    for (bool direct : { true, false }) {
        for (int32_t channel : { 0, 1 }) {
            std::vector<float> samples(22050);
            // Both the direct read and the read through the client cache must equal sox's decoding
            // divided by 32768.
            ASSERT_TRUE(file->getSamplesOfChannelForRange(samples.data(), channel, 0, 22050, direct));
            for (size_t f = 0; f < samples.size(); ++f)
                ASSERT_EQ(samples[f], expected[2 * f + static_cast<size_t>(channel)] / 32768.0f) << direct << " " << channel << " " << f;
        }
    }
    // The client is removed once both passes are done.
    file->removeClient(client);
}

} // namespace FENNIC_TEST_UNIT
