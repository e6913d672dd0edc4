// Drawing through the graphics context on a 1200 × 800 surface, the size of a large editor
// window, against the Platform canvas called directly: the cost of the state layer and its back
// end. Also save/restore pairs, an 800-line gradient and colours set again (the brush cache).
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFColorGradient.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Native/QFGraphicsTarget.h"

#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int32_t kWidth = 1200;
constexpr int32_t kHeight = 800;
constexpr int32_t kShapes = 1000;

// The classic linear congruential rule: the same figures on every run.
struct Positions {
    uint32_t state = 1;
    float next(float range)
    {
        state = state * 1103515245u + 12345u;
        return float((state >> 16) & 0x7FFF) / 32768.0f * range;
    }
};

// Note-sized shapes: 40 × 10 rectangles and 45-pixel lines.
struct Shape {
    float x, y, width, height;
};

std::vector<Shape> shapes()
{
    Positions positions;
    std::vector<Shape> result;
    for (int32_t i = 0; i < kShapes; i++)
        result.push_back({ positions.next(kWidth - 45), positions.next(kHeight - 10), 40, 10 });
    return result;
}

enum Kind { fills, outlines, lines };

/** A surface and a context on it, locked for the benchmark's life. */
struct ContextOnSurface {
    ContextOnSurface()
        : surface(QFPlatformSurface::create(kWidth, kHeight, QFPlatformPixelFormat::argb32))
    {
        auto target = std::make_unique<QFGraphicsTarget>();
        target->image = &surface;
        gc = QFRetain(QFGraphicsContext::createWithTarget(std::move(target)));
        gc->lockFocus();
    }
    ~ContextOnSurface()
    {
        gc->unlockFocus();
        gc->release();
    }
    QFPlatformSurface surface;
    QFGraphicsContext* gc;
};

void BM_ShapesThroughTheContext(benchmark::State& state)
{
    const std::vector<Shape> figures = shapes();
    ContextOnSurface drawing;
    QFGraphicsContext* gc = drawing.gc;
    gc->setAntialiasing(state.range(1) != 0);
    gc->setColor(QFColor::createWithRedGreenBlue(0.2f, 0.3f, 0.4f));
    for (auto _ : state) {
        for (const Shape& s : figures) {
            switch (state.range(0)) {
            case fills: gc->fillRect(s.x, s.y, s.width, s.height); break;
            case outlines: gc->strokeRect(s.x, s.y, s.width, s.height); break;
            default: gc->drawLine(s.x, s.y, s.x + 45, s.y + s.height - 5); break;
            }
        }
    }
    benchmark::DoNotOptimize(drawing.surface.getPixelBytes());
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_ShapesThroughTheContext)->ArgsProduct({ { fills, outlines, lines }, { 1, 0 } })->Unit(benchmark::kMicrosecond);

void BM_ShapesOnTheCanvas(benchmark::State& state)
{
    const std::vector<Shape> figures = shapes();
    QFPlatformSurface surface = QFPlatformSurface::create(kWidth, kHeight, QFPlatformPixelFormat::argb32);
    QFPlatformCanvas canvas(surface);
    canvas.setAntialias(state.range(1) != 0);
    canvas.setColor(0xFF334C66);
    for (auto _ : state) {
        for (const Shape& s : figures) {
            switch (state.range(0)) {
            case fills: canvas.fillRect(s.x, s.y, s.width, s.height); break;
            case outlines: canvas.strokeRect(s.x, s.y, s.width - 1, s.height - 1); break;
            default: canvas.drawLine(s.x, s.y, s.x + 45, s.y + s.height - 5); break;
            }
        }
    }
    benchmark::DoNotOptimize(surface.getPixelBytes());
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_ShapesOnTheCanvas)->ArgsProduct({ { fills, outlines, lines }, { 1, 0 } })->Unit(benchmark::kMicrosecond);

// What a view's lock of focus does: save, translate to its origin, clip to its bounds, set its
// colour, then restore. Arg 1 changes nothing between the save and the restore.
void BM_SaveRestorePairs(benchmark::State& state)
{
    ContextOnSurface drawing;
    QFGraphicsContext* gc = drawing.gc;
    QFColor* color = QFColor::newWithRedGreenBlue(0.5f, 0.5f, 0.5f);
    const bool unchanged = state.range(0) != 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kShapes; i++) {
            gc->saveGraphicsState();
            if (!unchanged) {
                gc->translateBy(float(i % 40) * 30, float(i / 40) * 30);
                gc->clipToRect({ 0, 0, 30, 30 });
                gc->setColor(color);
            }
            gc->restoreGraphicsState();
        }
    }
    color->release();
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_SaveRestorePairs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A gradient of 800 lines (two and three colours) over the whole surface, and the same seen
// through a 100-pixel band: only the lines that meet the clip are drawn.
void BM_Gradient800Lines(benchmark::State& state)
{
    ContextOnSurface drawing;
    QFGraphicsContext* gc = drawing.gc;
    QFColorGradient* gradient = QFNew<QFColorGradient>();
    gradient->addColorsAndPositions(QFColor::createWithRedGreenBlue(0.9f, 0.9f, 1), 0.0, QFColor::createWithRedGreenBlue(0.3f, 0.3f, 0.5f), 0.5);
    if (state.range(0) == 3)
        gradient->addColorsAndPositions(QFColor::createWithRedGreenBlue(0.1f, 0.1f, 0.1f), 1.0);
    if (state.range(1) != 0)
        gc->clipToRect({ 0, 350, kWidth, 100 });
    for (auto _ : state) {
        gc->setColor(gradient);
        gc->fillRect(0, 0, kWidth, kHeight);
    }
    gradient->release();
    benchmark::DoNotOptimize(drawing.surface.getPixelBytes());
}
BENCHMARK(BM_Gradient800Lines)->ArgsProduct({ { 2, 3 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);

// 1000 small fills alternating between two colour objects: of equal value (Arg 1: the brush
// stays) or of different values (Arg 0: each set drops it). The colours are new objects each
// time, as QFColor::setInCurrentContext makes them.
void BM_AlternatingColours(benchmark::State& state)
{
    ContextOnSurface drawing;
    QFGraphicsContext* gc = drawing.gc;
    const bool equal = state.range(0) != 0;
    for (auto _ : state) {
        QFAutoreleasePoolScope pool;
        for (int32_t i = 0; i < kShapes; i++) {
            const float blue = equal || i % 2 == 0 ? 0.25f : 0.75f;
            gc->setColor(QFColor::createWithRedGreenBlue(0.5f, 0.5f, blue));
            gc->fillRect(float(i % 100) * 12, float(i / 100) * 12, 10, 10);
        }
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_AlternatingColours)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
