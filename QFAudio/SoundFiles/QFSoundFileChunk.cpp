/*
 * Implements the base of the interpreted sound file chunks and the helpers their subclasses use.
 * Creating any chunk runs initObject, which registers all seven chunk classes once per process by
 * making and dropping one of each. writeToFile asks the subclass for its id and content and writes
 * them as one chunk. The Create functions build the subclass that fits WAVE or AIFF and answer
 * null when filling it raised. The content and read helpers let subclasses parse chunk content
 * from a memory file.
 */
#include "QFAudio/SoundFiles/QFSoundFileChunk.h"

#include "QFAudio/SoundFiles/QFSoundFileChunk_Internal.h"
#include "QFAudio/SoundFiles/QFSoundFileIO.h"
#include "QFAudio/SoundFiles/QFSoundFileInstrumentChunk.h"
#include "QFAudio/SoundFiles/QFSoundFileTimeAndScaleChunk.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <atomic>
#include <mutex>

namespace {

// Makes one object of each class and asks for its class description, so the registry knows the
// class. The object is released at the end of the expression.
template <class... Classes>
void describeClasses()
{
    (QFScopedRelease<Classes>(QFNew<Classes>())->getClassDescription(), ...);
}

// Registering makes one chunk of each class, whose own construction must not register again.
thread_local bool tRegistering = false;

template <class Chunk, class Fill>
QFSoundFileChunk* createChunk(Fill fill)
{
    // The chunk is autoreleased before it is filled, so the pool drops a refused chunk. Any
    // exception from fill is swallowed and only turns the answer into null.
    auto* chunk = QFAutorelease(QFNew<Chunk>());
    bool filled = false;
    QFGuard([&] {
        fill(chunk);
        filled = true;
    },
            [](QFException*) {});
    return filled ? chunk : nullptr;
}

} // namespace

void QFSoundFileChunk::registerClasses()
{
    static std::once_flag once;
    // During registration, the chunks made by describeClasses call back here on the same thread.
    // Returning keeps call_once from being entered again while it runs.
    if (tRegistering)
        return;
    // call_once lets one thread register, and other threads wait until it finishes.
    std::call_once(once, [] {
        tRegistering = true;
        describeClasses<QFSoundFileChunk, QFSoundFileTimeAndScaleChunk, QFSoundFileAcidTimeAndScaleChunk,
                        QFSoundFileAppleLoopTimeAndScaleChunk, QFSoundFileInstrumentChunk, QFSoundFileWavInstrumentChunk,
                        QFSoundFileAifInstrumentChunk>();
        tRegistering = false;
    });
}

QFClassDescription* QFSoundFileChunk::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileChunk", "QFObject", &QFMakeBare<QFSoundFileChunk> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFSoundFileChunk::initObject()
{
    QFObject::initObject();
    registerClasses();
}

QFString* QFSoundFileChunk::getChunkKey()
{
    QFNotImplemented();
    return nullptr;
}

void QFSoundFileChunk::readFromData(QFData*)
{
    QFNotImplemented();
}

QFData* QFSoundFileChunk::createData(int32_t, int32_t)
{
    return nullptr;
}

const char* QFSoundFileChunk::getChunkID()
{
    return nullptr;
}

int32_t QFSoundFileChunk::writeToFile(QFFile* file, int32_t fileFormat)
{
    QFAssertOr(file, return 0);
    if (fileFormat != kQFSoundFileChunkWAVE && fileFormat != kQFSoundFileChunkAIFF) {
        QFNotImplemented();
        return 0;
    }
    const char* chunkID = getChunkID();
    // The content is made for the position where the header will start. A chunk with no id or no
    // data writes nothing and answers 0.
    QFData* data = chunkID ? createData(file->getPosition(), fileFormat) : nullptr;
    if (!data)
        return 0;
    const int32_t length = data->getLength();
    if (!QFSoundFileWriteChunkHeader(file, chunkID, length) || !file->writeData(data)) {
        QFExceptionRaise(QFSTR("QFSoundFileCannotWriteFileException"), "Cannot write the %s chunk.", chunkID);
        return 0;
    }
    // The answer adds the 8 header bytes to the content length: 36 bytes of content answer 44.
    return length + 8;
}

