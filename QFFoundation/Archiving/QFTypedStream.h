#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFData;
class QFFile;
class QFString;

/**
 * A sequence of self-describing values: one tag byte, then the payload, multi-byte payloads
 * big-endian. 'i' a 32-bit integer, 'f' a float, 'd' a double, 'c' one byte, '*' a text of
 * Windows-1252 bytes and 'b' a block of bytes, both behind their length as an 'i' value. The
 * stream works on a growable data buffer in memory or through an open file; the bytes are the
 * same. There is no header: what a sequence means is its writer's business.
 *
 * A data-mode stream keeps its buffer locked while it lives and grows it by at least 1024 bytes
 * at a time, and at least to twice its length, so writing stays linear in the bytes written;
 * finishWriting cuts it to the bytes written. A file-mode stream writes and reads at
 * the file's position and never closes the file.
 *
 * Reads check every length against the bytes that are left before they allocate or copy, and
 * fail (false) at a wrong tag or a value the stream does not hold whole; callers stop reading
 * at the first failure, since the position is then unspecified. Writes fail only when the file
 * fails or the buffer would pass 2 GB. A stream without buffer or file, a null out argument,
 * a null string, a negative length or missing bytes raise "QFAssertionException".
 *
 * Ownership: retains its buffer and its file. Thread: one, no lock.
 *
 *     QFTypedStream* stream = QFNew<QFTypedStream>()->initForWritingWithData(nullptr);
 *     stream->writeInt(1);
 *     stream->finishWriting(); // the buffer now holds 69 00 00 00 01
 */
class QFTypedStream : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    /** Unlocks and releases the buffer, releases the file (which stays open). */
    void releaseObjects() override;

    /** The buffer (a new one for null) gets the length 1024 and is written from its start. */
    QFTypedStream* initForWritingWithData(QFData* data);
    /** Writes from offset 0 of the file; null for a null file. */
    QFTypedStream* initForWritingWithFile(QFFile* file);
    QFTypedStream* initForReadingWithData(QFData* data);
    /** Reads from the file's current offset; null for a null file. */
    QFTypedStream* initForReadingWithFile(QFFile* file);
    /** Data mode: cuts the buffer to the bytes written. */
    void finishWriting();

    bool writeInt(int32_t value);
    bool writeFloat(float value);
    bool writeDouble(double value);
    bool writeChar(char value);
    /** The string's 8-bit (Windows-1252) form, one byte per character. */
    bool writeString(QFString* string);
    bool writeBytes(const void* bytes, int32_t length);

    bool readInt(int32_t* value);
    bool readFloat(float* value);
    bool readDouble(double* value);
    bool readChar(char* value);
    /** Replaces the content of the mutable string with the stored text. */
    bool readString(QFString* string);
    /** Succeeds only when the stored block has exactly this length. */
    bool readBytes(void* bytes, int32_t length);
    /** A new block from QFAllocateMemory (the caller frees it; a stored empty block gives a block,
     *  not null) and its length; null with the length -1 on failure. */
    void* readBytesWithLength(int32_t* length);

    /** The offset of the next value in the buffer (data mode). */
    int32_t getPosition() const { return _position; }
    /** Moves to an offset of the buffer (data mode); the chunk files place streams inside them. */
    void setPosition(int32_t position);
    /** Bytes between the position and the end: the buffer's, or the file's. */
    int64_t getRemainingLength();
    QFData* getData() { return _data; }

private:
    bool _hasTarget();
    /** Data mode: grows the buffer so that `size` bytes fit behind the position with room to spare. */
    bool _reserve(int64_t size, int64_t slack);
    unsigned char* _bytes();
    /** Data mode: the tag byte at the position, when `size` bytes remain; else 0. */
    char _peekTag(int64_t size);
    bool _writeTagged(char tag, const void* payload, int32_t size);
    // The tag, the length as a tagged int, then the bytes: texts and byte blocks.
    bool _writeCounted(char tag, const void* bytes, int32_t length);
    bool _readTagged(char tag, void* payload, int32_t size, const char* name);
    /** The length of a '*' or 'b' value, after its tag; checked against what remains. */
    bool _readBlockLength(char tag, int32_t* length);
    bool _readBlockBytes(void* bytes, int32_t length);

    int32_t _position = 0;
    QFData* _data = nullptr;
    QFFile* _file = nullptr;
};
