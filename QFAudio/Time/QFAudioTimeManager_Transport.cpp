// Starting and stopping: the four transitions, their guarded entries and the sync modes' routes.

#include "QFAudio/Devices/QFAudioDevice.h"
#include "QFAudio/MIDI/QFMidiSender.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeManagerDelegate.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"

namespace {

// stop() polls, yielding and executing requests, until the manager no longer plays or this many
// seconds of QFGetTime have passed; it returns in both cases.
constexpr double kHostStopTimeOut = 4.0; // seconds a ReWire 2 host gets to confirm a stop

/** Calls every registered sender, from the last registered to the first. */
template <class Call>
void tellSenders(Call call)
{
    QFMidiSenderRegistryScope scope;
    QFList* senders = scope.getSenders();
    // A null list starts the index at -1, so no sender is called; otherwise the walk runs from the
    // last index down to 0.
    for (int32_t i = senders ? senders->getCount() - 1 : -1; i >= 0; i--)
        call(static_cast<QFMidiSender*>(senders->getObjectAtIndex(i)));
}

} // namespace

// Answers the device, or null after reporting a failed assertion; every caller returns at once on
// null.
QFAudioDevice* QFAudioTimeManager::_requireDevice()
{
    QFAudioDevice* _device = getDevice();
    QFAssertOr(_device, return nullptr);
    return _device;
}

// Entered from the fully idle state only, with all three transport flags clear. It marks
// going-to-play, clears both end flags and invalidates the position, play start and last block
// stamps so nothing from the previous run is read; the position is then taken from the play range
// start.
void QFAudioTimeManager::play(int32_t playMode)
{
    QFAssertOr(_isGoingToStop == 0, return);
    QFAssertOr(_isPlaying == 0, return);
    QFAssertOr(_isGoingToPlay == 0, return);
    _playMode.store(playMode, std::memory_order_release);
    _endReached.store(false, std::memory_order_release);
    _endReachedByDevice.store(false, std::memory_order_release);
    _isGoingToPlay.store(true, std::memory_order_release);
    _positionStamp->invalidate();
    _playStartStamp->invalidate();
    _lastBlockStamp->invalidate();
    if (QFAudioTimeManagerDelegate* delegate = getDelegate())
        delegate->audioTimeManagerWillStartPlaying(this);
    // When the start is notified directly, the notification goes out now and the MIDI senders are
    // told only after the position is set; otherwise neither happens here.
    const bool direct = notifiesStartDirectly();
    if (direct)
        _postNow(QFSTR("QFAudioTimeManagerWillStartPlayingNotification"));
    QFAudioTimeStamp* start = getPlayRangeStart();
    if (start && start->hasSongTime())
        _positionStamp->setSongTime(start->getSongTime());
    else
        QFLog("QFAudioTimeManager::play() no play range start start time set.");
    if (direct)
        tellSenders([&](QFMidiSender* sender) { sender->timeManagerWillStartPlaying(this); });
}

// Second start step, needing going-to-play. In direct mode it first waits for the block end, then
// sets playing before clearing going-to-play, tells the delegate, and either posts and tells the
// senders at once or only posts the notification for idle time.
void QFAudioTimeManager::didStartPlaying()
{
    QFAssertOr(_isGoingToStop == 0, return);
    QFAssertOr(_isPlaying == 0, return);
    QFAssertOr(_isGoingToPlay == 1, return);
    const bool direct = notifiesStartDirectly();
    if (direct)
        waitForBlockEnd();
    _isPlaying.store(true, std::memory_order_release);
    _isGoingToPlay.store(false, std::memory_order_release);
    if (QFAudioTimeManagerDelegate* delegate = getDelegate())
        delegate->audioTimeManagerDidStartPlaying(this);
    if (direct) {
        _postNow(QFSTR("QFAudioTimeManagerDidStartPlayingNotification"));
        tellSenders([&](QFMidiSender* sender) { sender->timeManagerDidStartPlaying(this); });
    } else {
        _postWhenIdle(QFSTR("QFAudioTimeManagerDidStartPlayingNotification"));
    }
}

// From playing only. Marks going-to-stop; the senders hear of it only in direct stop mode.
void QFAudioTimeManager::willStopPlaying()
{
    QFAssertOr(_isGoingToStop == 0, return);
    QFAssertOr(_isPlaying == 1, return);
    QFAssertOr(_isGoingToPlay == 0, return);
    _isGoingToStop.store(true, std::memory_order_release);
    if (QFAudioTimeManagerDelegate* delegate = getDelegate())
        delegate->audioTimeManagerWillStopPlaying(this);
    if (notifiesStopDirectly()) {
        _postNow(QFSTR("QFAudioTimeManagerWillStopPlayingNotification"));
        tellSenders([&](QFMidiSender* sender) { sender->timeManagerWillStopPlaying(this); });
    }
}

