/*
 * Models an audio mixer as a processor that holds ordered lists of tracks and aux buses, keeps
 * each track's aux-send storage at one float per aux, and renders by clearing its outputs and
 * letting each eligible track's out processor write into them. Every list edit runs between
 * _beginStructuralChange and _endStructuralChange, which pair with the flags processSamples sets,
 * so a block sees either the old structure or stays silent. Edits register their inverse selectors
 * for undo, and those come back through the method table. Decoding checks the scalars in
 * initWithCoder, parks the lists, and adopts them only in awakeAfterUnarchiving after duplicate
 * and ownership checks.
 */
#include "QFAudio/Mixer/QFAudioMixer.h"

#include "QFAudio/Mixer/QFAudioMixerAux.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/SoundFiles/QFAudioFilePlayer.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Every selector this file registers for undo is listed here, so invokeSelectorWithArguments can
// replay it; anything not in the table falls through to QFAudioProcessor.
constexpr QFMethodRow<QFAudioMixer> kMethods[] {
    QF_METHOD(QFAudioMixer, _addTrack),
    QF_METHOD(QFAudioMixer, _insertTrackAtIndex),
    QF_METHOD(QFAudioMixer, _removeTrack),
    QF_METHOD(QFAudioMixer, _setTrackOrder),
    QF_METHOD(QFAudioMixer, _addAux),
    QF_METHOD(QFAudioMixer, _insertAuxAtIndex),
    QF_METHOD(QFAudioMixer, _removeAux),
};

QFModelObjectChangeKind* mixerChangeKind(const char* name)
{
    return QFModelObjectChangeKind::createWithName(QFString::createWithCString(name));
}

// A list the decoder hands over holds each object once: a track or aux listed twice would be
// processed twice and removed only once.
bool mixerListHoldsAnObjectTwice(QFList* list)
{
    // getIndexOfObjectIdenticalTo gives the first position of the object, so a later copy reports
    // an earlier index: for [A, B, A], position 2 yields 0 and the result is true.
    for (int32_t i = 0; i < list->getCount(); i++) {
        if (list->getIndexOfObjectIdenticalTo(list->getObjectAtIndex(i)) != i)
            return true;
    }
    return false;
}

} // namespace

QFModelObjectChangeKind* QFAudioMixer::getTracksChangeKind()
{
    static QFModelObjectChangeKind* const kind = mixerChangeKind("tracksChangeKind");
    return kind;
}

QFModelObjectChangeKind* QFAudioMixer::getAuxsChangeKind()
{
    static QFModelObjectChangeKind* const kind = mixerChangeKind("auxsChangeKind");
    return kind;
}

QFModelObjectChangeKind* QFAudioMixer::getTitleChangeKind()
{
    // Reuses the track's kind object, so a forwarded title change carries the same pointer that
    // subobjectDidChange compares against.
    return QFAudioMixerTrack::getTitleChangeKind();
}

QFModelObjectChangeKind* QFAudioMixer::getGainChangeKind()
{
    static QFModelObjectChangeKind* const kind = mixerChangeKind("gainChangeKind");
    return kind;
}

QFModelObjectChangeKind* QFAudioMixer::getMainOutChangeKind()
{
    static QFModelObjectChangeKind* const kind = mixerChangeKind("mainOutChangeKind");
    return kind;
}

QFClassDescription* QFAudioMixer::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioMixer", "QFAudioProcessor", &QFMakeBare<QFAudioMixer> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessor>(kRecord, this);
}

void QFAudioMixer::initObject()
{
    QFAudioProcessor::initObject();
    _tracks = QFNew<QFList>();
    _auxes = QFNew<QFList>();
    _outputGains = QFNew<QFStorage>();
    _outputGains->setRefersToElements(false);
    _outputGains->setElementSize(static_cast<int32_t>(sizeof(float)));
    _filePlayer = QFNew<QFAudioFilePlayer>();
}

