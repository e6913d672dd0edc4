/*
 * Checks the write ring of QFSoundFile: how many slots it gets, how blocks are cut into slots and
 * flushed to the file in order, how blocks are dropped when the ring is full, and that buffering
 * allocates nothing. The fixture opens a stereo file for writing and logs the frame count of each
 * QFSoundFileDidAppendSamplesNotification from it, so the appends of each flush can be compared.
 * recordedLeft closes the file and reads channel 0 back. In the threaded tests, another thread
 * buffers samples while a run loop timer flushes the ring, either on the main thread or on a
 * service thread.
 */
#include "Platform/Threads/QFPlatformServiceThread.h"
#include "QFAllocationCounter.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFTestSoundFormat.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The frame counts of the appends, in order.
class AppendLog : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFSoundFileRecordingTestAppendLog", "QFObject", &QFMakeBare<AppendLog> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void handleNotification(QFNotification* notification) override
    {
        // Each append notification carries its frame count as a QFNumber under sampleCount in its
        // user info.
        auto* count = static_cast<QFNumber*>(notification->getUserInfo()->getObjectForKey(QFSTR("sampleCount")));
        frames.push_back(count->getIntValue());
    }
    std::vector<int32_t> frames;
};

QFFilePath* pathOf(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

// Two channels of a counter: frame f of channel c is (f x 2 + c) / 2^20, exact in a float.
struct StereoBlock {
    StereoBlock(int32_t first, int32_t frames) : left(frames), right(frames)
    {
        for (int32_t k = 0; k < frames; ++k) {
            left[k] = value(first + k, 0);
            right[k] = value(first + k, 1);
        }
    }
    // (2f + c) / 2^20 stays exact in a float for the frame numbers used here: frame 10000, channel
    // 0 is 20000 / 1048576.
    static float value(int32_t frame, int32_t channel) { return static_cast<float>(frame * 2 + channel) / 1048576.0f; }
    float* const* buffers() { return pointers; }

    std::vector<float> left;
    std::vector<float> right;
    // Declared after left and right, so both vectors already hold their data when these pointers
    // are taken.
    float* pointers[2] { left.data(), right.data() };
};

class QFSoundFileRecordingTest : public testing::Test {
protected:
    void SetUp() override
    {
        path = folder / "take.qfts";
        // Retained here and released in TearDown, so the fixture holds its own reference for the
        // whole test.
        file = QFRetain(QFSoundFile::createForWriting(pathOf(path), kTestFileFormat, 2, 44100.0, 68));
        ASSERT_NE(file, nullptr);
        // Only appends from this file are logged; TearDown removes every registration of the
        // observer.
        QFNotificationCenter::getDefaultCenter()->addObserver(appends, QFSTR("QFSoundFileDidAppendSamplesNotification"), file);
    }
    void TearDown() override
    {
        QFNotificationCenter::getDefaultCenter()->removeObserver(appends, nullptr, nullptr);
        QFRelease(file);
    }

    // Closes the file and answers its left channel as read back.
    std::vector<float> recordedLeft()
    {
        // Closing first appends whatever the ring still holds, so the read sees everything that
        // was buffered.
        file->close();
        QFSoundFile* recorded = QFSoundFile::createForReading(pathOf(path));
        EXPECT_NE(recorded, nullptr);
        if (!recorded)
            return {};
        std::vector<float> left(static_cast<size_t>(recorded->getSampleCount()));
        recorded->getSamples(left.data(), 0, 0, recorded->getSampleCount());
        return left;
    }

    QFTestSoundFormats formats;
    QFScratchFolder folder;
    std::string path;
    QFSoundFile* file = nullptr;
    AppendLog* appends = QFAutorelease(QFNew<AppendLog>());
};

TEST_F(QFSoundFileRecordingTest, TheRingHoldsTheSecondsAskedForInWholeSlots)
{
    struct Case {
        double rate;
        int32_t framesPerSlot;
        double seconds;
        int32_t slots;
    };
    // In the middle case, 48000 × 1 / 480 is exactly 100 slots, and one more gives 101.
    const Case cases[] {
        { 44100.0, 512, 10.0, 862 }, // 861.3 slots, cut to 861, and one more
        { 48000.0, 480, 1.0, 101 },
        { 44100.0, 256, 0.0, 2 },    // one slot could never hold anything: the writer keeps off the flusher's
    };
    for (const Case& c : cases) {
        // Each case gets its own pool, so objects autoreleased in one case are freed before the
        // next case reuses the file name.
        QFAutoreleasePoolScope pool;
        QFSoundFile* recording = QFSoundFile::createForWriting(pathOf(folder / "sizes.qfts"), kTestFileFormat, 1, c.rate, 68);
        recording->openWriteBuffers(c.framesPerSlot, c.seconds);
        EXPECT_EQ(recording->getWriteBufferSlotCount(), c.slots) << c.rate << " Hz, " << c.framesPerSlot << " frames, " << c.seconds << " s";
        EXPECT_EQ(recording->getWriteBufferFramesPerSlot(), c.framesPerSlot);
        recording->closeWriteBuffers();
        EXPECT_FALSE(recording->hasWriteBuffers());
    }
}

TEST_F(QFSoundFileRecordingTest, BlocksAreCutIntoSlotsAndAppendedInOrderByTheFlush)
{
    file->openWriteBuffers(512, 10.0);
    file->flushWriteBuffers();
    EXPECT_TRUE(appends->frames.empty()) << "a flush right after opening appends nothing";

    StereoBlock small(0, 300);
    EXPECT_TRUE(file->bufferSamples(small.buffers(), 300));
    file->flushWriteBuffers();
    EXPECT_EQ(appends->frames, std::vector<int32_t>({ 300 }));

    StereoBlock large(300, 1300);
    EXPECT_TRUE(file->bufferSamples(large.buffers(), 1300));
    EXPECT_TRUE(file->bufferSamples(large.buffers(), 0)) << "nothing to store is stored";
    file->flushWriteBuffers();
    // 1300 frames fill two 512-frame slots and leave 1300 − 1024 = 276 frames in a third.
    EXPECT_EQ(appends->frames, std::vector<int32_t>({ 300, 512, 512, 276 }));

    StereoBlock last(1600, 512);
    // bufferFullSlot stores exactly one slot of 512 frames.
    EXPECT_TRUE(file->bufferFullSlot(last.buffers()));
    file->closeWriteBuffers();
    EXPECT_EQ(appends->frames.back(), 512) << "closing appends what still waits";
    EXPECT_FALSE(file->bufferSamples(last.buffers(), 512)) << "a closed ring takes nothing";

    const std::vector<float> left = recordedLeft();
    // 300 + 1300 + 512 = 2112 frames; the call with 0 frames adds none.
    ASSERT_EQ(left.size(), 2112u);
    for (int32_t f = 0; f < 2112; ++f)
        ASSERT_EQ(left[f], StereoBlock::value(f, 0)) << "frame " << f;
}

TEST_F(QFSoundFileRecordingTest, AFullRingDropsAndCountsTheBlockInsteadOfWritingOverWaitingAudio)
{
    file->openWriteBuffers(512, 0.03); // 3 slots, of which 2 can wait
    ASSERT_EQ(file->getWriteBufferSlotCount(), 3);
    StereoBlock first(0, 512);
    StereoBlock second(512, 512);
    // Starts at frame 9999, so if its samples reached the file, the counter check at the end would
    // fail.
    StereoBlock lost(9999, 512);
    StereoBlock third(1024, 700);
    EXPECT_TRUE(file->bufferSamples(first.buffers(), 512));
    EXPECT_TRUE(file->bufferSamples(second.buffers(), 512));
    EXPECT_FALSE(file->bufferSamples(lost.buffers(), 512));
    EXPECT_EQ(file->getDroppedRecordingFrames(), 512);
    const std::string log = capturedLog([&] { file->flushWriteBuffers(); });
    EXPECT_NE(log.find("512 frames dropped"), std::string::npos) << log;
    // 700 frames need two slots, 512 and 188, which the flush freed.
    EXPECT_TRUE(file->bufferSamples(third.buffers(), 700)) << "two slots are free again";
    file->closeWriteBuffers();

    const std::vector<float> left = recordedLeft();
    // 512 + 512 + 700 = 1724, with no trace of the dropped block.
    ASSERT_EQ(left.size(), 1724u);
    for (int32_t f = 0; f < 1724; ++f)
        ASSERT_EQ(left[f], StereoBlock::value(f, 0)) << "frame " << f;
}

TEST_F(QFSoundFileRecordingTest, BufferingAllocatesNothing)
{
    // 1.0 s at 44100 Hz in 256-frame slots is 172.3, so the ring gets 173 slots. Each block of
    // 1000 frames takes 4 slots, so the 20 calls take 80 slots in all, and no call is dropped.
    file->openWriteBuffers(256, 1.0);
    StereoBlock block(0, 1000);
    // Counts allocations and frees from here until stop, so only the buffering loop is measured.
    QFAllocationCounter counter;
    for (int32_t i = 0; i < 20; ++i)
        file->bufferSamples(block.buffers(), 1000);
    counter.stop();
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
    file->closeWriteBuffers();
}

// An audio thread records a counter in blocks while the main loop's timer flushes: what the
// file holds is exactly the blocks that were taken, in order.
TEST_F(QFSoundFileRecordingTest, TheTimerFlushesWhileAnotherThreadRecords)
{
    file->openWriteBuffers(128, 0.05); // 18 slots: the writer outruns the flusher now and then
    constexpr int32_t kBlocks = 400;
    constexpr int32_t kFrames = 200;
    std::atomic<bool> done { false };
    std::vector<int32_t> taken;
    // Only the audio thread touches taken; the main thread reads it only after join.
    std::thread audio([&] {
        for (int32_t b = 0; b < kBlocks; ++b) {
            StereoBlock block(b * kFrames, kFrames);
            if (file->bufferSamples(block.buffers(), kFrames))
                taken.push_back(b);
            // Every seventh block waits 3 ms instead of 0.1 ms, so bursts and pauses alternate.
            std::this_thread::sleep_for(std::chrono::microseconds(b % 7 == 0 ? 3000 : 100));
        }
        done = true;
    });
    // The main loop runs its flush timer until the audio thread is done, for at most 30 seconds.
    QFApplicationRunUntil(30.0, [&] { return done.load(); });
    audio.join();
    file->closeWriteBuffers();
    ASSERT_FALSE(taken.empty());
    // Every block not taken was dropped whole: (400 − taken) × 200 frames.
    EXPECT_EQ(int64_t(kBlocks - static_cast<int32_t>(taken.size())) * kFrames, file->getDroppedRecordingFrames());

    const std::vector<float> left = recordedLeft();
    ASSERT_EQ(left.size(), taken.size() * kFrames);
    for (size_t i = 0; i < taken.size(); ++i) {
        for (int32_t k = 0; k < kFrames; ++k)
            ASSERT_EQ(left[i * kFrames + k], StereoBlock::value(taken[i] * kFrames + k, 0)) << "block " << taken[i] << ", frame " << k;
    }
}

TEST_F(QFSoundFileRecordingTest, TheFlushRunsOnTheServiceThreadThatOpenedTheRing)
{
    // Each call runs the application loop once inside a pool, with an empty exception handler so
    // that the service thread's loop carries on.
    ASSERT_TRUE(QFPlatformServiceThreadStart([](double seconds) {
        QFGuard(
            [&] {
                QFAutoreleasePoolScope pool;
                QFApplicationRunOnce(seconds);
            },
            [](QFException*) {});
    }));
    // The ring is opened on the service thread, whose loop is then expected to flush it.
    ASSERT_TRUE(QFPlatformServiceThreadPerform([](void* f) {
        QFAutoreleasePoolScope pool;
        static_cast<QFSoundFile*>(f)->openWriteBuffers(512, 2.0);
    }, file));
    StereoBlock block(0, 1024);
    ASSERT_TRUE(file->bufferSamples(block.buffers(), 1024));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 10 ms, for up to 5 seconds, until both 512-frame slots have been appended.
    while (file->getSampleCount() < 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(file->getSampleCount(), 1024) << "the service thread's timer appended the slots";
    ASSERT_TRUE(QFPlatformServiceThreadPerform([](void* f) {
        QFAutoreleasePoolScope pool;
        static_cast<QFSoundFile*>(f)->closeWriteBuffers();
    }, file));
    EXPECT_TRUE(QFPlatformServiceThreadStop());
    EXPECT_TRUE(appends->frames.empty()) << "the appends were announced on the service thread";
}

TEST_F(QFSoundFileRecordingTest, ClosingTheFileAppendsWhatTheRingStillHolds)
{
    file->openWriteBuffers(512, 1.0);
    StereoBlock block(0, 700);
    ASSERT_TRUE(file->bufferSamples(block.buffers(), 700));
    // recordedLeft closes the file, and the close appends the 700 waiting frames: one full slot
    // and 188 more.
    EXPECT_EQ(recordedLeft().size(), 700u);
    EXPECT_FALSE(file->hasWriteBuffers());
}

TEST(QFSoundFileRecordingDeathTest, AFlushWithoutARingIsAFatalError)
{
    // The block runs in a child process. The hook stores the fatal message, and termination is off
    // so that flushWriteBuffers returns. The child exits with 0 only if the stored text matches.
    EXPECT_EXIT(
        {
            QFTestSoundFormats formats;
            QFScratchFolder folder;
            QFSetFatalErrorHook(&recordFatalError);
            QFDisableTermination();
            QFSoundFile* file = QFSoundFile::createForWriting(pathOf(folder / "closed.qfts"), kTestFileFormat, 1, 44100.0, 68);
            file->flushWriteBuffers();
            std::_Exit(std::string(gFatalText) == "QFSoundFile: Write buffers are closed, cannot sync file." ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
