/*
 * Tests QFScanner, which reads numbers and pieces of text from a QFString at a scan location and
 * moves that location past what it reads. Number scans first pass over the skip set. Table cases
 * fix each value and where the location ends. Two randomized checks compare scanInt with exact
 * clamped arithmetic and scanDouble with strtod_l in the C locale. Text scans cover targets,
 * delimiter lists, character sets and counts. Later tests cover out-of-range locations, replaced
 * or growing strings, literals and class registration. In the cases checked, a failed scan leaves
 * both the out value and the location untouched.
 */
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFScanner.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <random>
#include <string>
#include <string_view>

namespace FENNIC_TEST_UNIT {

namespace {

QFScanner* scannerOver(const char* text)
{
    return QFScanner::createWithString(QFString::createWithCString(text));
}

QFString* utf16(std::u16string_view units)
{
    return QFString::createWithCharactersAndLength(units.data(), static_cast<int32_t>(units.size()));
}

std::string text(QFString* string)
{
    return string ? string->getCString() : "(null)";
}

} // namespace

// Numbers.

TEST(QFScannerNumbers, IntsSaturateAtThe32BitBounds)
{
    struct Case {
        const char* text;
        bool scans;
        int32_t value;
        int32_t location; // after the scan
    };
    // The location counts skipped whitespace and every digit read, even digits past the 32-bit
    // range: "99999999999" ends at 11 with the value held at INT32_MAX. A lone sign, or a sign
    // followed by a space, fails and leaves the location at 0.
    const Case cases[] = {
        { "+12abc", true, 12, 3 },
        { "-", false, 0, 0 },
        { "+", false, 0, 0 },
        { "- 5", false, 0, 0 },
        { "abc", false, 0, 0 },
        { "", false, 0, 0 },
        { "  \t\r\n42 ", true, 42, 7 },
        { "007", true, 7, 3 },
        { "2147483647", true, 2147483647, 10 },
        { "2147483648", true, 2147483647, 10 },
        { "-2147483648", true, -2147483647 - 1, 11 },
        { "-2147483649", true, -2147483647 - 1, 11 },
        { "99999999999", true, 2147483647, 11 },
        { "-99999999999", true, -2147483647 - 1, 12 },
        { "4294967296", true, 2147483647, 10 },
        { "00000000000000000000012", true, 12, 23 },
    };
    for (const Case& c : cases) {
        QFScanner* scanner = scannerOver(c.text);
        // -7 is a sentinel: a failed scan must not write the out value.
        int32_t value = -7;
        EXPECT_EQ(scanner->scanInt(&value), c.scans) << c.text;
        if (c.scans)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, -7) << c.text;
        EXPECT_EQ(scanner->getScanLocation(), c.location) << c.text;
    }
}

TEST(QFScannerNumbers, IntsAgreeWithExactArithmeticClampedToTheRange)
{
    std::mt19937 random(5);
    for (int32_t round = 0; round < 5000; round++) {
        std::string digits;
        for (uint32_t n = 1 + random() % 22; n > 0; n--)
            digits.push_back(static_cast<char>('0' + random() % 10));
        bool negative = random() % 2;
        std::string input = negative ? "-" : "";
        input += digits + "x";
        // Exact value, clamped: more than ten significant digits is always out of range.
        size_t firstSignificant = digits.find_first_not_of('0');
        std::string significant = firstSignificant == std::string::npos ? "0" : digits.substr(firstSignificant);
        int64_t exact = significant.size() > 10 ? INT64_MAX : std::stoll(significant);
        int64_t expected = negative ? std::max<int64_t>(-exact, INT32_MIN) : std::min<int64_t>(exact, INT32_MAX);

        int32_t value = 0;
        QFScanner* scanner = scannerOver(input.c_str());
        ASSERT_TRUE(scanner->scanInt(&value)) << input;
        EXPECT_EQ(value, expected) << input;
        // The trailing "x" must be where the scan stops, so the sign and every digit, however
        // many, are consumed.
        EXPECT_EQ(scanner->getScanLocation(), static_cast<int32_t>(input.size()) - 1) << input;
    }
}

