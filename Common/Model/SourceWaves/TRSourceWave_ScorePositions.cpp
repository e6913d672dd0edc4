// Score positions of notes (quanta, 3072 per quarter note) found from their times: freely, on
// the coarsest grid level that keeps the notes in order, or on a quantize grid; silence and
// noise notes placed between their neighbours; and the notes' straight time handles.
#include "Common/Model/SourceWaves/TRSourceWave.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// One quarter note is 3072 quanta, so 1536 is an eighth note. Time differences become quanta as
// seconds × 3072 × beats per second.
constexpr int32_t kQuantaPerQuarter = 3072;
// Used when a negative grid is given; in quantize mode it also replaces a grid of zero or less.
constexpr int32_t kDefaultGrid = 3072;
// The eighth-note grid that updateScorePositions uses.
constexpr int32_t kDetectionGrid = 1536;
// Larger than any level, so the first placed note in free mode has no limit from a preceding note.
constexpr int32_t kUnlimitedLevel = 100000;
// Quantize mode first puts every note of the range on this level, and silence positions are
// snapped to multiples of 3.
constexpr int32_t kSilenceGrid = 3;
// A note's span in quanta is widened by this before it bounds the note's grid level.
constexpr double kSpanWidening = 1.33;
// A straight level this coarse whose grid point lies further than this share of the next finer
// level from the note gives way to that finer level.
constexpr int32_t kCoarseStraightLevel = 769;
constexpr double kFinerLevelShare = 0.66;
// Whole-file coverage: a first or last note this far from the file's edge gets a silence note.
constexpr double kCoverageMargin = 0.2;
// Scales the forward and backward limits passed to setTimeHandleControls.
constexpr double kArmDiagonal = 1.4142;

/** The melody notes of a list in list order. */
std::vector<TRMelodyNote*> melodyNotesOf(QFList* list)
{
    // Objects that are not melody notes are skipped. A null list yields an empty vector.
    std::vector<TRMelodyNote*> notes;
    for (int32_t i = 0; list && i < list->getCount(); i++) {
        if (auto* note = dynamic_cast<TRMelodyNote*>(list->getObjectAtIndex(i)))
            notes.push_back(note);
    }
    return notes;
}

bool isPassedOver(TRMelodyNote* note, bool source)
{
    // Free mode skips silence and noise notes and notes whose span or length is not positive. A
    // NaN span also fails the > 0.0 test.
    return note->isSilenceOrNoise() || !(note->getTimeHandleSourceSpanOrLength(source) > 0.0);
}

