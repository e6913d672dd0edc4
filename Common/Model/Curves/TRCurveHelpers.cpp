/*
 * Provides numeric helpers for sample curves: cosine-window smoothing, one-pole recursive
 * smoothing with a choice of edge continuation, cosine-bump curves, a median, a search for a small
 * fraction, and a forward-backward shelving filter. Scratch memory comes from per-thread buffers
 * that only grow, so a later call on the same thread may overwrite or move what an earlier one
 * reserved. The float work buffer is shared by the window smoothing, TRSmoothCurve without caller
 * work space, and the median. The float weight buffer is shared by the window smoothing and the
 * bump curve. TRFreeCurveScratchBuffers returns the calling thread's memory.
 */
#include "Common/Model/Curves/TRCurveHelpers.h"

#include "Common/Model/Curves/WBPosValue.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kHalfPi = std::numbers::pi / 2.0;
// Window widths from here on are no curve's; their weights alone would fill the memory.
constexpr float kLargestWidth = 16777216.0f;
// A convergent closer than this to x ends the fraction search.
constexpr double kFractionTolerance = 1e-8;
// The fraction search stops before a numerator or denominator above this.
constexpr double kLargestFractionTerm = 8.0;

// A block that grows to exactly the size a call needs; its contents are lost when it grows.
template <class T>
struct Scratch {
    T* reserve(size_t count)
    {
        // The old block is freed before the new one is allocated; if allocation fails the result
        // is null and the capacity stays 0, so the next call tries again.
        if (count > capacity) {
            release();
            block = static_cast<T*>(QFAllocateMemory(count * sizeof(T)));
            if (block)
                capacity = count;
        }
        return block;
    }
    void release()
    {
        QFFreeMemory(block);
        block = nullptr;
        capacity = 0;
    }

    T* block = nullptr;
    size_t capacity = 0;
};

struct ScratchBuffers {
    // Runs when the thread ends, so each thread's buffers are freed with it.
    ~ScratchBuffers() { releaseAll(); }
    void releaseAll()
    {
        floatWeights.release();
        floatWork.release();
        doubleWeights.release();
        doubleWork.release();
    }

    Scratch<float> floatWeights;
    Scratch<float> floatWork;
    Scratch<double> doubleWeights;
    Scratch<double> doubleWork;
};

// Per thread: detection on one thread and edits on another never share a working copy.
thread_local ScratchBuffers tScratch;

// The value the edge mode puts k samples beyond the start (or the end) of the curve. Indexes
// that would leave a short curve stop at its other end.
template <class T>
T continuationValue(const T* samples, int32_t count, int32_t edgeMode, int64_t k, bool afterEnd, T given)
{
    // Example: samples 1, 2, 4, k = 1 after the end: end 4, inner 2, so hold gives 4, mirror 2 and
    // extrapolate 6.
    const T end = afterEnd ? samples[count - 1] : samples[0];
    const int64_t last = count - 1;
    const T inner = afterEnd ? samples[std::max<int64_t>(last - k, 0)] : samples[std::min<int64_t>(k, last)];
    switch (edgeMode) {
    case TRCurveEdgeHold:
        return end;
    case TRCurveEdgeMirror:
        return inner;
    case TRCurveEdgeExtrapolate:
        return static_cast<T>(2) * end - inner;
    case TRCurveEdgeValues:
        return given;
    default:
        // Every other mode, including zero, continues with 0.
        return 0;
    }
}

int32_t windowHalfWidth(float width)
{
    // The small subtraction makes an integer width w give half-width w − 1: width 3.0 gives 2,
    // width 2.5 gives 2 and width 1.0 gives 0.
    return static_cast<int32_t>(static_cast<double>(width) - 0.001);
}

// The raised-cosine weights cos(i x pi / 2w) at distances -h..h, peak 1, not normalised.
template <class T>
void fillCosineWeights(T* weights, int32_t half, float width)
{
    // sin(π/2 + x) equals cos(x); e.g. width 2 gives half 1 and weights 0.707, 1, 0.707.
    const float step = static_cast<float>(kHalfPi / static_cast<double>(width));
    weights[half] = 1;
    for (int32_t i = 1; i <= half; i++) {
        const T weight = static_cast<T>(std::sin(kHalfPi + i * static_cast<double>(step)));
        weights[half - i] = weight;
        weights[half + i] = weight;
    }
}

