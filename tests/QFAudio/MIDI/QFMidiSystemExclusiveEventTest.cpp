/*
 * Checks that a system exclusive event keeps its own copy of the message bytes and rejects a null
 * pointer or a zero length. It also checks that the event builds and reads MIDI time code full
 * frame messages, and that it reports other messages as not full frames. The encoded bytes are
 * cross-checked with the external mido parser through python3.
 */
#include "QFAudio/MIDI/QFMidiSystemExclusiveEvent.h"

#include "QFAudio/Time/QFAudioTimeCode.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include "QFMidiTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

class QFMidiSystemExclusiveEventTest : public testing::Test {
protected:
    QFMidiSystemExclusiveEvent* event = QFAutorelease(QFNew<QFMidiSystemExclusiveEvent>());
};

TEST_F(QFMidiSystemExclusiveEventTest, HoldsACopyOfTheWholeMessage)
{
    uint8_t bytes[] = { 0xF0, 0x41, 0x10, 0x42, 0xF7 };
    event->setData(bytes, sizeof bytes);
    bytes[1] = 0; // the event keeps its own copy

    EXPECT_TRUE(event->isSystemExclusive());
    EXPECT_EQ(event->getLength(), 5);
    EXPECT_EQ(hexBytes(event->getBytes(), event->getLength()), "f0 41 10 42 f7");
    EXPECT_EQ(event->getStatus(), QFMidiSystemExclusive);
    // For this event the accessors give F0 as the status and the closing F7 as data1.
    EXPECT_EQ(event->getData1(), QFMidiEndOfExclusive);
    EXPECT_TRUE(event->isSystemMessage());
}

TEST_F(QFMidiSystemExclusiveEventTest, WithoutDataItIsEmptyAndRefusesNoBytes)
{
    EXPECT_EQ(event->getLength(), 0);
    EXPECT_EQ(event->getBytes(), nullptr);
    // raisedExceptionName runs the lambda and returns the name of the exception it throws.
    EXPECT_EQ(raisedExceptionName([&] { event->setData(nullptr, 3); }), "QFAssertionException");
    const uint8_t one = 0xF0;
    EXPECT_EQ(raisedExceptionName([&] { event->setData(&one, 0); }), "QFAssertionException");
    // Both rejected calls leave the event as empty as before.
    EXPECT_EQ(event->getLength(), 0);
}

TEST_F(QFMidiSystemExclusiveEventTest, FullFramesCarryTypeAndPosition)
{
    QFAudioTimeCode t {};
    t.type = QFAudioTimeCode25;
    t.hours = 1;
    t.minutes = 2;
    t.seconds = 3;
    t.frames = 4;
    event->setTimeCodeFullFrame(t);
    // 0x21 is hour 1 with the 25 frame rate code 01 in bits 5 and 6 of the hour byte, so 0x20 plus
    // 1.
    EXPECT_EQ(hexBytes(event->getBytes(), event->getLength()), "f0 7f 00 01 01 21 02 03 04 f7");
    EXPECT_TRUE(event->isTimeCodeFullFrame());

    const QFAudioTimeCode back = event->getTimeCodeFullFrame();
    EXPECT_EQ(back.type, QFAudioTimeCode25);
    EXPECT_EQ(back.hours, 1);
    EXPECT_EQ(back.minutes, 2);
    EXPECT_EQ(back.seconds, 3);
    EXPECT_EQ(back.frames, 4);

    // mido drops F0 and F7 and prints the bytes in decimal, so 0x7F becomes 127 and 0x21 becomes
    // 33. An empty result means the tool could not run.
    const std::vector<std::string> readings = midoReadings({ hexBytes(event->getBytes(), event->getLength()) });
    ASSERT_FALSE(readings.empty()) << "python3-mido is needed for this check";
    EXPECT_EQ(readings[0], "sysex data=(127,0,1,1,33,2,3,4) time=0");
}

TEST_F(QFMidiSystemExclusiveEventTest, OtherMessagesAreNoFullFrames)
{
    const struct {
        std::vector<uint8_t> bytes;
    } cases[] {
        { { 0xF0, 0x7F, 0x00, 0x01, 0x01, 0x21, 0x02, 0x03, 0xF7 } },       // nine bytes
        { { 0xF0, 0x7E, 0x00, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7 } }, // not real-time universal
        { { 0xF0, 0x7F, 0x00, 0x02, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7 } }, // not time code
    };
    // One event is reused, and each setData call replaces the bytes from the case before.
    for (const auto& c : cases) {
        event->setData(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_FALSE(event->isTimeCodeFullFrame());
        const QFAudioTimeCode t = event->getTimeCodeFullFrame();
        // A sum of zero expects every field of the returned time code to be zero.
        EXPECT_EQ(t.type + t.hours + t.minutes + t.seconds + t.frames, 0);
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
