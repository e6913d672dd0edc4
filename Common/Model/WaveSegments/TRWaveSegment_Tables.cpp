// The per-frame tables of a segment: making them, handing them to the play structure, and the
// computations that derive them from the notes and the source wave's analysis curves.
#include "Common/Model/WaveSegments/TRWaveSegment_TablesSupport.h"

#include "Common/Model/Filters/TRTransformationFilter.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/Playback/TRSupportingTables.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Objects/QFException.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace TRSegmentTables;

namespace {

// Each entry pairs a table member with its byte size per entry, so allocateTables can make all the
// per-frame tables in one loop.
struct TableSpec {
    TRData* TRWaveSegment::*table;
    int32_t unitSize;
};

} // namespace

// Making and binding

TRData* TRWaveSegment::_makeFrameTable(int32_t entries, int32_t unitSize)
{
    TRData* table = QFNew<TRData>();
    // The byte length is computed in 32 bits. With 1000 frames of floats, 1001 entries give 4004
    // bytes.
    table->setLength(entries * unitSize);
    table->setUnitSize(entries, unitSize);
    table->lockBytes();
    std::fill_n(static_cast<uint8_t*>(table->bytes()), static_cast<size_t>(entries) * static_cast<size_t>(unitSize), uint8_t { 0 });
    table->unlockBytes();
    // Every new table starts zero-filled and wholly dirty, so its first getter call computes over
    // all notes.
    table->markAllDirty();
    return table;
}

void TRWaveSegment::allocateTables()
{
    // freeTables releases the optional tables too, so the flags record which ones must be remade
    // afterwards. The remade ones are new and wholly dirty.
    const bool hadPitchBend = getOptionalTable(OptionalTable::pitchBend) != nullptr;
    const bool hadEnvelope = getOptionalTable(OptionalTable::envelope) != nullptr;
    freeTables();
    _allocateTimeTables();
    // One entry more than the frame count, so frame index _frameCount is a valid entry.
    const int32_t entries = _frameCount + 1;
    static constexpr TableSpec kPerFrame[] {
        { &TRWaveSegment::_amplitudeTable, sizeof(float) },        { &TRWaveSegment::_frequencyTable, sizeof(float) },
        { &TRWaveSegment::_pitchTable, sizeof(float) },            { &TRWaveSegment::_formantTable, sizeof(float) },
        { &TRWaveSegment::_formantBaseTable, sizeof(float) },      { &TRWaveSegment::_rawNoteDeviationTable, sizeof(float) },
        { &TRWaveSegment::_rawNoteBlendTable, sizeof(float) },     { &TRWaveSegment::_transitionTable, sizeof(float) },
        { &TRWaveSegment::_pitchResidualTable, sizeof(float) },
    };
    for (const TableSpec& spec : kPerFrame)
        this->*spec.table = _makeFrameTable(entries, spec.unitSize);
    // These pitch-mark tables are placeholders until _calcPitchMarkTable replaces them with tables
    // of 6 × count + 8 entries. Eight entries is that formula with no notes.
    _pitchMarkTable = _makeFrameTable(8, sizeof(double));
    _pitchMarkFlags = _makeFrameTable(8, 1);
    if (hadPitchBend)
        makeOptionalTable(OptionalTable::pitchBend);
    if (hadEnvelope)
        makeOptionalTable(OptionalTable::envelope);
}

void TRWaveSegment::freeTables()
{
    _freeTimeTables();
    for (TRData** table : { &_amplitudeTable, &_frequencyTable, &_pitchTable, &_formantTable, &_formantBaseTable, &_pitchMarkTable,
             &_pitchMarkFlags, &_rawNoteDeviationTable, &_rawNoteBlendTable, &_transitionTable, &_pitchResidualTable })
        QFRelease(*table);
    for (TRData*& table : _optionalTables)
        QFRelease(table);
    // allocateTables calls this, so bindPlayStruct sets the flag again only after allocation is
    // done.
    _tablesAllocated = false;
}

void TRWaveSegment::makeOptionalTable(OptionalTable which)
{
    // The enum value indexes the optional table array.
    TRData*& table = _optionalTables[static_cast<int32_t>(which)];
    if (table)
        return;
    // Pitch-bend values are 32-bit integers, envelope values controller bytes.
    table = _makeFrameTable(_frameCount + 1, which == OptionalTable::pitchBend ? int32_t { sizeof(int32_t) } : 1);
}

void TRWaveSegment::_handTableToPlayStruct(TRPlaySegTable table, QFData* data)
{
    _playSegStruct->setTableData(table, data);
}

