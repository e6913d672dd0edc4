// The arrangement's life, track list, queries, undoable setters and notifications.
#include "Common/Model/Arrangement/TRArrangement.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFApplication.h"

#include <cmath>

namespace {

// The selectors that invokeSelectorWithArguments and respondsToSelector look up. The undo records
// below name "_removeTrack", "_insertTrackAtIndex", "_resortTrackToIndexAndNotify", "_setTracks"
// and the setters, so a private setter that registers an undo step must be listed here or its undo
// cannot be dispatched by name.
constexpr QFMethodRow<TRArrangement> kMethods[] {
    QF_METHOD(TRArrangement, _addTrack),
    QF_METHOD(TRArrangement, _insertTrackAtIndex),
    QF_METHOD(TRArrangement, _resortTrackToIndex),
    QF_METHOD(TRArrangement, _resortTrackToIndexAndNotify),
    QF_METHOD(TRArrangement, _removeTrack),
    QF_METHOD(TRArrangement, _setTracks),
    QF_METHOD(TRArrangement, _setArrCurrentPos),
    QF_METHOD(TRArrangement, _setArrPlayTempo),
    QF_METHOD(TRArrangement, _setArrPortamentoTime),
    QF_METHOD(TRArrangement, _setArrPitch),
    QF_METHOD(TRArrangement, _setArrFormant),
    QF_METHOD(TRArrangement, _setArrPlayRangeStartPos),
    QF_METHOD(TRArrangement, _setArrPlayRangeEndPos),
    QF_METHOD(TRArrangement, _setArrLoopMode),
    QF_METHOD(TRArrangement, _setArrPlayRangeStartQuanta),
    QF_METHOD(TRArrangement, _setArrPlayRangeEndQuanta),
    QF_METHOD(TRArrangement, _setSoundStartTime),
    QF_METHOD(TRArrangement, _setSoundEndTime),
};

// Names that initObject registers this arrangement for and that releaseObjects removes all at
// once. handleNotification acts on all of them except "QFUndoManagerDidPerformNotification", which
// goes only to the base class.
constexpr const char* kArrangementObservedNotifications[] {
    "QFUndoManagerWillPerformNotification",
    "QFUndoManagerDidPerformNotification",
    "QFUndoManagerWillFinishPerformingNotification",
    "ToneScaleTuningDidChangeNotification",
    "ToneScaleKeyStepsDidChangeNotification",
    "ToneScaleNameDidChangeNotification",
};

// Builds a change kind from a C string. The getters below keep the result in function-local
// statics, so each kind is created once and compared by pointer afterwards.
QFModelObjectChangeKind* arrangementKind(const char* name)
{
    return QFModelObjectChangeKind::createWithName(QFString::createStaticWithConstCString(name));
}

// False when the notification has no name, so callers can chain these tests without their own null
// check.
bool arrangementNotificationIs(QFNotification* notification, const char* name)
{
    QFString* notificationName = notification->getName();
    return notificationName && notificationName->isEqual(QFString::createStaticWithConstCString(name));
}

// A null melody counts as having no notes. Track-list queries and insertTrackAfterLastUsedTrack
// all use this one test.
bool melodyHasNotes(TRMelody* melody)
{
    return melody && melody->getMelodyNotes()->getCount() > 0;
}

} // namespace

// Change kinds

