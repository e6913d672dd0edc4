// Building transformation filters from two recordings: the harmonic count and analysis size
// of a period, the rows of the period walk, ratios of identical and of sox-made tones checked
// with numpy, the smoothing by the test parameter, the hand-over to the target segment and the
// cases in which the old filter stays.
#include "Common/Model/Filters/TRTransformationFilterBuilders.h"

#include "../SourceWaves/TRSourceWaveTestSupport.h"
#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Filters/TRTransformationFilter.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "QFAudio/Time/QFAudioTimeManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The fixture's notes start every half second from 0.5 s, are anchored 0.05 s in and last
// 0.45 s: with 100-sample periods each walk takes 177 periods, of which 0.95 are rows.
constexpr int32_t kFilterTestRows = 168;
constexpr int32_t kFilterTestBins = 256;

std::vector<float> filterTestValues(TRTransformationFilter* filter)
{
    TRData* data = filter->getSpectrumData();
    data->lockBytes();
    const auto* values = static_cast<const float*>(data->bytes());
    std::vector<float> copy(values, values + data->getLength() / static_cast<int32_t>(sizeof(float)));
    data->unlockBytes();
    return copy;
}

class TRTransformationFilterBuildersTest : public TRSourceWaveFileTest {
protected:
    void TearDown() override
    {
        TRTirandelApplication::setCurrentArrangement(nullptr);
        TRSourceWaveFileTest::TearDown();
    }

    /** A segment of every note of a fixture wave over the sox tone. */
    TRWaveSegment* segmentOver(const std::string& name, const std::string& synth, int32_t notes)
    {
        TRSourceWave* wave = detectedWave(pathAt(sox(name, synth)), notes);
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        EXPECT_EQ(segment->initWithSourceWave(wave, nullptr, nullptr), segment);
        return segment;
    }

    /** A segment over a sum of sines at whole multiples of 441 Hz with the amplitudes, which
     *  sox makes one by one and mixes. */
    TRWaveSegment* segmentOverHarmonics(const std::string& name, const std::vector<double>& amplitudes, int32_t notes)
    {
        std::string command = "sox -D -m";
        for (size_t k = 0; k < amplitudes.size(); k++) {
            const std::string partial = name + "-" + std::to_string(k + 1) + ".wav";
            sox(partial, "3 sine " + std::to_string(441 * (k + 1)) + " vol " + std::to_string(amplitudes[k]));
            command += " -v 1 '" + folder / partial + "'";
        }
        command += " -b 16 '" + folder / name + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        TRSourceWave* wave = detectedWave(pathAt(folder / name), notes);
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        EXPECT_EQ(segment->initWithSourceWave(wave, nullptr, nullptr), segment);
        return segment;
    }

    /** Makes an arrangement current whose test parameter 9 is the value. */
    void setSmoothingParameter(float value)
    {
        QFScopedRelease<TRArrangement> arrangement(QFNew<TRArrangement>());
        arrangement->getPlayParams()->testValues[9].store(value);
        TRTirandelApplication::setCurrentArrangement(arrangement.get());
    }
};

} // namespace

TEST(TRTransformationFilterBuildersSizes, HarmonicsStayBelow20KHzAndTheAnalysisSizeAboveTwiceThem)
{
    struct Case {
        double rate;
        double period;
        int32_t harmonics;
        int32_t size;
    };
    const Case cases[] = {
        { 44100.0, 100.0, 45, 128 },          // 441 Hz: trunc(20000 / 441)
        { 44100.0, 44100.0 / 78.125, 255, 512 }, // exactly 256 below 20 kHz, limited
        { 44100.0, 2000.0, 255, 512 },        // lower still
        { 48000.0, 153.6, 64, 256 },          // 2h a power of two: the next one above
        { 44100.0, 4.0, 1, 4 },
        { 44100.0, 2.0, 0, 0 },               // no harmonic below 20 kHz
        { 44100.0, 0.0, 0, 0 },
        { 44100.0, -100.0, 0, 0 },
        { 44100.0, std::nan(""), 0, 0 },
        { 0.0, 100.0, 0, 0 },
        { 44100.0, INFINITY, 0, 0 },
    };
    for (const Case& c : cases) {
        const int32_t harmonics = TRTransformationHarmonicCount(c.rate, c.period);
        EXPECT_EQ(harmonics, c.harmonics) << c.rate << " " << c.period;
        EXPECT_EQ(TRTransformationAnalysisSize(harmonics), c.size) << c.rate << " " << c.period;
    }
}

