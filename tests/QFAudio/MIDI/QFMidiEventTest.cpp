/*
 * Checks QFMidiEvent at the byte level, each against expected hex text: range assertions in
 * setMessage, predicates that mask the channel, the note factories, pitch bend scaling, song
 * positions counted in sixteenths, and time code quarter frames. The last test hands the bytes of
 * several events to mido through midoReadings and compares its readings, so a second decoder
 * confirms the encoding.
 */
#include "QFAudio/MIDI/QFMidiEvent.h"

#include "QFAudio/Time/QFAudioTimeCode.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include "QFMidiTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

std::string bytesOf(QFMidiEvent* event)
{
    return hexBytes(event->getBytes(), event->getLength());
}

// Each case breaks one argument: a channel wider than 4 bits, or a data byte with its top bit set.
// The reason names the failed condition, and the event keeps its bytes b1 07 09.
TEST(QFMidiEvent, SetMessageRefusesChannelsAndDataBytesOutOfRange)
{
    struct Case {
        int32_t channel, data1, data2;
        const char* condition;
    };
    const Case cases[] {
        { 16, 60, 100, "(channel & 0xF0) == 0" },
        { 0, 128, 100, "(parameter1 & 0x80) == 0" },
        { 0, 60, 200, "(parameter2 & 0x80) == 0" },
    };
    for (const Case& c : cases) {
        QFMidiEvent* event = QFMidiEvent::createWithBytes(0xB1, 7, 9);
        const std::string reason = raisedExceptionReason([&] { event->setMessage(QFMidiNoteOn, c.channel, c.data1, c.data2); });
        EXPECT_NE(reason.find(c.condition), std::string::npos) << reason;
        EXPECT_EQ(bytesOf(event), "b1 07 09") << "a refused message changes nothing";
    }
}

// Velocity 0 turns 93 3c 00 into a note off. For channel messages getStatus masks off the channel.
// For system messages it returns the whole byte, while getChannel still gives the low nibble (8
// for f8). getPressure reads data2 of poly pressure (33) and data1 of channel pressure (77), and 0
// for anything else. Length is 2 for c0, d0, f1 and f3, 1 for f8 and f6, and 3 for the rest.
TEST(QFMidiEvent, PredicatesReadTheStatusWithoutItsChannel)
{
    struct Case {
        uint8_t status, data1, data2;
        bool noteOn, noteOff, system;
        uint8_t kind, channel, pressure;
        int32_t length;
    };
    const Case cases[] {
        { 0x93, 60, 100, true, false, false, 0x90, 3, 0, 3 },
        { 0x93, 60, 0, false, true, false, 0x90, 3, 0, 3 },
        { 0x8F, 60, 64, false, true, false, 0x80, 15, 0, 3 },
        { 0xA2, 60, 33, false, false, false, 0xA0, 2, 33, 3 },
        { 0xD1, 77, 0, false, false, false, 0xD0, 1, 77, 2 },
        { 0xC0, 5, 0, false, false, false, 0xC0, 0, 0, 2 },
        { 0xE4, 0, 64, false, false, false, 0xE0, 4, 0, 3 },
        { 0xF8, 0, 0, false, false, true, 0xF8, 8, 0, 1 },
        { 0xF2, 1, 2, false, false, true, 0xF2, 2, 0, 3 },
        { 0xF1, 0x21, 0, false, false, true, 0xF1, 1, 0, 2 },
        { 0xF3, 4, 0, false, false, true, 0xF3, 3, 0, 2 },
        { 0xF6, 0, 0, false, false, true, 0xF6, 6, 0, 1 },
    };
    for (const Case& c : cases) {
        QFMidiEvent* event = QFMidiEvent::createWithBytes(c.status, c.data1, c.data2);
        SCOPED_TRACE(bytesOf(event));
        EXPECT_EQ(event->isNoteOn(), c.noteOn);
        EXPECT_EQ(event->isNoteOff(), c.noteOff);
        EXPECT_EQ(event->isSystemMessage(), c.system);
        EXPECT_EQ(event->getStatus(), c.kind);
        EXPECT_EQ(event->getChannel(), c.channel);
        EXPECT_EQ(event->getPressure(), c.pressure);
        EXPECT_EQ(event->getLength(), c.length);
        EXPECT_FALSE(event->isSystemExclusive());
    }
}

