/*
 * Turns incoming clock messages into requests on the shared time manager and keeps an estimate of
 * where the clock stands. receivePacket runs each message through a switch: song position and
 * start set the beat of tick 0, start and continue call _restart to clear the timing state, and
 * clock ticks are counted and handed to _countTicks in one batch per packet. _countTicks updates
 * the smoothed interval and latest tick time in _written and publishes them through _position.
 * beatAtTime reads that on the audio thread, projects it to any system time and folds it back into
 * the manager's cycle when one applies.
 */
#include "QFAudio/MIDI/QFMidiClockReceiver.h"

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/MIDI/QFMidiEventPacket.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <cmath>

namespace {

// 24 ticks per beat, so each tick adds 1/24 beat to the position.
constexpr double kBeatsPerTick = 1.0 / 24.0;
// At 0.025 s per tick a beat lasts 0.6 s, so the estimate begins at 100 beats per minute.
constexpr double kStartInterval = 0.025;     // seconds per tick assumed until ticks tell otherwise
constexpr double kDoubleTickWindow = 0.002;  // a second tick this close to the first is the same tick
// Room for 14400 stamps, 600 beats at 24 ticks per beat, reserved when history is turned on.
constexpr int32_t kHistoryRoom = 14400;
constexpr int32_t kIntervalCount = 5;
// Size of the ring of arrival times that smooths the latest tick's time.
constexpr int32_t kTickTimeCount = 9;

void enqueuePlayRangeFromBeat(double beat)
{
    QFAudioTimeStamp* start = QFNew<QFAudioTimeStamp>();
    start->setBeat(beat);
    QFAudioTimeManager::getDefaultManager()->enqueuePlayRangeRequest(start, nullptr);
    start->release();
}

// Returns a new stamp that the caller owns and releases.
QFAudioTimeStamp* newTickStamp(double systemTime, double beat)
{
    QFAudioTimeStamp* stamp = QFNew<QFAudioTimeStamp>();
    stamp->setSystemTime(systemTime);
    stamp->setBeat(beat);
    return stamp;
}

} // namespace

QFClassDescription* QFMidiClockReceiver::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMidiClockReceiver", "QFMidiComponent", &QFMakeBare<QFMidiClockReceiver> };
    static QFClassSlot slot;
    return slot.describe<QFMidiComponent>(kRecord, this);
}

void QFMidiClockReceiver::releaseObjects()
{
    QFRelease(_history);
    QFMidiComponent::releaseObjects();
}

void QFMidiClockReceiver::setKeepsHistory(bool keeps)
{
    if (keeps && !_history) {
        _history = QFNew<QFList>();
        _history->ensureCapacity(kHistoryRoom);
    } else if (!keeps) {
        QFRelease(_history);
    }
    _keepsHistory.store(keeps, std::memory_order_release);
}

QFList* QFMidiClockReceiver::getHistory()
{
    return _history;
}

void QFMidiClockReceiver::receivePacket(QFMidiEventPacket* packet)
{
    QFAssertOr(packet, return);
    QFList* events = packet->getEvents();
    const double time = packet->getTime();
    int32_t counted = 0;
    // Every message shares the packet's time, so several ticks in one packet count as arriving
    // together.
    for (int32_t i = 0; events && i < events->getCount(); i++) {
        auto* event = dynamic_cast<QFMidiEvent*>(events->getObjectAtIndex(i));
        if (!event)
            continue;
        switch (event->getStatus()) {
        case QFMidiSongPosition: {
            const double beat = event->getSongPosition();
            _written.songPosition = beat;
            // Tick -1 makes the next counted tick become tick 0 at the new beat, and the higher
            // restarts makes beatAtTime drop its cycle offset.
            _written.tickCount = -1;
            _written.restarts++;
            _position.store(_written);
            QFAudioTimeManager* manager = QFAudioTimeManager::getDefaultManager();
            // A playing manager is stopped first; the clock's next continue starts it again
            // through _restart.
            if (manager->isPlaying())
                manager->enqueueStopRequest();
            enqueuePlayRangeFromBeat(beat);
            break;
        }
        case QFMidiStart:
            // Start rewinds to beat 0 before _restart, while continue keeps the song position
            // where stop or song position left it.
            _written.songPosition = 0.0;
            _position.store(_written);
            enqueuePlayRangeFromBeat(0.0);
            _restart(time);
            break;
        case QFMidiContinue:
            _restart(time);
            break;
        case QFMidiStop:
            QFAudioTimeManager::getDefaultManager()->enqueueStopRequest();
            // Ticks 0 through tickCount were counted, so the next tick's beat becomes the new
            // tick-0 beat: after tick 47, 48 ticks add 2 beats. With no tick since the restart
            // (tickCount -1) nothing is added.
            _written.songPosition += (_written.tickCount + 1) * kBeatsPerTick;
            _written.tickCount = -1;
            _position.store(_written);
            break;
        case QFMidiClock:
            // The sum is 0 exactly when tick 0 is the only tick taken since the restart, in this
            // packet or an earlier one. A further tick within 2 ms of the last clock, as one later
            // in the same packet always is, is not counted.
            if (_written.tickCount + counted == 0 && time - _lastClockTime < kDoubleTickWindow) {
                // Two ticks at once at the start: the second only moves the position on.
                _written.songPosition += kBeatsPerTick;
                _position.store(_written);
            } else {
                counted++;
            }
            _lastClockTime = time;
            break;
        default:
            break;
        }
    }
    // The batch goes out after the switch, so a start or continue earlier in the same packet has
    // already reset the count.
    if (counted > 0)
        _countTicks(counted, time);
}

