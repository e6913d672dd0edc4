// The beat table, the beat-size list, the tick cursor over them and the click's objects.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrackClient.h"
#include "Common/Model/Curves/WBPosValue.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Values/QFData.h"
#include "TRTimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Copies the click table as doubles. The count is the byte length divided by eight, so 56 bytes is
// the seven-double header alone.
std::vector<double> tableOf(TRTimeTrack* track)
{
    QFData* table = track->getClickTable();
    const auto* values = static_cast<const double*>(table->bytes());
    return std::vector<double>(values, values + table->getLength() / static_cast<int32_t>(sizeof(double)));
}

// Reads the beat-size list into position and value pairs so whole lists compare in one
// expectation.
std::vector<std::pair<double, double>> beatSizesOf(TRTimeTrack* track)
{
    std::vector<std::pair<double, double>> sizes;
    QFList* list = track->getBeatSizeChanges();
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* entry = static_cast<WBPosValue*>(list->getObjectAtIndex(i));
        sizes.emplace_back(entry->getPosition(), entry->getValue());
    }
    return sizes;
}

// Compares times with DOUBLE_EQ, since tick times are sums of beat lengths.
void expectTick(const TRTick& tick, double time, int32_t index, int32_t beatInBar)
{
    EXPECT_DOUBLE_EQ(tick.time, time) << index;
    EXPECT_EQ(tick.index, index) << time;
    EXPECT_EQ(tick.beatInBar, beatInBar) << time;
}

} // namespace

TEST(TRTimeTrackBeatTable, ASingleDefinitionNeedsOnlyTheHeader)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    // A lone definition gets only the 56-byte header and no beat entries. The play segment shares
    // the same data object, and its atomic pointer holds that data's bytes.
    EXPECT_EQ(track->getClickTable()->getLength(), 56);
    EXPECT_EQ(tableOf(track), (std::vector<double> { 0.0, 0.5, 4.1, 0.0, 0.1, 0.5, 4.1 }));
    EXPECT_EQ(beatSizesOf(track), (std::vector<std::pair<double, double>> { { 0.0, 3072.1 } }));
    EXPECT_EQ(track->getClickPlaySegment()->getClickTable(), track->getClickTable());
    EXPECT_EQ(track->getClickPlaySegment()->clickTableBytes.load(), track->getClickTable()->bytes());
}

TEST(TRTimeTrackBeatTable, TwoDefinitionsListEveryBeatUpToTheEnd)
{
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(3, 4, 60.0, 4.0) });
    // After the seven header doubles comes one pair per beat: eight 4/4 beats at 120 every 0.5 s
    // from 0, then three 3/4 beats at 60 every second from 4.0. The header's 11.1 truncates to the
    // 11 entries that the renderer test reads as its count.
    std::vector<double> expected { 0.0, 0.5, 4.1, 7.0, 11.1, 1.0, 3.1 };
    for (int32_t i = 0; i < 8; ++i) {
        expected.push_back(i * 0.5);
        expected.push_back(i % 4 + 0.1);
    }
    for (int32_t i = 0; i < 3; ++i) {
        expected.push_back(4.0 + i);
        expected.push_back(i + 0.1);
    }
    EXPECT_EQ(tableOf(track), expected);
    EXPECT_EQ(track->getClickTable()->getLength(), 56 + 16 * 11);
    // Every beat is a quarter, so there is a single beat-size entry.
    EXPECT_EQ(beatSizesOf(track), (std::vector<std::pair<double, double>> { { 0.0, 3072.1 } }));
}

TEST(TRTimeTrackBeatTable, ABeatOfAnotherLengthAddsABeatSizeEntry)
{
    TRTimeTrack* track = makeTrack(
        { makeDefinition(4, 4, 120.0, 0.0), makeDefinition(6, 8, 120.0, 4.0), makeDefinition(3, 8, 120.0, 7.0), makeDefinition(2, 4, 120.0, 8.5) });
    // 6/8 and 3/8 share the eighth's 1536 quanta, so no entry is added at 7.0. The list changes
    // only at 4.0 and changes back at 8.5.
    EXPECT_EQ(beatSizesOf(track),
        (std::vector<std::pair<double, double>> { { 0.0, 3072.1 }, { 4.0, 1536.1 }, { 8.5, 3072.1 } }));

    TRTimeTrackClient* client = track->createClient();
    // A tick just before 4.0 still carries the quarter's size; the next tick, at 4.0, carries the
    // eighth's.
    EXPECT_EQ(client->getFirstTickAtTime(3.9).quantaPerBeat, 3072);
    const TRTick tick = client->getNextTick();
    EXPECT_EQ(tick.time, 4.0);
    EXPECT_EQ(tick.quantaPerBeat, 1536);
    EXPECT_EQ(client->getFirstTickAtTime(9.0).quantaPerBeat, 3072);
    track->removeClient(client);
}

