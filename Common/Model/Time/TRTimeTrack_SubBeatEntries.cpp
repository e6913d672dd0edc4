// Sub-beat entries: the map exported as sixteenths, reworked, and the map rebuilt from them.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack_Internal.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Each entry is one sixteenth, a quarter of a quarter note.
constexpr double kQuartersPerEntry = 0.25;
constexpr double kDefaultTempo = 120.0;
// Neighbouring intervals whose ratio stays below this count as one tempo.
constexpr double kStableRatio = 1.001;
// Stable intervals needed before a displaced time is repaired, and how far back the
// reference intervals lie.
constexpr int32_t kStableRun = 5;
constexpr int32_t kReferenceLag = 7;

// Both intervals must be positive and within 0.1% of each other either way. Example: 0.125 and
// 0.1251 differ by a ratio of 1.0008, which counts as stable.
bool isStablePair(double first, double second)
{
    return first > 0.0 && second > 0.0 && first / second < kStableRatio && second / first < kStableRatio;
}

// The entries of a rebuild, continued past their end by the last interval, as the rebuild
// extends a list that ends inside a bar; the continuation is computed, not stored.
class ContinuedEntries {
public:
    explicit ContinuedEntries(std::span<const TRSubBeatEntry> entries)
        : _entries(entries)
    {
        const size_t count = entries.size();
        _interval = count >= 2 ? entries[count - 1].time - entries[count - 2].time : 0.0;
    }
    int64_t getCount() const { return static_cast<int64_t>(_entries.size()); }
    // Past the last entry, times continue by the last interval. Example: ending …1.0, 1.125 gives
    // 1.375 two indices past the end. With one entry the interval is 0, so the time repeats.
    double timeAt(int64_t index) const
    {
        const int64_t last = getCount() - 1;
        if (index <= last)
            return _entries[static_cast<size_t>(index)].time;
        return _entries.back().time + static_cast<double>(index - last) * _interval;
    }
    const TRSubBeatEntry& signatureAt(int64_t index) const
    {
        // Indices past the end take the last entry's signature.
        return _entries[static_cast<size_t>(std::min(index, getCount() - 1))];
    }

private:
    std::span<const TRSubBeatEntry> _entries;
    double _interval;
};

bool canRebuildFrom(std::span<const TRSubBeatEntry> entries)
{
    return std::all_of(entries.begin(), entries.end(), [](const TRSubBeatEntry& entry) {
        return std::isfinite(entry.time) && entry.numerator >= 1 && entry.denominator >= 1;
    });
}

TRBarTimeDefinition* appendDefinition(QFList* definitions, int32_t numerator, int32_t denominator, double tempo, double time)
{
    QFScopedRelease<TRBarTimeDefinition> definition(QFNew<TRBarTimeDefinition>());
    // The denominator comes first and the numerator last.
    definition.get()->setSignatureTempoAndTime(denominator, tempo, time, numerator);
    definitions->addObject(definition.get());
    return definition.get();
}