// Start or continue: the ticks count from here, at the assumed rate.
void QFMidiClockReceiver::_restart(double time)
{
    // Tick -1 with the latest tick time set to now makes beatAtTime expect tick 0 one assumed
    // interval, 25 ms, after the restart.
    _written.tickCount = -1;
    _written.tickInterval = kStartInterval;
    _written.latestTickTime = time;
    _written.restarts++;
    _lastClockTime = time;
    _previousPacketTime = time;
    _firstSmoothing = kStartInterval;
    _secondSmoothing = kStartInterval;
    // Zeroing the ring makes its sum the plain total of the arrivals until nine are in.
    std::fill(std::begin(_tickTimes), std::end(_tickTimes), 0.0);
    _tickTimeSum = 0.0;
    _position.store(_written);
    QFAudioTimeManager::getDefaultManager()->enqueueStartRequest(QFAudioTimePlaySynchronous);
}

void QFMidiClockReceiver::_countTicks(int32_t count, double time)
{
    int32_t tick = _written.tickCount;
    double estimate = _written.tickInterval;
    // Every tick of the batch gets the packet's arrival time and an equal share of the time since
    // the previous batch: three ticks 0.06 s after it give 0.02 s each. The first batch after a
    // restart measures from the restart itself.
    const double perTick = (time - _previousPacketTime) / count;
    _previousPacketTime = time;
    for (int32_t n = 0; n < count; n++) {
        tick++;
        // Recorded before the ring takes this tick, so _recordTick still finds the nine arrivals
        // before it.
        _recordTick(tick, time);
        // Swapping the slot's old time for the new one keeps _tickTimeSum equal to the ring's
        // total.
        _tickTimeSum += time - _tickTimes[tick % kTickTimeCount];
        _tickIntervals[tick % kIntervalCount] = perTick;
        _tickTimes[tick % kTickTimeCount] = time;
        // From tick 5 on, tick 0's slot, whose interval ran from the restart, has been
        // overwritten, so the median uses only tick-to-tick intervals; earlier ticks take the raw
        // share.
        if (tick >= kIntervalCount) {
            double sorted[kIntervalCount];
            std::copy(std::begin(_tickIntervals), std::end(_tickIntervals), sorted);
            std::sort(std::begin(sorted), std::end(sorted));
            const double median = sorted[kIntervalCount / 2];
            // Both stages start at the first median; after that each moves a fifth of the way
            // toward its input: a median of 0.02 with a first stage at 0.025 gives 0.024.
            if (tick == kIntervalCount) {
                _firstSmoothing = median;
                _secondSmoothing = median;
            } else {
                _firstSmoothing = 0.8 * _firstSmoothing + 0.2 * median;
                _secondSmoothing = 0.8 * _secondSmoothing + 0.2 * _firstSmoothing;
            }
            estimate = _secondSmoothing;
        } else {
            estimate = perTick;
        }
    }
    // Nine evenly spaced ticks average to the middle one, four intervals before the latest.
    _written.latestTickTime = tick >= kTickTimeCount ? _tickTimeSum / kTickTimeCount + 4.0 * estimate : time;
    _written.tickCount = tick;
    _written.tickInterval = estimate;
    _position.store(_written);
}

