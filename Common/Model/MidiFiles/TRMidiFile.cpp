/*
 * Turns lists of TRMidiEvent into a Standard MIDI File through one Writer streaming into a QFFile.
 * writeTracksToFile opens the header with a count of 1 and the first track, writes each list's
 * events, ends each track, and starts a new one only from the second list on; finish patches the
 * real count. Every chunk length is written as zero and filled in later by seeking back, so the
 * file must allow repositioning. One _ok flag is shared by all writes, so after a failure nothing
 * more is written.
 */
#include "Common/Model/MidiFiles/TRMidiFile.h"

#include "Common/Model/MidiFiles/TRMidiEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int32_t kTicksPerQuarterNote = 3072;
// Bytes before the track count: 4 of "MThd", 4 of chunk length and 2 of format.
constexpr int32_t kTrackCountOffset = 10; // in the header chunk
constexpr int32_t kLargestTrackCount = 0xFFFF;
constexpr double kMicrosecondsPerMinute = 60000000.0;
constexpr double kLargestTempoMicroseconds = 0xFFFFFF;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kEscape = 0xF7; // a message of any bytes, its length before them
constexpr uint8_t kFirstSystemStatus = 0xF0;

// Microseconds per quarter note, halves rounded up, within the three bytes of a tempo event.
uint32_t tempoMicroseconds(float quartersPerMinute)
{
    // The negated test sends NaN as well as zero and negative tempos to the slowest value.
    if (!(quartersPerMinute > 0.0f))
        return static_cast<uint32_t>(kLargestTempoMicroseconds);
    // Example: 120 quarters per minute gives 60000000 / 120 = 500000 microseconds; the clamp keeps
    // the result between 1 and 0xFFFFFF.
    const double microseconds = std::floor(kMicrosecondsPerMinute / quartersPerMinute + 0.5);
    return static_cast<uint32_t>(std::clamp(microseconds, 1.0, kLargestTempoMicroseconds));
}

// Streams the chunks; after the first failed write it writes nothing more.
class Writer {
public:
    explicit Writer(QFFile* file)
        : _file(file)
        , _start(file->getPosition())
    {
    }

    bool open(int32_t trackCount)
    {
        const uint8_t header[] { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, static_cast<uint8_t>(trackCount >> 8), static_cast<uint8_t>(trackCount),
                                 kTicksPerQuarterNote >> 8, kTicksPerQuarterNote & 0xFF };
        // Opening also starts the first track chunk, which is why the caller starts tracks itself
        // only from the second on.
        return _writeRaw(header, sizeof header) && startTrack();
    }

    bool startTrack()
    {
        // A track still holding bytes is ended first; endTrack zeroes the count, so an already
        // ended track is not ended twice.
        if (_trackBytes > 0 && !endTrack())
            return false;
        // The four zero bytes are the length placeholder that endTrack patches.
        const uint8_t chunk[] { 'M', 'T', 'r', 'k', 0, 0, 0, 0 };
        if (!_writeRaw(chunk, sizeof chunk))
            return false;
        // The index starts at -1, so after the first track it is 0 and finish writes index + 1 as
        // the count.
        _trackIndex++;
        _lastTime = 0;
        _trackBytes = 0;
        return true;
    }

    bool writeEvent(TRMidiEvent* event)
    {
        const uint8_t messageBytes[] { event->getStatus(), event->getData1(), event->getData2() };
        switch (event->getKind()) {
        case TRMidiEvent::kTempo: {
            const uint32_t microseconds = tempoMicroseconds(event->getValue());
            const uint8_t bytes[] { kMeta, 0x51, 3, static_cast<uint8_t>(microseconds >> 16), static_cast<uint8_t>(microseconds >> 8),
                                    static_cast<uint8_t>(microseconds) };
            return _writeDelta(event->getTime()) && _write(bytes, sizeof bytes);
        }
        case TRMidiEvent::kTimeSignature: {
            const uint8_t bytes[] { kMeta, 0x58, 4, event->getStatus(), event->getData1(), event->getData2(), event->getData3() };
            return _writeDelta(event->getTime()) && _write(bytes, sizeof bytes);
        }
        case TRMidiEvent::kKeySignature: {
            const uint8_t bytes[] { kMeta, 0x59, 2, event->getStatus(), event->getData1() };
            return _writeDelta(event->getTime()) && _write(bytes, sizeof bytes);
        }
        default: {
            const int32_t length = std::clamp(event->getDataLength(), 0, 3);
            // A delta with nothing after it would make the reader take the next delta for a
            // message.
            if (length == 0)
                return true;
            if (!_writeDelta(event->getTime()))
                return false;
            // Status bytes from 0xF0 up are escaped with their length: status 0xF8 with length 1
            // is written F7 01 F8.
            if (event->getStatus() >= kFirstSystemStatus && !(_write(&kEscape, 1) && _writeVariableLength(static_cast<uint32_t>(length))))
                return false;
            return _write(messageBytes, length);
        }
        }
    }

