/*
 * Base reader class. The format-specific operations raise "not implemented" until a subclass
 * overrides them, while shared code manages a read buffer and reads interleaved PCM through it.
 * readInterleavedSamples needs allocateReadBuffer to have run first; without a buffer it asserts
 * and returns without filling the channels. The factory at the end tries the reader of each
 * registered format in turn. It keeps the first whose open does not raise the not-supported
 * exception.
 */
#include "QFAudio/SoundFiles/QFSoundFileReader.h"

#include "QFAudio/Formats/QFAudioChannelFormat.h"
#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

QFClassDescription* QFSoundFileReader::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileReader", "QFObject", &QFMakeBare<QFSoundFileReader> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFSoundFileReader::releaseObjects()
{
    // The buffer came from calloc, so it is freed and the pointer cleared; a later release or
    // allocation then never frees it twice.
    std::free(_readBuffer);
    _readBuffer = nullptr;
    _readBufferSize = 0;
    QFObject::releaseObjects();
}

void QFSoundFileReader::open(QFFilePath*)
{
    QFNotImplemented();
}

void QFSoundFileReader::close()
{
    QFNotImplemented();
}

int32_t QFSoundFileReader::getFileFormat()
{
    QFNotImplemented();
    return 0;
}

int32_t QFSoundFileReader::getSampleFormat()
{
    QFNotImplemented();
    return 0;
}

int32_t QFSoundFileReader::getChannelFormat()
{
    QFNotImplemented();
    return 0;
}

double QFSoundFileReader::getSampleRate()
{
    QFNotImplemented();
    return 0.0;
}

int32_t QFSoundFileReader::getSampleCount()
{
    QFNotImplemented();
    return 0;
}

QFDictionary* QFSoundFileReader::getChunks()
{
    QFNotImplemented();
    return nullptr;
}

void QFSoundFileReader::storeChunksInDictionary(QFDictionary* dictionary)
{
    QFDictionary* chunks = getChunks();
    if (!dictionary || !chunks)
        return;
    for (QFString* key : { QFSTR("chunks"), QFSTR("privateChunks") }) {
        if (QFObject* value = chunks->getObjectForKey(key))
            dictionary->setObjectForKey(value, key);
    }
}

void QFSoundFileReader::readSamples(float* const*, int32_t, int32_t)
{
    QFNotImplemented();
}

void QFSoundFileReader::allocateReadBuffer(int32_t size)
{
    // A non-positive size keeps the current buffer unchanged.
    QFAssertOr(size > 0, return);
    auto* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    QFAssertOr(buffer, return);
    // The old buffer is freed only after the new one exists, so a failed calloc leaves the
    // previous buffer in place.
    std::free(_readBuffer);
    _readBuffer = buffer;
    _readBufferSize = size;
}

void QFSoundFileReader::readInterleavedSamples(float* const* channels, int32_t start, int32_t count, int32_t sampleFormat,
    int32_t channelFormat, int32_t dataOffset, QFFile* file)
{
    QFAssertOr(_readBuffer, return);
    QFAssertOr(channels, return);
    if (count <= 0)
        return;
    const int32_t bytesPerSample = QFAudioGetBytesPerSample(sampleFormat);
    const int32_t channelCount = QFAudioGetChannelCount(channelFormat);
    const int32_t frameBytes = bytesPerSample * channelCount;
    // Counts whole frames per pass. An 8192-byte buffer with stereo 16-bit frames (4 bytes each)
    // gives 2048 frames. A frame larger than the buffer gives 0, which sends every frame to the
    // silence path below.
    const int32_t framesPerRead = frameBytes > 0 ? _readBufferSize / frameBytes : 0;
    int32_t done = 0;
    // Only 1- to 4-byte samples convert; the others (compressed, 64-bit float) read as silence.
    const bool convertible = bytesPerSample >= 1 && bytesPerSample <= 4;
    // Any failed condition fills the whole request with silence instead of reading.
    if (file && convertible && channelCount > 0 && channelCount <= 255 && framesPerRead > 0 && start >= 0 && dataOffset >= 0) {
        while (done < count) {
            const int32_t frames = std::min(count - done, framesPerRead);
            // Computed in 64 bits so a large start cannot overflow. With dataOffset 44, 4-byte
            // frames, start 1000 and 2048 frames done, the offset is 44 + 4 × 3048 = 12236.
            const int64_t offset = int64_t(dataOffset) + int64_t(frameBytes) * (int64_t(start) + done);
            const int32_t wanted = frames * frameBytes;
            int32_t got = 0;
            // An offset past int32 cannot be set on the file; got stays 0, so the block is logged
            // and read as silence.
            if (offset <= std::numeric_limits<int32_t>::max()) {
                file->setPosition(static_cast<int32_t>(offset));
                got = wanted;
                file->readBytes(_readBuffer, &got);
                // The clamp keeps a reported count that is negative or larger than asked within
                // the buffer for the memset below.
                got = std::clamp(got, 0, wanted);
            }
            if (got < wanted) {
                QFLog("Reading sound failed: We wanted to read %i bytes at %i, but only %i bytes have been read.", wanted,
                    static_cast<int32_t>(std::min<int64_t>(offset, std::numeric_limits<int32_t>::max())), got);
                // What the file did not deliver is silence, never the samples of an earlier read.
                std::memset(_readBuffer + got, 0, static_cast<size_t>(wanted - got));
            }
            // Channel c is taken from the interleaved buffer with a stride of channelCount. It is
            // written as contiguous floats starting at index done of its buffer.
            for (int32_t c = 0; c < channelCount; ++c) {
                if (channels[c])
                    QFAudioConvertSampleFormat(_readBuffer, sampleFormat, channelCount, c, channels[c] + done,
                        QFAudioSampleFloat32, 1, 0, frames);
            }
            done += frames;
        }
        return;
    }
    // Nothing can be read: the buffers still get their frames, as silence.
    const int32_t buffers = std::clamp(channelCount, 0, 255);
    for (int32_t c = 0; c < buffers; ++c) {
        if (channels[c])
            std::memset(channels[c], 0, sizeof(float) * static_cast<size_t>(count));
    }
}

QFSoundFileReader* QFSoundFileReaderCreateForPath(QFFilePath* filePath)
{
    // Formats are tried in registry order; a format without a reader factory is skipped.
    for (const QFSoundFileFormatClasses& format : QFSoundFileGetFormatClasses()) {
        if (!format.makeReader)
            continue;
        auto* reader = dynamic_cast<QFSoundFileReader*>(format.makeReader());
        QFAssertOr(reader, continue);
        // The reader is autoreleased before open, so a refusing reader goes with the pool and the
        // accepted one is returned already autoreleased.
        reader->init();
        reader->autorelease();
        bool accepted = true;
        // Only the not-supported exception is absorbed. Any other exception is raised again from
        // the handler, which ends the loop.
        QFGuard([&] { reader->open(filePath); },
            [&](QFException* exception) {
                if (!exception->hasName("QFSoundFileFormatNotSupportedException"))
                    exception->raise();
                accepted = false;
            });
        if (accepted)
            return reader;
    }
    // Reached when no format accepts the file, including when the registry is empty; a null path
    // is named "(no path)".
    QFExceptionRaise(QFSTR("QFSoundFileFormatNotSupportedException"), "No reader accepts %@.",
        filePath ? filePath->getPosixPath() : QFSTR("(no path)"));
    // Only reached if the raise returns.
    return nullptr;
}
