/*
 * Carries out a file path's questions and actions on the disk: special folders, existence tests,
 * sizes, listings, deleting, creating chains of folders, moving, copying and opening files. Most
 * actions first turn the path into its system name with _getSystemName, then call one platform
 * function and log errno on failure. isFile and isDirectory remember their answers in two
 * tri-state fields, which the calls that delete, create or trash reset through _resetCaches.
 * Recursive walks over listings skip links to folders, so they stay inside the walked tree.
 */
#include "QFFoundation/Files/QFFilePath.h"

#include "Platform/Files/QFPlatformFile.h"
#include "Platform/Files/QFPlatformFileSystem.h"
#include "Platform/Files/QFPlatformUserFolders.h"
#include "Platform/Files/QFPlatformTrash.h"
#include "Platform/Files/QFPlatformVolumes.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

// What the path asks of the file system and does to it. Names cross to the system as UTF-8
// (QFGetSystemName); the system refuses a name longer than it takes (ENAMETOOLONG), which is
// then logged and answered like any other failure.

namespace {

// Answers none when the string cannot be turned into a system name, the same answer as for a path
// where nothing exists.
QFPlatformFileKind kindOf(QFString* posixPath)
{
    std::string name;
    if (!QFGetSystemName(posixPath, &name))
        return QFPlatformFileKind::none;
    return QFPlatformGetFileKind(name.c_str());
}

// The parent of a path string, or null when the string has none to walk out to.
QFString* enclosingString(QFString* posixPath)
{
    QFString* parent = posixPath->getStringByDeletingLastPathComponent();
    // Stopping when the parent is empty or equal to the input ends upward walks that would
    // otherwise loop forever on a root or on a single component.
    return parent->getLength() > 0 && !parent->isEqual(posixPath) ? parent : nullptr;
}

void logCreateDirectoryFailure(QFString* posixPath)
{
    std::string name;
    // The result of naming is ignored here: the log shows whatever the name holds after the
    // attempt.
    QFGetSystemName(posixPath, &name);
    QFLog("QFFilePath::createDirectoryPath() failed because createDirectory() of path:'%s' failed!", name.c_str());
}

} // namespace

// Special folders and volumes

QFFilePath* QFFilePath::getTemporaryDirectory()
{
    std::string folder;
    if (!QFPlatformGetTemporaryDirectory(&folder)) {
        QFLog("Cannot find the temporary folder (Lasterror %d)", errno);
        return nullptr;
    }
    return _createWithSystemName(folder);
}

QFFilePath* QFFilePath::getHomeDirectory()
{
    std::string folder;
    // Answers the platform's documents folder, not a separate user home folder.
    if (!QFPlatformGetDocumentsDirectory(&folder)) {
        QFLog("Cannot find the documents folder (Lasterror %d)", errno);
        return nullptr;
    }
    return _createWithSystemName(folder);
}

QFFilePath* QFFilePath::getApplicationDataDirectory()
{
    std::string folder;
    if (!QFPlatformGetApplicationDataDirectory(&folder)) {
        QFLog("Cannot find the application data folder (Lasterror %d)", errno);
        return nullptr;
    }
    return _createWithSystemName(folder);
}

QFList* QFFilePath::getVolumePaths(uint32_t mask)
{
    QFList* paths = QFAutorelease(QFNew<QFList>());
    // Mount points that cannot become paths are skipped, so the list may be shorter than the
    // platform's.
    for (const std::string& mountPoint : QFPlatformGetVolumePaths(mask)) {
        if (QFFilePath* path = _createWithSystemName(mountPoint))
            paths->addObject(path);
    }
    return paths;
}

// Existence, sizes and listing

void QFFilePath::_resetCaches()
{
    // -1 means not asked yet; 0 and 1 are answers remembered by isFile and isDirectory.
    _directoryCache = -1;
    _fileCache = -1;
}

