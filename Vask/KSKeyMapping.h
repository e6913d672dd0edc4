#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <atomic>
#include <cstdint>

class KSAuxVoice;
class KSInstrument;
class KSProgram;
class QFAudioTimeManager;
class QFAudioTimeStamp;
class QFFilePath;
class QFFileType;
class QFSoundFile;
class QFString;
class TRArrangement;

/**
 * What one MIDI key plays: a phrase (an arrangement, or none), with its volume, panorama,
 * formant offset and follow ratios, transpose, output channel, tempo ratio, quantize ratio and
 * a title, on a private time manager whose cycle is the phrase's play range. The arrangement's
 * play tempo is kept at tempo / base tempo x tempo ratio, the base tempo being the tempo of the
 * first definition of its time track.
 *
 * Archive: class version 4. Arrangement, key, program (reference), volume, panorama, start time,
 * title; since 1 the tempo ratio; since 2 the quantize and formant offset; since 3 the transpose;
 * since 4 the output channel. Values a version lacks keep their defaults; later versions read as
 * 4. A key outside 0 to 127, a negative output channel, a tempo ratio that is not positive and
 * finite, values that are not finite or a place holding another class fail the run.
 *
 * Ownership: retains its arrangement, title and start stamp, owns its time manager; its program
 * is not retained (the program clears the link when it lets the mapping go).
 *
 * Threads: everything that changes what the mapping plays (preparePlayback, setArrangement, the
 * cycle, takeSettingsFrom) runs off the audio thread under the model lock: it marks the mapping
 * as changing, waits until its instrument does not render, changes, then clears the mark. The
 * audio thread only reads the mark and the values, and writes the play tempo (followHostTempo);
 * those values are atomic.
 *
 *     KSKeyMapping* mapping = QFAutorelease(QFNew<KSKeyMapping>());
 *     mapping->setArrangement(arrangement); // title, ratios, transpose, prepared for playback
 *     mapping->setPitchShift(1.0f);          // one octave up, the formant follows
 */
class KSKeyMapping : public QFObject {
public:
    static constexpr int32_t kArchiveVersion = 4;
    static constexpr int32_t kKeyCount = 128;

    KSKeyMapping();
    ~KSKeyMapping() override;

    QFClassDescription* getClassDescription() override;
    /** A start stamp at song time 0 and a new private time manager. */
    void initObject() override;
    void releaseObjects() override;
    void encodeWithCoder(QFCoder* coder) override;
    void initWithCoder(QFCoder* coder) override;
    /** A program link that does not lead to a program holding this mapping is dropped. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;

    // Key-mapping files (KSKeyMapping_Files.cpp).
    /** "Fennic Key Mapping", "org.fennic.keymapping", extension "fenk": the object stream of one
     *  mapping, its program written as null. Made once, kept. */
    static QFFileType* getFileType();
    /** A new autoreleased mapping from a key-mapping file, or playing the arrangement of a
     *  stream whose root is one; its phrase's play chains built, on no key (KSProgram::setKeyMapping
     *  places and prepares it). Titled after the file when the stream names no title. Null,
     *  logged, for a file that cannot be read or holds anything but a mapping and its phrase. */
    static KSKeyMapping* createWithContentsOfFile(QFFilePath* path);
    /** Writes the mapping alone into the file atomically: a failed save leaves the old file as
     *  it was. False, logged, when it cannot be written. */
    bool writeToFile(QFFilePath* path);

    /** The program's owner, else the audition voice's owner, else null. */
    KSInstrument* getInstrument() const;
    /** Set only on the two mappings an audition voice owns (not retained). */
    void setAuditionVoice(KSAuxVoice* voice) { _auditionVoice = voice; }
    KSAuxVoice* getAuditionVoice() const { return _auditionVoice; }

    /** The sound file (retained) whose open write buffers receive what the voice of this
     *  mapping renders, for `frames` frames; null ends the export. Not the audio thread. */
    void setExportTarget(QFSoundFile* target, int32_t frames);
    QFSoundFile* getExportTarget() const { return _exportTarget.load(std::memory_order_acquire); }
    int32_t getExportFramesLeft() const { return _exportFramesLeft.load(std::memory_order_acquire); }
    /** Audio thread: `frames` were handed to the export target. */
    void exportedFrames(int32_t frames);

    TRArrangement* getArrangement() const { return _arrangement; }
    /** Takes the old arrangement out of playback and the new one (retained, or null) in: tempo
     *  ratio from its play tempo, title from its last source wave's file, transpose from its
     *  "KSArrangementUserInfoTransposeOffset" setting, formant shift; then prepares playback. */
    void setArrangement(TRArrangement* arrangement);
    int32_t getKey() const { return _key; }
    /** Keys outside 0 to 127 are refused ("QFAssertionException"). */
    void setKey(int32_t key);
    KSProgram* getProgram() const { return _program; }
    /** Not retained. */
    void setProgram(KSProgram* program) { _program = program; }
    QFString* getTitle() const { return _title; }
    void setTitle(QFString* title);
    QFAudioTimeStamp* getStartTime() const { return _startTime; }
    QFAudioTimeManager* getTimeManager() const { return _timeManager; }

