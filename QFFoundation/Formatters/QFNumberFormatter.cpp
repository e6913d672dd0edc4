/*
 * Converts between floats, ints, QFNumber objects and the texts that controls show. Output goes
 * through _getStringForFloatInRange or getStringForInt: each checks the fixed-text dictionary,
 * clamps to the range, writes the digits with QFFixedNumberText, then adds the sign prefix and the
 * unit. The float path also swaps in the decimal separator. Input goes through _scanValueInRange:
 * it checks fixed texts and "inf" words, then normalizes separators and reads with
 * QFReadNumberText. The public float and scan methods pass the formatter's own range, so a
 * subclass can call the underscored forms with a scaled range instead.
 */
#include "QFFoundation/Formatters/QFNumberFormatter.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Formatters/QFNumberText.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFString_Internal.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The largest finite float; the default range ends at plus and minus this value, and the float
// conversion shows those ends as words.
constexpr float kLargestFloat = 3.4028235e38f;
// "%0.6f" serves every precision above six.
constexpr int32_t kMostDecimals = 6;
// Past this many factors of ten every float is 0 or infinite, so stepping stops multiplying.
constexpr int32_t kMostScalings = 64;

QFString* stringOrNull(QFObject* object)
{
    // Gives null for null and for any object that is not a kind of QFString, so dictionary and
    // locale lookups can hand back whatever they hold.
    return object && object->isKindOfClassWithName(QFSTR("QFString")) ? static_cast<QFString*>(object) : nullptr;
}

// The locale's decimal separators, else "." and ",".
QFString* possibleDecimalSeparators()
{
    QFLocale* locale = QFLocale::getCurrentLocale();
    QFString* separators = locale ? stringOrNull(locale->getObjectForKey(QFSTR("PossibleDecimalSeparator"))) : nullptr;
    return separators ? separators : QFSTR(".,");
}

// The text with its last separator as "." and earlier ones dropped, each unit passed to `put`.
template <class Put>
void normalizeSeparators(QFString* text, Put put)
{
    QFStringContent content(text);
    QFCharacterSet separators(possibleDecimalSeparators());
    // The index of the last separator, or -1 when the text has none; in that case every unit
    // passes through unchanged. With ".," the text "2.000.000" keeps only its last "." and emits
    // "2000.000".
    int32_t last = content.getLength() - 1;
    while (last >= 0 && !separators.contains(content.unitAt(last)))
        last--;
    for (int32_t i = 0; i < content.getLength(); i++) {
        char16_t unit = content.unitAt(i);
        if (separators.contains(unit)) {
            if (i == last)
                put(u'.');
        } else {
            put(unit);
        }
    }
}

double clamped(double value, float minimum, float maximum)
{
    // The minimum is applied first and the maximum second, so with a minimum above the maximum the
    // result is the maximum. A NaN passes through, because both comparisons are false for it.
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    return value;
}

} // namespace

QFClassDescription* QFNumberFormatter::getClassDescription()
{
    // One row per archived field, with a type code matching the field: 'i' int, 'f' float, '@'
    // object, 'b' bool.
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFNumberFormatter, _precision, 'i'),
        QF_ATTRIBUTE(QFNumberFormatter, _minValue, 'f'),
        QF_ATTRIBUTE(QFNumberFormatter, _maxValue, 'f'),
        QF_ATTRIBUTE(QFNumberFormatter, _unit, '@'),
        QF_ATTRIBUTE(QFNumberFormatter, _shouldRemoveTrailingZeros, 'b'),
        QF_ATTRIBUTE(QFNumberFormatter, _precisionRelatesToAllDigits, 'b'),
        QF_ATTRIBUTE(QFNumberFormatter, _positivePrefix, '@'),
        QF_ATTRIBUTE(QFNumberFormatter, _negativePrefix, '@'),
        QF_ATTRIBUTE(QFNumberFormatter, _decimalSeparator, '@'),
        QF_TO_ONE(QFNumberFormatter, _defaultStringValues, "QFDictionary"),
    };
    static constexpr QFClassRecord kRecord { "QFNumberFormatter", "QFFormatter", &QFMakeBare<QFNumberFormatter>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFFormatter>(kRecord, this);
}

void QFNumberFormatter::initObject()
{
    QFFormatter::initObject();
    // Created once and shared by every formatter; QFAssign takes the formatter's reference to it.
    static QFString* const minus = QFString::createWithCFormat("-");
    QFAssign(_negativePrefix, minus);
    QFDictionary* strings = QFNew<QFDictionary>();
    QFAssign(_defaultStringValues, strings);
    // QFAssign holds the formatter's reference, so the reference from QFNew is dropped here.
    strings->release();
}

