#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFFilePath;
class QFString;
class TRTimeTrack;
class WBToneScale;

/**
 * The settings with which a sound file is detected: the pitch range looked for, the separation
 * and silence limits, the pitch sensitivity, how notes are separated, where the tempo comes
 * from, and the handle ratios and limits of the detected notes' time handles. Every source wave
 * owns one; users keep named sets in the engine preferences and select one, and the presets
 * "Melodic", "Percussive", "Polyphonic" and the automatic set are built in.
 *
 * Options are tri-state (kNo, kYes, kAutomatic) and float limits take kAutomaticValue: then the
 * detection decides from the file. A tempo map or tone scale, when given, is used instead of
 * detecting one. The preference panel binds to the accessors by selector name through
 * invokeSelectorWithArguments; they record no undo steps.
 *
 * Ownership: retains its title, tempo map and tone scale. Thread: the model's. Archive, class
 * version 4 (tempo map, tone scale and the time offset are not archived); every older version
 * reads, with a separation peak limited to 0..2, a tempo below 15 read as 120 and a silence
 * limit above 0.9 read as 0.02.
 *
 *     TRDetectSoundfileParameters* params = QFNew<TRDetectSoundfileParameters>(); // Melodic
 *     params->setPercussivePreset();
 *     params->setLowPitchLimitNoteNumber(40);   // the high limit stays at least one step above
 *     params->release();
 */
class TRDetectSoundfileParameters : public QFModelObject {
public:
    static constexpr int32_t kNo = 0;
    static constexpr int32_t kYes = 1;
    static constexpr int32_t kAutomatic = 2;
    /** A float option the detection decides. */
    static constexpr float kAutomaticValue = -1.0f;

    /** The note-separation modes, and the mode the detection chooses. */
    static constexpr int32_t kAutomaticMode = -1;
    static constexpr int32_t kMelodicSeparation = 0;
    static constexpr int32_t kPercussiveSeparation = 1;
    static constexpr int32_t kPolyphonicSeparation = 2;
    static constexpr int32_t kWholeFileAsOneNote = 3;

    /** Where the tempo comes from. */
    static constexpr int32_t kTempoFromSoundFile = 0;
    static constexpr int32_t kUserDefinedTempo = 1;
    static constexpr int32_t kTempoFromFileName = 2;
    static constexpr int32_t kDetectedTempo = 3;

    /** The title of the automatic set; it is not translated. */
    static QFString* getAutomaticTitle();

    /**
     * An autoreleased set with the values of the set selected in the engine preferences (the
     * automatic preset when none is). With a sound-file path and tempo mode 2, the first run of
     * decimal digits in the file name from the 1-based tempoFromNameDigitOffset on gives the
     * tempo: 15 to 960 makes it the user-defined tempo (mode 1); anything else, a name without
     * digits, or digits too many to count, leaves the tempo to the detection (mode 3).
     */
    static TRDetectSoundfileParameters* createForSoundFile(QFFilePath* soundFilePath);

    QFClassDescription* getClassDescription() override;
    /** The Melodic preset. */
    void initObject() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** The accessors of the preference panel; other selectors go to the base. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;

    // Presets: each replaces every value and the title and drops tempo map and tone scale.
    void setMelodicPreset();
    void setPercussivePreset();
    void setPolyphonicPreset();
    void setAutomaticPreset();
    /** Every value, the title, the time offset, tempo map and tone scale (retained). */
    void copyValues(TRDetectSoundfileParameters* from);

    // Pitch limits as steps of the default tone scale; setting one past the other moves the
    // other to one step beyond it.
    int32_t getLowPitchLimitNoteNumber();
    int32_t getHighPitchLimitNoteNumber();
    void setLowPitchLimitNoteNumber(int32_t step);
    void setHighPitchLimitNoteNumber(int32_t step);

