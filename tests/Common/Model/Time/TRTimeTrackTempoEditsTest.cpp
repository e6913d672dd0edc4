// The tempo ruler's drags, the edits of definitions and of the whole map.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "QFFoundation/Containers/QFList.h"
#include "TRTimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// One row per definition: its signature, its tempo, and its start in seconds as `getExternalTime`
// reports it.
struct DefinitionRow {
    int32_t numerator;
    int32_t denominator;
    double tempo;
    double start;
};

// Reads the rows in the order of the track's bar-position list, so tables compare definitions by
// index.
std::vector<DefinitionRow> rowsOf(TRTimeTrack* track)
{
    std::vector<DefinitionRow> rows;
    QFList* list = track->getBarPositions();
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* definition = static_cast<TRBarTimeDefinition*>(list->getObjectAtIndex(i));
        rows.push_back({ definition->getNumerator(), definition->getDenominator(), definition->getTempo(), definition->getExternalTime() });
    }
    return rows;
}

// The size is asserted first so that a count mismatch stops the check before `actual` is indexed
// past its end. Tempo is compared to within 1e-6 and start to within 1e-9. Each message carries
// the case name and index so a failing table row can be found.
void expectRows(TRTimeTrack* track, const std::vector<DefinitionRow>& expected, const std::string& name)
{
    const std::vector<DefinitionRow> actual = rowsOf(track);
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].numerator, expected[i].numerator) << name << " definition " << i;
        EXPECT_EQ(actual[i].denominator, expected[i].denominator) << name << " definition " << i;
        EXPECT_NEAR(actual[i].tempo, expected[i].tempo, 1e-6) << name << " definition " << i;
        EXPECT_NEAR(actual[i].start, expected[i].start, 1e-9) << name << " definition " << i;
    }
}

// `trackOf` builds an autoreleased track whose list holds one definition per row. The scoped list
// is released when this function returns, after `_setBarPositions` has taken it. `refresh` runs
// after the list is set and before any edit reads positions from the track.
TRTimeTrack* trackOf(const std::vector<DefinitionRow>& rows)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    QFScopedRelease<QFList> list(QFList::newWithObjects());
    for (const DefinitionRow& row : rows)
        list.get()->addObject(makeDefinition(row.numerator, row.denominator, row.tempo, row.start));
    track->_setBarPositions(list.get());
    track->refresh();
    return track;
}

// Indexes the track's current list with no bounds check, so `index` must be below its count. After
// an edit that adds or drops definitions, the same index can name a different definition.
TRBarTimeDefinition* definitionAt(TRTimeTrack* track, int32_t index)
{
    return static_cast<TRBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(index));
}

// What an edit answers: the number of changed definitions, or the bool as 1 or 0.
using Edit = std::function<int32_t(TRTimeTrack*)>;

// Turns the changed-definitions list an edit returns into the number the `answer` column holds.
int32_t countOf(QFList* changed)
{
    return changed->getCount();
}

// One table row: the map before, the edit run on it, the number it answers, the map expected
// after, and the detection state expected after.
struct EditCase {
    const char* name;
    std::vector<DefinitionRow> before;
    Edit edit;
    int32_t answer;
    std::vector<DefinitionRow> after;
    int32_t detectionState;
};

// A 4/4 bar at 120 lasts 2 s, so the second definition starts after exactly two bars.
const std::vector<DefinitionRow> kTwoBarsThenMore { { 4, 4, 120.0, 0.0 }, { 4, 4, 120.0, 4.0 } };
// Three regions of two 4/4 bars each, starting at 0, 4 and 8 s.
const std::vector<DefinitionRow> kThreeRegions { { 4, 4, 120.0, 0.0 }, { 4, 4, 120.0, 4.0 }, { 4, 4, 120.0, 8.0 } };
const std::vector<DefinitionRow> kLone { { 4, 4, 120.0, 0.0 } };

} // namespace

