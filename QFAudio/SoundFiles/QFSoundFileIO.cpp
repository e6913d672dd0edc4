/*
 * Shared helpers for the sound-file readers and writers. They open files in a chosen byte order
 * and raise the sound-file exceptions with readable reasons. They also map channel counts and
 * sample rates to values a header can hold. The write helpers cover sample frames, chunk headers,
 * whole chunks, pad bytes and sizes patched in at a fixed offset. When a write fails they raise
 * QFSoundFileCannotWriteFileException and, if the raise returns, give back 0 or leave the running
 * byte count unchanged.
 */
#include "QFAudio/SoundFiles/QFSoundFileIO.h"

#include "QFAudio/Formats/QFAudioChannelFormat.h"
#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFileChunk.h"
#include "QFAudio/SoundFiles/QFSoundFileChunkReader.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <cmath>
#include <limits>
#include <vector>

QFFile* QFSoundFileOpenForReading(QFFilePath* filePath, bool bigEndian)
{
    QFFile* file = filePath ? filePath->createFileForReading() : nullptr;
    if (!file) {
        // A missing path and a file that cannot be opened raise the same exception, with an empty
        // name when there is no path.
        QFExceptionRaise(QFSTR("QFSoundFileCannotReadFileException"), "Cannot open %s.", QFSoundFileLogName(filePath));
        return nullptr;
    }
    file->setSwapsBytes(bigEndian);
    return QFRetain(file);
}

QFFile* QFSoundFileCreateForWriting(QFFilePath* filePath, bool bigEndian)
{
    QFFile* file = filePath ? filePath->createFileForWriting() : nullptr;
    if (!file) {
        QFExceptionRaise(QFSTR("QFSoundFileCannotOpenFileException"), "Cannot create %s.", QFSoundFileLogName(filePath));
        return nullptr;
    }
    file->setSwapsBytes(bigEndian);
    return QFRetain(file);
}

const char* QFSoundFileLogName(QFFilePath* filePath)
{
    QFString* posix = filePath ? filePath->getPosixPath() : nullptr;
    // Returns an empty string when there is no path or no POSIX form of it, so the result can
    // always go into a format string.
    return posix ? posix->getCString() : "";
}

void QFSoundFileRaiseWriteFailure(const char* what)
{
    QFExceptionRaise(QFSTR("QFSoundFileCannotWriteFileException"), "Cannot write %s.", what);
}

void QFSoundFileRaiseNotSupported(const char* what)
{
    QFExceptionRaise(QFSTR("QFSoundFileFormatNotSupportedException"), "%s not supported.", what);
}

int32_t QFSoundFileChannelFormatForCount(int32_t channels)
{
    // Example: 1 and 2 stay as they are, while 6 becomes 6 combined with the bus flag.
    return channels == 1 || channels == 2 ? channels : channels | QFAudioChannelFormatBus;
}

int32_t QFSoundFileWritableChannelCount(int32_t channelFormat)
{
    const int32_t channels = QFAudioGetChannelCount(channelFormat);
    // Counts outside 1 to 255 give 0, which callers can take as not writable.
    return channels >= 1 && channels <= 255 ? channels : 0;
}

int32_t QFSoundFileIntegerRate(double sampleRate)
{
    // Rates that are not finite, below 1 or at least 2^31 give 0; any other rate is truncated, so
    // 44100.7 gives 44100.
    if (!std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate >= 2147483648.0)
        return 0;
    return static_cast<int32_t>(sampleRate);
}

