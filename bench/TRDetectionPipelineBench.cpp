// The whole note detection pipeline on a synthesized melody of 10 s and of 10 minutes, and its
// back-end steps on the 10 s melody: period tracking, voicing, cents and peak amplitude. Items
// are seconds of audio, so items per second is the speed as a multiple of real time on the
// core it ran on (`taskset -c 0`).

#include "Common/Model/Detection/TRDetectionRegion.h"
#include "Common/Model/Detection/TRPeriodTracking.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Sample rate used both to synthesize the melody and to size the wave; at the 441 frames per
// second used below, one frame spans 100 samples.
constexpr double kBenchRate = 44100.0;

// Notes of 0.4 s every half second, a harmonic tone walking through a scale.
std::vector<float> melody(double seconds)
{
    // The sample count truncates rate times seconds, so 10 s gives 441,000 zero-filled samples.
    std::vector<float> samples(static_cast<size_t>(kBenchRate * seconds));
    for (size_t i = 0; i < samples.size(); i++) {
        const double t = static_cast<double>(i) / kBenchRate;
        // The note index is the half-second slot the sample falls in: t = 1.23 s gives note 2 and
        // within = 0.23 s.
        const auto note = static_cast<int32_t>(t / 0.5);
        const double within = t - note * 0.5;
        // The last 0.1 s of each slot keeps its zero, which leaves a gap between notes.
        if (within >= 0.4)
            continue;
        // Each note climbs five semitones from the last, taken modulo the octave above 220 Hz:
        // note 1 is about 293.7 Hz, and note 3 wraps to 15 mod 12 = 3 semitones, about 261.6 Hz.
        const double frequency = 220.0 * std::pow(2.0, ((note * 5) % 12) / 12.0);
        // A linear 10 ms fade at both ends of the note: at within = 0.005 the gain is 0.5, and in
        // the body of the note it is 1.
        const double fade = std::min({ 1.0, within / 0.01, (0.4 - within) / 0.01 });
        double value = 0.0;
        // Four harmonics of amplitude 0.3/h sum to a peak of at most 0.625, so samples stay inside
        // ±1; the phase runs from within, so every note starts at phase zero.
        for (int32_t h = 1; h <= 4; h++)
            value += 0.3 / h * std::sin(2.0 * std::numbers::pi * h * frequency * within);
        samples[i] = static_cast<float>(fade * value);
    }
    return samples;
}

void DetectionPipeline(benchmark::State& state)
{
    const auto seconds = static_cast<double>(state.range(0));
    // The melody is synthesized once, outside the timed loop.
    const std::vector<float> samples = melody(seconds);
    for (auto _ : state) {
        // The pool scope frees the pass's autoreleased wave when the pass ends.
        QFAutoreleasePoolScope pool;
        // A fresh wave is made, sized and given its frame curves inside the timing, so this setup
        // counts toward each pass.
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSampleCountAndRate(static_cast<int32_t>(samples.size()), kBenchRate);
        wave->setDetected(true);
        wave->allocateFrameCurves();
        benchmark::DoNotOptimize(wave->runDetectionPipelineOnSamples(samples));
    }
    // Seconds of audio are the items, so 10 s processed in 50 ms reads as 200 items per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * seconds));
}
BENCHMARK(DetectionPipeline)->Arg(10)->Unit(benchmark::kMillisecond);
// The 10-minute melody runs for a single iteration.
BENCHMARK(DetectionPipeline)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

// The note regions of the melody as the pipeline would hand them to the tracking.
QFList* melodyRegions(double seconds)
{
    // The list is autoreleased, so callers hold a pool scope, as both calls below do.
    QFList* regions = QFAutorelease(QFNew<QFList>());
    // One region per half-second slot: 10 s gives 20 regions.
    for (int32_t note = 0; note < static_cast<int32_t>(seconds / 0.5); note++) {
        // Each region spans the 0.4 s that sound, with the pitch formula used for the samples, its
        // best pitch time mid-note and its outer end at the next slot.
        TRDetectionRegion* region = TRDetectionRegion::createWithTimesAndKind(note * 0.5, note * 0.5 + 0.4, TRDetectionRegion::kNote);
        region->setPitch(static_cast<float>(220.0 * std::pow(2.0, ((note * 5) % 12) / 12.0)));
        region->setBestPitchTime(note * 0.5 + 0.2);
        region->setOuterEnd(note * 0.5 + 0.5);
        regions->addObject(region);
    }
    return regions;
}

void DetectionBackEndSteps(benchmark::State& state)
{
    const double seconds = 10.0;
    const std::vector<float> samples = melody(seconds);
    // 441 frames per second plus one: 10 s gives 4,411 frames.
    const auto frames = static_cast<size_t>(seconds * 441.0) + 1;
    std::vector<float> periods(frames), weights(frames), cents(frames), voicing(frames), peaks(frames);
    const std::vector<float> mask(frames, 1.0f);
    TRPeriodTrackingInput input;
    input.samples = samples;
    input.sampleCount = static_cast<int64_t>(samples.size());
    std::vector<float> buffer;
    {
        // One tracking run before the timing leaves its curves in periods, weights and cents,
        // which cases 1 to 3 then read.
        QFAutoreleasePoolScope pool;
        double tracked = 220.0;
        TRDetection_trackPeriodsInRegions(input, melodyRegions(seconds), periods, weights, cents, &tracked, buffer);
    }
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        // The regions are rebuilt in every pass, so their building is timed in all four cases.
        QFList* regions = melodyRegions(seconds);
        // The mean is reset to 220 each pass so every tracking pass starts from the same value.
        double mean = 220.0;
        switch (state.range(0)) {
        case 0:
            TRDetection_trackPeriodsInRegions(input, regions, periods, weights, cents, &mean, buffer);
            break;
        case 1:
            TRDetection_findVoicedSegments(voicing, weights, cents, mask, 0, static_cast<int32_t>(frames), 20.0, 441.0);
            break;
        case 2:
            TRDetection_convertPeriodsToCents(periods, cents, 0, static_cast<int32_t>(frames), nullptr, 441.0, kBenchRate);
            break;
        default:
            benchmark::DoNotOptimize(TRDetection_computePeakAmplitudeCurve(input, peaks, periods, nullptr));
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * seconds));
    state.SetLabel(state.range(0) == 0 ? "tracking" : state.range(0) == 1 ? "voicing" : state.range(0) == 2 ? "cents" : "peak amplitude");
}
// DenseRange(0, 3) registers one run per case of the switch, matching the labels above.
BENCHMARK(DetectionBackEndSteps)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
