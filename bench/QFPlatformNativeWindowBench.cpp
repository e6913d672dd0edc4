// The window system's costs on the editor's paths: translating a key, scrolling a 1200 × 800
// backing surface, and, on an X server ($DISPLAY; scripts/test's Xvfb or any other), opening the
// editor's child window, an idle pump, and putting a whole 1200 × 800 window on the screen
// through shared memory and through put-image bands. Without a server the X benchmarks report an
// error and the others run.
#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Display/QFPlatformX11Display.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "Platform/Window/QFPlatformNativeWindow.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr QFPlatformIntRect kEditor { 0, 0, 1200, 800 };

// Paints nothing: the benchmarks fill the backing surfaces themselves.
class Quiet : public QFPlatformNativeWindowDelegate {
public:
    bool handle(QFPlatformNativeWindow&, const QFPlatformNativeEvent& event) override
    {
        exposed |= event.kind == QFPlatformNativeEventKind::expose;
        return true;
    }
    bool exposed = false;
};

// The X display with a host top-level to embed into; null without a server.
struct X11Host {
    X11Host()
    {
        display = QFPlatformDisplay::acquire();
        if (!display)
            return;
        top = QFPlatformNativeWindow::createTopLevel(*display, 0, { 0, 0, 1240, 840 }, "host", false, &quiet);
        if (top)
            top->show();
    }
    ~X11Host()
    {
        top.reset();
        if (display)
            display->release();
    }
    bool ready(benchmark::State& state)
    {
        if (display && top)
            return true;
        state.SkipWithError(("no X server: " + QFPlatformDisplay::getOpenFailure()).c_str());
        return false;
    }
    /** Pumps until the server has handled everything sent. */
    void settle()
    {
        QFPlatformRunLoop& loop = display->getRunLoop();
        loop.pump(loop.now());
        int32_t x, y;
        top->getScreenOrigin(&x, &y); // a round trip
    }
    QFPlatformDisplay* display = nullptr;
    Quiet quiet;
    std::unique_ptr<QFPlatformNativeWindow> top;
};

void BM_KeyTranslation(benchmark::State& state)
{
    QFPlatformFakeDisplay display(QFPlatformKeyboard::createFromNames("us"));
    display.addForeignWindow(1, 0, { 0, 0, 100, 100 });
    Quiet quiet;
    auto window = QFPlatformNativeWindow::createChild(display, 1, { 0, 0, 10, 10 }, &quiet);
    const uint32_t s = display.getKeyboard()->findKeycode(QFPlatformKeyboard::keysymFromName("s"));
    for (auto _ : state) {
        display.injectKey(window->getId(), true, s, kQFPlatformStateControl, 1);
        display.injectKey(window->getId(), false, s, kQFPlatformStateControl, 2);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeyTranslation);

void BM_ScrollRectHeadless(benchmark::State& state)
{
    QFPlatformFakeDisplay display(nullptr);
    display.addForeignWindow(1, 0, kEditor);
    Quiet quiet;
    auto window = QFPlatformNativeWindow::createChild(display, 1, kEditor, &quiet);
    for (auto _ : state) {
        benchmark::DoNotOptimize(window->scrollRect(kEditor, 0, -20));
        display.clearRequests();
    }
}
BENCHMARK(BM_ScrollRectHeadless)->Unit(benchmark::kMicrosecond);

void BM_X11OpenEditor(benchmark::State& state)
{
    X11Host host;
    if (!host.ready(state))
        return;
    QFPlatformRunLoop& loop = host.display->getRunLoop();
    for (auto _ : state) {
        // Made, shown, exposed, painted and on the screen.
        Quiet editor;
        auto window = QFPlatformNativeWindow::createChild(*host.display, host.top->getId(), kEditor, &editor);
        while (!editor.exposed)
            loop.pump(loop.now() + 0.01);
        host.settle();
        state.PauseTiming();
        window.reset();
        host.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_X11OpenEditor)->Unit(benchmark::kMillisecond);

void BM_X11IdlePump(benchmark::State& state)
{
    X11Host host;
    if (!host.ready(state))
        return;
    Quiet editor;
    auto window = QFPlatformNativeWindow::createChild(*host.display, host.top->getId(), kEditor, &editor);
    host.settle();
    QFPlatformRunLoop& loop = host.display->getRunLoop();
    for (auto _ : state)
        loop.pump(loop.now());
}
BENCHMARK(BM_X11IdlePump)->Unit(benchmark::kMicrosecond);

// Argument: 1 through shared memory, 0 in put-image bands.
void BM_X11FlushWholeWindow(benchmark::State& state)
{
    X11Host host;
    if (!host.ready(state))
        return;
    auto* x11 = dynamic_cast<QFPlatformX11Display*>(host.display);
    x11->setSharedMemoryAllowed(state.range(0) != 0);
    Quiet editor;
    auto window = QFPlatformNativeWindow::createChild(*host.display, host.top->getId(), kEditor, &editor);
    host.settle();
    for (auto _ : state) {
        window->invalidate(kEditor);
        window->flush();
        host.settle();
    }
    state.SetLabel(x11->usesSharedMemory() ? "MIT-SHM" : "put-image");
    x11->setSharedMemoryAllowed(true);
}
BENCHMARK(BM_X11FlushWholeWindow)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