// Each sample becomes the sum of weight l x work[k + l] over the window, in window order.
template <class T>
void convolveWindow(T* __restrict samples, int32_t count, const T* __restrict work, const T* __restrict weights, size_t length)
{
    for (int32_t k = 0; k < count; k++) {
        // The work copy is padded by half on each side, so work[k + half] is sample k and the
        // window is centred on it.
        const T* window = work + k;
        T sum = 0;
        for (size_t l = 0; l < length; l++)
            sum += weights[l] * window[l];
        samples[k] = sum;
    }
}

template <class T>
void smoothWithCosineWindow(int32_t count, T* samples, float width, int32_t edgeMode, Scratch<T>& weightScratch, Scratch<T>& workScratch)
{
    // The negated comparison also rejects a NaN width.
    if (count < 1 || !(width >= 1.0f))
        return;
    QFAssertOr(edgeMode >= TRCurveEdgeZero && edgeMode <= TRCurveEdgeExtrapolate, return);
    QFAssertOr(width < kLargestWidth, return);
    const int32_t half = windowHalfWidth(width);
    if (half == 0)
        return; // a window of one sample of weight 1
    const size_t length = 2 * static_cast<size_t>(half) + 1;
    T* weights = weightScratch.reserve(length);
    // The work copy holds the curve plus half continuation values on each side.
    T* work = workScratch.reserve(static_cast<size_t>(count) + length - 1);
    if (!weights || !work)
        return;
    fillCosineWeights(weights, half, width);
    T sideSum = 0;
    for (int32_t i = 1; i <= half; i++)
        sideSum += weights[half + i];
    // Dividing by the sum makes the weights add up to 1, so a constant curve stays constant; width
    // 2 gives 0.293, 0.414, 0.293.
    const T total = 1 + 2 * sideSum;
    for (size_t l = 0; l < length; l++)
        weights[l] /= total;

    // The padding is read from the samples before they are copied or overwritten.
    for (int32_t k = 1; k <= half; k++) {
        work[half - k] = continuationValue<T>(samples, count, edgeMode, k, false, 0);
        work[static_cast<size_t>(half) + count - 1 + k] = continuationValue<T>(samples, count, edgeMode, k, true, 0);
    }
    std::copy(samples, samples + count, work + half);
    // Only the work copy is read, so the samples can be overwritten in place.
    convolveWindow(samples, count, work, weights, length);
}

bool isSmoothingCoefficient(float coefficient)
{
    return coefficient > 0.0f && coefficient < 1.0f;
}

// The one-pole passes; `post` holds the workLength continuation values after the curve.
void smoothOnePole(int32_t count, float* samples, float a, int32_t edgeMode, float valueBefore, float valueAfter, bool backward, float* post,
                   size_t workLength)
{
    // Each step state = v + a(state − v) mixes (1 − a) of the new value into the running state.
    const auto n = static_cast<int64_t>(workLength);
    // The continuation after the end comes from the curve before the forward pass changes it.
    for (int64_t k = 1; k <= n; k++)
        post[k - 1] = continuationValue(samples, count, edgeMode, k, true, valueAfter);

    // The state warms up from the farthest continuation value inwards, so it reaches sample 0 as
    // if the filter had already run over the n values before the curve.
    float state = continuationValue(samples, count, edgeMode, n, false, valueBefore);
    for (int64_t k = n; k >= 1; k--) {
        const float v = continuationValue(samples, count, edgeMode, k, false, valueBefore);
        state = v + a * (state - v);
    }
    for (int32_t i = 0; i < count; i++) {
        const float v = samples[i];
        state = v + a * (state - v);
        samples[i] = state;
    }
    // The forward pass runs on through the continuation after the end, so the backward pass starts
    // warmed up as well.
    for (int64_t k = 0; k < n; k++) {
        const float v = post[k];
        state = v + a * (state - v);
        post[k] = state;
    }
    if (!backward)
        return;
    // Only the state is advanced here; the continuation values are not kept.
    for (int64_t k = n - 1; k >= 0; k--) {
        const float v = post[k];
        state = v + a * (state - v);
    }
    // Running back over the curve cancels the forward pass's lag, leaving smoothing with no phase
    // shift.
    for (int32_t i = count - 1; i >= 0; i--) {
        const float v = samples[i];
        state = v + a * (state - v);
        samples[i] = state;
    }
}

