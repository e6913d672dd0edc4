/*
 * Reads an AIFF or AIFC file through a QFSoundFileAIFFHeader. open creates the read-only file, has
 * the header parse it, and moves the header's chunk dictionaries into the reader's own dictionary.
 * The format queries then answer from the header's fields, and readSamples reads interleaved
 * frames that start at the header's data offset. releaseObjects closes the file before it drops
 * the dictionary.
 */
#include "QFAudio/SoundFiles/QFSoundFileAIFFReader.h"

#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFAudio/SoundFiles/QFSoundFileIO.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

constexpr int32_t kReadBufferSize = 8192;

} // namespace

QFClassDescription* QFSoundFileAIFFReader::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileAIFFReader", "QFSoundFileReader", &QFMakeBare<QFSoundFileAIFFReader> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileReader>(kRecord, this);
}

void QFSoundFileAIFFReader::initObject()
{
    // The read buffer is set up before the base class initializes. The chunk dictionary that open
    // fills and getChunks answers is made after it.
    allocateReadBuffer(kReadBufferSize);
    QFSoundFileReader::initObject();
    _chunkDictionary = QFNew<QFDictionary>();
}

void QFSoundFileAIFFReader::releaseObjects()
{
    close();
    QFRelease(_chunkDictionary);
    QFSoundFileReader::releaseObjects();
}

void QFSoundFileAIFFReader::open(QFFilePath* filePath)
{
    QFAssertOr(!_file, return);
    _file = QFSoundFileOpenForReading(filePath, true);
    // When the file opened but its header was refused, the file stays in _file until close or
    // release lets it go, and no chunks are stored.
    if (!_file || !_header.read(_file, QFSoundFileLogName(filePath)))
        return;
    if (_header.chunks)
        _chunkDictionary->setObjectForKey(_header.chunks, QFSTR("chunks"));
    if (_header.privateChunks)
        _chunkDictionary->setObjectForKey(_header.privateChunks, QFSTR("privateChunks"));
    // The reader's dictionary now holds the autoreleased dictionaries, and the header no longer
    // points at them.
    _header.chunks = nullptr;
    _header.privateChunks = nullptr;
}

void QFSoundFileAIFFReader::close()
{
    if (_file)
        _file->close();
    QFRelease(_file);
}

int32_t QFSoundFileAIFFReader::getFileFormat()
{
    return QFSoundFileFormatAIFF;
}

int32_t QFSoundFileAIFFReader::getSampleFormat()
{
    return _header.getSampleFormat();
}

int32_t QFSoundFileAIFFReader::getChannelFormat()
{
    return QFSoundFileChannelFormatForCount(_header.channels);
}

double QFSoundFileAIFFReader::getSampleRate()
{
    // Only the integer part of the extended rate reaches callers, so a stored 44100.5 Hz answers
    // 44100.0.
    return _header.getSampleRate();
}

int32_t QFSoundFileAIFFReader::getSampleCount()
{
    return _header.frames;
}

QFDictionary* QFSoundFileAIFFReader::getChunks()
{
    return _chunkDictionary;
}

void QFSoundFileAIFFReader::readSamples(float* const* channels, int32_t start, int32_t count)
{
    QFAssertOr(channels && start >= 0, return);
    // The header's data offset is where the first frame lies. The shared interleaved reader
    // converts from the header's sample format into the per-channel float buffers.
    readInterleavedSamples(channels, start, count, getSampleFormat(), getChannelFormat(), _header.dataOffset, _file);
}
