// Detection parameter sets: the presets, copies, note-number limits, the accessors the
// preference panel binds to, the archive of every version, and the sets made for a sound file.
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"

#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/UserInterface/Application/TRPreferences.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValueConversion.h"
#include "Time/WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

using Params = TRDetectSoundfileParameters;

std::string titleOf(Params* params)
{
    // A missing title reads as the empty string.
    return params->getTitle() ? params->getTitle()->getCString() : "";
}

/** The values that every preset sets, in one comparable record. */
struct PresetValues {
    int32_t lowStep, highStep;
    float separationPeak, sensitivity, silence, slope;
    int32_t tonal, eventBased, adapt, margins, separationMode;

    // The defaulted equality compares every member in the order declared.
    bool operator==(const PresetValues&) const = default;
};

PresetValues presetValuesOf(Params* p)
{
    // Automatic limits have no step; -1 stands for them.
    const int32_t low = p->getLowPitchLimit() < 0.0f ? -1 : p->getLowPitchLimitNoteNumber();
    // For the automatic preset both limits are negative, so both read as -1.
    const int32_t high = p->getHighPitchLimit() < 0.0f ? -1 : p->getHighPitchLimitNoteNumber();
    return PresetValues { low, high, p->getSeparationPeakLimit(), p->getPitchDetectionSensitivity(), p->getSilenceNoteLimit(),
                          p->getMaxSlopeForPitchTransition(), p->notesHaveTonalMeaning(), p->wantsEventBasedPlayAlgorithm(),
                          p->shouldAdaptPitchTransition(), p->shouldSetMargins(), p->getNoteSeparationMode() };
}

class TRDetectSoundfileParametersTest : public testing::Test {
protected:
    // Each test starts after one set has been asked for its class description.
    void SetUp() override { QFAutorelease(QFNew<Params>())->getClassDescription(); }
    // The shared preferences outlive the tests, so a set selected by selectNameTempo is cleared
    // after each one.
    void TearDown() override { TRPreferences::getSharedPreferences()->setSelectedDetectParameterSet(nullptr); }

    // Gives nullptr when the unarchiver refuses the data or its root is not a detection parameter
    // set.
    Params* decode(QFData* archive) { return dynamic_cast<Params*>(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(archive)); }
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }

    /** An archive of the version as it was written, without a title. */
    QFData* oldArchive(int32_t version, bool melodicFlag, bool separateFlag, float separationPeak, float silence, double tempo)
    {
        return handWrittenArchive({ { "TRDetectSoundfileParameters", version } }, { 1 }, [&](QFTypedStream* s) {
            // Nine floats, the third and fourth being the separation peak and the silence limit
            // under test.
            for (float value : { 20.0f, 2000.0f, separationPeak, silence, 0.7f, 0.35f, 0.25f, 0.15f, 0.05f })
                s->writeFloat(value);
            writeFlags(s, { true });
            // Only versions up to 3 carry the two flags from which the separation mode is chosen,
            // this one and the separate flag below.
            if (version <= 3)
                writeFlags(s, { melodicFlag });
            writeFlags(s, { true, false });
            if (version <= 3)
                writeFlags(s, { true, separateFlag });
            writeFlags(s, { false, true, false });
            // The tempo is written from version 1 on; version 0 leaves the default.
            if (version > 0)
                s->writeDouble(tempo);
            if (version > 1)
                s->writeInt(0); // no title
            // From version 3 on, a float that is read back as the maximum slope, 0.5.
            if (version > 2)
                s->writeFloat(0.5f);
            // Version 4 adds three ints, among them the separation and tempo definition modes,
            // which the test reads back as 2 and 1.
            if (version > 3) {
                s->writeInt(2);
                s->writeInt(1);
                s->writeInt(7);
            }
        });
    }

    /** A set with the tempo taken from file names, selected in the preferences. */
    Params* selectNameTempo(int32_t digitOffset)
    {
        auto* selected = QFAutorelease(QFNew<Params>());
        selected->setTitle(QFSTR("From names"));
        selected->setTempoDefinitionMode(Params::kTempoFromFileName);
        selected->setTempoFromNameDigitOffset(digitOffset);
        // The selected set is what createForSoundFile starts from.
        TRPreferences::getSharedPreferences()->setSelectedDetectParameterSet(selected);
        return selected;
    }
};

} // namespace

