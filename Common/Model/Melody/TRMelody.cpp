#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Notes/TRRhythmNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// A quantize master's deviation fades out over one whole note where it has a gap.
constexpr double kQuantaPerWholeNote = 12288.0;

// The undo dispatcher.
constexpr QFMethodRow<TRMelody> kMethods[] {
    QF_METHOD(TRMelody, _addMelodyNote),
    QF_METHOD(TRMelody, _insertMelodyNoteAtIndex),
    QF_METHOD(TRMelody, _removeMelodyNote),
    QF_METHOD(TRMelody, _addRhythmNote),
    QF_METHOD(TRMelody, _insertRhythmNoteAtIndex),
    QF_METHOD(TRMelody, _removeRhythmNote),
    QF_METHOD(TRMelody, _setMelodyName),
    QF_METHOD(TRMelody, _setPitchRatio),
    QF_METHOD(TRMelody, _setNotesHaveTonalMeaning),
};

TRMelodyNote* melodyNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

/** Keeps a list indexed by identity while a walk asks it for the places of its notes. */
class IndexedScope {
public:
    explicit IndexedScope(QFList* list) : _list(list)
    {
        if (_list)
            _list->setIndexed(true);
    }
    ~IndexedScope()
    {
        if (_list)
            _list->setIndexed(false);
    }
    IndexedScope(const IndexedScope&) = delete;
    IndexedScope& operator=(const IndexedScope&) = delete;

private:
    QFList* _list;
};

} // namespace

QFModelObjectChangeKind* TRMelody::getNoteListDidChangeKind()
{
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("noteListDidChangeKind"));
    return kind;
}

QFModelObjectChangeKind* TRMelody::getChangeKind()
{
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("xxxxDidChangeKind"));
    return kind;
}

QFClassDescription* TRMelody::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRMelody", "WBDisplayedItem", &QFMakeBare<TRMelody> };
    static QFClassSlot slot;
    return slot.describe<WBDisplayedItem>(kRecord, this);
}

void TRMelody::initObject()
{
    WBDisplayedItem::initObject();
    _melodyNotes = QFNew<QFList>();
}

void TRMelody::releaseObjects()
{
    // The notes, their segments and the rhythm notes may outlive the melody: none may name it.
    for (int32_t i = 0; _melodyNotes && i < _melodyNotes->getCount(); i++) {
        auto* note = static_cast<TRMelodyNote*>(_melodyNotes->getObjectAtIndex(i));
        if (note->getMelody() == this)
            note->setMelody(nullptr);
        if (TRWaveSegment* segment = note->getWaveSegment())
            segment->forgetMelody(this);
    }
    for (int32_t i = 0; _rhythmNotes && i < _rhythmNotes->getCount(); i++) {
        auto* rhythmNote = static_cast<TRRhythmNote*>(_rhythmNotes->getObjectAtIndex(i));
        if (rhythmNote->getMelody() == this)
            rhythmNote->setMelody(nullptr);
    }
    QFRelease(_melodyNotes);
    QFRelease(_rhythmNotes);
    QFRelease(_melodyName);
    WBDisplayedItem::releaseObjects();
}

intptr_t TRMelody::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<TRMelody>* row = QFFindMethod<TRMelody>(kMethods, selector))
        return row->invoke(this, arguments);
    return WBDisplayedItem::invokeSelectorWithArguments(selector, arguments);
}

bool TRMelody::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRMelody>(kMethods, selector) || WBDisplayedItem::respondsToSelector(selector);
}

bool TRMelody::hasSuperobject()
{
    return true;
}

bool TRMelody::hasSubobjects()
{
    return true;
}

QFModelObject* TRMelody::getSuperobject()
{
    return nullptr;
}

QFList* TRMelody::getSubobjects()
{
    return _melodyNotes;
}

int32_t TRMelody::getItemKind()
{
    return kMelodyKind;
}

TRTimeTrack* TRMelody::getTimeTrack()
{
    return nullptr;
}

WBToneScale* TRMelody::getToneScale()
{
    return WBToneScale::getDefaultToneScale();
}

// Answers of the note analysis and of quantizing

TRMelodyNote* TRMelody::getNoteAtScorePosition(int32_t quanta)
{
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise())
            continue;
        const int64_t start = note->getCurrentScorePositionQuanta();
        if (start <= quanta && quanta < start + note->getDurationInQuanta(true))
            return note;
    }
    return nullptr;
}

bool TRMelody::hasNotesWantingPitchTransition()
{
    if (_melodyNotes->getCount() == 0)
        return false;
    TRWaveSegment* firstSegment = melodyNoteAt(_melodyNotes, 0)->getWaveSegment();
    IndexedScope indexed(firstSegment ? firstSegment->getNotes() : nullptr);
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        TRMelodyNote* note = melodyNoteAt(_melodyNotes, i);
        if (note->isSilenceOrNoise())
            continue;
        TRNote* next = note->getNextNoteInSegment();
        if (next && !next->isSilenceOrNoise() && note->wantsPitchTransition())
            return true;
    }
    return false;
}