TEST(TRTransformationFilterBuildersSmoothing, OnlyAParameterAbove005WithAWholeRowSmooths)
{
    constexpr int32_t rows = 12;
    constexpr int32_t stride = 2;
    // Column 0 a level with one stray row, column 1 a step.
    std::vector<float> original(rows * stride);
    for (int32_t r = 0; r < rows; r++) {
        original[r * stride] = r == 5 ? 10.0f : 2.0f;
        original[r * stride + 1] = r < 6 ? 0.0f : 1.0f;
    }
    for (float parameter : { -1.0f, 0.0f, 0.05f, 0.09f, std::nanf(""), -INFINITY }) {
        std::vector<float> values = original;
        TRSmoothTransformationRows(values.data(), rows, stride, parameter);
        EXPECT_EQ(values, original) << parameter;
    }
    std::vector<float> values = original;
    TRSmoothTransformationRows(values.data(), rows, stride, 0.3f);
    for (int32_t r = 0; r < rows; r++) {
        // The median of three rows takes the stray row out; smoothing a level keeps it.
        EXPECT_NEAR(values[r * stride], 2.0f, 1e-5f) << r;
        // The step stays in its column, held at its ends and rising in between.
        const float step = values[r * stride + 1];
        EXPECT_GE(step, -1e-6f) << r;
        EXPECT_LE(step, 1.0f + 1e-6f) << r;
        if (r > 0) {
            EXPECT_GE(step, values[(r - 1) * stride + 1] - 1e-6f) << r;
        }
    }
    EXPECT_LT(values[0 * stride + 1], 0.05f);
    EXPECT_GT(values[5 * stride + 1], 0.05f);
    EXPECT_LT(values[6 * stride + 1], 0.95f);
    EXPECT_GT(values[(rows - 1) * stride + 1], 0.95f);
    // An unbounded parameter smooths as the widest window does, level columns staying level.
    values = original;
    TRSmoothTransformationRows(values.data(), rows, stride, INFINITY);
    for (int32_t r = 0; r < rows; r++)
        EXPECT_NEAR(values[r * stride], 2.0f, 1e-5f) << r;
}

TEST_F(TRTransformationFilterBuildersTest, IdenticalRecordingsGiveOneInEveryHarmonicBin)
{
    TRWaveSegment* target = segmentOver("target.wav", "3 sawtooth 441", 3);
    TRWaveSegment* model = segmentOver("model.wav", "3 sawtooth 441", 1);

    buildTransformationFilter(model, target);
    TRTransformationFilter* filter = target->getTransformationFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(filter->getFilterFlag());
    EXPECT_EQ(filter->getBinsPerFrame(), kFilterTestBins);
    EXPECT_EQ(filter->getFilterFrameCount(), kFilterTestRows);
    EXPECT_EQ(filter->getFilterValue(), 100.0f);
    std::vector<float> values = filterTestValues(filter);
    ASSERT_EQ(values.size(), size_t { kFilterTestRows } * kFilterTestBins);
    // 45 harmonics of 441 Hz, then a ramp from 1 down to 0 over the 211 bins above.
    for (int32_t r = 0; r < kFilterTestRows; r++) {
        for (int32_t b = 0; b < kFilterTestBins; b++) {
            const float expected = b < 45 ? 1.0f : 1.0f - static_cast<float>(b - 44) / 211.0f;
            ASSERT_NEAR(values[r * kFilterTestBins + b], expected, 1e-5f) << r << " " << b;
        }
    }

    // The complex form compares the model's first note with each target note at its own
    // phase: a target of one note at the model's position differs by nothing in phase.
    TRWaveSegment* twin = segmentOver("twin.wav", "3 sawtooth 441", 1);
    buildComplexTransformationFilter(model, twin);
    filter = twin->getTransformationFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->getFilterFlag());
    EXPECT_EQ(filter->getFilterFrameCount(), kFilterTestRows);
    values = filterTestValues(filter);
    ASSERT_EQ(values.size(), size_t { kFilterTestRows } * kFilterTestBins * 2);
    for (int32_t r = 0; r < kFilterTestRows; r++) {
        for (int32_t b = 0; b < 45; b++) {
            ASSERT_NEAR(values[(r * kFilterTestBins + b) * 2], 1.0f, 1e-4f) << r << " " << b;
            ASSERT_NEAR(values[(r * kFilterTestBins + b) * 2 + 1], 0.0f, 1e-4f) << r << " " << b;
        }
    }
}

