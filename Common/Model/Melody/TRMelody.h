#pragma once

#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "Common/UserInterface/MelodyViews/WBDisplayedItem.h"

#include <atomic>
#include <cstdint>

class QFAudioMixerTrack;
class QFAudioTimeStamp;
class QFFilePath;
class QFList;
class QFNotification;
class QFTimer;
class TRData;
class TRDetectSoundfileParameters;
class TRPlayAlgorithmParams;
class TRSourceWave;
class TRTransformationFilter;
class TRWaveSegment;
class QFModelObjectChangeKind;
class QFString;
class TRMelodyNote;
class TRRhythmNote;
class TRNote;
class TRTimeTrack;
class TRTrack;
class WBToneScale;

/**
 * The note list of one track: the melody notes in time order, the rhythm notes that group them,
 * the wave segments that hold the notes, and the melody-wide settings (name, pitch and formant
 * ratio, tempo adaption, tonal meaning, MIDI output).
 *
 * Every undoable change goes through a private setter that records its inverse, stores the value
 * and reports a change kind; undo replays the setters through invokeSelectorWithArguments (one
 * table). Edits end in markNotesChanged, which tells the wave segments what to rebuild (numbered
 * kinds 0 to 13) and the reps what to redraw, and in invalidate, which queues the melody (and
 * for some kinds its segments) for the idle step's deferred recomputation.
 *
 * Archive, class version 23; every older version reads, a newer one is refused. Decoded notes
 * and segments keep no reference to the melody from the archive: the melody names itself on
 * waking.
 *
 * Ownership: retains its notes, rhythm notes, wave segments, name, MIDI identifiers and
 * instrument track, legacy play parameters and result lists; the notes and segments name it
 * without retaining it, and releaseObjects clears those links first. The track, its
 * superobject, is not retained. Thread: the user-interface thread. Raises
 * "QFAssertionException" for a null note, an index outside a list, a note not in it and a
 * change kind outside 0 to 13.
 *
 *     TRMelody* melody = QFNew<TRMelody>();
 *     melody->_addMelodyNote(note);      // undo removes it again
 *     melody->markNotesChanged(changed, 5, kTellSegments | kUpdateDisplay);
 *     melody->release();
 */
class TRMelody : public WBDisplayedItem {
public:
    static constexpr int32_t kArchiveVersion = 23;
    static constexpr int32_t kLastChangeKind = 13;
    /** Options of markNotesChanged. */
    static constexpr int32_t kTellSegments = 1;
    static constexpr int32_t kUpdateDisplay = 2;

