/*
 * Exercises QFString through gtest cases grouped by area: literal and shared strings, factories,
 * the 8-bit and UTF-16 buffers, changing, description, hash, equality, class registration, and
 * text from data and files. Helpers in the anonymous namespace build strings from UTF-16 units or
 * C text, make autoreleased mutable copies, and turn strings and QFData back into std::u16string
 * or std::string, so expectations compare plain values. Strings from the factories and helpers are
 * autoreleased into the current pool; tests that retain, adopt or make a string with QFNew release
 * it themselves. Several tests check that reading a shared 8-bit string never gives it a UTF-16
 * buffer or an 8-bit copy, because literals are read from several threads at once.
 */
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFNull.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFString_Internal.h"
#include "QFFoundation/Values/QFData.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

using namespace std::literals;

namespace {

// Builds an immutable string straight from the given UTF-16 units, with the count narrowed to
// int32_t. An empty view yields the shared empty literal, as the first literal test checks.
QFString* utf16(std::u16string_view units)
{
    return QFString::createWithCharactersAndLength(units.data(), static_cast<int32_t>(units.size()));
}

// A string made with QFNew starts empty and changeable, so appending the source gives a mutable
// string with the same text; a UTF-16 source makes the copy's UTF-16 buffer its content. The copy
// is autoreleased and lives until the current pool drains.
QFString* mutableCopy(QFString* source)
{
    QFString* string = QFNew<QFString>();
    string->appendString(source);
    return QFAutorelease(string);
}

// The text goes through createWithCString first, so the copy starts as an 8-bit string.
QFString* mutableString(const char* text)
{
    return mutableCopy(QFString::createWithCString(text));
}

// Copies exactly getLength units, so the result needs no terminator and compares by content,
// embedded zeros included.
std::u16string unitsOf(QFString* string)
{
    return std::u16string(string->getCharacters(), static_cast<size_t>(string->getLength()));
}

// Empty input takes its own path, an empty QFData from QFNew, autoreleased so both branches hand
// back pool-owned data.
QFData* dataWith(const std::string& bytes)
{
    if (bytes.empty())
        return QFAutorelease(QFNew<QFData>());
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// A null result becomes the marker text so a failed conversion shows up as a mismatch instead of a
// crash. Empty data skips the lock, and lockBytes and unlockBytes bracket the only read of the raw
// bytes.
std::string bytesOf(QFData* data)
{
    if (!data)
        return "<null>";
    if (data->getLength() == 0)
        return "";
    data->lockBytes();
    std::string bytes(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlockBytes();
    return bytes;
}

// Whether the string made its derived 8-bit copy: a reader that makes one changes a string
// that other threads may be reading.
bool hasEightBitCopy(QFString* string)
{
    // Only a string whose content is its UTF-16 buffer can hold a derived copy, so an 8-bit string
    // reports false here.
    return string->hasUnicodeBuffer() && QFStringContent(string).getBytes() != nullptr;
}

// A string class of its own, as a class that keeps texts with extra meaning would derive one.
class QFTestSubString : public QFString {
public:
    // The record names the class, its parent and a maker; record and slot are function statics, so
    // every instance shares the one description that slot.describe returns.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFTestSubString", "QFString", &QFMakeBare<QFTestSubString> };
        static QFClassSlot slot;
        return slot.describe<QFString>(kRecord, this);
    }
};

// The instance is autoreleased before its text is set, so the caller owns no reference.
QFString* subString(const char* text)
{
    QFString* string = QFAutorelease(QFNew<QFTestSubString>());
    string->setCString(text);
    return string;
}

} // namespace

// Literal and shared strings.

TEST(QFStringLiterals, NullTextAndZeroUnitsGiveTheOneEmptyLiteral)
{
    // Each way of making a string from no text must give back this very object, checked by pointer
    // rather than by content.
    QFString* empty = QFString::getEmptyString();
    EXPECT_EQ(QFString::createWithCString(nullptr), empty);
    EXPECT_EQ(QFString::createWithCharactersAndLength(u"unused", 0), empty);
    EXPECT_EQ(QFString::createWithCharactersAndLength(nullptr, 0), empty);
    // Even for null text, newStaticWithConstCString hands back the shared empty string instead of
    // a new object, and with a reference the caller owns.
    QFString* adopted = QFString::newStaticWithConstCString(nullptr);
    EXPECT_EQ(adopted, empty);
    adopted->release(); // it came retained
    EXPECT_STREQ(empty->getCString(), "");
    EXPECT_FALSE(empty->isMutable());
}

TEST(QFStringLiterals, TheSameLiteralIsOneObjectAndEqualTextsElsewhereAreEqualObjects)
{
    // Two arrays with the same text are two addresses, so they are two literals to the table.
    static const char first[] = "LeadSheet";
    static const char second[] = "LeadSheet";
    QFString* a = QFString::createStaticWithConstCString(first);
    // The count is taken before a second lookup of the same address, so any retain done per lookup
    // would show as a difference.
    int32_t retainCount = a->getRetainCount();
    EXPECT_EQ(QFString::createStaticWithConstCString(first), a);
    EXPECT_EQ(a->getRetainCount(), retainCount) << "literal strings are neither retained nor autoreleased per use";
    EXPECT_EQ(a->getCString(), first) << "a literal string reads the literal itself";

    QFString* b = QFString::createStaticWithConstCString(second);
    // Different objects for equal texts, yet isEqual holds both ways round.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->isEqual(b));
    EXPECT_TRUE(b->isEqual(a));
}

TEST(QFStringLiterals, TheSameLiteralFromSeveralThreadsIsOneObject)
{
    // The table is keyed by address, so each row of this array is a literal of its own.
    static char literals[64][32];
    for (size_t i = 0; i < std::size(literals); i++)
        std::snprintf(literals[i], sizeof literals[i], "Thread%zu", i);

    constexpr int kThreads = 4;
    // One row of 64 pointers per thread, written only by that thread, so no lock is needed until
    // the joins.
    std::vector<std::vector<QFString*>> found(kThreads, std::vector<QFString*>(std::size(literals)));
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            QFAutoreleasePoolScope pool;
            // The latch holds every thread until all four have arrived, so their first lookups of
            // the same addresses overlap.
            start.arrive_and_wait();
            for (size_t i = 0; i < std::size(literals); i++)
                found[t][i] = QFString::createStaticWithConstCString(literals[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // For every literal, each thread's pointer must equal thread 0's, and that object must read
    // the literal's text.
    for (size_t i = 0; i < std::size(literals); i++) {
        for (int t = 1; t < kThreads; t++)
            EXPECT_EQ(found[t][i], found[0][i]) << literals[i];
        EXPECT_STREQ(found[0][i]->getCString(), literals[i]);
    }
}

TEST(QFStringLiterals, NewStaticAdoptsTheTextWithoutEnteringTheTable)
{
    static const char text[] = "QFNoteDidChangeNotification";
    // Adopting reads the caller's array in place, as the pointer check below shows, and gives one
    // reference owned by the test.
    QFString* adopted = QFString::newStaticWithConstCString(text);
    EXPECT_EQ(adopted->getCString(), text);
    EXPECT_EQ(adopted->getRetainCount(), 1);
    EXPECT_FALSE(adopted->isMutable());
    // The table makes its own object for the same address, so adoption and lookup never share an
    // entry.
    EXPECT_NE(adopted, QFString::createStaticWithConstCString(text));
    adopted->release(); // frees the object, never the adopted text
    EXPECT_STREQ(text, "QFNoteDidChangeNotification");
}

TEST(QFStringLiterals, SharedStringsHoldTheirTextAndAreMadeOnce)
{
    struct Case {
        QFString* (*get)();
        const char* text;
    };
    // Each row pairs a getter with its expected text; calling the getter twice must give the same
    // pointer.
    const Case cases[] = {
        { &QFString::getEmptyString, "" },
        { &QFString::getWhitespaceString, " \t\n\r" },
        { &QFString::getUppercaseLettersString, "ABCDEFGHIJKLMNOPQRSTUVWXYZ" },
        { &QFString::getLineSeparator, "\r\n" },
    };
    for (const Case& c : cases) {
        QFString* string = c.get();
        EXPECT_STREQ(string->getCString(), c.text);
        EXPECT_EQ(c.get(), string) << c.text;
        EXPECT_FALSE(string->isMutable());
    }
}

// Factories.

TEST(QFStringFactories, ResultsAreImmutableAndBelongToThePool)
{
    // The last factory takes a null source and still gives a new empty string, as the copy test
    // further down shows.
    const std::function<QFString*()> factories[] = {
        [] { return QFString::createWithCString("Lead"); },
        [] { return QFString::createWithBytesAndLength("Lead", 4); },
        [] { return QFString::createWithBytesLengthAndEncoding("Lead", 4, QFStringEncodingUTF8); },
        [] { return QFString::createWithCStringAndEncoding("Lead", QFStringEncodingISOLatin1); },
        [] { return QFString::createWithCharactersAndLength(u"Lead", 4); },
        [] { return QFString::createWithString(QFSTR("Lead")); },
        [] { return QFString::createWithString(nullptr); },
    };
    for (const auto& make : factories) {
        QFString* string;
        {
            QFAutoreleasePoolScope pool;
            string = QFRetain(make());
        }
        EXPECT_EQ(string->getRetainCount(), 1) << "the pool gave back its reference";
        EXPECT_FALSE(string->isMutable());
        string->release();
    }
}

TEST(QFStringFactories, BytesAreReadInTheirEncoding)
{
    struct Case {
        std::string bytes;
        QFStringEncoding encoding;
        std::u16string units;
    };
    // The "s" suffix keeps the bytes after the embedded 0 in the string's size, so the factory is
    // handed all five bytes and must stop at the zero itself.
    const Case cases[] = {
        { "\xDC" "ber", QFStringEncodingWindowsLatin1, u"\u00DCber" },
        { "Le\0ad"s, QFStringEncodingWindowsLatin1, u"Le" }, // 8-bit text ends at its first 0 byte
        { "\xC3\x9C" "ber", QFStringEncodingUTF8, u"\u00DCber" },
        { "\xC3\x9C" "ber", QFStringEncodingUndefined, u"\u00DCber" }, // no encoding given reads UTF-8
        { "\xE2\x82\xAC", QFStringEncodingUTF8, u"\u20AC" },
        { "\xC3", QFStringEncodingUTF8, u"" }, // rejected sequences append nothing
        { "\x80", QFStringEncodingWindowsLatin1, u"\u20AC" },
        { "", QFStringEncodingUTF8, u"" },
    };
    for (const Case& c : cases) {
        // The byte count comes from the std::string size, so embedded zeros are passed in rather
        // than cut off by strlen.
        QFString* string = QFString::createWithBytesLengthAndEncoding(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.encoding);
        EXPECT_EQ(unitsOf(string), c.units) << c.bytes;
    }
    // UTF-8 input is decoded to U+00DC, and getCString then writes that unit as the single
    // Windows-1252 byte 0xDC.
    EXPECT_STREQ(QFString::createWithCStringAndEncoding("\xC3\x9C", QFStringEncodingUTF8)->getCString(), "\xDC");
    // A length of 4 takes only the first four bytes of the longer C string.
    EXPECT_STREQ(QFString::createWithBytesAndLength("Lead Sheet", 4)->getCString(), "Lead");
}

TEST(QFStringFactories, ACopyKeepsTheSourceBuffers)
{
    // A copy keeps the kind of its source: an 8-bit source gives an 8-bit copy, a UTF-16 source a
    // UTF-16 copy.
    QFString* eightBit = QFString::createWithString(QFString::createWithCString("Lead"));
    EXPECT_FALSE(eightBit->hasUnicodeBuffer());
    QFString* wide = QFString::createWithString(utf16(u"\u4E2D\u20AC"));
    EXPECT_TRUE(wide->hasUnicodeBuffer());
    EXPECT_EQ(unitsOf(wide), u"\u4E2D\u20AC");
    // Unlike createWithCString(nullptr), a null source here yields a fresh empty object, not the
    // shared empty literal.
    QFString* empty = QFString::createWithString(nullptr);
    EXPECT_NE(empty, QFString::getEmptyString());
    EXPECT_EQ(empty->getLength(), 0);
}

TEST(QFStringFactories, MissingUnitsRaiseTheAssertion)
{
    // Null units with a nonzero count, and a negative count with valid units, must both raise.
    EXPECT_EQ(raisedExceptionName([] { QFString::createWithCharactersAndLength(nullptr, 3); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { QFString::createWithCharactersAndLength(u"Lead", -1); }), "QFAssertionException");
}

TEST(QFStringFactories, ImmutableStringOfAMutableOneIsACopy)
{
    QFString* literal = QFSTR("Lead");
    // An immutable string is its own immutable form; a mutable one gets a separate frozen copy
    // that later appends to the draft leave untouched.
    EXPECT_EQ(literal->getImmutableString(), literal);
    QFString* draft = mutableString("Lead");
    QFString* frozen = draft->getImmutableString();
    EXPECT_NE(frozen, draft);
    EXPECT_FALSE(frozen->isMutable());
    draft->appendCString(" Sheet");
    EXPECT_STREQ(frozen->getCString(), "Lead");
}

// The two buffers.

TEST(QFStringBuffers, UnitsReadAsWindows1252Text)
{
    struct Case {
        std::u16string units;
        const char* bytes; // from Python's cp1252 codec, 0x1A where it has no byte
    };
    // Each row gives units and the bytes getCString must return, one byte per unit; units with no
    // Windows-1252 byte come out as 0x1A.
    const Case cases[] = {
        { u"\u00DCber", "\xDC\x62\x65\x72" },
        { u"\u20AC", "\x80" },
        { u"\u2122\u0152\u00FF", "\x99\x8C\xFF" },
        { u"\u0100", "\x1A" },
        { u"A\u4E2DB", "A\x1A" "B" },
        { u"\xD834\xDD1E", "\x1A\x1A" }, // each unit of a pair is one character here
    };
    for (const Case& c : cases) {
        QFString* string = utf16(c.units);
        // Length counts UTF-16 units, so a surrogate pair counts as 2.
        EXPECT_EQ(string->getLength(), static_cast<int32_t>(c.units.size()));
        EXPECT_STREQ(string->getCString(), c.bytes);
        EXPECT_EQ(unitsOf(string), c.units) << "the 8-bit copy never replaces the UTF-16 content";
    }
}

TEST(QFStringBuffers, LengthCountsTheAuthoritativeBuffer)
{
    EXPECT_EQ(QFSTR("Lead")->getLength(), 4);
    EXPECT_EQ(QFString::getEmptyString()->getLength(), 0);
    QFString* blank = QFNew<QFString>(); // no text at all
    EXPECT_EQ(blank->getLength(), 0);
    EXPECT_STREQ(blank->getCString(), "");
    blank->release();
    // Four Windows-1252 bytes give four units, so the length is 4 even though U+00DC would take
    // two bytes in UTF-8.
    EXPECT_EQ(QFString::createWithCString("\xDC" "ber")->getLength(), 4);
    // A four-byte UTF-8 sequence decodes to a surrogate pair, so the length is 2 units, not 4
    // bytes or 1 character.
    EXPECT_EQ(QFString::createWithCStringAndEncoding("\xF0\x9D\x84\x9E", QFStringEncodingUTF8)->getLength(), 2);
}

TEST(QFStringBuffers, CharAtIndexReadsTheEightBitTextUpToItsTerminator)
{
    struct Case {
        QFString* string;
        int32_t index;
        unsigned char expected;
    };
    // An index equal to the length reads the terminator 0 rather than raising; a UTF-16 string is
    // read through its 8-bit text, so U+00DC gives 0xDC.
    const Case cases[] = {
        { QFSTR("Lead"), 0, 'L' },
        { QFSTR("Lead"), 3, 'd' },
        { QFSTR("Lead"), 4, 0 },
        { utf16(u"\u00DCber"), 0, 0xDC },
        { utf16(u"\u00DCber"), 4, 0 },
        { QFString::getEmptyString(), 0, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<unsigned char>(c.string->getCharAtIndex(c.index)), c.expected) << c.string->getCString() << " at " << c.index;
    // Only the lower bound raises for getCharAtIndex.
    EXPECT_EQ(raisedExceptionName([] { QFSTR("Lead")->getCharAtIndex(-1); }), "QFAssertionException");
}

TEST(QFStringBuffers, CharacterAtIndexChecksBothBounds)
{
    // The byte 0x80 is read as Windows-1252, so the stored unit is U+20AC.
    QFString* string = QFString::createWithCString("\x80");
    EXPECT_EQ(string->getCharacterAtIndex(0), u'\u20AC');
    // Unlike getCharAtIndex, index 1 on a one-unit string raises instead of reading a terminator.
    EXPECT_EQ(raisedExceptionName([&] { string->getCharacterAtIndex(1); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { string->getCharacterAtIndex(-1); }), "QFAssertionException");
}

TEST(QFStringBuffers, PascalStringHasALengthByteAndIsCutAt255)
{
    struct Case {
        std::string text;
        size_t written;
    };
    // Texts of 300 bytes are cut to 255 because the length byte cannot hold more; for example 300
    // 'b' gives out[0] = 255 and 255 bytes of 'b'.
    const Case cases[] = {
        { "Lead", 4 },
        { "", 0 },
        { std::string(255, 'a'), 255 },
        { std::string(300, 'b'), 255 },
    };
    for (const Case& c : cases) {
        unsigned char out[256]; // the room callers give; the sanitizer build catches a write past it
        // Filling with 0xEE marks every byte not written, so a stray terminator or overrun after
        // the text is visible.
        std::memset(out, 0xEE, sizeof out);
        QFString::createWithCString(c.text.c_str())->getPascalString(out);
        EXPECT_EQ(out[0], c.written);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), c.written), c.text.substr(0, c.written));
        // At 255 bytes the text fills the array, so there is no byte left to check.
        if (c.written < 255) {
            EXPECT_EQ(out[1 + c.written], 0xEE) << "nothing written after the text";
        }
    }
}

TEST(QFStringBuffers, NewBytesAreConvertedAndZeroTerminated)
{
    int32_t length = -1;
    // The count excludes the terminator: two bytes for U+00DC, three for "ber" and three for
    // U+20AC make 8.
    char* bytes = utf16(u"\u00DCber\u20AC")->newBytesWithEncoding(QFStringEncodingUTF8, &length);
    EXPECT_EQ(length, 8);
    EXPECT_STREQ(bytes, "\xC3\x9C" "ber" "\xE2\x82\xAC");
    QFFreeMemory(bytes);

    // The length pointer is left out here, and the returned block is still freed with QFFreeMemory
    // like the first.
    bytes = QFSTR("Lead")->newBytesWithEncoding(QFStringEncodingWindowsLatin1);
    EXPECT_STREQ(bytes, "Lead");
    QFFreeMemory(bytes);

    // Converting the empty string raises instead of returning an empty block.
    EXPECT_EQ(raisedExceptionName([] { QFString::getEmptyString()->newBytesWithEncoding(QFStringEncodingUTF8); }), "QFAssertionException");
}

TEST(QFStringBuffers, ConvertingAnEightBitStringLeavesItEightBit)
{
    // Literals are read by several threads: converting one must not give it a UTF-16 buffer.
    static const char text[] = "\xDC" "ber";
    QFString* literal = QFString::createStaticWithConstCString(text);
    char* bytes = literal->newBytesWithEncoding(QFStringEncodingUTF8);
    EXPECT_STREQ(bytes, "\xC3\x9C" "ber");
    QFFreeMemory(bytes);
    EXPECT_EQ(bytesOf(literal->getDataWithEncoding(QFStringEncodingUTF8)), "\xC3\x9C" "ber");
    // Unicode data is little-endian with two bytes per unit and no byte order mark, so 0xDC
    // becomes DC 00.
    EXPECT_EQ(bytesOf(literal->getDataWithEncoding(QFStringEncodingUnicode)), "\xDC\0b\0e\0r\0"s);
    EXPECT_FALSE(literal->hasUnicodeBuffer());
}

TEST(QFStringBuffers, AGrowingUtf16TextDoublesItsRoom)
{
    // Appending unit by unit moves the text only when its room is used up, so building a long
    // text costs time in proportion to its length.
    QFString* string = mutableCopy(utf16(u"\u4E2D"));
    // Moves are counted by comparing the units pointer before and after each append.
    const char16_t* units = string->getCharacters();
    int32_t moves = 0;
    for (int32_t i = 0; i < 4096; i++) {
        string->appendCharacters(u"\u20AC", 1);
        if (string->getCharacters() != units)
            moves++;
        units = string->getCharacters();
    }
    // Doubling room from one unit needs about 12 moves to hold 4097 units; 16 leaves slack for
    // other starting sizes while still ruling out a move per append.
    EXPECT_LE(moves, 16);
    EXPECT_EQ(string->getLength(), 4097);
    EXPECT_EQ(unitsOf(string), u"\u4E2D" + std::u16string(4096, u'\u20AC'));

    // A text that appends itself while it has room copies what it held before.
    QFString* twice = mutableCopy(utf16(u"\u4E2Dab"));
    // After this append the text has four units, so the two self-appends give 8 and then 16 units.
    twice->appendCharacters(u"c", 1);
    twice->appendString(twice);
    twice->appendString(twice);
    EXPECT_EQ(unitsOf(twice), u"\u4E2Dabc\u4E2Dabc\u4E2Dabc\u4E2Dabc");
    // After truncating to 2 units the next append must write at index 2, over the old third unit,
    // not after the former end.
    twice->truncateToLength(2);
    twice->appendCharacters(u"!", 1);
    EXPECT_EQ(unitsOf(twice), u"\u4E2Da!");
}

// Changing.

TEST(QFStringAppend, EightBitToEightBitStaysEightBit)
{
    QFString* string = mutableString("Lead");
    string->appendString(QFSTR(" Sheet"));
    string->appendCString("\xDC");
    // Only the first 3 bytes of "bers" are taken, so the result ends in "ber".
    string->appendCStringWithLength("bers", 3);
    EXPECT_FALSE(string->hasUnicodeBuffer());
    EXPECT_STREQ(string->getCString(), "Lead Sheet\xDC" "ber");
}

TEST(QFStringAppend, AUtf16StringMakesTheUtf16BufferTheContent)
{
    QFString* string = mutableString("Lead ");
    string->appendString(utf16(u"\u4E2D"));
    EXPECT_TRUE(string->hasUnicodeBuffer());
    EXPECT_EQ(unitsOf(string), u"Lead \u4E2D");
    // The CJK unit has no Windows-1252 byte, so the derived 8-bit text shows 0x1A there.
    EXPECT_STREQ(string->getCString(), "Lead \x1A");

    // The 8-bit copy made above is dropped by the next change, never left stale.
    string->appendCString("\x80");
    // The appended byte 0x80 is read as Windows-1252, so the units gain U+20AC while the 8-bit
    // text ends in 0x80.
    EXPECT_STREQ(string->getCString(), "Lead \x1A\x80");
    EXPECT_EQ(unitsOf(string), u"Lead \u4E2D\u20AC");
}

TEST(QFStringAppend, AnEightBitSourceIsNotGivenAUtf16Buffer)
{
    // Literal strings are shared by threads: appending one must leave it as it is.
    static const char text[] = "Sheet";
    QFString* literal = QFString::createStaticWithConstCString(text);
    QFString* string = mutableCopy(utf16(u"\u4E2D "));
    string->appendString(literal);
    EXPECT_EQ(unitsOf(string), u"\u4E2D Sheet");
    EXPECT_FALSE(literal->hasUnicodeBuffer());
}

TEST(QFStringAppend, AStringMayAppendItself)
{
    // Self-append is checked in each kind of buffer, and on a string with no text at all.
    QFString* eightBit = mutableString("Lead");
    eightBit->appendString(eightBit);
    EXPECT_STREQ(eightBit->getCString(), "LeadLead");

    QFString* wide = mutableCopy(utf16(u"\u4E2D!"));
    wide->appendString(wide);
    EXPECT_EQ(unitsOf(wide), u"\u4E2D!\u4E2D!");

    QFString* empty = QFAutorelease(QFNew<QFString>());
    empty->appendString(empty);
    EXPECT_EQ(empty->getLength(), 0);
}

TEST(QFStringAppend, NothingToAppendChangesNothing)
{
    QFString* string = mutableString("Lead");
    // Null and zero-length input are no-ops and keep the string 8-bit; only null units with a
    // count above zero, or a negative count, raise.
    string->appendString(nullptr);
    string->appendCString(nullptr);
    string->appendCharacters(u"x", 0);
    string->appendBytes("x", 0, QFStringEncodingUTF8);
    EXPECT_STREQ(string->getCString(), "Lead");
    EXPECT_FALSE(string->hasUnicodeBuffer());
    EXPECT_EQ(raisedExceptionName([&] { string->appendCharacters(nullptr, 2); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { string->appendBytes("x", -1, QFStringEncodingWindowsLatin1); }), "QFAssertionException");
}

TEST(QFStringAppend, BytesWhoseConversionRaisesLeaveNoMemoryBehind)
{
    // URL text ending in a "%" with one byte after it raises inside the conversion. The heap
    // count catches a lost block in the plain build; the sanitizer build's leak check at exit
    // catches it there, where the count is not kept.
    std::string text(8000, 'a');
    // The URL text is long enough that the conversion works with a sizeable buffer before it
    // raises at the end.
    text += "%4";
    QFString* string = mutableString("Lead");
    // mallinfo2().uordblks is the glibc count of bytes in use; 200 rounds of an 8 KB text each
    // losing a block of its size would add about 1.6 MB, far above the 64 KB allowed.
    const size_t before = mallinfo2().uordblks;
    for (int32_t i = 0; i < 200; i++) {
        QFAutoreleasePoolScope pool;
        EXPECT_EQ(raisedExceptionName([&] { string->appendBytes(text.data(), int32_t(text.size()), QFStringEncodingURL); }),
                  "QFAssertionException");
    }
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 64 * 1024) << "grew by " << after - before << " bytes";
    // A raised conversion leaves the earlier text in place.
    EXPECT_STREQ(string->getCString(), "Lead");
}

TEST(QFStringSet, SettersReplaceTheWholeContent)
{
    QFString* string = mutableCopy(utf16(u"\u4E2D"));
    // Setting C text makes the content 8-bit again and drops the UTF-16 buffer.
    string->setCString("Lead");
    EXPECT_FALSE(string->hasUnicodeBuffer());
    EXPECT_STREQ(string->getCString(), "Lead");

    // Only 5 of the 6 bytes are taken, so the text is "Sheet".
    string->setCStringWithLength("Sheets", 5);
    EXPECT_STREQ(string->getCString(), "Sheet");

    string->setCharacters(u"\u20ACx", 2);
    EXPECT_EQ(unitsOf(string), u"\u20ACx");

    string->setString(QFSTR("Bass"));
    EXPECT_STREQ(string->getCString(), "Bass");

    // Setting a string to itself keeps its text.
    string->setString(string);
    EXPECT_STREQ(string->getCString(), "Bass");

    // A null source empties the string instead of raising.
    string->setString(nullptr);
    EXPECT_EQ(string->getLength(), 0);
}

TEST(QFStringSet, CharacterAtIndexWritesAUnitAndRefreshesTheEightBitText)
{
    QFString* string = mutableString("Lead");
    // Writing a unit moves the content to UTF-16, and each write is reflected in the next
    // getCString, so no stale 8-bit text is read.
    string->setCharacterAtIndex(u'\u20AC', 0);
    EXPECT_TRUE(string->hasUnicodeBuffer());
    EXPECT_STREQ(string->getCString(), "\x80" "ead");
    string->setCharacterAtIndex(u'D', 3);
    EXPECT_STREQ(string->getCString(), "\x80" "eaD");
    // Index 4 equals the length and raises; setCharacterAtIndex cannot append.
    EXPECT_EQ(raisedExceptionName([&] { string->setCharacterAtIndex(u'x', 4); }), "QFAssertionException");
}

TEST(QFStringSet, ReplaceCharacterWorksInEitherBuffer)
{
    // replaceCharacter takes 8-bit characters and changes every occurrence; in a UTF-16 string
    // both the units and the later 8-bit text are changed.
    QFString* eightBit = mutableString("a/b/c");
    eightBit->replaceCharacter('/', '\\');
    EXPECT_STREQ(eightBit->getCString(), "a\\b\\c");

    QFString* wide = mutableCopy(utf16(u"a/\u20AC/c"));
    EXPECT_STREQ(wide->getCString(), "a/\x80/c");
    wide->replaceCharacter('/', '\\');
    EXPECT_EQ(unitsOf(wide), u"a\\\u20AC\\c");
    EXPECT_STREQ(wide->getCString(), "a\\\x80\\c");
}

TEST(QFStringSet, TruncateEndsTheTextAtTheLength)
{
    QFString* eightBit = mutableString("Lead Sheet");
    // Truncating an 8-bit string ends its text at the new length.
    eightBit->truncateToLength(4);
    EXPECT_STREQ(eightBit->getCString(), "Lead");

    QFString* wide = mutableCopy(utf16(u"\u20ACLead"));
    EXPECT_STREQ(wide->getCString(), "\x80Lead");
    wide->truncateToLength(2);
    EXPECT_EQ(wide->getLength(), 2);
    EXPECT_EQ(unitsOf(wide), u"\u20ACL");
    EXPECT_STREQ(wide->getCString(), "\x80L");

    wide->truncateToLength(0);
    EXPECT_EQ(wide->getLength(), 0);

    // A length equal to the current length raises, as does a negative one, so the new length must
    // be below the old; the text stays as it was.
    EXPECT_EQ(raisedExceptionName([&] { eightBit->truncateToLength(4); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { eightBit->truncateToLength(-1); }), "QFAssertionException");
    EXPECT_STREQ(eightBit->getCString(), "Lead");
}

TEST(QFStringSet, ReplaceCharactersInRange)
{
    struct Case {
        std::u16string text;
        int32_t location;
        int32_t length;
        const char16_t* replacement; // null: no replacement string
        std::u16string expected;
    };
    // A null replacement deletes the range; location equal to the length with count 0 appends.
    const Case cases[] = {
        { u"Lead Sheet", 0, 4, u"Bass", u"Bass Sheet" },
        { u"Lead Sheet", 4, 0, u"er", u"Leader Sheet" },
        { u"Lead Sheet", 4, 6, nullptr, u"Lead" },
        { u"Lead Sheet", 0, 5, u"", u"Sheet" },
        { u"Lead", 4, 0, u"s", u"Leads" },
        { u"Lead", 0, 4, nullptr, u"" },
        { u"Lead", 1, 2, u"\u4E2D", u"L\u4E2Dd" },
        { u"\u20AC\u4E2D\u00DC", 1, 1, u"x", u"\u20ACx\u00DC" },
    };
    for (const Case& c : cases) {
        for (bool wide : { false, true }) {
            // The same edit on the 8-bit form of the text (where it has one) and on the UTF-16 form.
            QFString* source = utf16(c.text);
            // The 8-bit run is skipped when the text does not survive a trip through getCString,
            // such as a text with U+4E2D, which would come back with 0x1A; the UTF-16 run still
            // covers it.
            if (!wide && unitsOf(QFString::createWithCString(source->getCString())) != c.text)
                continue;
            // The same edit runs on a mutable UTF-16 copy and on a mutable 8-bit string built from
            // the 8-bit text.
            QFString* string = wide ? mutableCopy(source) : mutableString(source->getCString());
            QFString* replacement = c.replacement ? utf16(c.replacement) : nullptr;
            string->replaceCharactersInRange(c.location, c.length, replacement);
            EXPECT_EQ(unitsOf(string), c.expected) << (wide ? "UTF-16 " : "8-bit ") << source->getCString() << " " << c.location << "+" << c.length;
        }
    }
}

TEST(QFStringSet, ARangePastTheEndRaisesTheAssertionAndChangesNothing)
{
    QFString* string = mutableString("Lead");
    // Each pair is location and count: the first ends past length 4, the second starts past it,
    // and the last two are negative.
    const std::pair<int32_t, int32_t> ranges[] = { { 3, 2 }, { 5, 0 }, { -1, 1 }, { 0, -1 } };
    for (const auto& [location, length] : ranges) {
        // Copies: clang before 16 cannot capture a structured binding in a lambda.
        const int32_t at = location, count = length;
        EXPECT_EQ(raisedExceptionName([&] { string->replaceCharactersInRange(at, count, QFSTR("x")); }), "QFAssertionException")
            << location << "+" << length;
        // After each raised range the text must still be unchanged.
        EXPECT_STREQ(string->getCString(), "Lead");
    }
}

TEST(QFStringSet, ChangingAnImmutableStringChangesNothing)
{
    // Every setter and appender is tried on immutable strings; none raises here and none may
    // change the text.
    const std::function<void(QFString*)> changes[] = {
        [](QFString* s) { s->appendCString("x"); },
        [](QFString* s) { s->appendCharacters(u"x", 1); },
        [](QFString* s) { s->appendBytes("x", 1, QFStringEncodingUTF8); },
        [](QFString* s) { s->appendString(QFSTR("x")); },
        [](QFString* s) { s->setString(QFSTR("x")); },
        [](QFString* s) { s->setCString("x"); },
        [](QFString* s) { s->setCStringWithLength("x", 1); },
        [](QFString* s) { s->setCharacterAtIndex(u'x', 0); },
        [](QFString* s) { s->truncateToLength(1); },
        [](QFString* s) { s->replaceCharactersInRange(0, 1, QFSTR("x")); },
    };
    // One 8-bit and one UTF-16 immutable string; the hash must also survive every call.
    for (QFString* string : { QFString::createWithCString("Lead"), utf16(u"\u4E2D\u20AC") }) {
        std::u16string before = unitsOf(string);
        uintptr_t hash = string->getHash();
        for (const auto& change : changes) {
            change(string);
            EXPECT_EQ(unitsOf(string), before);
        }
        EXPECT_EQ(string->getHash(), hash);
    }
}

TEST(QFStringSet, ReplaceCharacterAndSetCharactersAssertMutability)
{
    QFString* string = QFString::createWithCString("a/b");
    // Unlike the changes above, these two raise on an immutable string, and the text stays as it
    // was.
    EXPECT_EQ(raisedExceptionName([&] { string->replaceCharacter('/', '-'); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { string->setCharacters(u"x", 1); }), "QFAssertionException");
    EXPECT_STREQ(string->getCString(), "a/b");
}

// Fatal errors are reported once per process, so each report is checked in a fresh one.
TEST(QFStringDeathTest, ReportsTheFatalErrorsWithTheirText)
{
    struct Case {
        std::function<void()> action;
        const char* report;
    };
    // The second action reads index 0 of a copy of an empty new string and must give the exact
    // report text shown.
    const Case cases[] = {
        { [] { QFString::createWithCString("Lead")->appendCString("x"); }, "Cannot modify an immutable string Lead" },
        { [] { QFString::createWithString(QFAutorelease(QFNew<QFString>()))->getCharAtIndex(0); },
          "QFString::getCharAtIndex(). Index needs to be positive." },
    };
    for (const Case& c : cases) {
        // Each case runs in a child process; the hook stores the report, and the exit code is 0
        // only when the stored text matches exactly.
        EXPECT_EXIT(
            {
                QFSetFatalErrorHook(&recordFatalError);
                {
                    // Released before the exit, so the leak checker of the sanitizer build sees nothing left.
                    QFAutoreleasePoolScope pool;
                    c.action();
                }
                std::exit(std::strcmp(gFatalText, c.report) == 0 ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.report;
    }
}

// Root overrides.

TEST(QFStringDescription, LettersOnlyDescribeThemselvesEverythingElseIsQuoted)
{
    struct Case {
        QFString* string;
        const char* description;
    };
    // A string of ASCII letters only describes itself; anything else, including the empty string,
    // is wrapped in double quotes with inner quotes left as they are.
    const Case cases[] = {
        { QFString::createWithCString("LeadSheet"), "LeadSheet" },
        { QFString::createWithCString("Lead Sheet"), "\"Lead Sheet\"" },
        { QFString::createWithCString("Track2"), "\"Track2\"" },
        { QFString::createWithCString("a_b"), "\"a_b\"" },
        { QFString::createWithCString("say \"hi\""), "\"say \"hi\"\"" }, // nothing is escaped
        { QFString::createWithCString("\xDC" "ber"), "\"\xDC" "ber\"" }, // letters beyond ASCII are not letters here
        { utf16(u"\u00DCber"), "\"\xDC" "ber\"" },
        { utf16(u"Lead"), "Lead" },
        { QFString::getEmptyString(), "\"\"" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.string->getObjectDescription()->getCString(), c.description);

    QFString* letters = QFSTR("Lead");
    // A letters-only string returns itself as its description, not an equal copy.
    EXPECT_EQ(letters->getObjectDescription(), letters);
    EXPECT_EQ(unitsOf(utf16(u"\u4E2D")->getObjectDescription()), u"\"\u4E2D\"");
}

TEST(QFStringDescription, AStringOfASubclassIsQuotedLikeAnyOther)
{
    // A subclass instance follows the same quoting rule, and the letters-only case still returns
    // the object itself.
    QFString* quoted = subString("Lead Sheet");
    EXPECT_STREQ(quoted->getObjectDescription()->getCString(), "\"Lead Sheet\"");
    QFString* letters = subString("Lead");
    EXPECT_EQ(letters->getObjectDescription(), letters);
    // "%@" writes a string of another class as its description.
    EXPECT_STREQ(QFString::createWithFormat("<%@>", quoted)->getCString(), "<\"Lead Sheet\">");
}

TEST(QFStringHash, IsTheClassicMultiplyAndAddOverTheEightBitText)
{
    struct Case {
        QFString* string;
        uintptr_t hash; // h = h * 65599 + byte, computed independently in Python
    };
    // Each hash runs h = h * 65599 + byte over the Windows-1252 bytes. U+4E2D has no such byte, so
    // the one byte is 0x1A and h = 0 * 65599 + 0x1A = 0x1A; the empty string keeps h = 0.
    const Case cases[] = {
        { QFSTR("Lead"), 0x2232edc },
        { QFSTR("Lead Sheet"), 0x45781edb },
        { QFString::createWithCString("\xDC" "ber"), 0x2c826cd3 },
        { utf16(u"\u00DCber"), 0x2c826cd3 },
        { utf16(u"\u4E2D"), 0x1a }, // hashes its 0x1A stand-in
        { QFString::getEmptyString(), 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.string->getHash(), c.hash) << c.string->getCString();
}

TEST(QFStringHash, HashingAndComparingMakeNoEightBitCopy)
{
    QFString* wide = utf16(u"\u00DCber \u4E2D");
    QFString* other = utf16(u"\u00DCber \u4E2D");
    // The UTF-16 string hashes like the 8-bit text with 0x1A in place of U+4E2D, yet the two are
    // not equal, since equality compares the real text.
    EXPECT_EQ(wide->getHash(), QFString::createWithCString("\xDC" "ber \x1A")->getHash());
    EXPECT_TRUE(wide->isEqual(other));
    EXPECT_FALSE(wide->isEqual(QFString::createWithCString("\xDC" "ber \x1A")));
    EXPECT_FALSE(hasEightBitCopy(wide));
    EXPECT_FALSE(hasEightBitCopy(other));

    // Longer than a piece of the conversion, and the same hash once the copy exists.
    QFString* mutableWide = mutableCopy(utf16(std::u16string(700, u'\u20AC') + u"x"));
    uintptr_t hash = mutableWide->getHash();
    EXPECT_FALSE(hasEightBitCopy(mutableWide));
    // getCString makes the 8-bit copy; the hash taken afterwards must not change.
    mutableWide->getCString();
    EXPECT_EQ(mutableWide->getHash(), hash);
    EXPECT_EQ(hash, QFString::createWithCString((std::string(700, '\x80') + "x").c_str())->getHash());
}

TEST(QFStringHash, AMutableStringHashesItsCurrentText)
{
    QFString* string = mutableString("Lead");
    uintptr_t before = string->getHash();
    // A mutable string recomputes its hash after each change, so it equals a fresh string with the
    // same text.
    string->appendCString(" Sheet");
    EXPECT_NE(string->getHash(), before);
    EXPECT_EQ(string->getHash(), QFSTR("Lead Sheet")->getHash());
}

TEST(QFStringHash, AnImmutableStringHashesOnce)
{
    // A string that adopts a text reads it in place, so the only way to see the cached value is
    // to change the text under it after the first hash.
    char text[] = "Lead";
    QFString* string = QFString::newStaticWithConstCString(text);
    uintptr_t first = string->getHash();
    // The text is changed under the adopted string: getCString sees the new text while the hash
    // stays the first one.
    text[0] = 'R';
    EXPECT_EQ(string->getHash(), first);
    EXPECT_STREQ(string->getCString(), "Read");
    string->release();
}

TEST(QFStringEquality, ComparesTextAcrossBuffers)
{
    struct Case {
        QFString* a;
        QFObject* b;
        bool equal;
    };
    QFString* literal = QFSTR("Lead");
    // Rows with 0x1A and U+0100 share a hash but differ in text, so they test that equality looks
    // past the hash.
    const Case cases[] = {
        { literal, literal, true },
        { literal, QFString::createWithCString("Lead"), true },
        { literal, mutableString("Lead"), true },
        { literal, QFString::createWithCString("Lea"), false },
        { literal, utf16(u"Lead"), true },
        { QFString::createWithCString("\xDC" "ber"), utf16(u"\u00DCber"), true },
        { utf16(u"\u00DCber"), QFString::createWithCString("\xDC" "ber"), true },
        { utf16(u"\u0100"), QFString::createWithCString("\x1A"), false }, // same hash, other text
        { QFString::createWithCString("\x1A"), utf16(u"\u0100"), false },
        { utf16(u"\u0100"), utf16(u"\u0101"), false }, // both hash as 0x1A
        { QFString::getEmptyString(), QFAutorelease(QFNew<QFString>()), true },
        { literal, nullptr, false },
        { literal, QFNull::getNull(), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a->isEqual(c.b), c.equal) << c.a->getCString();
}

TEST(QFStringEquality, ComparingDoesNotGiveAnEightBitStringAUtf16Buffer)
{
    static const char text[] = "Sheet";
    QFString* literal = QFString::createStaticWithConstCString(text);
    // Comparing against UTF-16 strings, equal or not, must leave the literal without a UTF-16
    // buffer.
    EXPECT_TRUE(literal->isEqual(utf16(u"Sheet")));
    EXPECT_FALSE(literal->isEqual(utf16(u"Shee\u20AC")));
    EXPECT_FALSE(literal->hasUnicodeBuffer());
}

TEST(QFStringEquality, LongTextsCompareWhole)
{
    // Longer than any piece the comparison converts at a time, differing only at the end.
    std::string text(1000, 'a');
    std::u16string units(1000, u'a');
    QFString* eightBit = QFString::createWithCString(text.c_str());
    EXPECT_TRUE(eightBit->isEqual(utf16(units)));
    // The same last character is changed in both: 0xE1 in Windows-1252 is U+00E1, so the new 8-bit
    // string equals the new units.
    units.back() = u'\u00E1';
    text.back() = '\xE1';
    EXPECT_FALSE(eightBit->isEqual(utf16(units)));
    EXPECT_TRUE(QFString::createWithCString(text.c_str())->isEqual(utf16(units)));
}

TEST(QFStringClass, IsRegisteredAsAKindOfObject)
{
    // Literal and created strings share one class description, which names QFString and counts as
    // a kind of QFObject.
    QFClassDescription* description = QFSTR("Lead")->getClassDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(QFString::createWithCString("x")->getClassDescription(), description);
    EXPECT_TRUE(QFSTR("Lead")->isKindOfClassWithName(QFSTR("QFObject")));
    EXPECT_TRUE(QFSTR("Lead")->isMemberOfClassWithName(QFSTR("QFString")));
}

// Text from data and files.

TEST(QFStringData, DataIsReadByItsByteOrderMarkElseInTheEncodingGiven)
{
    struct Case {
        std::string bytes;
        QFStringEncoding encoding;
        std::u16string text;
    };
    // A byte order mark decides UTF-16 even when another encoding is given; without a mark the
    // given encoding applies, and no encoding reads UTF-8.
    const Case cases[] = {
        { "\xFF\xFE" "A\0"s, QFStringEncodingUndefined, u"A" },
        { "\xFE\xFF\0" "A"s, QFStringEncodingUndefined, u"A" },
        { "\xFF\xFE" "A\0"s, QFStringEncodingWindowsLatin1, u"A" }, // a mark wins over the encoding
        { "\xFF\xFE\x2D\x4E\xAC\x20"s, QFStringEncodingUTF8, u"\u4E2D\u20AC" },
        { "\xFF\xFE", QFStringEncodingUndefined, u"" },
        { "\xC3\x9C" "ber", QFStringEncodingUndefined, u"\u00DCber" },
        { "\xC3", QFStringEncodingUndefined, u"" }, // ill-formed UTF-8 gives no text
        { "\xEF\xBB\xBF" "A", QFStringEncodingUndefined, u"\uFEFF" "A" }, // no UTF-8 mark is looked for
        { "\xDC" "ber", QFStringEncodingWindowsLatin1, u"\u00DCber" },
        { "A\0B\0"s, QFStringEncodingUnicode, u"AB" },
        { "A\0B"s, QFStringEncodingUnicode, u"A" }, // an odd last byte is no unit
        { "\xFF\xFE" "A"s, QFStringEncodingUnicode, u"" }, // odd length: no mark found, but the first unit is skipped
        { "\xFE\xFF" "A"s, QFStringEncodingUnicode, u"" },
        { "A", QFStringEncodingUnicode, u"" },
        { "", QFStringEncodingUndefined, u"" },
    };
    for (const Case& c : cases) {
        QFString* string = nullptr;
        // Each read is wrapped in capturedLog so the test can require that no case logs anything.
        std::string log = capturedLog([&] { string = QFString::createWithDataAndEncoding(dataWith(c.bytes), c.encoding); });
        EXPECT_EQ(unitsOf(string), c.text) << c.bytes;
        EXPECT_FALSE(string->isMutable());
        EXPECT_EQ(log, "") << c.bytes;
    }
    // Null data gives an empty string instead of raising.
    EXPECT_EQ(QFString::createWithDataAndEncoding(nullptr, QFStringEncodingUTF8)->getLength(), 0);
}

TEST(QFStringData, BigEndianDataIsSwappedInPlace)
{
    // Little-endian data with its mark is read without touching the caller's bytes.
    QFData* littleEndian = dataWith("\xFF\xFE" "A\0"s);
    QFString::createWithDataAndEncoding(littleEndian, QFStringEncodingUndefined);
    EXPECT_EQ(bytesOf(littleEndian), "\xFF\xFE" "A\0"s) << "left as it was";

    QFData* bigEndian = dataWith("\xFE\xFF\0" "A\x4E\x2D"s);
    EXPECT_EQ(unitsOf(QFString::createWithDataAndEncoding(bigEndian, QFStringEncodingUndefined)), u"A\u4E2D");
    // Big-endian data is swapped in the caller's buffer, mark included, so reading the same data
    // again takes the little-endian path and gives the same text.
    EXPECT_EQ(bytesOf(bigEndian), "\xFF\xFE" "A\0\x2D\x4E"s) << "the caller's data now holds the little-endian form";
    EXPECT_EQ(unitsOf(QFString::createWithDataAndEncoding(bigEndian, QFStringEncodingUndefined)), u"A\u4E2D");
}

TEST(QFStringData, TextBecomesDataInTheEncodingGiven)
{
    struct Case {
        QFString* string;
        QFStringEncoding encoding;
        std::string bytes; // without the terminator
        std::string terminator;
    };
    // The terminator is one 0 byte, two for Unicode, except the empty text, which gets one in
    // every encoding. In URL text a space becomes "+" and bytes outside plain letters are written
    // as "%" and two hex digits.
    const Case cases[] = {
        { QFSTR("Lead"), QFStringEncodingWindowsLatin1, "Lead", "\0"s },
        { QFString::createWithCString("\xDC" "ber"), QFStringEncodingWindowsLatin1, "\xDC" "ber", "\0"s },
        { utf16(u"\u00DC\u20AC\u4E2D"), QFStringEncodingWindowsLatin1, "\xDC\x80\x1A", "\0"s },
        { utf16(u"\u00DCber\u20AC"), QFStringEncodingUTF8, "\xC3\x9C" "ber\xE2\x82\xAC", "\0"s },
        { QFSTR("Lead"), QFStringEncodingUTF8, "Lead", "\0"s },
        { utf16(u"A\u4E2D"), QFStringEncodingUnicode, "A\0\x2D\x4E"s, "\0\0"s }, // little-endian, no mark
        { QFString::createWithCString("\x80"), QFStringEncodingUnicode, "\xAC\x20", "\0\0"s },
        { utf16(u"a b\u00E9"), QFStringEncodingURL, "a+b%E9", "\0"s },
        { QFSTR("a"), QFStringEncodingURL, "a", "\0"s },
        { utf16(u"/\u20AC"), QFStringEncodingURL, "%2F%1A", "\0"s },
        { utf16(u"\u00E9"), QFStringEncodingASCII, "\x1A", "\0"s },
        { QFString::getEmptyString(), QFStringEncodingWindowsLatin1, "", "\0"s },
        { utf16(u""), QFStringEncodingUTF8, "", "\0"s },
        { QFString::getEmptyString(), QFStringEncodingUnicode, "", "\0"s }, // the empty text always ends in one 0 byte
    };
    for (const Case& c : cases) {
        QFData* data = nullptr;
        QFData* terminated = nullptr;
        // Logged output is captured and dropped; only the returned data is compared.
        capturedLog([&] {
            data = c.string->getDataWithEncoding(c.encoding);
            terminated = c.string->getZeroTerminatedDataWithEncoding(c.encoding);
        });
        EXPECT_EQ(bytesOf(data), c.bytes) << c.string->getCString() << " in " << c.encoding;
        EXPECT_EQ(bytesOf(terminated), c.bytes + c.terminator) << c.string->getCString() << " in " << c.encoding;
    }
}

TEST(QFStringData, UnicodeDataReadsBackAsTheSameText)
{
    QFString* text = utf16(u"\u4E2D \u20AC \xD834\xDD1E");
    // Unicode data has no mark, so one is put in front to make the read with no encoding take
    // UTF-16.
    QFData* data = dataWith("\xFF\xFE"s + bytesOf(text->getDataWithEncoding(QFStringEncodingUnicode)));
    EXPECT_TRUE(QFString::createWithDataAndEncoding(data, QFStringEncodingUndefined)->isEqual(text));
    EXPECT_TRUE(QFString::createWithDataAndEncoding(text->getDataWithEncoding(QFStringEncodingUTF8), QFStringEncodingUndefined)->isEqual(text));
}

class QFStringFileTest : public testing::Test {
protected:
    // Builds a file path inside the scratch folder from the name, as a POSIX path string.
    QFFilePath* path(const std::string& name) { return QFFilePath::createWithPosixPath(QFString::createWithCString((folder / name).c_str())); }
    std::string contentOf(const std::string& name)
    {
        std::ifstream file(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Writes raw bytes so a test can plant a file, such as a longer earlier text or UTF-16 with a
    // mark.
    void write(const std::string& name, const std::string& bytes) { std::ofstream(folder / name, std::ios::binary) << bytes; }
    QFScratchFolder folder;
};

TEST_F(QFStringFileTest, TextIsWrittenAndReadBack)
{
    // The file first holds a longer text, so reading back exactly "Über" shows the write replaced
    // the whole file.
    write("latin1.txt", "an older and longer text");
    EXPECT_TRUE(QFString::createWithCString("\xDC" "ber")->writeToFile(path("latin1.txt")));
    EXPECT_EQ(contentOf("latin1.txt"), "\xDC" "ber");
    // The folder must hold only the one file after the write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no backup or temporary file is left";

    QFString* text = utf16(u"\u00DCber \u4E2D");
    EXPECT_TRUE(text->writeToFileWithEncoding(path("utf8.txt"), QFStringEncodingUTF8));
    EXPECT_EQ(contentOf("utf8.txt"), "\xC3\x9C" "ber \xE4\xB8\xAD");
    // No encoding is given, so the UTF-8 file is read back as UTF-8 and equals the original text.
    QFString* read = QFString::createWithContentsOfFile(path("utf8.txt"));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isEqual(text));
    EXPECT_FALSE(read->isMutable());

    // A big-endian mark with units 4E2D and 0021 reads as U+4E2D followed by "!".
    write("utf16be.txt", "\xFE\xFF\x4E\x2D\0!"s);
    EXPECT_EQ(unitsOf(QFString::createWithContentsOfFile(path("utf16be.txt"))), u"\u4E2D!");

    // initWithContentsOfFile returns the object holding QFNew's reference, so the test releases
    // it.
    QFString* string = QFNew<QFString>()->initWithContentsOfFile(path("latin1.txt"), QFStringEncodingWindowsLatin1);
    ASSERT_NE(string, nullptr);
    EXPECT_STREQ(string->getCString(), "\xDC" "ber");
    string->release();
}

TEST_F(QFStringFileTest, AFileThatCannotBeReadGivesNull)
{
    // Reading a missing file gives null from both entry points, and writing into folders that do
    // not exist returns false; their log output is captured.
    capturedLog([&] {
        EXPECT_EQ(QFString::createWithContentsOfFile(path("missing.txt")), nullptr);
        // The new string is released: the leak checker of the sanitizer build sees it otherwise.
        EXPECT_EQ(QFNew<QFString>()->initWithContentsOfFile(path("missing.txt"), QFStringEncodingUTF8), nullptr);
        EXPECT_FALSE(QFSTR("Lead")->writeToFile(path("no/such/folder/file.txt")));
    });
    // Null paths raise instead of returning null or false.
    EXPECT_EQ(raisedExceptionName([] { QFString::createWithContentsOfFile(nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { QFNew<QFString>()->initWithContentsOfFile(nullptr, QFStringEncodingUTF8); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { QFSTR("Lead")->writeToFile(nullptr); }), "QFAssertionException");
}

} // namespace FENNIC_TEST_UNIT
