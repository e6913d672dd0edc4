#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

/**
 * One event of a track for the Standard MIDI File writer (TRMidiFile): a channel or system
 * message of up to three bytes, or a tempo, time-signature or key-signature meta event, at a
 * position in ticks of 3072 per quarter note. Meta events reuse the byte fields: a time
 * signature is status = numerator, data 1 = denominator as a power of two, data 2 = MIDI
 * clocks per metronome click, data 3 = 32nd notes per quarter; a key signature is status =
 * sharps (negative: flats, as a byte), data 1 = the minor flag.
 *
 * Ownership: plain object, made with QFNew. Thread: any, one at a time.
 *
 *     TRMidiEvent* noteOn = QFAutorelease(QFNew<TRMidiEvent>());
 *     noteOn->setMessage(3072, 0x90, 60, 100, 3);
 *     track->addObject(noteOn);
 *     track->sortUsingFunction(&TRMidiEvent::compareByTime, nullptr);
 */
class TRMidiEvent : public QFObject {
public:
    // Kinds; any kind but the meta ones is written as a message.
    static constexpr int32_t kMessage = -1;
    static constexpr int32_t kTempo = 9;
    static constexpr int32_t kTimeSignature = 11;
    static constexpr int32_t kKeySignature = 12;

    /** Earlier time first; at one time the smaller status first, so a note-off precedes a
     *  note-on of the same tick. */
    static int32_t compareByTime(QFObject* a, QFObject* b, void* context);

    QFClassDescription* getClassDescription() override;

    int32_t getTime() const { return _time; }
    void setTime(int32_t ticks) { _time = ticks; }
    /** Bytes of a message, 0 to 3. */
    int32_t getDataLength() const { return _dataLength; }
    void setDataLength(int32_t length) { _dataLength = length; }
    uint8_t getStatus() const { return _status; }
    void setStatus(uint8_t status) { _status = status; }
    uint8_t getData1() const { return _data1; }
    void setData1(uint8_t data) { _data1 = data; }
    uint8_t getData2() const { return _data2; }
    void setData2(uint8_t data) { _data2 = data; }
    uint8_t getData3() const { return _data3; }
    void setData3(uint8_t data) { _data3 = data; }
    int32_t getKind() const { return _kind; }
    void setKind(int32_t kind) { _kind = kind; }
    /** The tempo in quarter notes per minute, for kind kTempo. */
    float getValue() const { return _value; }
    void setValue(float value) { _value = value; }

    /** A message: time, the bytes and how many of them count. */
    void setMessage(int32_t ticks, uint8_t status, uint8_t data1, uint8_t data2, int32_t dataLength);

private:
    int32_t _time = 0;
    int32_t _dataLength = 0;
    uint8_t _status = 0;
    uint8_t _data1 = 0;
    uint8_t _data2 = 0;
    uint8_t _data3 = 0;
    int32_t _kind = kMessage;
    float _value = 0.0f;
};