    static QFModelObjectChangeKind* getNoteListDidChangeKind();
    static QFModelObjectChangeKind* getWaveSegmentListDidChangeKind();
    /** "xxxxDidChangeKind": rhythm notes, name, tempo adaption, tonal meaning, ratios, offsets. */
    static QFModelObjectChangeKind* getChangeKind();
    static QFModelObjectChangeKind* getMidiOutDidChangeKind();
    /** The melodies waiting for the idle step; does not retain them, holds each once. */
    static QFList* getChangedMelodies();
    /** The idle step's deferred work: the segments to recompute, then the changed melodies,
     *  each list from its last element. Every element leaves its list before it is worked on,
     *  inside a guard, so a failing one cannot keep the step from ending. */
    static void processPendingRecomputations();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    void handleNotification(QFNotification* notification) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    bool hasSubobjects() override;
    /** The track; null while the melody is in none. */
    QFModelObject* getSuperobject() override;
    /** The melody notes. */
    QFList* getSubobjects() override;
    /** Sets the list-changed-during-undo flag for the two list kinds, then tells the base. */
    void notifyAboutChange(QFModelObjectChangeKind* kind) override;
    void subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind) override;
    int32_t getItemKind() override;

    // Private setters: each records its inverse, stores the value and reports its kind.
    void _addMelodyNote(TRMelodyNote* note);
    void _insertMelodyNoteAtIndex(TRMelodyNote* note, int32_t index);
    void _removeMelodyNote(TRMelodyNote* note);
    void _setMelodyNotes(QFList* notes);
    void _addRhythmNote(TRRhythmNote* rhythmNote);
    void _insertRhythmNoteAtIndex(TRRhythmNote* rhythmNote, int32_t index);
    void _removeRhythmNote(TRRhythmNote* rhythmNote);
    void _setRhythmNotes(QFList* rhythmNotes);
    void _insertWaveSegmentToAllWaveSegmentsAtIndex(TRWaveSegment* segment, int32_t index);
    void _removeWaveSegmentFromAllWaveSegments(TRWaveSegment* segment);
    void _setAllWaveSegments(QFList* segments);
    void _setMelodyName(QFString* name);
    void _setMelodyNameIsInital(bool initial);
    void _setPlayTempoAdaption(double adaption);
    /** Reports no change kind. */
    void _setTookDetectedNotes(bool took);
    /** Every note's score representations are marked changed (last note first), then all
     *  notes are marked changed with kind 5. */
    void _setNotesHaveTonalMeaning(bool tonal);
    /** The next three are recorded once per undo frame, so a drag makes one step. */
    void _setPitchRatio(float ratio);
    void _setFormantRatio(float ratio);
    void _setTakesGlobalOffsets(bool takes);
    void _setShouldSendMidi(bool send);
    void _setMidiSendChannel(int32_t channel);
    void _setMidiSendPortIdentifier(QFString* identifier);
    void _setMidiSendReWireIdentifier(QFString* identifier);
    void _setMidiSendInstrumentTrack(QFAudioMixerTrack* track);
    void _setVelocityMapLowLimit(float value);
    void _setVelocityMapHighLimit(float value);
    void _setVelocityMapPower(float value);
    void _setShouldUsePitchBend(bool use);
    void _setPitchBendMode(int32_t mode);
    /** Queues the segments with a pitch-bend table (invalidate 6). */
    void _setPitchBendRange(int32_t range);
    void _setShouldUseEnvelope(bool use);
    void _setEnvelopeCtrlNum(int32_t number);
    /** The three envelope-map setters mark the segments' envelope tables dirty. */
    void _setEnvelopeMapLowLimit(float value);
    void _setEnvelopeMapHighLimit(float value);
    void _setEnvelopeMapPower(float value);
    /** Queues the segments with an envelope table (invalidate 10). */
    void _setStartEnvelopeFactor(float value);

    // Guarded public setters.
    /** Only when every source wave of the melody is detected. */
    void setShouldSendMidi(bool send);
    /** These three do nothing when old and new value are both null or equal. */
    void setMidiSendPortIdentifier(QFString* identifier);
    void setMidiSendReWireIdentifier(QFString* identifier);
    void setMidiSendInstrumentTrack(QFAudioMixerTrack* track);
    /** Undoable; the name is no longer initial. */
    void setMelodyName(QFString* name);
    /** The name the track gives a new melody, marked as initial. */
    void setInitialMelodyName(QFString* name);

    // Change propagation.
    /** Kind 0 to 13; options kTellSegments, kUpdateDisplay. Null or empty notes change nothing. */
    void markNotesChanged(QFList* notes, int32_t kind, int32_t options);
    /** Clears the up-to-date flag and queues the melody; kinds 6, 9 and 10 also mark the
     *  segments' pitch-bend or envelope tables dirty and queue the segments. */
    void invalidate(int32_t kind);
    /** The melody's part of the idle work: it leaves the list of changed melodies. */
    void processChangedMelody();
    void beginCollectingChanges();
    void endCollectingChanges();
    void replayCollectedChanges(QFList* notes, QFList* kinds);
    /** Every melody note from the earliest to the latest of the notes; autoreleased. */
    QFList* getAllNotesEnclosedByNotes(QFList* notes);
    /** The distinct segments of the notes in note order; autoreleased. */
    QFList* getWaveSegmentsOfNotes();
    /** The distinct segments of the given notes in the order they first appear; a note without
     *  segment adds null once. Autoreleased, not retaining. */
    QFList* getWaveSegmentsOfNotes(QFList* notes);
    /** True when every segment has a detected source wave (and there is at least one note). */
    bool areAllSourceWavesDetected();

    QFList* getMelodyNotes() const { return _melodyNotes; }
    /** Null until rhythm notes exist. */
    QFList* getRhythmNotes() const { return _rhythmNotes; }
    QFList* getAllWaveSegments() const { return _allWaveSegments; }
    QFString* getMelodyName() const { return _melodyName; }
    bool isMelodyNameInitial() const { return _melodyNameIsInitial; }
    float getPitchRatio() const { return _pitchRatio; }
    float getFormantRatio() const { return _formantRatio; }
    bool takesGlobalOffsets() const { return _takesGlobalOffsets; }
    double getPlayTempoAdaption() const { return _playTempoAdaption; }
    /** Set only by archives older than version 13. */
    TRPlayAlgorithmParams* getLegacyPlayParameters() const { return _legacyPlayParameters; }
    double getLegacyStart() const { return _legacyStart; }
    QFObject* getExtraArchivedObject() const { return _extraArchivedObject; }
    bool shouldSendMidi() const { return _shouldSendMidi; }
    int32_t getMidiSendChannel() const { return _midiSendChannel; }
    QFString* getMidiSendPortIdentifier() const { return _midiSendPortIdentifier; }
    QFString* getMidiSendReWireIdentifier() const { return _midiSendReWireIdentifier; }
    QFAudioMixerTrack* getMidiSendInstrumentTrack() const { return _midiSendInstrumentTrack; }
    float getVelocityMapLowLimit() const { return _velocityMapLowLimit; }
    float getVelocityMapHighLimit() const { return _velocityMapHighLimit; }
    float getVelocityMapPower() const { return _velocityMapPower; }
    bool shouldUsePitchBend() const { return _shouldUsePitchBend; }
    int32_t getPitchBendMode() const { return _pitchBendMode; }
    int32_t getPitchBendRange() const { return _pitchBendRange; }
    bool shouldUseEnvelope() const { return _shouldUseEnvelope; }
    int32_t getEnvelopeCtrlNum() const { return _envelopeCtrlNum; }
    float getEnvelopeMapLowLimit() const { return _envelopeMapLowLimit; }
    float getEnvelopeMapHighLimit() const { return _envelopeMapHighLimit; }
    float getEnvelopeMapPower() const { return _envelopeMapPower; }
    float getStartEnvelopeFactor() const { return _startEnvelopeFactor; }
    bool tookDetectedNotes() const { return _tookDetectedNotes; }
    bool isPitchRangeValid() const { return _pitchRangeValid; }
    bool isMidiSendListUpToDate() const { return _midiSendListUpToDate; }
    bool didListChangeDuringUndo() const { return _listChangedDuringUndo; }
    bool areDisplayUpdatesSuspended() const { return _displayUpdatesSuspended; }
    void setDisplayUpdatesSuspended(bool suspended) { _displayUpdatesSuspended = suspended; }
    float getCurrentMidiFrequency() const { return _currentMidiFrequency; }
    void setCurrentMidiFrequency(float hertz) { _currentMidiFrequency = hertz; }
    float getCommonDisplayPitch() const { return _commonDisplayPitch; }
    /** The notes carry musical pitches; without, they are shown at one pitch. */
    bool notesHaveTonalMeaning() const { return _notesHaveTonalMeaning; }
    /** Hz; the display pitch of notes without tonal meaning derives from it. Taken from the
     *  first note's source wave when notes are taken. */
    float getReferenceFrequency() const { return _referenceFrequency; }
    /** Where the play structures of the melody's segments read the live values. */
    const std::atomic<float>* getPitchRatioLocation() const { return &_pitchRatio; }
    const std::atomic<float>* getFormantRatioLocation() const { return &_formantRatio; }
    const std::atomic<float>* getReferenceFrequencyLocation() const { return &_referenceFrequency; }
    const std::atomic<bool>* getTakesGlobalOffsetsLocation() const { return &_takesGlobalOffsets; }
    void setReferenceFrequency(float hertz) { _referenceFrequency = hertz; }
    /** The track that holds the melody (not retained); null while in none. */
    TRTrack* getTrack() const { return _track; }
    /** The track names itself as it takes the melody, or null as it lets go; no undo. */
    void nameTrack(TRTrack* track) { _track = track; }
    /** The melody has just been given a track: its segments join the track's play chain, the
     *  arrangement takes the first source wave's tempo map when it has none detected, and the
     *  tonal meaning, tone scale and reference frequency follow the first source wave. */
    void attachToArrangement();
    /** The distinct source waves of the wave segments, in segment order; autoreleased. */
    QFList* getSourceWaves();
    /** The time state of the note before the first note of the list and of every listed note,
     *  last first. */
    void saveNoteTimeStates(QFList* notes);
    void saveAllNoteTimeStates();
    /** Restores what saveNoteTimeStates saved and marks those notes changed (kind 12). */
    void restoreNoteTimeStates(QFList* notes);

    // Tempo compensation: how the arrangement's play tempo reaches the notes' time handles.
    /** How far the first notes' compensation is from what the play tempo wants; 0.0 without
     *  track, arrangement or notes. */
    double getTempoCompensationDeviation();
    /** Every note of a segment that stretches time wants the compensation
     *  1 / max(c, 0.0001) with c = max(play tempo, 0.0001) ^ adaption; other notes 1.0. */
    void applyTempoCompensation();
    void applyTempoCompensationAndRetime();
    /** Nothing for a deviation of 0.05 or less; else the compensation at once and the pending
     *  flag for the full re-timing later. */
    void adaptToPlayTempo();
    bool isTempoAdaptionPending() const { return _tempoAdaptionPending; }
    void setTempoAdaptionPending(bool pending) { _tempoAdaptionPending = pending; }

    /** The time track of the arrangement of the melody's track; null without one. */
    virtual TRTimeTrack* getTimeTrack();
    /** The tone scale of the arrangement of the melody's track; the default tone scale without one. */
    WBToneScale* getToneScale();

    // Queries; times in arrangement seconds.
    /** Null without notes. */
    TRMelodyNote* getFirstNote();
    /** 0.0 without notes. */
    double getNotesStartTime();
    double getNotesEndTime();
    void getNotesTimeRange(double* end, double* start);
    /** Either end moved by more than 0.0001 s. */
    bool hasNotesTimeRangeChanged(double oldStart, double oldEnd);
    /** "TRMelodyTimeRangeDidChangeNotification", sent by the melody. */
    static QFString* getTimeRangeDidChangeNotification();
    /** Posts the time-range notification when idle: edits that move the notes' range in a burst
     *  make the observers look once. */
    void postTimeRangeDidChange();
    /** The first note, silence and noise skipped, whose current score range (its position and
     *  its duration in quanta, silence skipped) holds the position; null when none does. */
    TRMelodyNote* getNoteAtScorePosition(int32_t quanta);
    /** From fromNote (the first note when null or not in the melody), silence skipped: the
     *  first note ending after the time; null at the first note that starts after it. */
    TRMelodyNote* getNoteAtTime(double time, TRMelodyNote* fromNote);
    /** The first local minimum of the distance to the time-handle ends; null before the middle
     *  of the first note's time handle. */
    TRMelodyNote* getNoteWithTimeHandleEndNearest(double time);
    /** Silence included, searched from the last note. */
    TRMelodyNote* getNoteContainingTime(double time);
    double snapTimeToNoteBoundary(double time);
    TRMelodyNote* getNoteStartingInFraction(double time, double fraction, QFList* excluded);
    bool hasNoteOverlappingRange(QFList* excluded, double from, double to, double fraction);
    TRMelodyNote* getFirstNoteStartingAtOrAfter(double time);
    TRMelodyNote* getLastNoteWithFractionBefore(double time, double fraction);
    TRMelodyNote* getFirstNoteEndingAfter(double time);
    TRMelodyNote* getLastNoteStartingBefore(double time);
    /** Autoreleased; see the rule for notes the range only partly covers in the source. */
    QFList* getNotesInTimeRange(double from, double to, double fraction);
    /** The silence notes meeting the range, last first; autoreleased. */
    QFList* getSilenceNotesInRange(double from, double to);
    /** Brings the pitch range, level and middle octave up to date; true when the range changed. */
    bool updatePitchRange();
    int32_t getHighestPitch() const { return _highestPitch; }
    int32_t getLowestPitch() const { return _lowestPitch; }
    TRNote* getHighestPitchNote() const { return _highestPitchNote; }
    TRNote* getLowestPitchNote() const { return _lowestPitchNote; }
    /** Twice the median maximum energy of the sounding notes, at least 0.01; 1.0 without them. */
    float getReferenceLevel() const { return _referenceLevel; }
    int32_t getMiddleOctave() const { return _middleOctave; }
    /** Weighted by time-handle length; 0.0 when those sum below 0.0001. */
    double getAveragePitch();
    double getMedianTimeOffsetOfFirstSegment();
    /** False without notes. */
    bool playsWholeSourceWaveUnscaled();

    // Answers of the note analysis and of quantizing.
    /** Whether a sounding note with a next note in its segment that is not silence or noise
     *  wants a pitch transition; the analysis keeps the wish off in a melody without one. */
    bool hasNotesWantingPitchTransition();
    /** Asked of a quantize master: how far, in quarters, it plays off the grid at the position,
     *  interpolated between the time-handle offsets of its note there and the next sounding
     *  note, fading to 0 over one whole note where it has a gap; 0 without a note there or
     *  without a time track. */
    double getQuantizeMasterOffset(int32_t quanta);


    // Notes from detection (TRMelody_Detection.cpp).
    /** The recording time within the hour: a time above 3600 s is reduced by whole hours down
     *  to at most 3600 (3600 itself stays); a time that is not finite counts as 0. */
    static double getRecordingTimeWithinHour(double seconds);
    /** Fills the melody with a new wave segment of the sound file's detected notes between the
     *  two stamps (the whole file without both), placed at the first note's anchor shifted by
     *  the recording offset. Answers the melody, or null (melody untouched) when the file has no
     *  source wave or no detected note falls into the section. */
    static TRMelody* takeDetectedNotesOfSoundFile(QFAudioTimeStamp* startStamp, QFAudioTimeStamp* recordingStamp, TRMelody* melody,
                                                  QFString* poolKey, QFFilePath* soundFile, TRDetectSoundfileParameters* parameters,
                                                  QFAudioTimeStamp* endStamp);
    /** Replaces every note by those of a fresh detection of the sound file, keeping the
     *  melody's place in time. The old segments go only once the new one holds notes: when the
     *  detection yields nothing the melody keeps its notes and the answer is false. */
    bool replaceNotesWithDetectedNotes(QFFilePath* soundFile, QFString* poolKey);
    /** insertNotesOfWaveSegment, finishTakingNotes, then the flags follow the segment's wave. */
    void takeNotesOfWaveSegment(TRWaveSegment* segment);
    /** Notes without segment leave; the segment's notes enter after the last note starting
     *  before the first of them, each undoably. */
    void insertNotesOfWaveSegment(TRWaveSegment* segment);
    /** Resolves segment overlaps, finds the score positions and refreshes the reps. */
    void finishTakingNotes();
    /** Every note's detected score position lies, on the melody's time track, within 0.0001 s
     *  of its stored anchor; false without time track. Null checks the melody's notes. */
    bool areScorePositionsConsistent(QFList* notes);
    /** Every time-handle start is shifted from source time by the first segment's shift, within
     *  0.0001 s; true without notes. */
    bool hasUnshiftedNoteTiming();
    bool canResetSourceWaveToMelodyState();
    /** The melody's bar grid, shifted like the notes, meets the source wave's at every quarter
     *  note from the first note's start to the last note's end, within 0.0001 s. */
    bool hasSourceBarGrid();
    /** When the timing can be written back: the source wave's definition takes the melody's
     *  notes, scale, tonal flag and bar grid (shifted to source time), the notes' detected
     *  score positions following their current ones. Answers whether the definition was written. */
    bool resetSourceWaveToMelodyState();

    // Segment, source-wave and selection queries (TRMelody_Selection.cpp). The selection is the
    // items of the selected child reps of the melody's current rep.
    /** The distinct source waves of the notes: a note's own wave, else its segment's. */
    QFList* getSourceWavesOfNotes(QFList* notes);
    /** The segment of the first note; null without notes. */
    TRWaveSegment* getFirstWaveSegment();
    /** For each distinct segment of the notes (the selected notes for null), all its notes. */
    QFList* getNotesOfWaveSegments(QFList* notes);
    /** The selected notes in melody order, without duplicates; the melody's reused list. */
    QFList* getSelectedMelodyNotes();
    /** Leading silence or noise that has a previous note in its segment is dropped; with the
     *  flag the silence or noise notes that follow the last are appended. Reused list. */
    QFList* getSelectedNotes(bool withFollowingSilence);
    /** Leading silence or noise removed while more than one note is left. Reused list. */
    QFList* getSelectedNotesWithoutLeadingSilence();
    /** The first of getSelectedNotes(false), else the first note; null without notes. */
    TRMelodyNote* getFirstSelectedNote();
    /** Every note from the first to the last selected; without keepSilence, silence or noise
     *  at both ends is removed. The melody's reused list. */
    QFList* _getMelodyNotesInSelectionRange(bool keepSilence);
    /** Start time of the first and end time of the last selected note; 0 and 0 without a
     *  selection or for a selected item not in the melody. */
    void getTimeRangeOfSelection(double* start, double* end);
    /** Sounding notes whose score range meets [from, to). Autoreleased. */
    QFList* getNotesOverlappingQuanta(int32_t from, int32_t to);
    /** Sounding notes starting in [from, to) on the score. Autoreleased. */
    QFList* getNotesStartingInQuanta(int32_t from, int32_t to);
    /** Every note meeting (start, end); a silence note at either end of the hits is dropped,
     *  one each. Autoreleased. */
    QFList* getNotesInTimeRange(double start, double end);
    /** Notes of which more than the share at each end lies inside; silence or noise at either
     *  end of the hits dropped, one each. Autoreleased. */
    QFList* getNotesMostlyInTimeRange(double start, double end, double share);
    QFList* getUnselectedNotes();
    /** Null unless exactly one note is selected. */
    QFList* getNotesOnSelectedStep();
    /** Null without a selection; steps compared modulo 12 whatever the scale. */
    QFList* getNotesOnSelectedPitchClass();
    /** Null without a selection. */
    QFList* getNotesAtSelectedBarPositions();

    // Removal, insertion, overlaps and re-timing (TRMelody_Removal.cpp, TRMelody_Insertion.cpp).
    /** Takes the notes out with the silence or noise of their segment around each run; the
     *  list is emptied. */
    void removeNotes(QFList* notes);
    void removeAllNotes();
    /** The selection without silence or noise at its ends leaves the melody; silence or
     *  noise alone is never deleted. */
    void deleteSelectedNotes();
    /** Inserts the notes of a sound file at `time`; the inserted notes (autoreleased), or null. */
    QFList* insertNotesOfSoundFile(QFFilePath* soundFile, bool useArrangementTempoForDetection, bool placeByScore, bool wholeSource,
                                   int32_t scoreGrid, bool takeTempoMapFromSource, double time, double sourceLength,
                                   double sourceStart);
    QFList* insertNotesOfDroppedSoundFile(QFFilePath* soundFile, bool placeByScore, bool wholeSource, int32_t scoreGrid, double time,
                                          double sourceLength, double sourceStart);
    /** Segments ordered by start (stable), each pair: notes of the first starting after the
     *  second's start less 30 percent of their duration leave, the last note left ends at
     *  the second's start. Answers the shortened notes (autoreleased). */
    QFList* resolveSegmentOverlaps();
    /** Null gives all notes; an empty list none. Autoreleased. */
    QFList* getNotesInRangeOfBarDefinitions(QFList* definitions);
    /** The notes in range are placed at their current score positions; false when a handle
     *  came out inconsistent. */
    bool adaptNotesToTempoChange(QFList* definitions);
    void resetNotesToTheirScorePositions();
    /** Free score positions (grid 0 free, else that grid) of the notes (all for null) on the
     *  melody's time track; nothing without notes or time track. */
    void findScorePositionsOfNotes(QFList* notes, int32_t grid);
    /** The same on the first source wave's time track when the melody has none, as detected
     *  positions; null or empty notes mean all. */
    void findScorePositionsOfNotesWithFallback(QFList* notes, int32_t grid);
    /** After separations and merges: the detected positions on the source wave's own time
     *  track, then the current ones on the melody's; a definition melody's notes are the
     *  wave's own and take the melody's time track directly. */
    void updateScorePositionsOfNotes(QFList* notes, int32_t grid);
    /** The melody is shown in the definition editor: its notes are its source wave's own. */
    bool isDefinitionMelody() const { return _isDefinitionMelody; }
    void setDefinitionMelody(bool definition) { _isDefinitionMelody = definition; }
    void setTransformationFilterOfAllSegments(TRTransformationFilter* filter);
    void takeDetectionParametersOfFirstSource();
    void noteSelectionDidChange(QFList* notes);
    void invalidateAllRepsOfNotes(QFList* notes);
    void invalidateScoreRepsOfNotes();
    /** The ratio (or its inverse above 1) is below 0.9999. */
    bool hasPitchRatio();
    bool hasFormantRatio();
    void setCurrentMidiFrequencyForKey(int32_t key);

    // Time edits (TRMelody_TimeEdits.cpp, TRMelody_TimeShapes.cpp, TRMelody_Quantize.cpp). Each
    // edit that moves curve points saves the time states of the notes it may touch first and
    // restores all of them when any move is refused or a step raises, so a refused edit leaves
    // no trace. A run is a stretch of listed notes that follow each other in the melody.
    /** Every note's start point by dt, and the end of a note that ends its segment; later
     *  moves go last note first, end before start. The answers are not used. */
    void moveNotesBy(QFList* notes, double dt);
    /** Moves the runs of the notes by dt seconds with their neighbours giving way; false when
     *  a move was refused (and everything is back). */
    bool moveNotesInTime(QFList* notes, int32_t grid, double dt);
    bool moveSelectedNotesInTime(int32_t grid, double dt);
    /** The musical twin: each run moves by the time of `quanta` at its edge. */
    bool moveNotesByQuanta(QFList* notes, int32_t quanta, int32_t grid);
    bool moveSelectedNotesByQuanta(int32_t quanta, int32_t grid);
    /** Moves one edge of each run by dt and spreads the move over the run; the other edge stays. */
    bool stretchNotesInTime(QFList* notes, bool atStart, int32_t grid, double dt);
    /** Drags the pivot by dt and the listed notes on both sides of it by a share that falls to
     *  0 at the far ends, bent by 2^curve. False (nothing moved) unless every listed note is in
     *  the melody and the pivot lies after the first of them and not after the last. */
    bool moveNoteWithRubberBand(QFList* notes, TRMelodyNote* pivot, double curve, int32_t grid, double dt);
    /** Every segment, last first, shifts its notes by dt. */
    void moveMelodyInTime(int32_t grid, double dt);
    /** While the transport plays the segments follow at once; the time-handle reps always. */
    void refreshNotesWhileEditing(QFList* notes);
    void refreshSelectedNotes();
    void changeTimeHandleShapeOfSelectedNotes(bool atStart, double lengthFactor, double angleDelta);
    /** The next note's handle end when the note has a next note in its segment, else its own end point. */
    void changeDecayShapeOfNote(TRMelodyNote* note, double lengthFactor, double angleDelta);
    /** The attack angle moves by amount x pi/4. */
    void changeAttackAngleOfNotes(QFList* notes, double amount);
    /** Two draws of the shared generator per note (sign, then size): an angle change of half
     *  the amount to the amount, turned round where it would leave 0.8 of neutral. Nothing
     *  for a definition melody. */
    void randomizeAttackAngleOfNotes(QFList* notes, double amount);
    /** Start points moved by half the amount to the amount, random sign, same two draws. */
    void randomizeTimeOfNotes(QFList* notes, double amount);
    void resetAttackAngleOfSelectedNotes();
    /** The selection runs at one even speed over its played span; answers 0. */
    int32_t resetTimeCurvesKeepingLength(int32_t grid);
    /** The selection at original speed from its first start; answers 4 (nothing changed) when
     *  the next note would lose too much room, else 0. */
    int32_t resetTimeCurvesToOriginal(int32_t grid);
    /** Places the notes between their unquantized and quantized times by the ratio (0..1),
     *  copying the master's feel when there is one. False when a handle came out invalid: then
     *  every note is back where it was. */
    bool quantizeNotes(QFList* notes, TRMelody* master, double ratio);
    /** Each selected note's ratio moves by percent / 100; this melody as master counts as none. */
    bool changeQuantizeRatioOfSelectedNotes(TRMelody* master, double percent);
    /** Quantizes fully and makes the quantized timing the notes' own. */
    void applyQuantizeToSelectedNotes(TRMelody* master);
    /** Positions on a grid of 12288 / divisionsPerWhole quanta (kept for 0; a negative division
     *  changes nothing), quantized by the ratio and made the notes' own. */
    void quantizeNotesToGrid(QFList* notes, double ratio, int32_t divisionsPerWhole);
    void shiftScorePositions(int32_t quanta);
    void placeNotesAtShiftedScorePositions(QFList* notes, int32_t quanta);
    /** 1 is one bar earlier, -1 one bar later, other values quanta. */
    void shiftMelodyByQuanta(int32_t quanta);
    /** Beat moves that carry neighbouring silence or noise notes along in proportion. */
    void moveOriginalScorePositionOfNote(TRMelodyNote* note, int32_t delta, TRTimeTrack* timeTrack);
    void moveCurrentScorePositionOfNote(TRMelodyNote* note, int32_t delta);
    void correctNoteBeat(TRMelodyNote* note, double timeDelta);
    /** Only for a melody with notes in exactly one wave segment. */
    void alignScorePositionsToTimeTrack();
    /** "TRStretchByTwoAction", "TRReduceByTwoAction", "TRStretchByThreeAction" or
     *  "TRReduceByThreeAction": score positions scaled about the first note's. False when a
     *  handle came out invalid or a position left the range of quanta (nothing changed then). */
    bool stretchOrReduceTime(QFString* actionName);
    /** Notes whose previous note does not lie before them on the score find their positions
     *  again with their two predecessors. */
    void reorderScorePositions(int32_t grid);

    // Note separation, merging, boundaries and groups (TRMelody_Separation.cpp,
    // TRMelody_PitchSeparation.cpp, TRMelody_Boundaries.cpp, TRMelody_Groups.cpp). Each edit is
    // one undo step; the answered lists are autoreleased.
    /** A cut keeps at least this far from a note's start and end (seconds, held as a float). */
    static constexpr float kSeparationDistance = 0.015f;
    /** The notes must be a run of this melody's notes, in order, of one wave segment (or all
     *  without one); null otherwise. The note with the largest source duration x pitch quality
     *  (the earlier of equals) is kept and spans the run. */
    virtual TRMelodyNote* mergeNotes(QFList* notes, int32_t grid);
    TRMelodyNote* mergeSelectedNoteWithPrevious(int32_t grid);
    TRMelodyNote* mergeSelectedNotes(int32_t grid);
    /** [note, second piece], or null when the cut lies within kSeparationDistance of an end. */
    virtual QFList* separateNoteWithOption(TRMelodyNote* note, double time, double searchWidth, int32_t grid, bool report);
    virtual QFList* separateNote(TRMelodyNote* note, double time, double searchWidth, int32_t grid);
    QFList* separateSelectedNote(double searchWidth, double time, int32_t grid);
    /** Cuts at every grid position (quanta) inside the notes' range; false for a grid below 1,
     *  without time track or for a range shorter than two grid steps. */
    bool separateNotesAtGrid(int32_t grid, TRMelody* melody, QFList* notes, double widthFactor);
    bool separateNotesAtTimeStamps(QFList* stamps, TRMelody* melody, QFList* notes, double widthFactor);
    /** Merges the notes into one and cuts it again near the stamps' song times. */
    bool separateNoteAtTimes(QFList* notes, TRMelody* melody, QFList* stamps, double widthFactor);
    /** The note first, then the new notes in order; null when the note was not cut. */
    QFList* separateNoteAtPitchChanges(QFList* notes, int32_t grid);
    QFList* separateNoteAtPitchGlides(QFList* notes, int32_t grid);
    virtual bool canMoveNoteStartBy(TRMelodyNote* note, double seconds);
    /** [previous note in the segment, note], or null when the move is not allowed. */
    virtual QFList* moveNoteStartBy(TRMelodyNote* note, double seconds, int32_t grid);
    /** A move the note refuses restores the saved time states and answers false. */
    virtual bool moveNoteStartInSourceWaveBy(TRMelodyNote* note, double seconds, int32_t grid);
    virtual bool moveNoteEndInSourceWaveBy(TRMelodyNote* note, double seconds);
    bool moveSelectedNoteStartInSourceWaveBy(int32_t grid, double seconds);
    bool moveSelectedNoteEndInSourceWaveBy(double seconds);
    /** 0 no boundary between segments in the selection, 1 all joined, 2 some joined and then
     *  one refused, 3 the first refused. */
    int32_t joinSegmentsOfSelection();
    bool splitSegmentAtSelection();
    /** Without rhythm-note list or rhythm notes the states are set and the split is skipped. */
    virtual bool setRhythmSeparationStateOfNotes(QFList* notes, int32_t state);
    void splitRhythmNotesInRange(int32_t first, int32_t last);
    bool groupNotes(QFList* notes);
    /** Trailing silence notes leave the caller's list. */
    bool hasGroupedNotes(QFList* notes);
    /** Consumes the list. */
    bool ungroupNotes(QFList* notes);
    /** Every member of the groups of the notes; consumes the list. */
    QFList* getNoteGroupsOfNotes(QFList* notes);
    bool makeMainNoteOfGroup(TRMelodyNote* note);

