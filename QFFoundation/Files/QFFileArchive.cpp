/*
 * Opens an archive by reading a header and a table of fixed-size records through a QFFile, and
 * answers look-ups over that table from memory. _openReading checks each record's size and its
 * slot or data offset against the archive length, then walks every in-use entry's parents to prove
 * the folders form a tree; only after every check passes does it take the file and the table, so a
 * refusal leaves the archive as it was. Entries are numbered from 1, with 0 standing for the root,
 * and a sizeWord of 0 marks a free record. Path texts are split into pieces and matched by
 * scanning the table linearly, and every read goes through readFrom's bounds check.
 */
#include "QFFoundation/Files/QFFileArchive.h"

#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFileArchiveDelegate.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFileArchive_Format.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>

// Opening, the checks of the table, look-ups and reading. Editing and the packed copy live in
// QFFileArchive_Writing.cpp.

using namespace QFFileArchiveFormat;

namespace {

constexpr bool NO = false;

// Without a handler frame the raise comes back: callers then leave at once, building nothing
// on the bad input.
void refuse(const char* name)
{
    QFExceptionRaiseWithName(QFString::createStaticWithConstCString(name));
}

void refuseFormat()
{
    refuse("QFFileArchiveFormatNotSupportedException");
}

void refuseCorrupted()
{
    refuse("QFFileArchiveIsCorruptedException");
}

// The bound is checked before the cast to the file's 32-bit position, so an offset taken from the
// table cannot wrap into a different position; a read that returns fewer bytes than asked counts
// as failure.
bool readFrom(QFFile* file, int64_t position, void* bytes, int32_t length)
{
    if (position < 0 || position > kLargestArchive - length)
        return false;
    file->setPosition(static_cast<int32_t>(position));
    int32_t count = length;
    return file->readBytes(bytes, &count) && count == length;
}

// A set folder bit marks a folder; a word of 0 marks a free record, which is why callers also test
// for 0 where they need an entry in use.
bool isFolderWord(uint64_t sizeWord)
{
    return (sizeWord & kFolderBit) != 0;
}

} // namespace

QFFileArchive* QFFileArchive::createWithFilePath(QFFilePath* filePath)
{
    QFFileArchive* archive = QFAutorelease(QFNew<QFFileArchive>());
    // Set only when openWithFilePath returns without raising; the guard's handler swallows the
    // refusal, and the autoreleased archive is simply not answered.
    bool opened = false;
    QFGuard(
        [&] {
            archive->openWithFilePath(filePath);
            opened = true;
        },
        [](QFException*) {});
    return opened ? archive : nullptr;
}

QFClassDescription* QFFileArchive::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFFileArchive", "QFObject", &QFMakeBare<QFFileArchive> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFFileArchive::initObject()
{
    QFObject::initObject();
    // The lock exists from initialisation on, so close and setDelegate can take it before any file
    // is open.
    _lock = QFNew<QFLock>();
}

void QFFileArchive::releaseObjects()
{
    // Closes without taking the lock, since no other user can hold the archive while it is being
    // released.
    if (_file) {
        _file->close();
        QFRelease(_file);
    }
    QFRelease(_lock);
    QFObject::releaseObjects();
}

// Opening

void QFFileArchive::openWithFilePath(QFFilePath* filePath)
{
    QFAssertOr(_file == 0, return);
    QFAssertOr(filePath, return);
    QFFile* file = filePath->createFileForReading();
    if (!file)
        return refuse("QFFileArchiveCannotOpenArchiveException");
    // The length comes from the path's file size, not from the opened file.
    _openReading(file, filePath->getFileSize(), true);
}

void QFFileArchive::openWithFile(QFFile* file, int64_t length)
{
    QFAssertOr(_file == 0, return);
    QFAssertOr(file, return);
    _openReading(file, length, true);
}

