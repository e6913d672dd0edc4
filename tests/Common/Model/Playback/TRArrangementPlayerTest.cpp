// The arrangement player: what setting an arrangement prepares (song time, cycle, transport,
// mixer), the song time per block, the repeated end notice, handing back to sound files,
// replacing arrangements, the segment timer's refresh, and a render thread against many
// replacements.
#include "Common/Model/Playback/TRArrangementPlayer.h"

#include "../Arrangement/TRArrangementTestSupport.h"
#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/QFAllocationCounter.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTimer.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

/** A mixer track's processor that adds its level into each output it has, so a block shows
 *  whether the mixer rendered it. */
class TRPlayerTestSource : public QFAudioProcessor {
public:
    // Registers the test processor under its own name with QFAudioProcessor as parent, using a
    // bare factory.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "TRPlayerTestSource", "QFAudioProcessor", &QFMakeBare<TRPlayerTestSource> };
        static QFClassSlot slot;
        return slot.describe<QFAudioProcessor>(kRecord, this);
    }
    // Inputs are ignored. The level is added, not written, so several sources on one mixer sum,
    // and a block that was not cleared first would show its stale value.
    void processSamples(float**, float** outputs, int32_t frames) override
    {
        for (int32_t c = 0; c < getOutputChannelCount(); c++)
            for (int32_t i = 0; i < frames; i++)
                outputs[c][i] += level;
    }

    float level = 0.5f;
};

class TRPlayerNotices : public QFObject {
public:
    // Counts every notification, whatever its name, so a test can compare how many reached the
    // observer.
    void handleNotification(QFNotification*) override { count++; }
    int32_t count = 0;
};

class TRArrangementPlayerTest : public testing::Test {
protected:
    // 441 frames at 44100 Hz make a block of 0.01 s, which is the song-time advance per block at
    // tempo 1.
    static constexpr double kRate = 44100.0;
    static constexpr int32_t kFrames = 441;

    void SetUp() override
    {
        player = QFNew<TRArrangementPlayer>();
        player->setSampleRate(kRate);
        player->setBufferSize(kFrames);
        player->setOutputChannelFormat(QFAudioStereo);
        player->run();
    }
    void TearDown() override
    {
        // Drops the arrangement and stops the player before the arrangements are detached and
        // released, so none is freed while the player still refers to it.
        player->setArrangement(nullptr);
        player->stop();
        QFRelease(player);
        for (TRArrangement* arrangement : arrangements) {
            arrangement->detachPlayData();
            arrangement->release();
        }
    }

    /** An arrangement (the fixture releases it) with one track whose melody holds one-second
     *  notes at the starts (none: no track). */
    TRArrangement* makeArrangement(const std::vector<double>& starts)
    {
        // An empty list of starts leaves the arrangement without tracks, which tests the case with
        // no notes.
        TRArrangement* arrangement = makeArrangementWithUndo();
        arrangements.push_back(arrangement);
        if (!starts.empty())
            addMelody(arrangement, starts);
        return arrangement;
    }
    static TRTrack* addMelody(TRArrangement* arrangement, const std::vector<double>& starts)
    {
        // The scoped holder releases the test's own reference when the function returns.
        QFScopedRelease<TRTrack> track(QFNew<TRTrack>());
        arrangement->_addTrack(track.get());
        track->setMelody(makeMelodyWithSegments(starts));
        return track.get();
    }
    /** A mixer track whose processor adds the level. */
    static void addSource(TRArrangement* arrangement, float level)
    {
        QFScopedRelease<TRPlayerTestSource> source(QFNew<TRPlayerTestSource>());
        source->level = level;
        QFScopedRelease<QFAudioMixerTrack> track(QFNew<QFAudioMixerTrack>());
        track->setOutProcessor(source.get());
        arrangement->getMixer()->addTrack(track.get());
    }

