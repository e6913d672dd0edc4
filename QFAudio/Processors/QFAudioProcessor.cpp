/*
 * Implements the base audio processor. Its configuration is held in atomics, so the audio thread
 * can read it while other threads set it. run prepares internal buffers and stop frees them, and
 * configuration setters refuse changes while running, so preparation sizes buffers against settled
 * values. pullSamples renders backward through the retained source links, into internal or output
 * buffers, before processSamples. inputAvailable pushes forward to the last destination that is
 * ready. Start, stop and configuration notices spread along both links, and each step skips the
 * neighbour it came from.
 */
#include "QFAudio/Processors/QFAudioProcessor.h"

#include "QFAudio/Formats/QFAudioChannelBuffers.h"
#include "QFAudio/PlugIns/QFAudioPlugInDescription.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFLock.h"

namespace {

// The only selector this class dispatches itself; invokeSelectorWithArguments and
// respondsToSelector look here before they fall back to the model object.
constexpr QFMethodRow<QFAudioProcessor> kMethods[] {
    QF_METHOD(QFAudioProcessor, setSuperobject),
};

// A retaining setter of a link the audio thread reads: the new processor is published before
// the old one is let go.
void assignLink(std::atomic<QFAudioProcessor*>& link, QFAudioProcessor* processor)
{
    if (link.load(std::memory_order_relaxed) == processor)
        return;
    // The retain comes before the exchange, so once the audio thread can read the new pointer it
    // already holds a reference; the old one is released only after it is no longer published.
    QFRetain(processor);
    if (QFAudioProcessor* old = link.exchange(processor, std::memory_order_acq_rel))
        old->release();
}

void releaseLink(std::atomic<QFAudioProcessor*>& link)
{
    // Clearing comes before release, so the link never names a processor whose last reference is
    // gone.
    if (QFAudioProcessor* old = link.exchange(nullptr, std::memory_order_acq_rel))
        old->release();
}

} // namespace

QFAudioProcessor::QFAudioProcessor() = default;

QFAudioProcessor::~QFAudioProcessor()
{
    // _freeInternalBuffers nulls the pointer and zeroes the frame count, so running it here after
    // releaseObjects has already done so passes only null on.
    _freeInternalBuffers();
}

QFClassDescription* QFAudioProcessor::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioProcessor", "QFModelObject", &QFMakeBare<QFAudioProcessor> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void QFAudioProcessor::initObject()
{
    QFModelObject::initObject();
    _pendingEvents = QFNew<QFList>();
    _takenEvents = QFNew<QFList>();
    _retiredEvents = QFNew<QFList>();
    _pendingLock = QFNew<QFLock>();
    _observerLock = QFNew<QFLock>();
}

void QFAudioProcessor::releaseObjects()
{
    // A still-running processor is only logged; its links, lists and buffers are released
    // regardless.
    if (_isRunning.load(std::memory_order_acquire))
        QFLog("QFAudioProcessor::releaseObjects(): procesor is still running.");
    _releaseParameterObservers();
    releaseLink(_source);
    releaseLink(_destination);
    QFRelease(_plugInDescription);
    QFRelease(_blockEvents);
    _releaseEventLists();
    QFRelease(_pendingLock);
    QFRelease(_observerLock);
    _freeInternalBuffers();
    QFModelObject::releaseObjects();
}

intptr_t QFAudioProcessor::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFAudioProcessor>* row = QFFindMethod<QFAudioProcessor>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFAudioProcessor::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<QFAudioProcessor>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool QFAudioProcessor::hasSuperobject()
{
    return _superobject != nullptr;
}

QFModelObject* QFAudioProcessor::getSuperobject()
{
    return _superobject;
}

void QFAudioProcessor::setSuperobject(QFModelObject* superobject)
{
    if (superobject == _superobject)
        return;
    // The undo step records the old superobject, so undoing calls setSuperobject with it; the
    // early return above keeps a change to the same object out of the undo history.
    registerUndoWithSelector("setSuperobject", "v@", static_cast<QFObject*>(_superobject));
    _superobject = superobject;
}

