/*
 * Boxes a boolean, 32-bit or 64-bit integer, float or double in the inherited QFValue storage,
 * tagged with one type letter, and converts it on demand. Every initializer goes through _store,
 * and every getter switches on getType, reads the bytes back with _read in the stored type and
 * then converts. Equality, hashing and comparison are built on these getters. initWithString picks
 * the stored type from the shape of the text, using the helpers at the top for saturating
 * conversion and for parsing that ignores the locale. The create functions pair QFNew with an
 * initializer and hand the result to the autorelease pool.
 */
#include "QFFoundation/Values/QFNumber.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFScanner.h"
#include "QFFoundation/Strings/QFString.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

// The int range of 64-bit values; -2147483648 stays 64-bit.
constexpr int64_t kIntLimit = 2147483647;

// Truncation toward zero that is defined for every input: out-of-range values saturate, NaN is 0.
template <class Integer>
Integer truncated(double x)
{
    // Negating the minimum gives the first double past the maximum, and a double holds it exactly
    // even for 64-bit types whose maximum it cannot hold, so the >= test below catches every value
    // that would overflow.
    constexpr double kUpper = -static_cast<double>(std::numeric_limits<Integer>::min()); // 2^31 or 2^63
    if (std::isnan(x))
        return 0;
    // For example, 3e9 gives 2147483647 as an int, while -2.7 passes both tests and truncates to
    // -2.
    if (x >= kUpper)
        return std::numeric_limits<Integer>::max();
    // The minimum itself is exact in a double and casts without overflow, so only values below it
    // saturate.
    if (x < static_cast<double>(std::numeric_limits<Integer>::min()))
        return std::numeric_limits<Integer>::min();
    return static_cast<Integer>(x);
}

// Read as "%lld" reads: white space skipped, an optional sign, digits; saturated at the 64-bit
// bounds; 0 when the text does not begin with a number.
int64_t readSInt64(std::string_view text)
{
    // Empty or all-white text has no such position and reads as 0.
    size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string_view::npos)
        return 0;
    bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-')
        i++;
    // from_chars on an unsigned type accepts no sign of its own, so a second sign, as in "--5",
    // stops it at once and the text reads as 0.
    const char* digits = text.data() + i;
    const char* end = text.data() + text.size();
    uint64_t magnitude = 0;
    auto [stop, error] = std::from_chars(digits, end, magnitude);
    if (stop == digits)
        return 0;
    constexpr uint64_t kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The negative side allows one more than the largest int64, 9223372036854775808, so the
    // minimum reads exactly. from_chars reports a magnitude beyond 64 bits as out of range while
    // still consuming its digits, so those values saturate too.
    if (error == std::errc::result_out_of_range || magnitude > kLargest + (negative ? 1 : 0))
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // Subtracting in unsigned arithmetic avoids negating 2^63 as a signed value, and the wrapped
    // result converts back to the intended negative number.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// A double keeps double precision: the scanner's number without the narrowing to float that
// QFString::getFloatValue makes.
double readDouble(QFString* text)
{
    double value = 0.0;
    // Text the scanner cannot read as a double gives 0.
    return QFScanner::createWithString(text)->scanDouble(&value) ? value : 0.0;
}

int32_t raiseNotNumbers()
{
    // The caller receives this 0 only if the raise returns.
    QFExceptionRaise(QFSTR("QFInternalInconsistencyException"), "it is only allowed to compare QFNumber with QFNumber");
    return 0;
}

} // namespace

QFClassDescription* QFNumber::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFNumber", "QFValue", &QFMakeBare<QFNumber> };
    static QFClassSlot slot;
    return slot.describe<QFValue>(kRecord, this);
}

QFNumber* QFNumber::createWithBool(bool value)
{
    return QFAutorelease(QFNew<QFNumber>()->initWithBool(value));
}

QFNumber* QFNumber::createWithInt(int32_t value)
{
    return QFAutorelease(QFNew<QFNumber>()->initWithInt(value));
}

QFNumber* QFNumber::createWithSInt64(int64_t value)
{
    return QFAutorelease(QFNew<QFNumber>()->initWithSInt64(value));
}

