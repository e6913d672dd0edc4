/*
 * Describes one stretch of a time track that has a fixed time signature and tempo and starts at
 * its external time, with optional per-sixteenth beat times. It converts between seconds,
 * quarters, quanta, beats and bars within that stretch. The private setters each register an undo
 * under their selector name, which kMethods maps back for invocation, then invalidate caches and
 * notify observers; the public edits are built from these setters. Values derived from signature
 * and tempo are cached behind kSignatureCache. The definition's place in the track's list is
 * cached behind kPlaceCache plus the track's map generation, and _getPlace refreshes it through
 * the track's _updatePlaces. Where individual beats exist, they replace the uniform grid over the
 * span they cover.
 */
#include "Common/Model/Time/TRBarTimeDefinition.h"

#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The setters register their undo under these selector names; invokeSelectorWithArguments and
// respondsToSelector look a name up here before deferring to QFModelObject.
constexpr QFMethodRow<TRBarTimeDefinition> kMethods[] {
    QF_METHOD(TRBarTimeDefinition, _setTimeTrack),
    QF_METHOD(TRBarTimeDefinition, _setSignatureNum),
    QF_METHOD(TRBarTimeDefinition, _setSignatureDenom),
    QF_METHOD(TRBarTimeDefinition, _setTriplets),
    QF_METHOD(TRBarTimeDefinition, _setTempo),
    QF_METHOD(TRBarTimeDefinition, _setExternalTime),
    QF_METHOD(TRBarTimeDefinition, _setExternalTimeAnchor),
    QF_METHOD(TRBarTimeDefinition, _setPrevExternalTime),
    QF_METHOD(TRBarTimeDefinition, _setPrevExternalTimeAnchor),
    QF_METHOD(TRBarTimeDefinition, _setIsNewDefinitionSequenceStart),
    QF_METHOD(TRBarTimeDefinition, _setIndividualBeats),
};

// Sixteenths per whole note: the individual beats hold one entry per sixteenth.
constexpr int32_t kSixteenthsPerWhole = 16;

} // namespace

