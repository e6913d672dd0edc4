// Pitch edits of a 2,000-note melody of 20 wave segments: shifting every note by cents, and
// mapping every note into another key by the key-step table and along the melody line. Items
// are notes.

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kSegments = 20;
constexpr int32_t kNotesPerSegment = 100;
constexpr int32_t kNotes = kSegments * kNotesPerSegment;
constexpr double kNoteLength = 0.25;

/** A tonal melody whose notes climb and fall through two octaves of C major, slightly off. */
struct PitchedMelody {
    PitchedMelody()
    {
        QFAutoreleasePoolScope pool;
        static constexpr float kMajorSteps[] { 0.0f, 200.0f, 400.0f, 500.0f, 700.0f, 900.0f, 1100.0f };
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
                const int32_t degree = (i * 3) % 14;
                const float pitch = 5400.0f + 1200.0f * static_cast<float>(degree / 7) + kMajorSteps[degree % 7] + static_cast<float>(i % 5) * 4.0f;
                QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(pitch, start, start, end));
                note->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
                segment->_addNote(note.get());
                melody->_addMelodyNote(note.get());
            }
            segment->_setMelody(melody);
            segment->refreshFromSourceWave();
            melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, s);
        }
        melody->_setNotesHaveTonalMeaning(true);
        notes = QFList::createWithList(melody->getMelodyNotes());
        notes->retain();
        TRMelody::processPendingRecomputations();
    }
    ~PitchedMelody()
    {
        notes->release();
        melody->release();
    }
    PitchedMelody(const PitchedMelody&) = delete;
    PitchedMelody& operator=(const PitchedMelody&) = delete;

    TRMelody* melody = nullptr;
    QFList* notes = nullptr;
};

WBToneScale* scaleOf(const char* steps, int32_t keyBase)
{
    WBToneScale* scale = WBToneScale::createWithNameAndScaleSteps(QFSTR("Bench"), QFString::createWithCString(steps));
    scale->setKeyBaseNote(keyBase);
    return scale;
}

void BM_ShiftPitchOfNotes(benchmark::State& state)
{
    PitchedMelody line;
    float cents = 100.0f;
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        line.melody->shiftPitchOfNotes(line.notes, cents, static_cast<int32_t>(state.range(0)), false, nullptr, 0.5f);
        TRMelody::processPendingRecomputations();
        cents = -cents;
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}
// Kind 0 shifts the offset; kind 4 snaps onto the used steps of the scale pass by pass.
BENCHMARK(BM_ShiftPitchOfNotes)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_MapNotesToToneScale(benchmark::State& state)
{
    PitchedMelody line;
    QFAutoreleasePoolScope scales;
    WBToneScale* source = scaleOf("101011010101", 0);
    // D major has a key-step table from C major; C pentatonic has none, so the line is followed.
    WBToneScale* targets[] { scaleOf("101011010101", 2), scaleOf("101010010100", 0) };
    WBToneScale* target = targets[state.range(0)];
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        line.melody->mapNotesToToneScale(line.notes, 4, true, 0, false, source, target, 0.0f);
        TRMelody::processPendingRecomputations();
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_MapNotesToToneScale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