// Lifecycle

void QFAudioProcessor::run()
{
    if (_isRunning.load(std::memory_order_acquire))
        return;
    // Preparation comes before the running flag is stored with release order, so a reader that
    // acquires running also sees the new buffers.
    prepareForProcessing();
    _isRunning.store(true, std::memory_order_release);
}

void QFAudioProcessor::stop()
{
    if (!_isRunning.load(std::memory_order_acquire))
        return;
    // The flag drops before the resources are freed, the reverse of run's order.
    _isRunning.store(false, std::memory_order_release);
    releaseProcessingResources();
}

void QFAudioProcessor::prepareForProcessing()
{
    const int32_t bufferSize = getBufferSize();
    // Example: buffer size 512 gives a processed range starting at 0 with count 512.
    setProcessedRange(0, bufferSize);
    // Old buffers are freed first, so a changed size or input format never reuses an allocation of
    // the wrong size.
    _freeInternalBuffers();
    if (needsInternalBuffers()) {
        _internalBuffers = QFAudioAllocateChannelBuffers(bufferSize, getInputChannelFormat());
        // A failed allocation leaves both the pointer and the frame count empty, so pullSamples
        // and inputAvailable treat it as having no internal buffers.
        _internalBufferFrames = _internalBuffers ? bufferSize : 0;
    }
}

void QFAudioProcessor::releaseProcessingResources()
{
    _freeInternalBuffers();
}

void QFAudioProcessor::_freeInternalBuffers()
{
    QFAudioFreeChannelBuffers(_internalBuffers);
    _internalBuffers = nullptr;
    _internalBufferFrames = 0;
}

void QFAudioProcessor::reset()
{
}

bool QFAudioProcessor::isRunning()
{
    return _isRunning.load(std::memory_order_acquire);
}

// Configuration

void QFAudioProcessor::setSampleRate(double sampleRate)
{
    QFAssertOr(!_isRunning, return);
    _sampleRate.store(sampleRate, std::memory_order_release);
}

double QFAudioProcessor::getSampleRate()
{
    return _sampleRate.load(std::memory_order_acquire);
}

void QFAudioProcessor::setBufferSize(int32_t frames)
{
    QFAssertOr(!_isRunning, return);
    _bufferSize.store(frames, std::memory_order_release);
}

int32_t QFAudioProcessor::getBufferSize()
{
    return _bufferSize.load(std::memory_order_acquire);
}

bool QFAudioProcessor::canProcessInPlace()
{
    return false;
}

bool QFAudioProcessor::supportsChannelFormats(QFAudioChannelFormat inputFormat, QFAudioChannelFormat outputFormat)
{
    const int32_t inputs = QFAudioGetChannelCount(inputFormat);
    const int32_t outputs = QFAudioGetChannelCount(outputFormat);
    // Example: 2 inputs and 2 outputs pass; 3 inputs, or 0 outputs, fail.
    return inputs <= 2 && (outputs == 1 || outputs == 2);
}

double QFAudioProcessor::getTailTime()
{
    return 0.0;
}

double QFAudioProcessor::getLatency()
{
    return 0.0;
}

QFString* QFAudioProcessor::getName()
{
    return getClassDescription()->getClassname();
}

QFAudioChannelFormat QFAudioProcessor::getInputChannelFormat()
{
    return _inputChannelFormat.load(std::memory_order_acquire);
}

QFAudioChannelFormat QFAudioProcessor::getOutputChannelFormat()
{
    return _outputChannelFormat.load(std::memory_order_acquire);
}

int32_t QFAudioProcessor::getInputChannelCount()
{
    return QFAudioGetChannelCount(getInputChannelFormat());
}

