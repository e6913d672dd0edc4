// The curves a wave makes on demand: the level from its sound file, the silence mask from the
// level, and the modulation depth of a pitch curve with vibrato that numpy makes.
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "SourceWaves/TRSourceWaveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRSourceWaveCurvesTest : public TRSourceWaveFileTest {
protected:
    /** A detected wave over the sound file with frame curves of zeros and the level not valid. */
    TRSourceWave* waveOverFile(const std::string& path)
    {
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSoundFile(QFSoundFile::createForReading(pathAt(path)));
        wave->setDetected(true);
        wave->allocateFrameCurves();
        return wave;
    }
};

// Ten seconds of pitch at 441 frames per second: steady with a little noise to 3 s, a vibrato
// of 6 Hz and 40 cents from 3 to 6 s, unvoiced from 6.2 to 6.8 s, then steady again; the script
// prints each frame's pitch and weight.
const char* const kVibratoScript = R"PY(
import numpy as np
rate, frames = 441.0, 4411
t = np.arange(frames) / rate
rng = np.random.default_rng(7)
pitch = 6000.0 + 2.0 * rng.standard_normal(frames) + 30.0 * t
vibrato = (t >= 3.0) & (t < 6.0)
pitch[vibrato] += 40.0 * np.sin(2.0 * np.pi * 6.0 * (t[vibrato] - 3.0))
weight = np.ones(frames)
gap = (t >= 6.2) & (t < 6.8)
weight[gap] = 0.0
pitch[gap] = 0.0
for p, w in zip(pitch, weight):
    print(repr(float(p)), repr(float(w)))
)PY";

void fillCurve(QFData* curve, const std::vector<float>& values)
{
    curve->lockBytes();
    auto* floats = static_cast<float*>(curve->bytes());
    for (size_t i = 0; i < values.size() && i < static_cast<size_t>(curve->getLength() / 4); i++)
        floats[i] = values[i];
    curve->unlockBytes();
}

float meanOverSeconds(const std::vector<float>& curve, double from, double to)
{
    double sum = 0.0;
    int32_t count = 0;
    for (auto f = static_cast<size_t>(from * 441.0); f < static_cast<size_t>(to * 441.0); f++, count++)
        sum += curve[f];
    return static_cast<float>(sum / count);
}

} // namespace

TEST_F(TRSourceWaveCurvesTest, TheLevelComesFromTheSoundFileWhileItIsNotValid)
{
    TRSourceWave* wave = waveOverFile(sox("tone.wav", "1 sine 441 vol 0.5 pad 0 1"));
    ASSERT_FALSE(wave->isLevelCurveValid());
    const std::vector<float> levels = floatsOf(wave->getEnergyCurve());
    ASSERT_EQ(levels.size(), static_cast<size_t>(wave->getFrameCount() + 1));
    EXPECT_TRUE(wave->isLevelCurveValid());
    EXPECT_NEAR(meanOverSeconds(levels, 0.2, 0.8), 0.5f / std::sqrt(2.0f), 0.005f);
    EXPECT_LT(meanOverSeconds(levels, 1.2, 1.8), 0.001f);

    // A valid curve is what the wave holds, however it came about.
    fill(wave->getLevelCurve(), 0.25f);
    EXPECT_FLOAT_EQ(floatsOf(wave->getEnergyCurve())[441], 0.25f);

    wave->setMeanPeakLevel(0.35f);
    const std::vector<float> mask = floatsOf(wave->getSilenceCurve());
    ASSERT_EQ(mask.size(), levels.size());
    fill(wave->getLevelCurve(), 0.0f);
    EXPECT_EQ(floatsOf(wave->getSilenceCurve()), mask) << "made once";
}

TEST_F(TRSourceWaveCurvesTest, SilenceIsWhereTheLevelStaysBelowTheLimit)
{
    TRSourceWave* wave = waveOverFile(sox("tone.wav", "1 sine 441 vol 0.5 pad 0 1"));
    wave->setMeanPeakLevel(0.35f);
    wave->getDetectSoundfileParameters()->setSilenceNoteLimit(0.02f);
    const std::vector<float> mask = floatsOf(wave->getSilenceCurve());
    EXPECT_FLOAT_EQ(meanOverSeconds(mask, 0.1, 0.9), 1.0f);
    EXPECT_FLOAT_EQ(meanOverSeconds(mask, 1.1, 1.99), 0.0f);
}

TEST_F(TRSourceWaveCurvesTest, ModulationIsHighInsideAVibratoAndZeroInGaps)
{
    std::istringstream lines(pythonOutput(kVibratoScript, folder.path(), {}));
    std::vector<float> pitches;
    std::vector<float> weights;
    float pitch = 0.0f;
    float weight = 0.0f;
    while (lines >> pitch >> weight) {
        pitches.push_back(pitch);
        weights.push_back(weight);
    }
    ASSERT_EQ(pitches.size(), 4411u) << "python3 with numpy is needed";

    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSampleCountAndRate(441000, 44100.0);
    wave->setDetected(true);
    wave->allocateFrameCurves();
    fillCurve(wave->getPitchCurve(), pitches);
    fillCurve(wave->getPitchWeightCurve(), weights);
    const std::vector<float> modulation = floatsOf(wave->getModulationCurve());
    ASSERT_EQ(modulation.size(), 4411u);

    EXPECT_GT(meanOverSeconds(modulation, 3.8, 5.2), 0.4f);
    EXPECT_LT(meanOverSeconds(modulation, 0.5, 2.0), 0.15f);
    EXPECT_LT(meanOverSeconds(modulation, 8.0, 9.5), 0.15f);
    for (size_t f = 0; f < modulation.size(); f++) {
        EXPECT_TRUE(std::isfinite(modulation[f])) << f;
        if (weights[f] == 0.0f) {
            EXPECT_EQ(modulation[f], 0.0f) << f;
        }
    }
    EXPECT_EQ(wave->getModulationCurve(), wave->getModulationCurve());
}

TEST_F(TRSourceWaveCurvesTest, CurvesNeedFramesAndTheirSources)
{
    auto* undetected = QFAutorelease(QFNew<TRSourceWave>());
    undetected->setSampleCountAndRate(44100, 44100.0);
    EXPECT_EQ(undetected->getModulationCurve(), nullptr);
    EXPECT_EQ(undetected->getSilenceCurve(), nullptr);
    EXPECT_EQ(undetected->getEnergyCurve(), nullptr);

    // A short voiced run between two gaps joins them: all of it counts as unvoiced.
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSampleCountAndRate(44100 * 2, 44100.0);
    wave->setDetected(true);
    wave->allocateFrameCurves();
    std::vector<float> weights(883, 1.0f);
    for (size_t f = 200; f < 300; f++)
        weights[f] = 0.0f;
    for (size_t f = 350; f < 450; f++)
        weights[f] = 0.0f;
    fillCurve(wave->getPitchWeightCurve(), weights);
    std::vector<float> vibrato(883);
    for (size_t f = 0; f < vibrato.size(); f++)
        vibrato[f] = 6000.0f + 40.0f * std::sin(2.0f * 3.14159265f * 6.0f * static_cast<float>(f) / 441.0f);
    fillCurve(wave->getPitchCurve(), vibrato);
    const std::vector<float> modulation = floatsOf(wave->getModulationCurve());
    for (size_t f = 200; f < 450; f++)
        EXPECT_EQ(modulation[f], 0.0f) << f;
    EXPECT_GT(modulation[100], 0.3f);
    EXPECT_GT(modulation[600], 0.3f);
}

} // namespace FENNIC_TEST_UNIT
