/*
 * Drives an MTC receiver and an MTC sender against the fixture's shared time manager. Receiver
 * tests build quarter-frame and full-frame packets with the helpers below, feed them at chosen
 * arrival times, and check the song time the receiver reports and the requests the shared manager
 * queues. Sender tests connect the sender to a packet collector, run blocks of the shared manager
 * at chosen time-code seconds, and check the bytes and due times the collector got. Each sender
 * test sets a default device before connecting and removes its connections before the base
 * teardown.
 */
#include "QFAudio/MIDI/QFMTCReceiver.h"
#include "QFAudio/MIDI/QFMTCSender.h"

#include "QFAudio/MIDI/QFMidiConnection.h"
#include "QFAudio/MIDI/QFMidiSystemExclusiveEvent.h"
#include "QFAudio/Time/QFAudioTimeCode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "QFAllocationCounter.h"
#include "QFMidiTestComponents.h"
#include "QFSyncTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

constexpr double kStart = 500.0;
constexpr double kQuarterFrame = 0.01; // 25 frames per second

// Unset fields of the code stay zero; each component is narrowed to int16_t, so only in-range
// values survive unchanged.
QFAudioTimeCode timeCodeAt(int32_t type, int hours, int minutes, int seconds, int frames)
{
    QFAudioTimeCode code {};
    code.type = type;
    code.hours = static_cast<int16_t>(hours);
    code.minutes = static_cast<int16_t>(minutes);
    code.seconds = static_cast<int16_t>(seconds);
    code.frames = static_cast<int16_t>(frames);
    return code;
}

// Piece runs 0 to 7 and picks which nibble of the code the two bytes carry; the third data byte is
// unused and set to 0.
QFMidiEventPacket* quarterFramePacket(double time, int32_t piece, const QFAudioTimeCode& code)
{
    uint8_t bytes[2];
    QFMidiSetQuarterFrame(bytes, piece, code);
    return QFMidiEventPacket::createWithEvent(QFMidiEvent::createWithBytes(bytes[0], bytes[1], 0), time);
}

// The full-frame packet always carries time 0.0, so tests that use it do not depend on its arrival
// time.
QFMidiEventPacket* fullFramePacket(const QFAudioTimeCode& code)
{
    QFMidiSystemExclusiveEvent* event = QFAutorelease(QFNew<QFMidiSystemExclusiveEvent>());
    event->setTimeCodeFullFrame(code);
    return QFMidiEventPacket::createWithEvent(event, 0.0);
}

class QFMTCReceiverTest : public QFSyncTest {
protected:
    /**
     * Time code at 25 frames per second as a sender plays it from `seconds` on: frames of eight
     * quarter frames 0.01 s apart, each frame two frames on from the last, arriving from `time`.
     * Answers the arrival time after the last quarter frame.
     */
    double play(double time, double seconds, int32_t frameCount, int hours = 0)
    {
        // Each code is two frames (0.08 s) on from the last because one code takes eight quarter
        // frames; the hours are written over so a test can set them apart from the seconds.
        for (int32_t frame = 0; frame < frameCount; frame++) {
            QFAudioTimeCode code = QFAudioTimeCodeFromSeconds(seconds + frame * 0.08, QFAudioTimeCode25);
            code.hours = static_cast<int16_t>(hours);
            for (int32_t piece = 0; piece < 8; piece++, time += kQuarterFrame)
                receiver->receivePacket(quarterFramePacket(time, piece, code));
        }
        // The time returned is one quarter frame past the last piece: play(500, 10, 1) sends
        // pieces at 500.00 to 500.07 and returns 500.08, ready for the next call.
        return time;
    }

    QFMTCReceiver* receiver = QFAutorelease(QFNew<QFMTCReceiver>());
};