TEST_F(TRDetectSoundfileParametersTest, EachPresetSetsItsValuesAndDropsTempoMapAndToneScale)
{
    struct Case {
        const char* title;
        void (Params::*apply)();
        PresetValues values;
    };
    // 2 in the flag fields is kAutomatic; -1 marks the automatic pitch limits, sensitivity,
    // silence limit and separation mode.
    const Case cases[] {
        { "Melodic", &Params::setMelodicPreset, { 12, 108, 1.0f, 0.4f, 0.02f, 1.0f, 1, 0, 1, 1, 0 } },
        { "Percussive", &Params::setPercussivePreset, { 12, 84, 1.0f, 1.0f, 0.02f, 1.0f, 0, 1, 0, 1, 1 } },
        { "Polyphonic", &Params::setPolyphonicPreset, { 12, 84, 1.0f, 1.0f, 0.02f, 1.0f, 0, 1, 0, 1, 2 } },
        { "TRAutomaticSoundfileParameters", &Params::setAutomaticPreset, { -1, -1, -1.0f, -1.0f, -1.0f, 1.0f, 2, 2, 2, 2, -1 } },
    };
    for (const Case& c : cases) {
        auto* params = QFAutorelease(QFNew<Params>());
        // Values that no preset sets are filled in first, so the checks below show each preset
        // putting them back to their defaults.
        params->setTempoMap(QFAutorelease(QFNew<TRTimeTrack>()));
        params->setToneScale(WBToneScale::getDefaultToneScale());
        params->setTimeOffset(true, 2.5);
        params->setForwardHandleRatio(0.9f);
        params->setUserDefinedTempo(77.0);
        params->setTempoDefinitionMode(Params::kDetectedTempo);
        (params->*c.apply)();
        EXPECT_EQ(presetValuesOf(params), c.values) << c.title;
        // The automatic preset's title stays its key, untranslated, in every locale.
        EXPECT_EQ(titleOf(params), c.title);
        EXPECT_EQ(params->getTempoMap(), nullptr) << c.title;
        EXPECT_EQ(params->getToneScale(), nullptr) << c.title;
        EXPECT_FALSE(params->hasTimeOffset()) << c.title;
        EXPECT_EQ(params->getTimeOffset(), 0.0) << c.title;
        EXPECT_FALSE(params->shouldSetTempoZeroToSoundZero()) << c.title;
        EXPECT_TRUE(params->needsChecking()) << c.title;
        EXPECT_EQ(params->getTempoDefinitionMode(), Params::kTempoFromSoundFile) << c.title;
        EXPECT_EQ(params->getTempoFromNameDigitOffset(), 1) << c.title;
        EXPECT_EQ(params->getUserDefinedTempo(), 120.0) << c.title;
        EXPECT_EQ(params->getForwardHandleRatio(), 0.3f) << c.title;
        EXPECT_EQ(params->getBackwardHandleRatio(), 0.2f) << c.title;
        EXPECT_EQ(params->getForwardHandleLimit(), 0.2f) << c.title;
        EXPECT_EQ(params->getBackwardHandleLimit(), 0.1f) << c.title;
    }
    // A new set is melodic; the limits are the frequencies of their steps.
    auto* fresh = QFAutorelease(QFNew<Params>());
    EXPECT_EQ(titleOf(fresh), "Melodic");
    // Step 12 gives 16.35 Hz and step 108 gives 4186 Hz.
    EXPECT_NEAR(fresh->getLowPitchLimit(), 16.35f, 0.01f);
    EXPECT_NEAR(fresh->getHighPitchLimit(), 4186.0f, 0.1f);
    fresh->setPercussivePreset();
    // The percussive high limit, step 84, gives 1046.5 Hz.
    EXPECT_NEAR(fresh->getHighPitchLimit(), 1046.5f, 0.05f);
}