double TRMelody::getQuantizeMasterOffset(int32_t quanta)
{
    TRTimeTrack* timeTrack = getTimeTrack();
    TRMelodyNote* note = timeTrack ? getNoteAtScorePosition(quanta) : nullptr;
    if (!note)
        return 0.0;
    const double position = quanta;
    // The master note's offset from its grid time, and the next sounding note's.
    double from = note->getCurrentScorePositionQuanta();
    double fromOffset = note->getTimeHandleStart() - timeTrack->getTimeForQuanta(note->getCurrentScorePositionQuanta());
    const double fadeEnd = from + kQuantaPerWholeNote;
    double to = fadeEnd;
    double toOffset = 0.0;
    if (TRMelodyNote* next = note->getNextNonSilenceNote()) {
        to = next->getCurrentScorePositionQuanta();
        toOffset = next->getTimeHandleStart() - timeTrack->getTimeForQuanta(next->getCurrentScorePositionQuanta());
        if (to > fadeEnd) {
            if (position > fadeEnd) {
                // In the gap: the next note's offset fades in over the whole note before it.
                from = to - kQuantaPerWholeNote;
                fromOffset = 0.0;
                if (position < from)
                    return 0.0;
            } else {
                to = fadeEnd;
                toOffset = 0.0;
            }
        }
    } else if (position > fadeEnd) {
        return 0.0;
    }
    const double seconds = to > from ? fromOffset + (position - from) / (to - from) * (toOffset - fromOffset) : fromOffset;
    const double time = timeTrack->getTimeForQuanta(quanta);
    const double secondsPerQuarter = timeTrack->getBarDefinitionAtTime(time)->getSecondsPerQuarterAtTime(time);
    return secondsPerQuarter > 0.0 ? seconds / secondsPerQuarter : 0.0;
}

// Private setters

void TRMelody::_addMelodyNote(TRMelodyNote* note)
{
    _insertMelodyNoteAtIndex(note, _melodyNotes->getCount());
}

void TRMelody::_insertMelodyNoteAtIndex(TRMelodyNote* note, int32_t index)
{
    QFAssertOr(note && index >= 0 && index <= _melodyNotes->getCount(), return);
    registerUndoWithSelector("_removeMelodyNote", "v@", static_cast<QFObject*>(note));
    _melodyNotes->insertObjectAtIndex(note, index);
    note->setMelody(this);
    notifyAboutChange(getNoteListDidChangeKind());
}

void TRMelody::_removeMelodyNote(TRMelodyNote* note)
{
    const int32_t index = _melodyNotes->getIndexOfObjectIdenticalTo(note);
    QFAssertOr(note && index >= 0, return);
    registerUndoWithSelector("_insertMelodyNoteAtIndex", "v@i", static_cast<QFObject*>(note), index);
    // Held while it leaves the list, which may have been its last owner.
    QFScopedRelease<TRMelodyNote> hold(QFRetain(note));
    note->setMelody(nullptr);
    _melodyNotes->removeObjectAtIndex(index);
    notifyAboutChange(getNoteListDidChangeKind());
}

void TRMelody::_addRhythmNote(TRRhythmNote* rhythmNote)
{
    _insertRhythmNoteAtIndex(rhythmNote, _rhythmNotes ? _rhythmNotes->getCount() : 0);
}

void TRMelody::_insertRhythmNoteAtIndex(TRRhythmNote* rhythmNote, int32_t index)
{
    if (!_rhythmNotes)
        _rhythmNotes = QFNew<QFList>();
    QFAssertOr(rhythmNote && index >= 0 && index <= _rhythmNotes->getCount(), return);
    registerUndoWithSelector("_removeRhythmNote", "v@", static_cast<QFObject*>(rhythmNote));
    _rhythmNotes->insertObjectAtIndex(rhythmNote, index);
    rhythmNote->setMelody(this);
    notifyAboutChange(getChangeKind());
}

void TRMelody::_removeRhythmNote(TRRhythmNote* rhythmNote)
{
    const int32_t index = _rhythmNotes ? _rhythmNotes->getIndexOfObjectIdenticalTo(rhythmNote) : -1;
    QFAssertOr(rhythmNote && index >= 0, return);
    registerUndoWithSelector("_insertRhythmNoteAtIndex", "v@i", static_cast<QFObject*>(rhythmNote), index);
    QFScopedRelease<TRRhythmNote> hold(QFRetain(rhythmNote));
    rhythmNote->setMelody(nullptr);
    _rhythmNotes->removeObjectAtIndex(index);
    notifyAboutChange(getChangeKind());
}

void TRMelody::_setMelodyName(QFString* name)
{
    registerUndoWithSelector("_setMelodyName", "v@", static_cast<QFObject*>(_melodyName));
    QFAssignCopy(_melodyName, name);
    notifyAboutChange(getChangeKind());
}

void TRMelody::_setPitchRatio(float ratio)
{
    registerUndoOnce("_setPitchRatio", "vf", _pitchRatio);
    _pitchRatio = ratio;
    notifyAboutChange(getChangeKind());
}

void TRMelody::_setNotesHaveTonalMeaning(bool tonal)
{
    registerUndoWithSelector("_setNotesHaveTonalMeaning", "vc", _notesHaveTonalMeaning);
    _notesHaveTonalMeaning = tonal;
    for (int32_t i = _melodyNotes->getCount() - 1; i >= 0; i--)
        melodyNoteAt(_melodyNotes, i)->invalidateScoreReps();
    notifyAboutChange(getChangeKind());
}
