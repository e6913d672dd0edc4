#pragma once

#include "QFAudio/SoundFiles/QFSoundFileAIFFHeader.h"
#include "QFAudio/SoundFiles/QFSoundFileReader.h"

class QFFile;

/**
 * Reads AIFF and AIFC files (file format 3): 8-, 16-, 24- and 32-bit integers big-endian, AIFC
 * little-endian integers ("sowt", "23ni") and 32-bit float ("fl32"), at 11000 to 192000 Hz.
 * QFSoundFileAIFFHeader reads the header and its chunks.
 *
 * Ownership: retains its file until close or release. Thread: one at a time.
 */
class QFSoundFileAIFFReader : public QFSoundFileReader {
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
    void readSamples(float* const* channels, int32_t start, int32_t count) override;

private:
    QFFile* _file = nullptr;
    QFSoundFileAIFFHeader _header;
    QFDictionary* _chunkDictionary = nullptr;
};
