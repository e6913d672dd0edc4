// Merging a run of notes into one and cutting a note at a time, at a grid or at beat stamps.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Melody/TRMelody_SeparationSupport.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Options passed to every markNotesChanged call in this file, so each merge or cut both tells the
// segments and updates the display.
constexpr int32_t kBoundaryOptions = TRMelody::kTellSegments | TRMelody::kUpdateDisplay;
// Change kind that every markNotesChanged call in this file passes along with the changed notes.
constexpr int32_t kNoteListKind = 2;
// The beat stamps' pieces are placed on a grid of eighth notes; a quarter note is 3072 quanta.
constexpr int32_t kStampScoreGrid = 1536;
// Used both ways: separateNotesAtGrid divides quanta by it to get beats, and separateNoteAtTimes
// multiplies beats by it to get positions. For example, 6144 quanta is beat 2.0, and beat 2.0 maps
// back to 6144.
constexpr double kQuantaPerQuarter = 3072.0;
// Truncating beat x 3072 lands on the intended quanta despite the beat's rounding.
constexpr double kQuantaRoundingGuard = 0.01;

// Reads the object with a static cast, so any list passed here must hold only melody notes.
TRMelodyNote* separationNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

// Static cast with no check; both callers run stampsHaveSongTimes on the list before reading times
// from it.
double songTimeAt(QFList* stamps, int32_t index)
{
    return static_cast<QFAudioTimeStamp*>(stamps->getObjectAtIndex(index))->getSongTime();
}

/** Every stamp is a time stamp that holds a song time: the cuts are made at those times. */
bool stampsHaveSongTimes(QFList* stamps)
{
    // An empty list passes, so callers check the stamp count separately.
    for (int32_t i = 0; i < stamps->getCount(); i++) {
        auto* stamp = dynamic_cast<QFAudioTimeStamp*>(stamps->getObjectAtIndex(i));
        if (!stamp || !stamp->hasSongTime())
            return false;
    }
    return true;
}

} // namespace

// Shared steps

void TRSeparationResetScale(TRMelodyNote* note)
{
    // Null is accepted because the neighbour passed in comes from a dynamic_cast and may be absent
    // or not a melody note.
    if (note)
        note->getTimeHandle()->setScale(1.0);
}

void TRSeparationAlignHandleStart(TRMelodyNote* note)
{
    // Moves the handle's start by the source-time gap between the note's start and its anchor. For
    // example, start 2.0 and anchor 1.5 move it by 0.5.
    note->getTimeHandle()->moveStartBySourceTime(note->getStartInSourceWave() - note->getTimeAnchorInSourceWave());
    note->limitTimeHandleArms(false);
}

void TRSeparationReanalyse(TRMelodyNote* note)
{
    // Silence and analysis values are refreshed before the handle scale is recomputed from them.
    note->updateSilenceState();
    note->updateAnalysisValues();
    note->updateTimeHandleScale();
}

TRMelodyNote* TRSeparationInsertCopyAfter(TRMelody* melody, TRMelodyNote* note, double start)
{
    // The scoped release drops only the copy's own reference on return; the returned pointer stays
    // valid through the melody's hold on the piece.
    QFScopedRelease<TRMelodyNote> piece(static_cast<TRMelodyNote*>(note->copy()));
    // The start goes first: the segment's time warp is split where the piece starts.
    piece->setStartInSourceWave(start);
    // Index plus one places the piece directly after the original in the melody's note list.
    melody->_insertMelodyNoteAtIndex(piece.get(), melody->getMelodyNotes()->getIndexOfObjectIdenticalTo(note) + 1);
    // The original note is passed as the neighbour, so the piece lands after it in the segment
    // too.
    piece->insertIntoWaveSegment(note->getWaveSegment(), note);
    return piece.get();
}

// The span must be at least kSeparationDistance; a span of zero counts as keeping distance only
// when that distance is zero or less.
bool TRSeparationKeepsDistance(double from, double to)
{
    // Written so that a time that is not a number keeps no distance.
    return to - from >= static_cast<double>(TRMelody::kSeparationDistance);
}

// Merging