int32_t QFAudioProcessor::getOutputChannelCount()
{
    return QFAudioGetChannelCount(getOutputChannelFormat());
}

void QFAudioProcessor::setInputChannelFormat(QFAudioChannelFormat format)
{
    QFAssertOr(!_isRunning, return);
    _inputChannelFormat.store(format, std::memory_order_release);
}

void QFAudioProcessor::setOutputChannelFormat(QFAudioChannelFormat format)
{
    QFAssertOr(!_isRunning, return);
    _outputChannelFormat.store(format, std::memory_order_release);
}

QFList* QFAudioProcessor::getInputChannelFormatDescriptions()
{
    return QFAudioChannelFormatDescriptions(getInputChannelFormat());
}

QFList* QFAudioProcessor::getOutputChannelFormatDescriptions()
{
    return QFAudioChannelFormatDescriptions(getOutputChannelFormat());
}

void QFAudioProcessor::setFollowsTimeManager(bool follows)
{
    _followsTimeManager.store(follows, std::memory_order_release);
}

bool QFAudioProcessor::isFollowingTimeManager()
{
    return _followsTimeManager.load(std::memory_order_acquire);
}

void QFAudioProcessor::setPlugInDescription(QFAudioPlugInDescription* description)
{
    QFAssign(_plugInDescription, description);
}

QFAudioPlugInDescription* QFAudioProcessor::getPlugInDescription()
{
    return _plugInDescription;
}

QFString* QFAudioProcessor::getControllerClassName()
{
    return QFSTR("QFGenericAudioProcessorCtrl");
}

// Processing

void QFAudioProcessor::processSamples(float** inputs, float** outputs, int32_t frames)
{
    // Equal arrays mean in-place processing, with nothing to copy; with zero input channels the
    // outputs stay as they were pulled or cleared.
    if (inputs != outputs && getInputChannelCount() > 0)
        QFAudioCopyChannels(inputs, getInputChannelFormat(), outputs, getOutputChannelFormat(), frames);
}

void QFAudioProcessor::setProcessedRange(int32_t start, int32_t count)
{
    // Both 32-bit values are packed into one atomic word, so a reader never sees the start of one
    // call with the count of another. Example: start 0, count 512 packs as 512 << 32.
    const uint64_t packed = static_cast<uint32_t>(start) | (static_cast<uint64_t>(static_cast<uint32_t>(count)) << 32);
    _processedRange.store(packed, std::memory_order_release);
}

QFRange QFAudioProcessor::getProcessedRange()
{
    const uint64_t packed = _processedRange.load(std::memory_order_acquire);
    // Unpacking through uint32_t hands back each half as stored, sign included.
    return QFRange { static_cast<int32_t>(static_cast<uint32_t>(packed)), static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)) };
}

void QFAudioProcessor::setIsNonRealtime(bool nonRealtime)
{
    _isNonRealtime.store(nonRealtime, std::memory_order_release);
}

bool QFAudioProcessor::isNonRealtime()
{
    if (!_followsTimeManager.load(std::memory_order_acquire))
        return _isNonRealtime.load(std::memory_order_acquire);
    return QFAudioTimeManager::getDefaultManager()->isNonRealtime();
}

bool QFAudioProcessor::suppliesOwnInput()
{
    return false;
}

void QFAudioProcessor::receiveInputChannel(float**, int32_t, int32_t, bool, QFAudioTimeStamp*)
{
}

QFAudioTimeStamp* QFAudioProcessor::getTimeStamp()
{
    return _timeStamp.load(std::memory_order_acquire);
}

QFAudioTimeEnvironment* QFAudioProcessor::getTimeEnvironment()
{
    return _timeEnvironment.load(std::memory_order_acquire);
}

void QFAudioProcessor::setTimeEnvironment(QFAudioTimeEnvironment* timeEnvironment)
{
    _timeEnvironment.store(timeEnvironment, std::memory_order_release);
}

