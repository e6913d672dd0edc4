// Tempo maps from outside: a host's tempo map, a recorded clock, recorded beats and beat
// sequences become sub-beat entries, and the map is rebuilt from them.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack_Internal.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>

namespace {

constexpr double kQuartersPerEntry = 0.25;
constexpr double kDefaultTempo = 120.0;
// A clock sends 24 ticks per quarter note; fewer than two quarter notes of them are no clock.
constexpr int32_t kClockTicksPerQuarter = 24;
constexpr size_t kMinimumClockTicks = 48;
// Each tick is replaced by the median of its own time and the interpolations across it from
// up to this many ticks on either side.
constexpr int32_t kClockReach = 6;
// A beat recording needs more than this many rising entries, and a stable stretch as long.
constexpr size_t kMinimumRecordedBeats = 49;
// Entries whose ends take the tempo of their neighbourhood after a clock import.
constexpr size_t kClockEndMedian = 9;
// A beat sequence without its own time base goes on to the map's last definition and this
// little past it; one with its own time base this long past its end.
constexpr double kSequenceEndMargin = 0.01;
constexpr double kOwnTimeBaseTail = 2.0;
constexpr int32_t kQuantaPerSixteenth = TRBarTimeDefinition::kQuantaPerQuarter / 4;

bool isImportable(double value)
{
    return std::isfinite(value) && std::fabs(value) <= kTRMaximumImportedMagnitude;
}

bool readBeat(QFAudioTimeStamp* stamp, double* beat)
{
    if (!stamp->hasBeat())
        return false;
    *beat = stamp->getBeat();
    return isImportable(*beat);
}

bool readSystemTime(QFAudioTimeStamp* stamp, double* time)
{
    if (!stamp->hasSystemTime())
        return false;
    *time = stamp->getSystemTime();
    return isImportable(*time);
}

bool readSongTime(QFAudioTimeStamp* stamp, double* time)
{
    if (!stamp->hasSongTime())
        return false;
    *time = stamp->getSongTime();
    return isImportable(*time);
}

bool readSignature(QFAudioTimeEnvironment* environment, TRSubBeatEntry* entry)
{
    if (!environment->hasSignature())
        return false;
    int32_t numerator = 0;
    int32_t denominator = 0;
    environment->getSignature(&numerator, &denominator);
    // A bar of no beats has no length.
    if (numerator < 1 || denominator < 1)
        return false;
    entry->numerator = numerator;
    entry->denominator = denominator;
    return true;
}

bool readTempo(QFAudioTimeEnvironment* environment, double* tempo)
{
    if (!environment->hasTempo())
        return false;
    *tempo = environment->getTempo();
    return TRIsUsableTempo(*tempo);
}

int64_t sixteenthIndex(double position)
{
    return static_cast<int64_t>(std::trunc(position * 4.0 + 0.001));
}

double medianOf(double* values, size_t count)
{
    std::nth_element(values, values + count / 2, values + count);
    return values[count / 2];
}

void shiftTimes(std::span<TRSubBeatEntry> entries, double seconds)
{
    for (TRSubBeatEntry& entry : entries)
        entry.time += seconds;
}

void takeSignature(TRSubBeatEntry& entry, const TRSubBeatEntry& from)
{
    entry.numerator = from.numerator;
    entry.denominator = from.denominator;
}

const TRSubBeatEntry& entryOrLast(const TRSubBeatEntryList& entries, int64_t index)
{
    return entries[static_cast<size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(entries.size()) - 1))];
}

// Signatures in whole bars: each change moves to a bar line of the signature before it, the
// next one when more than three quarters of that bar have passed, and holds from there on.
struct SignatureChange {
    int64_t index;
    TRSubBeatEntry signature;
};

