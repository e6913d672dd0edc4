// Edits of the whole tempo map: doubling and halving, scaling a range, constant tempos,
// smoothing, and moving or cutting the map.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack_Internal.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The largest denominator a definition holds.
constexpr int32_t kLargestDenominator = 1 << 30;
// Ranges shorter than this scale the whole map.
constexpr double kShortestRange = 0.1;
// A definition starting this close after a bar line counts as starting on it.
constexpr double kBarLineTolerance = 0.01;

// Takes a snapshot of a list. The edits below loop over this snapshot while the track's own list
// gains definitions (halveTempo) or loses them (makeTempoConstant), so the loop indices do not
// shift under them.
QFList* copyOfList(QFList* list)
{
    QFList* copy = QFList::createWithObjects();
    copy->addObjectsFromList(list);
    return copy;
}

// Only numerator and denominator are compared; tempo is ignored. makeTempoConstant calls this
// after giving every definition the same tempo.
bool haveSameSignature(TRBarTimeDefinition* first, TRBarTimeDefinition* second)
{
    return first->getNumerator() == second->getNumerator() && first->getDenominator() == second->getDenominator();
}

// The definition that starts at the bar line, split off the one holding it when none does.
TRBarTimeDefinition* definitionStartingAtBar(TRTimeTrack* track, double barTime)
{
    // First looks for a definition starting in [barTime, barTime + 0.01). If one exists, start is
    // overwritten with its exact time and that definition is returned; otherwise the holder is
    // split at the bar line.
    double start = barTime;
    if (track->findDefinitionStartInRange(&start, barTime + kBarLineTolerance))
        return track->getBarDefinitionAtTime(start);
    TRBarTimeDefinition* holder = track->getBarDefinitionAtTime(barTime);
    TRBarTimeDefinition* split = holder->splitAtTime(barTime);
    // When splitAtTime gives nothing, the holder itself stands for the bar, even though it starts
    // earlier.
    if (!split)
        return holder;
    // The split part goes directly after its holder, so the list stays in time order.
    track->_insertBarPositionAtIndex(split, track->getBarPositions()->getIndexOfObjectIdenticalTo(holder) + 1);
    track->fitTempoAroundDefinition(split);
    return split;
}

} // namespace

// Each definition loses its individual beats and doubles its tempo. Caches are invalidated after
// every change so the next definition is read against the updated map. Always returns true.
bool TRTimeTrack::doubleTempo()
{
    for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
        TRBarTimeDefinition* definition = _definitionAt(i);
        definition->clearIndividualBeats();
        definition->changeTempo(2.0 * definition->getTempo());
        invalidateAllCaches();
    }
    refresh();
    return true;
}

// Each bar keeps its length in seconds but holds half the notated length at half the tempo. An
// even bar count simply halves the tempo, so two old bars fill one bar of the old signature. A
// single bar, or the leftover last bar of an odd count, gets the halved signature.
bool TRTimeTrack::halveTempo()
{
    QFList* definitions = copyOfList(_barPositions);
    for (int32_t i = 0; i < definitions->getCount(); ++i) {
        auto* definition = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        const int32_t bars = definition->getBarCount();
        const double half = definition->getTempo() / 2.0;
        const int32_t numerator = definition->getNumerator();
        const bool oddNumerator = numerator % 2 != 0;
        // Half a bar: half the beats, or beats of half the length when they do not halve.
        const int32_t halfNumerator = oddNumerator ? numerator : numerator / 2;
        const int32_t halfDenominator = oddNumerator ? std::min(definition->getDenominator(), kLargestDenominator / 2) * 2
                                                     : definition->getDenominator();
        definition->clearIndividualBeats();
        if (bars == 1) {
            if (oddNumerator)
                definition->_setSignatureDenom(halfDenominator);
            else
                definition->_setSignatureNum(halfNumerator);
        } else if (bars > 1 && bars % 2 != 0) {
            // The last bar stays as long in a definition of half bars of its own.
            const double lastBar = definition->getExternalTime() + (bars - 1) * definition->getSecondsPerBar();
            QFScopedRelease<TRBarTimeDefinition> split(QFNew<TRBarTimeDefinition>());
            split.get()->setSignatureTempoAndTime(halfDenominator, half, lastBar, halfNumerator);
            _insertBarPositionAtIndex(split.get(), _barPositions->getIndexOfObjectIdenticalTo(definition) + 1);
        }
        definition->changeTempo(half);
        invalidateAllCaches();
    }
    refresh();
    return true;
}