void QFAudioMixer::releaseObjects()
{
    // Only members that still name this mixer are detached, so a track since given another mixer
    // keeps that link; this runs before the lists are released, while the members are still
    // reachable.
    for (int32_t i = 0; _tracks && i < _tracks->getCount(); i++) {
        auto* track = static_cast<QFAudioMixerTrack*>(_tracks->getObjectAtIndex(i));
        if (track->getMixer() == this)
            track->nameMixer(nullptr);
    }
    for (int32_t i = 0; _auxes && i < _auxes->getCount(); i++) {
        auto* aux = static_cast<QFAudioMixerAux*>(_auxes->getObjectAtIndex(i));
        if (aux->getMixer() == this)
            aux->nameMixer(nullptr);
    }
    QFRelease(_tracks);
    QFRelease(_auxes);
    QFRelease(_outputGains);
    QFRelease(_filePlayer);
    QFRelease(_punchInTimeStamp);
    QFRelease(_punchOutTimeStamp);
    QFRelease(_decodedTracks);
    QFRelease(_decodedAuxes);
    QFAudioProcessor::releaseObjects();
}

intptr_t QFAudioMixer::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFAudioMixer>* row = QFFindMethod<QFAudioMixer>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFAudioProcessor::invokeSelectorWithArguments(selector, arguments);
}

bool QFAudioMixer::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFAudioMixer>(kMethods, selector) || QFAudioProcessor::respondsToSelector(selector);
}

bool QFAudioMixer::hasSubobjects()
{
    return true;
}

QFList* QFAudioMixer::getSubobjects()
{
    // A new list is built from _tracks and then extended, so _tracks itself is never altered.
    QFList* list = QFList::createWithList(_tracks);
    list->addObjectsFromList(_auxes);
    return list;
}

void QFAudioMixer::subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind)
{
    // A subobject in neither list, or a track change other than the title, only reaches the base
    // class; the base call happens in every case.
    if (subobject && _auxes->containsObjectIdenticalTo(subobject))
        notifyAboutChange(kind);
    else if (subobject && kind == QFAudioMixerTrack::getTitleChangeKind() && _tracks->containsObjectIdenticalTo(subobject))
        notifyAboutChange(kind);
    QFAudioProcessor::subobjectDidChange(subobject, kind);
}

bool QFAudioMixer::archivesDestination()
{
    return false;
}

bool QFAudioMixer::archivesSource()
{
    return false;
}

// Playing

void QFAudioMixer::setFollowsTransport(bool follows)
{
    // The transport pointer is published with release for the audio thread's acquire load; while
    // stopped, prepareForProcessing takes it instead.
    _followsTransport.store(follows, std::memory_order_relaxed);
    if (follows && isRunning())
        _transport.store(QFAudioTimeManager::getDefaultManager(), std::memory_order_release);
}

void QFAudioMixer::prepareForProcessing()
{
    QFAudioProcessor::prepareForProcessing();
    // Taken here, off the audio thread: the shared manager is made on first use.
    if (followsTransport())
        _transport.store(QFAudioTimeManager::getDefaultManager(), std::memory_order_release);
}

void QFAudioMixer::releaseProcessingResources()
{
    // The change flag keeps processSamples away from out processors while they are stopped; the
    // base class releases its own resources only afterwards.
    _beginStructuralChange();
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        QFAudioProcessor* processor = static_cast<QFAudioMixerTrack*>(_tracks->getObjectAtIndex(i))->getOutProcessor();
        if (processor && processor != this)
            processor->stopIfRunning(this);
    }
    if (QFAudioProcessor* source = getSource(); source && source != this)
        source->stopIfRunning(this);
    _endStructuralChange();
    QFAudioProcessor::releaseProcessingResources();
}

void QFAudioMixer::reconnect()
{
    // Two or more output channels give stereo, fewer give mono: 6 channels give stereo, 1 gives
    // mono.
    const QFAudioChannelFormat format = getOutputChannelCount() >= 2 ? QFAudioStereo : QFAudioMono;
    auto connect = [&](QFAudioProcessor* processor) {
        if (!processor || processor == this)
            return;
        // Stopping first lets the rate, buffer size and format be applied to an idle processor
        // before run starts it again.
        processor->stopIfRunning(this);
        processor->setSampleRate(getSampleRate());
        processor->setBufferSize(getBufferSize());
        processor->setOutputChannelFormat(format);
        processor->run();
    };
    _beginStructuralChange();
    for (int32_t i = 0; i < _tracks->getCount(); i++)
        connect(static_cast<QFAudioMixerTrack*>(_tracks->getObjectAtIndex(i))->getOutProcessor());
    connect(getSource());
    _endStructuralChange();
}

