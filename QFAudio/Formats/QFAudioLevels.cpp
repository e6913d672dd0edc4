#include "QFAudio/Formats/QFAudioLevels.h"

#include <cmath>

namespace {

// Single-precision constants: the positions stored in settings were computed with these.
constexpr float kKneePosition = 0.15f;
constexpr float kSlope = 1.5f;

// Made as the library loads, so the audio thread never meets a first-use guard.
const float kKneeGain = std::pow(10.0f, -1.275f);

} // namespace

float QFAudioGainToDecibels(float gain)
{
    return 20.0f * std::log10(gain);
}

float QFAudioFaderPositionToGain(float position)
{
    if (position <= kKneePosition)
        return position * (kKneeGain / kKneePosition);
    const float exponent = (position - 1.0f) * kSlope;
    return std::pow(10.0f, exponent);
}

float QFAudioGainToFaderPosition(float gain)
{
    if (gain <= kKneeGain)
        return gain * (kKneePosition / kKneeGain);
    return std::log10(gain) / kSlope + 1.0f;
}
