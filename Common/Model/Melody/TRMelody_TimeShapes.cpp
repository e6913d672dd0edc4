// The shapes of notes' time handles (attack and decay drags, attack angles, random time
// course, attack reset), the refresh these live edits use, and the two resets that give the
// selected notes plain time curves back.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Melody/TRMelody_TimeEditsSupport.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFFoundation/Objects/QFRandom.h"

#include <cmath>

using namespace TRTimeEdits;

namespace {

// The angle change of the randomizer is turned round where the angle would leave this share
// of the neutral angle on either side.
constexpr double kRandomAngleLimit = 0.8;
// The note after a restored selection keeps at least this share of its source span.
constexpr double kFollowingNoteShare = 0.3;
constexpr int32_t kNotEnoughSpace = 4;

bool transportPlays()
{
    QFAudioTimeManager* manager = QFAudioTimeManager::getDefaultManager();
    return manager && manager->isPlaying();
}

/** A random change between half the amount and the amount with a random sign: two draws of
 *  the shared generator, the sign first. */
double randomChange(double amount)
{
    const float signDraw = static_cast<float>(QFRandom()) / static_cast<float>(kQFRandomMaximum);
    const float sizeDraw = static_cast<float>(QFRandom()) / static_cast<float>(kQFRandomMaximum);
    const double sign = signDraw < 0.5f ? -1.0 : 1.0;
    const double half = amount * 0.5;
    return (half + sizeDraw * half) * sign;
}

/** The note right before the first listed note when a sounding note lies before it, and the
 *  first sounding note after the last, join the list. */
void widenByNeighbours(QFList* notes)
{
    auto* first = static_cast<TRMelodyNote*>(notes->getObjectAtIndex(0));
    if (first->getPreviousNonSilenceNote()) {
        if (TRMelodyNote* previous = previousOf(first); previous && !notes->containsObjectIdenticalTo(previous))
            notes->insertObjectAtIndex(previous, 0);
    }
    auto* last = static_cast<TRMelodyNote*>(notes->getLastObject());
    if (TRMelodyNote* next = last->getNextNonSilenceNote(); next && !notes->containsObjectIdenticalTo(next))
        notes->addObject(next);
}

} // namespace

// Live refresh

void TRMelody::refreshNotesWhileEditing(QFList* notes)
{
    if (!notes || notes->getCount() == 0)
        return;
    if (transportPlays()) {
        markNotesChanged(notes, kNoteTimeKind, kTellSegments);
        invalidateLeafReps();
    }
    for (int32_t i = 0; i < notes->getCount(); i++)
        noteAt(notes, i)->invalidateTimeHandleReps();
}

void TRMelody::refreshSelectedNotes()
{
    QFList* selected = getSelectedNotes(false);
    if (selected->getCount() == 0)
        return;
    QFList* range = getAllNotesEnclosedByNotes(selected);
    if (range->getCount() == 0)
        return;
    if (TRMelodyNote* previous = previousOf(noteAt(range, 0)))
        range->insertObjectAtIndex(previous, 0);
    invalidate(11);
    if (!transportPlays())
        markNotesChanged(range, kNoteTimeKind, kTellSegments);
    if (!_displayUpdatesSuspended) {
        invalidateReps(WBDisplayRep::kAllBits);
        for (int32_t i = range->getCount() - 1; i >= 0; i--)
            noteAt(range, i)->invalidateRepsAndChildren(WBDisplayRep::kAllBits);
    }
    invalidateLeafReps();
}

// Shapes

void TRMelody::changeTimeHandleShapeOfSelectedNotes(bool atStart, double lengthFactor, double angleDelta)
{
    QFList* notes = QFList::createWithList(getSelectedNotes(false));
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRBezierTimeHandle* handle = noteAt(notes, i)->getTimeHandle();
        if (atStart)
            handle->changeStartShape(lengthFactor, angleDelta);
        else
            handle->changeEndShape(lengthFactor, angleDelta);
    }
    refreshNotesWhileEditing(notes);
}

void TRMelody::changeDecayShapeOfNote(TRMelodyNote* note, double lengthFactor, double angleDelta)
{
    if (!note)
        return;
    QFList* notes = QFList::createWithObjects(note);
    if (TRMelodyNote* next = nextInSegment(note)) {
        next->getTimeHandle()->changeEndShape(lengthFactor, angleDelta);
        notes->addObject(next);
    } else {
        note->getTimeHandle()->changeEndPointShape(lengthFactor, angleDelta);
    }
    refreshNotesWhileEditing(notes);
}

void TRMelody::changeAttackAngleOfNotes(QFList* notes, double amount)
{
    if (!notes)
        return;
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        noteAt(notes, i)->getTimeHandle()->changeStartShape(1.0, amount * TRBezierTimeHandle::kNeutralAngle);
    refreshNotesWhileEditing(notes);
}