void QFAudioMixer::processSamples(float** /*inputs*/, float** outputs, int32_t frames)
{
    // Stored before _isChanging is read; _beginStructuralChange stores its flag and then reads
    // this one, both sequentially consistent, so at least one side sees the other: either this
    // block stays silent or the editor waits for it.
    _isProcessing.store(true, std::memory_order_seq_cst);
    const int32_t channels = getOutputChannelCount();
    // A null outputs array or a frame count of 0 or less leaves everything untouched; a null
    // channel pointer stops the clearing at that channel and prevents rendering.
    bool complete = outputs && frames > 0;
    for (int32_t c = 0; complete && c < channels; c++) {
        if (outputs[c])
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
        else
            complete = false;
    }
    QFAudioTimeManager* transport = _transport.load(std::memory_order_acquire);
    const bool transportPlays = !followsTransport() || (transport && transport->isPlaying());
    if (complete && transportPlays && isRunning() && !_isChanging.load(std::memory_order_seq_cst)) {
        for (int32_t i = 0; i < _tracks->getCount(); i++) {
            auto* track = static_cast<QFAudioMixerTrack*>(_tracks->getObjectAtIndex(i));
            QFAudioProcessor* processor = track->isProcessing() ? track->getOutProcessor() : nullptr;
            // Only a processor that reconnect prepared for these outputs writes into them.
            if (!processor || processor == this || !processor->isRunning() || processor->getOutputChannelCount() < 1
                || processor->getOutputChannelCount() > channels || frames > processor->getBufferSize())
                continue;
            // With 2 mixer channels and 256 frames, a processor with 2 output channels and buffer
            // size 512 renders; one with 4 channels or a buffer size of 128 is skipped.
            processor->processSamples(nullptr, outputs, frames);
        }
    }
    _isProcessing.store(false, std::memory_order_release);
}

// Structural edits

void QFAudioMixer::_beginStructuralChange()
{
    _isChanging.store(true, std::memory_order_seq_cst);
    // Spins with yields until the block in flight ends; blocks that start afterwards see the flag
    // and stay silent.
    while (_isProcessing.load(std::memory_order_seq_cst))
        QFThread::yield();
}

void QFAudioMixer::_endStructuralChange()
{
    _isChanging.store(false, std::memory_order_release);
}

void QFAudioMixer::_fitAuxSendsOfTrack(QFAudioMixerTrack* track)
{
    QFStorage* sends = track->getAuxSends();
    // Storage with another element size is left alone. With 3 auxes, sends of count 1 get two 0.0
    // entries and sends of count 5 lose the last two, so send i stays paired with aux i.
    if (!sends || sends->getElementSize() != static_cast<int32_t>(sizeof(float)))
        return;
    const float silent = 0.0f;
    while (sends->getCount() < _auxes->getCount())
        sends->addElement(&silent);
    while (sends->getCount() > _auxes->getCount())
        sends->removeLastElement();
}

void QFAudioMixer::addTrack(QFAudioMixerTrack* track)
{
    _addTrack(track);
}

void QFAudioMixer::removeTrack(QFAudioMixerTrack* track)
{
    _removeTrack(track);
}

void QFAudioMixer::_addTrack(QFAudioMixerTrack* track)
{
    _insertTrackAtIndex(track, _tracks->getCount());
}

void QFAudioMixer::_insertTrackAtIndex(QFAudioMixerTrack* track, int32_t index)
{
    // A null track, an index outside 0 through the count (the count appends) or a track already
    // present returns without change.
    QFAssertOr(track && index >= 0 && index <= _tracks->getCount(), return);
    QFAssertOr(!_tracks->containsObjectIdenticalTo(track), return);
    _beginStructuralChange();
    // Its inverse, _removeTrack, records _insertTrackAtIndex with the position, so undo and redo
    // restore the same slot.
    registerUndoWithSelector("_removeTrack", "v@", static_cast<QFObject*>(track));
    _tracks->insertObjectAtIndex(track, index);
    track->_setMixer(this);
    _fitAuxSendsOfTrack(track);
    _endStructuralChange();
    notifyAboutChange(getTracksChangeKind());
}

void QFAudioMixer::_removeTrack(QFAudioMixerTrack* track)
{
    const int32_t index = track ? _tracks->getIndexOfObjectIdenticalTo(track) : -1;
    if (index < 0)
        return;
    // The retain keeps the track alive after the list drops it, through _setMixer and the
    // notification.
    QFScopedRelease<QFAudioMixerTrack> hold(QFRetain(track));
    _beginStructuralChange();
    registerUndoWithSelector("_insertTrackAtIndex", "v@i", static_cast<QFObject*>(track), index);
    _tracks->removeObjectAtIndex(index);
    track->_setMixer(nullptr);
    _endStructuralChange();
    notifyAboutChange(getTracksChangeKind());
}

