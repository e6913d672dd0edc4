// The melody's private setters with their undo forms, and the public setters that guard some.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// Reads the object with a static cast; the list must hold melody notes.
TRMelodyNote* melodyNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

/** Both null, or both set and equal: a guarded setter then records nothing. */
bool isSameValue(QFObject* old, QFObject* value)
{
    // A single null counts as a change; otherwise pointer identity is tried before isEqual.
    if (!old || !value)
        return !old && !value;
    return old == value || old->isEqual(value);
}

} // namespace

// Melody notes

void TRMelody::_addMelodyNote(TRMelodyNote* note)
{
    // Appending goes through the insert, so undo and notification follow one path.
    _insertMelodyNoteAtIndex(note, _melodyNotes->getCount());
}

void TRMelody::_insertMelodyNoteAtIndex(TRMelodyNote* note, int32_t index)
{
    // The index may equal the count, which appends. On failure nothing is inserted and no undo is
    // recorded.
    QFAssertOr(note && index >= 0 && index <= _melodyNotes->getCount(), return);
    registerUndoWithSelector("_removeMelodyNote", "v@", static_cast<QFObject*>(note));
    _melodyNotes->insertObjectAtIndex(note, index);
    note->setMelody(this);
    // A note is recorded in _changedNotes at most once, and only when that list exists.
    if (_changedNotes && !_changedNotes->containsObjectIdenticalTo(note))
        _changedNotes->addObject(note);
    notifyAboutChange(getNoteListDidChangeKind());
}

void TRMelody::_removeMelodyNote(TRMelodyNote* note)
{
    // The old index is kept so the undo inserts the note back at the same place.
    const int32_t index = note ? _melodyNotes->getIndexOfObjectIdenticalTo(note) : -1;
    QFAssertOr(note && index >= 0, return);
    registerUndoWithSelector("_insertMelodyNoteAtIndex", "v@i", static_cast<QFObject*>(note), index);
    // Held while it leaves the list, which may have been its last owner.
    QFScopedRelease<TRMelodyNote> hold(QFRetain(note));
    note->setMelody(nullptr);
    _melodyNotes->removeObjectAtIndex(index);
    notifyAboutChange(getNoteListDidChangeKind());
}

void TRMelody::_setMelodyNotes(QFList* notes)
{
    QFAssertOr(notes, return);
    // The undo restores a copy of the current list, not the live list.
    registerUndoWithSelector("_setMelodyNotes", "v@", static_cast<QFObject*>(QFList::createWithList(_melodyNotes)));
    // Old notes lose their melody before the swap; a note in both lists gets this melody again
    // below.
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--)
        melodyNoteAt(_melodyNotes, i)->setMelody(nullptr);
    // The replacement is filled before the old list is released, so passing the current list
    // itself still works.
    QFList* replacement = QFNew<QFList>();
    replacement->addObjectsFromList(notes);
    QFRelease(_melodyNotes);
    _melodyNotes = replacement;
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--)
        melodyNoteAt(_melodyNotes, i)->setMelody(this);
    // After a full replacement, every note counts as changed.
    if (_changedNotes) {
        _changedNotes->removeAllObjects();
        _changedNotes->addObjectsFromList(_melodyNotes);
    }
    notifyAboutChange(getNoteListDidChangeKind());
}

// Rhythm notes

void TRMelody::_addRhythmNote(TRRhythmNote* rhythmNote)
{
    // A missing rhythm list counts as empty; the insert creates it.
    _insertRhythmNoteAtIndex(rhythmNote, _rhythmNotes ? _rhythmNotes->getCount() : 0);
}

void TRMelody::_insertRhythmNoteAtIndex(TRRhythmNote* rhythmNote, int32_t index)
{
    // The list is created even if the assertion then fails.
    if (!_rhythmNotes)
        _rhythmNotes = QFNew<QFList>();
    QFAssertOr(rhythmNote && index >= 0 && index <= _rhythmNotes->getCount(), return);
    registerUndoWithSelector("_removeRhythmNote", "v@", static_cast<QFObject*>(rhythmNote));
    _rhythmNotes->insertObjectAtIndex(rhythmNote, index);
    rhythmNote->setMelody(this);
    notifyAboutChange(getChangeKind());
}

