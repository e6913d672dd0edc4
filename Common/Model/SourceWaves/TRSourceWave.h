#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>
#include <span>

class QFData;
class QFFilePath;
class QFList;
class QFSoundFile;
class QFString;
class QFCoder;
class TRBarTimeDefinition;
class TRDetectSoundfileParameters;
class TRMelodyNote;
class TRMidiEvent;
class TRPlayAlgorithmParams;
class TRTimeTrack;
class TRWaveSegment;
class WBToneScale;
struct QFAudioIndexFifo;

/** The four tracks of the MIDI form of a wave's notes and the time of MIDI position 0. */
struct TRSourceWaveMidiTracks {
    QFList* tempo = nullptr;  // TRMidiEvent, autoreleased
    QFList* score = nullptr;  // the notes at their score positions
    QFList* anchor = nullptr; // at their time anchors
    QFList* source = nullptr; // at their starts and ends in the source
    double originTime = 0.0;
};

/**
 * One analysed audio file: its sound file with sample count, rate and duration, the analysis
 * frames (441 per second once detected), the per-frame curves of the detection (period, pitch
 * weight, peak amplitude, level; the pitch curve derived from the periods), the separation
 * candidates, the detected notes, and the wave's tone scale, tempo map, detection and play
 * parameters. Waves are opened, shared and closed by the source-wave pool (TRSourceWavePool),
 * from their melody-definition (.trd) files.
 *
 * The curves are QFData of one float per frame, frame count + 1 of them once detected, archived
 * big-endian (swap kind 2). Waves made in code may hold shorter curves: readers check every
 * index against the length they find. A decoded wave is checked before it is used: a negative
 * sample or frame count, a detected wave whose rates or duration are not positive and finite
 * or whose curves hold fewer than frame count + 1 floats, and objects of other classes than
 * the fields hold are the unarchiver's error.
 *
 * Archive: class version 27; every version since the first reads (TRSourceWave_Coding.cpp).
 * Decoding opens the sound file (at the path the definition file is read for, else beside it)
 * and enters the wave in the pool.
 *
 * The wave keeps the segments that play it (retained): a segment that only the wave still
 * holds posts "TRWaveSegmentDidBecomeUnusedNotification", and the wave drops it unless a
 * melody holds it; a wave left without segments and not held for the clipboard is closed in
 * the pool.
 *
 * Ownership: retains its sound-file path, archive identifier, sound file, curves, separation
 * lists, notes, tone scale, time track, parameter sets and segments; each detected note points
 * back to the wave without retaining it, and the wave clears those links when it goes. Thread:
 * the user-interface thread; the renderer reads curves and samples of waves in use.
 *
 *     TRSourceWave* wave = TRSourceWavePool::getDefaultPool()->openSourceWave(nullptr, nullptr, path);
 *     if (wave) {
 *         double start = wave->snapTimeToZeroCrossing(0.25);
 *         float left = 0.0f, right = 0.0f;
 *         wave->getSampleAtTime(start, &left, &right);
 *     }
 */
class TRSourceWave : public QFModelObject {
public:
    /** Analysis frames per second of a detected wave. */
    static constexpr double kFrameRate = 441.0;
    /** The class version written. */
    static constexpr int32_t kArchiveVersion = 27;
    /** Samples a read window holds. */
    static constexpr int32_t kReadWindowSize = 0x8000;

    /** The path of the sound file whose definition file is being read; null while none is. */
    static QFFilePath* getCurrentReadingPath();
    /** Retained, the previous one released. */
    static void setCurrentReadingPath(QFFilePath* path);
    /** An open sound file for reading (autoreleased), or null when it cannot be opened. */
    static QFSoundFile* openSoundFile(QFFilePath* path);
    /** The change kind of the pitch-detection values. */
    static QFModelObjectChangeKind* getPitchDetectionValuesDidChangeKind();

    QFClassDescription* getClassDescription() override;
    /** A 12-step tone scale whose superobject is the wave, a new time track, the automatic
     *  detection parameters, the standard play parameters, empty lists; observes
     *  "TRWaveSegmentDidBecomeUnusedNotification". */
    void initObject() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Checks what was decoded, then verifyAfterUnarchiving. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    void handleNotification(QFNotification* notification) override;
    /** "getSoundFilePath", "getSoundFile", "getDetectSoundfileParameters" and
     *  "_setPitchDetectionValues"; others go to the base. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    /** The current arrangement's, null without one. */
    QFUndoManager* getUndoManager() override;