TEST(TRTimeTrackTempoEdits, EditsGiveTheMapsOfTheTable)
{
    // Worked numbers behind some rows. At 60, two 4/4 bars last 8 s, so the following change moves
    // from 4 to 8 s. Moving the tempo change at 4 s to 5 s keeps 8 quarters before it, giving 8 ×
    // 60 / 5 = 96, and 8 quarters in the 3 s after it, giving 160. The 4 s at 120 and 4 s at 60
    // hold 12 quarters over 8 s, so the constant tempo is 90. A 3/4 bar at 120 (1.5 s) becomes 3/8
    // at 60 under halving.
    const std::vector<EditCase> cases {
        { "setTempoOfBarDefinition keeping the following", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return countOf(t->setTempoOfBarDefinition(definitionAt(t, 0), 60.0, true)); }, 2,
            { { 4, 4, 60.0, 0.0 }, { 4, 4, 120.0, 8.0 } }, 2 },
        { "setTempoOfBarDefinition moving the next change", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return countOf(t->setTempoOfBarDefinition(definitionAt(t, 0), 60.0, false)); }, 2,
            { { 4, 4, 60.0, 0.0 }, { 4, 4, 120.0, 8.0 } }, 2 },
        { "setTempoOfBarDefinition of a definition outside the track", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return countOf(t->setTempoOfBarDefinition(makeDefinition(4, 4, 120.0, 0.0), 60.0, false)); }, 0,
            kTwoBarsThenMore, 0 },
        { "setTempoOfBarDefinition to a tempo that is not a number", kTwoBarsThenMore,
            [](TRTimeTrack* t) {
                // A NaN tempo is refused: nothing changes, the answer is 0 and the detection state
                // stays 0.
                return countOf(t->setTempoOfBarDefinition(definitionAt(t, 0), std::numeric_limits<double>::quiet_NaN(), false));
            },
            0, kTwoBarsThenMore, 0 },
        { "setTempoOfBarDefinition removing a change that would last less than a beat",
            { { 4, 4, 120.0, 0.0 }, { 4, 4, 120.0, 2.0 }, { 4, 4, 120.0, 2.2 }, { 4, 4, 120.0, 10.0 } },
            [](TRTimeTrack* t) { return countOf(t->setTempoOfBarDefinition(definitionAt(t, 0), 40.0, false)); }, 2,
            { { 4, 4, 40.0, 0.0 }, { 4, 4, 120.0, 6.0 }, { 4, 4, 120.0, 10.0 } }, 2 },
        { "toggleTempoChangeAtTime inserts at the nearest bar line", kLone,
            [](TRTimeTrack* t) { return countOf(t->toggleTempoChangeAtTime(false, 2.1)); }, 0,
            { { 4, 4, 120.0, 0.0 }, { 4, 4, 120.0, 2.0 } }, 2 },
        { "toggleTempoChangeAtTime twice removes the change and keeps the tempo", kLone,
            [](TRTimeTrack* t) {
                // With 2 s bars, 2.1 s is nearest the bar line at 2.0 s, so the first toggle
                // inserts a change there. The row for 2.6 s expects nothing, as that time is too
                // far from any bar line.
                t->toggleTempoChangeAtTime(false, 2.1);
                // The second toggle at the same time finds the change at 2.0 s and removes it,
                // answering one changed definition and leaving the lone 120 definition.
                return countOf(t->toggleTempoChangeAtTime(false, 2.1));
            },
            1, kLone, 2 },
        { "toggleTempoChangeAtTime away from a bar line", kLone,
            [](TRTimeTrack* t) { return countOf(t->toggleTempoChangeAtTime(false, 2.6)); }, 0, kLone, 0 },
        { "toggleTempoChangeAtTime refuses a merge that leaves part of a bar",
            { { 4, 4, 120.0, 0.0 }, { 3, 4, 120.0, 2.0 }, { 4, 4, 120.0, 3.5 } },
            [](TRTimeTrack* t) { return countOf(t->toggleTempoChangeAtTime(false, 2.1)); }, 0,
            { { 4, 4, 120.0, 0.0 }, { 3, 4, 120.0, 2.0 }, { 4, 4, 120.0, 3.5 } }, 0 },
        { "toggleTempoChangeAtTime with keepFollowing gives the removed region the tempo before it",
            { { 4, 4, 120.0, 0.0 }, { 4, 4, 60.0, 2.0 }, { 4, 4, 120.0, 6.0 } },
            [](TRTimeTrack* t) { return countOf(t->toggleTempoChangeAtTime(true, 2.0)); }, 2,
            { { 4, 4, 120.0, 0.0 }, { 4, 4, 120.0, 4.0 } }, 2 },
        { "moveBeatToTime stretches a lone definition about its anchor", kLone,
            [](TRTimeTrack* t) { return countOf(t->moveBeatToTime(false, 1.0, 2.0)); }, 1, { { 4, 4, 60.0, 0.0 } }, 2 },
        { "moveBeatToTime in opposite directions is refused", kLone,
            [](TRTimeTrack* t) { return countOf(t->moveBeatToTime(false, 1.0, -1.0)); }, 0, kLone, 0 },
        { "moveBeatToTime of a definition's start fits its neighbours", kThreeRegions,
            [](TRTimeTrack* t) { return countOf(t->moveBeatToTime(false, 4.0, 5.0)); }, 2,
            { { 4, 4, 144.0, 0.0 }, { 4, 4, 160.0, 5.0 }, { 4, 4, 120.0, 8.0 } }, 2 },
        { "moveBeatToTime of a definition's start with the following", kThreeRegions,
            [](TRTimeTrack* t) { return countOf(t->moveBeatToTime(true, 4.0, 5.0)); }, 3,
            { { 4, 4, 144.0, 0.0 }, { 4, 4, 120.0, 5.0 }, { 4, 4, 120.0, 9.0 } }, 2 },
        { "moveBeatToTime that would clamp a tempo takes itself back", kThreeRegions,
            [](TRTimeTrack* t) { return countOf(t->moveBeatToTime(false, 4.0, 7.99)); }, 0, kThreeRegions, 2 },
        { "moveTempoChangeToTime keeps the bar counts around the change", kThreeRegions,
            [](TRTimeTrack* t) { return countOf(t->moveTempoChangeToTime(false, 4.0, 5.0)); }, 2,
            { { 4, 4, 96.0, 0.0 }, { 4, 4, 160.0, 5.0 }, { 4, 4, 120.0, 8.0 } }, 0 },
        { "moveTempoChangeToTime that would clamp a tempo takes itself back", kThreeRegions,
            [](TRTimeTrack* t) { return countOf(t->moveTempoChangeToTime(false, 4.0, 7.9)); }, 0, kThreeRegions, 0 },
        { "moveTempoChangeToTime with the following stretches the region before", kThreeRegions,
            [](TRTimeTrack* t) { return countOf(t->moveTempoChangeToTime(true, 4.0, 5.0)); }, 3,
            { { 4, 4, 96.0, 0.0 }, { 4, 4, 120.0, 5.0 }, { 4, 4, 120.0, 9.0 } }, 2 },
        { "moveTempoChangeToTime at the start of the map", kThreeRegions,
            [](TRTimeTrack* t) { return countOf(t->moveTempoChangeToTime(false, 0.0, 1.0)); }, 0, kThreeRegions, 0 },
        { "setSignatureOfDefinition", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return countOf(t->setSignatureOfDefinition(definitionAt(t, 1), 6, 8)); }, 1,
            { { 4, 4, 120.0, 0.0 }, { 6, 8, 120.0, 4.0 } }, 2 },
        { "setSignatureOfDefinition refuses a numerator below 1", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return countOf(t->setSignatureOfDefinition(definitionAt(t, 1), 0, 4)); }, 0, kTwoBarsThenMore, 0 },
        { "setNumeratorOfDefinition regroups the beats into whole bars", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return countOf(t->setNumeratorOfDefinition(definitionAt(t, 0), 3)); }, 2,
            { { 3, 4, 120.0, 0.0 }, { 4, 4, 120.0, 4.5 } }, 2 },
        { "setNumeratorOfDefinition of the last definition", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return countOf(t->setNumeratorOfDefinition(definitionAt(t, 1), 5)); }, 1,
            { { 4, 4, 120.0, 0.0 }, { 5, 4, 120.0, 4.0 } }, 2 },
        { "setNumeratorOfDefinition refuses a numerator below 1", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return countOf(t->setNumeratorOfDefinition(definitionAt(t, 0), 0)); }, 0, kTwoBarsThenMore, 0 },
        { "extendTempoOfDefinition keeps the later signatures",
            { { 4, 4, 120.0, 0.0 }, { 4, 4, 60.0, 4.0 }, { 3, 4, 120.0, 8.0 } },
            [](TRTimeTrack* t) { return countOf(t->extendTempoOfDefinition(definitionAt(t, 0))); }, 2,
            { { 4, 4, 120.0, 0.0 }, { 3, 4, 120.0, 6.0 } }, 2 },
        { "extendSignatureOfDefinition keeps the later tempos", { { 4, 4, 120.0, 0.0 }, { 3, 4, 60.0, 4.0 } },
            [](TRTimeTrack* t) { return countOf(t->extendSignatureOfDefinition(definitionAt(t, 0))); }, 2,
            { { 4, 4, 120.0, 0.0 }, { 4, 4, 60.0, 4.0 } }, 2 },
        { "doubleTempo", { { 4, 4, 120.0, 0.0 }, { 3, 4, 60.0, 4.0 } }, [](TRTimeTrack* t) { return int32_t(t->doubleTempo()); }, 1,
            { { 4, 4, 240.0, 0.0 }, { 3, 4, 120.0, 4.0 } }, 0 },
        { "halveTempo keeps every bar's duration",
            { { 3, 4, 120.0, 0.0 }, { 4, 4, 120.0, 1.5 }, { 4, 4, 120.0, 3.5 }, { 4, 4, 120.0, 9.5 } },
            [](TRTimeTrack* t) { return int32_t(t->halveTempo()); }, 1,
            { { 3, 8, 60.0, 0.0 }, { 2, 4, 60.0, 1.5 }, { 4, 4, 60.0, 3.5 }, { 2, 4, 60.0, 7.5 }, { 4, 4, 60.0, 9.5 } }, 0 },
        { "fitTempoToTimeRange of less than 0.1 s scales the whole map", kTwoBarsThenMore,
            [](TRTimeTrack* t) {
                // The range of 0.05 s is under 0.1 s, so the whole map is scaled. The tempo goes
                // from 120 to 240 and the second start from 4 to 2 s.
                t->fitTempoToTimeRange(2.0, 0.0, 0.05);
                // `fitTempoToTimeRange` gives nothing this test checks, so the lambda answers 1 to
                // match the row.
                return 1;
            },
            1, { { 4, 4, 240.0, 0.0 }, { 4, 4, 240.0, 2.0 } }, 2 },
        { "fitTempoToTimeRange makes the range a region of its own", { { 4, 4, 120.0, 0.0 } },
            [](TRTimeTrack* t) {
                // The expected map gives the range a definition of its own at 240 from 2 s, with
                // 120 resuming at 3 s.
                t->fitTempoToTimeRange(2.0, 2.0, 4.0);
                // As above, the lambda answers a fixed 1.
                return 1;
            },
            1, { { 4, 4, 120.0, 0.0 }, { 4, 4, 240.0, 2.0 }, { 4, 4, 120.0, 3.0 } }, 2 },
        { "makeTempoConstant merges regions of one signature",
            { { 4, 4, 120.0, 0.0 }, { 4, 4, 60.0, 4.0 }, { 3, 4, 120.0, 8.0 } },
            [](TRTimeTrack* t) { return int32_t(t->makeTempoConstant()); }, 1, { { 4, 4, 90.0, 0.0 }, { 3, 4, 90.0, 8.0 } }, 0 },
        { "makeTempoConstant on one definition", kLone, [](TRTimeTrack* t) { return int32_t(t->makeTempoConstant()); }, 0, kLone, 0 },
        { "makeTempoConstant over less than a quarter note", { { 4, 4, 120.0, 0.0 }, { 4, 4, 120.0, 0.3 } },
            [](TRTimeTrack* t) { return int32_t(t->makeTempoConstant()); }, 0, { { 4, 4, 120.0, 0.0 }, { 4, 4, 120.0, 0.3 } }, 0 },
        { "setConstantTempoFromBarDuration near the reference", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return int32_t(t->setConstantTempoFromBarDuration(10.0, 2.4, 1.0)); }, 1, { { 4, 4, 100.0, 0.4 } }, 0 },
        { "setConstantTempoFromBarDuration counts the bars back from far away", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return int32_t(t->setConstantTempoFromBarDuration(1e15, 2.0, 0.0)); }, 1, { { 4, 4, 120.0, 0.0 } }, 0 },
        { "setConstantTempoFromBarDuration of 0.2 s (tempo 1200)", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return int32_t(t->setConstantTempoFromBarDuration(0.0, 0.2, 0.0)); }, 0, kTwoBarsThenMore, 0 },
        { "setConstantTempoFromBarDuration of no duration", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return int32_t(t->setConstantTempoFromBarDuration(0.0, 0.0, 0.0)); }, 0, kTwoBarsThenMore, 0 },
        { "setConstantTempoFromLoopDuration takes the fraction nearest the bar", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return int32_t(t->setConstantTempoFromLoopDuration(1.0, 7.0)); }, 1,
            { { 4, 4, 60.0 / (1.75 / 4.0), 1.0 } }, 0 },
        { "setConstantTempoFromLoopDuration of a loop of 500 million bars counts them", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return int32_t(t->setConstantTempoFromLoopDuration(1.0, 1e9)); }, 1, { { 4, 4, 120.0, 1.0 } }, 0 },
        { "setConstantTempoFromLoopDuration of a loop that is not a number", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return int32_t(t->setConstantTempoFromLoopDuration(1.0, std::numeric_limits<double>::infinity())); },
            0, kTwoBarsThenMore, 0 },
        { "moveTempoMapStartTo", kTwoBarsThenMore, [](TRTimeTrack* t) { return countOf(t->moveTempoMapStartTo(-1.5)); }, 2,
            { { 4, 4, 120.0, -1.5 }, { 4, 4, 120.0, 2.5 } }, 0 },
        { "shiftTempoMapByQuanta -1 is a bar later", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return countOf(t->shiftTempoMapByQuanta(-1)); }, 2,
            { { 4, 4, 120.0, 2.0 }, { 4, 4, 120.0, 6.0 } }, 2 },
        { "shiftTempoMapByQuanta of a beat earlier", kTwoBarsThenMore,
            [](TRTimeTrack* t) { return countOf(t->shiftTempoMapByQuanta(-3072)); }, 2,
            { { 4, 4, 120.0, -0.5 }, { 4, 4, 120.0, 3.5 } }, 2 },
        { "moveFirstDefinitionNearTime moves by whole bars", kLone,
            [](TRTimeTrack* t) { return int32_t(t->moveFirstDefinitionNearTime(9.1)); }, 1, { { 4, 4, 120.0, 10.0 } }, 0 },
        { "moveFirstDefinitionNearTime far away takes one step", kLone,
            [](TRTimeTrack* t) { return int32_t(t->moveFirstDefinitionNearTime(2e12 + 0.1)); }, 1, { { 4, 4, 120.0, 2e12 } }, 0 },
    };
    // Every case builds a fresh track from its `before` rows, so no case sees another's edits.
    for (const EditCase& c : cases) {
        TRTimeTrack* track = trackOf(c.before);
        // The answer is the changed count for list-returning edits, or the bool as 1 or 0. The
        // ramp of 0.4 quarters from 2.0 to 2.2 s is dropped when 40 stretches one bar to 6 s.
        // `shiftTempoMapByQuanta` counts 3072 quanta per quarter, which is 0.5 s at 120.
        EXPECT_EQ(c.edit(track), c.answer) << c.name;
        expectRows(track, c.after, c.name);
        // The detection state is checked even for refused edits. The `moveBeatToTime` row that
        // takes itself back still expects 2, while other refusals and whole-map edits such as
        // `doubleTempo` expect 0.
        EXPECT_EQ(track->getDetectionState(), c.detectionState) << c.name;
    }
}

