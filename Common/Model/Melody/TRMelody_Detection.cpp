// How a melody takes its notes from the analysis of a sound file: a new wave segment holds
// copies of the detected notes and the melody takes the segment's notes; and whether the
// melody's timing can be written back into its source wave.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

namespace {

constexpr double kSecondsPerHour = 3600.0;
// Times that differ by no more than this count as the same.
constexpr double kTimeTolerance = 0.0001;
// A quarter's quanta; half of it, 1536, is the grid passed to score-position finding below.
constexpr int32_t kQuantaPerQuarter = 3072;

TRMelodyNote* detectionNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

bool hasSongTime(QFAudioTimeStamp* stamp)
{
    // A null stamp counts as having no song time.
    return stamp && stamp->hasSongTime();
}

/** The wave was detected with the melodic parameter set: its notes carry musical pitches. */
bool hasMelodicDetection(TRSourceWave* wave)
{
    TRDetectSoundfileParameters* parameters = wave ? wave->getDetectSoundfileParameters() : nullptr;
    return wave && wave->isDetected() && parameters && parameters->getNoteSeparationMode() == TRDetectSoundfileParameters::kMelodicSeparation;
}

/** The shift from source time to played time of a segment that plays its notes unmoved. */
double sourceShiftOf(TRWaveSegment* segment)
{
    // Example: play start 10.0 and offset 4.0 give a shift of 6.0.
    return segment->getPlayStartTime() - segment->getTimeOffsetToSourceWave();
}

} // namespace

double TRMelody::getRecordingTimeWithinHour(double seconds)
{
    // Non-finite times give 0. Times up to and including an hour pass unchanged; longer ones are
    // reduced modulo an hour, and an exact multiple gives 3600 rather than 0. Example: 7300 gives
    // 100, 7200 gives 3600.
    if (!std::isfinite(seconds))
        return 0.0;
    if (seconds <= kSecondsPerHour)
        return seconds;
    // One remainder instead of a loop: a huge time would never get below an hour by steps.
    const double within = std::fmod(seconds, kSecondsPerHour);
    return within == 0.0 ? kSecondsPerHour : within;
}

TRMelody* TRMelody::takeDetectedNotesOfSoundFile(QFAudioTimeStamp* startStamp, QFAudioTimeStamp* recordingStamp, TRMelody* melody,
                                                 QFString* poolKey, QFFilePath* soundFile, TRDetectSoundfileParameters* parameters,
                                                 QFAudioTimeStamp* endStamp)
{
    if (!melody)
        return nullptr;
    // r is the recording time within its hour, s the section start; s is 0 unless both start and
    // end stamps have song times.
    const double r = hasSongTime(recordingStamp) ? getRecordingTimeWithinHour(recordingStamp->getSongTime()) : 0.0;
    const bool hasSection = hasSongTime(startStamp) && hasSongTime(endStamp);
    double s = hasSection ? startStamp->getSongTime() : 0.0;
    if (!std::isfinite(s))
        s = 0.0;
    // With a recording time and a section, the parameters' offset is set to s minus r: s 120 and r
    // 100 give 20.
    if (parameters && hasSongTime(recordingStamp) && hasSection)
        parameters->setTimeOffset(true, s - r);
    // g comes from the parameters' offset if one is set, else from the external time of the tempo
    // map's first definition, else it stays 0.
    double g = 0.0;
    if (parameters && parameters->hasTimeOffset())
        g = parameters->getTimeOffset();
    else if (TRTimeTrack* tempoMap = parameters ? parameters->getTempoMap() : nullptr)
        g = tempoMap->getFirstDefinition() ? tempoMap->getFirstDefinition()->getExternalTime() : 0.0;

    TRSourceWave* wave = TRSourceWavePool::getDefaultPool()->openSourceWave(parameters, poolKey, soundFile);
    // The melody stays unchanged if the wave cannot be opened or the new segment yields no notes;
    // the autoreleased segment is then dropped.
    if (!wave)
        return nullptr;
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    if (!segment->initWithSourceWave(wave, startStamp, endStamp) || segment->getNotes()->getCount() == 0)
        return nullptr;
    melody->_setTookDetectedNotes(wave->isDetected());
    // Example: anchor 2.0, g 20, r 100 and s 120 give 2.0 + 20 + (100 - 120) = 2.0.
    const double time = detectionNoteAt(segment->getNotes(), 0)->getTimeAnchorInSourceWave() + g + (r - s);
    // The segment's notes go after the last melody note that starts before that time.
    segment->placeInMelody(melody, melody->getLastNoteStartingBefore(time), time);
    melody->_pitchRangeValid = !wave->isDetected();
    if (soundFile)
        melody->setMelodyName(soundFile->getLastPathComponentWithoutExtension());
    return melody;
}

