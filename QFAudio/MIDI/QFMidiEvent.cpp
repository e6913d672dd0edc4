/*
 * Builds and reads MIDI 1.0 messages of up to three bytes, held as a status byte and two data
 * bytes. It also has one free function that fills a two-byte time-code quarter frame. The
 * factories make an event, fill it through setMessage, setStatus or setBytes, and autorelease it.
 * The readers interpret the stored bytes by the kind that getStatus yields, with the channel
 * nibble masked off below 0xF0. getBytes answers the address of the status byte, and getLength
 * says how many bytes from there the message uses.
 */
#include "QFAudio/MIDI/QFMidiEvent.h"

#include "QFAudio/Time/QFAudioTimeCode.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

#include <cmath>

namespace {

// A song position carries 14 bits of sixteenths.
constexpr double kLargestSongPosition = 0x3FFF;

} // namespace

QFMidiEvent* QFMidiEvent::createNoteOn(int32_t channel, int32_t key, int32_t velocity)
{
    QFMidiEvent* event = QFNew<QFMidiEvent>();
    event->setMessage(QFMidiNoteOn, channel, key, velocity);
    return QFAutorelease(event);
}

QFMidiEvent* QFMidiEvent::createNoteOff(int32_t channel, int32_t key, int32_t velocity)
{
    QFMidiEvent* event = QFNew<QFMidiEvent>();
    event->setMessage(QFMidiNoteOff, channel, key, velocity);
    return QFAutorelease(event);
}

QFMidiEvent* QFMidiEvent::createWithStatus(uint8_t status)
{
    QFMidiEvent* event = QFNew<QFMidiEvent>();
    event->setStatus(status);
    return QFAutorelease(event);
}

QFMidiEvent* QFMidiEvent::createWithBytes(uint8_t status, uint8_t data1, uint8_t data2)
{
    QFMidiEvent* event = QFNew<QFMidiEvent>();
    event->setBytes(status, data1, data2);
    return QFAutorelease(event);
}

QFClassDescription* QFMidiEvent::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMidiEvent", "QFObject", &QFMakeBare<QFMidiEvent> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

bool QFMidiEvent::isSystemExclusive()
{
    return false;
}

int32_t QFMidiEvent::getLength()
{
    // Decided on the masked status, so every channel of a kind has the same length; unknown and
    // single-byte system statuses answer 1.
    switch (getStatus()) {
    case QFMidiNoteOff:
    case QFMidiNoteOn:
    case QFMidiPolyPressure:
    case QFMidiControlChange:
    case QFMidiPitchBend:
    case QFMidiSongPosition:
        return 3;
    case QFMidiProgramChange:
    case QFMidiChannelPressure:
    case QFMidiTimeCodeQuarterFrame:
    case QFMidiSongSelect:
        return 2;
    default:
        return 1;
    }
}

const uint8_t* QFMidiEvent::getBytes()
{
    return &_status;
}

void QFMidiEvent::setMessage(int32_t kind, int32_t channel, int32_t parameter1, int32_t parameter2)
{
    QFAssertOr((channel & 0xF0) == 0, return);
    QFAssertOr((parameter1 & 0x80) == 0, return);
    QFAssertOr((parameter2 & 0x80) == 0, return);
    // For example, kind 0x90 and channel 3 give status 0x93. The asserts above keep the channel
    // below 16 and both data bytes below 128.
    _status = static_cast<uint8_t>(kind | channel);
    _data1 = static_cast<uint8_t>(parameter1);
    _data2 = static_cast<uint8_t>(parameter2);
}

void QFMidiEvent::setStatus(uint8_t status)
{
    _status = status;
}

void QFMidiEvent::setBytes(uint8_t status, uint8_t data1, uint8_t data2)
{
    _status = status;
    _data1 = data1;
    _data2 = data2;
}

uint8_t QFMidiEvent::getStatus() const
{
    // For example, 0x93 answers 0x90, while 0xF8 answers 0xF8 because system statuses carry no
    // channel.
    return _status < 0xF0 ? static_cast<uint8_t>(_status & 0xF0) : _status;
}

uint8_t QFMidiEvent::getChannel() const
{
    return _status & 0x0F;
}

