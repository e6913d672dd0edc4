// The play-algorithm parameters of a melody's notes: the single-value edits with their limits,
// the medians the inspector shows, the common set of several segments, and the general entry
// that hands a partial set to every segment concerned.
#include "Common/Model/Melody/TRMelody.h"

#include "QFFoundation/Values/QFData.h"
#include "TRMelodyEditTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

using Params = TRPlayAlgorithmParams;

// Gives the tests three segments and reads each segment's current parameter object.
class TRMelodyPlayParamsTest : public TRMelodyEditFixture {
protected:
    /** Three segments of two notes each. */
    void buildThreeSegments()
    {
        // sungInNewSegment opens a segment, so notes 0–1, 2–3 and 4–5 fall in segments 0, 1 and 2.
        build({ sung(6000.0f), sung(6100.0f), sungInNewSegment(6200.0f), sung(6300.0f), sungInNewSegment(6400.0f), sung(6500.0f) });
    }
    // Fetches the object afresh on each call. Edits replace a segment's object, so a pointer held
    // across an edit would point at the old one.
    Params* paramsOf(int32_t segmentIndex) { return segment(segmentIndex)->getPlayAlgorithm(); }
};

} // namespace

TEST_F(TRMelodyPlayParamsTest, SingleValueEditsKeepTheirLimits)
{
    // start sets the first value on a segment, edit changes it through the melody, and read takes
    // the result back out as a double.
    struct Case {
        const char* what;
        std::function<void(Params*)> start;
        std::function<void(TRMelody*, QFList*)> edit;
        std::function<double(Params*)> read;
        double expected;
    };
    // Each limit clamps the sum: 0.3 − 0.25 = 0.05 becomes 0.1, 0.7 + 0.25 = 0.95 becomes 0.9, 2 −
    // 3 = −1 becomes 1, −0.5 − 0.75 = −1.25 becomes −1, −0.25 + 0.5 = 0.25 becomes 0, and 0.4 +
    // 0.2 = 0.6 becomes 0.5.
    const Case cases[] {
        { "stretch position 0.3 - 0.25 stops at 0.1", [](Params* p) { p->setStretchPositionRatio(0.3f); },
          [](TRMelody* m, QFList* n) { m->changeStretchPositionRatioOfNotes(n, -0.25f); }, [](Params* p) { return p->getStretchPositionRatio(); },
          0.1 },
        { "stretch position 0.7 + 0.25 stops at 0.9", [](Params* p) { p->setStretchPositionRatio(0.7f); },
          [](TRMelody* m, QFList* n) { m->changeStretchPositionRatioOfNotes(n, 0.25f); }, [](Params* p) { return p->getStretchPositionRatio(); },
          0.9 },
        { "a period multiple of 2 less 3 stays at 1", [](Params* p) { p->setPeriodMultiple(2); },
          [](TRMelody* m, QFList* n) { m->changePeriodMultipleOfNotes(n, -3); }, [](Params* p) { return p->getPeriodMultiple(); }, 1 },
        { "a period multiple of 2 plus 3", [](Params* p) { p->setPeriodMultiple(2); },
          [](TRMelody* m, QFList* n) { m->changePeriodMultipleOfNotes(n, 3); }, [](Params* p) { return p->getPeriodMultiple(); }, 5 },
        { "formant correction stops at 1", [](Params* p) { p->setFormantCorrection(0.8f); },
          [](TRMelody* m, QFList* n) { m->changeFormantCorrectionOfNotes(n, 0.5f); }, [](Params* p) { return p->getFormantCorrection(); }, 1.0 },
        { "formant correction stops at 0", [](Params* p) { p->setFormantCorrection(0.2f); },
          [](TRMelody* m, QFList* n) { m->changeFormantCorrectionOfNotes(n, -0.5f); }, [](Params* p) { return p->getFormantCorrection(); }, 0.0 },
        { "stretch scale power stops at -1", [](Params* p) { p->setStretchScalePow(-0.5f); },
          [](TRMelody* m, QFList* n) { m->changeStretchScalePowOfNotes(n, -0.75f); }, [](Params* p) { return p->getStretchScalePow(); }, -1.0 },
        { "overall decay stops at 0", [](Params* p) { p->setOverallDecayFactor(-0.25f); },
          [](TRMelody* m, QFList* n) { m->changeOverallDecayFactorOfNotes(n, 0.5f); }, [](Params* p) { return p->getOverallDecayFactor(); }, 0.0 },
        { "release ramp stops at 0.5", [](Params* p) { p->setReleaseRampTime(0.4f); },
          [](TRMelody* m, QFList* n) { m->changeReleaseRampTimeOfNotes(n, 0.2f); }, [](Params* p) { return p->getReleaseRampTime(); }, 0.5 },
        { "an attack value of 1.7 is 1", [](Params*) {}, [](TRMelody* m, QFList* n) { m->setAttackValueOfNotes(n, 1.7f); },
          [](Params* p) { return p->getAttackValue(); }, 1.0 },
        { "a formant resolution below 0 is 0", [](Params*) {}, [](TRMelody* m, QFList* n) { m->setFormantResolutionOfNotes(n, -2.0f); },
          [](Params* p) { return p->getFormantResolution(); }, 0.0 },
        { "a value that is not a number changes nothing", [](Params* p) { p->setReleaseRampTime(0.2f); },
          [](TRMelody* m, QFList* n) { m->changeReleaseRampTimeOfNotes(n, std::numeric_limits<float>::quiet_NaN()); },
          [](Params* p) { return p->getReleaseRampTime(); }, 0.2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        buildThreeSegments();
        // The same start goes on all three segments, so the untouched middle one can be compared
        // with a preset given that start.
        for (int32_t i = 0; i < 3; i++)
            c.start(paramsOf(i));
        // Notes 0 and 5 lie in the first and last segments.
        c.edit(melody, notesAt({ 0, 5 }));
        EXPECT_NEAR(c.read(paramsOf(0)), c.expected, 1e-6);
        EXPECT_NEAR(c.read(paramsOf(2)), c.expected, 1e-6);
        // The start is applied to a copy of the melodic preset, so the preset object itself stays
        // as it was; segment 1 must match that copy.
        Params* untouched = QFAutorelease(static_cast<Params*>(TRPlayAlgorithmParams::createMelodicPreset()->copy()));
        c.start(untouched);
        EXPECT_NEAR(c.read(paramsOf(1)), c.read(untouched), 1e-6) << "the middle segment holds neither note";
    }
}

TEST_F(TRMelodyPlayParamsTest, EditsUndoToTheSegmentsOwnObjectsAndShareNone)
{
    buildThreeSegments();
    paramsOf(1)->setStretchScalePow(0.5f);
    std::vector<Params*> before { paramsOf(0), paramsOf(1), paramsOf(2) };
    // A null list reaches every segment, and each adds 0.25 to its own value: 0 and 0.5 become
    // 0.25 and 0.75.
    melody->changeStretchScalePowOfNotes(nullptr, 0.25f);
    std::vector<Params*> after { paramsOf(0), paramsOf(1), paramsOf(2) };
    // Three distinct pointers show that each segment gets a new object of its own rather than one
    // shared result.
    EXPECT_EQ(std::set<Params*>(after.begin(), after.end()).size(), 3u) << "one object per segment";
    EXPECT_FLOAT_EQ(after[0]->getStretchScalePow(), 0.25f);
    EXPECT_FLOAT_EQ(after[1]->getStretchScalePow(), 0.75f) << "each from its own value";
    // The replacement carries the partial-set mask, while its unset members read the segment's own
    // values, such as the Fourier size of 4096.
    EXPECT_EQ(after[1]->getFourierSize(), 4096) << "unset members come from the segment's set";
    EXPECT_EQ(after[1]->getChangeMask(), Params::kPartialSetMask);
    // Undo puts back the very objects held before, and redo puts back the ones made by the edit.
    melody->undo();
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(paramsOf(i), before[size_t(i)]) << i;
    EXPECT_FLOAT_EQ(paramsOf(1)->getStretchScalePow(), 0.5f);
    melody->redo();
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(paramsOf(i), after[size_t(i)]) << i;
}

TEST_F(TRMelodyPlayParamsTest, MediansTakeTheUpperMiddleOfOneValuePerSegment)
{
    struct Case {
        const char* what;
        std::vector<int32_t> multiples;
        int32_t median;
    };
    // The median is the value at index count / 2 of the sorted values: 1 2 2 4 gives index 2 and
    // value 2, and 1 3 gives index 1 and value 3.
    const Case cases[] {
        { "1 2 2 4", { 1, 2, 2, 4 }, 2 },
        { "1 3, the upper middle", { 1, 3 }, 3 },
        { "one segment", { 7 }, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renew();
        std::vector<TREditNote> notes;
        // One note per segment, so each segment gives exactly one value.
        for (size_t i = 0; i < c.multiples.size(); i++)
            notes.push_back(sungInNewSegment(6000.0f));
        build(notes);
        for (size_t i = 0; i < c.multiples.size(); i++) {
            paramsOf(static_cast<int32_t>(i))->setPeriodMultiple(c.multiples[i]);
            // The attack values are a tenth of the multiples, so their median is a tenth of the
            // multiples' median.
            paramsOf(static_cast<int32_t>(i))->setAttackValue(0.1f * static_cast<float>(c.multiples[i]));
        }
        EXPECT_EQ(melody->getMedianPeriodMultipleOfNotes(nullptr), c.median);
        // An empty list is answered like a null one, from every segment.
        EXPECT_NEAR(melody->getMedianAttackValueOfNotes(QFAutorelease(QFNew<QFList>())), 0.1 * c.median, 1e-6);
    }
    renew();
    // Without notes the medians fall back to 1 for the period multiple and 0.5 for attack and
    // formant resolution.
    EXPECT_EQ(melody->getMedianPeriodMultipleOfNotes(nullptr), 1) << "no notes";
    EXPECT_FLOAT_EQ(melody->getMedianAttackValueOfNotes(nullptr), 0.5f);
    EXPECT_FLOAT_EQ(melody->getMedianFormantResolutionOfNotes(nullptr), 0.5f);
}

TEST_F(TRMelodyPlayParamsTest, TheCommonSetUnsetsWhatTheSegmentsDoNotShare)
{
    buildThreeSegments();
    paramsOf(1)->setTimeMode(5);
    paramsOf(1)->setFormantResolution(0.9f);
    paramsOf(2)->setReleaseRampTime(0.3f);
    bool allDetected = false;
    // Notes 0 and 2 name segments 0 and 1, so segment 2's ramp of 0.3 plays no part.
    Params* common = melody->getCommonPlayAlgorithmParamsOfNotes(notesAt({ 0, 2 }), &allDetected);
    EXPECT_TRUE(allDetected);
    // Segments 0 and 1 differ in time mode, which leaves it unset and reading 0.
    EXPECT_EQ(common->getTimeMode(), 0) << "unset";
    EXPECT_FLOAT_EQ(common->getReleaseRampTime(), 0.1f) << "the two named segments share it";
    EXPECT_EQ(common->getFourierSize(), 4096);
    // The common set is a new object, not one of the segments' own.
    EXPECT_NE(common, paramsOf(0));

    // With no list all three segments count. The ramps 0.1, 0.1 and 0.3 differ, and an unset float
    // reads below kUnsetLimit.
    common = melody->getCommonPlayAlgorithmParamsOfNotes(nullptr, &allDetected);
    EXPECT_EQ(common->getTimeMode(), 0);
    EXPECT_LT(common->getReleaseRampTime(), Params::kUnsetLimit);
    EXPECT_FLOAT_EQ(common->getFormantResolution(), paramsOf(0)->getFormantResolution()) << "the first segment's, differing or not";
    EXPECT_EQ(common->getPlayAlgorithm(), 1);

    // One note whose source wave is no longer detected is enough to clear allDetected.
    note(0)->getSourceWave()->setDetected(false);
    melody->getCommonPlayAlgorithmParamsOfNotes(nullptr, &allDetected);
    EXPECT_FALSE(allDetected);

    // A melody without segments answers unset values and clears allDetected.
    renew();
    common = melody->getCommonPlayAlgorithmParamsOfNotes(nullptr, &allDetected);
    EXPECT_FALSE(allDetected) << "no segment";
    EXPECT_EQ(common->getPlaybackMode(), 0);
    EXPECT_LT(common->getAttackValue(), Params::kUnsetLimit);
}

TEST_F(TRMelodyPlayParamsTest, APartialSetReachesEverySegmentAndKeepsTheirOwnValues)
{
    buildThreeSegments();
    paramsOf(2)->setAttackValue(0.8f);
    QFScopedRelease<QFData> overview(QFNew<QFData>());
    // Gives note 3 an overview, to see which sets drop it.
    note(3)->setWaveformOverview(overview.get());
    Params* partial = QFAutorelease(QFNew<Params>());
    partial->setPlayAlgorithm(3);
    // The partial set holds only the play algorithm, which reaches all three segments. Every other
    // member keeps each segment's own value, such as the 0.8 attack.
    melody->setPlayAlgorithmParams(partial, nullptr);
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(paramsOf(i)->getPlayAlgorithm(), 3) << i;
    EXPECT_FLOAT_EQ(paramsOf(2)->getAttackValue(), 0.8f);
    EXPECT_FLOAT_EQ(paramsOf(0)->getAttackValue(), 0.5f);
    EXPECT_EQ(partial->getFourierSize(), 0) << "the caller's set stays partial";
    EXPECT_NE(paramsOf(0), paramsOf(1));
    EXPECT_NE(note(3)->getWaveformOverview(), nullptr) << "no Fourier size, no new overview";

    partial->setFourierSize(2048);
    // Note 3 names segment 1 alone, so only that segment takes the Fourier size of 2048, and note
    // 3 loses its overview.
    melody->setPlayAlgorithmParams(partial, notesAt({ 3 }));
    EXPECT_EQ(paramsOf(1)->getFourierSize(), 2048);
    EXPECT_EQ(paramsOf(0)->getFourierSize(), 4096);
    EXPECT_EQ(note(3)->getWaveformOverview(), nullptr);
    note(2)->setWaveformOverview(overview.get());
    // Note 0 lies in segment 0. Note 2, in segment 1, is not named and keeps its overview.
    melody->setPlayAlgorithmParams(partial, notesAt({ 0 }));
    EXPECT_NE(note(2)->getWaveformOverview(), nullptr) << "only the notes named drop their overview";
    melody->setPlayAlgorithmParams(partial, nullptr);
    EXPECT_EQ(note(2)->getWaveformOverview(), nullptr) << "no notes named: every note";
}

TEST_F(TRMelodyPlayParamsTest, ASetThatStopsFormantEditingIsReportedAndUndone)
{
    buildThreeSegments();
    // Shifts note 0's formant so that the note starts out formant editable.
    note(0)->shiftFormantByCents(100.0f);
    EXPECT_TRUE(note(0)->isFormantEditable());
    // Clears the history so the undo below reverts only the set.
    melody->forgetHistory();
    Params* partial = QFAutorelease(QFNew<Params>());
    partial->setTimeMode(1);
    // Note 1 shares segment 0 with note 0, so the new time mode there stops note 0's formant
    // editing, while note 2 in segment 1 keeps it.
    melody->setPlayAlgorithmParams(partial, notesAt({ 1 }));
    EXPECT_FALSE(note(0)->isFormantEditable());
    EXPECT_TRUE(note(2)->isFormantEditable());
    melody->undo();
    EXPECT_TRUE(note(0)->isFormantEditable());
    // Undo also restores segment 0's time mode of 2.
    EXPECT_EQ(paramsOf(0)->getTimeMode(), 2);
}

} // namespace FENNIC_TEST_UNIT
