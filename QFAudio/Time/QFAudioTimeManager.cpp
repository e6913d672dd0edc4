/*
 * Keeps the transport's shared state, made of device, environment, play range and cycle stamps,
 * behind one atomic pointer. Writers copy it under the state lock, swap the copy in, and free the
 * former state only once no audio block can still hold it. beginBlock and endBlock bracket each
 * audio block: they mark the block thread, keep an odd block serial while the block runs and pin
 * the published state. While playing, they also update the position, play-start and last-block
 * stamps and call the delegate and the MIDI senders. Nested rendering brackets let waitForBlockEnd
 * also wait for a renderer, and the remaining settings are single atomics stored with release and
 * loaded with acquire.
 */
#include "QFAudio/Time/QFAudioTimeManager.h"

#include "QFAudio/Devices/QFAudioDevice.h"
#include "QFAudio/MIDI/QFMidiComponent.h"
#include "QFAudio/MIDI/QFMidiSender.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeManagerDelegate.h"
#include "QFAudio/Time/QFAudioTimeManager_Internal.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Threads/QFThread.h"

namespace {

/** The defaults of the delegate interface, for a manager without delegate. */
class QFDefaultTimeManagerDelegate final : public QFAudioTimeManagerDelegate {
};

// One function-local instance, built on first use and shared by every manager; _conversionDelegate
// falls back to it, so beat and song-time conversions always have an object to call.
QFAudioTimeManagerDelegate* defaultDelegate()
{
    static QFDefaultTimeManagerDelegate delegate;
    return &delegate;
}

/** A number for the calling thread that no other live thread has: the address of its own slot. */
uintptr_t currentThreadToken()
{
    // Each thread has its own marker, so its address differs between live threads. No object sits
    // at address 0, so storing 0 in the thread fields means that no thread holds them.
    static thread_local char marker;
    return reinterpret_cast<uintptr_t>(&marker);
}

// Any mode outside the four listed gives the empty string in the status description.
QFString* syncModeText(int32_t syncMode)
{
    switch (syncMode) {
    case QFAudioTimeManagerStandAlone:
        return QFSTR("Stand alone application");
    case QFAudioTimeManagerReWireClient:
        return QFSTR("ReWire client");
    case QFAudioTimeManagerBridgeClient:
        return QFSTR("Bridge client");
    case QFAudioTimeManagerReWire2Client:
        return QFSTR("ReWire2 client");
    default:
        return QFString::getEmptyString();
    }
}

QFString* playModeWord(int32_t playMode)
{
    switch (playMode) {
    case QFAudioTimePlayAsynchronous:
        return QFSTR("asynchronously");
    case QFAudioTimePlayScrubbing:
        return QFSTR("scrubbing");
    case QFAudioTimePlaySynchronous:
        return QFSTR("synchronously");
    default:
        return QFString::getEmptyString();
    }
}

} // namespace

// Releases exactly the six references that _copyState retains, then frees the record; a null state
// is ignored.
void QFAudioTimeManagerDeleteState(QFAudioTimeManagerState* state)
{
    if (!state)
        return;
    QFRelease(state->playRangeStart);
    QFRelease(state->playRangeEnd);
    QFRelease(state->cycleStart);
    QFRelease(state->cycleEnd);
    QFRelease(state->environment);
    QFRelease(state->device);
    delete state;
}

QFAudioTimeManager* QFAudioTimeManager::getDefaultManager()
{
    // The lambda runs once, on the first call; only the shared manager is flagged shared and gets
    // a run-loop observer.
    static QFAudioTimeManager* manager = [] {
        QFAudioTimeManager* made = QFNew<QFAudioTimeManager>();
        made->_isShared = true;
        made->_addRunLoopObserver();
        return made;
    }();
    return manager;
}

QFClassDescription* QFAudioTimeManager::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioTimeManager", "QFAudioProcessor", &QFMakeBare<QFAudioTimeManager> };
    static QFClassSlot slot;
    return slot.describe<QFAudioProcessor>(kRecord, this);
}

