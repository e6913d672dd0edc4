// The segment's time warp as two tables, their dirty marks, the play range and the
// conversions between play time and source time.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRTableEntry.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeModifier.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>

namespace {

/** Holds a table's bytes locked for a scope. */
class TableLock {
public:
    // The table is locked without a null check, so every table passed here must exist; it is
    // unlocked when the lock leaves its scope, early returns included.
    explicit TableLock(TRData* table) : _table(table) { _table->lockBytes(); }
    ~TableLock() { _table->unlockBytes(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    // Both time tables hold one double per entry, _frameCount + 1 entries.
    double* values() { return static_cast<double*>(_table->bytes()); }

private:
    TRData* _table;
};

TRMelodyNote* noteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

} // namespace

// Frame ranges

QFRange TRWaveSegment::getFrameRangeOfNotes(QFList* notes)
{
    // A null or empty list, or any note not in this segment, gives location -1 and length 0.
    // Holding the segment's first note stretches the range to frame 0 and holding its last
    // stretches it to the last frame. Otherwise the range runs from the frame of the earliest
    // start to the frame of the latest end, both included, so start frame 10 and end frame 19 give
    // location 10 and length 10.
    const int32_t count = notes ? notes->getCount() : 0;
    if (count == 0)
        return QFRange { -1, 0 };
    bool holdsFirst = false;
    bool holdsLast = false;
    double earliestStart = 0.0;
    double latestEnd = 0.0;
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = noteAt(notes, i);
        QFAssertOr(_notes->containsObject(note), return (QFRange { -1, 0 }));
        holdsFirst = holdsFirst || note == _notes->getFirstObject();
        holdsLast = holdsLast || note == _notes->getLastObject();
        earliestStart = i == 0 ? note->getStartInSourceWave() : std::min(earliestStart, note->getStartInSourceWave());
        latestEnd = i == 0 ? note->getEndInSourceWave() : std::max(latestEnd, note->getEndInSourceWave());
    }
    // With both ends of the segment held, the range covers every frame, whatever lies between.
    if (holdsFirst && holdsLast)
        return QFRange { 0, _frameCount };
    const int32_t first = holdsFirst ? 0 : getFrameIndexForSourceTime(earliestStart);
    const int32_t last = holdsLast ? std::max(_frameCount - 1, 0) : getFrameIndexForSourceTime(latestEnd);
    // The length is held at zero when the end frame falls before the start frame.
    return QFRange { first, std::max(last - first + 1, 0) };
}

QFList* TRWaveSegment::getNotesInFrameRange(int32_t location, int32_t length)
{
    if (location < 0)
        return nullptr;
    // The exact whole range answers all notes without looking at their frames.
    if (location == 0 && length == _frameCount)
        return QFList::createWithList(_notes);
    QFList* found = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < _notes->getCount(); i++) {
        TRMelodyNote* note = noteAt(_notes, i);
        // Both comparisons are strict. For location 100 and length 50, a note counts only if its
        // start frame is below 149 and its end frame is above 100, so a note that only touches an
        // edge of the range is left out.
        if (getFrameIndexForSourceTime(note->getStartInSourceWave()) < location + length - 1
            && getFrameIndexForSourceTime(note->getEndInSourceWave()) > location)
            found->addObject(note);
    }
    return found;
}

// The tables

void TRWaveSegment::_allocateTimeTables()
{
    _freeTimeTables();
    // The tables hold a value at each frame border, 0 through _frameCount. Marking them all dirty
    // makes the next updateTimeTables compute them over every note.
    const int32_t entries = _frameCount + 1;
    for (TRData** table : { &_timeTable, &_inverseTimeTable }) {
        *table = QFNew<TRData>();
        (*table)->setLength(entries * static_cast<int32_t>(sizeof(double)));
        (*table)->setUnitSize(entries, static_cast<int32_t>(sizeof(double)));
        (*table)->markAllDirty();
    }
    // A new table holds no time yet: zeros until it is computed.
    for (TRData* table : { _timeTable, _inverseTimeTable }) {
        TableLock lock(table);
        std::fill(lock.values(), lock.values() + entries, 0.0);
    }
}

void TRWaveSegment::_freeTimeTables()
{
    QFRelease(_timeTable);
    QFRelease(_inverseTimeTable);
    // Clearing the flag makes the next updateTimeTables, or updatePlayRange through it, go through
    // bindPlayStruct again.
    _tablesAllocated = false;
}