TEST(QFScannerNumbers, HexAndOctalReadAtMostTheDigitsAsked)
{
    struct Case {
        const char* text;
        int32_t base;
        int32_t maximumDigits;
        bool scans;
        uint32_t value;
        int32_t location;
    };
    // Neither base takes a sign or a prefix. In base 8, "78" stops at the 8 with value 7.
    // "37777777777" is eleven octal digits, 2 bits from the 3 and 30 from the sevens, which fill
    // 32 bits exactly.
    const Case cases[] = {
        { "ff", 16, 8, true, 0xFF, 2 },
        { " 1aB2z", 16, 8, true, 0x1AB2, 5 },
        { "FFFFFFFF", 16, 8, true, 0xFFFFFFFF, 8 }, // every 32-bit value reads whole
        { "123456789", 16, 9, true, 0x12345678, 9 }, // a ninth digit is read but not kept
        { "fff", 16, 2, true, 0xFF, 2 },
        { "fff", 16, 0, true, 0xF, 1 }, // at least one digit is read
        { "0x10", 16, 8, true, 0x0, 1 }, // no prefix: the x ends the number
        { "-1", 16, 8, false, 0, 0 },
        { "g", 16, 8, false, 0, 0 },
        { "777", 8, 8, true, 0777, 3 },
        { "37777777777", 8, 11, true, 0xFFFFFFFF, 11 },
        { "78", 8, 8, true, 7, 1 },
        { "8", 8, 8, false, 0, 0 },
    };
    for (const Case& c : cases) {
        QFScanner* scanner = scannerOver(c.text);
        uint32_t value = 0;
        bool scans = c.base == 16 ? scanner->scanHexInt(&value, c.maximumDigits) : scanner->scanOctalInt(&value, c.maximumDigits);
        EXPECT_EQ(scans, c.scans) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(scanner->getScanLocation(), c.location) << c.text;
    }
}

TEST(QFScannerNumbers, DoublesReadDecimalNumbersWithAnExponent)
{
    struct Case {
        const char* text;
        bool scans;
        double value;
        int32_t location;
    };
    // A failed number leaves the location at 0 even when digits came first, as "2e" does.
    // Exponents beyond the double range saturate to infinity or 0 instead of failing, and a huge
    // exponent on zero still gives 0. Long digit runs round as strtod would.
    const Case cases[] = {
        { ".5", true, 0.5, 2 },
        { "1.5e3", true, 1500.0, 5 },
        { "1.5E-3x", true, 0.0015, 6 },
        { "2e", false, 0.0, 0 }, // an exponent without digits fails the whole number
        { "2ex", false, 0.0, 0 },
        { "1.2.3", true, 1.2, 3 },
        { "-0.25", true, -0.25, 5 },
        { "+7.", true, 7.0, 3 },
        { " \t3", true, 3.0, 3 },
        { "0.3", true, 0.3, 3 }, // rounded once, as the decimal text says
        { "1e 2", true, 100.0, 4 }, // the exponent skips as scanInt does
        { ".", false, 0.0, 0 },
        { "-.", false, 0.0, 0 },
        { "e5", false, 0.0, 0 },
        { "1e400", true, std::numeric_limits<double>::infinity(), 5 },
        { "-1e400", true, -std::numeric_limits<double>::infinity(), 6 },
        { "1e-400", true, 0.0, 6 },
        { "0e99999999999", true, 0.0, 13 },
        { "123456789012345678901234567890", true, 1.2345678901234568e29, 30 },
    };
    for (const Case& c : cases) {
        QFScanner* scanner = scannerOver(c.text);
        double value = -7.0;
        EXPECT_EQ(scanner->scanDouble(&value), c.scans) << c.text;
        EXPECT_EQ(value, c.scans ? c.value : -7.0) << c.text;
        EXPECT_EQ(scanner->getScanLocation(), c.location) << c.text;
    }
}

TEST(QFScannerNumbers, DoublesAgreeWithTheCLibraryInTheCLocale)
{
    // A C locale object gives a reference that does not depend on the process locale's decimal
    // point.
    locale_t c = newlocale(LC_ALL_MASK, "C", locale_t());
    ASSERT_NE(c, locale_t());
    std::mt19937 random(11);
    auto digits = [&](uint32_t maximum) {
        std::string d;
        for (uint32_t n = random() % (maximum + 1); n > 0; n--)
            d.push_back(static_cast<char>('0' + random() % 10));
        return d;
    };
    for (int32_t round = 0; round < 5000; round++) {
        std::string whole = digits(20);
        std::string fraction = digits(20);
        // A bare "." is left out, since it carries no digit. Up to twenty digits on each side and
        // exponents from -400 to 400 reach past the double range at both ends, so rounding,
        // underflow and overflow all get compared.
        if (whole.empty() && fraction.empty())
            continue;
        std::string number = random() % 2 ? "-" : "";
        number += whole + "." + fraction;
        if (random() % 2)
            number += 'e' + std::to_string(static_cast<int32_t>(random() % 801) - 400);
        double expected = strtod_l(number.c_str(), nullptr, c);
        double value = 0.0;
        ASSERT_TRUE(scannerOver(number.c_str())->scanDouble(&value)) << number;
        EXPECT_EQ(value, expected) << number;
    }
    freelocale(c);
}

