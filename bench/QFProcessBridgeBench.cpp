// The process bridge carries one request and one answer per audio block: what a round trip
// costs between two threads (the serving side as another process would run it), for a small
// and for the largest message, and what the liveness check alone costs a sending block.

#include "QFFoundation/IPC/QFProcessBridge.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

uint32_t benchmarkId()
{
    static std::atomic<uint32_t> count { 0 };
    return static_cast<uint32_t>(::getpid()) << 8 | ++count;
}

// Answers every request with the request itself, until stopped.
class Echo {
public:
    explicit Echo(uint32_t id) : _bridge(true, id), _thread([this] { serve(); }) { }
    ~Echo()
    {
        _stop = true;
        _thread.join();
    }

private:
    void serve()
    {
        std::vector<char> buffer(QFProcessBridge::kLargestMessage);
        while (!_stop) {
            int32_t length = _bridge.receiveMessage(buffer.data(), 10);
            if (length > 0)
                _bridge.sendMessage(buffer.data(), length);
        }
    }

    QFProcessBridge _bridge;
    std::atomic<bool> _stop { false };
    std::thread _thread;
};

} // namespace

static void ProcessBridgeRoundTrip(benchmark::State& state)
{
    uint32_t id = benchmarkId();
    Echo echo(id);
    QFProcessBridge requester(false, id);
    auto length = static_cast<int32_t>(state.range(0));
    std::vector<char> request(static_cast<size_t>(length), 'r');
    std::vector<char> answer(QFProcessBridge::kLargestMessage);
    for (auto _ : state) {
        if (requester.sendMessage(request.data(), length) != length
            || requester.receiveMessage(answer.data(), 1000) != length) {
            state.SkipWithError("the round trip failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * length * 2);
}
BENCHMARK(ProcessBridgeRoundTrip)->Arg(64)->Arg(QFProcessBridge::kLargestMessage)->UseRealTime();

static void ProcessBridgeLivenessCheck(benchmark::State& state)
{
    uint32_t id = benchmarkId();
    QFProcessBridge server(true, id);
    for (auto _ : state)
        benchmark::DoNotOptimize(QFProcessBridge::isPeerRunning(id));
}
BENCHMARK(ProcessBridgeLivenessCheck);
