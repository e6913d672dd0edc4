// Requests: commands queued on any thread and carried out on the manager's own thread.

#include "QFAudio/Devices/QFAudioDevice.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeManagerRequest.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"

namespace {

QFAudioTimeManagerRequest* newRequest(int32_t kind)
{
    QFAudioTimeManagerRequest* request = QFNew<QFAudioTimeManagerRequest>();
    request->setKind(kind);
    return request;
}

} // namespace

// Appends the request (the list retains it; the caller keeps its own reference) and has the
// manager's thread carry it out once idle.
void QFAudioTimeManager::_enqueue(QFAudioTimeManagerRequest* request)
{
    // A stop marked on the block thread before this call is queued ahead of this request, keeping
    // the order in which they were asked.
    _takeMarkedStop(); // asked for before this one
    {
        QFLockScope scope(_requestLock);
        _requests->addObject(request);
    }
    // The notification is posted when idle and coalesced by name, so a burst of enqueues produces
    // one notification rather than one each.
    QFNotificationCenter::getDistributedCenter()->postNotification(QFSTR("QFAudioTimeManagerDidEnqueueRequestNotification"),
        this, nullptr, QFPostWhenIdle, QFNotificationCoalesceByName);
}

void QFAudioTimeManager::_takeMarkedStop()
{
    // exchange clears the mark and reads it in one step, so when two threads race, only one of
    // them queues the stop.
    if (!_stopMarked.exchange(false, std::memory_order_acq_rel))
        return;
    // The list retains the request; the scoped release then drops the creation reference, leaving
    // the queue as its owner.
    QFScopedRelease<QFAudioTimeManagerRequest> request(newRequest(QFAudioTimeManagerStopRequest));
    {
        QFLockScope scope(_requestLock);
        _requests->addObject(request.get());
    }
    QFNotificationCenter::getDistributedCenter()->postNotification(QFSTR("QFAudioTimeManagerDidEnqueueRequestNotification"),
        this, nullptr, QFPostWhenIdle, QFNotificationCoalesceByName);
}

void QFAudioTimeManager::enqueueStartRequest(int32_t playMode)
{
    // Each enqueue method follows the same pattern: create, fill, queue, then let the scoped
    // release drop the creator's reference.
    QFScopedRelease<QFAudioTimeManagerRequest> request(newRequest(QFAudioTimeManagerStartRequest));
    request->setPlayMode(playMode);
    _enqueue(request.get());
}

void QFAudioTimeManager::enqueueStopRequest()
{
    QFScopedRelease<QFAudioTimeManagerRequest> request(newRequest(QFAudioTimeManagerStopRequest));
    _enqueue(request.get());
}

void QFAudioTimeManager::enqueueCycleRequest(QFAudioTimeStamp* start, QFAudioTimeStamp* end, int32_t enabled)
{
    QFScopedRelease<QFAudioTimeManagerRequest> request(newRequest(QFAudioTimeManagerCycleRequest));
    request->setCycleRange(start, end);
    request->setCycleFlag(enabled);
    _enqueue(request.get());
}

void QFAudioTimeManager::enqueuePlayRangeRequest(QFAudioTimeStamp* start, QFAudioTimeStamp* end)
{
    QFScopedRelease<QFAudioTimeManagerRequest> request(newRequest(QFAudioTimeManagerPlayRangeRequest));
    request->setPlayRange(start, end);
    _enqueue(request.get());
}

void QFAudioTimeManager::enqueueTempoRequest(double tempo)
{
    QFScopedRelease<QFAudioTimeManagerRequest> request(newRequest(QFAudioTimeManagerTempoRequest));
    request->setTempo(tempo);
    _enqueue(request.get());
}

void QFAudioTimeManager::enqueueSignatureRequest(int32_t numerator, int32_t denominator)
{
    QFScopedRelease<QFAudioTimeManagerRequest> request(newRequest(QFAudioTimeManagerSignatureRequest));
    request->setSignature(numerator, denominator);
    _enqueue(request.get());
}

// The three arguments are forwarded only in bridge-client mode; in any other mode _carryOut drops
// this request.
void QFAudioTimeManager::enqueueRequest(int32_t first, int32_t second, int32_t third)
{
    QFScopedRelease<QFAudioTimeManagerRequest> request(newRequest(QFAudioTimeManagerDeviceTransferRequest));
    request->setDeviceArguments(first, second, third);
    _enqueue(request.get());
}

void QFAudioTimeManager::enqueueExternalTimeSourceRequest(QFObject* source)
{
    QFScopedRelease<QFAudioTimeManagerRequest> request(newRequest(QFAudioTimeManagerExternalTimeSourceRequest));
    request->setExternalTimeSource(source);
    _enqueue(request.get());
}

void QFAudioTimeManager::enqueueSampleRateRequest(double sampleRate)
{
    QFScopedRelease<QFAudioTimeManagerRequest> request(newRequest(QFAudioTimeManagerSampleRateRequest));
    request->setSampleRate(sampleRate);
    _enqueue(request.get());
}

void QFAudioTimeManager::enqueueStopRequestFromAnyThread()
{
    // The block's thread may neither lock nor allocate: it leaves a mark for another thread.
    if (_isBlockThread())
        _stopMarked.store(true, std::memory_order_release);
    else
        enqueueStopRequest();
}

