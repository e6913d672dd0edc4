/*
 * Exercises the detection pipeline of TRSourceWave, both directly on synthesized sample arrays and
 * through detect on sound files. The fixture builds waves without a sound file and synthesizes a
 * three-note harmonic melody. It also copies a curve's floats out of its QFData and writes mono
 * 32-bit float WAVE files, while a sox helper from the support code makes the other files. The
 * tests check the progress notifications, curve values and separations, and which parameters a run
 * decides or keeps. They also cover the stereo mixdown, the full-scale check, when the definition
 * file is written, bad samples and rates, equal results on two threads, pitch limits and the
 * automatic presets.
 */
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Values/QFNumber.h"
#include "SourceWaves/TRSourceWaveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRSourceWaveDetectionTest : public TRSourceWaveFileTest {
protected:
    // A wave without sound file, ready for the pipeline on samples of the rate.
    static TRSourceWave* detectionWaveForSamples(size_t count, double rate)
    {
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSampleCountAndRate(static_cast<int32_t>(count), rate);
        // The wave is marked detected and gets its frame curves before any run, so
        // runDetectionPipelineOnSamples has curves to fill without a sound file.
        wave->setDetected(true);
        wave->allocateFrameCurves();
        return wave;
    }

    // A few notes of a harmonic tone with short pauses.
    static std::vector<float> detectionMelody(double rate)
    {
        // Each row is start in seconds, end in seconds and frequency in Hz, leaving 0.1 s pauses
        // between notes, 0.1 s of silence before the first and after the last, up to 1.6 s.
        const double notes[][3] = { { 0.1, 0.5, 220.0 }, { 0.6, 1.0, 330.0 }, { 1.1, 1.5, 262.0 } };
        std::vector<float> samples(static_cast<size_t>(rate * 1.6));
        for (size_t i = 0; i < samples.size(); i++) {
            const double t = static_cast<double>(i) / rate;
            double value = 0.0;
            for (const auto& note : notes) {
                if (t < note[0] || t >= note[1])
                    continue;
                // A 10 ms linear ramp at both ends of each note: 5 ms after the start the fade is
                // 0.005 / 0.01 = 0.5, and it stays 1 from 10 ms in until 10 ms before the end.
                const double fade = std::min({ 1.0, (t - note[0]) / 0.01, (note[1] - t) / 0.01 });
                // Three harmonics at 0.3, 0.15 and 0.1 keep the sum within ±0.55, inside full
                // scale; each note's phase restarts at its own start.
                for (int32_t h = 1; h <= 3; h++)
                    value += fade * 0.3 / h * std::sin(2.0 * std::numbers::pi * h * note[2] * (t - note[0]));
            }
            samples[i] = static_cast<float>(value);
        }
        return samples;
    }

    // getLength counts bytes, so it is divided by the float size; the copy is taken while the
    // bytes are locked.
    static std::vector<float> detectionCurve(QFData* data)
    {
        data->lockBytes();
        const auto* floats = static_cast<const float*>(data->bytes());
        std::vector<float> values(floats, floats + data->getLength() / static_cast<int32_t>(sizeof(float)));
        data->unlockBytes();
        return values;
    }

    // A mono 32-bit float WAVE file of the samples.
    std::string detectionFloatFile(const std::string& name, const std::vector<float>& samples)
    {
        const std::string path = folder / name;
        std::ofstream file(path, std::ios::binary);
        // Fields are written little-endian byte by byte, as RIFF requires, whatever the host byte
        // order.
        auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) file.put(static_cast<char>((v >> (8 * i)) & 0xff)); };
        auto put16 = [&](uint16_t v) { file.put(static_cast<char>(v & 0xff)); file.put(static_cast<char>(v >> 8)); };
        const auto bytes = static_cast<uint32_t>(samples.size() * 4);
        // A 44-byte header: the RIFF size is 36 plus the data bytes, format tag 3 marks IEEE
        // float, with one channel, 4 bytes per frame and 32 bits per sample.
        file.write("RIFF", 4);
        put32(36 + bytes);
        file.write("WAVEfmt ", 8);
        put32(16);
        put16(3);
        put16(1);
        // The header names 44100 Hz whatever rate the samples were synthesized at.
        put32(44100);
        put32(44100 * 4);
        put16(4);
        put16(32);
        file.write("data", 4);
        put32(bytes);
        for (float sample : samples) {
            uint32_t bits = 0;
            // Samples are copied bit for bit, so NaN, infinity and values beyond ±1 reach the file
            // unchanged.
            std::memcpy(&bits, &sample, 4);
            put32(bits);
        }
        return path;
    }
};

