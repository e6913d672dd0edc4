/*
 * Holds a path as a slash-separated string, or as a dictionary the string can be rebuilt from, and
 * derives names and related paths from the text alone. Backslashes become slashes each time a
 * string is taken in. The string and the dictionary are each made on demand from the other, and
 * setting one releases the other. The class description and a method table let the path be
 * archived and called by name.
 */
#include "QFFoundation/Files/QFFilePath.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFTextEncoding.h"

#include <algorithm>
#include <string>

// The path's string, its archived form and everything derived from the text alone. What asks
// the file system lives in QFFilePath_FileSystem.cpp.

namespace {

// Number of backup names tried before giving up.
constexpr int32_t kBackupCandidates = 10000;

// Returns the object as a string only when it is a QFString kind, so a dictionary holding another
// type under "posixPath" gives no path.
QFString* asString(QFObject* object)
{
    return object && object->isKindOfClassOfObject(QFString::getEmptyString()) ? static_cast<QFString*>(object) : nullptr;
}

// An immutable copy of the text with "\" read as "/".
QFString* withSlashes(QFString* text)
{
    if (text->getIndexOfUniChar(u'\\') < 0)
        return QFString::createWithString(text);
    return text->getStringByReplacingOccurrencesOfString(QFSTR("\\"), QFSTR("/"));
}

// A suffix longer than the text gives a negative start and false. Example: "Photo.JPG" ends with
// ".jpg".
bool hasSuffixIgnoringCase(QFString* text, QFString* suffix)
{
    int32_t from = text->getLength() - suffix->getLength();
    return from >= 0 && text->getSubstringFromIndex(from)->isCaseInsensitiveEqualTo(suffix);
}

} // namespace

// Null text gives no path; otherwise an autoreleased path.
QFFilePath* QFFilePath::createWithPosixPath(QFString* posixPath)
{
    if (!posixPath)
        return nullptr;
    QFFilePath* path = QFAutorelease(QFNew<QFFilePath>());
    path->initWithPosixPath(posixPath);
    return path;
}

// Pure ASCII is taken byte for byte; anything else is decoded as UTF-8 into a buffer one unit
// longer than the byte count, which UTF-8 can never exceed.
QFFilePath* QFFilePath::_createWithSystemName(const std::string& name)
{
    auto length = static_cast<int32_t>(name.size());
    QFString* text = nullptr;
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        text = QFString::createWithBytesAndLength(name.data(), length);
    } else {
        std::u16string units(name.size() + 1, u'\0');
        int32_t count = QFConvertBytesToCharacters(name.data(), units.data(), QFStringEncodingUTF8, length);
        if (count == 0)
            return nullptr; // not UTF-8
        text = QFString::createWithCharactersAndLength(units.data(), count);
    }
    // A name holding "\" would come back as another name.
    QFFilePath* path = createWithPosixPath(text);
    std::string back;
    // The round trip must give the same bytes; e.g. "a\b" turns into "a/b", whose system name
    // differs, so null.
    if (!path->_getSystemName(&back) || back != name)
        return nullptr;
    return path;
}

// Removes every "/", "\" and ":"; a name holding none is returned as the same object. Example:
// "a:b/c" becomes "abc".
QFString* QFFilePath::removePathSeparators(QFString* name)
{
    QFAssertOr(name, return nullptr);
    QFString* separators = QFSTR("/\\:");
    bool hasSeparator = false;
    for (int32_t i = 0; i < separators->getLength() && !hasSeparator; i++)
        hasSeparator = name->getIndexOfUniChar(separators->getCharacterAtIndex(i)) >= 0;
    if (!hasSeparator)
        return name;
    QFString* cleaned = name->getStringByRemovingCharactersInSet(separators);
    cleaned->makeImmutable();
    return cleaned;
}

