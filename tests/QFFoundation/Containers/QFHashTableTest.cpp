/*
 * Checks the open-addressing hash table behind QFHashTableRecord and its QFHashTable and
 * QFObjectHashTable wrappers. Values are non-null pointers stored one per bucket, probed linearly
 * from a home bucket the hash callback picks, matched through the equal callback and handed to the
 * release callback when cleared or freed. Helpers find a value's home by inserting it alone into a
 * throwaway table, so tests build collisions without knowing the hash, and record each capacity a
 * filling table passes through. Fatal misuse runs in a child process per case; object tests check
 * retaining, identity versus equality and registration.
 */
#include "QFFoundation/Containers/QFHashTable.h"
#include "QFFoundation/Containers/QFObjectHashTable.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Turns an integer into the pointer a table stores; every caller passes a non-zero integer, since
// a null value is refused.
void* valueOf(uintptr_t bits)
{
    return reinterpret_cast<void*>(bits);
}

// Spreads consecutive integers over the buckets, so growth depends on the load, not on clustering.
uintptr_t scatteredHash(void* value)
{
    // The multiplication wraps at the width of uintptr_t, so large products stay defined; tests
    // use this hash where growth must follow the count rather than collisions.
    return reinterpret_cast<uintptr_t>(value) * 2654435761u;
}

// Gives every value the same home, so each insert after the first meets an occupied bucket and the
// values queue up in one probe run.
uintptr_t constantHash(void*)
{
    return 7;
}

// The bucket a value takes in an empty table of the capacity: its home bucket.
uint32_t homeOf(uint32_t capacity, void* value)
{
    // Uses the default hash, so a home found here holds only for tables that keep the default hash
    // callback, as every test that calls it does.
    QFHashTableRecord* table = QFHashTableCreate(capacity);
    QFHashTableInsert(table, value);
    uint32_t home = 0;
    // The loop ends because the value was just inserted; a fresh table holds nothing else, so the
    // first bucket holding it is its home.
    while (QFHashTableGetValueAtBucket(table, home) != value)
        home++;
    QFHashTableFree(table);
    return home;
}

// The first value after `after` whose home in a table of the capacity is `home`.
uintptr_t valueWithHome(uint32_t capacity, uint32_t home, uintptr_t after)
{
    // Each candidate costs one throwaway table; for example valueWithHome(23, h, 1) tries 2, 3, 4
    // and so on until one lands in bucket h.
    uintptr_t bits = after + 1;
    while (homeOf(capacity, valueOf(bits)) != home)
        bits++;
    return bits;
}

// Look-ups count the stored values they compare with: their probes.
uint64_t gComparisons = 0;
bool countedPointerEqual(void* stored, void* searched)
{
    gComparisons++;
    return stored == searched;
}

std::vector<uint32_t> capacitiesWhileFilling(QFHashTableRecord* table, uint32_t untilCapacity)
{
    // The starting capacity is recorded first, then each new capacity once, in the order growth
    // reaches it.
    std::vector<uint32_t> seen { table->capacity };
    // Values count up from 1, so the table must not hold any of them yet; filling stops after the
    // insert that first reaches untilCapacity.
    for (uintptr_t bits = 1; table->capacity < untilCapacity; bits++) {
        QFHashTableInsert(table, valueOf(bits));
        if (table->capacity != seen.back())
            seen.push_back(table->capacity);
    }
    return seen;
}

// A value that carries a key: tables compare values by key through their callbacks.
struct Entry {
    uint32_t key;
};

uintptr_t entryHash(void* value)
{
    // The key is the hash, so entries with equal keys share a home bucket.
    return static_cast<Entry*>(value)->key;
}

bool entryEqual(void* stored, void* searched)
{
    // Two distinct Entry objects with the same key count as equal, which lets a probe on the stack
    // find a stored entry.
    return static_cast<Entry*>(stored)->key == static_cast<Entry*>(searched)->key;
}

// Collects every value a release callback receives, in call order; tests clear it before the step
// whose releases they count.
std::vector<void*> gReleased;
void recordRelease(void* value)
{
    gReleased.push_back(value);
}

// Fatal errors are reported once per process, so each misuse runs in a fresh one, which
// compares the reported text and leaves with _Exit (printing the text for a failure message).