void TRWaveSegment::bindPlayStruct()
{
    TRPlaySegStruct* play = _playSegStruct;
    // The play structure holds the tables it reads locked: none of them may go while it plays.
    if (play->active.load()) {
        play->ready.store(false);
        play->stop(false);
    }
    allocateTables();
    // The flag is set after allocateTables, because its call to freeTables clears it.
    _tablesAllocated = true;
    const double sampleRate = _sourceWave ? _sourceWave->getSampleRate() : 0.0;
    play->firstFrame = _firstFrame;
    play->tableFrameCount = _frameCount;
    // Source positions are whole samples, truncated: at 44100 Hz, an offset of 1.5 s gives sample
    // 66150.
    play->startInSource = truncatedIndex(sampleRate * _timeOffsetToSourceWave);
    play->lengthInSource = truncatedIndex(sampleRate * _duration);
    play->sourceSampleRate = sampleRate;
    play->tableFrameRate = _frameRate;
    _handTableToPlayStruct(TRPlaySegTable::inverseTimeTable, _inverseTimeTable);
    _handTableToPlayStruct(TRPlaySegTable::amplitudeTable, _amplitudeTable);
    _handTableToPlayStruct(TRPlaySegTable::formantTable, _formantTable);
    _handTableToPlayStruct(TRPlaySegTable::formantBaseTable, _formantBaseTable);
    // The step table is handed over instead of the frequency table only while step playing is on
    // and the step table exists.
    _handTableToPlayStruct(TRPlaySegTable::frequencyTable, _stepPlaying && _stepFrequencyTable ? _stepFrequencyTable : _frequencyTable);
    _handTableToPlayStruct(TRPlaySegTable::noteBinFlags, _pitchMarkFlags);
    _handTableToPlayStruct(TRPlaySegTable::noteTable, _pitchMarkTable);
    _handTableToPlayStruct(TRPlaySegTable::sourcePeriodCurve, _sourceWave ? _sourceWave->getPeriodCurve() : nullptr);
    _handTableToPlayStruct(TRPlaySegTable::inputLevelCurve, _sourceWave ? _sourceWave->getLevelCurve() : nullptr);
    _handTableToPlayStruct(TRPlaySegTable::sourceExtraCurve, _sourceWave ? _sourceWave->getPitchWeightCurve() : nullptr);
    // A sound file client is created only when the play structure has none, and it is kept across
    // later bindings.
    if (!play->getSoundFileClient() && _sourceWave && _sourceWave->getSoundFile())
        play->setSoundFileClient(_sourceWave->getSoundFile()->createClient());
    TRTransformationFilter* filter = _transformationFilter;
    _handTableToPlayStruct(TRPlaySegTable::transformationTable, filter ? filter->getSpectrumData() : nullptr);
    play->transformationBinCount = filter ? filter->getBinsPerFrame() : 0;
    play->transformationRowCount = filter ? filter->getFilterFrameCount() : 0;
    // Without a filter, the scale falls back to 100, and the bin and row counts are zero.
    play->transformationScale = filter ? filter->getFilterValue() : 100.0f;
    play->transformationIsComplex = filter && filter->getFilterFlag();
    // Output is limited unless there is a source wave and it exceeds full scale; with no source
    // wave it is limited.
    play->limitOutput = !(_sourceWave && _sourceWave->exceedsFullScale());
    _pointPlayStructAtMelody();
}

void TRWaveSegment::setTransformationFilter(TRTransformationFilter* filter)
{
    // Handing over the same filter does nothing, so its spectrum is not republished.
    if (filter == _transformationFilter)
        return;
    // The renderer may be in a block that holds the old spectrum: it goes only once that block
    // has ended, after the new one is published.
    QFScopedRelease<TRTransformationFilter> former(QFRetain(_transformationFilter));
    QFAssign(_transformationFilter, filter);
    TRPlaySegStruct* play = _playSegStruct;
    _handTableToPlayStruct(TRPlaySegTable::transformationTable, filter ? filter->getSpectrumData() : nullptr);
    play->transformationBinCount = filter ? filter->getBinsPerFrame() : 0;
    play->transformationRowCount = filter ? filter->getFilterFrameCount() : 0;
    play->transformationScale = filter ? filter->getFilterValue() : 100.0f;
    play->transformationIsComplex = filter && filter->getFilterFlag();
    // Without a time source there is no wait, and the former filter is released as soon as this
    // method returns.
    if (QFAudioTimeManager* manager = play->getEffectiveTimeSource())
        manager->waitForBlockEnd();
}