// The offset delegate shifts time code 10 s to song time 7 s; the first whole code only locates,
// the second queues a synchronous start, and four more codes queue nothing.
TEST_F(QFMTCReceiverTest, TheFirstWholeFrameLocatesAndTheSecondStarts)
{
    QFOffsetDelegate offset;
    offset.offset = -3.0;
    shared->setDelegate(&offset);
    play(kStart, 10.0, 1);
    ASSERT_EQ(queuedKinds(), std::vector<int32_t> { QFAudioTimeManagerPlayRangeRequest });
    EXPECT_DOUBLE_EQ(request(0)->getPlayRangeStart()->getSongTime(), 7.0) << "time code plus the offset";
    play(kStart + 0.08, 10.08, 1);
    EXPECT_EQ(queuedKinds(), (std::vector<int32_t> { QFAudioTimeManagerPlayRangeRequest, QFAudioTimeManagerStartRequest }));
    EXPECT_EQ(request(1)->getPlayMode(), QFAudioTimePlaySynchronous);
    play(kStart + 0.16, 10.16, 4);
    EXPECT_EQ(queuedKinds().size(), 2u) << "once each";
}

// Frames 20.00, 20.08 and 20.16 arrive, so the last piece 0 is 16 quarter frames after the first,
// at 500.16.
TEST_F(QFMTCReceiverTest, TheSongTimeRunsOnFromTheLastFrame)
{
    play(kStart, 20.0, 3);
    // The third frame (20.16 s) began with its piece 0, 16 quarter frames after the first.
    const double pieceZero = kStart + 16 * kQuarterFrame;
    EXPECT_NEAR(receiver->songTimeAtTime(pieceZero), 20.16, 1e-9);
    // Five hundredths of a second after that piece 0 the song time has moved on by the same 0.05
    // s.
    EXPECT_NEAR(receiver->songTimeAtTime(pieceZero + 0.05), 20.21, 1e-9);
}

// The code says 2 h, but by default hours are dropped and the song time is 1.0; once they count, 2
// × 3600 + 1.08 gives 7201.08.
TEST_F(QFMTCReceiverTest, HoursCountOnlyWhenAsked)
{
    play(kStart, 1.0, 1, 2);
    EXPECT_NEAR(receiver->songTimeAtTime(kStart), 1.0, 1e-9) << "hours taken as 0";
    receiver->setIgnoresHours(false);
    play(kStart + 0.08, 1.08, 1, 2);
    EXPECT_NEAR(receiver->songTimeAtTime(kStart + 0.08), 7201.08, 1e-9);
}

