// How the melody passes changes on: to the wave segments (numbered kinds), to the display
// reps, to the deferred recompute lists of the idle step, and after an undo or redo.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Curves/TRData.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFFoundation/Model/QFModelLock.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Notifications/QFRunLoopObserver.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>

namespace {

TRMelodyNote* melodyNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

void removeIfPresent(QFList* list, QFObject* object)
{
    if (const int32_t index = list->getIndexOfObjectIdenticalTo(object); index >= 0)
        list->removeObjectAtIndex(index);
}

void addIfAbsent(QFList* list, QFObject* object)
{
    if (!list->containsObjectIdenticalTo(object))
        list->addObject(object);
}

// Right after the application's idle hook of every end-of-event step.
constexpr int32_t kIdleActivity = 1;

void drainAtIdle(QFRunLoopObserver*, int32_t)
{
    TRMelody::processPendingRecomputations();
}

/** The deferred lists are drained by the event loop's idle pass once something is queued; the
 *  observer registers once the loop has installed its hooks. */
void scheduleIdleDrain()
{
    // Created on the first call and kept in a function-local static, so every later call reuses
    // the same observer.
    static QFRunLoopObserver* const observer = [] {
        QFRunLoopObserver* made = QFNew<QFRunLoopObserver>();
        made->setActivities(kIdleActivity);
        made->setCallback(&drainAtIdle);
        return made;
    }();
    // Adding only when not yet registered keeps the observer on the run loop once, however many
    // changes schedule a drain before the next idle pass.
    if (!observer->isRegistered())
        observer->addToRunLoop();
}

/** The note before the first of the list in its segment, or null. */
TRNote* previousOfFirst(QFList* notes)
{
    // A null or empty list gives null, so callers skip the insertion.
    if (!notes || notes->getCount() == 0)
        return nullptr;
    // Only the first note's predecessor is looked up; a first note with no earlier note in its
    // segment gives null.
    return static_cast<TRNote*>(notes->getObjectAtIndex(0))->getPreviousNoteInSegment();
}

/** Bits of every note of the list, last first, with the children of their reps. */
void markNotes(QFList* notes, int32_t bits)
{
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        static_cast<TRNote*>(notes->getObjectAtIndex(i))->invalidateRepsAndChildren(bits);
}

/** The numbered kinds that the note kinds of an undo are replayed as, in replay order. */
struct ReplayedKind {
    // Getter of a change-kind object; the undo's kinds list is searched for the pointer it
    // returns, by identity.
    QFModelObjectChangeKind* (*kind)();
    // The kind number handed to markNotesChanged when that change kind was collected.
    int32_t number;
};
// Replay follows this array's order, not the order in which the kinds were collected; the entry
// with number 2 is the only one that extends the note list before it is marked.
constexpr ReplayedKind kReplayOrder[] {
    { &TRMelodyNote::getPitchDidChangeKind, 5 },
    { &TRMelodyNote::getOriginalPitchDidChangeKind, 1 },
    { &TRMelodyNote::getAmpDidChangeKind, 6 },
    { &TRMelodyNote::getMuteStateDidChangeKind, 7 },
    { &TRMelodyNote::getFormantDidChangeKind, 8 },
    { &TRMelodyNote::getPitchTransitionDidChangeKind, 9 },
    { &TRMelodyNote::getNoteCurveAlignDidChangeKind, 10 },
    { &TRMelodyNote::getWantsTransitionDidChangeKind, 2 },
    { &TRMelodyNote::getNoteTimeDidChangeKind, 12 },
};

} // namespace

// The deferred lists

QFList* TRMelody::getChangedMelodies()
{
    // One list for the whole process, made on first use; with retaining off, an entry does not
    // keep its melody alive.
    static QFList* const melodies = [] {
        QFList* list = QFNew<QFList>();
        list->disableRetaining();
        return list;
    }();
    return melodies;
}

