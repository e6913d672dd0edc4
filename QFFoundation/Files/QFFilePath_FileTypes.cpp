/*
 * Answers file-type questions for paths: the type of a path, a file name completed with a type's
 * extension, and searches of a folder's listing, either by name and type or for every file of a
 * type. Names are matched through _isFileNameForNameAndType, which compares extensions without
 * regard to case and base names exactly. The searches walk getDirectoryContent and test each entry
 * in listing order.
 */
#include "QFFoundation/Files/QFFilePath.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <utility>
#include <vector>

// What paths answer about file types. The rules on names are shared by disk paths and archive
// paths; the disk's listings are walked here.

namespace {

bool hasSuffixIgnoringCase(QFString* text, QFString* suffix)
{
    // A negative start means the suffix is longer than the text, which is answered as no match
    // without taking a substring.
    int32_t from = text->getLength() - suffix->getLength();
    return from >= 0 && text->getSubstringFromIndex(from)->isCaseInsensitiveEqualTo(suffix);
}

} // namespace

QFFileType* QFFilePath::getFileType()
{
    return QFFileType::getFileTypeForPath(this);
}

QFFilePath* QFFilePath::getPathToFileWithNameForFileType(QFString* name, QFFileType* fileType)
{
    QFAssertOr(name, return nullptr);
    QFString* extension = fileType ? fileType->getDefaultExtension() : nullptr;
    QFString* nameExtension = name->getPathExtension();
    QFList* extensions = fileType ? fileType->getExtensions() : nullptr;
    bool carriesOne = false;
    for (int32_t i = 0; extensions && i < extensions->getCount() && !carriesOne; i++)
        carriesOne = nameExtension->isCaseInsensitiveEqualTo(extensions->getObjectAtIndex(i));
    // The default extension is appended only when the name carries none of the type's extensions;
    // e.g. with extensions [wav], "song.WAV" stays as it is and "song" becomes "song.wav". A null
    // type leaves the name unchanged.
    if (extension && !carriesOne)
        name = QFString::createWithFormat("%@.%@", name, extension);
    return getPathToFileWithName(name);
}

bool QFFilePath::_isFileNameForNameAndType(QFString* fileName, QFString* name, QFString* type)
{
    if (!fileName || !name)
        return false;
    // With no type, only a name without an extension matches, and only exactly: "readme" matches
    // "readme", "readme.txt" does not.
    if (!type || type->getLength() == 0)
        return fileName->getPathExtension()->getLength() == 0 && fileName->isEqual(name);
    QFString* dotted = QFString::createWithFormat(".%@", type);
    // A name already ending in the dotted type loses it first; e.g. name "song.wav" with type
    // "wav" gives the base "song", and the file name "song.WAV" matches because the extension is
    // compared without case.
    QFString* base = hasSuffixIgnoringCase(name, dotted) ? name->getSubstringToIndex(name->getLength() - dotted->getLength()) : name;
    return fileName->getPathExtension()->isCaseInsensitiveEqualTo(type) && fileName->getStringByDeletingPathExtension()->isEqual(base);
}

QFFilePath* QFFilePath::findFileWithNameAndType(QFString* name, QFString* type)
{
    QFAssertOr(name, return nullptr);
    QFList* content = getDirectoryContent();
    for (int32_t i = 0; content && i < content->getCount(); i++) {
        auto* entry = static_cast<QFFilePath*>(content->getObjectAtIndex(i));
        // The name is tested before isFile, so the disk is asked only about entries whose names
        // match.
        if (_isFileNameForNameAndType(entry->getLastPathComponent(), name, type) && entry->isFile())
            return entry;
    }
    return nullptr;
}

QFList* QFFilePath::findFilesOfType(QFFileType* fileType)
{
    QFAssertOr(fileType, return nullptr);
    QFList* found = QFAutorelease(QFNew<QFList>());
    if (!isDirectory())
        return found;
    // The folders being searched, each with the index of its next entry; a folder's finds go in
    // where the folder stands in its listing.
    std::vector<std::pair<QFList*, int32_t>> open { { getDirectoryContent(), 0 } };
    while (!open.empty()) {
        // These are references into the vector's last element; they are used up before push_back,
        // which may reallocate the vector.
        auto& [content, next] = open.back();
        if (!content || next >= content->getCount()) {
            open.pop_back();
            continue;
        }
        auto* entry = static_cast<QFFilePath*>(content->getObjectAtIndex(next++));
        // An entry that itself has the type is answered and not searched inside, even when it is a
        // folder.
        if (fileType->isEqual(entry->getFileType()))
            found->addObject(entry);
        else if (entry->isDirectory() && !entry->_isLink())
            open.push_back({ entry->getDirectoryContent(), 0 }); // a linked folder lies elsewhere
    }
    return found;
}
