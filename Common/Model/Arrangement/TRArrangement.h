#pragma once

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "QFFoundation/Model/QFModelObject.h"

#include <atomic>
#include <cstdint>

class QFAudioMixer;
class QFAudioMixerTrack;
class QFAudioTimeStamp;
class QFDictionary;
class QFFilePath;
class QFList;
class QFModelObjectChangeKind;
class QFString;
class QFUndoManager;
class TRMelody;
class TRTimeTrack;
class TRTrack;
class WBToneScale;

/**
 * The song of the engine: an ordered list of tracks, each with one melody, on one tempo and bar
 * map (the time track), with the song's tone scale, its mixer, free-form editor settings and
 * the playback state: play range in seconds and quanta, loop, play tempo, current position,
 * sound range, and the block of 23 play parameters that every track processor (and the click's)
 * reads while rendering. It is the root of its model tree: its undo manager records the private
 * setters of every object below it.
 *
 * Threads: everything runs on the user-interface thread. The renderer reads the play chains,
 * the parameter block (atomic floats) and the processors' pointers to it without a lock;
 * callers that replace what a playing arrangement plays (detachPlayData, resetTrackProcessors,
 * the track list, the play range) first wait for the instrument's rendering exclusion.
 *
 * Archive: class "TRArrangement" version 10 (layout in TRArrangement_Coding.cpp); every older
 * version reads. Decoding refuses places that hold other classes, play values that are not
 * finite, tracks listed twice or held by another arrangement, and a time track, tone scale or
 * mixer that another owner holds; the backlinks of tracks, melodies and time track are set by
 * their owners as they wake, never taken from the archive. The marked track is kept only when it
 * is one of the tracks.
 *
 * Ownership: retains its tracks, tone scale, time track, mixer, settings and undo manager; the
 * marked track is not retained. Raises "QFAssertionException" for a reference track that is not
 * one of the tracks.
 *
 *     TRArrangement* arrangement = QFNew<TRArrangement>();
 *     arrangement->createUndoManager();
 *     TRTrack* track = arrangement->appendNewTrack();
 *     arrangement->setPlayTempo(1.25);
 *     arrangement->updatePlaySegmentsForTime(stamp);
 *     arrangement->detachPlayData();            // before it is released while playing
 *     arrangement->release();
 */
class TRArrangement : public QFModelObject {
public:
    static constexpr int32_t kArchiveVersion = 10;
    /** insertNewTracks inserts at most this many tracks per call. */
    static constexpr int32_t kMostTracksPerInsertion = 16;

    static QFModelObjectChangeKind* getTracksDidChangeKind();
    static QFModelObjectChangeKind* getTrackOrderDidChangeKind();
    static QFModelObjectChangeKind* getCurrentPositionDidChangeKind();
    static QFModelObjectChangeKind* getPlayRangeDidChangeKind();
    static QFModelObjectChangeKind* getLoopStateDidChangeKind();
    static QFModelObjectChangeKind* getArrTempoDidChangeKind();
    static QFModelObjectChangeKind* getArrPitchDidChangeKind();
    static QFModelObjectChangeKind* getArrFormantDidChangeKind();

