/*
 * Implements QFString's comparisons, searches, substrings, trimming, replacing, splitting, case
 * changes, path handling, truncation and number reading. Each operation reads its strings through
 * a QFStringContent view. Results are collected in a TextBuilder or a plain std::string or
 * std::u16string, then turned into a new autoreleased string. Searches run over bytes when both
 * texts are 8-bit and over UTF-16 units otherwise. They use C library calls or
 * std::basic_string_view::find for short needles and Knuth-Morris-Pratt for long ones. Reading a
 * number goes through the default number formatter once it exists, and through a QFScanner before
 * that.
 */
#include "QFFoundation/Strings/QFString.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Formatters/QFFormatter.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFPatternAnalyzer.h"
#include "QFFoundation/Strings/QFScanner.h"
#include "QFFoundation/Strings/QFString_Internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Every operation here reads strings in the buffer that holds their text, so no reader gives a
// string (a shared literal above all) a buffer it did not have. Results keep the form of their
// source: an 8-bit text gives 8-bit results, a UTF-16 text UTF-16 ones.

char16_t QFUnitForWindowsLatin1Byte(uint8_t byte)
{
    // Built once, on the first call. Bytes 1 to 255 are converted in one batch; entry 0 keeps the
    // 0 that the zero-initialized table gives it.
    static const std::array<char16_t, 256> units = [] {
        std::array<char16_t, 256> table {};
        char bytes[255];
        for (int32_t i = 0; i < 255; i++)
            bytes[i] = static_cast<char>(i + 1);
        char16_t converted[256];
        QFConvertBytesToCharacters(bytes, converted, QFStringEncodingWindowsLatin1, 255);
        std::copy(converted, converted + 255, table.begin() + 1);
        return table;
    }();
    return units[byte];
}

uint8_t QFWindowsLatin1ByteForUnit(char16_t unit)
{
    // ASCII units are the same byte in Windows-1252, so they skip the conversion.
    if (unit < 0x80)
        return static_cast<uint8_t>(unit);
    // Only the first converted byte is returned.
    char bytes[5];
    QFConvertCharactersToBytes(&unit, bytes, QFStringEncodingWindowsLatin1, 1);
    return static_cast<uint8_t>(bytes[0]);
}

namespace {

// The location of -1 is what containsString and the search callers test for.
constexpr QFRange kNotFound { -1, 0 };

bool isPathSeparator(uint8_t byte)
{
    return byte == '/' || byte == '\\';
}

bool isLowercaseLetter(char16_t unit)
{
    return unit >= 'a' && unit <= 'z';
}

bool isUppercaseLetter(char16_t unit)
{
    return unit >= 'A' && unit <= 'Z';
}

char16_t uppercase(char16_t unit)
{
    return isLowercaseLetter(unit) ? static_cast<char16_t>(unit - 32) : unit;
}

char16_t lowercase(char16_t unit)
{
    return isUppercaseLetter(unit) ? static_cast<char16_t>(unit + 32) : unit;
}

// A kind-of test against the empty string's class. Null and objects that are not strings both give
// null.
QFString* asString(QFObject* object)
{
    return object && object->isKindOfClassOfObject(QFString::getEmptyString()) ? static_cast<QFString*>(object)
                                                                                : nullptr;
}

void refuseNonString(const char* operation)
{
    QFExceptionRaise(QFSTR("QFInternalInconsistencyException"), "it is only allowed to send %s() to a string for a string",
                     operation);
}

// Collects a result in the form of its source: bytes while everything appended is 8-bit text,
// units from the first UTF-16 text on.
class TextBuilder {
public:
    explicit TextBuilder(bool wide) : _wide(wide) { }

    void append(const QFStringContent& text, int32_t from, int32_t count)
    {
        if (count <= 0)
            return;
        // The first UTF-16 text converts everything collected so far. From then on the builder
        // stays wide.
        if (text.isWide() && !_wide)
            _widen();
        if (_wide) {
            for (int32_t i = from; i < from + count; i++)
                _units.push_back(text.unitAt(i));
        } else {
            // An 8-bit view with a nonzero count always has a byte buffer, so the bytes are copied
            // as they are.
            _bytes.append(text.getBytes() + from, static_cast<size_t>(count));
        }
    }

    void append(QFString* string)
    {
        QFStringContent text(string);
        append(text, 0, text.getLength());
    }

    void appendAscii(std::string_view text)
    {
        // Each ASCII character becomes the unit of the same value.
        if (_wide)
            _units.append(text.begin(), text.end());
        else
            _bytes.append(text);
    }

    /** A new mutable string that belongs to the caller. */
    QFString* newString() const
    {
        QFString* string = QFNew<QFString>();
        if (_wide)
            string->appendCharacters(_units.data(), static_cast<int32_t>(_units.size()));
        else
            string->appendCStringWithLength(_bytes.data(), static_cast<int32_t>(_bytes.size()));
        return string;
    }

    // Mutable and autoreleased; createString below gives the same text, made immutable.
    QFString* createMutableString() const { return QFAutorelease(newString()); }

    QFString* createString() const
    {
        QFString* string = newString();
        string->makeImmutable();
        return QFAutorelease(string);
    }

private:
    // Each byte becomes its Windows-1252 unit, so indices into the result stay the same after
    // widening.
    void _widen()
    {
        for (char byte : _bytes)
            _units.push_back(QFUnitForWindowsLatin1Byte(static_cast<uint8_t>(byte)));
        _bytes.clear();
        _wide = true;
    }

