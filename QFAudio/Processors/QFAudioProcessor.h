#pragma once

#include "QFAudio/Formats/QFAudioChannelFormat.h"
#include "QFFoundation/Model/QFModelObject.h"
#include "QFFoundation/Values/QFRange.h"

#include <atomic>
#include <cstdint>

class QFAudioPlugInDescription;
class QFAudioProcessorEvent;
class QFAudioTimeEnvironment;
class QFAudioTimeStamp;
class QFCoder;
class QFData;
class QFList;
class QFLock;
class QFModelObjectChangeKind;
class QFStorage;
struct QFAudioParameterObserverSet;

/** Kinds of processor parameters (`getParameterType`). */
enum QFAudioParameterType : int32_t {
    QFAudioParameterContinuous = 0,
    QFAudioParameterBoolean = 1,
    QFAudioParameterIndexed = 2, // the value selects one of getParameterValueNames
};

/**
 * The base of everything that processes audio in blocks: the time manager, instruments and
 * voices, effects, devices, the mixer and hosted plug-ins. A processor has a sample rate, a
 * buffer size (the most frames it is asked for at once), input and output channel formats, a
 * source (whose output it pulls) and a destination (told when input is available), numbered
 * float parameters with ranges, names, types and texts, parameter observers, and the block's
 * time stamp and time environment. It is a model object, so it can be observed and undone.
 *
 * Lifecycle (prepare, reset, process): configure while stopped (rate, size and formats assert
 * "!_isRunning" while running); `run` prepares, sizing every buffer there, off the audio thread;
 * per block the driver sets the block events, the time environment and the time stamp, calls
 * `deliverPendingEvents`, then `processSamples` or `pullSamples`; `stop` frees what `run` made.
 *
 * Threads. The audio thread drives the blocks: nothing on its path takes a lock another thread
 * may hold (the pending events are taken with a try-lock only), allocates, frees, logs or
 * touches a file. Other threads post events (`postEvent`), change parameters and add or remove
 * observers. Values read across threads are atomic. Posted events are freed by a later poster
 * or by the processor's release, never by the audio thread, and only once the block that read
 * them has ended; an observer removed by another thread is let go only after every notification
 * pass that may still see it has ended.
 *
 * Parameters: subclasses keep the values (atomic, since hosts and editors read them while the
 * audio thread changes them), store a new value first and then call the base
 * `setParameterValue`, which marks the parameter as changed in every observer. Changes from
 * other threads travel as parameter events and take effect at the start of the next block.
 *
 *     processor->setSampleRate(48000.0);
 *     processor->setBufferSize(512);
 *     processor->run();
 *     processor->postEvent(QFAudioProcessorEvent::createWithParameter(0, 0.5f, 0)); // any thread
 *     // audio thread, once per block:
 *     processor->deliverPendingEvents();
 *     processor->processSamples(inputs, outputs, 512);
 */
class QFAudioProcessor : public QFModelObject {
public:
    QFAudioProcessor();
    ~QFAudioProcessor() override;

    QFClassDescription* getClassDescription() override;
    /** Makes the pending-event lists and their lock. */
    void initObject() override;
    /** Logs "QFAudioProcessor::releaseObjects(): procesor is still running." when it still
     *  runs, and is released all the same. */
    void releaseObjects() override;
    /** Performs "setSuperobject"; other selectors go to the model object. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    QFModelObject* getSuperobject() override;
    /**
     * The positional archive form (class version 3): destination and source (each null unless
     * archivesDestination or archivesSource), whether parameter values follow, their count and
     * values, and last the superobject as a reference. A processor made from a plug-in
     * description raises "QFCodingException": it is archived through
     * QFAudioProcessorEncodePlugIn instead.
     */
    void encodeWithCoder(QFCoder* coder) override;
    /** Reads every older version; values are applied with setParameterValue as they are read,
     *  and a count the archive does not back with values ends the run. */
    void initWithCoder(QFCoder* coder) override;
    /** Once every link is decoded: destinations, sources or superobjects that lead round in a
     *  loop fail the run, since following them would never end. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    /** Not retained (the owner holds the processor); records the undo step "setSuperobject". */
    virtual void setSuperobject(QFModelObject* superobject);
    /** Without undo: an owner names itself as it wakes, or null as it goes. */
    void nameSuperobject(QFModelObject* superobject) { _superobject = superobject; }