/** A count of quanta as an int, kept in the int range (a time that is not a number counts 0). */
int32_t quantaOf(double value)
{
    // Infinities saturate at the int32 bounds and NaN becomes 0. Finite values are clamped, so 3e9
    // gives INT32_MAX.
    if (!std::isfinite(value))
        return value > 0.0 ? std::numeric_limits<int32_t>::max() : (value < 0.0 ? std::numeric_limits<int32_t>::min() : 0);
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

/** The note's span to the next non-silence note in quanta at the bar's tempo, widened. */
int32_t widenedSpan(TRMelodyNote* note, bool source, double beatsPerSecond)
{
    // Example: 0.5 s to the next note at 120 bpm (2 beats per second) gives 0.5 × 3072 × 2 = 3072
    // quanta. Widening gives 3072 × 1.33 = 4085.76, which truncates to 4085.
    const double quanta = std::trunc(note->getDistanceToNextNonSilenceNote(source) * kQuantaPerQuarter * beatsPerSecond);
    return quantaOf(std::trunc(quantaOf(quanta) * kSpanWidening));
}

/** Refines the level while it lies above the bound and is at least 2. */
int32_t refinedBelow(TRBarTimeDefinition* definition, int32_t level, int32_t grid, int32_t bound)
{
    // The loop stops when getNextFinerLevel no longer shrinks the level. This happens in free mode
    // when there is no definition, which returns the same level, and it keeps the loop from
    // running forever.
    while (level > bound && level >= 2) {
        const int32_t finer = TRSourceWave::getNextFinerLevel(definition, level, grid);
        if (finer >= level)
            break;
        level = finer;
    }
    return level;
}

/** Undo registration of the notes' manager switched off for the scope when undo is not wanted. */
class TRScorePositionUndoScope {
public:
    // The scope only acts on a manager whose registration is still on and remembers that manager.
    // A nested scope therefore never turns registration back on early for an outer one.
    TRScorePositionUndoScope(QFUndoManager* manager, bool undo)
    {
        if (manager && !undo && !manager->isUndoRegistrationDisabled()) {
            _manager = manager;
            manager->disableUndoRegistration();
        }
    }
    ~TRScorePositionUndoScope()
    {
        if (_manager)
            _manager->enableUndoRegistration();
    }
    TRScorePositionUndoScope(const TRScorePositionUndoScope&) = delete;
    TRScorePositionUndoScope& operator=(const TRScorePositionUndoScope&) = delete;

private:
    QFUndoManager* _manager = nullptr;
};

QFUndoManager* undoManagerOf(const std::vector<TRMelodyNote*>& notes)
{
    // The first note's manager stands for the whole list; an empty list gives none, and the scope
    // then does nothing.
    return notes.empty() ? nullptr : notes.front()->getUndoManager();
}

void placeNote(TRMelodyNote* note, int32_t quanta, TRTimeTrack* timeTrack, bool source)
{
    // The reps are invalidated after every move so that anything derived from the old position is
    // rebuilt.
    note->setScorePosition(quanta, true, timeTrack, source);
    note->invalidateReps(2);
}

int32_t nonNegativeModulo(int32_t value, int32_t modulus)
{
    // C++ % keeps the sign of the dividend, so -4 % 3 is -1; adding the modulus gives 2.
    const int32_t rest = value % modulus;
    return rest < 0 ? rest + modulus : rest;
}

} // namespace

// Grid levels

int32_t TRSourceWave::getGridLevelForPosition(int32_t position)
{
    // Finds the coarsest level that divides the position. Multiples of 3 start at 3072 and others
    // at 2048, halving each time. For 4608 the level goes 3072, then 1536, which divides it. For
    // 1000 it goes 2048, 1024, …, 8. Position 0 gives 3072.
    int32_t level = position % 3 == 0 ? 3072 : 2048;
    while (level > 1 && position % level != 0)
        level /= 2;
    return level;
}

int32_t TRSourceWave::getTripletAdjustedLevel(int32_t grid, int32_t level)
{
    // On a straight grid, a triplet level finer than the grid becomes its straight two-thirds:
    // grid 1024 with level 768 gives 512. A grid of 0 (free mode) leaves the level alone.
    if (grid != 0 && level < grid && grid % 3 != 0 && level % 3 == 0)
        return 2 * level / 3;
    return level;
}

// With a grid, the next level jumps to the grid when the grid is two-thirds or one-third of the
// level. Level 1536 with grid 1024 gives 1024, and with grid 512 gives 512. Otherwise the level
// halves, down to at least 1.
int32_t TRSourceWave::getNextFinerLevel(TRBarTimeDefinition* definition, int32_t level, int32_t grid)
{
    if (grid != 0) {
        if (grid == 2 * level / 3 || grid == level / 3)
            return grid;
        return std::max(level / 2, 1);
    }
    // Free mode without a bar definition returns the level unchanged. refinedBelow and the
    // step-back loop treat that as "no finer level".
    if (!definition)
        return level;
    return definition->getSubquantaForQuanta(level);
}

// Finding positions

