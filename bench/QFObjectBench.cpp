// The object spine's hot paths against their nearest standard-library counterparts.

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

// Each round takes one reference and gives it back, so the count ends where it started and the
// object is never freed inside the loop. The release after the loop gives up the reference this
// benchmark holds from QFNew.
static void RetainRelease(benchmark::State& state)
{
    QFObject* object = QFNew<QFObject>();
    for (auto _ : state) {
        object->retain();
        object->release();
        // Keeping the pointer observed stops the compiler from folding the retain and release pair
        // away.
        benchmark::DoNotOptimize(object);
    }
    object->release();
}
BENCHMARK(RetainRelease);

// A chain whose links each hold the next: releasing its head frees every link, nesting as deep
// as the chain is long until releases start to wait in the thread's queue.
class QFBenchLink : public QFObject {
public:
    void releaseObjects() override
    {
        // The link gives up the next link before its own base cleanup runs. Releasing the head
        // therefore reaches every link in turn.
        QFRelease(next);
        QFObject::releaseObjects();
    }
    QFBenchLink* next = nullptr;
};

// Building the chain is left out of the timing, so only the release of the head is measured. The
// chain is rebuilt every round because that release frees it. Items are counted per link: 100
// rounds at length 1024 report 102,400.
static void ReleaseChain(benchmark::State& state)
{
    const int64_t length = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        QFBenchLink* head = nullptr;
        for (int64_t i = 0; i < length; i++) {
            auto* link = QFNew<QFBenchLink>();
            // No extra retain is taken. The reference QFNew gave for the older link passes to the
            // new one, which gives it up in releaseObjects.
            link->next = head;
            head = link;
        }
        state.ResumeTiming();
        head->release();
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(ReleaseChain)->Arg(16)->Arg(1024)->Arg(16384);

static void SharedPtrCopy(benchmark::State& state)
{
    // This is the standard counterpart: each copy raises the shared count, and the copy's
    // destruction at the end of the round lowers it again.
    auto object = std::make_shared<int>(0);
    for (auto _ : state) {
        std::shared_ptr<int> copy = object;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(SharedPtrCopy);

// Every retain is paired with an autorelease, so draining gives back exactly batch references and
// the object outlives the loop. With batch 64, each round queues 64 entries and then empties them.
static void AutoreleaseAndDrain(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    QFObject* object = QFNew<QFObject>();
    const int64_t batch = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; i++)
            object->retain()->autorelease();
        scope.getPool()->drain();
    }
    object->release();
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(AutoreleaseAndDrain)->Arg(1)->Arg(64)->Arg(1024);

static void GuardedRaise(benchmark::State& state)
{
    QFAutoreleasePoolScope scope;
    // The name is made once, outside the loop, so the rounds time raising and catching rather than
    // building the string.
    QFString* name = QFSTR("QFBenchException");
    for (auto _ : state) {
        bool caught = false;
        QFGuard([&] { QFExceptionRaiseWithName(name); }, [&](QFException*) { caught = true; });
        benchmark::DoNotOptimize(caught);
        // The pool is drained every round, so anything autoreleased while raising doesn't pile up
        // across iterations.
        scope.getPool()->drain();
    }
}
BENCHMARK(GuardedRaise);

static void TryCatchThrow(benchmark::State& state)
{
    for (auto _ : state) {
        bool caught = false;
        try {
            // The standard counterpart builds a new runtime_error with its message on every throw.
            throw std::runtime_error("QFBenchException");
        } catch (const std::runtime_error&) {
            caught = true;
        }
        benchmark::DoNotOptimize(caught);
    }
}
BENCHMARK(TryCatchThrow);

static void GuardedBlockWithoutRaise(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        // This measures QFGuard when the block returns normally and the handler never runs.
        // Incrementing inside DoNotOptimize keeps the block's body from being dropped.
        QFGuard([&] { benchmark::DoNotOptimize(++value); }, [](QFException*) {});
    }
}
BENCHMARK(GuardedBlockWithoutRaise);
