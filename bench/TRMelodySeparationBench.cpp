// Cutting one 10-second note at its pitch: a line that climbs in steep steps of 200 cents every
// half second under a vibrato, cut at its glide steps and at its pitch changes (19 cuts each).
// Items are notes cut; the melody is rebuilt outside the timing for every cut.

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

constexpr double kNoteStart = 1.0;
// The note runs from 1 s to 11 s on a 12 s wave.
constexpr double kNoteSeconds = 10.0;
constexpr double kWaveSeconds = 12.0;
constexpr double kFrameRate = 441.0;
constexpr double kStepSeconds = 0.5;

// One float per frame; the value is given the frame's time, i / 441 s.
template <class Value>
QFData* makeSeparationCurve(int32_t frames, Value value)
{
    // The length is in bytes: frames times four.
    QFData* curve = QFData::createWithLength(frames * static_cast<int32_t>(sizeof(float)));
    // The bytes are written between lockBytes and unlockBytes.
    curve->lockBytes();
    auto* values = static_cast<float*>(curve->bytes());
    for (int32_t i = 0; i < frames; i++)
        values[i] = value(i / kFrameRate);
    curve->unlockBytes();
    return curve;
}

/** The wave with its curves, made once; each cut gets a fresh melody and segment of one note. */
struct SteppedLine {
    SteppedLine()
    {
        wave = QFNew<TRSourceWave>();
        wave->setSampleCountAndRate(static_cast<int32_t>(kWaveSeconds * 44100.0), 44100.0);
        wave->setDetected(true);
        wave->setMeanPeakLevel(0.3f);
        wave->getDetectSoundfileParameters()->setMelodicPreset();
        // The frame count plus one sizes every curve.
        const int32_t frames = wave->getFrameCount() + 1;
        // Peak, level and weight are flat, so only the pitch curve varies along the note.
        wave->setPeakAmplitudeCurve(makeSeparationCurve(frames, [](double) { return 0.5f; }));
        wave->setLevelCurve(makeSeparationCurve(frames, [](double) { return 0.5f; }));
        wave->setPitchWeightCurve(makeSeparationCurve(frames, [](double) { return 0.85f; }));
        wave->setPitchCurve(makeSeparationCurve(frames, [](double t) {
            // Whole half-seconds since 1 s: at t = 3.2 s, steps = 4 and the pitch is 5300 cents
            // plus a ±15-cent vibrato at 5.5 Hz; across the note, steps run from 0 to 19, giving
            // 20 plateaus.
            const double steps = std::floor(std::max(t - kNoteStart, 0.0) / kStepSeconds);
            return static_cast<float>(4500.0 + 200.0 * steps + 15.0 * std::sin(2.0 * M_PI * 5.5 * t));
        }));
    }
    ~SteppedLine() { wave->release(); }

    void makeMelody()
    {
        melody = QFNew<TRMelody>();
        segment = QFNew<TRWaveSegment>();
        segment->_setSourceWave(wave);
        // The note is detected at 6000 across the whole 10 s, on a line at the original speed.
        TRMelodyNote* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, kNoteStart, kNoteStart, kNoteStart + kNoteSeconds);
        note->getTimeHandle()->getBezierSegment()->setLine(kNoteStart, kNoteStart, kNoteStart + kNoteSeconds, kNoteStart + kNoteSeconds);
        segment->_addNote(note);
        melody->_addMelodyNote(note);
        // This scope's reference is released here; the note stays reachable through the melody's
        // note list, which cutTheNote reads.
        note->release();
        segment->_setMelody(melody);
        segment->refreshFromSourceWave();
        // The analysis values are computed once the segment is set up, before any cut.
        note->updateAnalysisValues();
    }
    void releaseMelody()
    {
        melody->release();
        segment->release();
        // The drain after the releases leaves nothing pending when the next melody is built.
        TRMelody::processPendingRecomputations();
    }

    TRSourceWave* wave = nullptr;
    TRMelody* melody = nullptr;
    TRWaveSegment* segment = nullptr;
};

template <class Cut>
void cutTheNote(benchmark::State& state, Cut cut)
{
    SteppedLine line;
    int64_t pieces = 0;
    for (auto _ : state) {
        // Building the melody and the note list is untimed; only the cut itself is timed.
        state.PauseTiming();
        line.makeMelody();
        {
            QFAutoreleasePoolScope pool;
            QFList* notes = QFList::createWithObjects(line.melody->getMelodyNotes()->getObjectAtIndex(0));
            state.ResumeTiming();
            QFList* cutNotes = cut(line.melody, notes);
            benchmark::DoNotOptimize(cutNotes);
            state.PauseTiming();
            // A null result counts as zero pieces.
            pieces = cutNotes ? cutNotes->getCount() : 0;
        }
        line.releaseMelody();
        state.ResumeTiming();
    }
    // The counter shows the size of the list returned by the last cut.
    state.counters["pieces"] = static_cast<double>(pieces);
    // Each pass cuts one note, so there is one item per pass.
    state.SetItemsProcessed(state.iterations());
}

void BM_SeparateNoteAtPitchGlides(benchmark::State& state)
{
    cutTheNote(state, [](TRMelody* melody, QFList* notes) { return melody->separateNoteAtPitchGlides(notes, 0); });
}
BENCHMARK(BM_SeparateNoteAtPitchGlides)->Unit(benchmark::kMillisecond);

void BM_SeparateNoteAtPitchChanges(benchmark::State& state)
{
    cutTheNote(state, [](TRMelody* melody, QFList* notes) { return melody->separateNoteAtPitchChanges(notes, 0); });
}
BENCHMARK(BM_SeparateNoteAtPitchChanges)->Unit(benchmark::kMillisecond);

} // namespace
