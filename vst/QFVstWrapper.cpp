/*
 * Bridges a VST 2 host to a framework audio processor. Host dispatcher calls enter through
 * _dispatch, which guards each call against framework exceptions and routes editor and close
 * opcodes itself. processEvents stores MIDI in a preallocated ring, and processReplacing drains it
 * each block, rendering in slices no longer than the instrument's buffer size. Stops and
 * reconfigurations from host threads (suspend, resume, rate, block size, arrangement, teardown)
 * run under BlockExclusion, which keeps blocks out and waits for one already running. A
 * process-wide application is made by QFVstWrapperEnsureApplication and released by the last live
 * wrapper, after the service thread stops.
 */
#include "vst/QFVstWrapper.h"

#include "QFAudio/Formats/QFAudioChannelFormat.h"
#include "QFAudio/Instruments/QFPolyMidiInstrument.h"
#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/PlugIns/QFAudioPlugInDescription.h"
#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFAudio/Processors/QFAudioProcessorEvent.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelLock.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFInterruptLevel.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Platform/QFCrashHandler.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"
#include "Platform/Threads/QFPlatformServiceThread.h"
#include "vst/QFPlugInApplication.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

// Counts wrappers constructed and not yet destroyed; the destructor that takes it from 1 to 0 runs
// the process-wide teardown.
std::atomic<int32_t> gLiveWrappers { 0 };

// The application the plug-in made for the process, released by the last wrapper; host threads
// that need it at the same time take turns making it.
std::mutex gApplicationLock;
// Written only under gApplicationLock, by QFVstWrapperEnsureApplication and by the last wrapper's
// destructor.
QFPlugInApplication* gPlugInApplication = nullptr;

constexpr const char* kEffectName = "FennicInstrument";
constexpr const char* kVendorName = "Harvenlo";

// "1.5.1.2": the first three numbers, a byte each, as hosts compare versions.
constexpr int32_t kVendorVersion = (1 << 16) | (5 << 8) | 1;

// A MIDI event's byteSize: its bytes after type and byteSize.
constexpr int32_t kMidiEventByteSize = static_cast<int32_t>(sizeof(VstMidiEvent) - offsetof(VstMidiEvent, deltaFrames));

// A format for n channels: up to 2 as they are, more as n separate channels.
QFAudioChannelFormat formatForCount(int32_t count)
{
    // E.g. 1 stays 1 and 2 stays 2, while 6 becomes 6 plus QFAudioChannelFormatBus; describePin
    // masks that flag off again to get the channel count back.
    return count > 2 ? count + QFAudioChannelFormatBus : count;
}

// One canDo string. Rows with inputs of -1 return answer directly; the other rows ask the
// instrument about that inputs-to-outputs pair.
struct QFCanDoRow {
    const char* text;
    int32_t inputs; // -1: not a channel question
    int32_t outputs;
    int32_t answer;
};

// Channel questions go to the instrument; the rest have fixed answers. The synth-only
// answers (channel insert) are worked out in canDo.
constexpr QFCanDoRow kCanDo[] = {
    { "receiveVstTimeInfo", -1, 0, 1 },
    { "bypass", -1, 0, 1 },
    { "receiveVstEvents", -1, 0, 1 },
    { "receiveVstMidiEvent", -1, 0, 1 },
    { "1in1out", 1, 1, 0 },
    { "1in2out", 1, 2, 0 },
    { "2in1out", 2, 1, 0 },
    { "2in2out", 2, 2, 0 },
    { "2in4out", 2, 4, 0 },
    { "4in2out", 4, 2, 0 },
    { "4in4out", 4, 4, 0 },
    { "4in8out", 4, 8, 0 },
    { "8in4out", 8, 4, 0 },
    { "8in8out", 8, 8, 0 },
};

// One turn of the service thread's loop, in its own frame and pool, so nothing raised by a
// timer escapes and nothing it autoreleases outlives the turn.
void serviceTurn(double seconds)
{
    // The empty handler drops any exception, so the service thread goes on to its next turn.
    QFGuard(
        [&] {
            QFAutoreleasePoolScope pool;
            QFApplicationRunOnce(seconds);
        },
        [](QFException*) {});
}

// A host's worker thread turns no loop of ours, so what the model queued there for idle time
// (change notices that hold their senders) is delivered before the call returns; otherwise the
// queue would keep every replaced program's phrases alive.
void deliverIdleNotifications()
{
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    // Firing only when something is queued keeps the common case to one check.
    if (center->hasQueuedNotifications())
        center->fireQueuedNotifications();
}

} // namespace