TRMelodyNote* TRMelody::mergeNotes(QFList* notes, int32_t grid)
{
    // A null list is handled like an empty one.
    const int32_t count = notes ? notes->getCount() : 0;
    if (count == 0)
        return nullptr;
    // The first note must belong to this melody; its index anchors the consecutiveness check
    // below.
    const int32_t firstIndex = _melodyNotes->getIndexOfObjectIdenticalTo(notes->getObjectAtIndex(0));
    if (firstIndex < 0)
        return nullptr;
    TRWaveSegment* segment = separationNoteAt(notes, 0)->getWaveSegment();
    // Only a run of this melody's notes in one segment has one time warp to join.
    for (int32_t i = 0; i < count; i++) {
        // Each note must sit at firstIndex + i in the same segment. Notes at melody indices 4, 5
        // and 6 pass; notes at 4 and 6 fail.
        if (_melodyNotes->getIndexOfObjectIdenticalTo(notes->getObjectAtIndex(i)) != firstIndex + i
            || separationNoteAt(notes, i)->getWaveSegment() != segment)
            return nullptr;
    }
    // The loop below works from this list of its own rather than the caller's list while the
    // melody's notes are detached.
    QFScopedRelease<QFList> run(QFList::newWithObjects());
    run->addObjectsFromList(notes);
    TRMelodyNote* first = separationNoteAt(run.get(), 0);
    TRMelodyNote* last = separationNoteAt(run.get(), count - 1);
    // The first note's rhythm state and the run's outer start and end are read before any note is
    // changed.
    const int32_t rhythmState = first->getRhythmSeparationState();
    const double end = last->getEndInSourceWave();
    const double start = first->getStartInSourceWave();

    TRMelodyNote* kept = first;
    // The kept note has the largest duration times pitch quality, and a tie keeps the earlier
    // note. For example, 0.2 × 0.9 = 0.18 loses to 0.5 × 0.4 = 0.20.
    double best = first->getDurationInSourceWave() * first->getPitchQuality();
    bool grouped = true;
    bool main = false;
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = separationNoteAt(run.get(), i);
        const double product = note->getDurationInSourceWave() * note->getPitchQuality();
        if (product > best) {
            best = product;
            kept = note;
        }
        // The run counts as grouped only if every note is grouped with its next; it counts as main
        // if any note is.
        grouped = grouped && note->isGroupedWithNextNote();
        main = main || note->isNoteGroupMainNote();
    }
    // The kept note takes over the time handle from every note in the run before the others are
    // detached.
    kept->takeTimeHandleFromNotes(run.get());

    int32_t index = firstIndex;
    // The index moves forward only past the kept note, so the loop relies on detach taking a note
    // out of _melodyNotes. For a run at 4–6 with 5 kept: 4 is removed, 5 is skipped, and the note
    // that slid into 5 is removed.
    for (int32_t i = 0; i < count && index < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = separationNoteAt(_melodyNotes, index);
        if (note == kept) {
            index++;
            continue;
        }
        // The note is retained so it outlives detaching and leaving its segment.
        QFScopedRelease<TRMelodyNote> hold(QFRetain(note));
        note->detach();
        if (note->getWaveSegment())
            note->removeFromWaveSegment();
    }

    // The kept note spans from the run's start. Its end is written only when no note follows it in
    // the segment.
    kept->setStartInSourceWave(start);
    if (!kept->getNextNoteInSegment())
        kept->_setEndInSourceWave(end);
    kept->updateAnalysisValues();
    kept->updateSilenceState();
    kept->_setRhythmSeparationState(rhythmState);
    kept->_setIsGroupedWithNextNote(grouped);
    // A merged note is a group main note only if the run was also grouped.
    kept->_setIsNoteGroupMainNote(grouped && main);

    // Flags the pitch range to be worked out again after the notes changed.
    _pitchRangeValid = false;
    markNotesChanged(QFList::createWithObjects(kept), kNoteListKind, kBoundaryOptions);
    // Only the kept note gets a new score position, on the caller's grid.
    findScorePositionsOfNotes(QFList::createWithObjects(kept), grid);
    return kept;
}

