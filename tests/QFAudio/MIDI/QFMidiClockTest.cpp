/*
 * Drives a MIDI clock receiver and a MIDI clock sender against the fixture's shared time manager.
 * Receiver tests send start, continue, stop, song-position and clock packets at 120 beats per
 * minute, optionally with a fixed sequence of jitter, and check the beat estimates, the queued
 * requests, cycle looping, the tick history and look-ups from another thread. Sender tests run
 * shared-manager blocks whose stamps keep beat, song time and system time in step and check the
 * bytes and due times the connected collector receives.
 */
#include "QFAudio/MIDI/QFMidiClockReceiver.h"
#include "QFAudio/MIDI/QFMidiClockSender.h"

#include "QFAudio/MIDI/QFMidiConnection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "QFAllocationCounter.h"
#include "QFMidiTestComponents.h"
#include "QFSyncTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

// 120 beats per minute is 2 beats a second, and at 24 ticks a beat that is 48 ticks a second.
constexpr double kTick = 1.0 / 48.0; // seconds per tick at 120 beats per minute
constexpr double kStart = 1000.0;

class QFMidiClockReceiverTest : public QFSyncTest {
protected:
    /** A start, then `ticks` ticks at 120 beats per minute, one packet each. */
    void startAndTick(int32_t ticks, double jitter = 0.0)
    {
        receiver->receivePacket(packetOf(kStart, { QFMidiStart }));
        tick(1, ticks, jitter);
    }
    /** Ticks `first` to `last`; tick i arrives at i ticks after the start and stands for beat
     *  (i - 1) / 24, since the first tick after a start marks the start's beat. */
    void tick(int32_t first, int32_t last, double jitter = 0.0)
    {
        for (int32_t i = first; i <= last; i++) {
            // A linear congruential step, so every run produces the same wobbles.
            _seed = _seed * 1103515245u + 12345u; // a fixed sequence of wobbles within the jitter
            // Bits 16 to 30 give 0 to 32767; dividing by 16383.5 maps them onto 0 to 2, and
            // subtracting 1 onto -1 to 1 times the jitter.
            const double wobble = jitter * (static_cast<double>((_seed >> 16) & 0x7FFF) / 16383.5 - 1.0);
            receiver->receivePacket(packetOf(kStart + i * kTick + wobble, { QFMidiClock }));
        }
    }
    /** The arrival time of the tick that stands for the beat. */
    static double timeOfBeat(double beat) { return kStart + (beat * 24.0 + 1.0) * kTick; }
    /** The song-position message for the sixteenth. */
    QFMidiEventPacket* songPositionPacket(double time, int32_t sixteenths)
    {
        // The song position is in sixteenths, sent as two 7-bit bytes, low first: 16 sixteenths
        // are bytes 16 and 0, beat 4.
        return QFMidiEventPacket::createWithEvent(
            QFMidiEvent::createWithBytes(QFMidiSongPosition, sixteenths & 0x7F, (sixteenths >> 7) & 0x7F), time);
    }

    QFMidiClockReceiver* receiver = QFAutorelease(QFNew<QFMidiClockReceiver>());

private:
    uint32_t _seed = 1;
};

TEST_F(QFMidiClockReceiverTest, A120BeatClockConvergesAfterSixTicks)
{
    // Tick 6 stands for beat 5/24, since tick 1 marks beat 0.
    startAndTick(6);
    const double latest = kStart + 6 * kTick;
    EXPECT_NEAR(receiver->beatAtTime(latest), 5.0 / 24.0, 1e-9) << "tick count / 24 + song position";
    EXPECT_NEAR(receiver->beatAtTime(latest + kTick), 6.0 / 24.0, 1e-9) << "one tick interval later: the estimate is 1/48 s";

    // With a millisecond of jitter the smoothed estimate stays within a fraction of a tick.
    QFMidiClockReceiver* jittery = QFAutorelease(QFNew<QFMidiClockReceiver>());
    // The fixture helpers use the receiver field, so reassigning it makes them feed the new
    // receiver.
    receiver = jittery;
    startAndTick(96, 0.001);
    // Tick 97 stands for beat 96/24 = 4; a quarter of a tick is the tolerance allowed for 1 ms of
    // jitter.
    EXPECT_NEAR(receiver->beatAtTime(kStart + 97 * kTick), 96.0 / 24.0, 0.25 / 24.0);
    // The queue belongs to the shared manager, so both receivers' locate-and-start pairs are in
    // it.
    EXPECT_EQ(queuedKinds(), (std::vector<int32_t> { QFAudioTimeManagerPlayRangeRequest, QFAudioTimeManagerStartRequest,
                                 QFAudioTimeManagerPlayRangeRequest, QFAudioTimeManagerStartRequest }));
    EXPECT_EQ(request(1)->getPlayMode(), QFAudioTimePlaySynchronous);
    EXPECT_EQ(request(0)->getPlayRangeStart()->getBeat(), 0.0);
}

