#pragma once

#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"

/**
 * The representation of one note in a melody view: what the model asks of it when the note's
 * selection changes or everything about it must be drawn anew. This is the least of the class;
 * drawing and hit testing come with the melody views.
 *
 * Thread: the user-interface thread.
 *
 *     TRNoteDisplayRep* rep = QFNew<TRNoteDisplayRep>();
 *     rep->initWithItem(note, 19);
 *     rep->noteSelectionDidChange();   // the selection bit, reported upwards
 */
class TRNoteDisplayRep : public WBDisplayRep {
public:
    /** The change bit of the selection look. */
    static constexpr int32_t kSelectionBit = 1;

    QFClassDescription* getClassDescription() override;

    void noteSelectionDidChange();
    void invalidateAll();
};