void TRSourceWave::findScoreNotePositions(QFList* notes, QFList* selection, TRTimeTrack* timeTrack, int32_t grid, bool source, bool undo)
{
    // Only notes of the notes list that are also in the selection are placed, in the order of the
    // notes list. A null selection places nothing.
    const std::vector<TRMelodyNote*> all = melodyNotesOf(notes);
    QFScopedRelease<QFList> toPlace(QFNew<QFList>());
    for (TRMelodyNote* note : all) {
        if (selection && selection->containsObjectIdenticalTo(note))
            toPlace->addObject(note);
    }
    // A negative grid means the default quarter grid, and zero means free mode.
    if (grid < 0)
        grid = kDefaultGrid;
    if (grid == 0)
        _findScoreNotePositionsInFreeMode(notes, toPlace.get(), timeTrack, grid, source, undo);
    else
        findScoreNotePositionsInQuantizeMode(notes, toPlace.get(), timeTrack, grid, source, undo);
}

// Walks forward from the first selected note and gives each sounding note a grid point. The level
// is bounded by the note's own level, its widened span to the next note, and the preceding note's
// level. A note that lands at or before its predecessor tightens the limit and restarts the walk
// there. The walk may run past the last selected note until the following notes are in order.
// Silence notes around the placed ones come last.
void TRSourceWave::_findScoreNotePositionsInFreeMode(QFList* notes, QFList* notesToPlace, TRTimeTrack* timeTrack, int32_t grid,
                                                     bool source, bool undo)
{
    const std::vector<TRMelodyNote*> all = melodyNotesOf(notes);
    const std::vector<TRMelodyNote*> placed = melodyNotesOf(notesToPlace);
    // Nothing happens without notes, a selection or a time track, or when the selection's first or
    // last note is not in the list.
    if (all.empty() || placed.empty() || !timeTrack)
        return;
    std::unordered_map<TRMelodyNote*, int32_t> indexOf;
    for (size_t i = 0; i < all.size(); i++)
        indexOf.emplace(all[i], static_cast<int32_t>(i));
    const auto first = indexOf.find(placed.front());
    const auto last = indexOf.find(placed.back());
    if (first == indexOf.end() || last == indexOf.end())
        return;
    const int32_t firstIndex = first->second;
    const int32_t lastIndex = last->second;
    const int32_t count = static_cast<int32_t>(all.size());
    TRScorePositionUndoScope undoScope(undoManagerOf(all), undo);

    auto ownLevel = [&](TRMelodyNote* note, TRBarTimeDefinition* definition) {
        // In source mode the note's bar gives its beat-group size. Otherwise the level comes from
        // the note's original score position.
        const int32_t level = source ? definition->getBeatGroupQuanta() : getGridLevelForPosition(note->getOrigScorePositionQuanta());
        return getTripletAdjustedLevel(grid, level);
    };
    auto previousSounding = [&](int32_t index) {
        for (int32_t i = index - 1; i >= 0; i--) {
            if (!all[i]->isSilenceOrNoise())
                return i;
        }
        return -1;
    };
    auto nextSounding = [&](int32_t index) {
        for (int32_t i = index + 1; i < count; i++) {
            if (!all[i]->isSilenceOrNoise())
                return i;
        }
        return -1;
    };

    int32_t limit = kUnlimitedLevel;
    // A sounding note just before the selection is not moved, but its level still bounds the first
    // placed note.
    if (firstIndex > 0 && !all[firstIndex - 1]->isSilenceOrNoise()) {
        TRMelodyNote* before = all[firstIndex - 1];
        const double time = before->getTimeHandleAnchorOrStart(source);
        TRBarTimeDefinition* definition = timeTrack->getBarDefinitionAtTime(time);
        const int32_t span = widenedSpan(before, source, definition->getTempo() / 60.0);
        limit = refinedBelow(definition, ownLevel(before, definition), grid, span);
    }

    // Each note steps back at most once per level, so the walk ends.
    std::set<std::pair<int32_t, int32_t>> stepBacks;
    // Index of the note whose collision caused the latest step-back. Notes re-placed before it
    // keep the finer limit. From that note on, each note's own level again becomes the limit for
    // the next one.
    int32_t stepBackCause = -1;
    // The lowest and highest indexes placed, widened later to choose the notes for the silence
    // pass.
    int32_t lowest = firstIndex;
    int32_t highest = firstIndex;
    for (int32_t i = firstIndex; i < count; i++) {
        TRMelodyNote* note = all[i];
        if (isPassedOver(note, source))
            continue;
        const double time = note->getTimeHandleAnchorOrStart(source);
        TRBarTimeDefinition* definition = timeTrack->getBarDefinitionAtTime(time);
        const double beatsPerSecond = definition->getTempo() / 60.0;
        int32_t span = widenedSpan(note, source, beatsPerSecond);
        if (grid != 0)
            span = std::min(span, grid);
        const int32_t own = refinedBelow(definition, ownLevel(note, definition), grid, span);
        // The preceding note's level sets `limit`, which is read before it is overwritten for the
        // next note.
        int32_t used = refinedBelow(definition, own, grid, limit);
        if (stepBackCause < 0 || i >= stepBackCause)
            limit = own;

        double gridTime = time;
        int32_t position = timeTrack->getQuantaForTime(time, used, &gridTime);
        // A coarse triplet-divisible level whose grid point is far from the note drops to the next
        // finer level. Example: level 3072 with a finer level of 1536 switches when the note is
        // more than 0.66 × 1536 ≈ 1014 quanta from its grid point.
        if (used >= kCoarseStraightLevel && used % 3 == 0) {
            const int32_t finer = getNextFinerLevel(definition, used, grid);
            if (std::fabs(time - gridTime) * kQuantaPerQuarter * beatsPerSecond > kFinerLevelShare * finer) {
                used = finer;
                position = timeTrack->getQuantaForTime(time, used, &gridTime);
            }
        }
        placeNote(note, position, timeTrack, source);
        lowest = std::min(lowest, i);
        highest = std::max(highest, i);

        const int32_t previous = previousSounding(i);
        // Only sounding notes are compared, because silence notes get positions later. Each pair
        // of note and level can cause one step-back. Setting i to previous - 1 makes the loop's
        // increment restart at the previous sounding note. Once no finer level or pair is left,
        // the collision is only logged.
        if (previous >= 0 && all[previous]->getScorePosition(source) >= position) {
            if (used > 1 && stepBacks.emplace(i, used).second) {
                limit = getNextFinerLevel(definition, used, grid);
                stepBackCause = i;
                i = previous - 1;
                continue;
            }
            QFLog("Note %d: position error!", i);
        }
        // Past the selection, the walk stops when no sounding note follows or the next one already
        // lies at least half a level later. Otherwise that note is placed too.
        if (i >= lastIndex) {
            const int32_t next = nextSounding(i);
            if (next < 0 || all[next]->getScorePosition(source) >= position + used / 2)
                break;
        }
    }

    // A silence just before the placed notes and up to two notes after them are handed on, so the
    // silences next to the moved notes are placed again.
    if (lowest > 0 && all[lowest - 1]->isSilence())
        lowest--;
    highest = std::min(count - 1, highest + 2);
    QFScopedRelease<QFList> silences(QFNew<QFList>());
    for (int32_t i = lowest; i <= highest; i++)
        silences->addObject(all[i]);
    setSilentNoteQuanta(notes, silences.get(), timeTrack, source, undo);
}

