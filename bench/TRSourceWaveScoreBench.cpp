// Score positions of a 2,000-note melody of mixed rhythms found freely and on an eighth-note
// quantize grid, and the pitch-modulation curve of a 60-second wave with vibrato. Items are
// notes placed and curve frames made.

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int32_t kNotes = 2000;

/** A wave whose notes follow a repeating rhythm of quarters, eighths and sixteenths at 120 per
 *  minute, each a little off its grid point, and every seventh note a silence. */
TRSourceWave* newMelodyWave()
{
    static constexpr double kLengths[] = { 0.5, 0.25, 0.25, 0.125, 0.125, 0.125, 0.125, 0.5, 0.25, 0.25 };
    auto* wave = QFNew<TRSourceWave>();
    double time = 0.5;
    for (int32_t i = 0; i < kNotes; i++) {
        const double length = kLengths[i % 10];
        const double start = time + 0.01 * std::sin(i * 1.7);
        auto* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start, start + length);
        if (i % 7 == 6)
            note->_setNoteType(TRMelodyNote::kSilenceNote);
        note->getTimeHandle()->getBezierSegment()->setLine(start, start, start + length, start + length);
        wave->addNote(note);
        note->release();
        time += length;
    }
    wave->setSampleCountAndRate(static_cast<int32_t>((time + 1.0) * 44100.0), 44100.0);
    wave->setDetected(true);
    return wave;
}

void BM_ScorePositions(benchmark::State& state)
{
    TRSourceWave* wave = newMelodyWave();
    const auto grid = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        wave->findScoreNotePositions(wave->getNotes(), wave->getNotes(), wave->getTimeTrack(), grid, true, false);
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
    wave->release();
}
BENCHMARK(BM_ScorePositions)->Arg(0)->Arg(1536)->Unit(benchmark::kMillisecond);

void BM_ModulationCurve(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto* wave = QFNew<TRSourceWave>();
        wave->setSampleCountAndRate(60 * 44100, 44100.0);
        wave->setDetected(true);
        wave->allocateFrameCurves();
        for (QFData* curve : { wave->getPitchCurve(), wave->getPitchWeightCurve() }) {
            curve->lockBytes();
            auto* values = static_cast<float*>(curve->bytes());
            const int32_t frames = curve->getLength() / 4;
            for (int32_t f = 0; f < frames; f++) {
                const double t = f / 441.0;
                values[f] = curve == wave->getPitchCurve() ? static_cast<float>(6000.0 + 40.0 * std::sin(2.0 * M_PI * 6.0 * t))
                                                           : (std::fmod(t, 5.0) < 4.5 ? 1.0f : 0.0f);
            }
            curve->unlockBytes();
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(wave->getModulationCurve());
        state.PauseTiming();
        wave->release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (60 * 441 + 1));
}
BENCHMARK(BM_ModulationCurve)->Unit(benchmark::kMillisecond);

} // namespace
