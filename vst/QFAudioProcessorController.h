#pragma once

#include "QFUserInterface/Controllers/QFViewController.h"

#include <cstdint>

class QFAudioProcessor;
class QFAudioProcessorController;
class QFStorage;

/** Hears the parameter edits a controller's controls make, with their gesture: 1 begins an
 *  edit, 3 ends it, any other value is a change in between. */
class QFAudioProcessorControllerDelegate {
public:
    virtual ~QFAudioProcessorControllerDelegate() = default;
    virtual void processorControllerDidChangeParameter(QFAudioProcessorController* controller, float value, int32_t index,
        int32_t gesture) = 0;
};

/**
 * The editor panel of an audio processor: it observes the processor's parameter channels (one
 * flag byte each, set by the processor from any thread) and refreshes the displays of those that
 * changed when asked, on the user-interface thread. Its controls report edits through
 * parameterDidChange to the delegate, which tells the host.
 *
 * Ownership: retains the processor and its observer storage; the delegate is not retained.
 * User-interface thread only.
 *
 *     controller->setDelegate(&delegate);
 *     controller->setProcessor(instrument);
 *     controller->updateChangedParameters(); // from the editor's idle time
 */
class QFAudioProcessorController : public QFViewController {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    void setDelegate(QFAudioProcessorControllerDelegate* delegate) { _delegate = delegate; }
    QFAudioProcessorControllerDelegate* getDelegate() const { return _delegate; }
    /** Retained; the observer registration moves from the old processor to the new one. */
    void setProcessor(QFAudioProcessor* processor);
    QFAudioProcessor* getProcessor() const { return _processor; }

    /** Every channel marked as changed: the mark is cleared and its display refreshed. */
    void updateChangedParameters();
    /** Refreshes the display of every observed channel. */
    void updateAllParameterDisplays();
    /** What a control calls for an edit it makes; passed to the delegate. */
    void parameterDidChange(float value, int32_t index, int32_t gesture);

protected:
    /** Brings the controls of the channel up to the processor's value; subclasses with
     *  controls refresh them here. */
    virtual void updateParameterDisplay(int32_t index);

private:
    QFAudioProcessorControllerDelegate* _delegate = nullptr;
    QFAudioProcessor* _processor = nullptr;
    QFStorage* _changes = nullptr;
};
