#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFList;
class WBDisplayedItem;

/**
 * A cached drawing of one displayed item (a melody, a note) in one view: the model marks the
 * parts that changed as change bits, and the view redraws what its representations mark. This
 * is the least of the class: the item it shows, its type code, its change bits, its parent and
 * its child representations, and the marking the model uses; drawing, layout, selection and the
 * representation types' registry come with the melody views.
 *
 * Ownership: the item's list retains its representations, the parent's child list its children;
 * a representation keeps its item and parent without retaining them and leaves both in detach.
 * Thread: the user-interface thread.
 *
 *     WBDisplayRep* rep = QFNew<WBDisplayRep>()->initWithItem(note, 19); // the note holds it
 *     note->invalidateTimeHandleReps();   // rep->getChangeBits() == -1
 *     rep->detach();
 *     rep->release();
 */
class WBDisplayRep : public QFObject {
public:
    /** Every change bit. */
    static constexpr int32_t kAllBits = -1;
    /** setNeedsUpdate flags: tell the parent (or the view), pass the bits to the children. */
    static constexpr int32_t kTellParent = 1;
    static constexpr int32_t kPassToChildren = 2;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Shows the item: enters the representation in the item's list. Answers the representation. */
    WBDisplayRep* initWithItem(WBDisplayedItem* item, int32_t typeCode);
    WBDisplayedItem* getItem() const { return _item; }
    int32_t getTypeCode() const { return _typeCode; }
    WBDisplayRep* getParent() const { return _parent; }
    /** Null for a representation without child representation types. */
    QFList* getChildReps() const { return _childReps; }
    /** Makes the (empty) child list: the representation now has child types. */
    void makeChildRepList();
    /** Retained by this representation's child list; the child's parent becomes this. */
    void addChildRep(WBDisplayRep* child);
    /** The selected child representations in the order they were selected; null until one
     *  is selected. The list does not retain: a child that detaches leaves it. */
    QFList* getSelectedChildReps() const { return _selectedChildReps; }
    /** Selects one of this representation's children (once). */
    void selectChildRep(WBDisplayRep* child);
    void deselectAllChildReps();
    int32_t getChangeBits() const { return _changeBits; }
    void clearChangeBits() { _changeBits = 0; }
    /** How often a child reported a change upwards since it was last cleared. */
    int32_t getChildReportCount() const { return _childReportCount; }

    /** ORs the bits in; flags kTellParent and kPassToChildren. */
    void setNeedsUpdate(int32_t bits, int32_t flags);
    /** Brings the child representations in line with the item's sub-items; a representation
     *  without child types takes all bits instead. */
    virtual void syncAllChildReps();
    /** Takes the representation away from its item and its parent; its children go with it. */
    void detach();

private:
    void _childNeedsUpdate(WBDisplayRep* child);

    WBDisplayedItem* _item = nullptr; // not retained
    WBDisplayRep* _parent = nullptr;  // not retained
    QFList* _childReps = nullptr;
    QFList* _selectedChildReps = nullptr;
    int32_t _typeCode = 0;
    int32_t _changeBits = 0;
    int32_t _childReportCount = 0;
};