    // Values, Hz, seconds, beats per minute; the tri-state options as ints.
    float getLowPitchLimit() const { return _lowPitchLimit; }
    void setLowPitchLimit(float hertz) { _lowPitchLimit = hertz; }
    float getHighPitchLimit() const { return _highPitchLimit; }
    void setHighPitchLimit(float hertz) { _highPitchLimit = hertz; }
    int32_t notesHaveTonalMeaning() const { return _notesHaveTonalMeaning; }
    /** Values outside the three states are held to the nearest one. */
    void setNotesHaveTonalMeaning(int32_t state);
    int32_t wantsEventBasedPlayAlgorithm() const { return _wantsEventBasedPlayAlgorithm; }
    void setWantsEventBasedPlayAlgorithm(int32_t state);
    int32_t shouldAdaptPitchTransition() const { return _shouldAdaptPitchTransition; }
    void setShouldAdaptPitchTransition(int32_t state);
    float getSeparationPeakLimit() const { return _separationPeakLimit; }
    void setSeparationPeakLimit(float limit) { _separationPeakLimit = limit; }
    float getSilenceNoteLimit() const { return _silenceNoteLimit; }
    void setSilenceNoteLimit(float limit) { _silenceNoteLimit = limit; }
    float getPitchDetectionSensitivity() const { return _pitchDetectionSensitivity; }
    void setPitchDetectionSensitivity(float sensitivity) { _pitchDetectionSensitivity = sensitivity; }
    double getUserDefinedTempo() const { return _userDefinedTempo; }
    void setUserDefinedTempo(double tempo) { _userDefinedTempo = tempo; }
    float getMaxSlopeForPitchTransition() const { return _maxSlopeForPitchTransition; }
    void setMaxSlopeForPitchTransition(float slope) { _maxSlopeForPitchTransition = slope; }
    int32_t getNoteSeparationMode() const { return _noteSeparationMode; }
    void setNoteSeparationMode(int32_t mode) { _noteSeparationMode = mode; }
    int32_t getTempoDefinitionMode() const { return _tempoDefinitionMode; }
    void setTempoDefinitionMode(int32_t mode) { _tempoDefinitionMode = mode; }
    int32_t getTempoFromNameDigitOffset() const { return _tempoFromNameDigitOffset; }
    void setTempoFromNameDigitOffset(int32_t offset) { _tempoFromNameDigitOffset = offset; }
    bool hasTimeOffset() const { return _hasTimeOffset; }
    double getTimeOffset() const { return _timeOffset; }
    void setTimeOffset(bool hasOffset, double seconds);
    int32_t shouldSetMargins() const { return _shouldSetMargins; }
    void setShouldSetMargins(int32_t state);
    bool shouldSetTempoZeroToSoundZero() const { return _shouldSetTempoZeroToSoundZero; }
    void setShouldSetTempoZeroToSoundZero(bool flag) { _shouldSetTempoZeroToSoundZero = flag; }
    bool needsChecking() const { return _needsChecking; }
    void setNeedsChecking(bool flag) { _needsChecking = flag; }
    float getForwardHandleRatio() const { return _forwardHandleRatio; }
    void setForwardHandleRatio(float ratio) { _forwardHandleRatio = ratio; }
    float getBackwardHandleRatio() const { return _backwardHandleRatio; }
    void setBackwardHandleRatio(float ratio) { _backwardHandleRatio = ratio; }
    float getForwardHandleLimit() const { return _forwardHandleLimit; }
    void setForwardHandleLimit(float seconds) { _forwardHandleLimit = seconds; }
    float getBackwardHandleLimit() const { return _backwardHandleLimit; }
    void setBackwardHandleLimit(float seconds) { _backwardHandleLimit = seconds; }
    QFString* getTitle() const { return _title; }
    /** Retained. */
    void setTitle(QFString* title);
    TRTimeTrack* getTempoMap() const { return _tempoMap; }
    /** Retained. */
    void setTempoMap(TRTimeTrack* tempoMap);
    WBToneScale* getToneScale() const { return _toneScale; }
    /** Retained. */
    void setToneScale(WBToneScale* toneScale);

    /** One row of preset values, defined with the presets. */
    struct Preset;

private:
    void _applyPreset(const Preset& preset, QFString* title);

    float _lowPitchLimit = 0.0f;
    float _highPitchLimit = 0.0f;
    int8_t _notesHaveTonalMeaning = kYes;
    int8_t _wantsEventBasedPlayAlgorithm = kNo;
    int8_t _shouldAdaptPitchTransition = kYes;
    float _separationPeakLimit = 1.0f;
    float _silenceNoteLimit = 0.02f;
    float _pitchDetectionSensitivity = 0.4f;
    double _userDefinedTempo = 120.0;
    float _maxSlopeForPitchTransition = 1.0f;
    int32_t _noteSeparationMode = kMelodicSeparation;
    int32_t _tempoDefinitionMode = kTempoFromSoundFile;
    int32_t _tempoFromNameDigitOffset = 1;
    bool _hasTimeOffset = false;
    double _timeOffset = 0.0;
    int8_t _shouldSetMargins = kYes;
    bool _shouldSetTempoZeroToSoundZero = false;
    bool _needsChecking = true;
    float _forwardHandleRatio = 0.3f;
    float _backwardHandleRatio = 0.2f;
    float _forwardHandleLimit = 0.2f;
    float _backwardHandleLimit = 0.1f;
    QFString* _title = nullptr;
    TRTimeTrack* _tempoMap = nullptr;
    WBToneScale* _toneScale = nullptr;
};