void QFAudioMixer::_setTrackOrder(QFList* tracks)
{
    // With equal counts and no duplicates, the containment loop below proves the list is a
    // permutation of the current tracks.
    if (!tracks || tracks->getCount() != _tracks->getCount() || mixerListHoldsAnObjectTwice(tracks))
        return;
    for (int32_t i = 0; i < tracks->getCount(); i++) {
        if (!_tracks->containsObjectIdenticalTo(tracks->getObjectAtIndex(i)))
            return;
    }
    // The old order is copied because _tracks is replaced below and the undo record must keep it;
    // the new order is copied so later edits of the caller's list do not reach the mixer.
    QFScopedRelease<QFList> old(QFList::newWithObjects());
    old->addObjectsFromList(_tracks);
    QFScopedRelease<QFList> order(QFList::newWithObjects());
    order->addObjectsFromList(tracks);
    _beginStructuralChange();
    registerUndoWithSelector("_setTrackOrder", "v@", static_cast<QFObject*>(old.get()));
    QFAssign(_tracks, order.get());
    _endStructuralChange();
    notifyAboutChange(getTracksChangeKind());
}

void QFAudioMixer::setLeadingTracks(QFList* tracks)
{
    QFScopedRelease<QFList> order(QFList::newWithObjects());
    // Tracks A B C D and the list [C, X, A, C] give C and A (X is not in the mixer, the second C
    // is a duplicate), then B and D.
    for (int32_t i = 0; tracks && i < tracks->getCount(); i++) {
        QFObject* track = tracks->getObjectAtIndex(i);
        if (_tracks->containsObjectIdenticalTo(track) && !order->containsObjectIdenticalTo(track))
            order->addObject(track);
    }
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        QFObject* track = _tracks->getObjectAtIndex(i);
        if (!order->containsObjectIdenticalTo(track))
            order->addObject(track);
    }
    // Both lists have the same count, so indexing stays in range; an unchanged order records no
    // undo step and sends no notification.
    bool same = true;
    for (int32_t i = 0; same && i < order->getCount(); i++)
        same = order->getObjectAtIndex(i) == _tracks->getObjectAtIndex(i);
    if (!same)
        _setTrackOrder(order.get());
}

int32_t QFAudioMixer::getTrackCount() const
{
    return _tracks->getCount();
}

QFList* QFAudioMixer::getTracksOfType(int32_t type)
{
    QFList* list = QFList::createWithObjects();
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        auto* track = static_cast<QFAudioMixerTrack*>(_tracks->getObjectAtIndex(i));
        if (track->getType() == type)
            list->addObject(track);
    }
    return list;
}

bool QFAudioMixer::hasSoloTrack()
{
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        if (static_cast<QFAudioMixerTrack*>(_tracks->getObjectAtIndex(i))->isSolo())
            return true;
    }
    return false;
}

// Auxes

void QFAudioMixer::addAux(QFAudioMixerAux* aux)
{
    _addAux(aux);
}

void QFAudioMixer::_addAux(QFAudioMixerAux* aux)
{
    _insertAuxAtIndex(aux, _auxes->getCount());
}

void QFAudioMixer::_insertAuxAtIndex(QFAudioMixerAux* aux, int32_t index)
{
    QFAssertOr(aux && index >= 0 && index <= _auxes->getCount(), return);
    QFAssertOr(!_auxes->containsObjectIdenticalTo(aux), return);
    registerUndoWithSelector("_removeAux", "v@", static_cast<QFObject*>(aux));
    // Sends are widened before the aux joins the list: each float storage with at least index
    // entries gets 0.0 at the index, so with index 2, sends of count 1 stay as they are.
    _beginStructuralChange();
    const float silent = 0.0f;
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        QFStorage* sends = static_cast<QFAudioMixerTrack*>(_tracks->getObjectAtIndex(i))->getAuxSends();
        if (sends && sends->getElementSize() == static_cast<int32_t>(sizeof(float)) && index <= sends->getCount())
            sends->insertElementAtIndex(&silent, index);
    }
    aux->_setMixer(this);
    _auxes->insertObjectAtIndex(aux, index);
    _endStructuralChange();
    notifyAboutChange(getAuxsChangeKind());
}