void placeSignaturesInWholeBars(const TRSubBeatEntry& first, const std::vector<SignatureChange>& changes, TRSubBeatEntryList& entries)
{
    int64_t barLength = TRSubBeatEntriesPerBar(first.numerator, first.denominator);
    int64_t aligned = 0;
    std::vector<SignatureChange> placed;
    for (const SignatureChange& change : changes) {
        const int64_t g = change.index - aligned;
        aligned += barLength * (g / barLength);
        if (static_cast<double>(g % barLength) > 0.75 * static_cast<double>(barLength))
            aligned += barLength;
        barLength = TRSubBeatEntriesPerBar(change.signature.numerator, change.signature.denominator);
        // A change placed at or before an earlier one holds over all of that one's entries.
        while (!placed.empty() && placed.back().index >= aligned)
            placed.pop_back();
        placed.push_back({ aligned, change.signature });
    }
    TRSubBeatEntry signature = first;
    size_t next = 0;
    for (size_t j = 0; j < entries.size(); ++j) {
        while (next < placed.size() && placed[next].index <= static_cast<int64_t>(j))
            signature = placed[next++].signature;
        takeSignature(entries[j], signature);
    }
}

// Joining a recording with the current map: it replaces the map, or is spliced into it.
struct JoinRule {
    double backwardStep = 0.0;    // the sixteenth that extends a replacing recording backwards
    double forwardStep = 0.0;     // the sixteenth that extends it forwards to the map's length
    bool extendsForwards = false; // a replacing recording continues to the map's length
    bool takesMapSignatures = false;
};

struct Joined {
    TRSubBeatEntryList entries;
    TRSubBeatEntryList current; // the map's entries before the join
    int64_t start = 0;          // the recording's first sixteenth in the map
    bool replaced = false;
};

bool joinWithMap(TRTimeTrack* track, TRSubBeatEntryList recording, const JoinRule& rule, Joined& joined)
{
    if (recording.empty())
        return false;
    int64_t start = sixteenthIndex(recording.front().position);
    if (start < 0) {
        // The map begins at quarter note 0: what was recorded before it has no place in it.
        if (static_cast<int64_t>(recording.size()) <= -start + 1)
            return false;
        recording.erase(recording.begin(), recording.begin() + static_cast<ptrdiff_t>(-start));
        shiftTimes(recording, -recording.front().time);
        start = 0;
    }
    const double lastPosition = recording.back().position;
    joined.current = TRSubBeatEntriesOfMap(track, lastPosition + 4.0);
    const TRSubBeatEntryList& current = joined.current;
    if (current.empty())
        return false;
    const int32_t lastStart = track->getLastDefinition()->getStartQuanta() / TRBarTimeDefinition::kQuantaPerQuarter;
    joined.start = start;
    joined.replaced = (start == 0 && lastPosition > lastStart) || track->getDetectionState() != 2;
    TRSubBeatEntryList& entries = joined.entries;
    entries.clear();
    if (joined.replaced) {
        if (start + static_cast<int64_t>(recording.size()) > kTRMaximumSubBeatEntries)
            return false;
        entries.reserve(static_cast<size_t>(start) + recording.size());
        for (int64_t i = start; i > 0; --i) {
            TRSubBeatEntry entry = recording.front();
            entry.time -= static_cast<double>(i) * rule.backwardStep;
            entry.position -= static_cast<double>(i) * kQuartersPerEntry;
            entries.push_back(entry);
        }
        entries.insert(entries.end(), recording.begin(), recording.end());
        shiftTimes(entries, track->getFirstDefinition()->getExternalTime() - entries.front().time);
        if (rule.extendsForwards && !TRExtendSubBeatEntries(entries, static_cast<int64_t>(current.size()), rule.forwardStep))
            return false;
        if (rule.takesMapSignatures) {
            for (size_t i = 0; i < entries.size(); ++i)
                takeSignature(entries[i], entryOrLast(current, static_cast<int64_t>(i)));
        }
        return true;
    }
    if (start >= static_cast<int64_t>(current.size()))
        return false;
    entries.assign(current.begin(), current.begin() + static_cast<ptrdiff_t>(start));
    const double base = current[static_cast<size_t>(start)].time;
    for (size_t j = 0; j < recording.size(); ++j) {
        TRSubBeatEntry entry = recording[j];
        entry.time += base;
        if (rule.takesMapSignatures)
            takeSignature(entry, entryOrLast(current, start + static_cast<int64_t>(j)));
        entries.push_back(entry);
    }
    const auto lastIndex = static_cast<size_t>(start) + recording.size() - 1;
    if (lastIndex < current.size()) {
        const double shift = entries.back().time - current[lastIndex].time;
        for (size_t i = lastIndex + 1; i < current.size(); ++i) {
            TRSubBeatEntry entry = current[i];
            entry.time += shift;
            TRSubBeatEntry& before = entries.back();
            before.tempo = TRTempoOfStep(kQuartersPerEntry, entry.time - before.time, before.tempo);
            entries.push_back(entry);
        }
    }
    return entries.size() <= static_cast<size_t>(kTRMaximumSubBeatEntries);
}

