#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFString_Internal.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Writing the text form of property lists: braces, parentheses, angle brackets, and strings
// bare where the reader takes them back as the same strings, quoted otherwise. The text is
// plain ASCII: other characters are written as escapes, so it reads back the same whether a
// reader takes the bytes as UTF-8 or as Windows-1252.

namespace {

constexpr std::array<bool, 128> kBareCharacters = [] {
    std::array<bool, 128> bare {};
    for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"))
        bare[static_cast<size_t>(c)] = true;
    return bare;
}();

// Bare text reads back as this very string: not empty, only bare characters, and not all
// digits (the reader makes numbers of those).
bool isBare(const QFStringContent& content)
{
    bool allDigits = true;
    for (int32_t i = 0; i < content.getLength(); i++) {
        const char16_t unit = content.unitAt(i);
        if (unit >= 128 || !kBareCharacters[unit])
            return false;
        allDigits = allDigits && unit >= '0' && unit <= '9';
    }
    return content.getLength() > 0 && !allDigits;
}

void appendEscape(std::string& out, char16_t unit)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\U";
    for (int32_t shift = 12; shift >= 0; shift -= 4)
        out += kDigits[(unit >> shift) & 0xF];
}

void appendQuoted(std::string& out, const QFStringContent& content)
{
    out += '"';
    for (int32_t i = 0; i < content.getLength(); i++) {
        const char16_t unit = content.unitAt(i);
        switch (unit) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (unit < 0x20 || unit >= 0x7F)
                appendEscape(out, unit);
            else
                out += static_cast<char>(unit);
        }
    }
    out += '"';
}

void appendString(std::string& out, QFString* text, bool alwaysQuoted)
{
    const QFStringContent content(text);
    if (!alwaysQuoted && isBare(content)) {
        for (int32_t i = 0; i < content.getLength(); i++)
            out += static_cast<char>(content.unitAt(i));
    } else {
        appendQuoted(out, content);
    }
}

void failWriting(const char* which)
{
    QFExceptionRaise(QFSTR("QFInternalInconsistencyException"), "QFDictionary::_addObjectToTextStream failed %s", which);
}

// Writes one object with everything it holds. Open dictionaries and lists wait on a stack of
// their own, so no call descends per level: a structure nested without end (or holding
// itself) is refused at the reader's limit, on any stack.
class TextWriter {
public:
    explicit TextWriter(std::string& out) : _out(out) { }

    /** False when the raise for a structure nested too deeply returned: nothing is written. */
    bool write(QFObject* root)
    {
        _openContainers.clear();
        _addObject(root, 0);
        while (!_openContainers.empty() && !_refused) {
            Container& container = _openContainers.back();
            const int32_t count = container.objects->getCount();
            if (container.next == count) {
                _close(container);
                continue;
            }
            const int32_t index = container.next++;
            const int32_t depth = container.depth + 1;
            QFObject* object = container.objects->getObjectAtIndex(index);
            if (container.keys) {
                if (index > 0)
                    _out += '\n';
                _indent(depth);
                _addKey(container.keys->getObjectAtIndex(index));
            } else {
                if (index > 0)
                    _out += ",\n";
                _indent(depth);
            }
            // A dictionary's value ends with ";", after its closing bracket for a container.
            if (!_addObject(object, depth) && container.keys)
                _out += ';';
        }
        return !_refused;
    }

private:
    struct Container {
        QFList* keys; // null for a list
        QFList* objects;
        int32_t next;
        int32_t depth;
    };

    void _indent(int32_t depth) { _out.append(static_cast<size_t>(depth), '\t'); }

