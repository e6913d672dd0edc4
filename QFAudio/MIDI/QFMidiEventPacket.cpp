/*
 * Holds MIDI due at one time in one or both of two forms, a list of QFMidiEvent and raw bytes, and
 * converts between them lazily. getEvents decodes the bytes through _decode when only the bytes
 * are held, and getData encodes the events through _encode when only the events are held. A setter
 * for one form drops the other through _dropEvents and _dropData, and appendByte edits only the
 * raw form. _ownsData marks bytes made here, which may grow in place; bytes handed in from outside
 * are copied first. The file-level helpers classify status bytes for the decoder, and the
 * all-notes-off function builds sixteen shared packets once.
 */
#include "QFAudio/MIDI/QFMidiEventPacket.h"

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/MIDI/QFMidiSystemExclusiveEvent.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Values/QFData.h"

#include <array>

namespace {

bool isRealTime(uint8_t byte)
{
    // Every byte from 0xF8 up. This includes 0xFD, which isRealTime accepts and
    // isSingleByteMessage rejects, so decoding skips it.
    return byte >= QFMidiClock;
}

// Real-time and system statuses that are whole messages by themselves; 0xFD is undefined.
bool isSingleByteMessage(uint8_t status)
{
    switch (status) {
    case QFMidiTuneRequest:
    case QFMidiClock:
    case 0xF9:
    case QFMidiStart:
    case QFMidiContinue:
    case QFMidiStop:
    case QFMidiActiveSensing:
    case QFMidiReset:
        return true;
    default:
        return false;
    }
}

// Data bytes a message of the status takes; 0 for statuses that take none, whose data bytes
// are skipped (none yet, system exclusive, its end, the undefined ones, single-byte ones).
int32_t dataByteCount(int32_t status)
{
    // A data byte standing in for a status occurs when decoding starts with a starting status of
    // 0, so no status has been met yet.
    if (status < 0x80)
        return 0;
    if (status < 0xF0) {
        // For a channel message the kind decides: 0xC5 takes one data byte and 0x93 takes two.
        switch (status & 0xF0) {
        case QFMidiProgramChange:
        case QFMidiChannelPressure:
            return 1;
        default:
            return 2;
        }
    }
    switch (status) {
    case QFMidiTimeCodeQuarterFrame:
    case QFMidiSongSelect:
        return 1;
    case QFMidiSongPosition:
        return 2;
    default:
        return 0;
    }
}

void addEvent(QFList* events, uint8_t status, uint8_t data1, uint8_t data2)
{
    QFMidiEvent* event = QFNew<QFMidiEvent>();
    event->setBytes(status, data1, data2);
    events->addObject(event);
    event->release();
}

// Keeps the bytes locked while a pointer into them is in use.
class QFDataBytesScope {
public:
    // Locks on construction and unlocks on destruction, so every return path from a scan unlocks
    // the bytes.
    explicit QFDataBytesScope(QFData* data) : _data(data) { _data->lockBytes(); }
    ~QFDataBytesScope() { _data->unlockBytes(); }
    QFDataBytesScope(const QFDataBytesScope&) = delete;
    QFDataBytesScope& operator=(const QFDataBytesScope&) = delete;

private:
    QFData* _data;
};

} // namespace

QFMidiEventPacket* QFMidiEventPacket::createWithEvents(QFList* events, double time)
{
    QFMidiEventPacket* packet = QFNew<QFMidiEventPacket>();
    packet->setEvents(events, time);
    return QFAutorelease(packet);
}

QFMidiEventPacket* QFMidiEventPacket::createWithEvent(QFMidiEvent* event, double time)
{
    QFMidiEventPacket* packet = QFNew<QFMidiEventPacket>();
    packet->setEvent(event, time);
    return QFAutorelease(packet);
}

QFClassDescription* QFMidiEventPacket::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMidiEventPacket", "QFObject", &QFMakeBare<QFMidiEventPacket> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFMidiEventPacket::releaseObjects()
{
    QFRelease(_timeStamp);
    QFRelease(_data);
    QFRelease(_events);
    QFObject::releaseObjects();
}