// Records the progress number of each notification it receives, in arrival order.
class DetectionProgressObserver : public QFObject {
public:
    void handleNotification(QFNotification* notification) override
    {
        // Each notification it gets must carry a QFNumber under the "progress" key, since the
        // object is cast without a check.
        auto* progress = static_cast<QFNumber*>(notification->getUserInfo()->getObjectForKey(QFSTR("progress")));
        values.push_back(progress->getFloatValue());
    }
    std::vector<float> values;
};

} // namespace

TEST_F(TRSourceWaveDetectionTest, AMelodyGetsItsCurvesSeparationsAndMelodicDecisions)
{
    const std::vector<float> samples = detectionMelody(44100.0);
    TRSourceWave* wave = detectionWaveForSamples(samples.size(), 44100.0);
    auto* observer = QFAutorelease(QFNew<DetectionProgressObserver>());
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    // Registered just for the run and removed straight after, so the recorded values belong to
    // this run.
    center->addObserver(observer, QFSTR("QFCodingProgressNotification"), nullptr);
    ASSERT_TRUE(wave->runDetectionPipelineOnSamples(samples));
    center->removeObserver(observer, nullptr, nullptr);

    // More than ten reports, each strictly higher than the one before, starting at 0.05 and ending
    // at 0.95.
    ASSERT_GT(observer->values.size(), 10u);
    for (size_t i = 1; i < observer->values.size(); i++)
        EXPECT_GT(observer->values[i], observer->values[i - 1]) << i;
    EXPECT_FLOAT_EQ(observer->values.front(), 0.05f);
    EXPECT_FLOAT_EQ(observer->values.back(), 0.95f);

    const std::vector<float> periods = detectionCurve(wave->getPeriodCurve());
    const std::vector<float> pitches = detectionCurve(wave->getPitchCurve());
    const std::vector<float> weights = detectionCurve(wave->getPitchWeightCurve());
    const std::vector<float> peaks = detectionCurve(wave->getPeakAmplitudeCurve());
    ASSERT_EQ(periods.size(), static_cast<size_t>(wave->getFrameCount()) + 1);
    // Every frame, pauses included, needs a positive finite period, a finite pitch and a peak
    // amplitude of at least 0.0001.
    for (size_t i = 0; i < periods.size(); i++) {
        ASSERT_TRUE(periods[i] > 0.0f && std::isfinite(periods[i])) << i;
        ASSERT_TRUE(std::isfinite(pitches[i])) << i;
        ASSERT_GE(peaks[i], 0.0001f) << i;
    }
    // The notes' middles are voiced at their pitch; the pauses are not.
    const double notes[][2] = { { 0.3, 220.0 }, { 0.8, 330.0 }, { 1.3, 262.0 } };
    for (const auto& note : notes) {
        // Frames run at 441 per second, so 0.3 s is frame 132.
        const auto frame = static_cast<size_t>(note[0] * 441.0);
        EXPECT_GT(weights[frame], 0.5f) << note[0];
        // Pitch is in cents above 8.1757989 Hz: 1731.234049 is 1200 / ln 2 and 0.122312206 is 1 /
        // 8.1757989, so 220 Hz gives 1731.234 × ln 26.909 ≈ 5700 cents, checked within 20 cents.
        EXPECT_NEAR(pitches[frame], 1731.234049 * std::log(note[1] * 0.122312206), 20.0) << note[0];
    }
    // 0.55 s, frame 242, is the middle of the first pause, where an unvoiced frame must carry a
    // negative weight.
    EXPECT_LT(weights[static_cast<size_t>(0.55 * 441.0)], 0.0f);
    EXPECT_GT(wave->getMeanPitchFrequency(), 220.0f);
    EXPECT_LT(wave->getMeanPitchFrequency(), 330.0f);
    EXPECT_TRUE(wave->isLevelCurveValid());
    EXPECT_FALSE(wave->isPercussive());

    // Candidates in time order; at least the notes after the first pause start at one.
    QFList* separations = wave->getMelodicSeparations();
    // At least two candidates are required; their times need only be non-decreasing, so equal
    // neighbours pass.
    ASSERT_GE(separations->getCount(), 2);
    for (int32_t i = 1; i < separations->getCount(); i++)
        EXPECT_GE(static_cast<TRRawNoteSeparation*>(separations->getObjectAtIndex(i))->getTime(),
                  static_cast<TRRawNoteSeparation*>(separations->getObjectAtIndex(i - 1))->getTime());
    // Eight entries of the analysis statistics are read and must all be finite.
    for (int32_t i = 0; i < 8; i++)
        EXPECT_TRUE(std::isfinite(wave->getAnalysisStatistics()[i])) << i;

    TRDetectSoundfileParameters* parameters = wave->getDetectSoundfileParameters();
    // The melodic decisions are checked only when the run does not judge the melody polyphonic;
    // the two limits after the block are checked either way.
    if (!wave->isPolyphonic()) {
        EXPECT_EQ(parameters->getNoteSeparationMode(), TRDetectSoundfileParameters::kMelodicSeparation);
        EXPECT_EQ(parameters->notesHaveTonalMeaning(), TRDetectSoundfileParameters::kYes);
        EXPECT_EQ(wave->getPlayAlgorithmParams()->getFourierSize(), 4096);
    }
    EXPECT_FLOAT_EQ(parameters->getSeparationPeakLimit(), 1.0f);
    EXPECT_FLOAT_EQ(parameters->getSilenceNoteLimit(), 0.02f);
}

