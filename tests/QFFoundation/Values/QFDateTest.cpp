/*
 * Checks QFDate creation, strftime-style formatting, reading dates back from text, whole-second
 * intervals, comparison and keyed archiving, all under one fixed Central European zone and a
 * scoped current locale. The QFDateTest fixture sets TZ through an environment override and calls
 * tzset, so every local-time conversion gives the numbers written in the cases. The directive test
 * runs python3's time.strftime through popen on the same times and zone, and skips when python3
 * produces no lines. The parsing cases show which texts are accepted and which are refused. The
 * locale test runs in a child process through EXPECT_EXIT because title lists are cached per
 * process.
 */
#include "QFFoundation/Values/QFDate.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Archiving/QFDictionaryCoder.h"
#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Central European time with its daylight saving rules, written out so that no time-zone
// database is needed; python3 started from the test sees the same zone.
class CentralEuropeanTime {
public:
    // Members are built before this body runs, so TZ already holds the zone below when tzset reads
    // it.
    CentralEuropeanTime() { tzset(); }

private:
    // Destroyed after the variable is restored, so the process reads its own zone again.
    struct ReadZoneAgain {
        ~ReadZoneAgain() { tzset(); }
    } _readZoneAgain;
    // In POSIX TZ syntax the offset sign is inverted, so standard time is UTC+1; summer time runs
    // from the last Sunday of March at 02:00 to the last Sunday of October at 03:00. This member
    // is declared after _readZoneAgain, so it is destroyed first and TZ is restored before tzset
    // runs again.
    QFEnvironmentOverride _zone { "TZ", std::string("CET-1CEST,M3.5.0,M10.5.0/3") };
};

// Decodes as UTF-8, so literals such as "Grüße" and "März" become the right characters.
QFString* text(const char* cString)
{
    return QFString::createWithCStringAndEncoding(cString, QFStringEncodingUTF8);
}

std::string formatted(QFDate* date, const char* format)
{
    return QFTextOf(date->getStringWithFormat(text(format)));
}

// Formats each time with python3's time.strftime in local time; empty when python3 cannot be run.
std::vector<std::string> strftimeByPython(const std::string& format, const std::vector<int64_t>& times)
{
    // Times are joined with commas, and the trailing comma is still a valid Python list.
    std::string list;
    for (int64_t time : times)
        list += std::to_string(time) + ",";
    // The format goes in as argv[1], so its percent signs reach strftime unchanged; stderr is
    // discarded, so a missing python3 leaves no lines rather than error text.
    const std::string command = "/usr/bin/python3 -c 'import sys,time\nfor t in [" + list +
                                "]: print(time.strftime(sys.argv[1], time.localtime(t)))' '" + format + "' 2>/dev/null";
    std::vector<std::string> lines;
    // If popen fails the vector stays empty, which the caller reads as python3 being absent.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        // Python prints one line per time, in the same order as the input.
        while (std::fgets(line, sizeof line, pipe)) {
            std::string value(line);
            if (!value.empty() && value.back() == '\n')
                value.pop_back();
            lines.push_back(value);
        }
        pclose(pipe);
    }
    return lines;
}

// Times over four centuries, the daylight saving changes of 2007 and both sides of 1970.
std::vector<int64_t> sampleTimes()
{
    // 1174784400 is 01:00 UTC, the second at which clocks jump from 02:00 CET to 03:00 CEST; the
    // values one second before each change test both sides of the jump.
    std::vector<int64_t> times = {
        0, -1, 86399, 951782400 /* 2000-02-29 */, 1174784400 - 1, 1174784400 /* 2007-03-25 02:00 CET */,
        1193533200 - 1, 1193533200 /* 2007-10-28 */, 1180004829, -2208988800 /* 1900 */, 4102444800 /* 2100 */,
    };
    // A fixed seed makes the 200 random times the same on every run, so a failure can be
    // reproduced.
    std::mt19937_64 generator(1149);
    // The range runs from the start of 1900 to the start of 2100 UTC, matching the fixed endpoints
    // above.
    std::uniform_int_distribution<int64_t> spread(-2208988800, 4102444800);
    for (int i = 0; i < 200; i++)
        times.push_back(spread(generator));
    return times;
}

