// The tempo ruler's drags and the edits of single definitions.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack_Internal.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A definition found at a time this little after its start counts as the one starting there.
constexpr double kDefinitionProbe = 0.01;

// True only when both values are strictly positive or both strictly negative, so zero on either
// side gives false. The callers use it before computing tempo * a / b, which keeps b away from
// zero and the new tempo positive.
bool haveSameStrictSign(double a, double b)
{
    return (a > 0.0 && b > 0.0) || (a < 0.0 && b < 0.0);
}

// What a drag may change of a definition, so that a drag that has to be taken back leaves the
// definition exactly as it was (a fit at a clamped tempo would find other bar counts).
class SavedTiming {
public:
    // A null definition leaves the defaults in place, and restore() then does nothing. The beats
    // storage is retained here and released in the destructor, so restore() can put back that same
    // storage even if the definition has switched to other beats in the meantime.
    explicit SavedTiming(TRBarTimeDefinition* definition)
        : _definition(definition)
    {
        if (!definition)
            return;
        _tempo = definition->getTempo();
        _time = definition->getExternalTime();
        _anchor = definition->getExternalTimeAnchor();
        _beats = QFRetain(definition->getIndividualBeats());
    }
    ~SavedTiming() { QFRelease(_beats); }
    SavedTiming(const SavedTiming&) = delete;
    SavedTiming& operator=(const SavedTiming&) = delete;

    // Only the values that now differ are set again. Time and anchor are written as a pair and
    // their previous values are set to match, in the same way _moveDefinition writes them. Callers
    // invalidate the track's caches afterwards.
    void restore()
    {
        if (!_definition)
            return;
        if (_definition->getTempo() != _tempo)
            _definition->_setTempo(_tempo);
        // This compares the storage pointers, not their contents.
        if (_definition->getIndividualBeats() != _beats)
            _definition->_setIndividualBeats(_beats);
        if (_definition->getExternalTime() != _time || _definition->getExternalTimeAnchor() != _anchor) {
            _definition->_setExternalTime(_time);
            _definition->_setExternalTimeAnchor(_anchor);
            _definition->_setPrevExternalTime(_time);
            _definition->_setPrevExternalTimeAnchor(_anchor);
        }
    }

private:
    TRBarTimeDefinition* _definition;
    double _tempo = 0.0;
    double _time = 0.0;
    double _anchor = 0.0;
    QFStorage* _beats = nullptr;
};

} // namespace

TRChangedDefinitions::TRChangedDefinitions()
    : _list(QFList::createWithObjects())
{
}

// A null definition is ignored. A repeat is ignored because the set's insert reports it, so the
// list keeps each definition once, in the order it was first added.
void TRChangedDefinitions::add(TRBarTimeDefinition* definition)
{
    if (definition && _held.insert(definition).second)
        _list->addObject(definition);
}

// Adds the given definition and every definition that follows it in the chain.
void TRChangedDefinitions::addFrom(TRBarTimeDefinition* definition)
{
    for (; definition; definition = definition->getNextDefinition())
        add(definition);
}

// Stores the flag as it was and restores it in the destructor. An inner suspension nested in an
// outer one therefore leaves the outer suspension in force.
TRSuspendedRefresh::TRSuspendedRefresh(TRTimeTrack* track)
    : _track(track)
    , _wasSuspended(track->isRefreshSuspended())
{
    track->setRefreshSuspended(true);
}

TRSuspendedRefresh::~TRSuspendedRefresh()
{
    _track->setRefreshSuspended(_wasSuspended);
}

// Shared steps

bool TRTimeTrack::_holdsDefinition(TRBarTimeDefinition* definition)
{
    // A definition names its track exactly while the track's list holds it.
    return definition && definition->getTimeTrack() == this;
}

// Current and previous time and anchor are all set to the same values. The caches are then
// invalidated so that later getters see the new position.
void TRTimeTrack::_moveDefinition(TRBarTimeDefinition* definition, double time, double anchor)
{
    definition->_setExternalTime(time);
    definition->_setExternalTimeAnchor(anchor);
    definition->_setPrevExternalTime(time);
    definition->_setPrevExternalTimeAnchor(anchor);
    invalidateAllCaches();
}

// Nothing is changed here. The check fails when the shift itself is not finite, or when any
// definition from index to the end would get a non-finite time or anchor. A negative index, such
// as a failed index lookup, is treated as 0, so every definition is checked.
bool TRTimeTrack::_canMoveDefinitionsFrom(int32_t index, double seconds)
{
    if (!std::isfinite(seconds))
        return false;
    for (int32_t i = std::max(index, 0); i < _barPositions->getCount(); ++i) {
        TRBarTimeDefinition* definition = _definitionAt(i);
        if (!std::isfinite(definition->getExternalTime() + seconds) || !std::isfinite(definition->getExternalTimeAnchor() + seconds))
            return false;
    }
    return true;
}

