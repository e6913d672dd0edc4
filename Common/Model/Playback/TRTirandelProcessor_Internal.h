#pragma once

// Shared by the renderer's source files only: how routines read a segment's tables and rings,
// the kernels and channel layouts of their per-frame loops, the shared frame of control steps,
// and how they keep their state in the segment.

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRRingReading.h"
#include "Common/Model/Playback/TRTableEntry.h"
#include "Common/Model/Playback/TRTirandelProcessor.h"
#include "QFAudio/Formats/QFAudioIndexFifo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace TRRender {

/** Source positions beyond this many samples read silence; refills never ask for them. */
inline constexpr double kFarthestPosition = 2147483000.0;
/** The largest gain a table may ask for (60 dB); a larger or non-finite one is cut to it. */
inline constexpr float kLargestGain = 1000.0f;

/** The value within [low, high]; a value that is not a number gives `low`. */
inline double bounded(double value, double low, double high)
{
    if (!(value >= low))
        return low;
    return value <= high ? value : high;
}

/** A finite value, else `fallback`. */
inline double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

inline float boundedGain(double gain)
{
    return static_cast<float>(bounded(finiteOr(gain, 0.0), -kLargestGain, kLargestGain));
}

/** trunc(value) as a sample index, saturated at the 32-bit range; 0 for a value that is not a number. */
inline int32_t sampleIndex(double value)
{
    if (!(value == value))
        return 0;
    return static_cast<int32_t>(bounded(std::trunc(value), -kFarthestPosition, kFarthestPosition));
}

/** A segment's notes as its note table holds them: the count (+ 0.5) twice, then six values per
 *  note, the nominal frequency fifth and the start in song time sixth; never more notes than the
 *  table's length holds. */
struct SegmentNotes {
    static constexpr int32_t kMostNotes = 1 << 20;
    static constexpr int32_t kRecord = 6;
    static constexpr int32_t kRecordStart = 2;

    const double* table = nullptr;
    int32_t count = 0;

    explicit SegmentNotes(const TRPlaySegStruct* segment) : table(TRLoadTablePointer(segment->noteTable))
    {
        if (!table)
            return;
        double most = kMostNotes;
        if (segment->noteTableLength > 0)
            most = std::min(most, static_cast<double>(std::max(segment->noteTableLength - kRecordStart, 0) / kRecord));
        count = static_cast<int32_t>(bounded(table[0], 0.0, most));
    }
    double frequency(int32_t i) const { return table[kRecordStart + kRecord * i + 4]; }
    double start(int32_t i) const { return table[kRecordStart + kRecord * i + 5]; }
    double nextStart(int32_t i) const { return i + 1 < count ? start(i + 1) : std::numeric_limits<double>::infinity(); }
    /** The last note starting before t, by bisection (the first when none does). */
    int32_t noteAt(double t) const
    {
        int32_t low = 0;
        int32_t high = count;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (start(middle) < t)
                low = middle + 1;
            else
                high = middle;
        }
        return std::max(low - 1, 0);
    }
};

/** The portamento time of the play parameters, at least 0.0001 s. */
inline float portamentoOf(const TRArrangementPlayParams* params)
{
    const double time = params ? finiteOr(params->getPortamentoTime(), 0.0) : 0.0;
    return static_cast<float>(std::max(time, 0.0001));
}

/** The part of a pending correction of the table time (s) to glide in at this control step: a
 *  tenth of it, or the rest once it is 0.002 s or less. */
inline double takeCorrection(TRPlaySegStruct* segment)
{
    if (!segment->correctionPending.load())
        return 0.0;
    // The flag goes first: a correction added after the exchange sets it again, so none is lost.
    segment->correctionPending.store(false);
    const double correction = finiteOr(segment->positionCorrection.exchange(0.0), 0.0);
    if (std::fabs(correction) > 0.002) {
        segment->positionCorrection.fetch_add(correction - 0.1 * correction);
        segment->correctionPending.store(true);
        return 0.1 * correction;
    }
    return correction;
}

/** The entries of the inverse time table a routine may read. */
inline int32_t timeTableFrames(const TRPlaySegStruct* segment)
{
    int32_t count = segment->tableFrameCount;
    if (segment->inverseTimeTableLength > 0)
        count = std::min(count, segment->inverseTimeTableLength);
    return count;
}

