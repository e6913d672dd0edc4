/*
 * Implements a track that holds one melody, one mixer track and one play processor, and keeps the
 * processor's play chain in step with the melody's wave segments. Changes reach the model through
 * underscore setters that record their inverse as an undo step by selector name; the method table
 * lets the undo dispatcher call them. Loading is done in two stages: initWithCoder only stores
 * what it read, and awakeAfterUnarchiving later turns it into a melody and reconnects the mixer
 * track, processor and arrangement. The mixer track is observed through a flag-guarded helper, so
 * adding and removing the observer stay balanced.
 */
#include "Common/Model/Arrangement/TRTrack.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// Undo steps in this file name these selectors, so a setter registered for undo must be listed
// here to reach this class; names not found go on to QFModelObject.
constexpr QFMethodRow<TRTrack> kMethods[] {
    QF_METHOD(TRTrack, _setArrangement),
    QF_METHOD(TRTrack, _setMixerTrack),
    QF_METHOD(TRTrack, _setMelody),
    QF_METHOD(TRTrack, _addWaveSegmentToPlayChain),
    QF_METHOD(TRTrack, _removeWaveSegmentFromPlayChain),
};

// Callers pass the 1-based index, so the track at index 2 gets the title made from "Track %d" and
// 3.
QFString* trackTitleWithNumber(int32_t number)
{
    return QFString::createWithFormatString(QFLocalizedString("Track %d", "Arrangement"), number);
}

// The first wave segment's source wave decides whether a melody plays in stereo.
bool melodyIsStereo(TRMelody* melody)
{
    // A missing melody, an empty one, or a first note without segment or source wave all count as
    // mono.
    if (!melody || melody->getMelodyNotes()->getCount() == 0)
        return false;
    TRWaveSegment* segment = static_cast<TRMelodyNote*>(melody->getMelodyNotes()->getObjectAtIndex(0))->getWaveSegment();
    TRSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    return wave && wave->isStereo();
}

} // namespace

QFModelObjectChangeKind* TRTrack::getMixerTrackWasExchangedKind()
{
    // Made once on first call; observers compare kinds by pointer, so every call must return this
    // same object.
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("mixerTrackWasExchangedKind"));
    return kind;
}

QFModelObjectChangeKind* TRTrack::getMelodyWasExchangedKind()
{
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("melodyWasExchangedKind"));
    return kind;
}

QFModelObjectChangeKind* TRTrack::getPlayChainDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("playChainDidChangeKind"));
    return kind;
}

QFClassDescription* TRTrack::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRTrack", "QFModelObject", &QFMakeBare<TRTrack> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void TRTrack::initObject()
{
    QFModelObject::initObject();
    // Every track owns a processor from birth; the play-chain methods and _setArrangement use it
    // without checking, so it must exist before they run.
    _processor = QFNew<TRTirandelProcessor>();
}

void TRTrack::releaseObjects()
{
    // Observation ends first, so the teardown below raises no callbacks into this half-released
    // track.
    _observeMixerTrack(false);
    if (_processor) {
        if (_processor->isRunning())
            _processor->stop();
        // The chain's structures belong to their wave segments, so the processor is cut loose from
        // them and from the play parameters before the processor is released.
        _processor->setPlayChainHead(nullptr);
        _processor->setPlayParams(nullptr);
    }
    // The mixer track is detached only if it still plays through this track's processor.
    if (_mixerTrack && _mixerTrack->getOutProcessor() == _processor)
        _mixerTrack->setOutProcessor(nullptr);
    // The melody is unnamed only if it still points at this track.
    if (_melody && _melody->getTrack() == this)
        _melody->nameTrack(nullptr);
    QFRelease(_melody);
    QFRelease(_processor);
    QFRelease(_mixerTrack);
    QFRelease(_decodedMelody);
    QFModelObject::releaseObjects();
}

intptr_t TRTrack::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Selectors from kMethods run here; all others go to the base class.
    if (const QFMethodRow<TRTrack>* row = QFFindMethod<TRTrack>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool TRTrack::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRTrack>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool TRTrack::hasSuperobject()
{
    return true;
}

bool TRTrack::hasSubobjects()
{
    return true;
}

QFModelObject* TRTrack::getSuperobject()
{
    return _arrangement;
}

QFList* TRTrack::getSubobjects()
{
    // A new list on every call; it is empty without a melody, and the mixer track is never listed.
    QFList* list = QFList::createWithObjects();
    if (_melody)
        list->addObject(_melody);
    return list;
}

void TRTrack::subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind)
{
    // Only the mixer track's changes get extra handling; every change still goes to the base class
    // below.
    if (subobject && subobject == _mixerTrack) {
        if (kind == QFAudioMixerTrack::getChannelFormatChangeKind() && _melody) {
            QFList* segments = _melody->getAllWaveSegments();
            // Each of the melody's wave segments rechecks its stereo flag against the new channel
            // format.
            for (int32_t i = segments->getCount() - 1; i >= 0; i--)
                static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i))->updateStereoFlag();
        } else if (kind == QFAudioMixerTrack::getTitleChangeKind()) {
            QFString* title = _mixerTrack->getTitle();
            // The comparison keeps setName, which writes the title back to the mixer track, from
            // running again for a title the name already has.
            if (title && !title->isEqual(getName()))
                setName(title);
        }
    }
    QFModelObject::subobjectDidChange(subobject, kind);
}