// Needs going-to-stop and playing; after the optional wait for the block end it clears both, so
// all three flags are clear again and play() may run.
void QFAudioTimeManager::didStopPlaying()
{
    QFAssertOr(_isGoingToStop == 1, return);
    QFAssertOr(_isPlaying == 1, return);
    QFAssertOr(_isGoingToPlay == 0, return);
    const bool direct = notifiesStopDirectly();
    if (direct)
        waitForBlockEnd();
    _isGoingToStop.store(false, std::memory_order_release);
    _isPlaying.store(false, std::memory_order_release);
    if (QFAudioTimeManagerDelegate* delegate = getDelegate())
        delegate->audioTimeManagerDidStopPlaying(this);
    if (direct) {
        _postNow(QFSTR("QFAudioTimeManagerDidStopPlayingNotification"));
        tellSenders([&](QFMidiSender* sender) { sender->timeManagerDidStopPlaying(this); });
    } else {
        _postWhenIdle(QFSTR("QFAudioTimeManagerDidStopPlayingNotification"));
    }
}

// Routes a start by sync mode and play mode. In the QFAudioTimeManagerReWire2Client mode with a
// synchronous start it only asks the host to start and clears the end flags, changing no transport
// flag. In the QFAudioTimeManagerReWireClient mode with a synchronous start it runs play() and
// asks the host, leaving didStartPlaying out. Every other case runs play() and didStartPlaying()
// back to back.
void QFAudioTimeManager::startPlaying(int32_t playMode)
{
    // Unlike play(), a start while playing or about to play is silently ignored.
    if (isPlaying() || isGoingToPlay())
        return;
    const int32_t syncMode = getSyncMode();
    if (syncMode == QFAudioTimeManagerReWire2Client && playMode == QFAudioTimePlaySynchronous) {
        QFAudioDevice* device = _requireDevice();
        if (!device)
            return;
        device->requestHostStart();
        _endReached.store(false, std::memory_order_release);
        _endReachedByDevice.store(false, std::memory_order_release);
        return;
    }
    // Only asynchronous starts on a bridge host start the monitoring processor, before the manager
    // itself starts.
    if (playMode != QFAudioTimePlaySynchronous && QFAudioDevice::isBridgeHost()) {
        QFAudioDevice* device = _requireDevice();
        if (!device)
            return;
        device->startMonitoringProcessor();
    }
    if (syncMode == QFAudioTimeManagerReWireClient && playMode == QFAudioTimePlaySynchronous) {
        QFAudioDevice* device = _requireDevice();
        if (!device)
            return;
        play(playMode);
        device->requestHostStart(); // didStartPlaying follows once the host runs
        return;
    }
    play(playMode);
    didStartPlaying();
}

// Synchronous only in the QFAudioTimeManagerReWire2Client mode when the host transport is synced;
// in the QFAudioTimeManagerReWireClient mode, for example, the start is asynchronous and so runs
// locally without asking the host.
void QFAudioTimeManager::startPlayback()
{
    const bool hostStarts = getSyncMode() == QFAudioTimeManagerReWire2Client && syncsHostTransport();
    startPlaying(hostStarts ? QFAudioTimePlaySynchronous : QFAudioTimePlayAsynchronous);
}

// Ignored when not playing or already stopping; otherwise both stop steps run at once.
void QFAudioTimeManager::stopPlaying()
{
    if (!isPlaying() || isGoingToStop())
        return;
    willStopPlaying();
    didStopPlaying();
}

// Takes its route from the sync mode and the current play mode, in the same way as startPlaying.
void QFAudioTimeManager::stop()
{
    const int32_t syncMode = getSyncMode();
    const bool synchronous = getPlayMode() == QFAudioTimePlaySynchronous;
    if (syncMode == QFAudioTimeManagerReWire2Client && synchronous) {
        setPlayRangeEnd(nullptr);
        if (QFAudioDevice* device = _requireDevice())
            device->requestHostStop();
        // The host confirms with a stop request of its own; carry requests out until it came.
        const double deadline = QFGetTime() + kHostStopTimeOut;
        // The loop ends when the playing flag has been cleared or the time out has passed; in
        // either case the method returns without touching the monitoring processor.
        while (isPlaying() && QFGetTime() < deadline) {
            QFThread::yield();
            executeRequests();
        }
        return;
    }
    // In this mode with a synchronous play mode, only the host is asked to stop here.
    if (syncMode == QFAudioTimeManagerReWireClient && synchronous) {
        if (QFAudioDevice* device = _requireDevice())
            device->requestHostStop();
    } else {
        stopPlaying();
    }
    // Checked as running, since startPlaying starts it only for asynchronous starts.
    if (QFAudioDevice::isBridgeHost()) {
        QFAudioDevice* device = getDevice();
        if (device && device->isMonitoringProcessorRunning())
            device->stopMonitoringProcessor();
    }
}

// Writes the flag directly, with no assertion, delegate call or notification, and leaves
// going-to-play and going-to-stop as they are.
void QFAudioTimeManager::setPlaying(bool playing)
{
    _isPlaying.store(playing, std::memory_order_release);
}

// The transport getters load with acquire, pairing with the release stores of the transitions.
bool QFAudioTimeManager::isPlaying()
{
    return _isPlaying.load(std::memory_order_acquire);
}

bool QFAudioTimeManager::isGoingToPlay()
{
    return _isGoingToPlay.load(std::memory_order_acquire);
}

bool QFAudioTimeManager::isGoingToStop()
{
    return _isGoingToStop.load(std::memory_order_acquire);
}

bool QFAudioTimeManager::isEndReached()
{
    return _endReached.load(std::memory_order_acquire);
}

bool QFAudioTimeManager::isEndReachedByDevice()
{
    return _endReachedByDevice.load(std::memory_order_acquire);
}