// Runs on every resume and chunk call. Logging and termination are turned off and the service
// thread is asked to start each time, before the lock. Only a caller that finds no application
// makes one.
void QFVstWrapperEnsureApplication()
{
    QFDisableLogging();
    QFDisableTermination();
    QFPlatformServiceThreadStart(&serviceTurn);
    // Holding the mutex through creation means two host threads arriving at once make one
    // application, not two.
    std::lock_guard<std::mutex> lock(gApplicationLock);
    if (QFApplication::getApplication())
        return;
    // The host owns crash handling in its process.
    QFDisableCrashHandler();
    // The static initializer runs user-interface set-up once per loaded library, even when the
    // last wrapper releases the application and a later one makes a new one.
    static const bool userInterfacePrepared = [] {
        QFUserInterfaceSetUp();
        return true;
    }();
    (void)userInterfacePrepared;
    QFAutoreleasePoolScope pool;
    QFPlugInApplication* application = QFNew<QFPlugInApplication>();
    // Stored before the launch, so the last wrapper's destructor releases it even when the launch
    // below raises.
    gPlugInApplication = application;
    application->setBundleIdentifier(QFSTR("com.harvenlo.fennicinstrument.vst"));
    // A launch that stops midway leaves an application that still answers; the user is told.
    QFGuard(
        [&] {
            application->launchInHost();
            QFPlugInApplicationRegisterResourceFile();
        },
        [&](QFException* exception) {
            application->showInternalErrorAlert(QFString::createWithFormat("%@: %@", exception->getName(), exception->getReason()));
        });
}

// Acquire pairs with the acq_rel increments and decrements made by constructors and destructors.
int32_t QFVstWrapper::getLiveCount()
{
    return gLiveWrappers.load(std::memory_order_acquire);
}

// Framework objects come first, then the live count, then the instrument. The event ring is sized
// last, and until then addMidiEvent does nothing.
QFVstWrapper::QFVstWrapper(audioMasterCallback master, const char* instrumentClassName)
    : AudioEffectX(master, 0, 0)
{
    // The host owns logging and the process: nothing of the framework may end or flood it.
    QFDisableLogging();
    QFDisableTermination();
    QFAutoreleasePoolScope pool;
    _timeEnvironment = QFNew<QFAudioTimeEnvironment>();
    _timeStamp = QFNew<QFAudioTimeStamp>();
    _pendingEvents = QFNew<QFList>();
    _pendingEvents->ensureCapacity(kEventCapacity);
    gLiveWrappers.fetch_add(1, std::memory_order_acq_rel);
    _controllerDelegate = std::make_unique<QFVSTAudioProcessorControllerDelegate>(this);
    // With program chunks, the host saves and restores state as one opaque block through getChunk
    // and setChunk.
    cEffect.flags |= effFlagsProgramChunks;
    // From here on, host calls go through _dispatch rather than straight to AudioEffectX's
    // dispatcher.
    cEffect.dispatcher = &_dispatch;
    _createInstrument(instrumentClassName);
    // A host that sees the flag opens our window instead of its own parameter panel.
    QFString* controllerName = _instrument ? _instrument->getControllerClassName() : nullptr;
    if (controllerName && QFClassDescription::getClassDescriptionWithName(controllerName))
        cEffect.flags |= effFlagsHasEditor;
    // Without an instrument, 44100 stands as the rate until the host calls setSampleRate.
    _sampleRate = _instrument ? _instrument->getSampleRate() : 44100.0;
    // These flags are set whether or not an instrument was made; each method that needs one checks
    // _instrument itself.
    cEffect.flags |= effFlagsCanMono | effFlagsCanReplacing | effFlagsIsSynth | effFlagsNoSoundInStop;
    setUniqueID(kUniqueID);
    _eventCache.initWithCapacity(kEventCapacity);
}

// Any failure leaves no instrument in use: an unknown name or a class that is not a
// QFAudioProcessor returns early (the object is released), and an exception during set-up releases
// the half-made instrument.
void QFVstWrapper::_createInstrument(const char* className)
{
    QFGuard(
        [&] {
            QFClassDescription* description = className ? QFClassDescription::getClassDescriptionWithName(QFString::createWithCString(className)) : nullptr;
            QFObject* object = description ? description->createNewObject() : nullptr;
            QFAudioProcessor* processor = dynamic_cast<QFAudioProcessor*>(object);
            if (!processor) {
                QFRelease(object);
                return;
            }
            _instrument = processor;
            _instrument->init();
            if (auto* polyphonic = dynamic_cast<QFPolyMidiInstrument*>(_instrument))
                polyphonic->createVoices();
            setNumOutputs(kOutputCount);
            setNumInputs(0);
            // The outputs exist before the first resume: hosts ask for their pins when they scan.
            _instrument->setOutputChannelFormat(formatForCount(kOutputCount));
            _instrument->setInputChannelFormat(formatForCount(0));
            // A negative count from the instrument is reported to the host as 0 parameters.
            cEffect.numParams = std::max(0, _instrument->getParameterCount());
            QFAudioPlugInDescription* plugIn = QFAutorelease(QFNew<QFAudioPlugInDescription>());
            plugIn->setKind(0);
            _instrument->setPlugInDescription(plugIn);
        },
        [&](QFException*) { QFRelease(_instrument); });
}

