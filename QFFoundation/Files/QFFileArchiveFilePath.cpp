/*
 * Implements archive paths on the archive's entry table, where entry number 0 is the root. A path
 * is either resolved, holding _entryNumber, _resolvedPosixPath and the table version seen then, or
 * unresolved, holding only _posixPath. _resolveAgain moves between the two states whenever the
 * archive's _tableVersion changed or an unresolved text may now exist. Public operations take the
 * archive's lock, mostly through _whileOpen or _whileResolved, which answer a refused value when
 * the archive is closed, read-only for writes, or the path names nothing. Writes go through memory
 * files from _createFileForStoring, whose close calls _storeData to add or replace the entry.
 */
#include "QFFoundation/Files/QFFileArchiveFilePath.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFile.h"
#include "QFFoundation/Files/QFFileArchive_Format.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFDate.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// The limit getMaximumFileSize reports, below INT32_MAX.
constexpr int32_t kMaximumFileSize = 2000000000;

// The text of the pieces joined below the root.
QFString* joinedPath(const std::vector<std::u16string>& pieces, size_t count)
{
    // Each of the first count pieces gets a leading slash: pieces {"Images", "logo.qbf"} with
    // count 1 give "/Images"; count 0 gives "/".
    std::u16string text;
    for (size_t i = 0; i < count; i++)
        text += u"/" + pieces[i];
    if (text.empty())
        text = u"/";
    return QFString::createWithCharactersAndLength(text.data(), static_cast<int32_t>(text.size()));
}

QFString* appendedComponent(QFString* posixPath, QFString* name)
{
    // Avoids a doubled slash after the root: "/" and "a" give "/a", while "/Images" and "a" give
    // "/Images/a".
    if (posixPath->hasSuffix(QFSTR("/")))
        return QFString::createWithFormat("%@%@", posixPath, name);
    return QFString::createWithFormat("%@/%@", posixPath, name);
}

} // namespace

// Making paths

QFFileArchiveFilePath* QFFileArchiveFilePath::_createWithEntry(QFFileArchive* fileArchive, uint32_t number)
{
    auto* path = QFAutorelease(QFNew<QFFileArchiveFilePath>());
    QFAssign(path->_fileArchive, fileArchive);
    // Resolving reads the archive's table, so it happens under the lock.
    QFLockScope scope(fileArchive->_lock);
    path->_resolveTo(number);
    return path;
}

QFFileArchiveFilePath* QFFileArchiveFilePath::_createWithPosixPath(QFFileArchive* fileArchive, QFString* posixPath)
{
    auto* path = QFAutorelease(QFNew<QFFileArchiveFilePath>());
    QFAssign(path->_fileArchive, fileArchive);
    path->_posixPath = QFRetain(QFString::createWithString(posixPath)->getImmutableString());
    QFLockScope scope(fileArchive->_lock);
    // Finds the entry if the text names one now; otherwise the path stays unresolved.
    path->_resolveAgain();
    return path;
}

QFClassDescription* QFFileArchiveFilePath::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFileArchiveFilePath", "QFFilePath", &QFMakeBare<QFFileArchiveFilePath> };
    static QFClassSlot slot;
    return slot.describe<QFFilePath>(kRecord, this);
}

void QFFileArchiveFilePath::releaseObjects()
{
    QFRelease(_fileArchive);
    QFRelease(_posixPath);
    QFRelease(_resolvedPosixPath);
    QFFilePath::releaseObjects();
}

QFFileArchive* QFFileArchiveFilePath::getFileArchive()
{
    return _fileArchive;
}

QFFilePath* QFFileArchiveFilePath::initWithPosixPath(QFString*)
{
    QFLog("QFFilePath::initWithPosixPath() not implemented");
    return nullptr;
}

void QFFileArchiveFilePath::initWithFilePathDictionary(QFDictionary*)
{
    QFLog("QFFilePath::initWithFilePathDictionary() should be implemented by all concrete subclasses");
}

