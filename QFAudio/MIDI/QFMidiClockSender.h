#pragma once

#include "QFAudio/MIDI/QFMidiSender.h"

#include <atomic>

class QFNotificationCenter;

/**
 * Leads other programs with MIDI clock: while the shared time manager plays it sends a clock
 * message (0xF8) for every 24th of a beat that each block covers, due at the system time where
 * that beat falls within the block; at a start it sends the play-range start as a song
 * position and a continue, at a stop a stop, and while stopped every change of the shared
 * manager's play range as a new song position.
 *
 * Threads: the block call runs on the audio thread and sends one packet made once, so it
 * allocates nothing; the start, stop and play-range calls run on the manager's thread. The
 * beat of the next tick is shared between the two as an atomic value.
 */
class QFMidiClockSender : public QFMidiSender {
public:
    QFClassDescription* getClassDescription() override;
    /** The clock packet; observes "QFAudioTimePlayRangeChangedNotification" on this thread's centre. */
    void initObject() override;
    void releaseObjects() override;
    /** The shared manager's play-range change while no blocks are sent: the position again. */
    void handleNotification(QFNotification* notification) override;

    /** Sends the ticks of the block; nothing without a default device, an environment with a
     *  tempo, a time advance or a block stamp with beat and system time. */
    void timeManagerWillProcessBlock(QFAudioTimeManager* manager, int32_t frames) override;
    /** The position, then a continue. */
    void timeManagerWillStartPlaying(QFAudioTimeManager* manager) override;
    /** No more blocks, and a stop. */
    void timeManagerDidStopPlaying(QFAudioTimeManager* manager) override;

    /** Sends a song position for the beat, due at the time, and answers the beat it encodes
     *  (whole sixteenths). */
    double sendSongPosition(double beat, double time);
    void sendContinue(double time);
    void sendStop(double time);
    /** A stop, the beat's song position and a continue, all due now; the ticks go on from the
     *  encoded beat. */
    void relocate(double beat);

    /** The beat of the next tick to send. */
    double getNextTickBeat();

private:
    void _sendPosition();
    void _sendStatus(uint8_t status, double time);

    QFMidiEventPacket* _packet = nullptr;
    std::atomic<bool> _isSending { false };
    std::atomic<double> _nextTickBeat { 0.0 };
    QFNotificationCenter* _center = nullptr; // where the sender observes; retained
};