// Step playing

void TRWaveSegment::setStepPlaying(bool on)
{
    _stepPlaying = on;
    if (on) {
        // The step table is made only once and is kept while step playing is off; each time it is
        // switched on, it is refilled.
        if (!_stepFrequencyTable)
            _stepFrequencyTable = _makeFrameTable(_frameCount + 1, sizeof(float));
        _calcStepFrequencyTable();
        _handTableToPlayStruct(TRPlaySegTable::frequencyTable, _stepFrequencyTable);
        // Mode 5 is used for step playing. Turning it off restores the algorithm's routine index,
        // and without an algorithm the mode is left as it is.
        _playSegStruct->setPlayMode(5);
        return;
    }
    _handTableToPlayStruct(TRPlaySegTable::frequencyTable, _frequencyTable);
    if (_playAlgorithm)
        _playSegStruct->setPlayMode(_playAlgorithm->getPlayRoutineIndex());
}

void TRWaveSegment::_calcStepFrequencyTable()
{
    TRData* table = _stepFrequencyTable;
    // A step table made for another frame count is made anew; the play structure holds it
    // only while step playing is on, and this runs before it is handed over.
    if (table->getUnitCount() != _frameCount + 1) {
        // The play structure is pointed back at the regular frequency table before the step table
        // it may hold is released.
        _handTableToPlayStruct(TRPlaySegTable::frequencyTable, _frequencyTable);
        QFRelease(_stepFrequencyTable);
        _stepFrequencyTable = _makeFrameTable(_frameCount + 1, sizeof(float));
        table = _stepFrequencyTable;
    }
    const int32_t count = _notes->getCount();
    // With no notes the step table keeps its current contents.
    if (count == 0)
        return;
    TableBytes<float> steps(table);
    const float* fade = TRSupportingTables::getSharedTables()->getFadeTable();
    const int32_t fadeSize = TRSupportingTables::getSharedTables()->getFadeTableSize();
    const int32_t end = _frameCount + 1;
    int32_t position = 0;
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = noteAt(_notes, i);
        TRMelodyNote* next = i + 1 < count ? noteAt(_notes, i + 1) : nullptr;
        const float pitch = note->getStepPitch(0, nullptr);
        // A note holds its pitch until 20 ms, or a quarter of its duration if that is shorter,
        // before its end. A 40 ms note holds until 10 ms before its end.
        const double hold = std::min(0.02, note->getDurationInSourceWave() / 4.0);
        // The last note has no glide, so it holds its pitch to the table's end.
        const int32_t holdEnd = next ? _frameOf(note->getEndInSourceWave() - hold) : end;
        const float frequency = finiteOr(centsToHertz(pitch), 0.0f);
        // If an earlier glide already reached past holdEnd, this loop writes nothing.
        for (; position < holdEnd; position++)
            TRStoreTableEntry(steps.values(), position, frequency);
        if (!next)
            break;
        const float nextPitch = next->getStepPitch(0, nullptr);
        // A glide lasts the hold plus the next note's lead-in, each at most 20 ms. At 100 frames
        // per second, two long notes give (0.02 + 0.02) × 100 = 4 frames.
        const int32_t glide = truncatedIndex(_sourceFrameRate * (std::min(next->getDurationInSourceWave() / 4.0, 0.02) + hold));
        for (int32_t k = 0; k < glide && holdEnd + k < end; k++) {
            const float c = fade[fadeIndex(fadeSize, glide, k)];
            // The fade weight blends the two pitches in cents, and each blended value is then
            // turned into a frequency.
            const float cents = pitch * (1.0f - c) + nextPitch * c;
            TRStoreTableEntry(steps.values(), holdEnd + k, finiteOr(centsToHertz(cents), 0.0f));
        }
        // The position moves past the glide, clamped to the table's end, and never moves back.
        position = std::max(position, std::min(holdEnd + glide, end));
    }
}

// A source wave without notes of its own plays as it is.

