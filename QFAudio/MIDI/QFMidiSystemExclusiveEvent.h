#pragma once

#include "QFAudio/MIDI/QFMidiEvent.h"

class QFData;

/**
 * A system-exclusive message of any length, kept as its bytes from the leading 0xF0 to the
 * trailing 0xF7 in a data buffer the event owns. Once data is set the status is 0xF0 and the
 * first data byte 0xF7. The bytes stay locked in memory while the event holds them, so
 * `getBytes` stays valid as long as the event.
 *
 * Also the form of an MTC full frame: F0 7F 00 01 01 hr mn sc fr F7, where hr holds the
 * frame-rate type in bits 5 and 6 and the hours below.
 */
class QFMidiSystemExclusiveEvent : public QFMidiEvent {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    bool isSystemExclusive() override;
    /** The length of the message bytes; 0 before data is set. */
    int32_t getLength() override;
    /** The message bytes; null before data is set. */
    const uint8_t* getBytes() override;

    /** Copies the bytes. Missing bytes or a length below 1 raise "QFAssertionException". */
    void setData(const uint8_t* bytes, int32_t length);
    /** The ten-byte full frame of the time code (type & 3 in the hour byte). */
    void setTimeCodeFullFrame(const QFAudioTimeCode& timeCode);
    /** Exactly ten bytes, the second 0x7F and the fourth 0x01. */
    bool isTimeCodeFullFrame();
    /** The time code of a full frame; every field 0 for any other message. */
    QFAudioTimeCode getTimeCodeFullFrame();

private:
    QFData* _data = nullptr; // locked while held
};
