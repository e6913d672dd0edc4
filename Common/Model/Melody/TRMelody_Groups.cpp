// Note groups: consecutive notes that move together, one of them the group's main note.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "QFFoundation/Containers/QFList.h"

namespace {

TRMelodyNote* groupNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

/** Silence at the end of a selection does not belong to the group before it. */
void dropTrailingSilence(QFList* notes)
{
    while (notes->getCount() > 0 && static_cast<TRNote*>(notes->getLastObject())->isSilence())
        notes->removeLastObject();
}

} // namespace

// Works on a copy, so the caller's list is left as it was. It returns false and changes nothing
// when fewer than two notes remain once trailing silences are dropped, or when any of them is not
// one of this melody's notes (matched by identity).
bool TRMelody::groupNotes(QFList* notes)
{
    if (!notes || notes->getCount() < 2)
        return false;
    QFList* members = QFList::createWithList(notes);
    dropTrailingSilence(members);
    const int32_t count = members->getCount();
    if (count < 2)
        return false;
    for (int32_t i = 0; i < count; i++) {
        if (!_melodyNotes->containsObjectIdenticalTo(members->getObjectAtIndex(i)))
            return false;
    }
    // The note just before the first member stops grouping forward, so the new group does not join
    // an earlier one.
    if (auto* before = dynamic_cast<TRMelodyNote*>(groupNoteAt(members, 0)->getPreviousNote()))
        before->_setIsGroupedWithNextNote(false);
    // The main note is the member with the longest source duration. The comparison is strict, so a
    // tie keeps the earlier note: durations 0.2, 0.5, 0.5 make the second member main.
    TRMelodyNote* main = groupNoteAt(members, 0);
    for (int32_t i = 0; i < count; i++) {
        TRMelodyNote* note = groupNoteAt(members, i);
        // Each member except the last is grouped with its next note; the last one's false flag
        // closes the group.
        note->_setIsGroupedWithNextNote(i + 1 < count);
        if (note->getDurationInSourceWave() > main->getDurationInSourceWave())
            main = note;
    }
    for (int32_t i = 0; i < count; i++)
        groupNoteAt(members, i)->_setIsNoteGroupMainNote(groupNoteAt(members, i) == main);
    markNotesChanged(members, 2, kUpdateDisplay);
    return true;
}

// Trailing silences are removed from the caller's list itself, not from a copy. It is true as soon
// as any remaining note is grouped with its next note, including the last one, whose next note may
// lie outside the list.
bool TRMelody::hasGroupedNotes(QFList* notes)
{
    if (!notes || notes->getCount() < 2)
        return false;
    dropTrailingSilence(notes);
    if (notes->getCount() < 2)
        return false;
    for (int32_t i = 0; i < notes->getCount(); i++) {
        if (groupNoteAt(notes, i)->isGroupedWithNextNote())
            return true;
    }
    return false;
}

// Empties the caller's list. For each note it takes, it clears the grouping and main flags of that
// note's whole group, including members that were not in the list.
bool TRMelody::ungroupNotes(QFList* notes)
{
    if (!notes)
        return false;
    QFList* members = QFAutorelease(QFNew<QFList>());
    bool anyGroup = false;
    while (notes->getCount() > 0) {
        QFList* group = groupNoteAt(notes, 0)->getNoteGroup();
        // Only a group of more than one note counts. A list made only of single notes still has
        // their flags cleared, but the method returns false and reports nothing.
        anyGroup = anyGroup || group->getCount() > 1;
        for (int32_t i = 0; i < group->getCount(); i++) {
            TRMelodyNote* member = groupNoteAt(group, i);
            member->_setIsGroupedWithNextNote(false);
            member->_setIsNoteGroupMainNote(false);
            members->addObject(member);
            // Every copy of the member is removed, so duplicates in the list do not make the loop
            // visit a group again.
            while (notes->containsObjectIdenticalTo(member))
                notes->removeObjectAtIndex(notes->getIndexOfObjectIdenticalTo(member));
        }
    }
    if (!anyGroup)
        return false;
    markNotesChanged(members, 2, kUpdateDisplay);
    return true;
}

// Returns every member of each group touched by the list, group by group, each group once. Like
// ungroupNotes it empties the caller's list; a null list gives an empty result.
QFList* TRMelody::getNoteGroupsOfNotes(QFList* notes)
{
    QFList* members = QFAutorelease(QFNew<QFList>());
    while (notes && notes->getCount() > 0) {
        QFList* group = groupNoteAt(notes, 0)->getNoteGroup();
        for (int32_t i = 0; i < group->getCount(); i++) {
            QFObject* member = group->getObjectAtIndex(i);
            members->addObject(member);
            while (notes->containsObjectIdenticalTo(member))
                notes->removeObjectAtIndex(notes->getIndexOfObjectIdenticalTo(member));
        }
    }
    return members;
}

// False for a null note or one outside any group. Otherwise every member loses the main flag
// before the given note takes it, so one note per group ends up main. No change is reported here.
bool TRMelody::makeMainNoteOfGroup(TRMelodyNote* note)
{
    if (!note || !note->isInNoteGroup())
        return false;
    QFList* group = note->getNoteGroup();
    for (int32_t i = 0; i < group->getCount(); i++)
        groupNoteAt(group, i)->_setIsNoteGroupMainNote(false);
    note->_setIsNoteGroupMainNote(true);
    return true;
}
