// Edits of a segment's played timing: shifting it, restoring the source timing of notes and
// rescaling notes onto a target time, placing the segment's notes in a melody at a play time.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRBezierTimeModifier.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Shifts smaller in magnitude than this leave shiftPlayTime without effect.
constexpr double kSmallestShift = 0.00001;
// A following note keeps at least this share of its source span when notes are restored.
constexpr double kFollowingNoteShare = 0.3;

TRMelodyNote* timingNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

} // namespace

// Every caller that moves handles calls this first and _finishHandleMoves after the moves.
// _enterMelody only releases, leaving the finish to placeInMelody and
// placeInMelodyAtScorePosition.
void TRWaveSegment::_releaseHandleChecks()
{
    // Many handles move at once: each is checked once all have moved, not at every step.
    for (int32_t i = 0; i < _notes->getCount(); i++)
        timingNoteAt(_notes, i)->getTimeHandle()->getBezierSegment()->setMoveCheckingEnabled(false);
}

// Every note's handle is checked, not only the moved ones, while the time tables are marked from
// the moved notes alone.
void TRWaveSegment::_finishHandleMoves(QFList* moved)
{
    for (int32_t i = 0; i < _notes->getCount(); i++)
        timingNoteAt(_notes, i)->checkTimeHandle(true);
    _markTimeTables(moved);
}

void TRWaveSegment::shiftPlayTime(int32_t /*grid*/, double shift)
{
    // The score positions stay as they are; the grid names how they would be found again.
    const int32_t count = _notes->getCount();
    // Nothing moves outside a melody, without notes, or for a non-finite or tiny shift.
    if (!_melody || count == 0 || !std::isfinite(shift) || std::fabs(shift) < kSmallestShift)
        return;
    _releaseHandleChecks();
    for (int32_t i = 0; i < count; i++)
        timingNoteAt(_notes, i)->moveTimeHandleStartBy(shift);
    // Moving every start and the last note's end by the same amount moves the segment as a whole
    // by shift.
    timingNoteAt(_notes, count - 1)->moveTimeHandleEndBy(shift);
    _finishHandleMoves(_notes);
}

void TRWaveSegment::restoreSourceTiming(QFList* notes)
{
    QFList* own = getNotesInSegment(notes);
    const int32_t count = own->getCount();
    if (count == 0)
        return;
    TRMelodyNote* first = timingNoteAt(own, 0);
    TRMelodyNote* last = timingNoteAt(own, count - 1);
    // offset keeps the first note where it plays now. Each start goes to its source anchor plus
    // offset, so the source spacing comes back, and the end follows the last note's source end.
    const double offset = first->getTimeHandleStart() - first->getTimeAnchorInSourceWave();
    const double end = last->getTimeHandleEndSourceTime() + offset;
    if (!std::isfinite(end))
        return;
    // The restore is refused if the next note in the segment would keep less than 30% of its
    // source span, for example with its end at 5.0, the new end at 4.8 and a span of 1.0. With no
    // such note, it is refused if the next note starts before the new end.
    if (auto* following = dynamic_cast<TRMelodyNote*>(last->getNextNoteInSegment())) {
        if (following->getTimeHandleEnd() - end < kFollowingNoteShare * following->getTimeHandleSourceSpan())
            return;
    } else if (TRNote* following = last->getNextNote()) {
        if (following->getStartTime() < end)
            return;
    }
    _releaseHandleChecks();
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = timingNoteAt(own, i);
        note->moveTimeHandleStartToTime(note->getTimeAnchorInSourceWave() + offset);
    }
    last->moveTimeHandleEndTo(end);
    _finishHandleMoves(own);
}

