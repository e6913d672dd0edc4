/*
 * Provides the abstract writer base and the factory that picks a writer for a file format. Each
 * virtual operation of the base calls QFNotImplemented. QFSoundFileWriterCreate takes the first
 * format in the format-class table with a matching code and a writer maker, initialises and opens
 * its writer, and otherwise raises not-supported.
 */
#include "QFAudio/SoundFiles/QFSoundFileWriter.h"

#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

QFClassDescription* QFSoundFileWriter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileWriter", "QFObject", &QFMakeBare<QFSoundFileWriter> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFSoundFileWriter::open(QFFilePath*, int32_t, int32_t, double, int32_t, QFDictionary*)
{
    QFNotImplemented();
}

void QFSoundFileWriter::close()
{
    QFNotImplemented();
}

void QFSoundFileWriter::writeSamples(const float* const*, int32_t)
{
    QFNotImplemented();
}

QFSoundFileWriter* QFSoundFileWriterCreate(QFFilePath* filePath, int32_t fileFormat, int32_t channelFormat, double sampleRate,
    int32_t sampleFormat, QFDictionary* chunks)
{
    for (const QFSoundFileFormatClasses& format : QFSoundFileGetFormatClasses()) {
        // Entries without a writer maker are passed over, so a format with only a reader falls
        // through to the raise.
        if (format.fileFormat != fileFormat || !format.makeWriter)
            continue;
        auto* writer = dynamic_cast<QFSoundFileWriter*>(format.makeWriter());
        // A maker that does not yield a writer ends the search and reaches the raise.
        QFAssertOr(writer, break);
        writer->init();
        // Autoreleased before open, so a writer whose open raises is still released by the pool.
        writer->autorelease();
        writer->open(filePath, fileFormat, channelFormat, sampleRate, sampleFormat, chunks);
        return writer;
    }
    QFExceptionRaise(QFSTR("QFSoundFileFormatNotSupportedException"), "No writer for file format %d.", fileFormat);
    return nullptr;
}