// The zone is built before the locale scope and released after it, because members are destroyed
// in reverse order.
class QFDateTest : public testing::Test {
protected:
    CentralEuropeanTime zone;
    QFCurrentLocaleScope scope;
};

TEST_F(QFDateTest, ComponentsDescribeFormatAndReadBack)
{
    QFDate* date = QFDate::createWithComponents(2007, 5, 24, 13, 7, 9);
    // The description has no seconds and puts the month first.
    EXPECT_EQ(QFTextOf(date->getObjectDescription()), "05-24-2007 13:07");
    EXPECT_EQ(formatted(date, "%d.%m.%Y %H:%M:%S"), "24.05.2007 13:07:09");
    // The zone is UTC+2 in May, so 13:07:09 local is 11:07:09 UTC.
    EXPECT_EQ(date->getTimeIntervalSince1970(), 1180004829.0) << "13:07:09 summer time is 11:07:09 UTC";
    // This reads back the very text that the format produced above.
    QFDate* read = QFDate::createWithStringAndFormat(QFSTR("24.05.2007 13:07:09"), QFSTR("%d.%m.%Y %H:%M:%S"));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isEqual(date));
    // Equal dates must also hash alike.
    EXPECT_EQ(read->getHash(), date->getHash());
    EXPECT_EQ(date->getYear(), 2007);
    EXPECT_EQ(date->getMonth(), 5);
    EXPECT_EQ(date->getDay(), 24);
    EXPECT_EQ(date->getHour(), 13);
    EXPECT_EQ(date->getMinute(), 7);
    EXPECT_EQ(date->getSecond(), 9);
    EXPECT_EQ(QFTextOf(date->getWeekdayTitle()), "Thursday");
    EXPECT_EQ(QFTextOf(date->getAbbreviatedMonthTitle()), "May");
}

TEST_F(QFDateTest, DirectivesAgreeWithPythonsStrftime)
{
    // Hours of twelve: ours run 0 to 12 with "AM" through 12:59, strftime's 1 to 12 with "PM"
    // from noon; they agree at every hour but midnight and noon.
    const std::vector<int64_t> times = sampleTimes();
    const std::string format = "%a %A %b %B %d %j %m %w %y %Y %H %M %S %% %I %p";
    const std::vector<std::string> expected = strftimeByPython(format, times);
    if (expected.empty())
        GTEST_SKIP() << "python3 is not available";
    // ASSERT stops the test here, so the loop never indexes past the lines Python returned.
    ASSERT_EQ(expected.size(), times.size());
    for (size_t i = 0; i < times.size(); i++) {
        QFDate* date = QFDate::createWithTimeInterval(static_cast<double>(times[i]));
        std::string ours = formatted(date, format.c_str());
        std::string theirs = expected[i];
        // At noon ours gives "12 AM" and Python "12 PM"; at midnight ours gives "00 AM" and Python
        // "12 AM". Cutting the last six characters removes only that disagreement.
        if (date->getHour() == 0 || date->getHour() == 12) {
            ours.resize(ours.size() - 6);
            theirs.resize(theirs.size() - 6);
        }
        EXPECT_EQ(ours, theirs) << times[i];
    }
}

TEST_F(QFDateTest, HoursOfTwelve)
{
    // Hours 0 to 12 are AM as they stand, and 13 to 23 subtract twelve.
    const std::pair<int32_t, const char*> cases[] = {
        { 0, "00 AM" }, { 1, "01 AM" }, { 11, "11 AM" }, { 12, "12 AM" }, { 13, "01 PM" }, { 23, "11 PM" },
    };
    for (const auto& [hour, shown] : cases)
        EXPECT_EQ(formatted(QFDate::createWithComponents(2007, 5, 24, hour, 0, 0), "%I %p"), shown) << hour;
}

