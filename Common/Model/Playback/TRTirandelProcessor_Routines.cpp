// The simple routines: 0 click, 1 detected-pitch tone, 2 plain play, 3 tape-style varispeed;
// and what all routines share: the ring refill and the export recorder.
#include "Common/Model/Playback/TRTirandelProcessor_Internal.h"

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "Common/Model/Playback/TRExportRecorder.h"
#include "Common/Model/Playback/TRInterpolationKernels.h"
#include "Common/Model/Playback/TRPlaybackTables.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace TRRender;

namespace {

// The refill reaches this far on either side of what the coming period reads.
constexpr double kRefillMargin = 1000.0;
// A click fades out below this amplitude.
constexpr float kClickFloor = 0.005f;
// The first grid beat sounded when placing may lie this much before the song time.
constexpr double kClickLookBack = 0.04;
// A beat period shorter than this (or not a number) has no beats.
constexpr double kShortestBeatPeriod = 1e-4;
// Plain play copies ring samples when the source and output rates differ by less than this (Hz).
constexpr double kSameRate = 0.1;
// Written as the level wherever no level is known: over stretches filled while placing, and in
// place of a level that is not finite.
constexpr float kNoLevel = -0.000001f;

// The click's beat grid: a header of seven values (grid start, beat period and beats per bar
// before it; the first time after it, the beat count, period and beats per bar after it), then
// a song time and a first-of-bar flag (0) per beat.
struct BeatGrid {
    // The whole click table, read through its header and then beat pairs; the grid does not own
    // it.
    const double* table = nullptr;
    double start = 0.0;
    double periodBefore = 0.0;
    double end = 0.0;
    double periodAfter = 0.0;
    // Both bar lengths are at least 1, so the `%` in ClickState::advance never divides by zero.
    int64_t beatsPerBarBefore = 1;
    int64_t beatsPerBarAfter = 1;
    int64_t count = 0;

    // Needs a table holding at least the seven-value header. Each bar length is truncated from [1,
    // 65536], and a value that is not a number gives 1.
    explicit BeatGrid(const double* values) : table(values)
    {
        start = values[0];
        periodBefore = values[1];
        beatsPerBarBefore = std::max<int64_t>(1, static_cast<int64_t>(bounded(values[2], 1.0, 65536.0)));
        end = values[3];
        count = TRPlaySegStruct::clickTableBeatCount(values);
        periodAfter = values[5];
        beatsPerBarAfter = std::max<int64_t>(1, static_cast<int64_t>(bounded(values[6], 1.0, 65536.0)));
    }
    // NaN fails the comparison and infinity fails isfinite, so neither gives beats.
    static bool hasBeats(double period) { return period >= kShortestBeatPeriod && std::isfinite(period); }
    // Beat i sits at header + 2i, and its flag follows it at + 1.
    double beatTime(int64_t i) const { return table[TRPlaySegStruct::kClickTableHeaderSize + 2 * i]; }
    bool isFirstOfBar(int64_t i) const
    {
        // The flag is clamped to [-1, 65536] and truncated, so 0.7 counts as first of bar, and NaN
        // becomes -1, which is not.
        return static_cast<int64_t>(bounded(table[TRPlaySegStruct::kClickTableHeaderSize + 1 + 2 * i], -1.0, 65536.0)) == 0;
    }
    // The first beat not earlier than t, by bisection over the grid (count when none).
    int64_t firstBeatFrom(double t) const
    {
        // Bisection needs beat times in ascending order. For beats 1.0, 1.5, 2.0 and t = 1.2, it
        // ends with low = 1.
        int64_t low = 0;
        int64_t high = count;
        while (low < high) {
            const int64_t middle = low + (high - low) / 2;
            if (beatTime(middle) < t)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }
};

// Which part of the song the next beat lies in. It is stored as an int32 and so goes to
// routineDoubles.
enum ClickRegion : int32_t { beforeGrid = 0, insideGrid = 1, afterGrid = 2 };

// The click's state between calls. nextBeat, beatIndex and region go to routineDoubles, and
// amplitude, phase and frequency go to routineFloats.
struct ClickState {
    double nextBeat = 0.0;
    int64_t beatIndex = 0;
    int32_t region = beforeGrid;
    float amplitude = 0.0f;
    float phase = 0.0f;
    float frequency = 0.0f;

