#pragma once

#include "QFFoundation/Files/QFFile.h"

#include <cstdint>

class QFData;
class QFFileArchiveFilePath;

/**
 * A file inside a QFFileArchive, made by its QFFileArchiveFilePath. It either reads an entry in
 * place through the archive's own file (a read-only archive), or is a memory file over a copy
 * of the entry's data or over new bytes, which closing stores into the archive: as a new file
 * where the path named nothing, else in place of the entry's data.
 *
 * Reading in place never moves the archive file's position as others see it: each read saves
 * and restores it under the archive's lock. A read never reaches beyond the entry's data.
 *
 * Ownership: autoreleased from the path's creators; the file retains its path and, reading in
 * place, the archive's file. Thread: one thread at a time per file; files of one archive may be
 * used from several threads. Closing raises "QFFileArchiveCannotWriteArchiveException" when the
 * archive cannot be written; a file released without close stores nothing.
 */
class QFFileArchiveFile : public QFFile {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Stores written bytes into the archive, once; false when the archive refused them. */
    bool close() override;
    QFFilePath* getFilePath() override;
    bool readBytes(void* bytes, int32_t* length) override;
    bool flush() override;
    int32_t getPosition() override;
    int32_t seekToEnd() override;
    /** Reading in place accepts a position beyond the entry's end; the next read gives nothing. */
    void setPosition(int32_t offset) override;

protected:
    int64_t _getBytesLeft() override;

private:
    friend class QFFileArchiveFilePath;

    static QFFileArchiveFile* _createForReadingInPlace(QFFileArchiveFilePath* path, QFFile* archiveFile, int64_t dataOffset, int64_t length);
    static QFFileArchiveFile* _createForMemory(QFFileArchiveFilePath* path, QFData* data, bool appending, bool storesOnClose);
    bool _readsInPlace() const { return _readingFile != nullptr; }

    bool _storesOnClose = false;
    QFFileArchiveFilePath* _fileArchiveFilePath = nullptr;
    QFFile* _readingFile = nullptr;
    QFData* _buffer = nullptr;   // the memory file's bytes
    // Reading in place: where the entry's data lie in the archive, and the position within them.
    int64_t _entryOffset = 0;
    int64_t _entryLength = 0;
    int64_t _readPosition = 0;
};