    // Lifecycle.
    /** When stopped: prepareForProcessing, then running. */
    virtual void run();
    /** When running: not running, then releaseProcessingResources. */
    virtual void stop();
    /** Processed range (0, buffer size); the internal buffers when needsInternalBuffers says so,
     *  one silent buffer of buffer-size samples per input channel. Never on the audio thread. */
    virtual void prepareForProcessing();
    /** Frees the internal buffers. */
    virtual void releaseProcessingResources();
    /** Nothing here; subclasses clear filters, delay lines and voices, keeping their storage. */
    virtual void reset();
    virtual bool isRunning();

    // Configuration.
    virtual void setSampleRate(double sampleRate);
    virtual double getSampleRate();
    virtual void setBufferSize(int32_t frames);
    virtual int32_t getBufferSize();
    /** False; processors whose processSamples accepts the same buffers for input and output answer true. */
    virtual bool canProcessInPlace();
    /** At most 2 input channels and 1 or 2 output channels. */
    virtual bool supportsChannelFormats(QFAudioChannelFormat inputFormat, QFAudioChannelFormat outputFormat);
    virtual double getTailTime();
    virtual double getLatency();
    /** The class name. */
    virtual QFString* getName();

    // Processing (audio thread).
    /** Copies the inputs to the outputs when the two arrays differ, repeating inputs over more
     *  outputs (QFAudioCopyChannels); a processor without input channels leaves the outputs. */
    virtual void processSamples(float** inputs, float** outputs, int32_t frames);
    virtual void setProcessedRange(int32_t start, int32_t count);
    /** The part of the last output that holds processed samples (location = start frame). */
    virtual QFRange getProcessedRange();
    virtual void setIsNonRealtime(bool nonRealtime);
    /** While following the time manager the shared manager's answer (the default audio
     *  device's, false without one); else the processor's own flag. */
    virtual bool isNonRealtime();
    virtual bool suppliesOwnInput();
    virtual void receiveInputChannel(float** buffers, int32_t frames, int32_t channel, bool flag, QFAudioTimeStamp* timeStamp);
    virtual QFAudioTimeStamp* getTimeStamp();
    virtual QFAudioTimeEnvironment* getTimeEnvironment();

    // Parameters.
    virtual int32_t getParameterCount();
    /** Marks the parameter as changed in every observer; subclasses store the value first. */
    virtual void setParameterValue(float value, int32_t index);
    virtual float getParameterValue(int32_t index);
    virtual float getParameterMinimum(int32_t index);
    virtual float getParameterMaximum(int32_t index);
    virtual QFString* getParameterName(int32_t index);
    /** Boolean: "No" for exactly 0, else "Yes". Indexed: the name the truncated value selects,
     *  an empty string without one. Otherwise the value with "%0.2f". */
    virtual QFString* getParameterValueText(int32_t index, float value);
    /** getParameterValueText of the current value. */
    virtual QFString* getParameterText(int32_t index);
    virtual QFString* getParameterUnit(int32_t index);
    virtual bool isParameterAutomatable(int32_t index);
    virtual int32_t getParameterType(int32_t index);
    virtual QFList* getParameterValueNames(int32_t index);
    /**
     * Makes the storage an observer: its elements become getObservedParameterCount bytes, all
     * 0, and a byte becomes 1 when its parameter changes; the reader clears the bytes it has
     * handled. Retained. Not on the audio thread.
     */
    virtual void addParameterObserver(QFStorage* observer);
    /** Nothing for a storage that does not observe; the order of the others is not kept.
     *  Returns once no notification pass can still write into it. Not on the audio thread. */
    virtual void removeParameterObserver(QFStorage* observer);
    /** getParameterCount; a subclass may observe more channels than it has parameters. */
    virtual int32_t getObservedParameterCount();
    /** A new autoreleased buffer: the parameter count and then every value, in index order, as
     *  typed-stream values (QFTypedStream). */
    virtual QFData* getParameterState();
    /** Sets the values a parameter state holds with setParameterValue, up to its count and
     *  the first value it does not hold whole; nothing without a readable count. */
    virtual void setParameterState(QFData* state);
    /** "QFGenericAudioProcessorCtrl"; subclasses name their own editor controllers. */
    virtual QFString* getControllerClassName();

