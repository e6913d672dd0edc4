// The analysis values of the 300 notes of a 60-second wave, as the detection and the edits of a
// note's range compute them: the averages, the iterated pitch centre, the time anchor and the
// silence state, each alone and all four together, and the whole update with the transition
// wish. Items are notes analysed.

#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int32_t kNotes = 300;
constexpr double kNoteLength = 0.2;
constexpr double kFirstStart = 0.5;
constexpr double kWaveSeconds = 61.0;
constexpr double kFrameRate = 441.0;

/** One curve value per frame of the wave. */
template <class Value>
QFData* makeCurve(int32_t frames, Value value)
{
    QFData* curve = QFData::createWithLength(frames * static_cast<int32_t>(sizeof(float)));
    curve->lockBytes();
    auto* values = static_cast<float*>(curve->bytes());
    for (int32_t i = 0; i < frames; i++)
        values[i] = value(i / kFrameRate);
    curve->unlockBytes();
    return curve;
}

/** A sung line: every note an attack that decays, a vibrato around a pitch that changes from
 *  note to note, voiced but for the attack, a rest in every tenth note; a separation at each
 *  attack. One segment holds the notes, as a melody takes them from the detection. */
struct SungLine {
    SungLine()
    {
        melody = QFNew<TRMelody>();
        wave = QFNew<TRSourceWave>();
        wave->setSampleCountAndRate(static_cast<int32_t>(kWaveSeconds * 44100.0), 44100.0);
        wave->setDetected(true);
        wave->setMeanPeakLevel(0.3f);
        wave->getDetectSoundfileParameters()->setMelodicPreset();
        const int32_t frames = wave->getFrameCount() + 1;
        auto inNote = [](double t) { return std::fmod(std::max(t - kFirstStart, 0.0), kNoteLength); };
        auto noteIndex = [](double t) { return static_cast<int32_t>(std::max(t - kFirstStart, 0.0) / kNoteLength); };
        auto resting = [&](double t) { return noteIndex(t) % 10 == 9; };
        wave->setPeakAmplitudeCurve(makeCurve(frames, [&](double t) { return resting(t) ? 0.001f : static_cast<float>(0.8 * std::exp(-inNote(t) * 6.0)); }));
        wave->setLevelCurve(makeCurve(frames, [&](double t) { return resting(t) ? 0.001f : static_cast<float>(0.5 * std::exp(-inNote(t) * 4.0)); }));
        wave->setPitchWeightCurve(makeCurve(frames, [&](double t) { return inNote(t) < 0.01 || resting(t) ? -0.2f : 0.85f; }));
        wave->setPitchCurve(makeCurve(frames, [&](double t) {
            return static_cast<float>(5500.0 + 100.0 * (noteIndex(t) % 12) + 30.0 * std::sin(2.0 * M_PI * 5.5 * t));
        }));
        segment = QFNew<TRWaveSegment>();
        segment->_setSourceWave(wave);
        for (int32_t i = 0; i < kNotes; i++) {
            const double start = kFirstStart + i * kNoteLength;
            const double end = start + kNoteLength;
            wave->getMelodicSeparations()->addObject(TRRawNoteSeparation::createWithTimeStrengthAndKind(start + 0.004, 1.5f, 1));
            TRMelodyNote* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start, end);
            note->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
            segment->_addNote(note);
            melody->_addMelodyNote(note);
            note->release();
        }
        segment->_setMelody(melody);
        segment->refreshFromSourceWave();
    }
    ~SungLine()
    {
        melody->release();
        segment->release();
        wave->release();
    }

    TRMelodyNote* note(int32_t index) { return static_cast<TRMelodyNote*>(melody->getMelodyNotes()->getObjectAtIndex(index)); }

    TRMelody* melody = nullptr;
    TRSourceWave* wave = nullptr;
    TRWaveSegment* segment = nullptr;
};

template <class Step>
void analyseEveryNote(benchmark::State& state, Step step)
{
    SungLine line;
    for (auto _ : state) {
        // The candidate lists the anchor reads are autoreleased, as in the detection's pool.
        QFAutoreleasePoolScope pool;
        for (int32_t i = 0; i < kNotes; i++)
            step(line.note(i));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}

void BM_NoteAverages(benchmark::State& state)
{
    analyseEveryNote(state, [](TRMelodyNote* note) { note->findNoteAverages(); });
}
BENCHMARK(BM_NoteAverages)->Unit(benchmark::kMicrosecond);

void BM_PitchCentre(benchmark::State& state)
{
    analyseEveryNote(state, [](TRMelodyNote* note) {
        // From the averages' centre each time, so every pass of the iteration is measured.
        note->findNoteAverages();
        note->findFinalPitchPosition();
    });
}
BENCHMARK(BM_PitchCentre)->Unit(benchmark::kMicrosecond);

void BM_TimeAnchor(benchmark::State& state)
{
    analyseEveryNote(state, [](TRMelodyNote* note) { note->updateTimeAnchor(); });
}
BENCHMARK(BM_TimeAnchor)->Unit(benchmark::kMicrosecond);

void BM_SilenceState(benchmark::State& state)
{
    analyseEveryNote(state, [](TRMelodyNote* note) { benchmark::DoNotOptimize(note->updateSilenceState()); });
}
BENCHMARK(BM_SilenceState)->Unit(benchmark::kMicrosecond);

void BM_AveragesCentreAnchorAndSilence(benchmark::State& state)
{
    analyseEveryNote(state, [](TRMelodyNote* note) {
        note->findNoteAverages();
        note->findFinalPitchPosition();
        note->updateTimeAnchor();
        benchmark::DoNotOptimize(note->updateSilenceState());
    });
}
BENCHMARK(BM_AveragesCentreAnchorAndSilence)->Unit(benchmark::kMicrosecond);

void BM_UpdateAnalysisValues(benchmark::State& state)
{
    analyseEveryNote(state, [](TRMelodyNote* note) { note->updateAnalysisValues(); });
}
BENCHMARK(BM_UpdateAnalysisValues)->Unit(benchmark::kMicrosecond);

} // namespace