void QFAudioProcessor::setTimeStamp(QFAudioTimeStamp* timeStamp)
{
    _timeStamp.store(timeStamp, std::memory_order_release);
}

// The processor graph

bool QFAudioProcessor::wantsDeviceInput()
{
    return false;
}

void QFAudioProcessor::processDeviceInput(float**, int32_t, double, QFAudioChannelFormat, QFAudioProcessor*)
{
}

void QFAudioProcessor::setDestination(QFAudioProcessor* destination)
{
    assignLink(_destination, destination);
}

QFAudioProcessor* QFAudioProcessor::getDestination()
{
    return _destination.load(std::memory_order_acquire);
}

void QFAudioProcessor::setSource(QFAudioProcessor* source)
{
    assignLink(_source, source);
}

QFAudioProcessor* QFAudioProcessor::getSource()
{
    return _source.load(std::memory_order_acquire);
}

void QFAudioProcessor::pullSamples(float** outputs, int32_t frames)
{
    if (!outputs || frames <= 0)
        return;
    const QFAudioChannelFormat outputFormat = getOutputChannelFormat();
    const int32_t outputCount = QFAudioGetChannelCount(outputFormat);
    // A missing buffer for any output channel ends the call without writing anything.
    for (int32_t channel = 0; channel < outputCount; channel++) {
        if (!outputs[channel])
            return;
    }
    float** const internal = _internalBuffers;
    // Without internal buffers no such limit applies, since the work goes straight into the
    // outputs.
    if (internal && frames > _internalBufferFrames) {
        // More than the buffers were made for: the caller broke the buffer-size promise.
        QFAudioClearChannels(outputs, frames, outputFormat);
        return;
    }
    float** const work = internal ? internal : outputs;
    // Internal work buffers hold the input channels, otherwise the outputs are the work buffers.
    // Example: internal buffers for 1 input with stereo out give workCount 1, so a stereo source
    // is refused below.
    const int32_t workCount = internal ? getInputChannelCount() : outputCount;
    // Outputs are cleared first, so any early return below leaves silence rather than stale
    // samples.
    QFAudioClearChannels(outputs, frames, outputFormat);
    if (QFAudioProcessor* source = getSource()) {
        // A source with more channels than there are work buffers would write past them, so the
        // block stays silent.
        if (source->getOutputChannelCount() > workCount)
            return;
        source->pullSamples(work, frames);
    } else if (work != outputs) {
        // Without a source the internal buffers are silenced, so processSamples reads zeros rather
        // than the previous block.
        QFAudioClearChannels(work, frames, getInputChannelFormat());
    }
    processSamples(work, outputs, frames);
}

void QFAudioProcessor::inputAvailable(int32_t frames, double sampleRate, QFAudioChannelFormat inputFormat, QFAudioProcessor* sender)
{
    QFAudioProcessor* destination = getDestination();
    // With a destination this processor only forwards the notice, and only when the chain past it
    // is ready; the last processor in the chain does the pulling.
    if (destination) {
        if (destination->isReadyToProcess())
            destination->inputAvailable(frames, sampleRate, inputFormat, sender);
        return;
    }
    QFAudioProcessor* source = getSource();
    float** const internal = _internalBuffers;
    // The last processor pulls only into its internal buffers, and only for a block that fits
    // them.
    if (!source || !internal || frames <= 0 || frames > _internalBufferFrames)
        return;
    if (source->getOutputChannelCount() > getInputChannelCount())
        return;
    source->pullSamples(internal, frames);
    // Processing runs in place in the internal buffers, since here there are no outputs handed in
    // by a caller.
    processSamples(internal, internal, frames);
}

bool QFAudioProcessor::archivesDestination()
{
    return true;
}

bool QFAudioProcessor::archivesSource()
{
    return true;
}

bool QFAudioProcessor::archivesParameterValues()
{
    return true;
}

