#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>
#include <string>
#include <vector>

class QFData;
class QFFile;
class QFFileArchiveDelegate;
class QFFileArchiveFilePath;
class QFFilePath;
class QFLock;

/** One record of an archive's entry table as read, plus where it and its data lie. */
struct QFFileArchiveEntry {
    uint32_t recordSize = 0;
    uint32_t flags = 0;
    uint64_t sizeWord = 0;       // file: its length; folder: the folder bit and a child count; 0: free
    uint64_t slotOrOffset = 0;   // editable layout: the slot after the record; packed: the data's offset
    uint32_t secondValue = 0;    // the delegate's values
    uint32_t firstValue = 0;
    uint32_t parent = 0;         // entry number of the enclosing folder, 0 for the root
    std::u16string name;         // the units before the first zero unit
    int64_t date = 0;            // seconds since 1970-01-01 00:00:00
    int64_t recordPosition = 0;
    int64_t dataOffset = 0;
};

/**
 * A folder tree of named files kept in one file: the embedded resources and the soundbanks.
 * The whole entry table is read when the archive opens; file data are read on demand, as a
 * whole or in place through the archive's paths and files (QFFileArchiveFilePath,
 * QFFileArchiveFile), which are the way to reach the content.
 *
 * The file is big-endian: a 20-byte header ("QFFA", header size, reserved word, layout flag,
 * count of entries) and 556-byte entry records. The packed layout (layout flag not 0) holds the
 * records one after the other and the data behind them; it is read-only. The editable layout
 * puts each record's data slot right behind it, appends new entries at the end and reuses
 * freed records and slots; writeCompactedToFilePath turns it into a packed copy.
 *
 * An archive is untrusted input: the count of entries, every record position, size, data offset
 * and parent number is checked against the file before anything is built on it, and a table
 * whose folders do not form a tree is refused. Refusals raise
 * "QFFileArchiveFormatNotSupportedException" (header, a record beyond the end) or
 * "QFFileArchiveIsCorruptedException" (a record that cannot be read or does not fit the file);
 * the archive then stays closed. Reading a file's data that cannot be read in full raises
 * "QFFileArchiveCannotReadArchiveException", storing data that cannot be written
 * "QFFileArchiveCannotWriteArchiveException"; a path that gives no file to open raises
 * "QFFileArchiveCannotOpenArchiveException". Exceptions carry their name alone.
 *
 * Ownership: `create...` and the paths answer autoreleased objects; the archive retains its
 * file and not its delegate. Thread: the paths and files of one archive may be used from
 * several threads, every operation holds the archive's recursive lock; opening happens before
 * the archive is shared. Archives are limited to 2^31 - 1 bytes.
 *
 *     QFFileArchive* bank = QFFileArchive::createWithFilePath(path); // null when refused
 *     QFFilePath* info = bank ? bank->getFilePathForPosixPath(QFSTR("/Info.plist")) : nullptr;
 *     QFData* data = info && info->isFile() ? QFData::createWithContentsOfFile(info) : nullptr;
 */
class QFFileArchive : public QFObject {
public:
    /** A new archive open for reading, or null when it cannot be opened or is refused. */
    static QFFileArchive* createWithFilePath(QFFilePath* filePath);

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    /** Closes the file. */
    void releaseObjects() override;

    /** Opens the file at the path for reading. The archive must be closed. */
    void openWithFilePath(QFFilePath* filePath);
    /** Reads over an open file (a memory file over the embedded bytes, say) whose first
     *  `length` bytes are the archive. The archive must be closed. */
    void openWithFile(QFFile* file, int64_t length);
    /** Opens the file at the path for editing, or makes a new empty archive there. A packed
     *  archive opens read-only. The archive must be closed and the path no folder. */
    void openForWritingWithFilePath(QFFilePath* filePath);
    /** Closes the file; the table stays in memory, and the paths answer as for a closed archive. */
    void close();
    /** Null while closed. */
    QFFilePath* getFilePath();
    QFFileArchiveFilePath* getRootPath();
    /** A path for a text that starts with "/"; it names an entry once one exists there. */
    QFFileArchiveFilePath* getFilePathForPosixPath(QFString* posixPath);
    /** Writes the current content as a packed archive to the path. A disk target is replaced
     *  only once the copy is complete. False on any failure. */
    bool writeCompactedToFilePath(QFFilePath* filePath);
    /** Not retained; null removes it. */
    void setDelegate(QFFileArchiveDelegate* delegate);
    QFFileArchiveDelegate* getDelegate();
    /** Opened for reading, or packed. */
    bool isReadOnly();

private:
    friend class QFFileArchiveFilePath;
    friend class QFFileArchiveFile;

