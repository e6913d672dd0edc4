/*
 * Ties a controller to its processor's parameter channels. setProcessor registers a QFStorage of
 * change marks as the processor's observer, updateChangedParameters drains those marks into
 * updateParameterDisplay, and parameterDidChange forwards control edits to the delegate.
 * releaseObjects drops the processor before the base class releases the rest.
 */
#include "vst/QFAudioProcessorController.h"

#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFClassDescription.h"

#include <atomic>

QFClassDescription* QFAudioProcessorController::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioProcessorController", "QFViewController", &QFMakeBare<QFAudioProcessorController> };
    static QFClassSlot slot;
    return slot.describe<QFViewController>(kRecord, this);
}

void QFAudioProcessorController::releaseObjects()
{
    // Going through setProcessor removes the observer storage from the processor before either is
    // released.
    setProcessor(nullptr);
    _delegate = nullptr;
    QFViewController::releaseObjects();
}

void QFAudioProcessorController::setProcessor(QFAudioProcessor* processor)
{
    if (processor == _processor)
        return;
    // The storage is unregistered before it is released, so the processor stops writing marks into
    // it first.
    if (_processor && _changes)
        _processor->removeParameterObserver(_changes);
    QFRelease(_changes);
    QFAssign(_processor, processor);
    if (!_processor)
        return;
    _changes = QFNew<QFStorage>();
    _processor->addParameterObserver(_changes);
}

void QFAudioProcessorController::updateChangedParameters()
{
    if (!_changes)
        return;
    // One mark byte per channel, indexed like the index given to updateParameterDisplay.
    char* marks = static_cast<char*>(_changes->getBytes());
    const int32_t count = _changes->getCount();
    for (int32_t i = 0; i < count; i++) {
        // The processor sets marks from other threads: each is taken and cleared in one step.
        if (std::atomic_ref<char>(marks[i]).exchange(0, std::memory_order_relaxed) != 0)
            updateParameterDisplay(i);
    }
}

void QFAudioProcessorController::updateAllParameterDisplays()
{
    if (!_processor)
        return;
    const int32_t count = _processor->getObservedParameterCount();
    for (int32_t i = 0; i < count; i++)
        updateParameterDisplay(i);
}

void QFAudioProcessorController::parameterDidChange(float value, int32_t index, int32_t gesture)
{
    if (_delegate)
        _delegate->processorControllerDidChangeParameter(this, value, index, gesture);
}

// Empty, since a controller without controls has nothing to refresh.
void QFAudioProcessorController::updateParameterDisplay(int32_t)
{
}
