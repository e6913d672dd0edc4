// What the edits and the editors ask of a melody: its time span, the notes at a time or in a
// range, its pitch range and level, and the answers of the note analysis and of quantizing.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A quantize master's deviation fades out over one whole note where it has a gap.
constexpr double kQuantaPerWholeNote = 12288.0;
// Time spans that differ by no more than this count as unchanged.
constexpr double kTimeTolerance = 0.0001;
// 400 Hz in cents, as the pitch of a melody without notes.
const int32_t kEmptyMelodyPitch = static_cast<int32_t>(std::log(48.9248824f) * 1731.234049f);

/** A pitch as whole cents, truncated; a pitch beyond any int (an archive may hold one) is held
 *  at the bounds, not-a-number counts as 0. */
int32_t wholeCents(float pitch)
{
    // The bound is well inside the int32 range of about ±2.1e9, so the cast after the clamp is
    // always defined; a stored pitch of 3e9 becomes 1e9.
    constexpr float kBound = 1.0e9f;
    // Only not-a-number fails to equal itself, and it is caught here because clamping it would
    // pass not-a-number on to a cast with no defined result.
    if (!(pitch == pitch))
        return 0;
    return static_cast<int32_t>(std::clamp(pitch, -kBound, kBound));
}

// The cast assumes every object in the list is a TRMelodyNote.
TRMelodyNote* melodyNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

// A null list excludes nothing, and membership is by identity, not by equality.
bool isExcluded(QFList* excluded, TRMelodyNote* note)
{
    return excluded && excluded->containsObjectIdenticalTo(note);
}

/** Keeps a list indexed by identity while a walk asks it for the places of its notes. */
class IndexedScope {
public:
    // Switching indexing on here and off in the destructor pairs the two calls on every way out of
    // a walk, early returns included; a null list makes both steps do nothing.
    explicit IndexedScope(QFList* list) : _list(list)
    {
        if (_list)
            _list->setIndexed(true);
    }
    ~IndexedScope()
    {
        if (_list)
            _list->setIndexed(false);
    }
    // Copies are deleted so that no second object could switch indexing off before the walk ends.
    IndexedScope(const IndexedScope&) = delete;
    IndexedScope& operator=(const IndexedScope&) = delete;

private:
    QFList* _list;
};

} // namespace

// Time span

TRMelodyNote* TRMelody::getFirstNote()
{
    // Index 0 may be a silence or noise note; null only when the melody has no notes.
    return _melodyNotes->getCount() > 0 ? melodyNoteAt(_melodyNotes, 0) : nullptr;
}

// Index 0 is taken as the earliest note, and an empty melody reads as starting at 0.
double TRMelody::getNotesStartTime()
{
    return _melodyNotes->getCount() > 0 ? melodyNoteAt(_melodyNotes, 0)->getStartTime() : 0.0;
}

double TRMelody::getNotesEndTime()
{
    const int32_t count = _melodyNotes->getCount();
    // This is the end of the last note in the list, not the largest end over all notes.
    return count > 0 ? melodyNoteAt(_melodyNotes, count - 1)->getEndTime() : 0.0;
}

// The end comes first in the parameter list, so callers must pass the end pointer before the start
// pointer.
void TRMelody::getNotesTimeRange(double* end, double* start)
{
    *end = getNotesEndTime();
    *start = getNotesStartTime();
}

// The old values are captured before an edit; a shift of up to 0.0001 on either side, say a start
// going from 1.0 to 1.00005, counts as no change.
bool TRMelody::hasNotesTimeRangeChanged(double oldStart, double oldEnd)
{
    return std::fabs(getNotesStartTime() - oldStart) > kTimeTolerance || std::fabs(getNotesEndTime() - oldEnd) > kTimeTolerance;
}

QFString* TRMelody::getTimeRangeDidChangeNotification()
{
    return QFSTR("TRMelodyTimeRangeDidChangeNotification");
}

void TRMelody::postTimeRangeDidChange()
{
    // Observers get it through the default center's idle posting, not during this call.
    QFNotificationCenter::getDefaultCenter()->postNotificationWhenIdle(getTimeRangeDidChangeNotification(), this);
}

// Notes at a time

TRMelodyNote* TRMelody::getNoteAtTime(double time, TRMelodyNote* fromNote)
{
    // The search starts at fromNote's place; a note not in the list gives index -1, which is held
    // at 0 so the whole list is searched.
    const int32_t from = fromNote ? std::max(_melodyNotes->getIndexOfObjectIdenticalTo(fromNote), 0) : 0;
    for (int32_t i = from; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        // Silence and noise never answer; a time inside one moves on to the notes after it.
        if (note->isSilenceOrNoise())
            continue;
        // This early exit relies on notes being in start order: once a sounding note starts after
        // the time, no later note can contain it.
        if (note->getStartTime() > time)
            return nullptr;
        // The end is exclusive, so a time equal to a note's end falls to the note after it.
        if (time < note->getEndTime())
            return note;
    }
    return nullptr;
}

