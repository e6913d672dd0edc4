/*
 * Checks QFNumber, which stores one value under a type letter: 'b' bool, 'i' 32-bit int, 'l'
 * 64-bit int, 'f' float or 'd' double. Reading from text picks the letter from the shape of the
 * text, and the getters convert between types, saturating or raising where a value does not fit.
 * Equality converts the other number to the receiver's type, the hash is the int value, and
 * compare orders by double value. The tests also cover the text forms and their round trip through
 * QFValue::createWithString, and the class's registration as a subclass of QFValue.
 */
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Builds a default number and initialises it from text, the same path QFValue text parsing is
// checked against below.
QFNumber* numberFromText(const char* text)
{
    auto* number = QFAutorelease(QFNew<QFNumber>());
    number->initWithString(QFString::createWithCString(text));
    return number;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(QFNumber, TextChoosesTheNumberType)
{
    struct Case {
        const char* text;
        char type;
        double value;
    };
    // Text with a point is a float unless it has more than six decimals, which makes it a double.
    // Integers skip leading spaces, accept '+' and stop at the first non-digit, so "1e5" reads 1.
    // Values outside -2147483647..2147483647 become 64-bit. Only the eight listed spellings are
    // booleans.
    const Case cases[] = {
        { "3.5", 'f', 3.5 },
        { "1.000000", 'f', 1.0 },           // six decimals, as "%f" writes a float
        { "1.0000000", 'd', 1.0 },          // a seventh decimal makes a double
        { "3.1234567", 'd', 3.1234567 },
        { ".5", 'f', 0.5 },
        { "-2.25", 'f', -2.25 },
        { "1.5e3", 'f', 1500.0 },
        { "x.y", 'f', 0.0 },                // a point but no number
        { "42", 'i', 42 },
        { "  17", 'i', 17 },
        { "+5", 'i', 5 },
        { "12abc", 'i', 12 },
        { "1e5", 'i', 1 },                  // integers are read without exponent
        { "2147483647", 'i', 2147483647.0 },
        { "-2147483647", 'i', -2147483647.0 },
        { "2147483648", 'l', 2147483648.0 },
        { "-2147483648", 'l', -2147483648.0 },
        { "abc", 'i', 0 },
        { "", 'i', 0 },
        { "TRUE", 'i', 0 },                 // only the listed spellings are booleans
        { "YES", 'b', 1 },
        { "Yes", 'b', 1 },
        { "yes", 'b', 1 },
        { "true", 'b', 1 },
        { "NO", 'b', 0 },
        { "No", 'b', 0 },
        { "no", 'b', 0 },
        { "false", 'b', 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QFNumber* number = numberFromText(c.text);
        EXPECT_EQ(number->getType(), c.type);
        EXPECT_EQ(number->getDoubleValue(), c.value);
    }
}

TEST(QFNumber, DoublesFromTextKeepDoublePrecision)
{
    EXPECT_EQ(numberFromText("3.1234567")->getDoubleValue(), 3.1234567);
    // Twelve significant decimals survive, which a float would round away.
    EXPECT_EQ(numberFromText("0.100000000001")->getDoubleValue(), 0.100000000001);
    EXPECT_EQ(numberFromText("0.1")->getFloatValue(), 0.1f);
}

TEST(QFNumber, IntegersBeyond64BitsSaturate)
{
    // Integer text beyond the 64-bit range is clamped to INT64_MAX or INT64_MIN.
    EXPECT_EQ(numberFromText("99999999999999999999")->getSInt64Value(), INT64_MAX);
    EXPECT_EQ(numberFromText("-99999999999999999999")->getSInt64Value(), INT64_MIN);
    EXPECT_EQ(numberFromText("-9223372036854775808")->getSInt64Value(), INT64_MIN);
}

TEST(QFNumber, EqualityIsComparedInTheReceiversType)
{
    struct Case {
        const char* what;
        QFNumber* receiver;
        QFObject* other;
        bool equal;
    };
    // The other number is converted to the receiver's type before comparing: int 1 sees 1.5 as 1,
    // while double 1.5 sees int 1 as 1.0, so equality is not symmetric.
    const Case cases[] = {
        { "int 1 = double 1.5 (as ints)", QFNumber::createWithInt(1), QFNumber::createWithDouble(1.5), true },
        { "double 1.5 != int 1", QFNumber::createWithDouble(1.5), QFNumber::createWithInt(1), false },
        { "bool YES = int 5 (as bools)", QFNumber::createWithBool(true), QFNumber::createWithInt(5), true },
        { "int 5 != bool YES", QFNumber::createWithInt(5), QFNumber::createWithBool(true), false },
        { "float 0.1 = double 0.1 (as floats)", QFNumber::createWithFloat(0.1f), QFNumber::createWithDouble(0.1), true },
        { "double 0.1 != float 0.1", QFNumber::createWithDouble(0.1), QFNumber::createWithFloat(0.1f), false },
        { "64-bit 7 = double 7.9 (truncated)", QFNumber::createWithSInt64(7), QFNumber::createWithDouble(7.9), true },
        { "int 5 = 64-bit 5", QFNumber::createWithInt(5), QFNumber::createWithSInt64(5), true },
        // Compared in 64 bits: the low 32 bits of the wide value alone would read 5.
        { "int 5 != 64-bit 2^32+5", QFNumber::createWithInt(5), QFNumber::createWithSInt64((int64_t(1) << 32) + 5), false },
        { "int 0 = bool NO", QFNumber::createWithInt(0), QFNumber::createWithBool(false), true },
        { "two NaNs differ", QFNumber::createWithDouble(kNaN), QFNumber::createWithDouble(kNaN), false },
        { "number != point", QFNumber::createWithInt(1), QFValue::createWithPoint(1, 0), false },
        { "number != string", QFNumber::createWithInt(1), QFSTR("1"), false },
        { "number != null", QFNumber::createWithInt(1), nullptr, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.receiver->isEqual(c.other), c.equal) << c.what;
    QFNumber* nan = QFNumber::createWithDouble(kNaN);
    // The same object is equal to itself even when its value is NaN.
    EXPECT_TRUE(nan->isEqual(nan)) << "an object is equal to itself";
}

TEST(QFNumber, GettersConvertFromEveryType)
{
    struct Case {
        QFNumber* number;
        bool boolValue;
        int32_t intValue;
        int64_t sInt64Value;
        float floatValue;
        double doubleValue;
    };
    // 16777217 has no exact float, so the float and the int read 16777216, while the 64-bit value
    // comes through the double exactly. 1e-50 underflows to 0 as a float, so its bool is false.
    const Case cases[] = {
        { QFNumber::createWithBool(true), true, 1, 1, 1.0f, 1.0 },
        { QFNumber::createWithBool(false), false, 0, 0, 0.0f, 0.0 },
        { QFNumber::createWithInt(-7), true, -7, -7, -7.0f, -7.0 },
        { QFNumber::createWithSInt64(-2147483647), true, -2147483647, -2147483647, -2147483647.0f, -2147483647.0 },
        { QFNumber::createWithFloat(-2.75f), true, -2, -2, -2.75f, -2.75 },
        { QFNumber::createWithDouble(2.999), true, 2, 2, 2.999f, 2.999 },
        // The int of a double goes through its float, the 64-bit value through the double.
        { QFNumber::createWithDouble(16777217.0), true, 16777216, 16777217, 16777216.0f, 16777217.0 },
        // A bool reads the float value, in which a tiny double is 0.
        { QFNumber::createWithDouble(1e-50), false, 0, 0, 0.0f, 1e-50 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(textOf(c.number->getStringValue()));
        EXPECT_EQ(c.number->getBoolValue(), c.boolValue);
        EXPECT_EQ(c.number->getIntValue(), c.intValue);
        EXPECT_EQ(c.number->getSInt64Value(), c.sInt64Value);
        EXPECT_EQ(c.number->getFloatValue(), c.floatValue);
        EXPECT_EQ(c.number->getDoubleValue(), c.doubleValue);
    }
}

TEST(QFNumber, ABoolFromBytesIsAnyNonZeroByte)
{
    // A bool built from raw bytes is true for any non-zero byte, and reads as 1 in both integer
    // getters.
    const uint8_t byte = 0xFF;
    auto* number = static_cast<QFNumber*>(QFAutorelease(QFValue::createWithTypeAndBytes('b', &byte)));
    EXPECT_TRUE(number->getBoolValue());
    EXPECT_EQ(number->getIntValue(), 1);
    EXPECT_EQ(number->getSInt64Value(), 1);
    EXPECT_TRUE(number->isEqual(QFNumber::createWithBool(true)));
}

TEST(QFNumber, FloatsOutsideTheIntegerRangeSaturateAndNaNGivesZero)
{
    struct Case {
        double value;
        int32_t intValue;
        int64_t sInt64Value;
    };
    // Doubles beyond the 32-bit range clamp to INT32_MAX or INT32_MIN but stay exact in 64 bits
    // until that range is exceeded too; NaN reads as 0 and hashes as 0.
    const Case cases[] = {
        { 3e9, INT32_MAX, 3000000000 },
        { -3e9, INT32_MIN, -3000000000 },
        { 1e300, INT32_MAX, INT64_MAX },
        { -1e300, INT32_MIN, INT64_MIN },
        { HUGE_VAL, INT32_MAX, INT64_MAX },
        { kNaN, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        QFNumber* number = QFNumber::createWithDouble(c.value);
        EXPECT_EQ(number->getIntValue(), c.intValue);
        EXPECT_EQ(number->getSInt64Value(), c.sInt64Value);
        EXPECT_EQ(number->getHash(), static_cast<uintptr_t>(static_cast<intptr_t>(c.intValue)));
    }
}

TEST(QFNumber, A64BitValueOutsideTheIntRangeRefusesToBeAnInt)
{
    // A 64-bit value outside -2147483647..2147483647 raises instead of clamping, INT32_MIN
    // included; the hash raises too, because it reads the int value.
    QFNumber* wide = QFNumber::createWithSInt64(3000000000);
    EXPECT_EQ(raisedExceptionName([&] { wide->getIntValue(); }), "QFInternalInconsistencyException");
    EXPECT_EQ(raisedExceptionReason([&] { wide->getIntValue(); }), "cast from SInt64 to int failed because size");
    EXPECT_EQ(raisedExceptionName([&] { wide->getHash(); }), "QFInternalInconsistencyException");
    EXPECT_EQ(raisedExceptionName([&] { QFNumber::createWithSInt64(INT32_MIN)->getIntValue(); }),
              "QFInternalInconsistencyException");
    EXPECT_EQ(QFNumber::createWithSInt64(-2147483647)->getIntValue(), -2147483647);
}

TEST(QFNumber, HashIsTheIntValue)
{
    // A negative int value is sign-extended before becoming unsigned; 42.9 is cut to 42. Int 1 and
    // double 1.5 must share a hash because int 1 counts them as equal.
    EXPECT_EQ(QFNumber::createWithInt(-3)->getHash(), static_cast<uintptr_t>(intptr_t(-3)));
    EXPECT_EQ(QFNumber::createWithDouble(42.9)->getHash(), 42u);
    EXPECT_EQ(QFNumber::createWithBool(true)->getHash(), 1u);
    EXPECT_EQ(QFNumber::createWithInt(1)->getHash(), QFNumber::createWithDouble(1.5)->getHash());
}

TEST(QFNumber, TextFormsAndDescriptions)
{
    struct Case {
        QFNumber* number;
        const char* text;
        const char* description;
    };
    // Floats are written with six decimals. Doubles have twelve decimals in their text but six in
    // their description, which is also what "%@" shows.
    const Case cases[] = {
        { QFNumber::createWithBool(true), "YES", "YES" },
        { QFNumber::createWithBool(false), "NO", "NO" },
        { QFNumber::createWithInt(-42), "-42", "-42" },
        { QFNumber::createWithSInt64(-9000000000), "-9000000000", "-9000000000" },
        { QFNumber::createWithFloat(0.1f), "0.100000", "0.100000" },
        { QFNumber::createWithDouble(1.0 / 3.0), "0.333333333333", "0.333333" },
        { QFNumber::createWithDouble(-2.5e10), "-25000000000.000000000000", "-25000000000.000000" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(c.number->getStringValue()), c.text);
        EXPECT_EQ(textOf(c.number->getTypedStringValue()), c.text) << "numbers have no type prefix";
        EXPECT_EQ(textOf(c.number->getObjectDescription()), c.description);
        EXPECT_EQ(textOf(QFString::createWithFormat("%@", c.number)), c.description);
    }
}

TEST(QFNumber, TextFormsReadBackAsTheSameNumber)
{
    // Each text must read back with the same type letter: a float's six decimals read as 'f', a
    // double's twelve as 'd', and INT64_MIN as 'l'.
    QFNumber* numbers[] = {
        QFNumber::createWithBool(true),      QFNumber::createWithBool(false),
        QFNumber::createWithInt(0),          QFNumber::createWithInt(-2147483647),
        QFNumber::createWithSInt64(INT64_MIN), QFNumber::createWithSInt64(4294967296),
        QFNumber::createWithFloat(3.5f),     QFNumber::createWithFloat(-0.015625f),
        QFNumber::createWithDouble(0.25),    QFNumber::createWithDouble(-123456.000000000001),
    };
    for (QFNumber* number : numbers) {
        QFString* text = number->getStringValue();
        SCOPED_TRACE(textOf(text));
        QFValue* read = QFValue::createWithString(text);
        EXPECT_EQ(read->getType(), number->getType());
        EXPECT_TRUE(read->isEqual(number));
        EXPECT_TRUE(number->isEqual(read));
    }
}

TEST(QFNumber, IntegerTextFormsRoundTripAgainstAPlainModel)
{
    // A fixed seed repeats the run. Odd steps use the whole 64-bit range and even steps a small
    // range, so both the 'i' and the 'l' cases come up.
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<int64_t> anyValue(INT64_MIN, INT64_MAX);
    std::uniform_int_distribution<int32_t> smallValue(-100000, 100000);
    for (int i = 0; i < 2000; i++) {
        int64_t value = i % 2 ? anyValue(random) : smallValue(random);
        QFNumber* read = numberFromText(std::to_string(value).c_str());
        // The int range is symmetric, so -2147483648 is expected as a 64-bit value.
        bool fitsInt = value >= -2147483647 && value <= 2147483647;
        ASSERT_EQ(read->getType(), fitsInt ? 'i' : 'l') << value;
        ASSERT_EQ(read->getSInt64Value(), value);
    }
}

TEST(QFNumber, CompareOrdersByDoubleValue)
{
    QFNumber* one = QFNumber::createWithInt(1);
    QFNumber* oneAndHalf = QFNumber::createWithDouble(1.5);
    QFNumber* nan = QFNumber::createWithDouble(kNaN);
    EXPECT_EQ(one->compare(oneAndHalf), -1);
    EXPECT_EQ(oneAndHalf->compare(one), 1);
    EXPECT_EQ(one->compare(QFNumber::createWithBool(true)), 0);
    // INT64_MAX is about 9.2e18 as a double, below 1e30.
    EXPECT_EQ(QFNumber::createWithSInt64(INT64_MAX)->compare(QFNumber::createWithFloat(1e30f)), -1);
    // A comparison with NaN is neither less nor greater, so it yields 0 in either order.
    EXPECT_EQ(one->compare(nan), 0) << "unordered values compare as 0";
    EXPECT_EQ(nan->compare(one), 0);
    EXPECT_TRUE(one->isLessThan(oneAndHalf));

    EXPECT_EQ(QFNumberCompare(one, one, nullptr), 0);
    // With a null side, null sorts after any number, and two nulls are equal.
    EXPECT_EQ(QFNumberCompare(nullptr, one, nullptr), 1) << "null sorts after";
    EXPECT_EQ(QFNumberCompare(one, nullptr, nullptr), -1);
    EXPECT_EQ(QFNumberCompare(nullptr, nullptr, nullptr), 0);
}

TEST(QFNumber, CompareRefusesWhatIsNotANumber)
{
    QFNumber* one = QFNumber::createWithInt(1);
    // compare raises unless the argument is a number; a plain QFValue is refused too, though
    // QFNumber derives from it.
    EXPECT_EQ(raisedExceptionReason([&] { one->compare(QFSTR("1")); }),
              "it is only allowed to compare QFNumber with QFNumber");
    // A value is the number's base class, but it has no number to read.
    EXPECT_EQ(raisedExceptionReason([&] { one->compare(QFValue::createWithPoint(1, 2)); }),
              "it is only allowed to compare QFNumber with QFNumber");
    // QFNumberCompare raises a different exception from compare when given a non-number.
    EXPECT_EQ(raisedExceptionName([&] { QFNumberCompare(QFSTR("1"), one, nullptr); }), "QFInternalInconsistencyException");
    EXPECT_EQ(raisedExceptionName([&] { one->compare(nullptr); }), "QFAssertionException");
    // The assertion message for a null argument names otherNumber.
    EXPECT_NE(raisedExceptionReason([&] { one->compare(nullptr); }).find("otherNumber"), std::string::npos);
}

TEST(QFNumber, RegistersAsASubclassOfValue)
{
    QFNumber* number = QFNumber::createWithInt(1);
    QFClassDescription* description = number->getClassDescription();
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description->getClassname()->getCString(), "QFNumber");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFValue");
    EXPECT_TRUE(number->isKindOfClassWithName(QFSTR("QFValue")));
    // The registry returns the same description object that the instance reports.
    EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("QFNumber")), description);
}

TEST(QFNumber, ReinitialisingChangesTypeAndValueCleanly)
{
    auto* probe = QFAutorelease(QFNew<QFNumber>());
    // Initialising again from a double to an int replaces both the type letter and the value, so
    // nothing of the double is left in equality.
    probe->initWithDouble(-1.0);
    probe->initWithInt(7);
    EXPECT_EQ(probe->getType(), 'i');
    EXPECT_TRUE(probe->isEqual(QFNumber::createWithInt(7)));
    EXPECT_TRUE(QFNumber::createWithInt(7)->isEqual(probe));
}

} // namespace FENNIC_TEST_UNIT