// Segments are drained before melodies, and each list is popped from its end, so the entry queued
// last is worked on first.
void TRMelody::processPendingRecomputations()
{
    // Each element leaves its list before it is worked on, so these loops end even when the
    // work fails; a failure is logged and the next element goes on.
    auto logFailure = [](QFException* e) {
        // A null exception or a null reason still logs, with "unknown" in place of the reason.
        QFString* reason = e ? e->getReason() : nullptr;
        QFLog("Deferred recomputation failed: %s", reason ? reason->getCString() : "unknown");
    };
    // The lists are the process's: an idle pass of one instance runs while another loads.
    QFModelLockScope modelLock;
    QFList* segments = TRWaveSegment::getSegmentsToRecompute();
    while (segments->getCount() > 0) {
        auto* segment = static_cast<TRWaveSegment*>(segments->getLastObject());
        // The segment leaves the list before recompute, so a segment that requeues itself is
        // picked up again by this same loop.
        segments->removeLastObject();
        QFGuard([&] { segment->recompute(); }, logFailure);
    }
    QFList* melodies = getChangedMelodies();
    while (melodies->getCount() > 0) {
        auto* melody = static_cast<TRMelody*>(melodies->getLastObject());
        melodies->removeLastObject();
        QFGuard([&] { melody->processChangedMelody(); }, logFailure);
    }
}

void TRMelody::processChangedMelody()
{
    // Only takes the melody off the deferred list. Called from the drain, the melody has already
    // been popped, so this finds nothing; called directly, it drops a pending entry.
    removeIfPresent(getChangedMelodies(), this);
}

void TRMelody::_queue()
{
    QFModelLockAssertForChange();
    // Duplicates are skipped, so a melody changed many times before the idle pass is processed
    // once.
    addIfAbsent(getChangedMelodies(), this);
    scheduleIdleDrain();
}

void TRMelody::_markSegmentTables(TRWaveSegment::OptionalTable which)
{
    // Walks the segments from last to first; a segment without the requested table, or whose frame
    // tables are not set up, is skipped.
    for (int32_t i = _allWaveSegments->getCount() - 1; i >= 0; i--) {
        auto* segment = static_cast<TRWaveSegment*>(_allWaveSegments->getObjectAtIndex(i));
        TRData* table = segment->getOptionalTable(which);
        if (!table || !segment->areFrameTablesSetUp())
            continue;
        QFModelLockAssertForChange();
        const QFRange range = segment->getFrameRangeOfNotes(segment->getNotes());
        // A negative location means the notes cover no frames: nothing is marked dirty, but the
        // segment is still queued.
        if (range.location >= 0)
            table->markRangeDirty(range.location, range.length);
        addIfAbsent(TRWaveSegment::getSegmentsToRecompute(), segment);
        scheduleIdleDrain();
    }
}

void TRMelody::invalidate(int32_t kind)
{
    // Kinds 9 and 10 dirty the envelope tables and kind 6 the pitch-bend tables; every kind clears
    // the MIDI send list flag and queues the melody.
    if (kind == 9 || kind == 10)
        _markSegmentTables(TRWaveSegment::OptionalTable::envelope);
    else if (kind == 6)
        _markSegmentTables(TRWaveSegment::OptionalTable::pitchBend);
    _midiSendListUpToDate = false;
    _queue();
}

// Marking notes changed

QFList* TRMelody::getAllNotesEnclosedByNotes(QFList* notes)
{
    // The result holds every melody note from the lowest to the highest index found among the
    // given notes, including those in between that were not given. Example: given notes at indices
    // 7, 3 and 5, it holds indices 3 through 7, five notes.
    QFList* enclosed = QFAutorelease(QFNew<QFList>());
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t i = 0; notes && i < notes->getCount(); i++) {
        const int32_t index = _melodyNotes->getIndexOfObjectIdenticalTo(notes->getObjectAtIndex(i));
        // A note not in this melody is logged and skipped; if none is found, first stays -1 and
        // the result is empty.
        if (index < 0) {
            QFLog("TRMelody::getAllNotesEnclosedByNotes(): Note %d not in this Melody!! %s", i, _melodyName ? _melodyName->getCString() : "");
            continue;
        }
        first = first < 0 ? index : std::min(first, index);
        last = std::max(last, index);
    }
    for (int32_t i = first; first >= 0 && i <= last; i++)
        enclosed->addObject(_melodyNotes->getObjectAtIndex(i));
    return enclosed;
}

