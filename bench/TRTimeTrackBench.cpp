// The tempo map's conversions run for every note, ruler line and play segment, so they are
// measured per call on a warm 50-definition map (where they allocate nothing), and the beat
// table's rebuild for a one-hour map with a definition every eight seconds.

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

TRTimeTrack* newMap(int32_t definitions, double spacing)
{
    auto* track = QFNew<TRTimeTrack>();
    for (int32_t i = 1; i < definitions; ++i) {
        auto* definition = QFNew<TRBarTimeDefinition>();
        definition->setSignatureTempoAndTime(i % 3 == 0 ? 8 : 4, 60.0 + i % 90, spacing * i, 3 + i % 4);
        track->_addBarPosition(definition);
        definition->release();
    }
    track->refresh();
    return track;
}

// Times spread over the map, so the look-ups scan from different places of the list.
double timeAt(int64_t iteration)
{
    return static_cast<double>((iteration * 7919) % 4000) * 0.1 - 3.0;
}

void BM_TRTimeTrack_getQuantaForTime(benchmark::State& state)
{
    TRTimeTrack* track = newMap(50, 8.0);
    int64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(track->getQuantaForTime(timeAt(i++), 1, nullptr));
    track->release();
}
BENCHMARK(BM_TRTimeTrack_getQuantaForTime);

void BM_TRTimeTrack_getTimeForQuanta(benchmark::State& state)
{
    TRTimeTrack* track = newMap(50, 8.0);
    int64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(track->getTimeForQuanta(static_cast<int32_t>((i++ * 7919) % 1200000) - 3072));
    track->release();
}
BENCHMARK(BM_TRTimeTrack_getTimeForQuanta);

void BM_TRTimeTrack_getBarBeatTickForTime(benchmark::State& state)
{
    TRTimeTrack* track = newMap(50, 8.0);
    int64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(track->getBarBeatTickForTime(timeAt(i++)));
    track->release();
}
BENCHMARK(BM_TRTimeTrack_getBarBeatTickForTime);

void BM_TRTimeTrack_refreshOneHour(benchmark::State& state)
{
    TRTimeTrack* track = newMap(450, 8.0);
    for (auto _ : state)
        track->refresh();
    state.counters["beats"] = static_cast<double>(track->getClickTable()->getLength() / 16);
    track->release();
}
BENCHMARK(BM_TRTimeTrack_refreshOneHour)->Unit(benchmark::kMillisecond);

} // namespace
