// What the melody does for its track and arrangement: joining the play chain, the source waves
// it plays, saved time states around tempo drags, and the tempo compensation that lets the
// arrangement's play tempo reach the notes' time handles.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <cmath>

namespace {

// Notes of a segment whose play parameters keep the source's timing are never compensated.
bool segmentStretchesTime(TRWaveSegment* segment)
{
    TRPlayAlgorithmParams* params = segment->getPlayAlgorithm();
    return !params || (params->getPlaybackMode() != 1 && params->getTimeMode() != 1);
}

constexpr int32_t kNoteTimeChangeKind = 12;
// Score positions found anew when the melody joins a time track fall on eighth notes.
constexpr int32_t kScorePositionGrid = 1536;

} // namespace

// Every wave segment joins the track's play chain before the arrangement and source wave are
// checked, so the segments are in the chain even when those later checks return early. Only the
// first note's segment and its source wave then decide the bar definitions, the tonal meaning and
// the scale.
void TRMelody::attachToArrangement()
{
    // The note count check also keeps getFirstNote below from running on an empty melody.
    if (!_track || _melodyNotes->getCount() == 0)
        return;
    for (int32_t i = 0; i < _allWaveSegments->getCount(); i++)
        _track->_addWaveSegmentToPlayChain(static_cast<TRWaveSegment*>(_allWaveSegments->getObjectAtIndex(i)));
    TRArrangement* arrangement = _track->getArrangement();
    TRWaveSegment* segment = getFirstNote()->getWaveSegment();
    TRSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    if (!arrangement || !wave)
        return;
    TRTimeTrack* timeTrack = arrangement->getTimeTrack();
    // With detection state 0 the arrangement's time track takes its bars from the wave's time
    // track, if the wave has one. Otherwise score positions are only searched again when the
    // consistency check fails.
    if (timeTrack->getDetectionState() == 0) {
        if (wave->getTimeTrack())
            timeTrack->takeBarDefinitionsFromTimeTrack(wave->getTimeTrack());
    } else if (!areScorePositionsConsistent(nullptr)) {
        findScorePositionsOfNotes(nullptr, kScorePositionGrid);
    }
    TRDetectSoundfileParameters* parameters = wave->getDetectSoundfileParameters();
    // Notes count as tonal only when the wave is detected, has detection parameters, and was
    // separated in melodic mode.
    const bool tonal = wave->isDetected() && parameters
        && parameters->getNoteSeparationMode() == TRDetectSoundfileParameters::kMelodicSeparation;
    if (tonal != _notesHaveTonalMeaning)
        _setNotesHaveTonalMeaning(tonal);
    WBToneScale* waveScale = wave->getToneScale();
    WBToneScale* scale = arrangement->getToneScale();
    // The wave's scale is copied only into an arrangement scale whose definition state is 0, so an
    // arrangement scale that is already defined is never overwritten.
    if (_notesHaveTonalMeaning && waveScale && waveScale->getDefinitionState() != 0 && scale->getDefinitionState() == 0) {
        // Notifications are restored to their earlier value rather than switched on, so an outer
        // caller that had them off keeps them off.
        const bool notifying = WBToneScale::areNotificationsEnabled();
        WBToneScale::setNotificationsEnabled(false);
        scale->copyFromToneScale(waveScale);
        scale->_setDefinitionState(waveScale->getDefinitionState());
        WBToneScale::setNotificationsEnabled(notifying);
    }
}

// Collects distinct waves by identity, in the order of their first segment, skipping segments
// without a wave. For example, segments using w1, w1 and w2 give [w1, w2].
QFList* TRMelody::getSourceWaves()
{
    QFList* list = QFList::createWithObjects();
    for (int32_t i = 0; i < _allWaveSegments->getCount(); i++) {
        TRSourceWave* wave = static_cast<TRWaveSegment*>(_allWaveSegments->getObjectAtIndex(i))->getSourceWave();
        if (wave && !list->containsObjectIdenticalTo(wave))
            list->addObject(wave);
    }
    return list;
}

// Also saves the melody note just before the first given note, so a later restore of the same list
// can put that neighbour back as well. An index of -1 (not in the melody) or 0 (first note) saves
// no neighbour.
void TRMelody::saveNoteTimeStates(QFList* notes)
{
    if (!notes || notes->getCount() == 0)
        return;
    const int32_t first = _melodyNotes->getIndexOfObjectIdenticalTo(notes->getObjectAtIndex(0));
    if (first > 0)
        static_cast<TRMelodyNote*>(_melodyNotes->getObjectAtIndex(first - 1))->saveTimeState();
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        static_cast<TRMelodyNote*>(notes->getObjectAtIndex(i))->saveTimeState();
}

void TRMelody::saveAllNoteTimeStates()
{
    // The whole note list starts at index 0, so no extra neighbour is saved.
    saveNoteTimeStates(_melodyNotes);
}

