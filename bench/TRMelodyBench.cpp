// A 2,000-note melody of 20 wave segments: marking every note's time changed (kind 12, segments
// told and display updated) followed by the idle step's drain, and archiving and reading the
// melody. Items are notes.

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kSegments = 20;
constexpr int32_t kNotesPerSegment = 100;
constexpr int32_t kNotes = kSegments * kNotesPerSegment;
constexpr double kNoteLength = 0.25;

/** Each segment from a wave of its own; notes at the original speed, time tables made. */
struct LongMelody {
    LongMelody()
    {
        QFAutoreleasePoolScope pool;
        melody = QFNew<TRMelody>();
        for (int32_t s = 0; s < kSegments; s++) {
            TRSourceWave* wave = QFAutorelease(QFNew<TRSourceWave>());
            wave->setSampleCountAndRate(static_cast<int32_t>((kNotesPerSegment * kNoteLength + 1.0) * 44100.0), 44100.0);
            wave->setDetected(true);
            TRWaveSegment* segment = QFAutorelease(QFNew<TRWaveSegment>());
            segment->_setSourceWave(wave);
            for (int32_t i = 0; i < kNotesPerSegment; i++) {
                const double start = 0.5 + i * kNoteLength;
                const double end = start + kNoteLength;
                QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f + i, start, start, end));
                note->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
                segment->_addNote(note.get());
                melody->_addMelodyNote(note.get());
            }
            segment->_setMelody(melody);
            segment->refreshFromSourceWave();
            segment->updateTimeTables();
            melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, s);
        }
        TRMelody::processPendingRecomputations();
    }
    ~LongMelody() { melody->release(); }
    LongMelody(const LongMelody&) = delete;
    LongMelody& operator=(const LongMelody&) = delete;

    TRMelody* melody = nullptr;
};

void BM_MarkNotesTimeChangedAndDrain(benchmark::State& state)
{
    LongMelody line;
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        line.melody->markNotesChanged(QFList::createWithList(line.melody->getMelodyNotes()), 12,
                                      TRMelody::kTellSegments | TRMelody::kUpdateDisplay);
        for (int32_t i = 0; i < line.melody->getAllWaveSegments()->getCount(); i++)
            static_cast<TRWaveSegment*>(line.melody->getAllWaveSegments()->getObjectAtIndex(i))->updateTimeTables();
        TRMelody::processPendingRecomputations();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_MarkNotesTimeChangedAndDrain)->Unit(benchmark::kMillisecond);

void BM_ArchiveMelody(benchmark::State& state)
{
    LongMelody line;
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        benchmark::DoNotOptimize(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(line.melody));
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_ArchiveMelody)->Unit(benchmark::kMillisecond);

void BM_ReadMelody(benchmark::State& state)
{
    LongMelody line;
    QFData* data = QFRetain(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(line.melody));
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        benchmark::DoNotOptimize(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data));
    }
    QFRelease(data);
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_ReadMelody)->Unit(benchmark::kMillisecond);

} // namespace
