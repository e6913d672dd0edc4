#pragma once

#include "QFFoundation/Model/QFModelObject.h"
#include "QFFoundation/Values/QFRange.h"

#include <cstdint>
#include <initializer_list>

class QFAudioTimeManager;
class QFAudioTimeStamp;
class QFData;
class QFList;
class QFModelObjectChangeKind;
class TRBezierTimeModifier;
class TRData;
class TRMelody;
class TRMelodyNote;
class TRPlayAlgorithmParams;
class TRPlaySegStruct;
enum class TRPlaySegTable : int32_t;
class TRSourceWave;
class TRSourceWaveReference;
class TRTransformationFilter;

/**
 * A contiguous section of one analysed source wave that holds a run of notes: the unit the
 * renderer plays. The section starts _timeOffsetToSourceWave seconds into the wave and lasts
 * _duration; its _frameCount analysis frames start at _firstFrame of the wave's curves.
 *
 * This is the least of the class that the notes and the source waves need: its notes, source
 * wave, melody and play parameters through undoable private setters, the time range taken from
 * the notes, the time warp (a TRBezierTimeModifier built from the notes' time handles), the two
 * time tables with the play range and the conversions between play time and source time, and
 * the archive, which names the source wave through the source-wave pool. The other per-frame
 * tables, the play structure's binding, the recompute list and the building, splitting and
 * joining of segments come with the wave segments.
 *
 * The segment enters itself in its source wave's list of segments, which retains it. When a
 * release leaves that list as its only holder, it posts "TRWaveSegmentDidBecomeUnusedNotification"
 * (at once) and the wave drops it unless a melody still holds it.
 *
 * Archive, class version 13: the source wave's reference (TRSourceWavePool), the notes, the
 * melody as a conditional reference (read past: the melody names itself), the ramps, the play
 * parameters, the transformation filter and the wave's detection revision. Every older version
 * reads. The reference is resolved once the archive's objects hold their values: one the pool
 * cannot resolve ends the read; one whose notes the user dropped leaves the segment without a
 * source wave, marked missing.
 *
 * The time table holds, for each of the _frameCount + 1 frames, the played time of its source
 * time relative to the played time of the section's start, divided by _duration; the inverse
 * table the source position (0 to 1) at evenly spaced play frames. Edits mark the tables dirty
 * over the frames of the changed notes (notesDidChange) and updateTimeTables rebuilds only
 * that range; the conversions bring them up to date first.
 *
 * Ownership: retains its source wave, play parameters, filter and play structure and owns its time
 * modifier and tables; the note list does not retain, since every note retains its segment;
 * the melody is not retained. Thread: the user-interface thread. Raises "QFAssertionException"
 * for a null note, an index outside the list and a changed note that is not in the segment.
 *
 *     TRWaveSegment* segment = QFNew<TRWaveSegment>();
 *     segment->_setSourceWave(wave);
 *     note->insertIntoWaveSegment(segment, nullptr);
 *     segment->refreshFromSourceWave();           // rates from the wave, range from the notes
 *     double played = segment->getPlayTimeForSourceTime(note->getStartInSourceWave());
 */
class TRWaveSegment : public QFModelObject {
public:
    static constexpr double kDefaultRampTime = 0.002;

    /** The per-frame tables that only some play settings need. */
    enum class OptionalTable : int32_t { pitchBend, envelope };
    static constexpr int32_t kOptionalTableCount = 2;

    /** The segments waiting for the idle step's recompute; does not retain them, holds each
     *  once, and a segment leaves it when it goes. */
    static QFList* getSegmentsToRecompute();

    /** The one change kind its setters report, "xxxxDidChangeKind". */
    static QFModelObjectChangeKind* getChangeKind();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Posts "TRWaveSegmentDidBecomeUnusedNotification" when only the source wave's list holds the segment afterwards. */
    void release() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Resolves the source wave's reference once every object holds its values. */
    void didDecodeWithUnarchiver(QFObject* unarchiver) override;
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    /** The melody's, when it has one. */
    QFUndoManager* getUndoManager() override;

