#pragma once

#include "Platform/Files/QFPlatformFile.h"
#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFData;
class QFFilePath;

/**
 * An open file: a system file handle, or a byte buffer (QFData) in memory that is read and
 * written like a file. Raw byte reads and writes, positioning, and typed values that are
 * byte-swapped by default, so the framework's binary files are big-endian.
 *
 * A memory file keeps its buffer locked while it is open; the buffer's length is the file's
 * capacity, grown in whole 16 KiB steps, and the bytes written or loaded are the file's
 * length, to which close and flush cut the buffer. After close the buffer stays attached, so
 * its owner can take the bytes.
 *
 * Ownership: the file retains its path and its buffer; `create...` answers autoreleased
 * files. Thread: no lock; one thread at a time per file. Opening a disk file that cannot be
 * opened logs the system error and raises "QFFileException" with "Cannot open <name>."; the
 * creators answer null instead. Read, write and positioning failures answer false or 0 and
 * are logged with the system error; a read never goes past the end of the file or buffer.
 * Broken preconditions raise "QFAssertionException".
 *
 *     QFFile* file = QFFile::createForWritingAtPath(path); // autoreleased, null on failure
 *     if (file && file->writeInt(kMagic) && file->writeData(body))
 *         file->close();
 */
class QFFile : public QFObject {
public:
    static QFFile* createForReadingAtPath(QFFilePath* filePath);
    static QFFile* createForWritingAtPath(QFFilePath* filePath);
    static QFFile* createForAppendingAtPath(QFFilePath* filePath);
    /** The block size the sound-file readers and the file cache work in. */
    static int32_t getPreferredBlockSize();
    static int32_t getPreferredBufferSize();

    QFClassDescription* getClassDescription() override;
    /** Closes the file as close does. */
    void releaseObjects() override;

    // Opening a disk file closes what the file had open before, once the new one is open.
    /** The file must exist. */
    void openForReading(QFFilePath* filePath);
    /** Created or truncated. */
    void openForWriting(QFFilePath* filePath);
    /** Created when missing; positioned at the end. */
    void openForAppending(QFFilePath* filePath);

    // Opening a memory file closes what the file had open before.
    void openDataForReading(QFData* data);
    /** Writes from the start; the buffer's old bytes are no longer part of the file. */
    void openDataForWriting(QFData* data);
    void openDataForAppending(QFData* data);

    /** Memory files: the buffer is cut to the file's length and stays attached. False when the
     *  system reports a failure to close. */
    virtual bool close();
    virtual QFFilePath* getFilePath();
    /** `length` gives the count wanted and receives the count read. A memory file answers true
     *  for a shortened count when at least one byte was left; a disk file only when all came. */
    virtual bool readBytes(void* bytes, int32_t* length);
    /** True only when all bytes were written. Writing past a memory file's end fills the gap with
     *  zeros; a memory file also takes bytes of its own buffer. */
    virtual bool writeBytes(const void* bytes, int32_t length);
    /** Memory files: the buffer is cut to the file's length (a closed one leaves it alone).
     *  False when the system fails. */
    virtual bool flush();
    virtual int32_t getPosition();
    /** Moves to the end and answers the new position. */
    virtual int32_t seekToEnd();
    /** A memory file accepts a position beyond its end. */
    virtual void setPosition(int32_t offset);
    /** The invalid handle for a memory file or a closed file. */
    virtual QFPlatformFileHandle getHandle();

    void setSwapsBytes(bool swapsBytes);
    bool isSwappingBytes();

    // Typed values: one raw read or write each, byte-swapped while the swap flag is on. A read
    // that cannot get all the value's bytes answers false and leaves the value untouched.
    bool readInt(int32_t* i);
    bool writeInt(int32_t i);
    bool readShort(int16_t* s);
    bool writeShort(int16_t s);
    bool readFloat(float* f);
    bool writeFloat(float f);
    bool readDouble(double* f);
    bool writeDouble(double f);
    bool readSInt64(int64_t* s);
    bool writeSInt64(int64_t s);
    bool readChar(char* c);
    bool writeChar(char c);

    /** A new autoreleased buffer with up to `length` bytes read from the position: empty for 0
     *  without touching the file; null when the read fails (for a disk file also when fewer
     *  bytes are left). */
    QFData* readDataOfLength(int32_t length);
    /** The bytes from the position to the end. */
    QFData* readDataToEnd();
    /** The buffer of an open memory file stands for the file's bytes. */
    bool writeData(QFData* data);

protected:
    /** The bytes left after the position; -1 when the file cannot tell (a closed file). Files
     *  that read elsewhere (inside an archive) answer for themselves. */
    virtual int64_t _getBytesLeft();
    /** Takes over a disk file already open (for reading and writing, say), closing what the
     *  file had open before; the file closes the handle from then on. */
    void _adoptHandle(QFPlatformFileHandle handle, QFFilePath* filePath);

private:
    /** False, with the file unchanged, when the raise returns. */
    bool _open(QFFilePath* filePath, int32_t mode);
    void _openData(QFData* data, int32_t position, int32_t length);
    bool _hasHandle() const;
    bool _isMemoryOpen() const;
    /** The system position, or -1 after logging the failure. */
    int64_t _getSystemPosition();
    int64_t _seekSystem(int64_t offset, QFPlatformSeekOrigin origin);
    /** Whether the bytes lie in the memory file's buffer. */
    bool _isInsideData(const void* bytes);
    /** Grows the buffer in whole steps so that `end` bytes fit. */
    bool _ensureCapacity(int64_t end);
    template <class T>
    bool _readValue(T* value, void (*swap)(void*));
    template <class T>
    bool _writeValue(T value, void (*swap)(void*));

    QFData* _data = nullptr;
    QFPlatformFileHandle _handle = QFPlatformInvalidFileHandle;
    bool _swapsBytes = true;
    bool _dataLocked = false; // a memory file is open
    QFFilePath* _filePath = nullptr;
    int32_t _position = 0;
    int32_t _length = 0;
};
