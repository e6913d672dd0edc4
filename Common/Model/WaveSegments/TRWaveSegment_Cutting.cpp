// Cutting a segment down to the notes of a source range, splitting it, moving notes into a new
// segment and joining it with the one after it.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRBezierTimeModifier.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>

namespace {

// Joined notes lie at least this share of the last note's duration apart in the source, and
// their played distance is within this share and this multiple of their source distance.
constexpr double kJoinDistanceShare = 0.3;
constexpr double kJoinStretchLimit = 3.0;

// The static cast requires every list passed here to hold only melody notes.
TRMelodyNote* cuttingNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

/** A note from b to c stays when it lies inside [start, end], or when more of it lies inside than out. */
bool cuttingKeepsNote(double b, double c, double start, double end)
{
    // A note wholly inside the range always stays.
    if (start <= b && c <= end)
        return true;
    // The range lies inside the note, so the note stays when the range covers more than half of
    // it: a note from 1.0 to 3.0 with a range from 1.5 to 2.8 stays, since 1.3 is more than 1.0.
    if (start > b && end < c)
        return end - start > (c - b) / 2.0;
    // The range starts inside the note, so the note stays when its part after the start outweighs
    // the part before: b 1.0, c 3.0, start 2.2 gives 0.8 against 1.2 and drops it.
    if (start > b && start < c && c <= end)
        return c - start > start - b;
    // The range ends inside the note, so the note stays when the part before the end outweighs the
    // part after it.
    if (start <= b && b < end && end < c)
        return end - b > c - end;
    // No overlap, including a note that only touches a range end.
    return false;
}

} // namespace

TRWaveSegment* TRWaveSegment::trimToTimeRange(double start, double end)
{
    const int32_t count = _notes->getCount();
    // Starting first at count and last at -1 makes first pass last when no note is kept.
    int32_t first = count;
    int32_t last = -1;
    // Only the lowest and highest kept indices count: notes between them stay even when the rule
    // would drop them.
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = cuttingNoteAt(_notes, i);
        if (cuttingKeepsNote(note->getStartInSourceWave(), note->getEndInSourceWave(), start, end)) {
            first = std::min(first, i);
            last = i;
        }
    }
    // Silence or noise at either end is cut off too; a range holding only such notes keeps
    // nothing.
    while (first <= last && cuttingNoteAt(_notes, first)->isSilenceOrNoise())
        first++;
    while (last >= first && cuttingNoteAt(_notes, last)->isSilenceOrNoise())
        last--;
    // Nothing kept leaves the segment as it was: the caller drops it.
    if (first > last)
        return nullptr;
    // The last kept note reaches to where its dropped follower began.
    if (last + 1 < count)
        cuttingNoteAt(_notes, last)->setEndInSourceWave(false, cuttingNoteAt(_notes, last + 1)->getStartInSourceWave());
    // Removing from the back keeps the lower indices valid while the list shrinks.
    for (int32_t i = count - 1; i > last; i--)
        _removeNote(cuttingNoteAt(_notes, i));
    for (int32_t i = first - 1; i >= 0; i--)
        _removeNote(cuttingNoteAt(_notes, i));
    setTimeRangeFromNotes(kDefaultRampTime, kDefaultRampTime, _notes);
    return this;
}

bool TRWaveSegment::joinWithFollowingSegment(TRWaveSegment* other)
{
    if (!other || other == this || !_sourceWave || other->_sourceWave != _sourceWave)
        return false;
    const int32_t count = _notes->getCount();
    QFList* otherNotes = other->_notes;
    if (count == 0 || otherNotes->getCount() == 0)
        return false;
    TRMelodyNote* last = cuttingNoteAt(_notes, count - 1);
    TRMelodyNote* first = cuttingNoteAt(otherNotes, 0);
    // Written negated so that a NaN distance also refuses the join. Example: last starts at 10.0
    // and lasts 2.0, so the other segment's first note must start at 10.6 or later.
    if (!(first->getStartInSourceWave() - last->getStartInSourceWave() >= kJoinDistanceShare * last->getDurationInSourceWave()))
        return false;
    const double handleDistance = first->getTimeHandleStart() - last->getTimeHandleStart();
    const double anchorDistance = first->getTimeAnchorInSourceWave() - last->getTimeAnchorInSourceWave();
    // With a source anchor distance of 1.0, the handles must lie between 0.3 and 3.0 apart.
    if (!(handleDistance >= kJoinDistanceShare * anchorDistance && handleDistance <= kJoinStretchLimit * anchorDistance))
        return false;

    // The scoped release balances the retain on the next line, keeping the other segment alive
    // through its detach.
    QFScopedRelease<TRWaveSegment> holdOther(other);
    other->retain();
    // The segment's list does not retain: the copies are held here until the melody holds them.
    QFScopedRelease<QFList> copies(QFNew<QFList>());
    for (int32_t i = 0; i < otherNotes->getCount(); i++) {
        QFScopedRelease<QFObject> copy(otherNotes->getObjectAtIndex(i)->copy());
        copies->addObject(copy.get());
        _addNote(static_cast<TRMelodyNote*>(copy.get()));
    }
    last->setEndInSourceWave(false, first->getStartInSourceWave());
    // The other segment's notes themselves are untouched here: only copies join, and the other
    // segment is then detached.
    cuttingNoteAt(copies.get(), 0)->getTimeHandle()->adaptPreviousEndPoint(last->getTimeHandle());
    // The other segment's play settings are taken over only for this one pairing of playback
    // modes.
    if (_playAlgorithm->getPlaybackMode() == 1 && other->_playAlgorithm->getPlaybackMode() == 2) {
        QFScopedRelease<QFObject> params(other->_playAlgorithm->copy());
        setPlayAlgorithmInheriting(static_cast<TRPlayAlgorithmParams*>(params.get()));
    }
    // Kept before the detach and used below as the joined segment's ramp-out.
    const double otherRampOut = other->_rampOutTime;
    other->detach();
    if (_melody) {
        TRMelodyNote* previous = last;
        for (int32_t i = 0; i < copies->getCount(); i++) {
            // Each copy goes in right after its predecessor; if the last note is not in the
            // melody, no copy is inserted, since each later lookup also fails.
            const int32_t index = _melody->getMelodyNotes()->getIndexOfObjectIdenticalTo(previous);
            TRMelodyNote* note = cuttingNoteAt(copies.get(), i);
            if (index >= 0)
                _melody->_insertMelodyNoteAtIndex(note, index + 1);
            previous = note;
        }
    }
    setTimeRangeFromNotes(_rampInTime, otherRampOut, _notes);
    return true;
}

