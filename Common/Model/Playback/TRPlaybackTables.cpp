#include "Common/Model/Playback/TRPlaybackTables.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <array>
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

void fillRaisedCosineTable()
{
    for (int32_t i = 0; i < kTRRaisedCosineTableSize - 1; i++)
        raisedCosineTable[i] = static_cast<float>((std::cos(-kPi + i * kRaisedCosineStep) + 1.0) / 2.0);
    raisedCosineTable[kTRRaisedCosineTableSize - 1] = 0.0f;
}

void fillPlaybackTables()
{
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

} // namespace

float* makeRaisedCosineWindow(int32_t n)
{
    QFAssertOr(n > 0, return nullptr);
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
        buffer[i] = static_cast<float>((std::cos(-kPi + i * 2.0 * kPi / n) + 1.0) / 2.0);
        sum += buffer[i];
    }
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
