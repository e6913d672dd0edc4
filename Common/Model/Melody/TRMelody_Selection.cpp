// The queries with which editor commands find the notes they work on: the selection (the items
// of the selected child reps of the melody's current rep), the notes in a range of time or of
// the score, and the segments and source waves of notes.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <cmath>

namespace {

TRMelodyNote* selectionNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

QFList* newAutoreleasedList()
{
    return QFAutorelease(QFNew<QFList>());
}

/** The distinct items of the current rep's selected child reps; null without a selection. */
QFList* selectedItemsOf(WBDisplayedItem* melody)
{
    // A melody without a current rep, or a rep with no selected children, yields null rather than
    // an empty list, and callers test for that.
    WBDisplayRep* rep = melody->getCurrentRep();
    QFList* selected = rep ? rep->getSelectedChildReps() : nullptr;
    if (!selected || selected->getCount() == 0)
        return nullptr;
    QFList* items = newAutoreleasedList();
    for (int32_t i = 0; i < selected->getCount(); i++) {
        WBDisplayedItem* item = static_cast<WBDisplayRep*>(selected->getObjectAtIndex(i))->getItem();
        // Several child reps can show the same item; the identity check keeps each item only once,
        // in the order of first appearance.
        if (item && !items->containsObjectIdenticalTo(item))
            items->addObject(item);
    }
    return items;
}

/** A note's step with kind of pitch 0 on the scale. */
int32_t stepOf(TRNote* note, WBToneScale* scale)
{
    return note->getStep(0, scale);
}

/** The score length of a note: to the next note's position, or, for the last, its duration at
 *  the local tempo in whole quarter notes, at least one. */
int64_t scoreLengthOf(TRMelodyNote* note)
{
    return note->getDurationInQuanta(false);
}

} // namespace

// Segments and source waves of notes

QFList* TRMelody::getWaveSegmentsOfNotes(QFList* notes)
{
    QFList* segments = newAutoreleasedList();
    segments->disableRetaining();
    segments->setNilObjectsAllowed(true);
    // All notes without a segment share a single null entry, placed where the first such note
    // occurs; later segmentless notes add nothing more.
    bool hasNull = false;
    for (int32_t i = 0; notes && i < notes->getCount(); i++) {
        TRWaveSegment* segment = static_cast<TRNote*>(notes->getObjectAtIndex(i))->getWaveSegment();
        if (!segment) {
            if (!hasNull)
                segments->addObject(nullptr);
            hasNull = true;
        } else if (!segments->containsObjectIdenticalTo(segment)) {
            segments->addObject(segment);
        }
    }
    return segments;
}

QFList* TRMelody::getSourceWavesOfNotes(QFList* notes)
{
    QFList* waves = newAutoreleasedList();
    waves->disableRetaining();
    for (int32_t i = 0; notes && i < notes->getCount(); i++) {
        auto* note = static_cast<TRNote*>(notes->getObjectAtIndex(i));
        TRSourceWave* wave = nullptr;
        // A melody note without a segment answers with its own source wave; any other note goes
        // through its segment, and notes with neither add nothing.
        if (auto* melodyNote = dynamic_cast<TRMelodyNote*>(note); melodyNote && !melodyNote->getWaveSegment())
            wave = melodyNote->getSourceWave();
        else if (TRWaveSegment* segment = note->getWaveSegment())
            wave = segment->getSourceWave();
        if (wave && !waves->containsObjectIdenticalTo(wave))
            waves->addObject(wave);
    }
    return waves;
}

TRWaveSegment* TRMelody::getFirstWaveSegment()
{
    TRMelodyNote* first = getFirstNote();
    return first ? first->getWaveSegment() : nullptr;
}

QFList* TRMelody::getNotesOfWaveSegments(QFList* notes)
{
    QFList* result = newAutoreleasedList();
    // Without a list the selection without following silence is used; the null entry that stands
    // for segmentless notes is skipped by the check in the loop.
    QFList* segments = getWaveSegmentsOfNotes(notes ? notes : getSelectedNotes(false));
    for (int32_t i = 0; i < segments->getCount(); i++) {
        if (auto* segment = static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i)))
            result->addObjectsFromList(segment->getNotes());
    }
    return result;
}

// The selection

QFList* TRMelody::getSelectedMelodyNotes()
{
    // The result is the member list _selectedNotes, rebuilt on every call, so a later call
    // overwrites what an earlier caller holds; callers that keep the list must copy it first.
    _selectedNotes->removeAllObjects();
    QFList* items = selectedItemsOf(this);
    if (!items)
        return _selectedNotes;
    // Walking _melodyNotes instead of the selected items gives the notes in melody order and
    // leaves out selected items that are not notes of this melody.
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        QFObject* note = _melodyNotes->getObjectAtIndex(i);
        if (items->containsObjectIdenticalTo(note))
            _selectedNotes->addObject(note);
    }
    return _selectedNotes;
}

