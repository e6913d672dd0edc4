/*
 * Keeps an arrangement's tempo map as an ordered list of bar definitions that is never empty, plus
 * a start-sorted list of time markers, its clients and the click playback objects. Each edit of
 * the definition or marker lists goes through a private setter. The setter registers its inverse
 * by selector name, keeps each definition's track pointer in step with list membership, bumps the
 * map generation and reports "timeTrackDidChangeKind". _updatePlaces recomputes every definition's
 * start bar and quanta in one pass, but only after the generation has moved or the list's count
 * has changed. Snapshots copy definitions into a separate track so they can be copied back later.
 */
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeMarker.h"
#include "Common/Model/Time/TRTimeTrackClient.h"
#include "Common/Model/Time/TRTimeTrackIndex.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Every selector string registered for undo in this file must have a row here to be replayed.
constexpr QFMethodRow<TRTimeTrack> kMethods[] {
    QF_METHOD(TRTimeTrack, _addBarPosition),
    QF_METHOD(TRTimeTrack, _insertBarPositionAtIndex),
    QF_METHOD(TRTimeTrack, _resortBarPositionToIndex),
    QF_METHOD(TRTimeTrack, _removeBarPosition),
    QF_METHOD(TRTimeTrack, _setBarPositions),
    QF_METHOD(TRTimeTrack, _setArrangement),
    QF_METHOD(TRTimeTrack, _setDetectionState),
    QF_METHOD(TRTimeTrack, _setMixerTrack),
    QF_METHOD(TRTimeTrack, _setClickTable),
    QF_METHOD(TRTimeTrack, _insertTimeMarkerAtIndex),
    QF_METHOD(TRTimeTrack, _removeTimeMarker),
};

// The click segment plays over the whole song.
constexpr double kClickStart = -10000.0;
// The single click segment spans these times, so it plays wherever the song plays.
constexpr double kClickEnd = 10000.0;

} // namespace

QFModelObjectChangeKind* TRTimeTrack::getTimeTrackDidChangeKind()
{
    // Built on first call and kept; kinds are compared by pointer.
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("timeTrackDidChangeKind"));
    return kind;
}

QFModelObjectChangeKind* TRTimeTrack::getMixerTrackWasExchangedKind()
{
    static QFModelObjectChangeKind* const kind
        = QFModelObjectChangeKind::createWithName(QFSTR("mixerTrackWasExchangedKind"));
    return kind;
}

QFString* TRTimeTrack::getTimeMarkerDidChangeNotification()
{
    // The same name a marker posts under when its title changes.
    return QFSTR("TRTimeMakerDidChangeNotification");
}

TRTimeTrack* TRTimeTrack::getDefaultTimeTrack()
{
    // Kept for the whole run.
    static TRTimeTrack* const track = QFNew<TRTimeTrack>();
    // Built on first call and never released.
    return track;
}

QFClassDescription* TRTimeTrack::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRTimeTrack", "QFModelObject", &QFMakeBare<TRTimeTrack> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void TRTimeTrack::initObject()
{
    QFModelObject::initObject();
    // The list starts with one definition marked as a sequence start, because look-ups expect at
    // least one definition.
    _barPositions = QFNew<QFList>();
    QFScopedRelease<TRBarTimeDefinition> definition(QFNew<TRBarTimeDefinition>());
    _insertBarPositionAtIndex(definition.get(), 0);
    definition.get()->_setIsNewDefinitionSequenceStart(true);
    // A one-segment play chain for the click, not ready and not synchronised, headed into the
    // click processor below.
    _clickPlaySegment = QFNew<TRPlaySegStruct>();
    _clickPlaySegment->next.store(nullptr);
    _clickPlaySegment->startTime = kClickStart;
    _clickPlaySegment->endTime = kClickEnd;
    _clickPlaySegment->ready.store(false);
    _clickPlaySegment->synchronised.store(false);
    _detectionState = 0;
    _refreshSuspended = false;
    _beatSizeChanges = QFNew<QFList>();
    _timeMarkers = QFNew<QFList>();
    _clients = QFNew<QFList>();
    _clickProcessor = QFNew<TRTirandelProcessor>();
    _clickProcessor->setPlayChainHead(_clickPlaySegment);
    // Runs last, once every member it may use exists.
    refresh();
}

