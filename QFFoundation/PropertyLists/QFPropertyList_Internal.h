#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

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

/** The nesting the property-list readers accept: they descend one call per level. */
inline constexpr int32_t QFPropertyListDeepestNesting = 512;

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