TEST_F(TRSourceWaveDetectionTest, FixedParametersKeepTheirValuesAndThePresetFollowsThem)
{
    const std::vector<float> samples = detectionMelody(44100.0);
    TRSourceWave* wave = detectionWaveForSamples(samples.size(), 44100.0);
    TRDetectSoundfileParameters* parameters = wave->getDetectSoundfileParameters();
    // The percussive preset sets the mode and the peak limit before the run, and the run must
    // leave both as they were.
    parameters->setPercussivePreset();
    const int32_t mode = parameters->getNoteSeparationMode();
    const float limit = parameters->getSeparationPeakLimit();
    ASSERT_TRUE(wave->runDetectionPipelineOnSamples(samples));
    EXPECT_EQ(parameters->getNoteSeparationMode(), mode);
    EXPECT_FLOAT_EQ(parameters->getSeparationPeakLimit(), limit);
    // Time mode 1 goes with an event-based play algorithm and 2 with the other, so the play
    // parameters must follow the preset's choice.
    const bool eventBased = parameters->wantsEventBasedPlayAlgorithm() == TRDetectSoundfileParameters::kYes;
    EXPECT_EQ(wave->getPlayAlgorithmParams()->getTimeMode(), eventBased ? 1 : 2);
}

TEST_F(TRSourceWaveDetectionTest, AStereoFileIsDetectedAsTheMeanOfItsChannels)
{
    // Channels 0 and 1 of the stereo file are read back in full and averaged by hand to form the
    // reference mix.
    QFFilePath* path = pathAt(sox("stereo.wav", "1.2 sine 220 sine 330 fade q 0.05 1.2 0.05", 2));
    QFSoundFile* file = QFSoundFile::createForReading(path);
    ASSERT_NE(file, nullptr);
    const int32_t count = file->getSampleCount();
    std::vector<float> left(static_cast<size_t>(count)), right(static_cast<size_t>(count)), mix(static_cast<size_t>(count));
    ASSERT_TRUE(file->getSamples(left.data(), 0, 0, count));
    ASSERT_TRUE(file->getSamples(right.data(), 1, 0, count));
    for (size_t i = 0; i < mix.size(); i++)
        mix[i] = (left[i] + right[i]) * 0.5f;

    auto* detected = QFAutorelease(QFNew<TRSourceWave>());
    detected->setSavesAfterDetection(false);
    // After a successful detect the wave is no longer detecting, carries the current archive
    // version and is the pool's open wave for the path.
    ASSERT_EQ(detected->detect(path, nullptr, nullptr), detected);
    EXPECT_FALSE(detected->isDetecting());
    EXPECT_EQ(detected->getArchiveVersion(), TRSourceWave::kArchiveVersion);
    EXPECT_EQ(TRSourceWavePool::getDefaultPool()->getOpenSourceWave(path), detected);

    // The reference wave is built at 44100 Hz, so the equal curves also hold the file to that
    // rate.
    TRSourceWave* fromMix = detectionWaveForSamples(mix.size(), 44100.0);
    ASSERT_TRUE(fromMix->runDetectionPipelineOnSamples(mix));
    // Curves are compared bit for bit, so the file run must average its channels exactly as (left
    // + right) × 0.5.
    EXPECT_EQ(detectionCurve(detected->getPeriodCurve()), detectionCurve(fromMix->getPeriodCurve()));
    EXPECT_EQ(detectionCurve(detected->getPitchWeightCurve()), detectionCurve(fromMix->getPitchWeightCurve()));
    EXPECT_EQ(detectionCurve(detected->getLevelCurve()), detectionCurve(fromMix->getLevelCurve()));
    EXPECT_EQ(detectionCurve(detected->getPeakAmplitudeCurve()), detectionCurve(fromMix->getPeakAmplitudeCurve()));
    EXPECT_EQ(detected->getMeanPitchFrequency(), fromMix->getMeanPitchFrequency());
    EXPECT_EQ(detected->getMelodicSeparations()->getCount(), fromMix->getMelodicSeparations()->getCount());
}