// Besides the stamps, locks and request list, an initial state is published, so _state and the
// setters find a record to read from the start. Subscribing to the enqueue notification makes each
// posted request run through executeRequests.
void QFAudioTimeManager::initObject()
{
    QFAudioProcessor::initObject();
    _blockStartStamp = QFNew<QFAudioTimeStamp>();
    _positionStamp = QFNew<QFAudioTimeStamp>();
    _playStartStamp = QFNew<QFAudioTimeStamp>();
    _lastBlockStamp = QFNew<QFAudioTimeStamp>();
    _requestLock = QFNew<QFLock>();
    _requests = QFNew<QFList>();
    _stateLock = QFNew<QFLock>();
    _published.store(new QFAudioTimeManagerState, std::memory_order_release);
    if (QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter()) {
        _requestCenter = QFRetain(center);
        center->addObserver(this, QFSTR("QFAudioTimeManagerDidEnqueueRequestNotification"), nullptr);
    }
}

void QFAudioTimeManager::releaseObjects()
{
    // The notification observer is removed first, so no request can run on a manager that is being
    // torn down.
    if (_requestCenter) {
        _requestCenter->removeObserver(this, nullptr, nullptr);
        QFRelease(_requestCenter);
    }
    if (_runLoopObserver) {
        _runLoopObserver->removeFromRunLoop();
        QFRelease(_runLoopObserver);
    }
    QFRelease(_blockStartStamp);
    QFRelease(_positionStamp);
    QFRelease(_playStartStamp);
    QFRelease(_lastBlockStamp);
    // The published state and any retired ones are freed here without waiting for a block.
    QFAudioTimeManagerDeleteState(_published.exchange(nullptr, std::memory_order_acq_rel));
    _releaseRetiredStates();
    QFRelease(_requests);
    QFRelease(_requestLock);
    QFRelease(_stateLock);
    QFRelease(_syncSender);
    QFRelease(_syncReceiver);
    QFRelease(_mtcSender);
    QFRelease(_mtcReceiver);
    QFRelease(_externalTimeSource);
    QFAudioProcessor::releaseObjects();
}

void QFAudioTimeManager::handleNotification(QFNotification* notification)
{
    // Only the enqueue-request notification triggers executeRequests; other names and a null
    // notification are ignored.
    if (notification && notification->getName()->isEqual(QFSTR("QFAudioTimeManagerDidEnqueueRequestNotification")))
        executeRequests();
}

// The published state

QFAudioTimeManagerState* QFAudioTimeManager::_state()
{
    // Only the block's own thread reads the block's state; others read the published one.
    if (_isBlockThread() && _blockState)
        return _blockState;
    // Off the block thread, or on it outside beginBlock and endBlock, this answers whatever state
    // is published at this moment.
    return _published.load(std::memory_order_seq_cst);
}

// Under the state lock: a copy of the published state with references of its own.
QFAudioTimeManagerState* QFAudioTimeManager::_copyState()
{
    const QFAudioTimeManagerState* current = _published.load(std::memory_order_acquire);
    // The member-wise copy shares the former state's objects. The retains below give the copy its
    // own references, so deleting either record later leaves the other's objects alive.
    auto* copy = new QFAudioTimeManagerState(*current);
    QFRetain(copy->playRangeStart);
    QFRetain(copy->playRangeEnd);
    QFRetain(copy->cycleStart);
    QFRetain(copy->cycleEnd);
    QFRetain(copy->environment);
    QFRetain(copy->device);
    return copy;
}

// Under the state lock.
void QFAudioTimeManager::_publishState(QFAudioTimeManagerState* next)
{
    // From here on, new readers get next; former is freed only below, or later through the retired
    // list.
    QFAudioTimeManagerState* former = _published.exchange(next, std::memory_order_seq_cst);
    // The block thread cannot wait for its own block to end, so former is kept in the retired
    // list. If a block is running, it switches to the new state for its remaining reads.
    if (_isBlockThread()) {
        // The block goes on with the new state; the former one may still be in its hands.
        if (_blockState)
            _blockState = next;
        _retiredStates.push_back(former);
        return;
    }
    // From another thread, this waits until a block that may have pinned former has ended. Then
    // former and every state retired earlier are freed.
    if (_waitForBlockInFlight()) {
        QFAudioTimeManagerDeleteState(former);
        _releaseRetiredStates();
    } else {
        _retiredStates.push_back(former);
    }
}

