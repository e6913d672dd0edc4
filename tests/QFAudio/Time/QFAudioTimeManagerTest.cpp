/*
 * Exercises the audio time manager through its public calls: the transport state machine of play,
 * didStartPlaying, willStopPlaying and didStopPlaying, the order in which the delegate,
 * notifications and registered senders hear of starts and stops, status text, block bookkeeping,
 * end detection, beat and song time conversion, play range and cycle handling, and retain counts.
 * Most tests use the shared fixture's manager, delegate, device and event log, and compare the log
 * with an expected sequence. Tests that need a manager in a given transport state build a fresh
 * one, walk it there with bringTo and read the state back with stateOf.
 */
#include "QFAudio/Time/QFAudioTimeManager.h"

#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include "QFTimeManagerTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

// The four transport states a manager passes through, in the order of a full play and stop.
enum class State { stopped, goingToPlay, playing, goingToStop };

// Gives a label for trace output, so a failing table row names its starting state.
const char* stateName(State state)
{
    switch (state) {
    case State::stopped:
        return "stopped";
    case State::goingToPlay:
        return "going to play";
    case State::playing:
        return "playing";
    case State::goingToStop:
        return "going to stop";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

// Walks a manager from rest along the legal path and stops as soon as the wanted state is reached:
// play, then didStartPlaying, then willStopPlaying. Each call needs the one before it, as the
// transition table below shows.
void bringTo(QFAudioTimeManager* manager, State state)
{
    // A play range start is set first because a start without one writes a log line, as
    // AStartWithoutPlayRangeStartIsLoggedAndGoesOn shows.
    manager->setPlayRange(stampAt(0.0), nullptr);
    if (state == State::stopped)
        return;
    manager->play(QFAudioTimePlayAsynchronous);
    if (state == State::goingToPlay)
        return;
    manager->didStartPlaying();
    if (state == State::goingToStop)
        manager->willStopPlaying();
}

// Reads the state back from the flags. The two going-to flags are tested before isPlaying, so a
// manager in a transition is reported as that transition whatever isPlaying says.
State stateOf(QFAudioTimeManager* manager)
{
    if (manager->isGoingToPlay())
        return State::goingToPlay;
    if (manager->isGoingToStop())
        return State::goingToStop;
    return manager->isPlaying() ? State::playing : State::stopped;
}

class QFAudioTimeManagerTest : public QFTimeManagerTest {
};

TEST_F(QFAudioTimeManagerTest, ANewManagerStandsStillOnItsOwn)
{
    EXPECT_EQ(manager->getSyncMode(), QFAudioTimeManagerStandAlone);
    EXPECT_FALSE(manager->isPlaying() || manager->isGoingToPlay() || manager->isGoingToStop());
    EXPECT_EQ(manager->getPlayRangeStart(), nullptr);
    EXPECT_EQ(manager->getCycleEnd(), nullptr);
    EXPECT_FALSE(manager->isCycleEnabled());
    EXPECT_EQ(manager->getTempo(), 0.0);
    EXPECT_EQ(manager->getSignatureNumerator(), 0);
    // By default start and stop happen on the render thread and every notice goes out directly;
    // later tests turn the direct notices off.
    EXPECT_TRUE(manager->startsPlaybackInRenderThread() && manager->stopsPlaybackInRenderThread());
    EXPECT_TRUE(manager->notifiesStartDirectly() && manager->notifiesStopDirectly() && manager->syncsHostTransport());
    EXPECT_FALSE(manager->isProcessingBlock());
    EXPECT_EQ(manager->getTimeEnvironment(), nullptr);
    // The expected text is matched exactly, including the double space where a stopped manager
    // names no play mode.
    EXPECT_STREQ(manager->getStatusDescription()->getCString(), "Stand alone application is  doing nothing.");
    // The default manager is one shared instance, distinct from the fixture's own manager.
    EXPECT_EQ(QFAudioTimeManager::getDefaultManager(), QFAudioTimeManager::getDefaultManager());
    EXPECT_NE(QFAudioTimeManager::getDefaultManager(), manager);
}

TEST_F(QFAudioTimeManagerTest, IllegalTransitionsAssertAndChangeNothing)
{
    // One row for each pair of starting state and transition, so the table holds all sixteen
    // combinations of the four states and four calls.
    struct Case {
        State from;
        const char* transition;
        const char* failedCondition; // empty: the transition is legal
    };
    const Case cases[] {
        { State::stopped, "play", "" },
        { State::stopped, "didStartPlaying", "_isGoingToPlay == 1" },
        { State::stopped, "willStopPlaying", "_isPlaying == 1" },
        { State::stopped, "didStopPlaying", "_isGoingToStop == 1" },
        { State::goingToPlay, "play", "_isGoingToPlay == 0" },
        { State::goingToPlay, "didStartPlaying", "" },
        { State::goingToPlay, "willStopPlaying", "_isPlaying == 1" },
        { State::goingToPlay, "didStopPlaying", "_isGoingToStop == 1" },
        { State::playing, "play", "_isPlaying == 0" },
        { State::playing, "didStartPlaying", "_isPlaying == 0" },
        { State::playing, "willStopPlaying", "" },
        { State::playing, "didStopPlaying", "_isGoingToStop == 1" },
        { State::goingToStop, "play", "_isGoingToStop == 0" },
        { State::goingToStop, "didStartPlaying", "_isGoingToStop == 0" },
        { State::goingToStop, "willStopPlaying", "_isGoingToStop == 0" },
        { State::goingToStop, "didStopPlaying", "" },
    };
    // Every row gets a fresh manager, so no earlier row's state carries over.
    for (const Case& c : cases) {
        QFAudioTimeManager* fresh = QFAutorelease(QFNew<QFAudioTimeManager>());
        bringTo(fresh, c.from);
        const std::string transition = c.transition;
        // The lambda runs the named transition and returns the reason of any raised exception; the
        // legal rows expect an empty reason.
        const std::string reason = raisedExceptionReason([&] {
            if (transition == "play")
                fresh->play(QFAudioTimePlayAsynchronous);
            else if (transition == "didStartPlaying")
                fresh->didStartPlaying();
            else if (transition == "willStopPlaying")
                fresh->willStopPlaying();
            else
                fresh->didStopPlaying();
        });
        // Placed after the call so that it labels the expectations that follow, for example
        // "stopped -> didStartPlaying".
        SCOPED_TRACE(std::string(stateName(c.from)) + " -> " + transition);
        // For an illegal row the assertion text must contain the failed condition, so
        // didStartPlaying from stopped must name _isGoingToPlay == 1, and the state must not move.
        // For a legal row nothing may be raised and the state must leave where it began.
        if (*c.failedCondition) {
            EXPECT_NE(reason.find(c.failedCondition), std::string::npos) << reason;
            EXPECT_EQ(stateOf(fresh), c.from);
        } else {
            EXPECT_EQ(reason, "");
            EXPECT_NE(stateOf(fresh), c.from);
        }
    }
}

// Unlike play and willStopPlaying, startPlaying and stopPlaying return quietly when called out of
// place. Each loop covers the three states where its call does not apply.
TEST_F(QFAudioTimeManagerTest, TheGuardedEntriesDoNothingInTheWrongState)
{
    for (State from : { State::goingToPlay, State::playing, State::goingToStop }) {
        QFAudioTimeManager* fresh = QFAutorelease(QFNew<QFAudioTimeManager>());
        bringTo(fresh, from);
        EXPECT_EQ(raisedExceptionName([&] { fresh->startPlaying(QFAudioTimePlayAsynchronous); }), "") << stateName(from);
        EXPECT_EQ(stateOf(fresh), from);
    }
    for (State from : { State::stopped, State::goingToPlay, State::goingToStop }) {
        QFAudioTimeManager* fresh = QFAutorelease(QFNew<QFAudioTimeManager>());
        bringTo(fresh, from);
        EXPECT_EQ(raisedExceptionName([&] { fresh->stopPlaying(); }), "") << stateName(from);
        EXPECT_EQ(stateOf(fresh), from);
    }
}

TEST_F(QFAudioTimeManagerTest, StartAndStopTellDelegateObserversAndSendersInOrder)
{
    useDelegate();
    manager->setPlayRange(stampAt(2.0), nullptr);
    recordNotifications();
    // Senders are registered A then B, yet the expected log has B hear first at each step.
    QFLoggingSender* first = registeredSender("A");
    QFLoggingSender* second = registeredSender("B");
    first->logsBlocks = second->logsBlocks = false;
    events.clear();

    manager->startPlaying(QFAudioTimePlayAsynchronous);
    // For both the will and the did step the order is: delegate, then the posted notification,
    // then the senders.
    const QFEventLog started {
        "delegate willStart", "QFAudioTimeManagerWillStartPlayingNotification", "B willStart", "A willStart",
        "delegate didStart", "QFAudioTimeManagerDidStartPlayingNotification", "B didStart", "A didStart",
    };
    EXPECT_EQ(events, started);
    EXPECT_TRUE(manager->isPlaying());
    EXPECT_EQ(manager->getPositionTimeStamp()->getSongTime(), 2.0) << "playback starts at the play-range start";

    events.clear();
    manager->stopPlaying();
    const QFEventLog stopped {
        "delegate willStop", "QFAudioTimeManagerWillStopPlayingNotification", "B willStop", "A willStop",
        "delegate didStop", "QFAudioTimeManagerDidStopPlayingNotification", "B didStop", "A didStop",
    };
    EXPECT_EQ(events, stopped);
    EXPECT_FALSE(manager->isPlaying());
}

TEST_F(QFAudioTimeManagerTest, WithoutDirectNoticesTheDidNotificationsWaitForIdleAndSendersHearNothing)
{
    manager->setPlayRange(stampAt(0.0), nullptr);
    recordNotifications();
    registeredSender("A")->logsBlocks = false;
    // With both direct notices off, start and stop post nothing while they run. Only the did
    // notifications arrive, at runIdle; neither the will notifications nor any sender entries are
    // expected.
    manager->setNotifiesStartDirectly(false);
    manager->setNotifiesStopDirectly(false);

    manager->startPlaying(QFAudioTimePlayAsynchronous);
    manager->stopPlaying();
    EXPECT_EQ(events, QFEventLog {}) << "nothing told on the device's thread";
    runIdle();
    EXPECT_EQ(events, (QFEventLog { "QFAudioTimeManagerDidStartPlayingNotification", "QFAudioTimeManagerDidStopPlayingNotification" }));
}

TEST_F(QFAudioTimeManagerTest, AStartWithoutPlayRangeStartIsLoggedAndGoesOn)
{
    // No play range start is set, so the start is logged and still completes in the requested
    // mode.
    const std::string log = capturedLog([&] { manager->startPlaying(QFAudioTimePlayScrubbing); });
    EXPECT_NE(log.find("QFAudioTimeManager::play() no play range start start time set."), std::string::npos);
    EXPECT_TRUE(manager->isPlaying());
    EXPECT_EQ(manager->getPlayMode(), QFAudioTimePlayScrubbing);
}

TEST_F(QFAudioTimeManagerTest, TheStatusNamesModeAndState)
{
    struct Case {
        int32_t syncMode;
        int32_t playMode;
        State state;
        const char* text;
    };
    // Each row sets the sync mode after walking the state, so the text reflects both. The last two
    // rows show that a stopped manager gives no mode word and the offline mode gives no name,
    // which leaves a doubled or a leading space.
    const Case cases[] {
        { QFAudioTimeManagerStandAlone, QFAudioTimePlayAsynchronous, State::goingToPlay, "Stand alone application is asynchronously going to play." },
        { QFAudioTimeManagerReWireClient, QFAudioTimePlaySynchronous, State::playing, "ReWire client is synchronously playing." },
        { QFAudioTimeManagerBridgeClient, QFAudioTimePlayScrubbing, State::goingToStop, "Bridge client is scrubbing going to stop." },
        { QFAudioTimeManagerReWire2Client, QFAudioTimePlaySynchronous, State::stopped, "ReWire2 client is  doing nothing." },
        { QFAudioTimeManagerOffline, QFAudioTimePlayAsynchronous, State::playing, " is asynchronously playing." },
    };
    for (const Case& c : cases) {
        QFAudioTimeManager* fresh = QFAutorelease(QFNew<QFAudioTimeManager>());
        fresh->setPlayRange(stampAt(0.0), nullptr);
        // The same walk as bringTo, but using the row's play mode.
        if (c.state != State::stopped)
            fresh->play(c.playMode);
        if (c.state == State::playing || c.state == State::goingToStop)
            fresh->didStartPlaying();
        if (c.state == State::goingToStop)
            fresh->willStopPlaying();
        fresh->setSyncMode(c.syncMode);
        EXPECT_STREQ(fresh->getStatusDescription()->getCString(), c.text);
    }
}

TEST_F(QFAudioTimeManagerTest, TheFirstBlockOfAPlaybackFixesWhereItStarted)
{
    useDelegate();
    // The reference stamp's system time, 50, is the value the play start stamp takes.
    QFAudioTimeStamp* reference = QFAutorelease(QFNew<QFAudioTimeStamp>());
    reference->setSystemTime(50.0);
    manager->setReferenceTimeStamp(reference);
    manager->setPlayRange(stampAt(1.0), nullptr);
    manager->startPlaying(QFAudioTimePlayAsynchronous);
    QFLoggingSender* sender = registeredSender("A");
    events.clear();

    // The three values become song time 1.25, system time 100 and beat 2.5, as the checks below
    // read them back.
    QFAudioTimeStamp* first = stampAt(1.25, 100.0, 2.5);
    manager->setCurrentTimeStamp(first);
    manager->beginBlock(64);
    EXPECT_TRUE(manager->isProcessingBlock());
    manager->endBlock();
    EXPECT_FALSE(manager->isProcessingBlock());
    // While playing, a block brings willProcess with the block size and then the sender's
    // willProcess, followed by didProcess in the same order.
    EXPECT_EQ(events, (QFEventLog { "willProcess 64", "A willProcess", "didProcess", "A didProcess" }));

    // The position stamp is taken from the first block's current stamp: system time 100, beat 2.5
    // and song time 1.25.
    QFAudioTimeStamp* position = manager->getPositionTimeStamp();
    EXPECT_EQ(position->getSystemTime(), 100.0);
    EXPECT_EQ(position->getBeat(), 2.5);
    EXPECT_EQ(position->getSongTime(), 1.25);
    EXPECT_EQ(manager->getPlayStartTimeStamp()->getSystemTime(), 50.0);
    EXPECT_EQ(manager->getBlockStartTimeStamp()->getBeat(), 2.5);
    EXPECT_EQ(manager->getLastBlockTimeStamp()->getSongTime(), 1.25);

    // A second block moves the block start and last block stamps to beat 3 and system time 100.25,
    // but it leaves the position where the first block fixed it.
    runBlock(stampAt(1.5, 100.25, 3.0));
    EXPECT_EQ(position->getSystemTime(), 100.0) << "later blocks leave the start alone";
    EXPECT_EQ(position->getBeat(), 2.5);
    EXPECT_EQ(manager->getBlockStartTimeStamp()->getBeat(), 3.0);
    EXPECT_EQ(manager->getLastBlockTimeStamp()->getSystemTime(), 100.25);
    EXPECT_EQ(manager->getLastBlockTimeStamp()->getSongTime(), 1.5);

    sender->removeAllConnections();
    manager->stopPlaying();
    events.clear();
    runBlock(stampAt(2.0, 101.0));
    EXPECT_EQ(events, QFEventLog {}) << "a stopped manager only marks its blocks";
}

TEST_F(QFAudioTimeManagerTest, TheEndIsReachedAtThePlayRangeEndOrWhenTheDeviceSaysSo)
{
    useDevice();
    // With a range end of 2.0, a block at song time 1.9 falls short and one at exactly 2.0 reaches
    // it, so the end test includes equality.
    manager->setPlayRange(stampAt(0.0), stampAt(2.0));
    manager->startPlaying(QFAudioTimePlayAsynchronous);
    runBlock(stampAt(1.9));
    EXPECT_FALSE(manager->isEndReached());
    runBlock(stampAt(2.0));
    EXPECT_TRUE(manager->isEndReached());
    EXPECT_FALSE(manager->isEndReachedByDevice());

    manager->stopPlaying();
    // Without a range end, only the device can report the end. Its flag, set before the block,
    // makes any song time count as the end, here 5.0.
    manager->setPlayRange(stampAt(0.0), nullptr);
    manager->startPlaying(QFAudioTimePlayAsynchronous);
    EXPECT_FALSE(manager->isEndReached()) << "a start clears the end";
    device->endReached = true;
    runBlock(stampAt(5.0));
    EXPECT_TRUE(manager->isEndReached());
    EXPECT_TRUE(manager->isEndReachedByDevice());
}

TEST_F(QFAudioTimeManagerTest, ConversionsUseTheDelegateElseTheEnvironmentsTempoElse120)
{
    // Maps one beat to ten seconds, so two beats give 20 seconds and one second gives 0.1 beat
    // whatever the tempo.
    class HalfTimeDelegate final : public QFAudioTimeManagerDelegate {
        double songTimeForBeat(QFAudioTimeManager*, double beat) override { return beat * 10.0; }
        double beatForSongTime(QFAudioTimeManager*, double seconds) override { return seconds / 10.0; }
    } custom;
    QFAudioTimeEnvironment* at60 = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
    at60->setTempo(60.0);
    QFAudioTimeEnvironment* withoutTempo = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
    QFAudioTimeEnvironment* stillTempo = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
    stillTempo->setTempo(0.0);

    struct Case {
        const char* name;
        QFAudioTimeManagerDelegate* delegate;
        QFAudioTimeEnvironment* environment;
        double secondsOfTwoBeats, beatsOfOneSecond;
    };
    // At the fallback of 120 beats per minute, two beats last 1 second and one second holds 2
    // beats; at 60 they are 2 and 1. An environment with no tempo or a tempo of 0 also falls back
    // to 120.
    const Case cases[] {
        { "nothing at all", nullptr, nullptr, 1.0, 2.0 },
        { "environment at 60", nullptr, at60, 2.0, 1.0 },
        { "environment without tempo", nullptr, withoutTempo, 1.0, 2.0 },
        { "tempo 0 would divide by zero", nullptr, stillTempo, 1.0, 2.0 },
        { "the default delegate", &delegate, at60, 2.0, 1.0 },
        { "a delegate of its own", &custom, at60, 20.0, 0.1 },
    };
    for (const Case& c : cases) {
        // All rows reuse the fixture's manager, so each row sets both the delegate and the
        // environment. The environment is cleared after the loop.
        manager->setDelegate(c.delegate);
        manager->setTimeEnvironment(c.environment);
        EXPECT_EQ(manager->songTimeForBeat(2.0), c.secondsOfTwoBeats) << c.name;
        EXPECT_EQ(manager->beatForSongTime(1.0), c.beatsOfOneSecond) << c.name;
    }
    manager->setTimeEnvironment(nullptr);
}

TEST_F(QFAudioTimeManagerTest, APlayRangeInBeatsGetsSongTimesAndIsAnnounced)
{
    recordNotifications();
    // These stamps hold only a beat. Without a delegate the manager fills in no song time, yet the
    // change is still announced.
    QFAudioTimeStamp* start = beatStamp(4.0);
    manager->setPlayRange(start, nullptr);
    EXPECT_FALSE(start->hasSongTime()) << "without delegate nothing is filled in";
    EXPECT_EQ(events, QFEventLog { "QFAudioTimePlayRangeChangedNotification" });

    useDelegate();
    events.clear();
    QFAudioTimeStamp* end = beatStamp(8.0);
    // With the fixture delegate, beat 4 becomes song time 2 and beat 8 becomes 4, which is half a
    // second per beat. The delegate hears of the range before the notification is posted.
    manager->setPlayRange(start, end);
    EXPECT_EQ(manager->getPlayRangeStart(), start);
    EXPECT_EQ(manager->getPlayRangeEnd(), end);
    EXPECT_EQ(start->getSongTime(), 2.0);
    EXPECT_EQ(end->getSongTime(), 4.0);
    EXPECT_EQ(events, (QFEventLog { "delegate playRange", "QFAudioTimePlayRangeChangedNotification" }));

    events.clear();
    // Setting only the end informs the delegate and converts beat 12 to 6 seconds, but it posts no
    // notification.
    manager->setPlayRangeEnd(beatStamp(12.0));
    EXPECT_EQ(manager->getPlayRangeEnd()->getSongTime(), 6.0);
    EXPECT_EQ(events, QFEventLog { "delegate playRange" }) << "the end alone posts nothing";
    manager->setPlayRangeStart(stampAt(1.0));
    EXPECT_EQ(manager->getPlayRangeStart()->getSongTime(), 1.0);
    EXPECT_EQ(manager->getPlayRangeEnd()->getSongTime(), 6.0) << "the start alone keeps the end";

    events.clear();
    // The play range notice follows the direct start setting. With it off, the notice waits for
    // runIdle while the delegate is still told at once.
    manager->setNotifiesStartDirectly(false);
    manager->setPlayRange(start, nullptr);
    EXPECT_EQ(events, QFEventLog { "delegate playRange" });
    runIdle();
    EXPECT_EQ(events, (QFEventLog { "delegate playRange", "QFAudioTimePlayRangeChangedNotification" }));
}

TEST_F(QFAudioTimeManagerTest, ThePlayRangeKeepsItsStampsAlive)
{
    // Created without autorelease, so the test can compare retain counts and release the stamp
    // itself.
    QFAudioTimeStamp* start = QFNew<QFAudioTimeStamp>();
    const int32_t count = start->getRetainCount();
    // Installing the stamp as the range start adds one retain; clearing the range gives it back.
    manager->setPlayRange(start, nullptr);
    EXPECT_EQ(start->getRetainCount(), count + 1);
    manager->setPlayRange(nullptr, nullptr);
    EXPECT_EQ(start->getRetainCount(), count);
    start->release();
}

TEST_F(QFAudioTimeManagerTest, TheCycleIsAnnouncedOnlyWhenItChanges)
{
    useDelegate();
    recordNotifications();
    // Turning the cycle on informs the delegate and then posts the change; setting the same value
    // again does neither.
    manager->setCycleEnabled(1);
    EXPECT_TRUE(manager->isCycleEnabled());
    EXPECT_EQ(events, (QFEventLog { "delegate cycle", "QFAudioTimeCycleChangedNotification" }));
    events.clear();
    manager->setCycleEnabled(1);
    EXPECT_EQ(events, QFEventLog {}) << "the current value posts nothing";

    // In offline mode the flag changes without telling the delegate or posting a notification.
    manager->setSyncMode(QFAudioTimeManagerOffline);
    manager->setCycleEnabled(0);
    EXPECT_FALSE(manager->isCycleEnabled());
    EXPECT_EQ(events, QFEventLog {}) << "offline the flag is only stored";

    manager->setSyncMode(QFAudioTimeManagerStandAlone);
    // A cycle range in beats is converted like the play range, so beats 2 and 6 become 1 and 3
    // seconds.
    manager->setCycleRange(beatStamp(2.0), beatStamp(6.0));
    EXPECT_EQ(manager->getCycleStart()->getSongTime(), 1.0);
    EXPECT_EQ(manager->getCycleEnd()->getSongTime(), 3.0);
    EXPECT_EQ(events, (QFEventLog { "delegate cycleRange", "QFAudioTimeCycleChangedNotification" }));
}

TEST_F(QFAudioTimeManagerTest, TempoAndSignatureAreStoredWhenTheyDiffer)
{
    // A new manager starts at tempo 0 and numerator 0, so both values here differ and are stored.
    manager->setTempo(128.0);
    manager->setSignature(6, 8);
    EXPECT_EQ(manager->getTempo(), 128.0);
    EXPECT_EQ(manager->getSignatureNumerator(), 6);
    EXPECT_EQ(manager->getSignatureDenominator(), 8);
}

TEST_F(QFAudioTimeManagerTest, APrivateManagersOwnerSetsThePlayingFlagWithoutAnyNotice)
{
    useDelegate();
    recordNotifications();
    // setPlaying only flips the flag: unlike startPlaying, it brings neither a delegate entry nor
    // a notification.
    manager->setPlaying(true);
    manager->setTimeAdvancePerBlock(0.02);
    EXPECT_TRUE(manager->isPlaying());
    EXPECT_EQ(manager->getTimeAdvancePerBlock(), 0.02);
    manager->setPlaying(false);
    EXPECT_EQ(events, QFEventLog {});
}

TEST_F(QFAudioTimeManagerTest, TheEnvironmentAndTheDeviceAreRetained)
{
    // The manager adds one retain to both the environment and the device, and setting each to null
    // gives it back.
    QFAudioTimeEnvironment* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
    const int32_t environmentCount = environment->getRetainCount();
    const int32_t deviceCount = device->getRetainCount();
    manager->setTimeEnvironment(environment);
    useDevice();
    EXPECT_EQ(manager->getTimeEnvironment(), environment);
    EXPECT_EQ(manager->getDevice(), device);
    EXPECT_EQ(environment->getRetainCount(), environmentCount + 1);
    EXPECT_EQ(device->getRetainCount(), deviceCount + 1);
    manager->setTimeEnvironment(nullptr);
    manager->setDevice(nullptr);
    EXPECT_EQ(environment->getRetainCount(), environmentCount);
    EXPECT_EQ(device->getRetainCount(), deviceCount);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
