// The note records and the spectral routine's bin flags: made anew as a whole on every rebuild
// and swapped in under the renderer without a block ever reading a freed table.
#include "Common/Model/WaveSegments/TRWaveSegment_TablesSupport.h"

#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace TRSegmentTables;

namespace {

constexpr int32_t kNoteRecord = 6;
// Each note gets one row of this many flag bytes in the spectral flag table, so row i starts at
// byte 1024 × i.
constexpr int32_t kFlagRow = 1024;
constexpr uint8_t kFlagCore = 3;
constexpr uint8_t kFlagPartial = 1;

/** The Fourier size of the set; one that is not a power of two in 16..4096 counts as 2048. */
int32_t fourierSizeOf(const TRPlayAlgorithmParams* params)
{
    const int32_t size = params ? params->getFourierSize() : 0;
    // Clearing the lowest set bit leaves zero only for a power of two: 1024 & 1023 is 0, while
    // 1000 & 999 is not. A null parameter set gives 0 and so falls through to 2048.
    const bool powerOfTwo = size > 0 && (size & (size - 1)) == 0;
    return powerOfTwo && size >= 16 && size <= 4096 ? size : 2048;
}

} // namespace

void TRWaveSegment::_calcPitchMarkTable()
{
    // The first note is always kept, and later notes are kept only when they are neither silence
    // nor noise; the records below index this list, not _notes.
    QFScopedRelease<QFList> counted(QFNew<QFList>());
    for (int32_t i = 0; i < _notes->getCount(); i++) {
        TRMelodyNote* note = noteAt(_notes, i);
        if (i == 0 || !note->isSilenceOrNoise())
            counted->addObject(note);
    }
    const int32_t count = counted->getCount();
    // With no notes the current tables stay published and unchanged.
    if (count == 0)
        return;
    // The table holds two header doubles, one six-double record per counted note and a closing
    // record of six: 2 + 6 × count + 6. Three notes give 26 entries.
    const int32_t entries = kNoteRecord * count + 8;
    QFScopedRelease<TRData> table(_makeFrameTable(entries, sizeof(double)));
    {
        TableBytes<double> values(table.get());
        double* record = values.values();
        record[0] = count + 0.5;
        record[1] = count + 0.5;
        // A cent offset becomes a frequency ratio through 2^(cents / 1200): +1200 cents gives 2.0
        // and −1200 gives 0.5.
        auto ratioOf = [](TRMelodyNote* note) { return std::pow(2.0, (note->getPitchCorrection() + note->getPitchOffset()) / 1200.0); };
        auto frequencyOf = [](TRMelodyNote* note) { return static_cast<double>(centsToHertz(note->getPitch())); };
        for (int32_t i = 0; i < count; i++) {
            TRMelodyNote* note = noteAt(counted.get(), i);
            // Record i starts after the two header entries, so record 1 starts at index 8.
            double* r = record + 2 + kNoteRecord * i;
            const double anchor = note->getTimeAnchorInSourceWave();
            r[0] = note->getTimeHandleStart();
            r[1] = anchor - _timeOffsetToSourceWave;
            r[2] = note->getStartInSourceWave() - anchor;
            r[3] = ratioOf(note);
            r[4] = frequencyOf(note);
            // The first record carries the segment's play start instead of the note's own start
            // time.
            r[5] = i == 0 ? _playStartTime : note->getStartTime();
        }
        // The closing record is built from the last note of _notes, which can be a silence or
        // noise note that the counted list left out.
        auto* lastNote = static_cast<TRMelodyNote*>(_notes->getLastObject());
        double* closing = record + 2 + kNoteRecord * count;
        closing[0] = _playEndTime;
        closing[1] = lastNote->getEndInSourceWave() - _timeOffsetToSourceWave;
        closing[2] = 0.0;
        closing[3] = ratioOf(lastNote);
        closing[4] = frequencyOf(lastNote);
        closing[5] = _playEndTime;
        // The renderer divides by and bisects these values: nothing that is not a number.
        for (int32_t k = 0; k < entries; k++)
            record[k] = finiteOr(record[k], 0.0);
    }
    // Flags are built only for play routine 4. Otherwise flags stays null, and the previously
    // published flag table is kept below.
    const bool spectral = _playAlgorithm && _playAlgorithm->getPlayRoutineIndex() == 4;
    QFScopedRelease<TRData> flags(spectral ? _makeFrameTable(kFlagRow * count, 1) : nullptr);
    if (flags.get()) {
        TableBytes<uint8_t> rows(flags.get());
        const int32_t v = fourierSizeOf(_playAlgorithm);
        const double sampleRate = _sourceWave ? _sourceWave->getSampleRate() : 0.0;
        // Samples per 44000 Hz, truncated: 44100 Hz gives 1, 96000 Hz gives 2 and 22050 Hz gives
        // 0.
        const int32_t w = truncatedIndex(sampleRate / 44000.0);
        const int64_t block = w == 0 ? v / 2 : int64_t { v } * w;
        // Integer division. v = 2048 gives 400 / 2 = 200 core bins, v = 4096 gives 400, and v = 16
        // gives 400 / 256 = 1.
        const int32_t coreBins = 400 / (4096 / v);
        const double fileLength = _sourceWave ? _sourceWave->getSampleCount() : 0.0;
        bool pastFirstSounding = false;
        for (int32_t i = 0; i < count; i++) {
            TRMelodyNote* note = noteAt(counted.get(), i);
            uint8_t* row = rows.values() + static_cast<int64_t>(kFlagRow) * i;
            // Every row up to and including the first sounding note's row gets only its first
            // coreBins bytes set; the rest of each such row stays zero from _makeFrameTable.
            if (!pastFirstSounding) {
                std::memset(row, kFlagCore, static_cast<size_t>(coreBins));
                pastFirstSounding = !note->isSilenceOrNoise();
                continue;
            }
            // A note whose anchor, in samples, lies within two blocks of the file's end keeps an
            // all-zero row. With 100000 samples and a block of 2048, that is any anchor past
            // sample 95904.
            if (note->getTimeAnchorInSourceWave() * sampleRate > fileLength - 2.0 * static_cast<double>(block))
                continue;
            row[0] = kFlagCore;
            std::memset(row + 1, kFlagPartial, kFlagRow - 1);
        }
    }
    // The new tables are marked clean here; the flag table may be null.
    for (TRData* made : { table.get(), flags.get() }) {
        if (made)
            made->markClean();
    }

    // The renderer may be in a block that reads the old tables: they go only once it has
    // ended, after the new ones are published.
    QFAudioTimeManager* manager = _playSegStruct->getEffectiveTimeSource();
    if (manager)
        manager->waitForBlockEnd();
    // Holding a reference to each old table keeps it alive until this method returns, which
    // happens after the second wait.
    QFScopedRelease<TRData> oldTable(QFRetain(_pitchMarkTable));
    QFScopedRelease<TRData> oldFlags(QFRetain(_pitchMarkFlags));
    if (flags.get()) {
        _handTableToPlayStruct(TRPlaySegTable::noteBinFlags, flags.get());
        QFAssign(_pitchMarkFlags, flags.get());
    }
    _handTableToPlayStruct(TRPlaySegTable::noteTable, table.get());
    QFAssign(_pitchMarkTable, table.get());
    // A block that began before the swap can still hold the old tables, so this wait lets that
    // block end before the scoped releases drop them.
    if (manager)
        manager->waitForBlockEnd();
}