    bool _wide;
    std::string _bytes;
    std::u16string _units;
};

// A new mutable copy with each unit passed through the map. Maps touch only ASCII letters, so
// 8-bit bytes go through as the units they stand for and come back as bytes.
template <class Map>
QFString* createMapped(QFString* source, Map map)
{
    QFStringContent text(source);
    QFString* result = QFNew<QFString>();
    int32_t length = text.getLength();
    if (text.isWide()) {
        // The map works on a copy; the source is only read.
        std::u16string units(text.getUnits(), static_cast<size_t>(length));
        for (int32_t i = 0; i < length; i++)
            units[i] = map(units[i], i);
        result->appendCharacters(units.data(), length);
    } else {
        // An empty 8-bit string may have no buffer, so "" stands in for it.
        std::string bytes(text.getBytes() ? text.getBytes() : "", static_cast<size_t>(length));
        for (int32_t i = 0; i < length; i++)
            bytes[i] = static_cast<char>(map(static_cast<uint8_t>(bytes[i]), i));
        result->appendCStringWithLength(bytes.data(), length);
    }
    return QFAutorelease(result);
}

// The text as UTF-16 units: the string's own when it has them, else converted into `scratch`.
std::u16string_view unitsOf(const QFStringContent& text, std::u16string& scratch)
{
    // The returned view points into `scratch` for 8-bit text. It lasts only until `scratch` is
    // changed or destroyed.
    if (text.isWide())
        return { text.getUnits(), static_cast<size_t>(text.getLength()) };
    scratch.resize(static_cast<size_t>(text.getLength()));
    for (int32_t i = 0; i < text.getLength(); i++)
        scratch[i] = text.unitAt(i);
    return scratch;
}

// A new immutable string of a stretch of the text, in the text's form; the empty literal for none.
QFString* createSubstring(const QFStringContent& text, int32_t from, int32_t count)
{
    // An empty stretch gives the shared empty string, not a new object.
    if (count == 0)
        return QFString::getEmptyString();
    if (text.isWide())
        return QFString::createWithCharactersAndLength(text.getUnits() + from, count);
    return QFString::createWithBytesAndLength(text.getBytes() + from, count);
}

// Where a search runs: the 8-bit texts when neither string has UTF-16, else the units.
bool searchesBytes(const QFStringContent& a, const QFStringContent& b)
{
    return !a.isWide() && !b.isWide();
}

template <class Read>
int32_t compareUnits(int32_t lengthA, int32_t lengthB, Read read)
{
    // The first differing pair decides the result; otherwise the shorter text sorts first, so "ab"
    // comes before "abc".
    int32_t common = std::min(lengthA, lengthB);
    for (int32_t i = 0; i < common; i++) {
        auto [a, b] = read(i);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return lengthA == lengthB ? 0 : lengthA < lengthB ? -1 : 1;
}

// Signed bytes, a-z read as A-Z when folding. Equal stretches are passed over 32 bytes at a time
// (a fixed-size compare the compiler widens), then a word at a time down to the first difference.
int32_t compareSignedBytes(const char* a, int32_t lengthA, const char* b, int32_t lengthB, bool fold)
{
    int32_t common = std::min(lengthA, lengthB);
    int32_t i = 0;
    for (;;) {
        // Equal 32-byte blocks are skipped; the first block that differs is walked by words below.
        while (i + 32 <= common && std::memcmp(a + i, b + i, 32) == 0)
            i += 32;
        for (; i + 8 <= common; i += 8) {
            uint64_t wordA;
            uint64_t wordB;
            std::memcpy(&wordA, a + i, 8);
            std::memcpy(&wordB, b + i, 8);
            if (wordA != wordB) {
                // On a little-endian machine, the lowest set bit of the XOR lies in the first
                // differing byte. A difference at byte 2 sets a bit among bits 16 to 23, and
                // dividing by 8 gives 2. Elsewhere i stays at the word's start and the byte loop
                // walks on from there.
                if constexpr (std::endian::native == std::endian::little)
                    i += std::countr_zero(wordA ^ wordB) / 8;
                break;
            }
        }
        // When folding, bytes that differ only in case compare equal, i moves on by one, and the
        // fast loops take over again.
        if (i >= common)
            break;
        char16_t x = static_cast<uint8_t>(a[i]);
        char16_t y = static_cast<uint8_t>(b[i]);
        if (fold) {
            x = uppercase(x);
            y = uppercase(y);
        }
        // Compared as signed chars, so bytes 0x80 and above sort before every ASCII byte.
        if (x != y)
            return static_cast<signed char>(x) < static_cast<signed char>(y) ? -1 : 1;
        i++;
    }
    return lengthA == lengthB ? 0 : lengthA < lengthB ? -1 : 1;
}

// Needles up to this long are tried candidate by candidate, which is fastest for them and costs
// at most this many compares per unit of text. Longer ones go to searches that stay linear
// however much the texts repeat (a run of "a" looked for in a longer run would otherwise
// compare the whole needle at every position).
constexpr size_t kLongNeedle = 32;

// The first occurrence of the needle in zero-terminated text, found without measuring the text:
// strchr finds each candidate for the first byte, strncmp checks it and stops at the end. Long
// needles go to strstr, whose two-way search is linear.
const char* findInCString(const char* text, const char* needle, size_t needleLength)
{
    // An empty needle matches at the start of the text.
    if (!needle[0])
        return text;
    if (needleLength > kLongNeedle)
        return std::strstr(text, needle);
    // strncmp stops at the text's terminator, so a candidate near the end never reads past it.
    size_t rest = needleLength - 1;
    for (const char* candidate = std::strchr(text, needle[0]); candidate; candidate = std::strchr(candidate + 1, needle[0])) {
        if (std::strncmp(candidate + 1, needle + 1, rest) == 0)
            return candidate;
    }
    return nullptr;
}

// The first occurrence of the needle at or after `from`, as basic_string_view::find answers it.
// Long needles use Knuth-Morris-Pratt: each unit of text is passed once, and the needle falls
// back along its own borders instead of the text being read again.
template <class Unit>
size_t findFrom(std::basic_string_view<Unit> text, std::basic_string_view<Unit> needle, size_t from)
{
    // Short needles, and starts at or past the end, are left to the library's find.
    if (needle.size() <= kLongNeedle || from >= text.size())
        return text.find(needle, from);
    // For "abab" the borders are 0, 0, 1, 2.
    std::vector<size_t> border(needle.size()); // the longest proper border of each prefix
    for (size_t i = 1, k = 0; i < needle.size(); i++) {
        while (k > 0 && needle[i] != needle[k])
            k = border[k - 1];
        if (needle[i] == needle[k])
            k++;
        border[i] = k;
    }
    // k counts the needle units matched so far. When it reaches the needle's size, the match began
    // at i + 1 - k.
    for (size_t i = from, k = 0; i < text.size(); i++) {
        while (k > 0 && text[i] != needle[k])
            k = border[k - 1];
        if (text[i] == needle[k])
            k++;
        if (k == needle.size())
            return i + 1 - k;
    }
    return text.npos;
}

// Replaces the target in `text` from left to right, answering whether anything changed. Text
// goes through `out` one unit at a time; an occurrence is the target ending at the end of `out`
// (the leftmost one, since `out` holds none before it). A replacement that is not longer than the
// target is fed through again, so occurrences it forms with its neighbours are replaced as well,
// as if each search began at the start; the text shrinks or keeps its length, so this ends. A
// longer replacement is taken as it is and the search goes on after it: fed through, one that
// contains the target would never end, and others could grow the text without bound.
template <class Unit>
bool replaceAll(std::basic_string<Unit>& text, std::basic_string_view<Unit> target, std::basic_string_view<Unit> replacement)
{
    // This decides once, for the whole call, whether replacements are fed back through or skipped
    // past.
    const bool resumeAfterReplacement = replacement.size() > target.size();
    std::basic_string<Unit> out;
    out.reserve(text.size());
    std::basic_string<Unit> pending; // units still to feed, the next one last
    size_t barrier = 0; // occurrences must begin here or later
    bool replaced = false;
    for (size_t i = 0; i < text.size(); i++) {
        pending.push_back(text[i]);
        while (!pending.empty()) {
            Unit unit = pending.back();
            pending.pop_back();
            out.push_back(unit);
            // A cheap check before the full compare: the unit must equal the target's last unit,
            // and an occurrence must fit after the barrier.
            if (unit != target.back() || out.size() < barrier + target.size())
                continue;
            if (std::basic_string_view<Unit>(out).substr(out.size() - target.size()) != target)
                continue;
            // The matched target is dropped from the end of `out`.
            out.resize(out.size() - target.size());
            replaced = true;
            if (resumeAfterReplacement) {
                out.append(replacement);
                barrier = out.size();
            } else {
                // Pushed in reverse, so pop_back gives the replacement in order. With "aab",
                // target "ab" and replacement "b", the first match leaves "a" plus a fed "b",
                // which matches again, and the result is "b".
                pending.append(replacement.rbegin(), replacement.rend());
            }
        }
    }
    // The text is swapped only when something changed, so an unchanged text keeps its buffer.
    if (replaced)
        text = std::move(out);
    return replaced;
}

} // namespace

// Joining.

QFString* QFString::createByJoiningComponents(QFList* components, QFString* separator)
{
    QFString* result = QFNew<QFString>();
    // A null list gives the empty immutable string.
    int32_t count = components ? components->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        if (i > 0)
            result->appendString(separator);
        result->appendString(asString(components->getObjectAtIndex(i)));
    }
    result->makeImmutable();
    return QFAutorelease(result);
}

