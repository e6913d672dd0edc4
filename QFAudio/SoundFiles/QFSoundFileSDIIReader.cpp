/*
 * Registers Sound Designer II in the reader and writer class hierarchies while refusing every
 * file. The reader opens the file only to raise the not-supported exception, and the writer raises
 * at open and at every write. The reader still gets a read buffer and an empty chunk dictionary in
 * initObject and keeps them until release. It also holds any file it opened until close or
 * release, so it can be handled like any other reader.
 */
#include "QFAudio/SoundFiles/QFSoundFileSDIIReader.h"

#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFAudio/SoundFiles/QFSoundFileIO.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

namespace {

constexpr int32_t kReadBufferSize = 8192;

} // namespace

QFClassDescription* QFSoundFileSDIIReader::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileSDIIReader", "QFSoundFileReader", &QFMakeBare<QFSoundFileSDIIReader> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileReader>(kRecord, this);
}

void QFSoundFileSDIIReader::initObject()
{
    allocateReadBuffer(kReadBufferSize);
    QFSoundFileReader::initObject();
    // An empty dictionary, so getChunks answers a non-null dictionary with no entries even though
    // no chunk is ever read.
    _chunkDictionary = QFNew<QFDictionary>();
}

void QFSoundFileSDIIReader::releaseObjects()
{
    close();
    QFRelease(_chunkDictionary);
    QFSoundFileReader::releaseObjects();
}

void QFSoundFileSDIIReader::open(QFFilePath* filePath)
{
    QFAssertOr(!_file, return);
    _file = QFSoundFileOpenForReading(filePath, true);
    // Every file that opens is refused here, and it stays held in _file until close or release
    // drops it.
    if (_file)
        QFSoundFileRaiseNotSupported("Sound Designer II");
}

void QFSoundFileSDIIReader::close()
{
    if (_file)
        _file->close();
    QFRelease(_file);
}

int32_t QFSoundFileSDIIReader::getFileFormat()
{
    return QFSoundFileFormatSDII;
}

QFDictionary* QFSoundFileSDIIReader::getChunks()
{
    return _chunkDictionary;
}

QFClassDescription* QFSoundFileSDIIWriter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileSDIIWriter", "QFSoundFileWriter", &QFMakeBare<QFSoundFileSDIIWriter> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileWriter>(kRecord, this);
}

void QFSoundFileSDIIWriter::open(QFFilePath*, int32_t, int32_t, double, int32_t, QFDictionary*)
{
    QFSoundFileRaiseNotSupported("Sound Designer II");
}

void QFSoundFileSDIIWriter::close()
{
}

void QFSoundFileSDIIWriter::writeSamples(const float* const*, int32_t)
{
    QFSoundFileRaiseNotSupported("Sound Designer II");
}
