// Change dispatch and the deferred recompute: edits only mark the frames they touch, and the
// getters and the idle step's recompute rebuild what is dirty, bottom-up.
#include "Common/Model/WaveSegments/TRWaveSegment_TablesSupport.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFFoundation/Model/QFModelLock.h"
#include "QFFoundation/Objects/QFException.h"

using namespace TRSegmentTables;

QFList* TRWaveSegment::getSegmentsToRecompute()
{
    // A single list is shared by every segment. It is built on the first call, and the language
    // runs this initializer once, even under concurrent first calls.
    static QFList* const segments = [] {
        QFList* list = QFNew<QFList>();
        list->disableRetaining();
        return list;
    }();
    return segments;
}

// Marks

void TRWaveSegment::_markTables(QFList* notes, std::initializer_list<TRData*> tables)
{
    // Marks before the tables are made are dropped: the next recompute makes them wholly dirty.
    if (!*tables.begin() || !_tablesAllocated)
        return;
    // A negative location means the notes cover no frames. Nothing is marked then, but the
    // recompute is still queued.
    const QFRange range = getFrameRangeOfNotes(notes);
    if (range.location >= 0) {
        for (TRData* table : tables) {
            // Only the first table is checked by the guard above, so a later entry in the list can
            // be null and is skipped here.
            if (table)
                table->markRangeDirty(range.location, range.length);
        }
    }
    _enqueueRecompute();
}

void TRWaveSegment::_markTimeTables(QFList* notes)
{
    _markTables(notes, { _inverseTimeTable, _timeTable });
}

void TRWaveSegment::notesDidChange(int32_t kind, QFList* notes)
{
    // Kinds outside 0..13 are ignored before the model lock is checked.
    if (kind < 0 || kind > 13)
        return;
    QFModelLockAssertForChange();
    // The pitch-bend and envelope marks cover the whole segment when no notes are named.
    QFList* wholeOrNotes = notes && notes->getCount() > 0 ? notes : _notes;
    auto blend = [&] { _markTables(notes, { _rawNoteBlendTable, _rawNoteDeviationTable }); };
    auto transitions = [&] { _markTables(notes, { _transitionTable, _pitchResidualTable }); };
    auto frequency = [&] { _markTables(notes, { _frequencyTable, _pitchTable }); };
    auto pitchBend = [&] { _markTables(wholeOrNotes, { getOptionalTable(OptionalTable::pitchBend) }); };
    auto formant = [&] { _markTables(notes, { _formantTable, _formantBaseTable }); };
    auto amplitude = [&] { _markTables(notes, { _amplitudeTable }); };
    auto envelope = [&] { _markTables(wholeOrNotes, { getOptionalTable(OptionalTable::envelope) }); };
    auto time = [&] { _markTimeTables(notes); };
    // The pitch-mark table is rebuilt as a whole, so any change that reaches it dirties all of it
    // instead of a frame range.
    auto pitchMarks = [&] {
        if (!_pitchMarkTable || !_tablesAllocated)
            return;
        _pitchMarkTable->markAllDirty();
        _enqueueRecompute();
    };
    // Each kind marks the tables whose inputs it changes, plus the tables computed from them: the
    // frequency, formant and pitch-bend computations pull the transition and frequency results.
    switch (kind) {
    case 0:
    case 2:
    case 3:
        blend();
        transitions();
        frequency();
        pitchBend();
        formant();
        amplitude();
        envelope();
        time();
        pitchMarks();
        // Kind 3 marks the same tables as kinds 0 and 2 but leaves the time modifier valid.
        if (kind != 3)
            _timeModifierValid = false;
        break;
    // Unlike kinds 0, 2 and 3, kind 1 leaves the gain and envelope tables alone and keeps the time
    // modifier valid.
    case 1:
        blend();
        transitions();
        frequency();
        pitchBend();
        formant();
        time();
        pitchMarks();
        break;
    // Kind 4 changes neither timing nor gain, so only frequency and the tables that read it are
    // marked.
    case 4:
        frequency();
        pitchBend();
        formant();
        break;
    case 5:
        frequency();
        pitchBend();
        formant();
        time();
        pitchMarks();
        break;
    // Kinds 6 and 7 touch only the gain and the envelope computed from it.
    case 6:
    case 7:
        amplitude();
        envelope();
        break;
    case 8:
        formant();
        break;
    case 9:
    case 10:
    case 11:
        transitions();
        frequency();
        pitchBend();
        formant();
        break;
    // A timing change reaches the time tables and the pitch-mark records, which hold note times.
    case 12:
        time();
        pitchMarks();
        break;
    case 13:
        pitchMarks();
        // The play range is invalidated even when pitchMarks returned early because no tables
        // exist yet.
        _playRangeValid = false;
        break;
    default:
        break;
    }
}

// Getters

QFList* TRWaveSegment::_notesToCover(TRData* table)
{
    // A wholly dirty table is rebuilt for every note; otherwise only the notes that overlap the
    // dirty frame range are rebuilt.
    if (table->isAllDirty())
        return _notes;
    const QFRange dirty = table->getDirtyRange();
    return getNotesInFrameRange(dirty.location, dirty.length);
}

namespace {

/** Runs a getter's computation when its table is dirty, then marks its tables clean. A table
 *  that does not exist is the caller's fault: the tables exist from the binding on. */
template <typename Compute>
void rebuild(TRData* table, std::initializer_list<TRData*> cleaned, Compute compute)
{
    if (!table) {
        QFAssertionFailed(__LINE__, __FILE__, "this != 0");
        return;
    }
    // A clean table means the computation and the marking are both skipped; a partly dirty table
    // is treated like a wholly dirty one here.
    if (table->isClean())
        return;
    compute();
    // The tables marked clean can differ from the one tested: one computation may write two
    // tables, and the pitch-mark getter passes none.
    for (TRData* done : cleaned) {
        if (done)
            done->markClean();
    }
}

} // namespace

