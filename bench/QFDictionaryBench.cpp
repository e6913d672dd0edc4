// Dictionary look-ups (plain and indexed, by the stored key object and by an equal one) and the
// hash table, against the standard library's maps and sets.

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFHashTable.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Distinct text for each index, spread by the factor 7919: index 2 gives "QFKey15838".
std::string keyText(int64_t i)
{
    return "QFKey" + std::to_string(i * 7919);
}

// The keys as the dictionary stores them, and equal but distinct objects to look them up with.
struct Keys {
    // Builds two retained strings from the same text per index: stored goes into the dictionary,
    // while probes are equal in value but never the same object as the key stored under them.
    explicit Keys(int64_t count)
    {
        for (int64_t i = 0; i < count; i++) {
            stored.push_back(QFRetain(QFString::createWithCString(keyText(i).c_str())));
            probes.push_back(QFRetain(QFString::createWithCString(keyText(i).c_str())));
        }
    }
    // Releases the reference each string took in the constructor.
    ~Keys()
    {
        for (QFString* key : stored)
            key->release();
        for (QFString* key : probes)
            key->release();
    }
    // Copying is deleted, since a copy would release every string a second time.
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    std::vector<QFString*> stored;
    std::vector<QFString*> probes;
};

// Maps each stored key to itself; the indexed setting is applied before any key is inserted. The
// caller releases the dictionary.
QFDictionary* dictionaryOf(const Keys& keys, bool indexed)
{
    QFDictionary* dictionary = QFNew<QFDictionary>();
    dictionary->setIndexed(indexed);
    for (QFString* key : keys.stored)
        dictionary->setObjectForKey(key, key);
    return dictionary;
}

// Looks every key up once per round; arguments: key count, indexed, stored key (1) or equal key (0).
void DictionaryLookup(benchmark::State& state)
{
    const Keys keys(state.range(0));
    QFDictionary* dictionary = dictionaryOf(keys, state.range(1) != 0);
    // A nonzero third argument looks up with the stored objects themselves, zero with the equal
    // copies.
    const std::vector<QFString*>& probes = state.range(2) ? keys.stored : keys.probes;
    for (auto _ : state) {
        for (QFString* probe : probes)
            benchmark::DoNotOptimize(dictionary->getObjectForKey(probe));
    }
    // Items are single look-ups: each round looks every key up once.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    dictionary->release();
}

// Times one look-up of a key that is absent; no item count is set, so the time reported is per
// miss.
void DictionaryLookupMiss(benchmark::State& state)
{
    const Keys keys(state.range(0));
    QFDictionary* dictionary = dictionaryOf(keys, state.range(1) != 0);
    // Every stored key is "QFKey" followed by digits, so this text matches none of them.
    QFString* absent = QFSTR("QFAbsentKey");
    for (auto _ : state)
        benchmark::DoNotOptimize(dictionary->getObjectForKey(absent));
    dictionary->release();
}

// The standard-library peer with the same key texts; the probes are separate strings from the keys
// inside the map.
template <class Map>
void StdMapLookup(benchmark::State& state)
{
    Map map;
    std::vector<std::string> probes;
    for (int64_t i = 0; i < state.range(0); i++) {
        map.emplace(keyText(i), i);
        probes.push_back(keyText(i));
    }
    for (auto _ : state) {
        for (const std::string& probe : probes)
            benchmark::DoNotOptimize(map.find(probe));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Builds, fills and releases a whole dictionary each round, so creation and release are in the
// time as well as insertion.
void DictionarySetObjectForKey(benchmark::State& state)
{
    const Keys keys(state.range(0));
    for (auto _ : state) {
        QFDictionary* dictionary = dictionaryOf(keys, state.range(1) != 0);
        benchmark::DoNotOptimize(dictionary);
        dictionary->release();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Distinct, stable pointers into one static array of 2^20 elements, so count must not exceed
// 1048576; the largest argument used is 65536.
std::vector<void*> addresses(int64_t count)
{
    static std::vector<int64_t> storage(1 << 20);
    std::vector<void*> values;
    for (int64_t i = 0; i < count; i++)
        values.push_back(&storage[static_cast<size_t>(i)]);
    return values;
}

void HashTableInsert(benchmark::State& state)
{
    const std::vector<void*> values = addresses(state.range(0));
    for (auto _ : state) {
        // A table is created and freed each round, so every insert lands in a table that starts
        // empty.
        QFHashTableRecord* table = QFHashTableCreate(0);
        for (void* value : values)
            QFHashTableInsert(table, value);
        benchmark::DoNotOptimize(table->count);
        QFHashTableFree(table);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void UnorderedSetInsert(benchmark::State& state)
{
    const std::vector<void*> values = addresses(state.range(0));
    for (auto _ : state) {
        std::unordered_set<void*> set;
        for (void* value : values)
            set.insert(value);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HashTableLookup(benchmark::State& state)
{
    const std::vector<void*> values = addresses(state.range(0));
    // Filled once before timing so only look-ups are measured.
    QFHashTableRecord* table = QFHashTableCreate(0);
    for (void* value : values)
        QFHashTableInsert(table, value);
    for (auto _ : state) {
        for (void* value : values)
            benchmark::DoNotOptimize(QFHashTableLookup(table, value));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    QFHashTableFree(table);
}

void UnorderedSetLookup(benchmark::State& state)
{
    const std::vector<void*> values = addresses(state.range(0));
    std::unordered_set<void*> set(values.begin(), values.end());
    for (auto _ : state) {
        for (void* value : values)
            benchmark::DoNotOptimize(set.find(value));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// The product gives 3 × 2 × 2 = 12 runs; the extra run adds 65536 keys, indexed, looked up with
// equal copies.
BENCHMARK(DictionaryLookup)
    ->ArgNames({ "keys", "indexed", "storedKey" })
    ->ArgsProduct({ { 8, 64, 1024 }, { 0, 1 }, { 1, 0 } })
    ->Args({ 65536, 1, 0 });
BENCHMARK(DictionaryLookupMiss)->ArgNames({ "keys", "indexed" })->ArgsProduct({ { 8, 64, 1024 }, { 0, 1 } });
BENCHMARK(StdMapLookup<std::unordered_map<std::string, int64_t>>)->Name("UnorderedMapLookup")->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(StdMapLookup<std::map<std::string, int64_t>>)->Name("MapLookup")->Arg(8)->Arg(64)->Arg(1024);
// Six combinations plus one large indexed run of 65536 keys.
BENCHMARK(DictionarySetObjectForKey)->ArgNames({ "keys", "indexed" })->ArgsProduct({ { 8, 64, 1024 }, { 0, 1 } })->Args({ 65536, 1 });
BENCHMARK(HashTableInsert)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(UnorderedSetInsert)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(HashTableLookup)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(UnorderedSetLookup)->Arg(64)->Arg(1024)->Arg(65536);
