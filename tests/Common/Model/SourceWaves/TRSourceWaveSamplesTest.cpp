// A source wave's samples as sox made them and python3-soundfile reads them: single samples,
// the zero-crossing snap of note boundaries, and the full-scale check of floating-point files.
#include "TRSourceWaveTestSupport.h"

#include "Common/Model/Playback/TRPlaySegStruct.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace FENNIC_TEST_UNIT {

namespace {

// Each wave gets a constant period curve, so the snap's reach is the same throughout a file.
class TRSourceWaveSamplesTest : public TRSourceWaveFileTest {
protected:
    /** A detected wave over the sox file, its period curve `period` everywhere. */
    TRSourceWave* waveOf(const std::string& name, const std::string& synth, float period = kPeriod, int32_t channels = 1)
    {
        // The wave is detected with no notes; only its samples and the filled period curve matter
        // to the snap.
        TRSourceWave* wave = detectedWave(pathAt(sox(name, synth, channels)), 0);
        fill(wave->getPeriodCurve(), period);
        return wave;
    }

    /** The samples of the file's channel as python3-soundfile reads them. */
    std::vector<double> samplesOf(const std::string& name, int32_t channel = 0)
    {
        // always_2d gives even a mono file a channel column; the values are printed with repr so
        // they read back as the same doubles.
        const std::string output = pythonOutput("import soundfile, sys\n"
                                                "data, rate = soundfile.read(sys.argv[1], always_2d=True)\n"
                                                "print(' '.join(repr(float(v)) for v in data[:, int(sys.argv[2])]))\n",
                                                folder.path(), { folder / name, std::to_string(channel) });
        std::vector<double> values;
        std::istringstream stream(output);
        // Reading stops at the first text that is not a number, so empty output gives an empty
        // list.
        for (double value = 0.0; stream >> value;)
            values.push_back(value);
        return values;
    }

    static double timeOf(int64_t sample) { return static_cast<double>(sample) / kRate; }
    // llround lets sampleOf(timeOf(n)) return n exactly despite rounding in the division.
    static int64_t sampleOf(double time) { return std::llround(time * kRate); }
};

} // namespace

TEST_F(TRSourceWaveSamplesTest, OnASineTheSnapGoesToTheNearestZeroTheEarlierOneWhenBothAreAsNear)
{
    TRSourceWave* wave = waveOf("sine.wav", "1 sine 441");
    const std::vector<double> samples = samplesOf("sine.wav");
    ASSERT_EQ(samples.size(), 44100u);
    // 0.00005 s is about 2.2 samples in, and the snap goes back to sample 0.
    EXPECT_EQ(wave->snapTimeToZeroCrossing(0.00005), 0.0) << "this near the start is the start";
    // A period of 100 samples puts a zero at every 50th; 0.7 periods reach 70 samples.
    for (int64_t centre : { 22060, 22090, 22075, 30013, 30049, 44000 }) {
        // Zeros fall every 50 samples: 22060 goes to 22050 (10 away), 22090 to 22100 (40 past
        // 22050), and 22075, 25 from both, to the earlier 22050.
        const int64_t below = centre / 50 * 50;
        const int64_t expected = centre - below <= 25 ? below : below + 50;
        ASSERT_EQ(samples[static_cast<size_t>(expected)], 0.0) << "sox wrote a zero there";
        EXPECT_EQ(sampleOf(wave->snapTimeToZeroCrossing(timeOf(centre))), expected) << centre;
    }
}