bool TRMelody::replaceNotesWithDetectedNotes(QFFilePath* soundFile, QFString* poolKey)
{
    // Captured before the old segments are detached, for the comparison below.
    const bool hadNotes = _melodyNotes->getCount() > 0;
    const int32_t oldFirstPosition = hadNotes ? getFirstNote()->getCurrentScorePositionQuanta() : 0;
    const double oldOffset = getMedianTimeOffsetOfFirstSegment();

    // The new segment holds its wave (and its notes) before the old segments let theirs go, so
    // a detection that yields nothing leaves the melody as it was.
    TRSourceWave* wave = TRSourceWavePool::getDefaultPool()->openSourceWave(nullptr, poolKey, soundFile);
    if (!wave)
        return false;
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    if (!segment->initWithSourceWave(wave, nullptr, nullptr) || segment->getNotes()->getCount() == 0)
        return false;

    // Detaching walks a separate copy of the segment list, so the walk does not depend on what
    // detach does to _allWaveSegments.
    QFScopedRelease<QFList> oldSegments(QFList::newWithObjects());
    oldSegments->addObjectsFromList(_allWaveSegments);
    for (int32_t i = oldSegments->getCount() - 1; i >= 0; i--)
        static_cast<TRWaveSegment*>(oldSegments->getObjectAtIndex(i))->detach();
    syncRepChildren();

    _setTookDetectedNotes(true);
    const bool tonal = hasMelodicDetection(wave);
    if (tonal != _notesHaveTonalMeaning)
        _setNotesHaveTonalMeaning(tonal);
    _pitchRangeValid = false;
    _referenceFrequency = wave->getMeanPitchFrequency();

    TRMelodyNote* first = detectionNoteAt(segment->getNotes(), 0);
    const int32_t newFirstPosition = first->getCurrentScorePositionQuanta();
    // If the melody had notes and the new first note lands at another score position, or the new
    // notes' stored positions disagree with the time track, the segment is placed by time,
    // positions are found again on a 1536-quanta grid, and play time is shifted by the change in
    // median offset; otherwise it is placed at the new first score position.
    if (hadNotes && (oldFirstPosition != newFirstPosition || !areScorePositionsConsistent(segment->getNotes()))) {
        segment->placeInMelody(this, nullptr, first->getTimeAnchorInSourceWave());
        findScorePositionsOfNotes(nullptr, kQuantaPerQuarter / 2);
        segment->shiftPlayTime(kQuantaPerQuarter / 2, oldOffset - getMedianTimeOffsetOfFirstSegment());
    } else {
        segment->placeInMelodyAtScorePosition(this, nullptr, newFirstPosition);
    }
    invalidateRepsAndChildren(WBDisplayRep::kAllBits);
    syncRepChildren();
    return true;
}

void TRMelody::insertNotesOfWaveSegment(TRWaveSegment* segment)
{
    // First detaches every melody note that has no wave segment, walking backward so removals do
    // not skip notes.
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = detectionNoteAt(_melodyNotes, i);
        if (!note->getWaveSegment())
            note->detach();
    }
    QFList* notes = segment ? segment->getNotes() : nullptr;
    if (!notes || notes->getCount() == 0)
        return;
    // Each new note goes right after the one placed before it, the first after the last note
    // starting earlier, or at index 0 if there is none; a note whose anchor is no longer in the
    // melody is skipped and the anchor kept.
    TRMelodyNote* after = getLastNoteStartingBefore(detectionNoteAt(notes, 0)->getStartTime());
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = detectionNoteAt(notes, i);
        int32_t index = 0;
        if (after) {
            index = _melodyNotes->getIndexOfObjectIdenticalTo(after);
            if (index < 0)
                continue;
            index++;
        }
        _insertMelodyNoteAtIndex(note, index);
        after = note;
    }
}

void TRMelody::finishTakingNotes()
{
    // Notes shortened by resolving overlaps are told to their segments as kind 12, with the
    // enclosing notes and the preceding note, but without a display update; the display is
    // invalidated whole below.
    QFList* shortened = resolveSegmentOverlaps();
    if (shortened->getCount() > 0) {
        QFList* enclosed = getAllNotesEnclosedByNotes(shortened);
        if (TRNote* previous = enclosed->getCount() > 0 ? static_cast<TRNote*>(enclosed->getObjectAtIndex(0))->getPreviousNoteInSegment() : nullptr)
            enclosed->insertObjectAtIndex(previous, 0);
        _markNotesChangedWithEnclosed(shortened, enclosed, 12, kTellSegments);
    }
    _pitchRangeValid = false;
    // Positions are found again only when there are notes and a time track.
    if (_melodyNotes->getCount() > 0 && getTimeTrack())
        findScorePositionsOfNotes(nullptr, kQuantaPerQuarter / 2);
    invalidateRepsAndChildren(WBDisplayRep::kAllBits);
    syncRepChildren();
    TRArrangement* arrangement = _track ? _track->getArrangement() : nullptr;
    if (arrangement)
        arrangement->postDidChangeNotification();
}

