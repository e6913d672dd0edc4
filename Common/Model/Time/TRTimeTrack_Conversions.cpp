// Look-ups and conversions between seconds, quanta, quarter notes, bars, beats and ticks.
#include "Common/Model/Time/TRTimeTrack.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrackIndex.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A quanta count times this gives quarter notes, the unit the definitions convert from; the
// product is taken in double, so no int range limits it.
constexpr double kQuartersPerQuantum = 1.0 / TRBarTimeDefinition::kQuantaPerQuarter;
// Bars added before a definition so that a position before it stays positive.
constexpr int32_t kBarsBefore = 10000;

// Denominators of 16384 and more leave beats (and so bars) shorter than a quantum; divisions
// by them count in whole quanta instead.
int64_t wholeQuanta(int64_t quanta)
{
    // Zero or negative sizes count as one quantum, so the divisions and remainders below never
    // divide by zero.
    return quanta > 0 ? quanta : 1;
}

} // namespace

// Look-ups: each answers the last definition from the second on whose start is not after the
// position, else the first, searching the keys by halves.

TRBarTimeDefinition* TRTimeTrack::getBarDefinitionAtTime(double time)
{
    _updatePlaces();
    // A time before every definition's start makes the search answer place 0, so such a time gets
    // the first definition, which then extrapolates backwards.
    return _definitionAt(_index->findLastNotAfter(TRTimeTrackIndex::Key::time, time));
}

TRBarTimeDefinition* TRTimeTrack::getBarDefinitionAtQuarters(double quarters)
{
    // Zero and negative positions take the first definition without a search; a quarters value
    // that is not a number fails this test and the search answers the last definition.
    if (quarters <= 0.0)
        return _definitionAt(0);
    _updatePlaces();
    return _definitionAt(_index->findLastNotAfter(TRTimeTrackIndex::Key::quarters, quarters));
}

TRBarTimeDefinition* TRTimeTrack::getBarDefinitionForBarIndex(int32_t barIndex)
{
    // With a single definition there is nothing to search.
    if (barIndex <= 0 || _barPositions->getCount() == 1)
        return _definitionAt(0);
    _updatePlaces();
    return _definitionAt(_index->findLastNotAfter(TRTimeTrackIndex::Key::bar, barIndex));
}

// Conversions

double TRTimeTrack::getTimeForQuanta(int32_t quanta)
{
    const double quarters = quanta * kQuartersPerQuantum;
    return getBarDefinitionAtQuarters(quarters)->getTimeForQuarters(quarters);
}

int32_t TRTimeTrack::getQuantaForTime(double time, int32_t grid, double* timeOut)
{
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(time);
    const int32_t quanta = definition->getQuantaForTime(grid, time);
    // The time written back is that of the quantized position, converted by the same definition
    // that was picked for the input time.
    if (timeOut)
        *timeOut = definition->getTimeForQuarters(quanta * kQuartersPerQuantum);
    return quanta;
}

int32_t TRTimeTrack::getQuantaForTimeFittingGrid(double* timeOut, bool fitGrid, double time, int32_t grid)
{
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(time);
    // A grid coarser than a beat that does not divide the bar falls back to one beat: in 3/4 with
    // beat size P, a half-note grid of 2P leaves 3P % 2P = P, so the grid becomes P.
    if (fitGrid && grid > definition->getQuantaPerBeat() && definition->getQuantaPerBar() % std::max(grid, 1) != 0)
        grid = definition->getQuantaPerBeat();
    const int32_t quanta = definition->getQuantaForTime(grid, time);
    if (timeOut)
        *timeOut = definition->getTimeForQuarters(quanta * kQuartersPerQuantum);
    return quanta;
}

double TRTimeTrack::getTimeForQuarters(double quarters)
{
    return getBarDefinitionAtQuarters(quarters)->getTimeForQuarters(quarters);
}

double TRTimeTrack::getQuartersForTime(double time)
{
    return getBarDefinitionAtTime(time)->getQuartersForTime(time);
}

double TRTimeTrack::getTempoAtTime(double time)
{
    return getBarDefinitionAtTime(time)->getTempoAtTime(time);
}