    /** One block into outputs that held a stale value; the first sample of each channel, after
     *  checking that every frame of the channel is alike. */
    std::array<float, 2> render()
    {
        // Filling with 9.0 first means the player must overwrite the outputs; a block that only
        // added to them or skipped them would fail the checks below.
        for (auto& channel : output)
            channel.fill(9.0f);
        float* outputs[2] { output[0].data(), output[1].data() };
        player->processSamples(nullptr, outputs, kFrames);
        for (const auto& channel : output)
            for (float sample : channel)
                EXPECT_EQ(sample, channel[0]);
        // Every frame has been checked equal to frame 0, so the first sample of each channel
        // stands for the whole block.
        return { output[0][0], output[1][0] };
    }
    double songTime() const { return player->getPlayTimeStamp()->getSongTime(); }

    TRArrangementPlayer* player = nullptr;
    std::vector<TRArrangement*> arrangements;
    std::array<std::array<float, kFrames>, 2> output {};
};

} // namespace

TEST_F(TRArrangementPlayerTest, SettingAnArrangementPreparesItsTransportAndMixer)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> starts;
        double tempo;
        bool loop;
        double notesStart;
        double notesEnd;
        // Advance equals 441 / 44100 × tempo: 0.01 at tempo 1 and 0.02 at tempo 2. A tempo of
        // zero, a negative tempo or NaN gives 0.01, the same as tempo 1.
        double advance; // song seconds of one 441-frame block
    };
    const Case cases[] {
        { "notes from 2.0 to 10.0", { 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0 }, 1.0, true, 2.0, 10.0, 0.01 },
        { "play tempo 2.0", { 2.0 }, 2.0, false, 2.0, 3.0, 0.02 },
        { "no notes", {}, 1.0, true, 0.0, 1.0, 0.01 },
        { "zero tempo", { 1.0 }, 0.0, true, 1.0, 2.0, 0.01 },
        { "negative tempo", { 1.0 }, -2.0, true, 1.0, 2.0, 0.01 },
        { "tempo not a number", { 1.0 }, nan, true, 1.0, 2.0, 0.01 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRArrangement* arrangement = makeArrangement(c.starts);
        arrangement->storePlayTempo(c.tempo);
        arrangement->setLoopState(c.loop);
        EXPECT_FALSE(player->isPlaying());

        player->setArrangement(arrangement);
        EXPECT_TRUE(player->isPlaying()) << "whatever the position";
        EXPECT_EQ(player->getArrangement(), arrangement);
        // Setting an arrangement moves the song time to the start of its first note, and the cycle
        // spans from that start to the end of the last note.
        EXPECT_DOUBLE_EQ(songTime(), c.notesStart);
        QFAudioTimeManager* transport = player->getTimeManager();
        EXPECT_TRUE(transport->isPlaying());
        EXPECT_EQ(transport->getTimeStamp(), player->getPlayTimeStamp());
        EXPECT_EQ(transport->isCycleEnabled(), c.loop);
        EXPECT_DOUBLE_EQ(transport->getCycleStart()->getSongTime(), c.notesStart);
        EXPECT_DOUBLE_EQ(transport->getCycleEnd()->getSongTime(), c.notesEnd);
        EXPECT_NEAR(transport->getTimeAdvancePerBlock(), c.advance, 1e-12);
        for (int32_t i = 0; i < arrangement->getTrackCount(); i++)
            EXPECT_EQ(arrangement->getTrackAtIndex(i)->getProcessor()->getDefaultTimeSource(), transport);
        EXPECT_EQ(arrangement->getTimeTrack()->getClickProcessor()->getDefaultTimeSource(), transport);

        QFAudioMixer* mixer = arrangement->getExistingMixer();
        ASSERT_NE(mixer, nullptr);
        EXPECT_TRUE(mixer->isRunning());
        // The mixer runs on its own and takes the player's rate, block size and stereo format on
        // both input and output.
        EXPECT_FALSE(mixer->followsTransport());
        EXPECT_EQ(mixer->getSampleRate(), kRate);
        EXPECT_EQ(mixer->getBufferSize(), kFrames);
        EXPECT_EQ(mixer->getOutputChannelFormat(), QFAudioStereo);
        EXPECT_EQ(mixer->getInputChannelFormat(), QFAudioStereo);

        render();
        EXPECT_NEAR(songTime(), c.notesStart + c.advance, 1e-12);
        render();
        EXPECT_NEAR(songTime(), c.notesStart + 2.0 * c.advance, 1e-12);
        // Two blocks stay inside every case's notes range, so no end is counted yet.
        EXPECT_EQ(player->getEndCount(), 0);

        player->setArrangement(nullptr);
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(mixer->isRunning());
    }
}