QFDictionary* QFFileArchiveFilePath::getFilePathDictionary()
{
    QFLog("QFFilePath::getFilePathDictionary() should be implemented by all concrete subclasses");
    return nullptr;
}

QFFilePath* QFFileArchiveFilePath::_createPathForPosixPath(QFString* posixPath)
{
    // Paths made from text by this one stay in its archive; without an archive there is nowhere to
    // make them.
    if (!_fileArchive || !posixPath)
        return nullptr;
    return _createWithPosixPath(_fileArchive, posixPath);
}

bool QFFileArchiveFilePath::isOnDisk()
{
    return false;
}

int32_t QFFileArchiveFilePath::getMaximumFileSize()
{
    return kMaximumFileSize;
}

// Resolving

void QFFileArchiveFilePath::_resolveTo(uint32_t number)
{
    // Drops the unresolved text and notes the table version, so later calls skip looking again
    // until the table changes.
    _entryNumber = number;
    QFAssign(_resolvedPosixPath, _fileArchive->_getPosixPathForEntry(number));
    QFRelease(_posixPath);
    _tableVersion = _fileArchive->_tableVersion;
}

void QFFileArchiveFilePath::_becomeUnresolved(QFString* posixPath)
{
    // _entryNumber is meaningful only while resolved; a non-null _posixPath is what marks the
    // unresolved state.
    QFAssign(_posixPath, posixPath);
    QFRelease(_resolvedPosixPath);
    _entryNumber = 0;
}

bool QFFileArchiveFilePath::_resolveAgain()
{
    if (!_fileArchive)
        return false;
    uint32_t number = 0;
    // An unresolved text is looked up only while the archive is open; the answer is true exactly
    // when _resolveTo cleared _posixPath.
    if (_posixPath) {
        if (_fileArchive->_isOpen() && _fileArchive->_resolve(_posixPath, &number))
            _resolveTo(number);
        return !_posixPath;
    }
    // Same version: the table has not changed since the entry was found, so _entryNumber still
    // holds.
    if (_tableVersion == _fileArchive->_tableVersion)
        return true;
    // Entries were freed, moved or added since: find this one again by its text.
    if (_fileArchive->_resolve(_resolvedPosixPath, &number))
        _resolveTo(number);
    else
        _becomeUnresolved(_resolvedPosixPath);
    return !_posixPath;
}

bool QFFileArchiveFilePath::_isArchiveOpen()
{
    return _fileArchive && _fileArchive->_isOpen();
}

template <class Operation>
std::invoke_result_t<Operation> QFFileArchiveFilePath::_whileOpen(Access access,
                                                                  std::type_identity_t<std::invoke_result_t<Operation>> refused,
                                                                  Operation operation)
{
    // Without an archive there is no lock to take, so this check comes first.
    if (!_fileArchive)
        return refused;
    QFLockScope scope(_fileArchive->_lock);
    // The open and read-only states are checked under the same lock the operation then runs under.
    if (!_isArchiveOpen() || (access == Access::writing && _refusesWriting()))
        return refused;
    return operation();
}

template <class Operation>
std::invoke_result_t<Operation> QFFileArchiveFilePath::_whileResolved(Access access,
                                                                      std::type_identity_t<std::invoke_result_t<Operation>> refused,
                                                                      Operation operation)
{
    // Resolving again happens inside _whileOpen, under the lock and only while the archive is
    // open; an unresolved path answers refused without running the operation.
    return _whileOpen(access, refused, [&]() -> std::invoke_result_t<Operation> { return _resolveAgain() ? operation() : refused; });
}

bool QFFileArchiveFilePath::_refusesWriting()
{
    if (!_fileArchive->_readOnly)
        return false;
    QFLog("Archive is readonly");
    return true;
}

// Identity

