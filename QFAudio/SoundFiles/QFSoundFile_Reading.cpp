// QFSoundFile: reading samples directly and through the cache, sample windows and cache requests.

#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileCache.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Threads/QFLock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The size of the per-channel pointer tables handed to readers; readAllChannelsForRange reads no
// more channels than this.
constexpr int32_t kMaximumChannels = 255;

void clearSamples(float* buffer, int32_t count)
{
    if (buffer && count > 0)
        std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(count));
}

// Whole frames in `seconds` at the rate, truncated; 0 for no margin (and for NaN), saturating.
int64_t marginFrames(double seconds, double sampleRate)
{
    // Example: 0.5 s at 44100 Hz gives 22050 frames; a negative or NaN product fails the test and
    // gives 0.
    const double frames = seconds * sampleRate;
    if (!(frames > 0.0))
        return 0;
    return frames >= static_cast<double>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                               : static_cast<int64_t>(frames);
}

} // namespace

bool QFSoundFile::_clipRange(float* buffer, int32_t* start, int32_t* count, int32_t* bufferOffset)
{
    const int64_t frames = getSampleCount();
    const int64_t end = int64_t(*start) + *count;
    *bufferOffset = 0;
    if (*count <= 0)
        return false;
    // Any part of the request outside 0..frames is silence, so the whole buffer is zeroed first
    // and the reader then fills the part inside.
    if (*start < 0 || end > frames)
        clearSamples(buffer, *count);
    int64_t first = *start;
    if (first < 0) {
        // The frames before 0 are silence, and frame 0 goes where the caller expects it.
        *bufferOffset = static_cast<int32_t>(-first);
        first = 0;
    }
    // Example with 1000 frames: start -10, count 50 gives offset 10, start 0, count 40; start 990,
    // count 20 gives count 10; start 2000 leaves nothing and returns false with the buffer zeroed.
    const int64_t last = std::min(end, frames);
    if (first >= last)
        return false;
    *start = static_cast<int32_t>(first);
    *count = static_cast<int32_t>(last - first);
    return true;
}

bool QFSoundFile::getSamplesOfChannelForRange(float* buffer, int32_t channel, int32_t start, int32_t count, bool direct)
{
    if (!buffer)
        return false;
    if (!_reader) {
        // The log is for direct readers only: the audio thread writes no log.
        if (direct)
            QFLog("QFSoundFile::getSamplesOfChannelForRange(): File already closed.");
        clearSamples(buffer, count);
        return false;
    }
    const int32_t channels = getChannelCount();
    if (channels <= 0)
        return false;
    // An out-of-range channel reads the nearest valid channel instead of failing.
    channel = std::clamp(channel, 0, channels - 1);
    const int32_t requested = count;
    int32_t offset;
    // Nothing lies inside the file: the buffer is already silence, which counts as success.
    if (!_clipRange(buffer, &start, &count, &offset))
        return true;
    float* target = buffer + offset;
    // Cache reads take no lock; a miss clears the caller's whole buffer and returns false.
    if (!direct) {
        if (_cache && _cache->read(target, channel, start, count))
            return true;
        clearSamples(buffer, requested);
        return false;
    }
    bool read = true;
    QFGuard(
        [&] {
            // The readers are used only while the sound file's reading lock is held.
            QFLockScope lock(getReadingLock());
            // Split stereo keeps one reader per channel, each read as a one-channel file: channel
            // 0 is the left reader, any other the right.
            if (_fileMode == kFileModeSplitStereo) {
                QFSoundFileReader* reader = channel == 0 ? _leftReader : _rightReader;
                float* channelTable[1] = { target };
                reader->readSamples(channelTable, start, count);
            } else {
                // Only the wanted channel gets a target; every other entry stays null.
                float* channelTable[kMaximumChannels] = {};
                channelTable[channel] = target;
                _reader->readSamples(channelTable, start, count);
            }
        },
        [&](QFException*) { read = false; });
    // A raise from the reader is caught, leaving silence over the whole requested length.
    if (!read)
        clearSamples(buffer, requested);
    return read;
}

bool QFSoundFile::getSamples(float* buffer, int32_t channel, int32_t start, int32_t count)
{
    return getSamplesOfChannelForRange(buffer, channel, start, count, true);
}

