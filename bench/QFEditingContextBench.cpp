// Marking many objects changed in one pass of the event loop: each object is kept once.

#include "QFFoundation/Model/QFEditingContext.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Objects shared by all benchmarks, made once.
std::vector<QFObject*>& objects(int64_t count)
{
    static std::vector<QFObject*> pool;
    while (static_cast<int64_t>(pool.size()) < count)
        pool.push_back(QFNew<QFObject>());
    return pool;
}

} // namespace

// Each object marked twice, as a pass that changes two values of every object does.
static void MarkObjectsChanged(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::vector<QFObject*>& changed = objects(count);
    QFEditingContext* context = QFNew<QFEditingContext>();
    for (auto _ : state) {
        for (int32_t round = 0; round < 2; round++) {
            for (int64_t i = 0; i < count; i++)
                context->markObjectChanged(changed[static_cast<size_t>(i)]);
        }
        context->discardChanges();
    }
    state.SetItemsProcessed(state.iterations() * count * 2);
    context->removeRunLoopObserver();
    context->release();
}
BENCHMARK(MarkObjectsChanged)->Arg(16)->Arg(1024)->Arg(16384);
