#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <atomic>
#include <cstdint>

class QFFilePath;
class QFList;
class QFSoundFile;
class QFSoundFileClient;
class QFTimer;
struct QFAudioIndexFifo;

/**
 * Plays one sound file, or a range of it, into its outputs: optionally looping the range, and
 * following a sequence of files so that the next one starts within the block in which the
 * current one ends. Samples come only through the sound file's cache (a client per file) into
 * one window per output channel; output i plays file channel i modulo the file's channels.
 * A file of another sample rate is played with linear interpolation (its pitch moves with it).
 * Frames the cache has not delivered play as silence, never as what a window held before.
 *
 * Notifications (object: the player), both posted off the audio thread:
 * - "QFAudioFilePlayerDidPlayRangeNotification" through the distributed centre when the range
 *   or the file ended with nothing to follow. The audio thread only marks the end; the player's
 *   notice timer (made by prepareForProcessing on the calling thread, every 0.1 seconds) posts
 *   it, once per firing that found new ends. Each later block ends at once and marks again
 *   until another file or range is set.
 * - "QFAudioFilePlayerDidChooseNextSoundOfSequenceNotification" on the default centre of the
 *   sequence timer's thread, once the file played before a switch has been let go.
 *
 * Threads: processSamples is the audio thread's; it never waits, allocates, frees or touches
 * a file. The other operations belong to one controlling thread, which runs the framework's
 * loop for the timers (the main thread, or the plug-in's service thread). A switch made while
 * running is marked before the controller waits for the block in flight, so no block starts
 * on half-changed fields: a block that meets the mark is silent. The audio thread moves a
 * file that ended to a retired slot and takes the preloaded next one with atomic exchanges;
 * all releasing happens on the controlling thread.
 *
 * Ownership: retains the sound files, their clients belong to the files; retains the sequence.
 *
 *     QFAudioFilePlayer* player = QFNew<QFAudioFilePlayer>();
 *     player->setOutputChannelFormat(QFAudioStereo);
 *     player->playSoundFile(file);
 *     player->run();          // windows, the file's cache client, the notice timer
 *     // audio thread, each block:
 *     player->processSamples(nullptr, outputs, frames);
 */
class QFAudioFilePlayer : public QFAudioProcessor {
public:
    static constexpr int32_t kWindowCapacity = 32768;
    static constexpr int32_t kMaximumChannels = 255;
    static constexpr float kLookAroundSeconds = 2.0f;
    static constexpr double kSequenceInterval = 0.1;
    static constexpr double kNoticeInterval = 0.1;
    /** Files that ended and wait to be let go; more switches between two timer runs wait. */
    static constexpr int32_t kRetiredSlots = 4;

    QFAudioFilePlayer();
    ~QFAudioFilePlayer() override;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    void prepareForProcessing() override;
    void releaseProcessingResources() override;
    void processSamples(float** inputs, float** outputs, int32_t frames) override;
    /** Any number of output channels up to 255; inputs are not used. */
    bool supportsChannelFormats(QFAudioChannelFormat inputFormat, QFAudioChannelFormat outputFormat) override;

    /** The whole file from its start; answers its sample count (0 for none). */
    virtual int32_t playSoundFile(QFSoundFile* soundFile);
    /** Switches to the file (none: silence) with the play range and the next frame to play. */
    virtual void playSoundFileRange(QFSoundFile* soundFile, int32_t rangeStart, int32_t rangeLength, int32_t position);
    /** A file is being played and range start <= position < range end. */
    virtual bool isInPlayRange();
    /** Whether the player is playing: here isInPlayRange; subclasses that play other material
     *  answer for it. */
    virtual bool isPlaying();

    void setGain(float gain);
    float getGain() const { return _gain.load(std::memory_order_relaxed); }
    /** Also sets the cache client's play range: the range when looping, else (0, 0). */
    void setLooping(bool looping);
    bool isLooping() const { return _looping.load(std::memory_order_relaxed); }
    /** Paths played one after the other; a list starts the sequence timer, none stops it. */
    void setSequence(QFList* sequence);
    QFList* getSequence() const { return _sequence; }