void QFAudioProcessor::startWithConfigurationOf(QFAudioProcessor* processor)
{
    if (isRunning())
        return;
    if (processor) {
        // The initiator's buffer size and rate are adopted before run, because the setters refuse
        // changes while running; only differing values are set.
        if (processor->getBufferSize() != getBufferSize())
            setBufferSize(processor->getBufferSize());
        if (processor->getSampleRate() != getSampleRate())
            setSampleRate(processor->getSampleRate());
    }
    run();
}

void QFAudioProcessor::propagateStart(QFAudioProcessor* initiator, QFAudioProcessor* sender)
{
    startWithConfigurationOf(initiator);
    // Passing itself as sender keeps the neighbour from calling straight back; the destination
    // starts before the source, both after this processor.
    if (QFAudioProcessor* destination = getDestination(); destination && destination != sender)
        destination->propagateStart(initiator, this);
    if (QFAudioProcessor* source = getSource(); source && source != sender)
        source->propagateStart(initiator, this);
}

void QFAudioProcessor::stopIfRunning(QFAudioProcessor*)
{
    if (isRunning())
        stop();
}

void QFAudioProcessor::propagateStop(QFAudioProcessor* initiator, QFAudioProcessor* sender)
{
    if (QFAudioProcessor* destination = getDestination(); destination && destination != sender)
        destination->propagateStop(initiator, this);
    if (QFAudioProcessor* source = getSource(); source && source != sender)
        source->propagateStop(initiator, this);
    // Both neighbours are stopped before this processor stops itself, the reverse of
    // propagateStart, which starts itself first.
    stopIfRunning(initiator);
}

void QFAudioProcessor::configurationWillChange(QFAudioProcessor*, QFModelObjectChangeKind*)
{
}

void QFAudioProcessor::configurationDidChange(QFAudioProcessor*, QFModelObjectChangeKind*)
{
}

void QFAudioProcessor::propagateConfigurationWillChange(QFAudioProcessor* initiator, QFAudioProcessor* sender, QFModelObjectChangeKind* kind)
{
    // Its own notice comes before the neighbours', in the same destination-then-source order as
    // start.
    configurationWillChange(initiator, kind);
    if (QFAudioProcessor* destination = getDestination(); destination && destination != sender)
        destination->propagateConfigurationWillChange(initiator, this, kind);
    if (QFAudioProcessor* source = getSource(); source && source != sender)
        source->propagateConfigurationWillChange(initiator, this, kind);
}

void QFAudioProcessor::propagateConfigurationDidChange(QFAudioProcessor* initiator, QFAudioProcessor* sender, QFModelObjectChangeKind* kind)
{
    configurationDidChange(initiator, kind);
    if (QFAudioProcessor* destination = getDestination(); destination && destination != sender)
        destination->propagateConfigurationDidChange(initiator, this, kind);
    if (QFAudioProcessor* source = getSource(); source && source != sender)
        source->propagateConfigurationDidChange(initiator, this, kind);
}

bool QFAudioProcessor::needsInternalBuffers()
{
    // Internal buffers are needed when input and output must be separate arrays. They are also
    // needed at the ready end of the chain, which pulls into its own buffers in inputAvailable.
    // The third case is fewer outputs than inputs, since the outputs then cannot hold the pulled
    // input.
    if (!canProcessInPlace())
        return true;
    if (!getDestination() && isReadyToProcess())
        return true;
    return getOutputChannelCount() < getInputChannelCount();
}

bool QFAudioProcessor::isReadyToProcess()
{
    QFAudioProcessor* destination = getDestination();
    // The recursion ends at the last processor, which answers true; here only a subclass override
    // can answer false.
    return destination ? destination->isReadyToProcess() : true;
}

void QFAudioProcessor::setBypassed(bool bypassed)
{
    _isBypassed.store(bypassed, std::memory_order_release);
}

bool QFAudioProcessor::isBypassed()
{
    return _isBypassed.load(std::memory_order_acquire);
}