    // The reading and writing state shared with the source waves' archive code.
    /** The path written into the next archive (retained; null allowed). */
    static void setArchivePath(QFString* path);
    static QFString* getArchivePath();
    /** The path the last decoded arrangement (version 9 on) was written with. */
    static QFString* getStoredArchivePath();
    /** The file readFromFile reads or read last. */
    static QFFilePath* getFileBeingRead();
    /** The arrangement under "DATA" of the chunk file, with its undo manager and play chains;
     *  null (autoreleased otherwise) when the file cannot be read. The reading state (archive
     *  path, the pool's interactive flag) is restored on every exit. */
    static TRArrangement* readFromFile(QFFilePath* path);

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
    QFModelObject* getSuperobject() override;
    /** A new list: the tracks, the time track, the tone scale. */
    QFList* getSubobjects() override;
    void subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind) override;
    QFUndoManager* getUndoManager() override;

    void createUndoManager();

    // Track list; every change ends in the undoable private setters.
    /** Autoreleased; named "Track %d" with the new count. */
    TRTrack* appendNewTrack();
    /** Position 1 before the reference track, 2 after it, 3 at the end, else at 0. At most 16
     *  (an alert says so); nothing below 1. */
    void insertNewTracks(int32_t position, TRTrack* referenceTrack, int32_t count);
    /** Refused while fewer than two tracks. */
    void removeTrack(TRTrack* track);
    void insertTrackAfterLastUsedTrack(TRTrack* track);
    void moveTrackToIndex(TRTrack* track, int32_t index);
    TRTrack* getTrackAtIndex(int32_t index);
    TRTrack* getTrackForMixerTrack(QFAudioMixerTrack* mixerTrack);

    // Queries; the lists are new and autoreleased.
    bool hasNoNotes();
    int32_t countTracksWithNotes();
    TRTrack* getFirstTrackWithoutNotes();
    QFList* getMelodies();
    QFList* getMelodiesWithNotes();
    QFList* getWaveSegments();
    QFList* getSourceWaves();
    QFList* getSoundFiles();
    QFList* getSoundFilePaths();
    bool areAllMelodiesUnedited();

    void postDidChangeNotification();
    void takeScaleStepsFromToneScale(WBToneScale* toneScale);
    /** Empties the pool's dropped lists and detaches the segments marked to drop. */
    void removeDroppedWaveSegments();

    // Private setters (the undo dispatcher's table).
    void _addTrack(TRTrack* track);
    void _insertTrackAtIndex(TRTrack* track, int32_t index);
    void _resortTrackToIndex(TRTrack* track, int32_t index);
    void _resortTrackToIndexAndNotify(TRTrack* track, int32_t index);
    void _removeTrack(TRTrack* track);
    void _setTracks(QFList* tracks);
    void _setArrCurrentPos(double position);
    void _setArrPlayTempo(double tempo);
    void _setArrPortamentoTime(float seconds);
    void _setArrPitch(float pitch);
    void _setArrFormant(float formant);
    void _setArrPlayRangeStartPos(double time);
    void _setArrPlayRangeEndPos(double time);
    void _setArrLoopMode(bool loop);
    void _setArrPlayRangeStartQuanta(int32_t quanta);
    void _setArrPlayRangeEndQuanta(int32_t quanta);
    void _setSoundStartTime(double time);
    void _setSoundEndTime(double time);

    // Play range (TRArrangement_Playback.cpp).
    void setPlayRangeStartTime(double time);
    void setPlayRangeEndTime(double time);
    /** Grid 0 none, -1 the nearest bar line, g > 0 the nearest multiple of g quanta. */
    void setPlayRange(bool notify, double start, double end, int32_t grid);
    void setPlayRangeTimes(double start, double end, bool notify);
    void snapPlayRangeStart(int32_t grid);
    void snapPlayRangeEnd(int32_t grid);
    void snapPlayRange(int32_t grid);
    void shiftPlayRange(int32_t direction);
    void setPlayRangeToNotes();
    /** After the tempo map changed: a musical play range follows its quanta. Kind 1 is a
     *  temporary change. */
    void timeScaleDidChange(int32_t kind);
    void takeTempoMapFromMelody(TRMelody* melody, bool align);
    void setLoopState(bool loop);
    void setClickState(bool click);

    // Tempo, pitch, formant.
    void setPlayTempo(double tempo);
    void applyPendingTempoAdaption();
    bool isTempoOffsetActive();
    bool isPitchOffsetActive();
    bool isFormantOffsetActive();

    // Global changes rendered into the notes (TRArrangement_GlobalChanges.cpp).
    /** Every melody that takes the global offsets follows the arrangement's pitch again. */
    void updateMelodiesForGlobalPitch();
    /** The play tempo, pitch and formant go into the tempo map and into the notes (only
     *  within the play range when restricted; nothing then for a range under 0.1 s), and the
     *  global values return to 1.0. */
    void renderGlobalChanges(bool restrictToPlayRange);

    // Mixer.
    void createMixer();
    /** Made on first use. */
    QFAudioMixer* getMixer();
    QFAudioMixer* getExistingMixer() const { return _mixer; }
    void updateMixerTrackOrder();
    /** Null includes every track. */
    void excludeTracksExcept(QFList* tracks);
    QFList* getTracksWithRecordings();
    bool hasRecordings();
    /** Every track with recordings inserts them (TRTrack::insertRecordedFiles); the tempo map
     *  is taken from the source only when one track has recordings. */
    void insertRecordedFiles(int32_t scoreGrid, bool takeTempoMapFromSource);

    // The road to the renderer.
    void updatePlaySegmentsForTime(QFAudioTimeStamp* stamp);
    void resetTrackProcessors();
    /** Empties the play chains and drops the undo manager; the model stays. */
    void detachPlayData();

    // Sound range.
    void setSoundRange(double start, double end);
    void setSoundStartTime(double time);
    void setSoundEndTime(double time);
    void checkSoundRangeAgainstNotes();
    void widenSoundRangeToNotes();
    void snapSoundRangeStart(int32_t grid);
    void snapSoundRangeEnd(int32_t grid);

    // Notes span and tempo snapshots.
    /** 0.0 without notes. */
    double getNotesStartTime();
    /** 1.0 without notes. */
    double getNotesEndTime();
    void saveTempoMapSnapshot();
    void restoreTempoMapSnapshot();
    /** importTempoMap's melody handling: score positions found anew, or notes re-timed. */
    static constexpr int32_t kFindScorePositions = 0;
    static constexpr int32_t kRetimeNotes = 1;
    /** The grid of score positions found for imported maps and applied to source waves. */
    static constexpr int32_t kImportGrid = 1536;
    /** The time track builds its map from the entries (nothing for none); then every melody
     *  with notes, last first, re-times its notes to the new map (kRetimeNotes) or finds the
     *  score positions of the notes in its range (kFindScorePositions); other values change
     *  no notes. */
    void importTempoMap(int32_t melodyHandling, double tempoTolerance, double rangeTolerance, QFList* entries, int32_t kind);
    /** Every source wave takes the arrangement's bar definitions into its own time track, finds
     *  its notes' positions against the arrangement's map on eighth notes, and copies the
     *  arrangement's tone scale. */
    void applyTimeAndScaleToSourceWaves();

    // Fields.
    QFList* getTracks() const { return _tracks; }
    int32_t getTrackCount() const;
    WBToneScale* getToneScale() const { return _toneScale; }
    TRTimeTrack* getTimeTrack() const { return _timeTrack; }
    QFDictionary* getSettings() const { return _settings; }
    TRTrack* getMarkedTrack() const { return _markedTrack; }
    void setMarkedTrack(TRTrack* track);
    double getPlayTempo() const { return _playTempo.load(std::memory_order_relaxed); }
    /** The play tempo alone, without undo, notification or re-timing: the instrument's audio
     *  thread follows the host tempo through it, while other threads read the value. */
    void storePlayTempo(double tempo) { _playTempo.store(tempo, std::memory_order_relaxed); }
    double getCurrentPosition() const { return _currentPosition; }
    double getPlayRangeStartTime() const { return _playRangeStartTime; }
    double getPlayRangeEndTime() const { return _playRangeEndTime; }
    int32_t getPlayRangeStartQuanta() const { return _playRangeStartQuanta; }
    int32_t getPlayRangeEndQuanta() const { return _playRangeEndQuanta; }
    bool getLoopState() const { return _loopState; }
    double getSoundStartTime() const { return _soundStartTime; }
    double getSoundEndTime() const { return _soundEndTime; }
    float getPortamentoTime() const { return _playParams.getPortamentoTime(); }
    float getPitch() const { return _playParams.getPitchFactor(); }
    float getFormant() const { return _playParams.getFormantFactor(); }
    /** The block the processors read; valid while the arrangement lives. */
    TRArrangementPlayParams* getPlayParams() { return &_playParams; }
    bool isMusicalPlayRange() const { return _musicalPlayRange; }
    void setMusicalPlayRange(bool musical) { _musicalPlayRange = musical; }
    bool didTimeScaleChange() const { return _timeScaleChanged; }
    bool importedSoundsShouldAdaptTempo() const { return _importedSoundsShouldAdaptTempo; }
    void setImportedSoundsShouldAdaptTempo(bool adapt) { _importedSoundsShouldAdaptTempo = adapt; }
    bool toneScaleChangesWillChangeAllNotes() const { return _toneScaleChangesWillChangeAllNotes; }
    void setToneScaleChangesWillChangeAllNotes(bool all) { _toneScaleChangesWillChangeAllNotes = all; }