void TRWaveSegment::updateFrequencyTables()
{
    // Binding makes every table new and wholly dirty, so the first getter call after it computes
    // over all notes.
    if (!_tablesAllocated)
        bindPlayStruct();
    // One computation writes both the frequency and the played-pitch table, so both are marked
    // clean together.
    rebuild(_frequencyTable, { _frequencyTable, _pitchTable }, [&] { _calcFrequencyTables(_notesToCover(_frequencyTable)); });
}

void TRWaveSegment::updateFormantTables()
{
    if (!_tablesAllocated)
        bindPlayStruct();
    rebuild(_formantTable, { _formantBaseTable, _formantTable }, [&] { _calcFormantTables(_notesToCover(_formantTable)); });
}

void TRWaveSegment::updateAmplitudeTable()
{
    if (!_tablesAllocated)
        bindPlayStruct();
    rebuild(_amplitudeTable, { _amplitudeTable }, [&] { _calcAmplitudeTable(_notesToCover(_amplitudeTable)); });
}

void TRWaveSegment::updateRawNoteBlendTables()
{
    if (!_tablesAllocated)
        bindPlayStruct();
    rebuild(_rawNoteBlendTable, { _rawNoteBlendTable, _rawNoteDeviationTable },
            [&] { _calcRawNoteBlendTables(_notesToCover(_rawNoteBlendTable)); });
}

void TRWaveSegment::updateTransitionTables()
{
    if (!_tablesAllocated)
        bindPlayStruct();
    // Transitions read the raw blend table, so the blend is brought up to date first, and only
    // when the transition table is actually dirty.
    rebuild(_transitionTable, { _transitionTable, _pitchResidualTable }, [&] {
        updateRawNoteBlendTables();
        _calcTransitionTables(_notesToCover(_transitionTable));
    });
}

void TRWaveSegment::updatePitchBendTable()
{
    if (!_tablesAllocated)
        bindPlayStruct();
    // The pitch-bend table is created on first use; a new one is wholly dirty and so is computed
    // over every note.
    makeOptionalTable(OptionalTable::pitchBend);
    TRData* table = getOptionalTable(OptionalTable::pitchBend);
    rebuild(table, { table }, [&] { _calcPitchBendTable(_notesToCover(table)); });
}

void TRWaveSegment::updateEnvelopeTable()
{
    if (!_tablesAllocated)
        bindPlayStruct();
    // The envelope table is created on first use, and a new one is computed over every note.
    makeOptionalTable(OptionalTable::envelope);
    TRData* table = getOptionalTable(OptionalTable::envelope);
    rebuild(table, { table }, [&] { _calcEnvelopeTable(_notesToCover(table)); });
}

void TRWaveSegment::updatePitchMarkTable()
{
    if (!_tablesAllocated)
        bindPlayStruct();
    // The computation swaps the table for a new one: the one to mark clean is the one after it.
    rebuild(_pitchMarkTable, {}, [&] {
        // When there are no counted notes, the computation keeps the current table, so this mark
        // still leaves a clean table behind.
        _calcPitchMarkTable();
        _pitchMarkTable->markClean();
    });
}

// The idle step's work

void TRWaveSegment::recompute()
{
    QFModelLockAssertForChange();
    // Off the list before any work, so that a recompute that fails cannot keep the idle step busy.
    QFList* queued = getSegmentsToRecompute();
    // The segment is removed from the shared queue before any check, so an early return below does
    // not leave it queued.
    if (const int32_t index = queued->getIndexOfObjectIdenticalTo(this); index >= 0)
        queued->removeObjectAtIndex(index);
    // With no notes nothing is rebuilt, and the ready flag is not set.
    if (_notes->getCount() == 0)
        return;
    if (!_tablesAllocated)
        bindPlayStruct();
    // With an analysed source wave, each dirty table is rebuilt through its getter, which first
    // pulls the tables it depends on. Without one, the plain tables are rewritten on every
    // recompute.
    if (_sourceWave && _sourceWave->isDetected()) {
        if (!_frequencyTable->isClean())
            updateFrequencyTables();
        if (!_formantTable->isClean())
            updateFormantTables();
        if (!_amplitudeTable->isClean())
            updateAmplitudeTable();
        if (!_timeTable->isClean())
            updateTimeTables();
    } else {
        _calcPlainTables();
    }
    if (!_pitchMarkTable) {
        QFAssertionFailed(__LINE__, __FILE__, "this != 0");
        return;
    }
    if (!_pitchMarkTable->isClean())
        updatePitchMarkTable();
    if (!_playRangeValid)
        updatePlayRange();
    // The pitch-bend table exists and is kept up to date only while the melody uses pitch bend; a
    // missing table is created by the getter.
    if (_melody && _melody->shouldUsePitchBend()) {
        TRData* table = getOptionalTable(OptionalTable::pitchBend);
        if (!table || !table->isClean())
            updatePitchBendTable();
    }
    if (_melody && _melody->shouldUseEnvelope()) {
        TRData* table = getOptionalTable(OptionalTable::envelope);
        if (!table || !table->isClean())
            updateEnvelopeTable();
    }
    // Ready is set only after every table above has been rebuilt, so it is never set while a
    // rebuild is still pending.
    _playSegStruct->ready.store(true);
}