// The factor multiplies tempos. A range shorter than 0.1 s scales every definition. A longer range
// must span at least half a bar, otherwise nothing happens. It is then snapped to bar lines on
// both ends, each end gets a definition starting on it, and only definitions starting in
// [rangeStart, rangeEnd) quanta are scaled.
void TRTimeTrack::fitTempoToTimeRange(double factor, double startTime, double endTime)
{
    if (!TRIsUsableTempo(factor) || !std::isfinite(startTime) || !std::isfinite(endTime))
        return;
    bool hasRange = false;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    if (endTime - startTime >= kShortestRange) {
        if (endTime - startTime < getBarDefinitionAtTime(startTime)->getSecondsPerBar() / 2.0)
            return;
        startTime = std::max(startTime, getFirstDefinition()->getExternalTime());
        const double startBar = getNearestBarTime(startTime);
        TRBarTimeDefinition* first = definitionStartingAtBar(this, startBar);
        rangeStart = first->getStartQuanta();
        // The range covers at least the bar that starts it.
        endTime = std::max(endTime, startBar + first->getSecondsPerBar());
        rangeEnd = definitionStartingAtBar(this, getNearestBarTime(endTime))->getStartQuanta();
        hasRange = true;
    }
    {
        // The previous refresh-suspended flag comes back at the end of this block, so the refresh
        // below runs once after all tempos and the move are done.
        TRSuspendedRefresh suspended(this);
        const double firstStart = getFirstDefinition()->getExternalTime();
        const bool firstInRange = rangeStart <= 0 && 0 < rangeEnd;
        // When the first definition is scaled, its start scales with it: a start at 2 s with
        // factor 2 moves to 1 s. A range that leaves it out keeps its start.
        const double targetStart = hasRange && !firstInRange ? firstStart : firstStart / factor;
        QFList* definitions = copyOfList(_barPositions);
        // These positions are captured before any tempo is set, so the range test sees each
        // definition where it was when the range was found.
        std::vector<int32_t> starts;
        for (int32_t i = 0; i < definitions->getCount(); ++i)
            starts.push_back(static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i))->getStartQuanta());
        for (int32_t i = 0; i < definitions->getCount(); ++i) {
            invalidateAllCaches();
            auto* definition = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
            const size_t at = static_cast<size_t>(i);
            const bool scaled = !hasRange || (starts[at] >= rangeStart && starts[at] < rangeEnd);
            setTempoOfBarDefinition(definition, scaled ? definition->getTempo() * factor : definition->getTempo(), true);
        }
        moveTempoMapBy(targetStart - getFirstDefinition()->getExternalTime());
    }
    refresh();
}

