#pragma once

#include "Common/Model/Notes/TRNote.h"

#include <cstdint>

class QFData;
class QFList;
class QFModelObjectChangeKind;
class TRBezierTimeHandle;
class TRRhythmNote;
class TRSourceWave;
class TRTimeTrack;

/**
 * A detected or edited note: a stretch of one analysed source wave with the values the
 * detection measured (energies, qualities, the detected pitch centre) and the values the user
 * edits (pitch offset and correction, amplitude, formant, transitions, mute, score position,
 * grouping). Its timing in the arrangement is the bezier segment of its own time handle, from
 * played time (x) to source time (y); a wave segment chains its notes' segments into one
 * curve, so a note's handle ends where the next note's begins.
 *
 * Every value that changes after detection changes through one private setter named after its
 * selector ("_setPitchOffset"), which records the old value for undo, stores the new one and
 * reports its change kind; undo replays the setters through invokeSelectorWithArguments. The
 * time edits move the handle's points through the bezier segment, which refuses a move after
 * which played or source time would stop increasing: such edits answer false.
 *
 * The analysis (TRMelodyNote_Analysis.cpp) reads the source wave's per-frame curves over the
 * frames from the note's start up to, not including, the frame of its end: with a wave segment
 * at the segment's frame rate from its first frame, else at the wave's. A curve that is
 * missing or shorter reads as no data for the frames it lacks. The pitch arithmetic
 * (TRMelodyNote_Pitch.cpp) keeps every pitch within 0 .. 13200 cents; the score positions
 * (TRMelodyNote_ScorePositions.cpp) need the note's time track and do nothing without one.
 *
 * Ownership: retains its wave segment, time handle (whose superobject it is) and waveform
 * overview; the melody (its superobject), the source wave and the rhythm note are back
 * references, not retained. A note belongs to at most one melody, segment and rhythm note.
 * Thread: the user-interface thread. Decoding refuses (coding error) a wave-segment or
 * time-handle place that holds another class and values that are not finite numbers.
 *
 *     TRMelodyNote* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 1.0, 1.02, 1.5);
 *     note->_setPitchOffset(100.0f);          // undoable, reports "pitchDidChangeKind"
 *     bool moved = note->moveTimeHandleStartBy(0.05);
 *     note->release();
 */
class TRMelodyNote : public TRNote {
public:
    /** Note types. The note editor's separation tools also store 7 and 8, neither silence nor noise. */
    static constexpr int32_t kSoundNote = 0;
    static constexpr int32_t kSilenceNote = 1;
    static constexpr int32_t kNoiseNote = 2;
    /** The display pitch centre of a note without one. */
    static constexpr float kUnsetDisplayPitch = -12000.0f;
    /** Start and end are kept at least this far apart by the moves (seconds). */
    static constexpr double kShortestNote = 0.03;

    // The change kinds of the setters, each made once.
    static QFModelObjectChangeKind* getDummyChangeKind();
    static QFModelObjectChangeKind* getPitchDidChangeKind();
    static QFModelObjectChangeKind* getOriginalPitchDidChangeKind();
    static QFModelObjectChangeKind* getAmpDidChangeKind();
    static QFModelObjectChangeKind* getFormantDidChangeKind();
    static QFModelObjectChangeKind* getPitchTransitionDidChangeKind();
    static QFModelObjectChangeKind* getNoteCurveAlignDidChangeKind();
    static QFModelObjectChangeKind* getWantsTransitionDidChangeKind();
    static QFModelObjectChangeKind* getMuteStateDidChangeKind();
    static QFModelObjectChangeKind* getNoteTimeDidChangeKind();

