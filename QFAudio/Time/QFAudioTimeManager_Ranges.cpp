// The play range and the cycle: each change publishes a new state (see the class comment).

#include "QFAudio/Devices/QFAudioDevice.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeManagerDelegate.h"
#include "QFAudio/Time/QFAudioTimeManager_Internal.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"

namespace {

/** Raises a count for a scope, so that nested calls can tell they are nested. */
class NestingScope {
public:
    // The count goes up on entry and back down when the scope ends, even on an early return or an
    // exception, so it only shows scopes still running.
    explicit NestingScope(std::atomic<int32_t>& count) : _count(count) { _count.fetch_add(1); }
    ~NestingScope() { _count.fetch_sub(1); }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    std::atomic<int32_t>& _count;
};

} // namespace

// A stamp given only in beats gets the delegate's song time; without delegate it stays as it is.
void QFAudioTimeManager::_fillSongTime(QFAudioTimeStamp* stamp)
{
    // The caller's stamp is changed in place. A stamp that already has a song time keeps it, even
    // when it disagrees with its beat.
    QFAudioTimeManagerDelegate* delegate = getDelegate();
    if (delegate && stamp && stamp->hasBeat() && !stamp->hasSongTime())
        stamp->setSongTime(delegate->songTimeForBeat(this, stamp->getBeat()));
}

// The stamp's beat, else the beat of its song time; false when it has neither.
bool QFAudioTimeManager::_beatOf(QFAudioTimeStamp* stamp, double* beat)
{
    if (!stamp)
        return false;
    // A beat given directly wins; only a stamp with song time alone is converted.
    if (stamp->hasBeat())
        *beat = stamp->getBeat();
    else if (stamp->hasSongTime())
        *beat = beatForSongTime(stamp->getSongTime());
    else
        return false;
    return true;
}

void QFAudioTimeManager::_locateHostTo(QFAudioTimeStamp* stamp)
{
    double beat = 0.0;
    QFAudioDevice* device = getDevice();
    if (device && _beatOf(stamp, &beat))
        device->requestHostLocate(beat);
}

void QFAudioTimeManager::_postPlayRangeChange()
{
    if (notifiesStartDirectly())
        _postNow(QFSTR("QFAudioTimePlayRangeChangedNotification"));
    else
        _postWhenIdle(QFSTR("QFAudioTimePlayRangeChangedNotification"));
}

// Play range

void QFAudioTimeManager::setPlayRange(QFAudioTimeStamp* start, QFAudioTimeStamp* end)
{
    // While this call runs, _playRangeNesting is above zero, so a changePlayRange reached from the
    // delegate or an observer below can tell it is nested.
    NestingScope nesting(_playRangeNesting);
    _fillSongTime(start);
    _fillSongTime(end);
    {
        QFLockScope scope(_stateLock);
        // Copying, changing and publishing all happen under _stateLock. This keeps two writers
        // from copying the same old state and losing one change, while readers keep seeing a
        // complete published state.
        QFAudioTimeManagerState* next = _copyState();
        QFAssign(next->playRangeStart, start);
        QFAssign(next->playRangeEnd, end);
        _publishState(next);
    }
    // The delegate runs after the lock scope has ended and already sees the new range.
    if (QFAudioTimeManagerDelegate* delegate = getDelegate())
        delegate->audioTimeManagerDidChangePlayRange(this);
    _postPlayRangeChange();
}

void QFAudioTimeManager::setPlayRangeStart(QFAudioTimeStamp* start)
{
    // When the host owns the position, nothing is stored here. The host is only asked to move, and
    // even that is skipped when the new start has no beat or song time, or when no start is set
    // yet.
    if (getSyncMode() == QFAudioTimeManagerReWire2Client && syncsHostTransport()) {
        // The host owns the position: ask it to move, and take the start back from its answer.
        double beat = 0.0;
        // -1 stands for a current start whose beat cannot be read, so any non-negative target beat
        // differs from it and the host is asked to move.
        double currentBeat = -1.0;
        QFAudioTimeStamp* current = getPlayRangeStart();
        if (!_beatOf(start, &beat) || !current)
            return;
        if (!_beatOf(current, &currentBeat))
            currentBeat = -1.0;
        QFAudioDevice* device = getDevice();
        if (currentBeat != beat && device)
            device->requestHostLocate(beat);
        return;
    }
    _fillSongTime(start);
    {
        QFLockScope scope(_stateLock);
        QFAudioTimeManagerState* next = _copyState();
        QFAssign(next->playRangeStart, start);
        _publishState(next);
    }
    if (QFAudioTimeManagerDelegate* delegate = getDelegate())
        delegate->audioTimeManagerDidChangePlayRange(this);
    // In this mode the new start is both stored and sent to the host as a locate request.
    if (_hostDrivesPlayback())
        _locateHostTo(start);
    _postNow(QFSTR("QFAudioTimePlayRangeChangedNotification"));
}

