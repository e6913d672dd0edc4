/*
 * Checks the conversions between bytes and UTF-16 units for the 8-bit table encodings, UTF-8 and
 * URL text, along with byte-order-mark detection and the assertions raised on bad input. Two
 * helpers, readBytes and writeCharacters, drive most of the conversion tests. Each copies its
 * input into an unterminated vector, sizes the output to the room the conversion promises and
 * checks that the terminator lands right after the counted result. The table tests compare every
 * lookup against a linear scan of the published tables and, where python3 runs, against its
 * codecs. A death test in a child process shows that the conversions continue after an assertion
 * returns instead of raising.
 */
#include "QFFoundation/Strings/QFTextEncoding.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

using namespace std::string_view_literals;

// The conversions run on inputs without a terminator and into buffers of exactly the room
// they promise to need, so a sanitizer build catches any access beyond either.
std::u16string readBytes(std::string_view bytes, QFStringEncoding encoding)
{
    // A vector of exactly the input's size keeps no terminator after the last byte, so any read
    // past the counted input leaves the allocation.
    const std::vector<char> input(bytes.begin(), bytes.end());
    // One unit per input byte plus one for the terminator. The fill is non-zero, so the check
    // below passes only if the conversion wrote the zero itself.
    std::vector<char16_t> output(input.size() + 1, 0xBEEF);
    const int32_t count =
        QFConvertBytesToCharacters(input.data(), output.data(), encoding, int32_t(input.size()));
    // at() throws instead of reading out of range if count were too large. For example, "café" in
    // Windows Latin 1 gives count 4 and needs the zero at index 4.
    EXPECT_EQ(output.at(count), 0) << "terminator";
    return std::u16string(output.data(), count);
}

std::string writeCharacters(std::u16string_view characters, QFStringEncoding encoding)
{
    const std::vector<char16_t> input(characters.begin(), characters.end());
    // Three bytes per unit covers URL text, whose largest output for one unit is a %XX escape; the
    // other encodings get four.
    const size_t perUnit = encoding == QFStringEncodingURL ? 3 : 4;
    // Filled with a non-zero byte so the terminator check proves that the conversion wrote the
    // zero.
    std::vector<char> output(perUnit * input.size() + 1, '\x55');
    const int32_t count =
        QFConvertCharactersToBytes(input.data(), output.data(), encoding, int32_t(input.size()));
    EXPECT_EQ(output.at(count), 0) << "terminator";
    return std::string(output.data(), count);
}

// What a scan of the published table gives, the way the tables are meant to be read.
char16_t scannedCharacter(QFStringEncoding encoding, uint8_t byte)
{
    // Printable ASCII is never looked up in a table; the expected character is the byte itself, so
    // 0x41 gives 'A'.
    if (byte >= 0x20 && byte <= 0x7E)
        return byte;
    // A zero byte ends each table, and a null table (an encoding without one) scans nothing; the
    // first matching entry wins.
    for (auto* entry = QFGetStringEncodingTable(encoding); entry && entry->byte != 0; ++entry) {
        if (entry->byte == byte)
            return entry->character;
    }
    // A byte the table does not list is expected to read as U+FFFD.
    return 0xFFFD;
}

uint8_t scannedByte(QFStringEncoding encoding, char16_t character)
{
    if (character >= 0x20 && character <= 0x7E)
        return uint8_t(character);
    // Scanning by character returns the first entry that lists it, so a character listed twice
    // maps to the earlier byte.
    for (auto* entry = QFGetStringEncodingTable(encoding); entry && entry->byte != 0; ++entry) {
        if (entry->character == character)
            return entry->byte;
    }
    // A character with no entry is expected to write as 0x1A.
    return 0x1A;
}

} // namespace

// ---------------------------------------------------------------------------------------
// 8-bit tables