// Comparison.

int32_t QFString::compare(QFObject* other)
{
    // A null argument sorts this string after it.
    QFAssertOr(other, return 1);
    if (QFString* string = asString(other))
        return compare(string, 0);
    // Objects that are not strings are compared by the base class rule.
    return QFObject::compare(other);
}

int32_t QFString::compare(QFString* other, int32_t options)
{
    QFAssertOr(other, return 1);
    QFStringContent a(this);
    QFStringContent b(other);
    const bool fold = (options & QFStringCaseInsensitiveCompare) != 0;
    // When both texts are UTF-16, units are compared unsigned, with a-z folded when asked.
    if (a.isWide() && b.isWide()) {
        return compareUnits(a.getLength(), b.getLength(), [&](int32_t i) {
            char16_t x = a.unitAt(i);
            char16_t y = b.unitAt(i);
            return fold ? std::pair(uppercase(x), uppercase(y)) : std::pair(x, y);
        });
    }
    // This also holds when a wide string carries a derived 8-bit copy, so the signed byte order
    // applies.
    if (a.getBytes() && b.getBytes())
        return compareSignedBytes(a.getBytes(), a.getLength(), b.getBytes(), b.getLength(), fold);
    // The remaining mixes compare the 8-bit form of each unit, signed, like the byte compare.
    return compareUnits(a.getLength(), b.getLength(), [&](int32_t i) {
        auto x = static_cast<signed char>(a.byteAt(i));
        auto y = static_cast<signed char>(b.byteAt(i));
        if (fold) {
            x = static_cast<signed char>(uppercase(static_cast<char16_t>(static_cast<uint8_t>(x))));
            y = static_cast<signed char>(uppercase(static_cast<char16_t>(static_cast<uint8_t>(y))));
        }
        return std::pair(x, y);
    });
}