// The editor closes first. Then, under the exclusion, the instrument stops and the render memory
// is freed, so no block can be using either. Framework objects are released after the exclusion
// ends.
QFVstWrapper::~QFVstWrapper()
{
    QFAutoreleasePoolScope pool;
    _editorClose();
    {
        BlockExclusion exclusion(*this);
        if (_instrument && _instrument->isRunning())
            _instrument->stop();
        delete[] _renderMemory;
        _renderMemory = nullptr;
        _renderFrames = 0;
    }
    QFRelease(_instrument);
    QFRelease(_pendingEvents);
    QFRelease(_timeEnvironment);
    QFRelease(_timeStamp);
    delete[] _chunk;
    // fetch_sub returns the old value, so only the wrapper that takes the count from 1 to 0 tears
    // down the shared state.
    if (gLiveWrappers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The last instance: the loop stops before the clean-up it may still be calling into.
        QFPlatformServiceThreadStop();
        // Termination handlers run while the application still exists, before it is released
        // below.
        QFTask::getCurrentTask()->runTerminationHandlers();
        std::lock_guard<std::mutex> lock(gApplicationLock);
        QFRelease(gPlugInApplication);
    }
}

// A wrapper that cannot be found from the AEffect answers 0 to any opcode.
intptr_t QFVstWrapper::_dispatch(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    QFVstWrapper* wrapper = static_cast<QFVstWrapper*>(fromEffect(effect));
    if (!wrapper)
        return 0;
    intptr_t answer = 0;
    QFGuard(
        [&] {
            switch (opcode) {
            // The base finishes closing before the wrapper is deleted; nothing may touch wrapper
            // after this, which is why the case returns at once.
            case effClose:
                wrapper->AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
                delete wrapper;
                answer = 1;
                return;
            case effEditGetRect:
                answer = wrapper->_editorGetRect(ptr);
                return;
            case effEditOpen:
                answer = wrapper->_editorOpen(ptr);
                return;
            case effEditClose:
                wrapper->_editorClose();
                return;
            case effEditIdle:
                wrapper->_editorIdle();
                return;
            case effEditKeyDown:
            case effEditKeyUp:
                // A negative answer means the editor did not take the key, and the base dispatcher
                // then gets the opcode.
                answer = wrapper->_editorKey(opcode, index, value, opt);
                if (answer < 0)
                    answer = wrapper->dispatcher(opcode, index, value, ptr, opt);
                return;
            default:
                answer = wrapper->dispatcher(opcode, index, value, ptr, opt);
            }
        },
        [](QFException*) {});
    // When an exception is caught, answer keeps whatever it held before the throw, 0 if nothing
    // was set yet.
    return answer;
}

// _controlLock is passed to _lock in the initializer list, so that lock is engaged before the
// shut-out counter rises.
QFVstWrapper::BlockExclusion::BlockExclusion(QFVstWrapper& wrapper)
    : _wrapper(wrapper)
    , _lock(wrapper._controlLock)
{
    // Either the block sees the exclusion and keeps out, or this side sees the block and waits
    // for it: both sides store, then load, in one sequentially consistent order.
    _wrapper._blocksShutOut.fetch_add(1, std::memory_order_seq_cst);
    // Yields until a block that started before the counter rose clears _blockInFlight; a block
    // that starts afterwards sees the counter and outputs silence.
    while (_wrapper._blockInFlight.load(std::memory_order_seq_cst))
        QFThread::yield();
}

QFVstWrapper::BlockExclusion::~BlockExclusion()
{
    // Release ordering makes every change made under the exclusion visible to the next block that
    // loads a count of zero.
    _wrapper._blocksShutOut.fetch_sub(1, std::memory_order_release);
}

// Grows only. E.g. frames = 512 makes 512 × (kMaximumChannels + 1) zeroed floats: channel c starts
// at c × 512, and the silent input follows the last channel.
void QFVstWrapper::_prepareRenderBuffers(int32_t frames)
{
    if (frames <= _renderFrames)
        return;
    // The instrument's channels, then the silent input; a failed allocation keeps the old size.
    const size_t channelFrames = static_cast<size_t>(frames);
    float* memory = new (std::nothrow) float[channelFrames * (kMaximumChannels + 1)]();
    if (!memory)
        return;
    // The old memory is freed only after the new block exists, and both callers hold
    // BlockExclusion, so no block reads freed memory.
    delete[] _renderMemory;
    _renderMemory = memory;
    _renderFrames = frames;
    for (size_t c = 0; c < kMaximumChannels; c++)
        _renderChannels[c] = memory + c * channelFrames;
    _silentInput = memory + kMaximumChannels * channelFrames;
}

// Stopping under the exclusion keeps stop() from running while a block renders.
void QFVstWrapper::suspend()
{
    if (!_instrument)
        return;
    BlockExclusion exclusion(*this);
    _instrument->stop();
}

// Restores the state it found: an instrument that was stopped stays stopped after change().
template <class Change>
void QFVstWrapper::_whileStopped(Change change)
{
    QFAutoreleasePoolScope pool;
    BlockExclusion exclusion(*this);
    bool running = _instrument->isRunning();
    if (running)
        _instrument->stop();
    change();
    if (running)
        _instrument->run();
}