// Only the dictionary is archived; the string is rebuilt from it after loading.
QFClassDescription* QFFilePath::getClassDescription()
{
    static constexpr QFMemberRow kMembers[] {
        QF_TO_ONE(QFFilePath, _filePathDictionary, "QFDictionary"),
    };
    static constexpr QFClassRecord kRecord { "QFFilePath", "QFObject", &QFMakeBare<QFFilePath>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

// Methods callable by name; only the string is announced.

namespace {

// Rows for invokeSelectorWithArguments; all are callable, but respondsToSelector reports only the
// announced getPosixPath.
constexpr QFMethodRow<QFFilePath> kMethods[] {
    QF_METHOD(QFFilePath, getPosixPath),
    QF_UNANNOUNCED_METHOD(QFFilePath, getFileExtension),
    QF_UNANNOUNCED_METHOD(QFFilePath, getLastPathComponent),
    QF_UNANNOUNCED_METHOD(QFFilePath, getLastPathComponentWithoutExtension),
    QF_UNANNOUNCED_METHOD(QFFilePath, getFileType),
    QF_UNANNOUNCED_METHOD(QFFilePath, getDirectory),
    QF_UNANNOUNCED_METHOD(QFFilePath, getFilePathDictionary),
    QF_UNANNOUNCED_METHOD(QFFilePath, getFileSize),
    QF_UNANNOUNCED_METHOD(QFFilePath, isFile),
    QF_UNANNOUNCED_METHOD(QFFilePath, setFilePathDictionary),
};

} // namespace

// Selectors missing from the table fall through to QFObject.
intptr_t QFFilePath::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFFilePath>* row = QFFindMethod<QFFilePath>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFFilePath::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFFilePath>(kMethods, selector) || QFObject::respondsToSelector(selector);
}

void QFFilePath::releaseObjects()
{
    QFRelease(_filePathDictionary);
    QFRelease(_posixPath);
    QFObject::releaseObjects();
}

QFString* QFFilePath::getObjectDescription()
{
    QFString* posixPath = getPosixPath();
    if (!posixPath)
        return QFObject::getObjectDescription();
    return QFString::createWithFormat("Path to %@", posixPath->getLastPathComponent());
}

// Equal only for the same exact class with equal strings; two paths without strings are unequal
// unless they are one object.
bool QFFilePath::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    if (!other || !isMemberOfClassOfObject(other))
        return false;
    QFString* posixPath = getPosixPath();
    QFString* otherPath = static_cast<QFFilePath*>(other)->getPosixPath();
    return posixPath && otherPath && posixPath->isEqual(otherPath);
}

// Hashes the string, matching isEqual.
uintptr_t QFFilePath::getHash()
{
    QFString* posixPath = getPosixPath();
    return posixPath ? posixPath->getHash() : QFObject::getHash();
}

// The string and the archived form

void QFFilePath::_setPosixPath(QFString* posixPath)
{
    QFAssign(_posixPath, posixPath);
    // A dictionary made for the old string would archive the old location.
    QFRelease(_filePathDictionary);
}

// A null string clears both the string and the dictionary.
QFFilePath* QFFilePath::initWithPosixPath(QFString* posixPath)
{
    _setPosixPath(posixPath ? withSlashes(posixPath) : nullptr);
    return this;
}

// The string is dropped so getPosixPath rebuilds it from the new dictionary.
void QFFilePath::initWithFilePathDictionary(QFDictionary* dictionary)
{
    QFAssign(_filePathDictionary, dictionary);
    QFRelease(_posixPath);
}

void QFFilePath::setFilePathDictionary(QFDictionary* dictionary)
{
    initWithFilePathDictionary(dictionary);
}

QFDictionary* QFFilePath::getFilePathDictionary()
{
    // Made on first request with the string as its only value, under "posixPath".
    if (!_filePathDictionary)
        _filePathDictionary = QFRetain(QFDictionary::createWithObjectsAndKeys(getPosixPath(), QFSTR("posixPath")));
    return _filePathDictionary;
}

QFString* QFFilePath::getPosixPath()
{
    // Rebuilt once from the dictionary with slashes normalized; a missing or non-string value
    // leaves the path without a string.
    if (!_posixPath && _filePathDictionary) {
        if (QFString* text = asString(_filePathDictionary->getObjectForKey(QFSTR("posixPath"))))
            _posixPath = QFRetain(withSlashes(text));
    }
    return _posixPath;
}

bool QFFilePath::_getSystemName(std::string* name)
{
    return QFGetSystemName(getPosixPath(), name);
}

// Names

QFString* QFFilePath::getFileExtension()
{
    QFString* posixPath = getPosixPath();
    QFAssertOr(posixPath, return nullptr);
    return posixPath->getPathExtension();
}

QFString* QFFilePath::getLastPathComponent()
{
    QFString* posixPath = getPosixPath();
    QFAssertOr(posixPath, return nullptr);
    return posixPath->getLastPathComponent();
}

QFString* QFFilePath::getLastPathComponentWithoutExtension()
{
    QFString* component = getLastPathComponent();
    return component ? component->getStringByDeletingPathExtension() : nullptr;
}

QFString* QFFilePath::getPlatformTypeCode()
{
    return QFString::getEmptyString();
}

void QFFilePath::setPlatformTypeCode(QFString*)
{
}

int32_t QFFilePath::getMaximumFileSize()
{
    return 0x40000000;
}

bool QFFilePath::isOnDisk()
{
    return true;
}

// The root shows as "/", every other path as its last component.
QFString* QFFilePath::getDisplayName()
{
    QFString* posixPath = getPosixPath();
    QFAssertOr(posixPath, return nullptr);
    if (posixPath->isEqual(QFSTR("/")))
        return posixPath;
    return posixPath->getLastPathComponent();
}

// Paths derived from the string