// The previous definition is refitted to reach this one's start, and then this one is refitted to
// reach its successor. Caches are invalidated before each fit so that each fit reads fresh times.
// Both fits run even when the first one fails. The result is false if the definition is not held
// or if either fit fails.
bool TRTimeTrack::fitTempoAroundDefinition(TRBarTimeDefinition* definition)
{
    if (!_holdsDefinition(definition))
        return false;
    invalidateAllCaches();
    TRBarTimeDefinition* previous = definition->getPreviousDefinition();
    const bool previousFits = !previous || previous->fitTempoToNextDefinition(0);
    invalidateAllCaches();
    const bool fits = definition->fitTempoToNextDefinition(0);
    invalidateAllCaches();
    return previousFits && fits;
}

// Definition edits

QFList* TRTimeTrack::setTempoOfBarDefinition(TRBarTimeDefinition* definition, double tempo, bool keepFollowing)
{
    // The returned list holds the definitions that changed and stays empty when the edit is
    // refused.
    TRChangedDefinitions changed;
    if (!_holdsDefinition(definition) || !TRIsUsableTempo(tempo))
        return changed.getList();
    TRBarTimeDefinition* next = definition->getNextDefinition();
    const int32_t bars = definition->getBarCount();
    // The bar the tempo will give, so that a change that would move times beyond the finite
    // range is refused before anything changes.
    const double barBefore = definition->getSecondsPerBar();
    const double clamped = std::clamp(tempo, TRBarTimeDefinition::kMinimumTempo, TRBarTimeDefinition::kMaximumTempo);
    // The new bar length is predicted from the tempo clamped to the allowed range. For example, a
    // 2 s bar at tempo 120 set to 60 gives a 4 s bar. Over 8 bars, delta is 8 * (4 - 2) = 16 s.
    const double barAfter = barBefore * definition->getTempo() / clamped;
    const double delta = bars * (barAfter - barBefore);
    const double nextStart = definition->getExternalTime() + bars * barAfter;
    // With keepFollowing, every definition from next onward must stay finite after shifting by
    // delta. Without it, only next's new start has to be finite.
    if (next && (keepFollowing ? !_canMoveDefinitionsFrom(_barPositions->getIndexOfObjectIdenticalTo(next), delta) : !std::isfinite(nextStart)))
        return changed.getList();
    _setDetectionState(2);
    // The last definition has nothing after it to move, so only its tempo changes.
    if (!next) {
        definition->changeTempo(tempo);
        changed.add(definition);
    } else if (keepFollowing) {
        definition->changeTempo(tempo);
        // Each following definition shifts by delta, and its anchor is set to the same shifted
        // time.
        for (TRBarTimeDefinition* following = next; following; following = following->getNextDefinition()) {
            const double time = following->getExternalTime() + delta;
            _moveDefinition(following, time, time);
        }
        changed.addFrom(definition);
    } else {
        // The next tempo change absorbs the difference; one that would last less than a beat
        // gives way to the one after it.
        definition->changeTempo(tempo);
        // The start is recomputed from the bar length the definition actually has after
        // changeTempo.
        const double start = definition->getExternalTime() + bars * definition->getSecondsPerBar();
        _moveDefinition(next, start, start);
        // For example, with a 0.5 s beat, next moved to 10.0 s, and the definition after it at
        // 10.3 s, the gap of 0.3 s is under one beat. Next is removed, its successor moves to 10.0
        // s, and the test repeats against the successor's own follower.
        for (TRBarTimeDefinition* after = next->getNextDefinition();
             after && definition->getSecondsPerBeat() > after->getExternalTime() - next->getExternalTime();
             after = next->getNextDefinition()) {
            _removeBarPosition(next);
            next = definition->getNextDefinition();
            _moveDefinition(next, start, start);
        }
        // The surviving next definition is refitted so it still reaches the definition after it.
        next->fitTempoToNextDefinition(0);
        changed.add(definition);
        changed.add(next);
    }
    refresh();
    return changed.getList();
}