QFList* TRMelody::getSelectedNotes(bool withFollowingSilence)
{
    _selectionRangeNotes->removeAllObjects();
    QFList* notes = getSelectedMelodyNotes();
    while (notes->getCount() > 0) {
        TRMelodyNote* first = selectionNoteAt(notes, 0);
        // Leading silence or noise is dropped only while it has a previous note in its segment; a
        // silence that opens its segment stays and ends the trimming.
        if (!first->isSilenceOrNoise() || !first->getPreviousNoteInSegment())
            break;
        notes->removeObjectAtIndex(0);
    }
    if (withFollowingSilence && notes->getCount() > 0) {
        // The silence added here is taken from the notes after the last selected one through
        // getNextNote, and any run of consecutive silence or noise is appended.
        TRNote* next = static_cast<TRNote*>(notes->getLastObject())->getNextNote();
        while (next && next->isSilenceOrNoise()) {
            notes->addObject(next);
            next = next->getNextNote();
        }
    }
    return notes;
}

QFList* TRMelody::getSelectedNotesWithoutLeadingSilence()
{
    _selectionRangeNotes->removeAllObjects();
    QFList* notes = getSelectedMelodyNotes();
    // Trimming stops at one note, so a selection made only of silence still returns its last note.
    while (notes->getCount() > 1 && selectionNoteAt(notes, 0)->isSilenceOrNoise())
        notes->removeObjectAtIndex(0);
    return notes;
}

TRMelodyNote* TRMelody::getFirstSelectedNote()
{
    QFList* notes = getSelectedNotes(false);
    // With no selection the melody's first note is returned in its place, and that can be null for
    // an empty melody.
    return notes->getCount() > 0 ? selectionNoteAt(notes, 0) : getFirstNote();
}

QFList* TRMelody::_getMelodyNotesInSelectionRange(bool keepSilence)
{
    _selectionRangeNotes->removeAllObjects();
    QFList* selected = getSelectedMelodyNotes();
    if (selected->getCount() == 0)
        return _selectionRangeNotes;
    // Starting at the note count and at -1 means that when no selected note is found here, the
    // range loop below adds nothing.
    int32_t first = _melodyNotes->getCount();
    int32_t last = -1;
    for (int32_t i = 0; i < selected->getCount(); i++) {
        const int32_t index = _melodyNotes->getIndexOfObjectIdenticalTo(selected->getObjectAtIndex(i));
        if (index < 0) {
            QFLog("TRMelody::_getMelodyNotesInSelectionRange Notes not in this Melody!!");
            continue;
        }
        first = std::min(first, index);
        last = std::max(last, index);
    }
    // The range covers every note between the first and last selected index, unselected ones
    // included; selected indices 3 and 7 give notes 3 through 7.
    for (int32_t i = first; i <= last; i++)
        _selectionRangeNotes->addObject(_melodyNotes->getObjectAtIndex(i));
    if (!keepSilence) {
        while (_selectionRangeNotes->getCount() > 0 && selectionNoteAt(_selectionRangeNotes, 0)->isSilenceOrNoise())
            _selectionRangeNotes->removeObjectAtIndex(0);
        while (_selectionRangeNotes->getCount() > 0 && static_cast<TRNote*>(_selectionRangeNotes->getLastObject())->isSilenceOrNoise())
            _selectionRangeNotes->removeLastObject();
    }
    return _selectionRangeNotes;
}

void TRMelody::getTimeRangeOfSelection(double* start, double* end)
{
    *start = 0.0;
    *end = 0.0;
    QFList* items = selectedItemsOf(this);
    if (!items)
        return;
    int32_t first = _melodyNotes->getCount();
    // Any selected item that is not a note of this melody ends the call with both times left at 0.
    int32_t last = 0;
    for (int32_t i = 0; i < items->getCount(); i++) {
        const int32_t index = _melodyNotes->getIndexOfObjectIdenticalTo(items->getObjectAtIndex(i));
        if (index < 0)
            return;
        first = std::min(first, index);
        last = std::max(last, index);
    }
    *start = selectionNoteAt(_melodyNotes, first)->getStartTime();
    *end = selectionNoteAt(_melodyNotes, last)->getEndTime();
}

// Notes on the score

QFList* TRMelody::getNotesOverlappingQuanta(int32_t from, int32_t to)
{
    QFList* found = newAutoreleasedList();
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = selectionNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise())
            continue;
        const int64_t position = note->getCurrentScorePositionQuanta();
        // A half-open overlap test: a note at 96 with length 48 covers [96, 144), so the range 140
        // to 200 finds it and the range 144 to 200 does not.
        if (from < position + scoreLengthOf(note) && position < to)
            found->addObject(note);
    }
    return found;
}

