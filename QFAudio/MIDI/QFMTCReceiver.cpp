/*
 * Turns incoming MIDI time code into transport requests and a song-time look-up. receivePacket
 * hands quarter frames to _receiveQuarterFrame, which keeps their arrival times in a ring of 17 to
 * smooth them and assembles the eight nibbles into _timeCode. Piece 7 completes a frame, and
 * _completeFrame publishes the frame's position together with the smoothed arrival of its piece 0;
 * songTimeAtTime extrapolates from that pair. While not following, the first complete frame after
 * a piece 0 sends a locate and the next one a synchronous start. While following, gaps, jumps and
 * full frames queue a single stop.
 */
#include "QFAudio/MIDI/QFMTCReceiver.h"

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/MIDI/QFMidiEventPacket.h"
#include "QFAudio/MIDI/QFMidiSystemExclusiveEvent.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeManagerDelegate.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Objects/QFException.h"

#include <cmath>

namespace {

// The mean of 17 evenly spaced arrivals lies 8 quarter frames before the newest, which the piece 0
// estimate relies on.
constexpr int32_t kArrivalCount = 17;
constexpr double kTimeOut = 0.1;      // seconds without quarter frames before the code counts as gone
constexpr double kGap = 0.2;          // a longer pause, or a jump this large, ends following
// Quarter-frame durations by rate type: 24, 25, 29.97 drop-frame and 30 frames per second.
constexpr double kQuarterFrameDurations[4] = { 1.0 / 96.0, 0.01, 1.0 / (29.97 * 4.0), 1.0 / 120.0 };

// Requests a play range that starts at the given song seconds, with no end stamp.
void enqueuePlayRangeFromSongTime(double seconds)
{
    QFAudioTimeStamp* start = QFNew<QFAudioTimeStamp>();
    start->setSongTime(seconds);
    QFAudioTimeManager::getDefaultManager()->enqueuePlayRangeRequest(start, nullptr);
    start->release();
}

} // namespace

QFClassDescription* QFMTCReceiver::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMTCReceiver", "QFMidiComponent", &QFMakeBare<QFMTCReceiver> };
    static QFClassSlot slot;
    return slot.describe<QFMidiComponent>(kRecord, this);
}

void QFMTCReceiver::setIgnoresHours(bool ignores)
{
    _ignoresHours.store(ignores, std::memory_order_release);
}

bool QFMTCReceiver::ignoresHours()
{
    return _ignoresHours.load(std::memory_order_acquire);
}

bool QFMTCReceiver::isFollowing()
{
    return _following.load(std::memory_order_acquire);
}

double QFMTCReceiver::_timeCodeOffset()
{
    QFAudioTimeManagerDelegate* delegate = QFAudioTimeManager::getDefaultManager()->getDelegate();
    return delegate ? delegate->getTimeCodeOffset() : 0.0;
}

void QFMTCReceiver::_queueStopOnce()
{
    if (!_stopRequested.exchange(true, std::memory_order_acq_rel))
        QFAudioTimeManager::getDefaultManager()->enqueueStopRequestFromAnyThread();
}

void QFMTCReceiver::receivePacket(QFMidiEventPacket* packet)
{
    QFAssertOr(packet, return);
    QFList* events = packet->getEvents();
    // Every event of a packet shares the packet's time, so quarter frames within one packet get
    // the same arrival.
    const double time = packet->getTime();
    for (int32_t i = 0; events && i < events->getCount(); i++) {
        auto* event = dynamic_cast<QFMidiEvent*>(events->getObjectAtIndex(i));
        if (!event)
            continue;
        if (event->getStatus() == QFMidiTimeCodeQuarterFrame) {
            _receiveQuarterFrame(event->getData1(), time);
        } else if (auto* exclusive = dynamic_cast<QFMidiSystemExclusiveEvent*>(event)) {
            // Only system exclusive messages that carry a full time-code frame are used; others
            // are dropped.
            if (exclusive->isTimeCodeFullFrame())
                _receiveFullFrame(exclusive->getTimeCodeFullFrame());
        }
    }
}

