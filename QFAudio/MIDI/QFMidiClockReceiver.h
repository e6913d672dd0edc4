#pragma once

#include "QFAudio/MIDI/QFMidiComponent.h"
#include "QFAudio/Time/QFAudioSharedValue.h"

#include <atomic>
#include <cstdint>

/**
 * Follows an external MIDI clock (0xF8 at 24 per quarter note, start, continue, stop and song
 * position): turns start, stop and locate into requests of the shared time manager, and
 * estimates from the arrival times of the ticks where the clock stands at any moment
 * (`beatAtTime`). The tick interval is smoothed twice over the median of the last five
 * intervals, and the latest tick's time over the last nine arrivals.
 *
 * With the shared manager's cycle on (and no play-range end, and no history kept) the answer
 * loops: each time it would pass the cycle end it moves back by the cycle's length, and it
 * keeps that offset until the next start, continue or song position.
 *
 * Threads: `receivePacket` runs on the MIDI input thread, one packet at a time. `beatAtTime`
 * runs on the audio thread (the application's per-block delegate call) and never waits: the
 * input thread publishes the position as a shared value rather than under a lock.
 */
class QFMidiClockReceiver : public QFMidiComponent {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** Consumes the clock messages of the packet; other messages are ignored, nothing is passed on. */
    void receivePacket(QFMidiEventPacket* packet) override;

    /** Where the clock stands at the system time, in beats. Never waits, allocates or frees. */
    double beatAtTime(double systemTime);
    /** Keeps a stamp (system time, beat) of every tick while the shared manager plays, with
     *  room for 14400 made at once; off drops the record. Input thread, or before input runs. */
    void setKeepsHistory(bool keeps);
    /** The record of ticks since the last start, oldest first; null while none is kept. */
    QFList* getHistory();

private:
    /** What the input thread publishes for the time look-ups. */
    struct Position {
        double songPosition = 0.0;   // beat of tick 0
        double latestTickTime = 0.0; // smoothed arrival of the latest tick
        double tickInterval = 0.0;   // seconds per tick
        int32_t tickCount = -1;      // ticks since the last start, continue or song position
        uint32_t restarts = 0;       // rises whenever the cycle offset starts again at 0
    };

    void _restart(double time);
    void _countTicks(int32_t count, double time);
    void _recordTick(int32_t tick, double time);

    QFList* _history = nullptr; // input thread
    std::atomic<bool> _keepsHistory { false };
    // The input thread's working state.
    Position _written;
    double _tickIntervals[5] = { 0.0, 0.0, 0.0, 0.0, 0.0 };
    double _tickTimes[9] = {};
    double _tickTimeSum = 0.0;
    double _lastClockTime = 0.0;
    double _previousPacketTime = 0.0;
    double _firstSmoothing = 0.0;
    double _secondSmoothing = 0.0;
    QFAudioSharedValue<Position> _position;
    // The look-ups' own: the loop offset of the cycle, and the restart it belongs to.
    std::atomic<double> _cycleOffset { 0.0 };
    std::atomic<uint32_t> _cycleOffsetRestart { 0 };
};