// The average seconds per quarter runs from the first start to the last. Example: starts at 0 s
// and 8 s with the last at 16 quarters gives 0.5 s, so tempo 120. Each definition then moves to
// the time its position has at that tempo. Afterwards, a definition whose signature matches the
// last one kept is removed. Fails when there is a single definition.
bool TRTimeTrack::makeTempoConstant()
{
    if (_barPositions->getCount() == 1)
        return false;
    const double firstStart = getFirstDefinition()->getExternalTime();
    const double lastStart = getLastDefinition()->getExternalTime();
    // The integer division drops any fraction of a quarter note.
    const int32_t quarters = getLastDefinition()->getStartQuanta() / TRBarTimeDefinition::kQuantaPerQuarter;
    // Less than a quarter note gives no average.
    if (quarters < 1)
        return false;
    const double perQuarter = (lastStart - firstStart) / quarters;
    const double tempo = 60.0 / perQuarter;
    if (!TRIsUsableTempo(tempo))
        return false;
    QFList* definitions = copyOfList(_barPositions);
    std::vector<int32_t> starts;
    for (int32_t i = 0; i < definitions->getCount(); ++i)
        starts.push_back(static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i))->getStartQuanta());
    for (int32_t i = 0; i < definitions->getCount(); ++i) {
        auto* definition = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        invalidateAllCaches();
        // The positions were recorded before any move, so moving one definition cannot change
        // where later ones land.
        const double time = firstStart + perQuarter / TRBarTimeDefinition::kQuantaPerQuarter * starts[static_cast<size_t>(i)];
        _moveDefinition(definition, time, time);
        definition->changeTempo(tempo);
        invalidateAllCaches();
    }
    TRBarTimeDefinition* kept = getFirstDefinition();
    for (int32_t i = 1; i < definitions->getCount(); ++i) {
        auto* definition = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        if (haveSameSignature(definition, kept))
            _removeBarPosition(definition);
        else
            kept = definition;
    }
    for (int32_t i = 0; i < _barPositions->getCount(); ++i)
        _definitionAt(i)->clearIndividualBeats();
    refresh();
    return true;
}

// Removing from the end leaves the first definition.
void TRTimeTrack::_removeAllButFirstDefinition()
{
    while (_barPositions->getCount() > 1)
        _removeBarPosition(getLastDefinition());
}

// Sets one definition at the tempo the bar duration implies. Example: a 4/4 bar of 2 s gives 0.5 s
// per quarter (120); a 6/8 bar of 3 s gives 3/6 × 2 = 1 s (60). Fails, leaving the map unchanged,
// when the tempo falls outside the definition's limits.
bool TRTimeTrack::_setConstantTempo(double time, double barDuration, double referenceTime)
{
    if (!std::isfinite(time) || !std::isfinite(referenceTime) || !std::isfinite(barDuration) || !(barDuration > 0.0))
        return false;
    TRBarTimeDefinition* first = getFirstDefinition();
    const double quarter = barDuration / first->getNumerator() * (first->getDenominator() * 0.25);
    const double tempo = 60.0 / quarter;
    if (!(tempo >= TRBarTimeDefinition::kMinimumTempo && tempo <= TRBarTimeDefinition::kMaximumTempo))
        return false;
    // Back by whole bars to within half a bar after the reference, counted, not stepped.
    double start = time;
    const double after = time - referenceTime;
    if (after > barDuration / 2.0) {
        // Example: time 10, reference 3, bar 2. after = 7, bars = ceil(3.5 − 0.5) = 3, so start =
        // 4, which is 1 s after the reference. A time at most half a bar after the reference, or
        // before it, is kept.
        const double bars = std::ceil(after / barDuration - 0.5);
        start = time - bars * barDuration;
    }
    if (!std::isfinite(start))
        return false;
    first->clearIndividualBeats();
    first->changeTempo(tempo);
    _moveDefinition(first, start, start);
    _removeAllButFirstDefinition();
    refresh();
    return true;
}

bool TRTimeTrack::setConstantTempoFromBarDuration(double time, double barDuration, double referenceTime)
{
    return _setConstantTempo(time, barDuration, referenceTime);
}

// Picks the bar count k whose bar length duration / k lies closest to the present bar, then sets
// that as a constant tempo anchored at the time.
bool TRTimeTrack::setConstantTempoFromLoopDuration(double time, double duration)
{
    if (!std::isfinite(duration) || !(duration > 0.0))
        return false;
    const double bar = getFirstDefinition()->getSecondsPerBar();
    // The fraction duration / k for the first k whose bar is not longer than the present one,
    // counted, not stepped.
    double k = std::max(1.0, std::ceil(duration / bar));
    if (!std::isfinite(k))
        return false;
    // Example: bar 2 s, duration 7 s. k = ceil(3.5) = 4. 7/3 > 2 and 7/4 ≤ 2, so k stays 4. The
    // candidates are 1.75 and 2.33, and 1.75 is nearer to 2.
    if (k > 1.0 && duration / (k - 1.0) <= bar)
        k -= 1.0;
    else if (duration / k > bar)
        k += 1.0;
    const double shorter = duration / k;
    const double longer = k > 1.0 ? duration / (k - 1.0) : duration;
    const double barDuration = std::fabs(longer - bar) < std::fabs(shorter - bar) ? longer : shorter;
    return _setConstantTempo(time, barDuration, time);
}