void QFVstWrapper::setSampleRate(float rate)
{
    // NaN, infinities, zero and negative rates are ignored, and every stored rate stays as it was.
    if (!std::isfinite(rate) || rate <= 0.0f)
        return;
    // Both the base field and _sampleRate follow the host, and resume later passes _sampleRate to
    // the instrument.
    sampleRate = rate;
    _sampleRate = rate;
    // The instrument is stopped and restarted only when its rate actually differs.
    if (_instrument && _instrument->getSampleRate() != static_cast<double>(rate))
        _whileStopped([&] { _instrument->setSampleRate(rate); });
}

void QFVstWrapper::setBlockSize(int32_t frames)
{
    if (frames <= 0)
        return;
    // blockSize is written under the exclusion, and the render buffers grow to fit even when the
    // instrument's size already matched.
    BlockExclusion exclusion(*this);
    blockSize = frames;
    if (_instrument && _instrument->getBufferSize() != frames)
        _whileStopped([&] { _instrument->setBufferSize(frames); });
    _prepareRenderBuffers(frames);
}

// With an instrument, its values win over the base fields, so resume's delay uses the instrument's
// rate.
float QFVstWrapper::getSampleRate()
{
    return _instrument ? static_cast<float>(_instrument->getSampleRate()) : sampleRate;
}

int32_t QFVstWrapper::getBlockSize()
{
    return _instrument ? _instrument->getBufferSize() : blockSize;
}

// Makes sure the application exists, then under the exclusion stops a running instrument. It
// re-reads rate and block size, reports latency as initial delay, sizes buffers and channel
// formats, and runs the instrument again.
void QFVstWrapper::resume()
{
    QFVstWrapperEnsureApplication();
    if (!_instrument)
        return;
    QFAutoreleasePoolScope pool;
    BlockExclusion exclusion(*this);
    if (_instrument->isRunning())
        _instrument->stop();

    // The count is the first connected pin's index, or all pins when that is 0 or none is.
    auto countPins = [&](int32_t pins, bool input) {
        for (int32_t i = 0; i < pins; i++) {
            if (input ? isInputConnected(i) : isOutputConnected(i))
                return i == 0 ? pins : i;
        }
        return pins;
    };
    // E.g. with 4 outputs and pin 2 the first connected, outputs is 2; when pin 0 is connected, or
    // none is, outputs is 4.
    int32_t inputs = countPins(cEffect.numInputs, true);
    int32_t outputs = countPins(cEffect.numOutputs, false);

    updateSampleRate();
    updateBlockSize();
    double latency = _instrument->getLatency();
    double delay = static_cast<double>(getSampleRate()) * latency;
    // E.g. latency 0.01 s at 48000 Hz gives 480 frames; a NaN, non-positive or too-large result
    // reports 0.
    setInitialDelay(std::isfinite(delay) && delay > 0.0 && delay < INT32_MAX ? static_cast<int32_t>(delay) : 0);

    // 1024 frames is the fallback when the host has not given a positive block size.
    int32_t frames = blockSize > 0 ? blockSize : 1024;
    _instrument->setBufferSize(frames);
    _instrument->setSampleRate(_sampleRate);
    _prepareRenderBuffers(frames);
    // Once the host has called setSpeakerArrangement, its formats are kept and pin counting no
    // longer changes them.
    if (!_hostChoseArrangement) {
        _instrument->setOutputChannelFormat(formatForCount(outputs));
        _instrument->setInputChannelFormat(formatForCount(inputs));
    }
    _instrument->setFollowsTimeManager(false);
    _instrument->run();
    // Synths ask the host for events on each resume.
    if (cEffect.flags & effFlagsIsSynth)
        wantEvents(1);
}

// Only MIDI events whose size covers the MIDI bytes are copied into the ring; nothing points back
// into the host's VstEvents after the call.
int32_t QFVstWrapper::processEvents(VstEvents* events)
{
    if (!events || events->numEvents <= 0)
        return 1;
    for (int32_t i = 0; i < events->numEvents; i++) {
        const VstEvent* event = events->events[i];
        // The host's size says how far the event reaches: one too short for the MIDI bytes is not read.
        if (!event || event->type != kVstMidiType || event->byteSize < kMidiEventByteSize)
            continue;
        const VstMidiEvent* midi = reinterpret_cast<const VstMidiEvent*>(event);
        // Offsets before the block start play at its first frame; past its end, at its last (processReplacing).
        int32_t offset = std::max(0, midi->deltaFrames);
        _eventCache.addMidiEvent(static_cast<uint8_t>(midi->midiData[0]), static_cast<uint8_t>(midi->midiData[1]),
            static_cast<uint8_t>(midi->midiData[2]), offset);
    }
    return 1;
}