bool QFFileArchiveFilePath::isEqual(QFObject* other)
{
    if (other == this)
        return true;
    if (!other || !isMemberOfClassOfObject(other))
        return false;
    auto* path = static_cast<QFFileArchiveFilePath*>(other);
    // Paths of different archives never compare equal, even with equal text.
    if (!_fileArchive || path->_fileArchive != _fileArchive)
        return false;
    QFLockScope scope(_fileArchive->_lock);
    // Both look again first, so two resolved paths naming the same entry match by number;
    // otherwise an unresolved text is compared with the other path's current text.
    bool resolved = _resolveAgain();
    bool otherResolved = path->_resolveAgain();
    if (resolved && otherResolved)
        return _entryNumber == path->_entryNumber;
    QFString* text = getPosixPath();
    QFString* otherText = path->getPosixPath();
    return text && otherText && text->isEqual(otherText);
}

uintptr_t QFFileArchiveFilePath::getHash()
{
    // Hashes the text isEqual falls back to; paths equal by entry number share that entry's text
    // and so its hash.
    QFString* text = getPosixPath();
    return text ? text->getHash() : QFObject::getHash();
}

// Queries

QFString* QFFileArchiveFilePath::getPosixPath()
{
    if (!_fileArchive)
        return _posixPath;
    QFLockScope scope(_fileArchive->_lock);
    // An unresolved path answers its own text; a resolved one the entry's current text, which may
    // differ from the text the path was made with.
    if (!_resolveAgain())
        return _posixPath;
    return _fileArchive->_getPosixPathForEntry(_entryNumber);
}

bool QFFileArchiveFilePath::isFile()
{
    return _whileResolved(Access::reading, false, [&] { return _fileArchive->_isFile(_entryNumber); });
}

bool QFFileArchiveFilePath::isDirectory()
{
    return _whileResolved(Access::reading, false, [&] { return _fileArchive->_isDirectory(_entryNumber); });
}

int32_t QFFileArchiveFilePath::getFileSize()
{
    return _whileResolved(Access::reading, 0, [&] {
        if (!_fileArchive->_isFile(_entryNumber))
            return 0;
        // Entry lengths are 64-bit, so they are clamped to INT32_MAX; a folder answers 0.
        return static_cast<int32_t>(std::min<int64_t>(_fileArchive->_getFileLength(_entryNumber), INT32_MAX));
    });
}

int32_t QFFileArchiveFilePath::getDirectorySize()
{
    return _whileResolved(Access::reading, 0, [&] {
        if (!_fileArchive->_isDirectory(_entryNumber))
            return 0;
        // Over the table rather than down the folders: archive folders may nest deeper than a
        // recursion would take.
        std::vector<std::vector<uint32_t>> children = _fileArchive->_getChildrenOfAllFolders();
        // An explicit stack over the children lists, indexed by folder number; the loop stops once
        // the sum reaches INT32_MAX, where the answer is clamped anyway.
        std::vector<uint32_t> pending { _entryNumber };
        int64_t sum = 0;
        while (!pending.empty() && sum < INT32_MAX) {
            uint32_t folder = pending.back();
            pending.pop_back();
            for (uint32_t child : children[folder]) {
                if (_fileArchive->_isDirectory(child))
                    pending.push_back(child);
                else
                    sum += _fileArchive->_getFileLength(child);
            }
        }
        return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
    });
}

QFList* QFFileArchiveFilePath::getDirectoryContent()
{
    // Only an open archive is required, not resolution, so an unresolved path answers an empty
    // list rather than null.
    return _whileOpen(Access::reading, nullptr, [&] {
        QFList* content = QFAutorelease(QFNew<QFList>());
        if (_resolveAgain()) {
            for (uint32_t child : _fileArchive->_getChildren(_entryNumber))
                content->addObject(_createWithEntry(_fileArchive, child));
        }
        return content;
    });
}

