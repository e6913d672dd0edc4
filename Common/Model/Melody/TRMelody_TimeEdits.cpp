// Moving and stretching runs of notes in played time, the rubber-band drag and the move of a
// whole melody. Every move is a move of curve points that a curve may refuse; the edits save
// the time states first and put everything back on the first refusal.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody_TimeEditsSupport.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace TRTimeEdits;

namespace {

// Reps of notes whose start moved are told this bit.
constexpr int32_t kStartMovedBits = 2;

/** The notes as a new autoreleased list without the silence or noise notes at its end. */
QFList* withoutTrailingSilence(QFList* notes)
{
    // A null list gives an empty copy, so the callers return false before saving any state.
    // Example: notes [A, S1, S2], where both S are silence or noise, comes back as [A]. A list of
    // only silences comes back empty.
    QFList* list = notes ? QFList::createWithList(notes) : QFList::createWithObjects();
    while (list->getCount() > 0 && isSilent(static_cast<TRMelodyNote*>(list->getLastObject())))
        list->removeLastObject();
    return list;
}

/** The selection with its following silence, without a last silence or noise note that has a
 *  next note in its segment when more than one note is selected. */
QFList* selectionForMoves(TRMelody* melody)
{
    QFList* list = QFList::createWithList(melody->getSelectedNotes(true));
    // A single selected note is kept even when it is a silence. The trimming only happens in
    // multi-note selections.
    if (list->getCount() > 1) {
        auto* last = static_cast<TRMelodyNote*>(list->getLastObject());
        if (isSilent(last) && nextInSegment(last))
            list->removeLastObject();
    }
    return list;
}

// Skips null and notes already present, so neighbours touched by several runs are listed once.
// Notes before a run go to the front and notes after it go to the back.
void addOnce(QFList* list, TRMelodyNote* note, bool inFront)
{
    if (!note || list->containsObjectIdenticalTo(note))
        return;
    if (inFront)
        list->insertObjectAtIndex(note, 0);
    else
        list->addObject(note);
}

/** A silence or noise u without a next note in its segment moves its end by d, but not past
 *  the start of the note after it. */
void moveSilentEndUpTo(TRMelodyNote* u, double d)
{
    // Example: u ends at 2.0, the note after starts at 2.3 and d is 0.5. Since 2.5 > 2.3, the step
    // becomes 0.3 and u's end lands on 2.3. With no note after, the full d is used.
    double step = d;
    if (TRMelodyNote* after = nextOf(u); after && u->getTimeHandleEnd() + d > after->getTimeHandleStart())
        step = after->getTimeHandleStart() - u->getTimeHandleEnd();
    u->moveTimeHandleEndBy(step);
}

/** The later-move rule for the note before a run: a compressed note of another segment that
 *  ends close before the run follows, and a silence of the run's segment after a compressed
 *  note moves its start. Neither answer counts. */
void followBeforeRun(TRMelodyNote* c, TRMelodyNote* w, double wStart, double d, QFList* changed)
{
    if (!c)
        return;
    if (!sameSegment(c, w)) {
        // Example: c ends at 4.95 and the run starts at 5.0, a gap of 0.05 (below kNeighbourGap).
        // With d = 0.2, c's end goes to 5.15. The caller passes the run start from before the
        // move, so the gap is measured on the old layout.
        if (isCompressed(c) && wStart - c->getTimeHandleEnd() < kNeighbourGap) {
            c->moveTimeHandleEndBy(d);
            addOnce(changed, c, true);
        }
    } else if (isSilent(c) && isCompressed(previousOf(c))) {
        c->moveTimeHandleStartBy(d);
        addOnce(changed, c, true);
    }
}

} // namespace

// Moves each listed note's start point by dt. Only a note with no next note in its segment also
// moves its end. A refused move is ignored here, so callers that must know test positions or
// results themselves.
void TRMelody::moveNotesBy(QFList* notes, double dt)
{
    if (!notes)
        return;
    const int32_t count = notes->getCount();
    // Moving later goes last to first and end before start. Moving earlier (or by zero) goes first
    // to last and start before end. Either way each point moves away from the neighbour it is
    // heading toward before that neighbour moves.
    if (dt > 0.0) {
        for (int32_t i = count - 1; i >= 0; i--) {
            TRMelodyNote* note = noteAt(notes, i);
            if (!nextInSegment(note))
                note->moveTimeHandleEndBy(dt);
            moveStartPoint(note, dt);
        }
        return;
    }
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = noteAt(notes, i);
        moveStartPoint(note, dt);
        if (!nextInSegment(note))
            note->moveTimeHandleEndBy(dt);
    }
}

