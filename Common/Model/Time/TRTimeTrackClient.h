#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class TRBarTimeDefinition;
class TRTimeTrack;
class WBPosValue;

/** A position of the tick cursor: a beat of the beat table. */
struct TRTick {
    double time = 0.0;
    int32_t beatInBar = 0;
    int32_t index = 0;
    int32_t quantaPerBeat = 0;
};

/** A position of the beat cursor. */
struct TRBeat {
    double time = 0.0;
    int32_t beatInBar = 0;
};

/** A position of the bar cursor. */
struct TRBar {
    double time = 0.0;
    int32_t index = 0;
    bool startsDefinition = false;
};

/**
 * A cursor on a time track for code that walks time in order (rulers, score, transport, the
 * track's own beat table). It keeps the definition valid at the last position, so nearby
 * conversions need no look-up, and three walking cursors: over the beats of the definitions,
 * over the bars, and over the beat table (ticks). A client whose track replaced its beat
 * table, or that has no position yet, starts again from time 0 on its next walking call.
 *
 * Made only by TRTimeTrack::createClient; the track's client list owns it. Holds the current
 * definition (retained); the track is not retained. Thread: user interface.
 *
 *     TRTimeTrackClient* client = track->createClient();
 *     for (TRBeat beat = client->getBeatAtOrBeforeTime(0.0); beat.time < 8.0; beat = client->getNextBeat())
 *         drawBeatLine(beat.time, beat.beatInBar == 0);
 *     track->removeClient(client);
 */
class TRTimeTrackClient : public QFObject {
public:
    /** How close a cursor may come to the next definition's start (or to the beat table's
     *  end) before it counts as there. */
    static constexpr double kDefinitionTolerance = 0.0001;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Set by the track; cleared when the track removes the client. */
    void setTimeTrack(TRTimeTrack* timeTrack) { _timeTrack = timeTrack; }
    TRTimeTrack* getTimeTrack() const { return _timeTrack; }
    /** The track replaced its beat table: the tick cursor and the cached definition start again. */
    void invalidate();
    bool isValid() const { return _valid; }

    // Definition cache.
    TRBarTimeDefinition* getCurrentDefinition();
    void setTime(double time);
    void setQuarters(double quarters);

    // Conversions through the cached definition.
    /** The definition's tempo field, not the local tempo of individual beats. */
    double getTempoAtTime(double time);
    double getQuartersForTime(double time);
    double getTimeForQuarters(double quarters);
    int32_t getQuantaForTime(int32_t grid, double time);

    // Beat cursor.
    TRBeat getBeatAtOrBeforeTime(double time);
    TRBeat getNextBeat();

    // Bar cursor.
    TRBar getBarAtOrBeforeTime(double time);
    TRBar getNextBar();

    // Tick cursor over the beat table.
    TRTick getFirstTickAtTime(double time);
    TRTick getNextTick();

private:
    void _takeDefinition(TRBarTimeDefinition* definition);
    void _dropDefinitionWhenInvalid();
    int32_t _beatInBarForTick(const double* table, int32_t index) const;

    TRTimeTrack* _timeTrack = nullptr;      // not retained
    WBPosValue* _nextBeatSizeChange = nullptr; // not retained
    int32_t _nextBeatSizeChangeIndex = 0;   // its place in the track's beat-size list
    TRBarTimeDefinition* _currentDefinition = nullptr;
    double _beatTime = 0.0;
    double _barTime = 0.0;
    double _tickTime = 0.0;
    int32_t _quantaPerBeat = 0;
    int32_t _beatInBar = 0;
    int32_t _barIndex = 0;
    int32_t _tickIndex = 0;
    bool _valid = false;
};
