// The per-frame tables of wave segments: a whole recompute of a 300-note segment, the rebuild
// after one note's pitch edit, and the idle drain after 100 edits spread over 20 segments.
// Items are notes rebuilt (whole), edits (pitch edit, drain).

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kNoteLength = 0.25;

/** A detected wave with curves: a tone that wavers around 6000 cents. */
TRSourceWave* makeCurvedWave(double seconds)
{
    TRSourceWave* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSampleCountAndRate(static_cast<int32_t>(seconds * 44100.0), 44100.0);
    wave->setDetected(true);
    wave->allocateFrameCurves();
    // Writes value(k) into every whole float of a curve and takes the count from the curve's byte
    // length, so it fills whatever length allocateFrameCurves gave; the bytes stay locked while it
    // writes.
    auto fill = [](QFData* curve, auto value) {
        curve->lockBytes();
        auto* values = static_cast<float*>(curve->bytes());
        for (int32_t k = 0; k < curve->getLength() / static_cast<int32_t>(sizeof(float)); k++)
            values[k] = value(k);
        curve->unlockBytes();
    };
    // The pitch in cents swings at most 25 either side of 6000, moving 0.07 radians a frame; frame
    // 0 gives exactly 6000.
    auto pitch = [](int32_t k) { return 6000.0f + 25.0f * std::sin(static_cast<float>(k) * 0.07f); };
    fill(wave->getPitchCurve(), pitch);
    // The period comes from the same pitch lambda, captured by reference, so the period and pitch
    // curves agree frame by frame.
    fill(wave->getPeriodCurve(), [&](int32_t k) { return static_cast<float>(44100.0 / (8.1757989 * std::pow(2.0, pitch(k) / 1200.0))); });
    fill(wave->getLevelCurve(), [](int32_t k) { return 0.4f + 0.2f * std::sin(static_cast<float>(k) * 0.01f); });
    // Frames 0 to 44 of every 50 weigh 1 and frames 45 to 49 weigh 0, which leaves regular
    // unweighted gaps.
    fill(wave->getPitchWeightCurve(), [](int32_t k) { return k % 50 < 45 ? 1.0f : 0.0f; });
    return wave;
}

/** A melody of segments of `notes` notes each, at the original speed, recomputed. */
struct SegmentedMelody {
    // Each segment gets its own wave of notes * 0.25 + 1 seconds, with notes starting at 0.5 s;
    // for 300 notes the wave lasts 76 s and the last note ends at 75.5 s, and for 50 notes they
    // are 13.5 s and 13.0 s.
    SegmentedMelody(int32_t segmentCount, int32_t notes)
    {
        // The autoreleased segments and waves made below go into this pool, which drains when the
        // constructor returns.
        QFAutoreleasePoolScope pool;
        melody = QFNew<TRMelody>();
        for (int32_t s = 0; s < segmentCount; s++) {
            TRWaveSegment* segment = QFAutorelease(QFNew<TRWaveSegment>());
            segment->_setSourceWave(makeCurvedWave(notes * kNoteLength + 1.0));
            for (int32_t i = 0; i < notes; i++) {
                const double start = 0.5 + i * kNoteLength;
                const double end = start + kNoteLength;
                // Pitches rise by 100 cents through twelve values and then repeat, so note 13 gets
                // 6100.
                QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f + (i % 12) * 100.0f, start, start, end));
                // A straight handle from (start, start) to (end, end) keeps play time equal to
                // source time.
                note->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
                segment->_addNote(note.get());
                melody->_addMelodyNote(note.get());
            }
            segment->_setMelody(melody);
            segment->refreshFromSourceWave();
            melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, s);
            segments.push_back(segment);
        }
        // Pending recomputations are drained here, so every benchmark starts from computed tables.
        TRMelody::processPendingRecomputations();
    }
    ~SegmentedMelody() { melody->release(); }
    SegmentedMelody(const SegmentedMelody&) = delete;
    SegmentedMelody& operator=(const SegmentedMelody&) = delete;

    TRMelody* melody = nullptr;
    std::vector<TRWaveSegment*> segments;
};

void BM_RecomputeWholeSegment(benchmark::State& state)
{
    SegmentedMelody line(1, 300);
    TRWaveSegment* segment = line.segments[0];
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        // Every note is reported as changed from index 0, so the recompute covers the whole
        // segment; this is why items count 300 per pass.
        segment->notesDidChange(0, segment->getNotes());
        segment->recompute();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_RecomputeWholeSegment)->Unit(benchmark::kMillisecond);

void BM_RecomputeAfterOnePitchEdit(benchmark::State& state)
{
    SegmentedMelody line(1, 300);
    TRWaveSegment* segment = line.segments[0];
    QFList* notes = segment->getNotes();
    float offset = 0.0f;
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        auto* note = static_cast<TRMelodyNote*>(notes->getObjectAtIndex(150));
        // The offset flips between 0 and 50 on every pass, so each pass makes a real change.
        offset = offset == 0.0f ? 50.0f : 0.0f;
        note->_setPitchOffset(offset);
        // The edited note 150 is reported together with note 149 just before it.
        segment->notesDidChange(5, QFList::createWithObjects(notes->getObjectAtIndex(149), note));
        segment->recompute();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecomputeAfterOnePitchEdit)->Unit(benchmark::kMicrosecond);

void BM_IdleDrainAfterHundredEdits(benchmark::State& state)
{
    SegmentedMelody line(20, 50);
    float offset = 0.0f;
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        offset = offset == 0.0f ? 30.0f : 0.0f;
        for (int32_t edit = 0; edit < 100; edit++) {
            // The edits cycle through the 20 segments, five per segment per pass.
            TRWaveSegment* segment = line.segments[static_cast<size_t>(edit % 20)];
            QFList* notes = segment->getNotes();
            // For 50-note segments the index stays in 1 to 49, so index - 1 is always a valid
            // note; edit 3 gives 1 + 21 % 49 = 22, and edit 20 (segment 0 again) gives 1 + 140 %
            // 49 = 43.
            const int32_t index = 1 + (edit * 7) % (notes->getCount() - 1);
            auto* note = static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
            note->_setPitchOffset(offset);
            segment->notesDidChange(5, QFList::createWithObjects(notes->getObjectAtIndex(index - 1), note));
        }
        // One drain after all 100 edits is what this benchmark times on each pass.
        TRMelody::processPendingRecomputations();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_IdleDrainAfterHundredEdits)->Unit(benchmark::kMillisecond);

} // namespace
