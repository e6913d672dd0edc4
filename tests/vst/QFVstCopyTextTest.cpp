/*
 * Checks that QFVstCopyText writes at most `room` bytes counting the terminating zero, cuts UTF-8
 * text only between whole sequences, treats a null source as empty, and writes nothing when the
 * room is zero. Each table case runs in a buffer guarded past its room.
 */
#include "Platform/VST/AudioEffect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

TEST(QFVstCopyText, TheRoomCountsBytesWithTheTerminatingZeroAndNeverSplitsASequence)
{
    struct Case {
        const char* source;
        size_t room;
        const char* expected;
    } cases[] = {
        { "FennicInstrument", 24, "FennicInstrument" },
        { "FennicInstrument", 17, "FennicInstrument" },
        { "FennicInstrument", 16, "FennicInstrumen" },
        { "Fennic Parameter 1", 8, "Fennic " },
        { "A program name of thirty-two by", 24, "A program name of thirt" },
        { "An effect name that runs past thirty-two bytes", 32, "An effect name that runs past t" },
        { "", 8, "" },
        { nullptr, 8, "" },
        { "x", 1, "" },
        { "ab\xC3\xA9", 4, "ab" },             // é (2 bytes) would need 5
        { "ab\xC3\xA9", 5, "ab\xC3\xA9" },
        { "abcdef\xE2\x82\xAC", 8, "abcdef" },  // € (3 bytes) cut after its first byte
        { "abcde\xE2\x82\xAC", 8, "abcde" },     // ... and after its second
        { "abcd\xE2\x82\xAC", 8, "abcd\xE2\x82\xAC" },
        { "a\xF0\x9F\x8E\xB9z", 5, "a" },       // a 4-byte sequence cut after three
        { "a\xF0\x9F\x8E\xB9z", 6, "a\xF0\x9F\x8E\xB9" },
        { "\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC" },
    };
    for (const Case& c : cases) {
        // Eight '#' guard bytes past the room show any write beyond it. With room 17, all 16 bytes
        // of "FennicInstrument" fit beside the zero, but with room 16 only 15 do. "ab" followed by
        // the 2-byte é needs room 5.
        std::vector<char> buffer(c.room + 8, '#');
        QFVstCopyText(buffer.data(), c.source, c.room);
        const std::string written(buffer.data());
        EXPECT_EQ(written, c.expected) << (c.source ? c.source : "(null)") << " in " << c.room;
        for (size_t i = c.room; i < buffer.size(); i++)
            EXPECT_EQ(buffer[i], '#') << "byte " << i << " past the room of " << c.room;
    }
}

TEST(QFVstCopyText, NoRoomOrNoBufferWritesNothing)
{
    char buffer[4] = { '#', '#', '#', '#' };
    QFVstCopyText(buffer, "text", 0);
    EXPECT_EQ(std::string(buffer, 4), "####");
    // With no buffer, the test asks only that the call returns.
    QFVstCopyText(nullptr, "text", 4);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
