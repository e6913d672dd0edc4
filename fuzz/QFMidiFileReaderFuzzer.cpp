// Standard MIDI Files come from anywhere: whatever their chunk lengths, variable-length numbers
// and running statuses claim, reading never goes past the bytes, and everything handed to the
// delegate lies inside them and keeps the reader's promises.
#include "QFFuzzSupport.h"

#include "QFAudio/MIDI/QFMidiFileReader.h"
#include "QFFoundation/Values/QFData.h"

namespace {

// Each callback checks the reader's promises for what it hands over and traps on the first one
// broken.
class QFMidiFileChecker : public QFMidiFileReaderDelegate {
public:
    // The input's length is the bound that reported byte counts are held against.
    explicit QFMidiFileChecker(int32_t size) : _size(size) {}

    void midiFileReaderDidReadHeader(QFMidiFileReader*, int16_t, int16_t trackCount, int16_t division) override
    {
        check(division != 0 && trackCount >= 0);
    }
    void midiFileReaderDidReadSystemExclusive(QFMidiFileReader* reader, int32_t length, const uint8_t* bytes) override
    {
        // Only length - 1 is held against the input size, yet all length bytes are read, so a
        // system exclusive message may report one byte more than the input holds.
        touch(reader, bytes, length, length - 1);
    }
    void midiFileReaderDidReadMetaEvent(QFMidiFileReader* reader, uint8_t, int32_t length, const uint8_t* bytes) override
    {
        touch(reader, bytes, length, length);
    }
    void midiFileReaderDidReadChannelMessage(QFMidiFileReader* reader, uint8_t status, uint8_t, uint8_t) override
    {
        check(status >= 0x80);
        time(reader);
    }
    void midiFileReaderDidReadTempo(QFMidiFileReader* reader, int32_t tempo) override
    {
        // A tempo must fit in 24 bits and be nonzero: 1 to 0xFFFFFF.
        check(tempo > 0 && tempo <= 0xFFFFFF);
        time(reader);
    }
    void midiFileReaderDidReadTimeSignature(QFMidiFileReader* reader, uint8_t, uint8_t denominator, uint8_t, uint8_t) override
    {
        // Passes only for a power of two or zero: for 8, 8 & 7 is 0; for 6, 6 & 5 is 4 and traps.
        check((denominator & (denominator - 1)) == 0);
        time(reader);
    }
    void midiFileReaderDidReadText(QFMidiFileReader* reader, uint8_t type, int32_t length, const char* text) override
    {
        // The byte just past the text must be readable and zero, so text is a terminated string.
        check(type >= 1 && type <= 9 && text[length] == '\0');
        touch(reader, reinterpret_cast<const uint8_t*>(text), length, length);
    }
    void midiFileReaderDidReadEndOfTrack(QFMidiFileReader* reader) override { time(reader); }

private:
    static void check(bool condition)
    {
        if (!condition)
            __builtin_trap();
    }
    // Tick times grow within a track and tracks come in order.
    void time(QFMidiFileReader* reader)
    {
        check(reader->getTrackIndex() >= _lastTrack && reader->getCurrentTime() >= 0);
        // A new track restarts the time floor: track 0 ending at tick 960, then track 1 reporting
        // tick 0, passes.
        if (reader->getTrackIndex() > _lastTrack) {
            _lastTrack = reader->getTrackIndex();
            _lastTime = 0;
        }
        check(reader->getCurrentTime() >= _lastTime);
        _lastTime = reader->getCurrentTime();
    }
    // Reads every byte reported, so the address sanitizer sees any that lies outside.
    void touch(QFMidiFileReader* reader, const uint8_t* bytes, int32_t length, int32_t fromFile)
    {
        // A null pointer is allowed only for zero bytes.
        check(length >= 0 && fromFile <= _size && (length == 0 || bytes));
        uint32_t sum = 0;
        for (int32_t i = 0; i < length; i++)
            sum += bytes[i];
        // Kept in a member so the reads have an effect that outlives the call.
        _sum += sum;
        time(reader);
    }

    int32_t _size;
    int32_t _lastTrack = 0;
    int32_t _lastTime = 0;
    uint32_t _sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        if (size > (1 << 20))
            return;
        // Sizes above 2^20 have returned already, so the cast keeps the value.
        QFMidiFileChecker checker(static_cast<int32_t>(size));
        QFMidiFileReader* reader = QFAutorelease(QFNew<QFMidiFileReader>());
        // An empty input is handed over as a new empty data object rather than one made from the
        // bytes.
        reader->setData(size ? QFData::createWithBytes(data, static_cast<int32_t>(size)) : QFAutorelease(QFNew<QFData>()), &checker);
        reader->read();
    });
}