bool QFFilePath::isFile()
{
    if (_fileCache >= 0)
        return _fileCache == 1;
    // A path known to be a directory cannot be a file, so the disk is not asked.
    if (_directoryCache == 1)
        return false;
    QFPlatformFileKind kind = kindOf(getPosixPath());
    if (kind == QFPlatformFileKind::none)
        return false; // nothing to remember: ask again next time
    // Something that exists but is not a plain file, e.g. a directory, is remembered as 0; the
    // directory field is left unknown.
    _fileCache = kind == QFPlatformFileKind::file ? 1 : 0;
    return _fileCache == 1;
}

bool QFFilePath::isDirectory()
{
    if (_directoryCache >= 0)
        return _directoryCache == 1;
    QFPlatformFileKind kind = kindOf(getPosixPath());
    // A missing path is not remembered, so a folder made later is seen on the next call.
    if (kind == QFPlatformFileKind::none)
        return false;
    _directoryCache = kind == QFPlatformFileKind::directory ? 1 : 0;
    return _directoryCache == 1;
}

int32_t QFFilePath::getFileSize()
{
    std::string name;
    QFPlatformFileHandle file = QFPlatformInvalidFileHandle;
    if (_getSystemName(&name))
        file = QFPlatformOpenFile(name.c_str(), QFFileModeReading | QFFileModeNotInherited);
    if (file == QFPlatformInvalidFileHandle) {
        QFLog("Cannot open file %s (Lasterror %d)", name.c_str(), errno);
        // Zero is answered for a failure too, so zero alone does not tell an empty file from one
        // that could not be read.
        return 0;
    }
    int64_t size = 0;
    bool known = QFPlatformGetFileSize(file, &size);
    int error = errno;
    QFPlatformCloseFile(file);
    if (!known) {
        QFLog("GetFileSize failed (Lasterror %d)", error);
        return 0;
    }
    // Sizes above INT32_MAX are clamped; e.g. a 3 GiB file (3221225472 bytes) answers 2147483647.
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

void QFFilePath::_addDirectorySize(int64_t* sum)
{
    QFList* content = getDirectoryContent();
    int32_t count = content ? content->getCount() : 0;
    // The walk stops once the running sum reaches INT32_MAX, since getDirectorySize clamps the
    // answer there anyway; the 64-bit sum keeps additions past it from overflowing.
    for (int32_t i = 0; i < count && *sum < INT32_MAX; i++) {
        auto* entry = static_cast<QFFilePath*>(content->getObjectAtIndex(i));
        if (!entry->isDirectory())
            *sum += entry->getFileSize();
        else if (!entry->_isLink())
            entry->_addDirectorySize(sum); // a linked folder lies elsewhere, maybe around this one
    }
}

int32_t QFFilePath::getDirectorySize()
{
    int64_t sum = 0;
    _addDirectorySize(&sum);
    return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

QFList* QFFilePath::getDirectoryContent()
{
    // Null only when the path is not a directory; a listing that fails answers an empty list
    // instead.
    if (!isDirectory())
        return nullptr;
    QFList* content = QFAutorelease(QFNew<QFList>());
    std::string folder;
    std::vector<std::string> names;
    if (!_getSystemName(&folder) || !QFPlatformListDirectory(folder.c_str(), &names)) {
        QFLog("Cannot list folder '%s' (Lasterror %d)", folder.c_str(), errno);
        return content;
    }
    // A separator is added unless the folder already ends with one; e.g. "/" plus "etc" gives
    // "/etc", not "//etc".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    for (const std::string& name : names) {
        if (QFFilePath* entry = _createWithSystemName(folder + name))
            content->addObject(entry);
        else
            QFLog("Cannot name '%s%s' as a path", folder.c_str(), name.c_str());
    }
    return content;
}

bool QFFilePath::_isLink()
{
    std::string name;
    // False when the name cannot be made, so an unnameable path is treated as no link.
    return _getSystemName(&name) && QFPlatformIsLink(name.c_str());
}

QFFilePath* QFFilePath::findFileNextTo(QFFilePath* other)
{
    QFAssertOr(other, return nullptr);
    QFFilePath* directory = other->getDirectory();
    // The last component of this path is looked for in the folder of the other path.
    QFString* name = getLastPathComponent();
    // "." and ".." name the folder or the one around it, never something next to the other path.
    if (!directory || !name || name->getLength() == 0 || name->isEqual(QFSTR(".")) || name->isEqual(QFSTR("..")))
        return nullptr;
    QFFilePath* candidate = directory->getPathToFileWithName(name);
    // Only an existing file or folder is answered; otherwise the candidate is dropped.
    return candidate->isFile() || candidate->isDirectory() ? candidate : nullptr;
}

// Creating and deleting

bool QFFilePath::deleteFile()
{
    // Caches are reset before deleting, so they are asked afresh whether or not the deletion
    // succeeds.
    _resetCaches();
    std::string name;
    if (!_getSystemName(&name) || !QFPlatformDeleteFile(name.c_str())) {
        QFLog("deleteFile failed for file '%s' error %d", name.c_str(), errno);
        return false;
    }
    return true;
}

bool QFFilePath::deleteDirectory()
{
    _resetCaches();
    std::string name;
    if (!_getSystemName(&name) || !QFPlatformDeleteDirectory(name.c_str())) {
        QFLog("deleteFile failed for file '%s' error %d", name.c_str(), errno);
        return false;
    }
    return true;
}

bool QFFilePath::deleteDirectoryContent()
{
    if (!isDirectory())
        return false;
    // Deletion is depth first: a folder's content goes before the folder itself.
    QFList* content = getDirectoryContent();
    for (int32_t i = 0; i < content->getCount(); i++) {
        auto* entry = static_cast<QFFilePath*>(content->getObjectAtIndex(i));
        // A link to a folder goes as a link: what it names may lie outside this folder.
        if (!entry->isDirectory() || entry->_isLink()) {
            if (!entry->deleteFile())
                return false;
            continue;
        }
        // Recursion follows real folders only; a failure anywhere returns false at once, and what
        // was deleted before it stays deleted.
        if (!entry->deleteDirectoryContent())
            return false;
        entry->deleteDirectory();
    }
    return true;
}

bool QFFilePath::createDirectory()
{
    _resetCaches();
    std::string name;
    return _getSystemName(&name) && QFPlatformCreateDirectory(name.c_str());
}

bool QFFilePath::createDirectoryPath()
{
    // An existing folder counts as success and nothing is made.
    if (isDirectory())
        return true;
    if (isFile()) {
        QFLog("QFFilePath::createDirectoryPath() failed because path is a file!");
        return false;
    }
    // A name the system cannot take is refused before any folder around it is made.
    std::string name;
    // errno is read only when the kind query reports nothing, so ENAMETOOLONG then means the
    // system refused the name itself rather than finding nothing there.
    if (!_getSystemName(&name)
        || (QFPlatformGetFileKind(name.c_str()) == QFPlatformFileKind::none && errno == ENAMETOOLONG)) {
        logCreateDirectoryFailure(getPosixPath());
        return false;
    }
    // This path and the missing folders around it, innermost first.
    QFList* missing = QFList::createWithObjects(this);
    // Walks upward until an existing folder is met; e.g. for /a/b/c with only /a present, missing
    // holds the paths /a/b/c and then /a/b.
    for (QFFilePath* path = this;;) {
        QFString* parent = enclosingString(path->getPosixPath());
        if (!parent) {
            // Nothing encloses the outermost missing folder: there is nowhere to make it.
            logCreateDirectoryFailure(path->getPosixPath());
            return false;
        }
        path = createWithPosixPath(parent);
        if (path->isDirectory())
            break;
        missing->addObject(path);
    }
    // Walking from the end makes the outermost missing folder first, so each folder is made inside
    // one that already exists: /a/b before /a/b/c.
    for (int32_t i = missing->getCount() - 1; i >= 0; i--) {
        auto* path = static_cast<QFFilePath*>(missing->getObjectAtIndex(i));
        // A folder that exists by now (written with a final "/", or made meanwhile) is as good.
        if (!path->createDirectory() && !path->isDirectory()) {
            logCreateDirectoryFailure(path->getPosixPath());
            return false;
        }
    }
    return true;
}

bool QFFilePath::createDirectoriesForString(QFString* text)
{
    QFAssertOr(text, return false);
    // Unlike createDirectoryPath, this walks path strings, gathers the missing last components,
    // then rebuilds the chain downward from the folder that exists.
    QFFilePath* path = createWithPosixPath(text);
    // The last components of the missing folders, outermost first.
    QFList* components = QFAutorelease(QFNew<QFList>());
    // e.g. for "x/y/z" with only x present: z and then y are inserted at the front, giving [y, z],
    // and the path becomes x.
    for (QFString* current = path->getPosixPath();;) {
        QFPlatformFileKind kind = kindOf(current);
        // A file anywhere on the way means no folder can be made there.
        if (kind == QFPlatformFileKind::file)
            return false;
        if (kind == QFPlatformFileKind::directory) {
            path = createWithPosixPath(current);
            break;
        }
        if (errno == ENAMETOOLONG)
            return false; // refused before any folder on the way is made
        QFString* component = current->getLastPathComponent();
        // Empty last components are left out, so no folder is made with an empty name.
        if (component->getLength() > 0)
            components->insertObjectAtIndex(component, 0);
        current = enclosingString(current);
        // Running out of parents before reaching an existing folder fails without making anything.
        if (!current)
            return false;
    }
    for (int32_t i = 0; i < components->getCount(); i++) {
        path = path->getPathToFileWithName(static_cast<QFString*>(components->getObjectAtIndex(i)));
        // A folder that already exists counts as made, as in createDirectoryPath.
        if (!path->createDirectory() && !path->isDirectory())
            return false;
    }
    return true;
}

// Moving and copying

QFFilePath* QFFilePath::_getDestinationInFolder(QFFilePath* target)
{
    QFString* name = getLastPathComponent();
    // Moving or copying onto an existing folder puts the item inside it under its own name; e.g.
    // /x/a.txt onto the folder /y lands at /y/a.txt. Any other target is used as given.
    return target->isDirectory() && name ? target->getPathToFileWithName(name) : target;
}

bool QFFilePath::moveToRecycler()
{
    std::string name;
    if (!_getSystemName(&name) || !QFPlatformMoveToTrash(name.c_str())) {
        QFLog("Cannot move '%s' to the trash (Lasterror %d)", name.c_str(), errno);
        return false;
    }
    // Caches are reset only after the move to the trash succeeds, since a failure leaves the file
    // in place.
    _resetCaches();
    return true;
}

bool QFFilePath::moveToPath(QFFilePath* target)
{
    QFAssertOr(target, return false);
    // Targets that are not on the disk go through _moveAcross instead of the platform move.
    if (!target->isOnDisk())
        return _moveAcross(target);
    QFFilePath* destination = _getDestinationInFolder(target);
    std::string from, to;
    if (!_getSystemName(&from) || !destination->_getSystemName(&to) || !QFPlatformMoveFile(from.c_str(), to.c_str())) {
        QFLog("Cannot move '%s' to '%s' (Lasterror %d)", from.c_str(), to.c_str(), errno);
        return false;
    }
    // The path follows the moved item, so later calls address its new place.
    _setPosixPath(destination->getPosixPath());
    return true;
}

bool QFFilePath::copyToPath(QFFilePath* target)
{
    QFAssertOr(target, return false);
    if (!target->isOnDisk())
        return _copyAcross(target);
    QFFilePath* destination = _getDestinationInFolder(target);
    std::string from, to;
    if (!_getSystemName(&from) || !destination->_getSystemName(&to) || !QFPlatformCopyFile(from.c_str(), to.c_str())) {
        QFLog("Cannot copy '%s' to '%s' (Lasterror %d)", from.c_str(), to.c_str(), errno);
        return false;
    }
    // Unlike a move, a copy leaves this path naming the source.
    return true;
}

// Files

QFFile* QFFilePath::createFileForReading()
{
    return QFFile::createForReadingAtPath(this);
}

QFFile* QFFilePath::createFileForWriting()
{
    return QFFile::createForWritingAtPath(this);
}

QFFile* QFFilePath::createFileForAppending()
{
    return QFFile::createForAppendingAtPath(this);
}
