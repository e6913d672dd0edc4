// Taking notes out of a melody with the silences around them, keeping wave segments from
// overlapping, re-timing notes after a tempo change, and the small helpers of the note edits.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Playback/TRFloatFunctions.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "Common/UserInterface/MelodyViews/TRNoteDisplayRep.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A note of an earlier segment leaves when this share of it lies after the next segment's start.
constexpr double kOverlapShare = 0.3;
// A handle whose length changed by less than this ratio keeps its shape.
constexpr double kKeptRatioLow = 0.9999;
// A ratio inside [0.9999, 1.0001] leaves the arms as they are.
constexpr double kKeptRatioHigh = 1.0001;
// Notes reaching beyond the sound range by more than this widen it.
constexpr double kSoundRangeTolerance = 0.00001;
// Passed as the change kind to _markNotesChangedWithEnclosed.
constexpr int32_t kNoteTimeKind = 12;

TRMelodyNote* removalNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

/** Takes the note out of the list when it is there. */
void takeOut(QFList* list, QFObject* note)
{
    // Only the first identical occurrence leaves; an absent note changes nothing.
    if (const int32_t index = list->getIndexOfObjectIdenticalTo(note); index >= 0)
        list->removeObjectAtIndex(index);
}

/** Every rep of the notes, last note first and each note's reps last first. */
template <typename Call>
void forNoteReps(QFList* notes, Call call)
{
    // Notes without reps are skipped, as are reps that are not TRNoteDisplayRep objects.
    for (int32_t i = notes->getCount() - 1; i >= 0; i--) {
        QFList* reps = static_cast<TRNote*>(notes->getObjectAtIndex(i))->getReps();
        for (int32_t j = reps ? reps->getCount() - 1 : -1; j >= 0; j--) {
            if (auto* rep = dynamic_cast<TRNoteDisplayRep*>(reps->getObjectAtIndex(j)))
                call(rep);
        }
    }
}

/** The notes plus the next note in the segment of the last, as a new autoreleased list. */
QFList* withNextInSegment(QFList* notes)
{
    QFList* extended = QFList::createWithList(notes);
    if (extended->getCount() > 0) {
        // Only the note after the last list element joins, not the one after each note.
        if (TRNote* next = static_cast<TRNote*>(extended->getLastObject())->getNextNoteInSegment())
            extended->addObject(next);
    }
    return extended;
}

bool ratioIsOff(float ratio)
{
    // Ratios above 1 are folded to their reciprocal, so 2.0 and 0.5 both count as off; 1.00005
    // folds to 0.99995 and does not.
    const float r = ratio > 1.0f ? 1.0f / ratio : ratio;
    return r < 0.9999f;
}

} // namespace

void TRMelody::_finishNoteChange(QFList* notes, int32_t repBits)
{
    // A null or empty list, or one enclosing no notes, does nothing.
    if (!notes || notes->getCount() == 0)
        return;
    QFList* enclosed = getAllNotesEnclosedByNotes(notes);
    if (enclosed->getCount() == 0)
        return;
    // The note before the first enclosed note in its segment is added to the front.
    if (TRNote* previous = static_cast<TRNote*>(enclosed->getObjectAtIndex(0))->getPreviousNoteInSegment())
        enclosed->insertObjectAtIndex(previous, 0);
    _markNotesChangedWithEnclosed(notes, enclosed, kNoteTimeKind, kTellSegments);
    // While display updates are suspended, the notes are still marked changed but their reps are
    // left alone.
    if (_displayUpdatesSuspended)
        return;
    for (int32_t i = enclosed->getCount() - 1; i >= 0; i--)
        static_cast<TRNote*>(enclosed->getObjectAtIndex(i))->invalidateRepsAndChildren(repBits);
}

// Removal