// The rate bits of piece 7 pick the spacing the arrivals are smoothed with; at every rate a
// steady code puts the frame exactly where its piece 0 arrived.
TEST_F(QFMTCReceiverTest, EachRateSmoothsWithItsOwnQuarterFrame)
{
    struct Case {
        int32_t type;
        double framesPerSecond;
    };
    const Case cases[] { { QFAudioTimeCode24, 24.0 }, { QFAudioTimeCode25, 25.0 }, { QFAudioTimeCode2997Drop, 29.97 },
        { QFAudioTimeCode30, 30.0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        receiver = QFAutorelease(QFNew<QFMTCReceiver>());
        // Four quarter frames make a frame: at 24 fps this is 1/96 s, at 30 fps 1/120 s.
        const double quarterFrame = 1.0 / (4.0 * c.framesPerSecond);
        double time = kStart;
        double lastPieceZero = 0.0;
        QFAudioTimeCode code {};
        for (int32_t frame = 0; frame < 4; frame++) {
            // Each code is two frames on, matching eight quarter frames of arrival time, so the
            // code stays steady against the clock.
            code = QFAudioTimeCodeFromSeconds(60.0 + frame * 2.0 / c.framesPerSecond, c.type);
            // Remembers where piece 0 of the latest code arrived, the point the final check
            // measures from.
            lastPieceZero = time;
            for (int32_t piece = 0; piece < 8; piece++, time += quarterFrame)
                receiver->receivePacket(quarterFramePacket(time, piece, code));
        }
        EXPECT_NEAR(receiver->songTimeAtTime(lastPieceZero), QFAudioSecondsFromTimeCode(code), 1e-9);
    }
}

// After two codes before and two while following, the code resumes 0.3 s late at 30.56 s; the
// look-up a second after the last arrival is also past any time-out, yet the test expects a single
// stop in all.
TEST_F(QFMTCReceiverTest, AGapOfAThirdOfASecondWhileFollowingQueuesExactlyOneStop)
{
    double time = play(kStart, 30.0, 2);
    receiver->startFollowing();
    time = play(time, 30.16, 2);
    EXPECT_EQ(queuedCount(QFAudioTimeManagerStopRequest), 0);
    time = play(time + 0.3, 30.56, 3);
    receiver->songTimeAtTime(time + 1.0);
    EXPECT_EQ(queuedCount(QFAudioTimeManagerStopRequest), 1);
}

TEST_F(QFMTCReceiverTest, WhileFollowingSilenceAJumpOrAFullFrameStop)
{
    struct Case {
        const char* name;
        std::function<void(double)> happen;
    };
    // Each case happens twice (at time and 0.01 s later) so the check also shows the second
    // occurrence queues nothing more.
    const Case cases[] {
        { "no quarter frame for longer than the time-out", [this](double time) { receiver->songTimeAtTime(time + 0.15); } },
        { "a jump of the position", [this](double time) { play(time, 45.0, 1); } },
        { "a full frame", [this](double) { receiver->receivePacket(fullFramePacket(timeCodeAt(1, 0, 0, 3, 0))); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh receiver and reset shared state keep one case's requests from counting in the
        // next.
        reset();
        shared->setSyncMode(QFAudioTimeManagerOffline);
        receiver = QFAutorelease(QFNew<QFMTCReceiver>());
        double time = play(kStart, 40.0, 2);
        receiver->startFollowing();
        time = play(time, 40.16, 2);
        const size_t before = queuedKinds().size();
        // The last code, 40.24 s, had its piece 0 arrive 0.08 s before time, so the followed song
        // time is 40.24 + 0.08 = 40.32.
        EXPECT_NEAR(receiver->songTimeAtTime(time), 40.24 + 0.08, 1e-9) << "the code is followed";
        c.happen(time);
        c.happen(time + 0.01);
        EXPECT_EQ(queuedKinds().size(), before + 1);
        EXPECT_EQ(queuedCount(QFAudioTimeManagerStopRequest), 1);
    }
}

TEST_F(QFMTCReceiverTest, AFullFrameLocatesWhileNotFollowingAndAgainRightAfterFollowingStops)
{
    // 0 h 1 min 2 s frame 5 at 25 fps is 62 + 5/25 = 62.2 s.
    receiver->receivePacket(fullFramePacket(timeCodeAt(QFAudioTimeCode25, 0, 1, 2, 5)));
    ASSERT_EQ(queuedKinds(), std::vector<int32_t> { QFAudioTimeManagerPlayRangeRequest });
    EXPECT_DOUBLE_EQ(request(0)->getPlayRangeStart()->getSongTime(), 62.2);

    receiver->startFollowing();
    receiver->receivePacket(fullFramePacket(timeCodeAt(QFAudioTimeCode25, 0, 1, 3, 0)));
    // The expected queue shows the full frame while following queued a stop and stopping following
    // located again at 63.0 s.
    receiver->stopFollowing(); // the full frame came a moment ago: it is where the code stands
    EXPECT_EQ(queuedKinds(), (std::vector<int32_t> { QFAudioTimeManagerPlayRangeRequest, QFAudioTimeManagerStopRequest,
                                 QFAudioTimeManagerPlayRangeRequest }));
    EXPECT_DOUBLE_EQ(request(2)->getPlayRangeStart()->getSongTime(), 63.0);
    EXPECT_FALSE(receiver->isFollowing());
}

// On the shared manager's block thread a stop found due is only marked; it is queued later.
TEST_F(QFMTCReceiverTest, ATimeOutFoundDuringABlockIsMarkedWithoutLockOrAllocation)
{
    // The remaining steps put the receiver into following with a code already arriving, so a late
    // look-up finds a time-out due.
    double time = play(kStart, 50.0, 2);
    receiver->startFollowing();
    time = play(time, 50.16, 1);
    // With no current time stamp the block opened next is a bare block of 64 frames, inside which
    // the look-up runs.
    shared->setCurrentTimeStamp(nullptr);
    shared->beginBlock(64);
    {
        QFAllocationCounter counter;
        // Half a second after the last arrival is past the time-out, so the stop is found here
        // while allocations are counted.
        receiver->songTimeAtTime(time + 0.5);
        counter.stop();
        EXPECT_EQ(counter.getAllocations(), 0);
    }
    shared->endBlock();
    EXPECT_EQ(queuedCount(QFAudioTimeManagerStopRequest), 0);
    // The marked stop shows up only once another request goes through the queue.
    shared->enqueueTempoRequest(120.0);
    EXPECT_EQ(queuedCount(QFAudioTimeManagerStopRequest), 1);
}

class QFMTCSenderTest : public QFSyncTest {
protected:
    void SetUp() override
    {
        QFSyncTest::SetUp();
        QFAudioDevice::setDefaultDevice(device);
        QFMidiConnection::connect(sender, port);
    }
    void TearDown() override
    {
        sender->removeAllConnections();
        QFSyncTest::TearDown();
    }

    /** A block of the shared manager at the time-code seconds, lasting `advance` of them, with
     *  system time running as fast as time code. */
    void runBlock(double seconds, double advance)
    {
        shared->setTimeAdvancePerBlock(advance);
        // The buffer size is the block length in frames, rounded to nearest by the + 0.5.
        device->setBufferSize(static_cast<int32_t>(advance * device->getSampleRate() + 0.5));
        stamp->setSongTime(seconds);
        // Song and system time set alike keep system time running as fast as time code.
        stamp->setSystemTime(seconds);
        runSharedBlock(stamp);
    }

    QFAudioNullDevice* device = QFAutorelease(QFNew<QFAudioNullDevice>());
    QFMTCSender* sender = QFAutorelease(QFNew<QFMTCSender>());
    QFPacketCollector* port = QFAutorelease(QFNew<QFPacketCollector>());
    QFAudioTimeStamp* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
};

TEST_F(QFMTCSenderTest, TheFrameRateSetsTheQuarterFrame)
{
    struct Case {
        int32_t type;
        double duration;
    };
    // Types 0 to 3 give 1/96, 0.01, 1/(29.97 × 4) and 1/120 s; types 4 and -1 are ignored, so the
    // duration stays at type 3's 1/120 s.
    const Case cases[] { { 0, 1.0 / 96.0 }, { 1, 0.01 }, { 2, 1.0 / (29.97 * 4.0) }, { 3, 1.0 / 120.0 }, { 4, 1.0 / 120.0 }, { -1, 1.0 / 120.0 } };
    for (const Case& c : cases) {
        sender->setFrameRateType(c.type);
        EXPECT_DOUBLE_EQ(sender->getQuarterFrameDuration(), c.duration) << c.type;
    }
    EXPECT_EQ(sender->getFrameRateType(), 3) << "types outside 0 to 3 are ignored";
}

TEST_F(QFMTCSenderTest, AStartSendsThePositionAsAFullFrame)
{
    QFOffsetDelegate offset;
    offset.offset = 1.0;
    shared->setDelegate(&offset);
    sender->setFrameRateType(QFAudioTimeCode25);
    // With the offset of 1 s, song time 3662.5 maps to 3661.5 s of time code, 1 h 1 min 1.5 s; 0.5
    // s × 25 gives frame 12.
    startSharedAt(3662.5); // 1:01:01.5 of time code after the offset
    const auto fullFrames = port->withPrefix("f0");
    ASSERT_FALSE(fullFrames.empty());
    // In the hours byte 0x21 the rate bits for 25 fps sit above the hour 1, as in a standard MTC
    // full frame.
    EXPECT_EQ(fullFrames.back().bytes, "f0 7f 00 01 01 21 01 01 0c f7") << "25 fps, 1 h 1 min 1 s, frame 12";
    const std::vector<std::string> readings = midoReadings({ fullFrames.back().bytes });
    // An empty reading skips the cross-check, so the test still runs where no readings are
    // available.
    if (!readings.empty()) {
        EXPECT_EQ(readings[0], "sysex data=(127,0,1,1,33,1,1,12) time=0");
    }
}

TEST_F(QFMTCSenderTest, At25FramesASecondOfTimeCodeIsAHundredQuarterFrames)
{
    sender->setFrameRateType(QFAudioTimeCode25);
    startSharedAt(0.0);
    port->received.clear();
    runBlock(0.0, 0.01);
    ASSERT_EQ(port->received.size(), 2u) << "a block of 0.01 s at 0 sends pieces 0 and 1";
    EXPECT_EQ(port->received[0].bytes.substr(0, 4), "f1 0");
    EXPECT_EQ(port->received[1].bytes.substr(0, 4), "f1 1");

    port->received.clear();
    // A hundred blocks of 1024/44100 s cover about 2.3 s of code, enough for a whole second from
    // 0.505 s on.
    const double block = 1024.0 / 44100.0;
    for (int32_t i = 0; i < 100; i++)
        runBlock(0.01 + i * block, block);
    int32_t inOneSecond = 0;
    for (const QFPacketCollector::Received& r : port->received)
        inOneSecond += r.time >= 0.505 && r.time < 1.505 ? 1 : 0;
    EXPECT_EQ(inOneSecond, 100);
}

TEST_F(QFMTCSenderTest, EightQuarterFramesCarryTheTimeCodeOfTheirFirst)
{
    sender->setFrameRateType(QFAudioTimeCode25);
    startSharedAt(0.0);
    port->received.clear();
    // 3723.52 s is 1 h 2 min 3 s and 0.52 × 25 = frame 13; quarter frames at 3723.52 to 3723.59
    // all lie inside a block of 0.075 s.
    runBlock(3723.52, 0.075); // quarter frames at 3723.52 to 3723.59: one whole time code
    ASSERT_EQ(port->received.size(), 8u);
    std::vector<std::string> messages;
    for (const QFPacketCollector::Received& r : port->received)
        messages.push_back(r.bytes);
    int32_t values[8] = {};
    const std::vector<std::string> readings = midoReadings(messages);
    for (size_t piece = 0; piece < 8; piece++) {
        const std::string& message = messages[piece];
        // Characters 3 and 4 of "f1 xy" are the data byte in hex: its high nibble is the piece,
        // its low nibble the value.
        const int byte = static_cast<int>(std::strtol(message.substr(3, 2).c_str(), nullptr, 16));
        EXPECT_EQ(byte >> 4, static_cast<int>(piece));
        values[piece] = byte & 0x0F;
        if (!readings.empty()) {
            std::ostringstream expected;
            expected << "quarter_frame frame_type=" << piece << " frame_value=" << values[piece] << " time=0";
            EXPECT_EQ(readings[piece], expected.str());
        }
    }
    EXPECT_EQ(values[0] | (values[1] << 4), 13) << "frame 13 of 3723.52 s at 25 fps";
    EXPECT_EQ(values[2] | (values[3] << 4), 3);
    EXPECT_EQ(values[4] | (values[5] << 4), 2);
    // Piece 7 holds the hours' high bit in bit 0 and the rate type above it.
    EXPECT_EQ(values[6] | ((values[7] & 1) << 4), 1);
    EXPECT_EQ(values[7] >> 1, QFAudioTimeCode25);
}

TEST_F(QFMTCSenderTest, AJumpOfMoreThanHalfASecondStartsTheCodeOverAtTheBlock)
{
    sender->setFrameRateType(QFAudioTimeCode25);
    startSharedAt(0.0);
    runBlock(0.0, 0.02);
    port->received.clear();
    // The code jumps from about 0.02 s to 10.013 s, more than half a second, so the test expects
    // it to start over with piece 0.
    runBlock(10.013, 0.02); // the next quarter frame is at 10.01, its frame's start
    ASSERT_FALSE(port->received.empty());
    EXPECT_EQ(port->received[0].bytes.substr(0, 4), "f1 0");
    EXPECT_NEAR(port->received[0].time, 10.0, 1e-9) << "due where 10.0 s fall within the block";
}

TEST_F(QFMTCSenderTest, SendingQuarterFramesAllocatesNothing)
{
    // The collector only counts here, so storing strings does not add allocations to the
    // measurement.
    port->keepsBytes = false;
    sender->setFrameRateType(QFAudioTimeCode30);
    startSharedAt(0.0);
    // One block before counting lets any first-block setup allocate outside the counter.
    runBlock(0.0, 0.02);
    const int32_t before = port->count.load();
    QFAllocationCounter counter;
    for (int32_t i = 1; i <= 20; i++)
        runBlock(i * 0.02, 0.02);
    counter.stop();
    // At 30 fps 20 blocks of 0.02 s last 0.4 s, or 48 quarter frames, more than the 40 the check
    // asks for.
    EXPECT_GT(port->count.load(), before + 40);
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