QFList* TRMelody::getNotesStartingInQuanta(int32_t from, int32_t to)
{
    QFList* found = newAutoreleasedList();
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = selectionNoteAt(_melodyNotes, i);
        const int32_t position = note->getCurrentScorePositionQuanta();
        // Only the start position counts, from inclusive and to exclusive; silence and noise are
        // never returned.
        if (!note->isSilenceOrNoise() && from <= position && position < to)
            found->addObject(note);
    }
    return found;
}

// Notes in time

QFList* TRMelody::getNotesInTimeRange(double start, double end)
{
    QFList* found = newAutoreleasedList();
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = selectionNoteAt(_melodyNotes, i);
        // Touching is enough to be found; afterwards only one plain silence is removed from each
        // end, and noise stays.
        if (note->getStartTime() < end && note->getEndTime() > start)
            found->addObject(note);
    }
    if (found->getCount() > 0 && selectionNoteAt(found, 0)->isSilence())
        found->removeObjectAtIndex(0);
    if (found->getCount() > 0 && static_cast<TRNote*>(found->getLastObject())->isSilence())
        found->removeLastObject();
    return found;
}

QFList* TRMelody::getNotesMostlyInTimeRange(double start, double end, double share)
{
    QFList* found = newAutoreleasedList();
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = selectionNoteAt(_melodyNotes, i);
        const double noteStart = note->getStartTime();
        const double noteEnd = note->getEndTime();
        // Each end of the note must reach past the range by share of the note's length: note 1.0
        // to 2.0 with share 0.5 needs start < 1.5 and end > 1.5 for the range.
        const double margin = share * (noteEnd - noteStart);
        if (noteEnd > start + margin && noteStart < end - margin)
            found->addObject(note);
    }
    if (found->getCount() > 0 && selectionNoteAt(found, 0)->isSilenceOrNoise())
        found->removeObjectAtIndex(0);
    if (found->getCount() > 0 && static_cast<TRNote*>(found->getLastObject())->isSilenceOrNoise())
        found->removeLastObject();
    return found;
}

// Notes like the selected ones

QFList* TRMelody::getUnselectedNotes()
{
    // The selection with following silence is used, so silence right after the selected notes also
    // counts as selected and is left out here.
    QFList* selected = getSelectedNotes(true);
    QFList* found = newAutoreleasedList();
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        QFObject* note = _melodyNotes->getObjectAtIndex(i);
        if (!selected->containsObjectIdenticalTo(note))
            found->addObject(note);
    }
    return found;
}

QFList* TRMelody::getNotesOnSelectedStep()
{
    QFList* selected = getSelectedNotes(false);
    // Exactly one selected note is needed; otherwise null is returned, which is not the same as an
    // empty list. The selected note itself is part of the result.
    if (selected->getCount() != 1)
        return nullptr;
    WBToneScale* scale = getToneScale();
    const int32_t step = stepOf(selectionNoteAt(selected, 0), scale);
    QFList* found = newAutoreleasedList();
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = selectionNoteAt(_melodyNotes, i);
        if (!note->isSilenceOrNoise() && stepOf(note, scale) == step)
            found->addObject(note);
    }
    return found;
}

QFList* TRMelody::getNotesOnSelectedPitchClass()
{
    QFList* selected = getSelectedNotes(false);
    // Only the first selected note sets the wanted class; the others are ignored.
    if (selected->getCount() == 0)
        return nullptr;
    WBToneScale* scale = getToneScale();
    // Modulo 12 whatever the scale's step count; the remainder is taken non-negative, so
    // steps below 0 fall into the same classes as those above.
    auto pitchClass = [scale](TRNote* note) {
        const int32_t step = stepOf(note, scale) % 12;
        return step < 0 ? step + 12 : step;
    };
    const int32_t wanted = pitchClass(selectionNoteAt(selected, 0));
    QFList* found = newAutoreleasedList();
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = selectionNoteAt(_melodyNotes, i);
        if (!note->isSilenceOrNoise() && pitchClass(note) == wanted)
            found->addObject(note);
    }
    return found;
}

QFList* TRMelody::getNotesAtSelectedBarPositions()
{
    QFList* selected = getSelectedNotes(false);
    if (selected->getCount() == 0)
        return nullptr;
    QFList* found = newAutoreleasedList();
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = selectionNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise())
            continue;
        // A note is kept when its position in the bar equals that of any selected sounding note;
        // selected silence and noise give no positions.
        for (int32_t j = 0; j < selected->getCount(); j++) {
            TRMelodyNote* chosen = selectionNoteAt(selected, j);
            if (!chosen->isSilenceOrNoise() && chosen->getCurrentQuantaPositionInBar() == note->getCurrentQuantaPositionInBar()) {
                found->addObject(note);
                break;
            }
        }
    }
    return found;
}