// Each attempt first puts every note of the range on the 3-quanta grid. It then gives the sounding
// notes grid points from the coarsest level to the finest, one note per point. When this pushes
// past a sounding neighbour outside the range, the range grows to take in that neighbour and the
// attempt repeats. The range only grows within the list, so the loop ends.
void TRSourceWave::findScoreNotePositionsInQuantizeMode(QFList* notes, QFList* notesToPlace, TRTimeTrack* timeTrack, int32_t grid,
                                                        bool source, bool undo)
{
    const std::vector<TRMelodyNote*> all = melodyNotesOf(notes);
    std::vector<TRMelodyNote*> range = melodyNotesOf(notesToPlace);
    if (all.empty() || range.empty() || !timeTrack)
        return;
    // A grid of zero or less falls back to the quarter grid here as well.
    if (grid <= 0)
        grid = kDefaultGrid;
    std::unordered_map<TRMelodyNote*, int32_t> indexOf;
    for (size_t i = 0; i < all.size(); i++)
        indexOf.emplace(all[i], static_cast<int32_t>(i));
    const int32_t count = static_cast<int32_t>(all.size());
    TRScorePositionUndoScope undoScope(undoManagerOf(all), undo);
    auto timeOf = [&](TRMelodyNote* note) { return note->getTimeHandleAnchorOrStart(source); };

    // Every attempt's undo records stay: undone last first, they lead back to the positions the
    // notes had before the first attempt, which dropping an attempt's records would lose.
    std::vector<TRMelodyNote*> candidates;
    for (;;) {
        candidates.clear();
        for (TRMelodyNote* note : range) {
            if (!note->isSilenceOrNoise())
                candidates.push_back(note);
        }
        if (candidates.empty())
            break;
        for (TRMelodyNote* note : range)
            placeNote(note, timeTrack->getQuantaForTime(timeOf(note), kSilenceGrid, nullptr), timeTrack, source);

        // On a triplet grid a note towards the middle of a beat counts later, as swung.
        std::unordered_map<TRMelodyNote*, double> offsets;
        // Example with grid 1024: a note at quanta 1536 has 1536 mod 3072 = 1536 and phase 1536 /
        // 1536 - 1 = 0, so it gets the full offset. That offset is the time of 256 quanta (grid /
        // 4). A note at 0 has phase -1 and gets no offset. The offset is at most half the time to
        // the next sounding note.
        if (grid % 3 != 0) {
            for (TRMelodyNote* note : candidates) {
                const int32_t position = timeTrack->getQuantaForTime(timeOf(note), 1, nullptr);
                const double x = timeTrack->getTimeForQuanta(position);
                const int32_t shifted = quantaOf(static_cast<double>(position) + grid / 4);
                const double y = timeTrack->getTimeForQuanta(shifted);
                const double phase = nonNegativeModulo(position, 3 * grid) / (1.5 * grid) - 1.0;
                const double offset = (y - x) * (1.0 - std::fabs(phase));
                offsets[note] = std::min(offset, 0.5 * note->getDistanceToNextNonSilenceNote(source));
            }
        }

        std::set<int32_t> taken;
        // Levels halve from the grid, and a level from 3 to 5 jumps to 1. Grid 1536 runs 1536,
        // 768, …, 6, 3, 1. Grid 1024 runs 1024, …, 8, 4, 1. The loop also ends once every
        // candidate is placed.
        for (int32_t k = grid; k > 0 && !candidates.empty(); k = (k / 3 == 1) ? 1 : k / 2) {
            TRMelodyNote* lastNote = range.back();
            const double endTime = source ? lastNote->getEndInSourceWave() : lastNote->getTimeHandleEnd();
            // The grid point at the end of the range's last note is never given out, so no
            // sounding note is placed at that end.
            const int32_t endPosition = timeTrack->getQuantaForTimeFittingGrid(nullptr, true, endTime, k);
            std::vector<TRMelodyNote*> left;
            size_t i = 0;
            while (i < candidates.size()) {
                // The run of candidates that fall onto one grid point.
                double pointTime = 0.0;
                const double firstTime = timeOf(candidates[i]) + offsets[candidates[i]];
                // Candidates are in time order, so the notes that round to one grid point form a
                // consecutive run. Only the note of the run nearest the point can take it, and
                // only if the point is free. The rest wait for a finer level.
                const int32_t point = timeTrack->getQuantaForTimeFittingGrid(&pointTime, true, firstTime, k);
                size_t nearest = i;
                double nearestDistance = std::fabs(firstTime - pointTime);
                size_t j = i + 1;
                for (; j < candidates.size(); j++) {
                    const double time = timeOf(candidates[j]) + offsets[candidates[j]];
                    if (timeTrack->getQuantaForTimeFittingGrid(nullptr, true, time, k) != point)
                        break;
                    if (std::fabs(time - pointTime) < nearestDistance) {
                        nearest = j;
                        nearestDistance = std::fabs(time - pointTime);
                    }
                }
                const bool free = point != endPosition && !taken.contains(point);
                for (size_t m = i; m < j; m++) {
                    if (free && m == nearest) {
                        placeNote(candidates[m], point, timeTrack, source);
                        taken.insert(point);
                    } else {
                        left.push_back(candidates[m]);
                    }
                }
                i = j;
            }
            candidates = std::move(left);
        }

        // A neighbour outside the range that the placement overtook joins the range.
        bool grew = false;
        // firstSounding and lastSounding exist here, since an attempt without sounding candidates
        // has already left the loop.
        const int32_t firstIndex = indexOf[range.front()];
        const int32_t lastIndex = indexOf[range.back()];
        TRMelodyNote* firstSounding = nullptr;
        TRMelodyNote* lastSounding = nullptr;
        for (TRMelodyNote* note : range) {
            if (!note->isSilenceOrNoise()) {
                if (!firstSounding)
                    firstSounding = note;
                lastSounding = note;
            }
        }
        int32_t newFirst = firstIndex;
        int32_t newLast = lastIndex;
        // Only the nearest sounding note on each side is checked. If it now lies at or past the
        // range's outer sounding note, it and any silences in between join the range.
        for (int32_t b = firstIndex - 1; b >= 0; b--) {
            if (all[b]->isSilenceOrNoise())
                continue;
            if (all[b]->getScorePosition(source) >= firstSounding->getScorePosition(source))
                newFirst = b;
            break;
        }
        for (int32_t a = lastIndex + 1; a < count; a++) {
            if (all[a]->isSilenceOrNoise())
                continue;
            if (all[a]->getScorePosition(source) <= lastSounding->getScorePosition(source))
                newLast = a;
            break;
        }
        if (newFirst != firstIndex || newLast != lastIndex) {
            grew = true;
            range.insert(range.begin(), all.begin() + newFirst, all.begin() + firstIndex);
            range.insert(range.end(), all.begin() + lastIndex + 1, all.begin() + newLast + 1);
        }
        if (!grew)
            break;
    }

    // Notes that got no grid point even at level 1 are logged by their index in the list.
    if (!candidates.empty()) {
        QFLog("TRSourceWave::findScoreNotePositionsInQuantizeMode : Note beat assignment for was not successful! Unassigned notes:");
        for (TRMelodyNote* note : candidates)
            QFLog("   %d", indexOf[note]);
    }
    QFScopedRelease<QFList> placed(QFNew<QFList>());
    for (TRMelodyNote* note : range)
        placed->addObject(note);
    // Every silence or noise note of the final range is then placed between its neighbours.
    setSilentNoteQuanta(notes, placed.get(), timeTrack, source, undo);
}