// Channel 9, key 36 and velocity 127 give 99 24 7f. For a controller, data1 is its number and
// data2 its value.
TEST(QFMidiEvent, FactoriesMakeNotesAndSingleStatusMessages)
{
    QFMidiEvent* on = QFMidiEvent::createNoteOn(9, 36, 127);
    EXPECT_EQ(bytesOf(on), "99 24 7f");
    EXPECT_EQ(on->getKey(), 36);
    EXPECT_EQ(on->getVelocity(), 127);
    EXPECT_EQ(bytesOf(QFMidiEvent::createNoteOff(0, 60, 64)), "80 3c 40");
    EXPECT_EQ(bytesOf(QFMidiEvent::createWithStatus(QFMidiStart)), "fa");
    QFMidiEvent* controller = QFMidiEvent::createWithBytes(0xB0, 64, 127);
    EXPECT_EQ(controller->getControllerNumber(), 64);
    EXPECT_EQ(controller->getControllerValue(), 127);
}

// The 14-bit value is data1 + data2 × 128, centred on 8192 and divided by 8192. So 00 40 is 8192 →
// 0, 7f 7f is 16383 → 8191/8192, and 00 00 is 0 → -1.
TEST(QFMidiEvent, PitchBendSpansMinusOneToJustBelowOne)
{
    EXPECT_EQ(QFMidiEvent::createWithBytes(0xE0, 0x00, 0x40)->getPitchBend(), 0.0f);
    EXPECT_EQ(QFMidiEvent::createWithBytes(0xE0, 0x7F, 0x7F)->getPitchBend(), 8191.0f / 8192.0f);
    EXPECT_EQ(QFMidiEvent::createWithBytes(0xE0, 0x00, 0x00)->getPitchBend(), -1.0f);
}

// One beat is four sixteenths. 2.999 beats are 11.996 sixteenths: rounding to nearest gives 12,
// which is 3.0 beats and bytes 0c 00, while rounding down gives 11, which is 2.75 beats. Negative
// beats give 0. 1000 beats are 4000 = 31 × 128 + 32, so the bytes are 20 1f. 5000 beats pass 16383
// and stop there, at 4095.75 beats. setSongPosition returns the beats actually stored.
TEST(QFMidiEvent, SongPositionsCountSixteenths)
{
    struct Case {
        double beat;
        bool nearest;
        double answer;
        const char* bytes;
    };
    const Case cases[] {
        { 2.999, true, 3.0, "f2 0c 00" },
        { 2.999, false, 2.75, "f2 0b 00" },
        { 2.9999999, false, 3.0, "f2 0c 00" }, // the small allowance lands on the sixteenth
        { -4.0, true, 0.0, "f2 00 00" },
        { 1000.0, false, 1000.0, "f2 20 1f" },
        { 5000.0, true, 4095.75, "f2 7f 7f" }, // beyond 14 bits: the last position it can carry
    };
    for (const Case& c : cases) {
        QFMidiEvent* event = QFAutorelease(QFNew<QFMidiEvent>());
        EXPECT_EQ(event->setSongPosition(c.beat, c.nearest), c.answer) << c.beat;
        EXPECT_EQ(bytesOf(event), c.bytes) << c.beat;
        EXPECT_EQ(event->getSongPosition(), c.answer);
    }
}

