// The grain routines: 6 loops the current source period inside each grain, 5 overlaps four
// grains that each read on from where they started, in any direction. Both place one grain per
// output period Po, cut around the read centre P that the time table gives; a source period Ps
// lasts V clock samples inside a grain (the formant), and grains are windowed over 2L.
#include "Common/Model/Playback/TRTirandelProcessor_Internal.h"

#include "Common/Model/Arrangement/TRArrangementPlayParams.h"
#include "Common/Model/Playback/TRInterpolationKernels.h"
#include "Common/Model/Playback/TRPlaybackTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace TRRender;

namespace {

constexpr int32_t kGrainSlots = 4;
// The grain window: 16384 steps from 0 over 1 at the centre back to 0.
constexpr double kWindowCentre = 8192.0;
constexpr double kWindowEnd = 16384.0;
// Periods in source samples stay within these; an output period and a grain half-length at
// least 2, a formant period and an output period within 16 times the source period either way.
constexpr double kShortestPeriod = 1.0;
constexpr double kLongestPeriod = 65536.0;
constexpr double kShortestGrain = 2.0;
constexpr double kPeriodRange = 16.0;
constexpr int32_t kLargestPeriodMultiplication = 16;
// Below this ramp gain for the coming period, the current note stays.
constexpr float kNoteChangeGain = 0.1f;
constexpr double kRefillMargin = 1000.0;

/** What both grain routines keep between blocks (besides P, its increment, the table time and
 *  the note index, which have their own fields in the segment). */
struct GrainState {
    double clock = 0.0;     // output clock in source samples, from the last control step
    double grainTime = 0.0; // routine 6: the last grain start; routine 5: the next one
    double anchor = 0.0;    // e, a whole number of source periods behind P
    double noteStart = 0.0;
    double nextNoteStart = 0.0;
    double positionTarget = 0.0;
    double slotPosition[kGrainSlots] {};
    double slotIncrement[kGrainSlots] {};
    int32_t slotActive[kGrainSlots] {};
    int32_t lastSlot = kGrainSlots - 1;
    float slotWindow[kGrainSlots] {};
    float slotWindowStep[kGrainSlots] {};
    float noteFrequency = 0.0f;
    float pitch = 1.0f, pitchStep = 0.0f, lastPitchTarget = 1.0f;
    float formant = 1.0f, formantStep = 0.0f, lastFormantTarget = 1.0f;
    float outputPeriod = 0.0f, outputPeriodStep = 0.0f, outputPeriodTarget = 0.0f;
    float sourcePeriod = 0.0f, sourcePeriodStep = 0.0f, sourcePeriodTarget = 0.0f;
    float formantPeriod = 0.0f, formantPeriodStep = 0.0f, formantPeriodTarget = 0.0f;
    float halfLength = 0.0f, halfLengthStep = 0.0f, halfLengthTarget = 0.0f;
    float gain = 0.0f, gainStep = 0.0f, gainTarget = 0.0f;

