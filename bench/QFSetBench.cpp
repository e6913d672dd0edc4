// Set adds and membership tests against a standard hash set of the same strings, hashed with
// getHash and compared with isEqual, so both answer the same questions.

#include "QFFoundation/Containers/QFSet.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Distinct strings made once; `copy` picks a second string of each text, equal but not identical.
std::vector<QFObject*>& strings(int64_t count, bool copy)
{
    // Index 0 holds the originals and index 1 their copies. Both grow but never shrink, so a pool
    // may hold more than count strings, and callers use only the first count.
    static std::vector<QFObject*> pools[2];
    std::vector<QFObject*>& pool = pools[copy ? 1 : 0];
    while (static_cast<int64_t>(pool.size()) < count) {
        QFString* string = QFNew<QFString>();
        // Each pool appends in index order, so entry i reads "element i" in both pools: the same
        // text in different objects.
        string->appendCString(("element " + std::to_string(pool.size())).c_str());
        pool.push_back(string);
    }
    return pool;
}

struct ObjectHash {
    // With ObjectEqual, this lets the standard set find a string by its content, the same way the
    // framework set is asked to here.
    size_t operator()(QFObject* object) const { return object->getHash(); }
};

struct ObjectEqual {
    bool operator()(QFObject* a, QFObject* b) const { return a->isEqual(b); }
};

using PeerSet = std::unordered_set<QFObject*, ObjectHash, ObjectEqual>;

} // namespace

static void SetAdd(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::vector<QFObject*>& elements = strings(count, false);
    for (auto _ : state) {
        // A new set each pass, so the time covers creating and releasing it as well as the adds.
        QFSet* set = QFNew<QFSet>();
        for (int64_t i = 0; i < count; i++)
            set->addObject(elements[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(set);
        set->release();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(SetAdd)->Arg(16)->Arg(256)->Arg(4096);

static void UnorderedSetAdd(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::vector<QFObject*>& elements = strings(count, false);
    for (auto _ : state) {
        // Built and destroyed in each pass, to match the framework set's create and release.
        PeerSet set;
        for (int64_t i = 0; i < count; i++)
            set.insert(elements[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(set);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(UnorderedSetAdd)->Arg(16)->Arg(256)->Arg(4096);

// Every element looked up through an equal copy, as callers holding a new string do.
static void SetContains(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::vector<QFObject*>& elements = strings(count, false);
    // The probes are the copies, so each hit goes through the hash and isEqual rather than
    // matching the same pointer.
    std::vector<QFObject*>& probes = strings(count, true);
    // Built once, outside the timing, so only the lookups are measured.
    QFSet* set = QFNew<QFSet>();
    for (int64_t i = 0; i < count; i++)
        set->addObject(elements[static_cast<size_t>(i)]);
    for (auto _ : state) {
        for (int64_t i = 0; i < count; i++)
            benchmark::DoNotOptimize(set->containsObject(probes[static_cast<size_t>(i)]));
    }
    set->release();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(SetContains)->Arg(16)->Arg(256)->Arg(4096);

static void UnorderedSetContains(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::vector<QFObject*>& elements = strings(count, false);
    std::vector<QFObject*>& probes = strings(count, true);
    // Takes only the first count elements, since the shared pool may already hold up to 4096 from
    // a larger argument.
    PeerSet set(elements.begin(), elements.begin() + count);
    for (auto _ : state) {
        for (int64_t i = 0; i < count; i++)
            benchmark::DoNotOptimize(set.contains(probes[static_cast<size_t>(i)]));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(UnorderedSetContains)->Arg(16)->Arg(256)->Arg(4096);