// Merges the first selected note with the note before it in its segment. mergeNotes still checks
// that both are consecutive melody notes.
TRMelodyNote* TRMelody::mergeSelectedNoteWithPrevious(int32_t grid)
{
    QFList* selected = getSelectedMelodyNotes();
    if (!selected || selected->getCount() == 0)
        return nullptr;
    TRMelodyNote* note = separationNoteAt(selected, 0);
    TRNote* previous = note->getPreviousNoteInSegment();
    if (!previous)
        return nullptr;
    return mergeNotes(QFList::createWithObjects(previous, note), grid);
}

TRMelodyNote* TRMelody::mergeSelectedNotes(int32_t grid)
{
    QFList* selected = getSelectedMelodyNotes();
    const int32_t count = selected ? selected->getCount() : 0;
    if (count < 2)
        return nullptr;
    // The selection must be contiguous in the melody. For example, first 3 and last 6 need exactly
    // 4 selected notes.
    const int32_t first = _melodyNotes->getIndexOfObjectIdenticalTo(selected->getObjectAtIndex(0));
    const int32_t last = _melodyNotes->getIndexOfObjectIdenticalTo(selected->getLastObject());
    if (first < 0 || last - first + 1 != count)
        return nullptr;
    QFList* notes = QFList::createWithList(selected);
    TRWaveSegment* segment = separationNoteAt(notes, 0)->getWaveSegment();
    // Trailing notes from other segments are dropped: A1, A2, B1 becomes A1, A2. A foreign segment
    // in the middle still makes mergeNotes fail.
    while (notes->getCount() > 1 && static_cast<TRNote*>(notes->getLastObject())->getWaveSegment() != segment)
        notes->removeLastObject();
    if (notes->getCount() < 2)
        return nullptr;
    return mergeNotes(notes, grid);
}

// Cutting at a time

QFList* TRMelody::separateNoteWithOption(TRMelodyNote* note, double time, double searchWidth, int32_t grid, bool report)
{
    // A note outside the melody or without segment has no time warp to cut.
    if (!note || !note->getWaveSegment() || !_melodyNotes->containsObjectIdenticalTo(note))
        return nullptr;
    // The original end is read before the cut, because the piece after the cut takes over this
    // end.
    const double end = note->getEndInSourceWave();
    // The handle is aligned to the note's start before the cut time is searched.
    TRSeparationAlignHandleStart(note);
    // Searches for a cut near the requested time within searchWidth; both resulting pieces must
    // keep the separation distance.
    const double t = note->findSeparationTime(time, searchWidth);
    if (!TRSeparationKeepsDistance(note->getStartInSourceWave(), t) || !TRSeparationKeepsDistance(t, end))
        return nullptr;

    // The neighbours are read before inserting, because afterwards the note's next note would be
    // the new piece.
    auto* next = dynamic_cast<TRMelodyNote*>(note->getNextNote());
    TRSeparationResetScale(note);
    TRSeparationResetScale(next);
    auto* previous = dynamic_cast<TRMelodyNote*>(note->getPreviousNote());
    const bool groupedBefore = previous && previous->isGroupedWithNextNote();
    const bool grouped = note->isGroupedWithNextNote();

    // The inserted piece takes the part from t to the end; the original keeps its start.
    TRMelodyNote* second = TRSeparationInsertCopyAfter(this, note, t);
    // The new piece starts with rhythm state 0 and does not inherit the original's state.
    second->_setRhythmSeparationState(0);
    if (!second->getNextNoteInSegment())
        second->_setEndInSourceWave(end);
    second->updateSilenceState();
    second->updateAnalysisValues();
    note->updateSilenceState();
    note->updateAnalysisValues();
    // Handle scales are updated after the analysis, including the following note's, since its
    // neighbour changed.
    note->updateTimeHandleScale();
    second->updateTimeHandleScale();
    if (next)
        next->updateTimeHandleScale();
    // The first piece is grouped with the second if the original was grouped on either side; the
    // second keeps the original grouping. For example, with previous grouped and note not: true,
    // false.
    note->_setIsGroupedWithNextNote(groupedBefore || grouped);
    second->_setIsGroupedWithNextNote(grouped);

    _pitchRangeValid = false;
    QFList* pieces = QFList::createWithObjects(note, second);
    // With report false the caller must mark the change; only the second piece gets a new score
    // position.
    if (report) {
        markNotesChanged(QFList::createWithList(pieces), kNoteListKind, kBoundaryOptions);
        findScorePositionsOfNotes(QFList::createWithObjects(second), grid);
    }
    return pieces;
}

