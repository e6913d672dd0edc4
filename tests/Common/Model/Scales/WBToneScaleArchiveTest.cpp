// Tone scales in binary object archives: every version they were written in, and archives that
// come from outside and may hold anything.
#include "Common/Model/Scales/WBToneScale.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "WBToneScaleTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace FENNIC_TEST_UNIT {

namespace {

// SetUp installs the English titles and registers the scale class before any archive is decoded.
class WBToneScaleArchiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        installEnglishToneTitles();
        registerToneScaleClass();
    }

    // The unarchiver is kept in a member so a test can read getError after a refused decode;
    // dynamic_cast yields null when the root is no WBToneScale.
    WBToneScale* decode(QFData* data)
    {
        unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        return dynamic_cast<WBToneScale*>(unarchiver->getRootObjectForData(data));
    }
    QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }

    QFUnarchiver* unarchiver = nullptr;
};

// Used by the hostile cases to put a non-number into tuning and cent fields.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST_F(WBToneScaleArchiveTest, AnEditedScaleComesBackWithEveryValue)
{
    WBToneScale* scale = WBToneScale::createWithNameAndScaleSteps(QFSTR("Ré mineur"), QFSTR("101101011010"));
    // Step 3 gets 315.64 cents instead of 300, so equal tuning after the round trip proves the
    // cents were stored, not rebuilt from defaults.
    scale->_setScaleNoteCentAtIndex(315.64f, 3);
    scale->setScaleBaseNote(2);
    scale->setKeyBaseNote(2);
    scale->_setTuningOffset(-7.25f);
    scale->_setShouldChangeKeyNotes(false);
    scale->_setDefinitionState(5);

    // A full round trip through one archiver and a fresh unarchiver.
    WBToneScale* decoded = decode(encode(scale));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getNotesPerOctave(), 12);
    EXPECT_TRUE(decoded->hasEqualTuning(scale));
    EXPECT_TRUE(decoded->hasSameScaleSteps(scale));
    EXPECT_TRUE(decoded->hasSameKeySteps(scale));
    for (int32_t i = 0; i < 12; i++) {
        EXPECT_EQ(decoded->getScaleNoteCentAtIndex(i), scale->getScaleNoteCentAtIndex(i)) << i;
        EXPECT_EQ(decoded->getKeyNoteCentAtIndex(i), scale->getKeyNoteCentAtIndex(i)) << i;
    }
    EXPECT_EQ(decoded->getKeyBaseNote(), 2);
    EXPECT_EQ(decoded->getTuningOffset(), -7.25f);
    EXPECT_FALSE(decoded->getShouldChangeKeyNotes());
    EXPECT_EQ(decoded->getDefinitionState(), 5);
    EXPECT_TRUE(decoded->getName()->isEqual(scale->getName()));
    EXPECT_EQ(decoded->getKeySignature(), -1);
    EXPECT_FALSE(decoded->hasSuperobject());

    // The decoded scale is a working scale: its arrays take edits.
    decoded->setKeyBaseNote(7);
    // Moving the key base from 2 to 7 changes the key signature from -1 to -2, which needs working
    // arrays behind it.
    EXPECT_EQ(decoded->getKeySignature(), -2); // G minor
}

TEST_F(WBToneScaleArchiveTest, OlderVersionsReadWithTheirDefaults)
{
    struct Case {
        int32_t version;
        int32_t definitionState;
    };
    // Version 1 reads definition state 0 whatever the archive holds; versions 2 and 3 keep the
    // stored 6.
    for (const Case& c : { Case { 1, 0 }, Case { 2, 6 }, Case { 3, 6 } }) {
        WBToneScaleArchiveValues values;
        values.version = c.version;
        values.definitionState = 6;
        values.keyBase = 4;
        // The ones stand at positions 0, 4, 6, 8, 9 and 11, which are the used key steps expected
        // below.
        values.keyUsed = { 1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1 };
        values.tuning = 12.5f;
        WBToneScale* decoded = decode(toneScaleArchive(values));
        ASSERT_NE(decoded, nullptr) << c.version;
        EXPECT_EQ(decoded->getDefinitionState(), c.definitionState) << c.version;
        EXPECT_EQ(decoded->getKeyBaseNote(), 4);
        EXPECT_EQ(decoded->getTuningOffset(), 12.5f);
        // The archive values carry no name, so the name stays null.
        EXPECT_EQ(decoded->getName(), nullptr);
        EXPECT_EQ(usedKeySteps(decoded), (std::vector<int32_t> { 0, 4, 6, 8, 9, 11 }));
        // Step 61 at 100 cents per step gives 6100, plus the 12.5 tuning offset gives 6112.5.
        EXPECT_FLOAT_EQ(decoded->getStepPitch(61), 6112.5f);
    }
}

