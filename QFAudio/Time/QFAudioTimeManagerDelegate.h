#pragma once

#include <cstdint>

class QFAudioTimeManager;
class QFFilePath;

/**
 * What a time manager asks of and tells its delegate (in practice the application): it converts
 * between beats and seconds, hears of every block and every change of the transport, and names
 * the recording folder and the time-code offset. Every operation has a default here, so a
 * delegate overrides only what it cares for; a manager without delegate uses the defaults.
 *
 * Threads: the block calls come on the audio thread (no lock, no allocation there); the others
 * on the thread that changes the transport.
 */
class QFAudioTimeManagerDelegate {
public:
    /** None. */
    virtual QFFilePath* getRecordingDirectory(QFAudioTimeManager* manager);
    /** beat / tempo x 60, with the tempo of the manager's time environment when it has one,
     *  else 120. */
    virtual double songTimeForBeat(QFAudioTimeManager* manager, double beat);
    /** seconds x tempo / 60, with the same tempo. */
    virtual double beatForSongTime(QFAudioTimeManager* manager, double seconds);
    /** The sum. */
    virtual double addSongTimes(double first, double second);
    virtual void audioTimeManagerWillProcessBlock(QFAudioTimeManager* manager, int32_t frames);
    virtual void audioTimeManagerDidProcessBlock(QFAudioTimeManager* manager);
    virtual void audioTimeManagerWillStartPlaying(QFAudioTimeManager* manager);
    virtual void audioTimeManagerDidStartPlaying(QFAudioTimeManager* manager);
    virtual void audioTimeManagerWillStopPlaying(QFAudioTimeManager* manager);
    virtual void audioTimeManagerDidStopPlaying(QFAudioTimeManager* manager);
    virtual void audioTimeManagerDidChangeCycleRange(QFAudioTimeManager* manager);
    /** The cycle was switched on or off. */
    virtual void audioTimeManagerDidChangeCycle(QFAudioTimeManager* manager);
    virtual void audioTimeManagerDidChangePlayRange(QFAudioTimeManager* manager);
    /** Seconds added to song time to give time-code seconds; 0. */
    virtual double getTimeCodeOffset();

protected:
    ~QFAudioTimeManagerDelegate() = default;
};