void QFNumberFormatter::releaseObjects()
{
    QFRelease(_unit);
    QFRelease(_positivePrefix);
    QFRelease(_negativePrefix);
    QFRelease(_defaultStringValues);
    QFRelease(_decimalSeparator);
    QFFormatter::releaseObjects();
}

// Setters.

void QFNumberFormatter::setPrecision(int32_t value)
{
    // A negative precision is refused, and the old precision is kept.
    QFAssertOr(value >= 0, return);
    _precision = value;
}

void QFNumberFormatter::setMinValue(float value)
{
    _minValue = value;
}

float QFNumberFormatter::getMinValue()
{
    return _minValue;
}

void QFNumberFormatter::setMaxValue(float value)
{
    _maxValue = value;
}

float QFNumberFormatter::getMaxValue()
{
    return _maxValue;
}

void QFNumberFormatter::setUnit(QFString* string)
{
    QFAssignCopy(_unit, string);
}

void QFNumberFormatter::setPositivePrefix(QFString* string)
{
    QFAssignCopy(_positivePrefix, string);
}

void QFNumberFormatter::setNegativePrefix(QFString* string)
{
    QFAssignCopy(_negativePrefix, string);
}

void QFNumberFormatter::setShouldRemoveTrailingZeros(bool flag)
{
    _shouldRemoveTrailingZeros = flag;
}

void QFNumberFormatter::setPrecisionRelatesToAllDigits(bool flag)
{
    _precisionRelatesToAllDigits = flag;
}

// Fixed texts.

void QFNumberFormatter::setDefaultStringForValue(QFString* string, QFObject* value)
{
    QFAssertOr(_defaultStringValues, return);
    QFAssertOr(value, return);
    // A null text removes an entry only when the value has one, so clearing a value that has no
    // entry does nothing.
    if (string)
        _defaultStringValues->setObjectForKey(string, value);
    else if (_defaultStringValues->containsKey(value))
        _defaultStringValues->removeObjectForKey(value);
}

QFString* QFNumberFormatter::getDefaultStringForValue(QFObject* value)
{
    QFAssertOr(_defaultStringValues, return nullptr);
    QFAssertOr(value, return nullptr);
    return stringOrNull(_defaultStringValues->getObjectForKey(value));
}

QFObject* QFNumberFormatter::getValueForDefaultString(QFString* string)
{
    if (!_defaultStringValues || !string)
        return nullptr;
    // A linear search over the texts that returns the key at the same index, so with duplicate
    // texts the first in list order wins.
    QFList* texts = _defaultStringValues->getObjects();
    for (int32_t i = 0; i < texts->getCount(); i++) {
        if (string->isEqual(texts->getObjectAtIndex(i)))
            return _defaultStringValues->getKeys()->getObjectAtIndex(i);
    }
    return nullptr;
}

QFString* QFNumberFormatter::_getDefaultStringForNumber(QFNumber* number)
{
    return _defaultStringValues ? stringOrNull(_defaultStringValues->getObjectForKey(number)) : nullptr;
}

QFString* QFNumberFormatter::getDefaultStringForFloat(float value)
{
    // With no fixed texts it returns early, before creating a QFNumber just for the lookup.
    if (!_defaultStringValues || _defaultStringValues->getKeys()->getCount() == 0)
        return nullptr;
    return _getDefaultStringForNumber(QFNumber::createWithFloat(value));
}

void QFNumberFormatter::removeAllDefaultStrings()
{
    if (_defaultStringValues)
        _defaultStringValues->removeAllObjects();
}

QFString* QFNumberFormatter::getDecimalSeparator()
{
    if (_decimalSeparator)
        return _decimalSeparator;
    QFLocale* locale = QFLocale::getCurrentLocale();
    QFString* separator = locale ? stringOrNull(locale->getObjectForKey(QFSTR("DecimalSeparator"))) : nullptr;
    return separator ? separator : QFSTR(".");
}

QFString* QFNumberFormatter::getStringWithNormalizedDecimalSeparator(QFString* string)
{
    if (!string)
        return nullptr;
    std::u16string units;
    // Example: "3,5" becomes "3.5", and "1.000,25" becomes "1000.25".
    normalizeSeparators(string, [&](char16_t unit) { units += unit; });
    return QFString::createWithCharactersAndLength(units.data(), static_cast<int32_t>(units.size()));
}

// Values to text.

QFString* QFNumberFormatter::getStringForFloat(float value)
{
    return _getStringForFloatInRange(value, getMinValue(), getMaxValue());
}