void TRWaveSegment::_calcPlainTables()
{
    const int32_t frames = _frameCount;
    const double sampleRate = _sourceWave ? _sourceWave->getSampleRate() : 0.0;
    SourceCurve period(_sourceWave ? _sourceWave->getPeriodCurve() : nullptr, _firstFrame);
    SourceCurve pitch(_sourceWave ? _sourceWave->getPitchCurve() : nullptr, _firstFrame);
    {
        TableBytes<double> time(_timeTable);
        TableBytes<double> inverse(_inverseTimeTable);
        TableBytes<float> gain(_amplitudeTable);
        TableBytes<float> frequency(_frequencyTable);
        TableBytes<float> played(_pitchTable);
        TableBytes<float> formant(_formantTable);
        TableBytes<float> formantBase(_formantBaseTable);
        for (int32_t i = 0; i <= frames; i++) {
            // The plain time map runs linearly from 0 to 1: with 4 frames it gives 0, 0.25, 0.5,
            // 0.75 and 1. With no frames it gives 0.
            const double position = frames > 0 ? static_cast<double>(i) / frames : 0.0;
            TRStoreTableEntry(time.values(), i, position);
            TRStoreTableEntry(inverse.values(), i, position);
            TRStoreTableEntry(gain.values(), i, 1.0f);
            const float samples = period.at(i, 0.0f);
            // Frequency is the sample rate over the period in samples, so 44100 / 100 = 441 Hz. A
            // zero period gives an infinite value, which is stored as 0.
            TRStoreTableEntry(frequency.values(), i, finiteOr(static_cast<float>(sampleRate / samples), 0.0f));
            TRStoreTableEntry(played.values(), i, pitch.at(i, 0.0f));
            TRStoreTableEntry(formant.values(), i, 1.0f);
            // In the plain tables the formant base holds the source period and the formant factor
            // is 1; the note-based formant computation does the opposite.
            TRStoreTableEntry(formantBase.values(), i, samples);
        }
    }
    // The blend, deviation, transition and residual tables are marked clean without being written,
    // so they keep whatever they held.
    for (TRData* table : { _timeTable, _inverseTimeTable, _amplitudeTable, _frequencyTable, _pitchTable, _formantTable, _formantBaseTable,
             _rawNoteDeviationTable, _rawNoteBlendTable, _transitionTable, _pitchResidualTable })
        table->markClean();
}

// Transitions between the notes' pitch centres.

void TRWaveSegment::_calcTransitionTables(QFList* notes)
{
    if (!_sourceWave || !_sourceWave->isDetected() || !notes || notes->getCount() == 0)
        return;
    QFList* covered = widenedNotes(notes, false, true);
    const int32_t count = covered->getCount();
    const int32_t end = _frameCount + 1;
    SourceCurve pitch(_sourceWave->getPitchCurve(), _firstFrame);
    TableBytes<float> blend(_rawNoteBlendTable);
    TableBytes<float> transition(_transitionTable);
    TableBytes<float> residual(_pitchResidualTable);
    // A note's span runs from its own best-pitch position to the next note's. The first note's
    // span starts at frame 0, and the last note's span ends at the table's end.
    auto spanStart = [&](TRMelodyNote* note) { return note->getPreviousNoteInSegment() ? _frameOf(note->getBestPitchPosition()) : 0; };
    auto spanEnd = [&](TRMelodyNote* note) {
        auto* next = static_cast<TRMelodyNote*>(note->getNextNoteInSegment());
        return next ? _frameOf(next->getBestPitchPosition()) : end;
    };
    const int32_t from = spanStart(noteAt(covered, 0));
    const int32_t to = spanEnd(noteAt(covered, count - 1));
    // The transition table is seeded from the raw blend across all covered spans before each span
    // is reshaped below.
    for (int32_t k = from; k < to; k++)
        transition.values()[k] = blend.values()[k];
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = noteAt(covered, i);
        auto* next = static_cast<TRMelodyNote*>(note->getNextNoteInSegment());
        const int32_t a = spanStart(note);
        const int32_t b = spanEnd(note);
        const float ownRate = std::fabs(note->getNoteCurveAlignRate());
        // The rate is the smaller absolute align rate of the note and its successor, and never
        // below 0.0001.
        const float rate = std::max(next ? std::min(ownRate, std::fabs(next->getNoteCurveAlignRate())) : ownRate, 0.0001f);
        // A larger transition or rate makes the exponent smaller. A transition of 2 with a rate of
        // 0.5 gives an exponent of 1, which leaves the blend values unchanged.
        const float exponent = 1.0f / (note->getPitchTransition() * rate);
        float sum = 0.0f;
        for (int32_t k = a; k < b; k++) {
            const float raised = finiteOr(std::pow(transition.values()[k], exponent), 0.0f);
            transition.values()[k] = raised;
            sum += raised;
        }
        // The scale makes the span's raised values sum to 1. A near-zero sum keeps a scale of 1.
        const float scale = sum < 0.0001f ? 1.0f : 1.0f / sum;
        note->_setTransitionIntegralScale(scale);
        const float centre = note->getOrigPitchCenter();
        // Because the step already includes the scale, centre + step × running reaches the next
        // note's centre at the span's end, where running equals sum.
        const float step = next ? (next->getOrigPitchCenter() - centre) * scale : 0.0f;
        float running = 0.0f;
        for (int32_t k = a; k < b; k++) {
            running += transition.values()[k];
            // The residual keeps what the source pitch adds to the straight glide between the two
            // centres.
            residual.values()[k] = finiteOr(pitch.at(k, centre) - (centre + step * running), 0.0f);
        }
    }
}

