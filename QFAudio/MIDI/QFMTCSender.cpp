/*
 * Sends MIDI time code for the shared transport. On each block, timeManagerWillProcessBlock emits
 * the quarter frames whose time-code seconds fall inside the block. It reuses one two-byte packet
 * and stamps each quarter frame with a system time interpolated across the block. _nextTime and
 * _piece carry the position from block to block. A full frame goes out when playback starts, and
 * when the shared manager posts a play-range change while nothing is being sent; its quantized
 * seconds seed _nextTime. _isSending is set by each block and cleared when playback stops, and it
 * decides whether range changes are answered.
 */
#include "QFAudio/MIDI/QFMTCSender.h"

#include "QFAudio/Devices/QFAudioDevice.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/MIDI/QFMidiEventPacket.h"
#include "QFAudio/MIDI/QFMidiSystemExclusiveEvent.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeManagerDelegate.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <cmath>

namespace {

// Quarter-frame durations by rate type: 24, 25, 29.97 drop-frame and 30 frames per second.
constexpr double kQuarterFrameDurations[4] = { 1.0 / 96.0, 0.01, 1.0 / (29.97 * 4.0), 1.0 / 120.0 };
// E.g. a locate from 10 s to 60 s leaves _nextTime 50 s behind, so the code starts over at the
// block instead of racing through the gap.
constexpr double kResyncDistance = 0.5; // seconds the block may be off before the code starts over there

} // namespace

QFClassDescription* QFMTCSender::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMTCSender", "QFMidiSender", &QFMakeBare<QFMTCSender> };
    static QFClassSlot slot;
    return slot.describe<QFMidiSender>(kRecord, this);
}

void QFMTCSender::initObject()
{
    QFMidiSender::initObject();
    // Packet and bytes are made once here; per quarter frame only the data byte and time change,
    // so a block makes no packet.
    const uint8_t quarterFrame[2] = { QFMidiTimeCodeQuarterFrame, 0 };
    _bytes = QFNew<QFData>();
    _bytes->setBytes(quarterFrame, 2);
    _packet = QFNew<QFMidiEventPacket>();
    _packet->setData(_bytes, 0.0);
    if (QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter()) {
        _center = QFRetain(center);
        center->addObserver(this, QFSTR("QFAudioTimePlayRangeChangedNotification"), nullptr);
    }
}

void QFMTCSender::releaseObjects()
{
    if (_center) {
        // Removed before the center is released, so no notification reaches a sender being torn
        // down.
        _center->removeObserver(this, nullptr, nullptr);
        QFRelease(_center);
    }
    QFRelease(_packet);
    QFRelease(_bytes);
    QFMidiSender::releaseObjects();
}

void QFMTCSender::handleNotification(QFNotification* notification)
{
    // Private managers (key mappings) post the same name; only the shared transport is sent.
    if (notification && notification->getName()->isEqual(QFSTR("QFAudioTimePlayRangeChangedNotification"))) {
        // During playback the blocks send the time code themselves, so a range change is answered
        // by a full frame only while not sending.
        if (!_isSending.load(std::memory_order_acquire) && notification->getSender() == QFAudioTimeManager::getDefaultManager())
            _sendPosition();
        return;
    }
    QFMidiSender::handleNotification(notification);
}

double QFMTCSender::_timeCodeOffset()
{
    QFAudioTimeManagerDelegate* delegate = QFAudioTimeManager::getDefaultManager()->getDelegate();
    return delegate ? delegate->getTimeCodeOffset() : 0.0;
}

