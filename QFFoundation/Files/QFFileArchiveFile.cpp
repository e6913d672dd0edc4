/*
 * Implements the archive's file in two modes, chosen by whether _readingFile is set. Reading in
 * place serves reads, positions and byte counts from _entryOffset, _entryLength and _readPosition
 * against the archive's shared file. The memory mode defers everything to QFFile over _buffer. The
 * path's creators pick the mode. With _storesOnClose, close hands _buffer to the path's
 * _storeData, and the flag is cleared first so the store happens once. releaseObjects clears the
 * flag, so a file dropped without close stores nothing.
 */
#include "QFFoundation/Files/QFFileArchiveFile.h"

#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <climits>

QFFileArchiveFile* QFFileArchiveFile::_createForReadingInPlace(QFFileArchiveFilePath* path, QFFile* archiveFile, int64_t dataOffset, int64_t length)
{
    auto* file = QFAutorelease(QFNew<QFFileArchiveFile>());
    QFAssign(file->_fileArchiveFilePath, path);
    QFAssign(file->_readingFile, archiveFile);
    file->_entryOffset = dataOffset;
    file->_entryLength = length;
    return file;
}

QFFileArchiveFile* QFFileArchiveFile::_createForMemory(QFFileArchiveFilePath* path, QFData* data, bool appending, bool storesOnClose)
{
    auto* file = QFAutorelease(QFNew<QFFileArchiveFile>());
    QFAssign(file->_fileArchiveFilePath, path);
    QFAssign(file->_buffer, data);
    // Without storing the bytes are only read; with storing, appending or writing opens the bytes
    // the path prepared, a copy of the entry's data for appending or an empty QFData for writing.
    if (!storesOnClose)
        file->openDataForReading(data);
    else if (appending)
        file->openDataForAppending(data);
    else
        file->openDataForWriting(data);
    file->_storesOnClose = storesOnClose;
    return file;
}

QFClassDescription* QFFileArchiveFile::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFileArchiveFile", "QFFile", &QFMakeBare<QFFileArchiveFile> };
    static QFClassSlot slot;
    return slot.describe<QFFile>(kRecord, this);
}

void QFFileArchiveFile::releaseObjects()
{
    // Storing may raise, which a release must not: only close stores.
    _storesOnClose = false;
    QFRelease(_fileArchiveFilePath);
    QFRelease(_readingFile);
    QFRelease(_buffer);
    QFFile::releaseObjects();
}

bool QFFileArchiveFile::close()
{
    if (_readsInPlace())
        return true; // the archive's file stays open for the archive
    bool closed = QFFile::close();
    if (!_storesOnClose || !_fileArchiveFilePath)
        return closed;
    // Cleared before storing, so a second close, or one after a store that raised, does not store
    // again.
    _storesOnClose = false;
    return _fileArchiveFilePath->_storeData(_buffer) && closed;
}

QFFilePath* QFFileArchiveFile::getFilePath()
{
    return _fileArchiveFilePath;
}

bool QFFileArchiveFile::readBytes(void* bytes, int32_t* length)
{
    if (!_readsInPlace())
        return QFFile::readBytes(bytes, length);
    QFAssertOr(bytes, return false);
    QFAssertOr(length, return false);
    QFAssertOr(*length >= 0, return false);
    int32_t wanted = *length;
    // Clamped between zero and the request: with _entryLength 10, _readPosition 8 and wanted 5 the
    // read gets 2; a position at or past the end gets 0.
    auto count = static_cast<int32_t>(std::clamp<int64_t>(_entryLength - _readPosition, 0, wanted));
    QFFileArchive* archive = _fileArchiveFilePath->getFileArchive();
    QFLockScope scope(archive->_lock);
    // The archive closed or opened another file since: its bytes are gone for this file.
    if (archive->_file != _readingFile)
        count = 0;
    if (count > 0) {
        int32_t saved = _readingFile->getPosition();
        // _entryOffset plus _readPosition addresses the byte within the whole archive file, which
        // is shared, hence the saved and restored position.
        _readingFile->setPosition(static_cast<int32_t>(_entryOffset + _readPosition));
        _readingFile->readBytes(bytes, &count);
        _readingFile->setPosition(saved);
        count = std::max(count, 0);
        _readPosition += count;
    }
    *length = count;
    // True only for a full, non-empty read: a short read at the entry's end or a zero-length
    // request answers false, with *length holding what arrived.
    return count == wanted && count > 0;
}

bool QFFileArchiveFile::flush()
{
    return _readsInPlace() ? true : QFFile::flush();
}

int32_t QFFileArchiveFile::getPosition()
{
    if (!_readsInPlace())
        return QFFile::getPosition();
    return static_cast<int32_t>(std::min<int64_t>(_readPosition, INT32_MAX));
}

int32_t QFFileArchiveFile::seekToEnd()
{
    if (!_readsInPlace())
        return QFFile::seekToEnd();
    _readPosition = _entryLength;
    return static_cast<int32_t>(_readPosition);
}

void QFFileArchiveFile::setPosition(int32_t offset)
{
    if (!_readsInPlace())
        return QFFile::setPosition(offset);
    // Before the entry lie the bytes of others.
    QFAssertOr(offset >= 0, return);
    _readPosition = offset;
}

int64_t QFFileArchiveFile::_getBytesLeft()
{
    if (!_readsInPlace())
        return QFFile::_getBytesLeft();
    return std::max<int64_t>(0, _entryLength - _readPosition);
}