// A definition moved by an edit must carry its anchor and its previous time and anchor to the new
// place, not only its start.
TEST(TRTimeTrackTempoEdits, MovedDefinitionsTakeTheirAnchorsAndPreviousTimesAlong)
{
    TRTimeTrack* track = trackOf(kTwoBarsThenMore);
    TRBarTimeDefinition* second = definitionAt(track, 1);
    track->setTempoOfBarDefinition(definitionAt(track, 0), 60.0, true);
    // At 60, the first definition's two bars last 8 s, so the second definition now starts at 8 s.
    EXPECT_EQ(second->getExternalTimeAnchor(), 8.0);
    EXPECT_EQ(second->getPrevExternalTime(), 8.0);
    EXPECT_EQ(second->getPrevExternalTimeAnchor(), 8.0);

    TRTimeTrack* lone = trackOf(kLone);
    // 9.1 s is nearest the whole-bar position 10 s (five 2 s bars), so the definition moves there.
    lone->moveFirstDefinitionNearTime(9.1);
    // The move by whole bars leaves the anchor at 0 while the previous time becomes 10.
    EXPECT_EQ(lone->getFirstDefinition()->getExternalTimeAnchor(), 0.0);
    EXPECT_EQ(lone->getFirstDefinition()->getPrevExternalTime(), 10.0);
}

