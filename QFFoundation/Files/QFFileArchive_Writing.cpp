/*
 * Edits an archive in place and writes a packed copy of it. Adding a file or folder writes its
 * data and record past the current end and only then raises the header count. Deleting zeroes a
 * record's size word on disk and then in the table. Replacing data keeps the record when its room
 * is large enough, else takes a free record with room or appends one, and frees the old record
 * last. Every change bumps _tableVersion. writeCompactedToFilePath renumbers entries depth first,
 * puts all records after the header and all data after the records, and streams them through a
 * sink.
 */
#include "QFFoundation/Files/QFFileArchive.h"

#include "Platform/Files/QFPlatformFileReplacement.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFileArchiveDelegate.h"
#include "QFFoundation/Files/QFFileArchive_Format.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Values/QFData.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

// Editing the editable layout and writing the packed copy. New records and data are written
// before the count that makes them part of the table, and a moved file's old record is freed
// only once its new one is complete, so a failed write leaves every file that was there.

using namespace QFFileArchiveFormat;

namespace {

// Size of the stack buffer the packed copy moves stored data through; each file's bytes go in
// pieces of at most this many.
constexpr int32_t kCopyPieceSize = 1024;

// Used by adding and replacing when the archive has no room or a write fails; the callers still
// return 0 after it.
void refuseWriting()
{
    QFExceptionRaiseWithName(QFSTR("QFFileArchiveCannotWriteArchiveException"));
}

// System-name form of a string, used only to put names into log messages; the success result of
// QFGetSystemName is ignored.
std::string utf8(QFString* text)
{
    std::string name;
    QFGetSystemName(text, &name);
    return name;
}

// Same for the UTF-16 units that archive records store as names.
std::string utf8(const std::u16string& units)
{
    return utf8(QFString::createWithCharactersAndLength(units.data(), static_cast<int32_t>(units.size())));
}

// Where the packed copy goes: a disk file replaced once the copy is complete, or the file that
// another kind of path opens for writing.
class PackedSink {
public:
    virtual ~PackedSink() = default;
    // Returns false once a write fails; callers stop writing at the first false.
    virtual bool write(const void* bytes, int32_t length) = 0;
    // Makes the copy final; nothing written before counts until this succeeds.
    virtual bool finish() = 0;
};

class ReplacementSink final : public PackedSink {
public:
    // Opens a replacement for the target's system name; a name that cannot be converted or opened
    // is logged with errno and fails.
    bool begin(QFFilePath* target)
    {
        std::string name;
        if (QFGetSystemName(target->getPosixPath(), &name) && _replacement.begin(name.c_str()))
            return true;
        QFLog("Could not open file '%s' (Lasterror %d)", name.c_str(), errno);
        return false;
    }

    // Buffers bytes and writes them out only once 65536 or more are pending, e.g. the 20-byte
    // header and many 556-byte records collect into one large write.
    bool write(const void* bytes, int32_t length) override
    {
        const auto* from = static_cast<const uint8_t*>(bytes);
        _pending.insert(_pending.end(), from, from + length);
        return _pending.size() < kFlushSize || flushPending();
    }

    // Writes what is left and commits; if either step fails the replacement is never committed, so
    // the target keeps its old content.
    bool finish() override
    {
        if (flushPending() && _replacement.commit())
            return true;
        QFLog("WriteFile failed (Lasterror %d)", errno);
        return false;
    }

private:
    static constexpr size_t kFlushSize = 65536;

    // Writes the whole buffer in one call and clears it even when the write fails; an empty buffer
    // counts as written.
    bool flushPending()
    {
        size_t done = 0;
        bool written = _pending.empty() || QFPlatformWriteFile(_replacement.getHandle(), _pending.data(), _pending.size(), &done);
        _pending.clear();
        return written;
    }

    QFPlatformFileReplacement _replacement; // abandoned when not committed
    // Bytes accepted by write but not yet handed to the replacement's handle.
    std::vector<uint8_t> _pending;
};

// Forwards each write straight to an already opened file; finish closes it.
class FileSink final : public PackedSink {
public:
    explicit FileSink(QFFile* file) : _file(file) { }
    bool write(const void* bytes, int32_t length) override { return _file->writeBytes(bytes, length); }
    bool finish() override { return _file->close(); }

private:
    QFFile* _file;
};

} // namespace

