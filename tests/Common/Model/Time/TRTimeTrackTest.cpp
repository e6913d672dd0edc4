/*
 * Tests for how `TRTimeTrack` converts between seconds, quanta, quarters and
 * bar/beat/sixteenth/tick positions, on a default track and on a fixture of two definitions. They
 * also check that the list setters refuse lists that break the map and leave it untouched. Further
 * tests cover copying definitions into another track, snapshots, and undo and redo through an
 * arrangement's undo manager. A last test checks that conversions on a filled map allocate nothing
 * once warm. The numbers assume a 4/4 bar at 120 lasts 2 s and 12288 quanta, one quarter being
 * 3072 quanta.
 */
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeMarker.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFAudio/QFAllocationCounter.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/QFTestSupport.h"
#include "TRTimeTestSupport.h"
#include "WBBezierTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <initializer_list>

namespace FENNIC_TEST_UNIT {

namespace {

// Two definitions: 4/4 at 120 from 0 s, 3/4 at 60 from 4 s.
class TRTimeTrackTwoDefinitions : public testing::Test {
protected:
    // The first definition's 4 s at 2 s a bar give two bars; the second has 3 s bars of 9216
    // quanta.
    void SetUp() override
    {
        first = makeDefinition(4, 4, 120.0, 0.0);
        second = makeDefinition(3, 4, 60.0, 4.0);
        track = makeTrack({ first, second });
    }

    TRBarTimeDefinition* first = nullptr;
    TRBarTimeDefinition* second = nullptr;
    TRTimeTrack* track = nullptr;
};

// `time` only labels the failure messages; it is not compared.
void expectBarBeatTick(const TRBarBeatTick& actual, int32_t bar, int32_t beat, int32_t beatQuarter, int32_t tick, double time)
{
    EXPECT_EQ(actual.bar, bar) << time;
    EXPECT_EQ(actual.beat, beat) << time;
    EXPECT_EQ(actual.beatQuarter, beatQuarter) << time;
    EXPECT_EQ(actual.tick, tick) << time;
}

} // namespace

TEST(TRTimeTrack, ANewTrackHoldsOneMarkedDefaultDefinition)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    ASSERT_EQ(track->getBarPositions()->getCount(), 1);
    TRBarTimeDefinition* definition = track->getFirstDefinition();
    EXPECT_EQ(definition->getTimeTrack(), track);
    EXPECT_TRUE(definition->isNewDefinitionSequenceStart());
    EXPECT_EQ(definition->getSuperobject(), track);
    EXPECT_EQ(track->getDetectionState(), 0);
    EXPECT_NE(track->getClickTable(), nullptr);
    EXPECT_EQ(track->getMixerTrack(), nullptr);
    // The default track is one shared object, returned again on each call.
    EXPECT_EQ(TRTimeTrack::getDefaultTimeTrack(), TRTimeTrack::getDefaultTimeTrack());
    EXPECT_EQ(TRTimeTrack::getDefaultTimeTrack()->getBarPositions()->getCount(), 1);
}

TEST(TRTimeTrack, ANewTrackConvertsBarsBeatsAndTicks)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    EXPECT_EQ(track->getTimeForQuanta(12288), 2.0);
    double snapped = -1.0;
    // A grid of 1 quantum gives the exact quanta, and the snapped time is written through the
    // pointer.
    EXPECT_EQ(track->getQuantaForTime(2.0, 1, &snapped), 12288);
    EXPECT_EQ(snapped, 2.0);
    // With a grid of 3072 (a quarter, 0.5 s here), 2.1 s snaps to the quarter line at 2.0 s.
    EXPECT_EQ(track->getQuantaForTime(2.1, 3072, nullptr), 12288);

    // Each sixteenth holds 24 ticks of 0.5/96 s. So 0.75 s plus one tick is beat 2, third
    // sixteenth, tick 1. There is no bar 0: -0.5 s is beat 4 of bar -1.
    const struct {
        double time;
        int32_t bar, beat, beatQuarter, tick;
    } cases[] {
        { 2.0, 2, 1, 1, 0 },
        { 0.0, 1, 1, 1, 0 },
        { -0.5, -1, 4, 1, 0 },
        { -2.0, -1, 1, 1, 0 },
        { -2.25, -2, 4, 3, 0 },
        { 0.75 + 0.5 / 96, 1, 2, 3, 1 },
        { 1.9999, 1, 4, 4, 23 },
    };
    // Each position must convert back to its time to within one tick.
    for (const auto& c : cases) {
        expectBarBeatTick(track->getBarBeatTickForTime(c.time), c.bar, c.beat, c.beatQuarter, c.tick, c.time);
        EXPECT_NEAR(track->getTimeForBarBeatTick(c.bar, c.beat, c.beatQuarter, c.tick), c.time, 0.5 / 96) << c.time;
    }
    EXPECT_EQ(track->getTimeForBarBeatTick(1, 1, 1, 0), 0.0);
    // Bar 0 is read as bar 1, at 0 s.
    EXPECT_EQ(track->getTimeForBarBeatTick(0, 1, 1, 0), 0.0);
    EXPECT_EQ(track->getTimeForBarBeatTick(-1, 4, 1, 0), -0.5);
}

