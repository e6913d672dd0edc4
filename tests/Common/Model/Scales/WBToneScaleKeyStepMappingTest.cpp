/*
 * Exercises the key-to-key step mapping of 12-step tone scales and the circle-of-fifths arithmetic
 * it rests on. Keys are built from twelve-character step patterns and a key base, and
 * `getKeyStepMapping` returns a storage of twelve `int32_t` semitone shifts, one per step of the
 * source key. The tests check the shifts in both modes, and cases where no mapping exists (null,
 * differently sized or empty keys).
 */
#include "Common/Model/Scales/WBToneScale.h"

#include "QFFoundation/Containers/QFStorage.h"
#include "WBToneScaleTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

using Shifts = std::array<int32_t, 12>;

// Marks steps 0, 2, 4, 5, 7, 9 and 11; the natural minor pattern below is the same marks rotated
// to start on step 9.
constexpr const char* kMajor = "101011010101";
constexpr const char* kNaturalMinor = "101101011010";
constexpr const char* kPentatonic = "101010010100";

// Returns the autoreleased scale from `scaleWithSteps` with only its key base moved, so the key
// steps are the pattern rotated to that base.
WBToneScale* keyOn(const char* pattern, int32_t keyBase)
{
    WBToneScale* scale = scaleWithSteps(pattern);
    scale->setKeyBaseNote(keyBase);
    return scale;
}

// The count check reports a wrong size, and the loop stops at the smaller of 12 and the count, so
// a short mapping leaves the remaining shifts at zero instead of reading past the storage.
Shifts shiftsOf(QFStorage* mapping)
{
    Shifts shifts {};
    EXPECT_EQ(mapping->getCount(), 12);
    for (int32_t i = 0; i < 12 && i < mapping->getCount(); i++)
        shifts[size_t(i)] = *static_cast<int32_t*>(mapping->getElementAtIndex(i));
    return shifts;
}

} // namespace

TEST(WBToneScaleKeyStepMappingTest, FifthsIndexesCountFifthsFromStepZero)
{
    struct Case {
        int32_t semitone;
        int32_t fifths;
    };
    // Every expected value equals the semitone times 7, modulo 12, kept non-negative: 9 gives 63
    // mod 12 = 3, and -5 gives -35 + 36 = 1. Octaves and negative semitones therefore land on the
    // same index as their pitch class.
    const Case cases[] { { 0, 0 }, { 7, 1 }, { 2, 2 }, { 9, 3 }, { 5, 11 }, { 10, 10 }, { 1, 7 }, { 12, 0 }, { 19, 1 }, { -1, 5 }, { -5, 1 }, { -12, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(WBToneScale::getFifthsIndex(c.semitone), c.fifths) << c.semitone;
}

TEST(WBToneScaleKeyStepMappingTest, TheFifthsCentreOfAKeyIsTheMiddleOfItsFifths)
{
    // C major's steps have fifths indexes 11, 0, 1, 2, 3, 4, 5 running from F to B, so the middle
    // one is 2 (D). Raising the base by one semitone adds 7 modulo 12, giving 9 for D-flat and 3
    // for G.
    EXPECT_EQ(keyOn(kMajor, 0)->getFifthsCentre(), 2);
    EXPECT_EQ(keyOn(kMajor, 1)->getFifthsCentre(), 9);
    EXPECT_EQ(keyOn(kMajor, 7)->getFifthsCentre(), 3);
    EXPECT_EQ(keyOn(kNaturalMinor, 9)->getFifthsCentre(), 2);
    // A 7-step scale has no fifths centre and answers -1.
    EXPECT_EQ(QFAutorelease(QFNew<WBToneScale>())->setNotesPerOctave(7)->getFifthsCentre(), -1);
}

TEST(WBToneScaleKeyStepMappingTest, KeysMapStepByStepInBothModes)
{
    struct Case {
        const char* what;
        WBToneScale* from;
        WBToneScale* to;
        int32_t mode;
        Shifts shifts;
    };
    // In mode 1 every step moves, including steps outside the source key. In mode 2, the C major
    // to D-flat case leaves C major's outside steps 1, 3, 6, 8 and 10 at 0. The C major to itself
    // case moves each of those up one semitone into the key: C# to D, D# to E, and so on.
    const Case cases[] {
        { "C major to C major", keyOn(kMajor, 0), keyOn(kMajor, 0), 1, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "C major to D-flat major", keyOn(kMajor, 0), keyOn(kMajor, 1), 1, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        { "C major to D-flat major, outside steps kept", keyOn(kMajor, 0), keyOn(kMajor, 1), 2, { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 } },
        { "C major to B major, a fifth down", keyOn(kMajor, 0), keyOn(kMajor, 11), 1, { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 } },
        { "C major to A minor", keyOn(kMajor, 0), keyOn(kNaturalMinor, 9), 1, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "C major to G major", keyOn(kMajor, 0), keyOn(kMajor, 7), 1, { 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0 } },
        { "C major to C minor", keyOn(kMajor, 0), keyOn(kNaturalMinor, 0), 1, { 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, -1, -1 } },
        { "C major to C minor, outside steps into the key", keyOn(kMajor, 0), keyOn(kNaturalMinor, 0), 2,
          { 0, -1, 0, 0, -1, 0, -1, 0, 0, -1, 0, -1 } },
        { "C major to itself, outside steps into the key", keyOn(kMajor, 0), keyOn(kMajor, 0), 2, { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        QFStorage* mapping = WBToneScale::getKeyStepMapping(c.from, c.to, c.mode);
        ASSERT_NE(mapping, nullptr) << c.what;
        EXPECT_EQ(shiftsOf(mapping), c.shifts) << c.what;
    }
}

TEST(WBToneScaleKeyStepMappingTest, KeysOfOtherSizesOrWithoutStepsHaveNoMapping)
{
    WBToneScale* major = keyOn(kMajor, 0);
    auto* seven = QFAutorelease(QFNew<WBToneScale>())->setNotesPerOctave(7);
    auto* unmade = QFAutorelease(QFNew<WBToneScale>());
    // The pentatonic key has five used steps against major's seven, so no mapping is made.
    EXPECT_EQ(WBToneScale::getKeyStepMapping(major, keyOn(kPentatonic, 0), 1), nullptr);
    EXPECT_EQ(WBToneScale::getKeyStepMapping(major, nullptr, 1), nullptr);
    EXPECT_EQ(WBToneScale::getKeyStepMapping(nullptr, major, 1), nullptr);
    EXPECT_EQ(WBToneScale::getKeyStepMapping(scaleWithSteps("000000000000"), scaleWithSteps("000000000000"), 1), nullptr);
    EXPECT_EQ(WBToneScale::getKeyStepMapping(seven, major, 1), nullptr);
    EXPECT_EQ(WBToneScale::getKeyStepMapping(unmade, major, 1), nullptr);
    // A key of another step count with as many used steps would be read past its steps.
    seven->setMajorUsedSteps();
    // Marks all seven steps used so the used-step counts match; the mapping must then be refused
    // because the step counts (7 and 12) differ.
    for (int32_t i = 0; i < 7; i++)
        seven->_setKeyUsedNotesAtIndex(true, i);
    ASSERT_EQ(seven->countUsedKeySteps(), major->countUsedKeySteps());
    EXPECT_EQ(WBToneScale::getKeyStepMapping(major, seven, 1), nullptr);
}

} // namespace FENNIC_TEST_UNIT