void expectFatalError(const std::function<void()>& body, const char* text)
{
    // EXPECT_EXIT runs the block in a child process; with an empty pattern any stderr output
    // passes, so the exit code alone decides: 0 when the reported text matches, 1 otherwise.
    EXPECT_EXIT(
        {
            QFSetFatalErrorHook(&recordFatalError);
            body();
            std::fprintf(stderr, "reported: \"%s\"\n", gFatalText);
            std::_Exit(std::strcmp(gFatalText, text) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << text;
}

// An object whose state marker a test sets by hand, so QFObjectIsValid rejects it.
class QFTestCrafted : public QFObject {
public:
    // Writes the marker directly; tests set QFObjectStateReleased to make an object look released
    // and restore QFObjectStateCounted before its real release.
    void setMarker(uint32_t marker) { _stateMarker = marker; }
};

} // namespace

TEST(QFHashTable, CreateTakesTheFirstTableCapacityForZeroAndAnyOtherAsGiven)
{
    struct Case {
        uint32_t asked;
        uint32_t capacity;
    };
    // Zero picks 23, the first capacity table entry; 8, 1 and 100 are kept though none is a table
    // entry, and every bucket starts null.
    for (const Case c : { Case { 0, 23 }, Case { 8, 8 }, Case { 1, 1 }, Case { 100, 100 } }) {
        QFHashTableRecord* table = QFHashTableCreate(c.asked);
        EXPECT_EQ(table->capacity, c.capacity) << c.asked;
        EXPECT_EQ(QFHashTableGetCount(table), 0u);
        for (uint32_t i = 0; i < table->capacity; i++)
            EXPECT_EQ(QFHashTableGetValueAtBucket(table, i), nullptr);
        QFHashTableFree(table);
    }
}

TEST(QFHashTable, NextCapacityWalksThePrimeTableAndStopsAtTheLargest)
{
    const uint32_t expected[] = { 23, 53, 101, 251, 509, 1021, 2039, 4093, 8191, 16381, 32749, 65512, 131071,
        262139, 524287, 1048573, 2097143, 4194301, 8388593, 16777213, 33554393, 67108859, 134217689, 268435399,
        536870909, 1073741789 };
    uint32_t capacity = 0;
    for (uint32_t next : expected) {
        // Starting from 0 and feeding each answer back steps through the table one entry at a
        // time.
        capacity = QFHashTableGetNextCapacity(capacity);
        EXPECT_EQ(capacity, next);
    }
    EXPECT_EQ(QFHashTableGetLargestCapacity(), 1073741789u);
    EXPECT_EQ(QFHashTableGetNextCapacity(1073741789u), 1073741789u);
    // A capacity past the largest entry comes back unchanged, as the largest itself does.
    EXPECT_EQ(QFHashTableGetNextCapacity(4000000000u), 4000000000u);
    // 60000 lies between 32749 and 65512, so the next entry above it is 65512.
    EXPECT_EQ(QFHashTableGetNextCapacity(60000), 65512u);
}

TEST(QFHashTable, ATableGrowsOnlyWhenAnInsertMeetsAnOccupiedBucketPastHalfLoad)
{
    // Thirteen values with homes of their own: no collision, so no growth even past half load.
    std::vector<uintptr_t> stored;
    std::set<uint32_t> homes;
    // Keeps only values whose home in 23 buckets is not taken yet, so the thirteen inserts below
    // never collide.
    for (uintptr_t bits = 1; stored.size() < 13; bits++) {
        if (homes.insert(homeOf(23, valueOf(bits))).second)
            stored.push_back(bits);
    }
    QFHashTableRecord* table = QFHashTableCreate(0);
    for (uintptr_t bits : stored)
        QFHashTableInsert(table, valueOf(bits));
    // Half load is passed here, yet the table has not grown: load alone never triggers growth.
    EXPECT_EQ(table->capacity, 23u);
    EXPECT_EQ(table->count, 13u);
    // One that meets an occupied home while 2 * 13 + 2 exceeds 23.
    stored.push_back(valueWithHome(23, homeOf(23, valueOf(stored[0])), stored.back()));
    QFHashTableInsert(table, valueOf(stored.back()));
    // The collision at count 13 triggers growth to the next entry, 53, and the fourteenth value is
    // stored after the rehash.
    EXPECT_EQ(table->capacity, 53u);
    EXPECT_EQ(table->count, 14u);
    // Every value, including the thirteen moved by the rehash, must still be found in its new
    // bucket.
    for (uintptr_t bits : stored)
        EXPECT_EQ(QFHashTableLookup(table, valueOf(bits)), valueOf(bits)) << bits;
    QFHashTableFree(table);
}

TEST(QFHashTable, ACollisionBelowHalfLoadDoesNotGrowTheTable)
{
    // Three values with one home take it and the buckets after it, in the order inserted.
    const uint32_t home = homeOf(23, valueOf(1));
    const uintptr_t second = valueWithHome(23, home, 1);
    const uintptr_t third = valueWithHome(23, home, second);
    QFHashTableRecord* table = QFHashTableCreate(0);
    for (uintptr_t bits : { uintptr_t(1), second, third })
        QFHashTableInsert(table, valueOf(bits));
    // With a count of at most 2 before each insert, 2 * 2 + 2 = 6 stays below 23, so these
    // collisions do not grow the table.
    EXPECT_EQ(table->capacity, 23u);
    EXPECT_EQ(QFHashTableGetValueAtBucket(table, home), valueOf(1));
    // Each later value takes the bucket after the run so far; the modulo wraps a run past bucket
    // 22 back to 0.
    EXPECT_EQ(QFHashTableGetValueAtBucket(table, (home + 1) % 23), valueOf(second));
    EXPECT_EQ(QFHashTableGetValueAtBucket(table, (home + 2) % 23), valueOf(third));
    QFHashTableFree(table);
}

TEST(QFHashTable, GrowthRunsThroughTheCapacityTableIncludingItsOneNonPrime)
{
    QFHashTableRecord* table = QFHashTableCreate(0);
    QFHashTableSetHashFunction(table, &scatteredHash);
    EXPECT_EQ(capacitiesWhileFilling(table, 131071),
        (std::vector<uint32_t> { 23, 53, 101, 251, 509, 1021, 2039, 4093, 8191, 16381, 32749, 65512, 131071 }));
    // The values are 1 to count, inserted in order by the helper, so each must have survived every
    // rehash along the way.
    for (uintptr_t bits = 1; bits <= table->count; bits++)
        ASSERT_EQ(QFHashTableLookup(table, valueOf(bits)), valueOf(bits)) << bits;
    QFHashTableFree(table);

    // Starting at an entry inside the table resumes the sequence from that entry, through 65512,
    // the one non-prime.
    table = QFHashTableCreate(32749);
    QFHashTableSetHashFunction(table, &scatteredHash);
    EXPECT_EQ(capacitiesWhileFilling(table, 131071), (std::vector<uint32_t> { 32749, 65512, 131071 }));
    QFHashTableFree(table);
}

TEST(QFHashTable, ATableOfAnOddCapacityGrowsToTheNextTableEntry)
{
    QFHashTableRecord* table = QFHashTableCreate(8);
    QFHashTableSetHashFunction(table, &constantHash);
    // The fifth value is the first to collide while 2 * count + 2 exceeds 8.
    for (uintptr_t bits = 1; bits <= 4; bits++)
        QFHashTableInsert(table, valueOf(bits));
    EXPECT_EQ(table->capacity, 8u);
    // Values 2 to 4 already collided, but at counts 1 to 3 the test 2 * count + 2 gives at most 8,
    // which does not exceed 8; at count 4 it gives 10.
    QFHashTableInsert(table, valueOf(5));
    // Growth from a capacity outside the table goes to the first entry above it: 8 becomes 23.
    EXPECT_EQ(table->capacity, 23u);
    QFHashTableFree(table);
}

TEST(QFHashTable, ValuesWithTheSameHashAreAllFoundAlongTheirProbeRun)
{
    QFHashTableRecord* table = QFHashTableCreate(0);
    QFHashTableSetHashFunction(table, &constantHash);
    // Every insert after the first meets the occupied home, so the table grows each time it is
    // past half load and the run is rebuilt on each rehash.
    for (uintptr_t bits = 1; bits <= 200; bits++)
        ASSERT_TRUE(QFHashTableInsert(table, valueOf(bits)));
    EXPECT_EQ(QFHashTableGetCount(table), 200u);
    for (uintptr_t bits = 1; bits <= 200; bits++)
        ASSERT_EQ(QFHashTableLookup(table, valueOf(bits)), valueOf(bits)) << bits;
    // An absent value with the same hash answers null even though it shares the run's home.
    EXPECT_EQ(QFHashTableLookup(table, valueOf(201)), nullptr);
    QFHashTableFree(table);
}

TEST(QFHashTable, TheSameValueCanBeStoredTwice)
{
    const uint32_t home = homeOf(23, valueOf(5));
    QFHashTableRecord* table = QFHashTableCreate(0);
    QFHashTableInsert(table, valueOf(5));
    // Neither Insert nor Add checks for an equal value already stored: the second copy takes the
    // bucket after the first.
    QFHashTableAdd(table, valueOf(5));
    EXPECT_EQ(QFHashTableGetCount(table), 2u);
    EXPECT_EQ(QFHashTableGetValueAtBucket(table, home), valueOf(5));
    EXPECT_EQ(QFHashTableGetValueAtBucket(table, (home + 1) % 23), valueOf(5));
    QFHashTableFree(table);
}

TEST(QFHashTable, LookupFindsByTheEqualCallbackAndAnswersTheStoredValue)
{
    Entry stored { 42 };
    Entry probe { 42 };
    Entry absent { 43 };
    QFHashTableRecord* table = QFHashTableCreate(0);
    QFHashTableSetHashFunction(table, &entryHash);
    QFHashTableSetEqualFunction(table, &entryEqual);
    QFHashTableInsert(table, &stored);
    // The answer is the stored pointer, not the probe passed in, since the two are different
    // objects with the same key.
    EXPECT_EQ(QFHashTableLookup(table, &probe), &stored);
    EXPECT_EQ(QFHashTableLookup(table, &absent), nullptr);
    QFHashTableFree(table);
}

TEST(QFHashTable, KeysThatAModuloWouldGatherSpreadSoLookupsStayShortInEveryCapacity)
{
    struct Case {
        const char* keys;
        uint32_t capacity; // kept: each case stays below half load, so the table never grows
        uint32_t count;
        uintptr_t (*key)(uintptr_t k);
    };
    // A plain modulo would send every key of the first, second and fifth cases to bucket 0 (5 <<
    // 40 is a multiple of 1024), the 16-byte stride to every eighth bucket of 65512, and the
    // 64-byte stride to only 64 of 4096 buckets.
    const Case cases[] = {
        { "multiples of a prime capacity", 1021, 500, [](uintptr_t k) { return k * 1021; } },
        { "multiples of the one non-prime table capacity", 65512, 30000, [](uintptr_t k) { return k * 65512; } },
        { "addresses 16 bytes apart in that capacity", 65512, 30000, [](uintptr_t k) { return 0x7F3A00000000 + k * 16; } },
        { "addresses in a power-of-two capacity", 4096, 2000, [](uintptr_t k) { return 0x55D000000000 + k * 64; } },
        { "keys that differ only in their high bits", 1024, 500, [](uintptr_t k) { return k << 40; } },
        { "keys that differ only in their high bits, prime capacity", 1021, 500, [](uintptr_t k) { return k << 32; } },
    };
    for (const Case& c : cases) {
        QFHashTableRecord* table = QFHashTableCreate(c.capacity);
        QFHashTableSetEqualFunction(table, &countedPointerEqual);
        for (uintptr_t k = 1; k <= c.count; k++)
            QFHashTableInsert(table, valueOf(c.key(k)));
        // Checked before measuring: growth would lower the load and make the probe counts say
        // nothing about the given capacity.
        ASSERT_EQ(table->capacity, c.capacity) << c.keys;

        // Only the equal callback counts, so each figure is the number of stored values compared
        // per look-up.
        gComparisons = 0;
        for (uintptr_t k = 1; k <= c.count; k++)
            ASSERT_EQ(QFHashTableLookup(table, valueOf(c.key(k))), valueOf(c.key(k))) << c.keys;
        const double hitProbes = double(gComparisons) / c.count;
        gComparisons = 0;
        // Keys count + 1 to 2 * count were never inserted, so every one of these look-ups is a
        // miss.
        for (uintptr_t k = c.count + 1; k <= 2 * c.count; k++)
            ASSERT_EQ(QFHashTableLookup(table, valueOf(c.key(k))), nullptr) << c.keys;
        const double missProbes = double(gComparisons) / c.count;
        // Linear probing at load one half takes 1.5 probes for a hit and 2.5 for a miss on average.
        EXPECT_LT(hitProbes, 2.5) << c.keys;
        EXPECT_LT(missProbes, 4.5) << c.keys;
        QFHashTableFree(table);
    }
}

TEST(QFHashTable, RemoveAllReleasesEveryValueOnceKeepsTheCapacityAndAcceptsNewValues)
{
    gReleased.clear();
    QFHashTableRecord* table = QFHashTableCreate(0);
    QFHashTableSetReleaseFunction(table, &recordRelease);
    for (uintptr_t bits = 1; bits <= 30; bits++)
        QFHashTableInsert(table, valueOf(bits * 23)); // more than half of 23: forces growth
    const uint32_t capacity = table->capacity;
    // Releases each stored value through the callback but keeps the grown bucket array.
    QFHashTableRemoveAll(table);
    EXPECT_EQ(gReleased.size(), 30u);
    EXPECT_EQ(QFHashTableGetCount(table), 0u);
    EXPECT_EQ(table->capacity, capacity);
    EXPECT_EQ(QFHashTableLookup(table, valueOf(23)), nullptr);

    QFHashTableInsert(table, valueOf(23));
    QFHashTableInsert(table, valueOf(1000));
    EXPECT_EQ(QFHashTableLookup(table, valueOf(23)), valueOf(23));
    // 46 was stored before the clear and not since, so finding nothing shows the clear emptied the
    // buckets, not just the count.
    EXPECT_EQ(QFHashTableLookup(table, valueOf(46)), nullptr);
    EXPECT_EQ(QFHashTableGetCount(table), 2u);
    // Cleared so the check below counts only what Free releases.
    gReleased.clear();
    QFHashTableFree(table);
    // In bucket order, which the values' hashes decide.
    EXPECT_EQ(std::set<void*>(gReleased.begin(), gReleased.end()), (std::set<void*> { valueOf(23), valueOf(1000) }));
    EXPECT_EQ(gReleased.size(), 2u);
}

TEST(QFHashTable, ResizeRehashesEveryValueAndGrowsPastACapacityTooSmall)
{
    QFHashTableRecord* table = QFHashTableCreate(0);
    for (uintptr_t bits = 1; bits <= 10; bits++)
        QFHashTableInsert(table, valueOf(bits * 7));
    // Every stored value is rehashed into the new buckets, and the count stays 10.
    QFHashTableResize(table, 101);
    EXPECT_EQ(table->capacity, 101u);
    EXPECT_EQ(table->count, 10u);
    // Three buckets cannot hold ten values; the test asks only that the table ends with at least
    // 23.
    QFHashTableResize(table, 3);
    EXPECT_GE(table->capacity, 23u);
    EXPECT_EQ(table->count, 10u);
    for (uintptr_t bits = 1; bits <= 10; bits++)
        EXPECT_EQ(QFHashTableLookup(table, valueOf(bits * 7)), valueOf(bits * 7)) << bits;
    QFHashTableFree(table);
}

TEST(QFHashTable, MatchesAStandardMapOverARandomSequenceOfInsertsLookupsAndClears)
{
    // A fixed seed replays the same sequence on every run, so a failure repeats.
    std::mt19937 random(20240517);
    std::uniform_int_distribution<uint32_t> keyOf(0, 3000);
    // Operations 0 to 449 insert, 450 to 997 look up, and 998 and 999 clear: about two clears per
    // thousand steps.
    std::uniform_int_distribution<int> operationOf(0, 999);
    std::deque<Entry> entries; // the values' storage; addresses stay put as it grows
    std::unordered_map<uint32_t, int32_t> model; // key -> number of values stored with it
    QFHashTableRecord* table = QFHashTableCreate(0);
    QFHashTableSetHashFunction(table, &entryHash);
    QFHashTableSetEqualFunction(table, &entryEqual);
    QFHashTableSetReleaseFunction(table, &recordRelease);
    gReleased.clear();
    for (int step = 0; step < 60000; step++) {
        const int operation = operationOf(random);
        Entry probe { keyOf(random) };
        if (operation < 450) {
            entries.push_back(probe);
            ASSERT_TRUE(QFHashTableInsert(table, &entries.back()));
            // Duplicates are stored, so the model counts every insert of a key, not only the
            // first.
            model[probe.key]++;
        } else if (operation < 998) {
            auto* found = static_cast<Entry*>(QFHashTableLookup(table, &probe));
            // unordered_map::count answers 0 or 1, so this compares presence only.
            ASSERT_EQ(found != nullptr, model.count(probe.key) == 1) << step;
            if (found) {
                ASSERT_EQ(found->key, probe.key);
            }
        } else {
            size_t stored = 0;
            for (const auto& [key, count] : model)
                stored += count;
            gReleased.clear();
            QFHashTableRemoveAll(table);
            // The clear must release exactly as many values as were inserted since the last clear.
            ASSERT_EQ(gReleased.size(), stored);
            model.clear();
        }
        ASSERT_LE(table->count, table->capacity);
    }
    // The model gains a key only on insert, so it holds no zero counts and must equal the per-key
    // tally of the buckets exactly.
    std::unordered_map<uint32_t, int32_t> inBuckets;
    for (uint32_t i = 0; i < table->capacity; i++) {
        if (auto* entry = static_cast<Entry*>(QFHashTableGetValueAtBucket(table, i)))
            inBuckets[entry->key]++;
    }
    EXPECT_EQ(inBuckets, model);
    QFHashTableFree(table);
}

TEST(QFHashTable, LookupInAFullTableEndsAfterOneRoundOfProbes)
{
    // A table is full only at 1073741789 buckets; this fixture fills a small one by hand.
    QFHashTableRecord* table = QFHashTableCreate(0);
    for (uintptr_t i = 0; i < table->capacity; i++)
        table->buckets[i] = valueOf(100 + i);
    // Count equals capacity, so no bucket is free; the look-up for 5 must still end and answer
    // null, while the stored 105 is still found.
    table->count = table->capacity;
    EXPECT_EQ(QFHashTableLookup(table, valueOf(5)), nullptr);
    EXPECT_EQ(QFHashTableLookup(table, valueOf(105)), valueOf(105));
    QFHashTableFree(table);
}

TEST(QFHashTable, MisuseLeavesTheTableUnchanged)
{
    QFHashTableRecord* table = QFHashTableCreate(0);
    QFHashTableInsert(table, valueOf(3));
    // Bucket 23 is one past the last of 23, so the index check answers null, as it does for the
    // largest index.
    EXPECT_EQ(QFHashTableGetValueAtBucket(table, 23), nullptr);
    EXPECT_EQ(QFHashTableGetValueAtBucket(table, 0xFFFFFFFFu), nullptr);
    // A null value is refused with false from both Insert and Add, storing nothing.
    EXPECT_FALSE(QFHashTableInsert(table, nullptr));
    EXPECT_FALSE(QFHashTableAdd(table, nullptr));
    // Resizing to 0 is refused, leaving capacity, count and the stored value as they were.
    QFHashTableResize(table, 0);
    EXPECT_EQ(table->capacity, 23u);
    EXPECT_EQ(table->count, 1u);
    EXPECT_EQ(QFHashTableLookup(table, valueOf(3)), valueOf(3));
    QFHashTableFree(table);
}

TEST(QFHashTable, ANullRecordFailsTheAssertion)
{
    // A null record raises QFAssertionException, which raisedExceptionName reports by name.
    EXPECT_EQ(raisedExceptionName([] { QFHashTableGetCount(nullptr); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([] { QFHashTableLookup(nullptr, valueOf(1)); }), "QFAssertionException");
    QFHashTableRecord* table = QFHashTableCreate(0);
    EXPECT_EQ(raisedExceptionName([&] { QFHashTableSetHashFunction(table, nullptr); }), "QFAssertionException");
    // The refused hash leaves the default QFHashTableIdentityHash in place.
    EXPECT_EQ(table->hash, &QFHashTableIdentityHash);
    QFHashTableFree(table);
    // Freeing a null record must not throw, since it runs unguarded.
    QFHashTableFree(nullptr);
}

TEST(QFHashTableDeathTest, MisuseReportsNameTheOperation)
{
    // Each case runs in its own child process, so each report is the first in its process; the
    // expected text names the function, the bad argument and the capacity.
    expectFatalError([] { QFHashTableGetValueAtBucket(QFHashTableCreate(0), 23); },
        "QFHashTableGetValueAtBucket(): Index 23 out of range of capacity 23.");
    expectFatalError([] { QFHashTableInsert(QFHashTableCreate(0), nullptr); },
        "QFHashTableInsert(): Cannot insert a null value.");
    expectFatalError([] { QFHashTableAdd(QFHashTableCreate(0), nullptr); },
        "QFHashTableAdd(): Cannot insert a null value.");
    expectFatalError([] { QFHashTableResize(QFHashTableCreate(0), 0); },
        "QFHashTableResize(): Capacity 0 holds no values.");
}

TEST(QFHashTableDeathTest, AnInsertThatFindsNoFreeBucketReportsAndStoresNothing)
{
    expectFatalError(
        [] {
            // Every bucket filled by hand while the count stays low, so the table does not grow
            // first: the state of a full table at the largest capacity, which no test can afford.
            QFHashTableRecord* table = QFHashTableCreate(0);
            for (uintptr_t i = 0; i < table->capacity; i++)
                table->buckets[i] = valueOf(100 + i);
            // The count is 0, so 2 * 0 + 2 stays below 23 and the insert probes all 23 full
            // buckets instead of growing.
            bool stored = QFHashTableInsert(table, valueOf(7));
            bool unchanged = !stored && table->count == 0 && table->capacity == 23 && QFHashTableLookup(table, valueOf(7)) == nullptr;
            // Exit code 2 fails ExitedWithCode(0) when the insert stored or changed anything, even
            // if the expected report was made.
            if (!unchanged)
                std::_Exit(2);
        },
        "QFHashTableInsert(): No free bucket in a table of capacity 23.");
}

TEST(QFHashTable, TheObjectWrapperOwnsItsRecordAndRegistersUnderItsName)
{
    auto* table = new QFHashTable;
    // A bare QFHashTable has no record until initWithCapacity gives it one, of 23 buckets for 0.
    EXPECT_EQ(table->getRecord(), nullptr);
    table->initWithCapacity(0);
    ASSERT_NE(table->getRecord(), nullptr);
    EXPECT_EQ(table->getRecord()->capacity, 23u);
    // A second init raises QFAssertionException and keeps the first record.
    EXPECT_EQ(raisedExceptionName([&] { table->initWithCapacity(8); }), "QFAssertionException");
    EXPECT_EQ(table->getRecord()->capacity, 23u);
    EXPECT_STREQ(table->getClassDescription()->getClassname()->getCString(), "QFHashTable");
    EXPECT_STREQ(table->getClassDescription()->getSuperClassname()->getCString(), "QFObject");
    gReleased.clear();
    QFHashTableSetReleaseFunction(table->getRecord(), &recordRelease);
    QFHashTableAdd(table->getRecord(), valueOf(9));
    // Releasing the wrapper frees its record, which hands the one stored value to the release
    // callback.
    table->release();
    EXPECT_EQ(gReleased, std::vector<void*> { valueOf(9) });
}

TEST(QFObjectHashTable, EqualityModeFindsAnEqualStringIdentityModeOnlyTheSameObject)
{
    QFString* stored = QFString::createWithCString("Lead");
    QFString* equal = QFString::createWithCString("Lead");
    auto* byEquality = new QFObjectHashTable;
    // false selects comparison by equality and true by identity, going by what each table finds
    // below.
    byEquality->initWithCapacityAndIdentity(0, false);
    auto* byIdentity = new QFObjectHashTable;
    byIdentity->initWithCapacityAndIdentity(0, true);
    byEquality->addObject(stored);
    byIdentity->addObject(stored);
    // Two strings made from the same text are different objects, so only the equality table finds
    // equal.
    EXPECT_TRUE(byEquality->containsObject(equal));
    EXPECT_FALSE(byIdentity->containsObject(equal));
    EXPECT_TRUE(byIdentity->containsObject(stored));
    EXPECT_FALSE(byEquality->containsObject(QFString::createWithCString("Pad")));
    // Null is never found, in either mode.
    EXPECT_FALSE(byIdentity->containsObject(nullptr));
    EXPECT_FALSE(byEquality->containsObject(nullptr));
    byEquality->release();
    byIdentity->release();
}

TEST(QFObjectHashTable, AnObjectAddedTwiceIsStoredAndRetainedTwiceAndReleasedAtTheEnd)
{
    QFObject* object = QFNew<QFObject>();
    auto* table = new QFObjectHashTable;
    table->initWithCapacityAndIdentity(0, true);
    table->addObject(object);
    table->addObject(object);
    EXPECT_EQ(QFHashTableGetCount(table->getRecord()), 2u);
    // One reference from QFNew plus one retain per add: 1 + 2 = 3.
    EXPECT_EQ(object->getRetainCount(), 3);
    table->release();
    // Releasing the table drops both retains, one per stored copy.
    EXPECT_EQ(object->getRetainCount(), 1);
    object->release();
}

TEST(QFObjectHashTable, WithRetainingDisabledLaterObjectsAreNeitherRetainedNorReleased)
{
    QFObject* early = QFNew<QFObject>();
    QFObject* late = QFNew<QFObject>();
    auto* table = new QFObjectHashTable;
    table->initWithCapacityAndIdentity(0, true);
    table->addObject(early);
    // From here on, adds do not retain and the table's end releases nothing.
    table->disableRetaining();
    table->addObject(late);
    EXPECT_EQ(early->getRetainCount(), 2);
    EXPECT_EQ(late->getRetainCount(), 1);
    table->release();
    EXPECT_EQ(early->getRetainCount(), 2); // keeps the retain it got, as lists do
    EXPECT_EQ(late->getRetainCount(), 1);
    // Two releases: the creator's, and the retain the table never gave back.
    early->release();
    early->release();
    late->release();
}

TEST(QFObjectHashTable, ANullObjectIsRefusedWithoutChangingTheTable)
{
    auto* table = new QFObjectHashTable;
    table->initWithCapacityAndIdentity(0, false);
    table->addObject(nullptr);
    EXPECT_EQ(QFHashTableGetCount(table->getRecord()), 0u);
    table->release();
}

TEST(QFObjectHashTable, CreateWithObjectsStopsAtNullAndSkipsRejectedFurtherObjects)
{
    QFCountedObject::liveCount = 0;
    auto* first = new QFCountedObject;
    auto* second = new QFCountedObject;
    auto* released = new QFTestCrafted;
    // Marked released, the object fails QFObjectIsValid and is skipped rather than stored.
    released->setMarker(QFObjectStateReleased);
    auto* after = new QFCountedObject;

    QFObjectHashTable* table = nullptr;
    // Arguments run up to the first null: first and second are stored, the marked one is skipped,
    // and after, past the null, is not stored.
    capturedLog([&] { table = QFObjectHashTable::createWithObjects(first, released, second, nullptr, after); });
    EXPECT_EQ(QFHashTableGetCount(table->getRecord()), 2u);
    // The table has 8 buckets, so it was not sized by capacity 0, which gives 23.
    EXPECT_EQ(table->getRecord()->capacity, 8u);
    EXPECT_TRUE(table->containsObject(first));
    EXPECT_TRUE(table->containsObject(second));
    EXPECT_FALSE(table->containsObject(after));
    // Retained once by the table on top of its creator's reference.
    EXPECT_EQ(first->getRetainCount(), 2);

    // A leading null ends the arguments at once, so first is not stored; no arguments gives an
    // empty table too.
    EXPECT_EQ(QFHashTableGetCount(QFObjectHashTable::createWithObjects(nullptr, first)->getRecord()), 0u);
    EXPECT_EQ(QFHashTableGetCount(QFObjectHashTable::createWithObjects()->getRecord()), 0u);

    // Restored so the release below sees a counted object.
    released->setMarker(QFObjectStateCounted);
    released->release();
    first->release();
    second->release();
    after->release();
}

TEST(QFObjectHashTable, RegistersUnderItsNameAsAKindOfHashTable)
{
    QFObjectHashTable* table = QFObjectHashTable::createWithObjects();
    QFClassDescription* description = table->getClassDescription();
    EXPECT_STREQ(description->getClassname()->getCString(), "QFObjectHashTable");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFHashTable");
    EXPECT_TRUE(table->isKindOfClassWithName(QFSTR("QFHashTable")));
    // The registered record's factory builds a bare QFObjectHashTable from its name alone, which
    // the dynamic_cast confirms.
    QFObject* bare = QFClassDescription::getClassDescriptionWithName(QFSTR("QFObjectHashTable"))->createNewObject();
    EXPECT_NE(dynamic_cast<QFObjectHashTable*>(bare), nullptr);
    bare->release();
}

} // namespace FENNIC_TEST_UNIT