    /** The sequence timer's work, also callable directly: lets go of files that ended, then
     *  preloads the sequence entry after the current file (or drops a preload that no longer fits). */
    void loadNextSoundOfSequence();
    /** The notice timer's work, also callable directly: posts the end marked since the last call. */
    void postMarkedEnds();

    /** The file being played (not retained for the caller). */
    QFSoundFile* getSoundFile() const;
    QFSoundFileClient* getClient() const;
    /** The preloaded next file of the sequence, or null. */
    QFSoundFile* getNextSoundFile() const;
    int32_t getPosition() const { return _position.load(std::memory_order_relaxed); }
    int32_t getRangeStart() const { return _rangeStart.load(std::memory_order_relaxed); }
    int32_t getRangeLength() const { return _rangeLength.load(std::memory_order_relaxed); }
    /** File rate / processor rate of the current file; read it while no block runs. */
    double getRateRatio() const { return _rateRatio; }
    bool isPrepared() const { return _prepared; }
    /** Blocks or parts of blocks that ended with nothing to follow, since the start. */
    int64_t getEndCount() const { return _endCount.load(std::memory_order_relaxed); }

protected:
    // For subclasses that render other material through the same exclusion.
    /** Controlling thread: marks the change, then waits for the block in flight. */
    void _beginChange();
    void _endChange();
    /** Audio thread: raises the block flag; false (the flag lowered again) when a change is
     *  marked, and the block must then stay away. */
    bool _enterBlock();
    void _leaveBlock();
    /** Audio thread: counts an end for the notice timer. */
    void _markEnd() { _endCount.fetch_add(1, std::memory_order_relaxed); }

private:
    /** A sound file with its cache client. Made and freed off the audio thread. */
    struct Playing;

    static void _sequenceTimerFired(QFObject* player);
    static void _noticeTimerFired(QFObject* player);
    static Playing* _makePlaying(QFSoundFile* soundFile);
    static void _freePlaying(Playing* playing);

    void _renderSamples(float** outputs, int32_t frames);
    // Renders up to `frames` frames of the current file at done; answers the frames rendered
    // and whether the range or the file ended.
    int32_t _renderEqualRates(float** outputs, int32_t done, int32_t frames, bool* ended);
    int32_t _renderOtherRates(float** outputs, int32_t done, int32_t frames, bool* ended);
    // Audio thread: makes the preloaded file current when a retired slot is free.
    bool _switchToNextFile();
    void _invalidateWindows();
    // Off the audio thread: the rates of the file against the processor's.
    void _takeRates(const Playing* playing, double processorRate);
    void _startClient(Playing* playing, int32_t position, int32_t rangeStart, int32_t rangeLength);
    void _freeRetired();
    void _freeNext();

    std::atomic<Playing*> _current { nullptr };
    std::atomic<Playing*> _next { nullptr };
    std::atomic<Playing*> _retired[kRetiredSlots] {};
    std::atomic<int32_t> _position { 0 };
    std::atomic<int32_t> _rangeStart { 0 };
    std::atomic<int32_t> _rangeLength { 0 };
    std::atomic<bool> _processing { false };
    std::atomic<bool> _changing { false };
    int32_t _windowCapacity = kWindowCapacity;
    int32_t _windowCount = 0;
    QFAudioIndexFifo* _windows[kMaximumChannels] {};
    QFList* _sequence = nullptr;
    std::atomic<bool> _looping { false };
    float _lookAroundSeconds = kLookAroundSeconds;
    std::atomic<float> _gain { 1.0f };
    QFTimer* _sequenceTimer = nullptr;
    QFTimer* _noticeTimer = nullptr;
    double _processorRate = 44100.0; // taken when prepared, for switches on the audio thread
    double _exactPosition = 0.0;
    double _rateRatio = 1.0;
    bool _equalRates = true;
    bool _prepared = false;
    std::atomic<int64_t> _endCount { 0 };
    int64_t _postedEndCount = 0;
};
