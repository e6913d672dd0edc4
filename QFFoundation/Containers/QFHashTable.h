#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

// An open-addressing hash set of non-null pointers with linear probing and prime capacities.
// A value's first bucket comes from its hash mixed over all its bits, so the capacity need not
// be prime and a weak hash (an address, a small integer) still spreads.
// Values are never removed one by one: a table only grows, or is emptied whole. Lists keep
// their identity index in one; QFHashTable and QFObjectHashTable make it available as objects.
// A table has no lock; its owner serialises access.

using QFHashTableHashFunction = uintptr_t (*)(void* value);
/** `stored` is the value in a bucket, `searched` the value given to the look-up. */
using QFHashTableEqualFunction = bool (*)(void* stored, void* searched);
using QFHashTableReleaseFunction = void (*)(void* value);

/** A plain heap record; its owner may read the fields. A bucket holding 0 is empty. */
struct QFHashTableRecord {
    QFHashTableHashFunction hash;
    QFHashTableEqualFunction equal;
    QFHashTableReleaseFunction release; // null: values are left alone when the table empties
    uint32_t capacity;
    uint32_t count;
    void** buckets;
};

/** The value's own bits. */
uintptr_t QFHashTableIdentityHash(void* value);
bool QFHashTablePointerEqual(void* stored, void* searched);

/** A new record with the default callbacks; 0 asks for the first table capacity (23), any other
 *  capacity is used as given. Null when the memory cannot be had. */
QFHashTableRecord* QFHashTableCreate(uint32_t capacity);
void QFHashTableSetHashFunction(QFHashTableRecord* record, QFHashTableHashFunction function);
void QFHashTableSetEqualFunction(QFHashTableRecord* record, QFHashTableEqualFunction function);
void QFHashTableSetReleaseFunction(QFHashTableRecord* record, QFHashTableReleaseFunction function);
uint32_t QFHashTableGetCount(QFHashTableRecord* record);
/** 0 for an empty bucket. An index at or above the capacity is a fatal error and answers 0. */
void* QFHashTableGetValueAtBucket(QFHashTableRecord* record, uint32_t index);
/** The stored value that the equal callback matches with `value`, or 0. */
void* QFHashTableLookup(QFHashTableRecord* record, void* value);
/** Stores the value without looking for an equal one, so a value can be stored twice. A null
 *  value, or a table without a free bucket at its largest capacity, is a fatal error: the
 *  table is unchanged and the answer false. */
bool QFHashTableInsert(QFHashTableRecord* record, void* value);
/** The same as QFHashTableInsert. */
bool QFHashTableAdd(QFHashTableRecord* record, void* value);
/** Rehashes into a new bucket array; a capacity too small for the count grows on the way, as
 *  inserting does. Capacity 0, or memory that cannot be had, is a fatal error and changes nothing. */
void QFHashTableResize(QFHashTableRecord* record, uint32_t capacity);
/** Hands every value to the release callback, when there is one, and empties every bucket;
 *  the capacity stays. */
void QFHashTableRemoveAll(QFHashTableRecord* record);
/** QFHashTableRemoveAll, then frees the record. Null is ignored. */
void QFHashTableFree(QFHashTableRecord* record);
/** 1073741789: a table grows no further. */
uint32_t QFHashTableGetLargestCapacity();
/** The first table capacity above `capacity`; the capacity itself when none is above it. */
uint32_t QFHashTableGetNextCapacity(uint32_t capacity);

/**
 * A hash table record wrapped as an object, for owners that keep their tables as objects.
 * The object owns the record and frees it (releasing values through the release callback)
 * when it ends. No lock: its owner serialises access.
 *
 *     auto* table = new QFHashTable;
 *     table->initWithCapacity(0); // in place of init; belongs to the caller
 *     QFHashTableAdd(table->getRecord(), value);
 */
class QFHashTable : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** The second construction step in place of init: init, then the record with the default
     *  callbacks. A table that has a record already fails the assertion "!_record". */
    virtual void initWithCapacity(uint32_t capacity);
    /** Null until initWithCapacity. */
    QFHashTableRecord* getRecord() { return _record; }

protected:
    QFHashTableRecord* _record = nullptr;
};