int32_t QFVstWrapper::_takeBlockEvents(int32_t frames)
{
    // Up to kEventCapacity entries, oldest first. Offsets at or past the block's end move to its
    // last frame, e.g. offset 600 in a 512-frame block plays at 511.
    int32_t count = _eventCache.takeEvents(_blockEvents.data(), kEventCapacity);
    for (int32_t i = 0; i < count; i++) {
        QFAudioProcessorEvent* entry = _blockEvents[static_cast<size_t>(i)];
        if (entry->getFrameOffset() >= frames)
            entry->setMidiEvent(entry->getMidiEvent(), frames - 1);
    }
    // Hosts mostly send events in order: an insertion sort is linear then, stable, and allocates nothing.
    for (int32_t i = 1; i < count; i++) {
        QFAudioProcessorEvent* entry = _blockEvents[static_cast<size_t>(i)];
        int32_t j = i;
        // E.g. offsets 10, 5, 20 become 5, 10, 20; the strict > keeps equal offsets in arrival
        // order.
        while (j > 0 && _blockEvents[static_cast<size_t>(j - 1)]->getFrameOffset() > entry->getFrameOffset()) {
            _blockEvents[static_cast<size_t>(j)] = _blockEvents[static_cast<size_t>(j - 1)];
            j--;
        }
        _blockEvents[static_cast<size_t>(j)] = entry;
    }
    return count;
}

// Rebuilds the environment and stamp each block after invalidating them. A field is set only when
// its validity flag is present and its value is finite and in range, so anything the host leaves
// unknown stays invalidated.
void QFVstWrapper::_updateTime()
{
    _timeEnvironment->invalidate();
    _timeStamp->invalidate();
    VstTimeInfo* info = getTimeInfo(-1);
    // The local clock gives the system time unless the host supplies valid nanoseconds.
    double systemTime = QFGetTime();
    if (info) {
        if ((info->flags & kVstCyclePosValid) && std::isfinite(info->cycleStartPos) && std::isfinite(info->cycleEndPos))
            _timeEnvironment->setCycle(info->cycleStartPos, info->cycleEndPos, (info->flags & kVstTransportCycleActive) != 0);
        if ((info->flags & kVstTempoValid) && std::isfinite(info->tempo) && info->tempo > 0.0)
            _timeEnvironment->setTempo(info->tempo);
        if ((info->flags & kVstTimeSigValid) && info->timeSigNumerator > 0 && info->timeSigDenominator > 0)
            _timeEnvironment->setSignature(info->timeSigNumerator, info->timeSigDenominator);
        bool positionKnown = std::isfinite(info->samplePos);
        if (positionKnown && std::isfinite(info->sampleRate) && info->sampleRate > 0.0)
            _timeStamp->setSongTime(info->samplePos / info->sampleRate);
        if ((info->flags & kVstNanosValid) && std::isfinite(info->nanoSeconds))
            systemTime = info->nanoSeconds / 1e9;
        _timeStamp->setSystemTime(systemTime);
        // Past the range of a 64-bit frame count the position is not a position.
        if (positionKnown && std::fabs(info->samplePos) < 9.0e18)
            _timeStamp->setSamplePosition(static_cast<int64_t>(info->samplePos));
        if ((info->flags & kVstPpqPosValid) && std::isfinite(info->ppqPos))
            _timeStamp->setBeat(info->ppqPos);
        // Stopped is reported only after the host has once been seen playing, so a host that never
        // sets the playing flag leaves the playing state unset.
        if (info->flags & kVstTransportPlaying) {
            _hostHasPlayed = true;
            _timeEnvironment->setIsPlaying(1);
        } else if (_hostHasPlayed) {
            _timeEnvironment->setIsPlaying(0);
        }
    } else {
        _timeStamp->setSystemTime(systemTime);
    }
    _instrument->setTimeEnvironment(_timeEnvironment);
    _instrument->setTimeStamp(_timeStamp);
    int32_t level = getCurrentProcessLevel();
    // Offline and user-level processing mark the instrument as non-realtime.
    _instrument->setIsNonRealtime(level == kVstProcessLevelOffline || level == kVstProcessLevelUser);
}

// Zeroes each output buffer the host passed, skipping null pointers.
void QFVstWrapper::_silence(float** outputs, int32_t frames)
{
    if (!outputs)
        return;
    for (int32_t channel = 0; channel < cEffect.numOutputs; channel++) {
        if (outputs[channel])
            std::memset(outputs[channel], 0, sizeof(float) * static_cast<size_t>(frames));
    }
}

// Bit c is set when outputs[c] is non-null and no earlier pointer equals it, so a buffer shared
// between channels is written once. E.g. pointers A, A, B give bits 0 and 2, value 5.
uint32_t QFVstWrapper::_firstUsesOf(float** outputs)
{
    uint32_t firstUses = 0;
    const int32_t count = std::min(cEffect.numOutputs, kMaximumChannels);
    for (int32_t c = 0; c < count; c++) {
        bool first = outputs[c] != nullptr;
        for (int32_t earlier = 0; first && earlier < c; earlier++)
            first = outputs[earlier] != outputs[c];
        if (first)
            firstUses |= 1u << c;
    }
    return firstUses;
}