void QFSoundFileWriteFrames(QFFile* file, const float* const* channels, int32_t frames, int32_t channelCount, int32_t dataSampleFormat,
                            int64_t* dataBytes)
{
    QFAssertOr(file && channels && frames >= 0 && channelCount > 0, return);
    const int64_t frameBytes = static_cast<int64_t>(QFAudioGetBytesPerSample(dataSampleFormat)) * channelCount;
    // Example: 16-bit stereo has 4-byte frames, so 1000 frames take 4000 bytes.
    const int64_t bytes = frameBytes * frames;
    // The data size is kept 1024 bytes below the int32 maximum, so the header and other chunks
    // still fit under a 32-bit size.
    if (*dataBytes + bytes > std::numeric_limits<int32_t>::max() - 1024) {
        QFSoundFileRaiseWriteFailure("past the largest file the format holds");
        return;
    }
    // The buffer starts zeroed, so a channel with a null pointer is written as silence.
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes), 0);
    for (int32_t c = 0; c < channelCount; c++) {
        // Float input is never changed by a conversion; only big-endian input is swapped in place.
        if (channels[c])
            QFAudioConvertSampleFormat(const_cast<float*>(channels[c]), QFAudioSampleFloat32, 1, 0, buffer.data(), dataSampleFormat,
                                       channelCount, c, frames);
    }
    // dataBytes grows only after a write succeeds, so a failed write leaves the count at what
    // reached the file.
    if (bytes > 0 && !file->writeBytes(buffer.data(), static_cast<int32_t>(bytes))) {
        QFSoundFileRaiseWriteFailure("samples");
        return;
    }
    *dataBytes += bytes;
}

bool QFSoundFileWriteChunkHeader(QFFile* file, const char* chunkID, int32_t size)
{
    // The size is written in the file's byte order through writeInt.
    return file->writeBytes(chunkID, 4) && file->writeInt(size);
}

int32_t QFSoundFileWriteChunk(QFFile* file, const char* chunkID, const void* bytes, int32_t length)
{
    const char pad = 0;
    const bool odd = length % 2 != 0;
    if (!QFSoundFileWriteChunkHeader(file, chunkID, length) || (length > 0 && !file->writeBytes(bytes, length))
        || (odd && !file->writeBytes(&pad, 1))) {
        QFSoundFileRaiseWriteFailure(chunkID);
        return 0;
    }
    // Example: a 5-byte chunk takes 5 plus an 8-byte header plus 1 pad byte, which is 14 bytes.
    return length + 8 + (odd ? 1 : 0);
}

int32_t QFSoundFileWritePadByte(QFFile* file)
{
    // Pads only an odd file position, so the next chunk starts on an even byte.
    if (file->getPosition() % 2 == 0)
        return 0;
    const char pad = 0;
    if (!file->writeBytes(&pad, 1)) {
        QFSoundFileRaiseWriteFailure("a pad byte");
        return 0;
    }
    return 1;
}

int32_t QFSoundFileWriteChunkObjects(QFFile* file, QFDictionary* chunks, int32_t fileFormat)
{
    int32_t bytes = 0;
    QFList* keys = chunks->getKeys();
    for (int32_t i = 0; i < keys->getCount(); i++) {
        // Entries that are not QFSoundFileChunk objects are skipped and add nothing to the total.
        if (auto* chunk = dynamic_cast<QFSoundFileChunk*>(chunks->getObjectForKey(keys->getObjectAtIndex(i))))
            bytes += chunk->writeToFile(file, fileFormat);
    }
    return bytes;
}

int32_t QFSoundFileWriteRegionChunk(QFFile* file, QFDictionary* regionList, int32_t frames)
{
    // The region data follows the file's swap setting, so it matches the byte order of the rest of
    // the file.
    QFData* regions = QFSoundFileCreateRegionData(regionList, frames, file->isSwappingBytes());
    if (!regions)
        return 0;
    regions->lockBytes();
    const int32_t bytes = QFSoundFileWriteChunk(file, "regn", regions->bytes(), regions->getLength());
    regions->unlockBytes();
    return bytes;
}

bool QFSoundFileWriteIntAt(QFFile* file, int32_t offset, int32_t value)
{
    file->setPosition(offset);
    // A seek that does not land exactly on the offset gives false without writing anything.
    return file->getPosition() == offset && file->writeInt(value);
}
