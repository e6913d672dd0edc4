/*
 * Checks QFMidiEventPacket, which holds MIDI either as raw bytes in a QFData or as a list of
 * QFMidiEvent objects, and makes the other form on demand. Decoding follows running status,
 * real-time bytes and system exclusive framing; encoding joins the events' bytes; setting one form
 * drops the other. The helpers render each form as hex text through hexBytes, with "|" between
 * events, so each expectation reads as a byte listing. Further tests cover appending bytes,
 * finding the running status, retaining the time stamp, and the shared all-notes-off packets.
 */
#include "QFAudio/MIDI/QFMidiEventPacket.h"

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/MIDI/QFMidiSystemExclusiveEvent.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <vector>

#include "QFMidiTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

// The packet's events as their bytes, "|" between events.
std::string eventsOf(QFMidiEventPacket* packet)
{
    // A packet without events gives an empty string. Each element is taken as a QFMidiEvent and
    // written with its own length.
    std::string text;
    QFList* events = packet->getEvents();
    for (int32_t i = 0; events && i < events->getCount(); i++) {
        auto* event = dynamic_cast<QFMidiEvent*>(events->getObjectAtIndex(i));
        if (!text.empty())
            text += " | ";
        text += hexBytes(event->getBytes(), event->getLength());
    }
    return text;
}

// No data and empty data both give an empty string. The bytes are read only between lockBytes and
// unlockBytes.
std::string dataOf(QFMidiEventPacket* packet)
{
    QFData* data = packet->getData();
    if (!data || data->getLength() == 0)
        return "";
    data->lockBytes();
    std::string text = hexBytes(static_cast<const uint8_t*>(data->bytes()), data->getLength());
    data->unlockBytes();
    return text;
}

// setBytes leaves the packet holding bytes only, so the tests see what decoding makes of them.
QFMidiEventPacket* packetWithBytes(const std::vector<uint8_t>& bytes)
{
    QFMidiEventPacket* packet = QFAutorelease(QFNew<QFMidiEventPacket>());
    packet->setBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    return packet;
}

// Each case lists the bytes, the events decoded from them and the running status left afterwards.
// For example, in c2 05 06 d2 40 41 a program change and channel pressure each have one data byte.
// So 06 reuses c2 and 41 reuses d2, giving four events and ending on d2. As the table expects, a
// system common status also becomes the running status, while a real-time byte never does.
TEST(QFMidiEventPacket, DecodingFollowsRunningStatus)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* events;
        int32_t runningStatus;
    };
    const Case cases[] {
        { { 0x90, 0x3C, 0x64, 0x3C, 0x00 }, "90 3c 64 | 90 3c 00", 0x90 },
        { { 0xC2, 0x05, 0x06, 0xD2, 0x40, 0x41 }, "c2 05 | c2 06 | d2 40 | d2 41", 0xD2 },
        { { 0xB0, 0x07, 0x64, 0x0A, 0x40, 0xE1, 0x00, 0x40 }, "b0 07 64 | b0 0a 40 | e1 00 40", 0xE1 },
        // Real-time bytes are messages wherever they stand and leave the running status alone,
        // even between the two data bytes of a message.
        { { 0x90, 0x3C, 0x64, 0xF8, 0x3E, 0x64 }, "90 3c 64 | f8 | 90 3e 64", 0x90 },
        { { 0x90, 0x3C, 0xF8, 0x64 }, "f8 | 90 3c 64", 0x90 },
        { { 0xFA, 0xF8, 0xFC, 0xFE, 0xFF, 0xF9 }, "fa | f8 | fc | fe | ff | f9", 0 },
        // Any other status ends a message that lacks data bytes; its data bytes are not taken.
        { { 0x90, 0x3C, 0x80, 0x3C, 0x40 }, "80 3c 40", 0x80 },
        // System common messages, and statuses whose data bytes are skipped.
        { { 0xF2, 0x10, 0x02, 0xF1, 0x21, 0xF3, 0x04 }, "f2 10 02 | f1 21 | f3 04", 0xF3 },
        { { 0xF6, 0x3C, 0x64 }, "f6", 0xF6 },
        { { 0xF4, 0x3C, 0xF5, 0x01, 0xFD, 0xF7, 0x05 }, "", 0xF7 },
        { { 0x3C, 0x64, 0x90, 0x3C, 0x64 }, "90 3c 64", 0x90 }, // data before any status
        // A message cut off by the end of the bytes is dropped.
        { { 0x90, 0x3C, 0x64, 0x3E }, "90 3c 64", 0x90 },
        { { 0xE0, 0x00 }, "", 0xE0 },
    };
    for (const Case& c : cases) {
        QFMidiEventPacket* packet = packetWithBytes(c.bytes);
        SCOPED_TRACE(hexBytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size())));
        EXPECT_EQ(eventsOf(packet), c.events);
        EXPECT_EQ(packet->getRunningStatus(), c.runningStatus);
    }
}

