#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFList;
class WBDisplayRep;

/**
 * The base of every model object the melody views draw (the melody and every kind of note):
 * it keeps the representations that show it, in any number of views, and offers the marking
 * through which the model tells them what changed. Marking never draws: it ORs change bits
 * into the representations, which report upwards; several marks before the next display
 * cycle cost one redraw. An item that no view shows accepts every mark and does nothing.
 *
 * Ownership: retains its representations; the current representation is not retained.
 * Releasing the item detaches every representation first, so no view keeps one of a released
 * item. Thread: the user-interface thread. Marking allocates nothing.
 *
 *     melody->invalidateReps(1);   // look or selection of every representation of the melody
 *     melody->syncRepChildren();   // after notes were added or removed
 */
class WBDisplayedItem : public QFModelObject {
public:
    /** getItemKind answers: */
    static constexpr int32_t kBaseKind = 0;
    static constexpr int32_t kMelodyKind = 1;
    static constexpr int32_t kNoteKind = 2;
    static constexpr int32_t kMelodyNoteKind = 3;
    static constexpr int32_t kRhythmNoteKind = 4;

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    virtual int32_t getItemKind();

    /** The representations in the order they were added. */
    QFList* getReps() const { return _reps; }
    WBDisplayRep* getCurrentRep() const { return _currentRep; }
    void setCurrentRep(WBDisplayRep* rep) { _currentRep = rep; }
    /** Called by a representation made for this item; retained. */
    void addRep(WBDisplayRep* rep);
    /** Called by a representation that detaches; clears the current representation when it was that one. */
    void removeRep(WBDisplayRep* rep);

    /** The representations, last first, take the bits and report upwards. */
    void invalidateReps(int32_t bits);
    /** The same, and every child representation takes the bits too. */
    void invalidateRepsAndChildren(int32_t bits);
    /** Every representation without child representations takes all bits and reports upwards. */
    void invalidateLeafReps();
    /** Every representation, last first, brings its children in line with the item. */
    void syncRepChildren();
    /** The representations of the two type codes, last first, take all bits and tell their parents. */
    void invalidateRepsOfTypes(int32_t typeCode, int32_t otherTypeCode);
    /** Detaches every representation, last first. */
    void detachAllReps();

private:
    QFList* _reps = nullptr;
    WBDisplayRep* _currentRep = nullptr; // not retained
};