    // The sound file.
    QFSoundFile* getSoundFile() const { return _soundFile; }
    /** Retained; the sample count, rate and duration become the file's. */
    void setSoundFile(QFSoundFile* soundFile);
    QFFilePath* getSoundFilePath() const { return _soundFilePath; }
    /** Retained. */
    void setSoundFilePath(QFFilePath* path);
    /** The identifier of the registered file archive that holds the sound file; null for plain files. */
    QFString* getFileArchiveIdentifier() const { return _fileArchiveIdentifier; }
    void setFileArchiveIdentifier(QFString* identifier);
    /** The sound file's POSIX path, made once; null when the wave has no path. */
    QFString* getPosixPathCache();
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
    bool isDetecting() const { return _isDetecting; }
    bool savesAfterDetection() const { return _saveAfterDetection; }
    void setSavesAfterDetection(bool saves) { _saveAfterDetection = saves; }

    // State of the definition file.
    bool needsSaving() const { return _needsSaving; }
    void setNeedsSaving(bool needsSaving) { _needsSaving = needsSaving; }
    /** False for a wave read from a class version below 17. */
    bool isLatestFormat() const { return _isLatestFormat; }
    /** The class version the wave was read with; 0 for a wave not read. */
    int32_t getArchiveVersion() const { return _archiveVersion; }
    /** How often the definition file was written: the detection revision segments record. */
    int32_t getSaveCount() const { return _saveCount; }
    void setSaveCount(int32_t count) { _saveCount = count; }

    // Curves.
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
    bool isLevelCurveValid() const { return _levelCurveValid; }
    void setLevelCurveValid(bool valid) { _levelCurveValid = valid; }
    /** A working curve of the detection, made with the others. */
    QFData* getAuxiliaryCurve() const { return _auxiliaryCurve; }
    /** The level curve, computed anew from the sound file's first channel (RMS per frame,
     *  smoothed over 5 frames) while it is not valid; as it is without sound file or frames. */
    QFData* getEnergyCurve();
    /** Per frame 0 in silence, 1 elsewhere: the level falls to the silence note limit x the mean
     *  peak level for more than 0.025 s. Computed once; null without frames or level curve. */
    QFData* getSilenceCurve();
    /** Per frame the depth of the pitch's periodic modulation at 4 to 11 Hz over windows of 512
     *  frames, relative to the window's energy; 0 inside unvoiced stretches. Computed once; null
     *  without frames, pitch or weight curve. */
    QFData* getModulationCurve();
    /** Makes new period, pitch, auxiliary, level and pitch-weight curves of frame count + 1
     *  zeros, the old ones released. */
    void allocateFrameCurves();
    /** Drops those curves, the silence and modulation curves and the snapshot. */
    void releaseFrameCurves();
    /** Makes the pitch curve from the period curve (a period that is not positive and finite
     *  gives 0 cents) and answers the weighted mean pitch in Hz, 0 without weight. */
    float makePitchCurve();

    // Values of the detection.
    /** The weighted mean pitch of the wave, Hz; 130.8128 until detected. */
    float getMeanPitchFrequency() const { return _meanPitchFrequency; }
    void setMeanPitchFrequency(float hertz) { _meanPitchFrequency = hertz; }
    /** The mean peak level, which scales the silence limit; 0.001 until detected. */
    float getMeanPeakLevel() const { return _meanPeakLevel; }
    void setMeanPeakLevel(float level) { _meanPeakLevel = level; }
    float getSeparationStrengthLimit() const { return _separationStrengthLimit; }
    float getPhaseCoherence() const { return _phaseCoherence; }
    float getPeakAmplitudeMax() const { return _peakAmplitudeMax; }
    /** The eight material statistics of the detection. */
    const float* getAnalysisStatistics() const { return _analysisStatistics; }
    bool isPercussive() const { return _isPercussive; }
    bool isPolyphonic() const { return _isPolyphonic; }
    float getRangeStart() const { return _rangeStart; }
    float getRangeEnd() const { return _rangeEnd; }
    bool getRangeFlag() const { return _rangeFlag; }
    bool exceedsFullScale() const { return _exceedsFullScale; }
    bool isFullScaleChecked() const { return _fullScaleChecked; }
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
    /** The same with the separations' onset times as positions; every separation is looked at. */
    QFList* getPosValuesFromValuesInRange(double from, double to, QFList* separations);
    /** New autoreleased lists of copies of the melodic or percussive separations whose time
     *  lies from `from` to `to`. */
    QFList* getSeparationsInRange(double from, double to);
    QFList* getPercussiveSeparationsInRange(double from, double to);
    /** The frame of the time (rounded), within 0 .. frame count; 0 for a time that is not a number. */
    int32_t getFrameForTime(double seconds);
    /** The auxiliary curve's floats, locked (the caller unlocks the curve); null without the curve. */
    float* getAuxiliaryCurveFloats();