QFList* TRTimeTrack::setSignatureOfDefinition(TRBarTimeDefinition* definition, int32_t numerator, int32_t denominator)
{
    TRChangedDefinitions changed;
    // Times do not move; only the caches are invalidated, so bar lines follow from the new
    // signature.
    if (!_holdsDefinition(definition) || numerator < 1)
        return changed.getList();
    _setDetectionState(2);
    definition->_setSignatureNum(numerator);
    definition->_setSignatureDenom(denominator);
    invalidateAllCaches();
    changed.add(definition);
    refresh();
    return changed.getList();
}

QFList* TRTimeTrack::setNumeratorOfDefinition(TRBarTimeDefinition* definition, int32_t numerator)
{
    TRChangedDefinitions changed;
    if (!_holdsDefinition(definition) || numerator < 1)
        return changed.getList();
    // The start is kept so the definition can be found again by time after the rebuild below.
    const double start = definition->getExternalTime();
    TRBarTimeDefinition* next = definition->getNextDefinition();
    // A last definition has no following times to keep, so its numerator changes in place and its
    // individual beats are cleared.
    if (!next) {
        _setDetectionState(2);
        definition->clearIndividualBeats();
        definition->_setSignatureNum(numerator);
        changed.add(definition);
        refresh();
        return changed.getList();
    }
    // The beats left over when the span is regrouped into bars of the numerator, taken as
    // the nearest whole number of bars.
    int64_t leftOver = static_cast<int64_t>(definition->getNumerator()) * definition->getBarCount() % numerator;
    if (leftOver > numerator / 2)
        leftOver -= numerator;
    const double shift = -static_cast<double>(leftOver) * definition->getSecondsPerBeat();
    // This snapshot of sub-beat entries is taken before anything changes. An empty snapshot
    // refuses the edit.
    TRSubBeatEntryList saved = TRSubBeatEntriesOfMap(this, 0.0);
    if (saved.empty() || !_canMoveDefinitionsFrom(_barPositions->getIndexOfObjectIdenticalTo(next), shift))
        return changed.getList();
    _setDetectionState(2);
    definition->_setSignatureNum(numerator);
    if (leftOver != 0) {
        for (TRBarTimeDefinition* following = next; following; following = following->getNextDefinition()) {
            const double time = following->getExternalTime() + shift;
            _moveDefinition(following, time, time);
        }
    }
    // The beats keep their times; only the bar lines move.
    TRMergeSubBeatSignatures(TRSubBeatEntriesOfMap(this, 0.0), saved);
    TRRebuildTimeTrack(this, saved, 1.0, 1.0);
    // The definition is looked up afresh by time after the rebuild, probing just past the old
    // start, instead of reusing the pointer from before.
    TRBarTimeDefinition* changedStart = getBarDefinitionAtTime(start + kDefinitionProbe);
    // When following definitions moved, all of them are reported from this one onward.
    if (leftOver != 0)
        changed.addFrom(changedStart);
    else
        changed.add(changedStart);
    refresh();
    return changed.getList();
}

QFList* TRTimeTrack::clearIndividualBeatsOfDefinition(TRBarTimeDefinition* definition)
{
    TRChangedDefinitions changed;
    if (!_holdsDefinition(definition))
        return changed.getList();
    // Nothing moves and no detection state is set; only this definition's individual beats are
    // cleared.
    definition->clearIndividualBeats();
    changed.add(definition);
    refresh();
    return changed.getList();
}

QFList* TRTimeTrack::clearIndividualBeatsFromDefinition(TRBarTimeDefinition* definition)
{
    TRChangedDefinitions changed;
    if (!_holdsDefinition(definition))
        return changed.getList();
    // Clears the individual beats of this definition and of each one after it.
    for (TRBarTimeDefinition* following = definition; following; following = following->getNextDefinition())
        following->clearIndividualBeats();
    changed.addFrom(definition);
    refresh();
    return changed.getList();
}

namespace {

enum class Extension { tempo, signature };

// Returns an empty list when the definition is not on the track or the map has no sub-beat
// entries. Both checks happen before anything is removed.
QFList* extendDefinition(TRTimeTrack* track, TRBarTimeDefinition* definition, Extension extension)
{
    TRChangedDefinitions changed;
    if (!definition || definition->getTimeTrack() != track)
        return changed.getList();
    const double start = definition->getExternalTime();
    TRSubBeatEntryList saved = TRSubBeatEntriesOfMap(track, 0.0);
    if (saved.empty())
        return changed.getList();
    // Every definition after this one is removed, so it becomes the last one and runs to the end.
    while (track->getLastDefinition() != definition)
        track->_removeBarPosition(track->getLastDefinition());
    // With its individual beats cleared, the shortened map is the plain definition carried on to
    // the end.
    definition->clearIndividualBeats();
    TRSubBeatEntryList shortened = TRSubBeatEntriesOfMap(track, 0.0);
    if (extension == Extension::tempo) {
        // The definition's tempo goes on to the end, under the old signatures.
        TRMergeSubBeatSignatures(saved, shortened);
        TRRebuildTimeTrack(track, shortened, 1.0, 1.0);
    } else {
        // The old beat times stay, under the definition's signature from there on.
        TRMergeSubBeatSignatures(shortened, saved);
        TRRebuildTimeTrack(track, saved, 1.0, 1.0);
    }
    // Reports the definition now starting at the old start and every one after it.
    changed.addFrom(track->getBarDefinitionAtTime(start + kDefinitionProbe));
    track->refresh();
    return changed.getList();
}

} // namespace