TEST_F(TRDetectSoundfileParametersTest, CopyValuesTakesEverythingAndRetainsTheObjects)
{
    auto* from = QFAutorelease(QFNew<Params>());
    from->setAutomaticPreset();
    from->setTitle(QFSTR("Mine"));
    auto* tempoMap = QFAutorelease(QFNew<TRTimeTrack>());
    from->setTempoMap(tempoMap);
    from->setToneScale(WBToneScale::getDefaultToneScale());
    from->setTimeOffset(true, -1.25);
    from->setUserDefinedTempo(93.0);
    from->setTempoDefinitionMode(Params::kTempoFromFileName);
    from->setTempoFromNameDigitOffset(4);
    from->setShouldSetTempoZeroToSoundZero(true);
    from->setNeedsChecking(false);
    from->setBackwardHandleLimit(0.4f);
    from->setPitchDetectionSensitivity(0.8f);

    auto* to = QFAutorelease(QFNew<Params>());
    // Counted before the copy: copyValues must add exactly one retain on the tempo map.
    const int32_t retains = tempoMap->getRetainCount();
    to->copyValues(from);
    EXPECT_EQ(presetValuesOf(to), presetValuesOf(from));
    EXPECT_EQ(titleOf(to), "Mine");
    EXPECT_EQ(to->getTempoMap(), tempoMap);
    EXPECT_EQ(tempoMap->getRetainCount(), retains + 1);
    EXPECT_EQ(to->getToneScale(), WBToneScale::getDefaultToneScale());
    EXPECT_TRUE(to->hasTimeOffset());
    EXPECT_EQ(to->getTimeOffset(), -1.25);
    EXPECT_EQ(to->getUserDefinedTempo(), 93.0);
    EXPECT_EQ(to->getTempoDefinitionMode(), Params::kTempoFromFileName);
    EXPECT_EQ(to->getTempoFromNameDigitOffset(), 4);
    EXPECT_TRUE(to->shouldSetTempoZeroToSoundZero());
    EXPECT_FALSE(to->needsChecking());
    EXPECT_EQ(to->getBackwardHandleLimit(), 0.4f);
    EXPECT_EQ(to->getPitchDetectionSensitivity(), 0.8f);
}

TEST_F(TRDetectSoundfileParametersTest, NoteNumberLimitsPushEachOtherApart)
{
    auto* params = QFAutorelease(QFNew<Params>());
    EXPECT_EQ(params->getLowPitchLimitNoteNumber(), 12);
    EXPECT_EQ(params->getHighPitchLimitNoteNumber(), 108);
    params->setLowPitchLimitNoteNumber(40);
    EXPECT_EQ(params->getLowPitchLimitNoteNumber(), 40);
    EXPECT_EQ(params->getHighPitchLimitNoteNumber(), 108);
    // Above the high limit: the high limit follows one step above.
    params->setLowPitchLimitNoteNumber(110);
    EXPECT_EQ(params->getLowPitchLimitNoteNumber(), 110);
    EXPECT_EQ(params->getHighPitchLimitNoteNumber(), 111);
    // And the mirror.
    params->setHighPitchLimitNoteNumber(30);
    // 30 lies below the low limit of 110, so the low limit becomes 29.
    EXPECT_EQ(params->getHighPitchLimitNoteNumber(), 30);
    EXPECT_EQ(params->getLowPitchLimitNoteNumber(), 29);
    // Equal limits are left as they are.
    params->setLowPitchLimitNoteNumber(30);
    EXPECT_EQ(params->getHighPitchLimitNoteNumber(), 30);
    // The frequency is the step's, through the engine's cents conversion.
    params->setLowPitchLimitNoteNumber(69);
    // Step 69 is 440 Hz.
    EXPECT_NEAR(params->getLowPitchLimit(), 440.0f, 0.01f);
}

