#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

/**
 * How the renderer plays a wave segment: playback mode, time modes, play algorithm, formant
 * correction, period multiple, stretch position, Fourier size, attack and formant resolution.
 * Every source wave carries a set and its wave segments copy it. The editor's algorithm
 * actions build partial sets: a new object leaves every int 0 and every float kUnsetFloat
 * (anything below kUnsetLimit counts as unset), and an action sets only its own member and
 * changeMask 2; a wave segment then fills the unset members from its own set.
 *
 * Ownership: `create...` answers autoreleased sets; `copy` belongs to the caller.
 * Thread: the model's. Archive, class version 7; every older version reads with the defaults
 * of the members it lacked.
 *
 *     TRPlayAlgorithmParams* params = TRPlayAlgorithmParams::createMelodicPreset();
 *     int32_t routine = params->getPlayRoutineIndex(); // 6
 */
class TRPlayAlgorithmParams : public QFModelObject {
public:
    static constexpr float kUnsetFloat = -100.0f;
    static constexpr float kUnsetLimit = -50.0f;
    /** changeMask of a partial set built by an editor action. */
    static constexpr int32_t kPartialSetMask = 2;

    /** The set of new and undetected source waves. */
    static TRPlayAlgorithmParams* createStandardPreset();
    static TRPlayAlgorithmParams* createMelodicPreset();
    /** The set of detected waves whose parameters want the event-based play algorithm. */
    static TRPlayAlgorithmParams* createPercussivePreset();
    /** The set for an algorithm kind of the processing command ("Time" 1, "Voice1" to "Voice3"
     *  11 to 13; 0 to 4 and 13 have sets of their own, any other kind the common one). */
    static TRPlayAlgorithmParams* createForType(int32_t type);

    QFClassDescription* getClassDescription() override;
    /** The unset state. */
    void initObject() override;
    /** A new set with every member copied. */
    QFObject* copy() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    /** The renderer's play routine for the playback mode, time modes and algorithm: 2 to 11. */
    int32_t getPlayRoutineIndex() const;

    int32_t getPlaybackMode() const { return _playbackMode; }
    void setPlaybackMode(int32_t mode) { _playbackMode = mode; }
    /** Time modes 0 to 7. */
    int32_t getTimeMode() const { return _timeMode; }
    void setTimeMode(int32_t mode) { _timeMode = mode; }
    /** Time modes from 8 on, stored minus 8. */
    int32_t getSecondTimeMode() const { return _secondTimeMode; }
    void setSecondTimeMode(int32_t mode) { _secondTimeMode = mode; }
    int32_t getPlayAlgorithm() const { return _playAlgorithm; }
    void setPlayAlgorithm(int32_t algorithm) { _playAlgorithm = algorithm; }
    int32_t getChangeMask() const { return _changeMask; }
    void setChangeMask(int32_t mask) { _changeMask = mask; }
    float getFormantCorrection() const { return _formantCorrection; }
    void setFormantCorrection(float correction) { _formantCorrection = correction; }
    /** At least 1 in a full set. */
    int32_t getPeriodMultiple() const { return _periodMultiple; }
    void setPeriodMultiple(int32_t multiple) { _periodMultiple = multiple; }
    float getStretchPositionRatio() const { return _stretchPositionRatio; }
    void setStretchPositionRatio(float ratio) { _stretchPositionRatio = ratio; }
    float getStretchScalePow() const { return _stretchScalePow; }
    void setStretchScalePow(float power) { _stretchScalePow = power; }
    float getOverallDecayFactor() const { return _overallDecayFactor; }
    void setOverallDecayFactor(float factor) { _overallDecayFactor = factor; }
    float getReleaseRampTime() const { return _releaseRampTime; }
    void setReleaseRampTime(float time) { _releaseRampTime = time; }
    /** Archived and copied; every preset sets 2. */
    int32_t getPlayVariant() const { return _playVariant; }
    void setPlayVariant(int32_t variant) { _playVariant = variant; }
    /** 2048 or 4096 in a full set. */
    int32_t getFourierSize() const { return _fourierSize; }
    void setFourierSize(int32_t size) { _fourierSize = size; }
    float getAttackValue() const { return _attackValue; }
    void setAttackValue(float value) { _attackValue = value; }
    float getFormantResolution() const { return _formantResolution; }
    void setFormantResolution(float resolution) { _formantResolution = resolution; }

private:
    int32_t _playbackMode = 0;
    int32_t _timeMode = 0;
    int32_t _secondTimeMode = 0;
    int32_t _playAlgorithm = 0;
    int32_t _changeMask = 0;
    float _formantCorrection = kUnsetFloat;
    int32_t _periodMultiple = 0;
    float _stretchPositionRatio = kUnsetFloat;
    float _stretchScalePow = kUnsetFloat;
    float _overallDecayFactor = kUnsetFloat;
    float _releaseRampTime = kUnsetFloat;
    int32_t _playVariant = 0;
    int32_t _fourierSize = 0;
    float _attackValue = kUnsetFloat;
    float _formantResolution = kUnsetFloat;
};