    /** The detected notes in time order. */
    QFList* getNotes() const { return _notes; }
    /** Appends a detected note, which then points back to the wave. */
    void addNote(TRMelodyNote* note);
    WBToneScale* getToneScale() const { return _toneScale; }
    TRTimeTrack* getTimeTrack() const { return _timeTrack; }
    TRPlayAlgorithmParams* getPlayAlgorithmParams() const { return _playAlgorithmParams; }

    /** Empties what a detection fills: curves, notes, separations; a 12-step scale, default
     *  bar definitions, the automatic parameters, the standard play parameters; needs saving. */
    void resetForDetection();

    // Detection (TRSourceWave_Detection.cpp).
    /**
     * The detection run: resets the wave, opens the sound file at the path when none is open,
     * takes the parameters' values when given, runs the detection pipeline and finishes the
     * detection (notes, tempo, handles, score positions), then takes the parameters' scale or
     * finds the key of the notes. Answers the wave, entered in the pool under its path, or null:
     * the file does not open, its sample rate is below 8000 Hz, the pipeline fails, or a
     * definition file was to be written and was not (it is written only for a wave with notes).
     * Posts "QFSourceWaveWillStartDetectionNotification" and "QFSourceWaveDidFinishDetectionNotification".
     */
    TRSourceWave* detect(QFFilePath* path, QFString* fileArchiveIdentifier, TRDetectSoundfileParameters* parameters);
    /**
     * The note detection pipeline on the sound file's samples (the mean of both channels of a
     * stereo file): fills the frame curves (peak amplitude included), the separation lists, the
     * mean pitch, the statistics and decisions and the automatic parameters, posting
     * "QFCodingProgressNotification" from 0.05 to 0.95. The wave's counts and rates must be set
     * and detected. False, with a log line, when the sound file cannot be read, the sample rate
     * is below 8000 Hz, memory runs out or something raised; the curves are unlocked and the
     * work space freed in every case.
     */
    bool runDetectionPipeline();
    /** The pipeline on samples given in place of the sound file's (no full-scale check). */
    bool runDetectionPipelineOnSamples(std::span<const float> samples);

    // Edits of the pitch-detection values, undoable.
    /** Records the period, pitch and weight values of the frames for undo (with an undo manager). */
    void setPitchDetectionValues(int32_t startFrame, int32_t count);
    /** Copies the values into the three curves from the start frame (as far as the curves
     *  reach), recording the old ones; recomputes the notes and writes the definition file
     *  while an editor is current; the segments refresh their notes in the range. */
    void _setPitchDetectionValues(QFData* periods, QFData* pitches, QFData* weights, int32_t startFrame, int32_t count);
    void takePitchSnapshot();
    /** Nothing without a snapshot. */
    void restorePitchSnapshot();
    void discardPitchSnapshot();
    bool hasPitchSnapshot() const { return _pitchSnapshot[0] != nullptr; }

    // Segments.
    /** The wave segments that play the wave. */
    QFList* getWaveSegments() const { return _waveSegments; }
    /** Enters the segment once (retained). */
    void addWaveSegment(TRWaveSegment* segment);
    /** Removes the segment; a wave left without segments and not held for the clipboard is
     *  closed in the pool. */
    void removeWaveSegment(TRWaveSegment* segment);

    // Reading after unarchiving.
    /** Opens and checks the sound file, converts older versions and enters the wave in the
     *  pool; nothing when the sound file is open already. Failures become the unarchiver's
     *  error; without one they are fatal errors. */
    void verifyAfterUnarchiving(QFCoder* unarchiver);