// The changed list must not repeat a definition even when one is touched more than once. Its order
// is the moved definition, then the one before it, then the following one.
TEST(TRTimeTrackTempoEdits, ChangedListsHoldEachDefinitionOnce)
{
    TRTimeTrack* track = trackOf(kThreeRegions);
    // Moves the beat at 4 s to 4.5 s, keeping the following definitions, which touches all three.
    QFList* changed = track->moveBeatToTime(true, 4.0, 4.5);
    ASSERT_EQ(changed->getCount(), 3);
    EXPECT_EQ(changed->getObjectAtIndex(0), definitionAt(track, 1));
    EXPECT_EQ(changed->getObjectAtIndex(1), definitionAt(track, 0));
    EXPECT_EQ(changed->getObjectAtIndex(2), definitionAt(track, 2));
}

TEST(TRTimeTrackTempoEdits, ClearingIndividualBeatsReachesTheDefinitionOrAllFromIt)
{
    TRTimeTrack* track = trackOf(kThreeRegions);
    // Each of the three definitions gets the same uneven sixteenths, so clearing can be told apart
    // by index.
    for (int32_t i = 0; i < 3; ++i)
        definitionAt(track, i)->_setIndividualBeats(doubles(unevenSixteenths()));
    // Clearing one definition's beats touches only that definition, answering a count of 1.
    EXPECT_EQ(track->clearIndividualBeatsOfDefinition(definitionAt(track, 2))->getCount(), 1);
    EXPECT_TRUE(definitionAt(track, 1)->hasIndividualBeats());
    EXPECT_FALSE(definitionAt(track, 2)->hasIndividualBeats());
    // Clearing from index 1 counts index 1 and the later index 2, even though index 2 was already
    // cleared, while index 0 keeps its beats.
    EXPECT_EQ(track->clearIndividualBeatsFromDefinition(definitionAt(track, 1))->getCount(), 2);
    EXPECT_TRUE(definitionAt(track, 0)->hasIndividualBeats());
    EXPECT_FALSE(definitionAt(track, 1)->hasIndividualBeats());
}