// Events are taken before any silence check, so a silent block does not carry them into the next
// one.
void QFVstWrapper::_renderSlices(float** inputs, float** outputs, int32_t frames)
{
    int32_t eventCount = _takeBlockEvents(frames);
    // A slice fits both the instrument's buffer size and the allocated render memory.
    int32_t sliceLength = std::min(_instrument->getBufferSize(), _renderFrames);
    if (!outputs || !_instrument->isRunning() || sliceLength <= 0) {
        _silence(outputs, frames);
        return;
    }
    const int32_t inputCount = std::min(cEffect.numInputs, kMaximumChannels);
    const int32_t outputCount = std::min(cEffect.numOutputs, kMaximumChannels);
    const int32_t rendered = std::clamp(_instrument->getOutputChannelCount(), 0, outputCount);
    const uint32_t firstUses = _firstUsesOf(outputs);
    // The silent buffer is cleared each block, and every input channel points at it unless the
    // host passes a buffer for that channel.
    std::fill(_silentInput, _silentInput + _renderFrames, 0.0f);
    for (int32_t c = 0; c < inputCount; c++)
        _sliceInputs[static_cast<size_t>(c)] = _silentInput;
    int32_t next = 0;
    // E.g. 1000 frames in 512-frame slices render 512 then 488 frames; an event at offset 600 goes
    // to the second slice, with its offset rewritten to 88.
    for (int32_t start = 0; start < frames; start += sliceLength) {
        int32_t length = std::min(sliceLength, frames - start);
        // Cleared each slice so an event is delivered once. next only moves forward because the
        // events are sorted by offset.
        _pendingEvents->removeAllObjects();
        while (next < eventCount && _blockEvents[static_cast<size_t>(next)]->getFrameOffset() < start + length) {
            QFAudioProcessorEvent* entry = _blockEvents[static_cast<size_t>(next++)];
            entry->setMidiEvent(entry->getMidiEvent(), entry->getFrameOffset() - start);
            _pendingEvents->addObject(entry);
        }
        for (int32_t c = 0; inputs && c < inputCount; c++) {
            if (inputs[c])
                _sliceInputs[static_cast<size_t>(c)] = inputs[c] + start;
        }
        // Events are delivered to the instrument before the slice's samples are processed, with
        // offsets relative to the slice start.
        _instrument->setBlockEvents(_pendingEvents);
        _instrument->deliverPendingEvents();
        _instrument->processSamples(_sliceInputs.data(), _renderChannels.data(), length);
        // Only channels the instrument renders are copied, and only into the first use of each
        // host buffer.
        for (int32_t c = 0; c < rendered; c++) {
            if (firstUses & (1u << c))
                std::memcpy(outputs[c] + start, _renderChannels[static_cast<size_t>(c)], sizeof(float) * static_cast<size_t>(length));
        }
    }
    // Emptied so the list holds no cache entries between blocks.
    _pendingEvents->removeAllObjects();
    // Outputs past the instrument's channels would keep whatever the host left in them.
    for (int32_t c = rendered; c < outputCount; c++) {
        if (firstUses & (1u << c))
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
    }
}

void QFVstWrapper::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    if (!_instrument || frames <= 0)
        return;
    // See BlockExclusion: announce the block, then look for a host thread that shuts blocks out.
    _blockInFlight.store(true, std::memory_order_seq_cst);
    // The guard clears the in-flight flag on every return, including the silent early one, so a
    // waiting BlockExclusion can proceed.
    struct BlockEnd {
        std::atomic<bool>& inFlight;
        ~BlockEnd() { inFlight.store(false, std::memory_order_release); }
    } blockEnd { _blockInFlight };
    // A host thread is reconfiguring: this block is silent, and its events stay in the ring for
    // the next block.
    if (_blocksShutOut.load(std::memory_order_seq_cst) != 0) {
        _silence(outputs, frames);
        return;
    }
    // The interrupt level is entered only after the exclusion check, and it is left even when the
    // guard catches.
    QFEnterInterruptLevel();
    QFGuard(
        [&] {
            _updateTime();
            // Renders unless bypass is set and the instrument does not report itself ready to
            // process; otherwise events are dropped and the inputs pass through.
            if (!_bypass.load(std::memory_order_acquire) || _instrument->isReadyToProcess()) {
                _renderSlices(inputs, outputs, frames);
                return;
            }
            // Taken and discarded, so bypassed events do not reach the first block after bypass
            // ends.
            _eventCache.takeEvents(_blockEvents.data(), kEventCapacity);
            _silence(outputs, frames);
            for (int32_t c = 0; inputs && outputs && c < std::min(cEffect.numInputs, cEffect.numOutputs); c++) {
                // Identical pointers (in-place processing) are skipped, and memmove allows buffers
                // that overlap.
                if (inputs[c] && outputs[c] && inputs[c] != outputs[c])
                    std::memmove(outputs[c], inputs[c], sizeof(float) * static_cast<size_t>(frames));
            }
        },
        [&](QFException*) {
            // A block that failed is silence, never garbage in the host's buffers.
            _pendingEvents->removeAllObjects();
            _silence(outputs, frames);
        });
    QFLeaveInterruptLevel();
}

