// The editor's window in the host's: opening it (the child window made under the host's window,
// its first expose painting a 600 × 420 panel of 200 filled views, and the close), an idle
// call with nothing to repaint, as the host makes 30 times a second, and an idle call that
// repaints the whole panel and puts it on the screen. Headless: no server.
#include "QFUserInterface/Views/QFAtomicRootView.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/RunLoop/QFPlatformRunLoop.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"

#include <benchmark/benchmark.h>

namespace {

// The id the fake display knows the host's window by; the constructor registers it and open()
// embeds into it, so both must use this one value.
constexpr uint32_t kAtomicBenchHost = 0x01e00001;
constexpr float kAtomicBenchWidth = 600;
constexpr float kAtomicBenchHeight = 420;

// One tile of the panel. Each drawRect fills and outlines the tile's whole bounds, whatever
// rectangle is asked for, so every tile costs the same to repaint.
class AtomicBenchTile : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        // Static, so every tile shares one record and one slot for its class description.
        static constexpr QFClassRecord kRecord { "QFAtomicRootViewBenchTile", "QFView", &QFMakeBare<AtomicBenchTile> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    void drawRect(QFRect) override
    {
        QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
        const QFRect b = getBounds();
        gc->setColor(QFColor::createWithRedGreenBlue(0.4f, 0.6f, 0.9f));
        gc->fillRect(0, 0, b.width, b.height);
        gc->setColor(QFColor::getBlack());
        gc->strokeRect(0, 0, b.width, b.height);
    }
    bool isOpaque() override { return true; }
};

struct AtomicBenchHost {
    AtomicBenchHost()
        : display(QFPlatformKeyboard::createFromNames("us"))
    {
        // The fake display is installed and an appearance made current before anything is
        // embedded. The 680 × 500 foreign window is larger than the 600 × 420 panel that goes
        // inside it.
        QFPlatformDisplay::installHeadless(&display);
        appearance = QFNew<QFAppearance>();
        QFAppearance::setCurrentAppearance(appearance);
        display.addForeignWindow(kAtomicBenchHost, 0, { 0, 0, 680, 500 });
    }
    ~AtomicBenchHost()
    {
        // Undoes the constructor in reverse: the appearance is cleared before it is released, and
        // the display is uninstalled last.
        QFAppearance::setCurrentAppearance(nullptr);
        QFRelease(appearance);
        QFPlatformDisplay::installHeadless(nullptr);
    }
    /** Embeds a root view with the panel and lets its first expose paint it. */
    QFAtomicRootView* open()
    {
        QFAtomicRootView* root = QFNew<QFAtomicRootView>();
        // When the embed fails, the root is released here and null is returned, which each
        // benchmark turns into a skipped run.
        if (!root->embedInHostWindow(kAtomicBenchHost, nullptr, 0, 0, kAtomicBenchWidth, kAtomicBenchHeight)) {
            QFRelease(root);
            return nullptr;
        }
        // 200 tiles in 20 columns and 10 rows, at x = (i % 20) × 30 and y = (i / 20) × 42. Tile 57
        // lands in column 17, row 2, at (510, 84). Each 28 × 40 tile leaves a 2-pixel gap, so the
        // grid spans 598 × 418 inside the panel.
        for (int32_t i = 0; i < 200; i++) {
            // Autoreleased: the caller's pool scope, not this loop, gives up the creation
            // reference.
            AtomicBenchTile* tile = QFAutorelease(QFNew<AtomicBenchTile>());
            tile->setFrame(float(i % 20) * 30, float(i / 20) * 42, 28, 40);
            root->addSubview(tile);
        }
        // A synthetic expose of the whole panel on the root's native window; this is what paints
        // the tiles the first time.
        display.injectExpose(root->getNativeWindow()->getId(), { 0, 0, int32_t(kAtomicBenchWidth), int32_t(kAtomicBenchHeight) });
        return root;
    }
    static void close(QFAtomicRootView* root)
    {
        // The native window is detached before the last release of the root.
        root->detachNativeWindow();
        QFRelease(root);
    }

    QFPlatformFakeDisplay display;
    QFAppearance* appearance = nullptr;
};

void BM_AtomicRootViewOpenAndClose(benchmark::State& state)
{
    AtomicBenchHost host;
    for (auto _ : state) {
        // A pool scope per iteration lets the 200 autoreleased tiles of one open go before the
        // next open, rather than piling up over the run.
        QFAutoreleasePoolScope pool;
        QFAtomicRootView* root = host.open();
        if (!root) {
            state.SkipWithError("the editor did not open");
            return;
        }
        AtomicBenchHost::close(root);
    }
}
BENCHMARK(BM_AtomicRootViewOpenAndClose)->Unit(benchmark::kMillisecond);

void BM_AtomicRootViewIdleWithNothingToDo(benchmark::State& state)
{
    AtomicBenchHost host;
    // One scope for the whole run, so the tiles made by open live until the benchmark returns.
    QFAutoreleasePoolScope pool;
    QFAtomicRootView* root = host.open();
    if (!root) {
        state.SkipWithError("the editor did not open");
        return;
    }
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    for (auto _ : state) {
        // Pumps before and after displayIfNeeded, as the host's idle call would. With nothing
        // marked dirty, this times only finding out there is nothing to do.
        loop.pump(loop.now());
        root->displayIfNeeded();
        loop.pump(loop.now());
    }
    AtomicBenchHost::close(root);
}
BENCHMARK(BM_AtomicRootViewIdleWithNothingToDo)->Unit(benchmark::kMicrosecond);

void BM_AtomicRootViewFullRedraw(benchmark::State& state)
{
    AtomicBenchHost host;
    QFAutoreleasePoolScope pool;
    QFAtomicRootView* root = host.open();
    if (!root) {
        state.SkipWithError("the editor did not open");
        return;
    }
    QFPlatformRunLoop& loop = QFPlatformRunLoop::current();
    for (auto _ : state) {
        // Marks the whole root dirty each time, so displayIfNeeded redraws all 200 tiles and the
        // pump then carries the result to the screen.
        root->setNeedsDisplay();
        root->displayIfNeeded();
        loop.pump(loop.now());
    }
    AtomicBenchHost::close(root);
}
BENCHMARK(BM_AtomicRootViewFullRedraw)->Unit(benchmark::kMillisecond);

} // namespace