TEST_F(TRSourceWaveSamplesTest, WithoutASignChangeTheQuietestSampleBackwardsWinsUnlessTheOneForwardIsQuieter)
{
    // A sine lifted above zero: just before a trough the quietest sample behind is louder than
    // the trough ahead; just after, the trough is behind.
    TRSourceWave* lifted = waveOf("lifted.wav", "1 sine 441 vol 0.4 dcshift 0.5");
    const std::vector<double> values = samplesOf("lifted.wav");
    ASSERT_EQ(values.size(), 44100u);
    ASSERT_GT(*std::min_element(values.begin(), values.end()), 0.0) << "no sign change anywhere";
    // The trough is looked for between samples 22000 and 22100, a full period.
    const auto trough = static_cast<int64_t>(std::min_element(values.begin() + 22000, values.begin() + 22100) - values.begin());
    EXPECT_EQ(sampleOf(lifted->snapTimeToZeroCrossing(timeOf(trough - 10))), trough) << "forward, quieter";
    EXPECT_EQ(sampleOf(lifted->snapTimeToZeroCrossing(timeOf(trough + 10))), trough) << "backward";
    // From trough+50 the next trough, 100 samples on, lies within reach and is as quiet, and the
    // backward one wins the tie.
    EXPECT_EQ(sampleOf(lifted->snapTimeToZeroCrossing(timeOf(trough + 50))), trough) << "backward, as quiet as the next trough ahead";
}

TEST_F(TRSourceWaveSamplesTest, OnSquaresTheSnapDoesWhatAPlainModelOfItsRuleDoes)
{
    // The rule written out plainly in Python over the samples python3-soundfile reads.
    constexpr const char* kModel = R"(
import soundfile, sys
x, rate = soundfile.read(sys.argv[1])
reach, n = int(float(sys.argv[2]) * 0.7), len(x)
for c in range(int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])):
    f, fc = c, False
    for k in range(c + 1, min(n - 1, c + reach) + 1):
        if x[k - 1] * x[k] <= 0:
            f, fc = (k if abs(x[k]) < abs(x[k - 1]) else k - 1), True
            break
        if abs(x[k]) < abs(x[f]):
            f = k
    b, bc = c, False
    for k in range(c - 1, max(0, c - reach) - 1, -1):
        if x[k] * x[k + 1] <= 0:
            b, bc = (k if abs(x[k]) < abs(x[k + 1]) else k + 1), True
            break
        if abs(x[k]) < abs(x[b]):
            b = k
    if fc:
        chosen = f if not bc or abs(f - c) < abs(b - c) else b
    else:
        chosen = f if not bc and abs(x[b]) > abs(x[f]) else b
    print(c, chosen)
)";
    // One square crosses zero; the other two are moved by dcshift away from zero.
    for (const char* synth : { "1 square 441", "1 square 441 vol 0.3 dcshift 0.5", "1 square 300 vol 0.5 dcshift -0.6" }) {
        SCOPED_TRACE(synth);
        TRSourceWave* wave = waveOf("square.wav", synth);
        // The period given is 100, so reach is 70; centres from 30 to below 44100 in steps of 173
        // make 255 comparisons.
        const std::string model = pythonOutput(kModel, folder.path(), { folder / "square.wav", "100", "30", "44100", "173" });
        std::istringstream lines(model);
        int32_t compared = 0;
        for (int64_t centre = 0, expected = 0; lines >> centre >> expected; compared++)
            EXPECT_EQ(sampleOf(wave->snapTimeToZeroCrossing(timeOf(centre))), expected) << centre;
        EXPECT_EQ(compared, 255) << model;
    }
}

TEST_F(TRSourceWaveSamplesTest, TheSnapNeverReachesPastTheSamples)
{
    TRSourceWave* square = waveOf("square.wav", "1 square 441 vol 0.3 dcshift 0.5");
    const int64_t count = square->getSampleCount();
    // Near the end the window would reach beyond the last sample, where there is no crossing.
    EXPECT_LT(sampleOf(square->snapTimeToZeroCrossing(timeOf(count - 5))), count);
    // A time past the end comes back unchanged.
    EXPECT_EQ(square->snapTimeToZeroCrossing(timeOf(count + 100)), timeOf(count + 100)) << "nothing there to snap to";
    // Periods from a damaged file: no length, none at all, longer than the file.
    for (float period : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -100.0f, 1.0e9f }) {
        fill(square->getPeriodCurve(), period);
        for (int64_t centre : { int64_t(10), count / 2, count - 2 }) {
            const double snapped = square->snapTimeToZeroCrossing(timeOf(centre));
            EXPECT_GE(snapped, 0.0) << period;
            EXPECT_LT(sampleOf(snapped), count) << period << " at " << centre;
        }
    }
}