TEST(TRTimeTrack, PositionsFarBeforeTheStartStillCountBars)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    // Twenty thousand bars before the start: past the bars added in front of the offset.
    const TRBarBeatTick position = track->getBarBeatTickForTime(-40000.0 - 0.5);
    EXPECT_EQ(position.bar, -20001);
    EXPECT_EQ(position.beat, 4);
    const TRBarBeatTick far = track->getBarBeatTickForTime(-1e12);
    EXPECT_LT(far.bar, 0);
    // A time too far back for an `int32_t` bar index answers `INT_MIN`.
    EXPECT_EQ(track->getBarIndexForTime(-1e15), INT_MIN);
    EXPECT_EQ(track->getBarIndexForTime(-0.5), -1);
}

// A denominator of 65536 leaves beats and bars shorter than a quantum; positions still come
// out, counted in whole quanta, where the division by a bar of 0 quanta crashed.
TEST(TRTimeTrack, BeatsShorterThanAQuantumStillGivePositions)
{
    // A 1/65536 beat is 12288 / 65536 = 0.1875 quanta, so a bar of four such beats is 0.75 quanta.
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 65536, 120.0, 0.0) });
    for (double time : { -3.0, 0.0, 0.5, 7.0 }) {
        const TRBarBeatTick position = track->getBarBeatTickForTime(time);
        EXPECT_GE(position.beat, 1) << time;
        // The result is ignored; the call only has to return.
        track->getTimeForBarBeatTick(position.bar, position.beat, position.beatQuarter, position.tick);
    }
    for (int32_t quanta : { -5000, 0, 12345 }) {
        int32_t before = quanta;
        int32_t after = quanta;
        track->getBarStartForQuanta(&before);
        track->getNextBarStartForQuanta(&after);
        // The bar start at or before a position may never come after the next bar start at or
        // after it.
        EXPECT_LE(before, after);
    }
}

TEST(TRTimeTrack, BarStartsRoundTowardsEarlierAndLaterPositions)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    const struct {
        int32_t quanta;
        int32_t barStart;
        double barStartTime;
        int32_t nextBarStart;
        double nextBarStartTime;
    } cases[] {
        { -1, -12288, -2.0, 0, 0.0 },
        { 0, 0, 0.0, 0, 0.0 },
        { 1, 0, 0.0, 12288, 2.0 },
        { 12288, 12288, 2.0, 12288, 2.0 },
        { -12288, -12288, -2.0, -12288, -2.0 },
        { -12289, -24576, -4.0, -12288, -2.0 },
    };
    // `getBarStartForQuanta` rounds down to a bar line and `getNextBarStartForQuanta` rounds up.
    // Both leave exact bar lines alone and write the quanta back while returning the time, so
    // -12289 goes down to -24576.
    for (const auto& c : cases) {
        int32_t quanta = c.quanta;
        EXPECT_EQ(track->getBarStartForQuanta(&quanta), c.barStartTime) << c.quanta;
        EXPECT_EQ(quanta, c.barStart) << c.quanta;
        quanta = c.quanta;
        EXPECT_EQ(track->getNextBarStartForQuanta(&quanta), c.nextBarStartTime) << c.quanta;
        EXPECT_EQ(quanta, c.nextBarStart) << c.quanta;
    }
}