TEST_F(QFMidiClockReceiverTest, ASongPositionThenContinueStartsAtItsBeat)
{
    // 16 sixteenths is beat 4, where the continue then starts play with no range end.
    receiver->receivePacket(songPositionPacket(kStart, 16));
    receiver->receivePacket(packetOf(kStart, { QFMidiContinue }));
    tick(1, 1);
    EXPECT_NEAR(receiver->beatAtTime(kStart + kTick), 4.0, 1e-9);
    ASSERT_EQ(queuedKinds(), (std::vector<int32_t> { QFAudioTimeManagerPlayRangeRequest, QFAudioTimeManagerStartRequest }));
    EXPECT_EQ(request(0)->getPlayRangeStart()->getBeat(), 4.0);
    EXPECT_EQ(request(0)->getPlayRangeEnd(), nullptr);
}

TEST_F(QFMidiClockReceiverTest, ASongPositionWhilePlayingStopsFirst)
{
    // The manager is already playing, so the song position queues a stop before its locate.
    startSharedAt(0.0);
    shared->setSyncMode(QFAudioTimeManagerOffline);
    receiver->receivePacket(songPositionPacket(kStart, 8));
    EXPECT_EQ(queuedKinds(), (std::vector<int32_t> { QFAudioTimeManagerStopRequest, QFAudioTimeManagerPlayRangeRequest }));
}

TEST_F(QFMidiClockReceiverTest, AStopAfter48TicksMovesTheSongPositionOnByTwoBeats)
{
    // Ticks 1 to 48 stand for beats 0 to 47/24; after the stop and continue, the next tick stands
    // for 48/24 = 2.0.
    startAndTick(48);
    receiver->receivePacket(packetOf(kStart + 49 * kTick, { QFMidiStop }));
    receiver->receivePacket(packetOf(kStart + 60 * kTick, { QFMidiContinue }));
    receiver->receivePacket(packetOf(kStart + 61 * kTick, { QFMidiClock }));
    EXPECT_NEAR(receiver->beatAtTime(kStart + 61 * kTick), 2.0, 1e-9);
    EXPECT_EQ(queuedCount(QFAudioTimeManagerStopRequest), 1);
}

TEST_F(QFMidiClockReceiverTest, TheCycleLoopsAtItsEndAndKeepsItsOffset)
{
    // At 120 beats per minute song times 2 s and 4 s are beats 4 and 8, a cycle of 4 beats.
    shared->setCycleRange(QFAudioTimeStamp::createWithSongTime(2.0), QFAudioTimeStamp::createWithSongTime(4.0)); // beats 4 to 8
    shared->setCycleEnabled(1);
    startAndTick(9 * 24);
    EXPECT_NEAR(receiver->beatAtTime(timeOfBeat(7.0)), 7.0, 1e-9) << "inside the cycle: as the clock says";
    // Beat 9 lies past the cycle end 8, so one cycle of 4 is taken off; beat 13.5 loses two,
    // giving 5.5.
    EXPECT_NEAR(receiver->beatAtTime(timeOfBeat(9.0)), 5.0, 1e-9) << "past the end: one cycle back";
    EXPECT_NEAR(receiver->beatAtTime(timeOfBeat(13.5)), 5.5, 1e-9) << "and again";
    EXPECT_EQ(shared->getCycleEnd()->getBeat(), 8.0) << "the cycle stamps got their beats";

    shared->setCycleEnabled(0);
    // With the cycle off the last offset of -8 beats stays: beat 14 reads as 6.
    EXPECT_NEAR(receiver->beatAtTime(timeOfBeat(14.0)), 6.0, 1e-9) << "the offset stays after the cycle";
    receiver->receivePacket(packetOf(timeOfBeat(15.0), { QFMidiContinue }));
    // At the continue's own arrival the first tick after it is still to come, so the estimate is
    // one tick before beat 0.
    EXPECT_NEAR(receiver->beatAtTime(timeOfBeat(15.0)), -1.0 / 24.0, 1e-9) << "a continue starts the offset over";
}

TEST_F(QFMidiClockReceiverTest, ACycleNoLongerThanATickOrAPlayRangeEndLeavesTheBeatAlone)
{
    shared->setCycleEnabled(1);
    // A cycle of 0.01 s is shorter than a tick (1/48 s, about 0.021 s), and the test expects no
    // looping.
    shared->setCycleRange(QFAudioTimeStamp::createWithSongTime(1.0), QFAudioTimeStamp::createWithSongTime(1.01));
    startAndTick(72);
    EXPECT_NEAR(receiver->beatAtTime(timeOfBeat(71.0 / 24.0)), 71.0 / 24.0, 1e-9);
    shared->setCycleRange(QFAudioTimeStamp::createWithSongTime(0.0), QFAudioTimeStamp::createWithSongTime(0.5));
    shared->setPlayRange(nullptr, QFAudioTimeStamp::createWithSongTime(10.0));
    EXPECT_NEAR(receiver->beatAtTime(timeOfBeat(71.0 / 24.0)), 71.0 / 24.0, 1e-9);
}