QFString* QFNumberFormatter::_getStringForFloatInRange(float value, float minimum, float maximum)
{
    if (QFString* fixed = getDefaultStringForFloat(value))
        return fixed;
    // The ends of the range are told before clamping, so the default range shows them as words.
    if (value == -kLargestFloat)
        return QFLocalizedString("minus infinite", "NumberFormatter");
    if (value == kLargestFloat)
        return QFLocalizedString("infinite", "NumberFormatter");
    // This clamp comes after the fixed-text and range-end checks, so a fixed text for a value
    // outside the range still shows.
    const float x = static_cast<float>(clamped(value, minimum, maximum));

    int32_t decimals = _precision;
    if (_precisionRelatesToAllDigits) {
        const float size = std::fabs(x);
        // Example: precision 8 and the value 250 subtract 1+2+3, leaving 2 decimals. The value
        // 1500 subtracts 10, and the clamp below lifts the resulting -2 to 0.
        decimals -= (size > 0 ? 1 : 0) + (size >= 10 ? 2 : 0) + (size >= 100 ? 3 : 0) + (size >= 1000 ? 4 : 0);
    }
    decimals = std::clamp(decimals, 0, kMostDecimals);
    // Only the magnitude is written; the sign comes from the prefixes below.
    std::string number = QFFixedNumberText(std::fabs(static_cast<double>(x)), decimals);
    // With precision 2, "2.50" becomes "2.5", and "3.00" loses its point too, leaving "3". The "."
    // test keeps the zeros of a text such as "100" written without decimals.
    if (_shouldRemoveTrailingZeros && _precision != 0 && number.find('.') != std::string::npos) {
        while (number.size() > 1 && number.back() == '0')
            number.pop_back();
        if (number.size() > 1 && number.back() == '.')
            number.pop_back();
    }
    // A value that shows as zero gets no sign.
    const bool showsNonZero = number.find_first_of("123456789") != std::string::npos;

    QFString* text = QFAutorelease(QFNew<QFString>());
    // Example: -0.004 at two decimals prints "0.00", so no "-" is added; zero itself gets neither
    // prefix.
    if (_positivePrefix && x > 0 && showsNonZero)
        text->appendString(_positivePrefix);
    else if (_negativePrefix && x < 0 && showsNonZero)
        text->appendString(_negativePrefix);
    text->appendCString(number.c_str());
    if (_unit && _unit->getLength() > 0) {
        text->appendCString(" ");
        text->appendString(_unit);
    }
    QFString* separator = getDecimalSeparator();
    // Every "." in the assembled text is replaced, so the number's point becomes the separator.
    if (!separator->isEqual(QFSTR(".")))
        text->replaceOccurrencesOfString(QFSTR("."), separator);
    text->makeImmutable();
    return text;
}

QFString* QFNumberFormatter::getStringForInt(int32_t value)
{
    if (_defaultStringValues && _defaultStringValues->getKeys()->getCount() > 0) {
        if (QFString* fixed = _getDefaultStringForNumber(QFNumber::createWithInt(value)))
            return fixed;
    }
    // Widened to 64 bits, so that negating the smallest int32 below cannot overflow.
    int64_t n = value;
    const float minimum = getMinValue();
    const float maximum = getMaxValue();
    // The range ends are truncated toward zero before they are used. Example: with a minimum of
    // 2.7, the value 1 shows as 2.
    if (minimum > static_cast<double>(n))
        n = QFTruncatedInt(minimum);
    if (maximum < static_cast<double>(n))
        n = QFTruncatedInt(maximum);

    QFString* text = QFAutorelease(QFNew<QFString>());
    // The positive prefix goes on values of 1 and up; zero gets no prefix.
    if (_positivePrefix && n >= 1)
        text->appendString(_positivePrefix);
    else if (_negativePrefix && n < 0)
        text->appendString(_negativePrefix);
    text->appendCString(std::to_string(n < 0 ? -n : n).c_str());
    if (_unit) {
        text->appendCString(" ");
        text->appendString(_unit);
    }
    text->makeImmutable();
    return text;
}

QFString* QFNumberFormatter::getStringForObject(QFObject* object)
{
    if (!object)
        return QFString::getEmptyString();
    if (_defaultStringValues && _defaultStringValues->containsKey(object)) {
        if (QFString* fixed = stringOrNull(_defaultStringValues->getObjectForKey(object)))
            return fixed;
    }
    if (object->isMemberOfClassWithName(QFSTR("QFNumber"))) {
        auto* number = static_cast<QFNumber*>(object);
        // Type 'i' numbers go through getStringForInt, so they keep all their digits; every other
        // number type is read as a float.
        return number->getType() == 'i' ? getStringForInt(number->getIntValue()) : getStringForFloat(number->getFloatValue());
    }
    if (object->isMemberOfClassWithName(QFSTR("QFString")))
        return static_cast<QFString*>(object);
    // Null, not an empty text, for objects that are neither numbers nor texts.
    return nullptr;
}