// Smoothing must spread the tempo jumps between bars without moving any beat far from where it
// was.
TEST(TRTimeTrackTempoEdits, SmoothingSpreadsTempoJumpsAndKeepsTheSpan)
{
    // Bars of 120 and 100 alternating: each bar line jumps by 20 between two sixteenths.
    std::vector<DefinitionRow> rows;
    // Each 4/4 bar holds four quarters, lasting 240 / tempo seconds: 2 s at 120 and 2.4 s at 100.
    double time = 0.0;
    for (int32_t i = 0; i < 16; ++i) {
        const double tempo = i % 2 == 0 ? 120.0 : 100.0;
        rows.push_back({ 4, 4, tempo, time });
        time += 240.0 / tempo;
    }
    TRTimeTrack* track = trackOf(rows);
    // Records the time of every quarter from 0 to 60 across the sixteen bars (64 quarters) before
    // smoothing.
    std::vector<double> before;
    for (int32_t quarter = 0; quarter <= 60; ++quarter)
        before.push_back(track->getTimeForQuarters(quarter));
    track->smoothTempoMap();
    // Smoothing sets the detection state to 2.
    EXPECT_EQ(track->getDetectionState(), 2);
    // Each beat moves a little towards the even course, none far.
    for (int32_t quarter = 0; quarter <= 60; ++quarter)
        EXPECT_NEAR(track->getTimeForQuarters(quarter), before[static_cast<size_t>(quarter)], 0.1) << quarter;
    // The tempo over each sixteenth is 0.25 quarter × 60 / step = 15 / step; a step of 0.125 s
    // gives 120.
    double largestJump = 0.0;
    double previous = 0.0;
    // The check runs from quarter 8 to 52, leaving two bars at each end out.
    for (double quarters = 8.0; quarters < 52.0; quarters += 0.25) {
        const double step = track->getTimeForQuarters(quarters + 0.25) - track->getTimeForQuarters(quarters);
        const double tempo = 15.0 / step;
        // The first sample has no previous tempo to compare with.
        if (quarters > 8.0)
            largestJump = std::max(largestJump, std::fabs(tempo - previous));
        previous = tempo;
    }
    // Before smoothing the jumps are 20; after it, no neighbouring sixteenths may differ by 5 or
    // more.
    EXPECT_LT(largestJump, 5.0);
}

