// The wave segment's time warp sampled into its time table for a 60-second segment of 240
// notes: the whole table, as after an edit of the first or last note, and the span around one
// middle note, as after most edits. Items are table entries written.

#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRBezierTimeModifier.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kNotes = 240;
constexpr double kNoteLength = 0.25;
constexpr double kFirstStart = 1.0;

/** A melody of notes every quarter second from 1 s to 61 s in one segment of a detected wave,
 *  each note's handle gently curved as real timing is, the time warp built. */
struct SixtySeconds {
    SixtySeconds()
    {
        melody = QFNew<TRMelody>();
        wave = QFNew<TRSourceWave>();
        wave->setSampleCountAndRate(70 * 44100, 44100.0);
        wave->setDetected(true);
        segment = QFNew<TRWaveSegment>();
        segment->_setSourceWave(wave);
        for (int32_t i = 0; i < kNotes; i++) {
            const double start = kFirstStart + i * kNoteLength;
            const double end = start + kNoteLength;
            TRMelodyNote* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start, end);
            const double third = kNoteLength / 3.0;
            note->getTimeHandle()->getBezierSegment()->setPoints(start, start, start + 0.8 * third, start + third, end - 1.2 * third, end - third,
                                                                 end, end);
            segment->_addNote(note);
            melody->_addMelodyNote(note);
            note->release();
        }
        segment->_setMelody(melody);
        segment->refreshFromSourceWave();
        segment->updateTimeTables();
    }
    ~SixtySeconds()
    {
        melody->release();
        segment->release();
        wave->release();
    }

    TRMelody* melody = nullptr;
    TRSourceWave* wave = nullptr;
    TRWaveSegment* segment = nullptr;
};

void computeFor(benchmark::State& state, QFList* notes, TRWaveSegment* segment)
{
    int32_t first = 0;
    int32_t last = 0;
    for (auto _ : state) {
        segment->getTimeModifier()->computeTimeTable(notes, &first, &last);
        benchmark::DoNotOptimize(first);
    }
    state.SetItemsProcessed(state.iterations() * (last - first + 1));
    state.counters["entries"] = last - first + 1;
}

void BM_TimeTableWhole(benchmark::State& state)
{
    SixtySeconds sixty;
    computeFor(state, QFList::createWithObjects(sixty.melody->getMelodyNotes()->getObjectAtIndex(0)), sixty.segment);
}
BENCHMARK(BM_TimeTableWhole)->Unit(benchmark::kMicrosecond);

void BM_TimeTableMiddleNote(benchmark::State& state)
{
    SixtySeconds sixty;
    computeFor(state, QFList::createWithObjects(sixty.melody->getMelodyNotes()->getObjectAtIndex(kNotes / 2)), sixty.segment);
}
BENCHMARK(BM_TimeTableMiddleNote)->Unit(benchmark::kMicrosecond);

} // namespace