// The definitions the entries describe, appended to the list.
void buildDefinitions(std::span<const TRSubBeatEntry> source, double tempoTolerance, double rangeTolerance, QFList* definitions)
{
    const ContinuedEntries entries(source);
    int64_t count = entries.getCount();
    int32_t numerator = source[0].numerator;
    int32_t denominator = source[0].denominator;
    int64_t barLength = TRSubBeatEntriesPerBar(numerator, denominator);
    double barStartTime = source[0].time;
    double barStartPosition = 0.0;
    int64_t barStartIndex = 0;
    // Any completed bar differs from −1 by more than 1, so with tolerances of at most 1 (as
    // smoothTempoMap passes) the first bar always starts a definition.
    double previousBarTempo = -1.0;
    double definitionStartTime = source[0].time;
    double definitionStartPosition = 0.0;
    double stepTempo = kDefaultTempo;
    double barTempo = kDefaultTempo;
    double average = kDefaultTempo;
    double highest = 0.0;
    double lowest = 0.0;
    int64_t stepInBar = 0;
    bool signatureChanged = false;
    TRBarTimeDefinition* last = nullptr;
    for (int64_t k = 0; k + 1 < count; ++k) {
        // stepTempo is the tempo of the step from entry k to k + 1; an unusable step keeps the
        // previous tempo.
        stepTempo = TRTempoOfStep(kQuartersPerEntry, entries.timeAt(k + 1) - entries.timeAt(k), stepTempo);
        if (stepInBar == 0) {
            barStartTime = entries.timeAt(k);
            barStartPosition = static_cast<double>(k) * kQuartersPerEntry;
            barStartIndex = k;
            highest = stepTempo;
            lowest = stepTempo;
            // A list ending inside this bar is lengthened with continued times, so the bar still
            // completes.
            if (count < k + 1 + barLength) {
                // A bar longer than any list may be completes nowhere.
                if (k + 1 + barLength > kTRMaximumSubBeatEntries)
                    break;
                count = k + 1 + barLength;
            }
        } else {
            highest = std::max(highest, stepTempo);
            lowest = std::min(lowest, stepTempo);
        }
        // A list continued far past its end leaves the doubles' range: no bar completes there.
        if (!std::isfinite(entries.timeAt(k + 1)))
            break;
        // Reaching barLength steps completes the bar; only then is a definition decided on.
        if (++stepInBar < barLength)
            continue;
        const double barEndPosition = static_cast<double>(k + 1) * kQuartersPerEntry;
        barTempo = TRTempoOfStep(barEndPosition - barStartPosition, entries.timeAt(k + 1) - barStartTime, barTempo);
        const double range = highest - lowest;
        // A new definition begins when the bar tempo moves past the tolerance from the last
        // definition's first bar, when steps inside the bar spread too far, after a bar with
        // individual beats, or on a signature change.
        const bool needed = std::fabs(barTempo - previousBarTempo) > tempoTolerance || range > rangeTolerance
            || (last && last->hasIndividualBeats()) || signatureChanged;
        if (needed) {
            if (last && !last->hasIndividualBeats()) {
                // The closing definition gets the average tempo over all its bars, from its start
                // to this bar's start.
                average = TRTempoOfStep(barStartPosition - definitionStartPosition, barStartTime - definitionStartTime, average);
                last->changeTempo(average);
            }
            last = appendDefinition(definitions, numerator, denominator, barTempo, barStartTime);
            definitionStartTime = barStartTime;
            definitionStartPosition = barStartPosition;
            previousBarTempo = barTempo;
            if (range > rangeTolerance) {
                std::vector<double> beats;
                beats.reserve(static_cast<size_t>(barLength + 1));
                // The sixteenth offsets from the bar start, both ends included, become the bar's
                // individual beats.
                for (int64_t j = barStartIndex; j <= k + 1; ++j)
                    beats.push_back(entries.timeAt(j) - barStartTime);
                QFScopedRelease<QFStorage> storage(QFNew<QFStorage>());
                storage.get()->setRefersToElements(false);
                storage.get()->setElementSize(static_cast<int32_t>(sizeof(double)));
                storage.get()->setCount(static_cast<int32_t>(beats.size()));
                std::memcpy(storage.get()->getBytes(), beats.data(), beats.size() * sizeof(double));
                // Times far apart may differ by more than a double holds: such a bar keeps its tempo.
                if (TRBarTimeDefinition::areValidIndividualBeats(storage.get()))
                    last->_setIndividualBeats(storage.get());
                // When this bar ends the list, a definition at the last step tempo closes the map
                // at the bar's end.
                if (k + 1 == count - 1)
                    last = appendDefinition(definitions, numerator, denominator, stepTempo, entries.timeAt(k + 1));
            }
        }
        // The next bar takes its signature from the entry that starts it.
        const TRSubBeatEntry& next = entries.signatureAt(k + 1);
        signatureChanged = next.numerator != numerator || next.denominator != denominator;
        numerator = next.numerator;
        denominator = next.denominator;
        barLength = TRSubBeatEntriesPerBar(numerator, denominator);
        stepInBar = 0;
    }
}

} // namespace

// Example: 0.25 quarters in 0.125 s gives 120. Zero, negative or NaN seconds, or a tempo that is
// not positive and finite, give the fallback.
double TRTempoOfStep(double quarters, double seconds, double fallback)
{
    if (!(seconds > 0.0))
        return fallback;
    const double tempo = quarters * 60.0 / seconds;
    return TRIsUsableTempo(tempo) ? tempo : fallback;
}