TEST(TRTimeTrackBeatTable, TicksWalkFromBeforeTheTableToBeyondItsEnd)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    TRTimeTrackClient* client = track->createClient();
    // Before zero, ticks extrapolate backward at 0.5 s. -0.6 gives the tick at -1.0 with index -2,
    // and the beat in the bar wraps to 2.
    expectTick(client->getFirstTickAtTime(-0.6), -1.0, -2, 2);
    expectTick(client->getNextTick(), -0.5, -1, 3);
    expectTick(client->getNextTick(), 0.0, 0, 0);
    expectTick(client->getNextTick(), 0.5, 1, 1);
    // getFirstTickAtTime gives the tick at or before the time, so 1.2 and 1.0 both give the tick
    // at 1.0.
    expectTick(client->getFirstTickAtTime(1.2), 1.0, 2, 2);
    expectTick(client->getFirstTickAtTime(1.0), 1.0, 2, 2);
    track->removeClient(client);
}

TEST(TRTimeTrackBeatTable, TicksInsideATableFollowItsEntries)
{
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(3, 4, 60.0, 4.0) });
    TRTimeTrackClient* client = track->createClient();
    // 3.7 falls back to the beat at 3.5, index 7. From 4.0 the steps are one second, and the beat
    // in the bar counts 0, 1, 2 for 3/4.
    expectTick(client->getFirstTickAtTime(3.7), 3.5, 7, 3);
    expectTick(client->getNextTick(), 4.0, 8, 0);
    expectTick(client->getNextTick(), 5.0, 9, 1);
    expectTick(client->getNextTick(), 6.0, 10, 2);
    expectTick(client->getNextTick(), 7.0, 11, 0);
    expectTick(client->getNextTick(), 8.0, 12, 1);
    // 9.5 lies past the table's last entry at 6.0, yet still gets 9.0 with index 13. -1.2 lies
    // before the table and gets -1.5 with the 4/4 pattern.
    expectTick(client->getFirstTickAtTime(9.5), 9.0, 13, 2);
    expectTick(client->getFirstTickAtTime(-1.2), -1.5, -3, 1);
    track->removeClient(client);
}

// Three beats of 3/4 at 60.2 summed from 2 s end one rounding short of the bar's end, which
// the table already gives as its end time: a fourth entry there made the click sound twice.
TEST(TRTimeTrackBeatTable, ABeatARoundingShortOfTheEndIsTheEnd)
{
    TRBarTimeDefinition* last = makeDefinition(3, 4, 60.2, 2.0);
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), last });
    const double end = 2.0 + last->getSecondsPerBar();
    double summed = 2.0;
    for (int32_t beat = 0; beat < 3; ++beat)
        summed += last->getSecondsPerBeat();
    // Asserts the precondition: the summed beats fall short of the bar's end.
    ASSERT_LT(summed, end);

    const std::vector<double> table = tableOf(track);
    // The header keeps the exact end and counts seven entries, four 4/4 beats plus three 3/4
    // beats, with none added at the short sum.
    EXPECT_EQ(table[3], end);
    EXPECT_EQ(table[4], 7.1);
    ASSERT_EQ(table.size(), 7u + 2u * 7u);
    EXPECT_DOUBLE_EQ(table[7 + 2 * 6], 2.0 + 2.0 * last->getSecondsPerBeat());

    TRTimeTrackClient* client = track->createClient();
    TRTick tick = client->getFirstTickAtTime(0.0);
    for (int32_t i = 1; i < 12; ++i) {
        const TRTick next = client->getNextTick();
        // Every gap must exceed 0.4 s, so there is no near-duplicate tick. The beat in the bar
        // runs 1 to 3, then cycles 0, 1, 2.
        EXPECT_GT(next.time - tick.time, 0.4) << i;
        EXPECT_EQ(next.beatInBar, i < 4 ? i : (i - 4) % 3) << i;
        tick = next;
    }
    track->removeClient(client);
}

TEST(TRTimeTrackBeatTable, ATickFarPastTheTableIsComputedNotStepped)
{
    TRTimeTrack* track = makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(3, 4, 60.0, 4.0) });
    TRTimeTrackClient* client = track->createClient();
    // Two hundred million beats after the table's end, found without stepping there.
    const TRTick tick = client->getFirstTickAtTime(7.0 + 2.0e8 + 0.25);
    // The table's last beat is at 7.0 with index 11, and 3/4 beats at 60 last one second, so 2e8 s
    // past it is exactly 2e8 beats.
    EXPECT_EQ(tick.index, 11 + 200000000);
    EXPECT_DOUBLE_EQ(tick.time, 7.0 + 2.0e8);
    EXPECT_EQ(tick.beatInBar, 200000000 % 3);
    // Checks only that the index stays positive at an extreme time.
    const TRTick far = client->getFirstTickAtTime(1e300);
    EXPECT_GT(far.index, 0);
    track->removeClient(client);
}

