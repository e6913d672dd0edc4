// Rendering the arrangement's global play tempo, pitch and formant into the tempo map and the
// notes, so that the arrangement sounds the same with the global values back at 1.0.
#include "Common/Model/Arrangement/TRArrangement.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFList.h"

namespace {

// Ranges shorter than this are no range: everything is rendered (seconds).
constexpr double kShortestRenderRange = 0.1;
// A tempo this near 1.0 leaves the tempo map as it is.
constexpr double kTempoTolerance = 0.0001;

TRMelody* globalMelodyAt(QFList* melodies, int32_t index)
{
    return static_cast<TRMelody*>(melodies->getObjectAtIndex(index));
}

} // namespace

void TRArrangement::updateMelodiesForGlobalPitch()
{
    QFList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); i++)
        globalMelodyAt(melodies, i)->applyGlobalOffsetsChange();
}

void TRArrangement::renderGlobalChanges(bool restrictToPlayRange)
{
    if (restrictToPlayRange && _playRangeEndTime - _playRangeStartTime < kShortestRenderRange)
        return;
    const double oldTempo = getPlayTempo();
    const float oldPitch = getPitch();
    const float oldFormant = getFormant();
    const double start = restrictToPlayRange ? _playRangeStartTime : 0.0;
    const double end = restrictToPlayRange ? _playRangeEndTime : 0.0;
    QFList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); i++)
        globalMelodyAt(melodies, i)->setDisplayUpdatesSuspended(true);
    setPlayTempo(1.0);
    applyPendingTempoAdaption();
    _setArrPitch(1.0f);
    updateMelodiesForGlobalPitch();
    _setArrFormant(1.0f);
    if (oldTempo < 1.0 - kTempoTolerance || oldTempo > 1.0 + kTempoTolerance)
        _timeTrack->fitTempoToTimeRange(oldTempo, start, end);
    for (int32_t i = 0; i < melodies->getCount(); i++) {
        TRMelody* melody = globalMelodyAt(melodies, i);
        melody->adaptNotesToTempoChange(nullptr);
        melody->bakePitchAndFormantRatio(oldPitch, oldFormant, start, end);
        melody->setDisplayUpdatesSuspended(false);
        melody->markNotesChanged(QFList::createWithList(melody->getMelodyNotes()), 0, TRMelody::kTellSegments | TRMelody::kUpdateDisplay);
    }
    // The play range follows the changed tempo map whether or not it is musical.
    const bool musical = _musicalPlayRange;
    _musicalPlayRange = true;
    timeScaleDidChange(0);
    _musicalPlayRange = musical;
}
