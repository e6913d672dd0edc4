#include "QFFoundation/Containers/QFDictionary.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/PropertyLists/QFPropertyListParser.h"
#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"
#include "QFFoundation/Strings/QFScanner.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFDate.h"
#include "QFFoundation/Values/QFNumber.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

// Reading the XML form of property lists. The parser builds the whole document first; the
// elements then become framework objects: dict, array, string, integer, real, true, false,
// date and data. Text property lists given to the same readers go to their own parser.

namespace {

QFString* stringOfUTF8(const char* text)
{
    if (!text || !*text)
        return QFString::getEmptyString();
    return QFString::createWithBytesLengthAndEncoding(text, static_cast<int32_t>(std::strlen(text)), QFStringEncodingUTF8);
}

// As "%lld" reads: blanks skipped, an optional sign, decimal digits; saturated at the 64-bit
// bounds; 0 without digits.
int64_t readSInt64(const char* text)
{
    std::string_view rest(text);
    size_t start = rest.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos)
        return 0;
    rest.remove_prefix(start);
    return QFPropertyListReadInteger(rest);
}

QFObject* integerOf(const char* text)
{
    constexpr int64_t kIntLimit = 2147483647; // -2147483648 stays 64-bit
    const int64_t value = text ? readSInt64(text) : 0;
    if (value >= -kIntLimit && value <= kIntLimit)
        return QFNumber::createWithInt(static_cast<int32_t>(value));
    return QFNumber::createWithSInt64(value);
}

QFObject* realOf(const char* text)
{
    double value = 0.0;
    if (!text || !QFScanner::createWithString(stringOfUTF8(text))->scanDouble(&value))
        value = 0.0;
    return QFNumber::createWithFloat(static_cast<float>(value));
}

// Reads the next "%d" of a date text: blanks skipped, an optional sign, digits (saturated).
bool readDateField(std::string_view& rest, int32_t* value)
{
    size_t start = rest.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos)
        return false;
    rest.remove_prefix(start);
    const bool negative = rest.starts_with('-');
    std::string_view digits = rest.substr(negative || rest.starts_with('+') ? 1 : 0);
    int64_t magnitude = 0;
    size_t count = 0;
    while (count < digits.size() && digits[count] >= '0' && digits[count] <= '9') {
        magnitude = std::min<int64_t>(magnitude * 10 + (digits[count] - '0'), INT32_MAX);
        count++;
    }
    if (count == 0)
        return false;
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    rest = digits.substr(count);
    return true;
}

// "day.month.year hour:minute:second"; the fields after the first that does not read stay 0.
QFObject* dateOf(const char* text)
{
    if (!text)
        return QFAutorelease(QFNew<QFDate>());
    int32_t fields[6] = {}; // day, month, year, hour, minute, second
    constexpr std::string_view kSeparators[6] = { "", ".", ".", " ", ":", ":" };
    std::string_view rest(text);
    for (int32_t i = 0; i < 6; i++) {
        if (kSeparators[i] == " ") {
            rest.remove_prefix(std::min(rest.find_first_not_of(" \t\n\v\f\r"), rest.size()));
        } else if (!kSeparators[i].empty()) {
            if (!rest.starts_with(kSeparators[i]))
                break;
            rest.remove_prefix(1);
        }
        if (!readDateField(rest, &fields[i]))
            break;
    }
    return QFDate::createWithComponents(fields[2], fields[1], fields[0], fields[3], fields[4], fields[5]);
}

// Base64 text broken over lines: the parser condenses the line ends and tabs to blanks, so
// every kind of white space goes.
QFObject* dataOf(const char* text)
{
    if (!text)
        return QFData::createWithLength(0);
    std::string joined;
    for (const char* p = text; *p; p++) {
        if (*p != '\n' && *p != '\t' && *p != ' ' && *p != '\r')
            joined += *p;
    }
    return QFData::createWithBase64String(QFString::createWithCString(joined.c_str()));
}

// An element that holds no other elements.
QFObject* leafOfElement(const TiXmlElement* element, std::string_view name)
{
    if (name == "string")
        return QFPropertyListObjectOfText(stringOfUTF8(element->GetText()));
    if (name == "integer")
        return integerOf(element->GetText());
    if (name == "real")
        return realOf(element->GetText());
    if (name == "true" || name == "false")
        return QFNumber::createWithBool(name == "true");
    if (name == "date")
        return dateOf(element->GetText());
    if (name == "data")
        return dataOf(element->GetText());
    QFNotImplemented();
    return nullptr;
}

// Builds the objects of the root "dict" element. Open dictionaries and lists wait on a stack
// of their own, so however the elements nest, no call descends.
class ObjectBuilder {
public:
    QFDictionary* build(const TiXmlElement* root)
    {
        QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
        _open.push_back({ root->FirstChildElement(), dictionary, nullptr });
        while (!_open.empty()) {
            if (!_addNext())
                break; // a raise that returned: what was built so far
        }
        return dictionary;
    }

private:
    struct Container {
        const TiXmlElement* next; // the next child element to read, null after the last
        QFDictionary* dictionary; // one of the two
        QFList* list;
    };

