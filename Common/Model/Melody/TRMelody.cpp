// The melody's class, lifetime, dispatch of undo steps and change notifications.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstring>

namespace {

// The undo dispatcher: every private setter an undo step may name.
constexpr QFMethodRow<TRMelody> kMethods[] {
    QF_METHOD(TRMelody, _addMelodyNote),
    QF_METHOD(TRMelody, _insertMelodyNoteAtIndex),
    QF_METHOD(TRMelody, _removeMelodyNote),
    QF_METHOD(TRMelody, _setMelodyNotes),
    QF_METHOD(TRMelody, _addRhythmNote),
    QF_METHOD(TRMelody, _insertRhythmNoteAtIndex),
    QF_METHOD(TRMelody, _removeRhythmNote),
    QF_METHOD(TRMelody, _setRhythmNotes),
    QF_METHOD(TRMelody, _insertWaveSegmentToAllWaveSegmentsAtIndex),
    QF_METHOD(TRMelody, _removeWaveSegmentFromAllWaveSegments),
    QF_METHOD(TRMelody, _setAllWaveSegments),
    QF_METHOD(TRMelody, _setMelodyName),
    QF_METHOD(TRMelody, _setMelodyNameIsInital),
    QF_METHOD(TRMelody, _setPlayTempoAdaption),
    QF_METHOD(TRMelody, _setTookDetectedNotes),
    QF_METHOD(TRMelody, _setNotesHaveTonalMeaning),
    QF_METHOD(TRMelody, _setPitchRatio),
    QF_METHOD(TRMelody, _setFormantRatio),
    QF_METHOD(TRMelody, _setTakesGlobalOffsets),
    QF_METHOD(TRMelody, _setShouldSendMidi),
    QF_METHOD(TRMelody, _setMidiSendChannel),
    QF_METHOD(TRMelody, _setMidiSendPortIdentifier),
    QF_METHOD(TRMelody, _setMidiSendReWireIdentifier),
    QF_METHOD(TRMelody, _setMidiSendInstrumentTrack),
    QF_METHOD(TRMelody, _setVelocityMapLowLimit),
    QF_METHOD(TRMelody, _setVelocityMapHighLimit),
    QF_METHOD(TRMelody, _setVelocityMapPower),
    QF_METHOD(TRMelody, _setShouldUsePitchBend),
    QF_METHOD(TRMelody, _setPitchBendMode),
    QF_METHOD(TRMelody, _setPitchBendRange),
    QF_METHOD(TRMelody, _setShouldUseEnvelope),
    QF_METHOD(TRMelody, _setEnvelopeCtrlNum),
    QF_METHOD(TRMelody, _setEnvelopeMapLowLimit),
    QF_METHOD(TRMelody, _setEnvelopeMapHighLimit),
    QF_METHOD(TRMelody, _setEnvelopeMapPower),
    QF_METHOD(TRMelody, _setStartEnvelopeFactor),
};

// initObject registers for each of these names. handleNotification acts on three of them, and all
// four are also passed on to WBDisplayedItem.
constexpr const char* kObservedNotifications[] {
    "QFUndoManagerWillPerformNotification",
    "QFUndoManagerDidPerformNotification",
    "QFUndoManagerWillFinishPerformingNotification",
    "QFAudioTimeManagerDidStopPlayingNotification",
};

QFModelObjectChangeKind* makeKind(const char* name)
{
    return QFModelObjectChangeKind::createWithName(QFString::createStaticWithConstCString(name));
}

// Matches by string content; a notification with no name never matches.
bool isNotification(QFNotification* notification, const char* name)
{
    QFString* actual = notification->getName();
    return actual && std::strcmp(actual->getCString(), name) == 0;
}

} // namespace