TEST(QFTextEncoding, BytesReadAsTheirTableCharacters)
{
    struct Case {
        QFStringEncoding encoding;
        uint8_t byte;
        char16_t character;
    };
    // Covers the C0 controls and 0x7F, bytes each table leaves undefined, and an encoding value
    // with no table, where only printable ASCII survives and 0x0A already fails.
    const Case cases[] {
        { QFStringEncodingWindowsLatin1, 0x80, 0x20AC },
        { QFStringEncodingWindowsLatin1, 0x81, 0xFFFD }, // undefined in Windows-1252
        { QFStringEncodingWindowsLatin1, 0x9D, 0xFFFD },
        { QFStringEncodingWindowsLatin1, 0x9F, 0x0178 },
        { QFStringEncodingWindowsLatin1, 0x00, 0xFFFD },
        { QFStringEncodingWindowsLatin1, 0x09, 0x0009 },
        { QFStringEncodingWindowsLatin1, 0x7F, 0x007F },
        { QFStringEncodingMacOSRoman, 0xDB, 0x20AC },
        { QFStringEncodingMacOSRoman, 0xF0, 0xF8FF },
        { QFStringEncodingMacOSRoman, 0x7F, 0xFFFD },
        { QFStringEncodingMacOSRoman, 0x0A, 0x000A },
        { QFStringEncodingISOLatin1, 0x80, 0x0080 },
        { QFStringEncodingISOLatin1, 0x7F, 0x007F },
        { QFStringEncodingNextStep, 0x80, 0x00A0 },
        { QFStringEncodingNextStep, 0xA4, 0x2044 },
        { QFStringEncodingNextStep, 0xAE, 0xFB01 },
        { QFStringEncodingNextStep, 0xE8, 0x0141 },
        { QFStringEncodingNextStep, 0xFD, 0x00FF },
        { QFStringEncodingNextStep, 0xFF, 0xFFFD },
        { QFStringEncodingNextStep, 0x7F, 0xFFFD },
        { QFStringEncodingASCII, 0xE9, 0xFFFD },
        { QFStringEncodingASCII, 0x1F, 0x001F },
        { QFStringEncodingASCII, 0x7F, 0xFFFD },
        { QFStringEncodingUnicode, 0x0A, 0xFFFD }, // no table: printable ASCII only
        { QFStringEncodingUnicode, 'A', 'A' },
        { 4711, 0xE9, 0xFFFD },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << ", byte " << int(c.byte));
        // Comparing whole strings also fails if the count is not exactly one unit.
        EXPECT_EQ(readBytes(std::string(1, char(c.byte)), c.encoding), std::u16string(1, c.character));
    }
}

TEST(QFTextEncoding, CharactersWriteAsTheirTableBytes)
{
    struct Case {
        QFStringEncoding encoding;
        char16_t character;
        uint8_t byte;
    };
    // Unlisted characters, including U+FFFD and the code points of undefined bytes, all write as
    // 0x1A. A byte that reads as U+FFFD therefore does not come back as itself.
    const Case cases[] {
        { QFStringEncodingWindowsLatin1, 0x20AC, 0x80 },
        { QFStringEncodingWindowsLatin1, 0x0178, 0x9F },
        { QFStringEncodingWindowsLatin1, 0x000A, 0x0A },
        { QFStringEncodingWindowsLatin1, 0x0081, 0x1A }, // the undefined bytes have no entry
        { QFStringEncodingWindowsLatin1, 0x0000, 0x1A },
        { QFStringEncodingWindowsLatin1, 0x0100, 0x1A },
        { QFStringEncodingWindowsLatin1, 0xFFFD, 0x1A },
        { QFStringEncodingMacOSRoman, 0x20AC, 0xDB },
        { QFStringEncodingMacOSRoman, 0x00A4, 0x1A },
        { QFStringEncodingMacOSRoman, 0xF8FF, 0xF0 },
        { QFStringEncodingMacOSRoman, 0x007F, 0x1A },
        { QFStringEncodingISOLatin1, 0x00E9, 0xE9 },
        { QFStringEncodingISOLatin1, 0x20AC, 0x1A },
        { QFStringEncodingNextStep, 0x0141, 0xE8 },
        { QFStringEncodingNextStep, 0xFB02, 0xAF },
        { QFStringEncodingNextStep, 0xFFFD, 0xFE }, // listed twice: the first entry counts
        { QFStringEncodingASCII, 0x00E9, 0x1A },
        { QFStringEncodingASCII, 0x0009, 0x09 },
        { QFStringEncodingUnicode, 'A', 'A' },
        { QFStringEncodingUnicode, 0x0009, 0x1A },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << ", character " << int(c.character));
        EXPECT_EQ(writeCharacters(std::u16string(1, c.character), c.encoding), std::string(1, char(c.byte)));
    }
}

