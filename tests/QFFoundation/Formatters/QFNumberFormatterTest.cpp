/*
 * Tests QFNumberFormatter mostly through tables. Each row's Settings goes through formatterWith
 * onto a fresh autoreleased formatter, which then formats a float or int, reads a text, or steps a
 * text, and the result is compared. Further tests cover fixed default strings, object conversion,
 * checks on partly typed text, the separators of QFLocale locales and of the host C locale, the
 * keys a keyed archive finds, and the neutral answers of the QFFormatter base. The fixture's
 * QFCurrentLocaleScope lives for the whole of each test, including the one that changes the
 * current locale.
 */
#include "QFFoundation/Formatters/QFNumberFormatter.h"

#include "QFFoundation/Locales/QFLocaleTestSupport.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// FLT_MAX plays two parts here: the default unbounded range, and the value the formatter shows as
// "infinite" and reads back from "inf".
constexpr float kLargest = FLT_MAX;

// The settings a row of a table gives a formatter.
struct Settings {
    // Digits after the point, unless allDigits makes it count every digit shown.
    int32_t precision = 0;
    bool removeZeros = false;
    bool allDigits = false;
    // A null unit or positivePrefix leaves that setter uncalled, so the formatter keeps its own
    // default.
    const char* unit = nullptr;
    const char* positivePrefix = nullptr;
    // The defaults span every finite float, so a row clamps only when it narrows this range.
    float minimum = -kLargest;
    float maximum = kLargest;
};

// Formatters under no locale, so "." is the separator unless a test chooses a locale.
class QFNumberFormatterTest : public testing::Test {
protected:
    // Builds a fresh formatter per call, so no setting carries over from one row to the next. The
    // unit and positive prefix are set only when given; precision, the two flags and both range
    // ends are always set.
    QFNumberFormatter* formatterWith(const Settings& settings)
    {
        QFNumberFormatter* formatter = QFAutorelease(QFNew<QFNumberFormatter>());
        formatter->setPrecision(settings.precision);
        formatter->setShouldRemoveTrailingZeros(settings.removeZeros);
        formatter->setPrecisionRelatesToAllDigits(settings.allDigits);
        if (settings.unit)
            formatter->setUnit(QFString::createWithCString(settings.unit));
        if (settings.positivePrefix)
            formatter->setPositivePrefix(QFString::createWithCString(settings.positivePrefix));
        formatter->setMinValue(settings.minimum);
        formatter->setMaxValue(settings.maximum);
        return formatter;
    }

    // Typed input goes through here as UTF-8, while fixed literals use QFSTR.
    static QFString* text(const char* cString) { return QFString::createWithCStringAndEncoding(cString, QFStringEncodingUTF8); }

    QFCurrentLocaleScope scope;
};

TEST_F(QFNumberFormatterTest, FloatsShowWithPrecisionZerosUnitAndSign)
{
    struct Case {
        Settings settings;
        float value;
        const char* shown;
    };
    // Rounding to zero drops the sign, so -0.2 and -0.004 both show as "0". With allDigits the
    // decimals shrink as the integer part grows: 0.5 and 5.25 keep two, 12.5 keeps none, and zero
    // keeps all three. No row shows more than six decimals, as precision 9 and 12 show. For floats
    // an empty unit adds no blank, and zero gets no positive prefix.
    const Case cases[] = {
        { {}, 3.7f, "4" },
        { {}, -3.7f, "-4" },
        { {}, -0.2f, "0" },                                 // shows zero: no sign
        { {}, 2.5f, "2" },                                  // the C library's rounding: to even
        { { .precision = 2 }, 2.0f, "2.00" },
        { { .precision = 2, .removeZeros = true }, 1.5f, "1.5" },
        { { .precision = 2, .removeZeros = true }, 2.0f, "2" },
        { { .precision = 2, .removeZeros = true }, 10.0f, "10" },
        { { .precision = 2, .removeZeros = true }, 0.004f, "0" },
        { { .precision = 2, .removeZeros = true }, -0.004f, "0" },
        { { .precision = 2, .removeZeros = true }, 1.05f, "1.05" },
        { { .precision = 3, .allDigits = true }, 0.5f, "0.50" },    // 3 - 1
        { { .precision = 3, .allDigits = true }, 5.25f, "5.25" },
        { { .precision = 3, .allDigits = true }, 12.5f, "12" },     // 3 - 1 - 2
        { { .precision = 3, .allDigits = true }, 0.0f, "0.000" },
        { { .precision = 12, .allDigits = true }, 150.0f, "150.000000" }, // 12 - 6, at most six
        { { .precision = 9 }, 1.0f, "1.000000" },
        { { .unit = "Hz" }, 440.0f, "440 Hz" },
        { { .unit = "" }, 440.0f, "440" },
        { { .positivePrefix = "+" }, 3.0f, "+3" },
        { { .positivePrefix = "+" }, 0.0f, "0" },
        { { .positivePrefix = "+" }, -3.0f, "-3" },
        { {}, -kLargest, "minus infinite" },
        { {}, kLargest, "infinite" },
        { { .minimum = 0, .maximum = 10 }, 12.0f, "10" },
        { { .minimum = 0, .maximum = 10 }, -5.0f, "0" },
        { { .minimum = 0, .maximum = 10 }, kLargest, "infinite" }, // told before clamping
    };
    for (const Case& c : cases) {
        // Labels each failure with its row, since one test runs every row.
        SCOPED_TRACE(std::to_string(c.value) + " → " + c.shown);
        EXPECT_EQ(QFTextOf(formatterWith(c.settings)->getStringForFloat(c.value)), c.shown);
    }
}

