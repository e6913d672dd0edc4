/*
 * Implements the MIDI instrument base. processSamples only walks the block's events, and
 * _dispatchMidiEvent routes each one to a handler that does nothing here, for subclasses to fill
 * in. Alongside, a flat array of value records is made in initObject and freed in releaseObjects.
 * updateSignals writes event values into it through _recordOf, which maps a kind and index to an
 * array position or to null. Records exist only between initObject and releaseObjects; outside
 * that span every lookup returns null.
 */
#include "QFAudio/Instruments/QFMidiInstrument.h"

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

namespace {

// The record layout: general, pitch bend, aftertouch, the controllers, then the parameters.
constexpr int32_t kControllerCount = 256;
// The kind values 0 to 2 equal positions 0 to 2, so controller 7 sits at position 10 and parameter
// 0 at position 259.
constexpr int32_t kFirstController = 3;
constexpr int32_t kFirstParameter = kFirstController + kControllerCount;
constexpr uint8_t kAllNotesOffController = 123;

} // namespace

QFMidiInstrument::QFMidiInstrument() = default;

QFMidiInstrument::~QFMidiInstrument() = default;

QFClassDescription* QFMidiInstrument::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMidiInstrument", "QFAudioProcessor", &QFMakeBare<QFMidiInstrument> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessor>(kRecord, this);
}

void QFMidiInstrument::initObject()
{
    QFAudioProcessor::initObject();
    // A negative parameter count is treated as 0. The array size is fixed at the count read here.
    const int32_t parameterCount = getParameterCount() > 0 ? getParameterCount() : 0;
    _valueRecordCount = kFirstParameter + parameterCount;
    _valueRecords = std::make_unique<QFMidiInstrumentValueRecord[]>(static_cast<size_t>(_valueRecordCount));
    // Each record starts at value 0 with valueCount 1.
    _valueRecords[0] = { QFMidiInstrumentValueGeneral, 0, 0.0f, 1 };
    _valueRecords[1] = { QFMidiInstrumentValuePitchBend, 0, 0.0f, 1 };
    _valueRecords[2] = { QFMidiInstrumentValueAftertouch, 0, 0.0f, 1 };
    for (int32_t i = 0; i < kControllerCount; i++)
        _valueRecords[kFirstController + i] = { QFMidiInstrumentValueController, i, 0.0f, 1 };
    for (int32_t i = 0; i < parameterCount; i++)
        _valueRecords[kFirstParameter + i] = { QFMidiInstrumentValueParameter, i, 0.0f, 1 };
}

void QFMidiInstrument::releaseObjects()
{
    // Order matters: free the records, zero the count so _recordOf finds nothing, then let the
    // base release its own objects.
    _valueRecords.reset();
    _valueRecordCount = 0;
    QFAudioProcessor::releaseObjects();
}

void QFMidiInstrument::processSamples(float**, float**, int32_t frames)
{
    dispatchBlockEvents(frames);
}

// Value records

QFMidiInstrumentValueRecord* QFMidiInstrument::_recordOf(int32_t kind, int32_t index)
{
    int32_t position = -1;
    switch (kind) {
    case QFMidiInstrumentValueGeneral:
    case QFMidiInstrumentValuePitchBend:
    case QFMidiInstrumentValueAftertouch:
        // General, pitch bend and aftertouch ignore index, because their kind value is their
        // position.
        position = kind;
        break;
    case QFMidiInstrumentValueController:
        if (index >= 0 && index < kControllerCount)
            position = kFirstController + index;
        break;
    case QFMidiInstrumentValueParameter:
        // Parameters the instrument gained after it was made have no record.
        if (index >= 0 && index < _valueRecordCount - kFirstParameter)
            position = kFirstParameter + index;
        break;
    default:
        break;
    }
    // This final bound also covers calls before initObject: with a count of 0, even position 0 is
    // refused.
    return position >= 0 && position < _valueRecordCount ? &_valueRecords[position] : nullptr;
}

int32_t QFMidiInstrument::getValueRecordCount() const
{
    return _valueRecordCount;
}

const QFMidiInstrumentValueRecord* QFMidiInstrument::getValueRecord(int32_t kind, int32_t index) const
{
    // _recordOf does not change the object, and the cast lets the const getter share its lookup.
    return const_cast<QFMidiInstrument*>(this)->_recordOf(kind, index);
}