void QFAudioTimeManager::executeRequests()
{
    // The shared manager registers its run-loop observer on each call until the registration
    // holds.
    if (_isShared)
        _addRunLoopObserver();
    // In offline mode requests stay queued without being carried out, and a marked stop is not
    // taken either.
    if (getSyncMode() == QFAudioTimeManagerOffline)
        return;
    _takeMarkedStop();
    for (;;) {
        QFAudioTimeManagerRequest* request = nullptr;
        {
            QFLockScope scope(_requestLock);
            if (_requests->getCount() == 0)
                break;
            // The request is retained before it is removed so it outlives its place in the list.
            // It is carried out outside the lock, so other threads can keep enqueueing, and
            // requests added meanwhile are taken in the same pass.
            request = QFRetain(static_cast<QFAudioTimeManagerRequest*>(_requests->getObjectAtIndex(0)));
            _requests->removeObjectAtIndex(0);
        }
        QFScopedRelease<QFAudioTimeManagerRequest> done(request);
        _carryOut(request);
    }
}

QFList* QFAudioTimeManager::createQueuedRequests()
{
    // The copy is autoreleased and taken under the lock, so the caller can walk it while other
    // threads keep enqueueing.
    QFList* copy = QFAutorelease(QFNew<QFList>());
    QFLockScope scope(_requestLock);
    copy->addObjectsFromList(_requests);
    return copy;
}

void QFAudioTimeManager::_carryOut(QFAudioTimeManagerRequest* request)
{
    const int32_t syncMode = getSyncMode();
    // The stand-alone and bridge-client modes run their own transport; the other modes follow a
    // host.
    const bool ownTransport = syncMode == QFAudioTimeManagerStandAlone || syncMode == QFAudioTimeManagerBridgeClient;
    switch (request->getKind()) {
    case QFAudioTimeManagerStartRequest:
        if (ownTransport) {
            startPlaying(request->getPlayMode());
        } else if (syncMode == QFAudioTimeManagerReWireClient) {
            if (isPlaying() || isGoingToStop())
                break;
            if (!isGoingToPlay())
                play(request->getPlayMode());
            didStartPlaying();
        } else if (syncMode == QFAudioTimeManagerReWire2Client) {
            // The ReWire2 client plays synchronously, whatever play mode was asked.
            if (isPlaying() || isGoingToPlay() || isGoingToStop())
                break;
            play(QFAudioTimePlaySynchronous);
            didStartPlaying();
        }
        break;
    case QFAudioTimeManagerStopRequest:
        if (syncMode == QFAudioTimeManagerStandAlone) {
            stop();
        } else if (syncMode == QFAudioTimeManagerBridgeClient) {
            waitForBlockEnd();
            stop();
        } else {
            // Every mode other than stand-alone and bridge client goes through stopPlaying.
            stopPlaying();
        }
        break;
    case QFAudioTimeManagerCycleRequest:
        if (ownTransport) {
            setCycleRange(request->getCycleStart(), request->getCycleEnd());
            setCycleEnabled(request->getCycleFlag());
        } else {
            setCycleRangeLocally(request->getCycleStart(), request->getCycleEnd());
            setCycleEnabledLocally(request->getCycleFlag());
        }
        break;
    case QFAudioTimeManagerPlayRangeRequest:
        // Only a manager with its own transport goes through changePlayRange, which may also
        // locate the host.
        if (ownTransport)
            changePlayRange(request->getPlayRangeStart(), request->getPlayRangeEnd());
        else
            setPlayRange(request->getPlayRangeStart(), request->getPlayRangeEnd());
        break;
    case QFAudioTimeManagerTempoRequest:
        // Only stand-alone mode uses setTempo; every other mode uses setTempoValue.
        if (syncMode == QFAudioTimeManagerStandAlone)
            setTempo(request->getTempo());
        else
            setTempoValue(request->getTempo());
        break;
    case QFAudioTimeManagerSignatureRequest:
        if (syncMode == QFAudioTimeManagerStandAlone)
            setSignature(request->getSignatureNumerator(), request->getSignatureDenominator());
        else
            setSignatureLocally(request->getSignatureNumerator(), request->getSignatureDenominator());
        break;
    case QFAudioTimeManagerDeviceTransferRequest:
        // Outside bridge-client mode, or without a device, the request is dropped.
        if (syncMode == QFAudioTimeManagerBridgeClient) {
            if (QFAudioDevice* device = getDevice())
                device->transferConfiguration(request->getDeviceArgument(0), request->getDeviceArgument(1), request->getDeviceArgument(2));
        }
        break;
    case QFAudioTimeManagerExternalTimeSourceRequest:
        setExternalTimeSource(request->getExternalTimeSource());
        break;
    case QFAudioTimeManagerSampleRateRequest:
        setSampleRateAndForward(request->getSampleRate());
        break;
    // Unknown kinds are dropped after being dequeued.
    default:
        break;
    }
}

// The shared manager looks for a marked stop at every pass of the main loop, so one marked on
// the audio thread is queued even when nothing else happens. Without the loop's hooks nothing
// is added; executeRequests tries again.
void QFAudioTimeManager::_addRunLoopObserver()
{
    // An observer that is already registered is left as it is.
    if (_runLoopObserver && _runLoopObserver->isRegistered())
        return;
    if (!_runLoopObserver) {
        _runLoopObserver = QFNew<QFRunLoopObserver>();
        _runLoopObserver->setActivities(0);
        _runLoopObserver->setCallback(&QFAudioTimeManager::_runLoopDidPass);
    }
    _runLoopObserver->addToRunLoop();
}

void QFAudioTimeManager::_runLoopDidPass(QFRunLoopObserver*, int32_t)
{
    // The observer acts on the default manager, whichever manager registered it.
    getDefaultManager()->_takeMarkedStop();
}
