/*
 * Parses a MIDI file held in a QFData (an "MThd" header chunk followed by "MTrk" track chunks) and
 * reports what it finds to a delegate, which is the reader itself when none is given. read locks
 * the bytes, and _readAll then walks the header and each track through a cursor (_readPosition,
 * _remaining) that every byte reader checks before advancing. A false return from any step ends
 * the walk, and read then raises "QFMidiFileReaderException". Running status, the tick time and
 * the end-of-track flag are reset for each track. Text and system-exclusive payloads are copied
 * into one reusable buffer, which the next such event overwrites.
 */
#include "QFAudio/MIDI/QFMidiFileReader.h"

#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr uint8_t kMetaStatus = 0xFF;
constexpr uint8_t kSequenceNumberMeta = 0x00;
constexpr uint8_t kFirstTextMeta = 0x01;
constexpr uint8_t kLastTextMeta = 0x09;
constexpr uint8_t kEndOfTrackMeta = 0x2F;
constexpr uint8_t kTempoMeta = 0x51;
constexpr uint8_t kSmpteOffsetMeta = 0x54;
constexpr uint8_t kTimeSignatureMeta = 0x58;
constexpr uint8_t kKeySignatureMeta = 0x59;
constexpr int32_t kMinimumHeaderLength = 6;
constexpr int32_t kMinimumEventBytes = 3;
// Four bytes of seven bits: the largest number a variable-length quantity may carry.
constexpr int32_t kVariableLengthBytes = 4;

// Keeps the data and its bytes for the length of a read, also when a delegate raises.
class QFLockedData {
public:
    // Retains the data, so it stays alive through the read even if a delegate calls setData and
    // the reader drops its own reference.
    explicit QFLockedData(QFData* data) : _data(QFRetain(data)) { _data->lockBytes(); }
    ~QFLockedData()
    {
        _data->unlockBytes();
        _data->release();
    }
    QFLockedData(const QFLockedData&) = delete;
    QFLockedData& operator=(const QFLockedData&) = delete;

private:
    QFData* _data;
};

// Runs its action when the scope ends, however it ends.
template <class Action>
class QFScopeExit {
public:
    explicit QFScopeExit(Action action) : _action(action) {}
    ~QFScopeExit() { _action(); }
    QFScopeExit(const QFScopeExit&) = delete;
    QFScopeExit& operator=(const QFScopeExit&) = delete;

private:
    Action _action;
};

} // namespace

QFMidiFileReader::QFMidiFileReader() = default;

QFMidiFileReader::~QFMidiFileReader()
{
    delete[] _textBuffer;
}

QFClassDescription* QFMidiFileReader::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMidiFileReader", "QFObject", &QFMakeBare<QFMidiFileReader> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFMidiFileReader::releaseObjects()
{
    QFRelease(_data);
    // The text buffer is freed here as well as in the destructor; resetting the pointer keeps the
    // destructor's delete[] from freeing it twice.
    delete[] _textBuffer;
    _textBuffer = nullptr;
    _textBufferSize = 0;
    QFObject::releaseObjects();
}

void QFMidiFileReader::setData(QFData* data, QFMidiFileReaderDelegate* delegate)
{
    QFAssign(_data, data);
    // Without a delegate the reader answers its own callbacks, so _delegate is never null once
    // setData has run.
    _delegate = delegate ? delegate : this;
    // The header values are cleared so that nothing from earlier data shows before the next header
    // is read.
    _division = 0;
    _format = 0;
    _trackCount = 0;
    _clearState();
}

void QFMidiFileReader::setFile(QFFilePath* filePath, QFMidiFileReaderDelegate* delegate)
{
    setData(QFData::createWithContentsOfFile(filePath), delegate);
}

void QFMidiFileReader::_clearState()
{
    _trackIndex = 0;
    _runningStatus = 0;
    _endOfTrack = false;
    _readPosition = nullptr;
    _remaining = 0;
    _tickTime = 0;
}

void QFMidiFileReader::read()
{
    bool read = false;
    if (_data && _data->getLength() > 0) {
        QFLockedData locked(_data);
        // No position may point into the bytes once they are unlocked, also when a delegate raises.
        QFScopeExit forget([this] {
            _readPosition = nullptr;
            _remaining = 0;
        });
        read = _readAll(static_cast<const uint8_t*>(_data->bytes()), _data->getLength());
    }
    // Also raised when no data is set or the data is empty.
    if (!read)
        QFExceptionRaiseWithName(QFSTR("QFMidiFileReaderException"));
}