TEST_F(TRDetectSoundfileParametersTest, ThePreferencePanelReadsAndWritesByName)
{
    auto* params = QFAutorelease(QFNew<Params>());
    // The values come back boxed and are read through the conversion helpers.
    EXPECT_FLOAT_EQ(QFGetFloatFromObject(params->getValueForKey(QFSTR("silenceNoteLimit"))), 0.02f);
    EXPECT_EQ(QFGetIntFromObject(params->getValueForKey(QFSTR("notesHaveTonalMeaning"))), 1);
    EXPECT_EQ(QFGetIntFromObject(params->getValueForKey(QFSTR("highPitchLimitNoteNumber"))), 108);
    EXPECT_EQ(params->getValueForKey(QFSTR("title")), params->getTitle());

    params->setValueForKey(QFNumber::createWithInt(2), QFSTR("wantsEventBasedPlayAlgorithm"));
    // Writing 2 through the key stores kAutomatic.
    EXPECT_EQ(params->wantsEventBasedPlayAlgorithm(), Params::kAutomatic);
    params->setValueForKey(QFNumber::createWithDouble(88.0), QFSTR("userDefinedTempo"));
    EXPECT_EQ(params->getUserDefinedTempo(), 88.0);
    params->setValueForKey(QFSTR("Live"), QFSTR("title"));
    EXPECT_EQ(titleOf(params), "Live");
    // A member registered without accessors is read straight from its variable.
    EXPECT_EQ(QFGetIntFromObject(params->getValueForKey(QFSTR("tempoFromNameDigitOffset"))), 1);
    // The separation peak limit is registered as an attribute, the detection sensitivity is not.
    EXPECT_NE(params->getClassDescription()->getAttributeForKey(QFSTR("separationPeakLimit")), nullptr);
    EXPECT_EQ(params->getClassDescription()->getAttributeForKey(QFSTR("pitchDetectionSensitivity")), nullptr);

    QFMethodInvocation::createWithTarget(params, "setLowPitchLimitNoteNumber", "vi", 115)->invoke();
    // A step of 115 pushes the high limit to 116, as the direct setter does.
    EXPECT_EQ(params->getHighPitchLimitNoteNumber(), 116);
    QFMethodInvocation::createWithTarget(params, "setShouldAdaptPitchTransition", "vi", 7)->invoke();
    // The value 7 is stored as kAutomatic.
    EXPECT_EQ(params->shouldAdaptPitchTransition(), Params::kAutomatic);
    QFMethodInvocation::createWithTarget(params, "setForwardHandleLimit", "vf", 0.5f)->invoke();
    EXPECT_EQ(params->getForwardHandleLimit(), 0.5f);
    EXPECT_TRUE(params->respondsToSelector("setNeedsChecking"));
    // The setter is registered for invocation by name; this getter is not.
    EXPECT_FALSE(params->respondsToSelector("getForwardHandleLimit"));
}

TEST_F(TRDetectSoundfileParametersTest, AnArchiveKeepsEveryArchivedValue)
{
    auto* params = QFAutorelease(QFNew<Params>());
    params->setPolyphonicPreset();
    params->setTitle(QFSTR("Choir"));
    params->setSilenceNoteLimit(0.05f);
    params->setUserDefinedTempo(101.0);
    params->setMaxSlopeForPitchTransition(0.75f);
    params->setTempoDefinitionMode(Params::kTempoFromFileName);
    params->setTempoFromNameDigitOffset(3);
    params->setNeedsChecking(false);
    params->setBackwardHandleRatio(0.45f);
    // Set although it is not archived, so the decoded set can show it dropped.
    params->setTimeOffset(true, 3.0);
    Params* decoded = decode(encode(params));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(presetValuesOf(decoded), presetValuesOf(params));
    EXPECT_EQ(titleOf(decoded), "Choir");
    EXPECT_EQ(decoded->getUserDefinedTempo(), 101.0);
    EXPECT_EQ(decoded->getMaxSlopeForPitchTransition(), 0.75f);
    EXPECT_EQ(decoded->getTempoDefinitionMode(), Params::kTempoFromFileName);
    EXPECT_EQ(decoded->getTempoFromNameDigitOffset(), 3);
    EXPECT_FALSE(decoded->needsChecking());
    EXPECT_EQ(decoded->getBackwardHandleRatio(), 0.45f);
    // The time offset is not archived.
    EXPECT_FALSE(decoded->hasTimeOffset());
}