void QFAudioMixer::_removeAux(QFAudioMixerAux* aux)
{
    const int32_t index = aux ? _auxes->getIndexOfObjectIdenticalTo(aux) : -1;
    if (index < 0)
        return;
    QFScopedRelease<QFAudioMixerAux> hold(QFRetain(aux));
    // Undoing reinserts the aux at the recorded index, which puts a 0.0 send back at that index in
    // every track.
    registerUndoWithSelector("_insertAuxAtIndex", "v@i", static_cast<QFObject*>(aux), index);
    _beginStructuralChange();
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        QFStorage* sends = static_cast<QFAudioMixerTrack*>(_tracks->getObjectAtIndex(i))->getAuxSends();
        // Removing the same index keeps the sends aligned: removing aux 1 of 3 turns sends [a, b,
        // c] into [a, c].
        if (sends && index < sends->getCount())
            sends->removeElementAtIndex(index);
    }
    _auxes->removeObjectAtIndex(index);
    aux->_setMixer(nullptr);
    _endStructuralChange();
    notifyAboutChange(getAuxsChangeKind());
}

int32_t QFAudioMixer::getAuxCount() const
{
    return _auxes->getCount();
}

QFAudioMixerAux* QFAudioMixer::getAuxAtIndex(int32_t index)
{
    return index >= 0 && index < _auxes->getCount() ? static_cast<QFAudioMixerAux*>(_auxes->getObjectAtIndex(index)) : nullptr;
}

int32_t QFAudioMixer::getIndexOfAux(QFAudioMixerAux* aux)
{
    return _auxes->getIndexOfObjectIdenticalTo(aux);
}

// File player and punch

void QFAudioMixer::setFilePlayer(QFAudioFilePlayer* player)
{
    _beginStructuralChange();
    QFAssign(_filePlayer, player);
    _endStructuralChange();
}

void QFAudioMixer::setPunchInTimeStamp(QFAudioTimeStamp* stamp)
{
    QFAssign(_punchInTimeStamp, stamp);
}

void QFAudioMixer::setPunchOutTimeStamp(QFAudioTimeStamp* stamp)
{
    QFAssign(_punchOutTimeStamp, stamp);
}

bool QFAudioMixer::hasPunchRange()
{
    // Stamps at song times 10.0 and 10.05 differ by 0.05, which is not above 0.1, so the result is
    // false; with only one stamp set it is true.
    if (_punchInTimeStamp && _punchOutTimeStamp)
        return std::fabs(_punchOutTimeStamp->getSongTime() - _punchInTimeStamp->getSongTime()) > 0.1;
    return _punchInTimeStamp || _punchOutTimeStamp;
}

// Archive

void QFAudioMixer::encodeWithCoder(QFCoder* coder)
{
    QFAudioProcessor::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("QFAudioMixer"), kArchiveVersion);
    coder->encodeInt(_insertSlotCount);
    coder->encodeObject(_tracks);
    coder->encodeObject(_auxes);
    coder->encodeObject(_outputGains);
    coder->encodeInt(_equalizerSlotCount);
    coder->encodeInt(_mainOutFirstChannel);
    coder->encodeInt(_mainOutChannelCount);
}