void TRMelody::removeNotes(QFList* notes)
{
    // The caller's list is consumed: every note handled, including each one pulled into a run, is
    // taken out of it.
    while (notes && notes->getCount() > 0) {
        // A run of notes that follow each other in the melody.
        QFScopedRelease<QFList> run(QFList::newWithObjects(notes->getObjectAtIndex(0)));
        notes->removeObjectAtIndex(0);
        // The run grows forward while the next melody note was also asked for, and each one joined
        // is taken out of the request so it is handled only once.
        for (TRNote* next = static_cast<TRNote*>(run->getLastObject())->getNextNote(); next && notes->containsObjectIdenticalTo(next);
             next = next->getNextNote()) {
            run->addObject(next);
            takeOut(notes, next);
        }
        // The silence or noise of the segment around the run goes with it.
        for (TRNote* previous = static_cast<TRNote*>(run->getObjectAtIndex(0))->getPreviousNoteInSegment();
             previous && previous->isSilenceOrNoise(); previous = previous->getPreviousNoteInSegment()) {
            // Silence or noise just before the run in the same segment joins it, and leaves the
            // request too.
            run->insertObjectAtIndex(previous, 0);
            takeOut(notes, previous);
        }
        for (TRNote* next = static_cast<TRNote*>(run->getLastObject())->getNextNoteInSegment(); next && next->isSilenceOrNoise();
             next = next->getNextNoteInSegment()) {
            run->addObject(next);
            takeOut(notes, next);
        }
        // Each part of one segment leaves that segment; a note without one leaves the melody.
        int32_t from = 0;
        while (from < run->getCount()) {
            TRWaveSegment* segment = removalNoteAt(run.get(), from)->getWaveSegment();
            int32_t to = from + 1;
            while (to < run->getCount() && removalNoteAt(run.get(), to)->getWaveSegment() == segment)
                to++;
            QFScopedRelease<QFList> part(QFList::newWithObjects());
            for (int32_t i = from; i < to; i++)
                part->addObject(run->getObjectAtIndex(i));
            if (segment) {
                // The segment stays retained while it is split at the part's notes.
                QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
                segment->splitAtNotes(part.get(), true);
            } else {
                // Notes without a segment leave the melody one by one, last first.
                for (int32_t i = part->getCount() - 1; i >= 0; i--)
                    removalNoteAt(part.get(), i)->removeFromMelody();
            }
            from = to;
        }
    }
}

void TRMelody::removeAllNotes()
{
    // A copy, since removeNotes empties the list it is given.
    QFScopedRelease<QFList> all(QFList::newWithObjects());
    all->addObjectsFromList(_melodyNotes);
    removeNotes(all.get());
    // The cached pitch range is marked stale after the removal.
    _pitchRangeValid = false;
    syncRepChildren();
    _finishNoteChange(QFList::createWithList(_melodyNotes), 2);
    _midiSendListUpToDate = false;
    _queue();
    // The sound range is checked only when the melody has a track with an arrangement.
    if (TRArrangement* arrangement = _track ? _track->getArrangement() : nullptr)
        arrangement->checkSoundRangeAgainstNotes();
    // Posted every time, whether or not the span changed.
    postTimeRangeDidChange();
}

void TRMelody::deleteSelectedNotes()
{
    // The span is captured before removal so it can be compared at the end.
    const double oldStart = getNotesStartTime();
    const double oldEnd = getNotesEndTime();
    QFScopedRelease<QFList> notes(QFList::newWithObjects());
    notes->addObjectsFromList(getSelectedNotesWithoutLeadingSilence());
    // Leading and trailing silence is trimmed but one element is always kept: [silence, note,
    // silence] becomes [note], while [silence, silence] becomes [silence] and returns below.
    while (notes->getCount() > 1 && removalNoteAt(notes.get(), 0)->isSilenceOrNoise())
        notes->removeObjectAtIndex(0);
    while (notes->getCount() > 1 && static_cast<TRNote*>(notes->getLastObject())->isSilenceOrNoise())
        notes->removeLastObject();
    // Silence alone is part of the notes around it and never deleted by itself.
    if (notes->getCount() == 0 || (notes->getCount() == 1 && removalNoteAt(notes.get(), 0)->isSilenceOrNoise()))
        return;
    removeNotes(notes.get());
    _pitchRangeValid = false;
    syncRepChildren();
    _finishNoteChange(QFList::createWithList(_melodyNotes), 2);
    // The MIDI send list is marked stale and the melody queued only when no notes are left.
    if (_melodyNotes->getCount() == 0) {
        _midiSendListUpToDate = false;
        _queue();
    }
    if (hasNotesTimeRangeChanged(oldStart, oldEnd))
        postTimeRangeDidChange();
}

