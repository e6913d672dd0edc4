/*
 * Tests how QFAudioTimeManager queues transport requests and carries them out on an idle pass,
 * each kind in the way the current sync mode asks. It also checks that under host-client sync
 * modes, local changes reach the host as device events. A stop asked for from inside an audio
 * block is only marked, and is queued later from the main thread. The manager, device, events and
 * runIdle used here come from the QFTimeManagerTest fixture.
 */
#include "QFAudio/Time/QFAudioTimeManager.h"

#include "QFAudio/Time/QFAudioTimeManagerRequest.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Notifications/QFRunLoopObserverHooks.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "QFTimeManagerTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

// Lists the kinds of the requests still waiting in the manager's queue, in queue order, without
// running them.
std::vector<int32_t> queuedKinds(QFAudioTimeManager* manager)
{
    std::vector<int32_t> kinds;
    QFList* requests = manager->createQueuedRequests();
    for (int32_t i = 0; i < requests->getCount(); i++)
        kinds.push_back(static_cast<QFAudioTimeManagerRequest*>(requests->getObjectAtIndex(i))->getKind());
    return kinds;
}

class QFAudioTimeManagerRequestsTest : public QFTimeManagerTest {
protected:
    // Puts the manager into synchronous playback directly, without the request queue. It serves as
    // the preparation for cases that must begin already playing.
    void startSynchronously()
    {
        manager->setPlayRange(stampAt(0.0), nullptr);
        manager->play(QFAudioTimePlaySynchronous);
        manager->didStartPlaying();
    }
};

TEST_F(QFAudioTimeManagerRequestsTest, RequestsInARowAreCarriedOutInOneIdlePassInOrder)
{
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    const int32_t queued = center->getQueuedNotificationCount();
    manager->enqueueTempoRequest(100.0);
    manager->enqueueTempoRequest(130.0);
    // Two enqueues post only one more notification, yet both requests stay in the queue.
    EXPECT_EQ(center->getQueuedNotificationCount(), queued + 1) << "the two posts coalesce";
    EXPECT_EQ(manager->getTempo(), 0.0) << "nothing happens before the thread is idle";
    EXPECT_EQ(queuedKinds(manager), (std::vector<int32_t> { QFAudioTimeManagerTempoRequest, QFAudioTimeManagerTempoRequest }));

    runIdle();
    // The requests run in the order queued, so the later tempo of 130 overwrites 100.
    EXPECT_EQ(manager->getTempo(), 130.0) << "in the order queued";
    EXPECT_TRUE(queuedKinds(manager).empty());
}

TEST_F(QFAudioTimeManagerRequestsTest, OfflineRequestsStayQueuedUntilTheNextNotification)
{
    // In offline mode the idle pass leaves requests where they are.
    manager->setSyncMode(QFAudioTimeManagerOffline);
    manager->enqueueTempoRequest(90.0);
    runIdle();
    EXPECT_EQ(manager->getTempo(), 0.0);
    EXPECT_EQ(queuedKinds(manager).size(), 1u);

    manager->setSyncMode(QFAudioTimeManagerStandAlone);
    runIdle();
    // The queue runs only on a notification that a new enqueue posts, so the signature request
    // below also carries out the waiting tempo request.
    EXPECT_EQ(queuedKinds(manager).size(), 1u) << "switching back runs nothing by itself";
    manager->enqueueSignatureRequest(3, 4);
    runIdle();
    EXPECT_EQ(manager->getTempo(), 90.0);
    EXPECT_EQ(manager->getSignatureNumerator(), 3);
    EXPECT_TRUE(queuedKinds(manager).empty());
}