TEST_F(QFNumberFormatterTest, IntsShowClampedWithTheirUnitAndSign)
{
    struct Case {
        Settings settings;
        int32_t value;
        const char* shown;
    };
    // An empty unit still gets its blank here, unlike the float rows. Minimum 0.5 acts as 0, so -3
    // shows "0". A minimum of 1e20 lies beyond the int range, and 5 is lifted to INT_MAX.
    const Case cases[] = {
        { {}, 42, "42" },
        { {}, -7, "-7" },
        { {}, INT_MIN, "-2147483648" },
        { { .unit = "Hz" }, 42, "42 Hz" },
        { { .unit = "" }, 42, "42 " },                    // ints add the blank for any unit
        { { .positivePrefix = "+" }, 1, "+1" },
        { { .positivePrefix = "+" }, 0, "0" },
        { { .minimum = 0, .maximum = 10 }, 12, "10" },
        { { .minimum = 0.5f, .maximum = 10 }, -3, "0" },  // the minimum truncated
        { { .minimum = 1e20f, .maximum = kLargest }, 5, "2147483647" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(QFTextOf(formatterWith(c.settings)->getStringForInt(c.value)), c.shown);
    }
}

TEST_F(QFNumberFormatterTest, TextsReadEitherSeparatorClampedAndReportWhetherTheyHeldANumber)
{
    struct Case {
        Settings settings;
        const char* text;
        double value;
        bool isNumber;
    };
    // Both "," and "." are taken as the point. When both appear, the last one is the point and the
    // other groups digits, so "1.234,5" and "1,234.5" both give 1234.5. Text after the number,
    // such as " Hz", is ignored. Overflow and any spelling of infinity give ±FLT_MAX. Failures
    // report false with 0, which is then clamped, so the last row yields 5.
    const Case cases[] = {
        { {}, " 42", 42, true },
        { {}, "1,5", 1.5, true },
        { {}, "1.234,5", 1234.5, true },
        { {}, "1,234.5", 1234.5, true },
        { {}, "-3.25 Hz", -3.25, true },
        { {}, "+7", 7, true },
        { {}, "1e3", 1000, true },
        { {}, "1e999", kLargest, true },
        { {}, "16777217", 16777217, true },               // beyond float precision, read as double
        { {}, "inf", kLargest, true },
        { {}, "minus inf", -kLargest, true },
        { {}, "-Inf", -kLargest, true },
        { {}, "abc", 0, false },
        { {}, "", 0, false },
        { {}, "nan", 0, false },
        { {}, "--5", 0, false },
        { { .minimum = 0, .maximum = 10 }, "12", 10, true },
        { { .minimum = 0, .maximum = 10 }, "inf", 10, true },
        { { .minimum = 5, .maximum = 10 }, "abc", 5, false }, // 0, clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QFNumberFormatter* formatter = formatterWith(c.settings);
        // Starting at -1 proves scanValueFromString writes its value even when it returns false.
        double value = -1;
        EXPECT_EQ(formatter->scanValueFromString(text(c.text), &value), c.isNumber);
        // The double is compared exactly: 16777217 is 2^24 + 1, which no float holds, so only the
        // double keeps it.
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(formatter->getFloatForString(text(c.text)), static_cast<float>(c.value));
    }
}

// Fractions are cut toward zero (-7.9 gives -7), and values past the int range saturate at INT_MAX
// or INT_MIN. Because 16777217 comes back exact, the text is not read through a float.
TEST_F(QFNumberFormatterTest, IntsReadTruncatedAndSaturated)
{
    QFNumberFormatter* formatter = formatterWith({});
    EXPECT_EQ(formatter->getIntForString(text("16777217")), 16777217);
    EXPECT_EQ(formatter->getIntForString(text("-7.9")), -7);
    EXPECT_EQ(formatter->getIntForString(text("2147483648")), INT_MAX);
    EXPECT_EQ(formatter->getIntForString(text("-1e12")), INT_MIN);
    EXPECT_EQ(formatter->getIntForString(text("inf")), INT_MAX);
    // A null text raises an assertion instead of reading as 0.
    EXPECT_EQ(raisedExceptionName([&] { formatter->getFloatForString(nullptr); }), "QFAssertionException");
}

TEST_F(QFNumberFormatterTest, SteppingMovesByAFractionOfTheLastDecimalAndStopsAtTheRangeEnds)
{
    struct Case {
        Settings settings;
        const char* text;
        int32_t steps;
        const char* shown;
    };
    // The step is a fraction of the last shown decimal, picked by the range's width. Example: 5 in
    // 0..10 moved three steps of a third gives 6, but one step gives 5.333, which still shows "5".
    // With precision 2 a step is 0.01, so 1.25 less five steps shows "1.20". The default range is
    // wider than 200, so a step is a whole unit.
    const Case cases[] = {
        { { .minimum = 0, .maximum = 10 }, "5", 3, "6" },        // range below 100: a third per step
        { { .minimum = 0, .maximum = 10 }, "5", -3, "4" },
        { { .minimum = 0, .maximum = 10 }, "5", 1, "5" },        // a third does not show yet
        { { .minimum = 0, .maximum = 10 }, "10", 3, "10" },
        { { .minimum = 0, .maximum = 10 }, "0", -6, "0" },
        { { .minimum = 0, .maximum = 150 }, "5", 2, "6" },       // below 200: a half
        { { .minimum = 0, .maximum = 1000 }, "5", 1, "6" },      // a whole unit
        { { .minimum = 0, .maximum = 1000 }, "1000", 1, "1000" },
        { { .precision = 1, .minimum = 0, .maximum = 10 }, "5.0", 3, "5.1" },
        { { .precision = 2, .minimum = 0, .maximum = 1000 }, "1.25", -5, "1.20" },
        { {}, "5", 1, "6" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.steps));
        EXPECT_EQ(QFTextOf(formatterWith(c.settings)->getStringByStepping(text(c.text), c.steps)), c.shown);
    }
}