// When set before decoding, the running status lets leading data bytes form messages. Here 3e 64
// and 40 00 each become a 91 message, and the status stays 91.
TEST(QFMidiEventPacket, DataBytesAtTheStartContinueTheGivenRunningStatus)
{
    QFMidiEventPacket* packet = packetWithBytes({ 0x3E, 0x64, 0x40, 0x00 });
    packet->setRunningStatus(0x91);
    EXPECT_EQ(eventsOf(packet), "91 3e 64 | 91 40 00");
    EXPECT_EQ(packet->getRunningStatus(), 0x91);
}

// A terminated system exclusive decodes to one QFMidiSystemExclusiveEvent of four bytes, both
// framing bytes included, and logs nothing. Without f7 it still yields one event of its three
// bytes, but it logs an inconsistency.
TEST(QFMidiEventPacket, AnExclusivePacketIsOneMessage)
{
    QFMidiEventPacket* complete = packetWithBytes({ 0xF0, 0x41, 0x10, 0xF7 });
    std::string log = capturedLog([&] { EXPECT_EQ(eventsOf(complete), "f0 41 10 f7"); });
    EXPECT_EQ(log, "");
    auto* event = dynamic_cast<QFMidiSystemExclusiveEvent*>(complete->getEvents()->getObjectAtIndex(0));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->getLength(), 4);

    QFMidiEventPacket* unterminated = packetWithBytes({ 0xF0, 0x41, 0x10 });
    log = capturedLog([&] { EXPECT_EQ(eventsOf(unterminated), "f0 41 10"); });
    EXPECT_NE(log.find("QFMidiEventPacket inconsistency."), std::string::npos) << log;
    EXPECT_EQ(unterminated->getEvents()->getCount(), 1);
}

// The program change made from three bytes encodes as two, c3 07, since it carries one data byte.
// With three bytes for the note on, one for the clock and six for the system exclusive, the data
// is twelve bytes long.
TEST(QFMidiEventPacket, EventsEncodeToTheirBytesInOrder)
{
    uint8_t full[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    QFMidiSystemExclusiveEvent* sysex = QFAutorelease(QFNew<QFMidiSystemExclusiveEvent>());
    sysex->setData(full, sizeof full);
    QFList* events = QFList::createWithObjects(QFMidiEvent::createNoteOn(0, 60, 100), QFMidiEvent::createWithStatus(QFMidiClock),
                                               QFMidiEvent::createWithBytes(0xC3, 7, 0), sysex);
    QFMidiEventPacket* packet = QFMidiEventPacket::createWithEvents(events, 12.5);
    EXPECT_EQ(packet->getTime(), 12.5);
    EXPECT_EQ(dataOf(packet), "90 3c 64 f8 c3 07 f0 7e 7f 09 01 f7");
    EXPECT_EQ(packet->getEvents(), events) << "after encoding the packet holds both forms";
}

// setBytes builds a new event list and keeps the time, while setData also takes the new time. A
// freshly made packet has neither form.
TEST(QFMidiEventPacket, SettingOneFormDropsTheOther)
{
    QFMidiEventPacket* packet = QFMidiEventPacket::createWithEvent(QFMidiEvent::createNoteOn(1, 62, 90), 3.0);
    QFList* events = packet->getEvents();
    EXPECT_EQ(events->getCount(), 1);

    const uint8_t bytes[] = { 0x81, 0x3E, 0x00 };
    packet->setBytes(bytes, sizeof bytes);
    EXPECT_NE(packet->getEvents(), events);
    EXPECT_EQ(eventsOf(packet), "81 3e 00");
    EXPECT_EQ(packet->getTime(), 3.0) << "setBytes keeps the time";

    QFData* data = QFData::createWithBytes("\xFA", 1);
    packet->setData(data, 4.0);
    EXPECT_EQ(packet->getData(), data);
    EXPECT_EQ(eventsOf(packet), "fa");
    EXPECT_EQ(packet->getTime(), 4.0);

    QFMidiEventPacket* empty = QFAutorelease(QFNew<QFMidiEventPacket>());
    EXPECT_EQ(empty->getEvents(), nullptr);
    EXPECT_EQ(empty->getData(), nullptr);
}

// After four appended bytes, the trailing 3e lacks its second data byte and is left out of
// decoding. Appending 50 completes it under running status 90.
TEST(QFMidiEventPacket, AppendedBytesBuildThePacketByteByByte)
{
    QFMidiEventPacket* packet = QFAutorelease(QFNew<QFMidiEventPacket>());
    for (uint8_t byte : { 0x90, 0x3C, 0x64, 0x3E })
        packet->appendByte(byte);
    EXPECT_EQ(eventsOf(packet), "90 3c 64");
    packet->appendByte(0x50);
    EXPECT_EQ(eventsOf(packet), "90 3c 64 | 90 3e 50") << "an appended byte drops the decoded events";
}

// A packet holding only events is encoded first, so the appended byte follows the note on's three
// bytes.
TEST(QFMidiEventPacket, AppendingToEventsKeepsThem)
{
    QFMidiEventPacket* packet = QFMidiEventPacket::createWithEvent(QFMidiEvent::createNoteOn(0, 60, 100), 0.0);
    packet->appendByte(0xF8);
    EXPECT_EQ(dataOf(packet), "90 3c 64 f8");
}

// The appended byte lands only in the packet's own bytes; the QFData passed to setData keeps its
// length of two.
TEST(QFMidiEventPacket, AppendingNeverChangesDataHandedIn)
{
    QFData* data = QFData::createWithBytes("\x90\x3C", 2);
    QFMidiEventPacket* packet = QFAutorelease(QFNew<QFMidiEventPacket>());
    packet->setData(data, 0.0);
    packet->appendByte(0x64);
    EXPECT_EQ(data->getLength(), 2);
    EXPECT_EQ(dataOf(packet), "90 3c 64");
}

// With no running status set, the last status in the bytes that is not a real-time byte is taken.
// Bytes with no status at all, and empty bytes, give 0.
TEST(QFMidiEventPacket, TheRunningStatusIsFoundInTheBytesWhenNoneIsSet)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t runningStatus;
    };
    const Case cases[] {
        { { 0x90, 0x3C, 0x64 }, 0x90 }, // a status in the first byte counts too
        { { 0x90, 0x3C, 0x64, 0xB2, 0x07, 0x10 }, 0xB2 },
        { { 0xC0, 0x05, 0xF8 }, 0xC0 }, // real-time bytes are no running status
        { { 0x3C, 0x64 }, 0 },
        { {}, 0 },
    };
    for (const Case& c : cases) {
        QFMidiEventPacket* packet = packetWithBytes(c.bytes);
        EXPECT_EQ(packet->getRunningStatus(), c.runningStatus) << hexBytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    }
}

