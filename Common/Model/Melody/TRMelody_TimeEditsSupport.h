#pragma once

// Small helpers shared by the melody's time edits: runs of notes, neighbours in a segment, the
// speed of a note against its segment, and the guard that puts every note back when an edit
// raises.

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"

#include <vector>

namespace TRTimeEdits {

inline constexpr int32_t kNoteTimeKind = 12;
inline constexpr int32_t kMelodyTimeRangeKind = 13;
inline constexpr int32_t kBothOptions = TRMelody::kTellSegments | TRMelody::kUpdateDisplay;
// A neighbour in another segment that ends or starts closer than this follows a move.
inline constexpr double kNeighbourGap = 0.1;
// A stepped move that fell short by this much hands the rest on.
inline constexpr double kShortfall = 1e-6;
// Spans below this are empty: nothing is divided by them.
inline constexpr double kEmptySpan = 1e-12;

inline TRMelodyNote* noteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

inline TRMelodyNote* nextOf(TRMelodyNote* note)
{
    return note ? static_cast<TRMelodyNote*>(note->getNextNote()) : nullptr;
}

inline TRMelodyNote* previousOf(TRMelodyNote* note)
{
    return note ? static_cast<TRMelodyNote*>(note->getPreviousNote()) : nullptr;
}

inline TRMelodyNote* nextInSegment(TRMelodyNote* note)
{
    return note ? static_cast<TRMelodyNote*>(note->getNextNoteInSegment()) : nullptr;
}

inline TRMelodyNote* previousInSegment(TRMelodyNote* note)
{
    return note ? static_cast<TRMelodyNote*>(note->getPreviousNoteInSegment()) : nullptr;
}

inline bool sameSegment(TRMelodyNote* a, TRMelodyNote* b)
{
    return a && b && a->getWaveSegment() == b->getWaveSegment();
}

inline bool isSilent(TRMelodyNote* note)
{
    return note && note->isSilenceOrNoise();
}

/** Played span over source span against 1 / the segment's time scale. */
inline double speedAgainstSegment(TRMelodyNote* note)
{
    TRWaveSegment* segment = note->getWaveSegment();
    const double scale = segment ? segment->getPlayTimeScale() : 1.0;
    return note->getTimeHandle()->getSpeed() * scale;
}

inline bool isCompressed(TRMelodyNote* note)
{
    return note && speedAgainstSegment(note) < 1.0;
}

inline bool isExpanded(TRMelodyNote* note)
{
    return note && speedAgainstSegment(note) > 1.0;
}

/** The note's time-handle start point moved along played time. */
inline bool moveStartPoint(TRMelodyNote* note, double dx)
{
    return note->getTimeHandle()->getBezierSegment()->movePointBy(dx, 0.0, 0);
}

inline void setMoveChecking(QFList* notes, bool enabled)
{
    for (int32_t i = 0; i < notes->getCount(); i++)
        noteAt(notes, i)->getTimeHandle()->getBezierSegment()->setMoveCheckingEnabled(enabled);
}

/** The listed notes in melody runs: each note of a run is the next note of the one before. */
inline std::vector<std::vector<TRMelodyNote*>> splitIntoRuns(QFList* notes)
{
    std::vector<std::vector<TRMelodyNote*>> runs;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = noteAt(notes, i);
        if (runs.empty() || nextOf(runs.back().back()) != note)
            runs.emplace_back();
        runs.back().push_back(note);
    }
    return runs;
}

/** Runs the edit; when it raises, every note of the melody takes its saved time state back
 *  before the raise goes on to the enclosing frame. */
template <class Edit>
bool guardedTimeEdit(TRMelody* melody, Edit edit)
{
    bool done = false;
    QFGuard([&] { done = edit(); },
            [&](QFException* exception) {
                setMoveChecking(melody->getMelodyNotes(), true);
                melody->restoreNoteTimeStates(melody->getMelodyNotes());
                exception->raise();
            });
    return done;
}

} // namespace TRTimeEdits
