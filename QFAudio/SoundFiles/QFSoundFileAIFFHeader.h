#pragma once

#include <cstdint>

class QFDictionary;
class QFFile;

/** The 80-bit extended sample rate of AIFF files. */
inline constexpr int32_t kQFExtendedLength = 10;

/** The integer part of an extended rate the system accepts: positive, first byte 0x40, second at
 *  most 28 (2 to 2^30). False for any other. */
bool QFSoundFileExtendedToRate(const uint8_t (&extended)[kQFExtendedLength], int32_t* rate);
/** A whole rate from 2 to 2^30 - 1 as an extended number; false, with zeros, for others. */
bool QFSoundFileRateToExtended(int32_t rate, uint8_t (&extended)[kQFExtendedLength]);

/**
 * What an AIFF or AIFC file's header says: its "COMM" fields, where its samples lie, and its
 * chunks, read from a file opened for reading by `read` (big-endian).
 *
 * Texts, MIDI data, the application chunk, markers, comments, regions and the instrument and
 * Apple Loop chunks go into `chunks`; every other chunk with content into `privateChunks` under
 * its id. A sound data chunk shorter than the frames announced shortens them with a log line.
 * The chunks are walked by QFSoundFileChunkWalker, as WAVE chunks are.
 *
 * Refused with "QFSoundFileFormatNotSupportedException": what is not AIFF or AIFC, no or more
 * than 255 channels, a negative frame count, bits other than 8, 16, 24 and 32, a rate outside
 * 11000 to 192000 Hz, an unknown compression. With "QFSoundFileCannotReadFileException": a
 * short read, a file without "COMM" or "SSND", a sound data offset outside the file, a comment
 * of negative length. False when such a raise returns (no handler frame).
 *
 * A plain record of one reader; the dictionaries are autoreleased.
 */
struct QFSoundFileAIFFHeader {
    int16_t channels = 0;
    int32_t frames = 0;
    int16_t bitsPerSample = 0;
    uint8_t sampleRate[kQFExtendedLength] {};
    int32_t dataOffset = 0;
    bool isFloat = false;
    bool isLittleEndian = false;
    /** Autoreleased; null when empty. */
    QFDictionary* chunks = nullptr;
    QFDictionary* privateChunks = nullptr;

    /** `name` appears in the log lines (the path's POSIX form). */
    bool read(QFFile* file, const char* name);

    int32_t getSampleFormat() const;
    /** The integer part of the rate. */
    int32_t getSampleRate() const;
};
