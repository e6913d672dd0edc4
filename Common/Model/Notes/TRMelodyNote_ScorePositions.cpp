// A note's two positions on the musical grid of its time track, and quantizing: the handle's
// start moves from the note's unquantized time towards the time of its score position.
#include "Common/Model/Notes/TRMelodyNote.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Quanta per quarter note. 3072 is 3 × 1024, so it divides by 3 and by every power of two up to
// 1024, and both triplet and even subdivisions of a quarter fall on whole quanta.
constexpr int32_t kQuantaPerQuarter = 3072;
// Half a quarter, added before truncating so that a quanta count rounds to the nearest whole
// quarter.
constexpr int32_t kQuantaPerHalfQuarter = 1536;
// Starting grids for getScoreGridQuanta. Positions divisible by 3 start from a whole quarter and
// all others from two thirds of a quarter; the grid is halved from there.
constexpr int32_t kFinestTripletGrid = 3072;
constexpr int32_t kFinestEvenGrid = 2048;
// Tempo counts quarters per minute, so 60 / tempo gives seconds per quarter.
constexpr double kSecondsPerMinute = 60.0;
// The quantize-master offset counts when larger than this (quarters).
constexpr double kMasterOffsetTolerance = 0.0001;

/** A position moved by quanta, or false when it would leave the int range. */
bool movedPosition(int32_t position, int32_t delta, int32_t* moved)
{
    // Added in 64 bits so that the sum of two int32 values cannot wrap before it is checked.
    const int64_t sum = static_cast<int64_t>(position) + delta;
    if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max())
        return false;
    *moved = static_cast<int32_t>(sum);
    return true;
}

// Seconds per quarter, taken from the bar definition in force at the given time; the track must
// not be null.
double secondsPerQuarterAt(TRTimeTrack* timeTrack, double time)
{
    return timeTrack->getBarDefinitionAtTime(time)->getSecondsPerQuarterAtTime(time);
}

} // namespace

// Finds the coarsest grid that divides the original score position by halving. Example: 9 is
// divisible by 3, so the grid goes 3072, 1536, … 6, 3 and returns 3. 512 is not, so it goes 2048,
// 1024, 512 and returns 512. Position 0 returns 3072 at once.
int32_t TRMelodyNote::getScoreGridQuanta()
{
    // Measured on the original position, so moving the current position does not change the grid.
    const int32_t position = _origScorePositionQuanta;
    int32_t grid = position % 3 == 0 ? kFinestTripletGrid : kFinestEvenGrid;
    while (position % grid != 0) {
        grid /= 2;
        if (grid < 1)
            return 1;
    }
    return grid;
}

// Gives the length of a note with no successor from its handle length and the tempo at the handle
// start, rounded to whole quarters and never zero. Example: 1.2 s at 120 gives trunc(7372.8 + 0.5)
// = 7373 quanta, then trunc((7373 + 1536) / 3072) = 2 quarters, so 6144.
int32_t TRMelodyNote::_lastNoteDurationQuanta()
{
    TRTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack)
        return kQuantaPerQuarter;
    const double start = getTimeHandleStart();
    const double tempo = timeTrack->getBarDefinitionAtTime(start)->getTempoAtTime(start);
    const double quanta = std::trunc(getTimeHandleLength() * kQuantaPerQuarter * tempo / kSecondsPerMinute + 0.5);
    // Whole quarters, rounded; a handle too long to count is as long as the int range allows.
    const double quarters = std::trunc((quanta + kQuantaPerHalfQuarter) / kQuantaPerQuarter);
    // The integer division happens before the conversion, so largest (699050) times 3072 still
    // fits in an int32.
    const double largest = std::numeric_limits<int32_t>::max() / kQuantaPerQuarter;
    // NaN or infinity give zero quarters, which then falls back to one quarter.
    const double whole = std::isfinite(quarters) ? std::clamp(quarters, -largest, largest) : 0.0;
    const int32_t duration = static_cast<int32_t>(whole) * kQuantaPerQuarter;
    // A handle shorter than half a quarter rounds to zero and is reported as one quarter.
    return duration == 0 ? kQuantaPerQuarter : duration;
}