// E.g. range 0 to 10 with value 0.34 gives 3.4, which an indexed parameter rounds to 3. Values
// outside 0–1 are clamped first, and NaN is ignored.
void QFVstWrapper::setParameter(int32_t index, float value)
{
    if (!_instrument || index < 0 || index >= _instrument->getParameterCount() || std::isnan(value))
        return;
    value = std::clamp(value, 0.0f, 1.0f);
    float minimum = _instrument->getParameterMinimum(index);
    float maximum = _instrument->getParameterMaximum(index);
    float scaled = minimum + (maximum - minimum) * value;
    if (_instrument->getParameterType(index) == QFAudioParameterIndexed)
        scaled = std::trunc(scaled + 0.5f);
    _instrument->setParameterValue(scaled, index);
}

float QFVstWrapper::getParameter(int32_t index)
{
    if (!_instrument || index < 0 || index >= _instrument->getParameterCount())
        return 0.0f;
    float minimum = _instrument->getParameterMinimum(index);
    float range = _instrument->getParameterMaximum(index) - minimum;
    // The negated test returns 0 for a NaN range as well as a zero one.
    if (!(range != 0.0f))
        return 0.0f;
    // E.g. value 3 in a 0 to 10 range reports 0.3.
    return (_instrument->getParameterValue(index) - minimum) / range;
}

// which selects the name (0), display text (1) or unit (2). The text starts empty, so a rejected
// index or a null string leaves the host an empty string.
void QFVstWrapper::_copyParameterText(int32_t index, char* text, int which)
{
    text[0] = 0;
    if (!_instrument || index < 0 || index >= _instrument->getParameterCount())
        return;
    QFAutoreleasePoolScope pool;
    QFString* source = which == 0 ? _instrument->getParameterName(index)
        : which == 1              ? _instrument->getParameterText(index)
                                  : _instrument->getParameterUnit(index);
    // Copies at most kVstMaxParamStrLen into the host's buffer.
    QFVstCopyText(text, source ? source->getCString() : nullptr, kVstMaxParamStrLen);
}

void QFVstWrapper::getParameterName(int32_t index, char* text)
{
    _copyParameterText(index, text, 0);
}

void QFVstWrapper::getParameterDisplay(int32_t index, char* text)
{
    _copyParameterText(index, text, 1);
}

void QFVstWrapper::getParameterLabel(int32_t index, char* text)
{
    _copyParameterText(index, text, 2);
}

bool QFVstWrapper::canParameterBeAutomated(int32_t index)
{
    return _instrument && index >= 0 && index < _instrument->getParameterCount() && _instrument->isParameterAutomatable(index);
}

void QFVstWrapper::getProgramName(char* text)
{
    QFVstCopyText(text, kEffectName, kVstMaxProgNameLen);
}

bool QFVstWrapper::getEffectName(char* text)
{
    if (!_instrument)
        return false;
    QFVstCopyText(text, kEffectName, kVstMaxEffectNameLen);
    return true;
}

bool QFVstWrapper::getProductString(char* text)
{
    if (!_instrument)
        return false;
    QFVstCopyText(text, kEffectName, kVstMaxProductStrLen);
    return true;
}

bool QFVstWrapper::getVendorString(char* text)
{
    if (!_instrument)
        return false;
    QFVstCopyText(text, kVendorName, kVstMaxVendorStrLen);
    return true;
}

int32_t QFVstWrapper::getVendorVersion()
{
    return kVendorVersion;
}

// plugAsChannelInsert is answered from the synth flag before the table is searched; strings not in
// the table answer 0.
int32_t QFVstWrapper::canDo(const char* text)
{
    bool synth = (cEffect.flags & effFlagsIsSynth) != 0;
    if (std::strcmp(text, "plugAsChannelInsert") == 0)
        return synth ? 0 : 1;
    for (const QFCanDoRow& row : kCanDo) {
        if (std::strcmp(text, row.text) != 0)
            continue;
        if (row.inputs < 0)
            return row.answer;
        // A channel row answers 1 only when an instrument exists and supports that exact input and
        // output pair.
        return _instrument && _instrument->supportsChannelFormats(row.inputs, row.outputs) ? 1 : 0;
    }
    return 0;
}

int32_t QFVstWrapper::getPlugCategory()
{
    return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategEffect;
}

// E.g. a 0.5 s tail at 44100 Hz is 22050 frames. A zero, negative or non-finite tail reports 1,
// and one too long for int32 reports INT32_MAX.
int32_t QFVstWrapper::getTailSize()
{
    if (!_instrument)
        return 0;
    double tail = _instrument->getTailTime() * static_cast<double>(getSampleRate());
    if (!std::isfinite(tail) || tail <= 0.0)
        return 1;
    return tail < INT32_MAX ? static_cast<int32_t>(tail) : INT32_MAX;
}

