// The melody's interactive time edits against a 16 ms display frame: one drag step of moving
// 200 selected notes of a 2,000-note melody and of the rubber band over them (saving the time
// states included), and quantizing all 2,000 notes. The drags alternate their direction so the melody stays where it is; the idle work the
// edits queue runs outside the timing. Items are notes.

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"

#include <benchmark/benchmark.h>

namespace {

// Twenty segments of 100 notes give kNotes = 2,000, and kFirstSelected = 900 with kSelected = 200
// picks indices 900 to 1,099 of the melody's note list.
constexpr int32_t kSegments = 20;
constexpr int32_t kNotesPerSegment = 100;
constexpr int32_t kNotes = kSegments * kNotesPerSegment;
constexpr int32_t kFirstSelected = 900;
constexpr int32_t kSelected = 200;
// Each segment spans 100 × 0.25 = 25 s, and each drag step moves the notes by 0.002 s.
constexpr double kNoteLength = 0.25;
constexpr double kDragStep = 0.002;

/** A melody with a time track of its own, as one in an arrangement has. */
class TRBenchTimeMelody : public TRMelody {
public:
    // The record names the class and its parent TRMelody and gives QFMakeBare as the maker; the
    // static slot is shared by every instance.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "TRBenchTimeMelody", "TRMelody", &QFMakeBare<TRBenchTimeMelody> };
        static QFClassSlot slot;
        return slot.describe<TRMelody>(kRecord, this);
    }
    // The time track this class holds is released before the base class releases its own objects.
    void releaseObjects() override
    {
        QFRelease(_timeTrack);
        TRMelody::releaseObjects();
    }
    TRTimeTrack* getTimeTrack() override { return _timeTrack; }
    // makeLongMelody calls this once, with an autoreleased track; releaseObjects releases whatever
    // _timeTrack holds.
    void setTimeTrack(TRTimeTrack* timeTrack) { QFAssign(_timeTrack, timeTrack); }

private:
    // This stays null until setTimeTrack is called, and getTimeTrack returns it in place of the
    // base class's track.
    TRTimeTrack* _timeTrack = nullptr;
};

/** 2,000 quarter-second notes in 20 segments one after the other, each on the score near its start. */
TRBenchTimeMelody* makeLongMelody()
{
    // The melody is not autoreleased, so each benchmark calls release on it after its loop.
    auto* melody = QFNew<TRBenchTimeMelody>();
    melody->setTimeTrack(QFAutorelease(QFNew<TRTimeTrack>()));
    // Segment s is shifted by s × 25 s on the song's time, so the segments follow one another
    // without overlap.
    const double span = kNotesPerSegment * kNoteLength;
    for (int32_t s = 0; s < kSegments; s++) {
        auto* wave = QFAutorelease(QFNew<TRSourceWave>());
        // The wave holds (25 + 2) × 44,100 = 1,190,700 samples, while the notes use source times
        // 1.0 to 26.0 s.
        wave->setSampleCountAndRate(static_cast<int32_t>((span + 2.0) * 44100.0), 44100.0);
        wave->setDetected(true);
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        segment->_setSourceWave(wave);
        const double shift = s * span;
        for (int32_t i = 0; i < kNotesPerSegment; i++) {
            // The times are relative to the source, so they are the same in every segment: note i
            // runs from 1.0 + 0.25 i to 1.25 + 0.25 i.
            const double start = 1.0 + i * kNoteLength;
            const double end = start + kNoteLength;
            // QFScopedRelease drops the creating reference at the end of each pass, after the
            // segment and the melody have been given the note.
            QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start, end));
            // The first and third arguments carry the segment's shift. For segment 2, note 0 the
            // call is setLine(51.0, 1.0, 51.25, 1.25).
            note->getTimeHandle()->getBezierSegment()->setLine(start + shift, start, end + shift, end);
            segment->_addNote(note.get());
            melody->_addMelodyNote(note.get());
        }
        // The segment is attached to the melody and refreshed only after all its notes are added.
        // It is then inserted at index s, which keeps the segments in order.
        segment->_setMelody(melody);
        segment->refreshFromSourceWave();
        segment->updateTimeTables();
        melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, s);
    }
    QFList* notes = melody->getMelodyNotes();
    for (int32_t i = 0; i < notes->getCount(); i++) {
        auto* note = static_cast<TRMelodyNote*>(notes->getObjectAtIndex(i));
        // An eighth lasts 0.25 s at the track's 120: 1536 quanta; the notes lie up to a 128th
        // off it, so quantizing moves them.
        note->setCurrentScorePosition(6144 + 1536 * i + (i % 3 - 1) * 96, true);
    }
    // Work queued during setup is done here, so the first timed pass does not pay for it.
    TRMelody::processPendingRecomputations();
    return melody;
}