// A block that read the former state began before the exchange, so its serial is odd now; once
// the serial moved on, that block has ended and later ones read the new state.
bool QFAudioTimeManager::_waitForBlockInFlight()
{
    // On the block thread this returns false at once. Elsewhere an odd serial, for example 5,
    // means a block is running, and the wait lasts until the serial changes to 6; an even serial
    // returns at once.
    if (_isBlockThread())
        return false;
    const uint32_t serial = _blockSerial.load(std::memory_order_seq_cst);
    if (serial & 1u) {
        while (_blockSerial.load(std::memory_order_seq_cst) == serial)
            QFThread::yield();
    }
    return true;
}

void QFAudioTimeManager::_releaseRetiredStates()
{
    // Every retired state is freed and the list emptied; the callers are _publishState and
    // releaseObjects.
    for (QFAudioTimeManagerState* state : _retiredStates)
        QFAudioTimeManagerDeleteState(state);
    _retiredStates.clear();
}

bool QFAudioTimeManager::_isBlockThread()
{
    // Between blocks the stored token is 0, which matches no thread.
    return _blockThread.load(std::memory_order_acquire) == currentThreadToken();
}

// Processor operations

bool QFAudioTimeManager::isNonRealtime()
{
    // The system default device is asked, not the manager's own device; without a default device
    // the answer is false.
    QFAudioDevice* device = QFAudioDevice::getDefaultDevice();
    return device && device->isNonRealtime();
}

QFAudioTimeStamp* QFAudioTimeManager::getTimeStamp()
{
    return QFAudioProcessor::getTimeStamp();
}

QFAudioTimeEnvironment* QFAudioTimeManager::getTimeEnvironment()
{
    // On the block thread this is the environment of the state pinned in beginBlock, or of one
    // published during that block.
    return _state()->environment;
}

// Modes and status

void QFAudioTimeManager::setSyncMode(int32_t syncMode)
{
    _syncMode.store(syncMode, std::memory_order_release);
}

int32_t QFAudioTimeManager::getSyncMode()
{
    return _syncMode.load(std::memory_order_acquire);
}

int32_t QFAudioTimeManager::getPlayMode()
{
    return _playMode.load(std::memory_order_acquire);
}

QFString* QFAudioTimeManager::getStatusDescription()
{
    QFString* state = nullptr;
    // Going to play is checked before going to stop, and both before playing. For example, a
    // stand-alone manager playing synchronously reads "Stand alone application is synchronously
    // playing.".
    if (isGoingToPlay())
        state = QFSTR("going to play");
    else if (isGoingToStop())
        state = QFSTR("going to stop");
    else if (isPlaying())
        state = QFSTR("playing");
    QFString* word = state ? playModeWord(getPlayMode()) : QFString::getEmptyString();
    return QFString::createWithFormat("%@ is %@ %@.", syncModeText(getSyncMode()), word, state ? state : QFSTR("doing nothing"));
}

void QFAudioTimeManager::setDelegate(QFAudioTimeManagerDelegate* delegate)
{
    _delegate.store(delegate, std::memory_order_release);
}

QFAudioTimeManagerDelegate* QFAudioTimeManager::getDelegate()
{
    return _delegate.load(std::memory_order_acquire);
}

QFAudioTimeManagerDelegate* QFAudioTimeManager::_conversionDelegate()
{
    QFAudioTimeManagerDelegate* delegate = getDelegate();
    // Falls back to the shared default delegate when none is set.
    return delegate ? delegate : defaultDelegate();
}

void QFAudioTimeManager::setDevice(QFAudioDevice* device)
{
    // The lock keeps two setters from copying the same former state, where one change would be
    // lost. An equal device, compared by pointer, publishes nothing.
    QFLockScope scope(_stateLock);
    if (_published.load(std::memory_order_acquire)->device == device)
        return;
    QFAudioTimeManagerState* next = _copyState();
    QFAssign(next->device, device);
    _publishState(next);
}

QFAudioDevice* QFAudioTimeManager::getDevice()
{
    return _state()->device;
}

