/*
 * Specifies the behaviour of `WBToneScale` through its public and underscore-prefixed members,
 * grouped by area: default shape, pitch-to-step searches, tuning from a frequency, scale and key
 * bases, key signatures, note names and their parsing. It also covers the setters' undo and
 * notification behaviour, and copying and comparison. Tests start from a copy of the shared
 * default scale or from a pattern scale, so they never change the shared default. Note names
 * depend on the English tone titles that the fixture installs once per process; the German-title
 * test runs in a child process for that reason. One static setting, the octave number offset, is
 * changed and restored inside a test.
 */
#include "Common/Model/Scales/WBToneScale.h"

#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"
#include "WBToneScaleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

constexpr const char* kMajor = "101011010101";
constexpr const char* kNaturalMinor = "101101011010";

// `SetUp` runs before every test, but the install inside happens only once per process because its
// guard is a function-local static.
class WBToneScaleTest : public testing::Test {
protected:
    void SetUp() override { installEnglishToneTitles(); }

    // The copy is autoreleased and owned by the test, so edits never reach the shared default that
    // `getDefaultToneScale` returns on every call.
    WBToneScale* defaultScale() { return QFAutorelease(static_cast<WBToneScale*>(WBToneScale::getDefaultToneScale()->copy())); }
};

/** Counts the tone-scale notifications that reach it, by name. */
class NotificationCounter : public QFObject {
public:
    // `std::map::operator[]` value-initialises a missing name to 0 before the increment, so the
    // first notification of a name counts as 1.
    void handleNotification(QFNotification* notification) override { counts[notification->getName()->getCString()]++; }
    std::map<std::string, int32_t> counts;
};

/** The key name python3-mido gives a key signature, or an empty text when it cannot be asked. */
std::string midoKeyName(int32_t sharps, bool minor)
{
    // Builds a MIDI key-signature meta message (type 0x59, two data bytes). Masking with 0xff
    // turns a negative count of flats into its two's-complement byte, so -5 is sent as 251.
    // Standard error is discarded so a missing interpreter or library only shows as empty output.
    const std::string command = "/usr/bin/python3 -c \"import mido; m = mido.MetaMessage.from_bytes([0xff, 0x59, 2, " +
                                std::to_string(sharps & 0xff) + ", " + std::to_string(minor ? 1 : 0) + "]); print(m.key)\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // Without a pipe the empty result makes the caller skip its comparison.
    if (!pipe)
        return {};
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string key = read ? line : "";
    // Strips the trailing line ending that `print` adds, so the text compares equal to names such
    // as "Am".
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
        key.pop_back();
    return key;
}

} // namespace

// Shape and default values