bool QFMidiFileReader::_readAll(const uint8_t* bytes, int32_t length)
{
    if (!bytes)
        return false;
    _clearState();
    _readPosition = bytes;
    _remaining = length;
    if (!_readHeader())
        return false;
    // _trackCount was limited to the int16_t range in _readHeader, so this counter cannot
    // overflow.
    for (int16_t track = 0; track < _trackCount; track++) {
        _trackIndex = track;
        if (!_readTrack())
            return false;
    }
    return true;
}

// The byte reader: every read checks first that the bytes are there.

bool QFMidiFileReader::_readByte(uint8_t& byte)
{
    if (_remaining < 1)
        return false;
    byte = *_readPosition++;
    _remaining--;
    return true;
}

bool QFMidiFileReader::_readBytes(const uint8_t*& bytes, int32_t count)
{
    if (count < 0 || count > _remaining)
        return false;
    bytes = _readPosition;
    _readPosition += count;
    _remaining -= count;
    return true;
}

bool QFMidiFileReader::_readUInt16(uint16_t& value)
{
    const uint8_t* bytes = nullptr;
    if (!_readBytes(bytes, 2))
        return false;
    value = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return true;
}

bool QFMidiFileReader::_readUInt32(uint32_t& value)
{
    const uint8_t* bytes = nullptr;
    if (!_readBytes(bytes, 4))
        return false;
    // Big-endian: 00 00 00 06 gives 6.
    value = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 | static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return true;
}

