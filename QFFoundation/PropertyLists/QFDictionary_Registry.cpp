#include "QFFoundation/Containers/QFDictionary.h"

#include "Platform/Registry/QFPlatformRegistry.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"
#include "QFFoundation/Strings/QFScanner.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFTextEncoding.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

// The registry form of dictionaries: every object one key whose default value names its kind,
// so the tree describes itself. Texts cross to the registry as UTF-8.

namespace {

// Subkey names are read into a buffer of this many characters, the terminator included, so no
// longer name is written: it could not be read back.
constexpr size_t kNameBuffer = 128;
// The kind is read into a buffer of this many bytes, the terminator included.
constexpr size_t kKindBuffer = 12;
// Nested dictionaries and lists are read and written one call per level; a tree nested deeper
// (or a dictionary that holds itself) ends there instead of exhausting a host thread's stack.
constexpr int32_t kDeepestNesting = 128;

struct KeyCloser {
    QFRegistryKey* key;
    QFRegistryKey* parent;
    ~KeyCloser()
    {
        if (key && key != parent)
            QFRegistryCloseKey(key);
    }
};

std::string utf8(QFString* text)
{
    std::string out;
    QFAppendUTF8(out, text);
    return out;
}

QFString* stringFromUTF8(std::string_view text)
{
    if (text.size() > size_t(INT32_MAX))
        return nullptr;
    return QFString::createWithBytesLengthAndEncoding(text.data(), int32_t(text.size()), QFStringEncodingUTF8);
}

// A dictionary key that can name a registry key that reads back as the same key.
bool registryName(QFObject* key, std::string* name)
{
    if (QFPropertyListKindOf(key) != QFPropertyListKind::string)
        return false;
    *name = utf8(static_cast<QFString*>(key));
    return !name->empty() && name->size() < kNameBuffer && name->find('\\') == std::string::npos;
}

// The writing of a dictionary or list stops at the first nested dictionary or list that fails;
// a single value that fails does not stop it.
bool holdsEntries(QFObject* object)
{
    const QFPropertyListKind kind = QFPropertyListKindOf(object);
    return kind == QFPropertyListKind::dictionary || kind == QFPropertyListKind::list;
}

int32_t setText(QFRegistryKey* key, const char* name, std::string_view text)
{
    return QFRegistrySetValue(key, name, QFRegistryTypeString, text.data(), text.size());
}

// A subkey name as a system enumeration with a buffer of kNameBuffer characters answers it;
// a longer name is still given, with QFRegistryErrorMoreData.
int32_t enumerateName(QFRegistryKey* key, uint32_t index, std::string* name)
{
    int32_t result = QFRegistryEnumerateKey(key, index, name);
    if (result == QFRegistrySuccess && name->size() >= kNameBuffer)
        return QFRegistryErrorMoreData;
    return result;
}

int32_t deletePath(QFRegistryKey* parent, const char* name);

// Empties a key of its subkeys, first to last.
int32_t deleteSubkeys(QFRegistryKey* key)
{
    while (true) {
        std::string child;
        int32_t result = QFRegistryEnumerateKey(key, 0, &child);
        if (result == QFRegistryErrorNoMoreItems)
            return QFRegistrySuccess;
        if (result != QFRegistrySuccess)
            return result;
        result = deletePath(key, child.c_str());
        if (result != QFRegistrySuccess)
            return result;
    }
}

int32_t deletePath(QFRegistryKey* parent, const char* name)
{
    QFRegistryKey* key = parent;
    if (name && QFRegistryOpenKey(parent, name, QFRegistryAccessAll, &key) != QFRegistrySuccess)
        return QFRegistrySuccess;
    // The store nests keys no deeper than its limit, which bounds the recursion.
    int32_t result = deleteSubkeys(key);
    if (key != parent) {
        QFRegistryCloseKey(key);
        // A key that stays is a failure, whatever its subkeys did.
        if (result == QFRegistrySuccess)
            result = QFRegistryDeleteKey(parent, name);
    }
    if (result != QFRegistrySuccess)
        QFLog("QFRegistryDeletePath failed for '%s' Error 0x%08x (%d)", name ? name : "", uint32_t(result), result);
    return result;
}

// A path of a root's name and at least two key names, none empty: the root's key and the rest.
bool acceptedPath(QFString* path, QFRegistryKey** root, std::string* rest)
{
    if (!path)
        return false;
    const std::string text = utf8(path);
    const size_t first = text.find('\\');
    if (first == std::string::npos || text.find('\\', first + 1) == std::string::npos)
        return false;
    if (text.find("\\\\") != std::string::npos || text.back() == '\\')
        return false; // an empty key name
    const std::string_view rootName = std::string_view(text).substr(0, first);
    if (rootName == "HKEY_CURRENT_USER")
        *root = QFRegistryGetRootKey(QFRegistryRoot::currentUser);
    else if (rootName == "HKEY_LOCAL_MACHINE")
        *root = QFRegistryGetRootKey(QFRegistryRoot::localMachine);
    else
        return false;
    *rest = text.substr(first + 1);
    return true;
}

} // namespace