void TRMelody::randomizeAttackAngleOfNotes(QFList* notes, double amount)
{
    if (_isDefinitionMelody || !notes)
        return;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        TRBezierTimeHandle* handle = noteAt(notes, i)->getTimeHandle();
        double change = randomChange(amount);
        const double deviation = (handle->getManualEditedSpeedAngle() - TRBezierTimeHandle::kNeutralAngle) / TRBezierTimeHandle::kNeutralAngle;
        if (deviation + change > kRandomAngleLimit || deviation + change < -kRandomAngleLimit)
            change = -change;
        handle->changeStartShape(1.0, change * TRBezierTimeHandle::kNeutralAngle);
    }
    refreshNotesWhileEditing(notes);
}

void TRMelody::randomizeTimeOfNotes(QFList* notes, double amount)
{
    if (_isDefinitionMelody || !notes)
        return;
    double oldStart = 0.0;
    double oldEnd = 0.0;
    getNotesTimeRange(&oldEnd, &oldStart);
    for (int32_t i = 0; i < notes->getCount(); i++)
        moveStartPoint(noteAt(notes, i), randomChange(amount));
    markNotesChanged(notes, kNoteTimeKind, kBothOptions);
    _announceTimeRangeChange(oldStart, oldEnd);
}

void TRMelody::resetAttackAngleOfSelectedNotes()
{
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    for (int32_t i = notes->getCount() - 1; i >= 0; i--)
        noteAt(notes, i)->getTimeHandle()->resetStartShape();
    markNotesChanged(notes, kNoteTimeKind, kBothOptions);
}

// Time resets

int32_t TRMelody::resetTimeCurvesKeepingLength(int32_t grid)
{
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    if (notes->getCount() == 0)
        return 0;
    QFList* segments = getWaveSegmentsOfNotes(notes);
    for (int32_t i = 0; i < segments->getCount(); i++) {
        auto* segment = static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i));
        if (!segment)
            continue;
        // The segment maps the anchors onto the span up to the start of the last note it
        // re-times, which is where that note starts now: the played span stays.
        QFList* own = segment->getNotesInSegment(notes);
        int32_t last = own->getCount() - 1;
        while (last >= 0 && isSilent(noteAt(own, last)))
            last--;
        if (last < 0)
            continue;
        TRMelodyNote* end = noteAt(own, last);
        if (TRMelodyNote* next = nextInSegment(end); next && !next->isSilence())
            end = next;
        segment->rescaleNoteTiming(own, end->getTimeHandleStart());
    }
    widenByNeighbours(notes);
    markNotesChanged(notes, kNoteTimeKind, kBothOptions);
    if (_melodyNotes->getCount() > 0 && getTimeTrack())
        findScorePositionsOfNotes(notes, grid);
    return 0;
}

int32_t TRMelody::resetTimeCurvesToOriginal(int32_t grid)
{
    QFList* notes = QFList::createWithList(getSelectedNotes(true));
    if (notes->getCount() == 0)
        return 0;
    if (notes->getCount() > 1) {
        auto* last = static_cast<TRMelodyNote*>(notes->getLastObject());
        if (isSilent(last) && nextInSegment(last))
            notes->removeLastObject();
    }
    QFList* segments = getWaveSegmentsOfNotes(notes);
    for (int32_t i = 0; i < segments->getCount(); i++) {
        auto* segment = static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i));
        QFList* own = segment ? segment->getNotesInSegment(notes) : nullptr;
        if (!own || own->getCount() == 0)
            continue;
        TRMelodyNote* first = noteAt(own, 0);
        auto* last = static_cast<TRMelodyNote*>(own->getLastObject());
        // Where the last note would end at original speed.
        const double end = first->getTimeHandleStart() - first->getTimeAnchorInSourceWave() + last->getTimeHandleEndSourceTime();
        if (TRMelodyNote* following = nextInSegment(last)) {
            if (kFollowingNoteShare * following->getTimeHandleSourceSpan() > following->getTimeHandleEnd() - end)
                return kNotEnoughSpace;
        } else if (TRMelodyNote* following = nextOf(last); following && following->getTimeHandleStart() < end) {
            return kNotEnoughSpace;
        }
    }
    for (int32_t i = 0; i < segments->getCount(); i++) {
        if (auto* segment = static_cast<TRWaveSegment*>(segments->getObjectAtIndex(i)))
            segment->restoreSourceTiming(notes);
    }
    widenByNeighbours(notes);
    markNotesChanged(notes, kNoteTimeKind, kBothOptions);
    if (_melodyNotes->getCount() > 0 && getTimeTrack())
        findScorePositionsOfNotes(notes, grid);
    return 0;
}