// The played pitch and frequency.

void TRWaveSegment::_calcFrequencyTables(QFList* notes)
{
    if (!_sourceWave || !_sourceWave->isDetected() || !notes || notes->getCount() == 0)
        return;
    // Both tables this computation reads are brought up to date first; the transition scale stored
    // on each note comes from that step.
    updateRawNoteBlendTables();
    updateTransitionTables();
    QFList* covered = notes;
    const int32_t count = covered->getCount();
    const int32_t end = _frameCount + 1;
    TableBytes<float> blend(_rawNoteBlendTable);
    TableBytes<float> transition(_transitionTable);
    TableBytes<float> residualTable(_pitchResidualTable);
    TableBytes<float> deviation(_rawNoteDeviationTable);
    TableBytes<float> played(_pitchTable);
    TableBytes<float> frequency(_frequencyTable);
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = noteAt(covered, i);
        auto* next = static_cast<TRMelodyNote*>(note->getNextNoteInSegment());
        const int32_t a = note->getPreviousNoteInSegment() ? _frameOf(note->getBestPitchPosition()) : 0;
        const int32_t b = next ? _frameOf(next->getBestPitchPosition()) : end;
        const float ownPitch = note->getPitch();
        const float x = std::fabs(note->getNoteCurveAlignRate());
        float v = note->getPitchTransition();
        // The transition is folded into (0, 1]: a transition of 4 gives 0.25.
        if (v > 1.0f)
            v = 1.0f / v;
        const float scale = note->getTransitionIntegralScale();
        int32_t nextStart = 0;
        float z = 0.0f;
        float g = 0.0f;
        float y = 0.0f;
        bool nextNegative = false;
        if (next) {
            nextStart = _frameOf(next->getStartInSourceWave());
            z = next->getPitch() - ownPitch;
            const float d = std::fabs((next->getOrigPitchCenter() - note->getOrigPitchCenter()) - z);
            // g measures how far the new interval departs from the original one, at full strength
            // for a 500-cent difference. An original interval of 200 cents moved to 700 gives g =
            // 1.
            g = std::min(d / 500.0f, 1.0f);
            nextNegative = next->getNoteCurveAlignRate() < 0.0f;
            y = std::fabs(next->getNoteCurveAlignRate()) - x;
        }
        const bool ownNegative = note->getNoteCurveAlignRate() < 0.0f;
        float running = 0.0f;
        for (int32_t k = a; k < b; k++) {
            const float blendValue = blend.values()[k];
            const float r = transition.values()[k];
            // With the stored scale, running climbs from 0 to 1 over the span, so the line goes
            // from this note's pitch to the next note's.
            running += scale * r;
            const float line = ownPitch + z * running;
            // The source residual is damped by v raised to the blend, and more strongly where the
            // interval changed a lot and the transition is far along.
            float residual = std::pow(v, blendValue) * ((1.0f - g) + g * (1.0f - r)) * residualTable.values()[k];
            // The residual is flipped in the next note's part of the span when the next note's
            // align rate is negative, and in this note's part when its own rate is negative.
            if ((nextNegative && k >= nextStart) || (ownNegative && (!next || k < nextStart)))
                residual = -residual;
            // The align factor moves from this note's absolute rate to the next note's along the
            // span.
            const float align = x + y * running;
            const float wide = next && k >= nextStart ? next->getNoteCurveWideAlignRate() : note->getNoteCurveWideAlignRate();
            // A non-finite pitch falls back to the note's own pitch.
            const float pitch = finiteOr(residual * align + line + wide * deviation.values()[k], ownPitch);
            played.values()[k] = pitch;
            TRStoreTableEntry(frequency.values(), k, finiteOr(centsToHertz(pitch), 0.0f));
        }
    }
}

// The formant period.