QFModelObjectChangeKind* TRArrangement::getTracksDidChangeKind()
{
    // Observers compare kinds by identity, so each getter must hand back the same object every
    // time. The static makes sure of that.
    static QFModelObjectChangeKind* const kind = arrangementKind("tracksDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRArrangement::getTrackOrderDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = arrangementKind("trackOrderDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRArrangement::getCurrentPositionDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = arrangementKind("currentPositionDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRArrangement::getPlayRangeDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = arrangementKind("playRangeDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRArrangement::getLoopStateDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = arrangementKind("loopStateDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRArrangement::getArrTempoDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = arrangementKind("arrTempoDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRArrangement::getArrPitchDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = arrangementKind("arrPitchDidChangeKind");
    return kind;
}

QFModelObjectChangeKind* TRArrangement::getArrFormantDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = arrangementKind("arrFormantDidChangeKind");
    return kind;
}

// Life

QFClassDescription* TRArrangement::getClassDescription()
{
    // Registers the class under its name with QFModelObject as its superclass. QFMakeBare is the
    // factory that archive decoding uses to make a bare instance before initWithCoder.
    static constexpr QFClassRecord kRecord { "TRArrangement", "QFModelObject", &QFMakeBare<TRArrangement> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

// Builds an empty arrangement: no tracks, no mixer and no undo manager. The mixer appears only
// through createMixer, and undo only through createUndoManager.
void TRArrangement::initObject()
{
    QFModelObject::initObject();
    _tracks = QFNew<QFList>();
    _toneScale = QFNew<WBToneScale>();
    // New arrangements start with a 12-step octave. takeScaleStepsFromToneScale later copies steps
    // only from scales with the same step count.
    _toneScale->setNotesPerOctave(12);
    // Setting the superobject lets the tone scale report its changes up to this arrangement.
    // releaseObjects clears this link again.
    _toneScale->_setSuperobject(this);
    _currentPosition = 0.0;
    _playRangeStartTime = 0.0;
    _playRangeEndTime = 0.0;
    // Relaxed atomic stores: the renderer and an instrument's audio thread read these values
    // without a lock, and no ordering with other fields is needed.
    _playTempo.store(1.0, std::memory_order_relaxed);
    _playParams.portamentoTime.store(0.03f, std::memory_order_relaxed);
    _playParams.pitchFactor.store(1.0f, std::memory_order_relaxed);
    _playParams.formantFactor.store(1.0f, std::memory_order_relaxed);
    for (std::atomic<float>& value : _playParams.testValues)
        value.store(1.0f, std::memory_order_relaxed);
    _playRangeStartQuanta = 0;
    _playRangeEndQuanta = 0;
    _importedSoundsShouldAdaptTempo = false;
    _musicalPlayRange = true;
    _toneScaleChangesWillChangeAllNotes = false;
    _timeTrack = QFNew<TRTimeTrack>();
    // The time track needs its backlink before any tempo change. Its changes arrive in
    // subobjectDidChange and set _timeScaleChanged.
    _timeTrack->_setArrangement(this);
    _settings = QFNew<QFDictionary>();
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    QFString* cycleKey = QFSTR("NewArrangementCycleActive");
    // The preference decides only when the key exists. With no preferences, or no
    // "NewArrangementCycleActive" entry, looping starts on (true).
    _loopState = preferences && preferences->getObjectForKey(cycleKey) ? preferences->getBoolForKey(cycleKey) : true;
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    for (const char* name : kArrangementObservedNotifications)
        center->addObserver(this, QFString::createStaticWithConstCString(name), nullptr);
}

// Tears down in a fixed order. Observers go first, so no notification reaches a half-released
// object. Backlinks go next, and only those that still point here, so a track, time track, tone
// scale or mixer now owned elsewhere keeps its owner. Releases come last.
void TRArrangement::releaseObjects()
{
    QFNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // Nothing below records undo steps while the arrangement goes.
    QFRelease(_undoManager);
    for (int32_t i = 0; _tracks && i < _tracks->getCount(); i++) {
        auto* track = static_cast<TRTrack*>(_tracks->getObjectAtIndex(i));
        if (track->getArrangement() == this)
            track->_setArrangement(nullptr);
    }
    if (_timeTrack && _timeTrack->getArrangement() == this)
        _timeTrack->_setArrangement(nullptr);
    if (_toneScale && _toneScale->getSuperobject() == this)
        _toneScale->nameSuperobject(nullptr);
    if (_mixer && _mixer->getSuperobject() == this)
        _mixer->nameSuperobject(nullptr);
    // The marked track is not retained, so it is only forgotten here, never released.
    _markedTrack = nullptr;
    QFRelease(_tracks);
    QFRelease(_toneScale);
    QFRelease(_timeTrack);
    QFRelease(_mixer);
    QFRelease(_settings);
    QFRelease(_decodedTracks);
    QFModelObject::releaseObjects();
}

// Selectors in kMethods run here, and every other selector falls through to QFModelObject. This is
// how undo steps recorded by name reach the private setters.
intptr_t TRArrangement::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<TRArrangement>* row = QFFindMethod<TRArrangement>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool TRArrangement::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRArrangement>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

// The arrangement is the root of its model tree, so it reports no superobject. Changes stop here
// instead of passing further up.
bool TRArrangement::hasSuperobject()
{
    return false;
}

bool TRArrangement::hasSubobjects()
{
    return true;
}

QFModelObject* TRArrangement::getSuperobject()
{
    return nullptr;
}

// Returns a fresh list: the tracks in order, then the time track, then the tone scale. The mixer
// is not in it, so walks over subobjects do not visit the mixer.
QFList* TRArrangement::getSubobjects()
{
    QFList* list = QFList::createWithList(_tracks);
    list->addObject(_timeTrack);
    list->addObject(_toneScale);
    return list;
}

QFUndoManager* TRArrangement::getUndoManager()
{
    return _undoManager;
}

// Idempotent: a second call keeps the existing manager and its history.
void TRArrangement::createUndoManager()
{
    if (!_undoManager)
        _undoManager = QFNew<QFUndoManager>();
}

// Always posts with this arrangement as the sender, delivered when the run loop is idle instead of
// right away.
void TRArrangement::_postWhenIdle(const char* name)
{
    QFNotificationCenter::getDefaultCenter()->postNotificationWhenIdle(QFString::createStaticWithConstCString(name), this);
}

void TRArrangement::postDidChangeNotification()
{
    _postWhenIdle("ArrangementDidChangeNotification");
}

// Batches time-scale work around undo and redo. "Will perform" clears the flag. Any time-track
// change during the step sets it in subobjectDidChange. "Will finish" then calls
// timeScaleDidChange(0) once, however many tempo edits the step replayed.
void TRArrangement::handleNotification(QFNotification* notification)
{
    if (notification && notification->getName()) {
        if (arrangementNotificationIs(notification, "QFUndoManagerWillPerformNotification")) {
            _timeScaleChanged = false;
        } else if (arrangementNotificationIs(notification, "QFUndoManagerWillFinishPerformingNotification")) {
            if (_timeScaleChanged)
                timeScaleDidChange(0);
        } else if (arrangementNotificationIs(notification, "ToneScaleTuningDidChangeNotification")
            || arrangementNotificationIs(notification, "ToneScaleKeyStepsDidChangeNotification")
            || arrangementNotificationIs(notification, "ToneScaleNameDidChangeNotification")) {
            // The same tone-scale notifications come from other scales too. Only changes to this
            // arrangement's own scale are forwarded as
            // "ArrangementToneScaleDidChangeNotification".
            if (notification->getSender() == _toneScale)
                _postWhenIdle("ArrangementToneScaleDidChangeNotification");
        }
    }
    // Every notification also reaches the base class, handled here or not.
    QFModelObject::handleNotification(notification);
}

void TRArrangement::subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind)
{
    // A time-track change only sets the flag here. The recomputation waits for handleNotification
    // at the end of an undo step, or for callers that read didTimeScaleChange.
    if (subobject && subobject == _timeTrack) {
        _timeScaleChanged = true;
    } else if (subobject && subobject == _mixer && kind == QFAudioMixer::getTracksChangeKind()) {
        // When the mixer's track list changes, any melody whose MIDI send target is no longer
        // among the instrument tracks loses that target. Melodies with no target, or with a target
        // that is still present, are left alone.
        QFList* instrumentTracks = _mixer->getTracksOfType(QFAudioMixerTrack::kInstrumentTrack);
        QFList* melodies = getMelodies();
        for (int32_t i = 0; i < melodies->getCount(); i++) {
            auto* melody = static_cast<TRMelody*>(melodies->getObjectAtIndex(i));
            QFAudioMixerTrack* sendTrack = melody->getMidiSendInstrumentTrack();
            if (sendTrack && !instrumentTracks->containsObjectIdenticalTo(sendTrack))
                melody->_setMidiSendInstrumentTrack(nullptr);
        }
    }
    QFModelObject::subobjectDidChange(subobject, kind);
}

// Track list

int32_t TRArrangement::getTrackCount() const
{
    return _tracks->getCount();
}

// Assumes _mixer exists, so every caller runs createMixer first. The identity check stops a mixer
// track that is already present from being added twice.
void TRArrangement::_addMixerTrackOf(TRTrack* track)
{
    QFAudioMixerTrack* mixerTrack = track->getMixerTrack();
    if (!_mixer->getTracks()->containsObjectIdenticalTo(mixerTrack))
        _mixer->addTrack(mixerTrack);
}

// Appends through the undoable _insertTrackAtIndex, then connects the new track to the mixer and
// gives it a default melody if it has none. The name uses the count after insertion: with 3 tracks
// already present, the new one is "Track 4".
TRTrack* TRArrangement::appendNewTrack()
{
    createMixer();
    // QFNew's reference is dropped when the scope ends. The list holds the track from insertion
    // on, and the extra retain plus autorelease at the end hands the caller a valid autoreleased
    // pointer.
    QFScopedRelease<TRTrack> track(QFNew<TRTrack>());
    _insertTrackAtIndex(track.get(), _tracks->getCount());
    _addMixerTrackOf(track.get());
    if (!track->getMelody())
        track->createDefaultMelody();
    track->setName(QFString::createWithFormatString(QFLocalizedString("Track %d", "Arrangement"), _tracks->getCount()));
    track->getMelody()->_setMelodyNameIsInital(true);
    return QFAutorelease(QFRetain(track.get()));
}

// Worked case: position 2 with the reference track at index 1 and count 3 gives first = 2, so the
// tracks go in at 2, 3 and 4. Any position other than 1, 2 or 3 inserts at 0. With no reference
// track, position 1 means index 0 and position 2 means the end.
void TRArrangement::insertNewTracks(int32_t position, TRTrack* referenceTrack, int32_t count)
{
    if (count < 1)
        return;
    // A reference track from another arrangement fails the assertion and stops the call before any
    // track is made.
    QFAssertOr(!referenceTrack || _tracks->containsObjectIdenticalTo(referenceTrack), return);
    // Counts above 16 are cut to 16. The alert is shown only when an application object exists, so
    // the cut also happens without one.
    if (count > kMostTracksPerInsertion) {
        if (QFApplication* application = QFApplication::getApplication())
            application->runAlertPanel(QFLocalizedString("Insert Tracks", "Arrangement"), QFSTR("16 Tracks will be inserted."), nullptr,
                                       nullptr, nullptr);
        count = kMostTracksPerInsertion;
    }
    const int32_t referenceIndex = referenceTrack ? _tracks->getIndexOfObjectIdenticalTo(referenceTrack) : -1;
    int32_t first = 0;
    if (position == 1)
        first = referenceTrack ? referenceIndex : 0;
    else if (position == 2)
        first = referenceTrack ? referenceIndex + 1 : _tracks->getCount();
    else if (position == 3)
        first = _tracks->getCount();
    createMixer();
    // Decided once, before the loop. At the end, names follow the growing count: with 4 tracks and
    // count 2 they become "Track 5" and "Track 6". Elsewhere they are numbered from 1 within this
    // call: "New Track 1", "New Track 2".
    const bool atEnd = first == _tracks->getCount();
    for (int32_t i = 0; i < count; i++) {
        QFScopedRelease<TRTrack> track(QFNew<TRTrack>());
        _insertTrackAtIndex(track.get(), first + i);
        _addMixerTrackOf(track.get());
        if (!track->getMelody())
            track->createDefaultMelody();
        QFString* name = atEnd ? QFString::createWithFormatString(QFLocalizedString("Track %d", "Arrangement"), _tracks->getCount())
                               : QFString::createWithFormatString(QFLocalizedString("New Track %d", "Arrangement"), i + 1);
        track->setName(name);
        track->getMelody()->_setMelodyNameIsInital(true);
    }
    // The mixer order is brought in line with the track list once, after all the insertions.
    updateMixerTrackOrder();
}

void TRArrangement::removeTrack(TRTrack* track)
{
    // The arrangement always keeps at least one track. With one track left, or a track that is
    // null or not a member, the call does nothing.
    if (_tracks->getCount() < 2 || !track || !_tracks->containsObjectIdenticalTo(track))
        return;
    // The retain keeps the track alive through the mixer removal, detachPlayData and its removal
    // from the list, any of which may drop other references.
    QFScopedRelease<TRTrack> hold(QFRetain(track));
    createMixer();
    _mixer->removeTrack(track->getMixerTrack());
    track->detachPlayData();
    _removeTrack(track);
}

// Inserts after the last track whose melody has notes, even when empty tracks come before it.
// Example: [notes, empty, notes, empty] gives index 3. With no notes anywhere the track goes to
// index 0.
void TRArrangement::insertTrackAfterLastUsedTrack(TRTrack* track)
{
    QFAssertOr(track && !_tracks->containsObjectIdenticalTo(track), return);
    createMixer();
    int32_t index = 0;
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        if (melodyHasNotes(static_cast<TRTrack*>(_tracks->getObjectAtIndex(i))->getMelody()))
            index = i + 1;
    }
    _insertTrackAtIndex(track, index);
    _addMixerTrackOf(track);
    updateMixerTrackOrder();
}

void TRArrangement::moveTrackToIndex(TRTrack* track, int32_t index)
{
    createMixer();
    if (track && _tracks->containsObjectIdenticalTo(track)) {
        // Goes through the notifying variant, so both the move and its recorded undo post
        // "ArrangementDidChangeNotification".
        _resortTrackToIndexAndNotify(track, index);
        updateMixerTrackOrder();
    }
}

// Out-of-range indexes, negative ones included, return null instead of failing.
TRTrack* TRArrangement::getTrackAtIndex(int32_t index)
{
    return index >= 0 && index < _tracks->getCount() ? static_cast<TRTrack*>(_tracks->getObjectAtIndex(index)) : nullptr;
}

// Matches with isEqual, not by identity. The first match in track order wins.
TRTrack* TRArrangement::getTrackForMixerTrack(QFAudioMixerTrack* mixerTrack)
{
    if (!mixerTrack)
        return nullptr;
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        auto* track = static_cast<TRTrack*>(_tracks->getObjectAtIndex(i));
        if (track->getMixerTrack()->isEqual(mixerTrack))
            return track;
    }
    return nullptr;
}

// Only a current member can be marked. Anything else, null included, clears the mark.
void TRArrangement::setMarkedTrack(TRTrack* track)
{
    _markedTrack = track && _tracks->containsObjectIdenticalTo(track) ? track : nullptr;
}

// Queries

bool TRArrangement::hasNoNotes()
{
    return countTracksWithNotes() == 0;
}

int32_t TRArrangement::countTracksWithNotes()
{
    int32_t count = 0;
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        if (melodyHasNotes(static_cast<TRTrack*>(_tracks->getObjectAtIndex(i))->getMelody()))
            count++;
    }
    return count;
}