TEST_F(TRTransformationFilterBuildersTest, TonesOfKnownHarmonicsGiveTheirRatiosAsNumpyMeasuresThem)
{
    TRWaveSegment* target = segmentOverHarmonics("target.wav", { 0.4, 0.3, 0.0, 0.15 }, 2);
    TRWaveSegment* model = segmentOverHarmonics("model.wav", { 0.2, 0.45, 0.0, 0.05 }, 1);
    buildTransformationFilter(model, target);
    TRTransformationFilter* filter = target->getTransformationFilter();
    ASSERT_NE(filter, nullptr);
    const std::vector<float> values = filterTestValues(filter);

    // numpy measures each harmonic over one second of both files (441 Hz falls on whole bins)
    // and prints the ratio where both hold at least 5 per cent of the target's fundamental.
    const std::string script = R"(
import sys
import numpy as np
import soundfile as sf
t, _ = sf.read(sys.argv[1])
m, _ = sf.read(sys.argv[2])
T = np.abs(np.fft.rfft(t[22050:66150]))
M = np.abs(np.fft.rfft(m[22050:66150]))
for k in range(1, 46):
    if T[441 * k] > 0.05 * T[441] and M[441 * k] > 0.05 * T[441]:
        print(k, M[441 * k] / T[441 * k])
)";
    const std::string output = pythonOutput(script, folder.path(), { folder / "target.wav", folder / "model.wav" });
    std::istringstream lines(output);
    int32_t harmonic = 0;
    double ratio = 0.0;
    int32_t checked = 0;
    while (lines >> harmonic >> ratio) {
        for (int32_t r = 0; r < filter->getFilterFrameCount(); r++)
            ASSERT_NEAR(values[r * kFilterTestBins + harmonic - 1], ratio, 0.01 * ratio) << "harmonic " << harmonic << " row " << r;
        checked++;
    }
    // Harmonics 1, 2 and 4: the third is in neither tone.
    EXPECT_EQ(checked, 3) << output;
}

TEST_F(TRTransformationFilterBuildersTest, TheSmoothingFollowsTestParameter9)
{
    // A target whose level wavers from period to period, so that smoothing shows.
    TRWaveSegment* target = segmentOver("target.wav", "3 sawtooth 441 tremolo 37 80", 2);
    TRWaveSegment* model = segmentOver("model.wav", "3 sawtooth 441", 1);

    buildTransformationFilter(model, target);
    const std::vector<float> raw = filterTestValues(target->getTransformationFilter());
    setSmoothingParameter(0.05f);
    buildTransformationFilter(model, target);
    EXPECT_EQ(filterTestValues(target->getTransformationFilter()), raw);

    setSmoothingParameter(0.5f);
    buildTransformationFilter(model, target);
    const std::vector<float> smoothed = filterTestValues(target->getTransformationFilter());
    std::vector<float> expected = raw;
    TRSmoothTransformationRows(expected.data(), kFilterTestRows, kFilterTestBins, 0.5f);
    EXPECT_NE(smoothed, raw);
    ASSERT_EQ(smoothed.size(), expected.size());
    for (size_t i = 0; i < smoothed.size(); i++)
        ASSERT_FLOAT_EQ(smoothed[i], expected[i]) << i;
}