int32_t QFRegistryDeletePath(QFRegistryKey* parent, const char* name)
{
    return deletePath(parent, name);
}

QFRegistryKey* QFDictionary::_openRegistryPath(QFString* path, bool creates)
{
    QFRegistryKey* root;
    std::string rest;
    if (!acceptedPath(path, &root, &rest))
        return nullptr;
    QFRegistryKey* key = nullptr;
    int32_t result = creates ? QFRegistryCreateKey(root, rest.c_str(), &key) : QFRegistryOpenKey(root, rest.c_str(), QFRegistryAccessRead, &key);
    return result == QFRegistrySuccess ? key : nullptr;
}

bool QFDictionary::_createRegistryKeyWithType(const char* name, QFRegistryKey* parent, const char* kind, QFRegistryKey** key)
{
    *key = parent;
    if (name && QFRegistryCreateKey(parent, name, key) != QFRegistrySuccess) {
        *key = nullptr;
        return false;
    }
    return setText(*key, nullptr, kind) == QFRegistrySuccess;
}

QFDictionary* QFDictionary::createWithRegistryPath(QFString* path)
{
    QFRegistryKey* key = _openRegistryPath(path, false);
    if (!key) {
        // An accepted path whose key is missing holds no entries; reading creates nothing, so a
        // store that could not be read is left as it is until something is written.
        QFRegistryKey* root;
        std::string rest;
        return acceptedPath(path, &root, &rest) ? QFAutorelease(QFNew<QFDictionary>()) : nullptr;
    }
    KeyCloser closer { key, nullptr };
    QFDictionary* dictionary = _readDictionaryFromRegistryKey(key, 0);
    return dictionary ? dictionary : QFAutorelease(QFNew<QFDictionary>());
}

bool QFDictionary::writeToRegistryPath(QFString* path)
{
    QFRegistryKey* key = _openRegistryPath(path, true);
    if (!key)
        return false;
    KeyCloser closer { key, nullptr };
    return _writeDictionaryToRegistry(key, this, nullptr, 0);
}

bool QFDictionary::_writeObjectToRegistry(QFRegistryKey* parent, QFObject* object, const char* name, int32_t depth)
{
    switch (QFPropertyListKindOf(object)) {
    case QFPropertyListKind::dictionary:
        return _writeDictionaryToRegistry(parent, static_cast<QFDictionary*>(object), name, depth + 1);
    case QFPropertyListKind::list:
        return _writeListToRegistry(parent, static_cast<QFList*>(object), name, depth + 1);
    case QFPropertyListKind::string:
        return _writeStringToRegistry(parent, static_cast<QFString*>(object), name);
    case QFPropertyListKind::number:
        return _writeNumberToRegistry(parent, static_cast<QFNumber*>(object), name);
    case QFPropertyListKind::data:
        return _writeDataToRegistry(parent, static_cast<QFData*>(object), name);
    default:
        return _writeArchivedObjectToRegistry(parent, object, name);
    }
}