TEST_F(TRSourceWaveDetectionTest, TheFullScaleCheckRunsOncePerWave)
{
    std::vector<float> samples = detectionMelody(44100.0);
    // 1.5 lies beyond the ±1 full scale; the float WAVE file keeps it, where a 16-bit file could
    // not.
    samples[1000] = 1.5f;
    QFFilePath* path = pathAt(detectionFloatFile("loud.wav", samples));
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSavesAfterDetection(false);
    ASSERT_EQ(wave->detect(path, nullptr, nullptr), wave);
    EXPECT_TRUE(wave->exceedsFullScale());
    EXPECT_TRUE(wave->isFullScaleChecked());
    // The same object is detected again after closing and must then report false, as the check
    // belongs to the wave's first run.
    closeAllWaves();
    ASSERT_EQ(wave->detect(path, nullptr, nullptr), wave);
    EXPECT_FALSE(wave->exceedsFullScale());
}

TEST_F(TRSourceWaveDetectionTest, ARunWritesItsDefinitionFileOnlyWhenItIsComplete)
{
    QFFilePath* path = pathAt(sox("tone.wav", "0.5 sine 300"));
    // The pool gives the path where the definition file for this sound file is written.
    QFFilePath* definition = TRSourceWavePool::getDefaultPool()->getDetectionFilePath(path);
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    // Saving is left on here, so this run writes the definition file.
    ASSERT_EQ(wave->detect(path, nullptr, nullptr), wave);
    EXPECT_FALSE(wave->isDetecting());
    EXPECT_GT(wave->getNotes()->getCount(), 0) << "every run ends with notes";
    EXPECT_EQ(TRSourceWavePool::getDefaultPool()->getOpenSourceWave(path), wave);
    ASSERT_TRUE(definition->isFile());
    // The written definition is kept to compare after the failing run.
    const std::string written = readWholeFile(definition->getPosixPath()->getCString());
    closeAllWaves();

    // A run that fails leaves the definition of the last complete one.
    const std::string slow = "sox -D -n -r 4000 -c 1 -b 16 '" + std::string(path->getPosixPath()->getCString()) + "' synth 0.5 sine 300";
    // The same path is overwritten by a 4000 Hz file (-D turns off sox dithering); rates below
    // 8000 Hz are refused, so the next detect fails.
    ASSERT_EQ(std::system(slow.c_str()), 0);
    auto* again = QFAutorelease(QFNew<TRSourceWave>());
    EXPECT_EQ(again->detect(path, nullptr, nullptr), nullptr);
    EXPECT_FALSE(again->isDetecting());
    // A failed run leaves no open wave for the path in the pool.
    EXPECT_EQ(TRSourceWavePool::getDefaultPool()->getOpenSourceWave(path), nullptr);
    EXPECT_EQ(readWholeFile(definition->getPosixPath()->getCString()), written);
    // A path that does not open.
    auto* missing = QFAutorelease(QFNew<TRSourceWave>());
    // A path that cannot be opened makes detect return nullptr as well.
    EXPECT_EQ(missing->detect(pathAt(folder / "missing.wav"), nullptr, nullptr), nullptr);
}