    // Private setters: each records its inverse and reports the change kind.
    void _addNote(TRMelodyNote* note);
    /** The note's wave segment becomes this one. */
    void _insertNoteAtIndex(TRMelodyNote* note, int32_t index);
    void _removeNote(TRMelodyNote* note);
    /** Leaves the old wave's list of segments (a wave left without segments and not held for
     *  the clipboard is closed in the pool) and enters the new one's. */
    void _setSourceWave(TRSourceWave* sourceWave);
    /** Without a former melody the step goes to the new melody's undo manager. With a melody
     *  the segment waits for a recompute and the play structure reads the melody's pitch
     *  ratio, formant ratio, reference frequency and global-offsets flag. */
    void _setMelody(TRMelody* melody);
    /** Hands the set to the play structure (a member left unset hands over the structure's
     *  default; length fraction and Fourier size are always 1 and 2048) and marks the play
     *  range stale. */
    void _setPlayAlgorithm(TRPlayAlgorithmParams* params);
    /** The old notes leave the segment, the notes of the list enter it in their order. */
    void _setNotes(QFList* notes);
    /** Records only a step, so that the document counts as changed. */
    void _markAsChanged();
    /** Stops the play structure and gives the time modifier the new duration; the tables count
     *  as not made. The undo step records offset, duration, first frame, frame count, ramps. */
    void _setTimeOffsetToSourceWaveAndDuration(int32_t firstFrame, int32_t frameCount, double timeOffset, double duration, double rampIn,
                                               double rampOut);