TEST(TRTimeTrackTempoEdits, CuttingTheMapDropsDefinitionsWithoutUndo)
{
    // The bar lengths are 2 s then 3 s (3/4 at 60, 9216 quanta), so the second definition's second
    // bar starts at 24576 + 9216 quanta, which is 7 s.
    TRTimeTrack* track = trackOf({ { 4, 4, 120.0, 0.0 }, { 3, 4, 60.0, 4.0 }, { 4, 4, 120.0, 10.0 } });
    TRBarTimeDefinition* second = definitionAt(track, 1);
    TRBarTimeDefinition* first = definitionAt(track, 0);
    // The cut drops `first` from the track; the retain keeps it alive so its back-reference can be
    // read, and the release below balances it.
    QFRetain(first);
    // Quanta inside the second definition's second bar snap to its start.
    EXPECT_EQ(track->makeTempoMapStartAtQuanta(24576 + 9216 + 100), 24576 + 9216);
    ASSERT_EQ(track->getBarPositions()->getCount(), 2);
    EXPECT_EQ(track->getFirstDefinition(), second);
    EXPECT_TRUE(second->isNewDefinitionSequenceStart());
    // The cut keeps the kept definition's absolute time, so it still starts at 7 s.
    EXPECT_EQ(second->getExternalTime(), 7.0);
    EXPECT_EQ(second->getExternalTimeAnchor(), 7.0);
    EXPECT_EQ(first->getTimeTrack(), nullptr);
    first->release();

    // Only the definition at 10 s lies after 8 s, leaving just the 3/4 definition.
    track->removeDefinitionsAfterTime(8.0);
    ASSERT_EQ(track->getBarPositions()->getCount(), 1);
    // Quarters now count from the new start at 7 s: 3 quarters at 60 take 3 s, giving 10 s.
    EXPECT_EQ(track->getTimeForQuarters(3.0), 10.0);
}

// The search writes a found start through `lower` and answers true. When no start lies in the
// range, `lower` keeps its value.
TEST(TRTimeTrackTempoEdits, FindingADefinitionStartStopsPastTheRange)
{
    TRTimeTrack* track = trackOf(kThreeRegions);
    double lower = 3.99;
    EXPECT_TRUE(track->findDefinitionStartInRange(&lower, 4.01));
    EXPECT_EQ(lower, 4.0);
    lower = 4.01;
    EXPECT_FALSE(track->findDefinitionStartInRange(&lower, 5.0));
    EXPECT_EQ(lower, 4.01);
}

} // namespace FENNIC_TEST_UNIT
