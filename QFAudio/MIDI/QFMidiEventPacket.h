#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFAudioTimeStamp;
class QFData;
class QFList;
class QFMidiEvent;

/**
 * MIDI on its way between the components of the MIDI graph, due at one system time (seconds
 * of QFGetTime): either a list of QFMidiEvent or the raw bytes as a port reads or writes them.
 * Setting one form drops the other; the missing form is built on request, after which the
 * packet holds both.
 *
 * Decoding follows MIDI 1.0: a packet whose first byte is 0xF0 is one system-exclusive message
 * (a packet with system-exclusive data should hold nothing else; one without the closing 0xF7
 * is logged and decoded all the same). Otherwise data bytes continue the running status, which
 * starts as the packet's running status (`setRunningStatus`) and ends as the last status met.
 * Real-time bytes (0xF8 to 0xFF) are events of their own wherever they stand, even between the
 * data bytes of a message, and leave the running status alone; any other status byte ends a
 * message that lacks data bytes, and a message cut off by the end of the bytes is dropped.
 *
 * Ownership: the packet retains its events, data and time stamp; getEvents and getData answer
 * the packet's own objects. Thread: one thread at a time; packets are not read on the audio thread.
 *
 *     QFMidiEventPacket* packet = QFMidiEventPacket::createWithEvent(QFMidiEvent::createNoteOn(0, 60, 100), QFGetTime());
 *     QFData* bytes = packet->getData(); // 90 3C 64
 */
class QFMidiEventPacket : public QFObject {
public:
    static QFMidiEventPacket* createWithEvents(QFList* events, double time);
    static QFMidiEventPacket* createWithEvent(QFMidiEvent* event, double time);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Retains the list, drops the bytes and sets the time. */
    void setEvents(QFList* events, double time);
    /** A new one-element list. */
    void setEvent(QFMidiEvent* event, double time);
    /** Retains the data, drops the events and sets the time. */
    void setData(QFData* data, double time);
    /** Keeps a copy of the bytes and drops the events; the time stays. */
    void setBytes(const uint8_t* bytes, int32_t length);
    /** Appends one byte to the raw form, made from the events when only they are held, and
     *  drops the events. Data handed in with setData is copied before it grows, so the
     *  caller's buffer never changes. */
    void appendByte(uint8_t byte);

    void setTime(double time);
    double getTime() const { return _time; }
    /** Retained; the ports stamp the packets they read. */
    void setTimeStamp(QFAudioTimeStamp* timeStamp);
    QFAudioTimeStamp* getTimeStamp() const { return _timeStamp; }

    /** The events; the bytes are decoded first when only they are held. Null when the packet
     *  holds neither form. */
    QFList* getEvents();
    /** The bytes; the events are encoded first when only they are held (each event's bytes in
     *  list order). Null when the packet holds neither form. */
    QFData* getData();

    /** The status that data bytes at the start of the bytes continue. */
    void setRunningStatus(int32_t status);
    /** The stored running status; when it is 0, the last status byte of the bytes other than a
     *  real-time one, which is then stored. 0 when there is none. */
    int32_t getRunningStatus();

private:
    void _dropEvents();
    void _dropData();
    void _decode();
    void _encode();

    QFList* _events = nullptr;
    QFData* _data = nullptr;
    double _time = 0.0;
    int32_t _runningStatus = 0;
    int32_t _startingStatus = 0; // what decoding starts from; setRunningStatus sets it
    QFAudioTimeStamp* _timeStamp = nullptr;
    bool _ownsData = false; // made here, so appendByte may grow it in place
};

/**
 * One of 16 shared packets, made once on first use, holding 128 note-off messages (0x80 | channel,
 * key 0 to 127, velocity 0) as 384 bytes. The channel is taken modulo 256; outside 0 to 15 it
 * raises "QFAssertionException" and answers null. Shared: send it, never change it.
 */
QFMidiEventPacket* QFMidiEventPacketGetAllNotesOffPacket(int32_t channel);