// Melody and names

void TRTrack::setMelody(TRMelody* melody)
{
    if (melody == _melody)
        return;
    // A track that already has a different melody reports the fatal error before going on.
    if (_melody)
        QFFatalError("Removing a living melody from a track not implemented!");
    // _setMelody records the undo step and names this track in the melody before the melody is
    // attached.
    _setMelody(melody);
    if (!melody)
        return;
    melody->attachToArrangement();
    // The format is only ever raised to stereo here; a mono melody leaves the current format as it
    // is.
    if (_mixerTrack && melodyIsStereo(melody))
        _mixerTrack->setChannelFormat(QFAudioStereo);
    if (_mixerTrack)
        _mixerTrack->setTitle(getName());
}

void TRTrack::createDefaultMelody()
{
    QFScopedRelease<TRMelody> melody(QFNew<TRMelody>());
    // The name comes from the track's position, e.g. index 2 gives the "Track 3" title; setMelody
    // then sends it to the mixer track.
    melody->setInitialMelodyName(trackTitleWithNumber(getIndex() + 1));
    setMelody(melody.get());
}

QFString* TRTrack::getName()
{
    // Without a melody name a new default string is made on every call.
    if (_melody && _melody->getMelodyName())
        return _melody->getMelodyName();
    return trackTitleWithNumber(getIndex() + 1);
}

void TRTrack::setName(QFString* name)
{
    // A track without a melody ignores the name.
    if (!_melody)
        return;
    _melody->_setMelodyName(name);
    // After an explicit rename, the name no longer counts as the initial one.
    if (_melody->isMelodyNameInitial())
        _melody->_setMelodyNameIsInital(false);
    // getMixerTrack makes a mixer track if there is none, so renaming can create one.
    if (_melody->getTrack())
        _melody->getTrack()->getMixerTrack()->setTitle(name);
}

int32_t TRTrack::getIndex()
{
    if (!_arrangement)
        return 0;
    // Matched by identity; a track not in the list gets 0, like a track without arrangement, and
    // is titled "Track 1".
    const int32_t index = _arrangement->getTracks()->getIndexOfObjectIdenticalTo(this);
    return index < 0 ? 0 : index;
}

// Mixer track

QFAudioMixerTrack* TRTrack::getMixerTrack()
{
    if (!_mixerTrack) {
        // The scoped reference is dropped on return, so the track's retain through setMixerTrack
        // is what keeps the mixer track alive.
        QFScopedRelease<QFAudioMixerTrack> mixerTrack(QFNew<QFAudioMixerTrack>());
        setMixerTrack(mixerTrack.get());
    }
    return _mixerTrack;
}

void TRTrack::_observeMixerTrack(bool observe)
{
    // The flag records whether this track is registered, so repeated calls never add or remove the
    // observer twice; without a mixer track nothing changes.
    if (!_mixerTrack || observe == _observesMixerTrack)
        return;
    if (observe)
        _mixerTrack->addObserver(this);
    else
        _mixerTrack->removeObserver(this);
    _observesMixerTrack = observe;
}

void TRTrack::setMixerTrack(QFAudioMixerTrack* mixerTrack)
{
    // The old mixer track gives up the processor and the observer before it is exchanged and
    // possibly released.
    if (_mixerTrack) {
        _mixerTrack->setOutProcessor(nullptr);
        _observeMixerTrack(false);
    }
    _setMixerTrack(mixerTrack);
    if (!_mixerTrack)
        return;
    // Stereo melodies raise the format; the title and processor follow the track on every
    // exchange.
    if (melodyIsStereo(_melody))
        _mixerTrack->setChannelFormat(QFAudioStereo);
    _observeMixerTrack(true);
    _mixerTrack->setTitle(getName());
    if (_processor)
        _mixerTrack->setOutProcessor(_processor);
}

// Play chain