// Overlaps of wave segments

QFList* TRMelody::resolveSegmentOverlaps()
{
    // The returned list holds the last note of each segment that was pulled back.
    QFList* shortened = QFAutorelease(QFNew<QFList>());
    // The segments that hold notes, by start; a stable order takes each once, in list order
    // among equal starts.
    std::vector<TRWaveSegment*> segments;
    QFScopedRelease<QFList> held(QFList::newWithObjects());
    // A copy is taken before removeNotes below changes the melody.
    held->addObjectsFromList(getWaveSegmentsOfNotes());
    for (int32_t i = 0; i < held->getCount(); i++)
        segments.push_back(static_cast<TRWaveSegment*>(held->getObjectAtIndex(i)));
    // Each segment's start is its first note's, read once up front, so every later comparison uses
    // the starts from before any removal.
    auto startOf = [](TRWaveSegment* segment) { return removalNoteAt(segment->getNotes(), 0)->getStartTime(); };
    std::vector<double> starts;
    for (TRWaveSegment* segment : segments)
        starts.push_back(startOf(segment));
    std::vector<size_t> order(segments.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return starts[a] < starts[b]; });

    // Each segment is trimmed only against the start b of the next one in start order.
    for (size_t k = 0; k + 1 < order.size(); k++) {
        TRWaveSegment* first = segments[order[k]];
        const double b = starts[order[k + 1]];
        QFScopedRelease<QFList> late(QFList::newWithObjects());
        for (int32_t i = 0; i < first->getNotes()->getCount(); i++) {
            TRMelodyNote* note = removalNoteAt(first->getNotes(), i);
            // A note leaves once its 30% point lies past b: with b at 9.5, a note at 9 lasting 2
            // reaches 9.6 and leaves, while one at 8 lasting 2 reaches 8.6 and stays.
            if (note->getStartTime() + kOverlapShare * note->getDuration() > b)
                late->addObject(note);
        }
        if (late->getCount() > 0)
            removeNotes(late.get());
        QFList* left = first->getNotes();
        // A segment emptied by the removal, or no longer in this melody, is left alone.
        if (left->getCount() == 0 || first->getMelody() != this)
            continue;
        TRMelodyNote* last = removalNoteAt(left, left->getCount() - 1);
        const double end = last->getEndTime();
        // Only a last note still ending after b is shortened, by d = b - end, which is negative.
        if (!(end > b))
            continue;
        const double d = b - end;
        TRSourceWave* wave = first->getSourceWave();
        // For a detected wave the handle moves first, its Bézier point when a note follows in the
        // segment, else its end; if that fails the end moves in source time.
        if (wave && wave->isDetected()) {
            bool moved = false;
            if (last->getNextNoteInSegment())
                moved = last->getTimeHandle()->getBezierSegment()->movePointBy(d, 0.0, 3);
            else
                moved = last->getTimeHandle()->moveEndBy(d);
            if (!moved) {
                // The distance in play time is converted to source time through the segment before
                // moving, and the analysis values are then updated.
                last->moveEndInSourceWaveBy(first->getSourceTimeForPlayTime(b) - first->getSourceTimeForPlayTime(end));
                last->updateAnalysisValues();
            }
        } else {
            // Otherwise the play-time distance itself moves the end in the source wave.
            last->moveEndInSourceWaveBy(d);
        }
        shortened->addObject(last);
    }
    return shortened;
}

// Re-timing