TEST_F(TRTimeTrackTwoDefinitions, TheSecondDefinitionStartsAfterTheFirstsBars)
{
    EXPECT_EQ(first->getBarCount(), 2);
    EXPECT_EQ(second->getStartBar(), 2);
    EXPECT_EQ(second->getStartQuanta(), 24576);
    EXPECT_EQ(second->getStartQuarters(), 8.0);
    EXPECT_EQ(first->getNextStartQuarters(), 8.0);
    EXPECT_EQ(first->getNextExternalTime(), 4.0);
    EXPECT_TRUE(second->hasPreviousDefinition());
    EXPECT_FALSE(second->hasNextDefinition());
    EXPECT_EQ(first->getNextDefinition(), second);
    EXPECT_EQ(second->getPreviousDefinition(), first);

    // One 3/4 bar at 60 after the second definition's start is 9216 quanta and 3 s, reaching 7 s.
    EXPECT_EQ(track->getTimeForQuanta(24576 + 9216), 7.0);
    EXPECT_EQ(track->getQuantaForTime(7.0, 1, nullptr), 24576 + 9216);
    // 5 s is one 1 s beat into the second definition: bar 3 and beat 2 in the 1-based position,
    // bar index 2 in the 0-based index.
    expectBarBeatTick(track->getBarBeatTickForTime(5.0), 3, 2, 1, 0, 5.0);
    EXPECT_EQ(track->getTimeForBarBeatTick(3, 2, 1, 0), 5.0);
    EXPECT_EQ(track->getBarIndexForTime(5.0), 2);
    EXPECT_EQ(track->getBarIndexForTime(7.5), 3);
    EXPECT_EQ(track->getBarDefinitionForBarIndex(1), first);
    EXPECT_EQ(track->getBarDefinitionForBarIndex(2), second);
    EXPECT_EQ(track->getBarDefinitionAtQuarters(7.99), first);
    EXPECT_EQ(track->getBarDefinitionAtQuarters(8.0), second);
    EXPECT_EQ(track->getBarDefinitionAtTime(-3.0), first);
    EXPECT_EQ(track->getBarDefinitionAtTime(4.0), second);
}

TEST_F(TRTimeTrackTwoDefinitions, TempoSignatureAndNearestPositions)
{
    EXPECT_EQ(track->getTempoAtTime(3.9), 120.0);
    EXPECT_EQ(track->getTempoAtQuanta(24576), 60.0);
    EXPECT_EQ(track->getSecondsPerBarAtTime(5.0), 3.0);
    EXPECT_EQ(track->getQuantaPerBarAtTime(5.0), 9216);
    const TRSignatureAndTempo signature = track->getSignatureAndTempoAtQuanta(24576 + 100);
    EXPECT_EQ(signature.numerator, 3);
    EXPECT_EQ(signature.denominator, 4);
    EXPECT_EQ(signature.tempo, 60.0);
    // Just before the second definition the nearest beat is its first one.
    EXPECT_EQ(track->getNearestBeatTime(3.8), 4.0);
    EXPECT_EQ(track->getNearestBeatTime(3.7), 3.5);
    EXPECT_EQ(track->getNearestBarTime(3.2), 4.0);
    EXPECT_EQ(track->getNearestBarTime(2.9), 2.0);
    EXPECT_EQ(track->getAverageBeatDuration(), 0.75);
    EXPECT_EQ(track->getLongestBeatDuration(), 1.0);
}

TEST_F(TRTimeTrackTwoDefinitions, FittingTheGridKeepsGridsThatDivideTheBar)
{
    double time = 0.0;
    // 6144 does not divide a 3/4 bar: the beat is used.
    EXPECT_EQ(track->getQuantaForTimeFittingGrid(&time, true, 5.2, 6144), 24576 + 3072);
    EXPECT_EQ(time, 5.0);
    // With `false` the 6144 grid is kept as given.
    EXPECT_EQ(track->getQuantaForTimeFittingGrid(&time, false, 5.2, 6144), 24576 + 6144);
    // 9216 fills the 3/4 bar exactly, so it stays, and 5.2 s snaps to the bar start at 4 s.
    EXPECT_EQ(track->getQuantaForTimeFittingGrid(nullptr, true, 5.2, 9216), 24576);
}

