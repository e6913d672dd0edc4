/*
 * Reads pieces of a retained string in order, starting from a scan location: text up to a target,
 * a set or the end, and decimal, hexadecimal, octal and floating numbers. Each scan that succeeds
 * moves the location past what it read. It hands the text or number back through an optional
 * out-parameter, which may be null. The number scans first step over the units of the skip set
 * (whitespace unless replaced); the text scans do not. A failed number scan restores the location
 * it started from, so the caller can try another form at the same place.
 */
#include "QFFoundation/Strings/QFScanner.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFString_Internal.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace {

// Below this value, one more digit keeps the magnitude within 32 bits; once it is reached, further
// digits only mark the result as overflowed.
constexpr uint32_t kDecimalLimit = 429496729; // digits beyond this many are read but ignored

bool isDecimalDigit(char16_t unit)
{
    return unit >= '0' && unit <= '9';
}

int32_t digitValue(char16_t unit, uint32_t base)
{
    int32_t value = -1;
    if (unit >= '0' && unit <= '9')
        value = unit - '0';
    else if (unit >= 'a' && unit <= 'f')
        value = unit - 'a' + 10;
    else if (unit >= 'A' && unit <= 'F')
        value = unit - 'A' + 10;
    // A digit too large for the base, such as '8' in base 8 or 'a' in base 10, gives -1, as a
    // non-digit does.
    return value >= 0 && static_cast<uint32_t>(value) < base ? value : -1;
}

// The decimal text "digits[.digits]" times ten to the exponent, correctly rounded; beyond the
// range of a double it is infinity or 0.
double decimalValue(const std::string& mantissa, int32_t exponent)
{
    // A mantissa of zeros and points is 0 whatever the exponent, and the range test below needs a
    // nonzero leading digit.
    size_t firstNonZero = mantissa.find_first_not_of("0.");
    if (firstNonZero == std::string::npos)
        return 0.0;
    std::string text = mantissa + "e" + std::to_string(exponent);
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars leaves the value untouched when it reports out of range, so the direction of
    // the overflow is worked out by hand.
    if (result.ec != std::errc::result_out_of_range)
        return value;
    // The power of ten of the leading digit tells overflow from underflow: out of range means
    // it is hundreds away from 0.
    size_t point = mantissa.find('.');
    if (point == std::string::npos)
        point = mantissa.size();
    // This is the power of ten of the first nonzero digit: "123.4" gives 2 and "0.005" gives -3.
    // With an exponent of -400, "0.005" sums below 0 and gives 0; "123" with an exponent of 400
    // gives infinity.
    int64_t leading = firstNonZero < point ? static_cast<int64_t>(point - firstNonZero) - 1
                                           : -static_cast<int64_t>(firstNonZero - point);
    return leading + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

} // namespace

// The skip set starts as the whitespace string, retained here and released in releaseObjects.
QFScanner::QFScanner() : _charactersToBeSkipped(QFRetain(QFString::getWhitespaceString()))
{
}

QFScanner* QFScanner::createWithString(QFString* string)
{
    QFScanner* scanner = QFNew<QFScanner>();
    scanner->setString(string);
    // The scanner is handed out autoreleased, with its location at 0.
    return QFAutorelease(scanner);
}

QFClassDescription* QFScanner::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFScanner", "QFObject", &QFMakeBare<QFScanner> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFScanner::releaseObjects()
{
    QFRelease(_string);
    QFRelease(_charactersToBeSkipped);
    QFObject::releaseObjects();
}

void QFScanner::setString(QFString* string)
{
    QFAssign(_string, string);
    _scanLocation = 0;
}

QFString* QFScanner::getString()
{
    return _string;
}

void QFScanner::setScanLocation(int32_t location)
{
    // The location is kept unsigned, so a negative one becomes a huge value that isAtEnd reports
    // as past the end.
    _scanLocation = static_cast<uint32_t>(location);
}

int32_t QFScanner::getScanLocation()
{
    return static_cast<int32_t>(_scanLocation);
}

bool QFScanner::isAtEnd()
{
    return _scanLocation >= static_cast<uint32_t>(getStringLength());
}

int32_t QFScanner::getStringLength()
{
    return QFStringContent(_string).getLength();
}

void QFScanner::setCharactersToBeSkipped(QFString* set)
{
    QFAssign(_charactersToBeSkipped, set);
}

QFString* QFScanner::getCharactersToBeSkipped()
{
    return _charactersToBeSkipped;
}

void QFScanner::skipCharacters()
{
    _skip(QFStringContent(_string));
}

void QFScanner::_skip(const QFStringContent& text)
{
    if (!_charactersToBeSkipped)
        return;
    QFCharacterSet skipped(_charactersToBeSkipped);
    uint32_t length = static_cast<uint32_t>(text.getLength());
    while (_scanLocation < length && skipped.contains(text.unitAt(static_cast<int32_t>(_scanLocation))))
        _scanLocation++;
}

QFString* QFScanner::_copyText(int32_t from, int32_t count)
{
    return _string->getSubstringWithRange({ from, count });
}

// Text scans.

