// The whole detection run of a sound file (pipeline, notes, finishing, tempo and key; the
// definition file is not written) on a melody of 10 s and of 10 minutes, and on the 10 s melody
// its finishing steps one by one and the write of the definition file apart. Items are seconds
// of audio, so items per second is the speed as a multiple of real time on the core it ran on
// (`taskset -c 0`).

#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFinishingRate = 44100;

/** A 16-bit mono WAVE file in a new scratch folder: notes of 0.4 s every half second at 120
 *  quarters per minute, a harmonic tone walking through a scale. */
std::string finishingMelodyFile(double seconds)
{
    char folder[] = "/tmp/fennic-finishing-bench-XXXXXX";
    if (!mkdtemp(folder))
        return {};
    const std::string path = std::string(folder) + "/melody.wav";
    const auto count = static_cast<uint32_t>(kFinishingRate * seconds);
    std::ofstream file(path, std::ios::binary);
    auto put = [&](uint32_t value, int32_t size) {
        for (int32_t i = 0; i < size; i++)
            file.put(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    file << "RIFF";
    put(36 + 2 * count, 4);
    file << "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(kFinishingRate, 4);
    put(2 * kFinishingRate, 4);
    put(2, 2);
    put(16, 2);
    file << "data";
    put(2 * count, 4);
    for (uint32_t i = 0; i < count; i++) {
        const double t = static_cast<double>(i) / kFinishingRate;
        const auto note = static_cast<int32_t>(t / 0.5);
        const double within = t - note * 0.5;
        double value = 0.0;
        if (within < 0.4) {
            const double frequency = 220.0 * std::pow(2.0, ((note * 5) % 12) / 12.0);
            const double fade = std::min({ 1.0, within / 0.01, (0.4 - within) / 0.01 });
            for (int32_t h = 1; h <= 4; h++)
                value += fade * 0.3 / h * std::sin(2.0 * std::numbers::pi * h * frequency * within);
        }
        put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767.0))), 2);
    }
    return path;
}

QFFilePath* finishingPath(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

void WholeDetectionRun(benchmark::State& state)
{
    QFThread::getCurrentThread()->setMainThread(true);
    const auto seconds = static_cast<double>(state.range(0));
    const std::string path = finishingMelodyFile(seconds);
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSavesAfterDetection(false);
        benchmark::DoNotOptimize(wave->detect(finishingPath(path), nullptr, nullptr));
        TRSourceWavePool::getDefaultPool()->closeSourceWave(wave);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * seconds));
}
BENCHMARK(WholeDetectionRun)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeDetectionRun)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

void DetectionFinishingSteps(benchmark::State& state)
{
    QFThread::getCurrentThread()->setMainThread(true);
    const double seconds = 10.0;
    QFAutoreleasePoolScope outer;
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSavesAfterDetection(false);
    if (!wave->detect(finishingPath(finishingMelodyFile(seconds)), nullptr, nullptr)) {
        state.SkipWithError("the detection failed");
        return;
    }
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    for (auto _ : state) {
        QFAutoreleasePoolScope pool_;
        switch (state.range(0)) {
        case 0:
            wave->makeNotesFromSeparations();
            break;
        case 1:
            wave->detectTempoAndBeats();
            break;
        case 2:
            benchmark::DoNotOptimize(TRSourceWave::detectKey(wave->getNotes(), nullptr));
            break;
        case 3:
            wave->finishDetection();
            break;
        default:
            benchmark::DoNotOptimize(pool->writeDetectionFile(wave));
            break;
        }
    }
    pool->closeSourceWave(wave);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * seconds));
    static const char* const kLabels[] { "notes", "tempo and beats", "key", "finishing", "definition file" };
    state.SetLabel(kLabels[std::min<int64_t>(state.range(0), 4)]);
}
BENCHMARK(DetectionFinishingSteps)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
