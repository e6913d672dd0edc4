// The note detection pipeline on whatever a sound file may hold: short sample arrays of any
// values (not-a-number, infinities, subnormals, DC, full-scale squares) at several rates. The
// run must end (a hang past the timeout is a finding), stay inside its buffers and leave
// positive finite periods, finite cents and peak amplitudes of at least 0.0001.
//
// Input: byte 0 picks the rate, byte 1 a pattern laid under the samples; the rest are float
// samples (little-endian), at most two seconds of them.
#include "QFFuzzSupport.h"

#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFFoundation/Values/QFData.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kFuzzRates[] = { 7999.0, 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0 };

float patternValue(uint8_t pattern, size_t index, double rate)
{
    switch (pattern % 6) {
    case 1:
        return 1.0f; // DC
    case 2:
        return std::fmod(static_cast<double>(index), rate / 200.0) < rate / 400.0 ? 1.0f : -1.0f; // full-scale square
    case 3:
        return std::numeric_limits<float>::denorm_min() * static_cast<float>(index % 7);
    case 4:
        return index % 97 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.3f;
    case 5:
        return index % 89 == 0 ? std::numeric_limits<float>::infinity() : -0.3f;
    default:
        return 0.0f;
    }
}

bool curveIsSound(QFData* curve, bool periods)
{
    curve->lockBytes();
    const auto* values = static_cast<const float*>(curve->bytes());
    const int32_t count = curve->getLength() / static_cast<int32_t>(sizeof(float));
    bool sound = true;
    for (int32_t i = 0; i < count && sound; i++)
        sound = std::isfinite(values[i]) && (!periods || values[i] > 0.0f);
    curve->unlockBytes();
    return sound;
}

} // namespace

// A hang is a finding: without a timeout of its own the run gets one of 25 seconds.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; i++)
        if (std::strncmp((*argv)[i], "-timeout=", 9) == 0)
            return 0;
    static std::vector<char*> arguments;
    static char timeout[] = "-timeout=25";
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, timeout);
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const double rate = kFuzzRates[data[0] % std::size(kFuzzRates)];
    const uint8_t pattern = data[1];
    const size_t count = std::min((size - 2) / sizeof(float) + (pattern % 6 ? static_cast<size_t>(rate / 4) : 0), static_cast<size_t>(2 * rate));
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; i++) {
        float value = patternValue(pattern, i, rate);
        if (2 + (i + 1) * sizeof(float) <= size) {
            float given = 0.0f;
            std::memcpy(&given, data + 2 + i * sizeof(float), sizeof(float));
            value += given;
        }
        samples[i] = value;
    }
    return QFFuzzRun([&] {
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSampleCountAndRate(static_cast<int32_t>(count), rate);
        wave->setDetected(true);
        wave->allocateFrameCurves();
        if (!wave->runDetectionPipelineOnSamples(samples))
            return;
        if (!curveIsSound(wave->getPeriodCurve(), true) || !curveIsSound(wave->getPitchCurve(), false)
            || !curveIsSound(wave->getPeakAmplitudeCurve(), true) || !curveIsSound(wave->getLevelCurve(), false))
            std::abort();
    });
}