bool QFString::isCaseInsensitiveEqualTo(QFObject* otherObject)
{
    QFAssertOr(otherObject, return false);
    QFString* other = asString(otherObject);
    if (!other) {
        refuseNonString("isCaseInsensitiveEqualTo");
        return false;
    }
    // Only ASCII letters are lowered, so the equality ignores case for A-Z alone.
    return getLowercaseString()->isEqual(other->getLowercaseString());
}

bool QFString::isLike(QFObject* otherObject)
{
    QFAssertOr(otherObject, return false);
    QFString* pattern = asString(otherObject);
    if (!pattern) {
        refuseNonString("isLike");
        return false;
    }
    return QFStringMatchesPattern(this, pattern, false);
}

bool QFString::isCaseInsensitiveLike(QFObject* otherObject)
{
    QFAssertOr(otherObject, return false);
    QFString* pattern = asString(otherObject);
    if (!pattern) {
        refuseNonString("isCaseInsensitiveLike");
        return false;
    }
    return QFStringMatchesPattern(this, pattern, true);
}

bool QFString::hasPrefix(QFString* prefix)
{
    if (!prefix)
        return false;
    QFStringContent text(this);
    QFStringContent start(prefix);
    // An empty prefix always matches; a longer one never does.
    if (start.getLength() > text.getLength())
        return false;
    return QFStringContentsMatch(text, 0, start, 0, start.getLength());
}

bool QFString::hasSuffix(QFString* suffix)
{
    if (!suffix)
        return false;
    QFStringContent text(this);
    QFStringContent end(suffix);
    // A negative start means the suffix is longer than the text.
    int32_t from = text.getLength() - end.getLength();
    if (from < 0)
        return false;
    return QFStringContentsMatch(text, from, end, 0, end.getLength());
}

int32_t QFString::getLengthOfCommonPrefix(QFString* string2)
{
    QFAssertOr(string2, return 0);
    QFStringContent a(this);
    QFStringContent b(string2);
    int32_t common = std::min(a.getLength(), b.getLength());
    int32_t i = 0;
    while (i < common && a.unitAt(i) == b.unitAt(i))
        i++;
    return i;
}

QFString* QFGetCommonPrefixOfStrings(QFList* strings)
{
    // Returns null for an empty or null list, for a first element that is not a string, and when
    // nothing is shared. A list of one string returns that string itself.
    if (!strings || strings->getCount() == 0)
        return nullptr;
    QFString* first = asString(strings->getObjectAtIndex(0));
    if (!first)
        return nullptr;
    if (strings->getCount() == 1)
        return first;
    int32_t common = first->getLength();
    // The loop stops once nothing is shared. An element that is not a string makes the prefix
    // empty.
    for (int32_t i = 1; i < strings->getCount() && common > 0; i++) {
        QFString* string = asString(strings->getObjectAtIndex(i));
        common = string ? std::min(common, first->getLengthOfCommonPrefix(string)) : 0;
    }
    return common > 0 ? first->getSubstringWithRange({ 0, common }) : nullptr;
}

// Searching.

QFRange QFString::getRangeOfString(QFString* substring)
{
    QFAssertOr(substring != 0, return kNotFound);
    return getRangeOfStringInRange(substring, 0, getLength());
}

QFRange QFString::getRangeOfStringInRange(QFString* substring, int32_t start, int32_t span)
{
    QFAssertOr(substring != 0, return kNotFound);
    QFAssertOr(start >= 0, return kNotFound);
    // This path runs when both strings are 8-bit only.
    if (_uniCharLength == -1 && substring->_uniCharLength == -1) {
        // The C library's search, which needs no length: strnlen looks no further than the start.
        const char* text = _chars ? _chars : "";
        // Measures no more than start + 1 bytes. For "abc", a start of 3 gives 3, which is not
        // past the start, so nothing is found; a start of 2 goes on.
        if (::strnlen(text, static_cast<size_t>(start) + 1) <= static_cast<size_t>(start))
            return kNotFound;
        const char* found = findInCString(text + start, substring->_chars ? substring->_chars : "",
                                          static_cast<size_t>(substring->_getCharsLength()));
        // span limits where a match may begin, counted from the start; the match may run on past
        // it.
        if (!found || found - (text + start) >= span)
            return kNotFound;
        // The location is counted from the beginning of the text, not from the start.
        return { static_cast<int32_t>(found - text), substring->_getCharsLength() };
    }
    QFStringContent text(this);
    QFStringContent wanted(substring);
    if (start >= text.getLength())
        return kNotFound;
    std::u16string textScratch;
    std::u16string wantedScratch;
    size_t found = findFrom(unitsOf(text, textScratch), unitsOf(wanted, wantedScratch), static_cast<size_t>(start));
    // As in the byte path, only the beginning of a match must lie within span.
    if (found == std::u16string_view::npos || int64_t(found) - start >= int64_t(span))
        return kNotFound;
    return { static_cast<int32_t>(found), wanted.getLength() };
}

bool QFString::containsString(QFString* substring)
{
    return getRangeOfString(substring).location != -1;
}

int32_t QFString::getIndexOfCharacter(char character)
{
    QFStringContent text(this);
    // A 0 character is never found.
    if (character == 0)
        return -1;
    // The 8-bit content, or a wide string's derived copy, can be searched with memchr.
    if (text.getBytes()) {
        const void* found = std::memchr(text.getBytes(), character, static_cast<size_t>(text.getLength()));
        return found ? static_cast<int32_t>(static_cast<const char*>(found) - text.getBytes()) : -1;
    }
    // Otherwise each unit's Windows-1252 byte is compared with the character.
    for (int32_t i = 0; i < text.getLength(); i++) {
        if (text.byteAt(i) == static_cast<uint8_t>(character))
            return i;
    }
    return -1;
}

