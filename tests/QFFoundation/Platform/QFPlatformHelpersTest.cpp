/*
 * Exercises the platform helpers that turn QFString text into UTF-8 system names, open files under
 * those names, keep the process's main window handle, strip text before number parsing and read
 * integer fields from a QFScanner. Most tests are tables: each row is fed through one helper, its
 * output is compared with the expected bytes or number, and the row's label is streamed into any
 * failure message.
 */
#include "QFFoundation/Platform/QFPlatformHelpers.h"

#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFScanner.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace FENNIC_TEST_UNIT {

namespace {

TEST(QFPlatformHelpers, SystemCallsTakeTheWideCharacterForm)
{
    EXPECT_TRUE(QFIsWindowsNT());
    EXPECT_TRUE(QFIsWindowsNT());
}

TEST(QFPlatformHelpers, TheMainWindowHandleIsKeptForTheProcess)
{
    void* previous = QFGetMainWindowHandle();
    int window = 0;
    QFSetMainWindowHandle(&window);
    EXPECT_EQ(QFGetMainWindowHandle(), &window);
    // Restoring the earlier handle leaves the process-wide value as the other tests expect to find
    // it.
    QFSetMainWindowHandle(previous);
}

struct NameCase {
    const char* name;
    QFString* string;
    const char* utf8;
};

TEST(QFPlatformHelpers, NamesCrossToTheSystemAsUTF8OfTheWholeText)
{
    // The length passed below is std::size minus one, so the literal's terminating zero is not
    // part of the text.
    static const char16_t kWide[] = u"\u00DCbung \u266A \U0001F3B9.fenp";
    const NameCase cases[] = {
        { "ASCII", QFSTR("take.wav"), "take.wav" },
        { "8-bit text converts by character", QFString::createWithCString("caf\xE9 \x80.txt"), "caf\xC3\xA9 \xE2\x82\xAC.txt" },
        { "UTF-16 text", QFString::createWithCharactersAndLength(kWide, static_cast<int32_t>(std::size(kWide) - 1)),
          "\xC3\x9C" "bung \xE2\x99\xAA \xF0\x9F\x8E\xB9.fenp" },
        { "empty", QFString::getEmptyString(), "" },
    };
    for (const NameCase& c : cases) {
        // Starting from "stale" shows that the output is replaced, not appended to: the empty row
        // must come back as "", not as "stale".
        std::string name = "stale";
        EXPECT_TRUE(QFGetSystemName(c.string, &name)) << c.name;
        EXPECT_EQ(name, c.utf8) << c.name;
    }
}

TEST(QFPlatformHelpers, ReadingANameLeavesAnEightBitStringWithoutAUnicodeBuffer)
{
    // The test checks that the name is made from the 8-bit characters directly, so reading it
    // leaves no Unicode buffer attached to the string.
    QFString* literal = QFSTR("shared literal name");
    std::string name;
    EXPECT_TRUE(QFGetSystemName(literal, &name));
    EXPECT_FALSE(literal->hasUnicodeBuffer());
}

TEST(QFPlatformHelpers, ATextWithAZeroCharacterOrNoTextIsNoName)
{
    // Passing the length 3 keeps the zero inside the text rather than ending it there, and a name
    // holding such a character is refused with EINVAL.
    static const char16_t kHidden[] = { u'a', u'\0', u'b' };
    std::string name;
    errno = 0;
    EXPECT_FALSE(QFGetSystemName(QFString::createWithCharactersAndLength(kHidden, 3), &name));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(QFGetSystemName(nullptr, &name));
    EXPECT_EQ(QFOpenFile(nullptr, QFFileModeReading), QFPlatformInvalidFileHandle);
}

TEST(QFPlatformHelpers, OpenFileCreatesTheFileUnderItsUTF8Name)
{
    QFScratchFolder folder;
    QFString* path = QFString::createWithCString((folder.path() + "/caf\xE9.txt").c_str());
    QFPlatformFileHandle file = QFOpenFile(path, QFFileModeWriting);
    ASSERT_NE(file, QFPlatformInvalidFileHandle);
    QFPlatformCloseFile(file);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "caf\xC3\xA9.txt" });

    errno = 0;
    // A mode value the helper does not accept yields no handle and sets errno to EINVAL.
    EXPECT_EQ(QFOpenFile(path, 80), QFPlatformInvalidFileHandle) << "sharing 5 is refused";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(QFOpenFile(QFString::createWithCString((folder.path() + "/missing").c_str()), QFFileModeReading), QFPlatformInvalidFileHandle);
    EXPECT_EQ(errno, ENOENT);
}

struct StripCase {
    const char* text;
    const char* characters;
    const char* stripped;
};

TEST(QFPlatformHelpers, StrippingForParsingDropsBlanksGivenCharactersAndLeadingZeros)
{
    // Blanks and the given characters go first, then zeros that lead a digit run before a nonzero
    // digit. So "10:05:00" with ":" becomes "100500", because the 0 of "05" now follows "10",
    // while "01.02.1999" without "." loses both leading zeros. A run of zeros alone, as in "000"
    // or the final "0" of "a007b0", stays.
    const StripCase cases[] = {
        { " 007 ", nullptr, "7" },
        { "\t12/03/2004\r\n", "/", "12032004" },
        { "\t12/ 3/2004", "/", "1232004" },
        { "01.02.1999", nullptr, "1.2.1999" },
        { "100 200", nullptr, "100200" },
        { "0", nullptr, "0" },
        { "000", nullptr, "000" },
        { "00a", nullptr, "00a" },
        { "a007b0", nullptr, "a7b0" },
        { "10:05:00", ":", "100500" },
        { "0 0 7", nullptr, "7" },
        { "", nullptr, "" },
    };
    for (const StripCase& c : cases) {
        // A null set of characters means only blanks and zeros are stripped.
        QFString* characters = c.characters ? QFString::createWithCString(c.characters) : nullptr;
        QFString* result = QFStringStrippedForParsing(QFString::createWithCString(c.text), characters);
        ASSERT_NE(result, nullptr) << c.text;
        EXPECT_STREQ(result->getCString(), c.stripped) << '"' << c.text << '"';
    }
    EXPECT_EQ(raisedExceptionName([] { QFStringStrippedForParsing(nullptr, nullptr); }), "QFAssertionException");
}

TEST(QFPlatformHelpers, DateFieldsAreReadUpToTheDelimiterElseByWidth)
{
    QFScanner* scanner = QFScanner::createWithString(QFSTR("12/05/2004"));
    EXPECT_EQ(QFScanIntField(scanner, QFSTR("/"), 2), 12);
    EXPECT_EQ(scanner->getScanLocation(), 2) << "the delimiter stays for the caller";

    scanner = QFScanner::createWithString(QFSTR("0512"));
    // "0512" holds no "/", so width 2 reads "05" as 5 and the next field reads 12. An empty
    // remainder, or a null scanner, returns 2147483647 instead of a number.
    EXPECT_EQ(QFScanIntField(scanner, QFSTR("/"), 2), 5) << "no delimiter: two characters";
    EXPECT_EQ(QFScanIntField(scanner, nullptr, 2), 12);
    EXPECT_EQ(QFScanIntField(scanner, nullptr, 2), 2147483647) << "nothing left";

    scanner = QFScanner::createWithString(QFSTR("7"));
    EXPECT_EQ(QFScanIntField(scanner, nullptr, 4), 7) << "fewer characters than asked for";
    EXPECT_EQ(QFScanIntField(nullptr, QFSTR("/"), 2), 2147483647);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