// Seven bits a byte, most significant first, bit 7 set on all but the last. A number the data
// cuts off ends where the data does; the check that follows it fails then.
bool QFMidiFileReader::_readVariableLength(uint32_t& value)
{
    value = 0;
    // For example, 81 00 gives 128 and 7F gives 127. A fifth byte with bit 7 still set on the
    // fourth fails the read.
    for (int32_t count = 0; _remaining > 0; count++) {
        if (count == kVariableLengthBytes)
            return false;
        uint8_t byte = 0;
        _readByte(byte);
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    return true;
}

bool QFMidiFileReader::_readAvailableLength(int32_t& length)
{
    uint32_t value = 0;
    // Bounding the value by the bytes left also keeps the int32_t cast below from going negative.
    if (!_readVariableLength(value) || value > static_cast<uint32_t>(_remaining))
        return false;
    length = static_cast<int32_t>(value);
    return true;
}

bool QFMidiFileReader::_readFixedLength(uint8_t expected)
{
    uint8_t length = 0;
    // The length byte must equal the expected size, and that many bytes must still follow.
    return _readByte(length) && length == expected && length <= _remaining;
}

bool QFMidiFileReader::_reserveTextBuffer(int32_t size)
{
    // The buffer only grows. If allocation fails, the old buffer stays in place and the read
    // fails.
    if (size <= _textBufferSize)
        return true;
    auto* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (!buffer)
        return false;
    delete[] _textBuffer;
    _textBuffer = buffer;
    _textBufferSize = size;
    return true;
}

// Chunks

bool QFMidiFileReader::_readHeader()
{
    const uint8_t* tag = nullptr;
    uint32_t length = 0;
    uint16_t format = 0;
    uint16_t trackCount = 0;
    uint16_t division = 0;
    if (!_readBytes(tag, 4) || std::memcmp(tag, "MThd", 4) != 0)
        return false;
    if (!_readUInt32(length) || length < kMinimumHeaderLength)
        return false;
    if (!_readUInt16(format) || !_readUInt16(trackCount) || !_readUInt16(division))
        return false;
    // Header bytes beyond the six known ones are skipped; they must be there.
    const uint8_t* extra = nullptr;
    // Compared with _remaining before the cast, so a header length near 2^32 cannot turn into a
    // negative count.
    if (length - kMinimumHeaderLength > static_cast<uint32_t>(_remaining) || !_readBytes(extra, static_cast<int32_t>(length - kMinimumHeaderLength)))
        return false;
    // Ticks per quarter note, or in the SMPTE form (high bit set) ticks per frame in the low
    // byte: 0 gives no time base, and every tick time would divide by it.
    if (division == 0 || ((division & 0x8000) && (division & 0xFF) == 0))
        return false;
    // The track index counts in 16 signed bits.
    if (trackCount > static_cast<uint16_t>(std::numeric_limits<int16_t>::max()))
        return false;
    _format = static_cast<int16_t>(format);
    _trackCount = static_cast<int16_t>(trackCount);
    _division = static_cast<int16_t>(division);
    // The delegate hears of the header only after every header check has passed.
    _delegate->midiFileReaderDidReadHeader(this, _format, _trackCount, _division);
    return true;
}

bool QFMidiFileReader::_readTrack()
{
    // Each track starts with no running status and at tick 0; delta times accumulate within a
    // track only.
    _runningStatus = 0;
    _endOfTrack = false;
    _tickTime = 0;
    const uint8_t* tag = nullptr;
    uint32_t length = 0;
    if (!_readBytes(tag, 4) || std::memcmp(tag, "MTrk", 4) != 0)
        return false;
    // The chunk length is not trusted to delimit the track: its end-of-track event does.
    if (!_readUInt32(length))
        return false;
    // The loop stops only at an end-of-track meta event or at a failed read.
    while (!_endOfTrack) {
        if (!_readEvent())
            return false;
    }
    return true;
}

// Events

bool QFMidiFileReader::_readEvent()
{
    uint32_t delta = 0;
    if (!_readVariableLength(delta))
        return false;
    // For example, with _tickTime at INT32_MAX - 10, a delta of 11 fails the read instead of
    // wrapping around.
    if (delta > static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - _tickTime))
        return false;
    _tickTime += static_cast<int32_t>(delta);
    // Fewer than three bytes left after the delta fails the read, whatever event follows.
    if (_remaining < kMinimumEventBytes)
        return false;

    uint8_t status = _runningStatus;
    // A first byte below 0x80 is data under running status and is not consumed here. After a 90
    // event, a delta of 00 followed by 3E 64 is read as 90 3E 64.
    const bool withRunningStatus = !(*_readPosition & 0x80);
    if (!withRunningStatus) {
        _runningStatus = 0;
        _readByte(status);
    }
    // Data bytes before any status in a track fail here, because each track starts with running
    // status 0.
    if (status < 0x80)
        return false;

    uint8_t data1 = 0;
    uint8_t data2 = 0;
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        if (!_readByte(data1) || !_readByte(data2))
            return false;
        _delegate->midiFileReaderDidReadChannelMessage(this, status, data1, data2);
        break;
    case 0xC0:
    case 0xD0:
        if (!_readByte(data1))
            return false;
        _delegate->midiFileReaderDidReadChannelMessage(this, status, data1, 0);
        break;
    default:
        switch (status) {
        case 0xF0:
            if (!_readSystemExclusive(withRunningStatus))
                return false;
            break;
        case 0xF2:
            if (!_readByte(data1) || !_readByte(data2))
                return false;
            _delegate->midiFileReaderDidReadChannelMessage(this, status, data1, data2);
            break;
        case 0xF1: // time code quarter frame
        case 0xF3: // song select
            if (!_readByte(data1))
                return false;
            _delegate->midiFileReaderDidReadChannelMessage(this, status, data1, 0);
            break;
        case 0xF6:
        case 0xF8:
        case 0xF9:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFE:
            // Single-byte system and real-time statuses go to the same callback with two zero data
            // bytes.
            _delegate->midiFileReaderDidReadChannelMessage(this, status, 0, 0);
            break;
        case kMetaStatus:
            if (!_readMetaEvent())
                return false;
            break;
        default: // F4, F5, F7 and FD
            return false;
        }
    }
    // Every event read successfully, system and meta events included, becomes the running status
    // for the next one.
    _runningStatus = status;
    return true;
}

bool QFMidiFileReader::_readSystemExclusive(bool withRunningStatus)
{
    int32_t length = 0;
    const uint8_t* bytes = nullptr;
    if (!_readAvailableLength(length))
        return false;
    // Under running status the 0xF0 is not among the bytes read, so it is put back in front. A
    // length of 5 then delivers 6 bytes starting with 0xF0; otherwise the 5 bytes come without it.
    const int32_t prefix = withRunningStatus ? 1 : 0;
    // _readAvailableLength has already bounded the length by the bytes left, so adding the
    // one-byte prefix cannot overflow.
    if (!_reserveTextBuffer(length + prefix) || !_readBytes(bytes, length))
        return false;
    if (prefix)
        _textBuffer[0] = _runningStatus;
    if (length > 0)
        std::memcpy(_textBuffer + prefix, bytes, static_cast<size_t>(length));
    _delegate->midiFileReaderDidReadSystemExclusive(this, length + prefix, _textBuffer);
    return true;
}