    // loadState and saveState both walk this order, so a field reordered or added here moves every
    // slot after it.
    template <class F>
    constexpr void fields(F&& f)
    {
        f(nextBeat);
        f(beatIndex);
        f(region);
        f(amplitude);
        f(phase);
        f(frequency);
    }

    // An index past the last beat switches to the after-grid stretch, counted from beat 0 at
    // grid.end. With no usable after period, no further beat is due.
    void enterGrid(const BeatGrid& grid, int64_t index)
    {
        if (index < grid.count) {
            region = insideGrid;
            beatIndex = index;
            nextBeat = grid.beatTime(index);
        } else {
            region = afterGrid;
            beatIndex = 0;
            nextBeat = BeatGrid::hasBeats(grid.periodAfter) ? grid.end : std::numeric_limits<double>::infinity();
        }
    }

    // Sets the first beat at or after t, with a fresh, silent click, for a segment that was not
    // synchronised.
    void place(const BeatGrid& grid, double t)
    {
        amplitude = 0.0f;
        phase = 0.0f;
        if (t < grid.start && BeatGrid::hasBeats(grid.periodBefore)) {
            // beatIndex is minus the whole periods between t and the start. With start 10, period
            // 0.5 and t 8.8, trunc(2.4) = 2, so beatIndex = -2 and nextBeat = 9.0.
            beatIndex = -static_cast<int64_t>(bounded(std::trunc((grid.start - t) / grid.periodBefore), 0.0, 1.0e12));
            // t lies within one period of the start, so the grid's own first beat comes next.
            if (beatIndex == 0) {
                enterGrid(grid, 0);
                return;
            }
            region = beforeGrid;
            nextBeat = grid.start + beatIndex * grid.periodBefore;
        } else if (t < grid.start) {
            enterGrid(grid, 0);
        } else if (const int64_t first = grid.firstBeatFrom(t - kClickLookBack); first < grid.count) {
            enterGrid(grid, first);
        } else {
            region = afterGrid;
            if (BeatGrid::hasBeats(grid.periodAfter)) {
                // With end 20, period 0.5 and t 21.3, ceil(2.52) = 3 gives nextBeat 21.5. A t
                // still at or before end + 0.04 gives beat 0 at end.
                beatIndex = static_cast<int64_t>(bounded(std::ceil((t - kClickLookBack - grid.end) / grid.periodAfter), 0.0, 1.0e12));
                nextBeat = grid.end + beatIndex * grid.periodAfter;
            } else {
                beatIndex = 0;
                nextBeat = std::numeric_limits<double>::infinity();
            }
        }
    }

