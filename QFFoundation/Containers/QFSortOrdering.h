#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;
class QFSortOrdering;
class QFString;

/** Directions of a sort ordering. The case-insensitive ones fold case only when both values are
 *  strings; a descending case-insensitive ordering of other values sorts them ascending. */
inline constexpr int32_t QFSortAscending = 0;
inline constexpr int32_t QFSortDescending = 1;
inline constexpr int32_t QFSortCaseInsensitiveAscending = 2;
inline constexpr int32_t QFSortCaseInsensitiveDescending = 3;

/** Compares two non-null key values for an ordering: negative, 0 or positive. */
using QFSortOrderingCompareFunction = int32_t (*)(QFObject* first, QFObject* second, QFSortOrdering* ordering);

/**
 * One sort criterion: the key path whose values are compared, a direction and an optional
 * compare function for the values. Lists are sorted by one ordering or by a list of them
 * (the first decides, later ones break ties) through compareObjects and the list's stable sort.
 * A null value sorts before every other in ascending order.
 *
 * Ownership: retains its key. Thread: no lock; the owner serialises access. A sort calls the
 * key-value getters of the sorted objects, so it runs where those objects may be read.
 *
 * compareObjects fails the assertion "sortOrders" ("QFAssertionException") without a context,
 * and also fails one for a context, or an element of the context list, of another class; it
 * then answers 0. A key the objects do not have reads as null.
 *
 *     QFList* byName = QFList::createWithObjects(
 *         QFSortOrdering::createWithKeyAndDirection(QFSTR("lastName"), QFSortAscending),
 *         QFSortOrdering::createWithKeyAndDirection(QFSTR("firstName"), QFSortCaseInsensitiveDescending));
 *     people->sortUsingFunction(&QFSortOrdering::compareObjects, byName);
 */
class QFSortOrdering : public QFObject {
public:
    /** Autoreleased; no compare function. */
    static QFSortOrdering* createWithKeyAndDirection(QFString* key, int32_t direction);
    /** A QFListCompareFunction. The context is one QFSortOrdering or a QFList of them, passed
     *  as its object pointer. Answers -1, 0 or 1. */
    static int32_t compareObjects(QFObject* first, QFObject* second, void* context);

    QFClassDescription* getClassDescription() override;
    /** The root description, " key:", the key, " direction:" and the direction's name. Autoreleased. */
    QFString* getObjectDescription() override;
    void releaseObjects() override;

    virtual void setKey(QFString* key);
    /** The key path whose values are compared. */
    virtual QFString* getKey();
    /** Any value is stored; values other than the four directions compare as ascending. */
    virtual void setDirection(int32_t direction);
    virtual int32_t getDirection();
    /** When set, it compares two non-null values in place of their own compare. */
    virtual void setCompareFunction(QFSortOrderingCompareFunction compareFunction);
    virtual QFSortOrderingCompareFunction getCompareFunction();

private:
    int32_t _compare(QFObject* first, QFObject* second);

    QFString* _key = nullptr;
    int32_t _direction = QFSortAscending;
    QFSortOrderingCompareFunction _compareFunction = nullptr;
};