void TRWaveSegment::_calcFormantTables(QFList* notes)
{
    if (!_sourceWave || !_sourceWave->isDetected() || !notes || notes->getCount() == 0)
        return;
    updateFrequencyTables();
    const int32_t end = _frameCount + 1;
    // The curve starts at 1, the neutral formant factor, for frames the crossfade does not write.
    std::vector<float> curve(static_cast<size_t>(end), 1.0f);
    const auto [from, to] = fillCrossfaded(this, notes, curve, [](TRMelodyNote* note, TRMelodyNote*) { return note->getFormant(); },
                                           [](TRMelodyNote* note, TRMelodyNote*) {
                                               const double transition = note->getFormantTransition();
                                               return std::min(transition, note->getDurationInSourceWave() / 2.0);
                                           },
                                           [](TRMelodyNote* note, TRMelodyNote* next) {
                                               return std::min(next->getDurationInSourceWave() / 2.0,
                                                               static_cast<double>(note->getFormantTransition()));
                                           },
                                           [](TRMelodyNote* previous, TRMelodyNote* first) {
                                               return previous->getEndInSourceWave()
                                                      + std::min(static_cast<double>(previous->getFormantTransition()),
                                                                 first->getDurationInSourceWave() / 2.0);
                                           });
    const float correctionSet = _playAlgorithm ? _playAlgorithm->getFormantCorrection() : 1.0f;
    // A correction below the unset limit counts as unset and becomes 1.
    const float h = correctionSet < TRPlayAlgorithmParams::kUnsetLimit ? 1.0f : correctionSet;
    SourceCurve period(_sourceWave->getPeriodCurve(), _firstFrame);
    SourceCurve sourcePitch(_sourceWave->getPitchCurve(), _firstFrame);
    TableBytes<float> played(_pitchTable);
    TableBytes<float> formant(_formantTable);
    TableBytes<float> formantBase(_formantBaseTable);
    for (int32_t k = from; k < to; k++) {
        const float change = played.values()[k] - sourcePitch.at(k, played.values()[k]);
        // 0.000833333 is 1/1200, so a pitch change of +1200 cents gives a ratio of 2.
        const float ratio = std::pow(2.0f, change * 0.000833333f);
        const float q = curve[static_cast<size_t>(k)];
        const float size = std::fabs(change);
        float exponent = 1.0f - h;
        // Only where the note's formant factor is within 0.0025 of 1 does a small pitch change get
        // a special exponent. Below 50 cents it is 1, and from 50 to 100 cents it falls linearly
        // toward 1 − h: with h = 1, 75 cents gives 0.5. Anywhere else it is 1 − h.
        if (q > 0.9975f && q < 1.0025f) {
            if (size < 50.0f)
                exponent = 1.0f;
            else if (size < 100.0f)
                exponent = 1.0f - h * (size - 50.0f) * 0.02f;
        }
        const float samples = period.at(k, 0.0f);
        // A non-finite value falls back to the source period.
        TRStoreTableEntry(formant.values(), k, finiteOr(samples / (std::pow(ratio, exponent) * q), samples));
        TRStoreTableEntry(formantBase.values(), k, 1.0f);
    }
}

// The gain.

void TRWaveSegment::_calcAmplitudeTable(QFList* notes)
{
    if (!_sourceWave || !_sourceWave->isDetected() || !notes || notes->getCount() == 0)
        return;
    const int32_t end = _frameCount + 1;
    // The gain curve starts at 0, so frames the crossfade does not reach are silent.
    std::vector<float> curve(static_cast<size_t>(end), 0.0f);
    // A transition is muted if either side is; the second note may be null.
    auto muted = [](TRMelodyNote* a, TRMelodyNote* b) { return a->isMuted() || (b && b->isMuted()); };
    const auto [from, to] = fillCrossfaded(
        this, notes, curve, [](TRMelodyNote* note, TRMelodyNote*) { return note->isMuted() ? 0.0f : note->getAmplitude(); },
        [&](TRMelodyNote* note, TRMelodyNote* next) {
            // A transition that touches a muted note fades over a fixed 3 ms instead of the
            // amplitude transition time.
            return muted(note, next) ? 0.003 : std::min(note->getDurationInSourceWave() / 2.0, static_cast<double>(note->getAmpTransition()));
        },
        [&](TRMelodyNote* note, TRMelodyNote* next) {
            return muted(note, next) ? 0.0 : std::min(next->getDurationInSourceWave() / 2.0, static_cast<double>(note->getAmpTransition()));
        },
        [&](TRMelodyNote* previous, TRMelodyNote* first) {
            if (muted(previous, first))
                return previous->getEndInSourceWave();
            return previous->getEndInSourceWave()
                   + std::min(first->getDurationInSourceWave() / 2.0, static_cast<double>(previous->getAmpTransition()));
        });
    TableBytes<float> gain(_amplitudeTable);
    for (int32_t k = from; k < to; k++)
        TRStoreTableEntry(gain.values(), k, finiteOr(curve[static_cast<size_t>(k)], 0.0f));
}