QFList* TRMelody::separateNote(TRMelodyNote* note, double time, double searchWidth, int32_t grid)
{
    return separateNoteWithOption(note, time, searchWidth, grid, true);
}

// The two number arguments swap order here compared with separateNote.
QFList* TRMelody::separateSelectedNote(double searchWidth, double time, int32_t grid)
{
    QFList* selected = getSelectedMelodyNotes();
    if (!selected || selected->getCount() == 0)
        return nullptr;
    return separateNote(separationNoteAt(selected, 0), time, searchWidth, grid);
}

// Cutting at several times

QFList* TRMelody::_separateNoteAtSourceTimes(TRMelodyNote* note, const double* times, int32_t count, int32_t grid)
{
    // Every cut is checked against the current last piece and the original end. On a note spanning
    // 0–4, times 1, 2 and 3 give pieces 0–1, 1–2, 2–3 and 3–4 if the distance allows.
    const double end = note->getEndInSourceWave();
    TRSeparationAlignHandleStart(note);
    auto* next = dynamic_cast<TRMelodyNote*>(note->getNextNote());
    TRSeparationResetScale(note);
    TRSeparationResetScale(next);
    QFList* pieces = QFList::createWithObjects(note);
    TRMelodyNote* current = note;
    for (int32_t i = 0; i < count; i++) {
        // A time that would leave a piece shorter than the separation distance is passed over.
        if (!TRSeparationKeepsDistance(current->getStartInSourceWave(), times[i]) || !TRSeparationKeepsDistance(times[i], end))
            continue;
        // Each copy is made from the latest piece, so the cuts chain forward through the note.
        current = TRSeparationInsertCopyAfter(this, current, times[i]);
        if (!current->getNextNoteInSegment())
            current->_setEndInSourceWave(end);
        pieces->addObject(current);
    }
    // Every piece is reanalysed, including the original note.
    for (int32_t i = 0; i < pieces->getCount(); i++)
        TRSeparationReanalyse(separationNoteAt(pieces, i));
    if (next)
        next->updateTimeHandleScale();
    // When no time was usable, the note has still been aligned, rescaled and reanalysed, but
    // nothing is reported.
    if (pieces->getCount() < 2)
        return nullptr;
    _pitchRangeValid = false;
    markNotesChanged(QFList::createWithList(pieces), kNoteListKind, kBoundaryOptions);
    findScorePositionsOfNotes(QFList::createWithList(pieces), grid);
    return pieces;
}

bool TRMelody::separateNotesAtGrid(int32_t grid, TRMelody* melody, QFList* notes, double widthFactor)
{
    // The grid is in quanta and must be at least 1.
    if (grid < 1 || !notes || notes->getCount() == 0)
        return false;
    // Uses the time track of the given melody, or this melody's when none is given.
    TRTimeTrack* timeTrack = (melody ? melody : this)->getTimeTrack();
    if (!timeTrack)
        return false;
    // Cuts start one grid step after the quantised start and end one step before the quantised
    // end. With grid 1536, start 3072 and end 9216, stamps fall at 4608, 6144 and 7680.
    const int64_t g = static_cast<int64_t>(timeTrack->getQuantaForTime(separationNoteAt(notes, 0)->getStartTime(), grid, nullptr)) + grid;
    const int64_t l = timeTrack->getQuantaForTime(static_cast<TRNote*>(notes->getLastObject())->getEndTime(), grid, nullptr);
    // At least one grid line must fit between the bounds.
    if (l - grid < g)
        return false;
    QFScopedRelease<QFList> stamps(QFList::newWithObjects());
    for (int64_t q = g; q <= l - grid; q += grid) {
        QFScopedRelease<QFAudioTimeStamp> stamp(QFNew<QFAudioTimeStamp>());
        // Each stamp carries both a beat (quanta ÷ 3072) and the song time at those quanta.
        stamp->setBeat(static_cast<double>(q) / kQuantaPerQuarter);
        stamp->setSongTime(timeTrack->getTimeForQuanta(static_cast<int32_t>(q)));
        stamps->addObject(stamp.get());
    }
    return separateNoteAtTimes(notes, melody, stamps.get(), widthFactor);
}

