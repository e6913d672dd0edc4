#include "QFAudio/SoundFiles/QFSoundFileReader.h"

#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstdlib>

QFClassDescription* QFSoundFileReader::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileReader", "QFObject", &QFMakeBare<QFSoundFileReader> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFSoundFileReader::releaseObjects()
{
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
    QFAssertOr(size > 0, return);
    auto* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    QFAssertOr(buffer, return);
    std::free(_readBuffer);
    _readBuffer = buffer;
    _readBufferSize = size;
}

QFSoundFileReader* QFSoundFileReaderCreateForPath(QFFilePath* filePath)
{
    for (const QFSoundFileFormatClasses& format : QFSoundFileGetFormatClasses()) {
        if (!format.makeReader)
            continue;
        auto* reader = dynamic_cast<QFSoundFileReader*>(format.makeReader());
        QFAssertOr(reader, continue);
        reader->init();
        reader->autorelease();
        bool accepted = true;
        QFGuard([&] { reader->open(filePath); },
            [&](QFException* exception) {
                if (!exception->hasName("QFSoundFileFormatNotSupportedException"))
                    exception->raise();
                accepted = false;
            });
        if (accepted)
            return reader;
    }
    QFExceptionRaise(QFSTR("QFSoundFileFormatNotSupportedException"), "No reader accepts %@.",
        filePath ? filePath->getPosixPath() : QFSTR("(no path)"));
    return nullptr;
}
