#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFDictionary;
class QFFile;
class QFFilePath;

/**
 * Reads the samples of one sound-file format as floats, one buffer per channel. A format has
 * its subclass (WAVE, AIFF and AIFC, NeXT/Sun, Sound Designer II); the factory
 * QFSoundFileReaderCreateForPath finds the one that accepts a file. Every operation of this
 * base raises "QFNotImplementedException".
 *
 * `open` reads and checks the header and raises "QFSoundFileFormatNotSupportedException" when
 * the file is not of the reader's format, so the factory tries the next one; any other
 * failure is the reader's own (for example "QFSoundFileCannotReadFileException") and ends the
 * search. A reader reports 1 to 255 channels.
 *
 * Ownership: the reader owns its read buffer; subclasses retain their file and close it when
 * released. Thread: one thread at a time (QFSoundFile serialises its direct reads).
 *
 *     QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(path); // autoreleased, open
 *     float* channels[2] = { left, right };                              // null skips a channel
 *     reader->readSamples(channels, 0, 1024);
 */
class QFSoundFileReader : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    /** Frees the read buffer. */
    void releaseObjects() override;

    virtual void open(QFFilePath* filePath);
    virtual void close();
    /** A QFSoundFileFormat code: 1 NeXT/Sun, 2 WAVE, 3 AIFF, 4 Sound Designer II. */
    virtual int32_t getFileFormat();
    /** A QFAudioSampleFormat code. */
    virtual int32_t getSampleFormat();
    /** A QFAudioChannelFormat code. */
    virtual int32_t getChannelFormat();
    virtual double getSampleRate();
    /** Frames. */
    virtual int32_t getSampleCount();
    /** The dictionary of the chunks read, or null. Not retained for the caller. */
    virtual QFDictionary* getChunks();
    /** Copies the "chunks" and "privateChunks" entries of the chunk dictionary into the given
     *  dictionary, each only when present; nothing when either dictionary is null. */
    virtual void storeChunksInDictionary(QFDictionary* dictionary);
    /** Writes `count` floats into every non-null channel buffer, frame `start` at index 0.
     *  What the file cannot deliver reads as silence. */
    virtual void readSamples(float* const* channels, int32_t start, int32_t count);

    /** Replaces the read buffer by one of `size` bytes (the formats use 8192). */
    void allocateReadBuffer(int32_t size);
    /**
     * Reads frames of plain interleaved samples from `dataOffset` on: as many whole frames as
     * the read buffer holds at a time, each channel converted to float into its buffer (null
     * buffers skipped). A short read logs "Reading sound failed: ..." and the frames the file
     * did not deliver read as silence.
     */
    void readInterleavedSamples(float* const* channels, int32_t start, int32_t count, int32_t sampleFormat,
        int32_t channelFormat, int32_t dataOffset, QFFile* file);

    int32_t getReadBufferSize() const { return _readBufferSize; }

protected:
    uint8_t* getReadBuffer() const { return _readBuffer; }

private:
    int32_t _readBufferSize = 0;
    uint8_t* _readBuffer = nullptr;
};

/**
 * An opened reader of the first format class that accepts the file (autoreleased), the
 * formats tried in the order of QFSoundFileGetFormatClasses. Raises
 * "QFSoundFileFormatNotSupportedException" when none does; any other exception of a reader
 * ends the search and passes on unchanged.
 */
QFSoundFileReader* QFSoundFileReaderCreateForPath(QFFilePath* filePath);