    // The processor graph.
    virtual bool wantsDeviceInput();
    virtual void processDeviceInput(float** inputs, int32_t frames, double sampleRate, QFAudioChannelFormat inputFormat, QFAudioProcessor* device);
    /** Retaining setters. Replace links while the chain is stopped: a running chain reads them. */
    virtual void setDestination(QFAudioProcessor* destination);
    virtual QFAudioProcessor* getDestination();
    virtual void setSource(QFAudioProcessor* source);
    virtual QFAudioProcessor* getSource();
    /**
     * Renders `frames` frames into the outputs: the source, when there is one, is pulled into
     * the internal buffers (or straight into the outputs), then processSamples runs. Nothing
     * without an output array or with a missing output buffer; silence when the frames exceed
     * the buffer size the internal buffers were made for, or the source has more channels than
     * there are buffers to pull it into.
     */
    virtual void pullSamples(float** outputs, int32_t frames);
    virtual void inputAvailable(int32_t frames, double sampleRate, QFAudioChannelFormat inputFormat, QFAudioProcessor* sender);
    virtual bool archivesDestination();
    virtual bool archivesSource();
    virtual bool archivesParameterValues();
    /** Unless running: the other's buffer size and sample rate where they differ, then run. */
    virtual void startWithConfigurationOf(QFAudioProcessor* processor);
    virtual void propagateStart(QFAudioProcessor* initiator, QFAudioProcessor* sender);
    virtual void stopIfRunning(QFAudioProcessor* initiator);
    virtual void propagateStop(QFAudioProcessor* initiator, QFAudioProcessor* sender);
    virtual void configurationWillChange(QFAudioProcessor* initiator, QFModelObjectChangeKind* kind);
    virtual void configurationDidChange(QFAudioProcessor* initiator, QFModelObjectChangeKind* kind);
    virtual void propagateConfigurationWillChange(QFAudioProcessor* initiator, QFAudioProcessor* sender, QFModelObjectChangeKind* kind);
    virtual void propagateConfigurationDidChange(QFAudioProcessor* initiator, QFAudioProcessor* sender, QFModelObjectChangeKind* kind);
    virtual bool needsInternalBuffers();
    /** The destination's answer; true without destination. */
    virtual bool isReadyToProcess();
    virtual void setBypassed(bool bypassed);
    virtual bool isBypassed();

    /**
     * The block start on the audio thread, after setBlockEvents and before processing. When the
     * pending lock is free at once, the events other threads posted are taken: with a block list
     * set they come before the block's own events, in the order posted; without one their
     * parameter changes are applied and their MIDI events dropped. When the lock is busy they
     * wait for a later block. Then every parameter event of the block is applied with
     * setParameterValue in list order, so of two changes of one parameter the later one stays;
     * changes of parameters the processor does not have are skipped. Never waits, allocates or frees.
     */
    virtual void deliverPendingEvents();
    virtual QFList* getInputChannelFormatDescriptions();
    virtual QFList* getOutputChannelFormatDescriptions();

    /** Queues the event (retained) for the next block. Any thread but the audio thread. */
    void postEvent(QFAudioProcessorEvent* event);
    /** Retaining setter of the coming block's events, ordered by frame offset; resets the read
     *  position. Audio thread; the caller keeps its own reference, so replacing a list frees
     *  nothing there. */
    void setBlockEvents(QFList* events);
    /**
     * The next MIDI event of the block: the posted ones first, then the block's own. None at
     * the end, and none once an event's frame offset reaches the buffer size: it stays next, so
     * no later event of the block is handed out either. Applied parameter events are passed over.
     */
    QFAudioProcessorEvent* getNextBlockEvent();
    /** Not retained: the driver keeps them alive for the block. */
    void setTimeEnvironment(QFAudioTimeEnvironment* timeEnvironment);
    void setTimeStamp(QFAudioTimeStamp* timeStamp);
    /** Writes the flag byte at the index into every observer, from the last observer to the
     *  first; observers without that element are skipped. Lock-free; any thread. */
    void notifyParameterObservers(int32_t index, uint8_t flag);