// Kind 1: a host's tempo map.
bool tempoMapEntries(TRTimeTrack* track, QFList* objects, TRSubBeatEntryList& result)
{
    TRSubBeatEntryList source { TRSubBeatEntry { 0.0, 0.0, kDefaultTempo, 4, 4 } };
    TRSubBeatEntry current = source.front();
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        QFObject* object = objects->getObjectAtIndex(i);
        if (auto* stamp = dynamic_cast<QFAudioTimeStamp*>(object)) {
            double beat = 0.0;
            // A map lists its changes in order; a stamp before the last one has no place in it.
            if (readBeat(stamp, &beat) && beat > source.back().position) {
                TRSubBeatEntry entry = current;
                entry.position = beat;
                source.push_back(entry);
            }
        } else if (auto* environment = dynamic_cast<QFAudioTimeEnvironment*>(object)) {
            if (readSignature(environment, &current))
                takeSignature(source.back(), current);
            if (readTempo(environment, &current.tempo))
                source.back().tempo = current.tempo;
        }
    }
    // The last tempo holds on: a quarter note of it closes the list, so the last step of the
    // sixteenths lies wholly after the last change even where that falls between sixteenths.
    TRSubBeatEntry closing = source.back();
    closing.position += 1.0;
    source.push_back(closing);
    for (size_t i = 1; i < source.size(); ++i)
        source[i].time = source[i - 1].time + (source[i].position - source[i - 1].position) * 60.0 / source[i - 1].tempo;
    if (!TRResampleSubBeatEntries(source, result))
        return false;
    TRSmoothSubBeatEntries(result);
    std::vector<SignatureChange> changes;
    for (size_t i = 1; i < source.size(); ++i) {
        if (!source[i].hasSignatureOf(source[i - 1]))
            changes.push_back({ sixteenthIndex(source[i].position), source[i] });
    }
    placeSignaturesInWholeBars(source.front(), changes, result);
    shiftTimes(result, track->getFirstDefinition()->getExternalTime());
    return true;
}