TRWaveSegment* TRWaveSegment::initWithMovedNotes(QFList* notes)
{
    if (!notes || notes->getCount() == 0)
        return nullptr;
    // Source wave, melody, frame rates and a copy of the play settings all come from the first
    // note's segment.
    TRWaveSegment* waveSeg = cuttingNoteAt(notes, 0)->getWaveSegment();
    QFAssertOr(waveSeg, return nullptr);
    QFAssertOr(waveSeg->_sourceWave, return nullptr);
    _setSourceWave(waveSeg->_sourceWave);
    _setMelody(waveSeg->_melody);
    _sourceFrameRate = waveSeg->_sourceFrameRate;
    _sourceFramePeriod = waveSeg->_sourceFramePeriod;
    _frameRate = waveSeg->_frameRate;
    {
        QFScopedRelease<QFObject> params(waveSeg->_playAlgorithm->copy());
        setPlayAlgorithmInheriting(static_cast<TRPlayAlgorithmParams*>(params.get()));
    }
    // The range is set from the notes before they move, with the old segment's ramp-out.
    setTimeRangeFromNotes(kDefaultRampTime, waveSeg->_rampOutTime, notes);
    // The list may be the old segment's own: it changes while the notes move.
    QFScopedRelease<QFList> moving(QFNew<QFList>());
    moving->addObjectsFromList(notes);
    for (int32_t i = 0; i < moving->getCount(); i++) {
        TRMelodyNote* note = cuttingNoteAt(moving.get(), i);
        if (TRWaveSegment* old = note->getWaveSegment())
            old->_removeNote(note);
        _addNote(note);
    }
    // The last note ends at the range end less the ramp-out: offset 2.0, duration 5.0 and ramp-out
    // 0.1 give 6.9.
    cuttingNoteAt(_notes, _notes->getCount() - 1)->setEndInSourceWave(false, _timeOffsetToSourceWave + _duration - _rampOutTime);
    recompute();
    if (_melody) {
        _melody->_setAllWaveSegments(_melody->getWaveSegmentsOfNotes());
        if (TRTrack* track = _melody->getTrack())
            track->_addWaveSegmentToPlayChain(this);
    }
    return this;
}

TRWaveSegment* TRWaveSegment::splitAtNotes(QFList* notes, bool removeNotes)
{
    const int32_t count = notes ? notes->getCount() : 0;
    if (count == 0)
        return nullptr;
    for (int32_t i = 0; i < count; i++) {
        if (!_notes->containsObject(notes->getObjectAtIndex(i))) {
            QFLog("TRWaveSegment::splitAtNotes ERROR: note not in this WaveSegment!");
            return nullptr;
        }
    }
    TRMelodyNote* first = cuttingNoteAt(notes, 0);
    if (auto* previous = dynamic_cast<TRMelodyNote*>(first->getPreviousNote()))
        previous->_setIsGroupedWithNextNote(false);
    // Notes covering the whole segment detach it; they are then not removed even when removeNotes
    // is set.
    if (getNotesInSegment(notes)->getCount() >= _notes->getCount()) {
        detach();
        return nullptr;
    }
    _timeModifier->attachToWaveSegment(this);
    if (auto* previous = dynamic_cast<TRMelodyNote*>(first->getPreviousNoteInSegment()))
        previous->setEndInSourceWave(false, first->getStartInSourceWave());
    const bool atFirst = first == _notes->getObjectAtIndex(0);
    TRWaveSegment* created = nullptr;
    if (!atFirst) {
        // With notes A B C D E and C given, removing moves D and E, keeping moves C D E. A null
        // start index equals the count, so nothing moves.
        TRMelodyNote* from = removeNotes ? dynamic_cast<TRMelodyNote*>(cuttingNoteAt(notes, count - 1)->getNextNoteInSegment()) : first;
        QFList* moving = QFAutorelease(QFNew<QFList>());
        for (int32_t i = from ? _notes->getIndexOfObjectIdenticalTo(from) : _notes->getCount(); i >= 0 && i < _notes->getCount(); i++)
            moving->addObject(_notes->getObjectAtIndex(i));
        if (moving->getCount() > 0) {
            created = QFAutorelease(QFNew<TRWaveSegment>());
            // The init may return null, which then becomes the result.
            created = created->initWithMovedNotes(moving);
        }
    }
    if (removeNotes) {
        for (int32_t i = 0; i < count; i++) {
            // The scoped release balances the retain, so the note outlives its removal from
            // segment and melody.
            QFScopedRelease<TRMelodyNote> note(cuttingNoteAt(notes, i));
            note->retain();
            note->removeFromWaveSegment();
            note->removeFromMelody();
        }
    }
    if (_notes->getCount() > 0)
        setTimeRangeFromNotes(_rampInTime, kDefaultRampTime, _notes);
    // When the given notes start the segment, nothing moves and this segment is returned.
    return atFirst ? this : created;
}