// Only silence and noise notes in the list are moved. Between two sounding notes a silence gets
// the share of their quanta that its start has of their time gap. With only one neighbour it keeps
// its time distance from that neighbour. Every result is moved to a multiple of 3.
void TRSourceWave::setSilentNoteQuanta(QFList* notes, QFList* notesToPlace, TRTimeTrack* timeTrack, bool source, bool undo)
{
    if (!timeTrack)
        return;
    const std::vector<TRMelodyNote*> silences = melodyNotesOf(notesToPlace);
    TRScorePositionUndoScope undoScope(undoManagerOf(silences), undo);
    auto timeOf = [&](TRMelodyNote* note) { return note->getTimeHandleAnchorOrStart(source); };
    for (TRMelodyNote* note : silences) {
        if (!note->isSilenceOrNoise())
            continue;
        TRMelodyNote* previous = note->getPreviousNonSilenceNoteIn(source);
        TRMelodyNote* next = note->getNextNonSilenceNoteIn(source);
        const double start = source ? note->getStartInSourceWave() : note->getTimeHandleStart();
        int32_t position = 0;
        if (previous && next) {
            const int32_t from = previous->getScorePosition(source);
            const int32_t to = next->getScorePosition(source);
            const double span = timeOf(next) - timeOf(previous);
            const double share = span != 0.0 ? (start - timeOf(previous)) / span : 0.0;
            // Example: neighbours at 0 and 3072 quanta, at 1.0 s and 2.0 s. A silence starting at
            // 1.25 s has share 0.25 and gets position 768.
            position = quantaOf(from + std::trunc(share * (static_cast<double>(to) - from) + 0.5));
            // The position stays at least 3 quanta from each neighbour. When the neighbours are
            // fewer than 6 quanta apart, the outer max wins and the position becomes from + 3.
            position = std::max(std::min(position, quantaOf(static_cast<double>(to) - 3)), quantaOf(static_cast<double>(from) + 3));
        } else if (previous) {
            auto* before = dynamic_cast<TRMelodyNote*>(note->getPreviousNoteIn(source));
            // The silence is put where the note before it ends, that is that note's score time
            // plus its span. With no note before it, its own time is used.
            const double time = before ? timeTrack->getTimeForQuanta(before->getScorePosition(source))
                    + before->getTimeHandleSourceSpanOrLength(source)
                                       : timeOf(note);
            position = timeTrack->getQuantaForTime(time, 1, nullptr);
        } else if (next) {
            // The silence keeps the same time distance before the next note's score time that it
            // has from that note in real time.
            const double time = timeTrack->getTimeForQuanta(next->getScorePosition(source)) - (timeOf(next) - timeOf(note));
            position = timeTrack->getQuantaForTime(time, 1, nullptr);
        } else {
            position = timeTrack->getQuantaForTime(timeOf(note), 1, nullptr);
        }
        // Position 769 (rest 1) moves to 768 and 770 (rest 2) moves to 771. The INT32_MAX test
        // keeps the step up from overflowing.
        const int32_t rest = nonNegativeModulo(position, 3);
        if (rest == 1)
            position -= 1;
        else if (rest == 2 && position < std::numeric_limits<int32_t>::max())
            position += 1;
        placeNote(note, position, timeTrack, source);
    }

    // Only reports notes out of order and changes nothing. In source mode it checks the wave's own
    // notes rather than the given list.
    const std::vector<TRMelodyNote*> ordered = melodyNotesOf(source ? _notes : notes);
    for (size_t i = 1; i < ordered.size(); i++) {
        const int32_t before = ordered[i - 1]->getScorePosition(source);
        const int32_t after = ordered[i]->getScorePosition(source);
        if (before >= after) {
            QFLog("TRSourceWave::setSilentNoteQuanta: NOTES AT SAME POS!");
            QFLog("    %d :   %d       %d :   %d ", static_cast<int32_t>(i - 1), before, static_cast<int32_t>(i), after);
        }
    }
}