    QFClassDescription* getClassDescription() override;
    /** The representation list, then a time handle whose superobject the note becomes. */
    void initObject() override;
    void releaseObjects() override;
    /** A note with a copy of the time handle and every value, in no melody, segment or rhythm
     *  note; it belongs to the caller, as every copy does. */
    QFObject* copy() override;
    /** Class version 30; every older version reads with the defaults it lacked. The melody
     *  reference is read and not kept: the melody names itself when it wakes. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** Completes what older versions lacked and names itself the handle's superobject. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    /** The undo dispatcher: the private setters, and two direct stores that record nothing. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    bool hasSubobjects() override;
    /** The melody. */
    QFModelObject* getSuperobject() override;
    QFList* getSubobjects() override;
    /** The handle's "timeHandleDidChangeKind" becomes "noteTimeDidChangeKind". */
    void subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind) override;
    int32_t getItemKind() override;

    // The note interface.
    TRMelody* getMelody() override;
    TRWaveSegment* getWaveSegment() override;
    void initStartInSourceWave(double time) override;
    void setStartInSourceWave(double time) override;
    double getStartInSourceWave() override;
    /** The next note's start in the segment when there is one, else the stored end. */
    double getEndInSourceWave() override;
    double getDurationInSourceWave() override;
    double getTimeHandleSourceSpan() override;
    bool moveTimeHandleStartTo(double time) override;
    double getTimeHandleStart() override;
    double getTimeHandleEnd() override;
    double getTimeHandleLength() override;
    double getStartTime() override;
    double getEndTime() override;
    double getDuration() override;
    float getPitch() override;
    /** A silence of a tonal melody shows its neighbour's pitch; a note without tonal meaning
     *  its display centre, else the reference pitch rounded down to a semitone. */
    float getDisplayPitch() override;
    float getPitchCorrection() override;
    float getStepPitch(int32_t kindOfPitch, WBToneScale* toneScale) override;
    /** Kinds 2 and 4 search the used key steps, the others every step; kinds 3, 4 and -1 add
     *  the pitch correction. A tonal note's assign correction pulls a pitch near its centre
     *  onto the assigned step. */
    int32_t getStep(int32_t kindOfPitch, WBToneScale* toneScale) override;
    TRNote* getNextNoteInSegment() override;
    TRNote* getPreviousNoteInSegment() override;
    TRNote* getNextNote() override;
    TRNote* getPreviousNote() override;
    bool isMuted() override;
    bool isSilence() override;
    bool isSilenceOrNoise() override;
    /** Logged when below -0.00005, and answered all the same. */
    double getTimeAnchorInSourceWave() override;
    float getPeakLevel() override;

    // Links, set by the melody, segment, rhythm note and source wave that take the note.
    void setMelody(TRMelody* melody) { _melody = melody; }
    /** Retained. */
    void setWaveSegment(TRWaveSegment* waveSegment);
    void setSourceWave(TRSourceWave* sourceWave) { _sourceWave = sourceWave; }
    void setRhythmNote(TRRhythmNote* rhythmNote) { _rhythmNote = rhythmNote; }
    TRRhythmNote* getRhythmNote() const { return _rhythmNote; }
    /** Clears the source-wave link when it names the wave, which goes away. */
    void forgetSourceWave(TRSourceWave* sourceWave);
    /** The source wave, else the segment's; null without either. */
    TRSourceWave* getSourceWave();
    /** The melody's, else the source wave's, else the default tone scale. */
    WBToneScale* getToneScale();
    /** The melody's time track, or without melody the source wave's. */
    TRTimeTrack* getTimeTrack();
    TRBezierTimeHandle* getTimeHandle() const { return _timeHandle; }
    QFData* getWaveformOverview() const { return _waveformOverview; }
    /** Retained; the segment stores it. */
    void setWaveformOverview(QFData* overview);

    /** The ratios and limits by which the handle's control points follow its length; stored
     *  directly, as the detection sets them with the handle. */
    void setTimeHandleControls(float startRatio, float endRatio, float startLimit, float endLimit);

    // Neighbours, groups and indexes.
    double getTimeHandleEndTime();
    double getTimeHandleEndSourceTime();
    TRMelodyNote* getNextNonSilenceNote();
    TRMelodyNote* getPreviousNonSilenceNote();
    TRMelodyNote* getNextNonSilenceNoteInSegment();
    TRMelodyNote* getPreviousNonSilenceNoteInSegment();
    TRNote* getPreviousNoteIn(bool inSegment);
    TRMelodyNote* getNextNonSilenceNoteIn(bool inSegment);
    TRMelodyNote* getPreviousNonSilenceNoteIn(bool inSegment);
    double getTimeHandleAnchorOrStart(bool anchor);
    double getTimeHandleSourceSpanOrLength(bool sourceSpan);
    double getDistanceToNextNonSilenceNote(bool inSource);
    int32_t getScorePosition(bool orig);
    /** In the segment (the source wave without segment) or in the melody; -1 in none. */
    int32_t getIndexOfNote(bool inSegment);
    bool isInNoteGroup();
    /** A new autoreleased list: the group in melody order, or the note alone. */
    QFList* getNoteGroup();
    TRMelodyNote* getNoteGroupMainNote();
    /** Every value of the note but its links and saved time state, and a copy of its handle. */
    void copyValuesToNote(TRMelodyNote* note);

    // Note operations (TRMelodyNote_Editing.cpp, TRMelodyNote_TimeEdits.cpp).
    /** Fills a new note from detection without undo steps; answers the note. */
    TRMelodyNote* initWithDetectedValues(float pitch, double start, double earliestAnchor, double end);
    /** The edit values back to their defaults, stored directly; then the pitch difference to
     *  the assigned step through its setter. */
    void resetEditValues();
    /** Takes the note out of its representations, its rhythm note and its melody. */
    void detach();
    /** After the previous note, which must be in the segment (at the front without one); the
     *  segment's time warp is split at the note's start to give the note its handle segment. */
    void insertIntoWaveSegment(TRWaveSegment* waveSegment, TRMelodyNote* previous);
    void removeFromWaveSegment();
    /** Undoably out of its melody and its note group: a note that ended its group leaves the
     *  note before it as the group's end; the neighbours of a middle note stay grouped. */
    void removeFromMelody();
    /** Joins the notes' handle segments in the segment's time warp into this note's. */
    void takeTimeHandleFromNotes(QFList* notes);
    /** With moveHandle the handle's end moves by the change in both times; a refusal is logged. */
    void setEndInSourceWave(bool moveHandle, double end);
    void moveStartByPlayTime(double delta);
    bool moveStartInSourceWaveBy(double delta);
    bool moveEndInSourceWaveBy(double delta);
    void moveTimeAnchorBy(double delta);
    bool moveTimeHandleStartToTime(double time);
    bool moveTimeHandleStartBy(double delta);
    /** The whole move, else up to 20 steps of 5 %; answers the distance moved. */
    double moveTimeHandleStartByInSteps(double delta);
    bool moveTimeHandleEndTo(double time);
    bool moveTimeHandleEndBy(double delta);
    void limitTimeHandleArms(bool alsoPrevious);
    /** The handle's consistency verdict (TRBezierTimeHandle::isValid); with log a refusal is logged. */
    bool checkTimeHandle(bool log);
    /** The handle's scale follows the pitch shift and the wanted tempo compensation. */
    bool updateTimeHandleScale();
    /** Once, for notes of archives that did not snap their start. */
    void snapStartToZeroCrossing();
    /** Moves the start in the source to the nearest zero crossing of the source wave; a start
     *  that passes the time anchor takes the handle's start along. Without a wave the start stays. */
    void moveStartToZeroCrossing();
    void saveTimeState();
    /** Sets the saved values back through their setters; nothing without a saved state. */
    void restoreTimeState();
    bool durationDiffersFromSavedState();
    /** The start time moved by more than 0.00001 s since the saved state. */
    bool startDiffersFromSavedState();
    void scalePitchTransition(float steps);
    void shiftFormantByCents(float cents);
    void changeAmpTransitionBy(float seconds);
    void changeFormantTransitionBy(float seconds);

    // Pitch arithmetic (TRMelodyNote_Pitch.cpp). A null scale means the note's own.
    /** The melody's tonal meaning; without melody, that of a detected source wave's notes. */
    bool hasTonalMeaning();
    void updatePitchDiffToAssignedPitch(WBToneScale* toneScale);
    /** Whether the step nearest to the centre plus assign correction is a used key step of the
     *  source wave's scale (the default scale without one). */
    bool isAssignedStepInKey();
    void assignToneScaleStep(WBToneScale* toneScale, WBToneScale* previousToneScale, bool force, float threshold);
    void assignToStep(WBToneScale* toneScale, int32_t step, bool manually);
    /** 0 .. 1: 1 on the step, 0 from 50 cents away and for silence and noise. */
    float getStepFitQuality(WBToneScale* toneScale);
    /** Answers whether the pitch moved by more than half a cent. */
    bool shiftPitchBy(float cents, int32_t kindOfPitch, bool respectKey, WBToneScale* toneScale);
    void transposeBySteps(WBToneScale* toneScale, int32_t steps, int32_t kindOfPitch, bool respectKey);
    void setPitchTo(WBToneScale* toneScale, float cents, bool updateDiff);

    // Analysis values (TRMelodyNote_Analysis.cpp), each stored through its setter.
    /** The averages, the pitch centre, the time anchor and the pitch-transition wish. */
    void updateAnalysisValues();
    /** A note that covers no frame logs it and keeps finite values: its averages take their
     *  floors and its centre stays. */
    void findNoteAverages();
    /** Refines the centre by weighting frames near it, at most 22 passes; an unvoiced note
     *  takes its predecessor's centre, else the wave's mean pitch. */
    void findFinalPitchPosition();
    void findMaximumEnergyTime();
    /** Moves the handle's start to the strongest separation before the energy peak (weighted
     *  towards the start), else to the note's start. */
    void updateTimeAnchor();
    /** The melody is asked whether any note wants a transition only when askMelody is set. */
    void updateWantsPitchTransition(bool askMelody);
    /** Answers whether isSilence changed. */
    bool updateSilenceState();
    double getEnergyMedianTime();
    /** A source time, or -1.0 when the centre lies too near the anchor or the end. A negative
     *  radius searches around the middle of the note. */
    double findSeparationTime(double playTime, double radius);
    bool hasLevelDipAtStart();
    bool hasLevelDipAtEnd();
    bool formantDiffersFromNext();
    bool amplitudeDiffersFromNext();
    /** False without segment and wave, and when the play parameters leave formants alone. */
    bool isFormantEditable();

    // Score positions (TRMelodyNote_ScorePositions.cpp), quanta of 3072 per quarter note.
    /** The coarsest note value on which the orig position lies: 3072, 2048 or a power of two below. */
    int32_t getScoreGridQuanta();
    int32_t getDurationInQuanta(bool skipSilence);
    int32_t getGroupScorePosition(bool useGroup);
    int32_t getGroupScoreDurationQuanta(bool useGroup);
    void setOrigScorePosition(TRTimeTrack* timeTrack, int32_t quanta, bool alsoCurrent);
    void setCurrentScorePosition(int32_t quanta, bool resetQuantize);
    void setScorePosition(int32_t quanta, bool alsoCurrent, TRTimeTrack* timeTrack, bool orig);
    /** Refused unless the position stays strictly between the segment neighbours' orig ones;
     *  a placement the handle refuses puts the old position back. */
    bool moveOriginalScorePositionBy(int32_t delta, TRTimeTrack* timeTrack);
    /** Refused unless the position stays strictly between the melody neighbours' current ones;
     *  a refused placement restores the time state of the note and its segment neighbours. */
    bool moveCurrentScorePositionBy(int32_t delta);
    /** Moves the handle's start from its unquantized time towards the quantized one by the
     *  quantize ratio; the last note of a segment also takes a length for the tempo there. */
    bool placeAtScorePosition(int32_t quanta, double lengthFactor);
    bool placeWithOriginalTiming(int32_t quanta);
    double getQuantizedTime();
    double getQuantizedTimeWithMaster(TRMelody* master);
    bool resetTimeHandleToAnchor();

    // Private setters (TRMelodyNote_Setters.cpp).
    void _setNoteType(int32_t type);
    void _setStartInSourceWave(double start);
    void _setEndInSourceWave(double end);
    void _setNoteAssignedManually(bool manually);
    void _setMaximumEnergy(float energy);
    void _setMaximumEnergyTime(double time);
    void _setAverageEnergy(float energy);
    void _setAverageQuality(float quality);
    void _setAverageTonality(float tonality);
    void _setPitchHoldQuality(float quality);
    void _setPitchQuality(float quality);
    void _setAssignCorrection(float cents);
    void _setPitchDetectCorrection(float cents);
    void _setOrigPitchCenterWasEditedManually(bool manually);
    void _setBeatAssignmentWasEditedManually(bool manually);
    /** Also leaves the display pitch centre unset. */
    void _setOrigPitchCenter(float cents);
    void _setOrigDisplayPitchCenter(float cents);
    void _setPitchOffset(float cents);
    void _setPitchCorrection(float cents);
    void _setAmplitude(float amplitude);
    void _setFormant(float formant);
    void _setPitchTransition(float transition);
    void _setAmpTransition(float seconds);
    void _setFormantTransition(float seconds);
    void _setNoteCurveAlignRate(float rate);
    void _setNoteCurveWideAlignRate(float rate);
    void _setWantsPitchTransition(bool wants);
    /** Direct stores: no undo step, no change kind. */
    void _setBestPitchPosition(double position);
    void _setTransitionIntegralScale(float scale);
    void _setRhythmSeparationState(int32_t state);
    void _setIsMuted(bool muted);
    void _setOrigScorePositionQuanta(int32_t quanta);
    void _setOrigScoreQuantaSourceWaveAnchor(double anchor);
    void _setOrigQuantaPositionInBar(int32_t quanta);
    void _setOrigSignatureNum(int32_t numerator);
    void _setOrigSignatureDenom(int32_t denominator);
    void _setOrigTempo(double tempo);
    void _setCurrentScorePositionQuanta(int32_t quanta);
    void _setCurrentScoreQuantaSourceWaveAnchor(double anchor);
    void _setCurrentQuantaPositionInBar(int32_t quanta);
    void _setCurrentSignatureNum(int32_t numerator);
    void _setCurrentSignatureDenom(int32_t denominator);
    void _setCurrentTempo(double tempo);
    void _setQuantizeRatio(double ratio);
    void _setOffsetSetByQuantizeMaster(double offset);
    void _setUnquantizedDistToQuantizedPosInQuarters(double distance);
    void _setWantedTempoCompensation(double compensation);
    void _setIsGroupedWithNextNote(bool grouped);
    void _setIsNoteGroupMainNote(bool main);
    void _setCurrentPitchDiffToAssignedPitch(float cents);

    // The stored values.
    int32_t getNoteType() const { return _noteType; }
    float getTimeHandleStartControlLimit() const { return _timeHandleStartControlLimit; }
    float getTimeHandleEndControlLimit() const { return _timeHandleEndControlLimit; }
    float getTimeHandleStartControlRatio() const { return _timeHandleStartControlRatio; }
    float getTimeHandleEndControlRatio() const { return _timeHandleEndControlRatio; }
    bool isNoteAssignedManually() const { return _noteAssignedManually; }
    float getMaximumEnergy() const { return _maximumEnergy; }
    double getMaximumEnergyTime() const { return _maximumEnergyTime; }
    float getAverageEnergy() const { return _averageEnergy; }
    float getAverageQuality() const { return _averageQuality; }
    float getAverageTonality() const { return _averageTonality; }
    float getPitchHoldQuality() const { return _pitchHoldQuality; }
    float getPitchQuality() const { return _pitchQuality; }
    float getAssignCorrection() const { return _assignCorrection; }
    float getPitchDetectCorrection() const { return _pitchDetectCorrection; }
    bool isOrigPitchCenterWasEditedManually() const { return _origPitchCenterWasEditedManually; }
    bool isBeatAssignmentWasEditedManually() const { return _beatAssignmentWasEditedManually; }
    float getOrigPitchCenter() const { return _origPitchCenter; }
    float getPitchOffset() const { return _pitchOffset; }
    float getAmplitude() const { return _amplitude; }
    float getFormant() const { return _formant; }
    float getPitchTransition() const { return _pitchTransition; }
    float getAmpTransition() const { return _ampTransition; }
    float getFormantTransition() const { return _formantTransition; }
    float getNoteCurveAlignRate() const { return _noteCurveAlignRate; }
    float getNoteCurveWideAlignRate() const { return _noteCurveWideAlignRate; }
    bool wantsPitchTransition() const { return _wantsPitchTransition; }
    float getOrigDisplayPitchCenter() const { return _origDisplayPitchCenter; }
    double getBestPitchPosition() const { return _bestPitchPosition; }
    float getTransitionIntegralScale() const { return _transitionIntegralScale; }
    int32_t getRhythmSeparationState() const { return _rhythmSeparationState; }
    int32_t getOrigScorePositionQuanta() const { return _origScorePositionQuanta; }
    double getOrigScoreQuantaSourceWaveAnchor() const { return _origScoreQuantaSourceWaveAnchor; }
    int32_t getOrigQuantaPositionInBar() const { return _origQuantaPositionInBar; }
    int32_t getOrigSignatureNum() const { return _origSignatureNum; }
    int32_t getOrigSignatureDenom() const { return _origSignatureDenom; }
    double getOrigTempo() const { return _origTempo; }
    int32_t getCurrentScorePositionQuanta() const { return _currentScorePositionQuanta; }
    double getCurrentScoreQuantaSourceWaveAnchor() const { return _currentScoreQuantaSourceWaveAnchor; }
    int32_t getCurrentQuantaPositionInBar() const { return _currentQuantaPositionInBar; }
    int32_t getCurrentSignatureNum() const { return _currentSignatureNum; }
    int32_t getCurrentSignatureDenom() const { return _currentSignatureDenom; }
    double getCurrentTempo() const { return _currentTempo; }
    double getQuantizeRatio() const { return _quantizeRatio; }
    double getOffsetSetByQuantizeMaster() const { return _offsetSetByQuantizeMaster; }
    double getUnquantizedDistToQuantizedPosInQuarters() const { return _unquantizedDistToQuantizedPosInQuarters; }
    double getWantedTempoCompensation() const { return _wantedTempoCompensation; }
    bool isGroupedWithNextNote() const { return _isGroupedWithNextNote; }
    bool isNoteGroupMainNote() const { return _isNoteGroupMainNote; }
    float getCurrentPitchDiffToAssignedPitch() const { return _currentPitchDiffToAssignedPitch; }
    bool startNeedsZeroCrossingSnap() const { return _startNeedsZeroCrossingSnap; }
    bool hasSavedTimeState() const { return _hasSavedTimeState; }