TEST_F(QFAudioTimeManagerRequestsTest, EachKindIsCarriedOutTheWayItsSyncModeWants)
{
    QFObject* source = QFAutorelease(QFNew<QFObject>());
    using Step = std::function<void(QFAudioTimeManager*)>;
    auto playing = [this](QFAudioTimeManager*) { startSynchronously(); };
    // holds checks the manager's state after the idle pass, and is null when only device traffic
    // matters. deviceEvents is the exact log the device must record once the request is enqueued.
    struct Case {
        const char* name;
        int32_t syncMode;
        Step prepare;
        Step enqueue;
        std::function<bool(QFAudioTimeManager*)> holds;
        QFEventLog deviceEvents;
    };
    const Case cases[] {
        { "start, stand-alone", QFAudioTimeManagerStandAlone, nullptr, [](QFAudioTimeManager* m) { m->enqueueStartRequest(QFAudioTimePlayScrubbing); },
            [](QFAudioTimeManager* m) { return m->isPlaying() && m->getPlayMode() == QFAudioTimePlayScrubbing; }, {} },
        { "start, ReWire: the host already runs", QFAudioTimeManagerReWireClient, nullptr, [](QFAudioTimeManager* m) { m->enqueueStartRequest(QFAudioTimePlaySynchronous); },
            [](QFAudioTimeManager* m) { return m->isPlaying(); }, {} },
        { "start, ReWire 2: always synchronous", QFAudioTimeManagerReWire2Client, nullptr, [](QFAudioTimeManager* m) { m->enqueueStartRequest(QFAudioTimePlayAsynchronous); },
            [](QFAudioTimeManager* m) { return m->isPlaying() && m->getPlayMode() == QFAudioTimePlaySynchronous; }, {} },
        { "stop, bridge", QFAudioTimeManagerBridgeClient, playing, [](QFAudioTimeManager* m) { m->enqueueStopRequest(); },
            [](QFAudioTimeManager* m) { return !m->isPlaying(); }, {} },
        { "stop, ReWire 2: the host stopped already", QFAudioTimeManagerReWire2Client, playing, [](QFAudioTimeManager* m) { m->enqueueStopRequest(); },
            [](QFAudioTimeManager* m) { return !m->isPlaying(); }, {} },
        { "cycle, stand-alone", QFAudioTimeManagerStandAlone, nullptr, [](QFAudioTimeManager* m) { m->enqueueCycleRequest(stampAt(1.0), stampAt(3.0), 1); },
            [](QFAudioTimeManager* m) { return m->isCycleEnabled() && m->getCycleEnd()->getSongTime() == 3.0; }, {} },
        { "cycle, ReWire while the host plays: taken as the host's", QFAudioTimeManagerReWireClient, playing,
            [](QFAudioTimeManager* m) { m->enqueueCycleRequest(stampAt(1.0), stampAt(3.0), 1); },
            [](QFAudioTimeManager* m) { return m->isCycleEnabled() && m->getCycleStart()->getSongTime() == 1.0; }, {} },
        { "play range, stand-alone", QFAudioTimeManagerStandAlone, nullptr, [](QFAudioTimeManager* m) { m->enqueuePlayRangeRequest(stampAt(4.0), stampAt(8.0)); },
            [](QFAudioTimeManager* m) { return m->getPlayRangeStart()->getSongTime() == 4.0 && m->getPlayRangeEnd()->getSongTime() == 8.0; }, {} },
        { "play range, ReWire 2: the host's locate", QFAudioTimeManagerReWire2Client, nullptr, [](QFAudioTimeManager* m) { m->enqueuePlayRangeRequest(stampAt(4.0), nullptr); },
            [](QFAudioTimeManager* m) { return m->getPlayRangeStart()->getSongTime() == 4.0; }, {} },
        { "tempo, stand-alone", QFAudioTimeManagerStandAlone, nullptr, [](QFAudioTimeManager* m) { m->enqueueTempoRequest(97.0); },
            [](QFAudioTimeManager* m) { return m->getTempo() == 97.0; }, {} },
        { "tempo, ReWire 2: the host's, only stored", QFAudioTimeManagerReWire2Client, nullptr, [](QFAudioTimeManager* m) { m->enqueueTempoRequest(97.0); },
            [](QFAudioTimeManager* m) { return m->getTempo() == 97.0; }, {} },
        { "signature, bridge", QFAudioTimeManagerBridgeClient, nullptr, [](QFAudioTimeManager* m) { m->enqueueSignatureRequest(7, 8); },
            [](QFAudioTimeManager* m) { return m->getSignatureNumerator() == 7 && m->getSignatureDenominator() == 8; }, {} },
        { "device transfer, bridge", QFAudioTimeManagerBridgeClient, nullptr, [](QFAudioTimeManager* m) { m->enqueueRequest(1, 2, 3); },
            nullptr, { "transfer 1 2 3" } },
        { "device transfer, stand-alone: ignored", QFAudioTimeManagerStandAlone, nullptr, [](QFAudioTimeManager* m) { m->enqueueRequest(1, 2, 3); },
            nullptr, {} },
        { "external time source", QFAudioTimeManagerReWireClient, nullptr, [&](QFAudioTimeManager* m) { m->enqueueExternalTimeSourceRequest(source); },
            [&](QFAudioTimeManager* m) { return m->getExternalTimeSource() == source; }, {} },
        { "sample rate", QFAudioTimeManagerStandAlone, nullptr, [](QFAudioTimeManager* m) { m->enqueueSampleRateRequest(48000.0); },
            [](QFAudioTimeManager* m) { return m->getSampleRate() == 48000.0; }, { "device rate 48000" } },
    };
    // Each case starts on a new manager with a device and a play range. It clears the event log
    // just before enqueueing, so only the request's own device traffic is compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFRelease(manager);
        manager = QFNew<QFAudioTimeManager>();
        useDevice();
        manager->setPlayRange(stampAt(0.0), nullptr);
        if (c.prepare)
            c.prepare(manager);
        // prepare runs in the new manager's initial sync mode, before the case's mode is set.
        manager->setSyncMode(c.syncMode);
        events.clear();
        c.enqueue(manager);
        runIdle();
        if (c.holds) {
            EXPECT_TRUE(c.holds(manager));
        }
        EXPECT_EQ(events, c.deviceEvents);
        // Stops any playback still running, switching to stand-alone first, before the manager is
        // released for the next case.
        if (manager->isPlaying()) {
            manager->setSyncMode(QFAudioTimeManagerStandAlone);
            manager->stopPlaying();
        }
    }
}