TRTrack* TRArrangement::getFirstTrackWithoutNotes()
{
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        auto* track = static_cast<TRTrack*>(_tracks->getObjectAtIndex(i));
        if (!melodyHasNotes(track->getMelody()))
            return track;
    }
    return nullptr;
}

// Tracks without a melody are skipped, so the list can be shorter than the track list.
QFList* TRArrangement::getMelodies()
{
    QFList* list = QFList::createWithObjects();
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        if (TRMelody* melody = static_cast<TRTrack*>(_tracks->getObjectAtIndex(i))->getMelody())
            list->addObject(melody);
    }
    return list;
}

QFList* TRArrangement::getMelodiesWithNotes()
{
    QFList* list = QFList::createWithObjects();
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        TRMelody* melody = static_cast<TRTrack*>(_tracks->getObjectAtIndex(i))->getMelody();
        if (melodyHasNotes(melody))
            list->addObject(melody);
    }
    return list;
}

// Looks only at melodies with notes. Segments are collected by identity, so a segment reached
// through several melodies appears once, in first-seen order.
QFList* TRArrangement::getWaveSegments()
{
    QFList* list = QFList::createWithObjects();
    QFList* melodies = getMelodiesWithNotes();
    for (int32_t i = 0; i < melodies->getCount(); i++) {
        QFList* segments = static_cast<TRMelody*>(melodies->getObjectAtIndex(i))->getAllWaveSegments();
        for (int32_t j = 0; j < segments->getCount(); j++) {
            if (!list->containsObjectIdenticalTo(segments->getObjectAtIndex(j)))
                list->addObject(segments->getObjectAtIndex(j));
        }
    }
    return list;
}

