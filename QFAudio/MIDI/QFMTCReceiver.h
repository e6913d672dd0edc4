#pragma once

#include "QFAudio/MIDI/QFMidiComponent.h"
#include "QFAudio/Time/QFAudioSharedValue.h"
#include "QFAudio/Time/QFAudioTimeCode.h"

#include <atomic>
#include <cstdint>

/**
 * Follows external MIDI time code: assembles the time code from quarter frames (0xF1), smooths
 * their arrival times, and turns the first complete frame into a locate and the second into a
 * start request of the shared time manager; a gap in the quarter frames, a jump of the
 * position or a full frame while following queue a stop. `songTimeAtTime` answers where the
 * time code stands at any moment.
 *
 * Threads: `receivePacket` runs on the MIDI input thread. `songTimeAtTime` and `startFollowing`
 * run on the audio thread (the application's per-block delegate call), `stopFollowing` on the
 * manager's thread. The frame time and position are published as a shared value, so the
 * look-up never waits; a stop it finds due is only marked on the block's thread (see
 * QFAudioTimeManager::enqueueStopRequestFromAnyThread).
 */
class QFMTCReceiver : public QFMidiComponent {
public:
    QFClassDescription* getClassDescription() override;
    /** Consumes quarter frames and full frames; other messages are ignored. */
    void receivePacket(QFMidiEventPacket* packet) override;

    /** Song seconds at the system time: the locked frame's position plus the time since it
     *  arrived, plus the delegate's time-code offset. Never waits, allocates or frees. */
    double songTimeAtTime(double systemTime);
    /** Playback follows the time code from now on (called at the first synchronised block). */
    void startFollowing();
    /** Playback stopped following; a full frame that arrived just before becomes the position. */
    void stopFollowing();
    /** Whether the hours of the time code count as 0 (on when made). */
    void setIgnoresHours(bool ignores);
    bool ignoresHours();
    bool isFollowing();

private:
    /** The frame whose arrival the look-ups start from. */
    struct LockedFrame {
        double time = 0.0;     // system time of the frame's piece 0
        double position = 0.0; // its time-code seconds
    };

    void _receiveQuarterFrame(uint8_t data, double time);
    void _completeFrame();
    void _receiveFullFrame(const QFAudioTimeCode& timeCode);
    void _queueStopOnce();
    double _timeCodeOffset();

    QFAudioTimeCode _timeCode {};
    std::atomic<bool> _started { false };
    std::atomic<bool> _following { false };
    std::atomic<bool> _stopRequested { false };
    std::atomic<bool> _initialised { false };
    bool _pieceZeroSeen = false;
    bool _positionSent = false;
    std::atomic<bool> _ignoresHours { true };
    int32_t _quarterFrameCount = 0;
    double _quarterFrameDuration = 0.01;
    double _arrivalSum = 0.0;
    std::atomic<double> _lastQuarterFrameTime { 0.0 };
    double _frameTime = 0.0;
    double _lastFramePosition = 0.0;
    double _arrivals[17] = {};
    std::atomic<double> _fullFrameTime { -1.0e9 };
    std::atomic<double> _fullFramePosition { 0.0 };
    std::atomic<double> _lastStopTime { -1.0e9 };
    QFAudioSharedValue<LockedFrame> _locked;
};