TEST_F(TRArrangementPlayerTest, ABlockRendersTheMixerWithoutAllocating)
{
    TRArrangement* arrangement = makeArrangement({ 1.0, 2.0 });
    addSource(arrangement, 0.25f);
    addSource(arrangement, 0.5f);
    // Before any arrangement is set, the player outputs zeros and does not keep the stale 9.0.
    EXPECT_EQ(render(), (std::array<float, 2> { 0.0f, 0.0f })) << "without arrangement or file, silence";

    player->setArrangement(arrangement);
    QFAllocationCounter counter;
    const std::array<float, 2> first = render();
    counter.stop();
    // The two sources add 0.25 + 0.5 = 0.75 in each channel.
    EXPECT_EQ(first, (std::array<float, 2> { 0.75f, 0.75f })) << "whether or not the shared transport plays";
    // The counter spans only the first block after the arrangement is set, so preparing the
    // arrangement is not counted but rendering it must not allocate or free.
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
}

TEST_F(TRArrangementPlayerTest, EveryBlockPastTheNotesEndIsNoticedOncePerTimerFiring)
{
    TRArrangement* arrangement = makeArrangement({ 2.0 });
    arrangement->storePlayTempo(8.0); // 0.08 s a block: the 13th ends at 3.04
    TRPlayerNotices* notices = QFAutorelease(QFNew<TRPlayerNotices>());
    QFNotificationCenter::getDistributedCenter()->addObserver(notices, QFSTR("QFAudioFilePlayerDidPlayRangeNotification"), player);
    player->setArrangement(arrangement);
    auto noticesAfterFirings = [&](int32_t expected) {
        // Runs the loop for up to 5 s, firing queued notifications until the count reaches the
        // expected value. The 0.3 s run after it catches any extra notice.
        QFApplicationRunUntil(5.0, [&] {
            QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
            return notices->count >= expected;
        });
        // Later firings find nothing new.
        QFApplicationRunUntil(0.3, [] {
            QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
            return false;
        });
        return notices->count;
    };

    for (int32_t block = 0; block < 12; block++)
        render();
    // At tempo 8 each block advances 0.08 s from 2.0, so 12 blocks end at 2.96, before the note's
    // end at 3.0.
    EXPECT_EQ(player->getEndCount(), 0);
    render();
    EXPECT_EQ(player->getEndCount(), 1);
    render();
    EXPECT_EQ(player->getEndCount(), 2) << "every later block again";
    // Ends counted in two blocks before the loop ran give a single notice, although getEndCount
    // reads 2.
    EXPECT_EQ(noticesAfterFirings(1), 1) << "two ends before a firing make one notice";
    render();
    EXPECT_EQ(noticesAfterFirings(2), 2);
    EXPECT_TRUE(player->isPlaying()) << "until the caller stops the player";
    QFNotificationCenter::getDistributedCenter()->removeObserver(notices, nullptr, nullptr);
}

TEST_F(TRArrangementPlayerTest, TheSegmentTimerTakesTheNotesEndAgain)
{
    // The timer is absent until an arrangement is first set.
    EXPECT_EQ(player->getSegmentTimer(), nullptr);
    TRArrangement* arrangement = makeArrangement({ 2.0 });
    arrangement->storePlayTempo(50.0); // 0.5 s a block
    player->setArrangement(arrangement);
    QFTimer* timer = player->getSegmentTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isValid());
    EXPECT_EQ(timer->getInterval(), 0.5);

    // Adding a note that ends at 6.0 does not change the end the player has already taken; only a
    // timer firing picks it up.
    addMelody(arrangement, { 5.0 });
    render();
    render();
    // Blocks advance 0.5 s from 2.0: 2.5, 3.0, then 3.5. Reaching 3.0 exactly is not counted, and
    // 3.5 is the first block past the end.
    render(); // 3.5 s
    EXPECT_EQ(player->getEndCount(), 1);
    QFApplicationRunUntil(0.7, [] { return false; }); // the timer fires on the loop
    render(); // 4.0 s: before the new end at 6.0
    EXPECT_EQ(player->getEndCount(), 1);

    player->setArrangement(makeArrangement({ 1.0 }));
    // The new arrangement reuses the same timer object instead of making another.
    EXPECT_EQ(player->getSegmentTimer(), timer) << "made once and kept";
}