    QFAudioChannelFormat getInputChannelFormat();
    QFAudioChannelFormat getOutputChannelFormat();
    int32_t getInputChannelCount();
    int32_t getOutputChannelCount();
    void setInputChannelFormat(QFAudioChannelFormat format);
    void setOutputChannelFormat(QFAudioChannelFormat format);
    /** On by default; the plug-in shell turns it off and sets the own flag from the host. */
    void setFollowsTimeManager(bool follows);
    bool isFollowingTimeManager();
    /** Retaining; set when the processor was made from a plug-in description. */
    void setPlugInDescription(QFAudioPlugInDescription* description);
    QFAudioPlugInDescription* getPlugInDescription();

private:
    friend class QFAudioProcessorLinks;

    void _freeInternalBuffers();
    bool _takePendingEvents();
    void _applyParameterEvents(QFList* events);
    void _releaseEventLists();
    void _publishObserverSet(int32_t count);
    void _releaseParameterObservers();

    std::atomic<QFAudioProcessor*> _destination { nullptr };
    std::atomic<QFAudioProcessor*> _source { nullptr };
    std::atomic<QFAudioTimeEnvironment*> _timeEnvironment { nullptr };
    std::atomic<QFAudioTimeStamp*> _timeStamp { nullptr };
    QFModelObject* _superobject = nullptr; // not retained
    float** _internalBuffers = nullptr;
    int32_t _internalBufferFrames = 0;
    std::atomic<bool> _isRunning { false };
    std::atomic<int32_t> _bufferSize { 0 };
    std::atomic<double> _sampleRate { 0.0 };
    std::atomic<QFAudioChannelFormat> _inputChannelFormat { 0 };
    std::atomic<QFAudioChannelFormat> _outputChannelFormat { 0 };
    QFAudioPlugInDescription* _plugInDescription = nullptr;

    // Block events (audio thread only).
    QFList* _blockEvents = nullptr;
    int32_t _blockReadIndex = 0;
    bool _blockParametersApplied = false;
    // Posted events travel through three lists, so that neither side ever waits for, allocates
    // or frees on behalf of the other: posters append to _pendingEvents under the lock; the
    // audio thread swaps them into _takenEvents, which it alone reads during the block; at the
    // next take the finished ones swap into _retiredEvents, which the next poster empties.
    QFList* _pendingEvents = nullptr;
    QFList* _takenEvents = nullptr;
    QFList* _retiredEvents = nullptr;
    bool _takenEventsAreCurrent = false; // taken at this block's start, with a block list to join
    QFLock* _pendingLock = nullptr;

    std::atomic<uint64_t> _processedRange { 0 }; // start in the low word, count in the high one
    QFList* _parameterObservers = nullptr;        // the storages, retained; changed under _observerLock
    std::atomic<QFAudioParameterObserverSet*> _observerSet { nullptr }; // what notifications read
    QFLock* _observerLock = nullptr;
    std::atomic<bool> _isBypassed { false };
    std::atomic<bool> _isNonRealtime { false };
    std::atomic<bool> _followsTimeManager { true };
    std::atomic<int32_t> _notifying { 0 }; // notification passes in progress
    uint8_t _linksKnownToEnd = 0; // decoding: the link chains from here found to end
};

/**
 * A processor made from a plug-in description, as a mixer slot archives it: the description's
 * identifier and the parameter state (QFData), both as objects; null and null without a
 * processor or description. The state is taken once per processor and coder and kept in the
 * coder's user info under "parameterStates", so every encoding of it in one archive writes the
 * same buffer. Identifier and state are immutable, and an unarchiver reads such objects right
 * after the root, before the slots that look them up (a slot must not be the root itself).
 */
void QFAudioProcessorEncodePlugIn(QFAudioProcessor* processor, QFCoder* coder);
/**
 * The processor QFAudioProcessorEncodePlugIn archived, made anew by the known plug-in
 * description with its identifier, its parameter state applied, told awakeAfterUnarchiving.
 * Null (the values read all the same) when the identifier is null or no known description
 * makes a processor for it, or when the run failed. Autoreleased.
 */
QFAudioProcessor* QFAudioProcessorDecodePlugIn(QFCoder* coder);
