/*
 * Checks that reading through a TRSourceWave gives exactly what the in-memory path gives.
 * Resampling straight from the wave's sound file must equal resampling the file's samples loaded
 * at once. This must hold across read-window boundaries, at the file's end and before its start.
 * The level curve computed from the wave must likewise equal the one computed from the samples.
 * The fixture inherited from TRSourceWaveFileTest supplies the sox and pathAt helpers that produce
 * the test files.
 */
#include "Common/Model/Detection/TRDetectionCurves.h"
#include "Common/Model/Detection/TRDetectionKernels.h"

#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "SourceWaves/TRSourceWaveTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRDetectionSoundFileTest : public TRSourceWaveFileTest { };

} // namespace

TEST_F(TRDetectionSoundFileTest, ResamplingFromTheFileReadsWhatTheArrayHolds)
{
    QFSoundFile* file = QFSoundFile::createForReading(pathAt(sox("tone.wav", "1 sine 441 sine 1300")));
    ASSERT_NE(file, nullptr);
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSoundFile(file);
    const int32_t count = file->getSampleCount();
    // One second at 44100 Hz gives 44100 samples.
    ASSERT_EQ(count, 44100);
    std::vector<float> samples(static_cast<size_t>(count));
    ASSERT_TRUE(file->getSamples(samples.data(), 0, 0, count));
    struct Case {
        int32_t start;
        double factor;
        size_t outputs;
    };
    // Starts across the read window's 32768 samples and at the file's end; before the file.
    for (const Case& c : { Case { 0, 1.0, 1000 }, Case { 1000, 2.0, 2000 }, Case { 32000, 3.0, 1000 }, Case { 30000, 0.5, 6000 },
                           Case { 43990, 0.25, 100 }, Case { 43900, 2.0, 200 } }) {
        // The reference is resampled from the in-memory samples past the same start. Both outputs
        // are prefilled with 7, so slots left untouched must match too.
        std::vector<float> expected(c.outputs, 7.0f);
        TRDetection_resample(std::span<const float>(samples).subspan(static_cast<size_t>(c.start)), expected, c.factor);
        std::vector<float> read(c.outputs, 7.0f);
        TRDetection_resampleFromSoundFile(wave, c.start, read, c.factor);
        EXPECT_EQ(read, expected) << c.start << " by " << c.factor;
    }
    std::vector<float> early(8, 7.0f);
    // A start of -4 yields four zeros before the file's first samples.
    TRDetection_resampleFromSoundFile(wave, -4, early, 1.0);
    EXPECT_EQ(early, std::vector<float>({ 0, 0, 0, 0, samples[0], samples[1], samples[2], samples[3] }));
}

TEST_F(TRDetectionSoundFileTest, TheLevelCurveOfAWaveIsThatOfItsSamples)
{
    // 2 s: longer than a read window, so the walk reads the file again on the way.
    QFSoundFile* file = QFSoundFile::createForReading(pathAt(sox("swell.wav", "2 sine 300 fade q 0.5 2 0.5")));
    ASSERT_NE(file, nullptr);
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSoundFile(file);
    const int32_t count = file->getSampleCount();
    std::vector<float> samples(static_cast<size_t>(count));
    ASSERT_TRUE(file->getSamples(samples.data(), 0, 0, count));
    // 883 frames cover 2 s at 441 frames per second, plus one.
    std::vector<float> fromArray(883);
    // Prefilled with 5, so every frame has to be written for the two curves to match.
    std::vector<float> fromWave(883, 5.0f);
    TRDetection_computeLevelCurve(nullptr, samples, fromArray, 10.0f, 44100.0, 441.0);
    // With a wave given, the sample span is empty and the samples come from the file.
    TRDetection_computeLevelCurve(wave, {}, fromWave, 10.0f, 44100.0, 441.0);
    EXPECT_EQ(fromWave, fromArray);
    // Frame 441 lies 1 s into the tone, while frame 10, about 23 ms in, is near the start of the
    // fade.
    EXPECT_GT(fromArray[441], 0.3f);
    EXPECT_LT(fromArray[10], fromArray[441]);
}

} // namespace FENNIC_TEST_UNIT