float edgeCoefficient(float length)
{
    // Example: length 10 gives a = exp(−0.25) ≈ 0.7788, which TRSmoothCurveWorkLength maps back to
    // about 10 samples, where a^n is e^−2.5 ≈ 0.082.
    return static_cast<float>(std::exp(-2.5 / static_cast<double>(length)));
}

// Zero and subnormal results become 0, so the recursion's tail never runs in subnormals.
float flushed(float value)
{
    const int kind = std::fpclassify(value);
    return kind == FP_SUBNORMAL || kind == FP_ZERO ? 0.0f : value;
}

struct Biquad {
    // The coefficients are already divided by a0, so the recursion has no leading divisor.
    float b0, b1, b2, a1, a2;

    // One pass of the recursion from zero state; `to` may be `from`.
    template <class Index>
    void run(const float* from, float* to, int32_t count, Index index) const
    {
        // Every run starts from zero state, so a pass owes nothing to the one before it.
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        for (int32_t step = 0; step < count; step++) {
            const int32_t i = index(step);
            const float x = from[i];
            const float y = flushed(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
            to[i] = y;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
    }
};

Biquad shelfCoefficients(bool lowShelf, float gainDb, float frequency, float quality, float sampleRate)
{
    // The frequency is clamped to half the sample rate; A = 10^(gain/40), so 6 dB gives A ≈ 1.413.
    const double f = std::min(static_cast<double>(frequency), sampleRate / 2.0);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * f / sampleRate;
    const double s = std::sqrt(A) * std::sin(w0) / quality;
    const double c = std::cos(w0);
    double b0, b1, b2, a0, a1, a2;
    if (lowShelf) {
        b0 = A * ((A + 1) - (A - 1) * c + s);
        b1 = 2 * A * ((A - 1) - (A + 1) * c);
        b2 = A * ((A + 1) - (A - 1) * c - s);
        a0 = (A + 1) + (A - 1) * c + s;
        a1 = -2 * ((A - 1) + (A + 1) * c);
        a2 = (A + 1) + (A - 1) * c - s;
    } else {
        b0 = A * ((A + 1) + (A - 1) * c + s);
        b1 = -2 * A * ((A - 1) + (A + 1) * c);
        b2 = A * ((A + 1) + (A - 1) * c - s);
        a0 = (A + 1) - (A - 1) * c + s;
        a1 = 2 * ((A - 1) - (A + 1) * c);
        a2 = (A + 1) - (A - 1) * c - s;
    }
    return Biquad { static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0), static_cast<float>(a1 / a0),
                    static_cast<float>(a2 / a0) };
}

bool isPositiveAndFinite(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

} // namespace

void TRSmoothCurveWithCosineWindow(int32_t count, float* samples, float width, int32_t edgeMode)
{
    // Uses the float weight and work buffers, so the results of a reserve made earlier on this
    // thread may be overwritten.
    smoothWithCosineWindow(count, samples, width, edgeMode, tScratch.floatWeights, tScratch.floatWork);
}

void TRSmoothDoubleCurveWithCosineWindow(int32_t count, double* samples, float width)
{
    // The double version always continues the edges by extrapolation.
    smoothWithCosineWindow(count, samples, width, TRCurveEdgeExtrapolate, tScratch.doubleWeights, tScratch.doubleWork);
}

size_t TRSmoothCurveWorkLength(float coefficient)
{
    if (!isSmoothingCoefficient(coefficient))
        return 0;
    // Example: coefficient 0.5 gives 2.5 / 0.693 ≈ 3.6, truncated to 3; coefficient 0.99 gives
    // 248.
    const double length = -2.5 / std::log(static_cast<double>(coefficient));
    return std::max<size_t>(1, static_cast<size_t>(length));
}

void TRSmoothCurve(int32_t count, float* samples, float coefficient, int32_t edgeMode, float valueBefore, float valueAfter, bool backward,
                   std::span<float> work)
{
    if (count < 1)
        return;
    QFAssertOr(edgeMode >= TRCurveEdgeZero && edgeMode <= TRCurveEdgeValues, return);
    if (!isSmoothingCoefficient(coefficient))
        return;
    const size_t workLength = TRSmoothCurveWorkLength(coefficient);
    // Caller work space shorter than the needed length leaves the curve untouched.
    QFAssertOr(work.size() >= workLength, return);
    smoothOnePole(count, samples, coefficient, edgeMode, valueBefore, valueAfter, backward, work.data(), workLength);
}

void TRSmoothCurve(int32_t count, float* samples, float coefficient, int32_t edgeMode, float valueBefore, float valueAfter, bool backward)
{
    if (count < 1)
        return;
    QFAssertOr(edgeMode >= TRCurveEdgeZero && edgeMode <= TRCurveEdgeValues, return);
    if (!isSmoothingCoefficient(coefficient))
        return;
    const size_t workLength = TRSmoothCurveWorkLength(coefficient);
    // Draws on the shared float work buffer, so an earlier reserve of it on this thread may be
    // lost.
    float* work = tScratch.floatWork.reserve(workLength);
    if (!work)
        return;
    smoothOnePole(count, samples, coefficient, edgeMode, valueBefore, valueAfter, backward, work, workLength);
}

void TRSmoothCurveWithEdgeValues(float* samples, int32_t count, float length, float valueBefore, float valueAfter)
{
    if (!(length >= 1.0f))
        return;
    // Both edges continue with the given values, and the backward pass always runs.
    TRSmoothCurve(count, samples, edgeCoefficient(length), TRCurveEdgeValues, valueBefore, valueAfter, true);
}

void TRSmoothCurveWithEdgeMode(float* samples, int32_t count, float length, int32_t edgeMode)
{
    if (!(length >= 1.0f))
        return;
    TRSmoothCurve(count, samples, edgeCoefficient(length), edgeMode, 0.0f, 0.0f, true);
}

// Each position/value entry adds a cosine window scaled by its value at the rounded position; the
// sum is then scaled so its largest sample is 1.
void TRMakeCosineBumpCurve(float* output, int32_t count, float width, QFList* posValues)
{
    if (!(width >= 1.0f) || count < 1)
        return;
    QFAssertOr(output && posValues, return);
    QFAssertOr(width < kLargestWidth, return);
    const int32_t half = windowHalfWidth(width);
    const size_t length = 2 * static_cast<size_t>(half) + 1;
    float* weights = tScratch.floatWeights.reserve(length);
    if (!weights)
        return;
    fillCosineWeights(weights, half, width);
    std::fill(output, output + count, 0.0f);
    const int32_t entries = posValues->getCount();
    for (int32_t e = 0; e < entries; e++) {
        auto* entry = static_cast<WBPosValue*>(posValues->getObjectAtIndex(e));
        // Adding 0.5 and truncating rounds halves away from zero for positive positions, e.g. 2.5
        // becomes 3.
        const double centre = std::trunc(entry->getPosition() + 0.5);
        // A bump wholly outside the curve adds nothing; this also keeps the centre in range.
        if (!(centre > -1.0 - half && centre < static_cast<double>(count) + half))
            continue;
        const auto value = static_cast<float>(entry->getValue());
        // Example: count 10, half 2, centre 9 gives first 7 and to 10, so only weights 0 to 2 are
        // added.
        const int64_t first = static_cast<int64_t>(centre) - half;
        const int64_t from = std::max<int64_t>(first, 0);
        const int64_t to = std::min<int64_t>(first + static_cast<int64_t>(length), count);
        for (int64_t i = from; i < to; i++)
            output[i] += value * weights[i - first];
    }
    // When no sample is above 0, for example when all values are negative, the curve is left
    // unscaled.
    const float largest = *std::max_element(output, output + count);
    if (largest > 0.0f) {
        for (int32_t i = 0; i < count; i++)
            output[i] /= largest;
    }
}

float TRMedianOfFloats(const float* samples, int32_t count)
{
    if (count < 1)
        return 0.0f;
    float* work = tScratch.floatWork.reserve(static_cast<size_t>(count));
    if (!work)
        return 0.0f;
    std::copy(samples, samples + count, work);
    // A total order, so not-a-number samples cannot break the selection.
    const auto ascending = [](float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); };
    // For an even count this is the upper middle: 1, 2, 3, 4 gives 3; NaN samples sort last.
    float* middle = work + count / 2;
    std::nth_element(work, middle, work + count, ascending);
    return *middle;
}

