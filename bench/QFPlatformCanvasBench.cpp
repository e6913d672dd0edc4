// Drawing on a 1200 × 800 surface, the size of a large editor window: note-sized strokes, a full
// opaque repaint and a full blit of an opaque image.
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformSurface.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kWidth = 1200;
constexpr int32_t kHeight = 800;

// The classic linear congruential rule: the same figures on every run.
struct Positions {
    // The seed is fixed, so a fresh Positions always yields the same sequence.
    uint32_t state = 1;
    double next(double range)
    {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 30 give a value from 0 to 32767. Dividing by 32768 maps it into [0, 1) before
        // scaling, so next(100) falls in [0, 100).
        return double((state >> 16) & 0x7FFF) / 32768.0 * range;
    }
};

void BM_Strokes45Pixels(benchmark::State& state)
{
    QFPlatformSurface surface = QFPlatformSurface::create(kWidth, kHeight, QFPlatformPixelFormat::argb32);
    // Argument 1 draws with antialiasing and 0 without.
    const bool smooth = state.range(0) != 0;
    for (auto _ : state) {
        QFPlatformCanvas canvas(surface);
        canvas.setAntialias(smooth);
        canvas.setColor(0xFF203040);
        // A new generator every round repeats the same 1,000 lines each iteration.
        Positions positions;
        for (int i = 0; i < 1000; i++) {
            // x stays below kWidth - 45, so each 45-pixel stroke ends inside the surface. The
            // end's y differs from the start by between -4 and 4.
            const double x = positions.next(kWidth - 45);
            const double y = positions.next(kHeight);
            canvas.drawLine(x, y, x + 45, y + positions.next(8) - 4);
        }
    }
    // Observing the pixels after the loop keeps the drawing from being treated as unused.
    benchmark::DoNotOptimize(surface.getPixelBytes());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Strokes45Pixels)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FullOpaqueRepaint(benchmark::State& state)
{
    QFPlatformSurface surface = QFPlatformSurface::create(kWidth, kHeight, QFPlatformPixelFormat::rgb24);
    for (auto _ : state) {
        QFPlatformCanvas canvas(surface);
        canvas.setColor(0xFFD4D0C8);
        canvas.fillRect(0, 0, kWidth, kHeight);
    }
    benchmark::DoNotOptimize(surface.getPixelBytes());
}
BENCHMARK(BM_FullOpaqueRepaint)->Unit(benchmark::kMicrosecond);

void BM_FullOpaqueBlit(benchmark::State& state)
{
    QFPlatformSurface image = QFPlatformSurface::create(kWidth, kHeight, QFPlatformPixelFormat::rgb24);
    // The image is rgb24 and the target argb32, so the blit crosses pixel formats. The image is
    // never drawn into; it holds whatever create leaves in it.
    QFPlatformSurface surface = QFPlatformSurface::create(kWidth, kHeight, QFPlatformPixelFormat::argb32);
    for (auto _ : state) {
        QFPlatformCanvas canvas(surface);
        canvas.drawSurface(image, 0, 0, kWidth, kHeight, { 0, 0, kWidth, kHeight }, 1);
    }
    benchmark::DoNotOptimize(surface.getPixelBytes());
}
BENCHMARK(BM_FullOpaqueBlit)->Unit(benchmark::kMicrosecond);

} // namespace