QFList* selectedNotes(TRMelody* melody)
{
    QFList* list = QFList::createWithObjects();
    for (int32_t i = kFirstSelected; i < kFirstSelected + kSelected; i++)
        list->addObject(melody->getMelodyNotes()->getObjectAtIndex(i));
    return list;
}

void BM_MoveSelectedNotesInTimeStep(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    TRBenchTimeMelody* melody = makeLongMelody();
    QFList* selected = selectedNotes(melody);
    double direction = 1.0;
    for (auto _ : state) {
        {
            // A pool for each pass frees what the move autoreleases inside the timed region.
            QFAutoreleasePoolScope passPool;
            // The delta alternates between +0.002 and −0.002, so every second pass returns the
            // notes to where they started. A refusal marks the run as failed, but the loop goes
            // on.
            if (!melody->moveNotesInTime(selected, 0, direction * kDragStep))
                state.SkipWithError("the move was refused");
        }
        direction = -direction;
        // The recomputations the edit queued run with the timer paused.
        state.PauseTiming();
        TRMelody::processPendingRecomputations();
        state.ResumeTiming();
    }
    // Queued work is processed once more after the release, so nothing is left pending when the
    // benchmark returns.
    melody->release();
    TRMelody::processPendingRecomputations();
    // Each pass counts the 200 selected notes as items.
    state.SetItemsProcessed(state.iterations() * kSelected);
}
BENCHMARK(BM_MoveSelectedNotesInTimeStep)->Unit(benchmark::kMillisecond);

void BM_RubberBandStep(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    TRBenchTimeMelody* melody = makeLongMelody();
    QFList* selected = selectedNotes(melody);
    // The pivot is entry 100 of the selection, which is melody note 1,000.
    auto* pivot = static_cast<TRMelodyNote*>(selected->getObjectAtIndex(kSelected / 2));
    double direction = 1.0;
    for (auto _ : state) {
        {
            QFAutoreleasePoolScope passPool;
            if (!melody->moveNoteWithRubberBand(selected, pivot, 0.5, 0, direction * kDragStep))
                state.SkipWithError("the rubber band was refused");
        }
        direction = -direction;
        state.PauseTiming();
        TRMelody::processPendingRecomputations();
        state.ResumeTiming();
    }
    melody->release();
    TRMelody::processPendingRecomputations();
    state.SetItemsProcessed(state.iterations() * kSelected);
}
BENCHMARK(BM_RubberBandStep)->Unit(benchmark::kMillisecond);

void BM_QuantizeAllNotes(benchmark::State& state)
{
    QFAutoreleasePoolScope pool;
    TRBenchTimeMelody* melody = makeLongMelody();
    // The list passed to quantizeNotes is built once, before timing.
    QFList* notes = QFList::createWithList(melody->getMelodyNotes());
    double ratio = 0.25;
    for (auto _ : state) {
        {
            QFAutoreleasePoolScope passPool;
            if (!melody->quantizeNotes(notes, nullptr, ratio))
                state.SkipWithError("the quantize was refused");
        }
        // The ratio alternates 0.25, 0.75, 0.25 and so on, so consecutive passes quantize by
        // different amounts.
        ratio = 1.0 - ratio;
        state.PauseTiming();
        TRMelody::processPendingRecomputations();
        state.ResumeTiming();
    }
    melody->release();
    TRMelody::processPendingRecomputations();
    // Each pass counts all 2,000 notes as items.
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_QuantizeAllNotes)->Unit(benchmark::kMillisecond);

} // namespace
