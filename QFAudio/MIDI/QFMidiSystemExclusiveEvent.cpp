/*
 * Holds a system-exclusive message as a private copy of its bytes, kept locked for as long as it
 * is held. It also builds and parses the ten-byte time-code full-frame message. setData replaces
 * the bytes: it locks the new data before unlocking the old one. releaseObjects unlocks the data
 * before releasing it.
 */
#include "QFAudio/MIDI/QFMidiSystemExclusiveEvent.h"

#include "QFAudio/Time/QFAudioTimeCode.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Values/QFData.h"

namespace {

constexpr int32_t kFullFrameLength = 10;

} // namespace

QFClassDescription* QFMidiSystemExclusiveEvent::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMidiSystemExclusiveEvent", "QFMidiEvent", &QFMakeBare<QFMidiSystemExclusiveEvent> };
    static QFClassSlot slot;
    return slot.describe<QFMidiEvent>(kRecord, this);
}

void QFMidiSystemExclusiveEvent::releaseObjects()
{
    if (_data)
        _data->unlockBytes();
    QFRelease(_data);
    QFMidiEvent::releaseObjects();
}

bool QFMidiSystemExclusiveEvent::isSystemExclusive()
{
    return true;
}

int32_t QFMidiSystemExclusiveEvent::getLength()
{
    return _data ? _data->getLength() : 0;
}

const uint8_t* QFMidiSystemExclusiveEvent::getBytes()
{
    return _data ? static_cast<const uint8_t*>(_data->bytes()) : nullptr;
}

void QFMidiSystemExclusiveEvent::setData(const uint8_t* bytes, int32_t length)
{
    QFAssertOr(bytes, return);
    QFAssertOr(length > 0, return);
    QFData* data = QFData::createWithBytes(bytes, length);
    data->lockBytes();
    if (_data)
        _data->unlockBytes();
    QFAssign(_data, data);
    _status = QFMidiSystemExclusive;
    _data1 = QFMidiEndOfExclusive;
}

void QFMidiSystemExclusiveEvent::setTimeCodeFullFrame(const QFAudioTimeCode& timeCode)
{
    // Packs the type into bits 5 and 6 and the hours into bits 0 to 4 of the fifth byte. For type
    // 1 at 1:02:03 frame 4, that byte is (1 << 5) | 1 = 0x21, followed by 2, 3 and 4. Hours above
    // 31 keep only their low five bits, so 33 is sent as 1.
    const uint8_t bytes[kFullFrameLength] = {
        QFMidiSystemExclusive, 0x7F, 0x00, 0x01, 0x01,
        static_cast<uint8_t>(((timeCode.type & 3) << 5) | (timeCode.hours & 0x1F)),
        static_cast<uint8_t>(timeCode.minutes & 0x7F),
        static_cast<uint8_t>(timeCode.seconds & 0x7F),
        static_cast<uint8_t>(timeCode.frames & 0x7F),
        QFMidiEndOfExclusive,
    };
    setData(bytes, kFullFrameLength);
}

bool QFMidiSystemExclusiveEvent::isTimeCodeFullFrame()
{
    const uint8_t* bytes = getBytes();
    // A message counts as a full frame only when it has exactly ten bytes, with 0x7F second and
    // 0x01 fourth. The other bytes are not examined.
    return bytes && getLength() == kFullFrameLength && bytes[1] == 0x7F && bytes[3] == 0x01;
}

QFAudioTimeCode QFMidiSystemExclusiveEvent::getTimeCodeFullFrame()
{
    QFAudioTimeCode timeCode {};
    if (!isTimeCodeFullFrame())
        return timeCode;
    const uint8_t* bytes = getBytes();
    // Reverses the packing: 0x21 gives type 1 and hours 1. A message that is not a full frame
    // yields the zeroed time code above.
    timeCode.type = bytes[5] >> 5;
    timeCode.hours = bytes[5] & 0x1F;
    timeCode.minutes = bytes[6];
    timeCode.seconds = bytes[7];
    timeCode.frames = bytes[8];
    return timeCode;
}