bool QFDictionary::_writeDictionaryToRegistry(QFRegistryKey* parent, QFDictionary* dictionary, const char* name, int32_t depth)
{
    if (depth > kDeepestNesting)
        return false;
    QFRegistryKey* key;
    bool made = _createRegistryKeyWithType(name, parent, "Dict", &key);
    KeyCloser closer { key, parent };
    if (!made)
        return false;

    // Whether everything was stored: a value that could not be is reported, but the values
    // after it are still written.
    bool stored = true;
    // Subkeys of keys the dictionary no longer has go; the enumeration stays put after each.
    uint32_t index = 0;
    while (true) {
        std::string child;
        int32_t result = enumerateName(key, index, &child);
        // A name too long to be one of ours cannot be read back, so it goes too.
        if (result != QFRegistrySuccess && result != QFRegistryErrorMoreData)
            break;
        QFString* childName = result == QFRegistrySuccess ? stringFromUTF8(child) : nullptr;
        if (childName && dictionary->containsKey(childName)) {
            index++;
            continue;
        }
        if (QFRegistryDeletePath(key, child.c_str()) != QFRegistrySuccess) {
            stored = false; // it would read back as an entry
            break;
        }
    }

    QFList* keys = dictionary->getKeys();
    QFList* objects = dictionary->getObjects();
    for (int32_t i = 0; i < keys->getCount(); i++) {
        std::string childName;
        QFObject* object = objects->getObjectAtIndex(i);
        if (!object || !registryName(keys->getObjectAtIndex(i), &childName))
            continue;
        if (!_writeObjectToRegistry(key, object, childName.c_str(), depth)) {
            if (holdsEntries(object))
                return false;
            stored = false;
        }
    }
    return stored;
}

bool QFDictionary::_writeListToRegistry(QFRegistryKey* parent, QFList* list, const char* name, int32_t depth)
{
    if (depth > kDeepestNesting)
        return false;
    QFRegistryKey* key;
    bool made = _createRegistryKeyWithType(name, parent, "List", &key);
    KeyCloser closer { key, parent };
    if (!made)
        return false;
    bool stored = true; // as for dictionaries
    for (int64_t n = int64_t(list->getCount()) + 1;; n++) {
        const std::string position = std::to_string(n);
        QFRegistryKey* stale = nullptr;
        if (QFRegistryOpenKey(key, position.c_str(), QFRegistryAccessRead, &stale) != QFRegistrySuccess)
            break;
        QFRegistryCloseKey(stale);
        if (QFRegistryDeletePath(key, position.c_str()) != QFRegistrySuccess) {
            stored = false; // it would read back as an element
            break;
        }
    }
    for (int32_t i = 0; i < list->getCount(); i++) {
        QFObject* object = list->getObjectAtIndex(i);
        if (object && !_writeObjectToRegistry(key, object, std::to_string(i + 1).c_str(), depth)) {
            if (holdsEntries(object))
                return false;
            stored = false;
        }
    }
    return stored;
}

bool QFDictionary::_writeStringToRegistry(QFRegistryKey* parent, QFString* string, const char* name)
{
    QFRegistryKey* key;
    bool made = _createRegistryKeyWithType(name, parent, "String", &key);
    KeyCloser closer { key, parent };
    if (!made)
        return false;
    QFObject* stored = _readObjectFromRegistryKey(key, 0);
    if (stored && string->isEqual(stored))
        return true;
    // An empty string reads back as nothing either way; an empty "Value" makes sure an older
    // text stored there does not read back in its place.
    return setText(key, "Value", utf8(string)) == QFRegistrySuccess;
}

