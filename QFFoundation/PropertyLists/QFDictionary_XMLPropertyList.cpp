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
#include "QFFoundation/Values/QFValue.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

// Reading the XML form of property lists. The parser builds the whole document first; the
// elements then become framework objects: dict, array, string, integer, real, true, false,
// date and data. Text property lists given to the same readers go to their own parser.

namespace {

// Skips to just after the terminator; the end when the terminator is missing.
const char* skipPast(const char* p, const char* end, std::string_view terminator)
{
    std::string_view rest(p, static_cast<size_t>(end - p));
    size_t found = rest.find(terminator);
    return found == std::string_view::npos ? end : p + found + terminator.size();
}

// The deepest element nesting of the text, counted the way the parser descends: start tags
// open a level (unless they close themselves), end tags close one; comments, declarations,
// CDATA sections and quoted attribute values hold no tags.
int32_t deepestNesting(const char* p, const char* end)
{
    int32_t depth = 0;
    int32_t deepest = 0;
    while (p < end) {
        if (*p != '<') {
            p++;
            continue;
        }
        std::string_view rest(p, static_cast<size_t>(end - p));
        if (rest.starts_with("<!--")) {
            p = skipPast(p + 4, end, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            p = skipPast(p + 9, end, "]]>");
        } else if (rest.starts_with("<?")) {
            p = skipPast(p + 2, end, "?>");
        } else if (rest.starts_with("<!")) {
            p = skipPast(p + 2, end, ">");
        } else if (rest.starts_with("</")) {
            depth = std::max(depth - 1, 0);
            p = skipPast(p + 2, end, ">");
        } else {
            deepest = std::max(deepest, ++depth);
            char quote = 0;
            for (p++; p < end; p++) {
                if (quote) {
                    if (*p == quote)
                        quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '>') {
                    if (p[-1] == '/')
                        depth--;
                    p++;
                    break;
                }
            }
        }
    }
    return deepest;
}

// The parser steps over a UTF-8 sequence by the length its first byte claims, so a cut or
// malformed sequence would carry it past the end of the text: only well-formed UTF-8 is parsed.
bool isWellFormedUTF8(const unsigned char* p, const unsigned char* end)
{
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int32_t following;
        unsigned char low = 0x80, high = 0xBF; // the range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (end - p < following || *p < low || *p > high)
            return false;
        for (p++, following--; following > 0; following--, p++) {
            if (*p < 0x80 || *p > 0xBF)
                return false;
        }
    }
    return true;
}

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

QFObject* objectOfElement(const TiXmlElement* element);

QFDictionary* dictionaryOfElement(const TiXmlElement* element)
{
    QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
    for (const TiXmlElement* key = element->FirstChildElement(); key; key = key->NextSiblingElement()) {
        QFAssertOr(::strcmp("key", key->Value()) == 0, return dictionary);
        const TiXmlText* node = key->FirstChild() ? key->FirstChild()->ToText() : nullptr;
        QFAssertOr(node != 0, return dictionary);
        const TiXmlElement* value = key->NextSiblingElement();
        if (!value)
            break; // a last key without a value adds nothing
        dictionary->setObjectForKey(objectOfElement(value), stringOfUTF8(node->Value()));
        key = value;
    }
    return dictionary;
}

QFList* listOfElement(const TiXmlElement* element)
{
    QFList* list = QFAutorelease(QFNew<QFList>());
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        list->addObject(objectOfElement(child));
    return list;
}

QFObject* stringOfElement(const TiXmlElement* element)
{
    QFString* text = stringOfUTF8(element->GetText());
    if (QFValue::isTypedString(text))
        return QFValue::createWithTypedString(text);
    return text;
}

QFObject* objectOfElement(const TiXmlElement* element)
{
    const std::string_view name = element->ValueStr();
    if (name == "dict")
        return dictionaryOfElement(element);
    if (name == "array")
        return listOfElement(element);
    if (name == "string")
        return stringOfElement(element);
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
    if (!isWellFormedUTF8(reinterpret_cast<const unsigned char*>(text.get()), reinterpret_cast<const unsigned char*>(end)))
        refusal = "text is not UTF-8";
    else if (deepestNesting(text.get(), end) > QFPropertyListDeepestNesting)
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
    return dictionaryOfElement(root);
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
