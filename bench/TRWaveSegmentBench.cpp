// A wave segment's conversions between play time and source time on a 60-second segment of
// 240 notes whose handles curve as real timing does, one call per iteration at times spread
// over the segment; and a segment built from a detected wave of 300 notes.

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "bench/support/TRSixtySecondSegment.h"

#include <benchmark/benchmark.h>

namespace {

// Times visited per pass, a prime so that the pass does not line up with the frames.
constexpr int32_t kProbes = 997;

/** The k-th of kProbes times spread over the segment, in source time or in play time. */
double sourceProbe(const TRSixtySecondSegment& s, int32_t k)
{
    return s.segment->getTimeOffsetToSourceWave() + s.segment->getDuration() * k / kProbes;
}
double playProbe(const TRSixtySecondSegment& s, int32_t k)
{
    return s.segment->getPlayStartTime() + (s.segment->getPlayEndTime() - s.segment->getPlayStartTime()) * k / kProbes;
}

template <class Call>
void perCall(benchmark::State& state, Call call)
{
    TRSixtySecondSegment sixty;
    int32_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(sixty, k));
        k = k + 1 < kProbes ? k + 1 : 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SourceTimeForPlayTime(benchmark::State& state)
{
    perCall(state, [](TRSixtySecondSegment& s, int32_t k) { return s.segment->getSourceTimeForPlayTime(playProbe(s, k)); });
}
BENCHMARK(BM_SourceTimeForPlayTime);

void BM_PlayTimeForSourceTime(benchmark::State& state)
{
    perCall(state, [](TRSixtySecondSegment& s, int32_t k) { return s.segment->getPlayTimeForSourceTime(sourceProbe(s, k)); });
}
BENCHMARK(BM_PlayTimeForSourceTime);

void BM_PlayTimeForSourceTimeAtFrame(benchmark::State& state)
{
    perCall(state, [](TRSixtySecondSegment& s, int32_t k) { return s.segment->getPlayTimeForSourceTimeAtFrame(sourceProbe(s, k)); });
}
BENCHMARK(BM_PlayTimeForSourceTimeAtFrame);

void BM_FrameIndexForSourceTime(benchmark::State& state)
{
    perCall(state, [](TRSixtySecondSegment& s, int32_t k) { return s.segment->getFrameIndexForSourceTime(sourceProbe(s, k)); });
}
BENCHMARK(BM_FrameIndexForSourceTime);

void BM_SourceFrameForPlayTime(benchmark::State& state)
{
    perCall(state, [](TRSixtySecondSegment& s, int32_t k) { return s.segment->getSourceFrameForPlayTime(playProbe(s, k)); });
}
BENCHMARK(BM_SourceFrameForPlayTime);

/** A detected wave of 300 notes of a fifth of a second each. */
TRSourceWave* waveOfDetectedNotes(int32_t count)
{
    TRSourceWave* wave = QFNew<TRSourceWave>();
    wave->setSampleCountAndRate(static_cast<int32_t>((count * 0.2 + 2.0) * 44100), 44100.0);
    wave->setDetected(true);
    for (int32_t i = 0; i < count; i++) {
        const double start = 1.0 + 0.2 * i;
        TRMelodyNote* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start + 0.01, start + 0.2);
        wave->addNote(note);
        note->release();
    }
    return wave;
}

void BM_InitWithSourceWave300Notes(benchmark::State& state)
{
    TRSourceWave* wave = waveOfDetectedNotes(300);
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        TRWaveSegment* segment = QFNew<TRWaveSegment>();
        benchmark::DoNotOptimize(segment->initWithSourceWave(wave, nullptr, nullptr));
        // The copies go with the pool; the wave lets go of the segment with them.
        segment->_setSourceWave(nullptr);
        segment->release();
    }
    state.SetItemsProcessed(state.iterations() * 300);
    wave->release();
}
BENCHMARK(BM_InitWithSourceWave300Notes)->Unit(benchmark::kMicrosecond);

} // namespace
