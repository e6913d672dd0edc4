// The end-of-event step with nothing pending: no observers' work, no queued notifications, no
// window to paint and nothing in the pool. It runs after every input event and timer firing,
// and once per idle pump of the host's editor idle, so its fixed cost is paid many times a
// second.

#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"
#include "QFUserInterface/Events/QFEvent.h"

#include <benchmark/benchmark.h>

namespace {

// An application that names itself, so the base logs nothing on its behalf.
class BenchApplication : public QFApplication {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFEventLoopBenchApplication", "QFApplication", &QFMakeBare<BenchApplication> };
        static QFClassSlot slot;
        return slot.describe<QFApplication>(kRecord, this);
    }
    QFDictionary* getInfoDictionary() override { return info; }
    QFDictionary* info = QFNew<QFDictionary>();
};

// The main loop's thread with an application, as the editor has them.
struct EditorThread {
    EditorThread()
    {
        QFThread::getCurrentThread()->setMainThread(true);
        QFApplicationSetUpRunLoop();
        application = QFNew<BenchApplication>();
    }
    ~EditorThread() { QFRelease(application); }
    BenchApplication* application;
};

} // namespace

// The whole step after a key event: every activity, the idle tasks and a drain of an empty pool.
static void StepAfterAKeyEvent(benchmark::State& state)
{
    EditorThread editor;
    QFAutoreleasePoolScope pool;
    QFEvent* event = QFRetain(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("a"), 0, 'A'));
    for (auto _ : state)
        QFEventLoopDidProcessEvent(event);
    QFRelease(event);
}
BENCHMARK(StepAfterAKeyEvent);

// One idle pump of the main loop with a post waiting: the post, then the step without an event.
static void IdlePumpWithTheStep(benchmark::State& state)
{
    EditorThread editor;
    QFAutoreleasePoolScope pool;
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    for (auto _ : state) {
        loop.post({});
        benchmark::DoNotOptimize(QFApplicationRunOnce(0.0));
    }
}
BENCHMARK(IdlePumpWithTheStep);