    struct Header {
        uint32_t _headerSize = 0;
        uint32_t _reserved = 0;
        uint32_t _layout = 0;
        uint32_t _countOfEntries = 0;
    };

    // Opening
    /** Reads and checks the header and the table; on success takes the file, else raises and
     *  leaves everything as it was. */
    void _openReading(QFFile* file, int64_t length, bool readOnly);
    bool _isOpen() const { return _file != nullptr; }
    bool _readAt(int64_t position, void* bytes, int32_t length);
    bool _writeAt(int64_t position, const void* bytes, int32_t length);

    // The table
    /** The text's pieces between "/", empty pieces skipped. */
    static std::vector<std::u16string> _getPieces(QFString* posixPath);
    static QFString* _createString(const std::u16string& units);
    const QFFileArchiveEntry& _entry(uint32_t number) const { return _entries[number - 1]; }
    bool _isValidNumber(uint32_t number) const;
    bool _isInUse(uint32_t number) const;
    bool _isFile(uint32_t number) const;
    bool _isDirectory(uint32_t number) const;
    /** The entry of a file or folder named `name` directly in the folder; 0 when none. */
    uint32_t _findChild(uint32_t folder, const std::u16string& name) const;
    /** False when the text names no entry. */
    bool _resolve(QFString* posixPath, uint32_t* number);
    QFString* _getPosixPathForEntry(uint32_t number);
    QFString* _getNameOfEntry(uint32_t number);
    std::vector<uint32_t> _getChildren(uint32_t folder) const;
    uint32_t _findFileWithNameAndType(uint32_t folder, QFString* name, QFString* type);
    int64_t _getFileLength(uint32_t number) const;
    /** The whole file, through the delegate when there is one; autoreleased. */
    QFData* _readFileData(uint32_t fileNumber);

    // Editing (editable layout)
    bool _writeRecord(QFFileArchiveEntry* entry);
    bool _writeCount(uint32_t count);
    bool _freeOnDisk(uint32_t number);
    /** Makes every missing folder of the text; false (logged) when a piece is a file, a name is
     *  too long or a record cannot be written. */
    bool _createDirectoryPath(QFString* posixPath, uint32_t* number);
    /** Stores the data as a new file at the text's place; 0 after a logged refusal, raises when
     *  the archive cannot be written. */
    uint32_t _addFile(QFString* posixPath, QFData* data);
    /** The entry that holds the file now, which may have moved to another record; 0 after a
     *  logged refusal. Raises when the archive cannot be written. */
    uint32_t _replaceFileData(uint32_t number, QFData* data);
    bool _deleteFile(uint32_t number);
    bool _deleteDirectory(uint32_t number);
    /** The in-use entries of each folder, in table order; index 0 is the root. */
    std::vector<std::vector<uint32_t>> _getChildrenOfAllFolders() const;
    bool _hasRoomFor(int64_t bytes) const;
    /** The data as they are to be stored, with the delegate's two values. */
    QFData* _encode(QFData* data, const std::u16string& name, uint32_t* firstValue, uint32_t* secondValue);

    QFFile* _file = nullptr;
    QFFileArchiveDelegate* _delegate = nullptr;
    Header _header;
    std::vector<QFFileArchiveEntry> _entries;
    int64_t _archiveLength = 0;
    // Grows whenever an entry is freed, reused or added and at every opening, so a path that
    // resolved earlier knows to look again.
    uint64_t _tableVersion = 0;
    QFLock* _lock = nullptr;
    bool _readOnly = true;
};