bool QFString::containsCharacter(char c)
{
    QFAssertOr(c != 0, return false);
    return getIndexOfCharacter(c) != -1;
}

int32_t QFString::getIndexOfUniChar(char16_t character)
{
    QFStringContent text(this);
    for (int32_t i = 0; i < text.getLength(); i++) {
        if (text.unitAt(i) == character)
            return i;
    }
    return -1;
}

bool QFString::containsUniChar(char16_t c)
{
    QFAssertOr(c != 0, return false);
    return getIndexOfUniChar(c) != -1;
}

bool QFString::consistsOfCharactersInSet(QFString* set)
{
    QFStringContent text(this);
    QFCharacterSet members(set);
    // The empty string consists of any set, so it gives true.
    for (int32_t i = 0; i < text.getLength(); i++) {
        if (!members.contains(text.unitAt(i)))
            return false;
    }
    return true;
}

float QFString::getPercentageOfCharactersInSet(QFString* charSet)
{
    QFAssertOr(charSet, return 0.0f);
    QFStringContent text(this);
    if (text.getLength() == 0)
        return 0.0f;
    QFCharacterSet members(charSet);
    int32_t count = 0;
    for (int32_t i = 0; i < text.getLength(); i++) {
        if (members.contains(text.unitAt(i)))
            count++;
    }
    // For example, 3 member units out of 4 give 75.
    return static_cast<float>(count) * 100.0f / static_cast<float>(text.getLength());
}

// Substrings.

QFString* QFString::getSubstringWithRange(QFRange aRange)
{
    QFAssertOr(aRange.location >= 0, return getEmptyString());
    QFAssertOr(aRange.length >= 0, return getEmptyString());
    QFStringContent text(this);
    // The sum is taken in 64 bits so a large location plus length cannot wrap.
    QFAssertOr(int64_t(aRange.location) + aRange.length <= text.getLength(), return getEmptyString());
    return createSubstring(text, aRange.location, aRange.length);
}

QFString* QFString::getSubstringFromIndex(int32_t index)
{
    // An index past the end gives a negative length, which the assert above refuses.
    return getSubstringWithRange({ index, getLength() - index });
}

QFString* QFString::getSubstringToIndex(int32_t count)
{
    return getSubstringWithRange({ 0, count });
}

// Trimming, removing, replacing.

QFString* QFString::getStringByTrimmingCharactersInSetWithOptions(QFString* set, int32_t options)
{
    QFStringContent text(this);
    QFCharacterSet members(set);
    int32_t start = 0;
    int32_t end = text.getLength();
    // Each side is trimmed only when its option bit is set; with neither set, the whole text is
    // returned.
    if (options & QFStringTrimStart) {
        while (start < end && members.contains(text.unitAt(start)))
            start++;
    }
    if (options & QFStringTrimEnd) {
        while (end > start && members.contains(text.unitAt(end - 1)))
            end--;
    }
    return getSubstringWithRange({ start, end - start });
}

QFString* QFString::getStringByTrimmingCharactersInSet(QFString* set)
{
    return getStringByTrimmingCharactersInSetWithOptions(set, QFStringTrimStart | QFStringTrimEnd);
}

QFString* QFString::getStringByRemovingCharactersInSet(QFString* set)
{
    QFStringContent text(this);
    QFCharacterSet members(set);
    TextBuilder result(text.isWide());
    int32_t runStart = 0;
    // i runs one past the end so the last run is flushed. Each member unit ends a run and is
    // itself left out.
    for (int32_t i = 0; i <= text.getLength(); i++) {
        if (i == text.getLength() || members.contains(text.unitAt(i))) {
            result.append(text, runStart, i - runStart);
            runStart = i + 1;
        }
    }
    return result.createMutableString();
}

QFString* QFString::getStringByRemovingLeadingZeros()
{
    // A run of zeros leads a number when a digit 1-9 follows it and neither a digit nor a "."
    // comes before it; zeros after a digit or a point are part of the number and stay.
    QFStringContent text(this);
    int32_t length = text.getLength();
    TextBuilder result(text.isWide());
    int32_t kept = 0; // text before this index is in the result
    for (int32_t i = 0; i < length; i++) {
        if (text.unitAt(i) != '0')
            continue;
        char16_t before = i > 0 ? text.unitAt(i - 1) : 0;
        int32_t end = i;
        while (end < length && text.unitAt(end) == '0')
            end++;
        // For "a007.005", the run "00" after "a" is followed by "7", so it goes and "a7.005"
        // remains. The zeros after "." stay, and a run with no digit 1-9 after it, like "0" or
        // "100", stays too.
        bool leading = !(before >= '0' && before <= '9') && before != '.' && end < length
            && text.unitAt(end) >= '1' && text.unitAt(end) <= '9';
        if (leading) {
            result.append(text, kept, i - kept);
            kept = end;
        }
        // Moves on past the whole run of zeros.
        i = end - 1;
    }
    result.append(text, kept, length - kept);
    return result.createMutableString();
}