QFNumber* QFNumber::createWithFloat(float value)
{
    return QFAutorelease(QFNew<QFNumber>()->initWithFloat(value));
}

QFNumber* QFNumber::createWithDouble(double value)
{
    return QFAutorelease(QFNew<QFNumber>()->initWithDouble(value));
}

QFNumber* QFNumber::initWithBool(bool value)
{
    // A bool takes one byte, which the getters read back as uint8_t.
    _store('b', value);
    return this;
}

QFNumber* QFNumber::initWithInt(int32_t value)
{
    _store('i', value);
    return this;
}

QFNumber* QFNumber::initWithSInt64(int64_t value)
{
    _store('l', value);
    return this;
}

QFNumber* QFNumber::initWithFloat(float value)
{
    _store('f', value);
    return this;
}

QFNumber* QFNumber::initWithDouble(double value)
{
    _store('d', value);
    return this;
}

bool QFNumber::getBoolValue()
{
    // A double too small for a float, such as 1e-50, becomes 0.0f and so reads as false, while NaN
    // is not equal to 0 and reads as true.
    return getFloatValue() != 0.0f;
}

int32_t QFNumber::getIntValue()
{
    switch (getType()) {
    case 'b': return _read<uint8_t>() ? 1 : 0;
    case 'i': return _read<int32_t>();
    case 'l': {
        int64_t value = _read<int64_t>();
        // The range is symmetric, so -2147483648 stored as 'l', the form initWithString gives it,
        // raises here too.
        if (value < -kIntLimit || value > kIntLimit) {
            QFExceptionRaise(QFSTR("QFInternalInconsistencyException"), "cast from SInt64 to int failed because size");
            return 0;
        }
        return static_cast<int32_t>(value);
    }
    case 'f':
    // Going through the float loses precision first: the double 16777217.0 becomes the float
    // 16777216 and answers 16777216.
    case 'd': return truncated<int32_t>(getFloatValue());
    default: return 0;
    }
}

int64_t QFNumber::getSInt64Value()
{
    switch (getType()) {
    case 'b': return _read<uint8_t>() ? 1 : 0;
    case 'i': return _read<int32_t>();
    case 'l': return _read<int64_t>();
    case 'f':
    // A float widens to double exactly, so only truncation and saturation change the value.
    case 'd': return truncated<int64_t>(getDoubleValue());
    default: return 0;
    }
}

float QFNumber::getFloatValue()
{
    switch (getType()) {
    case 'b': return _read<uint8_t>() ? 1.0f : 0.0f;
    case 'i': return static_cast<float>(_read<int32_t>());
    case 'l': return static_cast<float>(_read<int64_t>());
    case 'f': return _read<float>();
    case 'd': return static_cast<float>(_read<double>());
    default: return 0.0f;
    }
}

double QFNumber::getDoubleValue()
{
    switch (getType()) {
    case 'b': return _read<uint8_t>() ? 1.0 : 0.0;
    case 'i': return _read<int32_t>();
    case 'l': return static_cast<double>(_read<int64_t>());
    case 'f': return _read<float>();
    case 'd': return _read<double>();
    default: return 0.0;
    }
}

uintptr_t QFNumber::getHash()
{
    // An int is read directly, and every other type goes through getIntValue. So a double 1.5
    // hashes as 1, like the int 1 that isEqual finds equal to it from the int side, and an 'l'
    // outside the int range raises.
    int32_t value = getType() == 'i' ? _read<int32_t>() : getIntValue();
    // Widening through intptr_t keeps the sign, so -1 hashes to a word of all ones.
    return static_cast<uintptr_t>(static_cast<intptr_t>(value));
}