void QFMidiEventPacket::_dropEvents()
{
    QFRelease(_events);
}

void QFMidiEventPacket::_dropData()
{
    QFRelease(_data);
    // Cleared along with the data, so the next appendByte starts a fresh buffer of its own.
    _ownsData = false;
}

void QFMidiEventPacket::setEvents(QFList* events, double time)
{
    QFAssign(_events, events);
    _dropData();
    _time = time;
}

void QFMidiEventPacket::setEvent(QFMidiEvent* event, double time)
{
    QFAssertOr(event, return);
    setEvents(QFList::createWithObjects(event), time);
}

void QFMidiEventPacket::setData(QFData* data, double time)
{
    // Handing in the same data again keeps _ownsData as it is, so a buffer the packet made itself
    // keeps growing in place.
    if (data != _data) {
        QFAssign(_data, data);
        _ownsData = false;
    }
    _dropEvents();
    _time = time;
}

void QFMidiEventPacket::setBytes(const uint8_t* bytes, int32_t length)
{
    QFAssertOr(length >= 0, return);
    QFAssertOr(bytes || length == 0, return);
    _dropEvents();
    _dropData();
    _data = QFNew<QFData>();
    _data->appendBytes(bytes, length);
    _ownsData = true;
}

void QFMidiEventPacket::appendByte(uint8_t byte)
{
    // The events are encoded first, so the appended byte follows their bytes instead of starting a
    // new one-byte buffer.
    if (!_data && _events)
        _encode();
    _dropEvents();
    if (!_data) {
        _data = QFNew<QFData>();
        _ownsData = true;
    } else if (!_ownsData) {
        // Bytes from setData may be the caller's, so appending goes to a private copy from then
        // on.
        QFData* copy = QFData::createWithData(_data);
        QFAssign(_data, copy);
        _ownsData = true;
    }
    _data->appendBytes(&byte, 1);
}

void QFMidiEventPacket::setTime(double time)
{
    _time = time;
}

void QFMidiEventPacket::setTimeStamp(QFAudioTimeStamp* timeStamp)
{
    QFAssign(_timeStamp, timeStamp);
}

QFList* QFMidiEventPacket::getEvents()
{
    if (!_events && _data)
        _decode();
    return _events;
}

QFData* QFMidiEventPacket::getData()
{
    if (!_data && _events)
        _encode();
    return _data;
}

void QFMidiEventPacket::setRunningStatus(int32_t status)
{
    _runningStatus = status;
    _startingStatus = status;
}

int32_t QFMidiEventPacket::getRunningStatus()
{
    // A nonzero stored status is answered as it is; otherwise the bytes are scanned from the end.
    // For example, 90 3C 64 F8 answers 0x90 and skips the real-time F8.
    if (_runningStatus != 0 || !_data)
        return _runningStatus;
    const int32_t length = _data->getLength();
    if (length == 0)
        return 0;
    QFDataBytesScope scope(_data);
    const auto* bytes = static_cast<const uint8_t*>(_data->bytes());
    for (int32_t i = length - 1; i >= 0; i--) {
        if ((bytes[i] & 0x80) && !isRealTime(bytes[i])) {
            _runningStatus = bytes[i];
            break;
        }
    }
    return _runningStatus;
}

void QFMidiEventPacket::_encode()
{
    QFData* data = QFNew<QFData>();
    const int32_t count = _events->getCount();
    for (int32_t i = 0; i < count; i++) {
        // List entries that are not QFMidiEvent are skipped by this cast.
        auto* event = dynamic_cast<QFMidiEvent*>(_events->getObjectAtIndex(i));
        if (!event)
            continue;
        // An event with zero length or no bytes contributes nothing.
        if (const int32_t length = event->getLength(); length > 0 && event->getBytes())
            data->appendBytes(event->getBytes(), length);
    }
    QFRelease(_data);
    _data = data;
    _ownsData = true;
}

