/*
 * Tests for the sound file player. Each test writes small test-format files whose samples encode
 * file tag, frame and channel, so every output sample shows exactly where it came from. The tests
 * call the player's render step directly on the test thread and compare each block with the
 * expected samples. They cover channel mapping and gain, linear interpolation across sample rates,
 * looped and finite ranges with their end notices, silence for a missing file or a failed cache
 * load, sequence preloading by timers, rendering without allocation, and switching files while
 * another thread renders. The fixture holds one player built by makePlayer, and TearDown stops and
 * releases whatever player is left.
 */
#include "Platform/Threads/QFPlatformServiceThread.h"
#include "QFAllocationCounter.h"
#include "QFAudio/SoundFiles/QFAudioFilePlayer.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSoundFormat.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Counts the player's notifications by name.
class PlayerNotices : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // Registers the class under its own name with QFObject as superclass, built through
        // QFMakeBare, so the object system can describe it.
        static constexpr QFClassRecord kRecord { "QFAudioFilePlayerTestNotices", "QFObject", &QFMakeBare<PlayerNotices> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void handleNotification(QFNotification* notification) override
    {
        // Every notification other than the range-end one counts as a choice. The sequence fixture
        // subscribes only to the choose-next notification, so there `choices` counts just those.
        if (notification->getName()->isEqual(QFSTR("QFAudioFilePlayerDidPlayRangeNotification")))
            rangeEnds++;
        else
            choices++;
    }
    int32_t rangeEnds = 0;
    int32_t choices = 0;
};

// Frame f of channel c of file `tag`: distinct for every file, frame and channel, and exact in a float.
float sampleOf(int32_t tag, int32_t frame, int32_t channel)
{
    // Dividing by 2^20 keeps every value exact in a float while the numerator stays below 2^24.
    // For example, tag 2, frame 5, channel 1 gives 200021 / 1048576. Channels below 4 never
    // collide with the next frame.
    return static_cast<float>(tag * 100000 + frame * 4 + channel) / 1048576.0f;
}

