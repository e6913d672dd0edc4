/*
 * Tests the per-block work of TRTirandelProcessor on the TRRenderTest fixture. It covers which
 * routine the chain walk gives each segment under speed, scrubbing, cycles and the play-original
 * and detected-pitch flags, and which frame range a block reports as written. It also covers the
 * Fourier work space and windows a spectral segment causes, the exception for bad Fourier sizes,
 * the click decay per sample rate, the choice between the cubic and linear kernels, and stopping
 * segments while another thread renders. The fixture's TearDown clears the static application
 * flags so they cannot carry into later tests.
 */
#include "Common/Model/Playback/TRTirandelProcessor.h"

#include "Common/Model/Playback/TRPlaybackTables.h"
#include "Common/UserInterface/Application/TRPreferences.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "Common/UserInterface/Panels/TRExportPanel.h"
#include "QFAudio/DSP/QFFastFourierTransformer.h"
#include "QFFoundation/Objects/QFException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

#include "TRRenderTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

class TRTirandelProcessorBlockTest : public TRRenderTest {
protected:
    void TearDown() override
    {
        // These flags are static, so they are reset before the base teardown releases the
        // processor.
        TRTirandelApplication::setPlayingOriginal(false);
        TRTirandelApplication::setPlayingDetectedPitch(false);
        TRTirandelApplication::setSpeedControlActive(false);
        TRPreferences::setAlwaysUsesBestQuality(false);
        TRExportPanel::setExportRunning(false);
        TRRenderTest::TearDown();
    }

    // A square wave: every sample is +-0.5, so a frame is silent only where the gain is 0.
    QFSoundFile* squareSource() { return soxSource("square.wav", "1.0 square 50 vol 0.5"); }
};

struct WalkCase {
    const char* name = "";
    std::vector<int32_t> modes {};
    double windowStart = 0.0;
    double blockStart = 0.0;
    double speed = 1.0;
    // An earlier block: its start and speed.
    std::optional<std::pair<double, double>> previous {};
    // Turns on the 0 to 0.9 s cycle range that each case sets.
    bool cycle = false;
    bool scrubbing = false;
    bool original = false;
    bool detectedPitch = false;
    bool songTime = true;
    int32_t channels = 1;
    // The range getProcessedRange must report: first written frame and count.
    QFRange range { 0, 0 };
    // The currentRoutine each segment must end with; -1 for a segment that renders nothing.
    std::vector<int32_t> routines {};
    // The block's first frame: 1 silent (the segments started again), 0 sounding, -1 either.
    int32_t restarted = -1;
};

} // namespace