    template <class F>
    constexpr void fields(F&& f)
    {
        f(clock);
        f(grainTime);
        f(anchor);
        f(noteStart);
        f(nextNoteStart);
        f(positionTarget);
        for (int32_t i = 0; i < kGrainSlots; i++) {
            f(slotPosition[i]);
            f(slotIncrement[i]);
            f(slotActive[i]);
            f(slotWindow[i]);
            f(slotWindowStep[i]);
        }
        f(lastSlot);
        f(noteFrequency);
        for (float* value : { &pitch, &pitchStep, &lastPitchTarget, &formant, &formantStep, &lastFormantTarget, &outputPeriod,
                 &outputPeriodStep, &outputPeriodTarget, &sourcePeriod, &sourcePeriodStep, &sourcePeriodTarget, &formantPeriod,
                 &formantPeriodStep, &formantPeriodTarget, &halfLength, &halfLengthStep, &halfLengthTarget, &gain, &gainStep,
                 &gainTarget })
            f(*value);
    }
};
static_assert(fitsRoutineStorage<GrainState>());

/** The periods a control step aims at. */
struct PeriodTargets {
    double source;
    double output;
    double formant;
    double halfLength;
};

/** Ps, Po, V and L at a source frame for the current factors. */
PeriodTargets periodsAt(const TRPlaySegStruct* segment, double frame, double pitch, double formant, int32_t multiplication)
{
    PeriodTargets targets;
    targets.source = bounded(frameTableAt(segment, segment->sourcePeriodCurve, frame) * multiplication, kShortestPeriod, kLongestPeriod);
    const double low = targets.source / kPeriodRange;
    const double high = targets.source * kPeriodRange;
    const double output = segment->sourceSampleRate / (pitch * frameTableAt(segment, segment->frequencyTable, frame)) * multiplication;
    targets.output = std::max(std::isnan(output) ? targets.source : std::clamp(output, low, high), kShortestGrain);
    const double formantPeriod = frameTableAt(segment, segment->formantTable, frame) * formant * multiplication;
    targets.formant = std::isnan(formantPeriod) ? targets.source : std::clamp(formantPeriod, low, high);
    // A formant period shorter than the output period shortens the grain, so the grains stay
    // apart; a longer one gives grains of the output period.
    if (targets.formant > targets.output) {
        targets.halfLength = targets.output;
    } else {
        const double r = targets.formant / targets.output;
        targets.halfLength = targets.output * std::pow(r, std::min(1.0 / r - 1.0, 1.0));
    }
    targets.halfLength = std::max(finiteOr(targets.halfLength, targets.output), kShortestGrain);
    return targets;
}

float positiveFactor(float value)
{
    return value > 0.0f && std::isfinite(value) ? value : 1.0f;
}

float hannAt(const float* hann, double place)
{
    return hann[static_cast<int32_t>(bounded(place, 0.0, kWindowEnd))];
}

// Whole source periods keep the anchor at most one period behind P.
void followAnchor(GrainState& g, double position)
{
    const double behind = position - g.anchor;
    if (behind < 0.0 || behind > g.sourcePeriod)
        g.anchor += g.sourcePeriod * std::floor(behind / g.sourcePeriod);
}

// Routine 6: the current grain (falling half of its window) and the next (rising half), each
// one source period looped so that it lasts V clock samples, crossfaded with the period before.
template <class Layout>
void periodLoopFrames(const TRSourceRings& rings, bool limit, float* outLeft, float* outRight, int32_t n, GrainState& g,
    double& position, double increment, double rateRatio, const float* hann)
{
    for (int32_t i = 0; i < n; i++) {
        g.clock += rateRatio;
        if (g.clock - g.grainTime > g.outputPeriod) {
            g.grainTime += g.outputPeriod;
            if (g.clock - g.grainTime > g.outputPeriod)
                g.grainTime = g.clock;
        }
        const double age = g.clock - g.grainTime;
        const double phase = (position - g.anchor) / g.sourcePeriod;
        float sumLeft = 0.0f, sumRight = 0.0f;
        auto addGrain = [&](double grainAge) {
            const float weight = hannAt(hann, grainAge * kWindowCentre / g.halfLength + kWindowCentre);
            double c = grainAge / g.formantPeriod - phase;
            c -= std::floor(c);
            const double q = position + g.sourcePeriod * c;
            float nowLeft, nowRight, beforeLeft, beforeRight;
            Layout::read(rings, q, limit, nowLeft, nowRight);
            Layout::read(rings, q - g.sourcePeriod, limit, beforeLeft, beforeRight);
            const auto fade = static_cast<float>(c);
            sumLeft += weight * (nowLeft + (beforeLeft - nowLeft) * fade);
            sumRight += weight * (nowRight + (beforeRight - nowRight) * fade);
        };
        if (age < g.halfLength)
            addGrain(age);
        if (age > g.outputPeriod - g.halfLength)
            addGrain(age - g.outputPeriod);
        Layout::add(outLeft, outRight, i, g.gain * sumLeft, g.gain * sumRight);
        position += increment;
        g.sourcePeriod += g.sourcePeriodStep;
        g.outputPeriod += g.outputPeriodStep;
        g.formantPeriod += g.formantPeriodStep;
        g.halfLength += g.halfLengthStep;
        g.gain += g.gainStep;
        followAnchor(g, position);
    }
}

// Routine 5: a grain starts every Po clock samples in the next of four slots, L r source samples
// before its centre, and reads on at r times the rate ratio under a window running over 2L
// clock samples. The centre is the source period mark (the anchor, whole periods from where the
// routine placed itself) nearest P: grains taken at P itself would follow P sample by sample,
// and their spacing would not change the pitch.
template <class Layout>
void grainSlotFrames(const TRSourceRings& rings, bool limit, float* outLeft, float* outRight, int32_t n, GrainState& g,
    double& position, double increment, double rateRatio, const float* hann)
{
    for (int32_t i = 0; i < n; i++) {
        g.clock += rateRatio;
        for (int32_t started = 0; g.clock >= g.grainTime && started < kGrainSlots; started++) {
            const int32_t slot = (g.lastSlot + 1) % kGrainSlots;
            g.lastSlot = slot;
            const double r = g.sourcePeriod / g.formantPeriod;
            const double late = (g.clock - g.grainTime) / rateRatio;
            const double centre = position - g.anchor < 0.5 * g.sourcePeriod ? g.anchor : g.anchor + g.sourcePeriod;
            g.slotIncrement[slot] = r * rateRatio;
            g.slotWindowStep[slot] = static_cast<float>(rateRatio * kWindowCentre / g.halfLength);
            g.slotPosition[slot] = centre - g.halfLength * r + g.slotIncrement[slot] * late;
            g.slotWindow[slot] = static_cast<float>(g.slotWindowStep[slot] * late);
            g.slotActive[slot] = 1;
            g.grainTime += g.outputPeriod;
        }
        // More grains due in one frame than there are slots would only replace each other.
        if (g.clock >= g.grainTime)
            g.grainTime += g.outputPeriod * (std::floor((g.clock - g.grainTime) / g.outputPeriod) + 1.0);
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (int32_t slot = 0; slot < kGrainSlots; slot++) {
            if (!g.slotActive[slot])
                continue;
            float left, right;
            Layout::read(rings, g.slotPosition[slot], limit, left, right);
            const float weight = hannAt(hann, g.slotWindow[slot]);
            sumLeft += weight * left;
            sumRight += weight * right;
            g.slotPosition[slot] += g.slotIncrement[slot];
            g.slotWindow[slot] += g.slotWindowStep[slot];
            if (!(g.slotWindow[slot] < kWindowEnd))
                g.slotActive[slot] = 0;
        }
        Layout::add(outLeft, outRight, i, g.gain * sumLeft, g.gain * sumRight);
        position += increment;
        g.sourcePeriod += g.sourcePeriodStep;
        g.outputPeriod += g.outputPeriodStep;
        g.formantPeriod += g.formantPeriodStep;
        g.halfLength += g.halfLengthStep;
        g.gain += g.gainStep;
        followAnchor(g, position);
    }
}

} // namespace

