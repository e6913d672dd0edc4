#pragma once

#include "QFAudio/Instruments/QFPolyMidiInstrument.h"

#include <array>
#include <atomic>
#include <cstdint>

class KSAuxVoice;
class KSProgram;
class QFData;
class QFFilePath;
class QFList;
class QFLock;

/** base^exponent in single precision through the runtime's power function; every 2^x factor
 *  of the instrument and its mappings goes through it. */
float KSPowFloat(float base, float exponent);

/** The instrument's observer channels (`getObservedParameterCount`); 0 to 7 are its parameters. */
enum KSInstrumentChannel : int32_t {
    KSInstrumentChannelProgram = 9,   // the current program was replaced
    KSInstrumentChannelKeys = 10,     // the held keys or the last key changed
    KSInstrumentChannelTempo = 11,    // the instrument tempo followed the host tempo
    KSInstrumentChannelAudition = 12, // the audition voice switched or ended an arrangement
    KSInstrumentChannelCount = 13,
};

/**
 * The instrument: a polyphonic MIDI instrument with eight automatable parameters ("Fennic
 * Parameter 1" to "8", 0 to 1) that scale the volume, panorama, pitch or formant of the keys in
 * the zones of the current program's parameter mappings. It keeps which keys are held and the
 * last key, follows the host tempo when the program says so, and sends everything it renders
 * through the program's gain and a soft limiter (knee 0.95). Its state chunk is the current
 * program as an object stream.
 *
 * Programs. setProgram and setParameterState never swap the program under the audio thread:
 * the new program waits as the pending one, and the audio thread adopts it at the start of its
 * next block (a stopped instrument adopts it at once). The replaced program is released off the
 * audio thread, once no key is held or the instrument stops, by the next program change, state
 * request or stop. getParameterState writes the newest program, pending or current.
 *
 * A program is prepared before it is published, off the audio thread under the model lock: its
 * phrases' play chains built and their playback prepared (a decoded chunk), its mappings' track
 * processors set up and given the instrument tempo. Key mappings taken off their keys and the
 * replaced programs are let go only after a block end at which the audio thread found no key
 * held and no voice sounding (getBlockEndCount, hasLetGoOfKeyMappingsSince), or while it does
 * not render.
 *
 * A chunk is decoded whole, with only the classes a program and its phrases consist of, and
 * checked before anything changes: what is not a program is logged ("KSInstrument::setParameterState(): Not a
 * KSProgram"), a program in the reserved voice mode raises "QFNotImplementedException"; both
 * leave program and parameters as they were. A chunk refused because its phrases need files or
 * soundbanks missing here is logged with what is missing and kept: getParameterState hands its
 * bytes back until the program changes, so a host saving the song loses nothing.
 *
 * Voices: 32 `KSVoice` and one `KSAuxVoice` for the editor's auditions, rendered after the
 * others. Each voice renders a pair of its own and adds it into its output pair, so the
 * instrument does not render voices into buffers of all its channels. The scratch pair of the
 * voices' cycle jumps is the instrument's, sized by the largest block the host announced.
 *
 * Ownership: retains its programs; a program's owner link back is not retained. Thread:
 * processSamples, noteOn and noteOff on the audio thread, which allocates, frees, locks and
 * logs nothing; programs and state on the host's or the editor's thread; parameter values, the
 * held keys, the last key and the tempo are atomic.
 *
 *     KSInstrument* instrument = QFNew<KSInstrument>(); // the empty "Program"
 *     instrument->createVoices();
 *     instrument->setParameterState(chunk);             // adopted at the next block
 */
class KSInstrument : public QFPolyMidiInstrument {
public:
    static constexpr int32_t kParameterCount = 8;
    static constexpr uint8_t kNoKey = 128;
    static constexpr float kLimiterKnee = 0.95f;
    static constexpr double kDefaultTempo = 120.0;

    KSInstrument();
    ~KSInstrument() override;

    /** Registers the instrument and the classes of its chunk, so both can be made by name. */
    static void registerClasses();
    /** The names of the classes a chunk may hold: the program, its mappings and its phrases'
     *  classes. Made once, never changed. */
    static QFList* getChunkClassNames();

