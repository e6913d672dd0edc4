#pragma once

#include "Platform/VST/AudioEffectX.h"
#include "vst/QFAudioProcessorEventCache.h"

#include "vst/QFAudioProcessorController.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QFAtomicRootView;
class QFAudioProcessor;
class QFAudioProcessorEvent;
class QFAudioTimeEnvironment;
class QFAudioTimeStamp;
class QFList;

/**
 * Makes the process ready for calls that need more than the instrument: the framework's
 * logging, process ending and crash handler are switched off, the service thread that stands in
 * for the host's message loop runs, so timers scheduled on it fire with or without an editor,
 * and, when the process has no application yet, the user-interface layer is prepared (once per
 * process) and the plug-in application is made, given its bundle identifier, launched inside the
 * host and its resource folder registered. A launch that fails is shown as an internal error and
 * leaves the application in place. Nothing when that is done already; the last wrapper to go
 * undoes it and releases the application it made.
 */
void QFVstWrapperEnsureApplication();

/** A host key as the framework sees it: its character (0 for none) and key flags. */
struct QFVstTranslatedKey {
    char16_t character = 0;
    int32_t flags = 0;
};

/**
 * The host's key (its character, VST virtual key and modifiers) as a character and framework
 * key flags: a character stays itself (8 adds the backspace flag); without one, the virtual key
 * gives Backspace, Return, Space, the arrows, Insert, Delete or F1 to F12 (characters 1 to 12
 * with the function flag), any other key nothing. Shift, Alternate and Control add their flags;
 * Command adds none.
 */
QFVstTranslatedKey QFVstWrapperTranslateKey(int32_t character, intptr_t virtualKey, float modifiers);

class QFVstWrapper;

/** Tells the host about the edits the editor's controls make, as automation of the wrapper's
 *  parameters. */
class QFVSTAudioProcessorControllerDelegate : public QFAudioProcessorControllerDelegate {
public:
    explicit QFVSTAudioProcessorControllerDelegate(QFVstWrapper* wrapper)
        : _wrapper(wrapper)
    {
    }
    void processorControllerDidChangeParameter(QFAudioProcessorController* controller, float value, int32_t index,
        int32_t gesture) override;

private:
    QFVstWrapper* _wrapper; // not retained: it owns this
};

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
 * The editor: the instrument's controller, made by the class name it gives, shows its view in
 * a root view embedded in the host's window (effEditOpen with the window's id). The root view is
 * listed with the plug-in application while the editor is open, whose idle painting serves the
 * editors of every instance. An open while
 * open closes the first editor; close, idle and keys without an editor do nothing; a window
 * that does not exist answers 0 with nothing left behind; a host that destroyed its window
 * before effEditClose still has everything freed by it. Each editor call first handles what
 * the window system, the timers and posted work have for the calling (user-interface) thread.
 * The controller is made on first use by effEditGetRect or effEditOpen and released at close.
 * The effect claims an editor when the instrument's controller class is registered.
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

    /** The instrument's editor controller, made on first use; null without an instrument or
     *  when its class is not registered. Not retained for the caller. */
    QFAudioProcessorController* getController();
    /** The editor's root view while the editor is open. */
    QFAtomicRootView* getEditorRootView() { return _rootView; }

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
    friend class QFVSTAudioProcessorControllerDelegate;

    // The editor calls; see the class note.
    intptr_t _editorGetRect(void* ptr);
    intptr_t _editorOpen(void* ptr);
    void _editorClose();
    void _editorIdle();
    /** 1 when the editor took the key, else -1: the call goes on to the SDK's handling. */
    intptr_t _editorKey(int32_t opcode, int32_t character, intptr_t virtualKey, float modifiers);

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
    ERect _editRect { 0, 0, 100, 100 };
    std::unique_ptr<QFVSTAudioProcessorControllerDelegate> _controllerDelegate;
    QFAudioProcessorController* _controller = nullptr;
    QFAtomicRootView* _rootView = nullptr;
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
