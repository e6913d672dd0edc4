#include "Common/Model/Playback/TRTirandelProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "QFAudio/QFAllocationCounter.h"
#include "TRRenderTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

class TRTirandelProcessorGrainsTest : public TRRenderTest {
};


// The first and last frame (in seconds) louder than a hundredth of the loudest.
std::pair<double, double> soundingSpan(const std::vector<float>& samples)
{
    float loudest = 0.0f;
    for (float s : samples)
        loudest = std::max(loudest, std::fabs(s));
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); i++) {
        if (std::fabs(samples[i]) > loudest * 0.01f) {
            first = std::min(first, i);
            last = i;
        }
    }
    return { first / 44100.0, last / 44100.0 };
}

// Three harmonics of 196 Hz, as a voice-like source whose period the tables know.
constexpr const char* kTone = "1.0 sine 196 sine 392 sine 588 vol 0.3";

} // namespace

// Both grain routines raise the pitch by the pitch factor alone; stretching time by 1.25 makes
// the same pitch last 1.25 times as long.
TEST_F(TRTirandelProcessorGrainsTest, GrainsShiftThePitchByThePitchFactorWhileTimeStretchesOnlyTheDuration)
{
    const double semitones3 = std::pow(2.0, 3.0 / 12.0);
    for (int32_t mode : { 5, 6 }) {
        for (double timeFactor : { 1.0, 1.25 }) {
            SCOPED_TRACE(std::to_string(mode) + " at time x " + std::to_string(timeFactor));
            TearDown();
            SetUp();
            QFSoundFile* source = soxSource("tone.wav", kTone);
            addSegment({ .playMode = mode, .timeFactor = timeFactor, .frequency = 196.0, .ramp = 0.005 }, source);
            params.pitchFactor = static_cast<float>(semitones3);
            startAt(0.0);
            const std::vector<float> out = render(0.0, 1.4)[0];
            const std::vector<double> pitch = aubioPitch(slice(out, 0.1, timeFactor - 0.1));
            ASSERT_EQ(pitch.size(), 1u) << "aubiopitch (aubio-tools)";
            EXPECT_LT(std::fabs(cents(pitch[0], 196.0 * semitones3)), 5.0) << pitch[0];
            const auto [first, last] = soundingSpan(out);
            EXPECT_LT(first, 0.01);
            EXPECT_NEAR(last, timeFactor, 0.02);
        }
    }
}

// Unedited notes (frequency and formant tables equal to the source's own period) at pitch 1
// give Po = V = Ps: each grain replays its source period, and the grains add up to the source,
// delayed by less than a period.
TEST_F(TRTirandelProcessorGrainsTest, UneditedGrainsReproduceTheSource)
{
    for (int32_t mode : { 5, 6 }) {
        SCOPED_TRACE(mode);
        TearDown();
        SetUp();
        QFSoundFile* source = soxSource("tone.wav", kTone);
        addSegment({ .playMode = mode, .frequency = 196.0 }, source);
        startAt(0.0);
        const std::vector<float> out = render(0.0, 1.0)[0];
        const std::vector<double> snr = pythonNumbers(
            std::string("import soundfile\n"
                        "x, rate = soundfile.read('")
                + (folder / "tone.wav")
                + "', dtype='float32')\n"
                  "y = inputs[0][:len(x)]\n"
                  "best = None\n"
                  "for lag in range(-300, 300):\n"
                  "    a = x[2000:40000]\n"
                  "    b = y[2000 + lag:40000 + lag]\n"
                  "    noise = np.sum((a - b) ** 2)\n"
                  "    if best is None or noise < best[0]:\n"
                  "        best = (noise, lag, np.sum(a ** 2))\n"
                  "out = [10 * np.log10(best[2] / best[0]), best[1]]\n",
            { out });
        ASSERT_EQ(snr.size(), 2u);
        EXPECT_GT(snr[0], 40.0) << "dB at a lag of " << snr[1];
    }
}