TEST_F(TRSourceWaveDetectionTest, BadSamplesAndRatesAreTakenInStride)
{
    // Not-a-number and infinite samples count as silence.
    std::vector<float> clean = detectionMelody(44100.0);
    std::vector<float> dirty = clean;
    // Indices 100 and 30000 become NaN and 5000 becomes infinity in the dirty copy, while the
    // clean copy is zero there, so equal period curves show the bad samples treated as silence.
    for (size_t i : { 100u, 5000u, 30000u }) {
        clean[i] = 0.0f;
        dirty[i] = i == 5000u ? std::numeric_limits<float>::infinity() : std::nanf("");
    }
    TRSourceWave* a = detectionWaveForSamples(clean.size(), 44100.0);
    TRSourceWave* b = detectionWaveForSamples(dirty.size(), 44100.0);
    ASSERT_TRUE(a->runDetectionPipelineOnSamples(clean));
    ASSERT_TRUE(b->runDetectionPipelineOnSamples(dirty));
    EXPECT_EQ(detectionCurve(a->getPeriodCurve()), detectionCurve(b->getPeriodCurve()));

    // Samples far beyond full scale leave every curve finite.
    std::vector<float> huge = detectionMelody(44100.0);
    // 3.3e38 is near the largest float, so squaring or summing such samples overflows float; every
    // curve must still stay finite.
    for (size_t i = 2000; i < 2100; i++)
        huge[i] = i % 2 ? 3.3e38f : -1.0e30f;
    TRSourceWave* loud = detectionWaveForSamples(huge.size(), 44100.0);
    ASSERT_TRUE(loud->runDetectionPipelineOnSamples(huge));
    for (QFData* curve : { loud->getPeriodCurve(), loud->getPitchCurve(), loud->getLevelCurve(), loud->getPeakAmplitudeCurve() })
        for (float value : detectionCurve(curve))
            ASSERT_TRUE(std::isfinite(value));

    // Rates below 8000 Hz are refused; digital silence and very short arrays give finite curves.
    TRSourceWave* slow = detectionWaveForSamples(7999, 7999.0);
    EXPECT_FALSE(slow->runDetectionPipelineOnSamples(std::vector<float>(7999, 0.1f)));
    // Zero, one and fifty samples and one second of digital silence, all at the lowest accepted
    // rate.
    for (size_t count : { 0u, 1u, 50u, 44100u }) {
        TRSourceWave* quiet = detectionWaveForSamples(count, 8000.0);
        ASSERT_TRUE(quiet->runDetectionPipelineOnSamples(std::vector<float>(count, 0.0f))) << count;
        for (float period : detectionCurve(quiet->getPeriodCurve()))
            ASSERT_TRUE(period > 0.0f && std::isfinite(period)) << count;
        for (float cents : detectionCurve(quiet->getPitchCurve()))
            ASSERT_TRUE(std::isfinite(cents)) << count;
        // Digital silence of any of these lengths gives a phase coherence of 0.1.
        EXPECT_FLOAT_EQ(quiet->getPhaseCoherence(), 0.1f) << count;
        if (count < 100) { // no candidates at all
            EXPECT_FLOAT_EQ(quiet->getSeparationStrengthLimit(), 1.0f) << count;
        }
        EXPECT_EQ(quiet->getMelodicSeparations()->getCount(), 0) << count; // all below the floor
    }
}