TEST_F(QFAudioTimeManagerRequestsTest, AReWire2HostOwnsTheTransport)
{
    useDevice();
    manager->setSyncMode(QFAudioTimeManagerReWire2Client);
    manager->setTempo(130.0);
    manager->setSignature(3, 4);
    manager->setCycleRange(beatStamp(4.0), stampAt(4.0));
    manager->setCycleEnabled(1);
    // In QFAudioTimeManagerReWire2Client mode each setter only forwards to the host. The range is
    // sent with the cycle off, then enabling sends zeros with the cycle on. The device logs
    // stampAt(4.0) as 8, and the manager's own tempo and cycle stay unchanged.
    EXPECT_EQ(events, (QFEventLog { "host tempo 130", "host signature 3/4", "host cycle 4 8 off", "host cycle 0 0 on" }));
    EXPECT_EQ(manager->getTempo(), 0.0) << "the host's answer comes back as a request";
    EXPECT_FALSE(manager->isCycleEnabled());

    events.clear();
    // startPlayback only asks the host to start. The manager plays once a start request comes back
    // from the host.
    manager->startPlayback();
    EXPECT_EQ(events, QFEventLog { "host start" });
    EXPECT_FALSE(manager->isPlaying() || manager->isGoingToPlay());
    manager->enqueueStartRequest(QFAudioTimePlaySynchronous); // the host runs
    runIdle();
    EXPECT_TRUE(manager->isPlaying());

    events.clear();
    // With no play-range start yet, nothing is sent. A start equal to the current beat sends
    // nothing either. A different one sends a locate and leaves the local start at beat 4 until
    // the host answers.
    manager->setPlayRangeStart(beatStamp(4.0));
    EXPECT_EQ(events, QFEventLog {}) << "no start yet: nothing to compare with";
    manager->setPlayRange(beatStamp(4.0), nullptr);
    manager->setPlayRangeStart(beatStamp(4.0));
    EXPECT_EQ(events, QFEventLog {}) << "the same beat needs no locate";
    manager->setPlayRangeStart(stampAt(4.0));
    EXPECT_EQ(events, QFEventLog { "host locate 8" });
    EXPECT_EQ(manager->getPlayRangeStart()->getBeat(), 4.0) << "the start waits for the host";

    // The host confirms the stop with a request of its own, which the stop carries out.
    events.clear();
    manager->setPlayRangeEnd(stampAt(9.0));
    // The device's stop hook enqueues a stop request, standing in for the host's confirmation.
    // stop then sees that request carried out, which clears the play-range end.
    device->onHostStop = [this] { manager->enqueueStopRequest(); };
    manager->stop();
    EXPECT_FALSE(manager->isPlaying());
    EXPECT_EQ(manager->getPlayRangeEnd(), nullptr);
    EXPECT_EQ(events, QFEventLog { "host stop" });
}