    QFClassDescription* getClassDescription() override;
    /** Renders voices separately; the empty program, current at once; no key held; parameters 0. */
    void initObject() override;
    void releaseObjects() override;
    /** Also adopts a pending program and releases the replaced one: a stopped instrument swaps at once. */
    void releaseProcessingResources() override;
    /** The program's track processors take the instrument's rate, format and buffer size, then
     *  the voices are configured. */
    void prepareForProcessing() override;
    /** Input format 0 and output format 1, 2 or 16, either with or without the n-channel flag. */
    bool supportsChannelFormats(QFAudioChannelFormat inputFormat, QFAudioChannelFormat outputFormat) override;
    /** "FennicInstrument". */
    QFString* getName() override;
    /** Adopts a pending program, renders the block, follows the host tempo, then limits every
     *  output channel: softLimit(gain x sample). */
    void processSamples(float** inputs, float** outputs, int32_t frames) override;
    int32_t getParameterCount() override;
    /** Stores the value and marks its channel; indexes outside 0 to 7 are ignored. */
    void setParameterValue(float value, int32_t index) override;
    float getParameterValue(int32_t index) override;
    /** "Fennic Parameter 1" to "8", made once per process; null outside 0 to 7. */
    QFString* getParameterName(int32_t index) override;
    /** 13: the parameters, one unused channel, then program, keys, tempo and audition. */
    int32_t getObservedParameterCount() override;
    /** The newest program as an object stream, its parameter values stored in its dictionary
     *  under "indexedParameters" first; autoreleased; null without a program. */
    QFData* getParameterState() override;
    /** Decodes and checks the chunk, makes the program current through setProgram, then sets
     *  the parameter values of its "indexedParameters" list (at most 8; NaN skipped, the rest
     *  clamped to 0 to 1). */
    void setParameterState(QFData* data) override;
    /** "KSProcessorController". */
    QFString* getControllerClassName() override;

    // Program files (KSInstrument_Files.cpp): the chunk's bytes in a file of KSProgram's type.
    /** Writes the state chunk into the file atomically: a failed save leaves the old file as it
     *  was. False, logged, when there is no state or it cannot be written. */
    bool writeProgramFile(QFFilePath* path);
    /** Takes the file's chunk as setParameterState does; false, with nothing changed, for a file
     *  that cannot be read or a chunk the instrument refuses. */
    bool readProgramFile(QFFilePath* path);
    /** With 16 output channels eight stereo pairs "Fennic 1-2" to "Fennic 15-16"; else the processor's. */
    QFList* getOutputChannelFormatDescriptions() override;
    /** Marks the key held and makes it the last key; a voice already on the key starts again
     *  in its place, else the instrument's allocation gives one. Keys above 127 are ignored. */
    void noteOn(QFMidiEvent* event, int32_t frameOffset) override;
    /** Releases the key's voice; the key is no longer held, and no longer the last key. */
    void noteOff(QFMidiEvent* event, int32_t frameOffset) override;
    /** Releases every voice; for controller 123 and a reset (no event) also lets go of every
     *  held key and the last key, as a note off of each would. The release before a note on of
     *  the one-note mode leaves the keys, which the player still holds. */
    void allNotesOff(QFMidiEvent* event, int32_t frameOffset) override;
    /** Controller 120 (all sound off) ends every voice at once and lets go of every key. */
    void handleMidiEvent(QFMidiEvent* event, int32_t frameOffset) override;
    /** A new autoreleased `KSVoice`. */
    QFPolyMidiInstrumentVoice* createVoice() override;
    /** The audition voice, made with the instrument; not retained for the caller. */
    KSAuxVoice* getAuditionVoice() const { return _auditionVoice; }
    /** Channel 0 or 1 of the voices' shared cycle-jump scratch, getCycleScratchFrames floats
     *  each; null before the instrument was prepared. Audio thread. */
    float* getCycleScratch(int32_t channel) const;
    int32_t getCycleScratchFrames() const { return _scratchFrames; }