// The time is 23:59:58:29 at 30 frames. Each byte carries the piece number in its high nibble and
// 4 bits of a field in its low nibble, with frames, seconds, minutes and hours each sent low
// nibble first. For example, 29 is 0x1d, giving f1 0d and f1 11. Piece 7 holds the fifth bit of
// the hours in bit 0 and the type above it. The loop rebuilds every field from the decoded pieces.
TEST(QFMidiEvent, QuarterFramesCarryTheTimeCodeInEightPieces)
{
    QFAudioTimeCode t {};
    t.type = QFAudioTimeCode30;
    t.hours = 23;
    t.minutes = 59;
    t.seconds = 58;
    t.frames = 29;
    const char* expected[8] = { "f1 0d", "f1 11", "f1 2a", "f1 33", "f1 4b", "f1 53", "f1 67", "f1 77" };
    int32_t frames = 0, seconds = 0, minutes = 0, hours = 0, type = 0;
    for (int32_t piece = 0; piece < 8; piece++) {
        uint8_t bytes[2] = {};
        QFMidiSetQuarterFrame(bytes, piece, t);
        EXPECT_EQ(hexBytes(bytes, 2), expected[piece]) << "piece " << piece;
        QFMidiEvent* event = QFMidiEvent::createWithBytes(bytes[0], bytes[1], 0);
        ASSERT_EQ(event->getQuarterFrameType(), piece);
        const int32_t value = event->getQuarterFrameValue();
        switch (piece) {
        case 0: frames |= value; break;
        case 1: frames |= value << 4; break;
        case 2: seconds |= value; break;
        case 3: seconds |= value << 4; break;
        case 4: minutes |= value; break;
        case 5: minutes |= value << 4; break;
        case 6: hours |= value; break;
        default: hours |= (value & 1) << 4; type = value >> 1; break;
        }
    }
    EXPECT_EQ(frames, 29);
    EXPECT_EQ(seconds, 58);
    EXPECT_EQ(minutes, 59);
    EXPECT_EQ(hours, 23);
    EXPECT_EQ(type, QFAudioTimeCode30);

    // Piece 8 is out of range; the assertion fires before anything is written.
    uint8_t untouched[2] = { 0, 0 };
    EXPECT_EQ(raisedExceptionName([&] { QFMidiSetQuarterFrame(untouched, 8, t); }), "QFAssertionException");
    EXPECT_EQ(hexBytes(untouched, 2), "00 00");
}

// python3-mido reads the bytes on its own terms.
TEST(QFMidiEvent, AnIndependentReaderAgreesWithTheMessageBytes)
{
    // Hour 1 at 25 frames gives piece 7 the value 2 in mido's reading: the hour's high bit is 0
    // and the type sits above it. mido also reads 1000 beats as 4000 sixteenths and 7f 7f as pitch
    // 8191 on its signed scale.
    QFAudioTimeCode t {};
    t.type = QFAudioTimeCode25;
    t.hours = 1;
    uint8_t quarter[2];
    QFMidiSetQuarterFrame(quarter, 7, t);
    QFMidiEvent* song = QFAutorelease(QFNew<QFMidiEvent>());
    song->setSongPosition(1000.0, false);
    QFMidiEvent* events[] {
        song,
        QFMidiEvent::createWithBytes(quarter[0], quarter[1], 0),
        QFMidiEvent::createWithBytes(0xE0, 0x7F, 0x7F),
        QFMidiEvent::createWithBytes(0xA3, 60, 34),
        QFMidiEvent::createWithBytes(0xD5, 64, 0),
        QFMidiEvent::createNoteOff(2, 61, 5),
        QFMidiEvent::createWithStatus(QFMidiClock),
    };
    std::vector<std::string> messages;
    for (QFMidiEvent* event : events)
        messages.push_back(bytesOf(event));
    const std::vector<std::string> readings = midoReadings(messages);
    // An empty list means mido could not be run.
    ASSERT_FALSE(readings.empty()) << "python3-mido is needed for this check";
    const std::vector<std::string> expected {
        "songpos pos=4000 time=0",
        "quarter_frame frame_type=7 frame_value=2 time=0",
        "pitchwheel channel=0 pitch=8191 time=0",
        "polytouch channel=3 note=60 value=34 time=0",
        "aftertouch channel=5 value=64 time=0",
        "note_off channel=2 note=61 velocity=5 time=0",
        "clock time=0",
    };
    EXPECT_EQ(readings, expected);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
