/*
 * Registers the instrument chunk classes and converts their seven values to and from chunk bytes
 * in two layouts. The base class keeps the values as int32 and supplies the description text and
 * the chunk key. The WAVE subclass reads and writes seven signed bytes. The AIFF subclass reads
 * six bytes and an int16 gain, and writes a 20-byte body whose loop fields are zero. When
 * QFSoundFileChunkOpenContent refuses the content, a read leaves every field as it was.
 */
#include "QFAudio/SoundFiles/QFSoundFileInstrumentChunk.h"

#include "QFAudio/SoundFiles/QFSoundFileChunk_Internal.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

namespace {

// The WAVE body is seven one-byte fields. That is the shortest content the reader accepts and the
// length written after an odd file position.
constexpr int32_t kWavInstrumentLength = 7;
// Six bytes and the two-byte gain; the AIFF loop fields after the gain are never read.
constexpr int32_t kAifInstrumentReadLength = 8;
// The six bytes and the gain, then sustain and release loop (play mode, begin, end: int16 each).
constexpr int32_t kAifInstrumentWrittenLength = 20;

} // namespace

QFClassDescription* QFSoundFileInstrumentChunk::getClassDescription()
{
    // The seven values in field order, all with the 'i' code, so the class description lists them
    // as attributes.
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFSoundFileInstrumentChunk, _baseNote, 'i'),
        QF_ATTRIBUTE(QFSoundFileInstrumentChunk, _fineTune, 'i'),
        QF_ATTRIBUTE(QFSoundFileInstrumentChunk, _lowNote, 'i'),
        QF_ATTRIBUTE(QFSoundFileInstrumentChunk, _highNote, 'i'),
        QF_ATTRIBUTE(QFSoundFileInstrumentChunk, _lowVelocity, 'i'),
        QF_ATTRIBUTE(QFSoundFileInstrumentChunk, _highVelocity, 'i'),
        QF_ATTRIBUTE(QFSoundFileInstrumentChunk, _gain, 'i'),
    };
    // The record names the superclass "QFSoundFileChunk" and a bare factory; the function-local
    // static slot builds the description from it.
    static constexpr QFClassRecord kRecord { "QFSoundFileInstrumentChunk", "QFSoundFileChunk", &QFMakeBare<QFSoundFileInstrumentChunk>,
                                             kMembers };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileChunk>(kRecord, this);
}

QFString* QFSoundFileInstrumentChunk::getObjectDescription()
{
    // Example: base note 60, fine tune 0, range 0 to 127, velocity 1 to 127 and gain 0 give "BN:60
    // FT:0 RN:0/127 LV:1 HV:127 G:0".
    return QFString::createWithFormat("BN:%d FT:%d RN:%d/%d LV:%d HV:%d G:%d", _baseNote, _fineTune, _lowNote, _highNote, _lowVelocity,
                                      _highVelocity, _gain);
}

QFString* QFSoundFileInstrumentChunk::getChunkKey()
{
    // Neither subclass overrides this, so a WAVE and an AIFF instrument chunk answer the same key.
    return QFSTR("QFSoundFileInstrumentChunk");
}

// Plain assignments with no range check; values are narrowed to the field width only when bytes
// are created.
void QFSoundFileInstrumentChunk::initWithValues(int32_t baseNote, int32_t fineTune, int32_t lowNote, int32_t highNote, int32_t lowVelocity,
                                                int32_t highVelocity, int32_t gain)
{
    _baseNote = baseNote;
    _fineTune = fineTune;
    _lowNote = lowNote;
    _highNote = highNote;
    _lowVelocity = lowVelocity;
    _highVelocity = highVelocity;
    _gain = gain;
}

QFClassDescription* QFSoundFileWavInstrumentChunk::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileWavInstrumentChunk", "QFSoundFileInstrumentChunk",
                                             &QFMakeBare<QFSoundFileWavInstrumentChunk> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileInstrumentChunk>(kRecord, this);
}

void QFSoundFileWavInstrumentChunk::readFromData(QFData* data)
{
    // A null file means the helper refused the content; the chunk then keeps its earlier values.
    QFFile* file = QFSoundFileChunkOpenContent(data, kWavInstrumentLength, true, false);
    if (!file)
        return;
    // The file order is not the field order: gain is the third byte, before the key range.
    _baseNote = QFSoundFileChunkReadByte(file);
    _fineTune = QFSoundFileChunkReadByte(file);
    _gain = QFSoundFileChunkReadByte(file);
    _lowNote = QFSoundFileChunkReadByte(file);
    _highNote = QFSoundFileChunkReadByte(file);
    _lowVelocity = QFSoundFileChunkReadByte(file);
    _highVelocity = QFSoundFileChunkReadByte(file);
}

QFData* QFSoundFileWavInstrumentChunk::createData(int32_t filePosition, int32_t)
{
    // Each cast keeps only the low 8 bits, so a base note of 200 is stored as -56.
    const int8_t bytes[8] { static_cast<int8_t>(_baseNote),   static_cast<int8_t>(_fineTune),    static_cast<int8_t>(_gain),
                            static_cast<int8_t>(_lowNote),    static_cast<int8_t>(_highNote),    static_cast<int8_t>(_lowVelocity),
                            static_cast<int8_t>(_highVelocity), 0 };
    // Header and seven bytes make an odd length: a chunk starting at an even position takes
    // the zero byte in, so the next chunk starts even whatever the writer does about padding.
    return QFData::createWithBytes(bytes, filePosition % 2 != 0 ? kWavInstrumentLength : kWavInstrumentLength + 1);
}

const char* QFSoundFileWavInstrumentChunk::getChunkID()
{
    return "inst";
}

QFClassDescription* QFSoundFileAifInstrumentChunk::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileAifInstrumentChunk", "QFSoundFileInstrumentChunk",
                                             &QFMakeBare<QFSoundFileAifInstrumentChunk> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileInstrumentChunk>(kRecord, this);
}

void QFSoundFileAifInstrumentChunk::readFromData(QFData* data)
{
    QFFile* file = QFSoundFileChunkOpenContent(data, kAifInstrumentReadLength, true, true);
    if (!file)
        return;
    _baseNote = QFSoundFileChunkReadByte(file);
    _fineTune = QFSoundFileChunkReadByte(file);
    _lowNote = QFSoundFileChunkReadByte(file);
    _highNote = QFSoundFileChunkReadByte(file);
    _lowVelocity = QFSoundFileChunkReadByte(file);
    _highVelocity = QFSoundFileChunkReadByte(file);
    // The gain is the only two-byte field. It follows the six bytes, and any bytes after it are
    // ignored.
    _gain = QFSoundFileChunkReadShort(file);
}

QFData* QFSoundFileAifInstrumentChunk::createData(int32_t, int32_t)
{
    QFData* data = QFData::createWithLength(kAifInstrumentWrittenLength);
    auto* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForWriting(data);
    // Swapping is set before the first short is written, so the gain and loop int16 values go out
    // with swapped byte order.
    file->setSwapsBytes(true);
    for (int32_t value : { _baseNote, _fineTune, _lowNote, _highNote, _lowVelocity, _highVelocity })
        file->writeChar(static_cast<char>(value));
    // The cast narrows to 16 bits: a gain of 40000 would be written as -25536.
    file->writeShort(static_cast<int16_t>(_gain));
    // Six zero shorts fill the sustain and release loops, three each: 6 + 2 + 12 = 20 bytes.
    for (int32_t i = 0; i < 6; i++)
        file->writeShort(0);
    file->close();
    return data;
}

const char* QFSoundFileAifInstrumentChunk::getChunkID()
{
    return "INST";
}