bool QFSoundFile::readAllChannelsForRange(float* const* buffers, int32_t start, int32_t count)
{
    if (!buffers || !_reader)
        return false;
    const int32_t channels = std::min(getChannelCount(), kMaximumChannels);
    if (channels <= 0)
        return false;
    const int64_t frames = getSampleCount();
    const int64_t end = int64_t(start) + count;
    // A count of 0 or less is an empty success; the clipping below matches _clipRange but clears
    // every channel's buffer.
    if (count <= 0)
        return true;
    if (start < 0 || end > frames) {
        for (int32_t c = 0; c < channels; ++c)
            clearSamples(buffers[c], count);
    }
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min(end, frames);
    if (first >= last)
        return true;
    // How far into each buffer frame `first` lands, 10 for start -10.
    const auto offset = static_cast<size_t>(first - start);
    float* targets[kMaximumChannels] = {};
    for (int32_t c = 0; c < channels; ++c)
        targets[c] = buffers[c] ? buffers[c] + offset : nullptr;
    bool read = true;
    QFGuard(
        [&] {
            QFLockScope lock(getReadingLock());
            const auto from = static_cast<int32_t>(first);
            const auto length = static_cast<int32_t>(last - first);
            if (_fileMode == kFileModeSplitStereo) {
                if (targets[0])
                    _leftReader->readSamples(&targets[0], from, length);
                // The right reader is used only when the file reports a second channel.
                if (channels > 1 && targets[1])
                    _rightReader->readSamples(&targets[1], from, length);
            } else {
                _reader->readSamples(targets, from, length);
            }
        },
        [&](QFException*) { read = false; });
    if (!read) {
        for (int32_t c = 0; c < channels; ++c)
            clearSamples(buffers[c], count);
    }
    return read;
}

bool QFSoundFile::_readWindowPart(QFSoundFileClient* client, QFAudioIndexFifo* window, int32_t channel, int32_t start, int32_t count)
{
    const int32_t capacity = window->capacity;
    // The window is a ring in which frame f sits at slot f & mask; a range crossing the buffer's
    // end is read in two parts, so capacity 1024, start 1000, count 100 writes 24 frames at slots
    // 1000 to 1023 and 76 from slot 0.
    const int32_t position = start & window->mask;
    // Without a client the file is read directly; with one, only the cache is read.
    const bool direct = client == nullptr;
    if (position + count <= capacity)
        return getSamplesOfChannelForRange(window->buffer + position, channel, start, count, direct);
    const int32_t firstPart = capacity - position;
    return getSamplesOfChannelForRange(window->buffer + position, channel, start, firstPart, direct)
        && getSamplesOfChannelForRange(window->buffer, channel, start + firstPart, count - firstPart, direct);
}

bool QFSoundFile::fillSampleWindow(QFSoundFileClient* client, QFAudioIndexFifo* window, int32_t channel, int32_t start,
    int32_t count, double lookBehind, double lookAhead)
{
    if (!window || !window->buffer || window->capacity <= 0)
        return false;
    // Filling the cache first lets the cache reads below find their data.
    if (client && fillsCacheSynchronously())
        fillCacheNow();
    // Frames before 0 are dropped from the request rather than read as silence.
    if (start < 0) {
        count = static_cast<int32_t>(std::max<int64_t>(int64_t(count) + start, 0));
        if (count == 0)
            return true;
        start = 0;
    }
    const int64_t capacity = window->capacity;
    const int64_t end = int64_t(start) + count;
    const int64_t held = window->startFrame;
    int64_t first;
    int64_t frames;
    // A startFrame below 0 marks an empty window, which is filled whole from start, capacity
    // frames rather than count.
    if (held < 0) {
        first = start;
        frames = capacity;
        window->startFrame = start;
    } else if (end > held + capacity) {
        frames = std::min(capacity, end - held - capacity);
        first = end - frames;
        window->startFrame = static_cast<int32_t>(end - capacity);
    } else if (start >= held) {
        return true;
    } else {
        frames = std::min(capacity, held - start);
        first = start;
        window->startFrame = start;
    }
    // Checks first + frames against int32 overflow before the casts.
    const bool read = first <= std::numeric_limits<int32_t>::max() - frames
        && _readWindowPart(client, window, channel, static_cast<int32_t>(first), static_cast<int32_t>(frames));
    if (client) {
        if (read)
            requestRangeWithMargins(client, start, count, lookBehind, lookAhead);
        else
            requestRangeWithMargins(client, static_cast<int32_t>(std::min<int64_t>(end, std::numeric_limits<int32_t>::max())), 0,
                lookBehind, lookAhead);
    }
    // -1 marks the window empty, so the next call refills it whole.
    if (!read)
        window->startFrame = -1;
    return read;
}