bool TRMelody::separateNotesAtTimeStamps(QFList* stamps, TRMelody* melody, QFList* notes, double widthFactor)
{
    // At least two stamps are needed, because half the first spacing is used below.
    if (_melodyNotes->getCount() == 0 || !notes || notes->getCount() == 0 || !stamps || stamps->getCount() < 2
        || !stampsHaveSongTimes(stamps))
        return false;
    QFList* run = QFList::createWithList(notes);
    QFList* times = QFList::createWithList(stamps);
    const double s0 = songTimeAt(times, 0);
    const double s1 = songTimeAt(times, 1);
    const double sl = songTimeAt(times, times->getCount() - 1);
    // Leading notes are dropped when they end more than half a stamp spacing before the first
    // stamp. With s0 = 10 and s1 = 10.5, notes ending before 9.75 go.
    while (run->getCount() > 0 && separationNoteAt(run, 0)->getEndTime() < s0 - (s1 - s0) / 2.0)
        run->removeObjectAtIndex(0);
    // Trailing notes that start after the last stamp are dropped.
    while (run->getCount() > 0 && static_cast<TRNote*>(run->getLastObject())->getStartTime() > sl)
        run->removeLastObject();
    if (run->getCount() == 0)
        return false;
    // Stamps are trimmed to the time span the remaining notes cover.
    while (times->getCount() > 0 && songTimeAt(times, 0) < separationNoteAt(run, 0)->getStartTime())
        times->removeObjectAtIndex(0);
    const double runEnd = static_cast<TRNote*>(run->getLastObject())->getEndTime();
    while (times->getCount() > 0 && songTimeAt(times, times->getCount() - 1) > runEnd)
        times->removeLastObject();
    if (times->getCount() < 2)
        return false;
    // Half the spacing between the first two remaining stamps.
    const double half = (songTimeAt(times, 1) - songTimeAt(times, 0)) / 2.0;
    // When the run starts too close to the first stamp, the previous note is taken in; when there
    // is none, that stamp is dropped instead.
    if (separationNoteAt(run, 0)->getStartTime() > songTimeAt(times, 0) - half) {
        if (TRNote* previous = separationNoteAt(run, 0)->getPreviousNote())
            run->insertObjectAtIndex(previous, 0);
        else
            times->removeObjectAtIndex(0);
    }
    if (times->getCount() < 2)
        return false;
    // Same rule at the end: the next note is taken in, or the last stamp is dropped.
    if (static_cast<TRNote*>(run->getLastObject())->getEndTime() < songTimeAt(times, times->getCount() - 1) + half) {
        if (TRNote* next = static_cast<TRNote*>(run->getLastObject())->getNextNote())
            run->addObject(next);
        else
            times->removeLastObject();
    }
    if (times->getCount() < 2)
        return false;
    return separateNoteAtTimes(run, melody, times, widthFactor);
}