QFList* TRTimeTrack::extendTempoOfDefinition(TRBarTimeDefinition* definition)
{
    return extendDefinition(this, definition, Extension::tempo);
}

QFList* TRTimeTrack::extendSignatureOfDefinition(TRBarTimeDefinition* definition)
{
    return extendDefinition(this, definition, Extension::signature);
}

// Drags

QFList* TRTimeTrack::moveBeatToTime(bool keepFollowing, double fromTime, double toTime)
{
    TRChangedDefinitions changed;
    if (!std::isfinite(fromTime) || !std::isfinite(toTime))
        return changed.getList();
    // The drag acts on the beat nearest the pointer and on the definition holding that beat.
    const double beat = getNearestBeatTime(fromTime);
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(beat);
    // With more than one definition, the grabbed point is the definition's start. With a single
    // definition, it is the anchor.
    const double grabbed = _barPositions->getCount() > 1 ? definition->getExternalTime() : definition->getExternalTimeAnchor();
    QFList* result = changed.getList();
    // A beat within half a beat of the grabbed point counts as grabbing it. For example, with a
    // 0.5 s beat and the grabbed point at 10.0 s, a beat at 10.2 s counts.
    if (std::fabs(grabbed - beat) < definition->getSecondsPerBeat() / 2.0) {
        // The grabbed beat is a definition's start (or a lone definition's anchor): it moves.
        const double diff = toTime - fromTime;
        const int32_t index = _barPositions->getIndexOfObjectIdenticalTo(definition);
        TRBarTimeDefinition* previous = definition->getPreviousDefinition();
        // The definition and all followers shift by diff, and the previous definition is refitted
        // to reach the new start. The repeat in addFrom is dropped by add.
        if (keepFollowing && _canMoveDefinitionsFrom(index, diff)) {
            _setDetectionState(2);
            _moveDefinition(definition, definition->getExternalTime() + diff, definition->getExternalTimeAnchor() + diff);
            if (previous)
                previous->fitTempoToNextDefinition(0);
            for (TRBarTimeDefinition* following = definition->getNextDefinition(); following;
                 following = following->getNextDefinition())
                _moveDefinition(following, following->getExternalTime() + diff, following->getExternalTimeAnchor() + diff);
            changed.add(definition);
            changed.add(previous);
            changed.addFrom(definition);
        } else if (!keepFollowing && _canMoveDefinitionsFrom(index, diff)) {
            // The timings are saved before the move, so a fit that fails can be undone exactly.
            SavedTiming savedPrevious(previous);
            SavedTiming saved(definition);
            _setDetectionState(2);
            _moveDefinition(definition, definition->getExternalTime() + diff, definition->getExternalTimeAnchor() + diff);
            if (fitTempoAroundDefinition(definition)) {
                changed.add(definition);
                changed.add(previous);
            } else {
                // A tempo had to be clamped: the move is taken back, through the setters.
                saved.restore();
                savedPrevious.restore();
                invalidateAllCaches();
            }
        }
    } else if (!definition->hasNextDefinition() || keepFollowing) {
        // A beat inside the definition: it stretches about its start so the beat lands there.
        const double a = fromTime - grabbed;
        const double b = toTime - grabbed;
        if (haveSameStrictSign(a, b)) {
            // The suspension ends with this block, before the refresh at the end of the method.
            TRSuspendedRefresh suspended(this);
            result = setTempoOfBarDefinition(definition, definition->getTempo() * a / b, keepFollowing);
        }
    }
    invalidateAllCaches();
    refresh();
    return result;
}