TEST_F(WBToneScaleArchiveTest, AScaleStoredAsRelativeMinorWakesInItsMinorKey)
{
    WBToneScaleArchiveValues values;
    values.isRelativeMinor = true;
    values.keyBase = 0; // C major stored with the flag: A minor
    // The flag with key base 0 moves the base to 9, keeps the major step pattern, and leaves the
    // key signature at 0, with note 69 named A.
    WBToneScale* decoded = decode(toneScaleArchive(values));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getKeyBaseNote(), 9);
    EXPECT_TRUE(decoded->isMinorPattern());
    EXPECT_EQ(usedKeySteps(decoded), (std::vector<int32_t> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ(decoded->getKeySignature(), 0);
    EXPECT_EQ(textOf(decoded->getNoteNameForStep(69, false)), "A");

    // Written again, the flag is gone: the archive holds the minor key itself.
    WBToneScale* again = decode(encode(decoded));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getKeyBaseNote(), 9);
    EXPECT_TRUE(again->isMinorPattern());
}

TEST_F(WBToneScaleArchiveTest, HostileArchivesAreRefusedWithACodingError)
{
    struct Case {
        const char* what;
        std::function<void(WBToneScaleArchiveValues&)> change;
    };
    // Each case changes one field of otherwise valid default values; 13 steps, for example, asks
    // for more entries than the twelve cents hold.
    const Case cases[] {
        { "no steps", [](WBToneScaleArchiveValues& v) { v.notesPerOctave = 0; } },
        { "negative steps", [](WBToneScaleArchiveValues& v) { v.notesPerOctave = -12; } },
        { "more steps than cents", [](WBToneScaleArchiveValues& v) { v.notesPerOctave = 13; } },
        { "huge step count", [](WBToneScaleArchiveValues& v) { v.notesPerOctave = std::numeric_limits<int32_t>::max(); } },
        { "short key cents", [](WBToneScaleArchiveValues& v) { v.keyCents.pop_back(); } },
        { "long used steps", [](WBToneScaleArchiveValues& v) { v.scaleUsed.push_back(1); } },
        { "short key steps", [](WBToneScaleArchiveValues& v) { v.keyUsed.resize(3); } },
        { "scale base past the steps", [](WBToneScaleArchiveValues& v) { v.scaleBase = 12; } },
        { "negative key base", [](WBToneScaleArchiveValues& v) { v.keyBase = -1; } },
        { "tuning not a number", [](WBToneScaleArchiveValues& v) { v.tuning = kNaN; } },
        { "infinite tuning", [](WBToneScaleArchiveValues& v) { v.tuning = std::numeric_limits<float>::infinity(); } },
        { "cents not a number", [](WBToneScaleArchiveValues& v) { v.scaleCents[5] = kNaN; } },
        { "infinite key cents", [](WBToneScaleArchiveValues& v) { v.keyCents[0] = -std::numeric_limits<float>::infinity(); } },
        { "an array that is no data", [](WBToneScaleArchiveValues& v) { v.arrayObjects[2] = 1; } },
        { "a missing array", [](WBToneScaleArchiveValues& v) { v.arrayObjects[0] = 0; } },
    };
    // Fresh values for every case, so the changes never add up across cases.
    for (const Case& c : cases) {
        WBToneScaleArchiveValues values;
        c.change(values);
        // A refusal must give both a null root and an error on the unarchiver.
        EXPECT_EQ(decode(toneScaleArchive(values)), nullptr) << c.what;
        EXPECT_NE(unarchiver->getError(), nullptr) << c.what;
    }
}

TEST_F(WBToneScaleArchiveTest, ArraysSharedInAnArchiveBecomeArraysOfTheScalesOwn)
{
    // One array named for both cents: the key's normalisation must not rewrite the scale's.
    WBToneScaleArchiveValues values;
    // The first two array references name one object and the last two name another, so scale and
    // key would share storage if they were not copied.
    values.arrayObjects = { 2, 2, 4, 4 };
    WBToneScale* decoded = decode(toneScaleArchive(values));
    ASSERT_NE(decoded, nullptr);
    // Changing the scale base normalises its cents; they still read 0, 100, 200 and so on, so the
    // key's array was not written through the shared one.
    decoded->setScaleBaseNote(2);
    for (int32_t i = 0; i < 12; i++)
        EXPECT_EQ(decoded->getScaleNoteCentAtIndex(i), 100.0f * static_cast<float>(i)) << i;
    decoded->_setKeyUsedNotesAtIndex(true, 1);
    // Marking key step 1 used leaves scale step 1 unused, so the used-step arrays are separate
    // too.
    EXPECT_FALSE(decoded->isScaleStepUsed(1));
}

} // namespace FENNIC_TEST_UNIT
