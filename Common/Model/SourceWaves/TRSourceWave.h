#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFData;
class QFList;
class QFSoundFile;
class TRMelodyNote;
class TRPlayAlgorithmParams;
class TRTimeTrack;
class WBToneScale;

/**
 * One analysed audio file: its sound file with sample count, rate and duration, the analysis
 * frames (441 per second once detected), the period curve, the detected notes, and the wave's
 * tone scale, tempo map and play parameters. This is the least of the class that the notes
 * read; the detection, the archive, the pool and the other curves come with the source waves.
 *
 * Ownership: retains its sound file, period curve, notes, tone scale, time track and play
 * parameters; each detected note points back to the wave without retaining it, and the wave
 * clears those links when it goes. Thread: the user-interface thread.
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
    /** A 12-step tone scale whose superobject is the wave, a new time track, the standard play parameters. */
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
    QFList* _notes = nullptr;
    WBToneScale* _toneScale = nullptr;
    TRTimeTrack* _timeTrack = nullptr;
    TRPlayAlgorithmParams* _playAlgorithmParams = nullptr;
    QFSoundFile* _soundFile = nullptr;
};