bool TRIsUsableTempo(double tempo)
{
    return std::isfinite(tempo) && tempo > 0.0;
}

TRSubBeatEntryList TRCopySubBeatEntries(QFStorage* storage)
{
    const std::span<TRSubBeatEntry> entries = TRSubBeatEntriesOf(storage);
    return TRSubBeatEntryList(entries.begin(), entries.end());
}

TRSubBeatEntryList TRSubBeatEntriesOfMap(TRTimeTrack* track, double minimumQuarters)
{
    // The last definition's own first step belongs to the list, also where it starts off a
    // whole quarter note (after bars of eighths): without it its tempo would be lost.
    const double lastStart = track->getLastDefinition()->getStartQuarters();
    // The extra 0.251 makes the count include one entry past the last start. Example: last start
    // 8, minimum 4 gives limit 8.251, so 34 entries at positions 0 to 8.25.
    const double limit = std::max(minimumQuarters, lastStart) + 0.251;
    if (!(limit >= 0.0) || !(limit * 4.0 <= kTRMaximumSubBeatEntries))
        return {};
    const auto count = static_cast<int32_t>(std::ceil(limit / kQuartersPerEntry));
    TRSubBeatEntryList entries;
    entries.reserve(static_cast<size_t>(count));
    double tempo = 0.0;
    double time = track->getTimeForQuarters(0.0);
    for (int32_t j = 0; j < count; ++j) {
        const double position = j * kQuartersPerEntry;
        const double next = track->getTimeForQuarters(position + kQuartersPerEntry);
        // Each entry carries the tempo of its step to the next sixteenth; before any usable step
        // it is 0.
        tempo = TRTempoOfStep(kQuartersPerEntry, next - time, tempo);
        // The signature is that of the definition holding the entry's time.
        TRBarTimeDefinition* definition = track->getBarDefinitionAtTime(time);
        entries.push_back({ time, position, tempo, definition->getNumerator(), definition->getDenominator() });
        time = next;
    }
    return entries;
}

// Resamples onto sixteenths. When the first position falls between sixteenths, the start is the
// next sixteenth, with its time interpolated between the entries around it: position 0.1 (scaled
// 0.4) starts at 0.25. Each later sixteenth is extrapolated from the last source entry before it,
// at that entry's tempo.
bool TRResampleSubBeatEntries(std::span<const TRSubBeatEntry> entries, TRSubBeatEntryList& sixteenths)
{
    sixteenths.clear();
    if (entries.empty())
        return false;
    const size_t count = entries.size();
    const double firstPosition = entries[0].position;
    if (!std::isfinite(firstPosition))
        return false;
    size_t reference = 0;
    TRSubBeatEntry start = entries[0];
    const double scaled = firstPosition * 4.0;
    if (std::fabs(scaled - std::round(scaled)) >= 1e-6) {
        // The first sixteenth strictly after the first entry, between the entries around it.
        start.position = (std::floor(scaled) + 1.0) * kQuartersPerEntry;
        while (reference + 1 < count && entries[reference + 1].position <= start.position)
            ++reference;
        if (reference + 1 == count)
            return false;
        const TRSubBeatEntry& before = entries[reference];
        const TRSubBeatEntry& after = entries[reference + 1];
        start.time = before.time + (start.position - before.position) / (after.position - before.position) * (after.time - before.time);
        start.tempo = before.tempo;
        start.numerator = before.numerator;
        start.denominator = before.denominator;
        if (!std::isfinite(start.time))
            return false;
    }
    const double span = entries[count - 1].position - start.position;
    if (!(span * 4.0 + 2.0 <= kTRMaximumSubBeatEntries))
        return false;
    sixteenths.reserve(static_cast<size_t>(std::max(0.0, span * 4.0)) + 2);
    sixteenths.push_back(start);
    const double lastPosition = entries[count - 1].position;
    for (int64_t j = 1;; ++j) {
        const double position = start.position + static_cast<double>(j) * kQuartersPerEntry;
        while (reference + 1 < count && entries[reference + 1].position < position)
            ++reference;
        const TRSubBeatEntry& source = entries[reference];
        if (!TRIsUsableTempo(source.tempo) || !std::isfinite(source.time))
            return false;
        const double time = source.time + (position - source.position) * 60.0 / source.tempo;
        TRSubBeatEntry& previous = sixteenths.back();
        // The previous sixteenth's tempo is recomputed from its actual step to this one.
        previous.tempo = TRTempoOfStep(kQuartersPerEntry, time - previous.time, previous.tempo);
        sixteenths.push_back({ time, position, source.tempo, source.numerator, source.denominator });
        // One entry past the last source entry closes the last step.
        if (position > lastPosition)
            break;
    }
    return true;
}