    /** The range runs from the first note's start less the ramp-in to the last note's end plus
     *  the ramp-out, each ramp at most half of its note's duration and the range within the wave. */
    void setTimeRangeFromNotes(double rampIn, double rampOut, QFList* notes);
    /** A segment without a time range takes the frame rate of its source wave and its range from its notes. */
    void refreshFromSourceWave();
    /** Drops a note that goes away without undo: the list does not retain it. */
    void forgetNote(TRMelodyNote* note);
    /** Clears the melody link when it names the melody, which goes away. */
    void forgetMelody(TRMelody* melody);
    /** Takes the segment out of use without releasing it, undoably: the renderer skips it, its
     *  notes leave the melody (and their note groups) and the segment, the melody drops it from
     *  its segments and the segment is left without melody, tables or time warp. */
    void detach();
    /** When the source wave's channel count differs from the play structure's, the structure
     *  is stopped and takes the wave's; its ready flag is kept. */
    void updateStereoFlag();
    /** Fills the unset members of the set from the segment's own (ints unset at 0, floats
     *  below the unset limit) and makes it the segment's set. */
    void setPlayAlgorithmInheriting(TRPlayAlgorithmParams* params);
    /** With a melody and notes, every note's handle and the last handle's end move by `shift`
     *  seconds of play time (shifts below 0.00001 s and ones that are not numbers do nothing);
     *  the score positions are kept, so the grid is not read yet. */
    void shiftPlayTime(int32_t grid, double shift);
    /** The given notes of the segment start where their source anchors lie, offset so that the
     *  first keeps its start; refused when the end would overrun the note that follows. */
    void restoreSourceTiming(QFList* notes);
    /** The notes without silence or noise at the ends, widened by a sounding neighbour on each
     *  side, map their anchors linearly onto the play span from the first start to `target`;
     *  the note after them follows the last. */
    void rescaleNoteTiming(QFList* notes, double target);
    /** Keeps the notes inside the source range and those of which more lies inside than out,
     *  without silence or noise at the ends; the last kept note reaches to the next one's
     *  start. Answers the segment, or null (segment unchanged) when no note is kept. */
    TRWaveSegment* trimToTimeRange(double start, double end);
    /** Takes copies of the following segment's notes, which must be of the same source wave,
     *  start at least 0.3 of the last note's duration after its start and be played within
     *  0.3 to 3 times their source distance from it; the other segment is detached. */
    bool joinWithFollowingSegment(TRWaveSegment* other);
    /** Fills the segment with copies of the wave's detected notes that meet the range of the two
     *  stamps' song times (the whole wave unless both have one), cut at its ends, and makes
     *  its tables. Null, changing nothing, when no detected note meets the range. The copies
     *  are autoreleased: the melody the segment is placed in holds them (each holds the segment). */
    TRWaveSegment* initWithSourceWave(TRSourceWave* wave, QFAudioTimeStamp* startStamp, QFAudioTimeStamp* endStamp);
    /** A new segment of copies of the notes, all of one segment with a source wave, with that
     *  segment's wave, rates and a copy of its play parameters, but in no melody until it is
     *  placed in one. Autoreleased, as are the copies: whoever keeps the copies (a clipboard
     *  list, a melody) keeps the segment. Null for no notes. */
    static TRWaveSegment* createWithCopiesOfNotes(QFList* notes);
    /** Replaces the notes by copies of the detected notes from the one starting nearest the
     *  first note's start to the one ending nearest the last note's end, keeps where they
     *  play and puts them where the old notes were in the melody. Nothing without a melody or
     *  detected notes. */
    void takeNotesFromDetectedSourceWave(bool keepMelodyPosition, bool useSourceWaveInsertion);
    /** Moves the notes, all of one segment with a source wave, out of it into this one, which
     *  takes that segment's wave, melody, rates and a copy of its play parameters and joins the
     *  melody's track's play chain. Null for no notes. */
    TRWaveSegment* initWithMovedNotes(QFList* notes);
    /** Splits before the first given note: answers the segment that holds the notes from it on
     *  (this one when it is the first note, else a new one), with removeNotes the given notes
     *  leave segment and melody; null for notes not all of the segment (logged), for all of
     *  them (the segment is detached) or when nothing moved. */
    TRWaveSegment* splitAtNotes(QFList* notes, bool removeNotes);
    /** The segment joins the melody: its notes enter the melody's notes in order after
     *  afterNote (at the front without one; not at all for one the melody lacks), the
     *  melody's segments and its track's play chain take the segment, and the handles move
     *  so that the first note is played at `time`. */
    void placeInMelody(TRMelody* melody, TRMelodyNote* afterNote, double time);
    /** As placeInMelody, but the notes keep their score distances and the first is placed at
     *  `quanta` on the melody's time track. */
    void placeInMelodyAtScorePosition(TRMelody* melody, TRMelodyNote* afterNote, int32_t quanta);
    /** Gives the play structure a client of the source wave's sound file when it has none and
     *  records a step, so that the document counts as changed. */
    void markAsChanged();
    /** The wave's separation points (WBPosValue) between two source times, by their time or by
     *  their onset time, from the percussive list when the wave was detected for percussive or
     *  polyphonic notes, else from the melodic one. Autoreleased. */
    QFList* getCurvePointsInRange(double start, double end);
    QFList* getCurvePointsInRangeBySecondTime(double start, double end);
    /** The manager whose block end the play structure waits for; null for the shared one. Retained. */
    void setTimeManager(QFAudioTimeManager* timeManager);
    QFAudioTimeManager* getTimeManager() const { return _timeManager; }
    /** The notes that end after `start` and start before `end`. Autoreleased. */
    QFList* getNotesInSourceRange(double start, double end);
    /** Those of the notes that belong to the segment. Autoreleased. */
    QFList* getNotesInSegment(QFList* notes);
    /** The melody that holds the segment names itself, without an undo step (on waking); a
     *  segment that woke before its melody takes the melody's play parameters and legacy
     *  time offset then. */
    void nameMelody(TRMelody* melody);