private:
    /** Cuts the note at the source times in order, each piece starting at one; answers the note
     *  and the new pieces, re-analysed and reported. */
    QFList* _separateNoteAtSourceTimes(TRMelodyNote* note, const double* times, int32_t count, int32_t grid);
    /** A move inside the source wave, reported to the melody and the display only: the
     *  segment has been rebuilt already. */
    void _reportSourceWaveMove(TRMelodyNote* note);

public:
    // Pitch, formant and tone-scale edits (TRMelody_Pitch.cpp, TRMelody_ToneScaleMapping.cpp).
    // A formant share above 0.001 makes every pitch shift d of a note shift its formant by
    // share x d cents too. Values that are not finite change nothing.
    /** Every note shifted (TRMelodyNote::shiftPitchBy); answers whether anything changed, false
     *  for an empty list. */
    virtual bool shiftPitchOfNotes(QFList* notes, float cents, int32_t kindOfPitch, bool respectKey, WBToneScale* toneScale,
                                   float formantShare);
    virtual bool shiftPitchOfSelectedNotes(float cents, int32_t kindOfPitch, bool respectKey, WBToneScale* toneScale, float formantShare);
    virtual void transposeSelectedNotesBySteps(int32_t steps, int32_t kindOfPitch, bool respectKey, WBToneScale* toneScale, float formantShare);
    /** Alternately up and down by sign x cents; sign 0 takes the sign from a process-wide toggle
     *  that starts at 1 and flips on each such call. A null scale is the melody's. */
    void alternatePitchOfNotes(WBToneScale* toneScale, QFList* notes, float cents, int32_t sign);
    /** Every note moves by between half and all of the cents, up or down, two draws of the
     *  seedable generator per note (direction, then amount). */
    void randomizePitchOfNotes(QFList* notes, float cents, int32_t kindOfPitch);
    /** Display pitches spread from the middle of their range by amount cents at the range ends. */
    void scalePitchRangeOfNotes(QFList* notes, float amount, int32_t kindOfPitch);
    /** Display pitches mirrored around the middle of their range. */
    void invertPitchOfNotes(QFList* notes);
    /** Every display pitch onto the middle of the range. */
    void flattenPitchOfNotes(QFList* notes, int32_t kindOfPitch);
    void setNotesToStep(QFList* notes, int32_t step);
    /** False for a null scale or no notes. */
    bool snapNotesToSteps(WBToneScale* toneScale, QFList* notes, int32_t kindOfPitch, float formantShare);
    /** Maps the notes from the source scale (null: the first note's wave's, else the default)
     *  into the target scale. Types 2 and 4 map by key steps (2 onto the mapped step, 4 keeping
     *  each note's deviation from its step), 1 snaps onto the steps, others only reset and
     *  transpose. False, nothing changed, without target, notes or tonal meaning. */
    bool mapNotesToToneScale(QFList* notes, int32_t mappingType, bool transpose, int32_t steps, bool keepOutOfKey, WBToneScale* sourceScale,
                             WBToneScale* targetScale, float formantShare);
    /** Every pitch correction folded into the offset; the caller reports the change. */
    void applyPitchCorrectionToPitchOffset();
    /** With toSteps every note moves onto its step; else offsets and corrections go to 0. */
    void normalizePitchOffsets(bool toSteps);
    /** The selected notes' detected centres move by the cents; each keeps its step. */
    void reassignOrigPitchCenters(float cents);
    /** The first note's segment plays the notes' steps, or its played pitches again. */
    void setShowsAssignedPitches(bool shows);
    void refreshAssignedPitches();
    void assignSelectedNotesToSteps(int32_t steps);
    void clearNotesAssignedManually();
    void changePitchDetectCorrection(float cents);
    void setPitchDetectCorrection(float cents);
    void setOrigDisplayPitchCenterOfNotes(QFList* notes, float cents);
    void toggleMuteOfSelectedNotes();
    void muteSelectedNotes();
    /** Never below 0. */
    void scaleAmplitudeOfSelectedNotes(float factor);
    void shiftFormantOfSelectedNotes(float cents);
    void shiftFormantOfNotes(QFList* notes, float cents);
    void scalePitchTransitionOfSelectedNotes(float steps);
    void changeAmpTransitionOfSelectedNotes(float seconds);
    void changeFormantTransitionOfSelectedNotes(float seconds);
    void setNoteCurveAlignRateOfSelectedNotes(float rate);
    void changeNoteCurveAlignRateOfSelectedNotes(float rate);
    void setNoteCurveWideAlignRateOfSelectedNotes(float rate);
    void decreaseNoteCurveWideAlignRateOfSelectedNotes(float rate);
    /** Of the sounding notes (null or empty: all); 0 without any. */
    double getMedianQuantizeRatio(QFList* notes);
    /** Of the notes' distinct segments (null or empty: all notes); 1.0 without notes. */
    float getMedianFormantCorrection(QFList* notes);
    /** A ratio that is not positive and finite is refused (false). */
    bool setPitchRatio(float ratio);
    /** For a melody that takes the global offsets: the notes follow the arrangement's again. */
    void applyGlobalOffsetsChange();
    /** The melody's ratios, with the global factors when it takes them, go into the notes
     *  (all notes for a range under 0.1 s, else those in it); the ratios return to 1.0. A
     *  combined ratio that is not positive and finite changes nothing (false). */
    bool bakePitchAndFormantRatio(float globalPitch, float globalFormant, double start, double end);
    /** The pitch ratio, times the arrangement's pitch when the melody takes the global offsets. */
    float getEffectivePitchRatio();
    /** Every note onto the scale step nearest to the melody's mean pitch. */
    void flattenToCommonDisplayPitch();

    // Play-algorithm parameters of notes (TRMelody_PlayParams.cpp). Null or empty notes mean
    // every note; each affected segment takes a partial set it completes from its own.
    void changeFormantCorrectionOfNotes(QFList* notes, float value);
    void changePeriodMultipleOfNotes(QFList* notes, int32_t value);
    void changeStretchPositionRatioOfNotes(QFList* notes, float value);
    void changeStretchScalePowOfNotes(QFList* notes, float value);
    void changeOverallDecayFactorOfNotes(QFList* notes, float value);
    void changeReleaseRampTimeOfNotes(QFList* notes, float value);
    /** Also re-scales the time handles of every note of the affected segments. */
    void setAttackValueOfNotes(QFList* notes, float value);
    void setFormantResolutionOfNotes(QFList* notes, float value);
    /** 1 without notes. */
    int32_t getMedianPeriodMultipleOfNotes(QFList* notes);
    /** 0.5 without notes. */
    float getMedianAttackValueOfNotes(QFList* notes);
    float getMedianFormantResolutionOfNotes(QFList* notes);
    /** The members the segments share, the others unset; autoreleased. allDetected tells whether
     *  every segment has a detected source wave. */
    TRPlayAlgorithmParams* getCommonPlayAlgorithmParamsOfNotes(QFList* notes, bool* allDetected);
    /** Each affected segment completes its own copy of the partial set. */
    void setPlayAlgorithmParams(TRPlayAlgorithmParams* params, QFList* notes);

    // Resets, transitions and pitch correction (TRMelody_Resets.cpp). The selected notes are
    // getSelectedNotes(true); each reset records one undo step per note.
    void resetAmplitudeOfSelectedNotes();
    void unmuteSelectedNotes();
    void resetFormantOfSelectedNotes();
    void resetPitchTransitionOfSelectedNotes();
    void resetAmpTransitionOfSelectedNotes();
    void resetFormantTransitionOfSelectedNotes();
    void resetNoteCurveAlignRateOfSelectedNotes();
    void resetNoteCurveWideAlignRateOfSelectedNotes();
    /** Offsets and corrections to 0. With a formant follow ratio above 0.001, formants that
     *  were shifted along with the pitch (median formant over median pitch change within 10 %
     *  of the ratio) are reset first. */
    void resetPitchOfNotes(QFList* notes, float formantFollowRatio);
    /** resetPitchOfNotes plus both align rates and the pitch transition. */
    void resetPitchRelatedChangesOfNotes(QFList* notes, float formantFollowRatio);
    void setWantsPitchTransitionOfSelectedNotes(bool wants);
    /** -1 nothing selected, 0 or 1 the common flag, 2 mixed. */
    int32_t getWantsPitchTransitionStateOfSelectedNotes();
    /** Pulls the notes of the melody towards their steps by centerAmount (1 onto the step) and
     *  sets their wide align rate. */
    void correctPitchOfNotes(QFList* notes, float centerAmount, float driftRate);
    bool hasSelectedNotesWithEditedPitch();
    bool hasSelectedNotesWithEditedAmplitude();
    bool hasMutedSelectedNotes();
    bool hasSelectedNotesWithEditedFormant();
    bool hasSelectedNotesWithEditedPitchTransition();
    bool hasSelectedNotesWithEditedAmpTransition();
    bool hasSelectedNotesWithEditedFormantTransition();
    bool hasSelectedNotesWithEditedNoteCurveAlignRate();
    bool hasSelectedNotesWithEditedNoteCurveWideAlignRate();
    bool hasSelectedNotesWithEditedAttackAngle();