private:
    /** Quanta of a time on a 1-quantum grid of the bar definition in effect there. */
    int32_t _quantaForTime(double time);
    double _timeForQuanta(int32_t quanta);
    void _recomputePlayRangeQuanta();
    /** The snapped time of t for the grid (0 leaves it). */
    double _snapTime(double time, int32_t grid);
    void _postWhenIdle(const char* name);
    void _joinTrack(TRTrack* track);
    void _leaveTrack(TRTrack* track);
    void _addMixerTrackOf(TRTrack* track);

    double _soundStartTime = 0.0;
    double _soundEndTime = 0.0;
    QFList* _tracks = nullptr;
    WBToneScale* _toneScale = nullptr;
    TRTimeTrack* _timeTrack = nullptr;
    QFAudioMixer* _mixer = nullptr;
    QFDictionary* _settings = nullptr;
    TRTrack* _markedTrack = nullptr; // not retained
    std::atomic<double> _playTempo { 1.0 }; // also written by an instrument's audio thread
    double _currentPosition = 0.0;
    double _playRangeStartTime = 0.0;
    double _playRangeEndTime = 0.0;
    bool _loopState = true;
    QFUndoManager* _undoManager = nullptr;
    int32_t _playRangeStartQuanta = 0;
    int32_t _playRangeEndQuanta = 0;
    TRArrangementPlayParams _playParams;
    bool _timeScaleChanged = false;
    bool _importedSoundsShouldAdaptTempo = false;
    bool _musicalPlayRange = true;
    bool _toneScaleChangesWillChangeAllNotes = false;
    // What decoding keeps until the whole archive is read.
    QFList* _decodedTracks = nullptr;
    TRTrack* _decodedMarkedTrack = nullptr; // not retained
    int32_t _decodedVersion = kArchiveVersion;
    bool _decoded = false;
};