// First repairs single displaced times, scanning backwards from the end and counting stable
// interval pairs. Then every entry's tempo is set from its step to the next; the last entry
// repeats its predecessor's tempo. Lists of 8 or fewer entries skip the repair.
void TRSmoothSubBeatEntries(std::span<TRSubBeatEntry> entries)
{
    const auto count = static_cast<int64_t>(entries.size());
    auto interval = [&](int64_t k) { return entries[static_cast<size_t>(k + 1)].time - entries[static_cast<size_t>(k)].time; };
    if (count > 8) {
        int32_t stableRun = 0;
        for (int64_t k = count - 3; k >= 1; --k) {
            if (isStablePair(interval(k), interval(k + 1))) {
                ++stableRun;
                continue;
            }
            // A break after more than 5 stable pairs is repaired only if the intervals from k − 7
            // to k − 3 are also stable; k ≥ 7 keeps k − 7 inside the list.
            if (stableRun > kStableRun && k > kReferenceLag - 1) {
                bool referenceStable = true;
                for (int64_t r = k - kReferenceLag; r < k - 3; ++r)
                    referenceStable = referenceStable && isStablePair(interval(r), interval(r + 1));
                if (referenceStable) {
                    // The displaced time taken where the stable intervals after it put it.
                    const double reference = interval(k - kReferenceLag);
                    const double candidate = entries[static_cast<size_t>(k + 1)].time - interval(k + 1);
                    const double before = entries[static_cast<size_t>(k - 1)].time;
                    // Entry k is stepped back one stable interval from k + 1. The move is kept
                    // only if the interval from k − 1 then lies closer to the reference than
                    // before.
                    if (std::fabs(candidate - before - reference) < std::fabs(interval(k - 1) - reference))
                        entries[static_cast<size_t>(k)].time = candidate;
                }
            }
            stableRun = 0;
        }
    }
    double tempo = kDefaultTempo;
    for (int64_t k = 0; k + 1 < count; ++k) {
        TRSubBeatEntry& entry = entries[static_cast<size_t>(k)];
        const TRSubBeatEntry& next = entries[static_cast<size_t>(k + 1)];
        tempo = TRTempoOfStep(next.position - entry.position, next.time - entry.time, tempo);
        entry.tempo = tempo;
    }
    if (count > 0)
        entries[static_cast<size_t>(count - 1)].tempo = tempo;
}

double TRLastSubBeatInterval(std::span<const TRSubBeatEntry> entries)
{
    const size_t count = entries.size();
    if (count >= 2)
        return entries[count - 1].time - entries[count - 2].time;
    if (count == 1 && TRIsUsableTempo(entries[0].tempo))
        return 15.0 / entries[0].tempo;
    return 15.0 / kDefaultTempo;
}

bool TRExtendSubBeatEntries(TRSubBeatEntryList& entries, int64_t count, double step)
{
    // An empty list has nothing to copy. A count at or below the size leaves the list unchanged
    // and still returns true.
    if (entries.empty() || count > kTRMaximumSubBeatEntries)
        return false;
    entries.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
    while (static_cast<int64_t>(entries.size()) < count) {
        // New entries copy the last entry's tempo and signature.
        TRSubBeatEntry entry = entries.back();
        entry.time += step;
        entry.position += kQuartersPerEntry;
        entries.push_back(entry);
    }
    return true;
}

void TRMergeSubBeatSignatures(std::span<const TRSubBeatEntry> source, TRSubBeatEntryList& target)
{
    if (target.size() < source.size())
        TRExtendSubBeatEntries(target, static_cast<int64_t>(source.size()), TRLastSubBeatInterval(target));
    TRSubBeatEntry signature;
    for (size_t i = 0; i < target.size(); ++i) {
        if (i < source.size())
            signature = source[i];
        target[i].numerator = signature.numerator;
        target[i].denominator = signature.denominator;
    }
}