void QFMidiInstrument::updateSignals(QFObject* signal, QFList* audioProcesorEvents)
{
    QFAssertOr(signal, return);
    QFAssertOr(audioProcesorEvents, return);
    const int32_t count = audioProcesorEvents->getCount();
    for (int32_t i = 0; i < count; i++) {
        auto* event = dynamic_cast<QFAudioProcessorEvent*>(audioProcesorEvents->getObjectAtIndex(i));
        if (!event)
            continue;
        if (event->isParameterEvent()) {
            // A negative index passes this test, but _recordOf then finds no record and nothing is
            // written.
            if (!(event->getParameterIndex() < getParameterCount())) {
                // Raises; when no frame catches it, the record is left alone.
                QFAssertionFailed(__LINE__, __FILE__, "event->getParameterIndex() < getParameterCount()");
                continue;
            }
            if (QFMidiInstrumentValueRecord* record = _recordOf(QFMidiInstrumentValueParameter, event->getParameterIndex()))
                record->value = event->getParameterValue();
            continue;
        }
        if (!event->isMidiEvent())
            continue;
        QFMidiEvent* midi = event->getMidiEvent();
        QFMidiInstrumentValueRecord* record = nullptr;
        float value = 0.0f;
        switch (midi->getStatus()) {
        case QFMidiPolyPressure:
            record = _recordOf(QFMidiInstrumentValueAftertouch, 0);
            // Polyphonic pressure from any key goes into the one aftertouch record, masked to 0 to
            // 127.
            value = static_cast<float>(midi->getPressure() & 0x7F);
            break;
        case QFMidiControlChange:
            // Controller numbers outside 0 to 255 get no record, and the value is masked to 7
            // bits.
            record = _recordOf(QFMidiInstrumentValueController, midi->getControllerNumber());
            value = static_cast<float>(midi->getControllerValue() & 0x7F);
            break;
        case QFMidiPitchBend:
            record = _recordOf(QFMidiInstrumentValuePitchBend, 0);
            // Pitch bend is stored as getPitchBend returns it, without masking.
            value = midi->getPitchBend();
            break;
        default:
            break;
        }
        // Other statuses leave record null, so nothing is written for them.
        if (record)
            record->value = value;
    }
}

// Dispatching

void QFMidiInstrument::dispatchBlockEvents(int32_t frames)
{
    // Example: 512 frames gives lastFrame 511, so an offset of 600 arrives as 511 and -3 as 0. A
    // block of 0 frames sends every offset as 0.
    const int32_t lastFrame = frames > 0 ? frames - 1 : 0;
    // Runs until getNextBlockEvent returns null, handling events in the order it gives them.
    while (QFAudioProcessorEvent* event = getNextBlockEvent()) {
        if (event->isMidiEvent()) {
            int32_t offset = event->getFrameOffset();
            offset = offset < 0 ? 0 : (offset > lastFrame ? lastFrame : offset);
            _dispatchMidiEvent(event->getMidiEvent(), offset);
        } else if (event->isParameterEvent()) {
            // Parameter events reach their handler without an offset and take effect at once, in
            // list order.
            handleParameterEvent(event);
        }
    }
}

void QFMidiInstrument::_dispatchMidiEvent(QFMidiEvent* event, int32_t frameOffset)
{
    // Order of tests: system messages first, then note on, then note off, then controller 123;
    // everything else goes to handleMidiEvent.
    if (event->isSystemMessage()) {
        if (event->isSystemExclusive() || event->getStatus() == QFMidiSystemExclusive)
            handleSystemExclusive(event, frameOffset);
        else
            handleSystemMessage(event, frameOffset);
    } else if (event->isNoteOn()) {
        // In mode 1, allNotesOff gets the same note-on event before noteOn runs.
        if (_noteOnMode == 1)
            allNotesOff(event, frameOffset);
        noteOn(event, frameOffset);
    } else if (event->isNoteOff()) {
        noteOff(event, frameOffset);
    } else if (event->getStatus() == QFMidiControlChange && event->getControllerNumber() == kAllNotesOffController) {
        allNotesOff(event, frameOffset);
    } else {
        handleMidiEvent(event, frameOffset);
    }
}

void QFMidiInstrument::handleMidiEvent(QFMidiEvent*, int32_t)
{
}

void QFMidiInstrument::handleSystemExclusive(QFMidiEvent*, int32_t)
{
}

void QFMidiInstrument::handleSystemMessage(QFMidiEvent*, int32_t)
{
}

void QFMidiInstrument::noteOn(QFMidiEvent*, int32_t)
{
}

void QFMidiInstrument::noteOff(QFMidiEvent*, int32_t)
{
}

void QFMidiInstrument::allNotesOff(QFMidiEvent*, int32_t)
{
}

void QFMidiInstrument::handleParameterEvent(QFAudioProcessorEvent* event)
{
    // In setParameterValue's arguments, the value comes before the index.
    setParameterValue(event->getParameterValue(), event->getParameterIndex());
}

void QFMidiInstrument::setNoteOnMode(int32_t mode)
{
    // Stored as given; only 1 changes what _dispatchMidiEvent does.
    _noteOnMode = mode;
}

int32_t QFMidiInstrument::getNoteOnMode() const
{
    return _noteOnMode;
}