void QFAudioTimeManager::setTimeEnvironment(QFAudioTimeEnvironment* environment)
{
    // Same path as setDevice: compare by pointer, copy, replace the reference in the copy,
    // publish.
    QFLockScope scope(_stateLock);
    if (_published.load(std::memory_order_acquire)->environment == environment)
        return;
    QFAudioTimeManagerState* next = _copyState();
    QFAssign(next->environment, environment);
    _publishState(next);
}

// Stamps

void QFAudioTimeManager::setCurrentTimeStamp(QFAudioTimeStamp* stamp)
{
    QFAudioProcessor::setTimeStamp(stamp);
}

void QFAudioTimeManager::setReferenceTimeStamp(QFAudioTimeStamp* stamp)
{
    _referenceStamp.store(stamp, std::memory_order_release);
}

QFAudioTimeStamp* QFAudioTimeManager::getReferenceTimeStamp()
{
    return _referenceStamp.load(std::memory_order_acquire);
}

QFAudioTimeStamp* QFAudioTimeManager::getPositionTimeStamp()
{
    return _positionStamp;
}

QFAudioTimeStamp* QFAudioTimeManager::getPlayStartTimeStamp()
{
    return _playStartStamp;
}

QFAudioTimeStamp* QFAudioTimeManager::getLastBlockTimeStamp()
{
    return _lastBlockStamp;
}

QFAudioTimeStamp* QFAudioTimeManager::getBlockStartTimeStamp()
{
    return _blockStartStamp;
}

void QFAudioTimeManager::setTimeAdvancePerBlock(double seconds)
{
    _timeAdvancePerBlock.store(seconds, std::memory_order_release);
}

double QFAudioTimeManager::getTimeAdvancePerBlock()
{
    return _timeAdvancePerBlock.load(std::memory_order_acquire);
}

double QFAudioTimeManager::songTimeForBeat(double beat)
{
    return _conversionDelegate()->songTimeForBeat(this, beat);
}

double QFAudioTimeManager::beatForSongTime(double seconds)
{
    return _conversionDelegate()->beatForSongTime(this, seconds);
}

// Tempo, signature, sample rate

void QFAudioTimeManager::setSampleRateAndForward(double sampleRate)
{
    // The processor's rate is set first; then the manager's device, when there is one, is given
    // the same rate.
    QFAudioProcessor::setSampleRate(sampleRate);
    if (QFAudioDevice* device = getDevice())
        device->setSampleRate(sampleRate);
}

void QFAudioTimeManager::setTempoValue(double tempo)
{
    _tempo.store(tempo, std::memory_order_release);
}

void QFAudioTimeManager::setTempo(double tempo)
{
    // A ReWire2 client hands every tempo to the host, even an unchanged one, and the local value
    // stays as it is.
    if (getSyncMode() == QFAudioTimeManagerReWire2Client) {
        if (QFAudioDevice* device = getDevice())
            device->requestHostTempo(tempo);
        return;
    }
    if (tempo == getTempo())
        return;
    // When the host drives playback, a changed tempo goes to the host as a request, and the local
    // value stays until something calls setTempoValue.
    if (_hostDrivesPlayback()) {
        if (QFAudioDevice* device = getDevice())
            device->requestHostTempo(tempo);
        return;
    }
    setTempoValue(tempo);
}

double QFAudioTimeManager::getTempo()
{
    return _tempo.load(std::memory_order_acquire);
}

void QFAudioTimeManager::setSignature(int32_t numerator, int32_t denominator)
{
    // Same routing as setTempo: ReWire2 always forwards, a host driving playback receives a
    // changed signature, and otherwise it is stored locally.
    if (getSyncMode() == QFAudioTimeManagerReWire2Client) {
        if (QFAudioDevice* device = getDevice())
            device->requestHostSignature(numerator, denominator);
        return;
    }
    if (numerator == getSignatureNumerator() && denominator == getSignatureDenominator())
        return;
    if (_hostDrivesPlayback()) {
        if (QFAudioDevice* device = getDevice())
            device->requestHostSignature(numerator, denominator);
        return;
    }
    setSignatureLocally(numerator, denominator);
}

