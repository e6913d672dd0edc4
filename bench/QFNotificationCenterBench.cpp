// Delivering one notification to a centre with many registrations: the walk from the newest
// registration to the oldest, which finds its place again after every observer call.

#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <benchmark/benchmark.h>

namespace {

class CountingObserver : public QFObject {
public:
    void handleNotification(QFNotification*) override { calls++; }
    int64_t calls = 0;
};

} // namespace

// Every registration matches: one observer call per registration.
static void DeliverToEveryRegistration(benchmark::State& state)
{
    const int64_t count = state.range(0);
    QFNotificationCenter* center = QFNew<QFNotificationCenter>();
    CountingObserver* observer = QFNew<CountingObserver>();
    QFObject* sender = QFNew<QFObject>();
    QFString* name = QFSTR("BenchNotification");
    for (int64_t i = 0; i < count; i++)
        center->addObserver(observer, name, nullptr);
    for (auto _ : state)
        center->postNotificationWithStyle(name, sender, nullptr, QFPostNow);
    benchmark::DoNotOptimize(observer->calls);
    state.SetItemsProcessed(state.iterations() * count);
    center->removeObserver(observer, nullptr, nullptr);
    center->release();
    observer->release();
    sender->release();
}
BENCHMARK(DeliverToEveryRegistration)->Arg(16)->Arg(1024)->Arg(16384);

// Registrations for other names: the walk compares names and calls nobody.
static void DeliverPastOtherNames(benchmark::State& state)
{
    const int64_t count = state.range(0);
    QFNotificationCenter* center = QFNew<QFNotificationCenter>();
    CountingObserver* observer = QFNew<CountingObserver>();
    QFObject* sender = QFNew<QFObject>();
    for (int64_t i = 0; i < count; i++)
        center->addObserver(observer, QFSTR("OtherNotification"), nullptr);
    for (auto _ : state)
        center->postNotificationWithStyle(QFSTR("BenchNotification"), sender, nullptr, QFPostNow);
    state.SetItemsProcessed(state.iterations() * count);
    center->removeObserver(observer, nullptr, nullptr);
    center->release();
    observer->release();
    sender->release();
}
BENCHMARK(DeliverPastOtherNames)->Arg(16)->Arg(1024)->Arg(16384);