// Kind 0: a clock of 24 ticks per quarter note, stamped with system times.
bool clockEntries(TRTimeTrack* track, QFList* objects, TRSubBeatEntryList& result)
{
    std::vector<double> ticks;
    double firstBeat = 0.0;
    bool hasBeat = false;
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        auto* stamp = dynamic_cast<QFAudioTimeStamp*>(objects->getObjectAtIndex(i));
        if (!stamp)
            continue;
        double time = 0.0;
        if (readSystemTime(stamp, &time))
            ticks.push_back(time);
        if (!hasBeat)
            hasBeat = readBeat(stamp, &firstBeat);
    }
    if (ticks.size() < kMinimumClockTicks)
        return false;
    const size_t count = ticks.size();
    const double origin = ticks.front();
    for (double& tick : ticks)
        tick -= origin;
    // Each tick becomes the median of its own time and the lines across it from its
    // neighbours, so a late or early tick no longer bends the tempo.
    std::vector<double> filtered = ticks;
    std::array<double, 1 + kClockReach * kClockReach> estimates {};
    for (size_t j = kClockReach; j + kClockReach < count; ++j) {
        size_t n = 0;
        estimates[n++] = ticks[j];
        for (int32_t k = 1; k <= kClockReach; ++k) {
            for (int32_t d = 1; d <= kClockReach; ++d) {
                const double before = ticks[j - static_cast<size_t>(k)];
                const double after = ticks[j + static_cast<size_t>(d)];
                estimates[n++] = before + static_cast<double>(k) / (k + d) * (after - before);
            }
        }
        filtered[j] = medianOf(estimates.data(), n);
    }
    TRSubBeatEntryList tickEntries;
    tickEntries.reserve(count);
    double tempo = kDefaultTempo;
    for (size_t j = 0; j < count; ++j) {
        if (j + 1 < count)
            tempo = TRTempoOfStep(1.0 / kClockTicksPerQuarter, filtered[j + 1] - filtered[j], tempo);
        tickEntries.push_back({ filtered[j], firstBeat + static_cast<double>(j) / kClockTicksPerQuarter, tempo, 4, 4 });
    }
    TRSubBeatEntryList entries;
    if (!TRResampleSubBeatEntries(tickEntries, entries) || entries.size() <= 8)
        return false;
    TRSmoothSubBeatEntries(entries);
    // The ends lack neighbours on one side: they take the tempo around them.
    std::array<double, kClockEndMedian> tempos {};
    for (size_t i = 0; i < kClockEndMedian; ++i)
        tempos[i] = entries[i].tempo;
    const double startTempo = medianOf(tempos.data(), kClockEndMedian);
    const size_t last = entries.size() - 1;
    for (size_t i = 0; i < kClockEndMedian; ++i)
        tempos[i] = entries[last - i].tempo;
    const double endTempo = medianOf(tempos.data(), kClockEndMedian);
    if (!TRIsUsableTempo(startTempo) || !TRIsUsableTempo(endTempo))
        return false;
    for (size_t i = 5; i-- > 0;) {
        entries[i].tempo = startTempo;
        entries[i].time = entries[i + 1].time - 15.0 / startTempo;
    }
    for (size_t i = last - 5; i <= last; ++i)
        entries[i].tempo = endTempo;
    for (size_t i = last - 4; i <= last; ++i)
        entries[i].time = entries[i - 1].time + 15.0 / endTempo;
    shiftTimes(entries, -entries.front().time);
    JoinRule rule;
    rule.backwardStep = 15.0 / startTempo;
    rule.forwardStep = 15.0 / endTempo;
    rule.extendsForwards = true;
    rule.takesMapSignatures = true;
    Joined joined;
    if (!joinWithMap(track, std::move(entries), rule, joined))
        return false;
    result = std::move(joined.entries);
    return true;
}