QFList* TRMelody::getNotesInRangeOfBarDefinitions(QFList* definitions)
{
    QFList* found = QFAutorelease(QFNew<QFList>());
    // A null list takes every note; an empty one takes none.
    if (!definitions) {
        found->addObjectsFromList(_melodyNotes);
        return found;
    }
    if (definitions->getCount() == 0)
        return found;
    // The range runs from the earliest definition time to the latest time of a next definition; a
    // first definition or one without a track leaves the start open, and a last one leaves the end
    // open.
    bool openStart = false;
    bool openEnd = false;
    double start = INFINITY;
    double end = -INFINITY;
    for (int32_t i = 0; i < definitions->getCount(); i++) {
        auto* definition = static_cast<TRBarTimeDefinition*>(definitions->getObjectAtIndex(i));
        TRTimeTrack* track = definition->getTimeTrack();
        start = std::min(start, definition->getExternalTime());
        if (!track || track->getFirstDefinition() == definition)
            openStart = true;
        TRBarTimeDefinition* next = track ? definition->getNextDefinition() : nullptr;
        if (!next)
            openEnd = true;
        else
            end = std::max(end, next->getExternalTime());
    }
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = removalNoteAt(_melodyNotes, i);
        // Overlap is by handle and strict: with definitions from 10 to 20, a handle from 19 to 21
        // is taken and one ending at 10 is not.
        if ((openStart || note->getTimeHandleEnd() > start) && (openEnd || note->getTimeHandleStart() < end))
            found->addObject(note);
    }
    return found;
}

bool TRMelody::adaptNotesToTempoChange(QFList* definitions)
{
    const double oldStart = getNotesStartTime();
    const double oldEnd = getNotesEndTime();
    QFList* notes = getNotesInRangeOfBarDefinitions(definitions);
    for (int32_t i = 0; i < notes->getCount(); i++)
        removalNoteAt(notes, i)->getTimeHandle()->getBezierSegment()->setMoveCheckingEnabled(false);
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = removalNoteAt(notes, i);
        const double kept = note->getTimeHandleLength();
        // Each note is placed again at its current score position under the new tempo.
        note->placeAtScorePosition(note->getCurrentScorePositionQuanta(), 1.0);
        // The ratio of new to old handle length, or 1 when the old length was 0: 2.0 growing to
        // 2.5 gives 1.25.
        const double ratio = kept > 0.0 ? note->getTimeHandleLength() / kept : 1.0;
        // The arms scale only by a finite positive ratio outside the kept band.
        if (std::isfinite(ratio) && ratio > 0.0 && (ratio < kKeptRatioLow || ratio > kKeptRatioHigh))
            note->getTimeHandle()->scaleArmsForTimeFactor(ratio);
    }
    bool consistent = true;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = removalNoteAt(notes, i);
        // The check runs first so every note is checked and re-enabled even after one fails.
        consistent = note->checkTimeHandle(false) && consistent;
        note->getTimeHandle()->getBezierSegment()->setMoveCheckingEnabled(true);
    }
    _finishNoteChange(notes, WBDisplayRep::kAllBits);
    // When a handle fails its check the reps are finished, but overlaps, the sound range and the
    // notification are skipped.
    if (!consistent)
        return false;
    resolveSegmentOverlaps();
    // The notes in range are found again, since resolveSegmentOverlaps may have removed some.
    _finishNoteChange(getNotesInRangeOfBarDefinitions(definitions), WBDisplayRep::kAllBits);
    TRArrangement* arrangement = _track ? _track->getArrangement() : nullptr;
    if (arrangement && hasNotesTimeRangeChanged(oldStart, oldEnd)) {
        // The arrangement's sound range widens only when its notes reach past it by more than the
        // tolerance.
        if (arrangement->getNotesStartTime() < arrangement->getSoundStartTime() - kSoundRangeTolerance
            || arrangement->getNotesEndTime() > arrangement->getSoundEndTime() + kSoundRangeTolerance)
            arrangement->widenSoundRangeToNotes();
        postTimeRangeDidChange();
    }
    return true;
}

void TRMelody::resetNotesToTheirScorePositions()
{
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = removalNoteAt(_melodyNotes, i);
        note->resetTimeHandleToAnchor();
        note->checkTimeHandle(false);
    }
    _finishNoteChange(QFList::createWithList(_melodyNotes), WBDisplayRep::kAllBits);
}

// Score positions

namespace {

/** The source wave that finds positions for the notes: the first note's, through its segment. */
TRSourceWave* positioningWave(QFList* notes)
{
    // The first note's segment decides the wave for every note in the list.
    TRNote* first = notes && notes->getCount() > 0 ? static_cast<TRNote*>(notes->getObjectAtIndex(0)) : nullptr;
    TRWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    return segment ? segment->getSourceWave() : nullptr;
}

} // namespace

