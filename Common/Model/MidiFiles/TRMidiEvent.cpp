/*
 * Orders MIDI events for sorting and fills in a channel or system message; the class is registered
 * as a bare QFObject subclass.
 */
#include "Common/Model/MidiFiles/TRMidiEvent.h"

#include "QFFoundation/Objects/QFClassDescription.h"

int32_t TRMidiEvent::compareByTime(QFObject* a, QFObject* b, void*)
{
    const auto* first = static_cast<TRMidiEvent*>(a);
    const auto* second = static_cast<TRMidiEvent*>(b);
    if (first->_time != second->_time)
        return first->_time < second->_time ? -1 : 1;
    // At one tick the status byte decides: a note-off 0x80 sorts before a note-on 0x90.
    if (first->_status != second->_status)
        return first->_status < second->_status ? -1 : 1;
    return 0;
}

QFClassDescription* TRMidiEvent::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRMidiEvent", "QFObject", &QFMakeBare<TRMidiEvent> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void TRMidiEvent::setMessage(int32_t ticks, uint8_t status, uint8_t data1, uint8_t data2, int32_t dataLength)
{
    _time = ticks;
    _status = status;
    _data1 = data1;
    _data2 = data2;
    _dataLength = dataLength;
    // Also resets the kind, so a former meta event is written as message bytes.
    _kind = kMessage;
}