void TRTimeTrack::releaseObjects()
{
    // Observation stops before any member is released.
    QFNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    if (_barPositions) {
        // Definitions may outlive the list; each forgets this track so it no longer points at it.
        for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
            _definitionAt(i)->forgetTimeTrack(this);
        }
    }
    QFRelease(_barPositions);
    // The processor lets go of the chain head before the segment is released, and the mixer's out
    // processor is cleared only while it is still this click processor.
    if (_clickProcessor)
        _clickProcessor->setPlayChainHead(nullptr);
    if (_mixerTrack && _mixerTrack->getOutProcessor() == _clickProcessor)
        _mixerTrack->setOutProcessor(nullptr);
    QFRelease(_clickPlaySegment);
    QFRelease(_clickTable);
    QFRelease(_mixerTrack);
    QFRelease(_clickProcessor);
    if (_timeMarkers) {
        // Markers and clients may outlive the track; their back pointers are cleared before the
        // lists go.
        for (int32_t i = 0; i < _timeMarkers->getCount(); ++i)
            static_cast<TRTimeMarker*>(_timeMarkers->getObjectAtIndex(i))->setTimeTrack(nullptr);
    }
    QFRelease(_timeMarkers);
    QFRelease(_beatSizeChanges);
    if (_clients) {
        for (int32_t i = 0; i < _clients->getCount(); ++i)
            static_cast<TRTimeTrackClient*>(_clients->getObjectAtIndex(i))->setTimeTrack(nullptr);
    }
    QFRelease(_clients);
    QFRelease(_snapshot);
    QFRelease(_decodedBarPositions);
    QFRelease(_decodedTimeMarkers);
    // The index is a plain heap object owned here, not reference counted.
    delete _index;
    _index = nullptr;
    QFModelObject::releaseObjects();
}

intptr_t TRTimeTrack::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<TRTimeTrack>* row = QFFindMethod<TRTimeTrack>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool TRTimeTrack::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRTimeTrack>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool TRTimeTrack::hasSuperobject()
{
    return true;
}

bool TRTimeTrack::hasSubobjects()
{
    return true;
}

QFModelObject* TRTimeTrack::getSuperobject()
{
    return _arrangement;
}

QFList* TRTimeTrack::getSubobjects()
{
    // A new list holding the definitions; markers and clients are not subobjects.
    return QFList::createWithList(_barPositions);
}

void TRTimeTrack::subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind)
{
    // A definition names its track exactly while the track's list holds it: asking it spares
    // a scan of the list per change, which made opening a long map take quadratic time.
    auto* definition = dynamic_cast<TRBarTimeDefinition*>(subobject);
    // Only a definition change from a definition this track holds becomes a track change; the base
    // class still sees every change.
    if (kind == TRBarTimeDefinition::getBarTimeDefinitionDidChangeKind() && definition
        && definition->getTimeTrack() == this)
        notifyAboutChange(getTimeTrackDidChangeKind());
    QFModelObject::subobjectDidChange(subobject, kind);
}

TRBarTimeDefinition* TRTimeTrack::_definitionAt(int32_t index)
{
    return static_cast<TRBarTimeDefinition*>(_barPositions->getObjectAtIndex(index));
}

TRBarTimeDefinition* TRTimeTrack::getFirstDefinition()
{
    // Index 0 always exists, since insertion, removal and replacement keep the list from emptying.
    return _definitionAt(0);
}

TRBarTimeDefinition* TRTimeTrack::getLastDefinition()
{
    return _definitionAt(_barPositions->getCount() - 1);
}

void TRTimeTrack::invalidateAllCaches()
{
    // A definition's own values change only through its own setters, which drop them; what
    // depends on the list belongs to the generation of the map it was found in.
    ++_mapGeneration;
}