TEST_F(QFDateTest, TheOtherDirectives)
{
    QFDate* date = QFDate::createWithComponents(2007, 5, 8, 9, 5, 3);
    // %e has no padding. %j is 31+28+31+30+8 = 128, since 2007 is not a leap year. %w counts from
    // Sunday as 0, so Tuesday is 2.
    EXPECT_EQ(formatted(date, "%e|%d|%j|%w|%y"), "8|08|128|2|07");
    // %D writes a signed count of days from now. The extra 100 seconds keep each offset clear of a
    // whole day, so the few milliseconds between creating and formatting cannot change the count.
    EXPECT_EQ(formatted(QFDate::createWithTimeIntervalSinceNow(3 * 86400 + 100), "%D"), "+3");
    EXPECT_EQ(formatted(QFDate::createWithTimeIntervalSinceNow(-2 * 86400 - 100), "%D"), "-2");
    EXPECT_EQ(formatted(QFDate::createWithTimeIntervalSinceNow(100), "%D"), "+0");
    // %Y writes every digit of a five-digit year, while %y keeps the last two.
    EXPECT_EQ(formatted(QFDate::createWithComponents(12345, 1, 1, 0, 0, 0), "%Y %y"), "12345 45");
    std::string shown;
    // capturedLog collects what is logged while the block runs, so the unknown directive can be
    // found in the log.
    std::string log = capturedLog([&] { shown = formatted(date, "a%qb 50%"); });
    EXPECT_EQ(shown, "ab 50%") << "an unknown directive writes nothing; a last \"%\" stays";
    EXPECT_NE(log.find("%q"), std::string::npos) << log;
    // Non-ASCII text outside the directives is copied through unchanged.
    EXPECT_EQ(formatted(date, "Grüße %d"), "Grüße 08");
}

TEST_F(QFDateTest, TextsReadBackOnlyWhenTheyFormatAlike)
{
    struct Case {
        const char* text;
        const char* format;
        const char* read; // "%Y-%m-%d %H:%M:%S" of the date, or null
    };
    // Two-digit years 00 to 20 fall in the 2000s and 21 to 99 in the 1900s. AM/PM must match the
    // case that formatting writes, and a field that overflows into the next day or month is
    // refused.
    const Case cases[] = {
        { "24.05.2007 13:07:09", "%d.%m.%Y %H:%M:%S", "2007-05-24 13:07:09" },
        { "31.02.2007", "%d.%m.%Y", nullptr },               // normalised to March: refused
        { "29.02.2008", "%d.%m.%Y", "2008-02-29 00:00:00" },
        { "29.02.2007", "%d.%m.%Y", nullptr },
        { "8.5.2007", "%d.%m.%Y", "2007-05-08 00:00:00" },   // 8 and 08 read alike, in every field
        { "24.5.2007", "%d.%m.%Y", "2007-05-24 00:00:00" },
        { "31.1.2007", "%d.%m.%Y", "2007-01-31 00:00:00" },
        { "07:05", "%H:%M", "1970-01-01 07:05:00" },         // no date directive: 1970-01-01
        { "12 AM", "%I %p", "1970-01-01 12:00:00" },
        { "01 PM", "%I %p", "1970-01-01 13:00:00" },
        { "01 pm", "%I %p", nullptr },                       // reads as PM, but does not format alike
        { "00 AM", "%I %p", "1970-01-01 00:00:00" },
        { "12 XM", "%I %p", nullptr },
        { "13 PM", "%I %p", nullptr },
        { "24.05.07", "%d.%m.%y", "2007-05-24 00:00:00" },
        { "24.05.85", "%d.%m.%y", "1985-05-24 00:00:00" },
        { "24.05.20", "%d.%m.%y", "2020-05-24 00:00:00" },
        { "24.05.21", "%d.%m.%y", "1921-05-24 00:00:00" },
        { "2007-05-24", "%Y-%m-%d", "2007-05-24 00:00:00" },
        { "20070524", "%Y%m%d", "2007-05-24 00:00:00" },     // fields by their widths
        { "Date: 24.05.2007", "Date: %d.%m.%Y", "2007-05-24 00:00:00" },
        { "100% at 13:07", "100%% at %H:%M", "1970-01-01 13:07:00" },
        { "32.01.2007", "%d.%m.%Y", nullptr },
        { "24.13.2007", "%d.%m.%Y", nullptr },
        { "24.05.2007 25:00", "%d.%m.%Y %H:%M", nullptr },
        { "24.05.2007 24:00", "%d.%m.%Y %H:%M", nullptr },   // reads, but formats as the next day
        { "24.05.2007 13:61", "%d.%m.%Y %H:%M", nullptr },
        { "", "%d.%m.%Y", nullptr },
        { "24.05", "%d.%m.%Y", nullptr },                    // the year is asked for
        { "ab.cd.efgh", "%d.%m.%Y", nullptr },
        { "24.05.2007 junk", "%d.%m.%Y", nullptr },
    };
    for (const Case& c : cases) {
        // Labels every failing check with the text and format, since the same EXPECT runs for each
        // case.
        SCOPED_TRACE(std::string(c.text) + " as " + c.format);
        QFDate* date = QFDate::createWithStringAndFormat(text(c.text), text(c.format));
        // A refusal maps to "(null)" on both sides, so an unexpected refusal and a wrong date each
        // fail this one comparison with a readable message.
        EXPECT_EQ(date ? formatted(date, "%Y-%m-%d %H:%M:%S") : "(null)", c.read ? c.read : "(null)");
    }
}

