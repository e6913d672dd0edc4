#pragma once

// What the table computations of the wave segment share: scoped access to table bytes, reads
// of the source wave's curves that stay inside the curve, and the crossfaded per-note curves.
#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Playback/TRTableEntry.h"
#include "Common/Model/Playback/TRSupportingTables.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace TRSegmentTables {

/** A table's bytes as T, locked for a scope; a null table gives a null pointer. */
template <typename T>
class TableBytes {
public:
    explicit TableBytes(QFData* table) : _table(table)
    {
        if (_table)
            _table->lockBytes();
    }
    ~TableBytes()
    {
        if (_table)
            _table->unlockBytes();
    }
    TableBytes(const TableBytes&) = delete;
    TableBytes& operator=(const TableBytes&) = delete;
    T* values() const { return _table ? static_cast<T*>(_table->bytes()) : nullptr; }

private:
    QFData* _table;
};

/** A source curve from the segment's first frame on; frames past its end read the fallback. */
class SourceCurve {
public:
    SourceCurve(QFData* curve, int32_t firstFrame) : _curve(curve)
    {
        if (!_curve)
            return;
        _curve->lockBytes();
        const int64_t count = _curve->getLength() / static_cast<int32_t>(sizeof(float));
        if (firstFrame >= 0 && firstFrame < count) {
            _values = static_cast<const float*>(_curve->bytes()) + firstFrame;
            _count = count - firstFrame;
        }
    }
    ~SourceCurve()
    {
        if (_curve)
            _curve->unlockBytes();
    }
    SourceCurve(const SourceCurve&) = delete;
    SourceCurve& operator=(const SourceCurve&) = delete;
    bool exists() const { return _values != nullptr; }
    float at(int64_t frame, float fallback) const { return frame >= 0 && frame < _count ? _values[frame] : fallback; }

private:
    QFData* _curve;
    const float* _values = nullptr;
    int64_t _count = 0;
};

inline TRMelodyNote* noteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

template <typename T>
inline T finiteOr(T value, T fallback)
{
    return std::isfinite(value) ? value : fallback;
}

inline float centsToHertz(float cents)
{
    return 8.1757989f * std::pow(2.0f, cents * 0.000833333f);
}

/** Truncated toward zero and held to 0 .. 2^24; 0 for what is not a number. */
inline int32_t truncatedIndex(double value)
{
    const double truncated = std::trunc(value);
    if (!(truncated > 0.0))
        return 0;
    return static_cast<int32_t>(std::min(truncated, 16777216.0));
}

/** Adds 0.5 and truncates toward zero, within the range of int32_t; 0 for what is not a number. */
inline int32_t roundedInt32(double value)
{
    const double rounded = std::trunc(value + 0.5);
    if (!std::isfinite(rounded))
        return 0;
    return static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

/** The fade table's index for step k of a crossfade of `length` steps. */
inline int32_t fadeIndex(int32_t fadeSize, int32_t length, int32_t k)
{
    const double place = std::trunc(static_cast<double>(fadeSize) / length * k);
    return static_cast<int32_t>(std::clamp(place, 0.0, static_cast<double>(fadeSize - 1)));
}

/** The notes with the segment's note before the first and after the last added, as asked. Autoreleased. */
inline QFList* widenedNotes(QFList* notes, bool previous, bool next)
{
    QFList* widened = QFList::createWithList(notes);
    if (previous) {
        if (TRNote* before = noteAt(widened, 0)->getPreviousNoteInSegment())
            widened->insertObjectAtIndex(before, 0);
    }
    if (next) {
        if (TRNote* after = noteAt(widened, widened->getCount() - 1)->getNextNoteInSegment())
            widened->addObject(after);
    }
    return widened;
}

/**
 * A per-note value held constant and crossfaded into the next note's through the shared fade
 * table: from the first note's start (after its predecessor, or frame 0) to the end of the last
 * note's crossfade (the end of the curve without a next note). `ownFade` and `nextFade` give
 * the seconds of the crossfade before and after the border. Answers the frames written, [from, to).
 */
template <typename Value, typename OwnFade, typename NextFade, typename StartTime>
std::pair<int32_t, int32_t> fillCrossfaded(TRWaveSegment* segment, QFList* notes, std::vector<float>& curve, Value value, OwnFade ownFade,
                                           NextFade nextFade, StartTime startTime)
{
    const auto end = static_cast<int32_t>(curve.size());
    const double rate = segment->getSourceFrameRate();
    const float* fade = TRSupportingTables::getSharedTables()->getFadeTable();
    const int32_t fadeSize = TRSupportingTables::getSharedTables()->getFadeTableSize();
    TRMelodyNote* first = noteAt(notes, 0);
    auto* before = static_cast<TRMelodyNote*>(first->getPreviousNoteInSegment());
    int32_t position = before ? segment->getFrameIndexForSourceTime(startTime(before, first)) : 0;
    int32_t lowest = position;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = noteAt(notes, i);
        auto* next = static_cast<TRMelodyNote*>(note->getNextNoteInSegment());
        const float own = value(note, next);
        const double fadeBefore = next ? ownFade(note, next) : 0.0;
        const int32_t holdEnd = next ? segment->getFrameIndexForSourceTime(note->getEndInSourceWave() - fadeBefore) : end;
        for (int32_t k = position; k < holdEnd; k++)
            curve[static_cast<size_t>(k)] = own;
        if (!next) {
            position = std::max(position, holdEnd);
            break;
        }
        const float following = value(next, static_cast<TRMelodyNote*>(next->getNextNoteInSegment()));
        const int32_t length = truncatedIndex((fadeBefore + nextFade(note, next)) * rate);
        lowest = std::min(lowest, holdEnd);
        for (int32_t k = 0; k < length && holdEnd + k < end; k++) {
            const float c = fade[fadeIndex(fadeSize, length, k)];
            curve[static_cast<size_t>(holdEnd + k)] = own * (1.0f - c) + following * c;
        }
        position = std::max(position, std::min(holdEnd + length, end));
    }
    return { lowest, position };
}

} // namespace TRSegmentTables