TEST(TRTimeTrackBeatTable, ANewTableRestartsEveryClientsTickCursor)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    TRTimeTrackClient* client = track->createClient();
    // From 10.2 the first tick is at 10.0 with index 20, so the next tick has index 21.
    client->getFirstTickAtTime(10.2);
    EXPECT_EQ(client->getNextTick().index, 21);
    track->_addBarPosition(makeDefinition(3, 4, 60.0, 20.0));
    // Refreshing after adding a definition invalidates the client, and its next tick restarts from
    // time 0 with index 0.
    track->refresh();
    EXPECT_FALSE(client->isValid());
    const TRTick restarted = client->getNextTick();
    EXPECT_EQ(restarted.time, 0.0);
    EXPECT_EQ(restarted.index, 0);
    // Retained so the client outlives its removal and can be checked. Removal clears its track and
    // empties the track's client list.
    QFScopedRelease<TRTimeTrackClient> kept(QFRetain(client));
    track->removeClient(client);
    EXPECT_EQ(client->getTimeTrack(), nullptr);
    EXPECT_EQ(track->getClients()->getCount(), 0);
}

TEST(TRTimeTrackBeatTable, ASuspendedRefreshKeepsTheTable)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    QFData* table = track->getClickTable();
    // While refresh is suspended, a refresh keeps the same table object; after resuming, a refresh
    // replaces it.
    track->setRefreshSuspended(true);
    track->_addBarPosition(makeDefinition(3, 4, 60.0, 4.0));
    track->refresh();
    EXPECT_EQ(track->getClickTable(), table);
    track->setRefreshSuspended(false);
    track->refresh();
    EXPECT_NE(track->getClickTable(), table);
}

TEST(TRTimeTrackBeatTable, TheClickMixerTrackIsMadeOnceInvisibleAtFullGain)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    QFAudioMixerTrack* mixerTrack = track->getClickMixerTrack();
    ASSERT_NE(mixerTrack, nullptr);
    // A second call returns the same mixer track, which is also the track's mixer track.
    EXPECT_EQ(track->getClickMixerTrack(), mixerTrack);
    EXPECT_EQ(track->getMixerTrack(), mixerTrack);
    EXPECT_TRUE(mixerTrack->isInvisible());
    EXPECT_EQ(mixerTrack->getGain(), 1.0f);
    EXPECT_EQ(mixerTrack->getOutProcessor(), track->getClickProcessor());
    EXPECT_EQ(track->getClickProcessor()->getPlayChainHead(), track->getClickPlaySegment());
    // The click segment spans -10000 to 10000 s and has no next segment.
    EXPECT_EQ(track->getClickPlaySegment()->startTime, -10000.0);
    EXPECT_EQ(track->getClickPlaySegment()->endTime, 10000.0);
    EXPECT_EQ(track->getClickPlaySegment()->next.load(), nullptr);
}

TEST(TRTimeTrackBeatTable, TheRendererNeverReadsAFreedTable)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    TRPlaySegStruct* segment = track->getClickPlaySegment();
    QFAudioTimeManager* timeSource = segment->getEffectiveTimeSource();
    ASSERT_NE(timeSource, nullptr);
    std::atomic<bool> done { false };
    std::atomic<int64_t> blocks { 0 };
    double sum = 0.0;
    // The renderer's side: one block reads the whole table behind the published address.
    std::thread renderer([&] {
        while (!done.load()) {
            timeSource->beginBlock(64);
            if (const double* table = segment->clickTableBytes.load()) {
                const int32_t count = static_cast<int32_t>(table[4]);
                for (int32_t i = 0; i < 7 + 2 * count; ++i)
                    sum += table[i];
            }
            timeSource->endBlock();
            blocks.fetch_add(1);
        }
    });
    // Alternately adds a 3/4 definition three seconds after the last start and removes it,
    // refreshing each round so each round publishes a new table.
    for (int32_t round = 0; round < 200; ++round) {
        TRBarTimeDefinition* last = track->getLastDefinition();
        if (round % 2 == 0)
            track->_addBarPosition(makeDefinition(3, 4, 90.0, last->getExternalTime() + 3.0));
        else
            track->_removeBarPosition(last);
        track->refresh();
    }
    // Waits for at least 100 rendered blocks before stopping. The sum only shows that reads took
    // place.
    while (blocks.load() < 100)
        std::this_thread::yield();
    done.store(true);
    renderer.join();
    EXPECT_GT(sum, 0.0);
}

} // namespace FENNIC_TEST_UNIT