bool QFScanner::scanUpToString(QFString* target, QFString** text)
{
    if (isAtEnd() || !target)
        return false;
    int32_t targetLength = target->getLength();
    int32_t length = getStringLength();
    int32_t location = static_cast<int32_t>(_scanLocation);
    if (targetLength == 0 || int64_t(location) + targetLength > int64_t(length) - 1)
        return false;
    QFRange found = _string->getRangeOfStringInRange(target, location, length - location);
    if (found.location == -1)
        return false;
    if (text)
        *text = _copyText(location, found.location - location);
    // The location stops at the start of the match, not past it, so the target is the first thing
    // the next scan sees.
    _scanLocation = static_cast<uint32_t>(found.location);
    return true;
}

bool QFScanner::scanUpToAnyOfStrings(QFList* strings, QFString** text)
{
    return scanUpToAnyOfStringsReturningMatch(strings, text, nullptr);
}

bool QFScanner::scanUpToAnyOfStringsReturningMatch(QFList* strings, QFString** text, QFString** match)
{
    if (isAtEnd() || !strings)
        return false;
    int32_t length = getStringLength();
    int32_t location = static_cast<int32_t>(_scanLocation);
    QFString* stringClass = QFString::getEmptyString();
    QFString* best = nullptr;
    int32_t bestLocation = -1;
    // Each string in the list is searched from the location, and the earliest match wins. Among
    // matches at the same place, the one listed first wins, because only a strictly earlier match
    // replaces it. Null entries and entries that are not strings are passed over.
    for (int32_t i = 0; i < strings->getCount(); i++) {
        QFObject* object = strings->getObjectAtIndex(i);
        if (!object || !object->isKindOfClassOfObject(stringClass))
            continue;
        auto* candidate = static_cast<QFString*>(object);
        QFRange found = _string->getRangeOfStringInRange(candidate, location, length - location);
        if (found.location != -1 && (bestLocation == -1 || found.location < bestLocation)) {
            best = candidate;
            bestLocation = found.location;
        }
    }
    if (!best)
        return false;
    if (text)
        *text = _copyText(location, bestLocation - location);
    // The match is handed back as a new string made from the winning entry.
    if (match)
        *match = QFString::createWithString(best);
    _scanLocation = static_cast<uint32_t>(bestLocation);
    return true;
}

int32_t QFScanner::_getEndOfRun(QFString* set, bool members)
{
    QFStringContent content(_string);
    QFCharacterSet characters(set);
    int32_t end = static_cast<int32_t>(_scanLocation);
    // The walk continues while each unit's membership equals members: true scans a run inside the
    // set, false scans up to the first unit in it.
    while (end < content.getLength() && characters.contains(content.unitAt(end)) == members)
        end++;
    return end;
}

bool QFScanner::scanUpToCharactersFromSet(QFString* set, QFString** text)
{
    if (isAtEnd())
        return false;
    int32_t start = static_cast<int32_t>(_scanLocation);
    // Unlike scanCharactersFromSet, this succeeds with empty text when the unit at the location is
    // already in the set, and the location stays where it was.
    int32_t end = _getEndOfRun(set, false);
    if (text)
        *text = _copyText(start, end - start);
    _scanLocation = static_cast<uint32_t>(end);
    return true;
}

bool QFScanner::scanCharacterCount(int32_t count, QFString** text)
{
    if (isAtEnd() || count < 0)
        return false;
    int32_t start = static_cast<int32_t>(_scanLocation);
    // A count of 0 succeeds with empty text. A count longer than what remains fails and reads
    // nothing.
    if (count > getStringLength() - start)
        return false;
    if (text)
        *text = _copyText(start, count);
    _scanLocation += static_cast<uint32_t>(count);
    return true;
}

bool QFScanner::scanUpToEnd(QFString** text)
{
    if (isAtEnd())
        return false;
    int32_t start = static_cast<int32_t>(_scanLocation);
    int32_t length = getStringLength();
    if (text)
        *text = _copyText(start, length - start);
    _scanLocation = static_cast<uint32_t>(length);
    return true;
}

bool QFScanner::scanCharactersFromSet(QFString* set, QFString** text)
{
    if (isAtEnd())
        return false;
    int32_t start = static_cast<int32_t>(_scanLocation);
    int32_t end = _getEndOfRun(set, true);
    if (end == start)
        return false;
    if (text)
        *text = _copyText(start, end - start);
    _scanLocation = static_cast<uint32_t>(end);
    return true;
}

bool QFScanner::scanString(QFString* target, QFString** text)
{
    if (isAtEnd() || !target)
        return false;
    QFStringContent content(_string);
    QFStringContent wanted(target);
    int32_t start = static_cast<int32_t>(_scanLocation);
    int32_t count = wanted.getLength();
    // An empty target fails, and the units are compared only when the whole target fits before the
    // end.
    if (count == 0 || count > content.getLength() - start)
        return false;
    if (!QFStringContentsMatch(content, start, wanted, 0, count))
        return false;
    if (text)
        *text = QFString::createWithString(target);
    _scanLocation += static_cast<uint32_t>(count);
    return true;
}

