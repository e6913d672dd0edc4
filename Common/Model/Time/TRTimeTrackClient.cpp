/*
 * Keeps a cursor over a time track that caches the bar time definition it last used, so
 * conversions at nearby positions and stepping by beat, bar or click tick mostly avoid searching
 * the track. setTime and setQuarters keep the cached definition while the position stays inside
 * its span and otherwise ask the track. invalidate marks the cache stale, and each entry point
 * drops a stale definition before use. The beat and bar cursors step into the next definition
 * through its cached start. The tick cursor walks the track's beat table under the table's lock,
 * extrapolating before its start and past its end, and follows the beat-size list through a
 * pointer to the next change.
 */
#include "Common/Model/Time/TRTimeTrackClient.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Curves/WBPosValue.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Values/QFData.h"

#include <cmath>

namespace {

// The beat table's header, counts read back by truncation.
struct BeatTableHeader {
    double start;
    double firstBeat;
    int32_t firstNumerator;
    double end;
    int32_t count;
    double lastBeat;
    int32_t lastNumerator;
};

// Counts and numerators are stored as value + 0.1, so truncation recovers the integer: a stored
// 4.1 reads back as 4.
BeatTableHeader readHeader(const double* table)
{
    return { table[0], table[1], static_cast<int32_t>(table[2]), table[3], static_cast<int32_t>(table[4]), table[5],
        static_cast<int32_t>(table[6]) };
}

// Entry pairs follow the seven header doubles: entry i's time is at 7 + 2i and its beat in bar at
// 8 + 2i, so entry 2's time is table[11].
double entryTime(const double* table, int32_t index)
{
    return table[7 + 2 * index];
}

// The beat times rise from entry to entry: the first entry whose time is not before the time
// (the count past the last) is found by halves.
int32_t firstEntryNotBefore(const double* table, int32_t count, double time)
{
    // The answer lies in [0, count]. For entry times 1.0, 1.5, 2.0, a time of 1.5 answers 1 and a
    // time of 2.1 answers 3, the count.
    int32_t low = 0;
    int32_t high = count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (time > entryTime(table, middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The last beat-size change at or before the time, else the first; the list follows the
// definitions, which are sorted by time.
int32_t lastChangeNotAfter(QFList* sizes, double time)
{
    // The search starts at 1 because index 0 is the fallback. The list must not be empty, which
    // the caller checks. For positions 0, 4, 8 and time 5, low ends at 2 and the answer is 1.
    int32_t low = 1;
    int32_t high = sizes->getCount();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (static_cast<WBPosValue*>(sizes->getObjectAtIndex(middle))->getPosition() <= time)
            low = middle + 1;
        else
            high = middle;
    }
    return low - 1;
}

int32_t positiveModulo(int64_t value, int32_t divisor)
{
    // A divisor of zero or less answers 0 instead of dividing.
    if (divisor <= 0)
        return 0;
    // C++ remainders keep the dividend's sign, so a negative rest is shifted up: -1 with divisor 4
    // gives 3.
    const int64_t rest = value % divisor;
    return static_cast<int32_t>(rest < 0 ? rest + divisor : rest);
}

// Keeps the track's beat table locked while a tick call reads it.
class TableLock {
public:
    // The bytes stay locked until the scope ends, including on early returns. A null table locks
    // nothing and yields null values.
    explicit TableLock(QFData* table) : _table(table)
    {
        if (_table)
            _table->lockBytes();
    }
    ~TableLock()
    {
        if (_table)
            _table->unlockBytes();
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    const double* values() const { return _table ? static_cast<const double*>(_table->bytes()) : nullptr; }

private:
    QFData* _table;
};

} // namespace

QFClassDescription* TRTimeTrackClient::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRTimeTrackClient", "QFObject", &QFMakeBare<TRTimeTrackClient> };
    static QFClassSlot slot;
    return slot.describe<QFObject>(kRecord, this);
}

void TRTimeTrackClient::releaseObjects()
{
    QFRelease(_currentDefinition);
    QFObject::releaseObjects();
}

void TRTimeTrackClient::invalidate()
{
    // Only the flag is cleared here; the next entry point releases the stale definition through
    // _dropDefinitionWhenInvalid.
    _valid = false;
    _tickIndex = 0;
    _nextBeatSizeChange = nullptr;
}

void TRTimeTrackClient::_takeDefinition(TRBarTimeDefinition* definition)
{
    QFAssign(_currentDefinition, definition);
    _valid = true;
}

void TRTimeTrackClient::_dropDefinitionWhenInvalid()
{
    if (!_valid)
        QFRelease(_currentDefinition);
}

// Definition cache

TRBarTimeDefinition* TRTimeTrackClient::getCurrentDefinition()
{
    // Without a track the answer stays null; otherwise a missing definition is looked up at
    // quarter note 0.
    _dropDefinitionWhenInvalid();
    if (!_currentDefinition)
        setQuarters(0.0);
    return _currentDefinition;
}

void TRTimeTrackClient::setTime(double time)
{
    _dropDefinitionWhenInvalid();
    if (!_timeTrack)
        return;
    if (!_currentDefinition) {
        _takeDefinition(_timeTrack->getBarDefinitionAtTime(time));
        return;
    }
    TRBarTimeDefinition* definition = _currentDefinition;
    // A lone definition covers every time, since times before it are extrapolated with its tempo.
    if (definition->isOnlyDefinition())
        return;
    // The definition is kept while the time lies in [its start, next start). The first definition
    // also keeps earlier times and the last one keeps later times.
    if ((definition->hasPreviousDefinition() && time < definition->getExternalTime())
        || (definition->hasNextDefinition() && time >= definition->getNextExternalTime()))
        _takeDefinition(_timeTrack->getBarDefinitionAtTime(time));
}

void TRTimeTrackClient::setQuarters(double quarters)
{
    _dropDefinitionWhenInvalid();
    if (!_timeTrack)
        return;
    if (!_currentDefinition) {
        _takeDefinition(_timeTrack->getBarDefinitionAtQuarters(quarters));
        return;
    }
    TRBarTimeDefinition* definition = _currentDefinition;
    if (definition->isOnlyDefinition())
        return;
    // This is the same span test as setTime, measured in quarter notes.
    if ((definition->hasPreviousDefinition() && quarters < definition->getStartQuarters())
        || (definition->hasNextDefinition() && quarters >= definition->getNextStartQuarters()))
        _takeDefinition(_timeTrack->getBarDefinitionAtQuarters(quarters));
}

// Conversions

double TRTimeTrackClient::getTempoAtTime(double time)
{
    // Answers 0 when there is no track.
    setTime(time);
    return _currentDefinition ? _currentDefinition->getTempo() : 0.0;
}

double TRTimeTrackClient::getQuartersForTime(double time)
{
    setTime(time);
    return _currentDefinition ? _currentDefinition->getQuartersForTime(time) : 0.0;
}

double TRTimeTrackClient::getTimeForQuarters(double quarters)
{
    setQuarters(quarters);
    return _currentDefinition ? _currentDefinition->getTimeForQuarters(quarters) : 0.0;
}

int32_t TRTimeTrackClient::getQuantaForTime(int32_t grid, double time)
{
    setTime(time);
    return _currentDefinition ? _currentDefinition->getQuantaForTime(grid, time) : 0;
}

// Beat cursor

TRBeat TRTimeTrackClient::getBeatAtOrBeforeTime(double time)
{
    if (!_timeTrack)
        return {};
    // Always searches the track, resetting the beat cursor that getNextBeat then steps from. The
    // track's look-up answers a definition of its never-empty list.
    _takeDefinition(_timeTrack->getBarDefinitionAtTime(time));
    const TRBeatAtTime beat = _currentDefinition->getBeatAtOrBeforeTime(time);
    _beatTime = beat.time;
    _beatInBar = beat.index;
    return { _beatTime, _beatInBar };
}

TRBeat TRTimeTrackClient::getNextBeat()
{
    _dropDefinitionWhenInvalid();
    if (!_currentDefinition)
        return getBeatAtOrBeforeTime(0.0);
    TRBarTimeDefinition* definition = _currentDefinition;
    // Individual beats describe only the definition's first bar; later bars are regular.
    const bool inFirstBar = _beatTime - definition->getExternalTime() < definition->getSecondsPerBar() - kDefinitionTolerance
        && _beatTime >= definition->getExternalTime();
    if (definition->hasIndividualBeats() && inFirstBar)
        _beatTime = definition->getTimeOfBeat(_beatInBar + 1);
    else
        _beatTime += definition->getSecondsPerBeat();
    // Wraps within the bar: beat 3 in a numerator of 4 becomes 0.
    _beatInBar = positiveModulo(static_cast<int64_t>(_beatInBar) + 1, definition->getNumerator());
    // The cached start of the next definition spares a list search per beat.
    if (definition->hasNextDefinition() && _beatTime + kDefinitionTolerance >= definition->getNextExternalTime()) {
        TRBarTimeDefinition* next = definition->getNextDefinition();
        _takeDefinition(next);
        _beatInBar = 0;
        _beatTime = next->getExternalTime();
    }
    return { _beatTime, _beatInBar };
}

// Bar cursor

TRBar TRTimeTrackClient::getBarAtOrBeforeTime(double time)
{
    if (!_timeTrack)
        return {};
    _takeDefinition(_timeTrack->getBarDefinitionAtTime(time));
    _barIndex = _timeTrack->getBarIndexForTime(time);
    const TRBarStartAtTime start = _currentDefinition->getBarStartAtOrBeforeTime(time);
    _barTime = start.time;
    return { _barTime, _barIndex, start.isFirstBar };
}

TRBar TRTimeTrackClient::getNextBar()
{
    _dropDefinitionWhenInvalid();
    if (!_currentDefinition)
        return getBarAtOrBeforeTime(0.0);
    TRBarTimeDefinition* definition = _currentDefinition;
    _barTime += definition->getSecondsPerBar();
    // The index stops at INT32_MAX instead of overflowing.
    if (_barIndex < INT32_MAX)
        ++_barIndex;
    bool startsDefinition = _barIndex == 0;
    if (definition->hasNextDefinition() && _barTime + kDefinitionTolerance >= definition->getNextExternalTime()) {
        TRBarTimeDefinition* next = definition->getNextDefinition();
        _takeDefinition(next);
        _barTime = next->getExternalTime();
        startsDefinition = true;
    }
    return { _barTime, _barIndex, startsDefinition };
}

// Tick cursor

int32_t TRTimeTrackClient::_beatInBarForTick(const double* table, int32_t index) const
{
    const BeatTableHeader header = readHeader(table);
    // Indices before the table count back in the first numerator: index -1 with 4 gives 3.
    if (index < 0)
        return positiveModulo(header.firstNumerator - positiveModulo(-static_cast<int64_t>(index), header.firstNumerator),
            header.firstNumerator);
    // Inside the table the stored beat in bar (+ 0.1) is truncated.
    if (index < header.count)
        return static_cast<int32_t>(table[8 + 2 * index]);
    // Past the table counting restarts at 0 on the entry count, in the last numerator.
    return positiveModulo(static_cast<int64_t>(index) - header.count, header.lastNumerator);
}

TRTick TRTimeTrackClient::getFirstTickAtTime(double time)
{
    if (!_timeTrack || !_timeTrack->getClickTable())
        return {};
    TableLock lock(_timeTrack->getClickTable());
    const double* table = lock.values();
    const BeatTableHeader header = readHeader(table);
    int64_t index;
    double tickTime;
    // Before the table's start the beat is found by whole first-beat steps back, capped at 1e9,
    // and then one more step if the time is still earlier. Example: start 10, beat 0.5, time 8.7
    // gives k 2 and tick 9.0, which is still after the time, so the result is index -3 at 8.5.
    if (time < header.start) {
        const double k = std::trunc((header.start - time) / header.firstBeat);
        index = -static_cast<int64_t>(std::fmin(k, 1e9));
        tickTime = header.start + static_cast<double>(index) * header.firstBeat;
        if (time < tickTime) {
            --index;
            tickTime = header.start + static_cast<double>(index) * header.firstBeat;
        }
    } else {
        const int32_t i = firstEntryNotBefore(table, header.count, time);
        if (i == header.count) {
            // Past the table the beats follow each other at the last length: compute the one
            // at the time instead of stepping there.
            const double steps = header.lastBeat > 0.0 ? std::trunc((time - header.end) / header.lastBeat) : 0.0;
            // This cap keeps the index within int32.
            const double room = static_cast<double>(INT32_MAX - header.count);
            const int64_t m = steps > 0.0 ? static_cast<int64_t>(std::fmin(steps, room)) : 0;
            index = header.count + m;
            tickTime = header.end + static_cast<double>(m) * header.lastBeat;
            // The division may land one beat short; it never lands further off.
            for (int32_t step = 0; step < 2 && time > tickTime + header.lastBeat && index < INT32_MAX; ++step) {
                tickTime += header.lastBeat;
                ++index;
            }
            // When m is 0 and the time precedes the end, stepping back to index count - 1 reads
            // the last entry's time.
            if (time < tickTime) {
                --index;
                tickTime = index >= 0 && index < header.count ? entryTime(table, static_cast<int32_t>(index))
                                                              : tickTime - header.lastBeat;
            }
        } else {
            index = i;
            tickTime = entryTime(table, i);
            // Here i is the first entry not before the time. When that entry is later than the
            // time, the previous entry is used; at i = 0 this is one first-beat length before the
            // start.
            if (time < tickTime) {
                index = i - 1;
                tickTime = i > 0 ? entryTime(table, i - 1) : header.start - header.firstBeat;
            }
        }
    }
    _tickIndex = static_cast<int32_t>(index);
    _tickTime = tickTime;

    QFList* sizes = _timeTrack->getBeatSizeChanges();
    const int32_t sizeCount = sizes->getCount();
    _nextBeatSizeChange = nullptr;
    if (sizeCount > 0) {
        // Before the second entry the first one holds, whatever its own time.
        const int32_t last = lastChangeNotAfter(sizes, time);
        _quantaPerBeat = static_cast<int32_t>(static_cast<WBPosValue*>(sizes->getObjectAtIndex(last))->getValue());
        _nextBeatSizeChangeIndex = last + 1;
        if (_nextBeatSizeChangeIndex < sizeCount)
            _nextBeatSizeChange = static_cast<WBPosValue*>(sizes->getObjectAtIndex(_nextBeatSizeChangeIndex));
    }
    // A stale definition is dropped before _valid is set, since setting it would otherwise revive
    // that definition for the other cursors.
    _dropDefinitionWhenInvalid();
    _valid = true;
    return { _tickTime, _beatInBarForTick(table, _tickIndex), _tickIndex, _quantaPerBeat };
}

TRTick TRTimeTrackClient::getNextTick()
{
    // An invalid cursor starts over at time 0.
    if (!_valid)
        return getFirstTickAtTime(0.0);
    if (!_timeTrack || !_timeTrack->getClickTable())
        return {};
    TableLock lock(_timeTrack->getClickTable());
    const double* table = lock.values();
    const BeatTableHeader header = readHeader(table);
    // At INT32_MAX the same tick is answered again.
    if (_tickIndex == INT32_MAX)
        return { _tickTime, _beatInBarForTick(table, _tickIndex), _tickIndex, _quantaPerBeat };
    const int32_t index = _tickIndex + 1;
    // Before the table, ticks advance by the first beat length. Index count lands on the end time,
    // later indices add the last beat length, and those inside read the entry.
    if (index < 0)
        _tickTime += header.firstBeat;
    else if (index == header.count)
        _tickTime = header.end;
    else if (index > header.count)
        _tickTime += header.lastBeat;
    else
        _tickTime = entryTime(table, index);
    _tickIndex = index;
    // At most one beat-size change is passed per tick.
    if (_nextBeatSizeChange && _nextBeatSizeChange->getPosition() <= _tickTime) {
        _quantaPerBeat = static_cast<int32_t>(_nextBeatSizeChange->getValue());
        QFList* sizes = _timeTrack->getBeatSizeChanges();
        ++_nextBeatSizeChangeIndex;
        _nextBeatSizeChange = _nextBeatSizeChangeIndex < sizes->getCount()
            ? static_cast<WBPosValue*>(sizes->getObjectAtIndex(_nextBeatSizeChangeIndex))
            : nullptr;
    }
    return { _tickTime, _beatInBarForTick(table, _tickIndex), _tickIndex, _quantaPerBeat };
}
