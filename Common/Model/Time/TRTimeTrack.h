#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFAudioMixerTrack;
class QFData;
class QFList;
class QFModelObjectChangeKind;
class QFStorage;
class QFString;
class TRArrangement;
class TRBarTimeDefinition;
class TRPlaySegStruct;
class TRTimeMarker;
class TRTimeTrackClient;
class TRTimeTrackIndex;
class TRTirandelProcessor;
class WBToneScale;

/** A position as bar number (from 1, skipping 0), beat and beat quarter (from 1) and tick. */
struct TRBarBeatTick {
    int32_t bar = 1;
    int32_t beat = 1;
    int32_t beatQuarter = 1;
    int32_t tick = 0;
};

struct TRSignatureAndTempo {
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool triplets = false;
    double tempo = 120.0;
};

/**
 * The tempo and bar map of an arrangement or of a source wave's analysis: a never-empty list
 * of bar time definitions sorted by start time, with the conversions between seconds, quanta
 * (3072 per quarter note), quarter notes, bars, beats and ticks. It also keeps the time
 * markers, the registered cursors (clients), the beat table the click renders from with the
 * beat-size list, and the click's play segment, renderer and (on demand) mixer track.
 *
 * Times before the first definition are extrapolated with its tempo. Every change of the list
 * or of a definition invalidates the caches of all definitions; the next use finds every
 * definition's place (neighbours, bar count, start positions) in one pass over the list, and
 * look-ups then search the definitions by halves, as a scan from the end of the list would
 * find them. A warm map converts without allocating.
 *
 * The list setters keep what decoding checks: the list is never empty, holds only bar time
 * definitions, none twice and none of another track; a change that would break this raises
 * the assertion exception and changes nothing.
 *
 * Beat table (not archived): doubles in machine order; start time, first seconds per beat,
 * first numerator + 0.1, end time, entry count N + 0.1, last seconds per beat, last numerator
 * + 0.1, then N pairs (beat time, beat in bar + 0.1). The click renderer reads it on the audio
 * thread through the address its play segment publishes; a replaced table is freed only after
 * the block in flight has ended.
 *
 * Edits (the tempo ruler's drags, definition and whole-map edits) and imports of tempo maps
 * from outside go through the definitions' undoable setters. Imports and whole-map edits pass
 * through lists of sub-beat entries (TRSubBeatEntry), from which the map is rebuilt; a rebuild
 * that describes no definition keeps the map as it is. Values from outside that are not finite
 * numbers (or lie beyond 1e12 seconds or quarter notes) are skipped, and an import that would
 * make more entries than a day of sixteenths at 960 quarter notes per minute yields none.
 *
 * Decoding refuses (coding error) places that hold objects of other classes, a track without
 * definitions, one that holds a definition twice and definitions held by two tracks. Ownership: owns its lists, the click objects and the snapshot; the
 * arrangement is not retained. Thread: the user-interface thread.
 *
 *     TRTimeTrack* track = QFNew<TRTimeTrack>();       // 4/4 at 120 from 0 s
 *     double seconds = track->getTimeForQuanta(12288); // 2.0
 *     track->release();
 */
class TRTimeTrack : public QFModelObject {
public:
    static QFModelObjectChangeKind* getTimeTrackDidChangeKind();
    static QFModelObjectChangeKind* getMixerTrackWasExchangedKind();
    /** "TRTimeMakerDidChangeNotification", spelled as observers know it. */
    static QFString* getTimeMarkerDidChangeNotification();
    /** The shared track of the whole run, made on first use. */
    static TRTimeTrack* getDefaultTimeTrack();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Class version 7; reads every older version. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    bool hasSubobjects() override;
    QFModelObject* getSuperobject() override;
    QFList* getSubobjects() override;
    void subobjectDidChange(QFModelObject* subobject, QFModelObjectChangeKind* kind) override;

    // Private setters and the undo dispatcher's selectors.
    void _addBarPosition(TRBarTimeDefinition* definition);
    void _insertBarPositionAtIndex(TRBarTimeDefinition* definition, int32_t index);
    void _resortBarPositionToIndex(TRBarTimeDefinition* definition, int32_t index);
    void _removeBarPosition(TRBarTimeDefinition* definition);
    void _setBarPositions(QFList* definitions);
    /** Also points the click renderer at the arrangement's play parameters (none without). */
    void _setArrangement(TRArrangement* arrangement);
    void _setDetectionState(int32_t state);
    void _setMixerTrack(QFAudioMixerTrack* mixerTrack);
    /** Hands the table to the click segment and the clients; the old one is freed once no
     *  block reads it. */
    void _setClickTable(QFData* table);
    void _insertTimeMarkerAtIndex(TRTimeMarker* marker, int32_t index);
    void _removeTimeMarker(TRTimeMarker* marker);

