#include "QFAudio/SoundFiles/QFSoundFile.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Threads/QFTimer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr double kFlushInterval = 0.333333;

} // namespace

/**
 * The recording ring. The audio thread is the only writer of the write index and of the slots
 * it fills, the flusher the only writer of the read index; each publishes its index with a
 * release store after its work on the slot, and reads the other's with an acquire load.
 *
 * The read index names the slot being appended (or appended last), so the writer never fills
 * it: a ring of n slots holds at most n - 1 that wait, and full is told apart from empty.
 */
struct QFSoundFileWriteRing {
    std::unique_ptr<float[]> samples;      // slot s, channel c at (s x channels + c) x frames per slot
    std::unique_ptr<float*[]> slotBuffers; // slot s's channel buffers at s x channels
    std::unique_ptr<int32_t[]> slotFrames;
    int32_t slotCount = 0;
    int32_t channelCount = 0;
    int32_t framesPerSlot = 0;
    std::atomic<int32_t> readIndex { -1 };
    std::atomic<int32_t> writeIndex { -1 };
    QFTimer* flushTimer = nullptr; // retained

    int32_t following(int32_t index) const { return index + 1 >= slotCount ? 0 : index + 1; }
    // -1 (nothing yet) is the slot before slot 0.
    int32_t normalized(int32_t index) const { return index < 0 ? slotCount - 1 : index; }
    float* const* buffersOfSlot(int32_t slot) const { return slotBuffers.get() + static_cast<size_t>(slot) * channelCount; }
};

void QFSoundFile::openWriteBuffers(int32_t framesPerSlot, double seconds)
{
    QFAssertOr(framesPerSlot > 0, return);
    QFAssertOr(std::isfinite(seconds) && seconds >= 0.0, return);
    closeWriteBuffers();
    const int32_t channels = getChannelCount();
    QFAssertOr(channels > 0, return);
    const double slots = std::trunc(_sampleRate * seconds / framesPerSlot) + 1.0;
    // One slot more than the spare one, so a ring can hold anything at all.
    QFAssertOr(std::isfinite(slots) && slots * channels * framesPerSlot <= double(std::numeric_limits<int32_t>::max()), return);
    const auto slotCount = std::max<int32_t>(static_cast<int32_t>(slots), 2);

    auto ring = std::make_unique<QFSoundFileWriteRing>();
    const size_t buffers = static_cast<size_t>(slotCount) * channels;
    ring->samples.reset(new (std::nothrow) float[buffers * framesPerSlot]);
    ring->slotBuffers.reset(new (std::nothrow) float*[buffers]);
    ring->slotFrames.reset(new (std::nothrow) int32_t[slotCount]());
    QFAssertOr(ring->samples && ring->slotBuffers && ring->slotFrames, return);
    for (size_t b = 0; b < buffers; ++b)
        ring->slotBuffers[b] = ring->samples.get() + b * framesPerSlot;
    ring->slotCount = slotCount;
    ring->channelCount = channels;
    ring->framesPerSlot = framesPerSlot;
    ring->flushTimer = QFRetain(QFTimer::createWithFunction(&_flushTimerFired, this, kFlushInterval, true));
    _writeRing.store(ring.release(), std::memory_order_release);
}