TRMelodyNote* TRMelody::getNoteWithTimeHandleEndNearest(double time)
{
    const int32_t count = _melodyNotes->getCount();
    if (count == 0)
        return nullptr;
    TRMelodyNote* first = melodyNoteAt(_melodyNotes, 0);
    // Before the midpoint of the first handle there is no nearest end; with handle start 2 and
    // length 1, any time below 2.5 gives null.
    if (time < first->getTimeHandleStart() + 0.5 * first->getTimeHandleLength())
        return nullptr;
    // The walk stops at the first distance that does not shrink, which assumes handle ends rise
    // along the list; ties keep the earlier note. With ends 3, 4, 5 and time 4.4 the distances are
    // 1.4, 0.4, 0.6, so the second note wins.
    TRMelodyNote* nearest = first;
    double distance = std::fabs(time - first->getTimeHandleEnd());
    for (int32_t i = 1; i < count; i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        const double next = std::fabs(time - note->getTimeHandleEnd());
        if (!(next < distance))
            break;
        nearest = note;
        distance = next;
    }
    return nearest;
}

TRMelodyNote* TRMelody::getNoteContainingTime(double time)
{
    // Walking backwards makes the later note in the list win where notes overlap; unlike
    // getNoteAtTime, silence and noise count here.
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        if (note->getStartTime() <= time && time < note->getEndTime())
            return note;
    }
    return nullptr;
}

double TRMelody::snapTimeToNoteBoundary(double time)
{
    TRMelodyNote* note = getNoteContainingTime(time);
    // A time in no note, or in silence or noise, comes back unchanged.
    if (!note || note->isSilenceOrNoise())
        return time;
    // The second half of the handle snaps to its end: with handle start 1 and length 2, the
    // midpoint is 2, so time 2.2 snaps to 3.
    if (time >= note->getTimeHandleStart() + 0.5 * note->getTimeHandleLength())
        return note->getTimeHandleEnd();
    // The first half snaps to the later of the note's start and its handle start.
    return std::max(note->getStartTime(), note->getTimeHandleStart());
}

// Only the first part of each note, the given fraction of its duration, counts; with start 4,
// duration 2 and fraction 0.25, times in [4, 4.5) hit.
TRMelodyNote* TRMelody::getNoteStartingInFraction(double time, double fraction, QFList* excluded)
{
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise() || isExcluded(excluded, note))
            continue;
        const double start = note->getStartTime();
        if (start <= time && time < start + fraction * note->getDuration())
            return note;
    }
    return nullptr;
}

// A note spans from its start to its fraction point here, and the test is strict on both sides, so
// touching ranges do not overlap.
bool TRMelody::hasNoteOverlappingRange(QFList* excluded, double from, double to, double fraction)
{
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise() || isExcluded(excluded, note))
            continue;
        const double start = note->getStartTime();
        if (start + fraction * note->getDuration() > from && start < to)
            return true;
    }
    return false;
}

TRMelodyNote* TRMelody::getFirstNoteStartingAtOrAfter(double time)
{
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        // The bound is inclusive: a note starting exactly at the time is taken.
        if (!note->isSilenceOrNoise() && time <= note->getStartTime())
            return note;
    }
    return nullptr;
}

TRMelodyNote* TRMelody::getLastNoteWithFractionBefore(double time, double fraction)
{
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        // The note's fraction point must lie strictly before the time; silence and noise are
        // skipped.
        if (!note->isSilenceOrNoise() && note->getStartTime() + fraction * note->getDuration() < time)
            return note;
    }
    return nullptr;
}

TRMelodyNote* TRMelody::getFirstNoteEndingAfter(double time)
{
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        // Silence and noise count here, and the first match in list order is returned.
        if (time < note->getEndTime())
            return note;
    }
    return nullptr;
}

TRMelodyNote* TRMelody::getLastNoteStartingBefore(double time)
{
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        // Silence and noise count here too.
        if (note->getStartTime() < time)
            return note;
    }
    return nullptr;
}

// Notes in a range

QFList* TRMelody::getNotesInTimeRange(double from, double to, double fraction)
{
    // The list is autoreleased, so callers do not own it.
    QFList* found = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        const bool silence = note->isSilenceOrNoise();
        const double start = note->getStartTime();
        const double end = note->getEndTime();
        // Silence counts over its whole length, a sounding note only up to its fraction point.
        const double effectiveEnd = silence ? end : start + fraction * note->getDuration();
        // A note is dropped unless this span overlaps the range, strictly on both sides.
        if (!(effectiveEnd > from && to > start))
            continue;
        // A range that ends inside the note takes it only when it covers enough of it.
        if (to < end && !(silence || to - start > 0.5 || (from + to) / 2.0 > start || to - start > end - to))
            continue;
        // For a note from 1.0 to 3.0 and a range from 0.2 to 1.3: the range ends inside, 0.3 is
        // not above 0.5, the midpoint 0.75 is not past 1.0, and 0.3 is not above 1.7, so the note
        // is skipped before here.
        found->addObject(note);
    }
    return found;
}

