/*
 * Checks the play-algorithm parameter set: what a new set, the presets and the per-type sets hold;
 * which play routine each mix of modes and algorithm picks; that copies and archives keep every
 * member; and how archives of each stored version are read back. Members gathers every getter's
 * value in one struct, so a whole set is compared in one expectation and printed through describe
 * when it differs. Decoding goes through the fixture's encode and decode helpers, which wrap the
 * framework's archiver and unarchiver.
 */
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "Time/WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Every member, in declaration order, for comparing whole sets.
struct Members {
    // Fields follow the getters' order in membersOf, so positional initializer lists in the tests
    // line up with the class's members.
    int32_t playbackMode, timeMode, secondTimeMode, playAlgorithm, changeMask;
    float formantCorrection;
    int32_t periodMultiple;
    float stretchPositionRatio, stretchScalePow, overallDecayFactor, releaseRampTime;
    int32_t playVariant, fourierSize;
    float attackValue, formantResolution;

    // The defaulted comparison tests floats for exact equality, which holds because each expected
    // float is the same literal the code stores or the test writes.
    bool operator==(const Members&) const = default;
};

Members membersOf(TRPlayAlgorithmParams* p)
{
    return Members { p->getPlaybackMode(),         p->getTimeMode(),        p->getSecondTimeMode(),     p->getPlayAlgorithm(),
                     p->getChangeMask(),           p->getFormantCorrection(), p->getPeriodMultiple(),   p->getStretchPositionRatio(),
                     p->getStretchScalePow(),      p->getOverallDecayFactor(), p->getReleaseRampTime(), p->getPlayVariant(),
                     p->getFourierSize(),          p->getAttackValue(),     p->getFormantResolution() };
}

// Builds the failure message: the fifteen values in field order, separated by spaces, with floats
// in std::to_string's six-decimal form.
std::string describe(const Members& m)
{
    return std::to_string(m.playbackMode) + " " + std::to_string(m.timeMode) + " " + std::to_string(m.secondTimeMode) + " "
        + std::to_string(m.playAlgorithm) + " " + std::to_string(m.changeMask) + " " + std::to_string(m.formantCorrection) + " "
        + std::to_string(m.periodMultiple) + " " + std::to_string(m.stretchPositionRatio) + " " + std::to_string(m.stretchScalePow) + " "
        + std::to_string(m.overallDecayFactor) + " " + std::to_string(m.releaseRampTime) + " " + std::to_string(m.playVariant) + " "
        + std::to_string(m.fourierSize) + " " + std::to_string(m.attackValue) + " " + std::to_string(m.formantResolution);
}

// The float value a member holds when it has not been set, as the first test shows for a new set.
constexpr float kUnset = TRPlayAlgorithmParams::kUnsetFloat;

class TRPlayAlgorithmParamsTest : public testing::Test {
protected:
    // Asks a preset for its class description before each test, so the class has been described
    // before any archive naming it is decoded.
    void SetUp() override { TRPlayAlgorithmParams::createStandardPreset()->getClassDescription(); }

    TRPlayAlgorithmParams* decode(QFData* archive)
    {
        // The cast yields nullptr when decoding gives no root or a root of another class, which
        // the tests check with ASSERT_NE before reading members.
        return dynamic_cast<TRPlayAlgorithmParams*>(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(archive));
    }
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }
};

} // namespace

TEST_F(TRPlayAlgorithmParamsTest, ANewSetIsUnsetAndAnActionsPartialSetHasOnlyItsMember)
{
    auto* partial = QFAutorelease(QFNew<TRPlayAlgorithmParams>());
    // A fresh set holds zero in every int member and kUnset in every float member.
    EXPECT_EQ(membersOf(partial), (Members { 0, 0, 0, 0, 0, kUnset, 0, kUnset, kUnset, kUnset, kUnset, 0, 0, kUnset, kUnset }));
    // The unset marker must lie below kUnsetLimit, so a comparison against the limit can tell an
    // unset float from a set one.
    EXPECT_LT(partial->getAttackValue(), TRPlayAlgorithmParams::kUnsetLimit);
    // What the Fourier-size choice builds.
    partial->setFourierSize(4096);
    partial->setChangeMask(TRPlayAlgorithmParams::kPartialSetMask);
    // Setting the partial-set mask reads back as change mask 2, and only the Fourier size differs
    // from the unset set.
    EXPECT_EQ(membersOf(partial), (Members { 0, 0, 0, 0, 2, kUnset, 0, kUnset, kUnset, kUnset, kUnset, 0, 4096, kUnset, kUnset }));
}