// A pitch factor of 20 on a 100 Hz note of a 441-sample period would ask for an output period of
// 22.05 samples; it stays at 441/16, so the grains repeat at 1600 Hz, not at 2000 Hz.
TEST_F(TRTirandelProcessorGrainsTest, TheOutputPeriodStaysWithinSixteenTimesTheSourcePeriod)
{
    QFSoundFile* source = soxSource("low.wav", "1.0 sine 100 sine 200 vol 0.3");
    addSegment({ .playMode = 6, .frequency = 100.0 }, source);
    params.pitchFactor = 20.0f;
    startAt(0.0);
    const std::vector<float> out = render(0.0, 0.8)[0];
    const std::vector<double> peak = pythonNumbers("x = inputs[0][4410:30870]\n"
                                                   "s = np.abs(np.fft.rfft(x * np.hanning(len(x))))\n"
                                                   "f = np.fft.rfftfreq(len(x), 1 / 44100)\n"
                                                   "band = (f > 1000) & (f < 2600)\n"
                                                   "out = [f[band][np.argmax(s[band])]]\n",
        { out });
    ASSERT_EQ(peak.size(), 1u);
    EXPECT_NEAR(peak[0], 1600.0, 10.0);
}

// The note changes at the next note's start, unless the segment is fading out by then: then the
// note of the fading period stays.
TEST_F(TRTirandelProcessorGrainsTest, TheNoteDoesNotChangeWhileTheSegmentFadesOut)
{
    struct Case {
        double secondNoteStart;
        int32_t noteAtTheEnd;
    };
    for (const Case c : { Case { 0.5, 1 }, Case { 0.985, 0 } }) {
        SCOPED_TRACE(c.secondNoteStart);
        TearDown();
        SetUp();
        QFSoundFile* source = soxSource("tone.wav", kTone);
        TRPlaySegStruct* segment = addSegment({ .playMode = 5, .frequency = 196.0, .ramp = 0.2 }, source);
        segment->setTableData(TRPlaySegTable::noteTable, noteTable({ { 196.0, 0.0 }, { 196.0, c.secondNoteStart } }));
        startAt(0.0);
        render(0.0, 0.997);
        EXPECT_EQ(segment->noteIndex, c.noteAtTheEnd);
    }
}

// Every routine over every kernel and channel layout, after a block that placed it: rendering
// allocates and frees nothing.
TEST_F(TRTirandelProcessorGrainsTest, RenderingAllocatesNothing)
{
    for (int32_t sourceChannels : { 1, 2 }) {
        for (int32_t outputs : { 1, 2 }) {
            for (int32_t mode : { 0, 1, 2, 3, 5, 6 }) {
                SCOPED_TRACE(std::to_string(mode) + " from " + std::to_string(sourceChannels) + " onto " + std::to_string(outputs));
                TearDown();
                SetUp();
                useOutputChannels(outputs);
                QFSoundFile* source = soxSource("short.wav", "0.5 sine 196 sine 294 vol 0.3", sourceChannels);
                TRPlaySegStruct* segment = addSegment({ .playMode = mode, .sourceFrames = 22050, .frequency = 196.0 }, mode ? source : nullptr);
                if (mode == 0)
                    segment->setClickTable(doubles({ 0.0, 0.05, 4.1, 0.0, 0.1, 0.05, 4.1 }));
                startAt(0.0);
                for (bool cubic : { false, true }) {
                    processor->setFollowsTimeManager(!cubic);
                    processor->setIsNonRealtime(cubic);
                    segment->synchronised.store(false);
                    renderBlock(0.0, 512 / kRate, 512);
                    std::vector<std::vector<float>> channels(outputs, std::vector<float>(512));
                    float* pointers[2] { channels[0].data(), outputs == 2 ? channels[1].data() : nullptr };
                    setBlockTime(512 / kRate, 512 / kRate);
                    QFAllocationCounter counter;
                    for (int32_t b = 1; b < 30; b++) {
                        stamp->setSongTime(b * 512 / kRate);
                        processor->processSamples(nullptr, pointers, 512);
                    }
                    counter.stop();
                    EXPECT_EQ(counter.getAllocations(), 0) << (cubic ? "cubic" : "linear");
                    EXPECT_EQ(counter.getFrees(), 0);
                    EXPECT_TRUE(std::any_of(channels[0].begin(), channels[0].end(), [](float s) { return s != 0.0f; })) << "it rendered";
                }
            }
        }
    }
}

} // namespace FENNIC_TEST_UNIT
