#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

// Writing the XML form of property lists: one element per line, indented by one tab per level,
// UTF-8 throughout. The file is built in memory and handed over as one data object.

namespace {

// The text of a string or key with the five characters XML reserves replaced by entities.
void appendEscaped(std::string& out, QFString* text)
{
    std::string plain;
    QFAppendUTF8(plain, text);
    for (char c : plain) {
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
}

// "%f": six decimals, whatever the locale.
void appendFixed(std::string& out, float value)
{
    char digits[std::numeric_limits<float>::max_exponent10 + 64];
    auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value), std::chars_format::fixed, 6);
    out.append(digits, result.ptr);
}

void failWriting(const char* which)
{
    QFExceptionRaise(QFSTR("QFInternalInconsistencyException"), "QFDictionary::_addObjectToXMLStream failed %s", which);
}

class XMLWriter {
public:
    explicit XMLWriter(std::string& out) : _out(out) { }

    void addObject(QFObject* object, int32_t depth)
    {
        _out.append(static_cast<size_t>(depth), '\t');
        switch (QFPropertyListKindOf(object)) {
        case QFPropertyListKind::string:
            addString(static_cast<QFString*>(object));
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
            addNumber(static_cast<QFNumber*>(object));
            break;
        case QFPropertyListKind::value:
            addValue(static_cast<QFValue*>(object));
            break;
        case QFPropertyListKind::other:
            failWriting("2");
        }
    }

private:
    void addString(QFString* text)
    {
        _out += "<string>";
        appendEscaped(_out, text);
        _out += "</string>\n";
    }

    void addList(QFList* list, int32_t depth)
    {
        _out += "<array>\n";
        for (int32_t i = 0; i < list->getCount(); i++)
            addObject(list->getObjectAtIndex(i), depth + 1);
        _out.append(static_cast<size_t>(depth), '\t');
        _out += "</array>\n";
    }

    void addDictionary(QFDictionary* dictionary, int32_t depth)
    {
        _out += "<dict>\n";
        QFList* keys = dictionary->getKeys();
        QFList* objects = dictionary->getObjects();
        for (int32_t i = 0; i < keys->getCount(); i++) {
            QFObject* key = keys->getObjectAtIndex(i);
            _out.append(static_cast<size_t>(depth + 1), '\t');
            _out += "<key>";
            if (QFPropertyListKindOf(key) == QFPropertyListKind::string) {
                appendEscaped(_out, static_cast<QFString*>(key));
            } else {
                // Keys are strings; any other key is written as its description.
                QFAutoreleasePoolScope pool;
                appendEscaped(_out, key->getDescription());
            }
            _out += "</key>\n";
            addObject(objects->getObjectAtIndex(i), depth + 1);
        }
        _out.append(static_cast<size_t>(depth), '\t');
        _out += "</dict>\n";
    }

    // No line end after the element: the next element's tabs follow on the same line.
    void addData(QFData* data)
    {
        QFAutoreleasePoolScope pool;
        _out += "<data>";
        QFAppendUTF8(_out, data->getBase64String());
        _out += "</data>";
    }

    void addNumber(QFNumber* number)
    {
        switch (number->getType()) {
        case 'b':
            _out += number->getBoolValue() ? "<string>YES</string>\n" : "<string>NO</string>\n";
            return;
        case 'i':
            _out += "<integer>";
            QFPropertyListAppendNumber(_out, number->getIntValue());
            _out += "</integer>\n";
            return;
        case 'l':
            _out += "<integer>";
            QFPropertyListAppendNumber(_out, number->getSInt64Value());
            _out += "</integer>\n";
            return;
        case 'f':
        case 'd':
            _out += "<real>";
            appendFixed(_out, number->getFloatValue());
            _out += "</real>\n";
            return;
        default:
            failWriting("1");
        }
    }

    void addValue(QFValue* value)
    {
        QFAutoreleasePoolScope pool;
        addString(value->getTypedStringValue());
    }

    std::string& _out;
};

} // namespace

QFData* QFDictionary::getXMLPropertyListData()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    XMLWriter(text).addObject(this, 0);
    text += "</plist>\n";
    QFAssertOr(text.size() <= static_cast<size_t>(INT32_MAX), return nullptr);
    return QFData::createWithBytes(text.data(), static_cast<int32_t>(text.size()));
}