// Kind 2: beats recorded against system time, with tempo and signature where they change.
bool beatRecordingEntries(TRTimeTrack* track, QFList* objects, TRSubBeatEntryList& result)
{
    TRSubBeatEntryList recorded;
    TRSubBeatEntry environment;
    double previousBeat = 0.0;
    bool hasSignature = false;
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        QFObject* object = objects->getObjectAtIndex(i);
        if (auto* stamp = dynamic_cast<QFAudioTimeStamp*>(object)) {
            double beat = 0.0;
            double time = 0.0;
            if (readBeat(stamp, &beat) && readSystemTime(stamp, &time) && beat != previousBeat) {
                TRSubBeatEntry entry = environment;
                entry.time = time;
                entry.position = beat;
                recorded.push_back(entry);
                previousBeat = beat;
            }
        } else if (auto* values = dynamic_cast<QFAudioTimeEnvironment*>(object)) {
            if (readSignature(values, &environment)) {
                if (!recorded.empty())
                    takeSignature(recorded.back(), environment);
                if (!hasSignature) {
                    for (TRSubBeatEntry& entry : recorded)
                        takeSignature(entry, environment);
                }
                hasSignature = true;
            }
            if (readTempo(values, &environment.tempo) && !recorded.empty())
                recorded.back().tempo = environment.tempo;
        }
    }
    // Only rising positions; a fall after the middle ends the recording (the transport went back).
    TRSubBeatEntryList kept;
    for (size_t i = 1; i < recorded.size(); ++i) {
        if (recorded[i].position > recorded[i - 1].position)
            kept.push_back(recorded[i]);
        else if (recorded[i].position < recorded[i - 1].position && i > recorded.size() / 2)
            break;
    }
    if (kept.size() <= kMinimumRecordedBeats)
        return false;
    // The stretch around the middle where each step's rate of quarter notes per second stays
    // within half and twice the mean of its neighbours' rates.
    const size_t count = kept.size();
    auto rate = [&](size_t i) { return (kept[i + 1].position - kept[i].position) / (kept[i + 1].time - kept[i].time); };
    auto isStable = [&](size_t i) {
        const double mean = (rate(i - 1) + rate(i + 1)) / 2.0;
        const double own = rate(i);
        return own >= 0.5 * mean && own <= 2.0 * mean;
    };
    const size_t middle = count / 2;
    size_t end = middle;
    while (end < count - 2 && isStable(end))
        ++end;
    end = end < count - 2 ? end - 1 : count - 2;
    size_t start = middle;
    while (start >= 1 && isStable(start))
        --start;
    start = start >= 1 ? start + 1 : 0;
    if (end < start || end - start <= kMinimumRecordedBeats)
        return false;
    TRSubBeatEntryList stretch(kept.begin() + static_cast<ptrdiff_t>(start), kept.begin() + static_cast<ptrdiff_t>(end) + 1);
    double tempo = kDefaultTempo;
    for (size_t i = 0; i + 1 < stretch.size(); ++i) {
        tempo = TRTempoOfStep(stretch[i + 1].position - stretch[i].position, stretch[i + 1].time - stretch[i].time, tempo);
        stretch[i].tempo = tempo;
    }
    stretch.back().tempo = tempo;
    // Sixteenths, each the median of five interpolations across it, so that one early or late
    // beat does not move them.
    const size_t size = stretch.size();
    const double fifth = stretch[4].position;
    const double first = fifth < 0.0 ? 0.0 : (std::floor(fifth * 4.0) + 1.0) * kQuartersPerEntry;
    const double lastPosition = stretch.back().position;
    if (!((lastPosition - first) * 4.0 <= kTRMaximumSubBeatEntries))
        return false;
    TRSubBeatEntryList sixteenths;
    size_t l = 4;
    for (int64_t j = 0;; ++j) {
        const double x = first + static_cast<double>(j) * kQuartersPerEntry;
        if (!(x < lastPosition))
            break;
        while (l + 1 < size && stretch[l + 1].position <= x)
            ++l;
        if (l + 6 > size)
            break;
        std::array<double, 5> times {};
        for (size_t i = 0; i < times.size(); ++i) {
            const TRSubBeatEntry& before = stretch[l - i];
            const TRSubBeatEntry& after = stretch[l + 1 + i];
            times[i] = before.time + (x - before.position) / (after.position - before.position) * (after.time - before.time);
        }
        TRSubBeatEntry entry = stretch[l + 1];
        entry.time = medianOf(times.data(), times.size());
        entry.position = x;
        sixteenths.push_back(entry);
    }
    if (sixteenths.size() < 2)
        return false;
    TRSmoothSubBeatEntries(sixteenths);
    // Back to the start of the quarter note the first sixteenth lies in, then from time 0.
    const double interval = sixteenths[1].time - sixteenths[0].time;
    const auto before = static_cast<size_t>(std::lround((sixteenths[0].position - std::floor(sixteenths[0].position)) * 4.0));
    TRSubBeatEntryList recording;
    recording.reserve(before + sixteenths.size());
    for (size_t i = before; i > 0; --i) {
        TRSubBeatEntry entry = sixteenths.front();
        entry.time -= static_cast<double>(i) * interval;
        entry.position -= static_cast<double>(i) * kQuartersPerEntry;
        recording.push_back(entry);
    }
    recording.insert(recording.end(), sixteenths.begin(), sixteenths.end());
    shiftTimes(recording, -recording.front().time);
    JoinRule rule;
    rule.backwardStep = interval;
    Joined joined;
    if (!joinWithMap(track, recording, rule, joined))
        return false;
    TRSmoothSubBeatEntries(joined.entries);
    // Signatures: the recording's where it lies (and everywhere when it replaced the map),
    // the map's elsewhere; without any signature in the objects, the map's.
    const TRSubBeatEntryList& current = joined.current;
    const int64_t c = joined.start;
    const int64_t w = std::max(TRSubBeatEntriesPerBar(current[0].numerator, current[0].denominator),
        TRSubBeatEntriesPerBar(recording[0].numerator, recording[0].denominator));
    const int64_t rangeStart = c <= w ? 0 : c;
    const int64_t rangeEnd = c + static_cast<int64_t>(recording.size());
    auto signatureAt = [&](int64_t index) -> const TRSubBeatEntry& {
        if (hasSignature && (joined.replaced || (index >= rangeStart && index < rangeEnd)))
            return entryOrLast(recording, index - c);
        return entryOrLast(current, index);
    };
    const TRSubBeatEntry& firstSignature = hasSignature && (joined.replaced || c <= w) ? recording[0] : current[0];
    std::vector<SignatureChange> changes;
    TRSubBeatEntry previous = firstSignature;
    for (int64_t i = 1; i < static_cast<int64_t>(current.size()); ++i) {
        const TRSubBeatEntry& signature = signatureAt(i);
        if (!signature.hasSignatureOf(previous)) {
            changes.push_back({ i, signature });
            previous = signature;
        }
    }
    placeSignaturesInWholeBars(firstSignature, changes, joined.entries);
    result = std::move(joined.entries);
    return true;
}

