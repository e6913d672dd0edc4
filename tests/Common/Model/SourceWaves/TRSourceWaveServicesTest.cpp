// The wave's services to editors and files: separations copied from a range, frames for times,
// edited definitions written back, the sound file copied with its definition, and the check
// against the recording folder.
#include "Common/Model/Curves/WBPosValue.h"
#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "SourceWaves/TRSourceWaveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// The fixture holds a two-second sine, which the tests read as 88200 samples, in the "from"
// folder; the copy tests write into the "to" folder.
class TRSourceWaveServicesTest : public TRSourceWaveFileTest {
protected:
    void SetUp() override
    {
        TRSourceWaveFileTest::SetUp();
        std::filesystem::create_directories(folder / "from");
        std::filesystem::create_directories(folder / "to");
        // sox returns the path of the file it wrote, which every test reads and copies.
        soundPath = sox("from/take.wav", "2 sine 441 vol 0.5");
    }

    std::string soundPath;
};

// Collects separation times in list order, so comparisons also check the order.
std::vector<double> servicesTimesOf(QFList* separations)
{
    std::vector<double> times;
    for (int32_t i = 0; i < separations->getCount(); i++)
        times.push_back(static_cast<TRRawNoteSeparation*>(separations->getObjectAtIndex(i))->getTime());
    return times;
}

} // namespace

TEST_F(TRSourceWaveServicesTest, RangesGiveCopiesOfTheSeparationsThere)
{
    TRSourceWave* wave = detectedWave(pathAt(soundPath), 0);
    // Percussive separations sit 0.0625 s after the melodic ones (0.1875, 0.5625, 0.9375) and get
    // onsets 0.875, 0.5 and 0.125.
    for (const double time : { 0.125, 0.5, 0.875 }) {
        wave->getMelodicSeparations()->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(time, 0.5f, 0));
        auto* percussive = TRRawNoteSeparation::createWithTimeStrengthAndKind(time + 0.0625, 0.7f, 0);
        percussive->setOnsetTime(1.0 - time);
        wave->getPercussiveSeparations()->addObject(percussive);
    }
    QFList* melodic = wave->getSeparationsInRange(0.2, 0.875);
    // The range keeps its upper end: 0.875 is included, and 0.125 lies below 0.2.
    EXPECT_EQ(servicesTimesOf(melodic), (std::vector<double> { 0.5, 0.875 }));
    // Index 1 of the wave's list holds the same time as the result's first entry, but it is a
    // different object.
    EXPECT_NE(melodic->getObjectAtIndex(0), wave->getMelodicSeparations()->getObjectAtIndex(1)) << "a copy";
    EXPECT_EQ(servicesTimesOf(wave->getPercussiveSeparationsInRange(0.0, 0.2)), (std::vector<double> { 0.1875 }));
    EXPECT_EQ(wave->getSeparationsInRange(2.0, 3.0)->getCount(), 0);

    // By onset, which runs backwards here: every separation is looked at.
    QFList* byOnset = wave->getPosValuesFromValuesInRange(0.0, 0.6, wave->getPercussiveSeparations());
    ASSERT_EQ(byOnset->getCount(), 2);
    EXPECT_DOUBLE_EQ(static_cast<WBPosValue*>(byOnset->getObjectAtIndex(0))->getPosition(), 0.5);
    EXPECT_DOUBLE_EQ(static_cast<WBPosValue*>(byOnset->getObjectAtIndex(1))->getPosition(), 0.125);
    EXPECT_FLOAT_EQ(static_cast<float>(static_cast<WBPosValue*>(byOnset->getObjectAtIndex(1))->getValue()), 0.7f);
    // A null list gives an empty result rather than nothing.
    EXPECT_EQ(wave->getPosValuesFromValuesInRange(0.0, 1.0, nullptr)->getCount(), 0);
}

TEST_F(TRSourceWaveServicesTest, FramesForTimesStayWithinTheCurves)
{
    TRSourceWave* wave = detectedWave(pathAt(soundPath), 0);
    // Two seconds give 882 frames, 441 per second.
    ASSERT_EQ(wave->getFrameCount(), 882);
    const struct {
        double seconds;
        int32_t frame;
    } cases[] = { { 0.0, 0 }, { 0.5, 221 }, { 0.1, 44 }, { -1.0, 0 }, { 1e300, 882 },
                  { std::numeric_limits<double>::quiet_NaN(), 0 }, { -std::numeric_limits<double>::infinity(), 0 } };
    for (const auto& row : cases)
        EXPECT_EQ(wave->getFrameForTime(row.seconds), row.frame) << row.seconds;

    float* auxiliary = wave->getAuxiliaryCurveFloats();
    ASSERT_NE(auxiliary, nullptr);
    // Index 882 is valid, so the curve holds frame count + 1 values. The bytes are unlocked before
    // the curve is read back.
    auxiliary[882] = 3.0f;
    wave->getAuxiliaryCurve()->unlockBytes();
    EXPECT_FLOAT_EQ(floatsOf(wave->getAuxiliaryCurve())[882], 3.0f);
    // A wave without a sound file has no auxiliary curve.
    EXPECT_EQ(QFAutorelease(QFNew<TRSourceWave>())->getAuxiliaryCurveFloats(), nullptr);

    wave->setDurationForExport(2.5);
    EXPECT_DOUBLE_EQ(wave->getDuration(), 2.5);
    // 2.5 s gives 1102 frames, and the curves grow to 1103 values to match.
    EXPECT_EQ(wave->getFrameCount(), 1102);
    EXPECT_EQ(floatsOf(wave->getPeriodCurve()).size(), 1103u);
    EXPECT_EQ(floatsOf(wave->getPitchWeightCurve()).size(), 1103u);
}