void TRMelody::markNotesChanged(QFList* notes, int32_t kind, int32_t options)
{
    // Kinds outside 0..kLastChangeKind take the assert's fallback and return; a null or empty list
    // changes nothing.
    QFAssertOr(kind >= 0 && kind <= kLastChangeKind, return);
    if (!notes || notes->getCount() == 0)
        return;
    QFList* enclosed = getAllNotesEnclosedByNotes(notes);
    // The note before the first enclosed note in its segment is prepended, so that neighbour is
    // told too.
    if (TRNote* previous = previousOfFirst(enclosed))
        enclosed->insertObjectAtIndex(previous, 0);
    _markNotesChangedWithEnclosed(notes, enclosed, kind, options);
}

void TRMelody::_markNotesChangedWithEnclosed(QFList* notes, QFList* enclosed, int32_t kind, int32_t options)
{
    // Every kind but 8 invalidates the melody as kind 11, which is none of 6, 9 or 10: no segment
    // tables are marked, only the MIDI flag is cleared and the melody queued.
    if (kind != 8)
        invalidate(11);
    if (options & kTellSegments) {
        // Runs of consecutive notes of one segment, in note order.
        QFList* run = QFAutorelease(QFNew<QFList>());
        TRWaveSegment* runSegment = nullptr;
        auto flush = [&] {
            if (runSegment && run->getCount() > 0)
                runSegment->notesDidChange(kind, run);
            // Cleared even when no segment was told, so notes with a null segment form a run that
            // is dropped rather than passed on.
            run->removeAllObjects();
        };
        for (int32_t i = 0; i < enclosed->getCount(); i++) {
            auto* note = static_cast<TRNote*>(enclosed->getObjectAtIndex(i));
            TRWaveSegment* segment = note->getWaveSegment();
            if (segment != runSegment) {
                flush();
                runSegment = segment;
            }
            run->addObject(note);
        }
        // Sends the last run, which the loop never flushes.
        flush();
    }
    // Display work is skipped while updates are suspended, but leaf reps are invalidated either
    // way.
    if ((options & kUpdateDisplay) && !_displayUpdatesSuspended)
        _updateDisplay(notes, enclosed, kind);
    invalidateLeafReps();
}

void TRMelody::_updateDisplay(QFList* notes, QFList* enclosed, int32_t kind)
{
    constexpr int32_t kAll = WBDisplayRep::kAllBits;
    // For kinds 5 to 8 the caller's own notes list is changed: the note before its first note is
    // inserted at its front.
    if (kind >= 5 && kind <= 8) {
        if (TRNote* previous = previousOfFirst(notes))
            notes->insertObjectAtIndex(previous, 0);
    }
    // Kind 0 invalidates the whole melody's reps and clears the pitch range, 12 and 13 invalidate
    // the melody's reps and the enclosed notes, the other kinds only the given notes; some pass
    // bits 2 in place of kAllBits, and kinds 1 and 5 also clear the pitch range.
    switch (kind) {
    case 0:
        _pitchRangeValid = false;
        invalidateRepsAndChildren(kAll);
        syncRepChildren();
        break;
    case 1:
    case 5:
        markNotes(notes, kAll);
        _pitchRangeValid = false;
        break;
    case 2:
    case 4:
    case 6:
    case 7:
        markNotes(notes, kAll);
        syncRepChildren();
        break;
    case 3:
        markNotes(notes, kAll);
        break;
    case 8:
    case 9:
        markNotes(notes, 2);
        syncRepChildren();
        break;
    case 10:
    case 11:
        markNotes(notes, 2);
        break;
    case 12:
        invalidateReps(kAll);
        markNotes(enclosed, kAll);
        break;
    case 13:
        invalidateReps(2);
        markNotes(enclosed, 2);
        break;
    // Any other kind leaves the display as it is.
    default:
        break;
    }
}