TEST(QFScannerNumbers, FloatScansFailAtTheEndAndOtherwiseReadDoubles)
{
    // The second scan fails because the location is at the end. A null out argument is allowed,
    // and the scan still succeeds.
    QFScanner* scanner = scannerOver("2.5");
    double value = 0.0;
    EXPECT_TRUE(scanner->scanFloat(&value));
    EXPECT_EQ(value, 2.5);
    EXPECT_FALSE(scanner->scanFloat(&value));
    EXPECT_TRUE(scannerOver("1")->scanFloat(nullptr)) << "out arguments may be null";
}

TEST(QFScannerNumbers, TheSkipSetDecidesWhatComesBeforeANumber)
{
    QFScanner* scanner = scannerOver("  5");
    // A new scanner's skip set is the shared whitespace string itself, compared by pointer. With
    // the skip set cleared, the leading spaces stop the number.
    EXPECT_EQ(scanner->getCharactersToBeSkipped(), QFString::getWhitespaceString());
    scanner->setCharactersToBeSkipped(nullptr);
    EXPECT_FALSE(scanner->scanInt(nullptr));

    scanner = scannerOver("--;7");
    scanner->setCharactersToBeSkipped(QFSTR("-;"));
    int32_t value = 0;
    EXPECT_TRUE(scanner->scanInt(&value));
    EXPECT_EQ(value, 7);

    scanner = scannerOver("  x");
    // skipCharacters passes over the skip set alone and stops at the x.
    scanner->skipCharacters();
    EXPECT_EQ(scanner->getScanLocation(), 2);
}

// Text scans.

TEST(QFScannerText, ScanUpToStringStopsBeforeTheTarget)
{
    QFScanner* scanner = scannerOver("key=value;rest");
    QFString* piece = nullptr;
    EXPECT_TRUE(scanner->scanUpToString(QFSTR("="), &piece));
    EXPECT_EQ(text(piece), "key");
    EXPECT_EQ(scanner->getScanLocation(), 3);

    EXPECT_TRUE(scanner->scanUpToString(QFSTR("="), &piece)) << "the target right at the location";
    EXPECT_EQ(text(piece), "");
    EXPECT_EQ(scanner->getScanLocation(), 3);

    EXPECT_FALSE(scanner->scanUpToString(QFSTR("#"), &piece));
    // An absent, empty or null target fails, and none of them moves the location.
    EXPECT_FALSE(scanner->scanUpToString(QFSTR(""), &piece));
    EXPECT_FALSE(scanner->scanUpToString(nullptr, &piece));
    EXPECT_EQ(scanner->getScanLocation(), 3);

    scanner->setScanLocation(10);
    // A target that ends exactly at the end of the text fails, though a target right at the
    // location passed above. "st" splits "rest" after "re" and leaves the location at 12.
    EXPECT_FALSE(scanner->scanUpToString(QFSTR("rest"), &piece)) << "the rest is exactly the target";
    EXPECT_TRUE(scanner->scanUpToString(QFSTR("st"), &piece));
    EXPECT_EQ(text(piece), "re");
    EXPECT_FALSE(scanner->scanUpToString(QFSTR("st"), &piece)) << "the rest is exactly the target";
    EXPECT_EQ(scanner->getScanLocation(), 12);
}

TEST(QFScannerText, ScanUpToAnyOfStringsTakesTheEarliestAndOnATieTheFirstListed)
{
    // "</" and "<" both begin at 3; the earlier one in the list wins, and the returned match is a
    // new string with the same characters.
    QFList* delimiters = QFList::createWithObjects(QFSTR("</"), QFSTR("<"), QFSTR(";"));
    QFScanner* scanner = scannerOver("abc</x>;");
    QFString* piece = nullptr;
    QFString* match = nullptr;
    EXPECT_TRUE(scanner->scanUpToAnyOfStringsReturningMatch(delimiters, &piece, &match));
    EXPECT_EQ(text(piece), "abc");
    EXPECT_EQ(text(match), "</");
    EXPECT_NE(match, QFSTR("</")) << "a copy";
    EXPECT_EQ(scanner->getScanLocation(), 3);

    // From 5 no "<" remains, so the earliest delimiter is ";" at 7.
    scanner->setScanLocation(5);
    EXPECT_TRUE(scanner->scanUpToAnyOfStrings(delimiters, &piece));
    EXPECT_EQ(text(piece), "x>");

    scanner = scannerOver("plain");
    EXPECT_FALSE(scanner->scanUpToAnyOfStringsReturningMatch(delimiters, &piece, &match));
    // When no delimiter is found, the location stays at 0; a null list fails as well.
    EXPECT_EQ(scanner->getScanLocation(), 0);
    EXPECT_FALSE(scanner->scanUpToAnyOfStrings(nullptr, &piece));
}