QFFilePath* QFFileArchiveFilePath::getDirectory()
{
    if (!_fileArchive)
        return nullptr;
    QFLockScope scope(_fileArchive->_lock);
    if (_resolveAgain()) {
        if (_entryNumber == 0)
            return nullptr;
        // A resolved path asks the table for its parent.
        return _createWithEntry(_fileArchive, _fileArchive->_entry(_entryNumber).parent);
    }
    // An unresolved path drops its last piece: "/Images/logo.qbf" gives "/Images", "/logo.qbf"
    // gives "/", and a text with no pieces gives null.
    std::vector<std::u16string> pieces = QFFileArchive::_getPieces(_posixPath);
    if (pieces.empty())
        return nullptr;
    return _createWithPosixPath(_fileArchive, joinedPath(pieces, pieces.size() - 1));
}

QFFilePath* QFFileArchiveFilePath::getTopDirectory()
{
    return _fileArchive ? _fileArchive->getRootPath() : nullptr;
}

QFFilePath* QFFileArchiveFilePath::getPathToFileWithNameAndType(QFString* name, QFString* type)
{
    QFAssertOr(name, return nullptr);
    if (!isDirectory())
        return nullptr;
    // The type is appended unless the name already ends with it in any case: "logo" and "qbf" give
    // "logo.qbf", while "LOGO.QBF" stays.
    if (type && type->getLength() > 0) {
        QFString* extension = QFString::createWithFormat(".%@", type);
        int32_t from = name->getLength() - extension->getLength();
        if (from < 0 || !name->getSubstringFromIndex(from)->isCaseInsensitiveEqualTo(extension))
            name = QFString::createWithFormat("%@%@", name, extension);
    }
    return getPathToFileWithName(name);
}

QFFilePath* QFFileArchiveFilePath::getPathToFileWithName(QFString* name)
{
    QFAssertOr(name, return nullptr);
    QFString* posixPath = getPosixPath();
    if (!posixPath || !_fileArchive)
        return nullptr;
    // Built from the current text, so the new path resolves at once if an entry of that name
    // exists.
    return _createWithPosixPath(_fileArchive, appendedComponent(posixPath, name));
}

QFFilePath* QFFileArchiveFilePath::findFileNextTo(QFFilePath* other)
{
    QFAssertOr(other, return nullptr);
    QFString* name = getLastPathComponent();
    QFString* otherPath = other->getPosixPath();
    if (!_fileArchive || !name || !otherPath)
        return nullptr;
    // Only the other path's text is used, wherever that path lies; its folder is the text without
    // its last piece, "/" when it has at most one.
    std::vector<std::u16string> pieces = QFFileArchive::_getPieces(otherPath);
    QFString* folder = joinedPath(pieces, pieces.empty() ? 0 : pieces.size() - 1);
    QFFileArchiveFilePath* candidate = _createWithPosixPath(_fileArchive, appendedComponent(folder, name));
    QFLockScope scope(_fileArchive->_lock);
    // Only an existing entry counts; a candidate that stays unresolved answers null.
    return candidate->_resolveAgain() && _isArchiveOpen() ? candidate : nullptr;
}

QFFilePath* QFFileArchiveFilePath::findFileWithNameAndType(QFString* name, QFString* type)
{
    QFAssertOr(name, return nullptr);
    return _whileResolved(Access::reading, nullptr, [&]() -> QFFilePath* {
        // Only files directly in this folder are checked; the first match in the archive's order
        // wins.
        for (uint32_t child : _fileArchive->_getChildren(_entryNumber)) {
            if (_fileArchive->_isFile(child) && _isFileNameForNameAndType(_fileArchive->_getNameOfEntry(child), name, type))
                return _createWithEntry(_fileArchive, child);
        }
        return nullptr;
    });
}

QFList* QFFileArchiveFilePath::findFilesOfType(QFFileType* fileType)
{
    QFAssertOr(fileType, return nullptr);
    QFList* found = QFAutorelease(QFNew<QFList>());
    // found is made before the lock and also serves as the refused value, so a closed archive or
    // an unresolved path gives an empty list, not null.
    return _whileResolved(Access::reading, found, [&] {
        QFList* extensions = fileType->getExtensions();
        for (uint32_t child : _fileArchive->_getChildren(_entryNumber)) {
            QFString* extension = _fileArchive->_getNameOfEntry(child)->getPathExtension();
            // Names without an extension are skipped; the break adds each child at most once.
            for (int32_t i = 0; extension->getLength() > 0 && i < extensions->getCount(); i++) {
                if (extension->isCaseInsensitiveEqualTo(extensions->getObjectAtIndex(i))) {
                    found->addObject(_createWithEntry(_fileArchive, child));
                    break;
                }
            }
        }
        return found;
    });
}

