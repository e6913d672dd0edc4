#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

struct QFAudioTimeCode;

/** MIDI 1.0 status kinds (the channel nibble cleared) and the single-byte system statuses. */
enum QFMidiStatus : uint8_t {
    QFMidiNoteOff = 0x80,
    QFMidiNoteOn = 0x90,
    QFMidiPolyPressure = 0xA0,
    QFMidiControlChange = 0xB0,
    QFMidiProgramChange = 0xC0,
    QFMidiChannelPressure = 0xD0,
    QFMidiPitchBend = 0xE0,
    QFMidiSystemExclusive = 0xF0,
    QFMidiTimeCodeQuarterFrame = 0xF1,
    QFMidiSongPosition = 0xF2,
    QFMidiSongSelect = 0xF3,
    QFMidiTuneRequest = 0xF6,
    QFMidiEndOfExclusive = 0xF7,
    QFMidiClock = 0xF8,
    QFMidiStart = 0xFA,
    QFMidiContinue = 0xFB,
    QFMidiStop = 0xFC,
    QFMidiActiveSensing = 0xFE,
    QFMidiReset = 0xFF,
};

/**
 * One MIDI 1.0 message of up to three bytes: status, first and second data byte, stored one
 * after the other so that `getBytes` hands them out as the message. `getLength` says how many
 * of them the message uses. System-exclusive messages of any length are QFMidiSystemExclusiveEvent.
 *
 * Thread: an event is filled by the thread that makes it and only read afterwards, so it may be
 * handed to the audio thread inside a QFAudioProcessorEvent.
 *
 *     QFMidiEvent* note = QFMidiEvent::createNoteOn(0, 60, 100); // autoreleased
 *     if (note->isNoteOn()) key = note->getKey();
 */
class QFMidiEvent : public QFObject {
public:
    /** Through setMessage with kind 0x90; autoreleased. */
    static QFMidiEvent* createNoteOn(int32_t channel, int32_t key, int32_t velocity);
    /** Through setMessage with kind 0x80; autoreleased. */
    static QFMidiEvent* createNoteOff(int32_t channel, int32_t key, int32_t velocity);
    /** A single-status event (clock, start, continue, stop); autoreleased. */
    static QFMidiEvent* createWithStatus(uint8_t status);
    static QFMidiEvent* createWithBytes(uint8_t status, uint8_t data1, uint8_t data2);

    QFClassDescription* getClassDescription() override;

    virtual bool isSystemExclusive();
    /** 3 for note off and on, key pressure, controller, pitch bend and song position; 2 for
     *  program change, channel pressure, quarter frame and song select; 1 otherwise. */
    virtual int32_t getLength();
    /** The message's bytes, getLength of them; valid while the event lives. */
    virtual const uint8_t* getBytes();

    /** status = kind | channel. Raises "QFAssertionException" with "(channel & 0xF0) == 0",
     *  "(parameter1 & 0x80) == 0" or "(parameter2 & 0x80) == 0" and changes nothing. */
    void setMessage(int32_t kind, int32_t channel, int32_t parameter1, int32_t parameter2);
    void setStatus(uint8_t status);
    /** Stores the three bytes as they are. */
    void setBytes(uint8_t status, uint8_t data1, uint8_t data2);

    /** The status with the channel nibble cleared below 0xF0, else the whole status. */
    uint8_t getStatus() const;
    uint8_t getChannel() const;
    uint8_t getData1() const { return _data1; }
    uint8_t getData2() const { return _data2; }
    /** A note on with a velocity above 0. */
    bool isNoteOn() const;
    /** A note off, or a note on with velocity 0. */
    bool isNoteOff() const;
    bool isSystemMessage() const;
    uint8_t getKey() const { return _data1; }
    uint8_t getControllerNumber() const { return _data1; }
    uint8_t getVelocity() const { return _data2; }
    uint8_t getControllerValue() const { return _data2; }
    /** The second data byte of key pressure, the first of channel pressure, else 0. */
    uint8_t getPressure() const;
    /** -1.0 to just below +1.0; the centre 0x2000 is 0.0. */
    float getPitchBend() const;
    /** The piece (0 to 7) and the nibble of a quarter frame. */
    uint8_t getQuarterFrameType() const;
    uint8_t getQuarterFrameValue() const;

    /**
     * Makes a song-position message for the beat: sixteenths n = beat x 4 (negative beats
     * count as 0), the nearest whole number when `nearest` is set, else truncated after adding
     * 0.00001, limited to the 14 bits the message carries. Answers n x 0.25, the beat sent.
     */
    double setSongPosition(double beat, bool nearest);
    /** The beat of a song-position message. */
    double getSongPosition() const;

protected:
    uint8_t _status = 0;
    uint8_t _data1 = 0;
    uint8_t _data2 = 0;
};

/** Writes the quarter frame `piece` (0 to 7) of the time code into the two bytes: 0xF1, then
 *  the piece in the upper nibble and its part of the time code in the lower one. A piece
 *  outside 0..7 raises "QFAssertionException" and writes nothing. */
void QFMidiSetQuarterFrame(uint8_t* bytes, int32_t piece, const QFAudioTimeCode& timeCode);