TEST(QFTextEncoding, TableTextConvertsEveryCountedByteAndUnit)
{
    // The embedded zero byte is counted like any other and reads as U+FFFD instead of ending the
    // input, so eight bytes give eight units. No table can list 0x00, because a zero byte ends
    // each table.
    EXPECT_EQ(readBytes("caf\xE9\0\x80\t\n"sv, QFStringEncodingWindowsLatin1), u"café\uFFFD€\t\n");
    // U+0100 has no Windows Latin 1 byte and becomes 0x1A, while é and € each take their single
    // table byte.
    EXPECT_EQ(writeCharacters(u"café€\t\n\u0100", QFStringEncodingWindowsLatin1), "caf\xE9\x80\t\n\x1A");
    // Empty input gives count zero and a terminator at index zero.
    EXPECT_EQ(readBytes("", QFStringEncodingWindowsLatin1), u"");
}

TEST(QFTextEncoding, LookupsAgreeWithAScanOfThePublishedTables)
{
    // Every byte value once, so a single conversion covers the whole read side of an encoding.
    std::string allBytes;
    for (int byte = 0; byte < 256; ++byte)
        allBytes += char(byte);
    // All 65536 units, lone surrogates included, so a single conversion covers the whole write
    // side.
    std::u16string allUnits;
    for (int unit = 0; unit < 0x10000; ++unit)
        allUnits += char16_t(unit);

    // Raw encoding values, some with no table; for those the scan expects printable ASCII to pass
    // through and everything else to become U+FFFD or 0x1A.
    for (QFStringEncoding encoding : { 0, 1, 2, 3, 4, 5, 1002, -1 }) {
        SCOPED_TRACE(testing::Message() << "encoding " << encoding);
        const std::u16string read = readBytes(allBytes, encoding);
        for (int byte = 0; byte < 256; ++byte)
            ASSERT_EQ(read[byte], scannedCharacter(encoding, uint8_t(byte))) << "byte " << byte;
        // Indexing written by unit relies on every unit giving exactly one byte; any longer output
        // would shift every later comparison.
        const std::string written = writeCharacters(allUnits, encoding);
        for (int unit = 0; unit < 0x10000; ++unit)
            ASSERT_EQ(uint8_t(written[unit]), scannedByte(encoding, char16_t(unit))) << "unit " << unit;
    }
}

TEST(QFTextEncoding, TablesListControlBytesAndTheirUpperHalfOnly)
{
    struct Case {
        QFStringEncoding encoding;
        bool listsDelete;
        std::vector<int> unlistedUpperBytes;
    };
    // The ASCII table must list no byte from 0x80 up.
    std::vector<int> allUpperBytes;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        allUpperBytes.push_back(byte);
    // Windows Latin 1 leaves five upper bytes unlisted, and only Windows Latin 1 and ISO Latin 1
    // list 0x7F.
    const Case cases[] {
        { QFStringEncodingMacOSRoman, false, {} },
        { QFStringEncodingWindowsLatin1, true, { 0x81, 0x8D, 0x8F, 0x90, 0x9D } },
        { QFStringEncodingISOLatin1, true, {} },
        { QFStringEncodingNextStep, false, {} },
        { QFStringEncodingASCII, false, allUpperBytes },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding);
        // Counting per byte makes a byte listed twice fail as surely as one that is missing.
        std::vector<int> timesListed(256);
        const QFStringEncodingTableEntry* entry = QFGetStringEncodingTable(c.encoding);
        // Each of these encodings must publish a table; ASSERT_NE keeps the loop from walking a
        // null pointer.
        ASSERT_NE(entry, nullptr);
        for (; entry->byte != 0; ++entry) {
            EXPECT_EQ(entry->reserved, 0);
            // Control bytes below 0x20 must map to the same code point.
            if (entry->byte < 0x20) {
                EXPECT_EQ(entry->character, entry->byte);
            }
            ++timesListed[entry->byte];
        }
        // Starts at 1 because the zero byte ends the table and can never be listed.
        for (int byte = 1; byte < 256; ++byte) {
            // A byte must be absent if it is printable ASCII, if it is 0x7F in a table that does
            // not list delete, or if the case names it as unlisted. Every other byte must appear
            // exactly once.
            const bool unlisted = (byte >= 0x20 && byte <= 0x7E) || (byte == 0x7F && !c.listsDelete)
                || std::find(c.unlistedUpperBytes.begin(), c.unlistedUpperBytes.end(), byte)
                    != c.unlistedUpperBytes.end();
            EXPECT_EQ(timesListed[byte], unlisted ? 0 : 1) << "byte " << byte;
        }
    }
}

