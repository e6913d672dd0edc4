#include "QFFoundation/Network/QFURL.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFTextEncoding.h"
#include "QFFoundation/Values/QFData.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int32_t QFInvalidCharacterRangeLocation = -1;

bool isUnreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
        || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

// The text's UTF-8 bytes, every byte outside the unreserved set as "%XX".
void appendEscaped(std::string* query, QFString* text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QFData* data = text->getDataWithEncoding(QFStringEncodingUTF8);
    int32_t length = data->getLength();
    if (length == 0)
        return;
    data->lockBytes();
    const auto* bytes = static_cast<const unsigned char*>(data->bytes());
    for (int32_t i = 0; i < length; i++) {
        if (isUnreserved(bytes[i])) {
            *query += static_cast<char>(bytes[i]);
        } else {
            *query += '%';
            *query += kDigits[bytes[i] >> 4];
            *query += kDigits[bytes[i] & 0xF];
        }
    }
    data->unlockBytes();
}

// "%XX" as its byte and "+" as a blank; a "%" without two hexadecimal digits stays. The bytes
// are UTF-8 where they form it, else the system's 8-bit text.
QFString* unescaped(std::string_view text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); i++) {
        char character = text[i];
        if (character == '+') {
            character = ' ';
        } else if (character == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            character = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        }
        bytes += character;
    }
    auto count = static_cast<int32_t>(bytes.size());
    // Texts that are not UTF-8 come out empty from the UTF-8 reading; their bytes are 8-bit text then.
    QFString* string = QFString::createWithBytesLengthAndEncoding(bytes.data(), count, QFStringEncodingUTF8);
    if (count > 0 && string->getLength() == 0) {
        // Bytes without a character read as U+FFFD: the text holds the characters, not the bytes.
        QFString* latin = QFString::createWithBytesLengthAndEncoding(bytes.data(), count, QFStringEncodingWindowsLatin1);
        string = QFString::createWithCharactersAndLength(latin->getCharacters(), latin->getLength());
    }
    return string;
}

QFString* textOf(QFObject* object)
{
    if (object && object->isKindOfClassWithName(QFSTR("QFString")))
        return static_cast<QFString*>(object);
    return object ? object->getDescription() : QFString::getEmptyString();
}

QFString* completed(QFString* string)
{
    int32_t length = string->getLength();
    char16_t first = string->getCharacterAtIndex(0);
    char16_t second = string->getCharacterAtIndex(1);
    if (first == u'/' && second == u'/')
        return QFString::createWithFormat("file:%@", string);
    if (first == u'/')
        return QFString::createWithFormat("file://localhost%@", string);
    if (string->containsString(QFSTR("://")))
        return string;
    if (length < 3)
        return nullptr;
    if (string->getSubstringToIndex(3)->isCaseInsensitiveEqualTo(QFSTR("www")))
        return QFString::createWithFormat("http://%@", string);
    if (second == u':')
        return QFString::createWithFormat("file://localhost/%@", string);
    return nullptr;
}

} // namespace

QFURL* QFURL::createWithString(QFString* string)
{
    QFURL* url = QFAutorelease(QFNew<QFURL>());
    return url->_setString(string) ? url : nullptr;
}

QFURL* QFURL::createWithStringAndParameters(QFString* string, QFDictionary* parameters)
{
    QFURL* url = QFAutorelease(QFNew<QFURL>());
    if (!url->_setString(string))
        return nullptr;
    url->_appendParameters(parameters);
    return url;
}

