// Whole-map work on the tempo map: a rebuild from the sub-beat entries of ten minutes of music
// whose tempo drifts (a definition at most bars), a kind-0 import of a five-minute MIDI clock
// with a little jitter, and the smoothing of a map of 200 definitions.

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRSubBeatEntry.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Sixteenths whose tempo drifts between 100 and 130 over about a minute.
std::vector<TRSubBeatEntry> driftingEntries(double seconds)
{
    std::vector<TRSubBeatEntry> entries;
    double time = 0.0;
    for (int32_t i = 0; time < seconds; ++i) {
        const double tempo = 115.0 + 15.0 * std::sin(i * 0.003);
        entries.push_back({ time, i * 0.25, tempo, i < 2000 ? 4 : 3, 4 });
        time += 15.0 / tempo;
    }
    return entries;
}

void BM_TRTimeTrack_rebuildTenMinutes(benchmark::State& state)
{
    QFStorage* entries = QFRetain(TRCreateSubBeatEntryStorage(driftingEntries(600.0)));
    TRTimeTrack* track = QFNew<TRTimeTrack>();
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        track->makeNewBarPositionsFromSubBeatEntries(entries, 1.0, 1.0);
    }
    state.counters["entries"] = entries->getCount();
    state.counters["definitions"] = track->getBarPositions()->getCount();
    track->release();
    entries->release();
}
BENCHMARK(BM_TRTimeTrack_rebuildTenMinutes)->Unit(benchmark::kMillisecond);

void BM_TRTimeTrack_importFiveMinuteClock(benchmark::State& state)
{
    // 24 ticks per quarter note at 118, each late or early by up to 0.3 ms in a fixed pattern.
    QFList* ticks = QFList::newWithObjects();
    const double tick = 60.0 / 118.0 / 24.0;
    uint32_t seed = 1;
    for (int32_t i = 0; i * tick < 300.0; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double jitter = (static_cast<double>((seed >> 16) & 0x7fff) / 32767.0 - 0.5) * 0.0006;
        QFAudioTimeStamp* stamp = QFNew<QFAudioTimeStamp>();
        stamp->setSystemTime(1000.0 + i * tick + jitter);
        if (i == 0)
            stamp->setBeat(0.0);
        ticks->addObject(stamp);
        stamp->release();
    }
    int32_t definitions = 0;
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        auto* track = QFAutorelease(QFNew<TRTimeTrack>());
        track->importTempoMap(1.0, 5.0, ticks, 0);
        definitions = track->getBarPositions()->getCount();
    }
    state.counters["ticks"] = ticks->getCount();
    state.counters["definitions"] = definitions;
    ticks->release();
}
BENCHMARK(BM_TRTimeTrack_importFiveMinuteClock)->Unit(benchmark::kMillisecond);

void BM_TRTimeTrack_smoothTwoHundredDefinitions(benchmark::State& state)
{
    // One bar per definition, tempos between 90 and 140.
    TRTimeTrack* original = QFNew<TRTimeTrack>();
    {
        QFAutoreleasePoolScope pool;
        QFList* list = QFList::createWithObjects();
        double time = 0.0;
        for (int32_t i = 0; i < 200; ++i) {
            auto* definition = QFAutorelease(QFNew<TRBarTimeDefinition>());
            definition->setSignatureTempoAndTime(4, 115.0 + 25.0 * std::sin(i * 0.7), time, 4);
            time += definition->getSecondsPerBar();
            list->addObject(definition);
        }
        original->_setBarPositions(list);
    }
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        state.PauseTiming();
        auto* track = QFAutorelease(QFNew<TRTimeTrack>());
        track->takeBarDefinitionsFromTimeTrack(original);
        state.ResumeTiming();
        track->smoothTempoMap();
    }
    original->release();
}
BENCHMARK(BM_TRTimeTrack_smoothTwoHundredDefinitions)->Unit(benchmark::kMillisecond);

} // namespace