void QFAudioTimeManager::setPlayRangeEnd(QFAudioTimeStamp* end)
{
    // Unlike the other play-range setters, this one posts no notification.
    _fillSongTime(end);
    {
        QFLockScope scope(_stateLock);
        QFAudioTimeManagerState* next = _copyState();
        QFAssign(next->playRangeEnd, end);
        _publishState(next);
    }
    if (QFAudioTimeManagerDelegate* delegate = getDelegate())
        delegate->audioTimeManagerDidChangePlayRange(this);
}

void QFAudioTimeManager::changePlayRange(QFAudioTimeStamp* start, QFAudioTimeStamp* end)
{
    // The end is stored first; the start only becomes a host locate request in this mode.
    if (getSyncMode() == QFAudioTimeManagerReWire2Client && syncsHostTransport()) {
        setPlayRangeEnd(end);
        setPlayRangeStart(start);
        return;
    }
    setPlayRange(start, end);
    // The host is located only for an outermost call, not for one made while a setPlayRange is
    // still running.
    if (_hostDrivesPlayback() && _playRangeNesting.load() == 0)
        _locateHostTo(start);
}

QFAudioTimeStamp* QFAudioTimeManager::getPlayRangeStart()
{
    return _state()->playRangeStart;
}

QFAudioTimeStamp* QFAudioTimeManager::getPlayRangeEnd()
{
    return _state()->playRangeEnd;
}

// Cycle

// Where the cycle is the manager's own rather than a host's.
bool QFAudioTimeManager::_usesLocalCycle()
{
    // In the ReWire2 client mode, or when the host drives playback, cycle changes go to the device
    // as host requests instead.
    return getSyncMode() != QFAudioTimeManagerReWire2Client && !_hostDrivesPlayback();
}

void QFAudioTimeManager::_requestHostCycle(QFAudioTimeStamp* start, QFAudioTimeStamp* end, int32_t enabled)
{
    double startBeat = 0.0;
    double endBeat = 0.0;
    // A missing beat is sent as 0, so with no cycle end the host receives a range that ends at
    // beat 0.
    if (!_beatOf(start, &startBeat))
        startBeat = 0.0;
    if (!_beatOf(end, &endBeat))
        endBeat = 0.0;
    if (QFAudioDevice* device = getDevice())
        device->requestHostCycle(startBeat, endBeat, enabled == 1);
}

void QFAudioTimeManager::setCycleRange(QFAudioTimeStamp* start, QFAudioTimeStamp* end)
{
    // When the host owns the cycle, the current enabled flag goes along with the new range, so a
    // range change does not switch the cycle on or off.
    if (_usesLocalCycle())
        setCycleRangeLocally(start, end);
    else
        _requestHostCycle(start, end, _cycleEnabled.load());
}

void QFAudioTimeManager::setCycleRangeLocally(QFAudioTimeStamp* start, QFAudioTimeStamp* end)
{
    _fillSongTime(start);
    _fillSongTime(end);
    {
        QFLockScope scope(_stateLock);
        QFAudioTimeManagerState* next = _copyState();
        QFAssign(next->cycleStart, start);
        QFAssign(next->cycleEnd, end);
        _publishState(next);
    }
    if (QFAudioTimeManagerDelegate* delegate = getDelegate())
        delegate->audioTimeManagerDidChangeCycleRange(this);
    _postNow(QFSTR("QFAudioTimeCycleChangedNotification"));
}

QFAudioTimeStamp* QFAudioTimeManager::getCycleStart()
{
    return _state()->cycleStart;
}

QFAudioTimeStamp* QFAudioTimeManager::getCycleEnd()
{
    return _state()->cycleEnd;
}

void QFAudioTimeManager::setCycleEnabled(int32_t enabled)
{
    // In offline mode the flag is only stored: there is no delegate call, no notification and no
    // host request, even when the value changes.
    if (getSyncMode() == QFAudioTimeManagerOffline)
        _cycleEnabled.store(enabled, std::memory_order_release);
    else if (_usesLocalCycle())
        setCycleEnabledLocally(enabled);
    else
        _requestHostCycle(getCycleStart(), getCycleEnd(), enabled);
}

void QFAudioTimeManager::setCycleEnabledLocally(int32_t enabled)
{
    // Setting the current value again returns early, so the delegate and observers hear only real
    // changes.
    if (_cycleEnabled.load(std::memory_order_acquire) == enabled)
        return;
    _cycleEnabled.store(enabled, std::memory_order_release);
    if (QFAudioTimeManagerDelegate* delegate = getDelegate())
        delegate->audioTimeManagerDidChangeCycle(this);
    _postNow(QFSTR("QFAudioTimeCycleChangedNotification"));
}

bool QFAudioTimeManager::isCycleEnabled()
{
    return _cycleEnabled.load(std::memory_order_acquire) != 0;
}