// MIDI pitch bend.

void TRWaveSegment::_calcPitchBendTable(QFList* notes)
{
    TRData* table = getOptionalTable(OptionalTable::pitchBend);
    if (!_sourceWave || !_sourceWave->isDetected() || !notes || notes->getCount() == 0 || !_melody || !table)
        return;
    // Without a bend range there is no unit to express a pitch in: the table stays.
    const int32_t range = _melody->getPitchBendRange();
    if (range <= 0)
        return;
    updateFrequencyTables();
    // One cent is worth 8192 / (100 × range) bend units: a range of 2 gives 40.96, so 200 cents
    // reaches 8192.
    const double units = 8192.0 / (100.0 * range);
    const int32_t end = _frameCount + 1;
    SourceCurve voicing(_sourceWave->getPitchWeightCurve(), _firstFrame);
    TableBytes<float> played(_pitchTable);
    TableBytes<int32_t> bend(table);
    auto voiced = [&](int32_t k) { return voicing.at(k, 0.0f) >= 0.000001f; };
    auto store = [&](int32_t k, double cents) { bend.values()[k] = roundedInt32(units * cents); };
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = noteAt(notes, i);
        auto* next = static_cast<TRMelodyNote*>(note->getNextNoteInSegment());
        const int32_t start = _frameOf(note->getTimeAnchorInSourceWave());
        const int32_t stop = next ? _frameOf(next->getTimeAnchorInSourceWave()) : end;
        // The search limit stops one frame before the next note starts.
        const int32_t limit = next ? _frameOf(next->getStartInSourceWave()) - 1 : end;
        // The search skips the first 50 ms of frames or 20 % of the span, whichever is less.
        const int32_t offset = truncatedIndex(std::min(_sourceFrameRate * 0.05, (limit - start) * 0.2));
        int32_t found = start + offset;
        while (found < limit - offset && !voiced(found))
            found++;
        // The found frame is kept within [start, stop − 1] even when the search ran past the span.
        found = std::clamp(found, start, std::max(start, stop - 1));
        const bool isVoiced = found < limit - offset && voiced(found);
        // Without a voiced frame the note's own pitch is used as the base.
        const float base = isVoiced ? played.values()[found] : note->getPitch();
        float carried = base;
        float after = base;
        // Walking back toward the note's start, each frame may differ by at most 5 cents from the
        // frame after it. From a base of 300 with earlier voiced frames at 280, this writes 295,
        // 290, 285, then 280.
        for (int32_t k = found; k >= start; k--) {
            if (voiced(k))
                carried = played.values()[k];
            const float limited = std::clamp(carried, after - 5.0f, after + 5.0f);
            store(k, limited);
            after = limited;
        }
        float held = base;
        // After the found frame, the last voiced played pitch is held; from the limit on, the last
        // held value runs to the next anchor.
        for (int32_t k = found + 1; k < stop; k++) {
            if (k < limit && voiced(k))
                held = played.values()[k];
            store(k, held);
        }
    }
}

// The MIDI envelope controller.

