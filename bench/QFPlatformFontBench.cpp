// Text over the shipped faces: starting the font system, drawing runs and measuring the
// character pairs that paragraph layout asks for.
#include "Platform/Graphics/QFPlatformCanvas.h"
#include "Platform/Graphics/QFPlatformSurface.h"
#include "Platform/Text/QFPlatformFont.h"
#include "Platform/Text/QFPlatformFontSystem.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

// The faces the build copied beside the plug-in, in the build folder above this program.
std::string fontFolder()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "vst" / "Fonts").string();
}

QFPlatformFontSystem& fontSystem()
{
    // The system is created once and released from its unique_ptr, so it lives until the program
    // exits. The error text is not used.
    static QFPlatformFontSystem* system = [] {
        std::string error;
        return QFPlatformFontSystem::create(fontFolder(), error).release();
    }();
    return *system;
}

constexpr const char* kRun = "Velocity 100, C#4 2.0";

// Each round pays for the whole start: creating the system, creating a font and measuring one run.
// Both are destroyed at the end of the round. The count is fixed at ten iterations.
void BM_FontSystemStart(benchmark::State& state)
{
    for (auto _ : state) {
        std::string error;
        auto system = QFPlatformFontSystem::create(fontFolder(), error);
        auto font = system->createFont("Arial", 12, false, false);
        benchmark::DoNotOptimize(font->measureString(kRun).width);
    }
}
BENCHMARK(BM_FontSystemStart)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TextRuns(benchmark::State& state)
{
    auto font = fontSystem().createFont("Arial", 12, false, false);
    // The argument is cast straight to QFPlatformTextRendering, so one run uses value 2 and the
    // other value 1.
    const auto rendering = QFPlatformTextRendering(state.range(0));
    QFPlatformSurface surface = QFPlatformSurface::create(1200, 800, QFPlatformPixelFormat::argb32);
    for (auto _ : state) {
        QFPlatformCanvas canvas(surface);
        for (int i = 0; i < 1000; i++)
            font->drawString(canvas, kRun, (i % 8) * 150, 12 + (i / 8 % 60) * 13, 0xFF000000, rendering);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TextRuns)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

// The pairs of a sentence, as paragraph layout asks for them again and again.
void BM_PairWidths(benchmark::State& state)
{
    auto font = fontSystem().createFont("Arial", 12, false, false);
    const std::string text = "The quick brown fox jumps over the lazy dog. 0123456789";
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < 10000; i++) {
            // Taking the index modulo size - 1 keeps at + 1 inside the text, so the pairs cycle
            // through the sentence.
            const size_t at = size_t(i) % (text.size() - 1);
            sum += font->measureCharacter(char32_t(text[at]), char32_t(text[at + 1])).width;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PairWidths)->Unit(benchmark::kMillisecond);

// 10,000 pairs never asked for before: each one laid out.
void BM_PairWidthsFirstTime(benchmark::State& state)
{
    auto font = fontSystem().createFont("Arial", 12, false, false);
    for (auto _ : state) {
        double sum = 0;
        for (char32_t i = 0; i < 10000; i++)
            sum += font->measureCharacter(U'A' + i % 26, U'a' + i / 26 % 26 + (i / 676) * 0x100).width;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PairWidthsFirstTime)->Unit(benchmark::kMillisecond);

void BM_StringWidth(benchmark::State& state)
{
    auto font = fontSystem().createFont("Arial", 12, false, false);
    // This measures the whole run in one call, compared with the per-pair calls above.
    for (auto _ : state)
        benchmark::DoNotOptimize(font->measureString(kRun).width);
}
BENCHMARK(BM_StringWidth)->Unit(benchmark::kMicrosecond);

} // namespace