// The previous chunk is freed on each call, so a pointer handed out earlier stays valid only until
// the next getChunk or the destructor.
int32_t QFVstWrapper::getChunk(void** data, bool)
{
    delete[] _chunk;
    _chunk = nullptr;
    QFVstWrapperEnsureApplication();
    if (!_instrument)
        return 0;
    int32_t length = 0;
    // Hosts save and load projects on worker threads, several instances at once.
    QFModelLockScope modelLock;
    QFAutoreleasePoolScope pool;
    QFGuard(
        [&] {
            QFData* state = _instrument->getParameterState();
            if (!state || state->getLength() <= 0)
                return;
            // With data null, the length is still returned and nothing is copied.
            length = state->getLength();
            if (!data)
                return;
            _chunk = new (std::nothrow) uint8_t[static_cast<size_t>(length)];
            if (!_chunk) {
                length = 0;
                return;
            }
            // The bytes are copied out while locked, so the host receives memory the wrapper owns.
            state->lockBytes();
            std::memcpy(_chunk, state->bytes(), static_cast<size_t>(length));
            state->unlockBytes();
            *data = _chunk;
        },
        [&](QFException*) { length = 0; });
    // Runs even when saving failed, in its own guard, so an exception there does not change the
    // length returned.
    QFGuard([] { deliverIdleNotifications(); }, [](QFException*) {});
    return length;
}

int32_t QFVstWrapper::setChunk(void* data, int32_t byteSize, bool)
{
    QFVstWrapperEnsureApplication();
    if (!_instrument || !data || byteSize <= 0)
        return 0;
    QFModelLockScope modelLock;
    QFAutoreleasePoolScope pool;
    QFGuard(
        [&] {
            QFData* state = QFData::createWithBytes(data, byteSize);
            _instrument->setParameterState(state);
        },
        [](QFException*) {});
    QFGuard([] { deliverIdleNotifications(); }, [](QFException*) {});
    return 0;
}

bool QFVstWrapper::setBypass(bool bypass)
{
    // Atomic because processReplacing reads it on the audio thread.
    _bypass.store(bypass ? 1 : 0, std::memory_order_release);
    if (_instrument)
        _instrument->setBypassed(bypass);
    return true;
}

bool QFVstWrapper::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output)
{
    // Negative counts and counts above kMaximumChannels are refused before anything changes.
    if (!_instrument || !input || !output || input->numChannels < 0 || output->numChannels < 0
        || input->numChannels > kMaximumChannels || output->numChannels > kMaximumChannels)
        return false;
    QFAudioChannelFormat outputFormat = formatForCount(output->numChannels);
    QFAudioChannelFormat inputFormat = formatForCount(input->numChannels);
    // Set even when the formats already match, so resume stops deriving formats from pin
    // connections.
    _hostChoseArrangement = true;
    if (outputFormat == _instrument->getOutputChannelFormat() && inputFormat == _instrument->getInputChannelFormat())
        return true;
    _whileStopped([&] {
        _instrument->setOutputChannelFormat(outputFormat);
        _instrument->setInputChannelFormat(inputFormat);
    });
    return true;
}

namespace {

// Walks the channel groups to the one that holds the pin, the last when the pin lies past them all.
bool describePin(QFList* groups, int32_t index, VstPinProperties* properties)
{
    // E.g. groups of 2 and 1 channels with index 2: the first group takes 2, index becomes 0, and
    // the second group describes the pin.
    if (!groups || groups->getCount() == 0 || index < 0)
        return false;
    QFDictionary* group = nullptr;
    int32_t format = 0;
    for (int32_t i = 0; i < groups->getCount(); i++) {
        group = dynamic_cast<QFDictionary*>(groups->getObjectAtIndex(i));
        QFNumber* number = group ? dynamic_cast<QFNumber*>(group->getObjectForKey(QFSTR("channelFormat"))) : nullptr;
        format = number ? number->getIntValue() : 0;
        int32_t channels = format & ~QFAudioChannelFormatBus;
        if (index < channels)
            break;
        index -= channels;
    }
    QFString* name = group ? dynamic_cast<QFString*>(group->getObjectForKey(QFSTR("name"))) : nullptr;
    // Only mono and stereo groups get a label; any other format is marked active without one.
    if (format == QFAudioMono || format == QFAudioStereo) {
        QFVstCopyText(properties->label, name ? name->getCString() : nullptr, sizeof properties->label);
        properties->flags = format == QFAudioStereo ? kVstPinIsActive | kVstPinIsStereo : kVstPinIsActive;
    } else {
        properties->flags = kVstPinIsActive;
    }
    return true;
}

} // namespace

bool QFVstWrapper::getInputProperties(int32_t index, VstPinProperties* properties)
{
    if (!_instrument)
        return false;
    QFAutoreleasePoolScope pool;
    // The pool bounds the autoreleased descriptions from the instrument to this call.
    return describePin(_instrument->getInputChannelFormatDescriptions(), index, properties);
}

bool QFVstWrapper::getOutputProperties(int32_t index, VstPinProperties* properties)
{
    if (!_instrument)
        return false;
    QFAutoreleasePoolScope pool;
    return describePin(_instrument->getOutputChannelFormatDescriptions(), index, properties);
}
