#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFFileCacheRequester;
class QFSoundFile;
struct QFAudioIndexFifo;

/**
 * One player's handle on a sound file's cache: a moving read range (the first requester), a
 * loop range (the second) and the play range that the loop range follows. Made only by
 * QFSoundFile::createClient and dropped by QFSoundFile::removeClient.
 *
 * Thread: `fillWindow` and `cancelRequests` are for the audio thread (no lock, no allocation);
 * `setPlayRange` and `prefetch` load the cache at once and belong to other threads.
 * Ownership: retains its sound file; the requesters belong to the sound file's cache.
 */
class QFSoundFileClient : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** A negative length is 0. With a length, the loop range is asked for and loaded at once. */
    void setPlayRange(int32_t start, int32_t length, double lookBehind, double lookAhead);
    void getPlayRange(int32_t* start, int32_t* length) const;
    /** Loads the exact range at once, then the range widened by the margins, which stays asked for. */
    void prefetch(int32_t start, int32_t count, double lookBehind, double lookAhead);
    /** The sound file's fillSampleWindow through this client. */
    bool fillWindow(QFAudioIndexFifo* window, int32_t channel, int32_t start, int32_t count, double lookBehind, double lookAhead);
    void cancelRequests();

    QFSoundFile* getSoundFile() const { return _soundFile; }
    QFFileCacheRequester* getFirstRequester() const { return _firstRequester; }
    QFFileCacheRequester* getSecondRequester() const { return _secondRequester; }

private:
    friend class QFSoundFile;

    QFSoundFile* _soundFile = nullptr;
    QFFileCacheRequester* _firstRequester = nullptr;
    QFFileCacheRequester* _secondRequester = nullptr;
    int32_t _playStart = 0;
    int32_t _playLength = 0;
};
