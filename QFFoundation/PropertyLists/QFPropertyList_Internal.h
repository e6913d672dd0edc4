#pragma once

#include <cstdint>
#include <string>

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
