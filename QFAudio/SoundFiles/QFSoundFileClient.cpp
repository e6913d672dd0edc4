/*
 * Connects one player to its sound file's cache. Play-range and prefetch calls become range
 * requests on the sound file, each followed by an immediate cache fill. fillWindow and
 * cancelRequests only forward to the sound file or its cache. Each call that needs the sound file
 * checks for it first, so a client without one does nothing and fillWindow returns false.
 */
#include "QFAudio/SoundFiles/QFSoundFileClient.h"

#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileCache.h"
#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* QFSoundFileClient::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileClient", "QFObject", &QFMakeBare<QFSoundFileClient> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFSoundFileClient::releaseObjects()
{
    // The sound file is released here before the base class releases its own objects.
    QFRelease(_soundFile);
    QFObject::releaseObjects();
}

void QFSoundFileClient::setPlayRange(int32_t start, int32_t length, double lookBehind, double lookAhead)
{
    _playStart = start;
    // Example: a length of -5 is stored as 0, so no loop range is requested.
    _playLength = length < 0 ? 0 : length;
    if (_playLength == 0 || !_soundFile)
        return;
    _soundFile->requestClientLoopRange(this, lookBehind, lookAhead);
    _soundFile->fillCacheNow();
}

void QFSoundFileClient::getPlayRange(int32_t* start, int32_t* length) const
{
    if (start)
        *start = _playStart;
    if (length)
        *length = _playLength;
}

void QFSoundFileClient::prefetch(int32_t start, int32_t count, double lookBehind, double lookAhead)
{
    if (!_soundFile)
        return;
    // The exact range is filled before the widened one, so the requested frames are loaded before
    // any margin is.
    _soundFile->requestRange(this, start, count);
    _soundFile->fillCacheNow();
    _soundFile->requestRangeWithMargins(this, start, count, lookBehind, lookAhead);
    _soundFile->fillCacheNow();
}

bool QFSoundFileClient::fillWindow(QFAudioIndexFifo* window, int32_t channel, int32_t start, int32_t count, double lookBehind,
    double lookAhead)
{
    return _soundFile && _soundFile->fillSampleWindow(this, window, channel, start, count, lookBehind, lookAhead);
}

void QFSoundFileClient::cancelRequests()
{
    // Both requesters are cancelled on the sound file's cache; without a sound file or a cache
    // nothing happens.
    QFSoundFileCache* cache = _soundFile ? _soundFile->getCache() : nullptr;
    if (!cache)
        return;
    cache->cancel(_firstRequester);
    cache->cancel(_secondRequester);
}