bool QFDictionary::_writeNumberToRegistry(QFRegistryKey* parent, QFNumber* number, const char* name)
{
    QFRegistryKey* key;
    bool made = _createRegistryKeyWithType(name, parent, "Number", &key);
    KeyCloser closer { key, parent };
    if (!made)
        return false;
    QFObject* stored = _readObjectFromRegistryKey(key, 0);
    if (stored && number->isEqual(stored))
        return true;
    const char type = number->getType();
    if (QFRegistrySetValue(key, "Type", QFRegistryTypeBinary, &type, 1) != QFRegistrySuccess)
        return false;
    QFString* text = nullptr;
    switch (type) {
    case 'b':
        text = number->getBoolValue() ? QFSTR("YES") : QFSTR("NO");
        break;
    case 'i':
        text = QFString::createWithFormat("%d", number->getIntValue());
        break;
    case 'f':
    case 'd':
        // Float precision for doubles too: what the stored form has always held.
        text = QFString::createWithFormat("%f", double(number->getFloatValue()));
        break;
    default:
        return true;
    }
    return setText(key, "Value", utf8(text)) == QFRegistrySuccess;
}

bool QFDictionary::_writeDataToRegistry(QFRegistryKey* parent, QFData* data, const char* name)
{
    QFRegistryKey* key;
    bool made = _createRegistryKeyWithType(name, parent, "Data", &key);
    KeyCloser closer { key, parent };
    if (!made)
        return false;
    QFObject* stored = _readObjectFromRegistryKey(key, 0);
    if (stored && data->isEqual(stored))
        return true;
    const int32_t length = data->getLength();
    data->lockBytes();
    int32_t result = QFRegistrySetValue(key, "Value", QFRegistryTypeBinary, length > 0 ? data->bytes() : "", size_t(length));
    data->unlockBytes();
    return result == QFRegistrySuccess;
}

bool QFDictionary::_writeArchivedObjectToRegistry(QFRegistryKey* parent, QFObject* object, const char* name)
{
    QFRegistryKey* key;
    bool made = _createRegistryKeyWithType(name, parent, "Object", &key);
    KeyCloser closer { key, parent };
    if (!made)
        return false;
    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(object);
    if (!data)
        return false;
    const int32_t length = data->getLength();
    data->lockBytes();
    int32_t result = QFRegistrySetValue(key, "Value", QFRegistryTypeBinary, length > 0 ? data->bytes() : "", size_t(length));
    data->unlockBytes();
    return result == QFRegistrySuccess;
}

QFObject* QFDictionary::_readObjectFromRegistryKey(QFRegistryKey* key, int32_t depth)
{
    uint32_t type = 0;
    std::string kind;
    if (QFRegistryQueryValue(key, nullptr, &type, &kind) != QFRegistrySuccess || kind.size() + 1 > kKindBuffer)
        return nullptr;
    kind = kind.c_str(); // a stored terminator ends the kind, as it would in the buffer
    if (kind == "Dict")
        return _readDictionaryFromRegistryKey(key, depth + 1);
    if (kind == "List")
        return _readListFromRegistry(key, depth + 1);
    if (kind == "String")
        return _readStringFromRegistry(key);
    if (kind == "Number")
        return _readNumberFromRegistry(key);
    if (kind == "Data")
        return _readDataFromRegistry(key);
    return _readArchivedObjectFromRegistry(key);
}