void QFMTCSender::timeManagerWillProcessBlock(QFAudioTimeManager* manager, int32_t)
{
    // Set before any early return, so range changes are ignored from the first block until
    // timeManagerDidStopPlaying clears it.
    _isSending.store(true, std::memory_order_release);
    QFAudioDevice* device = QFAudioDevice::getDefaultDevice();
    QFAudioTimeStamp* stamp = manager->getTimeStamp();
    if (!device || !stamp || !stamp->hasSongTime() || !stamp->hasSystemTime())
        return;
    const double advance = manager->getTimeAdvancePerBlock();
    const double sampleRate = device->getSampleRate();
    // A block that advances no time, or a device without rate, gives no timing to send by.
    if (!(advance > 0.0) || !(sampleRate > 0.0))
        return;
    // Song time minus the delegate's offset gives time-code seconds, the inverse of the receiver
    // adding it.
    const double blockStart = stamp->getSongTime() - _timeCodeOffset();
    const double blockEnd = blockStart + advance;
    const double blockStartTime = stamp->getSystemTime();
    // System seconds per time-code second: 512 frames at 44100 Hz (about 0.0116 s) that advance
    // 0.0116 song seconds give 1.0, and twice that advance gives 0.5.
    const double systemSecondsPerSecond = (device->getBufferSize() / sampleRate) / advance;
    const int32_t type = _frameRateType.load(std::memory_order_acquire);
    const double duration = _quarterFrameDuration.load(std::memory_order_acquire);
    double next = _nextTime.load(std::memory_order_acquire);
    int32_t piece = _piece.load(std::memory_order_acquire);
    if (std::fabs(blockStart - next) > kResyncDistance) {
        // Quantized to the frame grid and restarted at piece 0, so a receiver gets a whole frame
        // from its first piece.
        next = QFAudioQuantizeToTimeCode(blockStart, type);
        piece = 0;
    }
    // At 25 fps (0.01 s), a block from 1.000 to 1.0116 sends the quarter frames at 1.00 and 1.01
    // and leaves 1.02 for the next block.
    while (next <= blockEnd) {
        // The time code is taken only at piece 0 and held through the other seven pieces, so all
        // eight describe one frame.
        if (piece == 0)
            _timeCode = QFAudioTimeCodeFromSeconds(next, type);
        _bytes->lockBytes();
        QFMidiSetQuarterFrame(static_cast<uint8_t*>(_bytes->bytes()), piece, _timeCode);
        _bytes->unlockBytes();
        // Each quarter frame gets the block's system start plus its song distance scaled to system
        // seconds.
        _packet->setData(_bytes, blockStartTime + (next - blockStart) * systemSecondsPerSecond);
        sendPacket(_packet);
        next += duration;
        piece = (piece + 1) % 8;
    }
    _nextTime.store(next, std::memory_order_release);
    _piece.store(piece, std::memory_order_release);
}

void QFMTCSender::timeManagerWillStartPlaying(QFAudioTimeManager*)
{
    _sendPosition();
    // After the full frame, the first quarter frame of playback is piece 0.
    _piece.store(0, std::memory_order_release);
}

void QFMTCSender::timeManagerDidStopPlaying(QFAudioTimeManager*)
{
    _isSending.store(false, std::memory_order_release);
}

void QFMTCSender::setFrameRateType(int32_t type)
{
    // Rate types outside 24 to 30 are ignored and change nothing.
    if (type < QFAudioTimeCode24 || type > QFAudioTimeCode30)
        return;
    _frameRateType.store(type, std::memory_order_release);
    _quarterFrameDuration.store(kQuarterFrameDurations[type], std::memory_order_release);
    // Re-aligns the pending time to the new rate's grid and restarts at piece 0.
    _nextTime.store(QFAudioQuantizeToTimeCode(_nextTime.load(std::memory_order_acquire), type), std::memory_order_release);
    _piece.store(0, std::memory_order_release);
}

int32_t QFMTCSender::getFrameRateType()
{
    return _frameRateType.load(std::memory_order_acquire);
}

double QFMTCSender::getQuarterFrameDuration()
{
    return _quarterFrameDuration.load(std::memory_order_acquire);
}

double QFMTCSender::sendFullFrame(double seconds, double time)
{
    // Negative seconds are clamped to 0; the returned seconds are those of the frame actually
    // sent, after conversion to the rate's time code.
    const QFAudioTimeCode timeCode = QFAudioTimeCodeFromSeconds(seconds < 0.0 ? 0.0 : seconds, getFrameRateType());
    QFMidiSystemExclusiveEvent* event = QFNew<QFMidiSystemExclusiveEvent>();
    event->setTimeCodeFullFrame(timeCode);
    QFMidiEventPacket* packet = QFNew<QFMidiEventPacket>();
    packet->setEvent(event, time);
    event->release();
    sendPacket(packet);
    packet->release();
    return QFAudioSecondsFromTimeCode(timeCode);
}

// The shared manager's play-range start in song seconds (worked out from its beat, and kept,
// when it has only one), as time code; time-code 0 without a usable start.
void QFMTCSender::_sendPosition()
{
    QFAudioTimeManager* manager = QFAudioTimeManager::getDefaultManager();
    double songTime = 0.0;
    bool usable = false;
    if (QFAudioTimeStamp* start = manager->getPlayRangeStart()) {
        if (start->hasSongTime()) {
            songTime = start->getSongTime();
            usable = true;
        } else if (start->hasBeat()) {
            songTime = manager->songTimeForBeat(start->getBeat());
            start->setSongTime(songTime);
            usable = true;
        }
    }
    // Without a usable start this is minus the offset, which sendFullFrame clamps to 0 when
    // negative.
    const double seconds = (usable ? songTime : 0.0) - _timeCodeOffset();
    // _nextTime takes the seconds the full frame carried, so the quarter frames continue from the
    // same frame.
    _nextTime.store(sendFullFrame(seconds, QFGetTime()), std::memory_order_release);
}