    bool endTrack()
    {
        const uint8_t end[] { kMeta, 0x2F, 0 };
        // Passing _lastTime gives a delta of 0, so end-of-track sits at the last event's tick.
        if (!_writeDelta(_lastTime) || !_write(end, sizeof end))
            return false;
        const int32_t position = _file->getPosition();
        // The length field begins 4 bytes before the first byte the track counted; the position is
        // read back to check that the seek worked.
        _file->setPosition(position - _trackBytes - 4);
        if (_file->getPosition() != position - _trackBytes - 4 || !_writeBigEndian(static_cast<uint32_t>(_trackBytes), 4))
            return _fail();
        _file->setPosition(position);
        _trackBytes = 0;
        return _ok;
    }

    bool finish()
    {
        if (_trackBytes > 0 && !endTrack())
            return false;
        _file->setPosition(_start + kTrackCountOffset);
        // Example: three tracks leave the index at 2, so 3 goes into the two count bytes.
        if (_file->getPosition() != _start + kTrackCountOffset || !_writeBigEndian(static_cast<uint32_t>(_trackIndex + 1), 2))
            return _fail();
        _file->seekToEnd();
        return _ok;
    }

private:
    bool _fail()
    {
        _ok = false;
        return false;
    }

    // Bytes outside a track's events: chunk headers and patched lengths.
    bool _writeRaw(const uint8_t* bytes, int32_t count)
    {
        if (!_ok || !_file->writeBytes(bytes, count))
            return _fail();
        return true;
    }

    // Bytes of the current track, which its length counts.
    bool _write(const uint8_t* bytes, int32_t count)
    {
        if (!_writeRaw(bytes, count))
            return false;
        _trackBytes += count;
        return true;
    }

    bool _writeBigEndian(uint32_t value, int32_t count)
    {
        uint8_t bytes[4];
        for (int32_t i = 0; i < count; i++)
            bytes[i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
        return _writeRaw(bytes, count);
    }

    // Seven bits per byte, most significant group first, the high bit on all but the last.
    bool _writeVariableLength(uint32_t value)
    {
        uint8_t bytes[5];
        int32_t count = 0;
        uint32_t rest = value;
        do {
            // Example: 200 gives groups 0x48 then 0x01, reversed to 01 48, then with the high bit
            // on all but the last 81 48; a 32-bit value needs at most five groups.
            bytes[count++] = static_cast<uint8_t>(rest & 0x7F);
            rest >>= 7;
        } while (rest != 0);
        std::reverse(bytes, bytes + count);
        for (int32_t i = 0; i < count - 1; i++)
            bytes[i] |= 0x80;
        return _write(bytes, count);
    }

    // An event before the last one written is put at the same tick; later events keep their times.
    bool _writeDelta(int32_t time)
    {
        // The difference is taken in 64 bits so it cannot overflow; example: last 3072 and time
        // 1536 give delta 0, and the last time stays 3072.
        const int64_t delta = std::max<int64_t>(int64_t { time } - _lastTime, 0);
        _lastTime = std::max(_lastTime, time);
        return _writeVariableLength(static_cast<uint32_t>(delta));
    }

    QFFile* _file;
    int32_t _start;
    int32_t _trackIndex = -1;
    int32_t _trackBytes = 0;
    int32_t _lastTime = 0;
    bool _ok = true;
};

} // namespace

bool TRMidiFile::writeTracksToFile(QFFile* file, QFList* tracks)
{
    if (!file || !tracks)
        return false;
    const int32_t trackCount = tracks->getCount();
    // Refused before anything is written, since the header holds the count in two bytes.
    if (trackCount > kLargestTrackCount)
        return false;
    Writer writer(file);
    // The header's count is patched when the file is finished, as the format has it.
    if (!writer.open(1))
        return false;
    for (int32_t t = 0; t < trackCount; t++) {
        // An entry that is not a list becomes an empty track, and entries that are not events are
        // skipped.
        auto* events = dynamic_cast<QFList*>(tracks->getObjectAtIndex(t));
        if (t > 0 && !writer.startTrack())
            return false;
        const int32_t eventCount = events ? events->getCount() : 0;
        for (int32_t e = 0; e < eventCount; e++) {
            auto* event = dynamic_cast<TRMidiEvent*>(events->getObjectAtIndex(e));
            if (event && !writer.writeEvent(event))
                return false;
        }
        if (!writer.endTrack())
            return false;
    }
    return writer.finish();
}

bool TRMidiFile::writeTracksToPath(QFList* tracks, QFFilePath* path)
{
    if (!path)
        return false;
    QFData* data = QFData::createWithLength(0);
    QFScopedRelease<QFFile> file(QFNew<QFFile>());
    // The file is built in memory first; the path is written only when both the write and the
    // close succeeded.
    file->openDataForWriting(data);
    const bool written = writeTracksToFile(file.get(), tracks);
    const bool closed = file->close();
    return written && closed && data->writeToFileAtomically(path, true);
}

QFClassDescription* TRMidiFile::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRMidiFile", "QFObject", &QFMakeBare<TRMidiFile> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}