    // Samples.
    /** The sound file has two channels. */
    bool isStereo();
    /** The samples at index time x sample rate (truncated) of the first and second channel;
     *  0 before the start, after the duration and, for the right, in a mono file. */
    void getSampleAtTime(double seconds, float* left, float* right);
    /** The read windows of the first and second channel, made on first use; null when the
     *  memory is not there. */
    QFAudioIndexFifo* getLeftSampleBuffer();
    QFAudioIndexFifo* getRightSampleBuffer();
    /** The sound file holds floats and the full-scale check has not run. */
    bool needsFullScaleCheck();
    /** Reads the first channel for a sample beyond -1..1 and tells the segments' play
     *  structures whether to limit their output. */
    void checkFullScale();
    /** The time (seconds) of the sample nearest to t where the first channel crosses zero
     *  within 0.7 periods, else of the quietest sample there; 0 for a t below 0.0001; t itself
     *  without a period curve or sound file. The window never reaches past the samples. */
    double snapTimeToZeroCrossing(double t);

    // Edited definitions and files (TRSourceWave_Services.cpp).
    /** Empties the notes and takes a copy of each note of the list, pointing to this wave, with
     *  its averages measured on the wave's curves. */
    void takeNotes(QFList* notes);
    /** When the definition file may be written: the wave takes copies of the scale, the bar
     *  definitions and the play parameters, the tonal flag and copies of the notes with the
     *  standard handle shape, no longer needs checking, and writes its definition file; answers
     *  whether the file was written. */
    bool storeEditedDefinition(TRPlayAlgorithmParams* params, WBToneScale* toneScale, TRTimeTrack* timeTrack, bool tonal, QFList* notes);
    /** For a wave made from an export: the duration, 441 frames per second and new frame curves. */
    void setDurationForExport(double seconds);
    /** The preference "TRDefaultRecordingDirectory" names the sound file's folder. */
    bool isInDefaultRecordingDirectory();
    /**
     * Copies the sound file into the folder (under a versioned name when the name is taken) and
     * its definition file beside it (replacing a file there only once the copy is complete, never
     * a folder), then plays from the copy. Any failure removes the new copy, leaves the wave on
     * its old file and answers false; the segments take clients of the file played either way.
     */
    bool copySoundFileToDirectory(QFFilePath* directory);

    // Score positions (TRSourceWave_ScorePositions.cpp), in quanta of 3072 per quarter note. The
    // flag `source` selects the positions: set, the notes' time anchors in the source wave give
    // their original positions on the given time track (neighbours counted in the segment);
    // clear, the starts of their time handles give their current positions (neighbours counted
    // in the melody). Without `undo` the notes' setters record nothing.

    /** The coarsest note value the position lies on: 3072 or 2048, halved until it divides the
     *  position (at least 1); 3072 for 0. */
    static int32_t getGridLevelForPosition(int32_t position);
    /** On a triplet grid (not 0, not a multiple of 3) a straight level below it becomes 2/3 of itself. */
    static int32_t getTripletAdjustedLevel(int32_t grid, int32_t level);
    /** The level below: on a grid, the grid itself when it is 2/3 or 1/3 of the level, else half
     *  (at least 1); without grid, a third of a beat group of the definition, else half (at
     *  least 1, logged); the level itself without definition. */
    static int32_t getNextFinerLevel(TRBarTimeDefinition* definition, int32_t level, int32_t grid);
    /** Positions for the notes of the list that lie in the selection: freely for grid 0, else
     *  on the grid (below 0: 3072) in quantize mode. */
    void findScoreNotePositions(QFList* notes, QFList* selection, TRTimeTrack* timeTrack, int32_t grid, bool source, bool undo);
    /** Each note falls onto its nearest grid point, the nearest of several taking it and the
     *  others trying finer grids; the placed range grows while a neighbour is overtaken. */
    void findScoreNotePositionsInQuantizeMode(QFList* notes, QFList* notesToPlace, TRTimeTrack* timeTrack, int32_t grid, bool source,
                                              bool undo);
    /** Silence and noise notes of the list get positions between their sounding neighbours, on
     *  multiples of 3; notes out of order are logged. */
    void setSilentNoteQuanta(QFList* notes, QFList* notesToPlace, TRTimeTrack* timeTrack, bool source, bool undo);
    /** Original positions of the notes (of the reference notes when given and not empty) on the
     *  wave's time track, on a grid of eighth notes, with undo. */
    void updateScorePositions(QFList* notes, QFList* referenceNotes);
    /** The same on the time track (the wave's when null) and grid. */
    void updateScorePositionsWithTimeTrack(TRTimeTrack* timeTrack, QFList* referenceNotes, QFList* notes, int32_t grid, bool undo);
    /** Gives each note a straight time handle from its anchor to the next note's anchor in its
     *  segment (its end for the last), control points the ratios of its length in, at most the
     *  limits; answers the count of notes. */
    int32_t setNoteTimeHandles(QFList* notes, double forwardRatio, double backwardRatio, double forwardLimit, double backwardLimit);
    /** The wave has notes and its parameters want no margins, so the notes cover the whole file. */
    bool wantsWholeFileCoverage();
    /** The first note starts at 0 (a silence note in front when it started after 0.2 s), the last
     *  ends at the duration (a silence note after it when it ended 0.2 s before). */
    void coverWholeFileWithNotes();