TEST_F(WBToneScaleTest, ANewScaleIsEqualTemperamentInCMajor)
{
    WBToneScale* scale = defaultScale();
    ASSERT_EQ(scale->getNotesPerOctave(), 12);
    for (int32_t i = 0; i < 12; i++) {
        EXPECT_EQ(scale->getScaleNoteCentAtIndex(i), 100.0f * static_cast<float>(i));
        EXPECT_EQ(scale->getKeyNoteCentAtIndex(i), 100.0f * static_cast<float>(i));
    }
    EXPECT_EQ(usedScaleSteps(scale), (std::vector<int32_t> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ(usedKeySteps(scale), (std::vector<int32_t> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ(scale->getScaleBaseNote(), 0);
    EXPECT_EQ(scale->getKeyBaseNote(), 0);
    EXPECT_EQ(scale->getTuningOffset(), 0.0f);
    EXPECT_TRUE(scale->getShouldChangeKeyNotes());
    EXPECT_EQ(textOf(scale->getName()), "Equal Temperament");
    EXPECT_EQ(WBToneScale::getDefaultToneScale(), WBToneScale::getDefaultToneScale());
}

TEST_F(WBToneScaleTest, OtherStepCountsSpreadTheOctaveEvenlyAndStepCountsBelowOneAreRefused)
{
    // `setNotesPerOctave` returns the scale, which lets the creation and the resize chain
    // together.
    auto* scale = QFAutorelease(QFNew<WBToneScale>())->setNotesPerOctave(7);
    ASSERT_EQ(scale->getNotesPerOctave(), 7);
    EXPECT_FLOAT_EQ(scale->getScaleNoteCentAtIndex(6), 6.0f * 1200.0f / 7.0f);
    // These are the marks of the major pattern's first seven characters.
    EXPECT_EQ(usedScaleSteps(scale), (std::vector<int32_t> { 0, 2, 4, 5 }));

    for (int32_t refused : { 0, -3 }) {
        EXPECT_EQ(raisedExceptionName([&] { scale->setNotesPerOctave(refused); }), "QFAssertionException") << refused;
        EXPECT_EQ(scale->getNotesPerOctave(), 7);
        // Step 13 on seven steps is octave 1 plus step 6, so the pitch stays 1200 + 6 × 1200 / 7
        // only if the refused call left seven steps in place.
        EXPECT_FLOAT_EQ(scale->getStepPitch(13), 1200.0f + 6.0f * 1200.0f / 7.0f);
    }
}

TEST_F(WBToneScaleTest, AScaleWithoutStepsAnswersNeutralValuesAndChangesNothing)
{
    auto* scale = QFAutorelease(QFNew<WBToneScale>());
    EXPECT_EQ(scale->getNearestStepForCents(6000.0f), 0);
    EXPECT_EQ(scale->getNextUsedStep(5, 1), 5);
    EXPECT_EQ(scale->getStepPitch(3), 0.0f);
    EXPECT_EQ(scale->getNoteNameForStep(60, false), nullptr);
    scale->setScaleBaseNote(3);
    scale->setKeyBaseNote(3);
    // Every call on the scale without steps is a no-op, so the scale base read afterwards is still
    // 0.
    scale->switchToRelativeScale();
    EXPECT_EQ(scale->getScaleBaseNote(), 0);
}

TEST_F(WBToneScaleTest, ScaleStepsComeFromTwelveCharactersAndOtherLengthsKeepTheMajorPattern)
{
    WBToneScale* dorian = WBToneScale::createWithNameAndScaleSteps(QFSTR("Dorian"), QFSTR("101101010110"));
    EXPECT_EQ(textOf(dorian->getName()), "Dorian");
    EXPECT_EQ(usedScaleSteps(dorian), (std::vector<int32_t> { 0, 2, 3, 5, 7, 9, 10 }));
    EXPECT_EQ(usedKeySteps(dorian), usedScaleSteps(dorian));

    WBToneScale* odd = nullptr;
    // A pattern of the wrong length is logged, not raised; the scale keeps the major marks and
    // still takes the given name.
    const std::string log = capturedLog([&] { odd = WBToneScale::createWithNameAndScaleSteps(QFSTR("Odd"), QFSTR("1011")); });
    EXPECT_NE(log.find("WBToneScale::createWithNameAndScaleSteps : usedSteps string has incompatible length"), std::string::npos);
    EXPECT_EQ(usedScaleSteps(odd), (std::vector<int32_t> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ(textOf(odd->getName()), "Odd");
}

// Pitches and searches

TEST_F(WBToneScaleTest, PitchesFindTheirNearestStepAndTiesKeepTheLowerStep)
{
    struct Case {
        float tuning;
        float cents;
        int32_t step;
    };
    // Pitches are measured after removing the tuning offset. With tuning 20, the pitch 6070
    // becomes 6050, exactly between steps 60 and 61, so the tie rule picks 60. With tuning -30,
    // 5975 becomes 6005, giving step 60.
    const Case cases[] {
        { 0.0f, 6040.0f, 60 }, { 0.0f, 6051.0f, 61 }, { 0.0f, 6050.0f, 60 }, { 20.0f, 6070.0f, 60 },
        { 0.0f, 1190.0f, 12 }, { 0.0f, 0.0f, 0 },     { 0.0f, 12000.0f, 120 }, { -30.0f, 5975.0f, 60 },
    };
    for (const Case& c : cases) {
        WBToneScale* scale = defaultScale();
        scale->_setTuningOffset(c.tuning);
        EXPECT_EQ(scale->getNearestStepForCents(c.cents), c.step) << c.cents << " tuned " << c.tuning;
    }
}

TEST_F(WBToneScaleTest, StepPitchesUseFloorDivisionSoNegativeStepsStayInTheirOctave)
{
    WBToneScale* scale = defaultScale();
    scale->_setTuningOffset(10.0f);
    struct Case {
        int32_t step;
        float pitch;
    };
    // Step -1 floors into octave -1 at index 11: -1200 + 1100 + 10 = -90. Step -13 is octave -2 at
    // index 11: -2400 + 1100 + 10 = -1290.
    const Case cases[] { { 60, 6010.0f }, { 71, 7110.0f }, { 0, 10.0f }, { -1, -90.0f }, { -12, -1190.0f }, { -13, -1290.0f } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(scale->getStepPitch(c.step), c.pitch) << c.step;
}

TEST_F(WBToneScaleTest, UsedStepSearchesAnswerUsedKeySteps)
{
    WBToneScale* scale = defaultScale(); // C major
    EXPECT_EQ(scale->getNearestUsedStepForCents(6100.0f), 60); // C# lies between C and D: the lower wins
    EXPECT_EQ(scale->getNearestUsedStepForCents(6140.0f), 62);
    EXPECT_EQ(scale->getNearestUsedStepForCents(7160.0f), 72); // B is 71, the next C 72
    // The above and below searches exclude the step at the given pitch itself: from 6000 (step 60)
    // they answer 62 and 59.
    EXPECT_EQ(scale->getUsedStepAbove(6000.0f), 62);
    EXPECT_EQ(scale->getUsedStepAbove(7100.0f), 72);
    EXPECT_EQ(scale->getUsedStepBelow(6000.0f), 59);
    EXPECT_EQ(scale->getUsedStepBelow(6450.0f), 64);
    EXPECT_EQ(scale->getNextUsedStep(64, 1), 65);
    EXPECT_EQ(scale->getNextUsedStep(64, -1), 62);
    // The downward search does not go past step 0, even though step -1 would be the used step B.
    EXPECT_EQ(scale->getNextUsedStep(0, -1), 0);
    EXPECT_EQ(scale->getNextUsedKeyStepAfter(71), 72);
    EXPECT_EQ(scale->getPreviousUsedKeyStepBefore(72), 71);
    EXPECT_EQ(scale->getPreviousUsedKeyStepBefore(0), 0);
}

TEST_F(WBToneScaleTest, SearchesEndOnAScaleWithoutUsedKeySteps)
{
    // The all-zero pattern leaves no used key steps. Each search then answers the step it started
    // from, and the nearest-used search answers the plain nearest step.
    WBToneScale* scale = scaleWithSteps("000000000000");
    EXPECT_EQ(scale->countUsedKeySteps(), 0);
    EXPECT_EQ(scale->getNearestUsedStepForCents(6140.0f), 61);
    EXPECT_EQ(scale->getUsedStepAbove(6140.0f), 61);
    EXPECT_EQ(scale->getUsedStepBelow(6140.0f), 61);
    EXPECT_EQ(scale->getNextUsedStep(61, 1), 61);
    EXPECT_EQ(scale->getNextUsedStep(61, -1), 61);
    EXPECT_EQ(scale->getNextUsedKeyStepAfter(61), 61);
    EXPECT_EQ(scale->getPreviousUsedKeyStepBefore(61), 61);
}

TEST_F(WBToneScaleTest, AFrequencyTunesTheScaleWithinHalfAnOctave)
{
    struct Case {
        int32_t step;
        double frequency;
        float tuning;
    };
    // The offset is 1200 × log2(frequency / equal-tempered frequency) of the step's pitch class,
    // folded into the half-octave around zero. A fifth above C0 (about 24.53 Hz) is +701.96 from
    // the lower C, so it folds to 701.96 - 1200 = -498.04 from the upper C.
    const Case cases[] {
        { 9, 440.0, 0.0f },       // A at concert pitch
        { 69, 446.0, 23.45f },    // the octave of the step does not matter
        { 9, 432.0, -31.77f },
        { 0, 523.2511, 0.0f },    // a C five octaves up
        { 0, 16.3516 * 1.5, -498.04f }, // a fifth above: nearer the C above
    };
    for (const Case& c : cases) {
        WBToneScale* scale = defaultScale();
        scale->setTuningForStepFrequency(c.step, c.frequency);
        EXPECT_NEAR(scale->getTuningOffset(), c.tuning, 0.02) << c.frequency;
    }
    WBToneScale* scale = defaultScale();
    // Zero, negative and NaN frequencies fail an assertion before the offset changes, so the
    // tuning stays at 0.
    for (double refused : { 0.0, -440.0, std::nan("") }) {
        EXPECT_EQ(raisedExceptionName([&] { scale->setTuningForStepFrequency(9, refused); }), "QFAssertionException");
        EXPECT_EQ(scale->getTuningOffset(), 0.0f);
    }
}

// Bases, keys and signatures

TEST_F(WBToneScaleTest, TheScaleBaseIsTakenWithinTheOctaveAndTheKeyCentsAreNormalised)
{
    WBToneScale* scale = defaultScale();
    // Bases are reduced modulo 12 into 0..11, so 14 gives 2 and -1 gives 11.
    scale->setScaleBaseNote(14);
    EXPECT_EQ(scale->getScaleBaseNote(), 2);
    for (int32_t i = 0; i < 12; i++)
        EXPECT_FLOAT_EQ(scale->getKeyNoteCentAtIndex(i), 100.0f * static_cast<float>(i)) << i;
    scale->setScaleBaseNote(-1);
    EXPECT_EQ(scale->getScaleBaseNote(), 11);

    // A just scale on C moved to D: the key starts at 0 and rises by the scale's intervals.
    WBToneScale* just = defaultScale();
    // Key note k takes the scale cent at step (k - base) mod 12, minus the cent of the step that
    // lands on key note 0, with 1200 added when the result would fall below zero. With base 2, key
    // note 0 is scale step 10 (1017.6), so key note 1 is 1088.27 - 1017.6.
    const float cents[12] { 0, 111.73f, 203.91f, 315.64f, 386.31f, 498.04f, 590.22f, 701.96f, 813.69f, 884.36f, 1017.6f, 1088.27f };
    for (int32_t i = 0; i < 12; i++)
        just->_setScaleNoteCentAtIndex(cents[i], i);
    just->setScaleBaseNote(2);
    EXPECT_FLOAT_EQ(just->getKeyNoteCentAtIndex(0), 0.0f);
    EXPECT_NEAR(just->getKeyNoteCentAtIndex(2), 0.0f + 1200.0f - 1017.6f, 0.01);
    EXPECT_NEAR(just->getKeyNoteCentAtIndex(3), 111.73f + 1200.0f - 1017.6f, 0.01);
    EXPECT_NEAR(just->getKeyNoteCentAtIndex(1), 1088.27f - 1017.6f, 0.01);
}

TEST_F(WBToneScaleTest, KeyBasesRotateTheScalePattern)
{
    WBToneScale* scale = defaultScale();
    // Moving the key base rotates the scale pattern onto it; G adds step 6 (F#). Base -7 wraps to
    // 5, F major, which uses step 10 (B-flat).
    scale->setKeyBaseNote(7);
    EXPECT_EQ(usedKeySteps(scale), (std::vector<int32_t> { 0, 2, 4, 6, 7, 9, 11 })); // G major
    scale->setKeyBaseNote(-7);
    EXPECT_EQ(scale->getKeyBaseNote(), 5);
    EXPECT_EQ(usedKeySteps(scale), (std::vector<int32_t> { 0, 2, 4, 5, 7, 9, 10 })); // F major

    // D dorian keeps the steps of C major.
    WBToneScale* kept = defaultScale();
    // This call keeps the key steps and rotates the scale pattern instead, giving the dorian
    // marks.
    kept->setKeyBaseNoteKeepingKeySteps(2);
    EXPECT_EQ(kept->getKeyBaseNote(), 2);
    EXPECT_EQ(usedScaleSteps(kept), (std::vector<int32_t> { 0, 2, 3, 5, 7, 9, 10 }));
    EXPECT_EQ(usedKeySteps(kept), (std::vector<int32_t> { 0, 2, 4, 5, 7, 9, 11 }));
    // A base that is not a used key step is ignored, so the key base stays 2.
    kept->setKeyBaseNoteKeepingKeySteps(3); // not a used key step
    EXPECT_EQ(kept->getKeyBaseNote(), 2);
}

TEST_F(WBToneScaleTest, TheRelativeScaleTurnsMajorIntoMinorAndBack)
{
    WBToneScale* scale = defaultScale();
    scale->setKeyBaseNote(9);
    EXPECT_EQ(scale->getKeySignature(), 3); // A major
    // Turns the major pattern into the natural minor one while keeping the key steps. A major's
    // three sharps therefore become A minor, which has C major's steps and a signature of 0.
    scale->switchToRelativeScale();
    EXPECT_EQ(usedScaleSteps(scale), (std::vector<int32_t> { 0, 2, 3, 5, 7, 8, 10 }));
    EXPECT_TRUE(scale->isMinorPattern());
    EXPECT_EQ(usedKeySteps(scale), (std::vector<int32_t> { 0, 2, 4, 5, 7, 9, 11 })); // A minor has C major's steps
    EXPECT_EQ(scale->getKeySignature(), 0);
    scale->switchToRelativeScale();
    EXPECT_EQ(usedScaleSteps(scale), (std::vector<int32_t> { 0, 2, 4, 5, 7, 9, 11 }));

    // A pattern with every step used has no relative form and comes back unchanged.
    WBToneScale* other = scaleWithSteps("111111111111");
    other->switchToRelativeScale();
    EXPECT_EQ(usedScaleSteps(other).size(), 12u);
}

TEST_F(WBToneScaleTest, KeySignaturesCountFifthsAsMidiFilesNameThem)
{
    struct Case {
        const char* pattern;
        int32_t keyBase;
        int32_t signature;
        const char* keyName;
    };
    // Positive signatures count sharps and negative ones count flats, with a minor key counting
    // from its relative major: E minor 1, D minor -1.
    const Case cases[] {
        { kMajor, 7, 1, "G" },         { kMajor, 5, -1, "F" },  { kNaturalMinor, 9, 0, "Am" }, { kMajor, 1, -5, "Db" },
        { kMajor, 6, 6, "F#" },        { kNaturalMinor, 4, 1, "Em" }, { kNaturalMinor, 2, -1, "Dm" },
    };
    for (const Case& c : cases) {
        WBToneScale* scale = scaleWithSteps(c.pattern);
        scale->setKeyBaseNote(c.keyBase);
        EXPECT_EQ(scale->getKeySignature(), c.signature) << c.keyBase;
        const std::string name = midoKeyName(scale->getKeySignature(), scale->isMinorPattern());
        // An empty name means python3 or mido could not be run, so only the signature is checked
        // in that case.
        if (!name.empty()) {
            EXPECT_EQ(name, c.keyName) << c.keyBase;
        }
    }
}

TEST_F(WBToneScaleTest, TheCachedKeySignatureFollowsKeyBaseAndScalePattern)
{
    WBToneScale* scale = defaultScale();
    scale->setKeyBaseNote(2);
    EXPECT_EQ(scale->getKeySignature(), 2);
    scale->setKeyBaseNote(10);
    EXPECT_EQ(scale->getKeySignature(), -2);
    // A minor pattern on the same base counts from its relative major.
    scale->_setScaleUsedNotesAtIndex(true, 3);
    scale->_setScaleUsedNotesAtIndex(false, 4);
    EXPECT_EQ(scale->getKeySignature(), -5); // B-flat minor: D-flat major's signature
}

// Names

TEST_F(WBToneScaleTest, NotesAreNamedWithSharpsOrFlatsByTheKeyAndCarryTheirOctave)
{
    WBToneScale* scale = defaultScale();
    // The octave number is the step divided by 12 minus the default offset of 2: step 60 gives 5 -
    // 2 = 3, and step -12 gives -1 - 2 = -3.
    EXPECT_EQ(textOf(scale->getNoteNameWithOctave(60)), "C 3");
    EXPECT_EQ(textOf(scale->getNoteNameWithOctave(70)), "A# 3");
    EXPECT_EQ(textOf(scale->getNoteNameWithOctave(-12)), "C -3");
    EXPECT_EQ(scale->getNoteNameWithOctave(-1), nullptr);
    scale->setKeyBaseNote(5); // F major: flats
    // A flat key spells black keys with flats; passing true as the second argument forces sharps
    // instead.
    EXPECT_EQ(textOf(scale->getNoteNameForStep(70, false)), "Bb");
    EXPECT_EQ(textOf(scale->getNoteNameForStep(70, true)), "A#");
    EXPECT_EQ(textOf(scale->getNoteNameForStep(66, false)), "Gb");
    EXPECT_EQ(textOf(scale->getNoteNameForStep(71, false)), "B");

    WBToneScale::setOctaveNumberOffset(1);
    EXPECT_EQ(textOf(scale->getNoteNameWithOctave(60)), "C 4");
    // The offset is static and shared by every later test in the process, so it is put back to its
    // default of 2.
    WBToneScale::setOctaveNumberOffset(2);

    auto* seven = QFAutorelease(QFNew<WBToneScale>())->setNotesPerOctave(7);
    // Note names exist only for 12-step scales.
    EXPECT_EQ(seven->getNoteNameForStep(0, false), nullptr);
}

TEST_F(WBToneScaleTest, NoteNamesParseIntoSemitonesAndOctaves)
{
    struct Case {
        const char* text;
        int32_t step;
        bool hasOctave;
    };
    // A name with an octave gives 12 × (octave + 2) + semitone: "C#4" gives 72 + 1 = 73 and "C-1"
    // gives 12. "F##" adds both sharps to F (5 + 2), letters may be lower case, and "G 3 5" takes
    // only the first number.
    const Case cases[] {
        { "C#4", 73, true }, { "Db", 1, false }, { "", -1, false },   { "x7", -1, false }, { "e", 4, false },
        { "Bb3", 70, true }, { "C-1", 12, true }, { "ab", 8, false }, { "F##", 7, false }, { "G 3 5", 67, true },
    };
    for (const Case& c : cases) {
        // The flag starts at the opposite of its expected value, which proves the parser writes it
        // in every case.
        bool hasOctave = !c.hasOctave;
        EXPECT_EQ(WBToneScale::parseNoteName(QFString::createWithCString(c.text), &hasOctave), c.step) << c.text;
        EXPECT_EQ(hasOctave, c.hasOctave) << c.text;
    }
    EXPECT_EQ(WBToneScale::parseNoteName(nullptr, nullptr), -1);
    // A too-large octave saturates at `INT32_MAX` instead of overflowing.
    EXPECT_EQ(WBToneScale::parseNoteName(QFSTR("C99999999999999"), nullptr), 2147483647);

    // Every name the scale writes reads back as its step.
    WBToneScale* scale = defaultScale();
    // Steps 0 to 127 span the MIDI note range.
    for (int32_t step = 0; step < 128; step++)
        EXPECT_EQ(WBToneScale::parseNoteName(scale->getNoteNameWithOctave(step), nullptr), step) << step;
}

TEST(WBToneScaleNamesTest, GermanTitlesNameTheSeventhHAndItsFlatB)
{
    // Tone titles are read once per process, so the German titles take effect only inside the
    // child process that `EXPECT_EXIT` starts. `std::_Exit` then reports the result without
    // running destructors or exit handlers.
    EXPECT_EXIT(
        {
            std::vector<const char*> german = kEnglishToneTitles;
            german[17] = "B";
            german[18] = "H";
            installToneTitles("German", german);
            bool hasOctave = false;
            const bool namesH = WBToneScale::parseNoteName(QFSTR("H3"), &hasOctave) == 71 && hasOctave;
            const bool namesB = WBToneScale::parseNoteName(QFSTR("B"), nullptr) == 10;
            WBToneScale* scale = QFAutorelease(static_cast<WBToneScale*>(WBToneScale::getDefaultToneScale()->copy()));
            const bool writesH = textOf(scale->getNoteNameWithOctave(71)) == "H 3";
            std::_Exit(namesH && namesB && writesH ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Setters, undo and notifications

TEST_F(WBToneScaleTest, PerStepSettersRefuseStepsOutsideTheOctave)
{
    WBToneScale* scale = defaultScale();
    struct Case {
        std::function<void()> call;
        const char* reason;
    };
    // Each per-step setter checks its index against 0 and the step count before writing anything.
    const Case cases[] {
        { [&] { scale->_setScaleNoteCentAtIndex(1.0f, 12); }, "Assertion failed in line 1025 of WBToneScale.cpp: (indx < _notesPerOctave)." },
        { [&] { scale->_setKeyNoteCentAtIndex(1.0f, -1); }, "Assertion failed in line 1036 of WBToneScale.cpp: (indx >= 0)." },
        { [&] { scale->_setScaleUsedNotesAtIndex(true, 12); }, "Assertion failed in line 1047 of WBToneScale.cpp: (indx < _notesPerOctave)." },
        { [&] { scale->_setKeyUsedNotesAtIndex(true, 99); }, "Assertion failed in line 1058 of WBToneScale.cpp: (indx < _notesPerOctave)." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(raisedExceptionReason(c.call), c.reason);

    // A scale that was never given a step count fails the array check rather than the range check.
    auto* empty = QFAutorelease(QFNew<WBToneScale>());
    EXPECT_EQ(raisedExceptionReason([&] { empty->_setKeyUsedNotesAtIndex(true, 0); }),
              "Assertion failed in line 1058 of WBToneScale.cpp: _keyUsedNotes.");
}

TEST_F(WBToneScaleTest, EveryPrivateSetterIsUndoneAndRedoneThroughTheOwnersUndoManager)
{
    auto* document = QFAutorelease(QFNew<WBTestDocument>());
    WBToneScale* scale = defaultScale();
    // The document becomes the scale's superobject, and its undo manager is the one that records
    // each underscore setter. Clearing the manager first leaves only this test's actions in it.
    scale->_setSuperobject(document);
    EXPECT_TRUE(scale->hasSuperobject());
    EXPECT_FALSE(scale->hasSubobjects());
    QFUndoManager* manager = document->getUndoManager();
    manager->removeAllActions();

    scale->_setScaleNoteCentAtIndex(110.0f, 1);
    scale->_setKeyNoteCentAtIndex(190.0f, 2);
    scale->_setScaleUsedNotesAtIndex(true, 1);
    scale->_setKeyUsedNotesAtIndex(false, 2);
    scale->_setScaleName(QFSTR("Edited"));
    scale->_setScaleBaseNote(4);
    scale->_setKeyBaseNote(7);
    scale->_setTuningOffset(-12.5f);
    scale->_setShouldChangeKeyNotes(false);
    scale->_setDefinitionState(3);
    // Closing the frame groups all ten edits, so one `undo` reverts them all and one `redo`
    // reapplies them.
    manager->closeFrame();

    auto expectEdited = [&](bool edited) {
        EXPECT_EQ(scale->getScaleNoteCentAtIndex(1), edited ? 110.0f : 100.0f);
        EXPECT_EQ(scale->getKeyNoteCentAtIndex(2), edited ? 190.0f : 200.0f);
        EXPECT_EQ(scale->isScaleStepUsed(1), edited);
        EXPECT_EQ(scale->isKeyStepUsed(2), !edited);
        EXPECT_EQ(textOf(scale->getName()), edited ? "Edited" : "Equal Temperament");
        EXPECT_EQ(scale->getScaleBaseNote(), edited ? 4 : 0);
        EXPECT_EQ(scale->getKeyBaseNote(), edited ? 7 : 0);
        // The key signature is derived rather than set, and still follows key base 7 (G, one
        // sharp) through undo and redo.
        EXPECT_EQ(scale->getKeySignature(), edited ? 1 : 0);
        EXPECT_EQ(scale->getTuningOffset(), edited ? -12.5f : 0.0f);
        EXPECT_EQ(scale->getShouldChangeKeyNotes(), !edited);
        EXPECT_EQ(scale->getDefinitionState(), edited ? 3 : 0);
    };
    expectEdited(true);
    manager->undo();
    expectEdited(false);
    manager->redo();
    expectEdited(true);
    manager->removeAllActions();
}

TEST_F(WBToneScaleTest, SettersReportTheirChangeKindAndPostNotificationsWhenIdleAndOnlyWhileEnabled)
{
    WBToneScale* scale = defaultScale();
    auto* counter = QFAutorelease(QFNew<NotificationCounter>());
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    for (QFString* name : { WBToneScale::getTuningDidChangeNotificationName(), WBToneScale::getKeyStepsDidChangeNotificationName(),
                            WBToneScale::getNameDidChangeNotificationName() })
        center->addObserver(counter, name, scale);
    auto* kinds = QFAutorelease(QFNew<NotificationCounter>());
    scale->addObserver(kinds);

    // Notifications wait for `QFEventLoopDidProcessEvent` and are coalesced by name, so the
    // counter is empty until that call. The five model change kinds, one per setter call, are
    // reported at once.
    scale->_setTuningOffset(5.0f);
    scale->_setTuningOffset(5.0f); // unchanged: no notification, still a change kind
    scale->_setKeyUsedNotesAtIndex(true, 1);
    scale->_setScaleName(scale->getName()); // the name always notifies
    scale->_setDefinitionState(2);          // never notifies
    EXPECT_TRUE(counter->counts.empty());
    QFEventLoopDidProcessEvent(nullptr);
    EXPECT_EQ(counter->counts["ToneScaleTuningDidChangeNotification"], 1);
    EXPECT_EQ(counter->counts["ToneScaleKeyStepsDidChangeNotification"], 1);
    EXPECT_EQ(counter->counts["ToneScaleNameDidChangeNotification"], 1);
    EXPECT_EQ(kinds->counts["QFModelObjectDidChangeNotification"], 5);

    counter->counts.clear();
    // While notifications are disabled, changes post nothing, and re-enabling does not replay them
    // at the next idle call.
    WBToneScale::setNotificationsEnabled(false);
    scale->_setTuningOffset(7.0f);
    scale->setKeyBaseNote(3);
    WBToneScale::setNotificationsEnabled(true);
    QFEventLoopDidProcessEvent(nullptr);
    EXPECT_TRUE(counter->counts.empty());
    EXPECT_TRUE(WBToneScale::areNotificationsEnabled());
    // The default center outlives the test, so both observers are removed before they are
    // released.
    center->removeObserver(counter, nullptr, nullptr);
    scale->removeObserver(kinds);
}

TEST_F(WBToneScaleTest, UndoStepsReachTheSettersByNameAndOtherSelectorsPassToTheBase)
{
    WBToneScale* scale = defaultScale();
    // Undo replays setters by selector name. `_setNotesPerOctave` is not among the names the scale
    // answers to, so that query falls through to the base class and gives false.
    EXPECT_TRUE(scale->respondsToSelector("_setKeyBaseNote"));
    EXPECT_TRUE(scale->respondsToSelector("_setScaleNoteCentAtIndex"));
    EXPECT_FALSE(scale->respondsToSelector("_setNotesPerOctave"));
}

// Copies and comparisons

TEST_F(WBToneScaleTest, CopiesKeepCentsPatternsBasesTuningAndName)
{
    WBToneScale* scale = scaleWithSteps(kNaturalMinor);
    scale->_setScaleNoteCentAtIndex(290.0f, 3);
    scale->setScaleBaseNote(2);
    scale->setKeyBaseNote(9);
    scale->_setKeyUsedNotesAtIndex(true, 1);
    scale->_setTuningOffset(3.5f);
    scale->_setShouldChangeKeyNotes(false);
    scale->_setDefinitionState(4);

    // `copy` keeps cents, patterns, bases, tuning and name, but gives the copy default
    // `shouldChangeKeyNotes` and definition state values. `copyFromToneScale` also carries those
    // two over.
    auto* copy = QFAutorelease(static_cast<WBToneScale*>(scale->copy()));
    EXPECT_TRUE(copy->hasEqualTuning(scale));
    EXPECT_TRUE(copy->hasSameScaleSteps(scale));
    EXPECT_TRUE(copy->hasSameKeySteps(scale));
    for (int32_t i = 0; i < 12; i++)
        EXPECT_FLOAT_EQ(copy->getKeyNoteCentAtIndex(i), scale->getKeyNoteCentAtIndex(i)) << i;
    EXPECT_EQ(copy->getKeyBaseNote(), 9);
    EXPECT_EQ(textOf(copy->getName()), "Test");
    EXPECT_TRUE(copy->getShouldChangeKeyNotes());
    EXPECT_EQ(copy->getDefinitionState(), 0);

    WBToneScale* target = defaultScale();
    target->copyFromToneScale(scale);
    EXPECT_TRUE(target->hasEqualTuning(scale));
    EXPECT_TRUE(target->hasSameKeySteps(scale));
    EXPECT_FALSE(target->getShouldChangeKeyNotes());
    EXPECT_EQ(target->getDefinitionState(), 4);

    auto* seven = QFAutorelease(QFNew<WBToneScale>())->setNotesPerOctave(7);
    // A source with another step count leaves the 7-step target's size in place, so its scale
    // steps differ from the source.
    seven->copyFromToneScale(scale);
    EXPECT_EQ(seven->getNotesPerOctave(), 7);
    EXPECT_FALSE(seven->hasSameScaleSteps(scale));

    // Tunings are compared with a tolerance: 3.505 matches 3.5, but 3.6 does not.
    target->_setTuningOffset(3.505f);
    EXPECT_TRUE(target->hasEqualTuning(scale));
    target->_setTuningOffset(3.6f);
    EXPECT_FALSE(target->hasEqualTuning(scale));
}

} // namespace FENNIC_TEST_UNIT