TEST_F(TRSourceWaveSamplesTest, SamplesAtATimeAreTheFilesOfBothChannelsAndSilenceOutside)
{
    TRSourceWave* stereo = waveOf("stereo.wav", "1 sine 441 sine 882", kPeriod, 2);
    ASSERT_TRUE(stereo->isStereo());
    const std::vector<double> left = samplesOf("stereo.wav", 0);
    const std::vector<double> right = samplesOf("stereo.wav", 1);
    ASSERT_EQ(left.size(), 44100u);
    for (double time : { 0.0, 0.0001, 0.25, 0.5 + 1.0 / 3.0, 0.99999 }) {
        // Both outputs start at 9, so a value not written would show.
        float l = 9.0f;
        float r = 9.0f;
        stereo->getSampleAtTime(time, &l, &r);
        // Truncation gives the sample the time falls in: 0.25 s is sample 11025.
        const auto index = static_cast<size_t>(time * kRate);
        EXPECT_NEAR(l, left[index], 1e-6) << time;
        EXPECT_NEAR(r, right[index], 1e-6) << time;
    }
    for (double time : { -0.1, 1.5 }) {
        float l = 9.0f;
        float r = 9.0f;
        stereo->getSampleAtTime(time, &l, &r);
        EXPECT_EQ(l, 0.0f) << time;
        EXPECT_EQ(r, 0.0f) << time;
    }
    TRSourceWave* mono = waveOf("mono.wav", "1 sine 441");
    EXPECT_FALSE(mono->isStereo());
    float l = 0.0f;
    float r = 9.0f;
    // A mono wave gives its sample on the left and 0 on the right.
    mono->getSampleAtTime(0.3, &l, &r);
    EXPECT_NE(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}

TEST_F(TRSourceWaveSamplesTest, AFloatingPointFileIsCheckedForSamplesBeyondFullScale)
{
    // python3-soundfile writes the float files: one sample at 1.5 past the first read window.
    const std::string made = pythonOutput("import numpy, soundfile, sys\n"
                                          "quiet = numpy.full(60000, 0.5, dtype=numpy.float32)\n"
                                          "soundfile.write(sys.argv[1], quiet, 44100, subtype='FLOAT')\n"
                                          "quiet[40000] = 1.5\n"
                                          "soundfile.write(sys.argv[2], quiet, 44100, subtype='FLOAT')\n",
                                          folder.path(), { folder / "within.wav", folder / "beyond.wav" });
    // The script prints nothing when both files were written.
    ASSERT_EQ(made, "");
    TRSourceWave* beyond = detectedWave(pathAt(folder / "beyond.wav"), 0);
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    // The segment reads the wave's full-scale result through its play structure.
    segment->_setSourceWave(beyond);
    ASSERT_TRUE(beyond->needsFullScaleCheck());
    beyond->checkFullScale();
    EXPECT_TRUE(beyond->isFullScaleChecked());
    EXPECT_FALSE(beyond->needsFullScaleCheck());
    EXPECT_TRUE(beyond->exceedsFullScale());
    EXPECT_FALSE(segment->getPlaySegStruct()->limitOutput);

    TRSourceWave* within = detectedWave(pathAt(folder / "within.wav"), 0);
    ASSERT_TRUE(within->needsFullScaleCheck());
    // Writing the definition runs the full-scale check first, so the wave is checked afterwards.
    ASSERT_TRUE(TRSourceWavePool::getDefaultPool()->writeDetectionFile(within)) << "which checks first";
    EXPECT_TRUE(within->isFullScaleChecked());
    EXPECT_FALSE(within->exceedsFullScale());
    // Integer samples cannot exceed full scale, so a sox file needs no check.
    EXPECT_FALSE(waveOf("pcm.wav", "1 sine 441")->needsFullScaleCheck()) << "integer samples cannot go beyond";
}

} // namespace FENNIC_TEST_UNIT