    // The beat due now: whether it begins a bar; then the next one.
    bool advance(const BeatGrid& grid)
    {
        switch (region) {
        case beforeGrid: {
            // For negative beatIndex, C++ `%` gives 0 only at exact multiples (-4 % 4 == 0, -3 % 4
            // == -3), so bars are counted back from the grid start.
            const bool first = beatIndex % grid.beatsPerBarBefore == 0;
            // Beat index 0 is the grid's first beat itself, so the before stretch hands over to
            // it.
            if (++beatIndex >= 0)
                enterGrid(grid, 0);
            else
                nextBeat = grid.start + beatIndex * grid.periodBefore;
            return first;
        }
        case insideGrid: {
            // After the last beat, enterGrid moves on to the after stretch.
            const bool first = beatIndex < grid.count && grid.isFirstOfBar(beatIndex);
            enterGrid(grid, beatIndex + 1);
            return first;
        }
        default: {
            // Bars after the grid are counted from beat 0 at grid.end.
            const bool first = beatIndex % grid.beatsPerBarAfter == 0;
            ++beatIndex;
            nextBeat = grid.end + beatIndex * grid.periodAfter;
            return first;
        }
        }
    }
};
// Checked when compiling: three doubles and three floats must fit the segment's routine storage.
static_assert(fitsRoutineStorage<ClickState>());

// Wraps an oscillator phase into [0, 1).
float wrapped(float phase)
{
    // Float rounding can turn a tiny negative phase into exactly 1.0f (1 - 1e-9). That, a NaN
    // phase or an infinite one fails the test and restarts at 0.
    const float wrappedPhase = phase - std::floor(phase);
    return wrappedPhase >= 0.0f && wrappedPhase < 1.0f ? wrappedPhase : 0.0f;
}

} // namespace

// Routine 0

void TRTirandelProcessor::_playClick()
{
    TRPlaySegStruct* segment = _currentSegment;
    const double* table = segment->clickTableBytes.load();
    // A _direction below 1 or a missing table ends the routine with no output and clears
    // synchronised, so the next call places again.
    if (_direction < 1 || !table) {
        segment->synchronised.store(false);
        return;
    }
    const BeatGrid grid(table);
    ClickState state;
    // A synchronised segment resumes its saved beat. Otherwise the beat is placed from the current
    // song time.
    if (segment->synchronised.load()) {
        loadState(segment, state);
    } else {
        state.place(grid, _runningSongTime);
        segment->synchronised.store(true);
    }
    const std::span<const float, kTRClickWaveformSize> waveform = TRGetClickWaveform();
    // The phase advances by frequency / sample rate per frame. For example, 1000 Hz at 48000 Hz
    // gives about 0.0208.
    const float phaseStep = _inverseSampleRate;
    double t = _runningSongTime;
    // The click does not use _runSharedFrame: it has no window check or control step, and it
    // consumes the whole block.
    for (int32_t i = 0; i < _framesLeft; i++) {
        if (state.nextBeat <= t) {
            // Beats that begin a bar sound at 2000 Hz, the others at 1000 Hz. Each restarts the
            // waveform at full amplitude.
            state.frequency = state.advance(grid) ? 2000.0f : 1000.0f;
            state.amplitude = 1.0f;
            state.phase = 0.0f;
        }
        // Below the floor the click is silent, and phase and amplitude stay as they are until the
        // next beat.
        if (state.amplitude >= kClickFloor) {
            // phase < 1 keeps the truncated index at most size - 2. There is no interpolation
            // here.
            const float sample = state.amplitude * waveform[static_cast<size_t>(state.phase * (kTRClickWaveformSize - 1))];
            _outLeft[i] += sample;
            if (_outRight)
                _outRight[i] += sample;
            state.phase = wrapped(state.phase + phaseStep * state.frequency);
            // The decay is geometric, by _clickDecay per frame, until the amplitude drops under
            // 0.005.
            state.amplitude *= _clickDecay;
        }
        t += _frameTimeStep;
    }
    _runningSongTime = t;
    _framesLeft = 0;
    saveState(segment, state);
}

// Routine 1

namespace {

// Ten floats, all kept in routineFloats: the oscillator's phase plus frequency, amplitude and
// pitch factor, each with its per-frame or per-step ramp.
struct ToneState {
    float phase = 0.0f;
    float frequency = 0.0f;
    float frequencyStep = 0.0f;
    float frequencyTarget = 0.0f;
    float amplitude = 0.0f;
    float amplitudeStep = 0.0f;
    float amplitudeTarget = 0.0f;
    float factor = 1.0f;
    float factorTarget = 1.0f;
    float factorStep = 0.0f;

