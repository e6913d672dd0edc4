// Mapping a melody from one tone scale into another: by the key-step table, along the melody
// line where the keys have no table, with notes out of key kept at their distance, and the
// reset and transposition that come first.
#include "Common/Model/Melody/TRMelody.h"

#include "TRMelodyEditTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Given key 0, this is the target the cases call C pentatonic; F is not one of its steps, so an F
// must move to a neighbouring step.
constexpr const char* kMappingPentatonic = "101010010100";

class TRMelodyToneScaleMappingTest : public TRMelodyEditFixture {
protected:
    /** The notes, made in a source wave whose key is C major. */
    void buildInCMajor(const std::vector<float>& pitches)
    {
        // Each pitch becomes a sung note in cents, with 6000 as C and 100 cents to a semitone, as
        // the case texts read them.
        std::vector<TREditNote> notes;
        for (float pitch : pitches)
            notes.push_back(sung(pitch));
        build(notes);
        // The key is set after the build, on the tone scale of the source wave reached through the
        // first note, and it is the key the mapping starts from.
        note(0)->getSourceWave()->getToneScale()->copyFromToneScale(editScale(kEditMajor, 0));
    }
};

} // namespace

TEST_F(TRMelodyToneScaleMappingTest, NotesMapIntoAnotherKeyByEachType)
{
    struct Case {
        const char* what;
        int32_t type;
        const char* targetSteps;
        int32_t targetKey;
        bool keepOutOfKey;
        std::vector<float> before;
        std::vector<float> after;
    };
    const Case cases[] {
        // D major differs from C major by C sharp and F sharp: the key steps C and F move up.
        { "C major to D major, onto the mapped steps", 2, kEditMajor, 2, false, { 6000.0f, 6410.0f, 6500.0f, 6890.0f },
          { 6100.0f, 6400.0f, 6600.0f, 6900.0f } },
        { "C major to D major, each note keeping its deviation", 4, kEditMajor, 2, false, { 6000.0f, 6410.0f, 6510.0f, 6890.0f },
          { 6100.0f, 6410.0f, 6610.0f, 6890.0f } },
        { "C major to its relative A minor keeps the steps", 2, kEditNaturalMinor, 9, false, { 6000.0f, 6410.0f, 6700.0f },
          { 6000.0f, 6400.0f, 6700.0f } },
        { "A minor with the deviation kept changes nothing", 4, kEditNaturalMinor, 9, false, { 6000.0f, 6410.0f, 6700.0f },
          { 6000.0f, 6410.0f, 6700.0f } },
        { "type 1 snaps onto the notes' own steps", 1, kEditMajor, 2, false, { 6010.0f, 6390.0f, 6630.0f }, { 6000.0f, 6400.0f, 6600.0f } },
        { "other types neither snap nor map", 0, kEditMajor, 2, false, { 6010.0f, 6390.0f }, { 6010.0f, 6390.0f } },
        { "C major into C pentatonic follows the line: F goes up to G", 2, kMappingPentatonic, 0, false,
          { 6000.0f, 6200.0f, 6400.0f, 6500.0f, 6700.0f }, { 6000.0f, 6200.0f, 6400.0f, 6700.0f, 6700.0f } },
        { "F sharp, out of both keys, joins the line and leans down to E before G", 2, kMappingPentatonic, 0, false,
          { 6000.0f, 6200.0f, 6600.0f, 6700.0f }, { 6000.0f, 6200.0f, 6400.0f, 6700.0f } },
        { "kept out of key, F sharp stays at its distance from D", 2, kMappingPentatonic, 0, true,
          { 6000.0f, 6200.0f, 6600.0f, 6700.0f }, { 6000.0f, 6200.0f, 6600.0f, 6700.0f } },
        { "a line going on up to G takes F down to E, the deviation kept", 4, kMappingPentatonic, 0, false,
          { 6000.0f, 6510.0f, 6700.0f }, { 6000.0f, 6410.0f, 6700.0f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        buildInCMajor(c.before);
        WBToneScale* target = editScale(c.targetSteps, c.targetKey);
        // After the type come the transpose flag and its steps, the out-of-key flag, a null, the
        // target scale and the formant share; transposition and formant stay off here.
        EXPECT_TRUE(melody->mapNotesToToneScale(allNotes(), c.type, false, 0, c.keepOutOfKey, nullptr, target, 0.0f));
        // Example, type 2 into D major: 6410 is E plus 10 cents and lands on 6400, while 6500 is F
        // and lands on F sharp at 6600; type 4 keeps the 10 cents, so 6510 goes to 6610.
        expectValuesNear(pitches(), c.after, 0.05f);
    }
}

TEST_F(TRMelodyToneScaleMappingTest, TheTransposeFlagResetsThenMovesByStepsOfTheTarget)
{
    buildInCMajor({ 6000.0f, 6400.0f });
    note(0)->_setPitchOffset(35.0f);
    note(1)->_setPitchOffset(-120.0f);
    WBToneScale* major = editScale(kEditMajor, 0);
    // The offsets of +35 and -120 cents are reset first; the two-step transposition then moves C
    // to D and E to F sharp, 200 cents each, even with type 0.
    EXPECT_TRUE(melody->mapNotesToToneScale(allNotes(), 0, true, 2, false, nullptr, major, 0.0f));
    expectValuesNear(pitches(), { 6200.0f, 6600.0f }, 0.05f);
    EXPECT_EQ(major->getKeyBaseNote(), 0) << "the target is not the copy whose key moves";

    renew();
    buildInCMajor({ 6000.0f, 6400.0f });
    // A transposition by two steps makes the source's key D: C major notes then map onto D major unchanged.
    EXPECT_TRUE(melody->mapNotesToToneScale(allNotes(), 2, true, 2, false, nullptr, editScale(kEditMajor, 2), 0.0f));
    expectValuesNear(pitches(), { 6200.0f, 6600.0f }, 0.05f);
}

TEST_F(TRMelodyToneScaleMappingTest, TheFormantShareFollowsEveryMove)
{
    buildInCMajor({ 6000.0f, 6400.0f });
    // With a share of 0.5 the formant follows half of each move: C rose 100 cents, giving 50, and
    // E did not move, giving 0.
    EXPECT_TRUE(melody->mapNotesToToneScale(allNotes(), 2, false, 0, false, nullptr, editScale(kEditMajor, 2), 0.5f));
    EXPECT_NEAR(formantCents(0), 50.0f, 0.05f) << "C moved up to C sharp";
    EXPECT_NEAR(formantCents(1), 0.0f, 0.05f) << "E stayed";
}

TEST_F(TRMelodyToneScaleMappingTest, MissingInputOrNoTonalMeaningIsRefusedWithoutChange)
{
    buildInCMajor({ 6000.0f, 6400.0f });
    WBToneScale* target = editScale(kEditMajor, 2);
    EXPECT_FALSE(melody->mapNotesToToneScale(allNotes(), 2, true, 2, false, nullptr, nullptr, 0.0f)) << "no target";
    EXPECT_FALSE(melody->mapNotesToToneScale(nullptr, 2, true, 2, false, nullptr, target, 0.0f)) << "no notes";
    EXPECT_FALSE(melody->mapNotesToToneScale(QFAutorelease(QFNew<QFList>()), 2, true, 2, false, nullptr, target, 0.0f)) << "empty";
    renew();
    // Built without the C major key of buildInCMajor and with the flag false, the source has no
    // tonal meaning; the call refuses and the pitches stay exactly as sung.
    build({ sung(6000.0f), sung(6410.0f) }, false);
    EXPECT_FALSE(melody->mapNotesToToneScale(allNotes(), 2, true, 2, false, nullptr, target, 0.0f)) << "no tonal meaning";
    expectValuesNear(pitches(), { 6000.0f, 6410.0f }, 0.001f);
}

TEST_F(TRMelodyToneScaleMappingTest, OneUndoStepTakesTheWholeMappingBack)
{
    buildInCMajor({ 6000.0f, 6410.0f, 6700.0f });
    note(1)->_setPitchOffset(20.0f);
    melody->forgetHistory();
    // The call resets the offset, transposes by zero steps and maps into the pentatonic scale with
    // a formant share of 0.3, all as one history step.
    EXPECT_TRUE(melody->mapNotesToToneScale(allNotes(), 2, true, 0, false, nullptr, editScale(kMappingPentatonic, 0), 0.3f));
    const std::vector<float> mapped = pitches();
    melody->undo();
    // One undo brings back the sung 6410 with its +20 offset, read as 6430, and no formant shift;
    // redo gives the mapped pitches again.
    expectValuesNear(pitches(), { 6000.0f, 6430.0f, 6700.0f }, 0.001f);
    EXPECT_NEAR(formantCents(1), 0.0f, 0.001f);
    melody->redo();
    expectValuesNear(pitches(), mapped, 0.001f);
}

} // namespace FENNIC_TEST_UNIT
