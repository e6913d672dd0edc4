// The mixer as a player drives it: reconnecting its tracks' processors and source, the render in
// which each processed track adds into the outputs, the transport it follows, and stopping.
#include "QFAudio/Mixer/QFAudioMixer.h"

#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/QFAllocationCounter.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Objects/QFClassDescription.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

/** Adds its level to every sample of each output channel it has, as a track renderer adds its
 *  sound into buffers the caller cleared. */
class QFMixerRenderTestSource : public QFAudioProcessor {
public:
    // The record and the slot are function-local statics, so every instance hands the same record
    // to describe, which is given this for the superclass's part.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFMixerRenderTestSource", "QFAudioProcessor", &QFMakeBare<QFMixerRenderTestSource> };
        static QFClassSlot slot;
        return slot.describe<QFAudioProcessor>(kRecord, this);
    }
    // Adds rather than writes, so what it leaves shows whether the caller cleared the buffers: a
    // level of 0.25 over a stale 9.0 gives 9.25, and over a cleared buffer gives 0.25. The inputs
    // are ignored, and only as many channels as its own output format has are touched.
    void processSamples(float**, float** outputs, int32_t frames) override
    {
        for (int32_t c = 0; c < getOutputChannelCount(); c++)
            for (int32_t i = 0; i < frames; i++)
                outputs[c][i] += level;
        // Counted once per call, so a test can tell whether the mixer ran this processor for a
        // block.
        blocks++;
    }

    float level = 0.0f;
    int32_t blocks = 0;
};

class QFAudioMixerRenderTest : public testing::Test {
protected:
    // Both the mixer's buffer size and the length of each output channel, so a rendered block
    // fills the arrays exactly.
    static constexpr int32_t kFrames = 256;

    void SetUp() override
    {
        mixer = QFNew<QFAudioMixer>();
        mixer->setSampleRate(48000.0);
        mixer->setBufferSize(kFrames);
        mixer->setOutputChannelFormat(QFAudioStereo);
        // Off, so the mixer renders whenever it runs, whatever the shared transport does; only the
        // transport test turns it on.
        mixer->setFollowsTransport(false);
    }
    void TearDown() override
    {
        // The mixer is stopped before it is released, and the sources are released only after it,
        // each giving up the reference QFNew gave it.
        mixer->stop();
        QFRelease(mixer);
        for (QFMixerRenderTestSource* source : sources)
            source->release();
    }

    /** A track whose out processor adds the level; the mixer holds the track. */
    QFAudioMixerTrack* addTrack(float level)
    {
        auto* source = QFNew<QFMixerRenderTestSource>();
        source->level = level;
        sources.push_back(source);
        // The scoped reference is dropped on return, so the pointer handed back stays valid only
        // while the mixer keeps the track.
        QFScopedRelease<QFAudioMixerTrack> track(QFNew<QFAudioMixerTrack>());
        track->setOutProcessor(source);
        mixer->addTrack(track.get());
        return track.get();
    }

    /** One block into outputs that hold a stale value first; the first sample of each channel. */
    std::array<float, 2> render()
    {
        // The stale 9.0 makes an uncleared buffer visible: two tracks at 0.25 and 0.5 would read
        // 9.75 instead of 0.75.
        for (auto& channel : output)
            channel.fill(9.0f);
        float* outputs[2] { output[0].data(), output[1].data() };
        // No inputs are passed; the mixer's tracks supply all the sound.
        mixer->processSamples(nullptr, outputs, kFrames);
        // The sources add a single constant, so a frame that differs from the first means a block
        // was only partly rendered or cleared.
        for (const auto& channel : output)
            for (float sample : channel)
                EXPECT_EQ(sample, channel[0]) << "every frame alike";
        return { output[0][0], output[1][0] };
    }

    QFAudioMixer* mixer = nullptr;
    std::vector<QFMixerRenderTestSource*> sources;
    std::array<std::array<float, kFrames>, 2> output {};
};

} // namespace

TEST_F(QFAudioMixerRenderTest, ReconnectingConfiguresAndRunsEveryTrackProcessorAndTheSource)
{
    addTrack(0.25f);
    addTrack(0.5f);
    QFScopedRelease<QFMixerRenderTestSource> source(QFNew<QFMixerRenderTestSource>());
    source->setSampleRate(22050.0);
    source->setOutputChannelFormat(QFAudioMono);
    // It runs with its own rate and a mono format before it is connected, so the checks below show
    // that reconnecting sets the mixer's rate, buffer size and stereo format over them.
    source->run();
    mixer->setSource(source.get());

    mixer->reconnect();
    std::vector<QFAudioProcessor*> connected(sources.begin(), sources.end());
    connected.push_back(source.get());
    for (QFAudioProcessor* processor : connected) {
        EXPECT_TRUE(processor->isRunning());
        EXPECT_EQ(processor->getSampleRate(), 48000.0);
        EXPECT_EQ(processor->getBufferSize(), kFrames);
        EXPECT_EQ(processor->getOutputChannelFormat(), QFAudioStereo);
    }

    mixer->run();
    mixer->stop();
    for (QFAudioProcessor* processor : connected)
        EXPECT_FALSE(processor->isRunning()) << "stopping the mixer stops what it connected";
    // The scoped source is released when the body ends, before TearDown stops and releases the
    // mixer, so the mixer is made to let go of it here.
    mixer->setSource(nullptr);
}