    TRSourceWave* getSourceWave() const { return _sourceWave; }
    /** The segment was read from an archive whose source wave could not be found. */
    bool isSourceWaveMissing() const { return _sourceWaveMissing; }
    /** The source wave's detection revision when the segment was last archived; -1 until then. */
    int32_t getDetectionRevision() const { return _detectionRevision; }
    TRTransformationFilter* getTransformationFilter() const { return _transformationFilter; }
    /** Keeps the filter (retained) and hands its spectrum to the play structure; the former
     *  filter goes only once the block in flight has ended. */
    void setTransformationFilter(TRTransformationFilter* filter);
    /** The segment has a melody that holds one of its notes. */
    bool isHeldByMelody();
    /** With a melody, the notes in the source range (start before `end`, end after `start`)
     *  take their analysis values anew, last first, and their tables are marked changed. */
    void refreshNotesInSourceRange(double start, double end);
    /** The notes in source order. */
    QFList* getNotes() const { return _notes; }
    TRMelody* getMelody() const { return _melody; }
    TRPlayAlgorithmParams* getPlayAlgorithm() const { return _playAlgorithm; }
    TRPlaySegStruct* getPlaySegStruct() const { return _playSegStruct; }
    TRBezierTimeModifier* getTimeModifier() const { return _timeModifier; }
    double getRampInTime() const { return _rampInTime; }
    double getRampOutTime() const { return _rampOutTime; }
    double getDuration() const { return _duration; }
    double getTimeOffsetToSourceWave() const { return _timeOffsetToSourceWave; }
    int32_t getFrameCount() const { return _frameCount; }
    int32_t getFirstFrame() const { return _firstFrame; }
    double getSourceFrameRate() const { return _sourceFrameRate; }
    double getFrameRate() const { return _frameRate; }
    /** The play range as last computed (updatePlayRange). */
    double getPlayStartTime() const { return _playStartTime; }
    double getPlayEndTime() const { return _playEndTime; }
    double getPlayTimeScale() const { return _playTimeScale; }
    bool isPlayRangeValid() const { return _playRangeValid; }
    bool isTimeModifierValid() const { return _timeModifierValid; }
    /** Null until the time tables are made. */
    TRData* getTimeTable() const { return _timeTable; }
    TRData* getInverseTimeTable() const { return _inverseTimeTable; }

    /** The exponent by which a note's pitch ratio also scales its speed: 0 for playback mode 1
     *  or time mode 1, else from the play structure's length fraction v: 1 above 0.5,
     *  (v - 0.2) / 0.3 down to 0.2, 0 below. */
    float getPitchTimeCoupling();

    // Change marks and the time tables.
    /** Marks what a numbered change (0 to 13) of the notes makes stale over their frames and
     *  queues the segment; other numbers change nothing. Marks before the tables are made are
     *  dropped. */
    void notesDidChange(int32_t kind, QFList* notes);
    /** The frames the notes cover; (-1, 0) for none, (0, frame count) for the whole segment. */
    QFRange getFrameRangeOfNotes(QFList* notes);
    /** The notes whose frames meet the range; null for location -1. Autoreleased. */
    QFList* getNotesInFrameRange(int32_t location, int32_t length);
    /** Makes the time tables when missing and rebuilds their dirty range, then the play range. */
    void updateTimeTables();
    /** The idle step's work: leaves the recompute list first; with notes, makes the tables when
     *  missing, rebuilds every dirty one (the plain tables for a wave without note analysis),
     *  the pitch-bend and envelope tables when the melody sends them, and makes the play
     *  structure ready. */
    void recompute();
    /** The time tables have been made. */
    bool areFrameTablesSetUp() const { return _tablesAllocated; }
    /** Frees every table, then makes them all wholly dirty at the sizes of the frame count;
     *  the pitch-bend and envelope tables only when they existed. The play structure must
     *  not hold the old tables locked. */
    void allocateTables();
    /** Lets go of every table but the step table; the tables count as not made. */
    void freeTables();
    /** Makes the tables (stopping a play structure that plays first, so no table it holds is
     *  freed) and describes the segment, its tables, curves and sound file to the play structure. */
    void bindPlayStruct();
    // The getters: each makes the tables when missing and rebuilds its dirty range, bringing
    // what it reads up to date first.
    void updateFrequencyTables();
    void updateFormantTables();
    void updateAmplitudeTable();
    void updateRawNoteBlendTables();
    void updateTransitionTables();
    void updatePitchBendTable();
    void updateEnvelopeTable();
    /** Rebuilds the note records and bin flags over all notes and swaps them in once no block
     *  of the renderer can read the old ones. */
    void updatePitchMarkTable();
    /** On: the play structure plays each note's tone-scale step (play mode 5) from the step
     *  table; off: the played frequency and the play algorithm's mode again. */
    void setStepPlaying(bool on);
    bool isStepPlaying() const { return _stepPlaying; }
    TRData* getAmplitudeTable() const { return _amplitudeTable; }
    TRData* getFrequencyTable() const { return _frequencyTable; }
    TRData* getPitchTable() const { return _pitchTable; }
    TRData* getFormantTable() const { return _formantTable; }
    TRData* getFormantBaseTable() const { return _formantBaseTable; }
    TRData* getPitchMarkTable() const { return _pitchMarkTable; }
    TRData* getPitchMarkFlags() const { return _pitchMarkFlags; }
    TRData* getRawNoteDeviationTable() const { return _rawNoteDeviationTable; }
    TRData* getRawNoteBlendTable() const { return _rawNoteBlendTable; }
    TRData* getTransitionTable() const { return _transitionTable; }
    TRData* getPitchResidualTable() const { return _pitchResidualTable; }
    TRData* getStepFrequencyTable() const { return _stepFrequencyTable; }
    /** The quotient a / b of complex numbers (re, im) in float, scaled by b's larger component;
     *  a division by zero gives what float division gives. */
    static void divideComplex(const float a[2], const float b[2], float quotient[2]);
    /** |a| without overflow or underflow of the squares; 0 for 0. */
    static float magnitudeOfComplex(const float a[2]);
    /** Null until made. */
    TRData* getOptionalTable(OptionalTable which) const { return _optionalTables[static_cast<int32_t>(which)]; }
    /** A value per frame and one more (pitch bend int32, envelope byte), all dirty; an
     *  existing one is kept. */
    void makeOptionalTable(OptionalTable which);
    /** Anchors the time table on the play-time axis at the first note's play anchor, then
     *  hands the range to the play structure. */
    void updatePlayRange();
    /** Gives the play structure the play range; while it plays, its window keeps its shift
     *  and the position it plays is carried over as a correction for the renderer. */
    void updatePlayStructTimes();

