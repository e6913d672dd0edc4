#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFList;
class QFModelObjectChangeKind;
class QFStorage;
class TRTimeTrack;

/** Integer results of the bar and beat conversions, counted from 0. */
struct TRBarAndBeat {
    int32_t bar = 0;
    int32_t beat = 0;
};

/** A beat or bar found from a time: its start in seconds and its index. */
struct TRBeatAtTime {
    double time = 0.0;
    int32_t index = 0;
};

struct TRBarStartAtTime {
    double time = 0.0;
    bool isFirstBar = false;
};

/**
 * One tempo region of a time track: from its external time (seconds) on, bars of one time
 * signature follow at one tempo (quarter notes per minute) until the track's next definition.
 * Positions are quanta, 3072 per quarter note. A definition may carry individual beats: the
 * times of the sixteenths of its first bar relative to its start (one more entry than the bar
 * has sixteenths), between which the conversions of that bar interpolate.
 *
 * Every derived value is cached and recomputed on first use after invalidateCaches. The values
 * that depend on the definition's place in its track (neighbours, bar count, start positions)
 * are found by the track for all its definitions in one pass over its list, and any change of
 * a definition or of the list makes the next use find them again.
 *
 * Doubles turned into quanta, bars or beats saturate at the int range rather than overflow.
 * Decoding refuses (coding error) a numerator below 1, a denominator that is not a power of
 * two, a tempo or time that is not a finite number (the tempo also not positive), and
 * individual beats that are not finite doubles; the setters and edits refuse the same values
 * (raising the assertion exception) and change nothing, so what they store always opens again.
 *
 * Ownership: owns its individual beats; the time track is not retained. Thread: the model's;
 * readers on other threads must not query a definition while it is edited (caches fill lazily).
 *
 *     TRBarTimeDefinition* definition = QFNew<TRBarTimeDefinition>();   // 4/4, 120, from 0 s
 *     int32_t quanta = definition->getQuantaForTime(480, 0.26);          // 1440
 *     definition->release();
 */
class TRBarTimeDefinition : public QFModelObject {
public:
    static constexpr int32_t kQuantaPerQuarter = 3072;
    static constexpr int32_t kQuantaPerWhole = 12288;
    static constexpr double kMinimumTempo = 15.0;
    static constexpr double kMaximumTempo = 960.0;

    static QFModelObjectChangeKind* getBarTimeDefinitionDidChangeKind();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Class version 6; reads every older version. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    QFModelObject* getSuperobject() override;

    // Private setters: each records its inverse, invalidates the caches and reports the change.
    void _setTimeTrack(TRTimeTrack* timeTrack);
    void _setSignatureNum(int32_t numerator);
    /** Stores the power of two nearest to the value; values below 1 give 1. */
    void _setSignatureDenom(int32_t denominator);
    void _setTriplets(bool triplets);
    void _setTempo(double tempo);
    void _setExternalTime(double time);
    void _setExternalTimeAnchor(double time);
    void _setPrevExternalTime(double time);
    void _setPrevExternalTimeAnchor(double time);
    void _setIsNewDefinitionSequenceStart(bool flag);
    void _setIndividualBeats(QFStorage* beats);

    /** Drops the back reference to a track that goes away; no undo step, no report. */
    void forgetTimeTrack(TRTimeTrack* timeTrack);

    // Fields.
    TRTimeTrack* getTimeTrack() const { return _timeTrack; }
    int32_t getNumerator() const { return _numerator; }
    int32_t getDenominator() const { return _denominator; }
    bool hasTriplets() const { return _triplets; }
    double getTempo() const { return _tempo; }
    double getExternalTime() const { return _externalTime; }
    double getExternalTimeAnchor() const { return _externalTimeAnchor; }
    double getPrevExternalTime() const { return _prevExternalTime; }
    double getPrevExternalTimeAnchor() const { return _prevExternalTimeAnchor; }
    bool isNewDefinitionSequenceStart() const { return _isNewDefinitionSequenceStart; }
    /** The individual beats (doubles), or null. */
    QFStorage* getIndividualBeats() const { return _individualBeats; }
    /** Two or more entries: the first bar follows them. */
    bool hasIndividualBeats() const;
    /** Whether the storage may be individual beats: none, or doubles that are finite numbers. */
    static bool areValidIndividualBeats(QFStorage* beats);

    // Neighbours and caches.
    /** Drops the derived values of this definition and the places of every definition of its
     *  track. */
    void invalidateCaches();
    TRBarTimeDefinition* getNextDefinition();
    TRBarTimeDefinition* getPreviousDefinition();
    bool isLastDefinition();
    double getSecondsPerBeat();
    double getSecondsPerBar();
    int32_t getBeatGroupQuanta();
    /** Whether the value is one of the beat-group sizes (the dotted beat of a numerator
     *  divisible by 3, the single beat with triplets). */
    bool isBeatGroupSize(int32_t quanta);
    int32_t getBarCount();
    int32_t getStartQuanta();
    int32_t getStartBar();
    double getStartQuarters();
    double getNextStartQuarters();
    double getNextExternalTime();
    double getSecondsPerQuarter();
    double getQuartersPerSecond();
    double getQuartersPerBar();
    double getQuantaPerSecond();
    double getSecondsPerQuantum();
    int32_t getQuantaPerBeat();
    /** A quarter of a beat in quanta, at least 1. */
    int32_t getQuantaPerBeatQuarter();
    /** A 96th of a beat in quanta, at least 1. */
    int32_t getQuantaPerTick();
    int32_t getQuantaPerBar();
    bool isOnlyDefinition();
    bool hasPreviousDefinition();
    bool hasNextDefinition();
    int32_t getIndividualBeatStride();