    float getVolume() const { return _volume.load(std::memory_order_relaxed); }
    void setVolume(float volume);
    float getPanorama() const { return _panorama.load(std::memory_order_relaxed); }
    /** Clamped to -1 to 1; not finite is refused. */
    void setPanorama(float panorama);
    int32_t getOutputChannel() const { return _outputChannel.load(std::memory_order_relaxed); }
    /** Negative channels are refused ("QFAssertionException"). */
    void setOutputChannel(int32_t channel);
    /** The title's part before the first "-", when it is a number n of 1 or more, gives channel n - 1. */
    void setOutputFromTitle(QFString* title);
    float getQuantizeRatio() const { return _quantizeRatio; }
    void setQuantizeRatio(float ratio);
    /** Quantizes every note of every track's melody with the quantize ratio; an arrangement taken
     *  by the mapping is quantized so. */
    void applyQuantizeRatio();
    int32_t getTransposeOffset() const { return _transposeOffset; }

    // Formant.
    float getFormantOffset() const { return _formantOffset; }
    /** Octaves added to the formant shift; updates it. */
    void setFormantOffset(float octaves);
    float getFormantUpRatio() const { return _formantUpRatio; }
    float getFormantDownRatio() const { return _formantDownRatio; }
    /** How far the formant follows an upward and a downward pitch shift; updates the shift. */
    void setFormantFollowRatios(float up, float down);
    /** The arrangement's global pitch becomes 2^octaves (undoable), the formant shift follows. */
    void setPitchShift(float octaves);
    /** log2 of the arrangement's pitch factor; 0 without one. */
    float getPitchShift() const;
    /** Formant factor 2^(octaves x ratio + offset), octaves = pitch shift + transpose / 12, the
     *  ratio the up ratio above 0 octaves and the down ratio otherwise. */
    void updateFormantShift();

    // Tempo.
    double getTempo() const { return _tempo.load(std::memory_order_relaxed); }
    double getTempoRatio() const { return _tempoRatio.load(std::memory_order_relaxed); }
    /** Not positive and finite is refused; the play tempo follows. */
    void setTempoRatio(double ratio);
    /** The tempo of the first definition of the arrangement's time track; 120 without one. */
    double getBaseTempo() const { return _baseTempo.load(std::memory_order_relaxed); }
    /** Tempo and play tempo through the arrangement's setter (notifies, re-times). Not the audio thread. */
    void setTempo(double tempo);
    /** Tempo and play tempo written straight into the arrangement. Audio thread. */
    void followHostTempo(double tempo);

    // Playback.
    /** Start stamp and cycle on the time manager, play segments around the start, processors. */
    void preparePlayback();
    /** Every track processor stopped, given the instrument's rate, format and buffer size, run. */
    void prepareTrackProcessors();
    /** The arrangement's play-range start (which may move the end) becomes the cycle start. */
    void setCycleStart(double seconds);
    void setCycleEnd(double seconds);
    /** Volume, panorama, output, tempo, start, cycle, formant offset, pitch shift, tempo ratio. */
    void takeSettingsFrom(KSKeyMapping* other);
    /** Set while what the mapping plays changes; a block that meets it plays the mapping silent. */
    bool isChanging() const { return _changing.load(std::memory_order_seq_cst) != 0; }

private:
    /** Marks the mapping as changing and waits for the instrument's block in flight. */
    class ChangeScope;

    void _takeArrangementOutOfPlayback();
    void _waitForInstrument();
    void _updatePlayTempo(bool notify);
    void _cacheBaseTempo();
    void _takeArrangementValues();

    TRArrangement* _arrangement = nullptr;
    int32_t _key = 0;
    QFAudioTimeStamp* _startTime = nullptr;
    KSProgram* _program = nullptr;
    std::atomic<float> _volume { 1.0f };
    std::atomic<float> _panorama { 0.0f };
    float _formantOffset = 0.0f;
    float _formantUpRatio = 0.0f;
    float _formantDownRatio = 0.0f;
    std::atomic<int32_t> _outputChannel { 0 };
    std::atomic<double> _tempoRatio { 1.0 };
    std::atomic<double> _tempo { 120.0 };
    std::atomic<double> _baseTempo { 120.0 };
    float _quantizeRatio = 0.0f;
    int32_t _transposeOffset = 0;
    QFString* _title = nullptr;
    QFAudioTimeManager* _timeManager = nullptr;
    std::atomic<int32_t> _changing { 0 }; // nested changes count
    KSAuxVoice* _auditionVoice = nullptr;
    std::atomic<QFSoundFile*> _exportTarget { nullptr };
    std::atomic<int32_t> _exportFramesLeft { 0 };
};
