#pragma once

#include "QFAudio/SoundFiles/QFSoundFileADPCM.h"

#include <cstdint>

class QFDictionary;
class QFFile;
class QFList;

/** WAVE format tags the reader accepts. */
enum QFSoundFileWAVEFormatTag : int16_t {
    QFSoundFileWAVEPCM = 1,
    QFSoundFileWAVEMicrosoftADPCM = 2,
    QFSoundFileWAVEFloat = 3,
    QFSoundFileWAVEIMAADPCM = 17,
};

/**
 * What a RIFF WAVE file's header says: its "fmt " fields, where its samples lie, and its
 * metadata chunks, read from a file opened for reading (little-endian) by `read`.
 *
 * The chunks the system knows become dictionaries and chunk objects in `chunks` ("cuePoints",
 * "dataList", "sample", "regionList", "Broadcast Audio Extension" and the chunk keys of "inst"
 * and "acid"); every other chunk's id and content go, in file order, into `privateChunks`. A data
 * chunk longer than the file is cut with a log line. The chunks are walked by
 * QFSoundFileChunkWalker: pad bytes are skipped, and a header one byte off (a missing pad byte)
 * is found again.
 *
 * Every header value is checked before use: no channels, more than 255, PCM of other sizes than
 * 8, 16, 24 and 32 bits, float of other than 32 bits, no block align for block formats and ADPCM
 * blocks that cannot hold their frames are refused.
 *
 * A plain record of one reader; the dictionaries are autoreleased, so a reader retains what it
 * keeps. `read` raises "QFSoundFileFormatNotSupportedException" for what is not a WAVE file of
 * a readable kind and "QFSoundFileCannotReadFileException" for damage it cannot read past;
 * false when such a raise returns (no handler frame).
 */
struct QFSoundFileWAVEHeader {
    int16_t blockAlign = 0;
    int16_t channels = 0;
    int16_t bitsPerSample = 0;
    int16_t formatTag = 0;
    /** PCM and float only; 0 for ADPCM. */
    int32_t bytesPerSample = 0;
    int32_t sampleRate = 0;
    int32_t sampleCount = 0;
    int32_t averageBytesPerSecond = 0;
    int32_t dataOffset = 0;
    int32_t dataSize = 0;
    QFMicrosoftADPCMFormat microsoftADPCM;
    int32_t imaSamplesPerBlock = 0;
    int32_t imaBlockSize = 0;
    /** Autoreleased; null when the file has none. */
    QFDictionary* chunks = nullptr;
    QFList* privateChunks = nullptr;

    /** `name` appears in the log lines (the path's POSIX form). */
    bool read(QFFile* file, const char* name);

    /** The sample-format code of the data (9999 for one nothing converts, which `read` refuses). */
    int32_t getSampleFormat() const;
    bool isBlockFormat() const;
    /** Frames per block and bytes per block of a block format. */
    int32_t getFramesPerBlock() const;
    int32_t getBlockSize() const;
};