TEST(QFTextEncoding, OnlyTheEightBitEncodingsHaveTables)
{
    // The Unicode, UTF-8 and URL encodings, the undefined one and out-of-range values all answer
    // null.
    for (QFStringEncoding encoding : { QFStringEncodingUnicode, QFStringEncodingUTF8, QFStringEncodingURL,
                                       QFStringEncodingUndefined, -1, 6 })
        EXPECT_EQ(QFGetStringEncodingTable(encoding), nullptr) << "encoding " << encoding;
    EXPECT_EQ(QFGetSystemStringEncoding(), QFStringEncodingWindowsLatin1);
}

namespace {

// The characters python3's codec gives for the bytes 0x80-0xFF, undefined bytes as U+FFFD;
// empty when python3 cannot be run.
std::vector<char16_t> pythonUpperHalf(const std::string& codec)
{
    // python3 decodes bytes 128 to 255 with the codec given as its first argument; the 'replace'
    // handler turns undefined bytes into U+FFFD. It prints each character as four hex digits
    // separated by spaces. Stderr is discarded, so a failing codec gives empty output.
    const std::string command = "python3 -c \"import sys; print(' '.join('%04X' % ord(c) for c in "
                                "bytes(range(128, 256)).decode(sys.argv[1], 'replace')))\" "
        + codec + " 2>/dev/null";
    // popen runs the command through the shell; a null result means it could not start.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string output;
    char chunk[512];
    // fread returns zero at the end of the child's output, which ends the loop.
    while (size_t length = fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, length);
    pclose(pipe);
    std::vector<char16_t> characters;
    std::istringstream words(output);
    // Each word is one hex code point. Empty or partial output gives fewer than 128 entries, which
    // the caller's size check catches.
    for (std::string word; words >> word;)
        characters.push_back(char16_t(std::stoul(word, nullptr, 16)));
    return characters;
}

} // namespace