QFFile* QFSoundFileChunkOpenContent(QFData* data, int32_t length, bool atLeast, bool bigEndian)
{
    if (!data) {
        QFExceptionRaise(QFSTR("QFSoundFileCannotReadFileException"), "Chunk without data.");
        return nullptr;
    }
    const int32_t actual = data->getLength();
    // With atLeast, data longer than expected passes. Otherwise the length must match exactly.
    // Data of 7 bytes where 8 are expected is refused either way.
    if (atLeast ? actual < length : actual != length) {
        QFExceptionRaise(QFSTR("QFSoundFileFormatNotSupportedException"), "Chunk of %d bytes, expected %d.", actual, length);
        return nullptr;
    }
    auto* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForReading(data);
    // Byte swapping is turned on for big-endian content such as AIFF's and left off for WAVE's.
    file->setSwapsBytes(bigEndian);
    return file;
}

// These helpers leave 0 when a read fails. The content length was already checked when the memory
// file was opened.
int8_t QFSoundFileChunkReadByte(QFFile* file)
{
    char value = 0;
    file->readChar(&value);
    return static_cast<int8_t>(value);
}

int16_t QFSoundFileChunkReadShort(QFFile* file)
{
    int16_t value = 0;
    file->readShort(&value);
    return value;
}

int32_t QFSoundFileChunkReadInt(QFFile* file)
{
    int32_t value = 0;
    file->readInt(&value);
    return value;
}

QFSoundFileChunk* QFSoundFileCreateTimeAndScaleChunk(int32_t fileFormat, QFData* data)
{
    // WAVE and AIFF store loop data in different chunk kinds, so the format picks the subclass. A
    // raise from readFromData makes createChunk answer null.
    auto read = [data](QFSoundFileChunk* chunk) { chunk->readFromData(data); };
    if (fileFormat == kQFSoundFileChunkWAVE)
        return createChunk<QFSoundFileAcidTimeAndScaleChunk>(read);
    if (fileFormat == kQFSoundFileChunkAIFF)
        return createChunk<QFSoundFileAppleLoopTimeAndScaleChunk>(read);
    return nullptr;
}

QFSoundFileChunk* QFSoundFileCreateInstrumentChunk(int32_t fileFormat, QFData* data)
{
    auto read = [data](QFSoundFileChunk* chunk) { chunk->readFromData(data); };
    if (fileFormat == kQFSoundFileChunkWAVE)
        return createChunk<QFSoundFileWavInstrumentChunk>(read);
    if (fileFormat == kQFSoundFileChunkAIFF)
        return createChunk<QFSoundFileAifInstrumentChunk>(read);
    return nullptr;
}

QFSoundFileChunk* QFSoundFileCreateInstrumentChunkWithValues(int32_t fileFormat, int32_t baseNote, int32_t fineTune, int32_t lowNote,
                                                             int32_t highNote, int32_t lowVelocity, int32_t highVelocity, int32_t gain)
{
    // initWithValues belongs to the instrument base, so one filler serves both instrument
    // subclasses.
    auto fill = [=](QFSoundFileInstrumentChunk* chunk) {
        chunk->initWithValues(baseNote, fineTune, lowNote, highNote, lowVelocity, highVelocity, gain);
    };
    if (fileFormat == kQFSoundFileChunkWAVE)
        return createChunk<QFSoundFileWavInstrumentChunk>(fill);
    if (fileFormat == kQFSoundFileChunkAIFF)
        return createChunk<QFSoundFileAifInstrumentChunk>(fill);
    return nullptr;
}
