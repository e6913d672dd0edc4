/*
 * Records the audio passing through a processor into a sound file, with no file work on the audio
 * thread. The audio thread copies frames into one of kBlockCount preallocated blocks. When a block
 * fills, it publishes the block's index in _pendingBlock and moves on. A repeating timer appends
 * the pending block to the file and then clears the index. Only one block can wait: a block that
 * fills while another is pending is counted in _droppedFrames. A stop on the audio thread is only
 * marked; the finish step waits for processing to leave, writes the pending and partial blocks,
 * and closes the file.
 */
#include "QFAudio/SoundFiles/QFSoundFileRecorder.h"

#include "QFAudio/Formats/QFAudioChannelBuffers.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Threads/QFTimer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Its address tells threads apart without asking the system.
thread_local char tThreadMark = 0;

// Compared in stopRecording with the mark each processSamples call stores in _audioThread.
uintptr_t currentThreadMark()
{
    return reinterpret_cast<uintptr_t>(&tThreadMark);
}

} // namespace

QFClassDescription* QFSoundFileRecorder::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileRecorder", "QFAudioProcessor", &QFMakeBare<QFSoundFileRecorder> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessor>(kRecord, this);
}

void QFSoundFileRecorder::releaseObjects()
{
    // Stopping comes before freeing, so the last partial block is appended while its buffers still
    // exist.
    stopRecording();
    _freeBlocks();
    QFAudioProcessor::releaseObjects();
}

bool QFSoundFileRecorder::canProcessInPlace()
{
    // In place is allowed because the samples are taken from outputs when inputs is null.
    return true;
}

void QFSoundFileRecorder::_freeBlocks()
{
    for (float**& block : _blocks) {
        // Nulled so a later _freeBlocks call never frees the same buffers again.
        QFAudioFreeChannelBuffers(block);
        block = nullptr;
    }
}

void QFSoundFileRecorder::startRecording(QFSoundFile* soundFile)
{
    QFAssertOr(soundFile && soundFile->getWriter(), return);
    QFAssertOr(!isRecording() && !_timer, return);
    const int32_t channels = soundFile->getChannelCount();
    // Rounded up, so a fractional frame count becomes a whole frame; the check below allows 1 to
    // 16777216 frames.
    const double frames = std::ceil(soundFile->getSampleRate() * kBlockSeconds);
    QFAssertOr(channels > 0 && channels <= 255 && frames >= 1.0 && frames <= 1 << 24, return);
    _freeBlocks();
    _blockFrames = static_cast<int32_t>(frames);
    _channelCount = channels;
    for (float**& block : _blocks) {
        block = QFAudioAllocateChannelBuffers(_blockFrames, channels | QFAudioChannelFormatBus);
        // If any allocation fails, all blocks, including those already made, are freed and
        // recording does not start.
        QFAssertOr(block, { _freeBlocks(); return; });
    }
    QFAssign(_soundFile, soundFile);
    _currentBlock = 0;
    _currentFrames = 0;
    _pendingFrames = 0;
    _pendingBlock.store(-1, std::memory_order_relaxed);
    _stopMarked.store(false, std::memory_order_relaxed);
    _writeFailed = false;
    // Repeats every kTimerInterval and passes this recorder to _timerFired.
    _timer = QFRetain(QFTimer::createWithFunction(&_timerFired, this, kTimerInterval, true));
    // The release store publishes the relaxed settings above to the audio thread, which reads
    // _recording before touching them.
    _recording.store(true, std::memory_order_release);
}

bool QFSoundFileRecorder::isRecording()
{
    return _recording.load(std::memory_order_acquire);
}