// True when the archive can grow by this many bytes without passing kLargestArchive; written as a
// subtraction so no sum can overflow. Example: with a length of INT32_MAX - 100, a 556-byte record
// is refused.
bool QFFileArchive::_hasRoomFor(int64_t bytes) const
{
    return bytes >= 0 && _archiveLength <= kLargestArchive - bytes;
}

// Without a delegate the data is stored as given and both values are 0; with one, the delegate may
// return other data and sets the two values that the record keeps.
QFData* QFFileArchive::_encode(QFData* data, const std::u16string& name, uint32_t* firstValue, uint32_t* secondValue)
{
    *firstValue = 0;
    *secondValue = 0;
    if (!_delegate)
        return data;
    return _delegate->encodeEntryData(data, _createString(name), firstValue, secondValue);
}

bool QFFileArchive::_writeRecord(QFFileArchiveEntry* entry)
{
    // A longer record of another writer hands its extra bytes to the slot, so the data and the
    // next record stay where they are.
    if (entry->recordSize > uint32_t(kRecordSize))
        entry->slotOrOffset += entry->recordSize - kRecordSize;
    // Every record written here gets the standard size, cleared flags and the current time in
    // seconds as its date.
    entry->recordSize = kRecordSize;
    entry->flags = 0;
    entry->date = static_cast<int64_t>(std::time(nullptr));
    RecordBytes bytes = encodeRecord(*entry);
    if (!_writeAt(entry->recordPosition, bytes.data(), kRecordSize))
        return false;
    // The data always follows the record directly; the caller has already set recordPosition.
    entry->dataOffset = entry->recordPosition + kRecordSize;
    return true;
}

// The count sits at byte 16 of the header; writing it is the step that makes records past the old
// count part of the table.
bool QFFileArchive::_writeCount(uint32_t count)
{
    uint8_t bytes[4];
    writeUInt32(bytes, count);
    return _writeAt(kCountOffset, bytes, 4);
}

// Frees a record on disk by zeroing only its size word; the slot value stays, so the record's room
// can be found again by _replaceFileData.
bool QFFileArchive::_freeOnDisk(uint32_t number)
{
    const uint8_t zeros[8] = {};
    return _writeAt(_entry(number).recordPosition + kSizeWordOffset, zeros, 8);
}

// Index i lists the live entries whose parent is i, index 0 being the root; entry numbers start at
// 1, so number n is _entries[n - 1]. Free records and parents beyond the table are skipped.
std::vector<std::vector<uint32_t>> QFFileArchive::_getChildrenOfAllFolders() const
{
    std::vector<std::vector<uint32_t>> children(_entries.size() + 1);
    for (uint32_t number = 1; number <= _entries.size(); number++) {
        const QFFileArchiveEntry& entry = _entry(number);
        if (entry.sizeWord != 0 && entry.parent <= _entries.size())
            children[entry.parent].push_back(number);
    }
    return children;
}

// Folders

bool QFFileArchive::_createDirectoryPath(QFString* posixPath, uint32_t* number)
{
    // Starts at the root and walks or creates one level per piece: for "/a/b" with folder a
    // present, a is entered and b is created inside it.
    uint32_t parent = 0;
    for (const std::u16string& piece : _getPieces(posixPath)) {
        if (uint32_t existing = _findChild(parent, piece)) {
            if (!_isDirectory(existing)) {
                QFLog("createDirectory failed, subpath '%s' already exits as file", utf8(piece).c_str());
                return false;
            }
            parent = existing;
            continue;
        }
        if (!isStorableName(piece)) {
            QFLog("createDirectory failed, name '%s' does not fit an archive record", utf8(piece).c_str());
            return false;
        }
        // Only records with neither size nor slot are reused for a folder, which needs no data
        // room; freed records that keep a slot stay for file data.
        uint32_t reused = 0;
        for (uint32_t candidate = 1; candidate <= _entries.size() && reused == 0; candidate++) {
            if (_entry(candidate).sizeWord == 0 && _entry(candidate).slotOrOffset == 0)
                reused = candidate;
        }
        // A reused record keeps its position, size and slot; a new one goes at the current end of
        // the archive.
        QFFileArchiveEntry entry = reused ? _entry(reused) : QFFileArchiveEntry {};
        if (!reused) {
            entry.recordSize = kRecordSize;
            entry.recordPosition = _archiveLength;
        }
        entry.name = piece;
        entry.parent = parent;
        // Folder bit alone: folders made here carry no child count in the low bits.
        entry.sizeWord = kFolderBit;
        entry.firstValue = 0;
        entry.secondValue = 0;
        auto count = static_cast<uint32_t>(_entries.size());
        // Room is checked before anything is written, the record goes before the count, and a
        // reused record needs no new count.
        if ((!reused && !_hasRoomFor(kRecordSize)) || !_writeRecord(&entry) || (!reused && !_writeCount(count + 1))) {
            QFLog("createDirectory failed in writing data, archive is damaged now");
            return false;
        }
        // The table changes only after every disk write for this level has succeeded.
        if (reused) {
            _entries[reused - 1] = entry;
            parent = reused;
        } else {
            _entries.push_back(entry);
            _header._countOfEntries = count + 1;
            _archiveLength += kRecordSize;
            parent = count + 1;
        }
        _tableVersion++;
    }
    *number = parent;
    return true;
}