TEST_F(TRArrangementPlayerTest, PlayingASoundFileDropsTheArrangementAndTheSourceItem)
{
    TRArrangement* arrangement = makeArrangement({ 1.0, 2.0 });
    TRTrack* track = arrangement->getTrackAtIndex(0);
    player->setSourceItem(QFSTR("Song.fennic"));
    player->setArrangement(arrangement);
    ASSERT_EQ(chainOf(track).size(), 2u);

    // Even with no file, this call drops the arrangement and the source item, stops the mixer and
    // empties the track's play chain.
    player->playSoundFileRange(nullptr, 0, 0, 0);
    EXPECT_EQ(player->getArrangement(), nullptr);
    EXPECT_EQ(player->getSourceItem(), nullptr);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(arrangement->getMixer()->isRunning());
    EXPECT_TRUE(chainOf(track).empty()) << "taken out of playback";
    EXPECT_EQ(render(), (std::array<float, 2> { 0.0f, 0.0f }));
}

TEST_F(TRArrangementPlayerTest, AnotherArrangementReplacesTheFormerAndTheSameOneStartsAgain)
{
    TRArrangement* first = makeArrangement({ 1.0, 2.0 });
    TRArrangement* second = makeArrangement({ 3.0, 4.0 });
    player->setArrangement(first);
    player->setArrangement(second);
    // The replaced arrangement's track chain is emptied and its mixer stops, while the new one's
    // tracks take the player's time manager.
    EXPECT_TRUE(chainOf(first->getTrackAtIndex(0)).empty());
    EXPECT_FALSE(first->getMixer()->isRunning());
    EXPECT_EQ(second->getTrackAtIndex(0)->getProcessor()->getDefaultTimeSource(), player->getTimeManager());

    render();
    player->setArrangement(second);
    // Setting the current arrangement again brings the song time back from 3.01 to its first note
    // at 3.0, keeps its chain and leaves its mixer running.
    EXPECT_EQ(songTime(), 3.0) << "from its first note again";
    EXPECT_EQ(chainOf(second->getTrackAtIndex(0)).size(), 2u) << "its play chain kept";
    EXPECT_TRUE(second->getMixer()->isRunning());
}

TEST_F(TRArrangementPlayerTest, ARenderThreadMeetsOnlyWholeArrangementsWhileTheyAreReplaced)
{
    constexpr float kLevel = 0.5f;
    std::atomic<bool> done { false };
    std::atomic<int64_t> blocks { 0 };
    std::atomic<int64_t> torn { 0 };
    std::thread renderer([&] {
        std::vector<float> left(kFrames), right(kFrames);
        float* outputs[2] { left.data(), right.data() };
        while (!done.load()) {
            player->processSamples(nullptr, outputs, kFrames);
            for (int32_t i = 0; i < kFrames; i++) {
                // Each sample counts as torn unless it is 0 or kLevel and equals the block's first
                // left sample in both channels, so a block that mixes two arrangements, or an
                // arrangement and silence, shows up.
                if ((left[i] != 0.0f && left[i] != kLevel) || left[i] != left[0] || right[i] != left[0])
                    torn++;
            }
            blocks++;
        }
    });
    for (int32_t i = 0; i < 200; i++) {
        TRArrangement* next = nullptr;
        // Every fourth step (i = 3, 7, …, 199) sets no arrangement, so 50 of the 200 replacements
        // switch to silence, while each other step sets a fresh arrangement with one source at
        // kLevel.
        if (i % 4 != 3) {
            next = makeArrangement({ 0.5 * i, 0.5 * i + 1.0 });
            addSource(next, kLevel);
        }
        player->setArrangement(next);
    }
    // The render thread stops only after all 200 replacements, and joining it before the checks
    // keeps its counts complete.
    done = true;
    renderer.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

} // namespace FENNIC_TEST_UNIT