// Truncates toward zero but saturates instead of overflowing: NaN gives 0, 2.9 gives 2, −2.9 gives
// −2, and 3e9 gives INT32_MAX.
int32_t TRSaturatingTrunc(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

QFModelObjectChangeKind* TRBarTimeDefinition::getBarTimeDefinitionDidChangeKind()
{
    // Created once, on the first call, and shared by every definition.
    static QFModelObjectChangeKind* const kind
        = QFModelObjectChangeKind::createWithName(QFSTR("barTimeDefinitionDidChangeKind"));
    return kind;
}

QFClassDescription* TRBarTimeDefinition::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRBarTimeDefinition", "QFModelObject", &QFMakeBare<TRBarTimeDefinition> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void TRBarTimeDefinition::initObject()
{
    QFModelObject::initObject();
    // With no cache bit set, the first getter computes both the signature values and the place.
    _validCaches = 0;
}

void TRBarTimeDefinition::releaseObjects()
{
    // Both lists are owned here and are released before the base class releases its own objects.
    QFRelease(_beatGroupList);
    QFRelease(_individualBeats);
    QFModelObject::releaseObjects();
}

intptr_t TRBarTimeDefinition::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<TRBarTimeDefinition>* row = QFFindMethod<TRBarTimeDefinition>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool TRBarTimeDefinition::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRBarTimeDefinition>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool TRBarTimeDefinition::hasSuperobject()
{
    return true;
}

QFModelObject* TRBarTimeDefinition::getSuperobject()
{
    // Null while the definition belongs to no track, although hasSuperobject still reports true.
    return _timeTrack;
}

void TRBarTimeDefinition::forgetTimeTrack(TRTimeTrack* timeTrack)
{
    // A call naming another track leaves the link alone.
    if (_timeTrack == timeTrack) {
        _timeTrack = nullptr;
        invalidateCaches();
    }
}

// Private setters

void TRBarTimeDefinition::_notifyDidChange()
{
    // Caches are cleared before the notification so that observers read fresh values.
    invalidateCaches();
    notifyAboutChange(getBarTimeDefinitionDidChangeKind());
}

void TRBarTimeDefinition::_setTimeTrack(TRTimeTrack* timeTrack)
{
    // Undo records the previous track. The old track's caches are cleared before the link moves,
    // so its places are found again without this definition.
    registerUndoWithSelector("_setTimeTrack", "v@", static_cast<QFObject*>(_timeTrack));
    if (_timeTrack)
        _timeTrack->invalidateAllCaches();
    _timeTrack = timeTrack;
    _notifyDidChange();
}

void TRBarTimeDefinition::_setSignatureNum(int32_t numerator)
{
    // A refused value changes nothing and registers no undo, because each setter checks its value
    // before registering.
    QFAssertOr(numerator >= 1, return);
    registerUndoWithSelector("_setSignatureNum", "vi", _numerator);
    _numerator = numerator;
    _notifyDidChange();
}

void TRBarTimeDefinition::_setSignatureDenom(int32_t denominator)
{
    registerUndoWithSelector("_setSignatureDenom", "vi", _denominator);
    int32_t exponent = 0;
    // Rounds to the nearest power of two: 6 gives log2 ≈ 2.585, exponent 3 and denominator 8; 3
    // gives 4; zero or a negative value gives 1.
    if (denominator >= 1)
        exponent = std::max(0, static_cast<int32_t>(std::log2(static_cast<double>(denominator)) + 0.5));
    // 2^30 is the largest power of two an int holds.
    _denominator = 1 << std::min(exponent, 30);
    _notifyDidChange();
}

void TRBarTimeDefinition::_setTriplets(bool triplets)
{
    registerUndoWithSelector("_setTriplets", "vc", _triplets);
    _triplets = triplets;
    _notifyDidChange();
}

void TRBarTimeDefinition::_setTempo(double tempo)
{
    QFAssertOr(std::isfinite(tempo) && tempo > 0.0, return);
    registerUndoWithSelector("_setTempo", "vd", _tempo);
    _tempo = tempo;
    _notifyDidChange();
}

void TRBarTimeDefinition::_setExternalTime(double time)
{
    QFAssertOr(std::isfinite(time), return);
    registerUndoWithSelector("_setExternalTime", "vd", _externalTime);
    _externalTime = time;
    _notifyDidChange();
}

void TRBarTimeDefinition::_setExternalTimeAnchor(double time)
{
    QFAssertOr(std::isfinite(time), return);
    registerUndoWithSelector("_setExternalTimeAnchor", "vd", _externalTimeAnchor);
    _externalTimeAnchor = time;
    _notifyDidChange();
}

void TRBarTimeDefinition::_setPrevExternalTime(double time)
{
    QFAssertOr(std::isfinite(time), return);
    registerUndoWithSelector("_setPrevExternalTime", "vd", _prevExternalTime);
    _prevExternalTime = time;
    _notifyDidChange();
}

void TRBarTimeDefinition::_setPrevExternalTimeAnchor(double time)
{
    QFAssertOr(std::isfinite(time), return);
    registerUndoWithSelector("_setPrevExternalTimeAnchor", "vd", _prevExternalTimeAnchor);
    _prevExternalTimeAnchor = time;
    _notifyDidChange();
}

void TRBarTimeDefinition::_setIsNewDefinitionSequenceStart(bool flag)
{
    registerUndoWithSelector("_setIsNewDefinitionSequenceStart", "vc", _isNewDefinitionSequenceStart);
    _isNewDefinitionSequenceStart = flag;
    _notifyDidChange();
}

void TRBarTimeDefinition::_setIndividualBeats(QFStorage* beats)
{
    QFAssertOr(areValidIndividualBeats(beats), return);
    registerUndoWithSelector("_setIndividualBeats", "v@", static_cast<QFObject*>(_individualBeats));
    // Setting the same storage again skips the assignment but still notifies observers.
    if (beats != _individualBeats)
        QFAssign(_individualBeats, beats);
    _notifyDidChange();
}

// Individual beats

bool TRBarTimeDefinition::areValidIndividualBeats(QFStorage* beats)
{
    // Null or empty storage is valid and means no individual beats; otherwise every element must
    // be a finite double.
    if (!beats || beats->getCount() == 0)
        return true;
    if (beats->getElementSize() != static_cast<int32_t>(sizeof(double)))
        return false;
    const auto* values = static_cast<const double*>(beats->getBytes());
    return std::all_of(values, values + beats->getCount(), [](double value) { return std::isfinite(value); });
}

const double* TRBarTimeDefinition::_beats() const
{
    return _individualBeats ? static_cast<const double*>(_individualBeats->getBytes()) : nullptr;
}

int32_t TRBarTimeDefinition::_beatCount() const
{
    return _individualBeats ? _individualBeats->getCount() : 0;
}

bool TRBarTimeDefinition::hasIndividualBeats() const
{
    // At least two entries are needed, because every conversion interpolates between neighbouring
    // entries.
    return _beatCount() >= 2;
}

int32_t TRBarTimeDefinition::_individualBeatIndexFor(double d)
{
    const double* beats = _beats();
    // Starting at count − 2 guarantees that the returned n has an entry n + 1. With entries {0,
    // 0.5, 1.0} and d = 0.7 it returns 1; a d before the first entry gives −1.
    for (int32_t n = _beatCount() - 2; n >= 0; --n) {
        if (beats[n] <= d)
            return n;
    }
    return -1;
}

// Neighbours and caches

void TRBarTimeDefinition::invalidateCaches()
{
    _validCaches = 0;
    // Later definitions start where this one's bars end: every place is found again.
    if (_timeTrack)
        _timeTrack->invalidateAllCaches();
}

QFList* TRBarTimeDefinition::_trackDefinitions()
{
    return _timeTrack ? _timeTrack->getBarPositions() : nullptr;
}

bool TRBarTimeDefinition::_hasValidPlace() const
{
    // A place is current only while its generation matches the track's map generation; a
    // definition without a track keeps whatever it cached.
    return (_validCaches & kPlaceCache) && (!_timeTrack || _placeGeneration == _timeTrack->_mapGeneration);
}

void TRBarTimeDefinition::_takePlace(const Place& place, uint64_t generation)
{
    _place = place;
    _placeGeneration = generation;
    _validCaches |= kPlaceCache;
}

const TRBarTimeDefinition::Place& TRBarTimeDefinition::_getPlace()
{
    if (_hasValidPlace())
        return _place;
    if (_timeTrack) {
        // If the track's recomputation leaves this definition without a current place, it is
        // treated below as standing alone.
        _timeTrack->_updatePlaces();
        if (_hasValidPlace())
            return _place;
    }
    // Not in a track's list: a definition of its own.
    Place lone;
    QFList* list = _trackDefinitions();
    lone.isOnlyDefinition = !list || list->getCount() == 1;
    // The fallback is stamped with the current generation, so it is not rebuilt until the map
    // changes.
    _takePlace(lone, _timeTrack ? _timeTrack->_mapGeneration : 0);
    return _place;
}

TRBarTimeDefinition* TRBarTimeDefinition::_neighbourAt(int32_t offset)
{
    QFList* list = _trackDefinitions();
    if (!list)
        return nullptr;
    // A list changed behind the track's back moves definitions away from the places found:
    // they are found again, so that a walk along the map never comes back to where it was.
    if (_getPlace().index >= 0
        && (_place.index >= list->getCount() || list->getObjectAtIndex(_place.index) != this)) {
        _timeTrack->invalidateAllCaches();
        _getPlace();
    }
    // Offsets run in list order, with −1 for the previous definition and +1 for the next; an
    // unplaced definition or an index out of range gives null.
    const int32_t index = _place.index + offset;
    if (_place.index < 0 || index < 0 || index >= list->getCount())
        return nullptr;
    return static_cast<TRBarTimeDefinition*>(list->getObjectAtIndex(index));
}

TRBarTimeDefinition* TRBarTimeDefinition::getNextDefinition()
{
    return _neighbourAt(1);
}

TRBarTimeDefinition* TRBarTimeDefinition::getPreviousDefinition()
{
    return _neighbourAt(-1);
}

bool TRBarTimeDefinition::isLastDefinition()
{
    return !hasNextDefinition();
}

void TRBarTimeDefinition::_updateCachedValues()
{
    // Tempo counts quarters per minute: at 120 BPM with denominator 8, a beat lasts 60/120/8·4 =
    // 0.25 s and a 6/8 bar lasts 1.5 s.
    const int32_t q = kQuantaPerWhole / _denominator;
    _quantaPerBeat = q;
    _secondsPerBeat = 60.0 / _tempo / _denominator * 4.0;
    _secondsPerBar = _secondsPerBeat * _numerator;
    QFRelease(_beatGroupList);
    // The beat-group list holds three beats when the numerator is a multiple of 3 and a single
    // beat when triplets are on; there is no list when neither applies.
    if (_numerator % 3 == 0 || _triplets) {
        _beatGroupList = QFNew<QFList>();
        if (_numerator % 3 == 0)
            _beatGroupList->addObject(QFNumber::createWithInt(3 * q));
        if (_triplets)
            _beatGroupList->addObject(QFNumber::createWithInt(q));
    }
    // Compound meters such as 6/8 or 9/8 group their beats in threes, while 3/4 keeps single
    // beats.
    _beatGroupQuanta = (_numerator % 3 == 0 && _numerator != 3) ? 3 * q : q;
    _validCaches |= kSignatureCache;
}

double TRBarTimeDefinition::getSecondsPerBeat()
{
    // Each signature getter recomputes lazily once its cache bit has been cleared.
    if (!(_validCaches & kSignatureCache))
        _updateCachedValues();
    return _secondsPerBeat;
}

double TRBarTimeDefinition::getSecondsPerBar()
{
    if (!(_validCaches & kSignatureCache))
        _updateCachedValues();
    return _secondsPerBar;
}

int32_t TRBarTimeDefinition::getBeatGroupQuanta()
{
    if (!(_validCaches & kSignatureCache))
        _updateCachedValues();
    return _beatGroupQuanta;
}

bool TRBarTimeDefinition::isBeatGroupSize(int32_t quanta)
{
    if (!(_validCaches & kSignatureCache))
        _updateCachedValues();
    if (!_beatGroupList)
        return false;
    for (int32_t i = 0; i < _beatGroupList->getCount(); ++i) {
        if (static_cast<QFNumber*>(_beatGroupList->getObjectAtIndex(i))->getIntValue() == quanta)
            return true;
    }
    return false;
}

int32_t TRBarTimeDefinition::getQuantaPerBeat()
{
    if (!(_validCaches & kSignatureCache))
        _updateCachedValues();
    return _quantaPerBeat;
}

int32_t TRBarTimeDefinition::getQuantaPerBar()
{
    // The product is formed in 64 bits and capped at INT32_MAX so that large numerators cannot
    // overflow.
    const int64_t perBar = static_cast<int64_t>(getQuantaPerBeat()) * _numerator;
    return static_cast<int32_t>(std::min<int64_t>(perBar, std::numeric_limits<int32_t>::max()));
}

int32_t TRBarTimeDefinition::getQuantaPerBeatQuarter()
{
    // A denominator of 16384 and more leaves less than 4 quanta per beat.
    return std::max(1, getQuantaPerBeat() / 4);
}

int32_t TRBarTimeDefinition::getQuantaPerTick()
{
    // At least one quantum per tick, even when a beat holds fewer than 96 quanta.
    return std::max(1, getQuantaPerBeat() / 96);
}

double TRBarTimeDefinition::getSecondsPerQuarter()
{
    // This reduces to 60 / tempo: a quarter note at 120 BPM lasts 0.5 s whatever the denominator.
    return getSecondsPerBeat() * 0.25 * _denominator;
}

double TRBarTimeDefinition::getQuartersPerSecond()
{
    return 1.0 / getSecondsPerQuarter();
}

double TRBarTimeDefinition::getQuartersPerBar()
{
    return getQuantaPerBar() * _quartersPerQuantum;
}

double TRBarTimeDefinition::getQuantaPerSecond()
{
    // Uses only the tempo, so it needs no signature cache.
    return _tempo * kQuantaPerQuarter / 60.0;
}

double TRBarTimeDefinition::getSecondsPerQuantum()
{
    return 1.0 / getQuantaPerSecond();
}

int32_t TRBarTimeDefinition::getIndividualBeatStride()
{
    // Individual-beat entries per beat: 4 for quarter-note beats, 2 for eighths and 1 for
    // sixteenths. Shorter denominators give 0, which callers treat as no stepping by beat.
    return _denominator > kSixteenthsPerWhole ? 0 : kSixteenthsPerWhole / _denominator;
}

bool TRBarTimeDefinition::isOnlyDefinition()
{
    // Every place getter goes through _getPlace, which refreshes the place after the map
    // generation changes.
    return _getPlace().isOnlyDefinition;
}

bool TRBarTimeDefinition::hasPreviousDefinition()
{
    return _getPlace().hasPreviousDefinition;
}

bool TRBarTimeDefinition::hasNextDefinition()
{
    return _getPlace().hasNextDefinition;
}

double TRBarTimeDefinition::getNextExternalTime()
{
    return _getPlace().nextExternalTime;
}

int32_t TRBarTimeDefinition::getBarCount()
{
    return _getPlace().barCount;
}

int32_t TRBarTimeDefinition::getStartQuanta()
{
    return _getPlace().startQuanta;
}

int32_t TRBarTimeDefinition::getStartBar()
{
    return _getPlace().startBar;
}

double TRBarTimeDefinition::getStartQuarters()
{
    return _getPlace().startQuarters;
}

double TRBarTimeDefinition::getNextStartQuarters()
{
    return _getPlace().nextStartQuarters;
}

// Conversions

int32_t TRBarTimeDefinition::getQuantaForTime(int32_t grid, double time)
{
    // A grid below 1 counts as 1.
    grid = std::max(grid, 1);
    const double d = time - _externalTime;
    const double sign = d < 0.0 ? -1.0 : 1.0;
    double raw;
    // Individual beats are used only in the first bar from the start; before the start or later,
    // the distance is converted at the nominal tempo.
    if (hasIndividualBeats() && d >= 0.0 && d < getSecondsPerBar())
        raw = (getQuartersForTime(time) - getStartQuarters()) * kQuantaPerQuarter;
    else
        raw = std::fabs(d) * getQuantaPerSecond();
    // Rounds to the nearest quantum and then to the nearest grid multiple, halves up, on the
    // magnitude so that negative distances round the same way. Grid 4 with raw 9.6 gives 10, then
    // (10 + 2) / 4 → 3 steps, which is 12 quanta.
    const double n = std::trunc(raw + 0.5);
    const double steps = std::trunc((n + static_cast<double>(grid / 2)) / grid);
    // The steps take the sign of the distance and are added to the start quanta, saturating at the
    // int32 range.
    return TRSaturatingTrunc(static_cast<double>(getStartQuanta()) + sign * steps * grid);
}

double TRBarTimeDefinition::getTimeForQuarters(double quarters)
{
    const double diff = quarters - getStartQuarters();
    // s counts sixteenths from the start, and between entries i and i + 1 the time is
    // interpolated: s = 2.5 gives beats[2] + 0.5·(beats[3] − beats[2]). Before the start or past
    // the last entry, the nominal rate applies.
    if (hasIndividualBeats() && diff > 0.0) {
        const double s = diff * 4.0;
        const int32_t count = _beatCount();
        if (s < count - 1) {
            const double* beats = _beats();
            const int32_t i = static_cast<int32_t>(s);
            return _externalTime + beats[i] + (s - i) * (beats[i + 1] - beats[i]);
        }
    }
    return _externalTime + diff * getSecondsPerQuarter();
}

double TRBarTimeDefinition::getQuartersForTime(double time)
{
    const double d = time - _externalTime;
    // The entries are spread evenly over the bar's quarters, so entry n plus the fraction toward n
    // + 1 maps to (n + fraction)/(count − 1) of the bar; a time before the first entry maps to the
    // start.
    if (hasIndividualBeats() && d > 0.0 && d < getSecondsPerBar()) {
        const int32_t n = _individualBeatIndexFor(d);
        if (n < 0)
            return getStartQuarters();
        const double* beats = _beats();
        const double fraction = (d - beats[n]) / (beats[n + 1] - beats[n]);
        return getStartQuarters() + getQuartersPerBar() * (n + fraction) / (_beatCount() - 1);
    }
    return getStartQuarters() + d * getQuartersPerSecond();
}

double TRBarTimeDefinition::getTempoAtTime(double time)
{
    const double d = time - _externalTime;
    if (!hasIndividualBeats() || d < 0.0 || d >= getSecondsPerBar())
        return _tempo;
    const int32_t n = _individualBeatIndexFor(d);
    if (n < 0)
        return _tempo;
    const double* beats = _beats();
    // Scales the tempo by the nominal entry spacing over the actual one. A 2 s bar with 17 entries
    // spaces them 0.125 s apart nominally, so an actual gap of 0.25 s halves the tempo.
    return _tempo * getSecondsPerBar() / ((_beatCount() - 1) * (beats[n + 1] - beats[n]));
}

double TRBarTimeDefinition::getSecondsPerQuarterAtTime(double time)
{
    const double d = time - _externalTime;
    if (!hasIndividualBeats() || d < 0.0 || d >= getSecondsPerBar())
        return getSecondsPerQuarter();
    const int32_t n = _individualBeatIndexFor(d);
    if (n < 0)
        return getSecondsPerQuarter();
    const double* beats = _beats();
    // The reciprocal of the tempo case: the same 0.25 s gap doubles the seconds per quarter.
    return getSecondsPerQuarter() * (_beatCount() - 1) * (beats[n + 1] - beats[n]) / getSecondsPerBar();
}

double TRBarTimeDefinition::getTimeOfBeat(int32_t beatIndex)
{
    const int32_t stride = getIndividualBeatStride();
    // Beat beatIndex is entry beatIndex·stride when that entry exists. The product is checked in
    // 64 bits, and negative indices or beats past the entries use the uniform grid.
    if (hasIndividualBeats() && stride > 0 && beatIndex >= 0
        && static_cast<int64_t>(beatIndex) * stride < _beatCount())
        return _externalTime + _beats()[beatIndex * stride];
    return _externalTime + beatIndex * getSecondsPerBeat();
}

TRBarAndBeat TRBarTimeDefinition::getBarAndBeatIndexForTime(double time)
{
    TRBarAndBeat result;
    // The 0.00001 s tolerance keeps a time that lies a rounding error before a bar line in the bar
    // starting there; the beat is then measured from that bar's start.
    result.bar = TRSaturatingTrunc((time + 0.00001 - _externalTime) / getSecondsPerBar());
    result.beat = TRSaturatingTrunc((time - _externalTime - result.bar * getSecondsPerBar()) / getSecondsPerBeat());
    return result;
}

TRBeatAtTime TRBarTimeDefinition::getBeatAtOrBeforeTime(double time)
{
    const double d = time - _externalTime;
    const double perBeat = getSecondsPerBeat();
    // Before the start, beats are counted backwards and wrap within the bar. With numerator 4, 0.5
    // s beats and d = −0.7, b = 1, the beat lies at start − 1.0 s, and its index is (4 − 2 % 4) %
    // 4 = 2. b is capped at 1e15 before the integer cast.
    if (d < 0.0) {
        const double b = std::trunc(-d / perBeat);
        const int64_t before = static_cast<int64_t>(std::min(b, 1e15)) + 1;
        return { _externalTime - (b + 1.0) * perBeat,
            static_cast<int32_t>((_numerator - before % _numerator) % _numerator) };
    }
    const int32_t stride = getIndividualBeatStride();
    const int32_t count = _beatCount();
    // Walks the entries one beat (stride) at a time, with c counting beats. The first entry later
    // than d ends the walk, and the previous one, e, is returned with index c − 2. A d past the
    // last stepped entry but before the last entry returns the bar end with beat 0.
    if (hasIndividualBeats() && stride > 0 && _beats()[count - 1] > d) {
        const double* beats = _beats();
        int32_t c = 1;
        double e = 0.0;
        for (int32_t i = stride; i < count; i += stride) {
            const double f = beats[i];
            ++c;
            if (d < f)
                return { _externalTime + e, c - 2 };
            e = f;
        }
        return { _externalTime + getSecondsPerBar(), 0 };
    }
    // On the uniform grid, k whole beats have passed since the start, and the index wraps by the
    // numerator.
    const double k = std::trunc(d / perBeat);
    return { _externalTime + k * perBeat, static_cast<int32_t>(static_cast<int64_t>(std::min(k, 1e15)) % _numerator) };
}

TRBeatAtTime TRBarTimeDefinition::getNearestBeat(double time)
{
    const double d = time - _externalTime;
    const double perBeat = getSecondsPerBeat();
    if (d < 0.0) {
        // Before the start, rounds to the nearest beat, with halves going further back: for 0.5 s
        // beats, d = −0.7 gives k = −1 and d = −0.75 gives k = −2. The index is k itself, negative
        // and not wrapped.
        const double k = -std::trunc((perBeat / 2.0 - d) / perBeat);
        return { _externalTime + k * perBeat, TRSaturatingTrunc(k) };
    }
    const int32_t stride = getIndividualBeatStride();
    const int32_t count = _beatCount();
    if (hasIndividualBeats() && stride > 0 && _beats()[count - 1] > d) {
        const double* beats = _beats();
        int32_t c = 1;
        double e = 0.0;
        for (int32_t i = stride; i < count; i += stride) {
            const double g = beats[i];
            ++c;
            // The later of the two entries around d wins only when it is strictly nearer; a tie
            // goes to the earlier one, e.
            if (d < g) {
                if (g - d < d - e)
                    return { _externalTime + g, c - 1 };
                return { _externalTime + e, c - 2 };
            }
            e = g;
        }
        // Past the last stepped entry the bar end is nearest, and it is reported as beat number
        // _numerator.
        return { _externalTime + getSecondsPerBar(), _numerator };
    }
    // Rounds to the nearest beat with halves going up; the index is the unwrapped beat count.
    const double k = std::trunc((d + perBeat / 2.0) / perBeat);
    return { _externalTime + k * perBeat, TRSaturatingTrunc(k) };
}

TRBarStartAtTime TRBarTimeDefinition::getBarStartAtOrBeforeTime(double time)
{
    const double d = time - _externalTime;
    const double perBar = getSecondsPerBar();
    // Floors d to whole bars: with 2 s bars, d = −0.5 gives k = −1, a bar at start − 2 s. The flag
    // is true only for the definition's own first bar.
    const double k = d >= 0.0 ? std::trunc(d / perBar) : -(1.0 + std::trunc(std::fabs(d) / perBar));
    return { _externalTime + k * perBar, k == 0.0 };
}

double TRBarTimeDefinition::getLongestBeatDuration()
{
    // The result is never shorter than the nominal beat. Each stepped entry's gap from the one
    // before it can raise it, and the first gap is measured from the start.
    double longest = getSecondsPerBeat();
    const int32_t stride = getIndividualBeatStride();
    if (hasIndividualBeats() && stride > 0) {
        const double* beats = _beats();
        double previous = 0.0;
        for (int32_t i = 0; i < _beatCount(); i += stride) {
            longest = std::max(longest, beats[i] - previous);
            previous = beats[i];
        }
    }
    return longest;
}

int32_t TRBarTimeDefinition::getSubquantaForQuanta(int32_t quanta)
{
    // Beat-group sizes split into three and other sizes into two. A result of 0, from quanta under
    // 2 or a group under 3, is logged and gives 1.
    const int32_t result = isBeatGroupSize(quanta) ? quanta / 3 : quanta / 2;
    if (result == 0) {
        QFLog("TRBarTimeDefinition::getSubquantaForQuanta QUANTA TOO SMALL!");
        return 1;
    }
    return result;
}

// Edits

void TRBarTimeDefinition::setSignatureTempoAndTime(int32_t denominator, double tempo, double time, int32_t numerator)
{
    // Checked before the first step, so a refused edit changes nothing.
    QFAssertOr(numerator >= 1 && std::isfinite(tempo) && std::isfinite(time), return);
    // Each step registers its own undo and notifies. The tempo is clamped into range rather than
    // refused, and triplets and individual beats keep their values.
    _setSignatureNum(numerator);
    _setSignatureDenom(denominator);
    _setTempo(std::clamp(tempo, kMinimumTempo, kMaximumTempo));
    _setExternalTime(time);
    _setExternalTimeAnchor(time);
    _setPrevExternalTime(time);
    _setPrevExternalTimeAnchor(time);
    invalidateCaches();
}

void TRBarTimeDefinition::takeValuesFromDefinition(TRBarTimeDefinition* source)
{
    _setSignatureNum(source->_numerator);
    _setSignatureDenom(source->_denominator);
    _setTriplets(source->_triplets);
    _setTempo(source->_tempo);
    _setExternalTime(source->_externalTime);
    _setExternalTimeAnchor(source->_externalTimeAnchor);
    // The previous times take the current times just copied, not the source's previous ones.
    _setPrevExternalTime(_externalTime);
    _setPrevExternalTimeAnchor(_externalTimeAnchor);
    // When the source has no individual beats, this definition keeps its own.
    if (source->_individualBeats) {
        QFStorage* copy = QFStorage::createWithStorage(source->_individualBeats);
        _setIndividualBeats(copy);
    }
    invalidateCaches();
}

void TRBarTimeDefinition::changeTempo(double tempo)
{
    QFAssertOr(std::isfinite(tempo), return);
    const double oldTempo = _tempo;
    const double newTempo = std::clamp(tempo, kMinimumTempo, kMaximumTempo);
    // A lone definition, or one outside a track, keeps its anchor in place: the anchor-to-start
    // distance scales by old/new tempo. With the anchor at 10 s, the start at 2 s and 100 → 200
    // BPM, the start moves to 6 s. Inside a longer map the start stays where it is.
    const bool keepsAnchor = !_timeTrack || isOnlyDefinition();
    const double start
        = keepsAnchor ? _externalTimeAnchor - (_externalTimeAnchor - _externalTime) * oldTempo / newTempo : _externalTime;
    // Far from its anchor a lone definition could move beyond the finite range.
    QFAssertOr(std::isfinite(start) && _individualBeatsScaleFinitely(oldTempo / newTempo), return);
    // The tempo is set first, because scaleIndividualBeats reads the new _tempo to form old/new.
    // The check above ran before any change, so a refused edit changes nothing.
    _setTempo(newTempo);
    if (keepsAnchor) {
        _setExternalTime(start);
        _setPrevExternalTime(_externalTime);
    }
    invalidateCaches();
    scaleIndividualBeats(oldTempo);
}

void TRBarTimeDefinition::moveBy(double seconds, bool withAnchor)
{
    // Both sums are checked before either is stored; the previous times then follow the moved
    // ones.
    QFAssertOr(std::isfinite(_externalTime + seconds) && (!withAnchor || std::isfinite(_externalTimeAnchor + seconds)),
        return);
    _setExternalTime(_externalTime + seconds);
    _setPrevExternalTime(_externalTime);
    if (withAnchor) {
        _setExternalTimeAnchor(_externalTimeAnchor + seconds);
        _setPrevExternalTimeAnchor(_externalTimeAnchor);
    }
}

void TRBarTimeDefinition::setStartTime(double time)
{
    QFAssertOr(std::isfinite(time), return);
    // All four times are set to the same value, as in setSignatureTempoAndTime.
    _setExternalTime(time);
    _setExternalTimeAnchor(time);
    _setPrevExternalTime(time);
    _setPrevExternalTimeAnchor(time);
}

bool TRBarTimeDefinition::fitTempoToNextDefinition(int32_t bars)
{
    if (!hasNextDefinition())
        return true;
    const double oldTempo = _tempo;
    const double span = getNextExternalTime() - _externalTime;
    // Uses the given bar count, or else the span rounded to whole bars, with at least 1, and
    // solves the bar length for the tempo. A span of 8 s holding 4 bars of 4/4 gives 240·4·4/(4·8)
    // = 120 BPM. Without a next definition, nothing changes and true is returned.
    double n = bars != 0 ? bars : std::trunc((span + getSecondsPerBar() / 2.0) / getSecondsPerBar());
    if (n < 1.0)
        n = 1.0;
    double tempo = 240.0 * n * _numerator / (_denominator * span);
    bool fits = true;
    // A span of no length or a negative one gives no usable tempo: the fastest is closest.
    if (!(tempo <= kMaximumTempo)) {
        tempo = kMaximumTempo;
        // false means the tempo was clamped and the bars do not end at the next definition.
        fits = false;
    } else if (tempo < kMinimumTempo) {
        tempo = kMinimumTempo;
        fits = false;
    }
    // Checked before any change, so a refusal returns false and leaves the tempo untouched.
    QFAssertOr(_individualBeatsScaleFinitely(oldTempo / tempo), return false);
    _setTempo(tempo);
    invalidateCaches();
    scaleIndividualBeats(oldTempo);
    return fits;
}

TRBarTimeDefinition* TRBarTimeDefinition::splitAtTime(double time)
{
    const double d = time - _externalTime;
    // Counts bar lines from the start and snaps to the next one only within half a beat of it. In
    // 4/4 at 120 BPM, d = 3.8 s gives (3.8 + 0.25)/2 → 2, a split at start + 4 s, while d = 3.7
    // gives 1, a split at start + 2 s.
    const double k = std::trunc((d + getSecondsPerBeat() / 2.0) / getSecondsPerBar());
    if (!(k >= 1.0))
        return nullptr;
    // There is no split at or before the first bar line, and none that would leave this definition
    // less than a bar before the next one.
    if (hasNextDefinition() && getBarCount() - k < 1.0)
        return nullptr;
    const double start = _externalTime + k * getSecondsPerBar();
    // A time that is not a finite number has no bar to split at.
    if (!std::isfinite(start))
        return nullptr;
    // This definition's anchor moves to its own start. The new definition copies every value and
    // then starts at the split bar line, with all four times set there; it is returned
    // autoreleased and is not added to any track here.
    _setExternalTimeAnchor(_externalTime);
    auto* split = QFAutorelease(QFNew<TRBarTimeDefinition>());
    split->takeValuesFromDefinition(this);
    split->setStartTime(start);
    return split;
}

void TRBarTimeDefinition::clearIndividualBeats()
{
    // Undo records the old storage under _setIndividualBeats, so undoing restores it.
    registerUndoWithSelector("_setIndividualBeats", "v@", static_cast<QFObject*>(_individualBeats));
    QFRelease(_individualBeats);
    _notifyDidChange();
}

bool TRBarTimeDefinition::_individualBeatsScaleFinitely(double factor) const
{
    const double* beats = _beats();
    // True when scaling by factor keeps every entry finite, and true when there are no entries.
    return std::all_of(beats, beats + _beatCount(), [factor](double beat) { return std::isfinite(beat * factor); });
}

void TRBarTimeDefinition::scaleIndividualBeats(double oldTempo)
{
    // Needs _tempo to hold the new value already, since the factor is old/new: 100 → 200 BPM
    // halves every entry. The scaled values go through _setIndividualBeats, which registers undo
    // and notifies.
    if (!hasIndividualBeats())
        return;
    QFStorage* copy = QFStorage::createWithStorage(_individualBeats);
    auto* beats = static_cast<double*>(copy->getBytes());
    const double factor = oldTempo / _tempo;
    for (int32_t i = 0; i < copy->getCount(); ++i)
        beats[i] *= factor;
    _setIndividualBeats(copy);
}