void TRMelody::_removeRhythmNote(TRRhythmNote* rhythmNote)
{
    // The index is -1 when there is no list, so the assertion returns.
    const int32_t index = _rhythmNotes && rhythmNote ? _rhythmNotes->getIndexOfObjectIdenticalTo(rhythmNote) : -1;
    QFAssertOr(rhythmNote && index >= 0, return);
    registerUndoWithSelector("_insertRhythmNoteAtIndex", "v@i", static_cast<QFObject*>(rhythmNote), index);
    QFScopedRelease<TRRhythmNote> hold(QFRetain(rhythmNote));
    rhythmNote->setMelody(nullptr);
    _rhythmNotes->removeObjectAtIndex(index);
    notifyAboutChange(getChangeKind());
}

void TRMelody::_setRhythmNotes(QFList* rhythmNotes)
{
    // The undo restores a copy, or null when the melody had no rhythm list.
    registerUndoWithSelector("_setRhythmNotes", "v@", static_cast<QFObject*>(_rhythmNotes ? QFList::createWithList(_rhythmNotes) : nullptr));
    for (int32_t i = 0; _rhythmNotes && i < _rhythmNotes->getCount(); i++)
        static_cast<TRRhythmNote*>(_rhythmNotes->getObjectAtIndex(i))->setMelody(nullptr);
    QFList* replacement = nullptr;
    // A null argument leaves the melody with no rhythm list at all.
    if (rhythmNotes) {
        replacement = QFNew<QFList>();
        replacement->addObjectsFromList(rhythmNotes);
    }
    QFRelease(_rhythmNotes);
    _rhythmNotes = replacement;
    for (int32_t i = 0; _rhythmNotes && i < _rhythmNotes->getCount(); i++)
        static_cast<TRRhythmNote*>(_rhythmNotes->getObjectAtIndex(i))->setMelody(this);
    notifyAboutChange(getChangeKind());
}

// Wave segments

void TRMelody::_insertWaveSegmentToAllWaveSegmentsAtIndex(TRWaveSegment* segment, int32_t index)
{
    // The index may equal the count; undo removes the segment again.
    QFAssertOr(segment && index >= 0 && index <= _allWaveSegments->getCount(), return);
    registerUndoWithSelector("_removeWaveSegmentFromAllWaveSegments", "v@", static_cast<QFObject*>(segment));
    _allWaveSegments->insertObjectAtIndex(segment, index);
    notifyAboutChange(getWaveSegmentListDidChangeKind());
}

void TRMelody::_removeWaveSegmentFromAllWaveSegments(TRWaveSegment* segment)
{
    const int32_t index = segment ? _allWaveSegments->getIndexOfObjectIdenticalTo(segment) : -1;
    QFAssertOr(segment && index >= 0, return);
    registerUndoWithSelector("_insertWaveSegmentToAllWaveSegmentsAtIndex", "v@i", static_cast<QFObject*>(segment), index);
    // The segment is retained while it leaves the list.
    QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
    _allWaveSegments->removeObjectAtIndex(index);
    notifyAboutChange(getWaveSegmentListDidChangeKind());
}

void TRMelody::_setAllWaveSegments(QFList* segments)
{
    QFAssertOr(segments, return);
    // The undo restores a copy of the current segment list.
    registerUndoWithSelector("_setAllWaveSegments", "v@", static_cast<QFObject*>(QFList::createWithList(_allWaveSegments)));
    QFList* replacement = QFNew<QFList>();
    replacement->addObjectsFromList(segments);
    QFRelease(_allWaveSegments);
    _allWaveSegments = replacement;
    notifyAboutChange(getWaveSegmentListDidChangeKind());
}

// Names and melody-wide values

void TRMelody::_setMelodyName(QFString* name)
{
    registerUndoWithSelector("_setMelodyName", "v@", static_cast<QFObject*>(_melodyName));
    // The name is stored with QFAssignCopy; the undo records the old name.
    QFAssignCopy(_melodyName, name);
    notifyAboutChange(getChangeKind());
}