TEST_F(TRTimeTrackTwoDefinitions, ListEditsKeepBackReferencesAndCaches)
{
    TRBarTimeDefinition* third = makeDefinition(4, 4, 120.0, 10.0);
    // The second definition's 6 s at 3 s a bar give two bars, so the third starts at bar index 2 +
    // 2 = 4.
    track->_addBarPosition(third);
    EXPECT_EQ(third->getTimeTrack(), track);
    EXPECT_EQ(third->getStartBar(), 4);
    EXPECT_EQ(second->getBarCount(), 2);
    track->_removeBarPosition(second);
    EXPECT_EQ(second->getTimeTrack(), nullptr);
    EXPECT_EQ(third->getStartBar(), 5); // 10 s of 4/4 at 120
    track->_insertBarPositionAtIndex(second, 1);
    // Resorting to index 0 makes `third` the first definition; moving it back to index 2 restores
    // its start bar of 4.
    track->_resortBarPositionToIndex(third, 0);
    EXPECT_EQ(track->getFirstDefinition(), third);
    track->_resortBarPositionToIndex(third, 2);
    EXPECT_EQ(third->getStartBar(), 4);
}

// The list setters keep what decoding checks. Removing the only definition left a list whose
// next look-up was a fatal error; a definition held twice answered itself as its own next
// definition's successor, so walks along the map (a MIDI export) never ended.
TEST_F(TRTimeTrackTwoDefinitions, ListSettersRefuseListsDecodingWouldRefuse)
{
    TRTimeTrack* other = makeTrack({ makeDefinition(4, 4, 90.0, 0.0) });
    TRBarTimeDefinition* elsewhere = other->getFirstDefinition();
    // Builds an autoreleased list of the given objects in order.
    const auto listOf = [](std::initializer_list<QFObject*> objects) {
        QFList* list = QFAutorelease(QFNew<QFList>());
        for (QFObject* object : objects)
            list->addObject(object);
        return list;
    };
    const struct {
        const char* what;
        std::function<void()> edit;
    } cases[] {
        { "inserting a definition held", [&] { track->_insertBarPositionAtIndex(first, 2); } },
        { "adding a definition held", [&] { track->_addBarPosition(second); } },
        { "inserting a definition of another track", [&] { track->_insertBarPositionAtIndex(elsewhere, 1); } },
        { "a list holding a definition twice", [&] { track->_setBarPositions(listOf({ first, second, first })); } },
        { "a list holding a definition of another track", [&] { track->_setBarPositions(listOf({ elsewhere })); } },
        { "a list holding a marker", [&] { track->_setBarPositions(listOf({ first, QFAutorelease(QFNew<TRTimeMarker>()) })); } },
        { "an empty list", [&] { track->_setBarPositions(listOf({})); } },
    };
    // After each refused edit, the list, both back-links and the MIDI walk must be exactly as they
    // were.
    for (const auto& c : cases) {
        EXPECT_EQ(raisedExceptionName(c.edit), "QFAssertionException") << c.what;
        ASSERT_EQ(track->getBarPositions()->getCount(), 2) << c.what;
        EXPECT_EQ(track->getFirstDefinition(), first) << c.what;
        EXPECT_EQ(track->getLastDefinition(), second) << c.what;
        EXPECT_EQ(first->getNextDefinition(), second) << c.what;
        EXPECT_EQ(second->getNextDefinition(), nullptr) << c.what;
        EXPECT_EQ(elsewhere->getTimeTrack(), other) << c.what;
        EXPECT_EQ(track->getTempoMidiEvents(0.0, 100.0, 0, nullptr, false)->getCount(), 4) << c.what;
    }

    track->_removeBarPosition(second);
    // Removing the last remaining definition is refused and leaves it in the track.
    EXPECT_EQ(raisedExceptionName([&] { track->_removeBarPosition(first); }), "QFAssertionException");
    ASSERT_EQ(track->getBarPositions()->getCount(), 1);
    EXPECT_EQ(first->getTimeTrack(), track);
    EXPECT_EQ(track->getTimeForQuanta(12288), 2.0);
}