// Samples the map as sixteenths, smooths their times with a cosine window and rebuilds the map
// from them with tolerances of 1. With fewer than two entries, or a single definition, nothing
// changes.
void TRTimeTrack::smoothTempoMap()
{
    if (_barPositions->getCount() == 1)
        return;
    TRBarTimeDefinition* first = getFirstDefinition();
    TRBarTimeDefinition* last = getLastDefinition();
    const double span = last->getExternalTime() - first->getExternalTime();
    const int32_t quarters = last->getStartQuanta() / TRBarTimeDefinition::kQuantaPerQuarter;
    // 0.5 s per quarter (120) is used when the map spans under 0.1 s or less than one quarter
    // note.
    double perQuarter = span < 0.1 || quarters < 1 ? 0.5 : span / quarters;
    // Within the tempos a definition holds, so the lead-in stays a few seconds' worth.
    perQuarter = std::clamp(perQuarter, 60.0 / TRBarTimeDefinition::kMaximumTempo, 60.0 / TRBarTimeDefinition::kMinimumTempo);
    TRSubBeatEntryList entries = TRSubBeatEntriesOfMap(this, last->getStartQuarters() + 8.0);
    if (entries.size() < 2)
        return;
    // A lead-in of a second and a half before the first entry, at the first definition's
    // sixteenths, so that the smoothing does not pull the start.
    const auto leadIn = static_cast<int32_t>(1.5 / perQuarter * 4.0 + 0.5);
    const double step = first->getSecondsPerQuarter() / 4.0;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(leadIn) + entries.size());
    for (int32_t i = leadIn; i > 0; --i)
        times.push_back(entries.front().time - i * step);
    for (const TRSubBeatEntry& entry : entries)
        times.push_back(entry.time);
    TRSmoothDoubleCurveWithCosineWindow(static_cast<int32_t>(times.size()), times.data(), static_cast<float>(leadIn));
    // Only times are taken back; positions and signatures stay as sampled.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].time = times[static_cast<size_t>(leadIn) + i];
    // If the rebuild describes no definitions, the map is kept; the refresh runs either way.
    TRRebuildTimeTrack(this, entries, 1.0, 1.0);
    refresh();
}

// Moves every definition's time and anchor by the same seconds and returns all definitions as
// changed. Returns an empty list without moving anything when _canMoveDefinitionsFrom refuses.
QFList* TRTimeTrack::moveTempoMapBy(double seconds)
{
    TRChangedDefinitions changed;
    if (!_canMoveDefinitionsFrom(0, seconds))
        return changed.getList();
    for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
        TRBarTimeDefinition* definition = _definitionAt(i);
        _moveDefinition(definition, definition->getExternalTime() + seconds, definition->getExternalTimeAnchor() + seconds);
    }
    changed.addFrom(getFirstDefinition());
    refresh();
    return changed.getList();
}

QFList* TRTimeTrack::moveTempoMapStartTo(double time)
{
    return moveTempoMapBy(time - getFirstDefinition()->getExternalTime());
}

// Moves only the first definition, by whole bars towards the time, until it lies within half a bar
// of it. Example: bar 2, start 0, time 5 gives bars = ceil(2.5 − 0.5) = 2, so start 4. Time −3
// gives 1 bar back, to −2. Only caches are invalidated; no refresh runs.
bool TRTimeTrack::moveFirstDefinitionNearTime(double time)
{
    TRBarTimeDefinition* first = getFirstDefinition();
    const double bar = first->getSecondsPerBar();
    if (!std::isfinite(time) || !std::isfinite(bar) || !(bar > 0.0))
        return false;
    const double distance = time - first->getExternalTime();
    // Already within half a bar, including exactly half a bar: nothing moves and the call still
    // succeeds.
    if (!(std::fabs(distance) > bar / 2.0))
        return true;
    // The whole bars a step at a time would take, counted at once and recorded as one move.
    const double bars = std::ceil(std::fabs(distance) / bar - 0.5);
    const double start = first->getExternalTime() + std::copysign(bars * bar, distance);
    if (!std::isfinite(start))
        return false;
    first->_setExternalTime(start);
    first->_setPrevExternalTime(start);
    invalidateAllCaches();
    return true;
}