QFFilePath* QFFilePath::getDirectory()
{
    QFString* posixPath = getPosixPath();
    // Paths without a slash, and the root, have no directory.
    if (!posixPath || posixPath->getIndexOfUniChar(u'/') < 0 || posixPath->isEqual(QFSTR("/")))
        return nullptr;
    QFFilePath* directory = createWithPosixPath(posixPath->getStringByDeletingLastPathComponent());
    directory->_directoryCache = 1;
    return directory;
}

QFFilePath* QFFilePath::getTopDirectory()
{
    // Each step drops the last component, so the walk ends.
    QFFilePath* top = this;
    // Ends at the first path getDirectory refuses, such as "/" or a bare name.
    while (QFFilePath* directory = top->getDirectory())
        top = directory;
    return top;
}

// Joins with exactly one slash and adds ".type" unless the name already ends with it in any case.
// Example: "/docs" with "Report.PDF" and "pdf" gives "/docs/Report.PDF".
QFFilePath* QFFilePath::getPathToFileWithNameAndType(QFString* name, QFString* type)
{
    QFString* posixPath = getPosixPath();
    if (!posixPath)
        return nullptr;
    QFAssertOr(name, return nullptr);
    QFString* text = QFAutorelease(QFNew<QFString>());
    text->appendString(posixPath);
    if (!posixPath->hasSuffix(QFSTR("/")))
        text->appendCString("/");
    text->appendString(name);
    if (type && type->getLength() > 0) {
        QFString* extension = QFString::createWithFormat(".%@", type);
        if (!hasSuffixIgnoringCase(name, extension))
            text->appendString(extension);
    }
    return createWithPosixPath(text);
}

QFFilePath* QFFilePath::getPathToFileWithName(QFString* name)
{
    QFString* posixPath = getPosixPath();
    if (!posixPath)
        return nullptr;
    QFAssertOr(name, return nullptr);
    return createWithPosixPath(posixPath->getStringByAppendingPathComponent(name));
}

QFFilePath* QFFilePath::getPathByResolvingRelativePath(QFString* relativePath)
{
    QFAssertOr(relativePath, return nullptr);
    QFString* relative = withSlashes(relativePath);
    QFString* slash = QFSTR("/");
    QFList* pieces = QFAutorelease(QFNew<QFList>());
    QFString* posixPath = getPosixPath();
    // A relative path starting with a slash ignores this path's own pieces.
    if (!relative->hasPrefix(slash) && posixPath)
        pieces->addObjectsFromList(posixPath->getComponentsSeparatedByString(slash));
    pieces->addObjectsFromList(relative->getComponentsSeparatedByString(slash));

    for (int32_t i = pieces->getCount() - 1; i >= 0; i--) {
        if (pieces->getObjectAtIndex(i)->isEqual(QFSTR(".")))
            pieces->removeObjectAtIndex(i);
    }
    // Each ".." removes itself and the piece before it, e.g. a, b, .., c become a, c; a ".." with
    // nothing before it fails.
    for (int32_t i = 0; i < pieces->getCount();) {
        if (!pieces->getObjectAtIndex(i)->isEqual(QFSTR(".."))) {
            i++;
            continue;
        }
        if (i == 0)
            return nullptr; // above the top
        pieces->removeObjectAtIndex(i);
        pieces->removeObjectAtIndex(i - 1);
        // Steps back so the piece that moved into the removed pair's place is checked.
        i--;
    }
    return _createPathForPosixPath(QFString::createWithFormat("/%@", QFString::createByJoiningComponents(pieces, slash)));
}

// Makes the path that resolving returns; here a plain path from the string.
QFFilePath* QFFilePath::_createPathForPosixPath(QFString* posixPath)
{
    return createWithPosixPath(posixPath);
}

QFFilePath* QFFilePath::getUnusedBackupPath(int32_t maximumLength, bool mustBeFree)
{
    QFString* name = getLastPathComponentWithoutExtension();
    QFString* extension = getFileExtension();
    QFAssertOr(name && extension, return nullptr);
    QFFilePath* directory = getDirectory();
    // Tries "name.ext~", then "name.ext~1" and onward, each optionally shortened in the middle to
    // maximumLength keeping the extension. The first candidate is returned when mustBeFree is
    // false; otherwise the first that is neither file nor folder, or null when all are taken.
    for (int32_t i = 0; i < kBackupCandidates; i++) {
        QFString* candidate = i == 0 ? QFString::createWithFormat("%@.%@~", name, extension)
                                     : QFString::createWithFormat("%@.%@~%d", name, extension, i);
        if (maximumLength > 0)
            candidate = candidate->getStringTruncatedToLengthKeepingExtension(QFStringTruncateMiddle, maximumLength);
        // A path without a directory gets a bare name as its backup.
        QFFilePath* path = directory ? directory->getPathToFileWithName(candidate) : createWithPosixPath(candidate);
        if (!mustBeFree || (!path->isFile() && !path->isDirectory()))
            return path;
    }
    return nullptr;
}
