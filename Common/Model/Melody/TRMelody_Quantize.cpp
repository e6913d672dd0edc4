// Quantizing notes (with or without a master melody's feel), making a quantization the notes'
// own, shifting score positions, beat moves that carry silences along, aligning a melody to
// the bars, and stretching or reducing the note values by two or three.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Melody/TRMelody_TimeEditsSupport.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace TRTimeEdits;

namespace {

// 12288 quanta make a whole note, so a grid of 16 divisions in quantizeNotesToGrid is 12288 / 16 =
// 768 quanta.
constexpr int32_t kQuantaPerWhole = 12288;
// A quarter note, 12288 / 4; alignScorePositionsToTimeTrack passes it when asking a bar definition
// for its quanta.
constexpr int32_t kQuantaPerQuarter = 3072;

/** The position plus the delta, false when it leaves the range of quanta. */
bool shiftedPosition(int64_t position, int64_t delta, int32_t* result)
{
    // Added in 64 bits so the range test cannot overflow itself: INT32_MAX plus 1 is refused, and
    // callers then leave that note where it is.
    const int64_t shifted = position + delta;
    if (shifted < INT32_MIN || shifted > INT32_MAX)
        return false;
    *result = static_cast<int32_t>(shifted);
    return true;
}

/** Adds 0.5 and truncates towards zero. */
int64_t roundHalfUpTruncating(double value)
{
    // 2.5 becomes 3 and 2.4 becomes 2; the result is clamped into the int32 range before the cast,
    // so a huge share cannot overflow it.
    const double rounded = std::trunc(value + 0.5);
    return static_cast<int64_t>(std::clamp(rounded, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

bool allHandlesValid(QFList* notes)
{
    bool valid = true;
    for (int32_t i = 0; i < notes->getCount(); i++)
        valid = noteAt(notes, i)->getTimeHandle()->isValid() && valid;
    return valid;
}

/** The melody's notes that are in the list, in melody order; autoreleased. */
QFList* notesInMelodyOrder(QFList* melodyNotes, QFList* notes)
{
    // Notes of the list that the melody does not contain are dropped, and the result follows
    // melody order rather than list order.
    QFList* taken = QFList::createWithObjects();
    for (int32_t i = 0; i < melodyNotes->getCount(); i++) {
        if (notes->containsObjectIdenticalTo(melodyNotes->getObjectAtIndex(i)))
            taken->addObject(melodyNotes->getObjectAtIndex(i));
    }
    return taken;
}

void takeCurrentPositionsAsOwn(QFList* notes)
{
    // Each note's position is set to its own current position with the flag true; callers run this
    // after quantizing, so the quantized positions are the ones taken.
    for (int32_t i = notes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = noteAt(notes, i);
        note->setCurrentScorePosition(note->getCurrentScorePositionQuanta(), true);
    }
}

} // namespace

// Quantizing

bool TRMelody::_quantize(QFList* notes, TRMelody* master, double ratio, bool addToOwnRatio)
{
    if (!notes || notes->getCount() == 0 || !std::isfinite(ratio))
        return false;
    // A list of its own, because notes moved by resolving segment overlaps are added to it below.
    QFList* placed = QFList::createWithList(notes);
    double oldStart = 0.0;
    double oldEnd = 0.0;
    // The end comes first in this call; the old range is announced only once the edit succeeds.
    getNotesTimeRange(&oldEnd, &oldStart);
    // Saved before any change so that an invalid handle below can restore every note.
    saveAllNoteTimeStates();
    return guardedTimeEdit(this, [&] {
        if (master) {
            // Each note takes the master's offset at its current score position; without a master
            // every offset goes back to 0, which drops the feel of an earlier master.
            for (int32_t i = 0; i < placed->getCount(); i++) {
                TRMelodyNote* note = noteAt(placed, i);
                note->_setOffsetSetByQuantizeMaster(master->getQuantizeMasterOffset(note->getCurrentScorePositionQuanta()));
            }
        } else {
            for (int32_t i = placed->getCount() - 1; i >= 0; i--)
                noteAt(placed, i)->_setOffsetSetByQuantizeMaster(0.0);
        }
        setMoveChecking(placed, false);
        for (int32_t i = placed->getCount() - 1; i >= 0; i--) {
            TRMelodyNote* note = noteAt(placed, i);
            // With addToOwnRatio the ratio is added to the note's own, so 0.8 plus 0.5 gives 1.3,
            // kept at 1.0; otherwise the ratio replaces it.
            note->_setQuantizeRatio(std::clamp(addToOwnRatio ? note->getQuantizeRatio() + ratio : ratio, 0.0, 1.0));
            note->placeAtScorePosition(note->getCurrentScorePositionQuanta(), 1.0);
        }
        // If any placed handle is invalid, all melody notes, not only the placed ones, go back to
        // their saved states and nothing is marked changed.
        if (!allHandlesValid(placed)) {
            restoreNoteTimeStates(_melodyNotes);
            return false;
        }
        // Marked for the segments only at first; overlaps are then resolved against the new times,
        // and the notes that moved are marked along with the rest, with display updates unless
        // these are suspended.
        markNotesChanged(placed, kNoteTimeKind, kTellSegments);
        invalidateLeafReps();
        placed->addObjectsFromListIfAbsent(resolveSegmentOverlaps());
        markNotesChanged(placed, kNoteTimeKind, _displayUpdatesSuspended ? kTellSegments : kBothOptions);
        _announceTimeRangeChange(oldStart, oldEnd);
        return true;
    });
}

bool TRMelody::quantizeNotes(QFList* notes, TRMelody* master, double ratio)
{
    return _quantize(notes, master, ratio, false);
}

bool TRMelody::changeQuantizeRatioOfSelectedNotes(TRMelody* master, double percent)
{
    // percent is in hundredths, so 25 adds 0.25 to each selected note's own ratio; passing this
    // melody as master counts as no master.
    return _quantize(QFList::createWithList(getSelectedNotes(false)), master == this ? nullptr : master, percent / 100.0, true);
}

void TRMelody::applyQuantizeToSelectedNotes(TRMelody* master)
{
    QFList* selected = QFList::createWithList(getSelectedNotes(false));
    quantizeNotes(selected, master, 1.0);
    takeCurrentPositionsAsOwn(selected);
}

void TRMelody::quantizeNotesToGrid(QFList* notes, double ratio, int32_t divisionsPerWhole)
{
    // A negative division count does nothing; zero skips the score position search and quantizes
    // the notes where they stand.
    if (!notes || notes->getCount() == 0 || divisionsPerWhole < 0)
        return;
    QFList* taken = notesInMelodyOrder(_melodyNotes, notes);
    if (taken->getCount() == 0)
        return;
    if (divisionsPerWhole != 0) {
        // 16 divisions give 768 quanta; more than 12288 divisions would give 0, which is raised to
        // 1.
        const int32_t grid = std::max(1, kQuantaPerWhole / divisionsPerWhole);
        TRTimeTrack* timeTrack = getTimeTrack();
        TRWaveSegment* segment = noteAt(taken, 0)->getWaveSegment();
        TRSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
        if (timeTrack && wave)
            wave->findScoreNotePositionsInQuantizeMode(_melodyNotes, taken, timeTrack, grid, false, true);
    }
    // The arrangement names no quantize master track yet, so the notes are quantized on their own.
    quantizeNotes(taken, nullptr, ratio);
    takeCurrentPositionsAsOwn(taken);
}

// Score position shifts

void TRMelody::shiftScorePositions(int32_t quanta)
{
    // A note whose shifted position would leave the int32 range keeps its position while the
    // others move.
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = noteAt(_melodyNotes, i);
        int32_t position = 0;
        if (shiftedPosition(note->getCurrentScorePositionQuanta(), quanta, &position))
            note->setCurrentScorePosition(position, true);
    }
    markNotesChanged(QFList::createWithList(_melodyNotes), kNoteTimeKind, kBothOptions);
    postTimeRangeDidChange();
}

void TRMelody::placeNotesAtShiftedScorePositions(QFList* notes, int32_t quanta)
{
    if (!notes)
        return;
    setMoveChecking(notes, false);
    for (int32_t i = notes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = noteAt(notes, i);
        int32_t position = 0;
        if (shiftedPosition(note->getCurrentScorePositionQuanta(), quanta, &position))
            note->placeAtScorePosition(position, 1.0);
    }
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        noteAt(notes, i)->checkTimeHandle(true);
}

void TRMelody::shiftMelodyByQuanta(int32_t quanta)
{
    TRTimeTrack* timeTrack = getTimeTrack();
    if (_melodyNotes->getCount() == 0 || !timeTrack)
        return;
    int32_t shift = quanta;
    // A shift of 1 or -1 means a whole bar, measured at the first note's handle start and applied
    // with the opposite sign: 1 moves the melody a bar earlier, -1 a bar later.
    if (quanta == 1 || quanta == -1) {
        const int32_t bar = timeTrack->getQuantaPerBarAtTime(noteAt(_melodyNotes, 0)->getTimeHandleStart());
        shift = quanta == 1 ? -bar : bar;
    }
    placeNotesAtShiftedScorePositions(QFList::createWithList(_melodyNotes), shift);
    markNotesChanged(QFList::createWithList(_melodyNotes), kNoteTimeKind, kBothOptions);
    postTimeRangeDidChange();
}

// Beat moves

void TRMelody::_moveScorePositionWithSilences(TRMelodyNote* note, int32_t delta, TRTimeTrack* timeTrack, bool original)
{
    if (!note || _melodyNotes->getIndexOfObjectIdenticalTo(note) < 0)
        return;
    // original chooses between the original score position, source-wave anchor and segment
    // neighbours, and the current score position, handle start and melody neighbours.
    auto position = [original](TRMelodyNote* n) -> int64_t {
        return original ? n->getOrigScorePositionQuanta() : n->getCurrentScorePositionQuanta();
    };
    auto time = [original](TRMelodyNote* n) { return original ? n->getTimeAnchorInSourceWave() : n->getTimeHandleStart(); };
    auto before = [original](TRMelodyNote* n) { return original ? previousInSegment(n) : previousOf(n); };
    auto after = [original](TRMelodyNote* n) { return original ? nextInSegment(n) : nextOf(n); };
    auto move = [&](TRMelodyNote* n, int64_t by) {
        if (by < INT32_MIN || by > INT32_MAX)
            return false;
        return original ? n->moveOriginalScorePositionBy(static_cast<int32_t>(by), timeTrack)
                        : n->moveCurrentScorePositionBy(static_cast<int32_t>(by));
    };
    TRMelodyNote* q = before(note);
    TRMelodyNote* s = after(note);
    const bool silentBefore = isSilent(q);
    const bool silentAfter = isSilent(s);
    // r and t are the outer neighbours beyond a silent q or s, looked up only when that silence
    // exists.
    TRMelodyNote* r = silentBefore ? before(q) : nullptr;
    TRMelodyNote* t = silentAfter ? after(s) : nullptr;
    const int64_t newPosition = position(note) + delta;
    // A silence keeps its proportional place between its outer neighbour and the moved note;
    // an empty span gives the plain delta.
    int64_t beforeDelta = delta;
    // With times r 0, q 1 and note 4, share is 0.25; with r at position 0 and the note's new
    // position 800, q goes to 0 + 200, so beforeDelta is 200 minus q's current position.
    if (silentBefore && r && std::fabs(time(note) - time(r)) > kEmptySpan) {
        const double share = (time(q) - time(r)) / (time(note) - time(r));
        beforeDelta = position(r) + roundHalfUpTruncating(share * static_cast<double>(newPosition - position(r))) - position(q);
    }
    int64_t afterDelta = delta;
    if (silentAfter && t && std::fabs(time(t) - time(note)) > kEmptySpan) {
        const double share = (time(s) - time(note)) / (time(t) - time(note));
        afterDelta = newPosition + roundHalfUpTruncating(share * static_cast<double>(position(t) - newPosition)) - position(s);
    }
    // The silence on the side the note moves towards goes first, and if it refuses the move
    // nothing moves; the silence on the other side follows the note, and its result is not
    // checked.
    if (delta < 0) {
        if (silentBefore && !move(q, beforeDelta))
            return;
        move(note, delta);
        if (silentAfter)
            move(s, afterDelta);
    } else {
        if (silentAfter && !move(s, afterDelta))
            return;
        move(note, delta);
        if (silentBefore)
            move(q, beforeDelta);
    }
    // Marked in score order; the outer neighbour r is included, but t is not.
    QFList* changed = QFList::createWithObjects();
    if (silentBefore) {
        if (r)
            changed->addObject(r);
        changed->addObject(q);
    }
    changed->addObject(note);
    if (silentAfter)
        changed->addObject(s);
    markNotesChanged(changed, kNoteTimeKind, kBothOptions);
}

void TRMelody::moveOriginalScorePositionOfNote(TRMelodyNote* note, int32_t delta, TRTimeTrack* timeTrack)
{
    _moveScorePositionWithSilences(note, delta, timeTrack, true);
}

void TRMelody::moveCurrentScorePositionOfNote(TRMelodyNote* note, int32_t delta)
{
    _moveScorePositionWithSilences(note, delta, nullptr, false);
}

void TRMelody::correctNoteBeat(TRMelodyNote* note, double timeDelta)
{
    if (!note || !std::isfinite(timeDelta))
        return;
    double oldStart = 0.0;
    double oldEnd = 0.0;
    getNotesTimeRange(&oldEnd, &oldStart);
    // The anchor moves first, then the note is placed again at its unchanged score position with a
    // length factor of 1.
    note->moveTimeAnchorBy(timeDelta);
    note->placeAtScorePosition(note->getCurrentScorePositionQuanta(), 1.0);
    QFList* changed = QFList::createWithObjects();
    if (TRMelodyNote* previous = previousOf(note))
        changed->addObject(previous);
    changed->addObject(note);
    markNotesChanged(changed, kNoteTimeKind, kBothOptions);
    _announceTimeRangeChange(oldStart, oldEnd);
}

void TRMelody::alignScorePositionsToTimeTrack()
{
    TRTimeTrack* timeTrack = getTimeTrack();
    // Works only when there are notes, exactly one segment and a time track.
    if (_melodyNotes->getCount() == 0 || _allWaveSegments->getCount() != 1 || !timeTrack)
        return;
    TRMelodyNote* first = noteAt(_melodyNotes, 0);
    // Guards the division by the denominator below.
    if (first->getOrigSignatureDenom() <= 0)
        return;
    // The bar length comes from the first note's original signature: 3/4 gives 3 x 12288 / 4 =
    // 9216 quanta.
    const int64_t bar = static_cast<int64_t>(first->getOrigSignatureNum()) * kQuantaPerWhole / first->getOrigSignatureDenom();
    const int64_t origin = first->getOrigScorePositionQuanta();
    const int64_t inBar = first->getOrigQuantaPositionInBar();
    const double barTime = timeTrack->getNearestBarTime(first->getTimeHandleStart());
    TRBarTimeDefinition* definition = timeTrack->getBarDefinitionAtTime(barTime);
    if (!definition)
        return;
    const int64_t barQuanta = definition->getQuantaForTime(kQuantaPerQuarter, barTime);
    double oldStart = 0.0;
    double oldEnd = 0.0;
    getNotesTimeRange(&oldEnd, &oldStart);
    setMoveChecking(_melodyNotes, false);
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = noteAt(_melodyNotes, i);
        // Each note keeps its original offset from the first note, counted from the bar's quanta
        // plus the first note's place in its bar; when that place lies beyond half a bar the
        // melody moves a bar earlier, so in 4/4 an inBar of 9216 exceeds 6144 and 12288 is
        // subtracted.
        int64_t position = inBar + barQuanta + note->getOrigScorePositionQuanta() - origin;
        if (bar / 2 < inBar)
            position -= bar;
        if (position >= INT32_MIN && position <= INT32_MAX)
            note->placeWithOriginalTiming(static_cast<int32_t>(position));
    }
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--)
        noteAt(_melodyNotes, i)->checkTimeHandle(true);
    markNotesChanged(QFList::createWithList(_melodyNotes), kNoteTimeKind, kBothOptions);
    _announceTimeRangeChange(oldStart, oldEnd);
}