void QFMTCReceiver::_receiveQuarterFrame(uint8_t data, double time)
{
    const bool following = _following.load(std::memory_order_acquire);
    // A pause of more than kGap since the previous quarter frame, e.g. 5.00 then 5.25 s, queues a
    // stop while following and otherwise clears the flags so the next frames count as a fresh
    // start.
    if (time - _lastQuarterFrameTime.load(std::memory_order_relaxed) > kGap) {
        if (following) {
            _queueStopOnce();
        } else {
            _started.store(false, std::memory_order_relaxed);
            _stopRequested.store(false, std::memory_order_relaxed);
            _initialised.store(false, std::memory_order_relaxed);
        }
    }
    // Re-initialises only when not following, after such a reset, and more than kTimeOut after the
    // last stopFollowing.
    if (!following && !_initialised.load(std::memory_order_relaxed) && time - _lastStopTime.load(std::memory_order_acquire) > kTimeOut) {
        // A fresh start: pretend the earlier quarter frames came on time, so the average holds at once.
        _initialised.store(true, std::memory_order_relaxed);
        _pieceZeroSeen = false;
        _positionSent = false;
        _quarterFrameCount = 0;
        _arrivalSum = 0.0;
        for (int32_t i = 0; i < kArrivalCount; i++) {
            // With the 25 fps duration of 0.01 s and time 10.0, the slots hold 9.83 to 9.99, mean
            // 9.91; after the newest replaces slot 0 below, the mean is 9.92, and piece 0 then
            // yields 9.92 + 0.08 = 10.0.
            _arrivals[i] = time - (kArrivalCount - i) * _quarterFrameDuration;
            _arrivalSum += _arrivals[i];
        }
    }
    // Replaces the oldest arrival and adjusts the running sum by the difference instead of adding
    // all 17 again.
    double& slot = _arrivals[_quarterFrameCount % kArrivalCount];
    _arrivalSum += time - slot;
    slot = time;
    _lastQuarterFrameTime.store(time, std::memory_order_relaxed);
    // Wraps at a multiple of 17, so the slot index keeps cycling in order across the wrap.
    _quarterFrameCount = (_quarterFrameCount + 1) % (kArrivalCount * 1024);

    // Each quarter frame carries its piece number in the high nibble and its value in the low
    // nibble.
    const int32_t piece = data >> 4;
    const int16_t nibble = data & 0x0F;
    switch (piece) {
    case 0:
        // Each piece replaces only its own bits of the field, so a field is whole only after both
        // of its pieces have arrived.
        _timeCode.frames = static_cast<int16_t>((_timeCode.frames & 0x10) | nibble);
        // The smoothed arrival of this piece: the mean of the ring lies eight quarter frames back.
        _frameTime = _arrivalSum / kArrivalCount + 8.0 * _quarterFrameDuration;
        _pieceZeroSeen = true;
        break;
    case 1:
        _timeCode.frames = static_cast<int16_t>((_timeCode.frames & 0x0F) | ((nibble & 0x1) << 4));
        break;
    case 2:
        _timeCode.seconds = static_cast<int16_t>((_timeCode.seconds & 0x30) | nibble);
        break;
    case 3:
        _timeCode.seconds = static_cast<int16_t>((_timeCode.seconds & 0x0F) | ((nibble & 0x3) << 4));
        break;
    case 4:
        _timeCode.minutes = static_cast<int16_t>((_timeCode.minutes & 0x30) | nibble);
        break;
    case 5:
        _timeCode.minutes = static_cast<int16_t>((_timeCode.minutes & 0x0F) | ((nibble & 0x3) << 4));
        break;
    case 6:
        _timeCode.hours = static_cast<int16_t>((_timeCode.hours & 0x10) | nibble);
        break;
    case 7: {
        _timeCode.hours = static_cast<int16_t>((_timeCode.hours & 0x0F) | ((nibble & 0x1) << 4));
        // Piece 7 carries the hours' top bit in bit 0 and the rate type in bits 1 and 2, used as
        // the index into kQuarterFrameDurations.
        const int32_t type = (nibble >> 1) & 0x3;
        _timeCode.type = type;
        // The new duration applies from the next piece 0 estimate and the next fresh start on.
        _quarterFrameDuration = kQuarterFrameDurations[type];
        _completeFrame();
        break;
    }
    default:
        break;
    }
}