QFURL* QFURL::createWithQueryString(const char* text)
{
    if (!text)
        return nullptr;
    // A fragment begins at the first "#"; a query only before it. The fragment stays with the
    // address, where the parameters are written back in front of it.
    std::string_view whole(text);
    size_t hash = whole.find('#');
    std::string_view fragment = hash == std::string_view::npos ? std::string_view() : whole.substr(hash);
    std::string_view beforeFragment = whole.substr(0, hash);
    size_t mark = beforeFragment.find('?');
    std::string address(beforeFragment.substr(0, mark));
    address += fragment;
    QFDictionary* parameters = QFAutorelease(QFNew<QFDictionary>());
    // Each pair looks its key up: by hash, so that a long query reads in time linear in its length.
    parameters->setIndexed(true);
    if (mark != std::string_view::npos) {
        std::string_view query = beforeFragment.substr(mark + 1);
        while (!query.empty()) {
            size_t end = query.find('&');
            std::string_view pair = query.substr(0, end);
            size_t equals = pair.find('=');
            if (equals == std::string_view::npos)
                break;
            parameters->setObjectForKey(unescaped(pair.substr(equals + 1)), unescaped(pair.substr(0, equals)));
            if (end == std::string_view::npos)
                break;
            query.remove_prefix(end + 1);
        }
    }
    // Text from outside: an address too short to complete gives no URL rather than a failed check.
    if (address.size() < 2)
        return nullptr;
    QFString* addressString = QFString::createWithBytesAndLength(address.data(), static_cast<int32_t>(address.size()));
    return createWithStringAndParameters(addressString, parameters->getKeys()->getCount() > 0 ? parameters : nullptr);
}

QFClassDescription* QFURL::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFURL", "QFObject", &QFMakeBare<QFURL> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFURL::releaseObjects()
{
    QFRelease(_string);
    QFRelease(_parameters);
    QFObject::releaseObjects();
}

QFURL* QFURL::initWithString(QFString* string)
{
    if (!_setString(string)) {
        release();
        return nullptr;
    }
    return this;
}

QFURL* QFURL::initWithStringAndParameters(QFString* string, QFDictionary* parameters)
{
    if (!initWithString(string))
        return nullptr;
    _appendParameters(parameters);
    return this;
}

bool QFURL::_setString(QFString* string)
{
    QFAssertOr(string && string->getLength() > 1, return false);
    QFRelease(_string);
    QFString* url = completed(string);
    if (!url)
        return false;
    QFAssignCopy(_string, url);
    return true;
}

void QFURL::_appendParameters(QFDictionary* parameters)
{
    QFAssign(_parameters, parameters);
    QFList* keys = parameters ? parameters->getKeys() : nullptr;
    if (!keys || keys->getCount() == 0)
        return;
    // The object at a key's index is its value: no look-up per pair.
    QFList* values = parameters->getObjects();
    std::string query;
    for (int32_t i = 0; i < keys->getCount(); i++) {
        if (i > 0)
            query += '&';
        appendEscaped(&query, textOf(keys->getObjectAtIndex(i)));
        query += '=';
        appendEscaped(&query, textOf(values->getObjectAtIndex(i)));
    }
    // The query goes before a fragment, after a query already there.
    QFString* address = _string;
    QFString* fragment = QFString::getEmptyString();
    QFRange hash = address->getRangeOfString(QFSTR("#"));
    if (hash.location != QFInvalidCharacterRangeLocation) {
        fragment = address->getSubstringFromIndex(hash.location);
        address = address->getSubstringToIndex(hash.location);
    }
    const char* separator = address->containsString(QFSTR("?")) ? "&" : "?";
    QFString* url = QFString::createWithFormat("%@%s%s%@", address, separator, query.c_str(), fragment);
    QFAssignCopy(_string, url);
}

QFString* QFURL::getString()
{
    return _string;
}

QFDictionary* QFURL::getParameters()
{
    return _parameters;
}

QFString* QFURL::getStringAfterScheme()
{
    QFAssertOr(_string != NULL, return nullptr);
    QFRange range = _string->getRangeOfString(QFSTR("://"));
    QFAssertOr(range.location != QFInvalidCharacterRangeLocation, return nullptr);
    return _string->getSubstringFromIndex(range.location + range.length);
}