// Kinds 3 and 4: one stamp per beat.
bool beatSequenceEntries(TRTimeTrack* track, QFList* objects, bool ownTimeBase, TRSubBeatEntryList& result)
{
    std::vector<QFAudioTimeStamp*> stamps;
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        auto* stamp = dynamic_cast<QFAudioTimeStamp*>(objects->getObjectAtIndex(i));
        double value = 0.0;
        if (stamp && readBeat(stamp, &value) && readSongTime(stamp, &value) && (!ownTimeBase || readSystemTime(stamp, &value)))
            stamps.push_back(stamp);
    }
    if (stamps.size() < 2)
        return false;
    const double spacing = std::trunc((stamps[1]->getBeat() - stamps[0]->getBeat()) * 4.0 + 0.5);
    // Beats that do not advance, or lie further apart than a grid of quanta holds, give no grid.
    if (!(spacing >= 1.0 && spacing <= static_cast<double>(INT32_MAX / kQuantaPerSixteenth)))
        return false;
    const auto grid = static_cast<int32_t>(spacing) * kQuantaPerSixteenth;
    double startPosition = track->getQuantaForTime(stamps[0]->getSongTime(), grid, nullptr)
        / static_cast<double>(TRBarTimeDefinition::kQuantaPerQuarter);
    if (ownTimeBase) {
        startPosition = stamps[0]->getBeat();
        const double systemStart = stamps[0]->getSystemTime();
        const double songStart = stamps[0]->getSongTime();
        for (QFAudioTimeStamp* stamp : stamps) {
            if (!isImportable(stamp->getSystemTime() - systemStart + songStart))
                return false;
        }
        for (QFAudioTimeStamp* stamp : stamps)
            stamp->setSongTime(stamp->getSystemTime() - systemStart + songStart);
    } else {
        for (QFAudioTimeStamp* stamp : stamps) {
            if (!isImportable(stamp->getBeat() + startPosition))
                return false;
        }
        for (QFAudioTimeStamp* stamp : stamps)
            stamp->setBeat(stamp->getBeat() + startPosition);
    }
    // The beats before the sequence, at the map's times.
    const double beatLength = spacing * kQuartersPerEntry;
    if (startPosition > 0.0) {
        // The sixteenths from 0 on alone would pass the cap.
        if (!(startPosition * 4.0 <= kTRMaximumSubBeatEntries))
            return false;
        std::vector<QFAudioTimeStamp*> leading;
        for (int64_t j = 0; static_cast<double>(j) * beatLength < startPosition; ++j) {
            auto* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
            const double beat = static_cast<double>(j) * beatLength;
            stamp->setBeat(beat);
            stamp->setSongTime(track->getTimeForQuarters(beat));
            if (ownTimeBase)
                objects->insertObjectAtIndex(stamp, static_cast<int32_t>(leading.size()));
            leading.push_back(stamp);
        }
        stamps.insert(stamps.begin(), leading.begin(), leading.end());
    }
    TRSubBeatEntryList entries;
    double tempo = kDefaultTempo;
    for (size_t i = 0; i + 1 < stamps.size(); ++i) {
        const double earlierBeat = stamps[i]->getBeat();
        const double earlierTime = stamps[i]->getSongTime();
        const double sixteenths = std::trunc((stamps[i + 1]->getBeat() - earlierBeat) * 4.0 + 0.5);
        if (sixteenths <= 0.0)
            continue;
        if (sixteenths + static_cast<double>(entries.size()) > kTRMaximumSubBeatEntries)
            return false;
        const double step = (stamps[i + 1]->getSongTime() - earlierTime) / sixteenths;
        tempo = TRTempoOfStep(kQuartersPerEntry, step, tempo);
        for (int64_t k = 0; k < static_cast<int64_t>(sixteenths); ++k) {
            const double time = earlierTime + static_cast<double>(k) * step;
            TRBarTimeDefinition* definition = track->getBarDefinitionAtTime(time);
            entries.push_back({ time, earlierBeat + static_cast<double>(k) * kQuartersPerEntry, tempo, definition->getNumerator(),
                definition->getDenominator() });
        }
    }
    // The map's own beats continue the sequence up to its end.
    QFAudioTimeStamp* lastStamp = stamps.back();
    const double lastBeat = lastStamp->getBeat();
    const double lastTime = lastStamp->getSongTime();
    const double lastDefinitionStart = track->getLastDefinition()->getExternalTime();
    double limit = 0.0;
    double shift = 0.0;
    if (ownTimeBase) {
        limit = std::max(lastTime, lastDefinitionStart) + kOwnTimeBaseTail;
        shift = lastTime - track->getTimeForQuarters(lastBeat);
    } else {
        if (!track->getBarDefinitionAtTime(lastTime)->hasNextDefinition()) {
            result = std::move(entries);
            return true;
        }
        const double lastInterval = lastTime - stamps[stamps.size() - 2]->getSongTime();
        if (std::fabs(track->getTimeForQuarters(lastBeat) - lastTime) > lastInterval / 2.0) {
            QFLog("*** invalid beat sequence! ***");
            return false;
        }
        limit = lastDefinitionStart + kSequenceEndMargin;
    }
    // The map's position at the limit tells how many sixteenths the continuation takes: too
    // many give none at once rather than after counting them.
    const double sixteenthsToLimit = (track->getQuartersForTime(limit - shift) - lastBeat) * 4.0;
    if (!std::isfinite(shift) || !(sixteenthsToLimit + static_cast<double>(entries.size()) < kTRMaximumSubBeatEntries))
        return false;
    TRBarTimeDefinition* atLast = track->getBarDefinitionAtTime(lastTime);
    entries.push_back({ lastTime, lastBeat, tempo, atLast->getNumerator(), atLast->getDenominator() });
    for (int64_t j = 1;; ++j) {
        const double position = lastBeat + static_cast<double>(j) * kQuartersPerEntry;
        const double time = track->getTimeForQuarters(position) + shift;
        TRSubBeatEntry& before = entries.back();
        before.tempo = TRTempoOfStep(kQuartersPerEntry, time - before.time, before.tempo);
        if (!(time < limit))
            break;
        if (static_cast<int64_t>(entries.size()) >= kTRMaximumSubBeatEntries)
            return false;
        TRBarTimeDefinition* definition = track->getBarDefinitionAtTime(time);
        entries.push_back({ time, position, before.tempo, definition->getNumerator(), definition->getDenominator() });
    }
    result = std::move(entries);
    return true;
}