bool QFMidiEvent::isNoteOn() const
{
    return getStatus() == QFMidiNoteOn && _data2 > 0;
}

bool QFMidiEvent::isNoteOff() const
{
    // Velocity 0 on a note on counts as a note off, so isNoteOn and isNoteOff never both answer
    // true.
    return getStatus() == QFMidiNoteOff || (getStatus() == QFMidiNoteOn && _data2 == 0);
}

bool QFMidiEvent::isSystemMessage() const
{
    return _status >= 0xF0;
}

uint8_t QFMidiEvent::getPressure() const
{
    switch (getStatus()) {
    case QFMidiPolyPressure:
        return _data2;
    case QFMidiChannelPressure:
        return _data1;
    default:
        return 0;
    }
}

float QFMidiEvent::getPitchBend() const
{
    // Fourteen bits with the low seven in data1. For example, 00 40 gives 0x2000 = 8192 and so
    // 0.0; 7F 7F gives 16383 and so 8191/8192; 00 00 gives -1.0.
    const int32_t value = _data1 | (_data2 << 7);
    return static_cast<float>(value - 8192) / 8192.0f;
}

uint8_t QFMidiEvent::getQuarterFrameType() const
{
    // The upper nibble is the piece number that QFMidiSetQuarterFrame writes, and the lower nibble
    // is its value.
    return _data1 >> 4;
}

uint8_t QFMidiEvent::getQuarterFrameValue() const
{
    return _data1 & 0x0F;
}

double QFMidiEvent::setSongPosition(double beat, bool nearest)
{
    double sixteenths = beat > 0.0 ? beat * 4.0 : 0.0;
    // For example, beat 2.3 gives 9.2 sixteenths, which is 9 either way and is sent as beat 2.25.
    // The added 0.00001 lets 2.99999999 truncate to 3 rather than 2.
    sixteenths = nearest ? std::round(sixteenths) : std::trunc(sixteenths + 0.00001);
    // Also catches NaN: a position the message cannot carry is sent as its largest value.
    if (!(sixteenths <= kLargestSongPosition))
        sixteenths = kLargestSongPosition;
    const int32_t n = static_cast<int32_t>(sixteenths);
    _status = QFMidiSongPosition;
    // Low seven bits first: n = 300 gives data1 0x2C and data2 0x02.
    _data1 = static_cast<uint8_t>(n & 0x7F);
    _data2 = static_cast<uint8_t>((n >> 7) & 0x7F);
    return n * 0.25;
}

double QFMidiEvent::getSongPosition() const
{
    // Inverse of the packing in setSongPosition: 2C 02 gives 300 sixteenths, which is beat 75.
    return (_data1 | (_data2 << 7)) * 0.25;
}

void QFMidiSetQuarterFrame(uint8_t* bytes, int32_t piece, const QFAudioTimeCode& timeCode)
{
    QFAssertOr(bytes, return);
    QFAssertOr(piece >= 0 && piece < 8, return);
    int32_t nibble = 0;
    switch (piece) {
    case 0:
        // Even pieces carry the low nibble of a field and odd pieces its high nibble; the 0x0F
        // mask below drops the rest.
        nibble = timeCode.frames;
        break;
    case 1:
        nibble = timeCode.frames >> 4;
        break;
    case 2:
        nibble = timeCode.seconds;
        break;
    case 3:
        nibble = timeCode.seconds >> 4;
        break;
    case 4:
        nibble = timeCode.minutes;
        break;
    case 5:
        nibble = timeCode.minutes >> 4;
        break;
    case 6:
        nibble = timeCode.hours;
        break;
    default:
        // The last piece: the hours' bit 4 and, in bits 1 and 2, the frame-rate type.
        nibble = ((timeCode.hours >> 4) & 0x1) | ((timeCode.type * 2) & 0x7);
        break;
    }
    bytes[0] = QFMidiTimeCodeQuarterFrame;
    // For example, piece 3 with seconds 26 (0x1A) gives nibble 1 and the byte 0x31.
    bytes[1] = static_cast<uint8_t>((piece << 4) | (nibble & 0x0F));
}