private:
    /** The snapshot of the time state that quantize edits restore. */
    struct SavedTimeState {
        double start = 0.0;
        double end = 0.0;
        int32_t currentScorePositionQuanta = 0;
        double currentScoreQuantaSourceWaveAnchor = 0.0;
        int32_t currentQuantaPositionInBar = 0;
        int32_t currentSignatureNum = 0;
        int32_t currentSignatureDenom = 0;
        double currentTempo = 0.0;
        double quantizeRatio = 0.0;
        double offsetSetByQuantizeMaster = 0.0;
        double unquantizedDist = 0.0;
        double startTime = 0.0;
        double endTime = 0.0;
    };

    /** The common setter: records the old value under the selector, stores, reports. */
    template <class T>
    void _store(T& field, T value, const char* selector, const char* signature, QFModelObjectChangeKind* kind);
    /** The handle is replaced by the given one (retained), the old one let go. */
    void _replaceTimeHandle(TRBezierTimeHandle* handle);
    /** A note of the list, or null when the index lies outside it. */
    static TRMelodyNote* _noteInList(QFList* list, int32_t index);
    /** The list that holds the note's neighbours in its segment: the segment's, else the wave's. */
    QFList* _segmentList();
    /** The start snapped to the source wave's zero crossing, when the note has a source wave. */
    double _snapped(double time);
    void _moveHandleStartToSource(double sourceTime);
    /** The state that decides the pitch-transition wish. */
    bool _computeWantsPitchTransition(bool askMelody);
    /** The level-dip test around a time, with the neighbours before or after. */
    bool _hasLevelDipAround(double sourceTime, TRNote* neighbour, TRNote* neighbourInSegment);
    /** The first pitch of a sounding note in the segment, looking backwards first. */
    float _pitchOfNearestSoundingNoteInSegment();
    /** The duration of a last note: its handle length at the tempo where it starts, in whole quarters. */
    int32_t _lastNoteDurationQuanta();
    /** Position in bar, signature and tempo of the current position. */
    void _setCurrentBarValues(TRTimeTrack* timeTrack, int32_t quanta);

    TRMelody* _melody = nullptr; // not retained
    TRWaveSegment* _waveSegment = nullptr;
    TRBezierTimeHandle* _timeHandle = nullptr;
    int32_t _noteType = kSoundNote;
    double _startInSourceWave = 0.0;
    double _endInSourceWave = 0.0;
    float _timeHandleStartControlLimit = 0.28284f;
    float _timeHandleEndControlLimit = 0.14142f;
    float _timeHandleStartControlRatio = 0.3f;
    float _timeHandleEndControlRatio = 0.2f;
    bool _noteAssignedManually = false;
    float _maximumEnergy = 1.0f;
    double _maximumEnergyTime = 0.0;
    float _averageEnergy = 0.0f;
    float _averageQuality = 0.0f;
    float _averageTonality = 1.0f;
    float _pitchHoldQuality = 1.0f;
    float _pitchQuality = 0.0f;
    float _assignCorrection = 0.0f;
    float _pitchDetectCorrection = 0.0f;
    bool _origPitchCenterWasEditedManually = false;
    bool _beatAssignmentWasEditedManually = false;
    float _origPitchCenter = 4335.0f;
    float _pitchOffset = 0.0f;
    float _pitchCorrection = 0.0f;
    float _amplitude = 1.0f;
    float _formant = 1.0f;
    float _pitchTransition = 1.0f;
    float _ampTransition = 0.05f;
    float _formantTransition = 0.05f;
    float _noteCurveAlignRate = 1.0f;
    float _noteCurveWideAlignRate = 0.0f;
    bool _wantsPitchTransition = true;
    float _origDisplayPitchCenter = kUnsetDisplayPitch;
    double _bestPitchPosition = 0.0;
    float _transitionIntegralScale = 0.0f;
    int32_t _rhythmSeparationState = 0;
    bool _isMuted = false;
    int32_t _origScorePositionQuanta = 0;
    double _origScoreQuantaSourceWaveAnchor = 0.0;
    int32_t _origQuantaPositionInBar = 0;
    int32_t _origSignatureNum = 4;
    int32_t _origSignatureDenom = 4;
    double _origTempo = 60.0;
    int32_t _currentScorePositionQuanta = 0;
    double _currentScoreQuantaSourceWaveAnchor = 0.0;
    int32_t _currentQuantaPositionInBar = 0;
    int32_t _currentSignatureNum = 4;
    int32_t _currentSignatureDenom = 4;
    double _currentTempo = 60.0;
    double _quantizeRatio = 0.0;
    double _offsetSetByQuantizeMaster = 0.0;
    double _unquantizedDistToQuantizedPosInQuarters = 0.0;
    double _wantedTempoCompensation = 1.0;
    bool _isGroupedWithNextNote = false;
    bool _isNoteGroupMainNote = false;
    float _currentPitchDiffToAssignedPitch = 0.0f;
    QFData* _waveformOverview = nullptr;
    TRSourceWave* _sourceWave = nullptr;  // not retained
    TRRhythmNote* _rhythmNote = nullptr; // not retained
    SavedTimeState _savedTimeState;
    bool _hasSavedTimeState = false;
    bool _startNeedsZeroCrossingSnap = false;
    /** The version the note was decoded from, for awakeAfterUnarchiving; the current one otherwise. */
    int32_t _decodedVersion = 30;
};
