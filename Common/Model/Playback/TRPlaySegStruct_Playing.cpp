// Starting and stopping a play segment around the song time, and what it asks of its client.

#include "Common/Model/Playback/TRPlaySegStruct.h"

#include "QFAudio/Formats/QFAudioIndexFifo.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"

#include <algorithm>
#include <cmath>

namespace {

// A ring holds about 1.2 s of the source at most, and never much more than the segment.
constexpr double kRingSeconds = 1.2;

int32_t powerOfTwoAbove(double value)
{
    const double exponent = std::trunc(std::log2(value) + 1.0);
    return static_cast<int32_t>(std::exp2(std::clamp(exponent, 0.0, 30.0)));
}

double songTimeOf(QFAudioTimeStamp* stamp, bool* valid)
{
    *valid = stamp && stamp->hasSongTime();
    return *valid ? stamp->getSongTime() : 0.0;
}

} // namespace

void TRPlaySegStruct::setSoundFileClient(QFSoundFileClient* client)
{
    QFAssign(_soundFileClient, client);
}

// The effective number of entries of the inverse time table, so a description whose frame
// count runs past its block reads nothing outside it.
int32_t TRPlaySegStruct::_tableIndexForTime(double t) const
{
    int32_t count = tableFrameCount;
    if (inverseTimeTableLength > 0)
        count = std::min(count, inverseTimeTableLength);
    if (count <= 0)
        return -1;
    const double place = std::trunc((t - startTime) * timeScale * tableFrameRate);
    if (!(place > 0.0))
        return 0;
    return place < count - 1 ? static_cast<int32_t>(place) : count - 1;
}

double TRPlaySegStruct::_sourcePositionForTime(double t) const
{
    const int32_t k = inverseTimeTable ? _tableIndexForTime(t) : -1;
    if (k < 0)
        return 0.0;
    // A table value far outside 0..1 still names a 32-bit sample, so the ring's first sample is one.
    const double position = lengthInSource * inverseTimeTable[k];
    return std::isfinite(position) ? std::clamp(position, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)) : 0.0;
}

int32_t TRPlaySegStruct::getRingCapacity() const
{
    if (lengthInSource <= 0 || tableFrameCount <= 0 || !(sourceSampleRate > 0.0) || !std::isfinite(sourceSampleRate))
        return 0;
    return std::min({ powerOfTwoAbove(lengthInSource), powerOfTwoAbove(kRingSeconds * sourceSampleRate),
        QFAudioIndexFifoMaximumCapacity });
}

bool TRPlaySegStruct::_isWanted(double t)
{
    const double lookAhead = getLookAhead();
    if (t + lookAhead >= startTime && t - lookAhead <= endTime)
        return true;
    QFAudioTimeManager* source = getEffectiveTimeSource();
    if (!source->isCycleEnabled())
        return false;
    bool hasStart, hasEnd;
    const double cycleStart = songTimeOf(source->getCycleStart(), &hasStart);
    const double cycleEnd = songTimeOf(source->getCycleEnd(), &hasEnd);
    // Near the cycle's end, the segments around its start are wanted again soon.
    return hasStart && hasEnd && t <= cycleEnd && cycleEnd <= t + lookAhead && cycleStart + lookAhead > startTime
        && cycleStart - lookAhead < endTime;
}

void TRPlaySegStruct::updateForTime(QFAudioTimeStamp* stamp)
{
    bool valid;
    const double t = songTimeOf(stamp, &valid);
    const bool wanted = valid && _isWanted(t);
    const bool isActive = active.load();
    if (wanted && !isActive)
        start(t);
    else if (!wanted && isActive)
        stop(false);
}

