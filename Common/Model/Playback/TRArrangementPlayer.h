#pragma once

#include "QFAudio/SoundFiles/QFAudioFilePlayer.h"

#include <atomic>

class QFAudioTimeManager;
class QFAudioTimeStamp;
class QFTimer;
class TRArrangement;

/**
 * The file player that previews a whole arrangement: instead of a sound file it renders the
 * arrangement through the arrangement's own mixer, whose track renderers follow the player's
 * private transport (its time manager, whose current stamp is the player's time stamp). Without
 * an arrangement it is exactly the file player it derives from; an arrangement's mixer is given
 * one when it is made or read.
 *
 * setArrangement stops file playback, marks the change and waits for the block in flight (a
 * block that meets the mark is silent), takes the former arrangement out of playback and
 * prepares the new one: the song time starts at its first note, the cycle runs from its first
 * note's start to its last note's end (0 to 1.0 s without notes), the track processors (and the
 * click's) take the player's transport, and the mixer is configured like the player and run,
 * playing whether or not the shared transport plays. A timer keeps the play segments around the
 * position ready every 0.5 seconds. Each block renders the mixer, then advances the song time by
 * play tempo x frames / sample rate (a play tempo that is not positive and finite counts as
 * 1.0); the time never jumps back. Every block that ends past the last note's end is counted,
 * and the file player's notice timer posts "QFAudioFilePlayerDidPlayRangeNotification" (object:
 * the player) through the distributed centre once per firing that found new ends, until the
 * caller stops the player.
 *
 * Threads: processSamples is the audio thread's and never waits, locks, allocates or prepares a
 * segment. setArrangement, playSoundFileRange and the segment timer run on the controlling
 * (user-interface) thread under the model lock; the renderers bracket their blocks on the
 * player's transport, so segments the timer stops wait for the block.
 *
 * Ownership: retains the source item and the arrangement; owns the time manager, the time stamp
 * and the segment timer (made with the first arrangement, kept for the player's life).
 *
 *     TRArrangementPlayer* player = QFNew<TRArrangementPlayer>();
 *     player->setSampleRate(44100.0);
 *     player->setBufferSize(512);
 *     player->setOutputChannelFormat(QFAudioStereo);
 *     player->run();
 *     player->setArrangement(arrangement);     // playing: isPlaying() is true
 *     // audio thread, each block:
 *     player->processSamples(nullptr, outputs, 512);
 *     player->setArrangement(nullptr);         // or playSoundFileRange: back to files
 */
class TRArrangementPlayer : public QFAudioFilePlayer {
public:
    static constexpr double kSegmentUpdateInterval = 0.5;

    QFClassDescription* getClassDescription() override;
    /** The file player's, then a new time stamp and a new time manager. */
    void initObject() override;
    /** Invalidates the segment timer, stops the arrangement's mixer and lets go of what it holds. */
    void releaseObjects() override;
    void processSamples(float** inputs, float** outputs, int32_t frames) override;
    /** Drops the arrangement and the source item, then plays the file as the file player does. */
    void playSoundFileRange(QFSoundFile* soundFile, int32_t rangeStart, int32_t rangeLength, int32_t position) override;
    /** True while an arrangement is set; else the file player's answer. */
    bool isPlaying() override;

    /** The arrangement to play (retained), or null to stop; see the class comment. Playing the
     *  arrangement already set starts it again from its first note. */
    void setArrangement(TRArrangement* arrangement);
    TRArrangement* getArrangement() const { return _arrangement; }
    /** The item (file path) the arrangement was loaded from; retained. */
    void setSourceItem(QFObject* item);
    QFObject* getSourceItem() const { return _sourceItem; }
    /** The segment timer's work, also callable directly: keeps the play segments around the
     *  position ready and takes the notes' end again. */
    void updatePlaySegments();

    QFAudioTimeManager* getTimeManager() const { return _timeManager; }
    /** The song-time position of the playback. */
    QFAudioTimeStamp* getPlayTimeStamp() const { return _timeStamp; }
    QFTimer* getSegmentTimer() const { return _segmentTimer; }

private:
    static void _segmentTimerFired(QFObject* player);
    /** Steps of a new arrangement's start; called under the change mark. */
    void _preparePlayback();
    /** The arrangement's mixer stopped and, unless `keep`, its play data detached. */
    void _takeArrangementOutOfPlayback(bool keep);

    QFObject* _sourceItem = nullptr;
    TRArrangement* _arrangement = nullptr; // changed only under the change mark
    QFAudioTimeManager* _timeManager = nullptr;
    QFAudioTimeStamp* _timeStamp = nullptr;
    QFTimer* _segmentTimer = nullptr;
    // The notes' end, taken off the audio thread: finding it walks the model.
    std::atomic<double> _notesEndTime { 1.0 };
};