// setTimeStamp adds exactly one retain to the stamp, and setting nullptr removes it again.
TEST(QFMidiEventPacket, TheTimeStampIsRetained)
{
    QFMidiEventPacket* packet = QFAutorelease(QFNew<QFMidiEventPacket>());
    QFAudioTimeStamp* stamp = QFAudioTimeStamp::createWithSongTime(2.0);
    const int32_t count = stamp->getRetainCount();
    packet->setTimeStamp(stamp);
    EXPECT_EQ(packet->getTimeStamp(), stamp);
    EXPECT_EQ(stamp->getRetainCount(), count + 1);
    packet->setTimeStamp(nullptr);
    EXPECT_EQ(stamp->getRetainCount(), count);
}

// Each channel has one shared packet holding 128 events, one per key in key order, each a note off
// with velocity 0. Its data is 128 × 3 = 384 bytes. Channels 16 and -1 raise assertions instead of
// giving a packet.
TEST(QFMidiEventPacket, AllNotesOffPacketsAreSharedPerChannel)
{
    QFMidiEventPacket* packet = QFMidiEventPacketGetAllNotesOffPacket(5);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(QFMidiEventPacketGetAllNotesOffPacket(5), packet);
    EXPECT_EQ(QFMidiEventPacketGetAllNotesOffPacket(5 + 256), packet) << "the channel is taken modulo 256";
    EXPECT_NE(QFMidiEventPacketGetAllNotesOffPacket(6), packet);
    EXPECT_EQ(packet->getData()->getLength(), 384);
    QFList* events = packet->getEvents();
    ASSERT_EQ(events->getCount(), 128);
    for (int32_t key = 0; key < 128; key++) {
        auto* event = dynamic_cast<QFMidiEvent*>(events->getObjectAtIndex(key));
        ASSERT_TRUE(event->isNoteOff());
        ASSERT_EQ(event->getChannel(), 5);
        ASSERT_EQ(event->getKey(), key);
        ASSERT_EQ(event->getVelocity(), 0);
    }
    EXPECT_EQ(raisedExceptionName([] { QFMidiEventPacketGetAllNotesOffPacket(16); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { QFMidiEventPacketGetAllNotesOffPacket(-1); }), "QFAssertionException");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