void TRPlaySegStruct::start(double songTime)
{
    if (active.load())
        return;
    if (getRing(0) || getRing(1))
        stop(true);
    // Only the spectral routine reads them (about 230 KB a segment).
    if (playMode == kSpectralPlayMode)
        makeSpectralBuffers();
    lockTables();
    currentRoutine = playMode;
    synchronised.store(false);

    QFAudioIndexFifo* left = nullptr;
    QFAudioIndexFifo* right = nullptr;
    const int32_t capacity = _soundFileClient && playMode != 0 ? getRingCapacity() : 0;
    if (capacity > 0) {
        left = QFAudioIndexFifoCreate(capacity);
        right = stereo ? QFAudioIndexFifoCreate(capacity) : nullptr;
    }

    double t = songTime;
    if (const double from = windowStart, to = windowEnd; from <= to)
        t = std::clamp(t, from, to);
    const double g = _sourcePositionForTime(t);
    int64_t first = static_cast<int64_t>(std::trunc(g + startInSource)) - capacity / 2;
    first = std::max<int64_t>(first, 0);
    // A ring longer than the segment near the start of its file begins before sample 0; the
    // client gives silence there.
    first = std::min<int64_t>(first, int64_t { startInSource } + lengthInSource - capacity);
    const auto firstSample = static_cast<int32_t>(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));

    setReadAheadRange(true);
    if (left) {
        const double lookBehind = QFSoundFile::getCacheLookBehind();
        const double lookAhead = QFSoundFile::getCacheLookAhead();
        _soundFileClient->prefetch(firstSample, capacity, lookBehind, lookAhead);
        _soundFileClient->fillWindow(left, 0, firstSample, capacity, lookBehind, lookAhead);
        if (right)
            _soundFileClient->fillWindow(right, 1, firstSample, capacity, lookBehind, lookAhead);
    }
    _publishRings(left, right);
    active.store(true);
}

void TRPlaySegStruct::setReadAheadRange(bool force)
{
    if (!(force || active.load()) || !inverseTimeTable || !_soundFileClient)
        return;
    const double lookBehind = QFSoundFile::getCacheLookBehind();
    const double lookAhead = QFSoundFile::getCacheLookAhead();
    QFAudioTimeManager* source = getEffectiveTimeSource();
    bool hasStart = false, hasEnd = false;
    double cycleStart = 0.0, cycleEnd = 0.0;
    if (source->isCycleEnabled()) {
        cycleStart = songTimeOf(source->getCycleStart(), &hasStart);
        cycleEnd = songTimeOf(source->getCycleEnd(), &hasEnd);
    }
    if (!(hasStart && hasEnd && windowEnd > cycleStart && windowStart < cycleEnd)) {
        _soundFileClient->setPlayRange(0, 0, lookBehind, lookAhead);
        return;
    }
    auto sampleAt = [&](double t, int32_t margin) {
        const int32_t k = _tableIndexForTime(t);
        const double offset = k < 0 ? 0.0 : std::trunc(lengthInSource * inverseTimeTable[k]);
        const double sample = std::max(0.0, startInSource + (std::isfinite(offset) ? offset : 0.0) + margin);
        return static_cast<int32_t>(std::min(sample, static_cast<double>(INT32_MAX)));
    };
    const int32_t from = sampleAt(std::max(cycleStart, windowStart.load()), -kReadAheadMargin);
    const int32_t to = sampleAt(std::min(cycleEnd, windowEnd.load()), kReadAheadMargin);
    _soundFileClient->setPlayRange(from, to - from, lookBehind, lookAhead);
}

void TRPlaySegStruct::stop(bool force)
{
    if (!(force || active.load()))
        return;
    // Whoever renders announces its block on the time source before it reads `active`, so once
    // the block in flight has ended no block can still hold the rings.
    active.store(false);
    synchronised.store(false);
    getEffectiveTimeSource()->waitForBlockEnd();
    unlockTables();
    _freeRings();
    if (_soundFileClient)
        _soundFileClient->cancelRequests();
}

void TRPlaySegStruct::_giveBackClient()
{
    QFSoundFileClient* client = _soundFileClient;
    _soundFileClient = nullptr;
    if (QFSoundFile* file = client->getSoundFile())
        file->removeClient(client);
    client->release();
}