    /**
     * Makes the program current: raises "QFNotImplementedException" for the reserved voice
     * mode and "QFAssertionException" ("program") for null, both before anything changes.
     * Otherwise the program (retained) becomes the pending one, its owner this instrument, and
     * is adopted at the next block's start, or at once while stopped. Never on the audio thread.
     */
    void setProgram(KSProgram* program);
    /** The current program's voice mode as the note-on mode: 0 polyphonic, 1 one note at a
     *  time; the reserved mode 2 raises "QFNotImplementedException"; other values change nothing. */
    void applyVoiceMode();
    /** The program the audio thread plays; off the audio thread valid until the next program
     *  change on any thread. Not retained. */
    KSProgram* getProgram() const { return _program.load(std::memory_order_acquire); }
    double getTempo() const { return _tempo.load(std::memory_order_relaxed); }
    /** The instrument tempo, passed to every key mapping of the program; not positive and finite is refused. */
    void setTempo(double tempo);
    /** How many blocks have ended. */
    uint64_t getBlockEndCount() const { return _blockEnds.load(std::memory_order_seq_cst); }
    /** Whether no voice can still hold what was taken away when the block-end count was the mark:
     *  a later block ended with no key held and no voice sounding, or the instrument does not
     *  render (a block still ending is waited for). Not the audio thread. */
    bool hasLetGoOfKeyMappingsSince(uint64_t mark);
    /** The key of the latest note on still held; 128 when none. */
    uint8_t getLastKey() const { return _lastKey.load(std::memory_order_relaxed); }
    bool isKeyHeld(int32_t key) const;
    bool isAnyKeyHeld() const;
    /** Set while processSamples runs. */
    bool isRendering() const { return _rendering.load(std::memory_order_seq_cst) != 0; }

    // For the voices: what the parameters mapped to the key make of it. Audio thread.
    /** Product of the volume parameters of the key; 1 when none. */
    float getVolumeFactorForKey(int32_t key);
    /** Sum of 2 x value - 1 over the panorama parameters of the key; 0 when none. */
    float getPanOffsetForKey(int32_t key);
    /** Product of 2^(2 x value - 1) over the pitch parameters of the key; 1 when none. */
    float getPitchFactorForKey(int32_t key);
    /** Product of 2^(2 x value - 1) over the formant parameters of the key; 1 when none. */
    float getFormantFactorForKey(int32_t key);

private:
    /** setParameterState; false when the chunk was refused. */
    bool _takeParameterState(QFData* data);
    /** setProgram; false when the program was refused. */
    bool _makeCurrent(KSProgram* program);
    float _octaveFactor(uint32_t mask);
    /** Audio thread or while stopped: makes the pending program current and queues the old one. */
    void _adoptPendingProgram();
    /** Off the audio thread, under the program lock: releases the replaced programs once no
     *  key is held, or whenever the instrument does not render. */
    void _releaseReplacedPrograms(bool stopped);
    /** Off the audio thread, under the program lock, while stopped. */
    void _adoptWhileStopped();
    void _noteOnModeFor(KSProgram* program);
    /** Audio thread: no key held, no last key. */
    void _releaseAllKeys();
    void _followHostTempo(KSProgram* program);
    void _limit(float** outputs, int32_t frames, float gain);
    /** Audio thread, at a block's end: counts it, and marks it quiet when no key is held and
     *  no voice still sounds (a released voice may fade on after its key is up). */
    void _reportBlockEnd();
    bool _isAnyVoiceSounding();
    void _freeScratch();

    std::atomic<KSProgram*> _program { nullptr };        // retained; changed by the audio thread, or while stopped
    std::atomic<KSProgram*> _pendingProgram { nullptr }; // retained; waits for the next block
    std::atomic<KSProgram*> _replacedPrograms { nullptr }; // retained; a chain through KSProgram's link
    QFLock* _programLock = nullptr;                      // orders the threads that change programs
    QFData* _keptChunk = nullptr;                        // retained; under the model lock
    std::atomic<uint8_t> _lastKey { kNoKey };
    std::atomic<double> _tempo { kDefaultTempo };
    std::array<std::atomic<float>, kParameterCount> _parameterValues {};
    std::array<std::atomic<uint8_t>, 128> _keyHeld {};
    double _lastHostTempo = kDefaultTempo; // audio thread
    std::atomic<uint8_t> _rendering { 0 };
    std::atomic<uint64_t> _blockEnds { 0 };
    std::atomic<uint64_t> _lastQuietBlockEnd { 0 };
    std::atomic<uint64_t> _replacedMark { 0 }; // the block-end count when a program was last replaced
    KSAuxVoice* _auditionVoice = nullptr; // owned
    float* _scratch[2] {};
    int32_t _scratchFrames = 0;
};
