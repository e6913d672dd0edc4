// The tempo map's conversions run for every note, ruler line and play segment, so they are
// measured per call on a warm 50-definition map (where they allocate nothing), and the beat
// table's rebuild for a one-hour map with a definition every eight seconds. Imported tempo
// changes make a definition at every bar, so maps of 10,000 and 80,000 definitions are
// measured too: a conversion pair on the warm map, the refresh after a change, the first
// conversion after the caches were dropped, and opening the map from an archive.

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>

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

// A definition at every bar, as an import of a gradual tempo change makes them: the tempo
// drifts between 80 and 120, and every seventh bar is in 3/4.
TRTimeTrack* newBarPerDefinitionMap(int32_t definitions)
{
    auto* track = QFNew<TRTimeTrack>();
    QFList* list = QFList::newWithObjects();
    double time = 0.0;
    for (int32_t i = 0; i < definitions; ++i) {
        auto* definition = QFNew<TRBarTimeDefinition>();
        definition->setSignatureTempoAndTime(4, 100.0 + 20.0 * std::sin(i * 0.01), time, i % 7 == 6 ? 3 : 4);
        time += definition->getSecondsPerBar();
        list->addObject(definition);
        definition->release();
    }
    track->_setBarPositions(list);
    list->release();
    track->refresh();
    return track;
}

// Built once per size for the whole run: a map is only read or refreshed by the benchmarks.
TRTimeTrack* sharedMap(int32_t definitions)
{
    static std::map<int32_t, TRTimeTrack*> maps;
    TRTimeTrack*& track = maps[definitions];
    if (!track) {
        QFAutoreleasePoolScope pool;
        track = newBarPerDefinitionMap(definitions);
    }
    return track;
}

void BM_TRTimeTrack_conversionPair(benchmark::State& state)
{
    TRTimeTrack* track = sharedMap(static_cast<int32_t>(state.range(0)));
    const double end = track->getLastDefinition()->getExternalTime();
    track->getTimeForQuanta(0);
    int64_t i = 0;
    for (auto _ : state) {
        const double time = static_cast<double>((i++ * 7919) % 100003) / 100003.0 * end;
        const int32_t quanta = track->getQuantaForTime(time, 1, nullptr);
        benchmark::DoNotOptimize(track->getTimeForQuanta(quanta));
    }
}
BENCHMARK(BM_TRTimeTrack_conversionPair)->Arg(10000)->Arg(80000)->Unit(benchmark::kMicrosecond);

void BM_TRTimeTrack_refreshManyDefinitions(benchmark::State& state)
{
    TRTimeTrack* track = sharedMap(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        track->refresh();
    }
}
BENCHMARK(BM_TRTimeTrack_refreshManyDefinitions)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_TRTimeTrack_firstConversionAfterAChange(benchmark::State& state)
{
    TRTimeTrack* track = sharedMap(static_cast<int32_t>(state.range(0)));
    const int32_t end = track->getLastDefinition()->getStartQuanta();
    for (auto _ : state) {
        track->invalidateAllCaches();
        benchmark::DoNotOptimize(track->getTimeForQuanta(end));
    }
}
BENCHMARK(BM_TRTimeTrack_firstConversionAfterAChange)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_TRTimeTrack_openFromArchive(benchmark::State& state)
{
    QFData* archive = nullptr;
    {
        QFAutoreleasePoolScope pool;
        archive = QFRetain(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(
            sharedMap(static_cast<int32_t>(state.range(0)))));
    }
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        benchmark::DoNotOptimize(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(archive));
    }
    state.counters["bytes"] = archive->getLength();
    archive->release();
}
BENCHMARK(BM_TRTimeTrack_openFromArchive)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

} // namespace