void TRMelody::_setMelodyNameIsInital(bool initial)
{
    // Bool values are recorded under the "vc" signature.
    registerUndoWithSelector("_setMelodyNameIsInital", "vc", _melodyNameIsInitial);
    _melodyNameIsInitial = initial;
    notifyAboutChange(getChangeKind());
}

void TRMelody::_setPlayTempoAdaption(double adaption)
{
    registerUndoWithSelector("_setPlayTempoAdaption", "vd", _playTempoAdaption);
    _playTempoAdaption = adaption;
    notifyAboutChange(getChangeKind());
}

void TRMelody::_setTookDetectedNotes(bool took)
{
    // Unlike the other setters, this one sends no change notification.
    registerUndoWithSelector("_setTookDetectedNotes", "vc", _tookDetectedNotes);
    _tookDetectedNotes = took;
}

void TRMelody::_setNotesHaveTonalMeaning(bool tonal)
{
    registerUndoWithSelector("_setNotesHaveTonalMeaning", "vc", _notesHaveTonalMeaning);
    _notesHaveTonalMeaning = tonal;
    // Every note's score representations are invalidated, since tonal meaning changed.
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--)
        melodyNoteAt(_melodyNotes, i)->invalidateScoreReps();
    // A copy: marking a pitch change may put a note in front of the list it is given.
    markNotesChanged(QFList::createWithList(_melodyNotes), 5, kUpdateDisplay);
    notifyAboutChange(getChangeKind());
}

void TRMelody::_setPitchRatio(float ratio)
{
    // The stored value is read with load() for the undo record.
    registerUndoOnce("_setPitchRatio", "vf", _pitchRatio.load());
    _pitchRatio = ratio;
    notifyAboutChange(getChangeKind());
}

void TRMelody::_setFormantRatio(float ratio)
{
    registerUndoOnce("_setFormantRatio", "vf", _formantRatio.load());
    _formantRatio = ratio;
    notifyAboutChange(getChangeKind());
}

void TRMelody::_setTakesGlobalOffsets(bool takes)
{
    registerUndoOnce("_setTakesGlobalOffsets", "vb", _takesGlobalOffsets.load());
    _takesGlobalOffsets = takes;
    notifyAboutChange(getChangeKind());
}

// MIDI output

void TRMelody::_midiOutChanged()
{
    // Marks the MIDI send list as outdated and queues the melody.
    _midiSendListUpToDate = false;
    _queue();
}

void TRMelody::_setShouldSendMidi(bool send)
{
    registerUndoWithSelector("_setShouldSendMidi", "vc", _shouldSendMidi);
    _shouldSendMidi = send;
    // Calls processChangedMelody here, rather than _midiOutChanged.
    processChangedMelody();
    notifyAboutChange(getMidiOutDidChangeKind());
}

void TRMelody::_setMidiSendChannel(int32_t channel)
{
    registerUndoWithSelector("_setMidiSendChannel", "vi", _midiSendChannel);
    _midiSendChannel = channel;
    _midiOutChanged();
    notifyAboutChange(getMidiOutDidChangeKind());
}

void TRMelody::_setMidiSendPortIdentifier(QFString* identifier)
{
    registerUndoWithSelector("_setMidiSendPortIdentifier", "v@", static_cast<QFObject*>(_midiSendPortIdentifier));
    QFAssign(_midiSendPortIdentifier, identifier);
    notifyAboutChange(getMidiOutDidChangeKind());
}

void TRMelody::_setMidiSendReWireIdentifier(QFString* identifier)
{
    registerUndoWithSelector("_setMidiSendReWireIdentifier", "v@", static_cast<QFObject*>(_midiSendReWireIdentifier));
    QFAssign(_midiSendReWireIdentifier, identifier);
    notifyAboutChange(getMidiOutDidChangeKind());
}