void QFAudioTimeManager::setSignatureLocally(int32_t numerator, int32_t denominator)
{
    // An unchanged pair leaves both atomics untouched.
    if (numerator == getSignatureNumerator() && denominator == getSignatureDenominator())
        return;
    _signatureNumerator.store(numerator, std::memory_order_release);
    _signatureDenominator.store(denominator, std::memory_order_release);
}

int32_t QFAudioTimeManager::getSignatureNumerator()
{
    return _signatureNumerator.load(std::memory_order_acquire);
}

int32_t QFAudioTimeManager::getSignatureDenominator()
{
    return _signatureDenominator.load(std::memory_order_acquire);
}

// A ReWire host that plays synchronously owns tempo, signature, cycle and locate.
bool QFAudioTimeManager::_hostDrivesPlayback()
{
    return getSyncMode() == QFAudioTimeManagerReWireClient && getPlayMode() == QFAudioTimePlaySynchronous;
}

// Blocks

void QFAudioTimeManager::beginBlock(int32_t frames)
{
    // The token is stored first, so _state and _publishState on this thread treat it as the block
    // thread from here on.
    _blockThread.store(currentThreadToken(), std::memory_order_release);
    // The serial is raised only when it is even, so a second beginBlock without endBlock keeps it
    // odd rather than flipping it back.
    if ((_blockSerial.load(std::memory_order_relaxed) & 1u) == 0)
        _blockSerial.fetch_add(1, std::memory_order_seq_cst);
    // This load comes after the serial turned odd, so a publisher whose exchange follows it sees
    // an odd serial and waits before freeing this state.
    _blockState = _published.load(std::memory_order_seq_cst);
    // Cached, so endBlock does the playing work exactly when beginBlock did, even if the transport
    // changes in between.
    _blockIsPlaying = isPlaying();

    if (_blockIsPlaying) {
        QFAudioTimeStamp* current = getTimeStamp();
        QFAudioTimeManagerDelegate* delegate = getDelegate();
        // The position stamp has no system time only before any block has given it one. In that
        // block the position takes the current stamp's system time, and the play start takes the
        // reference stamp's.
        const bool firstBlock = !_positionStamp->hasSystemTime();
        if (firstBlock && current && current->hasSystemTime()) {
            _positionStamp->setSystemTime(current->getSystemTime());
            QFAudioTimeStamp* reference = getReferenceTimeStamp();
            if (reference && reference->hasSystemTime())
                _playStartStamp->setSystemTime(reference->getSystemTime());
        }
        if (delegate)
            delegate->audioTimeManagerWillProcessBlock(this, frames);
        // Beat and song time are copied after the delegate's will-process call, so they come from
        // the current stamp as the delegate left it.
        if (firstBlock && current) {
            if (current->hasBeat())
                _positionStamp->setBeat(current->getBeat());
            if (current->hasSongTime())
                _positionStamp->setSongTime(current->getSongTime());
        }
        if (current)
            _blockStartStamp->setFromTimeStamp(current);
        QFMidiSenderRegistryScope scope;
        if (QFList* senders = scope.getSenders()) {
            // Senders are walked from the highest index down to 0 inside the registry scope.
            for (int32_t i = senders->getCount() - 1; i >= 0; i--)
                static_cast<QFMidiSender*>(senders->getObjectAtIndex(i))->timeManagerWillProcessBlock(this, frames);
        }
    }
    // Set last, so isProcessingBlock turns true only after all block preparation is done.
    _inBlock.store(true, std::memory_order_release);
}

