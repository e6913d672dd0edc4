#include "QFFoundation/Containers/QFHashTable.h"

#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMemory.h"

#include <array>
#include <cstring>

namespace {

// 65512 is not prime; kept so that tables grow through the same sizes as they always have.
constexpr std::array<uint32_t, 26> kCapacities {
    23, 53, 101, 251, 509, 1021, 2039, 4093, 8191, 16381, 32749, 65512, 131071, 262139, 524287,
    1048573, 2097143, 4194301, 8388593, 16777213, 33554393, 67108859, 134217689, 268435399,
    536870909, 1073741789,
};

void** allocateBuckets(uint32_t capacity)
{
    const size_t size = sizeof(void*) * capacity;
    auto* buckets = static_cast<void**>(QFAllocateMemory(size));
    if (buckets)
        std::memset(buckets, 0, size);
    return buckets;
}

// Every bit of the hash moves every bit of the mix, so the bucket depends on the whole hash:
// aligned addresses, hashes that differ only in their high bits and multiples of the capacity
// spread as well as any others, whatever the capacity is (65512 and those given by callers are
// not prime). The high half of the mix is scaled to the capacity, which needs no division.
uint32_t homeBucket(const QFHashTableRecord* record, void* value)
{
    uint64_t mix = record->hash(value);
    mix = (mix ^ (mix >> 33)) * 0xFF51AFD7ED558CCDull;
    mix = (mix ^ (mix >> 33)) * 0xC4CEB9FE1A85EC53ull;
    mix ^= mix >> 33;
    return static_cast<uint32_t>(((mix >> 32) * record->capacity) >> 32);
}

uint32_t nextBucket(const QFHashTableRecord* record, uint32_t bucket)
{
    return bucket + 1 == record->capacity ? 0 : bucket + 1;
}

bool store(QFHashTableRecord* record, void* value, const char* operation);

// Builds the new bucket array beside the old one and swaps only when every value found a
// bucket, so a failure leaves the table as it was.
bool rehash(QFHashTableRecord* record, uint32_t capacity, const char* operation)
{
    QFHashTableRecord fresh = *record;
    fresh.capacity = capacity;
    fresh.count = 0;
    fresh.buckets = allocateBuckets(capacity);
    if (!fresh.buckets) {
        QFFatalError("%s(): Cannot allocate %u buckets.", operation, capacity);
        return false;
    }
    for (uint32_t i = 0; i < record->capacity; i++) {
        if (void* value = record->buckets[i]; value && !store(&fresh, value, operation)) {
            QFFreeMemory(fresh.buckets);
            return false;
        }
    }
    QFFreeMemory(record->buckets);
    record->capacity = fresh.capacity;
    record->count = fresh.count;
    record->buckets = fresh.buckets;
    return true;
}

// The probe is bounded by the capacity: a table without a free bucket reports instead of
// searching forever.
bool store(QFHashTableRecord* record, void* value, const char* operation)
{
    uint32_t bucket = homeBucket(record, value);
    const bool mayGrow = record->capacity < QFHashTableGetLargestCapacity();
    if (record->buckets[bucket] && mayGrow && 2 * uint64_t(record->count) + 2 > record->capacity) {
        if (rehash(record, QFHashTableGetNextCapacity(record->capacity), operation))
            bucket = homeBucket(record, value);
    }
    for (uint32_t probes = 0; probes < record->capacity; probes++) {
        if (!record->buckets[bucket]) {
            record->buckets[bucket] = value;
            record->count++;
            return true;
        }
        bucket = nextBucket(record, bucket);
    }
    QFFatalError("%s(): No free bucket in a table of capacity %u.", operation, record->capacity);
    return false;
}

bool insert(QFHashTableRecord* record, void* value, const char* operation)
{
    QFAssertOr(record, return false);
    if (!value) {
        QFFatalError("%s(): Cannot insert a null value.", operation);
        return false;
    }
    return store(record, value, operation);
}

} // namespace

uintptr_t QFHashTableIdentityHash(void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}

bool QFHashTablePointerEqual(void* stored, void* searched)
{
    return stored == searched;
}

