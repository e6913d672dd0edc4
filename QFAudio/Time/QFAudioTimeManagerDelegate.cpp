/*
 * Gives the delegate interface its default behaviour. Beat and second conversions use the tempo of
 * the manager's time environment, or 120 beats per minute when there is no manager, no
 * environment, no tempo, or a tempo not above zero. Every notification method does nothing, the
 * recording directory is null and the time-code offset is zero, so a subclass overrides only the
 * calls it needs.
 */
#include "QFAudio/Time/QFAudioTimeManagerDelegate.h"

#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeManager.h"

namespace {

constexpr double kFallbackTempo = 120.0;

double tempoOf(QFAudioTimeManager* manager)
{
    QFAudioTimeEnvironment* environment = manager ? manager->getTimeEnvironment() : nullptr;
    if (environment && environment->hasTempo()) {
        const double tempo = environment->getTempo();
        // A tempo of 0 would turn every conversion into a division by zero.
        if (tempo > 0.0)
            return tempo;
    }
    return kFallbackTempo;
}

} // namespace

QFFilePath* QFAudioTimeManagerDelegate::getRecordingDirectory(QFAudioTimeManager*)
{
    return nullptr;
}

double QFAudioTimeManagerDelegate::songTimeForBeat(QFAudioTimeManager* manager, double beat)
{
    // At 120 beats per minute, beat 8 gives 8 / 120 × 60 = 4 seconds.
    return beat / tempoOf(manager) * 60.0;
}

double QFAudioTimeManagerDelegate::beatForSongTime(QFAudioTimeManager* manager, double seconds)
{
    // This is the inverse of songTimeForBeat: 4 seconds at 90 beats per minute give 4 × 90 / 60 =
    // 6 beats.
    return seconds * tempoOf(manager) / 60.0;
}

double QFAudioTimeManagerDelegate::addSongTimes(double first, double second)
{
    return first + second;
}

void QFAudioTimeManagerDelegate::audioTimeManagerWillProcessBlock(QFAudioTimeManager*, int32_t)
{
}

void QFAudioTimeManagerDelegate::audioTimeManagerDidProcessBlock(QFAudioTimeManager*)
{
}

void QFAudioTimeManagerDelegate::audioTimeManagerWillStartPlaying(QFAudioTimeManager*)
{
}

void QFAudioTimeManagerDelegate::audioTimeManagerDidStartPlaying(QFAudioTimeManager*)
{
}

void QFAudioTimeManagerDelegate::audioTimeManagerWillStopPlaying(QFAudioTimeManager*)
{
}

void QFAudioTimeManagerDelegate::audioTimeManagerDidStopPlaying(QFAudioTimeManager*)
{
}

void QFAudioTimeManagerDelegate::audioTimeManagerDidChangeCycleRange(QFAudioTimeManager*)
{
}

void QFAudioTimeManagerDelegate::audioTimeManagerDidChangeCycle(QFAudioTimeManager*)
{
}

void QFAudioTimeManagerDelegate::audioTimeManagerDidChangePlayRange(QFAudioTimeManager*)
{
}

double QFAudioTimeManagerDelegate::getTimeCodeOffset()
{
    return 0.0;
}