// A playback of the application's own under a ReWire 2 host (a scrub, an audition) was never
// the host's: asking the host to stop it would leave it running.
TEST_F(QFAudioTimeManagerRequestsTest, UnderAReWire2HostAPlaybackOfItsOwnStopsAtOnce)
{
    useDevice();
    manager->setSyncMode(QFAudioTimeManagerReWire2Client);
    manager->setPlayRange(stampAt(0.0), stampAt(9.0));
    // This is a scrubbing start made by the manager itself, not a host-synced one.
    manager->startPlaying(QFAudioTimePlayScrubbing);
    ASSERT_TRUE(manager->isPlaying());
    events.clear();
    manager->stop();
    EXPECT_FALSE(manager->isPlaying());
    EXPECT_EQ(events, QFEventLog {}) << "the host hears nothing";
    // Stopping a playback of its own keeps the play-range end, whereas the host-confirmed stop in
    // the previous test cleared it.
    EXPECT_NE(manager->getPlayRangeEnd(), nullptr);
}

TEST_F(QFAudioTimeManagerRequestsTest, AReWireHostPlayingSynchronouslyIsToldOfChanges)
{
    useDevice();
    manager->setSyncMode(QFAudioTimeManagerReWireClient);
    manager->setPlayRange(stampAt(0.0), nullptr);
    events.clear();
    manager->startPlaying(QFAudioTimePlaySynchronous);
    EXPECT_EQ(events, QFEventLog { "host start" });
    // A synchronous start under this host mode only tells the host and marks the manager as going
    // to play. The start request that comes back is what makes it playing.
    EXPECT_TRUE(manager->isGoingToPlay()) << "playing once the host runs";
    manager->enqueueStartRequest(QFAudioTimePlaySynchronous);
    runIdle();
    EXPECT_TRUE(manager->isPlaying());

    events.clear();
    manager->setTempo(100.0);
    manager->setCycleEnabled(1);
    manager->changePlayRange(beatStamp(2.0), nullptr);
    // While the host plays synchronously, the tempo, cycle, play-range change and stop are each
    // forwarded. The manager keeps playing because no stop request came back.
    manager->stop();
    EXPECT_EQ(events, (QFEventLog { "host tempo 100", "host cycle 0 0 on", "host locate 2", "host stop" }));
    EXPECT_EQ(manager->getPlayRangeStart()->getBeat(), 2.0) << "the play range itself is local";
    EXPECT_TRUE(manager->isPlaying()) << "until the host stops";
}

TEST_F(QFAudioTimeManagerRequestsTest, AHostSyncedStartWithoutDeviceIsAnAssertion)
{
    manager->setSyncMode(QFAudioTimeManagerReWire2Client);
    // With no device set, a host-synced start fails an assertion whose reason names _device. It
    // leaves the manager neither playing nor about to play.
    EXPECT_NE(raisedExceptionReason([&] { manager->startPlaying(QFAudioTimePlaySynchronous); }).find("_device"), std::string::npos);
    EXPECT_FALSE(manager->isPlaying() || manager->isGoingToPlay());
}

TEST_F(QFAudioTimeManagerRequestsTest, ABridgeHostRunsItsMonitoringProcessorWhilePlaying)
{
    // As a bridge host, starting and stopping playback also starts and stops the device's
    // monitoring processor.
    QFAudioDevice::setBridgeHost(true);
    useDevice();
    manager->setPlayRange(stampAt(0.0), nullptr);
    events.clear();
    manager->startPlaying(QFAudioTimePlayAsynchronous);
    EXPECT_TRUE(manager->isPlaying());
    manager->stop();
    EXPECT_FALSE(manager->isPlaying());
    EXPECT_EQ(events, (QFEventLog { "monitor start", "monitor stop" }));
}