    // True when the object opened a container, whose elements follow.
    bool _addObject(QFObject* object, int32_t depth)
    {
        switch (QFPropertyListKindOf(object)) {
        case QFPropertyListKind::string:
            appendString(_out, static_cast<QFString*>(object), false);
            return false;
        case QFPropertyListKind::list:
            return _openContainer(nullptr, static_cast<QFList*>(object), depth, "(\n");
        case QFPropertyListKind::dictionary: {
            auto* dictionary = static_cast<QFDictionary*>(object);
            return _openContainer(dictionary->getKeys(), dictionary->getObjects(), depth, "{\n");
        }
        case QFPropertyListKind::data:
            _addData(static_cast<QFData*>(object));
            return false;
        case QFPropertyListKind::number:
            _addNumber(static_cast<QFNumber*>(object), depth);
            return false;
        case QFPropertyListKind::value: {
            QFAutoreleasePoolScope pool;
            appendString(_out, static_cast<QFValue*>(object)->getTypedStringValue(), true);
            return false;
        }
        case QFPropertyListKind::other:
            // Writing nothing would leave text that no reader takes back.
            failWriting("2");
        }
        return false;
    }

    // The root container at depth 0 is the first level.
    bool _openContainer(QFList* keys, QFList* objects, int32_t depth, const char* opening)
    {
        if (depth + 1 > QFPropertyListDeepestNesting) {
            QFExceptionRaise(QFSTR("QFInternalInconsistencyException"),
                             "QFDictionary::_addObjectToTextStream failed: nested deeper than %d levels", QFPropertyListDeepestNesting);
            _refused = true;
            return false;
        }
        _out += opening;
        _openContainers.push_back({ keys, objects, 0, depth });
        return true;
    }

    void _close(const Container& container)
    {
        if (container.next > 0)
            _out += '\n';
        _indent(container.depth);
        _out += container.keys ? '}' : ')';
        _openContainers.pop_back();
        if (!_openContainers.empty() && _openContainers.back().keys)
            _out += ';';
    }

    void _addKey(QFObject* key)
    {
        if (QFPropertyListKindOf(key) == QFPropertyListKind::string) {
            appendString(_out, static_cast<QFString*>(key), false);
        } else {
            QFAutoreleasePoolScope pool;
            appendString(_out, key->getDescription(), false);
        }
        _out += " = ";
    }

    // A blank before each group of four bytes: "< 01020304 05>".
    void _addData(QFData* data)
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        _out += '<';
        const int32_t length = data->getLength();
        if (length > 0) {
            data->lockBytes();
            const auto* bytes = static_cast<const unsigned char*>(data->bytes());
            for (int32_t i = 0; i < length; i++) {
                if (i % 4 == 0)
                    _out += ' ';
                _out += kDigits[bytes[i] >> 4];
                _out += kDigits[bytes[i] & 0xF];
            }
            data->unlockBytes();
        }
        _out += '>';
    }

    // Numbers repeat the tabs of their depth after the key or the list's own indentation.
    void _addNumber(QFNumber* number, int32_t depth)
    {
        _indent(depth);
        switch (number->getType()) {
        case 'b':
            _out += number->getBoolValue() ? "YES" : "NO";
            return;
        case 'i':
            QFPropertyListAppendNumber(_out, number->getIntValue());
            return;
        case 'l':
            QFPropertyListAppendNumber(_out, number->getSInt64Value());
            return;
        case 'f':
        case 'd': {
            char digits[std::numeric_limits<float>::max_exponent10 + 64];
            auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(number->getFloatValue()),
                                        std::chars_format::fixed, 6);
            _out.append(digits, result.ptr);
            return;
        }
        default:
            failWriting("1");
        }
    }

    std::string& _out;
    bool _refused = false;
    std::vector<Container> _openContainers;
};

} // namespace

QFData* QFDictionary::getTextPropertyListData()
{
    std::string text;
    if (!TextWriter(text).write(this))
        return nullptr;
    QFAssertOr(text.size() <= static_cast<size_t>(INT32_MAX), return nullptr);
    return QFData::createWithBytes(text.data(), static_cast<int32_t>(text.size()));
}
