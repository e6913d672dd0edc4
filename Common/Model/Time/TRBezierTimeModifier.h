#pragma once

#include "Common/Model/Time/WBBezierCurve.h"

#include <cstdint>

class QFList;
class TRWaveSegment;

/**
 * The time warp of one wave segment: a bezier curve made of the time-handle segments of the
 * segment's notes, chained end to start, from played time (x) to source time (y). The renderer
 * never evaluates it while playing: the modifier samples the curve into the wave segment's time
 * table, one value per frame, and rebuilds only the part that edited notes touch.
 *
 * Table entry i belongs to the source time s0 + D i / N (s0 the segment's start in the wave, D
 * its duration, N its frame count) and holds the played time there, measured from the played
 * time of s0 and divided by D: an unwarped segment has entry i = i / N.
 *
 * Ownership: as WBBezierCurve (the notes' handles own the segments; curve and segments hold
 * each other until removeAllSegments). The wave segment is not retained; it owns the modifier.
 * Not archived: it is rebuilt from the notes. Thread: the user-interface thread.
 *
 *     modifier->buildFromNotes(segment->getNotes());
 *     int32_t first = 0, last = 0;
 *     modifier->computeTimeTable(changedNotes, &first, &last); // entries first .. last rewritten
 */
class TRBezierTimeModifier : public WBBezierCurve {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    TRWaveSegment* getWaveSegment() const { return _waveSegment; }
    /** The curve becomes the identity over [-D, 2D] of the segment's duration D; null lets go of the segment. */
    void attachToWaveSegment(TRWaveSegment* waveSegment);
    /** The curve becomes the notes' time-handle segments in list order, with their polynomials
     *  computed; the first note's wave segment becomes the modifier's. Null (the curve as it
     *  was) for no notes or a first note without wave segment. */
    TRBezierTimeModifier* buildFromNotes(QFList* notes);
    /**
     * Fills the part of the wave segment's time table that the notes cover, with their
     * neighbours in the segment; the whole table when the first or last of them ends the
     * segment; the identity for a wave that is not detected. Answers the first and last entry
     * written (0 and 0 when nothing was). Does nothing without notes, table, frames or
     * duration; writes only entries 0 to N, and evaluates one curve segment a bounded number
     * of times. The curve holds the same segments afterwards.
     */
    void computeTimeTable(QFList* notes, int32_t* firstIndex, int32_t* lastIndex);

private:
    TRWaveSegment* _waveSegment = nullptr; // not retained
};