TEST_F(TRDetectSoundfileParametersTest, OlderArchivesChooseTheSeparationModeFromTwoFlagsAndAreHeldToLimits)
{
    struct Case {
        int32_t version;
        bool melodicFlag, separateFlag;
        int32_t mode;
    };
    // For version 3, both flags give mode 0, separate without melodic gives 1, and no separate
    // flag gives 3 whatever the melodic flag; version 4 reads its mode, 2, from an int.
    const Case cases[] { { 3, true, true, 0 }, { 3, false, true, 1 }, { 3, true, false, 3 }, { 3, false, false, 3 }, { 4, false, false, 2 } };
    for (const Case& c : cases) {
        Params* decoded = decode(oldArchive(c.version, c.melodicFlag, c.separateFlag, 1.5f, 0.03f, 90.0));
        ASSERT_NE(decoded, nullptr) << c.version;
        EXPECT_EQ(decoded->getNoteSeparationMode(), c.mode) << c.version << c.melodicFlag << c.separateFlag;
        // Only version 4 carries a tempo definition mode, 1; older versions read 0.
        EXPECT_EQ(decoded->getTempoDefinitionMode(), c.version > 3 ? 1 : 0);
        EXPECT_EQ(decoded->getSeparationPeakLimit(), 1.5f);
        EXPECT_EQ(decoded->getSilenceNoteLimit(), 0.03f);
        EXPECT_EQ(decoded->getUserDefinedTempo(), 90.0);
        EXPECT_EQ(decoded->getMaxSlopeForPitchTransition(), 0.5f);
        EXPECT_EQ(decoded->getBackwardHandleLimit(), 0.05f);
        EXPECT_EQ(decoded->notesHaveTonalMeaning(), 1);
        EXPECT_EQ(decoded->wantsEventBasedPlayAlgorithm(), 1);
        EXPECT_EQ(decoded->shouldAdaptPitchTransition(), 0);
        EXPECT_FALSE(decoded->shouldSetMargins());
        EXPECT_TRUE(decoded->shouldSetTempoZeroToSoundZero());
        EXPECT_FALSE(decoded->needsChecking());
    }
    struct Limit {
        float separationPeak, silence;
        double tempo;
        float readPeak, readSilence;
        double readTempo;
    };
    // The separation peak is held to 0 to 2, a silence limit of 0.95 is replaced by 0.02 while 0.9
    // and -1.0 stay, and tempos below 15 are replaced by 120.
    const Limit limits[] {
        { 3.0f, 0.95f, 0.0, 2.0f, 0.02f, 120.0 },
        { -0.5f, 0.9f, 14.9, 0.0f, 0.9f, 120.0 },
        { 2.0f, -1.0f, 15.0, 2.0f, -1.0f, 15.0 },
    };
    for (const Limit& l : limits) {
        Params* decoded = decode(oldArchive(4, true, true, l.separationPeak, l.silence, l.tempo));
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->getSeparationPeakLimit(), l.readPeak) << l.separationPeak;
        EXPECT_EQ(decoded->getSilenceNoteLimit(), l.readSilence) << l.silence;
        EXPECT_EQ(decoded->getUserDefinedTempo(), l.readTempo) << l.tempo;
    }
    // Version 0 has no tempo, version 2 no slope: the defaults stand.
    Params* first = decode(oldArchive(0, true, true, 1.0f, 0.02f, 0.0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getUserDefinedTempo(), 120.0);
    EXPECT_EQ(first->getMaxSlopeForPitchTransition(), 1.0f);
    EXPECT_EQ(first->getNoteSeparationMode(), 0);
    // A limit that is not a number refuses the archive.
    EXPECT_EQ(decode(oldArchive(4, true, true, std::nanf(""), 0.02f, 120.0)), nullptr);
    EXPECT_EQ(decode(oldArchive(4, true, true, 1.0f, 0.02f, std::numeric_limits<double>::infinity())), nullptr);
}

TEST_F(TRDetectSoundfileParametersTest, ASoundFileStartsFromTheSelectedSetOrTheAutomaticOne)
{
    // With no set selected, the sound file gets the automatic set, whose tempo comes from the
    // sound file, so the 96 in the name is not used.
    Params* automatic = Params::createForSoundFile(QFFilePath::createWithPosixPath(QFSTR("/audio/Groove 96bpm.wav")));
    EXPECT_EQ(titleOf(automatic), "TRAutomaticSoundfileParameters");
    EXPECT_EQ(automatic->getTempoDefinitionMode(), Params::kTempoFromSoundFile);
    EXPECT_EQ(automatic->notesHaveTonalMeaning(), Params::kAutomatic);

    Params* selected = selectNameTempo(1);
    selected->setSilenceNoteLimit(0.07f);
    Params* made = Params::createForSoundFile(nullptr);
    // The sound file gets a new set holding the selected set's values, not the selected set
    // itself.
    EXPECT_NE(made, selected);
    EXPECT_EQ(titleOf(made), "From names");
    EXPECT_EQ(made->getSilenceNoteLimit(), 0.07f);
    // Without a file name the tempo mode stays as selected.
    EXPECT_EQ(made->getTempoDefinitionMode(), Params::kTempoFromFileName);
}

