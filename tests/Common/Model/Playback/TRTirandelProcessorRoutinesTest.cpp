#include "Common/Model/Playback/TRTirandelProcessor.h"

#include "Common/Model/Playback/TRExportRecorder.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TRRenderTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

class TRTirandelProcessorRoutinesTest : public TRRenderTest {
protected:
    void TearDown() override
    {
        QFSoundFile::setFillsCacheSynchronously(false);
        QFSoundFile::setCacheLookAhead(lookAhead);
        TRRenderTest::TearDown();
    }

    // Beat grid: beats every 0.5 s in 4/4, the grid itself from 1.0 s to 3.0 s.
    double lookAhead = QFSoundFile::getCacheLookAhead();

    static QFData* clickGrid() { return doubles({ 1.0, 0.5, 4.1, 3.0, 4.1, 0.5, 4.1, 1.0, 0.1, 1.5, 1.1, 2.0, 2.1, 2.5, 3.1 }); }
};


} // namespace

// With equal rates plain play copies the ring: once its gain has risen over the first 100
// frames, the output is the source as libsndfile reads it, sample for sample, channel for channel
// (a mono output takes the mean of a stereo source).
TEST_F(TRTirandelProcessorRoutinesTest, PlainPlayEqualsTheSoxMadeSourceAfterItsRamp)
{
    struct Case {
        const char* name;
        int32_t sourceChannels;
        int32_t outputs;
        const char* expected;
    };
    const Case cases[] {
        { "mono onto mono", 1, 1, "x" },
        { "stereo onto stereo", 2, 2, "x[:, c]" },
        { "stereo onto mono", 2, 1, "(x[:, 0] + x[:, 1]) * np.float32(0.5)" },
        { "mono onto stereo", 1, 2, "x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        useOutputChannels(c.outputs);
        QFSoundFile* source = soxSource("plain.wav", "0.5 sine 441 sine 1323 vol 0.7", c.sourceChannels);
        addSegment({ .playMode = 2, .sourceFrames = 22050 }, source);
        startAt(0.0);
        const std::vector<std::vector<float>> out = render(0.0, 0.5);
        for (int32_t channel = 0; channel < c.outputs; channel++) {
            const std::vector<double> difference = pythonNumbers(std::string("import soundfile\n"
                                                                             "x, rate = soundfile.read('")
                    + (folder / "plain.wav") + "', dtype='float32')\nc = " + std::to_string(channel) + "\nexpected = " + c.expected
                    + "\nout = [np.max(np.abs(inputs[0][100:21800] - expected[100:21800])), np.max(np.abs(expected[100:21800]))]",
                { out[channel] });
            ASSERT_EQ(difference.size(), 2u) << "python3 with soundfile";
            EXPECT_EQ(difference[0], 0.0) << "channel " << channel;
            EXPECT_GT(difference[1], 0.5);
        }
        EXPECT_EQ(out[0][0], 0.0f) << "the gain starts at 0";
    }
}

// Tape-style varispeed reads the source as fast as the song plays: the pitch moves with the speed.
TEST_F(TRTirandelProcessorRoutinesTest, VarispeedPitchFollowsThePlaySpeed)
{
    QFSoundFile* source = soxSource("tone.wav", "1.0 sine 220 vol 0.5");
    addSegment({ .playMode = 3 }, source);
    for (double speed : { 0.5, 1.25 }) {
        SCOPED_TRACE(speed);
        segments[0]->synchronised.store(false);
        startAt(0.0);
        const std::vector<float> out = render(0.0, 0.9 / speed, speed)[0];
        const std::vector<double> pitch = aubioPitch(slice(out, 0.05, 0.85 / speed));
        ASSERT_EQ(pitch.size(), 1u) << "aubiopitch (aubio-tools)";
        EXPECT_LT(std::fabs(cents(pitch[0], 220.0 * speed)), 5.0) << pitch[0];
    }
}

// The detected-pitch tone sounds the frequency table times the play parameters' pitch factor.
TEST_F(TRTirandelProcessorRoutinesTest, TheDetectedPitchToneSoundsTheFrequencyTableTimesThePitchFactor)
{
    addSegment({ .playMode = 1, .frequency = 300.0, .amplitude = 0.5f });
    params.pitchFactor = 1.5f;
    startAt(0.0);
    const std::vector<float> out = render(0.0, 0.6)[0];
    const std::vector<double> pitch = aubioPitch(slice(out, 0.05, 0.55));
    ASSERT_EQ(pitch.size(), 1u);
    EXPECT_LT(std::fabs(cents(pitch[0], 450.0)), 5.0) << pitch[0];
    EXPECT_EQ(out[0], 0.0f);
}

// Beats every 0.5 s, four to the bar: two before the grid, four in it, two after. The first beat
// of a bar clicks at 2000 Hz, the others at 1000 Hz; each click decays below 0.005 and stops.
TEST_F(TRTirandelProcessorRoutinesTest, TheClickSoundsTheFirstBeatOfEachBarHigherAndFallsSilentBetweenBeats)
{
    TRPlaySegStruct* click = addSegment({ .playMode = 0, .startTime = -10000.0, .sourceFrames = 44100 * 20000 });
    click->setClickTable(clickGrid());
    startAt(0.0);
    const std::vector<float> out = render(0.0, 4.0)[0];
    const double beats[] { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5 };
    const double expected[] { 1000, 1000, 2000, 1000, 1000, 1000, 2000, 1000 };
    for (size_t b = 0; b < std::size(beats); b++) {
        SCOPED_TRACE(beats[b]);
        const auto onset = static_cast<int64_t>(std::ceil(beats[b] * 44100));
        const std::vector<float> click(out.begin() + onset, out.begin() + onset + 512);
        const std::vector<double> peak = pythonNumbers("s = np.abs(np.fft.rfft(inputs[0]))\nout = [np.argmax(s) * 44100 / 512]", { click });
        ASSERT_EQ(peak.size(), 1u);
        EXPECT_NEAR(peak[0], expected[b], 44100 / 512.0);
        for (int64_t i = onset + 600; i < onset + 22000; i++)
            ASSERT_EQ(out[i], 0.0f) << "frame " << i;
    }
}

TEST_F(TRTirandelProcessorRoutinesTest, TheClickIsSilentWhilePlayingBackwards)
{
    TRPlaySegStruct* click = addSegment({ .playMode = 0, .startTime = -10000.0, .sourceFrames = 44100 * 20000 });
    click->setClickTable(clickGrid());
    startAt(1.01);
    const std::vector<float> out = renderBlock(1.01, -512 / kRate, 512)[0];
    for (float sample : out)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_FALSE(click->synchronised.load());
}

// The renderer reads as many beats as the header counts: a table that holds fewer, or not even
// the header, is never handed to it, and a table that holds them all is.
TEST_F(TRTirandelProcessorRoutinesTest, AClickTableShorterThanTheBeatsItCountsIsNotPlayed)
{
    struct Case {
        const char* name;
        std::vector<double> values;
        bool played;
    };
    const Case cases[] {
        { "no header", { 1.0, 0.5, 4.0 }, false },
        { "two beats counted, one held", { 1.0, 0.5, 4.0, 3.0, 2.0, 0.5, 4.0, 1.0, 0.0 }, false },
        { "a count past every table", { 1.0, 0.5, 4.0, 3.0, 1e300, 0.5, 4.0, 1.0, 0.0 }, false },
        { "one beat counted and held", { 1.0, 0.5, 4.0, 3.0, 1.9, 0.5, 4.0, 1.0, 0.0 }, true },
        { "a count that is not a number holds none", { 1.0, 0.5, 4.0, 3.0, std::nan(""), 0.5, 4.0 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRPlaySegStruct* click = addSegment({ .playMode = 0, .startTime = -10000.0, .sourceFrames = 44100 * 20000 });
        QFData* table = doubles(c.values);
        click->setClickTable(table);
        EXPECT_EQ(click->clickTableBytes.load() != nullptr, c.played);
        EXPECT_EQ(click->getClickTable() == table, c.played);
    }
    // The one that was played still renders after the refused ones.
    startAt(0.0);
    const std::vector<float> out = render(0.0, 0.2)[0];
    for (float sample : out)
        ASSERT_TRUE(std::isfinite(sample));
}

// The recorder's curve frames since it was set: those before the segment placed itself take
// the first period and "no level"; later ones the output period and the source's level.
TEST_F(TRTirandelProcessorRoutinesTest, TheExportRecorderGetsThePeriodAndLevelOfEachControlStep)
{
    QFSoundFile* source = soxSource("tone.wav", "0.5 sine 220 vol 0.5");
    TRPlaySegStruct* segment = addSegment({ .playMode = 2, .startTime = 0.1, .sourceFrames = 22050 }, source);
    segment->setTableData(TRPlaySegTable::sourceExtraCurve, floats(2 * kTableFrames, [](int32_t i) { return i % 2 ? 9.0f : 0.25f; }));
    TRExportRecorder* recorder = TRExportRecorder::create(100.0, 50);
    processor->setExportRecorder(recorder);
    startAt(0.1);
    render(0.0, 0.35);
    const float* pitch = recorder->getPitchValues();
    const float* level = recorder->getLevelValues();
    const float period = static_cast<float>(44100.0 / 220.0);
    for (int32_t i = 0; i < 10; i++) {
        EXPECT_FLOAT_EQ(pitch[i], period) << i;
        EXPECT_EQ(level[i], -0.000001f) << i;
    }
    for (int32_t i = 10; i < 34; i++) {
        EXPECT_FLOAT_EQ(pitch[i], period) << i;
        EXPECT_FLOAT_EQ(level[i], 0.25f) << i;
    }
    EXPECT_EQ(pitch[40], 0.0f) << "not yet rendered";
    EXPECT_GE(processor->getRecorderIndex(), 33);
    processor->setExportRecorder(nullptr);
}

// A source longer than its ring needs the cache on the way; when the cache has not read the
// part in time, the rest of the block is silent, the segment keeps its rings and a later block
// fades in where the song then is.
TEST_F(TRTirandelProcessorRoutinesTest, ARingThatCannotBeFilledSilencesTheBlockAndALaterBlockFadesIn)
{
    QFSoundFile::setCacheLookAhead(0.1);
    QFSoundFile* source = soxSource("long.wav", "3.0 square 50 vol 0.5");
    TRPlaySegStruct* segment = addSegment({ .playMode = 2, .sourceFrames = 3 * 44100 }, source);
    startAt(0.0);
    const double advance = 512 / kRate;
    double t = 0.0;
    std::vector<float> out;
    for (; t < 2.5; t += advance) {
        out = renderBlock(t, advance, 512)[0];
        if (out[511] == 0.0f)
            break;
    }
    ASSERT_LT(t, 2.5) << "the cache was never missed";
    EXPECT_TRUE(segment->active.load());
    EXPECT_NE(segment->getRing(0), nullptr);
    EXPECT_FALSE(segment->synchronised.load());
    // The cache catches up (as its timer would, 4 s ahead) and a later block places the segment afresh.
    QFSoundFile::setCacheLookAhead(4.0);
    QFSoundFile::setFillsCacheSynchronously(true);
    for (int32_t block = 0; block < 10 && out[200] == 0.0f; block++) {
        t += advance;
        out = renderBlock(t, advance, 512)[0];
    }
    EXPECT_NE(out[200], 0.0f);
    EXPECT_EQ(out[0], 0.0f) << "faded in from gain 0";
    EXPECT_TRUE(segment->synchronised.load());
}

} // namespace FENNIC_TEST_UNIT