// Each case renders one 512-frame block at 44.1 kHz over a chain of 1 s segments of the given
// modes, all from a square wave, after an optional earlier block.
TEST_F(TRTirandelProcessorBlockTest, TheChainWalkChoosesRoutinesSkipsToWindowsAndReportsWhatItWrote)
{
    // For the 0.01 s window, 0.01 × 44100 = 441 frames are skipped and 512 - 441 = 71 are written.
    // In the follow-on cases, blockStart equals the song time where the earlier block ended
    // (512/44100 × its speed), so the segment stays synchronised unless speed or a cycle jump
    // forces a restart.
    const WalkCase cases[] {
        { .name = "an empty chain", .modes = {} },
        { .name = "a window at 0.01 s is entered after 441 skipped frames", .modes = { 2 }, .windowStart = 0.01,
            .range = { 441, 71 }, .routines = { 2 } },
        { .name = "slow play turns 2 into 3 and keeps 4 and 6", .modes = { 2, 4, 6 }, .speed = 0.1, .range = { 0, 512 },
            .routines = { 3, 4, 6 } },
        { .name = "the next block at speed 1 takes mode 2 again and starts it anew", .modes = { 2 }, .blockStart = 512 / 44100.0 * 0.1,
            .previous = std::pair { 0.0, 0.1 }, .range = { 0, 512 }, .routines = { 2 }, .restarted = 1 },
        { .name = "a synchronised segment goes on", .modes = { 2 }, .blockStart = 512 / 44100.0, .previous = std::pair { 0.0, 1.0 },
            .range = { 0, 512 }, .routines = { 2 }, .restarted = 0 },
        { .name = "a jump back in a cycle starts every segment anew", .modes = { 2, 3 }, .blockStart = 0.1,
            .previous = std::pair { 0.5, 1.0 }, .cycle = true, .range = { 0, 512 }, .routines = { 2, 3 }, .restarted = 1 },
        { .name = "a jump back without a cycle goes on", .modes = { 2 }, .blockStart = 0.1, .previous = std::pair { 0.5, 1.0 },
            .range = { 0, 512 }, .routines = { 2 }, .restarted = 0 },
        { .name = "mode 7 renders nothing and the walk goes on", .modes = { 7, 2 }, .range = { 0, 512 }, .routines = { -1, 2 } },
        { .name = "scrubbing plays modes 2 and 5 like slow play", .modes = { 2, 5 }, .scrubbing = true, .range = { 0, 512 },
            .routines = { 3, 6 } },
        { .name = "playing the original takes routine 2 for all but the click", .modes = { 5, 0 }, .original = true,
            .range = { 0, 512 }, .routines = { 2, 0 } },
        { .name = "playing the detected pitch takes routine 1", .modes = { 5 }, .detectedPitch = true, .range = { 0, 512 },
            .routines = { 1 } },
        { .name = "a block without song time writes nothing and changes no segment", .modes = { 2 }, .blockStart = 512 / 44100.0,
            .previous = std::pair { 0.0, 1.0 }, .songTime = false, .range = { 0, 512 }, .routines = { 2 } },
        { .name = "more than two channels leave the block silent", .modes = { 2 }, .channels = 4, .routines = { 2 } },
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown and SetUp give every case a fresh manager, processor and segment list. The
        // state of the last case is released by gtest's own TearDown.
        TearDown();
        SetUp();
        useOutputChannels(c.channels);
        QFSoundFile* source = squareSource();
        for (int32_t mode : c.modes) {
            // All segments share one source and start at the window start.
            TRPlaySegStruct* segment = addSegment({ .playMode = mode, .startTime = c.windowStart }, source);
            // The routine is preset to the mode, so a differing result shows that the walk changed
            // it.
            segment->currentRoutine = mode;
        }
        startAt(c.windowStart);
        // The jump-back cases move from 0.5 s to 0.1 s, inside this range. They restart only when
        // the range is enabled.
        manager->setCycleRangeLocally(QFAudioTimeStamp::createWithSongTime(0.0), QFAudioTimeStamp::createWithSongTime(0.9));
        manager->setCycleEnabledLocally(c.cycle ? 1 : 0);
        TRTirandelApplication::setSpeedControlActive(c.scrubbing);
        TRTirandelApplication::setPlayingOriginal(c.original);
        TRTirandelApplication::setPlayingDetectedPitch(c.detectedPitch);
        // The earlier block only sets the segments' synchronisation state; its output is
        // discarded.
        if (c.previous)
            renderBlock(c.previous->first, 512 / kRate * c.previous->second, 512);
        std::vector<bool> wasSynchronised;
        for (TRPlaySegStruct* segment : segments)
            wasSynchronised.push_back(segment->synchronised.load());

        const std::vector<std::vector<float>> out = renderBlock(c.blockStart, 512 / kRate * c.speed, 512, c.songTime);

        const QFRange range = processor->getProcessedRange();
        EXPECT_EQ(range.location, c.range.location);
        EXPECT_EQ(range.length, c.range.length);
        for (size_t i = 0; i < c.routines.size(); i++)
            EXPECT_EQ(segments[i]->currentRoutine, c.routines[i]) << "segment " << i;
        for (int32_t i = 0; i < 512; i++) {
            const bool written = out[0][i] != 0.0f;
            // The square wave is never 0, so any frame the renderer writes is nonzero. Frames
            // outside the range, or any frame in a block without song time, must stay exactly 0.
            if (i < c.range.location || i >= c.range.location + c.range.length || !c.songTime) {
                ASSERT_FALSE(written) << "frame " << i;
            }
        }
        // The second frame is checked because a restarted segment's first frame may be silent.
        if (c.range.length > 1 && c.songTime) {
            EXPECT_NE(out[0][c.range.location + 1], 0.0f) << "sound after the first frame";
        }
        if (c.restarted >= 0) {
            EXPECT_EQ(out[0][0] == 0.0f, c.restarted == 1);
        }
        if (!c.songTime) {
            for (size_t i = 0; i < segments.size(); i++)
                EXPECT_EQ(segments[i]->synchronised.load(), wasSynchronised[i]);
        }
    }
}