// Returns the distance in quanta from this note's current position to the next note's; with
// skipSilence, silent notes are passed over. A next note that is not a melody note counts as none,
// and the estimate from the handle is used instead.
int32_t TRMelodyNote::getDurationInQuanta(bool skipSilence)
{
    TRMelodyNote* next = skipSilence ? getNextNonSilenceNote() : dynamic_cast<TRMelodyNote*>(getNextNote());
    if (next) {
        // Wide and held to an int: an archive may hold positions a whole int range apart.
        const int64_t duration = static_cast<int64_t>(next->_currentScorePositionQuanta) - _currentScorePositionQuanta;
        return static_cast<int32_t>(std::clamp<int64_t>(duration, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
    return _lastNoteDurationQuanta();
}

// Returns the current position of the first note in this note's group when useGroup is set, and
// otherwise the note's own current position.
int32_t TRMelodyNote::getGroupScorePosition(bool useGroup)
{
    if (useGroup && isInNoteGroup())
        return static_cast<TRMelodyNote*>(getNoteGroup()->getFirstObject())->_currentScorePositionQuanta;
    return _currentScorePositionQuanta;
}

// Measures from the group's start to the next non-silence note after the reference note. The
// reference is the group's last note only when this note is grouped with the next one. Without a
// following note, the reference note's handle estimate is used.
int32_t TRMelodyNote::getGroupScoreDurationQuanta(bool useGroup)
{
    TRMelodyNote* reference = this;
    if (useGroup && _isGroupedWithNextNote)
        reference = static_cast<TRMelodyNote*>(getNoteGroup()->getLastObject());
    if (TRMelodyNote* next = reference->getNextNonSilenceNote())
        return next->_currentScorePositionQuanta - getGroupScorePosition(useGroup);
    return reference->_lastNoteDurationQuanta();
}

// Writes the current bar-relative position, signature and tempo for a quanta position; timeTrack
// must not be null. getBarStartForQuanta rewrites its argument to the bar's start, so a note at
// 13824 in a bar starting at 12288 gets 1536.
void TRMelodyNote::_setCurrentBarValues(TRTimeTrack* timeTrack, int32_t quanta)
{
    int32_t barStart = quanta;
    timeTrack->getBarStartForQuanta(&barStart);
    const TRSignatureAndTempo signature = timeTrack->getSignatureAndTempoAtQuanta(quanta);
    _setCurrentQuantaPositionInBar(quanta - barStart);
    _setCurrentSignatureNum(signature.numerator);
    _setCurrentSignatureDenom(signature.denominator);
    _setCurrentTempo(signature.tempo);
}

// Sets the original score position on the given track, or on the note's own track when none is
// given; with neither, nothing changes. The original anchor is the track time of the position, not
// mapped through a wave segment.
void TRMelodyNote::setOrigScorePosition(TRTimeTrack* timeTrack, int32_t quanta, bool alsoCurrent)
{
    TRTimeTrack* track = timeTrack ? timeTrack : getTimeTrack();
    if (!track)
        return;
    int32_t barStart = quanta;
    track->getBarStartForQuanta(&barStart);
    const TRSignatureAndTempo signature = track->getSignatureAndTempoAtQuanta(quanta);
    _setOrigScorePositionQuanta(quanta);
    _setOrigScoreQuantaSourceWaveAnchor(track->getTimeForQuanta(quanta));
    _setOrigQuantaPositionInBar(quanta - barStart);
    _setOrigSignatureNum(signature.numerator);
    _setOrigSignatureDenom(signature.denominator);
    _setOrigTempo(signature.tempo);
    // alsoCurrent copies the original values just stored into the current ones, so these reads
    // must follow the original setters.
    if (alsoCurrent) {
        _setCurrentScorePositionQuanta(_origScorePositionQuanta);
        _setCurrentScoreQuantaSourceWaveAnchor(_origScoreQuantaSourceWaveAnchor);
        _setCurrentTempo(_origTempo);
        _setCurrentQuantaPositionInBar(_origQuantaPositionInBar);
        _setCurrentSignatureNum(_origSignatureNum);
        _setCurrentSignatureDenom(_origSignatureDenom);
        // Distance in quarters from the quantized position to the note's own anchor. Example:
        // anchor 10.25 s, position at 10.0 s and tempo 120 give 0.25 / 0.5 = 0.5.
        _setUnquantizedDistToQuantizedPosInQuarters((getTimeAnchorInSourceWave() - _origScoreQuantaSourceWaveAnchor)
                                                    / (kSecondsPerMinute / _origTempo));
    }
    // Every call clears the manual flag; moveOriginalScorePositionBy sets it again after a
    // successful move.
    _setBeatAssignmentWasEditedManually(false);
}

// Moves only the current position and leaves the original as it is. The anchor is the play time
// mapped into the source through the wave segment, if there is one.
void TRMelodyNote::setCurrentScorePosition(int32_t quanta, bool resetQuantize)
{
    TRTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack)
        return;
    _setCurrentScorePositionQuanta(quanta);
    const double time = timeTrack->getTimeForQuanta(quanta);
    _setCurrentScoreQuantaSourceWaveAnchor(_waveSegment ? _waveSegment->getSourceTimeForPlayTime(time) : time);
    _setCurrentBarValues(timeTrack, quanta);
    // Uses the tempo that the bar values just stored, so it must follow them; the distance is
    // measured from the handle's start.
    _setUnquantizedDistToQuantizedPosInQuarters((getTimeHandleStart() - time) / (kSecondsPerMinute / _currentTempo));
    // resetQuantize drops the quantize master offset and ratio, so the next placement lands on the
    // unquantized time.
    if (resetQuantize) {
        _setOffsetSetByQuantizeMaster(0.0);
        _setQuantizeRatio(0.0);
    }
}

// The current branch ignores alsoCurrent and timeTrack and always resets quantizing.
void TRMelodyNote::setScorePosition(int32_t quanta, bool alsoCurrent, TRTimeTrack* timeTrack, bool orig)
{
    if (orig)
        setOrigScorePosition(timeTrack, quanta, alsoCurrent);
    else
        setCurrentScorePosition(quanta, true);
}

// Returns the time of the current position, moved by the master offset in quarters when that
// offset exceeds the tolerance. Example: an offset of 0.25 at 0.5 s per quarter adds 0.125 s.
// Without a track, the handle start is returned.
double TRMelodyNote::getQuantizedTime()
{
    TRTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack)
        return getTimeHandleStart();
    const double time = timeTrack->getTimeForQuanta(_currentScorePositionQuanta);
    if (std::fabs(_offsetSetByQuantizeMaster) > kMasterOffsetTolerance)
        return time + secondsPerQuarterAt(timeTrack, time) * _offsetSetByQuantizeMaster;
    return time;
}

// Works like getQuantizedTime, but the offset comes from the master melody at this position and is
// applied without a tolerance; a null master gives the grid time.
double TRMelodyNote::getQuantizedTimeWithMaster(TRMelody* master)
{
    TRTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack)
        return getTimeHandleStart();
    const double time = timeTrack->getTimeForQuanta(_currentScorePositionQuanta);
    if (!master)
        return time;
    return time + secondsPerQuarterAt(timeTrack, time) * master->getQuantizeMasterOffset(_currentScorePositionQuanta);
}