    // Conversions; each that reads a time table brings the tables up to date first. A segment
    // without frames reads none: its play time runs with source time from the play start,
    // and its frame answers are 0.
    /** Round((t - offset) x source frame rate), clamped to 0 .. frame count; reads no table. */
    int32_t getFrameIndexForSourceTime(double sourceTime);
    /** Interpolated; held at the segment's ends. */
    double getPlayTimeForSourceTime(double sourceTime);
    double getPlayTimeForSourceTimeAtFrame(double sourceTime);
    /** Interpolated; before the start the table is mirrored through its first point, after the
     *  end it goes on with its last step. */
    double getSourceTimeForPlayTime(double playTime);
    /** The largest value of the source wave's level curve over the segment's frames from the
     *  start (or, continuing, from where the last call of any segment ended) to the frame
     *  before the end; the level at the first frame when that range is empty; 0 without a
     *  curve. */
    float getMaxLevelInSourceRange(double sourceStart, double sourceEnd, bool continues);
    /** The mean of the level curve (weighted: times the gain table) over the source frames
     *  played from t1 (or, continuing, from where the last call of any segment ended) to the
     *  frame before the one played at t2; the value at the first frame when that range is
     *  empty; 0 without a curve. */
    float getMeanLevelInTimeRange(bool continues, bool weighted, double t1, double t2);
    /** The source frame (0 .. frame count) played at the nearest play frame. */
    int32_t getSourceFrameForPlayTime(double playTime);

