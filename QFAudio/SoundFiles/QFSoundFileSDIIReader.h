#pragma once

#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFAudio/SoundFiles/QFSoundFileWriter.h"

class QFFile;

/**
 * Sound Designer II (file format 4) takes part in the reader factory and refuses every file:
 * `open` opens the file and raises "QFSoundFileFormatNotSupportedException" (or
 * "QFSoundFileCannotReadFileException" when the file cannot be opened). No Sound Designer II
 * data is ever read.
 *
 * Ownership: keeps the file it opened until released. Thread: one at a time.
 */
class QFSoundFileSDIIReader : public QFSoundFileReader {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    void open(QFFilePath* filePath) override;
    void close() override;
    int32_t getFileFormat() override;
    QFDictionary* getChunks() override;

private:
    QFFile* _file = nullptr;
    QFDictionary* _chunkDictionary = nullptr;
};

/**
 * Sound Designer II (file format 4) takes part in the writer factory and refuses every
 * request with "QFSoundFileFormatNotSupportedException"; it never makes a file.
 */
class QFSoundFileSDIIWriter : public QFSoundFileWriter {
public:
    QFClassDescription* getClassDescription() override;
    void open(QFFilePath* filePath, int32_t fileFormat, int32_t channelFormat, double sampleRate, int32_t sampleFormat,
              QFDictionary* chunks) override;
    void close() override;
    void writeSamples(const float* const* channels, int32_t frames) override;
};