void TRWaveSegment::rescaleNoteTiming(QFList* notes, double target)
{
    QFList* own = getNotesInSegment(notes);
    int32_t from = 0;
    int32_t to = own->getCount() - 1;
    // Silence or noise at either end is left out; if nothing else remains, or the target is not
    // finite, nothing moves.
    while (from <= to && timingNoteAt(own, from)->isSilenceOrNoise())
        from++;
    while (to >= from && timingNoteAt(own, to)->isSilenceOrNoise())
        to--;
    if (from > to || !std::isfinite(target))
        return;
    TRMelodyNote* first = timingNoteAt(own, from);
    TRMelodyNote* last = timingNoteAt(own, to);
    // The range widens by one neighbour in the segment on each side unless that neighbour is
    // silence; noise neighbours are taken.
    if (auto* previous = dynamic_cast<TRMelodyNote*>(first->getPreviousNoteInSegment()); previous && !previous->isSilence())
        first = previous;
    if (auto* next = dynamic_cast<TRMelodyNote*>(last->getNextNoteInSegment()); next && !next->isSilence())
        last = next;
    const double anchorStart = first->getTimeAnchorInSourceWave();
    const double anchorSpan = last->getTimeAnchorInSourceWave() - anchorStart;
    // A scale needs two distinct notes with rising anchors.
    if (first == last || !(anchorSpan > 0.0))
        return;
    const double playStart = first->getTimeHandleStart();
    const double scale = (target - playStart) / anchorSpan;
    const int32_t firstIndex = _notes->getIndexOfObjectIdenticalTo(first);
    const int32_t lastIndex = _notes->getIndexOfObjectIdenticalTo(last);
    QFList* moved = QFAutorelease(QFNew<QFList>());
    _releaseHandleChecks();
    double lastShift = 0.0;
    for (int32_t i = firstIndex; i <= lastIndex; i++) {
        TRMelodyNote* note = timingNoteAt(_notes, i);
        // Starts are placed in proportion to the anchors. Anchors 0, 1 and 2, play start 10 and
        // target 14 give scale 2 and starts 10, 12 and 14, so the first note stays and the last
        // lands on target.
        const double start = playStart + (note->getTimeAnchorInSourceWave() - anchorStart) * scale;
        lastShift = start - note->getTimeHandleStart();
        note->moveTimeHandleStartToTime(start);
        moved->addObject(note);
    }
    // The last note's end moves by the same amount as its own start.
    last->moveTimeHandleEndBy(lastShift);
    _finishHandleMoves(moved);
}

bool TRWaveSegment::_enterMelody(TRMelody* melody, TRMelodyNote* afterNote)
{
    // The melody is set even when false is answered for want of notes.
    _setMelody(melody);
    const int32_t count = _notes->getCount();
    if (!_melody || count == 0)
        return false;
    updateStereoFlag();
    QFList* melodyNotes = _melody->getMelodyNotes();
    TRMelodyNote* previous = afterNote;
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = timingNoteAt(_notes, i);
        // The first note goes right after afterNote, or to index 0 without one, and each later
        // note goes right after the one before. A previous note not found in the melody gives
        // index 0 and inserts nothing.
        const int32_t index = previous ? melodyNotes->getIndexOfObjectIdenticalTo(previous) + 1 : 0;
        if (index > 0 || !previous)
            _melody->_insertMelodyNoteAtIndex(note, index);
        previous = note;
    }
    // The melody's segment list is rebuilt from its notes before this segment joins the track's
    // play chain.
    _melody->_setAllWaveSegments(_melody->getWaveSegmentsOfNotes());
    if (TRTrack* track = _melody->getTrack())
        track->_addWaveSegmentToPlayChain(this);
    // Handle checks stay released on return, so the caller must finish the moves.
    _releaseHandleChecks();
    return true;
}

void TRWaveSegment::placeInMelody(TRMelody* melody, TRMelodyNote* afterNote, double time)
{
    if (!_enterMelody(melody, afterNote))
        return;
    const int32_t count = _notes->getCount();
    // The modifier is built from the notes before they move. It is marked invalid at the end so
    // that the next time table computation rebuilds it from the moved notes.
    _timeModifier->buildFromNotes(_notes);
    const double shift = time - timingNoteAt(_notes, 0)->getTimeHandleStart();
    // A non-finite shift moves nothing, but the handles are still checked and the tables marked.
    if (std::isfinite(shift)) {
        for (int32_t i = 0; i < count; i++)
            timingNoteAt(_notes, i)->moveTimeHandleStartBy(shift);
        timingNoteAt(_notes, count - 1)->moveTimeHandleEndBy(shift);
    }
    _finishHandleMoves(_notes);
    _timeModifier->attachToWaveSegment(this);
    _timeModifierValid = false;
}

void TRWaveSegment::placeInMelodyAtScorePosition(TRMelody* melody, TRMelodyNote* afterNote, int32_t quanta)
{
    if (!_enterMelody(melody, afterNote))
        return;
    // The notes keep their distances in the score; the first lands on `quanta`.
    const int32_t firstPosition = timingNoteAt(_notes, 0)->getScorePosition(false);
    for (int32_t i = 0; i < _notes->getCount(); i++) {
        TRMelodyNote* note = timingNoteAt(_notes, i);
        // Computed in 64 bits and clamped so a large quanta cannot overflow. Positions 100 and 140
        // placed at 500 become 500 and 540.
        const int64_t position = int64_t { note->getScorePosition(false) } - firstPosition + quanta;
        note->placeAtScorePosition(static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX)), 1.0);
    }
    _finishHandleMoves(_notes);
}