    // Fields.
    QFList* getBarPositions() const { return _barPositions; }
    TRBarTimeDefinition* getFirstDefinition();
    TRBarTimeDefinition* getLastDefinition();
    TRArrangement* getArrangement() const { return _arrangement; }
    int32_t getDetectionState() const { return _detectionState; }
    QFAudioMixerTrack* getMixerTrack() const { return _mixerTrack; }
    QFData* getClickTable() const { return _clickTable; }
    QFList* getBeatSizeChanges() const { return _beatSizeChanges; }
    QFList* getTimeMarkers() const { return _timeMarkers; }
    QFList* getClients() const { return _clients; }
    TRTirandelProcessor* getClickProcessor() const { return _clickProcessor; }
    TRPlaySegStruct* getClickPlaySegment() const { return _clickPlaySegment; }
    TRTimeTrack* getSnapshot() const { return _snapshot; }
    void setRefreshSuspended(bool suspended) { _refreshSuspended = suspended; }
    bool isRefreshSuspended() const { return _refreshSuspended; }
    /** Clears the caches of every definition (in constant time: each finds its values again
     *  on next use). */
    void invalidateAllCaches();

    // Look-ups; each answers a definition of the list.
    TRBarTimeDefinition* getBarDefinitionAtTime(double time);
    TRBarTimeDefinition* getBarDefinitionAtQuarters(double quarters);
    TRBarTimeDefinition* getBarDefinitionForBarIndex(int32_t barIndex);

    // Conversions.
    double getTimeForQuanta(int32_t quanta);
    /** timeOut, when given, receives the time of the result. */
    int32_t getQuantaForTime(double time, int32_t grid, double* timeOut);
    int32_t getQuantaForTimeFittingGrid(double* timeOut, bool fitGrid, double time, int32_t grid);
    double getTimeForQuarters(double quarters);
    double getQuartersForTime(double time);
    double getTempoAtTime(double time);
    double getTempoAtQuanta(int32_t quanta);
    double getSecondsPerBarAtTime(double time);
    int32_t getQuantaPerBarAtTime(double time);
    TRSignatureAndTempo getSignatureAndTempoAtQuanta(int32_t quanta);
    double getNearestBeatTime(double time);
    double getNearestBarTime(double time);
    double getAverageBeatDuration();
    double getLongestBeatDuration();
    int32_t getBarIndexForTime(double time);
    TRBarBeatTick getBarBeatTickForTime(double time);
    double getTimeForBarBeatTick(int32_t bar, int32_t beat, int32_t beatQuarter, int32_t tick);
    /** Moves the quanta to the bar start at or before them; answers its time. */
    double getBarStartForQuanta(int32_t* quanta);
    /** Moves the quanta to the bar start at or after them; answers its time. */
    double getNextBarStartForQuanta(int32_t* quanta);

    // Markers.
    void insertTimeMarker(TRTimeMarker* marker);
    TRTimeMarker* getTimeMarkerWithTitle(QFString* title);
    TRTimeMarker* getTimeMarkerAtIndex(int32_t index);
    bool isTimeFreeOfMarkers(double time);

    // Clients.
    /** A new client in the client list, which owns it. */
    TRTimeTrackClient* createClient();
    void removeClient(TRTimeTrackClient* client);

    // Copies.
    void takeBarDefinitionsFromTimeTrack(TRTimeTrack* other);
    void saveSnapshot();
    /** Takes the saved snapshot's definitions back and lets the snapshot go; nothing without one. */
    void restoreSnapshot();

    // Tempo and bar edits. Edits that answer a list answer the definitions they changed, each
    // once, in a new autoreleased list; a refused edit answers an empty one and changes
    // nothing. Every edit goes through the undoable setters and ends with a refresh.