QFModelObjectChangeKind* TRMelody::getNoteListDidChangeKind()
{
    // A function-local static is made once on the first call and returns the same pointer
    // afterwards, so notifyAboutChange can compare kinds by identity.
    static QFModelObjectChangeKind* const kind = makeKind("noteListDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelody::getWaveSegmentListDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("waveSegmentListDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelody::getChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("xxxxDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRMelody::getMidiOutDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = makeKind("melodyMidiOutDidChangeKind");
    return kind;
}

QFClassDescription* TRMelody::getClassDescription()
{
    // The record gives the class name, the base class name and the bare factory; the slot builds
    // the description from it.
    static constexpr QFClassRecord kRecord { "TRMelody", "WBDisplayedItem", &QFMakeBare<TRMelody> };
    static QFClassSlot slot;
    return slot.describe<WBDisplayedItem>(kRecord, this);
}

void TRMelody::initObject()
{
    // The base class is set up first, before the lists and observers.
    WBDisplayedItem::initObject();
    _melodyNotes = QFNew<QFList>();
    _selectedNotes = QFNew<QFList>();
    _selectionRangeNotes = QFNew<QFList>();
    _allWaveSegments = QFNew<QFList>();
    // Without a default center no observer is added, and releaseObjects likewise skips the
    // removal.
    if (QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter()) {
        for (const char* name : kObservedNotifications)
            center->addObserver(this, QFString::createStaticWithConstCString(name), nullptr);
    }
}

void TRMelody::releaseObjects()
{
    // The melody is taken off the changed-melodies list so it is not reported after release.
    QFList* changed = getChangedMelodies();
    if (const int32_t index = changed->getIndexOfObjectIdenticalTo(this); index >= 0)
        changed->removeObjectAtIndex(index);
    // Observation ends before anything is released.
    if (QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    // Notes, rhythm notes and segments name the melody without retaining it; none may name it
    // once it is gone, and no undo step is recorded for it.
    for (int32_t i = 0; _melodyNotes && i < _melodyNotes->getCount(); i++) {
        auto* note = static_cast<TRMelodyNote*>(_melodyNotes->getObjectAtIndex(i));
        // Only notes that still name this melody are cleared; a note that names another melody
        // keeps it.
        if (note->getMelody() == this)
            note->setMelody(nullptr);
        // Each note's segment, and below each segment in _allWaveSegments, is told to forget this
        // melody.
        if (TRWaveSegment* segment = note->getWaveSegment())
            segment->forgetMelody(this);
    }
    for (int32_t i = 0; _allWaveSegments && i < _allWaveSegments->getCount(); i++)
        static_cast<TRWaveSegment*>(_allWaveSegments->getObjectAtIndex(i))->forgetMelody(this);
    // _rhythmNotes is not created in initObject and can be null here.
    for (int32_t i = 0; _rhythmNotes && i < _rhythmNotes->getCount(); i++) {
        auto* rhythmNote = static_cast<TRRhythmNote*>(_rhythmNotes->getObjectAtIndex(i));
        if (rhythmNote->getMelody() == this)
            rhythmNote->setMelody(nullptr);
    }
    // Released only after the loops above, which still read these lists.
    QFRelease(_melodyName);
    QFRelease(_rhythmNotes);
    QFRelease(_melodyNotes);
    QFRelease(_selectedNotes);
    QFRelease(_selectionRangeNotes);
    QFRelease(_allWaveSegments);
    QFRelease(_legacyPlayParameters);
    QFRelease(_midiSendPortIdentifier);
    QFRelease(_midiSendInstrumentTrack);
    QFRelease(_midiSendReWireIdentifier);
    QFRelease(_extraArchivedObject);
    QFRelease(_changedNotes);
    QFRelease(_changedKinds);
    QFRelease(_decodedNotes);
    QFRelease(_decodedSegments);
    // The pitch-extreme notes are set to null rather than released.
    _highestPitchNote = nullptr;
    _lowestPitchNote = nullptr;
    // The base class is released last.
    WBDisplayedItem::releaseObjects();
}

intptr_t TRMelody::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Looks in this class's table first and falls back to the base class, matching
    // respondsToSelector.
    if (const QFMethodRow<TRMelody>* row = QFFindMethod<TRMelody>(kMethods, selector))
        return row->invoke(this, arguments);
    return WBDisplayedItem::invokeSelectorWithArguments(selector, arguments);
}

bool TRMelody::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRMelody>(kMethods, selector) || WBDisplayedItem::respondsToSelector(selector);
}

void TRMelody::handleNotification(QFNotification* notification)
{
    // The will-perform and will-finish notifications bracket an undo: between them
    // subobjectDidChange gathers changed notes and kinds.
    if (isNotification(notification, "QFUndoManagerWillPerformNotification"))
        beginCollectingChanges();
    else if (isNotification(notification, "QFUndoManagerWillFinishPerformingNotification"))
        endCollectingChanges();
    else if (isNotification(notification, "QFAudioTimeManagerDidStopPlayingNotification"))
        _currentMidiFrequency = -1.0f;
    WBDisplayedItem::handleNotification(notification);
}

void TRMelody::notifyAboutChange(QFModelObjectChangeKind* kind)
{
    // Kinds are compared by identity with the shared instances from the getters above.
    if (kind == getNoteListDidChangeKind() || kind == getWaveSegmentListDidChangeKind())
        _listChangedDuringUndo = true;
    WBDisplayedItem::notifyAboutChange(kind);
}

void TRMelody::subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind)
{
    // Changes are gathered only while _changedNotes exists, with _changedKinds expected alongside
    // it; both lists skip entries already present by identity.
    if (_changedNotes) {
        if (subobject && !_changedNotes->containsObjectIdenticalTo(subobject))
            _changedNotes->addObject(subobject);
        if (kind && !_changedKinds->containsObjectIdenticalTo(kind))
            _changedKinds->addObject(kind);
    }
    WBDisplayedItem::subobjectDidChange(subobject, kind);
}

bool TRMelody::hasSuperobject()
{
    return true;
}

bool TRMelody::hasSubobjects()
{
    return true;
}

QFModelObject* TRMelody::getSuperobject()
{
    return _track;
}

QFList* TRMelody::getSubobjects()
{
    // Only melody notes count as subobjects, not rhythm notes or segments.
    return _melodyNotes;
}

int32_t TRMelody::getItemKind()
{
    return kMelodyKind;
}

TRTimeTrack* TRMelody::getTimeTrack()
{
    // Null when the melody has no track or the track has no arrangement.
    TRArrangement* arrangement = _track ? _track->getArrangement() : nullptr;
    return arrangement ? arrangement->getTimeTrack() : nullptr;
}

WBToneScale* TRMelody::getToneScale()
{
    TRArrangement* arrangement = _track ? _track->getArrangement() : nullptr;
    // Falls back to the default tone scale when there is no arrangement.
    return arrangement ? arrangement->getToneScale() : WBToneScale::getDefaultToneScale();
}

// Names

void TRMelody::setMelodyName(QFString* name)
{
    // Goes through the private setter named in the undo table, so an undo step can restore the
    // flag.
    if (_melodyNameIsInitial)
        _setMelodyNameIsInital(false);
    _setMelodyName(name);
}

void TRMelody::setInitialMelodyName(QFString* name)
{
    // Set directly, so no undo step records these.
    _tookDetectedNotes = false;
    _pitchRangeValid = true;
    setMelodyName(name);
    // Only a mixer track that already exists gets the title; none is created here.
    if (QFAudioMixerTrack* mixerTrack = _track ? _track->getExistingMixerTrack() : nullptr)
        mixerTrack->setTitle(name);
    // Set last, because setMelodyName above clears the flag.
    _setMelodyNameIsInital(true);
}
