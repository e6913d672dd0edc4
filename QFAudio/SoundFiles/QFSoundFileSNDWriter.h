#pragma once

#include "QFAudio/SoundFiles/QFSoundFileWriter.h"

#include <cstdint>

class QFFile;

/**
 * Writes NeXT/Sun files (file format 1): the 28-byte header, then interleaved big-endian
 * samples of 8-bit, 16-, 24- or 32-bit linear or 32-bit float data, each with its own
 * encoding. `close` puts the data size into the header. The chunks are not used.
 *
 * Raises "QFSoundFileFormatNotSupportedException" for another sample format, channel count or
 * a rate that is no positive int32; "QFSoundFileCannotOpenFileException" when the file cannot
 * be made; "QFSoundFileCannotWriteFileException" for a failed write, the data size of `close`
 * included (the file is closed first). Released while open, it closes itself and logs a failure.
 *
 * Ownership: retains its file while open. Thread: one at a time.
 */
class QFSoundFileSNDWriter : public QFSoundFileWriter {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    void open(QFFilePath* filePath, int32_t fileFormat, int32_t channelFormat, double sampleRate, int32_t sampleFormat,
              QFDictionary* chunks) override;
    void close() override;
    void writeSamples(const float* const* channels, int32_t frames) override;

private:
    QFFile* _file = nullptr;
    int32_t _framesWritten = 0;
    int32_t _encoding = 0;
    int32_t _channels = 0;
    int32_t _sampleRate = 0;
    int32_t _dataSampleFormat = 0;
    int64_t _dataBytes = 0;
};