bool QFNumber::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    if (!other || !isMemberOfClassOfObject(other))
        return false;
    auto* number = static_cast<QFNumber*>(other);
    switch (getType()) {
    case 'b': return getBoolValue() == number->getBoolValue();
    case 'd': return getDoubleValue() == number->getDoubleValue();
    case 'f': return getFloatValue() == number->getFloatValue();
    case 'i':
        // An int against a 64-bit number compares in 64 bits, so it does not raise against an 'l'
        // outside the int range, as getIntValue would.
        if (number->getType() == 'l')
            return getSInt64Value() == number->getSInt64Value();
        return getIntValue() == number->getIntValue();
    case 'l': return getSInt64Value() == number->getSInt64Value();
    // A number not set yet (type 0) falls back to the byte comparison of QFValue.
    default: return QFValue::isEqual(other);
    }
}

int32_t QFNumber::compare(QFObject* otherNumber)
{
    QFAssertOr(otherNumber, return -1);
    if (!isKindOfClassOfObject(otherNumber))
        return raiseNotNumbers();
    return QFNumberCompare(this, otherNumber, nullptr);
}

int32_t QFNumberCompare(QFObject* a, QFObject* b, void*)
{
    if (a == b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    // Only numbers have a number's storage to read.
    auto* first = dynamic_cast<QFNumber*>(a);
    auto* second = dynamic_cast<QFNumber*>(b);
    if (!first || !second)
        return raiseNotNumbers();
    // Both sides compare as doubles whatever their types, so the int 1 and the float 1.0 give 0,
    // and a NaN fails both tests and also gives 0.
    double x = first->getDoubleValue();
    double y = second->getDoubleValue();
    if (x < y)
        return -1;
    if (x > y)
        return 1;
    return 0;
}

QFString* QFNumber::getStringValue()
{
    switch (getType()) {
    case 'b': return getBoolValue() ? QFSTR("YES") : QFSTR("NO");
    // Twelve decimals leave more than six characters after the ".", which makes initWithString
    // read the text back as a double; 0.1 gives "0.100000000000".
    case 'd': return QFString::createWithFormat("%0.12f", getDoubleValue());
    // "%f" writes exactly six decimals, as in "1.500000", which initWithString reads back as a
    // float.
    case 'f': return QFString::createWithFormat("%f", getFloatValue());
    case 'i': return QFString::createWithFormat("%i", getIntValue());
    case 'l': return QFString::createWithFormat("%lld", getSInt64Value());
    default: return QFValue::getStringValue();
    }
}

QFString* QFNumber::getObjectDescription()
{
    switch (getType()) {
    // getIntValue of a boolean is 1 or 0, the same answer getBoolValue gives.
    case 'b': return getIntValue() ? QFSTR("YES") : QFSTR("NO");
    case 'd':
    // A float widens exactly to double, so both types print the same six decimals.
    case 'f': return QFString::createWithFormat("%f", getDoubleValue());
    case 'i': return QFString::createWithFormat("%i", getIntValue());
    case 'l': return QFString::createWithFormat("%lld", getSInt64Value());
    default: return QFValue::getStringValue();
    }
}

void QFNumber::initWithString(QFString* text)
{
    // A null text becomes empty, finds no "." and no boolean word, and reads as the int 0.
    std::string_view s = text ? std::string_view(text->getCString()) : std::string_view();
    size_t point = s.find('.');
    // The count below includes the "." itself: "1.2345678" has seven digits after it and becomes a
    // double, while "1.500000" has six and stays a float.
    if (point != std::string_view::npos) {
        // More than six digits after the point cannot come from a float's "%f" text.
        if (s.size() - point > 7)
            initWithDouble(readDouble(text));
        else
            initWithFloat(text->getFloatValue());
        return;
    }
    // Only these exact spellings match, so "TRUE" or " yes" fall through to the integer reader and
    // give 0.
    for (std::string_view yes : { "YES", "Yes", "yes", "true" }) {
        if (s == yes) {
            initWithBool(true);
            return;
        }
    }
    for (std::string_view no : { "NO", "No", "no", "false" }) {
        if (s == no) {
            initWithBool(false);
            return;
        }
    }
    // Only the leading integer is read, so "12abc" gives 12 and "1e5" gives 1.
    int64_t value = readSInt64(s);
    if (value >= -kIntLimit && value <= kIntLimit)
        initWithInt(static_cast<int32_t>(value));
    else
        initWithSInt64(value);
}
