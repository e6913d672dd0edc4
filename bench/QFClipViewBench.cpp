// Scrolling a dense 1200 × 800 editor document by 50 pixels: the clip view's blit (pixels moved
// in the backing surface, the uncovered strip painted) against a full repaint at the same
// position, and a wheel notch end to end through the root view's dispatch. Headless: no server.
#include "QFUserInterface/Views/QFClipView.h"

#include "Platform/Display/QFPlatformFakeDisplay.h"
#include "Platform/Input/QFPlatformKeyboard.h"
#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Graphics/QFColor.h"
#include "QFUserInterface/Graphics/QFGraphicsContext.h"
#include "QFUserInterface/Views/QFRootView.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The root and the clip are 1200 × 800 and show part of a 2400 × 3200 document.
constexpr int32_t kWidth = 1200;
constexpr int32_t kHeight = 800;
constexpr int32_t kDocumentWidth = 2400;
constexpr int32_t kDocumentHeight = 3200;
constexpr int32_t kNotes = 4000;
// The distance of one scroll; the benchmarks move between y = 1000 and y = 1050.
constexpr float kStep = 50;

// The classic linear congruential rule: the same document on every run.
struct ClipBenchPositions {
    uint32_t state = 1;
    float next(float range)
    {
        // Seed 1, multiplier 1103515245, increment 12345, wrapping mod 2^32. Bits 16 to 30 give 0
        // to 32767, which is scaled to [0, range). From state 1 the first state is 1103527590, its
        // bits give 16838, and next(100) returns about 51.4.
        state = state * 1103515245u + 12345u;
        return float((state >> 16) & 0x7FFF) / 32768.0f * range;
    }
};

// A note as the melody editor shows it: a filled body, its outline and its pitch line.
class ClipBenchNote : public QFView {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFClipViewBenchNote", "QFView", &QFMakeBare<ClipBenchNote> };
        static QFClassSlot slot;
        return slot.describe<QFView>(kRecord, this);
    }
    // Fills and outlines the note, then draws a line across its middle that falls 2 pixels; the
    // rectangle passed in is ignored.
    void drawRect(QFRect) override
    {
        QFGraphicsContext* gc = QFGraphicsContext::getCurrentContext();
        const QFRect b = getBounds();
        gc->setColor(fill);
        gc->fillRect(0, 0, b.width, b.height);
        gc->setColor(QFColor::getBlack());
        gc->strokeRect(0, 0, b.width, b.height);
        gc->drawLine(2, b.height * 0.5f, b.width - 3, b.height * 0.5f - 2);
    }
    bool isOpaque() override { return true; }
    // Not retained here: it points at one of the constructor's three colours.
    QFColor* fill = nullptr;
};