private:
    /** The common end of the note-changing operations: changed notes and their neighbours
     *  invalidated (11), each segment told its run (12), the reps marked with the bits. */
    void _finishNoteChange(QFList* notes, int32_t repBits);
    void _markNotesChangedWithEnclosed(QFList* notes, QFList* enclosed, int32_t kind, int32_t options);
    void _updateDisplay(QFList* notes, QFList* enclosed, int32_t kind);
    /** Marks that optional table of every segment whose frame tables are set up dirty over the
     *  segment's notes and queues the segment. */
    void _markSegmentTables(TRWaveSegment::OptionalTable which);
    // Helpers of the time edits.
    /** The common end of a successful move: changed notes and trimmed overlaps told, the reps of
     *  notes whose duration or start moved refreshed, and those notes answered (autoreleased). */
    QFList* _finishTimeMove(QFList* changed);
    /** The arrangement checks its sound range and the change is posted, when the range moved. */
    void _announceTimeRangeChange(double oldStart, double oldEnd);
    bool _quantize(QFList* notes, TRMelody* master, double ratio, bool addToOwnRatio);
    void _moveScorePositionWithSilences(TRMelodyNote* note, int32_t delta, TRTimeTrack* timeTrack, bool original);
    void _queue();
    void _midiOutChanged();

    TRTrack* _track = nullptr; // not retained
    bool _tempoAdaptionPending = false;
    QFString* _melodyName = nullptr;
    QFList* _melodyNotes = nullptr;
    QFList* _allWaveSegments = nullptr;
    TRPlayAlgorithmParams* _legacyPlayParameters = nullptr;
    double _legacyStart = 0.0;
    double _playTempoAdaption = 1.0;
    QFObject* _extraArchivedObject = nullptr;
    // Read by the renderer through the play structures of the segments.
    std::atomic<float> _pitchRatio { 1.0f };
    std::atomic<float> _formantRatio { 1.0f };
    std::atomic<bool> _takesGlobalOffsets { true };
    bool _shouldSendMidi = false;
    int32_t _midiSendChannel = 0;
    QFString* _midiSendReWireIdentifier = nullptr;
    QFString* _midiSendPortIdentifier = nullptr;
    QFAudioMixerTrack* _midiSendInstrumentTrack = nullptr;
    float _velocityMapLowLimit = 0.0f;
    float _velocityMapHighLimit = 1.0f;
    float _velocityMapPower = 0.5f;
    bool _shouldUsePitchBend = false;
    int32_t _pitchBendMode = 0;
    int32_t _pitchBendRange = 2;
    bool _shouldUseEnvelope = false;
    int32_t _envelopeCtrlNum = 11;
    float _envelopeMapLowLimit = 0.0f;
    float _envelopeMapHighLimit = 1.0f;
    float _envelopeMapPower = 0.5f;
    float _startEnvelopeFactor = 0.3f;
    bool _notesHaveTonalMeaning = false;
    std::atomic<float> _referenceFrequency { 130.8128f };
    bool _melodyNameIsInitial = false;
    QFList* _rhythmNotes = nullptr;
    QFList* _selectedNotes = nullptr;
    QFList* _selectionRangeNotes = nullptr;
    bool _pitchRangeValid = false;
    TRNote* _highestPitchNote = nullptr; // not retained
    TRNote* _lowestPitchNote = nullptr; // not retained
    int32_t _highestPitch = 0;
    int32_t _lowestPitch = 0;
    float _commonDisplayPitch = 200.0f;
    float _currentMidiFrequency = -1.0f;
    float _referenceLevel = 1.0f;
    int32_t _middleOctave = 0;
    bool _tookDetectedNotes = false;
    bool _listChangedDuringUndo = false;
    bool _displayUpdatesSuspended = false;
    bool _isDefinitionMelody = false;
    bool _midiSendListUpToDate = false;
    QFList* _changedNotes = nullptr;
    QFList* _changedKinds = nullptr;
    // What decoding keeps until the whole archive is read.
    static constexpr int32_t kTonalMeaningVersion = 21;
    QFList* _decodedNotes = nullptr;
    QFList* _decodedSegments = nullptr;
    int32_t _decodedVersion = kArchiveVersion;
    bool _decoded = false;
};
