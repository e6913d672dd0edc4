#pragma once

#include "QFAudio/SoundFiles/QFSoundFileWriter.h"

#include <cstdint>

class QFFile;

/**
 * Writes RIFF WAVE files (file format 2): integer PCM (8-bit unsigned, 16, 24 and 32 bits) and
 * 32-bit float, behind a 44-byte header whose sizes `close` completes. With a properties
 * dictionary, `close` appends the extra chunks of its "chunks" entry after the samples (and a
 * pad byte after odd sample data): every chunk object, then "regn", "smpl", "bext", "cue " and
 * the "adtl" list made from their dictionaries.
 *
 * Raises "QFSoundFileFormatNotSupportedException" for another sample format, channel count or
 * a rate that is no positive int32; "QFSoundFileCannotOpenFileException" when the file cannot
 * be made; "QFSoundFileCannotWriteFileException" for any failed write, including the sizes and
 * chunks of `close` (the file is closed first). Released while open, it closes itself and logs
 * a failure instead of raising.
 *
 * Ownership: retains its file while open and the properties dictionary. Thread: one at a time.
 */
class QFSoundFileWAVEWriter : public QFSoundFileWriter {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    void open(QFFilePath* filePath, int32_t fileFormat, int32_t channelFormat, double sampleRate, int32_t sampleFormat,
              QFDictionary* chunks) override;
    void close() override;
    void writeSamples(const float* const* channels, int32_t frames) override;

private:
    /** The bytes of the extra chunks written at the file's position. */
    int32_t _writeExtraChunks(QFFile* file, QFDictionary* properties);

    QFFile* _file = nullptr;
    int16_t _channels = 0;
    int16_t _bitsPerSample = 0;
    int16_t _formatTag = 0;
    int32_t _bytesPerSample = 0;
    int32_t _sampleRate = 0;
    int32_t _framesWritten = 0;
    QFDictionary* _chunks = nullptr;
    int32_t _dataSampleFormat = 0;
    int64_t _dataBytes = 0;
};