TEST_F(TRPlayAlgorithmParamsTest, PresetsAndTypeSetsHoldTheirValues)
{
    struct Case {
        const char* what;
        TRPlayAlgorithmParams* params;
        Members members;
    };
    // Types 3, 4 and 13 give equal sets, and type -1 gives the same set as types 11 and 12. The
    // per-type sets use release ramp time 0.0, while all three presets use 0.1.
    const Case cases[] {
        { "standard", TRPlayAlgorithmParams::createStandardPreset(), { 1, 1, 1, 1, 0, 0.0f, 1, 0.5f, 0.0f, 0.0f, 0.1f, 2, 2048, 1.0f, 0.5f } },
        { "melodic", TRPlayAlgorithmParams::createMelodicPreset(), { 2, 2, 1, 1, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.1f, 2, 4096, 0.5f, 0.5f } },
        { "percussive", TRPlayAlgorithmParams::createPercussivePreset(), { 2, 1, 1, 1, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.1f, 2, 2048, 1.0f, 0.5f } },
        { "type 0", TRPlayAlgorithmParams::createForType(0), { 1, 2, 2, 1, 0, 0.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { "Time", TRPlayAlgorithmParams::createForType(1), { 2, 1, 1, 1, 0, 0.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { "type 2", TRPlayAlgorithmParams::createForType(2), { 2, 2, 2, 2, 0, 0.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { "type 3", TRPlayAlgorithmParams::createForType(3), { 2, 2, 2, 2, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { "type 4", TRPlayAlgorithmParams::createForType(4), { 2, 2, 2, 2, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { "Voice3", TRPlayAlgorithmParams::createForType(13), { 2, 2, 2, 2, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { "Voice1", TRPlayAlgorithmParams::createForType(11), { 2, 2, 2, 1, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { "Voice2", TRPlayAlgorithmParams::createForType(12), { 2, 2, 2, 1, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { "type -1", TRPlayAlgorithmParams::createForType(-1), { 2, 2, 2, 1, 0, 1.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(membersOf(c.params), c.members) << c.what << ": " << describe(membersOf(c.params));
}

TEST_F(TRPlayAlgorithmParamsTest, ThePlayRoutineFollowsModesAndAlgorithm)
{
    struct Case {
        int32_t playbackMode, timeMode, secondTimeMode, playAlgorithm, routine;
    };
    // Each row is playback mode, time mode, second time mode, algorithm and the expected routine.
    // Several mixes, such as playback mode 0 or 3, or algorithm 1 or 8 with time mode 3, lead to
    // routine 2.
    const Case cases[] {
        { 1, 0, 2, 5, 3 }, { 1, 2, 1, 2, 2 }, { 2, 1, 0, 5, 4 }, { 2, 2, 0, 2, 6 }, { 2, 2, 0, 1, 5 }, { 2, 3, 0, 5, 9 },
        { 2, 0, 0, 3, 7 }, { 2, 4, 0, 7, 11 }, { 2, 2, 0, 4, 8 }, { 2, 3, 0, 8, 2 }, { 2, 3, 0, 1, 2 }, { 0, 1, 1, 1, 2 },
        { 3, 2, 2, 2, 2 },
    };
    for (const Case& c : cases) {
        auto* params = QFAutorelease(QFNew<TRPlayAlgorithmParams>());
        params->setPlaybackMode(c.playbackMode);
        params->setTimeMode(c.timeMode);
        params->setSecondTimeMode(c.secondTimeMode);
        params->setPlayAlgorithm(c.playAlgorithm);
        EXPECT_EQ(params->getPlayRoutineIndex(), c.routine)
            << "mode " << c.playbackMode << " time " << c.timeMode << "/" << c.secondTimeMode << " algorithm " << c.playAlgorithm;
    }
    // The melodic preset (mode 2, time 2, second time 1, algorithm 1) gives 5, the same as the row
    // {2, 2, 0, 1}, so in that row the second time mode does not change the routine.
    EXPECT_EQ(TRPlayAlgorithmParams::createMelodicPreset()->getPlayRoutineIndex(), 5);
}

TEST_F(TRPlayAlgorithmParamsTest, CopiesAndArchivesKeepEveryMember)
{
    auto* params = QFAutorelease(QFNew<TRPlayAlgorithmParams>());
    // Every value differs from the new-set and preset values, so a member that is dropped or
    // swapped while copying or archiving shows up as a mismatch.
    const Members members { 2, 3, 4, 5, 2, 0.25f, 3, 0.75f, 1.5f, 0.125f, 0.2f, 7, 4096, 0.3f, 0.8f };
    params->setPlaybackMode(members.playbackMode);
    params->setTimeMode(members.timeMode);
    params->setSecondTimeMode(members.secondTimeMode);
    params->setPlayAlgorithm(members.playAlgorithm);
    params->setChangeMask(members.changeMask);
    params->setFormantCorrection(members.formantCorrection);
    params->setPeriodMultiple(members.periodMultiple);
    params->setStretchPositionRatio(members.stretchPositionRatio);
    params->setStretchScalePow(members.stretchScalePow);
    params->setOverallDecayFactor(members.overallDecayFactor);
    params->setReleaseRampTime(members.releaseRampTime);
    params->setPlayVariant(members.playVariant);
    params->setFourierSize(members.fourierSize);
    params->setAttackValue(members.attackValue);
    params->setFormantResolution(members.formantResolution);

    auto* copy = dynamic_cast<TRPlayAlgorithmParams*>(QFAutorelease(params->copy()));
    ASSERT_NE(copy, nullptr);
    // Changing the original after copying proves the copy holds its own Fourier size, not a value
    // shared with the original.
    params->setFourierSize(2048);
    EXPECT_EQ(membersOf(copy), members);

    // Restores the original's Fourier size so that the archive round trip is compared against the
    // same members.
    params->setFourierSize(4096);
    TRPlayAlgorithmParams* decoded = decode(encode(params));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(membersOf(decoded), members);
}

TEST_F(TRPlayAlgorithmParamsTest, ArchivesOfEveryVersionFillWhatTheyLack)
{
    // Each version as it was written: stored values 1 to 5 for the ints that every version has,
    // distinct values for the others, and the defaults where a version lacks them.
    struct Case {
        int32_t version;
        Members members;
    };
    // Defaults filled in for missing fields: period multiple 1, stretch position 0.5, stretch
    // scale and decay 0.0, release 0.0, variant 2, Fourier size 2048, attack 1.0, resolution 0.5.
    // In version 0 the second time mode equals the time mode, 2 here.
    const Case cases[] {
        { 0, { 1, 2, 2, 3, 2, 0.0f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { 1, { 1, 2, 6, 3, 2, 0.75f, 1, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { 2, { 1, 2, 6, 3, 2, 0.75f, 4, 0.5f, 0.0f, 0.0f, 0.0f, 2, 2048, 1.0f, 0.5f } },
        { 3, { 1, 2, 6, 3, 2, 0.75f, 4, 0.6f, 0.7f, 0.8f, 0.9f, 5, 2048, 1.0f, 0.5f } },
        { 4, { 1, 2, 6, 3, 2, 0.75f, 4, 0.6f, 0.7f, 0.8f, 0.9f, 5, 2048, 1.0f, 0.5f } },
        { 5, { 1, 2, 6, 3, 2, 0.75f, 4, 0.6f, 0.7f, 0.8f, 0.9f, 5, 4096, 0.4f, 0.5f } },
        { 6, { 1, 2, 6, 3, 2, 0.75f, 4, 0.6f, 0.7f, 0.8f, 0.9f, 5, 4096, 0.4f, 0.5f } },
        { 7, { 1, 2, 6, 3, 2, 0.75f, 4, 0.6f, 0.7f, 0.8f, 0.9f, 5, 4096, 0.4f, 0.35f } },
    };
    for (const Case& c : cases) {
        const int32_t v = c.version;
        // The writer follows the stored field order of version v, so each case checks that the
        // reader expects the same fields in the same order.
        QFData* archive = handWrittenArchive({ { "TRPlayAlgorithmParams", v } }, { 1 }, [v](QFTypedStream* stream) {
            stream->writeInt(1);
            stream->writeInt(2);
            // From version 1 the formant correction is a float. Version 0 stores an int switch in
            // its place, and switch 1 reads back as correction 0.0.
            if (v > 0)
                stream->writeFloat(0.75f);
            else
                stream->writeInt(1); // no formant correction
            stream->writeInt(3);
            stream->writeInt(2);
            // Versions before 6 store a float that matches no member; the reader must step over
            // it, and 123.0 appears nowhere in the expected members.
            if (v < 6)
                stream->writeFloat(123.0f);
            if (v >= 1)
                stream->writeInt(6);
            if (v >= 2)
                stream->writeInt(4);
            // Version 3 adds stretch position ratio, stretch scale power, overall decay factor and
            // release ramp time, then play variant. Version 4 adds no field in this layout.
            if (v >= 3) {
                for (float value : { 0.6f, 0.7f, 0.8f, 0.9f })
                    stream->writeFloat(value);
                stream->writeInt(5);
            }
            if (v >= 5) {
                stream->writeInt(4096);
                stream->writeFloat(0.4f);
            }
            // Only version 7 stores the formant resolution, so every earlier version reads back
            // the default 0.5.
            if (v >= 7)
                stream->writeFloat(0.35f);
        });
        TRPlayAlgorithmParams* decoded = decode(archive);
        ASSERT_NE(decoded, nullptr) << v;
        EXPECT_EQ(membersOf(decoded), c.members) << "version " << v << ": " << describe(membersOf(decoded));
    }
    // A version-0 switch other than 1 means formant correction on.
    QFData* corrected = handWrittenArchive({ { "TRPlayAlgorithmParams", 0 } }, { 1 }, [](QFTypedStream* stream) {
        // Playback mode 2, time mode 1, switch 0, algorithm 1, change mask 0, then the extra
        // float.
        for (int32_t value : { 2, 1, 0, 1, 0 })
            stream->writeInt(value);
        stream->writeFloat(0.0f);
    });
    TRPlayAlgorithmParams* decoded = decode(corrected);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getFormantCorrection(), 1.0f);
    // Version 0 copies the time mode, 1 here, into the second time mode.
    EXPECT_EQ(decoded->getSecondTimeMode(), 1);
}

} // namespace FENNIC_TEST_UNIT