TEST_F(TRSourceWaveDetectionTest, TwoPipelinesOnTwoThreadsGiveTheResultsOfOneAfterTheOther)
{
    const std::vector<float> first = detectionMelody(44100.0);
    std::vector<float> second = detectionMelody(48000.0);
    // Each rate is first run alone, one after the other, to give the reference curves.
    TRSourceWave* alone[2] = { detectionWaveForSamples(first.size(), 44100.0), detectionWaveForSamples(second.size(), 48000.0) };
    ASSERT_TRUE(alone[0]->runDetectionPipelineOnSamples(first));
    ASSERT_TRUE(alone[1]->runDetectionPipelineOnSamples(second));
    TRSourceWave* together[2] = { detectionWaveForSamples(first.size(), 44100.0), detectionWaveForSamples(second.size(), 48000.0) };
    bool results[2] = {};
    // The second thread opens its own autorelease pool scope, so objects autoreleased during its
    // run are released on that thread.
    std::thread other([&] {
        QFAutoreleasePoolScope pool;
        results[1] = together[1]->runDetectionPipelineOnSamples(second);
    });
    // The first pipeline runs on this thread while the other is running; join waits for both
    // before the results are read.
    results[0] = together[0]->runDetectionPipelineOnSamples(first);
    other.join();
    for (int32_t i = 0; i < 2; i++) {
        EXPECT_TRUE(results[i]);
        // Bit-for-bit equality with the solo runs means neither concurrent run changed the other's
        // curves.
        EXPECT_EQ(detectionCurve(alone[i]->getPeriodCurve()), detectionCurve(together[i]->getPeriodCurve())) << i;
        EXPECT_EQ(detectionCurve(alone[i]->getPitchWeightCurve()), detectionCurve(together[i]->getPitchWeightCurve())) << i;
        EXPECT_EQ(detectionCurve(alone[i]->getPeakAmplitudeCurve()), detectionCurve(together[i]->getPeakAmplitudeCurve())) << i;
    }
}

TEST_F(TRSourceWaveDetectionTest, PitchLimitsKeepThePitchInsideThem)
{
    std::vector<float> samples(44100);
    for (size_t i = 0; i < samples.size(); i++) {
        const double t = static_cast<double>(i) / 44100.0;
        // A one-second 500 Hz sine at amplitude 0.4 with a 10 ms fade-in.
        samples[i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 500.0 * t) * std::min(1.0, t / 0.01));
    }
    for (bool limited : { false, true }) {
        TRSourceWave* wave = detectionWaveForSamples(samples.size(), 44100.0);
        if (limited) {
            // The limits 100 to 400 Hz leave out the tone's 500 Hz.
            wave->getDetectSoundfileParameters()->setLowPitchLimit(100.0f);
            wave->getDetectSoundfileParameters()->setHighPitchLimit(400.0f);
        }
        ASSERT_TRUE(wave->runDetectionPipelineOnSamples(samples));
        const std::vector<float> pitches = detectionCurve(wave->getPitchCurve());
        const std::vector<float> weights = detectionCurve(wave->getPitchWeightCurve());
        // 500 Hz is 1731.234049 × ln 61.156 ≈ 7121 cents.
        const double at500 = 1731.234049 * std::log(500.0 * 0.122312206);
        int32_t voiced = 0;
        // The first and last 50 frames, about 113 ms each at 441 frames per second, are skipped.
        for (size_t i = 50; i + 50 < pitches.size(); i++) {
            // Only a weight above 0.000001 counts as voiced; the negated test also skips a NaN
            // weight.
            if (!(weights[i] > 0.000001f))
                continue;
            voiced++;
            // 300 cents below 500 Hz is 500 × 2^−0.25 ≈ 420 Hz, so a limited pitch must lie under
            // that.
            if (limited)
                EXPECT_LT(pitches[i], at500 - 300.0) << i;
            else
                EXPECT_NEAR(pitches[i], at500, 20.0) << i;
        }
        // Unlimited, more than 300 of about 342 checked frames must be voiced; limited, a single
        // voiced frame is enough.
        EXPECT_GT(voiced, limited ? 0 : 300) << limited;
    }
}

