/*
 * Keeps a list of melody notes and derives a rhythm note's answers from it: times and source
 * positions from the first and last entries, and pitch and steps from a main note chosen by
 * duration times pitch quality and cached in _mainNote. Every change to the list goes through
 * insertMelodyNoteAtIndex or removeMelodyNote. Each registers the other as its undo step, sets or
 * clears the note's back-pointer, drops the main-note cache and posts the change kind. Undo steps
 * come back by selector name through the method table. Neighbours are found by position in the
 * melody's rhythm-note list.
 */
#include "Common/Model/Notes/TRRhythmNote.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <iterator>

namespace {

// The undo dispatcher.
constexpr QFMethodRow<TRRhythmNote> kMethods[] {
    // These names must match the strings passed to registerUndoWithSelector below;
    // invokeSelectorWithArguments finds the member through this table.
    QF_METHOD_NAMED(TRRhythmNote, "_addMelodyNote", &TRRhythmNote::addMelodyNote),
    QF_METHOD_NAMED(TRRhythmNote, "_insertMelodyNoteAtIndex", &TRRhythmNote::insertMelodyNoteAtIndex),
    QF_METHOD_NAMED(TRRhythmNote, "_removeMelodyNote", &TRRhythmNote::removeMelodyNote),
};

// Set at initialisation; the rhythm separation reads them.
constexpr float kRhythmParameters[TRRhythmNote::kRhythmParameterCount] { 1.8f, 1.02f, 1.0f, 1.3f, 1.5f, 2.0f, 1.0f, 1.0f, 1.0f,
                                                                         2.0f, 1.5f,  2.0f, 1.0f, 1.0f, 1.0f, 1.3f, 1.5f, 2.0f };

} // namespace

QFModelObjectChangeKind* TRRhythmNote::getChangeKind()
{
    // Created on the first call and then shared by every rhythm note, so observers can compare the
    // kind they receive with this one object.
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("xxxxDidChangeKind"));
    return kind;
}

QFClassDescription* TRRhythmNote::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRRhythmNote", "TRNote", &QFMakeBare<TRRhythmNote> };
    static QFClassSlot slot;
    return slot.describe<TRNote>(kRecord, this);
}

void TRRhythmNote::initObject()
{
    TRNote::initObject();
    _melodyNotes = QFNew<QFList>();
    _melody = nullptr;
    _mainNote = nullptr;
    // Each rhythm note gets its own copy of the defaults, so changing one note's array leaves the
    // others as they are.
    std::copy(std::begin(kRhythmParameters), std::end(kRhythmParameters), _rhythmParameters);
    QFLog("XXXXXXXXXXX TRRhythmNote XXXXXXXXXX  ");
}

void TRRhythmNote::releaseObjects()
{
    // Its notes may outlive it: none may name it.
    for (int32_t i = 0; _melodyNotes && i < _melodyNotes->getCount(); i++) {
        // Clears the back-pointer only where the note still names this rhythm note, so a note
        // already moved to another rhythm note keeps that link.
        if (_noteAt(i)->getRhythmNote() == this)
            _noteAt(i)->setRhythmNote(nullptr);
    }
    QFRelease(_melodyNotes);
    TRNote::releaseObjects();
}

QFObject* TRRhythmNote::copy()
{
    QFFatalError("TRRhythmNote copy not implemented!");
    return nullptr;
}

intptr_t TRRhythmNote::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<TRRhythmNote>* row = QFFindMethod<TRRhythmNote>(kMethods, selector))
        return row->invoke(this, arguments);
    return TRNote::invokeSelectorWithArguments(selector, arguments);
}

bool TRRhythmNote::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRRhythmNote>(kMethods, selector) || TRNote::respondsToSelector(selector);
}

QFUndoManager* TRRhythmNote::getUndoManager()
{
    // Detached from its melody it still lets go of notes that are in it.
    TRMelody* melody = _melody;
    // Reached during detach: the melody link can be gone while notes remain, and their removals
    // still need the melody's undo manager.
    if (!melody && _melodyNotes && _melodyNotes->getCount() > 0)
        melody = _noteAt(0)->getMelody();
    return melody ? melody->getUndoManager() : TRNote::getUndoManager();
}

int32_t TRRhythmNote::getItemKind()
{
    return kRhythmNoteKind;
}

TRMelodyNote* TRRhythmNote::_noteAt(int32_t index)
{
    // Unchecked cast and index; each caller keeps the index within 0..count-1.
    return static_cast<TRMelodyNote*>(_melodyNotes->getObjectAtIndex(index));
}

// The run

void TRRhythmNote::insertMelodyNoteAtIndex(TRMelodyNote* note, int32_t index)
{
    // The index may equal the count, which appends. Null or an out-of-range index returns without
    // any change.
    QFAssertOr(note && index >= 0 && index <= _melodyNotes->getCount(), return);
    // Registered before the change; undoing calls removeMelodyNote, which in turn registers the
    // insertion, so redo works as well.
    registerUndoWithSelector("_removeMelodyNote", "v@", static_cast<QFObject*>(note));
    _melodyNotes->insertObjectAtIndex(note, index);
    note->setRhythmNote(this);
    // Clears the cache so the next pitch query picks the main note again from the new run.
    _mainNote = nullptr;
    notifyAboutChange(getChangeKind());
}

void TRRhythmNote::addMelodyNote(TRMelodyNote* note)
{
    insertMelodyNoteAtIndex(note, _melodyNotes->getCount());
}