// Changes

bool QFFileArchiveFilePath::deleteFile()
{
    // Needs only an open, writable archive, so deleting nothing succeeds; a resolved folder is
    // left alone and answers false.
    return _whileOpen(Access::writing, false, [&] {
        if (!_resolveAgain())
            return true; // nothing there
        return _fileArchive->_isFile(_entryNumber) && _deleteEntry(&QFFileArchive::_deleteFile);
    });
}

bool QFFileArchiveFilePath::deleteDirectory()
{
    return _whileResolved(Access::writing, false, [&] { return _deleteEntry(&QFFileArchive::_deleteDirectory); });
}

bool QFFileArchiveFilePath::_deleteEntry(bool (QFFileArchive::*remove)(uint32_t number))
{
    // The text is taken before removal, since afterwards the number names nothing; the path keeps
    // it unresolved so it can be written again.
    QFString* former = _fileArchive->_getPosixPathForEntry(_entryNumber);
    if (!(_fileArchive->*remove)(_entryNumber))
        return false;
    _becomeUnresolved(former);
    return true;
}

bool QFFileArchiveFilePath::deleteDirectoryContent()
{
    return _whileResolved(Access::writing, false, [&] {
        if (!_fileArchive->_isDirectory(_entryNumber))
            return false;
        // Stops at the first failure; children already deleted stay deleted.
        for (uint32_t child : _fileArchive->_getChildren(_entryNumber)) {
            bool deleted = _fileArchive->_isDirectory(child) ? _fileArchive->_deleteDirectory(child) : _fileArchive->_deleteFile(child);
            if (!deleted)
                return false;
        }
        return true;
    });
}

bool QFFileArchiveFilePath::createDirectory()
{
    return _whileOpen(Access::writing, false, [&] {
        // An existing entry succeeds only as a folder; a file at that text answers false.
        if (_resolveAgain())
            return _fileArchive->_isDirectory(_entryNumber);
        uint32_t number = 0;
        // Otherwise every missing folder along the text is made, and the path resolves to the
        // number the archive hands back.
        if (!_fileArchive->_createDirectoryPath(_posixPath, &number))
            return false;
        _resolveTo(number);
        return true;
    });
}

bool QFFileArchiveFilePath::createDirectoryPath()
{
    // createDirectory already makes every missing parent.
    return createDirectory();
}

bool QFFileArchiveFilePath::moveToRecycler()
{
    QFLog("Archive entries cannot be moved to the recycler");
    return false;
}

QFDate* QFFileArchiveFilePath::getModificationDate()
{
    return _whileResolved(Access::reading, nullptr, [&]() -> QFDate* {
        // The root keeps no stored time.
        if (_entryNumber == 0)
            return nullptr;
        return QFDate::createWithTimeInterval(static_cast<double>(_fileArchive->_entry(_entryNumber).date));
    });
}

QFDate* QFFileArchiveFilePath::getCreationDate()
{
    return getModificationDate();
}

QFDictionary* QFFileArchiveFilePath::getFileAttributes()
{
    return nullptr;
}

bool QFFileArchiveFilePath::setFileAttributes(QFDictionary*)
{
    QFLog("Archive entries have no attributes to set");
    return false;
}