void QFMidiEventPacket::_decode()
{
    QFList* events = QFNew<QFList>();
    const int32_t length = _data->getLength();
    if (length > 0) {
        QFDataBytesScope scope(_data);
        const auto* bytes = static_cast<const uint8_t*>(_data->bytes());
        // Only the first byte decides. A packet starting with 0xF0 becomes one system-exclusive
        // event over all of its bytes, whatever else they hold.
        if (bytes[0] == QFMidiSystemExclusive) {
            if (bytes[length - 1] != QFMidiEndOfExclusive)
                QFLog("QFMidiEventPacket inconsistency. If a packet contains system exclusive data, it should only one single event which is wrapping the whole data at once.");
            auto* event = QFNew<QFMidiSystemExclusiveEvent>();
            event->setData(bytes, length);
            events->addObject(event);
            event->release();
        } else {
            // Data bytes at the start continue the starting status. When that status is 0,
            // dataByteCount answers 0 and those bytes are dropped.
            int32_t status = _startingStatus & 0xFF;
            int32_t firstData = -1; // the first data byte of a two-byte message, while it waits
            for (int32_t i = 0; i < length; i++) {
                const uint8_t byte = bytes[i];
                // A real-time byte is handled before the status check, so it neither resets
                // firstData nor changes the running status. For example, 90 3C F8 64 yields a
                // clock event and then the note on 90 3C 64.
                if (isRealTime(byte)) {
                    if (isSingleByteMessage(byte))
                        addEvent(events, byte, 0, 0);
                    continue;
                }
                if (byte & 0x80) {
                    // A new status discards a half-read message: 90 3C 80 3C 00 yields only the
                    // note off 80 3C 00.
                    status = byte;
                    firstData = -1;
                    if (isSingleByteMessage(byte))
                        addEvent(events, byte, 0, 0);
                    continue;
                }
                // Under running status, 90 3C 64 3E 64 yields two note-on events, because the
                // status stays in place after each complete message.
                const int32_t needed = dataByteCount(status);
                if (needed == 1) {
                    addEvent(events, static_cast<uint8_t>(status), byte, 0);
                } else if (needed == 2) {
                    if (firstData < 0) {
                        firstData = byte;
                    } else {
                        addEvent(events, static_cast<uint8_t>(status), static_cast<uint8_t>(firstData), byte);
                        firstData = -1;
                    }
                }
            }
            // Stored so that getRunningStatus later answers it without scanning the bytes.
            if (status != 0)
                _runningStatus = status;
        }
    }
    QFRelease(_events);
    _events = events;
}

QFMidiEventPacket* QFMidiEventPacketGetAllNotesOffPacket(int32_t channel)
{
    // Masking comes first, so 257 becomes channel 1 and -1 becomes 255, which the assert then
    // rejects.
    channel &= 0xFF;
    QFAssertOr(channel < 16, return nullptr);
    // A function-local static is initialised once, and C++ makes concurrent first callers wait for
    // that initialisation, so the sixteen packets are built a single time.
    static const std::array<QFMidiEventPacket*, 16> packets = [] {
        std::array<QFMidiEventPacket*, 16> made {};
        for (int32_t c = 0; c < 16; c++) {
            uint8_t bytes[128 * 3];
            for (int32_t key = 0; key < 128; key++) {
                bytes[key * 3] = static_cast<uint8_t>(QFMidiNoteOff | c);
                bytes[key * 3 + 1] = static_cast<uint8_t>(key);
                bytes[key * 3 + 2] = 0;
            }
            made[c] = QFNew<QFMidiEventPacket>();
            // 128 keys times 3 bytes gives 384 bytes, all in the raw form, owned by the packet.
            made[c]->setBytes(bytes, sizeof bytes);
            // Both forms exist from the start, so readers on any thread only read.
            made[c]->getEvents();
        }
        return made;
    }();
    return packets[channel];
}
