// Reading by key against calling the getter: through an accessor and through an instance
// variable, on the first read of a key in a class (the search) and on later reads (the binding);
// and collecting the distinct values of a key over a list, as a to-many key path does.

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <benchmark/benchmark.h>

namespace {

// A track with a title getter and a volume that only its instance variable serves. A first read
// needs a class description that has not served the key yet, so the benchmark can give each
// track a fresh copy of the registered one.
class QFBenchTrack : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        if (_description)
            return _description;
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFBenchTrack, _title, '@'),
            QF_ATTRIBUTE(QFBenchTrack, _volume, 'i'),
        };
        static constexpr QFClassRecord kRecord { "QFBenchTrack", "QFObject", &QFMakeBare<QFBenchTrack>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    void releaseObjects() override
    {
        QFRelease(_title);
        QFRelease(_description);
        QFObject::releaseObjects();
    }

    QFString* getTitle() { return _title; }

    /** Gives the track an unregistered copy of its class's description, with no bindings yet. */
    void useFreshDescription()
    {
        QFClassDescription* registered = QFBenchTrack::getRegisteredDescription();
        QFClassDescription* fresh = QFClassDescription::createWithClassDescription(registered);
        for (const char* key : { "title", "volume" })
            fresh->addInstanceVariable(*registered->getInstanceVariableForKey(QFString::createWithCString(key)));
        QFAssign(_description, fresh);
    }

    static QFClassDescription* getRegisteredDescription()
    {
        static QFBenchTrack* prototype = QFNew<QFBenchTrack>();
        return prototype->getClassDescription();
    }

    QFString* _title = nullptr;
    int32_t _volume = 7;
    QFClassDescription* _description = nullptr;
};

constexpr QFMethodRow<QFBenchTrack> kMethods[] {
    QF_METHOD(QFBenchTrack, getTitle),
};

intptr_t QFBenchTrack::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFBenchTrack>* row = QFFindMethod<QFBenchTrack>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}

QFBenchTrack* newTrack()
{
    QFBenchTrack* track = QFNew<QFBenchTrack>();
    track->_title = QFString::createWithCFormat("Intro");
    return track;
}

// Drains now and then, so boxed values do not pile up.
class PeriodicDrain {
public:
    void tick()
    {
        if (++_count % 1024 == 0)
            _scope.getPool()->drain();
    }

private:
    QFAutoreleasePoolScope _scope;
    int64_t _count = 0;
};

} // namespace

static void DirectGetterCall(benchmark::State& state)
{
    QFBenchTrack* track = newTrack();
    for (auto _ : state)
        benchmark::DoNotOptimize(track->getTitle());
    track->release();
}
BENCHMARK(DirectGetterCall);

static void DirectMemberBoxed(benchmark::State& state)
{
    QFBenchTrack* track = newTrack();
    PeriodicDrain drain;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QFNumber::createWithInt(track->_volume));
        drain.tick();
    }
    track->release();
}
BENCHMARK(DirectMemberBoxed);

template <const char* Key>
static void FirstRead(benchmark::State& state)
{
    QFBenchTrack* track = newTrack();
    QFString* key = QFString::createWithCFormat("%s", Key);
    PeriodicDrain drain;
    for (auto _ : state) {
        state.PauseTiming();
        track->useFreshDescription();
        state.ResumeTiming();
        benchmark::DoNotOptimize(track->getValueForKey(key));
        drain.tick();
    }
    key->release();
    track->release();
}

template <const char* Key>
static void CachedRead(benchmark::State& state)
{
    QFBenchTrack* track = newTrack();
    QFString* key = QFString::createWithCFormat("%s", Key);
    PeriodicDrain drain;
    track->getValueForKey(key);
    for (auto _ : state) {
        benchmark::DoNotOptimize(track->getValueForKey(key));
        drain.tick();
    }
    key->release();
    track->release();
}

static constexpr char kTitle[] = "title";
static constexpr char kVolume[] = "volume";
BENCHMARK(FirstRead<kTitle>)->Name("GetValueForKeyThroughAccessorFirst");
BENCHMARK(CachedRead<kTitle>)->Name("GetValueForKeyThroughAccessorCached");
BENCHMARK(FirstRead<kVolume>)->Name("GetValueForKeyThroughInstanceVariableFirst");
BENCHMARK(CachedRead<kVolume>)->Name("GetValueForKeyThroughInstanceVariableCached");

// Every title differs, so each value collected must be told apart from all collected before.
static void DistinctValuesOfAList(benchmark::State& state)
{
    QFList* tracks = QFNew<QFList>();
    for (int64_t i = 0; i < state.range(0); i++) {
        QFBenchTrack* track = QFNew<QFBenchTrack>();
        track->_title = QFString::createWithCFormat("Title %lld", static_cast<long long>(i));
        tracks->addObject(track);
        track->release();
    }
    QFString* key = QFString::createWithCFormat("title");
    auto* reader = static_cast<QFBenchTrack*>(tracks->getObjectAtIndex(0));
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        benchmark::DoNotOptimize(reader->getValuesForKeyFromList(key, tracks));
    }
    state.SetComplexityN(state.range(0));
    key->release();
    tracks->release();
}
BENCHMARK(DistinctValuesOfAList)->RangeMultiplier(4)->Range(1250, 20000)->Unit(benchmark::kMillisecond)->Complexity();