TEST(QFScannerText, CharacterSetScans)
{
    QFString* digits = QFSTR("0123456789");
    QFScanner* scanner = scannerOver("12ab3");
    QFString* piece = nullptr;
    // Unlike scanUpToCharactersFromSet, scanCharactersFromSet fails when the current character is
    // not a member. The up-to scan fails only once the location is at the end.
    EXPECT_TRUE(scanner->scanUpToCharactersFromSet(digits, &piece)) << "at a member: an empty text";
    EXPECT_EQ(text(piece), "");
    EXPECT_TRUE(scanner->scanCharactersFromSet(digits, &piece));
    EXPECT_EQ(text(piece), "12");
    EXPECT_FALSE(scanner->scanCharactersFromSet(digits, &piece));
    EXPECT_EQ(scanner->getScanLocation(), 2);
    EXPECT_TRUE(scanner->scanUpToCharactersFromSet(digits, &piece));
    EXPECT_EQ(text(piece), "ab");
    EXPECT_TRUE(scanner->scanUpToCharactersFromSet(QFSTR("#"), &piece)) << "no member: the rest";
    EXPECT_EQ(text(piece), "3");
    EXPECT_TRUE(scanner->isAtEnd());
    EXPECT_FALSE(scanner->scanUpToCharactersFromSet(digits, &piece));
}

TEST(QFScannerText, CountsStringsAndTheRest)
{
    QFScanner* scanner = scannerOver("RIFFdata");
    QFString* piece = nullptr;
    // scanString moves only on a full match. scanCharacterCount fails for a negative count, a
    // count beyond the rest, or 0 at the end.
    EXPECT_FALSE(scanner->scanString(QFSTR("RIFX"), &piece));
    EXPECT_TRUE(scanner->scanString(QFSTR("RIFF"), &piece));
    EXPECT_EQ(text(piece), "RIFF");
    EXPECT_FALSE(scanner->scanString(QFSTR("database"), &piece)) << "does not fit in the rest";
    EXPECT_FALSE(scanner->scanCharacterCount(5, &piece));
    EXPECT_FALSE(scanner->scanCharacterCount(-1, &piece));
    EXPECT_TRUE(scanner->scanCharacterCount(2, &piece));
    EXPECT_EQ(text(piece), "da");
    EXPECT_TRUE(scanner->scanUpToEnd(&piece));
    EXPECT_EQ(text(piece), "ta");
    EXPECT_TRUE(scanner->isAtEnd());
    EXPECT_FALSE(scanner->scanUpToEnd(&piece));
    EXPECT_FALSE(scanner->scanCharacterCount(0, &piece));
}

TEST(QFScannerText, ScansUtf16Text)
{
    // Locations count UTF-16 units, one per non-ASCII character here, and a target built from a C
    // string matches UTF-16 text.
    QFScanner* scanner = QFScanner::createWithString(utf16(u"\u4E00\u4E8C=3.5\u20AC"));
    QFString* piece = nullptr;
    EXPECT_TRUE(scanner->scanUpToString(QFSTR("="), &piece));
    EXPECT_EQ(std::u16string(piece->getCharacters(), 2), u"\u4E00\u4E8C");
    EXPECT_TRUE(scanner->scanString(QFSTR("="), nullptr));
    double value = 0.0;
    EXPECT_TRUE(scanner->scanDouble(&value));
    EXPECT_EQ(value, 3.5);
    EXPECT_TRUE(scanner->scanString(QFString::createWithCString("\x80"), nullptr)) << "0x80 is the euro sign";
}

// Location and state.

