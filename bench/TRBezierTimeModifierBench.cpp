// The wave segment's time warp sampled into its time table for a 60-second segment of 240
// notes: the whole table, as after an edit of the first or last note, and the span around one
// middle note, as after most edits. Items are table entries written.

#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Time/TRBezierTimeModifier.h"
#include "QFFoundation/Containers/QFList.h"
#include "bench/support/TRSixtySecondSegment.h"

#include <benchmark/benchmark.h>

namespace {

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
    TRSixtySecondSegment sixty;
    computeFor(state, QFList::createWithObjects(sixty.melody->getMelodyNotes()->getObjectAtIndex(0)), sixty.segment);
}
BENCHMARK(BM_TimeTableWhole)->Unit(benchmark::kMicrosecond);

void BM_TimeTableMiddleNote(benchmark::State& state)
{
    TRSixtySecondSegment sixty;
    computeFor(state, QFList::createWithObjects(sixty.melody->getMelodyNotes()->getObjectAtIndex(TRSixtySecondSegment::kNotes / 2)), sixty.segment);
}
BENCHMARK(BM_TimeTableMiddleNote)->Unit(benchmark::kMicrosecond);

} // namespace