bool QFFileArchive::_deleteDirectory(uint32_t number)
{
    if (!_isDirectory(number))
        return false;
    // Everything below the folder, each folder before its content; freed in reverse, so
    // nothing is ever left without its folder.
    std::vector<std::vector<uint32_t>> children = _getChildrenOfAllFolders();
    // Depth-first stack: each popped entry is appended before its children are pushed, so every
    // folder comes ahead of its content. Example: folder 3 holding file 5 and folder 6 with file 7
    // gives 3, 6, 7, 5, freed as 5, 7, 6, 3.
    std::vector<uint32_t> order;
    std::vector<uint32_t> pending { number };
    while (!pending.empty()) {
        uint32_t current = pending.back();
        pending.pop_back();
        order.push_back(current);
        if (_isDirectory(current))
            pending.insert(pending.end(), children[current].begin(), children[current].end());
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (*it == 0)
            continue; // the root has no record: only its content goes
        // Stops at the first failed write; entries freed before it stay freed on disk and in the
        // table.
        if (!_freeOnDisk(*it))
            return false;
        _entries[*it - 1].sizeWord = 0;
        _tableVersion++;
    }
    return true;
}

// Files

bool QFFileArchive::_deleteFile(uint32_t number)
{
    // Only files; the disk record is freed before the table entry.
    if (!_isFile(number) || !_freeOnDisk(number))
        return false;
    _entries[number - 1].sizeWord = 0;
    _tableVersion++;
    return true;
}

// Returns the new file's number, or 0; folders on the way are made first and stay even when the
// file itself then fails.
uint32_t QFFileArchive::_addFile(QFString* posixPath, QFData* data)
{
    std::vector<std::u16string> pieces = _getPieces(posixPath);
    if (pieces.empty())
        return 0; // the root, never a file
    uint32_t parent = 0;
    if (pieces.size() > 1) {
        std::u16string folderText;
        // Rebuilds the folder part as "/a/b" from the pieces so _createDirectoryPath can walk it.
        for (size_t i = 0; i + 1 < pieces.size(); i++)
            folderText += u"/" + pieces[i];
        QFString* folder = _createString(folderText);
        if (!_createDirectoryPath(folder, &parent)) {
            QFLog("createFileData failed, can't create directory '%s'", utf8(folder).c_str());
            return 0;
        }
    }
    const std::u16string& name = pieces.back();
    if (!isStorableName(name)) {
        QFLog("createFileData failed, name '%s' does not fit an archive record", utf8(name).c_str());
        return 0;
    }
    // The slot equals the data length, so a new file has no spare room.
    QFFileArchiveEntry entry;
    QFData* stored = _encode(data, name, &entry.firstValue, &entry.secondValue);
    int32_t length = stored ? stored->getLength() : 0;
    if (!stored || length == 0) {
        // A size word of 0 marks a free record: the format has no empty file.
        QFLog("createFileData failed, '%s' would be an empty file", utf8(name).c_str());
        return 0;
    }
    // The record and its data must fit together.
    if (!_hasRoomFor(int64_t(kRecordSize) + length)) {
        refuseWriting();
        return 0;
    }
    entry.recordSize = kRecordSize;
    entry.recordPosition = _archiveLength;
    entry.sizeWord = uint64_t(length);
    entry.slotOrOffset = uint64_t(length);
    entry.parent = parent;
    entry.name = name;
    auto count = static_cast<uint32_t>(_entries.size());
    // Data first, then the record, then the count: until the count is written neither belongs to
    // the table.
    stored->lockBytes();
    bool written = _writeAt(entry.recordPosition + kRecordSize, stored->bytes(), length);
    stored->unlockBytes();
    if (!written || !_writeRecord(&entry) || !_writeCount(count + 1)) {
        refuseWriting();
        return 0;
    }
    // New number is the old count plus one, matching the count just written.
    _entries.push_back(entry);
    _header._countOfEntries = count + 1;
    _archiveLength += int64_t(kRecordSize) + length;
    _tableVersion++;
    return count + 1;
}