double TRTimeTrack::getTempoAtQuanta(int32_t quanta)
{
    // Goes through the time, so the tempo is the one that holds at that moment of the definition.
    return getTempoAtTime(getTimeForQuanta(quanta));
}

double TRTimeTrack::getSecondsPerBarAtTime(double time)
{
    return getBarDefinitionAtTime(time)->getSecondsPerBar();
}

int32_t TRTimeTrack::getQuantaPerBarAtTime(double time)
{
    return getBarDefinitionAtTime(time)->getQuantaPerBar();
}

TRSignatureAndTempo TRTimeTrack::getSignatureAndTempoAtQuanta(int32_t quanta)
{
    const double time = getTimeForQuanta(quanta);
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(time);
    // Signature and triplets come from the definition; the tempo is the one at that time within
    // it.
    return { definition->getNumerator(), definition->getDenominator(), definition->hasTriplets(),
        definition->getTempoAtTime(time) };
}

double TRTimeTrack::getNearestBeatTime(double time)
{
    TRBarTimeDefinition* atTime = getBarDefinitionAtTime(time);
    // The look-up is made at half a beat later, so a time within the last half beat before a later
    // definition is rounded by that definition, whose first beat may be the nearest.
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(time + atTime->getSecondsPerBeat() / 2.0);
    return definition->getNearestBeat(time).time;
}

double TRTimeTrack::getNearestBarTime(double time)
{
    // Adding half a bar, then taking the bar start at or before, rounds to the nearest bar start:
    // with 2 s bars from 0, 3.1 s shifts to 4.1 s and gives 4.0 s.
    const double shifted = time + getBarDefinitionAtTime(time)->getSecondsPerBar() / 2.0;
    return getBarDefinitionAtTime(shifted)->getBarStartAtOrBeforeTime(shifted).time;
}

double TRTimeTrack::getAverageBeatDuration()
{
    const int32_t count = _barPositions ? _barPositions->getCount() : 0;
    if (count == 0)
        return 0.0;
    // A plain mean over the definitions, not weighted by how long each lasts.
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i)
        sum += _definitionAt(i)->getSecondsPerBeat();
    return sum / count;
}

double TRTimeTrack::getLongestBeatDuration()
{
    const int32_t count = _barPositions ? _barPositions->getCount() : 0;
    double longest = 0.0;
    for (int32_t i = 0; i < count; ++i)
        longest = std::max(longest, _definitionAt(i)->getLongestBeatDuration());
    return longest;
}

int32_t TRTimeTrack::getBarIndexForTime(double time)
{
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(time);
    const double d = time - definition->getExternalTime();
    // Before the first definition bars are counted back from its start: with start bar 0 and 2 s
    // bars, 1 s before gives -1 and 3 s before gives -2.
    if (time < getFirstDefinition()->getExternalTime())
        return TRSaturatingTrunc(definition->getStartBar() - (1.0 + std::trunc(std::fabs(d) / definition->getSecondsPerBar())));
    return TRSaturatingTrunc(static_cast<double>(definition->getStartBar()) + definition->getBarAndBeatIndexForTime(time).bar);
}

TRBarBeatTick TRTimeTrack::getBarBeatTickForTime(double time)
{
    TRBarTimeDefinition* definition = getBarDefinitionAtTime(time);
    const double d = time - definition->getExternalTime();
    const int64_t perBar = wholeQuanta(definition->getQuantaPerBar());
    const int64_t perBeat = wholeQuanta(definition->getQuantaPerBeat());
    const int64_t perBeatQuarter = wholeQuanta(definition->getQuantaPerBeatQuarter());
    const int64_t perTick = wholeQuanta(definition->getQuantaPerTick());
    int64_t offset;
    if (d < 0.0)
        offset = perBar * kBarsBefore + TRSaturatingTrunc(d * definition->getQuantaPerSecond() + 0.5);
    else
        offset = static_cast<int64_t>(definition->getQuantaForTime(1, time)) - definition->getStartQuanta();
    // Beyond the bars added in front the offset turns negative: count those bars separately.
    int64_t bars = offset / perBar;
    int64_t rest = offset % perBar;
    // Turns the truncating division into a floor: offset -5 with 4 quanta a bar gives -1 rest -1,
    // then -2 rest 3.
    if (rest < 0) {
        rest += perBar;
        bars -= 1;
    }
    const int64_t restOfBeat = rest % perBeat;
    TRBarBeatTick result;
    // Bar numbers skip zero: with start bar 0 the first bar is 1 and the one before it is -1,
    // matching getTimeForBarBeatTick, which subtracts one only from positive numbers.
    const int64_t barNumber = d >= 0.0 ? definition->getStartBar() + bars + 1 : definition->getStartBar() + bars - kBarsBefore;
    result.bar = TRSaturatingTrunc(static_cast<double>(barNumber));
    // Beat and beat quarter count from 1; the tick counts from 0.
    result.beat = static_cast<int32_t>(rest / perBeat) + 1;
    result.beatQuarter = static_cast<int32_t>(restOfBeat / perBeatQuarter) + 1;
    result.tick = static_cast<int32_t>((restOfBeat % perBeatQuarter) / perTick);
    return result;
}

