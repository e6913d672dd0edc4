/*
 * Wraps the platform registry calls. The three functions that reach a key convert their names with
 * QFGetSystemName, open the key below a root through openKey, do one query, deletion or listing,
 * and close the key before returning. Text comes back as autoreleased strings decoded from UTF-8.
 * Text of 520 bytes or more is refused, to match the system's fixed buffers.
 */
#include "QFFoundation/Platform/QFPlatformHelpers.h"

#include "Platform/Registry/QFPlatformRegistry.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFTextEncoding.h"

#include <string>

// The registry reads, deletions and listings that the framework's helpers offer, with the
// limits of the system's fixed buffers.

namespace {

// The buffer the system's reads and listings use: 520 bytes, the terminator included.
constexpr size_t kBuffer = 520;

// The length is passed explicitly, so the whole std::string is decoded.
QFString* stringFromUTF8(const std::string& text)
{
    return QFString::createWithBytesLengthAndEncoding(text.data(), int32_t(text.size()), QFStringEncodingUTF8);
}

// The key path below the root, opened with the access; null when it cannot be.
QFRegistryKey* openKey(QFString* keyPath, QFRegistryKey* rootKey, uint32_t access)
{
    // No root, a path that cannot be named, or a failed open all give null.
    std::string path;
    QFRegistryKey* key = nullptr;
    if (!rootKey || !QFGetSystemName(keyPath, &path) || QFRegistryOpenKey(rootKey, path.c_str(), access, &key) != QFRegistrySuccess)
        return nullptr;
    return key;
}

} // namespace

QFString* QFRegistryReadString(QFString* valueName, QFString* keyPath, QFRegistryKey* rootKey)
{
    std::string name;
    // The value name is converted first, so a name that cannot be converted never opens the key.
    if (!QFGetSystemName(valueName, &name))
        return nullptr;
    QFRegistryKey* key = openKey(keyPath, rootKey, QFRegistryAccessRead);
    if (!key)
        return nullptr;
    uint32_t type = 0;
    std::string text;
    int32_t result = QFRegistryQueryValue(key, name.c_str(), &type, &text);
    // The key is closed before the result is checked, so every path after a successful open closes
    // it.
    QFRegistryCloseKey(key);
    // 519 bytes is the most accepted, since the 520-byte buffer also holds the terminator.
    if (result != QFRegistrySuccess || text.size() >= kBuffer)
        return nullptr;
    // Passing c_str builds a new std::string that ends at the first zero byte, dropping a stored
    // terminator and anything after it.
    return stringFromUTF8(text.c_str());
}

QFString* QFRegistryReadMachineString(QFString* keyPath, QFString* valueName)
{
    // The order of the arguments is swapped here: QFRegistryReadString takes the value name first.
    return QFRegistryReadString(valueName, keyPath, QFRegistryGetRootKey(QFRegistryRoot::localMachine));
}

QFString* QFRegistryReadUserString(QFString* keyPath, QFString* valueName)
{
    return QFRegistryReadString(valueName, keyPath, QFRegistryGetRootKey(QFRegistryRoot::currentUser));
}

bool QFRegistryDeleteKey(QFString* keyPath, QFString* subkeyName)
{
    std::string name;
    if (!QFGetSystemName(subkeyName, &name))
        return false;
    // The key is opened with full access, which the deletion below it needs.
    QFRegistryKey* key = openKey(keyPath, QFRegistryGetRootKey(QFRegistryRoot::localMachine), QFRegistryAccessAll);
    if (!key)
        return false;
    bool deleted = QFRegistryDeleteKey(key, name.c_str()) == QFRegistrySuccess;
    QFRegistryCloseKey(key);
    return deleted;
}

QFList* QFRegistryGetSubkeyNames(QFString* keyPath)
{
    // The list is made before the key is opened, so a key that cannot be opened gives an empty
    // list, not null.
    QFList* names = QFList::createWithObjects();
    QFRegistryKey* key = openKey(keyPath, QFRegistryGetRootKey(QFRegistryRoot::localMachine), QFRegistryAccessRead);
    if (!key)
        return names;
    std::string name;
    // The listing stops at the first index that is not a success, which includes running out of
    // subkeys.
    for (uint32_t index = 0; QFRegistryEnumerateKey(key, index, &name) == QFRegistrySuccess; index++) {
        // An empty or oversized name ends the whole listing rather than being skipped.
        if (name.empty() || name.size() >= kBuffer)
            break;
        names->addObject(stringFromUTF8(name));
    }
    QFRegistryCloseKey(key);
    return names;
}