TEST_F(QFAudioTimeManagerRequestsTest, ABridgeHostDrivingPlaybackTakesTheTransportAway)
{
    struct Case {
        int32_t syncMode, playMode;
        bool playing;
        bool control, wind;
    };
    // A bridge client playing synchronously loses both transport control and winding, and gets
    // both back once stopped. A QFAudioTimeManagerReWireClient that is playing keeps control but
    // cannot wind.
    const Case cases[] {
        { QFAudioTimeManagerStandAlone, QFAudioTimePlayAsynchronous, true, true, true },
        { QFAudioTimeManagerBridgeClient, QFAudioTimePlaySynchronous, true, false, false },
        { QFAudioTimeManagerBridgeClient, QFAudioTimePlaySynchronous, false, true, true },
        { QFAudioTimeManagerReWireClient, QFAudioTimePlaySynchronous, true, true, false },
    };
    for (const Case& c : cases) {
        // Each case starts, and possibly stops, playback before switching sync mode, so the checks
        // see the mode applied to that existing state.
        QFAudioTimeManager* fresh = QFAutorelease(QFNew<QFAudioTimeManager>());
        fresh->setPlayRange(stampAt(0.0), nullptr);
        fresh->play(c.playMode);
        fresh->didStartPlaying();
        if (!c.playing)
            fresh->stopPlaying();
        fresh->setSyncMode(c.syncMode);
        EXPECT_EQ(fresh->canControlTransport(), c.control) << c.syncMode << " " << c.playMode << " " << c.playing;
        EXPECT_EQ(fresh->isTransportAvailable(), c.control);
        EXPECT_EQ(fresh->canWind(), c.wind);
    }
}

// The block's thread may neither lock nor allocate: its stop waits as a mark.
TEST_F(QFAudioTimeManagerRequestsTest, AStopFromTheBlocksThreadIsMarkedAndQueuedLater)
{
    manager->setCurrentTimeStamp(stampAt(0.0));
    // Inside a block the stop is only marked, and endBlock does not queue it either.
    manager->beginBlock(64);
    manager->enqueueStopRequestFromAnyThread();
    manager->endBlock();
    EXPECT_TRUE(queuedKinds(manager).empty());

    manager->enqueueTempoRequest(99.0);
    // The next enqueue on the main thread queues the marked stop first, ahead of the tempo
    // request.
    EXPECT_EQ(queuedKinds(manager), (std::vector<int32_t> { QFAudioTimeManagerStopRequest, QFAudioTimeManagerTempoRequest }))
        << "the stop was asked for first";
    runIdle();

    manager->enqueueStopRequestFromAnyThread(); // outside a block: queued at once
    EXPECT_EQ(queuedKinds(manager), std::vector<int32_t> { QFAudioTimeManagerStopRequest });
}

TEST_F(QFAudioTimeManagerRequestsTest, TheMainLoopsNextPassQueuesAStopMarkedByTheSharedManagersBlock)
{
    // Installs the run-loop observer hooks so the shared manager can watch main-loop passes. They
    // are removed at the end so that other tests run without them.
    QFRunLoopObserverSetHooks(&QFRunLoopAddObserver, &QFRunLoopRemoveObserver);
    QFAudioTimeManager* shared = QFAudioTimeManager::getDefaultManager();
    shared->executeRequests(); // now that the loop has hooks, the manager watches its passes
    std::thread audio([&] {
        // The block runs on a separate thread, as an audio thread's would.
        shared->setCurrentTimeStamp(nullptr);
        shared->beginBlock(64);
        shared->enqueueStopRequestFromAnyThread();
        shared->endBlock();
    });
    audio.join();
    // The mark alone queues nothing until the main loop's observers are notified of a pass.
    EXPECT_TRUE(queuedKinds(shared).empty());
    QFRunLoopNotifyObservers(0);
    EXPECT_EQ(queuedKinds(shared), std::vector<int32_t> { QFAudioTimeManagerStopRequest });
    runIdle();
    EXPECT_TRUE(queuedKinds(shared).empty());
    QFRunLoopObserverSetHooks(nullptr, nullptr);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