TEST(QFScannerState, ALocationOutsideTheTextIsAtTheEndAndEveryScanFails)
{
    // A location before the start, or at or past the length, counts as at the end. Every scan
    // fails, and none moves the location, not even back into range.
    for (int32_t location : { -1, 3, 100, INT32_MIN }) {
        QFScanner* scanner = scannerOver("123");
        scanner->setScanLocation(location);
        EXPECT_TRUE(scanner->isAtEnd()) << location;
        QFString* piece = nullptr;
        int32_t number = 0;
        uint32_t unsignedNumber = 0;
        double real = 0.0;
        EXPECT_FALSE(scanner->scanUpToString(QFSTR("3"), &piece));
        EXPECT_FALSE(scanner->scanUpToAnyOfStrings(QFList::createWithObjects(QFSTR("3")), &piece));
        EXPECT_FALSE(scanner->scanUpToCharactersFromSet(QFSTR("3"), &piece));
        EXPECT_FALSE(scanner->scanCharacterCount(1, &piece));
        EXPECT_FALSE(scanner->scanUpToEnd(&piece));
        EXPECT_FALSE(scanner->scanCharactersFromSet(QFSTR("123"), &piece));
        EXPECT_FALSE(scanner->scanString(QFSTR("1"), &piece));
        EXPECT_FALSE(scanner->scanInt(&number));
        EXPECT_FALSE(scanner->scanHexInt(&unsignedNumber, 8));
        EXPECT_FALSE(scanner->scanOctalInt(&unsignedNumber, 8));
        EXPECT_FALSE(scanner->scanDouble(&real));
        EXPECT_FALSE(scanner->scanFloat(&real));
        EXPECT_EQ(scanner->getScanLocation(), location);
    }
}

TEST(QFScannerState, SettingAStringStartsOverAndAMissingStringIsEmpty)
{
    QFScanner* scanner = scannerOver("12");
    scanner->setScanLocation(1);
    // setString resets the location to 0; a null string acts as an empty one with length 0.
    scanner->setString(QFSTR("345"));
    EXPECT_EQ(scanner->getScanLocation(), 0);
    EXPECT_EQ(scanner->getStringLength(), 3);
    EXPECT_EQ(text(scanner->getString()), "345");
    scanner->setString(nullptr);
    EXPECT_TRUE(scanner->isAtEnd());
    EXPECT_EQ(scanner->getStringLength(), 0);
    EXPECT_FALSE(scanner->scanInt(nullptr));
}

TEST(QFScannerState, FollowsAMutableStringBetweenScans)
{
    // The scanner reads growing's current contents at each scan, so text appended after a failed
    // scan at the end is seen by the next scan.
    QFString* growing = QFAutorelease(QFNew<QFString>());
    growing->appendCString("12,");
    QFScanner* scanner = QFScanner::createWithString(growing);
    int32_t value = 0;
    EXPECT_TRUE(scanner->scanInt(&value));
    EXPECT_TRUE(scanner->scanString(QFSTR(","), nullptr));
    EXPECT_FALSE(scanner->scanInt(&value));
    growing->appendCString("34");
    EXPECT_TRUE(scanner->scanInt(&value));
    EXPECT_EQ(value, 34);
}

TEST(QFScannerState, ScanningALiteralGivesItNoUtf16Buffer)
{
    // After integer, string and end scans with UTF-16 targets, the static literal must still have
    // no UTF-16 buffer made for it.
    static const char kText[] = "  12 apples";
    QFString* literal = QFString::createStaticWithConstCString(kText);
    QFScanner* scanner = QFScanner::createWithString(literal);
    scanner->scanInt(nullptr);
    scanner->scanUpToString(utf16(u"pl"), nullptr);
    scanner->scanString(utf16(u"pl"), nullptr);
    scanner->scanUpToEnd(nullptr);
    EXPECT_FALSE(literal->hasUnicodeBuffer());
}

TEST(QFScannerState, IsRegisteredByName)
{
    // A scanner created without a string still has a class description. One built by name gets the
    // whitespace skip set from init and is released by hand.
    QFClassDescription* description = QFScanner::createWithString(nullptr)->getClassDescription();
    EXPECT_STREQ(description->getClassname()->getCString(), "QFScanner");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFObject");
    QFObject* made = QFClassDescription::getClassDescriptionWithName(QFSTR("QFScanner"))->createNewObject();
    ASSERT_NE(made, nullptr);
    made->init();
    EXPECT_EQ(static_cast<QFScanner*>(made)->getCharactersToBeSkipped(), QFString::getWhitespaceString());
    made->release();
}

} // namespace FENNIC_TEST_UNIT
