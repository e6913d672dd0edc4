#pragma once

#include "QFAudio/MIDI/QFMidiSender.h"
#include "QFAudio/Time/QFAudioTimeCode.h"

#include <atomic>

class QFData;
class QFNotificationCenter;

/**
 * Leads other programs with MIDI time code: while the shared time manager plays it sends the
 * quarter frames (0xF1, four per frame, eight for the whole time code) that each block covers,
 * due at the system time where each falls within the block; at a start, and at every change of
 * the shared manager's play range while stopped, it sends the position as a full frame.
 * Time-code seconds are song seconds minus the delegate's time-code offset.
 *
 * Threads: the block call runs on the audio thread and rewrites the two bytes of one packet
 * made once, so it allocates nothing; the start, stop, play-range and rate calls run on the
 * manager's thread. What both sides use is atomic.
 */
class QFMTCSender : public QFMidiSender {
public:
    QFClassDescription* getClassDescription() override;
    /** The quarter-frame packet; observes "QFAudioTimePlayRangeChangedNotification" on this
     *  thread's centre. */
    void initObject() override;
    void releaseObjects() override;
    void handleNotification(QFNotification* notification) override;

    /** Sends the quarter frames of the block; nothing without a default device, a time advance
     *  or a block stamp with song time and system time. */
    void timeManagerWillProcessBlock(QFAudioTimeManager* manager, int32_t frames) override;
    /** The position, and the next quarter frame is piece 0. */
    void timeManagerWillStartPlaying(QFAudioTimeManager* manager) override;
    void timeManagerDidStopPlaying(QFAudioTimeManager* manager) override;

    /** Types 0 to 3 (24, 25, 29.97 drop-frame, 30 frames per second); others are ignored. The
     *  next quarter frame moves to the start of its frame and becomes piece 0. */
    void setFrameRateType(int32_t type);
    int32_t getFrameRateType();
    double getQuarterFrameDuration();
    /** Sends the full frame of the time-code seconds (negative ones as 0) due at the time and
     *  answers the seconds of the frame sent. */
    double sendFullFrame(double seconds, double time);

private:
    void _sendPosition();
    double _timeCodeOffset();

    QFMidiEventPacket* _packet = nullptr;
    QFData* _bytes = nullptr; // the packet's two bytes, rewritten in place
    QFAudioTimeCode _timeCode {}; // the frame being sent; audio thread
    std::atomic<double> _nextTime { 0.0 };
    std::atomic<double> _quarterFrameDuration { 1.0 / 96.0 };
    std::atomic<int32_t> _piece { 0 };
    std::atomic<int32_t> _frameRateType { QFAudioTimeCode24 };
    std::atomic<bool> _isSending { false };
    QFNotificationCenter* _center = nullptr;
};