bool TRMelody::separateNoteAtTimes(QFList* notes, TRMelody* melody, QFList* stamps, double widthFactor)
{
    if (!notes || notes->getCount() == 0 || !stamps || stamps->getCount() == 0 || !stampsHaveSongTimes(stamps)
        || !separationNoteAt(notes, 0)->getWaveSegment())
        return false;
    // The first note's score position is read before the merge changes it.
    const int32_t firstPosition = separationNoteAt(notes, 0)->getCurrentScorePositionQuanta();
    // Grid 0 is passed here; positions are found again after cutting.
    TRMelodyNote* merged = mergeNotes(notes, 0);
    if (!merged)
        return false;
    // The merged note is retained across the cuts that follow.
    QFScopedRelease<TRMelodyNote> hold(QFRetain(merged));
    const double end = merged->getEndInSourceWave();
    TRSeparationAlignHandleStart(merged);
    TRSeparationResetScale(merged);
    TRSeparationResetScale(dynamic_cast<TRMelodyNote*>(merged->getNextNote()));
    merged->_setIsGroupedWithNextNote(false);

    QFList* pieces = QFAutorelease(QFNew<QFList>());
    const double mergedEndTime = merged->getEndTime();
    // The search width is the smaller of the gaps to the neighbouring stamps, times the factor.
    // For stamps 1.0 and 1.5 on a 0.8–2.0 note: the widths are 0.2f, then 0.5f.
    double previousGap = songTimeAt(stamps, 0) - merged->getStartTime();
    TRMelodyNote* current = merged;
    for (int32_t i = 0; i < stamps->getCount(); i++) {
        const double t = songTimeAt(stamps, i);
        const double n = i + 1 < stamps->getCount() ? songTimeAt(stamps, i + 1) : mergedEndTime;
        const double gap = n - t;
        const double width = std::min(gap, previousGap) * widthFactor;
        previousGap = gap;
        const double cut = current->findSeparationTime(t, width);
        // The loop stops at the first stamp without a valid cut, so piece i always comes from
        // stamp i, which the beat lookup below relies on.
        if (!TRSeparationKeepsDistance(current->getStartInSourceWave(), cut) || !TRSeparationKeepsDistance(cut, current->getEndInSourceWave()))
            break;
        current = TRSeparationInsertCopyAfter(this, current, cut);
        pieces->addObject(current);
    }
    if (pieces->getCount() > 0) {
        // Only the last piece takes the original end, and only when nothing follows it in its
        // segment.
        TRMelodyNote* last = separationNoteAt(pieces, pieces->getCount() - 1);
        if (!last->getNextNoteInSegment())
            last->_setEndInSourceWave(end);
        // Grid positions come first; a stamp's beat overrides them below.
        findScorePositionsOfNotes(QFList::createWithList(pieces), kStampScoreGrid);
    }
    // The merged note was measured over the whole run; it is a piece like the others now.
    merged->updateSilenceState();
    merged->findNoteAverages();
    merged->findFinalPitchPosition();
    merged->updateTimeHandleScale();
    for (int32_t i = 0; i < pieces->getCount(); i++) {
        TRMelodyNote* piece = separationNoteAt(pieces, i);
        piece->updateSilenceState();
        piece->findNoteAverages();
        piece->findFinalPitchPosition();
        piece->updateWantsPitchTransition(true);
        TRSeparationAlignHandleStart(piece);
        piece->updateTimeHandleScale();
        // A stamp without beat leaves the position found on the grid above.
        auto* stamp = static_cast<QFAudioTimeStamp*>(stamps->getObjectAtIndex(i));
        // For example, beat 2.5 gives 7680.01, which truncates to 7680.
        if (stamp->hasBeat())
            piece->setCurrentScorePosition(static_cast<int32_t>(std::trunc(stamp->getBeat() * kQuantaPerQuarter + kQuantaRoundingGuard)), false);
    }
    // The note after the last piece has a new neighbour, so its scale is refreshed.
    if (auto* after = dynamic_cast<TRMelodyNote*>(current->getNextNote()))
        after->updateTimeHandleScale();
    // If the first piece lies after the remembered position, the merged note gets that position
    // back; otherwise the source wave positions it.
    if (pieces->getCount() > 0 && firstPosition < separationNoteAt(pieces, 0)->getCurrentScorePositionQuanta()) {
        merged->setCurrentScorePosition(firstPosition, false);
    } else {
        TRTimeTrack* timeTrack = (melody ? melody : this)->getTimeTrack();
        TRSourceWave* wave = merged->getWaveSegment() ? merged->getWaveSegment()->getSourceWave() : nullptr;
        if (timeTrack && wave)
            wave->findScoreNotePositions(_melodyNotes, QFList::createWithObjects(merged), timeTrack, kStampScoreGrid, false, true);
    }
    // The merged note and all pieces are reported together.
    QFList* changed = QFList::createWithObjects(merged);
    changed->addObjectsFromList(pieces);
    _pitchRangeValid = false;
    markNotesChanged(changed, kNoteListKind, kBoundaryOptions);
    return true;
}