// After piece 7: the position of the frame; the first one is sent as a locate, the second starts.
void QFMTCReceiver::_completeFrame()
{
    // A copy, so ignoring hours leaves the assembled hour bits that the next frame's pieces build
    // on.
    QFAudioTimeCode timeCode = _timeCode;
    if (ignoresHours())
        timeCode.hours = 0;
    const double position = QFAudioSecondsFromTimeCode(timeCode);
    const bool following = _following.load(std::memory_order_acquire);
    // At 25 fps eight quarter frames span 0.08 s, well under kGap, so only a real jump of the
    // source queues the stop.
    if (following && !_stopRequested.load(std::memory_order_acquire) && std::fabs(position - _lastFramePosition) > kGap)
        _queueStopOnce();
    // Time and position are published as one value, so songTimeAtTime never pairs the time of one
    // frame with the position of another.
    _locked.store(LockedFrame { _frameTime, position });
    _lastFramePosition = position;
    // The start comes one frame after the locate, because the locate is sent only later in this
    // method.
    if (!following && _positionSent && !_started.load(std::memory_order_relaxed)) {
        QFAudioTimeManager::getDefaultManager()->enqueueStartRequest(QFAudioTimePlaySynchronous);
        _started.store(true, std::memory_order_relaxed);
    }
    if (_pieceZeroSeen && !_positionSent) {
        // The delegate's offset is added here as in songTimeAtTime, so the locate and the look-up
        // agree.
        enqueuePlayRangeFromSongTime(position + _timeCodeOffset());
        _positionSent = true;
    }
}

void QFMTCReceiver::_receiveFullFrame(const QFAudioTimeCode& timeCode)
{
    const double position = QFAudioSecondsFromTimeCode(timeCode) + _timeCodeOffset();
    // Kept with its arrival so that stopFollowing can use a full frame that came just before it.
    _fullFramePosition.store(position, std::memory_order_relaxed);
    _fullFrameTime.store(QFGetTime(), std::memory_order_release);
    if (_following.load(std::memory_order_acquire))
        _queueStopOnce();
    else
        enqueuePlayRangeFromSongTime(position);
}

double QFMTCReceiver::songTimeAtTime(double systemTime)
{
    const LockedFrame frame = _locked.load();
    if (_following.load(std::memory_order_acquire) && !_stopRequested.load(std::memory_order_acquire)
        && !_started.load(std::memory_order_relaxed) && systemTime - _lastQuarterFrameTime.load(std::memory_order_relaxed) > kTimeOut)
        _queueStopOnce();
    // A frame locked at 10.0 with position 3600.0 and offset 0 gives 3600.25 at system time 10.25.
    return systemTime - frame.time + frame.position + _timeCodeOffset();
}

void QFMTCReceiver::startFollowing()
{
    _following.store(true, std::memory_order_release);
    // Clears start, stop and initialisation flags, so the next gap or jump queues exactly one
    // stop.
    _started.store(false, std::memory_order_relaxed);
    _stopRequested.store(false, std::memory_order_release);
    _initialised.store(false, std::memory_order_relaxed);
}

void QFMTCReceiver::stopFollowing()
{
    _following.store(false, std::memory_order_release);
    _started.store(false, std::memory_order_relaxed);
    _stopRequested.store(false, std::memory_order_release);
    _initialised.store(false, std::memory_order_relaxed);
    const double now = QFGetTime();
    _lastStopTime.store(now, std::memory_order_release);
    // Only a full frame within 2 × kTimeOut (0.2 s) before the stop relocates the transport; the
    // initial _fullFrameTime of -1e9 keeps this off until one arrives.
    if (now - _fullFrameTime.load(std::memory_order_acquire) < 2.0 * kTimeOut)
        enqueuePlayRangeFromSongTime(_fullFramePosition.load(std::memory_order_relaxed));
}
