/*
 * Checks the recorder, which takes audio from processSamples on an audio thread and writes it to a
 * sound file in blocks. Each test records a stereo counter whose value encodes the frame and the
 * channel, reads the right channel back and compares it sample by sample. A timer on the main run
 * loop appends full blocks, and stopRecording appends the rest. A block that fills while an
 * earlier one still waits is dropped and counted. A stop made on the audio thread is only marked
 * there, and the timer closes the file.
 */
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileRecorder.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSoundFormat.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

QFFilePath* pathOf(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

// Frame f of channel c is (2f + c) / 2^20, exact in a float: frame 3, channel 1 gives 7 / 1048576.
float counter(int32_t frame, int32_t channel)
{
    return static_cast<float>(frame * 2 + channel) / 1048576.0f;
}

// A stereo recorder at 44100 Hz: blocks of 22050 frames. Its blocks run on a thread of their
// own, as an audio thread would; the test's thread is the controlling one.
class QFSoundFileRecorderTest : public testing::Test {
protected:
    void SetUp() override
    {
        path = folder / "voice.qfts";
        recorder = QFNew<QFSoundFileRecorder>();
        recorder->setInputChannelFormat(2);
        recorder->setOutputChannelFormat(2);
        recorder->setSampleRate(44100.0);
        recorder->setBufferSize(512);
        // run() comes before startRecording here, and setup stops at once if recording did not
        // begin.
        recorder->run();
        recorder->startRecording(QFSoundFile::createForWriting(pathOf(path), kTestFileFormat, 2, 44100.0, 68));
        ASSERT_TRUE(recorder->isRecording());
    }
    void TearDown() override
    {
        recorder->stop();
        // Gives up the one reference that QFNew returned.
        QFRelease(recorder);
    }

    // Processes `frames` frames of the counter from `first` on, in blocks of 512, on the audio thread.
    void play(int32_t first, int32_t frames, bool stopAtEnd = false)
    {
        // The lambda captures by reference, which holds because join waits for the thread before
        // play returns.
        std::thread audio([&] {
            std::vector<float> left(512);
            std::vector<float> right(512);
            float* buffers[] { left.data(), right.data() };
            for (int32_t done = 0; done < frames; done += 512) {
                // The last block is partial: 30000 frames give 58 blocks of 512 and one of 304.
                const int32_t n = std::min(512, frames - done);
                for (int32_t k = 0; k < n; ++k) {
                    left[k] = counter(first + done + k, 0);
                    right[k] = counter(first + done + k, 1);
                }
                // The same buffers serve as both input and output.
                recorder->processSamples(buffers, buffers, n);
            }
            if (stopAtEnd)
                recorder->stopRecording();
        });
        audio.join();
    }

    std::vector<float> recordedRight()
    {
        QFSoundFile* recorded = QFSoundFile::createForReading(pathOf(path));
        EXPECT_NE(recorded, nullptr);
        if (!recorded)
            return {};
        std::vector<float> right(static_cast<size_t>(recorded->getSampleCount()));
        // Reads channel 1, the right one, from frame 0 to the end.
        recorded->getSamples(right.data(), 1, 0, recorded->getSampleCount());
        return right;
    }

    QFTestSoundFormats formats;
    QFScratchFolder folder;
    std::string path;
    QFSoundFileRecorder* recorder = nullptr;
};

TEST_F(QFSoundFileRecorderTest, TheTimerAppendsFullBlocksAndTheStopTheRest)
{
    play(0, 30000);
    // The predicate never holds, so the loop runs the full 2 seconds and its timer can append the
    // first 22050-frame block.
    QFApplicationRunUntil(2.0, [&] { return false; }); // the timer appends the full block
    play(30000, 20000);
    const std::string log = capturedLog([&] { recorder->stopRecording(); });
    EXPECT_NE(log.find("Stop recording."), std::string::npos);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->getSoundFile(), nullptr) << "the file is closed and let go";
    EXPECT_EQ(recorder->getDroppedFrames(), 0);
    const std::vector<float> right = recordedRight();
    ASSERT_EQ(right.size(), 50000u);
    for (int32_t f = 0; f < 50000; ++f)
        ASSERT_EQ(right[f], counter(f, 1)) << "frame " << f;
    EXPECT_EQ(capturedLog([&] { recorder->stopRecording(); }), "") << "a stopped recorder has nothing to stop";
}

TEST_F(QFSoundFileRecorderTest, ABlockThatFillsWhileTheOtherWaitsIsDroppedNotWrittenOverIt)
{
    // 66250 frames: block one waits, then blocks two and three fill with no timer to take block
    // one, so 44100 frames are lost and 100 remain in a partial block.
    play(0, 3 * 22050 + 100); // no timer runs: the first block waits, the next two are lost
    EXPECT_EQ(recorder->getDroppedFrames(), 2 * 22050);
    recorder->stopRecording();
    const std::vector<float> right = recordedRight();
    ASSERT_EQ(right.size(), 22050u + 100u) << "the waiting block first, then the partial one";
    EXPECT_EQ(right[22049], counter(22049, 1));
    // After the waiting block, the file jumps to frame 66150, where the kept partial block began.
    EXPECT_EQ(right[22050], counter(3 * 22050, 1));
}

TEST_F(QFSoundFileRecorderTest, AStopOnTheAudioThreadIsMarkedThereAndCarriedOutByTheTimer)
{
    play(0, 1000, true);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_NE(recorder->getSoundFile(), nullptr) << "nothing was written on the audio thread";
    // The main loop's timer carries out the close that the audio thread only marked; up to 5
    // seconds are allowed.
    EXPECT_TRUE(QFApplicationRunUntil(5.0, [&] { return recorder->getSoundFile() == nullptr; }));
    EXPECT_EQ(recordedRight().size(), 1000u);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
