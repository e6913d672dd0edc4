#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

class QFDictionary;
class QFObject;
class QFString;

/** The classes that have a property-list form, taken by exact class: a subclass has none. */
enum class QFPropertyListKind : uint8_t {
    string,
    list,
    dictionary,
    data,
    number,
    value,
    other,
};

QFPropertyListKind QFPropertyListKindOf(QFObject* object);

/** Appends the text as UTF-8; a lone surrogate becomes U+FFFD. Null appends nothing. */
void QFAppendUTF8(std::string& out, QFString* text);

/** The value a text of a property list stands for, when it is exactly the typed text of one:
 *  a type prefix ("(QFPoint)", "(QFSize)", "(QFRect)", "(QFRange)", "(QFChar)"), then the two
 *  or four comma-separated numbers (whole numbers for a range) or the one ASCII character the
 *  type takes, blanks allowed around the numbers. Any other text, however it begins, is the
 *  string itself: a user's text never turns into a value it does not spell, nor raises. */
QFObject* QFPropertyListObjectOfText(QFString* text);

/** Sets a pair of a dictionary being read. One that grows past a few keys gets a hash index,
 *  so each key is found in constant time and reading stays linear in the size of the file. */
void QFPropertyListSetReadPair(QFDictionary* dictionary, QFObject* object, QFObject* key);
/** Ends the reading of a dictionary: it is handed out as a plain one, without an index. */
void QFPropertyListEndReadDictionary(QFDictionary* dictionary);

/** The nesting the property-list readers accept, and so the writers write: the XML parser and
 *  the text parser descend one call per level. XML counts elements, the "plist" element
 *  included; text counts dictionaries and lists. */
inline constexpr int32_t QFPropertyListDeepestNesting = 512;

/** The XML parser steps over a UTF-8 sequence by the length its first byte claims, so a cut
 *  or malformed sequence would carry it past the end of the text: only text for which this
 *  answers true is given to the parser (and to QFXMLElementNesting). */
bool QFIsWellFormedUTF8(const char* text, const char* end);

/** How deep the XML parser would nest the elements of the zero-terminated text, which it reads
 *  up to its first zero byte: the deepest nesting it reaches before it ends or fails. Counting
 *  stops once past the limit. Takes about the time of parsing, and no call descends. */
int32_t QFXMLElementNesting(const char* text, int32_t limit);

/** An optional sign, then decimal digits, saturated at the 64-bit bounds; 0 without digits. */
int64_t QFPropertyListReadInteger(std::string_view text);

/** Appends the number in decimal, whatever the locale. */
template <class Number>
void QFPropertyListAppendNumber(std::string& out, Number value)
{
    char digits[64];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}