void QFString::replaceOccurrencesOfString(QFString* target, QFString* replacement)
{
    // Nothing happens for an immutable string, a null or empty target, a null replacement, or a
    // replacement equal to the target.
    if (!_checkMutable() || !target || !replacement || target->getLength() == 0 || target->isEqual(replacement))
        return;
    // Everything is copied out first, so the target or the replacement may be this string itself.
    QFStringContent text(this);
    QFStringContent wanted(target);
    QFStringContent substitute(replacement);
    // Bytes are used only when the replacement is 8-bit as well; otherwise all three texts go to
    // units.
    if (searchesBytes(text, wanted) && !substitute.isWide()) {
        std::string bytes(text.getBytes() ? text.getBytes() : "", static_cast<size_t>(text.getLength()));
        std::string targetBytes(wanted.getBytes(), static_cast<size_t>(wanted.getLength()));
        std::string replacementBytes(substitute.getBytes() ? substitute.getBytes() : "",
                                     static_cast<size_t>(substitute.getLength()));
        if (replaceAll<char>(bytes, targetBytes, replacementBytes))
            setCStringWithLength(bytes.data(), static_cast<int32_t>(bytes.size()));
        return;
    }
    std::u16string scratch;
    // Each view is copied into its own string before `scratch` is reused for the next one.
    std::u16string units(unitsOf(text, scratch));
    std::u16string targetUnits(unitsOf(wanted, scratch));
    std::u16string replacementUnits(unitsOf(substitute, scratch));
    if (replaceAll<char16_t>(units, targetUnits, replacementUnits))
        setCharacters(units.data(), static_cast<int32_t>(units.size()));
}

QFString* QFString::getStringByReplacingOccurrencesOfString(QFString* target, QFString* replacement)
{
    QFString* copy = QFNew<QFString>();
    copy->appendString(this);
    // The fresh copy is mutable, so the replace takes effect before the copy is made immutable.
    copy->replaceOccurrencesOfString(target, replacement);
    copy->makeImmutable();
    return QFAutorelease(copy);
}

QFString* QFString::getStringByReplacingLineBreaks(QFString* replacement)
{
    QFStringContent text(this);
    int32_t length = text.getLength();
    TextBuilder result(text.isWide());
    int32_t kept = 0;
    for (int32_t i = 0; i < length; i++) {
        char16_t unit = text.unitAt(i);
        // The breaks are CR, LF, and the Unicode line and paragraph separators U+2028 and U+2029.
        if (unit != '\r' && unit != '\n' && unit != 0x2028 && unit != 0x2029)
            continue;
        result.append(text, kept, i - kept);
        // A null replacement simply deletes the breaks.
        if (replacement)
            result.append(replacement);
        // CR followed by LF counts as one break: "a\r\nb" with "-" gives "a-b".
        if (unit == '\r' && i + 1 < length && text.unitAt(i + 1) == '\n')
            i++;
        kept = i + 1;
    }
    result.append(text, kept, length - kept);
    return result.createString();
}

// Splitting.

QFList* QFString::getComponentsSeparatedByString(QFString* separator)
{
    QFList* pieces = QFAutorelease(QFNew<QFList>());
    QFAssertOr(separator, return pieces);
    // An empty separator gives an empty list.
    QFAssertOr(separator->getLength(), return pieces);
    QFStringContent text(this);
    QFStringContent between(separator);
    auto split = [&](auto haystack, auto needle) {
        size_t start = 0;
        while (start < haystack.size()) {
            size_t found = findFrom(haystack, needle, start);
            size_t end = found == haystack.npos ? haystack.size() : found;
            // Empty pieces are never added: "a,,b" split on "," gives "a" and "b", and separators
            // at either end add nothing.
            if (end > start)
                pieces->addObject(createSubstring(text, static_cast<int32_t>(start), static_cast<int32_t>(end - start)));
            if (found == haystack.npos)
                break;
            start = end + needle.size();
        }
    };
    if (searchesBytes(text, between)) {
        split(std::string_view(text.getBytes() ? text.getBytes() : "", static_cast<size_t>(text.getLength())),
              std::string_view(between.getBytes(), static_cast<size_t>(between.getLength())));
    } else {
        std::u16string textScratch;
        std::u16string betweenScratch;
        split(unitsOf(text, textScratch), unitsOf(between, betweenScratch));
    }
    return pieces;
}

QFList* QFString::getComponentsSeparatedByCharacters(QFString* separatorChars)
{
    QFList* pieces = QFAutorelease(QFNew<QFList>());
    QFAssertOr(separatorChars, return pieces);
    QFAssertOr(separatorChars->getLength(), return pieces);
    QFStringContent text(this);
    QFCharacterSet separators(separatorChars);
    int32_t runStart = 0;
    for (int32_t i = 0; i <= text.getLength(); i++) {
        if (i < text.getLength() && !separators.contains(text.unitAt(i)))
            continue;
        // Adjacent separators leave empty runs, which are skipped.
        if (i > runStart) {
            TextBuilder piece(text.isWide());
            piece.append(text, runStart, i - runStart);
            pieces->addObject(piece.createMutableString());
        }
        runStart = i + 1;
    }
    return pieces;
}

QFList* QFString::getLines()
{
    // Every kind of break becomes "\n" first. Because the split drops empty pieces, blank lines do
    // not appear in the list.
    return getStringByReplacingLineBreaks(QFSTR("\n"))->getComponentsSeparatedByString(QFSTR("\n"));
}

// Case and words.

QFString* QFString::getUppercaseString()
{
    return createMapped(this, [](char16_t unit, int32_t) { return uppercase(unit); });
}

QFString* QFString::getLowercaseString()
{
    return createMapped(this, [](char16_t unit, int32_t) { return lowercase(unit); });
}

QFString* QFString::getCapitalizedFirstCharacterString()
{
    return createMapped(this, [](char16_t unit, int32_t i) { return i == 0 ? uppercase(unit) : unit; });
}

QFString* QFString::getLowercasedFirstCharacterString()
{
    return createMapped(this, [](char16_t unit, int32_t i) { return i == 0 ? lowercase(unit) : unit; });
}