void TRMelody::_setMidiSendInstrumentTrack(QFAudioMixerTrack* track)
{
    registerUndoWithSelector("_setMidiSendInstrumentTrack", "v@", static_cast<QFObject*>(_midiSendInstrumentTrack));
    QFAssign(_midiSendInstrumentTrack, track);
    notifyAboutChange(getMidiOutDidChangeKind());
}

// Each generated setter records the old field value under its own stringised name, then marks MIDI
// output changed.
#define TR_MIDI_SETTER(setter, field, signature, type)                    \
    void TRMelody::setter(type value)                                     \
    {                                                                     \
        registerUndoWithSelector(#setter, signature, field);              \
        field = value;                                                    \
        _midiOutChanged();                                                \
        notifyAboutChange(getMidiOutDidChangeKind());                     \
    }

// Seven MIDI setters share this pattern.
TR_MIDI_SETTER(_setVelocityMapLowLimit, _velocityMapLowLimit, "vf", float)
TR_MIDI_SETTER(_setVelocityMapHighLimit, _velocityMapHighLimit, "vf", float)
TR_MIDI_SETTER(_setVelocityMapPower, _velocityMapPower, "vf", float)
TR_MIDI_SETTER(_setShouldUsePitchBend, _shouldUsePitchBend, "vc", bool)
TR_MIDI_SETTER(_setPitchBendMode, _pitchBendMode, "vi", int32_t)
TR_MIDI_SETTER(_setShouldUseEnvelope, _shouldUseEnvelope, "vc", bool)
TR_MIDI_SETTER(_setEnvelopeCtrlNum, _envelopeCtrlNum, "vi", int32_t)

#undef TR_MIDI_SETTER

void TRMelody::_setPitchBendRange(int32_t range)
{
    registerUndoWithSelector("_setPitchBendRange", "vi", _pitchBendRange);
    _pitchBendRange = range;
    // Unlike the macro setters, this one calls invalidate(6) in place of _midiOutChanged.
    invalidate(6);
    notifyAboutChange(getMidiOutDidChangeKind());
}

// Envelope setters also mark the segments' envelope tables.
#define TR_ENVELOPE_SETTER(setter, field)                                          \
    void TRMelody::setter(float value)                                             \
    {                                                                              \
        registerUndoWithSelector(#setter, "vf", field);                            \
        field = value;                                                             \
        _markSegmentTables(TRWaveSegment::OptionalTable::envelope);                \
        _midiOutChanged();                                                         \
        notifyAboutChange(getMidiOutDidChangeKind());                              \
    }

TR_ENVELOPE_SETTER(_setEnvelopeMapLowLimit, _envelopeMapLowLimit)
TR_ENVELOPE_SETTER(_setEnvelopeMapHighLimit, _envelopeMapHighLimit)
TR_ENVELOPE_SETTER(_setEnvelopeMapPower, _envelopeMapPower)

#undef TR_ENVELOPE_SETTER

void TRMelody::_setStartEnvelopeFactor(float value)
{
    registerUndoWithSelector("_setStartEnvelopeFactor", "vf", _startEnvelopeFactor);
    _startEnvelopeFactor = value;
    // Calls invalidate(10) in place of _midiOutChanged.
    invalidate(10);
    notifyAboutChange(getMidiOutDidChangeKind());
}

// Guarded public setters

void TRMelody::setShouldSendMidi(bool send)
{
    // Without every source wave detected, the call is ignored and no undo is recorded.
    if (areAllSourceWavesDetected())
        _setShouldSendMidi(send);
}

void TRMelody::setMidiSendPortIdentifier(QFString* identifier)
{
    // Equal values record no undo step and send no notification.
    if (!isSameValue(_midiSendPortIdentifier, identifier))
        _setMidiSendPortIdentifier(identifier);
}

void TRMelody::setMidiSendReWireIdentifier(QFString* identifier)
{
    if (!isSameValue(_midiSendReWireIdentifier, identifier))
        _setMidiSendReWireIdentifier(identifier);
}

void TRMelody::setMidiSendInstrumentTrack(QFAudioMixerTrack* track)
{
    if (!isSameValue(_midiSendInstrumentTrack, track))
        _setMidiSendInstrumentTrack(track);
}