void QFFileArchive::openForWritingWithFilePath(QFFilePath* filePath)
{
    QFAssertOr(_file == 0, return);
    QFAssertOr(filePath, return);
    QFAssertOr(filePath->isDirectory() == NO, return);
    QFFile* file = filePath->createFileForAppending();
    if (!file)
        return refuse("QFFileArchiveCannotOpenArchiveException");
    // seekToEnd measures the existing file; the position goes back to 0 so the header read starts
    // at the beginning.
    int64_t length = file->seekToEnd();
    file->setPosition(0);
    if (length > 0) {
        // An existing archive opens editable here, but a packed one still ends up read-only.
        _openReading(file, length, false);
        return;
    }
    // A new archive is just a header: records begin right after it, the layout word is 0
    // (editable) and there are no entries.
    HeaderBytes header = encodeHeader(kHeaderSize, 0, 0, 0);
    if (!file->writeBytes(header.data(), kHeaderSize))
        return refuse("QFFileArchiveCannotWriteArchiveException");
    _file = QFRetain(file);
    _header = { static_cast<uint32_t>(kHeaderSize), 0, 0, 0 };
    _entries.clear();
    _archiveLength = kHeaderSize;
    _readOnly = false;
    _tableVersion++;
}

void QFFileArchive::_openReading(QFFile* file, int64_t length, bool readOnly)
{
    HeaderBytes headerBytes;
    // The file must hold at least the 20-byte header and stay within the archive limit.
    if (length < kHeaderSize || length > kLargestArchive || !readFrom(file, 0, headerBytes.data(), kHeaderSize))
        return refuseFormat();
    if (std::memcmp(headerBytes.data(), kMagic, 4) != 0)
        return refuseFormat();
    Header header { readUInt32(&headerBytes[4]), readUInt32(&headerBytes[8]), readUInt32(&headerBytes[12]), readUInt32(&headerBytes[16]) };
    // A larger header size is accepted and only moves the first record: with a header size of 32,
    // the first record is read at 32.
    if (header._headerSize < kHeaderSize)
        return refuseFormat();
    bool packed = header._layout != 0;

    // Every record read proves 556 bytes of its own, so the table grows only with what the file
    // holds, whatever count the header claims.
    std::vector<QFFileArchiveEntry> entries;
    // The reserve is capped by what the file can hold: a header claiming a billion entries in a
    // 10,000-byte file reserves at most 10000 / 556 = 17.
    entries.reserve(std::min<uint64_t>(header._countOfEntries, uint64_t(length) / kRecordSize));
    int64_t position = header._headerSize;
    for (uint32_t i = 0; i < header._countOfEntries; i++) {
        // A position exactly at the end passes here but then fails the read and is refused as
        // corrupted.
        if (position > length)
            return refuseFormat();
        RecordBytes bytes;
        if (!readFrom(file, position, bytes.data(), kRecordSize))
            return refuseCorrupted();
        QFFileArchiveEntry entry;
        decodeRecord(bytes, &entry);
        entry.recordPosition = position;
        // A shorter step would read records over each other.
        if (entry.recordSize < uint32_t(kRecordSize) || entry.recordSize > length - position)
            return refuseCorrupted();
        int64_t afterRecord = position + entry.recordSize;
        bool inUseFile = entry.sizeWord != 0 && !isFolderWord(entry.sizeWord);
        if (packed) {
            // The offset is clamped to the length so that it fits an int64 even for free records,
            // whose offsets are not checked.
            entry.dataOffset = static_cast<int64_t>(std::min<uint64_t>(entry.slotOrOffset, uint64_t(length)));
            // The data of a file lie inside the archive.
            if (inUseFile && (entry.slotOrOffset > uint64_t(length) || entry.sizeWord > uint64_t(length) - entry.slotOrOffset))
                return refuseCorrupted();
            position = afterRecord;
        } else {
            // Editable layout: a record's data start right after it. With a length of 2000 and a
            // 556-byte record at 20, the data start at 576 and the slot may be up to 1424 bytes.
            entry.dataOffset = afterRecord;
            // The slot lies inside the archive and holds the file.
            if (entry.slotOrOffset > uint64_t(length - afterRecord))
                return refuseCorrupted();
            if (inUseFile && entry.sizeWord > entry.slotOrOffset)
                return refuseCorrupted();
            // The next record follows the whole slot, not just the bytes in use.
            position = afterRecord + static_cast<int64_t>(entry.slotOrOffset);
        }
        entries.push_back(std::move(entry));
    }

    // The folders form a tree below the root: every entry in use names the root or a folder in
    // use as its parent, and following parents always ends at the root.
    auto count = static_cast<uint32_t>(entries.size());
    // Number 0 is the root and always counts as a folder in use.
    auto inUseFolder = [&](uint32_t number) {
        return number == 0 || (entries[number - 1].sizeWord != 0 && isFolderWord(entries[number - 1].sizeWord));
    };
    enum : uint8_t { unknown, visiting, reachesRoot };
    std::vector<uint8_t> state(size_t(count) + 1, unknown);
    state[0] = reachesRoot;
    std::vector<uint32_t> chain;
    for (uint32_t number = 1; number <= count; number++) {
        if (entries[number - 1].sizeWord == 0)
            continue;
        chain.clear();
        uint32_t current = number;
        // The walk stops at any entry already known to reach the root, so over the whole table
        // each entry is visited once.
        while (state[current] == unknown) {
            state[current] = visiting;
            chain.push_back(current);
            uint32_t parent = entries[current - 1].parent;
            // A parent that is out of range, free or a file is refused.
            if (parent > count || !inUseFolder(parent))
                return refuseCorrupted();
            current = parent;
        }
        // Reaching an entry still marked visiting means the walk looped: if folder 1 has parent 2
        // and folder 2 has parent 1, the walk from 1 marks 1 and 2 and then meets 1 again.
        if (state[current] == visiting)
            return refuseCorrupted(); // a cycle of parents
        for (uint32_t member : chain)
            state[member] = reachesRoot;
    }

    // Nothing is taken over until every check has passed.
    _file = QFRetain(file);
    _header = header;
    _entries = std::move(entries);
    _archiveLength = length;
    // The packed layout forces read-only, whatever the caller asked for.
    _readOnly = readOnly || packed;
    _tableVersion++;
}