bool TRTrack::isInPlayChain(TRPlaySegStruct* structure) const
{
    // This thread is the chain's only writer, so relaxed loads already see its own stores.
    for (TRPlaySegStruct* s = _playChainHead; s; s = s->next.load(std::memory_order_relaxed)) {
        if (s == structure)
            return true;
    }
    return false;
}

void TRTrack::_addWaveSegmentToPlayChain(TRWaveSegment* segment)
{
    QFAssertOr(segment, return);
    registerUndoWithSelector("_removeWaveSegmentFromPlayChain", "v@", static_cast<QFObject*>(segment));
    TRPlaySegStruct* structure = segment->getPlaySegStruct();
    // A segment without a structure, or one already linked, changes nothing and sends no
    // notification.
    if (!structure || isInPlayChain(structure))
        return;
    // An empty chain makes the structure the head; its link is cleared first so it ends the chain.
    if (!_playChainHead) {
        structure->next.store(nullptr, std::memory_order_release);
        _playChainHead = structure;
    } else {
        // The structure's own link first: it becomes reachable complete.
        structure->next.store(_playChainHead->next.load(std::memory_order_relaxed), std::memory_order_release);
        // Example: with chain H→A→B, adding S gives H→S→A→B; the head stays H.
        _playChainHead->next.store(structure, std::memory_order_release);
    }
    // The processor learns the head only after the links are complete.
    _processor->setPlayChainHead(_playChainHead);
    notifyAboutChange(getPlayChainDidChangeKind());
}

void TRTrack::_removeWaveSegmentFromPlayChain(TRWaveSegment* segment)
{
    QFAssertOr(segment, return);
    registerUndoWithSelector("_addWaveSegmentToPlayChain", "v@", static_cast<QFObject*>(segment));
    TRPlaySegStruct* structure = segment->getPlaySegStruct();
    // A structure that is not linked changes nothing.
    if (!structure || !isInPlayChain(structure))
        return;
    // The structure keeps its own link, so a reader standing on it walks on.
    if (_playChainHead == structure) {
        // Removing the head makes its successor the new head; the processor gets it at the end.
        _playChainHead = structure->next.load(std::memory_order_relaxed);
    } else {
        TRPlaySegStruct* previous = _playChainHead;
        // The loop always ends on a match, since isInPlayChain has just found the structure.
        while (previous->next.load(std::memory_order_relaxed) != structure)
            previous = previous->next.load(std::memory_order_relaxed);
        // Example: H→S→A becomes H→A, while S still points at A.
        previous->next.store(structure->next.load(std::memory_order_relaxed), std::memory_order_release);
    }
    _processor->setPlayChainHead(_playChainHead);
    notifyAboutChange(getPlayChainDidChangeKind());
}

void TRTrack::addAllWaveSegmentsToPlayChain()
{
    if (!_melody)
        return;
    QFList* segments = _melody->getAllWaveSegments();
    // Each structure goes in right after the head, so segments A, B, C added to an empty chain
    // give A→C→B; every call also records an undo step.
    for (int32_t i = 0; i < segments->getCount(); i++)
        _addWaveSegmentToPlayChain(static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i)));
}

bool TRTrack::_isSilencedByMixer()
{
    // A recording track is never silenced, whatever its mute or solo state.
    if (!_mixerTrack || _mixerTrack->isRecording() || _mixerTrack->isRecordingOutput())
        return false;
    if (_mixerTrack->isMuted() || _mixerTrack->isExcluded())
        return true;
    auto* mixer = dynamic_cast<QFAudioMixer*>(_mixerTrack->getMixer());
    // Example: another track is soloed and this one is not, so this track is silenced; a mixer of
    // another type skips the solo rule.
    return mixer && !_mixerTrack->isSolo() && mixer->hasSoloTrack();
}

void TRTrack::updatePlaySegmentsForTime(QFAudioTimeStamp* stamp)
{
    // A null stamp tells every structure that the track is silent.
    QFAudioTimeStamp* effective = _isSilencedByMixer() ? nullptr : stamp;
    // The renderer's spectral work space is made before any segment that needs it starts.
    _processor->prepareForPlayChain();
    for (TRPlaySegStruct* s = _playChainHead; s; s = s->next.load(std::memory_order_relaxed))
        s->updateForTime(effective);
}

void TRTrack::detachPlayData()
{
    if (_melody) {
        // The loop walks a copy, so any change detach makes to the melody's own list cannot
        // disturb it.
        QFScopedRelease<QFList> segments(QFList::newWithObjects());
        segments->addObjectsFromList(_melody->getAllWaveSegments());
        for (int32_t i = segments->getCount() - 1; i >= 0; i--)
            static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i))->detach();
    }
    _observeMixerTrack(false);
}

// The undo dispatcher's setters

