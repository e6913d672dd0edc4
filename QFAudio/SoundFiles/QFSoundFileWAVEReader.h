#pragma once

#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFAudio/SoundFiles/QFSoundFileWAVEHeader.h"

#include <cstdint>
#include <vector>

class QFFile;

/**
 * Reads RIFF WAVE files (file format 2): integer PCM of 8, 16, 24 and 32 bits, 32-bit float,
 * IMA ADPCM and Microsoft ADPCM. The header and its chunks are read by QFSoundFileWAVEHeader;
 * the chunk dictionary holds "chunks" and "privateChunks" as it found them.
 *
 * ADPCM is decoded a block at a time; its values become floats as s / 32767 above zero and
 * s / 32768 below. A block that cannot be read whole, or whose predictor lies past the
 * coefficient table, raises "QFSoundFileCannotReadFileException".
 *
 * Ownership: retains its file until close or release. Thread: one at a time.
 */
class QFSoundFileWAVEReader : public QFSoundFileReader {
public:
    QFClassDescription* getClassDescription() override;
    /** An 8192-byte read buffer and an empty chunk dictionary. */
    void initObject() override;
    void releaseObjects() override;

    void open(QFFilePath* filePath) override;
    void close() override;
    int32_t getFileFormat() override;
    int32_t getSampleFormat() override;
    int32_t getChannelFormat() override;
    double getSampleRate() override;
    int32_t getSampleCount() override;
    QFDictionary* getChunks() override;
    /** Also stores, for PCM and float files, "Tirandel1WaveSampleCount": the sample count less
     *  the header's bytes counted as frames, the length older melody definitions recorded. */
    void storeChunksInDictionary(QFDictionary* dictionary) override;
    void readSamples(float* const* channels, int32_t start, int32_t count) override;

    const QFSoundFileWAVEHeader& getHeader() const { return _header; }

private:
    void _readBlocks(float* const* channels, int32_t start, int32_t count);

    QFFile* _file = nullptr;
    QFSoundFileWAVEHeader _header;
    QFDictionary* _chunkDictionary = nullptr;
    std::vector<uint8_t> _block;       // one ADPCM block as read
    std::vector<int16_t> _blockFrames; // its frames, interleaved
};