void QFFileArchive::close()
{
    // Only the file is dropped; the entries stay in memory.
    QFAssertOr(_file, return);
    QFLockScope scope(_lock);
    _file->close();
    QFRelease(_file);
}

QFFilePath* QFFileArchive::getFilePath()
{
    return _file ? _file->getFilePath() : nullptr;
}

QFFileArchiveFilePath* QFFileArchive::getRootPath()
{
    // The root is entry 0, which needs no record.
    return QFFileArchiveFilePath::_createWithEntry(this, 0);
}

QFFileArchiveFilePath* QFFileArchive::getFilePathForPosixPath(QFString* posixPath)
{
    QFAssertOr(posixPath, return nullptr);
    QFAssertOr(posixPath->getLength() > 0, return nullptr);
    // Relative texts are rejected, since resolution always starts at the root.
    QFAssertOr(posixPath->getCharacterAtIndex(0) == '/', return nullptr);
    return QFFileArchiveFilePath::_createWithPosixPath(this, posixPath);
}

void QFFileArchive::setDelegate(QFFileArchiveDelegate* delegate)
{
    QFLockScope scope(_lock);
    _delegate = delegate;
}

QFFileArchiveDelegate* QFFileArchive::getDelegate()
{
    return _delegate;
}

bool QFFileArchive::isReadOnly()
{
    return _readOnly;
}

bool QFFileArchive::_readAt(int64_t position, void* bytes, int32_t length)
{
    return _file && readFrom(_file, position, bytes, length);
}

// Uses the same bounds as readFrom; a write that is refused or fails answers false.
bool QFFileArchive::_writeAt(int64_t position, const void* bytes, int32_t length)
{
    if (!_file || position < 0 || position > kLargestArchive - length)
        return false;
    _file->setPosition(static_cast<int32_t>(position));
    return _file->writeBytes(bytes, length);
}

// The table

std::vector<std::u16string> QFFileArchive::_getPieces(QFString* posixPath)
{
    // Empty pieces are skipped, so "/a//b/" gives "a" and "b", and "/" gives no pieces and
    // resolves to the root.
    std::vector<std::u16string> pieces;
    if (!posixPath)
        return pieces;
    int32_t length = posixPath->getLength();
    const char16_t* units = length > 0 ? posixPath->getCharacters() : nullptr;
    std::u16string piece;
    for (int32_t i = 0; i <= length; i++) {
        // The final step at i == length ends the last piece; for an empty text units is null but
        // is never indexed.
        if (i == length || units[i] == u'/') {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.push_back(units[i]);
        }
    }
    return pieces;
}

QFString* QFFileArchive::_createString(const std::u16string& units)
{
    return QFString::createWithCharactersAndLength(units.data(), static_cast<int32_t>(units.size()));
}

bool QFFileArchive::_isValidNumber(uint32_t number) const
{
    // Entry numbers are 1-based into the table; 0 is the root, never a valid entry number here.
    return number >= 1 && number <= _entries.size();
}