QFString* QFString::getCapitalizedString()
{
    // The words are joined with nothing between them: "hello_wORLD" gives "HelloWorld". The result
    // is mutable.
    QFList* words = getComponentsSeparatedByCharacters(QFSTR("_ \t\n\r"));
    QFString* result = QFNew<QFString>();
    for (int32_t i = 0; i < words->getCount(); i++) {
        auto* word = static_cast<QFString*>(words->getObjectAtIndex(i));
        result->appendString(createMapped(word, [](char16_t unit, int32_t j) { return j == 0 ? uppercase(unit) : lowercase(unit); }));
    }
    return QFAutorelease(result);
}

QFString* QFString::getPluralizedString()
{
    QFStringContent text(this);
    int32_t length = text.getLength();
    TextBuilder result(text.isWide());
    if (length == 0)
        return result.createMutableString();
    char16_t last = text.unitAt(length - 1);
    // "city" gives "cities" and "CITY" gives "CITIES"; any other ending gets an "s".
    if (last == 'y' || last == 'Y') {
        result.append(text, 0, length - 1);
        result.appendAscii(last == 'y' ? "ies" : "IES");
    } else {
        result.append(text, 0, length);
        result.appendAscii("s");
    }
    return result.createMutableString();
}

QFString* QFString::getSingularizedString()
{
    QFStringContent text(this);
    int32_t length = text.getLength();
    if (length == 0)
        return getEmptyString();
    auto endsWith = [&](const char* ending) {
        return text.unitAt(length - 3) == ending[0] && text.unitAt(length - 2) == ending[1]
            && text.unitAt(length - 1) == ending[2];
    };
    // endsWith reads three units back, and the length check before it ensures they exist. "cities"
    // gives "city".
    if (length >= 4 && (endsWith("ies") || endsWith("IES"))) {
        TextBuilder result(text.isWide());
        result.append(text, 0, length - 3);
        result.appendAscii(text.unitAt(length - 1) == 's' ? "y" : "Y");
        return result.createMutableString();
    }
    // Otherwise the last unit is dropped, whatever it is.
    return getSubstringToIndex(length - 1);
}

int32_t QFUppercaseCharacter(int32_t character)
{
    // Only the ASCII letters a-z change.
    return character >= 'a' && character <= 'z' ? character - 32 : character;
}

// Paths: scanned in the 8-bit form of the text, whose indices are the units' indices.

namespace {

int32_t lastPathSeparator(const QFStringContent& text)
{
    for (int32_t i = text.getLength() - 1; i >= 0; i--) {
        if (isPathSeparator(text.byteAt(i)))
            return i;
    }
    return -1;
}

// The index of the "." that begins the extension, or -1.
int32_t extensionDot(const QFStringContent& text)
{
    // A dot at the very start of the text or of its last component does not begin an extension, so
    // ".profile" has none. Starting at length - 2 means a trailing dot never counts either. For
    // "dir/file.txt", the search stops at index 4 and finds the dot at 8.
    int32_t first = std::max(1, lastPathSeparator(text) + 1);
    for (int32_t i = text.getLength() - 2; i >= first; i--) {
        if (text.byteAt(i) == '.')
            return i;
    }
    return -1;
}

} // namespace

QFString* QFString::getLastPathComponent()
{
    QFStringContent text(this);
    int32_t separator = lastPathSeparator(text);
    // With no separator the string itself is returned, not a copy.
    if (separator == -1)
        return this;
    return getSubstringFromIndex(separator + 1);
}

QFString* QFString::getStringByDeletingLastPathComponent()
{
    QFStringContent text(this);
    int32_t separator = lastPathSeparator(text);
    if (separator == -1)
        return this;
    // A separator at index 0 keeps the root: "/" gives "" and "/usr" gives "/".
    if (separator == 0)
        return getSubstringToIndex(text.getLength() == 1 ? 0 : 1);
    return getSubstringToIndex(separator);
}

QFString* QFString::getPathExtension()
{
    QFStringContent text(this);
    int32_t dot = extensionDot(text);
    return dot == -1 ? getEmptyString() : getSubstringFromIndex(dot + 1);
}

QFString* QFString::getStringByDeletingPathExtension()
{
    QFStringContent text(this);
    int32_t dot = extensionDot(text);
    return dot == -1 ? this : getSubstringToIndex(dot);
}

QFString* QFString::getStringByAppendingPathComponent(QFString* component)
{
    QFStringContent text(this);
    QFStringContent next(component);
    bool endsInSeparator = text.getLength() > 0 && isPathSeparator(text.byteAt(text.getLength() - 1));
    bool startsWithSeparator = next.getLength() > 0 && isPathSeparator(next.byteAt(0));
    TextBuilder result(text.isWide());
    result.append(text, 0, text.getLength());
    // A "/" is added only when neither side has a separator at the join; when both do, both are
    // kept, as in "a/" plus "/b" giving "a//b".
    if (!endsInSeparator && !startsWithSeparator)
        result.appendAscii("/");
    result.append(next, 0, next.getLength());
    return result.createString();
}

QFString* QFString::getStringByAppendingPathExtension(QFString* extension)
{
    TextBuilder result(hasUnicodeBuffer());
    result.append(this);
    // A null extension gives a plain mutable copy.
    if (extension) {
        result.appendAscii(".");
        result.append(extension);
    }
    return result.createMutableString();
}

bool QFString::hasPathExtension(QFString* extension)
{
    if (!extension)
        return true;
    QFStringContent text(this);
    QFStringContent wanted(extension);
    int32_t from = text.getLength() - wanted.getLength();
    // At least one unit must come before the dot: "a.txt" has the extension "txt", ".txt" does
    // not.
    return from >= 2 && text.byteAt(from - 1) == '.' && QFStringContentsMatch(text, from, wanted, 0, wanted.getLength());
}

