/*
 * Reads NeXT/Sun files through QFSoundFileSNDHeader. open keeps the file and parses the header
 * into _header, and every property getter answers from that header. readSamples hands the header's
 * offset, sample format and channel format to the base class's interleaved reader, on the file
 * that stays open between calls.
 */
#include "QFAudio/SoundFiles/QFSoundFileSNDReader.h"

#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFAudio/SoundFiles/QFSoundFileIO.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFClassDescription* QFSoundFileSNDReader::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileSNDReader", "QFSoundFileReader", &QFMakeBare<QFSoundFileSNDReader> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileReader>(kRecord, this);
}

void QFSoundFileSNDReader::initObject()
{
    allocateReadBuffer(QFFile::getPreferredBufferSize());
    QFSoundFileReader::initObject();
}

void QFSoundFileSNDReader::releaseObjects()
{
    close();
    QFSoundFileReader::releaseObjects();
}

void QFSoundFileSNDReader::open(QFFilePath* filePath)
{
    QFAssertOr(!_file, return);
    _file = QFSoundFileOpenForReading(filePath, true);
    // A header that fails raises from within read; the file remains in _file until close or
    // release either way.
    if (_file)
        _header.read(_file, QFSoundFileLogName(filePath));
}

void QFSoundFileSNDReader::close()
{
    if (_file)
        _file->close();
    QFRelease(_file);
}

int32_t QFSoundFileSNDReader::getFileFormat()
{
    return QFSoundFileFormatSND;
}

int32_t QFSoundFileSNDReader::getSampleFormat()
{
    return _header.getSampleFormat();
}

int32_t QFSoundFileSNDReader::getChannelFormat()
{
    return QFSoundFileChannelFormatForCount(_header.channels);
}

double QFSoundFileSNDReader::getSampleRate()
{
    // The header holds an integer rate, which widens to double here.
    return _header.sampleRate;
}

int32_t QFSoundFileSNDReader::getSampleCount()
{
    return _header.getSampleCount();
}

QFDictionary* QFSoundFileSNDReader::getChunks()
{
    return nullptr;
}

void QFSoundFileSNDReader::readSamples(float* const* channels, int32_t start, int32_t count)
{
    QFAssertOr(channels && start >= 0, return);
    // Decoding starts at the header's dataOffset, so header bytes before it are never read as
    // samples.
    readInterleavedSamples(channels, start, count, getSampleFormat(), getChannelFormat(), _header.dataOffset, _file);
}
