/*
 * Helpers shared by the property-list readers and writers. They class an object by its exact class
 * name, turn a string back into a typed value only when it spells one exactly, and encode UTF-16
 * text as UTF-8. They also check UTF-8 before the XML parser sees it, read a saturated 64-bit
 * integer, and switch a dictionary's index on while it is read. None of these functions keeps
 * state between calls.
 */
#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFString_Internal.h"
#include "QFFoundation/Values/QFValue.h"

#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Blanks, an optional minus, digits with an optional fraction (or a fraction alone), blanks;
// whole numbers have no fraction. What the geometry texts read back as written.
bool isNumberText(std::string_view text, bool whole)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        i++;
    // Only a minus is taken, never a plus. With a fraction allowed, "1." and ".5" both pass,
    // because one digit on either side is enough; "." or "-" alone has no digits and fails.
    if (i < text.size() && text[i] == '-')
        i++;
    size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); i++)
        digits++;
    if (!whole && i < text.size() && text[i] == '.') {
        for (i++; i < text.size() && isDigit(text[i]); i++)
            digits++;
    }
    while (i < text.size() && isBlank(text[i]))
        i++;
    return digits > 0 && i == text.size();
}

// Exactly `count` comma-separated numbers.
bool isNumberList(std::string_view text, int32_t count, bool whole)
{
    // Each number but the last must end at a comma, and the last must not. For example, "1,2" with
    // a count of 2 reads "1", drops "1," and reads "2" with no comma left. "1,2,3" fails at the
    // second number, which still finds a comma.
    for (int32_t i = 0; i < count; i++) {
        const size_t comma = text.find(',');
        const bool last = i == count - 1;
        if (last != (comma == std::string_view::npos))
            return false;
        if (!isNumberText(text.substr(0, comma), whole))
            return false;
        if (!last)
            text.remove_prefix(comma + 1);
    }
    return true;
}

bool spellsValue(QFString* text)
{
    static constexpr struct {
        std::string_view prefix;
        int32_t numbers; // 0: one character
        bool whole;
    } kForms[] = {
        { "(QFPoint)", 2, false }, { "(QFSize)", 2, false }, { "(QFRect)", 4, false }, { "(QFRange)", 2, true }, { "(QFChar)", 0, false },
    };
    const QFStringContent content(text);
    std::string ascii;
    // The text is copied to ASCII so that prefixes and numbers can be compared as bytes.
    for (int32_t i = 0; i < content.getLength(); i++) {
        const char16_t unit = content.unitAt(i);
        if (unit >= 0x80)
            return false; // no value's text holds such a character
        ascii += static_cast<char>(unit);
    }
    const std::string_view whole = ascii;
    for (const auto& form : kForms) {
        if (!whole.starts_with(form.prefix))
            continue;
        const std::string_view rest = whole.substr(form.prefix.size());
        // A character form needs exactly one unit after its prefix: "(QFChar)x" passes, but
        // "(QFChar)" and "(QFChar)xy" do not.
        return form.numbers == 0 ? rest.size() == 1 : isNumberList(rest, form.numbers, form.whole);
    }
    return false;
}

} // namespace

QFObject* QFPropertyListObjectOfText(QFString* text)
{
    // Both tests must pass before a value is built; otherwise the same string object comes back
    // unchanged.
    if (!QFValue::isTypedString(text) || !spellsValue(text))
        return text;
    return QFValue::createWithTypedString(text);
}

void QFPropertyListSetReadPair(QFDictionary* dictionary, QFObject* object, QFObject* key)
{
    // Below this many keys a scan is as quick as an index, and small dictionaries (a keyed
    // archive holds thousands) stay without one.
    constexpr int32_t kIndexedFrom = 16;
    dictionary->setObjectForKey(object, key);
    // The test is for equality, so the index is switched on just as the key count reaches 16, and
    // later pairs leave it as it is.
    if (dictionary->getKeys()->getCount() == kIndexedFrom)
        dictionary->setIndexed(true);
}

void QFPropertyListEndReadDictionary(QFDictionary* dictionary)
{
    dictionary->setIndexed(false);
}

QFPropertyListKind QFPropertyListKindOf(QFObject* object)
{
    // A null object, or a class without a description or name, is other. Names are compared
    // exactly, so a subclass with its own name is other too.
    QFClassDescription* description = object ? object->getClassDescription() : nullptr;
    QFString* name = description ? description->getClassname() : nullptr;
    if (!name)
        return QFPropertyListKind::other;
    static constexpr struct {
        std::string_view name;
        QFPropertyListKind kind;
    } kKinds[] = {
        { "QFString", QFPropertyListKind::string }, { "QFList", QFPropertyListKind::list },
        { "QFDictionary", QFPropertyListKind::dictionary }, { "QFData", QFPropertyListKind::data },
        { "QFNumber", QFPropertyListKind::number }, { "QFValue", QFPropertyListKind::value },
    };
    const std::string_view text = name->getCString();
    for (const auto& entry : kKinds) {
        if (entry.name == text)
            return entry.kind;
    }
    return QFPropertyListKind::other;
}

void QFAppendUTF8(std::string& out, QFString* text)
{
    if (!text)
        return;
    const QFStringContent content(text);
    const int32_t length = content.getLength();
    for (int32_t i = 0; i < length; i++) {
        uint32_t code = content.unitAt(i);
        if (code < 0x80) {
            out += static_cast<char>(code);
            continue;
        }
        // A high surrogate followed by a low one makes one code point, and the low unit is
        // consumed. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length) {
            const char16_t low = content.unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        // A surrogate the step above left unpaired is written as U+FFFD, which takes three bytes.
        if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;
        if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int64_t QFPropertyListReadInteger(std::string_view rest)
{
    const bool negative = rest.starts_with('-');
    if (negative || rest.starts_with('+'))
        rest.remove_prefix(1);
    uint64_t magnitude = 0;
    // Characters after the digits are ignored, so "12abc" reads 12; a text with no digits reads 0.
    auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    if (stop == rest.data())
        return 0;
    constexpr uint64_t kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // A negative magnitude may be one larger than the positive bound, so -9223372036854775808
    // reads exactly; anything beyond either bound saturates.
    if (error == std::errc::result_out_of_range || magnitude > kLargest + (negative ? 1 : 0))
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // The subtraction wraps in unsigned arithmetic, so a magnitude of 2^63 becomes the smallest
    // int64 without a signed negation.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

bool QFIsWellFormedUTF8(const char* text, const char* end)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* stop = reinterpret_cast<const unsigned char*>(end);
    while (p < stop) {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int32_t following;
        unsigned char low = 0x80, high = 0xBF; // the range of the first continuation byte
        // Leads C0 and C1 could only start overlong two-byte forms, and F5 and above code points
        // past U+10FFFF. These fail here, as do stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            // E0 needs A0 or more, which rules out overlong three-byte forms; ED needs at most 9F,
            // which rules out surrogates.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            // F0 needs 90 or more, which rules out overlong four-byte forms; F4 needs at most 8F,
            // which keeps the code point at or below U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // A sequence cut short by the end fails before any of its missing bytes is read.
        if (stop - p < following || *p < low || *p > high)
            return false;
        for (p++, following--; following > 0; following--, p++) {
            if (*p < 0x80 || *p > 0xBF)
                return false;
        }
    }
    return true;
}