    // Reads the next child of the innermost open container; false when a broken element
    // raised and the raise returned.
    bool _addNext()
    {
        Container& container = _open.back();
        if (!container.next) {
            if (container.dictionary)
                QFPropertyListEndReadDictionary(container.dictionary);
            _open.pop_back();
            return true;
        }
        const TiXmlElement* value = container.next;
        QFString* keyText = nullptr;
        if (container.dictionary) {
            // Pairs: a "key" element with text, then its value.
            const TiXmlElement* key = container.next;
            QFAssertOr(::strcmp("key", key->Value()) == 0, return false);
            const TiXmlText* node = key->FirstChild() ? key->FirstChild()->ToText() : nullptr;
            QFAssertOr(node != 0, return false);
            value = key->NextSiblingElement();
            if (!value) {
                container.next = nullptr; // a last key without a value adds nothing
                return true;
            }
            keyText = stringOfUTF8(node->Value());
        }
        container.next = value->NextSiblingElement();

        const std::string_view name = value->ValueStr();
        QFDictionary* dictionary = name == "dict" ? QFAutorelease(QFNew<QFDictionary>()) : nullptr;
        QFList* list = name == "array" ? QFAutorelease(QFNew<QFList>()) : nullptr;
        QFObject* object = dictionary ? static_cast<QFObject*>(dictionary) : list ? static_cast<QFObject*>(list) : leafOfElement(value, name);
        if (!object)
            return false;
        if (container.dictionary)
            QFPropertyListSetReadPair(container.dictionary, object, keyText);
        else
            container.list->addObject(object);
        if (dictionary || list)
            _open.push_back({ value->FirstChildElement(), dictionary, list });
        return true;
    }

    std::vector<Container> _open;
};

} // namespace

QFDictionary* QFDictionary::createWithXMLPropertyListData(QFData* data)
{
    QFAssertOr(data, return nullptr);
    if (QFPropertyListParser::isTextPropertyListData(data))
        return dynamic_cast<QFDictionary*>(QFPropertyListParser::parsePropertyListData(data));
    const int32_t length = data->getLength();
    // Zero bytes after the text besides its terminator: a margin for the parser's look-ahead.
    constexpr size_t kZeroMargin = 8;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(length) + kZeroMargin]());
    if (!text) {
        QFLog("XML Parser out of memory");
        return nullptr;
    }
    if (length > 0) {
        data->lockBytes();
        std::memcpy(text.get(), data->bytes(), static_cast<size_t>(length));
        data->unlockBytes();
    }

    // The parser reads up to the first zero byte, so the checks look at the same text.
    const char* end = text.get() + std::strlen(text.get());
    const char* refusal = nullptr;
    if (!QFIsWellFormedUTF8(text.get(), end))
        refusal = "text is not UTF-8";
    else if (QFXMLElementNesting(text.get(), QFPropertyListDeepestNesting) > QFPropertyListDeepestNesting)
        refusal = "elements nested too deeply";
    if (refusal) {
        QFLog("XML Parser Error ID %d Row %d - %s", 0, 0, refusal);
        return nullptr;
    }
    auto document = std::make_unique<TiXmlDocument>();
    document->Parse(text.get());
    if (document->Error()) {
        QFLog("XML Parser Error ID %d Row %d - %s", document->ErrorId(), document->ErrorRow(),
              document->ErrorDesc() ? document->ErrorDesc() : "");
        return nullptr;
    }
    const TiXmlElement* plist = document->FirstChildElement("plist");
    const TiXmlElement* root = plist ? plist->FirstChildElement() : nullptr;
    if (!root || root->ValueStr() != "dict")
        return nullptr;
    // A raise on a malformed element unwinds through here and frees the document and the text.
    return ObjectBuilder().build(root);
}

QFDictionary* QFDictionary::createWithData(QFData* data)
{
    return createWithXMLPropertyListData(data);
}

QFDictionary* QFDictionary::createWithContentsOfFile(QFFilePath* filePath)
{
    QFAssertOr(filePath, return nullptr);
    if (QFPropertyListParser::isTextPropertyListFile(filePath))
        return dynamic_cast<QFDictionary*>(QFPropertyListParser::parsePropertyListFile(filePath));
    // A file that cannot be read is no property list, not a broken precondition.
    QFData* data = QFData::createWithContentsOfFile(filePath);
    return data ? createWithXMLPropertyListData(data) : nullptr;
}

void QFDictionary::setPreservesXMLWhiteSpace(bool preserves)
{
    TiXmlBase::SetCondenseWhiteSpace(!preserves);
}
