/*
 * Holds one processor event that carries either a retained MIDI event or a parameter index and
 * value, each at a frame offset. The factories return autoreleased events filled through the
 * matching setter. initObject sets the index to -1, so a new event counts as no parameter event,
 * and each getter asserts when asked for a kind the event does not hold.
 */
#include "QFAudio/Processors/QFAudioProcessorEvent.h"

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

QFAudioProcessorEvent* QFAudioProcessorEvent::createWithMidiEvent(QFMidiEvent* event, int32_t frameOffset)
{
    QFAudioProcessorEvent* processorEvent = QFAutorelease(QFNew<QFAudioProcessorEvent>());
    processorEvent->setMidiEvent(event, frameOffset);
    return processorEvent;
}

QFAudioProcessorEvent* QFAudioProcessorEvent::createWithParameter(int32_t parameterIndex, float value, int32_t frameOffset)
{
    QFAudioProcessorEvent* processorEvent = QFAutorelease(QFNew<QFAudioProcessorEvent>());
    processorEvent->setParameter(parameterIndex, value, frameOffset);
    return processorEvent;
}

QFClassDescription* QFAudioProcessorEvent::getClassDescription()
{
    // The static record and slot persist across calls, so every call hands the slot the same
    // record.
    static constexpr QFClassRecord kRecord { "QFAudioProcessorEvent", "QFObject", &QFMakeBare<QFAudioProcessorEvent> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFAudioProcessorEvent::initObject()
{
    QFObject::initObject();
    // isParameterEvent and both parameter getters test against this -1.
    _parameterIndex = -1;
}

void QFAudioProcessorEvent::releaseObjects()
{
    // Lets go of the MIDI event that setMidiEvent retained through QFAssign.
    QFRelease(_midiEvent);
    QFObject::releaseObjects();
}

void QFAudioProcessorEvent::setMidiEvent(QFMidiEvent* event, int32_t frameOffset)
{
    QFAssertOr(event, return);
    QFAssign(_midiEvent, event);
    _frameOffset = frameOffset;
}

void QFAudioProcessorEvent::setParameter(int32_t parameterIndex, float value, int32_t frameOffset)
{
    // Storing -1 would leave the event still reading as no parameter event.
    QFAssertOr(parameterIndex != -1, return);
    _parameterIndex = parameterIndex;
    _parameterValue = value;
    _frameOffset = frameOffset;
}

QFMidiEvent* QFAudioProcessorEvent::getMidiEvent()
{
    QFAssertOr(_midiEvent, return nullptr);
    return _midiEvent;
}

int32_t QFAudioProcessorEvent::getParameterIndex()
{
    QFAssertOr(_parameterIndex != -1, return -1);
    return _parameterIndex;
}

float QFAudioProcessorEvent::getParameterValue()
{
    QFAssertOr(_parameterIndex != -1, return 0.0f);
    return _parameterValue;
}
