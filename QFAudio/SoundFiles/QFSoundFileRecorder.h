#pragma once

#include "QFAudio/Processors/QFAudioProcessor.h"

#include <atomic>
#include <cstdint>

class QFSoundFile;
class QFTimer;

/**
 * Records what passes through it into a sound file open for writing. The audio thread copies
 * each block it processes (its inputs, passed on to its outputs unchanged) into the current
 * one of two blocks of half a second; a full block becomes the pending one, and a timer of the
 * thread that started the recording appends it to the file (writePendingBuffer). A block that
 * fills while the other still waits for the timer is dropped and counted, never written over.
 *
 * Thread: processSamples is the audio thread's and never waits, allocates or touches the file.
 * startRecording and stopRecording belong to the controlling thread, which turns the
 * framework's loop; a stopRecording on the thread that runs the recorder's blocks (a voice that
 * ends) is only marked there, and the timer's next run carries it out.
 *
 * Ownership: retains the sound file while recording; stopping closes it and lets it go.
 *
 *     recorder->setInputChannelFormat(QFAudioStereo);
 *     recorder->setOutputChannelFormat(QFAudioStereo);
 *     recorder->run();
 *     recorder->startRecording(QFSoundFile::createForWriting(path, 2, QFAudioStereo, 44100.0, 16));
 *     ...
 *     recorder->stopRecording(); // appends the rest and closes the file
 */
class QFSoundFileRecorder : public QFAudioProcessor {
public:
    static constexpr int32_t kBlockCount = 2;
    static constexpr double kBlockSeconds = 0.5;
    static constexpr double kTimerInterval = 0.1;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    bool canProcessInPlace() override;
    /** Passes the inputs on and, while recording, copies them into the current block. */
    void processSamples(float** inputs, float** outputs, int32_t frames) override;

    /** Makes the blocks for the file's channels and rate and starts the timer. Raises
     *  "QFAssertionException" for a file without a writer or while recording. */
    void startRecording(QFSoundFile* soundFile);
    bool isRecording();
    /** Appends the pending block; a failed append logs "Error while recording to file." and stops. */
    void writePendingBuffer();
    /** Logs "Stop recording.", appends what the blocks hold, stops the timer and closes the file.
     *  On the thread of the recorder's blocks it only marks the stop for the timer's next run. */
    void stopRecording();

    QFSoundFile* getSoundFile() const { return _soundFile; }
    /** Frames dropped because the timer had not yet appended the other block. */
    int64_t getDroppedFrames() const { return _droppedFrames.load(std::memory_order_relaxed); }

private:
    static void _timerFired(QFObject* recorder);
    void _freeBlocks();
    void _appendBlock(int32_t block, int32_t frames);
    void _finishRecording();

    QFSoundFile* _soundFile = nullptr;
    std::atomic<bool> _recording { false };
    float** _blocks[kBlockCount] {};
    int32_t _blockFrames = 0;
    int32_t _channelCount = 0;
    int32_t _currentBlock = 0;
    int32_t _currentFrames = 0;
    std::atomic<int32_t> _pendingBlock { -1 };
    int32_t _pendingFrames = 0;
    QFTimer* _timer = nullptr;
    std::atomic<bool> _processing { false };
    std::atomic<bool> _stopMarked { false };
    std::atomic<uintptr_t> _audioThread { 0 }; // the thread of the last block
    bool _writeFailed = false;
    std::atomic<int64_t> _droppedFrames { 0 };
};