void TRWaveSegment::updateTimeTables()
{
    if (!_tablesAllocated)
        bindPlayStruct();
    if (!_timeTable->isClean()) {
        // A partly dirty table is recomputed only over the notes whose frames overlap the dirty
        // range. The inverse table is marked clean along with it because _calcTimeTable derives
        // the inverse from the recomputed span.
        QFList* covered = _timeTable->isAllDirty() ? _notes : getNotesInFrameRange(_timeTable->getDirtyRange().location,
                                                                                    _timeTable->getDirtyRange().length);
        _calcTimeTable(covered);
        _timeTable->markClean();
        _inverseTimeTable->markClean();
    }
    // Checked after the tables, because the play range is read from the time table.
    if (!_playRangeValid)
        updatePlayRange();
}

void TRWaveSegment::_calcTimeTable(QFList* notes)
{
    if (!notes || notes->getCount() == 0) {
        QFLog("TRWaveSegment::calcTimeTable: hier stimmt was nicht!!");
        return;
    }
    // The modifier is rebuilt from all notes of the segment, not only the covered ones, whenever
    // it was invalidated, as placeInMelody does.
    if (!_timeModifierValid) {
        _timeModifier->buildFromNotes(_notes);
        _timeModifierValid = true;
    }
    int32_t first = 0;
    int32_t last = 0;
    // computeTimeTable fills first and last, which bound the part of the inverse table that is
    // rebuilt.
    _timeModifier->computeTimeTable(notes, &first, &last);
    _calcInverseTimeTable(first, last);
    updatePlayRange();
}

// The time table maps source frame borders to play time as a share of the duration. The inverse
// maps play frame borders back to a source share, 0 at entry 0 and 1 at entry _frameCount. Only
// steps first through last are walked, but scale always uses the whole table's span.
void TRWaveSegment::_calcInverseTimeTable(int32_t first, int32_t last)
{
    const int32_t frames = _frameCount;
    if (frames < 1)
        return;
    first = std::clamp(first, 0, frames);
    last = std::clamp(last, 0, frames);
    TableLock timeLock(_timeTable);
    TableLock inverseLock(_inverseTimeTable);
    const double* times = timeLock.values();
    double* inverse = inverseLock.values();
    // scale turns table values into play frame units, so the whole table spans exactly _frameCount
    // play frames. A span of zero gives an infinite or undefined scale, which is caught below.
    const double scale = frames / (times[frames] - times[0]);
    TRStoreTableEntry(inverse, 0, 0.0);
    TRStoreTableEntry(inverse, frames, 1.0);
    // A table that does not advance in play time has no inverse: the identity stands in.
    if (!std::isfinite(scale) || !(scale > 0.0)) {
        for (int32_t j = 1; j < frames; j++)
            TRStoreTableEntry(inverse, j, static_cast<double>(j) / frames);
        return;
    }
    auto playPosition = [&](int32_t i) { return scale * (times[i] - times[0]); };
    int32_t lastWritten = -1;
    // Each source step from i - 1 to i fills the play frames it crosses by linear interpolation.
    // With four frames and times 0, 1, 1, 1, 2, scale is 2 and the play positions are 0, 2, 2, 2,
    // 4. Step 1 writes 0.125 and 0.25 to play frames 1 and 2, steps 2 and 3 are skipped, and step
    // 4 writes 0.875 to play frame 3.
    for (int32_t i = std::max(first, 1); i <= last; i++) {
        const double from = playPosition(i - 1);
        const double to = playPosition(i);
        if (!(to > from))
            continue;
        // Play frames j with from < j <= to, inside 1 .. frames - 1.
        const double lowest = std::max(std::floor(from) + 1.0, 1.0);
        const double highest = std::min(std::floor(to), static_cast<double>(frames - 1));
        for (double j = lowest; j <= highest; j += 1.0) {
            const auto index = static_cast<int32_t>(j);
            TRStoreTableEntry(inverse, index, (i - 1.0) / frames + (1.0 / frames) * (j - from) / (to - from));
            lastWritten = index;
        }
    }
    // When the rebuilt span reaches the table's end but its last play frames got no value, they
    // rise linearly from the last written entry to 1. With four frames and entry 2 written as v,
    // entry 3 becomes v + (1 - v) / 2; with nothing written, the rise starts from entry 0.
    if (last == frames && lastWritten < frames - 1) {
        const int32_t base = std::max(lastWritten, 0);
        const double value = inverse[base];
        for (int32_t k = 1; base + k < frames; k++)
            TRStoreTableEntry(inverse, base + k, value + k * (1.0 - value) / (frames - base));
    }
}