// With history on and the shared manager playing: tick 0 starts the record afresh; a record
// that begins later gets the earlier ticks first, from the arrival ring where it still has them.
void QFMidiClockReceiver::_recordTick(int32_t tick, double time)
{
    // Nothing is recorded while history is off or the shared manager is stopped.
    if (!_history || !QFAudioTimeManager::getDefaultManager()->isPlaying())
        return;
    if (tick == 0) {
        _history->removeAllObjects();
    } else if (_history->getCount() == 0) {
        // Oldest first, so that a long run of ticks costs one pass: the ring holds the nine
        // most recent arrivals, and each tick before them lies one interval before the next.
        const int32_t firstInRing = std::max(0, tick - kTickTimeCount);
        const double oldestInRing = _tickTimes[firstInRing % kTickTimeCount];
        for (int32_t previous = 0; previous < tick; previous++) {
            const double earlier = previous >= firstInRing
                ? _tickTimes[previous % kTickTimeCount]
                : oldestInRing - (firstInRing - previous) * _written.tickInterval;
            // A tick's beat counts from tick 0: tick 36 over a song position of 4 is beat 5.5.
            QFAudioTimeStamp* stamp = newTickStamp(earlier, previous * kBeatsPerTick + _written.songPosition);
            _history->addObject(stamp);
            stamp->release();
        }
    }
    QFAudioTimeStamp* stamp = newTickStamp(time, tick * kBeatsPerTick + _written.songPosition);
    _history->addObject(stamp);
    stamp->release();
}

double QFMidiClockReceiver::beatAtTime(double systemTime)
{
    const Position position = _position.load();
    const int32_t tick = position.tickCount;
    // Until tick 1 the only interval is measured from the restart rather than between ticks, so
    // the assumed 25 ms is used instead.
    const double interval = tick > 0 && position.tickInterval > 0.0 ? position.tickInterval : kStartInterval;
    const double fraction = (systemTime - position.latestTickTime) / interval;
    // With tick-0 beat 4, tick 48, 0.02 s per tick and a system time 0.01 s after the latest tick,
    // the fraction 0.5 gives 48.5 / 24 + 4, about 6.02 beats.
    const double beat = (fraction + tick) * kBeatsPerTick + position.songPosition;

    double offset = _cycleOffset.load(std::memory_order_relaxed);
    // A restart since the offset was stored drops it, so the beat after a start or locate comes
    // back unlooped.
    if (_cycleOffsetRestart.load(std::memory_order_relaxed) != position.restarts) {
        offset = 0.0;
        _cycleOffsetRestart.store(position.restarts, std::memory_order_relaxed);
    }
    QFAudioTimeManager* manager = QFAudioTimeManager::getDefaultManager();
    // No folding while a play-range end is set or history is kept.
    if (manager->isCycleEnabled() && !manager->getPlayRangeEnd() && !_keepsHistory.load(std::memory_order_acquire)) {
        QFAudioTimeStamp* start = manager->getCycleStart();
        QFAudioTimeStamp* end = manager->getCycleEnd();
        for (QFAudioTimeStamp* stamp : { start, end }) {
            // Cycle bounds given only in song time get their beat worked out and written back to
            // the manager's stamp.
            if (stamp && !stamp->hasBeat() && stamp->hasSongTime())
                stamp->setBeat(manager->beatForSongTime(stamp->getSongTime()));
        }
        if (start && end && start->hasBeat() && end->hasBeat()) {
            const double length = end->getBeat() - start->getBeat();
            const double cycleEnd = end->getBeat();
            // Cycles of one tick or less are not folded, and a beat exactly at the cycle end
            // stays.
            if (length > kBeatsPerTick && cycleEnd < beat + offset) {
                // As many whole cycles back as it takes to stand at or before the cycle end.
                // Rounding may leave it a hair past the end; beats too large for the length to
                // register get no further steps, so the audio thread never spins here.
                offset -= std::ceil((beat + offset - cycleEnd) / length) * length;
                for (int32_t step = 0; step < 2 && cycleEnd < beat + offset; step++)
                    offset -= length;
            }
        }
    }
    // Stored on each call, so later answers keep the folds already made until the next restart.
    _cycleOffset.store(offset, std::memory_order_relaxed);
    return beat + offset;
}