void QFAudioMixer::initWithCoder(QFCoder* coder)
{
    QFAudioProcessor::initWithCoder(coder);
    if (coder->getError())
        return;
    // Versions 1 and 2 carry a superobject entry that is read and dropped; version 2 and later
    // carry the equalizer count; version 4 adds the main-out pair. Values an archive lacks keep
    // the fields' current values.
    const int32_t version = coder->getVersionForClassname(QFSTR("QFAudioMixer"));
    const int32_t insertSlots = coder->decodeInt();
    auto* tracks = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* auxes = QFDecodeObjectOfClass<QFList>(coder, "QFList");
    auto* gains = QFDecodeObjectOfClass<QFStorage>(coder, "QFStorage");
    if (version == 1 || version == 2)
        coder->decodeObject(); // the superobject: the owner names itself
    const int32_t equalizerSlots = version >= 2 ? coder->decodeInt() : _equalizerSlotCount;
    int32_t mainOutFirst = _mainOutFirstChannel;
    int32_t mainOutCount = _mainOutChannelCount;
    if (version >= 4) {
        mainOutFirst = coder->decodeInt();
        mainOutCount = coder->decodeInt();
    }
    // Every value is read and checked before any field is set, so a refused archive leaves the
    // object as it was.
    if (coder->getError())
        return;
    if (insertSlots < 0 || equalizerSlots < 0) {
        coder->recordFailure("A mixer holds a negative slot count.");
        return;
    }
    // The pair must start on an even channel and span two: 0 and 2 or 4 and 2 pass; 3 and 2 or 0
    // and 1 are refused.
    if (mainOutFirst < 0 || mainOutFirst % 2 != 0 || mainOutCount != 2) {
        coder->recordFailure("A mixer holds the main-out pair %d, %d.", mainOutFirst, mainOutCount);
        return;
    }
    if (gains && gains->getCount() > 0 && gains->getElementSize() != static_cast<int32_t>(sizeof(float))) {
        coder->recordFailure("A mixer holds output gains that are not floats.");
        return;
    }
    for (int32_t i = 0; gains && i < gains->getCount(); i++) {
        float gain = 0.0f;
        std::memcpy(&gain, gains->getElementAtIndex(i), sizeof gain);
        if (!std::isfinite(gain)) {
            coder->recordFailure("A mixer holds an output gain that is not a finite number.");
            return;
        }
    }
    _insertSlotCount = insertSlots;
    _equalizerSlotCount = equalizerSlots;
    _mainOutFirstChannel = mainOutFirst;
    _mainOutChannelCount = mainOutCount;
    if (gains && gains->getElementSize() == static_cast<int32_t>(sizeof(float)))
        QFAssign(_outputGains, gains);
    // The lists' own values are read after this object's: they are checked once all are read.
    QFAssign(_decodedTracks, tracks);
    QFAssign(_decodedAuxes, auxes);
}

void QFAudioMixer::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFAudioProcessor::awakeAfterUnarchiving(unarchiverOrLoader);
    // The parked lists are released before any check, so no failure path keeps holding them.
    QFScopedRelease<QFList> tracks(QFNewListFromDecodedList(unarchiverOrLoader, _decodedTracks, "QFAudioMixerTrack", false));
    QFScopedRelease<QFList> auxes(QFNewListFromDecodedList(unarchiverOrLoader, _decodedAuxes, "QFAudioMixerAux", false));
    const bool decoded = _decodedTracks || _decodedAuxes;
    QFRelease(_decodedTracks);
    QFRelease(_decodedAuxes);
    auto* coder = dynamic_cast<QFCoder*>(unarchiverOrLoader);
    if (!decoded || (coder && coder->getError()))
        return;
    // Only after the duplicate and ownership checks pass are the lists swapped in, so a refusal
    // keeps the previous tracks and auxes.
    if (mixerListHoldsAnObjectTwice(tracks.get()) || mixerListHoldsAnObjectTwice(auxes.get())) {
        QFRecordDecodingFailure(unarchiverOrLoader, "A mixer holds a track or an aux twice.");
        return;
    }
    // A track or aux has one mixer: one that names another already belongs to a mixer that
    // woke before.
    for (int32_t i = 0; i < tracks->getCount(); i++) {
        QFModelObject* owner = static_cast<QFAudioMixerTrack*>(tracks->getObjectAtIndex(i))->getMixer();
        if (owner && owner != this) {
            QFRecordDecodingFailure(unarchiverOrLoader, "A mixer track belongs to two mixers.");
            return;
        }
    }
    for (int32_t i = 0; i < auxes->getCount(); i++) {
        QFModelObject* owner = static_cast<QFAudioMixerAux*>(auxes->getObjectAtIndex(i))->getMixer();
        if (owner && owner != this) {
            QFRecordDecodingFailure(unarchiverOrLoader, "A mixer aux belongs to two mixers.");
            return;
        }
    }
    // Tracks are named and their sends fitted only after both lists are in place, because the fit
    // uses the new aux count.
    QFAssign(_tracks, tracks.get());
    QFAssign(_auxes, auxes.get());
    for (int32_t i = 0; i < _tracks->getCount(); i++) {
        auto* track = static_cast<QFAudioMixerTrack*>(_tracks->getObjectAtIndex(i));
        track->nameMixer(this);
        _fitAuxSendsOfTrack(track);
    }
    for (int32_t i = 0; i < _auxes->getCount(); i++)
        static_cast<QFAudioMixerAux*>(_auxes->getObjectAtIndex(i))->nameMixer(this);
}