    /** Drags the beat nearest fromTime to toTime: a definition's start moves (its neighbours
     *  fitted; without keepFollowing a move that would clamp a tempo is taken back), a beat
     *  inside a definition stretches it about its start. */
    QFList* moveBeatToTime(bool keepFollowing, double fromTime, double toTime);
    /** Drags the tempo change nearest fromTime: stretches the region before it or, without
     *  keepFollowing, moves the change keeping the bar counts around it. */
    QFList* moveTempoChangeToTime(bool keepFollowing, double fromTime, double toTime);
    /** Removes the tempo change at the bar line nearest the time, or inserts one there. */
    QFList* toggleTempoChangeAtTime(bool keepFollowing, double time);
    /** A tempo that is not positive and finite is refused. With keepFollowing the following
     *  definitions move; otherwise the next tempo change absorbs the difference. */
    QFList* setTempoOfBarDefinition(TRBarTimeDefinition* definition, double tempo, bool keepFollowing);
    /** A numerator below 1 is refused. */
    QFList* setSignatureOfDefinition(TRBarTimeDefinition* definition, int32_t numerator, int32_t denominator);
    /** Regroups the definition's span into bars of the numerator (the nearest whole count),
     *  keeping the times of all beats; a numerator below 1 is refused. */
    QFList* setNumeratorOfDefinition(TRBarTimeDefinition* definition, int32_t numerator);
    QFList* clearIndividualBeatsOfDefinition(TRBarTimeDefinition* definition);
    QFList* clearIndividualBeatsFromDefinition(TRBarTimeDefinition* definition);
    /** Removes the definitions after this one and continues its tempo to the end, keeping the
     *  signatures of the old map. */
    QFList* extendTempoOfDefinition(TRBarTimeDefinition* definition);
    /** Removes the definitions after this one and continues its signature to the end, keeping
     *  the beat times of the old map. */
    QFList* extendSignatureOfDefinition(TRBarTimeDefinition* definition);
    bool doubleTempo();
    /** Halves every tempo; a definition of an odd bar count keeps its last bar in a definition
     *  of half bars, so that every bar keeps its duration. */
    bool halveTempo();
    /** Multiplies the tempo of the bars in the time range (of the whole map for a range below
     *  0.1 s) by the factor. */
    void fitTempoToTimeRange(double factor, double startTime, double endTime);
    /** The average tempo from the first to the last definition's start for the whole map; false
     *  for a single definition or a span of less than a quarter note. */
    bool makeTempoConstant();
    /** One definition whose bar lasts barDuration, its start moved back by whole bars to within
     *  half a bar of the reference time; false (nothing changed) for a tempo outside 15..960 or a
     *  duration that is not positive and finite. */
    bool setConstantTempoFromBarDuration(double time, double barDuration, double referenceTime);
    /** One definition starting at the time whose bar is the whole fraction of the loop nearest
     *  the present bar; false as setConstantTempoFromBarDuration. */
    bool setConstantTempoFromLoopDuration(double time, double duration);
    /** Smooths the beat times of the whole map and rebuilds it. */
    void smoothTempoMap();
    QFList* moveTempoMapBy(double seconds);
    QFList* moveTempoMapStartTo(double time);
    /** Moves the first definition by whole bars to within half a bar of the time, in one
     *  step; false for a time or bar that is not finite. */
    bool moveFirstDefinitionNearTime(double time);
    /** -1: one bar later, 1: one bar earlier, else so many quanta (of the first definition). */
    QFList* shiftTempoMapByQuanta(int32_t quanta);
    /** Drops the definitions before the bar at the quanta (without undo) and starts the map
     *  there; answers the bar's quanta. */
    int32_t makeTempoMapStartAtQuanta(int32_t quanta);
    /** Drops the definitions after the one at the time (without undo). */
    void removeDefinitionsAfterTime(double time);
    /** Fits the previous definition and this one to their next ones; false when a tempo had
     *  to be clamped. */
    bool fitTempoAroundDefinition(TRBarTimeDefinition* definition);
    /** Finds the first definition starting in [lower, upper) and moves lower to its start. */
    bool findDefinitionStartInRange(double* lower, double upper);

    // Tempo-map import through sub-beat entries (storages of TRSubBeatEntry by value).