// Unlike getWaveSegments, this also visits melodies without notes. Source waves are collected by
// identity.
QFList* TRArrangement::getSourceWaves()
{
    QFList* list = QFList::createWithObjects();
    QFList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); i++) {
        QFList* waves = static_cast<TRMelody*>(melodies->getObjectAtIndex(i))->getSourceWaves();
        for (int32_t j = 0; j < waves->getCount(); j++) {
            if (!list->containsObjectIdenticalTo(waves->getObjectAtIndex(j)))
                list->addObject(waves->getObjectAtIndex(j));
        }
    }
    return list;
}

// Source waves without a sound file are skipped.
QFList* TRArrangement::getSoundFiles()
{
    QFList* list = QFList::createWithObjects();
    QFList* waves = getSourceWaves();
    for (int32_t i = 0; i < waves->getCount(); i++) {
        if (QFSoundFile* file = static_cast<TRSourceWave*>(waves->getObjectAtIndex(i))->getSoundFile())
            list->addObject(file);
    }
    return list;
}

QFList* TRArrangement::getSoundFilePaths()
{
    QFList* list = QFList::createWithObjects();
    QFList* files = getSoundFiles();
    for (int32_t i = 0; i < files->getCount(); i++) {
        if (QFFilePath* path = static_cast<QFSoundFile*>(files->getObjectAtIndex(i))->getFilePath())
            list->addObject(path);
    }
    return list;
}

