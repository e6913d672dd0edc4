// The bezier segment's hot paths: the time tables evaluate thousands of points per wave
// segment, and the note editors move points with the monotonicity check on every drag step.

#include "Common/Model/Time/WBBezierCurve.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

WBBezierSegment* makeSegment()
{
    auto* segment = QFNew<WBBezierSegment>();
    segment->setPoints(0.0, 0.0, 0.1, 0.3, 0.6, 0.8, 1.0, 1.0);
    return segment;
}

// A curve of three segments whose middle one the moves edit; the curve holds them.
WBBezierCurve* makeCurve()
{
    auto* curve = QFNew<WBBezierCurve>();
    for (int32_t i = 0; i < 3; i++) {
        WBBezierSegment* segment = makeSegment();
        const double a = i;
        segment->setPoints(a, a, a + 0.1, a + 0.3, a + 0.6, a + 0.8, a + 1.0, a + 1.0);
        segment->appendToCurve(curve);
        segment->release();
    }
    return curve;
}

} // namespace

static void SegmentPointAt(benchmark::State& state)
{
    WBBezierSegment* segment = makeSegment();
    double t = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(segment->getPointAt(t));
        t += 0.000977;
        if (t > 1.0)
            t -= 1.0;
    }
    state.SetItemsProcessed(state.iterations());
    segment->release();
}
BENCHMARK(SegmentPointAt);

static void SegmentYForX(benchmark::State& state)
{
    WBBezierSegment* segment = makeSegment();
    double x = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(segment->getYForX(x, 0.00001));
        x += 0.000977;
        if (x > 1.0)
            x -= 1.0;
    }
    state.SetItemsProcessed(state.iterations());
    segment->release();
}
BENCHMARK(SegmentYForX);

// A drag of the middle segment's start: each move is checked on the segment and both
// neighbours and accepted.
static void SegmentMovePointByChecked(benchmark::State& state)
{
    WBBezierCurve* curve = makeCurve();
    auto* middle = static_cast<WBBezierSegment*>(curve->getBezierSegments()->getObjectAtIndex(1));
    const int32_t point = static_cast<int32_t>(state.range(0));
    double step = 0.001;
    int64_t accepted = 0;
    for (auto _ : state) {
        accepted += middle->movePointBy(step, 0.0, point) ? 1 : 0;
        step = -step;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["accepted"] = static_cast<double>(accepted) / static_cast<double>(state.iterations());
    curve->removeAllSegments();
    curve->release();
}
BENCHMARK(SegmentMovePointByChecked)->Arg(0)->Arg(1)->Arg(3);

// A move the check refuses: the points are moved and set back.
static void SegmentMovePointByRefused(benchmark::State& state)
{
    WBBezierCurve* curve = makeCurve();
    auto* middle = static_cast<WBBezierSegment*>(curve->getBezierSegments()->getObjectAtIndex(1));
    int64_t accepted = 0;
    for (auto _ : state)
        accepted += middle->movePointBy(5.0, 0.0, 0) ? 1 : 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["accepted"] = static_cast<double>(accepted) / static_cast<double>(state.iterations());
    curve->removeAllSegments();
    curve->release();
}
BENCHMARK(SegmentMovePointByRefused);