QFList* TRMelody::getSilenceNotesInRange(double from, double to)
{
    // The walk runs backwards, so the found silences come out in reverse melody order.
    QFList* found = QFAutorelease(QFNew<QFList>());
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise() && from < note->getEndTime() && to > note->getStartTime())
            found->addObject(note);
    }
    return found;
}

// Pitch range and level

bool TRMelody::updatePitchRange()
{
    const int32_t count = _melodyNotes->getCount();
    // An empty melody always takes the fixed pitch and level and always reports a change.
    if (count == 0) {
        _highestPitch = kEmptyMelodyPitch;
        _lowestPitch = kEmptyMelodyPitch;
        _referenceLevel = 1.0f;
        _highestPitchNote = nullptr;
        _lowestPitchNote = nullptr;
        _pitchRangeValid = true;
        return true;
    }
    // The range is cached: nothing is recomputed until _pitchRangeValid is cleared, as the removal
    // edits do.
    if (_pitchRangeValid)
        return false;
    const int32_t oldHighest = _highestPitch;
    const int32_t oldLowest = _lowestPitch;
    _referenceLevel = 1.0f;
    // These start values lie beyond every sounding pitch up to the bounds of wholeCents, so the
    // first sounding note replaces them.
    _highestPitch = -1000000;
    _lowestPitch = 1000000;
    TRMelodyNote* first = melodyNoteAt(_melodyNotes, 0);
    // Both note pointers start at the first note, so they are never null when getStep is called on
    // them below, even if every note is silence.
    _highestPitchNote = first;
    _lowestPitchNote = first;
    std::vector<float> energies;
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise())
            continue;
        energies.push_back(note->getMaximumEnergy());
        const auto pitch = wholeCents(note->getPitch());
        if (pitch > _highestPitch) {
            _highestPitch = pitch;
            _highestPitchNote = note;
        }
        if (pitch < _lowestPitch) {
            _lowestPitch = pitch;
            _lowestPitchNote = note;
        }
    }
    // With only silence and noise, the range collapses to the first note's pitch.
    if (energies.empty()) {
        _highestPitch = wholeCents(first->getPitch());
        _lowestPitch = _highestPitch;
    }
    WBToneScale* scale = getToneScale();
    // Wide: the steps of pitches held at their bounds would overflow a sum of ints.
    const int64_t highStep = _highestPitchNote->getStep(0, scale);
    const int64_t lowStep = _lowestPitchNote->getStep(0, scale);
    // The mean step plus 6, divided by 12 and less 1: steps 64 and 56 give 60, then 66 / 12 = 5,
    // then 4. Integer division truncates toward zero for negative steps.
    const auto middleOctave = static_cast<int32_t>(((highStep + lowStep) / 2 + 6) / 12 - 1);
    // A new middle octave invalidates the score reps of every note, silences included.
    if (middleOctave != _middleOctave) {
        _middleOctave = middleOctave;
        for (int32_t i = 0; i < count; i++)
            melodyNoteAt(_melodyNotes, i)->invalidateScoreReps();
    }
    const bool rangeChanged = _highestPitch != oldHighest || _lowestPitch != oldLowest;
    if (!energies.empty()) {
        // The level is twice the median of the sounding notes' maximum energies, never below 0.01:
        // a median of 0.2 gives 0.4.
        const float median = TRMedianOfFloats(energies.data(), static_cast<int32_t>(energies.size()));
        const float oldLevel = _referenceLevel;
        _referenceLevel = std::max(2.0f * median, 0.01f);
        // Against the level the envelopes were made with: a level that stays put marks nothing,
        // or every envelope rebuild, which reads the level, would queue the next one.
        if (std::fabs(_referenceLevel - oldLevel) > 0.01f || rangeChanged) {
            // Marking the envelope tables also marks the MIDI send list stale and queues the
            // melody.
            _markSegmentTables(TRWaveSegment::OptionalTable::envelope);
            _midiSendListUpToDate = false;
            _queue();
        }
    }
    _pitchRangeValid = true;
    return rangeChanged;
}

double TRMelody::getAveragePitch()
{
    // Pitches are weighted by handle length: 1000 cents over 1 and 1300 cents over 2 give 3600 / 3
    // = 1200. With no sounding length the answer is 0, not the empty-melody pitch.
    double weighted = 0.0;
    double length = 0.0;
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise())
            continue;
        const double weight = note->getTimeHandleLength();
        weighted += wholeCents(note->getPitch()) * weight;
        length += weight;
    }
    return length < kTimeTolerance ? 0.0 : weighted / length;
}