TEST_F(QFNumberFormatterTest, SteppingEndsForAnyPrecision)
{
    // Passes once a non-null string comes back, so stepping must end however small the last
    // decimal's step would be.
    EXPECT_NE(formatterWith({ .precision = INT_MAX })->getStringByStepping(text("5"), 1), nullptr);
}

TEST_F(QFNumberFormatterTest, FixedTextsServeBothWays)
{
    // One default string serves floats, ints and objects alike. Reading it back returns the
    // registered zero object itself, which is why the test compares pointers.
    QFNumberFormatter* formatter = formatterWith({ .precision = 1 });
    QFNumber* zero = QFNumber::createWithInt(0);
    formatter->setDefaultStringForValue(QFSTR("---"), zero);
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(0.0f)), "---");
    EXPECT_EQ(QFTextOf(formatter->getStringForInt(0)), "---");
    EXPECT_EQ(QFTextOf(formatter->getStringForObject(zero)), "---");
    EXPECT_EQ(formatter->getFloatForString(QFSTR("---")), 0.0f);
    EXPECT_EQ(formatter->getObjectForString(QFSTR("---")), zero);
    EXPECT_EQ(QFTextOf(formatter->getDefaultStringForValue(zero)), "---");
    EXPECT_EQ(formatter->getValueForDefaultString(QFSTR("---")), zero);
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(0.5f)), "0.5");

    // A null string drops the mapping, so zero shows again at precision 1.
    formatter->setDefaultStringForValue(nullptr, zero);
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(0.0f)), "0.0");
    formatter->setDefaultStringForValue(QFSTR("none"), zero);
    // Clears the "none" text set just above, so no default string remains for 0.
    formatter->removeAllDefaultStrings();
    EXPECT_EQ(formatter->getDefaultStringForFloat(0.0f), nullptr);
    // A null value is refused with an assertion, unlike a null string.
    EXPECT_EQ(raisedExceptionName([&] { formatter->setDefaultStringForValue(QFSTR("x"), nullptr); }), "QFAssertionException");
}