void TRMelody::_announceTimeRangeChange(double oldStart, double oldEnd)
{
    // Nothing is told when the notes' overall range matches the range saved before the edit.
    if (!hasNotesTimeRangeChanged(oldStart, oldEnd))
        return;
    // The arrangement check runs only when the melody sits on a track that has an arrangement. The
    // notice is posted in either case.
    if (TRArrangement* arrangement = _track ? _track->getArrangement() : nullptr)
        arrangement->checkSoundRangeAgainstNotes();
    postTimeRangeDidChange();
}

// Ends every successful note edit. The caller must have called saveAllNoteTimeStates before moving
// anything, because the loop below sorts notes by comparing them with that saved state.
QFList* TRMelody::_finishTimeMove(QFList* changed)
{
    markNotesChanged(changed, kNoteTimeKind, kTellSegments);
    invalidateLeafReps();
    // Overlaps between segments are resolved after the edited notes are marked. Any notes that
    // this step changes are marked too.
    markNotesChanged(resolveSegmentOverlaps(), kNoteTimeKind, kTellSegments);
    QFList* moved = QFList::createWithObjects();
    // All melody notes are scanned, not just the changed list, so neighbours pushed by curve rules
    // or overlap resolution are caught. A changed duration redraws reps and children with every
    // bit. A start-only shift sends just kStartMovedBits.
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = noteAt(_melodyNotes, i);
        if (note->durationDiffersFromSavedState()) {
            note->invalidateRepsAndChildren(WBDisplayRep::kAllBits);
            moved->addObject(note);
        } else if (note->startDiffersFromSavedState()) {
            note->invalidateReps(kStartMovedBits);
            moved->addObject(note);
        }
    }
    return moved;
}

// Moves by seconds