/**
 * The control frame both grain routines share; `slots` chooses routine 5's frames over
 * routine 6's.
 */
struct TRTirandelProcessor::GrainBody {
    TRTirandelProcessor& p;
    TRPlaySegStruct* segment;
    const TRSourceRings& rings;
    const bool slots;
    GrainState g {};
    double tableTime = 0.0;
    double position = 0.0;
    double increment = 0.0;
    int32_t note = 0;
    const SegmentNotes notes { segment };
    const int32_t multiplication = std::clamp(segment->periodMultiplication, 1, kLargestPeriodMultiplication);
    const float formantExponent = static_cast<float>(finiteOr(1.0 - segment->formantPreservation, 0.0));
    const double rateRatio = segment->sourceSampleRate / p._sampleRateValue;
    const float* hann = TRGetRaisedCosineTable().data();

    void load()
    {
        loadState(segment, g);
        tableTime = segment->tablePosition;
        position = segment->sourcePosition;
        increment = segment->sourceIncrement;
        note = segment->noteIndex;
    }
    void setNote(int32_t index)
    {
        note = index;
        g.noteFrequency = notes.count > 0 ? static_cast<float>(notes.frequency(index)) : 0.0f;
        g.noteStart = notes.count > 0 ? notes.start(index) : -std::numeric_limits<double>::infinity();
        g.nextNoteStart = notes.count > 0 ? notes.nextStart(index) : std::numeric_limits<double>::infinity();
    }
    void factorsOfNote(float* pitch, float* formant) const
    {
        pitchAndFormantFactors(pitch, segment, formant, p._blockPlayParams, g.noteFrequency, formantExponent);
        *pitch = positiveFactor(*pitch);
        *formant = positiveFactor(*formant);
    }
    void place()
    {
        const double t = p._runningSongTime;
        g = GrainState {};
        setNote(notes.noteAt(t));
        factorsOfNote(&g.pitch, &g.formant);
        g.lastPitchTarget = g.pitch;
        g.lastFormantTarget = g.formant;
        tableTime = (t - segment->startTime.load(std::memory_order_relaxed)) * segment->timeScale.load(std::memory_order_relaxed);
        const TRSourcePlace here = sourcePlaceOf(segment, tableTime);
        position = g.positionTarget = here.position;
        const PeriodTargets periods = periodsAt(segment, here.frame, g.pitch, g.formant, multiplication);
        g.sourcePeriod = g.sourcePeriodTarget = static_cast<float>(periods.source);
        g.outputPeriod = g.outputPeriodTarget = static_cast<float>(periods.output);
        g.formantPeriod = g.formantPeriodTarget = static_cast<float>(periods.formant);
        g.halfLength = g.halfLengthTarget = static_cast<float>(periods.halfLength);
        g.anchor = position;
    }
    void trackNotes(double t, double ahead)
    {
        if (rampGain(t + ahead, segment) < kNoteChangeGain)
            g.nextNoteStart = std::max(g.nextNoteStart, t + ahead);
        if (notes.count == 0)
            return;
        if (p._direction >= 0 && t >= g.nextNoteStart && note + 1 < notes.count)
            setNote(note + 1);
        else if (p._direction < 0 && t < g.noteStart && note > 0)
            setNote(note - 1);
    }
    bool control(bool placing)
    {
        const double t = p._runningSongTime;
        const double ahead = kControlPeriod * p._frameTimeStep;
        if (!placing) {
            position = g.positionTarget;
            g.sourcePeriod = g.sourcePeriodTarget;
            g.outputPeriod = g.outputPeriodTarget;
            g.formantPeriod = g.formantPeriodTarget;
            g.halfLength = g.halfLengthTarget;
            g.gain = g.gainTarget;
        }
        // The clock starts again from each step, so it never grows large.
        g.grainTime -= g.clock;
        g.clock = 0.0;

        trackNotes(t, ahead);
        float pitch, formant;
        factorsOfNote(&pitch, &formant);
        glideFactor(&g.pitch, &g.formant, pitch, formant, p._sampleRateValue, p._controlPeriod, portamentoOf(p._blockPlayParams), &g.pitchStep,
            &g.formantStep, &g.lastPitchTarget, &g.lastFormantTarget);
        g.pitch = positiveFactor(g.pitch);
        g.formant = positiveFactor(g.formant);

        tableTime += takeCorrection(segment);
        const TRSourcePlace there = sourcePlaceOf(segment, tableTime + ahead * segment->timeScale.load(std::memory_order_relaxed));
        g.positionTarget = there.position;
        increment = (there.position - position) * p._controlStepFactor;
        const PeriodTargets periods = periodsAt(segment, there.frame, g.pitch, g.formant, multiplication);
        const float step = p._controlStepFactorFloat;
        g.sourcePeriodTarget = static_cast<float>(periods.source);
        g.sourcePeriodStep = (g.sourcePeriodTarget - g.sourcePeriod) * step;
        g.outputPeriodTarget = static_cast<float>(periods.output);
        g.outputPeriodStep = (g.outputPeriodTarget - g.outputPeriod) * step;
        g.formantPeriodTarget = static_cast<float>(periods.formant);
        g.formantPeriodStep = (g.formantPeriodTarget - g.formantPeriod) * step;
        g.halfLengthTarget = static_cast<float>(periods.halfLength);
        g.halfLengthStep = (g.halfLengthTarget - g.halfLength) * step;
        g.gainTarget = boundedGain(frameTableAt(segment, segment->amplitudeTable, there.frame) * rampGain(t + ahead, segment));
        g.gainStep = (g.gainTarget - g.gain) * step;

        if (!refill(there.position - position))
            return false;
        p._feedRecorder(segment, placing,
            static_cast<float>(p._sampleRateValue / (g.pitch * frameTableAt(segment, segment->frequencyTable, there.frame))),
            there.frame);
        return true;
    }
    // The source the coming period reads, with a margin on either side.
    bool refill(double advance)
    {
        const double readAhead = advance * p._readAheadFactor;
        if (!slots) {
            const double longest = std::max(g.sourcePeriod, g.sourcePeriodTarget);
            const double first = position - longest - kRefillMargin - (readAhead < 0.0 ? -readAhead : 0.0);
            return p._refillRings(segment, first, 2.0 * longest + std::fabs(readAhead) + 2.0 * kRefillMargin);
        }
        // New grains start within a source period of P, L r before it.
        const double r = g.sourcePeriod / g.formantPeriod;
        const double start = position - g.halfLength * r;
        double low = std::min(start, start + readAhead) - g.sourcePeriod;
        double high = std::max(start, start + readAhead) + g.sourcePeriod;
        for (int32_t slot = 0; slot < kGrainSlots; slot++) {
            if (g.slotActive[slot]) {
                low = std::min(low, g.slotPosition[slot]);
                high = std::max(high, g.slotPosition[slot]);
            }
        }
        // A grain reads on r times the rate ratio per frame.
        high += kControlPeriod * r * rateRatio;
        return p._refillRings(segment, low - kRefillMargin, high - low + 2.0 * kRefillMargin);
    }
    void frames(int32_t n)
    {
        withKernelAndLayout(p._highQuality, rings.count, p._channelCount, [&]<class Layout>() {
            if (slots)
                grainSlotFrames<Layout>(rings, segment->limitOutput, p._outLeft, p._outRight, n, g, position, increment, rateRatio, hann);
            else
                periodLoopFrames<Layout>(rings, segment->limitOutput, p._outLeft, p._outRight, n, g, position, increment, rateRatio, hann);
        });
        tableTime += n * p._frameTimeStep * segment->timeScale.load(std::memory_order_relaxed);
    }
    void store()
    {
        saveState(segment, g);
        segment->tablePosition = tableTime;
        segment->sourcePosition = position;
        segment->sourceIncrement = increment;
        segment->noteIndex = note;
    }
};

void TRTirandelProcessor::_playGrains(bool slots)
{
    TRPlaySegStruct* segment = _currentSegment;
    TRSourceRings rings;
    if (!isPlayable(segment, _sampleRateValue) || !segment->inverseTimeTable || !segment->frequencyTable || !segment->formantTable
        || !segment->sourcePeriodCurve || !rings.take(segment)) {
        segment->synchronised.store(false);
        return;
    }
    GrainBody body { *this, segment, rings, slots };
    _runSharedFrame(segment, body);
}

void TRTirandelProcessor::_playGrainSlots()
{
    _playGrains(true);
}

void TRTirandelProcessor::_playPeriodLoop()
{
    _playGrains(false);
}
