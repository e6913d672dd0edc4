#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFMidiEvent;

/**
 * One event for an audio processor inside a block, at a frame offset from the block's start:
 * either a MIDI message or the change of one parameter. A new event is neither kind (its
 * parameter index is -1); each setter fills only its own kind's fields.
 *
 * Ownership: retains its MIDI event. Thread: filled by the thread that makes it, read only
 * afterwards, so it may travel to the audio thread (QFAudioProcessor::postEvent).
 * The getters of the kind an event is not raise "QFAssertionException" ("_midiEvent",
 * "_parameterIndex != -1") and answer null or 0.
 *
 *     processor->postEvent(QFAudioProcessorEvent::createWithParameter(2, 0.5f, 0));
 */
class QFAudioProcessorEvent : public QFObject {
public:
    /** New autoreleased event through setMidiEvent. */
    static QFAudioProcessorEvent* createWithMidiEvent(QFMidiEvent* event, int32_t frameOffset);
    /** New autoreleased event through setParameter. */
    static QFAudioProcessorEvent* createWithParameter(int32_t parameterIndex, float value, int32_t frameOffset);

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** Retains the event (an assertion "event" when missing) and stores the offset. */
    void setMidiEvent(QFMidiEvent* event, int32_t frameOffset);
    /** An index of -1 raises "QFAssertionException" with "parameterIndex != -1". */
    void setParameter(int32_t parameterIndex, float value, int32_t frameOffset);

    int32_t getFrameOffset() const { return _frameOffset; }
    bool isMidiEvent() const { return _midiEvent != nullptr; }
    QFMidiEvent* getMidiEvent();
    bool isParameterEvent() const { return _parameterIndex != -1; }
    int32_t getParameterIndex();
    float getParameterValue();

private:
    int32_t _frameOffset = 0;
    QFMidiEvent* _midiEvent = nullptr;
    int32_t _parameterIndex = 0;
    float _parameterValue = 0.0f;
};
