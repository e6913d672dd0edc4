// Resolving the overlaps of a melody's 200 wave segments of 4 notes each: segments that follow
// each other without overlap (the check every insertion ends with), and segments that each
// reach 0.1 s into the next, whose last notes are pulled back (a new melody per pass, built
// outside the timing). Items are segments.

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kSegments = 200;
constexpr int32_t kNotesPerSegment = 4;
constexpr double kNoteLength = 0.25;

/** The melody's segments, each from a wave of its own, one after the other; each segment is
 *  played `overlap` seconds earlier than the one before it would end. */
TRMelody* makeSegmentedMelody(double overlap)
{
    TRMelody* melody = QFNew<TRMelody>();
    const double span = kNotesPerSegment * kNoteLength;
    for (int32_t s = 0; s < kSegments; s++) {
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        wave->setSampleCountAndRate(static_cast<int32_t>((span + 1.0) * 44100.0), 44100.0);
        wave->setDetected(true);
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        segment->_setSourceWave(wave);
        const double shift = s * (span - overlap);
        for (int32_t i = 0; i < kNotesPerSegment; i++) {
            const double start = 0.5 + i * kNoteLength;
            const double end = start + kNoteLength;
            QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start, end));
            note->getTimeHandle()->getBezierSegment()->setLine(start + shift, start, end + shift, end);
            segment->_addNote(note.get());
            melody->_addMelodyNote(note.get());
        }
        segment->_setMelody(melody);
        segment->refreshFromSourceWave();
        segment->updateTimeTables();
        melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, s);
    }
    TRMelody::processPendingRecomputations();
    return melody;
}

void BM_ResolveSegmentOverlapsWithoutOverlap(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    TRMelody* melody = makeSegmentedMelody(0.0);
    for (auto _ : state) {
        QFAutoreleasePoolScope passPool;
        benchmark::DoNotOptimize(melody->resolveSegmentOverlaps());
    }
    melody->release();
    TRMelody::processPendingRecomputations();
    state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(BM_ResolveSegmentOverlapsWithoutOverlap)->Unit(benchmark::kMicrosecond);

void BM_ResolveSegmentOverlapsPullingBackLastNotes(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    for (auto _ : state) {
        state.PauseTiming();
        TRMelody* melody = makeSegmentedMelody(0.1);
        state.ResumeTiming();
        {
            QFAutoreleasePoolScope passPool;
            benchmark::DoNotOptimize(melody->resolveSegmentOverlaps());
        }
        state.PauseTiming();
        melody->release();
        TRMelody::processPendingRecomputations();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(BM_ResolveSegmentOverlapsPullingBackLastNotes)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace
