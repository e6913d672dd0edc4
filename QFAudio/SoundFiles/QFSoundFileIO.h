#pragma once

#include <cstdint>

class QFDictionary;
class QFFile;
class QFFilePath;

// What the format readers and writers share: opening and creating their files, the header
// values every format stores the same way, and converting float frames into the file.

/** The path's file opened for reading, retained for the caller; raises
 *  "QFSoundFileCannotReadFileException" (null when the raise returns) when it cannot be opened. */
QFFile* QFSoundFileOpenForReading(QFFilePath* filePath, bool bigEndian);
/** The path's file created for writing, retained for the caller; raises
 *  "QFSoundFileCannotOpenFileException" (null when the raise returns). */
QFFile* QFSoundFileCreateForWriting(QFFilePath* filePath, bool bigEndian);
/** The path's POSIX form for log lines; an empty text without one. */
const char* QFSoundFileLogName(QFFilePath* filePath);

/** Raises "QFSoundFileCannotWriteFileException" naming what failed. */
void QFSoundFileRaiseWriteFailure(const char* what);
/** Raises "QFSoundFileFormatNotSupportedException" naming what is refused. */
void QFSoundFileRaiseNotSupported(const char* what);

/** The channel format of n channels: 1 mono, 2 stereo, else n separate channels. */
int32_t QFSoundFileChannelFormatForCount(int32_t channels);
/** The channel count of a channel format a writer accepts (1 to 255); 0 for others. */
int32_t QFSoundFileWritableChannelCount(int32_t channelFormat);
/** The integer part of a rate that files store as a positive int32; 0 for others (not finite,
 *  below 1 Hz, past the int32 range). */
int32_t QFSoundFileIntegerRate(double sampleRate);

/**
 * Converts the frames of every channel into the data sample format, interleaved, and appends
 * them at the file's position; `dataBytes` counts the bytes the file holds so far and must stay
 * within the int32 offsets of the formats. Raises "QFSoundFileCannotWriteFileException" for a
 * failed write or a file that would outgrow them.
 */
void QFSoundFileWriteFrames(QFFile* file, const float* const* channels, int32_t frames, int32_t channelCount, int32_t dataSampleFormat,
                            int64_t* dataBytes);

/** Writes a chunk header, or a form header before its type: the id and the size in the file's
 *  byte order. False when a write fails. */
bool QFSoundFileWriteChunkHeader(QFFile* file, const char* chunkID, int32_t size);
/** Writes one chunk (id, size in the file's byte order, content, a zero pad byte after odd
 *  content) and answers its bytes; raises "QFSoundFileCannotWriteFileException" on failure. */
int32_t QFSoundFileWriteChunk(QFFile* file, const char* chunkID, const void* bytes, int32_t length);
/** Writes a zero pad byte when the file position is odd, so that the next chunk starts on an
 *  even one; answers the bytes written. Raises "QFSoundFileCannotWriteFileException" on failure. */
int32_t QFSoundFileWritePadByte(QFFile* file);
/** Lets every chunk object among the values of `chunks` (in key order) write itself for the
 *  file format; answers the bytes written. A failed write raises as the chunk does. */
int32_t QFSoundFileWriteChunkObjects(QFFile* file, QFDictionary* chunks, int32_t fileFormat);
/** Writes the "regn" chunk made from a "regionList" dictionary, in the file's byte order (a
 *  missing stop frame being `frames`), and answers its bytes; nothing without a dictionary.
 *  Raises as QFSoundFileWriteChunk does. */
int32_t QFSoundFileWriteRegionChunk(QFFile* file, QFDictionary* regionList, int32_t frames);
/** Writes a 32-bit value at the offset of a header written before; false when a seek or write
 *  fails. The file position is left after the value. */
bool QFSoundFileWriteIntAt(QFFile* file, int32_t offset, int32_t value);