void QFSoundFileRecorder::processSamples(float** inputs, float** outputs, int32_t frames)
{
    // Set before _recording is read, both sequentially consistent. Either _finishRecording sees
    // processing and waits, or this call sees recording already off.
    _processing.store(true, std::memory_order_seq_cst);
    _audioThread.store(currentThreadMark(), std::memory_order_relaxed);
    QFAudioProcessor::processSamples(inputs, outputs, frames);
    const float* const* source = inputs ? inputs : outputs;
    if (_recording.load(std::memory_order_seq_cst) && !_stopMarked.load(std::memory_order_relaxed) && source && frames > 0) {
        // Channels beyond the processor's input count are recorded as silence.
        const int32_t available = std::min(getInputChannelCount(), _channelCount);
        for (int32_t done = 0; done < frames;) {
            // Fills up to the end of the current block. For example, a 512-frame call with 300
            // frames left in the block fills those 300, then 212 in the next block.
            const int32_t n = std::min(frames - done, _blockFrames - _currentFrames);
            float** block = _blocks[_currentBlock];
            for (int32_t c = 0; c < _channelCount; ++c) {
                float* destination = block[c] + _currentFrames;
                // Channels the inputs lack are silent, never what the block held before.
                if (c < available && source[c])
                    std::memcpy(destination, source[c] + done, sizeof(float) * static_cast<size_t>(n));
                else
                    std::memset(destination, 0, sizeof(float) * static_cast<size_t>(n));
            }
            _currentFrames += n;
            done += n;
            if (_currentFrames < _blockFrames)
                continue;
            if (_pendingBlock.load(std::memory_order_acquire) != -1) {
                // The timer has not appended the other block yet: this one is lost, not written over it.
                _droppedFrames.fetch_add(_currentFrames, std::memory_order_relaxed);
            } else {
                // The frame count is set before the release store, so the timer, which loads the
                // index with acquire, sees it.
                _pendingFrames = _currentFrames;
                _pendingBlock.store(_currentBlock, std::memory_order_release);
                _currentBlock = (_currentBlock + 1) % kBlockCount;
            }
            _currentFrames = 0;
        }
    }
    _processing.store(false, std::memory_order_release);
}

void QFSoundFileRecorder::_appendBlock(int32_t block, int32_t frames)
{
    if (_writeFailed)
        return;
    // An exception from appendSamples only sets the flag. The stop is then marked, and no later
    // append is attempted.
    QFGuard([&] { _soundFile->appendSamples(_blocks[block], frames); }, [&](QFException*) { _writeFailed = true; });
    if (_writeFailed) {
        QFLog("Error while recording to file.");
        _stopMarked.store(true, std::memory_order_relaxed);
    }
}

void QFSoundFileRecorder::writePendingBuffer()
{
    const int32_t pending = _pendingBlock.load(std::memory_order_acquire);
    if (pending == -1 || !_soundFile)
        return;
    _appendBlock(pending, _pendingFrames);
    // Cleared only after the append, so the audio thread cannot hand this block back while it is
    // being written.
    _pendingBlock.store(-1, std::memory_order_release);
    // The timer thread is not the audio thread, so this stop finishes at once.
    if (_stopMarked.load(std::memory_order_relaxed))
        stopRecording();
}

void QFSoundFileRecorder::_timerFired(QFObject* recorder)
{
    auto* self = static_cast<QFSoundFileRecorder*>(recorder);
    self->writePendingBuffer();
    // Finishes a stop marked on the audio thread. If writePendingBuffer already finished,
    // _soundFile is null and the call returns at once.
    if (self->_stopMarked.load(std::memory_order_acquire))
        self->_finishRecording();
}

void QFSoundFileRecorder::stopRecording()
{
    // On the audio thread (a voice that ended) the stop is only marked: no file work there.
    if (_audioThread.load(std::memory_order_relaxed) == currentThreadMark()) {
        _stopMarked.store(true, std::memory_order_release);
        _recording.store(false, std::memory_order_release);
        return;
    }
    _finishRecording();
}

void QFSoundFileRecorder::_finishRecording()
{
    // Makes a second call do nothing, since _soundFile is cleared at the end.
    if (!_soundFile)
        return;
    // The exchange turns recording off before the wait below, so any later processSamples call
    // stops copying.
    const bool wasRecording = _recording.exchange(false, std::memory_order_seq_cst);
    if (wasRecording || _stopMarked.load(std::memory_order_relaxed))
        QFLog("Stop recording.");
    // The block in flight ends before the blocks are read; later ones see recording off.
    while (_processing.load(std::memory_order_seq_cst))
        QFThread::yield();
    if (_timer)
        _timer->invalidate();
    QFRelease(_timer);
    // A full block that still waits goes first, so no audio is lost to the partial one.
    const int32_t pending = _pendingBlock.exchange(-1, std::memory_order_acq_rel);
    if (pending != -1)
        _appendBlock(pending, _pendingFrames);
    // The partial block is written after the full one, keeping the frames in order.
    if (_currentFrames > 0)
        _appendBlock(_currentBlock, _currentFrames);
    _currentFrames = 0;
    QFSoundFile* file = _soundFile;
    _soundFile = nullptr;
    // Exceptions from closing are ignored, and the file is released either way.
    QFGuard([&] { file->close(); }, [](QFException*) {});
    QFRelease(file);
    _stopMarked.store(false, std::memory_order_relaxed);
}