void TRWaveSegment::_calcEnvelopeTable(QFList* notes)
{
    TRData* table = getOptionalTable(OptionalTable::envelope);
    if (!_sourceWave || !_sourceWave->isDetected() || !notes || notes->getCount() == 0 || !_melody || !table)
        return;
    updateAmplitudeTable();
    _melody->updatePitchRange();
    // The reference level is at least 0.01, so the level divisions below never divide by zero.
    const float reference = std::max(_melody->getReferenceLevel(), 0.01f);
    const float low = _melody->getEnvelopeMapLowLimit();
    const float high = _melody->getEnvelopeMapHighLimit();
    const float power = _melody->getEnvelopeMapPower();
    const float startFactor = _melody->getStartEnvelopeFactor();
    const int32_t end = _frameCount + 1;
    SourceCurve level(_sourceWave->getLevelCurve(), _firstFrame);
    TableBytes<float> gain(_amplitudeTable);
    TableBytes<uint8_t> envelope(table);
    auto levelAt = [&](int32_t k) { return level.at(k, 0.0f) * gain.values()[k]; };
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRMelodyNote* note = noteAt(notes, i);
        auto* next = static_cast<TRMelodyNote*>(note->getNextNoteInSegment());
        const double anchor = note->getTimeAnchorInSourceWave();
        const int32_t start = _frameOf(anchor);
        const int32_t stop = next ? _frameOf(next->getTimeAnchorInSourceWave()) : end;
        // The start level is taken 100 ms after the anchor, or at the note's end if that is
        // sooner.
        const int32_t index = _frameOf(std::min(anchor + 0.1, note->getEndInSourceWave()));
        const float floor = startFactor * levelAt(index) / reference;
        for (int32_t j = start; j < stop; j++) {
            float value = low;
            // When high is below low, the whole span is set to low.
            if (!(high < low)) {
                float k = levelAt(j) / reference;
                // Frames before the sampling point are lifted to at least the start factor times
                // the level found there.
                if (j < index)
                    k = std::max(k, floor);
                value = low + (high - low) * std::pow(k, power);
            }
            // The mapped value is scaled to 0..127 and rounded half up: 0.5 gives 64. The clamp
            // keeps the byte within 0..127.
            const float scaled = finiteOr(std::trunc(value * 127.0f + 0.5f), 0.0f);
            envelope.values()[j] = static_cast<uint8_t>(std::clamp(scaled, 0.0f, 127.0f));
        }
    }
}

// Complex helpers

void TRWaveSegment::divideComplex(const float a[2], const float b[2], float quotient[2])
{
    // Scaling by the larger component of b keeps its square from overflowing or vanishing.
    if (std::fabs(b[0]) >= std::fabs(b[1])) {
        // Dividing by b[0] turns the denominator into (b0² + b1²) / b0. This branch is taken when
        // |b[0]| is at least |b[1]|.
        const float ratio = b[1] / b[0];
        const float denominator = b[0] + b[1] * ratio;
        quotient[0] = (a[0] + a[1] * ratio) / denominator;
        quotient[1] = (a[1] - a[0] * ratio) / denominator;
    } else {
        // For a = (1, 0) and b = (0, 2), the ratio is 0 and the denominator 2, giving (0, −0.5),
        // which is 1 / 2i.
        const float ratio = b[0] / b[1];
        const float denominator = b[0] * ratio + b[1];
        quotient[0] = (a[0] * ratio + a[1]) / denominator;
        quotient[1] = (a[1] * ratio - a[0]) / denominator;
    }
}

float TRWaveSegment::magnitudeOfComplex(const float a[2])
{
    const float x = std::fabs(a[0]);
    const float y = std::fabs(a[1]);
    const float larger = std::max(x, y);
    const float smaller = std::min(x, y);
    if (larger == 0.0f)
        return 0.0f;
    // The smaller component is scaled by the larger, which keeps the squares from overflowing or
    // vanishing: (3, 4) gives 4 × √1.5625 = 5.
    const float ratio = smaller / larger;
    return larger * std::sqrt(1.0f + ratio * ratio);
}

// Level measurement over the gain table

float TRWaveSegment::getMeanLevelInTimeRange(bool continues, bool weighted, double t1, double t2)
{
    // One walk along a time axis at a time: the end of the last call, for every segment.
    static int32_t rememberedEnd = 0;
    // A continued walk starts at the stored end, clamped into this segment's frame range.
    const int32_t first = continues ? std::clamp(rememberedEnd, 0, _frameCount) : getSourceFrameForPlayTime(t1);
    const int32_t end = getSourceFrameForPlayTime(t2);
    // The stored end is updated before the early return, so even a call without a level curve
    // moves the walk on.
    rememberedEnd = end;
    if (!_sourceWave || !_sourceWave->getLevelCurve())
        return 0.0f;
    // Gain weighting applies only to an analysed source with notes; otherwise the raw level is
    // averaged.
    const bool useGain = weighted && _sourceWave->isDetected() && _notes->getCount() > 0;
    if (useGain)
        updateAmplitudeTable();
    SourceCurve level(_sourceWave->getLevelCurve(), _firstFrame);
    TableBytes<float> gain(useGain ? _amplitudeTable : nullptr);
    auto valueAt = [&](int32_t k) { return level.at(k, 0.0f) * (gain.values() ? gain.values()[k] : 1.0f); };
    // An empty or reversed range returns the single value at the first frame.
    if (end <= first)
        return valueAt(first);
    double sum = 0.0;
    for (int32_t k = first; k < end; k++)
        sum += valueAt(k);
    // The result is the mean over [first, end): first 10 and end 14 average frames 10 to 13.
    return static_cast<float>(sum / (end - first));
}