// False when no melody has notes. A melody with notes passes when it has no segment at all, or
// when its one segment is backed by a source wave with the same note count, played at a time scale
// within 0.001 of 1. A scale of 1.0005 passes and 1.002 fails. Two or more segments in any melody
// fail at once.
bool TRArrangement::areAllMelodiesUnedited()
{
    QFList* melodies = getMelodiesWithNotes();
    if (melodies->getCount() == 0)
        return false;
    for (int32_t i = 0; i < melodies->getCount(); i++) {
        QFList* segments = static_cast<TRMelody*>(melodies->getObjectAtIndex(i))->getAllWaveSegments();
        if (segments->getCount() > 1)
            return false;
        if (segments->getCount() == 0)
            continue;
        auto* segment = static_cast<TRWaveSegment*>(segments->getObjectAtIndex(0));
        TRSourceWave* wave = segment->getSourceWave();
        if (!wave || !wave->getNotes() || segment->getNotes()->getCount() != wave->getNotes()->getCount())
            return false;
        if (std::fabs(segment->getPlayTimeScale() - 1.0) > 0.001)
            return false;
    }
    return true;
}

// Copies only the used-step flags, and only between scales with the same notes per octave. A null
// scale or a step-count mismatch leaves this scale unchanged.
void TRArrangement::takeScaleStepsFromToneScale(WBToneScale* toneScale)
{
    if (!toneScale || toneScale->getNotesPerOctave() != _toneScale->getNotesPerOctave())
        return;
    for (int32_t i = 0; i < toneScale->getNotesPerOctave(); i++)
        _toneScale->_setScaleUsedNotesAtIndex(toneScale->isScaleStepUsed(i), i);
    // After the private per-step writes, the unchanged key base note is applied again through the
    // public setter.
    _toneScale->setKeyBaseNote(_toneScale->getKeyBaseNote());
}

