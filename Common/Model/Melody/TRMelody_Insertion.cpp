// Putting the notes of a sound file into a melody: a recorded file at the time it was
// recorded, or a file dropped on the note editor, by time or by score position.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Formats/QFAudioChannelFormat.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>

namespace {

// The finest grid the score positions of inserted notes are found on: an eighth note.
constexpr int32_t kFinestInsertGrid = 1536;

TRMelodyNote* insertionNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

void ungroup(TRMelodyNote* note)
{
    if (note && note->isGroupedWithNextNote())
        note->_setIsGroupedWithNextNote(false);
}

} // namespace

// A dropped file never takes the arrangement's tempo for detection and never takes the tempo map
// from the source; only the placement options are passed through.
QFList* TRMelody::insertNotesOfDroppedSoundFile(QFFilePath* soundFile, bool placeByScore, bool wholeSource, int32_t scoreGrid, double time,
                                                double sourceLength, double sourceStart)
{
    return insertNotesOfSoundFile(soundFile, false, placeByScore, wholeSource, scoreGrid, false, time, sourceLength, sourceStart);
}

QFList* TRMelody::insertNotesOfSoundFile(QFFilePath* soundFile, bool useArrangementTempoForDetection, bool placeByScore, bool wholeSource,
                                         int32_t scoreGrid, bool takeTempoMapFromSource, double time, double sourceLength,
                                         double sourceStart)
{
    // Every early return below comes before any note of the melody is removed, so a failed open or
    // an empty detection leaves the melody untouched.
    if (!soundFile)
        return nullptr;
    // Whether the melody was empty decides at the end if channel format, tonal meaning and
    // reference frequency are taken from the new wave.
    const bool hadNotes = _melodyNotes->getCount() > 0;
    TRTimeTrack* timeTrack = getTimeTrack();
    double x = time;

    TRDetectSoundfileParameters* parameters = nullptr;
    // Detection parameters are built only for a partial insert; for the whole source,
    // openSourceWave gets no parameters.
    if (!wholeSource) {
        parameters = TRDetectSoundfileParameters::createForSoundFile(soundFile);
        TRBarTimeDefinition* firstBar = timeTrack ? timeTrack->getFirstDefinition() : nullptr;
        if (useArrangementTempoForDetection && !takeTempoMapFromSource && firstBar) {
            // The offset is minus the distance from the first bar to the insert time, so the
            // detection tempo map lines up with the arrangement. Example: inserting at 10 s with
            // the first bar at 2 s gives an offset of -8 s.
            parameters->setTimeOffset(true, -(x - firstBar->getExternalTime()));
            parameters->setTempoMap(timeTrack);
        }
    }
    TRSourceWave* wave = TRSourceWavePool::getDefaultPool()->openSourceWave(parameters, nullptr, soundFile);
    if (!wave)
        return nullptr;
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    if (!segment->initWithSourceWave(wave, nullptr, nullptr) || segment->getNotes()->getCount() == 0)
        return nullptr;
    // The segment is trimmed to the source window when the wave is longer than that window, and
    // always for a whole-source insert. A trim that fails or leaves no notes aborts, and the notes
    // are recomputed after trimming.
    if (wave->getDuration() > sourceLength || wholeSource) {
        if (!segment->trimToTimeRange(sourceStart, sourceStart + sourceLength) || segment->getNotes()->getCount() == 0)
            return nullptr;
        segment->recompute();
    }
    QFList* notes = segment->getNotes();
    // Both ends exist, because an empty note list has already returned.
    TRMelodyNote* firstNew = insertionNoteAt(notes, 0);
    TRMelodyNote* lastNew = insertionNoteAt(notes, notes->getCount() - 1);

    // The old note range is kept so that, at the end, the time-range notification is posted only
    // if it moved.
    const double oldStart = getNotesStartTime();
    const double oldEnd = getNotesEndTime();
    // Placement by score needs all three: the option, a whole-source insert and a time track. In
    // any other case the notes are placed by time.
    const bool byScore = placeByScore && wholeSource && timeTrack;
    int32_t q = 0;
    double span = sourceLength;
    if (byScore) {
        // The call also writes the time of quantum q back into x, so the room and placement below
        // start from that position.
        q = timeTrack->getQuantaForTime(x, 1, &x);
        // The last new note's score position is mapped onto q while keeping its distance from the
        // first note. The sum is done in 64 bits and clamped into int32. Example: q 6144, first 0,
        // last 12288 gives 18432.
        const int64_t endPosition = int64_t { q } + lastNew->getOrigScorePositionQuanta() - firstNew->getOrigScorePositionQuanta();
        const double e = timeTrack->getTimeForQuanta(static_cast<int32_t>(std::clamp<int64_t>(endPosition, INT32_MIN, INT32_MAX)));
        const double tempo = timeTrack->getTempoAtTime(e);
        // The last note's source span is scaled by its original tempo over the arrangement tempo
        // at its new start e, then the distance from x to e is added. Example: 120 over 60 doubles
        // a 0.5 s span to 1 s. A tempo that is not positive leaves the span unscaled.
        span = (tempo > 0.0 ? lastNew->getOrigTempo() / tempo : 1.0) * lastNew->getTimeHandleSourceSpan() + e - x;
    }

    // Room for the new notes: what lies there leaves with its silences, or, where nothing
    // does, the silence between the neighbours.
    QFScopedRelease<QFList> inRoom(QFList::newWithObjects());
    inRoom->addObjectsFromList(getNotesInTimeRange(x, x + span));
    if (inRoom->getCount() > 0) {
        // Silences and noise directly before and after the notes in range are removed with them,
        // so none are left stranded beside the new notes.
        for (TRNote* previous = static_cast<TRNote*>(inRoom->getObjectAtIndex(0))->getPreviousNote(); previous && previous->isSilenceOrNoise();
             previous = previous->getPreviousNote())
            inRoom->insertObjectAtIndex(previous, 0);
        for (TRNote* next = static_cast<TRNote*>(inRoom->getLastObject())->getNextNote(); next && next->isSilenceOrNoise(); next = next->getNextNote())
            inRoom->addObject(next);
        removeNotes(inRoom.get());
    } else if (_melodyNotes->getCount() > 0) {
        TRNote* before = getLastNoteWithFractionBefore(x, 0.3);
        // Silences that end before x are stepped over and kept, so removal starts after them; the
        // mirror loop keeps silences that start after the new end.
        while (before && before->getNextNote() && before->getNextNote()->isSilence() && before->getNextNote()->getEndTime() < x)
            before = before->getNextNote();
        TRNote* after = getFirstNoteStartingAtOrAfter(x + span);
        while (after && after->getPreviousNote() && after->getPreviousNote()->isSilence() && after->getPreviousNote()->getStartTime() > x + span)
            after = after->getPreviousNote();
        // A missing neighbour widens the range to the melody's own start or end.
        const double from = before ? before->getEndTime() : getNotesStartTime();
        const double to = after ? after->getStartTime() : getNotesEndTime();
        QFScopedRelease<QFList> silences(QFList::newWithObjects());
        silences->addObjectsFromList(getSilenceNotesInRange(from, to));
        removeNotes(silences.get());
    }

    // Found after removal, so it is the note the new segment follows.
    TRMelodyNote* before = getLastNoteStartingBefore(x);
    // Clearing these flags stops the new notes from joining a group with the note before them, or
    // with whatever follows the last new note.
    ungroup(before);
    ungroup(lastNew);
    if (byScore)
        segment->placeInMelodyAtScorePosition(this, before, q);
    else
        segment->placeInMelody(this, before, x + (wholeSource ? 0.0 : firstNew->getTimeAnchorInSourceWave() - sourceStart));

    // The notes shortened by overlaps are handed on to _finishNoteChange.
    QFList* shortened = resolveSegmentOverlaps();
    int32_t grid = scoreGrid;
    // Halving brings the grid down to the finest allowed step: 6144 becomes 3072, then 1536, while
    // 1536 and anything finer stay as they are.
    while (grid > kFinestInsertGrid)
        grid /= 2;
    TRArrangement* arrangement = _track ? _track->getArrangement() : nullptr;
    // Either the arrangement takes its tempo map from this melody, or the new notes get score
    // positions on the grid; notes placed by score are skipped.
    if (takeTempoMapFromSource) {
        if (arrangement)
            arrangement->takeTempoMapFromMelody(this, true);
    } else {
        if (timeTrack && timeTrack->getDetectionState() == 0)
            timeTrack->_setDetectionState(2);
        // Placed by score, the notes keep the positions they were placed at.
        if (!byScore)
            findScorePositionsOfNotes(notes, grid);
    }

    _pitchRangeValid = false;
    syncRepChildren();
    _finishNoteChange(shortened, 2);
    // Every note of the melody is reported, through a copy of the list.
    markNotesChanged(QFList::createWithList(_melodyNotes), 0, kUpdateDisplay);
    if (!wave->isDetected() && arrangement)
        arrangement->postDidChangeNotification();
    processPendingRecomputations();

    // Only for the first notes of an empty melody: stereo waves switch an existing mixer track to
    // stereo unless detection used the arrangement tempo, and tonal meaning and reference
    // frequency come from the wave.
    if (!hadNotes) {
        QFAudioMixerTrack* mixerTrack = _track ? _track->getExistingMixerTrack() : nullptr;
        if (mixerTrack && wave->isStereo() && !useArrangementTempoForDetection)
            mixerTrack->setChannelFormat(QFAudioStereo);
        const bool tonal = wave->hasTonalNotes();
        if (tonal != _notesHaveTonalMeaning)
            _setNotesHaveTonalMeaning(tonal);
        _referenceFrequency = wave->getMeanPitchFrequency();
    }

    // The caller and the notification each get their own copy of the inserted notes.
    QFList* inserted = QFList::createWithList(notes);
    QFNotificationCenter::getDefaultCenter()->postNotificationWithUserInfo(
        QFSTR("TRNotesWereAddedToMelodyNotification"), this,
        QFDictionary::createWithObjectsAndKeys(QFList::createWithList(inserted), QFSTR("notes")));
    if (hasNotesTimeRangeChanged(oldStart, oldEnd))
        postTimeRangeDidChange();
    return inserted;
}
