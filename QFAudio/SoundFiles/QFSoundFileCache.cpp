/*
 * Serves a sound file's samples through QFFileCache blocks. setSoundFile sizes the cache from the
 * file's channels and frames. request turns a frame range into the block range a requester wants
 * loaded. loadBlock fills one block by reading all channels of its frames, and read copies one
 * channel out of pinned blocks. A read that meets a block not held records the miss, and
 * reportUnderrun later logs it against each active request.
 */
#include "QFAudio/SoundFiles/QFSoundFileCache.h"

#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cstring>
#include <limits>

QFClassDescription* QFSoundFileCache::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileCache", "QFFileCache", &QFMakeBare<QFSoundFileCache> };
    static QFClassSlot slot;
    return slot.describe<QFFileCache>(kRecord, this);
}

void QFSoundFileCache::setSoundFile(QFSoundFile* soundFile)
{
    QFAssertOr(soundFile, return);
    const int32_t channels = soundFile->getChannelCount();
    // The sound file opens only files of 1 to 255 channels.
    QFAssertOr(channels > 0 && channels <= 255, return);
    _soundFile = soundFile;
    _channelCount = channels;
    _frameCount = std::max(soundFile->getSampleCount(), 0);
    _framesPerBlock = kFramesPerBlock;
    // One block holds 16384 floats of every channel: 2 channels give 2 x 16384 x 4 = 131072 bytes.
    setBlockSize(channels * kFramesPerBlock * static_cast<int32_t>(sizeof(float)));
    // The total is counted in 64 bits. 44100 stereo frames are 352800 bytes, and longer files can
    // pass 2^31.
    open(int64_t(_frameCount) * channels * static_cast<int64_t>(sizeof(float)), 0);
}

bool QFSoundFileCache::request(QFFileCacheRequester* requester, int32_t, int32_t start, int32_t count)
{
    if (!requester || start >= _frameCount)
        return false;
    // A negative start reads from frame 0, and the count is cut at the file's end. Example: start
    // 16000 and count 1000 in a 16500-frame file give 500 frames and blocks 0 to 1.
    start = std::max(start, 0);
    const int32_t frames = std::clamp(count, 0, _frameCount - start);
    requester->setBlocks(start / _framesPerBlock, (start + frames) / _framesPerBlock);
    return true;
}

void QFSoundFileCache::cancel(QFFileCacheRequester* requester)
{
    if (requester)
        requester->setBlocks(-1, -1);
}

bool QFSoundFileCache::read(float* buffer, int32_t channel, int32_t start, int32_t count)
{
    if (start < 0 || start >= _frameCount || channel < 0 || channel >= _channelCount)
        return false;
    int32_t remaining = std::min(std::max(count, 0), _frameCount - start);
    while (remaining > 0) {
        int32_t slot;
        // pinBlock answers null for a block that is not loaded, and that ends the copy at that
        // frame.
        const auto* block = reinterpret_cast<const float*>(pinBlock(start / _framesPerBlock, &slot));
        if (!block)
            break;
        const int32_t offset = start % _framesPerBlock;
        // Each copy runs to the end of its block. Example: start 16380 and count 10 copy 4 frames
        // from block 0 at offset 16380, then 6 frames from block 1 at offset 0.
        const int32_t n = std::min(remaining, _framesPerBlock - offset);
        std::memcpy(buffer, block + static_cast<size_t>(channel) * _framesPerBlock + offset, sizeof(float) * static_cast<size_t>(n));
        unpinBlock(slot);
        start += n;
        buffer += n;
        remaining -= n;
    }
    if (remaining == 0)
        return true;
    // The first frame not copied and the count left are what reportUnderrun later receives.
    noteUnderrun(start, remaining);
    return false;
}

bool QFSoundFileCache::loadBlock(int32_t block, uint8_t* buffer)
{
    // A block whose first frame would not fit in int32 is refused, because the range read takes an
    // int32 start.
    if (!_soundFile || int64_t(block) * _framesPerBlock > std::numeric_limits<int32_t>::max())
        return false;
    // 255 pointers cover the most channels setSoundFile accepts. Each pointer marks its channel's
    // run of floats in the block.
    float* channels[255];
    for (int32_t c = 0; c < _channelCount; ++c)
        channels[c] = reinterpret_cast<float*>(buffer) + static_cast<size_t>(c) * _framesPerBlock;
    return _soundFile->readAllChannelsForRange(channels, block * _framesPerBlock, _framesPerBlock);
}

void QFSoundFileCache::reportUnderrun(int32_t firstMissingIndex, int32_t missingCount)
{
    const int32_t count = getRequesterCount();
    for (int32_t r = 0; r < count; ++r) {
        const QFFileCacheRequester* requester = getRequester(r);
        int32_t first, last;
        requester->getBlocks(&first, &last);
        if (!requester->isActive() || first < 0)
            continue;
        // Each active requester with blocks set gets one line. Its blocks are turned into frames,
        // from the first frame of its first block to the first frame of its last.
        QFLog("QFSoundFileCache: buffer unnderrun at sample index %i (%i samples) with pending request from %i to %i",
            firstMissingIndex, missingCount, first * _framesPerBlock, last * _framesPerBlock);
    }
}