TEST_F(QFMidiClockReceiverTest, TheHistoryRecordsEveryTickWhileTheManagerPlays)
{
    startSharedAt(0.0);
    shared->setSyncMode(QFAudioTimeManagerOffline);
    receiver->setKeepsHistory(true);
    // The capacity is checked as at least 14400 records before any tick arrives.
    EXPECT_GE(receiver->getHistory()->getCapacity(), 14400);
    startAndTick(3);
    ASSERT_EQ(receiver->getHistory()->getCount(), 3);
    auto* first = static_cast<QFAudioTimeStamp*>(receiver->getHistory()->getObjectAtIndex(0));
    // The first record is tick 1, arriving one tick after the start and standing for beat 0.
    EXPECT_EQ(first->getSystemTime(), kStart + kTick);
    EXPECT_EQ(first->getBeat(), 0.0);

    // A record started late is filled in with the ticks before it.
    receiver->setKeepsHistory(false);
    // Ticks 4 to 20 arrive unrecorded; turning the history on before tick 21 must still leave all
    // 21 records.
    tick(4, 20);
    receiver->setKeepsHistory(true);
    tick(21, 21);
    QFList* history = receiver->getHistory();
    ASSERT_EQ(history->getCount(), 21);
    for (int32_t i = 0; i < 21; i++)
        EXPECT_NEAR(static_cast<QFAudioTimeStamp*>(history->getObjectAtIndex(i))->getBeat(), i / 24.0, 1e-12) << i;
    EXPECT_NEAR(static_cast<QFAudioTimeStamp*>(history->getObjectAtIndex(11))->getSystemTime(), kStart + 12 * kTick, 1e-9)
        << "from the arrival ring";
    // Early records are placed back from the oldest ring entry one tick interval at a time, hence
    // the looser tolerance.
    EXPECT_NEAR(static_cast<QFAudioTimeStamp*>(history->getObjectAtIndex(0))->getSystemTime(), kStart + kTick, 1e-6)
        << "one interval earlier each, before the ring";
}

// The application asks on the audio thread while the input thread counts ticks: the answer
// never tears (one packet's tick count with another's tick time) and never waits.
TEST_F(QFMidiClockReceiverTest, LookUpsOnAnotherThreadSeeWholePositions)
{
    receiver->receivePacket(packetOf(kStart, { QFMidiStart }));
    std::atomic<bool> done { false };
    std::atomic<int32_t> wrong { 0 };
    // The audio thread looks up a time past every tick, so its answer should only ever grow as the
    // main thread adds ticks.
    std::thread audio([&] {
        double last = -1.0;
        while (!done.load()) {
            // At its latest tick the clock stands on a whole tick, and never goes back.
            const double beat = receiver->beatAtTime(kStart + 4000 * kTick);
            if (beat < last - 1e-9)
                wrong.fetch_add(1);
            last = beat;
        }
    });
    // Three thousand ticks give the reader thread time for many look-ups while ticks keep
    // arriving.
    tick(1, 3000);
    done.store(true);
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
}

class QFMidiClockSenderTest : public QFSyncTest {
protected:
    void SetUp() override
    {
        QFSyncTest::SetUp();
        QFAudioDevice::setDefaultDevice(device);
        QFAudioTimeEnvironment* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
        environment->setTempo(120.0);
        shared->setTimeEnvironment(environment);
        // The block advance set here matches the stamps runBlocks writes, one null-device block
        // each.
        shared->setTimeAdvancePerBlock(kBlockSeconds);
        QFMidiConnection::connect(sender, port);
    }
    void TearDown() override
    {
        sender->removeAllConnections();
        QFSyncTest::TearDown();
    }

    /** Blocks of the shared manager from beat 0 and system time 0, as a device would run them. */
    void runBlocks(int32_t count)
    {
        for (int32_t i = 0; i < count; i++, block++) {
            stamp->setSystemTime(block * kBlockSeconds);
            // At 120 beats per minute the beat is twice the seconds.
            stamp->setBeat(block * kBlockSeconds * 2.0);
            stamp->setSongTime(block * kBlockSeconds);
            runSharedBlock(stamp);
        }
    }