void QFAudioTimeManager::endBlock()
{
    // Cleared first, so isProcessingBlock is already false while the delegate and senders finish
    // the block.
    _inBlock.store(false, std::memory_order_release);
    if (_blockIsPlaying) {
        if (QFAudioTimeManagerDelegate* delegate = getDelegate())
            delegate->audioTimeManagerDidProcessBlock(this);
        QFAudioTimeStamp* current = getTimeStamp();
        if (current && current->hasSystemTime())
            _lastBlockStamp->setSystemTime(current->getSystemTime());
        if (current && current->hasSongTime()) {
            const double songTime = current->getSongTime();
            _lastBlockStamp->setSongTime(songTime);
            QFAudioTimeStamp* end = _state()->playRangeEnd;
            // The end counts as reached once the block's song time meets the play-range end: with
            // the end at 10.0 s, a song time of 10.02 s sets it.
            if (end && end->hasSongTime() && songTime >= end->getSongTime())
                _endReached.store(true, std::memory_order_release);
        }
        QFAudioDevice* device = _state()->device;
        // The device's own end is asked only if the range end has not fired, and only then is the
        // end recorded as coming from the device.
        if (!isEndReached() && device && device->isEndReached()) {
            _endReached.store(true, std::memory_order_release);
            _endReachedByDevice.store(true, std::memory_order_release);
        }
        QFMidiSenderRegistryScope scope;
        if (QFList* senders = scope.getSenders()) {
            for (int32_t i = senders->getCount() - 1; i >= 0; i--)
                static_cast<QFMidiSender*>(senders->getObjectAtIndex(i))->timeManagerDidProcessBlock(this);
        }
    }
    _blockIsPlaying = false;
    // The pinned state and the thread token are cleared before the serial turns even, so a waiting
    // publisher frees the state only when this thread no longer reads it.
    _blockState = nullptr;
    _blockThread.store(0, std::memory_order_release);
    if (_blockSerial.load(std::memory_order_relaxed) & 1u)
        _blockSerial.fetch_add(1, std::memory_order_seq_cst);
}

bool QFAudioTimeManager::isProcessingBlock()
{
    return _inBlock.load(std::memory_order_acquire);
}

void QFAudioTimeManager::waitForBlockEnd()
{
    // Waits first for a running block, then for an open rendering bracket.
    _waitForBlockInFlight();
    _waitForRendering();
}

// A renderer opens its bracket before it reads a segment's `active` flag, and a stop clears that
// flag before it waits here (both sequentially consistent): either the renderer sees the flag
// cleared, or the waiter sees the bracket open and waits until the outermost one has closed.
void QFAudioTimeManager::beginRendering()
{
    // Only the outermost bracket records the rendering thread.
    if (_renderNesting.fetch_add(1, std::memory_order_seq_cst) == 0)
        _renderThread.store(currentThreadToken(), std::memory_order_seq_cst);
}

void QFAudioTimeManager::endRendering()
{
    // The outermost close clears the thread and raises the render serial before the count falls. A
    // waiter that took the old serial then sees a change, even if a new bracket opens at once.
    if (_renderNesting.load(std::memory_order_relaxed) == 1) {
        _renderThread.store(0, std::memory_order_seq_cst);
        _renderSerial.fetch_add(1, std::memory_order_seq_cst);
    }
    _renderNesting.fetch_sub(1, std::memory_order_seq_cst);
}

bool QFAudioTimeManager::isRendering()
{
    return _renderNesting.load(std::memory_order_acquire) > 0;
}

void QFAudioTimeManager::_waitForRendering()
{
    // The serial is read before the count, so a bracket closing between the two reads still ends
    // the wait. The rendering thread itself returns at once rather than waiting on its own
    // bracket. For example, with serial 7 and nesting 2, the wait lasts until the outermost close
    // raises the serial to 8.
    const uint32_t serial = _renderSerial.load(std::memory_order_seq_cst);
    if (_renderNesting.load(std::memory_order_seq_cst) == 0)
        return;
    if (_renderThread.load(std::memory_order_seq_cst) == currentThreadToken())
        return;
    while (_renderNesting.load(std::memory_order_seq_cst) != 0 && _renderSerial.load(std::memory_order_seq_cst) == serial)
        QFThread::yield();
}

// What the user interface may do

bool QFAudioTimeManager::canControlTransport()
{
    // False only for a bridge client playing synchronously while it plays or is about to.
    return !(getSyncMode() == QFAudioTimeManagerBridgeClient && getPlayMode() == QFAudioTimePlaySynchronous
        && (isPlaying() || isGoingToPlay()));
}

bool QFAudioTimeManager::isTransportAvailable()
{
    return canControlTransport();
}

bool QFAudioTimeManager::canWind()
{
    // Synchronous play blocks winding in any sync mode while playing or about to play.
    return !(getPlayMode() == QFAudioTimePlaySynchronous && (isPlaying() || isGoingToPlay()));
}

void QFAudioTimeManager::setFastForwarding(bool flag)
{
    _isFastForwarding.store(flag, std::memory_order_release);
}

