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

class TextWriter {
public:
    explicit TextWriter(std::string& out) : _out(out) { }

    void addObject(QFObject* object, int32_t depth)
    {
        switch (QFPropertyListKindOf(object)) {
        case QFPropertyListKind::string:
            appendString(_out, static_cast<QFString*>(object), false);
            break;
        case QFPropertyListKind::list:
            addList(static_cast<QFList*>(object), depth);
            break;
        case QFPropertyListKind::dictionary:
            addDictionary(static_cast<QFDictionary*>(object), depth);
            break;
        case QFPropertyListKind::data:
            addData(static_cast<QFData*>(object));
            break;
        case QFPropertyListKind::number:
            addNumber(static_cast<QFNumber*>(object), depth);
            break;
        case QFPropertyListKind::value: {
            QFAutoreleasePoolScope pool;
            appendString(_out, static_cast<QFValue*>(object)->getTypedStringValue(), true);
            break;
        }
        case QFPropertyListKind::other:
            // Writing nothing would leave text that no reader takes back.
            failWriting("2");
        }
    }

private:
    void indent(int32_t depth) { _out.append(static_cast<size_t>(depth), '\t'); }

    void addList(QFList* list, int32_t depth)
    {
        _out += "(\n";
        for (int32_t i = 0; i < list->getCount(); i++) {
            if (i > 0)
                _out += ",\n";
            indent(depth + 1);
            addObject(list->getObjectAtIndex(i), depth + 1);
        }
        if (list->getCount() > 0)
            _out += '\n';
        indent(depth);
        _out += ')';
    }

    void addDictionary(QFDictionary* dictionary, int32_t depth)
    {
        _out += "{\n";
        QFList* keys = dictionary->getKeys();
        QFList* objects = dictionary->getObjects();
        for (int32_t i = 0; i < keys->getCount(); i++) {
            if (i > 0)
                _out += '\n';
            indent(depth + 1);
            QFObject* key = keys->getObjectAtIndex(i);
            if (QFPropertyListKindOf(key) == QFPropertyListKind::string) {
                appendString(_out, static_cast<QFString*>(key), false);
            } else {
                QFAutoreleasePoolScope pool;
                appendString(_out, key->getDescription(), false);
            }
            _out += " = ";
            addObject(objects->getObjectAtIndex(i), depth + 1);
            _out += ';';
        }
        if (keys->getCount() > 0)
            _out += '\n';
        indent(depth);
        _out += '}';
    }

    // A blank before each group of four bytes: "< 01020304 05>".
    void addData(QFData* data)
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
    void addNumber(QFNumber* number, int32_t depth)
    {
        indent(depth);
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
};

} // namespace

QFData* QFDictionary::getTextPropertyListData()
{
    std::string text;
    TextWriter(text).addObject(this, 0);
    QFAssertOr(text.size() <= static_cast<size_t>(INT32_MAX), return nullptr);
    return QFData::createWithBytes(text.data(), static_cast<int32_t>(text.size()));
}
