// The events of a block: those other threads post and those the driver hands over.

#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Threads/QFLock.h"

#include <utility>

void QFAudioProcessor::postEvent(QFAudioProcessorEvent* event)
{
    QFAssertOr(event, return);
    QFLockScope scope(_pendingLock);
    _pendingEvents->addObject(event);
    // Whatever retired belongs to a block that has ended: free it here, off the audio thread.
    _retiredEvents->removeAllObjects();
}

void QFAudioProcessor::setBlockEvents(QFList* events)
{
    QFAssign(_blockEvents, events);
    _blockReadIndex = 0;
    _blockParametersApplied = false;
    _takenEventsAreCurrent = false;
}

void QFAudioProcessor::deliverPendingEvents()
{
    _takenEventsAreCurrent = false;
    bool took = false;
    if (_pendingLock->tryLock()) {
        took = _takePendingEvents();
        _pendingLock->unlock();
    }
    if (took) {
        _applyParameterEvents(_takenEvents);
        // Without a block list there is nothing for the MIDI events to join: they are dropped.
        _takenEventsAreCurrent = _blockEvents != nullptr;
    }
    if (_blockEvents && !_blockParametersApplied) {
        _applyParameterEvents(_blockEvents);
        _blockParametersApplied = true;
    }
}

// Under the pending lock, on the audio thread: only pointers move.
bool QFAudioProcessor::_takePendingEvents()
{
    // The events taken at an earlier block start are done with: they retire, unless the
    // retired ones of before are still there; then no event was posted since, so nothing waits.
    if (_takenEvents->getCount() > 0 && _retiredEvents->getCount() == 0)
        std::swap(_takenEvents, _retiredEvents);
    // Every post empties the retired list, so whenever events wait the taken list is empty now.
    if (_pendingEvents->getCount() == 0 || _takenEvents->getCount() > 0)
        return false;
    std::swap(_pendingEvents, _takenEvents);
    return true;
}

void QFAudioProcessor::_applyParameterEvents(QFList* events)
{
    const int32_t parameterCount = getParameterCount();
    const int32_t count = events->getCount();
    for (int32_t i = 0; i < count; i++) {
        auto* event = dynamic_cast<QFAudioProcessorEvent*>(events->getObjectAtIndex(i));
        if (!event || !event->isParameterEvent())
            continue;
        const int32_t index = event->getParameterIndex();
        if (index >= 0 && index < parameterCount)
            setParameterValue(event->getParameterValue(), index);
    }
}

QFAudioProcessorEvent* QFAudioProcessor::getNextBlockEvent()
{
    if (!_blockEvents)
        return nullptr;
    const int32_t bufferSize = getBufferSize();
    const int32_t takenCount = _takenEventsAreCurrent ? _takenEvents->getCount() : 0;
    const int32_t total = takenCount + _blockEvents->getCount();
    while (_blockReadIndex < total) {
        const bool isTaken = _blockReadIndex < takenCount;
        QFObject* object = isTaken ? _takenEvents->getObjectAtIndex(_blockReadIndex)
                                   : _blockEvents->getObjectAtIndex(_blockReadIndex - takenCount);
        auto* event = dynamic_cast<QFAudioProcessorEvent*>(object);
        const bool applied = event && event->isParameterEvent() && (isTaken || _blockParametersApplied);
        if (!event || applied) {
            _blockReadIndex++;
            continue;
        }
        if (event->getFrameOffset() >= bufferSize)
            return nullptr;
        _blockReadIndex++;
        return event;
    }
    return nullptr;
}

void QFAudioProcessor::_releaseEventLists()
{
    QFRelease(_pendingEvents);
    QFRelease(_takenEvents);
    QFRelease(_retiredEvents);
    _takenEventsAreCurrent = false;
}