TEST_F(TRDetectSoundfileParametersTest, TheTempoDigitsOfAFileNameAreReadSaturating)
{
    struct Case {
        const char* path;
        int32_t digitOffset;
        int32_t mode;
        double tempo;
    };
    // Tempos from 15 to 960 are taken; others, runs of digits too long, digits only in a folder
    // name, or no digits past the offset leave the detected tempo and 120. In "Groove 96bpm
    // 120.wav", offset 8 lands on the 9 of 96, offset 9 on its 6, which gives 6, too small, and
    // offset 10 lies past it, so the next digits are 120. Offset 0 and the least int32 both read
    // 80 from the name's start.
    const Case cases[] {
        { "/audio/Groove 96bpm.wav", 1, Params::kUserDefinedTempo, 96.0 },
        { "/audio/Take 7.wav", 1, Params::kDetectedTempo, 120.0 },
        { "/audio/123456789012345678901234567890.wav", 1, Params::kDetectedTempo, 120.0 },
        { "/audio/Loop 99999999999.wav", 1, Params::kDetectedTempo, 120.0 },
        { "/beats 140/Loop.wav", 1, Params::kDetectedTempo, 120.0 },
        { "Loop 960.wav", 1, Params::kUserDefinedTempo, 960.0 },
        { "Loop 961.wav", 1, Params::kDetectedTempo, 120.0 },
        { "Loop 15.wav", 1, Params::kUserDefinedTempo, 15.0 },
        { "Loop 14.wav", 1, Params::kDetectedTempo, 120.0 },
        { "/audio/Groove 96bpm 120.wav", 8, Params::kUserDefinedTempo, 96.0 },
        { "/audio/Groove 96bpm 120.wav", 9, Params::kDetectedTempo, 120.0 },
        { "/audio/Groove 96bpm 120.wav", 10, Params::kUserDefinedTempo, 120.0 },
        { "/audio/Groove 96bpm 120.wav", 100, Params::kDetectedTempo, 120.0 },
        { "/audio/80 Groove.wav", 0, Params::kUserDefinedTempo, 80.0 },
        { "/audio/80 Groove.wav", -2147483647 - 1, Params::kUserDefinedTempo, 80.0 },
    };
    for (const Case& c : cases) {
        // Each case selects a new set with its own digit offset.
        selectNameTempo(c.digitOffset);
        Params* made = Params::createForSoundFile(QFFilePath::createWithPosixPath(QFString::createWithCString(c.path)));
        EXPECT_EQ(made->getTempoDefinitionMode(), c.mode) << c.path << " " << c.digitOffset;
        EXPECT_EQ(made->getUserDefinedTempo(), c.tempo) << c.path << " " << c.digitOffset;
    }
}

// The preset titles are texts of the current locale, which is process-wide.
TEST(TRDetectSoundfileParametersInOwnProcess, PresetTitlesAreTranslatedExceptTheAutomaticOne)
{
    const char* buildDirectory = std::getenv("FENNIC_BUILD_DIR");
    // The locale file lies in the build folder, so without that folder the test is skipped.
    if (!buildDirectory)
        GTEST_SKIP() << "FENNIC_BUILD_DIR names the build folder; ctest sets it";
    const std::string path = std::string(buildDirectory) + "/resources/Locales.xml";
    QFAutoreleasePoolScope pool;
    ASSERT_NE(QFLocale::createLocalesWithContentsOfFile(QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()))), nullptr);
    // German titles for the three named presets.
    QFLocale::setCurrentLocale(QFLocale::getLocaleForLanguage(QFSTR("German")));
    auto* params = QFAutorelease(QFNew<Params>());
    EXPECT_EQ(titleOf(params), "Melodisch");
    params->setPercussivePreset();
    EXPECT_EQ(titleOf(params), "Perkussiv");
    params->setPolyphonicPreset();
    EXPECT_EQ(titleOf(params), "Polyphon");
    params->setAutomaticPreset();
    EXPECT_EQ(titleOf(params), "TRAutomaticSoundfileParameters");
    // English is set again before the melodic title is checked.
    QFLocale::setCurrentLocale(QFLocale::getLocaleForLanguage(QFSTR("English")));
    params->setMelodicPreset();
    EXPECT_EQ(titleOf(params), "Melodic");
}

} // namespace FENNIC_TEST_UNIT