    template <class F>
    constexpr void fields(F&& f)
    {
        f(phase);
        f(frequency);
        f(frequencyStep);
        f(frequencyTarget);
        f(amplitude);
        f(amplitudeStep);
        f(amplitudeTarget);
        f(factor);
        f(factorTarget);
        f(factorStep);
    }
};
static_assert(fitsRoutineStorage<ToneState>());

float toneFactor(const TRArrangementPlayParams* params, const TRPlaySegStruct* segment)
{
    // The play parameters' pitch factor times the segment's melody pitch ratio, when there is one.
    // A product that is not positive and finite gives 1.
    double factor = params ? static_cast<double>(params->getPitchFactor()) : 1.0;
    if (segment->melodyPitchRatio)
        factor *= segment->melodyPitchRatio->load(std::memory_order_relaxed);
    return factor > 0.0 && std::isfinite(factor) ? static_cast<float>(factor) : 1.0f;
}

} // namespace

// Plays the click waveform as an oscillator that follows frequencyTable, at the level of
// inputLevelCurve. It needs both tables.
void TRTirandelProcessor::_playDetectedPitch()
{
    TRPlaySegStruct* segment = _currentSegment;
    if (!isPlayable(segment, _sampleRateValue) || !segment->frequencyTable || !segment->inputLevelCurve) {
        segment->synchronised.store(false);
        return;
    }
    struct Body {
        TRTirandelProcessor& p;
        TRPlaySegStruct* segment;
        ToneState state;
        double tableTime = 0.0;
        const std::span<const float, kTRClickWaveformSize> waveform = TRGetClickWaveform();

        void load()
        {
            loadState(segment, state);
            tableTime = segment->tablePosition;
            const float target = toneFactor(p._blockPlayParams, segment);
            // A new pitch factor glides only when its ratio to the current target exceeds 1.0005.
            // The step per control step is the difference divided by portamento × sampleRate /
            // _controlPeriod. For example, 0.1 s at 48000 Hz with period 100 gives 48 steps.
            if (segment->synchronised.load() && std::fabs(std::log(target / state.factorTarget)) > std::log(1.0005f)) {
                state.factorTarget = target;
                state.factorStep = static_cast<float>((target - state.factor) / p._sampleRateValue * p._controlPeriod
                    / portamentoOf(p._blockPlayParams));
            }
        }
        void place()
        {
            // Table time is the song time since the segment's start, scaled by timeScale.
            tableTime = (p._runningSongTime - segment->startTime.load(std::memory_order_relaxed)) * segment->timeScale.load(std::memory_order_relaxed);
            const TRSourcePlace here = sourcePlaceOf(segment, tableTime);
            state = ToneState {};
            // Placing sets the factor and frequency at once, with no glide. The amplitude starts
            // at 0, so the first period fades in.
            state.factor = state.factorTarget = toneFactor(p._blockPlayParams, segment);
            state.frequency = state.frequencyTarget = frequencyAt(here.frame);
        }
        float frequencyAt(double frame) const
        {
            // The clamp to [0, sample rate] also turns a NaN frequency into 0.
            return static_cast<float>(bounded(state.factor * frameTableAt(segment, segment->frequencyTable, frame), 0.0, p._sampleRateValue));
        }
        bool control(bool placing)
        {
            // The ramps of the last period aimed at these targets, so snapping to them drops
            // accumulated float drift. When placing, the values set by place() stand instead.
            if (!placing) {
                state.frequency = state.frequencyTarget;
                state.amplitude = state.amplitudeTarget;
            }
            state.factor += state.factorStep;
            // Stops the factor on its target whichever way it moves, so it never overshoots.
            if (state.factorStep >= 0.0f ? state.factor >= state.factorTarget : state.factor <= state.factorTarget) {
                state.factor = state.factorTarget;
                state.factorStep = 0.0f;
            }
            // The targets are for the end of the coming period, one control period of song time
            // ahead.
            const double ahead = kControlPeriod * p._frameTimeStep;
            const TRSourcePlace there = sourcePlaceOf(segment, tableTime + ahead * segment->timeScale.load(std::memory_order_relaxed));
            state.frequencyTarget = frequencyAt(there.frame);
            state.frequencyStep = (state.frequencyTarget - state.frequency) * p._controlStepFactorFloat;
            // The level is the input level times rampGain, cut to ±1000 by boundedGain.
            state.amplitudeTarget = boundedGain(
                frameTableAt(segment, segment->inputLevelCurve, there.frame) * rampGain(p._runningSongTime + ahead, segment));
            state.amplitudeStep = (state.amplitudeTarget - state.amplitude) * p._controlStepFactorFloat;
            return true;
        }
        void frames(int32_t n)
        {
            const float phaseStep = p._inverseSampleRate;
            for (int32_t i = 0; i < n; i++) {
                const float place = state.phase * (kTRClickWaveformSize - 1);
                // Capping k at size - 2 keeps k + 1 inside the waveform for the linear
                // interpolation.
                const auto k = std::min(static_cast<int32_t>(place), kTRClickWaveformSize - 2);
                const float sample = state.amplitude * (waveform[k] + (place - k) * (waveform[k + 1] - waveform[k]));
                p._outLeft[i] += sample;
                if (p._outRight)
                    p._outRight[i] += sample;
                state.amplitude += state.amplitudeStep;
                state.frequency += state.frequencyStep;
                state.phase = wrapped(state.phase + phaseStep * state.frequency);
            }
            // Table time moves with song time times timeScale, just as place() derives it.
            tableTime += n * p._frameTimeStep * segment->timeScale.load(std::memory_order_relaxed);
        }
        void store()
        {
            saveState(segment, state);
            segment->tablePosition = tableTime;
        }
    } body { *this, segment, {} };
    _runSharedFrame(segment, body);
}

// Routines 2 and 3

namespace {

// Shared by routines 2 and 3. readIndex and positionTarget go to routineDoubles, and the three
// gain values go to routineFloats.
struct PlainState {
    double readIndex = 0.0;
    double positionTarget = 0.0;
    float gain = 0.0f;
    float gainStep = 0.0f;
    float gainTarget = 0.0f;