// The pool's dropped-file and dropped-archive lists are emptied first. Then every segment whose
// source wave is missing is detached.
void TRArrangement::removeDroppedWaveSegments()
{
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    if (QFList* files = pool->getDroppedSoundFiles())
        files->removeAllObjects();
    if (QFList* archives = pool->getDroppedArchives())
        archives->removeAllObjects();
    QFList* segments = getWaveSegments();
    // The segment list is a snapshot, so detaching does not shift it. Walking backwards keeps the
    // order from last to first.
    for (int32_t i = segments->getCount() - 1; i >= 0; i--) {
        auto* segment = static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i));
        if (segment->isSourceWaveMissing())
            segment->detach();
    }
}

// Private setters

void TRArrangement::_joinTrack(TRTrack* track)
{
    track->_setArrangement(this);
}

// Clears the backlink only when it still points here, so a track that has already joined another
// arrangement keeps its owner.
void TRArrangement::_leaveTrack(TRTrack* track)
{
    if (track->getArrangement() == this)
        track->_setArrangement(nullptr);
}

void TRArrangement::_addTrack(TRTrack* track)
{
    _insertTrackAtIndex(track, _tracks->getCount());
}

// The undo step is recorded before the list changes, as the inverse "_removeTrack". An index equal
// to the count appends. A track that is already listed, or that belongs to another arrangement,
// fails an assertion and nothing changes.
void TRArrangement::_insertTrackAtIndex(TRTrack* track, int32_t index)
{
    QFAssertOr(track && index >= 0 && index <= _tracks->getCount(), return);
    QFAssertOr(!_tracks->containsObjectIdenticalTo(track), return);
    QFAssertOr(!track->getArrangement() || track->getArrangement() == this, return);
    registerUndoWithSelector("_removeTrack", "v@", static_cast<QFObject*>(track));
    _tracks->insertObjectAtIndex(track, index);
    _joinTrack(track);
    notifyAboutChange(getTracksDidChangeKind());
    postDidChangeNotification();
}

