#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFData;
class QFList;
class QFSoundFile;
class TRDetectSoundfileParameters;
class TRMelodyNote;
class TRPlayAlgorithmParams;
class TRTimeTrack;
class WBToneScale;

/**
 * One analysed audio file: its sound file with sample count, rate and duration, the analysis
 * frames (441 per second once detected), the per-frame curves the notes are analysed from, the
 * separation candidates, the detected notes, and the wave's tone scale, tempo map, detection
 * and play parameters. This is the least of the class that the notes read; the detection, the
 * archive, the pool and the curves made on demand come with the source waves.
 *
 * The curves are QFData of one float per frame (frame count + 1 of them once detected); any
 * may be missing or shorter, and readers check every index against the length they find.
 *
 * Ownership: retains its sound file, curves, separation lists, notes, tone scale, time track
 * and parameter sets; each detected note points back to the wave without retaining it, and
 * the wave clears those links when it goes. Thread: the user-interface thread.
 *
 *     TRSourceWave* wave = QFNew<TRSourceWave>();
 *     wave->setSoundFile(file);        // sample count, rate and duration from the file
 *     wave->setDetected(true);         // 441 frames per second
 *     double start = wave->snapTimeToZeroCrossing(0.25);
 *     wave->release();
 */
class TRSourceWave : public QFModelObject {
public:
    /** Analysis frames per second of a detected wave. */
    static constexpr double kFrameRate = 441.0;

    QFClassDescription* getClassDescription() override;
    /** A 12-step tone scale whose superobject is the wave, a new time track, the automatic
     *  detection parameters, the standard play parameters and empty separation lists. */
    void initObject() override;
    void releaseObjects() override;

    QFSoundFile* getSoundFile() const { return _soundFile; }
    /** Retained; the sample count, rate and duration become the file's. */
    void setSoundFile(QFSoundFile* soundFile);
    /** For a wave without a sound file: the duration follows. */
    void setSampleCountAndRate(int32_t sampleCount, double sampleRate);
    int32_t getSampleCount() const { return _sampleCount; }
    double getSampleRate() const { return _sampleRate; }
    double getDuration() const { return _duration; }
    double getFrameRate() const { return _frameRate; }
    /** The index of the last analysis frame: duration x frame rate, truncated. */
    int32_t getFrameCount() const { return _frameCount; }
    bool isDetected() const { return _detected; }
    /** A detected wave has 441 frames per second; an undetected one none. */
    void setDetected(bool detected);
    /** Per frame the pitch period in samples (floats); retained. */
    QFData* getPeriodCurve() const { return _periodCurve; }
    void setPeriodCurve(QFData* curve);
    /** Per frame the peak amplitude around the frame: the notes' energy. Retained. */
    QFData* getPeakAmplitudeCurve() const { return _peakAmplitudeCurve; }
    void setPeakAmplitudeCurve(QFData* curve);
    /** Per frame the weight of the frame's pitch; below 1e-6 (negative) a frame without pitch. Retained. */
    QFData* getPitchWeightCurve() const { return _pitchWeightCurve; }
    void setPitchWeightCurve(QFData* curve);
    /** Per frame the pitch in cents. Retained. */
    QFData* getPitchCurve() const { return _pitchCurve; }
    void setPitchCurve(QFData* curve);
    /** Per frame the level. Retained. */
    QFData* getLevelCurve() const { return _levelCurve; }
    void setLevelCurve(QFData* curve);
    /** The level curve as the detection left it; computing it anew comes with the detection. */
    QFData* getEnergyCurve() const { return _levelCurve; }
    /** The weighted mean pitch of the wave, Hz; 130.8128 until detected. */
    float getMeanPitchFrequency() const { return _meanPitchFrequency; }
    void setMeanPitchFrequency(float hertz) { _meanPitchFrequency = hertz; }
    /** The mean peak level, which scales the silence limit; 0.001 until detected. */
    float getMeanPeakLevel() const { return _meanPeakLevel; }
    void setMeanPeakLevel(float level) { _meanPeakLevel = level; }
    /** The separation candidates (TRRawNoteSeparation, in time order) of note-separation mode
     *  0, and those of the other modes. */
    QFList* getMelodicSeparations() const { return _melodicSeparations; }
    QFList* getPercussiveSeparations() const { return _percussiveSeparations; }
    TRDetectSoundfileParameters* getDetectSoundfileParameters() const { return _detectParameters; }
    /** The notes carry musical pitches: the parameters say so and the wave is detected. */
    bool hasTonalNotes();
    /** A new autoreleased list of WBPosValue (time, strength) for the separations of the list
     *  whose time lies from `from` to `to`; the list is in time order, so the scan stops at the
     *  first one after `to`. Empty for no list. */
    QFList* getPosValuesInRange(double from, double to, QFList* separations);

    /** The detected notes in time order. */
    QFList* getNotes() const { return _notes; }
    /** Appends a detected note, which then points back to the wave. */
    void addNote(TRMelodyNote* note);
    WBToneScale* getToneScale() const { return _toneScale; }
    TRTimeTrack* getTimeTrack() const { return _timeTrack; }
    TRPlayAlgorithmParams* getPlayAlgorithmParams() const { return _playAlgorithmParams; }

    /** The time (seconds) of the sample nearest to t where the first channel crosses zero
     *  within 0.7 periods, else of the quietest sample there; 0 for a t below 0.0001; t itself
     *  without a period curve or sound file. */
    double snapTimeToZeroCrossing(double t);

private:
    void _updateFrames();

    int32_t _sampleCount = 0;
    double _sampleRate = 0.0;
    double _duration = 0.0;
    double _frameRate = 0.0;
    int32_t _frameCount = 0;
    bool _detected = false;
    QFData* _periodCurve = nullptr;
    QFData* _peakAmplitudeCurve = nullptr;
    QFData* _pitchWeightCurve = nullptr;
    QFData* _pitchCurve = nullptr;
    QFData* _levelCurve = nullptr;
    float _meanPitchFrequency = 130.8128f;
    float _meanPeakLevel = 0.001f;
    QFList* _melodicSeparations = nullptr;
    QFList* _percussiveSeparations = nullptr;
    TRDetectSoundfileParameters* _detectParameters = nullptr;
    QFList* _notes = nullptr;
    WBToneScale* _toneScale = nullptr;
    TRTimeTrack* _timeTrack = nullptr;
    TRPlayAlgorithmParams* _playAlgorithmParams = nullptr;
    QFSoundFile* _soundFile = nullptr;
};