TEST_F(TRTimeTrackTwoDefinitions, TakingDefinitionsCopiesValuesAndTheDetectionState)
{
    track->_setDetectionState(2);
    auto* copy = QFAutorelease(QFNew<TRTimeTrack>());
    copy->takeBarDefinitionsFromTimeTrack(track);
    ASSERT_EQ(copy->getBarPositions()->getCount(), 2);
    // The copy holds new definitions of its own, which point back to the copy.
    EXPECT_NE(copy->getFirstDefinition(), first);
    EXPECT_EQ(copy->getFirstDefinition()->getTimeTrack(), copy);
    EXPECT_TRUE(copy->getFirstDefinition()->isNewDefinitionSequenceStart());
    EXPECT_EQ(copy->getLastDefinition()->getNumerator(), 3);
    EXPECT_EQ(copy->getTimeForQuanta(24576 + 9216), 7.0);
    EXPECT_EQ(copy->getDetectionState(), 2);

    track->saveSnapshot();
    ASSERT_NE(track->getSnapshot(), nullptr);
    EXPECT_EQ(track->getSnapshot()->getLastDefinition()->getExternalTime(), 4.0);
    // The snapshot keeps its own values, so moving `second` by 1 s leaves the snapshot's time at 4
    // s.
    second->moveBy(1.0, true);
    EXPECT_EQ(track->getSnapshot()->getLastDefinition()->getExternalTime(), 4.0);
}

TEST(TRTimeTrack, EditsAreUndoneThroughTheArrangementsUndoManager)
{
    auto* document = QFAutorelease(QFNew<TRArrangement>());
    document->createUndoManager();
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    track->_setArrangement(document);
    QFUndoManager* manager = document->getUndoManager();
    // Actions recorded while the track was attached are cleared so the frame below holds only
    // these four edits.
    manager->removeAllActions();
    TRBarTimeDefinition* first = track->getFirstDefinition();
    TRBarTimeDefinition* added = makeDefinition(6, 8, 90.0, 6.0);

    first->_setSignatureDenom(6);
    first->changeTempo(60.0);
    track->_addBarPosition(added);
    track->_setDetectionState(2);
    // Closing the frame groups the four edits, so one undo reverts them all.
    manager->closeFrame();
    EXPECT_EQ(first->getDenominator(), 8);

    manager->undo();
    EXPECT_EQ(first->getDenominator(), 4);
    EXPECT_EQ(first->getTempo(), 120.0);
    EXPECT_EQ(track->getBarPositions()->getCount(), 1);
    EXPECT_EQ(added->getTimeTrack(), nullptr);
    EXPECT_EQ(track->getDetectionState(), 0);
    manager->redo();
    EXPECT_EQ(first->getDenominator(), 8);
    EXPECT_EQ(track->getBarPositions()->getCount(), 2);
    EXPECT_EQ(added->getTimeTrack(), track);
    // The actions are dropped and the arrangement detached before the autoreleased objects go.
    manager->removeAllActions();
    track->_setArrangement(nullptr);
}

TEST(TRTimeTrack, ConversionsOnAWarmMapAllocateNothing)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    for (int32_t i = 1; i < 50; ++i)
        track->_addBarPosition(makeDefinition(3 + i % 4, i % 3 == 0 ? 8 : 4, 60.0 + i, 8.0 * i));
    track->refresh();
    // The first pass fills the caches.
    for (int32_t pass = 0; pass < 2; ++pass) {
        QFAllocationCounter counter;
        double sum = 0.0;
        for (double time = -5.0; time < 420.0; time += 0.37) {
            const int32_t quanta = track->getQuantaForTime(time, 1, nullptr);
            sum += track->getTimeForQuanta(quanta);
            const TRBarBeatTick position = track->getBarBeatTickForTime(time);
            sum += position.bar + position.beat + position.beatQuarter + position.tick;
        }
        counter.stop();
        // The sum is checked so the conversions' results are used.
        EXPECT_GT(sum, 0.0);
        if (pass == 1) {
            EXPECT_EQ(counter.getAllocations(), 0);
        }
    }
}

} // namespace FENNIC_TEST_UNIT