void TRFindSimpleFraction(int32_t* numerator, int32_t* denominator, double x)
{
    // Invalid or non-positive x gives 1/1.
    int32_t bestNumerator = 1;
    int32_t bestDenominator = 1;
    if (std::isfinite(x) && x > 0.0) {
        // Convergents p/q from the recurrences p_k = a_k p_(k-1) + p_(k-2), q likewise.
        double p1 = 1.0, p2 = 0.0, q1 = 0.0, q2 = 1.0;
        double rest = x;
        // Every term past the first is at least 1, so the denominators grow like Fibonacci
        // numbers and pass 8 within a few terms; the bound only guards the arithmetic.
        for (int32_t term = 0; term < 64; term++) {
            const double a = std::floor(rest);
            const double p = a * p1 + p2;
            const double q = a * q1 + q2;
            // An x above 8 gives 1/1, because its first convergent already passes the cap; x =
            // 0.05 stops at 0/1.
            if (p > kLargestFractionTerm || q > kLargestFractionTerm)
                break;
            bestNumerator = static_cast<int32_t>(p);
            bestDenominator = static_cast<int32_t>(q);
            // Example: x = 0.75 gives the convergents 0/1, 1/1 and 3/4, and stops at 3/4, which is
            // exact.
            if (std::fabs(p / q - x) < kFractionTolerance)
                break;
            const double fraction = rest - a;
            if (!(fraction > 0.0))
                break;
            rest = 1.0 / fraction;
            p2 = p1;
            p1 = p;
            q2 = q1;
            q1 = q;
        }
    }
    *numerator = bestNumerator;
    *denominator = bestDenominator;
}