struct ClipBenchEditor {
    ClipBenchEditor()
        : display(QFPlatformKeyboard::createFromNames("us"))
    {
        appearance = QFNew<QFAppearance>();
        QFAppearance::setCurrentAppearance(appearance);
        // The host window is 40 pixels larger each way, so the child at (20, 20) has 20 pixels
        // spare on every side.
        display.addForeignWindow(0x01e00067, 0, { 0, 0, kWidth + 40, kHeight + 40 });
        window = QFPlatformNativeWindow::createChild(display, 0x01e00067, { 20, 20, kWidth, kHeight }, nullptr);
        root = QFNew<QFRootView>();
        root->setFrame(0, 0, kWidth, kHeight);
        root->setNativeWindow(window.get());
        // Gives the root a backing surface, which the blit benchmark scrolls within.
        root->enableOffscreenBuffer(true);
        clip = QFAutorelease(QFNew<QFClipView>());
        clip->setBackgroundColor(QFColor::createWithRedGreenBlue(1, 1, 1));
        QFView* document = QFAutorelease(QFNew<QFView>());
        document->setFrame(0, 0, kDocumentWidth, kDocumentHeight);
        ClipBenchPositions positions;
        QFColor* colours[] { QFColor::createWithRedGreenBlue(0.4f, 0.6f, 0.9f), QFColor::createWithRedGreenBlue(0.9f, 0.5f, 0.3f),
            QFColor::createWithRedGreenBlue(0.5f, 0.8f, 0.4f) };
        for (int32_t i = 0; i < kNotes; i++) {
            ClipBenchNote* note = QFAutorelease(QFNew<ClipBenchNote>());
            // x stays below 2340 and width is 20 to 60; y stays below 3190 and height is 10. Every
            // note therefore lies inside the 2400 × 3200 document. Colours cycle by i % 3.
            note->setFrame(positions.next(kDocumentWidth - 60), positions.next(kDocumentHeight - 10), 20 + positions.next(40), 10);
            note->fill = colours[i % 3];
            document->addSubview(note);
        }
        clip->setDocumentView(document);
        clip->setHasVerticalScroller(true);
        root->addSubview(clip);
        clip->setEnclosingFrame(0, 0, kWidth, kHeight);
        // Starts at y = 1000 and paints once, so every benchmark's first iteration begins on a
        // painted screen at the position its alternation returns to.
        clip->setScrollPosition({ 0, 1000 });
        root->displayRect({ 0, 0, 0, 0 });
        root->displayIfNeeded();
    }
    ~ClipBenchEditor()
    {
        // The window is detached from the root before either is released, and both go before the
        // appearance.
        root->setNativeWindow(nullptr);
        QFRelease(root);
        window.reset();
        QFAppearance::setCurrentAppearance(nullptr);
        QFRelease(appearance);
    }

    QFPlatformFakeDisplay display;
    QFAppearance* appearance = nullptr;
    std::unique_ptr<QFPlatformNativeWindow> window;
    QFRootView* root = nullptr;
    QFClipView* clip = nullptr;
};

void BM_ClipViewBlitScroll(benchmark::State& state)
{
    // The pool is made before the editor and released after its destructor, so the autoreleased
    // clip, document and notes outlive the root.
    QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
    {
        ClipBenchEditor editor;
        float y = 1000;
        for (auto _ : state) {
            // Alternates between 1000 and 1050, so every scroll is exactly one 50-pixel step, down
            // or back up.
            y = y == 1000 ? 1000 + kStep : 1000;
            editor.clip->scrollToPoint(0, y);
        }
    }
    pool->release();
}
BENCHMARK(BM_ClipViewBlitScroll)->Unit(benchmark::kMicrosecond);

void BM_ClipViewFullRepaintScroll(benchmark::State& state)
{
    QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
    {
        ClipBenchEditor editor;
        float y = 1000;
        for (auto _ : state) {
            y = y == 1000 ? 1000 + kStep : 1000;
            // Sets the position directly and lets displayIfNeeded repaint the view, the
            // full-repaint counterpart to the blit.
            editor.clip->setScrollPosition({ 0, y });
            editor.root->displayIfNeeded();
        }
    }
    pool->release();
}
BENCHMARK(BM_ClipViewFullRepaintScroll)->Unit(benchmark::kMicrosecond);

// One wheel notch (delta 5: 50 pixels) from the root view's dispatch to the painted strip and
// the scroller's knob.
void BM_ClipViewWheelNotch(benchmark::State& state)
{
    QFAutoreleasePool* pool = QFNew<QFAutoreleasePool>();
    {
        ClipBenchEditor editor;
        // Flipped before each use, so the first notch is +5 and the notches then alternate. Each
        // event is sent at (600, 400), the centre of the root.
        int32_t delta = -5;
        for (auto _ : state) {
            delta = -delta;
            editor.root->dispatchEvent(QFEvent::createScrollWheelEvent(600, 400, delta, 0, 0));
            editor.root->displayIfNeeded();
        }
    }
    pool->release();
}
BENCHMARK(BM_ClipViewWheelNotch)->Unit(benchmark::kMicrosecond);

} // namespace