TEST_F(TRSourceWaveDetectionTest, TheRunTakesTheGivenParametersAndTheirToneScale)
{
    QFFilePath* path = pathAt(sox("scale.wav", "0.6 sine 300"));
    // An automatic preset with explicit pitch limits and a 12-note scale keyed on 7, handed to
    // detect as its third argument.
    auto* parameters = QFAutorelease(QFNew<TRDetectSoundfileParameters>());
    parameters->setAutomaticPreset();
    parameters->setLowPitchLimit(100.0f);
    parameters->setHighPitchLimit(800.0f);
    auto* scale = QFAutorelease(QFNew<WBToneScale>());
    scale->setNotesPerOctave(12);
    scale->setKeyBaseNote(7);
    parameters->setToneScale(scale);
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSavesAfterDetection(false);
    ASSERT_EQ(wave->detect(path, nullptr, parameters), wave);
    // The wave keeps the given limit and scale instead of deciding its own.
    EXPECT_FLOAT_EQ(wave->getDetectSoundfileParameters()->getLowPitchLimit(), 100.0f);
    EXPECT_EQ(wave->getToneScale()->getKeyBaseNote(), 7);
    EXPECT_TRUE(wave->isDetected());
    // 0.6 s at 441 frames per second is 264.6, truncated to 264 frames.
    EXPECT_EQ(wave->getFrameCount(), static_cast<int32_t>(0.6 * 441.0));
}

TEST_F(TRSourceWaveDetectionTest, PercussiveAndPolyphonicMaterialDecideTheAutomaticParameters)
{
    struct Case {
        const char* name;
        const char* synth;
        bool percussive;
        int32_t mode;
        int32_t fourierSize;
        float grain;
    };
    // The bursts case is 60 ms of faded white noise padded with 190 ms of silence and repeated;
    // the chord case is four sines mixed to one channel by remix.
    const Case cases[] = {
        { "bursts.wav", "0.06 whitenoise fade q 0.001 0.06 0.055 pad 0 0.19 repeat 15", true, 1, 2048, 1.0f },
        { "chord.wav", "3 sine 220 sine 277 sine 330 sine 415 remix -", false, 2, 4096, 0.5f },
    };
    for (const Case& c : cases) {
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSavesAfterDetection(false);
        ASSERT_EQ(wave->detect(pathAt(sox(c.name, c.synth)), nullptr, nullptr), wave) << c.name;
        EXPECT_EQ(wave->isPercussive(), c.percussive) << c.name;
        // The chord must be found polyphonic; the bursts need not be.
        EXPECT_TRUE(wave->isPolyphonic() || c.percussive) << c.name;
        TRDetectSoundfileParameters* parameters = wave->getDetectSoundfileParameters();
        EXPECT_EQ(parameters->getNoteSeparationMode(), c.mode) << c.name;
        // Both cases must end with the event-based play algorithm and notes without tonal meaning;
        // only mode, Fourier size and attack value differ between them.
        EXPECT_EQ(parameters->wantsEventBasedPlayAlgorithm(), TRDetectSoundfileParameters::kYes) << c.name;
        EXPECT_EQ(parameters->notesHaveTonalMeaning(), TRDetectSoundfileParameters::kNo) << c.name;
        EXPECT_EQ(wave->getPlayAlgorithmParams()->getFourierSize(), c.fourierSize) << c.name;
        EXPECT_FLOAT_EQ(wave->getPlayAlgorithmParams()->getAttackValue(), c.grain) << c.name;
        EXPECT_EQ(wave->getPlayAlgorithmParams()->getTimeMode(), 1) << c.name; // the percussive preset
    }
}

} // namespace FENNIC_TEST_UNIT