    // Notes, tempo, tuning and key of a detection (TRSourceWave_Notes.cpp,
    // TRSourceWave_Tempo.cpp, TRSourceWave_Finishing.cpp, TRSourceWave_Key.cpp).
    /** Replaces the notes by notes made from the selected separation candidates of the
     *  note-separation mode: merged by pitch (melodic mode), typed as silence or noise, short
     *  notes before silences absorbed. The last note ends at the duration. */
    void makeNotesFromSeparations();
    /** Measures the period, pitch and weight curves under the notes (time order) again, or sets
     *  them from each note's detected pitch; records the frames written for undo and refreshes
     *  the segments over the notes' range. Answers 3; 0 for no notes. */
    int32_t redetectPitchOfNotes(QFList* notes, bool smooths, bool octaveDown, bool fixedPitch);
    /** Mode 0 melodic, 1 percussive, anything else polyphonic: the flags and play preset of the
     *  mode, the notes made again, the scale found from them, the segments updated and the
     *  definition file written for a plain file. */
    void setNoteSeparationMode(int32_t mode);
    /** A constant 4/4 tempo and the first beat from the onsets, into the time track; the track
     *  stays as it is without onsets, candidates or a usable beat period. */
    void detectTempoAndBeats();
    /** The tempo at which a loop of the duration holds a power-of-two count of beats of 0.375
     *  to 0.75 s; 120 for a duration below 0.75 s or one that is not positive and finite. */
    float getTempoFromDuration();
    /** The tempo of a beat period in frames at the frame rate: halved or doubled into 0.375 to
     *  0.75 s; 0 for a period or rate that is not positive and finite. */
    static double getTempoForBeatPeriod(double periodFrames, double frameRate);
    /** The notes, their analysis values, the tempo from the source the parameters name (only
     *  while the time track is undetected), whole-file coverage, time handles and score positions. */
    void finishDetection();
    /** Every wave segment takes its notes anew from the detection. */
    void updateWaveSegmentsFromDetection();
    /** The offset (-49 .. 50 cents) of the notes' pitch centres from the 100-cent grid; 0 without
     *  usable notes. Silence and noise notes and notes without a finite centre or a positive,
     *  finite weight are left out. */
    static int32_t detectTuningOffset(QFList* notes);
    /** A new autoreleased 12-step scale in the major key (or its relative minor) the notes' steps
     *  fit best; steps are looked up in the scale given, else the default scale. */
    static WBToneScale* detectKey(QFList* notes, WBToneScale* scale);
    /** A new autoreleased 12-step scale with the tuning and key of the notes, which are assigned
     *  to its steps; without keepTuning the scale stays untuned and the notes keep their steps. */
    static WBToneScale* findToneScaleForNotes(QFList* notes, WBToneScale* previous, bool keepTuning, float threshold);

