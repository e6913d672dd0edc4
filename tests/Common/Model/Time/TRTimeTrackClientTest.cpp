/*
 * Checks the cursor a time track hands out through createClient: stepping through beats and bars,
 * and the definition it caches between time queries. use() creates a client on the given track and
 * TearDown removes it; the track's client list is the client's only owner, as its retain count of
 * 1 shows. Most tests walk a 4/4 at 120 from 0 followed by a 3/4 at 60 from 4.0.
 */
#include "Common/Model/Time/TRTimeTrackClient.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "TRTimeTestSupport.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

class TRTimeTrackClientTest : public testing::Test {
protected:
    void use(TRTimeTrack* walked)
    {
        track = walked;
        client = track->createClient();
    }
    void TearDown() override
    {
        if (track)
            track->removeClient(client);
    }

    TRTimeTrack* track = nullptr;
    TRTimeTrackClient* client = nullptr;
};

void expectBeat(const TRBeat& beat, double time, int32_t beatInBar)
{
    EXPECT_DOUBLE_EQ(beat.time, time);
    EXPECT_EQ(beat.beatInBar, beatInBar) << time;
}

} // namespace

TEST_F(TRTimeTrackClientTest, TheClientListOwnsItsClients)
{
    use(QFAutorelease(QFNew<TRTimeTrack>()));
    EXPECT_EQ(track->getClients()->getCount(), 1);
    EXPECT_EQ(client->getTimeTrack(), track);
    EXPECT_EQ(client->getRetainCount(), 1);
}

TEST_F(TRTimeTrackClientTest, TheBeatCursorStepsThroughABar)
{
    use(QFAutorelease(QFNew<TRTimeTrack>()));
    // On the default track's 0.5 s beats, 1.2 falls back to 1.0 as beat 2, and the walk wraps to
    // beat 0 at 2.0.
    expectBeat(client->getBeatAtOrBeforeTime(1.2), 1.0, 2);
    expectBeat(client->getNextBeat(), 1.5, 3);
    expectBeat(client->getNextBeat(), 2.0, 0);
}

TEST_F(TRTimeTrackClientTest, TheBeatCursorJumpsToTheNextDefinitionsStart)
{
    use(makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(3, 4, 60.0, 4.0) }));
    client->getBeatAtOrBeforeTime(3.6);
    // From 3.5 the next beat is the second definition's start at 4.0, and the cached definition
    // moves with it.
    expectBeat(client->getNextBeat(), 4.0, 0);
    EXPECT_EQ(client->getCurrentDefinition(), track->getLastDefinition());
    expectBeat(client->getNextBeat(), 5.0, 1);

    // A definition that ends a hair before its next beat would have come.
    auto* second = makeDefinition(3, 4, 60.0, 3.50005);
    use(makeTrack({ makeDefinition(4, 4, 120.0, 0.0), second }));
    // From 3.0, the 4/4 beat at 3.5 lies 0.00005 s before the new start and is not returned. The
    // walk gives 3.50005 as beat 0.
    client->getBeatAtOrBeforeTime(3.1);
    expectBeat(client->getNextBeat(), 3.50005, 0);
}

TEST_F(TRTimeTrackClientTest, IndividualBeatsShapeOnlyTheFirstBarOfTheWalk)
{
    TRBarTimeDefinition* definition = makeDefinition(4, 4, 120.0, 0.0);
    use(makeTrack({ definition, makeDefinition(4, 4, 120.0, 4.0) }));
    // The sixteenths last 0.15 s in the first half and 0.1 s in the second, so quarters land at
    // 0.6, 1.2, 1.6 and 2.0. The second bar returns to even 0.5 s beats.
    definition->_setIndividualBeats(doubles(unevenSixteenths()));
    client->getBeatAtOrBeforeTime(0.0);
    std::vector<double> times;
    for (int32_t i = 0; i < 8; ++i)
        times.push_back(client->getNextBeat().time);
    const std::vector<double> expected { 0.6, 1.2, 1.6, 2.0, 2.5, 3.0, 3.5, 4.0 };
    ASSERT_EQ(times.size(), expected.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], expected[i], 1e-12) << i;
}

TEST_F(TRTimeTrackClientTest, TheBarCursorMarksTheFirstBarOfEachDefinition)
{
    use(makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(3, 4, 60.0, 4.0) }));
    // A 4/4 bar at 120 lasts 2 s, so -0.5 lies in bar -1, which starts at -2.0. Bar 2 at 4.0
    // starts the 3/4 definition, and the bar after it comes 3 s later at 7.0.
    const TRBar before = client->getBarAtOrBeforeTime(-0.5);
    EXPECT_EQ(before.index, -1);
    EXPECT_EQ(before.time, -2.0);
    EXPECT_FALSE(before.startsDefinition);
    const TRBar start = client->getNextBar();
    EXPECT_EQ(start.index, 0);
    EXPECT_EQ(start.time, 0.0);
    EXPECT_TRUE(start.startsDefinition);
    EXPECT_FALSE(client->getNextBar().startsDefinition);
    const TRBar second = client->getNextBar();
    EXPECT_EQ(second.index, 2);
    EXPECT_EQ(second.time, 4.0);
    EXPECT_TRUE(second.startsDefinition);
    EXPECT_EQ(client->getNextBar().time, 7.0);
}

TEST_F(TRTimeTrackClientTest, TheCachedDefinitionFollowsTheTime)
{
    use(makeTrack({ makeDefinition(4, 4, 120.0, 0.0), makeDefinition(3, 4, 60.0, 4.0) }));
    // Each query moves the cached definition to the one covering its time. 9 quarters are 8
    // quarters in the first definition up to 4.0, plus one second at 60. After a refresh the
    // client is invalid, yet it still answers.
    EXPECT_EQ(client->getCurrentDefinition(), track->getFirstDefinition());
    EXPECT_EQ(client->getTempoAtTime(5.0), 60.0);
    EXPECT_EQ(client->getCurrentDefinition(), track->getLastDefinition());
    EXPECT_EQ(client->getQuartersForTime(1.0), 2.0);
    EXPECT_EQ(client->getCurrentDefinition(), track->getFirstDefinition());
    EXPECT_EQ(client->getTimeForQuarters(9.0), 5.0);
    EXPECT_EQ(client->getQuantaForTime(1, 6.0), 24576 + 6144);
    track->refresh();
    EXPECT_FALSE(client->isValid());
    EXPECT_EQ(client->getTimeForQuarters(1.0), 0.5);
}

} // namespace FENNIC_TEST_UNIT