bool TRMelody::moveNotesInTime(QFList* notes, int32_t grid, double dt)
{
    QFList* list = withoutTrailingSilence(notes);
    // NaN or infinite dt is refused before any state is saved or any point moves.
    if (list->getCount() == 0 || !std::isfinite(dt))
        return false;
    double oldStart = 0.0;
    double oldEnd = 0.0;
    getNotesTimeRange(&oldEnd, &oldStart);
    // The save has to come before the first move. Both the rollback on refusal and the exception
    // guard restore from it, and _finishTimeMove compares against it.
    saveAllNoteTimeStates();
    QFList* changed = QFList::createWithList(list);
    return guardedTimeEdit(this, [&] {
        bool ok = true;
        // Each run of consecutive melody notes is handled on its own. c and u are the neighbours
        // just outside the run and may be null. wStart and vEnd are read before anything moves, so
        // later tests use the old layout.
        for (const std::vector<TRMelodyNote*>& run : splitIntoRuns(list)) {
            TRMelodyNote* w = run.front();
            TRMelodyNote* v = run.back();
            TRMelodyNote* c = previousOf(w);
            TRMelodyNote* u = nextOf(v);
            const double wStart = w->getTimeHandleStart();
            const double vEnd = v->getTimeHandleEnd();
            // rest holds the run notes still to be moved as plain points. A note moved by a
            // special rule is taken out so it is not moved twice.
            QFScopedRelease<QFList> rest(QFList::newWithObjects());
            for (TRMelodyNote* note : run)
                rest->addObject(note);
            if (dt > 0.0) {
                // When u shares v's segment, v's end is u's start. So v moves only its start, and
                // its answer decides the run. A silent u first gives way: its end moves up to the
                // next note, and its start is stepped later.
                if (sameSegment(u, v)) {
                    if (isSilent(u) && !nextInSegment(u))
                        moveSilentEndUpTo(u, dt);
                    if (isSilent(u))
                        u->moveTimeHandleStartByInSteps(dt);
                    addOnce(changed, u, false);
                    ok = v->moveTimeHandleStartBy(dt);
                    rest->removeObjectIdenticalTo(v);
                }
                if (ok)
                    moveNotesBy(rest.get(), dt);
                if (ok && u && !sameSegment(u, v)) {
                    // Example: v ended at 3.0, dt is 0.4 and u starts at 3.2. The overlap is 3.2 −
                    // 3.4 = −0.2, so v's end is pulled back to 3.2.
                    const double overlap = u->getTimeHandleStart() - (vEnd + dt);
                    if (overlap < 0.0)
                        ok = v->moveTimeHandleEndBy(overlap);
                }
                if (ok)
                    followBeforeRun(c, w, wStart, dt, changed);
            } else {
                // Example: c ends at 5.0, the run starts at 5.1 and dt is −0.3. The new start is
                // 4.8, so c's end moves by −0.2 to 4.8 and is not crossed.
                if (c && !sameSegment(c, w) && wStart + dt < c->getTimeHandleEnd()) {
                    ok = c->moveTimeHandleEndBy(wStart + dt - c->getTimeHandleEnd());
                    addOnce(changed, c, true);
                }
                if (ok && sameSegment(c, w)) {
                    // A stepped move may cover only part of dt. Example: dt −0.5 and moved −0.3
                    // leave −0.2. Only a silent c can take that rest by moving its own start along
                    // with w's. Otherwise the edit fails and everything is restored.
                    const double moved = w->moveTimeHandleStartByInSteps(dt);
                    const double remainder = dt - moved;
                    if (std::fabs(remainder) >= kShortfall) {
                        ok = isSilent(c) && c->moveTimeHandleStartBy(remainder) && w->moveTimeHandleStartBy(remainder);
                        if (isSilent(c))
                            addOnce(changed, c, true);
                    }
                    rest->removeObjectIdenticalTo(w);
                    if (ok && !nextInSegment(w))
                        w->moveTimeHandleEndBy(dt);
                }
                if (ok)
                    moveNotesBy(rest.get(), dt);
                // A trailing silence after the run moves whole, start and end, so it stays
                // attached to the moved run.
                if (ok && isSilent(u) && !nextInSegment(u)) {
                    u->moveTimeHandleStartBy(dt);
                    u->moveTimeHandleEndBy(dt);
                    addOnce(changed, u, false);
                }
                // v moved its end by dt as part of rest. Moving it back by −dt leaves v's end
                // where it was, so a compressed v stretches to keep a close neighbour in another
                // segment. The gap is measured on the old vEnd, and a refusal here is ignored.
                if (ok && u && !sameSegment(u, v) && isCompressed(v) && u->getTimeHandleStart() - vEnd < kNeighbourGap)
                    v->moveTimeHandleEndBy(-dt);
                // A silence that has a following note in its segment moves its start with the run
                // when v is expanded. Its answer decides the run.
                if (ok && isSilent(u) && nextInSegment(u) && isExpanded(v)) {
                    ok = u->moveTimeHandleStartBy(dt);
                    addOnce(changed, u, false);
                }
            }
            if (!ok)
                break;
        }
        // A refusal leaves the earlier runs moved. Restoring every melody note from the saved
        // states undoes all of them.
        if (!ok) {
            restoreNoteTimeStates(_melodyNotes);
            return false;
        }
        findScorePositionsOfNotes(_finishTimeMove(changed), grid);
        _announceTimeRangeChange(oldStart, oldEnd);
        return true;
    });
}

bool TRMelody::moveSelectedNotesInTime(int32_t grid, double dt)
{
    // selectionForMoves gives an autoreleased list. An empty selection makes the move return
    // false.
    return moveNotesInTime(selectionForMoves(this), grid, dt);
}

// Moves by quanta