    // Conversions.
    /** The nearest position on a grid of quanta (a grid below 1 is 1). */
    int32_t getQuantaForTime(int32_t grid, double time);
    double getTimeForQuarters(double quarters);
    double getQuartersForTime(double time);
    /** The local tempo, honouring individual beats. */
    double getTempoAtTime(double time);
    double getSecondsPerQuarterAtTime(double time);
    /** The time of beat k counted from the definition's start. */
    double getTimeOfBeat(int32_t beatIndex);
    TRBarAndBeat getBarAndBeatIndexForTime(double time);
    /** The beat at or before the time and its index within its bar. */
    TRBeatAtTime getBeatAtOrBeforeTime(double time);
    /** The nearest beat and its index counted from the definition's start. */
    TRBeatAtTime getNearestBeat(double time);
    TRBarStartAtTime getBarStartAtOrBeforeTime(double time);
    double getLongestBeatDuration();
    /** A third of a beat-group size, else half; at least 1. */
    int32_t getSubquantaForQuanta(int32_t quanta);

    // Edits through the setters, so every step is undoable.
    void setSignatureTempoAndTime(int32_t denominator, double tempo, double time, int32_t numerator);
    void takeValuesFromDefinition(TRBarTimeDefinition* source);
    /** Clamps to 15..960; a lone definition keeps its anchor in place. A tempo that is not a
     *  finite number, or a change that would move a time beyond the finite range, is refused. */
    void changeTempo(double tempo);
    void moveBy(double seconds, bool withAnchor);
    void setStartTime(double time);
    /** Sets the tempo at which the bars (0: the nearest whole count) fill the span up to the
     *  next definition; false when the tempo had to be clamped. Individual beats that the new
     *  tempo would scale beyond the finite range refuse the change. */
    bool fitTempoToNextDefinition(int32_t bars);
    /** A new autoreleased definition starting at the bar nearest the time, or null (also for a
     *  time that is not a finite number). */
    TRBarTimeDefinition* splitAtTime(double time);
    void clearIndividualBeats();
    void scaleIndividualBeats(double oldTempo);

private:
    friend class TRTimeTrack;

    enum CacheBit : uint32_t {
        kSignatureCache = 1u << 0,
        kPlaceCache = 1u << 1,
    };

    /** The values that the definition's place in its track decides. */
    struct Place {
        int32_t index = -1;
        int32_t barCount = 0;
        int32_t startQuanta = 0;
        int32_t startBar = 0;
        double startQuarters = 0.0;
        double nextStartQuarters = -1.0;
        double nextExternalTime = -1.0;
        bool isOnlyDefinition = true;
        bool hasPreviousDefinition = false;
        bool hasNextDefinition = false;
    };

    void _updateCachedValues();
    void _notifyDidChange();
    const Place& _getPlace();
    bool _hasValidPlace() const;
    /** The definition so many places after this one in its track's list, or null. */
    TRBarTimeDefinition* _neighbourAt(int32_t offset);
    /** Set by the track's pass over its list. */
    void _takePlace(const Place& place, uint64_t generation);
    QFList* _trackDefinitions();
    /** The index n of the individual beat whose span holds d, or -1. */
    int32_t _individualBeatIndexFor(double d);
    const double* _beats() const;
    int32_t _beatCount() const;
    /** Whether the individual beats stay finite numbers when scaled by the factor. */
    bool _individualBeatsScaleFinitely(double factor) const;

    TRTimeTrack* _timeTrack = nullptr; // not retained
    int32_t _numerator = 4;
    int32_t _denominator = 4;
    bool _triplets = false;
    double _tempo = 120.0;
    double _externalTime = 0.0;
    double _externalTimeAnchor = 0.0;
    bool _isNewDefinitionSequenceStart = false;
    QFStorage* _individualBeats = nullptr;
    double _prevExternalTime = 0.0;
    double _prevExternalTimeAnchor = 0.0;
    double _quartersPerQuantum = 1.0 / kQuantaPerQuarter;

    // Caches: filled on first use, all dropped by invalidateCaches. The place is valid for the
    // generation of its track's map it was found in.
    uint32_t _validCaches = 0;
    double _secondsPerBeat = 0.0;
    double _secondsPerBar = 0.0;
    int32_t _beatGroupQuanta = 0;
    QFList* _beatGroupList = nullptr;
    int32_t _quantaPerBeat = 0;
    Place _place;
    uint64_t _placeGeneration = 0;
};

/** Saturates a double at the int range (NaN gives 0) after truncation toward zero. */
int32_t TRSaturatingTrunc(double value);