TEST_F(TRSourceWaveServicesTest, AnEditedDefinitionTakesCopiesOfWhatItIsGivenAndIsWritten)
{
    TRSourceWave* wave = detectedWave(pathAt(soundPath), 0);
    // The other wave supplies the notes that are handed over.
    TRSourceWave* other = detectedWave(pathAt(soundPath), 2);
    QFScopedRelease<TRTimeTrack> track(QFNew<TRTimeTrack>());
    track->setTempoOfBarDefinition(track->getFirstDefinition(), 90.0, true);
    QFScopedRelease<WBToneScale> scale(QFNew<WBToneScale>()->setNotesPerOctave(19));
    TRPlayAlgorithmParams* params = TRPlayAlgorithmParams::createStandardPreset();

    // It returns true and writes the definition file next to the sound file.
    ASSERT_TRUE(wave->storeEditedDefinition(params, scale.get(), track.get(), false, other->getNotes()));
    EXPECT_TRUE(std::filesystem::exists(soundPath + ".trd"));
    ASSERT_EQ(wave->getNotes()->getCount(), 2);
    for (int32_t i = 0; i < 2; i++) {
        auto* note = static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(i));
        // The notes are copies, not the other wave's objects, and each copy points back to this
        // wave.
        EXPECT_NE(note, other->getNotes()->getObjectAtIndex(i));
        EXPECT_EQ(note->getSourceWave(), wave);
        EXPECT_FLOAT_EQ(note->getTimeHandleStartControlRatio(), 0.3f);
    }
    // The handles run from anchor to anchor.
    auto* first = static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(0));
    // The first handle ends at 1.05, where the second note's anchor lies.
    EXPECT_DOUBLE_EQ(first->getTimeHandle()->getBezierSegment()->getEndPoint().y, 1.05);
    // The scale and the parameters are also copies; the tempo of 90 is carried over.
    EXPECT_NE(wave->getToneScale(), scale.get());
    EXPECT_EQ(wave->getToneScale()->getNotesPerOctave(), 19);
    EXPECT_NE(wave->getPlayAlgorithmParams(), params);
    EXPECT_DOUBLE_EQ(wave->getTimeTrack()->getFirstDefinition()->getTempo(), 90.0);
    // A stored edited definition marks the notes as having no tonal meaning and clears the
    // checking flag.
    EXPECT_EQ(wave->getDetectSoundfileParameters()->notesHaveTonalMeaning(), TRDetectSoundfileParameters::kNo);
    EXPECT_FALSE(wave->hasTonalNotes());
    EXPECT_FALSE(wave->getDetectSoundfileParameters()->needsChecking());

    auto* unsaved = QFAutorelease(QFNew<TRSourceWave>());
    // A wave without a sound file refuses, and it takes none of the notes.
    EXPECT_FALSE(unsaved->storeEditedDefinition(params, scale.get(), track.get(), true, other->getNotes()));
    EXPECT_EQ(unsaved->getNotes()->getCount(), 0);
}