void TRTimeTrack::_updatePlaces()
{
    const int32_t count = _barPositions->getCount();
    if (!_index)
        _index = new TRTimeTrackIndex;
    // A count that no longer matches forces a rebuild even when the generation has not moved.
    if (_indexedGeneration == _mapGeneration && _index->getCount() == count)
        return;
    _index->resize(count);
    // One pass from the first definition on: each starts where the bars of the one before end.
    int32_t startQuanta = 0;
    int32_t startBar = 0;
    for (int32_t i = 0; i < count; ++i) {
        TRBarTimeDefinition* definition = _definitionAt(i);
        TRBarTimeDefinition* next = i + 1 < count ? _definitionAt(i + 1) : nullptr;
        TRBarTimeDefinition::Place place;
        place.index = i;
        place.isOnlyDefinition = count == 1;
        place.hasPreviousDefinition = i > 0;
        place.hasNextDefinition = next != nullptr;
        place.startQuanta = startQuanta;
        place.startBar = startBar;
        place.startQuarters = startQuanta * definition->_quartersPerQuantum;
        if (next) {
            place.nextExternalTime = next->getExternalTime();
            const double span = place.nextExternalTime - definition->getExternalTime();
            // Adding half a beat rounds the span to the nearest bar. For example, a span of 7.9 s
            // with 2 s bars and 0.5 s beats gives (7.9 + 0.25) / 2 = 4.075, so 4 bars. The last
            // definition has no successor, so its count stays at the Place default.
            place.barCount = TRSaturatingTrunc((span + definition->getSecondsPerBeat() / 2.0) / definition->getSecondsPerBar());
            startQuanta = TRSaturatingTrunc(
                static_cast<double>(startQuanta) + static_cast<double>(definition->getQuantaPerBar()) * place.barCount);
            startBar = TRSaturatingTrunc(static_cast<double>(startBar) + place.barCount);
            place.nextStartQuarters = startQuanta * next->_quartersPerQuantum;
        }
        // A definition that names another track takes its values from that one.
        if (definition->getTimeTrack() == this)
            definition->_takePlace(place, _mapGeneration);
        // Every definition is indexed, even one that took no place from this track.
        _index->setKeys(i, definition->getExternalTime(), place.startQuarters, place.startBar, place.startQuanta);
    }
    // Called only after every key is set.
    _index->finish();
    _indexedGeneration = _mapGeneration;
}

void TRTimeTrack::_notifyDidChange()
{
    notifyAboutChange(getTimeTrackDidChangeKind());
}

// Private setters

bool TRTimeTrack::_holdsAnObjectTwice(QFList* list)
{
    // Sorted addresses put equal ones side by side.
    std::vector<QFObject*> objects(static_cast<size_t>(list->getCount()));
    for (int32_t i = 0; i < list->getCount(); ++i)
        objects[static_cast<size_t>(i)] = list->getObjectAtIndex(i);
    std::sort(objects.begin(), objects.end(), std::less<QFObject*>());
    return std::adjacent_find(objects.begin(), objects.end()) != objects.end();
}

bool TRTimeTrack::_mayTakeDefinition(QFObject* object)
{
    auto* definition = dynamic_cast<TRBarTimeDefinition*>(object);
    // Refuses non-definitions, and definitions that already belong to another track.
    QFAssertOr(definition, return false);
    // Definitions find their neighbours through their one track.
    QFAssertOr(!definition->getTimeTrack() || definition->getTimeTrack() == this, return false);
    return true;
}

void TRTimeTrack::_addBarPosition(TRBarTimeDefinition* definition)
{
    _insertBarPositionAtIndex(definition, _barPositions->getCount());
}

void TRTimeTrack::_insertBarPositionAtIndex(TRBarTimeDefinition* definition, int32_t index)
{
    // An index equal to the count appends.
    QFAssertOr(definition && index >= 0 && index <= _barPositions->getCount(), return);
    if (!_mayTakeDefinition(definition))
        return;
    // Held twice, a definition would be its own successor's successor: walks would never end.
    QFAssertOr(!_barPositions->containsObjectIdenticalTo(definition), return);
    // The inverse of inserting is removing the same definition.
    registerUndoWithSelector("_removeBarPosition", "v@", static_cast<QFObject*>(definition));
    _barPositions->insertObjectAtIndex(definition, index);
    // A definition names this track exactly while the list holds it; subobjectDidChange relies on
    // that.
    definition->_setTimeTrack(this);
    invalidateAllCaches();
    _notifyDidChange();
}

void TRTimeTrack::_resortBarPositionToIndex(TRBarTimeDefinition* definition, int32_t index)
{
    const int32_t oldIndex = _barPositions->getIndexOfObjectIdenticalTo(definition);
    // The target must be an existing slot, since the moved definition stays in the list.
    QFAssertOr(oldIndex >= 0 && index >= 0 && index < _barPositions->getCount(), return);
    // Undo moves it back to where it was.
    registerUndoWithSelector("_resortBarPositionToIndex", "v@i", static_cast<QFObject*>(definition), oldIndex);
    _barPositions->moveObjectToIndex(definition, index);
    invalidateAllCaches();
    _notifyDidChange();
}

void TRTimeTrack::_removeBarPosition(TRBarTimeDefinition* definition)
{
    const int32_t index = _barPositions->getIndexOfObjectIdenticalTo(definition);
    QFAssertOr(index >= 0, return);
    // Every look-up answers a definition: the last one stays.
    QFAssertOr(_barPositions->getCount() > 1, return);
    // Keeps the definition alive while the list drops its reference.
    QFScopedRelease<TRBarTimeDefinition> keep(QFRetain(definition));
    registerUndoWithSelector("_insertBarPositionAtIndex", "v@i", static_cast<QFObject*>(definition), index);
    // Its track is cleared as it leaves, keeping the membership rule.
    definition->_setTimeTrack(nullptr);
    _barPositions->removeObjectAtIndex(index);
    invalidateAllCaches();
    _notifyDidChange();
}