bool QFSoundFile::readSamplesIntoWindow(QFAudioIndexFifo* window, int32_t channel, int32_t start, int32_t count)
{
    return fillSampleWindow(nullptr, window, channel, start, count, 0.0, 0.0);
}

void QFSoundFile::_requestBlocks(QFFileCacheRequester* requester, int32_t start, int32_t count)
{
    const int64_t frames = getSampleCount();
    int64_t first = start;
    int64_t end = int64_t(start) + count;
    // The range is clipped to 0..frames; a range wholly outside asks for nothing.
    if (first < 0) {
        if (end < 1)
            return;
        first = 0;
    }
    if (first >= frames)
        return;
    end = std::min(end, frames);
    _cache->request(requester, 0, static_cast<int32_t>(first), static_cast<int32_t>(end - first));
}

void QFSoundFile::requestRange(QFSoundFileClient* client, int32_t start, int32_t count)
{
    if (!_cache || !client || !client->_firstRequester)
        return;
    _requestBlocks(client->_firstRequester, start, count);
}

void QFSoundFile::requestRangeWithMargins(QFSoundFileClient* client, int32_t start, int32_t count, double lookBehind,
    double lookAhead)
{
    const int64_t frames = getSampleCount();
    // Example: start 1000, count 500, lookBehind 0.1 s and lookAhead 1 s at 44100 Hz give from
    // 1000 − 4410, clamped to 0, and to 1500 + 44100, capped at frames − 1.
    int64_t from = int64_t(start) - marginFrames(lookBehind, _sampleRate);
    int64_t to = int64_t(start) + count + marginFrames(lookAhead, _sampleRate);
    from = std::max<int64_t>(from, 0);
    if (to >= frames)
        to = frames - 1;
    if (from < to)
        requestRange(client, static_cast<int32_t>(from), static_cast<int32_t>(to - from));
}

void QFSoundFile::requestClientLoopRange(QFSoundFileClient* client, double, double lookAhead)
{
    if (!_cache || !client || !client->_secondRequester)
        return;
    // The second requester covers the range from _playStart for lookAhead seconds.
    if (client->_playLength != 0) {
        const int64_t frames = getSampleCount();
        const int64_t from = std::max<int64_t>(client->_playStart, 0);
        int64_t to = int64_t(client->_playStart) + marginFrames(lookAhead, _sampleRate);
        if (to >= frames)
            to = frames - 1;
        if (from < to && _cache->request(client->_secondRequester, 0, static_cast<int32_t>(from), static_cast<int32_t>(to - from)))
            return;
    }
    // Reached with no play length, an empty range or a failed request: the second requester's
    // request is cancelled.
    _cache->cancel(client->_secondRequester);
}

void QFSoundFile::fillCacheNow()
{
    if (_cache)
        _cache->fillNow();
}

QFSoundFileClient* QFSoundFile::createClient()
{
    QFAssertOr(_reader, return nullptr);
    // The cache is created with the first client and starts filling at once; removeClient releases
    // it with the last client.
    if (!_cache) {
        _cache = QFNew<QFSoundFileCache>();
        _cache->setSoundFile(this);
        _cache->startFilling();
    }
    QFSoundFileClient* client = QFNew<QFSoundFileClient>();
    client->_soundFile = QFRetain(this);
    // Each client gets two requesters: the first for window fills and requestRange, the second for
    // the loop range.
    client->_firstRequester = _cache->addRequester();
    client->_secondRequester = _cache->addRequester();
    _clients->addObject(client);
    // Drops the reference from QFNew; the caller receives no reference of its own.
    client->release();
    return client;
}

void QFSoundFile::removeClient(QFSoundFileClient* client)
{
    // Null and clients of other sound files are ignored.
    if (!client || client->_soundFile != this)
        return;
    // The client's reference may be the last one to this sound file.
    QFScopedRelease<QFSoundFile> keep(QFRetain(this));
    if (_cache) {
        _cache->removeRequester(client->_firstRequester);
        _cache->removeRequester(client->_secondRequester);
    }
    client->_firstRequester = nullptr;
    client->_secondRequester = nullptr;
    QFRelease(client->_soundFile);
    _clients->removeObject(client);
    // With the last client gone, filling stops and the cache is released; the next createClient
    // makes a new one.
    if (_clients->getCount() == 0 && _cache) {
        _cache->stopFilling();
        QFRelease(_cache);
    }
}
