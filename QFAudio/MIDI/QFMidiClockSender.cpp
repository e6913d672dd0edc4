/*
 * Sends MIDI clock paced by the shared time manager's blocks. Each block call turns the block
 * stamp's beat and the tempo into seconds per beat and sends the reused clock packet for every
 * tick from _nextTickBeat up to the block's end beat. The start, stop and relocate paths send song
 * position, continue and stop in packets made for each message. _sendPosition and relocate set
 * _nextTickBeat to the beat the song position actually encodes, so the ticks that follow match
 * what receivers were told. _isSending is set by each block call and cleared at stop, and it keeps
 * play-range notifications from sending positions in between.
 */
#include "QFAudio/MIDI/QFMidiClockSender.h"

#include "QFAudio/Devices/QFAudioDevice.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/MIDI/QFMidiEventPacket.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

constexpr double kBeatsPerTick = 1.0 / 24.0;
// Divides a per-minute tempo down to per second.
constexpr double kMinutesToSeconds = 1.0 / 60.0;

} // namespace

QFClassDescription* QFMidiClockSender::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMidiClockSender", "QFMidiSender", &QFMakeBare<QFMidiClockSender> };
    static QFClassSlot slot;
    return slot.describe<QFMidiSender>(kRecord, this);
}

void QFMidiClockSender::initObject()
{
    QFMidiSender::initObject();
    // The one clock packet every block call reuses, retimed before each send.
    QFMidiEvent* clock = QFNew<QFMidiEvent>();
    clock->setStatus(QFMidiClock);
    _packet = QFNew<QFMidiEventPacket>();
    _packet->setEvent(clock, 0.0);
    clock->release();
    if (QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter()) {
        _center = QFRetain(center);
        // Observes the name from any sender; handleNotification filters by sender.
        center->addObserver(this, QFSTR("QFAudioTimePlayRangeChangedNotification"), nullptr);
    }
}

void QFMidiClockSender::releaseObjects()
{
    if (_center) {
        _center->removeObserver(this, nullptr, nullptr);
        QFRelease(_center);
    }
    QFRelease(_packet);
    QFMidiSender::releaseObjects();
}

void QFMidiClockSender::handleNotification(QFNotification* notification)
{
    // Private managers (key mappings) post the same name; only the shared transport is sent.
    if (notification && notification->getName()->isEqual(QFSTR("QFAudioTimePlayRangeChangedNotification"))) {
        // _isSending is set by block calls and cleared at stop, so a play-range change sends a
        // song position only while stopped or before the first block.
        if (!_isSending.load(std::memory_order_acquire) && notification->getSender() == QFAudioTimeManager::getDefaultManager())
            _sendPosition();
        // A play-range notification from another sender ends here and never reaches the base.
        return;
    }
    QFMidiSender::handleNotification(notification);
}

void QFMidiClockSender::timeManagerWillProcessBlock(QFAudioTimeManager* manager, int32_t)
{
    // Set before the checks, so even a block that sends nothing counts as running.
    _isSending.store(true, std::memory_order_release);
    QFAudioDevice* device = QFAudioDevice::getDefaultDevice();
    QFAudioTimeEnvironment* environment = manager->getTimeEnvironment();
    QFAudioTimeStamp* stamp = manager->getTimeStamp();
    if (!device || !environment || !environment->hasTempo() || !stamp || !stamp->hasBeat() || !stamp->hasSystemTime())
        return;
    // Example: tempo 120 with an advance of 0.5 gives 120 × 0.5 / 60 = 1 beat per block.
    const double beatsPerBlock = environment->getTempo() * manager->getTimeAdvancePerBlock() * kMinutesToSeconds;
    const double sampleRate = device->getSampleRate();
    // A block that advances no beats, or a device without rate, gives no timing to send by.
    if (!(beatsPerBlock > 0.0) || !(sampleRate > 0.0))
        return;
    const double blockStartBeat = stamp->getBeat();
    const double blockEndBeat = blockStartBeat + beatsPerBlock;
    const double blockStartTime = stamp->getSystemTime();
    // The device's block duration spread over its beats: 512 frames at 48000 Hz over 1 beat is
    // about 0.0107 s per beat.
    const double secondsPerBeat = (device->getBufferSize() / sampleRate) / beatsPerBlock;
    double next = _nextTickBeat.load(std::memory_order_acquire);
    // Ticks up to and including the block's end beat go now; a next tick lagging before the block
    // start is sent too, due before the block.
    while (next <= blockEndBeat) {
        _packet->setTime(blockStartTime + (next - blockStartBeat) * secondsPerBeat);
        sendPacket(_packet);
        next += kBeatsPerTick;
    }
    _nextTickBeat.store(next, std::memory_order_release);
}

void QFMidiClockSender::timeManagerWillStartPlaying(QFAudioTimeManager*)
{
    // Song position then continue, not start, so receivers resume at the play-range start rather
    // than beat 0.
    _sendPosition();
    sendContinue(QFGetTime());
}

void QFMidiClockSender::timeManagerDidStopPlaying(QFAudioTimeManager*)
{
    _isSending.store(false, std::memory_order_release);
    sendStop(QFGetTime());
}

double QFMidiClockSender::sendSongPosition(double beat, double time)
{
    QFMidiEvent* event = QFNew<QFMidiEvent>();
    const double encoded = event->setSongPosition(beat, false);
    QFMidiEventPacket* packet = QFNew<QFMidiEventPacket>();
    packet->setEvent(event, time);
    event->release();
    sendPacket(packet);
    packet->release();
    return encoded;
}

void QFMidiClockSender::sendContinue(double time)
{
    _sendStatus(QFMidiContinue, time);
}

void QFMidiClockSender::sendStop(double time)
{
    _sendStatus(QFMidiStop, time);
}

void QFMidiClockSender::relocate(double beat)
{
    sendStop(QFGetTime());
    // The ticks go on from the encoded beat rather than the requested one, matching the position
    // receivers got.
    _nextTickBeat.store(sendSongPosition(beat, QFGetTime()), std::memory_order_release);
    sendContinue(QFGetTime());
}

double QFMidiClockSender::getNextTickBeat()
{
    return _nextTickBeat.load(std::memory_order_acquire);
}

// The shared manager's play-range start in beats (0 without one); a start given only in
// seconds keeps the beat worked out for it.
void QFMidiClockSender::_sendPosition()
{
    QFAudioTimeManager* manager = QFAudioTimeManager::getDefaultManager();
    double beat = 0.0;
    if (QFAudioTimeStamp* start = manager->getPlayRangeStart()) {
        if (start->hasBeat()) {
            beat = start->getBeat();
        } else if (start->hasSongTime()) {
            beat = manager->beatForSongTime(start->getSongTime());
            start->setBeat(beat);
        }
    }
    _nextTickBeat.store(sendSongPosition(beat, QFGetTime()), std::memory_order_release);
}

void QFMidiClockSender::_sendStatus(uint8_t status, double time)
{
    // Makes a packet for each message; only the start, stop, relocate and position paths call it,
    // never the block call.
    QFMidiEvent* event = QFNew<QFMidiEvent>();
    event->setStatus(status);
    QFMidiEventPacket* packet = QFNew<QFMidiEventPacket>();
    packet->setEvent(event, time);
    event->release();
    sendPacket(packet);
    packet->release();
}