QFDictionary* QFDictionary::_readDictionaryFromRegistryKey(QFRegistryKey* key, int32_t depth)
{
    if (depth > kDeepestNesting)
        return nullptr;
    QFDictionary* dictionary = QFAutorelease(QFNew<QFDictionary>());
    for (uint32_t index = 0;; index++) {
        std::string name;
        int32_t result = enumerateName(key, index, &name);
        if (result == QFRegistryErrorMoreData)
            continue; // not one of ours; the entries after it still count
        if (result != QFRegistrySuccess)
            break;
        QFString* entryName = stringFromUTF8(name);
        QFRegistryKey* child = nullptr;
        if (QFRegistryOpenKey(key, name.c_str(), QFRegistryAccessRead, &child) != QFRegistrySuccess)
            continue;
        QFObject* object = _readObjectFromRegistryKey(child, depth);
        QFRegistryCloseKey(child);
        if (entryName && object)
            dictionary->setObjectForKey(object, entryName);
    }
    return dictionary;
}

QFList* QFDictionary::_readListFromRegistry(QFRegistryKey* key, int32_t depth)
{
    if (depth > kDeepestNesting)
        return nullptr;
    QFList* list = QFList::createWithObjects();
    for (int64_t n = 1;; n++) {
        QFRegistryKey* child = nullptr;
        if (QFRegistryOpenKey(key, std::to_string(n).c_str(), QFRegistryAccessRead, &child) != QFRegistrySuccess)
            break;
        QFObject* object = _readObjectFromRegistryKey(child, depth);
        QFRegistryCloseKey(child);
        if (object)
            list->addObject(object);
    }
    return list;
}

QFString* QFDictionary::_readStringFromRegistry(QFRegistryKey* key)
{
    uint32_t type = 0;
    std::string text;
    if (QFRegistryQueryValue(key, "Value", &type, &text) != QFRegistrySuccess || type != QFRegistryTypeString || text.empty())
        return nullptr;
    return stringFromUTF8(text);
}

QFNumber* QFDictionary::_readNumberFromRegistry(QFRegistryKey* key)
{
    uint32_t type = 0;
    std::string letter;
    std::string text;
    if (QFRegistryQueryValue(key, "Type", &type, &letter) != QFRegistrySuccess || letter.empty()
        || QFRegistryQueryValue(key, "Value", &type, &text) != QFRegistrySuccess)
        return nullptr;
    text = text.c_str(); // the text ends at a stored terminator
    switch (letter[0]) {
    case 'b': {
        QFString* value = stringFromUTF8(text);
        return QFNumber::createWithBool(value && value->isCaseInsensitiveEqualTo(QFSTR("YES")));
    }
    case 'd':
    case 'f': {
        double value = 0;
        QFString* string = stringFromUTF8(text);
        if (!string || !QFScanner::createWithString(string)->scanDouble(&value))
            value = 0;
        const float narrowed = float(value);
        return letter[0] == 'd' ? QFNumber::createWithDouble(narrowed) : QFNumber::createWithFloat(narrowed);
    }
    case 'i': {
        // As "%d" reads it: white space, a sign, then digits; a number out of range or no
        // number at all gives 0.
        size_t start = text.find_first_not_of(" \t\n\v\f\r");
        if (start == std::string::npos)
            start = text.size();
        if (start < text.size() && text[start] == '+' && start + 1 < text.size() && text[start + 1] != '-')
            start++;
        int32_t value = 0;
        if (std::from_chars(text.data() + start, text.data() + text.size(), value).ec != std::errc())
            value = 0;
        return QFNumber::createWithInt(value);
    }
    default:
        return nullptr;
    }
}

QFData* QFDictionary::_readDataFromRegistry(QFRegistryKey* key)
{
    uint32_t type = 0;
    std::string bytes;
    if (QFRegistryQueryValue(key, "Value", &type, &bytes) != QFRegistrySuccess || type != QFRegistryTypeBinary
        || bytes.empty() || bytes.size() > size_t(INT32_MAX))
        return nullptr;
    return QFData::createWithBytes(bytes.data(), int32_t(bytes.size()));
}

QFObject* QFDictionary::_readArchivedObjectFromRegistry(QFRegistryKey* key)
{
    QFData* data = _readDataFromRegistry(key);
    if (!data)
        return nullptr;
    return QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data);
}