bool TRMelody::moveNotesByQuanta(QFList* notes, int32_t quanta, int32_t grid)
{
    TRTimeTrack* timeTrack = getTimeTrack();
    QFList* list = withoutTrailingSilence(notes);
    // Without a time track, quanta cannot be turned into seconds, so nothing moves.
    if (list->getCount() == 0 || !timeTrack)
        return false;
    auto time = [timeTrack](int64_t position) {
        // Positions are worked in 64 bits and clamped into the int32 range before conversion, so a
        // shift near the limits saturates instead of wrapping.
        return timeTrack->getTimeForQuanta(static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX)));
    };
    auto deltaAt = [&](TRMelodyNote* note) {
        const int64_t p = note->getCurrentScorePositionQuanta();
        // The seconds a note shifts depend on the tempo at its own score position. So notes moved
        // by the same quanta may move by different amounts of time.
        return time(p + quanta) - time(p);
    };
    auto place = [quanta](TRMelodyNote* note) {
        const int64_t target = static_cast<int64_t>(note->getCurrentScorePositionQuanta()) + quanta;
        // A target outside the int32 range makes the placement fail, which rolls back the whole
        // edit.
        return target >= INT32_MIN && target <= INT32_MAX && note->placeAtScorePosition(static_cast<int32_t>(target), 1.0);
    };
    double oldStart = 0.0;
    double oldEnd = 0.0;
    getNotesTimeRange(&oldEnd, &oldStart);
    saveAllNoteTimeStates();
    QFList* changed = QFList::createWithList(list);
    return guardedTimeEdit(this, [&] {
        bool ok = true;
        for (const std::vector<TRMelodyNote*>& run : splitIntoRuns(list)) {
            TRMelodyNote* w = run.front();
            TRMelodyNote* v = run.back();
            TRMelodyNote* c = previousOf(w);
            TRMelodyNote* u = nextOf(v);
            // The seconds delta is taken at the note that leads the move: w when moving earlier, v
            // when moving later. Zero quanta take the earlier branch with a delta of zero.
            const double d = deltaAt(quanta <= 0 ? w : v);
            const double wStart = w->getTimeHandleStart();
            const double vEnd = v->getTimeHandleEnd();
            QFScopedRelease<QFList> rest(QFList::newWithObjects());
            for (TRMelodyNote* note : run)
                rest->addObject(note);
            if (quanta > 0) {
                if (sameSegment(u, v)) {
                    if (isSilent(u) && !nextInSegment(u))
                        moveSilentEndUpTo(u, d);
                    if (isSilent(u))
                        u->moveTimeHandleStartByInSteps(d);
                    addOnce(changed, u, false);
                    // The same neighbour rules as the seconds move apply, but v and the rest of
                    // the run are put at shifted score positions, not moved by a flat delta. The
                    // answer from placing the rest is ignored.
                    ok = place(v);
                    rest->removeObjectIdenticalTo(v);
                }
                if (ok)
                    placeNotesAtShiftedScorePositions(rest.get(), quanta);
                if (ok && u && !sameSegment(u, v)) {
                    const double overlap = u->getTimeHandleStart() - (vEnd + d);
                    if (overlap < 0.0)
                        ok = v->moveTimeHandleEndBy(overlap);
                }
                if (ok) {
                    followBeforeRun(c, w, wStart, d, changed);
                    if (u)
                        findScorePositionsOfNotes(QFList::createWithObjects(u), grid);
                }
            } else {
                if (c && !sameSegment(c, w) && wStart + d - c->getTimeHandleEnd() < 0.0) {
                    ok = c->moveTimeHandleEndBy(wStart + d - c->getTimeHandleEnd());
                    addOnce(changed, c, true);
                }
                if (ok && sameSegment(c, w)) {
                    if (isSilent(c)) {
                        const double moved = w->moveTimeHandleStartByInSteps(d);
                        // The silent c takes what the stepped move of w did not cover. It is
                        // listed as changed only when its point accepted the move. w is then
                        // placed at its target position whatever the step achieved.
                        if (moveStartPoint(c, d - moved))
                            addOnce(changed, c, true);
                    }
                    ok = place(w);
                    rest->removeObjectIdenticalTo(w);
                }
                if (ok)
                    placeNotesAtShiftedScorePositions(rest.get(), quanta);
                double uDelta = d;
                if (ok && isSilent(u) && !nextInSegment(u)) {
                    // A trailing silence is shifted by the delta at its own score position. That
                    // delta also drives the following rules for v and u.
                    uDelta = deltaAt(u);
                    moveStartPoint(u, uDelta);
                    u->moveTimeHandleEndBy(uDelta);
                    addOnce(changed, u, false);
                }
                // Unlike the seconds move, the gap is measured from v's end after v has moved, and
                // a refusal here does fail the run.
                if (ok && u && !sameSegment(u, v) && isCompressed(v) && u->getTimeHandleStart() - v->getTimeHandleEnd() < kNeighbourGap)
                    ok = v->moveTimeHandleEndBy(-uDelta);
                if (ok && isSilent(u) && nextInSegment(u) && isExpanded(v)) {
                    ok = u->moveTimeHandleStartBy(uDelta);
                    addOnce(changed, u, false);
                }
            }
            if (!ok)
                break;
            // After each successful run, c may have changed its start or end, so its score
            // position is found again on the grid.
            if (c)
                findScorePositionsOfNotes(QFList::createWithObjects(c), grid);
        }
        if (!ok) {
            restoreNoteTimeStates(_melodyNotes);
            return false;
        }
        QFList* moved = _finishTimeMove(changed);
        QFList* silent = QFList::createWithObjects();
        for (int32_t i = 0; i < moved->getCount(); i++) {
            if (isSilent(noteAt(moved, i)))
                silent->addObject(noteAt(moved, i));
        }
        // The silent notes among the moved ones get their quanta set afresh. The source wave is
        // taken from the first silent note's segment only.
        TRWaveSegment* segment = silent->getCount() > 0 ? noteAt(silent, 0)->getWaveSegment() : nullptr;
        if (TRSourceWave* wave = segment ? segment->getSourceWave() : nullptr)
            wave->setSilentNoteQuanta(_melodyNotes, silent, timeTrack, false, true);
        // Score positions are reordered only after all runs and the silence update are done.
        reorderScorePositions(grid);
        _announceTimeRangeChange(oldStart, oldEnd);
        return true;
    });
}