QFFilePath* pathOf(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

class QFAudioFilePlayerTest : public testing::Test {
protected:
    void TearDown() override
    {
        // The read-failure flag is static and outlives the test, so it is cleared here to keep one
        // test's failure injection out of the next.
        QFTestSoundFileReader::failReads = false;
        if (player) {
            player->stop();
            QFRelease(player);
        }
    }

    std::string writeFile(int32_t tag, int32_t frames, int32_t channels = 1, int32_t rate = 44100)
    {
        std::vector<float> interleaved(static_cast<size_t>(frames) * channels);
        for (int32_t f = 0; f < frames; ++f) {
            for (int32_t c = 0; c < channels; ++c)
                interleaved[static_cast<size_t>(f) * channels + c] = sampleOf(tag, f, c);
        }
        const std::string path = folder / ("file" + std::to_string(tag) + ".qfts");
        writeTestSoundFile(path, channels, rate, interleaved);
        return path;
    }

    QFSoundFile* openFile(int32_t tag, int32_t frames, int32_t channels = 1, int32_t rate = 44100)
    {
        QFSoundFile* file = QFSoundFile::createForReading(pathOf(writeFile(tag, frames, channels, rate)));
        EXPECT_NE(file, nullptr);
        return file;
    }

    void makePlayer(int32_t outputs)
    {
        player = QFNew<QFAudioFilePlayer>();
        // One or two outputs pass the count as is; more outputs pass the count with bit 0x100 set.
        player->setOutputChannelFormat(outputs <= 2 ? outputs : (outputs | 0x100));
        player->setSampleRate(44100.0);
        player->setBufferSize(512);
        // Holds one empty vector per output channel; render sizes and fills them.
        output.assign(static_cast<size_t>(outputs), std::vector<float>());
    }

    // One block on the calling thread; the result stays in `output`.
    void render(int32_t frames)
    {
        std::vector<float*> pointers;
        for (std::vector<float>& channel : output) {
            // Prefilling with 99 makes any frame the player leaves untouched show up, instead of
            // passing as silence or audio.
            channel.assign(static_cast<size_t>(frames), 99.0f);
            pointers.push_back(channel.data());
        }
        // No input channels are given.
        player->processSamples(nullptr, pointers.data(), frames);
    }

    std::vector<float> renderMono(int32_t frames, int32_t blockSize)
    {
        std::vector<float> all;
        for (int32_t done = 0; done < frames; done += blockSize) {
            // The last block is shortened: 1000 frames in blocks of 256 render as 256, 256, 256
            // and 232.
            render(std::min(blockSize, frames - done));
            all.insert(all.end(), output[0].begin(), output[0].end());
        }
        return all;
    }

    QFTestSoundFormats formats;
    QFScratchFolder folder;
    QFAudioFilePlayer* player = nullptr;
    std::vector<std::vector<float>> output;
};

TEST_F(QFAudioFilePlayerTest, OutputsRepeatTheFileChannelsAndScaleByTheGain)
{
    struct Case {
        int32_t fileChannels;
        int32_t outputs;
        float gain;
    };
    // Mono onto two outputs repeats the channel, two channels onto four alternate, and three
    // channels onto one output keep only the first, at gain 2.
    const Case cases[] { { 1, 2, 1.0f }, { 2, 4, 1.0f }, { 2, 2, 0.5f }, { 3, 1, 2.0f } };
    for (const Case& c : cases) {
        QFAutoreleasePoolScope pool;
        makePlayer(c.outputs);
        // The file tag equals the channel count, so each case reads its own file.
        QFSoundFile* file = openFile(c.fileChannels, 3000, c.fileChannels);
        EXPECT_EQ(player->playSoundFile(file), 3000);
        player->setGain(c.gain);
        player->run();
        render(512);
        render(300);
        for (int32_t o = 0; o < c.outputs; ++o) {
            for (int32_t k = 0; k < 300; ++k) {
                // Output o carries file channel o % fileChannels, and the second block starts at
                // file frame 512.
                ASSERT_EQ(output[o][k], sampleOf(c.fileChannels, 512 + k, o % c.fileChannels) * c.gain)
                    << c.fileChannels << " channels on " << c.outputs << " outputs: output " << o << ", frame " << k;
            }
        }
        // The two blocks played 512 + 300 frames.
        EXPECT_EQ(player->getPosition(), 812);
        EXPECT_TRUE(player->isInPlayRange());
        player->stop();
        QFRelease(player);
    }
}

TEST_F(QFAudioFilePlayerTest, AFileOfAnotherRateIsInterpolatedBetweenNeighbouringFrames)
{
    makePlayer(1);
    player->playSoundFile(openFile(7, 4000, 1, 48000));
    // The ratio is 48000 / 44100 = 1.0884353...
    EXPECT_NEAR(player->getRateRatio(), 1.088435, 1e-6);
    player->run();
    const std::vector<float> played = renderMono(1000, 256);
    const double ratio = 48000.0 / 44100.0;
    double x = 0.0;
    for (int32_t k = 0; k < 1000; ++k) {
        const auto w = static_cast<int32_t>(x);
        // Output frame k reads file position k × ratio. At k = 1 this is x = 1.0884, so the sample
        // is frame 1 plus 0.0884 of the step to frame 2.
        const double expected = sampleOf(7, w, 0) + (x - w) * (sampleOf(7, w + 1, 0) - sampleOf(7, w, 0));
        ASSERT_NEAR(played[k], expected, 1e-6) << "output frame " << k;
        x += ratio;
    }
    // 1000 × 1.0884353 = 1088.4 is truncated to 1088.
    EXPECT_EQ(player->getPosition(), static_cast<int32_t>(1000 * ratio));
}

TEST_F(QFAudioFilePlayerTest, ALoopedRangePlaysAgainAndAgainWithoutANotice)
{
    makePlayer(1);
    QFSoundFile* file = openFile(3, 5000);
    player->setLooping(true);
    // Plays the range that starts at frame 500 and is 1000 frames long, beginning at frame 500, as
    // the range read back below confirms.
    player->playSoundFileRange(file, 500, 1000, 500);
    player->run();
    int32_t start = 0;
    int32_t length = 0;
    player->getClient()->getPlayRange(&start, &length);
    EXPECT_EQ(start, 500);
    EXPECT_EQ(length, 1000);
    const std::vector<float> played = renderMono(3700, 512);
    for (int32_t k = 0; k < 3700; ++k)
        ASSERT_EQ(played[k], sampleOf(3, 500 + k % 1000, 0)) << "output frame " << k;
    // Wrapping around a loop is not counted as an end.
    EXPECT_EQ(player->getEndCount(), 0);

    // Turning looping off clears the client's range to zero start and zero length.
    player->setLooping(false);
    player->getClient()->getPlayRange(&start, &length);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 0) << "the client's loop range is given up with the looping";
}

