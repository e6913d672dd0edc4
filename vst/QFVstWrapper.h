#pragma once

#include "Platform/VST/AudioEffectX.h"
#include "vst/QFAudioProcessorEventCache.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class QFAudioProcessor;
class QFAudioProcessorEvent;
class QFAudioTimeEnvironment;
class QFAudioTimeStamp;
class QFList;

/**
 * Makes the process ready for calls that need more than the instrument: the framework's
 * logging and process ending are switched off, and the service thread that stands in for the
 * host's message loop runs, so timers scheduled on it fire with or without an editor. Nothing
 * when that is done already; the last wrapper to go undoes it.
 */
void QFVstWrapperEnsureApplication();

/**
 * The VST 2.4 plug-in object: it creates the instrument by class name and turns every host
 * call into operations of that audio processor: blocks with the host's events and time
 * information, parameters, the state chunk, sample rate, block size, channel formats and bypass.
 * Without an instrument (its class is missing or could not be made) it still answers the host
 * with its identity, and every call that needs the instrument does nothing or answers 0.
 *
 * What the host sends is checked before use: null lists, events, buffers and texts, and MIDI
 * events whose byteSize is too short for their bytes, are passed over; event offsets are
 * clamped into the block; blocks longer than the instrument's buffer size are rendered in
 * slices; non-finite or non-positive tempo, rates and sizes are ignored; parameter values are
 * clamped to 0..1 and NaN is ignored. Texts written into host buffers stay inside the
 * interface's documented sizes, in bytes with the terminating zero.
 *
 * Outputs: the instrument renders into the wrapper's own channels, and each host buffer is
 * written once, from the first output that names it, so outputs a host lets share one buffer
 * hold what separate ones would. The 16 outputs exist from construction, so pins are described
 * before the first resume.
 *
 * No editor is hosted yet: the effect does not claim one, and the editor calls answer 0, so
 * hosts show their own parameter panel.
 *
 * Ownership: the host ends the object with effClose, after which it deletes itself. It owns the
 * instrument, the event ring, the time objects and the last chunk handed out.
 *
 * Threads: processEvents and processReplacing come on the host's audio thread and never
 * allocate, free, lock, wait or log; the other calls come on the host's other threads. A call
 * that stops the instrument or resizes buffers (suspend, resume, sample rate, block size,
 * speaker arrangement) first shuts blocks out and waits, yielding, for the block in flight to
 * end; a block that starts meanwhile leaves its events for the next one and answers silence.
 *
 *     AEffect* effect = (new QFVstWrapper(master, "KSInstrument"))->getAeffect();
 */
class QFVstWrapper : public AudioEffectX {
public:
    static constexpr int32_t kUniqueID = 0x35356637; // '5' '5' 'f' '7'
    static constexpr int32_t kOutputCount = 16;
    static constexpr int32_t kEventCapacity = 1024;
    static constexpr int32_t kMaximumChannels = 16;

    QFVstWrapper(audioMasterCallback audioMaster, const char* instrumentClassName);
    ~QFVstWrapper() override;

    /** The instrument, null when it could not be made; not retained. */
    QFAudioProcessor* getInstrument() { return _instrument; }
    /** Wrappers of this process that are alive. */
    static int32_t getLiveCount();

    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t frames) override;
    float getSampleRate() override;
    int32_t getBlockSize() override;

    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    int32_t processEvents(VstEvents* events) override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParameterName(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* text) override;
    bool canParameterBeAutomated(int32_t index) override;
    void getProgramName(char* text) override;

    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;

    bool getEffectName(char* text) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;
    int32_t canDo(const char* text) override;
    int32_t getPlugCategory() override;
    int32_t getTailSize() override;

    bool setBypass(bool bypass) override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool getInputProperties(int32_t index, VstPinProperties* properties) override;
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;

private:
    /** Held by a host thread while it changes what blocks read; see the class comment. */
    class BlockExclusion {
    public:
        explicit BlockExclusion(QFVstWrapper& wrapper);
        ~BlockExclusion();
        BlockExclusion(const BlockExclusion&) = delete;
        BlockExclusion& operator=(const BlockExclusion&) = delete;

    private:
        QFVstWrapper& _wrapper;
        std::lock_guard<std::recursive_mutex> _lock;
    };

    static intptr_t _dispatch(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    void _createInstrument(const char* className);
    /** Off the audio thread, with blocks shut out: grows the own channels to `frames`. */
    void _prepareRenderBuffers(int32_t frames);
    /** Runs the change on a stopped instrument and runs it again when it was running; blocks are shut out. */
    template <class Change>
    void _whileStopped(Change change);
    void _copyParameterText(int32_t index, char* text, int which);
    int32_t _takeBlockEvents(int32_t frames);
    void _updateTime();
    void _renderSlices(float** inputs, float** outputs, int32_t frames);
    /** Bit c is set when host output c is the first to name its buffer. */
    uint32_t _firstUsesOf(float** outputs);
    void _silence(float** outputs, int32_t frames);

    QFAudioProcessor* _instrument = nullptr;
    QFAudioProcessorEventCache _eventCache;
    QFList* _pendingEvents = nullptr;
    QFAudioTimeEnvironment* _timeEnvironment = nullptr;
    QFAudioTimeStamp* _timeStamp = nullptr;
    uint8_t* _chunk = nullptr;
    std::atomic<int32_t> _bypass { 0 };
    double _sampleRate = 44100.0;
    bool _hostHasPlayed = false;
    // Whether the host chose the speaker arrangement; kept per instance, since hosts arrange each one.
    bool _hostChoseArrangement = false;

    // Audio-thread scratch, sized off that thread while blocks are shut out: the block's events
    // sorted by offset, the input pointers of a slice, the channels the instrument renders into,
    // and silence for inputs the host left null.
    std::array<QFAudioProcessorEvent*, kEventCapacity> _blockEvents {};
    std::array<float*, kMaximumChannels> _sliceInputs {};
    std::array<float*, kMaximumChannels> _renderChannels {};
    float* _silentInput = nullptr;
    float* _renderMemory = nullptr;
    int32_t _renderFrames = 0;

    // Host threads that reconfigure take turns; the audio thread never takes this lock.
    std::recursive_mutex _controlLock;
    std::atomic<int32_t> _blocksShutOut { 0 };
    std::atomic<bool> _blockInFlight { false };
};