bool TRMelody::moveSelectedNotesByQuanta(int32_t quanta, int32_t grid)
{
    return moveNotesByQuanta(selectionForMoves(this), quanta, grid);
}

// Stretching

bool TRMelody::stretchNotesInTime(QFList* notes, bool atStart, int32_t grid, double dt)
{
    QFList* list = withoutTrailingSilence(notes);
    if (list->getCount() == 0 || !std::isfinite(dt))
        return false;
    double oldStart = 0.0;
    double oldEnd = 0.0;
    getNotesTimeRange(&oldEnd, &oldStart);
    saveAllNoteTimeStates();
    QFList* changed = QFList::createWithList(list);
    return guardedTimeEdit(this, [&] {
        bool ok = true;
        for (const std::vector<TRMelodyNote*>& run : splitIntoRuns(list)) {
            TRMelodyNote* w = run.front();
            TRMelodyNote* v = run.back();
            TRMelodyNote* c = previousOf(w);
            TRMelodyNote* u = nextOf(v);
            const double e = w->getTimeHandleStart();
            // The stretch spans from the run's start e to d. d is the next note's start when v has
            // a next note in its segment, otherwise v's end.
            const double d = nextInSegment(v) ? u->getTimeHandleStart() : v->getTimeHandleEnd();
            const double vEnd = v->getTimeHandleEnd();
            // A span no wider than kEmptySpan, or a NaN span, fails the edit, since it would be
            // divided by below.
            if (!(std::fabs(d - e) > kEmptySpan)) {
                ok = false;
                break;
            }
            const double g = 1.0 / (d - e);
            // The edge being dragged gets the full dt and the opposite edge stays put, with points
            // in between getting a linear share. Example: e = 2, d = 4, dt = 0.5 at the end. A
            // point at 3 moves 0.25 and the point at 4 moves 0.5.
            auto share = [&](double t) { return atStart ? dt * g * (d - t) : dt * g * (t - e); };
            // A note's points: its handle start and, ending its segment, its end time.
            auto moveStart = [&](TRMelodyNote* note) { return moveStartPoint(note, share(note->getTimeHandleStart())); };
            // A note with a next note in its segment has no end of its own, so its end counts as
            // moved.
            auto moveEnd = [&](TRMelodyNote* note) { return nextInSegment(note) || note->moveTimeHandleEndBy(share(note->getTimeHandleEnd())); };
            // Last-first ordering is used when points move later, first-first when they move
            // earlier. Both stop at the first refusal.
            auto movePointsLastFirst = [&](const std::vector<TRMelodyNote*>& notesToMove) {
                for (auto it = notesToMove.rbegin(); ok && it != notesToMove.rend(); ++it)
                    ok = moveEnd(*it) && moveStart(*it);
            };
            auto movePointsFirstFirst = [&](const std::vector<TRMelodyNote*>& notesToMove) {
                for (auto it = notesToMove.begin(); ok && it != notesToMove.end(); ++it)
                    ok = moveStart(*it) && moveEnd(*it);
            };
            std::vector<TRMelodyNote*> rest = run;
            if (atStart && dt > 0.0) {
                movePointsLastFirst(rest);
                if (ok)
                    followBeforeRun(c, w, e, dt, changed);
            } else if (atStart) {
                if (sameSegment(c, w)) {
                    // With atStart, share(e) equals dt, so w's start should move by the whole dt.
                    // It is stepped first, and any shortfall is handed to a silent c as in the
                    // move. When that works, w is done and leaves rest.
                    const double moved = w->moveTimeHandleStartByInSteps(dt);
                    const double remainder = dt - moved;
                    bool whole = true;
                    if (std::fabs(remainder) >= kShortfall)
                        whole = isSilent(c) && c->moveTimeHandleStartBy(remainder) && w->moveTimeHandleStartBy(remainder);
                    if (whole) {
                        if (!nextInSegment(w))
                            ok = w->moveTimeHandleEndBy(share(w->getTimeHandleEnd()));
                        rest.erase(rest.begin());
                    } else {
                        // When the shortfall could not be taken, the run continues only if a
                        // silent c accepts the full dt on its start.
                        ok = isSilent(c) && c->moveTimeHandleStartBy(dt);
                    }
                } else if (c && e + dt < c->getTimeHandleEnd()) {
                    // c in another segment has its end pulled back to the new start instead of
                    // overlapping it. Its answer is ignored.
                    c->moveTimeHandleEndBy(e + dt - c->getTimeHandleEnd());
                }
                addOnce(changed, c, true);
                if (ok)
                    movePointsFirstFirst(rest);
            } else if (dt > 0.0) {
                if (sameSegment(u, v)) {
                    TRMelodyNote* after = nextInSegment(u);
                    if (isSilent(u) && !after)
                        moveSilentEndUpTo(u, dt);
                    if (isSilent(u) && after) {
                        // The silence after v steps its start, and any remainder pushes both the
                        // next note's start and its own. Only the silence's answer counts.
                        const double moved = u->moveTimeHandleStartByInSteps(dt);
                        const double remainder = dt - moved;
                        if (std::fabs(remainder) >= kShortfall) {
                            after->moveTimeHandleStartBy(remainder);
                            addOnce(changed, after, false);
                            ok = u->moveTimeHandleStartBy(remainder);
                        }
                    } else {
                        ok = u->moveTimeHandleStartBy(dt);
                    }
                } else if (u && vEnd + dt > u->getTimeHandleStart()) {
                    // u in another segment has its start pushed to v's new end when they would
                    // overlap. Its answer is ignored.
                    u->moveTimeHandleStartBy(vEnd + dt - u->getTimeHandleStart());
                }
                addOnce(changed, u, false);
                movePointsLastFirst(rest);
            } else {
                movePointsFirstFirst(rest);
                if (ok && sameSegment(u, v)) {
                    // The end was dragged earlier, so a u in the same segment follows with its
                    // start. A trailing silence also moves its end, and a compressed note after a
                    // silence follows with its start.
                    ok = u->moveTimeHandleStartBy(dt);
                    addOnce(changed, u, false);
                    if (ok && isSilent(u) && !nextInSegment(u))
                        u->moveTimeHandleEndBy(dt);
                    TRMelodyNote* after = nextInSegment(u);
                    if (ok && isSilent(u) && isCompressed(after)) {
                        after->moveTimeHandleStartBy(dt);
                        addOnce(changed, after, false);
                    }
                } else if (ok && u && isCompressed(u) && u->getTimeHandleStart() - vEnd < kNeighbourGap) {
                    u->moveTimeHandleStartBy(dt);
                    addOnce(changed, u, false);
                }
            }
            if (!ok)
                break;
        }
        if (!ok) {
            restoreNoteTimeStates(_melodyNotes);
            return false;
        }
        findScorePositionsOfNotes(_finishTimeMove(changed), grid);
        _announceTimeRangeChange(oldStart, oldEnd);
        return true;
    });
}