void TRShelvingFilter(int32_t count, const float* input, float* lowOutput, float* highOutput, float gainDb, float frequency, float quality,
                      float sampleRate)
{
    if (!input || (!lowOutput && !highOutput) || count <= 0)
        return;
    // With a low output, the filter is a low shelf and the high output is the rest; with only a
    // high output, a high shelf fills it directly.
    float* filtered = lowOutput ? lowOutput : highOutput;
    float* difference = lowOutput ? highOutput : nullptr;
    // Invalid parameters pass the input through unchanged and zero the difference.
    if (!isPositiveAndFinite(sampleRate) || !isPositiveAndFinite(quality) || !std::isfinite(gainDb) || !std::isfinite(frequency)) {
        std::copy(input, input + count, filtered);
        if (difference)
            std::fill(difference, difference + count, 0.0f);
        return;
    }
    const Biquad biquad = shelfCoefficients(lowOutput != nullptr, gainDb, frequency, quality, sampleRate);
    biquad.run(input, filtered, count, [](int32_t step) { return step; });
    const auto backwards = [count](int32_t step) { return count - 1 - step; };
    // In-place filtering works because each step reads from[i] before it writes to[i]; running
    // forward and then backward cancels the phase and applies the shelf's gain twice in dB.
    biquad.run(filtered, filtered, count, backwards);
    if (difference) {
        for (int32_t i = 0; i < count; i++)
            difference[i] = input[i] - filtered[i];
    }
}

void TRFreeCurveScratchBuffers()
{
    // Frees only the calling thread's buffers; other threads keep theirs.
    tScratch.releaseAll();
}