TEST_F(QFAudioFilePlayerTest, TheEndOfTheRangeSilencesTheBlockAndIsNoticedUntilAnotherRangeIsSet)
{
    makePlayer(1);
    QFSoundFile* file = openFile(4, 2000);
    player->playSoundFileRange(file, 100, 700, 100);
    player->run();
    PlayerNotices* notices = QFAutorelease(QFNew<PlayerNotices>());
    QFNotificationCenter::getDistributedCenter()->addObserver(notices, QFSTR("QFAudioFilePlayerDidPlayRangeNotification"), player);

    // The first block plays frames 100 to 611, all inside the range, which ends at 100 + 700 =
    // 800.
    render(512);
    EXPECT_EQ(player->getEndCount(), 0);
    render(512);
    for (int32_t k = 0; k < 512; ++k)
        ASSERT_EQ(output[0][k], k < 188 ? sampleOf(4, 612 + k, 0) : 0.0f) << "frame " << k;
    EXPECT_EQ(player->getEndCount(), 1);
    EXPECT_FALSE(player->isInPlayRange());
    render(512);
    for (float sample : output[0])
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(player->getEndCount(), 2) << "every later block ends at once";

    // Two ends have been counted, yet one notice arrives: postMarkedEnds posts when ends were
    // marked since its previous call, not once per end.
    player->postMarkedEnds();
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(notices->rangeEnds, 1);
    player->postMarkedEnds();
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(notices->rangeEnds, 1) << "nothing new ended";

    // Setting a new range clears the ended state, so playback resumes at frame 1500 and the end
    // count stays at 2.
    player->playSoundFileRange(file, 0, 2000, 1500);
    render(256);
    EXPECT_EQ(output[0][0], sampleOf(4, 1500, 0));
    EXPECT_EQ(player->getEndCount(), 2);
    QFNotificationCenter::getDistributedCenter()->removeObserver(notices, nullptr, nullptr);
}

TEST_F(QFAudioFilePlayerTest, TheNoticeTimerPostsTheEndFromTheLoopOfThePreparingThread)
{
    makePlayer(1);
    // The 300-frame file ends inside the first 512-frame block.
    player->playSoundFile(openFile(5, 300));
    player->run();
    PlayerNotices* notices = QFAutorelease(QFNew<PlayerNotices>());
    QFNotificationCenter::getDistributedCenter()->addObserver(notices, QFSTR("QFAudioFilePlayerDidPlayRangeNotification"), player);
    render(512);
    // The end is posted by a timer, so the application loop is run for up to five seconds until
    // the notice arrives.
    EXPECT_TRUE(QFApplicationRunUntil(5.0, [&] {
        QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        return notices->rangeEnds > 0;
    }));
    QFNotificationCenter::getDistributedCenter()->removeObserver(notices, nullptr, nullptr);
}

TEST_F(QFAudioFilePlayerTest, NoFilePlaysSilence)
{
    makePlayer(2);
    player->playSoundFile(openFile(6, 3000));
    player->run();
    render(64);
    // Confirms audio was playing before the file is taken away.
    EXPECT_NE(output[0][10], 0.0f);
    // playSoundFile returns the file's frame count, and 0 for no file.
    EXPECT_EQ(player->playSoundFile(nullptr), 0);
    render(64);
    for (const std::vector<float>& channel : output) {
        for (float sample : channel)
            ASSERT_EQ(sample, 0.0f);
    }
    EXPECT_FALSE(player->isInPlayRange());
    EXPECT_EQ(player->getSoundFile(), nullptr);
}

TEST_F(QFAudioFilePlayerTest, FramesTheCacheDidNotDeliverPlayAsSilenceNotAsWhatTheWindowHeld)
{
    makePlayer(1);
    QFSoundFile* file = openFile(8, 400000);
    player->playSoundFile(file);
    player->run();
    render(512);
    EXPECT_EQ(output[0][5], sampleOf(8, 5, 0));
    // Far beyond what the cache holds, and its loading fails: the window holds only old audio.
    QFTestSoundFileReader::failReads = true;
    // The failing load may raise an exception; the handler swallows it so the test can go on to
    // render.
    QFGuard([&] { player->playSoundFileRange(file, 0, 400000, 300000); }, [](QFException*) {});
    render(512);
    for (float sample : output[0])
        ASSERT_EQ(sample, 0.0f);
    // The position is 300000 + 512 even though nothing was heard.
    EXPECT_EQ(player->getPosition(), 300512) << "the position moves on as the time does";
}

// Three files of different lengths; the sequence timer's work is called directly here.
class QFAudioFilePlayerSequenceTest : public QFAudioFilePlayerTest {
protected:
    void SetUp() override
    {
        // The files tagged 1, 2 and 3 have 300, 400 and 500 frames.
        makePlayer(1);
        sequence = QFAutorelease(QFNew<QFList>());
        for (int32_t tag = 1; tag <= 3; ++tag)
            sequence->addObject(pathOf(writeFile(tag, 200 + 100 * tag)));
        QFNotificationCenter::getDefaultCenter()->addObserver(notices, QFSTR("QFAudioFilePlayerDidChooseNextSoundOfSequenceNotification"), player);
    }
    void TearDown() override
    {
        QFNotificationCenter::getDefaultCenter()->removeObserver(notices, nullptr, nullptr);
        QFAudioFilePlayerTest::TearDown();
    }