TEST_F(QFDateTest, FieldsTheFormatLacksAreToday)
{
    // A default QFDate holds the current time (the interval test checks it against std::time).
    QFDate* today = QFAutorelease(QFNew<QFDate>());
    // The format has no year and no time: the year comes from today, while the hour is 0.
    QFDate* read = QFDate::createWithStringAndFormat(QFSTR("24.05."), QFSTR("%d.%m."));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getYear(), today->getYear());
    EXPECT_EQ(read->getHour(), 0);
}

TEST_F(QFDateTest, DaysFromNowReadAsAnOffset)
{
    // A signed day count read with %D is an offset from now; 5 seconds allow for the time between
    // reading and checking.
    QFDate* later = QFDate::createWithStringAndFormat(QFSTR("+3"), QFSTR("%D"));
    ASSERT_NE(later, nullptr);
    EXPECT_NEAR(later->getTimeIntervalSinceNow(), 3 * 86400.0, 5.0);
    QFDate* earlier = QFDate::createWithStringAndFormat(QFSTR("-2 days"), QFSTR("%D days"));
    ASSERT_NE(earlier, nullptr);
    EXPECT_NEAR(earlier->getTimeIntervalSinceNow(), -2 * 86400.0, 5.0);
}

TEST_F(QFDateTest, IntervalsAreWholeSecondsTowardZero)
{
    // Fractions are cut toward zero: 1.9 gives 1 and -1.9 gives -1; NaN gives 0.
    EXPECT_EQ(QFDate::createWithTimeInterval(1.9)->getTimeIntervalSince1970(), 1.0);
    EXPECT_EQ(QFDate::createWithTimeInterval(-1.9)->getTimeIntervalSince1970(), -1.0);
    EXPECT_EQ(QFDate::createWithTimeInterval(NAN)->getTimeIntervalSince1970(), 0.0);
    QFDate* date = QFDate::createWithTimeInterval(1000);
    // The added interval is cut too: -0.5 becomes 0, so 1000 stays 1000 instead of 999.5; 61.7
    // adds 61.
    EXPECT_EQ(date->createByAddingTimeInterval(-0.5)->getTimeIntervalSince1970(), 1000.0);
    EXPECT_EQ(date->createByAddingTimeInterval(61.7)->getTimeIntervalSinceDate(date), 61.0);
    // Allows 2 seconds between creating the date and reading the clock.
    EXPECT_NEAR(QFAutorelease(QFNew<QFDate>())->getTimeIntervalSince1970(), static_cast<double>(std::time(nullptr)), 2.0);
}

