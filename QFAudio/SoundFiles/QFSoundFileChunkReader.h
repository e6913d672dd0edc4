#pragma once

#include <cstdint>

class QFData;
class QFDictionary;
class QFFile;
class QFString;

/** A chunk id: four characters, not zero-terminated. */
struct QFSoundFileChunkID {
    char bytes[4];

    bool is(const char* id) const;
};

/**
 * Reads the values of a chunked sound file (WAVE, AIFF) in the file's byte order. The first
 * read that cannot get all its bytes raises "QFSoundFileCannotReadFileException" (or the
 * exception named at construction); from then on the reader is failed and every read answers
 * zeros, so a parser that goes on after a raise that returned (no handler frame) reads nothing
 * more of value and stops at its next check of failed().
 *
 * Plain helper on the stack of one parse; the file is not retained. Thread: the parser's.
 */
class QFSoundFileChunkReader {
public:
    explicit QFSoundFileChunkReader(QFFile* file);

    QFFile* getFile() const { return _file; }
    bool failed() const { return _failed; }
    /** Raises the exception with the reason and marks the reader failed. */
    void fail(const char* exceptionName, const char* reason);

    int8_t readByte();
    int16_t readShort();
    int32_t readInt();
    int64_t readSInt64();
    /** Exactly `length` bytes into `bytes`; zeros after a failure. */
    void readBytes(void* bytes, int32_t length);
    /** Exactly `length` bytes as new autoreleased data; null after a failure. */
    QFData* readData(int32_t length);
    /** A fixed-length field as an ASCII text up to its first zero byte; autoreleased. */
    QFString* readText(int32_t length);

    int64_t getPosition();
    /** Positions past the largest file position stop at it; the next read fails. */
    void setPosition(int64_t position);

    /** The "regn" chunk's content as the "regionList" dictionary (autoreleased, "regions" when
     *  there are any); a region count the chunk cannot hold, or a name longer than its 31-byte
     *  field, fails the reader with "QFSoundFileCannotReadFileException". */
    QFDictionary* readRegions(int32_t chunkSize);

private:
    QFFile* _file;
    bool _failed = false;
};

/** The "regn" content made from a "regionList" dictionary, in the file's byte order; null when
 *  there is no dictionary. A missing stop frame is `frames`; names are cut at 31 characters. */
QFData* QFSoundFileCreateRegionData(QFDictionary* regionList, int32_t frames, bool bigEndian);