void TRMelody::findScorePositionsOfNotes(QFList* notes, int32_t grid)
{
    TRTimeTrack* timeTrack = getTimeTrack();
    // A null list stands for the whole melody; an empty melody, a missing time track or a missing
    // wave does nothing.
    QFList* subset = notes ? notes : _melodyNotes;
    TRSourceWave* wave = positioningWave(subset);
    if (_melodyNotes->getCount() == 0 || !timeTrack || !wave)
        return;
    wave->findScoreNotePositions(_melodyNotes, subset, timeTrack, grid, false, true);
}

void TRMelody::findScorePositionsOfNotesWithFallback(QFList* notes, int32_t grid)
{
    // Here an empty list also stands for the whole melody.
    QFList* subset = notes && notes->getCount() > 0 ? notes : _melodyNotes;
    TRSourceWave* wave = positioningWave(subset);
    TRTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack) {
        TRSourceWave* firstWave = positioningWave(_melodyNotes);
        // Without a melody time track, the first melody note's source wave lends its own.
        timeTrack = firstWave ? firstWave->getTimeTrack() : nullptr;
    }
    if (_melodyNotes->getCount() == 0 || !timeTrack || !wave)
        return;
    wave->findScoreNotePositions(_melodyNotes, subset, timeTrack, grid, true, true);
}

void TRMelody::updateScorePositionsOfNotes(QFList* notes, int32_t grid)
{
    // A null or empty list finds no wave, so nothing happens.
    TRSourceWave* wave = positioningWave(notes);
    if (!wave)
        return;
    // A definition melody updates against the melody's time track only.
    if (_isDefinitionMelody) {
        wave->updateScorePositionsWithTimeTrack(getTimeTrack(), _melodyNotes, notes, grid, true);
        return;
    }
    // Other melodies first find positions against the wave's own time track, then against the
    // melody's through findScorePositionsOfNotes.
    wave->findScoreNotePositions(_melodyNotes, notes, wave->getTimeTrack(), grid, true, false);
    findScorePositionsOfNotes(notes, grid);
}

// Helpers

void TRMelody::setTransformationFilterOfAllSegments(TRTransformationFilter* filter)
{
    for (int32_t i = 0; i < _allWaveSegments->getCount(); i++)
        static_cast<TRWaveSegment*>(_allWaveSegments->getObjectAtIndex(i))->setTransformationFilter(filter);
}

void TRMelody::takeDetectionParametersOfFirstSource()
{
    TRWaveSegment* segment = getFirstWaveSegment();
    TRSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    TRDetectSoundfileParameters* source = wave ? wave->getDetectSoundfileParameters() : nullptr;
    // Without source parameters the stored object is left as it was.
    if (!source)
        return;
    QFScopedRelease<TRDetectSoundfileParameters> parameters(QFNew<TRDetectSoundfileParameters>());
    parameters->copyValues(source);
    // A copy of the values replaces whatever object was stored before.
    QFAssign(_extraArchivedObject, static_cast<QFObject*>(parameters.get()));
}

void TRMelody::noteSelectionDidChange(QFList* notes)
{
    forNoteReps(withNextInSegment(notes), [](TRNoteDisplayRep* rep) { rep->noteSelectionDidChange(); });
}

void TRMelody::invalidateAllRepsOfNotes(QFList* notes)
{
    forNoteReps(withNextInSegment(notes), [](TRNoteDisplayRep* rep) { rep->invalidateAll(); });
}

void TRMelody::invalidateScoreRepsOfNotes()
{
    // Silence and noise notes are included.
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--)
        removalNoteAt(_melodyNotes, i)->invalidateScoreReps();
}

bool TRMelody::hasPitchRatio()
{
    // A ratio of 0.5 or 2.0 reports true; 1.0 reports false.
    return ratioIsOff(_pitchRatio);
}

bool TRMelody::hasFormantRatio()
{
    return ratioIsOff(_formantRatio);
}

void TRMelody::setCurrentMidiFrequencyForKey(int32_t key)
{
    // The scale's step pitch takes the key's octave by floor division, so a key below 0 stays
    // on the scale's steps.
    _currentMidiFrequency = TRFrequencyForCents(getToneScale()->getStepPitch(key));
}