void TRWaveSegment::updatePlayRange()
{
    // Without tables it defers to updateTimeTables, which binds them and comes back here while the
    // range is not valid.
    if (!_tablesAllocated) {
        updateTimeTables();
        return;
    }
    // Without notes the segment plays unwarped from time 0 for its duration.
    if (_notes->getCount() == 0) {
        _playStartTime = 0.0;
        _playEndTime = _duration;
        _playTimeScale = 1.0;
    } else {
        TRMelodyNote* first = noteAt(_notes, 0);
        const double anchor = first->getTimeAnchorInSourceWave();
        // In a melody the first note's time anchor is pinned to its handle start; outside one, to
        // the anchor itself.
        const double playAnchor = _melody ? first->getTimeHandleStart() : anchor;
        // position counts frames from the first note's start to its anchor, ramp-in included. k is
        // its whole part held inside the table, and the table is interpolated between k and k + 1.
        const double position = _frameRate * (anchor - first->getStartInSourceWave() + _rampInTime);
        const int32_t frames = _frameCount;
        TableLock lock(_timeTable);
        const double* times = lock.values();
        const double lowest = 0.0;
        const double highest = std::max(frames - 1, 0);
        const int32_t k = static_cast<int32_t>(std::isfinite(position) ? std::clamp(std::trunc(position), lowest, highest) : 0.0);
        const double next = times[std::min(k + 1, frames)];
        const double fraction = std::isfinite(position) ? position - k : 0.0;
        // The play start is set so that the anchor's warped time lands on playAnchor. With a
        // duration of 2 and an interpolated value of 0.25, it lies 0.5 before playAnchor.
        _playStartTime = playAnchor - _duration * (times[k] + fraction * (next - times[k]));
        _playEndTime = _playStartTime + _duration * times[frames];
        const double span = times[frames] - times[0];
        // A table without a span in play time gives no scale; the unscaled one stands in.
        _playTimeScale = std::isfinite(1.0 / span) && span > 0.0 ? 1.0 / span : 1.0;
    }
    // The play struct is refreshed before the range is marked valid.
    updatePlayStructTimes();
    _playRangeValid = true;
}

void TRWaveSegment::updatePlayStructTimes()
{
    TRPlaySegStruct* play = _playSegStruct;
    // When the struct is ready, the window keeps its offset from the start across the update;
    // otherwise the window is put onto the new start.
    const double shift = play->ready.load() ? play->windowStart - play->startTime : 0.0;
    const double oldWindowStart = play->windowStart;
    const double oldTablePosition = play->tablePosition;
    const double oldTimeScale = play->timeScale;
    play->timeScale = _playTimeScale;
    play->startTime = _playStartTime;
    play->endTime = _playEndTime;
    play->rampInEnd = play->startTime + 2.0 * _rampInTime;
    play->rampOutStart = play->endTime - 2.0 * _rampOutTime;
    play->windowStart = play->startTime + shift;
    play->windowEnd = play->endTime + shift;
    play->windowRampInEnd = play->rampInEnd + shift;
    play->windowRampOutStart = play->rampOutStart + shift;
    // A synchronised player gets a correction that keeps it at the same play time. The old play
    // time, oldWindowStart + oldTablePosition / oldTimeScale, is taken into the new window and
    // scale, and its difference from oldTablePosition is added. Old window start 10, position 2
    // and scale 1, with new window start 10.5 and scale 1, add -0.5.
    if (play->synchronised.load()) {
        play->positionCorrection.fetch_add((oldWindowStart + oldTablePosition / oldTimeScale - play->windowStart) * play->timeScale
                                           - oldTablePosition);
        play->correctionPending.store(true);
    }
}

// Conversions

int32_t TRWaveSegment::_frameAtPosition(double position) const
{
    // Clamped before truncation: a position that is not a number, negative or past the last
    // frame never reaches the conversion to an integer.
    if (!(position > 0.0))
        return 0;
    // _frameCount itself is a valid answer, because the tables hold one entry past the last frame.
    if (position >= _frameCount)
        return _frameCount;
    return static_cast<int32_t>(position);
}

int32_t TRWaveSegment::getFrameIndexForSourceTime(double sourceTime)
{
    // Adding 0.5 rounds to the nearest frame. Offset 1.0, rate 100 and source time 1.234 give 23.9
    // and so frame 23.
    return _frameAtPosition((sourceTime - _timeOffsetToSourceWave) * _sourceFrameRate + 0.5);
}

double TRWaveSegment::getPlayTimeForSourceTime(double sourceTime)
{
    // A segment without frames has no warp: play time runs with source time.
    if (_frameCount < 1)
        return _playStartTime + (sourceTime - _timeOffsetToSourceWave);
    updateTimeTables();
    const int32_t frames = _frameCount;
    // b is a fractional table position counted with _frameRate.
    const double b = (sourceTime - _timeOffsetToSourceWave) * _frameRate;
    TableLock lock(_timeTable);
    const double* times = lock.values();
    const int32_t i = _frameAtPosition(b);
    const int32_t j = std::min(i + 1, frames);
    // Between entries the value is interpolated, so b of 2.5 with entries 0.1 and 0.14 gives 0.12.
    // Past the end it holds the last entry, and at or before the start it holds the first, with no
    // extrapolation.
    const double value = i >= frames ? times[frames] : times[i] + (times[j] - times[i]) * (b - i);
    return _playStartTime + _duration * (b > 0.0 ? value : times[0]);
}

