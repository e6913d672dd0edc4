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
#include <vector>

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

// Writes one object with everything it holds. Open dictionaries and lists wait on a stack of
// their own, so no call descends per level: a structure nested without end (or holding
// itself) is refused at the readers' limit, on any stack.
class XMLWriter {
public:
    explicit XMLWriter(std::string& out) : _out(out) { }

    /** False when the raise for a structure nested too deeply returned: nothing is written. */
    bool write(QFObject* root)
    {
        _open.clear();
        _addObject(root, 0);
        while (!_open.empty() && !_refused) {
            Container& container = _open.back();
            if (container.next == container.objects->getCount()) {
                _close(container.isDictionary ? "</dict>\n" : "</array>\n", container.depth);
                _open.pop_back();
                continue;
            }
            const int32_t index = container.next++;
            const int32_t depth = container.depth + 1;
            QFObject* object = container.objects->getObjectAtIndex(index);
            if (container.isDictionary)
                _addKey(container.keys->getObjectAtIndex(index), depth);
            _addObject(object, depth); // may add to _open: `container` is not used after it
        }
        return !_refused;
    }

private:
    struct Container {
        QFList* keys; // null for a list
        QFList* objects;
        int32_t next;
        int32_t depth;
        bool isDictionary;
    };

    // An object at the depth: the plist element and the root's depth 0 make depth + 2 levels.
    void _addObject(QFObject* object, int32_t depth)
    {
        if (depth + 2 > QFPropertyListDeepestNesting) {
            QFExceptionRaise(QFSTR("QFInternalInconsistencyException"),
                             "QFDictionary::_addObjectToXMLStream failed: nested deeper than %d elements", QFPropertyListDeepestNesting);
            _refused = true;
            return;
        }
        _out.append(static_cast<size_t>(depth), '\t');
        switch (QFPropertyListKindOf(object)) {
        case QFPropertyListKind::string:
            _addString(static_cast<QFString*>(object));
            break;
        case QFPropertyListKind::list:
            _out += "<array>\n";
            _open.push_back({ nullptr, static_cast<QFList*>(object), 0, depth, false });
            break;
        case QFPropertyListKind::dictionary: {
            auto* dictionary = static_cast<QFDictionary*>(object);
            _out += "<dict>\n";
            _open.push_back({ dictionary->getKeys(), dictionary->getObjects(), 0, depth, true });
            break;
        }
        case QFPropertyListKind::data:
            _addData(static_cast<QFData*>(object));
            break;
        case QFPropertyListKind::number:
            _addNumber(static_cast<QFNumber*>(object));
            break;
        case QFPropertyListKind::value: {
            QFAutoreleasePoolScope pool;
            _addString(static_cast<QFValue*>(object)->getTypedStringValue());
            break;
        }
        case QFPropertyListKind::other:
            failWriting("2");
        }
    }

    void _close(const char* tag, int32_t depth)
    {
        _out.append(static_cast<size_t>(depth), '\t');
        _out += tag;
    }

    void _addKey(QFObject* key, int32_t depth)
    {
        _out.append(static_cast<size_t>(depth), '\t');
        _out += "<key>";
        if (QFPropertyListKindOf(key) == QFPropertyListKind::string) {
            appendEscaped(_out, static_cast<QFString*>(key));
        } else {
            // Keys are strings; any other key is written as its description.
            QFAutoreleasePoolScope pool;
            appendEscaped(_out, key->getDescription());
        }
        _out += "</key>\n";
    }

    void _addString(QFString* text)
    {
        _out += "<string>";
        appendEscaped(_out, text);
        _out += "</string>\n";
    }

    // No line end after the element: the next element's tabs follow on the same line.
    void _addData(QFData* data)
    {
        QFAutoreleasePoolScope pool;
        _out += "<data>";
        QFAppendUTF8(_out, data->getBase64String());
        _out += "</data>";
    }

    void _addNumber(QFNumber* number)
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

    std::string& _out;
    bool _refused = false;
    std::vector<Container> _open;
};

} // namespace

QFData* QFDictionary::getXMLPropertyListData()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    if (!XMLWriter(text).write(this))
        return nullptr;
    text += "</plist>\n";
    QFAssertOr(text.size() <= static_cast<size_t>(INT32_MAX), return nullptr);
    return QFData::createWithBytes(text.data(), static_cast<int32_t>(text.size()));
}
