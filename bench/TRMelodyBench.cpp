// A 2,000-note melody of 20 wave segments: marking every note's time changed (kind 12, segments
// told and display updated) followed by the idle step's drain, and archiving and reading the
// melody. Items are notes.

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSegments = 20;
constexpr int32_t kNotesPerSegment = 100;
// 20 segments of 100 notes each give 2,000 notes.
constexpr int32_t kNotes = kSegments * kNotesPerSegment;
constexpr double kNoteLength = 0.25;

/** Each segment from a wave of its own, which the pool knows by its (empty) sound file, as an
 *  archive names it; notes at the original speed, time tables made. */
struct LongMelody {
    LongMelody()
    {
        QFAutoreleasePoolScope pool;
        // mkdtemp replaces the XXXXXX in pattern in place and returns null on failure, in which
        // case folder stays empty.
        char pattern[] = "/tmp/fennic-melody-bench-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
        melody = QFNew<TRMelody>();
        for (int32_t s = 0; s < kSegments; s++) {
            const std::string file = folder + "/take" + std::to_string(s) + ".wav";
            // An empty file is created so that the path names an existing file.
            std::ofstream(file, std::ios::binary).flush();
            QFFilePath* path = QFFilePath::createWithPosixPath(QFString::createWithCString(file.c_str()));
            TRSourceWave* wave = QFAutorelease(QFNew<TRSourceWave>());
            // Each wave lasts 100 × 0.25 + 1 = 26 s, covering notes that run from 0.5 s to 25.5 s.
            wave->setSampleCountAndRate(static_cast<int32_t>((kNotesPerSegment * kNoteLength + 1.0) * 44100.0), 44100.0);
            wave->setDetected(true);
            wave->setSoundFilePath(path);
            TRSourceWavePool::getDefaultPool()->addSourceWave(wave, path, nullptr);
            waves.push_back(wave);
            TRWaveSegment* segment = QFAutorelease(QFNew<TRWaveSegment>());
            segment->_setSourceWave(wave);
            for (int32_t i = 0; i < kNotesPerSegment; i++) {
                // Every segment's notes start at 0.5 s on its own wave, back to back.
                const double start = 0.5 + i * kNoteLength;
                const double end = start + kNoteLength;
                // The scoped holder releases this reference at the end of each loop pass, after
                // the segment and the melody have been given the note.
                QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f + i, start, start, end));
                // The time line maps each source time onto the same time, so the note plays at the
                // original speed.
                note->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
                segment->_addNote(note.get());
                melody->_addMelodyNote(note.get());
            }
            // The segment is tied to the melody, refreshed from its wave and given time tables
            // before it is inserted at index s.
            segment->_setMelody(melody);
            segment->refreshFromSourceWave();
            segment->updateTimeTables();
            melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, s);
        }
        // Pending recomputations left by the building are drained here, so timed passes start with
        // none queued.
        TRMelody::processPendingRecomputations();
    }
    ~LongMelody()
    {
        // The melody is released before its waves are closed in the pool.
        melody->release();
        for (TRSourceWave* wave : waves)
            TRSourceWavePool::getDefaultPool()->closeSourceWave(wave);
        // The folder is only removed when mkdtemp succeeded.
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    // Copying is deleted so that the melody pointer is released only once.
    LongMelody(const LongMelody&) = delete;
    LongMelody& operator=(const LongMelody&) = delete;

    TRMelody* melody = nullptr;
    std::vector<TRSourceWave*> waves;
    std::string folder;
};

void BM_MarkNotesTimeChangedAndDrain(benchmark::State& state)
{
    LongMelody line;
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        // Every note is marked with kind 12, telling the segments and updating the display,
        // through a list made from the melody's notes.
        line.melody->markNotesChanged(QFList::createWithList(line.melody->getMelodyNotes()), 12,
                                      TRMelody::kTellSegments | TRMelody::kUpdateDisplay);
        // Each of the 20 segments rebuilds its time tables before the drain, within the timing.
        for (int32_t i = 0; i < line.melody->getAllWaveSegments()->getCount(); i++)
            static_cast<TRWaveSegment*>(line.melody->getAllWaveSegments()->getObjectAtIndex(i))->updateTimeTables();
        TRMelody::processPendingRecomputations();
        // ClobberMemory keeps the compiler from dropping the writes of the pass.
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
        // An archive is made in every pass; a null result ends the run with an error instead of
        // timing failed work.
        if (!QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(line.melody)) {
            state.SkipWithError("the melody did not archive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_ArchiveMelody)->Unit(benchmark::kMillisecond);

void BM_ReadMelody(benchmark::State& state)
{
    LongMelody line;
    // The archive is made once outside the loop and retained so it survives the per-pass pools,
    // then released after the loop.
    QFData* data = QFRetain(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(line.melody));
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        // A pass counts only if the root object reads back as a TRMelody; missing data from the
        // archiving also ends the run.
        if (!data || !dynamic_cast<TRMelody*>(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data))) {
            state.SkipWithError("the melody did not read");
            break;
        }
    }
    QFRelease(data);
    // Items are notes, 2,000 per pass.
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_ReadMelody)->Unit(benchmark::kMillisecond);

} // namespace