    const double kBlockSeconds = 1024.0 / 44100.0; // the null device's block
    QFAudioNullDevice* device = QFAutorelease(QFNew<QFAudioNullDevice>());
    QFMidiClockSender* sender = QFAutorelease(QFNew<QFMidiClockSender>());
    QFPacketCollector* port = QFAutorelease(QFNew<QFPacketCollector>());
    QFAudioTimeStamp* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
    int32_t block = 0;
};

TEST_F(QFMidiClockSenderTest, AStartSendsThePositionAndContinueThenTicksAtTheTempo)
{
    startSharedAt(0.0);
    ASSERT_GE(port->received.size(), 2u);
    // The start is expected to end with song position 0 followed by a continue.
    EXPECT_EQ(port->received[port->received.size() - 2].bytes, "f2 00 00");
    EXPECT_EQ(port->received.back().bytes, "fb");
    port->received.clear();

    // 44 blocks of 1024/44100 s last about 1.02 s, holding ticks 0 to 49 at 1/48 s spacing.
    runBlocks(44); // a little over one second
    const auto ticks = port->withPrefix("f8");
    ASSERT_GE(ticks.size(), 49u);
    for (size_t i = 0; i < 49; i++)
        EXPECT_NEAR(ticks[i].time, i * kTick, 1e-9) << "tick " << i << " falls where its beat does";
    EXPECT_LE(ticks.back().time, 44 * kBlockSeconds);

    port->received.clear();
    shared->stopPlaying();
    // A stop is expected to send the stop byte alone.
    EXPECT_EQ(port->received.size(), 1u);
    EXPECT_EQ(port->received[0].bytes, "fc");
}

TEST_F(QFMidiClockSenderTest, WhileStoppedTheSharedPlayRangeIsSentAsASongPosition)
{
    port->received.clear();
    QFAudioTimeStamp* start = QFAudioTimeStamp::createWithSongTime(2.0); // beat 4 at the default 120
    shared->setPlayRange(start, nullptr);
    ASSERT_EQ(port->received.size(), 1u);
    // Song time 2 s is beat 4, 16 sixteenths, sent as 0x10 0x00.
    EXPECT_EQ(port->received[0].bytes, "f2 10 00");
    EXPECT_EQ(start->getBeat(), 4.0) << "the beat worked out is kept";
    EXPECT_EQ(sender->getNextTickBeat(), 4.0);

    QFAudioTimeManager* keyMapping = QFAutorelease(QFNew<QFAudioTimeManager>());
    keyMapping->setPlayRangeStart(QFAudioTimeStamp::createWithSongTime(9.0));
    // The change goes to a separate manager, so the count stays at one.
    EXPECT_EQ(port->received.size(), 1u) << "a private manager's range is not the transport's";

    startSharedAt(2.0);
    runBlocks(1);
    port->received.clear();
    shared->setPlayRange(QFAudioTimeStamp::createWithSongTime(3.0), nullptr);
    // Once blocks run, moving the play range sends no song position.
    EXPECT_TRUE(port->withPrefix("f2").empty()) << "not while blocks are sent";
}

TEST_F(QFMidiClockSenderTest, RelocatingStopsMovesAndContinues)
{
    port->received.clear();
    // 6.1 beats is 24.4 sixteenths, sent as 24 (0x18), so the next tick falls on beat 6.0.
    sender->relocate(6.1);
    ASSERT_EQ(port->received.size(), 3u);
    EXPECT_EQ(port->received[0].bytes, "fc");
    EXPECT_EQ(port->received[1].bytes, "f2 18 00");
    EXPECT_EQ(port->received[2].bytes, "fb");
    EXPECT_EQ(sender->getNextTickBeat(), 6.0);
    const std::vector<std::string> readings = midoReadings({ "fc", "f2 18 00", "fb" });
    if (!readings.empty()) {
        EXPECT_EQ(readings[1], "songpos pos=24 time=0");
        EXPECT_EQ(readings[2], "continue time=0");
    }
}

TEST_F(QFMidiClockSenderTest, NothingIsSentWithoutADevice)
{
    startSharedAt(0.0);
    // With the default device cleared, the blocks that follow are expected to send nothing.
    QFAudioDevice::setDefaultDevice(nullptr);
    port->received.clear();
    runBlocks(10);
    EXPECT_TRUE(port->received.empty());
}

TEST_F(QFMidiClockSenderTest, SendingTicksAllocatesNothing)
{
    // The collector only counts, so storing bytes adds no allocations.
    port->keepsBytes = false;
    startSharedAt(0.0);
    // A warm-up block keeps first-block setup out of the count.
    runBlocks(1);
    const int32_t before = port->count.load();
    QFAllocationCounter counter;
    runBlocks(20);
    counter.stop();
    // Twenty blocks last about 0.46 s, about 22 ticks at 48 a second, more than 20.
    EXPECT_GT(port->count.load(), before + 20);
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