    /** The undo step of the setter, whose recorded arguments come in this order. */
    void _replayTimeOffsetToSourceWaveAndDuration(double timeOffset, double duration, int32_t firstFrame, int32_t frameCount, double rampIn,
                                                  double rampOut);

private:
    void _pointPlayStructAtMelody();
    /** What waking takes from the melody: a copy of its own play parameters and its legacy time offset. */
    void _takeMelodySettingsOnWaking();
    /** Enters the notes in the melody after afterNote, joins its segments and play chain. False
     *  without melody or notes. */
    bool _enterMelody(TRMelody* melody, TRMelodyNote* afterNote);
    /** The source wave's separation points between two times by time or by onset time. */
    QFList* _curvePoints(double start, double end, bool byOnset);
    /** Unregisters the play structure's sound-file client from its file and lets it go. */
    void _giveBackSoundFileClient();
    /** The notes' times are numbers, start in order, and lie within the source wave. */
    bool _notesFitWave(QFList* notes);
    void _handPlayAlgorithmToPlayStruct();
    /** Puts the segment on the recompute list once. */
    void _enqueueRecompute();
    /** Turns off the checks of every note's handle before many handles move. */
    void _releaseHandleChecks();
    /** Checks every handle and marks the time tables stale over the moved notes. */
    void _finishHandleMoves(QFList* moved);
    void _allocateTimeTables();
    void _freeTimeTables();
    void _markTimeTables(QFList* notes);
    void _calcTimeTable(QFList* notes);
    void _calcInverseTimeTable(int32_t first, int32_t last);
    /** The inverse table's value at a non-negative fractional play frame; past the last frame
     *  it goes on with the last step. Table locked by the caller; needs a frame. */
    double _sourcePositionAtPlayFrame(const double* inverse, double position);
    /** A frame position truncated into 0 .. frame count; 0 for one that is not a number. */
    int32_t _frameAtPosition(double position) const;
    /** A table of the frame count + 1 units of the size, wholly dirty and zeroed. */
    static TRData* _makeFrameTable(int32_t entries, int32_t unitSize);
    /** Hands a table to the play structure; while it plays the old block is unlocked and the
     *  new one locked in its place. */
    void _handTableToPlayStruct(TRPlaySegTable table, QFData* data);
    /** Marks the range of the notes on the tables that exist, and queues the segment. */
    void _markTables(QFList* notes, std::initializer_list<TRData*> tables);
    /** The notes a getter covers: all when the table is wholly dirty, else those of its range. */
    QFList* _notesToCover(TRData* table);
    /** Every source curve the tables read, for the source wave that is not analysed. */
    void _calcPlainTables();
    void _calcRawNoteBlendTables(QFList* notes);
    void _calcTransitionTables(QFList* notes);
    void _calcFrequencyTables(QFList* notes);
    void _calcFormantTables(QFList* notes);
    void _calcAmplitudeTable(QFList* notes);
    void _calcStepFrequencyTable();
    void _calcPitchBendTable(QFList* notes);
    void _calcEnvelopeTable(QFList* notes);
    void _calcPitchMarkTable();
    /** The frame helper on a time that may be out of range: clamped to 0 .. frame count. */
    int32_t _frameOf(double sourceTime) { return getFrameIndexForSourceTime(sourceTime); }

    TRSourceWave* _sourceWave = nullptr;
    QFList* _notes = nullptr;
    TRMelody* _melody = nullptr; // not retained
    double _rampInTime = kDefaultRampTime;
    double _rampOutTime = kDefaultRampTime;
    TRPlayAlgorithmParams* _playAlgorithm = nullptr;
    TRPlaySegStruct* _playSegStruct = nullptr;
    double _duration = 0.0;
    double _timeOffsetToSourceWave = 0.0;
    int32_t _frameCount = 0;
    int32_t _firstFrame = 0;
    double _sourceFrameRate = 0.0;
    double _sourceFramePeriod = 0.0;
    double _frameRate = 0.0;
    double _playStartTime = 0.0;
    double _playEndTime = 0.0;
    double _playTimeScale = 1.0;
    TRBezierTimeModifier* _timeModifier = nullptr;
    bool _tablesAllocated = false;
    bool _playRangeValid = false;
    bool _timeModifierValid = false;
    TRData* _timeTable = nullptr;
    TRData* _inverseTimeTable = nullptr;
    TRData* _optionalTables[kOptionalTableCount] = {};
    TRData* _amplitudeTable = nullptr;
    TRData* _frequencyTable = nullptr;
    TRData* _pitchTable = nullptr;
    TRData* _formantTable = nullptr;
    TRData* _formantBaseTable = nullptr;
    TRData* _pitchMarkTable = nullptr;
    TRData* _pitchMarkFlags = nullptr;
    TRData* _rawNoteDeviationTable = nullptr;
    TRData* _rawNoteBlendTable = nullptr;
    TRData* _transitionTable = nullptr;
    TRData* _pitchResidualTable = nullptr;
    TRData* _stepFrequencyTable = nullptr; // kept until the segment goes
    bool _stepPlaying = false;
    TRTransformationFilter* _transformationFilter = nullptr;
    int32_t _detectionRevision = -1;
    bool _sourceWaveMissing = false;
    QFAudioTimeManager* _timeManager = nullptr;
    // Woke before its melody named it: the melody's settings are taken when it does.
    bool _awaitsMelodySettings = false;
    // What decoding keeps until the whole archive is read.
    QFList* _decodedNotes = nullptr; // not retained: the unarchiver holds it until the wake
    TRSourceWaveReference* _decodedReference = nullptr;
    int32_t _decodedVersion = 0;
    bool _decoded = false;
};
