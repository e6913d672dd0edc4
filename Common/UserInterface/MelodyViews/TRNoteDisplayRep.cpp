/*
 * Registers the note representation under WBDisplayRep and maps two model notifications onto
 * setNeedsUpdate. The selection bit or all bits are reported to the parent but not passed to
 * children.
 */
#include "Common/UserInterface/MelodyViews/TRNoteDisplayRep.h"

#include "QFFoundation/Objects/QFClassDescription.h"

QFClassDescription* TRNoteDisplayRep::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRNoteDisplayRep", "WBDisplayRep", &QFMakeBare<TRNoteDisplayRep> };
    static QFClassSlot slot;
    return slot.describe<WBDisplayRep>(kRecord, this);
}

void TRNoteDisplayRep::noteSelectionDidChange()
{
    setNeedsUpdate(kSelectionBit, kTellParent);
}

void TRNoteDisplayRep::invalidateAll()
{
    setNeedsUpdate(kAllBits, kTellParent);
}