void TRRhythmNote::removeMelodyNote(TRMelodyNote* note)
{
    // Matches by identity, and the first occurrence wins; a note not in the list gives a negative
    // index and the assertion returns.
    const int32_t index = _melodyNotes->getIndexOfObjectIdenticalTo(note);
    QFAssertOr(note && index >= 0, return);
    // The old index is recorded so undo puts the note back in the same position.
    registerUndoWithSelector("_insertMelodyNoteAtIndex", "v@i", static_cast<QFObject*>(note), index);
    // Keeps the note alive to the end of the function even if the list held its last reference.
    QFScopedRelease<TRMelodyNote> hold(QFRetain(note));
    if (note->getRhythmNote() == this)
        note->setRhythmNote(nullptr);
    _melodyNotes->removeObjectAtIndex(index);
    _mainNote = nullptr;
    notifyAboutChange(getChangeKind());
}

void TRRhythmNote::findMainNote()
{
    _mainNote = nullptr;
    double best = 0.0;
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = _noteAt(i);
        const double weight = note->getDurationInSourceWave() * note->getPitchQuality();
        // The first note is always taken; later ones only when strictly heavier, so ties keep the
        // earlier note. Example: A 0.2 s x 0.5 = 0.1 and B 0.4 s x 0.25 = 0.1 keeps A; C 0.3 s x
        // 0.5 = 0.15 replaces it.
        if (!_mainNote || weight > best) {
            _mainNote = note;
            best = weight;
        }
    }
}

TRMelodyNote* TRRhythmNote::getMainNote()
{
    // An empty list leaves the cache null, so every call on an empty rhythm note searches again.
    if (!_mainNote)
        findMainNote();
    return _mainNote;
}

void TRRhythmNote::detach()
{
    // Holds this object while the melody removes it, since that removal may release the last
    // reference.
    QFScopedRelease<TRRhythmNote> hold(QFRetain(this));
    detachAllReps();
    if (_melody)
        _melody->_removeRhythmNote(this);
    // Removes from the end so the remaining indices do not shift; each removal registers an undo
    // step with its index.
    while (_melodyNotes->getCount() > 0)
        removeMelodyNote(static_cast<TRMelodyNote*>(_melodyNotes->getLastObject()));
}

// The note interface

TRMelody* TRRhythmNote::getMelody()
{
    return _melody;
}

TRWaveSegment* TRRhythmNote::getWaveSegment()
{
    return _melodyNotes->getCount() > 0 ? _noteAt(0)->getWaveSegment() : nullptr;
}

double TRRhythmNote::getStartInSourceWave()
{
    return _melodyNotes->getCount() > 0 ? _noteAt(0)->getStartInSourceWave() : 0.0;
}

double TRRhythmNote::getEndInSourceWave()
{
    const int32_t count = _melodyNotes->getCount();
    return count > 0 ? _noteAt(count - 1)->getEndInSourceWave() : 0.0;
}

double TRRhythmNote::getDurationInSourceWave()
{
    // First start to last end, so gaps between the notes count toward the duration.
    return getEndInSourceWave() - getStartInSourceWave();
}

double TRRhythmNote::getStartTime()
{
    return _melodyNotes->getCount() > 0 ? _noteAt(0)->getStartTime() : 0.0;
}

double TRRhythmNote::getEndTime()
{
    const int32_t count = _melodyNotes->getCount();
    return count > 0 ? _noteAt(count - 1)->getEndTime() : 0.0;
}

float TRRhythmNote::getPitch()
{
    TRMelodyNote* main = getMainNote();
    return main ? main->getPitch() : 0.0f;
}

float TRRhythmNote::getStepPitch(int32_t kindOfPitch, WBToneScale* toneScale)
{
    TRMelodyNote* main = getMainNote();
    return main ? main->getStepPitch(kindOfPitch, toneScale) : 0.0f;
}

int32_t TRRhythmNote::getStep(int32_t kindOfPitch, WBToneScale* toneScale)
{
    TRMelodyNote* main = getMainNote();
    return main ? main->getStep(kindOfPitch, toneScale) : 0;
}

TRNote* TRRhythmNote::_neighbour(int32_t offset)
{
    QFList* rhythmNotes = _melody ? _melody->getRhythmNotes() : nullptr;
    const int32_t index = rhythmNotes ? rhythmNotes->getIndexOfObjectIdenticalTo(this) : -1;
    // Short-circuit order: a missing list gives index -1, so getCount is reached only with a list.
    // A rhythm note not in the list gets null.
    if (index < 0 || index + offset < 0 || index + offset >= rhythmNotes->getCount())
        return nullptr;
    return static_cast<TRNote*>(rhythmNotes->getObjectAtIndex(index + offset));
}

TRNote* TRRhythmNote::getNextNote()
{
    return _neighbour(1);
}

TRNote* TRRhythmNote::getPreviousNote()
{
    return _neighbour(-1);
}

TRNote* TRRhythmNote::getNextNoteInSegment()
{
    TRNote* next = _neighbour(1);
    // Compares against this note's segment, which is that of its first melody note.
    return next && next->getWaveSegment() == getWaveSegment() ? next : nullptr;
}

TRNote* TRRhythmNote::getPreviousNoteInSegment()
{
    TRNote* previous = _neighbour(-1);
    return previous && previous->getWaveSegment() == getWaveSegment() ? previous : nullptr;
}

bool TRRhythmNote::isSilence()
{
    // Only the first melody note decides; an empty run answers false.
    return _melodyNotes->getCount() > 0 && _noteAt(0)->isSilence();
}

double TRRhythmNote::getTimeAnchorInSourceWave()
{
    return _melodyNotes->getCount() > 0 ? _noteAt(0)->getTimeAnchorInSourceWave() : 0.0;
}

float TRRhythmNote::getPeakLevel()
{
    // Starts at 0.0, so an empty run answers 0.0, not the base class's 1.0.
    float peak = 0.0f;
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++)
        peak = std::max(peak, _noteAt(i)->getPeakLevel());
    return peak;
}