// Stretching or reducing note values

bool TRMelody::stretchOrReduceTime(QFString* actionName)
{
    if (_melodyNotes->getCount() == 0)
        return false;
    struct Scaling {
        const char* action;
        int64_t multiple;
        int64_t divisor;
        double lengthFactor;
    };
    static constexpr Scaling kScalings[] {
        { "TRStretchByTwoAction", 2, 1, 2.0 },
        { "TRReduceByTwoAction", 1, 2, 0.5 },
        { "TRStretchByThreeAction", 3, 1, 3.0 },
        { "TRReduceByThreeAction", 1, 3, 0.3333333333 },
    };
    const Scaling* scaling = nullptr;
    // An unknown or null name leaves scaling null, and then no note is placed.
    for (const Scaling& candidate : kScalings) {
        QFString* name = QFString::createWithCString(candidate.action);
        if (actionName && actionName->isEqual(name))
            scaling = &candidate;
    }
    // Every position scales around the first note's current position, so that note keeps its
    // position.
    const int64_t origin = noteAt(_melodyNotes, 0)->getCurrentScorePositionQuanta();
    double oldStart = 0.0;
    double oldEnd = 0.0;
    getNotesTimeRange(&oldEnd, &oldStart);
    saveNoteTimeStates(_melodyNotes);
    QFList* notes = QFList::createWithList(_melodyNotes);
    return guardedTimeEdit(this, [&] {
        setMoveChecking(notes, false);
        bool inRange = true;
        for (int32_t i = 0; scaling && inRange && i < notes->getCount(); i++) {
            TRMelodyNote* note = noteAt(notes, i);
            // Both forms are origin + (g - origin) x m / d, the division truncating towards zero.
            const int64_t offset = note->getCurrentScorePositionQuanta() - origin;
            // With origin 1000 and a note at 4072, stretching by three gives 1000 + 3072 x 3 =
            // 10216, and reducing by three gives 1000 + 1024 = 2024.
            const int64_t target = origin + offset * scaling->multiple / scaling->divisor;
            inRange = target >= INT32_MIN && target <= INT32_MAX;
            if (inRange)
                note->placeAtScorePosition(static_cast<int32_t>(target), scaling->lengthFactor);
        }
        // An out-of-range target stops the loop early and, like an invalid handle, turns move
        // checking back on and restores every note's saved state.
        if (!allHandlesValid(notes) || !inRange) {
            setMoveChecking(notes, true);
            restoreNoteTimeStates(_melodyNotes);
            return false;
        }
        markNotesChanged(notes, kNoteTimeKind, kBothOptions);
        _announceTimeRangeChange(oldStart, oldEnd);
        return true;
    });
}

// Score order

void TRMelody::reorderScorePositions(int32_t grid)
{
    // Each note that is not strictly after the note before it starts a new position search over
    // itself, that note and the one before that, when there is one.
    for (int32_t i = 1; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = noteAt(_melodyNotes, i);
        TRMelodyNote* previous = noteAt(_melodyNotes, i - 1);
        if (previous->getCurrentScorePositionQuanta() < note->getCurrentScorePositionQuanta())
            continue;
        QFList* around = QFList::createWithObjects();
        if (i >= 2)
            around->addObject(noteAt(_melodyNotes, i - 2));
        around->addObject(previous);
        around->addObject(note);
        findScorePositionsOfNotes(around, grid);
    }
}