// The quanta are turned into seconds with the first definition's beat length. Returns all
// definitions as changed, or an empty list when the move is refused.
QFList* TRTimeTrack::shiftTempoMapByQuanta(int32_t quanta)
{
    TRChangedDefinitions changed;
    TRBarTimeDefinition* first = getFirstDefinition();
    // -1 and 1 stand for a bar later and a bar earlier.
    double shift = quanta;
    if (quanta == -1)
        shift = first->getQuantaPerBar();
    else if (quanta == 1)
        shift = -static_cast<double>(first->getQuantaPerBar());
    // Dividing by at least 1 avoids a division by zero when a beat has no quanta.
    const double seconds = first->getSecondsPerBeat() / std::max(first->getQuantaPerBeat(), 1) * shift;
    if (!_canMoveDefinitionsFrom(0, seconds))
        return changed.getList();
    for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
        TRBarTimeDefinition* definition = _definitionAt(i);
        _moveDefinition(definition, definition->getExternalTime() + seconds, definition->getExternalTimeAnchor() + seconds);
    }
    // The same detection state TRRebuildTimeTrack sets after a rebuild.
    _setDetectionState(2);
    changed.addFrom(getFirstDefinition());
    refresh();
    return changed.getList();
}

// Drops the half-open index range [from, to), clamped to the list. Dropped definitions are told to
// forget this track and the list is replaced. Callers refresh.
void TRTimeTrack::_dropDefinitionsDirectly(int32_t from, int32_t to)
{
    from = std::max(from, 0);
    to = std::min(to, _barPositions->getCount());
    if (from >= to)
        return;
    QFList* kept = QFList::newWithObjects();
    for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
        TRBarTimeDefinition* definition = _definitionAt(i);
        if (i >= from && i < to)
            definition->forgetTimeTrack(this);
        else
            kept->addObject(definition);
    }
    QFRelease(_barPositions);
    _barPositions = kept;
    invalidateAllCaches();
}

// getBarStartForQuanta moves the quanta back to its bar start in place. Definitions before the one
// holding that bar are dropped, and that definition moves to the bar's time. Returns the snapped
// quanta, including when the time is not finite and nothing changes.
int32_t TRTimeTrack::makeTempoMapStartAtQuanta(int32_t quanta)
{
    getBarStartForQuanta(&quanta);
    const double quarters = static_cast<double>(quanta) / TRBarTimeDefinition::kQuantaPerQuarter;
    TRBarTimeDefinition* definition = getBarDefinitionAtQuarters(quarters);
    const double start = definition->getTimeForQuarters(quarters);
    if (!std::isfinite(start))
        return quanta;
    _dropDefinitionsDirectly(0, _barPositions->getIndexOfObjectIdenticalTo(definition));
    definition->_setIsNewDefinitionSequenceStart(true);
    _moveDefinition(definition, start, start);
    invalidateAllCaches();
    refresh();
    return quanta;
}

void TRTimeTrack::removeDefinitionsAfterTime(double time)
{
    // The definition holding the time is kept; only those after it go.
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(time);
    _dropDefinitionsDirectly(_barPositions->getIndexOfObjectIdenticalTo(definition) + 1, _barPositions->getCount());
    refresh();
}

// Finds the earliest start in [*lower, upper) and writes it to *lower. It stops once a start
// passes upper, since starts rise with the index.
bool TRTimeTrack::findDefinitionStartInRange(double* lower, double upper)
{
    for (int32_t i = 0; i < _barPositions->getCount(); ++i) {
        const double start = _definitionAt(i)->getExternalTime();
        if (start >= *lower && start < upper) {
            *lower = start;
            return true;
        }
        if (start > upper)
            return false;
    }
    return false;
}
