/*
 * Builds the engine's process-wide lookup tables into static arrays, each filled by one function
 * under its own once-flag, and hands them out as fixed-size spans whose getters build on demand.
 * The raised-cosine table has a flag of its own; the click waveform, phase advances and age
 * factors share a second, and the soft-saturation table has a third, and buildPlaybackTables runs
 * the last two. TRSoftSaturate passes small magnitudes through and looks larger ones up, checking
 * a release flag so it calls the builder only until the table is done. The window functions at the
 * end allocate or fill the caller's buffers and touch none of these arrays.
 */
#include "Common/Model/Playback/TRPlaybackTables.h"

#include "Common/Model/Curves/TRCurveHelpers.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// The grain window's step, pi / 8192, as the tables were always built with it.
constexpr double kRaisedCosineStep = 0.0003834951969714103;

std::once_flag raisedCosineOnce;
std::array<float, kTRRaisedCosineTableSize> raisedCosineTable {};

std::once_flag playbackOnce;
std::array<float, kTRClickWaveformSize> clickWaveform {};
std::array<double, kTRPhaseAdvanceTableSize> phaseAdvanceTable {};
std::array<float, kTRAgeFactorCount> ageFactors {};

// The soft saturation: magnitudes from 0.9 map onto 8192 entries over a span of 0.3; the curve
// is cut at 0.1 above the knee, then rounded off by a zero-phase low-pass whose length is a
// third of the table, so it follows the input up to about 1.0 and bends into 1.0.
constexpr float kSaturationKnee = 0.9f;
constexpr float kSaturationSpan = 0.30000007f;
constexpr float kSaturationCeiling = 0.10000002f;
constexpr float kSaturationIndexScale = kTRSoftSaturationTableSize / kSaturationSpan;
constexpr double kSaturationSmoothing = -0.000915527316;
std::once_flag softSaturationOnce;
std::array<float, kTRSoftSaturationTableSize> softSaturationTable {};
std::atomic<bool> softSaturationReady { false };

void fillRaisedCosineTable()
{
    // From -pi in steps of pi / 8192, so entry 0 is 0 and entry 8192 is 1; the last entry is
    // written as 0 instead of computed.
    for (int32_t i = 0; i < kTRRaisedCosineTableSize - 1; i++)
        raisedCosineTable[i] = static_cast<float>((std::cos(-kPi + i * kRaisedCosineStep) + 1.0) / 2.0);
    raisedCosineTable[kTRRaisedCosineTableSize - 1] = 0.0f;
}

void fillPlaybackTables()
{
    // With 1025 entries the period is 1024: entries 0 to 1023 hold one cycle and entry 1024 is 0.
    const int32_t period = kTRClickWaveformSize - 1;
    for (int32_t i = 0; i < period; i++) {
        const double x = 2.0 * kPi * i / period;
        clickWaveform[i] = static_cast<float>(0.8 * (std::sin(x) + 0.5 * std::sin(2.0 * x) + 0.25 * std::sin(4.0 * x)));
    }
    clickWaveform[period] = 0.0f;
    for (int32_t i = 0; i < kTRPhaseAdvanceTableSize; i++)
        phaseAdvanceTable[i] = i * kPi / 2.0;
    constexpr float kAges[kTRAgeFactorCount] { 1.0f, 1.05f, 1.1f, 1.15f, 1.2f };
    std::copy(std::begin(kAges), std::end(kAges), ageFactors.begin());
}

void fillSoftSaturationTable()
{
    for (int32_t i = 0; i < kTRSoftSaturationTableSize; i++) {
        // A ramp from 0 to just under the span, flat from the ceiling on; e.g. i = 4096 gives
        // about 0.15, kept at 0.10000002.
        const double value = i * static_cast<double>(kSaturationSpan) / kTRSoftSaturationTableSize;
        softSaturationTable[i] = value <= kSaturationCeiling ? static_cast<float>(value) : kSaturationCeiling;
    }
    // Smoothing runs on the clipped ramp before the knee is added back.
    TRSmoothCurve(kTRSoftSaturationTableSize, softSaturationTable.data(), static_cast<float>(std::exp(kSaturationSmoothing)),
        TRCurveEdgeExtrapolate, 0.0f, 0.0f, true);
    for (float& entry : softSaturationTable)
        entry += kSaturationKnee;
    // Set only after every entry, knee included, is written; the release pairs with the acquire
    // load in TRSoftSaturate.
    softSaturationReady.store(true, std::memory_order_release);
}

} // namespace

float* makeRaisedCosineWindow(int32_t n)
{
    QFAssertOr(n > 0, return nullptr);
    // Sized in size_t so n + 1 cannot overflow 32 bits.
    auto* window = static_cast<float*>(QFAllocateMemory((static_cast<size_t>(n) + 1) * sizeof(float)));
    fillRaisedCosine(window, n, false);
    window[n] = 0.0f;
    return window;
}

void fillRaisedCosine(float* buffer, int32_t n, bool normalise)
{
    QFAssertOr(buffer && n > 0, return);
    double sum = 0.0;
    for (int32_t i = 0; i < n; i++) {
        // Periodic: for n = 4 the values are 0, 0.5, 1, 0.5.
        buffer[i] = static_cast<float>((std::cos(-kPi + i * 2.0 * kPi / n) + 1.0) / 2.0);
        sum += buffer[i];
    }
    // Divided by their sum, which must be positive; for n = 4 the sum is 2, giving 0, 0.25, 0.5,
    // 0.25.
    if (normalise && sum > 0.0) {
        for (int32_t i = 0; i < n; i++)
            buffer[i] = static_cast<float>(buffer[i] / sum);
    }
}

void buildRaisedCosineTables()
{
    std::call_once(raisedCosineOnce, fillRaisedCosineTable);
}

void buildPlaybackTables()
{
    std::call_once(playbackOnce, fillPlaybackTables);
    std::call_once(softSaturationOnce, fillSoftSaturationTable);
}

std::span<const float, kTRRaisedCosineTableSize> TRGetRaisedCosineTable()
{
    buildRaisedCosineTables();
    return raisedCosineTable;
}

std::span<const float, kTRClickWaveformSize> TRGetClickWaveform()
{
    buildPlaybackTables();
    return clickWaveform;
}

std::span<const double, kTRPhaseAdvanceTableSize> TRGetPhaseAdvanceTable()
{
    buildPlaybackTables();
    return phaseAdvanceTable;
}

std::span<const float, kTRAgeFactorCount> TRGetAgeFactors()
{
    buildPlaybackTables();
    return ageFactors;
}

std::span<const float, kTRSoftSaturationTableSize> TRGetSoftSaturationTable()
{
    buildPlaybackTables();
    return softSaturationTable;
}

float TRSoftSaturate(float sample)
{
    // Odd about 0: -0.9 takes the table's first entry as 0.9 does.
    if (std::fabs(sample) < kSaturationKnee)
        return sample;
    if (!softSaturationReady.load(std::memory_order_acquire))
        buildPlaybackTables();
    // Compared before converting, so infinities and NaN take the last entry instead of overflowing.
    const float place = (std::fabs(sample) - kSaturationKnee) * kSaturationIndexScale + 0.5f;
    const int32_t index = place < kTRSoftSaturationTableSize - 1 ? static_cast<int32_t>(place) : kTRSoftSaturationTableSize - 1;
    // The sign is taken from the sample, so -1.05 returns the negation of 1.05's entry.
    return std::signbit(sample) ? -softSaturationTable[index] : softSaturationTable[index];
}