bool QFFileArchiveFilePath::moveToPath(QFFilePath* target)
{
    QFAssertOr(target, return false);
    QFString* name = getLastPathComponent();
    // The destination is worked out before moving: a folder target receives a child of this path's
    // name; any other target is itself the destination.
    QFFilePath* destination = target->isDirectory() && name ? target->getPathToFileWithName(name) : target;
    if (!_moveAcross(target))
        return false;
    // Only a place in this archive can be named by this path.
    auto* inside = destination && isMemberOfClassOfObject(destination) ? static_cast<QFFileArchiveFilePath*>(destination) : nullptr;
    if (inside && inside->_fileArchive == _fileArchive) {
        QFLockScope scope(_fileArchive->_lock);
        // The destination's text becomes this path's text, so looking again resolves it to the
        // moved entry.
        _becomeUnresolved(inside->getPosixPath());
        _resolveAgain();
    }
    return true;
}

bool QFFileArchiveFilePath::copyToPath(QFFilePath* target)
{
    QFAssertOr(target, return false);
    return _copyAcross(target);
}

// Files

QFFile* QFFileArchiveFilePath::createFileForReading()
{
    return _whileResolved(Access::reading, nullptr, [&]() -> QFFile* {
        if (!_fileArchive->_isFile(_entryNumber))
            return nullptr;
        // The delegate works on whole files; reading in place would hand out the stored bytes.
        if (_fileArchive->_readOnly && !_fileArchive->_delegate) {
            const QFFileArchiveEntry& entry = _fileArchive->_entry(_entryNumber);
            // Reads in place share the archive's _file, whose position each read saves and
            // restores.
            return QFFileArchiveFile::_createForReadingInPlace(this, _fileArchive->_file, entry.dataOffset,
                                                               _fileArchive->_getFileLength(_entryNumber));
        }
        // Otherwise a memory file over the entry's data read whole; a failed read gives null.
        QFData* data = _fileArchive->_readFileData(_entryNumber);
        return data ? QFFileArchiveFile::_createForMemory(this, data, false, false) : nullptr;
    });
}

QFFile* QFFileArchiveFilePath::_createFileForStoring(bool appending)
{
    // Refused now rather than when the bytes come to be stored, where they would be lost.
    return _whileOpen(Access::writing, nullptr, [&]() -> QFFile* {
        // A new file needs a storable name at every level and at least one piece; the root text
        // "/" has none and gets no file.
        if (!_resolveAgain()) {
            std::vector<std::u16string> pieces = QFFileArchive::_getPieces(_posixPath);
            for (const std::u16string& piece : pieces) {
                if (!QFFileArchiveFormat::isStorableName(piece)) {
                    QFLog("Archive names hold at most 255 characters");
                    return nullptr;
                }
            }
            if (pieces.empty())
                return nullptr;
            return QFFileArchiveFile::_createForMemory(this, QFAutorelease(QFNew<QFData>()), appending, true);
        }
        if (!_fileArchive->_isFile(_entryNumber))
            return nullptr;
        // Writing over an existing file starts from empty bytes, appending from its data; a folder
        // gets no file.
        QFData* data = appending ? _fileArchive->_readFileData(_entryNumber) : QFAutorelease(QFNew<QFData>());
        return data ? QFFileArchiveFile::_createForMemory(this, data, appending, true) : nullptr;
    });
}

QFFile* QFFileArchiveFilePath::createFileForWriting()
{
    return _createFileForStoring(false);
}

QFFile* QFFileArchiveFilePath::createFileForAppending()
{
    return _createFileForStoring(true);
}

bool QFFileArchiveFilePath::_storeData(QFData* data)
{
    return _whileOpen(Access::writing, false, [&] {
        uint32_t number = 0;
        // The entry may have appeared since the file was made, so it is looked up again:
        // unresolved adds a new file, a resolved file is replaced, and a resolved folder leaves
        // number 0 and answers false.
        if (!_resolveAgain())
            number = _fileArchive->_addFile(_posixPath, data);
        else if (_fileArchive->_isFile(_entryNumber))
            number = _fileArchive->_replaceFileData(_entryNumber, data);
        if (number == 0)
            return false;
        // The path follows whatever number the archive handed back for the new or replaced entry.
        _resolveTo(number);
        return true;
    });
}