TEST_F(QFNumberFormatterTest, ObjectsAndTexts)
{
    QFNumberFormatter* formatter = formatterWith({ .precision = 1 });
    // A null object shows as an empty string, not null.
    EXPECT_EQ(QFTextOf(formatter->getStringForObject(nullptr)), "");
    // An int-typed QFNumber shows as "3" with no decimal despite precision 1, while the float 2.25
    // is rounded to one decimal.
    EXPECT_EQ(QFTextOf(formatter->getStringForObject(QFNumber::createWithInt(3))), "3");
    EXPECT_EQ(QFTextOf(formatter->getStringForObject(QFNumber::createWithFloat(2.25f))), "2.2");
    QFString* string = QFString::createWithCString("as it is");
    // A QFString is handed back as the same object; a point value has no text and gives null.
    EXPECT_EQ(formatter->getStringForObject(string), string);
    EXPECT_EQ(formatter->getStringForObject(QFValue::createWithPoint(1, 2)), nullptr);
    EXPECT_EQ(formatter->getObjectForString(QFSTR("")), nullptr);
    // Text with a comma point reads into a float-typed QFNumber.
    auto* number = dynamic_cast<QFNumber*>(formatter->getObjectForString(QFSTR("2,5")));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->getType(), 'f');
    EXPECT_EQ(number->getFloatValue(), 2.5f);
    // Normalizing trims the blanks, reads the comma point and reformats at precision 1, so 2.25
    // becomes "2.2".
    EXPECT_EQ(QFTextOf(formatter->getNormalizedString(QFSTR(" 2,25 "))), "2.2");
}

TEST_F(QFNumberFormatterTest, PartialTextsMayHoldOnlyNumberCharactersBesideTheUnit)
{
    QFNumberFormatter* formatter = formatterWith({ .unit = "Hz" });
    // The rows show what passes: blanks, sign, either separator, "%", an empty text and the unit,
    // even repeated. A stray letter before or after the digits fails.
    const std::pair<const char*, bool> cases[] = {
        { "-12.5 Hz", true }, { " 3 ", true }, { "", true }, { "50%", true }, { "1,5", true },
        { "12a", false },     { "Hz Hz", true }, { "k12", false },
    };
    for (const auto& [typed, valid] : cases)
        EXPECT_EQ(formatter->isValidPartialString(text(typed), nullptr), valid) << typed;
}

TEST_F(QFNumberFormatterTest, TheLocalesSeparatorsShowAndRead)
{
    QFMakeLocale("English", {});
    // German names "," as its point and accepts both "." and "," when reading.
    QFLocale* german = QFMakeLocale("German", {}, { { "DecimalSeparator", "," }, { "PossibleDecimalSeparator", ".," } });
    QFLocale::setCurrentLocale(german);
    QFNumberFormatter* formatter = formatterWith({ .precision = 1, .unit = "p.c." });
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(1.5f)), "1,5 p,c,") << "every point of the text";
    // "1.234,5" reads by the last-separator rule: the comma is the point and the dot groups
    // digits.
    EXPECT_EQ(formatter->getFloatForString(QFSTR("1,5")), 1.5f);
    EXPECT_EQ(formatter->getFloatForString(QFSTR("1.234,5")), 1234.5f);
    // Group separators are dropped and the point becomes ".", giving text a C-style parser reads.
    EXPECT_EQ(QFTextOf(formatter->getStringWithNormalizedDecimalSeparator(QFSTR("1.234.567,5"))), "1234567.5");

    // A formatter's own separator wins over the locale's.
    formatter->setValueForKey(QFSTR("'"), QFSTR("decimalSeparator"));
    // The formatter's "'" replaces the points both in the number and in the unit.
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(1.5f)), "1'5 p'c'");

    // Separators the locale names alone count; the last one is the point.
    QFLocale::setCurrentLocale(QFMakeLocale("Swiss", {}, { { "PossibleDecimalSeparator", "'." } }));
    // Under this locale "'" groups digits and "." is the point, so 1'234.5 reads as 1234.5.
    EXPECT_EQ(formatter->getFloatForString(QFSTR("1'234.5")), 1234.5f);
    // Reading stops at the comma, leaving 1.
    EXPECT_EQ(formatter->getFloatForString(QFSTR("1,5")), 1.0f) << "a comma is no separator here";
}

