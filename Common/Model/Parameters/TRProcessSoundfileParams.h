#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class TRPlayAlgorithmParams;

/**
 * The options of one scripted processing job of a sound file: which output route, whether to
 * skip an existing target, whether the output takes its sound formats from the source, the
 * output's file format, rate and sample format, the play-algorithm set, and the pitch and
 * formant offsets and duration factor applied to the processed melody.
 *
 * Ownership: retains its play-algorithm set. Thread: the one running the job. Not archived.
 */
class TRProcessSoundfileParams : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    /** WAVE files of 16-bit integers at 44100 Hz, the melodic set, no offsets, duration kept. */
    void initObject() override;
    void releaseObjects() override;

    /** Chooses between the two output routes of the processing command. */
    bool getExportFlag() const { return _exportFlag; }
    void setExportFlag(bool flag) { _exportFlag = flag; }
    bool getSkipIfTargetExists() const { return _skipIfTargetExists; }
    void setSkipIfTargetExists(bool skip) { _skipIfTargetExists = skip; }
    bool getSoundFormatsFromSource() const { return _soundFormatsFromSource; }
    void setSoundFormatsFromSource(bool fromSource) { _soundFormatsFromSource = fromSource; }
    /** A sound-file format code. */
    int32_t getSoundFileFormat() const { return _soundFileFormat; }
    void setSoundFileFormat(int32_t format) { _soundFileFormat = format; }
    double getSampleRate() const { return _sampleRate; }
    void setSampleRate(double rate) { _sampleRate = rate; }
    /** A sample-format code. */
    int32_t getSampleFormat() const { return _sampleFormat; }
    void setSampleFormat(int32_t format) { _sampleFormat = format; }
    /** Not retained for the caller. */
    TRPlayAlgorithmParams* getPlayAlgorithmParams() { return _playAlgorithmParams; }
    void setPlayAlgorithmParams(TRPlayAlgorithmParams* params);
    /** Cents. */
    float getPitchOffset() const { return _pitchOffset; }
    void setPitchOffset(float cents) { _pitchOffset = cents; }
    /** Cents. */
    float getFormantOffset() const { return _formantOffset; }
    void setFormantOffset(float cents) { _formantOffset = cents; }
    /** Output duration over input duration. */
    float getDurationFactor() const { return _durationFactor; }
    void setDurationFactor(float factor) { _durationFactor = factor; }

private:
    bool _exportFlag = false;
    bool _skipIfTargetExists = true;
    bool _soundFormatsFromSource = true;
    int32_t _soundFileFormat = 0;
    double _sampleRate = 0.0;
    int32_t _sampleFormat = 0;
    TRPlayAlgorithmParams* _playAlgorithmParams = nullptr;
    float _pitchOffset = 0.0f;
    float _formantOffset = 0.0f;
    float _durationFactor = 1.0f;
};
