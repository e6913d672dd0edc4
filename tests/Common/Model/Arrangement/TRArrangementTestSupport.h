#pragma once

// Arrangements for the tests: one with its undo manager, tracks whose melodies hold wave
// segments of detected notes, and the undo step helpers.

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFUndoManager.h"

#include <vector>

/** A new arrangement (the caller releases it) with its undo manager. */
inline TRArrangement* makeArrangementWithUndo()
{
    TRArrangement* arrangement = QFNew<TRArrangement>();
    arrangement->createUndoManager();
    return arrangement;
}

/** Closes the frame and undoes it. */
inline void undoArrangementStep(TRArrangement* arrangement)
{
    arrangement->getUndoManager()->closeFrame();
    arrangement->getUndoManager()->undo();
}

/** A melody (autoreleased) whose wave segments each hold one note of a second, one segment per
 *  start time, all in the melody's segment list. */
inline TRTestMelody* makeMelodyWithSegments(const std::vector<double>& starts)
{
    auto* melody = QFAutorelease(QFNew<TRTestMelody>());
    TRSourceWave* wave = makeDetectedWave(60.0);
    for (double start : starts) {
        TRWaveSegment* segment = makeSegment(melody, wave, { { start, start + 1.0 } });
        if (!melody->getAllWaveSegments()->containsObjectIdenticalTo(segment))
            melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, melody->getAllWaveSegments()->getCount());
    }
    melody->forgetHistory();
    return melody;
}

inline TRWaveSegment* segmentOf(TRMelody* melody, int32_t index)
{
    return static_cast<TRWaveSegment*>(melody->getAllWaveSegments()->getObjectAtIndex(index));
}

/** The play structures of the track's chain from its head. */
inline std::vector<TRPlaySegStruct*> chainOf(TRTrack* track)
{
    std::vector<TRPlaySegStruct*> chain;
    for (TRPlaySegStruct* s = track->getPlayChainHead(); s && chain.size() < 1000; s = s->next.load())
        chain.push_back(s);
    return chain;
}
