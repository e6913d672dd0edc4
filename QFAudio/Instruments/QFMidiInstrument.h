#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <cstdint>
#include <memory>

class QFAudioProcessorEvent;
class QFList;
class QFMidiEvent;

/** What a value record of an instrument holds (`QFMidiInstrumentValueRecord::kind`). */
enum QFMidiInstrumentValueKind : int32_t {
    QFMidiInstrumentValueGeneral = 0,    // one record that no event writes
    QFMidiInstrumentValuePitchBend = 1,  // -1.0 to +1.0
    QFMidiInstrumentValueAftertouch = 2, // the last polyphonic key pressure, 0 to 127
    QFMidiInstrumentValueController = 3, // one per controller number, 0 to 127
    QFMidiInstrumentValueParameter = 4,  // one per parameter
};

/** One value an instrument keeps from its events, for voices and modulations to read. */
struct QFMidiInstrumentValueRecord {
    int32_t kind;
    int32_t index;
    float value;
    int32_t valueCount; // always 1
};

/**
 * An audio processor played by MIDI: each block it reads the events of the block in order and
 * hands each to a handler by kind (note on, note off, all notes off, system exclusive, other
 * system messages, other channel messages, parameter changes), passing the event's frame
 * offset along. Subclasses make sound in the handlers; the base handlers do nothing.
 *
 * Frame offsets reach the handlers inside the block: below 0 as 0, at or past the block's
 * frames as its last frame, so a voice never starts or ends outside the block it renders.
 *
 * The instrument also keeps value records (pitch bend, key pressure, 256 controllers, one per
 * parameter), filled by `updateSignals` from an event list, made in `initObject` for the
 * parameters the instrument has then.
 *
 * Thread: the handlers run on the audio thread inside `processSamples`; they must not
 * allocate or lock. Events from other threads arrive through `postEvent`.
 *
 *     // audio thread, per block
 *     instrument->setBlockEvents(hostEvents);
 *     instrument->deliverPendingEvents();
 *     instrument->processSamples(inputs, outputs, frames); // noteOn, noteOff, ... at their offsets
 */
class QFMidiInstrument : public QFAudioProcessor {
public:
    QFMidiInstrument();
    ~QFMidiInstrument() override;

    QFClassDescription* getClassDescription() override;
    /** Makes the value records, all 0. */
    void initObject() override;
    void releaseObjects() override;
    /** Dispatches the block's events; nothing else here. */
    void processSamples(float** inputs, float** outputs, int32_t frames) override;

    /**
     * Stores the values the events carry: key pressure, controller values and pitch bend into
     * their records, parameter changes into the parameter records. A missing signal or list
     * raises "QFAssertionException" ("signal", "audioProcesorEvents"), and so does a
     * parameter index at or above the parameter count. Audio thread; allocates nothing.
     */
    virtual void updateSignals(QFObject* signal, QFList* audioProcesorEvents);
    /** Hands every event of the block that getNextBlockEvent gives to its handler. */
    virtual void dispatchBlockEvents(int32_t frames);
    /** Channel messages other than note on, note off and controller 123 (sustain, program
     *  change, pitch bend, ...). */
    virtual void handleMidiEvent(QFMidiEvent* event, int32_t frameOffset);
    virtual void handleSystemExclusive(QFMidiEvent* event, int32_t frameOffset);
    /** System messages other than system exclusive (clock, start, stop, ...). */
    virtual void handleSystemMessage(QFMidiEvent* event, int32_t frameOffset);
    virtual void noteOn(QFMidiEvent* event, int32_t frameOffset);
    /** A note off, or a note on with velocity 0. */
    virtual void noteOff(QFMidiEvent* event, int32_t frameOffset);
    /** Controller 123 on any channel; before each note on in note-on mode 1; `event` is null
     *  when the instrument itself asks (reset). */
    virtual void allNotesOff(QFMidiEvent* event, int32_t frameOffset);
    /** setParameterValue with the event's value and index. */
    virtual void handleParameterEvent(QFAudioProcessorEvent* event);

    /** 1: one note at a time (all notes off before every note on); any other value: plain note on. */
    void setNoteOnMode(int32_t mode);
    int32_t getNoteOnMode() const;

    int32_t getValueRecordCount() const;
    /** The record of that kind and index (the index counts only for controllers and
     *  parameters); null when there is none. */
    const QFMidiInstrumentValueRecord* getValueRecord(int32_t kind, int32_t index) const;

private:
    void _dispatchMidiEvent(QFMidiEvent* event, int32_t frameOffset);
    QFMidiInstrumentValueRecord* _recordOf(int32_t kind, int32_t index);

    std::unique_ptr<QFMidiInstrumentValueRecord[]> _valueRecords;
    int32_t _valueRecordCount = 0;
    int32_t _noteOnMode = 0;
};