// Unlike insertion, the target must be an existing index (below the count). The undo step returns
// the track to its old index through the notifying variant, so undoing a plain resort also posts
// "ArrangementDidChangeNotification".
void TRArrangement::_resortTrackToIndex(TRTrack* track, int32_t index)
{
    const int32_t old = track ? _tracks->getIndexOfObjectIdenticalTo(track) : -1;
    QFAssertOr(old >= 0 && index >= 0 && index < _tracks->getCount(), return);
    registerUndoWithSelector("_resortTrackToIndexAndNotify", "v@i", static_cast<QFObject*>(track), old);
    _tracks->moveObjectToIndex(track, index);
    notifyAboutChange(getTrackOrderDidChangeKind());
}

void TRArrangement::_resortTrackToIndexAndNotify(TRTrack* track, int32_t index)
{
    _resortTrackToIndex(track, index);
    postDidChangeNotification();
}

// Non-members are ignored quietly. The undo step reinserts the track at the same index, so undo
// restores its position as well as its presence.
void TRArrangement::_removeTrack(TRTrack* track)
{
    const int32_t index = track ? _tracks->getIndexOfObjectIdenticalTo(track) : -1;
    if (index < 0)
        return;
    // Removing it from the list may drop the last outside reference while the backlink is still
    // being cleared. The scoped retain keeps the track valid until the end of the call.
    QFScopedRelease<TRTrack> hold(QFRetain(track));
    registerUndoWithSelector("_insertTrackAtIndex", "v@i", static_cast<QFObject*>(track), index);
    _leaveTrack(track);
    _tracks->removeObjectAtIndex(index);
    // The marked track is not retained, so a removed track must not stay marked.
    if (_markedTrack == track)
        _markedTrack = nullptr;
    notifyAboutChange(getTracksDidChangeKind());
    postDidChangeNotification();
}

// Rejects null, non-track entries, duplicates and tracks owned elsewhere. A duplicate fails
// because its first index differs from its position: in [A, B, A], index 2 finds A at 0. The undo
// step receives a copy of the old list, and the new list is copied as well, so later edits to the
// caller's list do not reach _tracks.
void TRArrangement::_setTracks(QFList* tracks)
{
    QFAssertOr(tracks, return);
    for (int32_t i = 0; i < tracks->getCount(); i++) {
        auto* track = dynamic_cast<TRTrack*>(tracks->getObjectAtIndex(i));
        QFAssertOr(track && tracks->getIndexOfObjectIdenticalTo(track) == i, return);
        QFAssertOr(!track->getArrangement() || track->getArrangement() == this, return);
    }
    QFScopedRelease<QFList> old(QFList::newWithObjects());
    old->addObjectsFromList(_tracks);
    QFScopedRelease<QFList> replacement(QFList::newWithObjects());
    replacement->addObjectsFromList(tracks);
    registerUndoWithSelector("_setTracks", "v@", static_cast<QFObject*>(old.get()));
    // Old members leave before the swap and new members join after it. A track in both lists ends
    // up linked to this arrangement.
    for (int32_t i = 0; i < _tracks->getCount(); i++)
        _leaveTrack(static_cast<TRTrack*>(_tracks->getObjectAtIndex(i)));
    QFAssign(_tracks, replacement.get());
    for (int32_t i = 0; i < _tracks->getCount(); i++)
        _joinTrack(static_cast<TRTrack*>(_tracks->getObjectAtIndex(i)));
    if (_markedTrack && !_tracks->containsObjectIdenticalTo(_markedTrack))
        _markedTrack = nullptr;
    notifyAboutChange(getTracksDidChangeKind());
}

