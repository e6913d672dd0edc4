// Where a note may start in its source wave: at a zero crossing of the first channel near the
// time asked for, found within 0.7 periods; and the separation candidates the notes read.
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"

#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFTestSoundFormat.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A second of samples at this rate. 441 frames a second means a frame spans 44100 / 441 = 100
// samples.
constexpr int32_t kRate = 44100;
// Half a second in: the sample the searches start from.
constexpr int32_t kCentre = 22050;
// Periods of 100 samples reach 70 samples to either side.
constexpr float kPeriod = 100.0f;

// Each call of waveWithSamples writes a new file into the scratch folder. files numbers those
// files so that waves made in one test do not overwrite each other.
class TRSourceWaveTest : public testing::Test {
protected:
    /** A detected one-second wave whose first channel is 0.5 but at the samples given. */
    TRSourceWave* waveWithSamples(const std::map<int32_t, float>& changes, bool withPeriods = true)
    {
        // Every sample is 0.5, so the searches see no crossing and no minimum except the samples a
        // case sets.
        std::vector<float> samples(kRate, 0.5f);
        // Indices are not checked: each one must lie within the second, from 0 to kRate - 1.
        for (const auto& [index, value] : changes)
            samples[static_cast<size_t>(index)] = value;
        const std::string path = folder / ("wave" + std::to_string(files++) + ".qfts");
        writeTestSoundFile(path, 1, kRate, samples);
        QFSoundFile* file = QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str())));
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSoundFile(file);
        wave->setDetected(true);
        // The period curve holds one float more than there are frames, all equal to kPeriod, so
        // each search reaches 0.7 × 100 = 70 samples to either side.
        if (withPeriods) {
            const std::vector<float> periods(static_cast<size_t>(wave->getFrameCount() + 1), kPeriod);
            wave->setPeriodCurve(QFData::createWithBytes(periods.data(), static_cast<int32_t>(periods.size() * sizeof(float))));
        }
        return wave;
    }

    QFScratchFolder folder;
    QFTestSoundFormats formats;
    int32_t files = 0;
};

// Converts a sample index to seconds. For example, kCentre, 22050, gives 0.5.
double timeOf(int32_t sample)
{
    return static_cast<double>(sample) / kRate;
}

} // namespace

TEST_F(TRSourceWaveTest, AWaveTakesItsSoundPropertiesAndFramesFromItsFile)
{
    TRSourceWave* wave = waveWithSamples({});
    EXPECT_EQ(wave->getSampleCount(), kRate);
    EXPECT_EQ(wave->getSampleRate(), kRate);
    EXPECT_EQ(wave->getDuration(), 1.0);
    EXPECT_EQ(wave->getFrameRate(), 441.0);
    EXPECT_EQ(wave->getFrameCount(), 441);
    // Frame rate and frame count follow the detected flag: both are zero on an undetected wave.
    wave->setDetected(false);
    EXPECT_EQ(wave->getFrameRate(), 0.0);
    EXPECT_EQ(wave->getFrameCount(), 0);
}

TEST_F(TRSourceWaveTest, TheNearestCrossingWinsAndTheQuieterSampleOfItsPair)
{
    struct Case {
        const char* what;
        std::map<int32_t, float> samples;
        int32_t expected;
    };
    // Traces: the forward crossing at +7 beats the backward one at -12. A -0.6 at +9 pairs with
    // the 0.5 at +8, and |0.5| is quieter. With only positive samples there is no crossing, so the
    // lowest sample within reach wins, 0.05 at -40 against 0.1 at +30. At 71 samples out, neither
    // a crossing nor a minimum is seen, and the time stays at kCentre.
    const Case cases[] {
        { "forward nearer", { { kCentre + 7, -0.3f }, { kCentre - 12, -0.2f } }, kCentre + 7 },
        { "backward nearer", { { kCentre + 20, -0.3f }, { kCentre - 3, -0.2f } }, kCentre - 3 },
        { "equally near: backward", { { kCentre + 5, -0.3f }, { kCentre - 5, -0.2f } }, kCentre - 5 },
        { "the quieter of the forward pair", { { kCentre + 9, -0.6f } }, kCentre + 8 },
        { "a zero is a crossing", { { kCentre + 4, 0.0f } }, kCentre + 4 },
        { "no crossing: the quieter minimum, backward", { { kCentre + 30, 0.1f }, { kCentre - 40, 0.05f } }, kCentre - 40 },
        { "no crossing: the quieter minimum, forward", { { kCentre + 30, 0.1f }, { kCentre - 40, 0.2f } }, kCentre + 30 },
        { "beyond 0.7 periods nothing counts", { { kCentre + 71, -0.3f }, { kCentre - 71, 0.01f } }, kCentre },
    };
    for (const Case& c : cases) {
        TRSourceWave* wave = waveWithSamples(c.samples);
        EXPECT_DOUBLE_EQ(wave->snapTimeToZeroCrossing(timeOf(kCentre)), timeOf(c.expected)) << c.what;
    }
}