// Number scans: each skips first and, failing, leaves the location where it was.

bool QFScanner::scanInt(int32_t* value)
{
    return _scanInt(QFStringContent(_string), value);
}

bool QFScanner::_scanInt(const QFStringContent& text, int32_t* value)
{
    // The start is kept before skipping, so a failure also undoes the skip.
    uint32_t start = _scanLocation;
    _skip(text);
    uint32_t length = static_cast<uint32_t>(text.getLength());
    uint32_t location = _scanLocation;
    bool negative = false;
    // One sign may lead, but a sign with no digit after it fails like no number at all.
    if (location < length && (text.unitAt(location) == '+' || text.unitAt(location) == '-')) {
        negative = text.unitAt(location) == '-';
        location++;
    }
    uint64_t magnitude = 0;
    bool overflowed = false;
    uint32_t firstDigit = location;
    for (; location < length && isDecimalDigit(text.unitAt(location)); location++) {
        if (magnitude < kDecimalLimit)
            magnitude = magnitude * 10 + (text.unitAt(location) - '0');
        else
            overflowed = true;
    }
    if (location == firstDigit) {
        _scanLocation = start;
        return false;
    }
    _scanLocation = location;
    int64_t result = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    // Out-of-range values saturate: "2147483648" gives INT32_MAX and "-9999999999" gives
    // INT32_MIN.
    if (overflowed || magnitude > uint64_t(std::numeric_limits<int32_t>::max()))
        result = negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    if (value)
        *value = static_cast<int32_t>(result);
    return true;
}

bool QFScanner::scanHexInt(uint32_t* value, int32_t maximumDigits)
{
    return _scanDigits(value, maximumDigits, 16);
}

bool QFScanner::scanOctalInt(uint32_t* value, int32_t maximumDigits)
{
    return _scanDigits(value, maximumDigits, 8);
}

bool QFScanner::_scanDigits(uint32_t* value, int32_t maximumDigits, uint32_t base)
{
    QFStringContent text(_string);
    uint32_t start = _scanLocation;
    _skip(text);
    uint32_t length = static_cast<uint32_t>(text.getLength());
    uint32_t location = _scanLocation;
    // Below this limit the next digit still fits in 32 bits (0x0FFFFFFF * 16 + 15 = 0xFFFFFFFF).
    // Past it, digits are still consumed up to the maximum but no longer change the result.
    uint32_t limit = base == 16 ? 0x0FFFFFFF : 0x1FFFFFFF; // the largest value one more digit still fits on
    // A maximum of 0 or less reads a single digit.
    int32_t wanted = maximumDigits > 0 ? maximumDigits : 1;
    uint32_t result = 0;
    int32_t digits = 0;
    for (; digits < wanted && location < length; digits++, location++) {
        int32_t digit = digitValue(text.unitAt(location), base);
        if (digit < 0)
            break;
        if (result <= limit)
            result = result * base + static_cast<uint32_t>(digit);
    }
    if (digits == 0) {
        _scanLocation = start;
        return false;
    }
    _scanLocation = location;
    if (value)
        *value = result;
    return true;
}

bool QFScanner::scanDouble(double* value)
{
    QFStringContent text(_string);
    uint32_t start = _scanLocation;
    _skip(text);
    uint32_t length = static_cast<uint32_t>(text.getLength());
    uint32_t location = _scanLocation;
    bool negative = false;
    if (location < length && (text.unitAt(location) == '+' || text.unitAt(location) == '-')) {
        negative = text.unitAt(location) == '-';
        location++;
    }
    std::string mantissa;
    bool hasPoint = false;
    bool hasDigit = false;
    // The mantissa keeps digits and at most one point. A second point ends it, so "1.2.3" reads
    // 1.2 and leaves ".3"; a lone "." has no digit and fails.
    for (; location < length; location++) {
        char16_t unit = text.unitAt(location);
        if (isDecimalDigit(unit))
            hasDigit = true;
        else if (unit == '.' && !hasPoint)
            hasPoint = true;
        else
            break;
        mantissa.push_back(static_cast<char>(unit));
    }
    if (!hasDigit) {
        _scanLocation = start;
        return false;
    }
    int32_t exponent = 0;
    // An "e" or "E" must be followed by an integer, read by _scanInt with its own skip, sign and
    // saturation. "1e" or "1ex" fails as a whole and restores the location.
    if (location < length && (text.unitAt(location) == 'e' || text.unitAt(location) == 'E')) {
        _scanLocation = location + 1;
        if (!_scanInt(text, &exponent)) {
            _scanLocation = start;
            return false;
        }
        location = _scanLocation;
    }
    _scanLocation = location;
    double result = decimalValue(mantissa, exponent);
    // The sign is applied after the magnitude is computed, so "-0" gives negative zero.
    if (value)
        *value = negative ? -result : result;
    return true;
}

bool QFScanner::scanFloat(double* value)
{
    // Only here is the end tested before skipping; at the end, scanDouble itself fails by finding
    // no digit.
    if (isAtEnd())
        return false;
    return scanDouble(value);
}