// No undo step: playback moves the position constantly, and those moves are not edits.
void TRArrangement::_setArrCurrentPos(double position)
{
    _currentPosition = position;
    notifyAboutChange(getCurrentPositionDidChangeKind());
}

void TRArrangement::_setArrPlayTempo(double tempo)
{
    // The current tempo is read before the store, so undo restores the value that was in effect
    // before this call.
    registerUndoOnce("_setArrPlayTempo", "vd", getPlayTempo());
    _playTempo.store(tempo, std::memory_order_relaxed);
    notifyAboutChange(getArrTempoDidChangeKind());
    _postWhenIdle("ArrangementPlayTempoDidChangeNotification");
}

void TRArrangement::_setArrPortamentoTime(float seconds)
{
    // Portamento reports through the pitch change kind. It has no kind of its own.
    registerUndoWithSelector("_setArrPortamentoTime", "vf", static_cast<double>(getPortamentoTime()));
    _playParams.portamentoTime.store(seconds, std::memory_order_relaxed);
    notifyAboutChange(getArrPitchDidChangeKind());
}

void TRArrangement::_setArrPitch(float pitch)
{
    registerUndoOnce("_setArrPitch", "vf", static_cast<double>(getPitch()));
    _playParams.pitchFactor.store(pitch, std::memory_order_relaxed);
    notifyAboutChange(getArrPitchDidChangeKind());
}

void TRArrangement::_setArrFormant(float formant)
{
    registerUndoOnce("_setArrFormant", "vf", static_cast<double>(getFormant()));
    _playParams.formantFactor.store(formant, std::memory_order_relaxed);
    notifyAboutChange(getArrFormantDidChangeKind());
}

// The play-range and loop setters below record no undo steps. They only store the value and
// notify.
void TRArrangement::_setArrPlayRangeStartPos(double time)
{
    _playRangeStartTime = time;
    notifyAboutChange(getPlayRangeDidChangeKind());
}

void TRArrangement::_setArrPlayRangeEndPos(double time)
{
    _playRangeEndTime = time;
    notifyAboutChange(getPlayRangeDidChangeKind());
}

void TRArrangement::_setArrLoopMode(bool loop)
{
    _loopState = loop;
    notifyAboutChange(getLoopStateDidChangeKind());
}

void TRArrangement::_setArrPlayRangeStartQuanta(int32_t quanta)
{
    _playRangeStartQuanta = quanta;
    notifyAboutChange(getPlayRangeDidChangeKind());
}

void TRArrangement::_setArrPlayRangeEndQuanta(int32_t quanta)
{
    _playRangeEndQuanta = quanta;
    notifyAboutChange(getPlayRangeDidChangeKind());
}

// An undo step is recorded only when an undo manager exists. Otherwise the change stays permanent,
// and the time-range notification is still posted.
void TRArrangement::_setSoundStartTime(double time)
{
    if (_undoManager)
        _undoManager->registerUndoWithTarget(this, "_setSoundStartTime", "vd", _soundStartTime);
    _soundStartTime = time;
    _postWhenIdle("ArrangementTimeRangeDidChangeNotification");
}

void TRArrangement::_setSoundEndTime(double time)
{
    if (_undoManager)
        _undoManager->registerUndoWithTarget(this, "_setSoundEndTime", "vd", _soundEndTime);
    _soundEndTime = time;
    _postWhenIdle("ArrangementTimeRangeDidChangeNotification");
}