void TRSourceWave::updateScorePositions(QFList* notes, QFList* referenceNotes)
{
    // A non-empty reference list chooses the notes to place; otherwise every note is placed. The
    // detection eighth grid is used in source mode with undo.
    QFList* selection = referenceNotes && referenceNotes->getCount() > 0 ? referenceNotes : notes;
    findScoreNotePositions(notes, selection, _timeTrack, kDetectionGrid, true, true);
}

void TRSourceWave::updateScorePositionsWithTimeTrack(TRTimeTrack* timeTrack, QFList* referenceNotes, QFList* notes, int32_t grid,
                                                     bool undo)
{
    QFList* selection = referenceNotes && referenceNotes->getCount() > 0 ? referenceNotes : notes;
    // Without a time track the wave's own track is used.
    findScoreNotePositions(notes, selection, timeTrack ? timeTrack : _timeTrack, grid, true, undo);
}

// Time handles and coverage

int32_t TRSourceWave::setNoteTimeHandles(QFList* notes, double forwardRatio, double backwardRatio, double forwardLimit,
                                         double backwardLimit)
{
    // Chains the notes' handles: each one starts where the previous ended (the first at its own
    // anchor) and ends at the next note's anchor in the segment, or at its own end. Example: a
    // length of 1.0 s with ratios 0.3/0.2 and limits 0.2/0.1 puts the forward point at start + 0.2
    // and the backward point at end - 0.1. Returns the number of melody notes.
    const std::vector<TRMelodyNote*> all = melodyNotesOf(notes);
    if (all.empty())
        return 0;
    double start = all.front()->getTimeAnchorInSourceWave();
    for (TRMelodyNote* note : all) {
        auto* next = dynamic_cast<TRMelodyNote*>(note->getNextNoteInSegment());
        const double end = next ? next->getTimeAnchorInSourceWave() : note->getEndInSourceWave();
        const double length = end - start;
        const double forward = start + std::min(forwardLimit, length * forwardRatio);
        const double backward = end - std::min(backwardLimit, length * backwardRatio);
        note->getTimeHandle()->getBezierSegment()->setPoints(start, start, forward, forward, backward, backward, end, end);
        note->setTimeHandleControls(static_cast<float>(forwardRatio), static_cast<float>(backwardRatio),
                                    static_cast<float>(forwardLimit * kArmDiagonal), static_cast<float>(backwardLimit * kArmDiagonal));
        start = end;
    }
    return static_cast<int32_t>(all.size());
}