TEST_F(QFNumberFormatterTest, NumbersIgnoreTheLocaleOfTheHost)
{
    // Gives this thread a C locale whose decimal point is a comma, so a formatter that relied on
    // the C library's locale-aware printing or reading would show "1,50".
    locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t());
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/setup makes one)";
    locale_t previous = uselocale(comma);
    // Checks the switch took hold, or the test would prove nothing.
    const bool hasComma = std::strcmp(localeconv()->decimal_point, ",") == 0;
    QFNumberFormatter* formatter = formatterWith({ .precision = 2 });
    std::string shown = QFTextOf(formatter->getStringForFloat(1.5f));
    float read = formatter->getFloatForString(QFSTR("2.25"));
    // The host locale is restored before the checks, so nothing after this line runs under the
    // comma locale.
    uselocale(previous);
    freelocale(comma);
    EXPECT_TRUE(hasComma);
    EXPECT_EQ(shown, "1.50");
    EXPECT_EQ(read, 2.25f);
}

TEST_F(QFNumberFormatterTest, KeyedArchivesFindTheDeclaredMembers)
{
    QFNumberFormatter* formatter = formatterWith({});
    QFClassDescription* description = formatter->getClassDescription();
    // Each key must be a declared attribute, so keyed archives can find it by name.
    for (const char* key : { "precision", "minValue", "maxValue", "unit", "shouldRemoveTrailingZeros",
                             "precisionRelatesToAllDigits", "positivePrefix", "negativePrefix", "decimalSeparator" })
        EXPECT_NE(description->getAttributeForKey(QFString::createWithCString(key)), nullptr) << key;
    EXPECT_NE(description->getRelationshipForKey(QFSTR("defaultStringValues")), nullptr);
    EXPECT_TRUE(description->isSubclassOfClassWithName(QFSTR("QFFormatter")));

    // Setting by key takes effect just as the setters do.
    formatter->setValueForKey(QFNumber::createWithInt(2), QFSTR("precision"));
    formatter->setValueForKey(QFSTR("dB"), QFSTR("unit"));
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(-1.5f)), "-1.50 dB");
    // The negative prefix defaults to "-".
    EXPECT_EQ(QFTextOf(static_cast<QFString*>(formatter->getValueForKey(QFSTR("negativePrefix")))), "-");
}

TEST_F(QFNumberFormatterTest, ANegativePrecisionIsRefused)
{
    QFNumberFormatter* formatter = formatterWith({ .precision = 1 });
    // The refused value leaves precision 1 in place, as the "1.0" below shows.
    EXPECT_EQ(raisedExceptionName([&] { formatter->setPrecision(-1); }), "QFAssertionException");
    EXPECT_EQ(QFTextOf(formatter->getStringForFloat(1.0f)), "1.0");
}

// The base formatter answers neutrally. Stepping returns the same text object, conversions give
// null or zero, normalizing returns its input, the step scale is 0.333, and every validity check
// accepts.
TEST(QFFormatter, TheBaseAnswersNeutrallyAndSteppingEnds)
{
    QFFormatter* formatter = QFAutorelease(QFNew<QFFormatter>());
    QFString* typed = QFSTR("12");
    EXPECT_EQ(formatter->getStringByStepping(typed, 5), typed);
    EXPECT_EQ(formatter->getStringForInt(1), nullptr);
    EXPECT_EQ(formatter->getStringForFloat(1), nullptr);
    EXPECT_EQ(formatter->getIntForString(typed), 0);
    EXPECT_EQ(formatter->getFloatForString(typed), 0.0f);
    EXPECT_EQ(formatter->getNormalizedString(typed), typed);
    EXPECT_EQ(formatter->getStringForObject(typed), nullptr);
    EXPECT_EQ(formatter->getObjectForString(typed), nullptr);
    EXPECT_DOUBLE_EQ(formatter->getStepScale(), 0.333);
    EXPECT_TRUE(formatter->isValidString(typed));
    EXPECT_TRUE(formatter->isAcceptableString(typed));
    EXPECT_TRUE(formatter->isValidPartialString(typed, nullptr));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