double TRWaveSegment::getPlayTimeForSourceTimeAtFrame(double sourceTime)
{
    if (_frameCount < 1)
        return _playStartTime + (sourceTime - _timeOffsetToSourceWave);
    updateTimeTables();
    // The nearest table entry is read without interpolation.
    const int32_t frame = _frameAtPosition((sourceTime - _timeOffsetToSourceWave) * _frameRate + 0.5);
    TableLock lock(_timeTable);
    return _playStartTime + _duration * lock.values()[frame];
}

// Its only caller makes sure _frameCount is at least 1, so entry _frameCount - 1 exists.
double TRWaveSegment::_sourcePositionAtPlayFrame(const double* inverse, double position)
{
    const int32_t frames = _frameCount;
    if (position <= frames) {
        const int32_t i = _frameAtPosition(position);
        const int32_t j = std::min(i + 1, frames);
        return inverse[i] + (inverse[j] - inverse[i]) * (position - i);
    }
    // Past the end the table goes on with its last step.
    return inverse[frames] + (position - frames) * (inverse[frames] - inverse[frames - 1]);
}

double TRWaveSegment::getSourceTimeForPlayTime(double playTime)
{
    if (_frameCount < 1)
        return _timeOffsetToSourceWave + (playTime - _playStartTime);
    updateTimeTables();
    // a is a play position in frames; _playTimeScale stretches the table's span onto all frames.
    const double a = (playTime - _playStartTime) * _playTimeScale * _frameRate;
    if (std::isnan(a))
        return _timeOffsetToSourceWave;
    TableLock lock(_inverseTimeTable);
    // Before the start the table is mirrored through its first point.
    const double value = a < 0.0 ? -_sourcePositionAtPlayFrame(lock.values(), -a) : _sourcePositionAtPlayFrame(lock.values(), a);
    return _timeOffsetToSourceWave + _duration * value;
}

int32_t TRWaveSegment::getSourceFrameForPlayTime(double playTime)
{
    if (_frameCount < 1)
        return 0;
    updateTimeTables();
    const int32_t playFrame = _frameAtPosition((playTime - _playStartTime) * _playTimeScale * _frameRate + 0.5);
    TableLock lock(_inverseTimeTable);
    // The inverse entry is a share of the duration. It becomes a source frame through the duration
    // and the source frame rate, rounded and held to 0 .. _frameCount. A play time before the
    // start reads play frame 0.
    return _frameAtPosition(lock.values()[playFrame] * _duration * _sourceFrameRate + 0.5);
}

// Level measurements

float TRWaveSegment::getMaxLevelInSourceRange(double sourceStart, double sourceEnd, bool continues)
{
    // One walk along a time axis at a time: the end of the last call, for every segment.
    static int32_t rememberedEnd = 0;
    // continues takes up where the last call ended, held to this segment's frames; otherwise the
    // walk starts at the frame of sourceStart, truncated.
    const int32_t first = continues ? std::clamp(rememberedEnd, 0, _frameCount)
                                    : _frameAtPosition((sourceStart - _timeOffsetToSourceWave) * _sourceFrameRate);
    const int32_t end = _frameAtPosition((sourceEnd - _timeOffsetToSourceWave) * _sourceFrameRate);
    // Stored before the curve is checked, so a call without a level curve still moves the walk on.
    rememberedEnd = end;
    QFData* curve = _sourceWave ? _sourceWave->getLevelCurve() : nullptr;
    if (!curve)
        return 0.0f;
    curve->lockBytes();
    const auto* levels = static_cast<const float*>(curve->bytes());
    const int64_t count = curve->getLength() / static_cast<int32_t>(sizeof(float));
    // Frames past the curve read as silence.
    auto level = [&](int32_t k) {
        // Frames count from the segment's first frame in the source wave; the sum is widened so it
        // cannot overflow int32_t.
        const int64_t index = static_cast<int64_t>(_firstFrame) + k;
        return index < count ? levels[index] : 0.0f;
    };
    // The first frame is read even when end is not past it, so an empty range answers that frame's
    // level.
    float highest = level(first);
    for (int32_t k = first + 1; k < end; k++)
        highest = std::max(highest, level(k));
    curve->unlockBytes();
    return highest;
}