TEST_F(TRTransformationFilterBuildersTest, WithoutARowTheOldFilterStays)
{
    TRWaveSegment* target = segmentOver("target.wav", "3 sawtooth 441", 2);
    TRWaveSegment* model = segmentOver("model.wav", "3 sawtooth 441", 1);
    // A model whose file ends before the target's first note: its walk ends at once.
    auto* shortModel = QFAutorelease(QFNew<TRWaveSegment>());
    shortModel->_setSourceWave(detectedWave(pathAt(sox("short.wav", "0.4 sawtooth 441")), 0));
    auto* unset = QFAutorelease(QFNew<TRWaveSegment>());
    QFScopedRelease<TRTransformationFilter> old(QFNew<TRTransformationFilter>());
    target->setTransformationFilter(old.get());

    struct Case {
        const char* what;
        TRWaveSegment* model;
        std::function<void()> prepare;
    };
    auto periods = [&](float value) { return [&, value] { fill(target->getSourceWave()->getPeriodCurve(), value); }; };
    const Case cases[] = {
        { "no model", nullptr, [] {} },
        { "the target as model", target, [] {} },
        { "a model without wave", unset, [] {} },
        { "a model too short", shortModel, [] {} },
        { "periods not a number", model, periods(std::nanf("")) },
        { "periods of 0", model, periods(0.0f) },
        { "periods too long to read", model, periods(20000.0f) },
        { "no sounding note",
          model,
          [&] {
              fill(target->getSourceWave()->getPeriodCurve(), 100.0f);
              for (int32_t i = 0; i < target->getNotes()->getCount(); i++)
                  static_cast<TRMelodyNote*>(target->getNotes()->getObjectAtIndex(i))->_setIsMuted(true);
          } },
    };
    for (const Case& c : cases) {
        c.prepare();
        buildTransformationFilter(c.model, target);
        EXPECT_EQ(target->getTransformationFilter(), old.get()) << c.what;
        buildComplexTransformationFilter(c.model, target);
        EXPECT_EQ(target->getTransformationFilter(), old.get()) << c.what;
    }
    target->getSourceWave()->setPeriodCurve(nullptr);
    buildTransformationFilter(model, target);
    EXPECT_EQ(target->getTransformationFilter(), old.get());
    EXPECT_EQ(target->getPlaySegStruct()->getTableData(TRPlaySegTable::transformationTable), old->getSpectrumData());
}

TEST_F(TRTransformationFilterBuildersTest, AReplacedFilterGoesOnlyAfterTheBlockInFlight)
{
    TRWaveSegment* target = segmentOver("target.wav", "3 sawtooth 441", 1);
    TRWaveSegment* model = segmentOver("model.wav", "3 square 441", 1);
    QFScopedRelease<QFAudioTimeManager> manager(QFNew<QFAudioTimeManager>());
    target->setTimeManager(manager.get());
    buildTransformationFilter(model, target);
    TRTransformationFilter* first = QFRetain(target->getTransformationFilter());
    ASSERT_NE(first, nullptr);
    TRPlaySegStruct* play = target->getPlaySegStruct();
    EXPECT_EQ(play->getTableData(TRPlaySegTable::transformationTable), first->getSpectrumData());
    EXPECT_EQ(play->transformationRowCount, first->getFilterFrameCount());
    EXPECT_EQ(play->transformationBinCount, kFilterTestBins);

    // A renderer holds a block open; the second build may let the first filter go only after it.
    std::atomic<bool> rendering { false };
    std::atomic<bool> blockEnded { false };
    std::thread renderer([&] {
        manager->beginRendering();
        rendering.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        blockEnded.store(true);
        manager->endRendering();
    });
    while (!rendering.load())
        std::this_thread::yield();
    buildComplexTransformationFilter(model, target);
    EXPECT_TRUE(blockEnded.load());
    renderer.join();
    EXPECT_NE(target->getTransformationFilter(), first);
    EXPECT_TRUE(play->transformationIsComplex);
    EXPECT_EQ(play->getTableData(TRPlaySegTable::transformationTable), target->getTransformationFilter()->getSpectrumData());
    // Only this test still holds the replaced filter.
    EXPECT_EQ(first->getRetainCount(), 1);
    QFRelease(first);
}

} // namespace FENNIC_TEST_UNIT