TEST_F(TRTirandelProcessorBlockTest, ASpectralSegmentInTheChainPreparesAllNineFourierSizesWithSharedWindows)
{
    EXPECT_EQ(processor->getWorkSize(), 0) << "construction makes no Fourier work space";
    EXPECT_FALSE(processor->getPreparedFourierSize(4096, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(processor->getChannelWorkBuffer(0, 0), nullptr);

    // A mode-2 chain alone prepares nothing; adding a spectral segment prepares every size from 16
    // to 4096.
    QFScopedRelease<TRPlaySegStruct> plain(QFNew<TRPlaySegStruct>());
    QFScopedRelease<TRPlaySegStruct> spectral(QFNew<TRPlaySegStruct>());
    plain.get()->setPlayMode(2);
    spectral.get()->setPlayMode(TRPlaySegStruct::kSpectralPlayMode);
    processor->setPlayChainHead(plain.get());
    processor->prepareForPlayChain();
    EXPECT_EQ(processor->getWorkSize(), 0) << "no segment of the chain plays the spectral mode";
    plain.get()->next.store(spectral.get());
    processor->prepareForPlayChain();
    // The chain is detached before the scoped segments are released.
    processor->setPlayChainHead(nullptr);
    plain.get()->next.store(nullptr);
    EXPECT_EQ(processor->getWorkSize(), 4096);

    auto* other = QFAutorelease(QFNew<TRTirandelProcessor>());
    other->setPlayChainHead(spectral.get());
    other->prepareForPlayChain();
    other->setPlayChainHead(nullptr);
    // The loop steps through 16, 32 … 4096, nine sizes. analysis is read at index n, so each
    // window holds n + 1 points.
    for (int32_t n = 16; n <= 4096; n *= 2) {
        QFFastFourierTransformer* fourier = nullptr;
        const float *analysis = nullptr, *synthesis = nullptr, *normalisation = nullptr;
        ASSERT_TRUE(processor->getPreparedFourierSize(n, &fourier, &analysis, &synthesis, &normalisation)) << n;
        ASSERT_NE(fourier, nullptr);
        EXPECT_EQ(fourier->getSize(), n);
        const float* otherAnalysis = nullptr;
        QFFastFourierTransformer* otherFourier = nullptr;
        ASSERT_TRUE(other->getPreparedFourierSize(n, &otherFourier, &otherAnalysis, nullptr, nullptr));
        EXPECT_EQ(otherAnalysis, analysis) << "the windows are the process's";
        EXPECT_NE(otherFourier, fourier) << "the transformers are each processor's";
        EXPECT_EQ(analysis[0], 0.0f);
        EXPECT_EQ(analysis[n / 2], 1.0f);
        EXPECT_EQ(analysis[n], 0.0f);
        EXPECT_EQ(synthesis[n / 2], 0.6666667f);
    }
    // 8192 is above the range and 100 is not a power of two.
    EXPECT_FALSE(processor->getPreparedFourierSize(8192, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(processor->getPreparedFourierSize(100, nullptr, nullptr, nullptr, nullptr));
    for (int32_t c = 0; c < 2; c++) {
        EXPECT_NE(processor->getControlBuffer(c), nullptr);
        for (int32_t i = 0; i < 5; i++)
            EXPECT_NE(processor->getChannelWorkBuffer(c, i), nullptr);
    }
}

// At a hop of a quarter frame, place k of a frame overlaps the places k + n/4, k + n/2 and
// k + 3n/4 of the frames before; of 16 points, place 0 meets the window at 0, 4, 8 and 12.
TEST_F(TRTirandelProcessorBlockTest, TheNormalisationSumsTheWindowProductsOfTheFourOverlappingFrames)
{
    const float* normalisation = nullptr;
    // Null output pointers skip the values this test does not read.
    processor->prepareFourierSize(16, nullptr, nullptr, nullptr, &normalisation);
    ASSERT_NE(normalisation, nullptr);
    // With n = 16 the analysis window is 0, 0.5, 1, 0.5 at places 0, 4, 8, 12, and the synthesis
    // window peaks at 2/3. So w4 = 1/6 and w8 = 2/3, and place 0 sums 0 + 1/6 + 2/3 + 1/6 = 1.
    const float w4 = 0.5f * 0.5f * 0.6666667f;
    const float w8 = 0.6666667f;
    EXPECT_NEAR(normalisation[0], w4 + w8 + w4, 1e-6);
    EXPECT_NEAR(normalisation[12], w4, 1e-6) << "only the frame itself reaches place 12";
}

TEST_F(TRTirandelProcessorBlockTest, AFourierSizeOutsideSixteenTo4096RaisesAndMakesNothing)
{
    // 8 is below the range, 24 is not a power of two and 8192 is above it.
    for (int32_t n : { 8, 24, 8192 }) {
        std::string reason;
        // QFGuard runs the first lambda and hands any QFException to the second. A raise must
        // leave the work size at 0.
        QFGuard([&] { processor->prepareFourierSize(n, nullptr, nullptr, nullptr, nullptr); },
            [&](QFException* e) {
                EXPECT_TRUE(e->hasName("QFMathException"));
                reason = e->getReason()->getCString();
            });
        EXPECT_EQ(reason, "Inappropriate table size for FFT (" + std::to_string(n) + ")!");
        EXPECT_EQ(processor->getWorkSize(), 0);
    }
}

TEST_F(TRTirandelProcessorBlockTest, PreparationSetsTheClickDecayForTheSampleRate)
{
    // The processor is stopped, given the new rate and run again, so the test reads the values
    // prepared for 88.2 kHz.
    processor->stop();
    processor->setSampleRate(88200.0);
    processor->run();
    EXPECT_FLOAT_EQ(processor->getClickDecay(), static_cast<float>(std::sqrt(0.99)));
    EXPECT_FLOAT_EQ(processor->getInverseSampleRate(), static_cast<float>(1.0 / 88200.0));
}

// The cubic kernel plays for an export, for the preference and for a processor that renders
// offline on its own; otherwise the linear one. Between samples of a varispeed read they differ.
TEST_F(TRTirandelProcessorBlockTest, BestQualityFollowsTheExportThePreferenceAndTheProcessorsOwnOfflineFlag)
{
    // Mode 3 at speed 1.3 reads the 3 kHz sine between its samples, where the cubic and linear
    // kernels give different values.
    QFSoundFile* source = soxSource("sine.wav", "1.0 sine 3000 vol 0.5");
    addSegment({ .playMode = 3 }, source);
    // Each run turns the flag on, starts the chain, renders 0.05 s and turns the flag off.
    // Clearing synchronised makes the next run start the segment anew.
    auto blockWith = [&](const std::function<void(bool)>& flag) {
        flag(true);
        startAt(0.0);
        const std::vector<float> out = render(0.0, 0.05, 1.3)[0];
        flag(false);
        segments[0]->synchronised.store(false);
        return out;
    };
    const std::vector<float> linear = blockWith([](bool) {});
    const std::vector<float> exporting = blockWith([](bool on) { TRExportPanel::setExportRunning(on); });
    const std::vector<float> preferred = blockWith([](bool on) { TRPreferences::setAlwaysUsesBestQuality(on); });
    // The offline flag counts only when the processor does not follow the time manager.
    const std::vector<float> offline = blockWith([&](bool on) {
        processor->setFollowsTimeManager(!on);
        processor->setIsNonRealtime(on);
    });
    const std::vector<float> followingOffline = blockWith([&](bool on) { processor->setIsNonRealtime(on); });
    EXPECT_NE(exporting, linear);
    EXPECT_EQ(preferred, exporting);
    EXPECT_EQ(offline, exporting);
    EXPECT_EQ(followingOffline, linear) << "a processor that follows the time manager takes its real-time state";
}

// Stop frees the rings once the block reading them has ended: the renderer reads them inside
// the rendering bracket of the segment's own (private) manager.
TEST_F(TRTirandelProcessorBlockTest, StoppingASegmentNeverFreesRingsTheRendererStillReads)
{
    QFSoundFile* source = soxSource("stereo.wav", "1.0 sine 220 sine 330 vol 0.5", 2);
    TRPlaySegStruct* segment = addSegment({ .playMode = 2 }, source);
    useOutputChannels(2);
    std::atomic<bool> running { true };
    std::atomic<int64_t> blocks { 0 };
    // The block time is fixed, so the audio thread renders the same song time in every block.
    setBlockTime(0.1, 256 / kRate, true);
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* outputs[2] { left.data(), right.data() };
        while (running.load()) {
            processor->processSamples(nullptr, outputs, 256);
            blocks.fetch_add(1);
        }
    });
    // Start times cycle through 0 to 0.7 s. After each start the loop waits for two more rendered
    // blocks before stopping, so the renderer reads the rings in between.
    for (int32_t i = 0; i < 40; i++) {
        segment->start(0.1 * (i % 8));
        const int64_t seen = blocks.load();
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
        segment->stop(false);
    }
    running.store(false);
    audio.join();
    // Forty iterations that each wait for two blocks give more than 80 blocks in total.
    EXPECT_GT(blocks.load(), 80);
}

} // namespace FENNIC_TEST_UNIT
