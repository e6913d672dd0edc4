#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;

/**
 * Walks a snapshot of a container's elements once, from the first to the last. The snapshot is
 * the enumerator's own copy of the element pointers, each retained, so the container may change
 * (or go away) while it is walked and every element stays alive as long as the enumerator.
 * A null element of the container comes back as null, which also marks the end.
 *
 * Ownership: containers answer autoreleased enumerators (QFList::getObjectEnumerator); the
 * elements are released when the enumerator ends. nextObject answers them not retained.
 *
 * Thread: no lock; one thread walks an enumerator. A null pointer block with a positive count
 * fails the assertion "objects" ("QFAssertionException") and leaves the enumerator empty.
 *
 *     QFEnumerator* e = list->getObjectEnumerator(); // autoreleased
 *     while (QFObject* object = e->nextObject())
 *         list->removeObject(object);              // safe: the walk reads the snapshot
 */
class QFEnumerator : public QFObject {
public:
    ~QFEnumerator() override;

    QFClassDescription* getClassDescription() override;
    /** Releases every element of the snapshot and frees it. */
    void releaseObjects() override;

    /** The second construction step: copies `count` pointers and retains the non-null ones.
     *  A count of 0 or less gives an empty enumerator; a second call first drops the old snapshot. */
    virtual void initWithObjects(QFObject* const* objects, int32_t count);
    /** The next element, or null at the end. */
    QFObject* nextObject();

private:
    void _clear();

    int32_t _count = 0;
    int32_t _position = 0;
    QFObject** _objects = nullptr;
};