// Text to values.

bool QFNumberFormatter::scanValueFromString(QFString* s, double* value)
{
    return _scanValueInRange(s, getMinValue(), getMaxValue(), value);
}

bool QFNumberFormatter::_scanValueInRange(QFString* s, float minimum, float maximum, double* value)
{
    *value = clamped(0.0, minimum, maximum);
    // The output already holds the clamped 0, so callers have a value even when this returns
    // false.
    QFAssertOr(s != 0, return false);
    // A fixed text's value is returned unclamped.
    if (auto* fixed = dynamic_cast<QFNumber*>(getValueForDefaultString(s))) {
        *value = fixed->getDoubleValue();
        return true;
    }
    // Checked before reading, so the words written for the range ends read back as those ends. Any
    // "-" makes it the negative end. With a range of 0..100, "infinite" reads as 100.
    if (s->containsString(QFSTR("inf")) || s->containsString(QFSTR("Inf"))) {
        const bool negative = s->containsString(QFSTR("minus")) || s->containsString(QFSTR("Minus")) || s->containsString(QFSTR("-"));
        *value = clamped(negative ? -kLargestFloat : kLargestFloat, minimum, maximum);
        return true;
    }
    // Digits are ASCII; any other unit only has to stop the number.
    std::string text;
    normalizeSeparators(s, [&](char16_t unit) { text += unit < 128 ? static_cast<char>(unit) : '\x1A'; });
    double number = 0.0;
    // Text after the number is ignored, so "12,5 kg" reads as 12.5.
    const bool isNumber = QFReadNumberText(text.c_str(), &number);
    *value = clamped(isNumber ? number : 0.0, minimum, maximum);
    return isNumber;
}

float QFNumberFormatter::getFloatForString(QFString* string)
{
    double value = 0.0;
    scanValueFromString(string, &value);
    return static_cast<float>(value);
}

int32_t QFNumberFormatter::getIntForString(QFString* string)
{
    double value = 0.0;
    scanValueFromString(string, &value);
    // QFTruncatedInt saturates, so with the default range "1e12" reads as the int maximum.
    return QFTruncatedInt(value);
}

QFString* QFNumberFormatter::getNormalizedString(QFString* string)
{
    return getStringForFloat(getFloatForString(string));
}

QFObject* QFNumberFormatter::getObjectForString(QFString* string)
{
    if (!string || string->getLength() == 0)
        return nullptr;
    if (QFObject* fixed = getValueForDefaultString(string))
        return fixed;
    // Texts without a fixed value become float QFNumbers, even when they hold whole numbers.
    return QFNumber::createWithFloat(getFloatForString(string));
}

QFString* QFNumberFormatter::getStringByStepping(QFString* string, int32_t steps)
{
    double read = 0.0;
    scanValueFromString(string, &read);
    const float minimum = getMinValue();
    const float maximum = getMaxValue();
    const float range = maximum - minimum;
    // The default range spans more than a float can hold, so the difference is infinite and that
    // range steps by whole units.
    const float divisor = range < 100.0f ? 3.0f : (range < 200.0f ? 2.0f : 1.0f);
    const int32_t scalings = std::min(_precision, kMostScalings);
    float x = static_cast<float>(read);
    // Example: precision 2, the text "1.25", one step and a range of 0..50 give 125 + 1/3 =
    // 125.333, which scales back to 1.25333 and still shows as "1.25".
    for (int32_t i = 0; i < scalings; i++)
        x *= 10.0f;
    x += static_cast<float>(steps) / divisor;
    for (int32_t i = 0; i < scalings; i++)
        x /= 10.0f;
    // The stepped value is clamped once more before formatting.
    return getStringForFloat(static_cast<float>(clamped(x, minimum, maximum)));
}

bool QFNumberFormatter::isValidPartialString(QFString* string, QFDictionary**)
{
    if (!string)
        return true;
    QFString* rest = string;
    // Example with the unit "Hz": " 12.5 Hz " becomes "12.5" and passes, while "12a" fails.
    if (_unit && _unit->getLength() > 0)
        rest = rest->getStringByReplacingOccurrencesOfString(_unit, QFString::getEmptyString());
    rest = rest->getStringByTrimmingCharactersInSet(QFString::getWhitespaceString());
    return rest->consistsOfCharactersInSet(QFSTR("0123456789,.-+%"));
}