// Moves the handle start to a mix of the unquantized and quantized times, weighted by the quantize
// ratio. Example with no master offset: grid time 10 s, distance 0.5 quarters at 0.5 s per quarter
// and ratio 0.5 give an unquantized 10.25, a quantized 10.0 and a target of 10.125.
bool TRMelodyNote::placeAtScorePosition(int32_t quanta, double lengthFactor)
{
    TRTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack)
        return false;
    // Set first, because getQuantizedTime reads this position.
    _setCurrentScorePositionQuanta(quanta);
    const double time = timeTrack->getTimeForQuanta(quanta);
    const double unquantized = time + secondsPerQuarterAt(timeTrack, time) * _unquantizedDistToQuantizedPosInQuarters;
    const double target = unquantized + (getQuantizedTime() - unquantized) * _quantizeRatio;
    // The note keeps its length in beats where the tempo differs from the one it was placed at.
    const double length = getTimeHandleLength() * (_currentTempo / timeTrack->getTempoAtQuanta(quanta));
    bool moved = moveTimeHandleStartToTime(target);
    // Inside a segment a note's end is the next note's start, which that note places itself, so
    // only the segment's last note moves its end. The end call runs even when the start move
    // failed, and both moves must succeed.
    if (!getNextNoteInSegment())
        moved = moveTimeHandleEndTo(getTimeHandleStart() + length * lengthFactor) && moved;
    // Refreshed last, because the length computed above needs the tempo the note had before this
    // placement.
    _setCurrentBarValues(timeTrack, quanta);
    return moved;
}

// Restores the current timing fields from the original ones, then places the note at the given
// position at full length, rescaled from the original tempo.
bool TRMelodyNote::placeWithOriginalTiming(int32_t quanta)
{
    _setCurrentTempo(_origTempo);
    _setCurrentScoreQuantaSourceWaveAnchor(_origScoreQuantaSourceWaveAnchor);
    _setUnquantizedDistToQuantizedPosInQuarters((getTimeAnchorInSourceWave() - _origScoreQuantaSourceWaveAnchor) / (kSecondsPerMinute / _origTempo));
    return placeAtScorePosition(quanta, 1.0);
}