void TRTimeTrack::_setBarPositions(QFList* definitions)
{
    // Every definition is checked before anything changes, so a refused list leaves the map as it
    // was.
    QFAssertOr(definitions && definitions->getCount() > 0, return);
    for (int32_t i = 0; i < definitions->getCount(); ++i) {
        if (!_mayTakeDefinition(definitions->getObjectAtIndex(i)))
            return;
    }
    // Held twice, a definition would be its own successor's successor: walks would never end.
    QFAssertOr(!_holdsAnObjectTwice(definitions), return);
    // A copy of the current list becomes the undo argument, because the list object itself is
    // replaced below.
    QFScopedRelease<QFList> old(QFList::newWithObjects());
    old.get()->addObjectsFromList(_barPositions);
    registerUndoWithSelector("_setBarPositions", "v@", static_cast<QFObject*>(old.get()));
    // Old definitions are released from the track before the new ones are claimed, so a definition
    // in both lists ends up naming this track.
    for (int32_t i = 0; i < _barPositions->getCount(); ++i)
        _definitionAt(i)->_setTimeTrack(nullptr);
    QFAssign(_barPositions, definitions);
    for (int32_t i = 0; i < _barPositions->getCount(); ++i)
        _definitionAt(i)->_setTimeTrack(this);
    invalidateAllCaches();
    _notifyDidChange();
}

void TRTimeTrack::_setArrangement(TRArrangement* arrangement)
{
    // A plain pointer assignment, with no undo record.
    _arrangement = arrangement;
    _wireClickProcessorToArrangement();
}

void TRTimeTrack::_wireClickProcessorToArrangement()
{
    // The click plays with the arrangement's play parameters, or with none when there is no
    // arrangement.
    if (_clickProcessor)
        _clickProcessor->setPlayParams(_arrangement ? _arrangement->getPlayParams() : nullptr);
}

void TRTimeTrack::_setDetectionState(int32_t state)
{
    // The old state becomes the undo argument.
    registerUndoWithSelector("_setDetectionState", "vi", _detectionState);
    _detectionState = state;
    _notifyDidChange();
}

void TRTimeTrack::_setMixerTrack(QFAudioMixerTrack* mixerTrack)
{
    // The old mixer track becomes the undo argument; observers get the exchange kind, not a map
    // change.
    registerUndoWithSelector("_setMixerTrack", "v@", static_cast<QFObject*>(_mixerTrack));
    QFAssign(_mixerTrack, mixerTrack);
    notifyAboutChange(getMixerTrackWasExchangedKind());
}

// Markers

void TRTimeTrack::_postMarkerNotification()
{
    QFNotificationCenter::getDefaultCenter()->postNotificationWhenIdle(getTimeMarkerDidChangeNotification(), this);
}

void TRTimeTrack::insertTimeMarker(TRTimeMarker* marker)
{
    QFAssertOr(marker, return);
    // A musical marker needs a track to report its seconds, so it borrows this one briefly and
    // gets its former track back before the insertion sets it for good.
    TRTimeTrack* former = marker->getTimeTrack();
    marker->setTimeTrack(this);
    const double start = marker->getStartTime();
    marker->setTimeTrack(former);
    int32_t index = 0;
    const int32_t count = _timeMarkers->getCount();
    // The marker goes after every marker starting at or before it, so equal starts keep their
    // insertion order. For example, with starts 1, 2, 2, 5 a new 2 lands at index 3.
    while (index < count && static_cast<TRTimeMarker*>(_timeMarkers->getObjectAtIndex(index))->getStartTime() <= start)
        ++index;
    _insertTimeMarkerAtIndex(marker, index);
}

void TRTimeTrack::_insertTimeMarkerAtIndex(TRTimeMarker* marker, int32_t index)
{
    QFAssertOr(marker && index >= 0 && index <= _timeMarkers->getCount(), return);
    // The inverse of inserting is removing the same marker.
    registerUndoWithSelector("_removeTimeMarker", "v@", static_cast<QFObject*>(marker));
    _timeMarkers->insertObjectAtIndex(marker, index);
    marker->setTimeTrack(this);
    _notifyDidChange();
    _postMarkerNotification();
}