void TRTrack::_setArrangement(TRArrangement* arrangement)
{
    // The processor drops the old parameters before the pointer changes, so it is never left with
    // an old arrangement's parameters.
    _processor->setPlayParams(nullptr);
    _arrangement = arrangement;
    if (arrangement)
        _processor->setPlayParams(arrangement->getPlayParams());
}

void TRTrack::_setMixerTrack(QFAudioMixerTrack* mixerTrack)
{
    // Setting the same mixer track records no undo step and sends no notification.
    if (mixerTrack == _mixerTrack)
        return;
    registerUndoWithSelector("_setMixerTrack", "v@", static_cast<QFObject*>(_mixerTrack));
    // Observation ends before QFAssign may release the old mixer track; this setter does not
    // observe the new one, setMixerTrack does.
    _observeMixerTrack(false);
    QFAssign(_mixerTrack, mixerTrack);
    notifyAboutChange(getMixerTrackWasExchangedKind());
}

void TRTrack::_setMelody(TRMelody* melody)
{
    // The old melody is recorded on every call, even when it is the same melody.
    registerUndoWithSelector("_setMelody", "v@", static_cast<QFObject*>(_melody));
    if (_melody && _melody->getTrack() == this)
        _melody->nameTrack(nullptr);
    QFAssign(_melody, melody);
    if (_melody)
        _melody->nameTrack(this);
    notifyAboutChange(getMelodyWasExchangedKind());
}

// Archive

void TRTrack::encodeWithCoder(QFCoder* coder)
{
    // The order here (arrangement, melody, mixer track) is the order initWithCoder reads.
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRTrack"), kArchiveVersion);
    coder->encodeObjectReference(_arrangement);
    coder->encodeObject(_melody);
    coder->encodeObject(_mixerTrack);
}

void TRTrack::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("TRTrack"));
    // The arrangement is read past and not kept: it names its tracks as it wakes.
    coder->decodeObject();
    // Example: a version 1 archive reads a list and then an int; version 3 reads a TRMelody and no
    // mixer track, so one is made on first use.
    QFObject* melody = version < 2 ? coder->decodeObjectOfClass("QFList") : coder->decodeObjectOfClass("TRMelody");
    if (version < 3)
        coder->decodeInt();
    QFAudioMixerTrack* mixerTrack = version > 3 ? QFDecodeObjectOfClass<QFAudioMixerTrack>(coder, "QFAudioMixerTrack") : nullptr;
    // On a decoding error the track is left as it was.
    if (coder->getError())
        return;
    // The melody is only kept as the decoded object; awakeAfterUnarchiving makes it the track's
    // melody.
    _observeMixerTrack(false);
    QFRelease(_melody);
    QFAssign(_mixerTrack, mixerTrack);
    QFAssign(_decodedMelody, melody);
    _decodedVersion = version;
    _decoded = true;
}

void TRTrack::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFModelObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // The flag makes this work run once, and only after initWithCoder.
    if (!_decoded)
        return;
    _decoded = false;
    auto* coder = dynamic_cast<QFCoder*>(unarchiverOrLoader);
    TRMelody* melody = nullptr;
    // Older archives hold a list of melodies: an empty list gives no melody, so a default one is
    // made below.
    if (auto* list = dynamic_cast<QFList*>(_decodedMelody)) {
        QFObject* first = list->getCount() > 0 ? list->getObjectAtIndex(0) : nullptr;
        melody = dynamic_cast<TRMelody*>(first);
        if (first && !melody)
            QFRecordDecodingFailure(unarchiverOrLoader, "A track's melody list holds another object.");
    } else {
        melody = dynamic_cast<TRMelody*>(_decodedMelody);
    }
    // The decoded object is released on every path out of this method.
    QFScopedRelease<QFObject> decoded(_decodedMelody);
    _decodedMelody = nullptr;
    // After a decoding error the track stays without a melody.
    if (coder && coder->getError())
        return;
    if (melody && melody->getTrack() && melody->getTrack() != this) {
        // A melody has one track: this one was taken by a track that woke before.
        QFRecordDecodingFailure(unarchiverOrLoader, "A melody belongs to two tracks.");
        return;
    }
    QFAssign(_melody, melody);
    // Without a decoded melody, a default one named after the track's index is made.
    if (_melody)
        _melody->nameTrack(this);
    else
        createDefaultMelody();
    // The decoded mixer track gets the processor, title and observer that initWithCoder left out.
    if (_mixerTrack) {
        _mixerTrack->setOutProcessor(_processor);
        _mixerTrack->setTitle(getName());
        _observeMixerTrack(true);
    }
    // Runs only when the arrangement has already named this track; it points the processor at that
    // arrangement's play parameters.
    if (_arrangement)
        _setArrangement(_arrangement);
}