/** A description a routine can play from: sizes, rates and times that are numbers in range. */
inline bool isPlayable(const TRPlaySegStruct* segment, double sampleRate)
{
    return segment->tableFrameCount > 0 && segment->lengthInSource >= 0 && segment->sourceSampleRate >= 1.0
        && segment->sourceSampleRate < 1.0e7 && sampleRate >= 1.0 && sampleRate < 1.0e7 && segment->tableFrameRate > 0.0
        && std::isfinite(segment->tableFrameRate) && std::isfinite(segment->timeScale.load(std::memory_order_relaxed))
        && std::isfinite(segment->startTime.load(std::memory_order_relaxed));
}

/** The table frame of a table time, clamped to the time table. */
inline double tableFrameOf(const TRPlaySegStruct* segment, double tableTime)
{
    return bounded(tableTime * segment->tableFrameRate, 0.0, timeTableFrames(segment) - 1);
}

/** The inverse time table at a fractional frame (0 .. 1 of the segment's source length). */
inline double timeValueAt(const TRPlaySegStruct* segment, double frame)
{
    const int32_t last = timeTableFrames(segment) - 1;
    if (!segment->inverseTimeTable || last < 0)
        return 0.0;
    const auto i = static_cast<int32_t>(frame);
    const int32_t j = std::min(i + 1, last);
    const double* table = segment->inverseTimeTable;
    const double at = TRLoadTableEntry(table, i);
    return finiteOr(at + (TRLoadTableEntry(table, j) - at) * (frame - i), 0.0);
}

/** Where a table time lies in the source: the frame of the per-source-frame tables and the
 *  position in source samples (from the file's start). */
struct TRSourcePlace {
    double frame;
    double position;
};

inline TRSourcePlace sourcePlaceOf(const TRPlaySegStruct* segment, double tableTime)
{
    const double v = timeValueAt(segment, tableFrameOf(segment, tableTime));
    const double position = v * segment->lengthInSource + segment->startInSource;
    return { bounded(segment->tableFrameCount * v, 0.0, segment->tableFrameCount - 1),
        bounded(position, -kFarthestPosition, kFarthestPosition) };
}

/** A per-source-frame table (tableFrameCount entries) at a fractional frame; `fallback` for a
 *  table that is missing. */
inline double frameTableAt(const TRPlaySegStruct* segment, const float* table, double frame, double fallback = 0.0)
{
    if (!table)
        return fallback;
    const double place = bounded(frame, 0.0, segment->tableFrameCount - 1);
    const auto i = static_cast<int32_t>(place);
    const int32_t j = std::min(i + 1, segment->tableFrameCount - 1);
    const double at = TRLoadTableEntry(table, i);
    return at + (static_cast<double>(TRLoadTableEntry(table, j)) - at) * (place - i);
}

/** The segment's rings as one routine call reads them. */
struct TRSourceRings {
    QFAudioIndexFifo* fifo[2] {};
    const float* left = nullptr;
    const float* right = nullptr;
    uint32_t mask = 0;
    int32_t count = 0;

    /** False when the segment has no ring to read (or two that differ in size). */
    bool take(const TRPlaySegStruct* segment)
    {
        fifo[0] = segment->getRing(0);
        fifo[1] = segment->getRing(1);
        if (!fifo[0] || !fifo[0]->buffer)
            return false;
        left = fifo[0]->buffer;
        mask = static_cast<uint32_t>(fifo[0]->mask);
        count = 1;
        if (fifo[1] && fifo[1]->buffer && fifo[1]->mask == fifo[0]->mask) {
            right = fifo[1]->buffer;
            count = 2;
        }
        return true;
    }
};

/** Reads ring samples at integer positions, for plain play at the source's own rate. */
struct TRExactRingKernel {
    static float one(const float* ring, uint32_t mask, double position, bool, float)
    {
        const int32_t k = sampleIndex(position);
        return k < 0 ? 0.0f : TRRingSample(ring, mask, k);
    }
    static float mixed(const float* left, const float* right, uint32_t mask, double position, bool, float)
    {
        const int32_t k = sampleIndex(position);
        return k < 0 ? 0.0f : (TRRingSample(left, mask, k) + TRRingSample(right, mask, k)) * 0.5f;
    }
};

/**
 * One frame of source as a layout of source rings (1 or 2) onto outputs (1 or 2) reads it: one
 * ring goes to both outputs, two rings onto one output are mixed to their mean, two onto two
 * go each to its own.
 */
template <class Kernel, int Sources, int Outputs>
struct TRLayout {
    static constexpr int kOutputs = Outputs;