double TRMelody::getMedianTimeOffsetOfFirstSegment()
{
    // Every note of the first note's segment counts, silence and noise included.
    TRMelodyNote* first = getFirstNote();
    TRWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    if (!segment || segment->getNotes()->getCount() == 0)
        return 0.0;
    QFList* notes = segment->getNotes();
    std::vector<float> offsets;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = melodyNoteAt(notes, i);
        offsets.push_back(static_cast<float>(note->getTimeHandleStart() - note->getTimeAnchorInSourceWave()));
    }
    return TRMedianOfFloats(offsets.data(), static_cast<int32_t>(offsets.size()));
}

bool TRMelody::playsWholeSourceWaveUnscaled()
{
    TRMelodyNote* first = getFirstNote();
    TRWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    TRSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
    // Two or more segments in the melody rule this out at once.
    if (!wave || _allWaveSegments->getCount() >= 2)
        return false;
    // The segment must hold as many notes as its source wave and play within 0.001 of unscaled
    // time.
    return segment->getNotes()->getCount() == wave->getNotes()->getCount() && std::fabs(segment->getPlayTimeScale() - 1.0) <= 0.001;
}

TRMelodyNote* TRMelody::getNoteAtScorePosition(int32_t quanta)
{
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise())
            continue;
        // Wide, so that start plus duration in quanta cannot overflow an int.
        const int64_t start = note->getCurrentScorePositionQuanta();
        if (start <= quanta && quanta < start + note->getDurationInQuanta(true))
            return note;
    }
    return nullptr;
}

bool TRMelody::hasNotesWantingPitchTransition()
{
    if (_melodyNotes->getCount() == 0)
        return false;
    TRWaveSegment* firstSegment = melodyNoteAt(_melodyNotes, 0)->getWaveSegment();
    // Only the first note's segment list is switched to indexed mode, and the scope switches it
    // back on every return.
    IndexedScope indexed(firstSegment ? firstSegment->getNotes() : nullptr);
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise())
            continue;
        TRNote* next = note->getNextNoteInSegment();
        // Both the note and the next note in its segment must be sounding, and the note itself
        // must want the transition.
        if (next && !next->isSilenceOrNoise() && note->wantsPitchTransition())
            return true;
    }
    return false;
}

double TRMelody::getQuantizeMasterOffset(int32_t quanta)
{
    TRTimeTrack* timeTrack = getTimeTrack();
    // Without a time track, or with no sounding note at that position, there is no offset.
    TRMelodyNote* note = timeTrack ? getNoteAtScorePosition(quanta) : nullptr;
    if (!note)
        return 0.0;
    const double position = quanta;
    // The master note's offset from its grid time, and the next sounding note's.
    double from = note->getCurrentScorePositionQuanta();
    double fromOffset = note->getTimeHandleStart() - timeTrack->getTimeForQuanta(note->getCurrentScorePositionQuanta());
    // The master's offset lasts at most one whole note, 12288 quanta, past its start.
    const double fadeEnd = from + kQuantaPerWholeNote;
    double to = fadeEnd;
    double toOffset = 0.0;
    if (TRMelodyNote* next = note->getNextNonSilenceNote()) {
        to = next->getCurrentScorePositionQuanta();
        toOffset = next->getTimeHandleStart() - timeTrack->getTimeForQuanta(next->getCurrentScorePositionQuanta());
        // For a gap longer than a whole note, with the master at 0 and the next note at 30000: at
        // 5000 the master's offset fades toward 0 at 12288; at 15000 the answer is 0; at 20000 the
        // next offset fades in from 17712.
        if (to > fadeEnd) {
            if (position > fadeEnd) {
                // In the gap: the next note's offset fades in over the whole note before it.
                from = to - kQuantaPerWholeNote;
                fromOffset = 0.0;
                if (position < from)
                    return 0.0;
            } else {
                to = fadeEnd;
                toOffset = 0.0;
            }
        }
    } else if (position > fadeEnd) {
        return 0.0;
    }
    // When from equals to there is nothing to interpolate, so the start offset stands and no
    // division by zero occurs.
    const double seconds = to > from ? fromOffset + (position - from) / (to - from) * (toOffset - fromOffset) : fromOffset;
    const double time = timeTrack->getTimeForQuanta(quanta);
    const double secondsPerQuarter = timeTrack->getBarDefinitionAtTime(time)->getSecondsPerQuarterAtTime(time);
    // Seconds become quarter notes at the tempo in force at that time; a tempo with no positive
    // quarter length gives 0.
    return secondsPerQuarter > 0.0 ? seconds / secondsPerQuarter : 0.0;
}