// Returns the number of the entry that now holds the file, which differs from fileNumber when the
// data moved, or 0 on failure.
uint32_t QFFileArchive::_replaceFileData(uint32_t fileNumber, QFData* data)
{
    QFFileArchive* fileArchive = this;
    QFAssertOr(fileNumber > 0 && fileNumber <= fileArchive->_header._countOfEntries, return 0);
    QFAssertOr(fileArchive->_isFile(fileNumber), return 0);
    QFFileArchiveEntry entry = _entry(fileNumber);
    uint32_t firstValue = 0;
    uint32_t secondValue = 0;
    QFData* stored = _encode(data, entry.name, &firstValue, &secondValue);
    int32_t length = stored ? stored->getLength() : 0;
    if (!stored || length == 0) {
        QFLog("replaceFileData failed, '%s' would be an empty file", utf8(entry.name).c_str());
        return 0;
    }
    // Data room of a record: record bytes beyond the standard size plus its slot. Example: record
    // size 600 and slot 1000 give 1044.
    auto capacityOf = [](const QFFileArchiveEntry& candidate) {
        return int64_t(candidate.recordSize) - kRecordSize + static_cast<int64_t>(candidate.slotOrOffset);
    };

    uint32_t target = fileNumber;
    bool appended = false;
    // Data that fits stays in its record; otherwise the first free record with a slot and enough
    // room is taken, else a new record is appended.
    if (capacityOf(entry) < length) {
        target = 0;
        for (uint32_t candidate = 1; candidate <= _entries.size() && target == 0; candidate++) {
            const QFFileArchiveEntry& free = _entry(candidate);
            if (free.sizeWord == 0 && free.slotOrOffset != 0 && capacityOf(free) >= length)
                target = candidate;
        }
        // A taken free record keeps its position, record size and slot; _writeRecord later folds
        // extra record bytes into the slot.
        QFFileArchiveEntry moved = target ? _entry(target) : QFFileArchiveEntry {};
        if (!target) {
            if (!_hasRoomFor(int64_t(kRecordSize) + length)) {
                refuseWriting();
                return 0;
            }
            appended = true;
            target = static_cast<uint32_t>(_entries.size()) + 1;
            moved.recordSize = kRecordSize;
            moved.recordPosition = _archiveLength;
            moved.slotOrOffset = uint64_t(length);
        }
        // Name and parent move with the file; the two values come from the new encoding below.
        moved.name = entry.name;
        moved.parent = entry.parent;
        entry = moved;
    }
    entry.sizeWord = uint64_t(length);
    entry.firstValue = firstValue;
    entry.secondValue = secondValue;

    stored->lockBytes();
    bool written = _writeAt(entry.recordPosition + kRecordSize, stored->bytes(), length);
    stored->unlockBytes();
    // The old record is freed only after the new data, record and any count are written, so the
    // file is never without a live record.
    if (!written || !_writeRecord(&entry) || (appended && !_writeCount(target))
        || (target != fileNumber && !_freeOnDisk(fileNumber))) {
        refuseWriting();
        return 0;
    }
    if (appended) {
        _entries.push_back(entry);
        _header._countOfEntries = target;
        _archiveLength += int64_t(kRecordSize) + length;
    } else {
        _entries[target - 1] = entry;
    }
    // The old record keeps its slot in the table, so its room can be taken by a later replacement.
    if (target != fileNumber)
        _entries[fileNumber - 1].sizeWord = 0;
    _tableVersion++;
    return target;
}