    QFList* sequence = nullptr;
    // Created in the member initializer and autoreleased, so it is not released explicitly.
    PlayerNotices* notices = QFAutorelease(QFNew<PlayerNotices>());
};

TEST_F(QFAudioFilePlayerSequenceTest, TheNextFileStartsWithinTheBlockInWhichTheCurrentOneEnds)
{
    player->setSequence(sequence);
    player->playSoundFile(QFSoundFile::createForReading(static_cast<QFFilePath*>(sequence->getObjectAtIndex(0))));
    player->run();
    // Does the sequence timer's work directly, preloading entry 1 as the next file.
    player->loadNextSoundOfSequence();
    ASSERT_NE(player->getNextSoundFile(), nullptr);
    EXPECT_TRUE(player->getNextSoundFile()->getFilePath()->isEqual(sequence->getObjectAtIndex(1)));

    render(512); // 300 frames of the first, then 212 of the second
    for (int32_t k = 0; k < 512; ++k)
        ASSERT_EQ(output[0][k], k < 300 ? sampleOf(1, k, 0) : sampleOf(2, k - 300, 0)) << "frame " << k;
    EXPECT_EQ(player->getEndCount(), 0);
    // After the switch the range is the second file's 400 frames.
    EXPECT_EQ(player->getRangeLength(), 400);
    EXPECT_EQ(player->getNextSoundFile(), nullptr);

    player->loadNextSoundOfSequence();
    EXPECT_EQ(notices->choices, 1) << "the first file was let go";
    ASSERT_NE(player->getNextSoundFile(), nullptr);
    EXPECT_TRUE(player->getNextSoundFile()->getFilePath()->isEqual(sequence->getObjectAtIndex(2)));

    render(512); // 188 of the second, then 324 of the third
    // The second file has 400 − 212 = 188 frames left, so output frames 0 to 187 are its frames
    // 212 to 399.
    EXPECT_EQ(output[0][187], sampleOf(2, 399, 0));
    EXPECT_EQ(output[0][188], sampleOf(3, 0, 0));
    player->loadNextSoundOfSequence();
    EXPECT_EQ(notices->choices, 2);
    EXPECT_EQ(player->getNextSoundFile(), nullptr) << "nothing follows the last file";
    render(512);
    // The third file has 500 − 324 = 176 frames left, so output frame 176 onward is silence.
    EXPECT_EQ(output[0][175], sampleOf(3, 499, 0));
    EXPECT_EQ(output[0][176], 0.0f);
    // Only the end of the last file counts, because the two switches were not ends.
    EXPECT_EQ(player->getEndCount(), 1);
}

TEST_F(QFAudioFilePlayerSequenceTest, AnEntryThatCannotBeOpenedEndsPlaybackAndIsTriedAgain)
{
    const std::string missing = folder / "missing.qfts";
    sequence->setObjectAtIndex(pathOf(missing), 1);
    player->setSequence(sequence);
    player->playSoundFile(QFSoundFile::createForReading(static_cast<QFFilePath*>(sequence->getObjectAtIndex(0))));
    player->run();
    // capturedLog returns whatever the call logged.
    const std::string log = capturedLog([&] { player->loadNextSoundOfSequence(); });
    EXPECT_NE(log.find("QFAudioFilePlayer cannot load soundfile of sequence"), std::string::npos) << log;
    EXPECT_EQ(player->getNextSoundFile(), nullptr);
    render(512);
    // With no next file, the 300-frame first file ends inside this block.
    EXPECT_EQ(player->getEndCount(), 1);

    writeTestSoundFile(missing, 1, 44100, std::vector<float>(50, 0.25f));
    // The same entry is tried again now that it exists.
    player->loadNextSoundOfSequence();
    EXPECT_NE(player->getNextSoundFile(), nullptr) << "the next run tried again";
}