TEST_F(QFAudioMixerRenderTest, EachProcessedTrackAddsIntoTheClearedOutputs)
{
    addTrack(0.25f);
    addTrack(0.5f);
    QFAudioMixerTrack* muted = addTrack(4.0f);
    QFAudioMixerTrack* excluded = addTrack(8.0f);
    muted->setIsMuted(true);
    excluded->setIsExcluded(true);
    mixer->reconnect();

    // Before run the outputs are still cleared, so the stale 9.0 is gone even though nothing
    // played.
    EXPECT_EQ(render(), (std::array<float, 2> { 0.0f, 0.0f })) << "a stopped mixer is silent";
    mixer->run();
    // 0.25 + 0.5 = 0.75; letting the muted 4.0 or the excluded 8.0 through would give 4.75, 8.75
    // or 12.75.
    EXPECT_EQ(render(), (std::array<float, 2> { 0.75f, 0.75f }));

    // Processors the mixer did not prepare for its outputs stay out of them.
    QFMixerRenderTestSource* stopped = sources[0];
    stopped->stop();
    QFAudioMixerTrack* wide = addTrack(16.0f);
    // The new track is run by hand with the right buffer size but three channels instead of the
    // mixer's stereo, and it joins after the last reconnect.
    sources.back()->setBufferSize(kFrames);
    sources.back()->setOutputChannelFormat(3);
    sources.back()->run();
    // With the 0.25 source stopped and the 16.0 track left out, only 0.5 remains.
    EXPECT_EQ(render(), (std::array<float, 2> { 0.5f, 0.5f }));
    mixer->removeTrack(wide);

    // A block longer than the buffer size renders nothing from the tracks.
    float* outputs[2] { output[0].data(), output[1].data() };
    // The block count before the long call, to show that no track is run for it.
    const int32_t blocks = sources[1]->blocks;
    std::vector<float> longer[2] { std::vector<float>(kFrames * 2, 9.0f), std::vector<float>(kFrames * 2, 9.0f) };
    float* longOutputs[2] { longer[0].data(), longer[1].data() };
    // 512 frames against a buffer size of 256.
    mixer->processSamples(nullptr, longOutputs, kFrames * 2);
    EXPECT_EQ(sources[1]->blocks, blocks);
    // The last sample of the second channel, well past the first 256, is cleared as well, so the
    // whole long block is silenced.
    EXPECT_EQ(longer[1][kFrames * 2 - 1], 0.0f);

    // Only this one ordinary block is counted, and it must neither allocate nor free.
    QFAllocationCounter counter;
    mixer->processSamples(nullptr, outputs, kFrames);
    counter.stop();
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
}

TEST_F(QFAudioMixerRenderTest, AFollowingMixerPlaysOnlyWhileTheSharedTransportPlays)
{
    // A new mixer, released at once, shows the default; the fixture's own mixer was set not to
    // follow.
    EXPECT_TRUE(QFScopedRelease<QFAudioMixer>(QFNew<QFAudioMixer>())->followsTransport()) << "it follows by default";
    addTrack(0.5f);
    mixer->reconnect();
    mixer->setFollowsTransport(true);
    mixer->run();
    QFAudioTimeManager* transport = QFAudioTimeManager::getDefaultManager();
    // The manager is the process-wide default, so its playing state is put back after the cases.
    const bool wasPlaying = transport->isPlaying();

    struct Case {
        bool follows;
        bool transportPlays;
        float expected;
    };
    // A following mixer is silent while the transport is stopped and plays 0.5 while it plays; a
    // mixer that does not follow plays 0.5 with the transport stopped.
    for (const Case& c : { Case { true, false, 0.0f }, Case { true, true, 0.5f }, Case { false, false, 0.5f } }) {
        mixer->setFollowsTransport(c.follows);
        transport->setPlaying(c.transportPlays);
        EXPECT_EQ(render()[0], c.expected) << c.follows << " " << c.transportPlays;
    }
    transport->setPlaying(wasPlaying);
}

} // namespace FENNIC_TEST_UNIT