// The packed copy

bool QFFileArchive::writeCompactedToFilePath(QFFilePath* filePath)
{
    QFAssertOr(filePath, return false);
    // The lock is held for the whole copy so the table cannot change while it is read.
    QFLockScope scope(_lock);
    if (!_file)
        return false;

    // Depth first from the root, each folder's content in table order right behind it.
    std::vector<std::vector<uint32_t>> children = _getChildrenOfAllFolders();
    std::vector<uint32_t> order;
    std::vector<uint32_t> newNumbers(_entries.size() + 1, 0);
    // Root's children pushed reversed so they pop in table order; each folder's children are
    // pushed the same way right after it. Example: root [1, 4], folder 1 holding [2, 3] gives
    // order 1, 2, 3, 4. Entries not reachable from the root are left out.
    std::vector<uint32_t> pending(children[0].rbegin(), children[0].rend());
    while (!pending.empty()) {
        uint32_t current = pending.back();
        pending.pop_back();
        order.push_back(current);
        // New numbers are 1-based positions in order; newNumbers[0] stays 0, so top-level entries
        // keep the root as parent.
        newNumbers[current] = static_cast<uint32_t>(order.size());
        if (_isDirectory(current))
            pending.insert(pending.end(), children[current].rbegin(), children[current].rend());
    }

    auto count = static_cast<uint32_t>(order.size());
    // Data starts after the header and every record, e.g. 3 entries give 20 + 3 × 556 = 1688.
    int64_t offset = kHeaderSize + int64_t(kRecordSize) * count;
    std::vector<int64_t> offsets(order.size(), 0);
    for (size_t i = 0; i < order.size(); i++) {
        offsets[i] = offset;
        offset += _getFileLength(order[i]);
        // Refused before anything is opened or written.
        if (offset > kLargestArchive) {
            QFLog("The packed archive would be larger than %lld bytes", static_cast<long long>(kLargestArchive));
            return false;
        }
    }

    ReplacementSink replacement;
    QFFile* file = nullptr;
    // Disk paths go through a replacement; other paths open a file, and the sink is picked by
    // whether that file exists.
    if (filePath->isOnDisk()) {
        if (!replacement.begin(filePath))
            return false;
    } else if (!(file = filePath->createFileForWriting())) {
        return false;
    }
    FileSink fileSink(file);
    PackedSink& sink = file ? static_cast<PackedSink&>(fileSink) : replacement;

    // Header size, reserved 0, the packed layout and the new count.
    HeaderBytes header = encodeHeader(kHeaderSize, 0, kPackedLayout, count);
    bool ok = sink.write(header.data(), kHeaderSize);
    for (size_t i = 0; ok && i < order.size(); i++) {
        const QFFileArchiveEntry& source = _entry(order[i]);
        QFFileArchiveEntry record = source;
        record.recordSize = kRecordSize;
        record.flags = 0;
        if (_isDirectory(order[i])) {
            // A packed folder's size word holds the folder bit plus its number of children, and it
            // has no data.
            record.sizeWord = kFolderBit | children[order[i]].size();
            record.slotOrOffset = 0;
        } else {
            // A file's slot holds the absolute offset of its data in the copy.
            record.slotOrOffset = uint64_t(offsets[i]);
        }
        record.parent = newNumbers[source.parent];
        RecordBytes bytes = encodeRecord(record);
        ok = sink.write(bytes.data(), kRecordSize);
    }
    // The stored bytes as they are: the delegate's encoding travels with the values in the records.
    uint8_t piece[kCopyPieceSize];
    for (size_t i = 0; ok && i < order.size(); i++) {
        int64_t length = _getFileLength(order[i]);
        int64_t from = _entry(order[i]).dataOffset;
        // Example: 2500 bytes are copied as 1024, 1024 and 452.
        for (int64_t done = 0; ok && done < length; done += kCopyPieceSize) {
            auto size = static_cast<int32_t>(std::min<int64_t>(kCopyPieceSize, length - done));
            ok = _readAt(from + done, piece, size) && sink.write(piece, size);
        }
    }
    // A failed copy into another archive is dropped, never stored half written.
    if (!ok)
        return false;
    // Only here does the copy replace the target or get closed.
    return sink.finish();
}