bool TRSourceWave::wantsWholeFileCoverage()
{
    // Coverage is wanted when there are notes and either margins are off or the silence-note limit
    // is effectively zero.
    return _notes->getCount() > 0
        && (_detectParameters->shouldSetMargins() == TRDetectSoundfileParameters::kNo || _detectParameters->getSilenceNoteLimit() < 1e-6f);
}

// A gap of more than 0.2 s before the first note or after the last becomes a silence note copied
// from that note. A smaller gap is closed by stretching the edge note itself. Example: in a 10 s
// file a last note ending at 9.9 s is stretched to 10 s, while one ending at 9.5 s gets a silence
// from 9.5 s to 10 s.
void TRSourceWave::coverWholeFileWithNotes()
{
    if (_notes->getCount() == 0)
        return;
    auto* first = static_cast<TRMelodyNote*>(_notes->getFirstObject());
    const double firstStart = first->getStartInSourceWave();
    if (firstStart > kCoverageMargin) {
        QFScopedRelease<TRMelodyNote> silence(static_cast<TRMelodyNote*>(first->copy()));
        silence->initStartInSourceWave(0.0);
        silence->_setEndInSourceWave(firstStart);
        _notes->insertObjectAtIndex(silence.get(), 0);
        silence->setSourceWave(this);
        silence->_setNoteType(TRMelodyNote::kSilenceNote);
    } else {
        first->initStartInSourceWave(0.0);
        first->updateTimeAnchor();
    }
    auto* last = static_cast<TRMelodyNote*>(_notes->getLastObject());
    const double lastEnd = last->getEndInSourceWave();
    if (lastEnd < _duration - kCoverageMargin) {
        QFScopedRelease<TRMelodyNote> silence(static_cast<TRMelodyNote*>(last->copy()));
        silence->initStartInSourceWave(lastEnd);
        addNote(silence.get());
        silence->_setNoteType(TRMelodyNote::kSilenceNote);
        last = silence.get();
    }
    last->_setEndInSourceWave(_duration);
}