bool QFAudioTimeManager::isFastForwarding()
{
    return _isFastForwarding.load(std::memory_order_acquire);
}

void QFAudioTimeManager::setRewinding(bool flag)
{
    _isRewinding.store(flag, std::memory_order_release);
}

bool QFAudioTimeManager::isRewinding()
{
    return _isRewinding.load(std::memory_order_acquire);
}

// How devices drive the manager

void QFAudioTimeManager::setStartsPlaybackInRenderThread(bool flag)
{
    _startsPlaybackInRenderThread.store(flag, std::memory_order_release);
}

bool QFAudioTimeManager::startsPlaybackInRenderThread()
{
    return _startsPlaybackInRenderThread.load(std::memory_order_acquire);
}

void QFAudioTimeManager::setStopsPlaybackInRenderThread(bool flag)
{
    _stopsPlaybackInRenderThread.store(flag, std::memory_order_release);
}

bool QFAudioTimeManager::stopsPlaybackInRenderThread()
{
    return _stopsPlaybackInRenderThread.load(std::memory_order_acquire);
}

void QFAudioTimeManager::setNotifiesStartDirectly(bool flag)
{
    _notifiesStartDirectly.store(flag, std::memory_order_release);
}

bool QFAudioTimeManager::notifiesStartDirectly()
{
    return _notifiesStartDirectly.load(std::memory_order_acquire);
}

void QFAudioTimeManager::setNotifiesStopDirectly(bool flag)
{
    _notifiesStopDirectly.store(flag, std::memory_order_release);
}

bool QFAudioTimeManager::notifiesStopDirectly()
{
    return _notifiesStopDirectly.load(std::memory_order_acquire);
}

void QFAudioTimeManager::setSyncsHostTransport(bool flag)
{
    _syncsHostTransport.store(flag, std::memory_order_release);
}

bool QFAudioTimeManager::syncsHostTransport()
{
    return _syncsHostTransport.load(std::memory_order_acquire);
}

// External synchronisation

void QFAudioTimeManager::setExternallySynchronized(bool flag)
{
    _isExternallySynchronized.store(flag, std::memory_order_release);
    // Turning synchronisation off drops the external source reference; turning it on leaves the
    // source as set.
    if (!flag)
        QFRelease(_externalTimeSource);
}

bool QFAudioTimeManager::isExternallySynchronized()
{
    return _isExternallySynchronized.load(std::memory_order_acquire);
}

void QFAudioTimeManager::setExternalTimeSource(QFObject* source)
{
    QFAssign(_externalTimeSource, source);
}

QFObject* QFAudioTimeManager::getExternalTimeSource()
{
    return _externalTimeSource;
}

void QFAudioTimeManager::setSyncSender(QFMidiComponent* sender)
{
    QFAssign(_syncSender, sender);
}

QFMidiComponent* QFAudioTimeManager::getSyncSender()
{
    return _syncSender;
}

void QFAudioTimeManager::setSyncReceiver(QFMidiComponent* receiver)
{
    QFAssign(_syncReceiver, receiver);
}

QFMidiComponent* QFAudioTimeManager::getSyncReceiver()
{
    return _syncReceiver;
}

void QFAudioTimeManager::setMtcSender(QFMidiComponent* sender)
{
    QFAssign(_mtcSender, sender);
}

QFMidiComponent* QFAudioTimeManager::getMtcSender()
{
    return _mtcSender;
}

void QFAudioTimeManager::setMtcReceiver(QFMidiComponent* receiver)
{
    QFAssign(_mtcReceiver, receiver);
}

QFMidiComponent* QFAudioTimeManager::getMtcReceiver()
{
    return _mtcReceiver;
}

// Notifications

void QFAudioTimeManager::_postNow(QFString* name)
{
    // Posted at once on the default center; without a default center nothing is posted.
    if (QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter())
        center->postNotification(name, this, nullptr, QFPostNow, 0);
}

void QFAudioTimeManager::_postWhenIdle(QFString* name)
{
    // Posted on the distributed center, to be delivered when idle.
    QFNotificationCenter::getDistributedCenter()->postNotificationWhenIdle(name, this);
}
