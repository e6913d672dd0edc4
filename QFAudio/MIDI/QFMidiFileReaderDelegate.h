#pragma once

#include <cstdint>

class QFMidiFileReader;

/**
 * What a Standard MIDI File reader reports, in file order. Every operation does nothing here;
 * a delegate overrides those it needs and may ask the reader for the current track index,
 * tick time and division while it is called. Byte and text pointers are valid only during
 * the call. Values come from the file unchecked beyond its structure: a delegate that uses a
 * key, channel or count as an index checks it first.
 */
class QFMidiFileReaderDelegate {
public:
    /** The header chunk: format 0, 1 or 2, the number of tracks and the division (ticks per
     *  quarter note, or with the high bit set the SMPTE form); the division is never 0. */
    virtual void midiFileReaderDidReadHeader(QFMidiFileReader* reader, int16_t format, int16_t trackCount, int16_t division);
    /** An F0 event: its bytes after the F0 (with the running status in front when the event
     *  came without a status byte). */
    virtual void midiFileReaderDidReadSystemExclusive(QFMidiFileReader* reader, int32_t length, const uint8_t* bytes);
    /** A meta event without an operation of its own. */
    virtual void midiFileReaderDidReadMetaEvent(QFMidiFileReader* reader, uint8_t type, int32_t length, const uint8_t* bytes);
    /** Channel messages, song position (F2), and the system messages of one data byte,
     *  quarter frame (F1) and song select (F3) (messages of one data byte with 0 as the second),
     *  and single-byte system messages (both data bytes 0). */
    virtual void midiFileReaderDidReadChannelMessage(QFMidiFileReader* reader, uint8_t status, uint8_t data1, uint8_t data2);
    virtual void midiFileReaderDidReadSequenceNumber(QFMidiFileReader* reader, int32_t number);
    /** The denominator as a note value (8 for eighths); 0 for a stored exponent of 8 or more. */
    virtual void midiFileReaderDidReadTimeSignature(QFMidiFileReader* reader, uint8_t numerator, uint8_t denominator, uint8_t clocksPerClick, uint8_t thirtySecondNotesPerQuarter);
    /** Sharps above 0, flats below; minor is 1 for a minor key. */
    virtual void midiFileReaderDidReadKeySignature(QFMidiFileReader* reader, int8_t sharpsOrFlats, uint8_t minor);
    virtual void midiFileReaderDidReadSmpteOffset(QFMidiFileReader* reader, uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t fractionalFrames);
    virtual void midiFileReaderDidReadEndOfTrack(QFMidiFileReader* reader);
    /** Microseconds per quarter note; never 0. */
    virtual void midiFileReaderDidReadTempo(QFMidiFileReader* reader, int32_t microsecondsPerQuarterNote);
    /** Meta events 0x01 to 0x09; the text is followed by a zero byte. */
    virtual void midiFileReaderDidReadText(QFMidiFileReader* reader, uint8_t type, int32_t length, const char* text);

protected:
    ~QFMidiFileReaderDelegate() = default;
};