void TRTimeTrack::_removeTimeMarker(TRTimeMarker* marker)
{
    const int32_t index = _timeMarkers->getIndexOfObjectIdenticalTo(marker);
    QFAssertOr(index >= 0, return);
    // Keeps the marker alive while the list drops it.
    QFScopedRelease<TRTimeMarker> keep(QFRetain(marker));
    // Undo puts the marker back at the same index.
    registerUndoWithSelector("_insertTimeMarkerAtIndex", "v@i", static_cast<QFObject*>(marker), index);
    marker->setTimeTrack(nullptr);
    _timeMarkers->removeObjectAtIndex(index);
    _notifyDidChange();
    _postMarkerNotification();
}

TRTimeMarker* TRTimeTrack::getTimeMarkerWithTitle(QFString* title)
{
    for (int32_t i = 0; i < _timeMarkers->getCount(); ++i) {
        auto* marker = static_cast<TRTimeMarker*>(_timeMarkers->getObjectAtIndex(i));
        // A null title, asked or held, matches nothing.
        if (marker->getTitle() && title && marker->getTitle()->isEqual(title))
            return marker;
    }
    return nullptr;
}

TRTimeMarker* TRTimeTrack::getTimeMarkerAtIndex(int32_t index)
{
    // Out-of-range indexes answer null instead of failing.
    if (index < 0 || index >= _timeMarkers->getCount())
        return nullptr;
    return static_cast<TRTimeMarker*>(_timeMarkers->getObjectAtIndex(index));
}

bool TRTimeTrack::isTimeFreeOfMarkers(double time)
{
    for (int32_t i = 0; i < _timeMarkers->getCount(); ++i) {
        // Compares exact doubles; a marker a hair away counts as elsewhere.
        if (static_cast<TRTimeMarker*>(_timeMarkers->getObjectAtIndex(i))->getStartTime() == time)
            return false;
    }
    return true;
}

// Clients

TRTimeTrackClient* TRTimeTrack::createClient()
{
    // The list keeps the client; the scoped reference is dropped on return, so the caller gets a
    // pointer it does not own.
    QFScopedRelease<TRTimeTrackClient> client(QFNew<TRTimeTrackClient>());
    client.get()->setTimeTrack(this);
    _clients->addObject(client.get());
    return client.get();
}

void TRTimeTrack::removeClient(TRTimeTrackClient* client)
{
    // Null and unknown clients are ignored.
    if (!client || !_clients->containsObjectIdenticalTo(client))
        return;
    client->setTimeTrack(nullptr);
    _clients->removeObjectIdenticalTo(client);
}

// Copies

void TRTimeTrack::takeBarDefinitionsFromTimeTrack(TRTimeTrack* other)
{
    QFAssertOr(other, return);
    // Copies rather than shares the definitions, since a definition may belong to only one track.
    QFScopedRelease<QFList> definitions(QFList::newWithObjects());
    QFList* source = other->getBarPositions();
    for (int32_t i = 0; i < source->getCount(); ++i) {
        QFScopedRelease<TRBarTimeDefinition> copy(QFNew<TRBarTimeDefinition>());
        copy.get()->takeValuesFromDefinition(static_cast<TRBarTimeDefinition*>(source->getObjectAtIndex(i)));
        definitions.get()->addObject(copy.get());
    }
    // Goes through the undoable setter, so taking another track's map is one undo step with the
    // detection state.
    _setBarPositions(definitions.get());
    TRBarTimeDefinition* first = getFirstDefinition();
    // The first copy starts a sequence whatever it was in the source.
    first->_setIsNewDefinitionSequenceStart(true);
    first->invalidateCaches();
    _setDetectionState(other->getDetectionState());
    // Refreshes only a track that belongs to an arrangement.
    if (_arrangement)
        refresh();
}

void TRTimeTrack::restoreSnapshot()
{
    if (!_snapshot)
        return;
    // The scoped reference takes over the snapshot's ownership. The member is cleared first, so
    // the snapshot cannot be used twice, and it is released after its definitions are copied.
    QFScopedRelease<TRTimeTrack> snapshot(_snapshot);
    _snapshot = nullptr;
    takeBarDefinitionsFromTimeTrack(snapshot.get());
}

void TRTimeTrack::saveSnapshot()
{
    // Any earlier snapshot is dropped; the new one is a separate track holding copies, so later
    // edits here leave it untouched.
    QFRelease(_snapshot);
    _snapshot = QFNew<TRTimeTrack>();
    _snapshot->takeBarDefinitionsFromTimeTrack(this);
}
