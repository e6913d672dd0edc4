// Cutting a segment down to the notes of a source range.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "QFFoundation/Containers/QFList.h"

#include <algorithm>

namespace {

TRMelodyNote* cuttingNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

/** A note from b to c stays when it lies inside [start, end], or when more of it lies inside than out. */
bool cuttingKeepsNote(double b, double c, double start, double end)
{
    if (start <= b && c <= end)
        return true;
    if (start > b && end < c)
        return end - start > (c - b) / 2.0;
    if (start > b && start < c && c <= end)
        return c - start > start - b;
    if (start <= b && b < end && end < c)
        return end - b > c - end;
    return false;
}

} // namespace

TRWaveSegment* TRWaveSegment::trimToTimeRange(double start, double end)
{
    const int32_t count = _notes->getCount();
    int32_t first = count;
    int32_t last = -1;
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = cuttingNoteAt(_notes, i);
        if (cuttingKeepsNote(note->getStartInSourceWave(), note->getEndInSourceWave(), start, end)) {
            first = std::min(first, i);
            last = i;
        }
    }
    while (first <= last && cuttingNoteAt(_notes, first)->isSilenceOrNoise())
        first++;
    while (last >= first && cuttingNoteAt(_notes, last)->isSilenceOrNoise())
        last--;
    // Nothing kept leaves the segment as it was: the caller drops it.
    if (first > last)
        return nullptr;
    if (last + 1 < count)
        cuttingNoteAt(_notes, last)->setEndInSourceWave(false, cuttingNoteAt(_notes, last + 1)->getStartInSourceWave());
    for (int32_t i = count - 1; i > last; i--)
        _removeNote(cuttingNoteAt(_notes, i));
    for (int32_t i = first - 1; i >= 0; i--)
        _removeNote(cuttingNoteAt(_notes, i));
    setTimeRangeFromNotes(kDefaultRampTime, kDefaultRampTime, _notes);
    return this;
}
