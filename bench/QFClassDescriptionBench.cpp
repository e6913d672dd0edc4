// The class registry and the cached look-ups of a description: creation by name, relationships
// by key, key paths and kind-of tests. The registry's name look-up runs against the standard
// hash map keyed by std::string that the registry used before it moved onto QFDictionary.

#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Gives the i-th class name, so i = 5 gives QFBenchClass5. Registration and probes both come from
// here, which makes each probe equal to a registered name.
std::string classname(int64_t i)
{
    return "QFBenchClass" + std::to_string(i);
}

// Registers `count` classes once per process and keeps equal, distinct name objects to look
// them up with, as unarchivers do with the names they read.
struct Registered {
    explicit Registered(int64_t count)
    {
        // Each class is registered under a retained string that is released at once. The probe is
        // a second string made from the same text, so look-ups go by equality and not by the very
        // object registered.
        for (int64_t i = 0; i < count; i++) {
            QFString* name = QFRetain(QFString::createWithCString(classname(i).c_str()));
            QFClassDescription::registerClass(name, &QFMakeBare<QFObject>);
            name->release();
            probes.push_back(QFRetain(QFString::createWithCString(classname(i).c_str())));
        }
    }
    // Retained and kept for the process's life with the set.
    std::vector<QFString*> probes;
};

Registered& registered(int64_t count)
{
    // One set per count, made on first use and reused by every benchmark and repetition that asks
    // for that count, so its registration runs once per count per process.
    static std::unordered_map<int64_t, Registered*> sets;
    Registered*& set = sets[count];
    if (!set)
        set = new Registered(count);
    return *set;
}

// arrangement.melody (to-one) → melody.notes (to-many) → note.pitch (attribute), melody based
// on a two-level chain so kind-of tests walk three descriptions.
struct Model {
    Model()
    {
        // Melody names Base as its superclass and Base names Root. Arrangement and Note are
        // registered without one.
        QFClassDescription::registerClass(QFSTR("QFBenchRoot"), &QFMakeBare<QFObject>);
        QFClassDescription::registerClassDescription(QFSTR("QFBenchBase"), &QFMakeBare<QFObject>, QFSTR("QFBenchRoot"));
        melody = QFClassDescription::registerClassDescription(QFSTR("QFBenchMelody"), &QFMakeBare<QFObject>, QFSTR("QFBenchBase"));
        arrangement = QFClassDescription::registerClass(QFSTR("QFBenchArrangement"), &QFMakeBare<QFObject>);
        QFClassDescription* note = QFClassDescription::registerClass(QFSTR("QFBenchNote"), &QFMakeBare<QFObject>);
        // Sixteen filler attributes, value0 to value15, are added before pitch, so pitch is the
        // seventeenth of seventeen.
        for (int32_t i = 0; i < 16; i++) {
            QFString* key = QFString::createWithFormat("value%d", i);
            note->addAttribute(QFAttribute::createWithKeyAndType(key, QFAttributeType::getTypeForCTypeCharacter('i')));
        }
        note->addAttribute(QFAttribute::createWithKeyAndType(QFSTR("pitch"), QFAttributeType::getTypeForCTypeCharacter('i')));
        // Relationships name their destination class by name, so Arrangement's melody leads to
        // QFBenchMelody and Melody's notes leads to QFBenchNote.
        melody->addRelationship(QFRelationship::createToManyWithKey(QFSTR("notes"), QFSTR("QFBenchNote")));
        arrangement->addRelationship(QFRelationship::createToOneWithKey(QFSTR("melody"), QFSTR("QFBenchMelody")));
    }
    QFClassDescription* melody;
    QFClassDescription* arrangement;
};

Model& model()
{
    // Built on the first call and kept for the process; every model benchmark shares it.
    static Model* instance = new Model;
    return *instance;
}

} // namespace

static void RegistryLookUpByEqualName(benchmark::State& state)
{
    Registered& set = registered(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QFClassDescription::getClassDescriptionWithName(set.probes[i]));
        // Steps through the probes in order and wraps to zero, so 256 iterations with Arg 256 look
        // up each name once.
        i = (i + 1) % set.probes.size();
    }
}
BENCHMARK(RegistryLookUpByEqualName)->Arg(256)->Arg(2048);

static void StdUnorderedMapLookUpByName(benchmark::State& state)
{
    Registered& set = registered(state.range(0));
    // The same names as keys of a standard map, so both benchmarks search the same strings. The
    // values are null because only finding the entry is timed, getCString included.
    std::unordered_map<std::string, QFClassDescription*> map;
    for (QFString* probe : set.probes)
        map[probe->getCString()] = nullptr;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(set.probes[i]->getCString()));
        i = (i + 1) % set.probes.size();
    }
}
BENCHMARK(StdUnorderedMapLookUpByName)->Arg(256)->Arg(2048);

static void CreateNewObjectByName(benchmark::State& state)
{
    Registered& set = registered(256);
    for (auto _ : state) {
        // Probe 7 is QFBenchClass7, which has the bare QFObject factory. Each object is
        // initialised and released within its iteration.
        QFObject* object = QFClassDescription::getClassDescriptionWithName(set.probes[7])->createNewObject();
        object->init();
        object->release();
    }
}
BENCHMARK(CreateNewObjectByName);

static void RelationshipForKeyCached(benchmark::State& state)
{
    QFClassDescription* melody = model().melody;
    QFString* key = QFString::createWithCString("notes");
    for (auto _ : state)
        benchmark::DoNotOptimize(melody->getRelationshipForKey(key));
}
BENCHMARK(RelationshipForKeyCached);

static void AttributeForKeyAmongSeventeen(benchmark::State& state)
{
    // Called for its side effect: it registers QFBenchNote before the look-up by name below.
    model();
    QFClassDescription* note = QFClassDescription::getClassDescriptionWithName(QFSTR("QFBenchNote"));
    QFString* key = QFString::createWithCString("pitch");
    for (auto _ : state)
        benchmark::DoNotOptimize(note->getAttributeForKey(key));
}
BENCHMARK(AttributeForKeyAmongSeventeen);

static void KeyPathPropertiesCached(benchmark::State& state)
{
    QFClassDescription* arrangement = model().arrangement;
    QFString* path = QFString::createWithCString("melody.notes.pitch");
    for (auto _ : state)
        benchmark::DoNotOptimize(arrangement->isAttributeKeyPath(path));
}
BENCHMARK(KeyPathPropertiesCached);

static void DisplayNameForKeyPath(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFClassDescription* arrangement = model().arrangement;
    QFString* path = QFString::createWithCString("melody.notes.noteVelocity");
    for (auto _ : state) {
        benchmark::DoNotOptimize(arrangement->getDisplayNameForKeyPath(path));
        // Draining each iteration keeps anything autoreleased during the call from building up
        // over the run.
        scope.getPool()->drain();
    }
}
BENCHMARK(DisplayNameForKeyPath);

static void SubclassTestThreeLevels(benchmark::State& state)
{
    QFClassDescription* melody = model().melody;
    // Asks Melody about Root, two superclass steps up.
    QFString* name = QFString::createWithCString("QFBenchRoot");
    for (auto _ : state)
        benchmark::DoNotOptimize(melody->isSubclassOfClassWithName(name));
}
BENCHMARK(SubclassTestThreeLevels);