// Truncation.

QFString* QFString::getStringTruncatedToLength(int32_t mode, int32_t maximum)
{
    QFStringContent text(this);
    int32_t length = text.getLength();
    // The string itself is returned when it fits, is empty, or the mode is out of range.
    if (length == 0 || length <= maximum || mode < QFStringTruncateStart || mode > QFStringTruncateEnd)
        return this;
    QFAssertOr(maximum >= 3, return this);
    // What stays on either side of the "...". The middle mode puts it where the unit at length / 2
    // was and takes units away before and after it in turn, beginning before.
    int32_t kept = maximum - 3;
    int32_t headEnd = 0;
    int32_t tailStart = length;
    if (mode == QFStringTruncateStart) {
        tailStart = length - kept;
    } else if (mode == QFStringTruncateEnd) {
        headEnd = kept;
    } else {
        // With length 10 and maximum 7: middle is 5, removed is 5, the head ends at 2 and the tail
        // starts at 8. That gives 2 + 3 + 2 = 7 units, and the middle unit is among the six taken
        // away.
        int32_t middle = length / 2;
        int32_t removed = length + 2 - maximum;
        headEnd = middle - (removed + 1) / 2;
        tailStart = middle + 1 + removed / 2;
    }
    TextBuilder result(text.isWide());
    result.append(text, 0, headEnd);
    result.appendAscii("...");
    result.append(text, tailStart, length - tailStart);
    return result.createString();
}

QFString* QFString::getStringTruncatedToLengthKeepingExtension(int32_t mode, int32_t maximum)
{
    QFString* extension = getPathExtension();
    int32_t extensionLength = extension->getLength();
    if (extensionLength == 0)
        return getStringTruncatedToLength(mode, maximum);
    // The name gets what is left after the extension and its dot: "document.txt" at 10 leaves 6
    // units for "document".
    QFString* name = getStringByDeletingPathExtension()->getStringTruncatedToLength(mode, maximum - extensionLength - 1);
    return createWithFormat("%@.%@", name, extension);
}

// Numbers.

int32_t QFString::getIntValue()
{
    // Once the formatter has been made, every string's number goes through it, including the empty
    // string.
    if (QFFormatter* formatter = QFStringGetMadeDefaultNumberFormatter())
        return formatter->getIntForString(this);
    if (getLength() == 0)
        return 0;
    QFScanner* scanner = QFNew<QFScanner>();
    scanner->setString(this);
    int32_t value = 0;
    // Text that does not start with a number gives 0.
    if (!scanner->scanInt(&value))
        value = 0;
    // The scanner is made with QFNew and released here, not autoreleased.
    scanner->release();
    return value;
}

float QFString::getFloatValue()
{
    if (QFFormatter* formatter = QFStringGetMadeDefaultNumberFormatter())
        return formatter->getFloatForString(this);
    if (getLength() == 0)
        return 0.0f;
    QFScanner* scanner = QFNew<QFScanner>();
    scanner->setString(this);
    double value = 0.0;
    if (!scanner->scanDouble(&value))
        value = 0.0;
    scanner->release();
    return static_cast<float>(value);
}

// Geometry texts. Numbers print in the "C" locale, so the commas only ever separate.

QFString* QFStringFromRect(float x, float y, float width, float height)
{
    QFString* text = QFNew<QFString>();
    // "%f" prints six decimals: (1, 2, 3, 4) gives "1.000000,2.000000,3.000000,4.000000".
    text->appendFormat("%f,%f,%f,%f", x, y, width, height);
    return QFAutorelease(text);
}

QFString* QFStringFromFloatPair(float a, float b)
{
    return QFString::createWithFormat("%f,%f", a, b);
}

QFString* QFStringFromRange(int32_t location, int32_t length)
{
    return QFString::createWithFormat("%i,%i", location, length);
}

namespace {

// The comma-separated pieces of a text when there are exactly `count` of them.
QFList* piecesOf(QFString* text, int32_t count)
{
    if (!text)
        return nullptr;
    QFList* pieces = text->getComponentsSeparatedByString(QFSTR(","));
    // Empty pieces are dropped by the split, so "1,,2" counts as two pieces.
    return pieces->getCount() == count ? pieces : nullptr;
}

float floatPiece(QFList* pieces, int32_t index)
{
    return static_cast<QFString*>(pieces->getObjectAtIndex(index))->getFloatValue();
}

} // namespace

QFRect QFRectFromString(QFString* text)
{
    QFList* pieces = piecesOf(text, 4);
    if (!pieces)
        return { 0, 0, 0, 0 };
    // A text with any other count of pieces gives the zero rectangle.
    return { floatPiece(pieces, 0), floatPiece(pieces, 1), floatPiece(pieces, 2), floatPiece(pieces, 3) };
}

QFPoint QFPointFromString(QFString* text)
{
    QFList* pieces = piecesOf(text, 2);
    if (!pieces)
        return { 0, 0 };
    return { floatPiece(pieces, 0), floatPiece(pieces, 1) };
}

QFSize QFSizeFromString(QFString* text)
{
    // A size is read exactly as a point, with x as the width and y as the height.
    QFPoint pair = QFPointFromString(text);
    return { pair.x, pair.y };
}

QFRange QFRangeFromString(QFString* text)
{
    QFList* pieces = piecesOf(text, 2);
    if (!pieces)
        return { 0, 0 };
    return { static_cast<QFString*>(pieces->getObjectAtIndex(0))->getIntValue(),
             static_cast<QFString*>(pieces->getObjectAtIndex(1))->getIntValue() };
}