bool QFFileArchive::_isInUse(uint32_t number) const
{
    return number == 0 || (_isValidNumber(number) && _entry(number).sizeWord != 0);
}

bool QFFileArchive::_isFile(uint32_t number) const
{
    return _isValidNumber(number) && _entry(number).sizeWord != 0 && !isFolderWord(_entry(number).sizeWord);
}

bool QFFileArchive::_isDirectory(uint32_t number) const
{
    return number == 0 || (_isValidNumber(number) && isFolderWord(_entry(number).sizeWord));
}

uint32_t QFFileArchive::_findChild(uint32_t folder, const std::u16string& name) const
{
    // The first match in table order wins, so a later entry with the same name and parent is never
    // found.
    for (uint32_t number = 1; number <= _entries.size(); number++) {
        const QFFileArchiveEntry& entry = _entry(number);
        if (entry.sizeWord != 0 && entry.parent == folder && entry.name == name)
            return number;
    }
    return 0;
}

bool QFFileArchive::_resolve(QFString* posixPath, uint32_t* number)
{
    uint32_t current = 0;
    for (const std::u16string& piece : _getPieces(posixPath)) {
        // Only folders have children: the first match below a file would be a stray record.
        if (!_isDirectory(current))
            return false;
        current = _findChild(current, piece);
        if (current == 0)
            return false;
    }
    *number = current;
    return true;
}

QFString* QFFileArchive::_getPosixPathForEntry(uint32_t number)
{
    // The root and unknown numbers both answer "/".
    if (number == 0 || !_isValidNumber(number))
        return QFSTR("/");
    // The parents form a tree (checked when opening, kept by every edit); the step count is a
    // second guard against a walk that would not end.
    std::vector<uint32_t> chain;
    // The walk collects the entry and its parents up to the root; for entry 3 named "b" whose
    // parent is entry 1 named "a", the chain is 3, 1 and the text becomes "/a/b".
    for (uint32_t current = number; current != 0 && _isValidNumber(current) && chain.size() <= _entries.size();
         current = _entry(current).parent)
        chain.push_back(current);
    std::u16string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        text.push_back(u'/');
        text += _entry(*it).name;
    }
    return _createString(text);
}

QFString* QFFileArchive::_getNameOfEntry(uint32_t number)
{
    // The root has no record and so answers the empty name, like an invalid number.
    if (!_isValidNumber(number))
        return QFString::getEmptyString();
    return _createString(_entry(number).name);
}

std::vector<uint32_t> QFFileArchive::_getChildren(uint32_t folder) const
{
    std::vector<uint32_t> children;
    if (!_isDirectory(folder))
        return children;
    for (uint32_t number = 1; number <= _entries.size(); number++) {
        // Children come back in table order.
        if (_entry(number).sizeWord != 0 && _entry(number).parent == folder)
            children.push_back(number);
    }
    return children;
}

int64_t QFFileArchive::_getFileLength(uint32_t number) const
{
    // Folders, free records and invalid numbers all answer 0.
    return _isFile(number) ? static_cast<int64_t>(_entry(number).sizeWord) : 0;
}

QFData* QFFileArchive::_readFileData(uint32_t fileNumber)
{
    QFFileArchive* fileArchive = this;
    // The number must lie within the header's count and name a file in use.
    QFAssertOr(fileNumber > 0 && fileNumber <= fileArchive->_header._countOfEntries, return nullptr);
    QFAssertOr(fileArchive->_isFile(fileNumber), return nullptr);
    const QFFileArchiveEntry& entry = _entry(fileNumber);
    // The size was checked against the archive when the table was read or written.
    auto length = static_cast<int32_t>(entry.sizeWord);
    QFData* data = QFData::createWithLength(length);
    // The buffer stays locked while the archive writes into its bytes.
    data->lockBytes();
    bool read = _readAt(entry.dataOffset, data->bytes(), length);
    data->unlockBytes();
    // A short read raises; if the raise returns, null is answered rather than a partly filled
    // buffer.
    if (!read) {
        refuse("QFFileArchiveCannotReadArchiveException");
        return nullptr;
    }
    if (!_delegate)
        return data;
    // The delegate receives the stored bytes, the entry's name and its two stored values, and its
    // result is answered instead of the raw bytes.
    return _delegate->decodeEntryData(data, _createString(entry.name), entry.firstValue, entry.secondValue);
}