TEST_F(QFDateTest, OnlyDatesCompare)
{
    QFDate* early = QFDate::createWithTimeInterval(10);
    QFDate* late = QFDate::createWithTimeInterval(20);
    // compare returns exactly -1, 0 or 1.
    EXPECT_EQ(early->compare(late), -1);
    EXPECT_EQ(late->compare(early), 1);
    EXPECT_EQ(early->compare(QFDate::createWithTimeInterval(10)), 0);
    // compare raises on anything that is not a date, null included, while isEqual simply answers
    // false.
    EXPECT_EQ(raisedExceptionName([&] { early->compare(QFNumber::createWithInt(10)); }), "QFInvalidArgumentException");
    EXPECT_EQ(raisedExceptionName([&] { early->compare(nullptr); }), "QFInvalidArgumentException");
    EXPECT_FALSE(early->isEqual(QFNumber::createWithInt(10)));
    EXPECT_FALSE(early->isEqual(nullptr));
    EXPECT_FALSE(early->isEqual(late));
    EXPECT_TRUE(early->supportsAutomaticCoding());
}

TEST_F(QFDateTest, NullFormatsAndTextsAreAssertions)
{
    QFDate* date = QFDate::createWithTimeInterval(0);
    // A null format or text raises an assertion exception rather than returning null.
    EXPECT_EQ(raisedExceptionName([&] { date->getStringWithFormat(nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { QFDate::createWithStringAndFormat(nullptr, QFSTR("%d")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { QFDate::createWithStringAndFormat(QFSTR("1"), nullptr); }), "QFAssertionException");
}

TEST(QFDateFormat, DirectivesAreToldApart)
{
    struct Case {
        const char* format;
        bool date;
        bool time;
    };
    // %D counts as a date directive and %p as a time directive; "%%" is an escaped percent, and
    // neither an unknown directive nor a trailing "%" counts as either.
    const Case cases[] = {
        { "%d.%m.%Y", true, false }, { "%H:%M", false, true }, { "%D", true, false }, { "%p", false, true },
        { "%%d", false, false },     { "%q", false, false },   { "plain", false, false }, { "%a %S", true, true },
        { "%", false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QFDateFormatHasDateDirective(text(c.format)), c.date) << c.format;
        EXPECT_EQ(QFDateFormatHasTimeDirective(text(c.format)), c.time) << c.format;
    }
}

// Title lists are taken once per process, so the tests of their language run in a fresh one.
TEST(QFDateTitles, TitlesComeFromTheLocaleCurrentAtTheirFirstUse)
{
    // EXPECT_EXIT runs the block in a child process, so the title lists it caches never reach the
    // other tests.
    EXPECT_EXIT(
        {
            QFLocale* german = QFMakeLocale("German", {});
            QFList* months = QFList::createWithObjects(
                QFSTR("Januar"), QFSTR("Februar"), text("März"), QFSTR("April"), QFSTR("Mai"), QFSTR("Juni"), QFSTR("Juli"),
                QFSTR("August"), QFSTR("September"), QFSTR("Oktober"), QFSTR("November"), QFSTR("Dezember"));
            QFDictionary* definition = QFTextDictionary({});
            definition->setObjectForKey(months, QFSTR("MonthTitles"));
            definition->setObjectForKey(QFList::createWithObjects(QFSTR("So"), QFSTR("Mo")), QFSTR("AbbreviatedWeekdayTitles"));
            german->initWithLanguageAndDictionary(QFSTR("German"), definition);
            QFLocale::setCurrentLocale(german);
            QFDate* may = QFDate::createWithComponents(2007, 5, 24, 12, 0, 0);
            std::string shown;
            std::string log = capturedLog([&] { shown = formatted(may, "%B %b %a %A"); });
            QFLocale::setCurrentLocale(nullptr);
            const std::string later = formatted(QFDate::createWithComponents(2007, 3, 1, 12, 0, 0), "%B");
            if (shown != "Mai May Thu Thursday" || later != "März" || log.find("AbbreviatedWeekdayTitles") == std::string::npos) {
                // Prints what was seen to stderr, where the death test shows it when the exit code
                // does not match.
                std::fprintf(stderr, "shown \"%s\", later \"%s\", log \"%s\"\n", shown.c_str(), later.c_str(), log.c_str());
                // std::_Exit leaves the child at once with the given code, running no destructors
                // or exit handlers; code 0 is the only outcome ExitedWithCode(0) accepts.
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

TEST_F(QFDateTest, KeyedArchivesHoldTheLocalTimeAsText)
{
    struct Case {
        int64_t time;
        const char* text;
    };
    // dateAsString holds the local time as day.month.year hours:minutes:seconds; 1970-01-01 00:00
    // UTC is 01:00 CET, and 1174784400 is 03:00 CEST.
    const Case cases[] {
        { 1180004829, "24.05.2007 13:07:09" },
        { 0, "01.01.1970 01:00:00" },
        { -1, "01.01.1970 00:59:59" },
        { 951782400, "29.02.2000 01:00:00" },
        { 1174784400, "25.03.2007 03:00:00" }, // the first second of summer time
        { -2208988800, "01.01.1900 01:00:00" },
        { 4102444800, "01.01.2100 01:00:00" },
    };
    for (const Case& c : cases) {
        // Each case uses a fresh coder, so no entry from a previous case can be read back.
        auto* coder = QFAutorelease(QFNew<QFDictionaryCoder>());
        QFDate* date = QFDate::createWithTimeInterval(static_cast<double>(c.time));
        coder->code([&] { date->encodeWithCoder(coder); });
        // The encoded form is checked directly in the coder's values dictionary under
        // "dateAsString".
        EXPECT_EQ(QFTextOf(static_cast<QFString*>(coder->values->getObjectForKey(QFSTR("dateAsString")))), c.text);

        QFDate* copy = QFAutorelease(QFNew<QFDate>());
        // Decoding reads from the same coder, so the round trip must return the exact second, even
        // at the start of summer time.
        coder->code([&] { copy->initWithCoder(coder); });
        EXPECT_EQ(copy->getTimeIntervalSince1970(), static_cast<double>(c.time)) << c.text;
    }
}

TEST_F(QFDateTest, ADateWithoutAReadableTextKeepsItsTime)
{
    struct Case {
        const char* name;
        QFObject* value;
    };
    // Each case leaves the key missing, holds text that cannot be read, or holds a number, which
    // is not text.
    const Case cases[] {
        { "no text", nullptr },
        { "the 31st of February", text("31.02.2007 10:00:00") },
        { "a year of five digits", text("01.01.12000 00:00:00") },
        { "another format", text("2007-05-24 13:07:09") },
        { "not a text", QFNumber::createWithInt(1180004829) },
    };
    for (const Case& c : cases) {
        auto* coder = QFAutorelease(QFNew<QFDictionaryCoder>());
        if (c.value)
            coder->values->setObjectForKey(c.value, QFSTR("dateAsString"));
        QFDate* date = QFAutorelease(QFNew<QFDate>());
        // The default date holds the current time; taking it from the same object avoids any race
        // with the clock.
        const double before = date->getTimeIntervalSince1970();
        coder->code([&] { date->initWithCoder(coder); });
        EXPECT_EQ(date->getTimeIntervalSince1970(), before) << c.name;
        // An unreadable entry leaves no error on the coder.
        EXPECT_EQ(coder->getError(), nullptr) << c.name;
    }
}

} // namespace FENNIC_TEST_UNIT