// The rubber band

bool TRMelody::moveNoteWithRubberBand(QFList* notes, TRMelodyNote* pivot, double curve, int32_t grid, double dt)
{
    if (!notes || notes->getCount() == 0 || !pivot || !std::isfinite(dt) || !std::isfinite(curve))
        return false;
    int32_t lowest = INT32_MAX;
    int32_t highest = -1;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        // Every listed note must belong to this melody, or nothing moves.
        const int32_t index = _melodyNotes->getIndexOfObjectIdenticalTo(notes->getObjectAtIndex(i));
        if (index < 0)
            return false;
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    const int32_t pivotIndex = _melodyNotes->getIndexOfObjectIdenticalTo(pivot);
    // The pivot must lie strictly after the lowest listed note and not past the highest, so that
    // both sides hold at least one note.
    if (!(lowest < pivotIndex && pivotIndex <= highest))
        return false;
    std::vector<TRMelodyNote*> left;
    std::vector<TRMelodyNote*> right;
    // The sides take every melody note between the lowest and highest index, listed or not. The
    // pivot opens the right side.
    for (int32_t i = lowest; i < pivotIndex; i++)
        left.push_back(noteAt(_melodyNotes, i));
    for (int32_t i = pivotIndex; i <= highest; i++)
        right.push_back(noteAt(_melodyNotes, i));
    double oldStart = 0.0;
    double oldEnd = 0.0;
    getNotesTimeRange(&oldEnd, &oldStart);
    saveAllNoteTimeStates();

    // bend is 1 when curve is 0, which makes the shift linear in x.
    const double bend = std::pow(2.0, curve);
    const double h = pivot->getTimeHandleStart();
    TRMelodyNote* lastRight = right.back();
    const double p = nextInSegment(lastRight) ? nextInSegment(lastRight)->getTimeHandleStart() : lastRight->getTimeHandleEnd();
    const double q = left.front()->getTimeHandleStart();
    // x is 0 at the far end and 1 at the pivot; a side without span takes the whole move.
    auto shift = [&](double x) {
        x = std::clamp(x, 0.0, 1.0);
        // x = 1 always gives dt and x = 0 gives 0. Example: curve 1 gives bend 2. At x = 0.5 the
        // exponent is 1, giving 0.5·dt. At x = 0.25 it is about 1.41, giving roughly 0.14·dt.
        return dt * std::pow(x, std::pow(bend, 1.0 - 2.0 * x));
    };
    // On the right, x falls from 1 at the pivot's start h to 0 at p. On the left, x rises from 0
    // at q to 1 at h.
    auto rightShift = [&](double t) { return shift(std::fabs(p - h) > kEmptySpan ? (p - t) / (p - h) : 1.0); };
    auto leftShift = [&](double t) { return shift(std::fabs(h - q) > kEmptySpan ? (t - q) / (h - q) : 1.0); };
    return guardedTimeEdit(this, [&] {
        bool ok = true;
        // Each note moves its end first, and only when it ends its segment. Then its start point
        // moves, and the side stops at the first refusal.
        auto moveSide = [&](const std::vector<TRMelodyNote*>& side, bool lastFirst, auto sideShift) {
            for (size_t k = 0; ok && k < side.size(); k++) {
                TRMelodyNote* note = side[lastFirst ? side.size() - 1 - k : k];
                if (!nextInSegment(note))
                    ok = note->getTimeHandle()->moveEndBy(sideShift(note->getTimeHandleEnd()));
                if (ok)
                    ok = moveStartPoint(note, sideShift(note->getTimeHandleStart()));
            }
        };
        // Moving later starts from the far right end and works back toward the left. Moving
        // earlier starts from the left end, so points move away from each other before they could
        // cross.
        if (dt > 0.0) {
            moveSide(right, true, rightShift);
            moveSide(left, true, leftShift);
        } else {
            moveSide(left, false, leftShift);
            moveSide(right, false, rightShift);
        }
        if (!ok) {
            restoreNoteTimeStates(_melodyNotes);
            return false;
        }
        // Every note on both sides counts as changed. _finishTimeMove then picks out the ones
        // whose start or duration really differ.
        QFList* changed = QFList::createWithObjects();
        for (TRMelodyNote* note : left)
            changed->addObject(note);
        for (TRMelodyNote* note : right)
            changed->addObject(note);
        findScorePositionsOfNotes(_finishTimeMove(changed), grid);
        _announceTimeRangeChange(oldStart, oldEnd);
        return true;
    });
}

// The whole melody

void TRMelody::moveMelodyInTime(int32_t grid, double dt)
{
    // Every wave segment shifts its play time, last first. The notes follow their segments without
    // any refusal check, saved state or result.
    for (int32_t i = _allWaveSegments->getCount() - 1; i >= 0; i--)
        static_cast<TRWaveSegment*>(_allWaveSegments->getObjectAtIndex(i))->shiftPlayTime(grid, dt);
    // All notes are marked with the melody time range kind, telling segments and updating the
    // display. The range notice is posted without comparing old and new ranges.
    markNotesChanged(QFList::createWithList(_melodyNotes), kMelodyTimeRangeKind, kBothOptions);
    postTimeRangeDidChange();
}