bool QFSoundFile::bufferSamples(float* const* buffers, int32_t frames)
{
    // Counted in before the ring is looked at, so closing waits for this call to leave it.
    _writeRingUsers.fetch_add(1, std::memory_order_seq_cst);
    QFSoundFileWriteRing* ring = _writeRing.load(std::memory_order_seq_cst);
    bool stored = false;
    if (ring && frames <= 0) {
        stored = frames == 0;
    } else if (ring && buffers) {
        const int32_t count = ring->slotCount;
        const int32_t perSlot = ring->framesPerSlot;
        const int32_t written = ring->normalized(ring->writeIndex.load(std::memory_order_relaxed));
        const int32_t read = ring->normalized(ring->readIndex.load(std::memory_order_acquire));
        const int32_t waiting = (written - read + count) % count;
        const int64_t needed = (int64_t(frames) + perSlot - 1) / perSlot;
        if (needed > count - 1 - waiting) {
            _droppedRecordingFrames.fetch_add(frames, std::memory_order_relaxed);
        } else {
            int32_t slot = written;
            for (int32_t offset = 0; offset < frames; offset += perSlot) {
                slot = ring->following(slot);
                const int32_t n = std::min(perSlot, frames - offset);
                float* const* destination = ring->buffersOfSlot(slot);
                for (int32_t c = 0; c < ring->channelCount; ++c)
                    std::memcpy(destination[c], buffers[c] + offset, sizeof(float) * static_cast<size_t>(n));
                ring->slotFrames[slot] = n;
                ring->writeIndex.store(slot, std::memory_order_release);
            }
            stored = true;
        }
    }
    _writeRingUsers.fetch_sub(1, std::memory_order_release);
    return stored;
}

bool QFSoundFile::bufferFullSlot(float* const* buffers)
{
    // Counted in as bufferSamples is, so the ring cannot go while its slot size is read.
    _writeRingUsers.fetch_add(1, std::memory_order_seq_cst);
    const QFSoundFileWriteRing* ring = _writeRing.load(std::memory_order_seq_cst);
    const bool stored = ring && bufferSamples(buffers, ring->framesPerSlot);
    _writeRingUsers.fetch_sub(1, std::memory_order_release);
    return stored;
}

void QFSoundFile::flushWriteBuffers()
{
    QFSoundFileWriteRing* ring = _writeRing.load(std::memory_order_acquire);
    if (!ring) {
        QFFatalError("QFSoundFile: Write buffers are closed, cannot sync file.");
        return;
    }
    _flushRing(ring);
}

void QFSoundFile::_flushRing(QFSoundFileWriteRing* ring)
{
    const int64_t dropped = _droppedRecordingFrames.load(std::memory_order_relaxed);
    if (dropped != _reportedDroppedFrames) {
        QFLog("QFSoundFile: recording ring full, %lld frames dropped", static_cast<long long>(dropped - _reportedDroppedFrames));
        _reportedDroppedFrames = dropped;
    }
    // The write index is read again before each slot, so slots filled meanwhile go along.
    for (;;) {
        const int32_t read = ring->readIndex.load(std::memory_order_relaxed);
        if (ring->writeIndex.load(std::memory_order_acquire) == read)
            break;
        const int32_t slot = ring->following(read);
        // Published before the append: the writer keeps off the slot being appended.
        ring->readIndex.store(slot, std::memory_order_release);
        appendSamples(ring->buffersOfSlot(slot), ring->slotFrames[slot]);
    }
}

void QFSoundFile::closeWriteBuffers()
{
    QFSoundFileWriteRing* ring = _writeRing.exchange(nullptr, std::memory_order_seq_cst);
    if (!ring)
        return;
    ring->flushTimer->invalidate();
    QFRelease(ring->flushTimer);
    while (_writeRingUsers.load(std::memory_order_seq_cst) > 0)
        QFThread::yield();
    std::unique_ptr<QFSoundFileWriteRing> owned(ring);
    _flushRing(ring);
}

bool QFSoundFile::hasWriteBuffers() const
{
    return _writeRing.load(std::memory_order_acquire) != nullptr;
}

int32_t QFSoundFile::getWriteBufferSlotCount() const
{
    const QFSoundFileWriteRing* ring = _writeRing.load(std::memory_order_acquire);
    return ring ? ring->slotCount : 0;
}

int32_t QFSoundFile::getWriteBufferFramesPerSlot() const
{
    const QFSoundFileWriteRing* ring = _writeRing.load(std::memory_order_acquire);
    return ring ? ring->framesPerSlot : 0;
}

void QFSoundFile::_flushTimerFired(QFObject* soundFile)
{
    static_cast<QFSoundFile*>(soundFile)->flushWriteBuffers();
}
