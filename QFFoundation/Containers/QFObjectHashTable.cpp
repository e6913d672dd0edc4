/*
 * Builds an object set on top of the generic hash table. initWithCapacityAndIdentity creates the
 * table record and, in equality mode only, installs objectHash and objectEqual so that look-ups go
 * through getHash and isEqual; identity mode leaves the table's own functions in place. addObject
 * retains only what the table accepted. releaseObjects walks every bucket to release the stored
 * objects before the base class frees the record. Both depend on the shared _retainingDisabled
 * flag, so setting it between adding and ending would release objects that were retained, or the
 * reverse.
 */
#include "QFFoundation/Containers/QFObjectHashTable.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"

uintptr_t QFObjectHashTable::objectHash(void* object)
{
    return object ? static_cast<QFObject*>(object)->getHash() : 0;
}

bool QFObjectHashTable::objectEqual(void* stored, void* searched)
{
    // A null stored value matches only a null search, so isEqual is never called on null.
    if (!stored)
        return !searched;
    return static_cast<QFObject*>(stored)->isEqual(static_cast<QFObject*>(searched));
}

QFObjectHashTable* QFObjectHashTable::_createWithObjects(QFObject* const* objects)
{
    auto* table = new QFObjectHashTable;
    table->initWithCapacityAndIdentity(8, false);
    QFAutorelease(table);
    // With no arguments the array holds only its terminator, so returning here keeps the loop from
    // starting past it.
    if (!objects[0])
        return table;
    table->addObject(objects[0]);
    for (QFObject* const* object = objects + 1; *object; object++) {
        if (QFObjectIsValid(*object))
            table->addObject(*object);
    }
    return table;
}

QFClassDescription* QFObjectHashTable::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFObjectHashTable", "QFHashTable", &QFMakeBare<QFObjectHashTable> };
    static QFClassSlot slot;
    return slot.describe<QFHashTable>(kRecord, this);
}

void QFObjectHashTable::releaseObjects()
{
    // Releases nothing when retaining was disabled, matching addObject, which then retained
    // nothing; a table whose record was never made has no buckets to walk.
    if (_record && !_retainingDisabled) {
        for (uint32_t i = 0; i < _record->capacity; i++) {
            if (auto* object = static_cast<QFObject*>(_record->buckets[i]))
                object->release();
        }
    }
    QFHashTable::releaseObjects();
}

void QFObjectHashTable::initWithCapacityAndIdentity(uint32_t capacity, bool identity)
{
    QFAssertOr(!_record, return);
    initWithCapacity(capacity);
    _identity = identity;
    // Only equality mode replaces the functions, and only when initWithCapacity actually produced
    // a record.
    if (_record && !identity) {
        QFHashTableSetHashFunction(_record, &objectHash);
        QFHashTableSetEqualFunction(_record, &objectEqual);
    }
}

void QFObjectHashTable::disableRetaining()
{
    _retainingDisabled = true;
}

void QFObjectHashTable::addObject(QFObject* object)
{
    QFAssertOr(_record, return);
    // Retained only once stored, so a refused object keeps its count.
    if (QFHashTableAdd(_record, object) && !_retainingDisabled)
        object->retain();
}

bool QFObjectHashTable::containsObject(QFObject* object)
{
    // Null is never stored; an identity look-up of it would answer the empty bucket's 0.
    if (!object || !_record)
        return false;
    void* found = QFHashTableLookup(_record, object);
    return _identity ? found == object : found != nullptr;
}