// Undo and redo

void TRMelody::beginCollectingChanges()
{
    // Collecting does not nest: a second begin while the lists exist stops under the assert.
    QFAssertOr(_changedNotes == nullptr, return);
    // Both lists are made here and released in endCollectingChanges.
    _changedNotes = QFNew<QFList>();
    _changedKinds = QFNew<QFList>();
    _listChangedDuringUndo = false;
}

void TRMelody::endCollectingChanges()
{
    // A melody made while an undo ran has collected nothing.
    if (_changedNotes)
        replayCollectedChanges(_changedNotes, _changedKinds);
    QFRelease(_changedNotes);
    QFRelease(_changedKinds);
    _listChangedDuringUndo = false;
}

void TRMelody::replayCollectedChanges(QFList* notes, QFList* kinds)
{
    QFList* changed = QFList::createWithList(notes);
    // Notes that are no longer in the melody are removed from changed, walking backward so a
    // removal does not skip the next entry.
    for (int32_t i = changed->getCount() - 1; i >= 0; i--) {
        if (!_melodyNotes->containsObjectIdenticalTo(changed->getObjectAtIndex(i)))
            changed->removeObjectAtIndex(i);
    }
    // When the note list itself changed, children are resynced and all remaining notes are marked
    // with kind 2 before any collected kind is replayed; the start-time order check only logs and
    // changes nothing.
    if (_listChangedDuringUndo) {
        syncRepChildren();
        markNotesChanged(changed, 2, kTellSegments | kUpdateDisplay);
        for (int32_t i = 1; i < _melodyNotes->getCount(); i++) {
            if (melodyNoteAt(_melodyNotes, i)->getTimeHandleStart() < melodyNoteAt(_melodyNotes, i - 1)->getTimeHandleStart())
                QFLog("    Note sequence inconsistency at note  %d", i);
        }
    }
    // Only kinds found in the collected list, by pointer, are replayed; a null kinds list replays
    // none.
    for (const ReplayedKind& replayed : kReplayOrder) {
        if (!kinds || !kinds->containsObjectIdenticalTo(replayed.kind()))
            continue;
        // For number 2 the next note in the segment after the last changed note is appended; it
        // stays in changed for the entries after it.
        if (replayed.number == 2 && changed->getCount() > 0) {
            if (TRNote* next = static_cast<TRNote*>(changed->getLastObject())->getNextNoteInSegment())
                changed->addObject(next);
        }
        markNotesChanged(changed, replayed.number, kTellSegments | kUpdateDisplay);
    }
}

// Segments and source waves of the notes

QFList* TRMelody::getWaveSegmentsOfNotes()
{
    QFList* segments = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < _melodyNotes->getCount(); i++) {
        // Segments are listed in order of their first note, each once; notes without a segment add
        // none.
        if (TRWaveSegment* segment = melodyNoteAt(_melodyNotes, i)->getWaveSegment())
            addIfAbsent(segments, segment);
    }
    return segments;
}

bool TRMelody::areAllSourceWavesDetected()
{
    // A melody with no notes counts as not detected.
    if (_melodyNotes->getCount() == 0)
        return false;
    QFList* segments = getWaveSegmentsOfNotes();
    for (int32_t i = 0; i < segments->getCount(); i++) {
        TRSourceWave* wave = static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i))->getSourceWave();
        // A segment without a source wave, or whose wave is not detected, makes the result false;
        // if no note has a segment, the loop is empty and the result is true.
        if (!wave || !wave->isDetected())
            return false;
    }
    return true;
}