QFHashTableRecord* QFHashTableCreate(uint32_t capacity)
{
    if (capacity == 0)
        capacity = kCapacities.front();
    auto* record = static_cast<QFHashTableRecord*>(QFAllocateMemory(sizeof(QFHashTableRecord)));
    if (!record)
        return nullptr;
    record->buckets = allocateBuckets(capacity);
    if (!record->buckets) {
        QFFreeMemory(record);
        return nullptr;
    }
    record->hash = &QFHashTableIdentityHash;
    record->equal = &QFHashTablePointerEqual;
    record->release = nullptr;
    record->capacity = capacity;
    record->count = 0;
    return record;
}

void QFHashTableSetHashFunction(QFHashTableRecord* record, QFHashTableHashFunction function)
{
    QFAssertOr(record, return);
    QFAssertOr(function, return);
    record->hash = function;
}

void QFHashTableSetEqualFunction(QFHashTableRecord* record, QFHashTableEqualFunction function)
{
    QFAssertOr(record, return);
    QFAssertOr(function, return);
    record->equal = function;
}

void QFHashTableSetReleaseFunction(QFHashTableRecord* record, QFHashTableReleaseFunction function)
{
    QFAssertOr(record, return);
    record->release = function;
}

uint32_t QFHashTableGetCount(QFHashTableRecord* record)
{
    QFAssertOr(record, return 0);
    return record->count;
}

void* QFHashTableGetValueAtBucket(QFHashTableRecord* record, uint32_t index)
{
    QFAssertOr(record, return nullptr);
    if (index >= record->capacity) {
        QFFatalError("QFHashTableGetValueAtBucket(): Index %u out of range of capacity %u.", index, record->capacity);
        return nullptr;
    }
    return record->buckets[index];
}

void* QFHashTableLookup(QFHashTableRecord* record, void* value)
{
    QFAssertOr(record, return nullptr);
    uint32_t bucket = homeBucket(record, value);
    for (uint32_t probes = 0; probes < record->capacity; probes++) {
        void* stored = record->buckets[bucket];
        if (!stored)
            return nullptr;
        if (record->equal(stored, value))
            return stored;
        bucket = nextBucket(record, bucket);
    }
    return nullptr;
}

bool QFHashTableInsert(QFHashTableRecord* record, void* value)
{
    return insert(record, value, "QFHashTableInsert");
}

bool QFHashTableAdd(QFHashTableRecord* record, void* value)
{
    return insert(record, value, "QFHashTableAdd");
}

void QFHashTableResize(QFHashTableRecord* record, uint32_t capacity)
{
    QFAssertOr(record, return);
    if (capacity == 0) {
        QFFatalError("QFHashTableResize(): Capacity 0 holds no values.");
        return;
    }
    if (capacity != record->capacity)
        rehash(record, capacity, "QFHashTableResize");
}

void QFHashTableRemoveAll(QFHashTableRecord* record)
{
    QFAssertOr(record, return);
    for (uint32_t i = 0; i < record->capacity; i++) {
        void* value = record->buckets[i];
        if (!value)
            continue;
        // Emptied before the callback, so a callback that reads the table never meets a released value.
        record->buckets[i] = nullptr;
        if (record->release)
            record->release(value);
    }
    record->count = 0;
}

void QFHashTableFree(QFHashTableRecord* record)
{
    if (!record)
        return;
    QFHashTableRemoveAll(record);
    QFFreeMemory(record->buckets);
    QFFreeMemory(record);
}

uint32_t QFHashTableGetLargestCapacity()
{
    return kCapacities.back();
}

uint32_t QFHashTableGetNextCapacity(uint32_t capacity)
{
    for (uint32_t candidate : kCapacities) {
        if (candidate > capacity)
            return candidate;
    }
    return capacity;
}

QFClassDescription* QFHashTable::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFHashTable", "QFObject", &QFMakeBare<QFHashTable> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFHashTable::releaseObjects()
{
    QFHashTableFree(_record);
    _record = nullptr;
    QFObject::releaseObjects();
}

void QFHashTable::initWithCapacity(uint32_t capacity)
{
    QFAssertOr(!_record, return);
    init();
    _record = QFHashTableCreate(capacity);
}