    static void read(const TRSourceRings& rings, double position, bool limit, float& left, float& right)
    {
        if constexpr (Sources == 1) {
            left = right = Kernel::one(rings.left, rings.mask, position, limit, 1.0f);
        } else if constexpr (Outputs == 1) {
            left = right = Kernel::mixed(rings.left, rings.right, rings.mask, position, limit, 1.0f);
        } else {
            left = Kernel::one(rings.left, rings.mask, position, limit, 1.0f);
            right = Kernel::one(rings.right, rings.mask, position, limit, 1.0f);
        }
    }
    static void add(float* outLeft, float* outRight, int32_t i, float left, float right)
    {
        outLeft[i] += left;
        if constexpr (Outputs == 2)
            outRight[i] += right;
    }
};

/** Calls `run.template operator()<Layout>()` with the layout of the kernel, ring count and
 *  output count, so that each per-frame loop is made once per combination. */
template <class Kernel, class Run>
void withLayout(int32_t sources, int32_t outputs, Run&& run)
{
    if (sources == 2 && outputs == 2)
        run.template operator()<TRLayout<Kernel, 2, 2>>();
    else if (sources == 2)
        run.template operator()<TRLayout<Kernel, 2, 1>>();
    else if (outputs == 2)
        run.template operator()<TRLayout<Kernel, 1, 2>>();
    else
        run.template operator()<TRLayout<Kernel, 1, 1>>();
}

template <class Run>
void withKernelAndLayout(bool cubic, int32_t sources, int32_t outputs, Run&& run)
{
    if (cubic)
        withLayout<TRCubicRingKernel>(sources, outputs, run);
    else
        withLayout<TRLinearRingKernel>(sources, outputs, run);
}

/**
 * Copies a routine's named values between its locals and the segment's routine storage: the
 * state type lists its fields once (`fields(f)` calls f on each), floats go to routineFloats,
 * doubles and integers to routineDoubles, in order.
 */
template <class State>
void loadState(const TRPlaySegStruct* segment, State& state)
{
    int32_t floats = 0;
    int32_t doubles = 0;
    state.fields([&](auto& value) {
        using T = std::remove_reference_t<decltype(value)>;
        if constexpr (std::is_same_v<T, float>)
            value = segment->routineFloats[floats++];
        else
            value = static_cast<T>(segment->routineDoubles[doubles++]);
    });
}

template <class State>
void saveState(TRPlaySegStruct* segment, State& state)
{
    int32_t floats = 0;
    int32_t doubles = 0;
    state.fields([&](auto& value) {
        using T = std::remove_reference_t<decltype(value)>;
        if constexpr (std::is_same_v<T, float>)
            segment->routineFloats[floats++] = value;
        else
            segment->routineDoubles[doubles++] = static_cast<double>(value);
    });
}

/** The number of floats and doubles a state keeps, checked against the segment's storage. */
template <class State>
constexpr bool fitsRoutineStorage()
{
    State state {};
    int32_t floats = 0;
    int32_t doubles = 0;
    state.fields([&](auto& value) {
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(value)>, float>)
            floats++;
        else
            doubles++;
    });
    return floats <= TRPlaySegStruct::kRoutineFloatCount && doubles <= TRPlaySegStruct::kRoutineDoubleCount;
}

} // namespace TRRender

/**
 * The shared frame of the routines that follow the control period: every 100 output frames a
 * control step (placing the routine first when the segment is not synchronised, stopping
 * without output outside the segment's window), then the frames up to the next step. The body
 * provides load(), place(), control(placing) -> false to stop the block, frames(n) and store().
 */
template <class Body>
void TRTirandelProcessor::_runSharedFrame(TRPlaySegStruct* segment, Body& body)
{
    body.load();
    while (_framesLeft > 0) {
        if (segment->controlCountdown <= 0) {
            segment->controlCountdown = kControlPeriod;
            const bool placing = !segment->synchronised.load();
            if (placing) {
                body.place();
                segment->synchronised.store(true);
            }
            if (!(_runningSongTime >= segment->windowStart.load(std::memory_order_relaxed)
                  && _runningSongTime <= segment->windowEnd.load(std::memory_order_relaxed))) {
                segment->synchronised.store(false);
                return;
            }
            if (!body.control(placing)) {
                segment->synchronised.store(false);
                return;
            }
        }
        const int32_t n = std::min(segment->controlCountdown, _framesLeft);
        body.frames(n);
        _outLeft += n;
        if (_outRight)
            _outRight += n;
        _runningSongTime += n * _frameTimeStep;
        _framesLeft -= n;
        segment->controlCountdown -= n;
    }
    body.store();
}
