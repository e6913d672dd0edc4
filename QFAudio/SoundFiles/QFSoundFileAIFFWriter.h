#pragma once

#include "QFAudio/SoundFiles/QFSoundFileWriter.h"

#include <cstdint>

class QFFile;

/**
 * Writes AIFF files (file format 3) for integer samples (8-bit signed, 16, 24 and 32 bits) and
 * AIFC files with "fl32" for 32-bit float, big-endian, behind a header whose frame count and
 * sizes `close` completes. With a properties dictionary, `close` appends every chunk object of
 * its "chunks" entry and a "regn" chunk made from its "regionList", after a pad byte when the
 * sample data is odd.
 *
 * Raises "QFSoundFileFormatNotSupportedException" for another sample format, channel count or
 * a rate outside 2 to 2^30 - 1 Hz; "QFSoundFileCannotOpenFileException" when the file cannot be
 * made; "QFSoundFileCannotWriteFileException" for any failed write, including those of `close`
 * (the file is closed first). Released while open, it closes itself and logs a failure.
 *
 * Ownership: retains its file while open and the properties dictionary. Thread: one at a time.
 */
class QFSoundFileAIFFWriter : public QFSoundFileWriter {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    void open(QFFilePath* filePath, int32_t fileFormat, int32_t channelFormat, double sampleRate, int32_t sampleFormat,
              QFDictionary* chunks) override;
    void close() override;
    void writeSamples(const float* const* channels, int32_t frames) override;

private:
    int32_t _writeExtraChunks(QFFile* file);

    QFFile* _file = nullptr;
    int16_t _channels = 0;
    int32_t _framesWritten = 0;
    int32_t _dataSampleFormat = 0;
    QFDictionary* _chunks = nullptr;
    int64_t _dataBytes = 0;
};