    // Contents of the definition file (TRSourceWave_Files.cpp).
    /** The pitch-period marks: sample positions (floats) from 0 on, each one period after the
     *  last, below the sample count; the marks end early at a period that is not positive and
     *  finite or below one sample. Autoreleased; null without a period curve of two frames. */
    QFData* getPeriodMarks();
    /** The first note's original pitch centre as a frequency (one float); null without notes. Autoreleased. */
    QFData* getFirstNoteFrequency();
    /** The tempo track and the three note tracks, false when there is nothing to write (an
     *  undetected wave, no note for the score track). */
    bool getMidiEventLists(TRSourceWaveMidiTracks* tracks);
    /** Fills the three note tracks from the notes, with positions from the origin (quanta) on. */
    void fillMidiNoteTracks(TRSourceWaveMidiTracks* tracks, int32_t origin);

private:
    /** Every segment's play structure gives its sound-file client back, last segment first. */
    void _giveBackSoundFileClients();
    /** Copies the definition file, when there is one, beside the new sound file; false on failure. */
    bool _copyDefinitionFile(QFFilePath* oldDefinitionPath, QFFilePath* newSoundFilePath);
    void _findScoreNotePositionsInFreeMode(QFList* notes, QFList* notesToPlace, TRTimeTrack* timeTrack, int32_t grid, bool source,
                                           bool undo);
    void _updateFrames();
    /** Steps 3 to 28 of the pipeline on the mono samples, filtered in place. */
    bool _analyseSamples(std::span<float> samples);
    /** The automatic detection parameters and the play preset from the material decisions. */
    void _decideAutomaticParameters();
    /** Links regions and separation candidates after the tracking. */
    void _reconcileRegions(QFList* noteRegions, QFList* rhythmRegions, QFList* noiseRegions, QFList* silenceRegions,
                           std::span<const float> levels, std::span<const float> weights);
    /** What a decoded wave must hold to be used; false after recording the failure. */
    bool _checkDecoded(QFCoder* unarchiver);
    /** Opens the sound file at the path, the reading path or beside it; false when none opens. */
    bool _openSoundFileAfterUnarchiving();
    /** Version 11 to 22 archives: the old voiced flags and pitch states become the weights' signs. */
    void _applyOldPitchStates();
    /** What versions below 17 need once the wave is in the pool. */
    void _convertOldVersions(int32_t version);
    QFAudioIndexFifo* _readWindow(QFAudioIndexFifo** window);
    void _freeReadWindows();
    void _releaseSoundFile();

    bool _saveAfterDetection = true;
    QFFilePath* _soundFilePath = nullptr;
    QFString* _fileArchiveIdentifier = nullptr;
    TRDetectSoundfileParameters* _detectParameters = nullptr;
    int32_t _sampleCount = 0;
    double _sampleRate = 0.0;
    double _duration = 0.0;
    double _frameRate = 0.0;
    int32_t _frameCount = 0;
    bool _detected = false;
    float _peakAmplitudeMax = 1.0f;
    bool _exceedsFullScale = false;
    bool _fullScaleChecked = false;
    int32_t _saveCount = 0;
    QFList* _melodicSeparations = nullptr;
    QFList* _percussiveSeparations = nullptr;
    bool _isPercussive = false;
    bool _isPolyphonic = false;
    float _meanPitchFrequency = 130.8128f;
    float _analysisStatistics[8] {};
    float _phaseCoherence = 1.0f;
    float _separationStrengthLimit = 0.001f;
    float _meanPeakLevel = 0.001f;
    float _rangeStart = 0.0f;
    float _rangeEnd = 0.0f;
    bool _rangeFlag = false;
    QFData* _periodCurve = nullptr;
    QFData* _peakAmplitudeCurve = nullptr;
    QFData* _levelCurve = nullptr;
    QFData* _pitchWeightCurve = nullptr;
    bool _levelCurveValid = false;
    QFList* _notes = nullptr;
    WBToneScale* _toneScale = nullptr;
    TRTimeTrack* _timeTrack = nullptr;
    TRPlayAlgorithmParams* _playAlgorithmParams = nullptr;
    QFSoundFile* _soundFile = nullptr;
    QFData* _pitchCurve = nullptr;
    QFData* _auxiliaryCurve = nullptr;
    QFData* _silenceCurve = nullptr;
    QFData* _modulationCurve = nullptr;
    QFData* _pitchSnapshot[3] {};
    QFList* _waveSegments = nullptr;
    QFAudioIndexFifo* _leftSampleBuffer = nullptr;
    QFAudioIndexFifo* _rightSampleBuffer = nullptr;
    QFString* _posixPathCache = nullptr;
    bool _needsSaving = true;
    bool _isLatestFormat = true;
    bool _isDetecting = false;
    int32_t _archiveVersion = 0;

    // What decoding keeps until the whole archive is read.
    QFFilePath* _archivedSoundFilePath = nullptr; // versions up to 7
    QFData* _oldPitchStateCurve = nullptr;        // versions below 22
    QFData* _oldVoicedFlags = nullptr;            // versions below 19
    QFList* _decodedNotes = nullptr;
    QFList* _decodedMelodicSeparations = nullptr;
    QFList* _decodedPercussiveSeparations = nullptr;
    int32_t _decodedVersion = 0;
    bool _decoded = false;
};