bool TRAreUsableSubBeatEntries(std::span<const TRSubBeatEntry> entries)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const TRSubBeatEntry& entry = entries[i];
        if (!(std::fabs(entry.time) <= kTRMaximumImportedMagnitude) || !(std::fabs(entry.position) <= kTRMaximumImportedMagnitude)
            || !std::isfinite(entry.tempo) || entry.numerator < 1 || entry.denominator < 1)
            return false;
        // Equal or falling times make the entries unusable. An empty list is unusable too.
        if (i > 0 && !(entry.time > entries[i - 1].time))
            return false;
    }
    return !entries.empty();
}

// Builds the definitions into a new list and swaps it in only if at least one results. Otherwise
// it falls back to one 4/4 definition at the first entry's tempo, when that tempo lies strictly
// between 10 and 360 and the entry's time is finite.
bool TRRebuildTimeTrack(TRTimeTrack* track, std::span<const TRSubBeatEntry> entries, double tempoTolerance, double rangeTolerance)
{
    QFScopedRelease<QFList> definitions(QFList::newWithObjects());
    if (entries.size() >= 2 && canRebuildFrom(entries))
        buildDefinitions(entries, tempoTolerance, rangeTolerance, definitions.get());
    if (definitions.get()->getCount() == 0) {
        QFLog("TRTimeTrack::makeNewBarPositionsFromSubBeatEntries(): Cannot read tempo map.");
        const auto tempo = entries.empty() ? 0.0f : static_cast<float>(entries[0].tempo);
        if (tempo > 10.0f && tempo < 360.0f && std::isfinite(entries[0].time)) {
            QFLog("TRTimeTrack::makeNewBarPositionsFromSubBeatEntries(): Taking tempo from first entry.");
            appendDefinition(definitions.get(), 4, 4, tempo, entries[0].time);
        }
    }
    // A map always holds a definition: entries that describe none leave it as it is.
    if (definitions.get()->getCount() == 0)
        return false;
    track->_setBarPositions(definitions.get());
    track->getFirstDefinition()->_setIsNewDefinitionSequenceStart(true);
    // The same detection state shiftTempoMapByQuanta sets.
    track->_setDetectionState(2);
    // A track without an arrangement is not refreshed.
    if (track->getArrangement())
        track->refresh();
    return true;
}

// Members

void TRTimeTrack::makeNewBarPositionsFromSubBeatEntries(QFStorage* entries, double tempoTolerance, double rangeTolerance)
{
    TRRebuildTimeTrack(this, TRSubBeatEntriesOf(entries), tempoTolerance, rangeTolerance);
}

QFStorage* TRTimeTrack::createSubBeatEntries(double minimumQuarters)
{
    return TRCreateSubBeatEntryStorage(TRSubBeatEntriesOfMap(this, minimumQuarters));
}

void TRTimeTrack::mergeSignatures(QFStorage* source, QFStorage* target)
{
    // The target's storage is rewritten from the merged copy and may grow to the source's length.
    // An empty target is left as it is.
    TRSubBeatEntryList merged = TRCopySubBeatEntries(target);
    if (merged.empty())
        return;
    TRMergeSubBeatSignatures(TRSubBeatEntriesOf(source), merged);
    target->setCount(static_cast<int32_t>(merged.size()));
    std::memcpy(target->getBytes(), merged.data(), merged.size() * sizeof(TRSubBeatEntry));
}

void TRTimeTrack::smoothSubBeatEntries(QFStorage* entries)
{
    // The span views the storage's own bytes, so the smoothing changes the storage in place.
    TRSmoothSubBeatEntries(TRSubBeatEntriesOf(entries));
}

QFStorage* TRTimeTrack::resampleToSixteenths(QFStorage* entries)
{
    TRSubBeatEntryList sixteenths;
    // Returns null when no sixteenths can be made.
    if (!TRResampleSubBeatEntries(TRSubBeatEntriesOf(entries), sixteenths))
        return nullptr;
    return TRCreateSubBeatEntryStorage(sixteenths);
}
