#pragma once

#include "QFAudio/SoundFiles/QFFileCache.h"

#include <cstdint>

class QFSoundFile;

/**
 * The block cache of one sound file: each block holds 16384 frames of every channel as floats
 * (channel c of a block at float c x 16384), block b frames b x 16384 .. b x 16384 + 16383.
 * A fill loads blocks through the sound file's readAllChannelsForRange; frames past the end of
 * the file are zeros.
 *
 * `read` is the audio thread's way to samples: it copies what the cache holds without a lock,
 * allocation, file access or log, and answers false at the first frame it does not hold (the
 * frames before it are copied). The miss is reported by the next fill, off the audio thread.
 * `request` and `cancel` may run on the audio thread too: they publish one requester's blocks.
 *
 * Ownership: the sound file is not retained (it owns the cache).
 */
class QFSoundFileCache : public QFFileCache {
public:
    static constexpr int32_t kFramesPerBlock = 16384;

    QFClassDescription* getClassDescription() override;

    /** Sizes the cache for the sound file's channels and frames. */
    void setSoundFile(QFSoundFile* soundFile);
    QFSoundFile* getSoundFile() const { return _soundFile; }

    /** Asks for the blocks from that of `start` to that of the first frame after the range (so a
     *  range ending on a block boundary asks for the next block too). False, with the request
     *  unchanged, when `start` is at or past the end. The channel is not used: blocks hold all. */
    bool request(QFFileCacheRequester* requester, int32_t channel, int32_t start, int32_t count);
    void cancel(QFFileCacheRequester* requester);
    /** Copies `count` floats of the channel from frame `start` on; false when a frame is missing
     *  or `start` is outside the file. */
    bool read(float* buffer, int32_t channel, int32_t start, int32_t count);

    int32_t getFrameCount() const { return _frameCount; }
    int32_t getChannelCount() const { return _channelCount; }

protected:
    bool loadBlock(int32_t block, uint8_t* buffer) override;
    void reportUnderrun(int32_t firstMissingIndex, int32_t missingCount) override;

private:
    QFSoundFile* _soundFile = nullptr; // not retained
    int32_t _frameCount = 0;
    int32_t _framesPerBlock = kFramesPerBlock;
    int32_t _channelCount = 0;
};