double TRTimeTrack::getTimeForBarBeatTick(int32_t bar, int32_t beat, int32_t beatQuarter, int32_t tick)
{
    // Guards the subtraction against passing below the int range.
    TRBarTimeDefinition* definition = getBarDefinitionForBarIndex(bar > INT32_MIN ? bar - 1 : bar);
    const double barIndex = bar > 0 ? bar - 1.0 : bar;
    const double beatIndex = beat > 0 ? beat - 1.0 : beat;
    const double quarterIndex = beatQuarter > 0 ? beatQuarter - 1.0 : beatQuarter;
    // Summed in double, so large bar or tick counts do not overflow before the conversion.
    const double quanta = (barIndex - definition->getStartBar()) * definition->getQuantaPerBar()
        + beatIndex * definition->getQuantaPerBeat() + quarterIndex * definition->getQuantaPerBeatQuarter()
        + static_cast<double>(tick) * definition->getQuantaPerTick() + definition->getStartQuanta();
    return definition->getTimeForQuarters(quanta * kQuartersPerQuantum);
}

TRBarTimeDefinition* TRTimeTrack::_definitionForBarStart(int32_t quanta)
{
    if (quanta <= 0)
        return _definitionAt(0);
    _updatePlaces();
    return _definitionAt(_index->findLastNotAfter(TRTimeTrackIndex::Key::quanta, quanta));
}

namespace {

double moveToBarStart(TRBarTimeDefinition* definition, int32_t* quanta, int64_t bars)
{
    const int64_t perBar = wholeQuanta(definition->getQuantaPerBar());
    *quanta = TRSaturatingTrunc(static_cast<double>(definition->getStartQuanta() + bars * perBar));
    return definition->getExternalTime() + static_cast<double>(bars * perBar) * definition->getSecondsPerQuantum();
}

} // namespace

double TRTimeTrack::getBarStartForQuanta(int32_t* quanta)
{
    TRBarTimeDefinition* definition = _definitionForBarStart(*quanta);
    const int64_t offset = static_cast<int64_t>(*quanta) - definition->getStartQuanta();
    const int64_t perBar = wholeQuanta(definition->getQuantaPerBar());
    // A negative offset that falls inside a bar rounds to the earlier bar: with 4 quanta a bar, -5
    // gives -8 and 5 gives 4; an exact bar start stays where it is.
    int64_t bars = std::llabs(offset) / perBar;
    if (offset < 0 && std::llabs(offset) % perBar != 0)
        ++bars;
    return moveToBarStart(definition, quanta, offset < 0 ? -bars : bars);
}

double TRTimeTrack::getNextBarStartForQuanta(int32_t* quanta)
{
    TRBarTimeDefinition* definition = _definitionForBarStart(*quanta);
    const int64_t offset = static_cast<int64_t>(*quanta) - definition->getStartQuanta();
    const int64_t perBar = wholeQuanta(definition->getQuantaPerBar());
    int64_t bars = std::llabs(offset) / perBar;
    // A positive offset inside a bar rounds to the later bar, while a negative one rounds toward
    // the start: with 4 quanta a bar, 5 gives 8 and -5 gives -4.
    if (offset > 0 && offset % perBar != 0)
        ++bars;
    return moveToBarStart(definition, quanta, offset < 0 ? -bars : bars);
}