    template <class F>
    constexpr void fields(F&& f)
    {
        f(readIndex);
        f(positionTarget);
        f(gain);
        f(gainStep);
        f(gainTarget);
    }
};
static_assert(fitsRoutineStorage<PlainState>());

// The frames of routines 2 and 3: the source at a position moving by a fixed step, times a gain
// moving by its step.
template <class Layout>
void playFrames(const TRSourceRings& rings, bool limit, float* outLeft, float* outRight, int32_t n, double& position,
    double step, float& gain, float gainStep)
{
    // position and gain are references, so the caller keeps where the loop stopped for the next
    // stretch of frames.
    for (int32_t i = 0; i < n; i++) {
        float left, right;
        Layout::read(rings, position, limit, left, right);
        Layout::add(outLeft, outRight, i, gain * left, gain * right);
        position += step;
        gain += gainStep;
    }
}

} // namespace

// first and count are in source samples. The start is held at 0 or above, and the length is
// clamped to ring 0's capacity; a NaN gives 0. Any channel that fails to fill makes it return
// false.
bool TRTirandelProcessor::_refillRings(TRPlaySegStruct* segment, double first, double count)
{
    // Rings filled by hand have no client and hold all there is.
    QFSoundFileClient* client = segment->getSoundFileClient();
    if (!client)
        return true;
    TRSourceRings rings;
    // A client without a usable ring cannot be filled.
    if (!rings.take(segment))
        return false;
    const int32_t start = std::max(0, sampleIndex(first));
    const int32_t length = std::clamp(sampleIndex(count), 0, rings.fifo[0]->capacity);
    const double lookBehind = QFSoundFile::getCacheLookBehind();
    const double lookAhead = QFSoundFile::getCacheLookAhead();
    for (int32_t channel = 0; channel < rings.count; channel++) {
        if (!client->fillWindow(rings.fifo[channel], channel, start, length, lookBehind, lookAhead))
            return false;
    }
    return true;
}

void TRTirandelProcessor::_playPlain()
{
    TRPlaySegStruct* segment = _currentSegment;
    TRSourceRings rings;
    if (!isPlayable(segment, _sampleRateValue) || !rings.take(segment)) {
        segment->synchronised.store(false);
        return;
    }
    struct Body {
        TRTirandelProcessor& p;
        TRPlaySegStruct* segment;
        const TRSourceRings& rings;
        PlainState state;
        double elapsed = 0.0;
        double position = 0.0;
        // Source samples per output frame. For example, 44100 / 48000 = 0.91875.
        const double rateRatio = segment->sourceSampleRate / p._sampleRateValue;
        // Rates this close are played sample for sample, without interpolation.
        const bool exact = std::fabs(segment->sourceSampleRate - p._sampleRateValue) < kSameRate;
        // Song seconds to source samples, as placing converts them.
        const double samplesPerSecond = segment->tableFrameRate / segment->tableFrameCount * segment->lengthInSource;

        void load()
        {
            loadState(segment, state);
            // In this routine tablePosition holds song seconds since the segment's start, not
            // scaled table time.
            elapsed = segment->tablePosition;
            position = segment->sourcePosition;
        }
        void place()
        {
            state = PlainState {};
            elapsed = p._runningSongTime - segment->startTime.load(std::memory_order_relaxed);
            position = bounded(elapsed * samplesPerSecond + segment->startInSource, -kFarthestPosition, kFarthestPosition);
            // Rounds half up to the nearest whole sample for the exact kernel. It is re-derived
            // only here and after a correction.
            state.readIndex = std::trunc(position + 0.5);
        }
        bool control(bool placing)
        {
            if (!placing)
                state.gain = state.gainTarget;
            // The correction is in seconds. It moves elapsed and the source position together, and
            // readIndex follows.
            if (const double correction = takeCorrection(segment); correction != 0.0) {
                elapsed += correction;
                position = bounded(position + correction * samplesPerSecond, -kFarthestPosition, kFarthestPosition);
                state.readIndex = std::trunc(position + 0.5);
            }
            const double ahead = kControlPeriod * p._frameTimeStep;
            const double frame = (elapsed + ahead) * segment->tableFrameRate;
            state.gainTarget = boundedGain(
                frameTableAt(segment, segment->amplitudeTable, frame) * rampGain(p._runningSongTime + ahead, segment));
            state.gainStep = (state.gainTarget - state.gain) * p._controlStepFactorFloat;
            // The source samples the coming period will read, scaled by _readAheadFactor. The
            // refill spans 1000 samples on each side. For example, with 183.75 samples, it fills
            // 2183.75 samples from position - 1000.
            const double advance = p._controlPeriod * p._readAheadFactor * rateRatio;
            // A failed refill makes _runSharedFrame stop the block and clear synchronised, so the
            // next call places again.
            if (!p._refillRings(segment, position - kRefillMargin, advance + 2.0 * kRefillMargin))
                return false;
            const double sourceFrame = bounded(frame, 0.0, segment->tableFrameCount - 1);
            // The recorder gets the period curve at this frame divided by rateRatio.
            p._feedRecorder(segment, placing,
                static_cast<float>(frameTableAt(segment, segment->sourcePeriodCurve, sourceFrame) / rateRatio), sourceFrame);
            return true;
        }
        void frames(int32_t n)
        {
            const bool limit = segment->limitOutput;
            // readIndex steps one sample per frame. position still advances by rateRatio, so
            // corrections and refills use the true place.
            if (exact) {
                withLayout<TRExactRingKernel>(rings.count, p._channelCount, [&]<class Layout>() {
                    playFrames<Layout>(rings, limit, p._outLeft, p._outRight, n, state.readIndex, 1.0, state.gain, state.gainStep);
                });
                position += n * rateRatio;
            } else {
                // _highQuality selects the cubic kernel, otherwise the linear one, reading at
                // fractional positions that step by rateRatio.
                withKernelAndLayout(p._highQuality, rings.count, p._channelCount, [&]<class Layout>() {
                    playFrames<Layout>(rings, limit, p._outLeft, p._outRight, n, position, rateRatio, state.gain, state.gainStep);
                });
            }
            elapsed += n * p._frameTimeStep;
        }
        void store()
        {
            saveState(segment, state);
            segment->tablePosition = elapsed;
            segment->sourcePosition = position;
        }
    } body { *this, segment, rings, {} };
    _runSharedFrame(segment, body);
}

void TRTirandelProcessor::_playVarispeed()
{
    TRPlaySegStruct* segment = _currentSegment;
    TRSourceRings rings;
    // Varispeed also needs the inverse time table, which maps table time to source position.
    if (!isPlayable(segment, _sampleRateValue) || !segment->inverseTimeTable || !rings.take(segment)) {
        segment->synchronised.store(false);
        return;
    }
    struct Body {
        TRTirandelProcessor& p;
        TRPlaySegStruct* segment;
        const TRSourceRings& rings;
        PlainState state;
        double tableTime = 0.0;
        double position = 0.0;
        // Source samples per output frame for the current period. It sets both speed and pitch.
        double increment = 0.0;

        void load()
        {
            loadState(segment, state);
            tableTime = segment->tablePosition;
            position = segment->sourcePosition;
            increment = segment->sourceIncrement;
        }
        void place()
        {
            state = PlainState {};
            tableTime = (p._runningSongTime - segment->startTime.load(std::memory_order_relaxed)) * segment->timeScale.load(std::memory_order_relaxed);
            position = sourcePlaceOf(segment, tableTime).position;
        }
        bool control(bool placing)
        {
            if (!placing) {
                state.gain = state.gainTarget;
                // Snaps to the target the last period's increments aimed at, dropping accumulated
                // drift.
                position = state.positionTarget;
            }
            // Only part of a pending correction is applied at each step (see takeCorrection), so
            // the jump is glided.
            tableTime += takeCorrection(segment);
            const double ahead = kControlPeriod * p._frameTimeStep;
            const TRSourcePlace there = sourcePlaceOf(segment, tableTime + ahead * segment->timeScale.load(std::memory_order_relaxed));
            state.positionTarget = there.position;
            // The increment spreads the way to the target across the period, so the speed follows
            // the time table.
            increment = (there.position - position) * p._controlStepFactor;
            state.gainTarget = boundedGain(
                frameTableAt(segment, segment->amplitudeTable, there.frame) * rampGain(p._runningSongTime + ahead, segment));
            state.gainStep = (state.gainTarget - state.gain) * p._controlStepFactorFloat;
            const double advance = (there.position - position) * p._readAheadFactor;
            // For reverse play the advance is negative, so the window starts lower. From 5000 with
            // advance -300, it starts at 3700 and spans 2300 samples, up to 6000.
            const double first = position - kRefillMargin - (advance < 0.0 ? -advance : 0.0);
            if (!p._refillRings(segment, first, std::fabs(advance) + 2.0 * kRefillMargin))
                return false;
            const double period = frameTableAt(segment, segment->sourcePeriodCurve, there.frame);
            // The period is divided by the speed. An increment of 0 leaves the period undivided
            // rather than dividing by zero.
            p._feedRecorder(segment, placing, static_cast<float>(increment != 0.0 ? period / std::fabs(increment) : period), there.frame);
            return true;
        }
        void frames(int32_t n)
        {
            withKernelAndLayout(p._highQuality, rings.count, p._channelCount, [&]<class Layout>() {
                playFrames<Layout>(rings, segment->limitOutput, p._outLeft, p._outRight, n, position, increment, state.gain,
                    state.gainStep);
            });
            tableTime += n * p._frameTimeStep * segment->timeScale.load(std::memory_order_relaxed);
        }
        void store()
        {
            saveState(segment, state);
            segment->tablePosition = tableTime;
            segment->sourcePosition = position;
            // The increment is saved so the next call resumes at the same speed.
            segment->sourceIncrement = increment;
        }
    } body { *this, segment, rings, {} };
    _runSharedFrame(segment, body);
}

// The export recorder

void TRTirandelProcessor::_feedRecorder(const TRPlaySegStruct* segment, bool placing, float period, double sourceFrame)
{
    TRExportRecorder* recorder = getExportRecorder();
    // Without a recorder or the segment's extra curve, nothing is recorded.
    if (!recorder || !segment->sourceExtraCurve)
        return;
    float* pitch = recorder->getPitchValues();
    float* level = recorder->getLevelValues();
    const int32_t capacity = recorder->getCapacity();
    if (!pitch || !level || capacity <= 0)
        return;
    // Recorder frame for the end of the coming control period. For example, 48000 - 200 + 100 =
    // 47900 frames at 48000 Hz and 100 recorder frames/s gives 99.79, so end = 99.
    const double position = recorder->getFrameRate()
        * std::max(0.0, (static_cast<double>(_recorderFrameCount) - _framesLeft + kControlPeriod) * _inverseSampleRate);
    // Entries up to end - 1 are written. The clamp keeps end within capacity.
    const auto end = static_cast<int32_t>(bounded(std::trunc(position), 0.0, capacity));

    // Two values per source frame; the first of each frame is its level.
    const double frame = bounded(sourceFrame, 0.0, segment->tableFrameCount - 1);
    const auto k = static_cast<int32_t>(frame);
    const int32_t j = std::min(k + 1, segment->tableFrameCount - 1);
    // The level entries of frames k and j, which absInterpolate combines at the fraction frame -
    // k. The sign comes back through its pointer.
    const float pair[2] { segment->sourceExtraCurve[2 * k], segment->sourceExtraCurve[2 * j] };
    float sign = 1.0f;
    const float magnitude = absInterpolate(pair, &sign, static_cast<float>(frame - k));
    const float newLevel = static_cast<float>(finiteOr(sign * magnitude, kNoLevel));
    // A period that is not finite repeats the last pitch written.
    const float newPitch = static_cast<float>(finiteOr(period, _recorderLastPitch));

    if (placing || _recorderIndex < 0) {
        // On the first feed the gap takes the new pitch. When placing it holds the last pitch.
        // Either way the level reads as none, with no slide across a jump.
        const float fill = _recorderIndex < 0 ? newPitch : _recorderLastPitch;
        for (int32_t i = _recorderIndex + 1; i < end; i++) {
            pitch[i] = fill;
            level[i] = kNoLevel;
        }
    } else {
        const double span = position - _recorderLastPosition;
        for (int32_t i = _recorderIndex + 1; i < end; i++) {
            // Linear from the last feed's position to this one. Last 90, now 100 and i = 95 gives
            // f = 0.5. With no span, f = 1 and the new values apply.
            const auto f = static_cast<float>(span > 0.0 ? bounded((i - _recorderLastPosition) / span, 0.0, 1.0) : 1.0);
            pitch[i] = _recorderLastPitch + f * (newPitch - _recorderLastPitch);
            level[i] = _recorderLastLevel + f * (newLevel - _recorderLastLevel);
        }
    }
    // The index never moves back, so entries already written are not rewritten.
    _recorderIndex = std::max(_recorderIndex, end - 1);
    _recorderLastPitch = newPitch;
    _recorderLastLevel = newLevel;
    // Remembered as the starting point of the next feed's interpolation.
    _recorderLastPosition = position;
}
