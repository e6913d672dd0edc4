#pragma once

#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFAudio/SoundFiles/QFSoundFileSNDHeader.h"

class QFFile;

/**
 * Reads NeXT/Sun files (file format 1) of 8, 16, 24 and 32-bit linear and 32-bit float samples,
 * big-endian: all that the NeXT/Sun writer makes. The header is read by QFSoundFileSNDHeader.
 * The format has no chunks.
 *
 * Ownership: retains its file until close or release. Thread: one at a time.
 */
class QFSoundFileSNDReader : public QFSoundFileReader {
public:
    QFClassDescription* getClassDescription() override;
    /** A read buffer of the file layer's preferred size. */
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
    QFSoundFileSNDHeader _header;
};