void TRMelody::takeNotesOfWaveSegment(TRWaveSegment* segment)
{
    // With a null segment, only segment-less notes are detached and the taking is finished; tonal
    // meaning becomes false and the reference frequency stays.
    insertNotesOfWaveSegment(segment);
    finishTakingNotes();
    _setTookDetectedNotes(true);
    TRSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    const bool tonal = hasMelodicDetection(wave);
    if (tonal != _notesHaveTonalMeaning)
        _setNotesHaveTonalMeaning(tonal);
    if (wave)
        _referenceFrequency = wave->getMeanPitchFrequency();
}

bool TRMelody::areScorePositionsConsistent(QFList* notes)
{
    // Without a time track the positions count as inconsistent; a null list checks every melody
    // note.
    TRTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack)
        return false;
    QFList* checked = notes ? notes : _melodyNotes;
    for (int32_t i = 0; i < checked->getCount(); i++) {
        TRMelodyNote* note = detectionNoteAt(checked, i);
        // Each note's original position in quarters, e.g. 6144 quanta as 2.0, is turned into a
        // time through the bar definition there and must match its stored anchor within 0.0001; a
        // NaN difference fails.
        const double quarters = note->getOrigScorePositionQuanta() / static_cast<double>(kQuantaPerQuarter);
        const double time = timeTrack->getBarDefinitionAtQuarters(quarters)->getTimeForQuarters(quarters);
        if (!(std::fabs(time - note->getOrigScoreQuantaSourceWaveAnchor()) <= kTimeTolerance))
            return false;
    }
    return true;
}

// Write-back of the melody's timing

bool TRMelody::hasUnshiftedNoteTiming()
{
    TRMelodyNote* first = getFirstNote();
    TRWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    // No notes counts as unshifted; a first note without a segment does not.
    if (!first)
        return true;
    if (!segment)
        return false;
    const double shift = sourceShiftOf(segment);
    // Every note's time-handle start must have x minus y equal to the first note's segment shift
    // within tolerance, whatever segment the note itself is in.
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        const WBBezierPoint start = detectionNoteAt(_melodyNotes, i)->getTimeHandle()->getBezierSegment()->getStartPoint();
        if (!(std::fabs(start.x - start.y - shift) <= kTimeTolerance))
            return false;
    }
    return true;
}

bool TRMelody::canResetSourceWaveToMelodyState()
{
    TRMelodyNote* first = getFirstNote();
    // Write-back needs a first note with a segment, exactly one segment in the melody, and
    // unshifted timing.
    return first && first->getWaveSegment() && _allWaveSegments->getCount() == 1 && hasUnshiftedNoteTiming();
}

bool TRMelody::hasSourceBarGrid()
{
    if (!canResetSourceWaveToMelodyState())
        return false;
    TRWaveSegment* segment = getFirstNote()->getWaveSegment();
    TRSourceWave* wave = segment->getSourceWave();
    TRTimeTrack* timeTrack = getTimeTrack();
    TRTimeTrack* sourceTrack = wave ? wave->getTimeTrack() : nullptr;
    if (!timeTrack || !sourceTrack)
        return false;
    const double shift = sourceShiftOf(segment);
    // Steps one quarter (3072 quanta) at a time from the notes' start to their end; at each step
    // the melody's time minus the shift must match the source track's time.
    const int32_t from = timeTrack->getQuantaForTime(getNotesStartTime(), kQuantaPerQuarter, nullptr);
    const int32_t to = timeTrack->getQuantaForTime(getNotesEndTime(), kQuantaPerQuarter, nullptr);
    // The 64-bit counter keeps adding a quarter near the int32 maximum from wrapping.
    for (int64_t q = from; q < to; q += kQuantaPerQuarter) {
        const auto quanta = static_cast<int32_t>(q);
        if (!(std::fabs(timeTrack->getTimeForQuanta(quanta) - shift - sourceTrack->getTimeForQuanta(quanta)) <= kTimeTolerance))
            return false;
    }
    return true;
}

bool TRMelody::resetSourceWaveToMelodyState()
{
    if (!canResetSourceWaveToMelodyState())
        return false;
    TRWaveSegment* segment = getFirstNote()->getWaveSegment();
    TRSourceWave* wave = segment->getSourceWave();
    TRTimeTrack* timeTrack = getTimeTrack();
    if (!wave || !timeTrack)
        return false;
    // A new track takes the melody's bar definitions moved by minus the shift; each note's
    // original position is set from its current one against it, and the track is stored into the
    // wave with the notes.
    auto* sourceTrack = QFAutorelease(QFNew<TRTimeTrack>());
    sourceTrack->takeBarDefinitionsFromTimeTrack(timeTrack);
    sourceTrack->moveTempoMapBy(-sourceShiftOf(segment));
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = detectionNoteAt(_melodyNotes, i);
        // The notes are changed before the store call, whatever that call returns.
        note->setOrigScorePosition(sourceTrack, note->getCurrentScorePositionQuanta(), false);
    }
    return wave->storeEditedDefinition(segment->getPlayAlgorithm(), getToneScale(), sourceTrack, _notesHaveTonalMeaning, _melodyNotes);
}