TEST_F(TRSourceWaveTest, TimesNearTheStartSnapToItAndWavesWithoutPeriodsKeepTheTime)
{
    TRSourceWave* wave = waveWithSamples({ { kCentre + 7, -0.3f } });
    // 0.00009 s, under four samples in, is expected to come back as exactly zero.
    EXPECT_EQ(wave->snapTimeToZeroCrossing(0.00009), 0.0);
    TRSourceWave* withoutPeriods = waveWithSamples({ { kCentre + 7, -0.3f } }, false);
    // Without a period curve there is no reach, so the time comes back unchanged. The same holds
    // for a wave without a sound file.
    EXPECT_EQ(withoutPeriods->snapTimeToZeroCrossing(0.5), 0.5);
    auto* withoutFile = QFAutorelease(QFNew<TRSourceWave>());
    EXPECT_EQ(withoutFile->snapTimeToZeroCrossing(0.25), 0.25);
}

// No fixture is needed here, since the separation lists exist without any sound file.
TEST(TRSourceWaveSeparationsTest, SeparationsInARangeComeAsTimesWithTheirStrengths)
{
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    QFList* separations = wave->getMelodicSeparations();
    for (double time : { 1.0, 2.0, 3.0, 4.0 })
        separations->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(time, static_cast<float>(time) / 10.0f, 1));
    QFList* found = wave->getPosValuesInRange(1.5, 3.0, separations);
    // Both ends of the range count: 1.5 to 3.0 takes the separations at 2.0 and 3.0 but not the
    // one at 1.0.
    ASSERT_EQ(found->getCount(), 2);
    auto* first = static_cast<WBPosValue*>(found->getObjectAtIndex(0));
    EXPECT_EQ(first->getPosition(), 2.0);
    EXPECT_FLOAT_EQ(static_cast<float>(first->getValue()), 0.2f);
    EXPECT_EQ(static_cast<WBPosValue*>(found->getObjectAtIndex(1))->getPosition(), 3.0);
    // The list is in time order: the scan ends at the first separation after the range.
    separations->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(2.5, 1.0f, 1));
    EXPECT_EQ(wave->getPosValuesInRange(2.2, 2.8, separations)->getCount(), 0);
    // Without a list the answer is an empty list, not null.
    EXPECT_EQ(wave->getPosValuesInRange(0.0, 10.0, nullptr)->getCount(), 0);
    // A new wave starts with the automatic detection parameters and both lists empty.
    EXPECT_EQ(wave->getPercussiveSeparations()->getCount(), 0);
    EXPECT_EQ(wave->getDetectSoundfileParameters()->getNoteSeparationMode(), TRDetectSoundfileParameters::kAutomaticMode);
    EXPECT_FLOAT_EQ(wave->getMeanPitchFrequency(), 130.8128f);
    EXPECT_FALSE(wave->hasTonalNotes());
    wave->setDetected(true);
    // Here hasTonalNotes follows the detected flag alone.
    EXPECT_TRUE(wave->hasTonalNotes());
}

} // namespace FENNIC_TEST_UNIT