// Shifts the original position and makes the current position follow it. A position that
// overflows, or that is not strictly between the original positions of the neighbouring
// non-silence notes in the segment, is refused.
bool TRMelodyNote::moveOriginalScorePositionBy(int32_t delta, TRTimeTrack* timeTrack)
{
    int32_t position = 0;
    if (!movedPosition(_origScorePositionQuanta, delta, &position))
        return false;
    TRMelodyNote* previous = getPreviousNonSilenceNoteInSegment();
    TRMelodyNote* next = getNextNonSilenceNoteInSegment();
    if ((previous && position <= previous->_origScorePositionQuanta) || (next && position >= next->_origScorePositionQuanta))
        return false;
    const int32_t oldPosition = _origScorePositionQuanta;
    const bool wasEditedManually = _beatAssignmentWasEditedManually;
    setOrigScorePosition(timeTrack, position, true);
    if (placeAtScorePosition(_currentScorePositionQuanta, 1.0)) {
        _setBeatAssignmentWasEditedManually(true);
        return true;
    }
    // On failure the old position is set and placed again, and the manual flag is put back as it
    // was.
    setOrigScorePosition(timeTrack, oldPosition, true);
    placeAtScorePosition(_currentScorePositionQuanta, 1.0);
    _setBeatAssignmentWasEditedManually(wasEditedManually);
    return false;
}

// Shifts only the current position, refusing one not strictly between the current positions of the
// neighbouring non-silence notes. On failure, the saved state of the note and its segment
// neighbours is restored.
bool TRMelodyNote::moveCurrentScorePositionBy(int32_t delta)
{
    int32_t position = 0;
    if (!getTimeTrack() || !movedPosition(_currentScorePositionQuanta, delta, &position))
        return false;
    TRMelodyNote* previous = getPreviousNonSilenceNote();
    TRMelodyNote* next = getNextNonSilenceNote();
    if ((previous && position <= previous->_currentScorePositionQuanta) || (next && position >= next->_currentScorePositionQuanta))
        return false;

    // The note and its neighbours in the segment share the handle joints a placement moves.
    QFList* touched = QFAutorelease(QFNew<QFList>());
    if (auto* before = dynamic_cast<TRMelodyNote*>(getPreviousNoteInSegment()))
        touched->addObject(before);
    touched->addObject(this);
    if (auto* after = dynamic_cast<TRMelodyNote*>(getNextNoteInSegment()))
        touched->addObject(after);
    for (int32_t i = 0; i < touched->getCount(); i++)
        static_cast<TRMelodyNote*>(touched->getObjectAtIndex(i))->saveTimeState();

    // Back to the unquantized time first, so the new position measures the note's own timing.
    const double ratio = _quantizeRatio;
    // Set directly, not through the setter, so this temporary zero registers no undo step.
    _quantizeRatio = 0.0;
    placeAtScorePosition(_currentScorePositionQuanta, 1.0);
    if (_waveSegment)
        _waveSegment->notesDidChange(12, touched);
    // Measured from the unquantized start just placed; passing false keeps the master offset and
    // ratio.
    setCurrentScorePosition(position, false);
    _quantizeRatio = static_cast<float>(ratio);
    const bool placed = placeAtScorePosition(position, 1.0);
    if (_waveSegment)
        _waveSegment->notesDidChange(12, touched);
    if (placed)
        return true;
    // Restores the state saved earlier for each touched note.
    for (int32_t i = 0; i < touched->getCount(); i++)
        static_cast<TRMelodyNote*>(touched->getObjectAtIndex(i))->restoreTimeState();
    return false;
}

// Puts the handle start back on the anchor's source time and, for the last note in a segment, the
// handle end on the end's source time. The move results are not checked, so it returns true
// whenever there is a track.
bool TRMelodyNote::resetTimeHandleToAnchor()
{
    TRTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack)
        return false;
    // Played time equals source time at both ends of the handle.
    moveTimeHandleStartToTime(getTimeAnchorInSourceWave());
    if (!getNextNoteInSegment())
        moveTimeHandleEndTo(getTimeHandleEndSourceTime());
    _setCurrentBarValues(timeTrack, _currentScorePositionQuanta);
    return true;
}