QFList* TRTimeTrack::moveTempoChangeToTime(bool keepFollowing, double fromTime, double toTime)
{
    TRChangedDefinitions changed;
    if (!std::isfinite(fromTime) || !std::isfinite(toTime))
        return changed.getList();
    // Snaps the pointer to the nearest beat and finds the definition that holds it.
    const double beat = getNearestBeatTime(fromTime);
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(beat);
    // The grabbed point is a tempo change when it lies within half a beat of the definition's
    // start.
    const bool atStart = std::fabs(definition->getExternalTime() - beat) < definition->getSecondsPerBeat() / 2.0;
    // The start of the map is no tempo change.
    if (atStart && !definition->hasPreviousDefinition())
        return changed.getList();
    QFList* result = changed.getList();
    // When the tempo change itself is grabbed, the region that stretches is the one ending there,
    // so its offsets are measured from the previous definition's start.
    if (!definition->hasNextDefinition() || keepFollowing) {
        // The region before the grabbed point stretches.
        if (atStart)
            definition = definition->getPreviousDefinition();
        const double a = fromTime - definition->getExternalTime();
        const double b = toTime - definition->getExternalTime();
        if (haveSameStrictSign(a, b)) {
            TRSuspendedRefresh suspended(this);
            result = setTempoOfBarDefinition(definition, definition->getTempo() * a / b, keepFollowing);
        }
    } else if (atStart && _canMoveDefinitionsFrom(_barPositions->getIndexOfObjectIdenticalTo(definition), toTime - fromTime)) {
        // The tempo change moves; the regions on both sides keep their bar counts.
        TRBarTimeDefinition* previous = definition->getPreviousDefinition();
        // The bar counts are read before the move and passed to the fits, so both regions keep
        // them.
        const int32_t previousBars = previous->getBarCount();
        const int32_t bars = definition->getBarCount();
        SavedTiming savedPrevious(previous);
        SavedTiming saved(definition);
        definition->moveBy(toTime - fromTime, true);
        invalidateAllCaches();
        const bool previousFits = previous->fitTempoToNextDefinition(previousBars);
        const bool fits = definition->fitTempoToNextDefinition(bars);
        if (previousFits && fits) {
            changed.add(previous);
            changed.add(definition);
        } else {
            // A tempo had to be clamped: the move is taken back, through the setters.
            saved.restore();
            savedPrevious.restore();
            invalidateAllCaches();
        }
    }
    invalidateAllCaches();
    refresh();
    return result;
}

QFList* TRTimeTrack::toggleTempoChangeAtTime(bool keepFollowing, double time)
{
    TRChangedDefinitions changed;
    if (!std::isfinite(time))
        return changed.getList();
    // The click must land within half a beat of the nearest bar line; otherwise nothing happens.
    const double barTime = getNearestBarTime(time);
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(barTime);
    if (std::fabs(barTime - time) > definition->getSecondsPerBeat() / 2.0)
        return changed.getList();
    // A bar line less than one beat past the definition's start is taken as that start.
    if (barTime - definition->getExternalTime() < definition->getSecondsPerBeat()) {
        // The bar line is the definition's start: its tempo change goes.
        TRBarTimeDefinition* previous = definition->getPreviousDefinition();
        if (!previous)
            return changed.getList();
        int32_t bars = 0;
        if (TRBarTimeDefinition* next = definition->getNextDefinition()) {
            // The merged region must hold whole bars of the previous definition.
            const int64_t span = static_cast<int64_t>(next->getStartQuanta()) - previous->getStartQuanta();
            const int64_t perBar = previous->getQuantaPerBar();
            if (perBar <= 0 || span % perBar != 0)
                return changed.getList();
            // Without a next definition, bars stays 0.
            bars = static_cast<int32_t>(std::clamp<int64_t>(span / perBar, 0, INT32_MAX));
        }
        _setDetectionState(2);
        previous->clearIndividualBeats();
        // With keepFollowing, the definition first takes the previous tempo, and its followers
        // shift before it is removed.
        if (keepFollowing) {
            TRSuspendedRefresh suspended(this);
            setTempoOfBarDefinition(definition, previous->getTempo(), true);
        }
        _removeBarPosition(definition);
        invalidateAllCaches();
        // The previous definition is refitted over the merged bar count.
        previous->fitTempoToNextDefinition(bars);
        if (keepFollowing)
            changed.addFrom(previous);
        else
            changed.add(previous);
    } else {
        // Any other bar line splits the definition there. A null split refuses the edit, and
        // otherwise the new part goes right after the definition and is fitted with its
        // neighbours.
        TRBarTimeDefinition* split = definition->splitAtTime(barTime);
        if (!split)
            return changed.getList();
        _setDetectionState(2);
        _insertBarPositionAtIndex(split, _barPositions->getIndexOfObjectIdenticalTo(definition) + 1);
        fitTempoAroundDefinition(split);
    }
    refresh();
    return changed.getList();
}