bool QFMidiFileReader::_readMetaEvent()
{
    uint8_t type = 0;
    if (!_readByte(type))
        return false;
    const uint8_t* bytes = nullptr;
    if (type == kSequenceNumberMeta) {
        uint8_t length = 0;
        uint16_t number = 0;
        // Only lengths 0 and 2 are accepted; length 0 reports sequence number 0.
        if (!_readByte(length) || (length != 0 && length != 2) || length > _remaining)
            return false;
        if (length == 2 && !_readUInt16(number))
            return false;
        _delegate->midiFileReaderDidReadSequenceNumber(this, number);
    } else if (type >= kFirstTextMeta && type <= kLastTextMeta) {
        int32_t length = 0;
        // One extra byte holds the terminating 0, so the delegate gets both a length and a C
        // string over the same bytes.
        if (!_readAvailableLength(length) || !_reserveTextBuffer(length + 1) || !_readBytes(bytes, length))
            return false;
        if (length > 0)
            std::memcpy(_textBuffer, bytes, static_cast<size_t>(length));
        _textBuffer[length] = 0;
        _delegate->midiFileReaderDidReadText(this, type, length, reinterpret_cast<const char*>(_textBuffer));
    } else if (type == kEndOfTrackMeta) {
        uint8_t length = 0;
        // Only the length byte is consumed; setting _endOfTrack below ends the loop in _readTrack.
        if (!_readByte(length))
            return false;
        _endOfTrack = true;
        _delegate->midiFileReaderDidReadEndOfTrack(this);
    } else if (type == kTempoMeta) {
        if (!_readFixedLength(3) || !_readBytes(bytes, 3))
            return false;
        // Microseconds per quarter note as 24 bits, big-endian: 07 A1 20 gives 500000.
        const int32_t tempo = bytes[0] << 16 | bytes[1] << 8 | bytes[2];
        // No time passes in a quarter note of 0 microseconds: every later time would be 0 or infinite.
        if (tempo == 0)
            return false;
        _delegate->midiFileReaderDidReadTempo(this, tempo);
    } else if (type == kSmpteOffsetMeta) {
        if (!_readFixedLength(5) || !_readBytes(bytes, 5))
            return false;
        _delegate->midiFileReaderDidReadSmpteOffset(this, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]);
    } else if (type == kTimeSignatureMeta) {
        if (!_readFixedLength(4) || !_readBytes(bytes, 4))
            return false;
        // The denominator is stored as a power of two; as a byte, 2^8 and beyond are 0.
        const uint8_t denominator = bytes[1] < 8 ? static_cast<uint8_t>(1u << bytes[1]) : 0;
        // For example, stored bytes 06 03 report a numerator of 6 and a denominator of 8.
        _delegate->midiFileReaderDidReadTimeSignature(this, bytes[0], denominator, bytes[2], bytes[3]);
    } else if (type == kKeySignatureMeta) {
        if (!_readFixedLength(2) || !_readBytes(bytes, 2))
            return false;
        // The first byte is read as signed: 0xFD becomes -3.
        _delegate->midiFileReaderDidReadKeySignature(this, static_cast<int8_t>(bytes[0]), bytes[1]);
    } else {
        int32_t length = 0;
        // Unknown meta types are passed on whole. Their bytes point into the locked file data, not
        // into the text buffer.
        if (!_readAvailableLength(length) || !_readBytes(bytes, length))
            return false;
        _delegate->midiFileReaderDidReadMetaEvent(this, type, length, bytes);
    }
    return true;
}

// The file type

QFFileType* QFMidiFileTypeGet()
{
    // Built on the first call; every later call answers the same object.
    static QFFileType* const type = [] {
        QFFileType* made = QFNew<QFFileType>();
        made->setTitle(QFLocalizedString("MIDI File Format", "Midi"));
        made->setName(QFSTR("global.midi"));
        made->addExtension(QFSTR("midi"));
        made->addExtension(QFSTR("mid"));
        made->addHFSType(QFSTR("MIDI"));
        made->addHFSType(QFSTR("Midi"));
        return made;
    }();
    return type;
}

void QFMidiFileTypeRegister()
{
    QFFileType::registerFileType(QFMidiFileTypeGet());
}
