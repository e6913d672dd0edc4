#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFNull.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>
#include <string_view>

namespace FENNIC_TEST_UNIT {

using namespace std::literals;

namespace {

QFString* utf16(std::u16string_view units)
{
    return QFString::createWithCharactersAndLength(units.data(), static_cast<int32_t>(units.size()));
}

std::u16string unitsOf(QFString* string)
{
    return std::u16string(string->getCharacters(), static_cast<size_t>(string->getLength()));
}

// A value whose low 32 bits read 5 and whose whole 64 bits read 4294967301.
constexpr int64_t kWide = (int64_t(1) << 32) + 5;

} // namespace

TEST(QFStringFormatting, DirectivesGiveTheTextOfTheirArguments)
{
    struct Case {
        const char* format;
        std::string formatted;
        const char* expected;
    };
#define FORMATTED(format, ...) format, QFString::createWithFormat(format __VA_OPT__(, ) __VA_ARGS__)->getCString()
    const Case cases[] = {
        { FORMATTED("%d%%", 5), "5%" },
        { FORMATTED("100%5%"), "100%" }, // whatever stands between two percent signs is dropped
        { FORMATTED("Lead %d bars left", 3), "Lead 3 bars left" },
        { FORMATTED("%i|%u|%o|%X|%#x", -42, -1, 8, 255, 255), "-42|4294967295|10|FF|0xff" },
        { FORMATTED("%d|%ld|%lld", kWide, kWide, kWide), "5|5|4294967301" },
        { FORMATTED("%x|%lx|%llx", kWide, kWide, kWide), "5|5|100000005" },
        { FORMATTED("%lld", INT64_MIN), "-9223372036854775808" },
        { FORMATTED("%llu", UINT64_MAX), "18446744073709551615" },
        { FORMATTED("%+08.3f|%-9.2e|%G", 3.14159, 12345.678, 1e-10), "+003.142|1.23e+04 |1E-10" },
        { FORMATTED("%5.1Lf", 2.25), "  2.2" }, // the modifier is ours to choose: a double is passed
        { FORMATTED("%c%c%c", 'L', 'e' + 256, 'a'), "Lea" }, // a character is the low byte
        { FORMATTED("%5s|%-5s|%.2s", "ab", "cd", "Lead"), "   ab|cd   |Le" },
        { FORMATTED("%s", static_cast<const char*>(nullptr)), "(null)" },
        { FORMATTED("%p", nullptr), "(nil)" },
        { FORMATTED("%*d|%-*d|%.*f", 4, 7, 3, 8, 2, 1.0), "   7|8  |1.00" },
        { FORMATTED("%*d|%.*f", -3, 7, -1, 1.5), "7  |1.500000" }, // negative width is "-", negative precision none
        { FORMATTED("%'d", 1234567), "1234567" },
        { FORMATTED("%f|%d", 3, 2.9), "3.000000|2" }, // a mismatched argument is converted
        { FORMATTED("%d and %s", 1), "1 and (null)" }, // a missing argument reads as 0 or null
        { FORMATTED("%qd", 9), "9" }, // unknown letters belong to the directive
        { FORMATTED("%hd|%hu|%hhx|%hhd", 70000, -1, 0x1FF, 200), "4464|65535|ff|-56" }, // "h" narrows as in C
        { FORMATTED("%lld|%lld|%lld", 1e300, -1e300, NAN), "9223372036854775807|-9223372036854775808|0" }, // doubles out of range saturate
    };
#undef FORMATTED
    for (const Case& c : cases)
        EXPECT_EQ(c.formatted, c.expected) << c.format;
}

TEST(QFStringFormatting, ObjectDirectiveInsertsStringsAsTheyAreAndOtherObjectsAsTheirDescription)
{
    QFString* utf16Name = utf16(u"\u4E2D \u20AC");
    struct Case {
        QFObject* object;
        const char* expected;
    };
    const Case cases[] = {
        { nullptr, "<>" },
        { QFSTR("Lead Sheet"), "<Lead Sheet>" }, // unquoted, unlike its description
        { QFString::getEmptyString(), "<>" },
        { QFNull::getNull(), "<null>" },
        { QFSTR("Lead")->getClassDescription(), "<QFString>" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(QFString::createWithFormat("<%@>", c.object)->getCString(), c.expected);

    EXPECT_EQ(unitsOf(QFString::createWithFormat("<%@>", utf16Name)), u"<\u4E2D \u20AC>");
    EXPECT_STREQ(QFString::createWithFormat("%-10@|%10@|", QFSTR("Lead"), QFSTR("Bass"))->getCString(), "Lead|Bass|");
}

TEST(QFStringFormatting, AUtf16FormatKeepsEveryCharacter)
{
    std::u16string_view text = u"\u4E2D\u20AC \u0100ber";
    EXPECT_EQ(unitsOf(QFString::createWithFormatString(utf16(text))), text);
    EXPECT_EQ(unitsOf(QFString::createWithFormatString(utf16(u"\u4E2D %d%% \u0100"), 5)), u"\u4E2D 5% \u0100");
    EXPECT_EQ(unitsOf(QFString::createWithFormatString(utf16(u"%@\u4E2D"), QFSTR("Lead"))), u"Lead\u4E2D");
    // Inside a directive a 0 unit is one more character of no meaning, not the end of the text.
    EXPECT_EQ(unitsOf(QFString::createWithFormatString(utf16(u"<%\0d>"sv), 5)), u"<5>");
}

TEST(QFStringFormatting, AZeroCharacterEndsItsConversionInEitherForm)
{
    EXPECT_EQ(unitsOf(QFString::createWithFormat("<%c|%-3c>", 0, 0)), u"<|>");
    EXPECT_EQ(unitsOf(QFString::createWithFormatString(utf16(u"\u4E2D<%c|%-3c>"), 0, 0)), u"\u4E2D<|>");
}

TEST(QFStringFormatting, AnEightBitFormatIsReadAsWindows1252)
{
    QFString* formatted = QFString::createWithFormat("\x80 %d \xDC", 1);
    EXPECT_EQ(unitsOf(formatted), u"\u20AC 1 \u00DC");
    EXPECT_FALSE(QFString::createWithFormat("Lead %d %s %@", 1, "x", QFSTR("y"))->hasUnicodeBuffer());
}

TEST(QFStringFormatting, StringArgumentsAreNotGivenAUtf16Buffer)
{
    // A literal inserted into UTF-16 text stays as it was: literals are read by several threads.
    static const char text[] = "Sheet";
    QFString* literal = QFString::createStaticWithConstCString(text);
    EXPECT_EQ(unitsOf(QFString::createWithFormatString(utf16(u"\u4E2D %@"), literal)), u"\u4E2D Sheet");
    EXPECT_FALSE(literal->hasUnicodeBuffer());
}

TEST(QFStringFormatting, OutputsLongerThanTheScratchAreFormattedWhole)
{
    std::string long10000(10000, 'x');
    long10000[9999] = 'y';
    EXPECT_EQ(std::string(QFString::createWithFormat("[%s]", long10000.c_str())->getCString()), "[" + long10000 + "]");

    std::string padded = QFString::createWithFormat("%4096d|", 7)->getCString();
    EXPECT_EQ(padded, std::string(4095, ' ') + "7|");

    std::string precise = QFString::createWithFormat("%.4096f", 0.5)->getCString();
    EXPECT_EQ(precise.size(), 4098u);
    EXPECT_EQ(precise.substr(0, 4), "0.50");

    // Exactly the scratch's size, where the terminator no longer fits.
    EXPECT_EQ(QFString::createWithFormat("%4096d", 1)->getLength(), 4096);
    EXPECT_EQ(QFString::createWithFormat("%4095d", 1)->getLength(), 4095);
}

TEST(QFStringFormatting, WidthsAndPrecisionsPastTheFieldLimitCountAsTheLimit)
{
    // A format or a "*" argument read from outside must not make a conversion pad by the gigabyte.
    struct Case {
        const char* format;
        QFString* formatted;
        size_t length;
        std::string_view ending;
    };
#define FORMATTED(format, ...) format, QFString::createWithFormat(format __VA_OPT__(, ) __VA_ARGS__)
    const Case cases[] = {
        { FORMATTED("%100000d", 7), 4096, " 7" },
        { FORMATTED("%*d", 100000, 7), 4096, " 7" },
        { FORMATTED("%*d", 2000000000, 7), 4096, " 7" },
        { FORMATTED("%*d", INT64_MAX, 7), 4096, " 7" },
        { FORMATTED("%99999999999999999999d", 7), 4096, " 7" }, // digits past what an int holds
        { FORMATTED("%*d|", -100000, 7), 4097, " |" }, // a negative width pads on the right
        { FORMATTED("%*d|", INT64_MIN, 7), 4097, " |" },
        { FORMATTED("%.100000d", 7), 4096, "07" },
        { FORMATTED("%.*d", 100000, 7), 4096, "07" },
        { FORMATTED("%.100000f", 0.5), 4098, "00" },
        { FORMATTED("%-0100000.3f|", 0.5), 4097, " |" },
        { FORMATTED("%100000c", 'x'), 4096, " x" },
        { FORMATTED("%100000@", QFSTR("Lead")), 4, "ad" }, // widths never reach "%@"
        { FORMATTED("%.100000s|%5.100000s", "Lead", "ab"), 10, "|   ab" }, // the precision of "%s" only cuts
    };
#undef FORMATTED
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string text = c.formatted->getCString();
        EXPECT_EQ(text.size(), c.length);
        EXPECT_TRUE(text.ends_with(c.ending)) << text.substr(text.size() - std::min<size_t>(text.size(), 8));
    }
}

TEST(QFStringFormatting, AFormatEndingInsideADirectiveKeepsTheTextBefore)
{
    // The fatal error is reported once per process (see the death test); here: cut, never read past.
    const std::pair<const char*, const char*> cases[] = {
        { "Lead %", "Lead " },
        { "Lead %-5", "Lead " },
        { "%d %", "5 " },
        { "%", "" },
    };
    for (auto [format, expected] : cases) {
        // A format of exactly its own length on the heap lets the sanitizer see any read past it.
        std::unique_ptr<char[]> exact(new char[std::strlen(format) + 1]);
        std::strcpy(exact.get(), format);
        EXPECT_STREQ(QFString::createWithFormat(exact.get(), 5)->getCString(), expected) << format;
    }
}

TEST(QFStringFormatting, AppendFormatAddsOntoTheEnd)
{
    QFString* string = QFAutorelease(QFNew<QFString>());
    string->appendCString("Lead");
    string->appendFormat(" %d/%d", 3, 4);
    string->appendFormatString(QFSTR(" %@"), QFSTR("bars"));
    EXPECT_STREQ(string->getCString(), "Lead 3/4 bars");
    EXPECT_TRUE(string->isMutable());

    QFString* itself = QFAutorelease(QFNew<QFString>());
    itself->appendCString("ab%%");
    itself->appendFormatString(itself);
    EXPECT_STREQ(itself->getCString(), "ab%%ab%");
}

TEST(QFStringFormatting, AppendFormatOnAnImmutableStringLogsAndChangesNothing)
{
    QFString* string = QFString::createWithCString("Lead");
    std::string log = capturedLog([&] { string->appendFormat("%d", 5); });
    EXPECT_EQ(log, "Cannot modify an immutable string Lead\n");
    EXPECT_STREQ(string->getCString(), "Lead");
}

TEST(QFStringFormatting, FactoriesAnswerImmutableAutoreleasedStrings)
{
    QFString* formatted;
    QFString* fromString;
    {
        QFAutoreleasePoolScope pool;
        formatted = QFRetain(QFString::createWithFormat("%d", 1));
        fromString = QFRetain(QFString::createWithFormatString(QFSTR("%d"), 2));
    }
    for (QFString* string : { formatted, fromString }) {
        EXPECT_EQ(string->getRetainCount(), 1) << string->getCString();
        EXPECT_FALSE(string->isMutable());
        string->release();
    }
    EXPECT_EQ(QFString::createWithFormatString(nullptr)->getLength(), 0);
}

TEST(QFStringCFormat, AnswersARetainedImmutableStringOfTheCLibrarysText)
{
    QFString* string;
    {
        QFAutoreleasePoolScope pool;
        string = QFString::createWithCFormat("%d-%s-%.1f", 5, "x", 0.25);
    }
    EXPECT_EQ(string->getRetainCount(), 1) << "the caller owns it; no pool does";
    EXPECT_STREQ(string->getCString(), "5-x-0.2");
    EXPECT_FALSE(string->isMutable());
    string->release();
}

TEST(QFStringCFormat, CutsTheTextAt1023Bytes)
{
    std::string text(2000, 'z');
    QFString* string = QFString::createWithCFormat("%s", text.c_str());
    EXPECT_EQ(string->getLength(), 1023);
    string->release();
}

TEST(QFStringFormatting, NumbersIgnoreTheLocaleOfTheHost)
{
    // A host may switch the locale to one with a decimal comma; texts the system writes must not follow.
    locale_t comma = locale_t();
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" }) {
        if ((comma = newlocale(LC_ALL_MASK, name, locale_t())))
            break;
    }
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    locale_t previous = uselocale(comma);
    char reference[16];
    std::snprintf(reference, sizeof reference, "%.1f", 1.5);
    QFString* formatted = QFString::createWithFormat("%.1f", 1.5);
    QFString* cFormatted = QFString::createWithCFormat("%.1f", 1.5);
    uselocale(previous);
    freelocale(comma);
    EXPECT_STREQ(reference, "1,5") << "the locale under test has a decimal comma";
    EXPECT_STREQ(formatted->getCString(), "1.5");
    EXPECT_STREQ(cFormatted->getCString(), "1.5");
    cFormatted->release();
}

// Fatal errors are reported once per process, so the report is checked in a fresh one.
TEST(QFStringFormattingDeathTest, AFormatEndingInsideADirectiveIsReported)
{
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            bool cut;
            {
                // Released before the exit, so the leak checker of the sanitizer build sees nothing left.
                QFAutoreleasePoolScope pool;
                cut = std::strcmp(QFString::createWithFormat("Lead %d %", 5)->getCString(), "Lead 5 ") == 0;
            }
            std::exit(cut && std::strcmp(gFatalText, "Error while parsing Lead %d %.") == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace FENNIC_TEST_UNIT