TEST_F(TRSourceWaveServicesTest, CopyingTheSoundFileKeepsEverythingThatWasThere)
{
    struct Case {
        const char* name;
        bool definition;       // the wave has a definition file
        const char* occupant;  // what lies in the target folder beforehand: "", "file" or "definition folder"
        bool copied;
        const char* newName;
    };
    const Case cases[] = {
        { "plain", true, "", true, "take.wav" },
        { "no definition", false, "", true, "take.wav" },
        { "name taken", true, "file", true, "take.1.wav" },
        { "folder at the definition's place", true, "definition folder", false, "" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case gets its own target folder, so earlier copies do not change the later ones.
        const std::string target = folder / (std::string("to/") + row.name);
        std::filesystem::create_directories(target);
        // The source definition is removed first because every case shares soundPath.
        std::filesystem::remove(soundPath + ".trd");
        if (row.definition)
            writeWholeFile(soundPath + ".trd", "definition");
        if (std::string(row.occupant) == "file")
            writeWholeFile(target + "/take.wav", "someone else's");
        if (std::string(row.occupant) == "definition folder") {
            // A folder where the copy's definition would go blocks the whole copy, and its
            // contents survive.
            std::filesystem::create_directories(target + "/take.wav.trd");
            writeWholeFile(target + "/take.wav.trd/inside", "kept");
        }

        TRSourceWave* wave = detectedWave(pathAt(soundPath), 1);
        float before = 0.0f, right = 0.0f;
        // A sample at 0.3 s is read before the copy so it can be compared afterwards.
        wave->getSampleAtTime(0.3, &before, &right);
        EXPECT_EQ(wave->copySoundFileToDirectory(pathAt(target)), row.copied);
        ASSERT_NE(wave->getSoundFile(), nullptr);
        // The sound file and its 88200 samples stay loaded whether or not the copy happens.
        EXPECT_EQ(wave->getSampleCount(), 88200);
        if (row.copied) {
            const std::string copy = target + "/" + row.newName;
            // After a copy, both the stored path and the cached path name the new file.
            EXPECT_EQ(textOf(wave->getSoundFilePath()->getPosixPath()), copy);
            EXPECT_EQ(textOf(wave->getPosixPathCache()), copy);
            EXPECT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(soundPath));
            EXPECT_EQ(std::filesystem::exists(copy + ".trd"), row.definition);
            if (row.definition) {
                EXPECT_EQ(readWholeFile(copy + ".trd"), "definition");
            }
        } else {
            // A blocked copy leaves the wave on its original path.
            EXPECT_EQ(textOf(wave->getSoundFilePath()->getPosixPath()), soundPath);
            EXPECT_FALSE(std::filesystem::exists(target + "/take.wav"));
            EXPECT_EQ(readWholeFile(target + "/take.wav.trd/inside"), "kept");
        }
        if (std::string(row.occupant) == "file") {
            EXPECT_EQ(readWholeFile(target + "/take.wav"), "someone else's");
        }
        // Copying never moves or deletes the source.
        EXPECT_TRUE(std::filesystem::exists(soundPath));
        // The wave still reads samples from whichever file it plays.
        float after = 0.0f;
        wave->getSampleAtTime(0.3, &after, &right);
        EXPECT_EQ(after, before);
        EXPECT_NE(after, 0.0f);
    }
}

TEST_F(TRSourceWaveServicesTest, SegmentsPlayFromWhicheverFileTheWaveKeeps)
{
    // Each pass runs once with a copy that succeeds and once with one blocked by a folder at
    // take.wav.trd.
    for (const bool blocked : { false, true }) {
        SCOPED_TRACE(blocked ? "blocked" : "copied");
        const std::string target = folder / (blocked ? "to/blocked" : "to/open");
        std::filesystem::create_directories(target);
        writeWholeFile(soundPath + ".trd", "definition");
        if (blocked)
            std::filesystem::create_directories(target + "/take.wav.trd");
        TRSourceWave* wave = detectedWave(pathAt(soundPath), 1);
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        segment->_setSourceWave(wave);
        // Marking the segment changed makes it fetch a play struct with a sound file client for
        // the wave's file.
        segment->markAsChanged();
        ASSERT_NE(segment->getPlaySegStruct()->getSoundFileClient(), nullptr);
        EXPECT_EQ(wave->copySoundFileToDirectory(pathAt(target)), !blocked);
        QFSoundFileClient* client = segment->getPlaySegStruct()->getSoundFileClient();
        ASSERT_NE(client, nullptr);
        // Whether the copy happened or not, the segment's client plays the same sound file the
        // wave now holds.
        EXPECT_EQ(client->getSoundFile(), wave->getSoundFile());
    }
}

// The preferences live where the process says once.
class TRSourceWaveRecordingFolderInOwnProcess : public TRSourceWaveServicesTest { };

TEST_F(TRSourceWaveRecordingFolderInOwnProcess, TheRecordingFolderIsComparedWithTheSoundFilesFolder)
{
    QFScratchFolder settings;
    // The preferences file sits in a scratch folder before the default preferences are first
    // fetched.
    QFPreferences::setFilePath(pathAt(settings / "engine.plist"));
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    ASSERT_NE(preferences, nullptr);
    TRSourceWave* wave = detectedWave(pathAt(soundPath), 0);
    // Before the key is set, the wave is not reported as inside the recording folder.
    EXPECT_FALSE(wave->isInDefaultRecordingDirectory());
    const struct {
        std::string folder;
        bool inside;
    } cases[] = { { folder / "from", true }, { folder / "from/", true }, { folder / "to", false }, { folder.path(), false }, { "", false } };
    for (const auto& row : cases) {
        preferences->setObjectForKey(QFString::createWithCString(row.folder.c_str()), QFSTR("TRDefaultRecordingDirectory"));
        EXPECT_EQ(wave->isInDefaultRecordingDirectory(), row.inside) << row.folder;
    }
}

} // namespace FENNIC_TEST_UNIT