// Uses the same neighbour rule as saveNoteTimeStates, restores from the last note back, and
// reports every restored note, the neighbour included, as changed.
void TRMelody::restoreNoteTimeStates(QFList* notes)
{
    if (!notes || notes->getCount() == 0)
        return;
    QFScopedRelease<QFList> changed(QFList::newWithObjects());
    const int32_t first = _melodyNotes->getIndexOfObjectIdenticalTo(notes->getObjectAtIndex(0));
    if (first > 0)
        changed->addObject(_melodyNotes->getObjectAtIndex(first - 1));
    changed->addObjectsFromList(notes);
    for (int32_t i = changed->getCount() - 1; i >= 0; i--)
        static_cast<TRMelodyNote*>(changed->getObjectAtIndex(i))->restoreTimeState();
    markNotesChanged(changed.get(), kNoteTimeChangeKind, kTellSegments | kUpdateDisplay);
}

// Tempo compensation

namespace {

// The compensation factor the arrangement's play tempo asks of the melody; 0 without one.
double wantedTempoFactor(TRTrack* track, QFList* notes, double adaption)
{
    // Zero means there is no track, no arrangement or no notes. The tempo is clamped so pow never
    // gets a zero or negative base. For example, tempo 1.21 with adaption 0.5 gives 1.1, and
    // adaption 0 gives 1.
    TRArrangement* arrangement = track ? track->getArrangement() : nullptr;
    if (!arrangement || notes->getCount() == 0)
        return 0.0;
    return std::pow(std::max(arrangement->getPlayTempo(), 0.0001), adaption);
}

} // namespace

// Only the first note of each segment is checked, because applyTempoCompensation gives every note
// of a segment the same value. Each ratio is folded so that a tempo that is too fast and one that
// is too slow count alike. For example, c = 1.25 and a stored value of 1.0 give e = 0.8, which
// folds to 1.25, so the deviation is 0.25.
double TRMelody::getTempoCompensationDeviation()
{
    const double c = wantedTempoFactor(_track, _melodyNotes, _playTempoAdaption);
    if (c == 0.0)
        return 0.0;
    double deviation = 0.0;
    for (int32_t i = 0; i < _allWaveSegments->getCount(); i++) {
        auto* segment = static_cast<TRWaveSegment*>(_allWaveSegments->getObjectAtIndex(i));
        QFList* notes = segment->getNotes();
        if (notes->getCount() == 0)
            continue;
        const double d = segmentStretchesTime(segment) ? 1.0 / c : 1.0;
        const double e = d / static_cast<TRMelodyNote*>(notes->getObjectAtIndex(0))->getWantedTempoCompensation();
        // A stored compensation of 0 or a non-finite ratio makes the deviation infinite, which
        // forces adaptToPlayTempo to apply.
        if (!std::isfinite(e) || e <= 0.0)
            return INFINITY;
        deviation = std::max(deviation, (e < 1.0 ? 1.0 / e : e) - 1.0);
    }
    return deviation;
}

// Stretching segments get 1/c and the others get 1. The clamp on d caps the stored value at 10000
// when a large adaption drives c very low. Each note's handle scale is refreshed right after its
// value is set.
void TRMelody::applyTempoCompensation()
{
    const double c = wantedTempoFactor(_track, _melodyNotes, _playTempoAdaption);
    if (c == 0.0)
        return;
    for (int32_t i = 0; i < _allWaveSegments->getCount(); i++) {
        auto* segment = static_cast<TRWaveSegment*>(_allWaveSegments->getObjectAtIndex(i));
        const double d = segmentStretchesTime(segment) ? c : 1.0;
        QFList* notes = segment->getNotes();
        for (int32_t j = 0; j < notes->getCount(); j++) {
            auto* note = static_cast<TRMelodyNote*>(notes->getObjectAtIndex(j));
            note->_setWantedTempoCompensation(1.0 / std::max(d, 0.0001));
            note->updateTimeHandleScale();
        }
    }
}

void TRMelody::applyTempoCompensationAndRetime()
{
    applyTempoCompensation();
    // Reports every note with tell-segments and display update, on a new list built from the note
    // list.
    markNotesChanged(QFList::createWithList(_melodyNotes), kNoteTimeChangeKind, kTellSegments | kUpdateDisplay);
}

void TRMelody::adaptToPlayTempo()
{
    // Deviations up to 5% are left alone. For example, a folded ratio of 1.04 returns here, while
    // 1.06 goes on to apply.
    if (getTempoCompensationDeviation() <= 0.05)
        return;
    applyTempoCompensation();
    QFAudioTimeManager* transport = QFAudioTimeManager::getDefaultManager();
    // While the transport plays, notes are reported to their segments without a display update and
    // the leaf reps are invalidated. The time handle reps below are invalidated in either case.
    if (transport && transport->isPlaying()) {
        markNotesChanged(QFList::createWithList(_melodyNotes), kNoteTimeChangeKind, kTellSegments);
        invalidateLeafReps();
    }
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++)
        static_cast<TRMelodyNote*>(_melodyNotes->getObjectAtIndex(i))->invalidateTimeHandleReps();
    _tempoAdaptionPending = true;
}