// The entries of the kind, or none when the objects give no usable ones.
bool entriesOfKind(TRTimeTrack* track, QFList* objects, int32_t kind, TRSubBeatEntryList& entries)
{
    if (!objects || objects->getCount() == 0)
        return false;
    bool made = false;
    switch (kind) {
    case 0:
        made = clockEntries(track, objects, entries);
        break;
    case 1:
        made = tempoMapEntries(track, objects, entries);
        break;
    case 2:
        made = beatRecordingEntries(track, objects, entries);
        break;
    case 3:
    case 4:
        made = beatSequenceEntries(track, objects, kind == 4, entries);
        break;
    default:
        return false;
    }
    return made && TRAreUsableSubBeatEntries(entries);
}

QFStorage* storageOfKind(TRTimeTrack* track, QFList* objects, int32_t kind)
{
    TRSubBeatEntryList entries;
    return entriesOfKind(track, objects, kind, entries) ? TRCreateSubBeatEntryStorage(entries) : nullptr;
}

} // namespace

void TRTimeTrack::importTempoMap(double tempoTolerance, double rangeTolerance, QFList* objects, int32_t kind)
{
    TRSubBeatEntryList entries;
    if (!entriesOfKind(this, objects, kind, entries))
        return;
    if (kind == 1)
        tempoTolerance = 0.01;
    TRRebuildTimeTrack(this, entries, tempoTolerance, rangeTolerance);
}

QFStorage* TRTimeTrack::entriesFromClock(QFList* objects)
{
    return storageOfKind(this, objects, 0);
}

QFStorage* TRTimeTrack::entriesFromTempoMap(QFList* objects)
{
    return storageOfKind(this, objects, 1);
}

QFStorage* TRTimeTrack::entriesFromBeatRecording(QFList* objects)
{
    return storageOfKind(this, objects, 2);
}

QFStorage* TRTimeTrack::entriesFromBeatSequence(QFList* objects, bool ownTimeBase)
{
    return storageOfKind(this, objects, ownTimeBase ? 4 : 3);
}

void TRTimeTrack::applyDetectedDefinition(double time, TRBarTimeDefinition* definition)
{
    if (!definition || _barPositions->getCount() > 1)
        return;
    TRBarTimeDefinition* first = getFirstDefinition();
    first->takeValuesFromDefinition(definition);
    first->_setIsNewDefinitionSequenceStart(true);
    moveFirstDefinitionNearTime(time);
    const double start = first->getExternalTime();
    first->_setExternalTimeAnchor(start);
    first->_setPrevExternalTime(start);
    first->_setPrevExternalTimeAnchor(start);
    _setDetectionState(1);
    if (_arrangement)
        refresh();
}
