#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFDictionary;
class QFFilePath;

/**
 * Writes float channel buffers into a file of one format, interleaved in the file's sample
 * format. A format has its subclass; QFSoundFileWriterCreate picks it by file-format code.
 * Every operation of this base raises "QFNotImplementedException".
 *
 * `open` creates the file and writes a header with placeholder sizes ("QFSoundFileCannotOpenFileException"
 * when the file cannot be made); `writeSamples` converts and appends frames
 * ("QFSoundFileCannotWriteFileException"); `close` writes the final sizes and the extra chunks.
 * A subclass released while still open closes itself, so its header is always completed.
 *
 * Thread: one thread at a time.
 *
 *     QFSoundFileWriter* writer = QFSoundFileWriterCreate(path, 2, QFAudioStereo, 44100.0, 64, nullptr);
 *     const float* channels[2] = { left, right };
 *     writer->writeSamples(channels, frames);
 *     writer->close();
 */
class QFSoundFileWriter : public QFObject {
public:
    QFClassDescription* getClassDescription() override;

    /** `chunks` is the sound file's properties dictionary (its "chunks" entries are written), or null. */
    virtual void open(QFFilePath* filePath, int32_t fileFormat, int32_t channelFormat, double sampleRate, int32_t sampleFormat,
        QFDictionary* chunks);
    virtual void close();
    /** One buffer of `frames` floats per channel of the channel format. */
    virtual void writeSamples(const float* const* channels, int32_t frames);
};

/**
 * A new writer of the file format (autoreleased), opened with the arguments. Raises
 * "QFSoundFileFormatNotSupportedException" for a format without a writer; the writer's own
 * exceptions of `open` pass on.
 */
QFSoundFileWriter* QFSoundFileWriterCreate(QFFilePath* filePath, int32_t fileFormat, int32_t channelFormat, double sampleRate,
    int32_t sampleFormat, QFDictionary* chunks);