    /** Kinds: 0 a recorded clock, 1 a tempo map (the tempo tolerance is then 0.01), 2 a
     *  recording of beats against system time, 3 a beat sequence, 4 a beat sequence with its
     *  own time base. Objects are QFAudioTimeStamp and QFAudioTimeEnvironment; those with
     *  values that are not finite are skipped. Input that yields no usable entries, a missing
     *  or empty list and an unknown kind change nothing. */
    void importTempoMap(double tempoTolerance, double rangeTolerance, QFList* objects, int32_t kind);
    /** Replaces the definitions by those the entries describe: a new definition wherever the
     *  bar tempo moves by more than the tempo tolerance, individual beats where it varies
     *  within a bar by more than the range tolerance. Entries that describe no definition keep
     *  the map as it is (after the log lines). */
    void makeNewBarPositionsFromSubBeatEntries(QFStorage* entries, double tempoTolerance, double rangeTolerance);
    /** A new autoreleased storage: the map's sixteenths from quarter note 0 up to at least the
     *  quarters and the last definition's start. */
    QFStorage* createSubBeatEntries(double minimumQuarters);
    /** Gives the target the signatures of the source, index by index. */
    static void mergeSignatures(QFStorage* source, QFStorage* target);
    /** In place. */
    static void smoothSubBeatEntries(QFStorage* entries);
    /** A new autoreleased storage of entries at every sixteenth, or null. */
    static QFStorage* resampleToSixteenths(QFStorage* entries);
    /** Entries of a clock of 24 ticks per quarter note joined with the map, or null. */
    QFStorage* entriesFromClock(QFList* objects);
    /** Entries of a host's tempo map (beat stamps, each followed by its environment), or null. */
    QFStorage* entriesFromTempoMap(QFList* objects);
    /** Entries of beats recorded against system time joined with the map, or null. */
    QFStorage* entriesFromBeatRecording(QFList* objects);
    /** Entries of one stamp per beat; the stamps are changed in place. Null for fewer than
     *  two stamps or one that is rejected. */
    QFStorage* entriesFromBeatSequence(QFList* objects, bool ownTimeBase);
    /** A lone first definition takes the detected one's values near the time. */
    void applyDetectedDefinition(double time, TRBarTimeDefinition* definition);

    // Beat table, click and MIDI export.
    /** Rebuilds the beat table and the beat-size list; nothing while refresh is suspended. */
    void refresh();
    QFAudioMixerTrack* getClickMixerTrack();
    /** Tempo, time- and key-signature events (TRMidiEvent) from the definition at startTime up
     *  to endTime, at quanta minus the offset; a new autoreleased list sorted by time. */
    QFList* getTempoMidiEvents(double startTime, double endTime, int32_t quantaOffset, WBToneScale* toneScale,
        bool withKeySignature);

private:
    friend class TRBarTimeDefinition;

    TRBarTimeDefinition* _definitionAt(int32_t index);
    /** After a change of the map: every definition's place and the search keys, in one pass. */
    void _updatePlaces();
    /** The definition a bar-start search in quanta starts from. */
    TRBarTimeDefinition* _definitionForBarStart(int32_t quanta);
    /** Whether the list holds one object in two places. */
    static bool _holdsAnObjectTwice(QFList* list);
    /** Refuses (assertion) a definition this track may not take into its list. */
    bool _mayTakeDefinition(QFObject* object);
    void _notifyDidChange();
    /** Whether the definition is one of this track's. */
    bool _holdsDefinition(TRBarTimeDefinition* definition);
    /** Moves a definition through the four setters and clears all caches. */
    void _moveDefinition(TRBarTimeDefinition* definition, double time, double anchor);
    /** Whether every definition from the index on can move by the seconds. */
    bool _canMoveDefinitionsFrom(int32_t index, double seconds);
    /** Takes definitions out of the list without an undo record. */
    void _dropDefinitionsDirectly(int32_t from, int32_t to);
    /** Makes the first definition the only one (from the last on, undoable). */
    void _removeAllButFirstDefinition();
    bool _setConstantTempo(double time, double barDuration, double referenceTime);
    void _postMarkerNotification();
    void _wireClickProcessorToArrangement();

    QFList* _barPositions = nullptr;
    QFData* _clickTable = nullptr;
    QFList* _beatSizeChanges = nullptr;
    TRArrangement* _arrangement = nullptr; // not retained
    int32_t _detectionState = 0;
    QFAudioMixerTrack* _mixerTrack = nullptr;
    QFList* _timeMarkers = nullptr;
    QFList* _clients = nullptr;
    TRTirandelProcessor* _clickProcessor = nullptr;
    TRPlaySegStruct* _clickPlaySegment = nullptr;
    bool _refreshSuspended = false;
    TRTimeTrack* _snapshot = nullptr;
    // Counts the changes of the map; the places and the search keys belong to one count.
    uint64_t _mapGeneration = 1;
    uint64_t _indexedGeneration = 0;
    TRTimeTrackIndex* _index = nullptr;
    int32_t _decodedVersion = 7;
    // Decoded lists, checked and taken when the archive has been read.
    QFList* _decodedBarPositions = nullptr;
    QFList* _decodedTimeMarkers = nullptr;
};