TEST_F(QFAudioFilePlayerSequenceTest, TheSequenceTimerPreloadsOnTheMainLoopAndOnAServiceThread)
{
    player->playSoundFile(QFSoundFile::createForReading(static_cast<QFFilePath*>(sequence->getObjectAtIndex(0))));
    player->run();
    player->setSequence(sequence);
    // Preloading is done by the sequence timer, so the main loop is run until a next file appears
    // or five seconds pass.
    EXPECT_TRUE(QFApplicationRunUntil(5.0, [&] { return player->getNextSoundFile() != nullptr; }));
    player->setSequence(nullptr);
    player->stop();
    QFRelease(player);

    // A second player run from the service thread's loop, as in the plug-in.
    makePlayer(1);
    // Each turn of the service thread runs the application loop once for the given time inside its
    // own pool, and swallows any exception.
    ASSERT_TRUE(QFPlatformServiceThreadStart([](double seconds) {
        QFGuard(
            [&] {
                QFAutoreleasePoolScope pool;
                QFApplicationRunOnce(seconds);
            },
            [](QFException*) {});
    }));
    struct Start {
        QFAudioFilePlayer* player;
        QFList* sequence;
    } start { player, sequence };
    ASSERT_TRUE(QFPlatformServiceThreadPerform(
        [](void* argument) {
            QFAutoreleasePoolScope pool;
            auto* s = static_cast<Start*>(argument);
            s->player->playSoundFile(QFSoundFile::createForReading(static_cast<QFFilePath*>(s->sequence->getObjectAtIndex(1))));
            s->player->run();
            s->player->setSequence(s->sequence);
        },
        &start));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polled from the test thread, since the timer that preloads belongs to the service thread.
    while (!player->getNextSoundFile() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(player->getNextSoundFile(), nullptr) << "the service thread's timer preloaded the third file";
    EXPECT_TRUE(player->getNextSoundFile()->getFilePath()->isEqual(sequence->getObjectAtIndex(2)));
    ASSERT_TRUE(QFPlatformServiceThreadPerform(
        [](void* argument) {
            auto* s = static_cast<Start*>(argument);
            s->player->setSequence(nullptr);
            s->player->stop();
            QFRelease(s->player);
        },
        &start));
    // The player was released on the service thread, so TearDown must not stop or release it
    // again.
    player = nullptr;
    EXPECT_TRUE(QFPlatformServiceThreadStop());
}

TEST_F(QFAudioFilePlayerSequenceTest, BlocksAllocateNothingAcrossLoopsEndsAndSwitches)
{
    player->setSequence(sequence);
    player->playSoundFile(QFSoundFile::createForReading(static_cast<QFFilePath*>(sequence->getObjectAtIndex(0))));
    player->run();
    player->loadNextSoundOfSequence();
    std::vector<float> channel(512);
    float* outputs[] { channel.data() };
    {
        // The counter sees only this thread, which is the one calling processSamples.
        QFAllocationCounter counter;
        for (int32_t block = 0; block < 4; ++block)
            player->processSamples(nullptr, outputs, 512);
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0);
        EXPECT_EQ(counter.getFrees(), 0);
    }
    EXPECT_EQ(player->getEndCount(), 3) << "a switch to the second file, its end, and two silent blocks";
}

TEST_F(QFAudioFilePlayerTest, SwitchingWhileAnotherThreadRendersNeverPlaysAReleasedFile)
{
    makePlayer(2);
    QFSoundFile* first = openFile(1, 20000, 2);
    QFSoundFile* second = openFile(2, 20000, 1);
    player->setLooping(true);
    player->playSoundFile(first);
    player->run();
    std::atomic<bool> stop { false };
    std::atomic<int32_t> wrong { 0 };
    std::atomic<int32_t> blocks { 0 };
    // Renders nonstop on its own thread while the test thread keeps switching files.
    std::thread audio([&] {
        std::vector<float> left(256);
        std::vector<float> right(256);
        float* outputs[] { left.data(), right.data() };
        while (!stop) {
            player->processSamples(nullptr, outputs, 256);
            // Either silence (a block that met a switch) or frames of one of the two files.
            const float v = left[0];
            // Channel 0 samples of either file are whole multiples of 4 in units of 2^-20, because
            // tag × 100000 and frame × 4 both divide by 4. Any other nonzero value is neither
            // file's frame.
            if (v != 0.0f && std::fmod(v * 1048576.0f, 4.0f) != 0.0f)
                wrong++;
            blocks++;
        }
    });
    for (int32_t i = 0; i < 100; ++i) {
        QFAutoreleasePoolScope pool;
        // Alternates the two files at start positions (i × 37) % 19000, and on every twentieth
        // turn also removes the file.
        player->playSoundFileRange(i % 2 ? first : second, 0, 20000, (i * 37) % 19000);
        if (i % 20 == 0)
            player->playSoundFile(nullptr);
    }
    // Waits until at least 100 blocks have been rendered and checked before stopping the thread.
    while (blocks < 100)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
