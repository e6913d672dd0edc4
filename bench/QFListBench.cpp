// The list's and the storage array's hot paths against a standard vector of the same pointers.

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// Objects shared by all benchmarks, made once.
std::vector<QFObject*>& objects(int64_t count)
{
    // Grows only to the largest count asked for so far and never shrinks, so every benchmark
    // shares the same objects: after a 262144 run, a call for 16 returns the same vector of 262144
    // pointers, and callers index only its first `count` entries.
    static std::vector<QFObject*> pool;
    while (static_cast<int64_t>(pool.size()) < count)
        pool.push_back(QFNew<QFObject>());
    return pool;
}

} // namespace

// Each iteration makes, fills and releases a fresh list, so the time covers creating it, growing
// it from empty and tearing it down, not the appends alone.
static void ListAppend(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::vector<QFObject*>& elements = objects(count);
    for (auto _ : state) {
        QFList* list = QFNew<QFList>();
        for (int64_t i = 0; i < count; i++)
            list->addObject(elements[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(list);
        // Released inside the loop so that lists do not pile up over the iterations; the pooled
        // objects outlive it.
        list->release();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ListAppend)->Arg(16)->Arg(1024)->Arg(16384)->Arg(262144);

// The same appends into a list that no longer counts references: what growth alone costs.
static void WeakListAppend(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::vector<QFObject*>& elements = objects(count);
    for (auto _ : state) {
        QFList* list = QFNew<QFList>();
        // Called before the first append, so that none of the appends retain; the gap to
        // ListAppend at the same count is what the retains cost.
        list->disableRetaining();
        for (int64_t i = 0; i < count; i++)
            list->addObject(elements[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(list);
        list->release();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(WeakListAppend)->Arg(16)->Arg(1024)->Arg(16384)->Arg(262144);

// Appends of 16-byte records into a storage by value, and of pointers into one by reference.
static void StorageAppend(benchmark::State& state)
{
    const int64_t count = state.range(0);
    // The second argument picks the mode: 0 stores the record's address, 1 copies its bytes.
    const bool byValue = state.range(1) != 0;
    // Sixteen bytes, of which the text fills the first seven and the rest are zero, so `sizeof
    // record` is 16 whatever the text.
    const char record[16] = "record";
    for (auto _ : state) {
        QFStorage* storage = QFNew<QFStorage>();
        if (byValue) {
            // Both settings come before the first add, so that every add copies a 16-byte record
            // instead of storing the pointer.
            storage->setRefersToElements(false);
            storage->setElementSize(sizeof record);
        }
        for (int64_t i = 0; i < count; i++)
            storage->addElement(record);
        // Handing over the bytes keeps the adds from being optimized away.
        benchmark::DoNotOptimize(storage->getBytes());
        storage->release();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// Eight runs: each of the four counts in each of the two modes.
BENCHMARK(StorageAppend)->ArgsProduct({ { 16, 1024, 16384, 262144 }, { 0, 1 } })->ArgNames({ "count", "byValue" });

static void VectorAppend(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::vector<QFObject*>& elements = objects(count);
    for (auto _ : state) {
        // No reserve, so the vector grows by reallocating as the lists must.
        std::vector<QFObject*> vector;
        for (int64_t i = 0; i < count; i++)
            vector.push_back(elements[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(VectorAppend)->Arg(16)->Arg(1024)->Arg(16384)->Arg(262144);

static void ListIndexedRead(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::vector<QFObject*>& elements = objects(count);
    QFList* list = QFNew<QFList>();
    for (int64_t i = 0; i < count; i++)
        list->addObject(elements[static_cast<size_t>(i)]);
    for (auto _ : state) {
        // The count is read again on each pass, and the index is 32-bit, as the list's accessors
        // take it.
        for (int32_t i = 0; i < list->getCount(); i++)
            benchmark::DoNotOptimize(list->getObjectAtIndex(i));
    }
    list->release();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ListIndexedRead)->Arg(1024);

static void VectorIndexedRead(benchmark::State& state)
{
    const int64_t count = state.range(0);
    // Both calls return the same static vector, so the two iterators belong to one container; only
    // the first `count` pointers are copied because the pool may be longer.
    std::vector<QFObject*> vector(objects(count).begin(), objects(count).begin() + count);
    for (auto _ : state) {
        for (size_t i = 0; i < vector.size(); i++)
            benchmark::DoNotOptimize(vector[i]);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(VectorIndexedRead)->Arg(1024);

// Identity look-ups of every element, by scan and through the index.
static void ListIdentitySearch(benchmark::State& state)
{
    const int64_t count = state.range(0);
    const bool indexed = state.range(1) != 0;
    std::vector<QFObject*>& elements = objects(count);
    QFList* list = QFNew<QFList>();
    for (int64_t i = 0; i < count; i++)
        list->addObject(elements[static_cast<size_t>(i)]);
    // Set after filling and outside the timed loop, so only the look-ups are timed.
    list->setIndexed(indexed);
    for (auto _ : state) {
        // Every element is looked up once; in a linear scan the i-th element costs i + 1
        // comparisons.
        for (int64_t i = 0; i < count; i++)
            benchmark::DoNotOptimize(list->getIndexOfObjectIdenticalTo(elements[static_cast<size_t>(i)]));
    }
    list->release();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(ListIdentitySearch)->ArgsProduct({ { 16, 1024, 16384 }, { 0, 1 } })->ArgNames({ "count", "indexed" });

static void VectorFind(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::vector<QFObject*> vector(objects(count).begin(), objects(count).begin() + count);
    for (auto _ : state) {
        for (QFObject* object : vector)
            benchmark::DoNotOptimize(std::find(vector.begin(), vector.end(), object));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(VectorFind)->Arg(16)->Arg(1024)->Arg(16384);
