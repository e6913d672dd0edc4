// Moving the boundaries of notes: a start between two notes, a start or end inside the source
// wave, joining and splitting wave segments, and the rhythm notes cut where a note separates.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody_SeparationSupport.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>

namespace {

constexpr int32_t kBoundaryOptions = TRMelody::kTellSegments | TRMelody::kUpdateDisplay;
// Change kinds passed to markNotesChanged and invalidate, one per kind of boundary edit below.
constexpr int32_t kNoteTimeKind = 3;
constexpr int32_t kTimeChangeKind = 11;
constexpr int32_t kSegmentTimeKind = 12;
constexpr int32_t kRhythmSeparationKind = 4;

TRMelodyNote* boundaryNoteAt(QFList* notes, int32_t index)
{
    // An unchecked cast, so the index must be in range and the object must be a melody note.
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

/** Every note of the segment, from the last, gets its handle scale reset or brought up to date. */
void resetScalesOfSegment(TRWaveSegment* segment)
{
    QFList* notes = segment->getNotes();
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        TRSeparationResetScale(boundaryNoteAt(notes, i));
}

// The counterpart of resetScalesOfSegment. It runs after a source-wave edit, or after a failed
// edit has been restored.
void updateScalesOfSegment(TRWaveSegment* segment)
{
    QFList* notes = segment->getNotes();
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        boundaryNoteAt(notes, i)->updateTimeHandleScale();
}

} // namespace

// A start between two notes of a segment

bool TRMelody::canMoveNoteStartBy(TRMelodyNote* note, double seconds)
{
    // The note must belong to this melody and have a predecessor in its segment. The new start
    // must fall strictly between that predecessor's start plus the separation distance and the
    // note's end minus it. For example, with the predecessor at 1.0, the note spanning 1.5 to 2.5
    // and a distance of 0.05, seconds must lie between -0.45 and 0.95.
    if (!note || !_melodyNotes->containsObjectIdenticalTo(note))
        return false;
    TRNote* previous = note->getPreviousNoteInSegment();
    if (!previous)
        return false;
    const double distance = kSeparationDistance;
    const double moved = note->getStartTime() + seconds;
    return previous->getStartTime() + distance < moved && moved < note->getEndTime() - distance;
}

QFList* TRMelody::moveNoteStartBy(TRMelodyNote* note, double seconds, int32_t grid)
{
    if (!canMoveNoteStartBy(note, seconds))
        return nullptr;
    auto* previous = static_cast<TRMelodyNote*>(note->getPreviousNoteInSegment());
    // The next note is taken across segments and may be null or not a melody note; the loop at 258
    // skips it then.
    auto* next = dynamic_cast<TRMelodyNote*>(note->getNextNote());
    TRSeparationResetScale(previous);
    TRSeparationResetScale(note);
    TRSeparationResetScale(next);
    note->moveStartByPlayTime(seconds);
    // The predecessor is never null here because canMoveNoteStartBy required it. Only these two
    // notes have their sound changed by the move, so only they get new silence state and analysis.
    for (TRMelodyNote* changed : { previous, note }) {
        changed->updateSilenceState();
        changed->updateAnalysisValues();
    }
    for (TRMelodyNote* changed : { previous, note, next }) {
        if (changed)
            changed->updateTimeHandleScale();
    }
    markNotesChanged(QFList::createWithObjects(previous, note), kNoteTimeKind, kBoundaryOptions);
    // Only the moved note's score position is searched again; the returned list names the two
    // notes whose times changed.
    findScorePositionsOfNotes(QFList::createWithObjects(note), grid);
    return QFList::createWithObjects(previous, note);
}

// A start or end inside the source wave

void TRMelody::_reportSourceWaveMove(TRMelodyNote* note)
{
    // The report covers the notes enclosed by the note plus the segment note just before the first
    // of them. Display reps are skipped while display updates are suspended, but leaf reps are
    // always invalidated.
    QFList* enclosed = getAllNotesEnclosedByNotes(QFList::createWithObjects(note));
    if (enclosed->getCount() > 0) {
        if (TRNote* previous = boundaryNoteAt(enclosed, 0)->getPreviousNoteInSegment())
            enclosed->insertObjectAtIndex(previous, 0);
    }
    invalidate(kTimeChangeKind);
    if (!_displayUpdatesSuspended) {
        invalidateReps(WBDisplayRep::kAllBits);
        for (int32_t i = enclosed->getCount() - 1; i >= 0; i--)
            boundaryNoteAt(enclosed, i)->invalidateRepsAndChildren(WBDisplayRep::kAllBits);
    }
    invalidateLeafReps();
}

bool TRMelody::moveNoteStartInSourceWaveBy(TRMelodyNote* note, double seconds, int32_t grid)
{
    TRWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    if (!segment || !_melodyNotes->containsObjectIdenticalTo(note))
        return false;
    double oldEnd = 0.0;
    double oldStart = 0.0;
    getNotesTimeRange(&oldEnd, &oldStart);
    // Scales are reset before the state is saved and the move is made. On failure the time state
    // is restored and the scales are updated again, so the segment is left as it was.
    resetScalesOfSegment(segment);
    QFList* saved = QFList::createWithObjects(note);
    saveNoteTimeStates(saved);
    if (!note->moveStartInSourceWaveBy(seconds)) {
        restoreNoteTimeStates(saved);
        updateScalesOfSegment(segment);
        return false;
    }
    // The segment's time range is rebuilt from its notes, keeping its ramps, before the note's
    // silence and analysis values are refreshed.
    segment->setTimeRangeFromNotes(segment->getRampInTime(), segment->getRampOutTime(), segment->getNotes());
    segment->recompute();
    note->updateSilenceState();
    note->updateAnalysisValues();
    updateScalesOfSegment(segment);
    _reportSourceWaveMove(note);
    findScorePositionsOfNotes(QFList::createWithObjects(note), grid);
    // Only when the melody's overall time range changed does the arrangement recheck its sound
    // range and the change get posted.
    if (hasNotesTimeRangeChanged(oldStart, oldEnd)) {
        if (TRArrangement* arrangement = _track ? _track->getArrangement() : nullptr)
            arrangement->checkSoundRangeAgainstNotes();
        postTimeRangeDidChange();
    }
    return true;
}

// Unlike the start move, this does no scale reset or update and no score-position search, and it
// posts a range change without an arrangement sound-range check.
bool TRMelody::moveNoteEndInSourceWaveBy(TRMelodyNote* note, double seconds)
{
    TRWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    if (!segment || !_melodyNotes->containsObjectIdenticalTo(note))
        return false;
    double oldEnd = 0.0;
    double oldStart = 0.0;
    getNotesTimeRange(&oldEnd, &oldStart);
    QFList* saved = QFList::createWithObjects(note);
    saveNoteTimeStates(saved);
    if (!note->moveEndInSourceWaveBy(seconds)) {
        restoreNoteTimeStates(saved);
        return false;
    }
    segment->setTimeRangeFromNotes(segment->getRampInTime(), segment->getRampOutTime(), segment->getNotes());
    segment->recompute();
    note->updateSilenceState();
    note->updateAnalysisValues();
    _reportSourceWaveMove(note);
    if (hasNotesTimeRangeChanged(oldStart, oldEnd))
        postTimeRangeDidChange();
    return true;
}

bool TRMelody::moveSelectedNoteStartInSourceWaveBy(int32_t grid, double seconds)
{
    QFList* selected = getSelectedMelodyNotes();
    TRMelodyNote* note = selected && selected->getCount() > 0 ? boundaryNoteAt(selected, 0) : nullptr;
    // Only the first selected note is used, and only when it starts its segment. Moves between
    // notes of one segment go through moveNoteStartBy instead.
    if (!note || note->getPreviousNoteInSegment())
        return false;
    return moveNoteStartInSourceWaveBy(note, seconds, grid);
}

bool TRMelody::moveSelectedNoteEndInSourceWaveBy(double seconds)
{
    QFList* selected = getSelectedMelodyNotes();
    TRMelodyNote* note = selected && selected->getCount() > 0 ? boundaryNoteAt(selected, 0) : nullptr;
    // Only the first selected note is used, and only when it ends its segment.
    if (!note || note->getNextNoteInSegment())
        return false;
    return moveNoteEndInSourceWaveBy(note, seconds);
}

// Wave segments

int32_t TRMelody::joinSegmentsOfSelection()
{
    // Returns 0 when there is nothing to join: fewer than two notes, a selection whose ends are
    // not as far apart as its count, or all notes in one segment. Returns 1 when every boundary
    // joined, 2 when some joined before a refusal, and 3 when the first join was refused. For
    // example, a selection of three notes at indexes 4 to 6 passes the span test because 6 - 4 + 1
    // = 3.
    QFList* selected = getSelectedMelodyNotes();
    const int32_t count = selected ? selected->getCount() : 0;
    if (count < 2)
        return 0;
    const int32_t first = _melodyNotes->getIndexOfObjectIdenticalTo(selected->getObjectAtIndex(0));
    const int32_t last = _melodyNotes->getIndexOfObjectIdenticalTo(selected->getLastObject());
    if (first < 0 || last - first + 1 != count)
        return 0;
    TRWaveSegment* firstSegment = boundaryNoteAt(_melodyNotes, first)->getWaveSegment();
    // The first segment is held for the whole loop because it is read again after the joins to
    // report its notes.
    QFScopedRelease<TRWaveSegment> holdFirst(QFRetain(firstSegment));
    bool boundary = false;
    bool refused = false;
    int32_t joined = 0;
    // A join puts copies of the later segment's notes where its notes were, so the walk goes
    // by index.
    for (int32_t i = first; i < last && i + 1 < _melodyNotes->getCount(); i++) {
        TRWaveSegment* earlier = boundaryNoteAt(_melodyNotes, i)->getWaveSegment();
        TRWaveSegment* later = boundaryNoteAt(_melodyNotes, i + 1)->getWaveSegment();
        if (earlier == later)
            continue;
        boundary = true;
        // A note without a segment on the earlier side counts as a refusal and stops the walk.
        if (!earlier || !earlier->joinWithFollowingSegment(later)) {
            refused = true;
            break;
        }
        joined++;
    }
    if (!boundary)
        return 0;
    if (joined > 0) {
        // Reps are resynchronised and notes reported only when at least one join happened.
        syncRepChildren();
        if (firstSegment)
            markNotesChanged(QFList::createWithList(firstSegment->getNotes()), 0, kBoundaryOptions);
    }
    if (!refused)
        return 1;
    return joined > 0 ? 2 : 3;
}

bool TRMelody::splitSegmentAtSelection()
{
    QFList* selected = getSelectedMelodyNotes();
    TRMelodyNote* note = selected && selected->getCount() > 0 ? boundaryNoteAt(selected, 0) : nullptr;
    TRWaveSegment* segment = note ? note->getWaveSegment() : nullptr;
    if (!segment || !note->getPreviousNoteInSegment())
        return false;
    // The new segment starts with the silence before the note; a segment made of silence
    // alone before it would leave nothing to split from.
    TRMelodyNote* start = note;
    // Walks back over silence or noise notes so the new segment begins with that run. For example,
    // in a segment [A, s1, s2, B] with B selected, start becomes s1 and before becomes A. In [s1,
    // B], before is null and the split is refused.
    for (auto* previous = static_cast<TRMelodyNote*>(start->getPreviousNoteInSegment()); previous && previous->isSilenceOrNoise();
         previous = static_cast<TRMelodyNote*>(previous->getPreviousNoteInSegment()))
        start = previous;
    auto* before = static_cast<TRMelodyNote*>(start->getPreviousNoteInSegment());
    if (!before)
        return false;
    // When the split starts on silence, the run takes every following silence or noise note.
    // Otherwise it holds only the start note.
    const bool runIsSilence = start->isSilenceOrNoise();
    QFList* run = QFList::createWithObjects(start);
    if (runIsSilence) {
        for (TRNote* next = start->getNextNoteInSegment(); next && next->isSilenceOrNoise(); next = next->getNextNoteInSegment())
            run->addObject(next);
    }
    {
        // The segment is held across the split and released at the end of this block.
        QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
        segment->splitAtNotes(run, runIsSilence);
    }
    syncRepChildren();
    // The report covers the note before the split and the note now after it, plus the enclosed
    // notes and the note just before the first of them. Segments are told here, and the display
    // reps are invalidated separately unless updates are suspended.
    QFList* reported = QFList::createWithObjects(before);
    if (TRNote* after = before->getNextNote())
        reported->addObject(after);
    QFList* enclosed = getAllNotesEnclosedByNotes(reported);
    if (enclosed->getCount() > 0) {
        if (TRNote* previous = boundaryNoteAt(enclosed, 0)->getPreviousNoteInSegment())
            enclosed->insertObjectAtIndex(previous, 0);
    }
    _markNotesChangedWithEnclosed(reported, enclosed, kSegmentTimeKind, kTellSegments);
    if (!_displayUpdatesSuspended) {
        invalidateReps(WBDisplayRep::kAllBits);
        for (int32_t i = enclosed->getCount() - 1; i >= 0; i--)
            boundaryNoteAt(enclosed, i)->invalidateRepsAndChildren(WBDisplayRep::kAllBits);
    }
    return true;
}

// Rhythm separation

bool TRMelody::setRhythmSeparationStateOfNotes(QFList* notes, int32_t state)
{
    const int32_t count = notes ? notes->getCount() : 0;
    if (count == 0)
        return false;
    // The first note must have a predecessor in its segment, or nothing changes and false is
    // returned.
    auto* first = dynamic_cast<TRMelodyNote*>(notes->getObjectAtIndex(0));
    TRNote* previous = first ? first->getPreviousNoteInSegment() : nullptr;
    if (!previous)
        return false;
    for (int32_t i = count - 1; i >= 0; i--) {
        if (auto* note = dynamic_cast<TRMelodyNote*>(notes->getObjectAtIndex(i)))
            note->_setRhythmSeparationState(state);
    }
    // A melody without rhythm notes keeps the states for when it has them.
    auto* last = dynamic_cast<TRMelodyNote*>(notes->getLastObject());
    TRRhythmNote* rhythmNote = last ? last->getRhythmNote() : nullptr;
    if (_rhythmNotes && rhythmNote && rhythmNote->getMelodyNotes()->getCount() > 0) {
        // The range runs from one before the predecessor to one past the last member of the last
        // note's rhythm note. The guards require both indexes to have been found, and from is
        // clamped to 0.
        const int32_t from = _melodyNotes->getIndexOfObjectIdenticalTo(previous) - 1;
        const int32_t to = _melodyNotes->getIndexOfObjectIdenticalTo(rhythmNote->getMelodyNotes()->getLastObject()) + 1;
        if (from >= -1 && to >= 1)
            splitRhythmNotesInRange(std::max(from, 0), to);
    }
    markNotesChanged(QFList::createWithList(notes), kRhythmSeparationKind, kBoundaryOptions);
    return true;
}

void TRMelody::splitRhythmNotesInRange(int32_t first, int32_t last)
{
    if (!_rhythmNotes || _melodyNotes->getCount() == 0)
        return;
    // The range is widened by one note at the front and clamped to the last note. For each
    // neighbouring pair that shares a rhythm note listed in this melody, the later note and every
    // member after it move into a new rhythm note inserted right after the old one. So within the
    // range no two neighbours stay in one rhythm note. For example, R = [a, b, c] becomes [a], [b]
    // and [c].
    first = std::max(first - 1, 0);
    last = std::min(last, _melodyNotes->getCount() - 1);
    for (int32_t i = first; i < last; i++) {
        TRRhythmNote* rhythmNote = boundaryNoteAt(_melodyNotes, i)->getRhythmNote();
        TRMelodyNote* next = boundaryNoteAt(_melodyNotes, i + 1);
        const int32_t rhythmIndex = rhythmNote ? _rhythmNotes->getIndexOfObjectIdenticalTo(rhythmNote) : -1;
        if (rhythmIndex < 0 || next->getRhythmNote() != rhythmNote)
            continue;
        QFList* members = rhythmNote->getMelodyNotes();
        const int32_t from = members->getIndexOfObjectIdenticalTo(next);
        if (from < 0)
            continue;
        QFScopedRelease<TRRhythmNote> holdOld(QFRetain(rhythmNote));
        QFScopedRelease<TRRhythmNote> added(QFNew<TRRhythmNote>());
        _insertRhythmNoteAtIndex(added.get(), rhythmIndex + 1);
        // Members are moved from the last back and each is inserted at 0, which keeps their order.
        // The retain keeps each note alive between its removal and its insertion.
        for (int32_t j = members->getCount() - 1; j >= from; j--) {
            QFScopedRelease<TRMelodyNote> moving(QFRetain(boundaryNoteAt(members, j)));
            rhythmNote->removeMelodyNote(moving.get());
            added->insertMelodyNoteAtIndex(moving.get(), 0);
        }
        if (members->getCount() == 0)
            rhythmNote->detach();
    }
    // Every rhythm note, not only the split ones, looks for its main note again.
    for (int32_t i = 0; i < _rhythmNotes->getCount(); i++)
        static_cast<TRRhythmNote*>(_rhythmNotes->getObjectAtIndex(i))->findMainNote();
}