TEST(QFTextEncoding, UpperHalvesMatchPythonCodecs)
{
    // Skips instead of failing when python3 cannot run at all; a codec python3 lacks still fails
    // the size check below.
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    struct Case {
        QFStringEncoding encoding;
        const char* codec;
        std::vector<int> differingBytes;
    };
    const Case cases[] {
        { QFStringEncodingWindowsLatin1, "cp1252", {} },
        // Our Mac OS Roman has the euro at 0xDB; older python tables keep U+00A4 there.
        { QFStringEncodingMacOSRoman, "mac_roman", { 0xDB } },
        { QFStringEncodingISOLatin1, "latin_1", {} },
    };
    std::string upperBytes;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        upperBytes += char(byte);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::vector<char16_t> expected = pythonUpperHalf(c.codec);
        // One entry per upper byte; any other size means python3 or the codec failed.
        ASSERT_EQ(expected.size(), 128u);
        // read[byte - 0x80] lines up with expected because both hold bytes 0x80 to 0xFF in order.
        const std::u16string read = readBytes(upperBytes, c.encoding);
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            // Bytes listed as differing are skipped, not checked for any value.
            if (std::find(c.differingBytes.begin(), c.differingBytes.end(), byte) == c.differingBytes.end()) {
                EXPECT_EQ(int(read[byte - 0x80]), int(expected[byte - 0x80])) << "byte " << byte;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// UTF-8

TEST(QFTextEncoding, UTF8ReadsWellFormedText)
{
    struct Case {
        std::string_view bytes;
        std::u16string_view characters;
    };
    // Covers the edges of each sequence length, for example U+07FF in two bytes and U+0800 in
    // three. Code points above U+FFFF come out as surrogate pairs. For example, F0 9F 8E B5 is
    // U+1F3B5; subtracting 0x10000 leaves 0xF3B5, which splits into D800+0x3C = D83C and
    // DC00+0x3B5 = DFB5.
    const Case cases[] {
        { "A\n", u"A\n" },
        { "\xC3\xA9", u"\u00E9" },
        { "\xDF\xBF", u"\u07FF" },
        { "\xE0\xA0\x80", u"\u0800" },
        { "\xE2\x82\xAC", u"\u20AC" },
        { "\xEF\xBF\xBF", u"\uFFFF" },
        { "\xF0\x9F\x8E\xB5", u"\xD83C\xDFB5" },
        { "\xF0\x90\x80\x80", u"\xD800\xDC00" },
        { "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF" },
        { "\xED\xA0\x80", u"\xD800" }, // encoded surrogates pass through
        { "\xED\xBF\xBF", u"\xDFFF" },
        { "a\0b"sv, u"a\0b"sv },
        { "caf\xC3\xA9 \xF0\x9F\x8E\xB5!", u"café \xD83C\xDFB5!" },
        { "", u"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(readBytes(c.bytes, QFStringEncodingUTF8), c.characters);
    }
}

TEST(QFTextEncoding, UTF8IllFormedAnywhereGivesNoCharacters)
{
    struct Case {
        std::string_view bytes;
        size_t stopsAfterUnits; // where the terminator goes
    };
    // Any ill-formed sequence gives count zero for the whole input, even after good text, yet the
    // zero goes where the good units ended. In the last case C3 A9 gives é and F0 9F 8E B5 gives a
    // pair, which is three units before C0 80 fails, so the zero lands at index 3.
    const Case cases[] {
        { "\xC0\x80", 0 },            // overlong NUL
        { "\xC1\xBF", 0 },
        { "\xE0\x9F\xBF", 0 },        // overlong three-byte form
        { "\xF0\x8F\xBF\xBF", 0 },    // overlong four-byte form
        { "\xF4\x90\x80\x80", 0 },    // beyond U+10FFFF
        { "\xF5\x80\x80\x80", 0 },
        { "\xF4\x41\x80\x80", 0 },    // would swallow the "A"
        { "\xF8\x88\x80\x80\x80", 0 }, // five- and six-byte forms
        { "\xFC\x84\x80\x80\x80\x80", 0 },
        { "\x80", 0 },                // continuation without a lead
        { "\xC3\x41", 0 },
        { "\xE2\x82\x41", 0 },
        { "\xF0\x9F\x8E\x41", 0 },
        { "ab\xC3", 2 },              // cut off at the end
        { "ab\xF0\x9F\x8E", 2 },
        { "\xC3\xA9\xF0\x9F\x8E\xB5\xC0\x80zz", 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const std::vector<char> input(c.bytes.begin(), c.bytes.end());
        // The non-zero fill means output[stopsAfterUnits] is zero only if the conversion wrote a
        // terminator there.
        std::vector<char16_t> output(input.size() + 1, 0xBEEF);
        EXPECT_EQ(QFConvertBytesToCharacters(input.data(), output.data(), QFStringEncodingUTF8,
                                             int32_t(input.size())),
                  0);
        EXPECT_EQ(output[c.stopsAfterUnits], 0);
    }
}

TEST(QFTextEncoding, UTF8WritesCodePointsAndSurrogatePairs)
{
    struct Case {
        std::u16string_view characters;
        std::string_view bytes;
    };
    // Lone or misordered surrogates are written in their own three-byte forms, and only a high
    // unit followed by a low one joins into four bytes. For example, D83C D83C DFB5 gives ED A0 BC
    // for the first unit and F0 9F 8E B5 for the pair.
    const Case cases[] {
        { u"A\n", "A\n" },
        { u"\u00E9", "\xC3\xA9" },
        { u"\u07FF", "\xDF\xBF" },
        { u"\u0800", "\xE0\xA0\x80" },
        { u"\u20AC", "\xE2\x82\xAC" },
        { u"\uFFFF", "\xEF\xBF\xBF" },
        { u"\xD83C\xDFB5", "\xF0\x9F\x8E\xB5" },
        { u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF" },
        { u"\xD800", "\xED\xA0\x80" },                       // lone surrogates: three bytes each
        { u"a\xDC00", "a\xED\xB0\x80" },
        { u"\xDFB5\xD83C", "\xED\xBE\xB5\xED\xA0\xBC" },     // low before high is no pair
        { u"\xD83C\xD83C\xDFB5", "\xED\xA0\xBC\xF0\x9F\x8E\xB5" },
        { u"", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(writeCharacters(c.characters, QFStringEncodingUTF8), c.bytes);
    }
}

TEST(QFTextEncoding, UTF8RoundTripsAnyUnitSequence)
{
    // A fixed seed draws the same 2000 texts on every run, so a failure reproduces.
    std::mt19937 random(1124);
    // Mostly surrogates and the edges of each sequence length, where faults hide.
    const char16_t interesting[] { 0x0000, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800, 0xDBFF,
                                   0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF };
    for (int round = 0; round < 2000; ++round) {
        std::u16string text;
        // Lengths from 0 to 11, so empty text is covered too.
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i) {
            // Half the units come from the list and half are any 16-bit value; char16_t keeps the
            // low 16 bits of the draw.
            text += random() % 2 ? interesting[random() % std::size(interesting)] : char16_t(random());
        }
        const std::string bytes = writeCharacters(text, QFStringEncodingUTF8);
        // Lone surrogates are written in three-byte forms that the reader accepts, so every unit
        // sequence must survive the round trip, paired or not.
        ASSERT_EQ(readBytes(bytes, QFStringEncodingUTF8), text) << testing::PrintToString(bytes);
    }
}

TEST(QFTextEncoding, UTF8SequenceValidity)
{
    struct Case {
        std::string_view bytes; // its length is the sequence length
        bool valid;
    };
    // Checks the lead byte, each continuation byte and the range the lead allows. E0 needs a
    // second byte of at least A0, F0 at least 90 and F4 at most 8F, while ED A0 80 is accepted, so
    // encoded surrogates pass. Empty input is invalid.
    const Case cases[] {
        { "A", true },
        { "\x80", false },
        { "\xC1", false },
        { "\xF5", false },
        { "\xC2\x80", true },
        { "\xC2\xC0", false },
        { "\xC2\x7F", false },
        { "\xE0\x9F\x80", false },
        { "\xE0\xA0\x80", true },
        { "\xED\xA0\x80", true }, // lenient: surrogates
        { "\xE2\x82\xC0", false },
        { "\xF0\x8F\xBF\xBF", false },
        { "\xF0\x90\x80\x80", true },
        { "\xF0\x90\x80\x7F", false },
        { "\xF4\x8F\xBF\xBF", true },
        { "\xF4\x90\x80\x80", false },
        { "\xF4\x7F\x80\x80", false },
        { "\xF8\x88\x80\x80\x80", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const std::vector<char> input(c.bytes.begin(), c.bytes.end());
        // This call takes the length first and the pointer second, unlike the conversions.
        EXPECT_EQ(QFIsValidUTF8Sequence(int32_t(input.size()), input.data()), c.valid);
    }
}

// ---------------------------------------------------------------------------------------
// URL text

TEST(QFTextEncoding, URLReadingDecodesPercentEscapesThroughWindowsLatin1)
{
    struct Case {
        std::string_view bytes;
        std::u16string_view characters;
    };
    // A percent followed by two hex digits of either case gives one byte, and that byte is read
    // through Windows Latin 1. Anything else after a percent leaves the percent as text, and '+'
    // stays '+'. For example, %80 gives 0x80, which reads as €, and %81 gives an unlisted byte,
    // which reads as U+FFFD.
    const Case cases[] {
        { "%41%2b+%zz", u"A++%zz" },
        { "%e9%C3%A9", u"é\u00C3\u00A9" }, // bytes, not UTF-8
        { "%80\x80", u"€€" },
        { "%81%00", u"\uFFFD\uFFFD" },
        { "%4g1", u"%4g1" },
        { "%%41", u"%A" },
        { "a%41", u"aA" }, // an escape may end the text
        { "", u"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes));
        EXPECT_EQ(readBytes(c.bytes, QFStringEncodingURL), c.characters);
    }
}

TEST(QFTextEncoding, URLReadingAssertsOnAPercentWithoutTwoBytesAfterIt)
{
    // Each text has a percent among its last two bytes, so two bytes cannot follow it; "%4g1"
    // above does not assert because two bytes follow its percent.
    for (std::string_view bytes : { "100%"sv, "%4"sv, "%"sv }) {
        SCOPED_TRACE(std::string(bytes));
        EXPECT_EQ(raisedExceptionName([&] { readBytes(bytes, QFStringEncodingURL); }), "QFAssertionException");
    }
}

TEST(QFTextEncoding, URLWritingEscapesAllButLettersAndDigits)
{
    struct Case {
        std::u16string_view characters;
        std::string_view bytes;
    };
    // Letters and digits stay and a space becomes '+'. Every other unit becomes %XX of its ISO
    // 8859-1 byte in upper-case hex, including '-', '_', '.' and '~', and a unit with no such byte
    // becomes %1A.
    const Case cases[] {
        { u" é", "+%E9" },
        { u"a b", "a+b" },
        { u"x€", "x%1A" }, // outside ISO 8859-1
        { u"Az09-_.~", "Az09%2D%5F%2E%7E" },
        { u"a%+/", "a%25%2B%2F" },
        { u"a\n", "a%0A" },
        { u"", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes));
        EXPECT_EQ(writeCharacters(c.characters, QFStringEncodingURL), c.bytes);
    }
}

TEST(QFTextEncoding, URLWritingKeepsShortTextsAndTextsWhoseEveryByteIsEscaped)
{
    // Three bytes per unit always hold the escaped text, so none is refused or logged.
    struct Case {
        std::u16string_view characters;
        std::string_view bytes;
    };
    const Case cases[] {
        { u"a", "a" },
        { u"/", "%2F" },
        { u"é", "%E9" },
        { u"€", "%1A" },
        { u"éé", "%E9%E9" },
        { u"%/a", "%25%2Fa" },
        { u"/\u4E2D?", "%2F%1A%3F" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes));
        std::string written;
        EXPECT_EQ(capturedLog([&] { written = writeCharacters(c.characters, QFStringEncodingURL); }), "");
        EXPECT_EQ(written, c.bytes);
    }
}

TEST(QFTextEncoding, URLEncodeStringStopsAtTheTerminatorOrTheCount)
{
    struct Case {
        std::string_view text; // zero-terminated by the test
        int32_t count;
        int32_t length;
        std::string_view output;
    };
    // count limits how many bytes are read and the result is the number of bytes written, without
    // the terminator. A zero byte ends the text early, so "ab\0cd" with count 5 gives 2. Each byte
    // from 0x80 up takes three output bytes, so two é give 6.
    const Case cases[] {
        { "ab cd", 3, 3, "ab+" },
        { "ab\0cd"sv, 5, 2, "ab" },
        { " \xE9", 2, 4, "+%E9" },
        { "\xE9 ", 2, 4, "%E9+" },
        { "\xE9\xE9", 2, 6, "%E9%E9" },
        { "/", 1, 3, "%2F" },
        { "", 0, 0, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        std::string text(c.text);
        // Three bytes per counted input byte plus the terminator, filled non-zero so the
        // std::string below ends only at a zero the call wrote.
        std::vector<char> output(3 * c.count + 1, '\x55');
        // c_str() supplies the zero the encoder may stop at before count runs out.
        EXPECT_EQ(QFURLEncodeString(text.c_str(), output.data(), c.count), c.length);
        EXPECT_EQ(std::string(output.data()), c.output);
    }
}

// ---------------------------------------------------------------------------------------
// Byte-order mark

TEST(QFTextEncoding, ByteOrderMarkDetection)
{
    struct Case {
        std::string_view bytes;
        bool found;
        bool swapped;
    };
    // Only the two UTF-16 marks are found, and only in data of even length: FF FE leaves swapped
    // false and FE FF sets it. A mark that is not at the start, the UTF-8 mark and odd lengths are
    // not detected.
    const Case cases[] {
        { "\xFF\xFE\x41\x00"sv, true, false },
        { "\xFE\xFF\x00\x41"sv, true, true },
        { "\xFF\xFE", true, false },
        { "\xEF\xBB\xBF", false, false }, // no UTF-8 mark, and odd
        { "\xFF\xFE\x41", false, false },
        { "\x41\x00\xFF\xFE"sv, false, false },
        { "\xFF", false, false },
        { "", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const std::vector<char> input(c.bytes.begin(), c.bytes.end());
        // Both outputs start with values the call must overwrite when it finds a mark and leave
        // alone otherwise: 4711, and the opposite of the expected swap flag.
        QFStringEncoding encoding = 4711;
        bool swapped = !c.swapped;
        EXPECT_EQ(QFDetectStringEncoding(input.data(), int32_t(input.size()), encoding, swapped), c.found);
        EXPECT_EQ(encoding, c.found ? QFStringEncodingUnicode : 4711);
        EXPECT_EQ(swapped, c.found ? c.swapped : !c.swapped); // untouched when not found
    }
}

TEST(QFTextEncoding, ByteOrderMarkDetectionAssertsItsData)
{
    QFStringEncoding encoding = QFStringEncodingUTF8;
    bool swapped = false;
    EXPECT_EQ(raisedExceptionName([&] { QFDetectStringEncoding(nullptr, 2, encoding, swapped); }),
              "QFAssertionException");
    // Null data with a zero length raises nothing, and neither call changes the encoding.
    EXPECT_EQ(raisedExceptionName([&] { QFDetectStringEncoding(nullptr, 0, encoding, swapped); }), "");
    EXPECT_EQ(encoding, QFStringEncodingUTF8);
}

// ---------------------------------------------------------------------------------------
// The undefined encoding

TEST(QFTextEncoding, UndefinedEncodingAsserts)
{
    EXPECT_EQ(raisedExceptionName([] { readBytes("A", QFStringEncodingUndefined); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { writeCharacters(u"A", QFStringEncodingUndefined); }),
              "QFAssertionException");
}

// Without a handler frame a failed assertion returns (the plug-in never ends its host); the
// conversions must then go on safely. Run in a child process, since that fatal error and the
// switch that keeps it from ending the process last for the whole process.
TEST(QFTextEncodingDeathTest, ConversionsGoOnAfterAnAssertionReturns)
{
    // Each expression shows the fallback once an assertion returns. A percent without two
    // following bytes stays as text, and the undefined encoding keeps printable ASCII, reading the
    // rest as U+FFFD and writing it as 0x1A. Null detection answers false without touching the
    // encoding. HasFailure also turns any failed expectation inside the helpers into exit code 1.
    EXPECT_EXIT(
        {
            QFDisableTermination();
            QFStringEncoding encoding = QFStringEncodingUTF8;
            bool swapped = false;
            const bool goesOn = readBytes("100%", QFStringEncodingURL) == u"100%"
                && readBytes("%4", QFStringEncodingURL) == u"%4"
                && readBytes("A\n\xE9", QFStringEncodingUndefined) == u"A\uFFFD\uFFFD"
                && writeCharacters(u"A\n\u00E9", QFStringEncodingUndefined) == "A\x1A\x1A"
                && !QFDetectStringEncoding(nullptr, 2, encoding, swapped)
                && encoding == QFStringEncodingUTF8;
            // The raises had no pool to release their exceptions; leave before a leak check.
            std::_Exit(goesOn && !testing::Test::HasFailure() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace FENNIC_TEST_UNIT
